// The headless back end: windows are records with pixels in memory, time is a virtual clock, and
// input, menu choices and modal steps come from the test's script.
#include <algorithm>
#include "platform/x11/wnd_p.h"

namespace kv {
namespace wnd {
namespace detail {
namespace {

// Keeps a test's whole windowing world in one object and gives the test functions to drive it. The
// input functions turn client coordinates or keys into an InputEvent stamped with the virtual
// clock, queue it and pump at once, so its effects are there when they return. Modal steps and
// menu choices work the other way: the test queues them beforehand and the core takes them from
// the front as it asks.
class HeadlessBackend : public Backend {
public:
    bool IsHeadless() const override { return true; }
    DWORD Now() override { return now; }
    SIZE ScreenSize() override { return screen; }
    bool CreateNative(WndRec&) override { return true; }
    void DestroyNative(WndRec&) override {}
    void ShowNative(WndRec&, bool) override {}
    void MoveNative(WndRec&) override {}
    void Present(WndRec&, const RECT&) override {}
    void SetCursorShape(HCURSOR c, bool s) override { cursor = c, shown = s; }
    bool QueryPointer(POINT*) override { return false; }
    void WarpPointer(int, int) override {}
    bool ForeignOrigin(WndRec& w, POINT* origin) override {
        auto it = std::find_if(foreign.begin(), foreign.end(), [&](const Foreign& f) { return f.id == w.native; });
        if (it == foreign.end()) return false;
        *origin = POINT{it->rect.left, it->rect.top};
        return true;
    }
    bool ProcessEvents() override { return false; }
    void Wait(int) override {}
    // Runs one scripted step per call. The step leaves the queue before it runs, so it can add
    // steps or enter another modal wait without running itself again. An empty script answers
    // false.
    bool ModalWait(int, const std::vector<int>&) override {
        if (script.empty()) return false;
        std::function<void()> step = std::move(script.front());
        script.pop_front();
        step();
        return true;
    }
    bool SetClipboard(const std::string& utf8) override {
        clipboard = utf8;
        hasClipboard = true;
        return true;
    }
    bool GetClipboard(std::string* utf8) override {
        if (!hasClipboard) return false;
        *utf8 = clipboard;
        return true;
    }
    // The menu is recorded even when no choice is queued, so a test can inspect menus that it left
    // unanswered.
    bool AnswerMenu(const MenuRecord& record, UINT* id) override {
        menus.push_back(record);
        if (choices.empty()) return false;
        *id = choices.front();
        choices.pop_front();
        menus.back().chosen = *id;
        return true;
    }
    void MenuDone(UINT id) override {
        if (!menus.empty()) menus.back().chosen = id;
    }

    struct Foreign {
        unsigned long id;
        RECT rect;
    };
    DWORD now = 0;
    SIZE screen{1024, 768};
    std::deque<std::function<void()>> script;
    std::deque<UINT> choices;
    std::vector<MenuRecord> menus;
    std::vector<Foreign> foreign;
    unsigned long nextForeign = 0x400001;
    std::string clipboard;
    bool hasClipboard = false;
    HCURSOR cursor = nullptr;
    bool shown = true;
};

// Replaces a missing or different back end with a headless one, which is what makes the
// static_cast valid. Existing headless state is kept.
HeadlessBackend& H() {
    State& s = S();
    if (!s.backend || !s.backend->IsHeadless()) {
        Shutdown();
        Init(BackendKind::Headless);
    }
    return static_cast<HeadlessBackend&>(*s.backend);
}

// With a window that is not found, x and y count as screen coordinates.
POINT ScreenPoint(HWND wnd, int x, int y) {
    WndRec* w = Find(wnd);
    POINT o = w ? ClientOrigin(w) : POINT{0, 0};
    return POINT{o.x + x, o.y + y};
}

void Mouse(InputEvent::Kind kind, HWND wnd, int button, int x, int y, int delta = 0) {
    InputEvent e;
    e.kind = kind;
    // Buttons are clamped to 0 to 2: 5 becomes 2 and -1 becomes 0.
    e.button = std::max(0, std::min(button, 2));
    e.screen = ScreenPoint(wnd, x, y);
    e.delta = delta;
    e.time = H().now;
    QueueInput(e);
    Pump();
}

}  // namespace

std::unique_ptr<Backend> CreateHeadlessBackend() { return std::unique_ptr<Backend>(new HeadlessBackend); }

}  // namespace detail

using namespace detail;

void Headless::Reset() {
    Shutdown();
    Init(BackendKind::Headless);
}

// Steps the clock from timer to timer instead of jumping. From 100, with timers due at 120 and
// 140, Advance(50) pumps at 100, 120, 140 and 150.
void Headless::Advance(DWORD ms) {
    HeadlessBackend& h = H();
    DWORD end = h.now + ms;
    Pump();
    // The limit ends the loop even when a timer stays due at the same time after every pump.
    for (int guard = 0; guard < 1000000; ++guard) {
        // The earliest timer due by the end, run at its own time.
        bool found = false;
        DWORD next = end;
        // Times are compared by their wrapped difference: one below half the range means not
        // later. With end 0x10 and due 0xFFFFFFF0 the difference is 0x20, so the timer is due
        // although its number is larger. Of equal times the first found stays.
        for (const Timer& t : S().timers)
            if (DWORD(end - t.due) < 0x80000000u && (!found || DWORD(t.due - next) >= 0x80000000u)) {
                next = t.due;
                found = true;
            }
        if (!found) break;
        // A timer already overdue must not turn the clock back.
        if (DWORD(next - h.now) < 0x80000000u) h.now = next;
        Pump();
    }
    h.now = end;
    Pump();
}

DWORD Headless::Now() { return H().now; }

void Headless::MouseMove(HWND wnd, int x, int y) { Mouse(InputEvent::Move, wnd, 0, x, y); }
void Headless::MouseDown(HWND wnd, int button, int x, int y) { Mouse(InputEvent::Down, wnd, button, x, y); }
void Headless::MouseUp(HWND wnd, int button, int x, int y) { Mouse(InputEvent::Up, wnd, button, x, y); }

// The press is fully pumped before the release is made, so the release uses the window's position
// as the press left it.
void Headless::Click(HWND wnd, int button, int x, int y) {
    MouseDown(wnd, button, x, y);
    MouseUp(wnd, button, x, y);
}

void Headless::Wheel(HWND wnd, int delta, int x, int y) { Mouse(InputEvent::Wheel, wnd, 0, x, y, delta); }

void Headless::KeyDown(UINT vk, const char* chars) {
    InputEvent e;
    e.kind = InputEvent::KeyDown;
    e.vk = vk;
    e.chars = chars ? chars : "";
    e.time = H().now;
    e.screen = S().pointer;
    QueueInput(e);
    Pump();
}

void Headless::KeyUp(UINT vk) {
    InputEvent e;
    e.kind = InputEvent::KeyUp;
    e.vk = vk;
    e.time = H().now;
    e.screen = S().pointer;
    QueueInput(e);
    Pump();
}

// Each character becomes a full key press. For a scan of 0x141, as for 'A', the key is 0x41 and
// bit 0x100 wraps it in Shift down and up. Null text types nothing.
void Headless::Type(const char* text) {
    for (const char* p = text; p && *p; ++p) {
        SHORT scan = VkKeyScanA(*p);
        UINT vk = scan == -1 ? 0xE7 : UINT(scan & 0xFF);  // characters without a key come as packets
        bool shift = scan != -1 && (scan & 0x100);
        if (shift) KeyDown(VK_SHIFT);
        char chars[2] = {*p, 0};
        KeyDown(vk, chars);
        KeyUp(vk);
        if (shift) KeyUp(VK_SHIFT);
    }
}

void Headless::FocusAway() {
    // Called only to have the headless back end in place before the focus is reported lost.
    H();
    NativeFocusLost();
    Pump();
}

void Headless::Script(std::function<void()> step) { H().script.push_back(std::move(step)); }
size_t Headless::ScriptLeft() { return H().script.size(); }
// Choices must be queued before the menu opens, and successive menus take them in order.
void Headless::ChooseMenuItem(UINT id) { H().choices.push_back(id); }
const std::vector<MenuRecord>& Headless::Menus() { return H().menus; }

// Goes through screen coordinates to reach a child's own pixels. With a client origin of (100,50)
// and a child's at (110,60), point (15,12) is (115,62) on the screen and (5,2) in the child. A
// result of 0 means no window, no pixels or a failed read; opaque black is 0xFF000000.
Gdiplus::ARGB Headless::Pixel(HWND wnd, int x, int y) {
    H();
    WndRec* w = Find(wnd);
    if (!w) return 0;
    POINT p = ScreenPoint(wnd, x, y);
    if (WndRec* child = DeepestAt(w, p)) w = child;  // the deepest shown child shows there
    POINT o = ClientOrigin(w);
    Gdiplus::Color c;
    if (!w->pixels || w->pixels->GetPixel(p.x - o.x, p.y - o.y, &c) != Gdiplus::Ok) return 0;
    return c.GetValue();
}

unsigned long Headless::CreateForeign(int x, int y, int width, int height) {
    HeadlessBackend& h = H();
    unsigned long id = h.nextForeign++;
    h.foreign.push_back(HeadlessBackend::Foreign{id, RECT{x, y, x + width, y + height}});
    return id;
}

// Changes only the record, without an event or a pump: ForeignOrigin answers the new place when
// next asked.
void Headless::MoveForeign(unsigned long id, int x, int y, int width, int height) {
    for (auto& f : H().foreign)
        if (f.id == id) f.rect = RECT{x, y, x + width, y + height};
}

void Headless::DestroyForeign(unsigned long id) {
    HeadlessBackend& h = H();
    // The record goes first, so ForeignOrigin already fails for this id while the children are
    // being destroyed.
    h.foreign.erase(std::remove_if(h.foreign.begin(), h.foreign.end(),
                                   [&](const HeadlessBackend::Foreign& f) { return f.id == id; }),
                    h.foreign.end());
    for (auto& kv : S().windows) {
        WndRec* f = kv.second.get();
        if (!f->foreign || f->native != id) continue;
        // Handles are copied first because destroying a child can change the list being walked,
        // and each is looked up again at its turn.
        std::vector<HWND> kids;
        for (WndRec* c : f->children) kids.push_back(c->handle);
        for (HWND k : kids) NativeDestroyed(Find(k));
        // The loop must end here, since the destruction may have changed the window map it walks.
        break;
    }
    Pump();
}

// Setting the flag makes even an empty string count as clipboard contents for GetClipboard.
void Headless::SetForeignClipboard(const std::string& utf8) {
    H().clipboard = utf8;
    H().hasClipboard = true;
}

std::string Headless::ClipboardUtf8() { return H().hasClipboard ? H().clipboard : std::string(); }

HCURSOR Headless::Cursor() { return H().cursor; }
bool Headless::CursorShown() { return H().shown; }
void Headless::SetScreenSize(int width, int height) { H().screen = SIZE{width, height}; }

}  // namespace wnd
}  // namespace kv
