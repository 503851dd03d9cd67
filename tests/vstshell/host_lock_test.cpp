// A host whose callbacks take the host's own lock, while another of its threads holds that lock
// around its calls into the plug-in, as hosts that guard their plug-in list do. The plug-in makes
// no call into the host with the engine lock held, so neither thread waits for the other for good:
// each callback is made on the thread that caused it, without the engine lock, in the order the
// design caused it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "plugin/PluginEditor.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"
#include "tests/vstshell/shell_fixture.h"

using namespace shelltest;
using kv::wnd::Headless;

namespace {

// What the design makes the plug-in call the host for at every block.
enum class Cause { Automate, UpdateDisplay, MidiOut, IoChanged, GetTime };

// The host: one lock, taken in every callback with a bound (a callback that cannot have it in time
// would wait for good in a host that waits without one) and held by the holder around its calls.
struct LockingHost {
    std::recursive_timed_mutex lock;
    std::atomic<int> deadlocks{0};
    std::atomic<int> madeUnderEngineLock{0};
    std::atomic<int> madeOnOtherThread{0};
    std::atomic<std::thread::id> causer{};
    std::mutex seenLock;
    std::vector<float> automation;  // values in the order the host got them
    std::vector<int> notes;         // MIDI out note numbers, in order
    int displayUpdates = 0, ioChanges = 0, timeRequests = 0;
    VstTimeInfo time{};
};
LockingHost* g_host = nullptr;

VstIntPtr VSTCALLBACK Callback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float opt) {
    if (opcode == audioMasterVersion) return 2400;
    LockingHost& h = *g_host;
    if (g_synthMutex.HeldByThisThread() > 0) ++h.madeUnderEngineLock;
    // The holder's own entries ask for the time too (effProcessEvents): those are its own.
    const bool causers = std::this_thread::get_id() == h.causer.load();
    if (!causers && opcode != audioMasterWantMidi && opcode != audioMasterGetTime) ++h.madeOnOtherThread;
    if (!h.lock.try_lock_for(std::chrono::seconds(30))) {
        ++h.deadlocks;
        return 0;
    }
    VstIntPtr answer = 1;
    {
        std::lock_guard<std::mutex> seen(h.seenLock);
        switch (opcode) {
        case audioMasterAutomate: h.automation.push_back(opt); break;
        case audioMasterUpdateDisplay: ++h.displayUpdates; break;
        case audioMasterIOChanged: ++h.ioChanges; break;
        case audioMasterGetTime:
            if (causers) ++h.timeRequests;
            answer = reinterpret_cast<VstIntPtr>(&h.time);
            break;
        case audioMasterProcessEvents: {
            const VstEvents* events = static_cast<const VstEvents*>(ptr);
            for (int i = 0; i < events->numEvents; ++i)
                h.notes.push_back(reinterpret_cast<const VstMidiEvent*>(events->events[i])->midiData[1]);
            break;
        }
        default: answer = 0;
        }
    }
    h.lock.unlock();
    return answer;
}

// A design that makes its plug-in call the host at every block, each call with the next serial.
class CausingDesign : public FakeDesign {
public:
    explicit CausingDesign(Cause cause) : FakeDesign(nullptr), m_cause(cause) {}
    void ProcessBlock(float** in, float** out, int frames, int offset, BYTE playing, BYTE replacing) override {
        FakeDesign::ProcessBlock(in, out, frames, offset, playing, replacing);
        entered.clear();  // the log would grow for every block
        const int serial = ++m_serial;
        if (m_cause == Cause::Automate) {
            int index = 0;
            float value = float(serial);
            void* args[2] = {&index, &value};
            CVstPlugin::EngineCallback(plugin, kSynthMsgAutomate, args);
        } else if (m_cause == Cause::UpdateDisplay) {
            CVstPlugin::EngineCallback(plugin, kSynthMsgUpdateDisplay, nullptr);
        } else if (m_cause == Cause::MidiOut) {
            short values[4] = {0x90, 0, short(serial % 128), 100};
            void* args[4] = {&values[0], &values[1], &values[2], &values[3]};
            CVstPlugin::EngineCallback(plugin, kSynthMsgMidiOut, args);
        }
    }
    // A delay that changes at every block size the host sets: the plug-in tells the host.
    void SetBlockSize(int frames) override { m_delay = frames; }
    int GetDelay() override { return m_delay; }
    void SetProgram(int p) override { program = p; }
    void SetParameter(int index, float value) override { params[index] = value; }
    int Serial() const { return m_serial; }

private:
    Cause m_cause;
    int m_serial = 0;
    int m_delay = 0;
};

// The host entries the holder calls with the host lock held.
enum class Entry { SetParameter, ProcessEvents, EditIdle, SetProgram, GetChunk };

struct Row {
    const char* name;
    Cause cause;
};
const Row kCauses[] = {{"automation", Cause::Automate},
                       {"updateDisplay", Cause::UpdateDisplay},
                       {"MIDI out", Cause::MidiOut},
                       {"ioChanged", Cause::IoChanged},
                       {"getTime", Cause::GetTime}};
const struct {
    const char* name;
    Entry entry;
} kEntries[] = {{"setParameter", Entry::SetParameter},
                {"effProcessEvents", Entry::ProcessEvents},
                {"effEditIdle of a busy panel", Entry::EditIdle},
                {"effSetProgram", Entry::SetProgram},
                {"effGetChunk", Entry::GetChunk}};

TEST(HostLock, NoCallbackIsMadeUnderTheEngineLockSoAHostThatLocksInCallbacksNeverDeadlocks) {
    for (const Row& cause : kCauses)
        for (const auto& entry : kEntries) {
            SCOPED_TRACE(std::string(cause.name) + " against " + entry.name);
            UseHeadlessWindows();
            CVstEditor::ResetProcessRect();
            LockingHost host;
            g_host = &host;
            auto* design = new CausingDesign(cause.cause);
            design->view.zoom = 8.f;
            design->view.width = 20.f;
            design->view.height = 12.f;
            std::unique_ptr<TestPlugin> plugin(new TestPlugin(MakeHeader("KvHl"), design, {0, 2, 1, 1}, Callback));
            AEffect* e = plugin->getAeffect();
            // The panel the holder's idle calls paint, under the engine lock.
            std::unique_ptr<CSynth> synth(new CSynth());
            auto* editor = new CVstEditor(plugin.get(), synth.get(), nullptr);  // owned by the plug-in
            const uintptr_t parent = Headless::CreateForeign(0, 0, 200, 120);

            const int kBlocks = 150, kHolds = 150;
            std::atomic<bool> holderDone{false};
            std::thread holder([&] {
                // The host's window thread: it opens the editor, then calls in with its lock held.
                std::lock_guard<std::recursive_timed_mutex> first(host.lock);
                if (entry.entry == Entry::EditIdle)
                    e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(parent), 0.f);
            });
            holder.join();
            VstEvents none{};
            std::thread holding([&] {
                for (int k = 0; k < kHolds; ++k) {
                    std::lock_guard<std::recursive_timed_mutex> held(host.lock);
                    switch (entry.entry) {
                    case Entry::SetParameter: e->setParameter(e, 1, float(k % 10) / 10.f); break;
                    case Entry::ProcessEvents: e->dispatcher(e, effProcessEvents, 0, 0, &none, 0.f); break;
                    case Entry::EditIdle: {
                        // The window is the window thread's: this thread marks it in a turn, as
                        // the window thread does.
                        kv::wnd::WindowTurn turn;
                        if (CWnd* w = editor->GetWindow()) w->Invalidate();
                    }
                        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
                        break;
                    case Entry::SetProgram: e->dispatcher(e, effSetProgram, 0, k % 2, nullptr, 0.f); break;
                    case Entry::GetChunk: {
                        void* chunk = nullptr;
                        e->dispatcher(e, effGetChunk, 0, 0, &chunk, 0.f);
                        break;
                    }
                    }
                }
                holderDone = true;
            });
            // The audio thread: blocks, or block sizes for a delay that changes.
            std::thread causing([&] {
                host.causer = std::this_thread::get_id();
                float out[2][32] = {};
                float* outs[2] = {out[0], out[1]};
                for (int k = 0; k < kBlocks || !holderDone; ++k) {
                    if (cause.cause == Cause::IoChanged)
                        e->dispatcher(e, effSetBlockSize, 0, 32 + k % 2, nullptr, 0.f);
                    else
                        e->processReplacing(e, nullptr, outs, 32);
                    if (host.deadlocks > 0 || k > 100000) break;
                }
            });
            holding.join();
            causing.join();

            EXPECT_EQ(host.deadlocks.load(), 0) << "a callback waited for the host's lock for good";
            EXPECT_EQ(host.madeUnderEngineLock.load(), 0);
            EXPECT_EQ(host.madeOnOtherThread.load(), 0) << "a callback was made on another thread than its cause";
            const int blocks = design->Serial();
            switch (cause.cause) {
            case Cause::Automate: {
                ASSERT_EQ(int(host.automation.size()), blocks);
                for (int k = 0; k < blocks; ++k) ASSERT_EQ(host.automation[size_t(k)], float(k + 1)) << "in order";
                break;
            }
            case Cause::UpdateDisplay: EXPECT_EQ(host.displayUpdates, blocks); break;
            case Cause::MidiOut: {
                ASSERT_EQ(int(host.notes.size()), blocks);
                for (int k = 0; k < blocks; ++k) ASSERT_EQ(host.notes[size_t(k)], (k + 1) % 128) << "in order";
                break;
            }
            case Cause::IoChanged: EXPECT_GE(host.ioChanges, kBlocks); break;
            case Cause::GetTime: EXPECT_EQ(host.timeRequests, blocks); break;
            }
            plugin.reset();
            Headless::DestroyForeign(parent);
            g_host = nullptr;
        }
}

// The design's own automation comes back from a host that sets the parameter again inside the
// callback, as some hosts do: the design holds the value already and is not told twice.
TEST(HostLock, AutomationSetBackByTheHostInsideTheCallbackIsNotAppliedAgain) {
    ResetHost();
    auto* design = new FakeDesign(nullptr);
    std::unique_ptr<TestPlugin> plugin(new TestPlugin(MakeHeader("KvHb"), design, {0, 2, 0, 0},
        [](AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) -> VstIntPtr {
            if (opcode == audioMasterAutomate) effect->setParameter(effect, index, opt);
            return HostCallback(effect, opcode, index, value, ptr, opt);
        }));
    int index = 1;
    float value = 0.25f;
    void* args[2] = {&index, &value};
    {
        SynthLock lock;
        CVstPlugin::EngineCallback(plugin.get(), kSynthMsgAutomate, args);
        EXPECT_TRUE(Host().automation.empty()) << "no callback while the engine lock is held";
    }
    ASSERT_EQ(Host().automation.size(), 1u) << "made as the lock went";
    EXPECT_EQ(Host().automation[0], std::make_pair(1, 0.25f));
    EXPECT_TRUE(design->params.empty()) << "the value the host set back did not reach the design again";
}

}  // namespace
