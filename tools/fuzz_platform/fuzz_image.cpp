// Fuzz target of one image decoder, chosen at build time by KV_FUZZ_CODEC (0 BMP, 1 PNG, 2 JPEG,
// 3 GIF, 4 TIFF). Inputs without the codec's signature are passed over, so every run reaches
// the one decoder. A decoded image must have the size it says.
#include <cstring>

#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/gdiplus_p.h"
#include "tools/fuzz_platform/fuzz.h"

using namespace Gdiplus;

namespace {
// The length is kept beside the signature because the TIFF one contains a zero byte, where strlen
// would stop at 3.
struct CodecInfo {
    const char* signature;
    size_t signatureLength;
    const wchar_t* mime;
};
// KV_FUZZ_CODEC is the index into this table, so the rows must keep the order of its numbers.
const CodecInfo kCodec[] = {
    {"BM", 2, L"image/bmp"},           {"\x89PNG", 4, L"image/png"}, {"\xFF\xD8", 2, L"image/jpeg"},
    {"GIF8", 4, L"image/gif"},         {"II*\0", 4, L"image/tiff"},
};
const CodecInfo& kThis = kCodec[KV_FUZZ_CODEC];

// TIFF has two byte orders: the table holds the "II" form and the first test adds "MM". The size
// is tested before each compare, so short inputs are not read past their end.
bool Mine(const uint8_t* data, size_t size) {
    if (size >= 4 && KV_FUZZ_CODEC == 4 && !memcmp(data, "MM\0*", 4)) return true;
    return size >= kThis.signatureLength && !memcmp(data, kThis.signature, kThis.signatureLength);
}

// The result points into the static array, so it stays valid after the return. It is null when no
// encoder has this codec's MIME type.
const CLSID* Encoder() {
    static ImageCodecInfo codecs[8];
    UINT n = 0, size = 0;
    GetImageEncodersSize(&n, &size);
    if (n > 8 || GetImageEncoders(n, size, codecs) != Ok) return nullptr;
    for (UINT i = 0; i < n; ++i)
        if (!wcscmp(codecs[i].MimeType, kThis.mime)) return &codecs[i].Clsid;
    return nullptr;
}

// If saving fails the result is empty, and the target passes over such a seed because it has no
// signature.
kvfuzz::Bytes Encode(int w, int h, ARGB (*pixel)(int, int)) {
    Bitmap b(w, h, PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, Color(pixel(x, y)));
    IStream* s = SHCreateMemStream(nullptr, 0);
    kvfuzz::Bytes out;
    // The bytes are copied out before Release, as they belong to the stream.
    if (b.Save(s, Encoder()) == Ok) out.assign(s->GetData(), s->GetData() + s->GetSize());
    s->Release();
    return out;
}

// Low byte first: 0x07E0 is stored as E0 07. Put32 writes its low half first in the same way.
void Put16(kvfuzz::Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(kvfuzz::Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// BMPs of the depths and layouts the encoder does not write: 40-byte header, palette, rows.
kvfuzz::Bytes Bmp(int bpp, int w, int h, uint32_t compression) {
    // Depths up to 8 bits need a palette of 2^bpp entries, so 4 bits give 16 entries or 64 bytes.
    // Compression 3 puts three 32-bit colour masks after the header.
    size_t colours = bpp <= 8 ? size_t(1) << bpp : 0, masks = compression == 3 ? 12 : 0;
    // Rows are padded to whole 32-bit words: 7 pixels of 24 bits are 168 bits, (168 + 31) / 32 is
    // 6 words, and the stride is 24 bytes.
    size_t stride = (size_t(w) * bpp + 31) / 32 * 4, off = 14 + 40 + masks + 4 * colours;
    kvfuzz::Bytes b = {'B', 'M'};
    // A negative height marks rows stored from the top down. The sizes use its absolute value,
    // while the header field keeps the sign.
    Put32(b, uint32_t(off + stride * size_t(h < 0 ? -h : h))), Put32(b, 0), Put32(b, uint32_t(off));
    Put32(b, 40), Put32(b, uint32_t(w)), Put32(b, uint32_t(h)), Put16(b, 1), Put16(b, uint32_t(bpp));
    Put32(b, compression), Put32(b, 0), Put32(b, 2835), Put32(b, 2835), Put32(b, 0), Put32(b, 0);
    // Red, green and blue masks of 5, 6 and 5 bits.
    if (masks) Put32(b, 0xF800), Put32(b, 0x07E0), Put32(b, 0x001F);
    for (size_t i = 0; i < colours; ++i) Put32(b, uint32_t(i * 0x010305));
    for (size_t i = 0; i < stride * size_t(h < 0 ? -h : h); ++i) b.push_back(uint8_t(i * 7));
    return b;
}
}  // namespace

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds = {
        Encode(1, 1, [](int, int) -> ARGB { return 0xFF102030; }),
        Encode(5, 3, [](int x, int y) -> ARGB { return 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 70); }),
        Encode(17, 9, [](int x, int y) -> ARGB { return uint32_t((x + y) * 15) << 24 | uint32_t(x * 15) << 8; }),
        Encode(40, 30, [](int x, int y) -> ARGB { return 0xFF000000u | uint32_t(x * 6 + y * 0x10300); }),
    };
    // The 24-bit image is the one with a negative height, so the top-down layout has a seed too.
    if (KV_FUZZ_CODEC == 0)
        for (int bpp : {1, 4, 8, 16, 24, 32}) seeds.push_back(Bmp(bpp, 7, bpp == 24 ? -3 : 3, 0));
    if (KV_FUZZ_CODEC == 0) seeds.push_back(Bmp(16, 6, 2, 3));
    return seeds;
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Mine(data, size)) return 0;
    detail::Decoded out;
    // A refused input is a normal result, so only a successful decode is checked. The sides are
    // tested for being positive first, which keeps a negative one from turning into a huge size_t
    // in the product.
    if (detail::DecodeImage(data, size, &out) == Ok &&
        (out.width <= 0 || out.height <= 0 || out.argb.size() != size_t(out.width) * size_t(out.height)))
        kvfuzz::Fail("decoded pixels do not match the decoded size", data, size);
    return 0;
}
