// A busy panel's editor reopened, resized and closed while its drawer still draws, with the host's
// audio thread playing all the while: the process calls go on. The drawer is held in the middle of
// its work until the test lets it go, so what is checked is an order of events (calls that ran to
// their end while the drawer was held), never a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/PluginEditor.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"
#include "tests/vstshell/shell_fixture.h"
#include "tools/panelbench/designs.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watchdog.h"

using kv::wnd::Headless;

// The window's friend (SchematicWnd.h): hands its drawer a job, as the window's drawings are, and
// tells how many threads wait for the drawer to be done.
class CSchematicWndTest {
public:
    static void HandAside(CSchematicWnd* window, std::function<void()> job) { window->m_pAside->Hand(std::move(job)); }
    static int Settling(CSchematicWnd* window) { return window->m_pAside ? window->m_pAside->Settling() : 0; }
};

namespace {

const int kCallsWhileHeld = 10;
const double kBoundSeconds = 20;

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// A job that keeps the drawer until the test lets it go.
class DrawerHold {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool Entered() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entered;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false, m_open = false;
};

// The events of a row, numbered in the order they happened.
class Events {
public:
    long Stamp() { return ++m_next; }

private:
    std::atomic<long> m_next{0};
};

// The host's audio thread: process calls back to back until told to stop, each numbered where it
// began and where it ended.
class AudioThread {
public:
    AudioThread(AEffect* e, Events& events) : m_events(events) {
        m_thread = std::thread([this, e] {
            float in[2][256] = {}, out[8][256] = {};
            float* ins[2] = {in[0], in[1]};
            float* outs[8];
            for (int c = 0; c < 8; c++) outs[c] = out[c];
            while (!m_stop.load()) {
                const long start = m_events.Stamp();
                e->processReplacing(e, ins, outs, 256);
                const long end = m_events.Stamp();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_calls.emplace_back(start, end);
            }
            m_stopped = true;
        });
    }
    ~AudioThread() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // The calls that began after event `after` and have ended.
    int EndedSince(long after) {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const auto& call : m_calls) n += call.first > after;
        return n;
    }
    void Stop() { m_stop = true; }
    bool Stopped() const { return m_stopped.load(); }

private:
    Events& m_events;
    std::mutex m_mutex;
    std::vector<std::pair<long, long>> m_calls;
    std::atomic<bool> m_stop{false}, m_stopped{false};
    std::thread m_thread;
};

// Idles the editor until `count` of its drawings in all have reached the screen (the panel's Timer
// asks for drawings all the time: the editor never settles).
bool IdleUntilPresented(AEffect* e, CVstEditor* editor, long count) {
    return kvtest::WaitUntil(kBoundSeconds, [&] {
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
        return editor->GetWindow() && editor->GetWindow()->AsidePresented() >= count;
    });
}

void* HostWindow() { return reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(0, 0, 500, 400))); }

struct Row {
    const char* name;
    // What the host's window thread does first, the drawer busy (not timed against the calls).
    std::function<void(AEffect* e, void** parent)> first;
    // The operation, the drawer busy.
    std::function<void(AEffect* e, CVstEditor* editor, void** parent)> op;
    // What holds once the drawer has been let go and a drawing has reached the screen.
    std::function<void(CVstEditor* editor, void* parent)> after;
    // Whether the window was destroyed meanwhile: the drawing waiting behind the one under way is
    // dropped (it draws a view that is gone), else it is drawn.
    bool destroys;
};

TEST(EditorDrawer, ProcessCallsGoOnWhileTheEditorIsReopenedResizedOrClosedWithItsDrawerDrawing) {
    auto reopened = [](CVstEditor* editor, void* parent) {
        EXPECT_EQ(editor->GetWindowCreateCount(), 2);
        EXPECT_EQ(editor->GetWindow()->GetParentHandle(), kv::wnd::ForeignWindow(uintptr_t(parent)));
    };
    auto open = [](AEffect* e, CVstEditor*, void** parent) { e->dispatcher(e, effEditOpen, 0, 0, *parent, 0.f); };
    auto close = [](AEffect* e, void** parent) {
        e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
        Headless::DestroyForeign(uintptr_t(*parent));
        *parent = nullptr;
    };
    const Row rows[] = {
        {"reopened in the same host window", nullptr, open, reopened, true},
        {"reopened in a new host window after a close",
         [close](AEffect* e, void** parent) {
             close(e, parent);
             *parent = HostWindow();
         },
         open, reopened, true},
        {"resized", nullptr,
         [](AEffect*, CVstEditor* editor, void**) {
             kv::wnd::WindowTurn turn;
             editor->GetWindow()->MoveWindow(0, 0, 120, 90);
         },
         [](CVstEditor* editor, void*) {
             RECT client;
             editor->GetWindow()->GetClientRect(&client);
             EXPECT_EQ(client.right, 120);
             EXPECT_EQ(client.bottom, 90);
         },
         false},
        // As by a handler that the design reached under the engine lock.
        {"resized under the engine lock", nullptr,
         [](AEffect*, CVstEditor* editor, void**) {
             kv::wnd::WindowTurn turn;
             SynthLock lock;
             editor->GetWindow()->MoveWindow(0, 0, 100, 80);
         },
         [](CVstEditor* editor, void*) {
             RECT client;
             editor->GetWindow()->GetClientRect(&client);
             EXPECT_EQ(client.right, 100);
             EXPECT_EQ(client.bottom, 80);
         },
         false},
        {"closed, its host window destroyed", nullptr, [close](AEffect* e, CVstEditor*, void** parent) { close(e, parent); },
         [](CVstEditor* editor, void*) { EXPECT_FALSE(editor->GetWindow()->GetSafeHwnd()); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kvtest::Watchdog watchdog;
        watchdog.Step(std::string("the editor ") + row.name + " while its drawer draws");
        shelltest::UseHeadlessWindows();
        CVstEditor::ResetProcessRect();
        // 20 texts of 300 characters, two scopes, redrawn by a Timer every 20 ms.
        ASSERT_TRUE(panelbench::InstallBusy(300, 2, 2000));
        std::unique_ptr<CVstPlugin> plugin(new CVstPlugin(Host, 1, 1));
        AEffect* e = plugin->getAeffect();
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
        void* parent = HostWindow();
        ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, parent, 0.f), 1);
        auto* editor = static_cast<CVstEditor*>(plugin->getEditor());
        ASSERT_TRUE(IdleUntilPresented(e, editor, 1)) << "the panel's first drawing never reached the screen";
        const long presented = editor->GetWindow()->AsidePresented();

        // The drawer is kept busy: the panel's drawing is under way there until the hold goes.
        auto hold = std::make_shared<DrawerHold>();
        CSchematicWndTest::HandAside(editor->GetWindow(), [hold] { hold->Wait(); });
        ASSERT_TRUE(kvtest::WaitUntil(kBoundSeconds, [&] { return hold->Entered(); })) << "the drawer never took the hold";
        auto waitingRan = std::make_shared<std::atomic<bool>>(false);
        CSchematicWndTest::HandAside(editor->GetWindow(), [waitingRan] { *waitingRan = true; });

        if (row.first) row.first(e, &parent);
        Events events;
        AudioThread audio(e, events);
        CSchematicWnd* window = editor->GetWindow();
        std::atomic<bool> opDone{false};
        // The test's own thread watches the operation, and lets the drawer go once the process
        // calls begun after the operation came to wait for the drawer (or came back) have run to
        // their end, and the audio thread has stopped, the drawer still held; or, when they do
        // not, after the bound, so that a fault fails and does not hang.
        bool reached = false, callsWhileHeld = false, audioStoppedWhileHeld = false;
        int calls = 0;
        std::thread letter([&] {
            long from = 0;
            reached = kvtest::WaitUntil(kBoundSeconds, [&] {
                from = events.Stamp();
                return opDone.load() || CSchematicWndTest::Settling(window) > 0;
            });
            if (reached)
                callsWhileHeld =
                    kvtest::WaitUntil(kBoundSeconds, [&] { return audio.EndedSince(from) >= kCallsWhileHeld; });
            calls = audio.EndedSince(from);
            audio.Stop();
            if (callsWhileHeld) audioStoppedWhileHeld = kvtest::WaitUntil(kBoundSeconds, [&] { return audio.Stopped(); });
            hold->Open();
        });
        row.op(e, editor, &parent);
        opDone = true;
        letter.join();
        EXPECT_TRUE(reached) << "the operation neither came back nor waited for the drawer";
        EXPECT_TRUE(callsWhileHeld) << "the process calls stopped while the editor, " << row.name
                                    << ", waited for its drawer: " << calls << " of " << kCallsWhileHeld
                                    << " calls begun since ran to their end in " << kBoundSeconds << " s";
        EXPECT_TRUE(!callsWhileHeld || audioStoppedWhileHeld)
            << "a process call was still under way when the drawer was let go";
        ASSERT_TRUE(kvtest::WaitUntil(kBoundSeconds, [&] { return audio.Stopped(); }))
            << "the audio thread never came back from its process call";

        if (parent) {
            ASSERT_TRUE(IdleUntilPresented(e, editor, presented + 1))
                << "no drawing after the operation reached the screen";
        }
        row.after(editor, parent);
        if (row.destroys)
            EXPECT_FALSE(waitingRan->load()) << "a drawing for the window destroyed was drawn after it";
        else
            EXPECT_TRUE(waitingRan->load()) << "a drawing waiting for the drawer was lost";
        e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
        if (parent) Headless::DestroyForeign(uintptr_t(parent));
        e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
        shelltest::EndPlugin(plugin);
        EXPECT_TRUE(kv::MessageSink::Messages().empty()) << kv::MessageSink::Messages().front();
        watchdog.Idle();
    }
}

}  // namespace
