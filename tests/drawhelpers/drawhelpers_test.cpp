// Shared drawing helpers and editor drawing helpers: shapes, label boxes, text and guards.
#include <cstring>
#include <functional>
#include <memory>
#include "catalogue/DrawHelpers.h"
#include "editor/EditorDraw.h"
#include "tests/gdiplus/probe.h"

using namespace Gdiplus;
using kvtest::Canvas;

namespace
{
// Draws with the shared and the editor helpers onto small in-memory canvases and checks the
// outcome through path points, single pixels or the bounds of the ink. Expected values are
// computed from the same measurements or corner sizes the helpers are given, with a tolerance
// where edges fall between pixels. Helpers that may be recorded are also drawn into a DisplayList,
// which is replayed onto a second canvas and must give the same pixels as drawing directly.
std::vector<PointF> Points(const GraphicsPath& p)
{
    std::vector<PointF> v(size_t(p.GetPointCount()));
    p.GetPathPoints(v.data(), INT(v.size()));
    return v;
}

// True when `want` appear in `pts` in this order (other points may come between).
bool InOrder(const std::vector<PointF>& pts, const std::vector<PointF>& want)
{
    // k is the index of the next wanted point. One path point can satisfy only one wanted point,
    // so a point listed twice would have to occur twice in the path.
    size_t k = 0;
    for (const PointF& p : pts)
        if (k < want.size() && std::fabs(p.X - want[k].X) < 1e-4 && std::fabs(p.Y - want[k].Y) < 1e-4)
            ++k;
    return k == want.size();
}

// Alpha is tested because an untouched pixel is 0 and would otherwise pass as black. Red alone is
// enough for the colour: the white and the FF8080 pill both have red 255, so only dark text
// counts.
bool Dark(ARGB v) { return (v >> 24) > 128 && ((v >> 16) & 255) < 100; }
} // namespace

TEST(SharedHelpers, RoundRectPiecesFollowTheCornerSquares)
{
    // r is the side of the corner square, not the arc's radius: with r = 20 the arcs have radius
    // 10. The top left arc ends at x = 20 while the top side runs from 30 to 90, and a straight
    // join fills the gap.
    const float x = 10, y = 20, w = 100, h = 60, r = 20;
    GraphicsPath p;
    AddRoundRectPieces(p, x, y, w, h, r);
    std::vector<PointF> pts = Points(p);
    // Arc ends (radius r / 2) and side ends, in drawing order.
    EXPECT_TRUE(InOrder(pts, {{x, y + r / 2}, {x + r / 2, y}, {x + r, y}, {x + w - r, y}, {x + w - r / 2, y},
                              {x + w, y + r / 2}, {x + w, y + r}, {x + w, y + h - r}, {x + w, y + h - r / 2},
                              {x + w - r / 2, y + h}, {x + w - r, y + h}, {x + r, y + h}, {x + r / 2, y + h},
                              {x, y + h - r / 2}, {x, y + h - r}, {x, y + r}}));
    BYTE last = 0;
    std::vector<BYTE> types(pts.size());
    p.GetPathTypes(types.data(), INT(types.size()));
    last = types.back();
    EXPECT_FALSE(last & PathPointTypeCloseSubpath) << "the pieces leave the figure open";
}

TEST(SharedHelpers, FillAndOutlineRoundRect)
{
    Canvas c(120, 80);
    FillRoundRect(&c.g, 0xFF0000FF, 10, 10, 100, 60, 20);
    // The corner arc is centred on (20, 20) with radius 10. Pixel (11, 11) lies about 12 away from
    // that centre and stays empty, while the centre itself is filled.
    EXPECT_EQ(c.At(60, 40), 0xFF0000FFu);
    EXPECT_EQ(c.At(11, 11), 0u) << "corner cut by a quarter circle of radius 10";
    EXPECT_EQ(c.At(20, 20), 0xFF0000FFu);
    EXPECT_EQ(c.At(10, 40), 0xFF0000FFu);

    Canvas sq(120, 80);
    FillRoundRect(&sq.g, 0xFF0000FF, 10, 10, 100, 60, 0);
    EXPECT_EQ(sq.At(10, 10), 0xFF0000FFu) << "corner size 0 is a plain rectangle";
    // The right and bottom edges are exclusive: 10 + 100 = 110, so column 109 is the last one
    // filled.
    EXPECT_EQ(sq.At(109, 69), 0xFF0000FFu);
    EXPECT_EQ(sq.At(110, 70), 0u);

    Canvas o(120, 80);
    Pen pen(Color(0xFF000000), 2);
    DrawRoundRect(&o.g, &pen, 10, 10, 100, 60, 20);
    EXPECT_TRUE(o.Inked(60, 10));
    EXPECT_TRUE(o.Inked(110, 40));
    EXPECT_FALSE(o.Inked(60, 40));
    EXPECT_FALSE(o.Inked(10, 10));

    // A missing pen or brush fails quietly on the graphics object.
    DrawRoundRect(&o.g, nullptr, 0, 0, 10, 10, 2);
    EXPECT_EQ(o.g.GetLastStatus(), InvalidParameter);
    FillRoundRectBrush(&o.g, nullptr, 0, 0, 10, 10, 2);
    EXPECT_EQ(o.g.GetLastStatus(), InvalidParameter);
    // With no graphics object there is no status to read; the call only has to return.
    DrawRoundRect(nullptr, &pen, 0, 0, 10, 10, 2);
}

// Recorded (a paint reads the design under the engine lock), a rounded rectangle is one call that
// makes its outline at replay, from its own copy of the pen or brush: the pixels are those of
// drawing it directly, after the pen or brush it was drawn with is changed and gone.
TEST(SharedHelpers, RecordedRoundRectsDrawAtReplayFromTheirOwnPenOrBrush)
{
    struct Case
    {
        const char* name;
        std::function<void(Graphics*, Color)> draw;
    };
    const Case cases[] = {
        {"solid fill",
         [](Graphics* g, Color c) {
             // The brush is recoloured after the call and destroyed when the lambda returns. A
             // recording that kept only a pointer to it would replay in green or read freed
             // memory.
             auto brush = std::make_unique<SolidBrush>(c);
             FillRoundRectBrush(g, brush.get(), 10, 10, 100, 60, 20);
             brush->SetColor(Color(0xFF00FF00));
         }},
        {"gradient fill",
         [](Graphics* g, Color c) {
             auto brush = std::make_unique<LinearGradientBrush>(RectF(10, 10, 100, 60), c, Color(0xFFFFFFFF), 90.0f, FALSE);
             FillRoundRectBrush(g, brush.get(), 10, 10, 100, 60, 20);
         }},
        {"outline",
         [](Graphics* g, Color c) {
             auto pen = std::make_unique<Pen>(c, 3.0f);
             DrawRoundRect(g, pen.get(), 10, 10, 100, 60, 20);
             pen->SetColor(Color(0xFF00FF00));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas direct(120, 80);
        k.draw(&direct.g, Color(0xFF2040C0));
        // The list is declared outside the inner scope because it must outlive the Graphics that
        // records into it; the recording is finished before the replay starts.
        DisplayList list;
        {
            Graphics rec(&list, 120, 80);
            k.draw(&rec, Color(0xFF2040C0));
        }
        EXPECT_EQ(list.GetCount(), 1u);
        Canvas replayed(120, 80);
        ASSERT_EQ(list.Replay(&replayed.g), Ok);
        // Two blank canvases would also compare equal, so this first makes sure that the 100-pixel
        // shape was really drawn.
        EXPECT_GT(direct.Ink().Width, 90);
        EXPECT_TRUE(kvtest::SamePixels("the replay", direct, replayed));
    }
}

struct LabelCase
{
    const char* name;
    const char* text;
    int field;
};

TEST(SharedHelpers, LabelBoxGeometryColoursAndPlacement)
{
    // The two cases take the two branches of the layout: a text that fits its field of 200, and
    // one that is wider than its field of 30.
    const LabelCase cases[] = {{"narrow", "Label", 200}, {"wide", "A much wider label text", 30}};
    for (const LabelCase& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(400, 100);
        const float x = 100, y = 40, size = 12;
        DrawLabelBox(&c.g, 0x80FFFFFF, k.text, x, y, size, k.field);
        // The text is measured here with the font the box is expected to use, so the expected
        // geometry follows the font's real metrics instead of fixed numbers.
        Font font(L"Arial", size, FontStyleRegular, UnitPixel);
        std::wstring wide(k.text, k.text + std::strlen(k.text));
        RectF m;
        c.g.MeasureString(wide.c_str(), -1, &font, RectF(0, 0, 400, 100), &m);
        // Text wider than its field spills over equally on both sides. If it measured 130 in a
        // field of 30, the excess would be 100 and the box would start 50 further left.
        float excess = m.Width > k.field ? m.Width - k.field : 0;
        float left = m.X + x - excess / 2, top = m.Y + y - 0.3f * m.Height;
        // The box is wider than the text by 0.6 of the text height. Vertically it begins 0.3 of
        // that height above the text and ends 0.1 below it.
        float width = m.Width + 0.6f * m.Height, height = 1.4f * m.Height;
        Rect ink = c.Ink();
        // Ink bounds are whole pixels while the computed edges are fractions, so 1.5 pixels of
        // difference are allowed.
        EXPECT_NEAR(ink.X, left, 1.5);
        EXPECT_NEAR(ink.Y, top, 1.5);
        EXPECT_NEAR(ink.X + ink.Width, left + width, 1.5);
        EXPECT_NEAR(ink.Y + ink.Height, top + height, 1.5);
        if (excess > 0) {
            // The text width cancels out of the centre, which leaves the middle of the field plus
            // the fixed 0.3 of the text height, however long the text is.
            EXPECT_NEAR(left + width / 2, x + m.X + k.field / 2.0f + 0.3f * m.Height, 0.01);
        }
        // Lighter at the top edge than at the bottom, inside the outline.
        int px = int(left + 0.2f * height) + 1;
        // Both samples are taken two pixels inside the box to miss the outline, and the blue byte
        // stands for brightness.
        ARGB topPx = c.At(px, int(top) + 2), bottomPx = c.At(px, int(top + height) - 2);
        EXPECT_GT(topPx & 0xFF, bottomPx & 0xFF);
        // The colour argument does not change the drawing.
        Canvas other(400, 100);
        // Every third pixel in both directions is compared, and ASSERT stops at the first
        // difference rather than reporting thousands.
        DrawLabelBox(&other.g, 0xFF00FF00, k.text, x, y, size, k.field);
        for (int yy = 0; yy < 100; yy += 3)
            for (int xx = 0; xx < 400; xx += 3)
                ASSERT_EQ(other.At(xx, yy), c.At(xx, yy));
        // Recorded (a paint under the engine lock), the box is one call that measures its text
        // when the list is replayed, and draws the same pixels.
        DisplayList list;
        {
            Graphics rec(&list, 400, 100);
            // The CString is a temporary that is gone before the replay, so the recorded call has
            // to keep its own text.
            DrawLabelBox(&rec, 0x80FFFFFF, CString(k.text), x, y, size, k.field);
        }
        EXPECT_EQ(list.GetCount(), 1u);
        Canvas replayed(400, 100);
        ASSERT_EQ(list.Replay(&replayed.g), Ok);
        EXPECT_TRUE(kvtest::SamePixels("the replay", c, replayed));
    }
    Canvas empty(100, 100);
    DrawLabelBox(&empty.g, 0x80FFFFFF, "", 50, 50, 12, 40);
    EXPECT_EQ(empty.Ink().Width, 0) << "an empty text measures to a zero box";
}

TEST(SharedHelpers, LabelTextPillColoursAndLayoutWidth)
{
    // The pill is four text sizes wide and centred on x: with size 10 it covers 80 to 120.
    const float x = 100, y = 20, size = 10, w = 4 * size;
    {
        Canvas plain(200, 60), lit(200, 60);
        DrawLabelText(&plain.g, "1", x, y, size, 0);
        DrawLabelText(&lit.g, "1", x, y, size, 1);
        EXPECT_EQ(plain.g.GetTextRenderingHint(), TextRenderingHintAntiAliasGridFit);
        // The probe lies half a text size in from the pill's left end, at (85, 25), where the
        // single digit in the middle does not reach and only the fill colour is seen.
        int probeX = int(x - w / 2 + size / 2), probeY = int(y + size / 2);
        EXPECT_EQ(plain.At(probeX, probeY), 0xFFFFFFFFu);
        EXPECT_EQ(lit.At(probeX, probeY), 0xFFFF8080u);
        int dark = 0;
        for (int xx = int(x) - 5; xx <= int(x) + 5; ++xx)
            for (int yy = int(y); yy < int(y + size); ++yy)
                dark += Dark(plain.At(xx, yy));
        EXPECT_GT(dark, 0) << "the text is drawn on the pill's centre";
    }
    Canvas plain(200, 60), lit(200, 60);
    DrawLabelText(&plain.g, "WWWWWW", x, y, size, 0);
    DrawLabelText(&lit.g, "WWWWWW", x, y, size, 1);
    // Unhighlighted text lays out twice as wide and may pass the pill; highlighted text stays in it.
    int plainOut = 0, litOut = 0;
    for (int yy = 0; yy < 60; ++yy)
        for (int xx = 0; xx < 200; ++xx) {
            // One pixel of margin on both sides keeps the pill's own edge out of the count, so
            // only text beyond columns 79 to 121 is found.
            bool outside = xx < x - w / 2 - 1 || xx > x + w / 2 + 1;
            plainOut += outside && Dark(plain.At(xx, yy));
            litOut += outside && Dark(lit.At(xx, yy));
        }
    EXPECT_GT(plainOut, 0);
    EXPECT_EQ(litOut, 0);
}

TEST(EditorHelpers, RoundRectPathDropsSidesThatDoNotFit)
{
    // Counting points shows which lines were left out without depending on their coordinates. The
    // closing flag is checked on every call, as the figure must stay closed even when sides are
    // dropped.
    auto count = [](float w, float h, float d, bool square) {
        GraphicsPath p;
        AddRoundRectPath(&p, 0, 0, w, h, d, square);
        std::vector<BYTE> t(size_t(p.GetPointCount()));
        p.GetPathTypes(t.data(), INT(t.size()));
        EXPECT_TRUE(t.back() & PathPointTypeCloseSubpath);
        return p.GetPointCount();
    };
    // Narrower than 2d: the top and bottom lines (two points each) are left out.
    EXPECT_EQ(count(100, 100, 20, false) - count(30, 100, 20, false), 4);
    // Square bottom-left with w <= d: no bottom line, only the left side's join remains.
    EXPECT_EQ(count(25, 100, 20, true) - count(15, 100, 20, true), 1);

    GraphicsPath p;
    AddRoundRectPath(&p, 10, 10, 80, 60, 20, true);
    std::vector<PointF> pts = Points(p);
    // With d = 20 the arcs have radius 10. The bottom line runs on to the plain corner (10, 70),
    // and the left side then goes up to (10, 30), which is d below the top.
    EXPECT_TRUE(InOrder(pts, {{10, 20}, {20, 10}, {70, 10}, {90, 20}, {90, 50}, {80, 70}, {70, 70}, {10, 70}, {10, 30}}));

    Canvas square(100, 80), round(100, 80);
    SolidBrush b(Color(0xFF000000));
    FillRoundRectSquareBL(&square.g, &b, 10, 10, 80, 60, 20);
    FillRoundRectAllRound(&round.g, &b, 10, 10, 80, 60, 20);
    // Pixel (11, 68) is in the bottom left corner, the only one where the two shapes differ; (11,
    // 11) shows that the top left one is still cut.
    EXPECT_TRUE(square.Inked(11, 68));
    EXPECT_FALSE(round.Inked(11, 68));
    EXPECT_FALSE(square.Inked(11, 11));
}

TEST(EditorHelpers, TextWithFamilyAndSmoothingGuard)
{
    Canvas c(200, 100);
    // A hint other than the default is set first, so that a real restore can be told apart from a
    // reset to the default.
    c.g.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
    {
        CSmoothingGuard guard(&c.g);
        EXPECT_EQ(c.g.GetSmoothingMode(), SmoothingModeHighQuality);
        EXPECT_EQ(c.g.GetTextRenderingHint(), TextRenderingHintAntiAlias);
        DrawTextWithFamily(&c.g, "HOH", L"Arial", 20, 0xFF000000, 1, 1, RectF(0, 0, 200, 100), 0, true);
        EXPECT_EQ(c.g.GetTextRenderingHint(), TextRenderingHintSystemDefault) << "not the hint in force before";
    }
    EXPECT_EQ(c.g.GetSmoothingMode(), SmoothingModeNone);
    // The guard puts back the hint it found on entry, even though the text call inside the scope
    // had changed it again.
    EXPECT_EQ(c.g.GetTextRenderingHint(), TextRenderingHintSingleBitPerPixel);
    Rect ink = c.Ink(64);
    // HOH reads the same in both directions, so the middle of its ink is the middle of the text.
    // The vertical tolerance is larger because the line's height includes room for descenders,
    // which these letters do not have.
    EXPECT_NEAR(ink.X + ink.Width / 2.0, 100, 2);
    EXPECT_NEAR(ink.Y + ink.Height / 2.0, 50, 4);

    Canvas none(200, 100);
    DrawTextWithFamily(&none.g, "HOH", L"NoSuchFace", 20, 0xFF000000, 1, 1, RectF(0, 0, 200, 100), 0, false);
    // An unknown family draws nothing; no other font takes its place. Measuring with it likewise
    // gives an empty rectangle, as checked further down.
    EXPECT_EQ(none.Ink().Width, 0);

    RectF one = MeasureTextWithFamily(&c.g, "alpha beta gamma delta", L"Arial", 12, 0, 400);
    RectF narrow = MeasureTextWithFamily(&c.g, "alpha beta gamma delta", L"Arial", 12, 0, 50);
    // At width 400 the four words stay on one line; at 50 they wrap, and more than double the
    // height means at least three lines.
    EXPECT_GT(narrow.Height, 2 * one.Height);
    RectF bold = MeasureTextWithFamily(&c.g, "alpha beta gamma delta", L"Arial", 12, FontStyleBold, 400);
    EXPECT_GT(bold.Width, one.Width);
    RectF missing = MeasureTextWithFamily(&c.g, "x", L"NoSuchFace", 12, 0, 400);
    EXPECT_TRUE(missing.Equals(RectF()));
    // Windows-1252 bytes arrive as their characters: the euro sign is one glyph.
    RectF euro = MeasureTextWithFamily(&c.g, "\x80", L"Arial", 12, 0, 400);
    RectF two = MeasureTextWithFamily(&c.g, "\xC3\xA9", L"Arial", 12, 0, 400);
    EXPECT_GT(euro.Width, 0);
    EXPECT_GT(two.Width, euro.Width) << "two 8-bit characters, not one UTF-8 sequence";
}

TEST(SharedHelpers, TextFittedToAWidthEndsInAnEllipsis)
{
    // The bitmap only supplies a Graphics to measure with. Nothing is drawn on it, so its size
    // does not matter.
    Bitmap surface(10, 10);
    Graphics g(&surface);
    FontFamily family(L"Arial");
    Font font(&family, 12, FontStyleRegular, UnitPixel);
    StringFormat format(StringFormatFlagsNoWrap, LANG_NEUTRAL);
    auto width = [&](const std::wstring& s) {
        RectF box;
        g.MeasureString(s.c_str(), INT(s.size()), &font, PointF(0, 0), &format, &box);
        return box.Width;
    };
    const std::wstring text = L"channel name";
    EXPECT_EQ(FitTextToWidth(&g, text, &font, &format, width(text) + 1), text);
    // Half a pixel of slack lets this exact result fit despite rounding but is too little for one
    // more letter, so the longest fitting beginning is the only right answer.
    const float room = width(L"chan...") + 0.5f;
    std::wstring fitted = FitTextToWidth(&g, text, &font, &format, room);
    EXPECT_EQ(fitted, L"chan...");
    EXPECT_LE(width(fitted), room);
    // The ellipsis is the shortest result for a text that is not empty, so what comes back can be
    // wider than the room given. An empty text gets no ellipsis.
    EXPECT_EQ(FitTextToWidth(&g, text, &font, &format, 0), L"...");
    EXPECT_EQ(FitTextToWidth(&g, L"", &font, &format, 0), L"");
}
