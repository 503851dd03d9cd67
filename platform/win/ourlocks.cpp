#include "platform/win/ourlocks.h"
#include "platform/win/forks.h"

#include <sched.h>
#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/callqueue.h"

namespace kv {

namespace {
thread_local int t_held = 0;
thread_local CallQueue<OutgoingCall> t_waiting;

// Makes the thread's waiting calls in their order, while it holds none of our locks.
void MakeWaitingCalls() {
    t_waiting.MakeWhile([] { return t_held == 0; });
}
}  // namespace

void OurLockTaken() { ++t_held; }

void OurLockLetGo() {
    if (--t_held == 0 && !t_waiting.Empty()) MakeWaitingCalls();
}

int OurLocksHeld() { return t_held; }

bool CallsWaitForOurLocks() { return !t_waiting.Empty(); }

void CallWithoutOurLocks(const OutgoingCall& call) {
    if (t_held == 0) {
        MakeWaitingCalls();
        call.run(call);
        return;
    }
    t_waiting.Push(call);
}

namespace {
// Counts the forks this process came out of as the child: a thread's id is asked again after one
// (the thread that forked has another id in the child).
std::atomic<unsigned> g_forks{0};
ForkHold g_forkCount{kForkIds, nullptr, nullptr, [] { ++g_forks; }, nullptr};
const bool g_forkCountHeld = (HoldOverForks(&g_forkCount), true);
}  // namespace

int ThisThreadId() {
    struct Known {
        unsigned forks;
        int tid;
    };
    static thread_local Known known{~0u, 0};
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (known.forks != forks) known = Known{forks, int(syscall(SYS_gettid))};
    return known.tid;
}

namespace {
bool RealTime(int policy) {
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}
}  // namespace

int RealTimePriority() {
    sched_param own{};
    if (!RealTime(sched_getscheduler(0)) || sched_getparam(0, &own) != 0) return 0;
    return own.sched_priority;
}

void LendPriority(LentPriority& lent, int tid, int priority) {
    if (tid <= 0 || priority <= 0) return;
    if (lent.tid != 0 && (lent.tid != tid || lent.priority >= priority)) return;
    LentPriority loan = lent;
    if (loan.tid == 0) {
        sched_param own{};
        const int policy = sched_getscheduler(tid);
        if (policy < 0 || sched_getparam(tid, &own) != 0) return;
        if (RealTime(policy) && own.sched_priority >= priority) return;
        loan.policy = policy;
        loan.ownPriority = own.sched_priority;
    }
    sched_param raised{};
    raised.sched_priority = priority;
    if (sched_setscheduler(tid, SCHED_FIFO, &raised) != 0) return;
    loan.tid = tid;
    loan.priority = priority;
    lent = loan;
}

void EndLentPriority(const LentPriority& lent) {
    sched_param own{};
    own.sched_priority = lent.ownPriority;
    sched_setscheduler(0, lent.policy, &own);
}

}  // namespace kv
