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
