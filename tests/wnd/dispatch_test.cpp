// Message dispatch: maps and defaults, pre-translation, queue priorities, commands and
// notifications, and windows destroyed from inside their own handlers.
#include "tests/wnd/logwnd.h"

BEGIN_MESSAGE_MAP(LogWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_SETCURSOR()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_WM_CHAR()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

namespace {

// A control that takes its own change notifications back from the parent.
class ReflectingControl : public LogWnd {
public:
    using LogWnd::LogWnd;
    void OnChange() { Note("reflected change"); }
    void OnNotifyReflect(NMHDR* hdr, LRESULT* result) {
        Note("reflected notify " + std::to_string(hdr->code));
        *result = 7;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ReflectingControl, LogWnd)
    ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
    ON_NOTIFY_REFLECT(5, OnNotifyReflect)
END_MESSAGE_MAP()

class Parent : public LogWnd {
public:
    using LogWnd::LogWnd;
    void OnEditChange(UINT id) { Note("change " + std::to_string(id)); }
    void OnThing() { Note("command 32843"); }
    void OnEnd(NMHDR* hdr, LRESULT* result) {
        Note("notify " + std::to_string(hdr->idFrom));
        *result = 42;
    }
    LRESULT OnUser(WPARAM wp, LPARAM) {
        Note("user " + std::to_string(wp));
        return LRESULT(wp * 2);
    }
    // The derived map wins over the base map for the same message.
    void OnTimer(UINT_PTR id) { Note("parent timer " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Parent, LogWnd)
    ON_CONTROL_RANGE(EN_CHANGE, 1024, 6024, OnEditChange)
    ON_COMMAND(32843, OnThing)
    ON_NOTIFY(1, 100, OnEnd)
    ON_MESSAGE(WM_USER + 5, OnUser)
    ON_WM_TIMER()
END_MESSAGE_MAP()

}  // namespace

TEST_F(WndTest, CommandsAndNotificationsFindTheirHandlers) {
    Parent parent(&log, "parent");
    ASSERT_TRUE(parent.Open(nullptr, 0, 0, 200, 100));
    ReflectingControl reflecting(&log, "reflecting");
    LogWnd plain(&log, "plain");
    ASSERT_TRUE(reflecting.Open(&parent, 0, 0, 10, 10, 2000));
    ASSERT_TRUE(plain.Open(&parent, 20, 0, 10, 10, 3000));

    struct Case {
        const char* what;
        UINT message;
        WPARAM wp;
        HWND from;
        const char* expected;
    } cases[] = {
        {"a control that reflects keeps its change", WM_COMMAND, MAKEWPARAM(2000, EN_CHANGE), reflecting.m_hWnd,
         "reflecting:reflected change"},
        {"another control's change reaches the range", WM_COMMAND, MAKEWPARAM(3000, EN_CHANGE), plain.m_hWnd,
         "parent:change 3000"},
        {"an id outside the range is left alone", WM_COMMAND, MAKEWPARAM(7000, EN_CHANGE), plain.m_hWnd, nullptr},
        {"a menu command", WM_COMMAND, MAKEWPARAM(32843, 0), nullptr, "parent:command 32843"},
        {"an accelerator is a command too", WM_COMMAND, MAKEWPARAM(32843, 1), nullptr, "parent:command 32843"},
    };
    for (const Case& c : cases) {
        log.clear();
        parent.SendMessage(c.message, c.wp, reinterpret_cast<LPARAM>(c.from));
        if (c.expected) {
            EXPECT_EQ(log, Log{c.expected}) << c.what;
        } else {
            EXPECT_TRUE(log.empty()) << c.what;
        }
    }

    log.clear();
    NMHDR end{plain.m_hWnd, 100, 1};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 100, reinterpret_cast<LPARAM>(&end)), 42);
    NMHDR other{plain.m_hWnd, 101, 1};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&other)), 0);
    NMHDR back{reflecting.m_hWnd, 2000, 5};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 2000, reinterpret_cast<LPARAM>(&back)), 7);
    EXPECT_EQ(log, (Log{"parent:notify 100", "reflecting:reflected notify 5"}));
    EXPECT_EQ(parent.SendMessage(WM_USER + 5, 21), 42);
}

TEST_F(WndTest, HandlersRunBeforeTheDefaultAndMaySkipIt) {
    LogWnd parent(&log, "parent");
    ASSERT_TRUE(parent.Open(nullptr, 0, 0, 100, 100));
    LogWnd child(&log, "child");
    ASSERT_TRUE(child.Open(&parent, 10, 10, 20, 20));
    parent.m_logMoves = child.m_logMoves = false;

    // The default sends an unhandled wheel on to the parent; a handler that answers keeps it.
    Headless::Wheel(child.m_hWnd, -120, 5, 5);
    EXPECT_EQ(log, (Log{"child:wheel -120 15,15", "parent:wheel -120 15,15"}));
    log.clear();
    child.m_wheelHandled = true;
    Headless::Wheel(child.m_hWnd, 120, 5, 5);
    EXPECT_EQ(log, (Log{"child:wheel 120 15,15"}));

    // The default closes a window; the class's own map decides first.
    Parent mapped(&log, "mapped");
    ASSERT_TRUE(mapped.Open(nullptr, 200, 0, 10, 10));
    mapped.SetTimer(9, 10);
    log.clear();
    Headless::Advance(10);
    EXPECT_EQ(log, (Log{"mapped:parent timer 9"}));
    mapped.PostMessage(WM_CLOSE);
    kv::wnd::Pump();
    EXPECT_FALSE(IsWindow(mapped.m_hWnd));
    EXPECT_EQ(mapped.m_hWnd, nullptr);
}

TEST_F(WndTest, QueuedMessagesArePreTranslatedAndServedByPriority) {
    LogWnd top(&log, "top");
    ASSERT_TRUE(top.Open(nullptr, 0, 0, 100, 100));
    LogWnd child(&log, "child");
    ASSERT_TRUE(child.Open(&top, 0, 0, 50, 50));
    child.SetFocus();
    kv::wnd::Pump();
    log.clear();
    top.m_logPre = child.m_logPre = true;

    // Posted messages, then input, then paints, then timers; queued ones meet PreTranslateMessage
    // of the target and its parents, sent ones do not.
    child.m_paint = 0xFF00FF00;
    child.SetTimer(3, 10);
    Headless::Advance(9);
    child.Invalidate();
    child.PostMessage(WM_USER);
    child.SendMessage(WM_USER);
    EXPECT_TRUE(log.empty());
    Headless::Advance(1);
    EXPECT_EQ(log, (Log{"child:pre 1024", "top:pre 1024", "child:paint 0,0,50,50", "child:timer 3 @10"}));

    // A pre-translation that takes a key keeps both the key and its character from the window.
    log.clear();
    top.m_eatPreTranslate = true;
    Headless::KeyDown('A', "a");
    EXPECT_EQ(log, (Log{"child:pre 256", "top:pre 256"}));
    top.m_eatPreTranslate = false;
    log.clear();
    Headless::KeyDown('B', "b");
    EXPECT_EQ(log, (Log{"child:pre 256", "top:pre 256", "child:keydown 66 r1", "child:char 98"}));
}

namespace {

// Ends itself from inside its own handlers, as an in-place edit does: on Enter, on a click and on
// focus loss; the object deletes itself after its window is gone.
class SelfEnding : public LogWnd {
public:
    using LogWnd::LogWnd;
    int ends = 0;
    bool ended = false;
    int* endsOut = nullptr;
    void End() {
        if (!ended) {
            ended = true;
            ++*endsOut;
            Note("end");
        }
        DestroyWindow();  // sends WM_KILLFOCUS, which calls End again
    }
    void OnKeyDown(UINT vk, UINT, UINT) {
        if (vk == VK_RETURN) End();
    }
    void OnKillFocus(CWnd*) { End(); }
    void OnLButtonDown(UINT, CPoint) {
        DestroyWindow();
        delete this;
    }
    void PostNcDestroy() override {
        if (m_deleteOnDestroy) delete this;
    }
    bool m_deleteOnDestroy = true;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SelfEnding, LogWnd)
    ON_WM_KEYDOWN()
    ON_WM_KILLFOCUS()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

}  // namespace

TEST_F(WndTest, AWindowEndsItselfFromItsOwnHandlersOnce) {
    LogWnd top(&log, "top");
    ASSERT_TRUE(top.Open(nullptr, 0, 0, 100, 100));
    top.m_logMoves = false;

    struct Case {
        const char* how;
        std::function<void(SelfEnding*)> end;
    } cases[] = {
        {"Enter", [](SelfEnding*) { Headless::KeyDown(VK_RETURN, "\r"); }},
        {"focus moving to the parent", [&](SelfEnding*) { top.SetFocus(); }},
        {"focus leaving the program", [](SelfEnding*) { Headless::FocusAway(); }},
    };
    for (const Case& c : cases) {
        int ends = 0;
        SelfEnding* edit = new SelfEnding(&log, "edit");
        edit->endsOut = &ends;
        edit->m_logMoves = false;
        ASSERT_TRUE(edit->Open(&top, 10, 10, 50, 20));
        HWND h = edit->m_hWnd;
        edit->SetFocus();
        edit->PostMessage(WM_USER);  // still queued when the window goes
        c.end(edit);
        kv::wnd::Pump();
        EXPECT_EQ(ends, 1) << c.how;
        EXPECT_FALSE(IsWindow(h)) << c.how;
    }
    // Ending on Enter hands the focus back to the parent, naming the window that goes; a focus
    // that leaves the program stays away.
    EXPECT_EQ(Only("top:setfocus"), (Log{"top:setfocus edit", "top:setfocus null"}));
    EXPECT_EQ(CWnd::GetFocus(), nullptr);

    // Deleted from inside its own button handler while more input for it is queued.
    SelfEnding* clicked = new SelfEnding(&log, "clicked");
    int ends = 0;
    clicked->endsOut = &ends;
    clicked->m_deleteOnDestroy = false;
    ASSERT_TRUE(clicked->Open(&top, 10, 10, 50, 20));
    HWND h = clicked->m_hWnd;
    Headless::Click(h, 0, 5, 5);
    Headless::MouseMove(top.m_hWnd, 20, 20);
    EXPECT_FALSE(IsWindow(h));
}

namespace {
class Refusing : public CWnd {
public:
    int destroyed = 0;
    int OnCreate(LPCREATESTRUCT) { return -1; }
    void OnDestroy() { ++destroyed; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Refusing, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()
}  // namespace

TEST_F(WndTest, DestructionReachesChildrenAndReleasesWhatTheyHeld) {
    LogWnd top(&log, "top");
    ASSERT_TRUE(top.Open(nullptr, 0, 0, 100, 100));
    LogWnd* child = new LogWnd(&log, "child");
    ASSERT_TRUE(child->Open(&top, 0, 0, 50, 50));
    LogWnd grandchild(&log, "grandchild");
    ASSERT_TRUE(grandchild.Open(child, 0, 0, 10, 10));
    grandchild.SetCapture();
    grandchild.SetTimer(1, 10);
    log.clear();

    delete child;  // an object deleted with its window still there takes the window along
    EXPECT_EQ(grandchild.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    Headless::Advance(100);
    EXPECT_EQ(Only("grandchild:timer").size(), 0u);
    // The grandchild's own handlers still ran; the deleted child's no longer could.
    EXPECT_EQ(log, (Log{"grandchild:capturechanged", "grandchild:destroy"}));

    // A creation handler that refuses fails the creation.
    Refusing refusing;
    EXPECT_FALSE(refusing.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, top.m_hWnd, nullptr));
    EXPECT_EQ(refusing.m_hWnd, nullptr);
    EXPECT_EQ(refusing.destroyed, 1);
}
