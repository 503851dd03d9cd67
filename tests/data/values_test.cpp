// Value components: triggers and requests through links, typing, dragging, clicking,
// MIDI texts, records and the module-reference item.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include "components/data/EditAreaBase.h"
#include "engine/SoundProcess.h"
#include "platform/gdiplus/gdiplus.h"
#include "engine/module/ModuleRefItem.h"
#include "tests/data/data_fixture.h"
#include "tools/testkit/wait.h"

namespace {
const int kF = 2, kI = 3, kS = 1, kB = 15, kMidi = 4;

class ValuesTest : public DataTest {
protected:
    void TearDown() override {
        g_pfnModifierKeys = nullptr;
        g_pfnModuleRefItemText = nullptr;
        DataTest::TearDown();
    }
    // Source probe -> value component -> sink probe.
    template <class T>
    T* Chain(short type, int code, Probe** src, Probe** sink) {
        T* v = PlaceAs<T>(type);
        *src = AddProbe({code});
        Link(*src, 0, v, 0);
        *sink = AddProbe({}, {code});
        Link(v, 0, *sink, 0);
        (*sink)->triggers.clear();
        return v;
    }
};

int g_mods = 0;
int Mods() { return g_mods; }
}  // namespace

TEST_F(ValuesTest, TriggerReadsTheInputAndPassesOnOncePerId) {
    Probe *src, *sink;
    auto* f = Chain<CInstFloat>(11, kF, &src, &sink);
    src->f[0] = 2.5f;
    Trigger(f, 0, 1000);
    EXPECT_EQ(f->m_value, 2.5f);
    EXPECT_EQ(f->m_editText.str(), "2.5");
    src->f[0] = 7.0f;
    Trigger(f, 0, 1000);
    EXPECT_EQ(f->m_value, 2.5f);
    ASSERT_EQ(sink->triggers.size(), 1u);
    EXPECT_EQ(sink->triggers[0].first, 1000);

    auto* i = Chain<CInstInt>(29, kI, &src, &sink);
    src->i[0] = -12;
    Trigger(i, 0, 1001);
    EXPECT_EQ(i->m_editText.str(), "-12");
    auto* s = Chain<CInstString>(88, kS, &src, &sink);
    src->s[0] = "hello";
    Trigger(s, 0, 1002);
    EXPECT_EQ(S(s), "hello");
    auto* b = Chain<CInstBoolean>(406, kB, &src, &sink);
    src->b[0] = true;
    Trigger(b, 0, 1003);
    EXPECT_EQ(b->m_editText.str(), "True");
    EXPECT_TRUE(B(b));
}

TEST_F(ValuesTest, IntFanInTruncatesTheFloatSum) {
    struct Case {
        std::vector<float> inputs;
        int expect;
    };
    const Case cases[] = {{{1.6f, 1.6f}, 3}, {{-2.7f}, -2}, {{}, 0}, {{0.5f, 0.5f, -3.0f}, -2}};
    for (const Case& c : cases) {
        auto* v = PlaceAs<CInstInt>(29);
        Probe* src = AddProbe(std::vector<int>(c.inputs.size(), kF));
        for (size_t k = 0; k < c.inputs.size(); k++) {
            src->f[int(k)] = c.inputs[k];
            Link(src, int(k), v, 0);
        }
        Trigger(v, 0, Id());
        EXPECT_EQ(v->m_value, c.expect);
    }
}

TEST_F(ValuesTest, RequestsRereadUpstreamOnlyDuringAFanOutWithANewId) {
    Probe *src, *sink;
    auto* f = Chain<CInstFloat>(11, kF, &src, &sink);
    src->f[0] = 1.0f;
    Trigger(f, 0, 2000);
    src->f[0] = 5.0f;
    src->asked = 0;
    EXPECT_EQ(f->R2L_GetFloat(2000, 0), 1.0f);  // the id of the trigger that set it
    EXPECT_EQ(f->R2L_GetFloat(2001, 0), 1.0f);  // no fan-out
    EXPECT_EQ(src->asked, 0);
    m_synth->m_nTriggerFanOut++;
    EXPECT_EQ(f->R2L_GetFloat(2000, 0), 1.0f);
    EXPECT_EQ(f->R2L_GetFloat(2002, 0), 5.0f);
    EXPECT_EQ(f->m_editText.str(), "5");
    EXPECT_EQ(src->asked, 1);
    src->f[0] = 6.0f;
    EXPECT_EQ(f->R2L_GetFloat(2002, 0), 5.0f);  // once per request id
    m_synth->m_nTriggerFanOut--;
}

TEST_F(ValuesTest, AFanOutOverTwoLinksRereadsTheSecondConsumer) {
    // A source fans a trigger out to a Float value and to an adder that reads the value
    // before the value itself was triggered.
    auto* v = PlaceAs<CInstFloat>(11);
    CInstBase* add = Place(59);
    Probe* src = AddProbe({kF});
    Link(src, 0, add, 0);  // first link of the source: the adder
    Link(src, 0, v, 0);
    Link(v, 0, add, 1);
    Probe* sink = AddProbe({}, {kF});
    Link(add, 0, sink, 0);
    src->f[0] = 4.0f;
    // The adder asks the value while the source's trigger is still fanning out.
    int id = Id();
    src->GetOutput(0)->L2R_TriggerId(id);
    EXPECT_EQ(v->m_value, 4.0f);
    EXPECT_EQ(F(add), 8.0f);
}

TEST_F(ValuesTest, TypingSetsTheValueAndKeepsTheText) {
    struct Case {
        short type;
        const char* text;
        const char* value;  // the value as read on a String link
    };
    const Case cases[] = {{11, "1e3", "1000"}, {11, "abc", "0"},   {11, " 2.5x", "2.5"}, {29, "42abc", "42"},
                          {29, "x", "0"},      {406, "true", "False"}, {406, "True", "True"},
                          {406, "True ", "False"}, {88, "text", "text"}};
    for (const Case& c : cases) {
        auto* v = PlaceAs<CInstEditAreaBase>(c.type);
        Probe* sink = AddProbe({}, {kS});
        Link(v, 0, sink, 0);
        v->OnEditChange(c.text);
        EXPECT_EQ(v->m_editText.str(), c.text);
        EXPECT_EQ(S(v), c.value) << c.text;
        ASSERT_EQ(sink->triggers.size(), 1u) << c.text;
        EXPECT_EQ(sink->triggers[0].first, v->m_lastTriggerId);
    }
    // While the component notifies the editor, the value changes but nothing fires.
    auto* f = PlaceAs<CInstFloat>(11);
    Probe* sink = AddProbe({}, {kF});
    Link(f, 0, sink, 0);
    f->m_bNotifying = 1;
    f->OnEditChange("3");
    EXPECT_EQ(f->m_value, 3.0f);
    EXPECT_TRUE(sink->triggers.empty());
}

TEST_F(ValuesTest, SetValueStringsAndCopyValueFrom) {
    auto* a = PlaceAs<CInstInt>(29);
    CStringArray values;
    values.Add("17");
    a->SetValueStrings(values);
    EXPECT_EQ(a->m_value, 17);
    auto* b = PlaceAs<CInstInt>(119);
    b->CopyValueFrom(a);
    EXPECT_EQ(b->m_value, 17);
    EXPECT_EQ(b->GetEditItems()->GetAt(0).str(), "17");
}

TEST_F(ValuesTest, StringMidiTexts) {
    struct Case {
        short status;
        const char* expect;
    };
    const Case cases[] = {{128, "NOTEOFF note=60 vel=64 ch=3"}, {144, "NOTEON note=60 vel=64 ch=3"},
                          {176, "CC data1=60 data2=64 ch=3"},   {208, "ATOUCH data1=60 data2=64 ch=3"},
                          {224, "PBEND bend=64 ch=3"},          {160, "before"}};
    for (const Case& c : cases) {
        auto* s = PlaceAs<CInstString>(88);
        Probe* midi = AddProbe({kMidi});
        Link(midi, 0, s, 0);
        s->OnEditChange("before");
        Probe* sink = AddProbe({}, {kS});
        Link(s, 0, sink, 0);
        int lastTrigger = s->m_lastTriggerId;
        midi->GetOutput(0)->L2R_MidiEvent(4321, c.status, 3, 60, 64);
        EXPECT_EQ(s->m_value.str(), c.expect);
        EXPECT_EQ(s->m_editText.str(), c.expect);
        ASSERT_EQ(sink->triggers.size(), 1u);
        EXPECT_EQ(sink->triggers[0].first, 4321);
        EXPECT_EQ(s->m_lastTriggerId, lastTrigger);
    }
}

TEST_F(ValuesTest, BooleanClickToggles) {
    auto* b = PlaceAs<CInstBoolean>(406);
    Probe* sink = AddProbe({}, {kB});
    Link(b, 0, sink, 0);
    CMouseEvent e;
    e.m_code = 0;
    b->OnMouse(&e);
    EXPECT_EQ(b->m_editText.str(), "True");
    e.m_code = 1;
    b->OnMouse(&e);
    e.m_code = 0;
    b->OnMouse(&e);
    EXPECT_EQ(b->m_editText.str(), "False");
    EXPECT_EQ(sink->triggers.size(), 2u);
    EXPECT_EQ(b->GetPanelCursor(0, 0), 0);
}

TEST_F(ValuesTest, DragStepsOfFloatAndInt) {
    g_pfnModifierKeys = Mods;
    const float z = m_module->GetZoom() > 1 ? m_module->GetZoom() : 1;
    struct Case {
        short type;
        int mods;
        float dxSquares, dySquares;  // movement in grid squares
        double expect;               // from a start value of 10
    };
    // dy and dx in units of 8 pixels are the movement times z / 8.
    const float u = 8.0f / z;  // grid squares per unit
    const Case cases[] = {
        {11, 0, 0, -2.5f * u, 10},            // straight up, no Ctrl: step 0
        {11, kModCtrl, 0, -2.5f * u, 12},     // Ctrl: 1 per unit
        {11, kModCtrl, 0, -0.5f * u, 10},     // within the first unit
        {11, kModCtrl, 4.5f * u, -2.5f * u, 30},  // Ctrl and 4 units right: step 10
        {11, 0, 2 * u, 3.5f * u, 4},          // no Ctrl, 2 right: step 2, three down
        {29, 0, 0, 1.5f * u, 10},             // one down: unchanged
        {29, 0, 0, -1.5f * u, 11},            // one up
        {29, 0, 0, 2.5f * u, 9},              // two down
        {29, kModCtrl, 4.5f * u, -2.5f * u, 30},
    };
    for (const Case& c : cases) {
        auto* v = PlaceAs<CInstEditAreaBase>(c.type);
        v->OnEditChange("10");
        Probe* sink = AddProbe({}, {kF});
        Link(v, 0, sink, 0);
        sink->triggers.clear();
        // A point inside the drag strip: the last grid square of the edit area.
        float x0 = float(v->m_x) + 1 + v->m_editWidth - 0.5f, y0 = float(v->m_y) + 1;
        g_mods = c.mods;
        CMouseEvent e;
        e.m_code = 0;
        e.m_x = x0;
        e.m_y = y0;
        v->OnMouse(&e);
        EXPECT_EQ(v->GetPanelCursor(int(x0 * z), int(y0 * z)), 0);
        e.m_code = 4;
        e.m_x = x0 + c.dxSquares;
        e.m_y = y0 + c.dySquares;
        v->OnMouse(&e);
        e.m_code = 2;
        v->OnMouse(&e);
        CString expect;
        if (c.type == 11)
            expect.Format("%g", c.expect);
        else
            expect.Format("%d", int(c.expect));
        EXPECT_EQ(S(v), expect.str()) << "type " << c.type << " mods " << c.mods << " dx " << c.dxSquares
                                      << " dy " << c.dySquares;
        EXPECT_EQ(sink->triggers.size(), 2u);  // move and release
        // After the release further moves do nothing.
        e.m_code = 4;
        e.m_y = y0 - 10 * u;
        v->OnMouse(&e);
        EXPECT_EQ(sink->triggers.size(), 2u);
    }
    // A press outside the strip starts no drag.
    auto* f = PlaceAs<CInstFloat>(11);
    CMouseEvent e;
    e.m_code = 0;
    e.m_x = float(f->m_x) + 2;
    e.m_y = float(f->m_y) + 1;
    f->OnMouse(&e);
    EXPECT_EQ(f->m_bDragging, 0);
    EXPECT_EQ(f->GetPanelCursor(int(e.m_x * z), int(e.m_y * z)), 1);
}

TEST_F(ValuesTest, RecordsAreByteExact) {
    struct Case {
        short type;
        const char* text;
        Bytes value;
    };
    const Case cases[] = {{11, "1.5", Rec().f32(1.5f).b},
                          {29, "-3", Rec().i32(-3).b},
                          {88, "ab c", Rec().str("ab c").b},
                          {406, "True", {1}}};
    for (const Case& c : cases) {
        auto* v = PlaceAs<CInstEditAreaBase>(c.type);
        v->OnEditChange(c.text);
        Rec expect;
        expect.f32(c.type == 406 ? 6.0f : 10.0f).u8(0).u8(0);
        expect.b.insert(expect.b.end(), c.value.begin(), c.value.end());
        Bytes saved = SaveData(v);
        EXPECT_EQ(saved, expect.b) << c.type;
        auto* back = PlaceAs<CInstEditAreaBase>(c.type);
        ASSERT_TRUE(LoadData(back, saved, 77));
        EXPECT_EQ(back->m_editText.str(), c.text);
        EXPECT_EQ(SaveData(back), saved);
    }
}

TEST_F(ValuesTest, OlderRecordsAndTheBuiltInControlLayout) {
    auto* f = PlaceAs<CInstFloat>(11);
    // Version 3: the value only; the text is written from it.
    ASSERT_TRUE(LoadData(f, Rec().f32(1e3f).b, 3));
    EXPECT_EQ(f->m_editText.str(), "1000");
    EXPECT_EQ(f->m_editWidth, 10.0f);
    // Version 53: width and open flag; the width moves the output pin.
    ASSERT_TRUE(LoadData(f, Rec().f32(6).u8(0).f32(2).b, 53));
    EXPECT_EQ(f->m_editWidth, 6.0f);
    EXPECT_EQ(f->GetOutput(0)->m_x, 8);
    // Before version 54 an open flag creates the control.
    ASSERT_TRUE(LoadData(f, Rec().f32(10).u8(1).f32(2).b, 53));
    EXPECT_TRUE(f->IsEmbeddedOpen());
    ASSERT_NE(f->m_pEmbedded, nullptr);

    // Version 54: two panels of four values, no receivers.
    auto* g = PlaceAs<CInstFloat>(11);
    Rec v54;
    v54.f32(10).u8(1).u8(1);
    for (int k = 0; k < 2; k++) v54.f32(1.0f + k).f32(2).i32(3).i32(4);
    v54.f32(7);
    ASSERT_TRUE(LoadData(g, v54.b, 54));
    ASSERT_EQ(g->m_pEmbedded->m_keptPanels.size(), 2u);
    EXPECT_EQ(g->m_pEmbedded->m_keptPanels[1].x, 2.0f);
    EXPECT_EQ(g->m_value, 7.0f);
    // Saved in the current form: counts, six values per panel, receiver count.
    Rec now;
    now.f32(10).u8(1).u8(1).i32(2);
    for (int k = 0; k < 2; k++) now.f32(1.0f + k).f32(2).i32(3).i32(4).f32(0).f32(0);
    now.i32(0).f32(7);
    EXPECT_EQ(SaveData(g), now.b);
    auto* h = PlaceAs<CInstFloat>(11);
    ASSERT_TRUE(LoadData(h, now.b, 77));
    EXPECT_EQ(SaveData(h), now.b);

    // Version 58: implied counts for panels (six values) and receivers (one i16 each).
    auto* s = PlaceAs<CInstString>(88);
    Rec v58;
    v58.f32(10).u8(0).u8(1);
    for (int k = 0; k < 2; k++) v58.f32(1).f32(2).i32(3).i32(4).f32(5).f32(6);
    v58.u16(7).u16(8).str("x");
    ASSERT_TRUE(LoadData(s, v58.b, 58));
    ASSERT_EQ(s->m_pEmbedded->m_keptOrders.size(), 2u);
    EXPECT_EQ(s->m_pEmbedded->m_keptOrders[1], 8);
    EXPECT_EQ(s->m_value.str(), "x");
}

TEST_F(ValuesTest, DamagedRecordsFailCleanly) {
    const Bytes damaged[] = {
        Rec().f32(10).u8(0).u8(1).i32(-1).b,          // negative panel count
        Rec().f32(10).u8(0).u8(1).i32(2000000000).b,  // huge panel count
        Rec().f32(10).u8(0).u8(1).i32(0).i32(-5).b,   // negative receiver count
        Rec().f32(10).u8(0).b,                        // cut short
        Rec().f32(10).u8(0).u8(0).u8(1).b,            // value cut short
    };
    for (const Bytes& record : damaged) {
        auto* f = PlaceAs<CInstFloat>(11);
        EXPECT_FALSE(LoadData(f, record, 77));
    }
    // Nonsense widths end at a sensible size.
    auto* f = PlaceAs<CInstFloat>(11);
    ASSERT_TRUE(LoadData(f, Rec().f32(NAN).u8(0).u8(0).f32(1).b, 77));
    EXPECT_EQ(f->m_editWidth, 1.0f);
    ASSERT_TRUE(LoadData(f, Rec().f32(1e30f).u8(0).u8(0).f32(1).b, 77));
    EXPECT_LE(f->m_editWidth, 250.0f);
    // A Boolean byte other than 0 or 1 reads as true.
    auto* b = PlaceAs<CInstBoolean>(406);
    ASSERT_TRUE(LoadData(b, Rec().f32(6).u8(0).u8(0).u8(7).b, 77));
    EXPECT_EQ(SaveData(b).back(), 1);
}

TEST_F(ValuesTest, VarFormsOfferTheirValueAsAModuleReferenceItem) {
    auto* plain = PlaceAs<CInstString>(88);
    auto* var = PlaceAs<CInstString>(117);
    EXPECT_EQ(plain->m_bItemFlag, 0);
    EXPECT_EQ(var->m_bItemFlag, 1);
    EXPECT_EQ(PlaceAs<CInstFloat>(118)->m_bItemFlag, 1);
    EXPECT_EQ(PlaceAs<CInstInt>(119)->m_bItemFlag, 1);
    var->OnEditChange("item text");
    CObArray items;
    plain->ClearChanged(&items);
    var->ClearChanged(&items);
    ASSERT_EQ(items.GetSize(), 1);
    auto* item = static_cast<CModuleRefStringItem*>(items.GetAt(0));
    EXPECT_EQ(item->m_text.str(), "item text");
    delete item;

    // With a module reference as context the String answers that reference's item.
    CString text;
    var->R2L_GetString(&text, Id(), 0, plain);
    EXPECT_EQ(text.str(), "null");
    g_pfnModuleRefItemText = [](CInstBase*, int index, CString* out) {
        if (index != 3) return false;
        *out = "third";
        return true;
    };
    var->SetChangeFlag(3);
    var->R2L_GetString(&text, Id(), 0, plain);
    EXPECT_EQ(text.str(), "third");
    EXPECT_EQ(var->m_value.str(), "item text");
}

TEST_F(ValuesTest, AudioConstantsInTheDataBlock) {
    auto* f = PlaceAs<CInstFloat>(11);
    auto* i = PlaceAs<CInstInt>(29);
    f->OnEditChange("0.25");
    i->OnEditChange("3");
    int cursor = 4160;
    f->R2L_AllocateOffsets(5, &cursor, 0);
    f->R2L_AllocateOffsets(5, &cursor, 0);
    i->R2L_AllocateOffsets(5, &cursor, 0);
    EXPECT_EQ(f->R2L_GetOffset(0), 4160);
    EXPECT_EQ(i->R2L_GetOffset(0), 4176);
    EXPECT_EQ(cursor, 4192);
    CSoundProcess process(m_synth, 8192);
    for (int lane = 0; lane < 4; lane++) {
        f->R2L_InitData(6, &process, lane, 0);
        i->R2L_InitData(6, &process, lane, 0);
    }
    const float* data = reinterpret_cast<const float*>(process.GetData());
    EXPECT_EQ(data[4160 / 4 + 3], 0.25f);
    EXPECT_EQ(data[4176 / 4], 3.0f);
    EXPECT_EQ(data[4176 / 4 + 1], 0.0f);  // Int writes once per id
    // A trigger rewrites the Float's constants.
    Probe* src = AddProbe({kF});
    Link(src, 0, f, 0);
    src->f[0] = 9.0f;
    Trigger(f, 0, Id());
    EXPECT_EQ(data[4160 / 4 + 2], 9.0f);
    // A trigger from another thread (the panel's) waits while the engine holds its lock: the
    // audio thread may be dropping the records and freeing the block they point into.
    {
        src->f[0] = 7.0f;
        const int id = Id();
        std::thread panel;
        {
            SynthLock engine;
            panel = std::thread([&] { Trigger(f, 0, id); });
            // Looked at once the panel's thread waits for the lock (or has written).
            kvtest::WaitUntil(60, [&] { return g_synthMutex.Waiting() > 0 || data[4160 / 4 + 2] != 9.0f; });
            EXPECT_EQ(data[4160 / 4 + 2], 9.0f) << "written while the engine held its lock";
        }
        panel.join();
        EXPECT_EQ(data[4160 / 4 + 2], 7.0f);
    }
    f->RemoveProcess(&process);
    EXPECT_EQ(f->m_slots.GetSize(), 0);
    // An offset outside the data block is never written.
    int far = 8190;
    auto* g = PlaceAs<CInstFloat>(11);
    g->R2L_AllocateOffsets(7, &far, 0);
    g->R2L_InitData(8, &process, 0, 0);
    EXPECT_EQ(g->m_slots.GetSize(), 0);
}

TEST_F(ValuesTest, DrawsTheEditAreaAndTheDragStrip) {
    using namespace Gdiplus;
    auto* f = PlaceAs<CInstFloat>(11);
    f->OnEditChange("1");
    const float z = 8.0f;
    Bitmap bmp(int(14 * z), int(4 * z), PixelFormat32bppARGB);
    Graphics g(&bmp);
    g.Clear(Color(ARGB(0xFF000000)));
    f->DrawContents(&g, 0, 0, z);  // the edit area sits one grid square below the position drawn at
    Color c;
    // The edit area is white away from its text.
    bmp.GetPixel(int(z * 9.5f), int(z * 2.6f), &c);
    EXPECT_EQ(c.GetValue(), 0xFFFFFFFFu);
    // The strip (the edit area's last square) is a grey gradient, never white or black.
    bmp.GetPixel(int(z * 10.2f), int(z * 2.0f), &c);
    EXPECT_GE(c.GetR(), 0x70);
    EXPECT_LE(c.GetR(), 0xF0);
}

TEST_F(ValuesTest, TheSchematicShowsTheValueTextOnTheBody) {
    using namespace Gdiplus;
    auto* s = PlaceAs<CInstString>(88);  // at grid (10, 10)
    s->OnEditChange("88888888");
    const float z = 8.0f;
    auto draw = [&](Bitmap& bmp) {
        Graphics g(&bmp);
        g.Clear(Color(ARGB(0xFF000000)));
        s->Draw(&g, z, nullptr, nullptr);
    };
    auto inField = [&](Bitmap& bmp, bool (*test)(const Color&)) {
        int n = 0;
        for (int y = int(10 * z) + 1; y < int(12 * z) - 1; y++)
            for (int x = int(11 * z) + 1; x < int(21 * z) - 1; x++) {
                Color c;
                bmp.GetPixel(x, y, &c);
                n += test(c) ? 1 : 0;
            }
        return n;
    };
    Bitmap bmp(int(30 * z), int(16 * z), PixelFormat32bppARGB);
    draw(bmp);
    Color c;
    bmp.GetPixel(int(15 * z), int(9.8f * z), &c);  // the body's band above the field
    EXPECT_EQ(c.GetValue(), 0xFF006000u);
    EXPECT_GT(inField(bmp, [](const Color& k) { return k.GetR() < 0x60; }), 40) << "the value text is drawn";
    EXPECT_GT(inField(bmp, [](const Color& k) { return k.GetValue() == 0xFFFFFFFFu; }), 200);
    // While a module reference is entered a component without an item shows a grey field.
    m_synth->m_pCurrentModuleRef = s;
    Bitmap grey(int(30 * z), int(16 * z), PixelFormat32bppARGB);
    draw(grey);
    m_synth->m_pCurrentModuleRef = nullptr;
    EXPECT_EQ(inField(grey, [](const Color& k) { return k.GetValue() == 0xFFFFFFFFu; }), 0);
    EXPECT_GT(inField(grey, [](const Color& k) { return k.GetValue() == 0xFF808080u; }), 200);
    // The bounds follow the component's width, not the symbol's.
    s->SetSize(20.0f, 4.0f);
    int x, y, w, h;
    s->GetBounds(&x, &y, &w, &h, z);
    EXPECT_EQ(w, int(20 * z));
}
