// kvhost's host side against the test plug-in: loading, identity, playing notes, WAV output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tools/vsthost/host.h"

using namespace kvhost;

namespace {

// Midi list and schedule
// ======================

TEST(MidiList, AcceptsNotesWithBlanksAndRejectsBadFields)
{
    std::vector<MidiNote> notes;
    std::string error;
    // Blanks are allowed around entries and around single fields, as in " 64 ", and entries are
    // parted by commas.
    ASSERT_TRUE(ParseMidiList(" 0:60:100:0.5 , 1.25: 64 :1:2", notes, error)) << error;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].time, 1.25);
    EXPECT_EQ(notes[1].note, 64);
    EXPECT_EQ(notes[1].velocity, 1);
    EXPECT_EQ(notes[1].length, 2.0);
    // The vector still holds two notes from the call above, so this also shows that a blank list
    // succeeds and clears the output.
    ASSERT_TRUE(ParseMidiList("  ", notes, error));
    EXPECT_TRUE(notes.empty());

    struct Case
    {
        const char* text;
        const char* error;
    };
    // Entries are counted from 1, and the message quotes the entry's text. A trailing comma makes
    // an empty second entry, so that case names note 2.
    const Case bad[] = {
        {"0:60:100", "MIDI note 1 (\"0:60:100\"): expected time:note:velocity:length"},
        {"0:60:100:1,", "MIDI note 2 (\"\"): expected time:note:velocity:length"},
        {"0:60:100:1:9", "MIDI note 1 (\"0:60:100:1:9\"): expected time:note:velocity:length"},
        {"-1:60:100:1", "MIDI note 1 (\"-1:60:100:1\"): time must be 0 to 86400 seconds"},
        {"nan:60:100:1", "MIDI note 1 (\"nan:60:100:1\"): time must be 0 to 86400 seconds"},
        {"0:128:100:1", "MIDI note 1 (\"0:128:100:1\"): note must be 0 to 127"},
        {"0:6x:100:1", "MIDI note 1 (\"0:6x:100:1\"): note must be 0 to 127"},
        {"0:60:0:1", "MIDI note 1 (\"0:60:0:1\"): velocity must be 1 to 127"},
        {"0:60:100:0", "MIDI note 1 (\"0:60:100:0\"): length must be above 0 and at most 86400 seconds"},
        {"0:60:100:1e9", "MIDI note 1 (\"0:60:100:1e9\"): length must be above 0 and at most 86400 seconds"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(ParseMidiList(c.text, notes, error));
        // The same string serves every case, and the comparison is exact, so each failure has to
        // replace the message before it.
        EXPECT_EQ(error, c.error);
    }
}

TEST(MidiList, ScheduleOrdersByFrameWithNoteOffsFirst)
{
    // The second note starts where the first ends; the very short one still lasts one frame.
    std::vector<MidiNote> notes = {{0.5, 62, 90, 0.5}, {0.0, 60, 100, 0.5}, {2.0, 70, 10, 1e-9}};
    // At 1000 frames a second, 0.5 s is frame 500, where one note ends and the next begins. 1e-9 s
    // comes to no whole frame, so that note off is moved from 2000 to 2001. The input is
    // deliberately out of time order.
    std::vector<TimedMidi> s = ScheduleNotes(notes, 1000.0);
    struct Expected
    {
        long long frame;
        int status, note, velocity;
    };
    const Expected expected[] = {{0, 0x90, 60, 100}, {500, 0x80, 60, 0},  {500, 0x90, 62, 90},
                                 {1000, 0x80, 62, 0}, {2000, 0x90, 70, 10}, {2001, 0x80, 70, 0}};
    // The loop indexes the expected table by the schedule's size, so a mismatch has to end the
    // test here.
    ASSERT_EQ(s.size(), std::size(expected));
    for (size_t i = 0; i < s.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].frame, expected[i].frame);
        EXPECT_EQ(s[i].bytes[0], expected[i].status);
        EXPECT_EQ(s[i].bytes[1], expected[i].note);
        EXPECT_EQ(s[i].bytes[2], expected[i].velocity);
    }
}

// Loading and identity
// ====================

TEST(Host, ReadsTheIdentityOfTheTestPlugIn)
{
    Host host(HostConfig{});
    std::string error;
    ASSERT_TRUE(host.Load(KV_TESTPLUGIN, error)) << error;
    EXPECT_STREQ(host.EntryName(), "VSTPluginMain");
    Identity id = host.ReadIdentity();
    EXPECT_EQ(id.uniqueID, 0x4B765474);
    // The four characters are read from the highest byte down: 0x4B is K, 0x76 is v, 0x54 is T and
    // 0x74 is t.
    EXPECT_EQ(FourCharText(id.uniqueID), "KvTt");
    EXPECT_TRUE(id.synth);
    EXPECT_EQ(id.category, kPlugCategSynth);
    EXPECT_EQ(id.effectName, "Test Tone");
    EXPECT_EQ(id.product, "KV Test Tone");
    EXPECT_EQ(id.vendor, "Korvalumen");
    EXPECT_EQ(id.vendorVersion, 1001);
    EXPECT_EQ(id.vstVersion, 2400);
    EXPECT_EQ(id.numInputs, 0);
    EXPECT_EQ(id.numOutputs, 2);
    EXPECT_FALSE(id.hasEditor);
    EXPECT_TRUE(id.canReplacing);
    EXPECT_EQ(id.programs, (std::vector<std::string>{"Soft", "Loud"}));
    ASSERT_EQ(id.params.size(), 3u);
    EXPECT_EQ(id.params[0].name, "Gain");
    EXPECT_EQ(id.params[0].value, 0.25f);
    EXPECT_TRUE(id.params[0].automatable);
    EXPECT_EQ(id.params[2].label, "bpm");
    EXPECT_FALSE(id.params[2].automatable);
    ASSERT_EQ(id.canDo.size(), 5u);
    EXPECT_EQ(id.canDo[0], (std::pair<std::string, VstInt32>("receiveVstEvents", 1)));
}

TEST(Host, LoadFailuresAreReported)
{
    struct Case
    {
        const char* path;
        const char* error;
    };
    // The cases fail at different stages: the library does not open, its entry returns null, or it
    // opens without a known entry. The last needs the 32-bit math library at this path, since an
    // absent file would give the first message instead.
    const Case cases[] = {
        {"/nonexistent/plugin.so", "cannot load /nonexistent/plugin.so"},
        {KV_TESTPLUGIN_NULL, "VSTPluginMain returned no effect"},
        {"/lib/i386-linux-gnu/libm.so.6", "exports neither VSTPluginMain nor main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Host host(HostConfig{});
        std::string error;
        EXPECT_FALSE(host.Load(c.path, error));
        // Only a part of the message is compared, which leaves room for other text around it.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(host.Effect(), nullptr);
    }
}

TEST(Host, FindsTheOlderEntryName)
{
    Host host(HostConfig{});
    std::string error;
    ASSERT_TRUE(host.Load(KV_TESTPLUGIN_MAIN, error)) << error;
    EXPECT_STREQ(host.EntryName(), "main");
    EXPECT_EQ(host.ReadIdentity().effectName, "Test Tone");
}

// Playing
// =======

TEST(Host, PlaysNotesAtTheirFramesAndCollectsWhatThePlugInSends)
{
    HostConfig config;
    // At this rate one frame is one millisecond, so the note at 0.1 s for 0.2 s covers frames 100
    // to 300.
    config.sampleRate = 1000.0;
    config.blockSize = 64;
    Host host(config);
    std::string error;
    ASSERT_TRUE(host.Load(KV_TESTPLUGIN, error)) << error;

    std::vector<MidiNote> notes;
    ASSERT_TRUE(ParseMidiList("0.1:69:127:0.2", notes, error));
    std::vector<float> left;
    int blocks = 0;
    // Play calls this once a block, and returning true lets it go on. Only the first channel is
    // kept for the checks below.
    auto sink = [&](float* const* outs, int channels, int n) {
        EXPECT_EQ(channels, 2);
        EXPECT_LE(n, 64);
        left.insert(left.end(), outs[0], outs[0] + n);
        ++blocks;
        return true;
    };
    ASSERT_TRUE(host.Play(0.5, notes, sink, error)) << error;
    ASSERT_EQ(left.size(), 500u);
    // Seven blocks of 64 make 448 frames, and an eighth of 52 completes the 500. That short block
    // is why the sink accepts fewer than 64 frames.
    EXPECT_EQ(blocks, 8);

    // Silent before the note on at frame 100 and after the note off at frame 300.
    auto peak = [&](size_t from, size_t to) {
        float p = 0;
        for (size_t i = from; i < to; ++i)
            p = std::max(p, std::fabs(left[i]));
        return p;
    };
    // The end of the range is exclusive, so frame 100 itself is still expected to be zero and the
    // tone is looked for from 101.
    EXPECT_EQ(peak(0, 101), 0.f);
    EXPECT_GT(peak(101, 300), 0.2f);
    EXPECT_EQ(peak(300, 500), 0.f);

    const HostRecord& r = host.Record();
    ASSERT_EQ(r.midiOutCount, 1);
    EXPECT_EQ((unsigned char)r.midiOut[0].midiData[0], 0x90);
    EXPECT_EQ(r.midiOut[0].midiData[1], 69 + 12);
    // Offsets count from the start of a block. Frame 100 lies in the second block, which begins at
    // 64, so the event is at 36.
    EXPECT_EQ(r.midiOut[0].deltaFrames, 100 - 64);
    ASSERT_EQ(r.automation.size(), 1u);
    EXPECT_EQ(r.automation[0].first, 1);
    EXPECT_FLOAT_EQ(r.automation[0].second, 1.f);
    // At least one request for each of the eight blocks.
    EXPECT_GE(r.timeRequests, 8);

    // The plug-in read the host's tempo from the time information.
    Identity id = host.ReadIdentity();
    // The config above sets no tempo, so 120 is the host's default reaching the plug-in.
    EXPECT_EQ(id.params[2].display, "120");
    EXPECT_FLOAT_EQ(id.params[1].value, 1.f);
}

TEST(Host, TimeInfoFollowsThePlayPosition)
{
    HostConfig config;
    config.sampleRate = 48000.0;
    // 480 frames at 48000 Hz last 10 ms, so one second is exactly 100 blocks.
    config.blockSize = 480;
    Host host(config);
    std::string error;
    ASSERT_TRUE(host.Load(KV_TESTPLUGIN, error)) << error;
    std::vector<VstTimeInfo> seen;
    auto sink = [&](float* const*, int, int) {
        // Stores a copy for each block. The sink runs before the position moves on: entry 50 must
        // read 50 * 480 = 24000, the start of its own block.
        seen.push_back(host.TimeInfo());
        return true;
    };
    ASSERT_TRUE(host.Play(1.0, {}, sink, error));
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_TRUE(seen[0].flags & kVstTransportChanged);
    EXPECT_FALSE(seen[1].flags & kVstTransportChanged);
    const VstTimeInfo& t = seen[50];
    EXPECT_EQ(t.samplePos, 24000.0);
    EXPECT_EQ(t.sampleRate, 48000.0);
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_DOUBLE_EQ(t.ppqPos, 1.0);  // half a second at 120 bpm
    EXPECT_EQ(t.flags & (kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid),
              kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid);
    EXPECT_FALSE(host.TimeInfo().flags & kVstTransportPlaying) << "stopped after playing";
}

TEST(Host, AStoreFailureStopsPlaying)
{
    Host host(HostConfig{});
    std::string error;
    ASSERT_TRUE(host.Load(KV_TESTPLUGIN, error)) << error;
    int blocks = 0;
    // The sink returns true for blocks 1 and 2 and false for block 3. A count of exactly 3 shows
    // that Play asks for no block after a refusal.
    EXPECT_FALSE(host.Play(1.0, {}, [&](float* const*, int, int) { return ++blocks < 3; }, error));
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(error, "the rendered audio could not be stored");
}

// WAV
// ===

std::vector<unsigned char> ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector,
    // which the caller's size check catches.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

unsigned long U32(const std::vector<unsigned char>& b, size_t at)
{
    // Reads little-endian without a bounds check, so the size must be checked first. The top byte
    // is widened before its shift because a value of 128 or more would reach the sign bit of an
    // int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((unsigned long)b[at + 3] << 24);
}

TEST(Wav, WritesInterleavedFloatsWithPatchedSizes)
{
    std::string path = ::testing::TempDir() + "kvhost_test.wav";
    WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.Open(path, 2, 48000, error)) << error;
    // The blocks differ in length, two frames and then one, so the sizes in the header must add up
    // over several writes.
    float l1[] = {0.5f, -0.5f}, r1[] = {0.25f, -0.25f}, l2[] = {1.f}, r2[] = {-1.f};
    float* block1[] = {l1, r1};
    float* block2[] = {l2, r2};
    ASSERT_TRUE(wav.Write(block1, 2, error));
    ASSERT_TRUE(wav.Write(block2, 1, error));
    ASSERT_TRUE(wav.Close(error)) << error;

    std::vector<unsigned char> b = ReadFile(path);
    // The header is 12 bytes of RIFF and WAVE, 26 of fmt, 12 of fact and 8 of data header, 58 in
    // all. Three frames of two 4-byte samples add 24.
    ASSERT_EQ(b.size(), 58u + 24u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32(b, 16), 18u);
    EXPECT_EQ(b[20] | (b[21] << 8), 3) << "IEEE float";
    EXPECT_EQ(b[22] | (b[23] << 8), 2);
    EXPECT_EQ(U32(b, 24), 48000u);
    EXPECT_EQ(U32(b, 28), 48000u * 8u);
    EXPECT_EQ(b[32] | (b[33] << 8), 8);
    EXPECT_EQ(b[34] | (b[35] << 8), 32);
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "fact");
    // The fact chunk counts frames per channel, so it holds 3 and not the 6 samples written.
    EXPECT_EQ(U32(b, 46), 3u);
    EXPECT_EQ(std::string(b.begin() + 50, b.begin() + 54), "data");
    EXPECT_EQ(U32(b, 54), 24u);
    float samples[6];
    std::memcpy(samples, b.data() + 58, sizeof samples);
    // Left and right alternate frame by frame across both blocks. The values are exact in binary,
    // so plain equality works.
    EXPECT_EQ(std::vector<float>(samples, samples + 6),
              (std::vector<float>{0.5f, 0.25f, -0.5f, -0.25f, 1.f, -1.f}));
    std::remove(path.c_str());
}

TEST(Wav, RefusesWhatItCannotWrite)
{
    WavWriter wav;
    std::string error;
    EXPECT_FALSE(wav.Open(::testing::TempDir() + "x.wav", 0, 44100, error));
    // With 4-byte samples, 16383 channels make a frame of 65532 bytes, which still fits the
    // header's 16-bit frame size; 16384 would need 65536.
    EXPECT_EQ(error, "a WAV file needs 1 to 16383 channels, not 0");
    EXPECT_FALSE(wav.Open("/nonexistent/dir/x.wav", 2, 44100, error));
    EXPECT_NE(error.find("cannot write /nonexistent/dir/x.wav"), std::string::npos);
}

}  // namespace
