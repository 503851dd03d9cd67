// The timing of a watched mutex's holds, in the benchmarks' build only (KV_LOCK_HOLDS).
#include "platform/win/sync.h"

#ifdef KV_LOCK_HOLDS
#include <execinfo.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace kv {
namespace {
std::atomic<const void*> g_watched{nullptr};
thread_local LockHold t_longest;
thread_local LockWaits t_waits;
const unsigned kRing = 65536;
// A slot is the running number modulo 65536, so hold number 65536 (counting from 0) lands in slot
// 0 again and overwrites the oldest entry.
std::unique_ptr<LockHoldEntry[]> g_ring(new LockHoldEntry[kRing]);
std::atomic<unsigned> g_next{0};
}  // namespace

void WatchLockHolds(const void* mutex) { g_watched.store(mutex); }

namespace {
std::atomic<int> g_nowTid{0};
std::atomic<long long> g_nowSince{0};
std::atomic<unsigned> g_nowSerial{0};
}  // namespace

// Runs in the thread that has just taken the mutex. The tid is stored last, after the start and
// serial of the same hold, and NoteLockHold puts it back to 0.
void NoteLockTaken(const void* mutex, int tid, std::chrono::steady_clock::time_point since) {
    if (mutex != g_watched.load(std::memory_order_relaxed)) return;
    g_nowSince.store(std::chrono::duration_cast<std::chrono::nanoseconds>(since.time_since_epoch()).count());
    g_nowSerial.fetch_add(1);
    g_nowTid.store(tid);
}

// Three separate loads, not one snapshot: a hold that begins between them can pair an earlier
// serial with a later tid. A tid of 0 means no watched hold is noted.
LockHoldNow CurrentLockHold() {
    LockHoldNow now;
    now.serial = g_nowSerial.load();
    now.sinceNs = g_nowSince.load();
    now.tid = g_nowTid.load();
    return now;
}

long long ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

namespace {
std::atomic<void (*)(long long*)> g_workCounter{nullptr};
}  // namespace

void CountThreadWork(void (*counter)(long long out[kThreadWork])) { g_workCounter.store(counter); }

// Fills running totals of the calling thread, so only the difference of two calls made on the same
// thread means anything.
void ThreadEventCounts(long long out[kThreadEvents]) {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    out[0] = u.ru_nvcsw;
    out[1] = u.ru_nivcsw;
    out[2] = u.ru_minflt + u.ru_majflt;
    // Without a registered counter the work slots must still be defined, as NoteLockHold subtracts
    // them.
    std::fill(out + 3, out + kThreadEvents, 0);
    if (auto counter = g_workCounter.load(std::memory_order_relaxed)) counter(out + 3);
}

// Must run in the thread that held the mutex: the CPU time and event counts are that thread's own,
// and the values passed in are subtracted from them.
void NoteLockHold(const void* mutex, std::chrono::steady_clock::time_point since, long long sinceCpuNs,
                  const long long sinceEvents[kThreadEvents]) {
    if (mutex != g_watched.load(std::memory_order_relaxed)) return;
    g_nowTid.store(0);
    // Read before the events are counted, so that the counting does not add to the running time.
    const double runningUs = double(ThreadCpuNs() - sinceCpuNs) / 1000;
    long long events[kThreadEvents];
    ThreadEventCounts(events);
    const auto now = std::chrono::steady_clock::now();
    const double us = std::chrono::duration<double, std::micro>(now - since).count();
    LockHoldEntry& e = g_ring[g_next.fetch_add(1) % kRing];
    e.tid = int(syscall(SYS_gettid));
    e.cpu = sched_getcpu();
    e.from = since;
    e.to = now;
    e.runningUs = runningUs;
    e.voluntary = events[0] - sinceEvents[0];
    e.involuntary = events[1] - sinceEvents[1];
    e.faults = events[2] - sinceEvents[2];
    for (int i = 0; i < kThreadWork; i++) e.work[i] = events[3 + i] - sinceEvents[3 + i];
    // The slot may still carry the frame count of an overwritten entry.
    e.frames = 0;
    // Asked of the kernel once per thread; a later rename does not show.
    thread_local char name[16] = {};
    if (!name[0]) prctl(PR_GET_NAME, name);
    std::memcpy(e.name, name, sizeof name);
    // Walking the stack is slow, so a hold of 500 us or less gets none unless the environment
    // variable is set.
    if (us > 500 || getenv("KV_HOLD_STACKS")) e.frames = backtrace(e.stack, 12);
    if (us <= t_longest.longestUs) return;
    t_longest.longestUs = us;
    t_longest.runningUs = runningUs;
    t_longest.frames = backtrace(t_longest.stack, 24);
}

LockHold TakeThisThreadsLongestHold() {
    LockHold h = t_longest;
    t_longest = LockHold();
    return h;
}
int LockHoldsThreadId() { return int(syscall(SYS_gettid)); }

// The holder and the processor before the wait come from the caller; only the longest wait keeps
// them.
void NoteLockWait(const void* mutex, std::chrono::steady_clock::time_point since, int holderTid, int cpu) {
    if (mutex != g_watched.load(std::memory_order_relaxed)) return;
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
    t_waits.waits++;
    t_waits.waitedUs += us;
    if (us > t_waits.longestUs) {
        t_waits.longestUs = us;
        t_waits.holderTid = holderTid;
        t_waits.cpuBefore = cpu;
        t_waits.cpuAfter = sched_getcpu();
    }
}

std::vector<LockHoldEntry> LockHoldsSince(std::chrono::steady_clock::time_point since) {
    std::vector<LockHoldEntry> out;
    const unsigned end = g_next.load();
    // With 70000 holds noted, this starts at 4464, the oldest still in the ring.
    for (unsigned i = end > kRing ? end - kRing : 0; i < end; i++)
        if (g_ring[i % kRing].to >= since) out.push_back(g_ring[i % kRing]);
    return out;
}

LockWaits TakeThisThreadsLockWaits() {
    LockWaits w = t_waits;
    t_waits = LockWaits();
    return w;
}
}  // namespace kv
#endif
