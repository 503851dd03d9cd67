// What the controls share: colours from the parent, the basic messages, the item lists.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include "platform/widgets/controls_p.h"

namespace kv {
namespace wnd {

// Gives the controls their shared behaviour: colours asked from the parent, answers to the basic
// messages, focus and notification helpers, and the item list behind list boxes and drop lists.
// Several helpers send messages that run foreign code, which may destroy the control. ControlPaint
// and TakeFocus therefore look the saved handle up again and report whether the control is still
// there; NotifyParent reports nothing, so its callers must check for themselves or touch nothing
// afterwards. ItemList sends no messages and only keeps its rows and selection in step.
COLORREF ControlColours(CWnd* control, CDC* dc, UINT message) {
    CWnd* parent = control->GetParent();
    LRESULT brush = 0;
    if (parent)
        brush = parent->SendMessage(message, WPARAM(dc), LPARAM(control->m_hWnd));
    else
        brush = control->SendMessage(message, WPARAM(dc), LPARAM(control->m_hWnd));
    COLORREF colour;
    // No brush, or one whose colour cannot be read, falls through to the system colour: the window
    // colour for edits and lists, the button face for the rest.
    if (brush && BrushColour(HBRUSH(brush), &colour)) return colour;
    bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    return GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE);
}

// True means the message is dealt with and the caller must return *result. On false the caller
// passes the message on to CWnd.
bool ControlBasics(CWnd* control, HFONT* font, UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    *result = 0;
    switch (message) {
    case WM_SETFONT:
        *font = HFONT(wp);
        if (lp) control->Invalidate(FALSE);
        return true;
    case WM_GETFONT:
        *result = LRESULT(*font);
        return true;
    case WM_ERASEBKGND:
        *result = TRUE;
        return true;
    case WM_ENABLE:
        control->Invalidate(FALSE);
        return true;
    // The call names CWnd's version on purpose. A virtual call would enter the control's own
    // DefWindowProc, which comes back here without end.
    case WM_SETTEXT:
        *result = control->CWnd::DefWindowProc(message, wp, lp);
        control->Invalidate(FALSE);
        return true;
    default:
        return false;
    }
}

ControlPaint::ControlPaint(CWnd* control, UINT message) : dc(control) {
    if (!dc.GetGraphics()) return;
    control->GetClientRect(client);
    // Taken before the parent is asked, since the control may no longer exist when the answer
    // comes.
    HWND h = control->m_hWnd;
    back = ControlColours(control, &dc, message);
    m_ok = CWnd::FromHandle(h) == control;
}

// SetFocus runs the focus handlers of other windows. On false the control is gone and the caller
// must return without touching a member.
bool TakeFocus(CWnd* control) {
    HWND h = control->m_hWnd;
    if (CWnd::GetFocus() != control) control->SetFocus();
    return CWnd::FromHandle(h) == control;
}

void NotifyParent(CWnd* control, UINT code) {
    if (CWnd* parent = control->GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(control->GetDlgCtrlID()), WORD(code)), LPARAM(control->m_hWnd));
}

int ItemList::Find(int after, const char* text, bool exact) const {
    int n = Count();
    if (!text || n == 0) return -1;
    size_t len = strlen(text);
    // Starts at the row after the given one; -1 or a bad index starts at row 0. With 5 rows and
    // after = 3 the order is 4, 0, 1, 2, 3, so the given row is tried last.
    int start = after < -1 || after >= n ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        const std::string& t = items[size_t(i)].text;
        if (exact ? strcasecmp(t.c_str(), text) == 0 : t.size() >= len && strncasecmp(t.c_str(), text, len) == 0)
            return i;
    }
    return -1;
}

LRESULT ItemList::Answer(Call call, WPARAM wp, LPARAM lp, bool sorted) {
    int n = Count(), i = int(wp);
    bool valid = i >= 0 && i < n;
    switch (call) {
    case Add:
    case Insert: {
        const char* text = reinterpret_cast<const char*>(lp);
        if (!text) text = "";
        // Insert with a negative index appends, and an index equal to the count is still valid.
        int at = call == Add || i < 0 ? n : i;
        if (at > n) return -1;
        if (call == Add && sorted) {
            // Passing over equal texts puts a new one after those already there. The position is
            // right only if the rows are already in order.
            at = 0;
            while (at < n && strcasecmp(items[size_t(at)].text.c_str(), text) <= 0) ++at;
        }
        items.insert(items.begin() + at, Item{text, 0});
        // Keeps the selection on its row: with row 2 selected, an insertion at 1 makes it 3. No
        // selection (-1) stays as it is.
        if (sel >= at) ++sel;
        return at;
    }
    case Delete:
        if (!valid) return -1;
        items.erase(items.begin() + i);
        // Deleting the selected row clears the selection; deleting one above it moves it up, so 3
        // becomes 2 when row 1 goes.
        if (sel == i) sel = -1;
        if (sel > i) --sel;
        return n - 1;
    case Reset:
        items.clear();
        sel = -1;
        return 0;
    case GetText: {
        char* buffer = reinterpret_cast<char*>(lp);
        if (!valid || !buffer) return -1;
        const std::string& t = items[size_t(i)].text;
        // No size is passed in, so the caller's buffer must hold the length from GetTextLength
        // plus one for the final NUL.
        memcpy(buffer, t.c_str(), t.size() + 1);
        return LRESULT(t.size());
    }
    case GetTextLength:
        return valid ? LRESULT(items[size_t(i)].text.size()) : -1;
    case FindPrefix:
    case FindExact:
        return Find(i, reinterpret_cast<const char*>(lp), call == FindExact);
    case GetData:
        return valid ? LRESULT(items[size_t(i)].data) : -1;
    case SetData:
        if (!valid) return -1;
        items[size_t(i)].data = DWORD_PTR(lp);
        return 0;
    }
    return -1;
}

}  // namespace wnd
}  // namespace kv
