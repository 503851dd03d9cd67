// Text and Multi-line Edit: records, the text read as values, MIDI texts, the in-place editor and
// the box; and the code component's editor window.
#include <cmath>
#include <cstring>
#include <thread>
#include "components/dsp/CodeComponent.h"
#include "components/gui/TextComponents.h"
#include "tests/guicontrols/gui_fixture.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watchdog.h"

using namespace gt;

namespace {

Rec& F(Rec& r, float f) { return r.f32(f); }

}  // namespace

class TextTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        text = static_cast<CInstTextEntry*>(Add(design, 236, 20, 5));
        ASSERT_NE(text, nullptr);
        tap = AddTap({}, {PinCode::String});
        Connect(design, text, 0, tap, 0);
        tap->triggers.clear();
    }
    void Set(const char* value) {
        CStringArray v;
        v.Add(value);
        text->SetValueStrings(v);
    }
    CWnd* Editor() { return editor.GetDlgItem(2); }
    void Open() {
        CMouseEvent e;
        e.m_code = 0;
        text->OnMouse(&e);
    }

    CInstTextEntry* text = nullptr;
    Tap* tap = nullptr;
};

TEST_F(TextTest, RecordReadsBackAndADamagedSizeStaysInTheSchematic) {
    struct Case {
        const char* what;
        float width, height;
        float boxWidth, boxHeight;
    } cases[] = {
        {"plain", 12, 6, 12, 6},
        {"too small", 0.5f, -3, 1, 1},
        {"not a number", NAN, INFINITY, 1, 1},
        {"huge", 1e30f, 300, 255, 255},
    };
    for (const Case& c : cases) {
        Rec r;
        F(F(r, c.width), c.height).u8(2).raw({'h', 'i'});
        ASSERT_TRUE(pt::LoadData(text, r.b, 77)) << c.what;
        EXPECT_FLOAT_EQ(text->m_boxWidth, c.boxWidth) << c.what;
        EXPECT_FLOAT_EQ(text->m_boxHeight, c.boxHeight) << c.what;
        EXPECT_EQ(text->m_text.str(), "hi");
        EXPECT_EQ(text->GetOutput(0)->m_x, int(c.boxWidth + 2)) << "the output follows the box";
    }
    Rec r;
    F(F(r, 12), 6).u8(2).raw({'h', 'i'});
    ASSERT_TRUE(pt::LoadData(text, r.b, 77));
    EXPECT_EQ(pt::SaveData(text), r.b);
    EXPECT_FALSE(pt::LoadData(text, Rec().f32(1).b, 77)) << "cut short";

    // Resizing keeps the box at least a square.
    text->SetSize(3, 2);
    EXPECT_FLOAT_EQ(text->m_boxWidth, 1);
    EXPECT_FLOAT_EQ(text->m_boxHeight, 1);
    int x, y, w, h;
    text->SetSize(14, 16);
    text->GetBounds(&x, &y, &w, &h, 8);
    EXPECT_EQ(CRect(x, y, x + w, y + h), CRect(19 * 8, 4 * 8, 19 * 8 + 14 * 8, 4 * 8 + 16 * 8));
}

TEST_F(TextTest, TheTextReadAsValues) {
    struct Case {
        const char* text;
        CAreaF area;
        UINT colour;
        bool boolean;
    } cases[] = {
        {"10,20,30,40", {10, 20, 30, 40}, 0xFFFFFFFF, false},
        {"5", {0, 0, 0, 5}, 0xFFFFFFFF, false},
        {"(128:255:0:0)", {0, 0, 0, 0}, 0x80FF0000, false},
        {"(1:2:3)", {0, 0, 0, 0}, 0xFFFFFFFF, false},
        {"(300:-5:0:0)", {0, 0, 0, 0}, 0xFF000000, false},
        {"yes", {0, 0, 0, 0}, 0xFFFFFFFF, true},
        {"On", {0, 0, 0, 0}, 0xFFFFFFFF, true},
        {"t", {0, 0, 0, 0}, 0xFFFFFFFF, true},
        {"true ", {0, 0, 0, 0}, 0xFFFFFFFF, false},
        {"1", {0, 0, 0, 1}, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        Set(c.text);
        CAreaF* a = text->GetOutput(0)->R2L_GetArea(text->NextId());
        ASSERT_NE(a, nullptr);
        EXPECT_FLOAT_EQ(a->x, c.area.x) << c.text;
        EXPECT_FLOAT_EQ(a->height, c.area.height) << c.text;
        EXPECT_EQ(*text->GetOutput(0)->R2L_GetColor(text->NextId()), c.colour) << c.text;
        EXPECT_EQ(text->GetOutput(0)->R2L_GetBoolean(text->NextId()), c.boolean) << c.text;
    }
    Set("RED,3,dash");
    CPenHolder* pen = text->GetOutput(0)->R2L_GetPen(text->NextId(), 2.0f);
    ASSERT_TRUE(pen && pen->m_pPen);
    EXPECT_FLOAT_EQ(pen->m_pPen->GetWidth(), 6);
    EXPECT_EQ(pen->m_pPen->GetDashStyle(), Gdiplus::DashStyleDash);
    Set("Courier");
    CFontHolder* font = text->GetOutput(0)->R2L_GetFont(text->NextId(), 3.0f);
    ASSERT_TRUE(font && font->m_pFont);
    EXPECT_FLOAT_EQ(font->m_pFont->GetSize(), 3);
    // A face that is not installed gives a font that draws nothing.
    Set("NoSuchFace,2,bold");
    font = text->GetOutput(0)->R2L_GetFont(text->NextId(), 1.0f);
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->m_pFont && font->m_pFont->IsAvailable());
}

TEST_F(TextTest, MidiMessagesBecomeText) {
    struct Case {
        short status, channel, data1, data2;
        const char* text;
    } cases[] = {
        {144, 1, 60, 100, "NOTEON note=60 vel=100 ch=1"},
        {128, 2, 61, 0, "NOTEOFF note=61 vel=0 ch=2"},
        {176, 0, 7, 99, "CC data1=7 data2=99 ch=0"},
        {208, 3, 40, 0, "ATOUCH data1=40 data2=0 ch=3"},
        {224, 4, 0, 64, "PBEND bend=64 ch=4"},
        {192, 1, 5, 0, "PBEND bend=64 ch=4"},  // a program change leaves the text
    };
    for (const Case& c : cases) {
        tap->triggers.clear();
        text->L2R_MidiEvent(700, c.status, c.channel, c.data1, c.data2, 0);
        EXPECT_EQ(text->m_text.str(), c.text);
        ASSERT_EQ(tap->triggers.size(), 1u) << c.text;
        EXPECT_EQ(tap->triggers[0].first, 700) << "with the incoming id";
    }
}

// While the editor is open a MIDI message only shows in it, whichever thread brings it (in a
// plug-in the audio thread, never the window thread); closed, the output fires with the message's
// id. Another thread holds the engine lock, as the audio thread does, and leaves the editor's
// window to the window thread. The closed rows come after an editor was open and closed again.
TEST_F(TextTest, MidiIntoAnOpenEditorFiresNothingFromAnyThread) {
    kvtest::Watchdog watchdog;
    struct Case {
        const char* what;
        bool open, windowThread;
    } cases[] = {
        {"editor open, the window thread", true, true},
        {"editor open, another thread", true, false},
        {"editor closed, another thread", false, false},
        {"editor closed, the window thread", false, true},
    };
    int id = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watchdog.Step(c.what);
        Set("before");
        if (c.open) {
            Open();
            ASSERT_NE(Editor(), nullptr);
        }
        tap->triggers.clear();
        ++id;
        const short note = short(40 + id % 50);
        auto send = [&] {
            SynthLock lock;
            text->L2R_MidiEvent(id, 144, 1, note, 90, 0);
        };
        if (c.windowThread)
            send();
        else
            std::thread(send).join();
        const std::string shown = "NOTEON note=" + std::to_string(note) + " vel=90 ch=1";
        EXPECT_EQ(text->m_text.str(), shown);
        if (!c.open) {
            ASSERT_EQ(tap->triggers.size(), 1u) << "the output fires with the editor closed";
            EXPECT_EQ(tap->triggers[0].first, id) << "with the incoming id";
            continue;
        }
        if (!c.windowThread) {
            EXPECT_EQ(text->m_editWnd.GetText().str(), "before") << "the other thread left the editor alone";
        }
        EXPECT_TRUE(kvtest::WaitUntil(60, [&] {
            kv::wnd::Pump();
            return text->m_editWnd.GetText().str() == shown;
        })) << "the open editor shows the message";
        EXPECT_TRUE(tap->triggers.empty()) << "the output fired while the editor was open";
        Press(VK_ESCAPE, "\x1b");
        ASSERT_EQ(Editor(), nullptr) << "Esc closes the editor";
    }
}

TEST_F(TextTest, TheInPlaceEditorOpensOverTheFieldAndReportsItsEndOnce) {
    Set("first line");
    design->m_originX = 16;
    Open();
    ASSERT_NE(Editor(), nullptr);
    // Field at grid (21, 5), 10 x 14 squares, zoom 8, view origin (16, 0).
    EXPECT_EQ(ChildRect(editor, 2), CRect(8 * 21 - 16 + 1, 8 * 5 + 1, 8 * 21 - 16 + 80 - 1, 8 * 5 + 112 - 1));
    CWnd* window = Editor();
    Open();
    EXPECT_EQ(Editor(), window) << "a second press opens no second editor";

    tap->triggers.clear();
    Press(VK_END);
    Headless::Type("!");
    Press(VK_RETURN, "\r");
    Headless::Type("x");
    EXPECT_EQ(text->m_text.str(), "first line!\r\nx");
    EXPECT_EQ(tap->triggers.size(), 3u) << "every change";
    Press(VK_ESCAPE, "\x1b");
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(text->m_text.str(), "first line!\r\nx") << "Esc keeps what was typed";
    ASSERT_EQ(editor.changes.size(), 1u);
    EXPECT_EQ(editor.changes[0].component, text);
    EXPECT_EQ(editor.changes[0].oldText.str(), "first line");
    EXPECT_EQ(editor.changes[0].newText.str(), "first line!\r\nx");
    EXPECT_EQ(editor.changes[0].a + editor.changes[0].b, 0);

    // A click outside ends it with the flag; focus going elsewhere ends it too.
    Open();
    Headless::Click(editor.m_hWnd, 0, 600, 400);
    EXPECT_EQ(Editor(), nullptr);
    ASSERT_EQ(editor.changes.size(), 2u);
    EXPECT_EQ(editor.changes[1].b, 1);
    Open();
    Headless::FocusAway();
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(editor.changes.size(), 3u);
    // Clicks inside keep it open.
    Open();
    const CRect r = ChildRect(editor, 2);
    Headless::Click(editor.m_hWnd, 0, r.left + 4, r.top + 4);
    EXPECT_NE(Editor(), nullptr);
    EXPECT_EQ(editor.changes.size(), 3u);
}

TEST_F(TextTest, TheBoxDrawsItsFieldAndAnyTextWithoutFailing) {
    Set("Hello");
    Gdiplus::Bitmap canvas(400, 400, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&canvas);
    g.Clear(Gdiplus::Color(0xFFD0D0D0));
    text->Draw(&g, 8.0f, nullptr, nullptr);
    // Body at grid (20.5, 5) left of the field, field from (21, 5), text in its first line.
    EXPECT_EQ(PixelOf(&canvas, int(20.5f * 8), 8 * 10), 0xFF006000u);
    EXPECT_EQ(PixelOf(&canvas, 8 * 25, 8 * 15), 0xFFFFFFFFu);
    EXPECT_GT(CountOther(&canvas, 8 * 21 + 2, 8 * 5 + 2, 8 * 26, 8 * 5 + 16, 0xFFFFFFFF), 10);

    // A megabyte of text with NULs and control bytes in it draws, edits and ends.
    std::string big(1 << 20, 'a');
    for (size_t i = 0; i < big.size(); i += 997) big[i] = char(i % 32);
    text->m_text = CString(big.data(), int(big.size()));
    text->Draw(&g, 8.0f, nullptr, nullptr);
    Open();
    ASSERT_NE(Editor(), nullptr);
    Headless::Type("z");
    Press(VK_ESCAPE, "\x1b");
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_GT(text->m_text.GetLength(), 1 << 20);
}

TEST_F(GuiTest, MultiLineEditLivesWhileItsModuleIsShown) {
    auto* ml = static_cast<CInstMultiLineEdit*>(Add(design, 25, 4, 6));
    Tap* t = AddTap({PinCode::String}, {PinCode::String});
    Connect(design, ml, 0, t, 0);
    Connect(design, t, 0, ml, 0);
    t->triggers.clear();
    ml->m_text = "abc";
    ml->OnShowView(&editor, 8, 16, 8.0f);
    ASSERT_NE(ml->m_pWnd, nullptr);
    EXPECT_EQ(ChildRect(editor, 1), CRect(6 * 8 - 8, 8 * 8 - 16, 6 * 8 - 8 + 256, 8 * 8 - 16 + 304));
    EXPECT_EQ(t->Count(0), 1) << "the text put in fires";
    CString s;
    ml->GetOutput(0)->R2L_GetString(&s, ml->NextId(), nullptr);
    EXPECT_EQ(s.str(), "abc") << "and can be read";

    ml->m_pWnd->SetFocus();
    Headless::Type("d");
    EXPECT_EQ(ml->m_text.GetLength(), 4);
    EXPECT_EQ(t->Count(0), 2);
    t->s[0] = "new";
    ml->L2R_TriggerId(ml->NextId(), 0);
    CString shown;
    ml->m_pWnd->GetWindowText(shown);
    EXPECT_EQ(shown.str(), "new");
    ml->OffsetPosition(1, 2, 0);
    EXPECT_EQ(ChildRect(editor, 1).TopLeft(), CPoint(48, 64));
    ml->OnHideView();
    EXPECT_EQ(ml->m_pWnd, nullptr);
    EXPECT_EQ(editor.GetDlgItem(1), nullptr);
    EXPECT_EQ(pt::SaveData(ml), Rec().u8(3).raw({'n', 'e', 'w'}).b);
}

// ---------------------------------------------------------------- code editor window

TEST_F(GuiTest, TheCodeEditorOpensFromTheComponentEditsWithColoursAndRecompiles) {
    auto* code = dynamic_cast<CInstCode*>(Add(design, 154, 20, 5));
    ASSERT_NE(code, nullptr);
    code->SetSource("float a = 1.5;\r\nstreamin b;");
    CMouseEvent down;
    down.m_code = 0;
    code->OnMouse(&down);
    CWnd* window = editor.GetDlgItem(2);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(code->m_editWnd.HasWindow());
    // The keyword "float" is drawn in its colour in the editor's first line.
    kv::wnd::Pump();
    int green = 0, other = 0;
    const CRect r = ChildRect(editor, 2);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 60; ++x) {
            const Gdiplus::ARGB p = Headless::Pixel(window->m_hWnd, x, y);
            const int red = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, blue = p & 0xFF;
            green += g > red + 60 && g > blue + 60;
            other += red < 100 && g < 100 && blue < 100;
        }
    EXPECT_GT(green, 5);
    EXPECT_GT(other, 5) << "and the rest in black";
    EXPECT_EQ(r.left, 8 * 21 + 1);

    // Typing a declaration recompiles: the pin appears while typing, and the colours follow.
    Headless::KeyDown(VK_CONTROL);
    Press(VK_END);
    Headless::KeyUp(VK_CONTROL);
    Press(VK_RETURN, "\r");
    Headless::Type("streamin c;");
    EXPECT_EQ(code->m_sSource.str(), "float a = 1.5;\r\nstreamin b;\r\nstreamin c;");
    EXPECT_EQ(code->GetInputCount(), 2);
    ASSERT_EQ(code->m_editWnd.GetLineColours().size(), 3u);
    EXPECT_EQ(code->m_editWnd.GetLineColours()[2][0].colour, 0xFF00FFu);

    // Esc ends it once, with the start and end texts.
    Press(VK_ESCAPE, "\x1b");
    EXPECT_FALSE(code->m_editWnd.HasWindow());
    ASSERT_EQ(editor.changes.size(), 1u);
    EXPECT_EQ(editor.changes[0].oldText.str(), "float a = 1.5;\r\nstreamin b;");
    EXPECT_EQ(editor.changes[0].newText.str(), code->m_sSource.str());
    // The next press opens a new editor.
    code->OnMouse(&down);
    EXPECT_TRUE(code->m_editWnd.HasWindow());
}

TEST_F(GuiTest, CodeColourRunsTileEachLineAndABlankLineHasNone) {
    // In every language: one run list per line, the last line without a break included; a blank
    // line has no runs; the runs of a line cover it from its first to its last character, and two
    // runs side by side differ in colour.
    const char* const text = "float a = 1.5;\r\n\r\n  streamin b;";
    for (int type : {22, 69, 154, 155}) {
        SCOPED_TRACE(type);
        auto* code = dynamic_cast<CInstCode*>(Add(design, type, 20, 5));
        ASSERT_NE(code, nullptr);
        code->SetSource(text);
        const auto& lines = code->m_editWnd.GetLineColours();
        const std::vector<CString> chars = code->m_editWnd.GetLines();
        ASSERT_EQ(lines.size(), 3u);
        ASSERT_EQ(chars.size(), 3u);
        EXPECT_TRUE(lines[1].empty());
        for (size_t i = 0; i < lines.size(); ++i) {
            int next = 0;
            for (size_t k = 0; k < lines[i].size(); ++k) {
                EXPECT_EQ(lines[i][k].start, next) << "line " << i << " run " << k;
                EXPECT_GT(lines[i][k].length, 0);
                if (k > 0) {
                    EXPECT_NE(lines[i][k].colour, lines[i][k - 1].colour);
                }
                next = lines[i][k].start + lines[i][k].length;
            }
            EXPECT_EQ(next, chars[i].GetLength()) << "line " << i;
        }
    }
    // The colours stay on their characters past a blank line: the declaration after the indent.
    auto* code = dynamic_cast<CInstCode*>(Add(design, 154, 20, 15));
    code->SetSource(text);
    const auto& last = code->m_editWnd.GetLineColours()[2];
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(last[0].colour, 0u);
    EXPECT_EQ(last[0].length, 2);
    EXPECT_EQ(last[1].colour, 0xFF00FFu);
    EXPECT_EQ(last[1].length, 8);
}
