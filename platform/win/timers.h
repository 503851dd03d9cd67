// Thread timers: SetTimer and KillTimer without a window, and Sleep.
//
// Every timer belongs to a queue that one thread serves:
// - a thread that runs a window loop makes a ThreadTimerLoop and calls its
//   ServeTimers() from the loop; timers set on that thread fire there;
// - timers set on any other thread (a host's thread in a plug-in without a window)
//   fire on one service thread of the library, started with the first such timer and
//   ended when none is left.
// A timer fires at most once per period, whatever the delay: late periods are not
// made up. KillTimer may be called from any thread. Once it has returned, no new call of
// the timer's procedure starts; a call that another thread's queue had already begun
// still runs, so a procedure that shares state with the killing thread asks
// kv::IsTimerSet under that state's lock before acting on a tick.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/base/wintypes.h"

// The procedure of a timer: (window: always null here, the timer message, timer id, time
// in milliseconds on the serving clock).
typedef void (*TIMERPROC)(void* hwnd, UINT message, UINT_PTR idEvent, DWORD time);

// The shortest and the longest period; a period outside them is moved to the nearer one
// (so 0 becomes 10 ms, and a negative number passed as a period the longest).
const UINT USER_TIMER_MINIMUM = 0x0000000A;
const UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// With no window: `idEvent` names a timer of this process to set anew (period and
// procedure) or is ignored; answers the id of the timer, never 0. With a window: 0
// (window timers are the window layer's).
UINT_PTR SetTimer(void* hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerFunc);
// False when no such timer is set.
BOOL KillTimer(void* hwnd, UINT_PTR idEvent);
// Blocks the calling thread; INFINITE never returns.
void Sleep(DWORD ms);

namespace kv {

struct TimerQueue;

// Milliseconds of the monotonic clock.
uint64_t SteadyMilliseconds();

// Makes the constructing thread serve its own thread timers through ServeTimers(),
// reading time from `clock` (milliseconds; a test or a headless window layer may give
// a clock it steps by hand). A second loop on the same thread shares the first one's
// queue. A loop may end on any thread (an editor made on one thread and closed on
// another): when the last loop of a thread ends, its timers move to the service thread
// with the time they had left, and the next loop made on that thread starts a new queue.
class ThreadTimerLoop {
public:
    explicit ThreadTimerLoop(std::function<uint64_t()> clock = SteadyMilliseconds);
    ~ThreadTimerLoop();
    ThreadTimerLoop(const ThreadTimerLoop&) = delete;
    ThreadTimerLoop& operator=(const ThreadTimerLoop&) = delete;

    // Call on the loop's thread. Fires every timer of this thread that is due, each at
    // most once, and answers the milliseconds until the next one is due (a wait limit for
    // the loop), or -1 when the thread has no timer.
    int ServeTimers();

private:
    TimerQueue* m_queue;
};

// Serves the calling thread's thread timers as its loop's ServeTimers() does, for a loop nested in
// another (a modal loop run inside the thread's idle call): answers the milliseconds until the next
// one is due, or -1 when the thread has no loop or no timer.
int ServeThisThreadsTimers();

// Waits until no thread but this one is inside the procedure of a timer that has been killed,
// except the calls that wait there (TimerCallWaits), for at most `boundMs`. An owner that killed
// its timers and goes calls it with no lock of ours held, so that no thread is left in code of the
// library when the host unloads it: a procedure's call that began before the kill may still be on
// its way in or out (waiting for the engine lock, letting it go). Answers whether none is left;
// when one is, the library is kept loaded for it.
bool WaitForKilledTimerCalls(int boundMs);

// Whether a timer of that id is set.
bool IsTimerSet(UINT_PTR idEvent);

// Called by a thread that, inside a timer's procedure, is about to wait there for as long as the
// procedure's owner likes (a design's wait on a file, a database, a box): should the timer be
// killed from another thread meanwhile (its owner closing), or have been killed already, the
// thread comes back after its owner has gone, and the library is kept loaded for it. Does
// nothing outside a timer's procedure.
void TimerCallWaits();

}  // namespace kv
