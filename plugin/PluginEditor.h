// The plug-in's editor: the design's front panel in the schematic window, with editing off, as
// a child of the host's window; and the process-wide share of the drawing library.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "editor/SchematicWnd.h"
#include "plugin/VstPlugin.h"
#include "platform/gdiplus/gdiplus.h"

namespace kv {
class ThreadTimerLoop;
}

extern ULONG_PTR g_gdiplusToken;
extern int g_nGdiplusUsers;

class CVstEditor : public AEffEditor {
public:
    CVstEditor(CVstPlugin* plugin, CSynth* synth, CInstCustom* module);
    ~CVstEditor() override;

    bool getRect(ERect** rect) override;
    // The host's window is an X window id. Without an X display the editor does not open
    // (answer 0, one message); the design keeps running.
    bool open(void* parent) override;
    // The window stays a child of the host's window and goes when the host destroys it.
    void close() override {}
    // Serves the window system (events, paints, window timers) and the thread timers of the
    // host's window thread, then a pending update.
    void idle() override;
    void update() override;
    // Draws what the engine queued for the window: the queue is taken under the engine lock, and
    // recorded with it let go (the window takes it again only to record what it draws), and the
    // window's drawer draws the recordings; none is taken while the drawer is busy. Paced: a
    // drawing that took longer than a frame (kFrame) is followed by none for as long as it took,
    // the requests meanwhile staying queued (merged, so that the next drawing shows the latest
    // state): a panel that cannot be drawn at the rate it asks for drops frames, and leaves the
    // host's thread at least half of the time.
    void FlushQueuedRedraws();
    static constexpr std::chrono::milliseconds kFrame{20};
    // How long a call that handed the drawer a drawing waits for it, to put it on the screen at
    // once: a drawing that takes longer goes on the screen in a later idle. KV_TEST_DRAWER_WAIT_MS
    // sets another bound, for the tests that count what a session leaves in the process and need
    // every drawing made and shown whatever the machine's load.
    static std::chrono::milliseconds DrawerWait();
    // How many times the queue was drawn, and how many times a drawing was left for later because
    // the last one took longer than a frame.
    long DrawnFrames() const { return m_drawn; }
    long DroppedFrames() const { return m_dropped; }
    // Whether every drawing asked for is on the screen: none under way, none finished and waiting
    // for an idle to show it, none left for later (a request that came after the last idle is not
    // known here).
    bool Settled() const;

    // The plug-in is going: the editor no longer reaches its engine and module.
    void Detach();
    CSchematicWnd* GetWindow() const { return m_pWindow; }
    int GetWindowCreateCount() const { return m_windowCreates; }

    // Forgets the rectangle kept by the first getRect of the process.
    static void ResetProcessRect();

private:
    // Hands the window the engine (or takes it away) and makes it the engine's editor window.
    void Attach(bool attach);
    // Under the engine lock: takes the queued redraws. The function answered draws them with the
    // lock let go and touches nothing of the editor, which may then be closed on another thread
    // (the window stays while this thread holds the turn).
    std::function<void()> TakeQueuedRedraws();

    CSchematicWnd* m_pWindow = nullptr;  // owned, from the first open
    CInstCustom* m_pModule;
    CSynth* m_pSynth;
    CPluginDesign* m_pDesign;
    // Made on the host's window thread; an idle under way holds it too, so that it stays until
    // that idle has served it (the instance may be closed from another thread meanwhile).
    std::shared_ptr<kv::ThreadTimerLoop> m_pTimers;
    // False from the editor's destruction on, for an idle whose chain waited meanwhile.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    int m_windowCreates = 0;

    // The pacing of the drawings (on the thread that holds the window turn).
    struct Pacing {
        std::chrono::steady_clock::time_point next{};  // no drawing before
        bool owed = false;                             // a drawing was left for later
    };
    // Whether a drawing may be made now; when not, it is owed.
    bool DrawDue();
    // Draws and paces the next one by what this one took.
    void DrawPaced(const std::function<void()>& draw);
    Pacing m_pacing;
    long m_drawn = 0, m_dropped = 0;
};
