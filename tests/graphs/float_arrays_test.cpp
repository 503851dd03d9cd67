// The FFT and float-array functions against a double-precision DFT and worked examples.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "components/dsp/FloatArrays.h"
#include "platform/win/msgsink.h"

namespace {

// Checks the transform and the float-array helpers by comparing their results with values worked
// out independently. Random complex input goes both through fft_1d and through a slow direct sum,
// and the largest distance between the two decides. The in-place magnitude, phase, decibel and
// extreme-value functions run on short tables of inputs and expected outputs instead. Refused
// calls are judged by the return value, the one message in the shared MessageSink and output
// arrays prefilled with a marker value.
const double kPi = 3.14159265358979323846;

// The transform fft_1d promises, straight from its definition.
void Dft(const std::vector<double>& re, const std::vector<double>& im, std::vector<double>& outRe,
         std::vector<double>& outIm)
{
    const size_t n = re.size();
    outRe.assign(n, 0.0);
    outIm.assign(n, 0.0);
    for (size_t k = 0; k < n; ++k) {
        long double sr = 0, si = 0;
        for (size_t j = 0; j < n; ++j) {
            // Reducing j * k modulo n keeps the angle within one turn, so cosl and sinl lose no
            // precision on large arguments. For n = 2048 and j = k = 2047 the product 4190209
            // becomes 1.
            const long double a = 2.0L * kPi * (long double)((j * k) % n) / (long double)n;
            sr += re[j] * cosl(a) - im[j] * sinl(a);
            si += re[j] * sinl(a) + im[j] * cosl(a);
        }
        // The division by n belongs to this direction of the transform: a constant input of 1
        // gives 1 in bin 0, not n.
        outRe[k] = double(sr / n);
        outIm[k] = double(si / n);
    }
}

TEST(Fft, MatchesTheDirectTransformForEveryPowerOfTwoUpTo2048)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 1; n <= 2048; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) re[size_t(j)] = u(rng), im[size_t(j)] = u(rng);
        std::vector<double> wantRe, wantIm, gotRe(static_cast<size_t>(n)), gotIm(static_cast<size_t>(n));
        Dft(re, im, wantRe, wantIm);
        ASSERT_TRUE(fft_1d(n, re.data(), im.data(), gotRe.data(), gotIm.data()));
        double worst = 0;
        for (int k = 0; k < n; ++k)
            worst = std::max(worst, std::hypot(gotRe[size_t(k)] - wantRe[size_t(k)], gotIm[size_t(k)] - wantIm[size_t(k)]));
        // The twiddle recurrence loses a few bits per stage: far below float resolution.
        EXPECT_LT(worst, 1e-12);
    }
}

TEST(Fft, RefusesBadArgumentsWithAMessageAndLeavesTheOutputs)
{
    kv::MessageSink::SetQuiet(true);
    struct Case {
        int n;
        bool nullInput;
        const char* message;
    };
    const Case cases[] = {
        {4, true, "bunk arrays to fft_1d"},
        {0, false, "nonpositive length in fft_1d"},
        {-8, false, "nonpositive length in fft_1d"},
        {3, false, "bunk length in fft_1d"},
        {6, false, "bunk length in fft_1d"},
        {1000, false, "bunk length in fft_1d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Messages pile up in the shared sink, so it is emptied before each call; the count of
        // exactly 1 below then belongs to this case.
        kv::MessageSink::Clear();
        // The 7.0 fill differs from the 1.0 input, so a write to the real output before the
        // refusal would show.
        std::vector<double> in(16, 1.0), outRe(16, 7.0), outIm(16, 7.0);
        EXPECT_FALSE(fft_1d(c.n, c.nullInput ? nullptr : in.data(), in.data(), outRe.data(), outIm.data()));
        ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
        EXPECT_EQ(kv::MessageSink::Messages()[0], c.message);
        EXPECT_EQ(outRe, std::vector<double>(16, 7.0));
    }
}

TEST(Fft, MagnitudeAndPhaseOfWorkedExamples)
{
    // Bin 1 of {1, 2, 3, 4} is 1 + 2i - 3 - 4i = -2 - 2i, which has magnitude 2 * sqrt(2) and
    // phase -135 degrees. Magnitudes are not divided by n: bin 0 is the plain sum 10.
    const float r2 = 2.0f * std::sqrt(2.0f);
    struct Case {
        std::vector<float> signal, magnitude, phase;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {{1, 1, 1, 1}, {4, 0, 0, 0}, {0, 0, 0, 0}},
        // Bin 2 is -1/4 with an imaginary part of exactly 0: its phase stays 0.
        {{0, 1, 0, 0}, {1, 1, 1, 1}, {0, 90, 0, -90}},
        {{1, 2, 3, 4}, {10, r2, 2, r2}, {0, -135, 0, 135}},
        // One value is its own transform; a negative one has phase 0 as well.
        {{-3}, {3}, {0}},
        {{2.5f}, {2.5f}, {0}},
    };
    for (const Case& c : cases) {
        const int n = int(c.signal.size());
        // Both magnitude functions overwrite their input, so each gets its own copy of the signal.
        // The 99 in p exposes a phase entry that was not written.
        std::vector<float> m = c.signal, p(static_cast<size_t>(n), 99.0f), mOnly = c.signal;
        fft_magnitude_phase(m.data(), p.data(), n);
        fft_magnitude(mOnly.data(), n);
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " k=" << k);
            EXPECT_NEAR(m[size_t(k)], c.magnitude[size_t(k)], 1e-5);
            EXPECT_NEAR(mOnly[size_t(k)], c.magnitude[size_t(k)], 1e-5);
            EXPECT_NEAR(p[size_t(k)], c.phase[size_t(k)], 1e-4);
        }
    }
}

TEST(Fft, MagnitudeOfASineShowsOnlyItsTwoBins)
{
    const int n = 512;
    std::vector<float> v(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) v[size_t(j)] = float(std::sin(2 * kPi * 5 * j / n));
    fft_magnitude(v.data(), n);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        // A real sine of amplitude 1 splits evenly between bin 5 and its mirror 507, with 512 / 2
        // = 256 in each.
        EXPECT_NEAR(v[size_t(k)], (k == 5 || k == n - 5) ? n / 2.0 : 0.0, 1e-3);
    }
}

TEST(FloatArrays, DecibelsMaximumMinimumAndIndexOfTheMaximum)
{
    // The scale is 20 * log10(x), so 0.1 gives -20, zero gives minus infinity and a negative entry
    // gives NaN.
    std::vector<float> db = {1, 10, 0.1f, 0, -1, 100};
    array_to_db(db.data(), int(db.size()));
    EXPECT_NEAR(db[0], 0, 1e-6);
    EXPECT_NEAR(db[1], 20, 1e-5);
    EXPECT_NEAR(db[2], -20, 1e-5);
    EXPECT_TRUE(std::isinf(db[3]) && db[3] < 0);
    EXPECT_TRUE(std::isnan(db[4]));
    EXPECT_NEAR(db[5], 40, 1e-5);
    array_to_db(nullptr, 4);  // nothing happens

    const float nan = std::nanf("");
    struct Case {
        std::vector<float> values;
        float max, min;
        int argmax;
    };
    // With equal maxima the first index counts: {3, 7, 7, 1} gives 1. The all-negative rows fail
    // if a search starts from 0 instead of from an entry.
    const Case cases[] = {
        {{3, 7, 7, 1}, 7, 1, 1},
        {{-5}, -5, -5, 0},
        {{-3, -1, -2}, -1, -3, 1},
        // A NaN is never the index of the maximum; max and min take the entry after it.
        {{2, nan, 1}, 1, 1, 0},
        {{nan, 4, 3}, 4, 3, 0},
    };
    for (const Case& c : cases) {
        const int n = int(c.values.size());
        EXPECT_EQ(array_max(c.values.data(), n), c.max);
        EXPECT_EQ(array_min(c.values.data(), n), c.min);
        EXPECT_EQ(array_argmax(c.values.data(), n), c.argmax);
    }
}

TEST(FloatArrays, LargestPowerOfTwoIsCutAtTheLimit)
{
    // Each row is value, limit, result. 100000 would give 65536 but is cut to 16384. In the last
    // row the answer is 1 << 30, and doubling once more would overflow an int.
    const int cases[][3] = {{1, 16384, 1}, {2, 16384, 2}, {3, 16384, 2}, {1000, 16384, 512},
                            {16384, 16384, 16384}, {100000, 16384, 16384}, {2147483647, 1 << 30, 1 << 30}};
    for (const auto& c : cases) EXPECT_EQ(LargestPowerOfTwo(c[0], c[1]), c[2]) << c[0];
}

}  // namespace
