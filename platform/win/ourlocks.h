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
