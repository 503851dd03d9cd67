// Timer, Slide, Ticker 25, Trigger Thread and Sleep, and their registration.
#include "components/data/Timers.h"
#include <algorithm>
#include <chrono>
#include <list>
#include <thread>
#include <utility>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include "engine/Globals.h"
#include "engine/Synth.h"
#include "platform/mfc/afx.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/win/timers.h"

using namespace kvdata;

namespace {
const TypeText kTexts[] = {
    {327, "Timer",
     "General timer with a duration and start and stop triggers.\nWARNING: the system can hang if you trigger "
     "events that take significant processing time (eg. redraws) with a timer that has a very short duration"},
    {328, "Slide",
     "Slides from one float value to the another at a particular rate.\nUse this for animation effects or to "
     "smooth transitions between floats"},
    {181, "Ticker 25", "Sends triggers 25 times per second. Use this for GUI refreshes or as part of a counter"},
    {262, "Trigger Thread", "Creates a new thread and sends a trigger out from the new thread."},
    {261, "Sleep", "Sleeps for a specified time in ms"},
};

// The running timers and the tickers are the process's g_timerList and g_tickerList. The timer
// service thread is built on first use, after them, so at unload it has ended before they go.
CInstTicker25* g_pMasterTicker = nullptr;

void Report(const char* text) { MessageBox(nullptr, text, nullptr, MB_OK); }

}  // namespace

// For the unload tests (KV_TEST_TICK_HOLD="<ms>:<descriptor>"): a tick writes a byte to the
// descriptor, waits until its timer is killed, then the milliseconds given, and only then asks for
// the engine lock, so that an instance's close, and the host's unloading after it, find a tick of
// its Timer on its way in.
namespace {
void HoldTickForTests(UINT_PTR idEvent) {
    static const std::pair<int, int> hold = [] {
        int ms = 0, fd = -1;
        const char* text = getenv("KV_TEST_TICK_HOLD");
        if (!text || sscanf(text, "%d:%d", &ms, &fd) != 2 || ms <= 0 || fd < 0) return std::make_pair(0, -1);
        return std::make_pair(ms, fd);
    }();
    if (hold.first <= 0) return;
    const char byte = 1;
    if (write(hold.second, &byte, 1) != 1) return;
    while (kv::IsTimerSet(idEvent)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(hold.first));
}
}  // namespace

void CInstTimer::TimerProc(void*, UINT, UINT_PTR idEvent, DWORD) {
    HoldTickForTests(idEvent);
    SynthLock lock;
    // A timer stopped while this tick waited for the lock is no longer set: drop the tick.
    if (!kv::IsTimerSet(idEvent)) return;
    for (CInstBase* running : g_timerList) {
        auto* timer = static_cast<CInstTimer*>(running);
        if (timer->m_timerId == idEvent) {
            // A chain that waits may come back to find the timer's design gone: the thread goes
            // on with its other timers, the window thread with its events.
            RunChain([timer] { timer->Tick(); });
            return;
        }
    }
    // Killed before the message, so that it cannot fire again while the message is shown.
    KillTimer(nullptr, idEvent);
    Report("Error: Timer Not Found");
}

// ---- timer base ----

CInstTimer::~CInstTimer() { CInstTimer::Stop(); }

void CInstTimer::Start(int duration) {
    SynthLock lock;
    if (m_running || duration <= 0) return;
    g_timerList.push_back(this);
    m_armed = m_running = true;
    m_timerId = SetTimer(nullptr, 0, UINT(duration), TimerProc);
}

void CInstTimer::Stop() {
    SynthLock lock;
    if (!m_running) return;
    KillTimer(nullptr, m_timerId);
    m_running = false;
    g_timerList.remove(this);
    m_timerId = 0;
}

void CInstTimer::Tick() {
    if (!m_running) {
        Report("Error: Timer trigger when inactive");
        return;
    }
    Fire(this, 0, NextId());
}

void CInstTimer::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 0:
        Stop();
        m_duration = std::max(0, InInt(this, 0, id));
        if (m_armed) Start(m_duration);
        break;
    case 1:
        Stop();
        m_duration = std::max(0, InInt(this, 0, id));
        Start(m_duration);
        break;
    case 2:
        m_armed = false;
        Stop();
        break;
    }
}

void CInstTimer::OnRemove() {
    Stop();
    CInstDataComponent::OnRemove();
}

// ---- Slide ----

void CInstSlide::Restart() {
    if (m_current != m_target && m_step != 0.0f && !m_running) Start(m_duration);
}

void CInstSlide::Tick() {
    if (!m_running) {
        Report("Error: Timer trigger when inactive");
        return;
    }
    float d = m_step < 0.0f ? -m_step : m_step;
    if (m_target < m_current) d = d * -1.0f;
    m_current = m_current + d;
    if (d > 0.0f) m_current = std::min(m_current, m_target);
    else if (d < 0.0f) m_current = std::max(m_current, m_target);
    if (m_current == m_target || m_step == 0.0f) Stop();
    Fire(this, 0, NextId());
}

void CInstSlide::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 0:
        Stop();
        m_target = InFloat(this, 0, id);
        if (!m_hasValue) {
            m_current = m_target;
            m_hasValue = true;
            Fire(this, 0, id);
        } else {
            Restart();
        }
        break;
    case 1:
        Stop();
        m_duration = std::max(0, InInt(this, 1, id));
        Restart();
        break;
    case 2:
        m_step = InFloat(this, 2, id);
        Restart();
        break;
    case 3: m_current = InFloat(this, 3, id); break;
    }
}

void CInstSlide::AfterLoad() {
    m_current = m_target = InFloat(this, 0, NextId());
    m_hasValue = true;
    m_duration = std::max(0, InInt(this, 1, NextId()));
    m_step = InFloat(this, 2, NextId());
}

void CInstSlide::OnInLinksChanged(int) {
    if (InLinks(this, 0) == 0 || InLinks(this, 1) == 0 || InLinks(this, 2) == 0) Stop();
}

// ---- Ticker 25 ----

CInstTicker25::CInstTicker25(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTimer(synth, parent, symbol, x, y) {
    if (m_pSynth) Register();
}

CInstTicker25::~CInstTicker25() { Unregister(); }

CInstTicker25* CInstTicker25::GetMaster() {
    SynthLock lock;
    return g_pMasterTicker;
}

int CInstTicker25::RegisteredCount() {
    SynthLock lock;
    return int(g_tickerList.size());
}

void CInstTicker25::Register() {
    SynthLock lock;
    // Listed once however often it is inserted, so that it never fires twice a tick.
    if (std::find(g_tickerList.begin(), g_tickerList.end(), this) == g_tickerList.end()) g_tickerList.push_back(this);
    if (!g_pMasterTicker) {
        g_pMasterTicker = new CInstTicker25(nullptr, nullptr, m_pSymbol, 0, 0);
        g_pMasterTicker->Start(kMasterPeriod);
    }
}

void CInstTicker25::Unregister() {
    SynthLock lock;
    if (this == g_pMasterTicker || !m_pSynth) return;
    g_tickerList.remove(this);
    if (g_tickerList.empty() && g_pMasterTicker) {
        CInstTicker25* master = g_pMasterTicker;
        g_pMasterTicker = nullptr;
        delete master;
    }
}

void CInstTicker25::SendTrigger() { Fire(this, 0, NextId()); }

void CInstTicker25::Stop() {
    if (this == GetMaster()) CInstTimer::Stop();
    else Unregister();
}

void CInstTicker25::MasterTick() {
    // A trigger may delete or insert tickers: walk a copy, and skip those that have left.
    const std::list<CInstBase*> tickers = g_tickerList;
    // A design that goes while its ticker's chain waits takes its tickers from the list; the
    // other designs' tickers still tick.
    for (CInstBase* t : tickers)
        if (std::find(g_tickerList.begin(), g_tickerList.end(), t) != g_tickerList.end())
            RunChain([t] { static_cast<CInstTicker25*>(t)->SendTrigger(); });
}

void CInstTicker25::OnRemove() {
    Unregister();
    CInstDataComponent::OnRemove();
}

void CInstTicker25::OnInsert() {
    CInstDataComponent::OnInsert();
    if (m_pSynth) Register();
}

// ---- Trigger Thread ----

namespace {
struct ThreadJob {
    std::shared_ptr<CGraphEntry> entry;
    CInstTriggerThread* owner;
};

UINT TriggerThreadMain(LPVOID param) {
    ThreadJob* job = static_cast<ThreadJob*>(param);
    CInstTriggerThread* owner = job->owner;
    job->entry->Enter([owner] { Fire(owner, 0, owner->NextId()); });
    std::shared_ptr<CGraphEntry> entry = std::move(job->entry);
    delete job;
    entry->End();
    return 0;
}
}  // namespace

CInstTriggerThread::~CInstTriggerThread() { m_entry->Close(); }

void CInstTriggerThread::L2R_TriggerId(int, int) {
    if (!m_entry->Begin()) return;
    auto* job = new ThreadJob{m_entry, this};
    kv::KeepModuleLoaded();  // the thread is never joined: it still runs our code after End
    if (!AfxBeginThread(TriggerThreadMain, job)) {
        delete job;
        m_entry->End();
        MessageBox(nullptr, "Trigger Thread: no thread could be started; the trigger is dropped.", "Trigger Thread",
                   MB_OK | MB_ICONERROR);
    }
}

// ---- Sleep ----

CInstSleep::~CInstSleep() {
    m_wait.Close();
    m_worker.Close();
}

void CInstSleep::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 0) return;
    const int ms = InInt(this, 1, NextId());
    // A negative time would be an endless wait: it passes the trigger on at once, as 0 does.
    if (ms <= 0) {
        Fire(this, 0, id);
        return;
    }
    if (CDesignWait::CanWait()) {
        if (m_wait.Sleep(m_pSynth, ms)) Fire(this, 0, id);
        return;
    }
    // The time counts from the trigger, however many waits are ahead of it.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    m_worker.Post("Sleep", [this, id, due](CGraphEntry& entry) -> CGraphWorker::Delivery {
        // Rounded up: a part of a millisecond left is waited for, not let go early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() > 0 && CGraphWorker::Pause(entry, int(left.count()))) return nullptr;
        return [this, id] { Fire(this, 0, id); };
    });
}

// ---- registration ----

namespace {
const ClassRow kClasses[] = {
    {327, Make<CInstTimer>},          {328, Make<CInstSlide>}, {181, Make<CInstTicker25>},
    {262, Make<CInstTriggerThread>}, {261, Make<CInstSleep>},
};
}  // namespace

KV_DATA_GROUP_REGISTRAR(RegisterTimerComponents, kClasses, kTexts)
