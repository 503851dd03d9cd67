#include "engine/CompileAside.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "engine/Synth.h"
#include "platform/base/ourthread.h"

CCompileAside::CCompileAside(CSynth* synth) : m_pSynth(synth) { sem_init(&m_wake, 0, 0); }

CCompileAside::~CCompileAside() {
    Stop();
    sem_destroy(&m_wake);
}

void CCompileAside::Start() {
    if (m_thread.joinable() || m_stop) return;
    try {
        m_thread = kv::StartOurThread(&CCompileAside::Serve, this);
        m_running = true;
    } catch (const std::system_error&) {
        // No thread: the audio thread compiles itself, as it did before there was one.
    }
}

bool CCompileAside::Ask(int resetPolySources) {
    if (!m_running || m_stop) return false;
    if (resetPolySources) m_reset.store(true, std::memory_order_relaxed);
    if (!m_asked.exchange(true, std::memory_order_acq_rel)) sem_post(&m_wake);
    return true;
}

// The engine lock, unless the thread stops meanwhile: the engine stops it with the lock held.
bool CCompileAside::LockUnlessStopped() {
    while (!g_synthMutex.TryLock()) {
        if (m_stop) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!m_stop) return true;
    UnlockSynth();
    return false;
}

void CCompileAside::Serve() {
    for (;;) {
        while (sem_wait(&m_wake) != 0 && errno == EINTR) {
        }
        if (m_stop || !LockUnlessStopped()) return;
        // What is asked while the compile runs is asked under the engine lock, which it holds:
        // it comes after, and wakes the thread again.
        const int reset = m_reset.exchange(false) ? 1 : 0;
        m_pSynth->Recompile(reset);
        m_asked.store(false, std::memory_order_release);
        UnlockSynth();
    }
}

void CCompileAside::Stop() {
    m_stop = true;
    m_running = false;
    if (m_thread.joinable()) {
        sem_post(&m_wake);
        m_thread.join();
    }
}
