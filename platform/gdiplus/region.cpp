// Region: combine trees over paths, with bounds, hit tests and rasterising into clip masks.
#include "platform/gdiplus/gdiplus_p.h"

namespace Gdiplus
{
namespace detail
{
namespace
{
// Represents a region as a tree of shared nodes: empty, infinite, a path shape, or two subtrees
// combined under a mode. Region's methods replace root with a new or shared node and do not modify
// a finished one, so several regions can hold the same subtree. The functions of Access walk the
// tree recursively to transform it, bound it, test a point, reduce it to one rectangle or draw it
// into a mask. In a combination, a is the region so far and b the operand applied to it.
RegionPtr Leaf(RegionNode::Kind kind)
{
    auto n = std::make_shared<RegionNode>();
    n->kind = kind;
    return n;
}

RegionPtr ShapeLeaf(const GraphicsPath& path)
{
    auto n = std::make_shared<RegionNode>();
    n->kind = RegionNode::Shape;
    n->path = path;
    return n;
}

const RectF kInfinite(kInfiniteOrigin, kInfiniteOrigin, kInfiniteSize, kInfiniteSize);

bool Combine(CombineMode mode, bool a, bool b)
{
    switch (mode) {
    case CombineModeReplace: return b;
    case CombineModeIntersect: return a && b;
    case CombineModeUnion: return a || b;
    case CombineModeXor: return a != b;
    case CombineModeExclude: return a && !b;
    case CombineModeComplement: return b && !a;
    }
    return false;
}

// The mask drawn so far is cairo's destination and stands for a; the new shape is the source and
// stands for b. With coverage of 0 or 1, IN leaves b where a is set, which is the intersection,
// and DEST_OUT erases b from a.
cairo_operator_t OperatorFor(CombineMode mode)
{
    switch (mode) {
    case CombineModeReplace: return CAIRO_OPERATOR_SOURCE;
    case CombineModeIntersect: return CAIRO_OPERATOR_IN;
    case CombineModeUnion: return CAIRO_OPERATOR_OVER;
    case CombineModeXor: return CAIRO_OPERATOR_XOR;
    case CombineModeExclude: return CAIRO_OPERATOR_DEST_OUT;
    case CombineModeComplement: return CAIRO_OPERATOR_OUT;
    }
    return CAIRO_OPERATOR_OVER;
}

// Fills a leaf (or a pre-rendered subtree) with `op` over the whole mask, so that unbounded
// operators (IN, OUT, SOURCE) clear what lies outside the shape.
void PaintNode(cairo_t* cr, const RegionNode& node, cairo_operator_t op, int width, int height)
{
    cairo_set_operator(cr, op);
    switch (node.kind) {
    case RegionNode::Empty:
        // Bounded operators leave the mask alone; the unbounded ones clear it.
        if (op == CAIRO_OPERATOR_SOURCE || op == CAIRO_OPERATOR_IN || op == CAIRO_OPERATOR_OUT) {
            // Replace, intersect and complement with an empty b give nothing, so the mask is
            // wiped. Union, xor and exclude leave a as it is.
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
        }
        break;
    case RegionNode::Infinite: {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, 0, 0, width, height);
        // The rectangle is built in device pixels, so it covers the mask whatever the context's
        // matrix. cairo_save does not cover the current path, so the rectangle survives the
        // restore.
        cairo_restore(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
        break;
    }
    case RegionNode::Shape:
        cairo_new_path(cr);
        Access::AppendToCairo(cr, node.path);
        cairo_set_fill_rule(cr, node.path.GetFillMode() == FillModeAlternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                                           : CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
        break;
    case RegionNode::Combine: {
        // A composite right-hand side is rendered on its own mask first.
        cairo_surface_t* sub = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* c2 = cairo_create(sub);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // The subtree needs the same mapping to land on the same pixels, and antialiasing must be
        // turned off again because a new context starts with the default.
        cairo_set_matrix(c2, &m);
        cairo_set_antialias(c2, CAIRO_ANTIALIAS_NONE);
        Access::Rasterise(c2, node, width, height);
        cairo_destroy(c2);
        cairo_save(cr);
        // The sub-mask is already in device pixels; under the caller's matrix it would be
        // transformed twice.
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, sub, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(sub);
        break;
    }
    }
}
} // namespace

RegionPtr Access::Transformed(const RegionPtr& node, const Matrix& m)
{
    switch (node->kind) {
    case RegionNode::Empty:
    case RegionNode::Infinite:
        return node;
    case RegionNode::Shape: {
        // Working on a copy leaves other regions that share the old node unaffected.
        auto n = std::make_shared<RegionNode>(*node);
        n->path.Transform(&m);
        return n;
    }
    case RegionNode::Combine: {
        auto n = std::make_shared<RegionNode>(*node);
        n->a = Transformed(node->a, m);
        n->b = Transformed(node->b, m);
        return n;
    }
    }
    return node;
}

// The result may be larger than the region, since the shapes are not cut against each other:
// excluding a 100 by 100 square from itself still gives 100 by 100.
RectF Access::Bounds(const RegionNode& node)
{
    switch (node.kind) {
    case RegionNode::Empty: return RectF();
    case RegionNode::Infinite: return kInfinite;
    case RegionNode::Shape: {
        RectF r;
        node.path.GetBounds(&r);
        return r;
    }
    case RegionNode::Combine: {
        RectF a = Bounds(*node.a), b = Bounds(*node.b), r;
        bool ea = a.IsEmptyArea(), eb = b.IsEmptyArea();
        switch (node.mode) {
        case CombineModeReplace: return b;
        case CombineModeIntersect:
            return RectF::Intersect(r, a, b) ? r : RectF();
        case CombineModeUnion:
        case CombineModeXor:
            // An empty side is skipped so that its zero rectangle at the origin cannot stretch the
            // union to (0, 0).
            if (ea)
                return b;
            if (eb)
                return a;
            RectF::Union(r, a, b);
            return r;
        case CombineModeExclude: return a;
        case CombineModeComplement: return b;
        }
    }
    }
    return RectF();
}

bool Access::Contains(const RegionNode& node, REAL x, REAL y)
{
    switch (node.kind) {
    case RegionNode::Empty: return false;
    case RegionNode::Infinite: return true;
    case RegionNode::Shape: return node.path.IsVisible(x, y) != 0;
    case RegionNode::Combine: return Combine(node.mode, Contains(*node.a, x, y), Contains(*node.b, x, y));
    }
    return false;
}

// True when the region is one axis-aligned rectangle (or infinite): a chain of intersections of
// rectangles, which a plain rectangular clip can serve.
bool Access::SimpleRect(const RegionNode& node, RectF* rect, bool* infinite)
{
    switch (node.kind) {
    case RegionNode::Empty:
        *rect = RectF();
        *infinite = false;
        return true;
    case RegionNode::Infinite:
        *rect = kInfinite;
        *infinite = true;
        return true;
    case RegionNode::Shape:
        *infinite = false;
        return IsAxisRect(node.path, rect);
    case RegionNode::Combine: {
        RectF a, b;
        bool ia, ib;
        // b is reduced first because Replace depends on it alone, even when a is not simple.
        if (!SimpleRect(*node.b, &b, &ib))
            return false;
        if (node.mode == CombineModeReplace) {
            *rect = b, *infinite = ib;
            return true;
        }
        if (!SimpleRect(*node.a, &a, &ia))
            return false;
        if (node.mode == CombineModeIntersect) {
            *infinite = ia && ib;
            if (ia || ib)
                *rect = ia ? b : a;
            else if (!RectF::Intersect(*rect, a, b))
                *rect = RectF();
            return true;
        }
        // Union and xor are reduced when each side is empty or infinite. Two infinite sides cancel
        // under xor; otherwise one infinite side makes the result infinite, and two empty sides
        // stay empty. Other unions are reported as not simple, even where the result would be a
        // rectangle.
        if ((node.mode == CombineModeUnion || node.mode == CombineModeXor) && (ia || a.IsEmptyArea()) &&
            (ib || b.IsEmptyArea())) {
            if (node.mode == CombineModeXor && ia && ib) {
                *rect = RectF(), *infinite = false;
                return true;
            }
            *infinite = ia || ib;
            *rect = ia ? a : b.IsEmptyArea() ? a : b;
            return true;
        }
        return false;
    }
    }
    return false;
}

// Renders the region as a 0/255 A8 mask: the context's matrix maps region coordinates to
// device space, the antialias is off so that pixels are in or out by their centres.
void Access::Rasterise(cairo_t* cr, const RegionNode& node, int width, int height)
{
    if (node.kind != RegionNode::Combine) {
        PaintNode(cr, node, CAIRO_OPERATOR_SOURCE, width, height);
        return;
    }
    // a is drawn straight into this mask and b is then combined with it. For (A union B) exclude C
    // this paints A with SOURCE, B with OVER and C with DEST_OUT; a composite b gets a mask of its
    // own.
    Rasterise(cr, *node.a, width, height);
    PaintNode(cr, *node.b, OperatorFor(node.mode), width, height);
}
} // namespace detail

using detail::RegionNode;

Region::Region() : root(detail::Leaf(RegionNode::Infinite)) {}

Region::Region(const RectF& rect)
{
    GraphicsPath p;
    if (p.AddRectangle(rect) != Ok) {
        Fail(InvalidParameter);
        // The tree walks dereference root without a test, so a failed region still needs a leaf.
        root = detail::Leaf(RegionNode::Empty);
        return;
    }
    root = detail::ShapeLeaf(p);
}

Region::Region(const Rect& rect) : Region(RectF(rect)) {}

Region::Region(const GraphicsPath* path)
{
    if (!path) {
        Fail(InvalidParameter);
        root = detail::Leaf(RegionNode::Empty);
        return;
    }
    root = detail::ShapeLeaf(*path);
}

Status Region::MakeInfinite()
{
    root = detail::Leaf(RegionNode::Infinite);
    return Ok;
}

Status Region::MakeEmpty()
{
    root = detail::Leaf(RegionNode::Empty);
    return Ok;
}

Status Region::Combine(const Region& other, CombineMode mode)
{
    if (other.failed)
        return SetStatus(InvalidParameter);
    if (mode == CombineModeReplace) {
        root = other.root;
        return Ok;
    }
    auto n = std::make_shared<RegionNode>();
    n->kind = RegionNode::Combine;
    n->mode = mode;
    // Both trees are linked, not copied, so a region can be combined with itself: a and b are then
    // the same node. Each such call adds a level to the tree.
    n->a = root;
    n->b = other.root;
    root = n;
    return Ok;
}

Status Region::CombineRegion(const Region* other, CombineMode mode)
{
    if (!other)
        return SetStatus(InvalidParameter);
    return Combine(*other, mode);
}

Status Region::Translate(REAL dx, REAL dy)
{
    if (!detail::Finite(dx) || !detail::Finite(dy))
        return SetStatus(InvalidParameter);
    Matrix m(1, 0, 0, 1, dx, dy);
    root = detail::Access::Transformed(root, m);
    return Ok;
}

Status Region::Transform(const Matrix* matrix)
{
    if (!matrix || !detail::Finite(*matrix))
        return SetStatus(InvalidParameter);
    root = detail::Access::Transformed(root, *matrix);
    return Ok;
}

Status Region::GetBounds(RectF* rect, const Graphics*) const
{
    if (!rect)
        return SetStatus(InvalidParameter);
    *rect = detail::Access::Bounds(*root);
    // Shapes with zero width or height are reported as the zero rectangle, without their position.
    if (rect->IsEmptyArea())
        *rect = RectF();
    return Ok;
}

Status Region::GetBounds(Rect* rect, const Graphics* g) const
{
    if (!rect)
        return SetStatus(InvalidParameter);
    RectF r;
    GetBounds(&r, g);
    // Rounds outwards so that partly covered pixels count: a left edge of 1.2 and a right edge of
    // 4.3 give X 1 and width 5 - 1 = 4.
    INT l = INT(std::floor(r.X)), t = INT(std::floor(r.Y));
    *rect = Rect(l, t, INT(std::ceil(r.GetRight())) - l, INT(std::ceil(r.GetBottom())) - t);
    return Ok;
}

BOOL Region::IsEmpty(const Graphics*) const
{
    RectF r = detail::Access::Bounds(*root);
    if (r.IsEmptyArea())
        return TRUE;
    RectF simple;
    bool inf;
    // Catches emptiness that the bounds miss: infinite xor infinite has infinite bounds but
    // reduces to an empty rectangle. For a region that does not reduce, FALSE means that emptiness
    // was not established.
    if (detail::Access::SimpleRect(*root, &simple, &inf))
        return !inf && simple.IsEmptyArea();
    return FALSE;
}

BOOL Region::IsInfinite(const Graphics*) const
{
    RectF r;
    bool inf;
    // inf has a meaning only when SimpleRect succeeds, so the result is tested first.
    return detail::Access::SimpleRect(*root, &r, &inf) && inf;
}

BOOL Region::IsVisible(REAL x, REAL y, const Graphics*) const
{
    return detail::Access::Contains(*root, x, y);
}

} // namespace Gdiplus
