// The main job's example synth end to end: the design written by kvmkdesign, made into a plug-in
// file by kvmkplugin and played by kvhost at a host rate into a WAV file, which is read back and
// measured: its pitch by counting periods, its peak level, and where notes start and end; and
// played in the test's own process by the host library under the floating-point states a host
// may leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "components/dsp/RiffWave.h"
#include "engine/StreamFrequency.h"
#include "engine/Synth.h"
#include "tests/dsp/pitch.h"
#include "tests/dsp/render_hash.h"
#include "tools/testkit/program.h"
#include "tools/vsthost/host.h"

namespace {

using kvtest::RunProgram;

struct Rendering {
    double rate = 0;
    std::vector<float> left, right;
};

class ExampleSynth : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char dir[] = "/tmp/kvsynthXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        s_dir = dir;
        ASSERT_TRUE(RunProgram({KV_MKDESIGN, "--out", s_dir + "/design.bin"}));
        ASSERT_TRUE(RunProgram({KV_MKPLUGIN, "--template", KV_TEMPLATE, "--out", s_dir + "/synth.so", "--design",
                         s_dir + "/design.bin", "--synth", "--id", "KvEs", "--name", "Example Synth"}));
    }
    static void TearDownTestSuite()
    {
        for (const char* f : {"/design.bin", "/synth.so", "/out.wav"}) unlink((s_dir + f).c_str());
        rmdir(s_dir.c_str());
    }

    // Plays the notes ("t:note:vel:len,...") for seconds at the rate and reads the WAV back.
    static Rendering Play(double rate, const std::string& notes, double seconds, int block = 512,
                          const std::string& plugin = s_dir + "/synth.so")
    {
        Rendering r;
        const std::string wav = s_dir + "/out.wav";
        EXPECT_TRUE(RunProgram({KV_HOST, "--rate", std::to_string(int(rate)), "--block", std::to_string(block), "--play",
                         std::to_string(seconds), "--midi", notes, "--wav", wav, plugin}));
        CRiffWaveFile file;
        EXPECT_EQ(file.Open(wav.c_str(), nullptr, CRiffWaveFile::kModeRead), S_OK) << file.GetError();
        const CWaveFormat& f = file.GetFormat();
        EXPECT_EQ(f.formatTag, CRiffWaveFile::kFormatFloat);
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.samplesPerSec, DWORD(rate));
        std::vector<float> frames(file.GetSize() / 4);
        UINT got = 0;
        EXPECT_EQ(file.Read(reinterpret_cast<BYTE*>(frames.data()), UINT(frames.size() * 4), &got), S_OK);
        r.rate = rate;
        for (size_t i = 0; i + 1 < frames.size(); i += 2) {
            r.left.push_back(frames[i]);
            r.right.push_back(frames[i + 1]);
        }
        EXPECT_EQ(r.left.size(), size_t(std::llround(seconds * rate)));
        return r;
    }
    static size_t At(const Rendering& r, double seconds) { return size_t(seconds * r.rate); }

    static std::string s_dir;
};
std::string ExampleSynth::s_dir;

// The envelope's release, in samples.
const double kReleaseSamples = 6615;

TEST_F(ExampleSynth, KeySixtyNineSounds440HertzAtEveryHostRate)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const Rendering r = Play(rate, "0.1:69:127:0.5", 1.0);
        // The fundamental of the filtered sawtooth, counted over the held part of the note.
        const auto fundamental = dsptest::LowPassed(r.left, rate, 440 * 1.3);
        EXPECT_NEAR(dsptest::CountedFrequency(fundamental, rate, At(r, 0.15), At(r, 0.58)), 440.0, 440 * 2e-4);
        const float peak = dsptest::Peak(r.left);
        EXPECT_GT(peak, 0.05f);
        EXPECT_LT(peak, 1.0f);
        EXPECT_EQ(r.left, r.right);
        // Silent before the note, sounding while it is held, silent once its release is over.
        EXPECT_EQ(dsptest::Peak(r.left, 0, At(r, 0.1)), 0.0f);
        EXPECT_GT(dsptest::Peak(r.left, At(r, 0.55), At(r, 0.6)), 0.03f);
        EXPECT_EQ(dsptest::Peak(r.left, At(r, 0.6) + size_t(kReleaseSamples) + 64), 0.0f);
    }
}

TEST_F(ExampleSynth, NotesPlayAtTheirMidiPitches)
{
    const int keys[] = {45, 57, 64, 76};
    for (int key : keys) {
        SCOPED_TRACE(key);
        const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        const Rendering r = Play(48000, "0.05:" + std::to_string(key) + ":100:0.6", 0.7);
        const auto fundamental = dsptest::LowPassed(r.left, r.rate, hz * 1.3);
        EXPECT_NEAR(dsptest::CountedFrequency(fundamental, r.rate, At(r, 0.15), At(r, 0.6)), hz, hz * 2e-4);
    }
}

TEST_F(ExampleSynth, EightNotesAtFullVelocityStayBelowFullScale)
{
    const char* chords[] = {
        "0.1:48:127:1,0.1:52:127:1,0.1:55:127:1,0.1:60:127:1,0.1:64:127:1,0.1:67:127:1,0.1:72:127:1,0.1:76:127:1",
        "0.1:24:127:1,0.1:36:127:1,0.1:48:127:1,0.1:60:127:1,0.1:72:127:1,0.1:84:127:1,0.1:96:127:1,0.1:108:127:1",
        "0.1:60:127:1,0.1:61:127:1,0.1:62:127:1,0.1:63:127:1,0.1:64:127:1,0.1:65:127:1,0.1:66:127:1,0.1:67:127:1",
    };
    for (const char* chord : chords) {
        SCOPED_TRACE(chord);
        const Rendering r = Play(44100, chord, 1.4);
        const float peak = dsptest::Peak(r.left);
        EXPECT_LT(peak, 1.0f);
        EXPECT_GT(peak, 0.2f);  // the voices do sum
    }
}

TEST_F(ExampleSynth, VelocitySetsTheLevel)
{
    const Rendering loud = Play(44100, "0.1:60:127:0.5", 0.7);
    const Rendering soft = Play(44100, "0.1:60:32:0.5", 0.7);
    const double ratio = dsptest::Peak(loud.left) / dsptest::Peak(soft.left);
    EXPECT_NEAR(ratio, 127.0 / 32.0, 0.05 * 127.0 / 32.0);
}

TEST_F(ExampleSynth, NotesStartAndEndOnTheirSampleWhateverTheHostsBlockSize)
{
    // Events inside a block take effect at their sample: renderings in blocks of any size agree
    // sample for sample.
    const std::string notes = "0.1:69:127:0.3,0.1237:72:90:0.2011,0.3333:76:127:0.05";
    const Rendering a = Play(44100, notes, 0.8, 64);
    for (int block : {1000, 4096}) {
        SCOPED_TRACE(block);
        const Rendering b = Play(44100, notes, 0.8, block);
        ASSERT_EQ(a.left.size(), b.left.size());
        size_t differ = 0;
        for (size_t i = 0; i < a.left.size(); ++i) differ += a.left[i] != b.left[i];
        EXPECT_EQ(differ, 0u);
    }
    // Nothing sounds before the first note; all has ended one release after the last note-off.
    EXPECT_EQ(dsptest::Peak(a.left, 0, At(a, 0.1)), 0.0f);
    EXPECT_GT(dsptest::Peak(a.left, At(a, 0.1), At(a, 0.1) + 256), 0.0f);
    EXPECT_EQ(dsptest::Peak(a.left, At(a, 0.4) + size_t(kReleaseSamples) + 64), 0.0f);
}

// Eleven overlapping notes (three sound processes, voices starting and ending inside blocks,
// releases overlapping new notes), and the hash of their first second's left channel.
const char* const kNotes = "0.01:45:127:0.6,0.02:52:100:0.5,0.05:57:90:0.4,0.0731:60:64:0.3,0.1:64:127:0.5,"
                           "0.12:67:33:0.2,0.15:69:127:0.35,0.2:72:80:0.25,0.21:76:110:0.1,0.3:81:127:0.2,"
                           "0.31:40:70:0.4";
const uint64_t kNotesHash = 0x3774e8f139f404eaull;

// The whole instrument, sample for sample as before: eleven overlapping notes (three sound
// processes, voices starting and ending inside blocks, releases overlapping new notes) in
// blocks of 512 and of 100. A leaner voice engine must render the same bits; a change meant to
// alter the sound puts the hash the failure prints here.
TEST_F(ExampleSynth, RendersAsBeforeBitForBit)
{
    const int keys[] = {45, 52, 57, 60, 64, 67, 69, 72, 76, 81, 40};
    // Keys whose sawtooth table the reciprocal approximation picks the same way everywhere.
    BuildNoteFrequencyTable();
    for (int key : keys)
        ASSERT_TRUE(dsptest::TablePickIsExact(dsptext::kSawPlain, HzToStreamFrequency(nullptr, g_noteFrequencies[key])))
            << key;
    const std::string notes = kNotes;
    for (int block : {512, 100}) {
        SCOPED_TRACE(block);
        const Rendering r = Play(44100, notes, 1.0, block);
        ASSERT_EQ(r.left, r.right);
        EXPECT_GT(dsptest::Peak(r.left), 0.1f);
        dsptest::RenderHash hash;
        hash.Add(r.left.data(), r.left.size());
        EXPECT_EQ(hash.Value(), kNotesHash) << "0x" << std::hex << hash.Value();
    }
}

// The same notes played in this process, as a host plays them, with the floating-point state a
// host may leave (precision, rounding mode, flush to zero) set around the plug-in's calls: the
// instrument renders the same bits, and the host gets its state back.
TEST_F(ExampleSynth, RendersAlikeWhateverFloatStateTheHostLeaves)
{
    struct State {
        const char* name;
        uint16_t x87;
        uint32_t mxcsr;
    };
    const State states[] = {
        {"64-bit precision", 0x037F, 0x1F80},
        {"24-bit precision, upwards", 0x087F, 0x5F80},
        {"towards zero, flush to zero, denormals as zero", 0x0F7F, 0xFFC0},
    };
    std::vector<kvhost::MidiNote> notes;
    std::string error;
    ASSERT_TRUE(kvhost::ParseMidiList(kNotes, notes, error)) << error;
    State own{"own", 0, 0};
    __asm__ __volatile__("fnstcw %0\n\tstmxcsr %1" : "=m"(own.x87), "=m"(own.mxcsr));
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        kvhost::HostConfig config;
        config.sampleRate = 44100;
        config.blockSize = 512;
        kvhost::Host host(config);
        ASSERT_TRUE(host.Load(s_dir + "/synth.so", error)) << error;
        std::vector<float> left;
        State after{"after", 0, 0};
        bool stateKept = true;
        const auto sink = [&](float* const* outputs, int, int frames) {
            left.insert(left.end(), outputs[0], outputs[0] + frames);
            State now{"now", 0, 0};
            __asm__ __volatile__("fnstcw %0\n\tstmxcsr %1" : "=m"(now.x87), "=m"(now.mxcsr));
            stateKept = stateKept && now.x87 == state.x87 && (now.mxcsr & ~0x3Fu) == (state.mxcsr & ~0x3Fu);
            return true;
        };
        __asm__ __volatile__("fclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(state.x87), "m"(state.mxcsr));
        const bool played = host.Play(1.0, notes, sink, error);
        __asm__ __volatile__("fnstcw %0\n\tstmxcsr %1" : "=m"(after.x87), "=m"(after.mxcsr));
        __asm__ __volatile__("fclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(own.x87), "m"(own.mxcsr));
        ASSERT_TRUE(played) << error;
        EXPECT_TRUE(stateKept);
        EXPECT_EQ(after.x87, state.x87);
        EXPECT_EQ(after.mxcsr & ~0x3Fu, state.mxcsr & ~0x3Fu);
        ASSERT_EQ(left.size(), 44100u);
        dsptest::RenderHash hash;
        hash.Add(left.data(), left.size());
        EXPECT_EQ(hash.Value(), kNotesHash) << "0x" << std::hex << hash.Value();
    }
}

// The share of a held note's energy above its seventh harmonic, measured at the harmonics
// (110 Hz, the note A2) on the steady part of the note, as the host's parameter 0 ("Bright")
// leaves it.
double HighHarmonicShare(const std::string& plugin, float bright)
{
    kvhost::HostConfig config;
    config.sampleRate = 44100;
    kvhost::Host host(config);
    std::string error;
    EXPECT_TRUE(host.Load(plugin, error)) << error;
    if (!host.Effect()) return 0;
    AEffect* e = host.Effect();
    e->setParameter(e, 0, bright);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), bright);
    std::vector<kvhost::MidiNote> notes;
    EXPECT_TRUE(kvhost::ParseMidiList("0:45:100:1", notes, error)) << error;
    std::vector<float> left;
    const auto sink = [&](float* const* outputs, int, int frames) {
        left.insert(left.end(), outputs[0], outputs[0] + frames);
        return true;
    };
    EXPECT_TRUE(host.Play(1.0, notes, sink, error)) << error;
    if (left.size() < 44100) return 0;
    // 0.4 s to 0.9 s: past the decay, before the release; a whole number of periods (55).
    const size_t from = 17640, count = 22050;
    double low = 0, high = 0;
    for (int k = 1; k <= 30; ++k) {
        const double w = 2 * M_PI * 110.0 * k / 44100;
        double re = 0, im = 0;
        for (size_t n = 0; n < count; ++n) {
            re += left[from + n] * std::cos(w * double(n));
            im -= left[from + n] * std::sin(w * double(n));
        }
        (k <= 7 ? low : high) += re * re + im * im;
    }
    return high / (low + high);
}

// Bright raises the filter's cutoff: the harmonics above the seventh, which the cutoff at four
// times the note's frequency all but removes, carry many times the share of the energy.
TEST_F(ExampleSynth, BrightMakesTheToneBrighter)
{
    const double dark = HighHarmonicShare(s_dir + "/synth.so", 0.f);
    const double bright = HighHarmonicShare(s_dir + "/synth.so", 1.f);
    EXPECT_GT(bright, 8 * dark) << "dark " << dark << ", bright " << bright;
    EXPECT_GT(bright, 0.01) << "dark " << dark << ", bright " << bright;
}

// A design that kvmkdesign --type makes with a stream type in it plays the type in every voice:
// Stream Add with its second input unlinked adds 0, Stream Min with it keeps the voice's negative
// half, a Sine in place of the sawtooth sounds the note's pitch, and a type that cannot carry the
// voice (Boolean And) is placed unlinked and changes nothing.
TEST_F(ExampleSynth, ADesignWithAGivenTypePlaysIt)
{
    enum class Heard { Same, NegativeHalf, NotePitch };
    struct Case {
        const char* type;
        bool asOscillator;
        Heard heard;
    };
    const Case cases[] = {
        {"15", false, Heard::Same},
        {"439", false, Heard::Same},
        {"86", false, Heard::NegativeHalf},
        {"33", true, Heard::NotePitch},
    };
    const std::string notes = "0.05:69:127:0.5";
    const Rendering plain = Play(44100, notes, 0.8);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        const std::string design = s_dir + "/typed.bin", plugin = s_dir + "/typed.so";
        std::vector<std::string> make = {KV_MKDESIGN, "--out", design, "--type", k.type};
        if (k.asOscillator) make.push_back("--as-oscillator");
        ASSERT_TRUE(RunProgram(make));
        ASSERT_TRUE(RunProgram({KV_MKPLUGIN, "--template", KV_TEMPLATE, "--out", plugin, "--design", design,
                                "--id", "KvTy"}));
        const Rendering r = Play(44100, notes, 0.8, 512, plugin);
        unlink(design.c_str());
        unlink(plugin.c_str());
        ASSERT_EQ(r.left.size(), plain.left.size());
        EXPECT_GT(dsptest::Peak(r.left), 0.05f);
        switch (k.heard) {
        case Heard::Same:
            EXPECT_EQ(r.left, plain.left);
            break;
        case Heard::NegativeHalf:
            for (size_t i = 0; i < r.left.size(); i++) ASSERT_EQ(r.left[i], std::min(plain.left[i], 0.0f)) << i;
            break;
        case Heard::NotePitch:
            EXPECT_NE(r.left, plain.left);
            EXPECT_NEAR(dsptest::CountedFrequency(r.left, r.rate, At(r, 0.15), At(r, 0.5)), 440.0, 440 * 2e-4);
            break;
        }
    }
}

}  // namespace
