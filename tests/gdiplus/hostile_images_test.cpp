// Image files as a hostile design would carry them: headers whose lengths wrap, offsets past
// 4 GB, and small files that declare huge images. Each is decoded in a child process whose
// address space leaves little room, over a buffer that ends at an unreadable page, so that a
// read past the data or an allocation for data that does not exist shows as a failure.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/gdiplus_p.h"
#include "probe.h"

using namespace Gdiplus;

namespace
{
typedef std::vector<BYTE> Bytes;

void Put16(Bytes& b, uint32_t v) { b.push_back(BYTE(v)), b.push_back(BYTE(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
void PutBE32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(BYTE(v >> s));
}

// Decodes in a child process and returns the decoder's status, or -1 when the child died.
// The child may grow its address space by `roomMb` at most; the input ends at a page that
// cannot be read.
int DecodeGuarded(const Bytes& bytes, int roomMb = 128)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t span = (bytes.size() + page - 1) / page * page;
        BYTE* map = static_cast<BYTE*>(mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (map == MAP_FAILED || mprotect(map + span, page, PROT_NONE) != 0)
            _exit(100);
        BYTE* data = map + span - bytes.size();
        std::memcpy(data, bytes.data(), bytes.size());
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        if (pages > 0) {
            rlim_t cap = rlim_t(pages) * page + (rlim_t(roomMb) << 20);
            rlimit lim{cap, cap};
            setrlimit(RLIMIT_AS, &lim);
        }
        detail::Decoded out;
        _exit(int(detail::DecodeImage(data, bytes.size(), &out)));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- TIFF files written field by field ------------------------------------------------------

struct TiffField
{
    uint16_t tag, type;
    uint64_t value; // one value, stored in the entry
};
enum { kShort = 3, kLong = 4 };

// A classic (32-bit offsets) little-endian TIFF: header, one directory at 8, then `data`.
// The tag 273 (strip offsets) value 0 stands for "where the data starts".
Bytes ClassicTiff(std::vector<TiffField> fields, const Bytes& data)
{
    uint32_t dataAt = uint32_t(8 + 2 + 12 * fields.size() + 4);
    Bytes b = {'I', 'I', 42, 0};
    Put32(b, 8);
    Put16(b, uint32_t(fields.size()));
    for (const TiffField& f : fields) {
        Put16(b, f.tag), Put16(b, f.type), Put32(b, 1);
        uint64_t v = f.tag == 273 && f.value == 0 ? dataAt : f.value;
        Put32(b, uint32_t(v));
    }
    Put32(b, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// 8-bit grey, uncompressed, one strip of `stripBytes` at the data.
std::vector<TiffField> GreyFields(uint32_t w, uint32_t h, uint32_t stripBytes, uint16_t compression = 1)
{
    return {{256, kLong, w},    {257, kLong, h},         {258, kShort, 8},  {259, kShort, compression},
            {262, kShort, 1},   {273, kLong, 0},         {277, kShort, 1},  {278, kLong, h},
            {279, kLong, stripBytes}};
}

std::vector<TiffField> Without(std::vector<TiffField> fields, uint16_t tag)
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].tag == tag)
            fields.erase(fields.begin() + long(i));
    return fields;
}

// ---- PNG and JPEG ------------------------------------------------------------------------------

uint32_t Crc32(const BYTE* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void PngChunk(Bytes& b, const char* type, const Bytes& body)
{
    PutBE32(b, uint32_t(body.size()));
    size_t at = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    PutBE32(b, Crc32(&b[at], body.size() + 4));
}

// An RGBA PNG of w x h whose image data is one stored (uncompressed) block of `rowBytes` zeros.
Bytes Png(uint32_t w, uint32_t h, size_t rawBytes)
{
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBE32(ihdr, w), PutBE32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    Bytes z = {0x78, 0x01, 0x01, BYTE(rawBytes), BYTE(rawBytes >> 8), BYTE(~rawBytes), BYTE(~rawBytes >> 8)};
    z.insert(z.end(), rawBytes, 0);
    PutBE32(z, uint32_t(rawBytes % 65521) << 16 | 1); // adler-32 of zeros
    PngChunk(b, "IDAT", z);
    PngChunk(b, "IEND", {});
    return b;
}

Bytes Encoded(const wchar_t* mime, int w, int h, ARGB colour)
{
    Bitmap src(w, h, PixelFormat32bppARGB);
    Graphics g(&src);
    SolidBrush brush{Color(colour)};
    g.FillRectangle(&brush, 0, 0, w, h);
    IStream* s = SHCreateMemStream(nullptr, 0);
    EXPECT_EQ(src.Save(s, kvtest::EncoderFor(mime)), Ok);
    Bytes bytes(s->GetData(), s->GetData() + s->GetSize());
    s->Release();
    return bytes;
}

// A JPEG of 8 x 8 pixels whose frame header is changed to declare width x height.
Bytes JpegDeclaring(int width, int height)
{
    Bytes b = Encoded(L"image/jpeg", 8, 8, 0xFF808080);
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = BYTE(height >> 8), b[i + 6] = BYTE(height);
            b[i + 7] = BYTE(width >> 8), b[i + 8] = BYTE(width);
            return b;
        }
    ADD_FAILURE() << "no frame header";
    return b;
}

struct HostileCase
{
    const char* name;
    Bytes bytes;
    int expected; // a Status
};

TEST(HostileImages, DamagedHeadersFailWithoutReadingPastTheDataOrAllocatingForIt)
{
    // A BMP whose header length is near 2^32 over a file of 26 bytes: the length check must not
    // wrap and let the decoder read the fields of a 40-byte header.
    Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0};
    Put32(bmp, 0xFFFFFFF2u);
    bmp.insert(bmp.end(), {1, 0, 1, 0, 1, 0, 32, 0});

    // A top-down BMP whose height is the most negative 32-bit number.
    Bytes lowest = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    for (uint32_t v : {40u, 1u, 0x80000000u}) Put32(lowest, v);
    lowest.insert(lowest.end(), {1, 0, 32, 0});
    lowest.resize(58, 0);

    const Bytes pixels = {0, 85, 170, 255};
    std::vector<TiffField> tiny = GreyFields(10247, 4271, 58);
    std::vector<TiffField> farStrip = GreyFields(2, 2, 4);
    farStrip[5].value = 4000; // strip offsets

    std::vector<HostileCase> cases = {
        {"BMP header length near 2^32", bmp, UnknownImageFormat},
        {"BMP of height -2^31", lowest, UnknownImageFormat},
        {"180-byte TIFF declaring 10247 x 4271", ClassicTiff(tiny, Bytes(58, 7)), UnknownImageFormat},
        {"TIFF declaring 10247 x 4271 without strip sizes", ClassicTiff(Without(tiny, 279), Bytes(58, 7)),
         UnknownImageFormat},
        {"TIFF declaring 10247 x 4271 of LZW data", ClassicTiff(GreyFields(10247, 4271, 58, 5), Bytes(58, 0x80)),
         UnknownImageFormat},
        {"TIFF without strips", ClassicTiff(Without(tiny, 273), Bytes(58, 7)), UnknownImageFormat},
        {"TIFF strip past the end", ClassicTiff(farStrip, pixels), UnknownImageFormat},
        {"PNG declaring 8192 x 8192 over 64 bytes of data", Png(8192, 8192, 64), UnknownImageFormat},
        {"JPEG declaring 8192 x 8192 over one block", JpegDeclaring(8192, 8192), UnknownImageFormat},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeGuarded(c.bytes), c.expected);
    }

    // The well-formed versions of the files above decode, so the failures come from the
    // damage alone.
    std::vector<HostileCase> good = {
        {"TIFF of 2 x 2", ClassicTiff(GreyFields(2, 2, 4), pixels), Ok},
        {"PNG of 4 x 4", Png(4, 4, 4 * 17), Ok},
    };
    for (const HostileCase& c : good) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeGuarded(c.bytes), c.expected);
    }
    detail::Decoded grey;
    ASSERT_EQ(detail::DecodeImage(good[0].bytes.data(), good[0].bytes.size(), &grey), Ok);
    EXPECT_EQ(grey.argb, (std::vector<uint32_t>{0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}));
}

// The memory file behind the TIFF callbacks keeps 64-bit positions: a far seek neither wraps onto
// the data nor lets a read or a write reach outside the buffer.
TEST(HostileImages, MemoryFilePositionsAre64BitAndBounded)
{
    const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint64_t k4G = uint64_t(1) << 32, failed = detail::MemoryFile::kSeekFailed;
    struct SeekCase
    {
        const char* name;
        uint64_t start, offset;
        int whence;
        uint64_t expected;
    };
    const SeekCase seeks[] = {
        {"to 4 GB + 2", 0, k4G + 2, SEEK_SET, k4G + 2},
        {"4 GB forward", 2, k4G, SEEK_CUR, k4G + 2},
        {"back from 4 GB + 2", k4G + 2, uint64_t(-int64_t(k4G)), SEEK_CUR, 2},
        {"4 bytes before the end", 0, uint64_t(-4), SEEK_END, 4},
        {"before the start", 0, uint64_t(-9), SEEK_END, failed},
        {"past 2^63", 0, uint64_t(1) << 63, SEEK_SET, failed},
        {"forward past 2^63", 16, uint64_t(INT64_MAX), SEEK_CUR, failed},
        {"unknown whence", 0, 0, 7, failed},
    };
    for (const SeekCase& c : seeks) {
        SCOPED_TRACE(c.name);
        detail::MemoryFile m;
        m.in = data, m.size = sizeof data, m.pos = c.start;
        EXPECT_EQ(m.Seek(c.offset, c.whence), c.expected);
        EXPECT_EQ(m.pos, c.expected == failed ? c.start : c.expected);
        BYTE got[8] = {0};
        size_t want = m.pos < 8 ? 8 - size_t(m.pos) : 0;
        EXPECT_EQ(m.Read(got, sizeof got), want);
        if (want) {
            EXPECT_EQ(got[0], data[m.pos - want]);
        }
    }

    std::vector<BYTE> out;
    detail::MemoryFile w;
    w.out = &out;
    EXPECT_TRUE(w.Write(data, 4));
    EXPECT_EQ(w.Seek(k4G, SEEK_SET), k4G);
    EXPECT_FALSE(sizeof(size_t) == 4 && w.Write(data, 4)); // cannot grow to 4 GB here
    EXPECT_EQ(w.Seek(2, SEEK_SET), 2u);
    EXPECT_TRUE(w.Write(data, 4));
    EXPECT_EQ(out, (std::vector<BYTE>{1, 2, 1, 2, 3, 4}));
    EXPECT_EQ(w.size, 6u);
}

// Large flat images pack as tightly as their codecs allow and still decode.
TEST(HostileImages, TightlyPackedLargeImagesStillDecode)
{
    for (const wchar_t* mime : {L"image/png", L"image/tiff", L"image/jpeg", L"image/gif", L"image/bmp"}) {
        SCOPED_TRACE(testing::Message() << "codec " << mime);
        Bytes b = Encoded(mime, 2048, 1024, 0xFF3060C0);
        detail::Decoded out;
        ASSERT_EQ(detail::DecodeImage(b.data(), b.size(), &out), Ok);
        EXPECT_EQ(out.width, 2048);
        EXPECT_EQ(out.height, 1024);
        ASSERT_EQ(out.argb.size(), size_t(2048) * 1024);
        Color c(out.argb[size_t(700) * 2048 + 1500]);
        EXPECT_NEAR(c.GetR(), 0x30, 2);
        EXPECT_NEAR(c.GetG(), 0x60, 2);
        EXPECT_NEAR(c.GetB(), 0xC0, 2);
    }
}
} // namespace
