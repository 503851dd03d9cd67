#include "components/data/GraphEntry.h"
#include <chrono>
#include "engine/Synth.h"

namespace kvdata {

bool CGraphEntry::Begin() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) return false;
    m_threads++;
    return true;
}

void CGraphEntry::End() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_threads--;
    m_changed.notify_all();
}

bool CGraphEntry::Enter(const std::function<void()>& f) {
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_closed) return false;
        }
        if (g_synthMutex.TryLock()) break;
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(1), [&] { return m_closed; });
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed) {
            g_synthMutex.Unlock();
            return false;
        }
        m_inside = std::this_thread::get_id();
    }
    try {
        f();
    } catch (...) {
        // Nothing from the design may end the thread's owner; the entry stays usable.
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_inside = std::thread::id();
    }
    g_synthMutex.Unlock();
    return true;
}

bool CGraphEntry::IsClosed() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closed;
}

bool CGraphEntry::WaitClosed(int ms) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_closed; });
}

void CGraphEntry::Close() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_closed = true;
    m_changed.notify_all();
    // A thread whose own entry deletes the component is still counted; it ends after f.
    const int self = m_inside == std::this_thread::get_id() ? 1 : 0;
    m_changed.wait(hold, [&] { return m_threads <= self; });
}

}  // namespace kvdata
