// Drawing of shapes, icons and symbols, checked by probing pixels of an off-screen bitmap.
#include <gtest/gtest.h>
#include <memory>
#include "catalogue/Symbol.h"
#include "platform/gdiplus/gdiplus.h"

using namespace Gdiplus;

namespace {

// Draws shapes, icons and whole symbols into a 200 by 200 bitmap and checks the result by reading
// single pixels or counting painted ones. The fixture clears the bitmap to full transparency
// before each test, so a non-zero alpha means that something was drawn there. Draw calls take a
// zoom and a grid position, and a shape's pixel position is the sum of grid position and its own
// offset, times the zoom. A test that draws more than once clears in between when earlier pixels
// would disturb the next check.
class Canvas : public ::testing::Test {
protected:
    static constexpr int kSize = 200;
    Bitmap bitmap{kSize, kSize, PixelFormat32bppARGB};
    // Must stay declared after the bitmap: members are built in order and destroyed in reverse, so
    // the graphics object never outlives the bitmap it draws on.
    std::unique_ptr<Graphics> g{new Graphics(&bitmap)};

    void SetUp() override { g->Clear(Color(0, 0, 0, 0)); }
    ARGB At(int x, int y)
    {
        Color c;
        bitmap.GetPixel(x, y, &c);
        return c.GetValue();
    }
    BYTE AlphaAt(int x, int y) { return BYTE(At(x, y) >> 24); }
    // Colours within rounding of the surface's premultiplied storage.
    static bool Near(ARGB a, ARGB b)
    {
        // Each of the four channels, alpha included, may differ by up to 3 on its own.
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            if (d < -3 || d > 3)
                return false;
        }
        return true;
    }
    int Painted()
    {
        int n = 0;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++)
                n += AlphaAt(x, y) != 0;
        return n;
    }
};

TEST_F(Canvas, RoundRectHasHalfSquareCorners)
{
    CShapeRoundRect r(0, 0, 4, 1.2, {255, 0, 96, 0});
    r.Draw(g.get(), 8, 10, 5); // pixel box (80, 40) 32 x 9.6
    EXPECT_EQ(At(96, 44), 0xFF006000u);
    EXPECT_EQ(AlphaAt(80, 40), 0);  // outside the corner arc
    EXPECT_EQ(AlphaAt(111, 40), 0);
    EXPECT_EQ(At(84, 44), 0xFF006000u);
    EXPECT_EQ(AlphaAt(96, 52), 0);
}

TEST_F(Canvas, LineRunsBetweenItsScaledEndPoints)
{
    CShapeLine l(1.6, 2, 0.8, 0, 0.2, {255, 255, 255, 255});
    l.Draw(g.get(), 8, 10, 5); // (92.8, 56) to (99.2, 56), pen 1.6
    // The 1.6 pixel pen covers y 55.2 to 56.8, so row 59 is well clear of it.
    EXPECT_GT(AlphaAt(96, 56), 200);
    EXPECT_EQ(AlphaAt(96, 59), 0);
    EXPECT_EQ(AlphaAt(89, 56), 0);
    EXPECT_EQ(AlphaAt(103, 56), 0);
}

TEST_F(Canvas, ShadowIsOffsetAndHalfAlphaGrey)
{
    CShapeFillRect r(0, 0, 2, 2, {255, 0, 0, 255});
    r.DrawShadow(g.get(), 10, 1, 1); // (14, 14) 20 x 20
    EXPECT_PRED2(Near, At(24, 24), 0x7F808080u);
    // The square itself would cover 10 to 30 in both directions and its shadow covers 14 to 34. So
    // (12, 12) stays empty only if the shadow is shifted, and (32, 32) is reached only by the
    // shifted one.
    EXPECT_EQ(AlphaAt(12, 12), 0);
    EXPECT_GT(AlphaAt(32, 32), 0);

    CShapeLine line(0, 0, 5, 5, 0.5, {255, 255, 255, 255});
    g->Clear(Color(0, 0, 0, 0));
    line.DrawShadow(g.get(), 10, 1, 1); // lines cast none
    EXPECT_EQ(Painted(), 0);
}

TEST_F(Canvas, TextWithEmptyTextStillFillsItsBox)
{
    CShapeText t("", "Arial", 0.8, 0, 0, 10, 2, {255, 255, 255, 255}, {255, 0, 0, 0});
    t.Draw(g.get(), 10, 1, 1); // box (10, 10) 100 x 20, round right end
    EXPECT_EQ(At(12, 12), 0xFFFFFFFFu);
    EXPECT_EQ(AlphaAt(109, 11), 0);
    EXPECT_EQ(At(100, 20), 0xFFFFFFFFu);

    g->Clear(Color(0, 0, 0, 0));
    CShapeText named("Sine", "No Such Family", 0.8, 0, 0, 10, 2, {255, 128, 128, 128}, {255, 255, 255, 255});
    named.Draw(g.get(), 10, 1, 1);
    int light = 0;
    for (int y = 10; y < 30; y++)
        for (int x = 10; x < 110; x++)
            light += ((At(x, y) >> 8) & 0xFF) > 200;
    EXPECT_GT(light, 10) << "an unknown family falls back to sans-serif";
}

TEST_F(Canvas, EllipseDashStyleByName)
{
    auto coverage = [&](const char* dash) {
        g->Clear(Color(0, 0, 0, 0));
        CShapeEllipse e(0, 0, 16, 16, 0.3, {255, 255, 255, 255}, dash);
        e.Draw(g.get(), 10, 1, 1);
        return Painted();
    };
    const int solid = coverage("solid");
    EXPECT_EQ(coverage("dashStyleSolid"), solid);
    // Names are matched by case: "Dot" paints as much as a solid line, while "dot" below leaves
    // gaps.
    EXPECT_EQ(coverage("Dot"), solid);
    EXPECT_LT(coverage("dot"), solid * 3 / 4);
    EXPECT_LT(coverage("dash"), solid);
}

TEST_F(Canvas, ConnTypeDrawInRect)
{
    // Width 20, height 10: scale 5 around (10, 5); the Float disc spans about +-4.5 pixels.
    DrawConnTypeInRect(g.get(), 2, 0, 0, 20, 10);
    EXPECT_GT(AlphaAt(10, 5), 0);
    EXPECT_EQ(AlphaAt(10, 0) == 0 || AlphaAt(1, 5) == 0, true);
    EXPECT_EQ(AlphaAt(1, 5), 0);
    EXPECT_EQ(AlphaAt(19, 5), 0);

    g->Clear(Color(0, 0, 0, 0));
    DrawConnTypeInRect(g.get(), 2, 50, 50, 20, 0);
    DrawConnTypeInRect(g.get(), 0, 0, 0, 100, 100);
    DrawConnTypeInRect(g.get(), 43, 0, 0, 100, 100);
    EXPECT_EQ(Painted(), 0);
}

TEST_F(Canvas, SymbolDrawsAtItsGridPosition)
{
    // Row 11 value box: green frame (0, -0.4, 12, 2.8) and white field (1, 0, 10, 2).
    GetSymbol(11)->Draw(g.get(), 10, 2, 5, "", 0);
    // At zoom 10 the frame starts at (20, 46) and the field at (30, 50), so x 25 shows the frame
    // alone.
    EXPECT_EQ(At(25, 51), 0xFF006000u);
    EXPECT_EQ(At(80, 60), 0xFFFFFFFFu);
    EXPECT_EQ(AlphaAt(15, 60), 0);
    g->Clear(Color(0, 0, 0, 0));
    GetSymbol(11)->DrawShadow(g.get(), 10, 2, 5); // the frame's shadow reaches (144, 78)
    EXPECT_PRED2(Near, At(142, 76), 0x7F808080u);
    EXPECT_EQ(AlphaAt(22, 48), 0);
}

TEST_F(Canvas, PinSymbolDrawsItsTypeIcon)
{
    g_inPinSymbols[PinCode::Poly]->Draw(g.get(), 10, 5, 5);
    EXPECT_EQ(At(50 - 7, 50), 0xFF606060u); // grey Poly disc
    // A pin that was never given a code or type has no icon, and drawing it must leave the bitmap
    // untouched.
    CPinSymbolIn bare;
    g->Clear(Color(0, 0, 0, 0));
    bare.Draw(g.get(), 10, 5, 5);
    bare.DrawShadow(g.get(), 10, 5, 5);
    EXPECT_EQ(Painted(), 0);
}

} // namespace
