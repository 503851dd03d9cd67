// Thread timers on a clock the test steps by hand, and one real-time run of the
// service thread with generous bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <stdexcept>

#include "platform/win/msgsink.h"
#include "platform/win/timers.h"

namespace {

// What the timer procedures saw: ticks per id, the serving thread and the tick times.
std::mutex g_lock;
std::condition_variable g_ticked;
std::map<UINT_PTR, int> g_ticks;
std::map<UINT_PTR, std::thread::id> g_threads;
std::vector<DWORD> g_times;
std::function<void(UINT_PTR)> g_onTick;  // run inside the procedure, without g_lock

void Record(void*, UINT, UINT_PTR id, DWORD time) {
    std::function<void(UINT_PTR)> action;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_ticks[id];
        g_threads[id] = std::this_thread::get_id();
        g_times.push_back(time);
        action = g_onTick;
    }
    if (action) action(id);
    g_ticked.notify_all();
}

void Other(void* w, UINT m, UINT_PTR id, DWORD t) { Record(w, m, id, t); }

int Ticks(UINT_PTR id) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_ticks.find(id);
    return it == g_ticks.end() ? 0 : it->second;
}

class ManualClock : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> hold(g_lock);
        g_ticks.clear();
        g_threads.clear();
        g_times.clear();
        g_onTick = nullptr;
    }
    void TearDown() override {
        for (UINT_PTR id : set) KillTimer(nullptr, id);
        std::lock_guard<std::mutex> hold(g_lock);
        g_onTick = nullptr;
    }
    UINT_PTR Set(UINT period, TIMERPROC proc = Record) {
        UINT_PTR id = SetTimer(nullptr, 0, period, proc);
        set.push_back(id);
        return id;
    }
    // Steps the clock to `t` and serves the due timers.
    int At(uint64_t t) {
        now = t;
        return loop.ServeTimers();
    }

    uint64_t now = 1000;
    kv::ThreadTimerLoop loop{[this] { return now; }};
    std::vector<UINT_PTR> set;
};

TEST_F(ManualClock, FiresOncePerPeriodWithoutMakingUpLatePeriods) {
    UINT_PTR id = Set(100);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(At(1099), 1);  // the answer is the wait until the next tick
    EXPECT_EQ(Ticks(id), 0);
    EXPECT_EQ(At(1100), 100);
    EXPECT_EQ(Ticks(id), 1);
    EXPECT_EQ(At(1350), 100);  // two periods late: one tick, the next a period from now
    EXPECT_EQ(Ticks(id), 2);
    At(1449);
    EXPECT_EQ(Ticks(id), 2);
    At(1450);
    EXPECT_EQ(Ticks(id), 3);
    EXPECT_EQ(g_times, (std::vector<DWORD>{1100, 1350, 1450}));
    EXPECT_EQ(g_threads[id], std::this_thread::get_id());
}

void Throwing(void*, UINT, UINT_PTR, DWORD) { throw std::runtime_error("a procedure that fails"); }

TEST_F(ManualClock, AProcedureThatThrowsLosesItsTickOnly) {
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    now = 0;
    UINT_PTR bad = Set(50, Throwing);
    UINT_PTR good = Set(50);
    ASSERT_GT(good, bad);  // same due time: the throwing one ticks first
    At(50);
    At(100);
    EXPECT_EQ(Ticks(good), 2);
    ASSERT_EQ(kv::MessageSink::Messages().size(), 2u);
    EXPECT_EQ(kv::MessageSink::Messages()[0], "A timer could not handle its tick; the tick was dropped.");
}

TEST_F(ManualClock, PeriodsOutsideTheLimitsAreClamped) {
    const struct {
        UINT period;
        uint64_t firstTick;
    } cases[] = {
        {0, 10},
        {1, 10},
        {10, 10},
        {11, 11},
        {UINT(-5), USER_TIMER_MAXIMUM},  // a negative period given by mistake
        {0xFFFFFFFF, USER_TIMER_MAXIMUM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        now = 0;
        UINT_PTR id = Set(c.period);
        At(c.firstTick - 1);
        EXPECT_EQ(Ticks(id), 0);
        At(c.firstTick);
        EXPECT_EQ(Ticks(id), 1);
        KillTimer(nullptr, id);
    }
}

TEST_F(ManualClock, AKilledTimerNeverFiresAgain) {
    // Where the kill comes from: the test, the timer's own tick, another timer's tick at
    // the same moment, another thread.
    enum From { Caller, OwnTick, OtherTick, OtherThread };
    for (From from : {Caller, OwnTick, OtherTick, OtherThread}) {
        SCOPED_TRACE(from);
        now = 0;
        UINT_PTR killer = Set(50, Other);
        UINT_PTR victim = Set(50);
        ASSERT_GT(victim, killer);  // same due time: the killer ticks first
        At(50);
        ASSERT_EQ(Ticks(victim), 1);
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_onTick = [&](UINT_PTR id) {
                if ((from == OwnTick && id == victim) || (from == OtherTick && id == killer))
                    KillTimer(nullptr, victim);
            };
        }
        if (from == Caller) {
            EXPECT_TRUE(KillTimer(nullptr, victim));
        }
        if (from == OtherThread) std::thread([&] { EXPECT_TRUE(KillTimer(nullptr, victim)); }).join();
        At(100);
        for (uint64_t t = 150; t <= 500; t += 50) At(t);
        EXPECT_EQ(Ticks(victim), from == OwnTick ? 2 : 1);
        EXPECT_GE(Ticks(killer), 9);
        EXPECT_FALSE(kv::IsTimerSet(victim));
        EXPECT_FALSE(KillTimer(nullptr, victim));
        KillTimer(nullptr, killer);
        std::lock_guard<std::mutex> hold(g_lock);
        g_onTick = nullptr;
        g_ticks.clear();
    }
}

TEST_F(ManualClock, SettingAnIdAgainReplacesItsPeriodAndProcedure) {
    now = 0;
    UINT_PTR id = Set(100, Other);
    EXPECT_EQ(SetTimer(nullptr, id, 30, Record), id);
    At(30);
    EXPECT_EQ(Ticks(id), 1);
    At(60);
    EXPECT_EQ(Ticks(id), 2);
    EXPECT_EQ(At(100), 20);
    // An id that names no timer is ignored: a new id comes back.
    UINT_PTR fresh = SetTimer(nullptr, id + 1000, 10, Record);
    set.push_back(fresh);
    EXPECT_NE(fresh, id + 1000);
}

TEST_F(ManualClock, ANewTimerSetDuringATickWaitsForItsOwnPeriod) {
    now = 0;
    UINT_PTR id = Set(10);
    UINT_PTR added = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_onTick = [&](UINT_PTR t) {
            if (t == id && !added) added = SetTimer(nullptr, 0, 10, Other);
        };
    }
    At(10);
    set.push_back(added);
    EXPECT_EQ(Ticks(id), 1);
    EXPECT_EQ(Ticks(added), 0);
    At(20);
    EXPECT_EQ(Ticks(added), 1);
}

TEST_F(ManualClock, WindowTimersAndTimersWithoutProcedureAreRefused) {
    int window = 0;
    EXPECT_EQ(SetTimer(&window, 1, 100, Record), 0u);
    EXPECT_EQ(SetTimer(nullptr, 0, 100, nullptr), 0u);
    EXPECT_FALSE(KillTimer(&window, 1));
    EXPECT_EQ(At(5000), -1);  // nothing set on this thread
}

// Timers of threads without a loop, and of a loop that ends, tick on the service thread.
TEST(ServiceThread, ServesTimersOfThreadsWithoutALoop) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_ticks.clear();
        g_threads.clear();
        // Each timer kills itself on its third tick: a kill from its own thread is exact.
        g_onTick = [](UINT_PTR id) {
            if (Ticks(id) == 3) KillTimer(nullptr, id);
        };
    }
    UINT_PTR plain = SetTimer(nullptr, 0, 10, Record);
    UINT_PTR moved;
    {
        uint64_t frozen = 0;
        kv::ThreadTimerLoop loop([&] { return frozen; });
        moved = SetTimer(nullptr, 0, 10, Record);
    }  // the loop ends before its timer was ever due: the timer goes on elsewhere
    auto generous = std::chrono::seconds(60);
    std::unique_lock<std::mutex> hold(g_lock);
    ASSERT_TRUE(g_ticked.wait_for(hold, generous, [&] { return g_ticks[plain] >= 3 && g_ticks[moved] >= 3; }));
    g_onTick = nullptr;
    EXPECT_NE(g_threads[plain], std::this_thread::get_id());
    EXPECT_EQ(g_threads[plain], g_threads[moved]);

    // A witness with the same period ticks five times while the killed ones stay silent.
    hold.unlock();
    UINT_PTR witness = SetTimer(nullptr, 0, 10, Other);
    hold.lock();
    ASSERT_TRUE(g_ticked.wait_for(hold, generous, [&] { return g_ticks[witness] >= 5; }));
    EXPECT_EQ(g_ticks[plain], 3);
    EXPECT_EQ(g_ticks[moved], 3);
    hold.unlock();
    EXPECT_TRUE(KillTimer(nullptr, witness));
}

// A loop made on one thread and ended on another (a host that opens an editor on its window
// thread and closes the instance on its main thread): the loop's thread is left with no queue, so
// a later loop there starts one of its own and serves the timers set on that thread from then on.
TEST(LoopThreads, ALoopEndedOnAnotherThreadLeavesItsThreadANewQueue) {
    std::unique_ptr<kv::ThreadTimerLoop> first;
    uint64_t now = 1000;
    UINT_PTR id = 0;
    int ticksInSecond = 0;
    std::mutex step;
    std::condition_variable stepped;
    int stage = 0;  // 1: the loop thread made its loop; 2: the main thread ended it; 3: done
    auto waitFor = [&](int s) {
        std::unique_lock<std::mutex> hold(step);
        return stepped.wait_for(hold, std::chrono::seconds(60), [&] { return stage >= s; });
    };
    auto go = [&](int s) {
        {
            std::lock_guard<std::mutex> hold(step);
            stage = s;
        }
        stepped.notify_all();
    };
    std::thread loopThread([&] {
        first.reset(new kv::ThreadTimerLoop([&] { return now; }));
        go(1);
        if (!waitFor(2)) return;
        // The thread's first loop is gone: this one must not share its freed queue.
        kv::ThreadTimerLoop second([&] { return now; });
        static int s_ticks;
        s_ticks = 0;
        id = SetTimer(nullptr, 0, 10, [](void*, UINT, UINT_PTR, DWORD) { ++s_ticks; });
        now += 10;
        second.ServeTimers();
        now += 10;
        second.ServeTimers();
        ticksInSecond = s_ticks;
        KillTimer(nullptr, id);
        go(3);
    });
    ASSERT_TRUE(waitFor(1));
    first.reset();  // on the main thread
    go(2);
    EXPECT_TRUE(waitFor(3));
    loopThread.join();
    EXPECT_EQ(ticksInSecond, 2);
}

}  // namespace
