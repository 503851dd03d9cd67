// Matrices, paths and regions.
#include <cmath>
#include "tests/gdiplus/probe.h"

using namespace Gdiplus;

namespace
{
// The point is passed by value, so TransformPoints overwrites the local copy and the caller's
// point stays as it was.
PointF Apply(const Matrix& m, PointF p)
{
    m.TransformPoints(&p);
    return p;
}
} // namespace

TEST(Matrix, PrependAppliesFirstAppendLast)
{
    // Scale by 2 after a translation of (10, 0): (1, 1) -> (11, 1) -> (22, 2).
    Matrix appended(1, 0, 0, 1, 10, 0);
    Matrix scale(2, 0, 0, 2, 0, 0);
    appended.Multiply(&scale, MatrixOrderAppend);
    PointF p = Apply(appended, PointF(1, 1));
    EXPECT_FLOAT_EQ(p.X, 22);
    EXPECT_FLOAT_EQ(p.Y, 2);

    // Prepend: the scale comes first, (1, 1) -> (2, 2) -> (12, 2).
    Matrix prepended(1, 0, 0, 1, 10, 0);
    prepended.Multiply(&scale, MatrixOrderPrepend);
    p = Apply(prepended, PointF(1, 1));
    EXPECT_FLOAT_EQ(p.X, 12);
    EXPECT_FLOAT_EQ(p.Y, 2);

    // Rotation by 90 degrees is clockwise on a y-down screen: (1, 0) -> (0, 1).
    Matrix rot;
    rot.Rotate(90);
    p = Apply(rot, PointF(1, 0));
    // The cosine of 90 degrees need not come out as exactly 0 in floating point, so these two
    // checks allow an absolute error instead of using the tighter EXPECT_FLOAT_EQ.
    EXPECT_NEAR(p.X, 0, 1e-6);
    EXPECT_NEAR(p.Y, 1, 1e-6);
}

TEST(Matrix, InvertAndElements)
{
    // This matrix maps (x, y) to (2x + 6, 4y + 8). Its inverse therefore takes (8, 12) to ((8 - 6)
    // / 2, (12 - 8) / 4) = (1, 1).
    Matrix m(2, 0, 0, 4, 6, 8);
    REAL e[6];
    m.GetElements(e);
    EXPECT_EQ(e[4], m.OffsetX());
    EXPECT_EQ(e[5], 8);
    ASSERT_EQ(m.Invert(), Ok);
    PointF p = Apply(m, PointF(8, 12));
    EXPECT_FLOAT_EQ(p.X, 1);
    EXPECT_FLOAT_EQ(p.Y, 1);
    // The determinant is 0 whatever the offsets are, so no inverse exists. Invert both returns the
    // failure and stores it; the first GetLastStatus hands it out and resets it, which is why the
    // two reads below differ.
    Matrix singular(0, 0, 0, 0, 1, 1);
    EXPECT_FALSE(singular.IsInvertible());
    EXPECT_EQ(singular.Invert(), InvalidParameter);
    EXPECT_EQ(singular.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(singular.GetLastStatus(), Ok) << "the last failure is handed out once";
    Matrix t;
    // The NaN must be refused before it reaches the elements; the identity check shows that the
    // failed call left the matrix alone.
    EXPECT_EQ(t.Translate(NAN, 0), InvalidParameter);
    EXPECT_TRUE(t.IsIdentity());
}

TEST(GraphicsPath, PiecesOfOneFigureJoinAndArcsEndWhereTheAngleSays)
{
    GraphicsPath p;
    p.AddLine(0, 0, 10, 0);
    p.AddLine(20, 0, 30, 0); // joined by a line from (10, 0)
    // Each line keeps both of its end points, so two lines give 4 points. Index 2 is the start of
    // the second line, and its type is Line, not Start, because the figure goes on.
    ASSERT_EQ(p.GetPointCount(), 4);
    BYTE types[4];
    p.GetPathTypes(types, 4);
    EXPECT_EQ(types[0], PathPointTypeStart);
    EXPECT_EQ(types[2], PathPointTypeLine);

    // On a flat ellipse the 45 degree direction ends on the ray y = x from the centre.
    GraphicsPath arc;
    // The box is centred on the origin with semi-axes 100 and 20. Taking 45 degrees as the ellipse
    // parameter would end near (70.7, 14.1); taking it as a direction ends near (19.6, 19.6),
    // which satisfies both checks below.
    arc.AddArc(-100, -20, 200, 40, 0, 45);
    PointF last;
    arc.GetLastPoint(&last);
    EXPECT_NEAR(last.X, last.Y, 1e-3);
    EXPECT_NEAR(last.X * last.X / 10000 + last.Y * last.Y / 400, 1, 1e-4);
}

TEST(GraphicsPath, CardinalCurvePassesThroughItsPointsWithTensionControls)
{
    PointF pts[3] = {{0, 0}, {10, 10}, {20, 0}};
    GraphicsPath p;
    // A curve through 3 points has 2 Bezier segments: one start point plus 3 points per segment
    // makes 7. The given points sit at indexes 0, 3 and 6, with the controls between them.
    p.AddCurve(pts, 3, 0.6f);
    ASSERT_EQ(p.GetPointCount(), 7);
    std::vector<PointF> out(7);
    p.GetPathPoints(out.data(), 7);
    EXPECT_TRUE(out[3].Equals(pts[1]));
    EXPECT_TRUE(out[6].Equals(pts[2]));
    // First control: P0 + T/3 (P1 - P0) with P0 standing in for its missing neighbour.
    EXPECT_NEAR(out[1].X, 2, 1e-5);
    EXPECT_NEAR(out[1].Y, 2, 1e-5);
    // Around the middle point the controls follow P2 - P0 = (20, 0).
    EXPECT_NEAR(out[2].X, 10 - 0.2 * 20, 1e-5);
    // With T/3 = 0.2 the controls beside the middle point are (6, 10) and (14, 10). Both keep y =
    // 10 because P2 - P0 has no vertical part.
    EXPECT_NEAR(out[2].Y, 10, 1e-5);
    EXPECT_NEAR(out[4].X, 10 + 0.2 * 20, 1e-5);

    EXPECT_EQ(p.AddCurve(pts, 1, 0.5f), InvalidParameter);
    // The bad coordinate is in the second point, so the whole array has to be checked before the
    // first point is added.
    PointF bad[2] = {{0, 0}, {NAN, 1}};
    EXPECT_EQ(p.AddCurve(bad, 2, 0.5f), InvalidParameter);
    EXPECT_EQ(p.GetPointCount(), 7) << "a failed call adds nothing";
}

TEST(GraphicsPath, FlattenKeepsEndsAndStaysNearTheCurve)
{
    GraphicsPath p;
    // The circle has centre (50, 50) and radius 50. On a y-down plane the sweep from 180 degrees
    // runs from (0, 50) over the upper left quarter to (50, 0).
    p.AddArc(0, 0, 100, 100, 180, 90);
    p.Flatten(nullptr, 0.25f);
    INT n = p.GetPointCount();
    // A single cubic segment has 4 points, so a larger count shows that the curve was really split
    // into lines.
    ASSERT_GT(n, 4);
    std::vector<PointF> pts(n);
    p.GetPathPoints(pts.data(), n);
    EXPECT_NEAR(pts.front().X, 0, 1e-4);
    EXPECT_NEAR(pts.front().Y, 50, 1e-4);
    EXPECT_NEAR(pts.back().X, 50, 1e-4);
    EXPECT_NEAR(pts.back().Y, 0, 1e-4);
    // This measures the vertices, not the chords between them. The limit of 0.3 is slightly wider
    // than the flatness of 0.25.
    for (const PointF& q : pts)
        EXPECT_NEAR(std::hypot(q.X - 50, q.Y - 50), 50, 0.3);
    std::vector<BYTE> types(n);
    p.GetPathTypes(types.data(), n);
    for (INT i = 1; i < n; ++i)
        EXPECT_EQ(types[i], PathPointTypeLine);

    RectF b;
    p.GetBounds(&b);
    EXPECT_NEAR(b.X, 0, 1e-3);
    EXPECT_NEAR(b.Width, 50, 1e-3);
    Matrix m(2, 0, 0, 2, 0, 0);
    p.Transform(&m);
    p.GetBounds(&b);
    EXPECT_NEAR(b.Width, 100, 1e-3);
}

// The four flags are the expected hit tests at (5, 5), (25, 25), (15, 15) and (25, 5), in that
// order.
struct RegionCase
{
    const char* name;
    CombineMode mode;
    bool aOnly, bOnly, both, neither;
    RectF bounds;
};

TEST(Region, CombineModesHitTestsAndBounds)
{
    // A = (0,0,20,20), B = (10,10,20,20); probes inside A only, B only, both and neither.
    const RegionCase cases[] = {
        {"replace", CombineModeReplace, false, true, true, false, RectF(10, 10, 20, 20)},
        {"intersect", CombineModeIntersect, false, false, true, false, RectF(10, 10, 10, 10)},
        {"union", CombineModeUnion, true, true, true, false, RectF(0, 0, 30, 30)},
        {"xor", CombineModeXor, true, true, false, false, RectF(0, 0, 30, 30)},
        {"exclude", CombineModeExclude, true, false, false, false, RectF(0, 0, 20, 20)},
        {"complement", CombineModeComplement, false, true, false, false, RectF(10, 10, 20, 20)},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Region r(RectF(0, 0, 20, 20));
        Region b(RectF(10, 10, 20, 20));
        // Both regions are rebuilt for each case, so no mode sees the result of another. Exclude
        // leaves A without B, while Complement leaves B without A.
        switch (c.mode) {
        case CombineModeReplace: r = b; break;
        case CombineModeIntersect: r.Intersect(&b); break;
        case CombineModeUnion: r.Union(&b); break;
        case CombineModeXor: r.Xor(&b); break;
        case CombineModeExclude: r.Exclude(&b); break;
        case CombineModeComplement: r.Complement(&b); break;
        }
        EXPECT_EQ(bool(r.IsVisible(5, 5)), c.aOnly);
        EXPECT_EQ(bool(r.IsVisible(25, 25)), c.bOnly);
        EXPECT_EQ(bool(r.IsVisible(15, 15)), c.both);
        EXPECT_EQ(bool(r.IsVisible(25, 5)), c.neither);
        RectF bounds;
        // Removing the shared corner leaves an L shape that still touches all four sides of its
        // square, so exclude and complement keep the full 20 x 20 bounds.
        r.GetBounds(&bounds, nullptr);
        EXPECT_TRUE(bounds.Equals(c.bounds)) << bounds.X << "," << bounds.Y << "," << bounds.Width << "," << bounds.Height;
    }
}

TEST(Region, InfiniteEmptyTranslateAndRotatedBounds)
{
    Region inf;
    EXPECT_TRUE(inf.IsInfinite(nullptr));
    EXPECT_TRUE(inf.IsVisible(1e6f, -1e6f));
    Region empty;
    empty.MakeEmpty();
    EXPECT_TRUE(empty.IsEmpty(nullptr));
    inf.Exclude(RectF(0, 0, 10, 10));
    EXPECT_FALSE(inf.IsVisible(5, 5));
    EXPECT_TRUE(inf.IsVisible(15, 5));

    Region r(RectF(0, 0, 10, 10));
    r.Translate(5, 7);
    RectF b;
    r.GetBounds(&b, nullptr);
    EXPECT_TRUE(b.Equals(RectF(5, 7, 10, 10)));

    // A square turned by 45 degrees twice keeps the bounds of the turned shape, not of a box.
    Region sq(RectF(-10, -10, 20, 20));
    Matrix rot;
    rot.Rotate(45);
    sq.Transform(&rot);
    sq.GetBounds(&b, nullptr);
    EXPECT_NEAR(b.Width, 20 * std::sqrt(2.0), 1e-3);
    // The first turn gives a diamond about 28.28 wide, and the second makes it an upright square
    // of 20 again. Had the first result been stored as its bounding box, the width here would be
    // 40 and (10.5, 0) would be inside.
    sq.Transform(&rot);
    sq.GetBounds(&b, nullptr);
    EXPECT_NEAR(b.Width, 20, 1e-3);
    EXPECT_FALSE(sq.IsVisible(10.5f, 0));
}
