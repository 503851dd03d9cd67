// Matrix: row-vector affine transforms with prepend and append order.
#include "platform/gdiplus/gdiplus_p.h"

namespace Gdiplus
{
namespace
{
// Affine 2D transforms on six REAL elements, applied to row vectors. Translate, Scale, Rotate,
// RotateAt and Shear build a temporary matrix and hand it to Multiply, which calculates in double
// through this struct and stores the result with SetElements. A rejected argument is reported
// through SetStatus and leaves the elements as they were. The path code uses TransformPoints and
// the finiteness tests from here.
struct M6
{
    double a, b, c, d, e, f; // m11 m12 m21 m22 dx dy
};

M6 Load(const REAL* m) { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }

// p * X * Y: X applied first.
M6 Mul(const M6& x, const M6& y)
{
    // The offset of x passes through the linear part of y before y's own offset is added, as x
    // acts first.
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c,
            x.c * y.b + x.d * y.d, x.e * y.a + x.f * y.c + y.e, x.e * y.b + x.f * y.d + y.f};
}
} // namespace

namespace detail
{
bool Finite(const PointF* p, INT count)
{
    for (INT i = 0; i < count; ++i)
        if (!Finite(p[i]))
            return false;
    return true;
}

bool Finite(const Matrix& m)
{
    const REAL* e = Access::Elements(m);
    for (int i = 0; i < 6; ++i)
        if (!Finite(e[i]))
            return false;
    return true;
}

cairo_matrix_t Access::ToCairo(const Matrix& m)
{
    cairo_matrix_t c;
    // Cairo takes xx, yx, xy, yy, x0, y0, the same order as m11, m12, m21, m22, dx, dy, so nothing
    // is transposed.
    cairo_matrix_init(&c, m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5]);
    return c;
}

Matrix Access::FromCairo(const cairo_matrix_t& c)
{
    return Matrix(REAL(c.xx), REAL(c.yx), REAL(c.xy), REAL(c.yy), REAL(c.x0), REAL(c.y0));
}
} // namespace detail

Matrix::Matrix(const RectF& rect, const PointF* dstplg) : m{1, 0, 0, 1, 0, 0}
{
    if (!dstplg || rect.Width == 0 || rect.Height == 0 || !detail::Finite(rect) || !detail::Finite(dstplg, 3)) {
        SetStatus(InvalidParameter);
        return;
    }
    // Unit square to the parallelogram, after the rectangle to the unit square.
    M6 toUnit{1.0 / rect.Width, 0, 0, 1.0 / rect.Height, -rect.X / rect.Width, -rect.Y / rect.Height};
    // The three points are the images of the top-left, top-right and bottom-left corners; the
    // fourth follows from them. With rect (10, 20, 100, 50), corner (110, 20) becomes (1, 0) in
    // the unit square and lands on dstplg[1].
    M6 toPlg{dstplg[1].X - dstplg[0].X, dstplg[1].Y - dstplg[0].Y, dstplg[2].X - dstplg[0].X,
             dstplg[2].Y - dstplg[0].Y, dstplg[0].X, dstplg[0].Y};
    M6 r = Mul(toUnit, toPlg);
    SetElements(REAL(r.a), REAL(r.b), REAL(r.c), REAL(r.d), REAL(r.e), REAL(r.f));
}

Status Matrix::GetElements(REAL* e) const
{
    if (!e)
        return SetStatus(InvalidParameter);
    std::copy(m, m + 6, e);
    return Ok;
}

Status Matrix::SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
{
    m[0] = m11, m[1] = m12, m[2] = m21, m[3] = m22, m[4] = dx, m[5] = dy;
    return Ok;
}

Status Matrix::Multiply(const Matrix* other, MatrixOrder order)
{
    if (!other || !detail::Finite(*other) || (order != MatrixOrderPrepend && order != MatrixOrderAppend))
        return SetStatus(InvalidParameter);
    // Both operands are copied before anything is written, so a matrix can be multiplied by
    // itself. On a scale by 2, translating by 10 maps x to 2x + 20 when prepended and to 2x + 10
    // when appended.
    M6 self = Load(m), o = Load(other->m);
    M6 r = order == MatrixOrderPrepend ? Mul(o, self) : Mul(self, o);
    return SetElements(REAL(r.a), REAL(r.b), REAL(r.c), REAL(r.d), REAL(r.e), REAL(r.f));
}

Status Matrix::Translate(REAL x, REAL y, MatrixOrder order)
{
    Matrix t(1, 0, 0, 1, x, y);
    return Multiply(&t, order) == Ok ? Ok : SetStatus(InvalidParameter);
}

Status Matrix::Scale(REAL sx, REAL sy, MatrixOrder order)
{
    Matrix t(sx, 0, 0, sy, 0, 0);
    return Multiply(&t, order) == Ok ? Ok : SetStatus(InvalidParameter);
}

Status Matrix::Rotate(REAL angle, MatrixOrder order)
{
    double r = angle * M_PI / 180.0;
    double c = std::cos(r), s = std::sin(r);
    // Exact values at the quarter turns keep axis-aligned shapes axis-aligned.
    if (std::fabs(c) < 1e-12)
        c = 0;
    if (std::fabs(s) < 1e-12)
        s = 0;
    Matrix t(REAL(c), REAL(s), REAL(-s), REAL(c), 0, 0);
    return Multiply(&t, order) == Ok ? Ok : SetStatus(InvalidParameter);
}

Status Matrix::RotateAt(REAL angle, const PointF& center, MatrixOrder order)
{
    Matrix t;
    // Move the centre to the origin, turn, move back. With centre (10, 0) and 90 degrees, (12, 0)
    // goes to (2, 0), then (0, 2), then (10, 2).
    t.Translate(-center.X, -center.Y);
    t.Rotate(angle, MatrixOrderAppend);
    t.Translate(center.X, center.Y, MatrixOrderAppend);
    return Multiply(&t, order) == Ok ? Ok : SetStatus(InvalidParameter);
}

Status Matrix::Shear(REAL shx, REAL shy, MatrixOrder order)
{
    Matrix t(1, shy, shx, 1, 0, 0);
    return Multiply(&t, order) == Ok ? Ok : SetStatus(InvalidParameter);
}

Status Matrix::Invert()
{
    M6 s = Load(m);
    double det = s.a * s.d - s.b * s.c;
    if (det == 0 || !std::isfinite(det))
        return SetStatus(InvalidParameter);
    M6 r{s.d / det, -s.b / det, -s.c / det, s.a / det, 0, 0};
    // The inverse offset is the old offset sent through the inverted linear part and negated: 2x +
    // 10 inverts to 0.5x - 5.
    r.e = -(s.e * r.a + s.f * r.c);
    r.f = -(s.e * r.b + s.f * r.d);
    return SetElements(REAL(r.a), REAL(r.b), REAL(r.c), REAL(r.d), REAL(r.e), REAL(r.f));
}

Status Matrix::TransformPoints(PointF* pts, INT count) const
{
    if (!pts || count < 0)
        return SetStatus(InvalidParameter);
    for (INT i = 0; i < count; ++i) {
        // Both coordinates are saved because X is overwritten before Y is computed.
        double x = pts[i].X, y = pts[i].Y;
        pts[i].X = REAL(x * m[0] + y * m[2] + m[4]);
        pts[i].Y = REAL(x * m[1] + y * m[3] + m[5]);
    }
    return Ok;
}

Status Matrix::TransformPoints(Point* pts, INT count) const
{
    if (!pts || count < 0)
        return SetStatus(InvalidParameter);
    for (INT i = 0; i < count; ++i) {
        PointF p(REAL(pts[i].X), REAL(pts[i].Y));
        TransformPoints(&p, 1);
        // lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        pts[i] = Point(INT(std::lround(p.X)), INT(std::lround(p.Y)));
    }
    return Ok;
}

Status Matrix::TransformVectors(PointF* pts, INT count) const
{
    if (!pts || count < 0)
        return SetStatus(InvalidParameter);
    for (INT i = 0; i < count; ++i) {
        double x = pts[i].X, y = pts[i].Y;
        // Vectors are differences between points, so the offset in m[4] and m[5] is left out.
        pts[i].X = REAL(x * m[0] + y * m[2]);
        pts[i].Y = REAL(x * m[1] + y * m[3]);
    }
    return Ok;
}

BOOL Matrix::IsInvertible() const
{
    // The same determinant test as in Invert, widened to double before the products are formed.
    double det = double(m[0]) * m[3] - double(m[1]) * m[2];
    return det != 0 && std::isfinite(det);
}

BOOL Matrix::IsIdentity() const
{
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

BOOL Matrix::Equals(const Matrix* o) const { return o && std::equal(m, m + 6, o->m); }

} // namespace Gdiplus
