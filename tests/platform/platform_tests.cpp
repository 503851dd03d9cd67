#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/win/msgsink.h"
#include "platform/win/resources.h"
#include "platform/win/sync.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"

namespace {

const uint8_t kBlob[] = {1, 2, 3};
kv::ResourceRegistrar g_blob("MODULE", 900, kBlob, sizeof kBlob);

TEST(Resources, FoundByTypeAndId) {
    const kv::Resource* r = kv::FindResource("MODULE", 900);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size, 3u);
    EXPECT_EQ(r->data[2], 3);
    EXPECT_EQ(kv::FindResource("WAVE", 900), nullptr);
    EXPECT_EQ(kv::FindResource("MODULE", 901), nullptr);
}

TEST(MessageSink, RecordsEveryTextAndAnswersAsAnAcceptingUser) {
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    EXPECT_EQ(AfxMessageBox("CSynth::AllSampleRateChanged> sampleRate=0.000000"), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "Save?", "Question", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(kv::MessageSink::Messages(),
              (std::vector<std::string>{"CSynth::AllSampleRateChanged> sampleRate=0.000000", "Save?"}));
}

TEST(RecursiveMutex, OwnerMayReenterOthersWait) {
    kv::RecursiveMutex m;
    kv::ScopedLock outer(m);
    {
        kv::ScopedLock inner(m);  // same thread: no deadlock
    }
    bool other = true;
    std::thread t([&] { other = m.TryLock(); if (other) m.Unlock(); });
    t.join();
    EXPECT_FALSE(other);
}

namespace {
// How many threads wait for the mutex once `waiters` do, or after a minute (a loaded, emulated
// machine may be slow to start a thread).
int WaitersWithin60s(kv::RecursiveMutex& m, int waiters) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m.Waiting() < waiters && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return m.Waiting();
}
}  // namespace

// A thread that lets go of the lock and takes it again at once goes behind a thread that waited
// meanwhile (once the waiter waits its turn, every round).
TEST(RecursiveMutex, AThreadThatTakesTheLockAgainAtOnceGoesBehindAWaitingThread) {
    kv::RecursiveMutex m;
    int waiterFirst = 0;
    for (int round = 0; round < 10; round++) {
        std::atomic<int> turn{0};
        int waiterTurn = 0, againTurn = 0;
        m.Lock();
        m.Lock();  // recursive levels are one hold
        std::thread waiter([&] {
            kv::ScopedLock hold(m);
            waiterTurn = ++turn;
        });
        EXPECT_EQ(WaitersWithin60s(m, 1), 1);
        m.Unlock();
        m.Unlock();
        {
            kv::ScopedLock again(m);
            againTurn = ++turn;
        }
        waiter.join();
        if (waiterTurn < againTurn) waiterFirst++;
    }
    EXPECT_EQ(waiterFirst, 10);
}

// TryLock takes a free lock and leaves a held one; it does not wait its turn behind waiters.
TEST(RecursiveMutex, TryLockTakesOnlyAFreeLockAndKeepsDepths) {
    kv::RecursiveMutex m;
    ASSERT_TRUE(m.TryLock());
    ASSERT_TRUE(m.TryLock());
    EXPECT_EQ(m.HeldByThisThread(), 2);
    EXPECT_EQ(m.ReleaseAll(), 2);
    EXPECT_EQ(m.HeldByThisThread(), 0);
    m.Reacquire(3);
    EXPECT_EQ(m.HeldByThisThread(), 3);
    std::atomic<int> taken{0};
    std::thread other([&] {
        kv::ScopedLock hold(m);  // waits for all three levels
        taken = 1;
    });
    for (int i = 0; i < 2; i++) m.Unlock();
    EXPECT_EQ(taken, 0);
    m.Unlock();
    other.join();
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
}

namespace {
// The processors the test may run on.
std::vector<int> OurProcessors() {
    cpu_set_t all;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    return cpus;
}
// Keeps the calling thread to one processor.
bool Pin(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}
}  // namespace

// The audio thread's LockAhead takes the lock as soon as it is free, before a thread that began
// to wait in Lock earlier (which may be slow to wake), and does not sleep while the hold lasts
// less than its spin (the thread makes no voluntary switch: it stays on its processor); past its
// spin it sleeps, and still goes first. The plain Lock's row, served in turn, shows that the
// count does see a sleep. A row that sleeps holds the lock until the thread has slept. The row
// that does not holds it 30 ms, a few times if need be: on a loaded machine a thread pre-empted
// in its moment on the lock's own state may make the waiter sleep once, where a LockAhead that
// does not spin sleeps every time. The waiter runs on another processor than the one the lock
// was taken on (a holder there is slept for at once: below).
TEST(RecursiveMutex, TheAudioThreadGoesFirstAndStaysAwakeForItsSpin) {
    const std::vector<int> cpus = OurProcessors();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
    using std::chrono::microseconds;
    struct Case {
        const char* name;
        bool ahead;
        microseconds spin;
        bool sleeps;
    };
    const Case cases[] = {
        {"Lock", false, microseconds(0), true},
        {"LockAhead, spin longer than the hold", true, microseconds(20 * 1000 * 1000), false},
        {"LockAhead, spin shorter than the hold", true, microseconds(2000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int kTries = c.sleeps ? 1 : 5;
        long fewest = -1;
        for (int tries = 0; tries < kTries && fewest != 0; tries++) {
            kv::RecursiveMutex m;
            std::vector<const char*> order;
            std::atomic<long> sleeps{-1}, before{-1};
            std::atomic<pid_t> tid{0};
            m.Lock();
            const int holderCpu = sched_getcpu();
            std::thread earlier([&] {
                kv::ScopedLock hold(m);
                order.push_back("earlier");
            });
            EXPECT_EQ(WaitersWithin60s(m, 1), 1);
            std::thread tested([&] {
                EXPECT_TRUE(Pin(cpus[0] == holderCpu ? cpus[1] : cpus[0]));
                rusage start, end;
                getrusage(RUSAGE_THREAD, &start);
                before = start.ru_nvcsw;
                tid = pid_t(syscall(SYS_gettid));
                if (c.ahead)
                    m.LockAhead(c.spin);
                else
                    m.Lock();
                getrusage(RUSAGE_THREAD, &end);
                sleeps = end.ru_nvcsw - start.ru_nvcsw;
                order.push_back("tested");
                m.Unlock();
            });
            EXPECT_EQ(WaitersWithin60s(m, 2), 2);
            if (c.sleeps)
                EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return kvtest::ThreadSleeps(tid) > before; })) << "the thread never slept";
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            m.Unlock();
            earlier.join();
            tested.join();
            EXPECT_EQ(order, c.ahead ? (std::vector<const char*>{"tested", "earlier"})
                                     : (std::vector<const char*>{"earlier", "tested"}));
            fewest = fewest < 0 ? sleeps.load() : std::min(fewest, sleeps.load());
        }
        if (c.sleeps)
            EXPECT_GE(fewest, 1);
        else
            EXPECT_EQ(fewest, 0) << "it slept in each of " << kTries << " tries";
    }
}

// The lock's own state is taken by every thread for a few instructions at a time. The audio thread
// never sleeps for it: a thread put to sleep is woken onto the processor of the thread that let it
// go, and waits there behind what that thread does next (the window thread drawing). The two run on
// processors of their own (a holder on the audio thread's processor is slept for: below).
TEST(RecursiveMutex, TheAudioThreadNeverSleepsForTheLocksOwnState) {
    const std::vector<int> cpus = OurProcessors();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
    kv::RecursiveMutex m;
    std::atomic<bool> stop{false};
    long preempted = -1;
    std::thread window([&] {
        ASSERT_TRUE(Pin(cpus[0]));
        rusage before, after;
        getrusage(RUSAGE_THREAD, &before);
        while (!stop.load()) {
            m.Lock();
            m.Unlock();
            (void)m.Waiting();
        }
        getrusage(RUSAGE_THREAD, &after);
        preempted = after.ru_nivcsw - before.ru_nivcsw;
    });
    long sleeps = -1;
    std::thread audio([&] {
        ASSERT_TRUE(Pin(cpus[1]));
        rusage before, after;
        getrusage(RUSAGE_THREAD, &before);
        for (int i = 0; i < 20000; i++) {
            m.LockAhead(std::chrono::microseconds(20 * 1000 * 1000));
            m.Unlock();
        }
        getrusage(RUSAGE_THREAD, &after);
        sleeps = after.ru_nvcsw - before.ru_nvcsw;
    });
    audio.join();
    stop = true;
    window.join();
    // Taken to sleep for the state, it slept 50 to 190 times here, the window thread never
    // pre-empted. A window thread pre-empted in its few instructions on the state (other work on
    // its processor) may make it sleep once each time.
    EXPECT_LT(sleeps, 10 + preempted) << "the window thread was pre-empted " << preempted << " times";
}

// While the holder is on another processor, the audio thread waiting in its spin keeps its own: a
// thread that shares the audio thread's processor (a busy loop here; in a host the X server woken
// there) does not take it over. Given away at every turn of the spin, the audio thread ran some
// 0.1 ms of a 60 ms wait here, and was not running when the lock came free. Its time is measured
// against the busy thread's over the same wait: other work on a loaded machine takes from both.
TEST(RecursiveMutex, TheAudioThreadKeepsItsProcessorWhileTheHolderIsElsewhere) {
    const std::vector<int> cpus = OurProcessors();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
    kv::RecursiveMutex m;
    std::atomic<bool> held{false}, busyPinned{false}, stop{false};
    std::thread busy([&] {
        ASSERT_TRUE(Pin(cpus[1]));
        busyPinned = true;
        while (!stop.load()) __builtin_ia32_pause();
    });
    clockid_t busyClock;
    if (pthread_getcpuclockid(busy.native_handle(), &busyClock) != 0) {
        stop = true;
        busy.join();
        FAIL() << "the busy thread's time cannot be read";
    }
    // Held from before the audio thread waits until 60 ms after it began.
    std::thread holder([&] {
        ASSERT_TRUE(Pin(cpus[0]));
        m.Lock();
        held = true;
        kvtest::WaitUntil(60, [&] { return m.Waiting() > 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        m.Unlock();
    });
    auto ms = [](const timespec& a, const timespec& b) {
        return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
    };
    double ranMs = -1, busyMs = -1;
    std::thread audio([&] {
        ASSERT_TRUE(Pin(cpus[1]));
        while (!held.load() || !busyPinned.load()) std::this_thread::yield();
        timespec c0{}, c1{}, b0{}, b1{};
        clock_gettime(busyClock, &b0);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        m.LockAhead(std::chrono::microseconds(20 * 1000 * 1000));
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        clock_gettime(busyClock, &b1);
        m.Unlock();
        ranMs = ms(c0, c1);
        busyMs = ms(b0, b1);
    });
    holder.join();
    audio.join();
    stop = true;
    busy.join();
    // Sharing its processor with one busy thread, it runs about as long as that thread does.
    EXPECT_GT(ranMs, busyMs * 0.25) << "ran " << ranMs << " ms where the busy thread ran " << busyMs << " ms";
}

// A holder that took the lock on the audio thread's own processor needs that processor to let go:
// the audio thread sleeps for it (and, woken by the letting go, takes the processor back), while
// the holder goes on busy (drawing what it read). Spinning for it instead, giving the processor
// away at each look or not, it never slept: it stayed runnable behind the holder for the rest of
// the holder's slice, and took the lock 3 ms after it came free here (in each of 11 trials), where
// a thread woken there by a condition variable ran within 0.01 ms. How soon a woken thread runs is
// the scheduler's, and varies with other work on the processor; the test sees that it sleeps, in
// most of 11 trials (a waiter pre-empted between its look at the holder and its sleep may find the
// lock free, and never sleep).
TEST(RecursiveMutex, TheAudioThreadSleepsForAHolderOnItsProcessor) {
    const std::vector<int> cpus = OurProcessors();
    ASSERT_FALSE(cpus.empty());
    auto pin = [cpu = cpus[0]] { return Pin(cpu); };
    auto busy = [](std::chrono::microseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) __builtin_ia32_pause();
    };
    // Whether the waiter slept in LockAhead. The holder looks at a flag of its own, not at the
    // lock's waiters: a look takes the lock's state, which a waiter may sleep for.
    auto slept = [&] {
        kv::RecursiveMutex m;
        std::atomic<bool> held{false}, coming{false};
        long sleeps = -1;
        std::thread holder([&] {
            EXPECT_TRUE(pin());
            m.Lock();
            held = true;
            // Busy while the waiter comes to wait, and a while after.
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!coming.load() && std::chrono::steady_clock::now() < bound) __builtin_ia32_pause();
            busy(std::chrono::microseconds(1000));
            m.Unlock();
            busy(std::chrono::microseconds(20000));
        });
        std::thread waiter([&] {
            EXPECT_TRUE(pin());
            while (!held.load()) std::this_thread::yield();
            rusage before, after;
            getrusage(RUSAGE_THREAD, &before);
            coming = true;
            m.LockAhead(std::chrono::microseconds(20 * 1000 * 1000));
            getrusage(RUSAGE_THREAD, &after);
            m.Unlock();
            sleeps = after.ru_nvcsw - before.ru_nvcsw;
        });
        holder.join();
        waiter.join();
        return sleeps > 0;
    };
    const int kTrials = 11;
    int sleeping = 0;
    for (int k = 0; k < kTrials; k++) sleeping += slept() ? 1 : 0;
    EXPECT_GT(sleeping, kTrials / 2) << "it slept for the holder in " << sleeping << " of " << kTrials << " trials";
}

// The audio thread goes ahead of a waiting thread once: a thread that takes the lock with LockAhead
// again and again (a host playing blocks back to back) lets the thread it passed in next.
TEST(RecursiveMutex, TheAudioThreadPassesAWaitingThreadOnlyOnce) {
    kv::RecursiveMutex m;
    std::vector<std::string> order;
    auto waitFor = [&](int waiters) { return WaitersWithin60s(m, waiters); };
    m.Lock();
    std::thread waiting([&] {
        kv::ScopedLock hold(m);
        order.push_back("waiting");
    });
    ASSERT_EQ(waitFor(1), 1);
    std::thread audio([&] {
        for (int block = 0; block < 4; block++) {
            m.LockAhead(std::chrono::microseconds(20 * 1000 * 1000));
            order.push_back("block " + std::to_string(block));
            m.Unlock();
        }
    });
    ASSERT_EQ(waitFor(2), 2);
    m.Unlock();
    audio.join();
    waiting.join();
    EXPECT_EQ(order, (std::vector<std::string>{"block 0", "waiting", "block 1", "block 2", "block 3"}));
}

// The audio thread does not wait for a hold marked long (a compile): it gives up at once when it
// finds one, and gives up its wait when a short hold it waits for turns long; a short hold it
// waits out, and the mark ends with the hold's last level.
TEST(RecursiveMutex, TheAudioThreadGivesUpOnALongHoldAndWaitsOutAShortOne) {
    struct Case {
        const char* name;
        bool longBefore;  // the holder marks its hold before the audio thread comes
        bool longDuring;  // the holder marks it while the audio thread waits
        bool taken;       // the audio thread takes the lock
    };
    const Case cases[] = {
        {"a long hold found", true, false, false},
        {"a short hold that turns long", false, true, false},
        {"a short hold", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::RecursiveMutex m;
        m.Lock();
        m.Lock();  // two levels: the mark is the hold's, not a level's
        if (c.longBefore) m.MarkLongHold(true);
        std::atomic<int> answer{-1};
        std::thread audio([&] {
            const bool took = m.LockAheadUnlessLongHold(std::chrono::microseconds(1000));
            if (took) m.Unlock();
            answer = took ? 1 : 0;
        });
        if (!c.longBefore) {
            ASSERT_EQ(WaitersWithin60s(m, 1), 1) << "the audio thread never waited";
            if (c.longDuring) m.MarkLongHold(true);
        }
        if (!c.taken) {
            EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return answer.load() >= 0; }))
                << "the audio thread waited for the long hold";
        }
        m.Unlock();
        m.Unlock();
        audio.join();
        EXPECT_EQ(answer.load(), c.taken ? 1 : 0);
        // The next hold is short again: the audio thread takes the lock after it.
        m.Lock();
        std::atomic<bool> took{false};
        std::thread next([&] {
            took = m.LockAheadUnlessLongHold(std::chrono::microseconds(0));
            if (took) m.Unlock();
        });
        ASSERT_EQ(WaitersWithin60s(m, 1), 1);
        m.Unlock();
        next.join();
        EXPECT_TRUE(took.load()) << "the mark outlived its hold";
    }
}

TEST(DeviceContext, PenLinesLandOnTheGraphics) {
    Gdiplus::Bitmap bmp(20, 20);
    Gdiplus::Graphics g(&bmp);
    CDC dc(&g);
    CPen pen(PS_SOLID, 1, RGB(0, 255, 0));
    CPen* old = dc.SelectObject(&pen);
    EXPECT_EQ(old, nullptr);
    dc.MoveTo(2, 5);
    EXPECT_TRUE(dc.LineTo(17, 5));
    dc.SelectObject(old);
    Gdiplus::Color on, off;
    bmp.GetPixel(10, 5, &on);
    bmp.GetPixel(10, 12, &off);
    EXPECT_EQ(on.GetG(), 255);
    EXPECT_EQ(on.GetR(), 0);
    EXPECT_EQ(off.GetA(), 0);
    CDC none;
    EXPECT_FALSE(none.LineTo(1, 1));
}

}  // namespace
