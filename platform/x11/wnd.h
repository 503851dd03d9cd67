// Windows: the CWnd subset the panels, controls and the editor are written against, with message
// maps, device contexts for painting and modal dialogs.
//
// Threads: the layer belongs to one window thread. Every call, every handler, every timer and every
// paint runs on it; events are served only from kv::wnd::Pump (see windowing.h), which the plug-in
// calls from its editor idle call and a host from its own loop.
//
// Dispatch: a message reaches CWnd::WindowProc, which runs the first matching entry of the class's
// message map (searched from the most derived class down); without one it runs DefWindowProc, the
// default processing. A handler that wants the default too calls the base handler or Default().
// Queued messages (input, PostMessage, paints, timers) pass through PreTranslateMessage of the target
// and its parents first; sent messages do not.
//
// Lifetime: a window may be destroyed, and its object deleted, from inside one of its own handlers.
// After DestroyWindow the object gets WM_DESTROY, then WM_NCDESTROY, then PostNcDestroy (where
// self-owning windows delete themselves); the layer never touches the object after that.
#pragma once
#include "platform/x11/gdi.h"
#include "platform/x11/winuser.h"

class CWnd;
class CMenu;

struct AFX_MSGMAP_ENTRY {
    UINT message;  // WM_*, or WM_REFLECT_BASE + WM_COMMAND / WM_NOTIFY for reflected notifications
    UINT code;     // notification code for WM_COMMAND and WM_NOTIFY entries
    UINT idFirst, idLast;
    LRESULT (*handler)(CWnd* wnd, WPARAM wp, LPARAM lp);
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*base)();
    const AFX_MSGMAP_ENTRY* entries;
};

// Window classes (brushes are in gdi.h).
// Answers a class name for the styles, cursor and background (the same arguments give the same
// name). CS_DBLCLKS is implied: every window gets double clicks.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            void* icon = nullptr);

class CWnd : public CCmdTarget {
public:
    CWnd();
    // Destroys a window that still exists; the derived handlers are no longer called then.
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    // The object of one of this thread's windows; null for foreign windows and dead handles.
    static CWnd* FromHandle(HWND hwnd);

    // Creation. A null or empty class is the default class (arrow cursor, no background brush).
    // The parent may be a foreign window (kv::wnd::ForeignWindow) for an embedded child.
    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, void* context = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU idOrMenu, void* param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr);
    virtual BOOL DestroyWindow();

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wp = 0, LPARAM lp = 0);
    BOOL PostMessage(UINT message, WPARAM wp = 0, LPARAM lp = 0);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp);
    virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
    virtual BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result);
    // A notification a parent reflects back; TRUE when this window's map took it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result);
    virtual void PostNcDestroy() {}
    // The default processing of the message being handled.
    LRESULT Default();
    static const MSG* GetCurrentMessage();

    // Geometry: client rectangles start at (0, 0); a window's rectangle is its client area.
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;  // screen coordinates
    void ClientToScreen(LPPOINT p) const;
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const;
    void ScreenToClient(LPRECT r) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    // Every z-order change puts the window above its siblings; the places are named as usual.
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
    static const CWnd wndTop, wndTopMost, wndBottom, wndNoTopMost;
    BOOL ShowWindow(int cmd);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    HWND GetParentHandle() const;
    int GetDlgCtrlID() const;
    // The window with the id among this window's children (and theirs).
    CWnd* GetDlgItem(int id) const;
    // The next (or previous) child with WS_TABSTOP after the given one, in creation order.
    CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // Changes the style bits (WS_VISIBLE aside); TRUE when they changed.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    // Window text travels through WM_SETTEXT and WM_GETTEXT, so controls can keep their own.
    void SetWindowText(LPCTSTR text);
    int GetWindowText(LPTSTR buffer, int size) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    void SetFont(CFont* font, BOOL redraw = TRUE) {
        SendMessage(WM_SETFONT, WPARAM(font ? font->m_hObject : nullptr), redraw);
    }
    // The object of the font the window uses (WM_GETFONT); null for the default font.
    CFont* GetFont() const { return CFont::FromHandle(HFONT(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT))); }
    static CWnd* WindowFromPoint(POINT screen);

    // Painting. Invalid areas collect until the next WM_PAINT, which comes when no other message
    // waits. RDW_UPDATENOW and UpdateWindow paint at once.
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void ValidateRect(LPCRECT rect);
    BOOL GetUpdateRect(LPRECT rect, BOOL erase = FALSE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT rect = nullptr, void* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // A client DC (see CClientDC) made on the heap; ReleaseDC puts its pixels on the screen.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);

    // Focus and capture. SetFocus sends WM_KILLFOCUS to the old window and WM_SETFOCUS to the new one,
    // each naming the other. While a window holds the capture every mouse message goes to it.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();

    // Timers: WM_TIMER with the id, when no other message waits; a timer set again restarts.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // Modal loops: pump this thread's messages until EndModalLoop; the answer is its argument
    // (-1 when the window went away first).
    virtual int RunModalLoop(DWORD flags = 0);
    virtual void EndModalLoop(int result);
    BOOL ContinueModal() const;

    // Default handlers, for derived handlers that want the default processing.
    int OnCreate(LPCREATESTRUCT) { return int(Default()); }
    void OnDestroy() { Default(); }
    void OnPaint() { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return BOOL(Default()); }
    void OnSize(UINT, int, int) { Default(); }
    void OnSetFocus(CWnd*) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKeyUp(UINT, UINT, UINT) { Default(); }
    void OnChar(UINT, UINT, UINT) { Default(); }
    void OnSysKeyDown(UINT, UINT, UINT) { Default(); }
    void OnSysKeyUp(UINT, UINT, UINT) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnRButtonDown(UINT, CPoint) { Default(); }
    void OnRButtonUp(UINT, CPoint) { Default(); }
    void OnRButtonDblClk(UINT, CPoint) { Default(); }
    void OnMButtonDown(UINT, CPoint) { Default(); }
    void OnMButtonUp(UINT, CPoint) { Default(); }
    BOOL OnMouseWheel(UINT, short, CPoint) { return BOOL(Default()); }
    void OnTimer(UINT_PTR) { Default(); }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return BOOL(Default()); }
    void OnCaptureChanged(CWnd*) { Default(); }
    UINT OnGetDlgCode() { return UINT(Default()); }
    void OnClose() { Default(); }
    void OnShowWindow(BOOL, UINT) { Default(); }
    // The default colours of a control: its own reflected handler (ON_WM_CTLCOLOR_REFLECT) when it
    // has one, else the system colours.
    HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return HBRUSH(Default()); }

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    // Runs the message map; FALSE when no entry took the message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result);
    static const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);
};

// Message maps. In the class: DECLARE_MESSAGE_MAP(). In the source file:
//   BEGIN_MESSAGE_MAP(CMyWnd, CWnd)
//       ON_WM_PAINT()
//       ON_COMMAND(ID_THING, OnThing)
//   END_MESSAGE_MAP()
// Handlers have the MFC signatures; the compiler checks them.
#define DECLARE_MESSAGE_MAP()                              \
public:                                                    \
    static const AFX_MSGMAP* GetThisMessageMap();          \
    const AFX_MSGMAP* GetMessageMap() const override;      \
                                                           \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }        \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                        \
        typedef theClass ThisClass;                                                          \
        typedef baseClass TheBaseClass;                                                      \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                                    \
    {0, 0, 0, 0, nullptr}                                                                    \
    }                                                                                        \
    ;                                                                                        \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]};           \
    return &map;                                                                             \
    }

#define KV_MSG_ENTRY(msg, call)                                                               \
    {msg, 0, 0, 0, [](CWnd* w_, WPARAM wp_, LPARAM lp_) -> LRESULT {                          \
         ThisClass* t_ = static_cast<ThisClass*>(w_);                                          \
         (void)t_, (void)wp_, (void)lp_;                                                       \
         call;                                                                                 \
     }},
#define KV_MOUSE_ENTRY(msg, fn) \
    KV_MSG_ENTRY(msg, t_->fn(UINT(wp_), CPoint(GET_X_LPARAM(lp_), GET_Y_LPARAM(lp_))); return 0)
#define KV_KEY_ENTRY(msg, fn) KV_MSG_ENTRY(msg, t_->fn(UINT(wp_), LOWORD(lp_), HIWORD(lp_)); return 0)

#define ON_WM_CREATE() KV_MSG_ENTRY(WM_CREATE, return t_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lp_)))
#define ON_WM_DESTROY() KV_MSG_ENTRY(WM_DESTROY, t_->OnDestroy(); return 0)
#define ON_WM_PAINT() KV_MSG_ENTRY(WM_PAINT, t_->OnPaint(); return 0)
#define ON_WM_ERASEBKGND() \
    KV_MSG_ENTRY(WM_ERASEBKGND, return t_->OnEraseBkgnd(reinterpret_cast<CDC*>(wp_)))
#define ON_WM_SIZE() KV_MSG_ENTRY(WM_SIZE, t_->OnSize(UINT(wp_), LOWORD(lp_), HIWORD(lp_)); return 0)
#define ON_WM_SETFOCUS() KV_MSG_ENTRY(WM_SETFOCUS, t_->OnSetFocus(CWnd::FromHandle(HWND(wp_))); return 0)
#define ON_WM_KILLFOCUS() KV_MSG_ENTRY(WM_KILLFOCUS, t_->OnKillFocus(CWnd::FromHandle(HWND(wp_))); return 0)
#define ON_WM_KEYDOWN() KV_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() KV_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() KV_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_SYSKEYDOWN() KV_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() KV_KEY_ENTRY(WM_SYSKEYUP, OnSysKeyUp)
#define ON_WM_MOUSEMOVE() KV_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() KV_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() KV_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() KV_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() KV_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() KV_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() KV_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() KV_MOUSE_ENTRY(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() KV_MOUSE_ENTRY(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MOUSEWHEEL()                                                                              \
    KV_MSG_ENTRY(WM_MOUSEWHEEL, return t_->OnMouseWheel(GET_KEYSTATE_WPARAM(wp_), GET_WHEEL_DELTA_WPARAM(wp_), \
                                                        CPoint(GET_X_LPARAM(lp_), GET_Y_LPARAM(lp_))))
#define ON_WM_TIMER() KV_MSG_ENTRY(WM_TIMER, t_->OnTimer(UINT_PTR(wp_)); return 0)
#define ON_WM_SETCURSOR() \
    KV_MSG_ENTRY(WM_SETCURSOR, return t_->OnSetCursor(CWnd::FromHandle(HWND(wp_)), LOWORD(lp_), HIWORD(lp_)))
#define ON_WM_CAPTURECHANGED() \
    KV_MSG_ENTRY(WM_CAPTURECHANGED, t_->OnCaptureChanged(CWnd::FromHandle(HWND(lp_))); return 0)
#define ON_WM_GETDLGCODE() KV_MSG_ENTRY(WM_GETDLGCODE, return t_->OnGetDlgCode())
#define ON_WM_CLOSE() KV_MSG_ENTRY(WM_CLOSE, t_->OnClose(); return 0)
#define ON_WM_SHOWWINDOW() KV_MSG_ENTRY(WM_SHOWWINDOW, t_->OnShowWindow(BOOL(wp_), UINT(lp_)); return 0)
#define ON_MESSAGE(msg, fn) KV_MSG_ENTRY(msg, return t_->fn(wp_, lp_))
// The colours a control asks its parent for: wParam is the control's CDC*, lParam its window.
#define ON_WM_CTLCOLOR()                                                                                 \
    KV_MSG_ENTRY(WM_CTLCOLOR,                                                                           \
                 return LRESULT(t_->OnCtlColor(reinterpret_cast<CDC*>(wp_), CWnd::FromHandle(HWND(lp_)), \
                                               CWnd::GetCurrentMessage()->message - WM_CTLCOLORMSGBOX)))
// The same question, handed back to the control by its parent: HBRUSH CtlColor(CDC*, UINT kind);
// a null brush leaves the answer to the parent's default.
#define ON_WM_CTLCOLOR_REFLECT()                                             \
    KV_MSG_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR,                             \
                 return LRESULT(t_->CtlColor(reinterpret_cast<CDC*>(wp_),   \
                                             CWnd::GetCurrentMessage()->message - WM_CTLCOLORMSGBOX)))

#define KV_CMD_ENTRY(msg, code, first, last, call)                                             \
    {msg, code, first, last, [](CWnd* w_, WPARAM wp_, LPARAM lp_) -> LRESULT {                \
         ThisClass* t_ = static_cast<ThisClass*>(w_);                                          \
         (void)wp_, (void)lp_;                                                                 \
         call;                                                                                 \
         return 0;                                                                             \
     }},
// Menu and accelerator commands (notification code 0).
#define ON_COMMAND(id, fn) KV_CMD_ENTRY(WM_COMMAND, 0, id, id, t_->fn())
#define ON_COMMAND_RANGE(first, last, fn) KV_CMD_ENTRY(WM_COMMAND, 0, first, last, t_->fn(LOWORD(wp_)))
// Control notifications arriving at the parent.
#define ON_CONTROL(code, id, fn) KV_CMD_ENTRY(WM_COMMAND, code, id, id, t_->fn())
#define ON_CONTROL_RANGE(code, first, last, fn) KV_CMD_ENTRY(WM_COMMAND, code, first, last, t_->fn(LOWORD(wp_)))
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_NOTIFY(code, id, fn) \
    KV_CMD_ENTRY(WM_NOTIFY, code, id, id, t_->fn(reinterpret_cast<NMHDR*>(lp_), reinterpret_cast<LRESULT*>(wp_)))
// Notifications the parent hands back to the control that sent them.
#define ON_CONTROL_REFLECT(code, fn) KV_CMD_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0xFFFF, t_->fn())
#define ON_NOTIFY_REFLECT(code, fn)                                                           \
    KV_CMD_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0xFFFF,                                \
                 t_->fn(reinterpret_cast<NMHDR*>(lp_), reinterpret_cast<LRESULT*>(wp_)))

// Device contexts: a CDC whose Gdiplus::Graphics draws into the window's pixels. CPaintDC is for
// WM_PAINT (clipped to the invalid area, which it validates); CClientDC draws at any time. Both put
// their pixels on the screen when they go.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
    Gdiplus::Graphics* m_pOwned = nullptr;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND m_hWnd;
    Gdiplus::Graphics* m_pOwned = nullptr;
};

// Dialogs. The template is a "DIALOG" resource: text "width height caption" (client pixels).
// Enter runs OnOK and Esc OnCancel; closing the window runs OnCancel.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    // The answer of EndDialog; -1 at once when the template is missing or the window fails.
    virtual INT_PTR DoModal();
    // The same modal run for a dialog made in code: a client area of the size, with the caption,
    // centred on the screen. Its controls are made in OnInitDialog.
    INT_PTR DoModalSized(int width, int height, LPCTSTR caption);
    void EndDialog(int result);
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Enter and Esc end the dialog (a focused push button takes Enter); Tab and Shift+Tab move
    // the focus through the controls with WS_TABSTOP, unless the focused control wants them.
    BOOL PreTranslateMessage(MSG* msg) override;
    // IDOK and IDCANCEL commands (from buttons or menus) run OnOK and OnCancel.
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;
    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override;

protected:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};
