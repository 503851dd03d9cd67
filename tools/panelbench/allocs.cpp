// The benchmark's count of each thread's allocator calls, for the work within a hold of the engine
// lock (the build with KV_LOCK_HOLDS only): the program's own malloc family stands in front of the
// C library's for every library in the process, counts the calls and bytes per thread and, once
// timing is on, the time spent in them.
#include "tools/panelbench/allocs.h"

#include <time.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// Per thread: allocations (malloc, calloc, realloc, the aligned ones), frees, bytes asked for,
// nanoseconds in the allocator, and of those the nanoseconds in calls over 20 µs. Static TLS: no
// allocation on a thread's first call.
__thread long long t_work[panelbench::kAllocationFigures] __attribute__((tls_model("initial-exec")));
const long long kSlowNs = 20000;
bool g_timed = false;

long long Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Counts one call around `call`, which answers its result.
template <class Call> auto Counted(int kind, size_t bytes, const Call& call) {
    const long long since = g_timed ? Now() : 0;
    auto result = call();
    t_work[kind]++;
    t_work[2] += static_cast<long long>(bytes);
    if (g_timed) {
        const long long ns = Now() - since;
        t_work[3] += ns;
        if (ns > kSlowNs) t_work[4] += ns;
    }
    return result;
}
}  // namespace

namespace panelbench {
void TimeAllocations(bool on) { g_timed = on; }

void ThisThreadsAllocations(long long out[kAllocationFigures]) {
    for (int i = 0; i < kAllocationFigures; i++) out[i] = t_work[i];
}
}  // namespace panelbench

extern "C" {
void* malloc(size_t n) { return Counted(0, n, [&] { return __libc_malloc(n); }); }
void* calloc(size_t count, size_t n) { return Counted(0, count * n, [&] { return __libc_calloc(count, n); }); }
void* realloc(void* p, size_t n) { return Counted(0, n, [&] { return __libc_realloc(p, n); }); }
void* memalign(size_t alignment, size_t n) { return Counted(0, n, [&] { return __libc_memalign(alignment, n); }); }
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    if (!p) return;
    Counted(1, 0, [&] {
        __libc_free(p);
        return 0;
    });
}
}
