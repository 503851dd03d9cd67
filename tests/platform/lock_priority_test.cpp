// A thread that waits for the engine lock at a real-time priority (the host's audio thread,
// SCHED_FIFO) raises the thread in its way to that priority while it waits, so that a holder the
// scheduler keeps from a processor (a window thread beside busy threads) runs and lets go. The
// holders here share one processor with a thread that never stops, at their own policy; each
// looks at its own policy from inside its hold, once the waiter is known to wait.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/sync.h"
#include "tools/testkit/wait.h"

namespace {

// A thread's scheduling, as the thread itself reads it.
struct Policy {
    int policy = -1, priority = -1;
    bool operator==(const Policy& o) const { return policy == o.policy && priority == o.priority; }
};
Policy OwnPolicy() {
    Policy p;
    sched_param param{};
    p.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (sched_getparam(0, &param) == 0) p.priority = param.sched_priority;
    return p;
}
std::string Text(const Policy& p) {
    const char* name = p.policy == SCHED_FIFO ? "SCHED_FIFO" : p.policy == SCHED_OTHER ? "SCHED_OTHER"
                       : p.policy == SCHED_IDLE ? "SCHED_IDLE" : "another policy";
    return std::string(name) + " " + std::to_string(p.priority);
}
bool SetOwnPolicy(int policy, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(0, policy, &param) == 0;
}
bool Pin(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}
int LastProcessor() {
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return 0;
    int last = 0;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) last = c;
    return last;
}
bool WaitersWithin60s(kv::RecursiveMutex& m, int waiters) {
    return kvtest::WaitUntil(60, [&] { return m.Waiting() >= waiters; });
}

// Whether this process may run a thread at SCHED_FIFO: tried on a thread of its own.
bool RealTimeAllowed() {
    bool allowed = false;
    std::thread([&] { allowed = SetOwnPolicy(SCHED_FIFO, 1); }).join();
    return allowed;
}

// A thread that keeps a processor busy at a policy, until the end of its scope.
class BusyThread {
public:
    BusyThread(int cpu, int policy) {
        m_thread = std::thread([this, cpu, policy] {
            Pin(cpu);
            SetOwnPolicy(policy, 0);
            while (!m_stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    ~BusyThread() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

const int kAudioPriority = 20;

// The holder at SCHED_OTHER or SCHED_IDLE, on a processor that a thread at its policy keeps busy,
// holds the lock two levels deep; the waiter takes it with LockAhead (spinning or not) or Lock,
// at SCHED_FIFO or at the normal policy. Inside its hold, once the waiter waits, the holder runs at
// the waiter's priority when the waiter is real-time, and at its own otherwise; it keeps it while
// it holds a level, and runs at its own again once it lets the last go.
TEST(LockPriority, AHolderRunsAtTheRealTimeWaitersPriorityUntilItLetsGo) {
    if (!RealTimeAllowed()) GTEST_SKIP() << "this process may not run a thread at SCHED_FIFO (no RLIMIT_RTPRIO)";
    enum class Take { AheadSpinning, AheadAsleep, InTurn };
    struct Case {
        const char* name;
        int holderPolicy;
        int waiterPolicy;
        Take take;
    };
    const Case cases[] = {
        {"SCHED_OTHER holder, SCHED_FIFO waiter in LockAhead with a spin", SCHED_OTHER, SCHED_FIFO, Take::AheadSpinning},
        {"SCHED_IDLE holder, SCHED_FIFO waiter in LockAhead with a spin", SCHED_IDLE, SCHED_FIFO, Take::AheadSpinning},
        {"SCHED_IDLE holder, SCHED_FIFO waiter in LockAhead without a spin", SCHED_IDLE, SCHED_FIFO, Take::AheadAsleep},
        {"SCHED_OTHER holder, SCHED_FIFO waiter in Lock", SCHED_OTHER, SCHED_FIFO, Take::InTurn},
        {"SCHED_IDLE holder, SCHED_OTHER waiter in LockAhead", SCHED_IDLE, SCHED_OTHER, Take::AheadSpinning},
    };
    const int cpu = LastProcessor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::RecursiveMutex m;
        BusyThread busy(cpu, c.holderPolicy);
        Policy own, held, afterOneLevel, after;
        std::atomic<bool> holding{false};
        bool waiterIn = false;
        std::thread holder([&] {
            Pin(cpu);
            SetOwnPolicy(c.holderPolicy, 0);
            own = OwnPolicy();
            m.Lock();
            m.Lock();
            holding = true;
            waiterIn = WaitersWithin60s(m, 1);
            held = OwnPolicy();
            m.Unlock();
            afterOneLevel = OwnPolicy();
            m.Unlock();
            after = OwnPolicy();
        });
        ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return holding.load(); }));
        std::thread waiter([&] {
            SetOwnPolicy(c.waiterPolicy, c.waiterPolicy == SCHED_FIFO ? kAudioPriority : 0);
            if (c.take == Take::InTurn)
                m.Lock();
            else
                m.LockAhead(std::chrono::microseconds(c.take == Take::AheadSpinning ? 5000 : 0));
            m.Unlock();
        });
        holder.join();
        waiter.join();
        EXPECT_TRUE(waiterIn);
        const Policy lent = c.waiterPolicy == SCHED_FIFO ? Policy{SCHED_FIFO, kAudioPriority} : own;
        EXPECT_EQ(own, (Policy{c.holderPolicy, 0}));
        EXPECT_EQ(held, lent) << "inside the hold: " << Text(held);
        EXPECT_EQ(afterOneLevel, lent) << "with a level left: " << Text(afterOneLevel);
        EXPECT_EQ(after, own) << "once it let go: " << Text(after);
    }
}

// The audio thread goes ahead of a thread that waits in turn once; its next LockAhead waits for
// that thread to have its turn, and that thread, at SCHED_IDLE on a busy processor, is raised for
// it, whether it still waits or holds the lock by then.
TEST(LockPriority, TheThreadWhoseTurnTheAudioThreadWaitsForIsRaised) {
    if (!RealTimeAllowed()) GTEST_SKIP() << "this process may not run a thread at SCHED_FIFO (no RLIMIT_RTPRIO)";
    const int cpu = LastProcessor();
    kv::RecursiveMutex m;
    BusyThread busy(cpu, SCHED_IDLE);
    Policy inTurn, after;
    std::atomic<int> audioHeld{0};
    m.Lock();
    std::thread turn([&] {
        Pin(cpu);
        SetOwnPolicy(SCHED_IDLE, 0);
        m.Lock();
        // The audio thread went first once, and waits again.
        kvtest::WaitUntil(60, [&] { return audioHeld.load() == 1 && m.Waiting() >= 1; });
        inTurn = OwnPolicy();
        m.Unlock();
        after = OwnPolicy();
    });
    ASSERT_TRUE(WaitersWithin60s(m, 1));
    std::thread audio([&] {
        SetOwnPolicy(SCHED_FIFO, kAudioPriority);
        for (int block = 0; block < 2; block++) {
            m.LockAhead(std::chrono::microseconds(5000));
            ++audioHeld;
            m.Unlock();
        }
    });
    ASSERT_TRUE(WaitersWithin60s(m, 2));
    m.Unlock();
    turn.join();
    audio.join();
    EXPECT_EQ(audioHeld.load(), 2);
    EXPECT_EQ(inTurn, (Policy{SCHED_FIFO, kAudioPriority})) << "in its turn: " << Text(inTurn);
    EXPECT_EQ(after, (Policy{SCHED_IDLE, 0})) << "once it let go: " << Text(after);
}

}  // namespace
