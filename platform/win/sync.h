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
    // Lets go of every level the calling thread holds and answers how many that were, for
    // Reacquire to take back.
    int ReleaseAll() {
        const int levels = HeldByThisThread();
        for (int i = 0; i < levels; i++) Unlock();
        return levels;
    }
    void Reacquire(int levels) {
        for (int i = 0; i < levels; i++) Lock();
    }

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

// Lets go of every level of the lock that the calling thread holds for its own lifetime, and
// takes them all back at its end.
class ScopedRelease {
public:
    explicit ScopedRelease(RecursiveMutex* m) : m_m(m), m_levels(m ? m->ReleaseAll() : 0) {}
    ~ScopedRelease() {
        if (m_m) m_m->Reacquire(m_levels);
    }
    ScopedRelease(const ScopedRelease&) = delete;
    ScopedRelease& operator=(const ScopedRelease&) = delete;

private:
    RecursiveMutex* m_m;
    int m_levels;
};
}  // namespace kv
