// FFT and float-array functions.
#include "components/dsp/FloatArrays.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "platform/win/msgsink.h"

namespace {
// Rounding as the length test does it: add 0.5 and truncate.
long long RoundHalfUp(double v) { return (long long)(v + 0.5); }

// Runs the transform of n values (re, im) and calls take(k, re_k, im_k) with the normalised
// result; false when fft_1d refused.
template <class Take>
bool Transform(const float* values, int32_t n, Take take)
{
    // Catches null and empty input quietly, before the buffers are sized; fft_1d would put up a
    // message for the length.
    if (!values || n < 1) return false;
    std::vector<double> inRe, inIm, outRe, outIm;
    try {
        inRe.assign(size_t(n), 0.0);
        inIm.assign(size_t(n), 0.0);
        outRe.assign(size_t(n), 0.0);
        outIm.assign(size_t(n), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The signal is copied out first, so take may write its results over values.
    for (int32_t j = 0; j < n; ++j) inRe[size_t(j)] = double(values[j]);
    // On a refusal, such as n = 6, take never runs and the caller's array keeps the original
    // signal.
    if (!fft_1d(n, inRe.data(), inIm.data(), outRe.data(), outIm.data())) return false;
    for (int32_t k = 0; k < n; ++k) take(k, outRe[size_t(k)], outIm[size_t(k)]);
    return true;
}

// atan of im / re only covers -90 to 90 degrees, so a negative real part needs a half turn added
// or taken off by the sign of im. For (-1, 1) atan gives -45 and the result is 135; for (-1, -1)
// it gives 45 and the result is -135.
float PhaseDegrees(double re, double im)
{
    double phi = 0.0;
    // Testing both parts avoids 0 / 0, which would give NaN. With only re zero the quotient is
    // infinite and atan still gives 90 or -90.
    if (!(std::fabs(im) < 1e-18 && std::fabs(re) < 1e-18)) phi = std::atan(im / re) * 57.29577951308232;
    if (re < 0.0) {
        if (im > 0.0 && im < 1e-18) phi = 180.0;
        else if (im < 0.0 && im > -1e-18) phi = -180.0;
        else if (im > 0.0) phi += 180.0;
        else if (im < 0.0) phi -= 180.0;
    }
    return float(phi);
}
}  // namespace

// First reorders the values by bit-reversed index, then combines them in passes of doubling block
// size. Indices count doubles from 1, so real parts sit at odd positions.
int32_t fft_inplace(double* data, uint32_t n, int32_t sign)
{
    const uint32_t N = 2 * n;
    uint32_t j = 1;
    for (uint32_t i = 1; i < N; i += 2) {
        // Swapping only when j is ahead of i exchanges each pair once; a second swap would undo
        // it. For n = 4 only positions 3 and 5 trade places, that is values 1 and 2.
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        // Adds one to j from the top bit downwards, carrying to the right, which steps j through
        // the bit-reversed order. For n = 4 it runs 1, 5, 3, 7.
        uint32_t m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    // mmax is the distance in doubles between the two halves of a butterfly. For n = 8 it takes 2,
    // 4 and 8, so there are three passes.
    uint32_t mmax = 2;
    while (N > mmax) {
        const uint32_t istep = 2 * mmax;
        const double theta = sign * (6.28318530717959 / mmax);
        double wtemp = std::sin(0.5 * theta);
        // This is cos(theta) - 1 written through the half angle, which keeps its digits for small
        // angles where subtracting 1 from the cosine would lose them.
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (uint32_t m = 1; m < mmax; m += 2) {
            for (uint32_t i = m; i <= N; i += istep) {
                const uint32_t k = i + mmax;
                const double tr = wr * data[k] - wi * data[k + 1];
                const double ti = wr * data[k + 1] + wi * data[k];
                // The difference goes to k before the sum goes to i, because both need the old
                // data[i].
                data[k] = data[i] - tr;
                data[k + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            // The old wr is kept because the line for wi still needs it after wr has moved on to
            // the next angle.
            wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
    return 0;
}

bool fft_1d(int32_t n, const double* inRe, const double* inIm, double* outRe, double* outIm)
{
    if (!inRe || !inIm || !outRe || !outIm) {
        AfxMessageBox("bunk arrays to fft_1d");
        return false;
    }
    if (n < 1) {
        AfxMessageBox("nonpositive length in fft_1d");
        return false;
    }
    // The power-of-two test rounds log2(n) and raises 2 to it again. For n = 6, 2.58 rounds to 3
    // and 8 differs from 6, so it is refused; n = 8 comes back as 8.
    const long long k = RoundHalfUp(std::log(double(n)) / std::log(2.0));
    if (RoundHalfUp(std::pow(2.0, double(k))) != n) {
        AfxMessageBox("bunk length in fft_1d");
        return false;
    }
    double* work = new (std::nothrow) double[2 * size_t(n)];
    if (!work) {
        AfxMessageBox("cant new in fft_1d");
        return false;
    }
    for (int32_t j = 0; j < n; ++j) {
        work[2 * j] = inRe[j];
        work[2 * j + 1] = inIm[j];
    }
    // work - 1 makes index 1 the first real part, as fft_inplace expects.
    fft_inplace(work - 1, uint32_t(n), 1);
    for (int32_t j = 0; j < n; ++j) {
        outRe[j] = work[2 * j] / n;
        outIm[j] = work[2 * j + 1] / n;
    }
    delete[] work;
    return true;
}

void fft_magnitude(float* values, int32_t n)
{
    // Multiplying by n cancels the division in fft_1d.
    Transform(values, n, [&](int32_t k, double re, double im) {
        values[k] = float(n * std::sqrt(re * re + im * im));
    });
}

void fft_magnitude_phase(float* magnitude, float* phase, int32_t n)
{
    // Without a phase array nothing is computed, and magnitude still holds the signal.
    if (!phase) return;
    Transform(magnitude, n, [&](int32_t k, double re, double im) {
        magnitude[k] = float(n * std::sqrt(re * re + im * im));
        phase[k] = PhaseDegrees(re, im);
    });
}

void array_to_db(float* values, int32_t count)
{
    if (!values || count <= 0) return;
    // The product log2(10) ln(2) is ln(10), so this factor turns natural logarithms into decimal
    // ones. An entry of 0.1 becomes -20.
    const double overLn10 = 1.0 / (std::log2(10.0) * std::log(2.0));
    for (int32_t i = 0; i < count; ++i) values[i] = float(20.0 * std::log(double(values[i])) * overLn10);
}

float array_max(const float* values, int32_t count)
{
    float r = values[0];
    for (int32_t i = 1; i < count; ++i)
        if (!(r > values[i])) r = values[i];
    return r;
}

float array_min(const float* values, int32_t count)
{
    float r = values[0];
    for (int32_t i = 1; i < count; ++i)
        if (!(r < values[i])) r = values[i];
    return r;
}

int32_t array_argmax(const float* values, int32_t count)
{
    float a = values[0];
    int32_t index = 0;
    for (int32_t i = 1; i < count; ++i)
        if (a < values[i]) {
            a = values[i];
            index = i;
        }
    return index;
}

// Comparing p with n / 2 before doubling keeps p from passing n or overflowing. With n = 100 and
// limit 256 it stops at 64, with limit 32 at 32, and n = 1 gives 1.
int32_t LargestPowerOfTwo(int32_t n, int32_t limit)
{
    int32_t p = 1;
    while (p <= n / 2 && p < limit) p *= 2;
    return p;
}
