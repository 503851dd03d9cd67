#include "platform/win/ourlocks.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kv {

namespace {
thread_local int t_held = 0;
// The calls that wait: a fixed ring of plain records, so that the audio thread queues without
// allocating, and a list on the heap for what does not fit (never met in a host block).
constexpr int kWaitingRing = 64;
thread_local OutgoingCall t_waiting[kWaitingRing];
thread_local int t_waitingCount = 0;
thread_local std::vector<OutgoingCall>* t_waitingMore = nullptr;

// Makes the thread's waiting calls in their order, while it holds none of our locks.
void MakeWaitingCalls() {
    while (t_waitingCount > 0 && t_held == 0) {
        OutgoingCall batch[kWaitingRing];
        const int count = t_waitingCount;
        std::copy(t_waiting, t_waiting + count, batch);
        std::unique_ptr<std::vector<OutgoingCall>> more(t_waitingMore);
        t_waitingCount = 0;
        t_waitingMore = nullptr;
        for (int i = 0; i < count; ++i) batch[i].run(batch[i]);
        if (more)
            for (const OutgoingCall& call : *more) call.run(call);
    }
}
}  // namespace

void OurLockTaken() { ++t_held; }

void OurLockLetGo() {
    if (--t_held == 0 && t_waitingCount > 0) MakeWaitingCalls();
}

int OurLocksHeld() { return t_held; }

bool CallsWaitForOurLocks() { return t_waitingCount > 0; }

void CallWithoutOurLocks(const OutgoingCall& call) {
    if (t_held == 0) {
        MakeWaitingCalls();
        call.run(call);
        return;
    }
    if (t_waitingCount < kWaitingRing && !t_waitingMore) {
        t_waiting[t_waitingCount++] = call;
        return;
    }
    if (!t_waitingMore) t_waitingMore = new std::vector<OutgoingCall>;
    t_waitingMore->push_back(call);  // behind the full ring
}

}  // namespace kv
