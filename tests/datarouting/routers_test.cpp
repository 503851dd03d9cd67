// Multiplexer and Selector through real links: dynamic connectors and their pool, typing,
// routing of values, triggers and view traffic by the Index, the stream mode, records and
// drawing.
#include "components/data/Routers.h"
#include "catalogue/PinSymbol.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/data/data_fixture.h"
#include "tests/wireless/recorder.h"

namespace {
const int kS = 1, kF = 2, kI = 3, kMidi = 4, kPoly = 5, kView = 7, kT = 9, kTemplate = 20;
const short kMux = 149, kSelector = 137;

class RouterTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterRouterComponents();
    }
    Recorder* Rc(std::vector<int> out, std::vector<int> in = {}) { return AddRecorder(m_synth, m_module, out, in); }
    static std::vector<int> OutCodes(CInstBase* c) {
        std::vector<int> codes;
        for (int k = 0; k < c->GetOutputCount(); k++) codes.push_back(c->GetOutput(k)->m_code);
        return codes;
    }
    static std::vector<int> InCodes(CInstBase* c) {
        std::vector<int> codes;
        for (int k = 0; k < c->GetInputCount(); k++) codes.push_back(c->GetInput(k)->m_code);
        return codes;
    }
    // A Multiplexer fed with Index and a Float source, its first `linked` outputs linked to
    // Float sinks.
    CInstMultiplexer* Mux(int linked) {
        auto* mux = PlaceAs<CInstMultiplexer>(kMux);
        index = AddProbe({kI});
        Link(index, 0, mux, 0);
        source = Rc({kF});
        source->f = 2.5f;
        Link(source, 0, mux, 1);
        sinks.clear();
        for (int k = 0; k < linked; k++) {
            sinks.push_back(Rc({}, {kF}));
            Link(mux, k, sinks.back(), 0);
        }
        return mux;
    }
    void SetIndex(CInstBase* router, int value) {
        index->i[0] = value;
        Trigger(router, 0, Id());
    }
    Probe* index = nullptr;
    Recorder* source = nullptr;
    std::vector<Recorder*> sinks;
};
}  // namespace

TEST_F(RouterTest, MultiplexerGrowsTypesTrimsAndRevertsWithItsLinks) {
    auto* mux = PlaceAs<CInstMultiplexer>(kMux);
    EXPECT_EQ(OutCodes(mux), (std::vector<int>{kTemplate}));
    Recorder* sink = Rc({}, {kF});
    CLink* link = Link(mux, 0, sink, 0);
    EXPECT_EQ(mux->m_type, kF);
    EXPECT_EQ(OutCodes(mux), (std::vector<int>{kF, kTemplate}));
    EXPECT_EQ(mux->GetInput(1)->m_code, kF);
    EXPECT_EQ(mux->GetOutput(1)->m_index, 1);
    EXPECT_EQ(mux->GetOutput(1)->m_y, 5);
    Unlink(link);
    EXPECT_EQ(OutCodes(mux), (std::vector<int>{kTemplate}));
    EXPECT_EQ(mux->m_type, kTemplate);
    EXPECT_EQ(mux->GetInput(1)->m_code, kTemplate);

    // A typed source types the component through input 1; an Int link does not retype it.
    Recorder* f = Rc({kF});
    Link(f, 0, mux, 1);
    EXPECT_EQ(mux->m_type, kF);
    Link(mux, 0, Rc({}, {kI}), 0);
    EXPECT_EQ(OutCodes(mux), (std::vector<int>{kF, kTemplate}));
}

TEST_F(RouterTest, MultiplexerPoolKeepsConnectorsForLinksPutBack) {
    CInstMultiplexer* mux = Mux(2);
    ASSERT_EQ(mux->GetOutputCount(), 3);
    CConnOut* second = mux->GetOutput(1);
    CConnOut* bottom = mux->GetOutput(2);
    CLink* link = second->GetLink(0);
    // Unlinking output 1 pools output 2 and leaves output 1 as the bottom connector.
    link->Detach(true);
    EXPECT_EQ(mux->GetOutputCount(), 2);
    EXPECT_EQ(mux->GetOutput(1), second);
    EXPECT_EQ(second->m_code, kTemplate);
    ASSERT_EQ(mux->m_pool.GetSize(), 1);
    EXPECT_EQ(mux->m_pool.GetAt(0), bottom);
    // Putting the same link back (an undo) brings the pooled connector back below it.
    link->Reattach();
    EXPECT_EQ(mux->GetOutputCount(), 3);
    EXPECT_EQ(mux->GetOutput(2), bottom);
    EXPECT_EQ(OutCodes(mux), (std::vector<int>{kF, kF, kTemplate}));
    EXPECT_EQ(mux->m_pool.GetSize(), 0);

    // A link put back on a connector that waits in the pool brings the pool back up to it.
    CLink* first = mux->GetOutput(0)->GetLink(0);
    CLink* again = mux->GetOutput(1)->GetLink(0);
    again->Detach(true);
    first->Detach(true);
    EXPECT_EQ(mux->GetOutputCount(), 1);
    EXPECT_EQ(mux->m_pool.GetSize(), 2);
    again->Reattach();
    EXPECT_EQ(mux->GetOutputCount(), 3);
    EXPECT_EQ(mux->GetOutput(1), second);
    EXPECT_EQ(mux->GetOutput(1)->GetLinkCount(), 1);
}

TEST_F(RouterTest, MultiplexerRoutesByIndex) {
    CInstMultiplexer* mux = Mux(3);
    struct Case {
        int index;
        int routed;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 0}, {-2147483647, 0}};
    for (const Case& c : cases) {
        index->i[0] = c.index;
        EXPECT_EQ(mux->GetSelected(), c.routed) << c.index;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(F(mux, k), k == c.routed ? 2.5f : 0.0f) << c.index << " at " << k;
            // Requests of other kinds follow the same route.
            EXPECT_EQ(mux->GetOutput(k)->R2L_GetColor(Id()), k == c.routed ? &source->colour : nullptr);
        }
        for (Recorder* s : sinks) s->calls.clear();
        Trigger(mux, 1, 321);
        for (int k = 0; k < 3; k++) EXPECT_EQ(sinks[k]->Count("L2R_TriggerId"), k == c.routed ? 1 : 0) << c.index;
        EXPECT_EQ(sinks[c.routed]->calls[0].id, 321);
    }
    // A new Index fires the output it selects.
    for (Recorder* s : sinks) s->calls.clear();
    SetIndex(mux, 1);
    EXPECT_EQ(sinks[1]->Count("L2R_TriggerId"), 1);
    EXPECT_EQ(sinks[0]->Count("L2R_TriggerId") + sinks[2]->Count("L2R_TriggerId"), 0);
}

TEST_F(RouterTest, MultiplexerRoutesViewMidiAndBusTraffic) {
    auto* mux = PlaceAs<CInstMultiplexer>(kMux);
    index = AddProbe({kI});
    Link(index, 0, mux, 0);
    Recorder* panel = Rc({kView});
    Link(panel, 0, mux, 1);
    std::vector<Recorder*> views = {Rc({}, {kView}), Rc({}, {kView})};
    Link(mux, 0, views[0], 0);
    Link(mux, 1, views[1], 0);
    index->i[0] = 1;
    for (Recorder* v : views) v->calls.clear();

    CConnIn* in = mux->GetInput(1);
    Gdiplus::Bitmap surface(4, 4);
    Gdiplus::Graphics g(&surface);
    CMouseEvent event;
    CPtrArray list;
    panel->GetOutput(0)->L2R_Draw(1, &g, 0, 0, 1, nullptr, nullptr);
    panel->GetOutput(0)->L2R_MouseEvent(2, &event);
    views[1]->hitAnswer = true;
    EXPECT_TRUE(panel->GetOutput(0)->L2R_MouseHitTest(0, 3, 1, 1));
    panel->GetOutput(0)->L2R_GetGuiInsts(4, &list);
    panel->GetOutput(0)->L2R_MidiEvent(5, 144, 1, 60, 100);
    panel->GetOutput(0)->L2R_BusTriggerId("a", 6);
    panel->GetOutput(0)->L2R_ViewAreaChanged(7);
    const char* const names[] = {"L2R_Draw", "L2R_MouseEvent", "L2R_MouseHitTest", "L2R_GetGuiInsts",
                                 "L2R_MidiEvent", "L2R_BusTriggerId", "L2R_ViewAreaChanged"};
    for (const char* n : names) {
        EXPECT_EQ(views[1]->Count(n), 1) << n;
        EXPECT_EQ(views[0]->Count(n), 0) << n;
    }
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetAt(0), views[1]);

    // Redraw and capture requests go up only from the selected output; a release from any.
    views[0]->GetInput(0)->R2L_Redraw(8);
    views[0]->GetInput(0)->R2L_SetCapture(9);
    views[0]->GetInput(0)->R2L_ReleaseCapture(10);
    views[1]->GetInput(0)->R2L_Redraw(11);
    EXPECT_EQ(panel->Count("R2L_Redraw"), 1);
    EXPECT_EQ(panel->calls.back().id, 11);
    EXPECT_EQ(panel->Count("R2L_SetCapture"), 0);
    EXPECT_EQ(panel->Count("R2L_ReleaseCapture"), 1);
    (void)in;
}

TEST_F(RouterTest, MultiplexerStreamModeFollowsTheSelectedOutput) {
    auto* mux = PlaceAs<CInstMultiplexer>(kMux);
    index = AddProbe({kI});
    Link(index, 0, mux, 0);
    Recorder* voice = Rc({kPoly});
    Link(voice, 0, mux, 1);
    std::vector<Recorder*> users = {Rc({}, {kPoly}), Rc({}, {kPoly})};
    Link(mux, 0, users[0], 0);
    Link(mux, 1, users[1], 0);
    EXPECT_EQ(mux->m_type, kPoly);
    index->i[0] = 1;

    int cursor = 4160;
    users[0]->GetInput(0)->R2L_AllocateOffsets(50, &cursor);
    EXPECT_EQ(voice->Count("R2L_AllocateOffsets"), 0);
    users[1]->GetInput(0)->R2L_AllocateOffsets(50, &cursor);
    users[1]->GetInput(0)->R2L_AllocateOffsets(50, &cursor);  // once per id
    EXPECT_EQ(voice->Count("R2L_AllocateOffsets"), 1);
    EXPECT_EQ(cursor, 4176);
    // The consumer of the selected output reads the producer's own slot.
    EXPECT_EQ(users[1]->GetInput(0)->R2L_GetOffset(), 4160);
    EXPECT_EQ(users[0]->GetInput(0)->R2L_GetOffset(), 0);
    BYTE code[16];
    int length = 0;
    users[1]->GetInput(0)->R2L_Compile(51, nullptr, 1, code, &length);
    users[1]->GetInput(0)->R2L_Compile(51, nullptr, 1, code, &length);
    users[1]->GetInput(0)->R2L_Compile(51, nullptr, 2, code, &length);
    EXPECT_EQ(voice->Count("R2L_Compile"), 2);
    EXPECT_EQ(length, 0);  // the Multiplexer writes no code of its own
    users[1]->GetInput(0)->R2L_InitData(52, nullptr, 0);
    users[1]->GetInput(0)->R2L_InitData(52, nullptr, 1);
    users[1]->GetInput(0)->R2L_InitData(52, nullptr, 1);
    EXPECT_EQ(voice->Count("R2L_InitData"), 2);
    CPtrArray list;
    voice->GetOutput(0)->L2R_GetCompileInsts(53, &list);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetAt(0), users[1]);
}

TEST_F(RouterTest, MultiplexerRecords) {
    CInstMultiplexer* mux = Mux(2);
    EXPECT_EQ(SaveData(mux), Rec().i32(2).i32(kF).b);

    auto* copy = PlaceAs<CInstMultiplexer>(kMux);
    ASSERT_TRUE(LoadData(copy, Rec().i32(2).i32(kF).b, 77));
    EXPECT_EQ(OutCodes(copy), (std::vector<int>{kF, kF, kTemplate}));
    EXPECT_EQ(copy->GetInput(1)->m_code, kF);
    EXPECT_EQ(SaveData(copy), Rec().i32(2).i32(kF).b);
    for (int k = 0; k < 3; k++) EXPECT_EQ(copy->GetOutput(k)->m_index, k);

    auto* untyped = PlaceAs<CInstMultiplexer>(kMux);
    ASSERT_TRUE(LoadData(untyped, Rec().i32(1).i32(0).b, 77));
    EXPECT_EQ(OutCodes(untyped), (std::vector<int>{kTemplate, kTemplate}));

    // Damaged counts and codes fail cleanly and allocate nothing.
    const Bytes damaged[] = {Rec().i32(-1).i32(2).b, Rec().i32(1000000000).i32(2).b, Rec().i32(256).i32(2).b,
                             Rec().i32(1).i32(100).b, Rec().i32(1).i32(-3).b, Rec().i32(1).b};
    for (const Bytes& d : damaged) {
        auto* c = PlaceAs<CInstMultiplexer>(kMux);
        EXPECT_FALSE(LoadData(c, d, 77));
        EXPECT_LE(c->GetOutputCount(), 2);
    }
    // Link loading reaches connectors through GetOutConnAt, which keeps a spare below.
    auto* loaded = PlaceAs<CInstMultiplexer>(kMux);
    CConnOut* fourth = loaded->GetOutConnAt(3);
    EXPECT_EQ(fourth, loaded->GetOutput(3));
    EXPECT_EQ(loaded->GetOutputCount(), 5);
    EXPECT_NE(loaded->GetOutConnAt(254), nullptr);
    EXPECT_EQ(loaded->GetOutConnAt(255), nullptr);  // no room for a spare below it
}

TEST_F(RouterTest, SelectorPassesTheChosenInput) {
    auto* sel = PlaceAs<CInstSelector>(kSelector);
    index = AddProbe({kI});
    Link(index, 0, sel, 0);
    // The Index link types an untyped Selector, which reverts at once while no data link
    // holds the type.
    EXPECT_EQ(sel->m_type, kTemplate);

    std::vector<Recorder*> sources;
    for (float v : {1.0f, 2.0f, 4.0f}) {
        sources.push_back(Rc({kF}));
        sources.back()->f = v;
        Link(sources.back(), 0, sel, int(sources.size()));
    }
    Recorder* extra = Rc({kF});  // a second link on input 2: the input sums its links
    extra->f = 0.5f;
    Link(extra, 0, sel, 2);
    Recorder* sink = Rc({}, {kF});
    Link(sel, 0, sink, 0);
    EXPECT_EQ(InCodes(sel), (std::vector<int>{kI, kF, kF, kF, kTemplate}));
    EXPECT_EQ(sel->GetOutput(0)->m_code, kF);

    struct Case {
        int index;
        float value;
    };
    const Case cases[] = {{0, 1.0f}, {1, 2.5f}, {2, 4.0f}, {9, 4.0f}, {-4, 1.0f}};
    for (const Case& c : cases) {
        index->i[0] = c.index;
        EXPECT_EQ(F(sel), c.value) << c.index;
    }
    // Only a trigger at the chosen input goes through, with its id.
    index->i[0] = 1;
    sink->calls.clear();
    Trigger(sel, 1, 70);
    Trigger(sel, 3, 71);
    Trigger(sel, 2, 72);
    ASSERT_EQ(sink->Count("L2R_TriggerId"), 1);
    EXPECT_EQ(sink->calls[0].id, 72);

    // An Index change is passed on once: the same value again changes nothing.
    sink->calls.clear();
    SetIndex(sel, 2);
    SetIndex(sel, 2);
    SetIndex(sel, 7);  // clamps to 2 as well
    EXPECT_EQ(sink->Count("L2R_TriggerId"), 1);
    SetIndex(sel, 0);
    EXPECT_EQ(sink->Count("L2R_TriggerId"), 2);

    // Saved: inputs less two and the type.
    EXPECT_EQ(SaveData(sel), Rec().i32(3).i32(kF).b);
    auto* copy = PlaceAs<CInstSelector>(kSelector);
    ASSERT_TRUE(LoadData(copy, SaveData(sel), 77));
    EXPECT_EQ(InCodes(copy), (std::vector<int>{kI, kF, kF, kF, kTemplate}));
    EXPECT_FALSE(LoadData(PlaceAs<CInstSelector>(kSelector), Rec().i32(5000).i32(kF).b, 77));
}

TEST_F(RouterTest, SelectorTrimsInputsAndRevertsWhenEmpty) {
    auto* sel = PlaceAs<CInstSelector>(kSelector);
    Recorder* a = Rc({kS});
    Recorder* b = Rc({kS});
    CLink* la = Link(a, 0, sel, 1);
    CLink* lb = Link(b, 0, sel, 2);
    EXPECT_EQ(InCodes(sel), (std::vector<int>{kI, kS, kS, kTemplate}));
    Unlink(lb);
    EXPECT_EQ(InCodes(sel), (std::vector<int>{kI, kS, kTemplate}));
    EXPECT_EQ(sel->m_pool.GetSize(), 1);
    Unlink(la);
    EXPECT_EQ(InCodes(sel), (std::vector<int>{kI, kTemplate}));
    EXPECT_EQ(sel->m_type, kTemplate);
    EXPECT_EQ(sel->GetOutput(0)->m_code, kTemplate);
}

TEST_F(RouterTest, SelectorStreamModeCopiesTheChosenSlot) {
    auto* sel = PlaceAs<CInstSelector>(kSelector);
    std::vector<Recorder*> voices = {Rc({kPoly}), Rc({kPoly})};
    Link(voices[0], 0, sel, 1);
    Link(voices[1], 0, sel, 2);
    Recorder* user = Rc({}, {kPoly});
    Link(sel, 0, user, 0);
    index = AddProbe({kI});
    index->i[0] = 1;
    Link(index, 0, sel, 0);
    sel->m_type = kPoly;  // the Index link has no say once typed
    ASSERT_EQ(sel->m_type, kPoly);

    int cursor = 4160;
    user->GetInput(0)->R2L_AllocateOffsets(60, &cursor);
    EXPECT_EQ(sel->m_ownOffset, 4160);
    EXPECT_EQ(voices[0]->slot, 4176);
    EXPECT_EQ(voices[1]->slot, 4192);
    EXPECT_EQ(cursor, 4208);
    EXPECT_TRUE(sel->m_allocated);
    EXPECT_EQ(user->GetInput(0)->R2L_GetOffset(), 4160);

    BYTE code[32] = {};
    int length = 0;
    user->GetInput(0)->R2L_Compile(61, nullptr, 0, code, &length);
    EXPECT_EQ(length, 0);
    user->GetInput(0)->R2L_Compile(61, nullptr, 1, code, &length);
    user->GetInput(0)->R2L_Compile(61, nullptr, 1, code, &length);  // once per id and stage
    const BYTE expected[14] = {0x0F, 0x28, 0x85, 0x60, 0x10, 0, 0, 0x0F, 0x29, 0x85, 0x40, 0x10, 0, 0};
    ASSERT_EQ(length, 14);
    EXPECT_EQ(Bytes(code, code + 14), Bytes(expected, expected + 14));
    EXPECT_EQ(voices[0]->Count("R2L_Compile"), 0);  // only the chosen input compiles
    EXPECT_EQ(voices[1]->Count("R2L_Compile"), 2);

    // An Index change makes the consumers recompile against the new source.
    user->calls.clear();
    SetIndex(sel, 0);
    EXPECT_EQ(user->Count("L2R_OffsetChange"), 1);
    EXPECT_EQ(user->Count("L2R_Compile"), 1);
    // A busy engine (loading, changing programs) is left alone.
    user->calls.clear();
    m_synth->m_busy = 1;
    SetIndex(sel, 1);
    m_synth->m_busy = 0;
    EXPECT_EQ(user->Count("L2R_Compile"), 0);
    // A recompile notice from the chosen input goes on once per id, from others not at all.
    user->calls.clear();
    voices[1]->GetOutput(0)->L2R_Compile(70);
    voices[1]->GetOutput(0)->L2R_Compile(70);
    voices[0]->GetOutput(0)->L2R_Compile(71);
    EXPECT_EQ(user->Count("L2R_Compile"), 1);
    EXPECT_EQ(user->Count("L2R_OffsetChange"), 1);
}

TEST_F(RouterTest, DrawingFollowsTheRoute) {
    CInstMultiplexer* mux = Mux(3);
    mux->m_x = 2;
    mux->m_y = 3;
    const float z = 10;
    int x, y, w, h;
    mux->GetBounds(&x, &y, &w, &h, z);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, (2 * 5 + 1) * 10);  // four outputs: 2 max(3, 5, 3) + 1

    auto routePixel = [&](int selected, float gx, float gy) {
        index->i[0] = selected;
        Gdiplus::Bitmap surface(120, 160);
        Gdiplus::Graphics g(&surface);
        mux->Draw(&g, z, nullptr, nullptr);
        Gdiplus::Color c;
        surface.GetPixel(int((mux->m_x + gx) * z), int((mux->m_y + gy) * z), &c);
        return c.GetValue();
    };
    // The route is drawn in the Float links' colour over the grey body.
    const int* lc = g_connTypes[2]->m_linkColour;
    auto over = [&](int k) { return (0x60 * (255 - lc[0]) + lc[k] * lc[0] + 127) / 255; };
    const UINT route = 0xFF000000u | (over(1) << 16) | (over(2) << 8) | over(3);
    auto near = [](UINT a, UINT b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
        return true;
    };
    // Route to output 0 runs from (0, 5) to (6, 3): its middle is (3, 4); to output 2, (3, 6).
    EXPECT_PRED2(near, routePixel(0, 3, 4), route);
    EXPECT_EQ(routePixel(0, 3, 6), 0xFF606060u);
    EXPECT_PRED2(near, routePixel(2, 3, 6), route);
    EXPECT_EQ(routePixel(2, 3, 4), 0xFF606060u);
}

TEST_F(RouterTest, FactoryMakesTheRoutersWithTheirTexts) {
    CString name, description;
    CInstBase* mux = Place(kMux);
    CInstBase* sel = Place(kSelector);
    ASSERT_NE(dynamic_cast<CInstMultiplexer*>(mux), nullptr);
    ASSERT_NE(dynamic_cast<CInstSelector*>(sel), nullptr);
    EXPECT_EQ(mux->GetName(&name)->str(), "Multiplexer");
    EXPECT_EQ(sel->GetName(&name)->str(), "Selector");
    EXPECT_EQ(mux->GetDescription(&description)->str(),
              "Connects the input to a selected output. To add another output, simply link to the bottom connector. "
              "You can add as many outputs as you like.");
    EXPECT_EQ(sel->GetDescription(&description)->str(),
              "Selects the value at a particular input. To add another input, simply link to the bottom connector. "
              "You can add as many inputs as you like.");
}
