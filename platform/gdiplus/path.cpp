// GraphicsPath: figures of lines and Bezier pieces; arcs, cardinal curves and flattening.
#include "platform/gdiplus/gdiplus_p.h"

namespace Gdiplus
{
namespace
{
// Builds a path as two parallel arrays, one point and one type byte per entry, and answers
// questions about it. Open pieces go through BeginPiece, which reads startNew to choose between a
// new figure and a join; closed shapes push their own start point, flag their last point as
// closing and leave startNew set. Curves are stored as Bezier triples that follow their start
// point. Flatten, GetBounds and IsVisible turn them into lines through FlattenInto, whereas
// AppendToCairo passes them on as curves.
const BYTE kStart = PathPointTypeStart;
const BYTE kLine = PathPointTypeLine;
const BYTE kBezier = PathPointTypeBezier;
const BYTE kClose = PathPointTypeCloseSubpath;

double Rad(double deg) { return deg * M_PI / 180.0; }

// The API measures arc angles on the ellipse itself (the direction from the centre), not as
// the ellipse's parameter; convert so that arcs of flat ellipses end where the angle points.
double ParamAngle(double deg, double a, double b)
{
    double t = Rad(deg);
    if (a == b)
        return t;
    // atan2 stays within half a turn either way, so whole turns are lost here and AddArcPoints has
    // to restore them. For a = 2, b = 1 and 45 degrees the result is about 63.4 degrees, which
    // gives the point (0.894, 0.894), on the 45 degree line.
    return std::atan2(a * std::sin(t), b * std::cos(t));
}

// Halves the curve until both inner control points lie within tol of the chord. It appends end
// points only, so the caller must already have the start point in its output.
void FlattenBezier(std::vector<PointF>& out, PointF p0, PointF p1, PointF p2, PointF p3, double tol, int depth)
{
    // Control points close to the chord: emit the end point.
    double dx = p3.X - p0.X, dy = p3.Y - p0.Y;
    double len = std::hypot(dx, dy);
    double d1, d2;
    // With start and end almost together there is no usable chord to divide by, so the distance
    // from the start point is measured instead.
    if (len < 1e-9) {
        d1 = std::hypot(p1.X - p0.X, p1.Y - p0.Y);
        d2 = std::hypot(p2.X - p0.X, p2.Y - p0.Y);
    } else {
        d1 = std::fabs((p1.X - p0.X) * dy - (p1.Y - p0.Y) * dx) / len;
        d2 = std::fabs((p2.X - p0.X) * dy - (p2.Y - p0.Y) * dx) / len;
    }
    // The depth limit bounds one curve to 2^16 = 65536 pieces whatever the tolerance.
    if (depth >= 16 || std::max(d1, d2) <= tol) {
        out.push_back(p3);
        return;
    }
    auto mid = [](PointF a, PointF b) { return PointF((a.X + b.X) * 0.5f, (a.Y + b.Y) * 0.5f); };
    PointF p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
    // De Casteljau split at the middle: (0,0), (0,4), (4,4), (4,0) gives p012 = (1,3), p123 =
    // (3,3) and m = (2,3), where the two halves meet.
    PointF p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
    FlattenBezier(out, p0, p01, p012, m, tol, depth + 1);
    FlattenBezier(out, m, p123, p23, p3, tol, depth + 1);
}

// Flattened copy of points/types; Bezier triples become lines.
void FlattenInto(const std::vector<PointF>& pts, const std::vector<BYTE>& types, double tol,
                 std::vector<PointF>& outPts, std::vector<BYTE>& outTypes)
{
    std::vector<PointF> seg;
    for (size_t i = 0; i < pts.size(); ++i) {
        BYTE t = types[i] & PathPointTypePathTypeMask;
        // A triple needs the point before it and two after it; a Bezier entry without them is
        // copied as a single point below.
        if (t == kBezier && i + 2 < pts.size() && i > 0) {
            seg.clear();
            FlattenBezier(seg, pts[i - 1], pts[i], pts[i + 1], pts[i + 2], tol, 0);
            for (size_t k = 0; k < seg.size(); ++k) {
                outPts.push_back(seg[k]);
                outTypes.push_back(kLine);
            }
            // The close flag sits on the triple's last point, so it moves to the last line made
            // from it. There is at least one, as FlattenBezier ends by emitting p3.
            outTypes.back() |= types[i + 2] & kClose;
            i += 2;
        } else {
            outPts.push_back(pts[i]);
            outTypes.push_back(types[i] == kBezier ? BYTE(kLine) : types[i]);
        }
    }
}
} // namespace

GraphicsPath::GraphicsPath(const PointF* pts, const BYTE* t, INT count, FillMode mode) : fillMode(mode)
{
    if (!pts || !t || count < 0 || !detail::Finite(pts, count)) {
        SetStatus(InvalidParameter);
        return;
    }
    points.assign(pts, pts + count);
    types.assign(t, t + count);
    startNew = count == 0 || (types.back() & kClose);
}

Status GraphicsPath::Reset()
{
    points.clear();
    types.clear();
    startNew = true;
    fillMode = FillModeAlternate;
    return Ok;
}

Status GraphicsPath::SetFillMode(FillMode mode)
{
    if (mode != FillModeAlternate && mode != FillModeWinding)
        return SetStatus(InvalidParameter);
    fillMode = mode;
    return Ok;
}

Status GraphicsPath::StartFigure()
{
    // No point is stored until the next piece arrives, and the previous figure stays open.
    startNew = true;
    return Ok;
}

Status GraphicsPath::CloseFigure()
{
    if (!types.empty())
        types.back() |= kClose;
    startNew = true;
    return Ok;
}

Status GraphicsPath::CloseAllFigures()
{
    // A figure ends just before the next start or at the end of the array. For start, line, start,
    // line the flag goes on entries 1 and 3.
    for (size_t i = 1; i <= types.size(); ++i)
        if (i == types.size() || types[i] == kStart)
            types[i - 1] |= kClose;
    startNew = true;
    return Ok;
}

// Starts a piece of the current figure at `first`: a new figure when none is open, otherwise a
// straight join from the figure's last point (left out when the points coincide).
bool GraphicsPath::BeginPiece(const PointF& first)
{
    if (startNew || points.empty()) {
        points.push_back(first);
        types.push_back(kStart);
        startNew = false;
        return true;
    }
    // Thanks to this test, a line (0,0) to (10,0) followed by one from (10,0) to (10,10) stores
    // three points, not four.
    if (!points.back().Equals(first)) {
        points.push_back(first);
        types.push_back(kLine);
    }
    return false;
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2)
{
    if (!detail::Finite(x1) || !detail::Finite(y1) || !detail::Finite(x2) || !detail::Finite(y2))
        return SetStatus(InvalidParameter);
    BeginPiece(PointF(x1, y1));
    points.push_back(PointF(x2, y2));
    types.push_back(kLine);
    return Ok;
}

Status GraphicsPath::AddLines(const PointF* pts, INT count)
{
    if (!pts || count < 1 || !detail::Finite(pts, count))
        return SetStatus(InvalidParameter);
    BeginPiece(pts[0]);
    for (INT i = 1; i < count; ++i) {
        points.push_back(pts[i]);
        types.push_back(kLine);
    }
    return Ok;
}

// Appends an elliptical arc as Bezier pieces. With connect false it opens a figure without
// touching startNew, which the caller must then set. The caller also checks that the values are
// finite.
void GraphicsPath::AddArcPoints(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep, bool connect)
{
    double a = w / 2.0, b = h / 2.0, cx = x + a, cy = y + b;
    sweep = std::max(-360.0f, std::min(360.0f, sweep));
    // One piece per started quarter turn: 90 degrees gives 1, 100 gives 2 steps of 50, and 360
    // gives 4.
    int n = std::max(1, int(std::ceil(std::fabs(sweep) / 90.0 - 1e-9)));
    double step = double(sweep) / n;
    double t0 = ParamAngle(start, a, b);
    PointF first(REAL(cx + a * std::cos(t0)), REAL(cy + b * std::sin(t0)));
    if (connect)
        BeginPiece(first);
    else {
        points.push_back(first);
        types.push_back(kStart);
    }
    if (sweep == 0)
        return;
    for (int i = 0; i < n; ++i) {
        // Off a circle ParamAngle wraps at half a turn. Going from 180 to 270 degrees it returns
        // -90, so dt is -270 until the loop below adds a full turn and makes it 90.
        double t1 = ParamAngle(start + step * (i + 1), a, b);
        double dt = t1 - t0;
        // Keep the parameter moving the way the sweep goes, by at most a quarter turn per piece.
        while (step > 0 && dt <= 0)
            dt += 2 * M_PI;
        while (step < 0 && dt >= 0)
            dt -= 2 * M_PI;
        // On an ellipse without width or height both ends can get the same parameter. The loops
        // above then make dt a full turn, and this step brings it back to about 0.
        if (std::fabs(dt) > M_PI)
            dt += step > 0 ? -2 * M_PI : 2 * M_PI;
        t1 = t0 + dt;
        // This handle length keeps the cubic close to the arc; a quarter turn gives about 0.5523.
        // A negative dt makes k negative, so backward sweeps need no separate case.
        double k = 4.0 / 3.0 * std::tan(dt / 4.0);
        double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
        points.push_back(PointF(REAL(cx + a * (c0 - k * s0)), REAL(cy + b * (s0 + k * c0))));
        points.push_back(PointF(REAL(cx + a * (c1 + k * s1)), REAL(cy + b * (s1 - k * c1))));
        points.push_back(PointF(REAL(cx + a * c1), REAL(cy + b * s1)));
        types.insert(types.end(), 3, kBezier);
        t0 = t1;
    }
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep)
{
    if (!detail::Finite(RectF(x, y, w, h)) || !detail::Finite(start) || !detail::Finite(sweep))
        return SetStatus(InvalidParameter);
    AddArcPoints(x, y, w, h, start, sweep, true);
    return Ok;
}

Status GraphicsPath::AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4)
{
    PointF p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    return AddBeziers(p, 4);
}

Status GraphicsPath::AddBeziers(const PointF* pts, INT count)
{
    // One start point plus three per piece: 4, 7, 10 and so on.
    if (!pts || count < 4 || (count - 1) % 3 != 0 || !detail::Finite(pts, count))
        return SetStatus(InvalidParameter);
    BeginPiece(pts[0]);
    for (INT i = 1; i < count; ++i) {
        points.push_back(pts[i]);
        types.push_back(kBezier);
    }
    return Ok;
}

// Cardinal spline: each piece P[i]..P[i+1] is a Bezier with the inner control points
// P[i] + T/3 * (P[i+1] - P[i-1]) and P[i+1] - T/3 * (P[i+2] - P[i]); the end points stand in for
// their missing neighbours.
Status GraphicsPath::AddCurve(const PointF* pts, INT count, REAL tension)
{
    if (!pts || count < 2 || !detail::Finite(pts, count) || !detail::Finite(tension))
        return SetStatus(InvalidParameter);
    // Tension 0 puts the control points on the ends, giving straight pieces. With 0.5, so t = 1/6,
    // the points (0,0), (30,0), (30,30) give the first piece the controls (5,0) and (25,-5).
    double t = tension / 3.0;
    BeginPiece(pts[0]);
    for (INT i = 0; i + 1 < count; ++i) {
        const PointF& p0 = pts[i > 0 ? i - 1 : 0];
        const PointF& p1 = pts[i];
        const PointF& p2 = pts[i + 1];
        const PointF& p3 = pts[i + 2 < count ? i + 2 : count - 1];
        points.push_back(PointF(REAL(p1.X + t * (p2.X - p0.X)), REAL(p1.Y + t * (p2.Y - p0.Y))));
        points.push_back(PointF(REAL(p2.X - t * (p3.X - p1.X)), REAL(p2.Y - t * (p3.Y - p1.Y))));
        points.push_back(p2);
        types.insert(types.end(), 3, kBezier);
    }
    return Ok;
}

Status GraphicsPath::AddClosedCurve(const PointF* pts, INT count, REAL tension)
{
    if (!pts || count < 3 || !detail::Finite(pts, count) || !detail::Finite(tension))
        return SetStatus(InvalidParameter);
    double t = tension / 3.0;
    points.push_back(pts[0]);
    types.push_back(kStart);
    // There are count pieces, as the last one runs from the final point back to pts[0]. With 3
    // points the piece at i = 2 uses the indices 1, 2, 0, 1.
    for (INT i = 0; i < count; ++i) {
        const PointF& p0 = pts[(i + count - 1) % count];
        const PointF& p1 = pts[i];
        const PointF& p2 = pts[(i + 1) % count];
        const PointF& p3 = pts[(i + 2) % count];
        points.push_back(PointF(REAL(p1.X + t * (p2.X - p0.X)), REAL(p1.Y + t * (p2.Y - p0.Y))));
        points.push_back(PointF(REAL(p2.X - t * (p3.X - p1.X)), REAL(p2.Y - t * (p3.Y - p1.Y))));
        points.push_back(p2);
        types.insert(types.end(), 3, kBezier);
    }
    types.back() |= kClose;
    startNew = true;
    return Ok;
}

Status GraphicsPath::AddRectangle(const RectF& r)
{
    if (!detail::Finite(r))
        return SetStatus(InvalidParameter);
    // IsAxisRect recognises this corner order. A sum that overflows to infinity is rejected by
    // AddPolygon.
    PointF p[4] = {{r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}};
    return AddPolygon(p, 4);
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL w, REAL h)
{
    if (!detail::Finite(RectF(x, y, w, h)))
        return SetStatus(InvalidParameter);
    AddArcPoints(x, y, w, h, 0, 360, false);
    types.back() |= kClose;
    startNew = true;
    return Ok;
}

Status GraphicsPath::AddPie(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep)
{
    if (!detail::Finite(RectF(x, y, w, h)) || !detail::Finite(start) || !detail::Finite(sweep))
        return SetStatus(InvalidParameter);
    points.push_back(PointF(x + w / 2, y + h / 2));
    types.push_back(kStart);
    // With startNew cleared, AddArcPoints joins the centre to the arc with a line; closing the
    // figure adds the second straight side.
    startNew = false;
    AddArcPoints(x, y, w, h, start, sweep, true);
    types.back() |= kClose;
    startNew = true;
    return Ok;
}

Status GraphicsPath::AddPolygon(const PointF* pts, INT count)
{
    if (!pts || count < 3 || !detail::Finite(pts, count))
        return SetStatus(InvalidParameter);
    points.push_back(pts[0]);
    types.push_back(kStart);
    for (INT i = 1; i < count; ++i) {
        points.push_back(pts[i]);
        types.push_back(kLine);
    }
    types.back() |= kClose;
    startNew = true;
    return Ok;
}

Status GraphicsPath::AddPath(const GraphicsPath* path, BOOL connect)
{
    if (!path)
        return SetStatus(InvalidParameter);
    for (size_t i = 0; i < path->points.size(); ++i) {
        // When joining, the other path's start point becomes a line from the open figure's end, or
        // is dropped if it coincides. Copied as a start, it would split the figure in two.
        if (i == 0 && connect && !startNew && !points.empty()) {
            if (!points.back().Equals(path->points[0])) {
                points.push_back(path->points[0]);
                types.push_back(kLine);
            }
            continue;
        }
        points.push_back(path->points[i]);
        types.push_back(path->types[i]);
    }
    // The last figure now comes from the added path, so its open or closed state is taken over
    // too.
    if (!path->points.empty())
        startNew = path->startNew;
    return Ok;
}

Status GraphicsPath::Transform(const Matrix* matrix)
{
    if (!matrix)
        return Ok;
    if (!detail::Finite(*matrix))
        return SetStatus(InvalidParameter);
    matrix->TransformPoints(points.data(), INT(points.size()));
    return Ok;
}

Status GraphicsPath::Flatten(const Matrix* matrix, REAL flatness)
{
    if (!detail::Finite(flatness) || (matrix && !detail::Finite(*matrix)))
        return SetStatus(InvalidParameter);
    // The matrix comes first so that flatness is measured in transformed units.
    if (matrix)
        matrix->TransformPoints(points.data(), INT(points.size()));
    std::vector<PointF> p;
    std::vector<BYTE> t;
    FlattenInto(points, types, std::max(0.01, double(flatness)), p, t);
    points.swap(p);
    types.swap(t);
    return Ok;
}

Status GraphicsPath::GetPathPoints(PointF* pts, INT count) const
{
    if (!pts || count < 0 || count > INT(points.size()))
        return SetStatus(InvalidParameter);
    std::copy(points.begin(), points.begin() + count, pts);
    return Ok;
}

Status GraphicsPath::GetPathTypes(BYTE* t, INT count) const
{
    if (!t || count < 0 || count > INT(types.size()))
        return SetStatus(InvalidParameter);
    std::copy(types.begin(), types.begin() + count, t);
    return Ok;
}

Status GraphicsPath::GetLastPoint(PointF* p) const
{
    if (!p || points.empty())
        return SetStatus(InvalidParameter);
    *p = points.back();
    return Ok;
}

Status GraphicsPath::GetBounds(RectF* bounds, const Matrix* matrix, const Pen* pen) const
{
    if (!bounds)
        return SetStatus(InvalidParameter);
    std::vector<PointF> p;
    std::vector<BYTE> t;
    // Flattening first measures the curve itself, since control points can lie outside it. The
    // tolerance applies before the matrix, in path units.
    FlattenInto(points, types, 0.25, p, t);
    if (matrix)
        matrix->TransformPoints(p.data(), INT(p.size()));
    if (p.empty()) {
        *bounds = RectF();
        return Ok;
    }
    REAL l = p[0].X, r = p[0].X, top = p[0].Y, b = p[0].Y;
    for (const PointF& q : p) {
        l = std::min(l, q.X), r = std::max(r, q.X);
        top = std::min(top, q.Y), b = std::max(b, q.Y);
    }
    *bounds = RectF(l, top, r - l, b - top);
    // The half width is added after the matrix, so the pen is not scaled by it.
    if (pen)
        bounds->Inflate(pen->GetWidth() / 2, pen->GetWidth() / 2);
    return Ok;
}

BOOL GraphicsPath::IsVisible(REAL x, REAL y, const Graphics*) const
{
    std::vector<PointF> p;
    std::vector<BYTE> t;
    FlattenInto(points, types, 0.25, p, t);
    int winding = 0, crossings = 0;
    size_t figStart = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        bool last = i + 1 == p.size() || t[i + 1] == kStart;
        const PointF& a = p[i];
        // An open figure gets an implied edge back to its start.
        const PointF& b = last ? p[figStart] : p[i + 1];
        // Counts the edges that cross the ray going right from (x, y). The half-open test counts a
        // crossing through a shared vertex once and skips horizontal edges, which would divide by
        // zero. In a square from 0 to 10, the ray from (5,5) meets just the right edge: one
        // crossing, inside.
        if ((a.Y <= y) != (b.Y <= y)) {
            double xi = a.X + (y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
            if (x < xi) {
                ++crossings;
                winding += b.Y > a.Y ? 1 : -1;
            }
        }
        if (last)
            figStart = i + 1;
    }
    // With two nested squares drawn the same way, a point in the inner one has 2 crossings and
    // winding 2 or -2: outside in alternate mode, inside in winding mode.
    return fillMode == FillModeAlternate ? (crossings & 1) : winding != 0;
}

namespace detail
{
void Access::AppendToCairo(cairo_t* cr, const GraphicsPath& path)
{
    const std::vector<PointF>& p = path.points;
    const std::vector<BYTE>& t = path.types;
    for (size_t i = 0; i < p.size(); ++i) {
        BYTE type = t[i] & PathPointTypePathTypeMask;
        if (type == kStart)
            cairo_move_to(cr, p[i].X, p[i].Y);
        else if (type == kBezier && i + 2 < p.size()) {
            cairo_curve_to(cr, p[i].X, p[i].Y, p[i + 1].X, p[i + 1].Y, p[i + 2].X, p[i + 2].Y);
            i += 2;
        } else
            cairo_line_to(cr, p[i].X, p[i].Y);
        // After a curve, i already stands on the triple's last point, which carries the close
        // flag.
        if (t[i] & kClose)
            cairo_close_path(cr);
    }
}

bool Access::IsAxisRect(const GraphicsPath& path, RectF* rect)
{
    const std::vector<PointF>& p = path.points;
    const std::vector<BYTE>& t = path.types;
    if (p.size() != 4 || t[0] != kStart || (t[1] & 7) != kLine || (t[2] & 7) != kLine || (t[3] & 7) != kLine)
        return false;
    // hv starts with a horizontal edge, vh with a vertical one. The comparisons are exact, so a
    // slightly turned rectangle does not qualify.
    bool hv = p[0].Y == p[1].Y && p[1].X == p[2].X && p[2].Y == p[3].Y && p[3].X == p[0].X;
    bool vh = p[0].X == p[1].X && p[1].Y == p[2].Y && p[2].X == p[3].X && p[3].Y == p[0].Y;
    if (!hv && !vh)
        return false;
    REAL l = std::min(p[0].X, p[2].X), r = std::max(p[0].X, p[2].X);
    REAL top = std::min(p[0].Y, p[2].Y), b = std::max(p[0].Y, p[2].Y);
    *rect = RectF(l, top, r - l, b - top);
    return true;
}
} // namespace detail
} // namespace Gdiplus
