// End to end on a real X server (started by xvfb.sh): keys typed through XTest reach an edit
// control, its text goes to another program through the clipboard, and a large text that another
// program offers in parts is pasted in whole.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"
#include "tests/panel/x11_e2e.h"
#include "platform/x11/windowing.h"
#include "tests/wnd/x11_fixture.h"
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The clipboard owner in another thread stands for another program.
const bool g_threads = XInitThreads() != 0;

class Panel : public CWnd {
public:
    int changes = 0;
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        if (lp && HIWORD(wp) == EN_CHANGE) ++changes;
        return CWnd::OnCommand(wp, lp);
    }
};

class WidgetsX11Test : public X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        ASSERT_TRUE(g_threads);
    }

    void Key(KeySym ks, bool down) {
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, ks), down, CurrentTime);
        XFlush(other);
    }
    // Types ASCII text, with Shift where the layout needs it.
    void Type(const std::string& text) {
        for (char c : text) {
            KeySym ks = KeySym(static_cast<unsigned char>(c));
            KeyCode kc = XKeysymToKeycode(other, ks);
            bool shift = XkbKeycodeToKeysym(other, kc, 0, 0) != ks;
            if (shift) Key(XK_Shift_L, true);
            XTestFakeKeyEvent(other, kc, True, CurrentTime);
            XTestFakeKeyEvent(other, kc, False, CurrentTime);
            if (shift) Key(XK_Shift_L, false);
            XFlush(other);
            kv::wnd::Pump();
        }
    }
    void Chord(KeySym letter) {
        Key(XK_Control_L, true);
        Key(letter, true);
        Key(letter, false);
        Key(XK_Control_L, false);
    }
    void ClickAt(CWnd& w, int x, int y) {
        CPoint p(x, y);
        w.ClientToScreen(&p);
        Click(p.x, p.y);
    }
};

TEST_F(WidgetsX11Test, TypedKeysReachAnEditAndItsTextReachesAnotherProgram) {
    Panel panel;
    ASSERT_TRUE(panel.CreateEx(0, nullptr, "panel", WS_POPUP | WS_VISIBLE, 60, 60, 320, 120, nullptr, nullptr));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 310, 36), &panel, 4));
    ASSERT_TRUE(PumpUntil([&] { return panel.IsWindowVisible(); }));
    kv::wnd::Pump();
    ClickAt(edit, 20, 12);
    ASSERT_TRUE(PumpUntil([&] { return CWnd::GetFocus() == &edit; }));
    std::string typed = "Hello, World 123!";
    Type(typed);
    ASSERT_TRUE(PumpUntil([&] {
        CString t;
        edit.GetWindowText(t);
        return t == typed.c_str();
    })) << "the edit did not get every key";
    EXPECT_EQ(panel.changes, int(typed.size()));
    // Some ink on the screen where the text is.
    XSync(other, False);
    CRect r;
    edit.GetWindowRect(r);
    XImage* image = XGetImage(other, DefaultRootWindow(other), r.left + 3, r.top + 3, 80, 16, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int dark = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 80; ++x) dark += (XGetPixel(image, x, y) & 0xFF) < 100;
    XDestroyImage(image);
    EXPECT_GT(dark, 10);
    // Select all and copy: another program reads it in UTF-8.
    Chord(XK_a);
    Chord(XK_c);
    ASSERT_TRUE(PumpUntil([&] { return XGetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False)) != None; }));
    Window reader = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(other, "CLIPBOARD", False), utf8 = XInternAtom(other, "UTF8_STRING", False);
    Atom prop = XInternAtom(other, "KV_TEST", False);
    XConvertSelection(other, clipboard, utf8, prop, reader, CurrentTime);
    XFlush(other);
    XEvent ev;
    ASSERT_TRUE(PumpUntil([&] { return XCheckTypedWindowEvent(other, reader, SelectionNotify, &ev); }));
    ASSERT_NE(ev.xselection.property, None);
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(other, reader, prop, 0, 1024, True, AnyPropertyType, &type, &format, &count, &left, &data),
              Success);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), typed);
    XFree(data);
    XDestroyWindow(other, reader);
}

// Another program that owns the clipboard with a large UTF-8 text and hands it over in parts.
class Owner {
public:
    explicit Owner(std::string text) : m_text(std::move(text)) {
        m_dpy = XOpenDisplay(nullptr);
        m_window = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_dpy, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_dpy, "UTF8_STRING", False);
        m_incr = XInternAtom(m_dpy, "INCR", False);
        XSetSelectionOwner(m_dpy, m_clipboard, m_window, CurrentTime);
        XSync(m_dpy, False);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Owner() {
        m_stop = true;
        m_thread.join();
        XCloseDisplay(m_dpy);
    }
    std::atomic<int> parts{0};

private:
    void Serve() {
        Window requestor = None;
        Atom prop = None;
        size_t sent = 0;
        bool ended = false;
        while (!m_stop) {
            while (XPending(m_dpy)) {
                XEvent ev;
                XNextEvent(m_dpy, &ev);
                if (ev.type == SelectionRequest && ev.xselectionrequest.target == m_utf8) {
                    const XSelectionRequestEvent& r = ev.xselectionrequest;
                    requestor = r.requestor, prop = r.property, sent = 0, ended = false;
                    XSelectInput(m_dpy, requestor, PropertyChangeMask);
                    long size = long(m_text.size());
                    XChangeProperty(m_dpy, requestor, prop, m_incr, 32, PropModeReplace,
                                    reinterpret_cast<unsigned char*>(&size), 1);
                    XSelectionEvent reply{};
                    reply.type = SelectionNotify;
                    reply.requestor = requestor, reply.selection = r.selection, reply.target = r.target;
                    reply.property = prop, reply.time = r.time;
                    XSendEvent(m_dpy, requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                    XFlush(m_dpy);
                } else if (ev.type == PropertyNotify && ev.xproperty.window == requestor && ev.xproperty.atom == prop &&
                           ev.xproperty.state == PropertyDelete && !ended) {
                    size_t n = std::min<size_t>(65536, m_text.size() - sent);
                    XChangeProperty(m_dpy, requestor, prop, m_utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(m_text.data() + sent), int(n));
                    XFlush(m_dpy);
                    sent += n;
                    ++parts;
                    ended = n == 0;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string m_text;
    Display* m_dpy;
    Window m_window;
    Atom m_clipboard, m_utf8, m_incr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(WidgetsX11Test, ALargeTextAnotherProgramOffersInPartsIsPastedWhole) {
    Panel panel;
    ASSERT_TRUE(panel.CreateEx(0, nullptr, "panel", WS_POPUP | WS_VISIBLE, 60, 200, 320, 160, nullptr, nullptr));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                            CRect(10, 10, 310, 150), &panel, 4));
    edit.LimitText(0);
    ASSERT_TRUE(PumpUntil([&] { return panel.IsWindowVisible(); }));
    std::string text, expect;
    for (int i = 0; text.size() < 300000; ++i) {
        std::string line = "line " + std::to_string(i) + " gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n";
        text += line;
        expect += "line " + std::to_string(i) + " gr\xFC\xDF" "e \x80\r\n";
    }
    Owner owner(text);
    ClickAt(edit, 20, 12);
    ASSERT_TRUE(PumpUntil([&] { return CWnd::GetFocus() == &edit; }));
    Chord(XK_v);
    ASSERT_TRUE(PumpUntil([&] { return edit.GetWindowTextLength() == int(expect.size()); }))
        << edit.GetWindowTextLength() << " of " << expect.size();
    CString got;
    edit.GetWindowText(got);
    EXPECT_TRUE(got.str() == expect);
    EXPECT_GT(owner.parts.load(), 4);
}

}  // namespace

// A message box on the window thread with a display is on the screen and answers what the user
// chose (Esc: Cancel, where the sink alone would answer OK); the text is in the sink as well. On
// another thread nothing is shown and the sink's answer comes at once.
TEST_F(WidgetsX11Test, AMessageBoxOnTheWindowThreadIsOnTheScreenAndAnswersTheUser) {
    kv::SetMessagePresenter(kv::wnd::ScreenMessagePresenter());
    kv::MessageSink::Clear();
    std::atomic<bool> seen{false};
    std::thread user([&] {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        const auto start = std::chrono::steady_clock::now();
        Window box = 0;
        while (!box && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            box = e2e::FindWindowTitled(d, "Question for the user");
            if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (box) {
            seen = true;
            // A key reaches the box once it is on the screen (the title comes before the map):
            // Esc is pressed over it while it is viewable, again while it stays, for a bounded time.
            bool shown = false;
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(180)) {
                XWindowAttributes a;
                const int state = e2e::MapStateOf(d, box, &a);
                if (state != IsViewable && (shown || state < 0)) break;  // the box has gone
                if (state == IsViewable) {
                    shown = true;
                    e2e::MovePointer(d, box, a.width / 2, 10);
                    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), True, CurrentTime);
                    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), False, CurrentTime);
                    XFlush(d);
                    for (int k = 0; k < 100 && e2e::MapStateOf(d, box) == IsViewable; k++)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        }
        XCloseDisplay(d);
    });
    const int answer = MessageBox(nullptr, "Replace the file?", "Question for the user", MB_OKCANCEL);
    user.join();
    EXPECT_TRUE(seen) << "no box on the screen";
    EXPECT_EQ(answer, IDCANCEL);
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_EQ(kv::MessageSink::Messages()[0], "Replace the file?");

    int elsewhere = 0;
    std::thread other([&] { elsewhere = MessageBox(nullptr, "From another thread", "Not shown", MB_OKCANCEL); });
    other.join();
    EXPECT_EQ(elsewhere, IDOK);
    EXPECT_EQ(kv::MessageSink::Messages().size(), 2u);
    kv::SetMessagePresenter(nullptr);
}

namespace {
// A window whose timer raises a message box at every tick while `raising`: each box's loop runs
// the timer again, so each tick raises a box over the one before.
class BoxRaiser : public CWnd {
public:
    std::atomic<bool> raising{true};
    int up = 0;
    std::vector<std::pair<int, int>> answers;  // (boxes up with it, its answer), as each returns
    std::atomic<bool> done{false};

protected:
    void OnTimer(UINT_PTR) {
        if (!raising) return;
        ++up;
        const int answer = ::MessageBox(nullptr, "A box over the boxes before", "Nested box", MB_OKCANCEL);
        answers.emplace_back(up, answer);
        if (answer == IDOK) raising = false;  // the one that was not shown: the sink's answer
        if (--up == 0) done = true;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BoxRaiser, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

// The boxes titled so, bottom to top.
std::vector<Window> BoxesTitled(Display* d, const char* title) {
    e2e::QuietErrors quiet(d);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> found;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return found;
    for (unsigned i = 0; i < n; i++) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0 && e2e::MapStateOf(d, children[i]) == IsViewable) found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}
}  // namespace

// A box raised while boxes are up on the thread shows over them and waits for its answer; the
// ones below go on after it, each with its own answer. Only a box that would make more than eight
// at once stays in the sink (a fault met again in every round of a box's loop nests no deeper).
TEST_F(WidgetsX11Test, ABoxOverBoxesShowsOnTopAndEachAnswersInTurn) {
    kv::SetMessagePresenter(kv::wnd::ScreenMessagePresenter());
    BoxRaiser raiser;
    ASSERT_TRUE(raiser.CreateEx(0, nullptr, "Raiser", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    size_t shown = 0;
    std::thread user([&] {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        const auto start = std::chrono::steady_clock::now();
        auto late = [&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(300); };
        // Eight boxes come up and a ninth is refused; then the top one is answered each time,
        // until none is left.
        while (!late() && raiser.raising) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shown = BoxesTitled(d, "Nested box").size();
        while (!late() && !raiser.done) {
            const std::vector<Window> boxes = BoxesTitled(d, "Nested box");
            if (!boxes.empty()) {
                e2e::CloseWindow(d, boxes.back());
                while (!late() && e2e::MapStateOf(d, boxes.back()) == IsViewable)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(d);
    });
    raiser.SetTimer(1, 30, nullptr);
    const auto start = std::chrono::steady_clock::now();
    while (!raiser.done && std::chrono::steady_clock::now() - start < std::chrono::seconds(300)) {
        kv::wnd::Pump();
        kv::wnd::Wait(10);
    }
    raiser.KillTimer(1);
    user.join();
    ASSERT_TRUE(raiser.done) << "the boxes were not all answered";
    EXPECT_EQ(shown, 8u) << "boxes on the screen at once";
    std::vector<std::pair<int, int>> expected{{9, IDOK}};
    for (int up = 8; up >= 1; up--) expected.emplace_back(up, IDCANCEL);
    EXPECT_EQ(raiser.answers, expected);
    raiser.DestroyWindow();
    kv::SetMessagePresenter(nullptr);
}
