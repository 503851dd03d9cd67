// The window-system core shared by both back ends: window records, destruction, focus, capture,
// painting, the message queue with its priorities, input translation and timers.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include "platform/base/sharedatomic.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/win/ourlocks.h"
#include "platform/win/unwind.h"
#include "platform/x11/copies.h"
#include "platform/x11/wnd_p.h"

namespace kv {
namespace wnd {
namespace detail {

// Never destroyed at exit: a host may end its process while another of its threads is in an
// editor's idle call, which uses the state; a plug-in library frees it when it is unloaded.
kv::FreedAtUnload<State> g_state;

State& S() { return g_state.Get(); }

Backend& B() {
    State& s = S();
    if (!s.backend) Init(BackendKind::Auto);
    return *s.backend;
}

WndRec* Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    State& s = S();
    auto it = s.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == s.windows.end() ? nullptr : it->second.get();
}

WndRec* FindNative(unsigned long native) {
    if (!native) return nullptr;
    for (auto& kv : S().windows)
        if (kv.second->native == native) return kv.second.get();
    return nullptr;
}

namespace {

// Keeps the record of the message being handled for Default() and GetCurrentMessage().
struct CurrentMessage {
    explicit CurrentMessage(const MSG& m) {
        S().current.push_back(m);
        ++S().dispatchDepth;
    }
    ~CurrentMessage() {
        S().current.pop_back();
        --S().dispatchDepth;
    }
};

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool IsInside(const WndRec* w, HWND ancestor) {
    for (; w; w = w->parent)
        if (w->handle == ancestor) return true;
    return false;
}

bool IsEnabledTree(const WndRec* w) {
    for (; w; w = w->parent)
        if (w->style & WS_DISABLED) return false;
    return true;
}

}  // namespace

LRESULT Send(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    WndRec* w = Find(hwnd);
    if (!w || !w->wnd) return 0;
    CWnd* obj = w->wnd;
    MSG m{hwnd, message, wp, lp, S().messageTime, S().pointer};
    CurrentMessage hold(m);
    return obj->WindowProc(message, wp, lp);
}

POINT ClientOrigin(const WndRec* w) {
    POINT p{0, 0};
    for (; w; w = w->parent) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

bool IsShown(const WndRec* w) {
    for (; w; w = w->parent)
        if (!w->foreign && !w->visible) return false;
    return true;
}

void ResizePixels(WndRec* w) {
    int width = std::max(w->Width(), 1), height = std::max(w->Height(), 1);
    std::unique_ptr<Gdiplus::Bitmap> fresh(new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppPARGB));
    Gdiplus::Graphics g(fresh.get());
    COLORREF bg = w->hasBackground ? w->background : RGB(255, 255, 255);
    g.Clear(Gdiplus::Color(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
    if (w->pixels) g.DrawImage(w->pixels.get(), 0, 0);
    w->pixels = std::move(fresh);
}

void InvalidateRec(WndRec* w, const RECT* r, bool erase) {
    if (!w || w->foreign) return;
    RECT client{0, 0, w->Width(), w->Height()};
    RECT add = client;
    if (r) {
        add.left = std::max(r->left, client.left);
        add.top = std::max(r->top, client.top);
        add.right = std::min(r->right, client.right);
        add.bottom = std::min(r->bottom, client.bottom);
    }
    if (Empty(add)) return;
    if (Empty(w->update)) {
        w->update = add;
    } else {
        w->update.left = std::min(w->update.left, add.left);
        w->update.top = std::min(w->update.top, add.top);
        w->update.right = std::max(w->update.right, add.right);
        w->update.bottom = std::max(w->update.bottom, add.bottom);
    }
    w->erase = w->erase || erase;
}

// Sends WM_PAINT; a handler that painted nothing (no CPaintDC, no default) is validated here, so
// that it is not asked again and again.
void PaintNow(WndRec* w) {
    HWND h = w->handle;
    RECT before = w->update;
    Send(h, WM_PAINT, 0, 0);
    if (WndRec* after = Find(h))
        if (memcmp(&after->update, &before, sizeof before) == 0) after->update = RECT{0, 0, 0, 0};
}

// --- Destruction -----------------------------------------------------------------------------

namespace {

void Unlink(WndRec* w) {
    State& s = S();
    if (w->parent) {
        auto& c = w->parent->children;
        c.erase(std::remove(c.begin(), c.end(), w), c.end());
    }
    s.topLevels.erase(std::remove(s.topLevels.begin(), s.topLevels.end(), w), s.topLevels.end());
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == w->handle; }),
                   s.timers.end());
    if (s.focus == w->handle) s.focus = nullptr;
    if (s.capture == w->handle) s.capture = nullptr;
    if (s.menuKeys == w->handle) s.menuKeys = nullptr;
    for (ModalFrame* f : s.modal)
        if (f->hwnd == w->handle) f->ended = true;
    auto it = s.windows.find(reinterpret_cast<uintptr_t>(w->handle));
    if (it != s.windows.end()) {
        s.graveyard.push_back(std::move(it->second));
        s.windows.erase(it);
    }
}

void SendDestroy(HWND h) {
    Send(h, WM_DESTROY, 0, 0);
    WndRec* w = Find(h);
    if (!w) return;
    std::vector<HWND> kids;
    for (WndRec* c : w->children) kids.push_back(c->handle);
    for (HWND k : kids)
        if (WndRec* c = Find(k)) {
            c->destroying = true;
            SendDestroy(k);
        }
}

void Finish(HWND h) {
    WndRec* w = Find(h);
    if (!w) return;
    std::vector<HWND> kids;
    for (WndRec* c : w->children) kids.push_back(c->handle);
    for (HWND k : kids) Finish(k);
    w = Find(h);
    if (!w) return;
    if (!w->foreign) B().DestroyNative(*w);  // frees what belongs to a native window gone under us too
    w->native = 0;
    CWnd* obj = w->wnd;
    Send(h, WM_NCDESTROY, 0, 0);
    w = Find(h);
    if (w) {
        obj = w->wnd;
        w->wnd = nullptr;
        Unlink(w);
    }
    if (obj) {
        obj->m_hWnd = nullptr;
        obj->PostNcDestroy();
    }
}

}  // namespace

void Destroy(WndRec* w) {
    if (!w || w->destroying) return;
    State& s = S();
    HWND h = w->handle;
    w->destroying = true;
    // Windows it owns go first.
    std::vector<HWND> owned;
    for (WndRec* t : s.topLevels)
        if (t->owner == h) owned.push_back(t->handle);
    for (HWND o : owned) Destroy(Find(o));
    // The focus moves to the parent; the capture is released.
    if (WndRec* f = Find(s.focus))
        if (IsInside(f, h)) {
            WndRec* p = Find(h) ? Find(h)->parent : nullptr;
            SetFocusTo(p && !p->foreign && !p->destroying ? p->handle : nullptr);
        }
    if (WndRec* c = Find(s.capture))
        if (IsInside(c, h)) SetCaptureTo(nullptr);
    if (!Find(h)) return;
    SendDestroy(h);
    Finish(h);
}

void Reap() {
    if (S().dispatchDepth == 0) S().graveyard.clear();
}

void NativeDestroyed(WndRec* w) {
    if (!w || w->destroying) return;
    std::vector<WndRec*> stack{w};
    while (!stack.empty()) {
        WndRec* r = stack.back();
        stack.pop_back();
        r->nativeGone = true;
        for (WndRec* c : r->children) stack.push_back(c);
    }
    Destroy(w);
}

// --- Focus and capture ------------------------------------------------------------------------

namespace {

// Inside a window that takes the keyboard on demand (or that window itself).
bool OnDemand(const WndRec* w) {
    for (; w; w = w->parent)
        if (w->keysOnDemand) return true;
    return false;
}

// A control that edits text asks for characters.
bool EditsText(HWND hwnd) { return (Send(hwnd, WM_GETDLGCODE, 0, 0) & (DLGC_WANTCHARS | DLGC_HASSETSEL)) != 0; }

}  // namespace

void SetFocusTo(HWND hwnd) {
    State& s = S();
    HWND old = s.focus;
    if (old == hwnd) return;
    // Nobody has the focus while the old window hears that it lost it; a window that ends
    // itself there does not hear it twice.
    s.focus = nullptr;
    if (Find(old)) Send(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
    if (s.focus) return;  // the handler gave the focus elsewhere
    WndRec* w = Find(hwnd);
    if (!w || w->destroying) {
        B().ReturnFocus();
        return;
    }
    s.focus = hwnd;
    if (!OnDemand(w))
        B().FocusNative(*w);
    else if (EditsText(hwnd) && Find(hwnd) == w)
        B().LendFocus(*w);
    else
        B().ReturnFocus();
    Send(hwnd, WM_SETFOCUS, WPARAM(old), 0);
}

void SetCaptureTo(HWND hwnd) {
    State& s = S();
    HWND old = s.capture;
    s.capture = hwnd;
    if (old && old != hwnd && Find(old)) Send(old, WM_CAPTURECHANGED, 0, LPARAM(hwnd));
}

void NativeFocusLost() { SetFocusTo(nullptr); }

// --- Native notifications ---------------------------------------------------------------------

void QueueInput(const InputEvent& e) { S().input.push_back(e); }

void NativeExposed(WndRec* w, const RECT& r) {
    if (w && !w->foreign && w->native) B().Present(*w, r);
}

void NativeResized(WndRec* w, int width, int height) {
    if (!w || (w->Width() == width && w->Height() == height)) return;
    w->rect.right = w->rect.left + width;
    w->rect.bottom = w->rect.top + height;
    ResizePixels(w);
    InvalidateRec(w, nullptr, true);
    Send(w->handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(width), WORD(height)));
}

void NativeCloseRequest(WndRec* w) {
    if (w) S().posted.push_back(MSG{w->handle, WM_CLOSE, 0, 0, B().Now(), S().pointer});
}

void NativeOrigin(WndRec* w, POINT origin) {
    if (!w || w->parent) return;
    int width = w->Width(), height = w->Height();
    w->rect = RECT{origin.x, origin.y, origin.x + width, origin.y + height};
}

// --- Input ------------------------------------------------------------------------------------

WndRec* DeepestAt(WndRec* w, POINT screen) {
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        WndRec* c = *it;
        if (!c->visible || c->destroying) continue;
        POINT o = ClientOrigin(c);
        RECT r{o.x, o.y, o.x + c->Width(), o.y + c->Height()};
        if (Contains(r, screen)) return DeepestAt(c, screen);
    }
    return w->foreign ? nullptr : w;
}

WndRec* WindowAt(POINT screen) {
    State& s = S();
    // Borderless pop-ups lie above the other windows.
    for (int pass = 0; pass < 2; ++pass)
        for (auto it = s.topLevels.rbegin(); it != s.topLevels.rend(); ++it) {
            WndRec* t = *it;
            if (t->destroying || (pass == 0) != (!t->foreign && t->IsOverrideRedirect())) continue;
            if (!t->foreign && (!t->visible || !Contains(t->rect, screen))) continue;
            if (WndRec* w = DeepestAt(t, screen)) return w;
        }
    return nullptr;
}

namespace {

bool PreTranslateWalk(MSG& m) {
    for (HWND h = m.hwnd; h;) {
        WndRec* w = Find(h);
        if (!w) return false;
        if (w->wnd && w->wnd->PreTranslateMessage(&m)) return true;
        w = Find(h);
        if (!w) return false;
        h = w->parent ? (w->parent->foreign ? nullptr : w->parent->handle) : w->owner;
    }
    return false;
}

// A queued message: pre-translation, then dispatch. Answers whether it was dispatched.
bool Deliver(MSG m) {
    if (!Find(m.hwnd)) return false;
    if (PreTranslateWalk(m)) return false;
    try {
        Send(m.hwnd, m.message, m.wParam, m.lParam);
    } catch (const ThreadUnwind&) {
        // What the event reached went while it waited: the loop goes on with the next event.
        Unwound();
    } catch (...) {
        MessageSink::Show("A window could not handle an event; the event was dropped.", nullptr, MB_ICONERROR);
    }
    return true;
}

UINT MouseFlags() {
    const BYTE* k = S().keys;
    UINT f = 0;
    if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

void SetKey(UINT vk, bool down) {
    BYTE& k = S().keys[vk & 0xFF];
    if (down && !(k & 0x80)) k ^= 0x01;  // the toggle flips on each new press
    k = BYTE(down ? (k | 0x80) : (k & ~0x80));
}

const UINT kButtonVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};

void MouseInput(const InputEvent& e) {
    State& s = S();
    s.pointer = e.screen;
    if (e.kind == InputEvent::Down) SetKey(kButtonVk[e.button], true);
    if (e.kind == InputEvent::Up) SetKey(kButtonVk[e.button], false);

    WndRec* target = Find(s.capture);
    bool captured = target != nullptr;
    if (!target) target = WindowAt(e.screen);
    if (!target || !IsEnabledTree(target)) return;
    HWND h = target->handle;
    POINT o = ClientOrigin(target);
    POINT pt{e.screen.x - o.x, e.screen.y - o.y};
    UINT flags = MouseFlags();

    if (e.kind == InputEvent::Wheel) {
        Deliver(MSG{h, WM_MOUSEWHEEL, MAKEWPARAM(WORD(flags), WORD(short(e.delta))),
                    MAKELPARAM(WORD(e.screen.x), WORD(e.screen.y)), e.time, e.screen});
        return;
    }
    UINT message = WM_MOUSEMOVE;
    static const UINT down[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT dbl[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
    static const UINT up[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    if (e.kind == InputEvent::Down) {
        auto& last = s.lastClick;
        bool dblClick = last.button == e.button && last.hwnd == h && e.time - last.time <= 500 &&
                        std::abs(int(e.screen.x - last.pt.x)) <= 2 && std::abs(int(e.screen.y - last.pt.y)) <= 2;
        message = dblClick ? dbl[e.button] : down[e.button];
        if (dblClick) {
            last.button = -1;
        } else {
            last.button = e.button, last.time = e.time, last.pt = e.screen, last.hwnd = h;
        }
    } else if (e.kind == InputEvent::Up) {
        message = up[e.button];
    }
    // The cursor is chosen before the window hears of a move or a press, except under capture.
    if (!captured && (e.kind == InputEvent::Move || e.kind == InputEvent::Down)) {
        Send(h, WM_SETCURSOR, WPARAM(h), MAKELPARAM(HTCLIENT, WORD(message)));
        if (!Find(h)) return;
    }
    Deliver(MSG{h, message, flags, MAKELPARAM(WORD(pt.x), WORD(pt.y)), e.time, e.screen});
}

void KeyInput(const InputEvent& e) {
    State& s = S();
    bool down = e.kind == InputEvent::KeyDown;
    bool wasDown = (s.keys[e.vk & 0xFF] & 0x80) != 0;
    SetKey(e.vk, down);
    if (e.vk == VK_LSHIFT || e.vk == VK_RSHIFT) SetKey(VK_SHIFT, down);
    if (e.vk == VK_LCONTROL || e.vk == VK_RCONTROL) SetKey(VK_CONTROL, down);
    if (e.vk == VK_LMENU || e.vk == VK_RMENU) SetKey(VK_MENU, down);
    WndRec* target = Find(s.menuKeys);
    if (!target) target = Find(s.focus);
    if (!target || !IsEnabledTree(target)) return;
    bool alt = (s.keys[VK_MENU] & 0x80) || (e.vk == VK_MENU && !down);
    bool sys = alt && !(s.keys[VK_CONTROL] & 0x80);
    UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    DWORD lp = 1 | (e.scan & 0xFF) << 16;
    if (alt) lp |= 1u << 29;
    if (wasDown) lp |= 1u << 30;
    if (!down) lp |= 1u << 31;
    HWND h = target->handle;
    MSG m{h, message, e.vk, LPARAM(lp), e.time, s.pointer};
    if (!Deliver(m) || !down) return;
    // Characters follow their key, as the message loop's translation posts them.
    for (char c : e.chars)
        s.posted.push_back(MSG{h, sys ? UINT(WM_SYSCHAR) : UINT(WM_CHAR), WPARAM(BYTE(c)), LPARAM(lp), e.time, s.pointer});
}

void SyncState(const InputEvent& e) {
    if (!e.hasState) return;
    BYTE* k = S().keys;
    auto set = [&](UINT vk, bool d) { k[vk] = BYTE(d ? (k[vk] | 0x80) : (k[vk] & ~0x80)); };
    set(VK_SHIFT, e.shift);
    set(VK_CONTROL, e.control);
    set(VK_MENU, e.alt);
    for (int i = 0; i < 3; ++i) set(kButtonVk[i], e.buttons[i]);
}

WndRec* NeedsPaint(WndRec* w) {
    if (w->destroying || !IsShown(w)) return nullptr;
    if (!w->foreign && !Empty(w->update)) return w;
    for (WndRec* c : w->children)
        if (WndRec* r = NeedsPaint(c)) return r;
    return nullptr;
}

}  // namespace

bool DispatchOne() {
    State& s = S();
    if (!s.posted.empty()) {
        MSG m = s.posted.front();
        s.posted.pop_front();
        s.messageTime = m.time;
        Deliver(m);
        return true;
    }
    if (!s.input.empty()) {
        InputEvent e = s.input.front();
        s.input.pop_front();
        s.messageTime = e.time;
        SyncState(e);
        if (e.kind == InputEvent::KeyDown || e.kind == InputEvent::KeyUp) {
            KeyInput(e);
        } else {
            MouseInput(e);
        }
        return true;
    }
    std::vector<WndRec*> tops = s.topLevels;
    for (WndRec* t : tops)
        if (WndRec* w = NeedsPaint(t)) {
            HWND h = w->handle;
            RECT before = w->update;
            MSG m{h, WM_PAINT, 0, 0, B().Now(), s.pointer};
            if (!Deliver(m)) {
                if (WndRec* after = Find(h)) after->update = RECT{0, 0, 0, 0};
            } else if (WndRec* after = Find(h)) {
                if (memcmp(&after->update, &before, sizeof before) == 0) after->update = RECT{0, 0, 0, 0};
            }
            return true;
        }
    DWORD now = B().Now();
    Timer* due = nullptr;
    for (Timer& t : s.timers)
        if (DWORD(now - t.due) < 0x80000000u && (!due || DWORD(t.due - due->due) >= 0x80000000u ||
                                                 (t.due == due->due && t.seq < due->seq)))
            due = &t;
    if (due) {
        MSG m{due->hwnd, WM_TIMER, due->id, 0, now, s.pointer};
        due->due = now + due->elapse;
        due->seq = ++s.timerSeq;
        s.messageTime = now;
        Deliver(m);
        return true;
    }
    return false;
}

}  // namespace detail

using namespace detail;

// --- The layer's entry points -----------------------------------------------------------------

bool Init(BackendKind kind) {
    State& s = S();
    if (s.backend) {
        if (kind == BackendKind::Auto) return true;
        return s.backend->IsHeadless() == (kind == BackendKind::Headless);
    }
    const char* env = getenv("KV_WINDOWS");
    bool headless = kind == BackendKind::Headless ||
                    (kind == BackendKind::Auto && env && strcmp(env, "headless") == 0);
    if (!headless) s.backend = CreateX11Backend();
    if (!s.backend) {
        if (kind == BackendKind::X11) return false;
        s.backend = CreateHeadlessBackend();
    }
    s.windowThread = std::this_thread::get_id();
    JoinCopies();
    return true;
}

void Shutdown() {
    State& s = S();
    if (!s.backend) return;
    for (int guard = 0; guard < 1000 && !s.topLevels.empty(); ++guard) {
        WndRec* t = s.topLevels.back();
        if (t->foreign) {
            std::vector<HWND> kids;
            for (WndRec* c : t->children) kids.push_back(c->handle);
            for (HWND k : kids) Destroy(Find(k));
            auto it = s.windows.find(reinterpret_cast<uintptr_t>(t->handle));
            s.topLevels.pop_back();
            if (it != s.windows.end()) {
                s.graveyard.push_back(std::move(it->second));
                s.windows.erase(it);
            }
        } else {
            Destroy(t);
        }
    }
    s.posted.clear();
    s.input.clear();
    s.timers.clear();
    s.windows.clear();
    s.topLevels.clear();
    s.graveyard.clear();
    s.focus = s.capture = s.menuKeys = nullptr;
    memset(s.keys, 0, sizeof s.keys);
    s.cursor = nullptr;
    s.cursorCount = 0;
    s.lastClick.button = -1;
    s.mainWnd = nullptr;
    s.backend.reset();
    // Without windows another copy's loop has nothing of this copy's to serve: its place goes now,
    // not at the library's end, under the loader's lock (copies.h).
    LeaveCopies();
}

bool ShutdownWhenUnused() {
    State& s = S();
    if (!s.backend || s.backend->IsHeadless() || !IsWindowThread() ||
        s.dispatchDepth > 0 || !s.modal.empty() || !s.current.empty())
        return false;
    for (const auto& [handle, w] : s.windows)
        if (!w->foreign) return false;
    Shutdown();
    return true;
}

bool IsHeadless() { return B().IsHeadless(); }
bool HasDisplay() { return S().backend && !S().backend->IsHeadless(); }

// --- Turns at the window thread ---------------------------------------------------------------

namespace {
std::recursive_mutex g_turn;
thread_local int t_turns = 0;         // levels of the turn this thread holds
std::atomic<bool> g_turnsTaken{false};  // from the first turn on, only a holder is the window thread
std::mutex g_leftLock;
// Work left to the holder of the turn (RunInTurn), made with the first. Never destroyed at exit (a
// host's thread in an idle call may still serve it); a plug-in library frees it when unloaded.
kv::FreedAtUnload<std::deque<std::function<void()>>> g_left;
// The thread that holds the turn (none: a default id); and whether this thread ever held it: the
// window thread check lets a thread that served the windows before touch them between its turns
// while no other thread holds one (a host's window thread between two idle calls).
kv::SharedAtomic<std::thread::id> g_holder{std::thread::id()};
thread_local bool t_heldTheTurn = false;

// Runs what other threads left to the turn, in their order. The holder calls it.
void RunLeftWork() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> hold(g_leftLock);
            auto* left = g_left.IfMade();
            if (!left || left->empty()) return;
            work = std::move(left->front());
            left->pop_front();
        }
        work();
    }
}
}  // namespace

// With g_turn just taken by this thread. Each level counts as one of our locks: no call goes to a
// host while the thread holds the turn.
void Entered() {
    g_turnsTaken = true;
    if (t_turns++ == 0) {
        S().windowThread = std::this_thread::get_id();
        g_holder.store(std::this_thread::get_id());
        t_heldTheTurn = true;
    }
    kv::OurLockTaken();
}

// Before letting g_turn go.
void Leaving() {
    if (t_turns == 1) RunLeftWork();
    if (--t_turns == 0) g_holder.store(std::thread::id());
}

// Lets a level of g_turn go, after Leaving: the last lock of ours let go makes the calls to a host
// that the thread's windows caused meanwhile.
void LetGo() {
    g_turn.unlock();
    kv::OurLockLetGo();
}

WindowTurn::WindowTurn() : m_held(true) {
    g_turn.lock();
    Entered();
}

WindowTurn::WindowTurn(std::try_to_lock_t) : m_held(g_turn.try_lock()) {
    if (m_held) Entered();
}

// After letting g_turn go: work left by a thread that found the turn taken just before this one
// let it go is run now, unless another thread has taken the turn (it runs it then).
void TakeWhatWasLeft() {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(g_leftLock);
            if (!g_left.IfMade() || g_left->empty()) return;
        }
        if (!g_turn.try_lock()) return;
        Entered();
        Leaving();
        LetGo();
    }
}

WindowTurn::~WindowTurn() {
    if (!m_held) return;
    Leaving();
    LetGo();
    if (t_turns == 0) TakeWhatWasLeft();
}

void WithoutTheTurn(const std::function<void()>& work) {
    // Held under another lock of ours, the turn stays: taking it back under that lock would turn
    // the order the two are taken in around.
    const int levels = kv::OurLocksHeld() == t_turns ? t_turns : 0;
    for (int i = 0; i < levels; ++i) {
        Leaving();
        LetGo();
    }
    work();
    for (int i = 0; i < levels; ++i) {
        g_turn.lock();
        Entered();
    }
}

void MakeCallsWaitingForTheTurn() {
    if (t_turns == 0 || !kv::CallsWaitForOurLocks()) return;
    WithoutTheTurn([] {});
}

void RunInTurn(std::function<void()> work) {
    if (!g_turn.try_lock()) {
        {
            std::lock_guard<std::mutex> hold(g_leftLock);
            g_left->push_back(std::move(work));
        }
        // The holder may have let go meanwhile, having found nothing left.
        TakeWhatWasLeft();
        return;
    }
    Entered();
    struct Release {
        ~Release() {
            Leaving();
            LetGo();
            if (t_turns == 0) TakeWhatWasLeft();
        }
    } release;
    work();
}

// --- The window thread check and the work other threads ask of it -----------------------------

namespace {
std::atomic<int> g_threadCheck{-1};  // -1: the environment not read yet

// The works that can be asked (WindowWork), under a leaf lock; g_asked says that one may be.
std::mutex g_worksLock;
kv::FreedAtUnload<std::vector<std::shared_ptr<WindowWork::Entry>>> g_works;
kv::SharedAtomic<bool> g_asked{false};
kv::SharedAtomic<unsigned long> g_askSeq{0};
}  // namespace

// The flags are shared without a lock on purpose (SharedAtomic: thread checkers leave them be).
struct WindowWork::Entry {
    std::function<void()> work;
    kv::SharedAtomic<bool> asked{false};
    kv::SharedAtomic<bool> gone{false};
    kv::SharedAtomic<unsigned long> seq{0};
};

bool WindowThreadCheckOn() {
    int on = g_threadCheck.load(std::memory_order_relaxed);
    if (on < 0) {
        const char* env = getenv("KV_WINDOW_THREAD_CHECK");
        on = env && *env && strcmp(env, "0") != 0 ? 1 : 0;
        g_threadCheck.store(on, std::memory_order_relaxed);
    }
    return on != 0;
}

void CheckWindowThread(const char* call) {
    if (!WindowThreadCheckOn() || !S().backend || IsWindowThread()) return;
    // A thread that held the turn before, while no thread holds it: a host's window thread between
    // its calls (a test that looks at the editor's window between two idles).
    if (g_turnsTaken.load() && t_heldTheTurn && g_holder.load() == std::thread::id()) return;
    char text[320];
    const int n = snprintf(text, sizeof text,
                           "korvalumen: %s was called off the window thread (a window is touched only by the "
                           "thread that holds the window turn); ending the process (KV_WINDOW_THREAD_CHECK)\n",
                           call ? call : "a window call");
    if (n > 0) {
        const ssize_t written = write(2, text, std::min<size_t>(size_t(n), sizeof text - 1));
        (void)written;
    }
    abort();
}

WindowWork::WindowWork(std::function<void()> work) : m_entry(std::make_shared<Entry>()) {
    m_entry->work = std::move(work);
    std::lock_guard<std::mutex> hold(g_worksLock);
    g_works->push_back(m_entry);
}

WindowWork::~WindowWork() {
    m_entry->gone.store(true);
    std::lock_guard<std::mutex> hold(g_worksLock);
    if (auto* works = g_works.IfMade()) works->erase(std::remove(works->begin(), works->end(), m_entry), works->end());
}

// The flags are read and written in one total order (the defaults): an ask that finds its work
// already asked is one whose state the run about to start, or under way before the flag was
// cleared, will read.
void WindowWork::Ask() {
    Entry& e = *m_entry;
    if (e.asked.load()) return;
    e.seq.store(++g_askSeq);
    e.asked.store(true);
    g_asked.store(true);
}

bool WindowWork::Asked() const { return m_entry->asked.load(); }

void RunAskedWindowWork() {
    if (!g_asked.exchange(false)) return;
    std::vector<std::shared_ptr<WindowWork::Entry>> asked;
    {
        std::lock_guard<std::mutex> hold(g_worksLock);
        if (!g_works.IfMade()) return;
        for (const auto& e : *g_works)
            if (e->asked.load()) asked.push_back(e);
    }
    std::sort(asked.begin(), asked.end(), [](const auto& a, const auto& b) { return a->seq.load() < b->seq.load(); });
    for (const auto& e : asked) {
        if (e->gone.load()) continue;
        // Asked again while it runs: it runs again on the next serving.
        e->asked.store(false);
        if (e->work) e->work();
    }
}

bool IsWindowThread() {
    State& s = S();
    if (!s.backend) return false;
    if (g_turnsTaken.load()) return t_turns > 0;
    return s.windowThread == std::this_thread::get_id();
}

void Pump() {
    CheckWindowThread("kv::wnd::Pump");
    if (t_turns > 0) RunLeftWork();
    RunAskedWindowWork();
    Backend& b = B();
    b.ProcessEvents();
    // A window that posts itself a message from every handler must not hold the thread forever.
    for (int n = 0; n < 10000 && DispatchOne(); ++n) {
    }
    Reap();
}

int detail::WaitLimit(int maxMs) {
    State& s = S();
    if (!s.posted.empty() || !s.input.empty()) return 0;
    DWORD now = B().Now();
    for (const Timer& t : s.timers) {
        int left = std::max(int(t.due - now), 0);
        maxMs = maxMs < 0 ? left : std::min(maxMs, left);
    }
    return maxMs;
}

void Wait(int maxMs) {
    State& s = S();
    if (!s.posted.empty() || !s.input.empty()) return;
    B().Wait(WaitLimit(std::max(maxMs, 0)));
}

int ConnectionFd() { return B().Fd(); }
DWORD Now() { return B().Now(); }

HWND ForeignWindow(unsigned long nativeId) {
    if (!nativeId) return nullptr;
    State& s = S();
    B();
    for (auto& kv : s.windows)
        if (kv.second->foreign && kv.second->native == nativeId) return kv.second->handle;
    std::unique_ptr<WndRec> rec(new WndRec);
    rec->handle = reinterpret_cast<HWND>(s.nextHandle++);
    rec->foreign = true;
    rec->native = nativeId;
    rec->visible = true;
    POINT o{0, 0};
    B().ForeignOrigin(*rec, &o);
    rec->rect = RECT{o.x, o.y, o.x, o.y};
    HWND h = rec->handle;
    s.topLevels.insert(s.topLevels.begin(), rec.get());
    s.windows[reinterpret_cast<uintptr_t>(h)] = std::move(rec);
    return h;
}

unsigned long NativeId(HWND hwnd) {
    WndRec* w = Find(hwnd);
    if (!w || !w->native) return 0;
    // The id goes to another connection (a plug-in's editor): the window must be on the server.
    B().SyncNative();
    return w->native;
}

unsigned long ForeignXErrors() { return detail::ForeignXErrorCount(); }

bool ReadWindowPixels(HWND hwnd, Gdiplus::Bitmap* target) {
    WndRec* w = Find(hwnd);
    if (!w || w->foreign || !w->native || w->nativeGone || !target) return false;
    return B().ReadScreen(*w, target);
}

void SetMainWnd(CWnd* wnd) { S().mainWnd = wnd; }

void SetKeyboardOnDemand(HWND hwnd) {
    WndRec* w = Find(hwnd);
    if (!w || w->foreign || w->keysOnDemand) return;
    w->keysOnDemand = true;
    B().SetKeysOnDemand(*w);
}

}  // namespace wnd
}  // namespace kv

using namespace kv::wnd;
using namespace kv::wnd::detail;

// --- Thread-wide calls ------------------------------------------------------------------------

SHORT GetKeyState(int vk) {
    BYTE k = S().keys[vk & 0xFF];
    return SHORT((k & 0x80 ? 0x8000 : 0) | (k & 0x01));
}

BOOL GetCursorPos(LPPOINT p) {
    CheckWindowThread("GetCursorPos");
    if (!p) return FALSE;
    POINT q;
    if (B().QueryPointer(&q)) S().pointer = q;
    *p = S().pointer;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    CheckWindowThread("SetCursorPos");
    B().WarpPointer(x, y);
    S().pointer = POINT{x, y};
    return TRUE;
}

int ShowCursor(BOOL show) {
    CheckWindowThread("ShowCursor");
    State& s = S();
    s.cursorCount += show ? 1 : -1;
    B().SetCursorShape(s.cursor, s.cursorCount >= 0);
    return s.cursorCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
    CheckWindowThread("SetCursor");
    State& s = S();
    HCURSOR old = s.cursor;
    s.cursor = cursor;
    if (old != cursor) B().SetCursorShape(cursor, s.cursorCount >= 0);
    return old;
}

HCURSOR GetCursor() { return S().cursor; }

BOOL ReleaseCapture() {
    CheckWindowThread("ReleaseCapture");
    SetCaptureTo(nullptr);
    return TRUE;
}

int GetSystemMetrics(int index) {
    SIZE screen = B().ScreenSize();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
        return screen.cx;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
        return screen.cy;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}

COLORREF GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT:
        return RGB(50, 105, 195);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    case COLOR_3DDKSHADOW:
        return RGB(64, 64, 64);
    case COLOR_INFOBK:
        return RGB(255, 255, 225);
    default:
        return RGB(0, 0, 0);
    }
}

DWORD GetMessageTime() { return S().messageTime; }
DWORD GetTickCount() { return B().Now(); }

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    CheckWindowThread("PeekMessage");
    State& s = S();
    B().ProcessEvents();
    auto inRange = [&](UINT m) { return (filterMin == 0 && filterMax == 0) || (m >= filterMin && m <= filterMax); };
    for (auto it = s.posted.begin(); it != s.posted.end(); ++it)
        if ((!hwnd || it->hwnd == hwnd) && inRange(it->message)) {
            if (msg) *msg = *it;
            if (remove & PM_REMOVE) s.posted.erase(it);
            return TRUE;
        }
    if (inRange(WM_PAINT)) {
        for (auto& kv : s.windows) {
            WndRec* w = kv.second.get();
            if (w->foreign || w->destroying || !IsShown(w) || w->update.right <= w->update.left ||
                w->update.bottom <= w->update.top)
                continue;
            if (hwnd && w->handle != hwnd) continue;
            if (msg) *msg = MSG{w->handle, WM_PAINT, 0, 0, B().Now(), s.pointer};
            return TRUE;
        }
    }
    return FALSE;
}

BOOL AfxPumpMessage() {
    CheckWindowThread("AfxPumpMessage");
    B().ProcessEvents();
    BOOL any = DispatchOne() ? TRUE : FALSE;
    Reap();
    return any;
}

BOOL IsWindow(HWND hwnd) {
    CheckWindowThread("IsWindow");
    WndRec* w = Find(hwnd);
    return w && !w->foreign ? TRUE : FALSE;
}

CWnd* AfxGetMainWnd() { return S().mainWnd; }
