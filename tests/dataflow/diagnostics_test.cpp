// Midi Chord and the inert Crash component through links.
#include "components/data/Diagnostics.h"
#include "codegen/CompiledCode.h"
#include "tests/data/data_fixture.h"

namespace {
// Pin type codes as AddProbe takes them: outputs in its first list, inputs in its second. The test
// then sets a probe's output values by index, i[n] for Int and s[n] for String.
const int kI = 3, kS = 1;

// The components are registered after the base set-up and before a test places one by its type
// number.
class DiagTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterDiagnosticComponents();
    }
};

// Keeps events in arrival order as {status, channel, d1, d2}. The id and the pin are dropped, so a
// test can compare without knowing which id was sent.
struct MidiSink : Probe {
    using Probe::Probe;
    std::vector<std::vector<int>> got;
    void L2R_MidiEvent(int, short status, short channel, short d1, short d2, int) override {
        got.push_back({status, channel, d1, d2});
    }
};
}  // namespace

TEST_F(DiagTest, MidiChordSpreadsNotesOnly) {
    CInstBase* chord = Place(34);
    ASSERT_NE(chord, nullptr);
    // This probe only lends its pins: one input of the type the chord's output reports, so the
    // sink fits the link whatever code that is.
    Probe* shape = AddProbe({}, {chord->GetOutput(0)->GetPinType()});
    auto* sink = new MidiSink(m_synth, m_module, shape->m_pSymbol);
    m_module->GetSchematic()->AddComponent(sink);
    Link(chord, 0, sink, 0);
    struct Case { short status; size_t count; };
    // Note on (144) and note off (128) each become 100 events, for notes 10 to 109. Control change
    // (176) and pitch bend (224) produce nothing.
    const Case cases[] = {{144, 100}, {128, 100}, {176, 0}, {224, 0}};
    for (const Case& k : cases) {
        sink->got.clear();
        chord->L2R_MidiEvent(Id(), k.status, 3, 60, 99, 0);
        // An assertion that stops the test, because the loop below reads got[n] up to the expected
        // count and would run past a shorter vector.
        ASSERT_EQ(sink->got.size(), k.count) << k.status;
        // The incoming note 60 does not shift the spread: the notes start at 10 in both cases.
        // Status, channel 3 and velocity 99 are carried over to all of them.
        for (size_t n = 0; n < k.count; n++)
            EXPECT_EQ(sink->got[n], (std::vector<int>{k.status, 3, int(10 + n), 99}));
    }
}

TEST_F(DiagTest, CrashNamesTheFaultAndNeverRaisesIt) {
    auto* c = PlaceAs<CInstCrash>(204);
    Probe* src = AddProbe({kI});
    Link(src, 0, c, 0);
    Probe* sink = AddProbe({}, {kS});
    Link(c, 0, sink, 0);
    struct Case { int type; const char* name; };
    // Types 4 and 9 share one name, so the answer is not a one-to-one table of the type numbers.
    const Case cases[] = {{1, "Illegal Write"}, {4, "Illegal code read - jump to address zero"},
                          {9, "Illegal code read - jump to address zero"}, {5, "Divide by zero"}};
    for (const Case& k : cases) {
        src->i[0] = k.type;
        Trigger(c, 0, Id());
        EXPECT_EQ(S(c), std::string(k.name)) << k.type;
        Trigger(c, 1, Id());  // the fault request does nothing
    }
    // One per case: the trigger on input 0 is passed on, the one on input 1 is not, and making the
    // links added none.
    EXPECT_EQ(sink->triggers.size(), 4u);
}

namespace {
const int kT = 9, kV = 7, kCode = 11;

// A probe that also answers code and counts the redraw requests reaching its outputs.
struct CodeProbe : Probe {
    using Probe::Probe;
    // Null stands for a source that is linked but has no code object. The probe only borrows the
    // pointer, so the test keeps the object alive while it asks.
    CCompiledCode* code = nullptr;
    std::vector<int> redraws;
    CCompiledCode* R2L_GetCode(int, int) override { return code; }
    void R2L_Redraw(int id, int) override { redraws.push_back(id); }
};

// Builds a T on the pins of an existing probe by sharing its symbol. The shape stays a component
// of its own and can serve several Ts, as in the Message Log test.
template <class T>
T* AddShaped(DataTest* t, CSynth* synth, CInstCustom* module, Probe* shape) {
    auto* p = new T(synth, module, shape->m_pSymbol);
    module->GetSchematic()->AddComponent(p);
    return p;
}
}  // namespace

TEST_F(DiagTest, DebugStringDumpsTheLinkedOutputOnItsTrigger) {
    auto* d = PlaceAs<CInstDebugString>(279);
    Probe* sink = AddProbe({}, {kT});
    Link(d, 0, sink, 0);
    Trigger(d, 0, Id());  // the value input is no action
    EXPECT_EQ(sink->triggers.size(), 0u);
    Trigger(d, 1, Id());
    EXPECT_EQ(S(d), "");  // nothing linked: an empty dump
    Probe* src = AddProbe({kI});
    Link(src, 0, d, 0);
    Trigger(d, 1, Id());
    EXPECT_EQ(S(d), "**** Output ****\r\nn=0\r\n");
    // Only the two triggers on input 1 arrived; linking the value source in between sent nothing
    // on.
    EXPECT_EQ(sink->triggers.size(), 2u);
}

TEST_F(DiagTest, DebugRegistersNamesItsModeAndClears) {
    auto* d = PlaceAs<CInstDebug>(260);
    EXPECT_EQ(m_synth->m_debugInsts, std::vector<CInstBase*>{d});
    Probe* type = AddProbe({kI});
    Link(type, 0, d, 1);
    Probe* text = AddProbe({}, {kS});
    Link(d, 0, text, 0);
    Probe* name = AddProbe({}, {kS});
    Link(d, 1, name, 0);
    struct Case { int mode; const char* name; };
    // 1 and 7 are named "Compile", 0 and -3 "None". m_mode keeps the number as it came, so 7 is
    // not cut to 1, and the last case shows the name coming back after "None".
    const Case cases[] = {{1, "Compile"}, {7, "Compile"}, {0, "None"}, {-3, "None"}, {1, "Compile"}};
    for (const Case& k : cases) {
        type->i[0] = k.mode;
        Trigger(d, 1, Id());
        EXPECT_EQ(S(d, 1), k.name) << k.mode;
        EXPECT_EQ(d->m_mode, k.mode);
    }
    // A mode change announces the name output alone; the text output stays silent until the text
    // is cleared.
    EXPECT_EQ(text->triggers.size(), 0u);
    EXPECT_EQ(name->triggers.size(), 5u);
    d->m_text = "engine notes";
    Trigger(d, 0, Id());
    EXPECT_EQ(S(d, 0), "");
    EXPECT_EQ(text->triggers.size(), 1u);
    EXPECT_EQ(name->triggers.size(), 6u);  // either trigger announces the mode name
    // Taken out of the schematic before the delete, so the schematic holds no pointer to a dead
    // component. The engine's list must then be empty and its debug flag back at 0.
    m_module->GetSchematic()->RemoveComponent(d);
    delete d;
    EXPECT_TRUE(m_synth->m_debugInsts.empty());
    EXPECT_EQ(m_synth->m_hasDebug, 0);
}

TEST_F(DiagTest, MessageLogRecordsRedrawsAndTriggersWithoutPassingRedrawsOn) {
    auto* log = PlaceAs<CInstMessageLog>(68);
    Probe* shape = AddProbe({kV}, {kV});
    auto* upstream = AddShaped<CodeProbe>(this, m_synth, m_module, shape);
    Link(upstream, 0, log, 0);
    auto* view = AddShaped<CodeProbe>(this, m_synth, m_module, shape);
    Link(log, 0, view, 0);
    Probe* changed = AddProbe({}, {kS});
    Link(log, 1, changed, 0);
    // The order matters: clearing the log itself fires output 1, so the probes' lists are emptied
    // after it, not before.
    Trigger(log, 1, 1);  // clears what linking sent
    changed->triggers.clear();
    view->triggers.clear();

    // Sent from the view's input, the request travels against the link into the log's output 0. It
    // becomes a line of text and a trigger with the same id on output 1, and upstream never sees
    // it.
    view->GetInput(0)->R2L_Redraw(5);
    view->GetInput(0)->R2L_Redraw(6);
    EXPECT_EQ(S(log, 1), "R2L_Invalidate(5,0)\r\nR2L_Invalidate(6,0)\r\n");
    EXPECT_TRUE(upstream->redraws.empty());
    EXPECT_EQ(changed->triggers, (std::vector<std::pair<int, int>>{{5, 0}, {6, 0}}));

    // Unlike a redraw, a trigger is both written down and passed on to the view with its id.
    Trigger(log, 0, 9);
    EXPECT_EQ(S(log, 1), "R2L_Invalidate(5,0)\r\nR2L_Invalidate(6,0)\r\nL2R_Trigger(9,0)\r\n");
    EXPECT_EQ(view->triggers, (std::vector<std::pair<int, int>>{{9, 0}}));
    EXPECT_EQ(changed->triggers.back(), std::make_pair(9, 0));

    // Input 1 empties the text and announces that with its own id, 11, on output 1 only; the view
    // stays at its one trigger.
    Trigger(log, 1, 11);
    EXPECT_EQ(S(log, 1), "");
    EXPECT_EQ(changed->triggers.back(), std::make_pair(11, 0));
    EXPECT_EQ(view->triggers.size(), 1u);
}

TEST_F(DiagTest, LogDataIsTheEnginesLogWhileItExists) {
    auto* a = PlaceAs<CInstLogData>(52);
    EXPECT_EQ(m_synth->m_pLogData, a);
    auto* b = PlaceAs<CInstLogData>(52);
    // The component placed last takes over the engine's pointer from the earlier one.
    EXPECT_EQ(m_synth->m_pLogData, b);
    m_module->GetSchematic()->RemoveComponent(a);
    delete a;  // not the registered one: the engine keeps b
    EXPECT_EQ(m_synth->m_pLogData, b);
    Probe* sink = AddProbe({}, {kS});
    Link(b, 0, sink, 0);
    b->m_text = "x";
    Trigger(b, 1, Id());
    EXPECT_EQ(b->m_text, "");
    EXPECT_EQ(S(b), "");
    EXPECT_EQ(sink->triggers.size(), 1u);
    m_module->GetSchematic()->RemoveComponent(b);
    delete b;
    EXPECT_EQ(m_synth->m_pLogData, nullptr);
}

TEST_F(DiagTest, MessageBoxShowsTextTitleAndIconWithoutBlocking) {
    struct Case {
        bool titleLinked;
        const char* title;
        int icon;
        const char* caption;
        unsigned style;
    };
    // The link decides the caption, not the text: an unlinked title gives the default caption, a
    // linked empty one gives an empty caption. Icons 1 to 4 choose a style, while 0 and 9 add
    // none.
    const Case cases[] = {
        {false, "", 1, "Korvalumen", MB_ICONINFORMATION},
        {true, "", 2, "", MB_ICONQUESTION},
        {true, "Hello", 3, "Hello", MB_ICONEXCLAMATION},
        {true, "Stop", 4, "Stop", MB_ICONERROR},
        {true, "Plain", 0, "Plain", 0},
        {true, "Plain", 9, "Plain", 0},
    };
    for (const Case& k : cases) {
        // A new box for each case, so that a title link made for one case cannot affect the next.
        auto* box = PlaceAs<CInstMessageBox>(18);
        Probe* src = AddProbe({kS, kS, kI});
        src->s[0] = "The message";
        src->s[1] = k.title;
        src->i[2] = k.icon;
        Link(src, 0, box, 1);
        if (k.titleLinked) Link(src, 1, box, 2);
        Link(src, 2, box, 3);
        kv::MessageSink::Clear();
        // Input 1 is triggered first: had it opened a box too, there would be two records instead
        // of one.
        Trigger(box, 1, Id());  // only "open" opens
        Trigger(box, 0, Id());
        auto records = kv::MessageSink::Records();
        ASSERT_EQ(records.size(), 1u) << k.title;
        EXPECT_EQ(records[0].text, "The message");
        EXPECT_EQ(records[0].caption, k.caption);
        EXPECT_EQ(records[0].type, MB_OK | k.style) << k.icon;
    }
}

TEST_F(DiagTest, CodeToStringDumpsLinkedCodeAndPassesTriggers) {
    auto* c = PlaceAs<CInstEditML>(31);
    EXPECT_EQ(S(c), "CInstEditML::R2L_GetString");
    Probe* shape = AddProbe({kCode});
    auto* src = AddShaped<CodeProbe>(this, m_synth, m_module, shape);
    Link(src, 0, c, 0);
    EXPECT_EQ(S(c), "CInstEditML::R2L_GetString");  // linked, but no code object
    CCompiledCode code;
    src->code = &code;
    // The default-made code object still gives a dump with its headings, which sets this answer
    // apart from the fixed text given without code.
    EXPECT_EQ(S(c), std::string(code.Dump().GetString()));
    EXPECT_NE(S(c).find("----- inputs -----"), std::string::npos);
    Probe* sink = AddProbe({}, {kS});
    Link(c, 0, sink, 0);
    Trigger(c, 0, 77);
    EXPECT_EQ(sink->triggers, (std::vector<std::pair<int, int>>{{77, 0}}));
}

TEST_F(DiagTest, EveryTypeIsItsOwnClassWithItsName) {
    struct Case { short type; const char* name; };
    const Case cases[] = {{279, "Debug String"}, {260, "Debug"}, {68, "Message Log"}, {52, "Log Data"},
                          {18, "Message Box"}, {31, "Code to Str'g"}, {34, "Midi Chord"}, {204, "Crash"}};
    for (const Case& k : cases) {
        CInstBase* c = Place(k.type);
        ASSERT_NE(c, nullptr);
        // A non-null component is not enough: it must also not be a CInstStandIn.
        EXPECT_EQ(dynamic_cast<CInstStandIn*>(c), nullptr) << k.type;
        CString name;
        EXPECT_EQ(std::string(c->GetName(&name)->GetString()), k.name);
    }
}
