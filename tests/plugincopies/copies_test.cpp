// Two plug-in files in one host process, their editors on one thread, as a host loads them: each
// file is a copy of the library of its own (dlopen), with its own windows and display connection.
// While a box or dialog of one file is up on that thread:
// - the other file's Timer keeps drawing and its button takes a click (read back from the screen);
// - the other file's library can be unloaded, and the box's file goes on;
// - and a design's Timer can put a box over the box: it shows over it, and each chain goes on after
//   its own box's answer, the second first.
// The program links no library of ours: only the plug-in files bring it in. Runs under xvfb.sh;
// the files are made once per run by plugin_copies_files. The user is another thread with a
// display connection of its own (XTest).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffectx.h"
#include "tests/panel/x11_e2e.h"

namespace {

// The user's thread and the host's share Xlib.
const bool g_threads = XInitThreads() != 0;

// The bound of a wait for what another thread does: a minute, for an emulated, loaded machine.
// Once one wait of a test has waited it out (the fault shows), the test's later waits wait a few
// seconds each, so that a failing test ends with all its messages within a minute or two, not one
// bound per look. The waits of the clean-up (boxes answered after a part failed) keep their bound.
const double kBoundS = 60, kAfterWaitedOutS = 5;
std::atomic<bool> g_waitedOut{false};  // a wait of the running test waited out its bound

// The panel's areas (see copies_files.cpp): their centres in the editor's pixels.
enum Area { kButton, kTimerFace, kMessage, kFile, kColour, kBoxOverBox, kAfterSecond, kAfterFirst };
int AreaX(Area a) { return 8 * (1 + 5 * int(a)) + 16; }
const int kAreaY = 20;
const unsigned kGrey = 0x5A5A64, kGreen = 0x3CC878, kRed = 0xC83C3C, kBlue = 0x3C3CC8;

std::string g_folder;

typedef AEffect* (*EntryProc)(audioMasterCallback);

// The host's lock, which its automation callback takes (and a host thread may hold around its
// calls into a plug-in).
std::mutex g_lock;
std::atomic<int> g_callbacksWaiting{0};  // automation callbacks that wait for the lock
std::vector<std::pair<AEffect*, float>> g_automated;
VstIntPtr VSTCALLBACK Host(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void*, float value) {
    if (opcode == audioMasterAutomate) {
        ++g_callbacksWaiting;
        std::lock_guard<std::mutex> hold(g_lock);
        --g_callbacksWaiting;
        g_automated.emplace_back(e, value);
    }
    return opcode == audioMasterVersion ? 2400 : 0;
}
int Automated(AEffect* e) {
    std::lock_guard<std::mutex> hold(g_lock);
    int n = 0;
    for (const auto& [a, value] : g_automated) n += a == e;
    return n;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Polls until `done` holds, for at most the bound (a few seconds after a wait of the test waited
// its bound out, unless `always`); answers whether it did.
bool Until(const std::function<bool()>& done, double seconds = kBoundS, bool always = false) {
    const auto start = std::chrono::steady_clock::now();
    if (g_waitedOut && !always) seconds = std::min(seconds, kAfterWaitedOutS);
    while (!done()) {
        if (Since(start) > seconds) {
            if (!always) g_waitedOut = true;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One plug-in file as the host has it: its library, its instance, and the host's window that
// its editor is in.
struct File {
    std::string name;  // the design's name: its boxes' titles begin with it
    std::string path;
    void* library = nullptr;
    AEffect* effect = nullptr;
    Window parent = 0;
    std::atomic<bool> idled{false};  // the host's loop serves its editor
};

class PluginCopies : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char dir[] = "/tmp/kv_copies_XXXXXX";
        if (!mkdtemp(dir)) return;
        setenv("KORVALUMEN_CONFIG_DIR", (std::string(dir) + "/settings").c_str(), 1);
        if (std::system(("'" KV_COPIES_FILES "' '" + std::string(dir) + "'").c_str()) == 0) g_folder = dir;
    }
    static void TearDownTestSuite() {
        if (!g_folder.empty()) std::system(("rm -rf '" + g_folder + "'").c_str());
    }

    void SetUp() override {
        if (const char* why = std::getenv("KV_XVFB_FAILED")) GTEST_SKIP() << why;
        ASSERT_TRUE(g_threads);
        ASSERT_FALSE(g_folder.empty()) << "the plug-in files could not be made";
        g_waitedOut = false;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_automated.clear();
        }
        m_host = XOpenDisplay(nullptr);
        ASSERT_NE(m_host, nullptr);
        m_files[0].name = "First";
        m_files[0].path = g_folder + "/first.so";
        m_files[1].name = "Second";
        m_files[1].path = g_folder + "/second.so";
        for (int k = 0; k < 2; k++) ASSERT_NO_FATAL_FAILURE(Open(m_files[k], 100 * k));
    }
    void TearDown() override {
        for (File& f : m_files) Close(f);
        if (m_host) XCloseDisplay(m_host);
    }

    // Loads the file, makes its instance and opens its editor in a window of the host's at (0, y).
    void Open(File& f, int y) {
        f.library = dlopen(f.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(f.library, nullptr) << dlerror();
        auto entry = reinterpret_cast<EntryProc>(dlsym(f.library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        f.effect = entry(Host);
        ASSERT_NE(f.effect, nullptr);
        AEffect* e = f.effect;
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
        ERect* rect = nullptr;
        e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.f);
        ASSERT_NE(rect, nullptr);
        ASSERT_GE(rect->right - rect->left, AreaX(kAfterFirst) + 16) << "the panel is narrower than its areas";
        ASSERT_GE(rect->bottom - rect->top, 32);
        f.parent = XCreateSimpleWindow(m_host, DefaultRootWindow(m_host), 0, y, unsigned(rect->right - rect->left),
                                       unsigned(rect->bottom - rect->top), 0, 0, 0);
        XMapWindow(m_host, f.parent);
        XSync(m_host, False);
        ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(f.parent)), 0.f), 1);
        f.idled = true;
    }
    // Closes the editor and the instance and unloads the library, from the calling thread.
    void Close(File& f) {
        f.idled = false;
        if (f.effect) {
            f.effect->dispatcher(f.effect, effEditClose, 0, 0, nullptr, 0.f);
            f.effect->dispatcher(f.effect, effClose, 0, 0, nullptr, 0.f);
            f.effect = nullptr;
        }
        if (f.library) dlclose(f.library);
        f.library = nullptr;
    }

    // The host's loop on this thread: idles every open editor until the user, on a thread of its
    // own with a display of its own, has done its part.
    void RunHost(const std::function<void(Display*)>& user) {
        std::atomic<bool> done{false};
        std::thread person([&] {
            Display* d = XOpenDisplay(nullptr);
            if (d) {
                user(d);
                // A part that failed may have left a box up, which holds the host's thread.
                for (const File& f : m_files)
                    for (const char* kind : {" message", " file", " second", " first"})
                        Answer(d, (f.name + kind).c_str(), true);
                Answer(d, "Colour", true);
                XCloseDisplay(d);
            } else {
                ADD_FAILURE() << "the user's display did not open";
            }
            done = true;
        });
        while (!done) {
            for (File& f : m_files)
                if (f.idled && f.effect) f.effect->dispatcher(f.effect, effEditIdle, 0, 0, nullptr, 0.f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        person.join();
    }

    static unsigned Pixel(Display* d, const File& f, Area a) { return e2e::PixelAt(d, f.parent, AreaX(a), kAreaY); }
    static void ClickOn(Display* d, const File& f, Area a) { e2e::Click(d, f.parent, AreaX(a), kAreaY); }
    static bool Shows(Display* d, const char* title) {
        const Window w = e2e::FindWindowTitled(d, title);
        return w && e2e::MapStateOf(d, w) == IsViewable;
    }
    // Closes the box with that title, as its frame's close button does, and waits until it goes
    // (for the whole bound when `cleaningUp`).
    static bool Answer(Display* d, const char* title, bool cleaningUp = false) {
        const Window w = e2e::FindWindowTitled(d, title);
        if (!w) return false;
        e2e::CloseWindow(d, w);
        return Until([&] { return e2e::MapStateOf(d, w) != IsViewable; }, kBoundS, cleaningUp);
    }
    // How many times the file's Timer face turned over (red, blue) before `enough` or the bound.
    static int TimerTurns(Display* d, const File& f, int enough) {
        int turns = 0;
        unsigned last = Pixel(d, f, kTimerFace);
        Until([&] {
            const unsigned now = Pixel(d, f, kTimerFace);
            if ((now == kRed || now == kBlue) && now != last) {
                if (last == kRed || last == kBlue) ++turns;
                last = now;
            }
            return turns >= enough;
        });
        return turns;
    }
    // Clicks the file's button and answers whether it turned over on the screen and its host was
    // told (one more automation).
    static bool ButtonTakesAClick(Display* d, const File& f) {
        const unsigned before = Pixel(d, f, kButton);
        const int told = Automated(f.effect);
        ClickOn(d, f, kButton);
        return Until([&] {
            const unsigned now = Pixel(d, f, kButton);
            return (now == kGrey || now == kGreen) && now != before && Automated(f.effect) > told;
        });
    }

    Display* m_host = nullptr;
    File m_files[2];
};

// The first file's Message Box, File Dialog and Colour Dialog, up in turn: meanwhile the second
// file's Timer draws on and its button takes a click.
TEST_F(PluginCopies, ABoxOfOneFileStopsNoOtherFilesEditor) {
    File& a = m_files[0];
    File& b = m_files[1];
    struct Row {
        Area area;
        const char* title;
    } rows[] = {{kMessage, "First message"}, {kFile, "First file"}, {kColour, "Colour"}};
    RunHost([&](Display* d) {
        // The second file's button starts its Timer; it draws on the host's idle.
        ASSERT_TRUE(ButtonTakesAClick(d, b)) << "the second file's button did not take a click";
        ASSERT_EQ(TimerTurns(d, b, 2), 2) << "the second file's Timer does not draw";
        for (const Row& row : rows) {
            ClickOn(d, a, row.area);
            ASSERT_TRUE(Until([&] { return Shows(d, row.title); })) << row.title << ": no box came up";
            EXPECT_EQ(TimerTurns(d, b, 3), 3) << row.title << ": the second file's Timer stopped drawing under the box";
            EXPECT_TRUE(ButtonTakesAClick(d, b)) << row.title << ": the second file took no click under the box";
            EXPECT_TRUE(Shows(d, row.title)) << row.title << ": the box went before it was answered";
            ASSERT_TRUE(Answer(d, row.title)) << row.title << ": the box did not go";
        }
        // After the boxes both files go on.
        EXPECT_TRUE(ButtonTakesAClick(d, a));
        EXPECT_EQ(TimerTurns(d, b, 2), 2);
    });
}

// A file's library unloaded on another thread of the host while the other file's box is up on the
// editors' thread, whose loop served the unloaded file until it went: the box's file draws on
// and takes clicks, and nothing of the unloaded file is left mapped.
// Which file's box is up (0 the first, 1 the second); the other is unloaded.
class Unloading : public PluginCopies, public ::testing::WithParamInterface<int> {};

TEST_P(Unloading, AFileUnloadedWhileAnotherFilesBoxIsUp) {
    File& box = m_files[GetParam()];
    File& gone = m_files[1 - GetParam()];
    const std::string title = box.name + " message";
    bool unmapped = false;
    RunHost([&](Display* d) {
        ASSERT_TRUE(ButtonTakesAClick(d, box));
        ClickOn(d, box, kMessage);
        ASSERT_TRUE(Until([&] { return Shows(d, title.c_str()); })) << "no box came up";
        // The host removes the other plug-in on a thread of its own, and unloads its file.
        Close(gone);
        void* still = dlopen(gone.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        unmapped = still == nullptr;
        if (still) dlclose(still);
        EXPECT_EQ(TimerTurns(d, box, 2), 2) << "the box's file stopped drawing";
        EXPECT_TRUE(ButtonTakesAClick(d, box)) << "the box's file took no click";
        EXPECT_TRUE(Shows(d, title.c_str())) << "the box went before it was answered";
    });
    EXPECT_TRUE(unmapped) << "the unloaded file stayed mapped: its unloading was not tried";
}

INSTANTIATE_TEST_SUITE_P(Boxed, Unloading, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& row) {
    return std::string(row.param == 0 ? "FirstBoxedSecondUnloaded" : "SecondBoxedFirstUnloaded");
});

// A box over a box: the first file's Message Box is up when its design's second Timer opens
// another. That one shows over the first and is answered first; its chain goes on (area 6) while
// the first box is still up, and the first box's chain goes on (area 7) once it is answered.
TEST_F(PluginCopies, ABoxOverABoxShowsAndEachChainGoesOnAfterItsAnswer) {
    File& a = m_files[0];
    RunHost([&](Display* d) {
        ClickOn(d, a, kBoxOverBox);
        ASSERT_TRUE(Until([&] { return Shows(d, "First first"); })) << "the first box did not come up";
        ASSERT_TRUE(Until([&] { return Shows(d, "First second"); })) << "the box over the first did not come up";
        EXPECT_TRUE(Shows(d, "First first")) << "the first box went when the second came";
        EXPECT_EQ(Pixel(d, a, kAfterSecond), kGrey) << "the Timer's chain went on before its box was answered";
        EXPECT_EQ(Pixel(d, a, kAfterFirst), kGrey);

        ASSERT_TRUE(Answer(d, "First second"));
        EXPECT_TRUE(Until([&] { return Pixel(d, a, kAfterSecond) == kGreen; }))
            << "the Timer's chain did not go on after its box";
        EXPECT_TRUE(Shows(d, "First first")) << "the first box went with the box over it";
        EXPECT_EQ(Pixel(d, a, kAfterFirst), kGrey) << "the click's chain went on before its box was answered";

        ASSERT_TRUE(Answer(d, "First first"));
        EXPECT_TRUE(Until([&] { return Pixel(d, a, kAfterFirst) == kGreen; }))
            << "the click's chain did not go on after its box";
    });
}

// While the first file's box is up, the second file's button is clicked on the editors' thread,
// whose automation callback waits for the host's lock: another host thread holds it, and under it
// opens an editor of a second instance of the first file (which takes that file's window turn).
// The editors' thread holds none of the first file's locks while it serves the second file, so
// the open goes through, and the callback after it; holding the box's turn there, each thread
// waited for the other for good (the test then ends the process a minute into the open).
TEST_F(PluginCopies, AnEditorOfTheBoxsFileOpensUnderAHostLockThatTheOtherFilesCallbackWaitsFor) {
    File& a = m_files[0];
    File& b = m_files[1];
    auto entry = reinterpret_cast<EntryProc>(dlsym(a.library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    AEffect* second = entry(Host);
    ASSERT_NE(second, nullptr);
    second->dispatcher(second, effOpen, 0, 0, nullptr, 0.f);
    // The watch's bound runs from the open: a hang there is the fault.
    std::atomic<bool> opening{false}, opened{false};
    std::thread deadlockWatch([&] {
        Until([&] { return opening.load() || opened.load(); }, 1e9, true);
        if (!Until([&] { return opened.load(); }, kBoundS, true)) {
            std::fprintf(stderr, "the editor's open and the automation callback waited for each other\n");
            std::fflush(stderr);
            _exit(1);
        }
    });
    RunHost([&](Display* d) {
        ClickOn(d, a, kMessage);
        ASSERT_TRUE(Until([&] { return Shows(d, "First message"); })) << "no box came up";
        const int told = Automated(b.effect);
        Window parent = 0;
        {
            std::lock_guard<std::mutex> hostLock(g_lock);
            ClickOn(d, b, kButton);
            EXPECT_TRUE(Until([] { return g_callbacksWaiting.load() > 0; })) << "the click made no automation call";
            parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 200, 200, 100, 0, 0, 0);
            XMapWindow(d, parent);
            XSync(d, False);
            opening = true;
            EXPECT_EQ(second->dispatcher(second, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent)), 0.f), 1);
            opened = true;
        }
        EXPECT_TRUE(Until([&] { return Automated(b.effect) > told; })) << "the callback did not go on after the lock";
        EXPECT_TRUE(Shows(d, "First message")) << "the box went before it was answered";
        second->dispatcher(second, effEditClose, 0, 0, nullptr, 0.f);
        ASSERT_TRUE(Answer(d, "First message"));
        XDestroyWindow(d, parent);
        XSync(d, False);
    });
    opened = true;
    deadlockWatch.join();
    second->dispatcher(second, effClose, 0, 0, nullptr, 0.f);
}

}  // namespace
