#pragma once
// Pitch and level of rendered audio: periods counted at rising zero crossings, placed between
// samples by linear interpolation.
#include <algorithm>
#include <cmath>
#include <vector>

namespace dsptest {

// Frequency in hertz of the periodic signal in x[from, to), from the first to the last rising
// zero crossing; 0 when there are fewer than two.
inline double CountedFrequency(const std::vector<float>& x, double rate, size_t from = 0, size_t to = size_t(-1))
{
    to = std::min(to, x.size());
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        if (x[i] < 0.0f && x[i + 1] >= 0.0f) {
            const double t = double(i) + double(x[i]) / (double(x[i]) - double(x[i + 1]));
            if (crossings == 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return rate * (crossings - 1) / (last - first);
}

inline float Peak(const std::vector<float>& x, size_t from = 0, size_t to = size_t(-1))
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// Two cascaded second-order low-pass sections in double precision (cutoff in hertz, Q 0.7071):
// leaves the fundamental of a rich tone for counting.
inline std::vector<float> LowPassed(const std::vector<float>& x, double rate, double cutoff)
{
    const double t = std::tan(M_PI * cutoff / rate), q = std::sqrt(0.5), n = 1 / (1 + t / q + t * t);
    const double a0 = n * t * t, a1 = 2 * a0, a2 = a0, b1 = 2 * n * (t * t - 1), b2 = n * (1 - t / q + t * t);
    std::vector<float> y(x.size());
    double d[2][2] = {};
    for (size_t i = 0; i < x.size(); ++i) {
        double v = x[i];
        for (auto& s : d) {
            const double w = v - b1 * s[0] - b2 * s[1];
            v = a0 * w + a1 * s[0] + a2 * s[1];
            s[1] = s[0];
            s[0] = w;
        }
        y[i] = float(v);
    }
    return y;
}

}  // namespace dsptest
