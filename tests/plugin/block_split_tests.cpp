// Plug-in files played as a host plays them, in host blocks of several sizes with the transport
// stopped and playing: the notes, which start and end inside blocks, must give the same samples
// bit for bit whatever the blocks are, since the shell splits a host block at each event and
// the voices' control-rate work (every 4th sample, every 256th) must fall on the same frames
// however the calls divide the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/dsp/MidiToPoly.h"
#include "components/dsp/PolyToMono.h"
#include "engine/Factory.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/vst/vsthost.h"
#include "platform/win/msgsink.h"
#include "tests/plugin/pluginfile.h"
#include "tools/testkit/program.h"

namespace {

const short kMidiIn = 73, kMonoOut = 76, kSawtooth = 27, kMultiply = 20, kLowPass = 47, kAdsr = 28;
const short kFloat = 11, kInt = 29, kBoolean = 406;

// A voice whose filter opens with its envelope: MIDI to Poly -> Sawtooth -> Low Pass Filter
// (cutoff = the note's frequency x the envelope x 6, resonance 2) x the ADSR (a short attack and
// decay, so that the peak and the turns fall inside the notes) -> Poly to Mono -> one output.
void MakeFilterEnvelopeFile(const std::string& path) {
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    auto* m = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    synth.m_pRootModule->GetSchematic()->AddComponent(m);
    CInstBase* midi = Place(m, kMidiIn, 2, 2);
    CInstBase* voices = Place(m, kMidiToPolyTypeId, 8, 2);
    Connect(m, midi, voices);
    CInstBase* saw = Place(m, kSawtooth, 16, 2);
    Connect(m, voices, saw, CInstMidiToPoly::kOutFrequency, 0);
    CInstBase* env = Place(m, kAdsr, 16, 20);
    const char* const settings[] = {"37", "301", "0.5", "251"};
    for (int in = 0; in < 4; ++in) Connect(m, Value(m, in == 2 ? kFloat : kInt, 2, 12 + 4 * in, settings[in]), env, 0, in);
    Connect(m, Value(m, kBoolean, 2, 30, "True"), env, 0, 4);
    CInstBase* follow = Place(m, kMultiply, 24, 12);
    Connect(m, voices, follow, CInstMidiToPoly::kOutFrequency, 0);
    Connect(m, env, follow, 0, 1);
    CInstBase* cutoff = Place(m, kMultiply, 30, 12);
    Connect(m, follow, cutoff, 0, 0);
    Connect(m, Value(m, kFloat, 30, 18, "6"), cutoff, 0, 1);
    CInstBase* filter = Place(m, kLowPass, 36, 2);
    Connect(m, saw, filter, 0, 0);
    Connect(m, cutoff, filter, 0, 1);
    Connect(m, Value(m, kFloat, 36, 18, "2"), filter, 0, 2);
    CInstBase* voice = Place(m, kMultiply, 44, 2);
    Connect(m, filter, voice, 0, 0);
    Connect(m, env, voice, 0, 1);
    CInstBase* mix = Place(m, kPolyToMonoTypeId, 52, 2);
    Connect(m, voice, mix);
    Connect(m, mix, Place(m, kMonoOut, 60, 2));
    m->UpdateBoxSize();
    CPluginHeader h;
    h.uniqueId = "KvFe";
    h.instrument = 1;
    h.effectName = "Filter Envelope";
    ASSERT_TRUE(WritePluginFile(path, h, *m));
}

struct Event {
    int frame;
    unsigned char status, key, velocity;
};
// Notes that start and end at odd frames, one of them on the frame another ends.
const Event kEvents[] = {
    {101, 0x90, 60, 127}, {613, 0x90, 67, 90},  {1237, 0x90, 64, 100}, {2999, 0x80, 60, 0},
    {3001, 0x90, 72, 64}, {4444, 0x80, 67, 0},  {5003, 0x80, 64, 0},   {6007, 0x80, 72, 0},
    {6007, 0x90, 48, 127}, {7777, 0x80, 48, 0},
};
const int kFrames = 15000;

// Every sample of the plug-in's first output, played from a fresh instance in host blocks of
// the size, with the transport stopped (the host's position standing at 4410) or playing (from
// 1000 on).
std::vector<float> Render(const std::string& path, int block, bool playing) {
    std::vector<float> samples;
    kv::VstPluginHost host;
    std::string error;
    EXPECT_EQ(host.Load(path, error), kv::kVstLoadOk) << error;
    if (!host.IsLoaded()) return samples;
    VstTimeInfo& time = host.TimeInfo();
    time.sampleRate = 44100;
    time.tempo = 120;
    time.flags = kVstTempoValid;
    host.Open();
    host.SetSampleRate(44100);
    host.SetBlockSize(block);
    host.Resume();
    const int outputs = host.NumOutputs();
    std::vector<std::vector<float>> out(size_t(std::max(outputs, 1)), std::vector<float>(size_t(block)));
    std::vector<float*> channels;
    for (auto& c : out) channels.push_back(c.data());
    std::vector<float> in(static_cast<size_t>(block));
    std::vector<float*> inputs(size_t(std::max(host.NumInputs(), 1)), in.data());
    size_t next = 0;
    for (int pos = 0; pos < kFrames;) {
        const int n = std::min(block, kFrames - pos);
        time.samplePos = playing ? 1000.0 + pos : 4410.0;
        time.flags = kVstTempoValid | (playing ? kVstTransportPlaying : 0) | (pos == 0 ? kVstTransportChanged : 0);
        std::vector<VstMidiEvent> events;
        for (; next < std::size(kEvents) && kEvents[next].frame < pos + n; ++next) {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof e;
            e.deltaFrames = kEvents[next].frame - pos;
            e.midiData[0] = char(kEvents[next].status);
            e.midiData[1] = char(kEvents[next].key);
            e.midiData[2] = char(kEvents[next].velocity);
            events.push_back(e);
        }
        if (!events.empty()) {
            kv::VstEventList list;
            list.Set(events.data(), events.size());
            host.ProcessEvents(list.Events());
        }
        host.Process(inputs.data(), channels.data(), n);
        samples.insert(samples.end(), out[0].begin(), out[0].begin() + n);
        pos += n;
    }
    return samples;
}

class BlockSplits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char dir[] = "/tmp/kv_splits_XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        s_dir = dir;
        ASSERT_TRUE(kvtest::RunProgram({KV_MKDESIGN, "--out", s_dir + "/example.bin"}));
        ASSERT_TRUE(kvtest::RunProgram({KV_MKPLUGIN, "--template", KV_PLUGIN_LIBRARY, "--out", s_dir + "/example.so",
                                        "--design", s_dir + "/example.bin", "--synth", "--id", "KvEs"}));
        MakeFilterEnvelopeFile(s_dir + "/filterenv.so");
    }
    static void TearDownTestSuite() {
        for (const char* f : {"/example.bin", "/example.so", "/filterenv.so"}) unlink((s_dir + f).c_str());
        rmdir(s_dir.c_str());
    }
    static std::string s_dir;
};
std::string BlockSplits::s_dir;

// Each design in host blocks of 1, 3, 7, 37 and 512 frames, the transport stopped and playing,
// against one call per block of 512 with the transport stopped: the same bits. The first note
// starts on its frame.
TEST_F(BlockSplits, NotesRenderTheSameWhateverTheBlocksAndTheTransport) {
    for (const char* design : {"/example.so", "/filterenv.so"}) {
        SCOPED_TRACE(design);
        const std::vector<float> reference = Render(s_dir + design, 512, false);
        ASSERT_EQ(reference.size(), size_t(kFrames));
        EXPECT_EQ(*std::max_element(reference.begin(), reference.begin() + kEvents[0].frame), 0.0f);
        EXPECT_GT(*std::max_element(reference.begin() + kEvents[0].frame, reference.end()), 0.01f);
        for (int block : {1, 3, 7, 37, 512})
            for (bool playing : {false, true}) {
                if (block == 512 && !playing) continue;
                SCOPED_TRACE(std::to_string(block) + (playing ? " frames, playing" : " frames, stopped"));
                const std::vector<float> r = Render(s_dir + design, block, playing);
                ASSERT_EQ(r.size(), reference.size());
                size_t differ = 0, first = 0;
                for (size_t i = 0; i < r.size(); ++i)
                    if (std::memcmp(&r[i], &reference[i], sizeof(float)) && !differ++) first = i;
                EXPECT_EQ(differ, 0u) << "first at frame " << first << ": " << r[first] << " where one call per 512 gives "
                                      << reference[first];
            }
    }
}

}  // namespace
