// Graphics: pixel convention, transforms, clip modes, pens, failures and images.
#include <cmath>
#include "tests/gdiplus/probe.h"
#include "platform/gdiplus/gdiplusnative.h"

using namespace Gdiplus;
using kvtest::Canvas;

TEST(Graphics, DefaultsAndPixelCentres)
{
    Canvas c(20, 20);
    EXPECT_EQ(c.g.GetSmoothingMode(), SmoothingModeNone);
    EXPECT_EQ(c.g.GetTextRenderingHint(), TextRenderingHintSystemDefault);
    // The rejected value is returned as a failure and also stored. Reading the stored status
    // resets it, so the order of the next two checks matters.
    EXPECT_EQ(c.g.SetSmoothingMode(SmoothingModeInvalid), InvalidParameter);
    EXPECT_EQ(c.g.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(c.g.GetLastStatus(), Ok);
    EXPECT_EQ(c.At(3, 3), 0u) << "a new bitmap is transparent";

    // Without smoothing a rectangle covers exactly the pixels whose centres it holds.
    SolidBrush red(Color(0xFFFF0000));
    c.g.FillRectangle(&red, RectF(2, 2, 5, 5));
    Rect ink = c.Ink();
    EXPECT_EQ(ink.X, 2);
    EXPECT_EQ(ink.Y, 2);
    EXPECT_EQ(ink.Width, 5);
    EXPECT_EQ(ink.Height, 5);
    EXPECT_EQ(c.At(4, 4), 0xFFFF0000u);

    // With anti-aliasing whole coordinates fall on pixel centres, so the edges are half covered.
    Canvas aa(20, 20);
    aa.g.SetSmoothingMode(SmoothingModeAntiAlias);
    aa.g.FillRectangle(&red, RectF(2, 2, 5, 5));
    EXPECT_EQ(aa.At(4, 4), 0xFFFF0000u);
    // Pixel (2, 4) lies on the left edge but away from the top and bottom ones, so it has half
    // coverage: 255 / 2 is about 128. The shift picks the alpha byte of the ARGB value.
    EXPECT_NEAR(int(aa.At(2, 4) >> 24), 128, 2);
}

TEST(Graphics, TransformOrderMovesShapes)
{
    SolidBrush blue(Color(0xFF0000FF));
    // Translate, then scale appended: the translation is scaled too.
    Canvas a(60, 60);
    // The left edge goes 0 -> 5 -> 10 and the right edge 5 -> 10 -> 20, which gives the width of
    // 10.
    a.g.TranslateTransform(5, 5);
    a.g.ScaleTransform(2, 2, MatrixOrderAppend);
    a.g.FillRectangle(&blue, RectF(0, 0, 5, 5));
    Rect ink = a.Ink();
    EXPECT_EQ(ink.X, 10);
    EXPECT_EQ(ink.Width, 10);

    // The default prepend order scales first: the translation stays in device units.
    Canvas p(60, 60);
    p.g.TranslateTransform(5, 5);
    // Here x maps to 2x + 5, so the edges 0 and 5 land on 5 and 15.
    p.g.ScaleTransform(2, 2);
    p.g.FillRectangle(&blue, RectF(0, 0, 5, 5));
    ink = p.Ink();
    EXPECT_EQ(ink.X, 5);
    EXPECT_EQ(ink.Width, 10);

    Matrix m;
    p.g.GetTransform(&m);
    EXPECT_FLOAT_EQ(m.OffsetX(), 5);
    PointF pt(1, 1);
    // The destination space comes first and the source space second. World 1 becomes 2 * 1 + 5 = 7
    // in device space, and the swapped call takes 7 back to 1.
    p.g.TransformPoints(CoordinateSpaceDevice, CoordinateSpaceWorld, &pt, 1);
    EXPECT_FLOAT_EQ(pt.X, 7);
    p.g.TransformPoints(CoordinateSpaceWorld, CoordinateSpaceDevice, &pt, 1);
    EXPECT_FLOAT_EQ(pt.X, 1);
}

// The flags say whether ink is expected at (15, 15), (60, 60), (40, 40) and (80, 15), in that
// order.
struct ClipCase
{
    const char* name;
    CombineMode mode;
    bool aOnly, bOnly, both, neither;
};

// Clip A = (10,10,40,40), then B = (30,30,40,40) by each mode; fill everything and probe.
TEST(Graphics, ClipCombineModesIncludingThoseThatEnlarge)
{
    const ClipCase cases[] = {
        {"replace", CombineModeReplace, false, true, true, false},
        {"intersect", CombineModeIntersect, false, false, true, false},
        {"union", CombineModeUnion, true, true, true, false},
        {"xor", CombineModeXor, true, true, false, false},
        {"exclude", CombineModeExclude, true, false, false, false},
        {"complement", CombineModeComplement, false, true, false, false},
    };
    SolidBrush green(Color(0xFF00FF00));
    for (const ClipCase& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c;
        // A covers pixels 10 to 49 and B pixels 30 to 69 on both axes, so the probes at x = 9 and
        // x = 70 are the first pixels outside. This call relies on the default mode, which
        // replaces the infinite clip of a new canvas.
        c.g.SetClip(RectF(10, 10, 40, 40));
        c.g.SetClip(RectF(30, 30, 40, 40), k.mode);
        c.g.FillRectangle(&green, RectF(0, 0, 100, 100));
        EXPECT_EQ(c.Inked(15, 15), k.aOnly);
        EXPECT_EQ(c.Inked(60, 60), k.bOnly);
        EXPECT_EQ(c.Inked(40, 40), k.both);
        EXPECT_EQ(c.Inked(80, 15), k.neither);
        // Clip edges are exact pixel rows: the ink never bleeds past the clip bounds.
        EXPECT_FALSE(c.Inked(9, 15));
        EXPECT_FALSE(c.Inked(70, 60));
    }
}

TEST(Graphics, ClipIsKeptInDeviceSpaceAndReadBackInWorld)
{
    Canvas c;
    c.g.TranslateTransform(20, 0);
    c.g.SetClip(RectF(0, 0, 10, 10));
    // The clip was set under a shift of 20, so it covers device x from 20 to 30. Resetting the
    // transform must not move it.
    c.g.ResetTransform();
    SolidBrush b(Color(0xFF000000));
    c.g.FillRectangle(&b, RectF(0, 0, 100, 100));
    EXPECT_FALSE(c.Inked(5, 5));
    EXPECT_TRUE(c.Inked(25, 5));

    // Under a shift of 10 the same device clip starts at world x = 20 - 10 = 10.
    c.g.TranslateTransform(10, 0);
    Region r;
    c.g.GetClip(&r);
    RectF bounds;
    r.GetBounds(&bounds, &c.g);
    EXPECT_FLOAT_EQ(bounds.X, 10);

    // Save/restore the clip as the clip component does, through a region in replace mode.
    Region saved;
    c.g.GetClip(&saved);
    // The small rectangle lies at device x 10 to 11, clear of the clip at 20 to 30, so the
    // intersection is empty. The saved region is in world coordinates and restores the clip
    // correctly because the transform is the same at both calls.
    c.g.SetClip(RectF(0, 0, 1, 1), CombineModeIntersect);
    c.g.SetClip(&saved, CombineModeReplace);
    c.g.GetClipBounds(&bounds);
    EXPECT_FLOAT_EQ(bounds.X, 10);
    EXPECT_FLOAT_EQ(bounds.Width, 10);

    c.g.ResetClip();
    Region inf;
    c.g.GetClip(&inf);
    EXPECT_TRUE(inf.IsInfinite(&c.g));
}

TEST(Graphics, PathClipAndExcludedEllipse)
{
    Canvas c;
    GraphicsPath circle;
    // The circle has centre (50, 50) and radius 30. Point (22, 22) is about 39.6 away from the
    // centre, so it is filled only if the hole follows the path and not its box.
    circle.AddEllipse(RectF(20, 20, 60, 60));
    Region hole(&circle);
    c.g.ExcludeClip(&hole);
    SolidBrush b(Color(0xFF000000));
    c.g.FillRectangle(&b, RectF(0, 0, 100, 100));
    EXPECT_FALSE(c.Inked(50, 50));
    EXPECT_TRUE(c.Inked(22, 22)) << "outside the circle, inside its box";
    EXPECT_TRUE(c.Inked(5, 95));
}

struct DashCase
{
    const char* name;
    DashStyle style;
    std::vector<int> pattern; // on/off run lengths in pen widths
};

TEST(Pen, DashPatternsScaleWithTheWidth)
{
    const DashCase cases[] = {
        {"solid", DashStyleSolid, {}},
        {"dash", DashStyleDash, {3, 1}},
        {"dot", DashStyleDot, {1, 1}},
        {"dashdot", DashStyleDashDot, {3, 1, 1, 1}},
        {"dashdotdot", DashStyleDashDotDot, {3, 1, 1, 1, 1, 1}},
    };
    const int width = 2;
    for (const DashCase& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(100, 10);
        Pen pen(Color(0xFF000000), REAL(width));
        pen.SetDashStyle(k.style);
        // A width of 2 around y = 4.5 spans 3.5 to 5.5, which puts the probed row 4 inside the
        // line. The length of 96 holds whole periods of every pattern below: 8, 4, 12 and 16
        // pixels.
        c.g.DrawLine(&pen, 0.0f, 4.5f, 96.0f, 4.5f);
        // One period is unrolled into a flag per pixel, with even entries on and odd entries off.
        // For the dash style, {3, 1} at width 2 gives 6 pixels on and 2 off.
        std::vector<bool> expect;
        for (size_t i = 0; i < k.pattern.size(); ++i)
            expect.insert(expect.end(), size_t(k.pattern[i] * width), i % 2 == 0);
        for (int x = 0; x < 96; ++x) {
            // An empty pattern means a solid line; testing for it first also avoids a remainder by
            // zero.
            bool on = expect.empty() || expect[size_t(x) % expect.size()];
            EXPECT_EQ(c.Inked(x, 4), on) << "x " << x;
        }
    }
    Pen pen(Color(0xFF000000), 1);
    // A style outside the enumeration is refused and the pen keeps the style it had, here the
    // default.
    EXPECT_EQ(pen.SetDashStyle(DashStyle(9)), InvalidParameter);
    EXPECT_EQ(pen.GetDashStyle(), DashStyleSolid);
}

TEST(Pen, RoundAndArrowCapsReachPastTheEnds)
{
    // Both lines have the same ends and width, so differences in ink come from the caps alone.
    Canvas flat(60, 30), caps(60, 30);
    Pen a(Color(0xFF000000), 6);
    flat.g.DrawLine(&a, 10.0f, 15.0f, 40.0f, 15.0f);
    Pen b(Color(0xFF000000), 6);
    b.SetStartCap(LineCapRound);
    b.SetEndCap(LineCapArrowAnchor);
    caps.g.DrawLine(&b, 10.0f, 15.0f, 40.0f, 15.0f);
    Rect f = flat.Ink(), k = caps.Ink();
    EXPECT_EQ(f.X, 10);
    EXPECT_LT(k.X, 10) << "the round cap reaches back";
    EXPECT_GT(k.Height, f.Height) << "the arrow head is wider than the line";
    EXPECT_FALSE(caps.Inked(44, 15)) << "the arrow's tip sits on the end point";
}

TEST(Graphics, NonFiniteCoordinatesFailThatCallOnly)
{
    Canvas c(20, 20);
    Pen pen(Color(0xFF000000), 2);
    SolidBrush b(Color(0xFF000000));
    EXPECT_EQ(c.g.DrawLine(&pen, 0.0f, 0.0f, NAN, 5.0f), InvalidParameter);
    EXPECT_EQ(c.g.FillRectangle(&b, RectF(0, 0, INFINITY, 5)), InvalidParameter);
    EXPECT_EQ(c.g.TranslateTransform(NAN, 0), InvalidParameter);
    EXPECT_EQ(c.g.SetClip(RectF(NAN, 0, 1, 1)), InvalidParameter);
    // One check after the four failures covers both drawing calls: neither may leave partial ink.
    EXPECT_EQ(c.Ink().Width, 0);
    // This fill also shows that the refused translation and clip changed no state, since the
    // square lands at its plain coordinates.
    EXPECT_EQ(c.g.FillRectangle(&b, RectF(5, 5, 4, 4)), Ok);
    EXPECT_TRUE(c.Inked(6, 6)) << "drawing goes on after the failures";

    // A collapsed transform draws nothing and is no error.
    c.g.ScaleTransform(0, 0);
    EXPECT_EQ(c.g.FillRectangle(&b, RectF(0, 0, 20, 20)), Ok);
    // The earlier square covers pixels 5 to 8, so (15, 15) is still blank unless the collapsed
    // fill painted it.
    EXPECT_FALSE(c.Inked(15, 15));
}

TEST(Graphics, FailedObjectsDrawNothing)
{
    Canvas c(20, 20);
    Pen bad(Color(0xFF000000), -1);
    EXPECT_EQ(bad.GetLastStatus(), InvalidParameter);
    // The pen stays unusable after its status has been read above: the failure belongs to the pen,
    // and the draw call reports it again.
    EXPECT_EQ(c.g.DrawLine(&bad, 0.0f, 10.0f, 20.0f, 10.0f), InvalidParameter);
    EXPECT_EQ(c.g.DrawLine(static_cast<Pen*>(nullptr), 0.0f, 10.0f, 20.0f, 10.0f), InvalidParameter);
    // A gradient over an empty rectangle differs from the failed pen: filling with it returns Ok,
    // yet it paints nothing.
    LinearGradientBrush flat(RectF(0, 0, 0, 0), Color(0xFF000000), Color(0xFFFFFFFF), 270);
    EXPECT_EQ(c.g.FillRectangle(&flat, RectF(0, 0, 20, 20)), Ok);
    EXPECT_EQ(c.Ink().Width, 0);

    Bitmap none(0, 5);
    EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(none.GetWidth(), 0u);
    // The failure passes down the chain: the bitmap without width makes the Graphics fail, and
    // drawing on that Graphics fails too, even after its status has been read.
    Graphics g(&none);
    EXPECT_EQ(g.GetLastStatus(), InvalidParameter);
    SolidBrush s(Color(0xFF000000));
    EXPECT_EQ(g.FillRectangle(&s, RectF(0, 0, 1, 1)), InvalidParameter);
}

TEST(Brush, GradientAt270IsSecondColourAtTheTop)
{
    Canvas c(10, 50);
    // Angles run clockwise on a y-down plane, so 270 degrees points up: black starts at the bottom
    // and white ends at the top. Row 2 is about 95% along, near 242, and row 47 about 5% along,
    // near 13. For greys the low byte stands for each channel.
    LinearGradientBrush g(RectF(0, 0, 10, 50), Color(0xFF000000), Color(0xFFFFFFFF), 270, FALSE);
    g.SetWrapMode(WrapModeTile);
    c.g.FillRectangle(&g, RectF(0, 0, 10, 50));
    EXPECT_GT(c.At(5, 2) & 0xFF, 230u);
    EXPECT_LT(c.At(5, 47) & 0xFF, 25u);
    EXPECT_EQ(g.SetWrapMode(WrapModeClamp), InvalidParameter);
}

TEST(Graphics, ImagesWithSourceRectAlphaFactorAndColourKey)
{
    // 2x2 quadrants: red, green / blue, white.
    Bitmap src(2, 2, PixelFormat32bppARGB);
    src.SetPixel(0, 0, Color(0xFFFF0000));
    src.SetPixel(1, 0, Color(0xFF00FF00));
    src.SetPixel(0, 1, Color(0xFF0000FF));
    src.SetPixel(1, 1, Color(0xFFFF00FF));

    Canvas c(20, 20);
    // Without a target size each source pixel covers one canvas pixel, so source (1, 1) lands on
    // (3 + 1, 4 + 1).
    c.g.DrawImage(&src, 3, 4);
    EXPECT_EQ(c.At(3, 4), 0xFFFF0000u);
    EXPECT_EQ(c.At(4, 5), 0xFFFF00FFu);
    EXPECT_EQ(c.At(2, 4), 0u);

    Canvas part(20, 20);
    // The single source pixel at (1, 0) is stretched over 4 x 4 pixels. Pure green at (3, 3) shows
    // that the neighbours outside the source rectangle are not blended in.
    part.g.DrawImage(&src, RectF(0, 0, 4, 4), 1, 0, 1, 1, UnitPixel);
    EXPECT_EQ(part.At(1, 1), 0xFF00FF00u);
    EXPECT_EQ(part.At(3, 3), 0xFF00FF00u);
    EXPECT_EQ(part.At(5, 5), 0u);

    Canvas faded(20, 20);
    ImageAttributes attr;
    // The fourth row and column scale alpha by 128 / 255, so opaque 255 becomes 128, while the
    // colour rows are the identity.
    ColorMatrix m = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 128 / 255.0f, 0}, {0, 0, 0, 0, 1}}};
    attr.SetColorMatrix(&m);
    faded.g.DrawImage(&src, RectF(0, 0, 2, 2), 0, 0, 2, 2, UnitPixel, &attr);
    EXPECT_NEAR(int(faded.At(0, 0) >> 24), 128, 1);

    Canvas keyed(20, 20);
    ImageAttributes key;
    // The two arguments are the low and high ends of a colour range. With equal ends just the
    // magenta pixel at (1, 1) turns transparent, and red is kept.
    key.SetColorKey(Color(0xFFFF00FF), Color(0xFFFF00FF));
    keyed.g.DrawImage(&src, RectF(0, 0, 2, 2), 0, 0, 2, 2, UnitPixel, &key);
    EXPECT_EQ(keyed.At(1, 1), 0u);
    EXPECT_EQ(keyed.At(0, 0), 0xFFFF0000u);

    CachedBitmap cached(&src, &c.g);
    Canvas cb(20, 20);
    cb.g.TranslateTransform(10, 10);
    // The translation applies to the position: 10 + 1 = 11 on both axes.
    cb.g.DrawCachedBitmap(&cached, 1, 1);
    EXPECT_EQ(cb.At(11, 11), 0xFFFF0000u);
}

TEST(Graphics, SaveRestoreKeepsState)
{
    Canvas c;
    c.g.SetSmoothingMode(SmoothingModeHighQuality);
    GraphicsState s = c.g.Save();
    c.g.SetSmoothingMode(SmoothingModeNone);
    c.g.TranslateTransform(5, 5);
    c.g.SetClip(RectF(0, 0, 1, 1));
    EXPECT_EQ(c.g.Restore(s), Ok);
    EXPECT_EQ(c.g.GetSmoothingMode(), SmoothingModeHighQuality);
    Matrix m;
    c.g.GetTransform(&m);
    EXPECT_TRUE(m.IsIdentity());
    EXPECT_FALSE(c.g.IsClipEmpty());
    // The first Restore used up the saved state, so the same token is refused the second time.
    EXPECT_EQ(c.g.Restore(s), InvalidParameter);
}

TEST(Graphics, OverACairoSurfaceAndDeviceContextAccess)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 20);
    {
        // The inner block ends the Graphics before the surface's pixels are read directly.
        Graphics g(s);
        EXPECT_EQ(g.GetLastStatus(), Ok);
        SolidBrush b(Color(0xFF00FF00));
        g.TranslateTransform(10, 0);
        // Under the shift of 10 the clip covers device x 10 to 14 and y 0 to 4.
        g.SetClip(RectF(0, 0, 5, 5));
        g.FillRectangle(&b, RectF(0, 0, 20, 20));
        HDC dc = g.GetHDC();
        cairo_t* cr = NativeContextOfHdc(dc);
        ASSERT_NE(cr, nullptr);
        // Device pixels, no world transform, the clip kept.
        cairo_set_source_rgb(cr, 1, 0, 0);
        // cairo_paint fills the whole clip, so red at (12, 2) over the green, with (2, 2) and (12,
        // 10) still 0, shows that the clip reached the native context.
        cairo_paint(cr);
        g.ReleaseHDC(dc);
    }
    // Cairo requires a flush before the pixel memory is read directly, as drawing may still be
    // pending.
    cairo_surface_flush(s);
    const uint32_t* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    // Cairo gives the stride in bytes; dividing by 4 turns it into 32-bit pixels, so row y, column
    // x is px[y * stride + x].
    int stride = cairo_image_surface_get_stride(s) / 4;
    EXPECT_EQ(px[2 * stride + 12], 0xFFFF0000u);
    EXPECT_EQ(px[2 * stride + 2], 0u);
    EXPECT_EQ(px[10 * stride + 12], 0u);
    // px points into the surface's own memory, so the surface is released after the last read.
    cairo_surface_destroy(s);

    // Null extents make the recording surface unbounded, so no size can be taken from it and the
    // caller has to pass one.
    cairo_surface_t* rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    Graphics sized(rec);
    EXPECT_EQ(sized.GetLastStatus(), InvalidParameter) << "a surface without a size needs one";
    Graphics ok(rec, 50, 50);
    EXPECT_EQ(ok.GetLastStatus(), Ok);
    cairo_surface_destroy(rec);
}
