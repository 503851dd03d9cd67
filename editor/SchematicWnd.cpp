// CSchematicWnd: the window, its back buffers and painting, and the redraws the engine asks for.
#include "editor/SchematicWnd.h"
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include "editor/DragImage.h"
#include "editor/EditorDraw.h"
#include "editor/Resources.h"
#include "editor/Toolbox.h"
#include "editor/VstDlg.h"
#include "engine/DeviceLayers.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Synth.h"
#include "engine/module/ModuleExport.h"
#include "platform/win/modulepath.h"
#include "platform/x11/windowing.h"

using namespace Gdiplus;

namespace {
const ARGB kOutside = 0xFFD8D8D8;
const float kTiny = 1.1920929e-7f;
const float kSnapshotMaxZoom = 20.0f;

// The windows a drawing left for later may still reach: one that goes drops its drawings. Made
// when the library is loaded, freed when it is unloaded, never at the end of the process (a
// host's thread may still be in an editor's idle call then).
std::mutex g_liveMutex;
std::set<CSchematicWnd*>* g_live = new std::set<CSchematicWnd*>;
const bool g_liveFreedAtUnload = [] {
    kv::FreeAtModuleEnd([] { delete g_live; });
    return true;
}();
std::set<CSchematicWnd*>& g_liveWindows = *g_live;

RectF ClientRectF(const CWnd* w) {
    CRect rc;
    w->GetClientRect(&rc);
    return RectF(0, 0, float(rc.Width()), float(rc.Height()));
}

CRect RoundRect(const RectF& r) {
    return CRect(RoundHalf(r.X), RoundHalf(r.Y), RoundHalf(r.X + r.Width), RoundHalf(r.Y + r.Height));
}
}  // namespace

// ---------------------------------------------------------------- back buffers

void CBackBuffer::Resize(int width, int height) {
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    Release();
}

void CBackBuffer::Release() {
    m_pGraphics.reset();
    m_pCached.reset();
    m_pBitmap.reset();
}

void CBackBuffer::DropCache() { m_pCached.reset(); }

void CBackBuffer::Create() {
    if (m_width <= 0 || m_height <= 0) return;
    m_pBitmap.reset(new Bitmap(m_width, m_height, PixelFormat32bppPARGB));
    m_pGraphics.reset(new Graphics(m_pBitmap.get()));
}

bool CBackBuffer::BlitCached(Graphics* target) {
    if (m_pBitmap) {
        if (!m_pCached) m_pCached.reset(new CachedBitmap(m_pBitmap.get(), target));
        if (target->DrawCachedBitmap(m_pCached.get(), 0, 0) == Ok) return true;
        Release();
    }
    Create();
    return false;
}

void CBackBuffer::BlitRegion(Graphics* target, const RECT* rect) {
    if (!m_pBitmap) {
        Create();
        return;
    }
    if (rect) {
        const RECT& r = *rect;
        target->DrawImage(m_pBitmap.get(), RectF(float(r.left), float(r.top), float(r.right - r.left),
                                                  float(r.bottom - r.top)),
                          float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top), UnitPixel);
    } else {
        target->DrawImage(m_pBitmap.get(), 0.0f, 0.0f);
    }
}

// ---------------------------------------------------------------- connector rings

// A ring keeps the mouse capture only when it took it itself, and only while no gesture holds it:
// hiding a ring never ends a drag.
void CConnHighlight::Show(bool show, const RectF& rect, bool invalidate) {
    if (!show) {
        if (m_bActive) Hide(invalidate);
        return;
    }
    if (m_bActive && m_rect.Equals(rect)) return;
    if (m_bActive && invalidate && m_pOwner->GetSafeHwnd()) {
        CRect old = RoundRect(m_rect);
        m_pOwner->InvalidateRect(&old, FALSE);
    }
    if (m_pOwner->GetSafeHwnd() && !CWnd::GetCapture()) {
        m_pOwner->SetCapture();
        m_bOwnsCapture = true;
    }
    m_rect = rect;
    m_bActive = true;
    if (invalidate && m_pOwner->GetSafeHwnd()) {
        CRect r = RoundRect(m_rect);
        m_pOwner->InvalidateRect(&r, FALSE);
    }
}

void CConnHighlight::Hide(bool invalidate) {
    if (m_bOwnsCapture && CWnd::GetCapture() == m_pOwner) ReleaseCapture();
    m_bOwnsCapture = false;
    m_bActive = false;
    if (invalidate && m_pOwner->GetSafeHwnd()) {
        CRect old = RoundRect(m_rect);
        m_pOwner->InvalidateRect(&old, TRUE);
    }
    m_rect = RectF(0, 0, 0, 0);
}

// ---------------------------------------------------------------- the window

BEGIN_MESSAGE_MAP(CSchematicWnd, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_PAINT()
ON_WM_RBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CREATE()
ON_WM_MOUSEWHEEL()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDBLCLK()
ON_CONTROL_RANGE(EN_CHANGE, 1024, 6024, OnChangeEdit)
ON_WM_SETFOCUS()
ON_WM_SIZE()
ON_WM_SETCURSOR()
ON_WM_TIMER()
ON_WM_RBUTTONUP()
ON_WM_ERASEBKGND()
ON_COMMAND(ID_DELETE_LINK, OnDeleteLink)
ON_COMMAND(ID_DELETE_POINT, OnDeletePoint)
ON_COMMAND(ID_ADD_POINT, OnAddPoint)
ON_COMMAND(ID_STRAIGHTEN_LINK, OnStraightenLink)
ON_WM_KILLFOCUS()
ON_WM_DESTROY()
ON_WM_MBUTTONDOWN()
ON_COMMAND(ID_BRING_TO_FRONT, OnBringToFront)
ON_COMMAND(ID_BRING_FORWARD, OnBringForward)
ON_COMMAND(ID_SEND_TO_BACK, OnSendToBack)
ON_COMMAND(ID_SEND_BACKWARD, OnSendBackward)
END_MESSAGE_MAP()

CSchematicWnd::CSchematicWnd()
    : m_modifier(this), m_sourceHighlight(this), m_targetHighlight(this), m_toolTip(this, 1000, 3000) {
    kved::RegisterEditorResources();
    // A dialog or menu opened while the engine lock is held lets it go while it shows.
    kv::wnd::SetModalLoopLock(&g_synthMutex);
    static CVstExportDialog exportDialog;
    if (!GetExportDialog()) SetExportDialog(&exportDialog);
    m_toolTip.m_autoPop = 10000;
    m_toolTip.m_later = [this](std::function<void()> call) { DrawLater(std::move(call)); };
}

CSchematicWnd::~CSchematicWnd() {
    // The drawer's jobs draw into this window's buffers: it ends first.
    m_pAside.reset();
    {
        std::lock_guard<std::mutex> guard(g_liveMutex);
        g_liveWindows.erase(this);
    }
    m_pendingDraws.clear();
    CSynth* synth = m_modifier.GetSynth();
    LockSynth();
    if (CDirectSoundLayer* ds = GetDirectSoundLayer())
        if (synth) ds->ReleaseSynth(synth);
    for (CEditorAction* a : m_pendingLinks) delete a;
    m_pendingLinks.clear();
    m_history.Clear();
    UnlockSynth();
    if (synth && synth->m_pEditorWnd == this) synth->m_pEditorWnd = nullptr;
    m_pToolbox = nullptr;
    delete m_pDragImage;
    m_pDragImage = nullptr;
    if (GetSafeHwnd()) DestroyWindow();
}

void CSchematicWnd::SetSynth(CSynth* synth) {
    if (synth && !synth->m_pCurrentModule && synth->m_pRootModule)
        synth->SetCurrentModule(synth->m_pRootModule, this, 0, 0, synth->m_pRootModule->GetZoom());
    m_modifier.SetSynth(synth);
    if (synth) synth->m_pEditorWnd = this;
}

bool CSchematicWnd::IsVisible() { return GetSafeHwnd() && IsWindowVisible(); }

bool CSchematicWnd::OnItsThread() { return kv::wnd::IsWindowThread(); }

void CSchematicWnd::DrawQueuedRedraws() {
    std::function<void()> draw;
    {
        SynthLock lock;
        CSynth* synth = m_modifier.GetSynth();
        if (synth && synth->m_pEditorWnd == this) draw = synth->TakeRedraws(synth->m_pCurrentModule);
    }
    if (draw) draw();
}

int CSchematicWnd::OnCreate(LPCREATESTRUCT) {
    if (int(Default()) == -1) return -1;
    m_toolTip.CreateGlue();
    return 0;
}

void CSchematicWnd::OnDestroy() {
    if (m_toolTip.GetSafeHwnd()) m_toolTip.DestroyWindow();
    // What the drawer has not begun draws a view that is gone: a window made again (a host's
    // effEditOpen) then waits for the drawing under way only, and draws everything anew.
    if (m_pAside) m_pAside->Drop();
    // The engine no longer reaches a window that is gone (a plug-in's host destroys its own
    // window, and this one with it, whenever it likes).
    if (CSynth* synth = m_modifier.GetSynth()) {
        SynthLock lock;
        if (synth->m_pEditorWnd == this) synth->m_pEditorWnd = nullptr;
    }
    Default();
}

namespace {
// The messages of the window's own life: it is made, sized, shown, painted or destroyed. Their
// handlers take the engine lock themselves, for what they read or change of the design only: a
// paint while it records, a resize for the navigator, a destroy to leave the engine. The rest of
// their work (making the tooltip's window, waiting for the drawer to be done with the buffers)
// goes without it, so that the audio thread never waits for it (a host's effEditOpen makes the
// window and sizes it while the drawer may still draw the last opening's panel).
bool OfTheWindowsOwnLife(UINT message) {
    switch (message) {
    case WM_CREATE:
    case WM_SIZE:
    case WM_SHOWWINDOW:
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_DESTROY:
    case WM_NCDESTROY:
        return true;
    default:
        return false;
    }
}
}  // namespace

// Every other message reads or changes the design (hit tests, gestures, the panel's controls,
// timers), so each is handled under the engine lock, as the host's calls are. A modal loop a
// handler opens lets the lock go while it runs.
LRESULT CSchematicWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    if (OfTheWindowsOwnLife(message)) return HandleMessage(message, wp, lp);
    SynthLock lock;
    return HandleMessage(message, wp, lp);
}

LRESULT CSchematicWnd::HandleMessage(UINT message, WPARAM wp, LPARAM lp) {
    // The one-shot receiver of a popup menu's choice takes only the ids given to such menus.
    if (message == WM_COMMAND && m_pfnPopupCallback && m_pPopupCallbackData && LOWORD(wp) >= kPopupCommandBase) {
        PopupCallback callback = m_pfnPopupCallback;
        void* data = m_pPopupCallbackData;
        m_pfnPopupCallback = nullptr;
        m_pPopupCallbackData = nullptr;
        callback(data, int(LOWORD(wp)) - int(kPopupCommandBase));
    }
    return CWnd::WindowProc(message, wp, lp);
}

BOOL CSchematicWnd::PreTranslateMessage(MSG* msg) {
    m_toolTip.Relay(msg);
    return CWnd::PreTranslateMessage(msg);
}

void CSchematicWnd::SetPopupMenuCallback(PopupCallback callback, void* data) {
    m_pfnPopupCallback = callback;
    m_pPopupCallbackData = data;
    m_bLButtonDown = false;
    m_bGuiCapture = false;
    if (GetCapture() == this) ReleaseCapture();
}

void CSchematicWnd::ForgetPopupMenuCallback(void* data) {
    if (m_pPopupCallbackData != data) return;
    m_pfnPopupCallback = nullptr;
    m_pPopupCallbackData = nullptr;
}

// The window draws regions untransformed, so their bounds are their own: no surface is made to
// measure them.
void CSchematicWnd::GetRegionBounds(Region* region, RectF* bounds) {
    if (!region || !bounds) return;
    region->GetBounds(bounds, nullptr);
}

void CSchematicWnd::RedrawToolbox() {
    if (m_pToolbox && m_pToolbox->GetSafeHwnd())
        m_pToolbox->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// ---------------------------------------------------------------- gesture states

bool CSchematicWnd::IsGestureFrozen() const {
    return (m_bItemDrag && !m_bDragParked) || m_bResize || m_bLinkDrag || m_bMarquee || m_bBendDrag ||
           m_bGuiCapture || m_bPanelPress || m_bPanelKeyMove;
}

bool CSchematicWnd::IsRedrawRefused() const {
    return m_bItemDrag || m_bResize || m_bLinkDrag || m_bMarquee || m_bPanKey || m_bBendDrag || m_bSuppressRedraw;
}

// ---------------------------------------------------------------- painting

// ---- drawing after the lock

void CSchematicWnd::DrawLater(std::function<void()> draw) {
    m_pendingDraws.push_back(std::move(draw));
    if (m_pendingDraws.size() > 1) return;  // already asked for
    {
        std::lock_guard<std::mutex> guard(g_liveMutex);
        g_liveWindows.insert(this);
    }
    SynthDeferredCall call{};
    call.run = &CSchematicWnd::RunPendingDraws;
    call.target = this;
    AfterSynthUnlock(call);
}

// ---- drawing aside

void CSchematicWnd::SetDrawAside(bool aside) {
    if (aside == bool(m_pAside)) return;
    if (aside) {
        m_pAside.reset(new CAsideDrawer);
        return;
    }
    SettleAside();
    m_pAside.reset();
}

bool CSchematicWnd::AsideBusy() { return m_pAside && m_pAside->Busy(); }

void CSchematicWnd::PresentLater(const RECT* area) {
    if (!area)
        m_bAsideWhole = true;
    else if (!m_bAsideToScreen)
        m_asideArea = *area;
    else
        m_asideArea = CRect(std::min(m_asideArea.left, area->left), std::min(m_asideArea.top, area->top),
                            std::max(m_asideArea.right, area->right), std::max(m_asideArea.bottom, area->bottom));
    m_bAsideToScreen = true;
}

bool CSchematicWnd::PresentAside(std::chrono::milliseconds wait) {
    if (!m_pAside) return true;
    // No wait for the drawer with the engine lock held, however short.
    if (g_synthMutex.HeldByThisThread()) wait = std::chrono::milliseconds(0);
    if (wait.count() > 0 ? !m_pAside->SettleFor(wait) : m_pAside->Busy()) return false;
    if (!m_bAsideToScreen) return true;
    const bool whole = m_bAsideWhole;
    const CRect area = m_asideArea;
    m_bAsideToScreen = m_bAsideWhole = false;
    if (!GetSafeHwnd() || !m_viewBuffer.GetBitmap()) return true;
    CClientDC dc(this);
    if (Graphics* g = dc.GetGraphics()) m_viewBuffer.BlitRegion(g, whole ? nullptr : &area);
    ++m_asidePresented;
    return true;
}

// The drawer may be drawing for as long as a panel makes it: the audio thread never waits for it
// behind the engine lock. The window's own messages come here without it; a caller that holds it
// (a handler of another message, reached from a design) lets it go while it waits, as a modal loop
// does, and leaves at once (CDesignGone) when the design went meanwhile.
void CSchematicWnd::SettleAside() {
    if (!m_pAside) return;
    if (g_synthMutex.HeldByThisThread()) {
        if (m_pAside->Busy()) WithoutEngineLock(EngineLife(m_modifier.GetSynth()), [this] { m_pAside->Settle(); });
    } else {
        m_pAside->Settle();
    }
    PresentAside();
}

void CSchematicWnd::RunPendingDraws(const SynthDeferredCall& call) {
    auto* wnd = static_cast<CSchematicWnd*>(call.target);
    {
        std::lock_guard<std::mutex> guard(g_liveMutex);
        if (!g_liveWindows.erase(wnd)) return;
    }
    std::vector<std::function<void()>> draws;
    draws.swap(wnd->m_pendingDraws);
    for (const auto& draw : draws) draw();
}

namespace {
// Records what `read` draws on a graphics like `like` (or of the client's size), under the engine lock.
}  // namespace

template <class Read>
std::shared_ptr<DisplayList> CSchematicWnd::RecordUnderLock(Graphics* like, Read read) {
    auto list = std::make_shared<DisplayList>();
    CRect rc;
    GetClientRect(&rc);
    std::unique_ptr<Graphics> rec(like ? new Graphics(list.get(), like)
                                       : new Graphics(list.get(), std::max(1, int(rc.Width())), std::max(1, int(rc.Height()))));
    SynthLock lock;
    if (!m_bDesignGone) read(rec.get());
    return list;
}

void CSchematicWnd::PaintLoop(Graphics* target) {
    if (!target || m_viewBuffer.GetWidth() <= 0 || m_viewBuffer.GetHeight() <= 0) return;
    if (AsideBusy()) {
        // The buffers are the drawer's: what it finishes goes on the screen whole.
        PresentLater(nullptr);
        return;
    }
    // A view buffer made anew (BlitCached makes it) is drawn, then put on the screen.
    if (!m_viewBuffer.BlitCached(target)) RepaintView(nullptr, true);
}

void CSchematicWnd::OnPaint() {
    CPaintDC dc(this);
    if (IsGestureFrozen() && !m_bForcePaint) return;
    m_bForcePaint = false;
    PaintLoop(dc.GetGraphics());
}

// Without the engine lock (the window's own life): the wait for the drawer, which owns the
// buffers until it is done, goes without it; the navigator reads the design under it.
void CSchematicWnd::OnSize(UINT, int cx, int cy) {
    Default();
    SettleAside();
    m_viewBuffer.Resize(cx, cy);
    m_staticBuffer.Resize(cx, cy);
    SynthLock lock;
    m_modifier.RefreshNavigator(false);
}

Graphics* CSchematicWnd::ClientGraphics(std::unique_ptr<CClientDC>& dc) {
    if (!GetSafeHwnd()) return nullptr;
    dc.reset(new CClientDC(this));
    return dc->GetGraphics();
}

void CSchematicWnd::DrawNameBox(Graphics* g, const CItemRef& item, bool editing) {
    if (item.IsEmpty()) return;
    const float z = m_modifier.GetZoom();
    RectF r = m_modifier.PlaneToClientRect(item.GetLabelRect(this, z));
    const float d = 0.2f * z;
    if (editing) {
        SolidBrush white(Color(0xFFFFFFFF));
        FillRoundRectAllRound(g, &white, r.X, r.Y, r.Width, r.Height, d);
        return;
    }
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    Pen pen(Color(0x40404040), 0.15f * z);
    if (item.GetCaption().IsEmpty()) {
        if (!ctrl) return;
        SolidBrush faint(Color(0x20FFFFFF));
        FillRoundRectAllRound(g, &faint, r.X, r.Y, r.Width, r.Height, d);
    }
    OutlineRoundRect(g, &pen, r.X, r.Y, r.Width, r.Height, d);
}

void CSchematicWnd::DrawView(Graphics* g, const RECT* clip) {
    if (!g || !GetSafeHwnd()) return;
    SettleAside();
    ComposeView(g, RecordView(clip), clip);
}

CSchematicWnd::CViewPaint CSchematicWnd::RecordView(const RECT* clip) {
    CViewPaint paint;
    if (!GetSafeHwnd()) return paint;
    const RectF client = ClientRectF(this);
    const RectF c = clip ? RectToRectF(*clip) : client;
    if (m_bPanSnapshot && m_pPanSnapshot) {
        SynthLock lock;
        if (m_bDesignGone) return paint;
        paint.pan = true;
        m_modifier.GetViewOrigin(&paint.panX, &paint.panY);
        return paint;
    }
    // 2. The base layer, kept in the static buffer: recorded whole when the buffer is made anew.
    paint.frozenBase = (m_bItemDrag && !m_bDragParked) || m_bResize || m_bLinkDrag || m_bMarquee || m_bBendDrag ||
                       m_bPanelMarquee;
    if (!paint.frozenBase && m_staticBuffer.GetWidth() > 0 && m_staticBuffer.GetHeight() > 0 &&
        !m_staticBuffer.GetBitmap())
        paint.base = RecordUnderLock(nullptr, [&](Graphics* s) { m_modifier.DrawBase(s, client, false); });
    paint.overlay = RecordUnderLock(m_viewBuffer.GetGraphics(), [&](Graphics* g) {
        Region saved;
        g->GetClip(&saved);
        if (clip) g->SetClip(c);
        DrawOverlay(g, c);
        g->SetClip(&saved);
    });
    return paint;
}

void CSchematicWnd::ComposeView(Graphics* g, const CViewPaint& paint, const RECT* clip) {
    if (!g || !GetSafeHwnd()) return;
    ComposeView(g, paint, clip, ClientRectF(this));
}

void CSchematicWnd::ComposeView(Graphics* g, const CViewPaint& paint, const RECT* clip, const RectF& client) {
    if (!g) return;
    const RectF c = clip ? RectToRectF(*clip) : client;
    Region saved;
    g->GetClip(&saved);
    if (clip) g->SetClip(c);

    // 1. Panning over the picture of the whole schematic.
    if (paint.pan) {
        SolidBrush outside{Color(kOutside)};
        g->FillRectangle(&outside, client);
        RectF src(paint.panX, paint.panY, client.Width, client.Height);
        if (m_pPanSnapshot) {
            RectF all(0, 0, float(m_pPanSnapshot->GetWidth()), float(m_pPanSnapshot->GetHeight()));
            if (RectF::Intersect(src, src, all))
                g->DrawImage(m_pPanSnapshot.get(), RectF(0, 0, src.Width, src.Height), src.X, src.Y, src.Width,
                             src.Height, UnitPixel);
        }
        g->SetClip(&saved);
        return;
    }

    // 2. The base layer.
    if (paint.frozenBase) {
        CRect r = RoundRect(c);
        m_staticBuffer.BlitRegion(g, &r);
    } else if (m_staticBuffer.GetWidth() > 0 && m_staticBuffer.GetHeight() > 0) {
        if (!m_staticBuffer.GetBitmap() || paint.base) {
            if (!m_staticBuffer.GetBitmap()) m_staticBuffer.Create();
            if (Graphics* s = m_staticBuffer.GetGraphics())
                if (paint.base) paint.base->Replay(s);
            m_staticBuffer.DropCache();
        }
        m_staticBuffer.BlitCached(g);
    }

    // 3. to 10.
    if (paint.overlay) paint.overlay->Replay(g);
    g->SetClip(&saved);
}

void CSchematicWnd::DrawOverlay(Graphics* g, const RectF& c) {
    const float z = m_modifier.GetZoom();
    // 3. The selection.
    if (!(m_bDropFromOutside && m_bDragParked)) {
        if (m_bMarquee) m_modifier.DrawItems(g, m_marqueeStart);
        const bool preview = m_hoverCommand == 3 && m_commandHighlight.Width > kTiny &&
                             m_commandHighlight.Height > kTiny && !m_modifier.AllModulesSelected();
        m_modifier.DrawSelection(g, c, m_bMarquee, preview, !m_bItemDrag, m_bMarquee);
    }

    // 4. The command button under the mouse.
    if (m_commandHighlight.Width > kTiny && m_commandHighlight.Height > kTiny) {
        SolidBrush fill(Color(0x32404040));
        Pen edge(Color(0xFFBEBEBE), z / 8);
        const RectF& h = m_commandHighlight;
        FillRoundRectAllRound(g, &fill, h.X, h.Y, h.Width, h.Height, z / 4);
        OutlineRoundRect(g, &edge, h.X, h.Y, h.Width, h.Height, z / 4);
    }

    // 5. Connector rings.
    for (CConnHighlight* ring : {&m_sourceHighlight, &m_targetHighlight}) {
        const RectF& r = ring->GetRect();
        if (!ring->IsActive() || r.Width <= kTiny || r.Height <= kTiny) continue;
        CSmoothingGuard guard(g);
        Pen pen(Color(0x64FFFFFF), z / 4);
        RectF e(r.X + z - z / 4, r.Y + z - z / 4, r.Width - 2 * z + z / 2, r.Height - 2 * z + z / 2);
        g->DrawEllipse(&pen, e);
    }

    // 6. The link being dragged.
    if (m_bLinkDrag) {
        CPoint press = SchematicPoint(m_pressPoint.x, m_pressPoint.y);
        CItemRef item;
        int conn = -1;
        if (m_modifier.FindItemAt(press.x, press.y, &item)) conn = item.ConnectorAt(press.x, press.y, z);
        if (conn >= 0 && item.IsInputIndex(conn) && item.InputHasLinks(conn)) {
            float ox = 0, oy = 0;
            m_modifier.GetViewOrigin(&ox, &oy);
            CSmoothingGuard guard(g);
            item.GetLastInputLink(conn).DrawOffset(g, ox, oy, z, true, m_currentPoint.x + ox, m_currentPoint.y + oy);
        } else {
            Pen line(Color(0x64000000), z / 4);
            line.SetDashStyle(DashStyleDash);
            g->DrawLine(&line, float(m_linkDragStart.x), float(m_linkDragStart.y), float(m_currentPoint.x),
                        float(m_currentPoint.y));
        }
    }

    // 7. The marquee.
    if ((m_bMarquee || m_bPanelMarquee) && !m_marquee.IsRectNull()) {
        RectF m = m_modifier.PlaneToClientRect(RectToRectF(m_marquee));
        Pen pen(Color(0x64000000), 1.3f);
        REAL dashes[] = {z / 2, z / 4};
        pen.SetDashPattern(dashes, 2);
        g->DrawRectangle(&pen, m);
    }

    // 8. to 10.
    if (m_bLinkHover) DrawLinkHover(g);
    if (m_bNameHover) DrawNameBox(g, m_nameItem, false);
    DrawCandidates(g);
}

// Draws the view (or a client rectangle of it) into the view buffer, and onto the screen.
void CSchematicWnd::RepaintView(const RECT* clip, bool toScreen) { RepaintView(clip, toScreen, nullptr); }

void CSchematicWnd::RepaintView(const RECT* clip, bool toScreen, std::function<void()> first) {
    if (!GetSafeHwnd()) return;
    SettleAside();
    std::shared_ptr<CRect> area(clip ? new CRect(*clip) : nullptr);
    std::shared_ptr<CViewPaint> paint = std::make_shared<CViewPaint>(RecordView(clip));
    if (m_pAside) {
        // One job draws both layers: the window reads the buffers again only once it has run.
        const RectF client = ClientRectF(this);
        m_pAside->Hand([this, area, paint, first, client] {
            if (first) first();
            if (!m_viewBuffer.GetBitmap()) m_viewBuffer.Create();
            Graphics* view = m_viewBuffer.GetGraphics();
            if (!view) return;
            ComposeView(view, *paint, area.get(), client);
            m_viewBuffer.DropCache();
        });
        if (toScreen) PresentLater(area.get());
        return;
    }
    if (first) DrawLater(std::move(first));
    DrawLater([this, area, paint, toScreen] {
        if (!GetSafeHwnd()) return;
        if (!m_viewBuffer.GetBitmap()) m_viewBuffer.Create();
        Graphics* view = m_viewBuffer.GetGraphics();
        if (!view) return;
        ComposeView(view, *paint, area.get());
        m_viewBuffer.DropCache();
        if (!toScreen) return;
        CClientDC dc(this);
        if (Graphics* g = dc.GetGraphics()) m_viewBuffer.BlitRegion(g, area.get());
    });
}

void CSchematicWnd::RepaintRect(const RECT& rect) {
    if (!GetSafeHwnd()) return;
    SettleAside();
    if (!m_viewBuffer.GetGraphics()) return;
    RepaintView(&rect, true);
}

void CSchematicWnd::RepaintAll() {
    if (!GetSafeHwnd()) return;
    SettleAside();
    if (m_bPanSnapshot) {
        CRect rc;
        GetClientRect(&rc);
        RepaintRect(rc);
        return;
    }
    m_viewBuffer.Release();
    m_staticBuffer.Release();
    if (m_viewBuffer.GetWidth() > 0 && m_viewBuffer.GetHeight() > 0) RepaintView(nullptr, true);
}

void CSchematicWnd::RebuildBackBuffer() {
    if (m_viewBuffer.GetWidth() <= 0 || m_viewBuffer.GetHeight() <= 0) return;
    SettleAside();
    m_viewBuffer.Release();
    m_staticBuffer.Release();
    m_viewBuffer.Create();
    RepaintView(nullptr, false);
}

CRect CSchematicWnd::GetSelectionRect(bool inflate) {
    RectF r = inflate ? m_modifier.GetSelectionArea(true) : m_modifier.GetSelectionBounds(false);
    return RoundRect(m_modifier.PlaneToClientRect(r));
}

void CSchematicWnd::RepaintSelection() {
    RepaintRect(GetSelectionRect(true));
    RedrawCandidates();
}

// Repaints a client rectangle of the view at once: the schematic of that area is drawn again into
// the static buffer, the view composed on it in the view buffer and put on the screen, so that the
// buffers and the screen show the same picture.
void CSchematicWnd::PaintOffscreen(const RectF& clientRect, CInstBase*, bool) {
    CRect r = RoundRect(clientRect);
    CRect rc;
    GetClientRect(&rc);
    r = IntersectRects(r, rc);
    if (r.IsRectEmpty()) return;
    SettleAside();
    if (!m_viewBuffer.GetGraphics()) {
        // Nothing painted yet: the next paint draws everything.
        Invalidate(FALSE);
        return;
    }
    std::shared_ptr<DisplayList> base;
    if (Graphics* s = m_staticBuffer.GetGraphics())
        base = RecordUnderLock(s, [&](Graphics* rec) {
            Region saved;
            rec->GetClip(&saved);
            rec->SetClip(RectToRectF(r));
            m_modifier.DrawBase(rec, RectToRectF(r), false);
            rec->SetClip(&saved);
        });
    RepaintView(&r, true, [this, base] {
        Graphics* s = m_staticBuffer.GetGraphics();
        if (base && s) base->Replay(s);
        m_staticBuffer.DropCache();
        m_viewBuffer.DropCache();
    });
}

void CSchematicWnd::RedrawComponent(CInstBase* comp) {
    if (!comp || IsRedrawRefused() || !GetSafeHwnd()) return;
    RectF area;
    {
        SynthLock lock;
        if (m_bDesignGone) return;
        const float z = m_modifier.GetZoom();
        RectF r = CItemRef(comp).GetRect(z);
        r = RectF(r.X - z / 4, r.Y - z / 4, r.Width + z / 2 + z / 2, r.Height + z / 2);
        area = m_modifier.PlaneToClientRect(r);
    }
    PaintOffscreen(area, comp, true);
}

void CSchematicWnd::RedrawLinkArea(CInstBase* comp, const RECT& rect) {
    if (!comp || IsRedrawRefused() || !GetSafeHwnd()) return;
    CRect part;
    {
        SynthLock lock;
        if (m_bDesignGone) return;
        const float z = m_modifier.GetZoom();
        const int d = std::max(1, int(z * 0.125f));
        CRect grown(rect);
        grown.InflateRect(d, d);
        CRect area = RoundRect(m_modifier.PlaneToClientRect(CItemRef(comp).GetRect(z)));
        part = IntersectRects(grown, area);
    }
    if (part.IsRectEmpty()) return;
    PaintOffscreen(RectToRectF(part), comp, false);
}

void CSchematicWnd::RedrawLinkArea(const int* rect) {
    if (!rect || IsRedrawRefused() || !GetSafeHwnd()) return;
    PaintOffscreen(RectF(float(rect[0]), float(rect[1]), float(rect[2] - rect[0]), float(rect[3] - rect[1])),
                   nullptr, false);
}

void CSchematicWnd::HighlightComponent(CInstBase* comp, bool wide) {
    if (!comp || !GetSafeHwnd()) return;
    const float z = m_modifier.GetZoom();
    RectF r = CItemRef(comp).GetRect(z);
    RectF left(r.X - z / 4, r.Y - z / 4, 2.5f * z, r.Height + z / 2);
    RectF right(r.X + r.Width - 2.25f * z, r.Y - z / 4, 3 * z, r.Height + z / 2);
    const CItemSet& sel = m_modifier.GetSelection();
    if (sel.size() == 1 && sel[0].Get() == comp) {
        RectF area = m_modifier.GetSelectionArea(true);
        left = UnionRect(left, RectF(area.X, left.Y, left.X - area.X, left.Height));
        right = UnionRect(right, RectF(right.X, right.Y, area.X + area.Width - right.X, right.Height));
    }
    left = m_modifier.PlaneToClientRect(left);
    right = m_modifier.PlaneToClientRect(right);
    if (wide) {
        CRect rc;
        GetClientRect(&rc);
        float l = std::max(0.0f, left.X + left.Width - 25 * z);
        if (l < left.X) left = RectF(l, left.Y, left.X + left.Width - l, left.Height);
        float rr = std::min(float(rc.Width()), right.X + 25 * z);
        if (rr > right.X + right.Width) right.Width = rr - right.X;
    }
    CClientDC dc(this);
    Graphics* target = dc.GetGraphics();
    if (!target) return;
    for (const RectF& strip : {left, right}) {
        CRect s = RoundRect(strip);
        if (s.Width() <= 0 || s.Height() <= 0) continue;
        Bitmap off(s.Width(), s.Height(), PixelFormat32bppPARGB);
        Graphics g(&off);
        g.TranslateTransform(float(-s.left), float(-s.top));
        m_modifier.DrawHighlightRegion(&g, RectToRectF(s), true);
        target->DrawImage(&off, INT(s.left), INT(s.top));
    }
}

// ---------------------------------------------------------------- panning

void CSchematicWnd::BeginPan(bool capture) {
    if (!m_bEditable) return;
    if (capture) SetCapture();
    m_bPanKey = true;
    const float z = m_modifier.GetZoom();
    if (!m_bPanSnapshot && z <= kSnapshotMaxZoom) {
        m_bPanSnapshot = true;
        m_modifier.GetViewOrigin(&m_panStartX, &m_panStartY);
        const int side = int(255 * z + 2 * z);
        m_pPanSnapshot.reset(new Bitmap(side, side, PixelFormat32bppPARGB));
        Graphics g(m_pPanSnapshot.get());
        g.SetSmoothingMode(SmoothingModeHighSpeed);
        m_modifier.DrawWhole(&g, true);
    }
}

void CSchematicWnd::EndPan() {
    SettleAside();
    if (m_bPanSnapshot && m_modifier.GetZoom() <= kSnapshotMaxZoom) {
        m_pPanSnapshot.reset();
        m_bPanSnapshot = false;
    }
    if (m_bPanKey) {
        m_bPanKey = false;
        float ox = 0, oy = 0;
        m_modifier.GetViewOrigin(&ox, &oy);
        m_modifier.SetViewOrigin(float(RoundHalf(ox)), float(RoundHalf(oy)));
        RepaintAll();
    }
}

// ---------------------------------------------------------------- zoom

void CSchematicWnd::RecentreView(float oldZoom, float newZoom) {
    CRect rc;
    if (GetSafeHwnd()) GetClientRect(&rc);
    const PointF c(rc.left + rc.Width() * 0.5f, rc.top + rc.Height() * 0.5f);
    float ox = 0, oy = 0;
    m_modifier.GetViewOrigin(&ox, &oy);
    const int E = RoundHalf(255 * newZoom);
    float nx, ny;
    if (m_modifier.HasSelection()) {
        PointF s = RectCentre(m_modifier.GetSelectionBounds(true));
        nx = s.X - c.X;
        ny = s.Y - c.Y;
    } else {
        nx = (c.X + ox) * newZoom / oldZoom - c.X;
        ny = (c.Y + oy) * newZoom / oldZoom - c.Y;
    }
    if (E < rc.Width()) nx = 0;
    if (E < rc.Height()) ny = 0;
    m_modifier.SetViewOrigin(nx < 0 ? 0 : nx, ny < 0 ? 0 : ny);
    RepaintAll();
}

void CSchematicWnd::ResetPanelEditor() { m_panelEditor.Load(CItemRef()); }

CPoint CSchematicWnd::SchematicPoint(int x, int y) const {
    PointF p = m_modifier.ClientPixelToPlane(x, y);
    return CPoint(int(p.X), int(p.Y));
}

CItemRef CSchematicWnd::HitItem(int x, int y) const {
    CPoint p = SchematicPoint(x, y);
    CItemRef item;
    m_modifier.FindItemAt(p.x, p.y, &item);
    return item;
}
