// Fuzz target of the RIFF WAVE reader (wave files named by a design): the input is the file.
// What it reads lies inside the file, and the data it gives is no more than the file holds.
#include <string>
#include <vector>

#include "components/dsp/RiffWave.h"
#include "platform/win/msgsink.h"
#include "tools/fuzz_platform/fuzz.h"

namespace {
void Put16(kvfuzz::Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(kvfuzz::Bytes& b, uint32_t v) {
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}
// The size field holds the unpadded length. An odd body is followed by one zero byte that the size
// leaves out, so the next chunk still starts at an even offset.
void Chunk(kvfuzz::Bytes& b, const char* id, const kvfuzz::Bytes& body) {
    b.insert(b.end(), id, id + 4);
    Put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
}
kvfuzz::Bytes Wave(uint16_t tag, uint16_t channels, uint16_t bits, int frames, bool extra, bool listFirst) {
    kvfuzz::Bytes fmt;
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, 44100);
    // Bytes per second: 2 channels of 8 bits give 44100 * 2 * 8 / 8 = 88200.
    Put32(fmt, 44100u * channels * bits / 8);
    Put16(fmt, uint16_t(channels * bits / 8));
    Put16(fmt, bits);
    if (extra) {
        // The 22 counts the extension bytes after it, so this fmt body is 16 + 2 + 22 = 40 bytes.
        Put16(fmt, 22);
        for (int i = 0; i < 22; ++i) fmt.push_back(uint8_t(i));
    }
    kvfuzz::Bytes samples;
    for (int i = 0; i < frames * channels * bits / 8; ++i) samples.push_back(uint8_t(i * 37));
    kvfuzz::Bytes body = {'W', 'A', 'V', 'E'};
    if (listFirst) Chunk(body, "LIST", {'I', 'N', 'F', 'O'});
    Chunk(body, "fmt ", fmt);
    Chunk(body, "data", samples);
    kvfuzz::Bytes file;
    // Wrapped last, because the outer size must cover "WAVE" and the finished chunks: 4 + 24 + 88
    // = 116 for the first seed.
    Chunk(file, "RIFF", body);
    return file;
}
}  // namespace

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    return {Wave(1, 1, 16, 40, false, false), Wave(1, 2, 8, 17, false, true), Wave(3, 2, 32, 9, false, false),
            Wave(0xFFFE, 2, 24, 5, true, true)};
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs SetQuiet on the first input only.
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    const std::string path = kvfuzz::ScratchDir() + "/sound.wav";
    // The path is the same for each input, so after a failed write it could still hold an earlier
    // one.
    if (!kvfuzz::WriteFileAtomically(path, data, size)) return 0;
    CRiffWaveFile wave;
    if (wave.Open(path.c_str(), nullptr, CRiffWaveFile::kModeRead) == S_OK) {
        if (wave.GetSize() > size) kvfuzz::Fail("more data than the file holds", data, size);
        if (size_t(wave.GetFormatRecordSize()) > size) kvfuzz::Fail("a format record larger than the file", data, size);
        // The second pass reads again after ResetFile, with its total counted from zero against
        // the same limit.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<BYTE> buffer(997);
            size_t total = 0;
            UINT got = 0;
            do {
                // A failed read ends the pass without adding its count; a successful read of zero
                // bytes ends it too.
                if (wave.Read(buffer.data(), UINT(buffer.size()), &got) != S_OK) break;
                total += got;
            } while (got > 0);
            if (total > wave.GetSize()) kvfuzz::Fail("read more than the data chunk", data, size);
            wave.ResetFile();
        }
        wave.Close();
    }
    kv::MessageSink::Clear();
    return 0;
}
