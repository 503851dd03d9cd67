// The list box: rows of text with one selection, scrolling, keys, mouse and its scroll bar.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include "platform/widgets/controls_p.h"

namespace {

// Runs a single-selection list whose rows and selection live in m_list, while m_top is the first
// row shown. DefWindowProc receives input and LB_ messages and passes them to Select, ScrollTo or
// m_list; these change the state and invalidate, and Paint later draws from it. Painting, hit
// testing and paging all take a row as the font height plus 2, so a change to that sum must be
// made in each place.
const int kBarWidth = 15;

}  // namespace

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, nullptr, "", style | WS_CHILD, rect, parent, id);
}

// A negative length means there is no such row, and the text comes back empty. The length is asked
// first because LB_GETTEXT writes straight into the string's buffer.
void CListBox::GetText(int index, CString& text) const {
    int n = GetTextLen(index);
    if (n < 0) {
        text.Empty();
        return;
    }
    char* buffer = text.GetBufferSetLength(n);
    Ask(LB_GETTEXT, WPARAM(index), LPARAM(buffer));
    text.ReleaseBuffer(n);
}

// Counts whole rows only: an area 100 high with rows of 16 gives 6, though Paint also draws the
// cut seventh. At least 1, so paging still moves in a tiny window.
int CListBox::Rows() const {
    CRect r = ListArea();
    int h = std::max(1, kv::wnd::FaceOf(m_font).Height() + 2);
    return std::max(1, r.Height() / h);
}

CRect CListBox::ListArea() const {
    CRect r;
    GetClientRect(r);
    if (GetStyle() & WS_BORDER) r.DeflateRect(1, 1);
    return r;
}

bool CListBox::HasBar() const { return int(m_list.items.size()) > Rows(); }

// Empty when every row fits. With a track 160 high, 40 items and 10 rows shown, the thumb is 160 *
// 10 / 40 = 40 high; at m_top 15 of a possible 30 it starts 120 * 15 / 30 = 60 below the track's
// top.
CRect CListBox::Thumb() const {
    CRect area = ListArea();
    CRect track(area.right - kBarWidth, area.top, area.right, area.bottom);
    int n = int(m_list.items.size()), rows = Rows();
    if (n <= rows) return CRect();
    int h = std::max(12, track.Height() * rows / n);
    int range = std::max(1, n - rows);
    int top = track.top + (track.Height() - h) * m_top / range;
    return CRect(track.left + 2, top, track.right - 2, top + h);
}

void CListBox::ScrollTo(int top) {
    // The last allowed top still fills the view: 40 items with 10 rows shown stop at 30. A list
    // that fits stays at 0.
    top = std::max(0, std::min(top, std::max(0, int(m_list.items.size()) - Rows())));
    if (top == m_top) return;
    m_top = top;
    Invalidate(FALSE);
}

// Scrolls no further than needed: with 10 rows from top 0, row 12 makes the top 3.
void CListBox::EnsureVisible(int index) {
    if (index < 0) return;
    if (index < m_top) ScrollTo(index);
    if (index >= m_top + Rows()) ScrollTo(index - Rows() + 1);
}

void CListBox::Select(int index, bool user) {
    if (index >= int(m_list.items.size())) index = int(m_list.items.size()) - 1;
    if (index < -1) index = -1;
    // Done before the equality test, so choosing the current row again still scrolls it back into
    // view.
    EnsureVisible(index);
    if (index == m_list.sel) return;
    m_list.sel = index;
    Invalidate(FALSE);
    // Only user actions notify the parent, and after m_list.sel is set, so a handler asking for
    // the selection gets the new one.
    if (user && (GetStyle() & LBS_NOTIFY)) kv::wnd::NotifyParent(this, LBN_SELCHANGE);
}

int CListBox::RowAt(CPoint p) const {
    CRect area = ListArea();
    int h = std::max(1, kv::wnd::FaceOf(m_font).Height() + 2);
    int dy = p.y - area.top;
    // Division truncates toward zero, so points above the area are rounded by hand: with rows of
    // 16, dy -1 gives one row above m_top and dy -17 two. That lets a drag above the list scroll
    // it up. An empty list would answer 0, so callers test for it first.
    int row = m_top + (dy < 0 ? -1 - (-dy - 1) / h : dy / h);
    return std::max(0, std::min(row, int(m_list.items.size()) - 1));
}

void CListBox::Paint() {
    kv::wnd::ControlPaint paint(this, WM_CTLCOLORLISTBOX);
    if (!paint) return;
    CPaintDC& dc = paint.dc;
    const CRect& client = paint.client;
    COLORREF back = paint.back;
    COLORREF ink = IsWindowEnabled() ? dc.GetTextColor() : GetSysColor(COLOR_GRAYTEXT);
    dc.FillSolidRect(client, back);
    if (GetStyle() & WS_BORDER) {
        CBrush frame(RGB(130, 135, 144));
        dc.FrameRect(client, &frame);
    }
    CRect area = ListArea();
    bool bar = HasBar();
    CRect rows = area;
    if (bar) rows.right -= kBarWidth;
    // The clip keeps long texts off the scroll bar; it must be restored before the bar is drawn,
    // as the bar lies outside it.
    dc.SaveDC();
    dc.IntersectClipRect(rows);
    dc.SelectObject(CFont::FromHandle(m_font));
    dc.SetBkMode(TRANSPARENT);
    int lh = kv::wnd::FaceOf(m_font).Height() + 2;
    for (int i = m_top, y = rows.top; i < int(m_list.items.size()) && y < rows.bottom; ++i, y += lh) {
        bool sel = i == m_list.sel;
        if (sel) dc.FillSolidRect(rows.left, y, rows.Width(), lh, m_focused ? GetSysColor(COLOR_HIGHLIGHT) : RGB(205, 205, 205));
        dc.SetTextColor(sel && m_focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
        const std::string& t = m_list.items[size_t(i)].text;
        dc.TextOut(rows.left + 3, y + 1, t.data(), int(t.size()));
    }
    dc.SelectObject(static_cast<CFont*>(nullptr));
    dc.RestoreDC(-1);
    if (bar) {
        dc.FillSolidRect(area.right - kBarWidth, area.top, kBarWidth, area.Height(), RGB(240, 240, 240));
        dc.FillSolidRect(Thumb(), m_thumbDrag ? RGB(96, 96, 96) : RGB(192, 192, 192));
    }
}

LRESULT CListBox::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    // Counted before the message is handled, so it is out of date once a case adds or deletes
    // rows.
    int n = int(m_list.items.size());
    switch (message) {
    case WM_CREATE:
        m_focused = m_selecting = m_thumbDrag = false;
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SIZE:
        // A taller window may leave the top too far down: 40 items at top 30 go back to 25 when 15
        // rows fit.
        ScrollTo(m_top);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        m_focused = message == WM_SETFOCUS;
        Invalidate(FALSE);
        if (GetStyle() & LBS_NOTIFY) kv::wnd::NotifyParent(this, m_focused ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        if (!kv::wnd::TakeFocus(this)) return 0;
        CPoint p(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        CRect area = ListArea();
        if (HasBar() && p.x >= area.right - kBarWidth) {
            CRect thumb = Thumb();
            if (thumb.PtInRect(p)) {
                m_thumbDrag = true;
                // Remembers where the thumb was gripped, so it does not jump to the pointer on the
                // first move.
                m_thumbGrab = p.y - thumb.top;
                SetCapture();
                Invalidate(FALSE);
            } else {
                ScrollTo(m_top + (p.y < thumb.top ? -Rows() : Rows()));
            }
            return 0;
        }
        if (n == 0) return 0;
        m_selecting = true;
        SetCapture();
        Select(RowAt(p), true);
        return 0;
    }
    case WM_MOUSEMOVE: {
        CPoint p(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        if (m_thumbDrag) {
            CRect area = ListArea();
            int rows = Rows(), range = std::max(1, n - rows);
            int travel = std::max(1, area.Height() - Thumb().Height());
            // The reverse of Thumb, rounded to the nearest row by adding half the travel: with
            // travel 120 and range 30, a thumb top at 61 gives (1830 + 60) / 120 = 15.
            ScrollTo(((p.y - m_thumbGrab - area.top) * range + travel / 2) / travel);
        } else if (m_selecting && n > 0) {
            Select(RowAt(p), true);
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        if (m_selecting || m_thumbDrag) {
            // Cleared before the release, so a WM_CAPTURECHANGED it causes finds nothing left to
            // do. When the capture was taken away, there is none to release.
            m_selecting = false;
            m_thumbDrag = false;
            if (message == WM_LBUTTONUP && GetCapture() == this) ReleaseCapture();
            Invalidate(FALSE);
        }
        return 0;
    case WM_LBUTTONDBLCLK: {
        CPoint p(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        if (n == 0 || (HasBar() && p.x >= ListArea().right - kBarWidth)) return 0;
        Select(RowAt(p), true);
        if (GetStyle() & LBS_NOTIFY) kv::wnd::NotifyParent(this, LBN_DBLCLK);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The high word is signed; a delta of 240 is two notches and moves 6 rows toward the
        // start.
        ScrollTo(m_top - short(HIWORD(wp)) / WHEEL_DELTA * 3);
        return TRUE;
    case WM_KEYDOWN: {
        if (n == 0) return 0;
        int to = m_list.sel;
        switch (wp) {
        case VK_UP: to = std::max(0, m_list.sel - 1); break;
        case VK_DOWN: to = std::min(n - 1, m_list.sel + 1); break;
        // Paging moves one row less than the view holds, keeping a row in common: with 10 rows,
        // Page Down from 5 goes to 14 and Page Up returns to 5.
        case VK_PRIOR: to = std::max(0, m_list.sel - Rows() + 1); break;
        case VK_NEXT: to = std::min(n - 1, std::max(0, m_list.sel) + Rows() - 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        default: return 0;
        }
        Select(to, true);
        return 0;
    }
    case WM_CHAR: {
        // Control characters such as Enter and Esc are not searched for.
        if (wp < 0x20 || n == 0) return 0;
        char prefix[2] = {char(wp), 0};
        int found = m_list.Find(m_list.sel, prefix, false);
        if (found != LB_ERR) Select(found, true);
        return 0;
    }
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        LRESULT at = m_list.Answer(message == LB_ADDSTRING ? kv::wnd::ItemList::Add : kv::wnd::ItemList::Insert, wp,
                                   lp, (GetStyle() & LBS_SORT) != 0);
        Invalidate(FALSE);
        return at;
    }
    case LB_DELETESTRING:
    case LB_RESETCONTENT: {
        LRESULT left = m_list.Answer(message == LB_DELETESTRING ? kv::wnd::ItemList::Delete : kv::wnd::ItemList::Reset,
                                     wp, lp, false);
        // Fewer rows may put the top out of range. The Invalidate is still needed, because
        // ScrollTo returns early when the top stays the same.
        ScrollTo(m_top);
        Invalidate(FALSE);
        return left;
    }
    case LB_SETCURSEL:
        // Tested here because Select would clamp: with 5 rows, index 9 would pick row 4. Instead
        // the selection is cleared and LB_ERR answered, while -1 is a valid request to clear and
        // answers 0.
        if (int(wp) < -1 || int(wp) >= n) {
            Select(-1, false);
            return int(wp) == -1 ? 0 : LB_ERR;
        }
        Select(int(wp), false);
        return m_list.sel;
    case LB_GETCURSEL:
        return m_list.sel;
    case LB_GETTEXT:
        return m_list.Answer(kv::wnd::ItemList::GetText, wp, lp, false);
    case LB_GETTEXTLEN:
        return m_list.Answer(kv::wnd::ItemList::GetTextLength, wp, lp, false);
    case LB_GETCOUNT:
        return n;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return m_list.Answer(message == LB_FINDSTRING ? kv::wnd::ItemList::FindPrefix : kv::wnd::ItemList::FindExact, wp,
                             lp, false);
    case LB_SELECTSTRING: {
        int found = m_list.Find(int(wp), reinterpret_cast<const char*>(lp), false);
        if (found != LB_ERR) Select(found, false);
        return found;
    }
    case LB_GETTOPINDEX:
        return m_top;
    case LB_SETTOPINDEX:
        // Index 0 is accepted even for an empty list. A row past the last full view also succeeds,
        // but ScrollTo limits it.
        if (int(wp) < 0 || int(wp) >= std::max(1, n)) return LB_ERR;
        ScrollTo(int(wp));
        return 0;
    case LB_GETITEMDATA:
        return m_list.Answer(kv::wnd::ItemList::GetData, wp, lp, false);
    case LB_SETITEMDATA:
        return m_list.Answer(kv::wnd::ItemList::SetData, wp, lp, false);
    case LB_GETITEMHEIGHT:
        return kv::wnd::FaceOf(m_font).Height() + 2;
    default: {
        LRESULT r;
        // The shared control handling is asked first, and r is used only when it reports the
        // message as handled.
        if (kv::wnd::ControlBasics(this, &m_font, message, wp, lp, &r)) return r;
        return CWnd::DefWindowProc(message, wp, lp);
    }
    }
}
