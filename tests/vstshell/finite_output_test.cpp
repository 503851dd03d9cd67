// The host gets finite samples only: whatever a design computes, a sample that is not a finite
// number (NaN, an infinity) reaches the host's output buffers as 0, in process (the host's own
// samples added in) and processReplacing, on every channel and frame; every finite sample keeps
// its bits. Inside the design nothing changes: a Low Pass Filter with its resonance unlinked still
// computes NaN.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Synth.h"
#include "plugin/PluginEditor.h"
#include "platform/win/execmem.h"
#include "tests/vstshell/shell_fixture.h"
#include "tools/designfile/designfile.h"
#include "tools/testkit/program.h"

using namespace shelltest;

namespace {

float FromBits(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t Bits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// What a design may compute, the finite values at the edges among them.
const float kValues[] = {FromBits(0x7FC00000),  // NaN
                         FromBits(0x7F800001),  // a signalling NaN
                         FromBits(0xFFC00000),  // a negative NaN
                         INFINITY,
                         -INFINITY,
                         FLT_MAX,
                         -FLT_MAX,
                         FromBits(0x00000001),  // the smallest subnormal
                         FromBits(0x80000000),  // -0
                         1.f,
                         -1.5f,
                         FromBits(0x7F7FFFFF)};
const int kValueCount = int(sizeof kValues / sizeof kValues[0]);

float Pattern(int channel, int frame) { return kValues[(frame + 5 * channel) % kValueCount]; }

// Writes the pattern into every output channel (adds it in accumulate mode).
class PatternDesign : public FakeDesign {
public:
    PatternDesign() : FakeDesign(nullptr) {}
    void ProcessBlock(float**, float** outputs, int frames, int offset, BYTE, BYTE replacing) override {
        for (int ch = 0; ch < kChannels; ++ch)
            for (int f = offset; f < offset + frames; ++f)
                outputs[ch][f] = replacing ? Pattern(ch, f) : outputs[ch][f] + Pattern(ch, f);
    }
    static const int kChannels = 3;
};

TEST(FiniteOutput, TheHostGetsFiniteSamplesAndEveryFiniteSampleKeepsItsBits) {
    // An odd number of frames, and buffers that do not start on 16 bytes: the host's own.
    const int kFrames = 37;
    for (bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "processReplacing" : "process");
        auto* design = new PatternDesign;
        std::unique_ptr<TestPlugin> plugin(new TestPlugin(MakeHeader("KvFn"), design, {0, PatternDesign::kChannels, 0, 0}));
        AEffect* e = plugin->getAeffect();
        std::vector<std::vector<float>> storage(PatternDesign::kChannels, std::vector<float>(kFrames + 1));
        std::vector<float*> outs;
        // The host's own samples, which process adds to: finite ones, and a NaN and an infinity.
        auto hostSample = [](int f) { return f == 3 ? NAN : f == 10 ? INFINITY : 1.f; };
        for (auto& channel : storage) {
            for (int f = 0; f < kFrames; ++f) channel[size_t(f) + 1] = hostSample(f);
            outs.push_back(channel.data() + 1);
        }
        if (replacing)
            e->processReplacing(e, nullptr, outs.data(), kFrames);
        else
            e->process(e, nullptr, outs.data(), kFrames);
        int zeroed = 0;
        for (int ch = 0; ch < PatternDesign::kChannels; ++ch)
            for (int f = 0; f < kFrames; ++f) {
                SCOPED_TRACE("channel " + std::to_string(ch) + " frame " + std::to_string(f));
                const float computed = replacing ? Pattern(ch, f) : hostSample(f) + Pattern(ch, f);
                const uint32_t expected = std::isfinite(computed) ? Bits(computed) : 0u;
                EXPECT_EQ(Bits(outs[size_t(ch)][f]), expected);
                zeroed += !std::isfinite(computed);
            }
        EXPECT_GT(zeroed, PatternDesign::kChannels * 5) << "the pattern holds non-finite values";
    }
}

// Writes what its channels hold (replacing mode only).
class ChannelsDesign : public FakeDesign {
public:
    ChannelsDesign() : FakeDesign(nullptr) {}
    void ProcessBlock(float**, float** outputs, int frames, int offset, BYTE, BYTE) override {
        for (int ch = 0; ch < kChannels; ++ch)
            for (int f = offset; f < offset + frames; ++f) outputs[ch][f] = channels[size_t(ch)][size_t(f)];
    }
    static const int kChannels = 2;
    std::vector<std::vector<float>> channels;
};

// One sample that is not finite, at any place of a block (the sixteens, the fours and the samples
// after them), in one channel of finite samples: it becomes 0, every other sample of both channels
// keeps its bits. Quiet channels (no sample as large as 2) and channels whose finite samples
// together set every exponent bit (FLT_MAX beside small ones) alike, wherever the channels start.
TEST(FiniteOutput, ALoneSampleThatIsNotFiniteIsFoundWhereverItIs) {
    const int kFrames = 37;
    auto* design = new ChannelsDesign;
    std::unique_ptr<TestPlugin> plugin(new TestPlugin(MakeHeader("KvFo"), design, {0, ChannelsDesign::kChannels, 0, 0}));
    AEffect* e = plugin->getAeffect();
    const struct {
        const char* what;
        std::vector<float> finite;
    } backgrounds[] = {{"quiet", {0.5f, -0.25f, 1.75f, FromBits(0x80000000), FromBits(0x00000001)}},
                       {"every exponent bit set together", {FLT_MAX, 1.f, -FromBits(0x00800000), 0.375f}}};
    // The channels start 0 to 3 samples past a 16-byte boundary.
    for (int start = 0; start < 4; ++start) {
        for (const auto& background : backgrounds)
            for (float bad : {NAN, -INFINITY})
                for (int at = 0; at < kFrames; ++at) {
                    SCOPED_TRACE(std::string(background.what) + ", frame " + std::to_string(at) + ", " +
                                 std::to_string(bad) + ", start " + std::to_string(start));
                    design->channels.assign(ChannelsDesign::kChannels, std::vector<float>(kFrames));
                    for (int ch = 0; ch < ChannelsDesign::kChannels; ++ch)
                        for (int f = 0; f < kFrames; ++f)
                            design->channels[size_t(ch)][size_t(f)] =
                                background.finite[size_t(f + ch) % background.finite.size()];
                    design->channels[1][size_t(at)] = bad;
                    std::vector<std::vector<float>> storage(ChannelsDesign::kChannels, std::vector<float>(kFrames + 8));
                    std::vector<float*> outs;
                    for (auto& channel : storage) {
                        float* aligned = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(channel.data()) + 15) & ~uintptr_t(15));
                        outs.push_back(aligned + start);
                    }
                    e->processReplacing(e, nullptr, outs.data(), kFrames);
                    for (int ch = 0; ch < ChannelsDesign::kChannels; ++ch)
                        for (int f = 0; f < kFrames; ++f) {
                            const float wrote = design->channels[size_t(ch)][size_t(f)];
                            ASSERT_EQ(Bits(outs[size_t(ch)][f]), std::isfinite(wrote) ? Bits(wrote) : 0u)
                                << "channel " << ch << " frame " << f;
                        }
                }
    }
}

// The example synth with a Low Pass Filter in the voice, its resonance unlinked: the filter
// computes NaN, which the host never gets.
class FiniteOutputOfADesign : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessWindows();
        char dir[] = "/tmp/kvfiniteXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        ASSERT_TRUE(kvtest::RunProgram({KV_MKDESIGN, "--out", m_dir + "/design.bin", "--type", "47"}));
        CSynth synth;
        std::string error;
        CInstCustom* module = kvtools::LoadDesignFile(synth, m_dir + "/design.bin", error);
        ASSERT_NE(module, nullptr) << error;
        CVstEditor::ResetProcessRect();
        InstallDesign(module, "KvLp", 1, "Unguarded filter");
        plugin.reset(new CVstPlugin(HostCallback, 1, 1));
    }
    void TearDown() override {
        EndPlugin(plugin);
        unlink((m_dir + "/design.bin").c_str());
        rmdir(m_dir.c_str());
    }
    std::unique_ptr<CVstPlugin> plugin;
    std::string m_dir;
};

TEST_F(FiniteOutputOfADesign, ALowPassFilterWithoutResonanceComputesNaNThatTheHostNeverGets) {
    WaitForWaveTables();
    AEffect* e = plugin->getAeffect();
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
    e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    const int kFrames = 256, outputs = e->numOutputs;
    ASSERT_GE(outputs, 1);
    std::vector<std::vector<float>> buffers(static_cast<size_t>(outputs), std::vector<float>(kFrames));
    std::vector<float*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    auto countNonFinite = [&] {
        int n = 0;
        for (const auto& b : buffers)
            for (float v : b) n += !std::isfinite(v);
        return n;
    };
    EventBlock notes;
    notes.Midi(0, 0x90, 60, 100);
    notes.Midi(10, 0x90, 67, 100);
    e->dispatcher(e, effProcessEvents, 0, 0, notes.Get(), 0.f);
    for (int block = 0; block < 8; ++block) {
        if (block % 2 == 0) {
            e->processReplacing(e, nullptr, pointers.data(), kFrames);
        } else {
            for (auto& b : buffers) std::fill(b.begin(), b.end(), 0.f);
            e->process(e, nullptr, pointers.data(), kFrames);
        }
        EXPECT_EQ(countNonFinite(), 0) << "block " << block;
    }

    // The same design, run as the plug-in runs it but without the boundary: its notes sound NaN.
    {
        SynthLock lock;
        kv::CodeFloatEnvironment environment;
        plugin->GetDesign()->ProcessBlock(nullptr, pointers.data(), kFrames, 0, 0, 1);
    }
    EXPECT_GT(countNonFinite(), kFrames / 2) << "the filter no longer computes NaN: this test shows nothing";
}

}  // namespace
