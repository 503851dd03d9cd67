#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ctime>
#include <iomanip>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/win/msgsink.h"
#include "platform/win/resources.h"
#include "platform/win/sync.h"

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

// A thread that lets go of the lock and takes it again at once goes behind a thread that waited
// meanwhile. (The waiter is given a while to begin its wait; a round where it had not begun by
// then may go either way, so a few may.)
TEST(RecursiveMutex, AThreadThatTakesTheLockAgainAtOnceGoesBehindAWaitingThread) {
    kv::RecursiveMutex m;
    int waiterFirst = 0;
    for (int round = 0; round < 10; round++) {
        std::atomic<int> turn{0};
        std::atomic<bool> going{false};
        int waiterTurn = 0, againTurn = 0;
        m.Lock();
        m.Lock();  // recursive levels are one hold
        std::thread waiter([&] {
            going = true;
            kv::ScopedLock hold(m);
            waiterTurn = ++turn;
        });
        while (!going) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m.Unlock();
        m.Unlock();
        {
            kv::ScopedLock again(m);
            againTurn = ++turn;
        }
        waiter.join();
        if (waiterTurn < againTurn) waiterFirst++;
    }
    EXPECT_GE(waiterFirst, 8);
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
// How many threads wait for the mutex once `waiters` do, or after 10 seconds.
int WaitersWithin10s(kv::RecursiveMutex& m, int waiters) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m.Waiting() < waiters && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    return m.Waiting();
}
}  // namespace

// The audio thread's LockAhead takes the lock as soon as it is free, before a thread that began
// to wait in Lock earlier (which may be slow to wake), and does not sleep while the hold lasts
// less than its spin (the thread makes no voluntary switch: it stays on its processor); past its
// spin it sleeps, and still goes first. The plain Lock's row, served in turn, shows that the
// count does see a sleep. The waiter runs on another processor than the one the lock was taken
// on (a holder there is slept for at once: below).
TEST(RecursiveMutex, TheAudioThreadGoesFirstAndStaysAwakeForItsSpin) {
    const std::vector<int> cpus = OurProcessors();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
    using std::chrono::microseconds;
    struct Case {
        const char* name;
        bool ahead;
        microseconds spin;
        int holdMs;  // how long the lock is held once both wait
        bool sleeps;
    };
    const Case cases[] = {
        {"Lock", false, microseconds(0), 30, true},
        {"LockAhead, spin longer than the hold", true, microseconds(20 * 1000 * 1000), 30, false},
        {"LockAhead, spin shorter than the hold", true, microseconds(2000), 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::RecursiveMutex m;
        std::vector<const char*> order;
        long sleeps = -1;
        auto waitFor = [&](int waiters) { return WaitersWithin10s(m, waiters); };
        m.Lock();
        const int holderCpu = sched_getcpu();
        std::thread earlier([&] {
            kv::ScopedLock hold(m);
            order.push_back("earlier");
        });
        ASSERT_EQ(waitFor(1), 1);
        std::thread tested([&] {
            ASSERT_TRUE(Pin(cpus[0] == holderCpu ? cpus[1] : cpus[0]));
            rusage before, after;
            getrusage(RUSAGE_THREAD, &before);
            if (c.ahead)
                m.LockAhead(c.spin);
            else
                m.Lock();
            getrusage(RUSAGE_THREAD, &after);
            sleeps = after.ru_nvcsw - before.ru_nvcsw;
            order.push_back("tested");
            m.Unlock();
        });
        ASSERT_EQ(waitFor(2), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
        m.Unlock();
        earlier.join();
        tested.join();
        EXPECT_EQ(order, c.ahead ? (std::vector<const char*>{"tested", "earlier"})
                                 : (std::vector<const char*>{"earlier", "tested"}));
        if (c.sleeps)
            EXPECT_GE(sleeps, 1);
        else
            EXPECT_EQ(sleeps, 0);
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
    std::thread window([&] {
        ASSERT_TRUE(Pin(cpus[0]));
        while (!stop.load()) {
            m.Lock();
            m.Unlock();
            (void)m.Waiting();
        }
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
    // Taken to sleep for the state, it slept 50 to 190 times here; a holder pre-empted within its
    // few instructions may still make it sleep once in a while on a loaded machine.
    EXPECT_LT(sleeps, 10);
}

// While the holder is on another processor, the audio thread waiting in its spin keeps its own: a
// thread that shares the audio thread's processor (a busy loop here; in a host the X server woken
// there) does not take it over. Given away at every turn of the spin, the audio thread ran some
// 0.1 ms of a 60 ms wait here, and was not running when the lock came free.
TEST(RecursiveMutex, TheAudioThreadKeepsItsProcessorWhileTheHolderIsElsewhere) {
    const std::vector<int> cpus = OurProcessors();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
    kv::RecursiveMutex m;
    std::atomic<bool> held{false}, stop{false};
    std::thread holder([&] {
        ASSERT_TRUE(Pin(cpus[0]));
        m.Lock();
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        m.Unlock();
    });
    std::thread busy([&] {
        ASSERT_TRUE(Pin(cpus[1]));
        while (!stop.load()) __builtin_ia32_pause();
    });
    double ranMs = -1, waitedMs = -1;
    std::thread audio([&] {
        ASSERT_TRUE(Pin(cpus[1]));
        while (!held.load()) std::this_thread::yield();
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        const auto t0 = std::chrono::steady_clock::now();
        m.LockAhead(std::chrono::microseconds(20 * 1000 * 1000));
        waitedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        m.Unlock();
        ranMs = double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6;
    });
    holder.join();
    audio.join();
    stop = true;
    busy.join();
    // Sharing its processor with one busy thread, it runs about half the wait; other work on a
    // loaded machine may take some of that half.
    EXPECT_GT(ranMs, waitedMs * 0.15) << "ran " << ranMs << " ms of a wait of " << waitedMs << " ms";
}

// A holder that took the lock on the audio thread's own processor needs that processor to let go:
// the audio thread sleeps for it, and woken by the letting go takes the processor back at once,
// while the holder goes on busy (drawing what it read). Spinning and giving the processor away at
// each look, it stayed runnable behind the holder for the rest of the holder's slice: it took the
// lock 3 ms after it came free here (in each of 11 trials), where a thread woken there by a
// condition variable ran within 0.01 ms. Each trial is timed beside such a wake-up on the same
// processor, so that other work there (a loaded machine) counts in both.
TEST(RecursiveMutex, TheAudioThreadTakesTheLockAtOnceFromAHolderOnItsProcessor) {
    const std::vector<int> cpus = OurProcessors();
    ASSERT_FALSE(cpus.empty());
    auto pin = [cpu = cpus[0]] { return Pin(cpu); };
    auto busy = [](std::chrono::microseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) __builtin_ia32_pause();
    };
    // The time from the holder's letting go (or its notice) to the waiter running, in ms.
    auto trial = [&](bool lock) {
        kv::RecursiveMutex m;
        std::mutex cvMutex;
        std::condition_variable cv;
        bool told = false;
        std::atomic<bool> held{false}, waiting{false};
        std::chrono::steady_clock::time_point freed, taken;
        std::thread holder([&] {
            EXPECT_TRUE(pin());
            m.Lock();
            held = true;
            // Busy while the waiter comes to wait, and a while after.
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!(lock ? m.Waiting() > 0 : waiting.load()) && std::chrono::steady_clock::now() < bound)
                __builtin_ia32_pause();
            busy(std::chrono::microseconds(1000));
            freed = std::chrono::steady_clock::now();
            if (lock) {
                m.Unlock();
            } else {
                std::lock_guard<std::mutex> g(cvMutex);
                told = true;
                cv.notify_one();
            }
            busy(std::chrono::microseconds(20000));
            if (!lock) m.Unlock();
        });
        std::thread waiter([&] {
            EXPECT_TRUE(pin());
            while (!held.load()) std::this_thread::yield();
            if (lock) {
                m.LockAhead(std::chrono::microseconds(20 * 1000 * 1000));
                taken = std::chrono::steady_clock::now();
                m.Unlock();
            } else {
                std::unique_lock<std::mutex> g(cvMutex);
                waiting = true;
                cv.wait(g, [&] { return told; });
                taken = std::chrono::steady_clock::now();
            }
        });
        holder.join();
        waiter.join();
        return std::chrono::duration<double, std::milli>(taken - freed).count();
    };
    std::vector<double> lockMs, wakeMs;
    for (int k = 0; k < 11; k++) {
        wakeMs.push_back(trial(false));
        lockMs.push_back(trial(true));
    }
    // The quickest of each: other work on the processor (a loaded machine) delays wake-ups and
    // hand-overs alike by whole slices, but not all of them; given away, every hand-over waited.
    const double lock = *std::min_element(lockMs.begin(), lockMs.end());
    const double wake = *std::min_element(wakeMs.begin(), wakeMs.end());
    EXPECT_LT(lock, 2 * wake + 0.5) << std::fixed << std::setprecision(3) << "took the lock " << lock
                                    << " ms after it came free, where a wake-up took " << wake << " ms (the quickest of 11)";
}

// The audio thread goes ahead of a waiting thread once: a thread that takes the lock with LockAhead
// again and again (a host playing blocks back to back) lets the thread it passed in next.
TEST(RecursiveMutex, TheAudioThreadPassesAWaitingThreadOnlyOnce) {
    kv::RecursiveMutex m;
    std::vector<std::string> order;
    auto waitFor = [&](int waiters) { return WaitersWithin10s(m, waiters); };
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
