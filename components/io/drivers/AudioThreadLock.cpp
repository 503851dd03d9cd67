// The engine-wide mutex taken by an audio thread for a bounded time.
#include "components/io/drivers/AudioThreadLock.h"

#include <chrono>
#include <thread>
#include "engine/Synth.h"

// Takes the engine mutex by one immediate try, then by yielding and retrying until a steady-clock
// deadline. A miss raises a process-wide count, and the destructor unlocks only what was taken.
std::atomic<long> CAudioThreadLock::s_skipped{0};

CAudioThreadLock::CAudioThreadLock(int waitMicros) : m_owns(g_synthMutex.TryLock()) {
    if (m_owns) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(waitMicros);
    while (!m_owns && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        m_owns = g_synthMutex.TryLock();
    }
    if (!m_owns) s_skipped++;
}

CAudioThreadLock::~CAudioThreadLock() {
    if (m_owns) g_synthMutex.Unlock();
}
