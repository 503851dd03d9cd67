/*
 * Runs a CWinThread's procedure on a detached POSIX thread. The object and the thread share a
 * kv::ThreadState that lives until both have let go of it, so either may end first. Its condition
 * variable carries the resume, the cancel and the finish. As the thread is detached, waiting is
 * done on the done flag and not by a join.
 */
#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/mfc/afx.h"
#include "platform/base/ourthread.h"

namespace kv {
struct ThreadState {
    std::mutex lock;
    std::condition_variable changed;
    AFX_THREADPROC proc = nullptr;
    LPVOID param = nullptr;
    CWinThread* owner = nullptr;  // deleted by the thread when it auto-deletes
    bool resumed = false;
    bool cancelled = false;  // the object went away before the thread ran
    bool autoDelete = true;
    bool done = false;
    DWORD exitCode = 0;
};
}  // namespace kv

namespace {

std::atomic<DWORD> g_lastThreadId{0};

void* ThreadEntry(void* arg) {
    // pthread_create passes one raw pointer, so the reference travels in a heap-allocated
    // shared_ptr that this thread takes over and frees.
    auto* handed = static_cast<std::shared_ptr<kv::ThreadState>*>(arg);
    std::shared_ptr<kv::ThreadState> s = std::move(*handed);
    delete handed;
    {
        std::unique_lock<std::mutex> hold(s->lock);
        s->changed.wait(hold, [&] { return s->resumed; });
        if (s->cancelled) return nullptr;
    }
    UINT code = s->proc(s->param);
    CWinThread* deleting = nullptr;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->done = true;
        s->exitCode = code;
        // The owner is picked under the lock but deleted after its release, because ~CWinThread
        // takes the same lock.
        if (s->autoDelete) deleting = s->owner;
        s->owner = nullptr;
    }
    s->changed.notify_all();
    delete deleting;
    return nullptr;
}

}  // namespace

// A running thread goes on but no longer deletes this object. One still suspended is woken with
// cancelled set and ends without calling its procedure, where it would otherwise wait for good.
CWinThread::~CWinThread() {
    if (!m_state) return;
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->owner = nullptr;
        if (!m_state->resumed) m_state->resumed = m_state->cancelled = true;
    }
    m_state->changed.notify_all();
}

bool CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize) {
    if (m_state || !m_pfnThreadProc) return false;
    auto state = std::make_shared<kv::ThreadState>();
    state->proc = m_pfnThreadProc;
    state->param = m_pThreadParams;
    state->owner = this;
    state->autoDelete = m_bAutoDelete;
    state->resumed = !(dwCreateFlags & CREATE_SUSPENDED);
    m_state = state;
    // Comes from a process-wide counter, so the first thread gets 1; a failed start sets the
    // number back to 0.
    m_nThreadID = ++g_lastThreadId;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // pthread_attr_setstacksize refuses sizes below PTHREAD_STACK_MIN, so a smaller request is
    // raised to it; 0 keeps the default size.
    if (nStackSize > 0) pthread_attr_setstacksize(&attr, std::max<size_t>(nStackSize, PTHREAD_STACK_MIN));
    pthread_t thread;
    auto* handed = new std::shared_ptr<kv::ThreadState>(state);
    int rc;
    {
        kv::SignalsKeptFromNewThreads keep;
        rc = pthread_create(&thread, &attr, ThreadEntry, handed);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread took the reference over, so it is freed here; with m_state reset, CreateThread
        // can be tried again.
        delete handed;
        m_state.reset();
        m_nThreadID = 0;
        return false;
    }
    return true;
}

DWORD CWinThread::ResumeThread() {
    if (!m_state) return DWORD(-1);
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        if (m_state->resumed) return 0;
        m_state->resumed = true;
        // Read again here, so a change of m_bAutoDelete made while the thread was suspended
        // counts; later changes do not.
        m_state->autoDelete = m_bAutoDelete;
    }
    m_state->changed.notify_all();
    return 1;
}

bool CWinThread::WaitForExit(DWORD ms) {
    if (!m_state) return false;
    std::unique_lock<std::mutex> hold(m_state->lock);
    auto done = [&] { return m_state->done; };
    if (ms == INFINITE) {
        m_state->changed.wait(hold, done);
        return true;
    }
    // False when the time runs out first; a wait of 0 just tests the flag.
    return m_state->changed.wait_for(hold, std::chrono::milliseconds(ms), done);
}

bool CWinThread::GetExitCode(DWORD* code) const {
    if (!m_state) return false;
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (!m_state->done) return false;
    if (code) *code = m_state->exitCode;
    return true;
}

// The unnamed third and last arguments have no effect.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int, UINT nStackSize, DWORD dwCreateFlags,
                           void*) {
    auto* thread = new CWinThread(pfnThreadProc, pParam);
    if (!thread->CreateThread(dwCreateFlags, nStackSize)) {
        delete thread;
        return nullptr;
    }
    return thread;
}
