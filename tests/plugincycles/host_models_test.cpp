// The threading models of real hosts, each a small host in this process that loads the example
// synth's plug-in file through dlopen, opens its editor in an X window of the host's, plays it and
// closes it: everything on one thread; an editor opened and idled on an event-loop thread and the
// instance closed on the main thread, then another instance's editor on the event-loop thread; an
// editor on the main thread and the close on a new thread each time; two instances whose editors run
// on two threads, each closed on the other's. Whatever a thread keeps for the editors (its timer
// queue, its turn at the windows, the display) follows the editors, never the thread that happened
// to close them: no crash, no touch of freed memory (run it under the sanitizer build), and the
// threads, the address space and the X connections stay flat over the rows.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffectx.h"
#include "tests/plugincycles/host_session.h"
#include "tools/testkit/program.h"
#include "tools/testkit/watchdog.h"

namespace {

using hostsession::EntryProc;
using hostsession::Host;
using hostsession::HostWindow;
using hostsession::LoopThread;
using hostsession::Mapped;

std::string g_plugin;  // the example synth's plug-in file, made once


// The plug-in library, loaded for one row.
class Library {
public:
    Library() {
        m_handle = dlopen(g_plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle) m_entry = reinterpret_cast<EntryProc>(dlsym(m_handle, "VSTPluginMain"));
    }
    ~Library() {
        if (m_handle && dlclose(m_handle) != 0) Fail("dlclose failed");
    }
    AEffect* Open() {
        AEffect* e = m_entry ? m_entry(Host) : nullptr;
        if (!e) Fail("the library gave no plug-in");
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
        e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0.f);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
        return e;
    }
    static void Fail(const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    }

private:
    void* m_handle = nullptr;
    EntryProc m_entry = nullptr;
};

void Play(AEffect* e) {
    hostsession::SendNoteOn(e);
    std::vector<float> left(256), right(256);
    float* outs[2] = {left.data(), right.data()};
    for (int k = 0; k < 4; ++k) e->processReplacing(e, nullptr, outs, 256);
}

void Idle(AEffect* e) {
    for (int k = 0; k < 3; ++k) {
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void OpenEditor(AEffect* e, const HostWindow& window) {
    ERect* rect = nullptr;
    e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.f);
    if (!e->dispatcher(e, effEditOpen, 0, 0, window.Parent(), 0.f)) Library::Fail("the editor did not open");
    Idle(e);
}

void Close(AEffect* e) { e->dispatcher(e, effClose, 0, 0, nullptr, 0.f); }

// The rows: each one whole session of a host, in a library loaded for it.
void OneThread(const HostWindow& window) {
    Library library;
    AEffect* e = library.Open();
    Play(e);
    OpenEditor(e, window);
    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
    Close(e);
}

void EventLoopThenMainCloses(const HostWindow& window) {
    Library library;
    LoopThread loop;
    for (int k = 0; k < 3; ++k) {
        AEffect* first = library.Open();
        loop.Run([&] { OpenEditor(first, window); });
        Play(first);
        Close(first);  // on the main thread, the editor still open on the loop's
        // Another instance's editor on the loop thread, whose queue the closed one had.
        AEffect* second = library.Open();
        loop.Run([&] {
            OpenEditor(second, window);
            Idle(second);
            second->dispatcher(second, effEditClose, 0, 0, nullptr, 0.f);
        });
        Close(second);
    }
}

void MainEditorClosedOnNewThreads(const HostWindow& window) {
    Library library;
    for (int k = 0; k < 50; ++k) {
        AEffect* e = library.Open();
        OpenEditor(e, window);
        Play(e);
        e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
        std::thread closing([e] { Close(e); });
        closing.join();
    }
}

void TwoEditorsClosedCrosswise(const HostWindow& window) {
    Library library;
    for (int k = 0; k < 3; ++k) {
        LoopThread a, b;
        AEffect* first = library.Open();
        AEffect* second = library.Open();
        a.Run([&] { OpenEditor(first, window); });
        b.Run([&] { OpenEditor(second, window); });
        for (int round = 0; round < 3; ++round) {
            a.Run([&] { Idle(first); });
            b.Run([&] { Idle(second); });
        }
        a.Run([&] { Close(second); });
        b.Run([&] { Close(first); });
    }
}

const struct Row {
    const char* name;
    void (*run)(const HostWindow&);
} kRows[] = {
    {"everything on one thread", OneThread},
    {"editor on an event-loop thread, closed on the main thread", EventLoopThenMainCloses},
    {"editor on the main thread, closed on a new thread each time", MainEditorClosedOnNewThreads},
    {"two editors on two threads, closed crosswise", TwoEditorsClosedCrosswise},
};

// The X connections of the process: its sockets (the host's own connection included, which stays).
int Sockets() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(d)) {
            char link[64] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(path.c_str(), link, sizeof link - 1) > 0 && std::strncmp(link, "socket:", 7) == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

// One row, alone in a process.
void RunRow(const Row& row) {
    HostWindow window;
    kvtest::Watchdog watchdog;
    watchdog.Step(row.name, 300);
    row.run(window);
    watchdog.Idle();
    if (Mapped(g_plugin)) Library::Fail("the library stayed loaded");
    std::exit(0);
}

// Every row in turn, twice, in one process, the library unloaded and loaded again between them:
// from the first round to the second, the threads, the sockets and the address space stay as they
// were (the C library keeps a few stacks of ended threads for new ones: 8 MB each).
void AllRowsTwice() {
    HostWindow window;
    kvtest::Watchdog watchdog;
    int threads = 0, sockets = 0;
    long vm = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : kRows) {
            watchdog.Step(std::string("round ") + std::to_string(round + 1) + ": " + row.name, 300);
            row.run(window);
            if (Mapped(g_plugin)) Library::Fail("the library stayed loaded");
        }
        if (round == 0) {
            threads = kvtest::ThreadCount();
            sockets = Sockets();
            vm = kvtest::AddressSpaceKb();
        }
    }
    watchdog.Idle();
    std::printf("after round 1: %d threads, %d sockets, %ld kB; after round 2: %d, %d, %ld kB\n", threads, sockets, vm,
                kvtest::ThreadCount(), Sockets(), kvtest::AddressSpaceKb());
    std::fflush(stdout);
    if (kvtest::ThreadCount() > threads) Library::Fail("threads were left behind");
    if (Sockets() > sockets) Library::Fail("connections were left open");
    if (kvtest::kAddressSpaceMeasured && kvtest::AddressSpaceKb() - vm > 32 * 1024) Library::Fail("the address space grew");
    std::exit(0);
}

class HostModels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char dir[] = "/tmp/kv_models_XXXXXX";
        if (!mkdtemp(dir)) return;
        const std::string d = dir;
        setenv("KORVALUMEN_CONFIG_DIR", (d + "/settings").c_str(), 1);
        if (kvtest::RunProgram({KV_MKDESIGN, "--out", d + "/synth.bin"}) &&
            kvtest::RunProgram({KV_MKPLUGIN, "--template", KV_PLUGIN_LIBRARY, "--design", d + "/synth.bin", "--out",
                                d + "/synth.so", "--id", "KvHm"}))
            g_plugin = d + "/synth.so";
        s_folder = d;
    }
    static void TearDownTestSuite() {
        if (!s_folder.empty()) std::system(("rm -rf '" + s_folder + "'").c_str());
    }
    void SetUp() override {
        if (const char* why = std::getenv("KV_XVFB_FAILED")) GTEST_SKIP() << why;
        ASSERT_FALSE(g_plugin.empty()) << "the plug-in file could not be made";
        ::testing::FLAGS_gtest_death_test_style = "fast";
    }
    static std::string s_folder;
};
std::string HostModels::s_folder;

TEST_F(HostModels, EveryThreadingModelRunsAloneWithoutFault) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(RunRow(row), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(HostModels, AllModelsInOneProcessWithTheLibraryReloadedLeaveNothingBehind) {
    EXPECT_EXIT(AllRowsTwice(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
