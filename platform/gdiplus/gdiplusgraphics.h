// Graphics: the drawing surface with its persistent state (transform, clip, smoothing, hints).
#pragma once
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>
#include "platform/gdiplus/gdiplusimage.h"

typedef struct _cairo_surface cairo_surface_t;

namespace Gdiplus
{
namespace detail
{
struct GraphicsData;
struct RecordedCall;
// Memory for the copies that recordings keep. A block let go is kept for the next copy of about
// its size (a few, the largest first), so that a panel that records the same data again and again
// takes memory whose pages are already in, and gives the allocator nothing to map or unmap.
std::shared_ptr<void> TakeDrawBlock(size_t bytes);
// What the pool keeps: blocks, their bytes, and the blocks of PrepareDrawCopies' size or more.
struct DrawPoolState
{
    size_t blocks = 0, bytes = 0, bigBlocks = 0;
};
DrawPoolState KeptDrawBlocks();
} // namespace detail

// Gets the memory of a paint about to come (an editor opening) ready, outside the locks that
// paint holds: a few blocks of 1 MB mapped with their pages in, kept for the copies (64 KB or
// more) that no kept block of about their size holds. Tops them up to their number.
void PrepareDrawCopies();

class Graphics;

// A copy of the values a drawing is made from, for a function drawn later (DrawFunction) or a
// recorded call: copied once, read at replay, and shared by the copies of the call. Its memory
// comes from the copies let go before it (detail::TakeDrawBlock).
template <class T> class DrawCopy
{
    static_assert(std::is_trivially_copyable<T>::value, "copied as bytes");

public:
    DrawCopy() = default;
    // `count` values, to be filled through Fill() before the copy is handed on.
    explicit DrawCopy(size_t count)
        : block(count ? detail::TakeDrawBlock(count * sizeof(T)) : nullptr), count(block ? count : 0)
    {
    }
    DrawCopy(const T* values, size_t count) : DrawCopy(values ? count : 0)
    {
        if (values && this->count)
            std::memcpy(block.get(), values, count * sizeof(T));
    }
    T* Fill() { return static_cast<T*>(block.get()); }
    const T* data() const { return static_cast<const T*>(block.get()); }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T& operator[](size_t i) const { return data()[i]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + count; }

private:
    std::shared_ptr<void> block;
    size_t count = 0;
};

// Drawing calls kept for later: a Graphics made on a list records into it instead of drawing. Each
// call keeps copies of what it draws (points, paths, texts, pens, brushes, fonts) and the state it
// was made in (transform, clip, smoothing, hints); an image is kept by reference to its pixels,
// which never change while the list holds them (the image copies them before it is written). So
// the list shares nothing that changes with the objects it was drawn from and can be replayed on
// another thread, after they changed or went.
class DisplayList
{
public:
    DisplayList();
    ~DisplayList();
    DisplayList(DisplayList&&) noexcept;
    DisplayList& operator=(DisplayList&&) noexcept;
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // Draws the calls on `target` in the order they were made, each in the state it was recorded
    // in; the target ends in the state the recording graphics was left in, as if the calls had
    // been made on it.
    Status Replay(Graphics* target) const;
    size_t GetCount() const { return calls.size(); }
    BOOL IsEmpty() const { return calls.empty(); }
    void Clear();

private:
    friend struct detail::Access;
    std::vector<std::unique_ptr<detail::RecordedCall>> calls;
    std::unique_ptr<detail::RecordedCall> end; // the state the recording ended in
};

// Coordinates follow the drawing API: pixel centres lie on whole coordinates, the world transform
// maps world units to device pixels, and the clip is kept in device space so that transform
// changes after SetClip do not move it. A call with a non-finite coordinate fails alone and the
// surface keeps working.
class Graphics : public GdiplusBase
{
public:
    explicit Graphics(Image* image);
    // Window back ends hand their surface in here; the graphics references it. Image surfaces
    // give their own size; other surfaces need it (it bounds the clip masks).
    explicit Graphics(cairo_surface_t* surface, int width = 0, int height = 0);
    // A graphics that records into `list` instead of drawing. Its state and queries (clip,
    // transform, MeasureString) are those of a surface of width x height; it has no device
    // context (GetHDC answers null).
    Graphics(DisplayList* list, int width, int height);
    // A recording graphics with the size and the state (transform, clip, smoothing, hints) of
    // `like`, to be replayed on it.
    Graphics(DisplayList* list, const Graphics* like);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    static Graphics* FromImage(Image* image) { return new Graphics(image); }

    Status Flush();
    Status Clear(const Color& color);

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const;
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const;
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const;
    REAL GetDpiX() const { return 96.0f; }
    REAL GetDpiY() const { return 96.0f; }

    Status SetTransform(const Matrix* matrix);
    Status GetTransform(Matrix* matrix) const;
    Status ResetTransform();
    Status MultiplyTransform(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status TransformPoints(CoordinateSpace destSpace, CoordinateSpace srcSpace, PointF* pts, INT count) const;

    Status SetClip(const Graphics* g, CombineMode mode = CombineModeReplace);
    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace) { return SetClip(RectF(rect), mode); }
    Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
    Status SetClip(const Region* region, CombineMode mode = CombineModeReplace);
    Status IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
    Status IntersectClip(const Region* region) { return SetClip(region, CombineModeIntersect); }
    Status ExcludeClip(const RectF& rect) { return SetClip(rect, CombineModeExclude); }
    Status ExcludeClip(const Region* region) { return SetClip(region, CombineModeExclude); }
    Status ResetClip();
    Status TranslateClip(REAL dx, REAL dy);
    Status GetClip(Region* region) const;
    Status GetClipBounds(RectF* rect) const;
    Status GetVisibleClipBounds(RectF* rect) const;
    BOOL IsClipEmpty() const;
    BOOL IsVisible(REAL x, REAL y) const;
    BOOL IsVisible(const PointF& p) const { return IsVisible(p.X, p.Y); }

    GraphicsState Save();
    Status Restore(GraphicsState state);

    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLine(const Pen* pen, const PointF& p1, const PointF& p2) { return DrawLine(pen, p1.X, p1.Y, p2.X, p2.Y); }
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2)
    {
        return DrawLine(pen, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
    }
    Status DrawLines(const Pen* pen, const PointF* points, INT count);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawRectangle(const Pen* pen, const RectF& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
    Status DrawRectangle(const Pen* pen, const Rect& r) { return DrawRectangle(pen, RectF(r)); }
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, const RectF& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
    Status FillRectangle(const Brush* brush, const Rect& r) { return FillRectangle(brush, RectF(r)); }
    Status FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h)
    {
        return FillRectangle(brush, REAL(x), REAL(y), REAL(w), REAL(h));
    }
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawEllipse(const Pen* pen, const RectF& r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillEllipse(const Brush* brush, const RectF& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
    Status DrawArc(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status DrawArc(const Pen* pen, const RectF& r, REAL startAngle, REAL sweepAngle)
    {
        return DrawArc(pen, r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    Status DrawPie(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status DrawPie(const Pen* pen, const RectF& r, REAL startAngle, REAL sweepAngle)
    {
        return DrawPie(pen, r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    Status FillPie(const Brush* brush, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status FillPie(const Brush* brush, const RectF& r, REAL startAngle, REAL sweepAngle)
    {
        return FillPie(brush, r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
    Status FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode = FillModeAlternate);
    Status DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
    Status DrawCurve(const Pen* pen, const PointF* points, INT count) { return DrawCurve(pen, points, count, 0.5f); }
    Status DrawCurve(const Pen* pen, const PointF* points, INT count, REAL tension);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status FillRegion(const Brush* brush, const Region* region);

    Status DrawString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                      const StringFormat* format, const Brush* brush);
    Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                      const StringFormat* format, const Brush* brush);
    Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin, const Brush* brush)
    {
        return DrawString(string, length, font, origin, nullptr, brush);
    }
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                         const StringFormat* format, RectF* boundingBox, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                         RectF* boundingBox) const
    {
        return MeasureString(string, length, font, layoutRect, nullptr, boundingBox);
    }
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* boundingBox) const;
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                         RectF* boundingBox) const
    {
        return MeasureString(string, length, font, origin, nullptr, boundingBox);
    }
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const SizeF& layoutArea,
                         const StringFormat* format, SizeF* size, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;

    Status DrawImage(Image* image, REAL x, REAL y);
    Status DrawImage(Image* image, INT x, INT y) { return DrawImage(image, REAL(x), REAL(y)); }
    Status DrawImage(Image* image, const PointF& p) { return DrawImage(image, p.X, p.Y); }
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height)
    {
        return DrawImage(image, REAL(x), REAL(y), REAL(width), REAL(height));
    }
    Status DrawImage(Image* image, const RectF& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
    Status DrawImage(Image* image, const Rect& r) { return DrawImage(image, RectF(r)); }
    Status DrawImage(Image* image, REAL x, REAL y, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight, Unit srcUnit);
    Status DrawImage(Image* image, const RectF& destRect, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                     Unit srcUnit, const ImageAttributes* imageAttributes = nullptr);
    Status DrawImage(Image* image, const Rect& destRect, INT srcx, INT srcy, INT srcwidth, INT srcheight,
                     Unit srcUnit, const ImageAttributes* imageAttributes = nullptr)
    {
        return DrawImage(image, RectF(destRect), REAL(srcx), REAL(srcy), REAL(srcwidth), REAL(srcheight), srcUnit,
                         imageAttributes);
    }
    Status DrawCachedBitmap(CachedBitmap* cb, INT x, INT y);
    // Draws a recorded picture of its own: `layer` replayed on a transparent width x height bitmap
    // (premultiplied ARGB) that is drawn with its top-left corner at (x, y). A recording graphics
    // keeps the layer to draw it when it is replayed.
    Status DrawLayer(const std::shared_ptr<const DisplayList>& layer, INT width, INT height, REAL x, REAL y);
    // Calls `draw` on this graphics, in its state, which `draw` leaves as it found it. A recording
    // graphics keeps `draw` instead and calls it when the list is replayed: `draw` owns what it
    // draws from (copies of values, pens, brushes), so what a drawing does per point (transforms,
    // paths, segments) is done at replay, not while recording.
    Status DrawFunction(std::function<void(Graphics&)> draw);
    BOOL IsRecording() const;

    // Device-context access for views that draw in device pixels: the context ignores the world
    // transform and keeps the clip. Valid until ReleaseHDC.
    HDC GetHDC();
    void ReleaseHDC(HDC hdc);

private:
    friend struct detail::Access;
    std::unique_ptr<detail::GraphicsData> d;
};

} // namespace Gdiplus
