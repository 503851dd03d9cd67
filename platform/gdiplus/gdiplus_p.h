// Private parts of the drawing layer: object internals and the cairo/pango helpers.
#pragma once
#include <cairo.h>
#include <pango/pangocairo.h>
#include <memory>
#include <string>
#include <vector>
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

struct ImageData
{
    ~ImageData();
    cairo_surface_t* surface = nullptr; // premultiplied ARGB32; null for a failed image
    PixelFormat format = PixelFormat32bppARGB;
    GUID rawFormat{};
    // Exact straight ARGB for 32bppARGB images until something draws on them; empty otherwise.
    std::vector<uint32_t> straight;
    int Width() const;
    int Height() const;
    uint32_t* Pixels() const; // premultiplied, row stride = Width
};
// Makes an image of the format, all pixels transparent (opaque black for the RGB formats).
std::unique_ptr<ImageData> NewImage(int width, int height, PixelFormat format, Status* status);
// Makes an image from straight ARGB pixels.
std::unique_ptr<ImageData> ImageFromStraight(int width, int height, const uint32_t* argb, PixelFormat format);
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
    static ImageData* Data(const Image* image) { return image ? image->d.get() : nullptr; }
    static ImageData* Data(const CachedBitmap* cb) { return cb ? cb->d.get() : nullptr; }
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
