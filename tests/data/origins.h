// The threads a design's trigger chain starts from, for tests of components that wait: the
// design's after-load walk (on the loading thread, under the engine lock), a Trigger Thread, a
// timer tick (on a timer loop of the test's thread, under the lock), the window thread (a click,
// under the lock) and the audio thread (MIDI in a process call). Each origin is a component whose
// output 0 starts the chain; Start fires it from its thread, and for the audio thread runs
// process calls around the MIDI event until the chain has ended.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include "engine/Synth.h"
#include "platform/win/timers.h"
#include "tests/data/data_fixture.h"
#include "tools/testkit/wait.h"

namespace waits {

using Clock = std::chrono::steady_clock;
const int kT = 9, kI = 3, kMidi = 4;

enum class Origin { kAfterLoad, kTriggerThread, kTimerTick, kWindowThread, kAudioMidi };
const Origin kAllOrigins[] = {Origin::kAfterLoad, Origin::kTriggerThread, Origin::kTimerTick, Origin::kWindowThread,
                              Origin::kAudioMidi};

inline const char* Name(Origin o) {
    switch (o) {
    case Origin::kAfterLoad: return "after load";
    case Origin::kTriggerThread: return "Trigger Thread";
    case Origin::kTimerTick: return "timer tick";
    case Origin::kWindowThread: return "window thread";
    case Origin::kAudioMidi: return "MIDI on the audio thread";
    }
    return "?";
}

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Passes a MIDI event on as a trigger at output 0.
struct MidiToTrigger : Probe {
    using Probe::Probe;
    void L2R_MidiEvent(int id, short, short, short, short, int) override {
        if (GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(id);
    }
};

// Records every trigger at input 0 with its time, its thread and the value at input 1 (an Int).
struct Stamp : Probe {
    using Probe::Probe;
    struct Hit {
        Clock::time_point at;
        int value;
        std::thread::id thread;
    };
    std::vector<Hit> hits;
    std::atomic<int> count{0};
    void L2R_TriggerId(int id, int in) override {
        if (ConnIndex(in) != 0) return;
        const int value = GetInputCount() > 1 && GetInput(1)->GetLinkCount() > 0 ? GetInput(1)->R2L_GetInt(id) : 0;
        hits.push_back({Clock::now(), value, std::this_thread::get_id()});
        count++;
    }
};

// A test whose rows each build a chain in a module of their own (so that one row's After Load
// does not fire again in the next) and start it from one of the origins.
class OriginTest : public DataTest {
protected:
    void TearDown() override {
        m_synth->m_pXMidiIn = nullptr;
        TearDownRows();
        DataTest::TearDown();
    }
    // A fresh module for the next row; the one before goes, under the engine lock.
    void NewRow() {
        m_synth->m_pXMidiIn = nullptr;
        if (m_row) {
            SynthLock lock;
            delete m_module;
        } else {
            m_first = m_module;
        }
        m_module = m_row = new CInstCustom(m_synth, nullptr, GetSymbol(1), 0, 0);
    }
    void TearDownRows() {
        if (!m_row) return;
        {
            SynthLock lock;
            delete m_row;
        }
        m_module = m_first;
        m_row = nullptr;
    }

    // The component whose output 0 starts the chain from that origin.
    CInstBase* MakeOrigin(Origin origin) {
        m_origin = origin;
        switch (origin) {
        case Origin::kAfterLoad: m_source = Place(258); break;
        case Origin::kTriggerThread: m_source = Place(262); break;
        case Origin::kTimerTick: {
            m_source = Place(327);
            Probe* period = AddProbe({kI});
            period->i[0] = 10;
            Link(period, 0, m_source, 0);
            break;
        }
        case Origin::kWindowThread: m_source = AddProbe({kT}); break;
        case Origin::kAudioMidi: {
            Probe* sender = AddProbe({kMidi});
            Probe* shape = AddProbe({kT}, {kMidi});
            auto* toTrigger = new MidiToTrigger(m_synth, m_module, shape->m_pSymbol);
            m_module->GetSchematic()->AddComponent(toTrigger);
            Link(sender, 0, toTrigger, 0);
            m_synth->m_pXMidiIn = sender;
            m_source = toTrigger;
            break;
        }
        }
        return m_source;
    }

    // Starts the chain from the origin's thread and waits until done() holds (up to 60 s).
    void StartFrom(const std::function<bool()>& done) {
        m_fired = Clock::now();
        switch (m_origin) {
        case Origin::kAfterLoad: {
            SynthLock lock;
            m_synth->FireAfterLoad();
            break;
        }
        case Origin::kTriggerThread: Trigger(m_source, 0, Id()); break;
        case Origin::kTimerTick: {
            uint64_t now = 1000;
            kv::ThreadTimerLoop loop([&now] { return now; });
            Trigger(m_source, 1, Id());  // Start, on this thread's loop
            now += 10;
            loop.ServeTimers();  // the tick runs the chain here
            if (!m_sourceMayGo) Trigger(m_source, 2, Id());  // Stop
            break;
        }
        case Origin::kWindowThread:
            std::thread([this] {
                SynthLock lock;
                m_source->GetOutput(0)->L2R_TriggerId(Id());
            }).join();
            break;
        case Origin::kAudioMidi:
            // Process calls of 64 frames, the MIDI event in the second; on until the chain has ended.
            std::thread([&] {
                const auto until = Clock::now() + std::chrono::seconds(60);
                for (int block = 0; block < 2 || (!done() && Clock::now() < until); block++) {
                    {
                        SynthLock lock;
                        if (block == 1) {
                            m_fired = Clock::now();
                            m_synth->SendMidiToDesign(0x90, 0, 60, 100);
                        }
                        m_synth->ProcessBlock(nullptr, nullptr, 64, 0, 1, 1);
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(1450));  // 64 frames at 44.1 kHz
                }
            }).join();
            break;
        }
        kvtest::WaitUntil(60, done);
    }

    // Milliseconds from the start of the chain to a hit.
    double Since(const Stamp::Hit& hit) const { return std::chrono::duration<double, std::milli>(hit.at - m_fired).count(); }

    Origin m_origin = Origin::kAfterLoad;
    CInstBase* m_source = nullptr;
    bool m_sourceMayGo = false;  // the chain may delete the origin's component: StartFrom leaves it be
    Clock::time_point m_fired;

private:
    CInstCustom* m_first = nullptr;
    CInstCustom* m_row = nullptr;
};

}  // namespace waits
