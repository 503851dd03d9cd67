// The RIFF WAVE reader against files written here in every sample format and damaged in every
// way a file can be, and the wave components in compiled graphs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "components/dsp/RiffWave.h"
#include "components/dsp/WaveComponents.h"
#include "engine/MemValue.h"
#include "platform/win/msgsink.h"
#include "platform/win/resources.h"
#include "tests/dsp/graph_fixture.h"

using dsptest::Graph;
using dsptest::Sink;
using dsptest::Source;

namespace {

typedef std::vector<BYTE> Bytes;

// Low byte first, as RIFF stores its numbers: 0x1234 becomes 34 12. Put32 builds on this by
// writing the low half before the high half.
void Put16(Bytes& b, unsigned v) { b.push_back(BYTE(v)), b.push_back(BYTE(v >> 8)); }
void Put32(Bytes& b, unsigned v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
// Copies exactly four characters and no terminator, so shorter ids have to be filled up with
// spaces, as in "fmt ".
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A chunk with its pad byte when its length is odd.
void PutChunk(Bytes& b, const char* id, const Bytes& body, long long declared = -1)
{
    PutId(b, id);
    // A negative declared size stands for the body's own length. The pad byte is not counted: a
    // 13-byte body is declared as 13 but takes up 14 bytes after the header.
    Put32(b, unsigned(declared >= 0 ? declared : (long long)body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}

struct WavSpec {
    unsigned tag = 1, channels = 2, rate = 44100, bits = 16;
    unsigned fmtSize = 16;  // 16, 18 (with the extra size) or more (extra bytes follow)
    Bytes data;
    std::vector<std::pair<std::string, Bytes>> between;  // chunks between "fmt " and "data"
};

// Builds the body of the "fmt " chunk without its header. The block size rounds the bits up to
// whole bytes: 2 channels of 24 bits give 2 * 3 = 6 bytes a frame, and at 48000 Hz a byte rate of
// 288000.
Bytes FormatBody(const WavSpec& s)
{
    Bytes fmt;
    const unsigned align = s.channels * ((s.bits + 7) / 8);
    Put16(fmt, s.tag), Put16(fmt, s.channels), Put32(fmt, s.rate), Put32(fmt, s.rate * align), Put16(fmt, align),
        Put16(fmt, s.bits);
    // The extra size counts only the bytes behind itself: a chunk of 40 declares 22, and the loop
    // then adds bytes 18 to 39 with values 0xB2 to 0xC7, so that a shifted copy shows up in a
    // comparison.
    if (s.fmtSize >= 18) Put16(fmt, s.fmtSize - 18);
    for (unsigned i = 18; i < s.fmtSize; ++i) fmt.push_back(BYTE(0xA0 + i));
    return fmt;
}

// Several tests patch the result by offset. The RIFF header takes bytes 0 to 11 and the format
// chunk's header 12 to 19, with its body from 20. With a 16-byte format body and nothing in
// between, the "data" id is at 36, its size at 40 and the samples start at 44.
Bytes MakeWav(const WavSpec& s)
{
    Bytes body;
    PutId(body, "WAVE");
    PutChunk(body, "fmt ", FormatBody(s));
    for (const auto& c : s.between) PutChunk(body, c.first.c_str(), c.second);
    PutChunk(body, "data", s.data);
    Bytes file;
    PutChunk(file, "RIFF", body);
    return file;
}

// Samples of the given width: sample i is a distinct pattern.
Bytes Samples(int count, int bytesPerSample)
{
    Bytes b;
    // Byte k of sample i is i * 37 + k * 101 + 3 modulo 256, so sample 0 starts 3, 104 and sample
    // 1 starts 40, 141. A read that is off by a byte or a sample therefore doesn't match. The
    // pattern repeats after 256 samples.
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < bytesPerSample; ++k) b.push_back(BYTE(i * 37 + k * 101 + 3));
    return b;
}

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char path[] = "/tmp/kvwaveXXXXXX";
        m_path = mkdtemp(path) ? path : "/tmp";
    }
    ~TempFolder()
    {
        for (const std::string& f : m_files) unlink(f.c_str());
        rmdir(m_path.c_str());
    }
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string file = m_path + "/" + name;
        FILE* f = fopen(file.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        // Remembered for the destructor, which must empty the folder before rmdir can remove it.
        // Tests write the same name repeatedly: "wb" replaces the old contents, and the second
        // unlink of that name merely fails.
        m_files.push_back(file);
        return file;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

// Reads to the end in requests of the given size. The end is a successful Read that delivers 0
// bytes, not an error code, so every call is expected to return S_OK. The count starts nonzero so
// that a Read which leaves it alone isn't taken for the end.
Bytes ReadAll(CRiffWaveFile& r, UINT piece)
{
    Bytes out;
    std::vector<BYTE> buffer(piece);
    for (;;) {
        UINT got = 12345;
        EXPECT_EQ(r.Read(buffer.data(), piece, &got), S_OK);
        if (got == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return out;
}

// ---- reader -----------------------------------------------------------------------------------

TEST(RiffWaveFile, ReadsBackEveryFormatItWasWrittenIn)
{
    TempFolder dir;
    struct Case {
        const char* name;
        unsigned tag, channels, rate, bits, fmtSize;
        int recordSize;
    };
    // The last two columns are the size of the format chunk in the file and the size of the record
    // the reader hands out. The record has at least 18 bytes because the extra size is present
    // even when the file's chunk stops at 16.
    const Case cases[] = {
        {"pcm8", 1, 1, 8000, 8, 16, 18},           {"pcm16", 1, 2, 44100, 16, 16, 18},
        {"pcm24", 1, 2, 48000, 24, 16, 18},        {"pcm32", 1, 1, 96000, 32, 16, 18},
        {"float16", 3, 2, 44100, 32, 16, 18},      {"float18", 3, 1, 22050, 32, 18, 18},
        {"pcm16_fmt18", 1, 2, 44100, 16, 18, 18},  {"extensible", 0xFFFE, 2, 48000, 24, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavSpec s;
        s.tag = c.tag, s.channels = c.channels, s.rate = c.rate, s.bits = c.bits, s.fmtSize = c.fmtSize;
        // An odd number of frames makes the data of the 8-bit mono case 301 bytes long. That chunk
        // gets a pad byte, which must appear neither in GetSize nor in what is read back.
        s.data = Samples(301, int(c.channels * c.bits / 8));
        const Bytes file = MakeWav(s);
        CRiffWaveFile r;
        ASSERT_EQ(r.Open(dir.Write(std::string(c.name) + ".wav", file).c_str(), nullptr, 1), S_OK) << r.GetError();
        const CWaveFormat& f = r.GetFormat();
        EXPECT_EQ(f.formatTag, c.tag);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.samplesPerSec, c.rate);
        EXPECT_EQ(f.bitsPerSample, c.bits);
        EXPECT_EQ(f.blockAlign, c.channels * c.bits / 8);
        ASSERT_EQ(r.GetFormatRecordSize(), c.recordSize);
        // The record is the chunk's first 16 bytes and the extra size (0 for PCM), then the extra.
        const Bytes fmt = FormatBody(s);
        EXPECT_EQ(0, std::memcmp(r.GetFormatRecord(), fmt.data(), 16));
        EXPECT_EQ(r.GetFormatRecord()[16] | r.GetFormatRecord()[17] << 8, c.recordSize - 18);
        // A chunk of 16 or 18 bytes has nothing at offset 18 to compare. Only the 40-byte case
        // goes further, with 40 - 18 = 22 extra bytes.
        if (c.recordSize > 18) {
            EXPECT_EQ(0, std::memcmp(r.GetFormatRecord() + 18, fmt.data() + 18, size_t(c.recordSize - 18)));
        }
        EXPECT_EQ(r.GetSize(), s.data.size());
        EXPECT_FALSE(r.IsTruncated());
        EXPECT_EQ(ReadAll(r, 1000), s.data);
        // The first pass left the reader at the end of the data, so it has to be rewound before
        // the same bytes can come out again. Pieces of 7 bytes also end in the middle of
        // multi-byte frames.
        ASSERT_EQ(r.ResetFile(), S_OK);
        EXPECT_EQ(ReadAll(r, 7), s.data);  // in odd pieces, after a rewind
    }
}

TEST(RiffWaveFile, FindsItsChunksPastOthersOfAnyLength)
{
    TempFolder dir;
    WavSpec s;
    s.data = Samples(10, 4);
    // The lengths 13 and 1 are odd and bring a pad byte that the reader must step over, or it
    // would look for the next id one byte early. The last chunk is empty, so the next header
    // follows directly.
    s.between = {{"LIST", Bytes(13, 'x')}, {"fact", Bytes(4, 1)}, {"junk", Bytes(1, 0)}, {"odd ", Bytes()}};
    CRiffWaveFile r;
    ASSERT_EQ(r.Open(dir.Write("chunks.wav", MakeWav(s)).c_str(), nullptr, 1), S_OK) << r.GetError();
    EXPECT_EQ(ReadAll(r, 64), s.data);
}

TEST(RiffWaveFile, RefusesDamagedFilesWithAReason)
{
    TempFolder dir;
    WavSpec good;
    good.data = Samples(50, 4);
    const Bytes valid = MakeWav(good);

    // Overwrites bytes in a copy of the valid file without changing its length, so each patched
    // case has exactly one thing wrong with it. Offsets 0, 8 and 12 are the RIFF, WAVE and format
    // ids.
    auto patched = [&](size_t at, std::initializer_list<BYTE> bytes) {
        Bytes b = valid;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    const Bytes goodFmt = FormatBody(good);
    Bytes fmt14;
    // Written by hand because MakeWav has no format body below 16 bytes. The RIFF size is correct
    // at 38: the WAVE id, a header and 14 bytes, then a header and 4 bytes. Only the short format
    // chunk is left to object to.
    PutId(fmt14, "RIFF"), Put32(fmt14, 4 + 8 + 14 + 8 + 4), PutId(fmt14, "WAVE");
    PutChunk(fmt14, "fmt ", Bytes(goodFmt.begin(), goodFmt.begin() + 14));
    PutChunk(fmt14, "data", Bytes(4, 0));
    Bytes noData;
    PutId(noData, "RIFF"), Put32(noData, 4 + 8 + 16), PutId(noData, "WAVE");
    PutChunk(noData, "fmt ", FormatBody(good));
    WavSpec bigExtra = good;  // says 22 extra bytes in a chunk of 18
    bigExtra.tag = 3, bigExtra.fmtSize = 18;
    Bytes extra = MakeWav(bigExtra);
    // Offset 36 is the low byte of the extra size: 12 bytes of RIFF header, 8 of chunk header and
    // 16 of format. The chunk itself ends right after this field.
    extra[12 + 8 + 16] = 22;
    // A chunk before "data" whose size runs past the end of everything.
    WavSpec huge = good;
    huge.between = {{"LIST", Bytes(8, 'y')}};
    Bytes hugeChunk = MakeWav(huge);
    // Offset 40 is the size field of the LIST chunk, whose id is at 36. The new size is
    // 0xFFFFFFF8, and adding the 8-byte header to it wraps to 0 in 32 bits. A reader that steps on
    // in 32-bit arithmetic would come back to 36 again and again.
    hugeChunk[12 + 8 + 16 + 4] = 0xF8, hugeChunk[12 + 8 + 16 + 5] = 0xFF, hugeChunk[12 + 8 + 16 + 6] = 0xFF,
    hugeChunk[12 + 8 + 16 + 7] = 0xFF;

    struct Case {
        const char* name;
        Bytes file;
    };
    // The cut files stop at telling places: 11 bytes is one short of the RIFF header, 30 leaves 10
    // of the 16 format bytes, and 40 keeps the "data" id but not its size.
    const Case cases[] = {
        {"empty", Bytes()},
        {"eleven bytes", Bytes(valid.begin(), valid.begin() + 11)},
        {"not RIFF", patched(0, {'R', 'I', 'F', 'X'})},
        {"not WAVE", patched(8, {'A', 'V', 'I', ' '})},
        {"no fmt", patched(12, {'f', 'm', 'x', ' '})},
        {"fmt of 14 bytes", fmt14},
        {"ends inside fmt", Bytes(valid.begin(), valid.begin() + 12 + 8 + 10)},
        {"extra size beyond its chunk", extra},
        {"no data", noData},
        {"ends before data", Bytes(valid.begin(), valid.begin() + 12 + 8 + 16 + 4)},
        {"huge chunk before data", hugeChunk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRiffWaveFile r;
        EXPECT_EQ(r.Open(dir.Write("bad.wav", c.file).c_str(), nullptr, 1), E_FAIL);
        EXPECT_FALSE(r.GetError().IsEmpty());
        UINT got = 7;
        BYTE buffer[16];
        // A failed Open must leave the reader closed, so Read reports that nothing is open rather
        // than delivering bytes of the refused file.
        EXPECT_EQ(r.Read(buffer, 16, &got), CO_E_NOTINITIALIZED);
    }
}

TEST(RiffWaveFile, DataThatRunsPastTheFileGivesTheBytesThatAreThere)
{
    TempFolder dir;
    WavSpec s;
    s.data = Samples(100, 4);
    struct Case {
        const char* name;
        size_t keep;           // bytes of the file kept
        unsigned riffSize;     // 0: as written
        unsigned dataSize;     // 0: as written
        size_t present;        // data bytes there
    };
    const Bytes full = MakeWav(s);
    // The samples are 100 * 4 = 400 bytes at the very end, without a pad byte, so this is where
    // they start. The data size field is the 4 bytes before it.
    const size_t dataAt = full.size() - 400;
    const Case cases[] = {
        {"cut inside the data", dataAt + 123, 0, 0, 123},
        {"cut after the header", dataAt, 0, 0, 0},
        {"huge data size", full.size(), 0, 0xFFFFFFF0u, 400},
        {"huge RIFF size", full.size(), 0xFFFFFFFFu, 0, 400},
        {"odd data size with no pad", full.size(), 0, 399, 399},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(full.begin(), full.begin() + long(c.keep));
        if (c.riffSize) file[4] = BYTE(c.riffSize), file[5] = BYTE(c.riffSize >> 8), file[6] = BYTE(c.riffSize >> 16),
                        file[7] = BYTE(c.riffSize >> 24);
        if (c.dataSize)
            for (int k = 0; k < 4; ++k) file[dataAt - 4 + size_t(k)] = BYTE(c.dataSize >> (8 * k));
        CRiffWaveFile r;
        ASSERT_EQ(r.Open(dir.Write("cut.wav", file).c_str(), nullptr, 1), S_OK) << r.GetError();
        EXPECT_EQ(r.GetSize(), c.present);
        // The file counts as truncated just when the data chunk declares more than is there: 123
        // of 400 bytes is truncated, while a declared 399 with 400 in the file is not and leaves
        // the last byte unread.
        EXPECT_EQ(r.IsTruncated(), r.GetDeclaredDataSize() > c.present);
        EXPECT_EQ(ReadAll(r, 256), Bytes(s.data.begin(), s.data.begin() + long(c.present)));
    }
}

TEST(RiffWaveFile, AnyCutOrDamagedHeaderStaysInsideTheFile)
{
    // Every length of a file with several chunks, and every header byte set to extreme values:
    // never a read outside the file, never a record or a data size larger than the file.
    TempFolder dir;
    WavSpec s;
    s.tag = 0xFFFE, s.fmtSize = 40, s.bits = 24;
    s.data = Samples(20, 6);
    s.between = {{"LIST", Bytes(5, 'z')}};
    const Bytes full = MakeWav(s);
    const std::string path = dir.Path() + "/fuzz.wav";
    // Writes the bytes over the same path and opens them. A failed ASSERT leaves only this lambda,
    // so the loops below go on with the next file.
    auto check = [&](const Bytes& file) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!file.empty()) fwrite(file.data(), 1, file.size(), f);
        fclose(f);
        CRiffWaveFile r;
        const HRESULT result = r.Open(path.c_str(), nullptr, 1);
        ASSERT_TRUE(result == S_OK || result == E_FAIL);
        // The limits hold after a refused Open as well. For the empty file this means that the
        // record size and the data size must both be 0.
        ASSERT_LE(size_t(r.GetFormatRecordSize()), file.size());
        ASSERT_LE(size_t(r.GetSize()), file.size());
        if (result == S_OK) {
            ASSERT_LE(ReadAll(r, 33).size(), file.size());
        }
    };
    for (size_t n = 0; n <= full.size(); ++n) check(Bytes(full.begin(), full.begin() + long(n)));
    // Everything before the samples: 12 bytes of RIFF header, 48 of format chunk, 14 of padded
    // LIST chunk and 8 of data header, 82 in all. Changing sample bytes would not alter how the
    // file is parsed.
    const size_t headerEnd = full.size() - s.data.size();
    for (size_t at = 0; at < headerEnd; ++at)
        for (BYTE v : {BYTE(0), BYTE(1), BYTE(0x7F), BYTE(0x80), BYTE(0xFF)}) {
            Bytes file = full;
            file[at] = v;
            check(file);
        }
}

TEST(RiffWaveFile, NamesThatAreNoFileAndWaveResources)
{
    TempFolder dir;
    CRiffWaveFile r;
    EXPECT_EQ(r.Open(nullptr, nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(r.Open((dir.Path() + "/missing.wav").c_str(), nullptr, 1), E_FAIL);
    EXPECT_EQ(r.Open(dir.Path().c_str(), nullptr, 1), E_FAIL);  // a folder
    EXPECT_EQ(r.Open("#987654", nullptr, 1), E_FAIL);
    EXPECT_EQ(r.ResetFile(), CO_E_NOTINITIALIZED);

    WavSpec a, b;
    a.data = Samples(8, 4);
    b.data = Samples(3, 4);
    // Static, so that the addresses given to RegisterResource outlive this test. The two files
    // differ in length and so tell which of them was opened: 32 bytes of data against 12.
    static const Bytes wav = MakeWav(a), wave = MakeWav(b);
    kv::RegisterResource("WAV", 987601, wav.data(), wav.size());
    kv::RegisterResource("WAV", 987602, wav.data(), wav.size());
    kv::RegisterResource("WAVE", 987602, wave.data(), wave.size());  // found first
    ASSERT_EQ(r.Open("#987601", nullptr, 1), S_OK) << r.GetError();
    EXPECT_EQ(ReadAll(r, 100), a.data);
    // A plain number works like one with "#". Both resource types have this id, and getting the 12
    // bytes of b shows that "WAVE" is tried before "WAV".
    ASSERT_EQ(r.Open("987602", nullptr, 1), S_OK);
    EXPECT_EQ(ReadAll(r, 100), b.data);
    EXPECT_EQ(r.Read(nullptr, 4, nullptr), E_INVALIDARG);
    EXPECT_EQ(r.Close(), S_OK);
    UINT got = 0;
    BYTE buffer[4];
    EXPECT_EQ(r.Read(buffer, 4, &got), CO_E_NOTINITIALIZED);
}

// ---- Wave File --------------------------------------------------------------------------------

// Answers string requests with its text.
class Text : public CInstBase {
public:
    Text(CSynth* synth, CInstCustom* parent)
        : CInstBase(synth, parent, dsptest::MakeSymbol({}, {PinCode::String}), 0, 0) {}
    CString* R2L_GetString(CString* result, int, int, CInstBase*) override
    {
        *result = text.c_str();
        return result;
    }
    std::string text;
};

// Links a Text that supplies the file name to the player, and both player outputs to a sink.
// Messages are kept quiet during the test and cleared at the start, so a test can count its own;
// the destructor turns quiet mode off again.
struct PlayerGraph {
    PlayerGraph()
    {
        name = g.Add<Text>();
        player = g.Make<CInstWaveFilePlayer>(156);
        sink = g.Add<Sink>(std::vector<int>{PinCode::Mono, PinCode::Mono});
        g.Link(name, 0, player, 0);
        g.Link(player, 0, sink, 0);
        g.Link(player, 1, sink, 1);
        g.Build(sink);
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
    ~PlayerGraph() { kv::MessageSink::SetQuiet(false); }
    void Load(const std::string& file)
    {
        // The name must be in place before the trigger, because that is when the player asks for
        // it and loads the file.
        name->text = file;
        player->L2R_TriggerId(g.Id(), 0);
    }
    Graph g;
    Text* name;
    CInstWaveFilePlayer* player;
    Sink* sink;
    TempFolder dir;
};

Bytes Pcm16(const std::vector<int>& samples)
{
    Bytes b;
    // The mask keeps the two's complement bits of negative samples: -1000 becomes 0xFC18 and is
    // stored as 18 FC.
    for (int v : samples) Put16(b, unsigned(v) & 0xFFFF);
    return b;
}

TEST(WaveFile, PlaysSixteenBitPairsInALoopOfItsBuffers)
{
    PlayerGraph p;
    WavSpec s;
    std::vector<int> samples;
    for (int i = 0; i < 20; ++i) samples.push_back(i % 2 ? -1000 * i : 32767 - i);
    s.data = Pcm16(samples);
    p.Load(p.dir.Write("ten.wav", MakeWav(s)));
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
    EXPECT_EQ(p.player->m_frameCount, 10);
    for (int n = 0; n < 12; ++n) {
        p.g.Run(n, 1);
        // The factor takes 32767 to about 1.0 and -1000 to about -0.0305. The comparison is exact,
        // so the player has to scale with the same float. Frames 10 and 11 lie behind the file's
        // ten and must be silent.
        const float left = n < 10 ? float(samples[size_t(2 * n)]) * 3.0518509e-05f : 0.0f;
        const float right = n < 10 ? float(samples[size_t(2 * n + 1)]) * 3.0518509e-05f : 0.0f;
        EXPECT_EQ(p.g.Out(p.player, 0)[0], left) << n;
        EXPECT_EQ(p.g.Out(p.player, 1)[0], right) << n;
    }
    // The whole buffers loop, whatever the file's length.
    p.player->m_position = CInstWaveFilePlayer::kFrames - 1;
    // Of these two samples the first plays the last frame of the buffers and the second wraps
    // round to frame 0. Out shows the later one, so the file's first sample is expected.
    p.g.Run(0, 2);
    EXPECT_EQ(p.g.Out(p.player, 0)[0], float(samples[0]) * 3.0518509e-05f);
}

TEST(WaveFile, MonoFilesPairUpAndLongFilesStopAtTheBuffers)
{
    PlayerGraph p;
    WavSpec mono;
    mono.channels = 1;
    // Mono samples are taken two at a time as left and right. Five samples make two pairs, 100
    // with 200 and 300 with 400, and the odd fifth is dropped.
    mono.data = Pcm16({100, 200, 300, 400, 500});
    p.Load(p.dir.Write("mono.wav", MakeWav(mono)));
    EXPECT_EQ(p.player->m_frameCount, 2);
    EXPECT_EQ(p.player->m_left[1], 300 * 3.0518509e-05f);
    EXPECT_EQ(p.player->m_right[1], 400 * 3.0518509e-05f);

    WavSpec longFile;
    std::vector<int> samples(size_t(2 * (CInstWaveFilePlayer::kFrames + 100)));
    // The remainder stays below 30000 and so fits a positive 16-bit sample. Frame f holds samples
    // 2f and 2f + 1, which puts the right side of the last frame kept at 2 * kFrames - 1.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int(i % 30000);
    longFile.data = Pcm16(samples);
    p.Load(p.dir.Write("long.wav", MakeWav(longFile)));
    EXPECT_EQ(p.player->m_frameCount, CInstWaveFilePlayer::kFrames);
    EXPECT_EQ(p.player->m_right[CInstWaveFilePlayer::kFrames - 1],
              float((2 * CInstWaveFilePlayer::kFrames - 1) % 30000) * 3.0518509e-05f);
}

TEST(WaveFile, FilesItCannotUseLeaveTheSamplesAndSayWhy)
{
    PlayerGraph p;
    WavSpec good;
    good.data = Pcm16({1000, -1000, 2000, -2000});
    p.Load(p.dir.Write("good.wav", MakeWav(good)));
    ASSERT_EQ(p.player->m_frameCount, 2);
    const float kept = p.player->m_left[1];

    auto spec = [&](unsigned tag, unsigned bits, unsigned channels, unsigned rate) {
        WavSpec s;
        s.tag = tag, s.bits = bits, s.channels = channels, s.rate = rate;
        // All of these files are well formed and carry 256 bytes of data, so the reader can open
        // them and it is the player that turns the format down.
        s.data = Samples(64, 4);
        return MakeWav(s);
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* says;
    };
    const Case cases[] = {
        {"8-bit", spec(1, 8, 2, 44100), "only 16-bit PCM"},
        {"24-bit", spec(1, 24, 2, 44100), "only 16-bit PCM"},
        {"32-bit", spec(1, 32, 2, 44100), "only 16-bit PCM"},
        {"float", spec(3, 32, 2, 44100), "only 16-bit PCM"},
        {"zero channels", spec(1, 16, 0, 44100), "only 16-bit PCM"},
        {"zero hertz", spec(1, 16, 2, 0), "only 16-bit PCM"},
        {"not a wave", Bytes(100, 'x'), "not a RIFF WAVE file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::MessageSink::Clear();
        p.Load(p.dir.Write("bad.wav", c.file));
        ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
        EXPECT_NE(kv::MessageSink::Messages()[0].find(c.says), std::string::npos) << kv::MessageSink::Messages()[0];
        EXPECT_NE(kv::MessageSink::Messages()[0].find("bad.wav"), std::string::npos);
        // The earlier file has to survive every refusal, so the format must be checked before the
        // buffers are touched.
        EXPECT_EQ(p.player->m_frameCount, 2);
        EXPECT_EQ(p.player->m_left[1], kept);
    }
    kv::MessageSink::Clear();
    p.Load(p.dir.Path() + "/missing.wav");
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_NE(kv::MessageSink::Messages()[0].find("no such file"), std::string::npos);

    // A file cut inside its data plays what is there, and says so.
    Bytes cut = MakeWav(good);
    // Removes the second of the two frames while the header still declares 8 bytes.
    cut.resize(cut.size() - 4);
    kv::MessageSink::Clear();
    p.Load(p.dir.Write("cut.wav", cut));
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_NE(kv::MessageSink::Messages()[0].find("ends inside its data: 4 of 8 bytes"), std::string::npos);
    EXPECT_EQ(p.player->m_frameCount, 1);
    EXPECT_EQ(p.player->m_left[0], 1000 * 3.0518509e-05f);
    // Frame 1 held 2000 from the good file until now, so a shorter file must also clear the frames
    // behind its own end.
    EXPECT_EQ(p.player->m_left[1], 0.0f);
}

TEST(WaveFile, SamplesTravelWithTheDesignAndDamagedCountsAreRefused)
{
    CSynth synth;
    CInstWaveFilePlayer a(&synth, nullptr, GetSymbol(156), 0, 0);
    a.m_frameCount = 3;
    for (int i = 0; i < 3; ++i) a.m_left[i] = 0.5f * i, a.m_right[i] = -0.25f * i;
    CMemFile file;
    {
        // The inner block destroys the archive, which flushes its buffer into the file before the
        // length is checked.
        CArchive ar(&file, CArchive::store);
        a.SaveData(ar);
    }
    // A 4-byte count and then two 4-byte floats for each of the 3 pairs: 28 bytes. Frames beyond
    // the count are not stored, which is why loading leaves b.m_left[5] alone.
    EXPECT_EQ(file.GetLength(), 4u + 3 * 8);
    CInstWaveFilePlayer b(&synth, nullptr, GetSymbol(156), 0, 0);
    b.m_left[5] = 9.0f;  // beyond the count: kept
    file.SeekToBegin();
    {
        CArchive ar(&file, CArchive::load);
        b.LoadData(ar, 77);
    }
    EXPECT_EQ(b.m_frameCount, 3);
    EXPECT_EQ(b.m_left[2], 1.0f);
    EXPECT_EQ(b.m_right[2], -0.5f);
    EXPECT_EQ(b.m_left[5], 9.0f);

    // The first two counts lie outside 0 to kFrames, and the third is in range but the record ends
    // before its fourth pair. The count already loaded must stay at 3 each time.
    for (int count : {-1, CInstWaveFilePlayer::kFrames + 1, 4}) {  // 4 pairs in a record of 3
        SCOPED_TRACE(count);
        CMemFile bad;
        {
            CArchive ar(&bad, CArchive::store);
            ar << count;
            for (int i = 0; i < 3; ++i) ar << 1.0f << 1.0f;
        }
        bad.SeekToBegin();
        CArchive ar(&bad, CArchive::load);
        EXPECT_THROW(b.LoadData(ar, 77), CArchiveException*);
        EXPECT_EQ(b.m_frameCount, 3);
    }
}

// ---- Wave Read, Wave Write and Mono Counter ----------------------------------------------------

// Provides a memory block of floats.
class Memory : public CInstBase {
public:
    Memory(CSynth* synth, CInstCustom* parent, int pinCode)
        : CInstBase(synth, parent, dsptest::MakeSymbol({}, {pinCode}), 0, 0) {}
    // Without floats the answer is null, meaning no memory at all. This is the state a new
    // MemoryGraph starts in.
    CMemValue* R2L_GetMem(int, int) override { return floats.empty() && !give ? nullptr : &value; }
    void Set(std::vector<float> v, int bytes = -1)
    {
        floats = std::move(v);
        // The value points straight into the vector, so what Wave Write stores shows up in floats.
        // Replace the contents through Set only, since a reallocation elsewhere would leave this
        // pointer dangling.
        value.m_pData = floats.data();
        value.m_size = bytes >= 0 ? bytes : int(floats.size() * 4);
    }
    std::vector<float> floats;
    CMemValue value;
    bool give = false;
};

// Wave Read and Wave Write share one memory block here, so a test can write through one and read
// through the other. The stereo flag picks the matching pair of components and the pin type of the
// memory.
struct MemoryGraph {
    explicit MemoryGraph(bool stereo)
    {
        memory = g.Add<Memory>(stereo ? PinCode::MemStereo : PinCode::MemMono);
        src = g.Add<Source>(4);  // read index, write index, left, right
        read = g.Create(stereo ? 342 : 349);
        write = g.Create(stereo ? 345 : 355);
        sink = g.Add<Sink>(std::vector<int>{PinCode::Poly, PinCode::Mono});
        g.Link(memory, 0, read, 0);
        g.Link(src, 0, read, 1);
        g.Link(memory, 0, write, 0);
        // Source output n feeds input n of Wave Write. The mono version has no right input, so its
        // links stop at 2.
        for (int in = 1; in <= (stereo ? 3 : 2); ++in) g.Link(src, in, write, in);
        g.Link(read, 0, sink, 0);
        g.Link(write, 0, sink, 1);
        g.Build(sink);
    }
    // Call this after Memory::Set, so that both components fetch the new block before the next
    // Run.
    void Refresh()
    {
        read->L2R_TriggerId(g.Id(), 0);
        write->L2R_TriggerId(g.Id(), 0);
    }
    Graph g;
    Memory* memory;
    Source* src;
    CInstBase* read;
    CInstBase* write;
    Sink* sink;
};

TEST(WaveMemory, WhatWaveWriteStoresWaveReadReadsBackInBothLayouts)
{
    for (bool stereo : {true, false}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        MemoryGraph m(stereo);
        const int frames = 64, width = stereo ? 2 : 1;
        m.memory->Set(std::vector<float>(size_t(frames * width), 0.0f));
        m.Refresh();
        EXPECT_EQ(m.read->R2L_GetFloat(m.g.Id(), 0), float(frames - 1));
        EXPECT_EQ(m.write->R2L_GetFloat(m.g.Id(), 0), float(frames - 1));
        for (int n = 0; n < frames; ++n) {
            // Only the first lane is meant to write. The others carry index 0 and the value 7, so
            // a write from them would leave 7 in frame 0 instead of the expected -3.
            m.g.SetLanes(m.src, float(n), 0, 0, 0, 1);
            m.g.SetLanes(m.src, 0.5f * n - 3, 7, 7, 7, 2);
            m.g.SetLanes(m.src, -0.25f * n, 7, 7, 7, 3);
            m.g.Run(n, 1);
            EXPECT_EQ(m.g.Out(m.write, 0)[0], 0.5f * n - 3);  // the input passes on
        }
        for (int n = 0; n < frames; ++n) {
            EXPECT_EQ(m.memory->floats[size_t(width * n)], 0.5f * n - 3) << n;
            if (stereo) {
                EXPECT_EQ(m.memory->floats[size_t(2 * n + 1)], -0.25f * n) << n;
            }
        }
        // Four lanes read four indexes.
        m.g.SetLanes(m.src, 0, 5, 63, 17, 0);
        m.g.Run(100, 1);
        const float idx[4] = {0, 5, 63, 17};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(m.g.Out(m.read, 0)[k], 0.5f * idx[k] - 3) << k;
            if (stereo) {
                EXPECT_EQ(m.g.Out(m.read, 1)[k], -0.25f * idx[k]) << k;
            }
        }
    }
}

TEST(WaveMemory, IndexesRoundToNearestEvenAndStayInsideTheBlock)
{
    MemoryGraph m(false);
    std::vector<float> v(10);
    for (int i = 0; i < 10; ++i) v[size_t(i)] = 100.0f + i;
    m.memory->Set(v);
    m.Refresh();
    m.g.SetLanes(m.src, 1e9f, 0, 0, 0, 1);  // Wave Write leaves the block alone meanwhile
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float index, want;
    };
    // Halves go to the even neighbour: 2.5 reads frame 2 and gives 102, 3.5 reads frame 4 and
    // gives 104. Indexes outside 0 to 9 are held at the nearer end, and NaN ends up on the last
    // frame.
    const Case reads[] = {{2.5f, 102}, {3.5f, 104}, {-3, 100}, {9.4f, 109}, {50, 109}, {inf, 109}, {-inf, 100}, {nan, 109}};
    for (const Case& c : reads) {
        m.g.SetLanes(m.src, c.index, c.index, c.index, c.index, 0);
        m.g.Run(0, 1);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(m.g.Out(m.read, 0)[k], c.want) << c.index;
    }
    // Writes beyond the last frame are dropped; the output still passes the input on.
    const std::vector<float> before = m.memory->floats;
    for (float index : {10.0f, 1e9f, 9.5f}) {
        m.g.SetLanes(m.src, index, 0, 0, 0, 1);
        m.g.SetLanes(m.src, -1, 0, 0, 0, 2);
        m.g.Run(0, 1);
        EXPECT_EQ(m.g.Out(m.write, 0)[0], -1.0f);
        EXPECT_EQ(m.memory->floats, before) << index;  // 9.5 rounds to 10
    }
    // The two ends differ for writing: too high an index drops the value, while a negative one is
    // raised to 0. The input is still the -1 set in the loop above.
    m.g.SetLanes(m.src, -7, 0, 0, 0, 1);  // below 0 writes the first frame
    m.g.Run(0, 1);
    EXPECT_EQ(m.memory->floats[0], -1.0f);
}

TEST(WaveMemory, WithoutUsableMemoryNothingIsReadOrWritten)
{
    MemoryGraph m(true);
    // Puts a marker straight into the output of Wave Read. Without memory the component must leave
    // its output as it is, so 42 has to be there after the run.
    m.g.SetLanes(m.read, 42, 42, 42, 42, 0);
    m.g.SetLanes(m.src, 1, 1, 1, 1, 0);
    m.g.SetLanes(m.src, 0, 0, 0, 0, 1);
    m.g.SetLanes(m.src, 5, 0, 0, 0, 2);
    m.Refresh();
    m.g.Run(0, 1);
    EXPECT_EQ(m.g.Out(m.read, 0)[0], 42.0f);  // unchanged
    EXPECT_EQ(m.g.Out(m.write, 0)[0], 5.0f);
    EXPECT_EQ(m.read->R2L_GetFloat(m.g.Id(), 0), 0.0f);
    // A stereo block smaller than one frame counts as none.
    m.memory->Set({3.0f}, 4);
    m.Refresh();
    m.g.Run(1, 1);
    EXPECT_EQ(m.g.Out(m.read, 0)[0], 42.0f);
    EXPECT_EQ(m.memory->floats[0], 3.0f);
    // A link change makes Wave Read look again.
    m.memory->Set({1.5f, 2.5f});
    m.read->OnInLinksChanged(0);
    m.g.Run(2, 1);
    // The read index is still 1, but the new block holds a single stereo frame, so the index is
    // held at frame 0.
    EXPECT_EQ(m.g.Out(m.read, 0)[0], 1.5f);
    EXPECT_EQ(m.g.Out(m.read, 1)[0], 2.5f);
}

TEST(MonoCounter, CountsSamplesInEveryLaneAndResets)
{
    Graph g;
    auto* counter = g.Make<CInstMonoCounter>(343);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    g.Link(counter, 0, sink, 0);
    g.Build(sink);
    for (int n = 0; n < 5; ++n) {
        g.Run(n, 1);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(g.Out(counter)[k], float(n));
    }
    counter->L2R_TriggerId(g.Id(), 0);
    // The reset makes the next sample 0 whatever position Run is given, so after two samples the
    // output is 1.
    g.Run(5, 2);
    EXPECT_EQ(g.Out(counter)[2], 1.0f);
    // Here 16777216 + 1 rounds back to 16777216 in a float, so the counter stays where it is
    // instead of wrapping.
    counter->m_counter[0] = 16777216.0f;  // where a float stops counting
    g.Run(7, 2);
    EXPECT_EQ(g.Out(counter)[0], 16777216.0f);
}

}  // namespace
