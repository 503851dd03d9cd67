// A host that takes its own lock inside every callback, while another of its threads holds that
// lock around its calls into the plug-in, and each of those calls makes a callback of its own or
// waits for a lock of ours (the window turn). The plug-in holds no lock of its own while it calls
// the host, on any thread, so neither thread waits for the other for good; each callback is made
// on the thread that caused it, before the entry that caused it returns, in the order the design
// caused them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Synth.h"
#include "plugin/PluginEditor.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/msgpresenter.h"
#include "platform/win/ourlocks.h"
#include "platform/win/timers.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"
#include "tests/vstshell/shell_fixture.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watchdog.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#include "tests/vstshell/editor_idle.h"
#endif
#endif

using namespace shelltest;
using kv::wnd::Headless;

namespace {

// Under valgrind everything takes many times as long (an editor's open alone takes seconds).
int Slowness() {
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND) return 12;
#endif
    return 1;
}

// How long a callback waits for the host's lock: far longer than any entry holds it, so a
// callback that cannot have it in time is one that would wait for good in a host without a bound.
std::chrono::seconds HostLockBound() { return std::chrono::seconds(10 * Slowness()); }

// The bound of one case: a wait of ours that never ends would otherwise hang the test, and the
// watchdog ends the process naming the case.
int CaseBound() { return 120 * Slowness(); }

// What the threads caused the plug-in to tell the host, and what the host was told, per thread.
struct Tally {
    std::mutex lock;
    std::map<std::thread::id, int> caused, told;
    void Caused(int n = 1) {
        std::lock_guard<std::mutex> hold(lock);
        caused[std::this_thread::get_id()] += n;
    }
    void Told() {
        std::lock_guard<std::mutex> hold(lock);
        told[std::this_thread::get_id()] += 1;
    }
    // Whether every callback the calling thread caused has been made (on it).
    bool AllTold(std::thread::id thread) {
        std::lock_guard<std::mutex> hold(lock);
        return caused[thread] == told[thread];
    }
};

// The host's lock: recursive, and taken with a bound in the callbacks. Made of a mutex and a
// condition, which thread checkers follow. A callback that waits for it goes before the holding
// thread's next hold: the holder takes it again at once after letting it go, and on a loaded
// machine a waiter woken too late would find it taken every time, and wait its bound out (as if
// it waited for good) though nothing but the scheduler held it back.
class HostLock {
public:
    bool TryLockFor(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> hold(m_state);
        const std::thread::id self = std::this_thread::get_id();
        ++m_waiting;
        const bool got = m_free.wait_for(hold, bound, [&] { return m_depth == 0 || m_owner == self; });
        --m_waiting;
        m_free.notify_all();  // a holder waiting for the waiters to go looks again
        if (!got) return false;
        m_owner = self;
        ++m_depth;
        return true;
    }
    // The holder's hold: after every callback that waits for the lock.
    void lock() {
        std::unique_lock<std::mutex> hold(m_state);
        const std::thread::id self = std::this_thread::get_id();
        m_free.wait(hold, [&] { return m_owner == self || (m_depth == 0 && m_waiting == 0); });
        m_owner = self;
        ++m_depth;
    }
    void unlock() {
        std::lock_guard<std::mutex> hold(m_state);
        if (--m_depth > 0) return;
        m_owner = std::thread::id();
        m_free.notify_all();
    }

private:
    std::mutex m_state;
    std::condition_variable m_free;
    std::thread::id m_owner;
    int m_depth = 0;
    int m_waiting = 0;  // callbacks waiting in TryLockFor
};

// The host: one lock, taken in every callback with a bound and held by the holding thread around
// its calls into the plug-in.
struct LockingHost {
    HostLock lock;
    std::atomic<int> deadlocks{0};
    std::atomic<int> underOurLocks{0};
    Tally tally;
    std::mutex seenLock;
    std::vector<float> blockAutomation, idleAutomation;  // parameters 0 and 1, in the order told
    std::vector<int> notes;                               // MIDI out note numbers of the causing thread
    std::atomic<std::thread::id> causer{};
    int causerTimeRequests = 0, wantMidi = 0, tempo = 0;
};
LockingHost* g_host = nullptr;

VstIntPtr VSTCALLBACK Callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float opt) {
    if (opcode == audioMasterVersion) return 2400;
    LockingHost& h = *g_host;
    if (kv::OurLocksHeld() > 0 || g_synthMutex.HeldByThisThread() > 0) ++h.underOurLocks;
    if (!h.lock.TryLockFor(HostLockBound())) {
        ++h.deadlocks;
        return 0;
    }
    const bool causer = std::this_thread::get_id() == h.causer.load();
    VstIntPtr answer = 1;
    switch (opcode) {
    case audioMasterAutomate:
    case audioMasterUpdateDisplay:
    case audioMasterIOChanged:
    case audioMasterProcessEvents: h.tally.Told(); break;
    default: break;
    }
    {
        std::lock_guard<std::mutex> seen(h.seenLock);
        switch (opcode) {
        case audioMasterAutomate:
            if (index == 0) h.blockAutomation.push_back(opt);
            if (index == 1 && causer) h.idleAutomation.push_back(opt);
            break;
        case audioMasterGetTime: {
            if (causer) ++h.causerTimeRequests;
            static thread_local VstTimeInfo time;
            time = VstTimeInfo{};
            time.sampleRate = 44100.;
            time.tempo = double(++h.tempo);
            time.flags = kVstTempoValid;
            answer = reinterpret_cast<VstIntPtr>(&time);
            break;
        }
        case audioMasterWantMidi: ++h.wantMidi; break;
        case audioMasterProcessEvents:
            if (causer) {
                const VstEvents* events = static_cast<const VstEvents*>(ptr);
                for (int i = 0; i < events->numEvents; ++i)
                    h.notes.push_back(reinterpret_cast<const VstMidiEvent*>(events->events[i])->midiData[1]);
            }
            break;
        default: break;
        }
    }
    h.lock.unlock();
    return answer;
}

// What the causing thread makes the plug-in call the host for, again and again.
enum class Cause { BlockAutomation, IdleAutomation, UpdateDisplay, MidiOut, IoChanged, WantMidi, GetTime };
// What the holding thread calls with the host's lock held.
enum class Entry { SetParameter, SetProgram, ProcessEvents, EditIdle, GetChunk, EditOpen };

// Set by each thread as its entry begins: the MIDI out of one entry goes to the host as one
// callback, however many events it carries.
thread_local bool t_midiOutTallied = false;
void EntryBegins() { t_midiOutTallied = false; }

// A design that makes its plug-in call the host from every entry that reaches it: a block, a
// parameter or program set by the host, the host's time in effProcessEvents (on the holding
// thread), the editor's update in an idle (as a click on its panel would). Every call it causes is
// tallied on the causing thread.
class CallingDesign : public FakeDesign {
public:
    CallingDesign(Cause cause, Tally& tally) : FakeDesign(nullptr), m_cause(cause), m_tally(tally) {}
    void ProcessBlock(float** in, float** out, int frames, int offset, BYTE playing, BYTE replacing) override {
        FakeDesign::ProcessBlock(in, out, frames, offset, playing, replacing);
        entered.clear();  // the log would grow for every block
        const int serial = ++m_blocks;
        switch (m_cause) {
        case Cause::BlockAutomation: Automate(0, float(serial)); break;
        case Cause::UpdateDisplay: UpdateDisplay(); break;
        case Cause::MidiOut: MidiOut(serial % 128); break;
        default: break;
        }
    }
    // A host's parameter: the display changes with it.
    void SetParameter(int index, float value) override {
        params[index] = value;
        UpdateDisplay();
    }
    // A program change sets a parameter, which the host is told of, and changes the display.
    void SetProgram(int p) override {
        program = p;
        Automate(2, float(p));
        UpdateDisplay();
    }
    // A tempo change from the holding thread's effProcessEvents makes MIDI out.
    void SetHostTiming(CInstBase*, float, float tempo) override {
        if (std::this_thread::get_id() == midiOnTiming) MidiOut(int(tempo) % 128);
    }
    // The editor's update: the panel automates a parameter.
    std::function<void()> TakeRedraws() override {
        entered.clear();
        Automate(1, float(++m_idles));
        return nullptr;
    }
    // A delay that changes at every block size the host sets: the plug-in tells the host.
    void SetBlockSize(int frames) override {
        if (frames != m_delay) m_tally.Caused();
        m_delay = frames;
    }
    int GetDelay() override { return m_delay; }
    int Blocks() const { return m_blocks; }
    std::atomic<std::thread::id> midiOnTiming{};

private:
    void Automate(int index, float value) {
        void* args[2] = {&index, &value};
        m_tally.Caused();
        CVstPlugin::EngineCallback(plugin, kSynthMsgAutomate, args);
    }
    void UpdateDisplay() {
        m_tally.Caused();
        CVstPlugin::EngineCallback(plugin, kSynthMsgUpdateDisplay, nullptr);
    }
    void MidiOut(int note) {
        short values[4] = {0x90, 0, short(note), 100};
        void* args[4] = {&values[0], &values[1], &values[2], &values[3]};
        if (!t_midiOutTallied) m_tally.Caused();
        t_midiOutTallied = true;
        CVstPlugin::EngineCallback(plugin, kSynthMsgMidiOut, args);
    }

    Cause m_cause;
    Tally& m_tally;
    int m_blocks = 0, m_idles = 0, m_delay = 0;
};

// The one table of what the plug-in tells a host against what the host calls with its lock held:
// every cause is tried against every entry. A new callback joins it as a Cause (what the design,
// the causing thread's loop below and the check after the run do for it); a new entry that a host
// may call under its lock, as an Entry.
const struct {
    const char* name;
    Cause cause;
} kCauses[] = {{"automation from a block", Cause::BlockAutomation},
               {"automation from an editor idle", Cause::IdleAutomation},
               {"updateDisplay from a block", Cause::UpdateDisplay},
               {"MIDI out from a block", Cause::MidiOut},
               {"ioChanged from effSetBlockSize", Cause::IoChanged},
               {"wantMidi from effMainsChanged", Cause::WantMidi},
               {"getTime from a block", Cause::GetTime}};
const struct {
    const char* name;
    Entry entry;
} kEntries[] = {{"setParameter (updateDisplay)", Entry::SetParameter},
                {"effSetProgram (automation, updateDisplay)", Entry::SetProgram},
                {"effProcessEvents (MIDI out)", Entry::ProcessEvents},
                {"effEditIdle of a busy panel (a paint, automation from the panel)", Entry::EditIdle},
                {"effGetChunk", Entry::GetChunk},
                {"effEditOpen (the window turn)", Entry::EditOpen}};

TEST(HostCallbacks, NoLockOfOursIsHeldInACallbackSoAHostThatLocksInCallbacksNeverDeadlocks) {
    for (const auto& cause : kCauses)
        for (const auto& entry : kEntries) {
            const std::string name = std::string(cause.name) + " against " + entry.name;
            SCOPED_TRACE(name);
            kvtest::Watchdog watchdog;
            watchdog.Step("deadlock: " + name, CaseBound());
            UseHeadlessWindows();
            CVstEditor::ResetProcessRect();
            LockingHost host;
            g_host = &host;
            auto* design = new CallingDesign(cause.cause, host.tally);
            design->view.zoom = 8.f;
            design->view.width = 20.f;
            design->view.height = 12.f;
            std::unique_ptr<TestPlugin> plugin(new TestPlugin(MakeHeader("KvHc"), design, {0, 2, 1, 1}, Callback));
            AEffect* e = plugin->getAeffect();
            std::unique_ptr<CSynth> synth(new CSynth());  // the panel the window's paints read
            auto* editor = new CVstEditor(plugin.get(), synth.get(), nullptr);  // owned by the plug-in
            const uintptr_t parent = Headless::CreateForeign(0, 0, 200, 120);
            e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(parent), 0.f);

            const int kRounds = 120 / Slowness();
            std::atomic<bool> holderDone{false}, causerDone{false};
            std::atomic<int> notToldBeforeReturn{0};
            // The host's time changes its tempo at every request: the timing listener hears of it.
            plugin->m_timingListeners.push_back(reinterpret_cast<CInstBase*>(uintptr_t(0x10)));
            VstEvents none{};
            std::thread holding([&] {
                design->midiOnTiming = std::this_thread::get_id();
                for (int k = 0; k < kRounds && host.deadlocks == 0; ++k) {
                    std::lock_guard<HostLock> held(host.lock);
                    // The host's own work under its lock, before it calls in.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    EntryBegins();
                    switch (entry.entry) {
                    case Entry::SetParameter: e->setParameter(e, 1, float(k % 10) / 10.f); break;
                    case Entry::SetProgram: e->dispatcher(e, effSetProgram, 0, k % 2, nullptr, 0.f); break;
                    case Entry::ProcessEvents: e->dispatcher(e, effProcessEvents, 0, 0, &none, 0.f); break;
                    case Entry::EditIdle: {
                        // A panel that always has something to draw: the idle paints, under the
                        // engine lock, while the causing thread calls the host. The window is the
                        // window thread's: this thread marks it in a turn, as that thread does.
                        {
                            kv::wnd::WindowTurn turn;
                            if (CWnd* w = editor->GetWindow()) w->Invalidate();
                        }
                        editor->postUpdate();
                        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
                        break;
                    }
                    case Entry::GetChunk: {
                        void* chunk = nullptr;
                        e->dispatcher(e, effGetChunk, 0, 0, &chunk, 0.f);
                        break;
                    }
                    case Entry::EditOpen:
                        e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(parent), 0.f);
                        break;
                    }
                    if (!host.tally.AllTold(std::this_thread::get_id())) ++notToldBeforeReturn;
                }
                holderDone = true;
            });
            int causerRounds = 0;
            std::thread causing([&] {
                host.causer = std::this_thread::get_id();
                float out[2][32] = {};
                float* outs[2] = {out[0], out[1]};
                for (int k = 0; (k < kRounds || !holderDone) && host.deadlocks == 0 && k < 100000; ++k, ++causerRounds) {
                    EntryBegins();
                    switch (cause.cause) {
                    case Cause::IdleAutomation:
                        editor->postUpdate();
                        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
                        break;
                    case Cause::IoChanged: e->dispatcher(e, effSetBlockSize, 0, 32 + k % 2, nullptr, 0.f); break;
                    case Cause::WantMidi:
                        e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
                        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
                        break;
                    default: e->processReplacing(e, nullptr, outs, 32); break;
                    }
                    if (!host.tally.AllTold(std::this_thread::get_id())) ++notToldBeforeReturn;
                }
                causerDone = true;
            });
            holding.join();
            causing.join();

            EXPECT_EQ(host.deadlocks.load(), 0) << "a callback waited for the host's lock for good";
            EXPECT_EQ(host.underOurLocks.load(), 0) << "a callback was made with a lock of ours held";
            EXPECT_EQ(notToldBeforeReturn.load(), 0)
                << "an entry returned before the host was told what it caused, on its thread";
            {
                std::lock_guard<std::mutex> hold(host.tally.lock);
                EXPECT_EQ(host.tally.caused, host.tally.told) << "every callback made, on the thread that caused it";
            }
            if (host.deadlocks == 0) {
                // The causing thread's calls, in the order it caused them.
                switch (cause.cause) {
                case Cause::BlockAutomation:
                    ASSERT_EQ(int(host.blockAutomation.size()), design->Blocks());
                    for (int k = 0; k < design->Blocks(); ++k)
                        ASSERT_EQ(host.blockAutomation[size_t(k)], float(k + 1)) << "in order";
                    break;
                case Cause::IdleAutomation:
                    ASSERT_FALSE(host.idleAutomation.empty());
                    for (size_t k = 1; k < host.idleAutomation.size(); ++k)
                        ASSERT_LT(host.idleAutomation[k - 1], host.idleAutomation[k]) << "in order";
                    break;
                case Cause::MidiOut:
                    ASSERT_EQ(int(host.notes.size()), design->Blocks());
                    for (int k = 0; k < design->Blocks(); ++k)
                        ASSERT_EQ(host.notes[size_t(k)], (k + 1) % 128) << "in order";
                    break;
                case Cause::WantMidi: EXPECT_GE(host.wantMidi, causerRounds); break;
                case Cause::GetTime: EXPECT_EQ(host.causerTimeRequests, design->Blocks()); break;
                default: break;
                }
            }
            plugin.reset();
            Headless::DestroyForeign(parent);
            g_host = nullptr;
        }
}

// The design's own automation comes back from a host that sets the parameter again inside the
// callback, as some hosts do: the design holds the value already and is not told twice.
TEST(HostCallbacks, AutomationSetBackByTheHostInsideTheCallbackIsNotAppliedAgain) {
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

// A front panel with one button whose presses, modulo 2, are parameter 0, in a design with two
// programs.
class ButtonAndPrograms : public DesignBuilder {
public:
    ButtonAndPrograms() {
        CInstBase* redraw = nullptr;
        CInstBase* face = Backdrop("1,1,6,3", "(255:90:90:100)", &redraw);
        PressesModulo2(PressOn(face, "1,1,6,3"), 2, "2");
        Finish(14, 8);
    }
};

// The case as a host met it: the window thread's clicks on the panel (served in its effEditIdle)
// automate a parameter, while the host's other thread, holding the lock the host takes in its
// callbacks, changes programs, each of which tells the host through updateDisplay.
TEST(HostCallbacks, PanelClicksWhileAnotherHostThreadChangesProgramsUnderTheHostsLock) {
    kvtest::Watchdog watchdog;
    watchdog.Step("deadlock: panel clicks against program changes", CaseBound());
    UseHeadlessWindows();
    LockingHost host;
    g_host = &host;
    std::unique_ptr<CVstPlugin> plugin(ButtonAndPrograms().MakePlugin(Callback, 2, "KvPc", "Clicks"));
    AEffect* e = plugin->getAeffect();
    const int kClicks = 7;
    std::atomic<bool> clicking{true};
    std::atomic<int> changes{0};
    int clicks = 0, clicksTold = 0, clicksAfterAChange = 0;
    std::thread window([&] {
        const uintptr_t parent = Headless::CreateForeign(0, 0, 300, 200);
        EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(parent), 0.f), 1);
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
        HWND hwnd = static_cast<CVstEditor*>(plugin->getEditor())->GetWindow()->GetSafeHwnd();
        const std::thread::id self = std::this_thread::get_id();
        int seen = changes.load();
        for (; clicks < kClicks && host.deadlocks == 0; ++clicks) {
            // Each click comes after the other thread's next program change (a minute at most),
            // so that the clicks and the changes meet however the threads are scheduled.
            if (kvtest::WaitUntil(60, [&] { return changes.load() > seen || host.deadlocks > 0; }))
                ++clicksAfterAChange;
            seen = changes.load();
            int before;
            {
                std::lock_guard<std::mutex> hold(host.tally.lock);
                before = host.tally.told[self];
            }
            {
                // Served in the window thread's turn, as its idle serves the clicks it finds.
                kv::wnd::WindowTurn turn;
                Headless::Click(hwnd, 0, 20, 16);
            }
            e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
            std::lock_guard<std::mutex> hold(host.tally.lock);
            if (host.tally.told[self] > before) ++clicksTold;
        }
        clicking = false;
        e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
        Headless::DestroyForeign(parent);
    });
    std::thread holding([&] {
        for (; clicking && host.deadlocks == 0; ++changes) {
            std::lock_guard<HostLock> held(host.lock);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            e->dispatcher(e, effSetProgram, 0, changes % 2, nullptr, 0.f);
        }
    });
    window.join();
    holding.join();
    EXPECT_EQ(host.deadlocks.load(), 0) << "clicks that deadlocked, of " << clicks;
    EXPECT_EQ(host.underOurLocks.load(), 0);
    EXPECT_EQ(clicksTold, kClicks) << "each click told the host before its idle returned";
    EXPECT_EQ(clicksAfterAChange, kClicks) << "the other thread changed no program between two clicks (waited a minute)";
    plugin.reset();
    EndPlugin(plugin);
    g_host = nullptr;
}

// A design whose every block reports changes to the host one after the other: parameter 0 twice,
// program 1, parameter 1, program 0 again.
class ChangingDesign : public FakeDesign {
public:
    ChangingDesign() : FakeDesign(nullptr) { programNames[1] = "Second"; }
    void ProcessBlock(float** in, float** out, int frames, int offset, BYTE playing, BYTE replacing) override {
        FakeDesign::ProcessBlock(in, out, frames, offset, playing, replacing);
        Automate(0, 0.25f);
        Automate(0, 0.5f);
        ChangeProgram(1);
        Automate(1, 0.75f);
        ChangeProgram(0);
    }

private:
    void Automate(int index, float value) {
        params[index] = value;
        void* args[2] = {&index, &value};
        CVstPlugin::EngineCallback(plugin, kSynthMsgAutomate, args);
    }
    void ChangeProgram(int p) {
        program = p;
        CVstPlugin::EngineCallback(plugin, kSynthMsgUpdateDisplay, nullptr);
    }
};

// What a host read inside a callback.
struct ReadInside {
    VstInt32 opcode;
    VstInt32 index;
    float value;                       // what the callback reports (automation)
    float parameter0, parameter1;      // getParameter inside it
    VstIntPtr program;                 // effGetProgram inside it
    std::string name;                  // effGetProgramName inside it
    VstIntPtr programElsewhere;        // effGetProgram from another thread meanwhile
    float parameter0Elsewhere;
};
std::vector<ReadInside> g_read;

VstIntPtr VSTCALLBACK ReadingHost(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    if (opcode != audioMasterAutomate && opcode != audioMasterUpdateDisplay) return opcode == audioMasterVersion ? 2400 : 0;
    ReadInside r{opcode, index, opt, 0, 0, 0, "", 0, 0};
    r.parameter0 = e->getParameter(e, 0);
    r.parameter1 = e->getParameter(e, 1);
    r.program = e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.f);
    char name[kVstMaxProgNameLen + 1] = {};
    e->dispatcher(e, effGetProgramName, 0, 0, name, 0.f);
    r.name = name;
    std::thread([&] {
        r.programElsewhere = e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.f);
        r.parameter0Elsewhere = e->getParameter(e, 0);
    }).join();
    g_read.push_back(r);
    return 1;
}

// A host that reads the plug-in inside a callback reads what the callback reports: the value of
// the parameter it automates, and the program as it was when the design made the change; another
// thread (and the other parameter) reads the values now, those of the block's end.
TEST(HostCallbacks, InsideACallbackTheHostReadsTheChangeItReports) {
    ResetHost();
    g_read.clear();
    auto* design = new ChangingDesign;
    std::unique_ptr<TestPlugin> plugin(new TestPlugin(MakeHeader("KvRd"), design, {0, 2, 0, 0}, ReadingHost));
    AEffect* e = plugin->getAeffect();
    float out[2][16] = {};
    float* outs[2] = {out[0], out[1]};
    e->processReplacing(e, nullptr, outs, 16);

    const struct {
        VstInt32 opcode;
        float value, parameter0, parameter1;
        VstIntPtr program;
        const char* name;
    } expected[] = {{audioMasterAutomate, 0.25f, 0.25f, 0.75f, 0, "Program 1"},
                    {audioMasterAutomate, 0.5f, 0.5f, 0.75f, 0, "Program 1"},
                    {audioMasterUpdateDisplay, 0.f, 0.5f, 0.75f, 1, "Second"},
                    {audioMasterAutomate, 0.75f, 0.5f, 0.75f, 1, "Second"},
                    {audioMasterUpdateDisplay, 0.f, 0.5f, 0.75f, 0, "Program 1"}};
    ASSERT_EQ(g_read.size(), std::size(expected));
    for (size_t k = 0; k < g_read.size(); ++k) {
        SCOPED_TRACE(k);
        const ReadInside& r = g_read[k];
        EXPECT_EQ(r.opcode, expected[k].opcode);
        if (r.opcode == audioMasterAutomate) {
            EXPECT_EQ(r.value, expected[k].value);
        }
        EXPECT_EQ(r.parameter0, expected[k].parameter0);
        EXPECT_EQ(r.parameter1, expected[k].parameter1);
        EXPECT_EQ(r.program, expected[k].program);
        EXPECT_EQ(r.name, expected[k].name);
        EXPECT_EQ(r.programElsewhere, 0) << "another thread reads the program now";
        EXPECT_EQ(r.parameter0Elsewhere, 0.5f) << "another thread reads the parameter now";
    }
    // Outside the callbacks, the values now.
    EXPECT_EQ(e->getParameter(e, 0), 0.5f);
    EXPECT_EQ(e->getParameter(e, 1), 0.75f);
    EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.f), 0);
}

// What closes the instance inside a callback, and what the host was told after it.
struct Closing {
    AEffect* effect = nullptr;
    int closes = 0, toldAfter = 0;
    std::thread::id thread;
};
Closing g_closing;

VstIntPtr VSTCALLBACK ClosingHost(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterAutomate:
    case audioMasterUpdateDisplay:
    case audioMasterIOChanged:
    case audioMasterProcessEvents:
    case audioMasterWantMidi:
        if (g_closing.closes > 0) {
            ++g_closing.toldAfter;
            return 0;
        }
        if (e != g_closing.effect || std::this_thread::get_id() != g_closing.thread) return 0;
        ++g_closing.closes;
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
        return 1;
    default: return 0;
    }
}

// A design that reports two changes from every entry that reaches it.
class TwiceDesign : public FakeDesign {
public:
    explicit TwiceDesign(std::vector<std::string>* log) : FakeDesign(log) {}
    void ProcessBlock(float** in, float** out, int frames, int offset, BYTE playing, BYTE replacing) override {
        FakeDesign::ProcessBlock(in, out, frames, offset, playing, replacing);
        Twice(kSynthMsgAutomate);
    }
    void SetProgram(int p) override {
        program = p;
        Twice(kSynthMsgUpdateDisplay);
    }
    std::function<void()> TakeRedraws() override {
        Twice(kSynthMsgAutomate);
        return nullptr;
    }
    void SetBlockSize(int frames) override { delay = frames; }
    int GetDelay() override { return delay; }
    void Twice(UINT message) {
        for (int k = 0; k < 2; ++k) {
            int index = 0;
            float value = float(k);
            void* args[2] = {&index, &value};
            CVstPlugin::EngineCallback(plugin, message, args);
        }
    }
    int delay = 0;
};

// A host may close the instance inside a callback, on the thread the callback came on: the close
// does not wait for that call, the calls still queued behind it are dropped, and the entry that
// caused the call returns touching nothing of the instance.
TEST(HostCallbacks, AHostMayCloseTheInstanceInsideACallback) {
    const struct {
        const char* name;
        std::function<void(TestPlugin*, CVstEditor*)> entry;
    } rows[] = {
        {"automation from processReplacing",
         [](TestPlugin* p, CVstEditor*) {
             float out[2][16] = {};
             float* outs[2] = {out[0], out[1]};
             AEffect* e = p->getAeffect();
             e->processReplacing(e, nullptr, outs, 16);
         }},
        {"updateDisplay from effSetProgram",
         [](TestPlugin* p, CVstEditor*) {
             AEffect* e = p->getAeffect();
             e->dispatcher(e, effSetProgram, 0, 1, nullptr, 0.f);
         }},
        {"ioChanged from effMainsChanged, before wantMidi",
         [](TestPlugin* p, CVstEditor*) {
             AEffect* e = p->getAeffect();
             e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
         }},
        {"MIDI out from effProcessEvents",
         [](TestPlugin* p, CVstEditor*) {
             {
                 SynthLock lock;
                 short values[4] = {0x90, 0, 60, 100};
                 void* args[4] = {&values[0], &values[1], &values[2], &values[3]};
                 CVstPlugin::EngineCallback(p, kSynthMsgMidiOut, args);
             }
             AEffect* e = p->getAeffect();
             VstEvents none{};
             e->dispatcher(e, effProcessEvents, 0, 0, &none, 0.f);
         }},
        {"automation from effEditIdle",
         [](TestPlugin* p, CVstEditor* editor) {
             AEffect* e = p->getAeffect();
             // The editor's first drawing is on the screen: the next idle takes the queue.
             ASSERT_TRUE(shelltest::IdleUntilShown(e));
             editor->postUpdate();
             e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kvtest::Watchdog watchdog;
        watchdog.Step("deadlock: " + std::string(row.name), CaseBound());
        UseHeadlessWindows();
        CVstEditor::ResetProcessRect();
        std::vector<std::string> log;
        g_closing = Closing{};
        auto* design = new TwiceDesign(&log);
        design->delay = 64;  // a delay the resume reports
        design->view.zoom = 8.f;
        design->view.width = 20.f;
        design->view.height = 12.f;
        auto* plugin = new TestPlugin(MakeHeader("KvCl"), design, {0, 2, 1, 1}, ClosingHost);
        AEffect* e = plugin->getAeffect();
        std::unique_ptr<CSynth> synth(new CSynth());
        auto* editor = new CVstEditor(plugin, synth.get(), nullptr);
        const uintptr_t parent = Headless::CreateForeign(0, 0, 200, 120);
        e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(parent), 0.f);
        g_closing = Closing{e, 0, 0, std::this_thread::get_id()};

        row.entry(plugin, editor);
        EXPECT_EQ(g_closing.closes, 1);
        EXPECT_EQ(g_closing.toldAfter, 0) << "a call queued behind the one that closed was made";
        EXPECT_NE(std::find(log.begin(), log.end(), "design deleted"), log.end()) << "the instance was not closed";
        Headless::DestroyForeign(parent);
    }
}

// A panel whose click starts a Timer (every tick flips parameter 0, which the host is told of)
// and opens a Message Box.
CVstPlugin* MakeTickingBoxPanel(audioMasterCallback host) {
    const short kTimer = 327, kMessageBox = 18;
    DesignBuilder d;
    CInstBase* redraw = nullptr;
    CInstBase* press = d.PressOn(d.Backdrop("1,1,6,3", "(255:90:90:100)", &redraw), "1,1,6,3");
    CInstBase* timer = d.Place(kTimer);
    d.Connect(d.Value(29, "50"), 0, timer, 0);
    d.Connect(press, 2, timer, 1);
    d.Connect(press, 2, d.Place(kMessageBox), 0);
    d.PressesModulo2(timer, 0);
    d.Finish(14, 8);
    return d.MakePlugin(host, 1, "KvTb", "Ticks");
}

int ShowBoxOnTheWindowThread(const char* text, const char* caption, unsigned type, int answer) {
    return kv::wnd::IsWindowThread() ? kv::wnd::RunMessageBox(text, caption, type, nullptr) : answer;
}

// While a box of the design is up, what its Timer automates goes to the host from the box's loop,
// with the window turn let go meanwhile: a host thread that holds the host's lock and opens
// another instance's editor (which waits for the turn) stops neither.
TEST(HostCallbacks, ABoxsLoopMakesItsCallsWithoutTheWindowTurn) {
    kvtest::Watchdog watchdog;
    watchdog.Step("deadlock: a box's calls against effEditOpen", CaseBound());
    UseHeadlessWindows();
    kv::SetMessagePresenter(ShowBoxOnTheWindowThread);
    LockingHost host;
    g_host = &host;
    kv::ThreadTimerLoop timers;  // the host's window thread serves the timers set on it
    std::unique_ptr<CVstPlugin> a(MakeTickingBoxPanel(Callback));
    auto* otherDesign = new FakeDesign(nullptr);
    otherDesign->view.zoom = 8.f;
    otherDesign->view.width = 20.f;
    otherDesign->view.height = 12.f;
    std::unique_ptr<TestPlugin> b(new TestPlugin(MakeHeader("KvOb"), otherDesign, {0, 2, 0, 0}, Callback));
    std::unique_ptr<CSynth> synth(new CSynth());
    new CVstEditor(b.get(), synth.get(), nullptr);  // owned by b
    AEffect* ea = a->getAeffect();
    AEffect* eb = b->getAeffect();
    const uintptr_t parentA = Headless::CreateForeign(0, 0, 300, 200), parentB = Headless::CreateForeign(400, 0, 300, 200);
    ASSERT_EQ(ea->dispatcher(ea, effEditOpen, 0, 0, reinterpret_cast<void*>(parentA), 0.f), 1);
    ASSERT_TRUE(shelltest::IdleUntilShown(ea));
    const HWND wa = static_cast<CVstEditor*>(a->getEditor())->GetWindow()->GetSafeHwnd();

    const int kTicks = 4, kOpens = 2;
    std::atomic<bool> boxUp{false}, boxDone{false};
    std::atomic<int> opens{0};
    std::thread holding([&] {
        while (!boxUp && !boxDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!boxDone && host.deadlocks == 0) {
            {
                std::lock_guard<HostLock> held(host.lock);
                eb->dispatcher(eb, effEditOpen, 0, 0, reinterpret_cast<void*>(parentB), 0.f);
            }
            ++opens;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto ticksHeard = [&] {
        std::lock_guard<std::mutex> seen(host.seenLock);
        return int(host.blockAutomation.size());
    };
    int ticksUnderBox = 0, opensUnderBox = 0;
    const auto since = std::chrono::steady_clock::now();
    std::function<void()> step = [&] {
        if (!boxUp) Headless::MouseUp(wa, 0, 20, 16);
        boxUp = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ticksUnderBox = ticksHeard();
        opensUnderBox = opens;
        const bool late = std::chrono::steady_clock::now() - since > std::chrono::seconds(60);
        if ((ticksUnderBox < kTicks || opensUnderBox < kOpens) && !late && host.deadlocks == 0) Headless::Script(step);
    };
    Headless::Script(step);
    {
        kv::wnd::WindowTurn turn;  // the host's idle: the click comes in it
        Headless::MouseDown(wa, 0, 20, 16);
    }
    boxDone = true;
    holding.join();

    EXPECT_TRUE(boxUp) << "no box came up";
    EXPECT_EQ(host.deadlocks.load(), 0);
    EXPECT_EQ(host.underOurLocks.load(), 0) << "a call from the box's loop was made holding a lock of ours";
    EXPECT_GE(ticksUnderBox, kTicks) << "the host heard the Timer's ticks while the box was up";
    EXPECT_GE(opensUnderBox, kOpens) << "the other editor opened while the box was up";
    ea->dispatcher(ea, effEditClose, 0, 0, nullptr, 0.f);
    b.reset();
    a.reset();
    EndPlugin(a);
    kv::SetMessagePresenter(kv::wnd::ScreenMessagePresenter());
    Headless::DestroyForeign(parentA);
    Headless::DestroyForeign(parentB);
    g_host = nullptr;
}

}  // namespace
