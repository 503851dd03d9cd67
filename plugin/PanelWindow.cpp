// The front-panel window: painting, the mouse on panel components, cursors, and the redraws
// the engine asks for.
#include "plugin/PanelWindow.h"
#include "plugin/VstPlugin.h"
#include "platform/gdiplus/gdiplus.h"

// Turns window messages into paints and into numbered mouse codes for the design's panel, and
// answers the engine's requests to redraw. A press looks up the component under the pointer and
// remembers it, so that later moves and the release reach that component wherever the pointer is
// by then. Send is the one way out to the design and does nothing without an item or a design.
// Left and right presses have a flag each but share m_guiItem, so code that ends one must mind the
// other.
BEGIN_MESSAGE_MAP(CPanelWindow, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_RBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_KILLFOCUS()
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

namespace {
// The panel components' cursor ids: 0 asks for the pointing hand, 1 for the text cursor.
HCURSOR CursorFor(int id) {
    switch (id) {
    case 0: return LoadCursor(nullptr, IDC_HAND);
    case 1: return LoadCursor(nullptr, IDC_IBEAM);
    default: return LoadCursor(nullptr, IDC_ARROW);
    }
}
}  // namespace

// Letting the design go first means that OnDestroy, if it runs from here, finds no design to tell.
CPanelWindow::~CPanelWindow() {
    SetDesign(nullptr);
    if (m_hWnd) DestroyWindow();
}

bool CPanelWindow::Create(HWND parent, int width, int height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    return CreateEx(0, nullptr, "Window name", WS_CHILD | WS_VISIBLE, 0, 0, width, height, parent, nullptr) != FALSE;
}

void CPanelWindow::SetDesign(CPluginDesign* design) {
    // Setting the same design again skips this and only resets the mouse state and registers the
    // window anew.
    if (m_pDesign && m_pDesign != design) m_pDesign->SetEditorWindow(nullptr);
    m_pDesign = design;
    // These point into the former design's components and must not outlive the change.
    m_guiItem = m_hoverItem = nullptr;
    m_bGuiCapture = m_bRightCapture = false;
    // Create does not register the window, so a design set before the window exists is not told of
    // it here.
    if (m_pDesign && m_hWnd) m_pDesign->SetEditorWindow(this);
}

void CPanelWindow::OnDestroy() {
    // The engine no longer reaches a window that is gone.
    if (m_pDesign) m_pDesign->SetEditorWindow(nullptr);
    m_guiItem = m_hoverItem = nullptr;
    m_bGuiCapture = m_bRightCapture = false;
    CWnd::OnDestroy();
}

// ---------------------------------------------------------------- painting

void CPanelWindow::OnPaint() {
    CPaintDC dc(this);
    Gdiplus::Graphics* g = dc.GetGraphics();
    if (!g) return;
    // Covers the whole client area, since OnEraseBkgnd leaves the old pixels in place.
    g->Clear(Gdiplus::Color(kBackground));
    g->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    if (m_pDesign) m_pDesign->DrawPanel(g);
    ++m_paints;
}

void CPanelWindow::RedrawComponent(CInstBase*) { Invalidate(FALSE); }

void CPanelWindow::RedrawLinkArea(const int* rect) {
    RECT r{rect[0], rect[1], rect[2], rect[3]};
    InvalidateRect(&r, FALSE);
}

void CPanelWindow::RepaintAll() {
    Invalidate(FALSE);
    // Paints now instead of waiting for the next paint message.
    UpdateWindow();
}

void CPanelWindow::GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) {
    // Measured without a transform, as the window's own device context has none.
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&scratch);
    region->GetBounds(bounds, &g);
}

void CPanelWindow::ClientRect(int* rect) {
    RECT r{0, 0, 0, 0};
    if (m_hWnd) CWnd::GetClientRect(&r);
    rect[0] = r.left, rect[1] = r.top, rect[2] = r.right, rect[3] = r.bottom;
}

// ---------------------------------------------------------------- popup menus of the panel

void CPanelWindow::SetPopupMenuCallback(PopupCallback callback, void* data) {
    m_menuCallback.Set(callback, data);
    // A press in progress is dropped without codes 2 and 1; the button's later release then counts
    // as an uncaptured one.
    m_bGuiCapture = false;
    m_guiItem = nullptr;
    if (GetCapture() == this) ReleaseCapture();
}

void CPanelWindow::ForgetPopupMenuCallback(void* data) { m_menuCallback.Forget(data); }

BOOL CPanelWindow::OnCommand(WPARAM wp, LPARAM lp) {
    m_menuCallback.Fire(LOWORD(wp));
    return CWnd::OnCommand(wp, lp);
}

// ---------------------------------------------------------------- mouse

void CPanelWindow::Send(CInstBase* item, int code, CPoint point) {
    if (!item || !m_pDesign) return;
    CClientDC dc(this);
    m_pDesign->SendPanelMouse(item, code, point.x, point.y, dc.GetGraphics());
}

CInstBase* CPanelWindow::StartCapture(CPoint point) {
    m_lastPoint = point;
    CInstBase* item = m_pDesign ? m_pDesign->PanelItemAt(point.x, point.y) : nullptr;
    if (!item) return nullptr;
    // The press is recorded before code 0 goes out, so a handler that sets a popup callback
    // meanwhile finds it and can clear it.
    m_guiItem = item;
    m_bGuiCapture = true;
    SetCapture();
    Send(item, 0, point);
    return item;
}

void CPanelWindow::OnLButtonDown(UINT, CPoint point) {
    SetFocus();
    StartCapture(point);
}

void CPanelWindow::EndCapture(CPoint point, bool focusLost) {
    // Copied because the state is cleared before the codes are sent; a handler then sees no press
    // in progress.
    CInstBase* item = m_guiItem;
    m_bGuiCapture = false;
    m_guiItem = nullptr;
    if (GetCapture() == this) ReleaseCapture();
    Send(item, 2, point);
    if (!focusLost) Send(item, 1, point);
}

void CPanelWindow::OnLButtonUp(UINT, CPoint point) {
    m_lastPoint = point;
    if (m_bGuiCapture) {
        EndCapture(point, false);
        return;
    }
    if (CInstBase* item = m_pDesign ? m_pDesign->PanelItemAt(point.x, point.y) : nullptr) Send(item, 1, point);
}

// The component gets code 0 and then 7, and the release that follows adds 2 and 1.
void CPanelWindow::OnLButtonDblClk(UINT, CPoint point) {
    if (CInstBase* item = StartCapture(point)) Send(item, 7, point);
}

void CPanelWindow::OnRButtonDown(UINT, CPoint point) {
    m_lastPoint = point;
    CInstBase* item = m_pDesign ? m_pDesign->PanelItemAt(point.x, point.y) : nullptr;
    if (!item) return;
    m_guiItem = item;
    m_bRightCapture = true;
    Send(item, 5, point);
}

void CPanelWindow::OnRButtonUp(UINT, CPoint point) {
    m_lastPoint = point;
    if (!m_bRightCapture) return;
    m_bRightCapture = false;
    CInstBase* item = m_guiItem;
    // A left press still in progress needs the item for its own moves and release.
    if (!m_bGuiCapture) m_guiItem = nullptr;
    Send(item, 6, point);
}

void CPanelWindow::OnRButtonDblClk(UINT, CPoint point) {
    if (CInstBase* item = m_pDesign ? m_pDesign->PanelItemAt(point.x, point.y) : nullptr) Send(item, 8, point);
}

void CPanelWindow::OnMouseMove(UINT, CPoint point) {
    m_lastPoint = point;
    if (m_bGuiCapture) {
        Send(m_guiItem, 4, point);
        return;
    }
    // The previous component is told even when the pointer has left it. Going from A to B sends 3
    // to A, then 3 to B; the next move within B sends B a single 3.
    if (m_hoverItem) Send(m_hoverItem, 3, point);
    CInstBase* item = m_pDesign ? m_pDesign->PanelItemAt(point.x, point.y) : nullptr;
    if (item && item != m_hoverItem) Send(item, 3, point);
    m_hoverItem = item;
}

void CPanelWindow::OnKillFocus(CWnd*) {
    // The message carries no position, so the last one seen stands in.
    if (m_bGuiCapture) EndCapture(m_lastPoint, true);
}

BOOL CPanelWindow::OnSetCursor(CWnd*, UINT, UINT) {
    POINT p{0, 0};
    GetCursorPos(&p);
    ScreenToClient(&p);
    CInstBase* item = m_pDesign ? m_pDesign->PanelItemAt(p.x, p.y) : nullptr;
    SetCursor(CursorFor(item ? m_pDesign->PanelCursorAt(item, p.x, p.y) : -1));
    return TRUE;
}
