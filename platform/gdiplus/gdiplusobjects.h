// Matrix, paths, regions, brushes, pens, fonts and string formats of the drawing layer.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "platform/gdiplus/gdiplustypes.h"

namespace Gdiplus
{
// Declares the objects that drawing calls take: transforms, outlines, areas, fills, strokes, fonts
// and text layout. They share GdiplusBase, where a failed call leaves its code until GetLastStatus
// collects it and a failed construction sets a flag that stays set. Paths can become regions, a
// pen can take a brush and a font takes a family, so an error in an early object can surface in a
// later one. Clone hands the caller a new heap object, while copies of a Region share one constant
// tree.
class Graphics;
namespace detail
{
// Friendship is not inherited, so a class with private fields that Access must reach repeats the
// friend line; the one in GdiplusBase opens only the base's own members.
struct Access;
struct RegionNode;
} // namespace detail

// Every object keeps the status of its last failed call; GetLastStatus hands it out once and
// clears it, so a caller sees each failure one time.
class GdiplusBase
{
public:
    // Const although it clears the stored code. After a failure the first query returns, say,
    // InvalidParameter and the next returns Ok, so keep the result if it is needed twice.
    Status GetLastStatus() const
    {
        Status s = lastResult;
        lastResult = Ok;
        return s;
    }

protected:
    friend struct detail::Access;
    // Stores failures only: a later success leaves an earlier error waiting, while a later failure
    // replaces it. InvalidParameter, then Ok, then OutOfMemory leaves OutOfMemory. The argument
    // comes back unchanged so a method can return the call directly.
    Status SetStatus(Status s) const
    {
        if (s != Ok)
            lastResult = s;
        return s;
    }
    // Construction failed: the object stays usable as a value but draws nothing.
    Status Fail(Status s)
    {
        // Kept apart from lastResult because GetLastStatus resets that one; without the flag a
        // broken object would look sound after the first query.
        failed = true;
        return SetStatus(s);
    }
    mutable Status lastResult = Ok;
    bool failed = false;
};

// Row-vector affine matrix, as the drawing API defines it: p' = p * M, with
// M = | m11 m12 0 |
//     | m21 m22 0 |
//     | dx  dy  1 |
// Prepend(N) gives N * M (N applied first), Append(N) gives M * N (N applied last).
class Matrix : public GdiplusBase
{
public:
    // Identity. The six values run m11, m12, m21, m22, dx, dy, so x' = x * m[0] + y * m[2] + m[4]
    // and y' = x * m[1] + y * m[3] + m[5].
    Matrix() : m{1, 0, 0, 1, 0, 0} {}
    Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) : m{m11, m12, m21, m22, dx, dy} {}
    Matrix(const RectF& rect, const PointF* dstplg);
    // The caller owns the copy and deletes it. The implicit copy constructor also carries over
    // lastResult and failed, so the clone of an object with an uncollected error reports that
    // error again.
    Matrix* Clone() const { return new Matrix(*this); }
    Status GetElements(REAL* e) const;
    Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
    REAL OffsetX() const { return m[4]; }
    REAL OffsetY() const { return m[5]; }
    Status Reset() { return SetElements(1, 0, 0, 1, 0, 0); }
    // With the default order the newest call acts first on a point. Translate(10, 0) followed by
    // Scale(2, 2) sends (1, 1) to (2, 2) and then (12, 2); with MatrixOrderAppend on the Scale it
    // goes to (11, 1) and then (22, 2).
    Status Multiply(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
    Status Translate(REAL offsetX, REAL offsetY, MatrixOrder order = MatrixOrderPrepend);
    Status Scale(REAL scaleX, REAL scaleY, MatrixOrder order = MatrixOrderPrepend);
    Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status RotateAt(REAL angle, const PointF& center, MatrixOrder order = MatrixOrderPrepend);
    Status Shear(REAL shearX, REAL shearY, MatrixOrder order = MatrixOrderPrepend);
    Status Invert();
    Status TransformPoints(PointF* pts, INT count = 1) const;
    Status TransformPoints(Point* pts, INT count = 1) const;
    Status TransformVectors(PointF* pts, INT count = 1) const;
    BOOL IsInvertible() const;
    BOOL IsIdentity() const;
    BOOL Equals(const Matrix* matrix) const;

private:
    friend struct detail::Access;
    REAL m[6];
};

// An outline held as two parallel arrays, one coordinate pair and one type byte per point, so code
// that adds, drops or reorders points has to change both.
class GraphicsPath : public GdiplusBase
{
public:
    explicit GraphicsPath(FillMode fillMode = FillModeAlternate) : fillMode(fillMode) {}
    GraphicsPath(const PointF* points, const BYTE* types, INT count, FillMode fillMode = FillModeAlternate);
    GraphicsPath* Clone() const { return new GraphicsPath(*this); }
    Status Reset();
    FillMode GetFillMode() const { return fillMode; }
    Status SetFillMode(FillMode mode);
    Status StartFigure();
    Status CloseFigure();
    Status CloseAllFigures();
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(const PointF& p1, const PointF& p2) { return AddLine(p1.X, p1.Y, p2.X, p2.Y); }
    Status AddLines(const PointF* points, INT count);
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(const RectF& r, REAL startAngle, REAL sweepAngle)
    {
        return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
    Status AddBeziers(const PointF* points, INT count);
    Status AddCurve(const PointF* points, INT count) { return AddCurve(points, count, 0.5f); }
    Status AddCurve(const PointF* points, INT count, REAL tension);
    Status AddClosedCurve(const PointF* points, INT count, REAL tension = 0.5f);
    Status AddRectangle(const RectF& rect);
    Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
    Status AddEllipse(const RectF& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
    Status AddPie(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddPie(const RectF& r, REAL startAngle, REAL sweepAngle)
    {
        return AddPie(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    Status AddPolygon(const PointF* points, INT count);
    Status AddPath(const GraphicsPath* path, BOOL connect);
    Status Transform(const Matrix* matrix);
    Status Flatten(const Matrix* matrix = nullptr, REAL flatness = 0.25f);
    INT GetPointCount() const { return INT(points.size()); }
    Status GetPathPoints(PointF* pts, INT count) const;
    Status GetPathTypes(BYTE* typeArray, INT count) const;
    Status GetLastPoint(PointF* lastPoint) const;
    Status GetBounds(RectF* bounds, const Matrix* matrix = nullptr, const class Pen* pen = nullptr) const;
    BOOL IsVisible(REAL x, REAL y, const Graphics* g = nullptr) const;
    BOOL IsVisible(const PointF& p, const Graphics* g = nullptr) const { return IsVisible(p.X, p.Y, g); }

private:
    friend struct detail::Access;
    bool BeginPiece(const PointF& first);
    void AddArcPoints(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep, bool connect);
    std::vector<PointF> points;
    std::vector<BYTE> types;
    FillMode fillMode;
    bool startNew = true;
};

// A region is a tree of combine operations over rectangles and paths, so modes that enlarge an
// area (Union, Xor, Complement) stay exact instead of being reduced to one rectangle.
class Region : public GdiplusBase
{
public:
    Region();
    explicit Region(const RectF& rect);
    explicit Region(const Rect& rect);
    explicit Region(const GraphicsPath* path);
    Region* Clone() const { return new Region(*this); }
    Status MakeInfinite();
    Status MakeEmpty();
    // Wraps the operand in a temporary Region and passes it to Combine; the other rectangle and
    // path calls differ only in the mode. The temporary is gone when the statement ends, and with
    // it any status it recorded, so the caller sees only what Combine returns.
    Status Intersect(const RectF& rect) { return Combine(Region(rect), CombineModeIntersect); }
    Status Intersect(const GraphicsPath* path) { return Combine(Region(path), CombineModeIntersect); }
    Status Intersect(const Region* region) { return CombineRegion(region, CombineModeIntersect); }
    Status Union(const RectF& rect) { return Combine(Region(rect), CombineModeUnion); }
    Status Union(const GraphicsPath* path) { return Combine(Region(path), CombineModeUnion); }
    Status Union(const Region* region) { return CombineRegion(region, CombineModeUnion); }
    Status Xor(const RectF& rect) { return Combine(Region(rect), CombineModeXor); }
    Status Xor(const GraphicsPath* path) { return Combine(Region(path), CombineModeXor); }
    Status Xor(const Region* region) { return CombineRegion(region, CombineModeXor); }
    Status Exclude(const RectF& rect) { return Combine(Region(rect), CombineModeExclude); }
    Status Exclude(const GraphicsPath* path) { return Combine(Region(path), CombineModeExclude); }
    Status Exclude(const Region* region) { return CombineRegion(region, CombineModeExclude); }
    Status Complement(const RectF& rect) { return Combine(Region(rect), CombineModeComplement); }
    Status Complement(const GraphicsPath* path) { return Combine(Region(path), CombineModeComplement); }
    Status Complement(const Region* region) { return CombineRegion(region, CombineModeComplement); }
    Status Translate(REAL dx, REAL dy);
    Status Transform(const Matrix* matrix);
    Status GetBounds(RectF* rect, const Graphics* g) const;
    Status GetBounds(Rect* rect, const Graphics* g) const;
    BOOL IsEmpty(const Graphics* g) const;
    BOOL IsInfinite(const Graphics* g) const;
    BOOL IsVisible(REAL x, REAL y, const Graphics* g = nullptr) const;
    BOOL IsVisible(const PointF& p, const Graphics* g = nullptr) const { return IsVisible(p.X, p.Y, g); }

private:
    friend struct detail::Access;
    friend class Graphics;
    Status Combine(const Region& other, CombineMode mode);
    Status CombineRegion(const Region* other, CombineMode mode);
    // Copies of a region share this tree, so cloning does not copy the nodes, however deep the
    // tree is. They are const through this pointer: an edit has to build new nodes and replace
    // root, or it would alter the other regions that share the tree.
    std::shared_ptr<const detail::RegionNode> root;
};

// Base of the fills. The derived constructor passes the tag that GetType reports, and it has to
// match the class, because a cast chosen by a wrong tag would reach the wrong type.
class Brush : public GdiplusBase
{
public:
    virtual ~Brush() = default;
    virtual Brush* Clone() const = 0;
    BrushType GetType() const { return type; }

protected:
    explicit Brush(BrushType t) : type(t) {}
    BrushType type;
};

class SolidBrush : public Brush
{
public:
    explicit SolidBrush(const Color& color) : Brush(BrushTypeSolidColor), color(color) {}
    Brush* Clone() const override { return new SolidBrush(*this); }
    Status GetColor(Color* c) const;
    // Needs no check on the colour, so it returns Ok directly and leaves an earlier uncollected
    // failure in place.
    Status SetColor(const Color& c)
    {
        color = c;
        return Ok;
    }

private:
    friend struct detail::Access;
    Color color;
};

class LinearGradientBrush : public Brush
{
public:
    LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2);
    // Chosen when the last argument is a LinearGradientMode; a plain number picks the angle
    // overload, as an integer does not convert to an enumeration. LinearGradientModeVertical has
    // the value 1, but a literal 1 means an angle of 1 degree.
    LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
    LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, REAL angle,
                        BOOL isAngleScalable = FALSE);
    Brush* Clone() const override { return new LinearGradientBrush(*this); }
    Status SetWrapMode(WrapMode mode);
    WrapMode GetWrapMode() const { return wrapMode; }
    Status GetLinearColors(Color* colors) const;
    Status SetLinearColors(const Color& c1, const Color& c2);
    Status GetRectangle(RectF* rect) const;

private:
    friend struct detail::Access;
    void SetFromAngle(const RectF& rect, REAL angle);
    PointF start, end;
    RectF rect;
    Color colors[2];
    WrapMode wrapMode = WrapModeTile;
};

class Pen : public GdiplusBase
{
public:
    Pen(const Color& color, REAL width = 1.0f);
    // A literal 0 selects this overload as a null pointer, not the colour one; Color(0) gives a
    // fully transparent colour.
    Pen(const Brush* brush, REAL width = 1.0f);
    // Copying and destruction are declared by hand because brush is a raw pointer: memberwise
    // copies would leave two pens holding one brush object. The compiler does not extend
    // hand-written copies, so check both copy operations when adding a field.
    Pen(const Pen& other);
    Pen& operator=(const Pen& other);
    ~Pen();
    Pen* Clone() const { return new Pen(*this); }
    Status SetWidth(REAL width);
    REAL GetWidth() const { return width; }
    Status SetColor(const Color& color);
    Status GetColor(Color* color) const;
    Status SetBrush(const Brush* brush);
    Status SetDashStyle(DashStyle style);
    DashStyle GetDashStyle() const { return dashStyle; }
    Status SetDashPattern(const REAL* dashArray, INT count);
    INT GetDashPatternCount() const;
    Status SetDashOffset(REAL offset);
    REAL GetDashOffset() const { return dashOffset; }
    Status SetDashCap(DashCap cap);
    Status SetStartCap(LineCap cap);
    Status SetEndCap(LineCap cap);
    Status SetLineCap(LineCap startCap, LineCap endCap, DashCap dashCap);
    LineCap GetStartCap() const { return startCap; }
    LineCap GetEndCap() const { return endCap; }
    Status SetLineJoin(LineJoin join);
    LineJoin GetLineJoin() const { return lineJoin; }
    Status SetMiterLimit(REAL limit);
    Status SetAlignment(PenAlignment alignment);
    PenAlignment GetAlignment() const { return alignment; }

private:
    friend struct detail::Access;
    Color color;
    Brush* brush = nullptr;
    REAL width;
    DashStyle dashStyle = DashStyleSolid;
    std::vector<REAL> dashPattern;
    REAL dashOffset = 0;
    LineCap startCap = LineCapFlat, endCap = LineCapFlat;
    LineJoin lineJoin = LineJoinMiter;
    REAL miterLimit = 10.0f;
    PenAlignment alignment = PenAlignmentCenter;
};

class FontCollection;

// A family resolves through fontconfig (with the aliases Arial, Courier New and Times New Roman
// to their metric twins); a name that is neither installed nor aliased fails, and every font
// and drawing made from such a family fails too.
class FontFamily : public GdiplusBase
{
public:
    FontFamily();
    FontFamily(const WCHAR* name, const FontCollection* fontCollection = nullptr);
    FontFamily* Clone() const { return new FontFamily(*this); }
    // The array size is not enforced, since the parameter is really a pointer: the caller has to
    // provide room for LF_FACESIZE (32) WCHARs.
    Status GetFamilyName(WCHAR name[LF_FACESIZE], LANGID language = 0) const;
    BOOL IsAvailable() const { return !resolved.empty(); }
    static const FontFamily* GenericSansSerif();
    static const FontFamily* GenericSerif();
    static const FontFamily* GenericMonospace();

private:
    friend struct detail::Access;
    friend class Font;
    std::wstring name;
    std::string resolved; // fontconfig family name in UTF-8; empty when not found
};

class Font : public GdiplusBase
{
public:
    // The unit gives emSize its meaning: 12 with the default UnitPoint is 12 / 72 inch, or 16
    // pixels at 96 dpi, while 12 with UnitPixel is 12 pixels.
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
         const FontCollection* fontCollection = nullptr);
    Font* Clone() const { return new Font(*this); }
    Status GetFamily(FontFamily* family) const;
    INT GetStyle() const { return style; }
    REAL GetSize() const { return emSize; }
    Unit GetUnit() const { return unit; }
    REAL GetHeight(const Graphics* graphics) const;
    REAL GetHeight(REAL dpi) const;
    // Reads the separate status field and not lastResult, so calling GetLastStatus first does not
    // turn a failed font into an available one.
    BOOL IsAvailable() const { return status == Ok; }

private:
    friend struct detail::Access;
    void Init(REAL size, INT style, Unit unit);
    // Held by value, so the family passed to the constructor may be destroyed while the font lives
    // on.
    FontFamily family;
    REAL emSize;
    INT style;
    Unit unit;
    Status status = Ok; // construction result; a failed font draws nothing
};

class StringFormat : public GdiplusBase
{
public:
    // The language has no effect; the cast to void only silences the unused-parameter warning.
    // With both arguments defaulted this is also the default constructor.
    StringFormat(INT formatFlags = 0, LANGID language = LANG_NEUTRAL) : flags(formatFlags)
    {
        (void)language;
    }
    StringFormat(const StringFormat* format);
    StringFormat* Clone() const { return new StringFormat(*this); }
    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();
    // Replaces the whole set. To add one flag, combine it with GetFormatFlags():
    // StringFormatFlagsNoWrap (0x1000) with StringFormatFlagsNoClip (0x4000) gives 0x5000.
    Status SetFormatFlags(INT formatFlags)
    {
        flags = formatFlags;
        return Ok;
    }
    INT GetFormatFlags() const { return flags; }
    Status SetAlignment(StringAlignment align);
    StringAlignment GetAlignment() const { return align; }
    Status SetLineAlignment(StringAlignment align);
    StringAlignment GetLineAlignment() const { return lineAlign; }
    Status SetTrimming(StringTrimming trimming);
    StringTrimming GetTrimming() const { return trimming; }

private:
    friend struct detail::Access;
    INT flags;
    StringAlignment align = StringAlignmentNear;
    StringAlignment lineAlign = StringAlignmentNear;
    StringTrimming trimming = StringTrimmingCharacter;
};

} // namespace Gdiplus
