// Pitch at every sampling rate: the engine's rate, note frequencies on streams, oscillators
// and filters compiled in graphs and measured by counting periods, and the band-limited tables.
#include <cmath>
#include <limits>
#include <vector>

#include "components/dsp/Biquad.h"
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/Oscillators.h"
#include "engine/Schematic.h"
#include "engine/StreamFrequency.h"
#include "tests/dsp/graph_fixture.h"
#include "tests/dsp/pitch.h"

using dsptest::Graph;
using dsptest::Sink;
using dsptest::Source;

namespace {

const double kRates[] = {22050, 44100, 48000, 96000};

// The engine's band-limited tables, built before the first test runs: components made later
// find them started and build no copy on a thread of their own while a test renders.
const bool g_engineTablesBuilt = [] {
    g_bWaveTablesStarted = g_bWaveTables2Started = 1;
    BuildWaveTables();
    BuildWaveTables2();
    return true;
}();
void BuildEngineWaveTables() { ASSERT_TRUE(g_engineTablesBuilt); }

// Counts the SampleRateChanged calls it gets.
class RateProbe : public CInstBase {
public:
    RateProbe(CSynth* synth, CInstCustom* parent) : CInstBase(synth, parent, nullptr, 0, 0) {}
    void SampleRateChanged() override { ++calls; }
    int calls = 0;
};

TEST(SampleRate, TheEngineTakesUsableRatesAndTellsItsComponentsOnce)
{
    CSynth synth;
    auto* probe = new RateProbe(&synth, synth.m_pRootModule);
    synth.m_pRootModule->GetSchematic()->AddComponent(probe);
    EXPECT_EQ(synth.GetSampleRate(), 44100.0);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate, after;
        int calls;
    };
    const Case cases[] = {
        {48000, 48000, 1}, {48000, 48000, 1},  // the same rate again: nothing
        {0, 48000, 1},     {-44100, 48000, 1}, {nan, 48000, 1}, {inf, 48000, 1},
        {999, 48000, 1},   {2e6, 48000, 1},    {22050, 22050, 2}, {96000, 96000, 3},
    };
    for (const Case& c : cases) {
        synth.SetSampleRate(c.rate);
        EXPECT_EQ(synth.GetSampleRate(), c.after) << c.rate;
        EXPECT_EQ(probe->calls, c.calls) << c.rate;
    }
}

TEST(SampleRate, NoteFrequenciesAreFractionsOfHalfTheRate)
{
    EXPECT_FLOAT_EQ(VoiceFrequency(nullptr, 69), 440.0f / 22050.0f);  // no engine: 44.1 kHz
    for (double rate : kRates) {
        CSynth synth;
        synth.SetSampleRate(rate);
        EXPECT_FLOAT_EQ(VoiceFrequency(&synth, 69), float(440.0 / (rate / 2))) << rate;
        EXPECT_FLOAT_EQ(VoiceFrequency(&synth, 57), float(220.0 / (rate / 2))) << rate;
        EXPECT_NEAR(StreamFrequencyToHz(&synth, VoiceFrequency(&synth, 81)), 880.0, 1e-3) << rate;
    }
    CSynth synth;
    EXPECT_EQ(VoiceFrequency(&synth, -1), 0.0f);
    EXPECT_EQ(VoiceFrequency(&synth, 128), 0.0f);
}

// Renders lane by lane: out[k] is lane k of the component's output, one value per sample.
std::vector<std::vector<float>> Render(Graph& g, CInstBase* comp, int samples)
{
    std::vector<std::vector<float>> out(4);
    for (int n = 0; n < samples; ++n) {
        g.Run(n, 1);
        for (int k = 0; k < 4; ++k) out[size_t(k)].push_back(g.Out(comp)[k]);
    }
    return out;
}

TEST(Pitch, OscillatorsSoundTheirNotesAtEveryRate)
{
    const int keys[4] = {45, 57, 69, 100};
    const double hz[4] = {110, 220, 440, 2637.0204};
    BuildEngineWaveTables();
    for (short type : {short(33), short(27), short(165)}) {  // Sine, Sawtooth, Triangle
        for (double rate : kRates) {
            SCOPED_TRACE(testing::Message() << "type " << type << " rate " << rate);
            Graph g;
            g.synth.SetSampleRate(rate);
            Source* freq = g.Add<Source>(1);
            CInstBase* osc = g.Create(type);
            Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
            g.Link(freq, 0, osc, 0);
            g.Link(osc, 0, sink, 0);
            g.Build(sink);
            g.SetLanes(freq, VoiceFrequency(&g.synth, keys[0]), VoiceFrequency(&g.synth, keys[1]),
                       VoiceFrequency(&g.synth, keys[2]), VoiceFrequency(&g.synth, keys[3]));
            const auto out = Render(g, osc, int(rate / 2));
            for (int k = 0; k < 4; ++k) {
                // The fundamental alone, so that every period has one rising zero crossing.
                const auto x = type == 33 ? out[size_t(k)] : dsptest::LowPassed(out[size_t(k)], rate, hz[k] * 1.3);
                EXPECT_NEAR(dsptest::CountedFrequency(x, rate, size_t(rate / 20)), hz[k], hz[k] * 1e-4) << "key "
                                                                                                       << keys[k];
            }
        }
    }
}

TEST(Pitch, LowPassCutoffFedFromTheNoteSitsOnTheNotesPitchAtEveryRate)
{
    // A sine at a note through the low-pass whose cutoff is the same note frequency: each section
    // gains Q at its cutoff, so the two give Q^2; a cutoff an octave off would give 0.08 or 1.2.
    // (The lowest cutoff is 0.005 of half the rate: 240 Hz at 96 kHz.)
    const int keys[4] = {60, 69, 81, 93};
    for (double rate : kRates) {
        SCOPED_TRACE(rate);
        Graph g;
        g.synth.SetSampleRate(rate);
        Source* src = g.Add<Source>(2);
        auto* sine = g.Make<CInstSine>(33);
        auto* filter = g.Make<CInstLowPassFilter>(47);
        Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
        g.Link(src, 0, sine, 0);
        g.Link(sine, 0, filter, 0);
        g.Link(src, 0, filter, 1);
        g.Link(src, 1, filter, 2);
        g.Link(filter, 0, sink, 0);
        g.Build(sink);
        g.SetLanes(src, VoiceFrequency(&g.synth, keys[0]), VoiceFrequency(&g.synth, keys[1]),
                   VoiceFrequency(&g.synth, keys[2]), VoiceFrequency(&g.synth, keys[3]), 0);
        g.SetLanes(src, 2, 2, 2, 2, 1);
        const int settle = int(rate / 4), length = int(rate / 8);
        const auto out = Render(g, filter, settle + length);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(dsptest::Peak(out[size_t(k)], size_t(settle)), 4.0f, 0.04f) << "key " << keys[k];
    }
}

// Magnitude of harmonic h in one 2048-sample cycle.
double Harmonic(const float* table, int h)
{
    double re = 0, im = 0;
    for (int j = 0; j < 2048; ++j) {
        re += table[j] * std::cos(2 * M_PI * h * j / 2048);
        im += table[j] * std::sin(2 * M_PI * h * j / 2048);
    }
    return std::hypot(re, im) / 1024;
}

TEST(WaveTables, TableNHoldsNoHarmonicAboveItsTopOne)
{
    // Sawtooth table n: harmonics 1 to n at 1 / k; triangle table n: odd harmonics up to 2n - 1
    // at 1 / k^2. The readers pick tables by these tops, so nothing is read above half the rate.
    BuildEngineWaveTables();
    for (int n : {1, 6, 25, 100, 254}) {
        const float* saw = GetSawWaveTables() + n * kWaveTableLength;
        const float* tri = GetTriangleWaveTables() + n * kWaveTableLength;
        const double saw1 = Harmonic(saw, 1), tri1 = Harmonic(tri, 1);
        const int triTop = 2 * n - 1;
        EXPECT_NEAR(Harmonic(saw, n) / saw1, 1.0 / n, 1e-4) << n;
        EXPECT_NEAR(Harmonic(tri, triTop) / tri1, 1.0 / (double(triTop) * triTop), 1e-5) << n;
        for (int h = n + 1; h <= std::min(n + 40, 1023); ++h) EXPECT_LT(Harmonic(saw, h) / saw1, 1e-5) << n << " " << h;
        for (int h = triTop + 1; h <= std::min(triTop + 40, 1023); ++h)
            EXPECT_LT(Harmonic(tri, h) / tri1, 1e-5) << n << " " << h;
    }
}

}  // namespace
