// The editor's tool tip and the glue of the editor window.
#include "editor/ToolTip.h"
#include <algorithm>
#include "editor/EditorDraw.h"

using namespace Gdiplus;

namespace {
enum : UINT_PTR { kShowTimer = 1, kHideTimer = 2 };
const float kTipFontSize = 10.5f;
}  // namespace

// The tip's face is Tahoma; where that face is not installed the tip uses Arial, so that its text
// shows at all.
const WCHAR* TipFontFamily() {
    // The lambda runs once, on the first call, so a later change in the installed fonts is not
    // noticed. Both results are literals, so the pointer stays valid.
    static const WCHAR* family = [] {
        FontFamily tahoma(L"Tahoma");
        return tahoma.GetLastStatus() == Ok ? L"Tahoma" : L"Arial";
    }();
    return family;
}

BEGIN_MESSAGE_MAP(CKVToolTipCtrl, CWnd)
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CKVToolTipCtrl::CKVToolTipCtrl() { m_className = AfxRegisterWndClass(0); }

// The window goes while this class is still intact, so its message map still reaches OnDestroy,
// which stops the timer.
CKVToolTipCtrl::~CKVToolTipCtrl() {
    if (GetSafeHwnd()) DestroyWindow();
}

// The window starts hidden and with no size; OnTimer measures, places and shows it. Without an
// owner it can be created, but OnTimer will not show it.
BOOL CKVToolTipCtrl::Create(CWnd* owner) {
    m_pOwner = owner;
    return CreateEx(0, m_className, "", WS_POPUP, 0, 0, 0, 0, owner ? owner->GetSafeHwnd() : nullptr, nullptr);
}

// Kills the timer that m_timerState names but leaves the state alone, so each caller sets it to 0
// afterwards.
void CKVToolTipCtrl::StopTimer() {
    if (!GetSafeHwnd()) return;
    if (m_timerState == 1) KillTimer(kShowTimer);
    if (m_timerState == 2) KillTimer(kHideTimer);
}

void CKVToolTipCtrl::Enable(bool on) {
    if (!on && m_bEnabled) {
        StopTimer();
        m_timerState = 0;
        if (GetSafeHwnd()) ShowWindow(SW_HIDE);
    }
    m_bEnabled = on ? 1 : 0;
}

// "a\nb" gives two lines and "a\n\nb" three, the middle one empty. A final line feed adds no line,
// and empty text gives none.
void CKVToolTipCtrl::SplitText() {
    m_lines.clear();
    int start = 0;
    const int n = m_text.GetLength();
    while (start < n) {
        int lf = m_text.Find('\n', start);
        if (lf < 0) {
            m_lines.push_back(m_text.Mid(start));
            break;
        }
        m_lines.push_back(m_text.Mid(start, lf - start));
        start = lf + 1;
    }
}

// The owner passes its mouse messages here. A move inside the tool rectangle starts or restarts
// the show delay, and a move away from the stored point takes a shown tip down.
void CKVToolTipCtrl::RelayEvent(const MSG* msg) {
    if (!msg) return;
    switch (msg->message) {
    case WM_MOUSEMOVE: {
        POINT screen;
        GetCursorPos(&screen);
        CPoint client(screen);
        if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->ScreenToClient(&client);
        CRect tool(m_toolRect);
        if (!tool.IsRectEmpty() && m_bEnabled && m_timerState != 2 && tool.PtInRect(client) && GetSafeHwnd()) {
            m_mouseX = screen.x;
            m_mouseY = screen.y;
            // Setting a timer with the same id replaces it, so each move begins the delay anew and
            // the tip comes only once the mouse rests.
            SetTimer(kShowTimer, UINT(m_showDelay));
            m_timerState = 1;
        }
        // The position is compared because a move message can arrive without the pointer having
        // moved, and that must not hide the tip.
        if (m_timerState == 2 && (screen.x != m_mouseX || screen.y != m_mouseY)) {
            StopTimer();
            m_timerState = 0;
            ShowWindow(SW_HIDE);
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (GetSafeHwnd()) ShowWindow(SW_HIDE);
        break;
    default:
        break;
    }
}

// Takes the widest line and adds up the heights. Two lines of 80 by 13 and 150 by 13 give 162 by
// 40. The tiny bitmap only supplies a Graphics to measure with.
CRect CKVToolTipCtrl::Measure() {
    if (!GetSafeHwnd()) return CRect();
    Bitmap scratch(1, 1, PixelFormat32bppARGB);
    Graphics g(&scratch);
    const bool boldFirst = m_lines.size() >= 2;
    float width = 0, height = 0;
    for (size_t i = 0; i < m_lines.size(); i++) {
        RectF r = MeasureTextWithFamily(&g, m_lines[i], TipFontFamily(), kTipFontSize, i == 0 && boldFirst ? 1 : 0,
                                        i == 0 ? 600.0f : float(m_laterLinesWidth));
        width = std::max(width, r.Width);
        height += r.Height + 5;
    }
    return CRect(0, 0, int(width) + 12, int(height) + 4);
}

void CKVToolTipCtrl::OnTimer(UINT_PTR id) {
    if (id == kShowTimer) {
        // Window timers repeat until killed, so each branch stops its own first.
        KillTimer(kShowTimer);
        m_timerState = 0;
        POINT cursor;
        GetCursorPos(&cursor);
        // The pointer must be over the owner itself; over a child window or another window
        // covering it, the tip is dropped.
        if (m_bEnabled && m_pOwner && CWnd::WindowFromPoint(cursor) == m_pOwner) {
            CRect size = Measure();
            // Keeps the right edge on the screen: with 1920 available, the mouse at 1850 and a tip
            // 162 wide, x is 1758 instead of 1858.
            int x = std::min(m_mouseX + 8, GetSystemMetrics(SM_CXFULLSCREEN) - size.Width());
            int y = m_mouseY + 24;
            SetWindowPos(&wndTop, x, y, size.Width(), size.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
            SetTimer(kHideTimer, UINT(m_hideDelay));
            m_timerState = 2;
        }
        return;
    }
    if (id == kHideTimer) {
        KillTimer(kHideTimer);
        m_timerState = 0;
        ShowWindow(SW_HIDE);
        // With the rectangle emptied, further moves cannot bring the same tip back until ShowTip
        // sets a new one.
        m_toolRect.SetRectEmpty();
    }
}

void CKVToolTipCtrl::OnPaint() {
    CPaintDC dc(this);
    Graphics* g = dc.GetGraphics();
    if (!g) return;
    CRect rc;
    GetClientRect(&rc);
    SolidBrush back(Color(0xF0FDFDD5));
    g->FillRectangle(&back, 0, 0, rc.Width(), rc.Height());
    Pen border(Color(0xE6202020), 1.0f);
    // The outline includes its far edges, so without the -1 the right and bottom lines would fall
    // outside the client area.
    g->DrawRectangle(&border, 0, 0, rc.Width() - 1, rc.Height() - 1);
    const bool boldFirst = m_lines.size() >= 2;
    float y = 2;
    for (size_t i = 0; i < m_lines.size(); i++) {
        RectF layout(5, y + 2, float(rc.Width() - 8), float(rc.Height() - 2));
        DrawTextWithFamily(g, m_lines[i], TipFontFamily(), kTipFontSize, 0xFF202020, 0, 0, layout,
                           i == 0 && boldFirst ? 1 : 0, false);
        RectF m = MeasureTextWithFamily(g, m_lines[i], TipFontFamily(), kTipFontSize, 0,
                                        i == 0 ? 600.0f : float(m_laterLinesWidth));
        // The gap of 5 is the one Measure adds per line; change both together or the text will not
        // fit the window.
        y += m.Height + 5;
    }
}

void CKVToolTipCtrl::OnDestroy() {
    StopTimer();
    m_timerState = 0;
    Default();
}

// ---------------------------------------------------------------- glue

CToolTipGlue::CToolTipGlue(CWnd* owner, int initialDelay, int autoPop)
    : m_pGlueOwner(owner), m_initialDelay(initialDelay), m_autoPop(autoPop) {}

void CToolTipGlue::CreateGlue() {
    if (m_pGlueOwner && !GetSafeHwnd()) Create(m_pGlueOwner);
}

// Hiding also drops a tip still waiting for its show delay: the pointer has left what it was for
// (or a gesture began), and it would otherwise pop up there.
void CToolTipGlue::Show(bool show) {
    if (!GetSafeHwnd()) return;
    if (!show && m_timerState == 1) {
        KillTimer(kShowTimer);
        m_timerState = 0;
    }
    // The call may run later, when the window could already be gone, so the handle is tested again
    // inside it. The glue object itself must still exist then.
    auto call = [this, show] {
        if (GetSafeHwnd()) ShowWindow(show ? SW_SHOWNA : SW_HIDE);
    };
    if (m_later)
        m_later(call);
    else
        call();
}

void CToolTipGlue::Relay(const MSG* msg) {
    if (!GetSafeHwnd()) {
        CreateGlue();
        Show(false);
    }
    RelayEvent(msg);
}

// Stores the tip and its rectangle without showing anything; RelayEvent and the show timer do
// that. The delays are copied anew each time, so values set directly on the base class last only
// until the next tip.
void CToolTipGlue::ShowTip(const CString& text, const CRect& rect) {
    if (!m_pGlueOwner) return;
    if (!GetSafeHwnd()) {
        CreateGlue();
        Enable(false);
    }
    m_tipText = text;
    m_text = text;
    SplitText();
    m_toolRect = rect;
    m_showDelay = m_initialDelay;
    m_hideDelay = m_autoPop;
    Enable(true);
}
