// The poisoned heap: operator new and delete go to malloc and free, and free (the program's
// references to it, redirected here by the linker's --wrap=free) poisons and holds while a
// PoisonFreed lives.
#include "tests/replay/poisoned_heap.h"
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <algorithm>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#else
// The C library's free, which the program's references reach as __real_free (--wrap=free).
extern "C" void __real_free(void* block);
#endif

namespace kvreplay {
namespace {

// What the fault report names; a fixed buffer, since the report is written from a signal handler.
char g_doing[512];

void Report(const char* text) {
    if (ssize_t n = ssize_t(std::strlen(text))) (void)!write(2, text, size_t(n));
}

void ReportDoing() {
    if (!g_doing[0]) return;
    Report("replay test: ");
    Report(g_doing);
    Report(" touched memory its design had freed\n");
}

#if !defined(__SANITIZE_ADDRESS__)

// The poison: an address inside a reserved range that can be neither read nor written, so that
// a pointer read from freed memory faults where it is followed. The range is asked for at
// 0x7F000000, where the word is also a float that is not a number (and a double of about 1e306).
const size_t kReserved = size_t(16) << 20;
const uint32_t kOffset = 0x00A5A5A4;

uint32_t MakePoison() {
#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif
    void* want = reinterpret_cast<void*>(uintptr_t(0x7F000000));
    void* at = mmap(want, kReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (at == MAP_FAILED) at = mmap(nullptr, kReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return 0xFFFFFFFFu;  // no range to reserve: the top of the address space
    return uint32_t(uintptr_t(at)) + kOffset;
}

const uint32_t g_poison = MakePoison();

// The blocks held: a table of its own pages, so that holding a block never allocates (free is
// called from inside allocations).
const size_t kMaxHeld = size_t(1) << 20;
void** g_held = nullptr;
size_t g_heldCount = 0;
std::atomic<int> g_depth{0};
std::mutex g_heldLock;

struct sigaction g_oldActions[4];
const int kSignals[4] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

void OnFault(int signal) {
    ReportDoing();
    for (size_t i = 0; i < 4; i++) sigaction(kSignals[i], &g_oldActions[i], nullptr);
    raise(signal);
}

void Fill(void* block, size_t bytes) {
    auto* words = static_cast<uint32_t*>(block);
    for (size_t i = 0; i < bytes / 4; i++) words[i] = g_poison;
    std::memset(static_cast<char*>(block) + bytes / 4 * 4, 0xA5, bytes % 4);
}

#endif

}  // namespace

void Doing(const std::string& what) {
    const size_t n = std::min(what.size(), sizeof g_doing - 1);
    std::memcpy(g_doing, what.data(), n);
    g_doing[n] = 0;
}

#if !defined(__SANITIZE_ADDRESS__)

PoisonFreed::PoisonFreed() {
    std::lock_guard<std::mutex> hold(g_heldLock);
    if (g_depth++ > 0) return;
    if (!g_held) {
        void* table = mmap(nullptr, kMaxHeld * sizeof(void*), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        g_held = table == MAP_FAILED ? nullptr : static_cast<void**>(table);
    }
    struct sigaction action {};
    action.sa_handler = OnFault;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 4; i++) sigaction(kSignals[i], &action, &g_oldActions[i]);
}

PoisonFreed::~PoisonFreed() {
    std::lock_guard<std::mutex> hold(g_heldLock);
    if (--g_depth > 0) return;
    for (size_t i = 0; i < 4; i++) sigaction(kSignals[i], &g_oldActions[i], nullptr);
    for (size_t i = 0; i < g_heldCount; i++) __real_free(g_held[i]);
    g_heldCount = 0;
}

size_t PoisonFreed::Held() {
    std::lock_guard<std::mutex> hold(g_heldLock);
    return g_heldCount;
}

bool PoisonFreed::Poisons() { return true; }
unsigned PoisonFreed::Poison() { return g_poison; }

#else

namespace {
void OnSanitizerDeath() { ReportDoing(); }
}  // namespace

PoisonFreed::PoisonFreed() { __sanitizer_set_death_callback(OnSanitizerDeath); }
PoisonFreed::~PoisonFreed() {}
size_t PoisonFreed::Held() { return 0; }
bool PoisonFreed::Poisons() { return false; }
unsigned PoisonFreed::Poison() { return 0; }

#endif

}  // namespace kvreplay

#if !defined(__SANITIZE_ADDRESS__)

// Every free of the program's own code: poisoned and held while a PoisonFreed lives.
extern "C" void __wrap_free(void* block) {
    using namespace kvreplay;
    if (block && g_depth.load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> hold(g_heldLock);
        if (g_depth.load(std::memory_order_relaxed) > 0 && g_held && g_heldCount < kMaxHeld) {
            Fill(block, malloc_usable_size(block));
            g_held[g_heldCount++] = block;
            return;
        }
    }
    __real_free(block);
}

// The program's operator new and delete, on malloc and free, so that what C++ code frees (in the
// program and in the libraries it loads) goes through free above.
namespace {
void* Allocate(std::size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* AllocateAligned(std::size_t bytes, std::align_val_t align) {
    const std::size_t a = std::max(std::size_t(align), sizeof(void*));
    void* p = nullptr;
    if (posix_memalign(&p, a, bytes ? bytes : 1) != 0) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes ? bytes : 1); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes ? bytes : 1); }
void* operator new(std::size_t bytes, std::align_val_t align) { return AllocateAligned(bytes, align); }
void* operator new[](std::size_t bytes, std::align_val_t align) { return AllocateAligned(bytes, align); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }

#endif
