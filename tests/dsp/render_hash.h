#pragma once
// Hashes of rendered samples, for renders that must stay the same bit for bit, and the test
// of a band-limited oscillator's frequency that keeps such a render the same on every
// processor.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "components/dsp/StreamTexts.h"

namespace dsptest {

// FNV-1a over the bytes of the floats: every bit of every sample counts.
class RenderHash {
public:
    void Add(const float* samples, size_t count)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(samples);
        for (size_t i = 0; i < count * sizeof(float); ++i) m_hash = (m_hash ^ p[i]) * 0x100000001B3ull;
    }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

// The sawtooth readers pick their table with the processor's reciprocal approximation, which
// is exact under an emulator and good to 1.5 x 2^-12 on hardware. A render is the same on
// both only when its frequencies pick the same table for any reciprocal within that error:
// true when the table number stays the same with the reciprocal 2^-10 above and below.
inline bool TablePickIsExact(dsptext::SawKind kind, float frequency)
{
    const double a = std::fabs(double(frequency));
    if (std::isnan(a) || a == 0 || std::isinf(a)) return true;  // not-a-number and 0 take 255, infinity 0
    auto pick = [&](double error) {
        double r = 1.0 / (kind == dsptext::kSawHalfBand ? 2 * a : a) * (1 + error);
        if (kind == dsptext::kSawDoubleBand) r *= 2;
        if (kind == dsptext::kSawTriangle) r = (r + 1) * 0.5;
        return std::nearbyint(std::fmin(r, 255.0) - 0.5);  // to nearest, ties to even, as cvtps2dq
    };
    const double e = 1.0 / 1024;
    return pick(-e) == pick(0) && pick(e) == pick(0);
}

}  // namespace dsptest
