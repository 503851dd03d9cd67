// Shapes: colours, shadow colours, blending and extents.
#include <gtest/gtest.h>
#include "catalogue/Shape.h"

namespace {

// Checks the arithmetic of shapes without drawing: packing colours, deriving shadow colours,
// blending, and whole-number extents. Fractions are cut toward zero.
TEST(Shapes, ColourPackingTakesEachValueModulo256)
{
    struct Case { ShapeArgb c; uint32_t argb, shadow; };
    // In the last case 511 becomes 255, 300 becomes 44 (0x2C) and -1 becomes 255. The shadow
    // halves the alpha after that reduction: 255 gives 127 (0x7F).
    const Case cases[] = {
        {{255, 0, 96, 0}, 0xFF006000u, 0x7F808080u},
        {{128, 255, 0, 0}, 0x80FF0000u, 0x40808080u},
        {{0, 0, 0, 0}, 0x00000000u, 0x00808080u},
        {{256 + 255, 300, -1, 7}, 0xFF2CFF07u, 0x7F808080u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.c.Argb(), c.argb);
        EXPECT_EQ(c.c.ShadowArgb(), c.shadow);
    }
}

TEST(Shapes, Extents)
{
    const ShapeArgb white = {255, 255, 255, 255};
    struct Case { const char* name; CShape* shape; int minX, minY, maxX, maxY; };
    // 1000 and -1000 mean no extent. The line's maximum is its end point even when that is
    // smaller: y runs from 2 to 2 - 1.5 = 0.5, so the minimum is 2 and the maximum 0.
    const Case cases[] = {
        {"round rect has none", new CShapeRoundRect(1, 2, 3, 4, white), 1000, 1000, -1000, -1000},
        {"line to its end point", new CShapeLine(1.6, 2, 0.8, -1.5, 0.2, white), 1, 2, 2, 0},
        {"fill ellipse", new CShapeFillEllipse(-0.9, -0.9, 1.8, 1.8, white), 0, 0, 0, 0},
        {"fill rect", new CShapeFillRect(0, -0.4, 12, 2.8, white), 0, 0, 12, 2},
        {"text only its minimum", new CShapeText("t", "Arial", 0.8, 0.7, 2.2, 4, 1.6, white, white), 0, 2, -1000, -1000},
        {"arc by its box", new CShapeArc(90, 240, -0.2, -0.4, 2.4, 3.4, 0.2, white), 0, 0, 2, 3},
        {"ellipse", new CShapeEllipse(2, 3, 4.5, 5.5, 0.3, white, "dot"), 2, 3, 6, 8},
        {"base", new CShape, 1000, 1000, -1000, -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shape->GetMinX(), c.minX);
        EXPECT_EQ(c.shape->GetMinY(), c.minY);
        EXPECT_EQ(c.shape->GetMaxX(), c.maxX);
        EXPECT_EQ(c.shape->GetMaxY(), c.maxY);
        delete c.shape;
    }
}

TEST(Shapes, BlendColourTruncatesEachComponent)
{
    CShapeEllipse e(0, 0, 1, 1, 0.2, {255, 0, 0, 0}, "solid");
    e.m_blend1 = {255, 0, 100, 200};
    e.m_blend2 = {0, 255, 101, 100};
    // Halfway, red is 127.5 and green 100.5, which become 127 and 100.
    const ShapeArgb mid = e.BlendColour(0.5);
    EXPECT_EQ(mid.a, 127);
    EXPECT_EQ(mid.r, 127);
    EXPECT_EQ(mid.g, 100);
    EXPECT_EQ(mid.b, 150);
    const ShapeArgb end = e.BlendColour(1);
    EXPECT_EQ(end.Argb(), e.m_blend2.Argb());
}

} // namespace
