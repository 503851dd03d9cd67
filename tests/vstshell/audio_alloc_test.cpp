// The audio thread allocates nothing while the plug-in plays: MIDI in, the blocks split at the
// events' offsets, MIDI out to the host, the voices that start, sound and end. This program puts its
// own malloc and free in front of the C library's and counts, per thread, the allocations and frees
// made while a thread asks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <execinfo.h>

#include "components/dsp/MidiToPoly.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/PluginApp.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "plugin/VstPlugin.h"
#include "tests/vstshell/shell_fixture.h"
#include "tools/designfile/designfile.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {
// Initial-exec thread-locals of the program itself: reading them allocates nothing.
__thread bool t_counting = false;
__thread long t_allocations = 0;
__thread long t_frees = 0;
// With KV_ALLOC_TRACE set, the stacks of the first allocations counted, for a test to print.
void* g_trace[40][10];
int g_traced = 0;
__thread bool t_tracing = false;
// With KV_ALLOC_TRACE set: prints the stacks kept.
void PrintTraces() {
    if (!getenv("KV_ALLOC_TRACE")) return;
    for (int i = 0; i < g_traced; i++) {
        fprintf(stderr, "allocation %d:\n", i);
        backtrace_symbols_fd(g_trace[i], 10, 2);
    }
}
void Count() {
    if (!t_counting) return;
    ++t_allocations;
    if (t_tracing || g_traced >= 40 || !getenv("KV_ALLOC_TRACE")) return;
    t_tracing = true;
    backtrace(g_trace[g_traced++], 10);
    t_tracing = false;
}
}  // namespace

extern "C" {
void* malloc(size_t size) noexcept {
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
    Count();
    return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
    Count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    Count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    Count();
    void* block = __libc_memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
void free(void* block) noexcept {
    if (t_counting && block) ++t_frees;
    __libc_free(block);
}
}

namespace {

// The host: answers the time (the transport plays) and counts the events the plug-in sends, with
// nothing allocated on the way.
std::atomic<int> g_eventsOut{0};
std::atomic<int> g_blocksOut{0};
VstTimeInfo g_time{};

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&g_time);
    case audioMasterProcessEvents:
        g_blocksOut++;
        g_eventsOut += static_cast<VstEvents*>(ptr)->numEvents;
        return 1;
    default: return 0;
    }
}

CInstBase* FindType(CInstCustom* module, short typeId) {
    CSchematic* s = module->GetSchematic();
    for (int i = 0; i < s->GetCount(); i++)
        if (s->GetAt(i)->GetTypeId() == typeId) return s->GetAt(i);
    return nullptr;
}

CInstBase* Add(CSynth& synth, CInstCustom* module, short typeId, int x, int y) {
    CInstBase* c = CreateComponent(&synth, module, typeId, x, y);
    EXPECT_NE(c, nullptr) << typeId;
    if (c) module->GetSchematic()->AddComponent(c);
    return c;
}

class AudioThread : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::UseHeadlessWindows();
        g_eventsOut = 0;
        g_blocksOut = 0;
        g_time.sampleRate = 44100;
        g_time.tempo = 120;
        g_time.flags = kVstTransportPlaying | kVstTempoValid;
    }
    void TearDown() override {
        plugin.reset();
        delete g_pPluginFile;
        g_pPluginFile = nullptr;
    }

    // The example synth, whose MIDI input also goes straight out through a MIDI output.
    void MakeExampleWithMidiOut() {
        char dir[] = "/tmp/kvaudioallocXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string path = std::string(dir) + "/design.bin";
        ASSERT_TRUE(kvtest::RunProgram({KV_MKDESIGN, "--out", path}));
        CSynth synth;
        std::string error;
        CInstCustom* module = kvtools::LoadDesignFile(synth, path, error);
        unlink(path.c_str());
        rmdir(dir);
        ASSERT_NE(module, nullptr) << error;
        shelltest::ConnectEdited(module, FindType(module, 73), 0, Add(synth, module, 74, 2, 120), 0);
        Install(module);
    }
    // MIDI in to MIDI out, audio in to audio out.
    void MakeThrough() {
        CSynth synth;
        auto* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
        synth.m_pRootModule->GetSchematic()->AddComponent(module);
        shelltest::ConnectEdited(module, Add(synth, module, 73, 2, 2), 0, Add(synth, module, 74, 20, 2), 0);
        for (int y : {10, 20}) shelltest::ConnectEdited(module, Add(synth, module, 75, 2, y), 0, Add(synth, module, 76, 20, y), 0);
        Install(module);
    }
    void Install(CInstCustom* module) {
        module->UpdateBoxSize();
        shelltest::InstallDesign(module, "KvAl", 1, "Allocations");
        plugin.reset(new CVstPlugin(Host, 1, 1));
        WaitForWaveTables();
        ASSERT_EQ(plugin->canDo(const_cast<char*>("sendVstMidiEvent")), 1);
    }

    // Plays the blocks on an audio thread of its own, each block's events first: the first ones
    // as they come, then `rounds` times the others, counting what the thread allocates meanwhile.
    long Play(const std::vector<VstEvents*>& first, const std::vector<VstEvents*>& counted, int rounds) {
        std::vector<float> a(kFrames), b(kFrames);
        float* buffers[2] = {a.data(), b.data()};
        long allocations = -1;
        peak = 0.f;
        std::thread audio([&] {
            auto play = [&](VstEvents* e) {
                plugin->processEvents(e);
                plugin->processReplacing(buffers, buffers, kFrames);
                for (float v : a) peak = std::max(peak, std::abs(v));
            };
            for (VstEvents* e : first) play(e);
            t_counting = true;
            for (int round = 0; round < rounds; round++)
                for (VstEvents* e : counted) play(e);
            t_counting = false;
            allocations = t_allocations;
            freed = t_frees;
        });
        audio.join();
        if (allocations != 0) PrintTraces();
        return allocations;
    }

    // The first block sets up the block loop: a block without events before the counting.
    void WarmUp() {
        shelltest::EventBlock none;
        Play({none.Get()}, {}, 0);
    }

    static const int kFrames = 256;
    std::unique_ptr<CVstPlugin> plugin;
    float peak = 0.f;
    long freed = 0;  // blocks the last Play freed on its audio thread
};

// Events of every kind the design takes, at offsets that split the blocks: notes that start and
// end in the block, a controller, a pitch bend, channel pressure.
std::vector<VstEvents*> Blocks(std::vector<shelltest::EventBlock>& blocks, bool notes, int* sent) {
    std::vector<VstEvents*> events;
    for (size_t b = 0; b < blocks.size(); b++) {
        const int note = 48 + 3 * int(b);
        if (notes) {
            blocks[b].Midi(5, 0x90, note, 100);
            blocks[b].Midi(5, 0x90, note + 4, 90);
            blocks[b].Midi(250, 0x80, note, 0);
            blocks[b].Midi(250, 0x80, note + 4, 0);
        }
        blocks[b].Midi(130, 0xB0, 1, int(b));
        blocks[b].Midi(200, 0xE0, 0, 64 + int(b));
        blocks[b].Midi(220, 0xD0, 40, 0);
        *sent += notes ? 7 : 3;
        events.push_back(blocks[b].Get());  // made before the audio thread runs
    }
    return events;
}

TEST_F(AudioThread, MidiInAndOutAndTheBlocksAllocateNothing) {
    MakeThrough();
    std::vector<shelltest::EventBlock> blocks(16);
    int sent = 0;
    std::vector<VstEvents*> events = Blocks(blocks, true, &sent);
    EXPECT_EQ(Play(events, events, 3), 0) << "allocations on the audio thread in 48 blocks";
    EXPECT_EQ(g_eventsOut.load(), 4 * sent) << "every event went out again";
    EXPECT_EQ(g_blocksOut.load(), 4 * 16);
}

// The example synth plays held notes: its voices and MIDI out allocate nothing from block to block,
// nor when the notes end.
TEST_F(AudioThread, TheExampleSynthsVoicesPlayWithoutAllocating) {
    MakeExampleWithMidiOut();
    shelltest::EventBlock chord, release;
    for (int note : {48, 52, 55, 60, 64, 67, 72, 76}) {
        chord.Midi(note, 0x90, note, 100);
        release.Midi(note, 0x80, note, 0);
    }
    std::vector<shelltest::EventBlock> blocks(16);
    int sent = 0;
    std::vector<VstEvents*> events = Blocks(blocks, false, &sent);
    std::vector<VstEvents*> first{chord.Get()};
    first.insert(first.end(), events.begin(), events.end());
    EXPECT_EQ(Play(first, events, 3), 0) << "allocations on the audio thread in 48 blocks of held notes";
    EXPECT_GT(peak, 0.01f) << "the notes sound";
    EXPECT_EQ(g_eventsOut.load(), 8 + 4 * sent);
    EXPECT_EQ(Play({}, {release.Get()}, 1), 0) << "allocations as the notes end";
    EXPECT_EQ(Play({}, events, 1), 0) << "allocations as the notes fade";
}

// What the example's MIDI to Poly holds: its processes and the lanes that hold a note.
struct Voices {
    int processes = 0;
    int held = 0;
};
Voices VoicesOf(CVstPlugin& plugin) {
    Voices v;
    CSynth* synth = plugin.GetSynth();
    SynthLock lock;
    for (CInstBase* source : synth->m_polySources)
        if (auto* midi = dynamic_cast<CInstMidiToPoly*>(source)) {
            v.processes += midi->GetProcessCount();
            for (int i = 0; i < midi->GetProcessCount(); i++)
                for (int k = 0; k < kLaneCount; k++) v.held += midi->GetProcess(i)->m_sounding[k];
        }
    return v;
}

// Chords of `notes` keys from `key` on, each held `held` blocks and then let go, the next one
// `gap` blocks later; `fade` blocks after the last one. The release of the example's envelope
// lasts about 26 blocks: a short gap starts voices while others still sound in their release.
// With `pedal`, the sustain pedal is down from the first chord until the block after the last one
// is let go: the note-offs wait for it.
struct Phrase {
    const char* what;
    int notes, chords, held, gap, fade;
    bool pedal;
};
std::vector<VstEvents*> Events(const Phrase& phrase, int key, std::vector<shelltest::EventBlock>& blocks) {
    const int length = phrase.chords * (phrase.held + phrase.gap) + phrase.fade;
    blocks.assign(size_t(length), shelltest::EventBlock());
    for (int c = 0; c < phrase.chords; c++) {
        const int start = c * (phrase.held + phrase.gap);
        for (int n = 0; n < phrase.notes; n++) {
            // Keys a chord apart never repeat within the phrase; offsets spread over the block.
            const int note = key + c * phrase.notes + n;
            blocks[size_t(start)].Midi((7 * n) % 250, 0x90, note, 64 + n);
            blocks[size_t(start + phrase.held)].Midi((11 * n) % 250, 0x80, note, 0);
        }
    }
    if (phrase.pedal) {
        blocks.front().Midi(0, 0xB0, 64, 127);
        blocks[size_t((phrase.chords - 1) * (phrase.held + phrase.gap) + phrase.held + 1)].Midi(0, 0xB0, 64, 0);
    }
    std::vector<VstEvents*> events;
    for (auto& b : blocks) events.push_back(b.Get());
    return events;
}

// New notes, once the design is made: notes that start and end, more voices than one sound
// process holds (four), voices that end and new ones in the processes they left, chords over the
// releases of the ones before. Nothing of it allocates on the audio thread.
TEST_F(AudioThread, TheExampleSynthPlaysNewNotesWithoutAllocating) {
    MakeExampleWithMidiOut();
    WarmUp();
    const Phrase phrases[] = {
        {"single notes, each fading out before the next", 1, 3, 4, 30, 0, false},
        {"single notes over the releases of the ones before", 1, 12, 2, 1, 0, false},
        {"chords of six (two processes), each ending before the next", 6, 2, 4, 30, 0, false},
        {"chords of eight over the releases of the ones before", 8, 3, 3, 4, 0, false},
        {"one note at a time into lanes that voices have left", 1, 6, 1, 6, 30, false},
        {"chords held by the sustain pedal", 4, 4, 2, 1, 30, true},
    };
    int key = 24;
    for (const Phrase& phrase : phrases) {
        std::vector<shelltest::EventBlock> blocks;
        std::vector<VstEvents*> events = Events(phrase, key, blocks);
        key = 24 + (key + 13) % 40;  // other keys than the phrase before
        EXPECT_EQ(Play({}, events, 1), 0) << phrase.what;
        EXPECT_EQ(freed, 0) << phrase.what;
        EXPECT_GT(peak, 0.01f) << phrase.what << ": the notes sound";
    }
    // Let every voice end: their processes are free again.
    std::vector<shelltest::EventBlock> quiet(40);
    std::vector<VstEvents*> rest;
    for (auto& b : quiet) rest.push_back(b.Get());
    EXPECT_EQ(Play({}, rest, 1), 0) << "as the last voices end";
    EXPECT_EQ(freed, 0) << "as the last voices end";
    EXPECT_EQ(VoicesOf(*plugin).processes, 0);
}

// More voices at once than the engine keeps sound processes for: every note sounds (the audio
// thread makes the processes the pool lacks), and another thread fills the pool again meanwhile,
// so that as many new voices as it holds, played over the ones that sound, allocate nothing.
TEST_F(AudioThread, MoreVoicesThanThePoolHoldsAllSound) {
    MakeExampleWithMidiOut();
    const CSoundProcessPool& pool = plugin->GetSynth()->m_processPool;
    const int room = kLaneCount * pool.GetTarget();
    ASSERT_GT(room, 0);
    ASSERT_EQ(pool.GetCount(), pool.GetTarget()) << "filled when the design was made";
    WarmUp();
    const int many = room + 12;
    shelltest::EventBlock chord, more, release;
    for (int n = 0; n < many; n++) chord.Midi(n % 200, 0x90, 20 + n, 100);
    for (int n = 0; n < room; n++) more.Midi(n % 200, 0x90, 20 + many + n, 90);
    for (int n = 0; n < many + room; n++) release.Midi(n % 200, 0x80, 20 + n, 0);

    EXPECT_GT(Play({}, {chord.Get()}, 1), 0) << "the pool was short of processes";
    Voices v = VoicesOf(*plugin);
    EXPECT_EQ(v.held, many) << "every note holds a lane";
    EXPECT_EQ(v.processes, (many + kLaneCount - 1) / kLaneCount);
    EXPECT_GT(peak, 0.01f);

    kvtest::WaitUntil(60, [&] { return pool.GetCount() >= pool.GetTarget(); });
    EXPECT_EQ(pool.GetCount(), pool.GetTarget()) << "topped up while the notes sound";
    EXPECT_EQ(Play({}, {more.Get()}, 1), 0) << "allocations for as many new voices as the pool holds";
    EXPECT_EQ(VoicesOf(*plugin).held, many + room);

    std::vector<shelltest::EventBlock> quiet(40);
    std::vector<VstEvents*> rest{release.Get()};
    for (auto& b : quiet) rest.push_back(b.Get());
    EXPECT_EQ(Play({}, rest, 1), 0) << "allocations as the voices end";
    EXPECT_EQ(freed, 0) << "frees as the voices end";
    EXPECT_EQ(VoicesOf(*plugin).processes, 0);
}

// The first blocks after the plug-in is made, with their notes, find everything ready: the block
// driver's room and code memory are made with the engine, the voices' processes at the compile.
TEST_F(AudioThread, TheFirstBlocksAllocateNothing) {
    MakeExampleWithMidiOut();
    shelltest::EventBlock chord;
    for (int note : {48, 52, 55, 60}) chord.Midi(note, 0x90, note, 100);
    std::vector<shelltest::EventBlock> blocks(4);
    int sent = 0;
    std::vector<VstEvents*> events = Blocks(blocks, false, &sent);
    events.insert(events.begin(), chord.Get());
    EXPECT_EQ(Play({}, events, 1), 0) << "allocations on the audio thread in the first blocks";
    EXPECT_GT(peak, 0.01f) << "the notes sound";
}

// A design that automates its parameters from the audio thread and asks for the display's update
// after each: in an even block every parameter once and one again (more calls than a thread's
// queue holds in its ring, 64), in an odd block a flood: the parameters one after the other
// 3,000 times (more than the instance's room holds).
class AutomatingDesign : public shelltest::FakeDesign {
public:
    static const int kParams = 150, kTwice = 7, kFlood = 3000;
    AutomatingDesign() : FakeDesign(nullptr) {}
    void ProcessBlock(float**, float**, int, int, BYTE, BYTE) override {
        ++block;
        if (block % 2 == 0) {
            for (int i = 0; i < kParams; i++) Automate(i, Value(block, i));
            Automate(kTwice, Value(block, kParams));
        } else {
            for (int k = 0; k < kFlood; k++) Automate(k % kParams, Value(block, k));
        }
    }
    int GetProgram() override { return program; }
    // The value given by the block's k-th call.
    static float Value(int block, int k) { return float(block * 10000 + k); }
    int block = 0;

private:
    void Automate(int index, float value) {
        void* args[2] = {&index, &value};
        CVstPlugin::EngineCallback(plugin, kSynthMsgAutomate, args);
        CVstPlugin::EngineCallback(plugin, kSynthMsgUpdateDisplay, nullptr);
    }
};

// What the host was told, kept in room made before the blocks: for an automation its index and
// the value the host reads inside it.
struct HostHeard {
    bool display;
    int index;
    float value;
};
HostHeard g_heard[16384];
std::atomic<int> g_heardCount{0};

VstIntPtr VSTCALLBACK AutomationHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterAutomate:
    case audioMasterUpdateDisplay: {
        const int n = g_heardCount++;
        if (n < 16384)
            g_heard[n] = opcode == audioMasterAutomate ? HostHeard{false, index, effect->getParameter(effect, index)}
                                                       : HostHeard{true, -1, 0.f};
        return 1;
    }
    default: return 0;
    }
}

// Blocks that automate more parameters than a thread's queue holds in its ring, and blocks that
// flood the host with more calls than the instance keeps room for, allocate nothing on the audio
// thread. The host hears the first kind's calls as they came, each with its value, and of the
// flood at least each parameter's last value, its last report of a parameter being that value,
// and the display's update after it.
TEST(AudioThreadCalls, AutomatingMoreThanTheQueuesRingOrTheRoomAllocatesNothing) {
    shelltest::UseHeadlessWindows();
    CPluginHeader header = shelltest::MakeHeader("KvAu", 0);
    header.numParams = AutomatingDesign::kParams;
    auto* design = new AutomatingDesign;
    std::unique_ptr<shelltest::TestPlugin> plugin(
        new shelltest::TestPlugin(header, design, shelltest::Pins{0, 2, 0, 0}, AutomationHost));
    AEffect* e = plugin->getAeffect();
    e->dispatcher(e, effSetBlockSize, 0, 64, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    std::vector<float> a(64), b(64);
    float* outs[2] = {a.data(), b.data()};
    const int params = AutomatingDesign::kParams;
    std::thread audio([&] { e->processReplacing(e, nullptr, outs, 64); });  // the thread's first block
    audio.join();
    for (int block = 2; block <= 5; block++) {
        SCOPED_TRACE("block " + std::to_string(block));
        g_heardCount = 0;
        long allocations = -1;
        std::thread([&] {
            t_counting = true;
            e->processReplacing(e, nullptr, outs, 64);
            t_counting = false;
            allocations = t_allocations;
        }).join();
        EXPECT_EQ(allocations, 0) << "allocations on the audio thread";
        const int heard = g_heardCount.load();
        ASSERT_LE(heard, 16384);
        if (block % 2 == 0) {
            ASSERT_EQ(heard, 2 * (params + 1));
            for (int k = 0; k <= params; k++) {
                SCOPED_TRACE("call " + std::to_string(k));
                EXPECT_FALSE(g_heard[2 * k].display);
                EXPECT_EQ(g_heard[2 * k].index, k < params ? k : int(AutomatingDesign::kTwice));
                EXPECT_EQ(g_heard[2 * k].value, AutomatingDesign::Value(block, k));
                EXPECT_TRUE(g_heard[2 * k + 1].display);
            }
        } else {
            EXPECT_LE(heard, params + 300) << "the room grew";
            std::vector<float> last(size_t(params), -1.f);
            for (int n = 0; n < heard; n++)
                if (!g_heard[n].display) last[size_t(g_heard[n].index)] = g_heard[n].value;
            for (int i = 0; i < params; i++) {
                const int lastCall = AutomatingDesign::kFlood - params + i;
                EXPECT_EQ(last[size_t(i)], AutomatingDesign::Value(block, lastCall)) << "parameter " << i;
            }
            EXPECT_TRUE(g_heard[heard - 1].display) << "the display's last update";
        }
    }
    plugin.reset();
}

// A program change asked on the audio thread, by the host (setProgram) or by the design's own MIDI
// (a controller that chooses the Preset Manager's program), allocates nothing there and compiles
// nothing there: the compile is made on the engine's own thread while the blocks go silent, and
// the first block that plays again sounds, from then on, bit for bit as an instance that had the
// program from the start. The example synth with four programs, the second one bright.
class ProgramChange : public AudioThread {
protected:
    static const int kController = 20;

    std::unique_ptr<CVstPlugin> MakeInstance(bool midiChoosesProgram) {
        char dir[] = "/tmp/kvprogramXXXXXX";
        EXPECT_NE(mkdtemp(dir), nullptr);
        const std::string path = std::string(dir) + "/design.bin";
        EXPECT_TRUE(kvtest::RunProgram({KV_MKDESIGN, "--out", path}));
        CSynth synth;
        std::string error;
        CInstCustom* module = kvtools::LoadDesignFile(synth, path, error);
        unlink(path.c_str());
        rmdir(dir);
        if (!module) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        CInstBase* manager = FindType(module, 190);
        CInstBase* count = Add(synth, module, 29, 2, 130);
        CStringArray four;
        four.Add("4");
        count->SetValueStrings(four);
        shelltest::ConnectEdited(module, count, 0, manager, 0);
        if (midiChoosesProgram) {
            CInstBase* controller = Add(synth, module, 166, 20, 130);
            CInstBase* number = Add(synth, module, 29, 2, 140);
            CStringArray which;
            which.Add(std::to_string(kController).c_str());
            number->SetValueStrings(which);
            shelltest::ConnectEdited(module, FindType(module, 73), 0, controller, 0);
            shelltest::ConnectEdited(module, number, 0, controller, 1);
            shelltest::ConnectEdited(module, controller, 0, manager, 1);
        }
        module->UpdateBoxSize();
        shelltest::InstallDesign(module, "KvPc", 1, "Programs");
        std::unique_ptr<CVstPlugin> made(new CVstPlugin(Host, 4, 1));
        WaitForWaveTables();
        // Program 1 is bright: the host sets it there before anything plays.
        made->setProgram(1);
        made->setParameter(0, 1.f);
        made->setProgram(0);
        return made;
    }
};

// The threads that compiled, as the compiles' probe saw them (room made before the blocks).
std::thread::id g_compilers[64];
std::atomic<int> g_compiles{0};
void NoteTheCompilingThread() {
    const int n = g_compiles++;
    if (n < 64) g_compilers[n] = std::this_thread::get_id();
}

TEST_F(ProgramChange, OnTheAudioThreadItAllocatesNothingAndSoundsAsAnInstanceLoadedWithIt) {
    enum Origin { kHost, kDesignMidi };
    for (Origin origin : {kHost, kDesignMidi}) {
        SCOPED_TRACE(origin == kHost ? "the host's setProgram" : "the design's MIDI");
        std::unique_ptr<CVstPlugin> changed = MakeInstance(origin == kDesignMidi);
        std::unique_ptr<CVstPlugin> loaded = MakeInstance(false);
        ASSERT_TRUE(changed && loaded);
        loaded->setProgram(1);
        ASSERT_EQ(loaded->getProgram(), 1);

        std::vector<float> a(kFrames), b(kFrames), c(kFrames), d(kFrames);
        float* played[2] = {a.data(), b.data()};
        float* reference[2] = {c.data(), d.data()};
        shelltest::EventBlock none, change, note;
        change.Midi(0, 0xB0, kController, 1);
        note.Midi(0, 0x90, 57, 110);
        VstEvents* noneEvents = none.Get();
        VstEvents* changeEvents = change.Get();
        VstEvents* noteEvents = note.Get();
        const int kBefore = 3, kBound = 120000;
        long allocations = -1;
        int silent = 0, program = -1;
        std::thread::id audioThread;
        g_compiles = 0;
        g_compileProbe = NoteTheCompilingThread;
        std::thread audio([&] {
            audioThread = std::this_thread::get_id();
            for (int block = 0; block < kBefore; block++) {
                changed->processEvents(noneEvents);
                changed->processReplacing(played, played, kFrames);
            }
            t_counting = true;
            if (origin == kHost) {
                changed->setProgram(1);
                changed->processEvents(noteEvents);
            } else {
                changed->processEvents(changeEvents);
                changed->processReplacing(played, played, kFrames);  // the change, in a block that plays
                changed->processEvents(noteEvents);
            }
            program = changed->getProgram();
            // Silent until the compile is in; the note waits for it.
            for (int block = 0; block < kBound; block++) {
                changed->processReplacing(played, played, kFrames);
                if (std::any_of(a.begin(), a.end(), [](float v) { return v != 0.f; })) break;
                ++silent;
                std::this_thread::sleep_for(std::chrono::microseconds(500));  // a host's period
                changed->processEvents(noneEvents);
            }
            t_counting = false;
            allocations = t_allocations;
        });
        audio.join();
        g_compileProbe = nullptr;
        if (allocations != 0) PrintTraces();
        EXPECT_EQ(allocations, 0) << "allocations on the audio thread";
        EXPECT_EQ(program, 1) << "the host reads the new program back at once";
        ASSERT_GE(g_compiles.load(), 1) << "no compile for the new program";
        for (int i = 0; i < std::min(g_compiles.load(), 64); i++)
            EXPECT_NE(g_compilers[i], audioThread) << "compile " << i << " was made on the audio thread";
        ASSERT_LT(silent, kBound) << "the new program never sounded";

        // The reference: as many blocks played before, then the note.
        std::thread([&] {
            for (int block = 0; block < kBefore + (origin == kDesignMidi ? 1 : 0); block++) {
                loaded->processEvents(noneEvents);
                loaded->processReplacing(reference, reference, kFrames);
            }
            loaded->processEvents(noteEvents);
            loaded->processReplacing(reference, reference, kFrames);
        }).join();
        EXPECT_EQ(a, c) << "the first block of the new program (after " << silent << " silent blocks)";
        for (int block = 0; block < 8; block++) {
            std::thread([&] {
                changed->processEvents(noneEvents);
                changed->processReplacing(played, played, kFrames);
                loaded->processEvents(noneEvents);
                loaded->processReplacing(reference, reference, kFrames);
            }).join();
            ASSERT_EQ(a, c) << "block " << block << " after the change";
        }
        changed.reset();
        loaded.reset();
    }
}

// A compile asked on another thread (a program chosen in the host's window, a rebuild from the
// editor) never holds the audio thread: the blocks that come while it is made go silent at once.
// The compile waits, inside its hold of the engine, until the audio thread has played blocks.
std::atomic<int> g_blocksDuringCompile{0};
std::atomic<bool> g_compileWaits{false};
std::atomic<bool> g_audioPlayedThrough{false};
void WaitForBlocksInsideTheCompile() {
    if (!g_compileWaits) return;
    g_compileWaits = false;
    g_blocksDuringCompile = 0;
    g_audioPlayedThrough = kvtest::WaitUntil(30, [] { return g_blocksDuringCompile.load() >= 4; });
}

TEST_F(ProgramChange, ACompileOnAnotherThreadNeverHoldsTheAudioThread) {
    enum Origin { kHostWindow, kRebuild };
    for (Origin origin : {kHostWindow, kRebuild}) {
        SCOPED_TRACE(origin == kHostWindow ? "a program chosen on the host's thread" : "a rebuild");
        std::unique_ptr<CVstPlugin> plugin = MakeInstance(false);
        ASSERT_TRUE(plugin);
        std::vector<float> a(kFrames), b(kFrames);
        float* buffers[2] = {a.data(), b.data()};
        shelltest::EventBlock none;
        VstEvents* noneEvents = none.Get();
        std::atomic<bool> stop{false};
        g_blocksDuringCompile = 0;
        g_audioPlayedThrough = false;
        std::atomic<bool> compiling{false};
        std::thread audio([&] {
            while (!stop) {
                plugin->processEvents(noneEvents);
                plugin->processReplacing(buffers, buffers, kFrames);
                if (compiling) g_blocksDuringCompile++;
            }
        });
        ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return plugin->GetSynth()->m_sampleCounter > 4 * kFrames; }));
        g_compileProbe = WaitForBlocksInsideTheCompile;
        compiling = true;
        g_compileWaits = true;
        if (origin == kHostWindow)
            plugin->setProgram(2);
        else
            plugin->GetSynth()->Rebuild();
        g_compileProbe = nullptr;
        stop = true;
        audio.join();
        EXPECT_TRUE(g_audioPlayedThrough) << "the audio thread waited for the compile: "
                                          << g_blocksDuringCompile << " blocks while it was made";
        plugin.reset();
    }
}

// What the host hands the audio thread while a compile holds the engine (a note, a parameter's
// change) waits in its order and reaches the design with the first block that plays after it.
std::atomic<bool> g_entriesAsked{false};
std::atomic<bool> g_entriesHanded{false};
void HandEntriesInsideTheCompile() {
    if (g_entriesHanded) return;
    g_entriesAsked = true;
    kvtest::WaitUntil(30, [] { return g_entriesHanded.load(); });
}

TEST_F(ProgramChange, TheAudioThreadsEntriesDuringACompileReachTheDesignAfterIt) {
    std::unique_ptr<CVstPlugin> plugin = MakeInstance(false);
    ASSERT_TRUE(plugin);
    std::vector<float> a(kFrames), b(kFrames);
    float* buffers[2] = {a.data(), b.data()};
    shelltest::EventBlock none, note;
    note.Midi(0, 0x90, 57, 110);
    VstEvents* noneEvents = none.Get();
    VstEvents* noteEvents = note.Get();
    std::atomic<bool> stop{false};
    float peakDuring = -1.f, peakAfter = 0.f;
    g_entriesAsked = false;
    g_entriesHanded = false;
    std::thread audio([&] {
        while (!stop) {
            if (g_entriesAsked && !g_entriesHanded) {
                plugin->processEvents(noteEvents);
                plugin->setParameter(0, 1.f);
                plugin->processReplacing(buffers, buffers, kFrames);
                peakDuring = *std::max_element(a.begin(), a.end());
                g_entriesHanded = true;
                continue;
            }
            plugin->processEvents(noneEvents);
            plugin->processReplacing(buffers, buffers, kFrames);
            if (g_entriesHanded) peakAfter = std::max(peakAfter, *std::max_element(a.begin(), a.end()));
        }
    });
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return plugin->GetSynth()->m_sampleCounter > 4 * kFrames; }));
    g_compileProbe = HandEntriesInsideTheCompile;
    plugin->setProgram(2);
    g_compileProbe = nullptr;
    const bool sounded = kvtest::WaitUntil(30, [&] { return peakAfter > 0.01f; });
    stop = true;
    audio.join();
    ASSERT_TRUE(g_entriesHanded.load()) << "the audio thread's entries never came while the compile ran";
    EXPECT_EQ(peakDuring, 0.f) << "the block during the compile";
    EXPECT_TRUE(sounded) << "the note sent during the compile never sounded";
    EXPECT_EQ(plugin->getParameter(0), 1.f) << "the parameter set during the compile";
    plugin.reset();
}

// A design that plays a script in one block: 'A', 'B' and 'C' automate parameters 0, 1 and 2,
// 'D' asks for the display's update. Each step is a change of its own: before it the design's
// program becomes kFirstProgram + the step, and an automation sets the value of the step.
class ScriptedDesign : public shelltest::FakeDesign {
public:
    static const int kParams = 4, kFirstProgram = 1000;
    ScriptedDesign() : FakeDesign(nullptr) {}
    void ProcessBlock(float**, float**, int, int, BYTE, BYTE) override {
        for (size_t k = 0; k < script.size(); k++) {
            program = kFirstProgram + int(k);
            if (script[k] == 'D') {
                CVstPlugin::EngineCallback(plugin, kSynthMsgUpdateDisplay, nullptr);
            } else {
                int index = script[k] - 'A';
                float value = Value(int(k));
                void* args[2] = {&index, &value};
                CVstPlugin::EngineCallback(plugin, kSynthMsgAutomate, args);
            }
        }
        script.clear();
    }
    int GetProgram() override { return program; }
    static float Value(int step) { return float(step) + 0.5f; }
    std::string script;
};

// What the host heard, with the program it read inside each call: the step that made the call.
struct HostCallHeard {
    char op;  // 'A', 'B', 'C' or 'D'
    float value;
    int step;
};
HostCallHeard g_calls[4096];
std::atomic<int> g_callCount{0};

VstIntPtr VSTCALLBACK ScriptHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterAutomate:
    case audioMasterUpdateDisplay: {
        const int n = g_callCount++;
        const int step = int(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.f)) - ScriptedDesign::kFirstProgram;
        if (n < 4096)
            g_calls[n] = opcode == audioMasterAutomate
                             ? HostCallHeard{char('A' + index), effect->getParameter(effect, index), step}
                             : HostCallHeard{'D', 0.f, step};
        return 1;
    }
    default: return 0;
    }
}

// A block whose calls outgrow the instance's room (a place for each parameter and 256 more) still
// reaches the host in the order of each call's last change: a call that had to join a waiting one
// like it moves to where its latest change was made, with that change's value and program. So the
// host never hears an older change after a newer one, never an older program after a newer, and
// hears every parameter's last value and the display's last update; a block the room holds is
// heard as it was made. Nothing is allocated on the audio thread.
TEST(AudioThreadCalls, CallsPastTheRoomKeepTheOrderOfTheirLastChanges) {
    shelltest::UseHeadlessWindows();
    auto repeat = [](const std::string& part, int times) {
        std::string s;
        for (int k = 0; k < times; k++) s += part;
        return s;
    };
    std::string mixed;  // A, B, C and D in an irregular order
    for (unsigned k = 0, x = 12345; k < 3000; k++) {
        x = x * 1103515245u + 12345u;
        mixed += "AABBBCDD"[(x >> 16) % 8];
    }
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"within the room", repeat("ABD", 80)},
        {"A then B past the room", repeat("BA", 200) + "AB"},
        {"B then A past the room", repeat("AB", 200) + "BA"},
        {"updates of the display between, past the room", repeat("ADBD", 100) + "BDAD" + repeat("B", 5) + "A"},
        {"an irregular mix", mixed},
    };
    const int repeats = 256;  // the room's places past each parameter's first call
    const int room = ScriptedDesign::kParams + repeats;
    CPluginHeader header = shelltest::MakeHeader("KvSc", 0);
    header.numParams = ScriptedDesign::kParams;
    auto* design = new ScriptedDesign;
    std::unique_ptr<shelltest::TestPlugin> plugin(
        new shelltest::TestPlugin(header, design, shelltest::Pins{0, 2, 0, 0}, ScriptHost));
    AEffect* e = plugin->getAeffect();
    e->dispatcher(e, effSetBlockSize, 0, 64, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    std::vector<float> a(64), b(64);
    float* outs[2] = {a.data(), b.data()};
    std::thread audio([&] { e->processReplacing(e, nullptr, outs, 64); });  // the thread's first block
    audio.join();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        design->script = c.script;
        g_callCount = 0;
        long allocations = -1;
        std::thread([&] {
            t_counting = true;
            e->processReplacing(e, nullptr, outs, 64);
            t_counting = false;
            allocations = t_allocations;
        }).join();
        EXPECT_EQ(allocations, 0) << "allocations on the audio thread";
        const int heard = g_callCount.load();
        ASSERT_LE(heard, 4096);
        const int made = int(c.script.size());
        if (made <= room) {
            ASSERT_EQ(heard, made) << "a block the room holds is heard whole";
        } else {
            EXPECT_LE(heard, room + 1) << "the room grew";
            EXPECT_GE(heard, repeats) << "calls merged that the room had places for";
        }
        int before = -1;
        for (int n = 0; n < heard; n++) {
            const HostCallHeard& call = g_calls[n];
            SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(heard));
            if (call.step <= before || call.step >= made) {
                ADD_FAILURE() << "step " << call.step << " heard after step " << before << " (of " << made
                              << "): heard after a later change";
                break;
            }
            before = call.step;
            EXPECT_EQ(call.op, c.script[size_t(call.step)]) << "the program of another change";
            if (call.op != 'D') {
                EXPECT_EQ(call.value, ScriptedDesign::Value(call.step)) << "the value of another change";
            }
        }
        // Each kind's last change is heard, and nothing after it of that kind.
        for (char op : std::string("ABCD")) {
            const size_t last = c.script.rfind(op);
            int lastHeard = -1;
            for (int n = 0; n < heard; n++)
                if (g_calls[n].op == op) lastHeard = g_calls[n].step;
            EXPECT_EQ(lastHeard, last == std::string::npos ? -1 : int(last)) << "the last change of " << op;
        }
    }
    plugin.reset();
}

// The counting itself: an allocation or a free on the counting thread is seen, none of another thread.
TEST(AllocationCount, CountsTheCountingThreadOnly) {
    long counted = 0, released = 0;
    std::thread([&] {
        t_counting = true;
        ::operator delete(::operator new(24));
        void* (*volatile allocate)(size_t) = malloc;
        free(allocate(8));
        t_counting = false;
        counted = t_allocations;
        released = t_frees;
    }).join();
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(t_allocations, 0);
}

}  // namespace
