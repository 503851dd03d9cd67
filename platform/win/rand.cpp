/*
 * Draws 15-bit numbers from one shared state stepped by compare-and-exchange; seed 1 steps to
 * 2745024, whose upper bits give 41.
 */
#include "platform/win/rand.h"

#include <atomic>

namespace kv {
namespace {
std::atomic<unsigned> g_state{1};
}

void SRand(unsigned seed) { g_state.store(seed); }

int Rand() {
    unsigned next, cur = g_state.load();
    do {
        next = cur * 214013u + 2531011u;
    } while (!g_state.compare_exchange_weak(cur, next));
    return int((next >> 16) & 0x7FFF);
}
}  // namespace kv
