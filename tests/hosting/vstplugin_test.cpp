// The VST plugin component and its companions in small designs, with the test plug-ins of
// tests/vst (a synth that echoes MIDI and automates a parameter, and faulty builds of it) and our
// own plug-in files made by kvmkplugin (the example synth and the example effect).
#include <gtest/gtest.h>

#include <malloc.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/Symbol.h"
#include "components/io/HostConnectors.h"
#include "components/io/hosting/HostingSupport.h"
#include "components/io/hosting/OwnPlugin.h"
#include "components/io/hosting/VstPlugin.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/vst/loadchain.h"
#include "platform/vst/vsthost.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "tests/dsp/pitch.h"
#include "tools/testkit/program.h"
#include "tests/hosting/hosting_fixture.h"

using namespace hostingtest;
using dsptest::Values;

namespace {

class VstPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::wnd::Headless::Reset();
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN, "TestTone.so"));
    }

    CInstVSTPlugin* Load(Graph& g, const char* name)
    {
        auto* p = g.Make<CInstVSTPlugin>(kVstPluginType);
        EXPECT_TRUE(p && p->LoadPlugin(name)) << AllMessages();
        return p;
    }

    InstallFolder folder;
};

// A record of the component as a design stores it: the common fields, the name field, the counts.
std::vector<BYTE> Record(const CString& nameField, BYTE inputs, BYTE outputs)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << WORD(kVstPluginType) << BYTE(4) << BYTE(5) << CString("hosted") << nameField << inputs << outputs;
        ar.Close();
    }
    return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

std::vector<int> InputCodes(CInstBase* c)
{
    std::vector<int> codes;
    for (int k = 0; k < c->GetInputCount(); k++) codes.push_back(c->GetInput(k)->GetPinCode());
    return codes;
}
std::vector<int> OutputCodes(CInstBase* c)
{
    std::vector<int> codes;
    for (int k = 0; k < c->GetOutputCount(); k++) codes.push_back(c->GetOutput(k)->GetPinType());
    return codes;
}

// The test synth: no audio inputs, two outputs, MIDI both ways; a note plays A4 at the gain
// parameter, is echoed an octave up and reported as an automated velocity.
TEST_F(VstPluginTest, SynthPlaysQueuedMidiAndReportsMidiAndAutomationBack)
{
    Graph g;
    CInstVSTPlugin* p = Load(g, "TestTone.so");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->m_pPlugin->m_sName, "Test Tone");
    EXPECT_EQ(InputCodes(p), (std::vector<int>{PinCode::Midi}));
    EXPECT_EQ(OutputCodes(p), (std::vector<int>{PinCode::Mono, PinCode::Mono, PinCode::Midi, PinCode::Template}));
    EXPECT_EQ(p->m_nAutomationOut, 3);

    auto* midi = g.Make<CInstXMIDIIn>(kXMidiInType);
    auto* left = g.Make<CInstMonoOut>(kMonoOutType);
    auto* right = g.Make<CInstMonoOut>(kMonoOutType);
    auto* echo = g.Add<MidiLog>();
    auto* change = g.Make<CInstVSTParameterChange>(kParamChangeType);
    auto* info = g.Make<CInstVSTParameterInfo>(kParamInfoType);
    auto* index = g.Add<Values>(std::vector<int>{PinCode::Int});
    index->floats[0] = 1;
    g.Link(midi, 0, p, 0);
    g.Link(p, 0, left, 0);
    g.Link(p, 1, right, 0);
    g.Link(p, 2, echo, 0);
    g.Link(p, 3, change, 0);
    g.Link(p, 3, info, 0);
    g.Link(index, 0, info, 1);

    Player play(g, 256);
    play.Compile();
    EXPECT_EQ(play.Level(0, 0, 2), 0.0) << "silent before a note";

    midi->SendMidiEvent(g.Id(), 144, 1, 69, 127);
    // The note reaches the plug-in before the next block, which sounds at once.
    const std::vector<float> first = play.Block()[0];
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.2f);
    EXPECT_NEAR(play.Level(0, 0, 40), 0.25 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(play.Level(1, 0, 40), 0.25 / std::sqrt(2.0), 0.01);
    // 440 Hz: 100 blocks of 256 frames at 44.1 kHz hold 255.4 periods.
    EXPECT_NEAR(play.RisingCrossings(0, 100), 255, 1);

    ASSERT_EQ(echo->messages.size(), 1u);
    EXPECT_EQ(echo->messages[0], (MidiLog::Message{144, 1, 81, 127})) << "status without its channel, channel 1";
    EXPECT_EQ(change->m_nLastIndex, 1) << "the velocity parameter was automated";
    EXPECT_FLOAT_EQ(info->m_fValue, 1.0f) << "Index 1 follows the automation";
    EXPECT_FLOAT_EQ(p->m_pPlugin->TimeInfo().samplePos, 256.0 * (1 + 2 + 40 + 40 + 100));

    // A MIDI channel arrives as the plug-in's status byte.
    midi->SendMidiEvent(g.Id(), 144, 3, 60, 100);
    play.Block();
    ASSERT_EQ(echo->messages.size(), 2u);
    EXPECT_EQ(echo->messages[1], (MidiLog::Message{144, 1, 72, 100})) << "the link's channel is not carried";
}

TEST_F(VstPluginTest, SixtyFifthEventOfABlockIsDropped)
{
    Graph g;
    CInstVSTPlugin* p = Load(g, "TestTone.so");
    auto* midi = g.Make<CInstXMIDIIn>(kXMidiInType);
    auto* out = g.Make<CInstMonoOut>(kMonoOutType);
    auto* echo = g.Add<MidiLog>();
    g.Link(midi, 0, p, 0);
    g.Link(p, 0, out, 0);
    g.Link(p, 2, echo, 0);
    Player play(g, 64);
    play.Compile();

    for (int n = 0; n < 65; n++) midi->SendMidiEvent(g.Id(), 144, 1, n, 100);
    play.Block();
    ASSERT_EQ(echo->messages.size(), 64u) << "each note the plug-in got is echoed";
    EXPECT_EQ(echo->messages.back().data1, 63 + 12);
    // The queue is empty again for the next block.
    midi->SendMidiEvent(g.Id(), 144, 1, 100, 100);
    play.Block();
    ASSERT_EQ(echo->messages.size(), 65u);
    EXPECT_EQ(echo->messages.back().data1, 112);
}

TEST_F(VstPluginTest, CompanionsShowParametersAndCapabilities)
{
    Graph g;
    CInstVSTPlugin* p = Load(g, "TestTone.so");
    auto* info = g.Make<CInstVSTParameterInfo>(kParamInfoType);
    auto* index = g.Add<Values>(std::vector<int>{PinCode::Int});
    auto* cando = g.Make<CInstVSTCanDo>(kCanDoType);
    auto* text = g.Add<Texts>(1);
    auto* fired = g.Add<dsptest::Sink>(std::vector<int>{PinCode::Trigger, PinCode::Trigger});
    g.Link(p, 3, info, 0);
    g.Link(index, 0, info, 1);
    g.Link(p, 3, cando, 0);
    g.Link(text, 0, cando, 1);
    g.Link(cando, 1, fired, 0);
    g.Link(info, 2, fired, 1);

    struct Row {
        int index;
        const char *name, *display, *label;
        float value;
    };
    const Row rows[] = {
        {0, "Gain", "0.25", "", 0.25f},
        {2, "Tempo", "0", "bpm", 0.0f},
        {3, "Out Of Range", "Out Of Range", "Out Of Range", 0.0f},
        {200, "Out Of Range", "Out Of Range", "Out Of Range", 0.0f},
        {-1, "Out Of Range", "Out Of Range", "Out Of Range", 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        index->floats[0] = float(r.index);
        info->L2R_TriggerId(g.Id(), 1);
        EXPECT_STREQ(info->m_sName, r.name);
        EXPECT_STREQ(info->m_sDisplay, r.display);
        EXPECT_STREQ(info->m_sLabel, r.label);
        EXPECT_FLOAT_EQ(info->R2L_GetFloat(0, 0), r.value);
        CString s;
        EXPECT_STREQ(*info->R2L_GetString(&s, 0, 1, nullptr), r.name);
        EXPECT_STREQ(*info->R2L_GetString(&s, 0, 2, nullptr), r.display);
        EXPECT_STREQ(*info->R2L_GetString(&s, 0, 3, nullptr), r.label);
    }
    // A trigger at the plug-in input asks nothing.
    const size_t before = fired->triggers.size();
    info->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(fired->triggers.size(), before);

    // CanDo: the plug-in's answer; output 1 fires when it changes, and after a load always.
    struct Ask {
        const char* text;
        bool answer, fires;
    };
    const Ask asks[] = {{"receiveVstTimeInfo", true, true}, {"sendVstMidiEvent", true, false},
                        {"offline", false, true},           {"", false, false},
                        {"receiveVstMidiEvent", true, true}};
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.text);
        fired->triggers.clear();
        text->texts[0] = a.text;
        cando->L2R_TriggerId(g.Id(), 1);
        EXPECT_EQ(cando->R2L_GetBoolean(0, 1), a.answer);
        EXPECT_EQ(fired->triggers.size(), a.fires ? 1u : 0u);
    }
    fired->triggers.clear();
    cando->AfterLoad();
    EXPECT_EQ(fired->triggers, (std::vector<int>{0}));
    // A text longer than the interface's buffer is cut, not written past it.
    text->texts[0] = std::string(5000, 'x');
    cando->L2R_TriggerId(g.Id(), 1);
    EXPECT_FALSE(cando->R2L_GetBoolean(0, 1));

    // Without a plug-in the companions get no answer and keep what they have.
    auto* empty = g.Make<CInstVSTPlugin>(kVstPluginType);
    CVstParamInfo record;
    EXPECT_EQ(empty->R2L_GetHostedParamInfo(&record, 0, 0), 0);
    EXPECT_FALSE(empty->R2L_GetVstCanDo(0, "receiveVstMidiEvent", 0));
}

// Our own example effect (two inputs passed to two outputs) between a sine and two Mono Outs:
// the outputs carry the inputs of the block before, and start silent.
TEST_F(VstPluginTest, OwnEffectFileRunsThroughTheRingsOneBlockLate)
{
    ASSERT_TRUE(folder.AddVst(KV_OWN_EFFECT, "Effect.so"));
    Graph g;
    CInstVSTPlugin* p = Load(g, "Effect.so");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->m_pPlugin->m_sName, "Hosted Effect");
    EXPECT_EQ(InputCodes(p), (std::vector<int>{PinCode::Mono, PinCode::Mono}));
    EXPECT_EQ(OutputCodes(p), (std::vector<int>{PinCode::Mono, PinCode::Mono, PinCode::Template}));

    // The code moves each sample through the rings at the ring position, then advances it.
    const CString code = p->BuildCodeText();
    CString head;
    head.Format("mov eax,%d;\r\nmov eax,[eax];\r\nand eax,4095;\r\nshl eax,2;\r\n", int(intptr_t(&p->m_nRingPos)));
    EXPECT_EQ(code.Find(head), 0);
    CString input1, output0;
    input1.Format("push eax;\r\nadd eax,%d;\r\nfld in1[0];\r\nfstp [eax];\r\npop eax;\r\n",
                  int(intptr_t(p->m_inRings[1].get())));
    output0.Format("push eax;\r\nadd eax,%d;\r\nfld [eax];\r\nfstp out0[0];\r\npop eax;\r\n",
                   int(intptr_t(p->m_outRings[0].get())));
    EXPECT_GT(code.Find(input1), 0);
    EXPECT_GT(code.Find(output0), code.Find(input1));
    CString tail;
    tail.Format("mov eax,%d;\r\ninc [eax];\r\n", int(intptr_t(&p->m_nRingPos)));
    EXPECT_EQ(code.Right(tail.GetLength()), tail);

    // A ramp on input 0 (the sample counter) and a constant on input 1.
    auto* ramp = g.Add<Values>(std::vector<int>{PinCode::Float});
    auto* toPoly = g.Make<CInstBase>(kFloatToPolyType);
    auto* counter = g.Make<CInstBase>(343);  // Mono Counter: 0, 1, 2, ... per sample
    auto* left = g.Make<CInstMonoOut>(kMonoOutType);
    auto* right = g.Make<CInstMonoOut>(kMonoOutType);
    ramp->floats[0] = 0.5f;
    g.Link(ramp, 0, toPoly, 0);
    g.Link(counter, 0, p, 0);
    g.Link(toPoly, 0, p, 1);
    g.Link(p, 0, left, 0);
    g.Link(p, 1, right, 0);
    Player play(g, 128);
    play.Compile();

    std::vector<float> a = play.Block()[0];
    EXPECT_EQ(*std::max_element(a.begin(), a.end()), 0.0f) << "the first block hears nothing yet";
    std::vector<std::vector<float>> blocks;
    for (int b = 0; b < 3; b++) blocks.push_back(play.Block()[0]);
    const std::vector<float> constant = play.Block()[1];
    for (int b = 0; b < 3; b++)
        for (int f = 0; f < 128; f += 31) EXPECT_EQ(blocks[size_t(b)][size_t(f)], float(128 * b + f)) << b << " " << f;
    EXPECT_EQ(constant[5], 0.5f);
}

// Host blocks longer than the rings run as stretches of the rings' length: the ramp comes back
// whole, one stretch late, however long the host's blocks.
TEST_F(VstPluginTest, LongHostBlocksRunThePluginInStretchesOfItsRings)
{
    ASSERT_TRUE(folder.AddVst(KV_OWN_EFFECT, "Effect.so"));
    Graph g;
    CInstVSTPlugin* p = Load(g, "Effect.so");
    ASSERT_NE(p, nullptr);
    auto* counter = g.Make<CInstBase>(343);  // Mono Counter: 0, 1, 2, ... per sample
    auto* left = g.Make<CInstMonoOut>(kMonoOutType);
    g.Link(counter, 0, p, 0);
    g.Link(p, 0, left, 0);
    Player play(g, 128);
    play.Compile();
    const size_t block = 8192;
    std::vector<float> out(block);
    float* outputs[1] = {out.data()};
    std::vector<float> heard;
    for (int b = 0; b < 6; b++) {
        g.synth.ProcessBlock(nullptr, outputs, int(block), 0, 1, 1, 0, 1);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    // The counter heard one stretch (4096 samples) late: each sample 4096 above the one a
    // stretch before it, in the second half of every block as in the first.
    int wrong = 0;
    for (size_t k = 2 * block; k < heard.size(); k++)
        if (heard[k] != heard[k - 4096] + 4096.0f) wrong++;
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(heard.back(), 4096.0f);
}

// The sample counter through our own example effect into a Mono Out, played in host blocks of the
// given sizes (round and round) after the host told the engine `told` as its block size; the
// samples heard and the delay the design reports.
struct Render {
    std::vector<float> heard;
    int delay = 0;
};
Render RenderCounter(const std::vector<int>& blocks, int told, size_t frames)
{
    Graph g;
    auto* p = g.Make<CInstVSTPlugin>(kVstPluginType);
    if (!p->LoadPlugin("Effect.so")) return {};
    auto* counter = g.Make<CInstBase>(343);  // Mono Counter: 0, 1, 2, ... per sample
    auto* out = g.Make<CInstMonoOut>(kMonoOutType);
    g.Link(counter, 0, p, 0);
    g.Link(p, 0, out, 0);
    g.synth.m_hostBlockSize = told;
    Player(g).Compile();
    Render r;
    r.delay = g.synth.GetBlockDelay();  // as reported before the first block (0 when not told)
    std::vector<float> block(size_t(*std::max_element(blocks.begin(), blocks.end())));
    float* outputs[1] = {block.data()};
    for (size_t k = 0; r.heard.size() < frames; k++) {
        const int n = blocks[k % blocks.size()];
        g.synth.ProcessBlock(nullptr, outputs, n, 0, 1, 1, 0, 1);
        r.heard.insert(r.heard.end(), block.begin(), block.begin() + n);
    }
    r.heard.resize(frames);
    if (told == 0) r.delay = g.synth.GetBlockDelay();
    return r;
}

// Whatever the host's block size, and however the host or the shell splits its blocks, the
// hosted plug-in hears every input sample once and in order, and the design hears its results
// a fixed delay later (the block size, at most the rings' length) that it reports: the render
// is the block-of-1 render shifted by the difference in delay.
TEST_F(VstPluginTest, HostedPluginSamplesDoNotDependOnTheHostBlock)
{
    ASSERT_TRUE(folder.AddVst(KV_OWN_EFFECT, "Effect.so"));
    const size_t frames = 45000;
    const Render one = RenderCounter({1}, 1, frames);
    ASSERT_EQ(one.delay, 1);
    ASSERT_EQ(one.heard.size(), frames);
    EXPECT_EQ(one.heard[0], 0.0f);
    for (size_t t = 1; t < 20; t++) ASSERT_EQ(one.heard[t], float(t - 1)) << t;

    struct Case {
        const char* name;
        std::vector<int> blocks;
        int told, delay;
    };
    const Case cases[] = {
        {"1", {1}, 1, 1},
        {"7", {7}, 7, 7},
        {"512", {512}, 512, 512},
        {"4096", {4096}, 4096, 4096},
        {"4097", {4097}, 4097, 4096},
        {"8191", {8191}, 8191, 4096},
        {"16385", {16385}, 16385, 4096},
        {"20000", {20000}, 20000, 4096},
        // Blocks of 512 split at events, as the shell splits them at MIDI.
        {"512 split", {100, 412, 512, 1, 37, 474, 300, 200, 12}, 512, 512},
        // No block size told: the longest stretch yet, reported once it ran.
        {"untold 8192", {8192}, 0, 4096},
        {"untold 300", {300}, 0, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Render r = RenderCounter(c.blocks, c.told, frames);
        ASSERT_EQ(r.heard.size(), frames);
        EXPECT_EQ(r.delay, c.delay);
        int wrong = 0, firstWrong = -1;
        for (size_t t = 1; t + size_t(c.delay) - 1 < frames; t++) {
            if (r.heard[t + size_t(c.delay) - 1] == one.heard[t]) continue;
            if (wrong++ == 0) firstWrong = int(t);
        }
        EXPECT_EQ(wrong, 0) << "first at " << firstWrong;
        for (int t = 0; t < c.delay; t++) ASSERT_EQ(r.heard[size_t(t)], 0.0f) << "silence before the first result " << t;
    }
}

// A block of the host's size changing its mind: a longer delay puts silence in, a shorter one
// leaves samples out; nothing is heard twice or out of order.
TEST_F(VstPluginTest, ChangingTheBlockSizeKeepsTheOrder)
{
    ASSERT_TRUE(folder.AddVst(KV_OWN_EFFECT, "Effect.so"));
    Graph g;
    CInstVSTPlugin* p = Load(g, "Effect.so");
    auto* counter = g.Make<CInstBase>(343);
    auto* out = g.Make<CInstMonoOut>(kMonoOutType);
    g.Link(counter, 0, p, 0);
    g.Link(p, 0, out, 0);
    g.synth.m_hostBlockSize = 256;
    Player(g).Compile();
    std::vector<float> heard, block(1024);
    float* outputs[1] = {block.data()};
    auto play = [&](int n, int times) {
        for (int k = 0; k < times; k++) {
            g.synth.ProcessBlock(nullptr, outputs, n, 0, 1, 1, 0, 1);
            heard.insert(heard.end(), block.begin(), block.begin() + n);
        }
    };
    play(256, 4);
    EXPECT_EQ(g.synth.GetBlockDelay(), 256);
    g.synth.m_hostBlockSize = 1024;
    EXPECT_EQ(g.synth.GetBlockDelay(), 1024) << "reported before the next block runs";
    play(1024, 3);
    g.synth.m_hostBlockSize = 64;
    play(64, 40);
    EXPECT_EQ(g.synth.GetBlockDelay(), 64);
    float last = -1.0f;
    int zeros = 0;
    for (float v : heard) {
        if (v == 0.0f) {
            zeros++;
            continue;
        }
        EXPECT_GT(v, last);
        last = v;
    }
    EXPECT_EQ(last, float(heard.size() - 1 - 64)) << "heard 64 frames late at the end";
    EXPECT_EQ(zeros, 256 + (1024 - 256) + 1) << "the first delay and the growth in silence, and the counter's 0";
}

// Two plug-ins in a row add their delays, plug-ins side by side do not; an exported design that
// hosts a plug-in reports its delay to its host, and tells it again when the block size changes.
TEST_F(VstPluginTest, DesignsReportTheDelayOfTheirHostedPlugins)
{
    ASSERT_TRUE(folder.AddVst(KV_OWN_EFFECT, "Effect.so"));
    {
        Graph g;
        CInstVSTPlugin* a = Load(g, "Effect.so");
        CInstVSTPlugin* b = Load(g, "Effect.so");
        CInstVSTPlugin* c = Load(g, "Effect.so");
        auto* counter = g.Make<CInstBase>(343);
        auto* left = g.Make<CInstMonoOut>(kMonoOutType);
        auto* right = g.Make<CInstMonoOut>(kMonoOutType);
        g.Link(counter, 0, a, 0);
        g.Link(a, 0, b, 0);
        g.Link(b, 0, left, 0);
        g.Link(counter, 0, c, 0);
        g.Link(c, 0, right, 0);
        g.synth.m_hostBlockSize = 100;
        Player(g).Compile();
        EXPECT_EQ(g.synth.GetBlockDelay(), 200);
        EXPECT_EQ(c->GetBlockDelay(), 100);
        g.synth.m_hostBlockSize = 9000;
        EXPECT_EQ(g.synth.GetBlockDelay(), 2 * 4096);
    }

    const std::string design = folder.Root() + "/delay.bin", exported = folder.Root() + "/Delay.so";
    ASSERT_TRUE(WriteHostingDesign(design, kModuleMonoInType, 1, "Effect.so"));
    ASSERT_TRUE(kvtest::RunProgram({KV_MKPLUGIN, "--template", KV_TEMPLATE, "--out", exported, "--design", design,
                                     "--effect", "--id", "KvHd", "--name", "Hosting Delay"}));
    struct Listener : kv::VstHostListener {
        int ioChanged = 0;
        void OnIoChanged() override { ioChanged++; }
    } listener;
    kv::VstPluginHost host;
    host.SetListener(&listener);
    std::string error;
    ASSERT_EQ(host.Load(exported, error), kv::kVstLoadOk) << error;
    host.Open();
    host.SetSampleRate(44100.f);
    host.SetBlockSize(1024);
    host.Resume();
    EXPECT_EQ(host.InitialDelay(), 1024);
    EXPECT_EQ(listener.ioChanged, 1);
    ASSERT_GE(host.NumInputs(), 1);
    ASSERT_GE(host.NumOutputs(), 1);

    // What the host compensates is what it hears: an impulse comes back that many frames later.
    std::vector<std::vector<float>> ins(size_t(host.NumInputs()), std::vector<float>(1024, 0.f)),
        outs(size_t(host.NumOutputs()), std::vector<float>(1024, 0.f));
    std::vector<float*> pi, po;
    for (auto& c : ins) pi.push_back(c.data());
    for (auto& c : outs) po.push_back(c.data());
    auto impulseAt = [&](int blockSize) {
        for (auto& c : ins) std::fill(c.begin(), c.end(), 0.f);
        for (auto& c : ins) c[3] = 1.f;
        int at = -1;
        for (int b = 0; b < 4 && at < 0; b++) {
            host.Process(pi.data(), po.data(), blockSize);
            for (auto& c : ins) c[3] = 0.f;
            for (int f = 0; f < blockSize && at < 0; f++)
                if (outs[0][size_t(f)] != 0.f) at = b * blockSize + f - 3;
        }
        return at;
    };
    for (int b = 0; b < 3; b++) host.Process(pi.data(), po.data(), 1024);
    EXPECT_EQ(impulseAt(1024), host.InitialDelay());

    host.Suspend();
    host.SetBlockSize(256);
    host.Resume();
    EXPECT_EQ(host.InitialDelay(), 256);
    EXPECT_EQ(listener.ioChanged, 2);
    for (int b = 0; b < 12; b++) host.Process(pi.data(), po.data(), 256);
    EXPECT_EQ(impulseAt(256), host.InitialDelay());
    host.SetBlockSize(256);
    EXPECT_EQ(listener.ioChanged, 2) << "the same size again changes nothing";
    host.Unload();
}

// Our own example synth: MIDI in, a voice per note, two outputs.
TEST_F(VstPluginTest, OwnSynthFilePlaysNotes)
{
    ASSERT_TRUE(folder.AddVst(KV_OWN_SYNTH, "Synth.so"));
    Graph g;
    CInstVSTPlugin* p = Load(g, "Synth.so");
    ASSERT_NE(p, nullptr);
    // Its one audio input hears nothing in the design; MIDI comes after the audio inputs.
    EXPECT_EQ(InputCodes(p), (std::vector<int>{PinCode::Mono, PinCode::Midi}));
    auto* midi = g.Make<CInstXMIDIIn>(kXMidiInType);
    auto* out = g.Make<CInstMonoOut>(kMonoOutType);
    g.Link(midi, 0, p, 1);
    g.Link(p, 0, out, 0);
    Player play(g, 256);
    play.Compile();
    EXPECT_EQ(play.Level(0, 0, 4), 0.0);
    midi->SendMidiEvent(g.Id(), 144, 1, 69, 127);
    EXPECT_GT(play.Level(0, 4, 20), 0.01);
    // A4 through the example voice: 440 Hz.
    std::vector<float> samples;
    for (int b = 0; b < 100; b++) {
        const std::vector<float>& block = play.Block()[0];
        samples.insert(samples.end(), block.begin(), block.end());
    }
    EXPECT_NEAR(dsptest::CountedFrequency(dsptest::LowPassed(samples, 44100.0, 600.0), 44100.0), 440.0, 1.0);
}

// The block loop finds a hosted plug-in through the module pins between it and the Mono Out.
TEST_F(VstPluginTest, PluginInsideAModuleRuns)
{
    Graph g;
    auto* m = static_cast<CInstCustom*>(g.Create(1));
    auto place = [&](short type, int x) {
        CInstBase* c = CreateComponent(&g.synth, m, type, BYTE(x), 2);
        m->GetSchematic()->AddComponent(c);
        return c;
    };
    CInstBase* midiIn = place(73, 2);
    auto* p = static_cast<CInstVSTPlugin*>(place(kVstPluginType, 10));
    ASSERT_TRUE(p->LoadPlugin("TestTone.so"));
    CInstBase* monoOut = place(76, 30);
    m->CreateLink(midiIn, p, 0, 0);
    m->CreateLink(p, monoOut, 0, 0);
    m->UpdateBoxSize();
    ASSERT_EQ(m->GetInputCount(), 1);
    ASSERT_EQ(m->GetOutputCount(), 1);
    auto* midi = g.Make<CInstXMIDIIn>(kXMidiInType);
    auto* out = g.Make<CInstMonoOut>(kMonoOutType);
    g.Link(midi, 0, m, 0);
    g.Link(m, 0, out, 0);
    Player play(g, 256);
    play.Compile();
    ASSERT_EQ(g.synth.m_blockStartInsts, (std::vector<CInstBase*>{p}));
    midi->SendMidiEvent(g.Id(), 144, 1, 69, 127);
    EXPECT_NEAR(play.Level(0, 1, 20), 0.25 / std::sqrt(2.0), 0.01);
}

TEST_F(VstPluginTest, TwoInstancesOfOnePluginStayIndependent)
{
    Graph g;
    CInstVSTPlugin* a = Load(g, "TestTone.so");
    CInstVSTPlugin* b = Load(g, "TestTone.so");
    auto* midi = g.Make<CInstXMIDIIn>(kXMidiInType);
    auto* outA = g.Make<CInstMonoOut>(kMonoOutType);
    auto* outB = g.Make<CInstMonoOut>(kMonoOutType);
    auto* echoB = g.Add<MidiLog>();
    g.Link(midi, 0, a, 0);
    g.Link(midi, 0, b, 0);
    g.Link(a, 0, outA, 0);
    g.Link(b, 0, outB, 0);
    g.Link(b, 2, echoB, 0);
    b->m_pPlugin->Host().SetParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(a->m_pPlugin->Host().GetParameter(0), 0.25f);

    Player play(g, 256);
    play.Compile();
    midi->SendMidiEvent(g.Id(), 144, 1, 69, 127);
    EXPECT_NEAR(play.Level(0, 1, 40), 0.25 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(play.Level(1, 0, 40), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_EQ(echoB->messages.size(), 1u) << "each instance echoes only its own note";

    // One goes; the other plays on from the same library.
    g.module.GetSchematic()->RemoveComponent(a);
    delete a;
    play.Compile();
    EXPECT_NEAR(play.Level(1, 1, 20), 0.5 / std::sqrt(2.0), 0.02);
}

// The plug-in's settings travel in the record behind the file name, which a reader that takes the
// field as a plain text sees alone.
TEST_F(VstPluginTest, StateIsStoredWithTheDesignAndRestored)
{
    Graph g;
    CInstVSTPlugin* p = Load(g, "TestTone.so");
    kv::VstPluginHost& host = p->m_pPlugin->Host();
    host.SetProgram(1);
    host.SetParameter(0, 0.8f);
    host.SetParameter(1, 0.3f);
    const std::vector<BYTE> record = SaveRecord(p);

    // The record: type id, x, y, caption, name field, the pin counts.
    {
        std::vector<BYTE> copy(record);
        CMemFile file(copy.data(), unsigned(copy.size()), 0);
        CArchive ar(&file, CArchive::load);
        WORD type;
        BYTE x, y, ins, outs;
        CString caption, field;
        ar >> type >> x >> y >> caption >> field >> ins >> outs;
        EXPECT_EQ(type, kVstPluginType);
        EXPECT_STREQ(field.GetString(), "TestTone.so");
        EXPECT_GT(field.GetLength(), 12);
        EXPECT_EQ(ins, 1);
        EXPECT_EQ(outs, 4);
        EXPECT_EQ(ar.BytesLeft(), 0u);
    }

    Graph other;
    auto* back = static_cast<CInstVSTPlugin*>(LoadRecord(other, record));
    ASSERT_TRUE(back && back->m_pPlugin) << AllMessages();
    kv::VstPluginHost& restored = back->m_pPlugin->Host();
    EXPECT_EQ(restored.GetProgram(), 1);
    EXPECT_FLOAT_EQ(restored.GetParameter(0), 0.8f);
    EXPECT_FLOAT_EQ(restored.GetParameter(1), 0.3f);
    EXPECT_EQ(SaveRecord(back), record) << "saved again, the record is the same";

    // A record of the plain form (no settings) loads the plug-in with its defaults; damaged
    // settings say so and leave the defaults.
    struct Case {
        const char* what;
        CString field;
        bool damaged;
    };
    std::string damaged = std::string("TestTone.so") + '\0' + "KVR1" + std::string("\x01\x00\x00\x00\x00\x02\xff\xff", 8);
    std::string foreign = std::string("TestTone.so") + '\0' + "something else";
    const Case cases[] = {{"plain", "TestTone.so", false},
                          {"damaged", CString(damaged), true},
                          {"not ours", CString(foreign), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::MessageSink::Clear();
        Graph h;
        auto* q = static_cast<CInstVSTPlugin*>(LoadRecord(h, Record(c.field, 1, 4)));
        ASSERT_TRUE(q && q->m_pPlugin);
        EXPECT_FLOAT_EQ(q->m_pPlugin->Host().GetParameter(0), 0.25f);
        EXPECT_EQ(MessagesWith("stored settings are damaged"), c.damaged ? 1 : 0) << AllMessages();
        EXPECT_STREQ(q->m_sFileName, "TestTone.so");
    }
}

// A plug-in name read from a design: only names inside the VST folder load; files that are not
// plug-ins fail cleanly. Each leaves a component without a plug-in whose placeholder pins keep
// the stored links, whose first click says what is missing, and whose record is kept as read.
TEST_F(VstPluginTest, BadNamesAndBadFilesGiveAMessageAndAnEmptyComponent)
{
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_NOENTRY, "noentry.so"));
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_NULL, "null.so"));
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_BADMAGIC, "badmagic.so"));
    ASSERT_TRUE(InstallFolder::Write(folder.Vst() + "/text.so", "not a library\n"));
    std::string elf64(64, '\0');
    elf64.replace(0, 7, "\x7f" "ELF\x02\x01\x01");
    elf64[16] = 3;   // shared object
    elf64[18] = 62;  // x86-64
    ASSERT_TRUE(InstallFolder::Write(folder.Vst() + "/lib64.so", elf64));
    ASSERT_TRUE(InstallFolder::Copy(KV_TESTPLUGIN, folder.Root() + "/outside.so"));
    ASSERT_EQ(symlink((folder.Root() + "/outside.so").c_str(), (folder.Vst() + "/link.so").c_str()), 0);
    ASSERT_EQ(symlink("TestTone.so", (folder.Vst() + "/inside.so").c_str()), 0);

    struct Case {
        const char* name;
        const char* message;  // part of the message at load; null when it loads
    };
    const Case cases[] = {
        {"../outside.so", "climbs out of the plug-in folder"},
        {"..\\outside.so", "climbs out of the plug-in folder"},
        {"/usr/lib/vst/3BandEQ-vst.so", "is an absolute path"},
        {"link.so", "leads out of the plug-in folder"},
        {"missing.so", "does not exist"},
        {"text.so", "is not a plug-in library"},
        {"lib64.so", "is a 64-bit library"},
        {"noentry.so", "exports neither VSTPluginMain nor main"},
        {"null.so", "returned no effect"},
        {"badmagic.so", "is not a VST 2.x effect"},
        {"inside.so", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::MessageSink::Clear();
        Graph g;
        const std::vector<BYTE> record = Record(c.name, 2, 3);
        auto* p = static_cast<CInstVSTPlugin*>(LoadRecord(g, record));
        ASSERT_NE(p, nullptr);
        if (!c.message) {
            EXPECT_TRUE(p->m_pPlugin != nullptr) << AllMessages();
            continue;
        }
        EXPECT_EQ(p->m_pPlugin, nullptr);
        EXPECT_EQ(MessagesWith(c.message), 1) << AllMessages();
        EXPECT_EQ(p->m_bLoadFailed, 1);
        EXPECT_EQ(InputCodes(p), (std::vector<int>{PinCode::Template, PinCode::Template}));
        EXPECT_EQ(OutputCodes(p), (std::vector<int>(3, PinCode::Template)));
        EXPECT_EQ(SaveRecord(p), record);

        kv::MessageSink::Clear();
        CMouseEvent click;
        click.m_code = 0;
        p->OnMouse(&click);
        const std::string expected = "Failed to load the VST plugin:\n " + folder.Vst() + "/" + c.name +
                                     "\n\nCopy " + c.name + " to the VST folder and restart KV.";
        EXPECT_EQ(kv::MessageSink::Messages(), (std::vector<std::string>{expected}));
        // Nothing plays and nothing breaks when the design runs.
        auto* out = g.Make<CInstMonoOut>(kMonoOutType);
        g.Link(p, 0, out, 0);
        Player play(g, 64);
        play.Compile();
        EXPECT_EQ(play.Level(0, 0, 2), 0.0);
    }
}

// Stored links reach the placeholders of a plug-in that is missing at load, and the plug-in's
// own pins once it is there again.
TEST_F(VstPluginTest, StoredLinksSurviveAMissingPlugin)
{
    std::vector<BYTE> design;
    {
        Graph g;
        auto* m = static_cast<CInstCustom*>(g.Create(1));
        auto* p = static_cast<CInstVSTPlugin*>(CreateComponent(&g.synth, m, kVstPluginType, 2, 2));
        m->GetSchematic()->AddComponent(p);
        ASSERT_TRUE(p->LoadPlugin("TestTone.so"));
        auto* midi = CreateComponent(&g.synth, m, kXMidiInType, 0, 0);
        auto* out = CreateComponent(&g.synth, m, kMonoOutType, 20, 2);
        m->GetSchematic()->AddComponent(midi);
        m->GetSchematic()->AddComponent(out);
        m->CreateLink(midi, p, 0, 0);
        m->CreateLink(p, out, 1, 0);
        design = SaveModule(*m);
    }
    auto linkCount = [](CInstCustom* m) { return m->GetSchematic()->GetLinkCount(); };

    ASSERT_EQ(unlink((folder.Vst() + "/TestTone.so").c_str()), 0);
    std::vector<BYTE> again;
    {
        Graph g;
        CInstCustom* m = LoadModule(g, design);
        EXPECT_EQ(linkCount(m), 2);
        auto* p = dynamic_cast<CInstVSTPlugin*>(m->GetSchematic()->GetAt(0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_pPlugin, nullptr);
        EXPECT_EQ(p->GetOutput(1)->GetLinkCount(), 1);
        again = SaveModule(*m);
    }
    EXPECT_EQ(again, design) << "a design saved without its plug-in keeps everything";

    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN, "TestTone.so"));
    Graph g;
    CInstCustom* m = LoadModule(g, again);
    auto* p = dynamic_cast<CInstVSTPlugin*>(m->GetSchematic()->GetAt(0));
    ASSERT_TRUE(p && p->m_pPlugin);
    EXPECT_EQ(linkCount(m), 2);
    EXPECT_EQ(p->GetInput(0)->GetLinkCount(), 1);
    EXPECT_EQ(p->GetOutput(1)->GetLinkCount(), 1);
}

// What the plug-in reports on a thread of its own while the engine runs elsewhere waits for the
// next block, instead of for that thread.
TEST_F(VstPluginTest, ReportsFromAnotherThreadWaitForTheNextBlock)
{
    Graph g;
    CInstVSTPlugin* p = Load(g, "TestTone.so");
    auto* change = g.Make<CInstVSTParameterChange>(kParamChangeType);
    auto* echo = g.Add<MidiLog>();
    auto* out = g.Make<CInstMonoOut>(kMonoOutType);
    g.Link(p, 3, change, 0);
    g.Link(p, 2, echo, 0);
    g.Link(p, 0, out, 0);
    Player play(g, 64);
    play.Compile();
    {
        SynthLock engineBusy;
        std::thread plugin([&] {
            p->OnPluginAutomate(2, 0.5f);
            p->OnPluginMidiOut(0x93, 60, 90);
        });
        plugin.join();
        EXPECT_EQ(change->m_nLastIndex, 0);
        EXPECT_TRUE(echo->messages.empty());
    }
    play.Block();
    EXPECT_EQ(change->m_nLastIndex, 2);
    ASSERT_EQ(echo->messages.size(), 1u);
    EXPECT_EQ(echo->messages[0], (MidiLog::Message{144, 4, 60, 90}));

    // The host callback answers calls from other threads and opcodes it does not know.
    AEffect* effect = p->m_pPlugin->GetEffect();
    VstIntPtr version = 0, unknown = -1, cando = 0;
    std::thread other([&] {
        version = CVstHostedPlugin::HostCallback(effect, audioMasterVersion, 0, 0, nullptr, 0.f);
        unknown = CVstHostedPlugin::HostCallback(effect, 9999, 0, 0, nullptr, 0.f);
        cando = CVstHostedPlugin::HostCallback(effect, audioMasterCanDo, 0, 0, const_cast<char*>("receiveVstTimeInfo"),
                                               0.f);
    });
    other.join();
    EXPECT_EQ(version, 7);
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(cando, -1);
    VstTimeInfo* time = reinterpret_cast<VstTimeInfo*>(
        CVstHostedPlugin::HostCallback(effect, audioMasterGetTime, 0, 0, nullptr, 0.f));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->flags, 0);
    EXPECT_EQ(time->tempo, 120.0);
    EXPECT_EQ(time->sampleRate, 44100.0);
}

// The wrapper alone: the load results callers report, and the name of a plug-in.
TEST_F(VstPluginTest, WrapperLoadResults)
{
    struct Case {
        std::string path;
        int result;
    };
    ASSERT_TRUE(InstallFolder::Write(folder.Root() + "/text.so", "text"));
    const Case cases[] = {{KV_TESTPLUGIN, kHostedLoaded},
                          {folder.Root() + "/text.so", kHostedNoLibrary},
                          {folder.Root() + "/none.so", kHostedNoLibrary},
                          {KV_TESTPLUGIN_NOENTRY, kHostedNoEntry},
                          {KV_TESTPLUGIN_NULL, kHostedNoEffect},
                          {KV_TESTPLUGIN_BADMAGIC, kHostedNoEffect}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CVstHostedPlugin plugin(nullptr);
        CString error;
        EXPECT_EQ(plugin.Load(c.path.c_str(), 48000.0, 1024, &error), c.result);
        EXPECT_EQ(plugin.m_bLoaded, c.result == kHostedLoaded);
        EXPECT_EQ(error.IsEmpty(), c.result == kHostedLoaded) << error.GetString();
        if (c.result != kHostedLoaded) continue;
        EXPECT_STREQ(plugin.m_sName, "Test Tone");
        EXPECT_EQ(plugin.m_bSynth, 1);
        EXPECT_EQ(plugin.m_nInputs, 0);
        EXPECT_EQ(plugin.m_nOutputs, 2);
        EXPECT_TRUE(plugin.CanReceiveMidi());
        EXPECT_TRUE(plugin.CanSendMidi());
        EXPECT_FALSE(plugin.CanDo("bogus"));
        // Started at the engine's rate, resumed, with the largest block it will get.
        EXPECT_EQ(plugin.Host().SampleRate(), 48000.f);
        EXPECT_EQ(plugin.Host().BlockSize(), 1024);
        EXPECT_TRUE(plugin.Host().IsResumed());
        EXPECT_EQ(plugin.Dispatch(effGetProgram), 0);
    }
}

// The component's window: the plug-in's parameter list where its own editor cannot open (no
// display here), its picture in the box, and the chooser.
TEST_F(VstPluginTest, WindowShowsTheParameterListAndSizesTheBox)
{
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_EDITOR, "Editor.so"));
    Graph g;
    // Without a window that shows the design nothing opens; the box takes the window's size and
    // its picture is made when it is first drawn.
    CInstVSTPlugin* quiet = Load(g, "TestTone.so");
    ASSERT_NE(quiet->m_pEditorDlg, nullptr);
    EXPECT_EQ(quiet->m_pEditorDlg->m_hWnd, nullptr);
    EXPECT_EQ(quiet->m_pEditorDlg->m_pPicture, nullptr);
    EXPECT_EQ(quiet->m_fBoxWidth, 10.0f);
    EXPECT_EQ(quiet->m_fBoxHeight, 7.5f);

    EditorWindow editor;
    g.synth.m_pEditorWnd = &editor;
    CInstVSTPlugin* p = Load(g, "Editor.so");
    ASSERT_NE(p->m_pEditorDlg, nullptr);
    EXPECT_EQ(p->m_pEditorDlg->m_bEditorOpen, 0) << "no display: the plug-in's editor stays closed";
    CStringArray lines;
    p->m_pEditorDlg->GetParameterList(lines);
    std::vector<std::string> got;
    for (int i = 0; i < lines.GetSize(); i++) got.push_back(lines.GetAt(i).GetString());
    EXPECT_EQ(got, (std::vector<std::string>{"Test Tone", "Program: Soft", "Gain: 0.25", "Velocity: 0", "Tempo: 0 bpm"}));
    ASSERT_NE(p->m_pEditorDlg->m_pPicture, nullptr);
    EXPECT_EQ(p->m_pEditorDlg->m_nEditorWidth, 320);
    EXPECT_EQ(p->m_pEditorDlg->m_nEditorHeight, 240);
    EXPECT_EQ(p->m_fBoxWidth, 10.0f);
    EXPECT_EQ(p->m_fBoxHeight, 7.5f);
    EXPECT_EQ(p->GetOutput(0)->m_x, 12) << "the outputs stand right of the box";

    // Box geometry: the edit area and the bounds follow the box and the pins.
    EXPECT_TRUE(p->HitTestEditArea(1.0f, 1.0f));
    EXPECT_TRUE(p->HitTestEditArea(11.0f, 8.5f));
    EXPECT_FALSE(p->HitTestEditArea(11.5f, 2.0f));
    EXPECT_FALSE(p->HitTestEditArea(0.5f, 2.0f));
    p->m_x = 10;
    p->m_y = 20;
    int x, y, w, h;
    p->GetBounds(&x, &y, &w, &h, 8.0f);
    EXPECT_EQ(x, 72);
    EXPECT_EQ(y, 160);
    EXPECT_EQ(w, 112);
    EXPECT_EQ(h, 80) << "(2 x 4 pins + 2) x zoom beats (box height + 2) x zoom";
    p->m_fBoxHeight = 12.0f;
    p->GetBounds(&x, &y, &w, &h, 8.0f);
    EXPECT_EQ(h, 112);
    p->m_fBoxHeight = 7.5f;

    // A click on a loaded plug-in shows its window again; drawing the box works with and without.
    CMouseEvent click;
    p->OnMouse(&click);
    EXPECT_TRUE(p->m_pEditorDlg->IsWindowVisible());
    Gdiplus::Bitmap canvas(400, 400);
    Gdiplus::Graphics graphics(&canvas);
    p->Draw(&graphics, 8.0f, nullptr, nullptr);
    auto* empty = g.Make<CInstVSTPlugin>(kVstPluginType);
    empty->Draw(&graphics, 8.0f, nullptr, nullptr);

    // A click on an empty component opens the chooser with the folder's plug-in files; the
    // user picks one with the keys.
    std::vector<std::string> offered;
    auto chooser = [&] {
        CWnd* list = CWnd::GetFocus();
        auto* dialog = list ? dynamic_cast<CDlgVstSelect*>(list->GetParent()) : nullptr;
        if (!dialog) return;
        offered.clear();
        for (int i = 0; i < dialog->m_list.GetCount(); i++) {
            CString text;
            dialog->m_list.GetText(i, text);
            offered.push_back(text.GetString());
        }
    };
    using kv::wnd::Headless;
    Headless::Script([&] {
        chooser();
        Headless::KeyDown(VK_DOWN);
        Headless::KeyDown(VK_DOWN);
    });
    Headless::Script([] { Headless::KeyDown(VK_RETURN); });
    empty->OnMouse(&click);
    EXPECT_EQ(offered, (std::vector<std::string>{"Editor.so", "TestTone.so"}));
    ASSERT_NE(empty->m_pPlugin, nullptr);
    EXPECT_STREQ(empty->m_sFileName, "TestTone.so");
    // Cancelled, or confirmed without a choice, nothing loads.
    auto* other = g.Make<CInstVSTPlugin>(kVstPluginType);
    for (UINT key : {UINT(VK_ESCAPE), UINT(VK_RETURN)}) {
        Headless::Script([&] {
            if (key == VK_ESCAPE) Headless::KeyDown(VK_DOWN);
        });
        Headless::Script([key] { Headless::KeyDown(key); });
        other->OnMouse(&click);
        EXPECT_EQ(other->m_pPlugin, nullptr) << key;
    }
    g.synth.m_pEditorWnd = nullptr;
}

// The box of a loaded plug-in, drawn in a window that opened after the design loaded (as the
// editor opens a design file): the frame, the caption on the row above and the picture of the
// plug-in's window inside, not the bare pins.
TEST_F(VstPluginTest, ALoadedPluginIsDrawnWithItsBoxCaptionAndPicture)
{
    Graph g;
    CInstVSTPlugin* p = Load(g, "TestTone.so");
    ASSERT_NE(p, nullptr);
    p->m_x = 4;
    p->m_y = 3;
    EditorWindow editor;
    g.synth.m_pEditorWnd = &editor;
    const float zoom = 16.0f;
    const Gdiplus::ARGB paper = 0xFF2050A0;
    Gdiplus::Bitmap canvas(400, 400, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&canvas);
    graphics.Clear(Gdiplus::Color(paper));
    p->Draw(&graphics, zoom, nullptr, nullptr);
    g.synth.m_pEditorWnd = nullptr;

    // Pixels of a rectangle in grid units: how many differ from the paper, and how many are dark.
    auto count = [&](float gx, float gy, float gw, float gh, bool dark) {
        int n = 0;
        for (int y = int(gy * zoom); y < int((gy + gh) * zoom); y++)
            for (int x = int(gx * zoom); x < int((gx + gw) * zoom); x++) {
                Gdiplus::Color c;
                canvas.GetPixel(x, y, &c);
                if (dark ? c.GetR() + c.GetG() + c.GetB() < 200 : c.GetValue() != paper) n++;
            }
        return n;
    };
    const float left = p->m_x + 1, top = p->m_y + 1, w = p->m_fBoxWidth, h = p->m_fBoxHeight;
    ASSERT_EQ(w, 10.0f);
    const int inside = int((w - 1) * (h - 1) * zoom * zoom);
    EXPECT_EQ(count(left + 0.5f, top + 0.5f, w - 1, h - 1, false), inside) << "the box is filled";
    EXPECT_GT(count(left + 0.5f, top + 0.5f, w - 1, 1.5f, true), 8) << "the picture's first line, the plug-in's name";
    EXPECT_GT(count(left, top - 1, w, 1, true), 8) << "the caption above the box";
    EXPECT_EQ(count(left + w + 0.1f, top + h + 0.5f, 0.5f, 0.5f, false), 0) << "nothing beyond the box";
    ASSERT_NE(p->m_pEditorDlg, nullptr);
    ASSERT_NE(p->m_pEditorDlg->m_pPicture, nullptr) << "the picture was made as the box was first drawn";
    EXPECT_EQ(p->m_pEditorDlg->m_hWnd, nullptr) << "and no window opened for it";
}

TEST(VstSelect, SelectionKeepsIndexAndText)
{
    kv::wnd::Headless::Reset();
    CDlgVstSelect dialog;
    CStringArray items;
    items.Add("a.so");
    items.Add("b.so");
    dialog.SetItems(items);
    EXPECT_EQ(dialog.m_nSelected, -1);
    const struct {
        int index, selected;
        const char* text;
    } cases[] = {{1, 1, "b.so"}, {0, 0, "a.so"}, {2, -1, ""}, {-1, -1, ""}};
    for (const auto& c : cases) {
        dialog.OnSelChange(c.index);
        EXPECT_EQ(dialog.m_nSelected, c.selected) << c.index;
        EXPECT_STREQ(dialog.m_sSelected, c.text) << c.index;
    }
}

TEST(RecordData, TextAndDataTravelInOneField)
{
    const std::vector<BYTE> data = {0, 1, 2, 255, 0};
    CString field = JoinRecordData("name.so", data);
    EXPECT_STREQ(field.GetString(), "name.so") << "a plain reader sees the text";
    std::vector<BYTE> back;
    EXPECT_TRUE(SplitRecordData(field, back));
    EXPECT_STREQ(field, "name.so");
    EXPECT_EQ(field.GetLength(), 7);
    EXPECT_EQ(back, data);

    const struct {
        std::string field;
        bool tagged;
        const char* text;
    } cases[] = {{"plain.so", false, "plain.so"},
                 {std::string("a.so\0KVR", 8), false, "a.so"},
                 {std::string("a.so\0KVR1", 9), true, "a.so"},
                 {std::string("\0KVR1xyz", 8), true, ""}};
    for (const auto& c : cases) {
        CString f(c.field);
        EXPECT_EQ(SplitRecordData(f, back), c.tagged) << c.text;
        EXPECT_STREQ(f, c.text);
    }
}

// The factory makes each hosting type as its own class, named as the type table names it; a
// fresh component's record reads back to the same record.
TEST(HostingFamily, FactoryMakesEveryTypeAsItsOwnClass)
{
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    const struct {
        short type;
        bool (*isOwnClass)(CInstBase*);
    } types[] = {
        {kVstPluginType, [](CInstBase* c) { return dynamic_cast<CInstVSTPlugin*>(c) != nullptr; }},
        {kCanDoType, [](CInstBase* c) { return dynamic_cast<CInstVSTCanDo*>(c) != nullptr; }},
        {kParamInfoType, [](CInstBase* c) { return dynamic_cast<CInstVSTParameterInfo*>(c) != nullptr; }},
        {kParamChangeType, [](CInstBase* c) { return dynamic_cast<CInstVSTParameterChange*>(c) != nullptr; }},
        {kOwnPluginType, [](CInstBase* c) { return dynamic_cast<CInstKorvalumenPlugin*>(c) != nullptr; }},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        Graph g;
        CInstBase* c = g.Create(t.type);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(t.isOwnClass(c));
        CString name;
        c->GetName(&name);
        EXPECT_EQ(name.str(), FindComponentType(t.type)->name);
        const std::vector<BYTE> record = SaveRecord(c);
        CInstBase* back = LoadRecord(g, record);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(SaveRecord(back), record);
        // Without an engine too.
        std::unique_ptr<CInstBase> loose(CreateComponent(nullptr, nullptr, t.type, 0, 0));
        ASSERT_NE(loose, nullptr);
        EXPECT_TRUE(t.isOwnClass(loose.get()));
    }
    EXPECT_TRUE(kv::MessageSink::Messages().empty()) << AllMessages();
}

// A design that hosts the test synth, exported by kvmkplugin and run twice in one process as a
// host runs plug-ins: both instances host the same plug-in file, and each plays only its own
// notes, at the gain stored with its design.
TEST_F(VstPluginTest, TwoInstancesOfAnExportedDesignHostingOnePluginStayIndependent)
{
    const std::string design = folder.Root() + "/hosting.bin", exported = folder.Root() + "/Hosting.so";
    ASSERT_TRUE(WriteHostingDesign(design, kModuleMidiInType, 1, "TestTone.so",
                                   [](CInstVSTPlugin* p) { p->m_pPlugin->Host().SetParameter(0, 0.5f); }));
    ASSERT_TRUE(kvtest::RunProgram({KV_MKPLUGIN, "--template", KV_TEMPLATE, "--out", exported, "--design", design,
                                     "--synth", "--id", "KvHh", "--name", "Hosting Synth"}));

    kv::VstPluginHost a, b;
    std::string error;
    ASSERT_EQ(a.Load(exported, error), kv::kVstLoadOk) << error;
    ASSERT_EQ(b.Load(exported, error), kv::kVstLoadOk) << error;
    for (kv::VstPluginHost* h : {&a, &b}) {
        h->Open();
        h->SetSampleRate(44100.f);
        h->SetBlockSize(256);
        h->Resume();
    }
    ASSERT_GE(a.NumOutputs(), 1);
    std::vector<std::vector<float>> outA(size_t(a.NumOutputs()), std::vector<float>(256)),
        outB(size_t(b.NumOutputs()), std::vector<float>(256));
    std::vector<float*> pa, pb;
    for (auto& c : outA) pa.push_back(c.data());
    for (auto& c : outB) pb.push_back(c.data());
    std::vector<float> silence(256, 0.f);
    std::vector<float*> in(size_t(std::max(a.NumInputs(), 1)), silence.data());
    auto level = [&](int blocks) {
        double sa = 0, sb = 0;
        for (int k = 0; k < blocks; k++) {
            a.Process(in.data(), pa.data(), 256);
            b.Process(in.data(), pb.data(), 256);
            for (int f = 0; f < 256; f++) sa += double(outA[0][size_t(f)]) * outA[0][size_t(f)];
            for (int f = 0; f < 256; f++) sb += double(outB[0][size_t(f)]) * outB[0][size_t(f)];
        }
        return std::make_pair(std::sqrt(sa / (256.0 * blocks)), std::sqrt(sb / (256.0 * blocks)));
    };
    auto note = [](kv::VstPluginHost& h, int key) {
        VstMidiEvent e = {};
        e.type = kVstMidiType;
        e.byteSize = sizeof e;
        e.midiData[0] = char(0x90);
        e.midiData[1] = char(key);
        e.midiData[2] = 127;
        kv::VstEventList list;
        list.Set(&e, 1);
        h.ProcessEvents(list.Events());
    };
    EXPECT_EQ(level(4), std::make_pair(0.0, 0.0));
    note(a, 69);
    auto [soundA, silentB] = level(40);
    EXPECT_NEAR(soundA, 0.5 / std::sqrt(2.0), 0.02) << "the stored gain of the hosted synth";
    EXPECT_EQ(silentB, 0.0) << "the other instance heard no note";
    note(b, 81);
    auto [stillA, soundB] = level(40);
    EXPECT_NEAR(stillA, soundA, 0.01);
    EXPECT_NEAR(soundB, 0.5 / std::sqrt(2.0), 0.02);
    a.Unload();
    EXPECT_NEAR(level(10).second, soundB, 0.01) << "one instance goes, the other plays on";
}

// A plug-in file whose design hosts the same file, through the plug-in folders under another name
// (a link to the one file) or a copy of it there: the load already in progress is not started again inside
// itself; the design loads, with the inner plug-in refused and said so. The own-plug-in component
// loads such a file through the same path.
TEST_F(VstPluginTest, APluginFileThatHostsItselfIsNotLoadedInsideItself)
{
    ASSERT_TRUE(folder.AddVst(KV_OWN_EFFECT, "Self.so"));
    ASSERT_TRUE(folder.AddOwn(KV_OWN_EFFECT, "Self.so"));
    const std::string design = folder.Root() + "/self.bin", exported = folder.Root() + "/Selfish.so";
    {
        DesignBuilder d;
        auto* p = static_cast<CInstVSTPlugin*>(d.Place(kVstPluginType, 10, 2));
        ASSERT_TRUE(p->LoadPlugin("Self.so")) << AllMessages();
        auto* own = static_cast<CInstKorvalumenPlugin*>(d.Place(kOwnPluginType, 10, 12));
        ASSERT_TRUE(own->LoadPlugin("Self.so")) << AllMessages();
        CInstBase* out = d.Place(76, 30, 2, "Out");
        d.Connect(p, 0, out, 0);
        ASSERT_TRUE(d.Write(design));
    }
    ASSERT_TRUE(kvtest::RunProgram({KV_MKPLUGIN, "--template", KV_TEMPLATE, "--out", exported, "--design", design,
                                     "--id", "KvSf", "--name", "Selfish"}));
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "linked into both folders" : "copied into both folders");
        for (const std::string& at : {folder.Vst() + "/Self.so", folder.Own() + "/Self.so"}) {
            ASSERT_EQ(unlink(at.c_str()), 0);
            if (link) {
                ASSERT_EQ(::link(exported.c_str(), at.c_str()), 0);
            }
            else ASSERT_TRUE(InstallFolder::Copy(exported, at));
        }
        if (link) {
            // What the loaded plug-in's own host side answers while its file builds on the thread.
            kv::PluginLoadChain building(exported);
            kv::VstPluginHost again;
            std::string error;
            EXPECT_EQ(again.Load(folder.Vst() + "/Self.so", error), kv::kVstLoadNoLibrary);
            EXPECT_NE(error.find("is being loaded already"), std::string::npos) << error;
            kv::PluginLoadChain twice(folder.Own() + "/Self.so");
            EXPECT_FALSE(twice.Entered());
        }
        // The refusals are said inside the loaded plug-in (to its own message sink).
        Graph g;
        auto* p = g.Make<CInstVSTPlugin>(kVstPluginType);
        EXPECT_TRUE(p->LoadPlugin("Self.so")) << AllMessages();
        auto* own = g.Make<CInstKorvalumenPlugin>(kOwnPluginType);
        EXPECT_TRUE(own->LoadPlugin("Self.so")) << AllMessages();
    }
}

// What this process holds of memory itself: bytes the allocator has handed out and not had back,
// and bytes mapped (libraries, generated code, thread stacks). Under user-mode emulation the
// resident size also counts the emulator's own memory, which grows with every thread started.
struct MemoryUse {
    long allocated = 0;
    long mapped = 0;
    static MemoryUse Now()
    {
        MemoryUse m;
        const struct mallinfo2 info = mallinfo2();
        m.allocated = long(info.uordblks + info.hblkhd);
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            unsigned long from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2) m.mapped += long(to - from);
        }
        return m;
    }
};

// A component that loads its plug-in from a stored record, and goes again with its module, leaves
// nothing behind once the library is let go, over many such loads: as in a design that is loaded
// again and again, or a host that opens and closes a plug-in that hosts another.
TEST_F(VstPluginTest, LoadingAndUnloadingAPluginAgainAndAgainKeepsMemoryFlat)
{
    std::vector<BYTE> record;
    {
        Graph g;
        record = SaveRecord(Load(g, "TestTone.so"));
    }
    Graph g;
    auto cycle = [&] {
        CInstCustom module(&g.synth, nullptr, GetSymbol(1), 0, 0);
        std::vector<BYTE> copy(record);
        CMemFile file(copy.data(), unsigned(copy.size()), 0);
        CArchive ar(&file, CArchive::load);
        WORD type = 0;
        ar >> type;
        CInstBase* c = CreateComponent(&g.synth, &module, short(type), 0, 0);
        ASSERT_TRUE(c);
        module.GetSchematic()->AddComponent(c);
        c->Load(ar, GetFileVersion());
        ASSERT_TRUE(static_cast<CInstVSTPlugin*>(c)->m_pPlugin) << AllMessages();
    };
    for (int i = 0; i < 10; i++) cycle();
    const MemoryUse before = MemoryUse::Now();
    const int kCycles = 200;
    for (int i = 0; i < kCycles; i++) cycle();
    const MemoryUse after = MemoryUse::Now();
    EXPECT_LT(after.allocated - before.allocated, 8 * 1024) << "bytes still allocated after " << kCycles << " loads";
    EXPECT_LE(after.mapped, before.mapped) << "bytes still mapped after " << kCycles << " loads";
}

// The lowest thread-specific key free now: the one the next pthread_key_create would take.
pthread_key_t NextFreeKey()
{
    pthread_key_t key;
    EXPECT_EQ(pthread_key_create(&key, nullptr), 0);
    pthread_key_delete(key);
    return key;
}

// Our own effect file loaded, opened, run, closed and let go over and over through the bare host:
// the library is unloaded and loaded afresh each time, so whatever it left running or registered
// in the process after its unload would bring the process down within a few rounds, and what it
// takes from the process at each load and never gives back (thread-specific keys, of which a
// process has only 1024) would run out after some hundred loads.
TEST(OwnPluginFile, LoadOpenCloseUnloadAgainAndAgain)
{
    auto cycle = [] {
        kv::VstPluginHost host;
        std::string error;
        ASSERT_EQ(host.Load(KV_OWN_EFFECT, error), kv::kVstLoadOk) << error;
        host.Open();
        host.SetSampleRate(44100.f);
        host.SetBlockSize(64);
        host.Resume();
        static float in[2][64], out[2][64];
        float* ins[] = {in[0], in[1]};
        float* outs[] = {out[0], out[1]};
        AEffect* effect = host.Effect();
        for (int k = 0; k < 4; k++) effect->processReplacing(effect, ins, outs, 64);
        host.Suspend();
        host.Unload();
    };
    cycle();
    const pthread_key_t firstFree = NextFreeKey();
    for (int i = 0; i < 50; i++) {
        SCOPED_TRACE(i);
        cycle();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(NextFreeKey(), firstFree) << "thread-specific keys left behind by 50 loads";
}

}  // namespace
