// The engine-wide mutex as an audio thread takes it: for a bounded time only. The window
// thread may hold the mutex while it waits for the audio thread to finish its buffer (stopping
// a device waits for the running callback); an audio thread that waited without bound would
// then never return. When the time runs out the block is rendered as silence.
#pragma once
#include <atomic>

class CAudioThreadLock {
public:
    // Tries the engine mutex for up to waitMicros microseconds; no allocation, no sleeping.
    explicit CAudioThreadLock(int waitMicros = kDefaultWaitMicros);
    ~CAudioThreadLock();
    CAudioThreadLock(const CAudioThreadLock&) = delete;
    CAudioThreadLock& operator=(const CAudioThreadLock&) = delete;

    bool Owns() const { return m_owns; }

    // Blocks rendered as silence because the mutex stayed busy, since the process started.
    static long SkippedBlocks() { return s_skipped.load(); }

    static constexpr int kDefaultWaitMicros = 2000;

private:
    bool m_owns;
    static std::atomic<long> s_skipped;
};
