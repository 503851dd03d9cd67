#include "platform/win/ourlocks.h"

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

}  // namespace kv
