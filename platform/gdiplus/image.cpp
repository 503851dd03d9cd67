// Images and bitmaps: premultiplied pixels, held by reference until they are written (copy on
// write), with exact straight pixels where kept.
#include "platform/gdiplus/gdiplus_p.h"
#include "platform/gdiplus/textcodec.h"
#include <cstdlib>
#include <cstring>

// Thread checkers do not follow the count of an image's holders: they are told what it orders.
#ifndef KV_HAS_THREAD_CHECKER_REQUESTS
#define ANNOTATE_HAPPENS_BEFORE(obj) ((void)(obj))
#define ANNOTATE_HAPPENS_AFTER(obj) ((void)(obj))
#endif

ULONG IStream::Release()
{
    // The count is kept in a local because the member is gone after the delete.
    ULONG r = --refs;
    if (r == 0)
        delete this;
    return r;
}

// Copies what is left, up to `count`, and answers S_FALSE when that is less. With 10 bytes,
// position 8 and a count of 4, it copies 2, moves to 10 and answers S_FALSE. A position past the
// end reads nothing.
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

// Overwrites in place and grows the stream when needed; it never shortens it. After a seek past
// the end, the resize fills the gap before the new bytes.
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
    // Any origin other than set or current is measured from the end here; unknown ones are turned
    // away on the next line. A position before the start is refused, but one past the end is
    // allowed, and Read and Write cope with it.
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
// The pixels come from malloc or calloc, so free must release them.
ImageData::~ImageData() { std::free(bits); }

// The surface borrows the pixels without copying or owning them, so the image must outlive it. The
// stride is the packed row, as NewImage lays it out.
cairo_surface_t* ImageData::NewSurface() const
{
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bits), CAIRO_FORMAT_ARGB32, width,
                                               height, width * 4);
}

void ImageRef::Reset()
{
    if (!p)
        return;
    // What this holder did with the pixels comes before whatever the next writer or the freeing
    // does (told to thread checkers, which do not follow the count).
    ANNOTATE_HAPPENS_BEFORE(p);
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
    // release half publishes this holder's work, and the acquire half lets the last one see
    // everybody's before it deletes.
    if (p->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ANNOTATE_HAPPENS_AFTER(p);
        delete p;
    }
    p = nullptr;
}

// Tells whether the pixels may be written in place. The holders counted in `graphics` are left
// out: 2 holders with 1 of them counted there still make one. The acquire pairs with the release
// in Reset, so a former holder has finished with the pixels before they are written. There must be
// an image held.
bool ImageRef::OnlyHolder() const
{
    if (p->holders.load(std::memory_order_acquire) - p->graphics != 1)
        return false;
    ANNOTATE_HAPPENS_AFTER(p);
    return true;
}

// Gives pixels that can be written without changing any other holder's, copying them first when
// they are shared. Ask again before each new write, because a clone made in between shares them
// once more. Null means there was no memory for the copy, and the slot is then unchanged.
// `keepStraight` is for callers that update the straight pixels themselves.
ImageData* ImageSlot::Writable(bool keepStraight)
{
    ImageData* p = data.get();
    // A failed image has nothing to copy and comes back as it is, so callers check `bits`
    // themselves.
    if (!p->bits)
        return p;
    if (!data.OnlyHolder()) {
        const size_t n = size_t(p->width) * p->height;
        auto* bits = static_cast<uint32_t*>(std::malloc(n * 4));
        if (!bits)
            return nullptr;
        ImageRef copy(new ImageData);
        // From here the copy owns the memory and frees it.
        copy->bits = bits;
        std::memcpy(bits, p->bits, n * 4);
        copy->width = p->width, copy->height = p->height;
        copy->format = p->format, copy->rawFormat = p->rawFormat;
        if (keepStraight)
            copy->straight = p->straight;
        // Drops the slot's hold on the old pixels, which may free them if the others have let go
        // meanwhile. `p` must therefore be read again.
        data = std::move(copy);
        p = data.get();
    }
    if (!keepStraight && !p->straight.empty()) {
        // Drawing makes the kept straight pixels stale; reads fall back to the premultiplied ones.
        p->straight.clear();
        // Clearing alone keeps the capacity, which is as large as the image.
        p->straight.shrink_to_fit();
    }
    return p;
}

// Scales each color channel by alpha, rounded to nearest. 0x80FF8000 has alpha 128: red 255
// becomes 128 and green 128 becomes 64, giving 0x80804000. Alpha 0 gives 0.
uint32_t Premultiply(uint32_t c)
{
    uint32_t a = c >> 24;
    if (a == 255)
        return c;
    auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
    return (a << 24) | (mul((c >> 16) & 255) << 16) | (mul((c >> 8) & 255) << 8) | mul(c & 255);
}

// The way back, as far as rounding allows: 0x80804000 returns to 0x80FF8000. At low alpha the
// color is lost: red 100 at alpha 1 is stored as 0 and comes back as 0. That is why 32bppARGB
// images keep their straight pixels as well.
uint32_t Unpremultiply(uint32_t c)
{
    uint32_t a = c >> 24;
    if (a == 255)
        return c;
    // Fully transparent pixels hold no color, and the division below needs a nonzero alpha.
    if (a == 0)
        return 0;
    // The cap is for a channel larger than its alpha: 200 at alpha 100 would give 510 and spill
    // into the next channel.
    auto div = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
    return (a << 24) | (div((c >> 16) & 255) << 16) | (div((c >> 8) & 255) << 8) | div(c & 255);
}

// Every accepted format is stored as four bytes a pixel, 24bppRGB too. The format decides only how
// alpha is treated and whether straight pixels are kept.
static bool SupportedFormat(PixelFormat f)
{
    return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB || f == PixelFormat32bppRGB ||
           f == PixelFormat24bppRGB;
}

// Always returns an object, never an empty reference. On failure it has no pixels and `status`
// says why, so callers test either one.
ImageRef NewImage(int width, int height, PixelFormat format, Status* status)
{
    ImageRef d(new ImageData);
    d->format = format;
    *status = Ok;
    // The area is computed in double, since two large sides could overflow an int.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || double(width) * height > kMaxPixels ||
        !SupportedFormat(format)) {
        *status = InvalidParameter;
        return d;
    }
    // Rows are packed (stride = 4 * width), which cairo accepts for ARGB32 at any width.
    const size_t n = size_t(width) * height;
    d->bits = static_cast<uint32_t*>(std::calloc(n, 4));
    if (!d->bits) {
        *status = OutOfMemory;
        return d;
    }
    // Set only once the pixels exist, so a failed image does not carry the size that was asked
    // for.
    d->width = width, d->height = height;
    // Cairo treats the surface as ARGB32, so an image without alpha must start as opaque black
    // rather than the transparent zeros of calloc.
    if (!(format & PixelFormatAlpha))
        std::fill(d->bits, d->bits + n, 0xFF000000u);
    // Only this format needs a second copy: 32bppPARGB is premultiplied by definition, and in
    // opaque formats both forms are equal.
    if (format == PixelFormat32bppARGB)
        d->straight.assign(n, 0u);
    return d;
}

// `argb` must hold width * height pixels in packed rows. When no image can be made, the result has
// no pixels.
ImageRef ImageFromStraight(int width, int height, const uint32_t* argb, PixelFormat format)
{
    Status s;
    ImageRef d = NewImage(width, height, format, &s);
    if (s != Ok)
        return d;
    uint32_t* p = d->Pixels();
    size_t n = size_t(width) * height;
    bool opaque = !(format & PixelFormatAlpha);
    // Opaque formats ignore the alpha given: 0x00123456 is stored as 0xFF123456, where
    // premultiplying would have made it 0.
    for (size_t i = 0; i < n; ++i)
        p[i] = opaque ? (argb[i] | 0xFF000000u) : Premultiply(argb[i]);
    if (format == PixelFormat32bppARGB)
        d->straight.assign(argb, argb + n);
    return d;
}

// Returns a copy: the exact pixels where they are kept, otherwise ones worked out from the
// premultiplied values. An image without pixels gives an empty vector.
std::vector<uint32_t> StraightPixels(const ImageData& image)
{
    if (!image.straight.empty())
        return image.straight;
    std::vector<uint32_t> out;
    if (!image.bits)
        return out;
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
        // Checked before the bytes are added, so `out` never passes 536870912 bytes. Breaking out,
        // rather than returning, lets the file be closed.
        if (out->size() + n > size_t(512) << 20) {
            *status = OutOfMemory;
            break;
        }
        out->insert(out->end(), buf, buf + n);
    }
    std::fclose(f);
    return *status == Ok;
}

// Decoded files are always made 32bppARGB, so their straight pixels stay exact. A failure still
// gives an object without pixels, which the constructors can put in a slot.
static ImageRef DecodeBytes(const BYTE* data, size_t size, Status* status)
{
    Decoded dec;
    *status = DecodeImage(data, size, &dec);
    if (*status != Ok)
        return ImageRef(new ImageData);
    ImageRef d = ImageFromStraight(dec.width, dec.height, dec.argb.data(), PixelFormat32bppARGB);
    // Decoding can succeed while making the image fails, so the status is set again here.
    if (!d->bits)
        *status = OutOfMemory;
    d->rawFormat = dec.format;
    return d;
}

static std::shared_ptr<ImageSlot> Slot(ImageRef pixels) { return std::make_shared<ImageSlot>(std::move(pixels)); }
// Gives failed images a slot of their own holding empty image data, so methods can follow
// `d->data` without null checks and test only `bits`.
static std::shared_ptr<ImageSlot> FailedSlot() { return Slot(ImageRef(new ImageData)); }
} // namespace detail

using detail::ImageData;

Image::Image() : d(detail::FailedSlot()) {}
Image::Image(std::shared_ptr<detail::ImageSlot> slot) : d(std::move(slot))
{
    if (!d)
        d = detail::FailedSlot();
    if (!d->data->bits)
        Fail(InvalidParameter);
}
Image::~Image() = default;

// Never returns null: a file that cannot be read gives a bitmap that carries the error status. The
// caller owns the object.
Image* Image::FromFile(const WCHAR* filename, BOOL) { return new Bitmap(filename); }
Image* Image::FromStream(IStream* stream, BOOL) { return new Bitmap(stream); }

// Every image of the layer is a bitmap.
Image* Image::Clone() const
{
    return static_cast<const Bitmap*>(this)->Clone(Rect(0, 0, INT(GetWidth()), INT(GetHeight())), GetPixelFormat());
}

UINT Image::GetWidth() const { return UINT(d->data->Width()); }
UINT Image::GetHeight() const { return UINT(d->data->Height()); }
PixelFormat Image::GetPixelFormat() const { return d->data->bits ? d->data->format : PixelFormatUndefined; }
ImageType Image::GetType() const { return d->data->bits ? ImageTypeBitmap : ImageTypeUnknown; }

Status Image::GetRawFormat(GUID* format) const
{
    if (!format)
        return SetStatus(InvalidParameter);
    *format = d->data->rawFormat;
    return Ok;
}

Status Image::Save(const WCHAR* filename, const CLSID* clsid, const EncoderParameters*)
{
    if (!filename || !clsid || !d->data->bits)
        return SetStatus(InvalidParameter);
    std::vector<BYTE> bytes;
    // Encoded in memory before the file is opened, so a failed encoding leaves an existing file
    // untouched.
    Status s = detail::EncodeImage(*d->data, *clsid, &bytes);
    if (s != Ok)
        return SetStatus(s);
    std::string path = kv::WideToUtf8(filename);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return SetStatus(Win32Error);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing writes out what is still buffered, so its result counts too. It stands first in the
    // condition so that the file is closed even when the write fell short.
    ok = std::fclose(f) == 0 && ok;
    return ok ? Ok : SetStatus(Win32Error);
}

Status Image::Save(IStream* stream, const CLSID* clsid, const EncoderParameters*)
{
    if (!stream || !clsid || !d->data->bits)
        return SetStatus(InvalidParameter);
    std::vector<BYTE> bytes;
    Status s = detail::EncodeImage(*d->data, *clsid, &bytes);
    if (s != Ok)
        return SetStatus(s);
    // The bytes go in at the stream's current position, and older content beyond them remains.
    if (stream->Write(bytes.data(), ULONG(bytes.size()), nullptr) != S_OK)
        return SetStatus(Win32Error);
    return Ok;
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format)
{
    Status s;
    d = detail::Slot(detail::NewImage(width, height, format, &s));
    if (s != Ok)
        Fail(s);
}

// The graphics is not used. This format stores premultiplied pixels only, so no straight copy is
// kept.
Bitmap::Bitmap(INT width, INT height, Graphics*) : Bitmap(width, height, PixelFormat32bppPARGB) {}

Bitmap::Bitmap(std::shared_ptr<detail::ImageSlot> slot) : Image(std::move(slot)) {}

Bitmap::Bitmap(const WCHAR* filename, BOOL)
{
    std::vector<BYTE> bytes;
    Status s;
    // When reading fails, `d` stays the failed slot that Image() made. DecodeBytes sets `s` again
    // with its own result.
    if (detail::ReadWholeFile(filename, &bytes, &s))
        d = detail::Slot(detail::DecodeBytes(bytes.data(), bytes.size(), &s));
    if (s != Ok)
        Fail(s);
}

Bitmap::Bitmap(IStream* stream, BOOL)
{
    Status s = InvalidParameter;
    if (stream) {
        ULONGLONG pos = 0;
        // A move of 0 just asks for the position. Decoding starts there and leaves the stream
        // where it was. The position is clamped below: at 120 in a stream of 100 bytes, no bytes
        // are left to decode.
        stream->Seek(0, STREAM_SEEK_CUR, &pos);
        size_t size = size_t(stream->GetSize());
        d = detail::Slot(detail::DecodeBytes(stream->GetData() + std::min<size_t>(pos, size),
                                             size - std::min<size_t>(pos, size), &s));
    }
    if (s != Ok)
        Fail(s);
}

Image* Bitmap::Clone() const { return Clone(Rect(0, 0, INT(GetWidth()), INT(GetHeight())), GetPixelFormat()); }

Bitmap* Bitmap::Clone(const RectF& r, PixelFormat format) const
{
    // The corner rounds down and the size to nearest: X 1.7 with width 2.5 becomes X 1 with width
    // 3.
    return Clone(Rect(INT(std::floor(r.X)), INT(std::floor(r.Y)), INT(std::lround(r.Width)), INT(std::lround(r.Height))),
                 format);
}

Bitmap* Bitmap::Clone(INT x, INT y, INT w, INT h, PixelFormat format) const { return Clone(Rect(x, y, w, h), format); }

// Always returns a new bitmap that the caller owns. On bad arguments it has no pixels, and the
// error is also set on this image.
Bitmap* Bitmap::Clone(const Rect& r, PixelFormat format) const
{
    const ImageData& px = *d->data;
    int W = px.Width(), H = px.Height();
    // Written as a subtraction because r.X + r.Width could overflow an int.
    if (!px.bits || r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X > W - r.Width || r.Y > H - r.Height) {
        SetStatus(InvalidParameter);
        return new Bitmap(detail::FailedSlot());
    }
    // The whole image in its own format is the same pixels: the copy holds them too, until one
    // of the two is written. (Straight pixels of a 32bppARGB image that was drawn on are made
    // again from the premultiplied ones, as below.)
    if (r.Width == W && r.Height == H && format == px.format && (format != PixelFormat32bppARGB || !px.straight.empty()))
        return new Bitmap(detail::Slot(d->data));
    // Straight pixels are the common form between formats: the part is cut from them, then
    // converted to the format asked for.
    std::vector<uint32_t> src = detail::StraightPixels(px);
    std::vector<uint32_t> part(size_t(r.Width) * r.Height);
    for (int y = 0; y < r.Height; ++y)
        std::copy_n(&src[size_t(r.Y + y) * W + r.X], r.Width, &part[size_t(y) * r.Width]);
    detail::ImageRef nd = detail::ImageFromStraight(r.Width, r.Height, part.data(), format);
    if (nd->bits && format == px.format && format != PixelFormat32bppARGB) {
        // Same premultiplied format: copy the stored pixels, not a round trip through straight.
        const uint32_t* sp = px.Pixels();
        uint32_t* dp = nd->Pixels();
        for (int y = 0; y < r.Height; ++y)
            std::copy_n(sp + size_t(r.Y + y) * W + r.X, r.Width, dp + size_t(y) * r.Width);
    }
    // The path that shares pixels already carries this; a new image has to be given it.
    nd->rawFormat = px.rawFormat;
    auto* b = new Bitmap(detail::Slot(std::move(nd)));
    if (!b->d->data->bits)
        SetStatus(InvalidParameter);
    return b;
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const
{
    const ImageData& px = *d->data;
    if (!color || !px.bits || x < 0 || y < 0 || x >= px.Width() || y >= px.Height())
        return SetStatus(InvalidParameter);
    size_t i = size_t(y) * px.Width() + x;
    // Kept straight pixels give back exactly the color that was set: 0x01640000 is returned as
    // such, though its premultiplied form is 0x01000000.
    if (!px.straight.empty()) {
        color->SetValue(px.straight[i]);
        return Ok;
    }
    color->SetValue(detail::Unpremultiply(px.Pixels()[i]));
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color)
{
    // Checked before Writable, so a bad position does not cause a copy. This reference is not used
    // afterwards, since Writable may replace the image data.
    const ImageData& now = *d->data;
    if (!now.bits || x < 0 || y < 0 || x >= now.Width() || y >= now.Height())
        return SetStatus(InvalidParameter);
    // The straight pixels are kept because both forms are updated below; changing one alone would
    // make reads and drawing disagree.
    ImageData* px = d->Writable(true);
    if (!px)
        return SetStatus(OutOfMemory);
    size_t i = size_t(y) * px->Width() + x;
    ARGB v = color.GetValue();
    if (!(px->format & PixelFormatAlpha))
        v |= 0xFF000000u;
    px->Pixels()[i] = detail::Premultiply(v);
    if (!px->straight.empty())
        px->straight[i] = v;
    return Ok;
}

// Copies the rectangle into `lockBuffer` in the format asked for and lends that out, so the image
// does not change before UnlockBits. A buffer that is not empty marks the bitmap as locked, and a
// second lock is refused.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data)
{
    const ImageData& px = *d->data;
    Rect r = rect ? *rect : Rect(0, 0, px.Width(), px.Height());
    if (!data || !px.bits || !lockBuffer.empty() || r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 ||
        r.X > px.Width() - r.Width || r.Y > px.Height() - r.Height ||
        (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB))
        return SetStatus(InvalidParameter);
    // The premultiplied format reads the stored pixels directly and needs no straight copy of the
    // image.
    std::vector<uint32_t> straight = format == PixelFormat32bppPARGB ? std::vector<uint32_t>() : detail::StraightPixels(px);
    const uint32_t* pre = px.Pixels();
    lockBuffer.resize(size_t(r.Width) * r.Height);
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x) {
            size_t s = size_t(r.Y + y) * px.Width() + r.X + x;
            lockBuffer[size_t(y) * r.Width + x] = format == PixelFormat32bppPARGB ? pre[s] : straight[s];
        }
    // Kept for UnlockBits, which relies on these and not on the fields of the caller's data.
    lockRect = r, lockFlags = flags, lockFormat = format;
    data->Width = UINT(r.Width);
    data->Height = UINT(r.Height);
    data->Stride = r.Width * 4;
    data->PixelFormat = format;
    // Valid until UnlockBits clears the buffer. Rows are packed, so a width of 10 has a stride of
    // 40.
    data->Scan0 = lockBuffer.data();
    data->Reserved = 0;
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data)
{
    // The pointer must be the one LockBits gave out, which ties `data` to the lock now open.
    if (!data || lockBuffer.empty() || data->Scan0 != lockBuffer.data())
        return SetStatus(InvalidParameter);
    // Goes through SetPixel, which separates shared pixels and updates both forms. It takes
    // straight colors, so premultiplied values are converted back first. A lock made without the
    // write flag discards changes to the buffer.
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
    // Emptying the buffer is what ends the lock.
    lockBuffer.clear();
    return Ok;
}

// Takes its own copy at once, so later changes to the bitmap do not show in it. On failure `d`
// stays the failed slot.
CachedBitmap::CachedBitmap(Bitmap* bitmap, Graphics*) : d(detail::FailedSlot())
{
    ImageData* src = detail::Access::Data(bitmap);
    if (!src || !src->bits) {
        Fail(InvalidParameter);
        return;
    }
    Status s;
    detail::ImageRef copy = detail::NewImage(src->Width(), src->Height(), PixelFormat32bppPARGB, &s);
    if (s != Ok) {
        Fail(s);
        return;
    }
    // Both images have packed, premultiplied rows, so one copy covers every format. Opaque ones
    // already hold alpha 255.
    std::memcpy(copy->Pixels(), src->Pixels(), size_t(src->Width()) * src->Height() * 4);
    d = detail::Slot(std::move(copy));
}

CachedBitmap::~CachedBitmap() = default;

Status ImageAttributes::SetColorMatrix(const ColorMatrix* m, ColorMatrixFlags, ColorAdjustType)
{
    if (!m)
        return SetStatus(InvalidParameter);
    // All values are checked before any is stored, so a refused matrix leaves the earlier one in
    // force.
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
    // Only the flag is dropped; the old values stay stored until the next SetColorMatrix.
    hasMatrix = false;
    return Ok;
}

Status ImageAttributes::SetColorKey(const Color& low, const Color& high, ColorAdjustType)
{
    // Both ends are kept as packed ARGB values, and `hasKey` tells that they are set.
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
