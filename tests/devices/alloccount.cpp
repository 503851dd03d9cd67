// Heap allocations on audio threads: malloc, calloc and realloc of the whole test program
// pass here (operator new uses malloc) and are counted on marked threads.
#include "tests/devices/alloccount.h"

#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

namespace {
thread_local bool t_audio = false;
std::atomic<long> g_allocations{0};
}  // namespace

extern "C" void* malloc(size_t size) {
    if (t_audio) g_allocations++;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    if (t_audio) g_allocations++;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) {
    if (t_audio) g_allocations++;
    return __libc_realloc(p, size);
}

namespace kvtest {
void MarkAudioThread() { t_audio = true; }
long AudioThreadAllocations() { return g_allocations.load(); }
void ResetAudioThreadAllocations() { g_allocations = 0; }
}  // namespace kvtest
