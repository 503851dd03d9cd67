// Timers, ticker and threads: Timer fires periodically, Slide steps a value towards a target
// on a timer, Ticker 25 fires 25 times a second off one shared master ticker, Trigger Thread
// passes a trigger on from a thread of its own and Sleep passes it on after a time.
//
// Ticks come from the platform's thread timers: on the thread that started the timer when it
// serves a timer loop, else on the timer service thread. Every tick, and every trigger a
// worker thread sends, enters the design under the engine lock; the lists of running timers
// and of tickers are only touched under it. A timer that has been stopped never fires again:
// a tick already on its way when it stopped is dropped.
#pragma once
#include <memory>
#include "components/data/DataCommon.h"
#include "components/data/GraphEntry.h"

// Registers the group with the component factory (also done before main when linked in).
void RegisterTimerComponents();

class CInstTimer : public CInstDataComponent {
public:
    CInstTimer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstDataComponent(synth, parent, symbol, x, y) {}
    ~CInstTimer() override;

    // Starts the periodic system timer; nothing when running or for a duration of 0 or less.
    void Start(int duration);
    virtual void Stop();
    // One elapsed period.
    virtual void Tick();
    // The one timer procedure of these components: ticks the running component with that
    // timer id; a timer no component runs is killed and reported.
    static void TimerProc(void* hwnd, UINT message, UINT_PTR idEvent, DWORD time);

    void L2R_TriggerId(int id, int in) override;
    void OnRemove() override;
    bool UsesTimer() override { return true; }
    bool TriggersOnLink(int) override { return false; }

    int m_duration = 0;  // milliseconds; the rate for Slide
    UINT_PTR m_timerId = 0;
    bool m_running = false;
    bool m_armed = false;
};

class CInstSlide : public CInstTimer {
public:
    using CInstTimer::CInstTimer;
    virtual void Restart();
    void Tick() override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int, int) override { return m_current; }
    void AfterLoad() override;
    void OnInLinksChanged(int in) override;
    bool TriggersOnLink(int) override { return true; }

    bool m_hasValue = false;
    float m_current = 0.0f;
    float m_target = 0.0f;
    float m_step = 0.0f;
};

class CInstTicker25 : public CInstTimer {
public:
    CInstTicker25(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTicker25() override;

    void Register();
    void Unregister();
    void SendTrigger();
    void Stop() override;
    void Tick() override { MasterTick(); }
    void MasterTick();
    void L2R_TriggerId(int, int) override {}
    void OnRemove() override;
    void OnInsert() override;

    // The hidden ticker that drives every registered Ticker 25, null while none is.
    static CInstTicker25* GetMaster();
    static int RegisteredCount();
    static const int kMasterPeriod = 40;
};

class CInstTriggerThread : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    ~CInstTriggerThread() override;
    void L2R_TriggerId(int id, int in) override;
    bool TriggersOnLink(int) override { return false; }

private:
    std::shared_ptr<kvdata::CGraphEntry> m_entry = std::make_shared<kvdata::CGraphEntry>();
};

// The thread that delivers the trigger waits, without the engine lock, and passes the trigger
// on itself once the time has passed: triggers from one thread pass on one after the other, each
// after its time. An audio thread does not wait: there the wait runs on the component's own
// thread, and output 0 fires from there, under the lock. A time of 0 or less passes the trigger
// on at once.
class CInstSleep : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    ~CInstSleep() override;
    void L2R_TriggerId(int id, int in) override;
    bool TriggersOnLink(int) override { return false; }
    kvdata::CDesignWait m_wait;
    kvdata::CGraphWorker m_worker;
};
