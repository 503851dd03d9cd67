// Timer, Slide, Ticker 25, Trigger Thread and Sleep. Ticks come from a timer loop on the test's
// thread whose clock the test steps; the few cases that need other threads wait for them with
// generous bounds and measure how long anything took only against a lower limit, or against a
// minute where it is to end at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include "components/data/Timers.h"
#include "engine/AudioScope.h"
#include "engine/Globals.h"
#include "platform/win/timers.h"
#include "tests/data/data_fixture.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"

namespace {
const int kI = 3, kF = 2, kT = 9;
using Clock = std::chrono::steady_clock;

// Records the thread of every trigger, and whether the engine lock was held then.
struct ThreadProbe : Probe {
    using Probe::Probe;
    std::atomic<int> count{0};
    std::thread::id thread;
    Clock::time_point at;  // of the last trigger
    bool lockHeld = false;
    void L2R_TriggerId(int id, int in) override {
        at = Clock::now();
        Probe::L2R_TriggerId(id, in);
        thread = std::this_thread::get_id();
        // Another thread cannot take the engine lock while it is held here.
        bool free = false;
        std::thread([&] {
            free = g_synthMutex.TryLock();
            if (free) g_synthMutex.Unlock();
        }).join();
        lockHeld = !free;
        count++;
    }
};

class TimerTest : public DataTest {
protected:
    void SetUp() override {
        m_loop = new kv::ThreadTimerLoop([this] { return m_now; });
        DataTest::SetUp();
        RegisterTimerComponents();
    }
    void TearDown() override {
        DataTest::TearDown();
        delete m_loop;
    }
    // Moves the clock on in steps of at most `step` milliseconds, serving the timers after each.
    void Advance(int ms, int step = 1) {
        for (int done = 0; done < ms;) {
            int d = std::min(step, ms - done);
            m_now += uint64_t(d);
            done += d;
            m_loop->ServeTimers();
        }
    }
    Probe* Sink(CInstBase* c, int out = 0) {
        Probe* p = AddProbe({}, {c->GetOutput(out)->GetPinType()});
        Link(c, out, p, 0);
        p->triggers.clear();
        return p;
    }
    ThreadProbe* ThreadSink(CInstBase* c) {
        Probe* shape = AddProbe({}, {kT});
        auto* p = new ThreadProbe(m_synth, m_module, shape->m_pSymbol);
        m_module->GetSchematic()->AddComponent(p);
        Link(c, 0, p, 0);
        p->triggers.clear();
        p->count = 0;
        return p;
    }
    void Delete(CInstBase* c) {
        c->OnRemove();
        c->m_pParent->GetSchematic()->RemoveComponent(c);
        delete c;
    }
    uint64_t m_now = 1000;
    kv::ThreadTimerLoop* m_loop = nullptr;
};
}  // namespace

TEST_F(TimerTest, TimerFiresEveryPeriodUntilStopped) {
    auto* t = PlaceAs<CInstTimer>(327);
    Probe* dur = AddProbe({kI});
    Link(dur, 0, t, 0);
    Probe* out = Sink(t);

    // Durations of 0 or less leave the timer idle.
    for (int d : {0, -5}) {
        dur->i[0] = d;
        Trigger(t, 1, Id());
        EXPECT_FALSE(t->m_running) << d;
        EXPECT_EQ(t->m_duration, 0);
    }
    dur->i[0] = 100;
    Trigger(t, 1, Id());
    ASSERT_TRUE(t->m_running);
    const UINT_PTR id = t->m_timerId;
    Advance(99);
    EXPECT_EQ(out->triggers.size(), 0u);
    Advance(1);
    EXPECT_EQ(out->triggers.size(), 1u);
    Advance(200);
    EXPECT_EQ(out->triggers.size(), 3u);
    EXPECT_NE(out->triggers[1].first, out->triggers[2].first);  // a fresh id each time

    // Start while running restarts the period.
    Advance(60);
    Trigger(t, 1, Id());
    Advance(99);
    EXPECT_EQ(out->triggers.size(), 3u);
    Advance(1);
    EXPECT_EQ(out->triggers.size(), 4u);

    // A new duration while armed restarts with it.
    dur->i[0] = 30;
    Trigger(t, 0, Id());
    Advance(30);
    EXPECT_EQ(out->triggers.size(), 5u);

    Trigger(t, 2, Id());
    EXPECT_FALSE(t->m_running);
    EXPECT_FALSE(kv::IsTimerSet(id));
    Advance(500);
    EXPECT_EQ(out->triggers.size(), 5u);

    // After Stop a new duration is only kept.
    dur->i[0] = 20;
    Trigger(t, 0, Id());
    EXPECT_FALSE(t->m_running);
    EXPECT_EQ(t->m_duration, 20);
    Advance(100);
    EXPECT_EQ(out->triggers.size(), 5u);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

TEST_F(TimerTest, ShortPeriodsAreClampedAndRemovalStops) {
    auto* t = PlaceAs<CInstTimer>(327);
    Probe* dur = AddProbe({kI});
    Link(dur, 0, t, 0);
    Probe* out = Sink(t);
    dur->i[0] = 1;
    Trigger(t, 1, Id());
    Advance(9);
    EXPECT_EQ(out->triggers.size(), 0u);  // 1 ms runs at the shortest period, 10 ms
    Advance(1);
    EXPECT_EQ(out->triggers.size(), 1u);
    EXPECT_EQ(std::count(g_timerList.begin(), g_timerList.end(), t), 1);
    t->OnRemove();
    EXPECT_FALSE(t->m_running);
    EXPECT_EQ(std::count(g_timerList.begin(), g_timerList.end(), t), 0);
    Advance(50);
    EXPECT_EQ(out->triggers.size(), 1u);
    EXPECT_TRUE(t->m_armed);  // a removal keeps the arming; the next Start runs again
}

TEST_F(TimerTest, ATimerNoComponentRunsIsReportedOnceAndKilled) {
    const UINT_PTR id = SetTimer(nullptr, 0, 10, CInstTimer::TimerProc);
    Advance(50);
    EXPECT_EQ(kv::MessageSink::Messages(), std::vector<std::string>{"Error: Timer Not Found"});
    EXPECT_FALSE(kv::IsTimerSet(id));
}

TEST_F(TimerTest, SlideStepsTowardsTheTargetAndStops) {
    auto* s = PlaceAs<CInstSlide>(328);
    Probe* in = AddProbe({kF, kI, kF, kF});
    for (int k = 0; k < 4; k++) Link(in, k, s, k);
    Probe* out = Sink(s);
    EXPECT_TRUE(s->TriggersOnLink(0));

    struct Case {
        float step;
        std::vector<float> outputs;  // after each tick
    };
    const Case cases[] = {
        {0.3f, {0.3f, 0.6f, 0.90000004f, 1.0f}},
        {-0.3f, {0.3f, 0.6f, 0.90000004f, 1.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.step);
        s->m_hasValue = false;
        in->f[0] = 0.0f;
        in->i[1] = 10;
        in->f[2] = k.step;
        Trigger(s, 1, Id());
        Trigger(s, 2, Id());
        out->triggers.clear();
        Trigger(s, 0, 500);  // the first target is taken at once, without sliding
        EXPECT_EQ(F(s), 0.0f);
        EXPECT_EQ(out->triggers, (std::vector<std::pair<int, int>>{{500, 0}}));
        EXPECT_FALSE(s->m_running);
        in->f[0] = 1.0f;
        Trigger(s, 0, Id());
        ASSERT_TRUE(s->m_running);
        for (float expect : k.outputs) {
            Advance(10);
            EXPECT_EQ(F(s), expect);
        }
        EXPECT_FALSE(s->m_running);
        EXPECT_EQ(out->triggers.size(), 1 + k.outputs.size());  // the tick that arrives fires too
        Advance(100);
        EXPECT_EQ(out->triggers.size(), 1 + k.outputs.size());
    }

    // Step 0 never starts; Set moves the output silently.
    in->f[2] = 0.0f;
    Trigger(s, 2, Id());
    in->f[0] = -1.0f;
    Trigger(s, 0, Id());
    EXPECT_FALSE(s->m_running);
    const size_t fired = out->triggers.size();
    in->f[3] = 0.25f;
    Trigger(s, 3, Id());
    EXPECT_EQ(F(s), 0.25f);
    EXPECT_FALSE(s->m_running);
    EXPECT_EQ(out->triggers.size(), fired);

    // Losing the last link of Target stops a running slide.
    in->f[2] = 0.05f;
    Trigger(s, 2, Id());
    ASSERT_TRUE(s->m_running);
    Unlink(s->GetInput(0)->GetLink(0));
    EXPECT_FALSE(s->m_running);

    // After load the output is the target and nothing slides.
    auto* loaded = PlaceAs<CInstSlide>(328);
    for (int k = 0; k < 3; k++) Link(in, k, loaded, k);
    in->f[0] = 7.5f;
    loaded->AfterLoad();
    EXPECT_EQ(F(loaded), 7.5f);
    EXPECT_FALSE(loaded->m_running);
    EXPECT_EQ(loaded->m_duration, 10);
    EXPECT_EQ(loaded->m_step, 0.05f);
    Advance(100);
    EXPECT_EQ(F(loaded), 7.5f);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

TEST_F(TimerTest, TickersShareOneMasterAndFollowTheirModule) {
    EXPECT_EQ(CInstTicker25::GetMaster(), nullptr);
    auto* a = PlaceAs<CInstTicker25>(181);
    auto* inner = new CInstCustom(m_synth, m_module, GetSymbol(1), 30, 30);
    m_module->GetSchematic()->AddComponent(inner);
    auto* b = dynamic_cast<CInstTicker25*>(CreateComponent(m_synth, inner, 181, 2, 2));
    ASSERT_NE(b, nullptr);
    inner->GetSchematic()->AddComponent(b);
    b->OnInsert();  // a second insertion lists it once
    CInstTicker25* master = CInstTicker25::GetMaster();
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(master->m_running);
    EXPECT_EQ(master->m_duration, 0);  // its period is the master's own 40 ms
    EXPECT_EQ(CInstTicker25::RegisteredCount(), 2);
    Probe* pa = Sink(a);
    Probe* shape = AddProbe({}, {kT});
    auto* pb = new Probe(m_synth, inner, shape->m_pSymbol);
    inner->GetSchematic()->AddComponent(pb);
    inner->CreateLink(b, pb, 0, 0);

    Advance(200, 10);  // 25 per second: five ticks in 200 ms
    EXPECT_EQ(pa->triggers.size(), 5u);
    EXPECT_EQ(pb->triggers.size(), 5u);
    EXPECT_NE(pa->triggers[0].first, pb->triggers[0].first);

    inner->OnRemove();  // the module leaves its schematic: its ticker falls silent
    Advance(80, 10);
    EXPECT_EQ(pa->triggers.size(), 7u);
    EXPECT_EQ(pb->triggers.size(), 5u);
    inner->OnInsert();
    Advance(40, 10);
    EXPECT_EQ(pa->triggers.size(), 8u);

    const UINT_PTR masterTimer = master->m_timerId;
    Delete(a);
    EXPECT_EQ(CInstTicker25::GetMaster(), master);
    Delete(inner);  // the last ticker goes: so do the master and its timer
    EXPECT_EQ(CInstTicker25::GetMaster(), nullptr);
    EXPECT_EQ(CInstTicker25::RegisteredCount(), 0);
    EXPECT_FALSE(kv::IsTimerSet(masterTimer));
    EXPECT_TRUE(g_tickerList.empty());
    EXPECT_TRUE(g_timerList.empty()) << "the master ticker left the running timers";
    Advance(100, 10);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

TEST_F(TimerTest, ATickerDeletedByATickStopsCleanly) {
    auto* a = PlaceAs<CInstTicker25>(181);
    auto* b = PlaceAs<CInstTicker25>(181);
    // a's trigger deletes b, which comes after it in the master's list
    struct Deleter : Probe {
        using Probe::Probe;
        std::function<void()> act;
        void L2R_TriggerId(int id, int in) override {
            Probe::L2R_TriggerId(id, in);
            if (act) std::exchange(act, nullptr)();
        }
    };
    Probe* shape = AddProbe({}, {kT});
    auto* d = new Deleter(m_synth, m_module, shape->m_pSymbol);
    m_module->GetSchematic()->AddComponent(d);
    Link(a, 0, d, 0);
    Probe* pb = Sink(b);
    d->act = [&] { Delete(b); };
    Advance(40, 10);
    EXPECT_EQ(d->triggers.size(), 1u);
    EXPECT_EQ(pb->triggers.size(), 0u);
    EXPECT_EQ(CInstTicker25::RegisteredCount(), 1);
    Advance(40, 10);
    EXPECT_EQ(d->triggers.size(), 2u);
}

TEST_F(TimerTest, TriggerThreadFiresFromItsOwnThreadUnderTheEngineLock) {
    auto* t = PlaceAs<CInstTriggerThread>(262);
    ThreadProbe* out = ThreadSink(t);
    const int threads = kvtest::ThreadCount();
    auto threadsEnded = [&] { return kvtest::WaitUntil(60, [&] { return kvtest::ThreadCount() <= threads; }); };
    Trigger(t, 0, 4242);
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return out->count.load() == 1; }));
    EXPECT_NE(out->thread, std::this_thread::get_id());
    EXPECT_NE(out->triggers[0].first, 4242);
    EXPECT_TRUE(out->lockHeld);
    EXPECT_FALSE(t->TriggersOnLink(0));
    EXPECT_TRUE(threadsEnded()) << "the thread did not end after firing";

    // Deleted while its thread waits for the lock: the thread gives up and never fires (looked at
    // once the thread has ended).
    {
        SynthLock lock;
        Trigger(t, 0, Id());
        Delete(t);
    }
    EXPECT_TRUE(threadsEnded()) << "the thread did not end";
    EXPECT_EQ(out->count.load(), 1);
}

// A design goes while a thread of one of its components runs in it under the engine lock: the
// teardown takes the lock before it deletes anything, so no component goes from under the thread
// (it went first, without the lock, and the thread ran on through freed components).
TEST_F(TimerTest, ADesignGoesOnlyOnceTheThreadRunningInItHasLeft) {
    std::atomic<bool> inside{false}, gone{false}, goneUnderThread{false};
    struct Sentinel : Probe {
        using Probe::Probe;
        std::atomic<bool>* gone = nullptr;
        ~Sentinel() override { *gone = true; }
    };
    // Runs in the thread: stays in the design a while, watching for the sentinel to go.
    struct Stay : Probe {
        using Probe::Probe;
        std::atomic<bool>* inside = nullptr;
        std::atomic<bool>* gone = nullptr;
        std::atomic<bool>* goneUnderThread = nullptr;
        void L2R_TriggerId(int, int) override {
            *inside = true;
            const auto until = Clock::now() + std::chrono::seconds(2);
            while (!*gone && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (*gone) *goneUnderThread = true;
        }
    };
    auto* design = new CInstCustom(m_synth, nullptr, GetSymbol(1), 0, 0);
    CSchematic* schematic = design->GetSchematic();
    auto* sentinel = new Sentinel(m_synth, design, AddProbe({})->m_pSymbol);
    sentinel->gone = &gone;
    schematic->AddComponent(sentinel);  // first: the teardown deletes it first
    CInstBase* thread = CreateComponent(m_synth, design, 262, 10, 10);
    ASSERT_TRUE(thread);
    schematic->AddComponent(thread);
    auto* stay = new Stay(m_synth, design, AddProbe({}, {kT})->m_pSymbol);
    stay->inside = &inside;
    stay->gone = &gone;
    stay->goneUnderThread = &goneUnderThread;
    schematic->AddComponent(stay);
    design->CreateLink(thread, stay, 0, 0);
    CLink* link = schematic->GetLinkAt(schematic->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();

    Trigger(thread, 0, Id());
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return inside.load(); }));
    delete design;
    EXPECT_TRUE(gone);
    EXPECT_FALSE(goneUnderThread);
}

// Sleep holds the thread that delivers the trigger for its time and passes the incoming id on
// from it; a time of 0 or less passes it on at once. An audio thread does not wait: there output 0
// fires from the component's own thread, under the engine lock, once the time has passed.
TEST_F(TimerTest, SleepPassesTheTriggerOnAfterItsTime) {
    auto* s = PlaceAs<CInstSleep>(261);
    Probe* time = AddProbe({kI});
    Link(time, 0, s, 1);
    ThreadProbe* out = ThreadSink(s);
    struct Case {
        int ms;
        bool audio;
    };
    const Case cases[] = {{300, false}, {0, false}, {-100000, false}, {300, true}, {0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.ms) + (k.audio ? " on the audio thread" : ""));
        time->i[0] = k.ms;
        out->triggers.clear();
        out->count = 0;
        const auto start = Clock::now();
        std::thread::id caller;
        std::thread([&] {
            std::optional<SynthAudioScope> audio;
            if (k.audio) audio.emplace();
            SynthLock lock;
            caller = std::this_thread::get_id();
            Trigger(s, 0, 808);
        }).join();
        const bool deferred = k.audio && k.ms > 0;
        ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return out->count.load() == 1; }));
        // To the microsecond, from before the trigger: a sleep cut short by a part of a
        // millisecond fails too.
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(out->at - start).count();
        if (k.ms > 0) {
            EXPECT_GE(took, k.ms * 1000);
        }
        EXPECT_EQ(out->thread != caller, deferred);
        EXPECT_TRUE(out->lockHeld);
        // A negative time is no endless wait: it passes the trigger on at once, as 0 does.
        EXPECT_EQ(out->triggers, (std::vector<std::pair<int, int>>{{808, 0}}));
    }
    Trigger(s, 1, Id());  // the time input is no action
    EXPECT_EQ(out->triggers.size(), 1u);

    // Deleted while its own thread waits (two minutes): it goes at once and never fires.
    time->i[0] = 120000;
    out->count = 0;
    std::thread([&] {
        SynthAudioScope audio;
        Trigger(s, 0, Id());
    }).join();
    const auto start = Clock::now();
    {
        SynthLock lock;
        Delete(s);
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(out->count.load(), 0);
}

// Real time, on the timer service thread: a tick that waits for the engine lock while the
// timer is stopped is dropped, neither fired nor reported.
TEST_F(TimerTest, AStoppedServiceTimerNeverFiresAgain) {
    auto* t = PlaceAs<CInstTimer>(327);
    Probe* dur = AddProbe({kI});
    Link(dur, 0, t, 0);
    ThreadProbe* out = ThreadSink(t);
    dur->i[0] = 10;
    std::thread([&] { Trigger(t, 1, Id()); }).join();  // started where no loop runs
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return out->count.load() >= 2; }));
    EXPECT_NE(out->thread, std::this_thread::get_id());
    EXPECT_TRUE(out->lockHeld);
    int before;
    {
        SynthLock lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // ticks queue up for the lock
        Trigger(t, 2, Id());
        before = out->count.load();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(out->count.load(), before);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}
