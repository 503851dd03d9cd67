// GDI fonts and the text and fill calls of CDC, on a bitmap.
#include <cstring>
#include "platform/x11/gdi.h"
#include "tests/widgets/fixture.h"

namespace {

using kv::wnd::FaceOf;

LOGFONT Face(const char* name, LONG height, LONG weight = FW_NORMAL) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    strncpy(lf.lfFaceName, name, LF_FACESIZE - 1);
    return lf;
}

// A white canvas with a DC on it.
struct Canvas {
    Canvas(int w, int h) : bitmap(w, h, Gdiplus::PixelFormat32bppPARGB), g(&bitmap), dc(&g) {
        g.Clear(Gdiplus::Color(255, 255, 255, 255));
    }
    Gdiplus::ARGB At(int x, int y) {
        Gdiplus::Color c;
        bitmap.GetPixel(x, y, &c);
        return c.GetValue();
    }
    // Bounds of the pixels that are not white: left, top, right, bottom (exclusive); all 0 when none.
    RECT Ink() {
        RECT r{10000, 10000, -1, -1};
        for (int y = 0; y < int(bitmap.GetHeight()); ++y)
            for (int x = 0; x < int(bitmap.GetWidth()); ++x)
                if (At(x, y) != 0xFFFFFFFF) {
                    r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1), r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r.right < 0 ? RECT{0, 0, 0, 0} : r;
    }
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics g;
    CDC dc;
};

TEST(Gdi, FontsComeFromTheirLogicalDescription) {
    struct Case {
        const char* face;
        LONG height;
        bool made;
        int cell;  // expected cell height; 0 when not checked
    } cases[] = {
        {"Arial", 20, true, 20},           // a positive height is the cell
        {"Arial", -20, true, 0},           // a negative one the em
        {"Courier New", 16, true, 16},
        {"Times New Roman", 30, true, 30},
        {"No Such Face", 16, false, 0},    // neither installed nor aliased
        {"Marlett", -11, true, 0},         // the symbol face of our own
        {"", 14, true, 14},                // no face: the default family
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        CFont font;
        LOGFONT lf = Face(c.face, c.height);
        EXPECT_EQ(font.CreateFontIndirect(&lf) != FALSE, c.made);
        if (!c.made) {
            EXPECT_EQ(font.GetSafeHandle(), nullptr);
            continue;
        }
        const kv::wnd::FontFace& f = FaceOf(font);
        if (c.cell) {
            EXPECT_NEAR(f.Height(), c.cell, 1);
        }
        if (c.height < 0) {
            EXPECT_NEAR(f.em, -c.height, 0.01);
        }
        LOGFONT back{};
        EXPECT_EQ(font.GetLogFont(&back), int(sizeof(LOGFONT)));
        EXPECT_STREQ(back.lfFaceName, c.face);
        EXPECT_EQ(CFont::FromHandle(font), &font);
    }
    // A monospaced face has one advance for every printable character.
    CFont mono;
    LOGFONT lf = Face("Courier New", -13);
    ASSERT_TRUE(mono.CreateFontIndirect(&lf));
    const kv::wnd::FontFace& m = FaceOf(mono);
    for (int c = 0x20; c < 0x7F; ++c) EXPECT_FLOAT_EQ(m.advance[c], m.advance['M']) << char(c);
    // Bold is wider than regular; a deleted handle answers the default face.
    CFont bold, regular;
    LOGFONT b = Face("Arial", -20, FW_BOLD), r = Face("Arial", -20);
    ASSERT_TRUE(bold.CreateFontIndirect(&b) && regular.CreateFontIndirect(&r));
    EXPECT_GT(FaceOf(bold).Width("Hello", 5), FaceOf(regular).Width("Hello", 5));
    HFONT dead = regular.GetSafeHandle();
    regular.DeleteObject();
    EXPECT_EQ(&FaceOf(dead), &FaceOf(nullptr));
    EXPECT_EQ(CFont::FromHandle(dead), nullptr);
    EXPECT_FALSE(regular.GetLogFont(&r));
    // A point size is converted at 96 pixels per inch.
    CFont points;
    ASSERT_TRUE(points.CreatePointFont(90, "Arial"));
    EXPECT_NEAR(FaceOf(points).em, 12.0, 0.01);
}

TEST(Gdi, TextIsDrawnWhereItIsMeasured) {
    Canvas c(300, 60);
    CFont font;
    LOGFONT lf = Face("Arial", 24);
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    c.dc.SelectObject(&font);
    c.dc.SetBkMode(TRANSPARENT);
    SIZE size = c.dc.GetTextExtent("Wide text", 9);
    EXPECT_EQ(size.cy, 24);
    EXPECT_EQ(size.cx, LONG(std::ceil(FaceOf(font).Width("Wide text", 9) - 0.001)));
    ASSERT_TRUE(c.dc.TextOut(20, 10, "Wide text", 9));
    RECT ink = c.Ink();
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 20 + size.cx + 1);
    EXPECT_GE(ink.right, 20 + size.cx - 4);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 10 + size.cy);
    // The parts of a text lie where the sums of their advances put them.
    Canvas split(300, 60), whole(300, 60);
    for (Canvas* k : {&split, &whole}) k->dc.SelectObject(&font), k->dc.SetBkMode(TRANSPARENT);
    whole.dc.TextOut(5, 5, "abcdef", 6);
    split.dc.TextOut(5, 5, "abc", 3);
    split.dc.TextOut(5 + int(std::lround(FaceOf(font).Width("abc", 3))), 5, "def", 3);
    int differ = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x)
            if (split.At(x, y) != whole.At(x, y)) ++differ;
    EXPECT_LT(differ, 40);  // only the sub-pixel rounding of the second half
}

TEST(Gdi, OpaqueTextFillsItsCellAndTransparentTextDoesNot) {
    Canvas c(100, 40);
    c.dc.SetBkColor(RGB(0, 255, 0));
    c.dc.SetTextColor(RGB(0, 0, 255));
    c.dc.TextOut(10, 10, "  ", 2);  // blanks: only the background shows
    SIZE s = c.dc.GetTextExtent("  ", 2);
    EXPECT_EQ(c.At(10, 10), 0xFF00FF00);
    EXPECT_EQ(c.At(10 + int(s.cx) - 1, 10 + int(s.cy) - 1), 0xFF00FF00);
    EXPECT_EQ(c.At(10 + int(s.cx) + 1, 10), 0xFFFFFFFF);
    c.dc.SetBkMode(TRANSPARENT);
    c.dc.TextOut(50, 10, "  ", 2);
    EXPECT_EQ(c.At(50, 10), 0xFFFFFFFF);
    // ExtTextOut with ETO_OPAQUE fills its rectangle; ETO_CLIPPED keeps the text in it.
    Canvas e(100, 40);
    RECT r{10, 10, 20, 30};
    e.dc.SetBkColor(RGB(255, 0, 0));
    e.dc.ExtTextOut(10, 10, ETO_OPAQUE | ETO_CLIPPED, &r, "MMMMMM", 6);
    RECT ink = e.Ink();
    EXPECT_EQ(ink.left, 10);
    EXPECT_EQ(ink.top, 10);
    EXPECT_EQ(ink.right, 20);
    EXPECT_EQ(ink.bottom, 30);
}

TEST(Gdi, MarlettArrowsAreShapes) {
    CFont marlett;
    ASSERT_TRUE(marlett.CreatePointFont(80, "Marlett"));
    struct Case {
        char glyph;
        bool moreInkAtTop;  // up arrows are narrow at the top
    } cases[] = {{'t', false}, {'u', true}, {'5', false}, {'6', true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.glyph);
        Canvas c(40, 40);
        c.dc.SelectObject(&marlett);
        c.dc.SetBkMode(TRANSPARENT);
        char text[1] = {k.glyph};
        c.dc.TextOut(10, 10, text, 1);
        RECT ink = c.Ink();
        ASSERT_GT(ink.right, ink.left);
        auto rowInk = [&](int y) {
            int n = 0;
            for (int x = 0; x < 40; ++x) n += c.At(x, y) != 0xFFFFFFFF;
            return n;
        };
        int top = rowInk(ink.top), bottom = rowInk(ink.bottom - 1);
        EXPECT_EQ(top > bottom, k.moreInkAtTop) << top << " " << bottom;
        EXPECT_LE(ink.right - ink.left, 11);
    }
    // A glyph the face has no shape for draws nothing.
    Canvas none(40, 40);
    none.dc.SelectObject(&marlett);
    none.dc.SetBkMode(TRANSPARENT);
    none.dc.TextOut(10, 10, "Z", 1);
    EXPECT_EQ(none.Ink().right, 0);
}

TEST(Gdi, FillsFramesAndClips) {
    Canvas c(50, 50);
    CBrush blue(RGB(0, 0, 255));
    RECT frame{5, 5, 25, 25};
    EXPECT_TRUE(c.dc.FrameRect(&frame, &blue));
    EXPECT_EQ(c.At(5, 5), 0xFF0000FF);
    EXPECT_EQ(c.At(24, 24), 0xFF0000FF);
    EXPECT_EQ(c.At(6, 6), 0xFFFFFFFF);
    EXPECT_EQ(c.At(25, 25), 0xFFFFFFFF);
    // Clips narrow until RestoreDC takes them back.
    int saved = c.dc.SaveDC();
    c.dc.IntersectClipRect(30, 30, 40, 40);
    c.dc.FillSolidRect(0, 0, 50, 50, RGB(255, 0, 0));
    EXPECT_EQ(c.At(30, 30), 0xFFFF0000);
    EXPECT_EQ(c.At(29, 30), 0xFFFFFFFF);
    EXPECT_EQ(c.At(40, 39), 0xFFFFFFFF);
    c.dc.RestoreDC(saved);
    c.dc.FillSolidRect(0, 45, 50, 5, RGB(0, 255, 0));
    EXPECT_EQ(c.At(0, 49), 0xFF00FF00);
    // A system colour brush, also through a handle, and a deleted brush.
    CBrush sys;
    sys.CreateSysColorBrush(COLOR_3DDKSHADOW);
    RECT small{0, 0, 2, 2};
    EXPECT_TRUE(c.dc.FillRect(&small, &sys));
    EXPECT_EQ(c.At(0, 0), 0xFF404040);
    RECT edge{40, 0, 50, 10};
    EXPECT_TRUE(c.dc.FrameRect(&edge, CBrush::FromHandle(GetSysColorBrush(COLOR_3DDKSHADOW))));
    EXPECT_EQ(c.At(49, 9), 0xFF404040);
    CBrush gone(RGB(1, 2, 3));
    HBRUSH h = gone.GetSafeHandle();
    gone.DeleteObject();
    COLORREF colour;
    EXPECT_FALSE(kv::wnd::BrushColour(h, &colour));
    EXPECT_FALSE(c.dc.FillRect(&small, &gone));
}

TEST(Gdi, DrawTextBreaksLinesAndAligns) {
    Canvas c(200, 100);
    int h = FaceOf(nullptr).Height();
    RECT calc{0, 0, 60, 0};
    int height = c.dc.DrawText("one two three four five", -1, &calc, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GE(height, 3 * h);
    EXPECT_EQ(calc.bottom, height);
    RECT two{0, 0, 200, 0};
    EXPECT_EQ(c.dc.DrawText("line one\r\nline two", -1, &two, DT_CALCRECT), 2 * h);
    // Centred single line in a box; a mnemonic is underlined, not drawn.
    RECT box{0, 0, 200, 100};
    c.dc.SetBkMode(TRANSPARENT);
    c.dc.DrawText("&Open", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    RECT ink = c.Ink();
    double w = FaceOf(nullptr).Width("Open", 4);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 2);
    EXPECT_NEAR(ink.right - ink.left, w, 3);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 50, h / 2 + 1);
}

}  // namespace
