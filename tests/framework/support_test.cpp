// Small records and the comma-list parser.
#include "engine/SupportRecords.h"
#include "tests/framework/fixture.h"

TEST(ParseCommaList, Items) {
    // A line break separates items as a comma does, and a comma followed by a line break counts
    // once. Blanks before an item are dropped, as are those at the end of the text. A separator at
    // the end adds no empty item, yet a text of blanks alone gives one.
    struct {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        {"a, b\r\nc", {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a"}},
        {"a ,b", {"a ", "b"}},  // trailing blanks before a separator stay
        {"   ", {""}},
        {"", {}},
        {" x ,\r\n y ", {"x ", "y"}},
        {"a, ", {"a"}},
        {"a, ,b", {"a", "", "b"}},
        {"one\r\ntwo,\r\nthree", {"one", "two", "three"}},
    };
    for (auto& t : cases) {
        CStringArray items;
        ParseCommaList(t.text, items, ",");
        std::vector<std::string> got;
        for (int i = 0; i < items.GetSize(); i++) got.push_back(items[i].GetString());
        EXPECT_EQ(got, t.items) << t.text;
    }
}

TEST(SupportRecords, StateOwnsItsTransitions) {
    auto* s = new CStateMachineState(4);
    s->AddTransition(1, 2);
    s->AddTransition(3, 4);
    s->AddTransition(5, 6);
    ASSERT_EQ(s->GetTransitionCount(), 3);
    // Index 2 is the third transition added: the order of adding is kept.
    EXPECT_EQ(s->GetTransition(2)->m_key, 5);
    EXPECT_EQ(s->GetTransition(2)->m_target, 6);
    delete s;  // the leak checker of the sanitizer build sees the transitions go
}

TEST(SupportRecords, PointArrayStartsAtZeroAndFloatArrayHasItsCount) {
    CPointArray p(4);
    EXPECT_EQ(p.m_count, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(p.m_pPoints[i].x + p.m_pPoints[i].y, 0.0f);
    CFloatBuffer f;
    AllocFloatArray(&f, 16);
    EXPECT_EQ(f.m_count, 16);
    ASSERT_NE(f.m_pData, nullptr);
    // The same buffer is used again; a negative count is stored as 0.
    AllocFloatArray(&f, -1);
    EXPECT_EQ(f.m_count, 0);
}
