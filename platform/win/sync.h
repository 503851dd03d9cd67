// The engine-wide lock: recursive for its owner thread, waited for without time-out,
// and always taken through a scoped guard.
//
// It is fair: threads that wait in Lock are served in the order they came (a ticket each), so
// a thread that lets go and takes the lock again at once (program changes in a loop) goes
// behind the audio thread that waits meanwhile, instead of taking the lock again before the
// waiting thread wakes. TryLock takes the lock whenever no thread holds it, waiters or not: a
// thread that tries in steps is never queued, and takes no more than one turn before them.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kv {
// A build for the benchmarks (CMake option KV_LOCK_HOLDS) times every hold of a watched mutex,
// from its first level taken to its last let go: the calling thread's longest hold since it last
// asked, in microseconds, and the stack that let it go (return addresses).
struct LockHold {
    double longestUs = 0;
    int frames = 0;
    void* stack[24] = {};
};
#ifdef KV_LOCK_HOLDS
void WatchLockHolds(const void* mutex);
void NoteLockHold(const void* mutex, std::chrono::steady_clock::time_point since);
LockHold TakeThisThreadsLongestHold();
#endif

class RecursiveMutex {
public:
    void Lock() {
        if (Recursing()) return;
        std::unique_lock<std::mutex> hold(m_state);
        const unsigned ticket = m_nextTicket++;
        m_turn.wait(hold, [&] { return !m_held && m_serving == ticket; });
        ++m_serving;
        Take();
    }
    void Unlock() {
        if (--m_depth > 0) return;
#ifdef KV_LOCK_HOLDS
        NoteLockHold(this, m_since);
#endif
        // The waiters are told under the state's mutex, which they read the turn under: a thread
        // checker (helgrind) takes a signal given without it for a lost wake-up.
        std::lock_guard<std::mutex> hold(m_state);
        m_owner.store(std::thread::id());
        m_held = false;
        m_turn.notify_all();
    }
    bool TryLock() {
        if (Recursing()) return true;
        std::lock_guard<std::mutex> hold(m_state);
        if (m_held) return false;
        Take();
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
    // Another level for the thread that holds the mutex; only its owner reads or writes the depth.
    bool Recursing() {
        if (m_owner.load() != std::this_thread::get_id()) return false;
        ++m_depth;
        return true;
    }
    // Under m_state, with the mutex free.
    void Take() {
        m_held = true;
        m_depth = 1;
        m_owner.store(std::this_thread::get_id());
#ifdef KV_LOCK_HOLDS
        m_since = std::chrono::steady_clock::now();
#endif
    }
#ifdef KV_LOCK_HOLDS
    std::chrono::steady_clock::time_point m_since;
#endif

    std::mutex m_state;
    std::condition_variable m_turn;
    bool m_held = false;
    unsigned m_nextTicket = 0;  // the ticket the next waiter draws
    unsigned m_serving = 0;     // the ticket whose turn it is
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
