// An instance closed from another thread while a chain of its design waits on the host's window
// thread: a timer tick that the editor's idle serves starts the chain, which waits on each wait of
// the closing-while-waiting table (tests/pluginwaits/wait_rows.h): a Sleep, a Text Load of a large
// file, a DataBase's open or a Query on a SQLite file another process holds locked, a Message Box. Once the wait ends, the window thread comes back out of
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
#include "tests/pluginwaits/wait_chain.h"
#include "tests/vstshell/shell_fixture.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"

using kv::wnd::Headless;
using kvtest::ThreadCount;
using waitrows::Origin;
using waitrows::Wait;

namespace {

// The bound of every wait for another thread or process, on an emulated, loaded machine.
const double kBoundS = 120;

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
// started after the load, ticking on the window thread: each tick writes ROW.mark and then waits
// (the table's chain, wait_chain.h).
class WaitDesign : public shelltest::DesignBuilder, public waitrows::ChainBuilder {
public:
    WaitDesign(Wait wait, const std::string& base) {
        DesignBuilder::Connect(DesignBuilder::Place(75), 0, DesignBuilder::Place(76), 0);
        CInstBase* redraw = nullptr;
        Backdrop("1,1,6,3", "(255:90:90:100)", &redraw);
        waitrows::ChainTimes times;
        times.timerMs = 50;
        times.boxText = kBoxText;
        waitrows::BuildChain(*this, Origin::kServiceTimer, wait,
                             {g_dir + "/" + base, ConnectString(base + ".db"), g_dir + "/big.txt"}, times);
        Finish(14, 8);
    }
    CInstBase* Put(short type) override { return DesignBuilder::Place(type); }
    CInstBase* Val(short type, const std::string& text) override { return DesignBuilder::Value(type, text.c_str()); }
    void Link(CInstBase* from, int out, CInstBase* to, int in) override { DesignBuilder::Connect(from, out, to, in); }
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
    const std::string base = waitrows::Name(wait), path = g_dir + "/" + base;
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

INSTANTIATE_TEST_SUITE_P(Waits, WindowThreadWaits, ::testing::ValuesIn(waitrows::kWaits),
                         [](const ::testing::TestParamInfo<Wait>& info) { return std::string(waitrows::Name(info.param)); });

}  // namespace
