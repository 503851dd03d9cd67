// The engine-wide lock: recursive for its owner thread, waited for without time-out,
// and always taken through a scoped guard.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>

namespace kv {
class RecursiveMutex {
public:
    void Lock() {
        m_m.lock();
        Enter();
    }
    void Unlock() {
        Leave();
        m_m.unlock();
    }
    bool TryLock() {
        if (!m_m.try_lock()) return false;
        Enter();
        return true;
    }
    // How deep the calling thread holds the mutex (0 when it does not).
    int HeldByThisThread() const { return m_owner.load() == std::this_thread::get_id() ? m_depth : 0; }

private:
    // Both run while the mutex is held, so only its owner writes the depth.
    void Enter() {
        if (m_depth++ == 0) m_owner.store(std::this_thread::get_id());
    }
    void Leave() {
        if (--m_depth == 0) m_owner.store(std::thread::id());
    }

    std::recursive_mutex m_m;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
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
