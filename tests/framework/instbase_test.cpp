// Component base: construction, common record, geometry, adaptive stream pins,
// once-per-id forwarders, removal and duplication.
#include "tests/framework/fixture.h"

using namespace fw;

TEST(InstBase, BuildsOutputsThenInputsNumberedFromZero) {
    // The numbers are connector codes, inputs first and outputs second. Mixed codes show that the
    // numbering follows position, not code.
    CSymbol* s = MakeSymbol(901, {2, 3, 1}, {2, 15});
    TestInst c(nullptr, nullptr, s, 5, 6);
    ASSERT_EQ(c.GetInputCount(), 3);
    ASSERT_EQ(c.GetOutputCount(), 2);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(c.GetInput(k)->m_index, k);
        EXPECT_EQ(c.GetInput(k)->m_pOwner, &c);
        EXPECT_EQ(c.GetInput(k)->m_y, 1 + 2 * k);
    }
    EXPECT_EQ(c.GetOutput(1)->m_code, 15);
    // The second output sits at (4, 1 + 2 * 1) = (4, 3) in the symbol; adding the component
    // position (5, 6) gives (9, 9).
    EXPECT_EQ(c.GetOutput(1)->GetGridX(), 5 + 4);
    EXPECT_EQ(c.GetOutput(1)->GetGridY(), 6 + 3);
}

TEST(InstBase, ModuleSymbolBuildsNoConnectors) {
    CSymbol* module = GetSymbol(1);
    ASSERT_NE(module, nullptr);
    CInstBase c(nullptr, nullptr, module, 0, 0);
    EXPECT_EQ(c.GetInputCount() + c.GetOutputCount(), 0);
}

TEST(InstBase, DefaultsOfAClassThatOverridesNothing) {
    CInstBase c(nullptr, nullptr, MakeSymbol(902, {2}, {2}), 0, 0);
    // The text starts non-empty so that the check proves the default clears it and does not merely
    // leave it alone.
    CString text = "x";
    EXPECT_EQ(c.R2L_GetFloat(0, 0), 0.0f);
    EXPECT_EQ(c.R2L_GetString(&text, 0, 0, nullptr)->GetLength(), 0);
    EXPECT_FALSE(c.R2L_GetBoolean(0, 0));
    EXPECT_EQ(c.GetPanelCursor(1, 1), -1);
    EXPECT_EQ(c.L2R_GetMouseCursor(0, 0, 1, 1), -1);
    EXPECT_TRUE(c.TriggersOnLink(0));
    EXPECT_EQ(c.R2L_BusGetFloat("bus", 0, 0), 0.0f);
    text = "y";
    EXPECT_TRUE(c.GetName(&text)->IsEmpty());
    EXPECT_EQ(c.GetKind(), 2);
    // Kinds step in a ring, 0 to 1 to 2 and back to 0.
    EXPECT_EQ(c.NextKind(0), 1);
    EXPECT_EQ(c.NextKind(1), 2);
    EXPECT_EQ(c.NextKind(2), 0);
}

TEST(InstBase, ConnectorAccessByIndex) {
    CInstBase c(nullptr, nullptr, MakeSymbol(903, {2, 2}, {2}), 0, 0);
    EXPECT_EQ(c.GetInConn(1), c.GetInput(1));
    // With two inputs, index 2 is one past the end and answers null; the checks below show that a
    // negative index throws in GetInConnAt but answers false in the type queries.
    EXPECT_EQ(c.GetInConn(2), nullptr);
    EXPECT_EQ(c.GetOutConnAt(1), nullptr);
    EXPECT_THROW(c.GetInConnAt(-1), CInvalidArgException*);
    EXPECT_FALSE(c.IsInputStream(-1));
    EXPECT_FALSE(c.IsOutputType20(5));
}

// Common record: type id, x, y, caption, class part.
TEST(InstBase, CommonRecordIsByteExactAndReadsBack) {
    // The type id has two different bytes, so the record shows the low byte first: 0x34, then
    // 0x12.
    CSymbol* s = MakeSymbol(0x1234, {2}, {2});
    TestInst c(nullptr, nullptr, s, 3, 250);
    c.m_caption = "abcd";
    c.classPart = {0xEE, 0x01};
    std::vector<BYTE> bytes = SaveBytes([&](CArchive& ar) { c.Save(ar); });
    std::vector<BYTE> expected = {0x34, 0x12, 3, 250, 4, 'a', 'b', 'c', 'd', 0xEE, 0x01};
    EXPECT_EQ(bytes, expected);

    TestInst d(nullptr, nullptr, s, 0, 0);
    // LoadData fills the bytes already present, so two placeholders are needed to read the
    // two-byte class part.
    d.classPart = {0, 0};
    // Load begins at x, so the two type id bytes that Save wrote are skipped here.
    LoadBytes({bytes.begin() + 2, bytes.end()}, [&](CArchive& ar) { d.Load(ar, 77); });
    EXPECT_EQ(d.m_x, 3);
    EXPECT_EQ(d.m_y, 250);
    EXPECT_STREQ(d.m_caption, "abcd");
    EXPECT_EQ(d.classPart, c.classPart);
}

TEST(InstBase, LongCaptionUsesTheWidePrefix) {
    TestInst c(nullptr, nullptr, MakeSymbol(7, {}, {}), 1, 2);
    // A caption of 300 characters does not fit a one-byte length. The prefix becomes 0xFF and a
    // word, low byte first: 300 = 0x012C gives 0x2C, 0x01. In total that is 2 bytes of type id, 2
    // of position, 3 of prefix and 300 of text.
    c.m_caption = CString('q', 300);
    std::vector<BYTE> bytes = SaveBytes([&](CArchive& ar) { c.Save(ar); });
    ASSERT_EQ(bytes.size(), 2u + 2 + 3 + 300);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[5], 300 & 0xFF);
    EXPECT_EQ(bytes[6], 300 >> 8);
}

TEST(InstBase, ShortRecordRaisesTheArchiveError) {
    TestInst c(nullptr, nullptr, MakeSymbol(7, {}, {}), 1, 2);
    // The prefix promises 9 characters but one follows. MFC throws exceptions by pointer, hence
    // the pointer type in the check.
    EXPECT_THROW(LoadBytes({1, 2, 9, 'a'}, [&](CArchive& ar) { c.Load(ar, 77); }), CArchiveException*);
    // A caption length far beyond the data is refused before anything is allocated.
    EXPECT_THROW(LoadBytes({1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, [&](CArchive& ar) { c.Load(ar, 77); }),
                 CArchiveException*);
}

namespace {
// Counts calls of the virtual SetPosition, to show that a move reaches an override.
struct MoveCounter : TestInst {
    using TestInst::TestInst;
    int sets = 0;
    void SetPosition(int x, int y, int flag) override {
        sets++;
        CInstBase::SetPosition(x, y, flag);
    }
};
}  // namespace

TEST(InstBase, PositionsWrapModulo256) {
    MoveCounter c(nullptr, nullptr, MakeSymbol(7, {}, {}), 250, 3);
    // Coordinates are single bytes: 250 + 10 = 260 wraps to 4, and 3 - 5 = -2 wraps to 254.
    c.MoveBy(10, -5, 0);
    EXPECT_EQ(c.m_x, 4);
    EXPECT_EQ(c.m_y, 254);
    // One move makes one SetPosition call carrying both coordinates, so an override never sees a
    // half-made move.
    EXPECT_EQ(c.sets, 1);
    // Wraps the other way on each axis: 4 - 5 gives 255, and 254 + 2 gives 0.
    c.OffsetPosition(-5, 2, 0);
    EXPECT_EQ(c.m_x, 255);
    EXPECT_EQ(c.m_y, 0);
}

TEST(InstBase, BoundsTruncateAndHitTestIncludesBothEdges) {
    CSymbol* s = MakeSymbol(7, {}, {});
    // At zoom 8 the offsets are -12 and 2 pixels and the size is 50.4 by 39.2, of which the
    // fraction is dropped.
    s->SetBounds(-1.5f, 0.25f, 6.3f, 4.9f);
    CInstBase c(nullptr, nullptr, s, 10, 20);
    int x, y, w, h;
    c.GetBounds(&x, &y, &w, &h, 8.0f);
    EXPECT_EQ(x, 68);   // 80 - 12
    EXPECT_EQ(y, 162);  // 160 + 2
    EXPECT_EQ(w, 50);   // 50.4
    EXPECT_EQ(h, 39);   // 39.2
    struct {
        int px, py;
        bool hit;
    } cases[] = {{68, 162, true}, {118, 201, true}, {119, 201, false}, {118, 202, false}, {67, 170, false}};
    // The far edges belong to the component: 68 + 50 = 118 and 162 + 39 = 201 still hit, while one
    // pixel further misses.
    for (auto& t : cases) EXPECT_EQ(c.HitTest(t.px, t.py, 8.0f), t.hit) << t.px << "," << t.py;
}

TEST(InstBase, ConnectorHitCellIsTwoCellsWideWithStrictEdges) {
    CInstBase c(nullptr, nullptr, MakeSymbol(904, {2}, {2}), 10, 10);  // input at (10, 11)
    const float z = 8;
    struct {
        int px, py;
        bool hit;
    } cases[] = {{73, 81, true}, {72, 81, false}, {87, 95, true}, {88, 81, false}, {80, 80, false}, {80, 89, true}};
    // The input centre is at pixel (80, 88). A hit needs a distance below 8 on both axes, so x
    // from 73 to 87 hits while 72 and 88 miss; y = 80 misses in the same way.
    for (auto& t : cases) EXPECT_EQ(c.HitTestInConn(t.px, t.py, z) != nullptr, t.hit) << t.px << "," << t.py;
    EXPECT_EQ(c.HitTestOutConn(113, 89, z), c.GetOutput(0));  // output at (14, 11)
}

TEST(InstBase, IsInsideWalksTheParents) {
    // Parents are declared before their children, so each child is destroyed while its parent
    // still exists.
    CInstCustom top(nullptr, nullptr, nullptr, 0, 0);
    CInstCustom mid(nullptr, &top, nullptr, 0, 0);
    CInstBase c(nullptr, &mid, nullptr, 0, 0);
    EXPECT_TRUE(c.IsInside(&mid));
    EXPECT_TRUE(c.IsInside(&top));
    // The walk starts at the parent, so a component is not inside itself.
    EXPECT_FALSE(mid.IsInside(&mid));
}

TEST(InstBase, RequestIdsComeFromTheEngineOrTheProcessCounter) {
    CSynth synth;
    synth.m_nextId = 41;
    CInstBase a(&synth, nullptr, nullptr, 0, 0), b(nullptr, nullptr, nullptr, 0, 0);
    // NextId returns the current value and then advances it, so two calls hand out 41 and 42 and
    // leave 43.
    EXPECT_EQ(a.NextId(), 41);
    EXPECT_EQ(a.NextId(), 42);
    EXPECT_EQ(synth.m_nextId, 43);
    // Other tests advance the process counter too, so the check compares with its present value,
    // not with a fixed number.
    int g = g_nextId;
    EXPECT_EQ(b.NextId(), g);
    EXPECT_EQ(g_nextId, g + 1);
    // Without an engine the answer is true; a component on a fresh engine answers false.
    EXPECT_TRUE(b.IsInTriggerFanOut());
    EXPECT_FALSE(a.IsInTriggerFanOut());
}

TEST(InstBase, ToolboxGroupFromTagsThenPinTypes) {
    struct {
        std::vector<const char*> tags;
        std::vector<int> in, out;
        bool high;
    } cases[] = {
        {{"rel", "high", "GUI"}, {7}, {}, true},      // "high" wins over everything
        {{"rel", "Maths"}, {2}, {2}, false},
        {{"rel", "Other"}, {2}, {2}, false},
        {{"rel", "MIDI"}, {2, 4, 6}, {2}, true},      // Float, Midi, Mono
        {{"rel", "MIDI"}, {2}, {7}, false},           // a View pin (type 8)
        {{"rel", "MIDI"}, {39}, {38}, false},         // MemMono (type 39)
        {{"rel", "MIDI"}, {21}, {}, false},           // Bus (type 22)
        {{"rel", "MIDI"}, {9, 15, 20, 40, 41}, {11}, true},
    };
    // The in and out lists hold connector codes, which can differ from the type numbers named
    // beside the cases. "Maths" and "Other" decide by tag alone, "high" wins even with a View pin,
    // and the "MIDI" cases are decided by their pins.
    for (auto& t : cases) {
        CSymbol* s = MakeSymbol(905, t.in, t.out);
        for (const char* tag : t.tags) s->m_tags.Add(tag);
        CInstBase c(nullptr, nullptr, s, 0, 0);
        EXPECT_EQ(c.GetToolboxGroup(), t.high) << t.tags[1];
    }
}

TEST(InstBase, ReLinkPassesOnOncePerId) {
    Design d;
    TestInst* a = d.Add({2}, {2});
    TestInst* b = d.Add({2}, {});
    d.Link(a, 0, b, 0);
    a->L2R_ReLink(7, 0);
    // The repeated id stops at a, so b hears of 7 once and of 8 once.
    a->L2R_ReLink(7, 0);
    a->L2R_ReLink(8, 0);
    EXPECT_EQ(b->Count("ReLink"), 2);
}

TEST(InstBase, SetInOutTypeAdaptsStreamPinsAndTravelsUpstream) {
    Design d;
    TestInst* src = d.Add({}, {39});
    // Code 39 marks an adaptive stream pin and code 2 a fixed one, so the second input must keep
    // its code.
    TestInst* mid = d.Add({39, 2}, {39});
    d.Link(src, 0, mid, 0);
    // Id 5 asks for code 6. The adaptive pins change code and pin symbol together, and the request
    // goes on through the input's link to src.
    mid->R2L_SetInOutType(5, 6, 0);
    EXPECT_EQ(mid->GetInput(0)->m_code, 6);
    EXPECT_EQ(mid->GetInput(0)->m_pPin, g_inPinSymbols[6]);
    EXPECT_EQ(mid->GetInput(1)->m_code, 2);
    EXPECT_EQ(mid->GetOutput(0)->m_pPin, g_outPinSymbols[6]);
    EXPECT_EQ(src->GetOutput(0)->m_code, 6);  // reached through the link
    mid->R2L_SetInOutType(5, 28, 0);          // same id: nothing
    EXPECT_EQ(mid->GetInput(0)->m_code, 6);
}

TEST(InstBase, LastLinkGoneReturnsAdaptivePinsToStream) {
    Design d;
    TestInst* src = d.Add({}, {39});
    TestInst* mid = d.Add({39}, {39});
    TestInst* dst = d.Add({6}, {});
    d.Link(src, 0, mid, 0);
    CLink* out = d.Link(mid, 0, dst, 0);
    // The reset below draws its own id from the process counter. If that id equalled this one, the
    // once-per-id rule would drop the reset.
    mid->R2L_SetInOutType(-100, 6, 0);  // an id the process counter does not hand out
    ASSERT_EQ(src->GetOutput(0)->m_code, 6);
    // Detaching with true reports the change to the components; mid then finds its output without
    // links and sends code 39 back up the chain.
    out->Detach(true);  // the output's links changed: it has none now
    EXPECT_EQ(mid->GetOutput(0)->m_code, 39);
    EXPECT_EQ(mid->GetInput(0)->m_code, 39);
    EXPECT_EQ(src->GetOutput(0)->m_code, 39);  // R2L_SetInOutType (39) reached the producer
    // The detached link has left the schematic, so the test must free it.
    delete out;
}

TEST(InstBase, AfterLoadQuietRaisesTheLoadDepthAroundAfterLoad) {
    // Samples the load depth while AfterLoad runs, since it is back to 0 by the time the caller
    // can look.
    struct Probe : CInstBase {
        using CInstBase::CInstBase;
        int seen = -1;
        void AfterLoad() override { seen = m_pSynth->m_loadDepth; }
    };
    CSynth synth;
    Probe p(&synth, nullptr, nullptr, 0, 0);
    p.AfterLoadQuiet();
    EXPECT_EQ(p.seen, 1);
    EXPECT_EQ(synth.m_loadDepth, 0);
}

TEST(InstBase, DestroyingAComponentRemovesEveryLinkThatTouchesIt) {
    Design d;
    TestInst* a = d.Add({}, {2});
    TestInst* b = d.Add({2}, {2});
    TestInst* c = d.Add({2}, {});
    d.Link(a, 0, b, 0);
    d.Link(b, 0, c, 0);
    // This link sits in both an input and an output list of b, so the cleanup meets it from two
    // sides and must delete it once.
    d.Link(b, 0, b, 0);  // to itself
    // RemoveComponent only takes b out of the schematic and leaves its links attached to it; the
    // delete that follows is what destroys them.
    d.Sch().RemoveComponent(b);
    delete b;
    EXPECT_EQ(d.Sch().GetLinkCount(), 0);
    EXPECT_EQ(a->GetOutput(0)->GetLinkCount(), 0);
    EXPECT_EQ(c->GetInput(0)->GetLinkCount(), 0);
}

TEST(InstBase, RemoveAndInsertKeepLinkPositions) {
    Design d;
    TestInst* a = d.Add({}, {2});
    TestInst* b = d.Add({}, {2});
    TestInst* x = d.Add({2}, {2});
    TestInst* c = d.Add({2}, {});
    // The input of c receives l1, l2, l3 in this order. Removing x takes out l2 and l4, which
    // leaves l1 and l3 there and two links in the schematic.
    CLink* l1 = d.Link(a, 0, c, 0);
    CLink* l2 = d.Link(x, 0, c, 0);
    CLink* l3 = d.Link(b, 0, c, 0);
    CLink* l4 = d.Link(a, 0, x, 0);
    d.Sch().RemoveComponent(x);
    EXPECT_EQ(c->GetInput(0)->GetLinkCount(), 2);
    EXPECT_EQ(c->GetInput(0)->GetLink(1), l3);
    EXPECT_EQ(d.Sch().GetLinkCount(), 2);
    EXPECT_EQ(x->GetInput(0)->GetLink(0), l4);  // links stay with the removed component
    // Inserting x again puts l2 back between l1 and l3 instead of at the end, and l4 back on the
    // output of a.
    d.Sch().InsertComponent(x);
    ASSERT_EQ(c->GetInput(0)->GetLinkCount(), 3);
    EXPECT_EQ(c->GetInput(0)->GetLink(0), l1);
    EXPECT_EQ(c->GetInput(0)->GetLink(1), l2);
    EXPECT_EQ(c->GetInput(0)->GetLink(2), l3);
    EXPECT_EQ(a->GetOutput(0)->GetLinkCount(), 2);
    EXPECT_EQ(d.Sch().GetLinkCount(), 4);
    // Zero flags mean the link is no longer marked as missing from either connector.
    EXPECT_EQ(l2->m_flags, 0);
}

TEST(InstBase, DuplicateCopiesRecordAndCaptionWithoutLinks) {
    Design d;
    CSymbol* s = nullptr;
    short typeId = 0;
    // Looks for the first catalogue type with at least one input and one output. Id 1 is left out
    // because the module symbol builds no connectors.
    for (short id = 2; id < g_symbolCount && !s; id++) {
        CSymbol* t = GetSymbol(id);
        if (t && t->m_inputs.GetSize() > 0 && t->m_outputs.GetSize() > 0) s = t, typeId = id;
    }
    ASSERT_NE(s, nullptr);
    CInstBase* orig = new CInstBase(nullptr, &d.module, s, 12, 34);
    orig->m_caption = "orig";
    d.Sch().AddComponent(orig);
    // The source output takes the code of the symbol's first input, so that the two ends match.
    TestInst* src = d.Add({}, {s->m_inputs.GetSize() ? static_cast<CPinSymbolIn*>(s->m_inputs[0])->m_code : 2});
    d.Link(src, 0, orig, 0);

    CInstCustom target(nullptr, nullptr, nullptr, 0, 0);
    // Occupies index 0 in the target, so the copy must come out at index 1 and not at a default of
    // zero.
    target.GetSchematic()->AddComponent(new CInstBase(nullptr, &target, s, 0, 0));
    CInstBase* copy = orig->Duplicate(&target);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeId(), typeId);
    EXPECT_EQ(copy->m_index, 1);
    EXPECT_EQ(target.GetSchematic()->GetAt(1), copy);
    EXPECT_EQ(copy->m_x, 12);
    EXPECT_EQ(copy->m_y, 34);
    EXPECT_STREQ(copy->m_caption, "orig");
    // The original has a link on this input, so a count of 0 shows that links are not copied.
    EXPECT_EQ(copy->GetInput(0)->GetLinkCount(), 0);
    EXPECT_EQ(orig->Duplicate(nullptr), nullptr);
}
