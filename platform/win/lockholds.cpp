// The timing of a watched mutex's holds, in the benchmarks' build only (KV_LOCK_HOLDS).
#include "platform/win/sync.h"

#ifdef KV_LOCK_HOLDS
#include <execinfo.h>

namespace kv {
namespace {
std::atomic<const void*> g_watched{nullptr};
thread_local LockHold t_longest;
}  // namespace

void WatchLockHolds(const void* mutex) { g_watched.store(mutex); }

void NoteLockHold(const void* mutex, std::chrono::steady_clock::time_point since) {
    if (mutex != g_watched.load(std::memory_order_relaxed)) return;
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
    if (us <= t_longest.longestUs) return;
    t_longest.longestUs = us;
    t_longest.frames = backtrace(t_longest.stack, 24);
}

LockHold TakeThisThreadsLongestHold() {
    LockHold h = t_longest;
    t_longest = LockHold();
    return h;
}
}  // namespace kv
#endif
