// The locks of this library that no call out to a host is made under: the engine lock, the window
// turn and the instance mutex. A host may take a lock of its own inside any call we make to it,
// while another of its threads, holding that lock, waits for one of ours (a program change that
// waits for the engine lock, an editor's open that waits for the window turn): a call made under
// one of ours would wait for that thread, and that thread for us, for good.
//
// Each of these locks counts here the levels the calling thread holds. A call out that comes while
// the thread holds any waits in the thread's queue, and is made on that thread as soon as it lets
// the last level go, after the calls that came before it.
#pragma once

namespace kv {

// A call out of the library that waits until its thread holds none of our locks: `run` gets the
// record back. Plain data, so that queueing one allocates nothing (the audio thread queues them).
struct OutgoingCall {
    void (*run)(const OutgoingCall& call);
    void* target;
    int op;
    int index;
    float value;
    void* data;
    int state;  // what the call reports besides its arguments (the plug-in: the program at its cause)
};

// The calling thread took, or let go, a level of one of our locks. Letting the last level go makes
// the calls that wait.
void OurLockTaken();
void OurLockLetGo();
// The levels of our locks the calling thread holds (0 inside every call we make to a host).
int OurLocksHeld();
// Makes the call now when the calling thread holds none of our locks (after the calls that wait),
// else when it lets the last level go. Calls that a call causes (a host that calls back in) are made
// before the rest of those that waited with it, as they would have been inside it.
void CallWithoutOurLocks(const OutgoingCall& call);
// Whether calls wait for the calling thread to let go of our locks.
bool CallsWaitForOurLocks();

// Priority lent to a lock's holder. A thread that waits for a lock of ours at a real-time priority
// (the host's audio thread, SCHED_FIFO as JACK and most hosts run it) would otherwise wait as long
// as the scheduler keeps the holder from a processor: a window thread at the normal policy beside
// busy threads waits for a processor for tens of milliseconds, the lock in hand. So the waiter
// raises the thread it waits for (the holder, or the thread whose turn comes before it) to
// SCHED_FIFO at its own priority, and that thread runs as before again once it lets the lock go.
// The record lives in the lock, read and written under the lock's state.
struct LentPriority {
    int tid = 0;          // the thread raised (its kernel id; 0: none)
    int priority = 0;     // the priority it was lent
    int policy = 0;       // what it ran at before (with SCHED_RESET_ON_FORK, when set)
    int ownPriority = 0;
};
// The calling thread's kernel thread id.
int ThisThreadId();
// The priority the calling thread runs at when its policy is real-time (SCHED_FIFO, SCHED_RR);
// 0 at any other.
int RealTimePriority();
// Raises thread `tid` to SCHED_FIFO at `priority`, unless it runs at that or higher already, and
// notes in `lent` what it ran at. Nothing is lent while `lent` holds another thread's loan (that
// thread ends it as it lets go), nor where the process may not raise a thread (no RLIMIT_RTPRIO
// nor CAP_SYS_NICE): the waiter then waits as it would have.
void LendPriority(LentPriority& lent, int tid, int priority);
// The calling thread, which `lent` raised, runs as it ran before.
void EndLentPriority(const LentPriority& lent);

// A standard mutex counted as one of our locks while it is held (for std::lock_guard and
// std::unique_lock).
template <class Mutex>
class CountedMutex {
public:
    void lock() {
        m_mutex.lock();
        OurLockTaken();
    }
    bool try_lock() {
        if (!m_mutex.try_lock()) return false;
        OurLockTaken();
        return true;
    }
    void unlock() {
        m_mutex.unlock();
        OurLockLetGo();
    }

private:
    Mutex m_mutex;
};

}  // namespace kv
