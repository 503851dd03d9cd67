// The engine-wide lock: recursive for its owner thread, waited for without time-out,
// and always taken through a scoped guard.
#pragma once
#include <mutex>

namespace kv {
class RecursiveMutex {
public:
    void Lock() { m_m.lock(); }
    void Unlock() { m_m.unlock(); }
    bool TryLock() { return m_m.try_lock(); }

private:
    std::recursive_mutex m_m;
};

class ScopedLock {
public:
    explicit ScopedLock(RecursiveMutex& m) : m_m(m) { m_m.Lock(); }
    ~ScopedLock() { m_m.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    RecursiveMutex& m_m;
};
}  // namespace kv
