// End to end on a real X server (started by xvfb.sh): windows show their pixels, clicks and keys
// injected through XTest reach the handlers, popup menus work under a grab, and an embedded
// window ends cleanly when its foreign parent goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include "platform/x11/menu.h"
#include "tests/wnd/x11_fixture.h"
#include "platform/x11/windowing.h"
#include "platform/x11/wnd.h"
#include "tools/testkit/wait.h"
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

typedef std::vector<std::string> Log;

class Painted : public CWnd {
public:
    Painted(Log* log, const char* name, Gdiplus::ARGB colour) : m_log(log), m_name(name), m_colour(colour) {}
    Log* m_log;
    std::string m_name;
    Gdiplus::ARGB m_colour;
    int m_paints = 0;
    UINT m_command = 0;
    std::function<void()> m_onTimer;

    void Note(const std::string& s) { m_log->push_back(m_name + ":" + s); }
    static std::string Pt(CPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

    void OnPaint() {
        CPaintDC dc(this);
        Gdiplus::SolidBrush b{Gdiplus::Color(m_colour)};
        dc.GetGraphics()->FillRectangle(&b, 0, 0, 2000, 2000);
        ++m_paints;
    }
    void OnLButtonDown(UINT, CPoint p) { Note("ldown " + Pt(p)); }
    void OnLButtonUp(UINT, CPoint p) { Note("lup " + Pt(p)); }
    void OnLButtonDblClk(UINT, CPoint p) { Note("ldbl " + Pt(p)); }
    void OnRButtonDown(UINT, CPoint p) { Note("rdown " + Pt(p)); }
    BOOL OnMouseWheel(UINT, short delta, CPoint) {
        Note("wheel " + std::to_string(delta));
        return TRUE;
    }
    void OnChar(UINT ch, UINT, UINT) { Note("char " + std::to_string(ch)); }
    void OnDestroy() { Note("destroy"); }
    void OnTimer(UINT_PTR id) {
        KillTimer(id);
        if (m_onTimer) m_onTimer();
    }
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        m_command = LOWORD(wp);
        return CWnd::OnCommand(wp, lp);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Painted, CWnd)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_MOUSEWHEEL()
    ON_WM_CHAR()
    ON_WM_DESTROY()
    ON_WM_TIMER()
END_MESSAGE_MAP()

// Painted that also notes the moves it hears.
class Moved : public Painted {
public:
    using Painted::Painted;
    void OnMouseMove(UINT, CPoint p) { Note("move " + Pt(p)); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Moved, Painted)
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

size_t IndexOf(const Log& log, const std::string& entry) {
    for (size_t i = 0; i < log.size(); i++)
        if (log[i] == entry) return i;
    return log.size();
}

class X11Test : public X11Fixture {
protected:
    Log log;
};

bool Has(const Log& log, const std::string& entry) {
    for (const auto& e : log)
        if (e == entry) return true;
    return false;
}

}  // namespace

TEST_F(X11Test, WindowsShowTheirPixelsAndHearClicks) {
    Painted top(&log, "top", 0xFF2080C0);
    ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, 50, 60, 160, 100, nullptr, nullptr));
    Painted child(&log, "child", 0xFFE01010);
    ASSERT_TRUE(child.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 100, 50, 40, 30, top.m_hWnd, nullptr));
    unsigned long native = kv::wnd::NativeId(top.m_hWnd);
    ASSERT_NE(native, 0u);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(native, 10, 10) == 0x2080C0 && ScreenPixel(native, 110, 60) == 0xE01010; }))
        << std::hex << ScreenPixel(native, 10, 10) << " " << ScreenPixel(native, 110, 60);

    Click(50 + 20, 60 + 30);
    EXPECT_TRUE(PumpUntil([&] { return Has(log, "top:lup 20,30"); }));
    EXPECT_TRUE(Has(log, "top:ldown 20,30"));
    Click(50 + 20, 60 + 30);  // again at once: a double click
    EXPECT_TRUE(PumpUntil([&] { return Has(log, "top:ldbl 20,30"); }));
    Click(50 + 105, 60 + 55, 3);
    EXPECT_TRUE(PumpUntil([&] { return Has(log, "child:rdown 5,5"); }));
    Click(50 + 105, 60 + 55, 4);
    EXPECT_TRUE(PumpUntil([&] { return Has(log, "child:wheel 120"); }));

    // A repaint reaches the screen.
    top.m_colour = 0xFF30A050;
    top.Invalidate();
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(native, 10, 10) == 0x30A050; }));
    EXPECT_EQ(ScreenPixel(native, 110, 60), 0xE01010u);

    // Keys reach the focus window as Windows-1252 characters.
    top.SetFocus();
    KeyCode a = XKeysymToKeycode(other, XK_a), shift = XKeysymToKeycode(other, XK_Shift_L);
    XTestFakeKeyEvent(other, a, True, CurrentTime);
    XTestFakeKeyEvent(other, a, False, CurrentTime);
    XTestFakeKeyEvent(other, shift, True, CurrentTime);
    XTestFakeKeyEvent(other, a, True, CurrentTime);
    XTestFakeKeyEvent(other, a, False, CurrentTime);
    XTestFakeKeyEvent(other, shift, False, CurrentTime);
    XFlush(other);
    EXPECT_TRUE(PumpUntil([&] { return Has(log, "top:char 65"); }));
    EXPECT_TRUE(Has(log, "top:char 97"));
}

TEST_F(X11Test, AWindowGivenTheFocusBeforeItShowsTakesTheKeysOnceShown) {
    Painted top(&log, "top", 0xFF2080C0);
    ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, 50, 60, 160, 100, nullptr, nullptr));
    const unsigned long topNative = kv::wnd::NativeId(top.m_hWnd);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(topNative, 10, 10) == 0x2080C0; }));
    auto xFocus = [&] {
        Window f = None;
        int revert;
        XGetInputFocus(other, &f, &revert);
        return f;
    };
    top.SetFocus();
    // The server's notice that top has the focus stays unread until after the dialog's control
    // has taken the focus: a late notice must not take it back.
    kvtest::WaitUntil(60, [&] { return xFocus() == Window(topNative); });
    ASSERT_EQ(xFocus(), Window(topNative));
    // As a dialog does: its control takes the focus while the dialog is still hidden.
    Painted dialog(&log, "dialog", 0xFF808080);
    ASSERT_TRUE(dialog.CreateEx(0, nullptr, "dialog", WS_POPUP, 300, 60, 120, 80, nullptr, nullptr));
    Painted field(&log, "field", 0xFFFFFFFF);
    ASSERT_TRUE(field.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, dialog.m_hWnd, nullptr));
    field.SetFocus();
    dialog.ShowWindow(SW_SHOW);
    const unsigned long fieldNative = kv::wnd::NativeId(field.m_hWnd);
    EXPECT_TRUE(PumpUntil([&] { return xFocus() == Window(fieldNative); }))
        << std::hex << xFocus() << " (top " << topNative << ", field " << fieldNative << ")";
    KeyCode a = XKeysymToKeycode(other, XK_a);
    XTestFakeKeyEvent(other, a, True, CurrentTime);
    XTestFakeKeyEvent(other, a, False, CurrentTime);
    XFlush(other);
    EXPECT_TRUE(PumpUntil([&] { return Has(log, "field:char 97"); }));
    EXPECT_FALSE(Has(log, "top:char 97"));
}

TEST_F(X11Test, APopupMenuTakesAClickUnderItsGrab) {
    Painted owner(&log, "owner", 0xFF808080);
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 300, 300, 200, 200, nullptr, nullptr));
    ASSERT_TRUE(PumpUntil([&] { return owner.m_paints > 0; }));
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 64000, "first");
    menu.AppendMenu(MF_STRING, 64001, "second");
    // While the menu waits, a timer of the owner plays the user: a click on the second item.
    owner.m_onTimer = [&] {
        CWnd* shown = CWnd::GetCapture();
        if (!shown) return;
        CRect r;
        shown->GetWindowRect(&r);
        XTestFakeMotionEvent(other, -1, r.left + 30, r.top + 5, CurrentTime);
        XFlush(other);
        Click(r.left + 30, r.top + 1 + 20 + 10);
    };
    owner.SetTimer(1, 100);
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_RIGHTBUTTON, 320, 320, &owner));
    EXPECT_TRUE(PumpUntil([&] { return owner.m_command == 64001; })) << owner.m_command;
}

// Moves queued one behind the other are taken as the last of them, but never across another
// event: a move queued after a release is handled after it, and the move before the release is
// handled before it.
TEST_F(X11Test, QueuedMovesGoTogetherOnlyUpToTheNextOtherEvent) {
    Moved top(&log, "top", 0xFF2080C0);
    ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP | WS_VISIBLE, 50, 60, 200, 100, nullptr, nullptr));
    ASSERT_TRUE(PumpUntil([&] { return top.m_paints > 0; }));
    XTestFakeMotionEvent(other, -1, 50 + 10, 60 + 10, CurrentTime);
    XFlush(other);
    ASSERT_TRUE(PumpUntil([&] { return Has(log, "top:move 10,10"); }));
    log.clear();
    // Everything queued before the window layer serves any of it.
    XTestFakeButtonEvent(other, 1, True, CurrentTime);
    XTestFakeMotionEvent(other, -1, 50 + 20, 60 + 20, CurrentTime);
    XTestFakeMotionEvent(other, -1, 50 + 30, 60 + 30, CurrentTime);
    XTestFakeButtonEvent(other, 1, False, CurrentTime);
    XTestFakeMotionEvent(other, -1, 50 + 40, 60 + 40, CurrentTime);
    XTestFakeMotionEvent(other, -1, 50 + 50, 60 + 50, CurrentTime);
    XSync(other, False);
    usleep(300 * 1000);
    ASSERT_TRUE(PumpUntil([&] { return Has(log, "top:move 50,50"); }));
    const size_t down = IndexOf(log, "top:ldown 10,10"), moved = IndexOf(log, "top:move 30,30"),
                 up = IndexOf(log, "top:lup 30,30"), after = IndexOf(log, "top:move 50,50");
    ASSERT_LT(up, log.size()) << ::testing::PrintToString(log);
    EXPECT_LT(down, moved) << ::testing::PrintToString(log);
    EXPECT_LT(moved, up) << ::testing::PrintToString(log);
    EXPECT_LT(up, after) << ::testing::PrintToString(log);
    EXPECT_FALSE(Has(log, "top:move 40,40")) << ::testing::PrintToString(log);
}

TEST_F(X11Test, AnEmbeddedWindowEndsWithItsForeignParent) {
    Window host = XCreateSimpleWindow(other, DefaultRootWindow(other), 400, 100, 300, 200, 0, 0, 0xFFFFFF);
    XMapWindow(other, host);
    XSync(other, False);
    Painted panel(&log, "panel", 0xFF4060A0);
    ASSERT_TRUE(panel.CreateEx(0, nullptr, "Window name", WS_CHILD | WS_VISIBLE, 10, 20, 96, 80,
                               kv::wnd::ForeignWindow(host), nullptr));
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    XSync(other, False);
    ASSERT_TRUE(XQueryTree(other, Window(kv::wnd::NativeId(panel.m_hWnd)), &root, &parent, &kids, &count));
    if (kids) XFree(kids);
    EXPECT_EQ(parent, host);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(host, 10 + 40, 20 + 40) == 0x4060A0; }));
    Click(400 + 10 + 5, 100 + 20 + 6);
    EXPECT_TRUE(PumpUntil([&] { return Has(log, "panel:lup 5,6"); }));
    // An id that names no window gives no window.
    Painted orphan(&log, "orphan", 0);
    EXPECT_FALSE(orphan.CreateEx(0, nullptr, "", WS_CHILD, 0, 0, 5, 5, kv::wnd::ForeignWindow(0x7FFFFF0), nullptr));

    XDestroyWindow(other, host);
    XSync(other, False);
    EXPECT_TRUE(PumpUntil([&] { return panel.m_hWnd == nullptr; }));
    EXPECT_TRUE(Has(log, "panel:destroy"));
    kv::wnd::Pump();  // nothing is left that could fault on the dead window
}

namespace {
// A control that edits text: it asks for characters.
class TextField : public Painted {
public:
    using Painted::Painted;
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        if (message == WM_GETDLGCODE) return DLGC_WANTCHARS | DLGC_HASSETSEL;
        return Painted::WindowProc(message, wp, lp);
    }
};
}  // namespace

// An embedded window that takes the keyboard on demand (a plug-in's editor in its host) leaves it
// with the host but while a control of its own edits text, and gives it back when the edit ends;
// a window without the mark (the schematic editor's) takes it as before.
TEST_F(X11Test, AnEmbeddedWindowTakesTheKeyboardOnlyForTextAndGivesItBack) {
    Window host = XCreateSimpleWindow(other, DefaultRootWindow(other), 400, 100, 300, 200, 0, 0, 0xFFFFFF);
    Window elsewhere = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 400, 100, 100, 0, 0, 0xFFFFFF);
    XSelectInput(other, host, KeyPressMask);
    XMapWindow(other, host);
    XMapWindow(other, elsewhere);
    XSync(other, False);
    auto xFocus = [&] {
        Window f = None;
        int revert;
        XSync(other, False);
        XGetInputFocus(other, &f, &revert);
        return f;
    };
    // Serves events a while, and answers the focus then.
    auto settle = [&] {
        for (int i = 0; i < 20; i++) {
            kv::wnd::Pump();
            usleep(5000);
        }
        return xFocus();
    };
    // The focus once it is on `expected` (a loaded machine may be slow to move it) and events
    // were served a while after: a focus that is to stay shows if it moves.
    auto settleOn = [&](Window expected) {
        PumpUntil([&] { return xFocus() == expected; });
        return settle();
    };
    XSetInputFocus(other, host, RevertToParent, CurrentTime);
    ASSERT_EQ(xFocus(), host);
    Painted panel(&log, "panel", 0xFF4060A0);
    ASSERT_TRUE(panel.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 10, 20, 200, 120, kv::wnd::ForeignWindow(host),
                               nullptr));
    kv::wnd::SetKeyboardOnDemand(panel.m_hWnd);
    TextField text(&log, "text", 0xFFFFFFFF);
    ASSERT_TRUE(text.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 10, 80, 150, 20, panel.m_hWnd, nullptr));
    Painted box(&log, "box", 0xFF808080);  // a child that edits no text
    ASSERT_TRUE(box.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 170, 10, 20, 20, panel.m_hWnd, nullptr));
    const Window textNative = Window(kv::wnd::NativeId(text.m_hWnd));
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(host, 10 + 40, 20 + 40) == 0x4060A0; }));
    KeyCode a = XKeysymToKeycode(other, XK_a);
    auto typeA = [&] {
        XTestFakeKeyEvent(other, a, True, CurrentTime);
        XTestFakeKeyEvent(other, a, False, CurrentTime);
        XFlush(other);
    };

    // The panel, or a child of it that edits no text, gets our focus and not the keyboard; keys
    // typed over it reach the host.
    panel.SetFocus();
    EXPECT_EQ(CWnd::GetFocus(), &panel);
    EXPECT_EQ(settleOn(host), host);
    box.SetFocus();
    EXPECT_EQ(settleOn(host), host);
    XTestFakeMotionEvent(other, -1, 400 + 10 + 50, 100 + 20 + 30, CurrentTime);
    typeA();
    EXPECT_TRUE(KeyPressReached(host)) << "a key typed over the panel";
    settle();
    EXPECT_FALSE(Has(log, "panel:char 97"));

    // The text takes the keyboard while it edits, and gives it back to the host when the focus
    // goes to the panel, or when the text goes.
    text.SetFocus();
    EXPECT_EQ(settleOn(textNative), textNative);
    typeA();
    EXPECT_TRUE(PumpUntil([&] { return Has(log, "text:char 97"); }));
    EXPECT_FALSE(KeyPressReached(host));
    panel.SetFocus();
    EXPECT_EQ(settleOn(host), host);
    {
        TextField brief(&log, "brief", 0xFFFFFFFF);
        ASSERT_TRUE(brief.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 10, 50, 150, 20, panel.m_hWnd, nullptr));
        brief.SetFocus();
        const Window briefNative = Window(kv::wnd::NativeId(brief.m_hWnd));
        EXPECT_EQ(settleOn(briefNative), briefNative);
        brief.DestroyWindow();
        EXPECT_EQ(settleOn(host), host);
    }

    // The user moves the keyboard elsewhere while the text edits: the end of the edit leaves it there.
    text.SetFocus();
    EXPECT_EQ(settleOn(textNative), textNative);
    XSetInputFocus(other, elsewhere, RevertToParent, CurrentTime);
    EXPECT_EQ(settleOn(elsewhere), elsewhere);
    panel.SetFocus();
    EXPECT_EQ(settleOn(elsewhere), elsewhere);

    // A window without the mark takes the keyboard with our focus.
    Painted editor(&log, "editor", 0xFF2080C0);
    ASSERT_TRUE(editor.CreateEx(0, nullptr, "editor", WS_POPUP | WS_VISIBLE, 50, 60, 160, 100, nullptr, nullptr));
    const Window editorNative = Window(kv::wnd::NativeId(editor.m_hWnd));
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(editorNative, 10, 10) == 0x2080C0; }));
    editor.SetFocus();
    EXPECT_TRUE(PumpUntil([&] { return xFocus() == editorNative; }));
    XDestroyWindow(other, host);
    XDestroyWindow(other, elsewhere);
    XSync(other, False);
    EXPECT_TRUE(PumpUntil([&] { return panel.m_hWnd == nullptr; }));
}

TEST_F(X11Test, AnotherProgramPastesOurClipboardAsUtf8) {
    ASSERT_TRUE(kv::wnd::SetClipboardText("caf\xE9 \x80"));
    CString back;
    ASSERT_TRUE(kv::wnd::GetClipboardText(&back));
    EXPECT_EQ(back, CString("caf\xE9 \x80"));

    // The other program asks for the text; we answer from our pump.
    Window requestor = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(other, "CLIPBOARD", False), utf8 = XInternAtom(other, "UTF8_STRING", False);
    Atom prop = XInternAtom(other, "KV_TEST_PASTE", False);
    XConvertSelection(other, clipboard, utf8, prop, requestor, CurrentTime);
    XFlush(other);
    XEvent ev;
    ASSERT_TRUE(PumpUntil([&] { return XCheckTypedWindowEvent(other, requestor, SelectionNotify, &ev) == True; }));
    ASSERT_EQ(ev.xselection.property, prop);
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(other, requestor, prop, 0, 1024, True, AnyPropertyType, &type, &format, &count,
                                 &left, &data),
              Success);
    std::string pasted(reinterpret_cast<const char*>(data), count);
    XFree(data);
    EXPECT_EQ(type, utf8);
    EXPECT_EQ(pasted, "caf\xC3\xA9 \xE2\x82\xAC");
    XDestroyWindow(other, requestor);
}

TEST_F(X11Test, WePasteWhatAnotherProgramCopied) {
    // Another process owns the clipboard and answers requests for UTF-8 text until it is stopped.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) _exit(1);
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        if (write(ready[1], "r", 1) != 1) _exit(1);
        const char text[] = "na\xC3\xAFve \xE2\x82\xAC \xE2\x86\x92";  // the arrow has no Windows-1252 byte
        for (;;) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type != SelectionRequest) continue;
            XSelectionRequestEvent& r = ev.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor, reply.selection = r.selection, reply.target = r.target;
            reply.time = r.time;
            reply.property = None;
            if (r.target == utf8) {
                XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text), int(sizeof text - 1));
                reply.property = r.property;
            }
            XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(d);
        }
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    CString pasted;
    bool got = kv::wnd::GetClipboardText(&pasted);
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(pasted, CString("na\xEFve \x80 ?"));
}
