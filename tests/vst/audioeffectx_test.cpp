// AudioEffect, AudioEffectX and AEffEditor driven the way a host drives them: through the AEffect
// record's function pointers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include "platform/mfc/exceptions.h"
#include "platform/vst/audioeffectx.h"
#include "platform/win/msgsink.h"

namespace {

// Fake host
// =========

struct HostCall
{
    // Kept as the raw pointer, so a test can check by identity that a call came from the plug-in's
    // own record. ptr is likewise stored as an address and what it points to is not copied.
    AEffect* effect;
    VstInt32 opcode, index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

// The state behind HostCallback: calls grows by one entry per callback, while version and time are
// answers a test may change before it makes the plug-in ask.
struct FakeHost
{
    std::vector<HostCall> calls;
    VstIntPtr version = 2400;
    VstTimeInfo time{};
};
// The callback receives no pointer of the test's own, so it finds its FakeHost through this
// global. It has to be set before a plug-in can call the host, because HostCallback dereferences
// it unchecked.
FakeHost* g_host = nullptr;

// Records the call first and then chooses the answer, so opcodes that fall to the default and get
// 0 still show up in calls. The four named opcodes get answers other than the default, which lets
// a test tell a passed-on result from a plain 0.
VstIntPtr VSTCALLBACK HostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt)
{
    g_host->calls.push_back({effect, opcode, index, value, ptr, opt});
    switch (opcode) {
    case audioMasterVersion:
        return g_host->version;
    case audioMasterGetTime:
        // Hands out the address of the fake's own record, not a copy, so
        // TimeInfoIsTheHostsRecordAskedWithTheFilter can compare pointers.
        return reinterpret_cast<VstIntPtr>(&g_host->time);
    case audioMasterProcessEvents:
        return 1;
    case audioMasterUpdateDisplay:
        return 1;
    default:
        return 0;
    }
}

// Probe plug-in: every override writes one line to a log that outlives the object.
// =================================================================================

class ProbeEditor : public AEffEditor
{
public:
    // Registers itself with the effect, so a bare new ProbeEditor(probe, log) is enough to attach
    // it. From then on the plug-in owns it and deletes it on effClose; a test must not delete it
    // as well.
    ProbeEditor(AudioEffect* effect, std::ostringstream& log) : AEffEditor(effect), m_log(log)
    {
        effect->setEditor(this);
        // ERect runs top, left, bottom, right, so this is 96 high and 160 wide;
        // EditorOpcodesReachTheEditor reads the same numbers back as bottom and right.
        m_rect = {0, 0, 96, 160};
    }
    ~ProbeEditor() override { m_log << "~editor;"; }
    bool getRect(ERect** rect) override
    {
        *rect = &m_rect;
        return true;
    }
    bool open(void* window) override
    {
        // The base call is what fills systemWindow, which window() returns; without it the editor
        // would log the opening but not know its window.
        AEffEditor::open(window);
        m_log << "open " << window << ";";
        return true;
    }
    void close() override { m_log << "close editor;"; }
    void update() override { m_log << "update;"; }
    void* window() const { return systemWindow; }

private:
    // A reference to the test's stream, which must outlive the editor because the destructor still
    // writes to it.
    std::ostringstream& m_log;
    ERect m_rect;
};

// Plug-in whose overrides either log their arguments, return a fixed answer, or do both. Log
// entries end in a semicolon, so several calls in a row read as one string in which order and
// count can be compared exactly.
class Probe : public AudioEffectX
{
public:
    // 2 programs and 3 parameters; the record's numPrograms and numParams are checked against
    // these, and effSetProgram is bounded by the 2.
    Probe(audioMasterCallback host, std::ostringstream& log) : AudioEffectX(host, 2, 3), m_log(log)
    {
    }
    ~Probe() override { m_log << "~probe;"; }

    void open() override { m_log << "open;"; }
    void close() override { m_log << "close;"; }
    void setProgram(VstInt32 p) override { m_log << "setProgram " << p << ";"; }
    // 7 lies outside the two programs, so when the dispatcher answers 7 the number can only have
    // come from here.
    VstInt32 getProgram() override { m_log << "getProgram;"; return 7; }
    void setProgramName(char* name) override { m_log << "setProgramName " << name << ";"; }
    void getProgramName(char* name) override { std::strcpy(name, "Prog"); }
    void getParameterLabel(VstInt32 i, char* t) override
    {
        m_log << "label " << i << ";";
        std::strcpy(t, "dB");
    }
    void getParameterDisplay(VstInt32 i, char* t) override
    {
        m_log << "display " << i << ";";
        std::strcpy(t, "0.50");
    }
    void getParameterName(VstInt32 i, char* t) override
    {
        m_log << "name " << i << ";";
        std::strcpy(t, "Gain");
    }
    void setParameter(VstInt32 i, float v) override
    {
        m_log << "setParameter " << i << " " << v << ";";
        // Index 99 is the failure trigger in both parameter methods: a standard exception here, an
        // MFC one in getParameter, so both kinds have to be caught before they reach the caller.
        if (i == 99)
            throw std::runtime_error("bad index");
    }
    float getParameter(VstInt32 i) override
    {
        if (i == 99)
            AfxThrowInvalidArgException();
        // The value depends on the index, which shows that the index arrived: 3 gives 0.75, 1
        // gives 0.25.
        return 0.25f * (float)i;
    }
    void setSampleRate(float r) override
    {
        // The base keeps the rate that getSampleRate returns. Logging alone would let the table
        // row pass but fail the getSampleRate check after the loop.
        AudioEffectX::setSampleRate(r);
        m_log << "setSampleRate " << r << ";";
    }
    void setBlockSize(VstInt32 n) override
    {
        AudioEffectX::setBlockSize(n);
        m_log << "setBlockSize " << n << ";";
    }
    void suspend() override { m_log << "suspend;"; }
    void resume() override { m_log << "resume;"; }
    VstInt32 processEvents(VstEvents* e) override
    {
        m_log << "processEvents " << e->numEvents << ";";
        return 1;
    }
    // Index 1 is the one that refuses, so the dispatcher table can expect 1 for index 2 and 0 for
    // index 1.
    bool canParameterBeAutomated(VstInt32 i) override { return i != 1; }
    bool string2parameter(VstInt32 i, char* t) override
    {
        // A null text is a legal argument here and is logged as (null); streaming a null char
        // pointer directly would be undefined behaviour.
        m_log << "string2parameter " << i << " " << (t ? t : "(null)") << ";";
        return true;
    }
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* t) override
    {
        m_log << "indexed " << category << " " << index << ";";
        // The name is written whatever the index; the return value is what tells the caller
        // whether the index, 0 or 1, exists.
        std::strcpy(t, "Second");
        return index < 2;
    }
    bool getInputProperties(VstInt32 i, VstPinProperties* p) override
    {
        std::strcpy(p->label, "In");
        return i == 0;
    }
    bool getOutputProperties(VstInt32 i, VstPinProperties* p) override
    {
        std::strcpy(p->label, "Out");
        p->flags = kVstPinIsActive | kVstPinIsStereo;
        return i < 2;
    }
    VstPlugCategory getPlugCategory() override { return kPlugCategSynth; }
    bool getEffectName(char* t) override { return std::strcpy(t, "Probe"), true; }
    bool getVendorString(char* t) override { return std::strcpy(t, "Vendor"), true; }
    // Writes an empty string and returns false, so the caller gets a 0 result and a terminated,
    // empty buffer.
    bool getProductString(char* t) override { return std::strcpy(t, ""), false; }
    VstInt32 getVendorVersion() override { return 1234; }
    VstInt32 canDo(char* t) override
    {
        m_log << "canDo " << (t ? t : "(null)") << ";";
        // The null test comes before strcmp, which must not be given null. Unknown and null texts
        // both answer -1, a definite no, where 0 would mean don't know.
        return t && std::strcmp(t, "receiveVstEvents") == 0 ? 1 : -1;
    }
    bool getParameterProperties(VstInt32 i, VstParameterProperties* p) override
    {
        m_log << "properties " << i << (p ? "" : " null") << ";";
        return p != nullptr;
    }
    // Accumulates into the output, in contrast to processReplacing, which overwrites it. The
    // factor 2 there also tells the two apart: from an input of 1 and an output of 10, this one
    // leaves 11 and the other 2.
    void process(float** in, float** out, VstInt32 n) override
    {
        for (VstInt32 f = 0; f < n; ++f)
            out[0][f] += in[0][f];
    }
    void processReplacing(float** in, float** out, VstInt32 n) override
    {
        for (VstInt32 f = 0; f < n; ++f)
            out[0][f] = 2.f * in[0][f];
    }

    using AudioEffect::setFlag;

private:
    std::ostringstream& m_log;
};

// Builds one Probe per test and talks to it through its AEffect record. The host and the log are
// members of the fixture, so they are still alive while effClose destroys the plug-in and its
// destructors write their last lines.
class AudioEffectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the Probe is built, since the callback handed to it reads g_host.
        g_host = &host;
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        probe = new Probe(HostCallback, log);
        e = probe->getAeffect();
    }
    void TearDown() override
    {
        // effClose deletes the plug-in, and its editor if there is one, so there is no delete
        // here. A test that closes the plug-in itself sets probe to null to skip this. g_host is
        // cleared afterwards, so a host call made while closing would still find the fake.
        if (probe)
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
        g_host = nullptr;
        kv::MessageSink::Clear();
    }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.f)
    {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    // Returns what was logged since the last call and empties the stream, so each expectation
    // covers just the calls made in between.
    std::string takeLog()
    {
        std::string s = log.str();
        log.str("");
        return s;
    }

    FakeHost host;
    std::ostringstream log;
    Probe* probe = nullptr;
    // The plug-in's own record, not a copy; it dangles once effClose has run.
    AEffect* e = nullptr;
};

// The record the host sees
// ========================

TEST_F(AudioEffectTest, RecordStartsWithTheInterfaceDefaults)
{
    EXPECT_EQ(e->magic, VstFourCC('V', 's', 't', 'P'));
    // The same value spelled as bytes: V is 0x56, s 0x73, t 0x74 and P 0x50. Checking the number
    // as well as the macro pins the byte order.
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_EQ(e->object, probe);
    EXPECT_EQ(e->numPrograms, 2);
    EXPECT_EQ(e->numParams, 3);
    // One input and two outputs are the base class's defaults: Probe's constructor passes on
    // counts for programs and parameters but none for channels.
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, 0);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    EXPECT_EQ(probe->getSampleRate(), 44100.f);
    EXPECT_TRUE(host.calls.empty()) << "constructing asks the host nothing";
}

// Runs each flag setter on and off beside a flag that is already up. The channel counts and the
// unique ID, which are plain fields, follow after the loop.
TEST_F(AudioEffectTest, SettersChangeOnlyTheirOwnFlag)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, which the lambdas in the table convert to because they capture
        // nothing.
        void (*set)(Probe&, bool);
        VstInt32 flag;
    };
    const Case cases[] = {
        {"isSynth", [](Probe& p, bool s) { p.isSynth(s); }, effFlagsIsSynth},
        {"canProcessReplacing", [](Probe& p, bool s) { p.canProcessReplacing(s); },
         effFlagsCanReplacing},
        {"canDoubleReplacing", [](Probe& p, bool s) { p.canDoubleReplacing(s); },
         effFlagsCanDoubleReplacing},
        {"programsAreChunks", [](Probe& p, bool s) { p.programsAreChunks(s); },
         effFlagsProgramChunks},
        {"hasVu", [](Probe& p, bool s) { p.hasVu(s); }, effFlagsHasVu},
        {"hasClip", [](Probe& p, bool s) { p.hasClip(s); }, effFlagsHasClip},
        {"noTail", [](Probe& p, bool s) { p.noTail(s); }, effFlagsNoSoundInStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a foreign flag, not from 0: a setter that assigned the whole field instead
        // of changing its own bit would lose effFlagsHasEditor and fail one of the two checks.
        e->flags = effFlagsHasEditor;
        c.set(*probe, true);
        EXPECT_EQ(e->flags, effFlagsHasEditor | c.flag);
        c.set(*probe, false);
        EXPECT_EQ(e->flags, effFlagsHasEditor);
    }
    probe->setUniqueID(VstFourCC('A', 'b', '1', 'z'));
    probe->setNumInputs(4);
    probe->setNumOutputs(6);
    EXPECT_EQ(e->uniqueID, ('A' << 24) | ('b' << 16) | ('1' << 8) | 'z');
    EXPECT_EQ(e->numInputs, 4);
    EXPECT_EQ(e->numOutputs, 6);
}

// Dispatcher
// ==========

TEST_F(AudioEffectTest, DispatcherMapsOpcodesOntoOverrides)
{
    VstEvents events{};
    events.numEvents = 1;
    // One opcode with its arguments and the three things it may leave behind: a log entry, a
    // result and a text. An empty log means that no logging override ran, as for a program number
    // outside the range.
    struct Case
    {
        const char* name;
        VstInt32 opcode, index;
        VstIntPtr value;
        const char* input;   // text passed in (copied into a writable buffer)
        bool buffer;         // pass a writable text buffer
        float opt;
        const char* log;
        VstIntPtr result;
        const char* text;    // expected buffer contents, or null
    };
    // The rows share one Probe and run in order, so the sample rate and block size they set are
    // still there after the loop. With 2 programs, program 1 is passed on while 2 and -1 are
    // dropped. For the indexed program name the opcode's index becomes the program index and its
    // value the category, so index 1 with value 0 logs "indexed 0 1".
    const Case cases[] = {
        {"open", effOpen, 0, 0, nullptr, false, 0, "open;", 0, nullptr},
        {"set program", effSetProgram, 0, 1, nullptr, false, 0, "setProgram 1;", 0, nullptr},
        {"set program past the count", effSetProgram, 0, 2, nullptr, false, 0, "", 0, nullptr},
        {"set negative program", effSetProgram, 0, -1, nullptr, false, 0, "", 0, nullptr},
        {"get program", effGetProgram, 0, 0, nullptr, false, 0, "getProgram;", 7, nullptr},
        {"set program name", effSetProgramName, 0, 0, "Warm", false, 0, "setProgramName Warm;", 0,
         nullptr},
        {"get program name", effGetProgramName, 0, 0, nullptr, true, 0, "", 0, "Prog"},
        {"parameter label", effGetParamLabel, 2, 0, nullptr, true, 0, "label 2;", 0, "dB"},
        {"parameter display", effGetParamDisplay, 1, 0, nullptr, true, 0, "display 1;", 0, "0.50"},
        {"parameter name", effGetParamName, 0, 0, nullptr, true, 0, "name 0;", 0, "Gain"},
        {"parameter name without buffer", effGetParamName, 0, 0, nullptr, false, 0, "", 0,
         nullptr},
        {"sample rate", effSetSampleRate, 0, 0, nullptr, false, 48000.f, "setSampleRate 48000;", 0,
         nullptr},
        {"block size", effSetBlockSize, 0, 256, nullptr, false, 0, "setBlockSize 256;", 0,
         nullptr},
        {"suspend", effMainsChanged, 0, 0, nullptr, false, 0, "suspend;", 0, nullptr},
        {"resume", effMainsChanged, 0, 1, nullptr, false, 0, "resume;", 0, nullptr},
        {"can be automated", effCanBeAutomated, 2, 0, nullptr, false, 0, "", 1, nullptr},
        {"cannot be automated", effCanBeAutomated, 1, 0, nullptr, false, 0, "", 0, nullptr},
        {"string to parameter", effString2Parameter, 0, 0, "0.25", false, 0,
         "string2parameter 0 0.25;", 1, nullptr},
        {"string to parameter, null", effString2Parameter, 2, 0, nullptr, false, 0,
         "string2parameter 2 (null);", 1, nullptr},
        {"indexed program name", effGetProgramNameIndexed, 1, 0, nullptr, true, 0, "indexed 0 1;",
         1, "Second"},
        {"indexed program name past the count", effGetProgramNameIndexed, 2, 0, nullptr, true, 0,
         "indexed 0 2;", 0, nullptr},
        {"category", effGetPlugCategory, 0, 0, nullptr, false, 0, "", kPlugCategSynth, nullptr},
        {"effect name", effGetEffectName, 0, 0, nullptr, true, 0, "", 1, "Probe"},
        {"vendor", effGetVendorString, 0, 0, nullptr, true, 0, "", 1, "Vendor"},
        {"empty product", effGetProductString, 0, 0, nullptr, true, 0, "", 0, ""},
        {"vendor version", effGetVendorVersion, 0, 0, nullptr, false, 0, "", 1234, nullptr},
        {"can do", effCanDo, 0, 0, "receiveVstEvents", false, 0, "canDo receiveVstEvents;", 1,
         nullptr},
        {"can do unknown", effCanDo, 0, 0, "bogus", false, 0, "canDo bogus;", -1, nullptr},
        {"can do null", effCanDo, 0, 0, nullptr, false, 0, "canDo (null);", -1, nullptr},
        {"parameter properties, null", effGetParameterProperties, 4, 0, nullptr, false, 0,
         "properties 4 null;", 0, nullptr},
        {"VST version", effGetVstVersion, 0, 0, nullptr, false, 0, "", 2400, nullptr},
        {"editor rectangle without editor", effEditGetRect, 0, 0, nullptr, true, 0, "", 0,
         nullptr},
        {"editor open without editor", effEditOpen, 0, 0, nullptr, false, 0, "", 0, nullptr},
        {"unknown opcode", 200, 0, 0, nullptr, false, 0, "", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[256];
        // Filled with x and ended at position 64, so a buffer nobody wrote to reads as 64 x's.
        // That is how the empty product row tells a written empty string from an untouched buffer.
        std::memset(buffer, 'x', sizeof buffer);
        buffer[64] = 0;
        void* ptr = nullptr;
        // input wins over buffer; with neither, ptr stays null, which is what the rows for a
        // missing text or buffer rely on.
        if (c.input) {
            std::strcpy(buffer, c.input);
            ptr = buffer;
        } else if (c.buffer) {
            ptr = buffer;
        }
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value, ptr, c.opt), c.result);
        EXPECT_EQ(takeLog(), c.log);
        // Text is compared just where a row names one; null means the buffer is not looked at, not
        // that it must be unchanged.
        if (c.text) {
            EXPECT_STREQ(buffer, c.text);
        }
    }
    EXPECT_EQ(probe->getSampleRate(), 48000.f);
    EXPECT_EQ(probe->getBlockSize(), 256);

    // Opcodes that take a structure are sent by hand, since the table can pass no pointer but a
    // text buffer.
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &events), 1);
    EXPECT_EQ(takeLog(), "processEvents 1;");

    VstPinProperties pin{};
    EXPECT_EQ(dispatch(effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Out");
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    // Probe has properties for input 0 alone, so index 1 answers 0 even though the label was
    // written.
    EXPECT_EQ(dispatch(effGetInputProperties, 1, 0, &pin), 0);
    VstParameterProperties props{};
    // The counterpart of the null row in the table: with a structure to fill, the override returns
    // true and the host gets 1.
    EXPECT_EQ(dispatch(effGetParameterProperties, 0, 0, &props), 1);
    EXPECT_TRUE(host.calls.empty()) << "answering the host needs no host calls";
}

// Calls the record's function pointers directly, the way a host sends parameters and audio,
// without the dispatcher.
TEST_F(AudioEffectTest, ParametersAndAudioGoThroughTheRecordsEntries)
{
    e->setParameter(e, 2, 0.5f);
    EXPECT_EQ(takeLog(), "setParameter 2 0.5;");
    EXPECT_FLOAT_EQ(e->getParameter(e, 3), 0.75f);

    // The output starts at 10, so leftovers would show. processReplacing must discard the tens and
    // give 2, 4, 6, 8; process then adds the input to that result, giving 3, 6, 9, 12. Swapping
    // the two calls would change both expectations.
    float in[4] = {1, 2, 3, 4}, out[4] = {10, 10, 10, 10};
    float* ins[] = {in};
    float* outs[] = {out};
    e->processReplacing(e, ins, outs, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{2, 4, 6, 8}));
    e->process(e, ins, outs, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{3, 6, 9, 12}));
}

// A host that hands over a stale or foreign record gets 0 and the plug-in is not called.
TEST_F(AudioEffectTest, EntriesIgnoreRecordsThatAreNotOurs)
{
    // A copy keeps the object pointer intact and loses nothing but the magic, so a refusal can
    // rest on the magic alone. Null records are tried as well.
    AEffect copy = *e;
    copy.magic = 0;
    EXPECT_EQ(e->dispatcher(&copy, effGetVendorVersion, 0, 0, nullptr, 0.f), 0);
    EXPECT_EQ(e->dispatcher(nullptr, effOpen, 0, 0, nullptr, 0.f), 0);
    e->setParameter(&copy, 0, 1.f);
    // Index 1 would give 0.25 if the call reached Probe, so 0 shows that it was stopped.
    EXPECT_EQ(e->getParameter(nullptr, 1), 0.f);
    EXPECT_EQ(takeLog(), "");
}

// Both failing calls return normally: getParameter answers 0 and each exception becomes one
// message in the sink, in the order of the calls.
TEST_F(AudioEffectTest, FailuresInsideThePlugInNeverReachTheHost)
{
    EXPECT_EQ(e->getParameter(e, 99), 0.f);
    e->setParameter(e, 99, 1.f);
    // An assertion that ends the test, because the next checks index into the list. SetUp cleared
    // the sink, so the two messages are the ones raised here.
    ASSERT_EQ(kv::MessageSink::Messages().size(), 2u);
    EXPECT_EQ(kv::MessageSink::Messages()[0],
              "AudioEffect::getParameter> exception opcode=-1 Invalid argument");
    // The parameter entries have no opcode of their own, and the text shows -1 in its place.
    EXPECT_EQ(kv::MessageSink::Messages()[1],
              "AudioEffect::setParameter> exception opcode=-1 bad index");
    // The object is still usable afterwards.
    EXPECT_EQ(dispatch(effGetVendorVersion), 1234);
}

// Host calls
// ==========

TEST_F(AudioEffectTest, HostCallsCarryTheirOpcodeAndArguments)
{
    VstEvents events{};
    // A writable array, because the address travels as void* and canHostDo takes a non-const
    // char*.
    char canDoText[] = "sendVstEvents";
    struct Case
    {
        const char* name;
        // Gives the wrapped methods one signature. Those that return nothing yield a fixed 0, so
        // for them the result column says nothing about the host's answer.
        VstIntPtr (*call)(Probe&, void* arg);
        // Used twice: handed to the method, and expected to come back unchanged as the callback's
        // ptr. Rows without one therefore also check that ptr is null.
        void* arg;
        VstInt32 opcode, index;
        VstIntPtr value;
        VstIntPtr result;
    };
    const Case cases[] = {
        {"version", [](Probe& p, void*) -> VstIntPtr { return p.getMasterVersion(); }, nullptr,
         audioMasterVersion, 0, 0, 2400},
        {"want events", [](Probe& p, void*) -> VstIntPtr { p.wantEvents(1); return 0; }, nullptr,
         audioMasterWantMidi, 0, 1, 0},
        {"update display", [](Probe& p, void*) -> VstIntPtr { return p.updateDisplay(); },
         nullptr, audioMasterUpdateDisplay, 0, 0, 1},
        {"send events",
         [](Probe& p, void* a) -> VstIntPtr {
             return p.sendVstEventsToHost(static_cast<VstEvents*>(a));
         },
         &events, audioMasterProcessEvents, 0, 0, 1},
        {"idle", [](Probe& p, void*) -> VstIntPtr { p.masterIdle(); return 0; }, nullptr,
         audioMasterIdle, 0, 0, 0},
        {"begin edit", [](Probe& p, void*) -> VstIntPtr { return p.beginEdit(2); }, nullptr,
         audioMasterBeginEdit, 2, 0, 0},
        {"host can do",
         [](Probe& p, void* a) -> VstIntPtr { return p.canHostDo(static_cast<char*>(a)); },
         canDoText, audioMasterCanDo, 0, 0, 0},
        {"size window", [](Probe& p, void*) -> VstIntPtr { return p.sizeWindow(320, 200); },
         nullptr, audioMasterSizeWindow, 320, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so a size of 1 means exactly one host call for this method and
        // calls[0] belongs to it.
        host.calls.clear();
        EXPECT_EQ(c.call(*probe, c.arg), c.result);
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].effect, e);
        EXPECT_EQ(host.calls[0].opcode, c.opcode);
        EXPECT_EQ(host.calls[0].index, c.index);
        EXPECT_EQ(host.calls[0].value, c.value);
        EXPECT_EQ(host.calls[0].ptr, c.arg);
    }
}

// The filter travels as the call's value, and the pointer the host returns is passed back as it
// is.
TEST_F(AudioEffectTest, TimeInfoIsTheHostsRecordAskedWithTheFilter)
{
    host.time.tempo = 133.0;
    host.time.flags = kVstTempoValid;
    VstTimeInfo* info = probe->getTimeInfo(kVstTempoValid);
    EXPECT_EQ(info, &host.time);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, audioMasterGetTime);
    // kVstTempoValid is bit 10: 1 << 10 is 0x400.
    EXPECT_EQ(host.calls[0].value, 0x400);
}

// setParameterAutomated sets the value here before the host hears of it.
TEST_F(AudioEffectTest, AutomationSetsTheParameterThenTellsTheHost)
{
    // The new value reaches the host in opt and the parameter number in index; a single call is
    // expected.
    probe->setParameterAutomated(1, 0.75f);
    EXPECT_EQ(takeLog(), "setParameter 1 0.75;");
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, audioMasterAutomate);
    EXPECT_EQ(host.calls[0].index, 1);
    EXPECT_EQ(host.calls[0].opt, 0.75f);
}

// Covers a host that answers the version request with 0, then a plug-in built with no callback at
// all. Without one, queries fall back to 1, null or false, while the parameter is still set
// locally.
TEST_F(AudioEffectTest, OldHostsAndNoHostAreSafe)
{
    host.version = 0;
    EXPECT_EQ(probe->getMasterVersion(), 1) << "a host answering 0 speaks 1.0";

    // A log of its own keeps the second probe's lines out of the fixture's. It is declared before
    // the probe, so it is destroyed after it and can still take the line from the probe's
    // destructor.
    std::ostringstream quiet;
    Probe orphan(nullptr, quiet);
    EXPECT_EQ(orphan.getMasterVersion(), 1);
    EXPECT_EQ(orphan.getTimeInfo(kVstTempoValid), nullptr);
    EXPECT_FALSE(orphan.sendVstEventsToHost(nullptr));
    EXPECT_FALSE(orphan.updateDisplay());
    orphan.setParameterAutomated(0, 1.f);
    EXPECT_EQ(quiet.str(), "setParameter 0 1;");
}

// Editor and lifetime
// ===================

TEST_F(AudioEffectTest, EditorOpcodesReachTheEditor)
{
    ProbeEditor* editor = new ProbeEditor(probe, log);
    EXPECT_EQ(e->flags & effFlagsHasEditor, effFlagsHasEditor);
    EXPECT_EQ(probe->getEditor(), editor);

    // The opcode wants the address of a pointer. The editor points it at its own member, so rect
    // is valid for as long as the editor lives.
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->bottom, 96);
    EXPECT_EQ(rect->right, 160);
    EXPECT_EQ(dispatch(effEditGetRect), 0) << "no pointer, no answer";

    // Serves as a window for its address alone; the value is not used.
    int window = 0;
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, &window), 1);
    EXPECT_EQ(editor->window(), &window);
    dispatch(effEditClose);
    // Drops the open and close lines; the first holds an address that differs from run to run.
    takeLog();

    // postUpdate may come from the audio thread; the next idle runs update once.
    dispatch(effEditIdle);
    // The idle before this has nothing to do, the first one after it takes the request and the
    // second finds none left. The log must therefore hold exactly one update, not zero or two.
    editor->postUpdate();
    dispatch(effEditIdle);
    dispatch(effEditIdle);
    EXPECT_EQ(takeLog(), "update;");
}

// close runs while the object is still whole, then the Probe destructor, and the editor goes last,
// so the editor still exists while the derived destructor runs.
TEST_F(AudioEffectTest, CloseDeletesThePlugInThenItsEditor)
{
    new ProbeEditor(probe, log);
    takeLog();
    EXPECT_EQ(dispatch(effClose), 1);
    // The object is gone; without this, TearDown would send effClose through a deleted record.
    probe = nullptr;
    EXPECT_EQ(takeLog(), "close;~probe;~editor;");
}

TEST(VstAbi, FourCharactersPackMostSignificantFirst)
{
    // A is 0x41, b 0x62, 1 0x31 and z 0x7A, the first character in the top byte.
    EXPECT_EQ(VstFourCC('A', 'b', '1', 'z'), 0x4162317A);
    // Where char is signed, \x80 is negative. Sign-extended into the word it would turn the upper
    // three bytes to FF; the expected value keeps 4B, 76 and 54 intact.
    EXPECT_EQ(VstFourCC('K', 'v', 'T', '\x80'), (VstInt32)0x4B765480u);
    EXPECT_EQ(kVstVersion, 2400);
}

}  // namespace

// Float flags
// ===========

namespace {

// The fn form reads the status word without first waiting on pending x87 exceptions, so looking at
// the flags cannot itself trigger one.
uint16_t X87Status()
{
    uint16_t status;
    __asm__ __volatile__("fnstsw %0" : "=m"(status));
    return status;
}
// Holds the SSE exception flags together with their masks and the rounding mode, so comparing the
// whole word also catches a changed mode.
uint32_t Mxcsr()
{
    uint32_t mxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}
// Inexact on the x87 unit (1/3) and in MXCSR (1/3 in SSE), as C++ around the compiled code raises.
void RaiseInexact()
{
    // volatile makes the compiler load the divisor at run time. The divisions themselves are in
    // assembly, so they cannot be folded away or moved to the other unit.
    volatile float three = 3.f;
    float sse = 1.f;
    __asm__ __volatile__("divss %1, %0" : "+x"(sse) : "x"(three));
    // Pushes 1, divides it by 3 and pops the result, leaving the x87 stack as deep as before; just
    // the sticky flag remains.
    __asm__ __volatile__("fld1\n\tfdivs %0\n\tfstp %%st(0)" : : "m"(three));
}

// Plug-in that raises inexact in the methods behind all five entries of the record.
// getVendorVersion is the one reached through the dispatcher.
class FlagRaiser : public AudioEffectX
{
public:
    explicit FlagRaiser(audioMasterCallback host) : AudioEffectX(host, 1, 1) {}
    void setParameter(VstInt32, float) override { RaiseInexact(); }
    float getParameter(VstInt32) override
    {
        RaiseInexact();
        return 0.f;
    }
    void processReplacing(float**, float**, VstInt32) override { RaiseInexact(); }
    void process(float**, float**, VstInt32) override { RaiseInexact(); }
    VstInt32 getVendorVersion() override
    {
        RaiseInexact();
        return 1;
    }
};

} // namespace

// Every entry gives the host back its float exception flags as it had them: what our code raised
// on the way is gone, what the host had raised stays (so a host that unmasks one meets no flag of
// ours at its next x87 instruction).
TEST(HostFloatFlags, EveryEntryLeavesTheHostsFlagsAsTheHostHadThem)
{
    FakeHost host;
    // There is no fixture here, so the global is set by hand and cleared at the end.
    g_host = &host;
    FlagRaiser plugin(HostCallback);
    AEffect* e = plugin.getAeffect();
    float sample = 0.f;
    // One sample serves as input and output alike; FlagRaiser does not touch the audio.
    float* channels[] = {&sample};
    struct Entry
    {
        const char* name;
        void (*call)(AEffect* effect, float** channels);
    };
    const Entry entries[] = {
        {"processReplacing", [](AEffect* effect, float** c) { effect->processReplacing(effect, c, c, 1); }},
        {"process", [](AEffect* effect, float** c) { effect->process(effect, c, c, 1); }},
        {"setParameter", [](AEffect* effect, float**) { effect->setParameter(effect, 0, 0.5f); }},
        {"getParameter", [](AEffect* effect, float**) { effect->getParameter(effect, 0); }},
        {"dispatcher", [](AEffect* effect, float**) { effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.f); }},
    };
    // All six exception masks set and no flag up, so the divisions raise flags without trapping.
    // With the host's zero-divide flag the word becomes 0x1F84.
    const uint32_t kCleanMxcsr = 0x1F80;
    const uint32_t kZeroDivideFlag = 0x0004; // the same bit in both units' flags
    for (const Entry& entry : entries) {
        for (bool hostRaised : {false, true}) {
            SCOPED_TRACE(std::string(entry.name) + (hostRaised ? ", the host's zero-divide flag up" : ", no flag up"));
            // Flags are sticky, so both units are reset for each combination; otherwise one
            // entry's leftovers would hide or fake the next one's.
            __asm__ __volatile__("fnclex");
            uint32_t mxcsr = kCleanMxcsr | (hostRaised ? kZeroDivideFlag : 0);
            __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
            // MXCSR could be loaded with the flag already set; on the x87 the flag comes from a
            // real 1/0, whose result is popped at once.
            if (hostRaised) {
                volatile float zero = 0.f;
                __asm__ __volatile__("fld1\n\tfdivs %0\n\tfstp %%st(0)" : : "m"(zero));
            }
            // The low byte holds the exception flags; the rest of the status word, such as the
            // stack top and condition codes, is left out. Read after the host's own division, it
            // is 0x04 with the flag up and 0 without.
            const uint16_t statusBefore = X87Status() & 0xFF;
            entry.call(e, channels);
            // An inexact flag left behind would add 0x20: 0x24 instead of 0x04 here, or 0x1FA4
            // instead of 0x1F84 in MXCSR. Clearing everything would fail as well, since the host's
            // 0x04 would be missing.
            EXPECT_EQ(X87Status() & 0xFF, statusBefore) << "x87 flags";
            EXPECT_EQ(Mxcsr(), mxcsr) << "MXCSR";
        }
    }
    // Both registers belong to the thread, not to the test, so they are put back to a flagless
    // state for whatever runs next in this process.
    __asm__ __volatile__("fnclex");
    uint32_t clean = kCleanMxcsr;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(clean));
    g_host = nullptr;
}
