// Bitmap pixels, codec round trips, damaged input and start-up counting.
#include <cstdio>
#include <unistd.h>
#include "tests/gdiplus/probe.h"

using namespace Gdiplus;

TEST(Bitmap, StraightAlphaRoundTripIsExact)
{
    // 0x00FF8040 has colour under zero alpha, which premultiplied storage would turn to 0, so an
    // exact return shows that the channels are stored as given.
    const ARGB colours[] = {0x00000000, 0x00FF8040, 0x01FFFFFF, 0x80FF8040, 0x7F123456, 0xFFABCDEF};
    Bitmap b(4, 4, PixelFormat32bppARGB);
    EXPECT_EQ(b.GetPixelFormat(), PixelFormat32bppARGB);
    // The last value, colours[5], stays at (1, 2); the clone checks below rely on it.
    for (ARGB v : colours) {
        ASSERT_EQ(b.SetPixel(1, 2, Color(v)), Ok);
        Color c;
        ASSERT_EQ(b.GetPixel(1, 2, &c), Ok);
        EXPECT_EQ(c.GetValue(), v) << std::hex << v;
    }
    Color c;
    EXPECT_EQ(b.GetPixel(4, 0, &c), InvalidParameter);
    EXPECT_EQ(b.SetPixel(-1, 0, Color(0)), InvalidParameter);

    // Premultiplied storage keeps alpha and comes back straight within rounding.
    Bitmap p(2, 2, PixelFormat32bppPARGB);
    // With alpha 128 the green 128 is stored as 128 * 128 / 255, about 64, and comes back as 64 *
    // 255 / 128, about 127; hence the tolerance of 2.
    p.SetPixel(0, 0, Color(0x80FF8040));
    p.GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetA(), 0x80);
    EXPECT_NEAR(c.GetR(), 0xFF, 2);
    EXPECT_NEAR(c.GetG(), 0x80, 2);

    // Clones keep the pixels, in the same format or converted.
    Bitmap* same = b.Clone(Rect(1, 2, 2, 2), PixelFormat32bppARGB);
    same->GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetValue(), colours[5]);
    delete same;
    Bitmap* pre = b.Clone(Rect(0, 0, 4, 4), PixelFormat32bppPARGB);
    EXPECT_EQ(pre->GetPixelFormat(), PixelFormat32bppPARGB);
    // colours[5] is opaque, and premultiplying by alpha 255 changes nothing, so this comparison
    // can be exact.
    pre->GetPixel(1, 2, &c);
    EXPECT_EQ(c.GetValue(), colours[5]);
    delete pre;
    // The rectangle reaches to 5 in a bitmap 4 wide. Clone still returns an object, which carries
    // the error and has to be deleted.
    Bitmap* outside = b.Clone(Rect(3, 3, 2, 2), PixelFormat32bppARGB);
    EXPECT_EQ(outside->GetLastStatus(), InvalidParameter);
    delete outside;
}

TEST(Bitmap, LockBitsReadsAndWritesStraightPixels)
{
    Bitmap b(3, 2, PixelFormat32bppARGB);
    BitmapData data;
    Rect r(0, 0, 3, 2);
    ASSERT_EQ(b.LockBits(&r, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    // Rows are 3 pixels of 4 bytes with no padding, so index 4 is row 1, column 1.
    static_cast<uint32_t*>(data.Scan0)[4] = 0x40102030;
    // GDI+ promises that writes reach the bitmap only once it is unlocked, so the pixel is read
    // after this.
    EXPECT_EQ(b.UnlockBits(&data), Ok);
    Color c;
    b.GetPixel(1, 1, &c);
    EXPECT_EQ(c.GetValue(), 0x40102030u);
}

struct CodecCase
{
    const char* name;
    const wchar_t* mime;
    bool keepsAlpha; // partial alpha kept exactly
    int tolerance;   // per channel
};

class Codecs : public testing::TestWithParam<CodecCase>
{
};

// 16x16 blocks of flat colours (so lossy coding stays close), with alpha where the codec keeps it.
TEST_P(Codecs, RoundTripThroughStreamAndFile)
{
    const CodecCase& k = GetParam();
    const CLSID* clsid = kvtest::EncoderFor(k.mime);
    ASSERT_NE(clsid, nullptr);
    const ARGB opaque[4] = {0xFFFF0000, 0xFF00C000, 0xFF2040FF, 0xFFFFFFFF};
    const ARGB alpha[4] = {0x80FF0000, 0x00000000, 0xFF2040FF, 0x40FFFFFF};
    // Codecs that cannot keep partial alpha get opaque colours, as a half-transparent source could
    // not come back exactly.
    const ARGB* colours = k.keepsAlpha ? alpha : opaque;
    Bitmap src(32, 24, PixelFormat32bppARGB);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            src.SetPixel(x, y, Color(colours[(x / 16) + 2 * (y / 16)]));

    IStream* stream = SHCreateMemStream(nullptr, 0);
    ASSERT_EQ(src.Save(stream, clsid), Ok);
    ASSERT_GT(stream->GetSize(), 0u);
    // Saving moves the stream's position, so it goes back to the start before decoding.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    Bitmap back(stream);
    // The test gives up its reference here, so the pixel reads below have to work without it.
    stream->Release();
    ASSERT_EQ(back.GetLastStatus(), Ok);
    ASSERT_EQ(back.GetWidth(), 32u);
    ASSERT_EQ(back.GetHeight(), 24u);
    for (int y = 2; y < 24; y += 5)
        for (int x = 2; x < 32; x += 5) {
            if (x % 16 > 13 || y % 16 > 13)
                continue; // keep lossy probes off block edges
            Color c;
            back.GetPixel(x, y, &c);
            ARGB want = colours[(x / 16) + 2 * (y / 16)];
            SCOPED_TRACE(testing::Message() << x << "," << y << std::hex << " got " << c.GetValue() << " want " << want);
            EXPECT_NEAR(c.GetA(), Color(want).GetA(), 0);
            // Under zero alpha the colour is invisible, so a codec is free to change it.
            if (Color(want).GetA() != 0) {
                EXPECT_NEAR(c.GetR(), Color(want).GetR(), k.tolerance);
                EXPECT_NEAR(c.GetG(), Color(want).GetG(), k.tolerance);
                EXPECT_NEAR(c.GetB(), Color(want).GetB(), k.tolerance);
            }
        }

    char path[] = "/tmp/kv_codec_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp has filled in the X's and created the file; only its name is needed from here on,
    // since Save is given the path.
    close(fd);
    std::wstring wpath(path, path + sizeof path - 1);
    ASSERT_EQ(src.Save(wpath.c_str(), clsid), Ok);
    Bitmap fromFile(wpath.c_str());
    // Removed before the checks; on POSIX systems a file still open stays readable without its
    // name.
    std::remove(path);
    EXPECT_EQ(fromFile.GetLastStatus(), Ok);
    EXPECT_EQ(fromFile.GetWidth(), 32u);
}

INSTANTIATE_TEST_SUITE_P(AllFive, Codecs,
                         testing::Values(CodecCase{"bmp", L"image/bmp", true, 0},
                                         CodecCase{"png", L"image/png", true, 0},
                                         CodecCase{"tiff", L"image/tiff", true, 0},
                                         CodecCase{"gif", L"image/gif", false, 0},
                                         CodecCase{"jpeg", L"image/jpeg", false, 8}),
                         [](const testing::TestParamInfo<CodecCase>& i) { return std::string(i.param.name); });

TEST(Codecs, EncodersAreFoundByMimeTypeAndDamagedDataFailsCleanly)
{
    UINT n = 0, size = 0;
    ASSERT_EQ(GetImageEncodersSize(&n, &size), Ok);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(kvtest::EncoderFor(L"image/x-unknown"), nullptr);

    // Encode a real PNG, then feed every truncation and a few corruptions back in.
    Bitmap src(8, 8, PixelFormat32bppARGB);
    for (const wchar_t* mime : {L"image/png", L"image/bmp", L"image/gif", L"image/tiff", L"image/jpeg"}) {
        SCOPED_TRACE(testing::Message() << "codec " << mime);
        IStream* s = SHCreateMemStream(nullptr, 0);
        ASSERT_EQ(src.Save(s, kvtest::EncoderFor(mime)), Ok);
        std::vector<BYTE> bytes(s->GetData(), s->GetData() + s->GetSize());
        s->Release();
        // The cuts are spread over the file: 200 bytes give a step of 5, cutting at 1, 6, 11 and
        // so on, while below 80 bytes the step is 1.
        for (size_t cut = 1; cut < bytes.size(); cut += std::max<size_t>(1, bytes.size() / 40)) {
            IStream* t = SHCreateMemStream(bytes.data(), UINT(cut));
            Bitmap b(t);
            t->Release();
            // A damaged file may still decode, which is accepted; it must not then claim to be
            // wider than the source.
            if (b.GetLastStatus() == Ok) {
                EXPECT_LE(b.GetWidth(), 8u);
            }
        }
        std::vector<BYTE> bad = bytes;
        // The first 8 bytes, the whole of a PNG signature, stay intact so that the damage lies
        // beyond what identifies the format.
        for (size_t i = 8; i < bad.size(); i += 7)
            bad[i] ^= 0x5A;
        IStream* t = SHCreateMemStream(bad.data(), UINT(bad.size()));
        Bitmap b(t);
        t->Release();
        if (b.GetLastStatus() == Ok) {
            EXPECT_LE(b.GetWidth(), 8u);
        }
    }

    // A BMP header claiming a huge image is refused before any allocation.
    BYTE huge[54] = {'B', 'M'};
    // The pixel data starts at 54, after the 14-byte file header and the 40-byte info header.
    huge[10] = 54, huge[14] = 40;
    huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x7F; // width 2^31 - 1
    // Height 1, one plane, 32 bits per pixel: the single row would take (2^31 - 1) * 4 bytes, more
    // than a 32-bit size can hold.
    huge[22] = 1, huge[26] = 1, huge[28] = 32;
    IStream* t = SHCreateMemStream(huge, sizeof huge);
    Bitmap b(t);
    t->Release();
    EXPECT_EQ(b.GetLastStatus(), UnknownImageFormat);
    IStream* junk = SHCreateMemStream(reinterpret_cast<const BYTE*>("not an image"), 12);
    Bitmap j(junk);
    junk->Release();
    EXPECT_EQ(j.GetLastStatus(), UnknownImageFormat);
    Bitmap missing(L"/nonexistent/kv.png");
    EXPECT_EQ(missing.GetLastStatus(), FileNotFound);
}

TEST(Startup, ReferenceCountAndVersion)
{
    // The count may not be 0 here if something else has started GDI+, so the test measures changes
    // against it.
    int before = GdiplusStartupCount();
    GdiplusStartupInput input;
    ULONG_PTR a = 0, b = 0;
    ASSERT_EQ(GdiplusStartup(&a, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&b, &input, nullptr), Ok);
    EXPECT_EQ(GdiplusStartupCount(), before + 2);
    GdiplusShutdown(b);
    GdiplusShutdown(a);
    EXPECT_EQ(GdiplusStartupCount(), before);
    GdiplusStartupInput v2;
    v2.GdiplusVersion = 2;
    ULONG_PTR c = 0;
    EXPECT_EQ(GdiplusStartup(&c, &v2, nullptr), UnsupportedGdiplusVersion);
}

TEST(Codecs, GifReducesManyColoursToAPalette)
{
    Bitmap src(32, 32, PixelFormat32bppARGB);
    // x and y each set a channel of their own, so all 1024 pixels differ, four times what a GIF
    // palette of 256 holds. Values stop at 248, so no BYTE wraps.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            src.SetPixel(x, y, Color(255, BYTE(x * 8), BYTE(y * 8), BYTE((x + y) * 4)));
    IStream* s = SHCreateMemStream(nullptr, 0);
    ASSERT_EQ(src.Save(s, kvtest::EncoderFor(L"image/gif")), Ok);
    s->Seek(0, STREAM_SEEK_SET, nullptr);
    Bitmap back(s);
    s->Release();
    ASSERT_EQ(back.GetLastStatus(), Ok);
    Color a, b;
    src.GetPixel(20, 10, &a);
    back.GetPixel(20, 10, &b);
    EXPECT_EQ(b.GetA(), 255);
    EXPECT_NEAR(b.GetR(), a.GetR(), 24);
    EXPECT_NEAR(b.GetG(), a.GetG(), 24);
    EXPECT_NEAR(b.GetB(), a.GetB(), 24);
}
