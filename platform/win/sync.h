// The engine-wide lock: recursive for its owner thread, waited for without time-out,
// and always taken through a scoped guard.
//
// It is fair: threads that wait in Lock are served in the order they came (a ticket each), so
// a thread that lets go and takes the lock again at once (program changes in a loop) goes
// behind the audio thread that waits meanwhile, instead of taking the lock again before the
// waiting thread wakes. The audio thread (LockAhead) goes before them whenever the lock is free,
// but past a thread that waits only once: that thread goes next. TryLock takes the lock whenever no thread holds it and the audio thread does not wait,
// whoever waits in Lock: a thread that tries in steps is never queued, and takes no more than one
// turn before them.
//
// Each level a thread holds counts as one of our locks (ourlocks.h): no call goes to a host under it.
//
// A thread that waits at a real-time priority lends it to the thread it waits for (ourlocks.h,
// LentPriority): the holder, or, when the mutex is free but the turn is another waiter's, that
// waiter. The loan is made before the waiter spins, and again whenever it finds another thread in
// its way; the thread lent to runs at it until it lets go of its last level.
#pragma once
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base/sharedatomic.h"
#include "platform/win/ourlocks.h"
#ifdef KV_LOCK_HOLDS
#include <vector>
#endif

namespace kv {
// A build for the benchmarks (CMake option KV_LOCK_HOLDS) times every hold of a watched mutex,
// from its first level taken to its last let go: the calling thread's longest hold since it last
// asked, in microseconds, and the stack that let it go (return addresses). The time the thread
// ran on a processor within it is beside it: on a virtual machine the rest is time the host gave
// the processor to others (steal) or the scheduler to another thread.
struct LockHold {
    double longestUs = 0;
    double runningUs = 0;
    int frames = 0;
    void* stack[24] = {};
};
#ifdef KV_LOCK_HOLDS
void WatchLockHolds(const void* mutex);
// What a thread has done so far, read at the start and the end of each hold: its context switches
// (voluntary, involuntary), its page faults, and the figures of the program's own work counter
// (kThreadWork of them: its allocator's calls, say; zeros when it set none).
const int kThreadWork = 5, kThreadEvents = 3 + kThreadWork;
void ThreadEventCounts(long long out[kThreadEvents]);
// Sets the program's work counter, once, before the first hold: it writes the calling thread's
// figures so far.
void CountThreadWork(void (*counter)(long long out[kThreadWork]));
void NoteLockHold(const void* mutex, std::chrono::steady_clock::time_point since, long long sinceCpuNs,
                  const long long sinceEvents[kThreadEvents]);
// The calling thread's time on a processor so far, in ns.
long long ThreadCpuNs();
LockHold TakeThisThreadsLongestHold();
// The calling thread's waits for a watched mutex since it last asked: how many, how long in all,
// and the thread that held it last (kernel thread id) when the longest began.
struct LockWaits {
    int waits = 0;
    double waitedUs = 0;
    double longestUs = 0;
    int holderTid = 0;
    int cpuBefore = -1, cpuAfter = -1;  // the CPU of the longest wait's start and end
};
void NoteLockWait(const void* mutex, std::chrono::steady_clock::time_point since, int holderTid, int cpu);
int LockHoldsThreadId();
LockWaits TakeThisThreadsLockWaits();
// Every hold of the watched mutex, by any thread, kept in a ring of the last 65,536: the holder
// (its kernel thread id and name), when it began and ended, and the stack that let it go for the
// holds over half a millisecond.
struct LockHoldEntry {
    int tid, cpu;
    char name[16];
    std::chrono::steady_clock::time_point from, to;
    double runningUs;
    long voluntary, involuntary;  // context switches within it
    long faults;                  // page faults within it (minor and major)
    long long work[kThreadWork];  // the program's work counter's figures within it
    int frames;
    void* stack[12];
};
// The hold of the watched mutex going on now: its holder (0: none), when it began, and a number
// that tells one hold from the next.
struct LockHoldNow {
    int tid = 0;
    long long sinceNs = 0;  // of the steady clock
    unsigned serial = 0;
};
void NoteLockTaken(const void* mutex, int tid, std::chrono::steady_clock::time_point since);
LockHoldNow CurrentLockHold();
// Copies of the holds that ended at or after `since`, oldest first.
std::vector<LockHoldEntry> LockHoldsSince(std::chrono::steady_clock::time_point since);
#endif

// The processors the calling process may run on (its affinity; at least 1).
inline int ProcessorsWeMayRunOn() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&set));
}

// The state of a RecursiveMutex is guarded by a priority-inheriting mutex: every thread holds it
// for a few instructions at a time, but one the scheduler takes a processor from in those
// instructions (a window thread beside busy threads) would keep a real-time waiter asleep for as
// long; the kernel runs it at the waiter's priority until it lets go. Waits for the turn are on a
// condition of the C library, which takes such a mutex.
class StateMutex {
public:
    StateMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~StateMutex() { pthread_mutex_destroy(&m_mutex); }
    StateMutex(const StateMutex&) = delete;
    StateMutex& operator=(const StateMutex&) = delete;
    void lock() { pthread_mutex_lock(&m_mutex); }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }
    pthread_mutex_t* native() { return &m_mutex; }
    // In a forked child: the mutex made anew, free (a thread of the parent may have held it).
    void MakeAnewInChild() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }

private:
    pthread_mutex_t m_mutex;
};

class StateTurn {
public:
    StateTurn() { pthread_cond_init(&m_cond, nullptr); }
    ~StateTurn() { pthread_cond_destroy(&m_cond); }
    StateTurn(const StateTurn&) = delete;
    StateTurn& operator=(const StateTurn&) = delete;
    // `hold` owns the state; it owns it again on return.
    void wait(std::unique_lock<StateMutex>& hold) {
        pthread_mutex_t* mutex = hold.mutex()->native();
        // helgrind 3.19 binds none of the condition calls of an i386 C library of 2.34 or later
        // (they moved into libc.so.6 under versioned names): it sees the waiter keep the mutex
        // through the wait, then the thread that lets go take it "from" the waiter, and from there
        // on every read of the lock's state looks unguarded. So the wait says itself that it lets
        // the mutex go and takes it back. Only a thread that goes to sleep pays the requests. (A
        // valgrind that binds them reports this wait as made without the mutex held: these
        // requests go then; tools/run-helgrind.sh shows it.)
#ifdef KV_HAS_THREAD_CHECKER_REQUESTS
        VALGRIND_HG_MUTEX_UNLOCK_PRE(mutex);
        VALGRIND_HG_MUTEX_UNLOCK_POST(mutex);
#endif
        pthread_cond_wait(&m_cond, mutex);
#ifdef KV_HAS_THREAD_CHECKER_REQUESTS
        VALGRIND_HG_MUTEX_LOCK_PRE(mutex, 0);
        VALGRIND_HG_MUTEX_LOCK_POST(mutex);
#endif
    }
    void notify_all() { pthread_cond_broadcast(&m_cond); }
    // In a forked child: the condition made anew, with none of the parent's waiters in it (a
    // broadcast would wait for them to leave, and they are not there).
    void MakeAnewInChild() { pthread_cond_init(&m_cond, nullptr); }

private:
    pthread_cond_t m_cond;
};

class RecursiveMutex {
public:
    void Lock() {
        if (Recursing()) return;
        std::unique_lock<StateMutex> hold(m_state);
        const unsigned ticket = m_nextTicket++;
        TicketWaiter me{ticket, ThisThreadId(), m_waiters};
        m_waiters = &me;
        Await(hold, [&] { return !m_held && m_serving == ticket && (m_ahead == 0 || m_passed); },
              std::chrono::microseconds(0));
        for (TicketWaiter** w = &m_waiters; *w; w = &(*w)->next)
            if (*w == &me) {
                *w = me.next;
                break;
            }
        m_passed = false;
        ++m_serving;
        Take();
    }
    // For the audio thread: takes the mutex as soon as no thread holds it, ahead of the threads
    // that wait their turn in Lock (and of TryLock), and waits `spin` on its own processor before
    // it sleeps (at once, when the holder took the mutex on that processor). A waiter that sleeps
    // is woken by the thread that lets go, and the scheduler may queue it on that thread's
    // processor, behind what the thread does next (the window thread drawing what it read), for a
    // slice or more; a waiter that sleeps ahead of it in turn would keep the audio thread waiting
    // the same way. It goes ahead once: the thread it passed goes next, so a host that plays
    // blocks back to back (an export) still lets the others in.
    void LockAhead(std::chrono::microseconds spin) { TakeAhead(spin, false); }
    // LockAhead, unless the mutex is held for long work (MarkLongHold: a compile), now or from
    // any moment of the wait on: then false at once, the mutex not taken. The audio thread's
    // blocks go without the design meanwhile instead of waiting for the work.
    bool LockAheadUnlessLongHold(std::chrono::microseconds spin) { return TakeAhead(spin, true); }
    // By the holder: its hold, to the last level it lets go, is (or is no longer) for long work.
    // A thread waiting in LockAheadUnlessLongHold gives up at once.
    void MarkLongHold(bool longHold) {
        std::unique_lock<StateMutex> hold(m_state, std::defer_lock);
        TakeStateAwake(hold);
        m_longHold = longHold;
        if (longHold && m_ahead > 0) m_turn.notify_all();
    }
    // Whether the calling thread's hold is marked long.
    bool LongHoldMarked() {
        if (HeldByThisThread() == 0) return false;
        std::lock_guard<StateMutex> hold(m_state);
        return m_longHold;
    }
    // Letting the last level go makes the calls to a host that waited for it (OurLockLetGo).
    void Unlock() {
        if (--m_depth > 0) {
            OurLockLetGo();
            return;
        }
#ifdef KV_LOCK_HOLDS
        NoteLockHold(this, m_since, m_sinceCpuNs, m_sinceEvents);
#endif
        LentPriority lent;  // a loan this thread ends, once it holds nothing of the mutex
        {
            // The waiters are told under the state's mutex, which they read the turn under: a
            // thread checker (helgrind) takes a signal given without it for a lost wake-up.
            std::unique_lock<StateMutex> hold(m_state, std::defer_lock);
            TakeStateAwake(hold);
            if (m_lent.tid != 0 && m_lent.tid == ThisThreadId()) {
                lent = m_lent;
                m_lent = LentPriority();
            }
            m_owner.store(std::thread::id());
            m_held = false;
            m_longHold = false;
            m_turn.notify_all();
        }
        if (lent.tid != 0) EndLentPriority(lent);
        OurLockLetGo();
    }
    bool TryLock() {
        if (Recursing()) return true;
        std::lock_guard<StateMutex> hold(m_state);
        if (m_held || m_ahead > 0) return false;
        Take();
        return true;
    }
    // How many threads wait for the mutex in Lock and LockAhead.
    int Waiting() {
        std::lock_guard<StateMutex> hold(m_state);
        return int(m_nextTicket - m_serving) + m_ahead;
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
    // In a forked child, where the calling thread is the only one: the mutex is free unless the
    // calling thread held it before the fork (then it still does, at its depth); no thread waits.
    // A fork does not wait for the mutex (the audio thread would wait for the fork): what another
    // thread of the parent was doing under it stays half done in the child, which uses the
    // library's other copies, or new instances of this one, not the parent's instances.
    void ForgetOtherThreadsInChild() {
        m_state.MakeAnewInChild();
        m_turn.MakeAnewInChild();
        m_waiters = nullptr;
        m_serving = m_nextTicket;
        m_ahead = 0;
        m_passed = false;
        m_lent = LentPriority();
        if (m_owner.load() == std::this_thread::get_id()) {
            m_holderTid = ThisThreadId();
            m_holderCpu = sched_getcpu();
        } else {
            m_held = false;
            m_depth = 0;
            m_owner.store(std::thread::id());
        }
    }

private:
    bool TakeAhead(std::chrono::microseconds spin, bool unlessLongHold) {
        if (Recursing()) return true;
        std::unique_lock<StateMutex> hold(m_state, std::defer_lock);
        TakeStateAwake(hold);
        const auto givesUp = [&] { return unlessLongHold && m_held && m_longHold; };
        if (givesUp()) return false;
        ++m_ahead;
        Await(hold, [&] { return givesUp() || (!m_held && !(m_passed && m_nextTicket != m_serving)); }, spin);
        --m_ahead;
        if (m_held) return false;  // given up: the holder's letting go wakes the others
        m_passed = m_nextTicket != m_serving;
        Take();
        return true;
    }
    // Takes the state's mutex, looking again on the calling processor before it sleeps: every
    // thread holds it for a few instructions at a time, and a thread that sleeps for it (the audio
    // thread in LockAhead or Unlock) is woken onto the processor of the thread that let it go, and
    // waits there behind what that thread does next.
    void TakeStateAwake(std::unique_lock<StateMutex>& hold) {
        for (int i = 0; i < 4096 && !hold.try_lock(); i++) __builtin_ia32_pause();
        if (!hold.owns_lock()) hold.lock();
    }
    // Waits, `hold` (the state) taken, until `ready`: first on the calling processor for up to
    // `spin`, the state let go between looks (and never slept on: it is held for a few
    // instructions at a time), then asleep until a thread lets go. A holder that took the mutex on
    // the calling processor (an affinity of one, a loaded machine, a waiter woken there) is not
    // spun for but slept for at once: the holder needs the processor to let go, and the waiter
    // woken by its letting go takes the processor back at once, where one that gave it away
    // (a yield) and stayed runnable waited behind the holder for the rest of its slice, some 3 ms.
    // Answers with `hold` taken.
    template <class Ready>
    void Await(std::unique_lock<StateMutex>& hold, const Ready& ready, std::chrono::microseconds spin) {
        if (ready()) return;
#ifdef KV_LOCK_HOLDS
        const auto since = std::chrono::steady_clock::now();
        const int tid = m_ownerTid, cpu = sched_getcpu();
#endif
        const int lend = RealTimePriority();  // 0 at a normal policy: nothing is lent
        if (lend > 0) LendToTheOneInTheWay(lend);
        const auto until = std::chrono::steady_clock::now() + spin;
        // The processor is never given away in the spin: another thread woken on it would run a
        // whole slice while the holder lets go elsewhere.
        while (spin.count() > 0 && !ready() && std::chrono::steady_clock::now() < until &&
               !(m_held && m_holderCpu == sched_getcpu())) {
            hold.unlock();
            for (int i = 0; i < 64; i++) __builtin_ia32_pause();
            while (!hold.try_lock()) {
                if (std::chrono::steady_clock::now() >= until) {
                    hold.lock();
                    break;
                }
                __builtin_ia32_pause();
            }
            if (lend > 0) LendToTheOneInTheWay(lend);
        }
        while (!ready()) {
            if (lend > 0) LendToTheOneInTheWay(lend);
            m_turn.wait(hold);
        }
#ifdef KV_LOCK_HOLDS
        NoteLockWait(this, since, tid, cpu);
#endif
    }
    // Another level for the thread that holds the mutex; only its owner reads or writes the depth.
    bool Recursing() {
        if (m_owner.load() != std::this_thread::get_id()) return false;
        ++m_depth;
        OurLockTaken();
        return true;
    }
    // Under m_state: lends `priority` to the thread the caller waits for, the holder or the waiter
    // whose turn it is.
    void LendToTheOneInTheWay(int priority) {
        int tid = m_held ? m_holderTid : 0;
        if (!m_held && m_nextTicket != m_serving)
            for (TicketWaiter* w = m_waiters; w; w = w->next)
                if (w->ticket == m_serving) tid = w->tid;
        if (tid != 0 && tid != ThisThreadId()) LendPriority(m_lent, tid, priority);
    }
    // Under m_state, with the mutex free.
    void Take() {
        OurLockTaken();
        m_held = true;
        m_holderTid = ThisThreadId();
        m_depth = 1;
        m_holderCpu = sched_getcpu();
        m_owner.store(std::this_thread::get_id());
#ifdef KV_LOCK_HOLDS
        m_since = std::chrono::steady_clock::now();
        m_sinceCpuNs = ThreadCpuNs();
        ThreadEventCounts(m_sinceEvents);
        m_ownerTid = LockHoldsThreadId();
        NoteLockTaken(this, m_ownerTid, m_since);
#endif
    }
#ifdef KV_LOCK_HOLDS
    std::chrono::steady_clock::time_point m_since;
    long long m_sinceCpuNs = 0;
    long long m_sinceEvents[kThreadEvents] = {};
    int m_ownerTid = 0;
#endif

    StateMutex m_state;
    StateTurn m_turn;
    bool m_held = false;
    unsigned m_nextTicket = 0;  // the ticket the next waiter draws
    unsigned m_serving = 0;     // the ticket whose turn it is
    int m_ahead = 0;            // the threads waiting in LockAhead
    int m_holderCpu = -1;       // the processor the holder took the mutex on
    bool m_passed = false;      // LockAhead went before the thread whose turn it is: that one goes next
    bool m_longHold = false;    // the holder does long work (MarkLongHold)
    // The threads that wait in Lock, each with its ticket (on its own stack).
    struct TicketWaiter {
        unsigned ticket;
        int tid;
        TicketWaiter* next;
    };
    TicketWaiter* m_waiters = nullptr;
    int m_holderTid = 0;        // the holder's kernel thread id
    LentPriority m_lent;        // the priority a waiter lent (ourlocks.h)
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
