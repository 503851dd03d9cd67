// Private: window records, the window-system state of the thread and the back-end interface.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "platform/x11/headless.h"
#include "platform/x11/wnd.h"
#include "platform/win/modulepath.h"

namespace kv {
namespace wnd {
namespace detail {

// The live objects behind handles (menus, fonts, brushes, accelerator tables): a handle is
// checked against them before use, so a deleted one is refused. The set lasts the whole process,
// so that objects held by statics may still free theirs at exit; a plug-in library frees it when
// it is unloaded, after those statics.
template <class T>
class LiveObjects {
public:
    static T* Of(const void* handle) {
        T* t = static_cast<T*>(const_cast<void*>(handle));
        return t && Set().count(t) ? t : nullptr;
    }
    static void Add(T* t) { Set().insert(t); }
    // False when it was not live.
    static bool Remove(T* t) { return Set().erase(t) != 0; }

private:
    static std::set<T*>& Set() {
        static kv::FreedAtUnload<std::set<T*>> live;
        return live.Get();
    }
};

// One window: ours (with its CWnd object) or a foreign parent standing in for another program's.
struct WndRec {
    HWND handle = nullptr;
    CWnd* wnd = nullptr;
    WndRec* parent = nullptr;  // WS_CHILD windows only
    HWND owner = nullptr;      // top-level windows: the window they belong to
    std::vector<WndRec*> children;  // bottom to top
    bool foreign = false;
    unsigned long native = 0;
    DWORD style = 0, exStyle = 0;
    UINT id = 0;
    CString text;
    // Children: in the parent's client coordinates. Top-level and foreign windows: screen
    // coordinates. A window's rectangle is its client area.
    RECT rect{};
    bool visible = false;
    RECT update{};  // empty when nothing is invalid
    bool erase = false;
    std::unique_ptr<Gdiplus::Bitmap> pixels;
    HCURSOR classCursor = nullptr;
    HFONT font = nullptr;  // what WM_SETFONT gave a window that keeps no font of its own
    bool hasBackground = false;
    COLORREF background = 0;
    bool destroying = false;
    bool nativeGone = false;  // the native window was destroyed under us
    bool keysOnDemand = false;  // takes the keyboard only for its controls that edit text
    std::thread::id thread;     // ours: the thread that made it

    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
    bool IsTopLevel() const { return parent == nullptr; }
    bool IsChild() const { return (style & WS_CHILD) != 0; }
    // Borderless, above the others, placed by us: WS_POPUP without a caption.
    bool IsOverrideRedirect() const { return (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION; }
};

struct InputEvent {
    enum Kind { Move, Down, Up, Wheel, KeyDown, KeyUp };
    Kind kind = Move;
    int button = 0;      // 0 left, 1 right, 2 middle
    POINT screen{0, 0};  // pointer position
    int delta = 0;       // wheel
    UINT vk = 0;
    UINT scan = 0;
    std::string chars;   // Windows-1252 characters the key gives
    DWORD time = 0;
    // The modifier and button state the native event reported, when it did.
    bool hasState = false;
    bool shift = false, control = false, alt = false;
    bool buttons[3] = {false, false, false};
};

// What a back end does for the core.
class Backend {
public:
    virtual ~Backend() = default;
    virtual bool IsHeadless() const = 0;
    virtual DWORD Now() = 0;
    virtual SIZE ScreenSize() = 0;
    virtual bool CreateNative(WndRec& w) = 0;
    virtual void DestroyNative(WndRec& w) = 0;
    virtual void ShowNative(WndRec& w, bool show) = 0;
    virtual void MoveNative(WndRec& w) = 0;
    virtual void RaiseNative(WndRec&) {}
    // Sends what our connection holds and waits until the server has done it, so that another
    // connection sees our windows.
    virtual void SyncNative() {}
    virtual void SetTitle(WndRec&) {}
    // Puts the window's pixels in the rectangle (client coordinates) on the screen.
    virtual void Present(WndRec& w, const RECT& r) = 0;
    // Reads the window back from the screen into the bitmap (see ReadWindowPixels).
    virtual bool ReadScreen(WndRec&, Gdiplus::Bitmap*) { return false; }
    virtual void FocusNative(WndRec&) {}
    // The keyboard focus for a control that edits text inside a window that takes the keyboard on
    // demand: the back end notes the window outside ours that had it, to give it back.
    virtual void LendFocus(WndRec& w) { FocusNative(w); }
    // The edit is over: the keyboard goes back to the window that lent it, when it is still ours.
    virtual void ReturnFocus() {}
    // The window hears no keys of its own: typed over it, they go to the windows around it.
    virtual void SetKeysOnDemand(WndRec&) {}
    // The shape over our windows; null or hidden shows none.
    virtual void SetCursorShape(HCURSOR cursor, bool shown) = 0;
    virtual bool QueryPointer(POINT* screen) = 0;
    virtual void WarpPointer(int x, int y) = 0;
    // The screen position of a foreign window's client origin, refreshed from the server.
    virtual bool ForeignOrigin(WndRec& w, POINT* origin) = 0;
    // Takes all pointer and keyboard input for a menu window; null gives it back.
    virtual void Grab(WndRec*) {}
    // Reads native events and hands them to the core; answers whether there were any.
    virtual bool ProcessEvents() = 0;
    // Whether native events were read and wait to be processed (a wait on the connection would
    // not see them).
    virtual bool Queued() { return false; }
    virtual void Wait(int maxMs) = 0;
    // One wait of a modal loop, which also ends when one of `alsoFds` (other copies' connections,
    // copies.h) turns readable; false when a headless script has run out.
    virtual bool ModalWait(int maxMs, const std::vector<int>& alsoFds) = 0;
    virtual int Fd() const { return -1; }
    virtual bool SetClipboard(const std::string& utf8) = 0;
    virtual bool GetClipboard(std::string* utf8) = 0;
    // A headless back end may answer a popup menu itself; false lets the menu window run.
    virtual bool AnswerMenu(const MenuRecord&, UINT*) { return false; }
    virtual void MenuDone(UINT) {}
};

std::unique_ptr<Backend> CreateX11Backend();  // null when no display opens
unsigned long ForeignXErrorCount();
std::unique_ptr<Backend> CreateHeadlessBackend();

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    DWORD elapse;
    DWORD due;
    unsigned long seq;
};

struct ModalFrame {
    HWND hwnd;
    bool ended = false;
    int result = -1;
};

// The window-system state of the window thread.
struct State {
    std::unique_ptr<Backend> backend;
    std::map<uintptr_t, std::unique_ptr<WndRec>> windows;
    std::vector<std::unique_ptr<WndRec>> graveyard;  // freed when no dispatch runs
    std::vector<WndRec*> topLevels;                  // bottom to top
    uintptr_t nextHandle = 1;
    int dispatchDepth = 0;

    std::deque<MSG> posted;
    std::deque<InputEvent> input;
    std::vector<Timer> timers;
    unsigned long timerSeq = 0;

    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND menuKeys = nullptr;  // a popup menu window takes the keys while it shows
    BYTE keys[256] = {};
    POINT pointer{0, 0};
    DWORD messageTime = 0;
    HCURSOR cursor = nullptr;
    int cursorCount = 0;
    struct {
        int button = -1;
        DWORD time = 0;
        POINT pt{0, 0};
        HWND hwnd = nullptr;
    } lastClick;
    std::vector<MSG> current;  // messages being handled, innermost last
    std::vector<ModalFrame*> modal;
    CWnd* mainWnd = nullptr;
    std::thread::id windowThread;
};

State& S();
// The back end, started with Auto when nothing started it yet.
Backend& B();
WndRec* Find(HWND hwnd);
WndRec* FindNative(unsigned long native);

// Calls into window objects. Each returns safely when the window dies during the call.
LRESULT Send(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
void Destroy(WndRec* w);
void SetFocusTo(HWND hwnd);
void SetCaptureTo(HWND hwnd);
POINT ClientOrigin(const WndRec* w);  // screen position of the client area
bool IsShown(const WndRec* w);        // visible with all its parents
void InvalidateRec(WndRec* w, const RECT* r, bool erase);
// The deepest shown window of ours at a screen point: within a window, or anywhere.
WndRec* DeepestAt(WndRec* w, POINT screen);
WndRec* WindowAt(POINT screen);
void ResizePixels(WndRec* w);
void PaintNow(WndRec* w);
void Reap();

// From the back ends.
void QueueInput(const InputEvent& e);
void NativeExposed(WndRec* w, const RECT& r);
void NativeResized(WndRec* w, int width, int height);
void NativeDestroyed(WndRec* w);
void NativeCloseRequest(WndRec* w);
void NativeFocusLost();
// A top-level window's (or foreign window's) screen origin learnt from an event.
void NativeOrigin(WndRec* w, POINT origin);

// Runs one queued message; false when nothing waits.
bool DispatchOne();
// The longest wait before a message or a window timer is due, at most maxMs (-1: no bound, and
// -1 answered when nothing is due); 0 when messages wait.
int WaitLimit(int maxMs);

// One round of this copy's work for a modal loop of another copy on this thread (copies.h): when
// it can take the turn at once, the thread timers of this thread, and when it has windows made on
// this thread, those windows' events and the work left to modal loops. Answers the milliseconds
// until it wants another round (-1: no wish) and the descriptor of its connection (-1: none).
void ServeForAnotherCopy(int* wait, int* fd);

}  // namespace detail
}  // namespace wnd
}  // namespace kv
