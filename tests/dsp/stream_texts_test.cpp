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

// The expected value picks the check. NaN is unequal even to itself, so it needs isnan. Infinity
// needs plain equality, because the difference EXPECT_NEAR takes would be inf - inf, which is NaN.
// A tolerance of 0 also means equality, under which -0 equals 0.
void ExpectLane(float got, float want, float tolerance, int lane)
{
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << "lane " << lane << " got " << got;
    else if (std::isinf(want) || tolerance == 0.0f)
        EXPECT_EQ(got, want) << "lane " << lane;
    else
        EXPECT_NEAR(got, want, tolerance) << "lane " << lane;
}

// The reference to an array of four lets callers pass a braced list. A longer list does not
// compile, but a shorter one is filled up with zeros, so write out all four lanes. Leaving out the
// tolerance asks for exact equality.
void ExpectLanes(const float* got, const float (&want)[4], float tolerance = 0.0f)
{
    for (int k = 0; k < 4; ++k) ExpectLane(got[k], want[k], tolerance, k);
}

// ---- arithmetic and comparison ----------------------------------------------------------------

struct BinaryCase {
    const char* line;
    // a is loaded into in0 and b into in1. The order matters for subps and divps: 1 and 2 give -1,
    // so in0 is the left operand.
    float a[4], b[4], want[4];
};

TEST(StreamMathText, ArithmeticOnFourLanes)
{
    // The second divps row pins division by zero: 1 / 0 is +infinity, -1 / 0 is -infinity and 0 /
    // 0 is NaN, while lane 3 stays an ordinary 5 / 2 = 2.5.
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
    // Predicates 1 and 2 are "less" and "less or equal"; 5 and 6 are their negations, "not less"
    // and "not less or equal". A comparison with NaN is false, so the negated forms come out true
    // in lane 2, which a plain "greater" would not.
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
        // The masks are compared as bits because all ones, read as a float, is a NaN and would not
        // equal itself.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Bits(r.F("out0")[k]), c.want[k] ? 0xFFFFFFFFu : 0u) << "lane " << k;
    }
}

TEST(StreamMathText, InvertIsAnExactReciprocal)
{
    Runner r;
    r.Compile(dsptext::InvertText());
    r.Set("in0", 3, -0.25f, 1000, 0);
    r.Sample(0);
    // With no tolerance given, 1/3 and 1/1000 must match the correctly rounded quotient, which
    // rules out a bare 12-bit reciprocal estimate. Zero has to give infinity.
    ExpectLanes(r.F("out0"), {1 / 3.0f, -4, 1 / 1000.0f, kInf});
}

TEST(StreamMathText, QuarterCycleSineAndCosineRunAtControlRate)
{
    dsptest::InstallTestTables();
    struct Case {
        CString text;
        double (*fn)(double);
    };
    // An input of 1 stands for a quarter cycle, hence the factor pi / 2. The lambdas capture
    // nothing, so they convert to the plain function pointer in Case.
    const Case cases[] = {{dsptext::PolySineText(true), [](double x) { return std::sin(M_PI * x / 2); }},
                          {dsptext::PolyCosineText(true), [](double x) { return std::cos(M_PI * x / 2); }}};
    for (const Case& c : cases) {
        Runner r;
        r.Compile(c.text);
        r.Set("in0", 0.5f, 1.0f, -1.0f, 0.3f);
        r.Sample(0);
        // 1.0 is clamped to 0.997; there is no lower clamp.
        const double x[4] = {0.5, 0.997, -1.0, 0.3};
        // The cosine is what reveals the clamp in lane 1: cos(0.997 pi / 2) is about 0.0047, far
        // outside the tolerance from 0. The sine is so flat there that it differs from 1 by only
        // about 1e-5.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.F("out0")[k], c.fn(x[k]), 2e-4) << k;
        // The lanes are copied because out0 is the runner's own storage, which later samples may
        // write.
        const float held[4] = {r.F("out0")[0], r.F("out0")[1], r.F("out0")[2], r.F("out0")[3]};
        r.SetAll("in0", 0.0f);
        // The input is now 0, but samples 1 to 3 must still show the result of sample 0, bit for
        // value. Sample 4 is the next one to compute, giving 0 for the sine and 1 for the cosine.
        for (int n = 1; n < 4; ++n) {
            r.Sample(n);
            ExpectLanes(r.F("out0"), held);
        }
        r.Sample(4);
        EXPECT_NEAR(r.F("out0")[0], c.fn(0.0), 1e-6);
    }
}

TEST(StreamMathText, TangentIsTheTablesSineOverItsCosineEverySample)
{
    dsptest::InstallTestTables();
    Runner r;
    r.Compile(dsptext::PolyTangentText(true));
    // tan(2 pi x) at the table's step: the angle is rounded to 1 / 65536 of a cycle.
    auto model = [](float x) {
        // For example, 0.2 * 65536 = 13107.2 rounds to step 13107, so the expected tangent is that
        // of 13107 / 65536 of a cycle, not of exactly 0.2.
        const double step = std::nearbyint(double(x) * 65536.0);
        return std::tan(2 * M_PI * step / 65536.0);
    };
    const float inputs[][4] = {{0, 0.125f, 0.2f, -0.3f}, {0.05f, -0.125f, 0.4f, 1.1f}, {0.49f, 0.6f, -0.01f, 0.3f}};
    // Counting from 1 puts the three input rows on samples 1, 2 and 3, none of them a multiple of
    // four, so a text that computed at control rate would show stale values.
    int n = 1;
    for (const auto& in : inputs) {  // a new value on every sample, not only every fourth
        r.Set("in0", in[0], in[1], in[2], in[3]);
        r.Sample(n++);
        for (int k = 0; k < 4; ++k) {
            const double want = model(in[k]);
            // The allowed error is absolute up to 1 and relative above it, since the tangent grows
            // steeply: near 0.2 of a cycle it is about 3.08, allowing about 3.1e-5.
            EXPECT_NEAR(r.F("out0")[k], want, 1e-5 * std::fmax(1.0, std::fabs(want))) << in[k];
        }
    }
    // A quarter cycle divides by the table's cosine of (nearly) 0.
    r.Set("in0", 0.25f, -0.25f, 0.75f, 0);
    r.Sample(n);
    // Only the size is checked, as the sign depends on which side of 0 the tiny cosine falls. Lane
    // 3 holds an input of 0, whose tangent is 0, so the loop stops before it.
    for (int k = 0; k < 3; ++k) EXPECT_GT(std::fabs(r.F("out0")[k]), 1e6) << k;
}

// The output is read between stage 1 and stage 2 of the same sample. At n = 1 the input is already
// 2, yet the reader must still see 1; the new value may reach out0 only in stages 2 or 3. The
// first read gives the initial 0.
TEST(StreamMathText, DelayByOneSampleGivesStageOneReadersThePreviousInput)
{
    Runner r;
    r.Compile(dsptext::DelayByOneSampleText());
    // Stage 1 must hold no code at all, so the result cannot depend on whether this text or its
    // consumer comes first within that stage.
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

TEST(OscillatorText, SineAdvancesByHalfItsFrequencyInBothForms)
{
    const dsptest::TestTables& tables = dsptest::InstallTestTables();
    for (bool sse2 : {true, false}) {
        SCOPED_TRACE(sse2 ? "sse2" : "x87");
        Runner r;
        // The text takes the table's address as a 32-bit integer, so the table has to lie where 32
        // bits can reach it.
        r.Compile(dsptext::SineText(sse2, int32_t(reinterpret_cast<uintptr_t>(tables.sine))));
        // 0.5 is a quarter of the sampling rate: a quarter cycle per sample.
        r.Set("in0", 0.5f, 0.5f, 0.2f, 0.0f);
        // in1 is a phase offset in cycles, added for the lookup and not accumulated: lane 1 stays
        // a constant quarter cycle ahead.
        r.Set("in1", 0.0f, 0.25f, 0.0f, -0.25f);
        // The phase advances before the table is read, so the first output is sin at 0.25 of a
        // cycle, which is 1, and not sin(0).
        const float lane0[] = {1, 0, -1, 0, 1, 0};
        for (int n = 0; n < 6; ++n) {
            r.Sample(n);
            EXPECT_NEAR(r.F("out0")[0], lane0[n], 1e-6) << n;
            const double phase1 = 0.25 * (n + 1) + 0.25, phase2 = 0.1 * (n + 1);
            EXPECT_NEAR(r.F("out0")[1], std::sin(2 * M_PI * phase1), 1e-6) << n;
            // Steps of 0.1 cycle fall between table entries (0.1 * 65536 = 6553.6), so this lane
            // gets a wider tolerance than those that land on an entry.
            EXPECT_NEAR(r.F("out0")[2], std::sin(2 * M_PI * phase2), 2e-4) << n;
            EXPECT_NEAR(r.F("out0")[3], -1.0f, 1e-6) << n;  // sine[-16384 and 65535]
        }
    }
}

TEST(OscillatorText, AccumulatorAdvancesHalfTheFrequencyAndWrapsAtMostOnceEachWay)
{
    Runner r;
    r.Compile(dsptext::RampText());
    // Increments 1.5, 0.25, -1.5 and -0.25 cycles per sample.
    r.Set("in0", 3.0f, 0.5f, -3.0f, -0.5f);
    // Each column is one lane. Lane 0 adds 1.5 and drops by at most 1, so it climbs by 0.5 per
    // sample and leaves the cycle; lane 2 mirrors it. Lane 1 reaches exactly 1 and drops to 0.
    // Lane 3 ends on exactly 0, which is not below 0 and so does not rise.
    const float want[4][4] = {
        {0.5f, 0.25f, -0.5f, 0.75f},
        {1.0f, 0.5f, -1.0f, 0.5f},
        {1.5f, 0.75f, -1.5f, 0.25f},
        {2.0f, 0.0f, -2.0f, 0.0f},
    };
    for (int n = 0; n < 4; ++n) {
        r.Sample(n);
        ExpectLanes(r.F("var"), want[n], 1e-6f);
        ExpectLanes(r.F("out0"), want[n], 1e-6f);
    }
}

TEST(OscillatorText, AccumulatorWrapsAsADropThenARiseTestedAfterIt)
{
    // The phase p = var + in0 / 2 drops by 1 where p >= 1 (or is not a number) and then rises by 1
    // where what is left is below 0. The accumulator tests both on p at once: the same bits at the
    // edges (1, -0, -1, infinities, denormals, sums that round to 1).
    const float tiny = std::numeric_limits<float>::denorm_min(), below1 = std::nextafter(1.0f, 0.0f);
    // Each pair is the starting phase var and the frequency in0. They run four at a time, one per
    // lane, and the modulo below refills the last batch from the start should the count stop being
    // a multiple of four.
    const float cases[][2] = {
        {0.0f, 2.0f},     {-0.0f, -0.0f},  {-0.0f, 0.0f},    {0.5f, 1.0f},      {below1, 0.0f},
        {below1, tiny},   {below1, 1e-7f}, {0.0f, -2.0f},    {0.25f, -1.0f},    {-tiny, 0.0f},
        {0.0f, -tiny},    {-1e-30f, 0.0f}, {0.999f, 2.002f}, {0.5f, -1.5f},     {0.0f, kInf},
        {0.0f, -kInf},    {0.0f, kNaN},    {3.5f, 0.0f},     {-3.5f, 0.0f},     {1e30f, 0.0f},
    };
    Runner r;
    r.Compile(dsptext::RampText());
    for (size_t at = 0; at < std::size(cases); at += 4) {
        for (int k = 0; k < 4; ++k) {
            // Writing var directly sets the phase from which the next sample starts, so no earlier
            // batch affects this one.
            r.F("var")[k] = cases[(at + size_t(k)) % std::size(cases)][0];
            r.F("in0")[k] = cases[(at + size_t(k)) % std::size(cases)][1];
        }
        r.Sample(0);
        for (int k = 0; k < 4; ++k) {
            const float* c = cases[(at + size_t(k)) % std::size(cases)];
            float p = c[1] * 0.5f + c[0];
            // Written as "not below 1" so that NaN takes this branch too; p >= 1 would be false
            // for it.
            p -= !(p < 1.0f) ? 1.0f : 0.0f;
            // This tests the value left by the line above. With var = -tiny the sum with 1 rounds
            // to exactly 1, and it stays 1 because the drop has already been decided.
            p += p < 0.0f ? 1.0f : 0.0f;
            // NaN results need only be NaN, whatever their bits. Other results must match in every
            // bit, which also tells -0 from +0: var and in0 both -0 give -0 at first, and adding 0
            // here turns it into +0.
            if (std::isnan(p))
                EXPECT_TRUE(std::isnan(r.F("var")[k])) << "var " << c[0] << " in0 " << c[1];
            else
                EXPECT_EQ(Bits(r.F("var")[k]), Bits(p)) << "var " << c[0] << " in0 " << c[1] << ": " << r.F("var")[k];
        }
    }
}

TEST(OscillatorText, NegativeFrequenciesKeepThePhaseInOneCycle)
{
    // Without the wrap below 0 the phase of a negative frequency drifts away from the table's
    // range, loses its precision and finally reads a frozen index.
    const dsptest::TestTables& tables = dsptest::InstallTestTables();
    Runner ramp, sine;
    ramp.Compile(dsptext::RampText());
    sine.Compile(dsptext::SineText(true, int32_t(reinterpret_cast<uintptr_t>(tables.sine))));
    const float freq[4] = {-0.0123f, -0.5f, -1.9f, 0.0371f};
    // Both texts get the same frequencies, three of them negative, so the ramp's wrapping and the
    // sine's lookup are tried under the same long run.
    for (int k = 0; k < 4; ++k) ramp.F("in0")[k] = sine.F("in0")[k] = freq[k];
    double phase[4] = {};
    for (int n = 0; n < 200000; ++n) {
        ramp.Sample(n);
        sine.Sample(n);
        for (int k = 0; k < 4; ++k) {
            phase[k] += double(freq[k]) / 2;
            // The reference phase is kept in double and wrapped with floor, which brings negative
            // values into 0 to 1 as well: -0.25 becomes 0.75.
            phase[k] -= std::floor(phase[k]);
            const float p = ramp.F("var")[k];
            // ASSERT ends the test at the first phase out of range, instead of reporting each of
            // the remaining samples.
            ASSERT_TRUE(p >= 0.0f && p < 1.0f) << "sample " << n << " lane " << k << " phase " << p;
        }
    }
    // After 200000 samples the float phase is still within a few thousandths of a cycle.
    for (int k = 0; k < 4; ++k) {
        double diff = std::fabs(ramp.F("var")[k] - phase[k]);
        // Distance is measured round the circle: 0.999 and 0.001 differ by 0.998 on paper, but by
        // 0.002 of a cycle.
        diff = std::fmin(diff, 1 - diff);
        EXPECT_LT(diff, 5e-3) << k;
        // The sine is checked against its own float phase, not the double reference. The permitted
        // drift of 5e-3 cycle alone could move the sine by about 0.03.
        EXPECT_NEAR(sine.F("out0")[k], std::sin(2 * M_PI * sine.F("var")[k]), 2e-4) << k;
    }
}

// The table a band-limited reader picks for a stream frequency, from the real increment
// |f| / 2 with an exact reciprocal: round(min(x, 255) - 0.5).
int ExpectedTable(dsptext::SawKind kind, float freq)
{
    // For a frequency of 0.3, r is 3.33. The plain kind gives round(2.83) = 3, double band
    // round(6.17) = 6, half band round(1.17) = 1 and triangle round(1.67) = 2.
    const double r = 1.0 / std::fabs(double(freq));  // 1 / (2 * increment)
    double x = r;
    if (kind == dsptext::kSawDoubleBand) x = 2 * r;
    if (kind == dsptext::kSawHalfBand) x = r / 2;
    if (kind == dsptext::kSawTriangle) x = (r + 1) / 2;
    // Taking off 0.5 before rounding works as a floor for values that are not whole. The cap gives
    // 254.5, a tie that goes to the even 254, so 254 is the highest table chosen.
    return int(std::nearbyint(std::fmin(x, 255.0) - 0.5));
}

TEST(OscillatorText, BandLimitedReadersPickTheTableAndInterpolate)
{
    dsptest::InstallTestTables();
    struct Case {
        dsptext::SawKind kind;
        bool sse2;
        float sign;  // triangle entries are negated
        bool interpolate;
    };
    const Case cases[] = {
        {dsptext::kSawPlain, true, 1, true},       {dsptext::kSawPlain, false, 1, true},
        {dsptext::kSawDoubleBand, true, 1, true},  {dsptext::kSawDoubleBand, false, 1, true},
        {dsptext::kSawHalfBand, true, 1, true},    {dsptext::kSawHalfBand, false, 1, true},
        {dsptext::kSawNoInterpolation, false, 1, false}, {dsptext::kSawTriangle, true, -1, true},
        {dsptext::kSawTriangle, false, -1, true},
    };
    // Frequencies away from the rounding ties of the table choice; lane 2 runs backwards.
    const float freq[4] = {0.0123f, 0.3f, -0.7f, 0.0f};
    for (const Case& c : cases) {
        // The trace number holds both settings: halved it is the kind, and an odd number means the
        // SSE2 form.
        SCOPED_TRACE(int(c.kind) * 2 + c.sse2);
        Runner r;
        r.Compile(dsptext::SawtoothText(c.kind, c.sse2));
        r.Set("in0", freq[0], freq[1], freq[2], freq[3]);
        r.Set("in1", 0.0f, 0.0f, 0.0f, 0.9999f);  // lane 3 reads across the table's end
        double phase[4] = {};
        for (int n = 0; n < 5; ++n) {
            r.Sample(n);
            for (int k = 0; k < 4; ++k) {
                phase[k] += freq[k] / 2;
                if (phase[k] >= 1.0) phase[k] -= 1.0;
                if (phase[k] < 0.0) phase[k] += 1.0;
                // A frequency of 0 has an infinite reciprocal, which the cap turns into table 254.
                const int table = freq[k] == 0 ? 254 : ExpectedTable(c.kind, freq[k]);
                const double p = (phase[k] + r.F("in1")[k]) * 2048.0;
                // The index is the nearest entry, not the one below, so p - lower runs from -0.5
                // to 0.5. Lane 3 shows it: 0.9999 * 2048 is about 2047.8, which rounds to 2048 and
                // wraps to entry 0 with a fraction of about -0.2. The line is then extended
                // slightly backwards from entries 0 and 1.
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

TEST(OscillatorText, BandLimitedTableKeepsItsTopHarmonicAtOrBelowHalfTheRate)
{
    // The reciprocal that picks the table may be the processor's 12-bit approximation: the
    // limits hold within its relative error of 1.5 x 2^-12, whichever it is.
    const double tol = 1.5 / 4096;
    dsptest::InstallTestTables();
    struct Case {
        dsptext::SawKind kind;
        bool sse2;
        double limit;  // top harmonic in cycles per sample
        int topOf1;    // top harmonic number of table n is topOf1 * n - (topOf1 - 1)
    };
    const Case cases[] = {
        {dsptext::kSawPlain, true, 0.5, 1},          {dsptext::kSawPlain, false, 0.5, 1},
        {dsptext::kSawNoInterpolation, false, 0.5, 1}, {dsptext::kSawHalfBand, true, 0.25, 1},
        {dsptext::kSawHalfBand, false, 0.25, 1},     {dsptext::kSawDoubleBand, true, 1.0, 1},
        {dsptext::kSawDoubleBand, false, 1.0, 1},    {dsptext::kSawTriangle, true, 0.5, 2},
        {dsptext::kSawTriangle, false, 0.5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind) * 2 + c.sse2);
        Runner r;
        r.Compile(dsptext::SawtoothText(c.kind, c.sse2));
        // Frequencies from the lowest note at 96 kHz to above half the rate, both signs.
        for (int step = 0; step < 600; ++step) {
            // The steps are geometric, so low and high frequencies are covered equally densely;
            // the last one is about 0.62. The factors in the next line place two lanes slightly
            // off the grid.
            const float f = float(0.0002 * std::pow(1.0135, step));
            r.Set("in0", f, -f, f * 1.0007f, -f * 0.9993f);
            // Clearing the phase starts each frequency from 0, so the table read does not depend
            // on the frequencies tried before.
            r.Set("var", 0, 0, 0, 0);
            r.Sample(0);
            for (int k = 0; k < 4; ++k) {
                // The marker tables tell the table read: entry i of table n is n + i / 4096.
                const int n = int(std::floor(std::fabs(r.F("out0")[k]) + 1e-3));
                const double increment = std::fabs(double(r.F("in0")[k])) / 2;
                // Table 0 counts as having no harmonics. A sawtooth table n goes up to harmonic n,
                // a triangle table to 2n - 1: table 2 reaches harmonic 3. At f = 0.3 the plain
                // kind reads table 3, and 3 * 0.15 = 0.45 fits within 0.5, while 4 * 0.15 = 0.6
                // does not.
                const int top = n == 0 ? 0 : c.topOf1 * n - (c.topOf1 - 1);
                EXPECT_LE(top * increment, c.limit * (1 + tol)) << "f " << f << " lane " << k << " table " << n;
                // And the richest table that fits: the next one would pass the limit.
                const int next = c.topOf1 * (n + 1) - (c.topOf1 - 1);
                // Table 254 is where the choice is capped, so at low frequencies a richer table
                // could still fit and the lower bound does not apply.
                if (n < 254) {
                    EXPECT_GT(next * increment, c.limit * (1 - tol)) << "f " << f << " lane " << k;
                }
            }
        }
    }
}

TEST(OscillatorText, LfosAdvanceOnlyOnEveryFourthSample)
{
    dsptest::InstallTestTables();
    Runner sine, ramp;
    sine.Compile(dsptext::SineLfoText(true));
    ramp.Compile(dsptext::RampLfoText());
    sine.SetAll("in0", 0.125f);
    ramp.SetAll("in0", 0.125f);
    for (int n = 0; n < 12; ++n) {
        sine.Sample(n);
        ramp.Sample(n);
        // Samples 0 to 3 share run 1, 4 to 7 run 2 and 8 to 11 run 3. With 0.125 the sine moves
        // 0.0625 * 4 = 0.25 cycle per run, giving 1, 0, -1; the ramp gives 0.0625, 0.125, 0.1875
        // and does not reach its wrap.
        const int runs = n / 4 + 1;
        // Sine LFO: four samples' worth of half the frequency per run, so it keeps the
        // per-sample Sine's rate; Ramp LFO: half the frequency per run.
        EXPECT_NEAR(sine.F("out0")[1], std::sin(2 * M_PI * 0.25 * runs), 1e-6) << n;
        EXPECT_NEAR(ramp.F("out0")[1], 0.0625 * runs, 1e-6) << n;
    }
}

TEST(OscillatorText, ImpulseIsOneOnTheFirstSampleOnly)
{
    Runner r;
    r.Compile(dsptext::ImpulseText());
    for (float want : {1.0f, 0.0f, 0.0f}) {
        // The sample index stays 0 on all three calls, so the text has to remember by itself that
        // it has fired.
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
        // Only lane 0 of each input carries a value to be packed; a 99 in the output would mean
        // that another lane was read.
        pack.Set(name[k], 10.0f + k, 99, 99, 99);
    }
    pack.Sample(0);
    ExpectLanes(pack.F("out0"), {10, 11, 12, 13});

    unpack.Set("in0", 1, 2, 3, 4);
    // The -1 values show which lanes are written: unpacking changes lane 0 of each output and
    // leaves the other three alone.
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
        // The halves tell the rounding modes apart: to nearest even, 2.5 gives 2 and 3.5 gives 4,
        // where rounding away from zero would give 3 for the first. 7.7 becoming 8 rules out
        // truncation.
        toInt.Set("in0", 2.5f, 3.5f, -2.5f, 7.7f);
        toInt.Sample(0);
        const int32_t* got = toInt.I("out0");
        EXPECT_EQ(got[0], 2);
        EXPECT_EQ(got[1], 4);
        EXPECT_EQ(got[2], -2);
        EXPECT_EQ(got[3], 8);

        // 16777216 is 2^24, up to which a float holds each whole number exactly, so the results
        // can be compared without a tolerance.
        toFloat.SetInts("in0", 16777216, -3, 0, 123456);
        toFloat.Sample(0);
        ExpectLanes(toFloat.F("out0"), {16777216.0f, -3, 0, 123456});
    }
}

TEST(ConverterText, MonoToFloatStoresLaneZeroInTheField)
{
    float field = -1;
    Runner r;
    // The text is compiled with the address of field and writes through it when run, so field must
    // outlive the last sample. Its starting -1 shows that the store took place.
    r.Compile(dsptext::MonoToFloatText(&field));
    r.Set("in0", 0.75f, 2, 3, 4);
    r.Sample(0);
    EXPECT_EQ(field, 0.75f);
}

// ---- host streams -----------------------------------------------------------------------------

TEST(HostStreamText, VstInputReadsTheBufferInOrderAcrossItsWholeLength)
{
    std::vector<float> buffer(dsptext::kVstInputBufferSize);
    // Each entry holds its own index, so the value read tells directly which position was used.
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
        // The text reads the position through the pointer on each run, so setting it here moves
        // the reader without compiling again.
        position = at;
        r.Sample(0);
        EXPECT_EQ(r.F("out0")[0], float(at % dsptext::kVstInputBufferSize)) << at;
        // The wrap applies to the index used for reading and not to the stored counter, which goes
        // on past the buffer's length.
        EXPECT_EQ(position, at + 1);
    }
}

TEST(HostStreamText, SamplePositionIsTheCounterLessTheStart)
{
    // Aligned SSE loads of four floats need 16-byte alignment. Only lane 0 carries the count; the
    // zeros in the others show that the result is spread from lane 0 to all four lanes.
    alignas(16) float counter[4] = {1000.0f, 0, 0, 0};
    float start = 0;
    Runner r;
    r.Compile(dsptext::SamplePositionText(counter, &start));
    r.Sample(0);
    ExpectLanes(r.F("out0"), {1000, 1000, 1000, 1000});
    // Both values change after compiling, so the text must fetch them on each run: 1024 - 640 =
    // 384.
    start = 640;
    counter[0] = 1024;
    r.Sample(1);
    ExpectLanes(r.F("out0"), {384, 384, 384, 384});
}

}  // namespace
