// CWnd: creation, the message map dispatch and the default processing, geometry, painting,
// focus, capture, timers and modal loops; window classes and the device contexts.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "platform/base/modalowner.h"
#include "platform/win/timers.h"
#include "platform/win/resources.h"
#include "platform/x11/copies.h"
#include "platform/x11/wnd_p.h"

using namespace kv::wnd;
using namespace kv::wnd::detail;

// --- Brushes and window classes ---------------------------------------------------------------

namespace {

// What one registered class keeps: the background is held as a plain colour, so CreateEx can copy
// it into the window's record without needing the brush again.
struct WndClass {
    std::string name;
    HCURSOR cursor;
    bool hasBackground;
    COLORREF background;
};

// A list leaves its nodes where they are when it grows. The c_str() pointers that
// AfxRegisterWndClass hands out point into these nodes, and a vector could move the strings on
// growth and leave those pointers dangling.
std::list<WndClass>& Classes() {
    static std::list<WndClass> classes;
    return classes;
}

}  // namespace

// Builds the class name out of the values themselves, so asking twice for the same values finds
// the first entry and returns the same pointer. Style 0, no cursor and a brush of RGB(1, 2, 3),
// stored as 0x030201, give "Afx:0:0:1:30201". Two different brushes of one colour share a class.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, void*) {
    COLORREF colour = 0;
    bool has = kv::wnd::BrushColour(background, &colour);
    char name[64];
    snprintf(name, sizeof name, "Afx:%x:%lx:%d:%lx", classStyle, static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(cursor)),
             has ? 1 : 0, static_cast<unsigned long>(colour));
    for (const WndClass& c : Classes())
        if (c.name == name) return c.name.c_str();
    Classes().push_back(WndClass{name, cursor, has, colour});
    return Classes().back().name.c_str();
}

// --- Message maps -----------------------------------------------------------------------------

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // The entry with a null handler ends the table: FindEntry scans until it meets one, so every
    // table needs it.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    // The null base ends the chain of maps here, at the root class.
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the given map first and then the map of each base in turn, so an entry in a derived
// class hides one for the same message further down. Within one table the first match wins. The id
// range includes both ends: idFirst 3 and idLast 7 match ids 3 to 7.
const AFX_MSGMAP_ENTRY* CWnd::FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
    // Commands and notifications, direct or reflected, must also match in code and id. For other
    // messages the number alone decides, and callers pass 0 for both.
    bool coded = message == WM_COMMAND || message == WM_NOTIFY || message == WM_REFLECT_BASE + WM_COMMAND ||
                 message == WM_REFLECT_BASE + WM_NOTIFY;
    for (; map; map = map->base ? map->base() : nullptr)
        for (const AFX_MSGMAP_ENTRY* e = map->entries; e->handler; ++e)
            if (e->message == message && (!coded || (e->code == code && id >= e->idFirst && id <= e->idLast)))
                return e;
    return nullptr;
}

// --- Creation and destruction -----------------------------------------------------------------

CWnd::CWnd() = default;

const CWnd CWnd::wndTop, CWnd::wndTopMost, CWnd::wndBottom, CWnd::wndNoTopMost;

// By the time this runs the derived parts of the object are gone, so virtual calls made while the
// window is torn down end in CWnd's own versions. A derived class that needs its own handling of
// the destruction has to call DestroyWindow earlier.
CWnd::~CWnd() {
    if (!m_hWnd) return;
    CheckWindowThread("CWnd::~CWnd");
    WndRec* w = Find(m_hWnd);
    // The record must still point back to this object; otherwise the window is not this object's
    // to destroy.
    if (w && w->wnd == this) {
        // Destroyed with the object: only this base's handling runs now.
        Destroy(w);
        // If the record is still in the table after Destroy, its back pointer is cleared, so that
        // FromHandle answers null instead of an object that no longer exists.
        if ((w = Find(m_hWnd)) != nullptr && w->wnd == this) w->wnd = nullptr;
    }
    m_hWnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    WndRec* w = Find(hwnd);
    return w ? w->wnd : nullptr;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

// Turns the rectangle into position and size and the id into a menu handle, the form the other
// overload takes. A rectangle {10, 20, 110, 70} becomes x 10, y 20, width 100, height 50.
BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

// Builds the record, links it to its parent or the top-level list, enters it in the window table,
// and then makes the native window. Messages go out after that, so a WM_CREATE handler can already
// use the handle, the parent and the pixels. A failure from the native step on goes through
// Destroy, which has to undo these links.
BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, void* param) {
    CheckWindowThread("CWnd::CreateEx");
    // One object stands for at most one window at a time.
    if (m_hWnd) return FALSE;
    State& s = S();
    B();
    WndRec* parentRec = Find(parent);
    // Refused are a parent handle that names no window, a child without a parent, and a parent
    // that is already being destroyed.
    if ((parent && !parentRec) || ((style & WS_CHILD) && !parentRec) || (parentRec && parentRec->destroying))
        return FALSE;
    std::unique_ptr<WndRec> rec(new WndRec);
    WndRec* w = rec.get();
    // Handles are numbers from a running counter, not addresses. Code that has sent a message can
    // therefore look its handle up again to learn whether the window is still there.
    HWND h = reinterpret_cast<HWND>(s.nextHandle++);
    w->handle = h;
    w->wnd = this;
    w->thread = std::this_thread::get_id();
    // Visibility lives in the record's visible flag, not in the style. GetStyle puts the bit back
    // for callers, and ShowWindow below does the showing that the caller's style asked for.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->text = windowName ? windowName : "";
    // Negative sizes count as zero, so right and bottom do not fall before left and top.
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->classCursor = LoadCursor(nullptr, IDC_ARROW);
    if (className && !IS_INTRESOURCE(className))
        for (const WndClass& c : Classes())
            if (c.name == className) {
                // A class registered without a cursor replaces the arrow set above with null; the
                // default WM_SETCURSOR handling then answers FALSE and sets no cursor.
                w->classCursor = c.cursor;
                w->hasBackground = c.hasBackground;
                w->background = c.background;
            }
    // For a child the menu argument carries the control id and the parent's list holds the record.
    // For other windows the parent is remembered as owner, by handle, so that it can be looked up
    // again each time it is needed.
    if (style & WS_CHILD) {
        w->id = UINT(reinterpret_cast<UINT_PTR>(idOrMenu));
        w->parent = parentRec;
        parentRec->children.push_back(w);
    } else {
        w->owner = parent;
        s.topLevels.push_back(w);
    }
    ResizePixels(w);
    // The table takes ownership here. The raw pointer w stays good until a handler runs, after
    // which it must be fetched again through the handle.
    s.windows[reinterpret_cast<uintptr_t>(h)] = std::move(rec);
    m_hWnd = h;
    if (!B().CreateNative(*w)) {
        // Set before Destroy, because there is no native window to go with this record.
        w->nativeGone = true;
        Destroy(w);
        return FALSE;
    }
    // The fields of CREATESTRUCT run height, width, y, x, the reverse of this method's parameters.
    CREATESTRUCT cs{param, nullptr, idOrMenu, parent, height, width, y, x, LONG(style), windowName, className, exStyle};
    LRESULT r = Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // A WM_CREATE handler may have destroyed the window, so the old record pointer must not be
    // used until the lookup succeeds.
    if (!(w = Find(h))) return FALSE;
    // A handler that answers -1 calls the creation off.
    if (r == -1) {
        Destroy(w);
        return FALSE;
    }
    // Gives the window its first size before it is shown, so a layout done in WM_SIZE is in place
    // for the first paint. The width goes in the low word and the height in the high word: 300 by
    // 200 becomes 200 * 65536 + 300.
    Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(w->Width()), WORD(w->Height())));
    if (!(w = Find(h))) return FALSE;
    if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
    // Showing sends messages too, so whether the window survived is asked once more.
    return Find(h) ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
    CheckWindowThread("CWnd::DestroyWindow");
    WndRec* w = Find(m_hWnd);
    if (!w) return FALSE;
    Destroy(w);
    return TRUE;
}

// --- Dispatch ---------------------------------------------------------------------------------

LRESULT CWnd::SendMessage(UINT message, WPARAM wp, LPARAM lp) {
    // SetWindowText arrives here as WM_SETTEXT, so the thread check is given the name of the call
    // the user made.
    CheckWindowThread(message == WM_SETTEXT ? "CWnd::SetWindowText" : "CWnd::SendMessage");
    return Send(m_hWnd, message, wp, lp);
}

// Queues the message with the present time and pointer position and returns at once. The handler
// runs later, when the queue is served, and its result does not come back to the caller.
BOOL CWnd::PostMessage(UINT message, WPARAM wp, LPARAM lp) {
    CheckWindowThread("CWnd::PostMessage");
    if (!Find(m_hWnd)) return FALSE;
    S().posted.push_back(MSG{m_hWnd, message, wp, lp, B().Now(), S().pointer});
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    // Whether a message was handled and what it answered are separate: a handler may answer 0 and
    // still keep the default processing from running.
    if (OnWndMsg(message, wp, lp, &result)) return result;
    return DefWindowProc(message, wp, lp);
}

// Routes a message by kind. Commands and notifications go to their own virtual methods, a colour
// request is offered first to the control that asks, and the rest is looked up in the message map.
// FALSE sends the message on to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wp, lp)) return FALSE;
        *result = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) return OnNotify(wp, lp, result);
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // The control that asks may answer for itself first.
        HWND self = m_hWnd;
        CWnd* control = FromHandle(HWND(lp));
        if (control && control != this && control->OnChildNotify(message, wp, lp, result)) return TRUE;
        // The control's handler may have destroyed this window, perhaps with its object. The
        // handle saved in a local is checked, not the member, and TRUE stops the caller from going
        // on to the default processing.
        if (FromHandle(self) != this) return TRUE;
        // The separate colour messages become one, so a single WM_CTLCOLOR entry serves every kind
        // of control.
        message = WM_CTLCOLOR;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), message, 0, 0);
    if (!e) return FALSE;
    *result = e->handler(this, wp, lp);
    return TRUE;
}

// Offers a command first to the control that sent it, through OnChildNotify, and then to this
// window's own map. FALSE means neither wanted it, which CDialog uses to add its handling of OK
// and Cancel.
BOOL CWnd::OnCommand(WPARAM wp, LPARAM lp) {
    // The id is in the low word and the notification code in the high word: 0x00010064 is code 1
    // from control 100.
    UINT id = LOWORD(wp), code = HIWORD(wp);
    HWND control = reinterpret_cast<HWND>(lp);
    HWND self = m_hWnd;
    if (control) {
        // The control that sent the notification may take it back first.
        LRESULT r = 0;
        if (CWnd* child = FromHandle(control))
            if (child->OnChildNotify(WM_COMMAND, wp, lp, &r)) return TRUE;
        // If this window went while the control handled its own notification, the command counts
        // as handled and nothing more of the object is touched.
        if (FromHandle(self) != this) return TRUE;
    } else {
        code = 0;  // menus and accelerators are both commands
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_COMMAND, code, id);
    if (!e) return FALSE;
    // The handler's return value is dropped; OnWndMsg answers 1 for a command that was handled.
    e->handler(this, wp, lp);
    return TRUE;
}

// Works as OnCommand does, but takes the sender, code and id from the NMHDR and lets the handler
// set a result.
BOOL CWnd::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
    const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lp);
    if (!hdr) return FALSE;
    HWND self = m_hWnd;
    if (CWnd* child = FromHandle(hdr->hwndFrom))
        if (child != this && child->OnChildNotify(WM_NOTIFY, wp, lp, result)) return TRUE;
    if (FromHandle(self) != this) return TRUE;
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_NOTIFY, hdr->code, UINT(hdr->idFrom));
    if (!e) return FALSE;
    // The handler gets the address of the result in place of wp and writes its answer there.
    // Without a handler the result keeps the value the caller gave it.
    e->handler(this, reinterpret_cast<WPARAM>(result), lp);
    return TRUE;
}

// Lets a control handle what it sends to its parent. The lookup uses the control's own map with
// the message number raised by WM_REFLECT_BASE, so reflected entries do not mix with those for
// messages from the control's children. The id passed is 0, so the range of a reflected command or
// notification entry must include 0.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    const AFX_MSGMAP_ENTRY* e = nullptr;
    if (message == WM_COMMAND) {
        e = FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_COMMAND, HIWORD(wp), 0);
        if (e) e->handler(this, wp, lp);
    } else if (message == WM_NOTIFY) {
        e = FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_NOTIFY, reinterpret_cast<const NMHDR*>(lp)->code, 0);
        if (e) e->handler(this, reinterpret_cast<WPARAM>(result), lp);
    } else if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        e = FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
        LRESULT brush = e ? e->handler(this, wp, lp) : 0;
        // A null brush means the control leaves the colours to its parent, even if it has a
        // handler.
        if (!brush) return FALSE;
        *result = brush;
    }
    return e ? TRUE : FALSE;
}

// Sent messages nest, so the messages being handled form a stack and the last one is the
// innermost.
const MSG* CWnd::GetCurrentMessage() { return S().current.empty() ? nullptr : &S().current.back(); }

// Repeats the message now being handled with its original parameters, whatever the handler has
// done with its own copies. It answers 0 when no message is being handled or the innermost one
// belongs to another window.
LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    if (!m || m->hwnd != m_hWnd) return 0;
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    WndRec* w = Find(m_hWnd);
    if (!w) return 0;
    switch (message) {
    case WM_PAINT: {
        // Making and dropping the paint context does the whole job: it empties the update area,
        // has the background erased if that was due, and puts the pixels on screen. Without this
        // the area would stay due for painting.
        CPaintDC dc(this);
        return 0;
    }
    case WM_ERASEBKGND: {
        CDC* dc = reinterpret_cast<CDC*>(wp);
        // FALSE tells CPaintDC that nothing was erased, and it leaves fErase set for the painting
        // code.
        if (!w->hasBackground || !dc || !dc->GetGraphics()) return FALSE;
        Gdiplus::SolidBrush brush(
            Gdiplus::Color(GetRValue(w->background), GetGValue(w->background), GetBValue(w->background)));
        // Fills the whole window; the clip that CPaintDC set keeps the drawing within the update
        // area.
        dc->GetGraphics()->FillRectangle(&brush, 0, 0, w->Width(), w->Height());
        return TRUE;
    }
    case WM_SETCURSOR: {
        // The parent is asked first, and through it its own parents, so the outermost window that
        // answers TRUE decides. wp goes along unchanged and still names the window under the
        // pointer.
        if (w->parent && !w->parent->foreign && w->IsChild() && Send(w->parent->handle, WM_SETCURSOR, wp, lp))
            return TRUE;
        // The class cursor of the window under the pointer, whichever window answers.
        WndRec* under = Find(reinterpret_cast<HWND>(wp));
        if (!under || LOWORD(lp) != HTCLIENT || !under->classCursor) return FALSE;
        ::SetCursor(under->classCursor);
        return TRUE;
    }
    case WM_MOUSEWHEEL:
        // An unhandled wheel message climbs from child to parent until a window handles it or a
        // top-level or foreign parent is reached.
        if (w->parent && !w->parent->foreign) return Send(w->parent->handle, message, wp, lp);
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_SETTEXT:
        w->text = reinterpret_cast<LPCTSTR>(lp);
        if (w->IsTopLevel()) B().SetTitle(*w);
        return TRUE;
    case WM_GETTEXT: {
        LPTSTR buffer = reinterpret_cast<LPTSTR>(lp);
        int size = int(wp);
        if (!buffer || size <= 0) return 0;
        // Leaves room for the terminator: a text of 10 characters read with size 5 copies 4, ends
        // with a null and answers 4.
        int n = std::min(w->text.GetLength(), size - 1);
        memcpy(buffer, w->text.GetString(), size_t(n));
        buffer[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return w->text.GetLength();
    case WM_SETFONT:
        w->font = HFONT(wp);
        // lp says whether the window is to be redrawn with the new font at once.
        if (lp) InvalidateRec(w, nullptr, true);
        return 0;
    case WM_GETFONT:
        return LRESULT(w->font);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        // The system colours (a control that answers for itself did so before).
        bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
        if (CDC* dc = reinterpret_cast<CDC*>(wp)) {
            dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
            dc->SetBkColor(GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
        }
        // The brush matches the background colour set on the device context, so the area behind
        // the text and the area around it look the same.
        return LRESULT(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    default:
        return 0;
    }
}

// --- Geometry ---------------------------------------------------------------------------------

namespace {
// Foreign parents move without telling us: ask where they are before a conversion.
void RefreshForeign(WndRec* w) {
    while (w && w->parent) w = w->parent;
    POINT o;
    // If the backend cannot tell the position, the last known origin stays in use.
    if (w && w->foreign && B().ForeignOrigin(*w, &o)) NativeOrigin(w, o);
}
}  // namespace

void CWnd::GetClientRect(LPRECT rect) const {
    CheckWindowThread("CWnd::GetClientRect");
    WndRec* w = Find(m_hWnd);
    *rect = w ? RECT{0, 0, w->Width(), w->Height()} : RECT{0, 0, 0, 0};
}

// The rectangle is the client area's origin plus its size, so it includes no frame or caption. An
// origin of (100, 50) and a size of 200 by 80 give {100, 50, 300, 130}.
void CWnd::GetWindowRect(LPRECT rect) const {
    CheckWindowThread("CWnd::GetWindowRect");
    WndRec* w = Find(m_hWnd);
    if (!w) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    RefreshForeign(w);
    POINT o = ClientOrigin(w);
    *rect = RECT{o.x, o.y, o.x + w->Width(), o.y + w->Height()};
}

// If the window is gone the point is left as it was.
void CWnd::ClientToScreen(LPPOINT p) const {
    WndRec* w = Find(m_hWnd);
    if (!w) return;
    RefreshForeign(w);
    POINT o = ClientOrigin(w);
    p->x += o.x, p->y += o.y;
}

void CWnd::ClientToScreen(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ClientToScreen(&a), ClientToScreen(&b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ScreenToClient(LPPOINT p) const {
    WndRec* w = Find(m_hWnd);
    if (!w) return;
    RefreshForeign(w);
    POINT o = ClientOrigin(w);
    p->x -= o.x, p->y -= o.y;
}

void CWnd::ScreenToClient(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ScreenToClient(&a), ScreenToClient(&b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    // The null window for the z-order is not looked at, because SWP_NOZORDER is set.
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0u : UINT(SWP_NOREDRAW)));
}

void CWnd::MoveWindow(LPCRECT r, BOOL repaint) { MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint); }

// Changes the record and the native window first and sends WM_SIZE after that, so a handler that
// asks for the size gets the new one.
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    CheckWindowThread("CWnd::SetWindowPos (MoveWindow)");
    WndRec* w = Find(m_hWnd);
    if (!w) return FALSE;
    HWND h = m_hWnd;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) r = RECT{x, y, x + w->Width(), y + w->Height()};
    // The size is measured from the left and top chosen above, so move and resize combine. From
    // {10, 10, 60, 40}, moving to (100, 100) with size 80 by 20 gives {100, 100, 150, 130} and
    // then {100, 100, 180, 120}.
    if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(cx, 0), r.bottom = r.top + std::max(cy, 0);
    bool resized = r.right - r.left != w->Width() || r.bottom - r.top != w->Height();
    // A resize counts as a move too, because MoveNative is the one call that passes the rectangle
    // to the native window.
    bool moved = r.left != w->rect.left || r.top != w->rect.top || resized;
    w->rect = r;
    // The pixels must have the new size before anything draws, and the WM_SIZE handler below may
    // do so.
    if (resized) ResizePixels(w);
    if (moved) B().MoveNative(*w);
    (void)after;  // every z-order change puts the window on top of its siblings
    if (!(flags & SWP_NOZORDER)) {
        // The end of the list is the top of the z-order, so the window is taken out and added
        // again at the back.
        auto& list = w->parent ? w->parent->children : S().topLevels;
        list.erase(std::remove(list.begin(), list.end(), w), list.end());
        list.push_back(w);
        B().RaiseNative(*w);
    }
    if (resized) {
        // A new size redraws the whole window even with SWP_NOREDRAW; that flag has an effect on a
        // plain move.
        InvalidateRec(w, nullptr, true);
        Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(r.right - r.left), WORD(r.bottom - r.top)));
        // The WM_SIZE handler may destroy the window. The change itself was made, so the answer is
        // still TRUE.
        if (!(w = Find(h))) return TRUE;
    } else if (moved && !(flags & SWP_NOREDRAW)) {
        InvalidateRec(w, nullptr, true);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
    return TRUE;
}

// Answers whether the window was visible before, not whether the call worked. Every command but
// SW_HIDE shows the window, and asking for the state it already has sends no message.
BOOL CWnd::ShowWindow(int cmd) {
    CheckWindowThread("CWnd::ShowWindow");
    WndRec* w = Find(m_hWnd);
    if (!w) return FALSE;
    bool was = w->visible, show = cmd != SW_HIDE;
    if (was == show) return was;
    HWND h = m_hWnd;
    // Goes out before the flag changes, so a handler that asks still sees the old state. It may
    // also destroy the window, hence the lookup that follows.
    Send(h, WM_SHOWWINDOW, show, 0);
    if (!(w = Find(h))) return was;
    w->visible = show;
    B().ShowNative(*w, show);
    if (show) InvalidateRec(w, nullptr, true);
    return was;
}

BOOL CWnd::IsWindowVisible() const {
    CheckWindowThread("CWnd::IsWindowVisible");
    WndRec* w = Find(m_hWnd);
    return w && IsShown(w);
}

// Answers whether the window was disabled before the call.
BOOL CWnd::EnableWindow(BOOL enable) {
    CheckWindowThread("CWnd::EnableWindow");
    WndRec* w = Find(m_hWnd);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    w->style = enable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    // A disabled window must not keep the keyboard, so the focus is dropped before WM_ENABLE is
    // sent.
    if (!enable && (S().focus == m_hWnd)) SetFocusTo(nullptr);
    // Both sides are 0 or 1, and equal means nothing changed: enabling an enabled window compares
    // 0 with 0 and returns without a message or a redraw.
    if (wasDisabled == !enable) return wasDisabled;
    HWND h = m_hWnd;
    Send(h, WM_ENABLE, enable, 0);
    InvalidateRec(Find(h), nullptr, true);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    WndRec* w = Find(m_hWnd);
    return w && !(w->style & WS_DISABLED);
}

CWnd* CWnd::GetParent() const { return FromHandle(GetParentHandle()); }

// A child answers with its parent, a top-level window with its owner.
HWND CWnd::GetParentHandle() const {
    WndRec* w = Find(m_hWnd);
    if (!w) return nullptr;
    return w->parent ? w->parent->handle : w->owner;
}

CWnd* CWnd::GetOwner() const {
    WndRec* w = Find(m_hWnd);
    return w ? FromHandle(w->parent ? w->parent->handle : w->owner) : nullptr;
}

int CWnd::GetDlgCtrlID() const {
    WndRec* w = Find(m_hWnd);
    return w ? int(w->id) : 0;
}

DWORD CWnd::GetStyle() const {
    WndRec* w = Find(m_hWnd);
    return w ? (w->style | (w->visible ? DWORD(WS_VISIBLE) : 0u)) : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    CheckWindowThread("CWnd::ModifyStyle");
    WndRec* w = Find(m_hWnd);
    if (!w) return FALSE;
    // WS_VISIBLE is masked out of both sets, so showing and hiding stay with ShowWindow. Removal
    // comes first, so a bit named in both sets ends up set.
    DWORD style = (w->style & ~(remove & ~DWORD(WS_VISIBLE))) | (add & ~DWORD(WS_VISIBLE));
    if (style == w->style) return FALSE;
    w->style = style;
    return TRUE;
}

DWORD CWnd::GetExStyle() const {
    WndRec* w = Find(m_hWnd);
    return w ? w->exStyle : 0;
}

// Goes through a message so that a control can handle WM_SETTEXT itself. Null becomes an empty
// text, because the default handling builds a string from the pointer.
void CWnd::SetWindowText(LPCTSTR text) { SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")); }

int CWnd::GetWindowText(LPTSTR buffer, int size) const {
    return int(const_cast<CWnd*>(this)->SendMessage(WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::GetWindowText(CString& text) const {
    int n = GetWindowTextLength();
    char* buffer = text.GetBufferSetLength(n);
    int got = GetWindowText(buffer, n + 1);
    // A control may answer the two messages itself and the answers may disagree, so the length is
    // kept between 0 and the n characters the buffer was made for.
    text.ReleaseBuffer(std::max(0, std::min(got, n)));
}

int CWnd::GetWindowTextLength() const { return int(const_cast<CWnd*>(this)->SendMessage(WM_GETTEXTLENGTH)); }

CWnd* CWnd::WindowFromPoint(POINT screen) {
    // A foreign parent may have moved since the last event, so the origins are brought up to date
    // before the hit test.
    for (WndRec* t : S().topLevels) RefreshForeign(t);
    WndRec* w = WindowAt(screen);
    return w ? w->wnd : nullptr;
}

// --- Painting ---------------------------------------------------------------------------------

void CWnd::Invalidate(BOOL erase) {
    CheckWindowThread("CWnd::Invalidate");
    InvalidateRec(Find(m_hWnd), nullptr, erase);
}
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) {
    CheckWindowThread("CWnd::InvalidateRect");
    InvalidateRec(Find(m_hWnd), rect, erase);
}

void CWnd::ValidateRect(LPCRECT rect) {
    CheckWindowThread("CWnd::ValidateRect");
    WndRec* w = Find(m_hWnd);
    if (!w) return;
    const RECT& u = w->update;
    // The update area is a single rectangle, so it is cleared when the given one covers it
    // entirely and otherwise left whole. With {0, 0, 100, 100} due, validating {0, 0, 50, 100}
    // changes nothing.
    if (!rect || (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom)) {
        w->update = RECT{0, 0, 0, 0};
        w->erase = false;
    }
}

BOOL CWnd::GetUpdateRect(LPRECT rect, BOOL) {
    CheckWindowThread("CWnd::GetUpdateRect");
    WndRec* w = Find(m_hWnd);
    RECT u = w ? w->update : RECT{0, 0, 0, 0};
    if (rect) *rect = u;
    return u.right > u.left && u.bottom > u.top;
}

// Paints within this call, without waiting for the message loop, if the window is shown and its
// update area is not empty.
void CWnd::UpdateWindow() {
    CheckWindowThread("CWnd::UpdateWindow");
    WndRec* w = Find(m_hWnd);
    if (w && IsShown(w) && w->update.right > w->update.left && w->update.bottom > w->update.top) PaintNow(w);
}

// Takes the flags in a fixed order: invalidate, validate, then paint at once, so the painting sees
// the area the first two leave.
BOOL CWnd::RedrawWindow(LPCRECT rect, void*, UINT flags) {
    CheckWindowThread("CWnd::RedrawWindow");
    WndRec* w = Find(m_hWnd);
    if (!w) return FALSE;
    if (flags & RDW_INVALIDATE) {
        InvalidateRec(w, rect, (flags & RDW_ERASE) != 0);
        if (flags & RDW_ALLCHILDREN) {
            std::vector<WndRec*> stack(w->children.begin(), w->children.end());
            while (!stack.empty()) {
                WndRec* c = stack.back();
                stack.pop_back();
                // The rectangle is in this window's coordinates and would mean nothing to its
                // descendants, so each of them is invalidated whole.
                InvalidateRec(c, nullptr, (flags & RDW_ERASE) != 0);
                stack.insert(stack.end(), c->children.begin(), c->children.end());
            }
        }
    }
    if (flags & RDW_VALIDATE) ValidateRect(rect);
    if (flags & RDW_UPDATENOW) {
        HWND h = m_hWnd;
        UpdateWindow();
        if ((flags & RDW_ALLCHILDREN) && (w = Find(h)) != nullptr) {
            // Handles are collected first because painting one child may destroy others or change
            // the list being walked.
            std::vector<HWND> kids;
            for (WndRec* c : w->children) kids.push_back(c->handle);
            for (HWND k : kids)
                if (CWnd* c = FromHandle(k)) c->UpdateWindow();
        }
    }
    return TRUE;
}

// The caller owns the context and must give it to ReleaseDC. Deleting it there is what brings the
// drawing to the screen.
CDC* CWnd::GetDC() { return new CClientDC(this); }

int CWnd::ReleaseDC(CDC* dc) {
    delete dc;
    return dc ? 1 : 0;
}

// Starts a paint: takes over the window's update area, opens a Graphics on its pixels clipped to
// that area, and asks for the erase if one is due. If the window is gone it stays empty, with no
// Graphics attached.
CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    CheckWindowThread("CPaintDC");
    WndRec* w = Find(m_hWnd);
    if (!w) return;
    m_ps.rcPaint = w->update;
    m_ps.fErase = w->erase;
    // Cleared before any handler runs, so an Invalidate made during the painting marks a new area
    // and is not lost.
    w->update = RECT{0, 0, 0, 0};
    w->erase = false;
    m_pOwned = new Gdiplus::Graphics(w->pixels.get());
    const RECT& r = m_ps.rcPaint;
    m_pOwned->SetClip(Gdiplus::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    Attach(m_pOwned);
    // After this fErase means the erase is still to be done: it stays set when the WM_ERASEBKGND
    // handler answers 0.
    if (m_ps.fErase) m_ps.fErase = !Send(m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<CDC*>(this)), 0);
}

CPaintDC::~CPaintDC() {
    // The base class must let go of the Graphics before it is deleted, and the Graphics must be
    // gone before the pixels are presented.
    Attach(nullptr);
    delete m_pOwned;
    // The window may have been destroyed during the painting, so it is looked up again.
    if (WndRec* w = Find(m_hWnd))
        if (w->native) B().Present(*w, m_ps.rcPaint);
}

// Draws straight into the window's pixels, outside the paint cycle: no clip is set and the update
// area is left alone. What was drawn is not known, so the destructor presents the whole window.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    CheckWindowThread("CClientDC");
    WndRec* w = Find(m_hWnd);
    if (!w) return;
    m_pOwned = new Gdiplus::Graphics(w->pixels.get());
    Attach(m_pOwned);
}

CClientDC::~CClientDC() {
    Attach(nullptr);
    delete m_pOwned;
    if (WndRec* w = Find(m_hWnd))
        if (w->native) B().Present(*w, RECT{0, 0, w->Width(), w->Height()});
}

// --- Focus, capture, timers -------------------------------------------------------------------

CWnd* CWnd::SetFocus() {
    CheckWindowThread("CWnd::SetFocus");
    HWND old = S().focus;
    // A window that is being destroyed does not get the focus.
    if (WndRec* w = Find(m_hWnd))
        if (!w->destroying) SetFocusTo(m_hWnd);
    // Looked up after the change, so a window that went while the focus moved gives null.
    return FromHandle(old);
}

CWnd* CWnd::GetFocus() { return FromHandle(S().focus); }

CWnd* CWnd::SetCapture() {
    CheckWindowThread("CWnd::SetCapture");
    HWND old = S().capture;
    if (Find(m_hWnd)) SetCaptureTo(m_hWnd);
    return FromHandle(old);
}

CWnd* CWnd::GetCapture() { return FromHandle(S().capture); }

// A timer is known by its window and id together. Setting one that exists restarts it with the new
// period instead of adding a second. 0 means the window is gone.
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*) {
    CheckWindowThread("CWnd::SetTimer");
    if (!Find(m_hWnd)) return 0;
    State& s = S();
    DWORD elapse = std::max<DWORD>(elapseMs, 10);  // the shortest period a timer has
    DWORD due = B().Now() + elapse;
    for (Timer& t : s.timers)
        if (t.hwnd == m_hWnd && t.id == id) {
            // The restarted timer also gets a new sequence number, just as a new one would.
            t.elapse = elapse, t.due = due, t.seq = ++s.timerSeq;
            return id;
        }
    s.timers.push_back(Timer{m_hWnd, id, elapse, due, ++s.timerSeq});
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    CheckWindowThread("CWnd::KillTimer");
    auto& timers = S().timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == m_hWnd && t.id == id; });
    if (it == timers.end()) return FALSE;
    timers.erase(it);
    return TRUE;
}

// --- Modal loops ------------------------------------------------------------------------------

namespace {
// Atomic, so the lock can be installed on one thread while another starts a modal loop.
std::atomic<kv::RecursiveMutex*> g_modalLoopLock{nullptr};
}  // namespace

void kv::wnd::SetModalLoopLock(kv::RecursiveMutex* lock) { g_modalLoopLock = lock; }
kv::RecursiveMutex* kv::wnd::GetModalLoopLock() { return g_modalLoopLock; }

namespace {
std::mutex g_modalWorkLock;
// Each work is held by a shared pointer, so copying the list for a round is cheap and a work stays
// alive while it runs, even if it removes itself.
std::vector<std::pair<const void*, std::shared_ptr<std::function<void()>>>> g_modalWork;

// One round of the work left to modal loops; answers whether there is any.
bool RunModalLoopWork() {
    std::vector<std::pair<const void*, std::shared_ptr<std::function<void()>>>> work;
    {
        std::lock_guard<std::mutex> hold(g_modalWorkLock);
        // The copy is made under the lock and the works run without it. A work may therefore add
        // or remove entries, which would deadlock if the lock were held.
        work = g_modalWork;
    }
    for (auto& w : work) {
        {
            // Removed meanwhile (an editor that went in an earlier work of this round).
            std::lock_guard<std::mutex> hold(g_modalWorkLock);
            // The comparison covers the key and the shared pointer, so a work removed and added
            // again under the same key counts as a new one and waits for the next round.
            if (std::find(g_modalWork.begin(), g_modalWork.end(), w) == g_modalWork.end()) continue;
        }
        (*w.second)();
    }
    return !work.empty();
}

// How long a modal loop waits for events at most: the next thread timer, the next round of work.
const int kModalRoundMs = 10;

// The shorter of two waits, -1 standing for none.
int Shorter(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

// Whether this copy has a window of its own made on this thread.
bool WindowsOfThisThread() {
    const std::thread::id self = std::this_thread::get_id();
    // Foreign records stand for windows made elsewhere and do not count.
    for (const auto& [handle, w] : S().windows)
        if (!w->foreign && w->thread == self) return true;
    return false;
}
}  // namespace

namespace kv::wnd {
void AddModalLoopWork(const void* key, std::function<void()> work) {
    {
        std::lock_guard<std::mutex> hold(g_modalWorkLock);
        g_modalWork.emplace_back(key, std::make_shared<std::function<void()>>(std::move(work)));
    }
    // Called after the lock is released, so nothing it does runs with the list held.
    JoinCopies();
}

void RemoveModalLoopWork(const void* key) {
    bool last;
    {
        std::lock_guard<std::mutex> hold(g_modalWorkLock);
        const size_t before = g_modalWork.size();
        g_modalWork.erase(
            std::remove_if(g_modalWork.begin(), g_modalWork.end(), [key](const auto& w) { return w.first == key; }),
            g_modalWork.end());
        // True when this call emptied the list. Removing a key from a list that was already empty
        // must not leave the copies again.
        last = g_modalWork.empty() && before > 0;
    }
    // The copy's last editor goes: other copies' loops have nothing of it left to serve.
    if (last) LeaveCopies();
}
}  // namespace kv::wnd

// The loop serves, besides the windows of every thread (it runs in its thread's turn), the
// calling thread's thread timers and the work editors left to modal loops (their queued redraws),
// as the thread's own idle would: timers keep their periods while a box is up. It serves the
// same for every other copy of the library in the process (other plug-in files, copies.h): their
// windows made on this thread, this thread's timers and their editors' redraws.
int CWnd::RunModalLoop(DWORD) {
    // Blocks until EndModalLoop marks this loop's frame, the window goes, the owner goes or the
    // wait reports the end of events. Each round pumps events, then serves timers, editor work,
    // calls to the host and the other copies, and then sleeps until the next of these is due.
    CheckWindowThread("CWnd::RunModalLoop");
    HWND h = m_hWnd;
    if (!Find(h)) return -1;
    // Every level of the installed lock that this thread holds goes for as long as the loop runs.
    kv::ScopedRelease unlocked(g_modalLoopLock.load());
    EnteringModalLoop();
    // The frame lives on this stack and the shared list holds its address, so it has to be taken
    // off the list before the method returns.
    ModalFrame frame{h};
    State& s = S();
    s.modal.push_back(&frame);
    // The loop ends, as its window's close button would end it, when what it belongs to goes.
    const kv::ModalOwner* owner = kv::ModalOwner::Current();
    auto ownerGone = [&] {
        // A frame that has already ended is left alone, so the result given to EndModalLoop is not
        // replaced by IDCANCEL.
        if (frame.ended || !owner || !owner->Gone()) return false;
        frame.ended = true;
        frame.result = IDCANCEL;
        return true;
    };
    std::vector<int> others;  // the other copies' connections
    // What fell due while the box was built (its windows, fonts, a folder's list) is served before
    // the box's first paint, which the first round's events bring: this thread's and the other
    // copies'.
    kv::ServeThisThreadsTimers();
    // Any of these steps can run handlers that end the loop or destroy the window, which is why
    // the test is repeated before each step here and after each one in the loop.
    if (!frame.ended && Find(h)) RunModalLoopWork();
    if (!frame.ended && Find(h)) ServeOtherCopies(&others);
    while (!frame.ended && Find(h) && !ownerGone()) {
        Pump();
        if (frame.ended || !Find(h)) break;
        int wait = kv::ServeThisThreadsTimers();
        if (frame.ended || !Find(h)) break;
        // While editors have work here the loop must come back within kModalRoundMs, even with no
        // timer due: no timer gives -1, and Shorter(-1, 10) is 10.
        if (RunModalLoopWork()) wait = Shorter(wait, kModalRoundMs);
        if (frame.ended || !Find(h)) break;
        // What the round's handlers have to tell the host goes now, without the turn.
        MakeCallsWaitingForTheTurn();
        if (frame.ended || !Find(h)) break;
        // The connections are collected anew each round, because a copy may have come or gone.
        others.clear();
        wait = Shorter(wait, ServeOtherCopies(&others));
        if (frame.ended || !Find(h)) break;
        // The wait is kept between 1 and 50 ms: -1 for nothing due becomes 50, 0 becomes 1, 30
        // stays 30 and 400 becomes 50. The other copies' connections are passed along, so their
        // events can end the wait too.
        if (!B().ModalWait(wait < 0 ? 50 : std::max(1, std::min(wait, 50)), others)) {
            frame.result = IDCANCEL;  // a headless script that ran out
            break;
        }
    }
    // Taken out by address, so the right frame goes wherever it stands in the list.
    s.modal.erase(std::remove(s.modal.begin(), s.modal.end(), &frame), s.modal.end());
    return frame.result;
}

void kv::wnd::detail::ServeForAnotherCopy(int* wait, int* fd) {
    *wait = *fd = -1;
    // Another thread serves this copy's windows now (its idle, or its own loop): it does all this.
    WindowTurn turn(std::try_to_lock);
    // Both outputs are still -1 here, which tells the calling loop that there is nothing to wait
    // for in this copy.
    if (!turn.Held()) return;
    kv::ScopedRelease unlocked(g_modalLoopLock.load());
    // What another thread made is served by that thread. (The layer may shut down in a round, when
    // the work left to the turn closes its last editor: then it has nothing more to serve.)
    const bool windows = S().backend && WindowsOfThisThread();
    if (windows) Pump();
    // Thread timers are served even if this copy has no window on the thread.
    int next = kv::ServeThisThreadsTimers();
    if (windows && RunModalLoopWork()) next = Shorter(next, kModalRoundMs);
    // The work just run may have shut the layer down, so the backend is tested again before it is
    // used.
    if (windows && S().backend) {
        // Events already read and queued would not wake a wait on the connection, so 0 asks for
        // another round at once.
        next = Shorter(next, B().Queued() ? 0 : WaitLimit(-1));
        *fd = ConnectionFd();
    }
    *wait = next;
}

// Marks the innermost loop of this window that has not ended yet and stores its result. The loop
// itself leaves at its next check, so code after this call still runs with the window in place.
void CWnd::EndModalLoop(int result) {
    CheckWindowThread("CWnd::EndModalLoop (CDialog::EndDialog)");
    auto& modal = S().modal;
    for (auto it = modal.rbegin(); it != modal.rend(); ++it)
        if ((*it)->hwnd == m_hWnd && !(*it)->ended) {
            (*it)->ended = true;
            (*it)->result = result;
            return;
        }
}

// True while at least one loop on this window has not been told to end.
BOOL CWnd::ContinueModal() const {
    CheckWindowThread("CWnd::ContinueModal");
    for (ModalFrame* f : S().modal)
        if (f->hwnd == m_hWnd && !f->ended) return TRUE;
    return FALSE;
}

// --- Dialogs ----------------------------------------------------------------------------------

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

// Reads the template as text: width, height, then the caption. It answers -1 if the template is
// missing or malformed, or if the dialog already has a window.
INT_PTR CDialog::DoModal() {
    const kv::Resource* res = kv::FindResource("DIALOG", int(m_nIDTemplate));
    if (!res || m_hWnd) return -1;
    // The resource is a block with a length; copying it gives sscanf the terminator it needs.
    std::string text(reinterpret_cast<const char*>(res->data), res->size);
    int width = 0, height = 0, used = 0;
    // %n stores how many characters were read and does not count as a match, so 2 is the full
    // score. "300 200 About" gives 300, 200 and an offset of 8, where "About" begins.
    if (sscanf(text.c_str(), "%d %d %n", &width, &height, &used) < 2) return -1;
    return DoModalSized(width, height, text.c_str() + used);
}

// Creates the dialog hidden, disables its owner, initialises, shows, runs the loop, and then
// undoes these steps. -1 means the dialog did not get as far as its loop.
INT_PTR CDialog::DoModalSized(int width, int height, LPCTSTR caption) {
    CheckWindowThread("CDialog::DoModal");
    if (m_hWnd || width <= 0 || height <= 0 || width > 8192 || height > 8192) return -1;
    SIZE screen = B().ScreenSize();
    // Without a parent the application's main window owns the dialog, when there is one.
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    HWND parent = owner ? owner->m_hWnd : nullptr;
    // Centres the dialog: on a screen 1920 wide a width of 400 starts at 760. One larger than the
    // screen starts at 0, so its top left corner stays in reach.
    if (!CreateEx(0, AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_BTNFACE)), caption ? caption : "",
                  WS_POPUP | WS_CAPTION | WS_SYSMENU, std::max(0, int(screen.cx - width) / 2),
                  std::max(0, int(screen.cy - height) / 2), width, height, parent, nullptr))
        return -1;
    HWND h = m_hWnd;
    // The owner's top-level window takes no input while the dialog runs.
    WndRec* top = Find(parent);
    while (top && top->parent && !top->parent->foreign) top = top->parent;
    // Stays null if the owner was already disabled, for instance by an outer dialog, so this
    // dialog does not enable a window it did not disable.
    HWND disabled = nullptr;
    if (top && !top->foreign && !(top->style & WS_DISABLED)) {
        top->style |= WS_DISABLED;
        disabled = top->handle;
    }
    INT_PTR result = -1;
    // A nonzero answer asks for the default focus; 0 means the handler has placed the focus
    // itself.
    if (Send(h, WM_INITDIALOG, 0, 0) && Find(h)) {
        // The focus goes to the first control that takes it, else to the dialog.
        CWnd* first = GetNextDlgTabItem(nullptr);
        if (first)
            first->SetFocus();
        else
            SetFocus();
    }
    // The initialisation may have destroyed the window, in which case no loop is started.
    if (Find(h)) {
        ShowWindow(SW_SHOW);
        result = RunModalLoop();
    }
    // The owner takes input again before the dialog is destroyed. It is looked up by handle
    // because it may have gone while the loop ran.
    if (WndRec* d = Find(disabled)) d->style &= ~WS_DISABLED;
    if (WndRec* w = Find(h)) Destroy(w);
    return result;
}

void CDialog::EndDialog(int result) { EndModalLoop(result); }

namespace {
// The dialog's controls in creation order, depth first.
void Controls(const WndRec* w, std::vector<WndRec*>* out) {
    // A control comes before its own children, and this order is also the tab order.
    for (WndRec* c : w->children) {
        out->push_back(c);
        Controls(c, out);
    }
}
}  // namespace

// Searches nested controls as well as direct children. If an id occurs twice, the first in
// creation order, depth first, is returned.
CWnd* CWnd::GetDlgItem(int id) const {
    WndRec* w = Find(m_hWnd);
    if (!w) return nullptr;
    std::vector<WndRec*> all;
    Controls(w, &all);
    for (WndRec* c : all)
        if (int(c->id) == id && c->wnd) return c->wnd;
    return nullptr;
}

// Finds the control that Tab, or Shift+Tab with previous set, moves to from the given one,
// wrapping round at the ends. Null means the dialog has no control that can take the focus.
CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
    WndRec* w = Find(m_hWnd);
    if (!w) return nullptr;
    std::vector<WndRec*> all, stops;
    Controls(w, &all);
    // Shown within the dialog (the dialog itself may not show yet).
    auto shown = [&](const WndRec* c) {
        // Goes up through every parent below the dialog, so a control inside a hidden or disabled
        // group is skipped although its own flags are fine.
        for (; c && c != w; c = c->parent)
            if (!c->visible || (c->style & WS_DISABLED)) return false;
        return true;
    };
    for (WndRec* c : all)
        if ((c->style & WS_TABSTOP) && shown(c) && c->wnd) stops.push_back(c);
    if (stops.empty()) return nullptr;
    // Stays -1 if no control is given or it is not a tab stop; the search then starts at the first
    // stop, or at the last when going back.
    int at = -1;
    for (size_t i = 0; i < stops.size(); ++i)
        if (control && stops[i]->handle == control->m_hWnd) at = int(i);
    int n = int(stops.size());
    // Adding n - 1 steps back without going below zero. With 3 stops, going back from 0 gives (0 +
    // 2) % 3 = 2, and going forward from 2 gives 0.
    int next = at < 0 ? (previous ? n - 1 : 0) : (at + (previous ? n - 1 : 1)) % n;
    return stops[size_t(next)]->wnd;
}

// Handles Enter, Escape and Tab before the focused control sees them. TRUE means the key is used
// up; FALSE lets the message go on to its window.
BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN) return FALSE;
    UINT vk = UINT(msg->wParam);
    if (vk != VK_RETURN && vk != VK_ESCAPE && vk != VK_TAB) return FALSE;
    // A control that wants the key keeps it.
    UINT code = msg->hwnd != m_hWnd ? UINT(Send(msg->hwnd, WM_GETDLGCODE, msg->wParam, 0)) : 0;
    // An edit that takes tabs keeps Tab through DLGC_WANTTAB; DLGC_WANTALLKEYS keeps all three
    // keys.
    if ((code & DLGC_WANTALLKEYS) || (vk == VK_TAB && (code & DLGC_WANTTAB))) return FALSE;
    if (vk == VK_TAB) {
        // An edit that the Tab key reaches has all its text selected.
        CWnd* next = GetNextDlgTabItem(FromHandle(msg->hwnd), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        if (next) next->SetFocus();
        if (next && IsWindow(next->m_hWnd) && (next->SendMessage(WM_GETDLGCODE) & DLGC_HASSETSEL))
            next->SendMessage(EM_SETSEL, 0, -1);
    } else if (vk == VK_RETURN && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        // With the focus on a push button, Enter clicks that button instead of running OnOK.
        Send(msg->hwnd, BM_CLICK, 0, 0);
    } else if (vk == VK_RETURN) {
        OnOK();
    } else {
        OnCancel();
    }
    return TRUE;
}

// The message map comes first, so an entry for IDOK or IDCANCEL replaces the default handling
// here.
BOOL CDialog::OnCommand(WPARAM wp, LPARAM lp) {
    if (CWnd::OnCommand(wp, lp)) return TRUE;
    if (HIWORD(wp) != 0) return FALSE;  // notifications other than a button click
    if (LOWORD(wp) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wp) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    // Reached when no map entry takes WM_INITDIALOG. The answer goes back to DoModalSized, which
    // uses it to decide about the focus.
    if (message == WM_INITDIALOG) return OnInitDialog();
    if (message == WM_CLOSE) {
        // Closing counts as cancelling. The base class would destroy the window at once instead of
        // letting OnCancel decide.
        OnCancel();
        return 0;
    }
    return CWnd::DefWindowProc(message, wp, lp);
}
