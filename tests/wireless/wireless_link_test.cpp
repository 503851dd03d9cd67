// Wireless links in full: every notification and request across a link, fixed and adaptive
// streams, the order of receivers, the quiet after-load pass, bus streams, the panel items a
// receiver drives, and the wireless sign.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/Wireless.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/win/msgsink.h"
#include "tests/wireless/recorder.h"

namespace {
typedef std::vector<BYTE> Bytes;
// Pin codes, passed as they are to SetInputType, SetOutputType and RecorderSymbol. They also
// appear as text in recorded arguments: a request for kPoly is logged as "5".
const int kF = 2, kI = 3, kS = 1, kPoly = 5, kView = 7, kBool = 15, kTemplate = 20, kStream = 39;

struct Environment {
    // A namespace-scope object, so the variable is set before main and thus before a fixture
    // builds its first synth. The last argument, 1, replaces a value already in the environment.
    Environment() { setenv("KORVALUMEN_CONFIG_DIR", "/nonexistent/kv-wireless-tests", 1); }
} g_environment;

// Each test gets a new synth and a root module without a parent. The helpers build the usual path:
// a source recorder linked to a transmitter, paired by caption with receivers, each linked to a
// recorder that logs what arrives.
class WirelessLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        m_synth = new CSynth();
        m_root = new CInstCustom(m_synth, nullptr, GetSymbol(1), 0, 0);
    }
    void TearDown() override {
        // The module tree goes before the synth, because its components were built with a pointer
        // to the synth.
        delete m_root;
        delete m_synth;
    }
    // Some calls are carried out once per id, as the stream tests check, so a request that must
    // not be taken for a repeat needs a fresh one.
    int Id() { return m_root->NextId(); }
    CInstCustom* Module(CInstCustom* parent) {
        auto* m = new CInstCustom(m_synth, parent, GetSymbol(1), 0, 0);
        parent->GetSchematic()->AddComponent(m);
        return m;
    }
    // The caption is written straight to the field, which pairs nothing by itself. A test calls
    // RelinkWirelessAll once both ends exist; until then the transmitter has no receivers through
    // this helper.
    CInstWirelessOutput* Tx(CInstCustom* m, int code, const char* caption) {
        auto* t = dynamic_cast<CInstWirelessOutput*>(CreateComponent(m_synth, m, 401, 10, 10));
        m->GetSchematic()->AddComponent(t);
        t->SetInputType(0, code);
        t->m_caption = caption;
        return t;
    }
    // The mirror of Tx: the type is set on the output, since a receiver hands on to its own module
    // what the transmitter takes in.
    CInstWirelessInput* Rx(CInstCustom* m, int code, const char* caption) {
        auto* r = dynamic_cast<CInstWirelessInput*>(CreateComponent(m_synth, m, 402, 20, 10));
        m->GetSchematic()->AddComponent(r);
        r->SetOutputType(0, code);
        r->m_caption = caption;
        return r;
    }
    // CreateLink takes both components first and then both pins. The new link is read back as the
    // last one in the schematic, so the pins must be ones that can be linked. The two hooks are
    // then called by hand; the type tests rely on the ends having taken their types when this
    // returns.
    CLink* Link(CInstCustom* m, CInstBase* from, int out, CInstBase* to, int in) {
        m->CreateLink(from, to, out, in);
        CSchematic* s = m->GetSchematic();
        CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
        link->m_pOut->OnLinksChanged();
        link->m_pIn->OnLinkAttached();
        return link;
    }
    // A transmitter fed by a recorder in the root, and receivers in a child module, each
    // feeding a recorder.
    void Channel(int code, int receivers) {
        // The receivers live in a child module and the transmitter in the root, so the pairing has
        // to reach across a module border.
        CInstCustom* inner = Module(m_root);
        tx = Tx(m_root, code, "ch");
        source = AddRecorder(m_synth, m_root, {code});
        Link(m_root, source, 0, tx, 0);
        rx.clear();
        sinks.clear();
        for (int k = 0; k < receivers; k++) {
            rx.push_back(Rx(inner, code, "ch"));
            sinks.push_back(AddRecorder(m_synth, inner, {}, {code}));
            Link(inner, rx.back(), 0, sinks.back(), 0);
            sinks.back()->journal = &journal;
        }
        // Pairs the ends by caption; before this call tx has no receivers to read the order from.
        m_synth->RelinkWirelessAll();
        // Receivers and their recorders in the transmitter's order (a View transmitter puts
        // receivers never placed first).
        std::vector<CInstWirelessInput*> ordered = tx->m_receivers;
        // Sinks are matched to receivers by pointer, so that sinks[k] still hangs behind rx[k]
        // after the reordering. A receiver that did not pair drops out of both vectors, which the
        // size checks in the tests would show.
        std::vector<Recorder*> orderedSinks;
        for (CInstWirelessInput* r : ordered)
            for (size_t k = 0; k < rx.size(); k++)
                if (rx[k] == r) orderedSinks.push_back(sinks[k]);
        rx = ordered;
        sinks = orderedSinks;
        // Building the links and relinking can leave calls in the logs; they are dropped so that a
        // test counts only its own traffic.
        for (Recorder* s : sinks) s->calls.clear();
        source->calls.clear();
        journal.clear();
    }
    CSynth* m_synth = nullptr;
    CInstCustom* m_root = nullptr;
    // These stay null or empty in tests that build their own ends instead of calling Channel.
    CInstWirelessOutput* tx = nullptr;
    Recorder* source = nullptr;
    std::vector<CInstWirelessInput*> rx;
    std::vector<Recorder*> sinks;
    // Shared by the sinks through their journal pointers. TearDown runs before the fixture's
    // members are destroyed, so the vector is still there while the modules are deleted.
    std::vector<std::pair<Recorder*, std::string>> journal;
};
}  // namespace

TEST_F(WirelessLinkTest, EveryNotificationCrossesToEveryReceiver) {
    Channel(kView, 2);
    // Sending from the source's output takes the whole path: link, transmitter, both receivers and
    // their links, down to the sinks.
    CConnOut* out = source->GetOutput(0);
    // The surface is there only so that a Graphics can be made for the draw case; no pixel is
    // looked at.
    Gdiplus::Bitmap surface(4, 4);
    Gdiplus::Graphics g(&surface);
    CPtrArray list;
    CMouseEvent event;
    struct Case {
        const char* name;
        std::function<void(int id)> send;
        // Whether the sinks must hear the call once or not at all.
        bool crosses;
        // False for methods without an id, where the recorder logs 0 and there is nothing to
        // compare.
        bool carriesId;
    };
    const std::vector<Case> cases = {
        {"L2R_TriggerId", [&](int id) { out->L2R_TriggerId(id); }, true, true},
        {"L2R_BusTriggerId", [&](int id) { out->L2R_BusTriggerId("b", id); }, true, true},
        {"L2R_MidiEvent", [&](int id) { out->L2R_MidiEvent(id, 144, 1, 60, 100); }, true, true},
        {"L2R_MidiAllNotesOff", [&](int id) { out->L2R_MidiAllNotesOff(id); }, true, true},
        {"L2R_GetCompileInsts", [&](int id) { out->L2R_GetCompileInsts(id, &list); }, true, true},
        {"L2R_BusGetCompileInsts", [&](int id) { out->L2R_BusGetCompileInsts("b", id, &list); }, true, true},
        {"L2R_GetGuiInsts", [&](int id) { out->L2R_GetGuiInsts(id, &list); }, true, true},
        {"L2R_GetPresetInsts", [&](int) { out->L2R_GetPresetInsts(&list); }, true, false},
        {"L2R_Draw", [&](int id) { out->L2R_Draw(id, &g, 0, 0, 1, nullptr, nullptr); }, true, true},
        {"L2R_SetVstParameter", [&](int id) { out->L2R_SetVstParameter(id, 3, 0.5f); }, true, true},
        {"L2R_SetNProgs", [&](int) { out->L2R_SetNProgs(4); }, true, false},
        {"L2R_SetCurrentProg", [&](int) { out->L2R_SetCurrentProg(2); }, true, false},
        {"L2R_SetProgNames", [&](int) { out->L2R_SetProgNames(nullptr); }, true, false},
        {"L2R_SaveCurrentProg", [&](int) { out->L2R_SaveCurrentProg(); }, true, false},
        {"L2R_SetLock", [&](int) { out->L2R_SetLock(1); }, true, false},
        {"L2R_Compile", [&](int id) { out->L2R_Compile(id); }, true, true},
        {"L2R_OffsetChange", [&](int id) { out->L2R_OffsetChange(id); }, true, true},
        {"L2R_ViewAreaChanged", [&](int id) { out->L2R_ViewAreaChanged(id); }, true, true},
        {"L2R_ReLink", [&](int id) { out->L2R_ReLink(id); }, true, true},
        // These keep to their side of the link.
        {"L2R_TestData", [&](int id) { out->L2R_TestData(id, 1); }, false, true},
        {"L2R_BusReLink", [&](int id) { out->L2R_BusReLink("b", id); }, false, true},
        {"L2R_BusOffsetChange", [&](int id) { out->L2R_BusOffsetChange(id, "b"); }, false, true},
        {"L2R_SetRecordSet", [&](int id) { out->L2R_SetRecordSet(id, nullptr); }, false, true},
        {"L2R_GetInType", [&](int id) { out->L2R_GetInType(id); }, false, true},
    };
    for (const Case& c : cases) {
        // Both the shared journal and the logs of the sinks start empty for each case, so the
        // front of either belongs to the call under test.
        journal.clear();
        for (Recorder* s : sinks) s->calls.clear();
        int id = Id();
        c.send(id);
        for (Recorder* s : sinks) {
            // Exactly one is wanted per sink, so a call that arrives twice fails as much as one
            // that is lost.
            ASSERT_EQ(s->Count(c.name), c.crosses ? 1 : 0) << c.name;
            if (c.crosses && c.carriesId) {
                // Reads the first entry, so the id must have come through unchanged on the first
                // thing the sink heard.
                EXPECT_EQ(s->calls[0].id, id) << c.name;
            }
        }
        // First receiver to last.
        if (c.crosses) {
            EXPECT_EQ(journal.front().first, sinks[0]) << c.name;
        }
    }
    // The recorders listed themselves through both receivers.
    EXPECT_GE(list.GetSize(), 2);
}

TEST_F(WirelessLinkTest, MouseTrafficVisitsReceiversInPanelOrder) {
    Channel(kView, 3);
    CConnOut* out = source->GetOutput(0);
    CMouseEvent event;
    // No sink has handles set, so the event stays unhandled and visits all three.
    out->L2R_MouseEvent(Id(), &event);
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].first, sinks[2]);  // last to first
    EXPECT_EQ(journal[2].first, sinks[0]);

    // A hit test stops at the first receiver that answers true.
    journal.clear();
    // The search runs from the last: sinks[2] says no, sinks[1] says yes, and sinks[0] is not
    // asked, which leaves two entries in the journal.
    sinks[1]->hitAnswer = true;
    EXPECT_TRUE(out->L2R_MouseHitTest(0, Id(), 1, 1));
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].first, sinks[1]);
    // Put back to false so that the next search finds nobody and must itself answer false.
    sinks[1]->hitAnswer = false;
    EXPECT_FALSE(out->L2R_MouseHitTest(0, Id(), 1, 1));

    // A cursor query asks last to first until one answers.
    journal.clear();
    // sinks[2] keeps -1 and is passed over; sinks[1] gives 5 and ends the query, again after two
    // calls.
    sinks[1]->cursorAnswer = 5;
    EXPECT_EQ(out->L2R_GetMouseCursor(Id(), 1, 1), 5);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].first, sinks[2]);
    sinks[1]->cursorAnswer = -1;
    EXPECT_EQ(out->L2R_GetMouseCursor(Id(), 1, 1), -1);

    // A rule question gets the first receiver's answer.
    CRule* rule = reinterpret_cast<CRule*>(&sinks[0]->tags);
    // Only an address to recognise, never a real rule. The other two sinks keep null, so a
    // non-null answer can come from sinks[0] alone.
    sinks[0]->rule = rule;
    EXPECT_EQ(out->L2R_GetRule(Id()), rule);
    // The new captions take effect at the relink. The transmitter is then left without receivers,
    // and a question with nobody to ask gives null.
    for (CInstWirelessInput* r : rx) r->m_caption = "elsewhere";
    m_synth->RelinkWirelessAll();
    EXPECT_EQ(out->L2R_GetRule(Id()), nullptr);
}

TEST_F(WirelessLinkTest, RequestsAreAnsweredFromTheTransmittersInputs) {
    CInstCustom* inner = Module(m_root);
    std::vector<Recorder*> sources;
    for (int k = 0; k < 2; k++) {
        // Both transmitters carry the same caption, so the one receiver pairs with two and its
        // requests have two possible sources.
        CInstWirelessOutput* t = Tx(m_root, kF, "q");
        sources.push_back(AddRecorder(m_synth, m_root, {kF}));
        Link(m_root, sources.back(), 0, t, 0);
    }
    sources[0]->f = 1.5f;
    sources[1]->f = 2.0f;
    sources[0]->i = 4;
    sources[1]->i = 5;
    sources[0]->s = "ab";
    sources[1]->s = "cd";
    CInstWirelessInput* r = Rx(inner, kF, "q");
    m_synth->RelinkWirelessAll();
    ASSERT_EQ(r->m_transmitters.size(), 2u);
    // The logs are not cleared in this test, so the pair counts from its start. Each name in the
    // tables below may therefore be asked just once before its check.
    auto asked = [&](const char* name) { return std::make_pair(sources[0]->Count(name), sources[1]->Count(name)); };
    typedef std::pair<int, int> Asked;

    // Numbers are added over the transmitters: 1.5 + 2.0 = 3.5 here, and 4 + 5 = 9 for the
    // integers below.
    EXPECT_FLOAT_EQ(r->R2L_GetFloat(Id(), 0), 3.5f);
    EXPECT_EQ(r->R2L_BusGetInt("b", Id(), 0), 9);
    EXPECT_FLOAT_EQ(r->R2L_BusGetFloat("b", Id(), 0), 3.5f);
    CString text;
    // Strings are joined in transmitter order, "ab" then "cd".
    EXPECT_EQ(r->R2L_BusGetString(&text, "b", Id(), 0)->str(), "abcd");
    EXPECT_EQ(sources[0]->calls.back().arg, "b");

    // The first transmitter's answer, the second is not asked.
    struct First {
        const char* name;
        // Each answer is cast to void*, so pointers of unlike types can share one table and one
        // comparison.
        std::function<void*()> ask;
        void* expected;
    };
    const std::vector<First> firsts = {
        {"R2L_GetArea", [&] { return (void*)r->R2L_GetArea(Id(), 0); }, &sources[0]->area},
        {"R2L_GetColor", [&] { return (void*)r->R2L_GetColor(Id(), 0); }, &sources[0]->colour},
        {"R2L_GetPen", [&] { return (void*)r->R2L_GetPen(Id(), 1, 0); }, sources[0]->Tag<void>(1)},
        {"R2L_GetFont", [&] { return (void*)r->R2L_GetFont(Id(), 1, 0); }, sources[0]->Tag<void>(3)},
        {"R2L_GetKVBitmap", [&] { return (void*)r->R2L_GetKVBitmap(Id(), 0); }, sources[0]->Tag<void>(4)},
        {"R2L_GetGraph", [&] { return (void*)r->R2L_GetGraph(Id(), 0); }, &sources[0]->graph},
        {"R2L_GetBitmapArray", [&] { return (void*)r->R2L_GetBitmapArray(Id(), 0); }, sources[0]->Tag<void>(6)},
        {"R2L_GetBitmap", [&] { return (void*)r->R2L_GetBitmap(Id(), 0); }, sources[0]->Tag<void>(7)},
        {"R2L_GetStringArray", [&] { return (void*)r->R2L_GetStringArray(Id(), 0); }, &sources[0]->strings},
        {"R2L_GetIntArray", [&] { return (void*)r->R2L_GetIntArray(Id(), 0); }, &sources[0]->ints},
        {"R2L_GetMem", [&] { return (void*)r->R2L_GetMem(Id(), 0); }, sources[0]->Tag<void>(8)},
        {"R2L_GetMemArray", [&] { return (void*)r->R2L_GetMemArray(Id(), 0); }, sources[0]->Tag<void>(9)},
        {"R2L_GetFloatArray", [&] { return (void*)r->R2L_GetFloatArray(Id(), 0); }, &sources[0]->floats},
        {"R2L_GetViewArea", [&] { return (void*)r->R2L_GetViewArea(Id(), 0); }, &sources[0]->area},
        {"R2L_BusGetArea", [&] { return (void*)r->R2L_BusGetArea("b", Id(), 0); }, &sources[0]->area},
        {"R2L_BusGetColor", [&] { return (void*)r->R2L_BusGetColor("b", Id(), 0); }, &sources[0]->colour},
        {"R2L_BusGetGraph", [&] { return (void*)r->R2L_BusGetGraph("b", Id(), 0); }, &sources[0]->graph},
        {"R2L_BusGetPen", [&] { return (void*)r->R2L_BusGetPen("b", Id(), 1, 0); }, sources[0]->Tag<void>(1)},
        {"R2L_BusGetFloatArray", [&] { return (void*)r->R2L_BusGetFloatArray("b", Id(), 0); }, &sources[0]->floats},
        {"R2L_BusGetStringArray", [&] { return (void*)r->R2L_BusGetStringArray("b", Id(), 0); },
         &sources[0]->strings},
    };
    for (const First& f : firsts) {
        // The request must come before the count on the next line, as the call made here is the
        // one being counted.
        EXPECT_EQ(f.ask(), f.expected) << f.name;
        EXPECT_EQ(asked(f.name), Asked(1, 0)) << f.name;
    }
    // The second source keeps its default false, and both questions below read this same field.
    sources[0]->b = true;
    EXPECT_TRUE(r->R2L_GetBoolean(Id(), 0));
    EXPECT_TRUE(r->R2L_GetVstCanDo(Id(), "x", 0));
    sources[0]->module = m_root;
    EXPECT_EQ(r->R2L_GetInstCustom(Id(), 0), m_root);

    // Sent to every transmitter.
    r->R2L_SetCapture(Id(), nullptr, 0);
    r->R2L_ReleaseCapture(Id(), 0);
    r->R2L_Redraw(Id(), 0);
    r->R2L_RedrawRegion(Id(), nullptr, 0);
    r->R2L_PresetChange(0.5f, nullptr, 0);
    for (const char* n : {"R2L_SetCapture", "R2L_ReleaseCapture", "R2L_Redraw", "R2L_RedrawRegion", "R2L_PresetChange"})
        EXPECT_EQ(asked(n), Asked(1, 1)) << n;

    // These do not cross: the base answers.
    EXPECT_EQ(r->R2L_GetPointArray(Id(), 0), nullptr);
    // The recorders would give a non-null marker for these, so null shows that the request stopped
    // at the receiver.
    EXPECT_EQ(r->R2L_GetStringFormat(Id(), 0), nullptr);
    EXPECT_EQ(r->R2L_GetCode(Id(), 0), nullptr);
    EXPECT_EQ(r->R2L_GetDataBase(Id(), 0), nullptr);
    for (const char* n : {"R2L_GetPointArray", "R2L_GetStringFormat", "R2L_GetCode", "R2L_GetDataBase"})
        EXPECT_EQ(asked(n), Asked(0, 0)) << n;

    // The window area: each transmitter from the caller's values; the last answer counts.
    float x = 1, y = 2, w = 3, h = 4;
    sources[0]->wndAnswer = true;
    // The first source will write 10, 0, 0, 0 and say yes; the second overwrites all four with -99
    // and says no. The result is false with 1, 2, 3, 4 back in place.
    sources[0]->wnd[0] = 10;
    EXPECT_FALSE(r->R2L_GetWndArea(Id(), &x, &y, &w, &h, 0));
    EXPECT_EQ(x, 1);  // the second said no: the caller's values come back
    EXPECT_EQ(h, 4);
    // The second source was asked with 1 and not with the 10 that the first had written, so the
    // values are restored between the two questions.
    EXPECT_EQ(sources[1]->calls.back().arg, std::to_string(1.0f));  // asked from the caller's x
    sources[1]->wndAnswer = true;
    // Now both say yes, and the later answer, 20, replaces the first one's 10.
    sources[1]->wnd[0] = 20;
    EXPECT_TRUE(r->R2L_GetWndArea(Id(), &x, &y, &w, &h, 0));
    EXPECT_EQ(x, 20);
}

TEST_F(WirelessLinkTest, FixedStreamsTellTheirSourcesTheirType) {
    CInstCustom* inner = Module(m_root);
    CInstWirelessOutput* t = Tx(m_root, kTemplate, "s");
    Recorder* src = AddRecorder(m_synth, m_root, {kPoly});
    Link(m_root, src, 0, t, 0);
    EXPECT_EQ(t->InputCode(), kPoly);  // typed by its link, not fixed
    // In this test 0 goes with a type taken from a link, 1 with a type set by SetInputType, and 3
    // with Stream.
    EXPECT_EQ(t->m_typeState, 0);
    EXPECT_TRUE(t->IsAdaptiveStream());
    EXPECT_FALSE(t->IsFixedStream());
    // Still true although the pin's code is now 5: the transmitter was made as Template, code 20.
    EXPECT_TRUE(t->IsInputType20(0));
    EXPECT_TRUE(t->IsInputStream(0));
    CInstWirelessInput* r = Rx(inner, kPoly, "s");
    Recorder* user = AddRecorder(m_synth, inner, {}, {kPoly});
    Link(inner, r, 0, user, 0);
    m_synth->RelinkWirelessAll();
    // Linking and relinking have already sent calls; without clearing, the counts below would
    // include them.
    src->calls.clear();
    user->calls.clear();

    // Not fixed: a relink passes on to the receivers.
    int id = Id();
    t->L2R_ReLink(id, 0);
    ASSERT_EQ(user->Count("L2R_ReLink"), 1);
    EXPECT_EQ(user->calls[0].id, id);

    // Fixed: setting the type tells the sources; a relink asks them again, once per id,
    // and the receivers hear nothing.
    t->SetInputType(0, kPoly);
    // The code was 5 before and still is; what the call changed is the state, from 0 to 1.
    EXPECT_EQ(t->m_typeState, 1);
    EXPECT_TRUE(t->IsFixedStream());
    ASSERT_EQ(src->Count("R2L_SetInOutType"), 1);
    EXPECT_EQ(src->calls.back().arg, "5");
    user->calls.clear();
    // An id not used so far, sent twice. The first call asks the source again and brings the count
    // from 1 to 2; the repeat adds nothing.
    t->L2R_ReLink(id + 1000, 0);
    t->L2R_ReLink(id + 1000, 0);
    EXPECT_EQ(src->Count("R2L_SetInOutType"), 2);
    EXPECT_EQ(user->Count("L2R_ReLink"), 0);
    t->AfterLoad();
    EXPECT_EQ(src->Count("R2L_SetInOutType"), 3);
    // A fixed, not adaptive transmitter ignores type requests from its receivers.
    t->R2L_SetInOutType(Id(), kStream, 0);
    EXPECT_EQ(t->InputCode(), kPoly);

    // Stream (39): adaptive; its receivers are relinked and type requests are taken.
    t->SetInputType(0, kStream);
    EXPECT_EQ(t->m_typeState, 3);
    // The log was last cleared before the fixed relinks, which sent nothing here, so this one
    // relink comes from the change to Stream.
    EXPECT_EQ(user->Count("L2R_ReLink"), 1);
    t->R2L_SetInOutType(Id(), kPoly, 0);
    EXPECT_EQ(t->InputCode(), kPoly);
    EXPECT_EQ(src->calls.back().name, "R2L_SetInOutType");

    // A receiver with a fixed stream type sends a new type up to its transmitter's sources
    // and keeps its own until they answer.
    r->m_typeState = 1;
    src->calls.clear();
    // The source recorder logs the request but never changes its pin, so no new type comes back
    // and the receiver stays at 5 while 28 is seen at the source.
    r->SetOutputType(0, 28);  // Mono4
    EXPECT_EQ(r->OutputCode(), kPoly);
    ASSERT_EQ(src->Count("R2L_SetInOutType"), 1);
    EXPECT_EQ(src->calls.back().arg, "28");
    // An adaptive receiver takes a type request and passes it to every transmitter.
    r->m_typeState = 3;
    r->R2L_SetInOutType(Id(), kPoly, 0);
    EXPECT_EQ(r->OutputCode(), kPoly);
    EXPECT_TRUE(r->IsOutputStream(0));
    r->m_typeState = 1;
    r->SetOutputType(0, kF);
    // Read and not assumed: the check needs only that the next request leaves the code where it
    // is.
    int before = r->OutputCode();
    r->R2L_SetInOutType(Id(), kPoly, 0);  // fixed and not a stream: ignored
    EXPECT_EQ(r->OutputCode(), before);
}

TEST_F(WirelessLinkTest, AdaptiveReceiverAndCopies) {
    CInstCustom* inner = Module(m_root);
    CInstWirelessInput* r = Rx(inner, kTemplate, "a");
    Recorder* user = AddRecorder(m_synth, inner, {}, {kF});
    Link(inner, r, 0, user, 0);
    EXPECT_EQ(r->OutputCode(), kF);  // took what its link wants
    EXPECT_TRUE(r->IsOutputType20(0));
    // A copy of a receiver typed by its link starts untyped; an adaptive one as Stream.
    CInstBase* copy = r->Duplicate(inner);
    ASSERT_NE(copy, nullptr);
    // The original's code is kF by now, so a copy that took over the current code would fail here.
    EXPECT_EQ(copy->GetOutput(0)->GetPinType(), kTemplate);
    CInstWirelessInput* stream = Rx(inner, kStream, "a");
    EXPECT_EQ(stream->m_typeState, 3);
    CInstBase* streamCopy = stream->Duplicate(inner);
    EXPECT_EQ(streamCopy->GetOutput(0)->GetPinType(), kStream);
    CInstWirelessOutput* t = Tx(m_root, kTemplate, "a");
    CInstBase* txCopy = t->Duplicate(m_root);
    ASSERT_NE(txCopy, nullptr);
    EXPECT_EQ(txCopy->GetInput(0)->GetPinCode(), kTemplate);
    EXPECT_TRUE(txCopy->IsWirelessOutput());

    // Linked to a Module Properties GUI without a caption, both ends are named "Properties".
    CInstBase* panel = CreateComponent(m_synth, inner, 400, 30, 30);
    ASSERT_NE(panel, nullptr);
    inner->GetSchematic()->AddComponent(panel);
    CInstWirelessInput* toPanel = Rx(inner, kTemplate, "");
    // Naming comes with the link itself; no relink is called before the caption is checked.
    Link(inner, toPanel, 0, panel, 0);
    EXPECT_EQ(toPanel->m_caption.str(), "Properties");
    CInstBase* panelOut = CreateComponent(m_synth, m_root, 400, 30, 30);
    m_root->GetSchematic()->AddComponent(panelOut);
    CInstWirelessOutput* fromPanel = Tx(m_root, kTemplate, "");
    // The other direction: here the panel's output feeds a transmitter, where above a receiver fed
    // the panel's input.
    Link(m_root, panelOut, 0, fromPanel, 0);
    EXPECT_EQ(fromPanel->m_caption.str(), "Properties");
}

TEST_F(WirelessLinkTest, ReceiverOrderOperations) {
    Channel(kView, 3);
    ASSERT_EQ(tx->m_receivers.size(), 3u);
    EXPECT_TRUE(tx->IsFirstWirelessReceiver(rx[0]));
    EXPECT_TRUE(tx->IsLastReceiver(rx[2]));
    EXPECT_FALSE(tx->IsLastReceiver(rx[1]));

    // From 0, 1, 2 the last receiver goes to the front, giving 2, 0, 1. The order indices follow:
    // rx[2] has 0, rx[0] has 1 and rx[1] has 2.
    tx->MoveReceiver(rx[2], 0);
    EXPECT_EQ(tx->m_receivers, (std::vector<CInstWirelessInput*>{rx[2], rx[0], rx[1]}));
    EXPECT_EQ(rx[2]->m_order, 0);
    EXPECT_EQ(rx[1]->m_order, 2);
    // The target is the place the receiver ends up in, counted without it, so 2 is the last of
    // three and not one past the end.
    tx->MoveReceiver(rx[2], 2);  // to the end
    EXPECT_EQ(tx->m_receivers, (std::vector<CInstWirelessInput*>{rx[0], rx[1], rx[2]}));
    // Refused: the same place, a place out of range, an order index that is not its place.
    const std::vector<CInstWirelessInput*> before = tx->m_receivers;
    tx->MoveReceiver(rx[1], 1);
    tx->MoveReceiver(rx[1], 3);
    tx->MoveReceiver(rx[1], -1);
    // rx[1] really stands at place 1; with an index of 0 the two disagree and the move must leave
    // the list as it is.
    rx[1]->m_order = 0;
    tx->MoveReceiver(rx[1], 2);
    EXPECT_EQ(tx->m_receivers, before);
    // Makes the order indices agree with the places again after the one spoilt by hand.
    tx->RenumberReceivers();

    // Insertion: a negative place counts as the first, a place past the end appends.
    tx->m_receivers = {rx[0]};
    // Starting from rx[0] alone, -5 puts rx[1] in front, giving 1, 0, and 9 puts rx[2] at the end,
    // giving 1, 0, 2.
    EXPECT_TRUE(tx->InsertReceiverAt(rx[1], -5));
    EXPECT_TRUE(tx->InsertReceiverAt(rx[2], 9));
    EXPECT_EQ(tx->m_receivers, (std::vector<CInstWirelessInput*>{rx[1], rx[0], rx[2]}));
    // The caption is the same as the transmitter's but the pin code is kF against kView, so the
    // caption alone does not make a channel.
    CInstWirelessInput* other = Rx(m_root, kF, "ch");
    EXPECT_FALSE(tx->InsertReceiverAt(other, 0));  // another channel
    tx->m_receivers.clear();
    // In an empty list, size minus one is -1, so a receiver with that order index counts as the
    // last.
    other->m_order = -1;
    EXPECT_TRUE(tx->IsLastReceiver(other));

    // A receiver put back into its schematic takes its stored place again, once.
    m_synth->RelinkWirelessAll();
    tx->MoveReceiver(rx[0], 2);
    ASSERT_EQ(rx[0]->m_order, 2);
    // Taken out and put back through its own hooks, without a relink. The size check catches a
    // receiver entered twice, the place check one put elsewhere.
    rx[0]->OnRemove();
    rx[0]->OnInsert();
    EXPECT_EQ(tx->m_receivers.size(), 3u);
    EXPECT_EQ(tx->m_receivers[2], rx[0]);
}

TEST_F(WirelessLinkTest, QuietAfterLoadSendsOneTriggerThroughEveryReceiver) {
    Channel(kF, 2);
    // -1 means that no trigger reached the probe; a trigger outside the quiet pass would leave 0.
    int depthSeen = -1;
    struct DepthProbe : Recorder {
        using Recorder::Recorder;
        int* seen = nullptr;
        // The load depth has to be read inside the trigger, because it is back at 0 by the time
        // AfterLoadQuiet returns.
        void L2R_TriggerId(int id, int in) override {
            Recorder::L2R_TriggerId(id, in);
            *seen = m_pSynth->m_loadDepth;
        }
    };
    auto* probe = new DepthProbe(m_synth, rx[0]->m_pParent, RecorderSymbol({}, {kF}));
    rx[0]->m_pParent->GetSchematic()->AddComponent(probe);
    // Set before the link is made: the override writes through this pointer, and a trigger
    // arriving while it is null would crash the test.
    probe->seen = &depthSeen;
    Link(rx[0]->m_pParent, rx[0], 0, probe, 0);
    for (Recorder* s : sinks) s->calls.clear();
    tx->AfterLoadQuiet();
    ASSERT_EQ(sinks[0]->Count("L2R_TriggerId"), 1);
    ASSERT_EQ(sinks[1]->Count("L2R_TriggerId"), 1);
    // Both sinks see the same id, so the pass is one trigger spread over the receivers and not one
    // trigger for each.
    EXPECT_EQ(sinks[0]->calls[0].id, sinks[1]->calls[0].id);
    EXPECT_EQ(depthSeen, 1);
    EXPECT_EQ(m_synth->m_loadDepth, 0);
    // A receiver's quiet pass triggers its own links.
    sinks[1]->calls.clear();
    rx[1]->AfterLoadQuiet();
    EXPECT_EQ(sinks[1]->Count("L2R_TriggerId"), 1);
}

TEST_F(WirelessLinkTest, BusStreamsOfSeveralTransmittersAreSummedPerName) {
    CInstCustom* inner = Module(m_root);
    std::vector<Recorder*> sources;
    for (int k = 0; k < 2; k++) {
        CInstWirelessOutput* t = Tx(m_root, 21, "bus");
        sources.push_back(AddRecorder(m_synth, m_root, {21}));
        Link(m_root, sources.back(), 0, t, 0);
    }
    CInstWirelessInput* r = Rx(inner, 21, "bus");
    m_synth->RelinkWirelessAll();
    // Each name takes three slots of 16, one for the sum and one per source. For "x" these are
    // 4160, 4176 and 4192, and for "y" 4208, 4224 and 4240.
    int cursor = 4160;
    int id = Id();
    r->R2L_BusAllocateOffsets("x", id, &cursor, 0);
    // Were this repeat not ignored, "x" would take another 48 and "y" would not start at 4208.
    r->R2L_BusAllocateOffsets("x", id, &cursor, 0);  // once per id and name
    r->R2L_BusAllocateOffsets("y", id, &cursor, 0);
    EXPECT_EQ(r->R2L_BusGetOffset("x", 0), 4160);
    EXPECT_EQ(r->R2L_BusGetOffset("y", 0), 4208);
    // A name that was never allocated has offset 0.
    EXPECT_EQ(r->R2L_BusGetOffset("z", 0), 0);
    EXPECT_EQ(sources[1]->slot, 4240);

    BYTE code[64] = {};
    int position = 0;
    // Every stage sums; the recorders answer the slot they took last (4224, 4240).
    r->R2L_BusCompile("x", id, nullptr, 0, code, &position, 0);
    const Bytes expected = {0x0F, 0x28, 0x85, 0x80, 0x10, 0, 0, 0x0F, 0x58, 0x85, 0x90, 0x10, 0, 0,
                            0x0F, 0x29, 0x85, 0x40, 0x10, 0, 0};
    ASSERT_EQ(position, 21);
    EXPECT_EQ(Bytes(code, code + 21), expected);
    // The same id, name and stage a second time adds no code, so the position stays at 21.
    r->R2L_BusCompile("x", id, nullptr, 0, code, &position, 0);
    EXPECT_EQ(position, 21);

    // Every lane is initialised once.
    for (int lane = 0; lane < 4; lane++) r->R2L_BusInitData("x", id, nullptr, lane, 0);
    // Lane 3 again under the same id; the count below stays at 4, one for each lane, instead of 5.
    r->R2L_BusInitData("x", id, nullptr, 3, 0);
    EXPECT_EQ(sources[0]->Count("R2L_BusInitData"), 4);
    r->R2L_BusInitSound("x", id, nullptr, 0);
    r->R2L_BusInitSound("x", id, nullptr, 0);
    EXPECT_EQ(sources[1]->Count("R2L_BusInitSound"), 1);
    r->R2L_InitSound(Id(), nullptr, 0);  // a Bus output is no plain stream: nothing
    EXPECT_EQ(sources[0]->Count("R2L_InitSound"), 0);
}

namespace {
// A panel item with an area, as GUI Objects give them.
class PanelItem : public Recorder, public CPanelObject {
public:
    using Recorder::Recorder;
    // Separate from the recorder's own area field, which answers requests at its pins.
    CAreaF* GetArea() override { return &itemArea; }
    CAreaF itemArea;
};
}  // namespace

TEST_F(WirelessLinkTest, ReceiverKnowsThePanelItemsItDrives) {
    Channel(kView, 1);
    CInstWirelessInput* r = rx[0];
    // The sink hangs behind the receiver; the source stands before the transmitter, so the
    // receiver does not drive it.
    EXPECT_TRUE(r->DrivesGuiComponent(sinks[0]));
    EXPECT_FALSE(r->DrivesGuiComponent(source));
    std::vector<CAreaF> rects;
    r->CollectGuiRects(rects);
    EXPECT_TRUE(rects.empty());  // a recorder has no area
    CAreaF none = r->GetGuiBounds();
    EXPECT_EQ(none.width, 0);

    CInstCustom* inner = r->m_pParent;
    for (CAreaF a : {CAreaF{1, 2, 3, 4}, CAreaF{10, 1, 2, 2}}) {
        auto* item = new PanelItem(m_synth, inner, RecorderSymbol({}, {kView}));
        inner->GetSchematic()->AddComponent(item);
        // Given before the link is made, so the item already has its area when the receiver first
        // reaches it.
        item->itemArea = a;
        Link(inner, r, 0, item, 0);
    }
    r->CollectGuiRects(rects);
    // Three components are linked to the receiver by now, but the plain recorder from Channel
    // still adds no rectangle.
    ASSERT_EQ(rects.size(), 2u);
    // The bounds cover both items: x runs from 1 to 10 + 2 = 12 and y from 1 to 2 + 4 = 6, hence a
    // width of 11 and a height of 5.
    CAreaF all = r->GetGuiBounds();
    EXPECT_EQ(all.x, 1);
    EXPECT_EQ(all.y, 1);
    EXPECT_EQ(all.width, 11);
    EXPECT_EQ(all.height, 5);
}

TEST_F(WirelessLinkTest, TheSignShowsWhetherALinkStands) {
    const float z = 10;
    auto signDot = [&](CInstBase* c, float dx) {
        // A new surface for each call, so a dot drawn earlier cannot be read again.
        Gdiplus::Bitmap surface(200, 200);
        Gdiplus::Graphics g(&surface);
        c->Draw(&g, z, nullptr, nullptr);
        Gdiplus::Color colour;
        // For a transmitter at 2, 2 this reads pixel 77, 30, from (2 + 5.725) * 10 and (2 + 1) *
        // 10; for a receiver there it reads 32, 30.
        surface.GetPixel(int((c->m_x + dx) * z), int((c->m_y + 1.0f) * z), &colour);
        return colour.GetValue();
    };
    CInstCustom* inner = Module(m_root);
    CInstWirelessOutput* t = Tx(m_root, kF, "sign");
    CInstWirelessInput* r = Rx(inner, kF, "sign");
    // Both are moved near the corner to fit the 200-pixel surface: a receiver left at 20 would
    // have its dot at 212.
    t->m_x = 2;
    t->m_y = 2;
    r->m_x = 2;
    r->m_y = 2;
    // The dot's centre: 5.725 squares right for a transmitter, 1.275 for a receiver.
    EXPECT_EQ(signDot(t, 5.725f), 0xff8c8c8cu);
    // Captions and codes already match, yet both dots are grey: the sign follows the actual
    // pairing, which the relink below makes.
    EXPECT_EQ(signDot(r, 1.275f), 0xff8c8c8cu);
    m_synth->RelinkWirelessAll();
    EXPECT_EQ(signDot(t, 5.725f), 0xff96ff96u);
    EXPECT_EQ(signDot(r, 1.275f), 0xff96ff96u);
}
