// The plug-in shell against a scripted design and a recording host.
#include <cstring>
#include <memory>

#include "plugin/PluginEditor.h"
#include "tests/vstshell/shell_fixture.h"

using namespace shelltest;

namespace {

// Checks the plug-in shell by driving it as a host would and comparing what comes out at both
// ends. Calls go in through the AEffect entry, the plug-in's own methods or EngineCallback; the
// scripted design writes the calls it receives as text lines into the fixture's log, and Host()
// records what the plug-in sends outward. A test calls Make first, sets up the design's answers,
// empties the log with TakeLog, acts, and then compares the lines in order. Buffers, EventBlock
// and SendOut supply audio, incoming events and the design's outgoing MIDI. The last test covers
// the order of destruction.
class Shell : public ::testing::Test {
protected:
    void SetUp() override { ResetHost(); }

    // Pins reads audio inputs, audio outputs, MIDI inputs, MIDI outputs. A given header wins over
    // the instrument argument. Calling Make again builds the new plug-in before reset deletes the
    // old one, so a reference or AEffect pointer kept from the earlier call is dead afterwards,
    // and the old design's deletion lands in the log.
    TestPlugin& Make(Pins pins = {2, 2, 1, 1}, BYTE instrument = 1, const CPluginHeader* header = nullptr) {
        design = new FakeDesign(&log);
        CPluginHeader h = header ? *header : MakeHeader("KvSh", instrument);
        plugin.reset(new TestPlugin(h, design, pins));
        return *plugin;
    }
    // Goes through the C function pointer of the effect, so the opcode decoding is tested along
    // with the method behind it. It needs a live plug-in: call Make first.
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.f) {
        AEffect* e = plugin->getAeffect();
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    // The swap leaves the log empty, so an expectation sees only the lines written since the
    // previous call.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    // Must stay declared before the plug-in: members are destroyed in reverse order, and the
    // design still writes "design deleted" here while the plug-in goes.
    std::vector<std::string> log;
    // Not owned here: the plug-in deletes its design, so this pointer is valid only as long as
    // that plug-in lives.
    FakeDesign* design = nullptr;
    std::unique_ptr<TestPlugin> plugin;
};

// Lists of two or more lines stand in parentheses inside the EXPECT macros, because the
// preprocessor would otherwise split the macro's arguments at the commas between the braces.
typedef std::vector<std::string> Lines;

TEST_F(Shell, TheHostsSampleRateReachesTheDesign) {
    Make();
    // Drops whatever construction logged, so that the comparison below holds the rate line alone.
    TakeLog();
    Dispatch(effSetSampleRate, 0, 0, nullptr, 96000.f);
    EXPECT_EQ(TakeLog(), Lines{"rate 96000"});
    EXPECT_EQ(plugin->getSampleRate(), 96000.f);
}

TEST_F(Shell, CanDoAnswersFollowTheDesignsMidiPins) {
    struct Case {
        // The last two texts are near misses: an empty one, and one that lacks only the final "s"
        // of a known text. Both must get -1, so a match on the beginning of a text would fail
        // here.
        const char* text;
        int withMidi;
        int withoutMidi;
    } cases[] = {
        {"receiveVstEvents", 1, 1},     {"sendVstEvents", 1, 1},       {"receiveVstMidiEvent", 1, -1},
        {"sendVstMidiEvent", 1, -1},    {"receiveVstTimeInfo", -1, -1}, {"", -1, -1},
        {"receiveVstEvent", -1, -1},
    };
    Make({1, 1, 1, 1});
    for (const Case& c : cases) EXPECT_EQ(Dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.withMidi) << c.text;
    EXPECT_EQ(plugin->canDo(nullptr), -1);
    Make({1, 1, 0, 0});
    // Without MIDI pins the two general event texts still answer 1; only the two MIDI texts change
    // to -1.
    for (const Case& c : cases) EXPECT_EQ(Dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.withoutMidi) << c.text;
    // Only MIDI inputs, or only MIDI outputs.
    Make({0, 0, 2, 0});
    // Receiving depends on the MIDI inputs and sending on the MIDI outputs, so two inputs and no
    // outputs give 1 and -1.
    EXPECT_EQ(plugin->canDo(const_cast<char*>("receiveVstMidiEvent")), 1);
    EXPECT_EQ(plugin->canDo(const_cast<char*>("sendVstMidiEvent")), -1);
}

TEST_F(Shell, IdentityCategoryAndPinCounts) {
    Make({2, 3, 0, 0}, 1);
    AEffect* e = plugin->getAeffect();
    EXPECT_EQ(Dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_NE(e->flags & effFlagsIsSynth, 0);
    EXPECT_NE(e->flags & effFlagsCanReplacing, 0);
    // Masks three flags at once: the result is 0 only if none of them is set. The editor flag is
    // absent because no editor has been created yet.
    EXPECT_EQ(e->flags & (effFlagsHasVu | effFlagsHasClip | effFlagsHasEditor), 0);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 3);
    EXPECT_EQ(Dispatch(effGetVendorVersion), 7);
    EXPECT_EQ(plugin->getAutomationState(), kVstAutomationReadWrite);

    // An effect without audio pins keeps the base's one input and two outputs.
    Make({0, 0, 0, 0}, 0);
    EXPECT_EQ(Dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(plugin->getAeffect()->flags & effFlagsIsSynth, 0);
    EXPECT_EQ(plugin->getAeffect()->numInputs, 1);
    EXPECT_EQ(plugin->getAeffect()->numOutputs, 2);
}

TEST_F(Shell, NamesAreCutToTheHostsBuffers) {
    CPluginHeader h = MakeHeader();
    // The temporary string ends with this statement, so the test relies on the header field
    // holding its own text when Make reads it later.
    h.effectName = std::string(100, 'e').c_str();
    h.vendor = std::string(100, 'v').c_str();
    Make({1, 1, 0, 0}, 1, &h);
    design->paramText = "Cutoff frequency";
    design->programNames[0] = std::string(40, 'p');

    // Each buffer gets a guard area after the size the interface gives.
    struct Case {
        VstInt32 opcode;
        // Size of the host's buffer with the terminating zero included, so the longest text that
        // fits has room - 1 characters.
        size_t room;
        char fill;
        // The dispatcher's result: 1 for the effect, product and vendor names, 0 for the program
        // and parameter texts, although those are written too.
        VstIntPtr answer;
    } cases[] = {
        {effGetEffectName, kVstMaxEffectNameLen, 'e', 1},  {effGetProductString, kVstMaxProductStrLen, 'e', 1},
        {effGetVendorString, kVstMaxVendorStrLen, 'v', 1}, {effGetProgramName, kVstMaxProgNameLen, 'p', 0},
        {effGetParamName, kVstMaxParamStrLen, 'C', 0},     {effGetParamLabel, kVstMaxParamStrLen, 'C', 0},
        {effGetParamDisplay, kVstMaxParamStrLen, 'C', 0},
    };
    for (const Case& c : cases) {
        char buffer[200];
        // The filler makes a stray write visible: the terminator belongs at room - 1, and the byte
        // at index room must still be '#'.
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(Dispatch(c.opcode, 0, 0, buffer), c.answer) << c.opcode;
        EXPECT_EQ(strlen(buffer), c.room - 1) << c.opcode;
        EXPECT_EQ(buffer[0], c.fill) << c.opcode;
        EXPECT_EQ(buffer[c.room], '#') << "written past the buffer, opcode " << c.opcode;
    }
    // Exactly as large as the interface allows, with no guard. Of "Cutoff frequency" seven
    // characters remain, the space included, and the eighth byte is the terminator.
    char name[kVstMaxParamStrLen];
    plugin->getParameterName(0, name);
    EXPECT_STREQ(name, "Cutoff ");

    // Empty names answer false.
    CPluginHeader empty = MakeHeader();
    empty.effectName = "";
    empty.vendor = "";
    Make({1, 1, 0, 0}, 1, &empty);
    char text[64] = "x";
    EXPECT_EQ(Dispatch(effGetEffectName, 0, 0, text), 0);
    // The product string is taken from the effect name as well, so emptying that one name turns
    // both answers to 0.
    EXPECT_EQ(Dispatch(effGetProductString, 0, 0, text), 0);
    EXPECT_EQ(Dispatch(effGetVendorString, 0, 0, text), 0);
}

TEST_F(Shell, PinAndParameterProperties) {
    Make({1, 2, 0, 0});
    design->caption = std::string(80, 'c');
    VstPinProperties pin;
    // Filled with junk so that a label or flag left unwritten cannot pass by luck.
    memset(&pin, '#', sizeof pin);
    ASSERT_EQ(Dispatch(effGetInputProperties, 0, 0, &pin), 1);
    EXPECT_EQ(strlen(pin.label), size_t(kVstMaxLabelLen - 1));
    EXPECT_EQ(pin.flags, kVstPinIsActive);  // one input: mono
    ASSERT_EQ(Dispatch(effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    // Valid pin indices run from 0 to the count less one: with one input and two outputs, input 1
    // and output 2 are the first ones refused.
    EXPECT_EQ(Dispatch(effGetInputProperties, 1, 0, &pin), 0);
    EXPECT_EQ(Dispatch(effGetOutputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(Dispatch(effGetOutputProperties, -1, 0, &pin), 0);
    EXPECT_FALSE(plugin->getInputProperties(0, nullptr));

    VstParameterProperties p;
    memset(&p, 0x7F, sizeof p);
    // Indices 5 and -3 name no parameter, yet they get the same answer as 0: the properties do not
    // depend on the index.
    for (int index : {0, 5, -3}) {
        ASSERT_EQ(Dispatch(effGetParameterProperties, index, 0, &p), 1);
        EXPECT_FLOAT_EQ(p.stepFloat, 0.01f);
        EXPECT_FLOAT_EQ(p.smallStepFloat, 0.002f);
        EXPECT_FLOAT_EQ(p.largeStepFloat, 0.01f);
        EXPECT_STREQ(p.label, "Param");
        EXPECT_EQ(p.flags, kVstParameterUsesFloatStep);
        // The OR of the four integers is 0 only if each is 0. The 0x7F fill above makes sure that
        // these zeros were written by the call.
        EXPECT_EQ(p.minInteger | p.maxInteger | p.stepInteger | p.largeStepInteger, 0);
    }
    EXPECT_EQ(Dispatch(effGetParameterProperties, 0, 0, nullptr), 0);
}

TEST_F(Shell, ProgramsReachTheDesign) {
    Make();
    design->programNames[1] = "Bright";
    // The program number travels in the value argument, not in the index. The name calls that
    // follow carry no number and act on the program chosen here.
    Dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(Dispatch(effGetProgram), 1);
    char name[64];
    Dispatch(effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Bright");
    Dispatch(effSetProgramName, 0, 0, const_cast<char*>("Dark"));
    EXPECT_EQ(design->programNames[1], "Dark");

    // Indexed names: an unnamed program reads "Program n"; past the last, false.
    EXPECT_EQ(Dispatch(effGetProgramNameIndexed, 0, 0, name), 1);
    // Indices count from 0 and the shown number from 1, so unnamed program 0 reads "Program 1".
    EXPECT_STREQ(name, "Program 1");
    // The design has two programs, which makes index 2 the first one past the end.
    EXPECT_EQ(Dispatch(effGetProgramNameIndexed, 2, 0, name), 0);
    EXPECT_FALSE(plugin->getProgramNameIndexed(0, -1, name));
    design->programNames[0] = std::string(30, 'n');
    EXPECT_TRUE(plugin->getProgramNameIndexed(0, 0, name));
    EXPECT_EQ(strlen(name), size_t(kVstMaxProgNameLen - 1));

    EXPECT_EQ(Dispatch(effCanBeAutomated, 1), 1);
    EXPECT_EQ(Dispatch(effCanBeAutomated, 0), 0);
}

TEST_F(Shell, WithoutADesignEverythingAnswersItsDefault) {
    ResetHost();
    // A null design is allowed, and the calls below must answer without one. The plug-in is built
    // directly here because Make always supplies a design.
    plugin.reset(new TestPlugin(MakeHeader(), nullptr, {0, 0, 0, 0}));
    char text[64] = "x";
    plugin->setParameter(0, 0.5f);
    EXPECT_EQ(plugin->getParameter(0), 0.f);
    EXPECT_EQ(plugin->getProgram(), 0);
    plugin->getProgramName(text);
    EXPECT_STREQ(text, "");
    plugin->getParameterDisplay(0, text);
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(plugin->getProgramNameIndexed(0, 0, text));
    EXPECT_FALSE(plugin->canParameterBeAutomated(0));
    float out0[4] = {9, 9, 9, 9}, out1[4] = {9, 9, 9, 9};
    float* outs[2] = {out0, out1};
    // The nines in the buffers show that silence is really written: had the call returned early,
    // the sums would be 18 instead of 0.
    plugin->processReplacing(nullptr, outs, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out0[i] + out1[i], 0.f);
}

TEST_F(Shell, SetParameterPassesOnceAndIgnoresReentry) {
    Make();
    // The design answers a set by calling setParameter again from inside it. The re-entry flag has
    // to stop that second call, or the two would keep calling each other; a single "set" line
    // proves it.
    design->callBackOnSet = true;  // the design's change comes back to the plug-in
    plugin->setParameter(2, 0.25f);
    EXPECT_EQ(TakeLog(), Lines{"set 2 0.250000"});
    EXPECT_TRUE(plugin->IsParameterChanged());
    // The flag must be down again after the call, otherwise every later change would be swallowed,
    // as the next step shows by raising it by hand.
    EXPECT_EQ(plugin->m_bReentry, 0);
    EXPECT_FLOAT_EQ(plugin->getParameter(2), 0.25f);

    // While the flag is set, nothing passes.
    plugin->m_bReentry = 1;
    plugin->setParameter(2, 0.75f);
    EXPECT_TRUE(TakeLog().empty());
    plugin->m_bReentry = 0;

    // Through the host's entry, and the text form.
    AEffect* e = plugin->getAeffect();
    design->callBackOnSet = false;
    e->setParameter(e, 1, 0.5f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 1), 0.5f);
    EXPECT_EQ(Dispatch(effString2Parameter, 0, 0, const_cast<char*>("0.125")), 1);
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 0.125f);
    TakeLog();
    // A null text still answers 1 but sets nothing, so the log stays empty.
    EXPECT_EQ(Dispatch(effString2Parameter, 0, 0, nullptr), 1);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(Shell, AutomationGoesToTheHostButNotBackToTheDesign) {
    Make();
    int index = 2;
    float value = 0.6f;
    // Message 2 takes two pointers, first to the parameter's index and then to its value.
    void* args[2] = {&index, &value};
    CVstPlugin::EngineCallback(plugin.get(), 2, args);
    ASSERT_EQ(Host().automation.size(), 1u);
    EXPECT_EQ(Host().automation[0].first, 2);
    EXPECT_FLOAT_EQ(Host().automation[0].second, 0.6f);
    EXPECT_TRUE(TakeLog().empty()) << "the design made the change itself";
    EXPECT_EQ(plugin->m_bReentry, 0);

    // A change from the host that makes the design automate: the host is not told of it again.
    design->automateOnSet = true;
    plugin->setParameter(1, 0.3f);
    // Still the one entry from before: automation that the design raises while a host change is
    // being passed on is held back, so the host gets no echo of its own change.
    EXPECT_EQ(Host().automation.size(), 1u);
    EXPECT_EQ(TakeLog(), Lines{"set 1 0.300000"});

    // An index outside the declared parameters (three here) never reaches the host.
    for (int outside : {3, -1, 100}) {
        void* beyond[2] = {&outside, &value};
        CVstPlugin::EngineCallback(plugin.get(), 2, beyond);
    }
    EXPECT_EQ(Host().automation.size(), 1u);

    // Missing arguments are ignored.
    CVstPlugin::EngineCallback(plugin.get(), 2, nullptr);
    // Each pointer counts on its own: with the index present and the value missing, the message is
    // still dropped.
    void* half[2] = {&index, nullptr};
    CVstPlugin::EngineCallback(plugin.get(), 2, half);
    EXPECT_EQ(Host().automation.size(), 1u);
}

TEST_F(Shell, EngineCallbackMessages) {
    Make();
    CVstPlugin::EngineCallback(nullptr, 0, nullptr);  // no plug-in: nothing
    CVstPlugin::EngineCallback(plugin.get(), 0, nullptr);
    EXPECT_EQ(Host().displayUpdates, 1);
    CVstPlugin::EngineCallback(plugin.get(), 3, nullptr);  // no editor: nothing
    CVstPlugin::EngineCallback(plugin.get(), 99, nullptr);
    EXPECT_TRUE(TakeLog().empty());

    // Message 3 marks the editor; its next idle updates once.
    [[maybe_unused]] CVstEditor* editor = new CVstEditor(plugin.get(), nullptr, nullptr);
    CVstPlugin::EngineCallback(plugin.get(), 3, nullptr);
    CVstPlugin::EngineCallback(plugin.get(), 3, nullptr);
    EXPECT_TRUE(TakeLog().empty());
    // Message 3 only leaves a mark, and drawing waits for the idle. Two messages before it merge
    // into one update, and the second idle finds nothing to do.
    Dispatch(effEditIdle);
    Dispatch(effEditIdle);
    EXPECT_EQ(TakeLog(), (Lines{"take redraws", "draw redraws"}));
}

TEST_F(Shell, SuspendAndResumeAskForEventsOnce) {
    Make();
    Dispatch(effMainsChanged, 0, 1);
    // Switching on while already on must not ask the host again. Only an off in between, as below,
    // makes the next on ask a second time.
    Dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(Host().wantMidi, 1);
    Dispatch(effMainsChanged, 0, 0);
    Dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(Host().wantMidi, 2);
}

// Block splitting
// ===============

struct Buffers {
    explicit Buffers(int frames, float fill = 0.f) : a(size_t(frames), fill), b(size_t(frames), fill) {}
    // Fills the pointers on every call, because the constructor leaves them unset. They point into
    // this object's vectors, so the result is valid only while the object lives.
    float** Get() {
        p[0] = a.data();
        p[1] = b.data();
        return p;
    }
    std::vector<float> a, b;
    float* p[2];
};

TEST_F(Shell, EventsSplitTheBlockAtTheirOffsets) {
    Make();
    EventBlock events;
    // Status 0x93 splits into kind 0x90 and channel 3, which the log prints as 144 and 3.
    events.Midi(100, 0x93, 60, 100);
    events.Midi(300, 0x83, 60, 64);  // note off: velocity becomes 0
    EXPECT_EQ(Dispatch(effProcessEvents, 0, 0, events.Get()), 1);
    EXPECT_EQ(plugin->m_midiQueue.size(), 2u);
    TakeLog();
    Buffers buf(512);
    // Input and output are the same buffers here, as when a host processes in place.
    plugin->processReplacing(buf.Get(), buf.Get(), 512);
    // The frames before an event run first, then the event is passed on, then the rest. Offsets
    // 100 and 300 in a block of 512 make three runs, each starting where the previous one ended.
    EXPECT_EQ(TakeLog(), (Lines{"run 0 100 replacing", "midi 144 3 60 100", "run 100 300 replacing",
                                "midi 128 3 60 0", "run 300 512 replacing"}));
    EXPECT_TRUE(plugin->m_midiQueue.empty());
}

// An offset at or beyond the block's end plays at its last frame: it holds up no event behind
// it, whatever its size, and nothing waits for a later block.
TEST_F(Shell, EventsBeyondTheBlockPlayAtItsLastFrame) {
    Make();
    EventBlock events;
    events.Midi(600, 0x90, 61, 90);
    events.Midi(0x7FFFFFFF, 0x90, 62, 90);
    events.Midi(100, 0x90, 63, 90);  // behind them, out of order
    // The lowest 32-bit value, written as a subtraction because its positive counterpart does not
    // fit an int.
    events.Midi(-0x7FFFFFFF - 1, 0x90, 64, 90);
    plugin->processEvents(events.Get());
    TakeLog();
    Buffers buf(512);
    plugin->processReplacing(nullptr, buf.Get(), 512);
    // Offset 600 is clamped to 511, the last frame of 512. The events behind it keep their order
    // of arrival rather than being sorted, so even the one at offset 100 plays at 511, and one
    // frame is left for the final run.
    EXPECT_EQ(TakeLog(), (Lines{"run 0 511 replacing", "midi 144 0 61 90", "midi 144 0 62 90", "midi 144 0 63 90",
                                "midi 144 0 64 90", "run 511 512 replacing"}));
    EXPECT_TRUE(plugin->m_midiQueue.empty());

    // The next block starts clean; an event at 100000 in a block of 64 plays in that block.
    events = EventBlock();
    events.Midi(100000, 0x80, 61, 0);
    events.Midi(3, 0x90, 65, 90);
    plugin->processEvents(events.Get());
    plugin->processReplacing(nullptr, buf.Get(), 64);
    // 100000 is clamped to 63, and the event at offset 3 queued behind it is served at 63 too.
    EXPECT_EQ(TakeLog(), (Lines{"run 0 63 replacing", "midi 128 0 61 0", "midi 144 0 65 90", "run 63 64 replacing"}));
    EXPECT_TRUE(plugin->m_midiQueue.empty());
}

// A host that sends events and no process calls fills the queue only so far.
TEST_F(Shell, TheQueueIsBounded) {
    Make();
    EventBlock events;
    for (int k = 0; k < 1000; k++) events.Midi(k, 0x90, 60, 1);
    // Sends blocks of 1000 until at least twice the limit has been offered. The size must then
    // equal the limit exactly, which also shows that a block is cut in its middle when the room
    // ends there.
    for (size_t sent = 0; sent < 2 * TestPlugin::kMaxQueuedMidi; sent += 1000) plugin->processEvents(events.Get());
    EXPECT_EQ(plugin->m_midiQueue.size(), TestPlugin::kMaxQueuedMidi);
}

TEST_F(Shell, OnlyChannelMessagesOfFiveKindsReachTheDesign) {
    Make();
    EventBlock events;
    events.Midi(0, 0xA0, 60, 10);   // poly pressure
    events.Midi(0, 0xC5, 3, 0);     // program change
    events.Midi(0, 0xF8, 0, 0);     // clock
    events.Sysex(0);                // not a MIDI event
    events.Midi(0, 0xB1, 0xC7, 0xFF);  // controller: data bytes masked
    events.Midi(0, 0xDF, 33, 0);
    events.Midi(0, 0xE2, 0, 64);
    plugin->processEvents(events.Get());
    // Seven events go in and only the Sysex is refused at the door. The poly pressure, program
    // change and clock messages are queued, and are dropped when the block plays them.
    EXPECT_EQ(plugin->m_midiQueue.size(), 6u) << "the other event type is not queued";
    TakeLog();
    Buffers buf(16);
    plugin->processReplacing(nullptr, buf.Get(), 16);
    // The data bytes keep seven bits: 0xC7 becomes 71 and 0xFF becomes 127. With everything at
    // offset 0 there is no empty run ahead of the first event.
    EXPECT_EQ(TakeLog(), (Lines{"midi 176 1 71 127", "midi 208 15 33 0", "midi 224 2 0 64", "run 0 16 replacing"}));
    EXPECT_TRUE(plugin->m_midiQueue.empty());
}

TEST_F(Shell, OffsetsBeforeTheCurrentFrameAreServedAtIt) {
    Make();
    EventBlock events;
    events.Midi(300, 0x90, 1, 1);
    events.Midi(100, 0x90, 2, 1);  // out of order
    events.Midi(-50, 0x90, 3, 1);  // negative
    plugin->processEvents(events.Get());
    TakeLog();
    Buffers buf(512);
    plugin->processReplacing(nullptr, buf.Get(), 512);
    // The queue is served in order of arrival and time never steps back: once frame 300 is
    // reached, the events at 100 and -50 follow there at once.
    EXPECT_EQ(TakeLog(), (Lines{"run 0 300 replacing", "midi 144 0 1 1", "midi 144 0 2 1", "midi 144 0 3 1",
                                "run 300 512 replacing"}));
    // The buffer started at 0, so 0.5 in every frame shows that the two runs together cover the
    // block without a gap.
    for (float v : buf.a) ASSERT_EQ(v, 0.5f);
}

TEST_F(Shell, EmptyAndNegativeBlocksRunNothingAndKeepTheQueue) {
    Make();
    EventBlock events;
    events.Midi(10, 0x90, 1, 1);
    plugin->processEvents(events.Get());
    TakeLog();
    Buffers buf(4);
    plugin->processReplacing(nullptr, buf.Get(), 0);
    plugin->process(nullptr, buf.Get(), -5);
    EXPECT_TRUE(TakeLog().empty());
    // The event must survive with its offset unchanged, since no frame has passed.
    ASSERT_EQ(plugin->m_midiQueue.size(), 1u);
    EXPECT_EQ(plugin->m_midiQueue[0].deltaFrames, 10);
}

TEST_F(Shell, ProcessAddsAndProcessReplacingOverwrites) {
    Make({0, 2, 0, 0});
    design->outputValue = 0.25f;
    Buffers adding(8, 1.f);
    AEffect* e = plugin->getAeffect();
    e->process(e, nullptr, adding.Get(), 8);
    for (int i = 0; i < 8; ++i) {
        // Adding to a buffer of ones gives 1 + 0.25 = 1.25, while replacing below leaves just
        // 0.25.
        EXPECT_FLOAT_EQ(adding.a[size_t(i)], 1.25f);
        EXPECT_FLOAT_EQ(adding.b[size_t(i)], 1.f) << "a channel no output serves is left as it was";
    }
    Buffers replacing(8, 1.f);
    e->processReplacing(e, nullptr, replacing.Get(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(replacing.a[size_t(i)], 0.25f);
        EXPECT_FLOAT_EQ(replacing.b[size_t(i)], 0.f) << "the design's silence, as it wrote it";
    }
    EXPECT_EQ(TakeLog(), (Lines{"run 0 8 adding", "run 0 8 replacing"}));
}

// MIDI to the host
// ================

void SendOut(CVstPlugin* plugin, short status, short channel, short data1, short data2) {
    // Message 1 takes pointers to status, channel and two data bytes. They point at this
    // function's parameters, so the plug-in has to take the values before the callback returns.
    void* args[4] = {&status, &channel, &data1, &data2};
    CVstPlugin::EngineCallback(plugin, 1, args);
}

TEST_F(Shell, MidiFromTheDesignReachesTheHostOnceAfterTheBlock) {
    Make();
    SendOut(plugin.get(), 0x90, 2, 60, 100);
    // Channel 17 keeps its low four bits, which is 1, and gives status 0x81; data byte 0xC0 keeps
    // seven bits and becomes 0x40.
    SendOut(plugin.get(), 0x80, 17, 0xC0, 5);  // channel and data bytes masked
    EXPECT_TRUE(Host().eventBlocks.empty()) << "handed over from the audio thread only";
    Buffers buf(32);
    plugin->processReplacing(nullptr, buf.Get(), 32);
    ASSERT_EQ(Host().eventBlocks.size(), 1u);
    const std::vector<VstMidiEvent>& block = Host().eventBlocks[0];
    ASSERT_EQ(block.size(), 2u);
    const VstMidiEvent& e = block[0];
    EXPECT_EQ(e.type, kVstMidiType);
    EXPECT_EQ(e.byteSize, VstInt32(sizeof(VstMidiEvent)));
    EXPECT_EQ(e.deltaFrames | e.flags | e.noteLength | e.noteOffset, 0);
    // midiData holds plain chars, which may be signed, so a status above 0x7F is cast to BYTE
    // before it is compared.
    EXPECT_EQ(BYTE(e.midiData[0]), 0x92);
    EXPECT_EQ(e.midiData[1], 60);
    EXPECT_EQ(e.midiData[2], 100);
    EXPECT_EQ(e.midiData[3] | e.detune | e.noteOffVelocity, 0);
    EXPECT_EQ(BYTE(block[1].midiData[0]), 0x81);
    EXPECT_EQ(block[1].midiData[1], 0x40);

    // Nothing new: nothing more, in the next block or the next processEvents.
    plugin->processReplacing(nullptr, buf.Get(), 32);
    EventBlock none;
    plugin->processEvents(none.Get());
    EXPECT_EQ(Host().eventBlocks.size(), 1u);

    // A later event goes out with the next processEvents.
    SendOut(plugin.get(), 0xB0, 0, 7, 1);
    // An empty event block is enough: processEvents hands over waiting MIDI even when the host
    // brings nothing itself.
    plugin->processEvents(none.Get());
    ASSERT_EQ(Host().eventBlocks.size(), 2u);
    EXPECT_EQ(Host().eventBlocks[1].size(), 1u);
    EXPECT_EQ(BYTE(Host().eventBlocks[1][0].midiData[0]), 0xB0);

    // Missing arguments are ignored.
    CVstPlugin::EngineCallback(plugin.get(), 1, nullptr);
    short s = 0x90;
    void* partial[4] = {&s, &s, nullptr, &s};
    CVstPlugin::EngineCallback(plugin.get(), 1, partial);
    plugin->processEvents(none.Get());
    EXPECT_EQ(Host().eventBlocks.size(), 2u);
}

// The events waiting for the next block have room made once (the audio thread allocates nothing
// for them): the ones beyond it are dropped, and the room is there again after the block.
TEST_F(Shell, MidiToTheHostWaitsInRoomOfItsOwn) {
    Make();
    const size_t room = TestPlugin::kMaxMidiOut;
    // The two data bytes carry the event's number: 300 becomes 44 and 3, since 300 = 2 * 128 + 44
    // and one is added to the quotient. That lets the checks below tell which events were kept.
    for (size_t i = 0; i < room + 10; ++i) SendOut(plugin.get(), 0x90, 1, short(i & 0x7F), short(i / 128 + 1));
    Buffers buf(16);
    plugin->processReplacing(nullptr, buf.Get(), 16);
    ASSERT_EQ(Host().eventBlocks.size(), 1u);
    const std::vector<VstMidiEvent>& block = Host().eventBlocks[0];
    ASSERT_EQ(block.size(), room);
    // The step of 997 samples the block across its length and meets varying low bytes, which a
    // multiple of 128 would not.
    for (size_t i = 0; i < room; i += 997) {
        EXPECT_EQ(block[i].midiData[1], char(i & 0x7F)) << i;
        EXPECT_EQ(block[i].midiData[2], char(i / 128 + 1)) << i;
    }
    EXPECT_EQ(block.back().midiData[1], char((room - 1) & 0x7F)) << "the last ones are the ones dropped";

    // One more event after the overflow: it must arrive alone, which shows that the full block was
    // emptied and that the dropped events do not turn up late.
    SendOut(plugin.get(), 0xB0, 0, 1, 2);
    plugin->processReplacing(nullptr, buf.Get(), 16);
    ASSERT_EQ(Host().eventBlocks.size(), 2u);
    ASSERT_EQ(Host().eventBlocks[1].size(), 1u);
    EXPECT_EQ(BYTE(Host().eventBlocks[1][0].midiData[0]), 0xB0);
}

// Time information
// ================

TEST_F(Shell, HostWithoutTimeInformation) {
    Make();
    // A made-up address serving as a mark: the listener is only passed along, never followed as an
    // object. The log would print it as "timing 7", and no such line may appear while the host has
    // no time to give.
    plugin->m_timingListeners.push_back(reinterpret_cast<CInstBase*>(uintptr_t(7)));
    Buffers buf(8);
    plugin->processReplacing(nullptr, buf.Get(), 8);
    EXPECT_EQ(Host().timeRequests, 1);
    EXPECT_EQ(Host().lastTimeFilter, kVstTempoValid);
    EXPECT_EQ(TakeLog(), Lines{"run 0 8 replacing"});
}

TEST_F(Shell, TimingListenersHearOnlyChanges) {
    Make();
    plugin->m_timingListeners.push_back(reinterpret_cast<CInstBase*>(uintptr_t(7)));
    plugin->m_timingListeners.push_back(reinterpret_cast<CInstBase*>(uintptr_t(9)));
    HostLog& h = Host();
    h.hasTime = true;
    h.time.sampleRate = 48000.0;
    h.time.tempo = 120.0;
    // The position is not logged in this test, because the flags report neither a transport change
    // nor playing.
    h.time.samplePos = 1000.7;
    h.time.flags = kVstTempoValid;
    Buffers buf(8);
    plugin->processReplacing(nullptr, buf.Get(), 8);
    plugin->processReplacing(nullptr, buf.Get(), 8);
    EXPECT_EQ(TakeLog(), (Lines{"timing 7 48000 120", "timing 9 48000 120", "run 0 8 replacing", "run 0 8 replacing"}));

    // A tempo the host does not vouch for keeps the last one.
    h.time.flags = 0;
    // The rate and the tempo are judged apart: without the tempo flag, 90 is ignored and 120
    // stays, while the new rate of 44100 is taken and is enough to notify both listeners.
    h.time.tempo = 90.0;
    h.time.sampleRate = 44100.0;
    // Time information is also read in processEvents, so listeners hear of the change before the
    // next block runs.
    plugin->processEvents(EventBlock().Get());
    EXPECT_EQ(TakeLog(), (Lines{"timing 7 44100 120", "timing 9 44100 120"}));
}

TEST_F(Shell, TransportStartAndStop) {
    Make();
    HostLog& h = Host();
    h.hasTime = true;
    h.time.sampleRate = 44100.0;
    h.time.samplePos = 512.0;
    h.time.flags = kVstTransportChanged | kVstTransportPlaying;
    Buffers buf(8);
    plugin->processReplacing(nullptr, buf.Get(), 8);
    EXPECT_EQ(plugin->m_bTransportPlaying, 1);
    // While playing, every block takes the host's position.
    h.time.flags = kVstTransportPlaying;
    h.time.samplePos = 520.0;
    plugin->processReplacing(nullptr, buf.Get(), 8);
    // Stopped: the design hears it once, and the position follows that change only.
    h.time.flags = kVstTransportChanged;
    // The change flag without the playing flag means a stop. The design gets "transport stopped"
    // first, and then the position.
    h.time.samplePos = 600.0;
    plugin->processReplacing(nullptr, buf.Get(), 8);
    h.time.flags = kVstTransportChanged;
    // A second change while already stopped moves the position again but does not repeat the stop.
    h.time.samplePos = 700.0;
    plugin->processReplacing(nullptr, buf.Get(), 8);
    h.time.flags = 0;
    // With no flag set the position is left alone, so the last block logs only its run.
    plugin->processReplacing(nullptr, buf.Get(), 8);
    EXPECT_EQ(TakeLog(), (Lines{"position 512", "run 0 8 playing replacing", "position 520",
                                "run 0 8 playing replacing", "transport stopped", "position 600", "run 0 8 replacing",
                                "position 700", "run 0 8 replacing", "run 0 8 replacing"}));
}

// Destruction
// ===========

class LoggingEditor : public CVstEditor {
public:
    LoggingEditor(CVstPlugin* plugin, std::vector<std::string>* log) : CVstEditor(plugin, nullptr, nullptr), m_log(log) {}
    // Runs when the plug-in deletes its editor, which puts that moment into the same log as the
    // design's deletion.
    ~LoggingEditor() override { m_log->push_back("editor deleted"); }

private:
    // Not owned; it has to outlive the editor, whose destructor still writes to it.
    std::vector<std::string>* m_log;
};

TEST_F(Shell, DestructionLetsTheEditorGoLastAndReleasesTheDrawingLibrary) {
    // Taken before Make, so the count can be compared as a difference whatever the number of users
    // was at the start.
    int users = GetGdiplusUsers();
    Make();
    new LoggingEditor(plugin.get(), &log);
    EXPECT_EQ(GetGdiplusUsers(), users + 2);
    EXPECT_NE(plugin->getAeffect()->flags & effFlagsHasEditor, 0);
    SendOut(plugin.get(), 0x90, 0, 1, 1);
    Buffers buf(8);
    plugin->processReplacing(nullptr, buf.Get(), 8);  // leaves an event block with the plug-in
    TakeLog();
    Dispatch(effClose);  // the plug-in deletes itself
    // Gives up the pointer without deleting, since effClose has already destroyed the object; the
    // fixture would otherwise delete it a second time. It comes after the dispatch, which still
    // needs the pointer.
    plugin.release();
    EXPECT_EQ(TakeLog(), (Lines{"design deleted", "editor deleted"}));
    EXPECT_EQ(GetGdiplusUsers(), users);
}

}  // namespace
