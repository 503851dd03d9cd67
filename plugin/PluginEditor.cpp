// The plug-in's editor and the process-wide share of the drawing library.
#include "plugin/PluginEditor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "components/gui/Primitives.h"
#include "engine/Synth.h"
#include "platform/base/deferredlib.h"
#include "platform/win/msgsink.h"
#include "platform/win/timers.h"
#include "platform/x11/gdi.h"
#include "platform/x11/windowing.h"

ULONG_PTR g_gdiplusToken = 0;
int g_nGdiplusUsers = 0;

namespace {
std::mutex g_gdiplusUsersMutex;

// The editor rectangle of the process: computed by the first getRect, then kept.
ERect g_editorRect;
bool g_bEditorRectKept = false;

// Integer part of a panel size in pixels, kept to what the rectangle can hold.
VstInt16 PixelExtent(float size, float zoom) {
    float pixels = size * zoom;
    if (!(pixels > 0.f)) return 0;
    if (pixels >= 32767.f) return 32767;
    return VstInt16(pixels);
}

}  // namespace

void AcquireGdiplus() {
    std::lock_guard<std::mutex> lock(g_gdiplusUsersMutex);
    if (g_nGdiplusUsers == 0) {
        Gdiplus::GdiplusStartupInput input(nullptr, FALSE, FALSE);
        Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr);
    }
    ++g_nGdiplusUsers;
}

void ReleaseGdiplus() {
    std::lock_guard<std::mutex> lock(g_gdiplusUsersMutex);
    if (g_nGdiplusUsers <= 0) return;
    if (--g_nGdiplusUsers > 0) return;
    // The last instance or editor has gone: the display closes now when this thread holds the
    // window thread's turn and no window is left, rather than when the host unloads the library
    // (with the loader's lock held, which the display's and the drawing library's own locks would
    // then be taken under). Otherwise it stays for the next editor, or goes with the library.
    kv::wnd::ShutdownWhenUnused();
    Gdiplus::GdiplusShutdown(g_gdiplusToken);
}

int GetGdiplusUsers() {
    std::lock_guard<std::mutex> lock(g_gdiplusUsersMutex);
    return g_nGdiplusUsers;
}

// Editor
// ======

namespace {
// The back end the editor's windows use: headless only when asked for, else a real display.
bool StartWindows() {
    const char* env = getenv("KV_WINDOWS");
    const bool headless = env && strcmp(env, "headless") == 0;
    return kv::wnd::Init(headless ? kv::wnd::BackendKind::Headless : kv::wnd::BackendKind::X11);
}

// The drawing and window libraries, which the plug-in loads when its editor first opens (the
// deferred libraries in plugin/CMakeLists.txt): null when every one can be used, else the file of
// the first that cannot. Without them no editor can open; the plug-in plays all the same.
const char* MissingDrawingLibrary() {
    static const char* const kLibraries[] = {"X11",         "cairo",      "pango-1.0", "pangocairo-1.0",
                                             "gobject-2.0", "fontconfig", "png16"};
    for (const char* name : kLibraries)
        if (const char* missing = kv::MissingLibrary(name)) return missing;
    return nullptr;
}
}  // namespace

CVstEditor::CVstEditor(CVstPlugin* plugin, CSynth* synth, CInstCustom* module)
    : AEffEditor(plugin), m_pModule(module), m_pSynth(synth), m_pDesign(plugin ? plugin->GetDesign() : nullptr) {
    AcquireGdiplus();
    if (plugin) plugin->setEditor(this);
}

CVstEditor::~CVstEditor() {
    kv::wnd::RemoveModalLoopWork(this);
    {
        // Under the engine lock, so that a window thread that records a paint under it finds the
        // design gone, never half gone.
        SynthLock lock;
        m_alive->store(false);
        if (m_pWindow) m_pWindow->ForgetDesign();
        if (m_pWindow && m_pDesign) m_pDesign->SetEditorWindow(nullptr);
    }
    m_pTimers.reset();
    // No thread of the library's is left for a window whose end waits for its thread's turn.
    if (m_pWindow) m_pWindow->StopDrawer();
    // The window belongs to the window thread: a host may close the instance on another thread
    // while that one serves other editors, or waits in a box of this design. Then the window goes
    // when the window thread next serves events or lets its turn go; this thread does not wait.
    CSchematicWnd* window = m_pWindow;
    m_pWindow = nullptr;
    kv::wnd::RunInTurn([window] {
        if (window) {
            window->SetSynth(nullptr);
            if (window->GetSafeHwnd()) window->DestroyWindow();
            delete window;
        }
        ReleaseGdiplus();
    });
}

void CVstEditor::Attach(bool attach) {
    if (!m_pWindow) return;
    if (m_pDesign) m_pDesign->SetEditorWindow(attach ? m_pWindow : nullptr);
    m_pWindow->SetSynth(attach ? m_pSynth : nullptr);
}

void CVstEditor::Detach() {
    Attach(false);
    m_pDesign = nullptr;
    m_pModule = nullptr;
    m_pSynth = nullptr;
}

void CVstEditor::ResetProcessRect() { g_bEditorRectKept = false; }

bool CVstEditor::getRect(ERect** rect) {
    if (!g_bEditorRectKept) {
        CPluginDesign::PanelView view;
        if (m_pDesign) {
            SynthLock lock;
            view = m_pDesign->GetPanelView();
        }
        g_editorRect.top = 0;
        g_editorRect.left = 0;
        g_editorRect.bottom = PixelExtent(view.height, view.zoom);
        g_editorRect.right = PixelExtent(view.width, view.zoom);
        g_bEditorRectKept = true;
    }
    if (rect) *rect = &g_editorRect;
    return true;
}

bool CVstEditor::open(void* parent) {
    if (const char* missing = MissingDrawingLibrary()) {
        kv::MessageSink::Show(kv::MissingLibraryText(missing, "the editor is not available (the plug-in plays on)").c_str(),
                              "Editor", MB_ICONWARNING);
        return false;
    }
    kv::wnd::WindowTurn starting;
    if (!StartWindows()) {
        AfxMessageBox("CVstEditor::open> no X display: the editor cannot open", MB_OK);
        return false;
    }
    systemWindow = parent;
    if (!m_pTimers) m_pTimers.reset(new kv::ThreadTimerLoop([] { return uint64_t(kv::wnd::Now()); }));
    if (!m_pWindow) m_pWindow = new CSchematicWnd();
    // The host may open again without destroying its window first.
    if (m_pWindow->GetSafeHwnd()) m_pWindow->DestroyWindow();
    // The window gets the size that getRect reported.
    ERect* rect = nullptr;
    getRect(&rect);
    HWND host = kv::wnd::ForeignWindow(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)));
    const int width = std::max(1, rect->right - rect->left), height = std::max(1, rect->bottom - rect->top);
    if (!m_pWindow->CreateEx(0, nullptr, "Window name", WS_CHILD | WS_VISIBLE, 0, 0, width, height, host, nullptr)) {
        AfxMessageBox("CVstEditor::open> the editor window cannot be made", MB_OK);
        return false;
    }
    ++m_windowCreates;
    // The window runs the front panel only, scrolled so that the panel starts at its corner. It
    // leaves the keyboard to the host but while one of its controls edits text.
    m_pWindow->m_bEditable = false;
    // The panel is drawn on a thread of the window's own: the host's thread only records what is
    // to be drawn and puts finished drawings on the screen.
    m_pWindow->SetDrawAside(true);
    kv::wnd::SetKeyboardOnDemand(m_pWindow->GetSafeHwnd());
    float zoom = 0;
    {
        SynthLock lock;
        if (m_pDesign) {
            CPluginDesign::PanelView view = m_pDesign->GetPanelView();
            m_pDesign->SetViewOrigin((view.x + float(view.column)) * view.zoom, (view.y + float(view.row)) * view.zoom);
            zoom = view.zoom;
        }
        Attach(true);
    }
    // The labels' font at the view's size loads now, not in the first hit test under the lock,
    // the panel texts' default family is found now, not in the first paint, and the memory of the
    // first paint's copies of big graphs is mapped now.
    if (zoom > 0) PrepareLabelMeasures(zoom);
    CInstTextDraw::DefaultFamily();
    // The font of the boxes, dialogs and menus a panel opens: made by the first of them otherwise,
    // which then kept the thread's timers and the editors' redraws waiting while it opened.
    kv::wnd::FaceOf(kv::wnd::DefaultGuiFont());
    Gdiplus::PrepareDrawCopies();
    m_pWindow->RepaintAll();
    m_pWindow->PresentAside(DrawerWait());
    // A modal loop of any thread's turn draws this editor's queued redraws, as this idle would.
    kv::wnd::RemoveModalLoopWork(this);
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    kv::wnd::AddModalLoopWork(this, [this, alive] {
        // The editor goes under the engine lock: alive under it, it stays so while it is held.
        std::function<void()> draw;
        CSchematicWnd* window = nullptr;
        {
            // The window goes in this thread's turn, so it stays while this round runs.
            SynthLock lock;
            if (alive->load()) window = m_pWindow;
        }
        if (window) window->PresentAside();
        {
            SynthLock lock;
            // Paced as the idle's drawings are: the queue waits for a later round.
            if (alive->load() && DrawDue()) draw = TakeQueuedRedraws();
        }
        if (draw) {
            DrawPaced(draw);
            if (window) window->PresentAside(DrawerWait());
        }
    });
    return true;
}

void CVstEditor::idle() {
    // A chain that the window's events or the timers start may wait, and the instance may be
    // closed from another thread meanwhile: then the chain leaves its design as soon as it is
    // back (RunChain), and nothing of this editor is touched again.
    // Another thread's modal loop serves every window meanwhile: this idle is left out.
    kv::wnd::WindowTurn turn(std::try_to_lock);
    if (!turn.Held()) return;
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    const std::shared_ptr<kv::ThreadTimerLoop> timers = m_pTimers;
    if (m_pWindow && m_pWindow->GetSafeHwnd()) RunChain([] { kv::wnd::Pump(); });
    if (!alive->load()) return;
    if (timers) RunChain([&timers] { timers->ServeTimers(); });
    if (!alive->load()) return;
    AEffEditor::idle();
    if (!alive->load()) return;
    // A drawing the drawer finished goes on the screen, and a drawing left for later (the drawer
    // was busy, or the last one took longer than a frame) is made once it is due.
    if (m_pWindow && m_pWindow->GetSafeHwnd()) m_pWindow->PresentAside();
    if (m_pacing.owed && DrawDue()) FlushQueuedRedraws();
    if (m_pWindow && m_pWindow->GetSafeHwnd()) kv::wnd::Pump();
}

std::chrono::milliseconds CVstEditor::DrawerWait() {
    static const std::chrono::milliseconds wait = [] {
        const char* env = getenv("KV_TEST_DRAWER_WAIT_MS");
        const long ms = env ? std::strtol(env, nullptr, 10) : 0;
        return std::chrono::milliseconds(ms > 0 ? ms : 10);
    }();
    return wait;
}

bool CVstEditor::Settled() const {
    return !m_pacing.owed && (!m_pWindow || (!m_pWindow->AsideBusy() && !m_pWindow->AsideToScreen()));
}

bool CVstEditor::DrawDue() {
    // The drawer has the buffers until it is done: the requests wait, merged, for its next drawing.
    const bool drawerFree = !m_pWindow || !m_pWindow->AsideBusy();
    if (drawerFree && std::chrono::steady_clock::now() >= m_pacing.next) return true;
    if (!m_pacing.owed) ++m_dropped;
    m_pacing.owed = true;
    return false;
}

void CVstEditor::DrawPaced(const std::function<void()>& draw) {
    m_pacing.owed = false;
    const auto start = std::chrono::steady_clock::now();
    draw();
    const auto end = std::chrono::steady_clock::now();
    ++m_drawn;
    // A drawing within a frame paces nothing: every request is drawn at once, as it comes.
    m_pacing.next = end - start > kFrame ? end + (end - start) : end;
}

std::function<void()> CVstEditor::TakeQueuedRedraws() {
    return m_pDesign ? m_pDesign->TakeRedraws() : nullptr;
}

void CVstEditor::FlushQueuedRedraws() {
    if (!DrawDue()) return;
    std::function<void()> draw;
    {
        SynthLock lock;
        draw = TakeQueuedRedraws();
    }
    if (!draw) return;
    DrawPaced(draw);
    if (m_pWindow) m_pWindow->PresentAside(DrawerWait());
}

void CVstEditor::update() {
    kv::wnd::WindowTurn turn(std::try_to_lock);
    if (turn.Held()) FlushQueuedRedraws();
    if (effect && m_pDesign) static_cast<CVstPlugin*>(effect)->ClearParameterChanged();
}
