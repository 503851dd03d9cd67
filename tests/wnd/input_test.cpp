// Input translation: routing under capture, cursor messages, double clicks, keys and characters,
// focus, timers on the virtual clock, cursors and the text conversions.
#include "platform/win/resources.h"
#include "tests/wnd/logwnd.h"

TEST_F(WndTest, CaptureRoutesTheMouseAndSuppressesCursorMessages) {
    LogWnd top(&log, "top");
    ASSERT_TRUE(top.Open(nullptr, 100, 100, 200, 100));
    LogWnd a(&log, "a"), b(&log, "b");
    ASSERT_TRUE(a.Open(&top, 0, 0, 50, 50));
    ASSERT_TRUE(b.Open(&top, 100, 0, 50, 50));
    kv::wnd::Pump();
    log.clear();

    // Without capture the window under the pointer hears of it, cursor message first.
    Headless::MouseMove(b.m_hWnd, 5, 6);
    // The default asks the parent first.
    EXPECT_EQ(log, (Log{"b:setcursor 512", "top:setcursor 512", "b:move 5,6"}));
    log.clear();
    a.SetCapture();
    Headless::MouseMove(b.m_hWnd, 5, 6);
    Headless::MouseDown(b.m_hWnd, 0, 5, 6);
    Headless::MouseUp(top.m_hWnd, 0, 300, -20);  // outside every window of ours
    EXPECT_EQ(log, (Log{"a:move 105,6", "a:ldown 105,6 L", "a:lup 300,-20"}));
    log.clear();
    ReleaseCapture();
    EXPECT_EQ(log, (Log{"a:capturechanged"}));
    log.clear();
    // Outside our windows, nothing hears a release; disabled windows hear nothing.
    Headless::MouseUp(top.m_hWnd, 0, 300, -20);
    b.EnableWindow(FALSE);
    Headless::MouseDown(b.m_hWnd, 0, 1, 1);
    EXPECT_TRUE(log.empty());
    b.EnableWindow(TRUE);
    Headless::KeyDown(VK_SHIFT);
    Headless::MouseDown(b.m_hWnd, 0, 1, 1);
    EXPECT_EQ(log, (Log{"b:setcursor 513", "top:setcursor 513", "b:ldown 1,1 L S"}));
}

TEST_F(WndTest, DoubleClicksComeFromTimeAndDistance) {
    LogWnd top(&log, "top");
    ASSERT_TRUE(top.Open(nullptr, 0, 0, 200, 100));
    LogWnd other(&log, "other");
    ASSERT_TRUE(other.Open(&top, 150, 0, 50, 50));
    top.m_logMoves = other.m_logMoves = false;
    struct Case {
        DWORD gap;
        int dx, dy;
        int button;
        bool otherWindow;
        const char* second;
    } cases[] = {
        {0, 0, 0, 0, false, "top:ldbl 10,10"},      {500, 2, -2, 0, false, "top:ldbl 12,8"},
        {501, 0, 0, 0, false, "top:ldown 10,10 L"}, {100, 3, 0, 0, false, "top:ldown 13,10 L"},
        {100, 0, 0, 1, false, "top:rdbl 10,10"},    {100, 140, 0, 0, true, "other:ldown 0,10 L"},
    };
    for (const Case& c : cases) {
        Headless::Advance(1000);  // forget the last click
        Headless::Click(top.m_hWnd, c.button, 10, 10);
        Headless::Advance(c.gap);
        log.clear();
        Headless::MouseDown(top.m_hWnd, c.button, 10 + c.dx, 10 + c.dy);
        Headless::MouseUp(top.m_hWnd, c.button, 10 + c.dx, 10 + c.dy);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), c.second) << "gap " << c.gap << " dx " << c.dx;
    }
    // A third click starts over.
    Headless::Advance(1000);
    log.clear();
    for (int i = 0; i < 3; ++i) Headless::Click(top.m_hWnd, 0, 10, 10);
    EXPECT_EQ(Only("top:l"), (Log{"top:ldown 10,10 L", "top:lup 10,10", "top:ldbl 10,10", "top:lup 10,10",
                                  "top:ldown 10,10 L", "top:lup 10,10"}));
}

TEST_F(WndTest, KeysGoToTheFocusWithStateRepeatAndCharacters) {
    LogWnd top(&log, "top");
    ASSERT_TRUE(top.Open(nullptr, 0, 0, 100, 100));
    LogWnd edit(&log, "edit");
    ASSERT_TRUE(edit.Open(&top, 0, 0, 50, 20));
    top.SetFocus();
    edit.SetFocus();
    EXPECT_EQ(log, (Log{"top:setfocus null", "top:killfocus edit", "edit:setfocus top"}));
    log.clear();

    Headless::KeyDown('Q', "q");
    Headless::KeyDown('Q', "q");  // held: the repeat says the key was down before
    EXPECT_LT(GetKeyState('Q'), 0);
    Headless::KeyUp('Q');
    EXPECT_GE(GetKeyState('Q'), 0);
    EXPECT_EQ(log, (Log{"edit:keydown 81 r1", "edit:char 113", "edit:keydown 81 r1 held", "edit:char 113",
                        "edit:keyup 81"}));
    // Characters arrive as Windows-1252 bytes, shifted or not, with or without a key of their own.
    log.clear();
    Headless::Type("A\xE9\x80");
    EXPECT_EQ(Only("edit:char"), (Log{"edit:char 65", "edit:char 233", "edit:char 128"}));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);

    // The low bit of the key state toggles with every press.
    SHORT before = GetKeyState(VK_CAPITAL) & 1;
    Headless::KeyDown(VK_CAPITAL);
    Headless::KeyUp(VK_CAPITAL);
    EXPECT_NE(GetKeyState(VK_CAPITAL) & 1, before);

    // Without a focus window keys go nowhere but still count as held.
    Headless::FocusAway();
    log.clear();
    Headless::KeyDown(VK_CONTROL);
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_TRUE(log.empty());
}

namespace {
// The auto-link rhythm: a delay, then a faster step, then blinks, each timer set from a handler.
class Rhythm : public LogWnd {
public:
    using LogWnd::LogWnd;
    int blinks = 0;
    void OnTimer(UINT_PTR id) {
        LogWnd::OnTimer(id);
        if (id == 1) {
            KillTimer(1);
            SetTimer(2, 100);
        } else if (id == 2 && ++blinks == 1) {
            SetTimer(2, 50);
        } else if (id == 2 && blinks == 5) {
            KillTimer(2);
        }
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Rhythm, LogWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()
}  // namespace

TEST_F(WndTest, TimersFireOnTheVirtualClockInOrder) {
    Rhythm w(&log, "w");
    ASSERT_TRUE(w.Open(nullptr, 0, 0, 10, 10));
    LogWnd other(&log, "other");
    ASSERT_TRUE(other.Open(nullptr, 20, 0, 10, 10));
    kv::wnd::Pump();
    log.clear();
    w.SetTimer(1, 350);
    other.SetTimer(7, 120);
    other.SetTimer(8, 3);  // shorter than the shortest period
    Headless::Advance(119);
    EXPECT_EQ(Only("other:timer 8").size(), 11u);  // every 10 ms
    other.KillTimer(8);
    other.SetTimer(7, 120);  // setting again restarts the period
    log.clear();
    Headless::Advance(1000);
    EXPECT_EQ(Only("w:"), (Log{"w:timer 1 @350", "w:timer 2 @450", "w:timer 2 @500", "w:timer 2 @550",
                               "w:timer 2 @600", "w:timer 2 @650"}));
    Log others = Only("other:");
    ASSERT_FALSE(others.empty());
    EXPECT_EQ(others.front(), "other:timer 7 @239");
    // Timers and windows meet in time order.
    auto at = [&](const std::string& e) { return std::find(log.begin(), log.end(), e) - log.begin(); };
    EXPECT_LT(at("w:timer 1 @350"), at("other:timer 7 @359"));
    EXPECT_LT(at("other:timer 7 @359"), at("w:timer 2 @450"));
    EXPECT_FALSE(other.KillTimer(99));
}

TEST_F(WndTest, CursorsFollowTheClassTheHandlersAndTheShowCount) {
    static const uint8_t hand[] = {0x89, 0x7F};  // cursor resource 104 stands in with the hand
    static kv::ResourceRegistrar reg("CURSOR", 104, hand, sizeof hand);
    EXPECT_EQ(LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(104)), LoadCursor(nullptr, IDC_HAND));
    EXPECT_EQ(LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(105)), nullptr);

    LogWnd top(&log, "top");
    top.m_class = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_SIZENWSE));
    ASSERT_TRUE(top.Open(nullptr, 0, 0, 100, 100));
    LogWnd child(&log, "child");
    ASSERT_TRUE(child.Open(&top, 0, 0, 50, 50));
    Headless::MouseMove(top.m_hWnd, 70, 70);
    EXPECT_EQ(Headless::Cursor(), LoadCursor(nullptr, IDC_SIZENWSE));
    // A child asks its parent first: the parent's class cursor does not answer, so the child's does.
    Headless::MouseMove(child.m_hWnd, 5, 5);
    EXPECT_EQ(Headless::Cursor(), LoadCursor(nullptr, IDC_ARROW));

    struct Step {
        BOOL show;
        int count;
        bool shown;
    } steps[] = {{FALSE, -1, false}, {FALSE, -2, false}, {TRUE, -1, false}, {TRUE, 0, true}, {TRUE, 1, true}};
    for (const Step& s : steps) {
        EXPECT_EQ(ShowCursor(s.show), s.count);
        EXPECT_EQ(Headless::CursorShown(), s.shown);
    }
    SetCursor(nullptr);
    EXPECT_EQ(Headless::Cursor(), nullptr);
}

TEST_F(WndTest, TextCrossesTheBoundaryAsWindows1252) {
    struct Case {
        const char* ansi;
        const char* utf8;
    } cases[] = {
        {"plain", "plain"},
        {"\x80 \x8A \x9F", "\xE2\x82\xAC \xC5\xA0 \xC5\xB8"},
        {"\xE9\xFF", "\xC3\xA9\xC3\xBF"},
        {"\x81", "\xC2\x81"},  // unassigned bytes keep their C1 control
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kv::wnd::AnsiToUtf8(c.ansi), c.utf8) << c.ansi;
        EXPECT_EQ(kv::wnd::Utf8ToAnsi(c.utf8), CString(c.ansi)) << c.utf8;
    }
    // What the code page cannot hold, and broken sequences, become '?'.
    EXPECT_EQ(kv::wnd::Utf8ToAnsi("\xE2\x86\x92x\xF0\x9F\x98\x80"), CString("?x?"));
    EXPECT_EQ(kv::wnd::Utf8ToAnsi("a\xC3"), CString("a?"));
    EXPECT_EQ(kv::wnd::Utf8ToAnsi("\xC3(\x80"), CString("?(?"));

    struct Key {
        char ch;
        SHORT scan;
    } keys[] = {{'a', 'A'}, {'A', 0x100 | 'A'}, {'5', '5'}, {'%', 0x100 | '5'}, {'+', 0x100 | VK_OEM_PLUS},
                {'-', VK_OEM_MINUS}, {' ', VK_SPACE}, {'\xE9', -1}};
    for (const Key& k : keys) EXPECT_EQ(VkKeyScanA(k.ch), k.scan) << k.ch;

    CString text;
    EXPECT_TRUE(kv::wnd::SetClipboardText("caf\xE9 \x80"));
    EXPECT_TRUE(kv::wnd::GetClipboardText(&text));
    EXPECT_EQ(text, CString("caf\xE9 \x80"));
}

TEST_F(WndTest, TheBackEndIsChosenAtRunTime) {
    struct Case {
        const char* display;
        const char* windows;
        kv::wnd::BackendKind kind;
        bool started, headless;
    } cases[] = {
        {":31999", nullptr, kv::wnd::BackendKind::Auto, true, true},  // no server there
        {nullptr, nullptr, kv::wnd::BackendKind::Auto, true, true},
        {":31999", nullptr, kv::wnd::BackendKind::X11, false, false},
        {":31999", "headless", kv::wnd::BackendKind::Auto, true, true},
    };
    std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    bool had = getenv("DISPLAY") != nullptr;
    for (const Case& c : cases) {
        kv::wnd::Shutdown();
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        c.windows ? setenv("KV_WINDOWS", c.windows, 1) : unsetenv("KV_WINDOWS");
        EXPECT_EQ(kv::wnd::Init(c.kind), c.started) << c.display;
        if (c.started) {
            EXPECT_EQ(kv::wnd::IsHeadless(), c.headless);
            EXPECT_FALSE(kv::wnd::HasDisplay());
            // A later request for another kind keeps the first choice.
            EXPECT_FALSE(kv::wnd::Init(kv::wnd::BackendKind::X11));
        }
    }
    unsetenv("KV_WINDOWS");
    had ? setenv("DISPLAY", saved.c_str(), 1) : unsetenv("DISPLAY");
}
