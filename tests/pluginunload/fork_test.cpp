// A host that has loaded plug-in files of ours forks (a scanner, a helper process), and a host that
// takes signals sent to its process. The program links no library of ours; it runs under xvfb.sh,
// and the files are made once per run by plugin_unload_files (see unload_files.cpp).
//
// The fork table: the parent has a file whose design runs a Timer loaded, its editor open or
// not, while the timer service ticks it; each child leaves by exit() or by _exit(), with no load
// of its own, after loading and using the same file (the parent's copy of the library again, with
// the parent's timer service and message writer that the child does not have), or after loading a
// copy of its own. Every child must end with status 0 within the bound: the child's exit ran the
// library's end without joining a thread that is not there (an abort), and without waiting on a
// condition that a thread of the parent waited on (a hang).
//
// The signals: while our threads run (the timer service, a tick that sleeps, an editor's drawer),
// SIGUSR1 and SIGALRM sent to the process (kill) run the host's handler on the host's thread that
// takes them, never on a thread of ours.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffectx.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watchdog.h"

namespace {

const bool g_threads = XInitThreads() != 0;
const double kBoundS = 60;  // for a hang, not a time
std::string g_folder;

typedef AEffect* (*EntryProc)(audioMasterCallback);
VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct File {
    std::string path;
    void* library = nullptr;
    AEffect* effect = nullptr;
    Window parent = 0;
};

// Loads the file, makes its instance and plays two blocks; opens its editor in a window of the
// host's when `host` is given. Answers an empty text, or what failed.
std::string Load(const std::string& path, File& f, Display* host = nullptr) {
    f.path = path;
    f.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!f.library) return std::string("dlopen: ") + dlerror();
    auto entry = reinterpret_cast<EntryProc>(dlsym(f.library, "VSTPluginMain"));
    if (!entry) return "no entry";
    f.effect = entry(Host);
    if (!f.effect) return "no effect";
    AEffect* e = f.effect;
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
    std::vector<float> in0(512), in1(512), out0(512), out1(512);
    float* ins[] = {in0.data(), in1.data()};
    float* outs[] = {out0.data(), out1.data()};
    if (e->numInputs > 2 || e->numOutputs > 2) return "more than two channels";
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
    e->dispatcher(e, effSetBlockSize, 0, 512, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    for (int k = 0; k < 2; k++) e->processReplacing(e, ins, outs, 512);
    if (!host) return "";
    ERect* rect = nullptr;
    e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.f);
    if (!rect) return "no editor";
    f.parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, unsigned(rect->right - rect->left),
                                   unsigned(rect->bottom - rect->top), 0, 0, 0);
    XMapWindow(host, f.parent);
    XSync(host, False);
    if (e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(f.parent)), 0.f) != 1)
        return "the editor did not open";
    return "";
}

void Idle(File& f, int rounds) {
    for (int k = 0; k < rounds; k++) {
        if (f.effect && f.parent) f.effect->dispatcher(f.effect, effEditIdle, 0, 0, nullptr, 0.f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Unload(Display* host, File& f) {
    if (f.effect) {
        if (f.parent) f.effect->dispatcher(f.effect, effEditClose, 0, 0, nullptr, 0.f);
        f.effect->dispatcher(f.effect, effClose, 0, 0, nullptr, 0.f);
        f.effect = nullptr;
    }
    if (f.parent && host) XDestroyWindow(host, f.parent);
    f.parent = 0;
    if (f.library) dlclose(f.library);
    f.library = nullptr;
}

// The files, made once for the program.
class Files : public ::testing::Environment {
public:
    void SetUp() override {
        char dir[] = "/tmp/kv_fork_XXXXXX";
        if (!mkdtemp(dir)) return;
        setenv("KORVALUMEN_CONFIG_DIR", (std::string(dir) + "/settings").c_str(), 1);
        if (std::system(("'" KV_UNLOAD_FILES "' '" + std::string(dir) + "'").c_str()) == 0) g_folder = dir;
    }
    void TearDown() override {
        if (!g_folder.empty()) std::system(("rm -rf '" + g_folder + "'").c_str());
    }
};
::testing::Environment* const g_files = ::testing::AddGlobalTestEnvironment(new Files);

enum class Leave { Exit, UnderscoreExit };
enum class ChildLoad { NoLoad, TheParentsCopy, ACopyOfItsOwn };

const char* Name(Leave l) { return l == Leave::Exit ? "exit()" : "_exit()"; }
const char* Name(ChildLoad l) {
    return l == ChildLoad::NoLoad ? "no load" : l == ChildLoad::TheParentsCopy ? "loads the parent's file" : "loads a copy of its own";
}

// The child's part: its own load (closed and unloaded again), then its way out.
[[noreturn]] void ChildBody(const std::string& parentsFile, ChildLoad load, Leave leave) {
    int status = 0;
    if (load != ChildLoad::NoLoad) {
        std::string path = parentsFile;
        if (load == ChildLoad::ACopyOfItsOwn) {
            path = g_folder + "/own-" + std::to_string(getpid()) + ".so";
            if (std::system(("cp '" + g_folder + "/tick.so' '" + path + "'").c_str()) != 0) _exit(20);
        }
        File f;
        const std::string failed = Load(path, f);
        if (!failed.empty()) {
            std::fprintf(stderr, "the child's load failed: %s\n", failed.c_str());
            status = 21;
        }
        // Its Timer ticks on a service thread of the child's own for a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Unload(nullptr, f);
        if (load == ChildLoad::ACopyOfItsOwn) unlink(path.c_str());
    }
    if (leave == Leave::Exit) std::exit(status);
    _exit(status);
}

// Every row of the table for one state of the parent. Answers the failed rows.
std::vector<std::string> ForkRows(const std::string& parentsFile, const char* parentState, File& parent) {
    std::vector<std::string> failed;
    for (ChildLoad load : {ChildLoad::NoLoad, ChildLoad::TheParentsCopy, ChildLoad::ACopyOfItsOwn})
        for (Leave leave : {Leave::Exit, Leave::UnderscoreExit}) {
            const std::string row = std::string(parentState) + ", the child " + Name(load) + " and leaves by " + Name(leave);
            // The parent's threads are busy: its Timer ticks, its editor draws.
            Idle(parent, 10);
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t pid = fork();
            if (pid == 0) ChildBody(parentsFile, load, leave);
            if (pid < 0) {
                failed.push_back(row + ": no fork");
                continue;
            }
            int status = 0;
            pid_t ended = 0;
            const bool done = kvtest::WaitUntil(kBoundS, [&] {
                ended = waitpid(pid, &status, WNOHANG);
                if (ended == 0 && parent.parent) Idle(parent, 1);
                return ended != 0;
            });
            if (!done) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                failed.push_back(row + ": the child hung on its way out (killed after " + std::to_string(int(kBoundS)) + " s)");
            } else if (ended != pid) {
                failed.push_back(row + ": waitpid failed");
            } else if (WIFSIGNALED(status)) {
                failed.push_back(row + ": the child died of signal " + std::to_string(WTERMSIG(status)) + " (" +
                                 strsignal(WTERMSIG(status)) + ")");
            } else if (WEXITSTATUS(status) != 0) {
                failed.push_back(row + ": the child ended with status " + std::to_string(WEXITSTATUS(status)));
            }
        }
    return failed;
}

class PluginFork : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = std::getenv("KV_XVFB_FAILED")) GTEST_SKIP() << why;
        ASSERT_TRUE(g_threads);
        ASSERT_FALSE(g_folder.empty()) << "the plug-in files could not be made";
    }
};

// The parent: tick.so (a 1 ms Timer ticked by the timer service), no editor; then redraw.so (a
// 20 ms Timer that redraws its panel), its editor open on this thread and idled.
TEST_F(PluginFork, EveryChildLeavesWithStatusZero) {
    kvtest::Watchdog watchdog;
    std::vector<std::string> failed;
    {
        watchdog.Step("the table with tick.so loaded, no editor", 1200);
        // And the library without a design, which says so: its message writer runs.
        File bare;
        const std::string barePath = g_folder + "/bare.so";
        ASSERT_EQ(std::system(("cp '" KV_PLUGIN_LIBRARY "' '" + barePath + "'").c_str()), 0);
        bare.library = dlopen(barePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(bare.library, nullptr) << dlerror();
        auto entry = reinterpret_cast<EntryProc>(dlsym(bare.library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        bare.effect = entry(Host);
        File f;
        const std::string path = g_folder + "/tick.so";
        ASSERT_EQ(Load(path, f), "");
        for (const std::string& row : ForkRows(path, "tick.so and the library without a design loaded, no editor", f))
            failed.push_back(row);
        Unload(nullptr, f);
        Unload(nullptr, bare);
    }
    {
        watchdog.Step("the table with redraw.so's editor open", 1200);
        Display* host = XOpenDisplay(nullptr);
        ASSERT_NE(host, nullptr);
        File f;
        const std::string path = g_folder + "/redraw.so";
        ASSERT_EQ(Load(path, f, host), "");
        Idle(f, 20);
        for (const std::string& row : ForkRows(path, "redraw.so's editor open", f)) failed.push_back(row);
        Unload(host, f);
        XCloseDisplay(host);
    }
    watchdog.Idle();
    for (const std::string& row : failed) ADD_FAILURE() << row;
}

// ---- signals ----

std::atomic<int> g_signals{0};
std::atomic<int> g_offHostThread{0};
std::atomic<int> g_hostTid{0};
std::atomic<int> g_lastOff{0};

void OnSignal(int) {
    const int tid = int(syscall(SYS_gettid));
    if (tid != g_hostTid.load()) {
        g_lastOff = tid;
        ++g_offHostThread;
    }
    ++g_signals;
}

// A thread's name, as the kernel has it.
std::string ThreadName(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", tid);
    std::string name;
    if (FILE* f = std::fopen(path, "r")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, f)) name = text;
        std::fclose(f);
    }
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// SIGUSR1 and SIGALRM, sent to the process 40 times each while our threads run: the host's handler
// runs on the host's thread that takes them (the only one of the host's that does not block them;
// our threads were started while this thread did not block them either).
TEST_F(PluginFork, TheHostsSignalsRunItsHandlerOnItsOwnThread) {
    sigset_t hostSignals;
    sigemptyset(&hostSignals);
    sigaddset(&hostSignals, SIGUSR1);
    sigaddset(&hostSignals, SIGALRM);
    // The watchdog's thread is the test's, and takes none of them.
    pthread_sigmask(SIG_BLOCK, &hostSignals, nullptr);
    kvtest::Watchdog watchdog;
    pthread_sigmask(SIG_UNBLOCK, &hostSignals, nullptr);
    watchdog.Step("loading", 600);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldUsr1 {}, oldAlrm {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &oldUsr1), 0);
    ASSERT_EQ(sigaction(SIGALRM, &action, &oldAlrm), 0);

    const int before = kvtest::ThreadCount();
    Display* host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr);
    File tick, waits, redraw;
    ASSERT_EQ(Load(g_folder + "/tick.so", tick), "");
    ASSERT_EQ(Load(g_folder + "/waits.so", waits), "");
    ASSERT_EQ(Load(g_folder + "/redraw.so", redraw, host), "");
    Idle(redraw, 20);
    const int ours = kvtest::ThreadCount() - before;
    EXPECT_GT(ours, 0) << "no thread of the library runs: the test shows nothing";

    // The host's thread that takes the signals; this one blocks them from now on.
    std::atomic<bool> stop{false};
    std::thread taker([&] {
        g_hostTid = int(syscall(SYS_gettid));
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ASSERT_TRUE(kvtest::WaitUntil(kBoundS, [] { return g_hostTid.load() != 0; }));
    pthread_sigmask(SIG_BLOCK, &hostSignals, nullptr);

    watchdog.Step("sending the signals", 600);
    int sent = 0;
    for (int k = 0; k < 80; k++) {
        const int signal = k % 2 ? SIGALRM : SIGUSR1;
        kill(getpid(), signal);
        ++sent;
        ASSERT_TRUE(kvtest::WaitUntil(kBoundS, [&] { return g_signals.load() >= sent; }))
            << "signal " << k << " was not handled";
        Idle(redraw, 1);  // the editor draws meanwhile
    }
    EXPECT_EQ(g_offHostThread.load(), 0) << g_offHostThread.load() << " of " << sent
                                         << " signals ran the host's handler on a thread of ours (" << ours
                                         << " of them ran; the last: thread " << g_lastOff.load() << ", \""
                                         << ThreadName(g_lastOff.load()) << "\")";

    stop = true;
    taker.join();
    pthread_sigmask(SIG_UNBLOCK, &hostSignals, nullptr);
    watchdog.Step("unloading", 600);
    Unload(host, redraw);
    Unload(nullptr, waits);
    Unload(nullptr, tick);
    XCloseDisplay(host);
    sigaction(SIGUSR1, &oldUsr1, nullptr);
    sigaction(SIGALRM, &oldAlrm, nullptr);
    watchdog.Idle();
}

}  // namespace
