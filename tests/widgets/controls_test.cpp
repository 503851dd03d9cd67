// Buttons, static text, list boxes and drop lists.
#include <functional>
#include "tests/widgets/fixture.h"

namespace {

// Builds one expected log entry from a control's id and a notification code, so N(1, BN_CLICKED)
// is "1:" followed by CodeName's text. Tests compare whole logs, which checks the order and the
// number of notifications as well as their kind.
std::string N(UINT id, UINT code) { return std::to_string(id) + ":" + CodeName(code); }

TEST_F(WidgetTest, AButtonClicksOnlyWhenReleasedOverIt) {
    CButton ok, check;
    ASSERT_TRUE(ok.Create("OK", WS_VISIBLE | BS_DEFPUSHBUTTON, CRect(10, 10, 90, 35), &host, 1));
    ASSERT_TRUE(check.Create("Option", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 50, 150, 70), &host, 2));
    // Empties the log after creation, so that the comparison below covers the click alone.
    log.clear();
    Headless::Click(ok.m_hWnd, 0, 20, 10);
    EXPECT_EQ(log, (Log{N(1, BN_CLICKED)}));
    log.clear();
    // Pressed, dragged away and released outside: no click, and no capture left.
    Headless::Advance(1000);
    Headless::MouseDown(ok.m_hWnd, 0, 20, 10);
    EXPECT_NE(ok.GetState() & BST_PUSHED, 0u);
    // The button is 80 pixels wide, so x = 200 in its own coordinates is outside it. The release
    // below uses the same point.
    Headless::MouseMove(ok.m_hWnd, 200, 10);
    Headless::MouseUp(ok.m_hWnd, 0, 200, 10);
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(ok.GetState() & BST_PUSHED, 0u);
    // Space while focused, and BM_CLICK.
    ok.SetFocus();
    Headless::KeyDown(VK_SPACE, " ");
    Headless::KeyUp(VK_SPACE);
    ok.SendMessage(BM_CLICK);
    // One entry comes from the Space pair and one from BM_CLICK. The log was empty before
    // SetFocus, so taking the focus must add nothing.
    EXPECT_EQ(log, (Log{N(1, BN_CLICKED), N(1, BN_CLICKED)}));
    // A check box toggles before it tells; a disabled button hears nothing.
    log.clear();
    // Moves the headless clock on so that this click does not pair with an earlier one. Two clicks
    // with no advance between them count as a double click, as the list test relies on.
    Headless::Advance(1000);
    Headless::Click(check.m_hWnd, 0, 5, 10);
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    Headless::Advance(1000);
    Headless::Click(check.m_hWnd, 0, 5, 10);
    EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
    ok.EnableWindow(FALSE);
    Headless::Advance(1000);
    Headless::Click(ok.m_hWnd, 0, 20, 10);
    // Both entries carry the check box's id 2, one for each toggle. A click that reached the
    // disabled button would add an entry with id 1.
    EXPECT_EQ(log, (Log{N(2, BN_CLICKED), N(2, BN_CLICKED)}));
}

TEST_F(WidgetTest, ButtonsLookPressedDefaultAndDisabled) {
    CButton def, plain;
    ASSERT_TRUE(def.Create("Go", WS_VISIBLE | BS_DEFPUSHBUTTON, CRect(10, 10, 90, 35), &host, 1));
    ASSERT_TRUE(plain.Create("Go", WS_VISIBLE, CRect(100, 10, 180, 35), &host, 2));
    // Colours are read only after a pump, and each change of state below is pumped again before
    // its pixel is checked.
    kv::wnd::Pump();
    EXPECT_EQ(Headless::Pixel(def.m_hWnd, 0, 12), 0xFF0078D7u);   // the default button's frame
    EXPECT_EQ(Headless::Pixel(plain.m_hWnd, 0, 12), 0xFFADADADu);
    EXPECT_EQ(Headless::Pixel(plain.m_hWnd, 4, 4), 0xFFE1E1E1u);  // the face
    Headless::MouseDown(plain.m_hWnd, 0, 40, 12);
    kv::wnd::Pump();
    EXPECT_EQ(Headless::Pixel(plain.m_hWnd, 4, 4), 0xFFCCE4F7u);  // pressed
    Headless::MouseUp(plain.m_hWnd, 0, 40, 12);
    plain.EnableWindow(FALSE);
    kv::wnd::Pump();
    EXPECT_EQ(Headless::Pixel(plain.m_hWnd, 4, 4), 0xFFCCCCCCu);
}

TEST_F(WidgetTest, StaticTextWrapsInItsParentsColours) {
    CStatic label;
    ASSERT_TRUE(label.Create("a label long enough to wrap onto a second line", WS_VISIBLE, CRect(10, 10, 110, 60), &host));
    host.m_answerColours = true;
    host.m_back = RGB(10, 20, 30);
    host.m_text = RGB(250, 250, 250);
    kv::wnd::Pump();
    // Pixels read as 0xAARRGGBB, so RGB(10, 20, 30) becomes FF 0A 14 1E. The label is 100 by 50,
    // which makes (99, 49) its last pixel: the parent's background has to fill it right to the
    // corner.
    EXPECT_EQ(Headless::Pixel(label.m_hWnd, 99, 49), 0xFF0A141Eu);
    // The rows from h to 2h - 1 are where a second line of text falls. The mask keeps the blue
    // byte, which is 30 for the background and 250 for the text, so a value above 128 can only
    // come from a glyph.
    int h = kv::wnd::FaceOf(nullptr).Height();
    bool secondLine = false;
    for (int x = 0; x < 100; ++x)
        for (int y = h; y < 2 * h; ++y)
            if ((Headless::Pixel(label.m_hWnd, x, y) & 0xFF) > 128) secondLine = true;
    EXPECT_TRUE(secondLine);
    EXPECT_EQ(label.SendMessage(WM_GETDLGCODE), LRESULT(DLGC_STATIC));
}

class ListTest : public WidgetTest {
protected:
    // Fills a list with eight strings in an order that is neither sorted nor uniform in case, so
    // LBS_SORT has a visible effect. The height is a whole number of rows, taking a row as the
    // font height plus 2; the paging and scrolling numbers in the tests follow from that row
    // count. The log is cleared last, so tests start with no entries from the setup.
    void Make(DWORD style = LBS_NOTIFY, int rows = 5) {
        int h = kv::wnd::FaceOf(nullptr).Height() + 2;
        ASSERT_TRUE(list.Create(WS_VISIBLE | style, CRect(10, 10, 150, 10 + rows * h), &host, 10));
        for (const char* s : {"delta", "Alpha", "charlie", "bravo", "echo", "foxtrot", "golf", "hotel"}) list.AddString(s);
        log.clear();
    }
    // Gives a client y three pixels below the top of a row, allowing for the scroll position: with
    // top index 3, row 5 is at two item heights plus 3. The top index is read at each call, so
    // work it out after scrolling, not before.
    int RowY(int row) const { return (row - list.GetTopIndex()) * list.GetItemHeight() + 3; }
    CListBox list;
};

TEST_F(ListTest, SortedRowsAndTheirTexts) {
    Make(LBS_NOTIFY | LBS_SORT);
    ASSERT_EQ(list.GetCount(), 8);
    CString t;
    list.GetText(0, t);
    EXPECT_EQ(t, "Alpha");  // sorted without regard to case
    list.GetText(2, t);
    EXPECT_EQ(t, "charlie");
    // The exact search ignores case too. The sorted order is Alpha, bravo, charlie, delta, echo,
    // foxtrot, golf, hotel, which puts echo at 4.
    EXPECT_EQ(list.FindStringExact(-1, "ECHO"), 4);
    // Matches by prefix and begins after the given index, so from 4 it passes foxtrot and finds
    // golf at 6.
    EXPECT_EQ(list.FindString(4, "g"), 6);
    EXPECT_EQ(list.FindStringExact(-1, "none"), LB_ERR);
    EXPECT_EQ(list.GetTextLen(99), LB_ERR);
    // Item data belongs to the string and not to the position. Deleting row 0 leaves 7 rows and
    // moves delta from 3 to 2, and the 77 must move with it.
    list.SetItemData(3, 77);
    EXPECT_EQ(list.GetItemData(3), 77u);
    EXPECT_EQ(list.DeleteString(0), 7);
    EXPECT_EQ(list.GetItemData(2), 77u);
    // A program's selection tells nobody.
    EXPECT_EQ(list.SetCurSel(2), 2);
    // An index out of range reports LB_ERR and also clears the selection, so row 2 chosen just
    // above does not survive.
    EXPECT_EQ(list.SetCurSel(50), LB_ERR);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(log, Log{});
}

TEST_F(ListTest, KeysMouseAndWheelChangeTheSelection) {
    Make();
    list.SetFocus();
    log.clear();
    // The cases run in order on one list, and each starts from the selection the one before left,
    // so adding or moving a case changes the expected numbers after it. With five rows showing,
    // Page Down from 0 goes to 4, the last visible row. The list is unsorted here, so "g" finds
    // golf at 6.
    struct Case {
        std::function<void()> act;
        int selected;
        bool told;
    } cases[] = {
        {[] { Press(VK_DOWN); }, 0, true},
        {[] { Press(VK_DOWN); }, 1, true},
        {[] { Press(VK_END); }, 7, true},
        {[] { Press(VK_END); }, 7, false},  // no change, no word
        {[] { Press(VK_HOME); }, 0, true},
        {[] { Press(VK_NEXT); }, 4, true},
        {[] { Headless::Type("g"); }, 6, true},
        {[] { Press(VK_UP); }, 5, true},
    };
    for (const Case& c : cases) {
        log.clear();
        c.act();
        EXPECT_EQ(list.GetCurSel(), c.selected);
        EXPECT_EQ(log, c.told ? Log{N(10, LBN_SELCHANGE)} : Log{});
    }
    // Row 5 is selected and five rows fit, so the top index must be at least 1 for it to show.
    EXPECT_GE(list.GetTopIndex(), 1);  // the selection stays in view
    // A click selects its row; a double click tells too.
    list.SetTopIndex(0);
    log.clear();
    Headless::Click(list.m_hWnd, 0, 20, RowY(2));
    EXPECT_EQ(list.GetCurSel(), 2);
    // Sent without moving the clock, so it joins the click above as a double click. The selection
    // is already on row 2, which is why just one LBN_SELCHANGE is expected.
    Headless::Click(list.m_hWnd, 0, 20, RowY(2));
    EXPECT_EQ(log, (Log{N(10, LBN_SELCHANGE), N(10, LBN_DBLCLK)}));
    // The wheel scrolls three rows; never past the last page.
    Headless::Wheel(list.m_hWnd, -WHEEL_DELTA, 20, 10);
    // Eight rows with five showing give a last top index of 8 - 5 = 3. One notch reaches it, and
    // the second notch must leave it there.
    EXPECT_EQ(list.GetTopIndex(), 3);
    Headless::Wheel(list.m_hWnd, -WHEEL_DELTA, 20, 10);
    EXPECT_EQ(list.GetTopIndex(), 3);
}

TEST_F(ListTest, TheScrollBarPagesAndDrags) {
    // Four of the eight rows fit, so a single page down goes from top index 0 to 4, which is also
    // the end.
    Make(LBS_NOTIFY, 4);
    CRect client;
    list.GetClientRect(client);
    // Five pixels in from the right edge of the client area, which falls on the scroll bar and not
    // on a row.
    int x = client.right - 5;
    // The thumb starts at the top: a press below it pages down.
    Headless::Click(list.m_hWnd, 0, x, client.bottom - 2);
    EXPECT_EQ(list.GetTopIndex(), 4);
    // Dragging the thumb back to the top scrolls back; the selection is untouched.
    Headless::Advance(1000);
    // After the page down the thumb rests at the bottom of the bar, so a press near the lower edge
    // grabs it. Dragging to y = -200 goes far above the list, and the position must stop at 0.
    Headless::MouseDown(list.m_hWnd, 0, x, client.bottom - 3);
    Headless::MouseMove(list.m_hWnd, x, -200);
    Headless::MouseUp(list.m_hWnd, 0, x, -200);
    EXPECT_EQ(list.GetTopIndex(), 0);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(log, (Log{N(10, LBN_SETFOCUS)}));  // the press focused it; nothing was chosen
    // Pixels: the focused selection is highlighted; a bar shows on the right.
    list.SetFocus();
    list.SetCurSel(1);
    kv::wnd::Pump();
    // Reads at x = 2, close to the left edge, to get the row's background. Row 2 is not selected
    // and must stay white.
    EXPECT_EQ(Headless::Pixel(list.m_hWnd, 2, RowY(1)), 0xFF3269C3u);
    EXPECT_EQ(Headless::Pixel(list.m_hWnd, 2, RowY(2)), 0xFFFFFFFFu);
    EXPECT_EQ(Headless::Pixel(list.m_hWnd, x, 4), 0xFFC0C0C0u);
}

class ComboTest : public WidgetTest {
protected:
    // Fills the combo in the order given, with no sort style, and starts on index 1, "square". The
    // log is cleared after that, so the tests see only what the user's actions cause.
    void Make() {
        ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 160, 32), &host, 20));
        for (const char* s : {"sine", "square", "saw", "triangle", "noise"}) combo.AddString(s);
        combo.SetCurSel(1);
        log.clear();
    }
    CComboBox combo;
};

TEST_F(ComboTest, AClickOpensTheListBelowAndAClickOnARowChooses) {
    Make();
    Headless::Click(combo.m_hWnd, 0, 50, 10);
    CListBox* list = combo.DroppedList();
    ASSERT_NE(list, nullptr);
    CRect face, drop;
    combo.GetWindowRect(face);
    list->GetWindowRect(drop);
    // Both rectangles are in screen coordinates: the list must hang directly under the combo, with
    // the same left edge and width.
    EXPECT_EQ(drop.top, face.bottom);
    EXPECT_EQ(drop.left, face.left);
    EXPECT_EQ(drop.Width(), face.Width());
    EXPECT_EQ(list->GetCurSel(), 1);
    // The open list holds the capture, so mouse input elsewhere comes to it; that is how a press
    // outside can close it.
    EXPECT_EQ(CWnd::GetCapture(), list);
    // The pointer highlights as it goes; the click on the fourth row chooses it.
    int h = list->GetItemHeight();
    // y = 3h + 4 is four pixels into the row with index 3. The move changes only the list's own
    // selection: no CBN_SELCHANGE comes until the click.
    Headless::MouseMove(list->m_hWnd, 30, 3 * h + 4);
    EXPECT_EQ(list->GetCurSel(), 3);
    Headless::Advance(1000);
    Headless::Click(list->m_hWnd, 0, 30, 3 * h + 4);
    EXPECT_EQ(combo.DroppedList(), nullptr);
    EXPECT_EQ(combo.GetCurSel(), 3);
    // The order matters: the list has closed before the change of selection is told.
    EXPECT_EQ(log, (Log{N(20, CBN_DROPDOWN), N(20, CBN_CLOSEUP), N(20, CBN_SELCHANGE)}));
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    // A press anywhere else closes it without a choice.
    log.clear();
    Headless::Advance(1000);
    Headless::Click(combo.m_hWnd, 0, 50, 10);
    ASSERT_NE(combo.DroppedList(), nullptr);
    Headless::Advance(1000);
    Headless::Click(host.m_hWnd, 0, 300, 250);
    EXPECT_EQ(combo.DroppedList(), nullptr);
    EXPECT_EQ(combo.GetCurSel(), 3);
    EXPECT_EQ(log, (Log{N(20, CBN_DROPDOWN), N(20, CBN_CLOSEUP)}));
}

TEST_F(ComboTest, KeysChooseWhileClosedAndWorkTheOpenList) {
    Make();
    combo.SetFocus();
    // The cases build on each other, starting from index 1 with the list closed. Down gives 2, two
    // Ups give 0, "t" finds triangle at 3 and End gives 4. VK_F1 + 3 is F4, which opens the list;
    // Up then Return takes 3 and closes it, and Alt+Down opens it again.
    struct Case {
        std::function<void()> keys;
        int selected;
        bool open;
    } cases[] = {
        {[] { Press(VK_DOWN); }, 2, false},
        {[] { Press(VK_UP), Press(VK_UP); }, 0, false},
        {[] { Headless::Type("t"); }, 3, false},
        {[] { Press(VK_END); }, 4, false},
        {[] { Press(VK_F1 + 3); }, 4, true},
        {[] { Press(VK_UP), Press(VK_RETURN, "", "\r"); }, 3, false},
        {[] { Headless::KeyDown(VK_MENU), Press(VK_DOWN), Headless::KeyUp(VK_MENU); }, 3, true},
        {[] { Press(VK_HOME), Press(VK_ESCAPE); }, 3, false},  // Esc keeps the old choice
    };
    for (const Case& c : cases) {
        c.keys();
        EXPECT_EQ(combo.GetCurSel(), c.selected);
        EXPECT_EQ(combo.DroppedList() != nullptr, c.open);
    }
    // Losing the focus closes the list.
    Press(VK_F1 + 3);
    ASSERT_NE(combo.DroppedList(), nullptr);
    // The combo had the focus while its list was open, so giving it to the host must close the
    // list.
    host.SetFocus();
    EXPECT_EQ(combo.DroppedList(), nullptr);
}

TEST_F(WidgetTest, EnterInADialogChoosesInAnOpenListAndPressesAFocusedButton) {
    class Dlg : public CDialog {
    public:
        Dlg() : CDialog(0) {}
        CComboBox combo;
        CButton ok, cancel;
        // Runs for each DoModalSized call, so the controls are made and filled afresh both times
        // the dialog is shown below. The combo is created first and takes the first keys; the tab
        // order goes on to OK and then Cancel.
        BOOL OnInitDialog() override {
            combo.Create(WS_VISIBLE | WS_TABSTOP, CRect(10, 10, 150, 32), this, 30);
            combo.AddString("one");
            combo.AddString("two");
            combo.SetCurSel(0);
            ok.Create("OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, CRect(10, 50, 80, 75), this, IDOK);
            cancel.Create("Cancel", WS_VISIBLE | WS_TABSTOP, CRect(90, 50, 160, 75), this, IDCANCEL);
            return TRUE;
        }
    } dlg;
    int chosen = -1;
    // The script is set before the dialog is shown, because DoModalSized returns only when the
    // dialog has ended.
    Headless::Script([&] {
        Press(VK_F1 + 3);
        Press(VK_DOWN);
        Press(VK_RETURN, "", "\r");  // into the list, not the dialog
        chosen = dlg.combo.GetCurSel();
        Press(VK_TAB), Press(VK_TAB);  // to Cancel
        // Return must press the focused Cancel and not the default OK button, so the dialog ends
        // with IDCANCEL.
        Press(VK_RETURN, "", "\r");
    });
    EXPECT_EQ(dlg.DoModalSized(200, 100, "Choose"), IDCANCEL);
    EXPECT_EQ(chosen, 1);
    host.ShowWindow(SW_HIDE);  // a borderless window lies above the dialog's frame
    Headless::Script([&] { Headless::Click(dlg.ok.m_hWnd, 0, 10, 10); });
    EXPECT_EQ(dlg.DoModalSized(200, 100, "Choose"), IDOK);
}

}  // namespace

// --- Accelerators -----------------------------------------------------------------------------------

#include "platform/win/resources.h"
#include "platform/x11/accel.h"

namespace {

// The first three entries name virtual keys with one modifier, and the last is a plain character.
// Ctrl+X and Shift+Delete share command 57635.
const char kAccel[] =
    "\"X\", 57635, VIRTKEY, CONTROL\n"
    "VK_DELETE, 57635, VIRTKEY, SHIFT\n"
    "VK_INSERT, 57634, VIRTKEY, CONTROL\n"
    "\"q\", 40001\n";
// The size leaves out the string's closing null, so the resource holds only the text.
kv::ResourceRegistrar g_accel("ACCELERATORS", 9128, reinterpret_cast<const uint8_t*>(kAccel), sizeof kAccel - 1);
// SOMETIMES is not a known modifier, and one bad entry must make the whole table fail to load.
const char kBroken[] = "\"X\", 57635, VIRTKEY, SOMETIMES\n";
kv::ResourceRegistrar g_broken("ACCELERATORS", 9129, reinterpret_cast<const uint8_t*>(kBroken), sizeof kBroken - 1);

// A window that translates its keys through a table, as the in-place edits do.
class Translating : public CWnd {
public:
    HACCEL table = nullptr;
    std::vector<std::string> got;
    // Returning TRUE means the key has become a command and goes no further, so DefWindowProc
    // below records no entry for it. With no table set, each message goes its normal way.
    BOOL PreTranslateMessage(MSG* msg) override {
        return table && TranslateAccelerator(m_hWnd, table, msg);
    }
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        // The high word of wParam is 1 for a command that comes from an accelerator and 0 for one
        // from a menu, so the recorded code shows where the command came from.
        got.push_back("command " + std::to_string(LOWORD(wp)) + " code " + std::to_string(HIWORD(wp)));
        return CWnd::OnCommand(wp, lp);
    }
    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        // Shift and Control are left out, as they are pressed only to form the combinations and
        // would clutter the expected list.
        if (message == WM_KEYDOWN && wp != VK_SHIFT && wp != VK_CONTROL) got.push_back("key " + std::to_string(wp));
        if (message == WM_CHAR) got.push_back("char " + std::to_string(wp));
        return CWnd::DefWindowProc(message, wp, lp);
    }
};

TEST_F(WidgetTest, AcceleratorsTurnKeysIntoCommands) {
    Translating w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, host.m_hWnd, nullptr));
    w.table = LoadAccelerators(AfxGetInstanceHandle(), MAKEINTRESOURCE(9128));
    ASSERT_NE(w.table, nullptr);
    EXPECT_EQ(LoadAccelerators(AfxGetInstanceHandle(), MAKEINTRESOURCE(9128)), w.table);  // loaded once
    w.SetFocus();
    Control('X');
    Press(VK_DELETE, "S");
    Press(VK_INSERT, "C");
    Press(VK_DELETE);          // no entry without Shift
    Headless::Type("q");       // a character entry
    // Plain Delete arrives as key 46. Typing q first sends a key press, 81, that matches no entry,
    // and then a character that does, so the command follows the key and no "char" entry appears.
    EXPECT_EQ(w.got, (std::vector<std::string>{"command 57635 code 1", "command 57635 code 1", "command 57634 code 1",
                                               "key 46", "key 81", "command 40001 code 1"}));
    // Damaged or missing tables are refused; a destroyed one translates nothing.
    EXPECT_EQ(LoadAccelerators(AfxGetInstanceHandle(), MAKEINTRESOURCE(9129)), nullptr);
    EXPECT_EQ(LoadAccelerators(AfxGetInstanceHandle(), MAKEINTRESOURCE(128)), nullptr);
    // The fields are flags, key and command, so F1 gives command 7.
    ACCEL entries[1] = {{FVIRTKEY, VK_F1, 7}};
    HACCEL made = CreateAcceleratorTable(entries, 1);
    w.table = made;
    w.got.clear();
    Press(VK_F1);
    EXPECT_TRUE(DestroyAcceleratorTable(made));
    EXPECT_FALSE(DestroyAcceleratorTable(made));
    // The window still holds the destroyed handle. Translation must refuse it, so F1 arrives as
    // the ordinary key 112.
    Press(VK_F1);
    EXPECT_EQ(w.got, (std::vector<std::string>{"command 7 code 1", "key 112"}));
}

}  // namespace
