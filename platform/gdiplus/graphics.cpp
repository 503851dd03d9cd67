// Graphics: state, clipping, shapes and images over a cairo context.
#include "platform/gdiplus/graphics_p.h"
#include "platform/gdiplus/gdiplusnative.h"

namespace Gdiplus
{
namespace detail
{
// Recreates the context when cairo has gone into an error state, so later calls still draw.
bool GraphicsData::Reset()
{
    // For an image target Follow goes first, because it may swap in a new context; the status test
    // below must look at the one that will be used. If the slot yields no writable pixels the
    // reset fails and the old context is left alone.
    if (slot && !Follow())
        return false;
    if (cr && cairo_status(cr) == CAIRO_STATUS_SUCCESS)
        return true;
    // An error status in cairo is permanent for that context, and drawing calls on it do nothing,
    // so it is replaced rather than repaired. The surface is kept; the new context starts with
    // cairo's default matrix, clip and source.
    if (cr)
        cairo_destroy(cr);
    cr = surface ? cairo_create(surface) : nullptr;
    // cairo_create does not return null for a bad surface but a context in an error state, so the
    // status has to be tested as well.
    return cr && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

// Gives up the context, the surface reference and the hold on the bound pixels. The fields end up
// null, so calling it twice, or before anything was bound, does no harm.
void GraphicsData::LetGo()
{
    if (cr)
        cairo_destroy(cr);
    if (surface)
        cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
    // The count is lowered while `bound` still points at the pixels; after the Reset below they
    // can no longer be reached from here.
    if (bound.get())
        bound->graphics--;
    bound.Reset();
}

// Moves drawing to another pixel object. `pixels` must not be a reference to this object's own
// `bound`, since LetGo empties that before the copy is taken; the callers pass the slot's data.
void GraphicsData::Bind(const ImageRef& pixels)
{
    LetGo();
    bound = pixels;
    bound->graphics++;
    surface = bound->NewSurface();
    // The context takes its own reference on the surface, next to the one held in `surface`, which
    // is why LetGo releases both.
    cr = cairo_create(surface);
}

// Keeps the context on the pixels the image holds now. The objects are compared by address, so
// nothing is rebuilt while they stay the same. After a rebind, a `cr` or `surface` pointer fetched
// earlier is no longer valid.
bool GraphicsData::Follow()
{
    ImageData* now = slot->Writable(false);
    if (!now)
        return false;
    if (now != bound.get())
        Bind(slot->data);
    return true;
}

// Reduces the clip region to one of four kinds: none, empty, a pixel rectangle or a
// one-byte-per-pixel mask. The result is cached under clipValid, so code that changes st.clip must
// call ClipChanged afterwards. The bounds cx0..cx1 and cy0..cy1 are half-open and lie within the
// surface.
void GraphicsData::UpdateClip()
{
    if (clipValid)
        return;
    clipValid = true;
    // The old mask goes even when the new clip turns out to need none.
    if (mask) {
        cairo_surface_destroy(mask);
        mask = nullptr;
    }
    const RegionNode& root = *Access::Root(st.clip);
    RectF r;
    bool infinite;
    if (Access::SimpleRect(root, &r, &infinite)) {
        // The bounds are not set here, so they mean nothing while the kind is kNone.
        if (infinite) {
            clipKind = kNone;
            return;
        }
        // Pixels whose centres lie inside: centre i is in when x <= i < x + w.
        cx0 = int(std::max(0.0, std::min<double>(width, std::ceil(r.X))));
        // The clamp is done in double before the cast, because converting a float outside the
        // range of int is undefined.
        cy0 = int(std::max(0.0, std::min<double>(height, std::ceil(r.Y))));
        // The far edge uses the same rounding as the near one, so touching rectangles share no
        // pixel and leave no gap. With X = 1.5 and Width = 3, cx0 is 2 and cx1 is ceil(4.5) = 5:
        // columns 2, 3 and 4 are in.
        cx1 = int(std::max(0.0, std::min<double>(width, std::ceil(double(r.X) + r.Width))));
        cy1 = int(std::max(0.0, std::min<double>(height, std::ceil(double(r.Y) + r.Height))));
        // A rectangle that falls between two pixel centres covers nothing: X = 1.2 with Width =
        // 0.5 gives 2 for both edges and so kEmpty.
        clipKind = cx1 > cx0 && cy1 > cy0 ? kRect : kEmpty;
        return;
    }
    // For other shapes the box is rounded outwards, with one pixel to spare, because the mask
    // decides the exact pixels and the box only limits the work. X = 1.5 with Width = 3 gives
    // columns 1 up to, but not including, 6.
    RectF b = Access::Bounds(root);
    cx0 = int(std::max(0.0, std::min<double>(width, std::floor(b.X))));
    cy0 = int(std::max(0.0, std::min<double>(height, std::floor(b.Y))));
    cx1 = int(std::max(0.0, std::min<double>(width, std::ceil(double(b.X) + b.Width) + 1)));
    cy1 = int(std::max(0.0, std::min<double>(height, std::ceil(double(b.Y) + b.Height) + 1)));
    if (cx1 <= cx0 || cy1 <= cy0) {
        clipKind = kEmpty;
        return;
    }
    // The mask is as large as the whole surface, so device coordinates index it directly. A new
    // cairo image surface starts zeroed, which means that pixels left untouched count as outside.
    mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* m = cairo_create(mask);
    // Region coordinates put the centre of pixel i at i, while cairo puts it at i + 0.5. The shift
    // makes the mask agree with the rectangle case above.
    cairo_translate(m, 0.5, 0.5);
    cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
    Access::Rasterise(m, root, width, height);
    cairo_destroy(m);
    // Pending drawing must reach the pixel memory before the mask is read as bytes.
    cairo_surface_flush(mask);
    clipKind = kMask;
}

namespace
{
// Draws the outline through a Scope, which supplies the prepared context. When there is no context
// or the pen can't be set up, nothing is drawn, and the public methods that call this still return
// Ok.
void Stroke(GraphicsData& d, const Pen* pen, const GraphicsPath& path)
{
    Scope s(d);
    if (!s || !Access::StrokeSetup(s.cr, pen))
        return;
    // Only the stroked line uses the trimmed path. DrawPenCaps below gets the original one, since
    // it needs the untrimmed end points.
    if (pen->GetStartCap() == LineCapArrowAnchor || pen->GetEndCap() == LineCapArrowAnchor)
        Access::AppendToCairo(s.cr, Access::TrimForAnchors(s.cr, pen, path));
    else
        Access::AppendToCairo(s.cr, path);
    cairo_stroke(s.cr);
    // cairo_stroke has consumed the current path, so the caps start from an empty one.
    Access::DrawPenCaps(s.cr, pen, path);
}

void Fill(GraphicsData& d, const Brush* brush, const GraphicsPath& path)
{
    Scope s(d);
    if (!s || !Access::SetSource(s.cr, brush))
        return;
    Access::AppendToCairo(s.cr, path);
    // The rule comes from the path, not from the caller: with even-odd, a shape nested in another
    // of the same direction leaves a hole, with winding it is filled. cairo reads the rule when
    // filling, so it only has to be set before the next line.
    cairo_set_fill_rule(s.cr, path.GetFillMode() == FillModeAlternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(s.cr);
}

// Inset pens draw inside the shape: the outline moves in by half the pen width.
RectF InsetFor(const Pen* pen, RectF r)
{
    // A pen of width 4 on a 10 by 10 rectangle at 0,0 gives a 6 by 6 rectangle at 2,2, whose
    // stroke ends exactly on the original edge. A shape no larger than the pen width is left as it
    // is, because insetting it would make its size zero or negative.
    if (pen->GetAlignment() == PenAlignmentInset && pen->GetWidth() > 0) {
        REAL h = pen->GetWidth() / 2;
        if (r.Width > 2 * h && r.Height > 2 * h)
            r.Inflate(-h, -h);
    }
    return r;
}
} // namespace

// Returns the context ready for drawing in device pixels, without the world transform. The context
// stays owned by `d` and may be replaced by a later Reset, so it should be fetched anew for each
// use.
cairo_t* NativeContextFor(GraphicsData* d)
{
    if (!d || !d->Reset())
        return nullptr;
    // The matrix must be identity before the rectangle below is added, or the clip would be scaled
    // and moved. The clip must be reset because cairo_clip only ever narrows: leftovers of an
    // earlier call would remain.
    cairo_identity_matrix(d->cr);
    cairo_reset_clip(d->cr);
    d->UpdateClip();
    if (d->clipKind != GraphicsData::kNone) {
        // For a mask clip this is the mask's bounding box. An empty clip may have cx1 below cx0;
        // the max turns that into a zero-size rectangle, which clips everything away, where a
        // negative width would span real pixels.
        cairo_rectangle(d->cr, d->cx0, d->cy0, std::max(0, d->cx1 - d->cx0), std::max(0, d->cy1 - d->cy0));
        cairo_clip(d->cr);
    }
    return d->cr;
}

} // namespace detail

using detail::Access;
using detail::Finite;
using detail::GraphicsData;

// The handle is the GraphicsData pointer itself, as cast by Graphics::GetHDC, so no other HDC may
// be passed, and none after its Graphics is gone.
cairo_t* NativeContextOfHdc(HDC hdc) { return detail::NativeContextFor(reinterpret_cast<GraphicsData*>(hdc)); }

cairo_surface_t* NativeSurface(const Graphics* g)
{
    GraphicsData* d = Access::Data(g);
    // The caller may draw on it: an image's pixels become its own first.
    if (d && d->slot)
        d->Reset();
    // The surface is lent without adding a reference. A caller that keeps it beyond the next
    // drawing call must take its own.
    return d ? d->surface : nullptr;
}

Graphics::Graphics(Image* image) : d(std::make_unique<GraphicsData>())
{
    detail::ImageData* img = Access::Data(image);
    // Leaving here means that no context is made, and a null `cr` is how later calls recognise a
    // Graphics that failed to start.
    if (!img || !img->bits) {
        Fail(InvalidParameter);
        return;
    }
    // The pixels become the image's own, and lose their exact straight copy, when it draws.
    d->slot = Access::Slot(image);
    d->Bind(d->slot->data);
    // The size is taken once, here. Bind does not touch it when Follow moves to other pixels.
    d->width = img->Width(), d->height = img->Height();
}

Graphics::Graphics(cairo_surface_t* surface, int width, int height) : d(std::make_unique<GraphicsData>())
{
    // An image surface knows its real size, which overrides the arguments. Other surface types
    // can't be asked, so there the caller's size counts.
    if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        width = cairo_image_surface_get_width(surface);
        height = cairo_image_surface_get_height(surface);
    }
    // Checked after the override, so wrong arguments for an image surface don't matter.
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || width <= 0 || height <= 0 ||
        width > detail::kMaxSide || height > detail::kMaxSide) {
        Fail(InvalidParameter);
        return;
    }
    // Takes a reference to match the destroy in LetGo; the caller keeps its own. No slot is set,
    // so Reset skips Follow for such a target.
    d->surface = cairo_surface_reference(surface);
    d->width = width, d->height = height;
    d->cr = cairo_create(d->surface);
}

// Starts a recording. The list is not owned and must outlive this object, because the destructor
// still writes the final state into it.
Graphics::Graphics(DisplayList* list, int width, int height) : d(std::make_unique<GraphicsData>())
{
    if (!list || width <= 0 || height <= 0 || width > detail::kMaxSide || height > detail::kMaxSide) {
        Fail(InvalidParameter);
        return;
    }
    // A pixel of its own to measure text on; nothing is drawn on it.
    d->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    // These are the dimensions of the recorded picture, not of the one-pixel surface; the clip
    // queries work with them.
    d->width = width, d->height = height;
    // A recording has a context too, so a null `cr` still means failure and the checks in the
    // drawing methods work unchanged.
    d->cr = cairo_create(d->surface);
    d->list = list;
}

Graphics::Graphics(DisplayList* list, const Graphics* like)
    : Graphics(list, like && like->d->cr ? like->d->width : 0, like && like->d->cr ? like->d->height : 0)
{
    // When `like` is null or failed, the size passed on is 0 by 0 and the other constructor
    // refuses it, leaving the list unset. This test therefore also guards the access to `like`.
    // The state is copied, but not the stack of saved states.
    if (d->list)
        d->st = like->d->st;
}

Graphics::~Graphics()
{
    // Stores the last state as the list's end, with an empty function that must not be called;
    // Replay takes only the state from it.
    if (d && d->list)
        Access::End(*d->list).reset(new detail::RecordedCall{d->st, nullptr});
}

BOOL Graphics::IsRecording() const { return d->list != nullptr; }

// ---- display lists ---------------------------------------------------------------------------

namespace detail
{
// Each call is stored with a full copy of the state at that moment. This is why setters such as
// SetTransform need no record of their own, and why changing the state later does not affect calls
// already stored. `draw` runs after the recording method has returned, so it must own what it
// uses.
Status Record(GraphicsData& d, std::function<void(Graphics&)> draw)
{
    Access::Calls(*d.list).push_back(std::unique_ptr<RecordedCall>(new RecordedCall{d.st, std::move(draw)}));
    return Ok;
}
} // namespace detail

DisplayList::DisplayList() = default;
DisplayList::~DisplayList() = default;
DisplayList::DisplayList(DisplayList&&) noexcept = default;
DisplayList& DisplayList::operator=(DisplayList&&) noexcept = default;

void DisplayList::Clear()
{
    // Dropping the end state as well makes a replay of the cleared list leave the target's state
    // as it was.
    calls.clear();
    end.reset();
}

// Runs the stored calls in order on the target, which may itself be recording, in which case they
// are recorded again. The recorded transform and clip replace those of the target; they are not
// combined with them.
Status DisplayList::Replay(Graphics* target) const
{
    GraphicsData* t = Access::Data(target);
    if (!t || !t->cr)
        return InvalidParameter;
    const GraphicsData::State kept = t->st;
    for (const auto& call : calls) {
        t->st = call->st;
        // The clip arrived with the state, so the cached one, which belongs to the previous call,
        // must be dropped.
        t->ClipChanged();
        call->draw(*target);
    }
    // The target ends in the recorder's final state, as if it had been drawn on directly. Without
    // an end state, because the recorder still exists or the list was cleared, it gets its own
    // state back.
    t->st = end ? end->st : kept;
    t->ClipChanged();
    return Ok;
}

Status Graphics::Flush()
{
    if (d->surface)
        cairo_surface_flush(d->surface);
    return Ok;
}

Status Graphics::Clear(const Color& c)
{
    if (!d->cr)
        return SetStatus(InvalidParameter);
    if (d->list)
        return detail::Record(*d, [c](Graphics& g) { g.Clear(c); });
    detail::Scope s(*d, detail::Space::Device);
    if (s) {
        // The source operator replaces pixels instead of blending, alpha included: clearing with a
        // colour of alpha 0 erases, where the default operator would change nothing.
        cairo_set_operator(s.cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(s.cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
        cairo_paint(s.cr);
    }
    return Ok;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    // A refused value leaves the present mode in force; the setters below do the same.
    if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias8x8)
        return SetStatus(InvalidParameter);
    d->st.smoothing = mode;
    return Ok;
}

// A Graphics that failed to start reports the invalid mode, although the setter still stores
// values on it.
SmoothingMode Graphics::GetSmoothingMode() const { return d->cr ? d->st.smoothing : SmoothingModeInvalid; }

Status Graphics::SetTextRenderingHint(TextRenderingHint hint)
{
    if (hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit)
        return SetStatus(InvalidParameter);
    d->st.hint = hint;
    return Ok;
}

TextRenderingHint Graphics::GetTextRenderingHint() const { return d->st.hint; }

Status Graphics::SetInterpolationMode(InterpolationMode mode)
{
    if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
        return SetStatus(InvalidParameter);
    d->st.interpolation = mode;
    return Ok;
}

InterpolationMode Graphics::GetInterpolationMode() const { return d->st.interpolation; }

Status Graphics::SetTransform(const Matrix* m)
{
    // Non-finite matrices are refused here and in MultiplyTransform, so the world matrix stays
    // finite. It may still be singular, so code that inverts it has to check the result.
    if (!m || !Finite(*m))
        return SetStatus(InvalidParameter);
    d->st.world = *m;
    return Ok;
}

Status Graphics::GetTransform(Matrix* m) const
{
    if (!m)
        return SetStatus(InvalidParameter);
    *m = d->st.world;
    return Ok;
}

Status Graphics::ResetTransform()
{
    d->st.world.Reset();
    return Ok;
}

Status Graphics::MultiplyTransform(const Matrix* m, MatrixOrder order)
{
    if (!m || !Finite(*m))
        return SetStatus(InvalidParameter);
    // The product is formed in a copy, so a failure or an overflow to infinity leaves the current
    // transform intact.
    Matrix w = d->st.world;
    if (w.Multiply(m, order) != Ok || !Finite(w))
        return SetStatus(InvalidParameter);
    d->st.world = w;
    return Ok;
}

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order)
{
    // Non-finite offsets are caught by MultiplyTransform, which checks the matrix. The order
    // matters: under a world scale of 2, a prepended move by 10 shifts drawing by 20 pixels, an
    // appended one by 10.
    Matrix m(1, 0, 0, 1, dx, dy);
    return MultiplyTransform(&m, order);
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order)
{
    Matrix m(sx, 0, 0, sy, 0, 0);
    return MultiplyTransform(&m, order);
}

Status Graphics::RotateTransform(REAL angle, MatrixOrder order)
{
    if (!Finite(angle))
        return SetStatus(InvalidParameter);
    Matrix m;
    m.Rotate(angle);
    return MultiplyTransform(&m, order);
}

Status Graphics::TransformPoints(CoordinateSpace dst, CoordinateSpace src, PointF* pts, INT count) const
{
    if (!pts || count < 0)
        return SetStatus(InvalidParameter);
    // Only world space differs from the others: the world matrix leads straight to device pixels,
    // so page and device coordinates are the same and converting between them changes nothing.
    bool srcWorld = src == CoordinateSpaceWorld, dstWorld = dst == CoordinateSpaceWorld;
    if (srcWorld == dstWorld)
        return Ok;
    Matrix m = d->st.world;
    // Going to world space needs the inverse. A singular matrix fails here, before the points are
    // touched.
    if (dstWorld && m.Invert() != Ok)
        return SetStatus(InvalidParameter);
    return m.TransformPoints(pts, count);
}

// ---- clip -----------------------------------------------------------------------------------

Status Graphics::SetClip(const Region* region, CombineMode mode)
{
    if (!region || region->failed || mode < CombineModeReplace || mode > CombineModeComplement)
        return SetStatus(InvalidParameter);
    // The clip is kept in device units, so a later change of the transform does not move it: under
    // a scale of 2, a region from 0 to 10 is stored as 0 to 20. The work is done on a copy because
    // the caller's region must not change.
    Region device(*region);
    if (!d->st.world.IsIdentity() && device.Transform(&d->st.world) != Ok)
        return SetStatus(InvalidParameter);
    d->st.clip.Combine(device, mode);
    d->ClipChanged();
    return Ok;
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode)
{
    if (!Finite(rect))
        return SetStatus(InvalidParameter);
    // Goes through a region so that the world transform and the mode check apply in one place.
    Region r(rect);
    return SetClip(&r, mode);
}

Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode)
{
    if (!path)
        return SetStatus(InvalidParameter);
    Region r(path);
    return SetClip(&r, mode);
}

Status Graphics::SetClip(const Graphics* g, CombineMode mode)
{
    if (!g || mode < CombineModeReplace || mode > CombineModeComplement)
        return SetStatus(InvalidParameter);
    // The other clip is already in device units, so no transform is applied.
    d->st.clip.Combine(g->d->st.clip, mode);
    d->ClipChanged();
    return Ok;
}

Status Graphics::ResetClip()
{
    d->st.clip.MakeInfinite();
    d->ClipChanged();
    return Ok;
}

Status Graphics::TranslateClip(REAL dx, REAL dy)
{
    if (!Finite(dx) || !Finite(dy))
        return SetStatus(InvalidParameter);
    PointF v(dx, dy);
    // The offset is a direction, not a position, so the matrix's translation must not count: with
    // a scale of 2 and a translation of 100, a dx of 5 moves the clip by 10, not by 210 or 110.
    d->st.world.TransformVectors(&v);
    d->st.clip.Translate(v.X, v.Y);
    d->ClipChanged();
    return Ok;
}

Status Graphics::GetClip(Region* region) const
{
    if (!region)
        return SetStatus(InvalidParameter);
    *region = d->st.clip;
    Matrix inv = d->st.world;
    // Converts the stored device clip back to world units. If the matrix has no inverse, the
    // region is handed out in device units and the call still returns Ok.
    if (!inv.IsIdentity() && inv.Invert() == Ok)
        region->Transform(&inv);
    return Ok;
}

Status Graphics::GetClipBounds(RectF* rect) const
{
    if (!rect)
        return SetStatus(InvalidParameter);
    Region r;
    GetClip(&r);
    return r.GetBounds(rect, this);
}

Status Graphics::GetVisibleClipBounds(RectF* rect) const
{
    if (!rect)
        return SetStatus(InvalidParameter);
    Region r(RectF(0, 0, REAL(d->width), REAL(d->height)));
    // The intersection must come before the inverse transform, while the surface rectangle and the
    // clip are both in device units.
    r.Intersect(&d->st.clip);
    Matrix inv = d->st.world;
    if (!inv.IsIdentity() && inv.Invert() == Ok)
        r.Transform(&inv);
    return r.GetBounds(rect, this);
}

BOOL Graphics::IsClipEmpty() const { return d->st.clip.IsEmpty(this); }

BOOL Graphics::IsVisible(REAL x, REAL y) const
{
    PointF p(x, y);
    d->st.world.TransformPoints(&p);
    // Pixel centres lie on whole coordinates, so the surface reaches from -0.5 to width - 0.5.
    // With a width of 100, a device x of 99.4 is visible and 99.5 is not. The point is already in
    // device units, as the clip test needs.
    return p.X >= -0.5f && p.Y >= -0.5f && p.X < d->width - 0.5f && p.Y < d->height - 0.5f &&
           d->st.clip.IsVisible(p.X, p.Y);
}

GraphicsState Graphics::Save()
{
    // Ids count upwards and are not positions in the stack, so an id that was dropped does not
    // come to mean a newer entry.
    GraphicsState id = d->nextState++;
    d->saved.emplace_back(id, d->st);
    return id;
}

Status Graphics::Restore(GraphicsState state)
{
    // Searches from the newest entry. A match also drops itself and all entries saved after it:
    // after saves A, B and C, restoring A makes B and C unknown, and restoring them then fails
    // without changing the state.
    for (size_t i = d->saved.size(); i-- > 0;) {
        if (d->saved[i].first == state) {
            d->st = d->saved[i].second;
            d->saved.resize(i);
            // The restored state brings its own clip, so the cached one is out of date.
            d->ClipChanged();
            return Ok;
        }
    }
    return SetStatus(InvalidParameter);
}

// ---- shapes ---------------------------------------------------------------------------------

#define KV_GDIP_CHECK(cond)                                                                                            \
    do {                                                                                                               \
        if (!d->cr || !(cond))                                                                                         \
            return SetStatus(InvalidParameter);                                                                        \
    } while (0)

// The shape methods follow one pattern: check the arguments, then either record the call or build
// a path and pass it to Stroke or Fill. The recording branch must come before any drawing, since a
// recording's surface is a single pixel. On replay the same method runs again on the target,
// checks included.
Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    // The pen returned by Valid, which may be null, is the one that is checked and used from here
    // on.
    pen = Access::Valid(pen);
    KV_GDIP_CHECK(pen && Finite(x1) && Finite(y1) && Finite(x2) && Finite(y2));
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), x1, y1, x2, y2](Graphics& g) { g.DrawLine(pen.get(), x1, y1, x2, y2); });
    GraphicsPath p;
    p.AddLine(x1, y1, x2, y2);
    detail::Stroke(*d, pen, p);
    return Ok;
}

Status Graphics::DrawLines(const Pen* pen, const PointF* points, INT count)
{
    pen = Access::Valid(pen);
    // The order of the conditions matters: the pointer and the count are tested before Finite
    // reads the array.
    KV_GDIP_CHECK(pen && points && count >= 2 && detail::Finite(points, count));
    // The points are held by the stored call, because the caller's array need not live until the
    // replay. Their number travels with them and is passed back as the count.
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), pts = DrawCopy<PointF>(points, size_t(count))](Graphics& g) {
            g.DrawLines(pen.get(), pts.data(), INT(pts.size()));
        });
    GraphicsPath p;
    p.AddLines(points, count);
    detail::Stroke(*d, pen, p);
    return Ok;
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h)
{
    pen = Access::Valid(pen);
    KV_GDIP_CHECK(pen && Finite(RectF(x, y, w, h)));
    // The rectangle is recorded as given. The inset for the pen is worked out at replay; applying
    // it here too would inset the shape twice.
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), x, y, w, h](Graphics& g) { g.DrawRectangle(pen.get(), x, y, w, h); });
    GraphicsPath p;
    p.AddRectangle(detail::InsetFor(pen, RectF(x, y, w, h)));
    detail::Stroke(*d, pen, p);
    return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h)
{
    KV_GDIP_CHECK(brush && Finite(RectF(x, y, w, h)));
    if (d->list)
        return detail::Record(*d, [brush = detail::Keep(brush), x, y, w, h](Graphics& g) { g.FillRectangle(brush.get(), x, y, w, h); });
    GraphicsPath p;
    p.AddRectangle(RectF(x, y, w, h));
    detail::Fill(*d, brush, p);
    return Ok;
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h)
{
    pen = Access::Valid(pen);
    KV_GDIP_CHECK(pen && Finite(RectF(x, y, w, h)));
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), x, y, w, h](Graphics& g) { g.DrawEllipse(pen.get(), x, y, w, h); });
    GraphicsPath p;
    p.AddEllipse(detail::InsetFor(pen, RectF(x, y, w, h)));
    detail::Stroke(*d, pen, p);
    return Ok;
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h)
{
    KV_GDIP_CHECK(brush && Finite(RectF(x, y, w, h)));
    if (d->list)
        return detail::Record(*d, [brush = detail::Keep(brush), x, y, w, h](Graphics& g) { g.FillEllipse(brush.get(), x, y, w, h); });
    GraphicsPath p;
    p.AddEllipse(x, y, w, h);
    detail::Fill(*d, brush, p);
    return Ok;
}

Status Graphics::DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep)
{
    pen = Access::Valid(pen);
    KV_GDIP_CHECK(pen && Finite(RectF(x, y, w, h)) && Finite(start) && Finite(sweep));
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), x, y, w, h, start, sweep](Graphics& g) {
            g.DrawArc(pen.get(), x, y, w, h, start, sweep);
        });
    GraphicsPath p;
    p.AddArc(x, y, w, h, start, sweep);
    detail::Stroke(*d, pen, p);
    return Ok;
}

Status Graphics::DrawPie(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep)
{
    pen = Access::Valid(pen);
    KV_GDIP_CHECK(pen && Finite(RectF(x, y, w, h)) && Finite(start) && Finite(sweep));
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), x, y, w, h, start, sweep](Graphics& g) {
            g.DrawPie(pen.get(), x, y, w, h, start, sweep);
        });
    GraphicsPath p;
    // The bounds go in unchanged: only DrawRectangle and DrawEllipse pass through InsetFor.
    p.AddPie(x, y, w, h, start, sweep);
    detail::Stroke(*d, pen, p);
    return Ok;
}

Status Graphics::FillPie(const Brush* brush, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep)
{
    KV_GDIP_CHECK(brush && Finite(RectF(x, y, w, h)) && Finite(start) && Finite(sweep));
    if (d->list)
        return detail::Record(*d, [brush = detail::Keep(brush), x, y, w, h, start, sweep](Graphics& g) {
            g.FillPie(brush.get(), x, y, w, h, start, sweep);
        });
    GraphicsPath p;
    p.AddPie(x, y, w, h, start, sweep);
    detail::Fill(*d, brush, p);
    return Ok;
}

Status Graphics::DrawPolygon(const Pen* pen, const PointF* points, INT count)
{
    pen = Access::Valid(pen);
    // Two points are enough for an outline, which runs there and back, while FillPolygon needs
    // three to enclose an area.
    KV_GDIP_CHECK(pen && points && count >= 2 && detail::Finite(points, count));
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), pts = DrawCopy<PointF>(points, size_t(count))](Graphics& g) {
            g.DrawPolygon(pen.get(), pts.data(), INT(pts.size()));
        });
    GraphicsPath p;
    p.AddLines(points, count);
    p.CloseFigure();
    detail::Stroke(*d, pen, p);
    return Ok;
}

Status Graphics::FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode)
{
    KV_GDIP_CHECK(brush && points && count >= 3 && detail::Finite(points, count));
    if (d->list)
        return detail::Record(*d, [brush = detail::Keep(brush), pts = DrawCopy<PointF>(points, size_t(count)), mode](Graphics& g) {
            g.FillPolygon(brush.get(), pts.data(), INT(pts.size()), mode);
        });
    // The mode is stored in the path, where Fill reads it to choose cairo's fill rule.
    GraphicsPath p(mode);
    p.AddPolygon(points, count);
    detail::Fill(*d, brush, p);
    return Ok;
}

Status Graphics::DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4)
{
    pen = Access::Valid(pen);
    PointF pts[4] = {p1, p2, p3, p4};
    KV_GDIP_CHECK(pen && detail::Finite(pts, 4));
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), p1, p2, p3, p4](Graphics& g) { g.DrawBezier(pen.get(), p1, p2, p3, p4); });
    GraphicsPath p;
    // Four points make one segment: start, two control points and end.
    p.AddBeziers(pts, 4);
    detail::Stroke(*d, pen, p);
    return Ok;
}

Status Graphics::DrawCurve(const Pen* pen, const PointF* points, INT count, REAL tension)
{
    pen = Access::Valid(pen);
    KV_GDIP_CHECK(pen && points && count >= 2 && detail::Finite(points, count) && Finite(tension));
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), pts = DrawCopy<PointF>(points, size_t(count)), tension](Graphics& g) {
            g.DrawCurve(pen.get(), pts.data(), INT(pts.size()), tension);
        });
    GraphicsPath p;
    p.AddCurve(points, count, tension);
    detail::Stroke(*d, pen, p);
    return Ok;
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path)
{
    pen = Access::Valid(pen);
    // The path was built elsewhere, so its points are checked here, before cairo sees them; one
    // bad coordinate could put the context into an error state.
    KV_GDIP_CHECK(pen && path && detail::Finite(Access::Points(*path).data(), path->GetPointCount()));
    if (d->list)
        return detail::Record(*d, [pen = detail::Keep(pen), path = detail::Keep(path)](Graphics& g) { g.DrawPath(pen.get(), path.get()); });
    detail::Stroke(*d, pen, *path);
    return Ok;
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path)
{
    KV_GDIP_CHECK(brush && path && detail::Finite(Access::Points(*path).data(), path->GetPointCount()));
    if (d->list)
        return detail::Record(*d, [brush = detail::Keep(brush), path = detail::Keep(path)](Graphics& g) { g.FillPath(brush.get(), path.get()); });
    detail::Fill(*d, brush, *path);
    return Ok;
}

Status Graphics::FillRegion(const Brush* brush, const Region* region)
{
    KV_GDIP_CHECK(brush && region && !region->failed);
    if (d->list)
        return detail::Record(*d, [brush = detail::Keep(brush), region = detail::Keep(region)](Graphics& g) {
            g.FillRegion(brush.get(), region.get());
        });
    // Fill through a clip of the region (in world units), over the clip's bounds.
    GraphicsState saved = Save();
    // SetClip applies the world transform to the region, so the clip matches what Fill will draw.
    // Intersecting keeps the existing clip in force.
    SetClip(region, CombineModeIntersect);
    RectF b;
    // The bounds stay in world units because Fill transforms the path itself.
    region->GetBounds(&b, this);
    GraphicsPath p;
    p.AddRectangle(b);
    SmoothingMode sm = d->st.smoothing;
    // The clip already decides which pixels belong to the region, so the edges of the covering
    // rectangle must not be softened as well.
    d->st.smoothing = SmoothingModeNone;
    detail::Fill(*d, brush, p);
    d->st.smoothing = sm;
    Restore(saved);
    return Ok;
}

// Draws the list into a bitmap of its own first, so its parts blend with one another before the
// result goes onto the target as one image. A recording shares ownership of the list, which keeps
// it alive until the replay.
Status Graphics::DrawLayer(const std::shared_ptr<const DisplayList>& layer, INT width, INT height, REAL x, REAL y)
{
    KV_GDIP_CHECK(layer && width > 0 && height > 0 && width <= detail::kMaxSide && height <= detail::kMaxSide &&
                  Finite(x) && Finite(y));
    if (d->list)
        return detail::Record(*d, [layer, width, height, x, y](Graphics& g) { g.DrawLayer(layer, width, height, x, y); });
    Bitmap picture(width, height, PixelFormat32bppPARGB);
    {
        // `pg` ends with this block, before the bitmap is used as a source. The recorded states
        // apply within the layer; this object's transform and clip apply to the finished picture.
        Graphics pg(&picture);
        layer->Replay(&pg);
    }
    return DrawImage(&picture, x, y);
}

// A recorded function runs once for each replay, possibly much later, so whatever it captures must
// still be valid then.
Status Graphics::DrawFunction(std::function<void(Graphics&)> draw)
{
    KV_GDIP_CHECK(bool(draw));
    if (d->list)
        return detail::Record(*d, std::move(draw));
    // The state is kept as a replay keeps it: each recorded call starts in its own.
    const GraphicsState kept = Save();
    draw(*this);
    // Besides undoing the function's changes to the state, this discards any saves it left without
    // a matching restore.
    Restore(kept);
    return Ok;
}

// ---- images ---------------------------------------------------------------------------------

namespace
{
// A copy of the image with the colour key and a full colour matrix applied.
detail::ImageRef ApplyAttributes(const detail::ImageData& img, const ImageAttributes& a, bool fullMatrix)
{
    // Works on a copy with straight colours, one 32-bit word per pixel with alpha on top, then
    // red, green and blue. Premultiplied values would depend on alpha and miss both the key range
    // and the matrix.
    std::vector<uint32_t> px = detail::StraightPixels(img);
    const ColorMatrix& cm = Access::ColorMat(a);
    uint32_t lo = Access::KeyLow(a), hi = Access::KeyHigh(a);
    for (uint32_t& v : px) {
        if (Access::HasKey(a)) {
            bool keyed = true;
            // Compares blue, green and red in turn and ignores alpha; both limits are inclusive.
            // With a key from F0F0F0 to FFFFFF, the colour F5F0FF matches and F5EFFF does not,
            // because its green is too low.
            for (int sh = 0; sh <= 16; sh += 8) {
                uint32_t c = (v >> sh) & 255;
                keyed = keyed && c >= ((lo >> sh) & 255) && c <= ((hi >> sh) & 255);
            }
            if (keyed) {
                // A keyed pixel turns fully transparent and skips the matrix, whose constant row
                // could otherwise make it visible again.
                v = 0;
                continue;
            }
        }
        if (fullMatrix) {
            // The pixel is a row vector of red, green, blue, alpha and 1, so the fifth matrix row
            // adds constants. With 0.5 at m[0][0] and identity elsewhere, a red of 200 becomes
            // 100.
            double in[5] = {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, (v >> 24) / 255.0, 1};
            double out[4];
            for (int j = 0; j < 4; ++j) {
                out[j] = 0;
                for (int i = 0; i < 5; ++i)
                    out[j] += in[i] * cm.m[i][j];
                // Without the clamp, a value above 255 would spill into the neighbouring channel
                // when packed below.
                out[j] = std::max(0.0, std::min(1.0, out[j]));
            }
            v = uint32_t(std::lround(out[3] * 255)) << 24 | uint32_t(std::lround(out[0] * 255)) << 16 |
                uint32_t(std::lround(out[1] * 255)) << 8 | uint32_t(std::lround(out[2] * 255));
        }
    }
    return detail::ImageFromStraight(img.Width(), img.Height(), px.data(), PixelFormat32bppPARGB);
}

// True when the matrix only scales alpha (identity elsewhere); `alpha` gets the factor.
bool AlphaOnly(const ColorMatrix& m, double* alpha)
{
    // The comparison is exact, so any other entry that is slightly off counts as a full matrix. In
    // that case `alpha` is left untouched and the caller's value of 1 stands.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (!(i == 3 && j == 3) && m.m[i][j] != (i == j ? 1.0f : 0.0f))
                return false;
    *alpha = std::max(0.0f, std::min(1.0f, m.m[3][3]));
    return true;
}

// Draws the source rectangle of the pixels into dst, as Graphics::DrawImage does; a recording
// keeps the pixels (by reference) and calls it when it is replayed.
Status DrawPixels(Graphics& target, const detail::ImageData& img, const RectF& dst, REAL sx, REAL sy, REAL sw, REAL sh,
                  const ImageAttributes* attrs)
{
    GraphicsData& d = *Access::Data(&target);
    double alpha = 1;
    detail::ImageRef changed; // the pixels with the attributes applied, when they change them
    const detail::ImageData* from = &img;
    if (attrs && (Access::HasKey(*attrs) || Access::HasMatrix(*attrs))) {
        // A matrix that only scales alpha needs no copy of the pixels, as the factor is applied
        // while painting. With a colour key as well, the copy gets the key only, so alpha is not
        // applied twice.
        bool full = Access::HasMatrix(*attrs) && !AlphaOnly(Access::ColorMat(*attrs), &alpha);
        if (Access::HasKey(*attrs) || full) {
            changed = ApplyAttributes(img, *attrs, full);
            if (!changed->bits)
                return Access::SetStatus(target, OutOfMemory);
            from = changed.get();
        }
    }
    cairo_surface_t* src = from->NewSurface();
    {
        detail::Scope s(d, detail::Space::WorldNoOffset);
        if (s) {
            // A whole-pixel source rectangle inside the image is sampled on its own, so that
            // scaling does not blend in the pixels around it.
            int W = img.Width(), H = img.Height();
            bool whole = sx == std::floor(sx) && sy == std::floor(sy) && sw == std::floor(sw) && sh == std::floor(sh);
            // The part is cut out only if it is smaller than the image; the full image has no
            // neighbouring pixels to keep out.
            if (whole && sx >= 0 && sy >= 0 && sx + sw <= W && sy + sh <= H && (sw < W || sh < H)) {
                cairo_surface_t* sub = cairo_surface_create_for_rectangle(src, sx, sy, sw, sh);
                // The sub-surface holds its own reference to the parent, so ours can go now. `src`
                // then names the part, which the destroy at the end releases.
                cairo_surface_destroy(src);
                src = sub;
                // Positions are now relative to the part.
                sx = sy = 0;
            }
            cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
            cairo_matrix_t m;
            // A cairo pattern matrix maps from the target to the source, and the step added last
            // acts first: subtract dst, scale, then add the source origin. With dst.X = 10, Width
            // = 20, sx = 4 and sw = 5, x = 20 reads the source at 10 * 5 / 20 + 4 = 6.5.
            cairo_matrix_init_translate(&m, sx, sy);
            cairo_matrix_scale(&m, sw / dst.Width, sh / dst.Height);
            cairo_matrix_translate(&m, -dst.X, -dst.Y);
            cairo_pattern_set_matrix(pat, &m);
            // Repeats the border pixels outwards, so bilinear filtering at the edges does not mix
            // in transparency.
            cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(pat, d.st.interpolation == InterpolationModeNearestNeighbor ? CAIRO_FILTER_NEAREST
                                                                                                  : CAIRO_FILTER_BILINEAR);
            cairo_set_source(s.cr, pat);
            cairo_rectangle(s.cr, dst.X, dst.Y, dst.Width, dst.Height);
            // cairo_fill takes no opacity, so the rectangle becomes the clip and the pattern is
            // painted through it with the factor.
            if (alpha < 1) {
                cairo_clip(s.cr);
                cairo_paint_with_alpha(s.cr, alpha);
            } else
                cairo_fill(s.cr);
            cairo_pattern_destroy(pat);
        }
    }
    cairo_surface_destroy(src);
    return Ok;
}
} // namespace

// The unit is not used: the source rectangle is always in image pixels.
Status Graphics::DrawImage(Image* image, const RectF& dst, REAL sx, REAL sy, REAL sw, REAL sh, Unit, const ImageAttributes* attrs)
{
    detail::ImageData* img = Access::Data(image);
    // Source sizes must be positive, but the target's width or height may be negative, which
    // mirrors the image: with dst.X = 30 and Width = -20, x = 30 reads the left edge of the source
    // and x = 10 the right.
    KV_GDIP_CHECK(img && img->bits && Finite(dst) && Finite(RectF(sx, sy, sw, sh)) && sw > 0 && sh > 0);
    // Nothing to draw, and DrawPixels would divide by these sizes.
    if (dst.Width == 0 || dst.Height == 0)
        return Ok;
    // A recording holds the image's pixels, whatever their size, and draws them when it is
    // replayed: the image takes a copy of its own if it is written meanwhile.
    if (d->list)
        return detail::Record(*d, [pixels = Access::Slot(image)->data, dst, sx, sy, sw, sh, attrs = detail::Keep(attrs)](Graphics& g) {
            DrawPixels(g, *pixels, dst, sx, sy, sw, sh, attrs.get());
        });
    return DrawPixels(*this, *img, dst, sx, sy, sw, sh, attrs);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y)
{
    detail::ImageData* img = Access::Data(image);
    KV_GDIP_CHECK(img && img->bits);
    // One image pixel becomes one world unit; the image's resolution plays no part.
    REAL w = REAL(img->Width()), h = REAL(img->Height());
    return DrawImage(image, RectF(x, y, w, h), 0, 0, w, h, UnitPixel);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height)
{
    detail::ImageData* img = Access::Data(image);
    // The image is checked here as well as in the overload called below, because its size is read
    // first.
    KV_GDIP_CHECK(img && img->bits);
    return DrawImage(image, RectF(x, y, width, height), 0, 0, REAL(img->Width()), REAL(img->Height()), UnitPixel);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit)
{
    // The target takes the size of the source part, so only the world transform can scale it.
    return DrawImage(image, RectF(x, y, sw, sh), sx, sy, sw, sh, unit);
}

Status Graphics::DrawCachedBitmap(CachedBitmap* cb, INT x, INT y)
{
    detail::ImageData* img = Access::Data(cb);
    KV_GDIP_CHECK(img && img->bits);
    // A cached bitmap belongs to the surface it was made for: a recording has none.
    if (d->list)
        return SetStatus(NotImplemented);
    // Cached bitmaps follow only the translation of the world transform.
    REAL e[6];
    d->st.world.GetElements(e);
    // Elements 4 and 5 are the matrix's translation. The position is rounded to a whole pixel,
    // halves upwards: x = 3 with a translation of 1.5 gives floor(5.0) = 5. The pixels are thus
    // copied one to one, without filtering.
    double dx = std::floor(x + e[4] + 0.5), dy = std::floor(y + e[5] + 0.5);
    cairo_surface_t* src = img->NewSurface();
    {
        detail::Scope s(*d, detail::Space::Device);
        if (s) {
            cairo_set_source_surface(s.cr, src, dx, dy);
            cairo_rectangle(s.cr, dx, dy, img->Width(), img->Height());
            cairo_fill(s.cr);
        }
    }
    cairo_surface_destroy(src);
    return Ok;
}

HDC Graphics::GetHDC()
{
    // A recording has no surface that could show what is drawn through a handle.
    if (!d->cr || d->list)
        return nullptr;
    // Finishes pending cairo drawing, so that output through the handle lands on top of it.
    Flush();
    return reinterpret_cast<HDC>(d.get());
}

void Graphics::ReleaseHDC(HDC)
{
    // Tells cairo that the pixels may have changed behind its back, so it drops anything it cached
    // about them. The handle is ignored, as it could only name this object.
    if (d->surface)
        cairo_surface_mark_dirty(d->surface);
}

} // namespace Gdiplus
