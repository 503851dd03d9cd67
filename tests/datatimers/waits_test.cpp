// Sleep and Text Load in chains started from every thread a chain starts from: the thread that
// delivers the trigger waits (without the engine lock) and goes on in the order, at the times and
// with the values the design gives, except the audio thread, which never waits: there the
// waiting moves to the component's own thread and its process calls stay short.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include "components/data/FilesAndShell.h"
#include "components/data/Timers.h"
#include "tests/data/origins.h"
#include "tools/testkit/program.h"

using namespace waits;

namespace {
const int kS = 1;

// Reads input 1 as text whenever input 0 is triggered.
struct TextReader : Probe {
    using Probe::Probe;
    std::vector<std::string> values;
    void L2R_TriggerId(int id, int in) override {
        if (ConnIndex(in) != 0) return;
        CString s;
        GetInput(1)->R2L_GetString(&s, id);
        values.push_back(s.str());
    }
};

class WaitTest : public OriginTest {
protected:
    void SetUp() override {
        OriginTest::SetUp();
        RegisterTimerComponents();
        RegisterFileComponents();
    }
    CInstBase* SleepFor(int ms) {
        CInstBase* sleep = Place(261);
        Probe* time = AddProbe({kI});
        time->i[0] = ms;
        Link(time, 0, sleep, 1);
        return sleep;
    }
    CInstBase* MessageBoxOf(const char* text) {
        CInstBase* box = Place(18);
        Probe* message = AddProbe({kS});
        message->s[0] = text;
        Link(message, 0, box, 1);
        return box;
    }
    bool Audio() const { return m_origin == Origin::kAudioMidi; }
    // source -> Int Loop 1..n -> Sleep ms -> a reader of the loop's value, which it answers.
    Stamp* LoopThroughSleep(CInstBase* source, int n, int ms) {
        CInstBase* loop = Place(272);
        Probe* range = AddProbe({kI, kI});
        range->i[0] = n;
        range->i[1] = 1;
        Link(range, 0, loop, 0);
        Link(range, 1, loop, 1);
        Link(source, 0, loop, 2);
        CInstBase* sleep = SleepFor(ms);
        Link(loop, 1, sleep, 0);
        auto* reader = AddProbeAs<Stamp>({}, {kT, kI});
        Link(sleep, 0, reader, 0);
        Link(loop, 0, reader, 1);
        reader->hits.clear();
        reader->count = 0;
        return reader;
    }
};
}  // namespace

// Origin -> (1) Sleep -> Message Box "A"; Origin -> (2) Message Box "B".
TEST_F(WaitTest, ASleepKeepsTheOrderOfTheTriggersAfterIt) {
    struct Row {
        int ms;
        std::vector<std::string> expected, onAudio;
    };
    const Row rows[] = {
        {10, {"A", "B"}, {"B", "A"}},  // the audio thread does not wait: its sleep passes on later
        {0, {"A", "B"}, {"A", "B"}},
    };
    for (const Row& row : rows) {
        for (Origin origin : kAllOrigins) {
            SCOPED_TRACE(std::string(Name(origin)) + ", Sleep " + std::to_string(row.ms));
            NewRow();
            CInstBase* source = MakeOrigin(origin);
            CInstBase* sleep = SleepFor(row.ms);
            Link(source, 0, sleep, 0);
            Link(sleep, 0, MessageBoxOf("A"), 0);
            Link(source, 0, MessageBoxOf("B"), 0);
            kv::MessageSink::Clear();
            StartFrom([] { return kv::MessageSink::Messages().size() >= 2; });
            EXPECT_EQ(kv::MessageSink::Messages(), Audio() ? row.onAudio : row.expected);
        }
    }
}

// Origin -> Int Loop 1..n -> Sleep ms -> a reader of the loop's value: the reader reads 1..n, ms
// apart. On the audio thread the loop runs through at once (the process call waits for no sleep:
// the reader reads n every time) and every sleep ends together, its time after the start: each
// counts from its trigger, not from the end of the one before it. The long row, on the audio
// thread only, shows that with room for a loaded machine: the last sleep ends before a sleep
// counted from the end of the first could.
TEST_F(WaitTest, TriggersFromOneThreadSleepOneAfterTheOtherAndSeeTheirValues) {
    struct Row {
        int n, ms;
        bool audioOnly;
    };
    const Row rows[] = {{3, 150, false}, {5, 100, false}, {3, 4000, true}};
    for (const Row& row : rows) {
        for (Origin origin : kAllOrigins) {
            if (row.audioOnly && origin != Origin::kAudioMidi) continue;
            SCOPED_TRACE(std::string(Name(origin)) + ", " + std::to_string(row.n) + " x Sleep " +
                         std::to_string(row.ms));
            NewRow();
            Stamp* reader = LoopThroughSleep(MakeOrigin(origin), row.n, row.ms);
            StartFrom([&] { return reader->count.load() >= row.n; });
            ASSERT_EQ(reader->count.load(), row.n);
            // Each hit comes its time after the one before (the first after the start), no
            // sooner; on the audio thread every hit comes its time after the start. (A loaded
            // machine may bring any of them late: the faults the short rows catch come early, at
            // once with the last value, or never.)
            for (int k = 0; k < row.n; k++) {
                SCOPED_TRACE(k);
                const double at = Since(reader->hits[size_t(k)]);
                EXPECT_EQ(reader->hits[size_t(k)].value, Audio() ? row.n : k + 1);
                if (Audio()) {
                    EXPECT_GE(at, row.ms - 1);
                    if (row.audioOnly) {
                        EXPECT_LT(at, 2 * row.ms) << "the sleep counted from the end of the one before";
                    }
                    continue;
                }
                const double gap = at - (k == 0 ? 0 : Since(reader->hits[size_t(k - 1)]));
                EXPECT_GE(gap, row.ms - 1);
            }
            if (!Audio()) {
                EXPECT_TRUE(kv::MessageSink::Messages().empty());
            }
        }
    }
}

// The process call whose MIDI event starts sleeps returns while they still wait, however long
// they are (here three of ten minutes, which end when the design goes): the audio thread hands them
// to the Sleep's own thread and waits neither for them nor for that thread (a queue that took a
// sleep only once the one before it had ended would hold the call for all but the last).
TEST_F(WaitTest, AProcessCallWaitsForNoneOfTheSleepsItStarts) {
    NewRow();
    Stamp* reader = LoopThroughSleep(MakeOrigin(Origin::kAudioMidi), 3, 600000);
    std::atomic<bool> back{false};
    std::thread host([&] {
        StartFrom([] { return true; });  // two process calls, the MIDI event in the second
        back = true;
    });
    if (!kvtest::WaitUntil(60, [&] { return back.load(); })) {
        // The call would hold the engine lock for twenty minutes and more: nothing can end the
        // test but its process.
        std::fprintf(stderr, "the process call waited for the sleeps it started\n");
        std::_Exit(1);
    }
    host.join();
    EXPECT_EQ(reader->count.load(), 0);  // the sleeps end when the design goes, at the test's end
}

// Origin -> (1) Text Load FILE; Origin -> (2) a reader of Text Load's text: it reads the file's
// line, also where the engine lock is held (a Trigger Thread, a tick, a click). On the audio
// thread the file is read on the component's own thread: the reader finds the text before it.
TEST_F(WaitTest, TextLoadHasItsTextBeforeTheNextTriggerGoesOn) {
    char dir[] = "/tmp/kv_waits_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string file = std::string(dir) + "/line.txt";
    std::ofstream(file) << "the file's line\n";
    for (Origin origin : kAllOrigins) {
        SCOPED_TRACE(Name(origin));
        NewRow();
        CInstBase* source = MakeOrigin(origin);
        auto* load = PlaceAs<CInstTextLoad>(288);
        Probe* path = AddProbe({kS});
        path->s[0] = file;
        Link(path, 0, load, 0);
        Link(source, 0, load, 1);
        auto* reader = AddProbeAs<TextReader>({}, {kT, kS});
        Link(source, 0, reader, 0);
        Link(load, 0, reader, 1);
        auto* done = AddProbeAs<Stamp>({}, {kT});
        Link(load, 1, done, 0);
        StartFrom([&] { return done->count.load() == 1 && !reader->values.empty(); });
        EXPECT_EQ(done->count.load(), 1);
        EXPECT_EQ(reader->values, std::vector<std::string>{Audio() ? "" : "the file's line\r\n"});
        EXPECT_EQ(S(load), "the file's line\r\n");
    }
    TearDownRows();
    std::remove(file.c_str());
    rmdir(dir);
}

// A Trigger Thread into a long Sleep: the engine lock (which the host's process calls take) is
// free while the sleep runs, long before its trigger passes on.
TEST_F(WaitTest, ASleepingThreadLeavesTheEngineLockFree) {
    CInstBase* source = MakeOrigin(Origin::kTriggerThread);
    auto* reached = AddProbeAs<Stamp>({}, {kT});
    Link(source, 0, reached, 0);
    CInstBase* sleep = SleepFor(3000);
    Link(source, 0, sleep, 0);
    auto* out = AddProbeAs<Stamp>({}, {kT});
    Link(sleep, 0, out, 0);
    Trigger(source, 0, Id());
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return reached->count.load() == 1; }));
    bool lockFree = false;
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] {
        if (!g_synthMutex.TryLock()) return out->count.load() > 0;
        lockFree = out->count.load() == 0;
        g_synthMutex.Unlock();
        return true;
    }));
    EXPECT_TRUE(lockFree) << "the process call waited for the sleep";
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return out->count.load() == 1; }));
}

// Deleted while a thread sleeps in it: the thread goes on at once, without firing, and the
// deleting thread (which holds the engine lock) does not wait for it.
TEST_F(WaitTest, ASleepDeletedWhileAThreadWaitsInItFiresNothing) {
    std::atomic<int> fired{0};
    struct Counter : Probe {
        using Probe::Probe;
        std::atomic<int>* fired = nullptr;
        void L2R_TriggerId(int, int) override { (*fired)++; }
    };
    CInstBase* source = AddProbe({kT});
    auto* entered = AddProbeAs<Stamp>({}, {kT});
    Link(source, 0, entered, 0);  // first: from here the thread holds the engine lock into the sleep
    CInstBase* sleep = SleepFor(120000);
    Link(source, 0, sleep, 0);
    auto* out = AddProbeAs<Counter>({}, {kT});
    out->fired = &fired;
    Link(sleep, 0, out, 0);
    std::atomic<bool> back{false};
    std::thread window([&] {
        SynthLock lock;
        source->GetOutput(0)->L2R_TriggerId(Id());
        back = true;
    });
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return entered->count.load() == 1; }));
    const auto t0 = Clock::now();
    {
        SynthLock lock;  // free once the window thread sleeps
        sleep->OnRemove();
        m_module->GetSchematic()->RemoveComponent(sleep);
        delete sleep;
    }
    window.join();
    EXPECT_LT(MsSince(t0), 60000.0) << "the sleep (two minutes) was not cut short";
    EXPECT_TRUE(back);
    EXPECT_EQ(fired.load(), 0);
}

// A design goes while a Trigger Thread's thread sleeps in it: the teardown does not wait for the
// sleep, and the thread, once back, leaves without going back through the components that went.
TEST_F(WaitTest, ADesignGoesWhileAThreadSleepsInIt) {
    std::atomic<bool> fired{false};
    struct Flag : Probe {
        using Probe::Probe;
        std::atomic<bool>* fired = nullptr;
        void L2R_TriggerId(int, int) override { *fired = true; }
    };
    auto* design = new CInstCustom(m_synth, nullptr, GetSymbol(1), 0, 0);
    CInstCustom* outer = m_module;
    m_module = design;
    CInstBase* source = Place(262);
    auto* entered = AddProbeAs<Stamp>({}, {kT});
    Link(source, 0, entered, 0);  // first: from here the thread holds the engine lock into the sleep
    CInstBase* sleep = SleepFor(120000);
    Link(source, 0, sleep, 0);
    auto* reached = AddProbeAs<Stamp>({}, {kT});
    Link(source, 0, reached, 0);
    auto* after = AddProbeAs<Flag>({}, {kT});
    after->fired = &fired;
    Link(sleep, 0, after, 0);
    Link(source, 0, after, 0);  // would run after the sleep, through the source's links
    m_module = outer;
    const int threads = kvtest::ThreadCount();
    Trigger(source, 0, Id());
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return entered->count.load() == 1; }));
    const auto t0 = Clock::now();
    {
        SynthLock lock;  // free once the thread sleeps
        EXPECT_EQ(reached->count.load(), 0) << "the thread sleeps before the second link";
        delete design;
    }
    EXPECT_LT(MsSince(t0), 60000.0) << "the teardown waited for the sleep (two minutes)";
    // Back from its sleep, the thread ends without going on through the design.
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return kvtest::ThreadCount() <= threads; }))
        << kvtest::ThreadCount() << " threads, " << threads << " before";
    EXPECT_FALSE(fired);
}

namespace {
using kvtest::ThreadCount;

std::atomic<int> g_otherTicks{0};
void OtherTick(void*, UINT, UINT_PTR, DWORD) { g_otherTicks++; }
}  // namespace

// The whole engine goes (as a plug-in instance is closed) while a chain sleeps in its design on a
// thread that is not the closing one. Once back, the thread leaves without going through anything
// of the design, whose components, connectors and links are freed (an AddressSanitizer build
// reports any touch; here the link after the Sleep would run): a Trigger Thread's thread ends, a
// thread that serves timers goes on with its other timers, and a thread that called into the
// design gets its call back.
TEST_F(WaitTest, AnEngineGoesWhileAChainSleepsInIt) {
    enum class From { kTriggerThread, kTimerLoop, kCaller };
    struct Flag : Probe {
        using Probe::Probe;
        std::atomic<bool>* fired = nullptr;
        void L2R_TriggerId(int, int) override { *fired = true; }
    };
    for (From from : {From::kTriggerThread, From::kTimerLoop, From::kCaller}) {
        SCOPED_TRACE(from == From::kTriggerThread ? "Trigger Thread" : from == From::kTimerLoop ? "timer loop" : "caller");
        std::atomic<bool> fired{false}, gone{false}, back{false};
        auto* engine = new CSynth();
        auto* design = new CInstCustom(engine, nullptr, GetSymbol(1), 0, 0);
        CSynth* const outerSynth = m_synth;
        CInstCustom* const outerModule = m_module;
        m_synth = engine;
        m_module = design;
        CInstBase* source = nullptr;
        switch (from) {
        case From::kTriggerThread: source = Place(262); break;
        case From::kTimerLoop: {
            source = Place(327);
            Probe* period = AddProbe({kI});
            period->i[0] = 10;
            Link(period, 0, source, 0);
            break;
        }
        case From::kCaller: source = AddProbe({kT}); break;
        }
        auto* reached = AddProbeAs<Stamp>({}, {kT});
        Link(source, 0, reached, 0);
        CInstBase* sleep = SleepFor(60000);
        Link(source, 0, sleep, 0);
        auto* after = AddProbeAs<Flag>({}, {kT});
        after->fired = &fired;
        Link(sleep, 0, after, 0);
        Link(source, 0, after, 0);  // would run after the sleep, through the source's links
        const int id = Id();
        m_synth = outerSynth;
        m_module = outerModule;

        const int threadsBefore = ThreadCount();
        std::thread origin;
        switch (from) {
        case From::kTriggerThread: Trigger(source, 0, id); break;
        case From::kTimerLoop:
            origin = std::thread([&] {
                kv::ThreadTimerLoop loop;
                {
                    SynthLock lock;
                    Trigger(source, 1, id);  // started on this thread's loop
                }
                while (!gone) {
                    loop.ServeTimers();  // the first tick sleeps here
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                g_otherTicks = 0;
                const UINT_PTR other = SetTimer(nullptr, 0, 10, OtherTick);
                back = kvtest::WaitUntil(60, [&] {
                    loop.ServeTimers();
                    return g_otherTicks.load() > 0;
                });
                KillTimer(nullptr, other);
            });
            break;
        case From::kCaller:
            origin = std::thread([&] {
                SynthLock lock;
                back = !RunChain([&] { source->GetOutput(0)->L2R_TriggerId(id); });
            });
            break;
        }
        ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return reached->count.load() > 0; }));
        {
            SynthLock lock;
            delete design;
            delete engine;
        }
        gone = true;
        if (origin.joinable()) origin.join();
        if (from != From::kTriggerThread) {
            EXPECT_TRUE(back) << "the thread did not go on";
        }
        EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return ThreadCount() <= threadsBefore; }))
            << ThreadCount() << " threads, " << threadsBefore << " before";
        EXPECT_FALSE(fired);
    }
}
