// The text buffer and views: lines, undo sequences, colours, keys, mouse, drawing without a window.
#include <cstring>
#include <functional>
#include "platform/textview/textview.h"
#include "platform/x11/windowing.h"
#include "tests/widgets/fixture.h"

namespace {

// Gives the text as a std::string, which keeps NUL bytes, so tests can compare content of any
// kind. GetText joins lines with CRLF by default, whatever breaks the text came in with.
std::string Whole(const CCrystalTextBuffer& b) {
    CString s;
    b.GetText(s);
    return s.str();
}

TEST(TextBuffer, LinesBreakAtEveryKindOfLineEndAndKeepAnyByte) {
    CCrystalTextBuffer b;
    b.SetText("one\r\ntwo\nthree\rfour", -1);
    // The CRLF after "one" counts as one break, so three breaks give four lines.
    EXPECT_EQ(b.GetLineCount(), 4);
    EXPECT_EQ(std::string(b.GetLineChars(2), size_t(b.GetLineLength(2))), "three");
    EXPECT_EQ(Whole(b), "one\r\ntwo\r\nthree\r\nfour");
    CString part;
    b.GetText(0, 1, 2, 2, part);
    EXPECT_EQ(part, "ne\r\ntwo\r\nth");
    b.GetText(2, 2, 0, 1, part, "|");  // either order; another line break
    EXPECT_EQ(part, "ne|two|th");
    // NUL and other control bytes are characters like the rest.
    b.SetText(std::string("a\0b\x01", 4).c_str(), 4);
    EXPECT_EQ(b.GetLineCount(), 1);
    EXPECT_EQ(b.GetLineLength(0), 4);
    EXPECT_EQ(Whole(b), std::string("a\0b\x01", 4));
    // A text ending in a line break has an empty last line; an empty text one empty line.
    b.SetText("x\r\n");
    EXPECT_EQ(b.GetLineCount(), 2);
    b.InitNew();
    EXPECT_EQ(b.GetLineCount(), 1);
    EXPECT_EQ(Whole(b), "");
    // A line number out of range gives a null pointer or a length of 0 instead of failing.
    EXPECT_EQ(b.GetLineChars(5), nullptr);
    EXPECT_EQ(b.GetLineLength(-1), 0);
}

TEST(TextBuffer, InsertAndDeleteAcrossLinesWithPositionsClamped) {
    CCrystalTextBuffer b;
    b.SetText("abc\r\ndef");
    int el = -1, ec = -1;
    ASSERT_TRUE(b.InsertText(nullptr, 0, 1, "X\r\nY\r\nZ", -1, el, ec));
    EXPECT_EQ(Whole(b), "aX\r\nY\r\nZbc\r\ndef");
    EXPECT_EQ(el, 2);
    EXPECT_EQ(ec, 1);
    ASSERT_TRUE(b.DeleteText(nullptr, 0, 1, 2, 1));
    EXPECT_EQ(Whole(b), "abc\r\ndef");
    // Out of range positions are clamped, not trusted.
    ASSERT_TRUE(b.InsertText(nullptr, 99, 99, "!", 1, el, ec));
    EXPECT_EQ(Whole(b), "abc\r\ndef!");
    // The start becomes 0,0, so the range up to column 2 removes "ab".
    ASSERT_TRUE(b.DeleteText(nullptr, -5, -5, 0, 2));
    EXPECT_EQ(Whole(b), "c\r\ndef!");
    b.SetReadOnly();
    EXPECT_FALSE(b.InsertText(nullptr, 0, 0, "no", 2, el, ec));
    EXPECT_FALSE(b.DeleteText(nullptr, 0, 0, 1, 0));
    EXPECT_EQ(Whole(b), "c\r\ndef!");
    // The flag still stands from the earlier edits; making the buffer read-only does not clear it.
    EXPECT_TRUE(b.IsModified());
}

// A view in a window, with a log of its edit-operation hook and of the commands it handled.
class Editor : public CCrystalEditView {
public:
    CCrystalTextBuffer buffer;
    // Null until Open sets it, so the hooks check it before they write.
    Log* log = nullptr;
    Editor() { buffer.InitNew(); }
    // Open attaches without naming a buffer, and this override is how the view comes to edit its
    // own member.
    CCrystalTextBuffer* LocateTextBuffer() override { return &buffer; }
    void OnEditOperation(int action, LPCTSTR) override {
        if (log) log->push_back("op " + std::to_string(action));
    }
    // Reached through the message map, not as a virtual. The base does the cut first, so the entry
    // is written after the text has changed.
    void OnCut() {
        CCrystalEditView::OnEditCut();
        if (log) log->push_back("cut");
    }
    void OnKillFocus(CWnd* next) {
        CCrystalEditView::OnKillFocus(next);
        if (log) log->push_back("killfocus");
    }
    DECLARE_MESSAGE_MAP()
};
// Naming the base class lets messages without an entry here go on to its map; paste, undo and the
// others keep working that way.
BEGIN_MESSAGE_MAP(Editor, CCrystalEditView)
    ON_COMMAND(ID_EDIT_CUT, OnCut)
    ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

class TextViewTest : public WidgetTest {
protected:
    // Needs an open host as the parent. An ASSERT that fails in here ends only this helper, and
    // the calling test goes on.
    void Open(const char* text, int width = 300, int height = 120) {
        ASSERT_TRUE(view.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, width, height), &host, 3));
        view.AttachToBuffer();
        view.buffer.SetText(text);
        view.log = &log;
        // The key helpers name no window, so the view must hold the focus to receive what they
        // send.
        view.SetFocus();
        kv::wnd::Pump();
        // Drops whatever the set-up itself logged, so a test sees entries from its own actions
        // only.
        log.clear();
    }
    std::string Text() { return Whole(view.buffer); }
    // Gives "line:column", the reverse of CPoint's order: CPoint(5, 0) reads "0:5".
    std::string Cursor() {
        CPoint c = view.GetCursorPos();
        return std::to_string(c.y) + ":" + std::to_string(c.x);
    }
    Editor view;
};

// The length of `undos` fixes the number of steps, since nothing may be left to undo after it.
// Typing "ab", Return and "cd" has three entries, so it must be three steps: back to "ab\r\n",
// then "ab", then the empty text. The same number of redos must lead to `redone` and leave nothing
// to redo.
TEST_F(TextViewTest, UndoSequences) {
    struct Case {
        const char* name;
        const char* text;
        std::function<void(Editor&)> edits;
        std::vector<const char*> undos;  // the text after each Ctrl+Z
        const char* redone;              // after as many Ctrl+Y
    } cases[] = {
        {"a typed run is one step", "", [](Editor&) { Headless::Type("abc"); }, {""}, "abc"},
        {"a line break parts the runs", "",
         [](Editor&) { Headless::Type("ab"), Press(VK_RETURN, "", "\r"), Headless::Type("cd"); },
         {"ab\r\n", "ab", ""}, "ab\r\ncd"},
        {"typing over a selection is one step", "old text",
         [](Editor& v) { v.SelectAll(), Headless::Type("n"); }, {"old text"}, "n"},
        {"each backspace is a step", "abc",
         [](Editor& v) { v.SetCursorPos(CPoint(3, 0)), Press(VK_BACK, "", "\b"), Press(VK_BACK, "", "\b"); },
         {"ab", "abc"}, "a"},
        {"a backspace joins lines", "ab\r\ncd",
         [](Editor& v) { v.SetSelection(CPoint(0, 1), CPoint(0, 1)), Press(VK_BACK, "", "\b"); }, {"ab\r\ncd"}, "abcd"},
        {"indenting lines is one step", "a\r\nb\r\nc",
         [](Editor& v) { v.SetSelection(CPoint(0, 0), CPoint(1, 1)), Press(VK_TAB); }, {"a\r\nb\r\nc"},
         "\ta\r\n\tb\r\nc"},
        {"outdent", "\ta\r\n    b", [](Editor& v) { v.SelectAll(), Press(VK_TAB, "S"); }, {"\ta\r\n    b"}, "a\r\nb"},
        {"a paste of lines is one step", "[]",
         [](Editor& v) {
             // The clipboard text has bare line feeds; the pasted lines read back with CRLF like
             // the others.
             Headless::SetForeignClipboard("1\n2\n3");
             v.SetCursorPos(CPoint(1, 0));
             Control('V');
         },
         {"[]"}, "[1\r\n2\r\n3]"},
        {"a cut is one step", "keep cut",
         [](Editor& v) { v.SetSelection(CPoint(4, 0), CPoint(8, 0)), Control('X'); }, {"keep cut"}, "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's one view is created anew for each case, so the windows of the case before
        // are cleared away first.
        Headless::Reset();
        ASSERT_TRUE(host.Open());
        Open(c.text);
        c.edits(view);
        for (const char* expect : c.undos) {
            Control('Z');
            EXPECT_EQ(Text(), expect);
        }
        EXPECT_FALSE(view.buffer.CanUndo());
        for (size_t i = 0; i < c.undos.size(); ++i) Control('Y');
        EXPECT_EQ(Text(), c.redone);
        EXPECT_FALSE(view.buffer.CanRedo());
    }
}

TEST_F(TextViewTest, ANewEditDropsWhatWasUndone) {
    Open("");
    Headless::Type("one");
    Press(VK_RETURN, "", "\r");
    Headless::Type("two");
    Control('Z');
    // The first undo takes back "two" and the second the line break, leaving two steps to redo
    // until the "!" is typed.
    Control('Z');
    EXPECT_EQ(Text(), "one");
    EXPECT_TRUE(view.buffer.CanRedo());
    Headless::Type("!");
    EXPECT_FALSE(view.buffer.CanRedo());
    Control('Y');
    EXPECT_EQ(Text(), "one!");
    // The "!" does not join the run "one" typed before the undos: one undo removes it and a second
    // removes "one".
    Control('Z');
    EXPECT_EQ(Text(), "one");
    Control('Z');
    EXPECT_EQ(Text(), "");
}

TEST_F(TextViewTest, TheEditHookFollowsTypingDeletingAndIndentingButNotCommands) {
    Open("abc");
    Headless::Type("x");
    Press(VK_BACK, "", "\b");
    Press(VK_DELETE);
    Press(VK_TAB);
    // Backspace and delete share code 2; Tab has its own code, 3, even with no lines selected.
    EXPECT_EQ(log, (Log{"op 1", "op 2", "op 2", "op 3"}));
    log.clear();
    // A command goes through the map, so a derived view adds to the base's handling.
    view.SelectAll();
    Control('X');
    Control('V');
    Control('Z');
    // Cut, paste and undo do not call the edit hook. Only the cut shows, because Editor maps that
    // command to its own handler.
    EXPECT_EQ(log, (Log{"cut"}));
    host.SetFocus();
    EXPECT_EQ(log, (Log{"cut", "killfocus"}));
}

TEST_F(TextViewTest, KeysMoveTheCursor) {
    struct Case {
        const char* name;
        CPoint from;
        std::function<void()> keys;
        const char* at;
        bool selection;
    } cases[] = {
        {"right wraps to the next line", CPoint(5, 0), [] { Press(VK_RIGHT); }, "1:0", false},
        {"left wraps back", CPoint(0, 1), [] { Press(VK_LEFT); }, "0:5", false},
        {"ctrl right to the next word", CPoint(0, 0), [] { Press(VK_RIGHT, "C"); }, "0:3", false},
        {"down keeps the column", CPoint(3, 0), [] { Press(VK_DOWN); }, "1:3", false},
        {"down to a short line", CPoint(5, 0), [] { Press(VK_DOWN), Press(VK_DOWN); }, "2:2", false},
        {"and back to the column", CPoint(5, 0), [] { Press(VK_DOWN), Press(VK_DOWN), Press(VK_UP), Press(VK_UP); },
         "0:5", false},
        {"end and home", CPoint(2, 1), [] { Press(VK_END); }, "1:6", false},
        {"ctrl end", CPoint(0, 0), [] { Press(VK_END, "C"); }, "2:2", false},
        {"shift selects", CPoint(0, 0), [] { Press(VK_DOWN, "S"); }, "1:0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless::Reset();
        ASSERT_TRUE(host.Open());
        // The lines have 5, 6 and 2 characters. Going down from column 5 stops at column 2 on the
        // last line, yet the wanted column is remembered, so going up twice returns to column 5.
        Open("ab cd\r\nefghij\r\nkl");
        // Equal ends place the cursor without selecting anything, so a selection found afterwards
        // comes from the keys.
        view.SetSelection(c.from, c.from);
        c.keys();
        EXPECT_EQ(Cursor(), c.at);
        EXPECT_EQ(view.IsSelection() != FALSE, c.selection);
    }
}

TEST_F(TextViewTest, ColoursComeFromTheColouringAsRunsPerLine) {
    Open("abcdef\r\n\r\nxyz");
    int calls = 0;
    std::string seen;
    // Setting a colouring runs it at once, which is why `seen` is filled before any edit.
    view.SetColouring([&](const CString& text, std::vector<TEXTCOLOURSPAN>* spans) {
        ++calls;
        seen = text.str();
        // Spans are offsets into the whole text, line breaks included, with the end not covered.
        // The breaks take offsets 6 to 9, so "xyz" starts at 10.
        spans->push_back({1, 3, RGB(255, 0, 0)});   // "bc"
        spans->push_back({2, 10, RGB(0, 0, 255)});  // over "c" to the start of "xyz"; the end is outside
    });
    EXPECT_EQ(seen, "abcdef\r\n\r\nxyz");
    auto runs = [&](int line) {
        std::string s;
        for (const TEXTCOLOURSPAN& r : view.GetLineColours(line))
            s += std::to_string(r.start) + "-" + std::to_string(r.end) + ":" + std::to_string(r.colour) + " ";
        return s;
    };
    // Runs count columns within their line, and gaps are filled with colour 0. RGB keeps red in
    // the low byte, so red prints as 255 and blue as 255 * 65536 = 16711680.
    EXPECT_EQ(runs(0), "0-1:0 1-2:255 2-6:16711680 ");  // the later span wins where they overlap
    EXPECT_TRUE(view.HasLineColours(1));
    EXPECT_EQ(runs(1), "");                              // an empty line has an empty list
    EXPECT_EQ(runs(2), "0-3:0 ");                        // the span ends before "xyz"
    // Every change colours again; no spans leave the lines without lists.
    Headless::Type("Q");
    EXPECT_EQ(calls, 2);
    view.SetColouring([](const CString&, std::vector<TEXTCOLOURSPAN>*) {});
    EXPECT_FALSE(view.HasLineColours(0));
}

TEST_F(TextViewTest, TwoViewsOfOneBufferFollowEachOthersChanges) {
    Open("hello world");
    Editor other;
    ASSERT_TRUE(other.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 150, 300, 200), &host, 5));
    other.AttachToBuffer(&view.buffer);
    other.SetCursorPos(CPoint(6, 0));  // before "world"
    view.SetCursorPos(CPoint(0, 0));
    Headless::Type("> ");
    Press(VK_RETURN, "", "\r");
    EXPECT_EQ(Text(), "> \r\nhello world");
    CPoint c = other.GetCursorPos();
    EXPECT_EQ(c, CPoint(6, 1));
    // `other` is a local and goes before the fixture's buffer, so it is detached while both exist.
    other.DetachFromBuffer();
}

TEST_F(TextViewTest, MouseAndWheel) {
    Open("one two three\r\nsecond line");
    int lh = view.GetLineHeight();
    CPoint t = view.TextToClient(CPoint(4, 0));
    Headless::Click(view.m_hWnd, 0, t.x + 1, lh / 2);
    EXPECT_EQ(Cursor(), "0:4");
    // Lets the time for a double click pass, so the next press starts a drag. The two clicks
    // further down have no such pause and select the word.
    Headless::Advance(1000);
    Headless::MouseDown(view.m_hWnd, 0, t.x, lh / 2);
    Headless::MouseMove(view.m_hWnd, view.TextToClient(CPoint(6, 1)).x, lh + lh / 2);
    Headless::MouseUp(view.m_hWnd, 0, view.TextToClient(CPoint(6, 1)).x, lh + lh / 2);
    CPoint a, b;
    view.GetSelection(a, b);
    EXPECT_EQ(a, CPoint(4, 0));
    EXPECT_EQ(b, CPoint(6, 1));
    // The button release must end the mouse capture as well as the drag.
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    Headless::Advance(1000);
    Headless::Click(view.m_hWnd, 0, t.x + 2, lh / 2);
    Headless::Click(view.m_hWnd, 0, t.x + 2, lh / 2);
    CString word;
    view.GetSelectedText(word);
    EXPECT_EQ(word, "two");
    // The wheel scrolls three lines a notch, within the text.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "line\r\n";
    view.buffer.SetText(many.c_str());
    Headless::Wheel(view.m_hWnd, -WHEEL_DELTA, 10, 10);
    EXPECT_EQ(view.GetTopLine(), 3);
    Headless::Wheel(view.m_hWnd, 2 * WHEEL_DELTA, 10, 10);
    EXPECT_EQ(view.GetTopLine(), 0);
    // Typing at the end keeps the cursor in view.
    Press(VK_END, "C");
    // The 40 breaks make 41 lines, the last one empty, so Ctrl+End goes to line index 40.
    EXPECT_GE(view.GetTopLine(), 40 - view.GetScreenLines());
}

// Drawing without a window, into a DC and a rectangle, with colours and tabs.
TEST(TextViewDraw, PaintsIntoADrawingAreaWithColoursAndTabs) {
    Gdiplus::Bitmap bitmap(200, 60, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics g(&bitmap);
    // Opaque green marks pixels the view did not touch.
    g.Clear(Gdiplus::Color(255, 0, 255, 0));
    CCrystalTextBuffer buffer;
    buffer.SetText("\tMM\r\nMM");
    CCrystalTextView view;
    view.AttachToBuffer(&buffer);
    LOGFONT lf{};
    lf.lfHeight = 20;
    strcpy(lf.lfFaceName, "Courier New");
    view.SetFont(lf);
    view.SetColouring([](const CString&, std::vector<TEXTCOLOURSPAN>* spans) {
        spans->push_back({1, 3, RGB(255, 0, 0)});  // the "MM" after the tab
    });
    CDC dc(&g);
    CRect area(10, 10, 190, 50);
    dc.IntersectClipRect(area);
    view.SetDrawingArea(&area);
    view.OnDraw(&dc);
    // The view was given a pointer to `area`, a local that is destroyed before the view, so the
    // pointer is taken back.
    view.SetDrawingArea(nullptr);
    auto at = [&](int x, int y) {
        Gdiplus::Color c;
        bitmap.GetPixel(x, y, &c);
        return c.GetValue();
    };
    EXPECT_EQ(at(5, 5), 0xFF00FF00u);   // outside the area
    EXPECT_EQ(at(12, 12), 0xFFFFFFFFu);  // the background
    // Red ink only past the tab stop on the first line, black ink on the second.
    int tab = view.CharToX(0, 1);
    // A tab at the line start is as wide as four spaces, and the sum is rounded rather than each
    // space.
    EXPECT_EQ(tab, int(std::lround(kv::wnd::FaceOf(*view.GetFont()).advance[' '] * 4)));
    int red = 0, blackFirst = 0, black = 0;
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 190; ++x) {
            Gdiplus::ARGB p = at(x, y);
            // Pixels are 0xAARRGGBB. Only red and blue are tested, which tells red ink from the
            // white background. Green left unpainted would count as dark and fail the first-line
            // check.
            bool reddish = ((p >> 16) & 0xFF) > 200 && (p & 0xFF) < 100;
            bool dark = ((p >> 16) & 0xFF) < 60 && (p & 0xFF) < 60;
            if (reddish) {
                ++red;
                EXPECT_GE(x, 10 + 2 + tab);
                EXPECT_LT(y, 30);
            }
            if (dark && y < 30) ++blackFirst;
            if (dark && y >= 30) ++black;
        }
    // A minimum of ink is needed, because the position checks in the loop would also pass if
    // nothing were drawn.
    EXPECT_GT(red, 10);
    EXPECT_EQ(blackFirst, 0);
    EXPECT_GT(black, 10);
}

}  // namespace
