// The front-panel controls: the Edit Control with its in-place edit, the Popup List Control
// with its list window, the Drop List Control with its menu; their records and drawing.
#include <functional>
#include "components/data/EditAreaBase.h"
#include "components/data/KVEdit.h"
#include "components/gui/Controls.h"
#include "tests/guicontrols/gui_fixture.h"

using namespace gt;

namespace {

// A negative id means a new request, numbered by NextId. Passing a fixed id instead lets a test
// send the same request twice, which is how SetTextTakesEachRequestOnceAndFiresNothing tells a
// repeat from a new one.
void Trigger(CInstBase* c, int in, int id = -1) { c->L2R_TriggerId(id < 0 ? c->NextId() : id, in); }

// Reads a string output under a fresh id, so the answer is asked for anew rather than as part of
// an earlier request.
std::string Str(CInstBase* c, int out) {
    CString s;
    c->GetOutput(out)->R2L_GetString(&s, c->NextId(), nullptr);
    return s.str();
}

}  // namespace

// Each case loads a record into a new component, compares the value it then holds, and saves it
// again. The two byte strings differ only for 16-bit text: it is read through the marker FF FE FF,
// a count and two bytes a character, but "hi" is written back as the count 2 and two single bytes.
TEST_F(GuiTest, ControlRecordsAreByteExactAndReadBack) {
    struct Case {
        const char* what;
        short type;
        Bytes record;
        std::string text;  // the text read back (Edit and Popup), or the index as text
        Bytes written;     // what the component writes then
    } cases[] = {
        {"edit text", 193, Rec().u8(5).raw({'h', 'e', 'l', 'l', 'o'}).b, "hello", Rec().u8(5).raw({'h', 'e', 'l', 'l', 'o'}).b},
        {"edit empty", 193, Rec().u8(0).b, "", Rec().u8(0).b},
        {"edit stored as 16-bit text", 193, Rec().u8(0xFF).u16(0xFFFE).u8(2).u16('h').u16('i').b, "hi",
         Rec().u8(2).raw({'h', 'i'}).b},
        {"popup text", 194, Rec().u8(3).raw({'t', 'w', 'o'}).b, "two", Rec().u8(3).raw({'t', 'w', 'o'}).b},
        {"drop list index", 237, Rec().i32(7).b, "7", Rec().i32(7).b},
        {"drop list negative index", 237, Rec().i32(-3).b, "-3", Rec().i32(-3).b},
    };
    for (const Case& c : cases) {
        CInstBase* comp = Add(design, c.type);
        ASSERT_TRUE(pt::LoadData(comp, c.record, 77)) << c.what;
        // The three component types keep their value in different members, so the casts pick the
        // one that fits and the index is turned into text for a common comparison.
        std::string got;
        if (auto* e = dynamic_cast<CInstEditControl*>(comp)) got = e->m_text.str();
        if (auto* p = dynamic_cast<CInstPopupListControl*>(comp)) got = p->m_text.str();
        if (auto* d = dynamic_cast<CInstDropListControl*>(comp)) got = std::to_string(d->m_selected);
        EXPECT_EQ(got, c.text) << c.what;
        EXPECT_EQ(pt::SaveData(comp), c.written) << c.what;
    }
    // A record cut short fails the load.
    EXPECT_FALSE(pt::LoadData(Add(design, 193), Rec().u8(9).raw({'a', 'b'}).b, 77));
    // The index takes four bytes and the record has two, so the load must report failure.
    EXPECT_FALSE(pt::LoadData(Add(design, 237), Rec().u16(1).b, 77));
}

// An Edit Control with the panel on input 0 and its area on input 1. Its outputs 1 (the text) and
// 2 (Is Editing) go to tap inputs 0 and 1, so Count(0) counts text triggers and Count(1) the
// starts and ends of editing.
class EditControlTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        edit = static_cast<CInstEditControl*>(Add(design, 193));
        Connect(design, gui, 0, edit, 0);
        Connect(design, Text(design, "2,3,10,2"), 0, edit, 1);
        tap = AddTap({PinCode::Boolean, PinCode::String}, {PinCode::String, PinCode::Boolean});
        Connect(design, edit, 1, tap, 0);
        Connect(design, edit, 2, tap, 1);
        // Whatever the linking itself sent is dropped, so that the tests count from zero.
        tap->triggers.clear();
    }
    // The tap serves as a source here too: its Boolean output 0 feeds input 6. With it on, output
    // 1 fires once when the edit ends instead of at each keystroke. The value is set before the
    // link is made, and triggers from the linking are cleared.
    void OnFinish(bool on) {
        tap->b[0] = on;
        Connect(design, tap, 0, edit, 6);
        tap->triggers.clear();
    }
    // The in-place edit is a child of the editor window with control id 4, so a null result means
    // that no edit is open.
    CWnd* Window() { return editor.GetDlgItem(4); }

    CInstEditControl* edit = nullptr;
    Tap* tap = nullptr;
};

TEST_F(EditControlTest, APressOpensTheEditOverTheAreaAndEveryKeystrokeFires) {
    // The member is set directly, past the inputs, so nothing fires and the edit starts with a
    // known text.
    edit->m_text = "old";
    Mouse(0, 5, 4);
    ASSERT_NE(Window(), nullptr);
    // The area (2, 3, 10, 2) at zoom 8 starts at window pixel (104, 112); the edit lies inside
    // it by a pixel and a half.
    EXPECT_EQ(ChildRect(editor, 4), CRect(105, 113, 183, 127));
    EXPECT_EQ(tap->Order(), (std::vector<int>{1})) << "Is Editing, and no text change for the text put in";
    EXPECT_TRUE(edit->GetOutput(2)->R2L_GetBoolean(edit->NextId()));
    // Type and Press name no window, so the input below depends on the edit having taken the
    // focus.
    EXPECT_EQ(CWnd::GetFocus(), Window());

    Headless::Type("ab");  // replaces the selected text
    EXPECT_EQ(Str(edit, 1), "ab");
    // One trigger a character: "a" replaces the selected "old" and "b" is added to it, which makes
    // two.
    EXPECT_EQ(tap->Count(0), 2);
    Press(VK_RETURN, "\r");
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(tap->Count(0), 2) << "nothing more at the end";
    EXPECT_EQ(tap->Count(1), 2) << "Is Editing again at the end";
    EXPECT_FALSE(edit->GetOutput(2)->R2L_GetBoolean(edit->NextId()));
    // The number before the colon matches the edit's control id; a single entry means the editor
    // was told of the end once.
    EXPECT_EQ(editor.notifies, (std::vector<std::string>{"4:1"}));
    EXPECT_GT(editor.redraws, 0);
}

TEST_F(EditControlTest, EveryWayOfEndingEndsOnceAndEscPutsTheTextBack) {
    struct Case {
        const char* what;
        bool onFinish;
        std::function<void()> end;
        std::string text;
        // Typing "xy" makes two changes, and Esc a third because putting "old" back is a change as
        // well. With On Finish set, the keystrokes are silent and the end alone fires, whichever
        // key ended the edit.
        int changes;  // triggers of output 1
    } cases[] = {
        {"enter", false, [] { Press(VK_RETURN, "\r"); }, "xy", 2},
        {"tab", false, [] { Press(VK_TAB, "\t"); }, "xy", 2},
        {"esc restores", false, [] { Press(VK_ESCAPE, "\x1b"); }, "old", 3},
        {"focus lost", false, [] { Headless::FocusAway(); }, "xy", 2},
        {"click outside", false, [this] { Headless::Click(editor.m_hWnd, 0, 400, 300); }, "xy", 2},
        {"on finish: enter", true, [] { Press(VK_RETURN, "\r"); }, "xy", 1},
        {"on finish: esc", true, [] { Press(VK_ESCAPE, "\x1b"); }, "old", 1},
    };
    // The cases share one component, so the text and the records are reset each time round. The
    // link that OnFinish makes is not taken away, so cases without it must stand before those with
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->m_text = "old";
        editor.notifies.clear();
        if (c.onFinish) OnFinish(true);
        // This has to come after OnFinish and before the press, so that the counts below cover
        // exactly one edit from opening to end.
        tap->triggers.clear();
        Mouse(0, 5, 4);
        ASSERT_NE(Window(), nullptr);
        Headless::Type("xy");
        c.end();
        EXPECT_EQ(Window(), nullptr);
        EXPECT_EQ(edit->m_text.str(), c.text);
        EXPECT_EQ(tap->Count(0), c.changes);
        // Is Editing fires once when the edit opens and once when it ends, for each way of ending.
        EXPECT_EQ(tap->Count(1), 2);
        // Taking down a window that has the focus moves the focus away, which is an ending of its
        // own; a second notification here would mean that the edit had ended twice.
        EXPECT_EQ(editor.notifies, (std::vector<std::string>{"4:1"}));
    }
}

// Nothing is typed, so the single trigger comes from the end of the edit and not from a comparison
// of the old and new text.
TEST_F(EditControlTest, OnFinishFiresOnceEvenWithoutAChange) {
    OnFinish(true);
    Mouse(0, 5, 4);
    ASSERT_NE(Window(), nullptr);
    Press(VK_RETURN, "\r");
    EXPECT_EQ(tap->Count(0), 1);
}

TEST_F(EditControlTest, AClickInsideKeepsTheEditAndItsCapture) {
    Mouse(0, 5, 4);
    CWnd* window = Window();
    ASSERT_NE(window, nullptr);
    Headless::Click(window->m_hWnd, 0, 5, 5);
    EXPECT_EQ(Window(), window);
    // While the edit holds the capture, a press elsewhere is still delivered to it, which lets a
    // click outside end it. A click inside must therefore not give the capture up.
    EXPECT_EQ(CWnd::GetCapture(), window);
    // The wheel and the right button do nothing.
    Headless::Wheel(window->m_hWnd, 120, 5, 5);
    Headless::Click(window->m_hWnd, 1, 5, 5);
    EXPECT_EQ(Window(), window);
    EXPECT_TRUE(editor.notifies.empty());
}

// The probe sits behind the control on output 0 and records the mouse events that reach it. An
// event the control does not take must arrive there exactly once, and one it takes must not arrive
// at all.
TEST_F(EditControlTest, PressesItDoesNotTake) {
    CInstBase* behind = AddProbe(design);
    Connect(design, edit, 0, behind, 0);
    auto* probe = static_cast<pt::Probe*>(behind);
    struct Case {
        const char* what;
        int code;
        float x, y;
        bool dragOwner;
    } cases[] = {
        {"outside the area", 0, 1, 4, false},
        {"a release", 1, 5, 4, false},
        {"a right press", 5, 5, 4, false},
        {"while another component drags", 0, 5, 4, true},
    };
    for (const Case& c : cases) {
        // In the last case the position and code would open the edit, but another component owns
        // the drag, and that alone must stop it.
        m_synth->m_pMouseCapture = c.dragOwner ? behind : nullptr;
        const size_t before = probe->mice.size();
        Mouse(c.code, c.x, c.y);
        EXPECT_EQ(Window(), nullptr) << c.what;
        EXPECT_EQ(probe->mice.size(), before + 1) << c.what << ": passed on";
    }
    // The last case leaves the probe as the owner of the drag, which would keep the next press
    // from being taken for the reason under test.
    m_synth->m_pMouseCapture = nullptr;
    // Without an editor window nothing opens, but the press is taken.
    m_synth->m_pEditorWnd = nullptr;
    const size_t before = probe->mice.size();
    Mouse(0, 5, 4);
    EXPECT_EQ(Window(), nullptr);
    // The count is unchanged: a press inside the area belongs to the control even when it has no
    // window to open an edit in.
    EXPECT_EQ(probe->mice.size(), before);
}

TEST_F(EditControlTest, SetTextTakesEachRequestOnceAndFiresNothing) {
    Tap* source = AddTap({PinCode::String});
    Connect(design, source, 0, edit, 5);
    tap->triggers.clear();
    source->s[0] = "first";
    Trigger(edit, 5, 500);
    EXPECT_EQ(edit->m_text.str(), "first");
    source->s[0] = "second";
    // The same id 500 again, so the new text "second" must not be read; id 501 below is a new
    // request and brings it in.
    Trigger(edit, 5, 500);
    EXPECT_EQ(edit->m_text.str(), "first");
    Trigger(edit, 5, 501);
    EXPECT_EQ(edit->m_text.str(), "second");
    EXPECT_TRUE(tap->triggers.empty());

    // Any bytes, NULs and a megabyte of text included, pass through the edit.
    std::string big(1 << 20, 'x');
    big[10] = '\0';
    source->s[0] = big;
    Trigger(edit, 5, 502);
    // The length counts past the NUL at position 10: a text handled as a C string would end after
    // ten characters.
    EXPECT_EQ(edit->m_text.GetLength(), 1 << 20);
    Mouse(0, 5, 4);
    ASSERT_NE(Window(), nullptr);
    // The text is selected when the edit opens, so without End the "z" would replace the whole of
    // it.
    Press(VK_END);
    Headless::Type("z");
    // A megabyte pasted from another program, NULs in it, goes in as far as the edit takes it.
    std::string pasted(1 << 20, 'p');
    pasted[100] = '\0';
    Headless::SetForeignClipboard(pasted);
    Headless::KeyDown(VK_CONTROL);
    // The control character 0x16 is what Ctrl+V produces, sent along with the key as a keyboard
    // would.
    Press('V', "\x16");
    Headless::KeyUp(VK_CONTROL);
    Press(VK_RETURN, "\r");
    EXPECT_EQ(Window(), nullptr);
    // How much of the text the edit takes is left open, so only a lower bound is held: more than
    // the ten characters before the first NUL.
    EXPECT_GT(edit->m_text.GetLength(), 10);
}

TEST_F(EditControlTest, TheFaceShowsTheTextInItsAreaInItsColour) {
    // The four numbers are alpha, red, green and blue, so this is opaque red, the colour counted
    // below.
    Connect(design, Text(design, "(255:255:0:0)"), 0, edit, 3);
    edit->m_text = "MMMMMMMM";
    Gdiplus::Bitmap* picture = Render();
    ASSERT_NE(picture, nullptr);
    // Ink in the area (16..96, 24..40 px), red; none outside.
    int red = 0;
    for (int y = 24; y < 40; ++y)
        for (int x = 16; x < 96; ++x) red += (PixelOf(picture, x, y) & 0xFFFFFF) == 0xFF0000;
    // Only pure red pixels are counted. Smoothed edges of the letters blend with the background,
    // so the limit is kept well below the ink that eight wide letters give.
    EXPECT_GT(red, 20);
    // These two checks cover the rows above 22 and from 42 down, leaving two pixels of tolerance
    // around the area's rows 24 to 40.
    EXPECT_EQ(CountOther(picture, 0, 0, 300, 22, 0), 0);
    EXPECT_EQ(CountOther(picture, 0, 42, 300, 200, 0), 0);

    // A typeface that is not installed draws nothing; the edit opens all the same.
    CFontHolder missing;
    missing.m_pFont = new Gdiplus::Font(L"NoSuchFace", 12, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Tap* font = AddTap({PinCode::Font});
    font->fonts[0] = &missing;
    // The link is kept so that the font can be taken away again before the next part.
    CLink* fontLink = Connect(design, font, 0, edit, 2);
    EXPECT_EQ(CountOther(Render(), 0, 0, 300, 200, 0), 0);
    Mouse(0, 5, 4);
    EXPECT_NE(Window(), nullptr);
    // Ends the edit, so that the part below starts with none open.
    Press(VK_ESCAPE, "\x1b");
    Disconnect(fontLink);

    // Without an Area nothing is drawn, and the draw stops here.
    pt::Probe* behind = AddProbe(design);
    behind->fill = 0xFF00FF00;
    behind->area = CAreaF{0, 0, 4, 4};
    Connect(design, edit, 0, behind, 0);
    // The probe fills squares 0 to 4, which is pixels 0 to 32 at zoom 8, so (8, 8) shows that the
    // draw is passed on while the Area is linked.
    EXPECT_EQ(PanelPixel(8, 8), 0xFF00FF00u);
    Disconnect(edit->GetInput(1)->GetLink(0));
    // The green of the probe must be gone as well: without an Area the control does not hand the
    // draw to what lies behind it.
    EXPECT_EQ(CountOther(Render(), 0, 0, 300, 200, 0), 0);
}

// ---------------------------------------------------------------- popup list

class PopupListTest : public GuiTest {
protected:
    // The source's output 0 feeds the options to input 5, and its output 2 is there for a test to
    // link to input 7, the index. The list's text and index, outputs 1 and 2, go to tap inputs 0
    // and 1.
    void SetUp() override {
        GuiTest::SetUp();
        list = static_cast<CInstPopupListControl*>(Add(design, 194));
        Connect(design, gui, 0, list, 0);
        Connect(design, Text(design, "2,3,10,2"), 0, list, 1);
        source = AddTap({PinCode::String, PinCode::Int, PinCode::Int});
        Connect(design, source, 0, list, 5);
        tap = AddTap({}, {PinCode::String, PinCode::Int});
        Connect(design, list, 1, tap, 0);
        Connect(design, list, 2, tap, 1);
    }
    // Setting the source's string alone changes nothing in the list; the trigger on input 5 makes
    // it read the options. The tap is emptied afterwards, so a test sees what follows the loading.
    void Options(const std::string& text) {
        source->s[0] = text;
        Trigger(list, 5);
        tap->triggers.clear();
    }
    // The list window object is a member of the component and can be examined at any time; its
    // m_hWnd is null while no list is shown.
    CKVGuiPopupList& Window() { return list->m_list; }
    // Gives the list's rectangle in the editor's client pixels, the same coordinates that the
    // mouse calls on the editor window use.
    CRect WindowRect() {
        CRect r;
        Window().GetWindowRect(&r);
        editor.ScreenToClient(&r);
        return r;
    }

    CInstPopupListControl* list = nullptr;
    Tap* source = nullptr;
    Tap* tap = nullptr;
};

TEST_F(PopupListTest, OptionsAndTheCurrentText) {
    Options("one,two,three");
    EXPECT_EQ(list->m_text.str(), "one") << "the first option when the text is none of them";
    Trigger(list, 5);
    source->i[2] = 2;
    Connect(design, source, 2, list, 7);
    // Indexes count from 0, so 2 selects "three", and 3 is already past the end.
    Trigger(list, 7);
    EXPECT_EQ(Str(list, 1), "three");
    EXPECT_EQ(list->GetOutput(2)->R2L_GetInt(list->NextId()), 2);
    source->i[2] = 3;  // not an option: ignored
    Trigger(list, 7);
    EXPECT_EQ(Str(list, 1), "three");
    // The current text is what survives a reload, and the index follows it: "three" moves from
    // place 2 to place 1. When the text is not among the new options, as with "x,y", the first one
    // is taken.
    Options("a,three,b");
    EXPECT_EQ(Str(list, 1), "three");
    EXPECT_EQ(list->GetOutput(2)->R2L_GetInt(list->NextId()), 1);
    Options("x,y");
    EXPECT_EQ(Str(list, 1), "x");
    Options("");
    EXPECT_EQ(Str(list, 1), "");
    EXPECT_EQ(list->GetOutput(2)->R2L_GetInt(list->NextId()), 0);
    EXPECT_TRUE(tap->triggers.empty()) << "reloading fires nothing";
}

TEST_F(PopupListTest, AShortListOpensOverTheControlAndAReleaseChooses) {
    Options("one,two,three");
    list->m_text = "two";
    Mouse(0, 5, 4);
    ASSERT_NE(Window().m_hWnd, nullptr);
    // The row height is read from the list, and the positions below are worked out from it instead
    // of from fixed pixels.
    const int ih = Window().m_itemHeight;
    ASSERT_GT(ih, 0);
    EXPECT_EQ(Window().m_visibleRows, 3);
    // "two" (row 1 of 3) opens over the control: the window starts a row above it.
    const CRect r = WindowRect();
    EXPECT_EQ(r.left, 104);
    EXPECT_EQ(r.top, 113 - ih);
    // Three rows and a frame of one pixel at the top and at the bottom.
    EXPECT_EQ(r.Height(), 3 * ih + 2);
    EXPECT_EQ(r.Width(), 81) << "as wide as the control when its texts are narrower";
    // With the capture, the list gets the moves and releases that the test sends through the
    // editor window.
    EXPECT_EQ(CWnd::GetCapture(), &Window());

    // Row 2 begins at top + 1 + 2 * ih, below the frame and two rows, so this point lies one pixel
    // inside it.
    Headless::MouseMove(editor.m_hWnd, r.left + 5, r.top + 2 * ih + 2);
    EXPECT_EQ(Window().m_highlighted, 2);
    // The highlighted row in the highlight colour, the others on the background, a dark frame.
    HWND popup = Window().m_hWnd;
    // Sampled near the right edge, inside the frame but beyond the short texts, so that no letter
    // is hit.
    EXPECT_EQ(Headless::Pixel(popup, r.Width() - 3, 2 * ih + ih / 2), 0xFF3269C3u);
    EXPECT_EQ(Headless::Pixel(popup, r.Width() - 3, ih / 2), 0xFFFFFFFFu);
    EXPECT_NE(Headless::Pixel(popup, 0, 0), 0xFFFFFFFFu);
    Headless::MouseUp(editor.m_hWnd, 0, r.left + 5, r.top + 2 * ih + 2);
    EXPECT_EQ(Window().m_hWnd, nullptr);
    EXPECT_EQ(Str(list, 1), "three");
    // The text output fires before the index output.
    EXPECT_EQ(tap->Order(), (std::vector<int>{0, 1}));

    // A release outside the list chooses nothing.
    tap->triggers.clear();
    Mouse(0, 5, 4);
    ASSERT_NE(Window().m_hWnd, nullptr);
    Headless::MouseMove(editor.m_hWnd, 500, 400);
    Headless::MouseUp(editor.m_hWnd, 0, 500, 400);
    EXPECT_EQ(Window().m_hWnd, nullptr);
    EXPECT_EQ(Str(list, 1), "three");
    EXPECT_TRUE(tap->triggers.empty());
}

TEST_F(PopupListTest, ALongListShowsEightRowsAroundTheCurrentOneAndScrolls) {
    std::string options;
    for (int i = 0; i < 20; ++i) options += (i ? "," : "") + std::string("item") + std::to_string(i);
    Options(options);
    list->m_text = "item19";
    Mouse(0, 5, 4);
    ASSERT_NE(Window().m_hWnd, nullptr);
    const int ih = Window().m_itemHeight;
    EXPECT_EQ(Window().m_visibleRows, 8);
    // Centring would start four rows above the current one, at 15, but only 20 - 8 = 12 leaves a
    // full window of rows.
    EXPECT_EQ(Window().m_firstVisible, 12);
    const CRect r = WindowRect();
    // With row 12 at the top, row 19 is seven rows further down, so the window starts seven rows
    // above the control.
    EXPECT_EQ(r.top, 113 - 7 * ih) << "row 19 is the last shown, over the control";
    EXPECT_EQ(r.Height(), 8 * ih + 2);

    // Above the list it scrolls up a row every tick until the pointer comes back.
    Headless::MouseMove(editor.m_hWnd, r.left + 5, r.top + 5);
    Headless::MouseMove(editor.m_hWnd, r.left + 5, r.top - 10);
    EXPECT_EQ(Window().m_highlighted, -1);
    Headless::Advance(350);
    // Three ticks fit into the 350 ms, taking the first row from 12 to 9.
    EXPECT_EQ(Window().m_firstVisible, 9);
    Headless::MouseMove(editor.m_hWnd, r.left + 5, r.top + 5);
    Headless::Advance(500);
    EXPECT_EQ(Window().m_firstVisible, 9);
    // The pointer is back on the top row of the window, which now shows item 9; the release below
    // chooses that one.
    EXPECT_EQ(Window().m_highlighted, 9);
    Headless::MouseUp(editor.m_hWnd, 0, r.left + 5, r.top + 5);
    EXPECT_EQ(Str(list, 1), "item9");
}

// The first row is the item less half the visible rows, held between 0 and count - visible: 10 - 4
// = 6, 1 - 4 becomes 0, and 19 - 4 = 15 becomes 12. No window is needed, since the members are
// filled in directly.
TEST_F(PopupListTest, SelectStringCentresTheItemWithinTheList) {
    CKVGuiPopupList& w = Window();
    struct Case {
        int count, visible;
        const char* text;
        int highlighted, first;
    } cases[] = {
        {20, 8, "i10", 10, 6}, {20, 8, "i1", 1, 0}, {20, 8, "i19", 19, 12}, {3, 3, "i2", 2, 0}, {20, 8, "nope", -1, 0},  // nothing else changes
    };
    for (const Case& c : cases) {
        // The items and the visible rows are set for each case but m_firstVisible is not, so it
        // carries over from the case before. The order matters for "nope", which expects the 0
        // left by "i2".
        w.m_items.clear();
        for (int i = 0; i < c.count; ++i) w.m_items.push_back(CString(("i" + std::to_string(i)).c_str()));
        w.m_visibleRows = c.visible;
        w.SelectString(c.text);
        EXPECT_EQ(w.m_highlighted, c.highlighted) << c.text;
        EXPECT_EQ(w.m_firstVisible, c.first) << c.text;
    }
}

// ---------------------------------------------------------------- drop list

class DropListTest : public GuiTest {
protected:
    // The source gives the options to input 3 and the corner (3, 4) to inputs 1 and 2; its output
    // 3, the checked index, is linked by the tests that need it. The options are loaded before the
    // tap is linked, so that loading does not reach it.
    void SetUp() override {
        GuiTest::SetUp();
        drop = static_cast<CInstDropListControl*>(Add(design, 237));
        Connect(design, gui, 0, drop, 0);
        source = AddTap({PinCode::String, PinCode::Float, PinCode::Float, PinCode::Int});
        source->s[0] = "red,green,blue";
        source->f[1] = 3;
        source->f[2] = 4;
        Connect(design, source, 0, drop, 3);
        Connect(design, source, 1, drop, 1);
        Connect(design, source, 2, drop, 2);
        Trigger(drop, 3);
        tap = AddTap({}, {PinCode::String, PinCode::Int});
        Connect(design, drop, 0, tap, 0);
        Connect(design, drop, 1, tap, 1);
    }
    CInstDropListControl* drop = nullptr;
    Tap* source = nullptr;
    Tap* tap = nullptr;
};

TEST_F(DropListTest, TheMenuShowsTheOptionsAtItsCornerAndAChoiceSelects) {
    source->i[3] = 1;
    Connect(design, source, 3, drop, 5);
    tap->triggers.clear();
    // The choice is scripted before the menu opens, as the menu is answered while it is up. 64002
    // is the id of the third item, index 2.
    Headless::ChooseMenuItem(64002);
    Trigger(drop, 4);
    // Lets waiting window messages run, so that the menu's answer has reached the component before
    // the checks.
    kv::wnd::Pump();
    ASSERT_EQ(Headless::Menus().size(), 1u);
    const kv::wnd::MenuRecord& menu = Headless::Menus()[0];
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[2].id, 64002u);
    EXPECT_EQ(menu.items[1].text.str(), "green");
    EXPECT_TRUE(menu.items[1].flags & MF_CHECKED);
    EXPECT_FALSE(menu.items[0].flags & MF_CHECKED);
    // (3, 4) on the panel at zoom 8: window pixel (8 * 14, 8 * 15), rounded.
    CPoint at(112, 120);
    // The menu is placed in screen pixels, so the expected client point has to be converted first.
    editor.ClientToScreen(&at);
    EXPECT_EQ(menu.x, at.x);
    EXPECT_EQ(menu.y, at.y);
    EXPECT_TRUE(menu.flags & TPM_RIGHTBUTTON);

    // Input 5 still says 1, yet the choice stands: the input marks an item when it is read but
    // does not hold the selection there.
    EXPECT_EQ(drop->m_selected, 2);
    EXPECT_EQ(Str(drop, 0), "blue");
    EXPECT_EQ(tap->Order(), (std::vector<int>{0, 1}));
    EXPECT_EQ(drop->GetOutput(2)->R2L_GetInt(drop->NextId()), 3);
}

TEST_F(DropListTest, AMenuClosedWithoutAChoiceChangesNothingLater) {
    source->i[3] = 1;
    Connect(design, source, 3, drop, 5);
    tap->triggers.clear();
    // 0 stands for a menu closed without a choice, so no command follows from it.
    Headless::ChooseMenuItem(0);
    Trigger(drop, 4);
    kv::wnd::Pump();
    EXPECT_EQ(drop->m_selected, 1);
    ASSERT_TRUE(editor.menu.IsPending()) << "waits for the next command";
    // The next command is not one of the menu's: nothing is selected.
    editor.SendMessage(WM_COMMAND, 5, 0);
    // Any one command ends the waiting, even a foreign one; otherwise a later command could be
    // taken for the answer to this menu.
    EXPECT_FALSE(editor.menu.IsPending());
    EXPECT_EQ(drop->m_selected, 1);
    EXPECT_TRUE(tap->triggers.empty());
    // Without an editor window nothing opens.
    m_synth->m_pEditorWnd = nullptr;
    Trigger(drop, 4);
    // Still the one menu from the first trigger.
    EXPECT_EQ(Headless::Menus().size(), 1u);
}

// The two inputs treat a bad index differently. Reloading through input 3 turns a checked index
// outside the three options, such as 3 or -1, into 0, while input 5 on its own ignores the 7 and
// keeps the 1 selected before.
TEST_F(DropListTest, ReloadAndTheCheckedItemKeepTheIndexInRange) {
    Connect(design, source, 3, drop, 5);
    struct Case {
        int checked;
        int selected;
    } cases[] = {{2, 2}, {3, 0}, {-1, 0}, {0, 0}};
    for (const Case& c : cases) {
        source->i[3] = c.checked;
        Trigger(drop, 3);
        EXPECT_EQ(drop->m_selected, c.selected) << c.checked;
    }
    // Input 5 alone changes the index only within the options.
    source->i[3] = 1;
    Trigger(drop, 5);
    EXPECT_EQ(drop->m_selected, 1);
    source->i[3] = 7;
    Trigger(drop, 5);
    EXPECT_EQ(drop->m_selected, 1);
    // After loading, the list is built again and an index beyond it becomes 0.
    drop->m_selected = 9;
    // Without this, the reload would take the checked item from the link, and the stored index 9
    // would not be put to the test.
    Disconnect(drop->GetInput(5)->GetLink(0));
    drop->AfterLoad();
    EXPECT_EQ(drop->m_selected, 0);
    EXPECT_EQ(Str(drop, 0), "red");
}

// ---------------------------------------------------------------- value components' in-place edit

TEST_F(GuiTest, TheValueEditOpensOverTheEditAreaAndEndsOnce) {
    auto* text = dynamic_cast<CInstEditAreaBase*>(Add(design, 88, 5, 6));
    ASSERT_NE(text, nullptr);
    Tap* t = AddTap({}, {PinCode::String});
    Connect(design, text, 0, t, 0);
    CStringArray v;
    v.Add("abc");
    text->SetValueStrings(v);
    // Setting the value may fire the output; the count below must begin with the press.
    t->triggers.clear();
    CSymbolArea* area = text->m_pSymbol->FindArea("editArea");
    ASSERT_NE(area, nullptr);

    CMouseEvent down;
    down.m_code = 0;
    // The view is scrolled by 8 pixels before the press, since the edit is placed when it opens;
    // the same 8 is subtracted in the expected left edge.
    design->m_originX = 8;
    text->OnMouse(&down);
    CKVEdit* edit = text->m_pEdit;
    ASSERT_NE(edit, nullptr);
    // The area's position is relative to the component, which stands at (5, 6), so both are added
    // before scaling by 8 pixels a square.
    const float left = 8 * (5 + area->m_x) - 8, top = 8.0f * (6 + area->m_y);
    EXPECT_EQ(ChildRect(editor, 1), CRect(int(left + 1.5f), int(top + 1.5f), int(left + 8 * text->m_editWidth - 0.5f),
                                          int(top + 8 * area->m_height - 0.5f)));
    {
        // The edit lies on the white field the schematic draws for the box, corner to corner.
        Gdiplus::Bitmap drawn(400, 200, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics g(&drawn);
        g.Clear(Gdiplus::Color(0xFF000000));
        text->Draw(&g, 8.0f, nullptr, nullptr);
        const CRect r = ChildRect(editor, 1);
        // The bitmap is drawn without scrolling, so the origin is added back to turn a window
        // pixel into a bitmap pixel. The right and bottom edges of a rectangle lie outside it,
        // hence the - 1 at the corners.
        const int ox = int(design->m_originX);
        for (const POINT p : {POINT{r.left, r.top}, POINT{r.right - 1, r.top}, POINT{r.left, r.bottom - 1},
                              POINT{r.right - 1, r.bottom - 1}})
            EXPECT_EQ(PixelOf(&drawn, p.x + ox, p.y), 0xFFFFFFFFu) << p.x << "," << p.y;
    }
    text->OnMouse(&down);
    EXPECT_EQ(text->m_pEdit, edit) << "one edit at a time";
    EXPECT_TRUE(t->triggers.empty()) << "the value put into the edit sends nothing";

    Headless::Type("xyz");
    EXPECT_EQ(text->m_editText.str(), "xyz");
    // One for each typed character; the press that opened the edit and the second press added
    // none.
    EXPECT_EQ(t->Count(0), 3);
    Press(VK_RETURN, "\r");
    EXPECT_EQ(text->m_pEdit, nullptr);
    EXPECT_EQ(editor.GetDlgItem(1), nullptr);
    ASSERT_EQ(editor.changes.size(), 1u);
    EXPECT_EQ(editor.changes[0].oldText.str(), "abc");
    EXPECT_EQ(editor.changes[0].newText.str(), "xyz");
    EXPECT_EQ(editor.notifies, (std::vector<std::string>{"1:1"}));
    EXPECT_EQ(t->Count(0), 3) << "nothing sent at the end";

    // Esc puts the text back, Tab reports next; a component that goes ends its edit.
    text->OnMouse(&down);
    Headless::Type("q");
    Press(VK_ESCAPE, "\x1b");
    EXPECT_EQ(text->m_editText.str(), "xyz");
    // Esc is recorded as a change too. The new text is "xyz", the value from when this edit
    // opened, not the "abc" of the first one.
    ASSERT_EQ(editor.changes.size(), 2u);
    EXPECT_EQ(editor.changes[1].newText.str(), "xyz");
    text->OnMouse(&down);
    Press(VK_TAB, "\t");
    ASSERT_EQ(editor.changes.size(), 3u);
    EXPECT_EQ(editor.changes[2].a, 1);
    text->OnMouse(&down);
    ASSERT_NE(text->m_pEdit, nullptr);
    // The component is taken out of the schematic before it is deleted, so that the schematic
    // keeps no pointer to it. Its edit is still open at this point, and deleting the component has
    // to take the window down.
    design->GetSchematic()->RemoveComponent(text);
    delete text;
    EXPECT_EQ(editor.GetDlgItem(1), nullptr);
    // An edit ended by the deletion of its component records no change, so the count stays at
    // three.
    EXPECT_EQ(editor.changes.size(), 3u);
}
