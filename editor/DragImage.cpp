// The drag image.
#include "editor/DragImage.h"

using namespace Gdiplus;

BEGIN_MESSAGE_MAP(CDragImage, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CDragImage::~CDragImage() {
    if (GetSafeHwnd()) DestroyWindow();
}

// Replaces the picture that the next drag shows. A null bitmap leaves no picture and a size of 0
// by 0, for which BeginDrag makes no window.
void CDragImage::SetImage(Bitmap* bitmap) {
    // The window keeps the size it was created with, so an open one goes before the size changes.
    if (m_bDragging) EndDrag();
    m_pImage.reset();
    m_width = m_height = 0;
    if (!bitmap) return;
    m_width = int(bitmap->GetWidth());
    m_height = int(bitmap->GetHeight());
    m_pImage.reset(new Bitmap(m_width, m_height, PixelFormat32bppARGB));
    Graphics g(m_pImage.get());
    // Black lies under the picture, so see-through pixels of the source come out black.
    g.Clear(Color(0xFF000000));
    g.DrawImage(bitmap, 0, 0);
}

void CDragImage::BeginDrag(CWnd* over, POINT hotSpot, POINT screen) {
    m_pOver = over;
    m_hot = hotSpot;
    m_bDragging = true;
    // Created without WS_VISIBLE, the window stays hidden until Show(true).
    if (!GetSafeHwnd() && m_width > 0 && m_height > 0)
        CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), "", WS_POPUP, screen.x - m_hot.x,
                 screen.y - m_hot.y, m_width, m_height, nullptr, nullptr);
    DragMove(screen);
}

void CDragImage::DragMove(POINT screen) {
    if (!GetSafeHwnd()) return;
    SetWindowPos(&wndTopMost, screen.x - m_hot.x, screen.y - m_hot.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void CDragImage::Show(bool show) {
    if (GetSafeHwnd()) ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

// The picture is kept for another BeginDrag.
void CDragImage::EndDrag() {
    m_bDragging = false;
    if (GetSafeHwnd()) DestroyWindow();
}

void CDragImage::OnPaint() {
    CPaintDC dc(this);
    Graphics* g = dc.GetGraphics();
    if (!g || !m_pImage) return;
    g->DrawImage(m_pImage.get(), 0, 0);
}
