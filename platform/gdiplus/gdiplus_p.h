// Private parts of the drawing layer: object internals and the cairo/pango helpers.
#pragma once
#include <cairo.h>
#include <pango/pangocairo.h>
#include <memory>
#include <string>
#include <vector>
#include "platform/base/sharedatomic.h"
#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus
{
namespace detail
{
// Largest bitmap the layer makes or decodes: 2^26 pixels (256 MB of ARGB), sides below 32768.
const int kMaxSide = 32767;
const double kMaxPixels = 67108864.0;
// Bounds reported for an infinite region.
const REAL kInfiniteOrigin = -4194304.0f;
const REAL kInfiniteSize = 8388608.0f;

inline bool Finite(double v) { return std::isfinite(v); }
inline bool Finite(const RectF& r) { return Finite(r.X) && Finite(r.Y) && Finite(r.Width) && Finite(r.Height); }
inline bool Finite(const PointF& p) { return Finite(p.X) && Finite(p.Y); }
bool Finite(const PointF* p, INT count);
bool Finite(const Matrix& m);

struct RegionNode
{
    enum Kind { Empty, Infinite, Shape, Combine } kind = Empty;
    GraphicsPath path;     // Shape
    CombineMode mode = CombineModeReplace; // Combine: a <mode> b
    std::shared_ptr<const RegionNode> a, b;
};
typedef std::shared_ptr<const RegionNode> RegionPtr;

// The pixels of an image: premultiplied ARGB in rows of Width() pixels and, for a 32bppARGB image
// nothing has drawn on, its exact straight pixels. They are held by reference (ImageRef): a bitmap,
// the whole copies made of it and the recordings that drew it hold the same pixels, which never
// change while anything but the bitmap and the graphics drawing on it holds them. A bitmap about
// to be written takes pixels of its own first when they are held elsewhere (ImageSlot::Writable):
// copy on write. So a recording keeps a bitmap of any size for the price of a count, and reads its
// pixels on another thread (the window thread, with the engine lock let go) while the design,
// under the lock, writes the bitmap: the design then writes its own copy. The count of holders is
// atomic; the thread that lets the last hold go frees the pixels. Cairo and pixman objects are
// never shared between threads: each use makes a surface of its own over the pixels
// (NewSurface).
struct ImageData
{
    ImageData() = default;
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;
    ~ImageData();
    uint32_t* bits = nullptr; // premultiplied ARGB, rows packed; null for a failed image
    int width = 0, height = 0;
    PixelFormat format = PixelFormat32bppARGB;
    GUID rawFormat{};
    // Exact straight ARGB for 32bppARGB images until something draws on them; empty otherwise.
    std::vector<uint32_t> straight;
    // Holds (ImageRef) of the pixels, and of those the graphics drawing on them (GraphicsData):
    // the pixels may be written while every hold but one is a graphics'. The graphics' count is
    // kept by the thread that writes the image, which holds it.
    kv::SharedAtomic<int> holders{0};
    int graphics = 0;
    int Width() const { return width; }
    int Height() const { return height; }
    uint32_t* Pixels() const { return bits; } // row stride = Width
    bool Valid() const { return bits != nullptr; }
    // A cairo surface of its own over the pixels, for one drawing; the pixels outlive it.
    cairo_surface_t* NewSurface() const;
};

// A counted hold of an image's pixels.
class ImageRef
{
public:
    ImageRef() = default;
    // Takes the first hold of pixels just made.
    explicit ImageRef(ImageData* made) : p(made)
    {
        if (p)
            p->holders.store(1, std::memory_order_relaxed);
    }
    ImageRef(const ImageRef& o) : p(o.p)
    {
        if (p)
            p->holders.fetch_add(1, std::memory_order_relaxed);
    }
    ImageRef(ImageRef&& o) noexcept : p(o.p) { o.p = nullptr; }
    ImageRef& operator=(ImageRef o) noexcept
    {
        std::swap(p, o.p);
        return *this;
    }
    ~ImageRef() { Reset(); }
    // Lets the hold go; the last frees the pixels.
    void Reset();
    ImageData* get() const { return p; }
    ImageData* operator->() const { return p; }
    ImageData& operator*() const { return *p; }
    // True when every hold but this one is a graphics' (the pixels may be written).
    bool OnlyHolder() const;

private:
    ImageData* p = nullptr;
};

// What an image (and a cached bitmap) holds: its pixels, which it may give up for a copy of its
// own when it is written. The graphics made on the image hold it too, so that they follow its
// pixels and may outlive it.
struct ImageSlot
{
    explicit ImageSlot(ImageRef pixels) : data(std::move(pixels)) {}
    ImageRef data; // never null; without bits for a failed image
    // The pixels ready to be written: copied first when anything but this image and its graphics
    // holds them; null when there is no memory for the copy. `keepStraight`: the write keeps the
    // exact straight pixels up to date (SetPixel); a drawing lets them go.
    ImageData* Writable(bool keepStraight);
};

// Makes an image of the format, all pixels transparent (opaque black for the RGB formats).
ImageRef NewImage(int width, int height, PixelFormat format, Status* status);
// Makes an image from straight ARGB pixels.
ImageRef ImageFromStraight(int width, int height, const uint32_t* argb, PixelFormat format);
// Straight ARGB copy of an image's pixels.
std::vector<uint32_t> StraightPixels(const ImageData& image);
uint32_t Premultiply(uint32_t argb);
uint32_t Unpremultiply(uint32_t pargb);

// Codecs: decoded pixels are straight ARGB, row-major.
struct Decoded
{
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    GUID format{};
};
Status DecodeImage(const BYTE* data, size_t size, Decoded* out);
Status EncodeImage(const ImageData& image, const CLSID& encoder, std::vector<BYTE>* out);
bool ReadWholeFile(const WCHAR* filename, std::vector<BYTE>* out, Status* status);

// A file in memory behind a codec library's read, write and seek callbacks: it reads `in`, or
// `out` while writing. Positions are 64-bit and may lie past the end (reads there give nothing);
// they never wrap onto the data.
struct MemoryFile
{
    static const uint64_t kSeekFailed = ~uint64_t(0);
    const BYTE* in = nullptr;
    std::vector<BYTE>* out = nullptr;
    uint64_t size = 0, pos = 0;
    size_t Read(void* buffer, size_t count);
    // Writes at the position; false when there is no output or it cannot grow that far.
    bool Write(const void* buffer, size_t count);
    // whence is SEEK_SET, SEEK_CUR or SEEK_END; relative seeks carry a signed distance in
    // `offset`. Returns the new position, or kSeekFailed (position unchanged).
    uint64_t Seek(uint64_t offset, int whence);
};

// Fonts: resolves a requested family to an installed one ("" when neither installed nor aliased).
std::string ResolveFontFamily(const std::wstring& name);

struct GraphicsData;
struct RecordedCall;

// Reaches into the API objects for the helpers below.
struct Access
{
    static const REAL* Elements(const Matrix& m) { return m.m; }
    static cairo_matrix_t ToCairo(const Matrix& m);
    static Matrix FromCairo(const cairo_matrix_t& c);
    static const std::vector<PointF>& Points(const GraphicsPath& p) { return p.points; }
    static const std::vector<BYTE>& Types(const GraphicsPath& p) { return p.types; }
    static void AppendToCairo(cairo_t* cr, const GraphicsPath& path);
    static bool IsAxisRect(const GraphicsPath& path, RectF* rect);
    static const RegionPtr& Root(const Region& r) { return r.root; }
    static void SetRoot(Region& r, RegionPtr root) { r.root = std::move(root); }
    static RegionPtr Transformed(const RegionPtr& node, const Matrix& m);
    static RectF Bounds(const RegionNode& node);
    static bool Contains(const RegionNode& node, REAL x, REAL y);
    static bool SimpleRect(const RegionNode& node, RectF* rect, bool* infinite);
    static void Rasterise(cairo_t* cr, const RegionNode& node, int width, int height);
    // Brush and pen set-up on a context whose matrix already maps world units.
    static bool SetSource(cairo_t* cr, const Brush* brush);
    static bool StrokeSetup(cairo_t* cr, const Pen* pen);
    static void DrawPenCaps(cairo_t* cr, const Pen* pen, const GraphicsPath& path);
    static GraphicsPath TrimForAnchors(cairo_t* cr, const Pen* pen, const GraphicsPath& path);
    static const Pen* Valid(const Pen* pen);
    static ImageData* Data(const Image* image) { return image ? image->d->data.get() : nullptr; }
    static const std::shared_ptr<ImageSlot>& Slot(const Image* image) { return image->d; }
    static ImageData* Data(const CachedBitmap* cb) { return cb ? cb->d->data.get() : nullptr; }
    static Status SetStatus(const GdiplusBase& object, Status s) { return object.SetStatus(s); }
    static GraphicsData* Data(const Graphics* g) { return g ? g->d.get() : nullptr; }
    static std::vector<std::unique_ptr<RecordedCall>>& Calls(DisplayList& list) { return list.calls; }
    static std::unique_ptr<RecordedCall>& End(DisplayList& list) { return list.end; }
    static const Font* Valid(const Font* font);
    static std::string FamilyOf(const Font& f) { return f.family.resolved; }
    static double PixelSize(const Font& f);
    static const StringFormat& Format(const StringFormat* f);
    static INT Flags(const StringFormat& f) { return f.flags; }
    static const ImageAttributes* Attr(const ImageAttributes* a) { return a; }
    static bool HasMatrix(const ImageAttributes& a) { return a.hasMatrix; }
    static const ColorMatrix& ColorMat(const ImageAttributes& a) { return a.matrix; }
    static bool HasKey(const ImageAttributes& a) { return a.hasKey; }
    static ARGB KeyLow(const ImageAttributes& a) { return a.keyLow; }
    static ARGB KeyHigh(const ImageAttributes& a) { return a.keyHigh; }
};

} // namespace detail
} // namespace Gdiplus
