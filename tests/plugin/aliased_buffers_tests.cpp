// A host may hand the plug-in's outputs in the buffers of its inputs (processing in place), an
// output in another channel's input, or one buffer for two outputs. Whatever the buffers share,
// every output must hold what it holds when each channel has a buffer of its own, bit for bit: the
// example effect with a stream type of several kinds between its left input and output, and the
// example synth playing notes, in processReplacing and in process, in blocks of the size the host
// announced and in blocks longer than that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/vst/vsthost.h"
#include "platform/win/msgsink.h"
#include "tools/testkit/program.h"
#include "tools/testkit/watched_tests.h"

namespace {

const int kBlock = 256, kBlocks = 4;

// The buffer each channel is handed: an index among the block's buffers.
struct Wiring {
    const char* name;
    std::vector<int> in, out;
};

// What the input channel carries: two tones at levels and pitches of their own, and a slope, so
// that a channel read from the wrong buffer, or read after an output was written there, shows.
float Signal(int channel, int block, int frame) {
    const double t = double(block * kBlock + frame) / 44100.0;
    if (channel == 0) return float(0.5 * std::sin(2 * M_PI * 441.0 * t));
    return float(0.3 * std::sin(2 * M_PI * 1234.5 * t) + 0.001 * frame);
}

// What an output's own buffer holds before a block (process adds to it; processReplacing must
// write it whole).
float Preset(int buffer, int block, int frame) { return 0.25f + 0.01f * float(buffer) - 0.0001f * float(block * kBlock + frame); }

// Fills a buffer before a block.
using Fill = std::function<void(int buffer, int block, float* samples)>;

// The notes the synth plays: on and off at odd frames, some in a later stretch of a block longer
// than the announced size.
struct Note {
    int block, frame;
    unsigned char status, key;
};
const Note kNotes[] = {{0, 37, 0x90, 60}, {1, 201, 0x90, 67}, {2, 100, 0x80, 60}, {3, 130, 0x90, 72}, {3, 250, 0x80, 67}};

// Plays kBlocks blocks of a fresh instance of the file with the buffers wired so, the host having
// announced `announced` frames a block: per output channel, its buffer after each block, block
// after block.
std::vector<std::vector<float>> Render(const std::string& path, const Wiring& wiring, bool replacing, int announced,
                                       const Fill& fill) {
    std::vector<std::vector<float>> heard;
    kv::VstPluginHost host;
    std::string error;
    EXPECT_EQ(host.Load(path, error), kv::kVstLoadOk) << error;
    if (!host.IsLoaded()) return heard;
    host.Open();
    host.SetSampleRate(44100);
    host.SetBlockSize(announced);
    host.Resume();
    AEffect* e = host.Effect();
    EXPECT_EQ(size_t(host.NumInputs()), wiring.in.size());
    EXPECT_EQ(size_t(host.NumOutputs()), wiring.out.size());
    int buffers = 0;
    for (int b : wiring.in) buffers = std::max(buffers, b + 1);
    for (int b : wiring.out) buffers = std::max(buffers, b + 1);
    std::vector<std::vector<float>> memory(static_cast<size_t>(buffers), std::vector<float>(kBlock));
    std::vector<float*> ins, outs;
    for (int b : wiring.in) ins.push_back(memory[size_t(b)].data());
    for (int b : wiring.out) outs.push_back(memory[size_t(b)].data());
    heard.assign(wiring.out.size(), {});
    for (int block = 0; block < kBlocks; ++block) {
        for (int b = 0; b < buffers; ++b) fill(b, block, memory[size_t(b)].data());
        std::vector<VstMidiEvent> events;
        for (const Note& n : kNotes)
            if (n.block == block) {
                VstMidiEvent m{};
                m.type = kVstMidiType;
                m.byteSize = sizeof m;
                m.deltaFrames = n.frame;
                m.midiData[0] = char(n.status);
                m.midiData[1] = char(n.key);
                m.midiData[2] = char(n.status == 0x90 ? 100 : 0);
                events.push_back(m);
            }
        if (!events.empty()) {
            kv::VstEventList list;
            list.Set(events.data(), events.size());
            host.ProcessEvents(list.Events());
        }
        if (replacing)
            e->processReplacing(e, ins.data(), outs.data(), kBlock);
        else
            e->process(e, ins.data(), outs.data(), kBlock);
        for (size_t o = 0; o < outs.size(); ++o) heard[o].insert(heard[o].end(), outs[o], outs[o] + kBlock);
    }
    return heard;
}

// The fill of the wiring: a buffer an input is handed carries that input's signal, one only
// outputs are handed its preset.
Fill FillOf(const Wiring& wiring) {
    return [wiring](int buffer, int block, float* samples) {
        for (size_t i = 0; i < wiring.in.size(); ++i)
            if (wiring.in[i] == buffer) {
                for (int f = 0; f < kBlock; ++f) samples[f] = Signal(int(i), block, f);
                return;
            }
        for (int f = 0; f < kBlock; ++f) samples[f] = Preset(buffer, block, f);
    };
}

// What each output of the wiring must hold: the same instance played with a buffer per channel,
// each output's buffer holding before a block what the wired buffer holds. Outputs handed one
// buffer hold, in replacing mode, the last one's samples; in accumulating mode the buffer's samples
// plus each output's in turn: played again with the later output's buffer holding the sum so far.
std::vector<std::vector<float>> Expected(const std::string& path, const Wiring& wiring, bool replacing, int announced) {
    const int ins = int(wiring.in.size()), outs = int(wiring.out.size());
    Wiring own{"own", {}, {}};
    for (int i = 0; i < ins; ++i) own.in.push_back(i);
    for (int o = 0; o < outs; ++o) own.out.push_back(ins + o);
    const Fill wired = FillOf(wiring);
    // before[o]: what output o's own buffer holds before each block, block after block.
    std::vector<std::vector<float>> before(size_t(outs), std::vector<float>(size_t(kBlock * kBlocks)));
    for (int o = 0; o < outs; ++o)
        for (int block = 0; block < kBlocks; ++block) wired(wiring.out[size_t(o)], block, &before[size_t(o)][size_t(block * kBlock)]);
    std::vector<std::vector<float>> expected;
    for (int pass = 0; pass < outs; ++pass) {
        const Fill fill = [&](int buffer, int block, float* samples) {
            if (buffer < ins) {
                wired(wiring.in[size_t(buffer)], block, samples);
                return;
            }
            std::memcpy(samples, &before[size_t(buffer - ins)][size_t(block * kBlock)], sizeof(float) * kBlock);
        };
        expected = Render(path, own, replacing, announced, fill);
        if (int(expected.size()) != outs) return expected;
        // An output sharing its buffer with an earlier one starts from what the earlier one made.
        bool again = false;
        for (int o = 0; o < outs; ++o)
            for (int p = 0; p < o; ++p)
                if (wiring.out[size_t(o)] == wiring.out[size_t(p)] && before[size_t(o)] != expected[size_t(p)] &&
                    !replacing) {
                    before[size_t(o)] = expected[size_t(p)];
                    again = true;
                }
        if (!again) break;
    }
    // Outputs of one buffer all hold the last one's samples.
    for (int o = 0; o < outs; ++o)
        for (int p = outs - 1; p > o; --p)
            if (wiring.out[size_t(o)] == wiring.out[size_t(p)]) {
                expected[size_t(o)] = expected[size_t(p)];
                break;
            }
    return expected;
}

class AliasedBuffers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kv::MessageSink::SetQuiet(true);
        char dir[] = "/tmp/kv_aliased_XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        s_dir = dir;
    }
    static void TearDownTestSuite() { rmdir(s_dir.c_str()); }
    // The plug-in file of kvmkdesign with the arguments, as an effect or a synth.
    static std::string Make(const std::string& name, std::vector<std::string> args, bool synth) {
        const std::string design = s_dir + "/" + name + ".bin", plugin = s_dir + "/" + name + ".so";
        args.insert(args.begin(), {KV_MKDESIGN, "--out", design});
        EXPECT_TRUE(kvtest::RunProgram(args));
        EXPECT_TRUE(kvtest::RunProgram({KV_MKPLUGIN, "--template", KV_PLUGIN_LIBRARY, "--out", plugin, "--design", design,
                                        synth ? "--synth" : "--effect", "--id", "KvAb"}));
        unlink(design.c_str());
        return plugin;
    }
    static std::string s_dir;
};
std::string AliasedBuffers::s_dir;

TEST_F(AliasedBuffers, EveryOutputHoldsWhatItsOwnBufferWouldWhateverTheBuffersShare) {
    struct Design {
        const char* name;
        std::vector<std::string> args;
        bool synth;
    };
    const Design designs[] = {
        {"effect", {"--effect"}, false},
        {"effect with Stream Add", {"--effect", "--type", "15"}, false},
        {"effect with Stream Min", {"--effect", "--type", "86"}, false},
        {"effect with Delay by One Sample", {"--effect", "--type", "30"}, false},
        {"effect with a Low Pass Filter", {"--effect", "--type", "40"}, false},
        {"effect with Delay", {"--effect", "--type", "77"}, false},
        {"effect with Poly Invert", {"--effect", "--type", "38"}, false},
        {"effect with Poly Tangent", {"--effect", "--type", "44"}, false},
        {"example synth", {}, true},
    };
    int designIndex = 0;
    for (const Design& d : designs) {
        SCOPED_TRACE(d.name);
        kvtest::NextStep(d.name);
        const std::string path = Make("design" + std::to_string(designIndex++), d.args, d.synth);
        // The effect has two inputs and two outputs, the synth one input and two outputs.
        const std::vector<Wiring> wirings =
            d.synth ? std::vector<Wiring>{{"in place", {0}, {0, 1}},
                                          {"crossed: output 1 on input 0", {0}, {1, 0}},
                                          {"one buffer for both outputs, the input's", {0}, {0, 0}},
                                          {"one buffer for both outputs", {0}, {1, 1}}}
                    : std::vector<Wiring>{{"in place", {0, 1}, {0, 1}},
                                          {"crossed", {0, 1}, {1, 0}},
                                          {"one buffer for both outputs, input 0's", {0, 1}, {0, 0}},
                                          {"both inputs in one buffer, the outputs' own", {0, 0}, {1, 2}}};
        bool sounded = false;
        for (const Wiring& w : wirings)
            for (bool replacing : {true, false})
                for (int announced : {kBlock, 64}) {
                    SCOPED_TRACE(std::string(w.name) + (replacing ? ", processReplacing" : ", process") +
                                 ", announced " + std::to_string(announced));
                    const auto heard = Render(path, w, replacing, announced, FillOf(w));
                    const auto expected = Expected(path, w, replacing, announced);
                    ASSERT_EQ(heard.size(), w.out.size());
                    ASSERT_EQ(expected.size(), w.out.size());
                    for (size_t o = 0; o < heard.size(); ++o) {
                        ASSERT_EQ(heard[o].size(), expected[o].size());
                        size_t differ = 0, first = 0;
                        for (size_t i = 0; i < heard[o].size(); ++i)
                            if (std::memcmp(&heard[o][i], &expected[o][i], sizeof(float)) && !differ++) first = i;
                        EXPECT_EQ(differ, 0u) << "output " << o << ", first at frame " << first << ": " << heard[o][first]
                                              << " where its own buffer holds " << expected[o][first];
                        if (replacing)
                            for (float v : heard[o]) sounded = sounded || std::fabs(v) > 0.05f;
                    }
                }
        EXPECT_TRUE(sounded) << "the design sounds nowhere: the table shows nothing";
        unlink(path.c_str());
    }
}

}  // namespace

// In processReplacing every output is written whole, whatever its buffer held before: with each
// channel in a buffer of its own, outputs that held a loud finite value (which the check for
// samples that are not finite would let through) hold, bit for bit, what they hold when their
// buffers were silent, in blocks of the announced size and longer ones, notes splitting them.
TEST_F(AliasedBuffers, ReplacingWritesEveryOutputWhateverItsBufferHeld) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool synth;
    } designs[] = {{"effect", {"--effect"}, false}, {"example synth", {}, true}};
    int designIndex = 0;
    for (const auto& d : designs) {
        SCOPED_TRACE(d.name);
        const std::string path = Make("held" + std::to_string(designIndex++), d.args, d.synth);
        const Wiring own = d.synth ? Wiring{"own", {0}, {1, 2}} : Wiring{"own", {0, 1}, {2, 3}};
        const Fill inputs = FillOf(own);
        auto holding = [&](float value) {
            return [&inputs, &own, value](int buffer, int block, float* samples) {
                if (buffer < int(own.in.size())) return inputs(buffer, block, samples);
                std::fill(samples, samples + kBlock, value);
            };
        };
        for (int announced : {kBlock, 64}) {
            SCOPED_TRACE("announced " + std::to_string(announced));
            const auto silent = Render(path, own, true, announced, holding(0.0f));
            const auto loud = Render(path, own, true, announced, holding(777.0f));
            ASSERT_EQ(silent.size(), own.out.size());
            ASSERT_EQ(loud.size(), own.out.size());
            for (size_t o = 0; o < loud.size(); ++o) {
                size_t differ = 0, first = 0;
                for (size_t i = 0; i < loud[o].size(); ++i)
                    if (std::memcmp(&loud[o][i], &silent[o][i], sizeof(float)) && !differ++) first = i;
                EXPECT_EQ(differ, 0u) << "output " << o << ", first at frame " << first << ": " << loud[o][first]
                                      << " where a silent buffer gives " << silent[o][first];
            }
        }
        unlink(path.c_str());
    }
}
