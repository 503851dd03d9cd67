// Push buttons, check boxes and static text.
#include <algorithm>
#include "platform/widgets/controls_p.h"

namespace {

// Draws and runs push buttons, check boxes and static text, all by answering window messages.
// CButton::DefWindowProc turns mouse, key and focus messages into a few flags and asks for a
// repaint; Paint only reads those flags. A finished press goes through Click, which tells the
// parent. The parent's handler may destroy the control, so the flags are settled before Click and
// no member is touched after it. CStatic keeps no state but its font. What neither class handles
// goes to ControlBasics and then to CWnd.
bool IsCheckBox(DWORD style) {
    // The low four bits hold one kind as a number, not as separate flags. BS_AUTOCHECKBOX is 0x3,
    // so a bit test for BS_DEFPUSHBUTTON (0x1) would match it too; compare the masked value whole.
    DWORD kind = style & 0xF;
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX;
}

}  // namespace

// --- CButton ----------------------------------------------------------------------------------------

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, nullptr, caption ? caption : "", style | WS_CHILD, rect, parent, id);
}

void CButton::Click() {
    // Only the automatic kind toggles itself. A plain BS_CHECKBOX keeps m_check until someone
    // sends BM_SETCHECK. The toggle comes before the notification, so a parent that asks for the
    // check in its handler gets the new value.
    if ((GetStyle() & 0xF) == BS_AUTOCHECKBOX) {
        m_check = m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Invalidate(FALSE);
    }
    kv::wnd::NotifyParent(this, BN_CLICKED);
}

void CButton::Paint() {
    // Building this sends a colour message to the parent, whose handler can run any code. It tests
    // false when there is nothing to draw on or when the control did not survive that call, so
    // members are read only after the test.
    kv::wnd::ControlPaint paint(this, WM_CTLCOLORBTN);
    if (!paint) return;
    CPaintDC& dc = paint.dc;
    CRect r = paint.client;
    COLORREF back = paint.back;
    bool enabled = IsWindowEnabled() != FALSE;
    DWORD style = GetStyle();
    CString text;
    GetWindowText(text);
    dc.SelectObject(CFont::FromHandle(m_font));
    dc.SetBkMode(TRANSPARENT);
    // Set after the parent has answered, so a text colour it chose does not apply to buttons; only
    // its background does.
    dc.SetTextColor(enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
    if (IsCheckBox(style)) {
        dc.FillSolidRect(r, back);
        // Centres the 13 pixel box: in a client area 23 high, top is (23 - 13) / 2 = 5 and the box
        // covers rows 5 to 17.
        int box = 13, top = (r.Height() - box) / 2;
        CRect b(0, top, box, top + box);
        dc.FillSolidRect(b, m_pressed && m_inside ? RGB(204, 228, 247) : RGB(255, 255, 255));
        CBrush frame(enabled ? RGB(51, 51, 51) : RGB(160, 160, 160));
        dc.FrameRect(b, &frame);
        if (m_check == BST_CHECKED) {
            CFont marlett;
            // In Marlett the letter "a" is a check mark. The negative height asks for a character
            // height of 13, the size of the box.
            marlett.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, "Marlett");
            CFont* old = dc.SelectObject(&marlett);
            dc.TextOut(0, top - 1, "a", 1);
            // The control's font must be back before marlett is destroyed at the end of this
            // block, and the caption below is drawn with it.
            dc.SelectObject(old);
        }
        CRect t(box + 5, 0, r.right, r.bottom);
        dc.DrawText(text, t, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (m_focused) {
            CBrush dots(RGB(0, 0, 0));
            // The focus frame starts 2 pixels left of the caption and ends 3 past it, but never
            // beyond the client area. With a caption 40 wide, the text spans 18 to 58 and the
            // frame 16 to 61.
            CRect f(box + 3, 1, std::min(int(r.right), box + 8 + int(dc.GetTextExtent(text).cx)), r.bottom - 1);
            dc.FrameRect(f, &dots);
        }
        return;
    }
    bool down = m_pressed && m_inside;
    bool isDefault = (style & 0xF) == BS_DEFPUSHBUTTON;
    dc.FillSolidRect(r, back);
    // Disabled wins over pressed, and pressed over default or focused. A button held down with the
    // pointer dragged off it is drawn as not pressed.
    COLORREF face = !enabled ? RGB(204, 204, 204) : down ? RGB(204, 228, 247) : RGB(225, 225, 225);
    COLORREF edge = !enabled ? RGB(191, 191, 191) : down ? RGB(0, 84, 153) : (isDefault || m_focused) ? RGB(0, 120, 215)
                                                                                                          : RGB(173, 173, 173);
    dc.FillSolidRect(r, face);
    CBrush frame(edge);
    dc.FrameRect(r, &frame);
    // A second frame one pixel further in makes the edge two pixels thick.
    if (enabled && (isDefault || m_focused)) {
        CRect inner = r;
        inner.DeflateRect(1, 1);
        dc.FrameRect(inner, &frame);
    }
    CRect t = r;
    if (down) t.OffsetRect(1, 1);
    dc.DrawText(text, t, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    dc.SelectObject(static_cast<CFont*>(nullptr));
}

LRESULT CButton::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
    case WM_CREATE:
        // A new window starts without a press or focus even if the object had a window before.
        // m_check is not reset.
        m_pressed = m_tracking = m_inside = m_focused = false;
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_GETDLGCODE:
        if (IsCheckBox(GetStyle())) return DLGC_BUTTON;
        // Read from the style at each query, so a change by BM_SETSTYLE shows in the next answer.
        return DLGC_BUTTON | ((GetStyle() & 0xF) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_SETFOCUS:
        m_focused = true;
        Invalidate(FALSE);
        return 0;
    case WM_KILLFOCUS:
        m_focused = false;
        // Losing the focus drops a press without a click: the later release of Space finds
        // m_pressed false. A press by Space holds no capture, hence the test of m_tracking.
        if (m_pressed) {
            m_pressed = false;
            if (m_tracking && GetCapture() == this) ReleaseCapture();
        }
        Invalidate(FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    // The second press of a fast pair arrives as a double click. Treated as a press, it gives a
    // click of its own.
    case WM_LBUTTONDBLCLK: {
        if (!kv::wnd::TakeFocus(this)) return 0;
        m_pressed = m_inside = m_tracking = true;
        SetCapture();
        Invalidate(FALSE);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (m_tracking) {
            CRect r;
            GetClientRect(r);
            bool inside = r.PtInRect(CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))) != FALSE;
            // The capture brings moves from outside the window too. Repainting only when the
            // pointer crosses the edge avoids a repaint for each move.
            if (inside != m_inside) {
                m_inside = inside;
                Invalidate(FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (m_tracking) {
            CRect r;
            GetClientRect(r);
            bool inside = r.PtInRect(CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))) != FALSE;
            // Cleared before the capture is released, so that WM_CAPTURECHANGED finds no press
            // left to cancel. The result of the hit test is already in a local.
            m_tracking = m_pressed = false;
            if (GetCapture() == this) ReleaseCapture();
            Invalidate(FALSE);
            if (inside) Click();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Something else took the capture in mid-press, so the press ends without a click.
        if (m_tracking) {
            m_tracking = m_pressed = false;
            Invalidate(FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        // Testing m_pressed ignores the key's auto-repeat. m_tracking stays false, which marks the
        // press as one from the keyboard.
        if (wp == VK_SPACE && !m_pressed) {
            m_pressed = m_inside = true;
            Invalidate(FALSE);
        }
        return 0;
    case WM_KEYUP:
        // Letting go of Space during a mouse press does not click; the mouse release decides that.
        if (wp == VK_SPACE && m_pressed && !m_tracking) {
            m_pressed = false;
            Invalidate(FALSE);
            Click();
        }
        return 0;
    case BM_CLICK:
        Click();
        return 0;
    case BM_GETCHECK:
        return m_check;
    case BM_SETCHECK:
        // Any value but BST_CHECKED clears the check. The parent is not notified.
        m_check = int(wp) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        Invalidate(FALSE);
        return 0;
    case BM_GETSTATE:
        // The values are separate bits: checked, pressed and focused gives 1 + 4 + 8 = 13.
        return m_check | (m_pressed ? BST_PUSHED : 0) | (m_focused ? BST_FOCUS : 0);
    case BM_SETSTYLE:
        ModifyStyle(0xF, DWORD(wp) & 0xF);
        if (lp) Invalidate(FALSE);
        return 0;
    default: {
        LRESULT r;
        if (kv::wnd::ControlBasics(this, &m_font, message, wp, lp, &r)) return r;
        return CWnd::DefWindowProc(message, wp, lp);
    }
    }
}

// --- CStatic ----------------------------------------------------------------------------------------

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, nullptr, text ? text : "", style | WS_CHILD, rect, parent, id);
}

LRESULT CStatic::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
    case WM_PAINT: {
        kv::wnd::ControlPaint paint(this, WM_CTLCOLORSTATIC);
        if (!paint) return 0;
        CPaintDC& dc = paint.dc;
        CRect r = paint.client;
        dc.FillSolidRect(r, paint.back);
        // The text colour the parent set while answering WM_CTLCOLORSTATIC stands unless the
        // control is disabled.
        if (!IsWindowEnabled()) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        dc.SelectObject(CFont::FromHandle(m_font));
        dc.SetBkMode(TRANSPARENT);
        CString text;
        GetWindowText(text);
        DWORD style = GetStyle();
        UINT format = (style & SS_NOPREFIX) ? UINT(DT_NOPREFIX) : 0u;
        format |= (style & 0x3) == SS_CENTER ? DT_CENTER : (style & 0x3) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        // DT_VCENTER works only with DT_SINGLELINE, so SS_CENTERIMAGE gives up wrapping. Style
        // 0x201 becomes DT_CENTER | DT_SINGLELINE | DT_VCENTER.
        format |= (style & SS_CENTERIMAGE) ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK;
        dc.DrawText(text, r, format);
        dc.SelectObject(static_cast<CFont*>(nullptr));
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default: {
        LRESULT r;
        if (kv::wnd::ControlBasics(this, &m_font, message, wp, lp, &r)) return r;
        return CWnd::DefWindowProc(message, wp, lp);
    }
    }
}
