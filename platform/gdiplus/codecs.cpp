// Image codecs: BMP (own), PNG (libpng), JPEG (libjpeg-turbo), GIF (giflib), TIFF (libtiff).
// Images come from designs and files, so every decoder treats its input as hostile: lengths and
// offsets are checked without wrap-around, and pixels are allocated only once the input holds
// enough data to describe them. Pixels travel as straight ARGB.
#include "platform/gdiplus/gdiplus_p.h"
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <png.h>
#include <jpeglib.h>
#include <jerror.h>
#include <gif_lib.h>
#include <tiffio.h>
#include <string>
#include "platform/base/deferredlib.h"

namespace Gdiplus
{
namespace detail
{
// Copies what is left, up to `count`, and moves on by that much: with size 10 and pos 8, a request
// for 5 gives 2. Zero means the end, also when a seek has put `pos` beyond it.
size_t MemoryFile::Read(void* buffer, size_t count)
{
    if (count == 0 || pos >= size)
        return 0;
    size_t k = size_t(std::min<uint64_t>(count, size - pos));
    std::memcpy(buffer, (in ? in : out->data()) + size_t(pos), k);
    pos += k;
    return k;
}

bool MemoryFile::Write(const void* buffer, size_t count)
{
    // Fails without a change when there is no output vector or when pos + count could not fit in
    // one; the subtraction form keeps the test itself from wrapping.
    if (!out || pos > out->max_size() || count > out->max_size() - size_t(pos))
        return false;
    size_t end = size_t(pos) + count;
    // Writing past the end grows the vector, and a gap left by a seek is filled with zeros.
    // Writing inside it overwrites in place, which is how libtiff goes back to patch offsets.
    if (end > out->size())
        out->resize(end);
    std::memcpy(out->data() + size_t(pos), buffer, count);
    pos = end;
    size = out->size();
    return true;
}

uint64_t MemoryFile::Seek(uint64_t offset, int whence)
{
    // Offsets come unsigned, but a backward seek is a negative number in that form: SEEK_END with
    // 2^64 - 4 means four bytes before the end. Hence the signed sum with its overflow check. A
    // target beyond the end is allowed; one before the start fails and leaves `pos` alone.
    int64_t target;
    if (whence == SEEK_SET) {
        if (offset > uint64_t(INT64_MAX))
            return kSeekFailed;
        target = int64_t(offset);
    } else if (whence == SEEK_CUR || whence == SEEK_END) {
        uint64_t base = whence == SEEK_CUR ? pos : size;
        if (base > uint64_t(INT64_MAX) || __builtin_add_overflow(int64_t(base), int64_t(offset), &target) || target < 0)
            return kSeekFailed;
    } else {
        return kSeekFailed;
    }
    pos = uint64_t(target);
    return pos;
}

namespace
{
// The values index `kCodecs`, `kLibraries` and `kPictures`, so all of them must keep this order.
enum Codec { kBmp, kJpeg, kGif, kTiff, kPng, kCodecCount };

// clang-format off
// ---------------------------------------------------------------------------------------------
// | codec | encoder CLSID Data1 | format GUID Data1 | name     | extensions            | MIME    |
// ---------------------------------------------------------------------------------------------
struct CodecRow { Codec codec; DWORD clsid; DWORD format; const WCHAR* name; const WCHAR* ext; const WCHAR* mime; };
// DecodeImage picks a row by its Codec value, while EncodeImage searches by CLSID. The names are
// literals that live as long as the program, so CodecsList can hand out the pointers.
const CodecRow kCodecs[kCodecCount] = {
    {kBmp,  0x557CF400, 0xB96B3CAB, L"BMP",  L"*.BMP;*.DIB;*.RLE",    L"image/bmp"},
    {kJpeg, 0x557CF401, 0xB96B3CAE, L"JPEG", L"*.JPG;*.JPEG;*.JPE",   L"image/jpeg"},
    {kGif,  0x557CF402, 0xB96B3CB0, L"GIF",  L"*.GIF",                L"image/gif"},
    {kTiff, 0x557CF405, 0xB96B3CB1, L"TIFF", L"*.TIF;*.TIFF",         L"image/tiff"},
    {kPng,  0x557CF406, 0xB96B3CAF, L"PNG",  L"*.PNG",                L"image/png"},
};
// clang-format on

GUID ClsidOf(const CodecRow& r) { return GUID{r.clsid, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}; }
GUID FormatOf(const CodecRow& r) { return GUID{r.format, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}; }

// The sides are tested first and the product is taken in double, so a large width and height
// cannot wrap into a small area.
bool SizeOk(long w, long h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && double(w) * h <= kMaxPixels; }

// Little-endian whatever the alignment of `p`. The caller must have checked that the bytes exist.
uint32_t Get16(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const BYTE* p) { return Get16(p) | Get16(p + 2) << 16; }
void Put16(std::vector<BYTE>& o, uint32_t v) { o.push_back(BYTE(v)), o.push_back(BYTE(v >> 8)); }
void Put32(std::vector<BYTE>& o, uint32_t v) { Put16(o, v & 0xFFFF), Put16(o, v >> 16); }

// ---- BMP ----------------------------------------------------------------------------------

int MaskShift(uint32_t m)
{
    // Counts the zero bits below the mask's lowest set bit: 0x03E0 gives 5. The test of `m` ends
    // the loop for an empty mask, which gives 0.
    int s = 0;
    while (m && !(m & 1))
        m >>= 1, ++s;
    return s;
}

uint32_t MaskValue(uint32_t px, uint32_t mask)
{
    if (!mask)
        return 0;
    // Scales a channel of the mask's width to 0..255, rounded to nearest. For a 5-bit mask max is
    // 31, so 16 becomes (4080 + 15) / 31 = 132 and 31 becomes 255.
    uint32_t v = (px & mask) >> MaskShift(mask), max = mask >> MaskShift(mask);
    return max ? (v * 255 + max / 2) / max : 0;
}

Status DecodeBmp(const BYTE* p, size_t n, Decoded* out)
{
    // The shortest file taken is the 14-byte file header with the old 12-byte info header, 26
    // bytes in all. Since `hdr` is then checked against n - 14, the fields of the header in use
    // lie inside the data.
    if (n < 26 || p[0] != 'B' || p[1] != 'M')
        return UnknownImageFormat;
    uint32_t offBits = Get32(p + 10), hdr = Get32(p + 14);
    if (hdr < 12 || hdr > n - 14) // n >= 26: no wrap-around
        return UnknownImageFormat;
    long w, h;
    uint32_t bpp, comp = 0, clrUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    if (hdr == 12) {
        // The old header holds 16-bit sizes, the height signed, and neither compression nor a
        // palette count.
        w = long(Get16(p + 18)), h = int16_t(Get16(p + 20)), bpp = Get16(p + 24);
    } else {
        if (hdr < 40)
            return UnknownImageFormat;
        w = int32_t(Get32(p + 18)), h = int32_t(Get32(p + 22)), bpp = Get16(p + 28);
        comp = Get32(p + 30), clrUsed = Get32(p + 46);
        if (comp == 3 || comp == 6) {
            const size_t mo = 54; // after a 40-byte header, or inside a larger one at the same place
            // Compression 6 and headers of 56 bytes or more carry a fourth mask, for alpha;
            // otherwise there are three and masks[3] stays 0, which makes the picture opaque.
            size_t count = comp == 6 || hdr >= 56 ? 4 : 3;
            if (mo + 4 * count > n)
                return UnknownImageFormat;
            for (size_t i = 0; i < count; ++i)
                masks[i] = Get32(p + mo + 4 * i);
        }
    }
    // A negative height means that the rows are stored from the top down.
    bool topDown = h < 0;
    if (topDown) {
        if (h < -0x7FFFFFFFL) // the most negative height has no positive counterpart
            return UnknownImageFormat;
        h = -h;
    }
    if (!SizeOk(w, h) || comp == 1 || comp == 2 || (comp != 0 && comp != 3 && comp != 6))
        return UnknownImageFormat;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return UnknownImageFormat;
    // 16-bit pixels without masks of their own are 5-5-5, with the top bit unused.
    if (comp == 0 && bpp == 16)
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so a row takes 16
    // bytes rather than 15.
    size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
    // The pixels must lie wholly inside the input. This comes before `argb` is allocated, and the
    // row pointers below rely on it.
    if (offBits > n || stride * size_t(h) > n - offBits)
        return UnknownImageFormat;
    uint32_t palette[256] = {0};
    if (bpp <= 8) {
        // Entries are three bytes in the old format and four in the later ones. A stated count of
        // 0 means the full 2^bpp; a larger one is cut to 256, the size of `palette`.
        size_t entry = hdr == 12 ? 3 : 4, count = clrUsed ? clrUsed : (1u << bpp);
        count = std::min<size_t>(count, 256);
        size_t po = 14 + hdr;
        // The table stops where the pixels begin, even if more entries were declared. Indices
        // beyond what was read find 0, a transparent pixel.
        for (size_t i = 0; i < count && po + entry * (i + 1) <= offBits; ++i) {
            const BYTE* e = p + po + entry * i;
            palette[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        }
    }
    out->width = int(w), out->height = int(h);
    out->argb.assign(size_t(w) * h, 0);
    bool useAlpha = bpp == 32 && masks[3] != 0;
    for (long y = 0; y < h; ++y) {
        // Row y of the picture is stored row h - 1 - y unless the file runs top down: with h = 3,
        // the top row is the last one stored.
        const BYTE* row = p + offBits + stride * size_t(topDown ? y : h - 1 - y);
        uint32_t* dst = &out->argb[size_t(y) * w];
        for (long x = 0; x < w; ++x) {
            uint32_t v;
            switch (bpp) {
            // The leftmost pixel is in the highest bits: in a 1-bit row x = 0 reads bit 7, and in
            // a 4-bit row x = 0 reads the upper half of the byte.
            case 1: v = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: v = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
            case 8: v = palette[row[x]]; break;
            case 16: {
                uint32_t px = Get16(row + 2 * x);
                v = 0xFF000000u | MaskValue(px, masks[0]) << 16 | MaskValue(px, masks[1]) << 8 | MaskValue(px, masks[2]);
                break;
            }
            case 24: v = 0xFF000000u | uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x]; break;
            default: {
                uint32_t px = Get32(row + 4 * x);
                // Without masks the fourth byte is no alpha, so it is dropped and the pixel made
                // opaque.
                if (comp == 0)
                    v = 0xFF000000u | (px & 0xFFFFFF);
                else
                    v = (useAlpha ? MaskValue(px, masks[3]) << 24 : 0xFF000000u) | MaskValue(px, masks[0]) << 16 |
                        MaskValue(px, masks[1]) << 8 | MaskValue(px, masks[2]);
            }
            }
            dst[x] = v;
        }
    }
    return Ok;
}

// 32 bits per pixel with a version-4 header and an alpha mask, so that alpha survives.
void EncodeBmp(int w, int h, const std::vector<uint32_t>& px, std::vector<BYTE>* o)
{
    // The pixels start at 14 + 108 = 122, so a 2 by 2 picture gives a file of 122 + 16 = 138
    // bytes.
    const uint32_t hdr = 108, off = 14 + hdr, size = off + uint32_t(w) * h * 4;
    o->clear();
    o->reserve(size);
    o->push_back('B'), o->push_back('M');
    Put32(*o, size), Put32(*o, 0), Put32(*o, off);
    Put32(*o, hdr), Put32(*o, uint32_t(w)), Put32(*o, uint32_t(h));
    // Compression 3 announces the channel masks written below. DecodeBmp needs it too, since it
    // ignores alpha when the compression is 0.
    Put16(*o, 1), Put16(*o, 32), Put32(*o, 3), Put32(*o, uint32_t(w) * h * 4);
    Put32(*o, 3780), Put32(*o, 3780), Put32(*o, 0), Put32(*o, 0);
    Put32(*o, 0x00FF0000), Put32(*o, 0x0000FF00), Put32(*o, 0x000000FF), Put32(*o, 0xFF000000);
    Put32(*o, 0x73524742); // colour space "sRGB"
    // The rest of the header, left at zero: 40 bytes of basic fields, 16 of masks, 4 of colour
    // space and these 48 make 108.
    o->insert(o->end(), 48, 0);
    // The positive height in the header promises rows from the bottom up. Rows of 4-byte pixels
    // need no padding.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            Put32(*o, px[size_t(y) * w + x]);
}

// ---- PNG ----------------------------------------------------------------------------------

// Deflate turns at most 2 bits into 258 bytes, so compressed data of n bytes inflates to at
// most about 1032 n bytes. Checked before the pixels are allocated.
const uint64_t kMaxDeflateRatio = 1032;
const uint64_t kDeflateSlack = 65536; // stream headers and tables

uint32_t GetBE32(const BYTE* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// True when the image data chunks hold enough bytes to inflate to the rows the header declares.
bool PngDataCanFill(const BYTE* p, size_t n)
{
    // The signature takes 8 bytes and the IHDR chunk 25, so 33 bytes hold the header fields read
    // below.
    if (n < 33 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return false;
    uint64_t w = GetBE32(p + 16), h = GetBE32(p + 20), depth = p[24];
    // Channels by PNG colour type: grey 1, RGB 3, palette 1, grey with alpha 2, RGBA 4. The zeros
    // are types that do not exist.
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    uint64_t channels = p[25] < 7 ? kChannels[p[25]] : 0;
    // A row of 10 RGBA pixels at depth 8 counts as 1 + 40 = 41 bytes.
    uint64_t rows = h * (1 + (w * depth * channels + 7) / 8); // each row: filter byte + samples
    uint64_t data = 0;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the 12.
    // `at` stays at or below n because a length is accepted only when the whole chunk fits, so n -
    // at cannot wrap.
    for (size_t at = 8; n - at >= 12;) {
        uint64_t len = GetBE32(p + at);
        if (len > n - at - 12)
            break; // cut short: count what is there
        if (std::memcmp(p + at + 4, "IDAT", 4) == 0)
            data += len;
        at += size_t(len) + 12;
    }
    return rows <= data * kMaxDeflateRatio + kDeflateSlack;
}

Status DecodePng(const BYTE* p, size_t n, Decoded* out)
{
    // Runs before libpng sees the data, so a small file that declares a huge picture is turned
    // away early.
    if (!PngDataCanFill(p, n))
        return UnknownImageFormat;
    png_image img;
    // libpng's simplified API requires the structure to be zero apart from its version before
    // reading begins.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, p, n))
        return UnknownImageFormat;
    // Once reading has begun the image holds libpng's state, so leaving early has to free it. A
    // successful finish frees it by itself.
    if (!SizeOk(long(img.width), long(img.height))) {
        png_image_free(&img);
        return UnknownImageFormat;
    }
    img.format = PNG_FORMAT_BGRA; // little-endian BGRA bytes = ARGB words
    out->width = int(img.width), out->height = int(img.height);
    // The stride of 0 passed below means tightly packed rows, which is the layout of this vector.
    out->argb.assign(size_t(img.width) * img.height, 0);
    if (!png_image_finish_read(&img, nullptr, out->argb.data(), 0, nullptr)) {
        png_image_free(&img);
        return UnknownImageFormat;
    }
    return Ok;
}

Status EncodePng(int w, int h, const std::vector<uint32_t>& px, std::vector<BYTE>* o)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(w), img.height = png_uint_32(h);
    img.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // The first call finds the encoded size without storing anything, and the second writes into a
    // buffer of that size. The last resize trims to the count libpng reports as written.
    if (!png_image_write_get_memory_size(img, size, 0, px.data(), 0, nullptr))
        return GenericError;
    o->resize(size);
    if (!png_image_write_to_memory(&img, o->data(), &size, 0, px.data(), 0, nullptr))
        return GenericError;
    o->resize(size);
    return Ok;
}

// ---- JPEG ---------------------------------------------------------------------------------

struct JpegError
{
    // Must stay the first member: JpegFail turns libjpeg's pointer to the manager back into a
    // JpegError, which works because both share one address.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps back to the setjmp of the
// encoder or decoder that is running.
void JpegFail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Replaces the library's message output, so that warnings while encoding print nothing.
void JpegSilent(j_common_ptr, int) {}

// Data that ends before the image does is an error: the library would make up the missing rows.
void JpegFailAtEnd(j_common_ptr cinfo, int level)
{
    // Negative levels are warnings, and these two say that the data ran out or that a marker came
    // too early. Other warnings are passed over, so a slightly damaged picture still decodes.
    int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        JpegFail(cinfo);
}

// The jump target frames hold no objects with destructors; buffers live in the caller. The
// pixels grow row by row as the data yields them, so a header that declares a large image over
// little data allocates little.
Status DecodeJpeg(const BYTE* p, size_t n, Decoded* out)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegFailAtEnd;
    // A failure inside any library call below comes back here with a nonzero value. The jump
    // target must be set before the first such call, because JpegFail uses it.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return UnknownImageFormat;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, p, static_cast<unsigned long>(n));
    jpeg_read_header(&cinfo, TRUE);
    if (!SizeOk(long(cinfo.image_width), long(cinfo.image_height))) {
        jpeg_destroy_decompress(&cinfo);
        return UnknownImageFormat;
    }
    // Blue, green, red, alpha in memory is an ARGB word on a little-endian machine, so rows are
    // decoded straight into the pixels. It has to be set after the header is read, which fills in
    // a default, and before decompression starts.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    out->width = int(cinfo.output_width), out->height = int(cinfo.output_height);
    out->argb.clear();
    while (cinfo.output_scanline < cinfo.output_height) {
        // Read before the scanline call, which advances the counter.
        size_t y = cinfo.output_scanline;
        out->argb.resize((y + 1) * size_t(out->width));
        // Taken anew for each row, since the resize may have moved the pixels.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(&out->argb[y * out->width]);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Growing by rows can leave spare capacity, which is given back here.
    out->argb.shrink_to_fit();
    // JPEG has no alpha, so the pixels are made opaque.
    for (uint32_t& v : out->argb)
        v |= 0xFF000000u;
    return Ok;
}

Status EncodeJpeg(int w, int h, const std::vector<uint32_t>& px, std::vector<BYTE>* o)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    // jpeg_mem_dest allocates this buffer and may replace it as the output grows. It belongs to
    // us, so it is freed with std::free on both the normal and the failing path.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegSilent;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        return GenericError;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = JDIMENSION(w), cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 4;
    // The fourth byte of each pixel is skipped, so transparency is lost and the colour stored
    // under it appears. The colour space has to be set before jpeg_set_defaults, which derives its
    // settings from it.
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(&px[size_t(cinfo.next_scanline) * w]));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied after jpeg_finish_compress, which writes out the remaining data and sets the final
    // `mem` and `size`.
    o->assign(mem, mem + size);
    std::free(mem);
    return Ok;
}

// ---- GIF ----------------------------------------------------------------------------------

struct MemReader
{
    const BYTE* p;
    size_t n, pos;
};

int GifRead(GifFileType* gif, GifByteType* buf, int len)
{
    auto* r = static_cast<MemReader*>(gif->UserData);
    // A negative length counts as zero, and near the end fewer bytes are returned than asked for,
    // which giflib treats as a read error.
    size_t k = std::min<size_t>(size_t(std::max(len, 0)), r->n - r->pos);
    std::memcpy(buf, r->p + r->pos, k);
    r->pos += k;
    return int(k);
}

int GifWrite(GifFileType* gif, const GifByteType* buf, int len)
{
    static_cast<std::vector<BYTE>*>(gif->UserData)->insert(static_cast<std::vector<BYTE>*>(gif->UserData)->end(),
                                                            buf, buf + len);
    return len;
}

// Reads the first image only, line by line, after checking its place inside the screen, so
// that neither animation frames nor a lying descriptor can make large allocations.
Status DecodeGif(const BYTE* p, size_t n, Decoded* out)
{
    MemReader r{p, n, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&r, GifRead, &error);
    if (!gif)
        return UnknownImageFormat;
    Status s = UnknownImageFormat;
    GraphicsControlBlock gcb;
    // Set in case the file has no graphics control block before its picture; no index is equal to
    // this value, so nothing is left out.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    // A screen size that is refused skips the loop, but the file is still closed below.
    bool done = !SizeOk(gif->SWidth, gif->SHeight);
    while (!done) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK)
                break;
            // The first byte of an extension block is its length. The control block comes before
            // the picture it applies to, so its transparent index is known by the time the rows
            // are read.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            // The remaining sub-blocks have to be read through, or the next record would be looked
            // for in the middle of this extension.
            while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            done = true;
            if (DGifGetImageDesc(gif) != GIF_OK)
                break;
            const GifImageDesc& dsc = gif->Image;
            // The picture's own colour table goes before the one shared by the file; with neither,
            // the indices mean nothing and the picture is refused.
            const ColorMapObject* map = dsc.ColorMap ? dsc.ColorMap : gif->SColorMap;
            if (!map || dsc.Left < 0 || dsc.Top < 0 || dsc.Width <= 0 || dsc.Height <= 0 ||
                dsc.Left + dsc.Width > gif->SWidth || dsc.Top + dsc.Height > gif->SHeight)
                break;
            out->width = gif->SWidth, out->height = gif->SHeight;
            // The result has the size of the whole screen, and what the picture does not cover
            // stays transparent.
            out->argb.assign(size_t(out->width) * out->height, 0);
            std::vector<GifPixelType> line(size_t(dsc.Width));
            // Interlaced images come in four passes of rows.
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            int passes = dsc.Interlace ? 4 : 1;
            bool ok = true;
            for (int pass = 0; ok && pass < passes; ++pass)
                for (int y = dsc.Interlace ? kStart[pass] : 0; ok && y < dsc.Height; y += dsc.Interlace ? kStep[pass] : 1) {
                    ok = DGifGetLine(gif, line.data(), dsc.Width) == GIF_OK;
                    for (int x = 0; ok && x < dsc.Width; ++x) {
                        int idx = line[size_t(x)];
                        // The transparent index and indices outside the colour table leave the
                        // pixel at 0.
                        if (idx == gcb.TransparentColor || idx >= map->ColorCount)
                            continue;
                        const GifColorType& c = map->Colors[idx];
                        out->argb[size_t(dsc.Top + y) * out->width + dsc.Left + x] =
                            0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
                    }
                }
            // A row that cannot be read makes the whole decode fail, although earlier rows are
            // already in `out`.
            if (ok)
                s = Ok;
        } else
            break;
    }
    DGifCloseFile(gif, &error);
    return s;
}

// Pixels below half alpha become the transparent index. Up to 255 colours are kept exactly;
// more are reduced by giflib's median-cut quantiser.
Status EncodeGif(int w, int h, const std::vector<uint32_t>& px, std::vector<BYTE>* o)
{
    size_t n = size_t(w) * h;
    std::vector<GifByteType> index(n);
    std::map<uint32_t, int> colours;
    bool exact = true, anyTransparent = false;
    for (uint32_t v : px) {
        if ((v >> 24) < 128) {
            anyTransparent = true;
            continue;
        }
        // The 256th different colour ends the exact way, since one of the 256 indices is kept for
        // transparency. From then on `colours` is no longer filled, so its size stays bounded for
        // photographs.
        if (exact && colours.emplace(v & 0xFFFFFF, 0).second && colours.size() > 255)
            exact = false;
    }
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (!map)
        return OutOfMemory;
    // Exact colours take indices 0 to 254 and the quantiser is limited to 255 entries, so no
    // opaque pixel gets this index.
    const int transparent = 255;
    if (exact) {
        int i = 0;
        for (auto& c : colours) {
            // The map's value becomes the colour's index, which the loop below looks up for each
            // pixel.
            c.second = i;
            map->Colors[i] = GifColorType{GifByteType(c.first >> 16), GifByteType(c.first >> 8), GifByteType(c.first)};
            ++i;
        }
        for (size_t k = 0; k < n; ++k)
            index[k] = (px[k] >> 24) < 128 ? transparent : GifByteType(colours[px[k] & 0xFFFFFF]);
    } else {
        // giflib's quantiser wants the channels in separate arrays. Transparent pixels go in as
        // well and influence the chosen colours; their indices are overwritten afterwards.
        std::vector<GifByteType> r(n), g(n), b(n);
        for (size_t k = 0; k < n; ++k)
            r[k] = GifByteType(px[k] >> 16), g[k] = GifByteType(px[k] >> 8), b[k] = GifByteType(px[k]);
        int size = 255;
        if (GifQuantizeBuffer(unsigned(w), unsigned(h), &size, r.data(), g.data(), b.data(), index.data(),
                              map->Colors) != GIF_OK) {
            GifFreeMapObject(map);
            return GenericError;
        }
        for (size_t k = 0; k < n; ++k)
            if ((px[k] >> 24) < 128)
                index[k] = transparent;
    }
    o->clear();
    int error = 0;
    GifFileType* gif = EGifOpen(o, GifWrite, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return GenericError;
    }
    // Graphics control blocks belong to GIF89, and the version has to be chosen before the screen
    // description writes the header.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    // The block has to come just before the picture whose transparent index it names, and is left
    // out when the picture has no transparent pixel.
    if (ok && anyTransparent) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType ext[4];
        size_t len = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, &index[size_t(y) * w], w) == GIF_OK;
    // The file is closed even after an earlier failure, to release giflib's state; closing stands
    // before `ok` so that it is not skipped. It also writes the trailer, so its own failure
    // counts.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    // giflib made its own copy of the table for the screen, so ours is still to be freed.
    GifFreeMapObject(map);
    return ok ? Ok : GenericError;
}

// ---- TIFF ---------------------------------------------------------------------------------

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t len)
{
    return len <= 0 ? 0 : tmsize_t(static_cast<MemoryFile*>(h)->Read(buf, size_t(len)));
}

tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t len)
{
    // Zero in place of the requested length tells libtiff that the write failed.
    return len >= 0 && static_cast<MemoryFile*>(h)->Write(buf, size_t(len)) ? len : 0;
}

toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
    uint64_t at = static_cast<MemoryFile*>(h)->Seek(off, whence);
    return at == MemoryFile::kSeekFailed ? toff_t(-1) : toff_t(at);
}

// Nothing to close: the MemoryFile is a local of the function that opened the TIFF.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// Zero says that the input cannot be mapped, so libtiff goes through TiffRead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}
void TiffQuiet(const char*, const char*, va_list) {}

// libtiff's handlers are global to the process, so the former ones are kept and put back when the
// scope ends.
struct TiffQuietScope
{
    TiffQuietScope() : e(TIFFSetErrorHandler(TiffQuiet)), w(TIFFSetWarningHandler(TiffQuiet)) {}
    ~TiffQuietScope() { TIFFSetErrorHandler(e), TIFFSetWarningHandler(w); }
    TIFFErrorHandler e, w;
};

// Strips or tiles of at most 32768 times less data than they unpack to. (A blank bilevel
// row can be one bit of fax code; no other scheme packs tighter.)
const uint64_t kMaxTiffRatio = 32768;

// True when every strip or tile lies inside the file and together they hold enough data for
// the image, so that the pixels are allocated only for data that exists.
bool TiffDataCanFill(TIFF* tif, uint64_t fileSize)
{
    bool tiled = TIFFIsTiled(tif);
    uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // The unpacked size of one strip or tile, which is multiplied by their number for the total.
    uint64_t unit = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    if (count == 0 || unit == 0)
        return false;
    uint64_t stored = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int err = 0;
        uint64_t at = TIFFGetStrileOffsetWithErr(tif, i, &err);
        uint64_t len = err ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &err);
        // `at` is tested first, so that fileSize - at cannot wrap. An empty strip is refused too,
        // as it could not fill its share of the picture.
        if (err || len == 0 || at > fileSize || len > fileSize - at)
            return false;
        stored += len;
    }
    // unit * count stays far below 2^64: both are bounded by the image's size.
    return double(unit) * count <= double(stored) * kMaxTiffRatio;
}

Status DecodeTiff(const BYTE* p, size_t n, Decoded* out)
{
    //TiffQuietScope quiet;
    MemoryFile m;
    m.in = p, m.size = n;
    // The "m" in the mode turns memory mapping off. The callbacks receive `&m`, so `m` has to
    // outlive the handle.
    TIFF* tif = TIFFClientOpen("memory", "rm", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap);
    if (!tif)
        return UnknownImageFormat;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bps = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The Defaulted calls supply TIFF's standard value when a tag is absent, such as one sample
    // per pixel. Width and height have no default and stay 0, which SizeOk refuses.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    Status s = UnknownImageFormat;
    // The size test stands first, so the strips are walked only for a picture of acceptable
    // dimensions.
    if (SizeOk(long(w), long(h)) && TiffDataCanFill(tif, n)) {
        out->width = int(w), out->height = int(h);
        out->argb.assign(size_t(w) * h, 0);
        // The last condition checks that libtiff's row is as long as `line`, since
        // TIFFReadScanline fills it without being told its size. Associated alpha, other depths,
        // tiles and separate planes go the other way.
        bool straightRgba = bps == 8 && planar == PLANARCONFIG_CONTIG && photometric == PHOTOMETRIC_RGB &&
                            (spp == 3 || (spp == 4 && extraCount == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA)) &&
                            !TIFFIsTiled(tif) && size_t(TIFFScanlineSize(tif)) == size_t(w) * spp;
        if (straightRgba) {
            // Plain 8-bit RGB(A) with unassociated alpha: read the samples as stored, exactly.
            std::vector<BYTE> line(size_t(w) * spp);
            s = Ok;
            for (uint32_t y = 0; y < h && s == Ok; ++y) {
                if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
                    s = UnknownImageFormat;
                    break;
                }
                for (uint32_t x = 0; x < w; ++x) {
                    const BYTE* q = &line[size_t(x) * spp];
                    out->argb[size_t(y) * w + x] =
                        uint32_t(spp == 4 ? q[3] : 255) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
                }
            }
        } else {
            // Everything else through libtiff's RGBA reader, which yields associated alpha in
            // its own byte order; converted in place.
            if (TIFFReadRGBAImageOriented(tif, w, h, out->argb.data(), ORIENTATION_TOPLEFT, 0)) {
                // libtiff packs red in the lowest byte and alpha in the highest, so the channels
                // are reordered to ARGB before the colour is divided by the alpha.
                for (uint32_t& v : out->argb)
                    v = Unpremultiply(TIFFGetA(v) << 24 | TIFFGetR(v) << 16 | TIFFGetG(v) << 8 | TIFFGetB(v));
                s = Ok;
            }
        }
    }
    TIFFClose(tif);
    return s;
}

Status EncodeTiff(int w, int h, const std::vector<uint32_t>& px, std::vector<BYTE>* o)
{
    TiffQuietScope quiet;
    o->clear();
    MemoryFile m;
    m.out = o;
    TIFF* tif = TIFFClientOpen("memory", "w", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap);
    if (!tif)
        return GenericError;
    // Declares the fourth sample as straight alpha, the kind that DecodeTiff reads back without
    // conversion.
    uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    // Asked for after the size and sample tags, because libtiff works out the rows per strip from
    // the length of a row.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<BYTE> line(size_t(w) * 4);
    bool ok = true;
    for (int y = 0; ok && y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t v = px[size_t(y) * w + x];
            BYTE* q = &line[size_t(x) * 4];
            // TIFF wants the samples in the order red, green, blue, alpha, so each word is taken
            // apart by shifts.
            q[0] = BYTE(v >> 16), q[1] = BYTE(v >> 8), q[2] = BYTE(v), q[3] = BYTE(v >> 24);
        }
        ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) >= 0;
    }
    // Closing writes what is still buffered and the directory into `o`, so the output is complete
    // only after this.
    TIFFClose(tif);
    return ok ? Ok : GenericError;
}

bool StartsWith(const BYTE* p, size_t n, const char* sig, size_t len) { return n >= len && std::memcmp(p, sig, len) == 0; }

// The library of a codec, which the plug-in loads at its first use and which may be missing;
// without it the codec's pictures are refused, as NotImplemented, and stderr says why once.
bool CodecMissing(Codec codec)
{
    // BMP has no entry because it is handled by the code above and needs no library.
    static const char* const kLibraries[kCodecCount] = {nullptr, "jpeg", "gif", "tiff", "png16"};
    static const char* const kPictures[kCodecCount] = {"", "JPEG", "GIF", "TIFF", "PNG"};
    static std::atomic<bool> said[kCodecCount];
    const char* missing = kLibraries[codec] ? kv::MissingLibrary(kLibraries[codec]) : nullptr;
    // `exchange` gives the old value, so among several threads one alone prints the line for a
    // codec.
    if (missing && !said[codec].exchange(true)) {
        const std::string consequence = std::string(kPictures[codec]) + " pictures are not available";
        fprintf(stderr, "korvalumen: %s\n", kv::MissingLibraryText(missing, consequence.c_str()).c_str());
    }
    return missing != nullptr;
}
} // namespace

Status DecodeImage(const BYTE* p, size_t n, Decoded* out)
{
    if (!p || n == 0)
        return InvalidParameter;
    Status (*decoder)(const BYTE*, size_t, Decoded*) = nullptr;
    Codec codec = kPng;
    // The format is chosen by the first bytes, not by a file name. TIFF has two signatures, one
    // for each byte order.
    if (StartsWith(p, n, "\x89PNG", 4))
        decoder = DecodePng, codec = kPng;
    else if (StartsWith(p, n, "\xFF\xD8", 2))
        decoder = DecodeJpeg, codec = kJpeg;
    else if (StartsWith(p, n, "GIF8", 4))
        decoder = DecodeGif, codec = kGif;
    else if (StartsWith(p, n, "II*\0", 4) || StartsWith(p, n, "MM\0*", 4))
        decoder = DecodeTiff, codec = kTiff;
    else if (StartsWith(p, n, "BM", 2))
        decoder = DecodeBmp, codec = kBmp;
    if (!decoder)
        return UnknownImageFormat;
    // Asked before the decoder runs, because the decoder calls straight into the library.
    if (CodecMissing(codec))
        return NotImplemented;
    Status s;
    try {
        s = decoder(p, n, out);
    } catch (const std::bad_alloc&) {
        // The decoders size their vectors from the picture, so running out of memory becomes a
        // status here.
        s = OutOfMemory;
    }
    // The format is filled in only after success. After a failure `out` may hold a size or part of
    // the pixels and should not be used.
    if (s == Ok)
        out->format = FormatOf(kCodecs[codec]);
    return s;
}

Status EncodeImage(const ImageData& image, const CLSID& encoder, std::vector<BYTE>* out)
{
    if (!image.bits)
        return InvalidParameter;
    const CodecRow* row = nullptr;
    for (const CodecRow& r : kCodecs)
        if (ClsidOf(r) == encoder)
            row = &r;
    // An unknown encoder CLSID is reported as FileNotFound, which sets it apart from a known codec
    // whose library is missing, NotImplemented.
    if (!row)
        return FileNotFound;
    if (CodecMissing(row->codec))
        return NotImplemented;
    // The encoders expect tightly packed straight ARGB, w pixels to a row from the top, whatever
    // layout the image has.
    std::vector<uint32_t> px = StraightPixels(image);
    int w = image.Width(), h = image.Height();
    try {
        switch (row->codec) {
        case kBmp: EncodeBmp(w, h, px, out); return Ok;
        case kJpeg: return EncodeJpeg(w, h, px, out);
        case kGif: return EncodeGif(w, h, px, out);
        case kTiff: return EncodeTiff(w, h, px, out);
        case kPng: return EncodePng(w, h, px, out);
        default: return NotImplemented;
        }
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
}
} // namespace detail

namespace
{
// The first half of the usual pair of calls: the caller allocates `size` bytes and passes both
// numbers on to CodecsList, which checks them.
Status CodecsSize(UINT* num, UINT* size)
{
    if (!num || !size)
        return InvalidParameter;
    *num = detail::kCodecCount;
    *size = UINT(sizeof(ImageCodecInfo) * detail::kCodecCount);
    return Ok;
}

Status CodecsList(UINT num, UINT size, ImageCodecInfo* out, DWORD flags)
{
    // `num` must be the exact count, while `size` may be larger than needed.
    if (!out || num != detail::kCodecCount || size < sizeof(ImageCodecInfo) * detail::kCodecCount)
        return InvalidParameter;
    for (UINT i = 0; i < num; ++i) {
        const detail::CodecRow& r = detail::kCodecs[i];
        ImageCodecInfo& c = out[i];
        // Fields not set below, such as the signature pointers, stay null or zero.
        std::memset(&c, 0, sizeof c);
        c.Clsid = detail::ClsidOf(r);
        c.FormatID = detail::FormatOf(r);
        c.CodecName = r.name;
        c.FormatDescription = r.name;
        c.FilenameExtension = r.ext;
        c.MimeType = r.mime;
        c.Flags = flags;
        c.Version = 1;
    }
    return Ok;
}
} // namespace

Status GetImageEncodersSize(UINT* num, UINT* size) { return CodecsSize(num, size); }
// Encoders and decoders share one table, so the two lists differ only in their flags. They also
// name codecs whose library is missing; that shows when a picture is encoded or decoded.
Status GetImageEncoders(UINT num, UINT size, ImageCodecInfo* enc) { return CodecsList(num, size, enc, 0x10001); }
Status GetImageDecodersSize(UINT* num, UINT* size) { return CodecsSize(num, size); }
Status GetImageDecoders(UINT num, UINT size, ImageCodecInfo* dec) { return CodecsList(num, size, dec, 0x10002); }

} // namespace Gdiplus
