// The drop list: a closed face with the chosen text, and a list box of its own that opens below.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include "platform/widgets/controls_p.h"

// The open list: a top-level list box that holds the capture while it shows, so that a press
// anywhere else closes it.
class CComboBox::Drop : public CListBox {
public:
    // The drop list owns this object: it makes it at the first opening and deletes it in its
    // destructor, so m_combo outlives it. Only the window is destroyed and made again for each
    // opening.
    explicit Drop(CComboBox* combo) : m_combo(combo) {}
    bool m_pressedInside = false;
    // It shows its choice as a focused list does, though the focus stays with the drop list.
    void ShowFocused() { m_focused = true; }

    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        // Worked out for each message, but p is a real point only in the mouse messages.
        // WM_CAPTURECHANGED, for one, carries a window handle in lp.
        CPoint p(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        CRect client;
        GetClientRect(client);
        bool inside = client.PtInRect(p) != FALSE;
        // The scroll bar takes the rightmost 15 pixels of the list area. With its right edge at
        // 100, x from 85 on is the bar.
        bool onBar = HasBar() && p.x >= ListArea().right - 15;
        switch (message) {
        case WM_MOUSEMOVE:
            // While the thumb is dragged, moves belong to the list box's own scrolling and must
            // not change the row.
            if (m_thumbDrag) return CListBox::DefWindowProc(message, wp, lp);
            // The highlighted row follows the pointer. This is only a proposal: the drop list's
            // own selection changes in Close(true), which reads the row from here.
            if (inside && !onBar && !m_list.items.empty()) Select(RowAt(p), false);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Because of the capture, a press on the closed face arrives here as well. It closes
            // the list and does not reach the face, which would open it again.
            if (!inside) {
                m_combo->Close(false);  // a press elsewhere closes the list; nothing here is touched after
                return 0;
            }
            if (onBar) {
                CRect thumb = Thumb();
                if (thumb.PtInRect(p)) {
                    m_thumbDrag = true;
                    // Keeps the distance from the thumb's top to the pointer, so the thumb does
                    // not jump when the drag begins. A press at 46 on a thumb that starts at 40
                    // stores 6.
                    m_thumbGrab = p.y - thumb.top;
                } else {
                    // A press on the bar beside the thumb scrolls by one page, towards the
                    // pointer.
                    ScrollTo(m_top + (p.y < thumb.top ? -Rows() : Rows()));
                }
                return 0;
            }
            m_pressedInside = true;
            if (!m_list.items.empty()) Select(RowAt(p), false);
            return 0;
        case WM_LBUTTONUP:
            // The end of a thumb drag may lie over a row, so it returns before the release can
            // count as a choice.
            if (m_thumbDrag) {
                m_thumbDrag = false;
                Invalidate(FALSE);
                return 0;
            }
            // A release over a row chooses it; one over the closed face keeps the list open.
            if (inside && !onBar) m_combo->Close(true);
            return 0;
        case WM_CAPTURECHANGED:
            // lp is the window that gains the capture; taking it again ourselves is no loss. If
            // this arrives while Close is destroying the window, m_closing stops the nested call.
            if (HWND(lp) != m_hWnd) m_combo->Close(false);
            return 0;
        case WM_SETFOCUS:
        // Swallowed so that the base class does not change the m_focused that ShowFocused has set.
        case WM_KILLFOCUS:
            return 0;
        default:
            return CListBox::DefWindowProc(message, wp, lp);
        }
    }

private:
    CComboBox* m_combo;
};

CComboBox::CComboBox() = default;

CComboBox::~CComboBox() {
    // The window goes first, while m_list and m_drop still exist for messages sent during its
    // destruction. m_drop is null if the list was never opened, and deleting null does nothing.
    if (m_hWnd) DestroyWindow();
    delete m_drop;
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, nullptr, "", style | WS_CHILD, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const {
    if (index < 0 || index >= int(m_list.items.size()))
        text.Empty();
    else
        text = CString(m_list.items[size_t(index)].text);
}

// An open list is one whose window exists; the Drop object itself stays between openings. Test
// this and not m_drop to learn whether the list is open.
CListBox* CComboBox::DroppedList() const { return m_drop && m_drop->m_hWnd ? m_drop : nullptr; }

// The one place where the selection is set by choice. A bad index means no selection, and choosing
// the current row again neither repaints nor notifies. The notification comes last because the
// parent may destroy the control in it.
void CComboBox::Choose(int index, bool user) {
    if (index < -1 || index >= int(m_list.items.size())) index = -1;
    if (index == m_list.sel) return;
    m_list.sel = index;
    Invalidate(FALSE);
    if (user) kv::wnd::NotifyParent(this, CBN_SELCHANGE);
}

void CComboBox::Open() {
    if (DroppedList() || !m_hWnd) return;
    if (!m_drop) m_drop = new Drop(this);
    CRect face;
    GetWindowRect(face);
    // Between one and eight rows: an empty list still shows one blank row, and 20 items show eight
    // with the rest reached by scrolling.
    int rows = std::max(1, std::min(int(m_list.items.size()), 8));
    // A row is the font's height plus 2, and the last 2 are for the border. Five items in a font
    // 13 high give 5 * 15 + 2 = 77.
    int height = rows * (kv::wnd::FaceOf(m_font).Height() + 2) + 2;
    int top = face.bottom;
    // Opens upwards only if the list fits there, otherwise it stays below. On a screen 768 high, a
    // face from 740 to 763 and a height of 77 would reach 840, so top becomes 740 - 77 = 663.
    if (top + height > GetSystemMetrics(SM_CYSCREEN) && face.top - height >= 0) top = face.top - height;
    // The parent may destroy or delete this control while it handles the message. The handle is
    // kept in a local so that the check afterwards reads no member.
    HWND h = m_hWnd;
    kv::wnd::NotifyParent(this, CBN_DROPDOWN);
    if (FromHandle(h) != this) return;
    if (!m_drop->CreateEx(WS_EX_TOPMOST, nullptr, "", WS_POPUP | WS_BORDER, face.left, top, face.Width(), height,
                          m_hWnd, nullptr))
        return;
    m_drop->SendMessage(WM_SETFONT, WPARAM(m_font));
    // Copied after CBN_DROPDOWN, so items the parent adds in that handler are included. The list
    // was created without LBS_SORT, so its row numbers equal those of m_list, which Close relies
    // on.
    for (const auto& item : m_list.items) m_drop->AddString(item.text.c_str());
    m_drop->SetCurSel(m_list.sel);
    m_drop->m_pressedInside = false;
    m_drop->ShowFocused();
    // Shown without being activated: the focus must stay with the drop list, since losing it
    // closes the list.
    m_drop->ShowWindow(SW_SHOWNA);
    m_drop->SetCapture();
    Invalidate(FALSE);
}

void CComboBox::Close(bool choose) {
    CListBox* list = DroppedList();
    if (!list || m_closing) return;
    // Read now, because the list's rows are asked for by message and its window is about to go.
    int chosen = list->GetCurSel();
    // Destroying the list can send WM_CAPTURECHANGED, which calls Close again. The flag makes that
    // inner call return at once.
    m_closing = true;
    m_drop->DestroyWindow();  // its capture goes with it
    m_closing = false;
    if (!m_hWnd) return;
    HWND h = m_hWnd;
    // The parent hears CBN_CLOSEUP first and CBN_SELCHANGE second, and can destroy the control in
    // either. Hence the handle check after each one.
    kv::wnd::NotifyParent(this, CBN_CLOSEUP);
    if (FromHandle(h) != this) return;
    if (choose) Choose(chosen, true);
    if (FromHandle(h) == this) Invalidate(FALSE);
}

void CComboBox::Paint() {
    kv::wnd::ControlPaint paint(this, WM_CTLCOLORLISTBOX);
    if (!paint) return;
    CPaintDC& dc = paint.dc;
    CRect r = paint.client;
    bool enabled = IsWindowEnabled() != FALSE;
    // Starts from the text colour the parent may have set on the DC; the highlight below replaces
    // it.
    COLORREF ink = enabled ? dc.GetTextColor() : GetSysColor(COLOR_GRAYTEXT);
    dc.FillSolidRect(r, enabled ? RGB(225, 225, 225) : RGB(204, 204, 204));
    CBrush frame(m_focused || DroppedList() ? RGB(0, 120, 215) : RGB(173, 173, 173));
    dc.FrameRect(r, &frame);
    CFont marlett;
    marlett.CreateFont(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, "Marlett");
    const kv::wnd::FontFace& m = kv::wnd::FaceOf(marlett);
    int arrow = 16;
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(&marlett);
    dc.SetTextColor(enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
    // In Marlett the character "6" is a downward arrow. It is centred in a column 16 pixels wide
    // at the right edge.
    dc.TextOut(r.right - arrow + (arrow - int(m.em)) / 2, (r.Height() - m.Height()) / 2 + 1, "6", 1);
    CRect text(r.left + 3, r.top + 3, r.right - arrow - 1, r.bottom - 3);
    // While the list is open the highlight is on its row, so the face is drawn plain.
    if (m_focused && !DroppedList()) {
        dc.FillSolidRect(text, GetSysColor(COLOR_HIGHLIGHT));
        ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    dc.SelectObject(CFont::FromHandle(m_font));
    dc.SetTextColor(ink);
    if (m_list.sel >= 0) {
        CRect t = text;
        t.left += 2;
        const std::string& s = m_list.items[size_t(m_list.sel)].text;
        // DT_NOPREFIX shows an ampersand in an item as it is, and text that is too long ends in an
        // ellipsis.
        dc.DrawText(s.c_str(), int(s.size()), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    dc.SelectObject(static_cast<CFont*>(nullptr));
}

LRESULT CComboBox::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    typedef kv::wnd::ItemList L;
    int n = m_list.Count();
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_GETDLGCODE:
        // While the list is open it asks for all keys, so that a dialog leaves Enter and Esc to
        // the list.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (DroppedList() ? UINT(DLGC_WANTALLKEYS) : 0u);
    case WM_SETFOCUS:
        m_focused = true;
        Invalidate(FALSE);
        return 0;
    case WM_KILLFOCUS:
        m_focused = false;
        Close(false);
        Invalidate(FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!kv::wnd::TakeFocus(this)) return 0;
        if (DroppedList())
            Close(false);
        else
            Open();
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The high word is signed, and one notch is 120. From row 3, +120 goes to row 2 and -240
        // to row 5, held within 0 and n - 1. An open list ignores the wheel here.
        if (!DroppedList() && n > 0) Choose(std::max(0, std::min(n - 1, m_list.sel - short(HIWORD(wp)) / WHEEL_DELTA)), true);
        return TRUE;
    case WM_SYSKEYDOWN:
        if (wp == VK_DOWN || wp == VK_UP) {
            if (DroppedList())
                Close(true);
            else
                Open();
            return 0;
        }
        return CWnd::DefWindowProc(message, wp, lp);
    case WM_KEYDOWN: {
        // This is F4, which opens the list, or closes it and takes the highlighted row.
        if (wp == VK_F1 + 3) {
            if (DroppedList())
                Close(true);
            else
                Open();
            return 0;
        }
        if (CListBox* list = DroppedList()) {
            if (wp == VK_RETURN) return Close(true), 0;
            if (wp == VK_ESCAPE) return Close(false), 0;
            // Other keys move the row in the open list only; m_list.sel changes when the list
            // closes with a choice.
            list->SendMessage(WM_KEYDOWN, wp, lp);
            return 0;
        }
        if (n == 0) return 0;
        int to = m_list.sel;
        switch (wp) {
        case VK_UP: case VK_LEFT: to = std::max(0, m_list.sel - 1); break;
        // With nothing selected (-1), both Up and Down arrive at row 0.
        case VK_DOWN: case VK_RIGHT: to = std::min(n - 1, m_list.sel + 1); break;
        case VK_HOME: case VK_PRIOR: to = 0; break;
        case VK_END: case VK_NEXT: to = n - 1; break;
        default: return 0;
        }
        Choose(to, true);
        return 0;
    }
    case WM_CHAR: {
        if (wp < 0x20) return 0;
        if (CListBox* list = DroppedList()) {
            list->SendMessage(WM_CHAR, wp, lp);
            return 0;
        }
        char prefix[2] = {char(wp), 0};
        // The search starts after the current row and wraps, so typing a letter again steps
        // through its matches. In Ash, Birch, Beech with Birch selected, "b" goes to Beech and the
        // next "b" back to Birch.
        int found = m_list.Find(m_list.sel, prefix, false);
        if (found != CB_ERR) Choose(found, true);
        return 0;
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
        return m_list.Answer(message == CB_ADDSTRING ? L::Add : L::Insert, wp, lp, (GetStyle() & CBS_SORT) != 0);
    case CB_DELETESTRING:
    case CB_RESETCONTENT:
        // The open list holds a copy of the rows, so it is closed before they change.
        Close(false);
        Invalidate(FALSE);
        return m_list.Answer(message == CB_DELETESTRING ? L::Delete : L::Reset, wp, lp, false);
    case CB_GETCOUNT:
        return n;
    case CB_GETCURSEL:
        return m_list.sel;
    case CB_SETCURSEL:
        // The cast turns the WPARAM back into a signed index, so -1 clears the selection. Changes
        // by message are not reported to the parent.
        if (int(wp) < -1 || int(wp) >= n) {
            Choose(-1, false);
            return CB_ERR;
        }
        Choose(int(wp), false);
        return m_list.sel;
    case CB_GETLBTEXT:
        return m_list.Answer(L::GetText, wp, lp, false);
    case CB_GETLBTEXTLEN:
        return m_list.Answer(L::GetTextLength, wp, lp, false);
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        return m_list.Answer(message == CB_FINDSTRING ? L::FindPrefix : L::FindExact, wp, lp, false);
    case CB_SELECTSTRING: {
        int found = m_list.Find(int(wp), reinterpret_cast<const char*>(lp), false);
        if (found != CB_ERR) Choose(found, false);
        return found;
    }
    case CB_GETITEMDATA:
        return m_list.Answer(L::GetData, wp, lp, false);
    case CB_SETITEMDATA:
        return m_list.Answer(L::SetData, wp, lp, false);
    case CB_SHOWDROPDOWN:
        if (wp)
            Open();
        else
            Close(false);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return DroppedList() != nullptr;
    default: {
        LRESULT r;
        if (kv::wnd::ControlBasics(this, &m_font, message, wp, lp, &r)) return r;
        return CWnd::DefWindowProc(message, wp, lp);
    }
    }
}
