// Plug-in files loaded and unloaded as hosts do, in every order, with what keeps the library busy
// at that moment: Timers ticking on the timer service thread and on the window thread, panels
// redrawn by them, a tick that waits, editors open, a box up. Each file is a copy of the library of
// its own (dlopen). After an unload nothing of the copy may be left in the process: the host's X
// errors still reach the host's handler, no thread of ours is left in the unmapped code, and the
// heap is as it was. The program links no library of ours; it runs under xvfb.sh, and the files
// are made once per run by plugin_unload_files.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffectx.h"
#include "tests/panel/x11_e2e.h"
#include "tests/plugin/childrun.h"
#include "tools/testkit/wait.h"

namespace {

const bool g_threads = XInitThreads() != 0;

// The calls of XSetErrorHandler made by the plug-in files and what they brought in: this
// program's definition below comes first in every library's look-up, and passes each call on to
// Xlib's. Only the stand-ins and this program have a reason to call it.
std::atomic<int> g_librarySets{0};
char g_librarySetter[256] = "";  // the first such caller's file
}  // namespace

extern "C" XErrorHandler XSetErrorHandler(XErrorHandler handler) {
    static const auto xlibs = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(RTLD_NEXT, "XSetErrorHandler"));
    Dl_info caller{}, program{};
    if (dladdr(__builtin_return_address(0), &caller) && dladdr(reinterpret_cast<void*>(&g_librarySets), &program) &&
        caller.dli_fbase != program.dli_fbase && caller.dli_fname && !std::strstr(caller.dli_fname, "xhandler") &&
        !std::strstr(caller.dli_fname, "libX11")) {
        if (g_librarySets++ == 0) std::snprintf(g_librarySetter, sizeof g_librarySetter, "%s", caller.dli_fname);
    }
    return xlibs(handler);
}

namespace {

// The bound of every wait for what another thread does: for a hang, not a time.
const double kBoundS = 60;

std::string g_folder;

typedef AEffect* (*EntryProc)(audioMasterCallback);
VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The host's own X error handler.
std::atomic<int> g_hostErrors{0};
int HostHandler(Display*, XErrorEvent*) {
    ++g_hostErrors;
    return 0;
}

bool Until(const std::function<bool()>& done) { return kvtest::WaitUntil(kBoundS, done); }

int Cycles(const char* variable, int otherwise) {
    const char* text = std::getenv(variable);
    return text && std::atoi(text) > 0 ? std::atoi(text) : otherwise;
}

// A panel's area k: its centre in the editor's pixels (see unload_files.cpp).
int AreaX(int k) { return 8 * (1 + 5 * k) + 16; }
const int kAreaY = 20;

// One plug-in file as the host has it.
struct File {
    std::string name;
    std::string path;  // the file loaded: the folder's NAME.so unless set
    bool own = false;  // a copy of this process's own (OwnCopy), removed once unloaded
    bool panel = false;
    bool standin = false;  // another library (Standin): loaded and unloaded, nothing more
    void* library = nullptr;
    AEffect* effect = nullptr;
    Window parent = 0;
};

File Named(const std::string& name) {
    File f;
    f.name = name;
    f.panel = name == "redraw" || name == "click";
    return f;
}

// The file under a name of this process's own, for a child process: a copy of the library that
// the parent had loaded (and kept loaded, with threads that a child does not have) would be the
// parent's copy again.
File OwnCopy(const std::string& name) {
    File f = Named(name);
    f.path = g_folder + "/" + name + "-" + std::to_string(getpid()) + ".so";
    if (std::system(("cp '" + g_folder + "/" + name + ".so' '" + f.path + "'").c_str()) != 0) f.path.clear();
    f.own = true;
    return f;
}

// A stand-in for another plug-in library that installs an X error handler over the one it finds
// and chains to it (xhandler_standin.cpp): "chaining", a third party's; "oldbuild", a file of an
// earlier build of ours, with a connection of its own and its copies' table named in the
// environment.
File Standin(const std::string& name) {
    File f;
    f.name = name;
    f.path = name == "chaining" ? KV_XHANDLER_CHAINING : KV_XHANDLER_OLDBUILD;
    f.standin = true;
    return f;
}

// Plays two blocks of silence through the instance.
void PlayTwoBlocks(AEffect* e) {
    std::vector<std::vector<float>> ins(size_t(std::max(0, e->numInputs)), std::vector<float>(512)),
        outs(size_t(std::max(0, e->numOutputs)), std::vector<float>(512));
    std::vector<float*> in, out;
    for (auto& b : ins) in.push_back(b.data());
    for (auto& b : outs) out.push_back(b.data());
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
    e->dispatcher(e, effSetBlockSize, 0, 512, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    for (int k = 0; k < 2; k++) e->processReplacing(e, in.data(), out.data(), 512);
}

// Loads the file and makes its instance; opens its editor in a window of the host's at (0, y)
// when it has a panel and `editor` is set.
void Load(Display* host, File& f, bool editor, int y) {
    if (f.path.empty()) f.path = g_folder + "/" + f.name + ".so";
    f.library = dlopen(f.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(f.library, nullptr) << dlerror();
    if (f.standin) return;
    auto entry = reinterpret_cast<EntryProc>(dlsym(f.library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    f.effect = entry(Host);
    ASSERT_NE(f.effect, nullptr) << f.name;
    AEffect* e = f.effect;
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
    PlayTwoBlocks(e);
    if (!editor || !f.panel) return;
    ERect* rect = nullptr;
    e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.f);
    ASSERT_NE(rect, nullptr);
    f.parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, y, unsigned(rect->right - rect->left),
                                   unsigned(rect->bottom - rect->top), 0, 0, 0);
    XMapWindow(host, f.parent);
    XSync(host, False);
    ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(f.parent)), 0.f), 1);
}

void Idle(std::vector<File>& files, int rounds) {
    for (int k = 0; k < rounds; k++) {
        for (File& f : files)
            if (f.effect && f.parent) f.effect->dispatcher(f.effect, effEditIdle, 0, 0, nullptr, 0.f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Closes the editor and the instance and unloads the library.
void Unload(Display* host, File& f) {
    if (f.effect) {
        if (f.parent) f.effect->dispatcher(f.effect, effEditClose, 0, 0, nullptr, 0.f);
        f.effect->dispatcher(f.effect, effClose, 0, 0, nullptr, 0.f);
        f.effect = nullptr;
    }
    if (f.parent) XDestroyWindow(host, f.parent);
    f.parent = 0;
    if (f.library) dlclose(f.library);
    f.library = nullptr;
    if (f.own) unlink(f.path.c_str());
}

// A row's failure in a child process: printed, and answered as its status.
int Fails(int status, const std::string& what) {
    std::printf("%s\n", what.c_str());
    return status;
}

// When a library but the stand-ins called XSetErrorHandler, which: a plug-in file leaves the
// process's handler to its host.
std::string LibrarySetHandler() {
    return g_librarySets ? std::to_string(g_librarySets.load()) + " calls of XSetErrorHandler from a library, the first from " +
                               g_librarySetter
                         : std::string();
}

// An error on the host's own connection, as when another client destroys a window of the host's
// (a plug-in's editor parent, say) and the host then maps it: answers how many times the host's
// handler was called for it.
int HostErrorCalls(Display* host) {
    Display* other = XOpenDisplay(nullptr);
    if (!other) return -1;
    const Window w = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 10, 10, 0, 0, 0);
    XSync(host, False);
    XDestroyWindow(other, w);
    XSync(other, False);
    XCloseDisplay(other);
    const int before = g_hostErrors.load();
    XMapWindow(host, w);
    XSync(host, False);
    return g_hostErrors.load() - before;
}

// The files, made once for the program's tests.
class Files : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("KV_UNLOAD_EXIT_CHILD")) return;  // the parent's files
        char dir[] = "/tmp/kv_unload_XXXXXX";
        if (!mkdtemp(dir)) return;
        setenv("KORVALUMEN_CONFIG_DIR", (std::string(dir) + "/settings").c_str(), 1);
        if (std::system(("'" KV_UNLOAD_FILES "' '" + std::string(dir) + "'").c_str()) == 0) g_folder = dir;
    }
    void TearDown() override {
        if (!g_folder.empty() && !std::getenv("KV_UNLOAD_EXIT_CHILD")) std::system(("rm -rf '" + g_folder + "'").c_str());
    }
};
::testing::Environment* const g_files = ::testing::AddGlobalTestEnvironment(new Files);

class PluginUnload : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = std::getenv("KV_XVFB_FAILED")) GTEST_SKIP() << why;
        ASSERT_TRUE(g_threads);
        ASSERT_FALSE(g_folder.empty()) << "the plug-in files could not be made";
        m_host = XOpenDisplay(nullptr);
        ASSERT_NE(m_host, nullptr);
        m_before = XSetErrorHandler(HostHandler);
    }
    void TearDown() override {
        if (m_host) XCloseDisplay(m_host);
        XSetErrorHandler(m_before);
    }

    Display* m_host = nullptr;
    XErrorHandler m_before = nullptr;
};

// Two and three files, their editors opened in the order listed, unloaded in every order: after
// each unload an error of the host's own connection reaches the host's handler once, and once all
// are gone the process's handler is the host's again. Each order runs in a child process of its
// own, so that one that crashes (a handler left pointing into an unloaded copy) names itself.
TEST_F(PluginUnload, EveryOrderLeavesTheHostsErrorHandler) {
    const std::vector<std::vector<std::string>> rows = {{"redraw", "click"},
                                                        {"tick", "redraw"},
                                                        {"waits", "click"},
                                                        {"click", "tick", "redraw"},
                                                        {"redraw", "click", "waits"}};
    for (const auto& row : rows) {
        std::vector<size_t> order(row.size());
        for (size_t k = 0; k < order.size(); k++) order[k] = k;
        do {
            std::string what = "loaded";
            for (const auto& n : row) what += " " + n;
            what += ", unloaded";
            for (size_t k : order) what += " " + row[k];
            SCOPED_TRACE(what);
            const ChildRun run = RunInChild(
                [&] {
                    Display* host = XOpenDisplay(nullptr);
                    if (!host) return 10;
                    XSetErrorHandler(HostHandler);
                    std::vector<File> files;
                    for (const auto& n : row) files.push_back(OwnCopy(n));
                    for (size_t k = 0; k < files.size(); k++) {
                        Load(host, files[k], true, 80 * int(k));
                        if (!files[k].effect) return 11;
                    }
                    Idle(files, 10);
                    for (size_t k : order) {
                        Unload(host, files[k]);
                        Idle(files, 2);
                        const int calls = HostErrorCalls(host);
                        if (calls != 1) {
                            std::printf("after %s went, the host's handler was called %d times\n", files[k].name.c_str(),
                                        calls);
                            return 12;
                        }
                    }
                    if (XSetErrorHandler(HostHandler) != HostHandler) {
                        std::printf("the process's error handler is not the host's\n");
                        return 13;
                    }
                    return 0;
                },
                int(kBoundS) * 2);
            EXPECT_EQ(run.status, 0) << (run.status == -1 ? "the host died (or hung); " : "") << run.out << run.err;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Our files beside another library that installs a chaining X error handler the usual way (a
// third party's, or a file of an earlier build of ours), loaded and unloaded in every order, the
// host's handler installed first: after each unload an error of the host's connection reaches the
// host's handler once (a handler left pointing into an unloaded library crashes the host there),
// once all are gone the process's handler is the host's, and no library but the stand-in called
// XSetErrorHandler. Each row runs in a child process of its own.
TEST_F(PluginUnload, BesideAChainingHandlerOfAnotherLibraryInEveryOrder) {
    struct Row {
        std::vector<std::string> ours;
        const char* standin;
    };
    const Row rows[] = {{{"redraw"}, "chaining"},
                        {{"redraw", "click"}, "chaining"},
                        {{"redraw"}, "oldbuild"},
                        {{"redraw", "click"}, "oldbuild"}};
    for (const Row& row : rows) {
        // The stand-in at every place among our files, which load in the order listed.
        for (size_t at = 0; at <= row.ours.size(); at++) {
            std::vector<std::string> loads = row.ours;
            loads.insert(loads.begin() + long(at), row.standin);
            std::vector<size_t> order(loads.size());
            for (size_t k = 0; k < order.size(); k++) order[k] = k;
            do {
                std::string what = "loaded";
                for (const auto& n : loads) what += " " + n;
                what += ", unloaded";
                for (size_t k : order) what += " " + loads[k];
                SCOPED_TRACE(what);
                const ChildRun run = RunInChild(
                    [&] {
                        Display* host = XOpenDisplay(nullptr);
                        if (!host) return 10;
                        XSetErrorHandler(HostHandler);
                        std::vector<File> files;
                        for (const auto& n : loads) files.push_back(n == row.standin ? Standin(n) : OwnCopy(n));
                        for (size_t k = 0; k < files.size(); k++) {
                            Load(host, files[k], true, 80 * int(k));
                            if (!files[k].library || (!files[k].standin && !files[k].effect)) return 11;
                        }
                        Idle(files, 10);
                        for (size_t k : order) {
                            Unload(host, files[k]);
                            Idle(files, 2);
                            const int calls = HostErrorCalls(host);
                            if (calls != 1)
                                return Fails(12, "after " + files[k].name + " went, the host's handler was called " +
                                                     std::to_string(calls) + " times");
                        }
                        if (XSetErrorHandler(HostHandler) != HostHandler)
                            return Fails(13, "the process's error handler is not the host's");
                        if (!LibrarySetHandler().empty()) return Fails(14, LibrarySetHandler());
                        return 0;
                    },
                    int(kBoundS) * 2);
                EXPECT_EQ(run.status, 0) << (run.status == -1 ? "the host died (or hung); " : "") << run.out << run.err;
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

// What a host does that destroys an editor's window under it: the editor's parent destroyed, then
// the editor closed, and a second editor of the file idled, which reads what came of it with its
// events. (Our library meets this without an error on its connection today: a probe in the
// connection's hooks saw none. The rows hold what a request that fails there would meet.)
// Answers 0, or a failure's status.
int DestroyAnEditorUnderThePlugIn(Display* host, File& f) {
    auto entry = reinterpret_cast<EntryProc>(dlsym(f.library, "VSTPluginMain"));
    AEffect* second = entry ? entry(Host) : nullptr;
    if (!second || !f.parent) return 30;
    second->dispatcher(second, effOpen, 0, 0, nullptr, 0.f);
    Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 300, 200, 100, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    if (second->dispatcher(second, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent)), 0.f) != 1)
        return 31;
    XDestroyWindow(host, f.parent);
    XSync(host, False);
    f.parent = 0;
    f.effect->dispatcher(f.effect, effEditClose, 0, 0, nullptr, 0.f);
    for (int k = 0; k < 10; k++) {
        second->dispatcher(second, effEditIdle, 0, 0, nullptr, 0.f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    second->dispatcher(second, effEditClose, 0, 0, nullptr, 0.f);
    second->dispatcher(second, effClose, 0, 0, nullptr, 0.f);
    XDestroyWindow(host, parent);
    XSync(host, False);
    return 0;
}

// Whether the host installed its handler before the file was loaded, after its editor opened, or
// never (Xlib's own then, which ends the process), an editor destroyed under the plug-in (above)
// and the unload call nothing of the process's handler, the host's errors reach the host's
// handler once, and no library calls XSetErrorHandler. Each row in a child process of its own.
TEST_F(PluginUnload, ThePlugInsErrorsNeverReachTheProcesssHandler) {
    for (const char* when : {"before", "after", "never"}) {
        SCOPED_TRACE(std::string("the host's handler installed ") + when);
        const ChildRun run = RunInChild(
            [when] {
                Display* host = XOpenDisplay(nullptr);
                if (!host) return 10;
                const std::string w = when;
                if (w == "before") XSetErrorHandler(HostHandler);
                std::vector<File> files{OwnCopy("redraw")};
                Load(host, files[0], true, 0);
                if (!files[0].effect) return 11;
                Idle(files, 5);
                if (w == "after") XSetErrorHandler(HostHandler);
                if (const int failed = DestroyAnEditorUnderThePlugIn(host, files[0])) return failed;
                Unload(host, files[0]);
                const int calls = g_hostErrors.load();
                if (calls != 0) return Fails(12, "the host's handler was called " + std::to_string(calls) + " times");
                if (w != "never" && HostErrorCalls(host) != 1)
                    return Fails(13, "an error of the host's connection did not reach the host's handler once");
                if (!LibrarySetHandler().empty()) return Fails(14, LibrarySetHandler());
                return 0;
            },
            int(kBoundS) * 2);
        EXPECT_EQ(run.status, 0) << (run.status == -1 ? "the host died (or hung); " : "") << run.out << run.err;
    }
}

// A host thread swaps a trap handler in and out (as toolkits do around a request that may fail)
// while another thread loads files, opens editors, destroys one under the plug-in (above), closes
// and unloads: the host's handler is the process's again once the swapping ends, and neither it
// nor the trap got a plug-in's error. A child process.
TEST_F(PluginUnload, AHostSwappingTrapsOnAnotherThreadKeepsItsHandler) {
    const ChildRun run = RunInChild(
        [] {
            Display* host = XOpenDisplay(nullptr);
            if (!host) return 10;
            XSetErrorHandler(HostHandler);
            static std::atomic<int> trapped{0};
            std::atomic<bool> swapping{true};
            std::atomic<long> swaps{0};
            std::thread trapper([&] {
                while (swapping) {
                    const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return ++trapped, 0; });
                    std::this_thread::yield();
                    XSetErrorHandler(before);
                    ++swaps;
                    std::this_thread::yield();
                }
            });
            int failed = 0;
            for (int cycle = 0; cycle < 8 && !failed; cycle++) {
                std::vector<File> files{OwnCopy("redraw")};
                Load(host, files[0], true, 0);
                if (!files[0].effect) failed = 11;
                if (!failed) Idle(files, 3);
                if (!failed) failed = DestroyAnEditorUnderThePlugIn(host, files[0]);
                Unload(host, files[0]);
            }
            const bool swapped = kvtest::WaitUntil(kBoundS, [&] { return swaps.load() > 100; });
            swapping = false;
            trapper.join();
            if (failed) return failed;
            if (!swapped) return Fails(15, "the host's thread did not swap its trap");
            if (XSetErrorHandler(HostHandler) != HostHandler)
                return Fails(12, "the host's handler was lost: the process's is another");
            if (g_hostErrors || trapped)
                return Fails(13, "the plug-ins' errors reached the host's handler " + std::to_string(g_hostErrors.load()) +
                                     " times and its trap " + std::to_string(trapped.load()) + " times");
            if (HostErrorCalls(host) != 1) return Fails(14, "an error of the host's connection did not reach its handler once");
            if (!LibrarySetHandler().empty()) return Fails(16, LibrarySetHandler());
            return 0;
        },
        int(kBoundS) * 4);
    EXPECT_EQ(run.status, 0) << (run.status == -1 ? "the host died (or hung); " : "") << run.out << run.err;
}

// Load, two blocks, the editor, close and unload, fast, file after file.
TEST_F(PluginUnload, FastCycles) {
    const int cycles = Cycles("KV_UNLOAD_CYCLES", 400);
    const char* names[] = {"tick", "redraw", "click", "waits"};
    for (int c = 0; c < cycles; c++) {
        std::vector<File> files{Named(names[c % 4])};
        ASSERT_NO_FATAL_FAILURE(Load(m_host, files[0], c % 8 < 4, 0)) << "cycle " << c;
        Idle(files, 2);
        Unload(m_host, files[0]);
    }
    EXPECT_EQ(HostErrorCalls(m_host), 1);
}

// The host installs a handler of its own after the editor opened, which passes errors on to the
// one it found: after the unload the host's errors go through it to the host's first handler,
// once. (A child process: a copy that stayed loaded would stay there.)
TEST_F(PluginUnload, AHandlerInstalledAfterAnEditorOpenedPassesTheHostsErrorsOn) {
    const ChildRun run = RunInChild(
        [] {
            Display* host = XOpenDisplay(nullptr);
            if (!host) return 10;
            XSetErrorHandler(HostHandler);
            std::vector<File> files{OwnCopy("redraw")};
            Load(host, files[0], true, 0);
            if (!files[0].effect) return 11;
            Idle(files, 5);
            static XErrorHandler found = nullptr;
            found = XSetErrorHandler([](Display* d, XErrorEvent* e) { return found ? found(d, e) : 0; });
            Unload(host, files[0]);
            const int calls = HostErrorCalls(host);
            std::printf("host handler calls: %d\n", calls);
            return calls == 1 ? 0 : 12;
        },
        int(kBoundS) * 2);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// A tick of a design's Timer is on its way into the Timer's procedure (the service thread waits
// for the engine lock) when the host closes the instance and unloads the library: the close
// waits for the tick to leave. A hook holds the tick there until its timer is killed, and 1,500 ms
// more, so that every run meets the moment. That is longer than the library's end waits for the
// service thread (1 s, then it leaves the thread be): without the close's wait the thread comes
// back into the unloaded code half a second after the unload, and the host dies.
TEST(PluginUnloadTicks, TheCloseWaitsForATickOnItsWay) {
    if (std::getenv("KV_XVFB_FAILED")) GTEST_SKIP() << "no X server";
    ASSERT_FALSE(g_folder.empty());
    for (const char* name : {"tick", "redraw", "waits"}) {
        SCOPED_TRACE(name);
        const ChildRun run = RunInChild(
            [name] {
                int fds[2];
                if (pipe(fds) != 0) return 10;
                setenv("KV_TEST_TICK_HOLD", ("1500:" + std::to_string(fds[1])).c_str(), 1);
                for (int round = 0; round < 3; round++) {
                    File f = OwnCopy(name);
                    Load(nullptr, f, false, 0);
                    if (!f.effect) return 11;
                    pollfd p{fds[0], POLLIN, 0};
                    if (poll(&p, 1, int(kBoundS * 1000)) != 1) return 20 + round;  // no tick
                    char byte;
                    if (read(fds[0], &byte, 1) != 1) return 13;
                    Unload(nullptr, f);
                    // Past the moment a tick left behind would come back (the file loaded again
                    // would map its code where the thread returns).
                    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
                    // Ticks held after the first (a file reloaded at once) were given their byte too.
                    while (poll(&p, 1, 0) == 1 && read(fds[0], &byte, 1) == 1) {
                    }
                }
                return 0;
            },
            int(kBoundS) * 2);
        EXPECT_EQ(run.status, 0) << (run.timedOut ? "timed out; " : run.status == -1 ? "the host died: a thread ran the unloaded code; " : "")
                                 << run.out << run.err;
    }
}

// The user: a thread with a display connection of its own (XTest), while the host's thread idles
// the editors.
void WithUser(std::vector<File>& files, const std::function<void(Display*)>& user,
              const std::function<bool()>& hostGoesOn = [] { return true; }) {
    std::atomic<bool> done{false};
    std::thread person([&] {
        if (Display* d = XOpenDisplay(nullptr)) {
            user(d);
            XCloseDisplay(d);
        } else {
            ADD_FAILURE() << "the user's display did not open";
        }
        done = true;
    });
    while (!done && hostGoesOn()) Idle(files, 1);
    person.join();
}

bool Shows(Display* d, const char* title) {
    const Window w = e2e::FindWindowTitled(d, title);
    return w && e2e::MapStateOf(d, w) == IsViewable;
}

// The host closes an instance from another thread while its Message Box is up on the editor's
// thread: the box goes, as if its close button had been pressed, and the editor's thread comes
// back from its idle call.
TEST_F(PluginUnload, ABoxGoesWithItsInstance) {
    std::vector<File> files{Named("click")};
    ASSERT_NO_FATAL_FAILURE(Load(m_host, files[0], true, 0));
    std::atomic<bool> boxUp{false}, idling{true}, back{false};
    std::thread editor([&] {
        while (idling) {
            if (AEffect* e = files[0].effect) e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        back = true;
    });
    Display* user = XOpenDisplay(nullptr);
    ASSERT_NE(user, nullptr);
    e2e::Click(user, files[0].parent, AreaX(1), kAreaY);
    boxUp = Until([&] { return Shows(user, "Click message"); });
    EXPECT_TRUE(boxUp) << "the box did not show";
    AEffect* e = files[0].effect;
    files[0].effect = nullptr;  // the editor's thread calls it no more once its box returns
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    const bool gone = Until([&] { return !Shows(user, "Click message"); });
    XCloseDisplay(user);
    idling = false;
    if (!gone) {
        // The editor's thread stays in the box's loop, in the library: it is left loaded.
        editor.detach();
        FAIL() << "the box stayed up after its instance closed";
    }
    EXPECT_TRUE(Until([&] { return back.load(); })) << "the editor's thread did not come back from its idle call";
    if (!back) {
        editor.detach();
        return;
    }
    editor.join();
    XDestroyWindow(m_host, files[0].parent);
    files[0].parent = 0;
    dlclose(files[0].library);
}

// The host ends its process (exit) while another of its threads idles an editor: the library's
// state goes with the process, not under that thread, and the process ends as it asked. Each run
// is this program started anew (a forked child would end the libraries its parent kept loaded,
// whose threads it does not have), running only TheHostExitsChild.
TEST_F(PluginUnload, TheHostExitsWhileAnotherThreadIdlesAnEditor) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    for (int run = 0; run < 10; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        const ChildRun r = RunInChild(
            [&] {
                setenv("KV_UNLOAD_EXIT_CHILD", g_folder.c_str(), 1);
                execl(self, self, "--gtest_filter=PluginUnloadExit.TheHostExitsChild", static_cast<char*>(nullptr));
                return 20;
            },
            int(kBoundS) * 2);
        EXPECT_EQ(r.status, 7) << (r.status == -1 ? "the process died on its way out; " : "") << r.out << r.err;
    }
}

TEST(PluginUnloadExit, TheHostExitsChild) {
    const char* folder = std::getenv("KV_UNLOAD_EXIT_CHILD");
    if (!folder) GTEST_SKIP() << "run by TheHostExitsWhileAnotherThreadIdlesAnEditor";
    g_folder = folder;
    Display* host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr);
    std::vector<File> files{OwnCopy("redraw")};
    ASSERT_NO_FATAL_FAILURE(Load(host, files[0], true, 0));
    AEffect* e = files[0].effect;
    std::atomic<int> idles{0};
    std::thread editor([e, &idles] {
        for (;;) {
            e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
            ++idles;
        }
    });
    editor.detach();
    while (idles < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    unlink(files[0].path.c_str());
    std::exit(7);
}

// Load, editor, the focus to the panel, a box shown and answered, close and unload, 200 times:
// from cycle 20 on the heap in use stays within a few kB (the allocators' caches are off for this
// program, see CMakeLists.txt).
TEST_F(PluginUnload, HeapFlatOverFocusAndBoxCycles) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!tunables || !std::strstr(tunables, "tcache_count=0"))
        GTEST_SKIP() << "the heap's figures need the allocators' caches off: "
                        "GLIBC_TUNABLES=glibc.malloc.tcache_count=0 G_SLICE=always-malloc (ctest sets them)";
    const int cycles = Cycles("KV_UNLOAD_HEAP_CYCLES", 200);
    size_t at20 = 0, last = 0;
    for (int c = 0; c < cycles; c++) {
        std::vector<File> files{Named("click")};
        ASSERT_NO_FATAL_FAILURE(Load(m_host, files[0], true, 0));
        Idle(files, 3);
        bool shown = false, answered = false;
        WithUser(files, [&](Display* d) {
            XSetInputFocus(d, files[0].parent, RevertToParent, CurrentTime);
            XSync(d, False);
            e2e::Click(d, files[0].parent, AreaX(1), kAreaY);
            shown = Until([&] { return Shows(d, "Click message"); });
            if (!shown) return;
            e2e::CloseWindow(d, e2e::FindWindowTitled(d, "Click message"));
            answered = Until([&] { return !Shows(d, "Click message"); });
        });
        ASSERT_TRUE(shown && answered) << "cycle " << c << ": the box " << (shown ? "was not answered" : "did not show");
        Idle(files, 2);
        Unload(m_host, files[0]);
        XSync(m_host, False);
        const size_t used = mallinfo2().uordblks;
        if (c == 19) at20 = used;
        last = used;
    }
    if (cycles >= 40) {
        const long grown = long(last) - long(at20);
        std::printf("heap in use after cycle 20: %zu bytes, after cycle %d: %zu (%+ld)\n", at20, cycles, last, grown);
        // A leak of a cycle's worth (the device state kept 2 kB a cycle) grows hundreds of kB here;
        // the X library's and the font libraries' own buffers move by a few kB with the load.
        EXPECT_LT(grown, 32 * 1024) << "the heap grows over the cycles";
    }
}

}  // namespace
