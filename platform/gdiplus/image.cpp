// Images and bitmaps: premultiplied cairo surfaces with exact straight pixels where kept.
#include "platform/gdiplus/gdiplus_p.h"
#include "platform/gdiplus/textcodec.h"
#include <cstring>

ULONG IStream::Release()
{
    ULONG r = --refs;
    if (r == 0)
        delete this;
    return r;
}

HRESULT IStream::Read(void* buffer, ULONG count, ULONG* read)
{
    if (!buffer && count)
        return E_INVALIDARG;
    size_t n = pos < bytes.size() ? std::min<size_t>(count, bytes.size() - pos) : 0;
    if (n)
        std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    if (read)
        *read = ULONG(n);
    return n == count ? S_OK : S_FALSE;
}

HRESULT IStream::Write(const void* buffer, ULONG count, ULONG* written)
{
    if (!buffer && count)
        return E_INVALIDARG;
    if (pos + count > bytes.size())
        bytes.resize(pos + count);
    if (count)
        std::memcpy(bytes.data() + pos, buffer, count);
    pos += count;
    if (written)
        *written = count;
    return S_OK;
}

HRESULT IStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition)
{
    LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? LONGLONG(pos) : LONGLONG(bytes.size());
    if (origin > STREAM_SEEK_END || base + move < 0)
        return E_INVALIDARG;
    pos = size_t(base + move);
    if (newPosition)
        *newPosition = pos;
    return S_OK;
}

IStream* SHCreateMemStream(const BYTE* init, UINT size) { return new IStream(init, size); }

namespace Gdiplus
{
namespace detail
{
ImageData::~ImageData()
{
    if (surface)
        cairo_surface_destroy(surface);
}

int ImageData::Width() const { return surface ? cairo_image_surface_get_width(surface) : 0; }
int ImageData::Height() const { return surface ? cairo_image_surface_get_height(surface) : 0; }
uint32_t* ImageData::Pixels() const
{
    return surface ? reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)) : nullptr;
}

uint32_t Premultiply(uint32_t c)
{
    uint32_t a = c >> 24;
    if (a == 255)
        return c;
    auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
    return (a << 24) | (mul((c >> 16) & 255) << 16) | (mul((c >> 8) & 255) << 8) | mul(c & 255);
}

uint32_t Unpremultiply(uint32_t c)
{
    uint32_t a = c >> 24;
    if (a == 255)
        return c;
    if (a == 0)
        return 0;
    auto div = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
    return (a << 24) | (div((c >> 16) & 255) << 16) | (div((c >> 8) & 255) << 8) | div(c & 255);
}

static bool SupportedFormat(PixelFormat f)
{
    return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB || f == PixelFormat32bppRGB ||
           f == PixelFormat24bppRGB;
}

std::unique_ptr<ImageData> NewImage(int width, int height, PixelFormat format, Status* status)
{
    auto d = std::make_unique<ImageData>();
    d->format = format;
    *status = Ok;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || double(width) * height > kMaxPixels ||
        !SupportedFormat(format)) {
        *status = InvalidParameter;
        return d;
    }
    // Rows are packed (stride = 4 * width), which cairo accepts for ARGB32 at any width.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_stride(s) != width * 4) {
        cairo_surface_destroy(s);
        *status = OutOfMemory;
        return d;
    }
    d->surface = s;
    if (!(format & PixelFormatAlpha)) {
        uint32_t* p = d->Pixels();
        std::fill(p, p + size_t(width) * height, 0xFF000000u);
        cairo_surface_mark_dirty(s);
    }
    if (format == PixelFormat32bppARGB)
        d->straight.assign(size_t(width) * height, 0u);
    return d;
}

std::unique_ptr<ImageData> ImageFromStraight(int width, int height, const uint32_t* argb, PixelFormat format)
{
    Status s;
    auto d = NewImage(width, height, format, &s);
    if (s != Ok)
        return d;
    uint32_t* p = d->Pixels();
    size_t n = size_t(width) * height;
    bool opaque = !(format & PixelFormatAlpha);
    for (size_t i = 0; i < n; ++i)
        p[i] = opaque ? (argb[i] | 0xFF000000u) : Premultiply(argb[i]);
    cairo_surface_mark_dirty(d->surface);
    if (format == PixelFormat32bppARGB)
        d->straight.assign(argb, argb + n);
    return d;
}

std::vector<uint32_t> StraightPixels(const ImageData& image)
{
    if (!image.straight.empty())
        return image.straight;
    std::vector<uint32_t> out;
    if (!image.surface)
        return out;
    cairo_surface_flush(image.surface);
    const uint32_t* p = image.Pixels();
    out.resize(size_t(image.Width()) * image.Height());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = Unpremultiply(p[i]);
    return out;
}

bool ReadWholeFile(const WCHAR* filename, std::vector<BYTE>* out, Status* status)
{
    *status = Ok;
    if (!filename) {
        *status = InvalidParameter;
        return false;
    }
    std::string path = kv::WideToUtf8(filename);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *status = FileNotFound;
        return false;
    }
    out->clear();
    BYTE buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out->size() + n > size_t(512) << 20) {
            *status = OutOfMemory;
            break;
        }
        out->insert(out->end(), buf, buf + n);
    }
    std::fclose(f);
    return *status == Ok;
}

static std::unique_ptr<ImageData> DecodeBytes(const BYTE* data, size_t size, Status* status)
{
    Decoded dec;
    *status = DecodeImage(data, size, &dec);
    if (*status != Ok)
        return std::make_unique<ImageData>();
    auto d = ImageFromStraight(dec.width, dec.height, dec.argb.data(), PixelFormat32bppARGB);
    if (!d->surface)
        *status = OutOfMemory;
    d->rawFormat = dec.format;
    return d;
}
} // namespace detail

using detail::ImageData;

Image::Image() : d(std::make_unique<ImageData>()) {}
Image::Image(std::unique_ptr<ImageData> data) : d(std::move(data))
{
    if (!d)
        d = std::make_unique<ImageData>();
    if (!d->surface)
        Fail(InvalidParameter);
}
Image::~Image() = default;

Image* Image::FromFile(const WCHAR* filename, BOOL) { return new Bitmap(filename); }
Image* Image::FromStream(IStream* stream, BOOL) { return new Bitmap(stream); }

// Every image of the layer is a bitmap.
Image* Image::Clone() const
{
    return static_cast<const Bitmap*>(this)->Clone(Rect(0, 0, INT(GetWidth()), INT(GetHeight())), GetPixelFormat());
}

UINT Image::GetWidth() const { return UINT(d->Width()); }
UINT Image::GetHeight() const { return UINT(d->Height()); }
PixelFormat Image::GetPixelFormat() const { return d->surface ? d->format : PixelFormatUndefined; }
ImageType Image::GetType() const { return d->surface ? ImageTypeBitmap : ImageTypeUnknown; }

Status Image::GetRawFormat(GUID* format) const
{
    if (!format)
        return SetStatus(InvalidParameter);
    *format = d->rawFormat;
    return Ok;
}

Status Image::Save(const WCHAR* filename, const CLSID* clsid, const EncoderParameters*)
{
    if (!filename || !clsid || !d->surface)
        return SetStatus(InvalidParameter);
    std::vector<BYTE> bytes;
    Status s = detail::EncodeImage(*d, *clsid, &bytes);
    if (s != Ok)
        return SetStatus(s);
    std::string path = kv::WideToUtf8(filename);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return SetStatus(Win32Error);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? Ok : SetStatus(Win32Error);
}

Status Image::Save(IStream* stream, const CLSID* clsid, const EncoderParameters*)
{
    if (!stream || !clsid || !d->surface)
        return SetStatus(InvalidParameter);
    std::vector<BYTE> bytes;
    Status s = detail::EncodeImage(*d, *clsid, &bytes);
    if (s != Ok)
        return SetStatus(s);
    if (stream->Write(bytes.data(), ULONG(bytes.size()), nullptr) != S_OK)
        return SetStatus(Win32Error);
    return Ok;
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format)
{
    Status s;
    d = detail::NewImage(width, height, format, &s);
    if (s != Ok)
        Fail(s);
}

Bitmap::Bitmap(INT width, INT height, Graphics*) : Bitmap(width, height, PixelFormat32bppPARGB) {}

Bitmap::Bitmap(std::unique_ptr<ImageData> data) : Image(std::move(data)) {}

Bitmap::Bitmap(const WCHAR* filename, BOOL)
{
    std::vector<BYTE> bytes;
    Status s;
    if (detail::ReadWholeFile(filename, &bytes, &s))
        d = detail::DecodeBytes(bytes.data(), bytes.size(), &s);
    if (!d)
        d = std::make_unique<ImageData>();
    if (s != Ok)
        Fail(s);
}

Bitmap::Bitmap(IStream* stream, BOOL)
{
    Status s = InvalidParameter;
    if (stream) {
        ULONGLONG pos = 0;
        stream->Seek(0, STREAM_SEEK_CUR, &pos);
        size_t size = size_t(stream->GetSize());
        d = detail::DecodeBytes(stream->GetData() + std::min<size_t>(pos, size), size - std::min<size_t>(pos, size), &s);
    } else
        d = std::make_unique<ImageData>();
    if (s != Ok)
        Fail(s);
}

Image* Bitmap::Clone() const { return Clone(Rect(0, 0, INT(GetWidth()), INT(GetHeight())), GetPixelFormat()); }

Bitmap* Bitmap::Clone(const RectF& r, PixelFormat format) const
{
    return Clone(Rect(INT(std::floor(r.X)), INT(std::floor(r.Y)), INT(std::lround(r.Width)), INT(std::lround(r.Height))),
                 format);
}

Bitmap* Bitmap::Clone(INT x, INT y, INT w, INT h, PixelFormat format) const { return Clone(Rect(x, y, w, h), format); }

Bitmap* Bitmap::Clone(const Rect& r, PixelFormat format) const
{
    int W = d->Width(), H = d->Height();
    if (!d->surface || r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X > W - r.Width ||
        r.Y > H - r.Height) {
        SetStatus(InvalidParameter);
        return new Bitmap(std::make_unique<ImageData>());
    }
    std::vector<uint32_t> src = detail::StraightPixels(*d);
    std::vector<uint32_t> part(size_t(r.Width) * r.Height);
    for (int y = 0; y < r.Height; ++y)
        std::copy_n(&src[size_t(r.Y + y) * W + r.X], r.Width, &part[size_t(y) * r.Width]);
    auto nd = detail::ImageFromStraight(r.Width, r.Height, part.data(), format);
    if (nd->surface && format == d->format && format != PixelFormat32bppARGB) {
        // Same premultiplied format: copy the stored pixels, not a round trip through straight.
        cairo_surface_flush(d->surface);
        const uint32_t* sp = d->Pixels();
        uint32_t* dp = nd->Pixels();
        for (int y = 0; y < r.Height; ++y)
            std::copy_n(sp + size_t(r.Y + y) * W + r.X, r.Width, dp + size_t(y) * r.Width);
        cairo_surface_mark_dirty(nd->surface);
    }
    nd->rawFormat = d->rawFormat;
    auto* b = new Bitmap(std::move(nd));
    if (!b->d->surface)
        SetStatus(InvalidParameter);
    return b;
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const
{
    if (!color || !d->surface || x < 0 || y < 0 || x >= d->Width() || y >= d->Height())
        return SetStatus(InvalidParameter);
    size_t i = size_t(y) * d->Width() + x;
    if (!d->straight.empty()) {
        color->SetValue(d->straight[i]);
        return Ok;
    }
    cairo_surface_flush(d->surface);
    color->SetValue(detail::Unpremultiply(d->Pixels()[i]));
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color)
{
    if (!d->surface || x < 0 || y < 0 || x >= d->Width() || y >= d->Height())
        return SetStatus(InvalidParameter);
    size_t i = size_t(y) * d->Width() + x;
    ARGB v = color.GetValue();
    if (!(d->format & PixelFormatAlpha))
        v |= 0xFF000000u;
    cairo_surface_flush(d->surface);
    d->Pixels()[i] = detail::Premultiply(v);
    cairo_surface_mark_dirty(d->surface);
    if (!d->straight.empty())
        d->straight[i] = v;
    return Ok;
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data)
{
    Rect r = rect ? *rect : Rect(0, 0, d->Width(), d->Height());
    if (!data || !d->surface || !lockBuffer.empty() || r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 ||
        r.X > d->Width() - r.Width || r.Y > d->Height() - r.Height ||
        (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB))
        return SetStatus(InvalidParameter);
    std::vector<uint32_t> straight = detail::StraightPixels(*d);
    cairo_surface_flush(d->surface);
    const uint32_t* pre = d->Pixels();
    lockBuffer.resize(size_t(r.Width) * r.Height);
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x) {
            size_t s = size_t(r.Y + y) * d->Width() + r.X + x;
            lockBuffer[size_t(y) * r.Width + x] = format == PixelFormat32bppPARGB ? pre[s] : straight[s];
        }
    lockRect = r, lockFlags = flags, lockFormat = format;
    data->Width = UINT(r.Width);
    data->Height = UINT(r.Height);
    data->Stride = r.Width * 4;
    data->PixelFormat = format;
    data->Scan0 = lockBuffer.data();
    data->Reserved = 0;
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data)
{
    if (!data || lockBuffer.empty() || data->Scan0 != lockBuffer.data())
        return SetStatus(InvalidParameter);
    if (lockFlags & ImageLockModeWrite) {
        for (int y = 0; y < lockRect.Height; ++y)
            for (int x = 0; x < lockRect.Width; ++x) {
                uint32_t v = lockBuffer[size_t(y) * lockRect.Width + x];
                if (lockFormat == PixelFormat32bppPARGB)
                    v = detail::Unpremultiply(v);
                else if (lockFormat == PixelFormat32bppRGB)
                    v |= 0xFF000000u;
                SetPixel(lockRect.X + x, lockRect.Y + y, Color(v));
            }
    }
    lockBuffer.clear();
    return Ok;
}

CachedBitmap::CachedBitmap(Bitmap* bitmap, Graphics*) : d(std::make_unique<ImageData>())
{
    ImageData* src = detail::Access::Data(bitmap);
    if (!src || !src->surface) {
        Fail(InvalidParameter);
        return;
    }
    Status s;
    d = detail::NewImage(src->Width(), src->Height(), PixelFormat32bppPARGB, &s);
    if (s != Ok) {
        Fail(s);
        return;
    }
    cairo_surface_flush(src->surface);
    std::memcpy(d->Pixels(), src->Pixels(), size_t(src->Width()) * src->Height() * 4);
    cairo_surface_mark_dirty(d->surface);
}

CachedBitmap::~CachedBitmap() = default;

Status ImageAttributes::SetColorMatrix(const ColorMatrix* m, ColorMatrixFlags, ColorAdjustType)
{
    if (!m)
        return SetStatus(InvalidParameter);
    for (auto& row : m->m)
        for (REAL v : row)
            if (!detail::Finite(v))
                return SetStatus(InvalidParameter);
    matrix = *m;
    hasMatrix = true;
    return Ok;
}

Status ImageAttributes::ClearColorMatrix(ColorAdjustType)
{
    hasMatrix = false;
    return Ok;
}

Status ImageAttributes::SetColorKey(const Color& low, const Color& high, ColorAdjustType)
{
    keyLow = low.GetValue(), keyHigh = high.GetValue();
    hasKey = true;
    return Ok;
}

Status ImageAttributes::ClearColorKey(ColorAdjustType)
{
    hasKey = false;
    return Ok;
}

} // namespace Gdiplus
