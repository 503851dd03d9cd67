// An instance closed from another thread while a chain of its design waits on the host's window
// thread: a timer tick that the editor's idle serves starts the chain, which waits on a Sleep, a
// Text Load of a large file, a DataBase's open or a Query on a SQLite file another
// process holds locked, or a Message Box. Once the wait ends, the window thread comes back out of
// the idle without touching the design that went (an AddressSanitizer build reports any touch),
// goes on serving its other timers, and the threads of the design end.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "engine/PluginApp.h"
#include "engine/Synth.h"
#include "plugin/PluginEditor.h"
#include "platform/win/msgpresenter.h"
#include "platform/win/msgsink.h"
#include "platform/win/sync.h"
#include "platform/win/timers.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"
#include "tests/pluginwaits/lock_holder.h"
#include "tests/vstshell/shell_fixture.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"

using kv::wnd::Headless;
using kvtest::ThreadCount;

namespace {

// The bound of every wait for another thread or process, on an emulated, loaded machine.
const double kBoundS = 120;

enum class Wait { kSleep, kLargeFile, kDatabaseOpen, kQuery, kMessageBox };

const char* Name(Wait w) {
    switch (w) {
    case Wait::kSleep: return "Sleep";
    case Wait::kLargeFile: return "LargeFile";
    case Wait::kDatabaseOpen: return "DatabaseOpen";
    case Wait::kQuery: return "Query";
    case Wait::kMessageBox: return "MessageBox";
    }
    return "?";
}

std::string g_dir;

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ConnectString(const std::string& file) {
    return "ODBC;DRIVER=KvWindowSQLite;Database=" + g_dir + "/" + file + ";Timeout=120000;";
}

// The user's message box: modal, it lets the engine lock go as the window layer's boxes do, and
// answers once the test dismisses it. Only the window thread's box waits, once the design is
// built: building it runs a copy of the design that ticks too, and its boxes go by at once.
std::atomic<bool> g_boxShown{false}, g_boxDismissed{false};
std::thread::id g_windowThread;
const char* const kBoxText = "The instance closes meanwhile";
int WaitingBox(const char* text, const char*, unsigned, int answer) {
    // Other messages (the load's notes) are not the design's box.
    if (!text || std::string(text) != kBoxText || std::this_thread::get_id() != g_windowThread) return answer;
    kv::ScopedRelease unlocked(kv::wnd::GetModalLoopLock());
    g_boxShown = true;
    kvtest::WaitUntil(kBoundS, [] { return g_boxDismissed.load(); });
    return answer;
}

// An effect whose audio passes through, with a panel (so that it has an editor) and a Timer
// started after the load: each tick writes ROW.mark and then waits.
class WaitDesign : public shelltest::DesignBuilder {
public:
    WaitDesign(Wait wait, const std::string& base) {
        Connect(Place(75), 0, Place(76), 0);
        CInstBase* redraw = nullptr;
        Backdrop("1,1,6,3", "(255:90:90:100)", &redraw);
        CInstBase* load = Place(258);
        CInstBase* database = nullptr;
        if (wait == Wait::kQuery) {
            database = Place(351);
            Connect(Value(88, ConnectString(base + ".db").c_str()), 0, database, 0);
            Connect(load, 0, database, 1);
        }
        CInstBase* timer = Place(327);
        Connect(Value(29, "50"), 0, timer, 0);
        Connect(load, 0, timer, 1);
        CInstBase* from = timer;
        if (wait == Wait::kQuery) {
            // The test locks the file while the chain sleeps.
            CInstBase* sleep = Place(261);
            Connect(Value(29, "5000"), 0, sleep, 1);
            Connect(Marker(timer, g_dir + "/" + base + ".pre"), 0, sleep, 0);
            from = sleep;
        }
        CInstBase* mark = Marker(from, g_dir + "/" + base + ".mark");
        CInstBase* waiter = nullptr;
        switch (wait) {
        case Wait::kSleep:
            waiter = Place(261);
            Connect(Value(29, "600000"), 0, waiter, 1);
            Connect(mark, 0, waiter, 0);
            break;
        case Wait::kLargeFile:
            waiter = Place(288);
            Connect(Value(88, (g_dir + "/big.txt").c_str()), 0, waiter, 0);
            Connect(mark, 0, waiter, 1);
            break;
        case Wait::kDatabaseOpen:
            waiter = Place(351);
            Connect(Value(88, ConnectString(base + ".db").c_str()), 0, waiter, 0);
            Connect(mark, 0, waiter, 1);
            break;
        case Wait::kQuery:
            waiter = Place(352);
            Connect(database, 0, waiter, 0);
            Connect(Value(88, "SELECT x FROM t"), 0, waiter, 1);
            Connect(mark, 0, waiter, 2);
            break;
        case Wait::kMessageBox:
            waiter = Place(18);
            Connect(Value(88, kBoxText), 0, waiter, 1);
            Connect(mark, 0, waiter, 0);
            break;
        }
        Finish(14, 8);
    }

private:
    CInstBase* Marker(CInstBase* from, const std::string& path) {
        CInstBase* save = Place(287);
        Connect(Value(88, "x"), 0, save, 0);
        Connect(Value(88, path.c_str()), 0, save, 1);
        Connect(from, 0, save, 2);
        return save;
    }
};

class WindowThreadWaits : public ::testing::TestWithParam<Wait> {
protected:
    static void SetUpTestSuite() {
        char dir[] = "/tmp/kv_window_waits_XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        g_dir = dir;
        std::ofstream(g_dir + "/odbcinst.ini") << "[KvWindowSQLite]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n";
        std::ofstream(g_dir + "/odbc.ini") << "\n";
        setenv("ODBCSYSINI", g_dir.c_str(), 1);
        setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
        std::ofstream big(g_dir + "/big.txt");
        const std::string line(99, 'k');
        for (long n = 0; n < 40L * 1024 * 1024; n += 100) big << line << '\n';
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + g_dir + "'").c_str()); }
    void SetUp() override {
        shelltest::UseHeadlessWindows();
        g_boxShown = g_boxDismissed = false;
        g_windowThread = std::thread::id();
    }
    void TearDown() override {
        kv::SetMessagePresenter(nullptr);
        std::unique_ptr<CVstPlugin> none;
        shelltest::EndPlugin(none);
    }
};

void CountTick(void*, UINT, UINT_PTR, DWORD);
std::atomic<int> g_ticks{0};
void CountTick(void*, UINT, UINT_PTR, DWORD) { g_ticks++; }

TEST_P(WindowThreadWaits, ClosingFromAnotherThreadWhileTheChainWaitsOnTheWindowThread) {
    const Wait wait = GetParam();
    const std::string base = Name(wait), path = g_dir + "/" + base;
    std::unique_ptr<LockHolder> lock;
    if (wait == Wait::kDatabaseOpen) {
        lock.reset(new LockHolder(path + ".db", kBoundS));
        ASSERT_TRUE(lock->Locked()) << lock->Why();
    }
    if (wait == Wait::kQuery) LockHolder(path + ".db", kBoundS).Release();  // the file and its table
    if (wait == Wait::kMessageBox) kv::SetMessagePresenter(WaitingBox);

    WaitDesign design(wait, base);
    g_windowThread = std::this_thread::get_id();
    const int threadsBefore = ThreadCount();
    // The host's window thread serves the timers set on it: the editor's loop shares this one.
    kv::ThreadTimerLoop loop;
    CVstPlugin* plugin = design.MakePlugin(Host, 1, "KvWw", "Waits");
    ASSERT_NE(plugin, nullptr);
    AEffect* e = plugin->getAeffect();
    const unsigned long parent = Headless::CreateForeign(0, 0, 300, 200);
    ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent)), 0.f), 1);

    // The window thread idles the editor until the instance is closed; the other thread closes it
    // once the chain waits, and then ends the wait.
    std::mutex turn;
    bool idling = false, closing = false;
    std::atomic<bool> closed{false}, back{false}, released{false};
    std::thread other([&] {
        if (wait == Wait::kQuery) {
            if (kvtest::WaitUntil(kBoundS, [&] { return Exists(path + ".pre"); }))
                lock.reset(new LockHolder(path + ".db", kBoundS));
        }
        const bool waiting = kvtest::WaitUntil(kBoundS, [&] {
            return Exists(path + ".mark") && (wait != Wait::kMessageBox || g_boxShown.load());
        });
        EXPECT_TRUE(waiting) << "the chain did not reach its wait";
        // Closed while the window thread is inside the idle: it calls the instance no more after.
        while (waiting && !closing) {
            std::lock_guard<std::mutex> hold(turn);
            if (idling) closing = true;
        }
        if (waiting) {
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
            closed = true;
        }
        if (lock) lock->Release();
        g_boxDismissed = true;
        released = true;
        if (!kvtest::WaitUntil(kBoundS, [&] { return back.load(); })) {
            std::fprintf(stderr, "the window thread did not come back from its wait\n");
            std::fflush(stderr);
            _exit(3);
        }
    });
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(turn);
            if (closing) break;
            idling = true;
        }
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
        std::lock_guard<std::mutex> hold(turn);
        idling = false;
        if (closing) break;
    }
    back = true;
    other.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(released);

    // The window thread goes on: its other timers still tick.
    g_ticks = 0;
    const UINT_PTR id = SetTimer(nullptr, 0, 10, CountTick);
    EXPECT_TRUE(kvtest::WaitUntil(kBoundS, [&] {
        loop.ServeTimers();
        return g_ticks.load() > 0;
    }));
    KillTimer(nullptr, id);
    Headless::DestroyForeign(parent);
    EXPECT_TRUE(kvtest::WaitUntil(kBoundS, [&] { return ThreadCount() <= threadsBefore; }))
        << ThreadCount() << " threads, " << threadsBefore << " before";
}

INSTANTIATE_TEST_SUITE_P(Waits, WindowThreadWaits,
                         ::testing::Values(Wait::kSleep, Wait::kLargeFile, Wait::kDatabaseOpen, Wait::kQuery,
                                           Wait::kMessageBox),
                         [](const ::testing::TestParamInfo<Wait>& info) { return std::string(Name(info.param)); });

}  // namespace
