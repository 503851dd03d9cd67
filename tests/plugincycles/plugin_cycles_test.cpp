// A host's whole session with the plug-in, over and over in one process: load the plug-in file,
// make an instance, resume it, play a block, open its editor in an X window and close it again,
// close the instance and unload the library. The libraries the plug-in uses for drawing and
// text register types and settings for the whole process, which must not be lost (or registered
// twice) when the plug-in's library goes, and the library must not leave memory behind.
//
// This program links none of those libraries itself, as a host without a toolkit: only the
// plug-in brings them in. Runs under xvfb.sh; the plug-in files are made once per run by the
// tools (the example designs) and by plugin_cycle_files (the others).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffectx.h"
#include "tests/plugincycles/host_session.h"
#include "tools/testkit/watchdog.h"
#include "tools/testkit/watched_tests.h"

namespace {

using hostsession::EntryProc;
using hostsession::Host;
using hostsession::HostWindow;
using hostsession::LoopThread;
using hostsession::Mapped;
using kvtest::Watchdog;

// The plug-in files of this run, made once.
std::string g_folder;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

class PluginCycles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char dir[] = "/tmp/kv_cycles_XXXXXX";
        if (!mkdtemp(dir)) return;
        const std::string d = dir;
        // The plug-in's settings store, of this run only.
        setenv("KORVALUMEN_CONFIG_DIR", (d + "/settings").c_str(), 1);
        const std::string quiet = " >/dev/null";
        bool made = Shell("'" KV_MKDESIGN "' --out '" + d + "/synth.bin'" + quiet) &&
                    Shell("'" KV_MKDESIGN "' --effect --out '" + d + "/effect.bin'" + quiet) &&
                    Shell("'" KV_MKPLUGIN "' --template '" KV_PLUGIN_LIBRARY "' --design '" + d + "/synth.bin' --out '" + d +
                        "/synth.so' --id KcSy" + quiet) &&
                    Shell("'" KV_MKPLUGIN "' --template '" KV_PLUGIN_LIBRARY "' --design '" + d + "/effect.bin' --out '" +
                        d + "/effect.so' --id KcEf" + quiet) &&
                    Shell("'" KV_CYCLE_FILES "' '" + d + "'");
        if (made) g_folder = d;
    }
    static void TearDownTestSuite() {
        if (!g_folder.empty()) Shell("rm -rf '" + g_folder + "'");
    }
    void SetUp() override {
        if (const char* why = std::getenv("KV_XVFB_FAILED")) GTEST_SKIP() << why;
        ASSERT_FALSE(g_folder.empty()) << "the plug-in files could not be made";
        ::testing::FLAGS_gtest_death_test_style = "fast";
    }
};


struct Session {
    bool play = true;    // resume, play a block (with a note for an instrument), suspend
    bool editor = true;  // open the editor in the window and close it, where the design has one
    bool panel = false;  // the design has a front panel: the plug-in must have an editor
};

const int kFrames = 256;

// Sets the instance's rate and block size and resumes it.
void Resume(AEffect* e) {
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
    e->dispatcher(e, effSetBlockSize, 0, kFrames, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
}

// The host's buffers for an instance's process calls.
class Buffers {
public:
    explicit Buffers(const AEffect* e) : m_samples(size_t(kFrames) * size_t(e->numInputs + e->numOutputs)) {
        for (int k = 0; k < e->numInputs + e->numOutputs; k++)
            (k < e->numInputs ? m_ins : m_outs).push_back(&m_samples[size_t(k) * kFrames]);
    }
    void Process(AEffect* e) { e->processReplacing(e, m_ins.data(), m_outs.data(), kFrames); }

private:
    std::vector<float> m_samples;
    std::vector<float*> m_ins, m_outs;
};

// Loads the file and opens an instance of its plug-in; on a failure, said in `failure`, nothing
// stays loaded.
AEffect* LoadAndOpen(const std::string& path, void*& handle, std::string& failure) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        failure = std::string("the library did not load: ") + dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<EntryProc>(dlsym(handle, "VSTPluginMain"));
    AEffect* e = entry ? entry(Host) : nullptr;
    if (!e) {
        dlclose(handle);
        failure = "the library gave no plug-in";
        return nullptr;
    }
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
    return e;
}

// One whole session with the file; empty when all went well.
std::string LoadPlayAndUnload(const std::string& path, const Session& s, uint32_t window) {
    void* h = nullptr;
    std::string failure;
    AEffect* e = LoadAndOpen(path, h, failure);
    if (!e) return failure;
    char name[kVstMaxEffectNameLen + 1] = {};
    e->dispatcher(e, effGetEffectName, 0, 0, name, 0.f);
    if (s.play) {
        Resume(e);
        if (e->flags & effFlagsIsSynth) hostsession::SendNoteOn(e);
        Buffers(e).Process(e);
        e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    }
    if (s.panel && !(e->flags & effFlagsHasEditor)) {
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
        dlclose(h);
        return "the plug-in has no editor";
    }
    if (s.editor && (e->flags & effFlagsHasEditor)) {
        ERect* rect = nullptr;
        e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.f);
        if (!e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(window)), 0.f)) {
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
            dlclose(h);
            return "the editor did not open";
        }
        for (int k = 0; k < 3; k++) e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
        e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    if (dlclose(h) != 0) return "dlclose failed";
    // Nothing of these designs outlives its instance: the library goes with the last handle.
    if (Mapped(path)) return "the library stayed loaded";
    return std::string();
}

// Sessions with the file in a row, each within its bound; exits with the first failure.
void Cycles(const std::string& path, int cycles, const Session& s) {
    HostWindow window;
    Watchdog watchdog;
    for (int k = 1; k <= cycles; k++) {
        watchdog.Step("cycle " + std::to_string(k));
        std::string failure = LoadPlayAndUnload(path, s, window.Id());
        if (!failure.empty()) {
            std::fprintf(stderr, "cycle %d: %s\n", k, failure.c_str());
            std::exit(1);
        }
    }
    watchdog.Idle();
    std::exit(0);
}

// The designs: the file and whether it has a front panel (the plug-in then has an editor).
const struct Design {
    const char* file;
    bool panel;
} kDesigns[] = {
    {"synth.so", true},       // the example synth and its panel, with text
    {"effect.so", false},     // the example effect
    {"assembler.so", false},  // an Assembler component (which sets up a text view as it loads)
    {"stored.so", false},     // a code component of stored code (the same)
    {"code.so", false},       // a Code component
    {"text.so", true},        // a panel with a line of text
};

TEST_F(PluginCycles, EveryDesignLoadsPlaysShowsItsEditorAndUnloadsTenTimesInOneProcess) {
    for (const Design& d : kDesigns) {
        SCOPED_TRACE(d.file);
        // A process for each design, whose first load meets the drawing libraries unused.
        EXPECT_EXIT(Cycles(g_folder + "/" + d.file, 10, Session{true, true, d.panel}), ::testing::ExitedWithCode(0), "");
    }
}

// A host's scan: every plug-in file loaded, asked its name and unloaded in turn, three times over.
void Scan(const std::vector<std::string>& files, int rounds) {
    HostWindow window;
    Watchdog watchdog;
    for (int r = 1; r <= rounds; r++)
        for (const std::string& f : files) {
            watchdog.Step("round " + std::to_string(r) + " of " + f);
            std::string failure = LoadPlayAndUnload(f, Session{false, false}, window.Id());
            if (!failure.empty()) {
                std::fprintf(stderr, "round %d, %s: %s\n", r, f.c_str(), failure.c_str());
                std::exit(1);
            }
        }
    watchdog.Idle();
    std::exit(0);
}

TEST_F(PluginCycles, AScanLoadsAndUnloadsSeveralPluginFilesInTurn) {
    std::vector<std::string> files;
    for (const char* f : {"assembler.so", "synth.so", "stored.so", "effect.so", "code.so", "text.so"})
        files.push_back(g_folder + "/" + f);
    EXPECT_EXIT(Scan(files, 3), ::testing::ExitedWithCode(0), "");
}

// What 45 to 60 sessions may add to the heap in use. The figures are exact (see main) and stay
// flat to the byte; a library that kept 20 bytes a session would add more.
const long kHeapSlack = 1024;

// The heap in use, in bytes (every arena).
size_t HeapInUse() { return mallinfo2().uordblks; }

// Every thread allocates from the one arena: a thread of the library's (the editor's drawer) that
// meets another in the allocator would otherwise make the process a new arena, whose header (1,144
// bytes here) stays in use for the threads to come, in whichever cycle that happens.
void OneArena() { mallopt(M_ARENA_MAX, 1); }

// Sessions 6 to 50 leave the heap as session 5 left it: the first sessions fill the caches of
// the libraries kept loaded (fonts, patterns, X resources), which stay; a plug-in library that
// leaves a few bytes behind at every unload adds them 45 times.
void HeapAfterCycles(const std::string& path, bool panel) {
    OneArena();
    HostWindow window;
    Watchdog watchdog;
    size_t after5 = 0;
    for (int k = 1; k <= 50; k++) {
        watchdog.Step("cycle " + std::to_string(k));
        std::string failure = LoadPlayAndUnload(path, Session{true, true, panel}, window.Id());
        if (!failure.empty()) {
            std::fprintf(stderr, "cycle %d: %s\n", k, failure.c_str());
            std::exit(1);
        }
        if (k == 5) after5 = HeapInUse();
    }
    watchdog.Idle();
    const size_t after50 = HeapInUse();
    const long grown = long(after50) - long(after5);
    std::printf("%s: heap in use after 5 cycles %zu, after 50 %zu: %+ld bytes\n", path.c_str(), after5, after50, grown);
    std::fflush(stdout);
    if (grown > kHeapSlack) {
        std::fprintf(stderr, "the heap grew by %ld bytes from cycle 5 to cycle 50\n", grown);
        std::exit(1);
    }
    std::exit(0);
}

// The library without a design refuses to make a plug-in, with a message, at every load.
void HeapAfterRefusedLoads() {
    Watchdog watchdog;
    size_t after5 = 0;
    for (int k = 1; k <= 50; k++) {
        watchdog.Step("load " + std::to_string(k));
        void* h = dlopen(KV_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto entry = h ? reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain")) : nullptr;
        if (!entry || entry(Host) || dlclose(h) != 0 || Mapped(KV_PLUGIN_LIBRARY)) {
            std::fprintf(stderr, "load %d: the library did not load, refuse and unload\n", k);
            std::exit(1);
        }
        if (k == 5) after5 = HeapInUse();
    }
    watchdog.Idle();
    const long grown = long(HeapInUse()) - long(after5);
    std::printf("the library without a design: the heap grew by %+ld bytes from load 5 to load 50\n", grown);
    std::fflush(stdout);
    std::exit(grown <= kHeapSlack ? 0 : 1);
}

TEST_F(PluginCycles, FiftyCyclesLeaveTheHeapAsFiveDid) {
    EXPECT_EXIT(HeapAfterRefusedLoads(), ::testing::ExitedWithCode(0), "");
    for (const Design& d : kDesigns) {
        SCOPED_TRACE(d.file);
        EXPECT_EXIT(HeapAfterCycles(g_folder + "/" + d.file, d.panel), ::testing::ExitedWithCode(0), "");
    }
}

// A session as a host with threads of its own has it (Ardour's pattern): the file loaded, the
// instance made and closed and the library unloaded on the main thread; meanwhile the instance
// plays on the host's audio thread (a note now and then, a parameter before every block) while
// its editor is opened, idled and closed on the host's GUI thread. Empty when all went well.
std::string SessionOnHostThreads(const std::string& path, bool panel, uint32_t window, LoopThread& gui,
                                 LoopThread& audio) {
    void* h = nullptr;
    std::string failure;
    AEffect* e = LoadAndOpen(path, h, failure);
    if (!e) return failure;
    const bool editor = (e->flags & effFlagsHasEditor) != 0;
    Resume(e);
    std::atomic<bool> stop{false};
    audio.Post([e, &stop] {
        Buffers buffers(e);
        for (int k = 0; k < 4 || !stop.load(); k++) {
            if (k % 8 == 0 && (e->flags & effFlagsIsSynth)) hostsession::SendNoteOn(e);
            if (e->numParams > 0) e->setParameter(e, k % e->numParams, float(k % 10) / 10.f);
            buffers.Process(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    bool opened = true;
    if (editor)
        gui.Run([&] {
            ERect* rect = nullptr;
            e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.f);
            opened = e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(window)), 0.f) != 0;
            for (int k = 0; opened && k < 3; k++) e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
            if (opened) e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
        });
    stop = true;
    audio.Run([] {});  // the playing has ended
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    if (dlclose(h) != 0) return "dlclose failed";
    if (panel && !editor) return "the plug-in has no editor";
    if (!opened) return "the editor did not open";
    if (Mapped(path)) return "the library stayed loaded";
    return std::string();
}

// Rounds of sessions on the host's threads, each over the six files; the heap in use after the
// last round is the heap in use after round `from`. The threads live on over every load, so
// whatever the library or the libraries it uses keep per thread (thread-locals, timer queues, the
// window thread's state, the text libraries' caches) must go with the library or be used again.
void HeapOverHostThreadRounds(int rounds, int from, bool everyRound) {
    OneArena();
    HostWindow window;
    LoopThread gui, audio;
    Watchdog watchdog;
    size_t atFrom = 0;
    for (int r = 1; r <= rounds; r++) {
        for (const Design& d : kDesigns) {
            watchdog.Step("round " + std::to_string(r) + " of " + d.file);
            std::string failure = SessionOnHostThreads(g_folder + "/" + d.file, d.panel, window.Id(), gui, audio);
            if (!failure.empty()) {
                std::fprintf(stderr, "round %d, %s: %s\n", r, d.file, failure.c_str());
                std::exit(1);
            }
        }
        if (r == from) atFrom = HeapInUse();
        if (everyRound) {
            std::printf("round %d: heap in use %zu bytes\n", r, HeapInUse());
            std::fflush(stdout);
        }
    }
    watchdog.Idle();
    const long grown = long(HeapInUse()) - long(atFrom);
    std::printf("host threads: heap in use after round %d %zu, after round %d %zu: %+ld bytes (%d sessions)\n", from,
                atFrom, rounds, HeapInUse(), grown, (rounds - from) * int(std::size(kDesigns)));
    std::fflush(stdout);
    if (grown > kHeapSlack) {
        std::fprintf(stderr, "the heap grew by %ld bytes from round %d to round %d\n", grown, from, rounds);
        std::exit(1);
    }
    std::exit(0);
}

// 15 rounds, the figures from round 5 on. KV_HEAP_ROUNDS=N runs N rounds instead (the long run,
// 200 say: the figures from round 20 on, printed every round; docs/developers.md, "How an
// instance's life ends").
TEST_F(PluginCycles, SessionsOnAHostsOwnThreadsLeaveTheHeapFlat) {
    int rounds = 15, from = 5;
    const char* asked = std::getenv("KV_HEAP_ROUNDS");
    const bool longRun = asked && std::atoi(asked) > 0;
    if (longRun) {
        rounds = std::atoi(asked);
        from = std::min(20, std::max(1, rounds / 3));
    }
    EXPECT_EXIT(HeapOverHostThreadRounds(rounds, from, longRun), ::testing::ExitedWithCode(0), "");
}

// The library's block of thread-locals asks for no more than 8-byte alignment: the loader gets
// a library's block from malloc, which memory checkers align to 8, and code that takes the block
// for 16-byte aligned (an aligned SSE store into it) stops there.
TEST(PluginLibrary, ThreadLocalsNeedNoMoreThanEightByteAlignment) {
    FILE* f = std::fopen(KV_PLUGIN_LIBRARY, "rb");
    ASSERT_TRUE(f);
    Elf32_Ehdr header{};
    ASSERT_EQ(std::fread(&header, sizeof header, 1, f), 1u);
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS32);
    int blocks = 0;
    for (int k = 0; k < header.e_phnum; k++) {
        Elf32_Phdr segment{};
        ASSERT_EQ(std::fseek(f, long(header.e_phoff + Elf32_Off(k) * header.e_phentsize), SEEK_SET), 0);
        ASSERT_EQ(std::fread(&segment, sizeof segment, 1, f), 1u);
        if (segment.p_type != PT_TLS) continue;
        blocks++;
        EXPECT_LE(segment.p_align, 8u);
    }
    std::fclose(f);
    EXPECT_LE(blocks, 1);
}

}  // namespace

// The heap figures count as in use the blocks that the allocators' caches hold for reuse: the C
// library's cache of freed blocks in each thread (which the host's threads here fill by some tens
// of bytes a session, up to 7 blocks of each size under 1 kB a thread), and glib's slice
// magazines, whose slabs the text library fills by a few kB over the first hundred sessions. The
// program runs without both (the C library's tunable, glib's G_SLICE), where the figures are
// exact to the byte. KV_HEAP_AS_IS set keeps them, as a host has them.
int main(int argc, char** argv) {
    const char* kNoCache = "glibc.malloc.tcache_count=0";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const char* slices = std::getenv("G_SLICE");
    const bool exact = tunables && std::strstr(tunables, kNoCache) && slices && std::strstr(slices, "always-malloc");
    if (!exact && !std::getenv("KV_HEAP_AS_IS")) {
        if (!tunables || !std::strstr(tunables, kNoCache))
            setenv("GLIBC_TUNABLES", tunables && *tunables ? (std::string(tunables) + ":" + kNoCache).c_str() : kNoCache, 1);
        setenv("G_SLICE", "always-malloc", 1);
        execv("/proc/self/exe", argv);  // goes on here only when it cannot
    }
    ::testing::InitGoogleTest(&argc, argv);
    kvtest::WatchEveryTest();
    return RUN_ALL_TESTS();
}
