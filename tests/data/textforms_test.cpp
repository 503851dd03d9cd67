// Text forms of a String: areas, colours, pens, fonts and string formats, asked through
// a link as a GUI component asks them.
#include "components/data/EditAreaBase.h"
#include "components/data/TextForms.h"
#include "tests/data/data_fixture.h"

namespace {
// Checks how a String's text is read as a colour, area, pen, font or string format. Source places
// a String, sets its text and links it to a consumer, so requests made on the returned input
// travel over a real link. The tables pair a text with the value expected, including malformed
// texts and their fallbacks. Where a test depends on what one String keeps between requests, it
// holds the component itself and asks its output 0 directly, since Source makes a new String on
// each call.
class TextFormsTest : public DataTest {
protected:
    // A String holding the text, as seen through the input of a consumer.
    CConnIn* Source(const char* text) {
        auto* s = PlaceAs<CInstString>(88);
        s->OnEditChange(text);
        Probe* consumer = AddProbe({}, {1});
        Link(s, 0, consumer, 0);
        return consumer->GetInput(0);
    }
};
}  // namespace

TEST_F(TextFormsTest, Colours) {
    struct Case {
        const char* text;
        UINT argb;
    };
    // The parts are alpha, red, green and blue, each limited to 0 to 255, so 300 becomes FF and -5
    // becomes 00. Too few or too many parts, or an unknown name, give opaque white, while four
    // parts that are not numbers count as zeros. Names ignore case but not a leading space, so "
    // RED" is unknown.
    const Case cases[] = {
        {"(128:255:0:0)", 0x80FF0000}, {"(300:-5:0:0)", 0xFF000000}, {"(1:2:3)", 0xFFFFFFFF},
        {"((1:2:3:4))", 0x01020304},   {"(1:2:3:4:5)", 0xFFFFFFFF},  {"red", 0xFFFF0000},
        {" RED", 0xFFFFFFFF},          {"tgrey", 0x80808080},        {"", 0xFFFFFFFF},
        {"purple", 0xFFFFFFFF},        {"Black", 0xFF000000},        {"(a:b:c:d)", 0x00000000},
    };
    for (const Case& c : cases) {
        UINT* got = Source(c.text)->R2L_GetColor(Id());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, c.argb) << "'" << c.text << "'";
    }
}

TEST_F(TextFormsTest, Areas) {
    struct Case {
        const char* text;
        CAreaF area;
    };
    // With fewer than four numbers the meaning shifts: one number is the height, two are x and
    // height. A fifth is ignored, and text that is no number counts as 0.
    const Case cases[] = {{"1,2", {1, 0, 0, 2}},          {"5", {0, 0, 0, 5}},
                          {"1,2,3,4", {1, 2, 3, 4}},      {"  1.5, 2 ,3,4  ", {1.5f, 2, 3, 4}},
                          {"1,2,3,4,5", {1, 2, 3, 4}},    {"", {0, 0, 0, 0}},
                          {"x,y", {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        CAreaF* a = Source(c.text)->R2L_GetArea(Id());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->x, c.area.x) << c.text;
        EXPECT_EQ(a->y, c.area.y) << c.text;
        EXPECT_EQ(a->width, c.area.width) << c.text;
        EXPECT_EQ(a->height, c.area.height) << c.text;
    }
}

TEST_F(TextFormsTest, Pens) {
    struct Case {
        const char* text;
        UINT argb;
        float width;  // at zoom 10
        int dash;
    };
    // The width is the text's number times the zoom, and 0.2 when absent: 0.2 * 10 = 2. The dash
    // is a name in either case or a GDI+ number, and an unknown name gives a solid line (0).
    // Spaces before the numbers do no harm, but the one after BLUE makes the colour unknown, hence
    // white.
    const Case cases[] = {{"BLUE", 0xFF0000FF, 2, 0},      {"RED,2,dot", 0xFFFF0000, 20, 2},
                          {"green,1,DASHDOT", 0xFF00FF00, 10, 3}, {"BLUE ,2", 0xFFFFFFFF, 20, 0},
                          {"red, 0.5, 4", 0xFFFF0000, 5, 4},      {"red,1,dashes", 0xFFFF0000, 10, 0}};
    for (const Case& c : cases) {
        CPenHolder* pen = Source(c.text)->R2L_GetPen(Id(), 10.0f);
        ASSERT_NE(pen, nullptr);
        ASSERT_NE(pen->m_pPen, nullptr);
        Gdiplus::Color colour;
        pen->m_pPen->GetColor(&colour);
        EXPECT_EQ(colour.GetValue(), c.argb) << c.text;
        EXPECT_FLOAT_EQ(pen->m_pPen->GetWidth(), c.width) << c.text;
        EXPECT_EQ(int(pen->m_pPen->GetDashStyle()), c.dash) << c.text;
    }
    // An empty pen text takes the colour this String parsed last (black at first).
    auto* s = PlaceAs<CInstString>(88);
    CPenHolder* pen = s->R2L_GetPen(Id(), 10.0f, 0);
    Gdiplus::Color colour;
    pen->m_pPen->GetColor(&colour);
    EXPECT_EQ(colour.GetValue(), 0xFF000000u);
    s->OnEditChange("YELLOW");
    // This request is what parses YELLOW. The empty text set next names no colour, so the pen
    // takes the yellow kept from here, with the default width of 0.2 * 10.
    s->R2L_GetColor(Id(), 0);
    s->OnEditChange("");
    pen = s->R2L_GetPen(Id(), 10.0f, 0);
    pen->m_pPen->GetColor(&colour);
    EXPECT_EQ(colour.GetValue(), 0xFFFFFF00u);
    EXPECT_FLOAT_EQ(pen->m_pPen->GetWidth(), 2.0f);
}

TEST_F(TextFormsTest, Fonts) {
    struct Case {
        const char* text;
        float size;  // at zoom 10
        int style;
    };
    // The size is also multiplied by the zoom and is 1 when absent. Styles add up as GDI+ bits,
    // bold 1, italic 2, underline 4 and strikeout 8; semibold counts as bold, so the fourth row
    // gives 4 + 8 + 1 = 13. An empty text still yields a usable font.
    const Case cases[] = {{"Arial,0.5,bold italic", 5, 3}, {"Arial,1,2", 10, 2},
                          {"Arial", 10, 0},                {"Arial,2,underline strike semibold", 20, 13},
                          {"", 10, 0}};
    for (const Case& c : cases) {
        CFontHolder* font = Source(c.text)->R2L_GetFont(Id(), 10.0f);
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->m_pFont, nullptr) << c.text;
        EXPECT_EQ(font->m_status, Gdiplus::Ok);
        EXPECT_FLOAT_EQ(font->m_pFont->GetSize(), c.size) << c.text;
        EXPECT_EQ(font->m_pFont->GetStyle(), c.style) << c.text;
        EXPECT_EQ(font->m_pFont->GetUnit(), Gdiplus::UnitPixel);
    }
    // For an unknown family the holder itself is still returned, with a null font and the failure
    // in m_status, so a caller has to check m_pFont and not just the holder.
    CFontHolder* missing = Source("No Such Family Anywhere,1")->R2L_GetFont(Id(), 10.0f);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->m_pFont, nullptr);
    EXPECT_NE(missing->m_status, Gdiplus::Ok);
}

TEST_F(TextFormsTest, StringFormats) {
    struct Case {
        const char* text;
        int flags, align, lineAlign;
    };
    // The parts are flags, alignment and line alignment, as numbers or words. Flag words add up:
    // righttoleft 1 and vert 2 give 3, and nowrap is 4096. Alignments are 0 near, 1 centre and 2
    // far; "leftcentre" comes out centred, and an unknown flag word such as "x" gives 0.
    const Case cases[] = {{"0,cent,cent", 0, 1, 1},          {"4096,2,0", 4096, 2, 0},
                          {"righttoleft vert,right,bottom", 3, 2, 2}, {"nowrap,leftcentre,down", 4096, 1, 2},
                          {"", 0, 0, 0},                     {"x,far,far", 0, 2, 2}};
    for (const Case& c : cases) {
        CStringFormatHolder* f = Source(c.text)->R2L_GetStringFormat(Id());
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->m_pFormat, nullptr);
        EXPECT_EQ(f->m_pFormat->GetFormatFlags(), c.flags) << c.text;
        EXPECT_EQ(int(f->m_pFormat->GetAlignment()), c.align) << c.text;
        EXPECT_EQ(int(f->m_pFormat->GetLineAlignment()), c.lineAlign) << c.text;
    }
}

TEST_F(TextFormsTest, EveryRequestParsesAfresh) {
    auto* s = PlaceAs<CInstString>(88);
    s->OnEditChange("RED");
    EXPECT_EQ(*s->R2L_GetColor(Id(), 0), 0xFFFF0000u);
    s->OnEditChange("BLUE");
    EXPECT_EQ(*s->R2L_GetColor(Id(), 0), 0xFF0000FFu);
    // A paint asks for the same text's area again and again; a new text gives its own.
    for (const char* text : {"1,2,3,4", "1,2,3,4", "5,6,7,8", "1,2,3,4", ""}) {
        s->OnEditChange(text);
        // Each number is a single digit, so characters 0 and 6 of the text are x and height. The
        // test of text[0] also keeps the empty text from being read at index 6.
        EXPECT_EQ(s->R2L_GetArea(Id(), 0)->x, text[0] ? float(text[0] - '0') : 0.0f) << text;
        EXPECT_EQ(s->R2L_GetArea(Id(), 0)->height, text[0] ? float(text[6] - '0') : 0.0f) << text;
    }
    s->OnEditChange("RED");
    EXPECT_EQ(*s->R2L_GetColor(Id(), 0), 0xFFFF0000u);
    CPenHolder* first = s->R2L_GetPen(Id(), 1.0f, 0);
    // The second request rebuilds the pen behind the pointer already held in first, so a caller
    // that needs the pen for zoom 1 has to use it before asking again. The width is now 0.2 * 2 =
    // 0.4.
    CPenHolder* second = s->R2L_GetPen(Id(), 2.0f, 0);
    EXPECT_EQ(first, second);  // one holder, rebuilt
    EXPECT_FLOAT_EQ(second->m_pPen->GetWidth(), 0.4f);
}
