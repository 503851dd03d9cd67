// The envelope program against a single-precision model of its steps, and the biquad texts
// against double-precision references.
#include <cmath>
#include <vector>

#include "components/dsp/Adsr.h"
#include "components/dsp/StreamTexts.h"
#include "tests/dsp/dsp_runner.h"

using dsptest::Runner;

namespace {

// ---- ADSR ------------------------------------------------------------------------------------

// One lane of the envelope program, step for step in single precision. The release slope is an
// exact division on every processor, so the model and the program agree bit for bit.
struct EnvelopeModel {
    float attack, decay, sustain, release, relSamples;
    float value = 0, stage = 1, bcalculated = 0;

    void Run()
    {
        const float stored = value;
        float v = value;
        const float st = stage;
        const bool inA = st >= 0.5f && st <= 1.5f, inD = st >= 1.5f && st <= 2.5f;
        const bool inS = st >= 2.5f && st <= 3.5f, geR = st >= 3.5f, inR = geR && st <= 4.5f;
        if (inA) v += attack;
        if (inD) {
            v += decay;
            const float below = v - sustain;
            if (below <= 0) v -= below;
        }
        if (inS) v = sustain;
        if (geR) v += release;
        float next = stage;
        next += (v >= 1 && inA) ? 1.0f : 0.0f;
        next += (v <= sustain && inD) ? 1.0f : 0.0f;
        next += (v <= 0 && inR) ? 1.0f : 0.0f;
        stage = next;
        if (bcalculated <= 0.5f && inR) {
            release = (1.0f / relSamples) * stored;
            bcalculated = 1;
        }
        if (!(next <= 4.5f)) v = 0;
        value = v;
    }
};

struct LaneScript {
    AdsrSettings settings;
    int noteOffRun;  // run at whose start the stage is set to 4.0 (-1: never)
};

void RunEnvelope(bool samplingRate, const LaneScript (&lanes)[4], int runs, std::vector<float>* lane0 = nullptr)
{
    Runner r;
    r.Compile(dsptext::AdsrText(!samplingRate));
    EnvelopeModel model[4];
    for (int k = 0; k < 4; ++k) {
        WriteAdsrLane(r.Code(), r.Block(), Runner::kBlockBytes, k, lanes[k].settings, samplingRate);
        EnvelopeModel& m = model[k];
        m.attack = r.F("attack")[k], m.decay = r.F("decay")[k], m.sustain = r.F("sustain")[k];
        m.release = r.F("release")[k], m.relSamples = r.F("relSamples")[k];
    }
    const int samplesPerRun = samplingRate ? 1 : 4;
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 4; ++k)
            if (lanes[k].noteOffRun == run) r.F("stage")[k] = model[k].stage = 4.0f;
        for (int s = 0; s < samplesPerRun; ++s) {
            r.Sample(run * samplesPerRun + s);
            if (s == 0)
                for (EnvelopeModel& m : model) m.Run();
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(r.F("stage")[k], model[k].stage) << "run " << run << " lane " << k;
                ASSERT_NEAR(r.F("out0")[k], model[k].value, 2e-3) << "run " << run << " lane " << k;
            }
        }
        if (lane0) lane0->push_back(r.F("out0")[0]);
    }
}

TEST(EnvelopeText, ControlRateEnvelopeFollowsItsStages)
{
    const LaneScript lanes[4] = {
        {{0.5f, 100, 100, 100}, 60},  // attack 0.04 per run, decay 0.02 per run, release from 0.5
        {{0.3f, 0, 0, 0}, 10},        // lengths below 5 count as 5
        {{0.8f, 12, 12, 400}, -1},    // held in sustain
        {{0.25f, 40, 8, 20}, 5},      // note ends during the attack
    };
    std::vector<float> lane0;
    RunEnvelope(false, lanes, 100, &lane0);
    EXPECT_NEAR(lane0[24], 1.0f, 1e-5);   // 25 runs of attack reach 1.0
    EXPECT_NEAR(lane0[30], 0.88f, 1e-5);  // then 0.02 per run down
    EXPECT_EQ(lane0[52], 0.5f);           // clamped to the sustain level
    EXPECT_EQ(lane0[59], 0.5f);
    EXPECT_EQ(lane0[99], 0.0f);  // released over 25 runs, then held at 0
}

TEST(EnvelopeText, SamplingRateEnvelopeRunsEverySample)
{
    const LaneScript lanes[4] = {
        {{0.5f, 10, 10, 10}, 30},
        {{0.5f, 0, 1, 1}, 8},  // lengths below 2 count as 2
        {{1.0f, 3, 3, 3}, -1},
        {{0.0f, 16, 4, 4}, 12},
    };
    std::vector<float> lane0;
    RunEnvelope(true, lanes, 60, &lane0);
    EXPECT_NEAR(lane0[9], 1.0f, 1e-5);
    EXPECT_NEAR(lane0[14], 0.75f, 1e-5);
}

TEST(EnvelopeText, SetterWritesIncrementsAndSkipsMissingVariables)
{
    Runner r;
    r.Compile(dsptext::AdsrText(true));
    WriteAdsrLane(r.Code(), r.Block(), Runner::kBlockBytes, 2, {0.5f, 100, 50, 7}, false);
    EXPECT_FLOAT_EQ(r.F("attack")[2], 0.04f);
    EXPECT_FLOAT_EQ(r.F("decay")[2], -0.04f);
    EXPECT_FLOAT_EQ(r.F("release")[2], -2.0f / 7);
    EXPECT_EQ(r.F("relSamples")[2], -1.0f);  // 7 / 4 truncated
    EXPECT_EQ(r.F("attack")[1], 0.0005f);    // other lanes keep their initial values
    WriteAdsrLane(r.Code(), r.Block(), Runner::kBlockBytes, 3, {0.25f, 1, 8, 10}, true);
    EXPECT_FLOAT_EQ(r.F("attack")[3], 0.5f);
    EXPECT_EQ(r.F("relSamples")[3], -10.0f);

    Runner partial;
    partial.Compile("float sustain=0.0;movaps xmm0,sustain;");
    WriteAdsrLane(partial.Code(), partial.Block(), Runner::kBlockBytes, 0, {0.7f, 10, 10, 10}, false);
    EXPECT_EQ(partial.F("sustain")[0], 0.7f);
}

// ---- biquad filters ---------------------------------------------------------------------------

struct Coefficients {
    double a0, a1, a2, b1, b2;
};

Coefficients Design(double cutoff, double q)
{
    const double t = std::tan(M_PI * cutoff / 2), n = 1 / (1 + t / q + t * t);
    return {n * t * t, 2 * n * t * t, n * t * t, 2 * n * (t * t - 1), n * (1 - t / q + t * t)};
}

// The design at the angle the texts read from the sine table: pi c / 2 rounded to 1 / 65536
// of a cycle.
Coefficients TableDesign(double cutoff, double q)
{
    const double step = std::nearbyint(float(float(cutoff) * 65536.0f) * 0.25f);
    return Design(4 * step / 65536.0, q);
}

// The divisions are exact: what remains is single-precision rounding.
void ExpectCoefficients(const float* got[5], int lane, const Coefficients& want)
{
    const double w[5] = {want.a0, want.a1, want.a2, want.b1, want.b2};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(got[i][lane], w[i], 2e-6 * std::fmax(1.0, std::fabs(w[i])) + 1e-6 * std::fabs(w[i]))
            << "coefficient " << i << " lane " << lane;
}

struct Section {
    double a0, a1, a2, b1, b2, d1 = 0, d2 = 0;
    double Step(double x)
    {
        const double w = x - b1 * d1 - b2 * d2, y = a0 * w + a1 * d1 + a2 * d2;
        d2 = d1, d1 = w;
        return y;
    }
};

const float kCutoff[4] = {0.0f, 0.25f, 0.5f, 1.0f};
const float kQ[4] = {0.7071f, 2.0f, 0.5f, 1.0f};

TEST(BiquadText, CoefficientsFollowTheLowPassDesignWithClampedCutoff)
{
    dsptest::InstallTestTables();
    Runner r;
    r.Compile(dsptext::FilterCoefficientsText(true));
    r.Set("in0", kCutoff[0], kCutoff[1], kCutoff[2], kCutoff[3]);
    r.Set("in1", kQ[0], kQ[1], kQ[2], kQ[3]);
    r.Sample(0);
    const float* got[5] = {r.F("out0"), r.F("out1"), r.F("out2"), r.F("out3"), r.F("out4")};
    const double clamped[4] = {0.01, 0.25, 0.5, 0.997};
    for (int k = 0; k < 4; ++k) ExpectCoefficients(got, k, TableDesign(clamped[k], kQ[k]));

    // Recomputed on every fourth sample only.
    const float before = r.F("out0")[1];
    r.SetAll("in0", 0.6f);
    r.Sample(1);
    EXPECT_EQ(r.F("out0")[1], before);
    r.Sample(4);
    EXPECT_NE(r.F("out0")[1], before);
}

TEST(BiquadText, LowPassFilterRunsTwoSectionsOnItsOwnCoefficients)
{
    dsptest::InstallTestTables();
    Runner r;
    r.Compile(dsptext::LowPassFilterText(true));
    r.Set("in1", kCutoff[0], kCutoff[1], kCutoff[2], kCutoff[3]);
    r.Set("in2", kQ[0], kQ[1], kQ[2], kQ[3]);
    r.SetAll("in0", 1.0f);  // impulse
    r.Sample(0);

    const float* got[5] = {r.F("a0"), r.F("a1"), r.F("a2"), r.F("b1"), r.F("b2")};
    const double clamped[4] = {0.005, 0.25, 0.5, 0.99};
    Section first[4], second[4];
    for (int k = 0; k < 4; ++k) {
        ExpectCoefficients(got, k, TableDesign(clamped[k], kQ[k]));
        first[k] = Section{got[0][k], got[1][k], got[2][k], got[3][k], got[4][k]};
        second[k] = first[k];
    }
    for (int n = 0; n < 48; ++n) {
        if (n > 0) {
            r.SetAll("in0", 0.0f);
            r.Sample(n);
        }
        for (int k = 0; k < 4; ++k) {
            const double want = second[k].Step(first[k].Step(n == 0 ? 1.0 : 0.0));
            EXPECT_NEAR(r.F("out0")[k], want, 1e-5) << "sample " << n << " lane " << k;
        }
    }
}

TEST(BiquadText, LowPassFilterPassesDirectCurrentAtUnityGainDownToItsLowestCutoff)
{
    // With reciprocal approximations in the coefficients the gain at low cutoffs depended on the
    // processor (+28 dB at the lowest cutoff on hardware); with exact divisions it is 0 dB
    // within single-precision rounding.
    dsptest::InstallTestTables();
    Runner r;
    r.Compile(dsptext::LowPassFilterText(true));
    r.Set("in1", 0.0f, 0.01f, 0.02f, 0.004f);  // 0 and 0.004 are raised to 0.005
    r.Set("in2", 0.7071f, 2.0f, 0.5f, 4.0f);
    r.SetAll("in0", 1.0f);
    for (int n = 0; n < 40000; ++n) r.Sample(n);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.F("out0")[k], 1.0f, 2e-3) << k;
}

TEST(BiquadText, LowPassFilterFlushesTinyStateToZero)
{
    dsptest::InstallTestTables();
    Runner r;
    r.Compile(dsptext::LowPassFilterText(true));
    r.SetAll("in1", 0.25f);
    r.SetAll("in2", 1.0f);
    r.Set("d1", 1e-30f, 0.5f, -1e-27f, 3e-8f);
    r.Sample(0);
    EXPECT_EQ(r.F("d2")[0], 0.0f);
    EXPECT_EQ(r.F("d2")[1], 0.5f);
    EXPECT_EQ(r.F("d2")[2], 0.0f);
    EXPECT_EQ(r.F("d2")[3], 3e-8f);
}

TEST(BiquadText, CoefficientInputFilterIsOneSectionWithoutFlush)
{
    Runner r;
    r.Compile(dsptext::LowPassFilterCoeffInputsText());
    const Coefficients c[4] = {Design(0.1, 0.7071), Design(0.3, 3), Design(0.8, 0.5), {1, 0, 0, 0, 0}};
    Section ref[4];
    for (int k = 0; k < 4; ++k) {
        const double v[5] = {c[k].a0, c[k].a1, c[k].a2, c[k].b1, c[k].b2};
        const char* pins[5] = {"in1", "in2", "in3", "in4", "in5"};
        for (int i = 0; i < 5; ++i) r.F(pins[i])[k] = float(v[i]);
        ref[k] = Section{r.F("in1")[k], r.F("in2")[k], r.F("in3")[k], r.F("in4")[k], r.F("in5")[k]};
    }
    for (int n = 0; n < 32; ++n) {
        const float x = n == 0 ? 1.0f : (n % 5 == 0 ? -0.5f : 0.0f);
        r.SetAll("in0", x);
        r.Sample(n);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(r.F("out0")[k], ref[k].Step(x), 1e-5) << "sample " << n << " lane " << k;
    }
    r.Set("d1", 1e-30f, 0, 0, 0);
    r.SetAll("in0", 0.0f);
    r.Sample(32);
    EXPECT_EQ(r.F("d2")[0], 1e-30f);  // kept as it is
}

}  // namespace
