// Bitmaps, cached bitmaps, image attributes, memory streams and the image codecs.
#pragma once
#include <memory>
#include <vector>
#include "platform/gdiplus/gdiplusobjects.h"

#ifndef STREAM_SEEK_SET
#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
#endif

// Growable in-memory byte stream with a seek position; the images save into and decode from it.
// Reference counted: the creator holds one reference and calls Release.
class IStream
{
public:
    IStream() = default;
    IStream(const BYTE* data, UINT size) : bytes(data, data + (data ? size : 0)) {}
    ULONG AddRef() { return ++refs; }
    ULONG Release();
    HRESULT Read(void* buffer, ULONG count, ULONG* read);
    HRESULT Write(const void* buffer, ULONG count, ULONG* written);
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition);
    ULONGLONG GetSize() const { return bytes.size(); }
    const BYTE* GetData() const { return bytes.data(); }

private:
    std::vector<BYTE> bytes;
    size_t pos = 0;
    ULONG refs = 1;
};

IStream* SHCreateMemStream(const BYTE* init, UINT size);

namespace Gdiplus
{
namespace detail
{
struct ImageSlot;
} // namespace detail

class ImageAttributes : public GdiplusBase
{
public:
    ImageAttributes* Clone() const { return new ImageAttributes(*this); }
    Status SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags = ColorMatrixFlagsDefault,
                          ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault);
    Status SetColorKey(const Color& low, const Color& high, ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorKey(ColorAdjustType type = ColorAdjustTypeDefault);

private:
    friend struct detail::Access;
    bool hasMatrix = false;
    ColorMatrix matrix{};
    bool hasKey = false;
    ARGB keyLow = 0, keyHigh = 0;
};

class Image : public GdiplusBase
{
public:
    virtual ~Image();
    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    virtual Image* Clone() const;
    UINT GetWidth() const;
    UINT GetHeight() const;
    PixelFormat GetPixelFormat() const;
    ImageType GetType() const;
    Status GetRawFormat(GUID* format) const;
    Status Save(const WCHAR* filename, const CLSID* clsidEncoder, const EncoderParameters* params = nullptr);
    Status Save(IStream* stream, const CLSID* clsidEncoder, const EncoderParameters* params = nullptr);

protected:
    Image();
    explicit Image(std::shared_ptr<detail::ImageSlot> slot);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    friend struct detail::Access;
    friend class Graphics;
    // The pixels, shared with the whole copies made of the image and the recordings that drew it
    // until the image is written (copy on write), and with the graphics drawing on it.
    std::shared_ptr<detail::ImageSlot> d;
};

class Bitmap : public Image
{
public:
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    Bitmap(INT width, INT height, Graphics* target);
    Bitmap(const WCHAR* filename, BOOL useIcm = FALSE);
    Bitmap(IStream* stream, BOOL useIcm = FALSE);
    static Bitmap* FromFile(const WCHAR* filename, BOOL useIcm = FALSE) { return new Bitmap(filename, useIcm); }
    static Bitmap* FromStream(IStream* stream, BOOL useIcm = FALSE) { return new Bitmap(stream, useIcm); }
    Image* Clone() const override;
    Bitmap* Clone(const Rect& rect, PixelFormat format) const;
    Bitmap* Clone(INT x, INT y, INT width, INT height, PixelFormat format) const;
    Bitmap* Clone(const RectF& rect, PixelFormat format) const;
    Status GetPixel(INT x, INT y, Color* color) const;
    Status SetPixel(INT x, INT y, const Color& color);
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);

private:
    friend struct detail::Access;
    explicit Bitmap(std::shared_ptr<detail::ImageSlot> slot);
    std::vector<uint32_t> lockBuffer;
    Rect lockRect;
    UINT lockFlags = 0;
    PixelFormat lockFormat = 0;
};

// A snapshot of a bitmap in the target's pixel format, drawn at device pixel positions.
class CachedBitmap : public GdiplusBase
{
public:
    CachedBitmap(Bitmap* bitmap, Graphics* graphics);
    ~CachedBitmap();
    CachedBitmap(const CachedBitmap&) = delete;
    CachedBitmap& operator=(const CachedBitmap&) = delete;

private:
    friend struct detail::Access;
    friend class Graphics;
    std::shared_ptr<detail::ImageSlot> d;
};

Status GetImageEncodersSize(UINT* numEncoders, UINT* size);
Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);
Status GetImageDecodersSize(UINT* numDecoders, UINT* size);
Status GetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders);

} // namespace Gdiplus
