#include "components/data/GraphEntry.h"
#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <system_error>
#include <vector>
#include "engine/AudioScope.h"
#include "engine/ChainFrames.h"
#include "engine/Globals.h"
#include "engine/Synth.h"
#include "platform/mfc/cstring.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/base/ourthread.h"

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

namespace {
thread_local CGraphEntry* t_entry = nullptr;
}  // namespace

CGraphEntry* CGraphEntry::Current() { return t_entry; }

void CGraphEntry::Out() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_out++;
    m_changed.notify_all();
}

bool CGraphEntry::Back() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_out--;
    return !m_closed;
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
    CGraphEntry* const outer = t_entry;
    t_entry = this;
    try {
        f();
    } catch (const CDesignGone&) {
        // The design went while the chain waited: the thread leaves, touching nothing of it.
        kv::Unwound();
    } catch (...) {
        // Nothing from the design may end the thread's owner; the entry stays usable.
    }
    // Components deleted while this thread's chain waited go now that it is through them; its
    // own component among them, whose Close then counts this thread as inside.
    if (g_synthMutex.HeldByThisThread() == 1) DestroyReleasedComponents();
    t_entry = outer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_inside == std::this_thread::get_id()) m_inside = std::thread::id();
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

void CGraphEntry::Shut() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    m_changed.notify_all();
}

void CGraphEntry::Close() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_closed = true;
    m_changed.notify_all();
    // A thread whose own entry deletes the component is still counted; it ends after f.
    const int self = m_inside == std::this_thread::get_id() ? 1 : 0;
    m_changed.wait(hold, [&] { return m_threads - m_out <= self; });
}

// ---- waits in the design ----

struct CDesignWait::State {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    std::vector<std::function<void()>*> cancels;  // of the Runs under way
};

CDesignWait::CDesignWait() : m_state(std::make_shared<State>()) {}

CDesignWait::~CDesignWait() { Close(); }

bool CDesignWait::CanWait() { return !SynthOnAudioThread(); }

void CDesignWait::Close() {
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (m_state->closed) return;
    m_state->closed = true;
    m_state->changed.notify_all();
    // Under the state's lock: a Run that ends meanwhile waits for it before its cancel goes.
    for (auto* cancel : m_state->cancels) (*cancel)();
}

bool CDesignWait::Released(CSynth* engine, const Wait& wait) {
    std::shared_ptr<State> state = m_state;  // the component may go while this waits
    CGraphEntry* entry = CGraphEntry::Current();
    if (entry) entry->Out();
    // The fan-outs this thread is in are its own: while it waits, other threads' triggers are not
    // in them.
    const int fanOut = engine ? engine->m_nTriggerFanOut.exchange(0) : 0;
    std::exception_ptr failed;
    bool cut = false, open = true;
    {
        // The entry outlives its component: the thread that came in by it holds it, and comes back
        // in by it whatever the wait found.
        struct BackIn {
            CGraphEntry* entry;
            bool& open;
            ~BackIn() {
                if (entry) open = entry->Back();
            }
        } back{entry, open};
        // A component of this thread's chain deleted meanwhile ends the wait.
        auto wake = [state, &cut] {
            std::lock_guard<std::mutex> hold(state->lock);
            cut = true;
            state->changed.notify_all();
        };
        WithoutEngineLock(
            EngineLife(engine),
            [&] {
                try {
                    std::unique_lock<std::mutex> hold(state->lock);
                    if (!state->closed) wait(*state, hold, cut);
                } catch (...) {
                    failed = std::current_exception();
                }
            },
            wake);
    }
    if (engine) engine->m_nTriggerFanOut += fanOut;
    if (!open) throw CEntryClosed();
    // The chain stops where its component went; the frames outside it go on.
    if (CChainWait::ChainHoldsDeleted()) throw CChainCut();
    if (failed) std::rethrow_exception(failed);
    std::lock_guard<std::mutex> hold(state->lock);
    return !state->closed;
}

bool CDesignWait::Sleep(CSynth* engine, int ms) {
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return Released(engine, [due](State& s, std::unique_lock<std::mutex>& hold, const bool& cut) {
        s.changed.wait_until(hold, due, [&] { return s.closed || cut; });
    });
}

bool CDesignWait::Run(CSynth* engine, const std::function<void()>& work, const std::function<void()>& cancel) {
    return Released(engine, [&](State& s, std::unique_lock<std::mutex>& hold, const bool&) {
        std::function<void()> canceller = cancel;
        if (canceller) s.cancels.push_back(&canceller);
        hold.unlock();
        try {
            work();
        } catch (...) {
            hold.lock();
            if (canceller) s.cancels.erase(std::find(s.cancels.begin(), s.cancels.end(), &canceller));
            throw;
        }
        hold.lock();
        if (canceller) s.cancels.erase(std::find(s.cancels.begin(), s.cancels.end(), &canceller));
    });
}

// ---- worker ----

struct CGraphWorker::State {
    CGraphEntry entry;
    std::mutex lock;  // guards what follows; never held while the entry's own lock is awaited
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool serving = false;  // a thread serves the queue
    bool busy = false;     // it runs a job
};

CGraphWorker::CGraphWorker() : m_state(std::make_shared<State>()) {}

CGraphWorker::~CGraphWorker() {
    if (!m_abandoned) Close();
}

void CGraphWorker::Close() { m_state->entry.Close(); }

void CGraphWorker::Abandon() {
    m_abandoned = true;
    m_state->entry.Shut();
}

bool CGraphWorker::Post(const char* what, Job job) {
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (int(s.jobs.size()) < kMaxJobs) {
            s.jobs.push_back(std::move(job));
            if (s.serving) return true;
            // The thread is counted while it lives: Close waits for it, so none outlives the component.
            if (s.entry.Begin()) {
                try {
                    kv::StartOurThread(Serve, m_state).detach();
                    s.serving = true;
                    return true;
                } catch (const std::system_error&) {
                    s.entry.End();
                }
            }
            s.jobs.pop_back();
            if (s.entry.IsClosed()) return false;
        }
    }
    CString text;
    text.Format("%s: %d actions are waiting already; this one is dropped.", what, kMaxJobs);
    MessageBox(nullptr, text, nullptr, MB_OK | MB_ICONWARNING);
    return false;
}

void CGraphWorker::Serve(std::shared_ptr<State> state) {
    // The thread's last instructions run after Close has stopped waiting for it: the library stays
    // loaded for them. Done here, while the thread still counts (Close waits for it), and not by
    // the thread that handed the wait over, which may be the audio thread: it needs the loader's lock.
    kv::KeepModuleLoaded();
    State& s = *state;
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            if (s.jobs.empty() || s.entry.IsClosed()) {
                s.jobs.clear();
                s.serving = s.busy = false;
                s.changed.notify_all();
                break;
            }
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
            s.busy = true;
        }
        Delivery delivery;
        try {
            delivery = job(s.entry);
        } catch (...) {
            // A job that fails delivers nothing; the next one runs.
        }
        if (delivery) s.entry.Enter(delivery);
        // What the job holds (a record set, a connection) goes before the next job starts.
        delivery = nullptr;
        job = nullptr;
        std::lock_guard<std::mutex> hold(s.lock);
        s.busy = false;
        s.changed.notify_all();
    }
    s.entry.End();
}

bool CGraphWorker::WaitIdle(int ms) {
    State& s = *m_state;
    std::unique_lock<std::mutex> hold(s.lock);
    return s.changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return s.jobs.empty() && !s.busy; });
}

}  // namespace kvdata
