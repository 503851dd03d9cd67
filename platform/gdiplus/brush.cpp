// Brushes and pens, and how they become cairo sources and stroke settings.
#include "platform/gdiplus/gdiplus_p.h"

namespace Gdiplus
{
// A null pointer is refused through SetStatus, and `*c` is written only after that test, so a
// caller's variable keeps its value on failure. The other getters here work the same way.
Status SolidBrush::GetColor(Color* c) const
{
    if (!c)
        return SetStatus(InvalidParameter);
    *c = color;
    return Ok;
}

// Takes the two points as the axis itself, with no angle to resolve. Equal points are refused
// because they give the gradient no direction; `rect` becomes the box around them, so (10, 5) and
// (2, 9) give x 2, y 5, width 8, height 4.
LinearGradientBrush::LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2)
    : Brush(BrushTypeLinearGradient), start(p1), end(p2), colors{c1, c2}
{
    if (!detail::Finite(p1) || !detail::Finite(p2) || p1.Equals(p2))
        Fail(InvalidParameter);
    rect = RectF(std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::fabs(p2.X - p1.X), std::fabs(p2.Y - p1.Y));
}

LinearGradientBrush::LinearGradientBrush(const RectF& r, const Color& c1, const Color& c2, LinearGradientMode mode)
    : Brush(BrushTypeLinearGradient), colors{c1, c2}
{
    // Indexed by the mode, so the order must follow the enum: horizontal, vertical, forward
    // diagonal, backward diagonal.
    static const REAL kAngles[4] = {0, 90, 45, 135};
    if (mode < LinearGradientModeHorizontal || mode > LinearGradientModeBackwardDiagonal) {
        Fail(InvalidParameter);
        // The mode indexes `kAngles` below even after a failure, so a value outside the table is
        // replaced by one inside it.
        mode = LinearGradientModeHorizontal;
    }
    SetFromAngle(r, kAngles[mode]);
}

LinearGradientBrush::LinearGradientBrush(const RectF& r, const Color& c1, const Color& c2, REAL angle, BOOL)
    : Brush(BrushTypeLinearGradient), colors{c1, c2}
{
    SetFromAngle(r, angle);
}

// The gradient runs along the angle (clockwise from +x, y down) and spans the rectangle: the
// first colour at the corner that comes first in that direction, the second at the last.
void LinearGradientBrush::SetFromAngle(const RectF& r, REAL angle)
{
    rect = r;
    // An empty or negative rectangle has no extent to spread the colours over. `rect` is already
    // stored at this point, while `start` and `end` are left as they were.
    if (!detail::Finite(r) || !detail::Finite(angle) || r.Width <= 0 || r.Height <= 0) {
        Fail(InvalidParameter);
        return;
    }
    // Each corner is projected on the direction (dx, dy); the lowest projection gives the start,
    // and the distance to the highest gives the length. For a 100 by 50 rectangle at the origin
    // and 45 degrees the projections are 0, 70.7, 35.4 and 106.1, so the axis runs from (0, 0) to
    // (75, 75).
    double a = angle * M_PI / 180.0, dx = std::cos(a), dy = std::sin(a);
    PointF corners[4] = {{r.X, r.Y}, {r.GetRight(), r.Y}, {r.X, r.GetBottom()}, {r.GetRight(), r.GetBottom()}};
    double lo = 1e300, hi = -1e300;
    PointF first;
    for (const PointF& c : corners) {
        double p = c.X * dx + c.Y * dy;
        // The strict comparison keeps the earlier corner of the list when two project equally.
        if (p < lo)
            lo = p, first = c;
        hi = std::max(hi, p);
    }
    start = first;
    // The end lies on the line through `first` along the angle, so it need not be a corner; it has
    // the same projection as the last corner, which therefore gets the second colour in full.
    end = PointF(REAL(first.X + dx * (hi - lo)), REAL(first.Y + dy * (hi - lo)));
}

Status LinearGradientBrush::SetWrapMode(WrapMode mode)
{
    // The range ends at TileFlipXY, so WrapModeClamp is refused and the old mode stays.
    if (mode < WrapModeTile || mode > WrapModeTileFlipXY)
        return SetStatus(InvalidParameter);
    wrapMode = mode;
    return Ok;
}

Status LinearGradientBrush::GetLinearColors(Color* c) const
{
    if (!c)
        return SetStatus(InvalidParameter);
    c[0] = colors[0], c[1] = colors[1];
    return Ok;
}

Status LinearGradientBrush::SetLinearColors(const Color& c1, const Color& c2)
{
    colors[0] = c1, colors[1] = c2;
    return Ok;
}

Status LinearGradientBrush::GetRectangle(RectF* r) const
{
    if (!r)
        return SetStatus(InvalidParameter);
    *r = rect;
    return Ok;
}

// Width 0 is accepted: EffectiveWidth turns it into one device pixel at drawing time.
Pen::Pen(const Color& c, REAL w) : color(c), width(w)
{
    if (!detail::Finite(w) || w < 0)
        Fail(InvalidParameter);
}

// The pen owns a clone, so the caller may change or delete its brush afterwards. The black `color`
// is a filler that StrokeSetup does not read while `brush` is set.
Pen::Pen(const Brush* b, REAL w) : color(Color::Black), brush(b ? b->Clone() : nullptr), width(w)
{
    if (!b || !detail::Finite(w) || w < 0)
        Fail(InvalidParameter);
}

// The brush is cloned because each pen deletes its own; copying the pointer would delete it twice.
// A new field of Pen has to be added both here and in operator=.
Pen::Pen(const Pen& o)
    : GdiplusBase(o), color(o.color), brush(o.brush ? o.brush->Clone() : nullptr), width(o.width),
      dashStyle(o.dashStyle), dashPattern(o.dashPattern), dashOffset(o.dashOffset), startCap(o.startCap),
      endCap(o.endCap), lineJoin(o.lineJoin), miterLimit(o.miterLimit), alignment(o.alignment)
{
    failed = o.failed;
}

Pen& Pen::operator=(const Pen& o)
{
    if (this != &o) {
        // The clone is made before this pen changes. After the swap `copy` holds the old brush,
        // and its destructor deletes it at the end of the block.
        Pen copy(o);
        std::swap(brush, copy.brush);
        color = o.color, width = o.width, dashStyle = o.dashStyle, dashPattern = o.dashPattern;
        dashOffset = o.dashOffset, startCap = o.startCap, endCap = o.endCap, lineJoin = o.lineJoin;
        miterLimit = o.miterLimit, alignment = o.alignment, lastResult = o.lastResult;
        failed = o.failed;
    }
    return *this;
}

Pen::~Pen() { delete brush; }

Status Pen::SetWidth(REAL w)
{
    if (!detail::Finite(w) || w < 0)
        return SetStatus(InvalidParameter);
    width = w;
    return Ok;
}

// A pen draws with its brush when it has one, so setting a plain colour has to drop the brush. The
// pointer is cleared because the destructor, SetBrush and StrokeSetup all look at it.
Status Pen::SetColor(const Color& c)
{
    delete brush;
    brush = nullptr;
    color = c;
    return Ok;
}

Status Pen::GetColor(Color* c) const
{
    // A pen made from a brush has no single colour to report, so the call fails even when that
    // brush is a solid one.
    if (!c || brush)
        return SetStatus(InvalidParameter);
    *c = color;
    return Ok;
}

Status Pen::SetBrush(const Brush* b)
{
    if (!b)
        return SetStatus(InvalidParameter);
    // Cloned before the old brush is deleted, so that passing the pen's own brush still works.
    Brush* copy = b->Clone();
    delete brush;
    brush = copy;
    return Ok;
}

Status Pen::SetDashStyle(DashStyle style)
{
    if (style < DashStyleSolid || style > DashStyleCustom)
        return SetStatus(InvalidParameter);
    // A custom style needs a pattern to repeat; without one set earlier it becomes dashes and gaps
    // of one pen width each. A pattern set before is kept, also while another style is in use.
    if (style == DashStyleCustom && dashPattern.empty())
        dashPattern = {1, 1};
    dashStyle = style;
    return Ok;
}

Status Pen::SetDashPattern(const REAL* dash, INT count)
{
    if (!dash || count <= 0)
        return SetStatus(InvalidParameter);
    // The whole array is checked before anything is stored, so a bad entry leaves the old pattern
    // and style in place. Lengths are in pen widths, and zero or negative ones are refused.
    for (INT i = 0; i < count; ++i)
        if (!detail::Finite(dash[i]) || dash[i] <= 0)
            return SetStatus(InvalidParameter);
    dashPattern.assign(dash, dash + count);
    dashStyle = DashStyleCustom;
    return Ok;
}

INT Pen::GetDashPatternCount() const
{
    // Entries for the built-in styles, solid to dash-dot-dot, which must agree with `kCounts` and
    // `kPatterns` in StrokeSetup. A solid line has none.
    static const INT kCounts[5] = {0, 2, 2, 4, 6};
    return dashStyle == DashStyleCustom ? INT(dashPattern.size()) : kCounts[dashStyle];
}

Status Pen::SetDashOffset(REAL offset)
{
    if (!detail::Finite(offset))
        return SetStatus(InvalidParameter);
    dashOffset = offset;
    return Ok;
}

Status Pen::SetDashCap(DashCap cap)
{
    return cap == DashCapFlat || cap == DashCapRound || cap == DashCapTriangle ? Ok : SetStatus(InvalidParameter);
}

// The valid caps form two separate ranges, plain ends and anchors. Values between them and the
// custom cap above them are refused.
static bool ValidCap(LineCap cap)
{
    return (cap >= LineCapFlat && cap <= LineCapTriangle) || (cap >= LineCapNoAnchor && cap <= LineCapArrowAnchor);
}

Status Pen::SetStartCap(LineCap cap)
{
    if (!ValidCap(cap))
        return SetStatus(InvalidParameter);
    startCap = cap;
    return Ok;
}

Status Pen::SetEndCap(LineCap cap)
{
    if (!ValidCap(cap))
        return SetStatus(InvalidParameter);
    endCap = cap;
    return Ok;
}

Status Pen::SetLineCap(LineCap s, LineCap e, DashCap dc)
{
    // All three caps are checked before the two ends are stored, so one bad value changes neither.
    if (!ValidCap(s) || !ValidCap(e) || SetDashCap(dc) != Ok)
        return SetStatus(InvalidParameter);
    startCap = s, endCap = e;
    return Ok;
}

Status Pen::SetLineJoin(LineJoin join)
{
    if (join < LineJoinMiter || join > LineJoinMiterClipped)
        return SetStatus(InvalidParameter);
    lineJoin = join;
    return Ok;
}

Status Pen::SetMiterLimit(REAL limit)
{
    if (!detail::Finite(limit))
        return SetStatus(InvalidParameter);
    // A limit below 1 is raised to 1 and still reported as Ok; only a value that is not finite is
    // refused.
    miterLimit = std::max(1.0f, limit);
    return Ok;
}

Status Pen::SetAlignment(PenAlignment a)
{
    if (a != PenAlignmentCenter && a != PenAlignmentInset)
        return SetStatus(InvalidParameter);
    alignment = a;
    return Ok;
}

namespace detail
{
namespace
{
// Scales the 0 to 255 channels to cairo's 0 to 1. The alpha is passed straight, as cairo
// multiplies it in itself.
void AddStop(cairo_pattern_t* p, double offset, const Color& c)
{
    cairo_pattern_add_color_stop_rgba(p, offset, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0,
                                      c.GetA() / 255.0);
}

// Pen width in world units, with width 0 meaning one device pixel.
double EffectiveWidth(cairo_t* cr, const Pen* pen)
{
    double w = pen->GetWidth();
    if (w > 0)
        return w;
    // One device pixel is carried back through the current transform: at a scale of 2 it measures
    // 0.5 in world units. The result depends on the transform in force at the call, so
    // StrokeSetup, TrimForAnchors and DrawPenCaps must run under the same one to agree on the
    // width.
    double dx = 1, dy = 0;
    cairo_device_to_user_distance(cr, &dx, &dy);
    return std::hypot(dx, dy);
}

cairo_line_cap_t CairoCap(LineCap cap)
{
    switch (cap) {
    case LineCapSquare: return CAIRO_LINE_CAP_SQUARE;
    case LineCapRound: return CAIRO_LINE_CAP_ROUND;
    default: return CAIRO_LINE_CAP_BUTT;
    }
}

bool CairoHandlesCaps(const Pen* pen)
{
    return pen->GetStartCap() == pen->GetEndCap() && pen->GetStartCap() <= LineCapTriangle;
}

// Draws one cap at `p`, with `dir` the unit direction pointing out of the line.
void DrawCap(cairo_t* cr, LineCap cap, PointF p, double dx, double dy, double w)
{
    // (nx, ny) is the direction turned by a quarter, used to step sideways to the line's edges,
    // and h is half the pen width. The plain caps are built from h and match the line's width; the
    // anchors are built from w and stand out on both sides.
    double nx = -dy, ny = dx, h = w / 2;
    switch (cap) {
    case LineCapRound:
        // Without a new sub-path cairo_arc would draw a line from the end of the previous cap to
        // this circle. The full circle overlaps the line, and its outer half is what shows.
        cairo_new_sub_path(cr);
        cairo_arc(cr, p.X, p.Y, h, 0, 2 * M_PI);
        break;
    case LineCapSquare:
        cairo_move_to(cr, p.X + nx * h, p.Y + ny * h);
        cairo_line_to(cr, p.X + nx * h + dx * h, p.Y + ny * h + dy * h);
        cairo_line_to(cr, p.X - nx * h + dx * h, p.Y - ny * h + dy * h);
        cairo_line_to(cr, p.X - nx * h, p.Y - ny * h);
        cairo_close_path(cr);
        break;
    case LineCapTriangle:
        cairo_move_to(cr, p.X + nx * h, p.Y + ny * h);
        cairo_line_to(cr, p.X + dx * h, p.Y + dy * h);
        cairo_line_to(cr, p.X - nx * h, p.Y - ny * h);
        cairo_close_path(cr);
        break;
    case LineCapRoundAnchor:
        cairo_new_sub_path(cr);
        cairo_arc(cr, p.X, p.Y, w, 0, 2 * M_PI);
        break;
    case LineCapSquareAnchor:
        cairo_rectangle(cr, p.X - w, p.Y - w, 2 * w, 2 * w);
        break;
    case LineCapDiamondAnchor:
        cairo_move_to(cr, p.X + dx * w, p.Y + dy * w);
        cairo_line_to(cr, p.X + nx * w, p.Y + ny * w);
        cairo_line_to(cr, p.X - dx * w, p.Y - dy * w);
        cairo_line_to(cr, p.X - nx * w, p.Y - ny * w);
        cairo_close_path(cr);
        break;
    case LineCapArrowAnchor:
        // Tip on the end point, two pen widths long and two wide at the base.
        cairo_move_to(cr, p.X, p.Y);
        cairo_line_to(cr, p.X - dx * 2 * w + nx * w, p.Y - dy * 2 * w + ny * w);
        cairo_line_to(cr, p.X - dx * 2 * w - nx * w, p.Y - dy * 2 * w - ny * w);
        cairo_close_path(cr);
        break;
    default:
        break;
    }
}
} // namespace

// Gives back the pen, or null when there is nothing to draw with, so a caller needs one test for a
// missing pen, a pen that failed and a pen whose brush failed.
const Pen* Access::Valid(const Pen* pen)
{
    if (!pen || pen->failed || (pen->brush && pen->brush->failed))
        return nullptr;
    return pen;
}

// Returns false, leaving cairo's source alone, for a null or failed brush and for a type other
// than the two handled here.
bool Access::SetSource(cairo_t* cr, const Brush* brush)
{
    if (!brush || brush->failed)
        return false;
    if (brush->GetType() == BrushTypeSolidColor) {
        const Color& c = static_cast<const SolidBrush*>(brush)->color;
        cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
        return true;
    }
    if (brush->GetType() == BrushTypeLinearGradient) {
        auto* g = static_cast<const LinearGradientBrush*>(brush);
        cairo_pattern_t* p = cairo_pattern_create_linear(g->start.X, g->start.Y, g->end.X, g->end.Y);
        AddStop(p, 0, g->colors[0]);
        AddStop(p, 1, g->colors[1]);
        // Beyond its two ends the gradient starts again in tile mode and runs back and forth in
        // the flip modes. An axis has one direction, so the X, Y and XY flips look alike.
        cairo_pattern_set_extend(p, g->wrapMode == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT);
        cairo_set_source(cr, p);
        // cairo_set_source holds its own reference, so ours is released here.
        cairo_pattern_destroy(p);
        return true;
    }
    return false;
}

// Sets the source, width, dashes, cap and join for the stroke that follows. It reads `pen` without
// a null test, so the pen has to exist.
bool Access::StrokeSetup(cairo_t* cr, const Pen* pen)
{
    if (pen->brush) {
        if (!SetSource(cr, pen->brush))
            return false;
    } else {
        const Color& c = pen->color;
        cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
    }
    double w = EffectiveWidth(cr, pen);
    cairo_set_line_width(cr, w);
    static const double kPatterns[5][6] = {{0}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
    static const int kCounts[5] = {0, 2, 2, 4, 6};
    // Dash lengths are in pen widths and cairo wants user units, hence the factor w: {3, 1} with a
    // pen 2 wide gives 6 on and 2 off. A custom pattern is cut to the 64 entries this array holds,
    // and a count of 0 turns dashing off.
    double dashes[64];
    int n = 0;
    if (pen->dashStyle == DashStyleCustom) {
        n = int(std::min<size_t>(pen->dashPattern.size(), 64));
        for (int i = 0; i < n; ++i)
            dashes[i] = pen->dashPattern[i] * w;
    } else {
        n = kCounts[pen->dashStyle];
        for (int i = 0; i < n; ++i)
            dashes[i] = kPatterns[pen->dashStyle][i] * w;
    }
    cairo_set_dash(cr, dashes, n, pen->dashOffset * w);
    // When cairo cannot draw the caps the stroke ends flat, and DrawPenCaps adds the shapes.
    cairo_set_line_cap(cr, CairoHandlesCaps(pen) ? CairoCap(pen->startCap) : CAIRO_LINE_CAP_BUTT);
    static const cairo_line_join_t kJoins[4] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_BEVEL,
                                                CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_MITER};
    // SetLineJoin keeps the index within these four; the clipped miter shares cairo's plain miter.
    cairo_set_line_join(cr, kJoins[pen->lineJoin]);
    cairo_set_miter_limit(cr, pen->miterLimit);
    return true;
}

// An arrow head's tip sits on the figure's end; the line stops one pen width short of it, where
// the head is as wide as the line, so that the line does not show past the head.
GraphicsPath Access::TrimForAnchors(cairo_t* cr, const Pen* pen, const GraphicsPath& path)
{
    GraphicsPath out(path);
    double w = EffectiveWidth(cr, pen);
    std::vector<PointF>& p = out.points;
    const std::vector<BYTE>& t = out.types;
    auto pull = [&](size_t end, size_t next) {
        double dx = p[end].X - p[next].X, dy = p[end].Y - p[next].Y, len = std::hypot(dx, dy);
        if (len <= 0)
            return;
        // At most half the segment is taken, so pulls from both ends cannot cross. With w = 4 and
        // a segment from 0 to 10, the start moves to 4; the 6 that remain then let the end move by
        // 3, to 7.
        double k = std::min(w, len / 2) / len;
        PointF shift(REAL(-dx * k), REAL(-dy * k));
        p[end] = p[end] + shift;
        // A Bezier end moves together with its neighbouring control point.
        if ((t[next] & PathPointTypePathTypeMask) == PathPointTypeBezier || (t[end] & PathPointTypePathTypeMask) == PathPointTypeBezier)
            p[next] = p[next] + shift;
    };
    size_t s = 0;
    while (s < p.size()) {
        // A figure runs from s to the next point of type Start, so [s, e) holds one figure. Single
        // points and closed figures have no ends to trim.
        size_t e = s + 1;
        while (e < p.size() && (t[e] & PathPointTypePathTypeMask) != PathPointTypeStart)
            ++e;
        if (e - s >= 2 && !(t[e - 1] & PathPointTypeCloseSubpath)) {
            if (pen->startCap == LineCapArrowAnchor)
                pull(s, s + 1);
            if (pen->endCap == LineCapArrowAnchor)
                pull(e - 1, e - 2);
        }
        s = e;
    }
    return out;
}

// Caps that cairo cannot draw (different at the two ends, or anchors) are filled shapes added
// at the ends of every open figure.
void Access::DrawPenCaps(cairo_t* cr, const Pen* pen, const GraphicsPath& path)
{
    // Leaves the current path alone in this case, as the stroke has already drawn its own ends.
    if (CairoHandlesCaps(pen))
        return;
    double w = EffectiveWidth(cr, pen);
    const std::vector<PointF>& p = path.points;
    const std::vector<BYTE>& t = path.types;
    cairo_new_path(cr);
    size_t s = 0;
    while (s < p.size()) {
        size_t e = s + 1;
        while (e < p.size() && (t[e] & PathPointTypePathTypeMask) != PathPointTypeStart)
            ++e;
        bool closed = t[e - 1] & PathPointTypeCloseSubpath;
        if (!closed && e - s >= 2) {
            // The direction of a cap comes from the nearest point that differs from the end,
            // because repeated points give none. With points A, A, B the start cap looks from B to
            // A.
            size_t a = s + 1;
            while (a + 1 < e && p[a].Equals(p[s]))
                ++a;
            size_t b = e - 2;
            while (b > s && p[b].Equals(p[e - 1]))
                --b;
            double sx = p[s].X - p[a].X, sy = p[s].Y - p[a].Y, sl = std::hypot(sx, sy);
            double ex = p[e - 1].X - p[b].X, ey = p[e - 1].Y - p[b].Y, el = std::hypot(ex, ey);
            // A figure whose points all coincide has length 0 and gets no cap, which also avoids a
            // division by zero.
            if (sl > 0)
                DrawCap(cr, pen->startCap, p[s], sx / sl, sy / sl, w);
            if (el > 0)
                DrawCap(cr, pen->endCap, p[e - 1], ex / el, ey / el, w);
        }
        s = e;
    }
    // All caps are filled as one path. Caps of one kind turn the same way, so under the winding
    // rule their overlaps stay filled, where the even-odd rule would leave holes.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}
} // namespace detail
} // namespace Gdiplus
