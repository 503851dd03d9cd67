#include "platform/win/timers.h"

#include "platform/win/forks.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/base/ourthread.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace kv {
struct TimerQueue {
    std::function<uint64_t()> clock;
    int loops;                // ThreadTimerLoop objects sharing the queue
    std::thread::id thread;   // the thread whose timers it serves (none: the service thread's)
};
}  // namespace kv

namespace {

const UINT kTimerMessage = 0x0113;  // the timer message of a window loop

struct Timer {
    UINT period;
    TIMERPROC proc;
    uint64_t due;
    kv::TimerQueue* queue;
};

// A procedure being called now: the timer, the thread that calls it, and whether the procedure
// waits (kv::TimerCallWaits).
struct Call {
    UINT_PTR id;
    std::thread::id thread;
    bool waits;
};

// Every timer of the process. Never destroyed at exit: a host may end its process while another
// of its threads serves an editor's timers in an idle call; a plug-in library frees it when it is
// unloaded.
struct Table {
    std::mutex lock;  // one lock over all of it; procedures are called without it
    std::map<UINT_PTR, Timer> timers;
    UINT_PTR lastId = 0;
    // The queue of each thread that has a loop. Kept here rather than in the threads themselves:
    // a loop may end on another thread than the one it serves (a host closes an editor's instance
    // on its own thread), and the queue's thread must not keep a pointer to it after that.
    std::map<std::thread::id, kv::TimerQueue*> loops;
    std::vector<Call> calls;                // the procedures being called now
    std::condition_variable callEnded;      // told (under the lock) each time a call ends
};
kv::FreedAtUnload<Table> g_table;

Table& Tab() { return g_table.Get(); }

// Under the table's lock: the calling thread's queue, or null when the thread has no loop.
kv::TimerQueue* ThisThreadsLoop() {
    auto it = Tab().loops.find(std::this_thread::get_id());
    return it == Tab().loops.end() ? nullptr : it->second;
}

// Under the table's lock: whether a thread but this one is inside the procedure of a timer that is
// no longer set, and does not wait there (TimerCallWaits).
bool KilledCallsElsewhere() {
    for (const Call& call : Tab().calls)
        if (!call.waits && call.thread != std::this_thread::get_id() && Tab().timers.count(call.id) == 0) return true;
    return false;
}

// Set when the library's end has left the service thread inside a procedure: when that comes
// back, the thread ends at once, touching none of the objects above (they are gone by then).
// Plain data, so that it can still be read after the static objects have been destroyed.
bool g_serviceLeft = false;

// The thread that serves the timers of threads without a loop.
struct Service {
    kv::TimerQueue queue{kv::SteadyMilliseconds, 0, std::thread::id()};
    std::condition_variable wake;
    bool running = false;  // a service thread serves the queue (under the table's lock)
    bool stopping = false;
    std::mutex threadLock;
    std::thread thread;

    bool calling = false;  // the service thread is inside a procedure (under the table's lock)

    // At unloading or exit the thread must end before the code it runs goes away. An instance's
    // close has waited for the calls of the timers it killed (kv::WaitForKilledTimerCalls), so a
    // thread still inside a procedure here is one that waits (a design's wait on a database
    // another process has locked), which kept the library loaded (KillTimer, TimerCallWaits): this
    // then runs at the end of the process, whose end takes the thread with it. A call that does
    // not wait gets a moment to come back; it may need the loader's lock, which an unloading
    // thread holds here (the first call of a function of a library loaded on demand looks it up),
    // so the wait is short, and a thread that is still inside then is left.
    ~Service() {
        bool left;
        {
            std::unique_lock<std::mutex> hold(Tab().lock);
            stopping = true;
            wake.notify_all();
            auto waits = [&] {
                for (const Call& call : Tab().calls)
                    if (call.thread == thread.get_id()) return call.waits;
                return false;
            };
            if (calling && !waits())
                Tab().callEnded.wait_for(hold, std::chrono::seconds(1), [&] { return !calling || waits(); });
            left = g_serviceLeft = calling;
        }
        std::lock_guard<std::mutex> hold(threadLock);
        if (!thread.joinable()) return;
        if (left) thread.detach();
        else thread.join();
    }
};
void HoldServiceOverForks();

Service& Svc() {
    static Service service;
    static const bool held = (HoldServiceOverForks(), true);
    (void)held;
    return service;
}

// A fork takes the service's locks (the thread lock first: a thread that holds it may be joining
// the service thread, which takes the table's lock on its way out), so that no thread of the
// parent is half way through the table then. The child has none of the parent's threads: it
// forgets the service thread (a new one starts with its first timer; its exit joins none) and the
// calls under way on other threads, and makes the conditions anew (the parent's waiters will
// never leave them).
kv::ForkHold g_atFork{
    kv::kForkLeafLock,
    [] {
        Svc().threadLock.lock();
        Tab().lock.lock();
    },
    [] {
        Tab().lock.unlock();
        Svc().threadLock.unlock();
    },
    [] {
        Service& svc = Svc();
        Table& tab = Tab();
        new (&svc.thread) std::thread();  // not ended: it is not there
        svc.running = false;
        svc.calling = false;
        new (&svc.wake) std::condition_variable();
        new (&tab.callEnded) std::condition_variable();
        const std::thread::id self = std::this_thread::get_id();
        tab.calls.erase(std::remove_if(tab.calls.begin(), tab.calls.end(),
                                       [&](const Call& call) { return call.thread != self; }),
                        tab.calls.end());
        // The loops of the parent's other threads: a thread of the child may get the same id.
        for (auto it = tab.loops.begin(); it != tab.loops.end();)
            it = it->first == self ? std::next(it) : tab.loops.erase(it);
        tab.lock.unlock();
        svc.threadLock.unlock();
    }};

void HoldServiceOverForks() { kv::HoldOverForks(&g_atFork); }

// Fires the due timers of `q`, each once, and answers the milliseconds until the next one
// is due, or -1 when the queue has none. `lock` holds the table's lock on entry and on return.
int Serve(kv::TimerQueue* q, std::unique_lock<std::mutex>& lock) {
    uint64_t now = q->clock();
    std::vector<std::pair<uint64_t, UINT_PTR>> due;
    for (const auto& [id, t] : Tab().timers)
        if (t.queue == q && t.due <= now) due.emplace_back(t.due, id);
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        // An earlier procedure may have killed or reset this one.
        auto it = Tab().timers.find(id);
        if (it == Tab().timers.end() || it->second.queue != q || it->second.due > now) continue;
        Timer& t = it->second;
        t.due += t.period;
        if (t.due <= now) t.due = now + t.period;
        TIMERPROC proc = t.proc;
        const std::thread::id self = std::this_thread::get_id();
        Tab().calls.push_back(Call{id, self, false});
        Service& svc = Svc();
        const bool service = q == &svc.queue;
        if (service) svc.calling = true;
        lock.unlock();
        // Nothing a procedure throws may end the serving thread (a host's, or the service
        // thread): the tick is dropped and said so.
        try {
            proc(nullptr, kTimerMessage, id, DWORD(now));
        } catch (...) {
            kv::MessageSink::Show("A timer could not handle its tick; the tick was dropped.", nullptr, MB_ICONERROR);
        }
        lock.lock();
        if (service && g_serviceLeft) return -1;
        if (service) svc.calling = false;
        for (auto call = Tab().calls.end(); call != Tab().calls.begin();)
            if ((--call)->id == id && call->thread == self) {
                Tab().calls.erase(call);
                break;
            }
        Tab().callEnded.notify_all();
    }
    now = q->clock();
    int64_t next = -1;
    for (const auto& [id, t] : Tab().timers) {
        if (t.queue != q) continue;
        int64_t wait = t.due > now ? int64_t(t.due - now) : 0;
        if (next < 0 || wait < next) next = wait;
    }
    return int(std::min<int64_t>(next, INT_MAX));
}

void ServiceMain() {
    Service& svc = Svc();
    std::unique_lock<std::mutex> lock(Tab().lock);
    while (!svc.stopping) {
        int next = Serve(&svc.queue, lock);
        if (g_serviceLeft) return;  // the library's end has gone by: svc is no more
        if (svc.stopping || next < 0) break;
        svc.wake.wait_for(lock, std::chrono::milliseconds(next));
    }
    svc.running = false;
}

// Under the table's lock: whether the caller must start a service thread once it has let go of the lock.
bool NeedService() {
    Service& svc = Svc();
    if (svc.running || svc.stopping) return false;
    svc.running = true;
    return true;
}

void StartService() {
    Service& svc = Svc();
    std::lock_guard<std::mutex> hold(svc.threadLock);
    if (svc.thread.joinable()) svc.thread.join();  // one that has run out of timers ends by itself
    svc.thread = kv::StartOurThread(ServiceMain);
}

}  // namespace

UINT_PTR SetTimer(void* hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerFunc) {
    if (hwnd || !timerFunc) return 0;
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    Service& svc = Svc();
    bool start = false;
    UINT_PTR id = idEvent;
    {
        std::lock_guard<std::mutex> hold(Tab().lock);
        kv::TimerQueue* loop = ThisThreadsLoop();
        kv::TimerQueue* q = loop ? loop : &svc.queue;
        if (id == 0 || Tab().timers.find(id) == Tab().timers.end()) {
            do {
                id = ++Tab().lastId;
            } while (id == 0 || Tab().timers.count(id));
        }
        Tab().timers[id] = Timer{elapse, timerFunc, q->clock() + elapse, q};
        if (q == &svc.queue) start = NeedService();
        svc.wake.notify_all();
    }
    if (start) StartService();
    return id;
}

BOOL KillTimer(void* hwnd, UINT_PTR idEvent) {
    if (hwnd) return FALSE;
    Service& svc = Svc();
    bool found, waitsElsewhere = false;
    {
        std::lock_guard<std::mutex> hold(Tab().lock);
        found = Tab().timers.erase(idEvent) != 0;
        for (const Call& call : Tab().calls)
            waitsElsewhere |= call.id == idEvent && call.waits && call.thread != std::this_thread::get_id();
        svc.wake.notify_all();
    }
    // The timer's owner goes (an instance closes) while another thread waits inside its
    // procedure: that thread comes back into this library whenever its wait ends, however long
    // after the host has unloaded the library, so the library stays loaded, and its end does not
    // wait for the thread.
    if (waitsElsewhere) kv::KeepModuleLoaded();
    return found;
}

void Sleep(DWORD ms) {
    if (ms == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    if (ms == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace kv {

uint64_t SteadyMilliseconds() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

ThreadTimerLoop::ThreadTimerLoop(std::function<uint64_t()> clock) {
    std::lock_guard<std::mutex> hold(Tab().lock);
    TimerQueue*& loop = Tab().loops[std::this_thread::get_id()];
    if (!loop) loop = new TimerQueue{std::move(clock), 0, std::this_thread::get_id()};
    ++loop->loops;
    m_queue = loop;
}

ThreadTimerLoop::~ThreadTimerLoop() {
    Service& svc = Svc();
    bool start = false;
    {
        std::lock_guard<std::mutex> hold(Tab().lock);
        if (--m_queue->loops > 0) return;
        uint64_t then = m_queue->clock(), now = svc.queue.clock();
        bool moved = false;
        for (auto& [id, t] : Tab().timers) {
            if (t.queue != m_queue) continue;
            t.due = now + (t.due > then ? t.due - then : 0);
            t.queue = &svc.queue;
            moved = true;
        }
        auto it = Tab().loops.find(m_queue->thread);
        if (it != Tab().loops.end() && it->second == m_queue) Tab().loops.erase(it);
        delete m_queue;
        if (moved) start = NeedService();
        svc.wake.notify_all();
    }
    if (start) StartService();
}

int ThreadTimerLoop::ServeTimers() {
    std::unique_lock<std::mutex> lock(Tab().lock);
    return Serve(m_queue, lock);
}

int ServeThisThreadsTimers() {
    std::unique_lock<std::mutex> lock(Tab().lock);
    kv::TimerQueue* q = ThisThreadsLoop();
    return q ? Serve(q, lock) : -1;
}

void TimerCallWaits() {
    bool orphan = false;
    {
        std::lock_guard<std::mutex> hold(Tab().lock);
        for (auto it = Tab().calls.rbegin(); it != Tab().calls.rend(); ++it) {
            if (it->thread != std::this_thread::get_id()) continue;
            it->waits = true;
            orphan = Tab().timers.count(it->id) == 0;
            break;
        }
        Tab().callEnded.notify_all();  // a close waiting for this call waits no more
    }
    // Nothing can kill the timer any more (its own procedure did): nothing will say when its
    // owner goes, so the library stays loaded from now on.
    if (orphan) KeepModuleLoaded();
}

bool WaitForKilledTimerCalls(int boundMs) {
    bool left;
    {
        std::unique_lock<std::mutex> hold(Tab().lock);
        left = Tab().callEnded.wait_for(hold, std::chrono::milliseconds(boundMs), [] { return !KilledCallsElsewhere(); });
    }
    // A call that has not come back within the bound is inside something that takes its time (a
    // host that holds it in a callback): the library stays loaded for it.
    if (!left) KeepModuleLoaded();
    return left;
}

bool IsTimerSet(UINT_PTR idEvent) {
    std::lock_guard<std::mutex> hold(Tab().lock);
    return Tab().timers.count(idEvent) != 0;
}

}  // namespace kv
