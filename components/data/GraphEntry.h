// Entry into a design from threads of a component's own (worker threads, waiters for a
// started program). Such a thread touches the design only under the engine lock, and never
// after its component has gone:
//
//     auto entry = m_entry;                 // std::shared_ptr<CGraphEntry>, kept by the thread
//     entry->Enter([&] { Fire(owner, 0, owner->NextId()); });
//
// The component calls Close() from its destructor: threads waiting for the lock give up, a
// thread inside Enter finishes first, and no thread enters afterwards. Close waits until every
// thread counted with Begin has called End, so nothing of the component runs once it is gone;
// only a thread that waits inside Enter without the lock (CDesignWait) is not waited for: once
// back it leaves f at once, by CEntryClosed (or CDesignGone when the whole design went), and
// then ends.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CSynth;

namespace kvdata {

class CGraphEntry {
public:
    // A thread of the component starts (called before it runs) and ends (its last call).
    // Begin answers false once the entry is closed: the thread must not start then.
    bool Begin();
    void End();

    // Runs f under the engine lock; false (f not run) when the entry is or gets closed while
    // waiting for the lock. The lock is awaited in short steps, so Close is never held up by a
    // thread that waits while the closing thread holds the lock.
    bool Enter(const std::function<void()>& f);

    // Whether Close has been called (a waiting thread stops what it does).
    bool IsClosed();
    // Waits up to ms milliseconds for Close; true when closed.
    bool WaitClosed(int ms);

    void Close();
    // Closes without waiting for the threads counted with Begin.
    void Shut();

    // The entry the calling thread runs f of, null outside Enter.
    static CGraphEntry* Current();
    // The thread inside f gives up the engine lock to wait (CDesignWait) and comes back: Close
    // does not wait for a thread that is out, which takes the lock back only after the closing
    // thread let it go. Back answers whether the entry is still open.
    void Out();
    bool Back();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_threads = 0;
    int m_out = 0;             // threads inside f that wait without the engine lock
    std::thread::id m_inside;  // the thread running f, if any
};

// Thrown where a thread that waited without the engine lock finds, once it holds the lock again,
// that the entry it came in by has closed: the components it came through may have gone, so it
// leaves f without going back through them. Enter catches it.
struct CEntryClosed {};

// The waits of a component that waits in the thread that triggers it (the components that wait:
// docs/developers.md), on every thread but an audio thread: the thread gives up every level of
// the engine lock while it waits, so the audio thread, the host's calls and the window go on,
// and takes them back before the trigger goes on. The component calls Close from its
// destructor, under the engine lock: waits end at once (and what Run was given to cancel its
// work is called), and Close waits for none of them. A wait that comes back to a component that
// went answers false: the caller returns at once and touches nothing of it. A component that the
// waiting chain came through and that is deleted meanwhile ends a Sleep at once (Run's work goes
// on to its end); back, the wait throws CChainCut, which stops the chain where that component
// was (engine/ChainFrames.h).
//
// A thread that came in by a component's entry (a Trigger Thread's, a worker's) and finds the
// entry closed when it is back leaves by CEntryClosed. Should the whole design have gone
// meanwhile (its engine destroyed), every wait, whatever thread it is on, leaves by CDesignGone
// (engine/ChainFrames.h) without touching anything of it: Enter catches it and the thread ends;
// on the threads that are not the design's own, the chain's origin catches it (RunChain).
class CDesignWait {
public:
    CDesignWait();
    ~CDesignWait();
    CDesignWait(const CDesignWait&) = delete;
    CDesignWait& operator=(const CDesignWait&) = delete;

    // Whether the calling thread may wait (it is not an audio thread).
    static bool CanWait();

    // Waits ms milliseconds without the engine lock; false when the component went meanwhile.
    // `engine` is the component's.
    bool Sleep(CSynth* engine, int ms);
    // Runs work without the engine lock; false when the component went meanwhile. `cancel`, when
    // given, is called from the closing thread should the component go while work runs (it ends
    // work early: a statement that waits on a database).
    bool Run(CSynth* engine, const std::function<void()>& work, const std::function<void()>& cancel = nullptr);

    void Close();

private:
    struct State;
    // Waits with the state's lock held; `cut` turns true (under it, with a notification) when a
    // component of the waiting thread's chain is deleted.
    using Wait = std::function<void(State&, std::unique_lock<std::mutex>&, const bool& cut)>;
    bool Released(CSynth* engine, const Wait& wait);
    std::shared_ptr<State> m_state;
};

}  // namespace kvdata

namespace kvdata {

// A thread of a component's own for the blocking work the audio thread hands off (CDesignWait
// waits everywhere else): a wait, a statement on a database, a file read. The audio thread goes
// on at once and does not wait for that work. Jobs run one after the other in the
// order they were posted. A job runs without the engine lock and touches nothing of the
// component; it answers what is to be done in the design with its result (nothing when empty),
// which runs under the engine lock through the worker's entry, never once the worker is closed.
//
// The component calls Close from its destructor: results not yet delivered are dropped and Close
// waits for the running job to end (a job that waits does so with Pause, which Close cuts short).
class CGraphWorker {
public:
    using Delivery = std::function<void()>;
    using Job = std::function<Delivery(CGraphEntry& entry)>;
    static const int kMaxJobs = 256;

    CGraphWorker();
    ~CGraphWorker();
    CGraphWorker(const CGraphWorker&) = delete;
    CGraphWorker& operator=(const CGraphWorker&) = delete;

    // Queues the job; false (the job dropped, with a message naming `what`) when kMaxJobs wait
    // already, when the worker is closed or when no thread can be started.
    bool Post(const char* what, Job job);
    // Waits up to ms milliseconds for no job to wait or run; true when none does.
    bool WaitIdle(int ms);
    void Close();
    // Closes without waiting for the running job, for jobs that may wait long on something
    // outside the design (a statement on a locked database) and touch nothing of the component:
    // the job ends on its own, and what it answers is dropped.
    void Abandon();

    // For a job that waits: up to ms milliseconds, ended at once by Close; true when closed.
    static bool Pause(CGraphEntry& entry, int ms) { return entry.WaitClosed(ms); }

private:
    struct State;
    static void Serve(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
    bool m_abandoned = false;
};

}  // namespace kvdata
