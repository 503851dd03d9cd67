// Entry into a design from threads of a component's own (worker threads, waiters for a
// started program). Such a thread touches the design only under the engine lock, and never
// after its component has gone:
//
//     auto entry = m_entry;                 // std::shared_ptr<CGraphEntry>, kept by the thread
//     entry->Enter([&] { Fire(owner, 0, owner->NextId()); });
//
// The component calls Close() from its destructor: threads waiting for the lock give up, a
// thread inside Enter finishes first, and no thread enters afterwards. Close waits until every
// thread counted with Begin has called End, so nothing of the component runs once it is gone.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_threads = 0;
    std::thread::id m_inside;  // the thread running f, if any
};

}  // namespace kvdata

namespace kvdata {

// A thread of a component's own for its blocking work: a wait, a statement on a database, a file
// read. No thread that holds the engine lock waits for that work, so the audio thread, the
// host's calls and a design that is loading go on meanwhile. Jobs run one after the other in the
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

    // For a job that waits: up to ms milliseconds, ended at once by Close; true when closed.
    static bool Pause(CGraphEntry& entry, int ms) { return entry.WaitClosed(ms); }

private:
    struct State;
    static void Serve(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}  // namespace kvdata
