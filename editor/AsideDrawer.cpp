#include "editor/AsideDrawer.h"

#include "platform/gdiplus/textlayer.h"
#include "platform/base/ourthread.h"

#include <pthread.h>
#include <signal.h>

CAsideDrawer::~CAsideDrawer() { Stop(); }

void CAsideDrawer::Stop() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
        ending = std::move(m_thread);
        // Told under the mutex, which the drawer reads its state under: a thread checker takes a
        // signal given without it for a lost wake-up.
        m_wake.notify_all();
    }
    if (ending.joinable()) ending.join();
}

void CAsideDrawer::Hand(std::function<void()> job) {
    if (!job) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return;
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable()) {
            // The drawer lays text out with the font map of the thread that hands it work.
            m_thread = kv::StartOurThread(&CAsideDrawer::Run, this, Gdiplus::TextOfThisThread());
        }
        m_wake.notify_one();
    }
}

bool CAsideDrawer::Busy() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running || !m_jobs.empty();
}

void CAsideDrawer::Drop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.clear();
    if (!m_running) m_idle.notify_all();
}

void CAsideDrawer::Settle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_settling;
    m_idle.wait(lock, [this] { return !m_running && m_jobs.empty(); });
    --m_settling;
}

int CAsideDrawer::Settling() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settling;
}

bool CAsideDrawer::SettleFor(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, wait, [this] { return !m_running && m_jobs.empty(); });
}

void CAsideDrawer::Run(void* text) {
    Gdiplus::UseTextOf(text);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop) break;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = true;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A drawing that fails leaves what it drew; the next one draws over it.
        }
        job = nullptr;
        lock.lock();
        m_running = false;
        if (m_jobs.empty()) m_idle.notify_all();
    }
    m_running = false;
    m_idle.notify_all();
}
