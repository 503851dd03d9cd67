// Delay, Pitch to Freq and Poly Display: their texts against numeric models, and the components
// in compiled graphs with the engine's post-block list.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/dsp/Converters.h"
#include "components/dsp/Delay.h"
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/PolyDisplay.h"
#include "components/dsp/StreamTexts.h"
#include "engine/Factory.h"
#include "engine/Schematic.h"
#include "engine/StreamFrequency.h"
#include "platform/win/msgsink.h"
#include "tests/dsp/dsp_runner.h"
#include "tests/dsp/graph_fixture.h"
#include "tests/gdiplus/probe.h"

using dsptest::Graph;
using dsptest::Runner;
using dsptest::Sink;
using dsptest::Source;
using dsptest::Values;

namespace {

// ---- Delay ------------------------------------------------------------------------------------

TEST(DelayText, LaneZeroComesOutLengthSamplesLater)
{
    // The output for sample n is the input of sample n - length: at length 7, sample 7 returns
    // in[0], and samples 0 to 6 return the zeros the ring was filled with. The 100 samples wrap
    // even the longest line, 40, twice.
    for (int32_t length : {1, 2, 7, 40}) {
        SCOPED_TRACE(length);
        std::vector<float> ring(dsptext::kDelayRingSize, 0.0f);
        int32_t index = 0;
        Runner r;
        // The text is built around the addresses of index, ring and length, so the running code
        // changes these locals directly. They have to outlive the samples run below.
        r.Compile(dsptext::DelayText(&index, ring.data(), &length));
        // Marks every lane before the first sample, so that a write to lane 1 of the output would
        // show in the check after the loop.
        r.Set("out0", -1, -1, -1, -1);
        std::vector<float> in, out;
        for (int n = 0; n < 100; ++n) {
            // Neighbouring inputs differ by 1.25 or by -11.75, so a delay one sample off cannot
            // pass. Quarter steps are exact in single precision, which allows the comparison with
            // EXPECT_EQ.
            const float x = float(n % 13) - 6.0f + 0.25f * float(n);
            r.Set("in0", x, 99, 99, 99);
            r.Sample(n);
            in.push_back(x);
            out.push_back(r.F("out0")[0]);
            ASSERT_GE(index, 0);
            ASSERT_LT(index, length);
        }
        for (int n = 0; n < 100; ++n) EXPECT_EQ(out[size_t(n)], n >= length ? in[size_t(n - length)] : 0.0f) << n;
        EXPECT_EQ(r.F("out0")[1], -1.0f);  // only lane 0 is delayed
    }
}

TEST(DelayText, AnIndexBeyondTheRingStaysInsideIt)
{
    std::vector<float> ring(dsptext::kDelayRingSize, 0.0f);
    ring[5] = 3.5f;
    // Three whole rings plus 5 comes down to slot 5. The slot is read before it is written: the
    // old 3.5 goes out, then the input 1.0 takes its place.
    int32_t index = dsptext::kDelayRingSize * 3 + 5, length = 40000;
    Runner r;
    r.Compile(dsptext::DelayText(&index, ring.data(), &length));
    r.SetAll("in0", 1.0f);
    r.Sample(0);
    EXPECT_EQ(r.F("out0")[0], 3.5f);
    EXPECT_EQ(ring[5], 1.0f);
}

TEST(Delay, LengthFromTheDesignIsBoundedAndEveryChangeSilencesTheLine)
{
    Graph g;
    Source* src = g.Add<Source>(1);
    Values* ns = g.Add<Values>(std::vector<int>{PinCode::Int});
    auto* delay = g.Make<CInstDelay>(77);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Mono});
    g.Link(src, 0, delay, 0);
    g.Link(ns, 0, delay, 1);
    g.Link(delay, 0, sink, 0);
    // Linking the length pin reads nothing by itself: the component still has its initial length.
    EXPECT_EQ(delay->m_length, 40000);
    g.Build(sink);

    struct Case {
        float ns;
        int length;
    };
    // Zero and negative lengths are raised to 1, 200000 is cut to the maximum, 131071 passes
    // unchanged, and 3.9 is truncated to 3.
    const Case cases[] = {{5, 5}, {0, 1}, {-7, 1}, {200000, CInstDelay::kMaxLength}, {131071, 131071}, {3.9f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        g.SetLanes(src, 1.0f, 0, 0, 0);
        // These ones would come out during the silent stretch below if the change of length left
        // the old contents in the line.
        g.Run(0, 20);  // fill the line with ones
        ns->floats[0] = c.ns;
        delay->L2R_TriggerId(g.Id(), 1);
        EXPECT_EQ(delay->m_length, c.length);
        EXPECT_EQ(delay->m_index, 0);
        // An impulse after the change comes out c.length samples later, after silence.
        const int span = std::min(c.length, 12);
        // The span includes the sample on which a short delay answers: with length 5 it runs n = 0
        // to 5 and expects the 1.0 at 5. For lengths above 12 only the silence of the first 13
        // samples is checked.
        for (int n = 0; n <= span; ++n) {
            g.SetLanes(src, n == 0 ? 1.0f : 0.0f, 0, 0, 0);
            g.Run(n, 1);
            EXPECT_EQ(g.Out(delay)[0], n == c.length ? 1.0f : 0.0f) << n;
        }
    }
}

TEST(Delay, LoadReadsTheLengthAndAnyInputChangeDoesToo)
{
    Graph g;
    Values* ns = g.Add<Values>(std::vector<int>{PinCode::Int});
    auto* delay = g.Make<CInstDelay>(77);
    g.Link(ns, 0, delay, 1);
    ns->floats[0] = 300;
    delay->AfterLoad();
    EXPECT_EQ(delay->m_length, 300);
    ns->floats[0] = 12;
    // The trigger names input 0, the audio pin, yet the length is read again from input 1.
    delay->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(delay->m_length, 12);

    // Without an engine nothing is read; with fewer than two inputs the request is refused.
    CInstDelay loose(nullptr, nullptr, GetSymbol(77), 0, 0);
    loose.L2R_TriggerId(1, 1);
    EXPECT_EQ(loose.m_length, 40000);
    // This one does have an engine, so the refusal comes from the missing second input. The
    // exception is thrown as a pointer and has to be caught as one.
    CInstDelay oneInput(&g.synth, nullptr, dsptest::MakeSymbol({PinCode::Mono}, {PinCode::Mono}), 0, 0);
    EXPECT_THROW(oneInput.UpdateLength(), CInvalidArgException*);
}

// ---- Pitch to Freq ----------------------------------------------------------------------------

TEST(PitchToFreqText, DeclarationsAtFortyFourPointOneKilohertz)
{
    // a4 is 440 Hz as a fraction of half the sample rate, 440 / 22050. The constants over6 to
    // overf12 are 1/3! to 1/12!, the factors of the exponential series; at ten decimals 1/12!
    // keeps just two digits, 21.
    EXPECT_EQ(std::string(dsptext::PitchToFreqDeclarations(440.0f / 22050.0f).GetString()),
              "float over12=0.0833333358;float a4=0.0199546479;float ln2=0.6931471806;float minus=-57.0;"
              "float one=1.0;float over2=0.5;float over6=0.1666666716;float over24=0.0416666679;"
              "float over120=0.0083333338;float overf6=0.0013888889;float overf7=0.0001984127;"
              "float overf8=0.0000248016;float overf9=0.0000027557;float overf10=0.0000002756;"
              "float overf11=0.0000000251;float overf12=0.0000000021;");
}

TEST(PitchToFreqText, EqualTemperedFrequencyEveryFourthSample)
{
    Runner r;
    const float a4 = 440.0f / 24000.0f;  // 48 kHz
    r.Compile(dsptext::PitchToFreqText(a4));
    struct Case {
        float pitch;
        double tolerance;  // relative: the series stops at the twelfth power
    };
    // The tolerance widens with the distance from 57, the offset the text declares as minus: 81
    // lies 24 semitones away and is held to 1e-6, 127 lies 70 away and is allowed 1e-3.
    const Case cases[] = {{57, 1e-6}, {69, 1e-6}, {60.5f, 1e-6}, {81, 1e-6}, {33, 1e-5}, {21, 1e-4}, {108, 1e-4}, {127, 1e-3}};
    // Each pass tests four pitches at once, one per lane, so the number of cases has to stay a
    // multiple of four.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i += 4) {
        float p[4];
        for (int k = 0; k < 4; ++k) p[k] = cases[i + size_t(k)].pitch;
        r.Set("in0", p[0], p[1], p[2], p[3]);
        r.Sample(0);
        for (int k = 0; k < 4; ++k) {
            // Pitch 69 gives a4 itself and 57, an octave lower, gives half of it.
            const double want = a4 * std::pow(2.0, (double(p[k]) - 69) / 12);
            EXPECT_NEAR(r.F("out0")[k], want, want * cases[i + size_t(k)].tolerance) << p[k];
        }
        const float held = r.F("out0")[0];
        // The input changes at once, but the output must keep its value for counters 1 to 3, since
        // the pitch is converted only when the counter is a multiple of four.
        r.SetAll("in0", 0.0f);
        for (int n = 1; n < 4; ++n) {
            r.Sample(n);
            EXPECT_EQ(r.F("out0")[0], held);
        }
    }
}

TEST(PitchToFreq, FollowsTheEnginesRateAndAgreesWithTheNoteFrequencies)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        Graph g;
        auto* pitch = g.Make<CInstPitchToFreq>(35);
        // The rate changes after the component was made: it makes its code again.
        g.synth.SetSampleRate(rate);
        // Told by hand here; in the test with the component inside the root module's schematic,
        // SetSampleRate reaches it without this call.
        pitch->SampleRateChanged();
        EXPECT_EQ(pitch->m_builtRate, g.synth.GetSampleRate());
        Source* src = g.Add<Source>(1);
        Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
        g.Link(src, 0, pitch, 0);
        g.Link(pitch, 0, sink, 0);
        g.Build(sink);
        const int keys[4] = {45, 60, 69, 93};
        g.SetLanes(src, keys[0], keys[1], keys[2], keys[3]);
        g.Run(0, 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(g.Out(pitch)[k], VoiceFrequency(&g.synth, keys[k]), 2e-6 * VoiceFrequency(&g.synth, keys[k]))
                << keys[k];
    }
}

// Reads the a4 constant out of the component's compiled code by asking the variable for its
// initial value, so the rate built into the code can be checked without running a sample.
float A4Constant(CInstPitchToFreq& p)
{
    CVar* v = p.GetCompiledCode()->FindVar("a4");
    float value = 0;
    v->InitValue(reinterpret_cast<BYTE*>(&value));
    return value;
}

TEST(PitchToFreq, TheEnginesNewRateReachesItInsideTheDesign)
{
    CSynth synth;
    CInstCustom* root = synth.m_pRootModule;
    auto* pitch = dynamic_cast<CInstPitchToFreq*>(CreateComponent(&synth, root, 35, 4, 4));
    ASSERT_NE(pitch, nullptr);
    // Being in the root module's schematic is what lets the engine's rate change find the
    // component.
    root->GetSchematic()->AddComponent(pitch);
    EXPECT_FLOAT_EQ(A4Constant(*pitch), 440.0f / 22050.0f);
    synth.SetSampleRate(96000);
    EXPECT_EQ(pitch->m_builtRate, 96000.0);
    EXPECT_FLOAT_EQ(A4Constant(*pitch), 440.0f / 48000.0f);
}

TEST(PitchToFreq, EnginesAtTwoRatesEachGetTheirOwnConstant)
{
    CSynth slow, fast;
    slow.SetSampleRate(22050);
    fast.SetSampleRate(96000);
    CInstPitchToFreq a(&slow, nullptr, GetSymbol(35), 0, 0);
    CInstPitchToFreq b(&fast, nullptr, GetSymbol(35), 0, 0);
    // Made after the component at 96 kHz but on the slow engine: code carried over from b would
    // show here as 440 / 48000 instead of 440 / 11025.
    CInstPitchToFreq c(&slow, nullptr, GetSymbol(35), 0, 0);
    EXPECT_FLOAT_EQ(A4Constant(a), 440.0f / 11025.0f);
    EXPECT_FLOAT_EQ(A4Constant(b), 440.0f / 48000.0f);
    EXPECT_FLOAT_EQ(A4Constant(c), 440.0f / 11025.0f);
}

// ---- Poly Display -----------------------------------------------------------------------------

struct DisplayGraph {
    DisplayGraph()
    {
        src = g.Add<Source>(1);
        display = g.Make<CInstPolyDisplay>(21);
        sink = g.Add<Sink>(std::vector<int>{PinCode::Poly, PinCode::Graph});
        g.Link(src, 0, display, 0);
        g.Link(display, 0, sink, 0);
        g.Link(display, 1, sink, 1);
        // Cleared just before the build, so that any message found afterwards was posted by the
        // build.
        kv::MessageSink::Clear();
        g.Build(sink);
    }
    // Sample n carries n + k / 4 in lane k.
    void Run(int from, int count)
    {
        for (int n = from; n < from + count; ++n) {
            g.SetLanes(src, float(n), n + 0.25f, n + 0.5f, n + 0.75f);
            g.Run(n, 1);
        }
    }
    bool Listed() const
    {
        const auto& list = g.synth.m_postBlockInsts;
        return std::find(list.begin(), list.end(), display) != list.end();
    }
    Graph g;
    Source* src;
    CInstPolyDisplay* display;
    Sink* sink;
};

TEST(PolyDisplay, CapturesFourLanesPerSampleUntilFullAndPassesTheStreamOn)
{
    DisplayGraph d;
    // Building the init routine through it shows nothing.
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
    EXPECT_EQ(d.display->m_count, 0);
    EXPECT_TRUE(d.Listed());
    d.Run(0, 10);
    // The count is in floats, four per sample: 10 samples make 40.
    EXPECT_EQ(d.display->m_count, 40);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d.g.Out(d.display)[k], 9 + 0.25f * k);
    d.display->PostProcessBlock();  // not full: nothing
    EXPECT_TRUE(d.sink->triggers.empty());
    EXPECT_TRUE(d.Listed());

    // Runs 60 samples past the capacity in total. The surplus is dropped, so the capture still
    // begins with sample 0.
    d.Run(10, CInstPolyDisplay::kFrames + 50);
    EXPECT_TRUE(d.display->IsFull());
    EXPECT_EQ(d.display->m_count, 4 * CInstPolyDisplay::kFrames);
    // Lanes are interleaved: lane 2 of sample 1000 is in slot 4002 and holds 1000.5.
    for (int i : {0, 1, 1000, CInstPolyDisplay::kFrames - 1})
        for (int k = 0; k < 4; ++k) EXPECT_EQ(d.display->m_capture[4 * i + k], i + 0.25f * k) << i;

    // Once full, the capture is announced a single time on the graph output, and the display
    // leaves the post-block list until a new capture begins.
    d.display->PostProcessBlock();
    EXPECT_EQ(d.sink->triggers, std::vector<int>{1});
    EXPECT_FALSE(d.Listed());
    CFloatBuffer* graph = d.display->R2L_GetGraph(d.g.Id(), 1);
    ASSERT_EQ(graph->m_count, CInstPolyDisplay::kFrames);
    // The graph is made from lane 0 alone, which carries the plain sample number.
    for (int i = 0; i < graph->m_count; ++i) ASSERT_EQ(graph->m_pData[i], float(i));

    // A new voice starts a new capture and puts it back in the list.
    d.g.InitLane(d.sink, 2);
    EXPECT_EQ(d.display->m_count, 0);
    // The restart also clears the stored values; resetting the count alone would leave the old
    // ones readable.
    EXPECT_EQ(d.display->Captured(5), 0.0f);
    EXPECT_TRUE(d.Listed());
}

TEST(PolyDisplay, TheEndOfItsSoundProcessTakesThePartialCapture)
{
    DisplayGraph d;
    d.Run(0, 30);
    // Ending the process hands over the 30 samples captured so far without waiting for a full
    // buffer. The graph keeps its full length, with zeros from entry 30 on.
    d.display->RemoveProcess(d.g.process.get());
    EXPECT_EQ(d.sink->triggers, std::vector<int>{1});
    EXPECT_EQ(d.display->m_count, 0);
    CFloatBuffer* graph = d.display->R2L_GetGraph(d.g.Id(), 1);
    ASSERT_EQ(graph->m_count, CInstPolyDisplay::kFrames);
    EXPECT_EQ(graph->m_pData[29], 29.0f);
    EXPECT_EQ(graph->m_pData[30], 0.0f);
}

// Counts what the block loop tells it.
class BlockProbe : public CInstBase {
public:
    BlockProbe(CSynth* synth) : CInstBase(synth, nullptr, nullptr, 0, 0) {}
    void PostProcessBlock() override { ++blocks; }
    int blocks = 0;
};

TEST(PostBlockList, TheBlockLoopTellsEachListedComponentOncePerBlock)
{
    CSynth synth;
    BlockProbe a(&synth), b(&synth);
    synth.AddPolyDisplay(&a);
    synth.AddPolyDisplay(&a);  // listed once
    synth.AddPolyDisplay(&b);
    synth.RunBlock(32, nullptr, 0, 0, 1);
    synth.RunBlock(32, nullptr, 0, 0, 1);
    // Two blocks give two calls; a second entry for a would have made it four.
    EXPECT_EQ(a.blocks, 2);
    EXPECT_EQ(b.blocks, 2);
    synth.RemovePolyDisplay(&a);
    synth.RunBlock(32, nullptr, 0, 0, 1);
    EXPECT_EQ(a.blocks, 2);
    EXPECT_EQ(b.blocks, 3);
}

TEST(PolyDisplay, DrawsTheFirstHundredSamplesOnItsBody)
{
    DisplayGraph d;
    d.g.SetLanes(d.src, 0.5f, 0, 0, 0);
    // Only 120 samples are captured and no block is finished, so the drawing has to work from a
    // partial capture.
    d.g.Run(0, 120);
    kvtest::Canvas canvas(200, 60);
    // At the origin, canvas pixels and positions on the body are the same.
    d.display->m_x = 0;
    d.display->m_y = 0;
    d.display->Draw(&canvas.g, 1.0f, nullptr, nullptr);
    // The curve runs from x = 2 to 101 at y = 2 + 20 - 20 * 0.5.
    const Gdiplus::ARGB ink = canvas.At(60, 12);
    EXPECT_GT((ink >> 24) & 0xFF, 0u);
    EXPECT_GT((ink >> 16) & 0xFF, (ink & 0xFF));  // yellow: more red than blue
    // Well below the curve the canvas stays fully transparent: a line is drawn, not a filled area.
    EXPECT_EQ(canvas.At(60, 40) >> 24, 0u);
}

}  // namespace
