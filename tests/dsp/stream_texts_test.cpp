// The arithmetic, oscillator, converter and host-stream texts compiled and run on four lanes.
#include <cmath>
#include <limits>
#include <vector>

#include "components/dsp/StreamTexts.h"
#include "tests/dsp/dsp_runner.h"

using dsptest::Bits;
using dsptest::Runner;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

void ExpectLane(float got, float want, float tolerance, int lane)
{
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << "lane " << lane << " got " << got;
    else if (std::isinf(want) || tolerance == 0.0f)
        EXPECT_EQ(got, want) << "lane " << lane;
    else
        EXPECT_NEAR(got, want, tolerance) << "lane " << lane;
}

void ExpectLanes(const float* got, const float (&want)[4], float tolerance = 0.0f)
{
    for (int k = 0; k < 4; ++k) ExpectLane(got[k], want[k], tolerance, k);
}

// ---- arithmetic and comparison ----------------------------------------------------------------

struct BinaryCase {
    const char* line;
    float a[4], b[4], want[4];
};

TEST(StreamMathText, ArithmeticOnFourLanes)
{
    const BinaryCase cases[] = {
        {"addps xmm0,in1;", {1, -2, 0, 5}, {2, 3, 0, -1}, {3, 1, 0, 4}},
        {"subps xmm0,in1;", {1, -2, 0, 5}, {2, 3, 0, -1}, {-1, -5, 0, 6}},
        {"mulps xmm0,in1;", {1, -2, 0, 5}, {2, 3, 0, -1}, {2, -6, 0, -5}},
        {"divps xmm0,in1;", {1, -3, 0, 5}, {2, 3, 4, -1}, {0.5f, -1, 0, -5}},
        {"divps xmm0,in1;", {1, -1, 0, 5}, {0, 0, 0, 2}, {kInf, -kInf, kNaN, 2.5f}},
        {"minps xmm0,in1;", {1, -2, 0, 5}, {2, 3, 0, -1}, {1, -2, 0, -1}},
        {"maxps xmm0,in1;", {1, -2, 0, 5}, {2, 3, 0, -1}, {2, 3, 0, 5}},
    };
    for (const BinaryCase& c : cases) {
        SCOPED_TRACE(c.line);
        Runner r;
        r.Compile(dsptext::BinaryOpText(c.line));
        r.Set("in0", c.a[0], c.a[1], c.a[2], c.a[3]);
        r.Set("in1", c.b[0], c.b[1], c.b[2], c.b[3]);
        r.Sample(0);
        ExpectLanes(r.F("out0"), c.want);
    }
}

TEST(StreamMathText, ComparisonsGiveLaneMasksAndNotANumberCountsForPredicates5And6)
{
    struct Case {
        const char* line;
        bool want[4];
    };
    // Lanes: 1 vs 2, 2 vs 2, NaN vs 1, 3 vs 1.
    const Case cases[] = {
        {"cmpps xmm0,in1,1;", {true, false, false, false}},
        {"cmpps xmm0,in1,2;", {true, true, false, false}},
        {"cmpps xmm0,in1,6;", {false, false, true, true}},
        {"cmpps xmm0,in1,5;", {false, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Runner r;
        r.Compile(dsptext::BinaryOpText(c.line));
        r.Set("in0", 1, 2, kNaN, 3);
        r.Set("in1", 2, 2, 1, 1);
        r.Sample(0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Bits(r.F("out0")[k]), c.want[k] ? 0xFFFFFFFFu : 0u) << "lane " << k;
    }
}

TEST(StreamMathText, InvertIsTheTwelveBitReciprocal)
{
    Runner r;
    r.Compile(dsptext::InvertText());
    r.Set("in0", 3, -0.25f, 1000, 0);
    r.Sample(0);
    const float want[4] = {1 / 3.0f, -4, 0.001f, kInf};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.F("out0")[k], want[k], std::fabs(want[k]) * 1.5f / 4096) << k;
    EXPECT_EQ(r.F("out0")[3], kInf);
}

TEST(StreamMathText, QuarterCycleSineAndCosineRunAtControlRate)
{
    dsptest::InstallTestTables();
    struct Case {
        CString text;
        double (*fn)(double);
    };
    const Case cases[] = {{dsptext::PolySineText(), [](double x) { return std::sin(M_PI * x / 2); }},
                          {dsptext::PolyCosineText(), [](double x) { return std::cos(M_PI * x / 2); }}};
    for (const Case& c : cases) {
        Runner r;
        r.Compile(c.text);
        r.Set("in0", 0.5f, 1.0f, -1.0f, 0.3f);
        r.Sample(0);
        // 1.0 is clamped to 0.997; there is no lower clamp.
        const double x[4] = {0.5, 0.997, -1.0, 0.3};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.F("out0")[k], c.fn(x[k]), 2e-4) << k;
        const float held[4] = {r.F("out0")[0], r.F("out0")[1], r.F("out0")[2], r.F("out0")[3]};
        r.SetAll("in0", 0.0f);
        for (int n = 1; n < 4; ++n) {
            r.Sample(n);
            ExpectLanes(r.F("out0"), held);
        }
        r.Sample(4);
        EXPECT_NEAR(r.F("out0")[0], c.fn(0.0), 1e-6);
    }
}

TEST(StreamMathText, TangentReadsTheTableAQuarterCycleAhead)
{
    dsptest::InstallTestTables();
    Runner r;
    r.Compile(dsptext::PolyTangentText());
    r.Set("in0", 0, 0.125f, 0.25f, -0.3f);
    for (int n = 0; n < 2; ++n) {  // every sample
        r.Sample(n + 1);
        for (int k = 0; k < 4; ++k) {
            const double in = r.F("in0")[k];
            EXPECT_NEAR(r.F("out0")[k], std::cos(2 * M_PI * in), 2e-4) << k;
        }
        r.Set("in0", 0.5f, 0.75f, 1.0f, 0.1f);
    }
}

TEST(StreamMathText, DelayByOneSampleGivesStageOneReadersThePreviousInput)
{
    Runner r;
    r.Compile(dsptext::DelayByOneSampleText());
    EXPECT_EQ(r.Code().GetLength(1), 0);
    std::vector<float> seen;
    const float inputs[] = {1, 2, 3, 4};
    for (int n = 0; n < 4; ++n) {
        r.SetAll("in0", inputs[n]);   // the producer's stage 1
        r.RunStage(1, n);
        seen.push_back(r.F("out0")[2]);  // a consumer's stage 1
        r.RunStage(2, n);
        r.RunStage(3, n);
    }
    EXPECT_EQ(seen, (std::vector<float>{0, 1, 2, 3}));
}

// ---- oscillators ------------------------------------------------------------------------------

TEST(OscillatorText, SineQuarterCycleIncrementInBothForms)
{
    const dsptest::TestTables& tables = dsptest::InstallTestTables();
    for (bool sse2 : {true, false}) {
        SCOPED_TRACE(sse2 ? "sse2" : "x87");
        Runner r;
        r.Compile(dsptext::SineText(sse2, int32_t(reinterpret_cast<uintptr_t>(tables.sine))));
        r.Set("in0", 0.25f, 0.25f, 0.1f, 0.0f);
        r.Set("in1", 0.0f, 0.25f, 0.0f, -0.25f);
        const float lane0[] = {1, 0, -1, 0, 1, 0};
        for (int n = 0; n < 6; ++n) {
            r.Sample(n);
            EXPECT_NEAR(r.F("out0")[0], lane0[n], 1e-6) << n;
            const double phase1 = 0.25 * (n + 1) + 0.25, phase2 = 0.1 * (n + 1);
            EXPECT_NEAR(r.F("out0")[1], std::sin(2 * M_PI * phase1), 1e-6) << n;
            EXPECT_NEAR(r.F("out0")[2], std::sin(2 * M_PI * phase2), 2e-4) << n;
            EXPECT_NEAR(r.F("out0")[3], -1.0f, 1e-6) << n;  // sine[-16384 and 65535]
        }
    }
}

TEST(OscillatorText, AccumulatorDropsAtMostOneCyclePerRun)
{
    Runner r;
    r.Compile(dsptext::RampText());
    r.Set("in0", 1.5f, 0.25f, -0.25f, 0.4f);
    r.Sample(0);
    ExpectLanes(r.F("var"), {0.5f, 0.25f, -0.25f, 0.4f});
    ExpectLanes(r.F("out0"), {0.5f, 0.25f, -0.25f, 0.4f});
    r.Sample(1);
    ExpectLanes(r.F("var"), {1.0f, 0.5f, -0.5f, 0.8f});
    r.Sample(2);
    ExpectLanes(r.F("var"), {1.5f, 0.75f, -0.75f, 0.2f}, 1e-6f);
    r.Sample(3);
    ExpectLanes(r.F("out0"), {2.0f, 0.0f, -1.0f, 0.6f}, 1e-6f);
}

// Table chosen for an increment: round(min(rcp(2 f), 255) - 0.5) with a scale of the reciprocal.
int ExpectedTable(float rcpInput, float scale)
{
    float n = std::fmin(scale / rcpInput, 255.0f) - 0.5f;
    return int(std::nearbyint(n));
}

TEST(OscillatorText, BandLimitedReadersPickTheTableAndInterpolate)
{
    dsptest::InstallTestTables();
    struct Case {
        dsptext::SawKind kind;
        bool sse2;
        float twoFactor;    // the reciprocal's argument is in0 * twoFactor
        float afterScale;   // and the reciprocal is multiplied by this
        float sign;         // triangle entries are negated
        bool interpolate;
    };
    const Case cases[] = {
        {dsptext::kSawPlain, true, 2, 1, 1, true},
        {dsptext::kSawPlain, false, 2, 1, 1, true},
        {dsptext::kSawDoubleBand, false, 2, 2, 1, true},
        {dsptext::kSawHalfBand, false, 4, 1, 1, true},
        {dsptext::kSawNoInterpolation, false, 2, 1, 1, false},
        {dsptext::kSawTriangle, false, 2, 1, -1, true},
    };
    // Increments chosen away from the rounding ties of the table choice.
    const float freq[4] = {0.0123f, 0.3f, 0.7f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind) * 2 + c.sse2);
        Runner r;
        r.Compile(dsptext::SawtoothText(c.kind, c.sse2));
        r.Set("in0", freq[0], freq[1], freq[2], freq[3]);
        r.Set("in1", 0.0f, 0.0f, 0.0f, 0.9999f);  // lane 3 reads across the table's end
        double phase[4] = {};
        for (int n = 0; n < 5; ++n) {
            r.Sample(n);
            for (int k = 0; k < 4; ++k) {
                phase[k] += freq[k];
                if (phase[k] >= 1.0) phase[k] -= 1.0;
                const int table = freq[k] == 0 ? 254 : ExpectedTable(freq[k] * c.twoFactor, c.afterScale);
                const double p = (phase[k] + r.F("in1")[k]) * 2048.0;
                const int lower = int(std::nearbyint(p));
                double want;
                if (c.interpolate) {
                    const double lo = dsptest::TestTables::SawEntry(table, lower & 2047);
                    const double hi = dsptest::TestTables::SawEntry(table, (lower + 1) & 2047);
                    want = lo + (hi - lo) * (p - lower);
                } else {
                    want = dsptest::TestTables::SawEntry(table, lower & 2047);
                }
                EXPECT_NEAR(r.F("out0")[k], c.sign * want, 2e-4) << "sample " << n << " lane " << k;
            }
        }
    }
}

TEST(OscillatorText, LfosAdvanceOnlyOnEveryFourthSample)
{
    dsptest::InstallTestTables();
    Runner sine, ramp;
    sine.Compile(dsptext::SineLfoText());
    ramp.Compile(dsptext::RampLfoText());
    sine.SetAll("in0", 0.0625f);
    ramp.SetAll("in0", 0.0625f);
    for (int n = 0; n < 12; ++n) {
        sine.Sample(n);
        ramp.Sample(n);
        const int runs = n / 4 + 1;
        // Sine LFO: four times the increment per run, so its rate matches the per-sample Sine.
        EXPECT_NEAR(sine.F("out0")[1], std::sin(2 * M_PI * 0.25 * runs), 1e-6) << n;
        EXPECT_NEAR(ramp.F("out0")[1], 0.0625 * runs, 1e-6) << n;
    }
}

TEST(OscillatorText, ImpulseIsOneOnTheFirstSampleOnly)
{
    Runner r;
    r.Compile(dsptext::ImpulseText());
    for (float want : {1.0f, 0.0f, 0.0f}) {
        r.Sample(0);
        ExpectLanes(r.F("out0"), {want, want, want, want});
    }
}

// ---- converters -------------------------------------------------------------------------------

TEST(ConverterText, PackAndUnpackMoveLanes)
{
    Runner pack, unpack;
    pack.Compile(dsptext::PackText());
    unpack.Compile(dsptext::UnpackText());
    for (int k = 0; k < 4; ++k) {
        const char* name[] = {"in0", "in1", "in2", "in3"};
        pack.Set(name[k], 10.0f + k, 99, 99, 99);
    }
    pack.Sample(0);
    ExpectLanes(pack.F("out0"), {10, 11, 12, 13});

    unpack.Set("in0", 1, 2, 3, 4);
    for (const char* out : {"out0", "out1", "out2", "out3"}) unpack.Set(out, -1, -1, -1, -1);
    unpack.Sample(0);
    ExpectLanes(unpack.F("out0"), {1, -1, -1, -1});
    ExpectLanes(unpack.F("out1"), {2, -1, -1, -1});
    ExpectLanes(unpack.F("out2"), {3, -1, -1, -1});
    ExpectLanes(unpack.F("out3"), {4, -1, -1, -1});
}

TEST(ConverterText, IntAndFloatLanesRoundToNearestEvenInBothForms)
{
    for (bool sse2 : {true, false}) {
        SCOPED_TRACE(sse2 ? "sse2" : "x87");
        Runner toInt, toFloat;
        toInt.Compile(dsptext::PolyToPolyIntText(sse2));
        toFloat.Compile(dsptext::PolyIntToPolyText(sse2));
        toInt.Set("in0", 2.5f, 3.5f, -2.5f, 7.7f);
        toInt.Sample(0);
        const int32_t* got = toInt.I("out0");
        EXPECT_EQ(got[0], 2);
        EXPECT_EQ(got[1], 4);
        EXPECT_EQ(got[2], -2);
        EXPECT_EQ(got[3], 8);

        toFloat.SetInts("in0", 16777216, -3, 0, 123456);
        toFloat.Sample(0);
        ExpectLanes(toFloat.F("out0"), {16777216.0f, -3, 0, 123456});
    }
}

TEST(ConverterText, MonoToFloatStoresLaneZeroInTheField)
{
    float field = -1;
    Runner r;
    r.Compile(dsptext::MonoToFloatText(&field));
    r.Set("in0", 0.75f, 2, 3, 4);
    r.Sample(0);
    EXPECT_EQ(field, 0.75f);
}

// ---- host streams -----------------------------------------------------------------------------

TEST(HostStreamText, VstInputReadsTheBufferInOrderAcrossItsWholeLength)
{
    std::vector<float> buffer(dsptext::kVstInputBufferSize);
    for (int i = 0; i < int(buffer.size()); ++i) buffer[i] = float(i);
    int32_t position = 0;
    Runner r;
    r.Compile(dsptext::VstInputText(&position, buffer.data()));
    r.Set("out0", -1, -1, -1, -1);
    for (int n = 0; n < 10; ++n) {
        r.Sample(n);
        EXPECT_EQ(r.F("out0")[0], float(n));
    }
    EXPECT_EQ(position, 10);
    EXPECT_EQ(r.F("out0")[1], -1.0f);  // lanes 1 to 3 untouched

    // A long stretch goes on past 8192 samples and wraps only at the buffer's end.
    for (int32_t at : {8191, 8192, 12000, 16383, 16384}) {
        position = at;
        r.Sample(0);
        EXPECT_EQ(r.F("out0")[0], float(at % dsptext::kVstInputBufferSize)) << at;
        EXPECT_EQ(position, at + 1);
    }
}

TEST(HostStreamText, SamplePositionIsTheCounterLessTheStart)
{
    alignas(16) float counter[4] = {1000.0f, 0, 0, 0};
    float start = 0;
    Runner r;
    r.Compile(dsptext::SamplePositionText(counter, &start));
    r.Sample(0);
    ExpectLanes(r.F("out0"), {1000, 1000, 1000, 1000});
    start = 640;
    counter[0] = 1024;
    r.Sample(1);
    ExpectLanes(r.F("out0"), {384, 384, 384, 384});
}

}  // namespace
