// Loads real plug-in files (the built library with a design appended) the way a host
// does, through dlopen and the exported entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "catalogue/Symbol.h"
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/PolyToMono.h"
#include "engine/Factory.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/vst/aeffectx.h"
#include "platform/win/msgsink.h"
#include "tests/plugin/pluginfile.h"

namespace {

typedef AEffect* (*EntryProc)(audioMasterCallback);

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

std::string MakePluginFile(const char* path, const char* id, BYTE instrument) {
    CPluginHeader h;
    h.uniqueId = id;
    h.instrument = instrument;
    h.effectName = id;
    CInstCustom module(nullptr, nullptr, GetSymbol(1), 10, 10);  // an empty design
    EXPECT_TRUE(WritePluginFile(path, h, module));
    return path;
}

TEST(PluginLoad, TwoPluginFilesInOneProcessKeepTheirOwnDesigns) {
    // Paths of this run only: another run of the tests may be loading its own files.
    char dir[] = "/tmp/kv_plugin_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string a = MakePluginFile((std::string(dir) + "/a.so").c_str(), "AAAA", 1);
    std::string b = MakePluginFile((std::string(dir) + "/b.so").c_str(), "BBBB", 0);
    void* ha = dlopen(a.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* hb = dlopen(b.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(ha) << dlerror();
    ASSERT_TRUE(hb) << dlerror();
    ASSERT_NE(ha, hb);

    EntryProc mainA = reinterpret_cast<EntryProc>(dlsym(ha, "main"));
    EntryProc mainB = reinterpret_cast<EntryProc>(dlsym(hb, "VSTPluginMain"));
    ASSERT_TRUE(mainA && mainB);
    EXPECT_EQ(reinterpret_cast<void*>(dlsym(ha, "VSTPluginMain")) != nullptr, true);

    AEffect* ea = mainA(Host);
    AEffect* eb = mainB(Host);
    ASSERT_TRUE(ea && eb);
    EXPECT_EQ(ea->magic, kEffectMagic);
    EXPECT_EQ(ea->uniqueID, UniqueIdFromText("AAAA"));
    EXPECT_EQ(eb->uniqueID, UniqueIdFromText("BBBB"));
    EXPECT_NE(ea->flags & effFlagsIsSynth, 0);
    EXPECT_EQ(eb->flags & effFlagsIsSynth, 0);
    // A second instance of the same file reads the same design again.
    AEffect* ea2 = mainA(Host);
    ASSERT_TRUE(ea2);
    EXPECT_EQ(ea2->uniqueID, ea->uniqueID);

    for (AEffect* e : {ea, ea2, eb}) e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    EXPECT_EQ(dlclose(ha), 0);
    EXPECT_EQ(dlclose(hb), 0);
    unlink(a.c_str());
    unlink(b.c_str());
    rmdir(dir);
}

TEST(PluginLoad, TemplateWithoutDesignLoadsUnloadsAndRefuses) {
    void* h = dlopen(KV_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(h) << dlerror();
    EntryProc entry = reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry(Host), nullptr);
    EXPECT_EQ(dlclose(h), 0);
}

// ---- many host threads at once ----

// The design of the many-threads test: 16 programs, three host parameters, an audio input
// passed to output 0, and MIDI voices (sawtooth, summed) on output 1.
CInstBase* IntValue(CInstCustom* m, int x, int y, const char* text) {
    CInstBase* c = Place(m, 29, x, y);
    CStringArray values;
    values.Add(text);
    c->SetValueStrings(values);
    return c;
}

std::string MakeBusyPluginFile(const std::string& path) {
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    auto* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
    Connect(module, Place(module, 75, 2, 2), Place(module, 76, 40, 2));
    CInstBase* midi = Place(module, 73, 2, 8);
    CInstBase* voices = Place(module, kMidiToPolyTypeId, 8, 8);
    Connect(module, midi, voices);
    CInstBase* saw = Place(module, 27, 16, 8);
    Connect(module, voices, saw, CInstMidiToPoly::kOutFrequency, 0);
    CInstBase* mix = Place(module, kPolyToMonoTypeId, 24, 8);
    Connect(module, saw, mix);
    Connect(module, mix, Place(module, 76, 40, 8));
    CInstBase* manager = Place(module, 190, 2, 20);
    Connect(module, IntValue(module, 2, 16, "16"), manager, 0, 0);
    for (int k = 0; k < 3; k++) Connect(module, manager, Place(module, 189, 10 + 4 * k, 20), 0, 0);
    module->UpdateBoxSize();

    CPluginHeader h;
    h.numPrograms = 16;
    h.numParams = 3;
    h.uniqueId = "KvMt";
    h.instrument = 1;
    h.effectName = "Threads";
    EXPECT_TRUE(WritePluginFile(path, h, *module));
    return path;
}

// Lets a group of threads start at the same moment.
class StartLine {
public:
    explicit StartLine(int count) : m_waiting(count) {}
    void Arrive() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (--m_waiting == 0) m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_waiting == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_waiting;
};

// What one host thread does with instances of the plug-in; a description of the first thing
// that was wrong, or empty.
std::string DriveInstances(EntryProc entry, int instances) {
    const int kFrames = 256;
    std::vector<float> in(kFrames), out0(kFrames), out1(kFrames);
    for (int i = 0; i < kFrames; i++) in[size_t(i)] = std::sin(0.05f * float(i));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    for (int k = 0; k < instances; k++) {
        AEffect* e = entry(Host);
        if (!e) return "the entry gave no plug-in";
        if (e->magic != kEffectMagic || e->uniqueID != UniqueIdFromText("KvMt")) return "a wrong identity";
        if (e->numPrograms != 16 || e->numParams != 3) return "wrong program or parameter counts";
        if (e->numInputs != 1 || e->numOutputs != 2) return "wrong pin counts";
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
        e->dispatcher(e, effSetBlockSize, 0, kFrames, nullptr, 0.f);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
        e->dispatcher(e, effSetProgram, 0, k % 16, nullptr, 0.f);
        if (e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.f) != k % 16) return "the program did not change";
        e->setParameter(e, 1, 0.25f);
        if (e->getParameter(e, 1) != 0.25f) return "the parameter did not keep its value";
        // A block that comes while another thread's instance compiles goes silent (the audio thread
        // waits for no compile): it is played again, a bounded number of times.
        for (int block = 0, silent = 0; block < 4;) {
            std::fill(out0.begin(), out0.end(), 1.f);
            e->processReplacing(e, inputs, outputs, kFrames);
            if (std::all_of(out0.begin(), out0.end(), [](float v) { return v == 0.f; })) {
                if (++silent > 100000) return "every block went silent";
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < kFrames; i++)
                if (out0[size_t(i)] != in[size_t(i)]) return "the audio input did not reach output 0";
            block++;
        }
        char name[64] = {};
        e->dispatcher(e, effGetProgramName, 0, 0, name, 0.f);
        char expected[32];
        std::snprintf(expected, sizeof expected, "Program %d", k % 16 + 1);
        if (std::string(name) != expected) return "program name " + std::string(name);
        e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    }
    return std::string();
}

}  // namespace

// Hosts make, run and close instances from several threads at once, also on the first call
// into a freshly loaded plug-in file.
TEST(PluginLoad, ManyThreadsMakeRunAndCloseInstancesAtOnce) {
    char dir[] = "/tmp/kv_plugin_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string original = MakeBusyPluginFile(std::string(dir) + "/threads.so");
    const int kRounds = 4, kThreads = 8, kInstances = 3;
    for (int round = 0; round < kRounds; round++) {
        // A copy by a new name loads as a library of its own: the first calls meet a fresh plug-in.
        const std::string path = std::string(dir) + "/threads" + std::to_string(round) + ".so";
        ASSERT_EQ(std::system(("cp " + original + " " + path).c_str()), 0);
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(h) << dlerror();
        EntryProc entry = reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain"));
        ASSERT_TRUE(entry);
        StartLine start(kThreads);
        std::vector<std::string> failures(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                start.Arrive();
                failures[size_t(t)] = DriveInstances(entry, kInstances);
            });
        for (std::thread& t : threads) t.join();
        for (int t = 0; t < kThreads; t++) EXPECT_EQ(failures[size_t(t)], "") << "round " << round << " thread " << t;
        EXPECT_EQ(dlclose(h), 0);
        unlink(path.c_str());
    }
    unlink(original.c_str());
    rmdir(dir);
}

// Host blocks of any length come through intact, also longer than a VST input holds.
TEST(PluginLoad, LongHostBlocksPassThroughWhole) {
    char dir[] = "/tmp/kv_plugin_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = MakeBusyPluginFile(std::string(dir) + "/long.so");
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(h) << dlerror();
    EntryProc entry = reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain"));
    ASSERT_TRUE(entry);
    AEffect* e = entry(Host);
    ASSERT_TRUE(e);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    for (int frames : {20000, 16385, 50000}) {
        const size_t n = size_t(frames);
        std::vector<float> in(n), out0(n), out1(n);
        for (int i = 0; i < frames; i++) in[size_t(i)] = float(i % 1000) / 1000.f - 0.5f;
        float* inputs[1] = {in.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        e->processReplacing(e, inputs, outputs, frames);
        int wrong = 0, first = -1;
        for (int i = 0; i < frames; i++)
            if (out0[size_t(i)] != in[size_t(i)]) {
                wrong++;
                if (first < 0) first = i;
            }
        EXPECT_EQ(wrong, 0) << frames << " frames, first wrong at " << first;
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    EXPECT_EQ(dlclose(h), 0);
    unlink(path.c_str());
    rmdir(dir);
}

namespace turns {
// The host thread whose time query (asked under the engine lock) holds the lock for a while, once
// the audio thread is on its way; and the turn at which the audio thread's process call had the lock.
std::atomic<std::thread::id> g_holder{};
std::atomic<std::thread::id> g_audio{};
std::atomic<bool> g_held{false}, g_audioGoing{false};
std::atomic<int> g_turn{0}, g_audioTurn{0};

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime) {
        if (std::this_thread::get_id() == g_holder.load()) {
            g_held = true;
            while (!g_audioGoing) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the process call begins its wait
        } else if (std::this_thread::get_id() == g_audio.load()) {
            g_audioTurn = ++g_turn;
        }
    }
    return 0;
}
}  // namespace turns

// A host thread that changes the program right after another call leaves the audio thread, which
// began to wait for the engine meanwhile, its turn first. (The process call is given a while to
// begin its wait; a round where it had not begun by then may go either way, so a few may.)
TEST(PluginLoad, ProgramChangesFromAnotherThreadLeaveProcessCallsTheirTurn) {
    char dir[] = "/tmp/kv_plugin_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = MakeBusyPluginFile(std::string(dir) + "/programs.so");
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(h) << dlerror();
    EntryProc entry = reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain"));
    ASSERT_TRUE(entry);
    AEffect* e = entry(turns::Host);
    ASSERT_TRUE(e);
    const int kFrames = 64;
    e->dispatcher(e, effSetBlockSize, 0, kFrames, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    std::vector<float> in(kFrames), out0(kFrames), out1(kFrames);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    VstEvents none = {};

    int audioFirst = 0;
    for (int round = 0; round < 10; round++) {
        turns::g_held = false;
        turns::g_audioGoing = false;
        turns::g_turn = 0;
        turns::g_audioTurn = 0;
        std::thread audio([&] {
            turns::g_audio = std::this_thread::get_id();
            while (!turns::g_held) std::this_thread::yield();
            turns::g_audioGoing = true;
            e->processReplacing(e, inputs, outputs, kFrames);
        });
        turns::g_holder = std::this_thread::get_id();
        e->dispatcher(e, effProcessEvents, 0, 0, &none, 0.f);  // holds the engine in its time query
        turns::g_holder = std::thread::id();
        e->dispatcher(e, effSetProgram, 0, round % 16, nullptr, 0.f);
        const int programTurn = ++turns::g_turn;
        audio.join();
        if (turns::g_audioTurn > 0 && turns::g_audioTurn < programTurn) audioFirst++;
    }
    EXPECT_GE(audioFirst, 8);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    EXPECT_EQ(dlclose(h), 0);
    unlink(path.c_str());
    rmdir(dir);
}
