// The edit control: keys, notifications, clipboard, undo, limits, mouse, scrolling and colours.
#include <functional>
#include "platform/x11/windowing.h"
#include "tests/widgets/fixture.h"

namespace {

// The log names controls by id, so the expected strings such as "4:change" depend on this value.
const UINT kEditId = 4;

class EditTest : public WidgetTest {
protected:
    // Creates the edit under the host, sets its text and gives it the focus. The ASSERT returns
    // from this helper alone, so a test carries on after a failed creation. Setting the text
    // leaves the caret at 0, so tests that need another place call SetSel afterwards.
    void Make(bool multi, const char* text = "", DWORD extra = 0, int width = 200, int height = 40) {
        DWORD style = WS_VISIBLE | ES_AUTOHSCROLL | extra | (multi ? ES_MULTILINE | ES_AUTOVSCROLL : 0);
        ASSERT_TRUE(edit.Create(style, CRect(10, 10, 10 + width, 10 + height), &host, kEditId));
        edit.SetWindowText(text);
        edit.SetFocus();
        kv::wnd::Pump();
        // Setting the text and taking the focus are both notified. Clearing the log after the pump
        // lets a test compare the whole log with what its own steps caused.
        log.clear();
    }
    // Gives the selection as "start-end", the smaller offset first wherever the caret stands:
    // Shift+Home from 3 reads "0-3". Equal numbers mean a bare caret.
    std::string Sel() {
        int a, b;
        edit.GetSel(a, b);
        return std::to_string(a) + "-" + std::to_string(b);
    }
    CEdit edit;
};

// Table of key cases: text and selection before, keys, text and selection after.
TEST_F(EditTest, KeysEditAndMoveAsTheTableSays) {
    // Offsets count CR and LF as one character each, though the keys of a multi-line edit treat
    // the pair as one step. In "ab\r\ncd" the "c" stands at 4, and Backspace there removes two
    // characters and leaves the caret at 2.
    struct Case {
        const char* name;
        bool multi;
        const char* text;
        int anchor, caret;
        std::function<void()> keys;
        const char* expect;
        const char* sel;
    } cases[] = {
        {"backspace", false, "hello", 5, 5, [] { Press(VK_BACK, "", "\b"); }, "hell", "4-4"},
        {"backspace selection", false, "hello", 1, 4, [] { Press(VK_BACK, "", "\b"); }, "ho", "1-1"},
        {"backspace at start", false, "hello", 0, 0, [] { Press(VK_BACK, "", "\b"); }, "hello", "0-0"},
        {"delete", false, "hello", 0, 0, [] { Press(VK_DELETE); }, "ello", "0-0"},
        {"delete at end", false, "hello", 5, 5, [] { Press(VK_DELETE); }, "hello", "5-5"},
        {"shift right twice", false, "hello", 2, 2, [] { Press(VK_RIGHT, "S"), Press(VK_RIGHT, "S"); }, "hello", "2-4"},
        {"left collapses to start", false, "hello", 2, 4, [] { Press(VK_LEFT); }, "hello", "2-2"},
        {"right collapses to end", false, "hello", 2, 4, [] { Press(VK_RIGHT); }, "hello", "4-4"},
        {"ctrl right by words", false, "one two three", 0, 0, [] { Press(VK_RIGHT, "C"), Press(VK_RIGHT, "C"); },
         "one two three", "8-8"},
        {"ctrl left by words", false, "one two three", 13, 13, [] { Press(VK_LEFT, "C"); }, "one two three", "8-8"},
        {"ctrl shift left", false, "one two", 7, 7, [] { Press(VK_LEFT, "CS"); }, "one two", "4-7"},
        {"home and end", false, "hello", 2, 2, [] { Press(VK_END); }, "hello", "5-5"},
        {"shift home", false, "hello", 3, 3, [] { Press(VK_HOME, "S"); }, "hello", "0-3"},
        {"typing replaces the selection", false, "hello", 0, 5, [] { Headless::Type("xy"); }, "xy", "2-2"},
        {"select all then type", false, "hello", 2, 2, [] { Control('A'), Headless::Type("z"); }, "z", "1-1"},
        {"enter and tab do nothing on one line", false, "ab", 1, 1,
         [] { Press(VK_RETURN, "", "\r"), Press(VK_TAB, "", "\t"); }, "ab", "1-1"},
        {"a line break is a character of one line", false, "a\r\nb", 1, 1, [] { Press(VK_RIGHT); }, "a\r\nb", "2-2"},
        {"undo a typed run", false, "ab", 2, 2, [] { Headless::Type("cde"), Control('Z'); }, "ab", "2-2"},
        {"undo twice redoes", false, "ab", 2, 2, [] { Headless::Type("cd"), Control('Z'), Control('Z'); }, "abcd",
         "4-4"},
        {"undo a deletion", false, "hello", 0, 5, [] { Press(VK_DELETE), Control('Z'); }, "hello", "0-5"},
        {"backspace joins lines", true, "ab\r\ncd", 4, 4, [] { Press(VK_BACK, "", "\b"); }, "abcd", "2-2"},
        {"delete joins lines", true, "ab\r\ncd", 2, 2, [] { Press(VK_DELETE); }, "abcd", "2-2"},
        {"right steps over a line break", true, "ab\r\ncd", 2, 2, [] { Press(VK_RIGHT); }, "ab\r\ncd", "4-4"},
        {"left steps over a line break", true, "ab\r\ncd", 4, 4, [] { Press(VK_LEFT); }, "ab\r\ncd", "2-2"},
        {"enter inserts CR LF", true, "abcd", 2, 2, [] { Press(VK_RETURN, "", "\r"); }, "ab\r\ncd", "4-4"},
        {"tab inserts a tab", true, "ab", 1, 1, [] { Press(VK_TAB, "", "\t"); }, "a\tb", "2-2"},
        {"down keeps to a shorter line's end", true, "abcdef\r\nxy", 5, 5, [] { Press(VK_DOWN); }, "abcdef\r\nxy",
         "10-10"},
        {"up and down come back", true, "abc\r\nabc", 2, 2, [] { Press(VK_DOWN), Press(VK_UP); }, "abc\r\nabc", "2-2"},
        {"down at the last line stays", true, "abc\r\nxy", 6, 6, [] { Press(VK_DOWN); }, "abc\r\nxy", "6-6"},
        {"ctrl end and home", true, "a\r\nb\r\nc", 0, 0, [] { Press(VK_END, "C"); }, "a\r\nb\r\nc", "7-7"},
        {"shift down selects a line", true, "ab\r\ncd", 0, 0, [] { Press(VK_DOWN, "S"); }, "ab\r\ncd", "0-4"},
        {"a lone LF breaks a line too", true, "ab\ncd", 3, 3, [] { Press(VK_BACK, "", "\b"); }, "abcd", "2-2"},
        {"shift delete cuts", false, "hello", 0, 2, [] { Press(VK_DELETE, "S"); }, "llo", "0-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one host and one edit object, and both are created again in each pass.
        // The reset has to come before Open and Make, as in SetUp, so that a row does not start
        // from the windows, keys or focus of the row before.
        Headless::Reset();
        ASSERT_TRUE(host.Open());
        Make(c.multi, c.text);
        // This must follow Make, which sets the text and thereby moves the caret to the start.
        // Anchor and caret may be equal, which selects nothing.
        edit.SetSel(c.anchor, c.caret);
        c.keys();
        EXPECT_EQ(TextOf(edit), c.expect);
        EXPECT_EQ(Sel(), c.sel);
    }
}

TEST_F(EditTest, ReadOnlyMovesAndCopiesButNeverChanges) {
    Make(false, "fixed", ES_READONLY);
    edit.SetSel(0, 0);
    Headless::Type("abc");
    Press(VK_DELETE);
    Press(VK_BACK, "", "\b");
    Control('V');
    // The selection is still empty here, so this covers Ctrl+X with nothing to cut. The log check
    // below also shows that none of the refused keys sent an update or change.
    Control('X');
    EXPECT_EQ(TextOf(edit), "fixed");
    Press(VK_END, "S");
    EXPECT_EQ(Sel(), "0-5");
    Control('C');
    CString clip;
    ASSERT_TRUE(kv::wnd::GetClipboardText(&clip));
    EXPECT_EQ(clip, "fixed");
    EXPECT_EQ(log, Log{});  // no change was notified
    // The selection 0-5 made by Shift+End is still there, so once the edit is writable the typed
    // "!" replaces the whole text instead of being added to it.
    edit.SetReadOnly(FALSE);
    Headless::Type("!");
    EXPECT_EQ(TextOf(edit), "!");
}

TEST_F(EditTest, ChangesNotifyTheParentAlsoWhenAProgramSetsTheText) {
    Make(false, "");
    edit.SetWindowText("abc");
    EXPECT_EQ(log, (Log{"4:update", "4:change"}));
    log.clear();
    Headless::Type("d");
    EXPECT_EQ(log, (Log{"4:update", "4:change"}));
    log.clear();
    edit.SetSel(0, 2);  // moving and selecting change nothing
    Press(VK_LEFT);
    EXPECT_EQ(log, Log{});
    // The typed "d" went in at 0 and gave "dabc". Left then collapsed the selection 0-2 to 0, so
    // nothing is selected and "XY" is inserted in front.
    edit.ReplaceSel("XY");
    EXPECT_EQ(log, (Log{"4:update", "4:change"}));
    EXPECT_EQ(TextOf(edit), "XYdabc");  // a text set by a program puts the caret at its start
    log.clear();
    // Focus changes are told too.
    host.SetFocus();
    // The host's SetFocus gives the killfocus entry and this call the setfocus entry, so the order
    // in the log follows the two calls.
    edit.SetFocus();
    EXPECT_EQ(log, (Log{"4:killfocus", "4:setfocus"}));
}

// An edit that takes its own change notification back, as the in-place edits do.
class ReflectingEdit : public CEdit {
public:
    int changes = 0;
    // Read when the brush is created, so a new colour needs the old brush deleted first.
    COLORREF back = 0;
    bool colours = false;
    CBrush brush;
    void OnChange() { ++changes; }
    // Returning null declines, and the parent is then asked for the colours. The brush belongs to
    // this object and must stay alive while the caller paints with it, which is why it is a member
    // and not a local.
    HBRUSH CtlColor(CDC* dc, UINT) {
        if (!colours) return nullptr;
        if (!brush.GetSafeHandle()) brush.CreateSolidBrush(back);
        dc->SetBkColor(back);
        dc->SetTextColor(RGB(255, 255, 255));
        return brush;
    }
    DECLARE_MESSAGE_MAP()
};
// EN_CHANGE is in the map and ends in OnChange, so it leaves no entry in the host's log. EN_UPDATE
// is not in the map and is logged by the host as usual.
BEGIN_MESSAGE_MAP(ReflectingEdit, CEdit)
    ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

TEST_F(WidgetTest, ReflectedNotificationsAndColoursStayWithTheControl) {
    ReflectingEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(0, 0, 100, 20), &host, 7));
    edit.SetWindowText("x");
    EXPECT_EQ(edit.changes, 1);
    EXPECT_EQ(log, (Log{"7:update"}));  // the parent does not see the reflected change
    // Colours: the parent's default, the parent's answer, then the control's own answer first.
    struct Case {
        bool parentAnswers, controlAnswers;
        // A COLORREF keeps red in its low byte and an ARGB value keeps blue there. RGB(255, 0, 0)
        // is 0x0000FF as a COLORREF but reads back from the window as 0xFFFF0000.
        Gdiplus::ARGB expect;
    } cases[] = {
        {false, false, 0xFFFFFFFF},
        {true, false, 0xFF0000FF},  // RGB(0, 0, 255)
        {true, true, 0xFFFF0000},   // RGB(255, 0, 0)
    };
    for (const Case& c : cases) {
        host.m_answerColours = c.parentAnswers;
        host.m_back = RGB(0, 0, 255);
        // Host and ReflectingEdit both build their brush only while it has no handle. Deleting the
        // two brushes makes the colours set in this pass reach the fill; otherwise a brush from an
        // earlier pass would be used again.
        host.m_brush.DeleteObject();
        edit.colours = c.controlAnswers;
        edit.back = RGB(255, 0, 0);
        edit.brush.DeleteObject();
        // Invalidate only marks the window for painting; the pump does the painting, so the pixel
        // must be read after it.
        edit.Invalidate();
        kv::wnd::Pump();
        // The point lies near the right end of the 100 pixel wide control, well past the single
        // "x", so it shows background and not ink.
        EXPECT_EQ(Headless::Pixel(edit.m_hWnd, 90, 10), c.expect);
    }
}

TEST_F(EditTest, ClipboardRoundTripBetweenEdits) {
    Make(false, "copy me");
    // Offsets 5 to 7 cover "me". Pasted at 1 in the other edit, it lands between the brackets.
    edit.SetSel(5, 7);
    Control('C');
    CEdit other;
    ASSERT_TRUE(other.Create(WS_VISIBLE | ES_AUTOHSCROLL, CRect(10, 60, 210, 80), &host, 5));
    other.SetWindowText("[]");
    other.SetFocus();
    other.SetSel(1, 1);
    Control('V');
    EXPECT_EQ(TextOf(other), "[me]");
    // Cut removes; Shift+Insert pastes; Ctrl+Insert copies.
    edit.SetFocus();
    // Cuts "copy " with its trailing space, which is why the paste at the end gives "mecopy " and
    // the clipboard check expects the space too.
    edit.SetSel(0, 5);
    Control('X');
    EXPECT_EQ(TextOf(edit), "me");
    Press(VK_END);
    Press(VK_INSERT, "S");
    EXPECT_EQ(TextOf(edit), "mecopy ");
    // Ours goes out as UTF-8; another program's UTF-8 arrives as Windows-1252.
    EXPECT_EQ(Headless::ClipboardUtf8(), "copy ");
    // The bytes C3 A9 are e acute, which is E9 in Windows-1252, and E2 82 AC is the euro sign,
    // which is 80. The snowman E2 98 83 has no place in that code page and becomes "?".
    Headless::SetForeignClipboard("caf\xC3\xA9 \xE2\x82\xAC \xE2\x98\x83");
    edit.SetSel(0, -1);
    Control('V');
    EXPECT_EQ(TextOf(edit), "caf\xE9 \x80 ?");
}

TEST_F(EditTest, PastedTextIsCutAtNulAndLineBreaksAndLimits) {
    struct Case {
        bool multi;
        // A std::string with an explicit length keeps the NUL inside the clipboard data; built
        // from the bare literal it would end after "ab" and the first row would test nothing.
        std::string clip;
        // A negative value leaves the default limit alone, while 0 is passed on and lifts it. With
        // 4, "abcdef" is cut to "abcd" and maxtext is sent; a cut at a NUL or line break sends
        // none.
        int limit;
        const char* expect;
        bool maxText;
    } cases[] = {
        {false, std::string("ab\0cd", 5), -1, "ab", false},
        {false, "one\r\ntwo", -1, "one", false},
        {true, "one\ntwo\rthree\r\n", -1, "one\r\ntwo\r\nthree\r\n", false},
        {false, "abcdef", 4, "abcd", true},
        {true, "abcdef", 0, "abcdef", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        Headless::Reset();
        ASSERT_TRUE(host.Open());
        Make(c.multi, "");
        if (c.limit >= 0) edit.LimitText(c.limit);
        Headless::SetForeignClipboard(c.clip);
        Control('V');
        EXPECT_EQ(TextOf(edit), c.expect);
        // Searches the log instead of comparing it whole, because a successful paste also adds
        // update and change entries.
        bool sawMax = std::find(log.begin(), log.end(), "4:maxtext") != log.end();
        EXPECT_EQ(sawMax, c.maxText);
    }
}

TEST_F(EditTest, AMegabyteOfPastedTextFitsOnlyWhenTheLimitIsLifted) {
    Make(true, "", 0, 200, 60);
    std::string big;
    for (int i = 0; i < 16384; ++i) big += "line " + std::to_string(i % 100000) + " of a long text ....................................\n";
    // Guards the test data: 16384 lines have to average a little over 61 characters for the text
    // to pass a million.
    ASSERT_GT(big.size(), 1000000u);
    Headless::SetForeignClipboard(big);
    Control('V');  // the default limit holds
    EXPECT_EQ(edit.GetWindowTextLength(), 32767);
    EXPECT_NE(std::find(log.begin(), log.end(), "4:maxtext"), log.end());
    // Empties the edit so that the second paste starts from nothing and the length check below
    // counts the pasted text alone.
    edit.SetWindowText("");
    edit.LimitText(0);
    Control('V');
    int lines = 16384;
    EXPECT_EQ(edit.GetWindowTextLength(), int(big.size()) + lines);  // LF became CR LF
    // The text ends in a line break, which opens an empty last line: 16384 breaks give 16385
    // lines.
    EXPECT_EQ(edit.GetLineCount(), lines + 1);
    // The caret is at the end, in view, and the control still paints and edits.
    int end = edit.GetWindowTextLength();
    EXPECT_EQ(Sel(), std::to_string(end) + "-" + std::to_string(end));
    CPoint caret = edit.PosFromChar(UINT(end));
    EXPECT_GE(caret.y, 0);
    EXPECT_LT(caret.y, 60);
    // The caret stands on that empty last line. The first Backspace removes its CR LF and the
    // second the dot before it, 2 + 1 = 3 characters.
    Press(VK_BACK, "", "\b");
    Press(VK_BACK, "", "\b");
    EXPECT_EQ(edit.GetWindowTextLength(), end - 3);  // a character and a line break
    kv::wnd::Pump();
}

TEST_F(EditTest, TheLimitStopsTypingButNotAProgram) {
    Make(false, "");
    edit.LimitText(3);
    Headless::Type("abcd");
    EXPECT_EQ(TextOf(edit), "abc");
    EXPECT_EQ(std::count(log.begin(), log.end(), "4:maxtext"), 1);
    // The program's text is longer than the limit and is kept whole, and the limit itself stays at
    // 3 for later typing.
    edit.SetWindowText("longer than three");
    EXPECT_EQ(TextOf(edit), "longer than three");
    EXPECT_EQ(edit.GetLimitText(), 3u);
    edit.LimitText(0);
    // A lifted limit is reported as a very large number and not as the 0 that was passed in.
    EXPECT_GT(edit.GetLimitText(), 1000000u);
}

TEST_F(EditTest, LineCalls) {
    // A text set by a program keeps its lone LF, unlike a pasted one. "second" therefore starts at
    // 7, after CR LF, and "third" at 14, after the single LF at 13.
    Make(true, "first\r\nsecond\nthird");
    EXPECT_EQ(edit.GetLineCount(), 3);
    EXPECT_EQ(edit.LineIndex(1), 7);
    EXPECT_EQ(edit.LineIndex(2), 14);
    EXPECT_EQ(edit.LineIndex(3), -1);
    // LineLength takes a character offset, not a line number: 8 lies in "second", which has 6
    // characters without its break.
    EXPECT_EQ(edit.LineLength(8), 6);
    EXPECT_EQ(edit.LineFromChar(13), 1);
    EXPECT_EQ(edit.LineFromChar(14), 2);
    char buffer[16] = {};
    // The return value is the number of characters copied. The strings below are built with that
    // length, so the test does not rely on a closing NUL.
    EXPECT_EQ(edit.GetLine(1, buffer, 16), 6);
    EXPECT_EQ(std::string(buffer, 6), "second");
    EXPECT_EQ(edit.GetLine(0, buffer, 3), 3);  // no more than the buffer holds
    EXPECT_EQ(std::string(buffer, 3), "fir");
}

TEST_F(EditTest, MousePlacesTheCaretSelectsAndKeepsNoCaptureAfterwards) {
    Make(false, "alpha beta gamma", 0, 300);
    CPoint b = edit.PosFromChar(6), t = edit.PosFromChar(8);
    // A press between two characters lands on the nearer boundary.
    Headless::Click(edit.m_hWnd, 0, b.x + 1, 5);
    EXPECT_EQ(Sel(), "6-6");
    // Lets time pass so that the next press starts a new single click. The two clicks near the end
    // have no pause between them and so form a double click.
    Headless::Advance(1000);
    // Drag to select; the capture is released with the button.
    Headless::MouseDown(edit.m_hWnd, 0, b.x, 5);
    Headless::MouseMove(edit.m_hWnd, t.x, 5);
    EXPECT_EQ(CWnd::GetCapture(), &edit);
    Headless::MouseUp(edit.m_hWnd, 0, t.x, 5);
    EXPECT_EQ(Sel(), "6-8");
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    // Shift extends from the anchor.
    Headless::Advance(1000);
    Headless::KeyDown(VK_SHIFT);
    // The anchor is still 6 from the drag. A click 5 pixels past the last character lands on the
    // end of the text, offset 16.
    Headless::Click(edit.m_hWnd, 0, edit.PosFromChar(16).x + 5, 5);
    Headless::KeyUp(VK_SHIFT);
    EXPECT_EQ(Sel(), "6-16");
    // A double click selects a word with its trailing space.
    Headless::Advance(1000);
    Headless::Click(edit.m_hWnd, 0, b.x + 3, 5);
    Headless::Click(edit.m_hWnd, 0, b.x + 3, 5);
    EXPECT_EQ(Sel(), "6-11");
    // The right button and the wheel change nothing.
    Headless::Click(edit.m_hWnd, 1, 2, 5);
    Headless::Wheel(edit.m_hWnd, -120, 2, 5);
    EXPECT_EQ(Sel(), "6-11");
}

TEST_F(EditTest, ScrollingKeepsTheCaretInView) {
    Make(false, "", 0, 60, 20);
    Headless::Type("a rather long line that cannot fit in sixty pixels");
    int end = edit.GetWindowTextLength();
    CPoint caret = edit.PosFromChar(UINT(end));
    EXPECT_GE(caret.x, 0);
    EXPECT_LT(caret.x, 60);
    EXPECT_LT(edit.PosFromChar(0).x, 0);  // the start scrolled out to the left
    Press(VK_HOME);
    EXPECT_GE(edit.PosFromChar(0).x, 0);
    EXPECT_LT(edit.PosFromChar(0).x, 4);
    // Several lines: the first visible line follows the caret.
    Headless::Reset();
    ASSERT_TRUE(host.Open());
    Make(true, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8", 0, 60, 40);
    EXPECT_EQ(edit.GetFirstVisibleLine(), 0);
    Press(VK_END, "C");
    // Whole lines that fit in 40 pixels. With a face 15 high, for example, that is 2, and with the
    // last of 8 lines at the bottom the first visible one is 6.
    int visible = 40 / kv::wnd::FaceOf(nullptr).Height();
    EXPECT_EQ(edit.GetFirstVisibleLine(), 8 - visible);
    Press(VK_HOME, "C");
    EXPECT_EQ(edit.GetFirstVisibleLine(), 0);
    // One notch moves three lines and leaves the caret behind. The two notches back would reach
    // line -3, so the view stops at 0.
    Headless::Wheel(edit.m_hWnd, -WHEEL_DELTA, 5, 5);
    EXPECT_EQ(edit.GetFirstVisibleLine(), 3);
    Headless::Wheel(edit.m_hWnd, 2 * WHEEL_DELTA, 5, 5);
    EXPECT_EQ(edit.GetFirstVisibleLine(), 0);
}

TEST_F(EditTest, PaintShowsTextSelectionAndCaret) {
    Make(false, "MMMM", 0, 200, 20);
    CPoint m1 = edit.PosFromChar(1), m2 = edit.PosFromChar(2), m4 = edit.PosFromChar(4);
    int h = kv::wnd::FaceOf(nullptr).Height(), top = m1.y;  // the line stands in the middle
    EXPECT_EQ(top, (20 - h) / 2);
    // Counts the pixels in columns x0 up to but not including x1, over the height of the line,
    // that differ from the background.
    auto inked = [&](int x0, int x1, Gdiplus::ARGB background) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = top; y < top + h; ++y)
                if (Headless::Pixel(edit.m_hWnd, x, y) != background) ++n;
        return n;
    };
    edit.SetSel(1, 2);
    kv::wnd::Pump();
    // The selected character sits on the highlight; the others on white, in ink.
    EXPECT_GT(inked(m1.x, m2.x, 0xFF000000 | 0x3269C3), 0);
    EXPECT_EQ(Headless::Pixel(edit.m_hWnd, m1.x, top + h - 1), 0xFF3269C3);
    EXPECT_GT(inked(0, m1.x, 0xFFFFFFFF), 0);
    EXPECT_EQ(inked(m4.x + 3, 150, 0xFFFFFFFF), 0);
    // Without the focus the selection is hidden and there is no caret.
    edit.SetSel(4, 4);
    kv::wnd::Pump();
    EXPECT_EQ(Headless::Pixel(edit.m_hWnd, m4.x, top + h / 2), 0xFF000000);  // the caret
    host.SetFocus();
    kv::wnd::Pump();
    EXPECT_EQ(Headless::Pixel(edit.m_hWnd, m4.x, top + h / 2), 0xFFFFFFFF);
    // A disabled edit draws its text grey.
    edit.EnableWindow(FALSE);
    kv::wnd::Pump();
    bool grey = false;
    // One pixel of the exact grey is enough, since the blended edges of a glyph have other shades.
    for (int x = 0; x < m1.x; ++x)
        for (int y = top; y < top + h; ++y)
            if (Headless::Pixel(edit.m_hWnd, x, y) == 0xFF6D6D6D) grey = true;
    EXPECT_TRUE(grey);
}

TEST_F(WidgetTest, TabWalksTheDialogsEditsAndSelectsTheirText) {
    class Dlg : public CDialog {
    public:
        Dlg() : CDialog(0) {}
        CEdit a, b;
        BOOL OnInitDialog() override {
            a.Create(WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 110, 30), this, 10);
            b.Create(WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 40, 110, 60), this, 11);
            a.SetWindowText("first");
            b.SetWindowText("second");
            return TRUE;
        }
    } dlg;
    std::string sel;
    // The script runs while the dialog is open, so it must be set before DoModalSized, which
    // returns only after the dialog has closed. The Enter at its end closes the dialog with IDOK.
    Headless::Script([&] {
        EXPECT_EQ(CWnd::GetFocus(), &dlg.a);
        Press(VK_TAB);
        EXPECT_EQ(CWnd::GetFocus(), &dlg.b);
        int s, e;
        dlg.b.GetSel(s, e);
        sel = std::to_string(s) + "-" + std::to_string(e);
        Press(VK_TAB, "S");
        EXPECT_EQ(CWnd::GetFocus(), &dlg.a);
        Headless::Type("x");
        Press(VK_RETURN, "", "\r");  // a one-line edit leaves Enter to the dialog
    });
    EXPECT_EQ(dlg.DoModalSized(200, 100, "Test"), IDOK);
    EXPECT_EQ(sel, "0-6");
}

}  // namespace
