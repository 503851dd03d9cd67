// Index Selector and Trigger Button: options, selection, clicks, the built-in control and the
// records.
#include "components/gui/IndexTrigger.h"
#include "tests/guiparts/parts_fixture.h"

using namespace gp;

namespace {
// Each call to Selector() makes new parts and overwrites options, sorted and out, so these members
// belong to the latest selector. A test that needs an older one must keep its own pointers.
class SelectorTest : public PartsTest {
protected:
    CInstIndexSelector* Selector(const char* list, bool sort = false) {
        auto* s = static_cast<CInstIndexSelector*>(Part(408));
        options = Str(list);
        sorted = Bool(sort);
        Link(options, 0, s, 0);
        Link(sorted, 0, s, 1);
        out = AddRecorder();
        Link(s, 0, out, 0);
        // Linking may already have sent something to the recorder. Clearing it last makes later
        // counts cover only what the test itself does.
        out->got.clear();
        return s;
    }
    std::vector<std::string> Items(CInstIndexSelector* s) {
        std::vector<std::string> items;
        for (int i = 0; i < s->GetItemCount(); i++) items.push_back(s->m_items[i].GetString());
        return items;
    }
    // A click on item i of the list, in the coordinates of the selector's schematic.
    void ClickItem(CInstIndexSelector* s, int i) {
        // The rectangle is taken from the selector's own position, and the click goes to its
        // centre, so rounding at an item's border cannot pick a neighbour.
        const CListRect r = s->GetItemRect(i, s->m_x, s->m_y, 1);
        CMouseEvent e;
        e.m_code = 0;
        e.m_x = r.x + r.width / 2;
        e.m_y = r.y + r.height / 2;
        s->OnMouse(&e);
    }
    CInstBase *options = nullptr, *sorted = nullptr;
    Recorder* out = nullptr;
};

// Byte order puts "C" (67) before "a" (97), so the sorted case gives C, a, b. In the third list a
// comma followed by a line break separates once and leaves no blank item between "one" and "two".
TEST_F(SelectorTest, OptionsComeFromTheListTextSortedInByteOrderWhenAsked) {
    struct Case {
        const char* list;
        bool sort;
        std::vector<std::string> items;
    } cases[] = {
        {"b,a,C", false, {"b", "a", "C"}},
        {"b,a,C", true, {"C", "a", "b"}},
        {"one,\r\ntwo\r\nthree", false, {"one", "two", "three"}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        Fresh();
        CInstIndexSelector* s = Selector(c.list, c.sort);
        EXPECT_EQ(Items(s), c.items) << c.list;
    }
    CString empty;
    EXPECT_EQ(CString(*Selector("")->GetEmptyText(&empty)), "<no options>");
}

// The recorder's count tells a change from a repeat: 1 after item 2, still 1 after item 2 again, 2
// after item 0.
TEST_F(SelectorTest, ClicksSelectAnotherItemButNeverDeselect) {
    CInstIndexSelector* s = Selector("low,mid,high");
    EXPECT_EQ(s->m_nSelected, 0);
    ClickItem(s, 2);
    EXPECT_EQ(s->R2L_GetInt(0, 0), 2);
    EXPECT_EQ(out->got.size(), 1u);
    ClickItem(s, 2);  // the selected one: nothing
    EXPECT_EQ(s->R2L_GetInt(0, 0), 2);
    EXPECT_EQ(out->got.size(), 1u);
    ClickItem(s, 0);
    EXPECT_EQ(s->R2L_GetInt(0, 0), 0);
    EXPECT_EQ(out->got.size(), 2u);
}

TEST_F(SelectorTest, AShrinkingListSelectsTheFirstItemQuietlyAndAnEmptyOneNone) {
    CInstIndexSelector* s = Selector("a,b,c,d");
    ClickItem(s, 3);
    // Drops the trigger of the click on item 3, which would otherwise fail the check for quiet
    // below.
    out->got.clear();
    SetValue(options, "a,b");
    // Index 3 no longer exists among two items. The selection goes to 0, not to the nearest
    // remaining index 1.
    EXPECT_EQ(s->m_nSelected, 0);
    EXPECT_TRUE(out->got.empty());
    SetValue(options, "");
    EXPECT_EQ(s->m_nSelected, -1);
    // The output reads 0 even though the stored selection is -1, so a reader of the pin never gets
    // the negative index here.
    EXPECT_EQ(s->R2L_GetInt(0, 0), 0);
    SetValue(options, "x,y");
    EXPECT_EQ(s->m_nSelected, 0);
}

TEST_F(SelectorTest, HeightFollowsTheLargerOfItsPinsAndItems) {
    EXPECT_EQ(Selector("a")->GetHeightInGrid(), 7);  // 2 inputs: 2 * 2 + 3
    // Four items outweigh the two inputs: 2 * 4 + 3 = 11. By the same sum a single item would need
    // only 5, which is why the pins decide above.
    EXPECT_EQ(Selector("a,b,c,d")->GetHeightInGrid(), 11);
}

TEST_F(SelectorTest, TheBuiltInControlShowsTheOptionsAndSetsTheSelection) {
    CInstIndexSelector* s = Selector("x,y,z");
    CString text;
    EXPECT_EQ(CString(*s->R2L_GetString(&text, 0, 3, nullptr)), "");  // closed: nothing
    s->UpdateEmbedded();
    ASSERT_NE(s->GetEmbeddedModule(), nullptr);
    EXPECT_EQ(CString(*s->R2L_GetString(&text, 0, 3, nullptr)), "x,y,z");
    EXPECT_EQ(CString(*s->R2L_GetString(&text, 0, 0, nullptr)), "");
    // A trigger on the options tells the open control.
    SetValue(options, "x,y,z,w");
    EXPECT_EQ(s->GetItemCount(), 4);

    // Record: the selector's, then open, has module, the module's layout.
    ClickItem(s, 1);
    const Bytes saved = pt::SaveData(s);
    auto* loaded = static_cast<CInstIndexSelector*>(Part(408));
    ASSERT_TRUE(pt::LoadData(loaded, saved, 77));
    EXPECT_EQ(pt::SaveData(loaded), saved);
    // No options are linked to this part, yet index 1 survives, so loading must not limit the
    // selection to the items present.
    EXPECT_EQ(loaded->m_nSelected, 1);
    EXPECT_TRUE(loaded->IsEmbeddedOpen());
    EXPECT_NE(loaded->GetEmbeddedModule(), nullptr);
    // Without a module.
    Fresh();
    CInstIndexSelector* plain = Selector("a,b");
    ClickItem(plain, 1);
    // The fields are two floats, the selected index, the open flag and the module flag. Without
    // the last byte the load has to fail.
    EXPECT_EQ(pt::SaveData(plain), Rec().f32(12).f32(8).i32(1).u8(0).u8(0).b);
    EXPECT_FALSE(pt::LoadData(plain, Rec().f32(12).f32(8).i32(1).u8(0).b, 77));
}

TEST_F(SelectorTest, TriggerButtonFiresOnItsButtonAndItsRecordStartsAtVersion59) {
    CInstBase* button = Part(17);
    Recorder* r = AddRecorder();
    Link(button, 0, r, 0);
    r->got.clear();
    // The edges belong to the button: x = 3 hits and 3.01 misses, y = 2 hits and 1.99 misses.
    EXPECT_TRUE(button->HitTestEditArea(3, 4));
    EXPECT_TRUE(button->HitTestEditArea(1, 2));
    EXPECT_FALSE(button->HitTestEditArea(3.01f, 3));
    EXPECT_FALSE(button->HitTestEditArea(2, 0.99f + 1));
    CMouseEvent e;
    e.m_code = 0;
    button->OnMouse(&e);
    e.m_code = 1;
    button->OnMouse(&e);
    // Two mouse events with codes 0 and 1 give one trigger between them.
    EXPECT_EQ(r->got.size(), 1u);

    // The last argument is the record's version: at 58 an empty record loads, from 59 on the two
    // flag bytes are expected.
    EXPECT_TRUE(pt::LoadData(button, Bytes(), 58));  // nothing to read
    EXPECT_EQ(button->GetEmbeddedModule(), nullptr);
    EXPECT_TRUE(pt::LoadData(button, Rec().u8(0).u8(0).b, 59));
    EXPECT_EQ(pt::SaveData(button), Rec().u8(0).u8(0).b);

    // Its control's button fires it too.
    button->UpdateEmbedded();
    ASSERT_NE(button->GetEmbeddedModule(), nullptr);
    r->got.clear();
    button->OnEmbeddedChanged(4040, 0);
    ASSERT_EQ(r->got.size(), 1u);
    // The first argument of OnEmbeddedChanged comes out as the second half of the recorded pair.
    EXPECT_EQ(r->got[0].second, 4040);
    const Bytes saved = pt::SaveData(button);
    CInstBase* again = Part(17);
    ASSERT_TRUE(pt::LoadData(again, saved, 77));
    EXPECT_EQ(pt::SaveData(again), saved);
}

}  // namespace
