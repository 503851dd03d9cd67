// The drawing resources: colours from channels and back, Colour Switch, the Colour holder with
// its record, swatch and dialog, and the pens, fonts and string formats made from inputs.
#include "components/data/ValueHolders.h"
#include "components/gui/DrawResources.h"
#include "engine/EditorWindow.h"
#include "platform/widgets/dialogs.h"
#include "platform/x11/headless.h"
#include "tests/guiparts/parts_fixture.h"

using namespace gp;

namespace {
// The tests mostly ask a resource part for its result directly, without rendering a panel, and use
// recorders to see which triggers leave it and with which id.
class ResourcesTest : public PartsTest {
protected:
    // The part answers with a pointer that may be null. The marker value makes a missing colour
    // fail the comparison in the test instead of crashing it.
    UINT ColourOf(CInstBase* c) {
        UINT* colour = c->R2L_GetColor(c->NextId(), 0);
        return colour ? *colour : 0xDEADBEEF;
    }
};

// Inputs 0 to 3 are alpha, red, green and blue. Values out of range wrap and are not clamped: 300
// gives 44, or 0x2C, -1 gives 255 and 256 gives 0.
TEST_F(ResourcesTest, IntToColourTakesEachChannelModulo256) {
    struct Case {
        int a, r, g, b;
        UINT colour;
    } cases[] = {
        {255, 0, 0, 0, 0xFF000000}, {128, 17, 34, 51, 0x80112233}, {255, 300, 0, 0, 0xFF2C0000}, {-1, 0, 0, 256, 0xFF000000},
    };
    for (const Case& c : cases) {
        Fresh();
        CInstBase* toColour = Part(64);
        const int channels[] = {c.a, c.r, c.g, c.b};
        for (int in = 0; in < 4; in++) Link(Int(channels[in]), 0, toColour, in);
        EXPECT_EQ(ColourOf(toColour), c.colour) << c.a << " " << c.r << " " << c.g << " " << c.b;

        // And split again.
        CInstBase* split = Part(223);
        Link(toColour, 0, split, 0);
        // Output 0 is the top byte, alpha, and each next output lies 8 bits lower: output 1 shifts
        // by 16 for red, output 3 by 0 for blue.
        for (int out = 0; out < 4; out++)
            EXPECT_EQ(split->R2L_GetInt(split->NextId(), out), int((c.colour >> (24 - 8 * out)) & 0xFF));
    }
    CInstBase* unlinked = Part(223);
    EXPECT_EQ(unlinked->R2L_GetInt(unlinked->NextId(), 1), 0);
}

// The colour goes on under the id that came in. The split has four outputs to announce for one
// trigger, and a part that drops an id it has already seen, as Colour Switch does, would hear just
// the first of them if they shared it.
TEST_F(ResourcesTest, TriggersPassWithTheirIdOrFreshOnesForTheChannels) {
    CInstBase* toColour = Part(64);
    CInstBase* split = Part(223);
    Link(toColour, 0, split, 0);
    Recorder* colourOut = AddRecorder();
    Recorder* channels = AddRecorder();
    Link(toColour, 0, colourOut, 0);
    for (int out = 0; out < 4; out++) Link(split, out, channels, out);
    // Wiring can itself send triggers, so both recorders are emptied before the one under test.
    colourOut->got.clear();
    channels->got.clear();
    toColour->L2R_TriggerId(4242, 2);
    ASSERT_EQ(colourOut->got.size(), 1u);
    EXPECT_EQ(colourOut->got[0].second, 4242);
    // One trigger on a single channel of the colour announces all four split channels, in the
    // order of the outputs.
    EXPECT_EQ(channels->Inputs(), (std::vector<int>{0, 1, 2, 3}));
    for (const auto& g : channels->got) EXPECT_NE(g.second, 4242);
}

// The switch remembers which input was triggered last and answers with that input's colour. A
// source that changes silently does not move the choice, and an id seen before is dropped, even on
// another visit to the same input.
TEST_F(ResourcesTest, ColourSwitchAnswersTheInputThatChangedLast) {
    // Sources whose colours change without a trigger.
    Source* a = AddSource();
    Source* b = AddSource();
    a->colour = 0xFFFF0000;
    b->colour = 0xFF0000FF;
    CInstBase* sw = Part(404);
    Link(a, 0, sw, 0);
    Link(b, 0, sw, 1);
    Recorder* out = AddRecorder();
    Link(sw, 0, out, 0);
    // Linking input 1 last was its change.
    EXPECT_EQ(ColourOf(sw), 0xFF0000FFu);
    out->got.clear();
    a->colour = 0xFF00FF00;
    EXPECT_EQ(ColourOf(sw), 0xFF0000FFu);  // kept until a trigger
    // Input 0 becomes the selected one, and its colour is read as it is now, green, not the red it
    // had when it was linked.
    sw->L2R_TriggerId(77, 0);
    EXPECT_EQ(ColourOf(sw), 0xFF00FF00u);
    b->colour = 0xFFFFFF00;  // input 1 changes value without a trigger
    EXPECT_EQ(ColourOf(sw), 0xFF00FF00u);
    sw->L2R_TriggerId(77, 0);  // the same trigger again: nothing
    sw->L2R_TriggerId(78, 1);
    EXPECT_EQ(ColourOf(sw), 0xFFFFFF00u);
    // Two and not three: the repeated id 77 was not passed on. The ids leave the switch unchanged.
    ASSERT_EQ(out->got.size(), 2u);
    EXPECT_EQ(out->got[0].second, 77);
    EXPECT_EQ(out->got[1].second, 78);

    // Its record is the selected input.
    EXPECT_EQ(pt::SaveData(sw), Rec().u8(1).b);
    CInstBase* loaded = Part(404);
    Link(a, 0, loaded, 0);
    Link(b, 0, loaded, 1);
    // Linking b last has left input 1 selected, so the 0 in the record must override that choice
    // for the green of input 0 to come out.
    ASSERT_TRUE(pt::LoadData(loaded, Rec().u8(0).b, 77));
    loaded->AfterLoad();
    EXPECT_EQ(ColourOf(loaded), 0xFF00FF00u);
}

// The width is the thickness times the zoom, 0.5 * 8 = 4, and a thickness of 0 or less gives a
// thin line of 1.6 pixels at this zoom. The style ignores case but must match a whole word, so
// "dash dot" and "dashes" are solid; a number is taken as the style's own value, 4 being
// dash-dot-dot.
TEST_F(ResourcesTest, PenWidthFollowsTheZoomAndTheStyleIsAWholeWord) {
    struct Case {
        float thickness;
        const char* style;
        float width;
        Gdiplus::DashStyle dash;
    } cases[] = {
        {0, "", 1.6f, Gdiplus::DashStyleSolid},       {-2, "dash", 1.6f, Gdiplus::DashStyleDash},
        {1, "DOT", 8, Gdiplus::DashStyleDot},         {0.5f, "DashDot", 4, Gdiplus::DashStyleDashDot},
        {0.5f, "dash dot", 4, Gdiplus::DashStyleSolid}, {0.5f, "4", 4, Gdiplus::DashStyleDashDotDot},
        {0.5f, "dashes", 4, Gdiplus::DashStyleSolid},
    };
    for (const Case& c : cases) {
        Fresh();
        CInstBase* pen = Part(214);
        Link(Num(c.thickness), 0, pen, 1);
        Link(Str(c.style), 0, pen, 2);
        CPenHolder* holder = pen->R2L_GetPen(pen->NextId(), 8.0f, 0);
        // Both the holder and the pen in it are checked first, because the lines below go through
        // the two pointers.
        ASSERT_TRUE(holder && holder->m_pPen) << c.style;
        EXPECT_FLOAT_EQ(holder->m_pPen->GetWidth(), c.width) << c.thickness;
        EXPECT_EQ(holder->m_pPen->GetDashStyle(), c.dash) << c.style;
        Gdiplus::Color colour;
        holder->m_pPen->GetColor(&colour);
        EXPECT_EQ(colour.GetValue(), 0xFF000000u);  // black without a colour
    }
}

// Unlike the pen's style, the words are looked for anywhere in the text and their bits added:
// italic 2 and underline 4 make 6. A plain number such as "3" gives the bits itself, while the 0
// in "0bold" does not keep the word from being found.
TEST_F(ResourcesTest, FontStylesAndSizes) {
    struct Case {
        const char* style;
        int bits;
    } cases[] = {
        {"", 0}, {"bold", 1}, {"Italic and underline", 6}, {"3", 3}, {"bold,italic,underline,strike", 15},
        {"StrikeOut", 8}, {"regular", 0}, {"0bold", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CInstFont::StyleOf(c.style), c.bits) << c.style;

    CInstBase* font = Part(215);
    // A size of 0 stands for one square, which is 8 pixels at this zoom.
    CInstBase* size = Num(0);
    Link(size, 0, font, 1);
    CFontHolder* holder = font->R2L_GetFont(font->NextId(), 8.0f, 0);
    ASSERT_TRUE(holder && holder->m_pFont);
    EXPECT_EQ(holder->m_status, Gdiplus::Ok);   // "Arial" by default
    EXPECT_FLOAT_EQ(holder->m_pFont->GetSize(), 8);  // one square
    SetValue(size, "1.5");
    // The font is asked for again after the change: 1.5 squares * 8 = 12 pixels.
    EXPECT_FLOAT_EQ(font->R2L_GetFont(font->NextId(), 8.0f, 0)->m_pFont->GetSize(), 12);

    Link(Str("NoSuchFace"), 0, font, 0);
    holder = font->R2L_GetFont(font->NextId(), 8.0f, 0);
    // A caller cannot tell a missing face from the pointers, as both are set; the status in the
    // holder is what tells.
    ASSERT_TRUE(holder && holder->m_pFont);  // a font object whose creation failed
    EXPECT_NE(holder->m_status, Gdiplus::Ok);
}

// Words are found inside other words, and one text can be read three ways: as flags, as the
// horizontal alignment and, with true, as the vertical one. "centre" and "far" count in both
// directions, "right" across and "bottom" or "down" downwards. Flags add up, 2 for vertical and
// 4096 for nowrap giving 4098, and a number is taken as it stands.
TEST_F(ResourcesTest, StringFormatFlagsAndAlignments) {
    struct Case {
        const char* text;
        int flags, horizontal, vertical;
    } cases[] = {
        {"", 0, 0, 0},
        {"righttoleft", 1, 2, 0},  // its "RIGHT" also aligns far
        {"vertical nowrap", 4098, 0, 0},
        {"12", 12, 12, 12},
        {"centre", 0, 1, 1},
        {"right", 0, 2, 0},
        {"bottom", 0, 0, 2},
        {"far", 0, 2, 2},
        {"down", 0, 0, 2},
        {"left", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CInstStringFormat::FlagsOf(c.text), c.flags) << c.text;
        EXPECT_EQ(CInstStringFormat::AlignmentOf(c.text, false), c.horizontal) << c.text;
        EXPECT_EQ(CInstStringFormat::AlignmentOf(c.text, true), c.vertical) << c.text;
    }
    CInstBase* format = Part(216);
    Link(Str("nowrap"), 0, format, 0);
    Link(Str("right"), 0, format, 1);
    Link(Str("bottom"), 0, format, 2);
    CStringFormatHolder* holder = format->R2L_GetStringFormat(format->NextId(), 0);
    ASSERT_TRUE(holder && holder->m_pFormat);
    EXPECT_EQ(holder->m_pFormat->GetFormatFlags(), 4096);
    // The two alignments come from different inputs, 1 across and 2 down, and both words mean the
    // far end of their own direction.
    EXPECT_EQ(holder->m_pFormat->GetAlignment(), Gdiplus::StringAlignmentFar);
    EXPECT_EQ(holder->m_pFormat->GetLineAlignment(), Gdiplus::StringAlignmentFar);
}

// The file version decides how the bytes are read. At 53 the open flag is followed by alpha, red,
// green and blue; at 58 a byte after the colour says whether a module follows; at 59 the base
// record comes before the flag. An open flag at 53 carries no module data, so the module has to be
// made on loading.
TEST_F(ResourcesTest, ColourRecordOfEveryLayout) {
    struct Case {
        const char* what;
        short version;
        Bytes record;
        UINT colour;
        BYTE open;
        bool module;
    } cases[] = {
        {"53: open flag, colour", 53, Rec().u8(0).u8(255).u8(1).u8(2).u8(3).b, 0xFF010203, 0, false},
        {"53 open: the module is made", 53, Rec().u8(1).u8(128).u8(10).u8(20).u8(30).b, 0x800A141E, 1, true},
        {"58: colour, then no module", 58, Rec().u8(0).u8(255).u8(9).u8(8).u8(7).u8(0).b, 0xFF090807, 0, false},
        {"59: base record first", 59, Rec().u8(0).u8(0).u8(255).u8(4).u8(5).u8(6).b, 0xFF040506, 0, false},
    };
    for (const Case& c : cases) {
        Fresh();
        auto* colour = static_cast<CInstColour*>(Part(403));
        ASSERT_TRUE(pt::LoadData(colour, c.record, c.version)) << c.what;
        EXPECT_EQ(colour->m_colour, c.colour) << c.what;
        EXPECT_EQ(colour->m_bEmbeddedOpen, c.open) << c.what;
        EXPECT_EQ(colour->m_pEmbedded != nullptr, c.module) << c.what;
        // Written in the current layout, which reads back to the same bytes.
        const Bytes saved = pt::SaveData(colour);
        auto* again = static_cast<CInstColour*>(Part(403));
        // Whatever layout was loaded, saving writes one a current file can hold; loading it as
        // version 77 and saving again must change nothing.
        ASSERT_TRUE(pt::LoadData(again, saved, 77)) << c.what;
        EXPECT_EQ(pt::SaveData(again), saved) << c.what;
        EXPECT_EQ(again->m_colour, c.colour) << c.what;
    }
    Fresh();
    auto* colour = static_cast<CInstColour*>(Part(403));
    colour->m_colour = 0x80C0FFEE;
    // The base record and the open flag take a zero byte each, then the colour follows from alpha
    // down to blue.
    EXPECT_EQ(pt::SaveData(colour), Rec().u8(0).u8(0).u8(0x80).u8(0xC0).u8(0xFF).u8(0xEE).b);
    // A record cut short fails the load.
    EXPECT_FALSE(pt::LoadData(colour, Rec().u8(0).u8(0).u8(255).b, 77));
}

// Stands in for the editor window and listens for value changes, keeping old value, new value and
// kind for each report, and the component of the latest one.
class UndoWindow : public pt::Window, public CValueChangeListener {
public:
    void RecordValueChange(CInstBase* c, UINT oldValue, UINT newValue, int kind) override {
        changes.push_back({oldValue, newValue, UINT(kind)});
        component = c;
    }
    std::vector<std::vector<UINT>> changes;
    CInstBase* component = nullptr;
};

class ColourDialogTest : public ResourcesTest {
protected:
    void SetUp() override {
        // The fixture's own set-up runs first; then the headless windows are reset and the
        // scripted answers replace the real dialogs, so that no test waits for a user.
        ResourcesTest::SetUp();
        kv::wnd::Headless::Reset();
        kv::wnd::SetDialogProvider(&script);
    }
    void TearDown() override {
        kv::wnd::SetDialogProvider(nullptr);
        // The window was a local of the test body and no longer exists here, so the pointer must
        // be cleared before the base class takes the synth down.
        m_synth->m_pEditorWnd = nullptr;
        ResourcesTest::TearDown();
    }
    kv::wnd::ScriptedDialogs script;
};

// Follows one colour through its two forms. The part holds alpha, red, green, blue, while the
// dialog and the change report use 0x00BBGGRR, so 0x40102030 goes out as 0x302010, without its
// alpha. The colour chosen comes back opaque.
TEST_F(ColourDialogTest, ASwatchClickChoosesAnOpaqueColourAndRecordsTheChange) {
    auto* colour = static_cast<CInstColour*>(Part(403));
    colour->m_colour = 0x40102030;
    Recorder* out = AddRecorder();
    Link(colour, 0, out, 0);
    out->got.clear();
    UndoWindow window;
    m_synth->m_pEditorWnd = &window;
    m_synth->m_pCurrentModule = design;

    // The swatch takes the click: 1.25 <= x < 3.75, 2 <= y < 4.
    EXPECT_TRUE(colour->HitTestEditArea(1.25f, 2));
    EXPECT_FALSE(colour->HitTestEditArea(3.75f, 3));
    EXPECT_FALSE(colour->HitTestEditArea(2, 4));

    // The answer is queued before the click, because the dialog is asked and answered within
    // OnMouse().
    script.AnswerColour(RGB(0x11, 0x22, 0x33));
    CMouseEvent press;
    press.m_code = 0;
    colour->OnMouse(&press);
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].colour.initial, RGB(0x10, 0x20, 0x30));  // 0x00BBGGRR
    EXPECT_EQ(colour->m_colour, 0xFF112233u);
    EXPECT_EQ(out->got.size(), 1u);
    ASSERT_EQ(window.changes.size(), 1u);
    EXPECT_EQ(window.changes[0], (std::vector<UINT>{0x302010, 0x332211, 1}));
    EXPECT_EQ(window.component, colour);
    EXPECT_EQ(window.repaintAll, 1);

    // Cancelled: nothing changes, nothing fires, nothing is recorded.
    script.AnswerCancel();
    colour->OnMouse(&press);
    EXPECT_EQ(colour->m_colour, 0xFF112233u);
    EXPECT_EQ(out->got.size(), 1u);
    EXPECT_EQ(window.changes.size(), 1u);

    // An undo puts the old value back, opaque.
    CStringArray values;
    // The bytes are swapped back: 0x10 is red, 0x20 green and 0x30 blue. The alpha of 0x40 from
    // the start is not in this number, so it cannot return.
    values.Add("0x302010");
    colour->SetValueStrings(values);
    EXPECT_EQ(colour->m_colour, 0xFF102030u);
}

TEST_F(ResourcesTest, ColourFollowsItsBuiltInControl) {
    auto* colour = static_cast<CInstColour*>(Part(403));
    Recorder* out = AddRecorder();
    Link(colour, 0, out, 0);
    out->got.clear();
    colour->UpdateEmbedded();  // opens the properties panel: the control is made and told the colour
    ASSERT_NE(colour->GetEmbeddedModule(), nullptr);
    // Making the control may already have sent triggers; they are dropped so that the count below
    // begins with the announcement.
    out->got.clear();
    EXPECT_TRUE(colour->IsEmbeddedOpen());
    colour->m_colour = 0xFF00FF00;
    // The control announces its value: the colour takes it (its own, as the control reads it).
    colour->OnEmbeddedChanged(900, 0);
    EXPECT_EQ(out->got.size(), 1u);
    // The id of the announcement is passed on, and it is also what lets the part recognise the
    // repeat that follows.
    EXPECT_EQ(out->got[0].second, 900);
    colour->OnEmbeddedChanged(900, 0);  // the same announcement again does nothing
    EXPECT_EQ(out->got.size(), 1u);
    EXPECT_EQ(colour->m_colour, 0xFF00FF00u);

    // Its record now holds the module's layout and reads back whole.
    const Bytes saved = pt::SaveData(colour);
    // The copy gets no UpdateEmbedded() call, so its module can come only from the record.
    auto* again = static_cast<CInstColour*>(Part(403));
    ASSERT_TRUE(pt::LoadData(again, saved, 77));
    EXPECT_EQ(pt::SaveData(again), saved);
    EXPECT_NE(again->GetEmbeddedModule(), nullptr);
}

TEST_F(ResourcesTest, TheSwatchShowsTheColour) {
    auto* colour = static_cast<CInstColour*>(Part(403));
    colour->m_colour = 0xFF3366CC;
    Gdiplus::Bitmap bitmap(80, 80, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    colour->DrawContents(&g, 0, 0, 8);
    Gdiplus::Color c;
    // At 8 pixels a square the swatch takes the same place as the click area in squares, 1.25 to
    // 3.75 across and 2 to 4 down.
    bitmap.GetPixel(20, 24, &c);  // the middle of the swatch at (10, 16) .. (30, 32)
    EXPECT_EQ(c.GetValue(), 0xFF3366CCu);
}

}  // namespace
