// Schematic container: record, renumbering, failed loads, look-ups.
#include "tests/framework/fixture.h"

using namespace fw;

namespace {
// A catalogue type whose symbol has at least one input and one output.
short SimpleType(int skip = 0) {
    for (short id = 2; id < g_symbolCount; id++) {
        CSymbol* s = GetSymbol(id);
        // skip-- runs only once the other tests have passed, so it counts matching types alone:
        // SimpleType(0) returns the first match and SimpleType(1) the second.
        if (s && s->m_inputs.GetSize() > 0 && s->m_outputs.GetSize() > 0 && skip-- == 0) return id;
    }
    return 0;
}
}  // namespace

TEST(Schematic, EmptyRecordIsTwoZeroBytes) {
    Design d;
    EXPECT_EQ(SaveBytes([&](CArchive& ar) { d.Sch().Save(ar); }), (std::vector<BYTE>{0, 0}));
}

TEST(Schematic, RecordListsComponentsThenLinks) {
    Design d;
    TestInst* a = d.Add({}, {2}, 1, 2);
    TestInst* b = d.Add({2}, {}, 3, 4);
    d.Link(a, 0, b, 0);
    std::vector<BYTE> bytes = SaveBytes([&](CArchive& ar) { d.Sch().Save(ar); });
    // One byte counts the components. Each then takes five bytes: the type with its low byte first
    // (0x84, 3 is 900), x, y and a byte that is 0 here, where the test sets no caption. Next come
    // the link count and nine bytes per link, with the source component's index at offset 1 and
    // the target's at offset 4.
    std::vector<BYTE> expected = {2, 0x84, 3, 1, 2, 0, 0x84, 3, 3, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
}

TEST(Schematic, RoundTripThroughTheFactory) {
    short t1 = SimpleType(0), t2 = SimpleType(1);
    ASSERT_NE(t1, 0);
    Design d;
    CInstBase* a = new CInstBase(nullptr, &d.module, GetSymbol(t1), 5, 6);
    CInstBase* b = new CInstBase(nullptr, &d.module, GetSymbol(t2), 20, 6);
    a->m_caption = "first";
    d.Sch().AddComponent(a);
    d.Sch().AddComponent(b);
    d.Link(a, 0, b, 0);
    std::vector<BYTE> bytes = SaveBytes([&](CArchive& ar) { d.Sch().Save(ar); });

    Design e;
    LoadBytes(bytes, [&](CArchive& ar) { e.Sch().Load(ar, 77); });
    ASSERT_EQ(e.Sch().GetCount(), 2);
    ASSERT_EQ(e.Sch().GetLinkCount(), 1);
    EXPECT_EQ(e.Sch().GetAt(0)->GetTypeId(), t1);
    EXPECT_STREQ(e.Sch().GetAt(0)->m_caption, "first");
    EXPECT_EQ(e.Sch().GetAt(1)->m_index, 1);
    EXPECT_EQ(e.Sch().GetLinkAt(0)->m_pIn, e.Sch().GetAt(1)->GetInput(0));
    EXPECT_EQ(SaveBytes([&](CArchive& ar) { e.Sch().Save(ar); }), bytes);
}

TEST(Schematic, LinksThatLoseAnEndAreDroppedAndTheRestKeepOrder) {
    short t = SimpleType();
    Design d;
    for (int i = 0; i < 2; i++) d.Sch().AddComponent(new CInstBase(nullptr, &d.module, GetSymbol(t), 0, 0));
    std::vector<BYTE> bytes = SaveBytes([&](CArchive& ar) { d.Sch().Save(ar); });
    // No links were made, so this last byte is 0; it gives way to a count of 3 and hand-made
    // links.
    bytes.pop_back();  // the link count
    std::vector<std::vector<BYTE>> links = {
        {0, 0, 0, 0, 1, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 0, 99, 0, 0},  // no input 99
        {0, 1, 0, 0, 0, 0, 0, 0, 0},
    };
    bytes.push_back(3);
    for (auto& l : links) bytes.insert(bytes.end(), l.begin(), l.end());
    Design e;
    LoadBytes(bytes, [&](CArchive& ar) { e.Sch().Load(ar, 77); });
    // The second link names an input that its component lacks, so it alone is dropped and the
    // third moves up to position 1. A component index out of range, by contrast, fails the whole
    // load in the test below.
    ASSERT_EQ(e.Sch().GetLinkCount(), 2);
    EXPECT_EQ(e.Sch().GetLinkAt(0)->m_pIn->m_pOwner, e.Sch().GetAt(1));
    EXPECT_EQ(e.Sch().GetLinkAt(1)->m_pIn->m_pOwner, e.Sch().GetAt(0));
}

TEST(Schematic, DamagedRecordsFailCleanly) {
    short t = SimpleType();
    // Where a good component comes first, it must not survive the failure. "cut short" ends after
    // one position byte of the second component, and "link index" names source component 5 when
    // the record has only one.
    struct {
        const char* what;
        std::vector<BYTE> bytes;
        bool typeMessage;
    } cases[] = {
        {"unknown type", {2, BYTE(t), BYTE(t >> 8), 0, 0, 0, 0x80, 0x01}, true},  // type 384 has no row
        {"type 0", {1, 0, 0, 0, 0, 0, 0}, true},
        {"cut short", {2, BYTE(t), BYTE(t >> 8), 0, 0, 0, BYTE(t), BYTE(t >> 8), 0}, false},
        {"link index", {1, BYTE(t), BYTE(t >> 8), 0, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0}, false},
        {"no link count", {1, BYTE(t), BYTE(t >> 8), 0, 0, 0}, false},
    };
    for (auto& c : cases) {
        Design e;
        // The check below looks at the last message, so one left by an earlier case must not count
        // for this one.
        kv::MessageSink::Clear();
        bool threw = false;
        try {
            LoadBytes(c.bytes, [&](CArchive& ar) { e.Sch().Load(ar, 77); });
        } catch (CException* ex) {
            // MFC throws exceptions by pointer, and the handler that ends one has to release it
            // with Delete().
            ex->Delete();
            threw = true;
        }
        EXPECT_TRUE(threw) << c.what;
        EXPECT_EQ(e.Sch().GetCount(), 0) << c.what;
        EXPECT_EQ(e.Sch().GetLinkCount(), 0) << c.what;
        auto msgs = kv::MessageSink::Messages();
        EXPECT_EQ(!msgs.empty() && msgs.back() == "Schematic Load: Type not found", c.typeMessage) << c.what;
    }
}

TEST(Schematic, RefusesToSaveWhatItsRecordCannotHold) {
    Design d;
    // The component count is a single byte, which holds 255 at most.
    for (int i = 0; i < 256; i++) d.Add({}, {});
    EXPECT_THROW(SaveBytes([&](CArchive& ar) { d.Sch().Save(ar); }), CArchiveException*);
    Design e;
    e.Sch().AddComponent(new CInstBase(nullptr, &e.module, nullptr, 0, 0));
    EXPECT_THROW(SaveBytes([&](CArchive& ar) { e.Sch().Save(ar); }), CArchiveException*);
}

TEST(Schematic, RemoveAndInsertRenumber) {
    Design d;
    TestInst* a = d.Add({}, {});
    TestInst* b = d.Add({}, {});
    TestInst* c = d.Add({}, {});
    d.Sch().RemoveComponent(b);
    EXPECT_EQ(c->m_index, 1);
    EXPECT_EQ(b->m_index, 1);
    // InsertComponent is given no position: b goes back to the index 1 that it kept after its
    // removal, and c moves from 1 to 2 again.
    d.Sch().InsertComponent(b);
    EXPECT_EQ(d.Sch().GetAt(0), a);
    EXPECT_EQ(d.Sch().GetAt(1), b);
    EXPECT_EQ(d.Sch().GetAt(2), c);
    EXPECT_EQ(c->m_index, 2);
}

namespace {
struct Boxed : TestInst {
    Boxed(CInstCustom* parent, int x, int y, int w, int h, bool edit = true)
        : TestInst(nullptr, parent, nullptr), bx(x), by(y), bw(w), bh(h), edit(edit) {}
    int bx, by, bw, bh;
    bool edit;
    void GetBounds(int* x, int* y, int* w, int* h, float) override { *x = bx, *y = by, *w = bw, *h = bh; }
    bool HasEditArea() override { return edit; }
};
}  // namespace

TEST(Schematic, NavigationRunsColumnsTopDownAndWraps) {
    Design d;
    Boxed* b = new Boxed(&d.module, 0, 20, 10, 4);
    Boxed* a = new Boxed(&d.module, 1, 0, 10, 4);
    Boxed* c = new Boxed(&d.module, 30, 5, 10, 4);
    Boxed* x = new Boxed(&d.module, 15, 5, 10, 4, false);
    for (CInstBase* p : {(CInstBase*)b, (CInstBase*)a, (CInstBase*)c, (CInstBase*)x}) d.Sch().AddComponent(p);
    CPtrArray list;
    d.Sch().CollectNavigable(list, true);
    // a and b form one column although their x differs by 1; sorting by x alone would put b first.
    // x has no edit area and is left out.
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
    EXPECT_EQ(list[2], c);
    EXPECT_EQ(d.Sch().NextComponent(c, true), a);
    EXPECT_EQ(d.Sch().PrevComponent(a, true), c);
    EXPECT_EQ(d.Sch().NextComponent(nullptr, true), a);
    // x is not in the navigable list, so it has no successor, whereas nullptr asks for the first
    // entry.
    EXPECT_EQ(d.Sch().NextComponent(x, true), nullptr);
}

TEST(Schematic, RightAndLeftNeighbours) {
    Design d;
    Boxed* me = new Boxed(&d.module, 10, 10, 10, 10);
    Boxed* near = new Boxed(&d.module, 22, 12, 4, 4);
    Boxed* far = new Boxed(&d.module, 35, 10, 4, 4);
    Boxed* above = new Boxed(&d.module, 22, 0, 4, 4);
    Boxed* left = new Boxed(&d.module, 2, 15, 6, 4);
    for (CInstBase* p : {(CInstBase*)me, (CInstBase*)far, (CInstBase*)near, (CInstBase*)above, (CInstBase*)left})
        d.Sch().AddComponent(p);
    CPtrArray out;
    EXPECT_FALSE(d.Sch().FindRightNeighbours(me, out, 0));
    // me spans 10 to 20 both ways. near starts 2 to its right and far 15, both within 20; above
    // spans y 0 to 4 and shares no row with me.
    EXPECT_TRUE(d.Sch().FindRightNeighbours(me, out, 20));
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_EQ(out[0], near);
    EXPECT_EQ(out[1], far);
    CPtrArray l;
    // left ends at x 8, a gap of 2 before me: a limit of 2 misses it and 3 finds it, so the gap
    // has to be below the limit.
    EXPECT_FALSE(d.Sch().FindLeftNeighbours(me, l, 2));
    EXPECT_TRUE(d.Sch().FindLeftNeighbours(me, l, 3));
    EXPECT_EQ(l[0], left);
    int right, bottom;
    d.Sch().GetExtent(&right, &bottom);
    // far reaches furthest right, 35 + 4 = 39, and me furthest down, 10 + 10 = 20.
    EXPECT_EQ(right, 39);
    EXPECT_EQ(bottom, 20);
}
