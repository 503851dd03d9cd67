// The window layer belongs to its window thread. A chain on another thread (the audio thread, a
// worker, a timer's) reaches front-panel components, whose inputs may show, hide, set or redraw a
// window: they only mark the work there, and the window thread carries it out. These tests run with
// the layer's thread check on (KV_WINDOW_THREAD_CHECK, which every test has): a window touched off
// its thread ends the program at once, naming the call.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "components/gui/Dialogs.h"
#include "components/gui/TextComponents.h"
#include "engine/AudioScope.h"
#include "engine/ChainFrames.h"
#include "engine/module/ComponentFactory.h"
#include "platform/base/sharedatomic.h"
#include "tests/editor/editor_fixture.h"
#include "tools/testkit/watched_tests.h"

namespace {

using kv::wnd::Headless;
using Clock = std::chrono::steady_clock;

// The check is on in every test (the test properties set it); a program run by hand gets it too.
struct CheckOn {
    CheckOn() { setenv("KV_WINDOW_THREAD_CHECK", "1", 0); }
} g_checkOn;

// A front-panel type: tagged GUI, or with a View or Mouse connector, or with an edit area on its
// box (the text fields). A new type of these kinds joins the table by itself.
bool FrontPanelType(short type) {
    const ComponentTypeRow* row = FindComponentType(type);
    CSymbol* s = GetSymbol(type);
    if (!row || !row->className[0] || !HasOwnClass(type) || !s) return false;
    if (s->HasTag("GUI") || s->FindArea("editArea")) return true;
    for (int i = 0; i < s->m_inputs.GetSize(); i++) {
        const int code = static_cast<CPinSymbolIn*>(s->m_inputs[i])->m_code;
        if (code == PinCode::View || code == PinCode::Mouse) return true;
    }
    for (int i = 0; i < s->m_outputs.GetSize(); i++) {
        const int code = static_cast<CPinSymbolOut*>(s->m_outputs[i])->m_code;
        if (code == PinCode::View || code == PinCode::Mouse) return true;
    }
    return false;
}

// KV_WINDOW_THREAD_TYPES="18,103,171,285" keeps the rows of those types only (a run under
// helgrind, which takes minutes a row).
std::vector<short> FrontPanelTypes() {
    std::vector<short> types;
    const char* only = getenv("KV_WINDOW_THREAD_TYPES");
    for (int id = 1; id < g_symbolCount; id++) {
        if (!FrontPanelType(short(id))) continue;
        if (only && (std::string(",") + only + ",").find("," + std::to_string(id) + ",") == std::string::npos) continue;
        types.push_back(short(id));
    }
    return types;
}

std::string TypeName(short type) {
    const ComponentTypeRow* row = FindComponentType(type);
    return std::string(row && row->name[0] ? row->name : "type") + " (" + std::to_string(type) + ")";
}

// Every input a chain can give a component: a trigger and a MIDI event at each input, a redraw
// asked at each output, and the engine's redraw of the component. The engine lock is held.
void DriveEveryInput(CSynth* synth, CInstBase* c) {
    for (int i = 0; i < c->GetInputCount(); i++) {
        c->GetInput(i)->L2R_TriggerId(c->NextId());
        c->L2R_MidiEvent(c->NextId(), 0x90, 0, 60, 100, i);
        c->L2R_DataChange(c->NextId(), i);
    }
    for (int o = 0; o < c->GetOutputCount(); o++) c->R2L_Redraw(c->NextId(), o);
    synth->RequestRedraw(c, 0, nullptr, 0);
}

// A thread whose end the test waits for: it says it is done under a lock, and is let go. (helgrind
// 3.19 fails its own assertion on joining these threads, and sees no condition's signal on an i386
// C library of 2.34 or later: the end is polled under the lock, which gives it the order a join
// would.) What it says it under is shared with it, so that it outlives the thread's last
// instructions.
class TestThread {
public:
    explicit TestThread(std::function<void()> body) : m_end(std::make_shared<End>()) {
        m_thread = std::thread([end = m_end, body = std::move(body)] {
            body();
            std::lock_guard<std::mutex> hold(end->lock);
            end->done = true;
        });
    }
    ~TestThread() { Finish(); }
    // Waits for the body's end (a minute at most).
    void Finish() {
        if (!m_thread.joinable()) return;
        const auto until = Clock::now() + std::chrono::minutes(1);
        while (!Done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_thread.detach();
    }

private:
    struct End {
        std::mutex lock;
        bool done = false;
    };
    bool Done() {
        std::lock_guard<std::mutex> hold(m_end->lock);
        return m_end->done;
    }
    std::shared_ptr<End> m_end;
    std::thread m_thread;
};

// Another thread, as the host's audio thread: it drives the component's inputs again and again
// under the engine lock until it is stopped, and counts its rounds.
class OtherThread {
public:
    OtherThread(CSynth* synth, CInstBase* c) : m_thread([this, synth, c] {
        SynthAudioScope audio;
        while (!m_stop.load()) {
            {
                SynthLock lock;
                DriveEveryInput(synth, c);
            }
            ++m_rounds;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }) {}
    ~OtherThread() { Stop(); }
    void Stop() {
        m_stop = true;
        m_thread.Finish();
    }
    long Rounds() const { return m_rounds.load(); }

private:
    kv::SharedAtomic<bool> m_stop{false};
    kv::SharedAtomic<long> m_rounds{0};
    TestThread m_thread;
};

// Steps for the modal loops the window thread runs (a dialog, a box, a menu): each waits a
// moment, so that the other thread's asks come while the loop runs; a loop ends when they run out.
void ScriptModalSteps(int steps) {
    for (int i = 0; i < steps; i++) Headless::Script([] { std::this_thread::sleep_for(std::chrono::microseconds(300)); });
}

class WindowThreadTest : public edtest::EditorTest {
protected:
    // One round of the window thread's work with the type's windows: shown with its module (the
    // edit windows), given a press at its box (an in-place editor), its inputs triggered here
    // (dialogs, boxes and menus open, with a few script steps each), painted, and hidden again.
    void OpenAndClose(CInstBase* c) {
        const float zoom = m_mod->GetZoom();
        {
            SynthLock lock;
            c->OnShowView(m_wnd, 0, 0, zoom);
        }
        kv::wnd::Pump();
        ScriptModalSteps(8);
        {
            SynthLock lock;
            CMouseEvent press;
            press.m_code = 0;
            c->OnMouse(&press);
        }
        kv::wnd::Pump();
        {
            SynthLock lock;
            for (int i = 0; i < c->GetInputCount(); i++) c->GetInput(i)->L2R_TriggerId(c->NextId());
        }
        m_wnd->RepaintAll();
        kv::wnd::Pump();
        {
            SynthLock lock;
            c->OnHideView();
        }
        kv::wnd::Pump();
    }

    void Remove(CInstBase* c) {
        SynthLock lock;
        c->m_pParent->GetSchematic()->RemoveComponent(c);
        DeleteComponent(c);
    }
};

TEST_F(WindowThreadTest, EveryInputOfEveryFrontPanelTypeFromAnotherThreadLeavesTheWindowsToTheirThread) {
    const std::vector<short> types = FrontPanelTypes();
    int driven = 0;
    for (short type : types) {
        CInstBase* c = Add(type, 4, 4);
        if (!c) continue;  // a type the engine holds one of
        SCOPED_TRACE(TypeName(type));
        kvtest::NextStep(TypeName(type));
        OtherThread other(m_synth, c);
        // A few rounds of windows opened and closed, while the other thread has gone round a few
        // times too (bounded: a minute).
        const auto until = Clock::now() + std::chrono::minutes(1);
        int rounds = 0;
        while ((rounds < 3 || other.Rounds() < 3) && Clock::now() < until) {
            OpenAndClose(c);
            rounds++;
        }
        other.Stop();
        EXPECT_GE(other.Rounds(), 3) << TypeName(type) << ": the other thread made too few rounds";
        // What the other thread asked of the windows is done by the next serving.
        kv::wnd::Pump();
        ASSERT_TRUE(IsWindow(H())) << TypeName(type) << " took the editor's window with it";
        Remove(c);
        driven++;
    }
    RecordProperty("types", driven);
    // The dialogs, the text fields, the controls and the panel's parts.
    if (!getenv("KV_WINDOW_THREAD_TYPES")) {
        EXPECT_GT(driven, 80);
    }
}

// A Custom Dialog that a chain on the audio thread hides while the window thread runs it: the hide
// is only asked for there, and the dialog's loop ends on its next round, on the window thread,
// after the window work asked before it (a Multi-line Edit's text set by the same chain).
TEST_F(WindowThreadTest, ACustomDialogHiddenFromTheAudioThreadEndsOnItsThreadAfterWhatWasAskedBefore) {
    auto* dialog = static_cast<CInstCustomDialog*>(Add(285, 4, 4));
    auto* edit = static_cast<CInstMultiLineEdit*>(Add(25, 20, 4));
    CInstBase* text = Add(edtest::kString, 40, 4);
    ASSERT_TRUE(dialog && edit && text);
    Link(text, 0, edit, 0);
    CStringArray value;
    value.Add("set on the audio thread");
    text->SetValueStrings(value);
    {
        SynthLock lock;
        edit->OnShowView(m_wnd, 0, 0, m_mod->GetZoom());
    }
    ASSERT_NE(edit->m_pWnd, nullptr);
    // The loops' rounds: a minute in all, at most (the steps a loop leaves go to the next).
    ScriptModalSteps(200000);
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE(round);
        kv::SharedAtomic<bool> asked{false};
        TestThread audio([&] {
            SynthAudioScope scope;
            const auto until = Clock::now() + std::chrono::minutes(1);
            for (;;) {
                {
                    SynthLock lock;
                    if (dialog->m_pDialog) {
                        // A chain on the audio thread: the text, then the hide.
                        edit->L2R_TriggerId(edit->NextId(), 0);
                        dialog->GetInput(4)->L2R_TriggerId(dialog->NextId());
                        asked = true;
                        return;
                    }
                }
                if (Clock::now() > until) return;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        {
            SynthLock lock;
            dialog->GetInput(3)->L2R_TriggerId(dialog->NextId());  // shows it: back when it ends
        }
        const size_t left = Headless::ScriptLeft();
        audio.Finish();
        EXPECT_TRUE(asked.load());
        // Ended by the hide, not by a script that ran out.
        EXPECT_GT(left, 0u);
        EXPECT_EQ(dialog->m_pDialog, nullptr);
        // The text asked before the hide was shown by the window thread before the loop ended.
        CString shown;
        edit->m_pWnd->GetWindowText(shown);
        EXPECT_STREQ(shown.GetString(), "set on the audio thread");
        edit->m_pWnd->SetWindowText("");
    }
    {
        SynthLock lock;
        edit->OnHideView();
    }
}

// The layer's own rule: works asked from another thread run once each, on the window thread's next
// serving, in the order of their first asks; a work whose object went is not run.
TEST(WindowWorkTest, AskedWorkRunsOnTheWindowThreadOnceInTheOrderAsked) {
    kv::wnd::Init(kv::wnd::BackendKind::Headless);
    Headless::Reset();
    const std::thread::id windowThread = std::this_thread::get_id();
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    auto work = [&](int n) {
        return [&, n] {
            ran.push_back(n);
            threads.push_back(std::this_thread::get_id());
        };
    };
    kv::wnd::WindowWork a(work(1)), b(work(2)), c(work(3));
    auto gone = std::make_unique<kv::wnd::WindowWork>(work(4));
    std::thread other([&] {
        b.Ask();
        gone->Ask();
        a.Ask();
        b.Ask();  // asked again before it ran: once, in its first place
        c.Ask();
    });
    other.join();
    EXPECT_TRUE(a.Asked());
    gone.reset();
    EXPECT_TRUE(ran.empty());  // nothing runs on the asking thread
    kv::wnd::Pump();
    EXPECT_EQ(ran, (std::vector<int>{2, 1, 3}));
    for (const auto& t : threads) EXPECT_EQ(t, windowThread);
    EXPECT_FALSE(a.Asked());
    kv::wnd::Pump();
    EXPECT_EQ(ran.size(), 3u);
}

// The check itself: a window touched on another thread ends the program at once, and the message
// names the call.
TEST(WindowThreadCheckDeathTest, AWindowTouchedOffItsThreadEndsTheProgramNamingTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* call;
        void (*touch)(CWnd*);
    };
    const Row rows[] = {
        {"CWnd::EndModalLoop", [](CWnd* w) { w->EndModalLoop(IDCANCEL); }},
        {"CWnd::Invalidate", [](CWnd* w) { w->Invalidate(); }},
        {"CWnd::SetWindowText", [](CWnd* w) { w->SetWindowText("x"); }},
        {"CWnd::ShowWindow", [](CWnd* w) { w->ShowWindow(SW_HIDE); }},
    };
    for (const Row& row : rows) {
        EXPECT_DEATH(
            {
                kv::wnd::Init(kv::wnd::BackendKind::Headless);
                Headless::Reset();
                CWnd wnd;
                wnd.CreateEx(0, nullptr, "w", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
                std::thread other([&] { row.touch(&wnd); });
                other.join();
            },
            std::string(row.call) + ".* off the window thread")
            << row.call;
    }
}

}  // namespace
