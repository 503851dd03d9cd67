// Renders of the stream texts that must stay the same bit for bit. Each text runs for 1,024
// samples on inputs that sweep ordinary values in two lanes, the edges (zeros of both signs,
// denormals, huge values, infinities, not-a-number) in the third and random magnitudes in the
// fourth, with the engine's own tables; every bit of every output is hashed. A leaner text must
// hash the same. A change meant to alter results puts the hash the failure prints in the table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "components/dsp/Adsr.h"
#include "components/dsp/StreamTexts.h"
#include "engine/Synth.h"
#include "tests/dsp/dsp_runner.h"
#include "tests/dsp/render_hash.h"

using dsptest::RenderHash;
using dsptest::Runner;

namespace {

const int kSamples = 1024;
const int kFirstCounter = 3;  // control-rate texts start between two of their runs

// What an input carries; each kind has two ordinary ranges (lanes 0 and 1).
enum Kind { kFrequency, kPhase, kAudio, kCutoff, kResonance, kAngle, kPitch };
struct Range {
    float low, high;
};
const Range kRanges[][2] = {
    /* kFrequency */ {{0.0002f, 0.35f}, {-0.3f, -0.0002f}},
    /* kPhase     */ {{-0.3f, 1.7f}, {0.0f, 0.0f}},
    /* kAudio     */ {{-0.9f, 0.9f}, {-0.05f, 0.05f}},
    /* kCutoff    */ {{0.0f, 1.1f}, {0.001f, 0.3f}},
    /* kResonance */ {{0.2f, 6.0f}, {0.7071f, 0.7071f}},
    /* kAngle     */ {{-1.3f, 1.3f}, {0.0f, 0.25f}},
    /* kPitch     */ {{0.0f, 127.0f}, {40.0f, 90.0f}},
};

// Not-a-number is the one the processor makes (sign bit set): where two different ones meet, an
// emulator may pass on another one than the processor does.
float Edge(int i)
{
    static const float edges[] = {0.0f,   -0.0f,  1e-40f,    -1e-40f,   0.3f,     -0.7f, 1.0f,
                                  -1.0f,  3.5f,   1e30f,     -1e30f,    INFINITY, -INFINITY,
                                  -NAN,   2048.5f, 1e-7f,    0.75f,     -0.25f,   65536.5f, -3e9f};
    return edges[i % (sizeof edges / sizeof edges[0])];
}

// Input k of a text at sample n in a lane.
float Input(Kind kind, int k, int lane, int n)
{
    if (lane == 2) return Edge(n / 5 + 3 * k);
    if (lane == 3) {
        // Random magnitudes from 1e-8 to 1e4 of either sign.
        uint32_t x = uint32_t(n) * 2654435761u + uint32_t(k) * 40503u + 12345u;
        x ^= x >> 13;
        x *= 0x5BD1E995u;
        x ^= x >> 15;
        const float magnitude = std::pow(10.0f, -8.0f + 12.0f * float(x & 0xFFFF) / 65535.0f);
        return (x & 0x10000) ? -magnitude : magnitude;
    }
    const Range r = kRanges[kind][lane];
    const float t = float(n % 701) / 700.0f;
    return r.low + (r.high - r.low) * (kind == kAudio && lane == 0 ? 0.5f + 0.5f * std::sin(0.05f * n) : t);
}

// The engine's tables, where the texts' table names point while a test runs; the other tests
// of this program get theirs back afterwards.
struct EngineTables {
    EngineTables()
    {
        BuildWaveTables();
        BuildWaveTables2();
        SetWaveTableAddresses(g_sineTable, GetSawWaveTables(), GetTriangleWaveTables());
        SetGuardedWaveTableAddresses(GetGuardedSawWaveTables(), GetGuardedTriangleWaveTables());
    }
    ~EngineTables() { dsptest::InstallTestTables(); }
};

struct TextCase {
    const char* name;
    std::function<CString()> text;
    std::vector<Kind> inputs;
    int outputs;
    uint64_t hash;
    // The band-limited readers: their frequencies keep to those whose table pick is exact.
    bool sawtooth = false;
    dsptext::SawKind kind = dsptext::kSawPlain;
};

// The floating-point state a caller may leave: x87 control word and MXCSR.
struct FloatState {
    const char* name;
    uint16_t x87;
    uint32_t mxcsr;
};

void Load(const FloatState& s)
{
    __asm__ __volatile__("fclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(s.x87), "m"(s.mxcsr));
}

FloatState Current()
{
    FloatState s{"current", 0, 0};
    __asm__ __volatile__("fnstcw %0\n\tstmxcsr %1" : "=m"(s.x87), "=m"(s.mxcsr));
    return s;
}

// The hash of a text's render; with caller, every sample runs with that state left by its caller
// (the inputs are made and the outputs hashed in this program's own).
uint64_t Render(const TextCase& c, const FloatState* caller = nullptr)
{
    const FloatState own = Current();
    Runner r;
    r.Compile(c.text());
    if (::testing::Test::HasFatalFailure()) return 0;
    RenderHash hash;
    for (int n = 0; n < kSamples; ++n) {
        for (size_t k = 0; k < c.inputs.size(); ++k) {
            float* in = r.F(("in" + std::to_string(k)).c_str());
            for (int lane = 0; lane < 4; ++lane) {
                float v = Input(c.inputs[k], int(k), lane, n);
                if (c.sawtooth && c.inputs[k] == kFrequency)
                    while (!dsptest::TablePickIsExact(c.kind, v)) v *= 1.0137f;
                in[lane] = v;
            }
        }
        if (caller) Load(*caller);
        r.Sample(kFirstCounter + n);
        if (caller) Load(own);
        for (int out = 0; out < c.outputs; ++out) hash.Add(r.F(("out" + std::to_string(out)).c_str()), 4);
    }
    return hash.Value();
}

int32_t SineAddress() { return int32_t(reinterpret_cast<uintptr_t>(g_sineTable)); }

// Every text with the hash of its render.
std::vector<TextCase> TextCases()
{
    using namespace dsptext;
    return {
        {"Sine, SSE2", [] { return SineText(true, SineAddress()); }, {kFrequency, kPhase}, 1, 0xce25379e79d2548c},
        {"Sine, x87", [] { return SineText(false, SineAddress()); }, {kFrequency, kPhase}, 1, 0xce25379e79d2548c},
        {"Ramp", [] { return RampText(); }, {kFrequency}, 1, 0x90f2b0c89aa95fd0},
        {"Sawtooth, SSE2", [] { return SawtoothText(kSawPlain, true); }, {kFrequency, kPhase}, 1, 0x5e01cb2c87af19b,
         true},
        {"Sawtooth, x87", [] { return SawtoothText(kSawPlain, false); }, {kFrequency, kPhase}, 1, 0x5e01cb2c87af19b,
         true},
        {"Sawtooth DB, SSE2", [] { return SawtoothText(kSawDoubleBand, true); }, {kFrequency, kPhase}, 1,
         0xce4dbe1ae9327161, true, kSawDoubleBand},
        {"Sawtooth DB, x87", [] { return SawtoothText(kSawDoubleBand, false); }, {kFrequency, kPhase}, 1,
         0xce4dbe1ae9327161, true, kSawDoubleBand},
        {"Sawtooth HB, SSE2", [] { return SawtoothText(kSawHalfBand, true); }, {kFrequency, kPhase}, 1,
         0xa678a5ee8ce5d017, true, kSawHalfBand},
        {"Sawtooth HB, x87", [] { return SawtoothText(kSawHalfBand, false); }, {kFrequency, kPhase}, 1,
         0xa678a5ee8ce5d017, true, kSawHalfBand},
        {"Sawtooth NI", [] { return SawtoothText(kSawNoInterpolation, false); }, {kFrequency, kPhase}, 1,
         0xefedcf744eb1e7c1, true, kSawNoInterpolation},
        {"Triangle, SSE2", [] { return SawtoothText(kSawTriangle, true); }, {kFrequency, kPhase}, 1,
         0x2a4806d64057e255, true, kSawTriangle},
        {"Triangle, x87", [] { return SawtoothText(kSawTriangle, false); }, {kFrequency, kPhase}, 1,
         0x2a4806d64057e255, true, kSawTriangle},
        {"Sine LFO, SSE2", [] { return SineLfoText(true); }, {kFrequency, kPhase}, 1, 0xc73c4536e433d406},
        {"Sine LFO, x87", [] { return SineLfoText(false); }, {kFrequency, kPhase}, 1, 0xc73c4536e433d406},
        {"Ramp LFO", [] { return RampLfoText(); }, {kFrequency}, 1, 0x7475de6230f148f},
        {"Poly Sine, SSE2", [] { return PolySineText(true); }, {kAngle}, 1, 0x1eb63a53c9640d04},
        {"Poly Sine, x87", [] { return PolySineText(false); }, {kAngle}, 1, 0x1eb63a53c9640d04},
        {"Poly Cosine, SSE2", [] { return PolyCosineText(true); }, {kAngle}, 1, 0x10f42b9176879644},
        {"Poly Cosine, x87", [] { return PolyCosineText(false); }, {kAngle}, 1, 0x10f42b9176879644},
        {"Poly Tangent, SSE2", [] { return PolyTangentText(true); }, {kAngle}, 1, 0x7315638079940258},
        {"Poly Tangent, x87", [] { return PolyTangentText(false); }, {kAngle}, 1, 0x7315638079940258},
        {"Filter Coefficients, SSE2", [] { return FilterCoefficientsText(true); }, {kCutoff, kResonance}, 5,
         0xfbb015edf867bfab},
        {"Filter Coefficients, x87", [] { return FilterCoefficientsText(false); }, {kCutoff, kResonance}, 5,
         0xfbb015edf867bfab},
        {"Low Pass Filter, SSE2", [] { return LowPassFilterText(true); }, {kAudio, kCutoff, kResonance}, 1,
         0xbfd87da6318803cf},
        {"Low Pass Filter, x87", [] { return LowPassFilterText(false); }, {kAudio, kCutoff, kResonance}, 1,
         0xbfd87da6318803cf},
        {"Low Pass Filter, coefficient inputs", [] { return LowPassFilterCoeffInputsText(); },
         {kAudio, kAudio, kAudio, kAudio, kAudio, kAudio}, 1, 0x212c2c456ec444e0},
        {"Pitch to Freq", [] { return PitchToFreqText(0.0199546479f); }, {kPitch}, 1, 0xbb7a66dda4f916d7},
    };
}

TEST(RenderHashes, StreamTextsRenderAsBefore)
{
    EngineTables tables;
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.name);
        const uint64_t hash = Render(c);
        EXPECT_EQ(hash, c.hash) << c.name << ": 0x" << std::hex << hash;
    }
}

// The texts run under the compiled code's own floating-point state: a caller that left another
// precision, rounding mode or flush to zero hears the same bits.
TEST(RenderHashes, StreamTextsRenderAlikeWhateverStateTheCallerLeft)
{
    EngineTables tables;
    const FloatState states[] = {
        {"64-bit precision", 0x037F, 0x1F80},
        {"24-bit precision", 0x007F, 0x1F80},
        {"towards zero, flush to zero, denormals as zero", 0x0F7F, 0xFFC0},
        {"upwards", 0x0B7F, 0x5F80},
    };
    for (const FloatState& state : states) {
        SCOPED_TRACE(state.name);
        for (const TextCase& c : TextCases()) {
            SCOPED_TRACE(c.name);
            const uint64_t hash = Render(c, &state);
            EXPECT_EQ(hash, c.hash) << c.name << ": 0x" << std::hex << hash;
        }
    }
}

// The envelopes: no stream inputs; four lanes with their own settings (lengths below the
// minimum, a sustain above 1 and one at 0) and note ends in attack, decay, sustain or never.
TEST(RenderHashes, EnvelopesRenderAsBefore)
{
    const struct {
        bool samplingRate;
        uint64_t hash;
    } cases[] = {{false, 0xf57dd42163f2e7d3}, {true, 0x478e82e5b06193c4}};
    const AdsrSettings lanes[4] = {{0.6f, 40, 120, 200}, {0.0f, 0, 7, 90}, {1.3f, 13, 1, 3}, {0.25f, 300, 50, 1000}};
    const int noteOff[4] = {500, 30, 700, -1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samplingRate);
        Runner r;
        r.Compile(dsptext::AdsrText(!c.samplingRate));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        for (int k = 0; k < 4; ++k) WriteAdsrLane(r.Code(), r.Block(), Runner::kBlockBytes, k, lanes[k], c.samplingRate);
        RenderHash hash;
        for (int n = 0; n < kSamples; ++n) {
            for (int k = 0; k < 4; ++k)
                if (noteOff[k] == n) r.F("stage")[k] = 4.0f;
            r.Sample(kFirstCounter + n);
            hash.Add(r.F("out0"), 4);
            hash.Add(r.F("stage"), 4);
        }
        EXPECT_EQ(hash.Value(), c.hash) << "0x" << std::hex << hash.Value();
    }
}

// Wave sets of any float values (zeros of both signs, denormals, tiny and huge magnitudes,
// neighbours one step apart), with their guarded copies, installed while a test runs.
struct WildTables {
    std::vector<float> saw, tri, guardedSaw, guardedTri;
    WildTables()
        : saw(256 * 2048), tri(256 * 2048), guardedSaw(256 * kGuardedWaveTableLength),
          guardedTri(256 * kGuardedWaveTableLength)
    {
        std::mt19937 rng(1812);
        auto entry = [&](float previous) {
            const uint32_t r = rng();
            const float sign = (r & 1) ? -1.0f : 1.0f;
            switch ((r >> 1) % 8) {
            case 0: return sign * 0.0f;
            case 1: {
                uint32_t bits = ((r >> 4) & 0x7FFFFF) | 1u | ((r & 1) << 31);
                float f;
                std::memcpy(&f, &bits, 4);
                return f;  // a denormal
            }
            case 2: return std::nextafter(previous, sign * INFINITY);
            default: return sign * std::pow(10.0f, float(int(rng() % 51) - 30) + float(rng() % 1000) / 1000.0f);
            }
        };
        for (std::vector<float>* set : {&saw, &tri}) {
            float previous = 0.5f;
            for (float& v : *set) previous = v = entry(previous);
        }
        for (int n = 0; n < 256; ++n)
            for (int i = 0; i < kGuardedWaveTableLength; ++i) {
                guardedSaw[size_t(n * kGuardedWaveTableLength + i)] = saw[size_t(n * 2048 + i % 2048)];
                guardedTri[size_t(n * kGuardedWaveTableLength + i)] = tri[size_t(n * 2048 + i % 2048)];
            }
        SetWaveTableAddresses(g_sineTable, saw.data(), tri.data());
        SetGuardedWaveTableAddresses(guardedSaw.data(), guardedTri.data());
    }
    ~WildTables() { dsptest::InstallTestTables(); }
};

// The SSE2 band-limited readers interpolate in double precision what the x87 texts interpolate
// on the x87 unit: sample for sample the same bits on tables of any values, with phases that
// land on samples, between them, across the table's end, far outside the cycle, infinite or
// not a number.
TEST(RenderHashes, Sse2ReadersMatchTheirX87TextsOnAnyTable)
{
    WildTables tables;
    std::mt19937 rng(77);
    auto uniform = [&](float low, float high) { return low + (high - low) * float(rng() % 100000) / 100000.0f; };
    for (dsptext::SawKind kind : {dsptext::kSawPlain, dsptext::kSawDoubleBand, dsptext::kSawHalfBand,
                                  dsptext::kSawTriangle}) {
        SCOPED_TRACE(int(kind));
        Runner sse2, x87;
        sse2.Compile(dsptext::SawtoothText(kind, true));
        x87.Compile(dsptext::SawtoothText(kind, false));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        for (int n = 0; n < 4096; ++n) {
            for (int lane = 0; lane < 4; ++lane) {
                const float freq = (rng() & 1 ? 1.0f : -1.0f) * std::pow(10.0f, uniform(-4.5f, 0.3f));
                float phase;
                switch (n % 8) {
                case 0: phase = float(int(rng() % 4097)) / 2048.0f; break;  // on a sample
                case 1: phase = uniform(0.999f, 1.0f); break;                 // across the end
                case 2: phase = uniform(-3e9f, 3e9f); break;
                case 3: phase = (n / 8) % 3 == 0 ? INFINITY : (n / 8) % 3 == 1 ? -NAN : 1e30f; break;
                default: phase = uniform(-1.5f, 1.5f); break;
                }
                for (Runner* r : {&sse2, &x87}) {
                    r->F("in0")[lane] = freq;
                    r->F("in1")[lane] = phase;
                }
            }
            sse2.Sample(n);
            x87.Sample(n);
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ(dsptest::Bits(sse2.F("out0")[lane]), dsptest::Bits(x87.F("out0")[lane]))
                    << "sample " << n << " lane " << lane << ": " << sse2.F("out0")[lane] << " and "
                    << x87.F("out0")[lane] << ", phase " << x87.F("in1")[lane];
        }
    }
}

}  // namespace

namespace {

// The text with its skips taken out: every "cmp eax,15;jz <label>;" that leaves out a run whose
// inputs kept their bits. The rest of the text, the tests included, stays.
CString WithoutSkips(CString text, const char* label)
{
    const CString skip = CString("cmp eax,15;jz ") + label + ";";
    EXPECT_GT(text.Replace(skip, ""), 0) << "no skip to " << label;
    return text;
}

// Values a held input takes: ordinary ones, the edges, and neighbours one step apart.
float HeldValue(int i, float low, float high)
{
    static const float edges[] = {0.0f, -0.0f, 1e-40f, INFINITY, -INFINITY, -NAN, 1e30f, -1.0f};
    if (i % 5 == 4) return edges[(i / 5) % 8];
    if (i % 5 == 3) return std::nextafter(low + (high - low) * 0.5f, INFINITY);
    return low + (high - low) * float((i * 7919) % 1000) / 999.0f;
}

}  // namespace

// A run left out because the filter's cutoff and resonance, the sawtooth's frequency or an
// envelope held in sustain kept their bits, leaves every output and state as the full run
// would: inputs held for 1 to 200 samples, in all lanes alike or lane by lane, edges included.
// On the engine's own sets, every table a reader picks (0 to 254) read at every sample position
// with fractions across (-1/2, 1/2): the SSE2 reader, which reads a sample and the next in one
// load from the guarded set, gives the bits of the x87 text, which reads the float tables. A
// sample taken from the wrong table, position or neighbour shows here. The waveIndex lanes tell
// the table picked: ptable + n times the guarded stride; the x87 text's iLower the sample read.
TEST(RenderHashes, Sse2ReadersMatchTheirX87TextsOnEveryEngineTableAndSample)
{
    EngineTables tables;
    for (dsptext::SawKind kind : {dsptext::kSawPlain, dsptext::kSawTriangle}) {
        SCOPED_TRACE(int(kind));
        Runner sse2, x87;
        sse2.Compile(dsptext::SawtoothText(kind, true));
        x87.Compile(dsptext::SawtoothText(kind, false));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const int32_t first = GetGuardedWaveTableAddress(kind == dsptext::kSawTriangle ? kWaveTriangle : kWaveSawtooth);
        for (int table = 0; table <= 254; ++table) {
            // 1 / |in0| = n + 1/2 picks sawtooth table n; (1 / |in0| + 1) / 2 = n + 1/2 triangle table n.
            const double r = kind == dsptext::kSawTriangle ? std::max(2.0 * table, 0.5) : table + 0.5;
            const float freq = float(1.0 / r);
            std::vector<bool> read(2048);
            for (int position = 0; position < 2048; position += 4) {
                for (int lane = 0; lane < 4; ++lane) {
                    // Sample m plus a fraction, less the phase the run adds first; lanes of odd m
                    // run backwards.
                    const int m = position + lane;
                    const float in0 = (m & 1) ? -freq : freq;
                    float phase = in0 * 0.5f;
                    if (phase >= 1.0f) phase -= 1.0f;
                    if (phase < 0.0f) phase += 1.0f;
                    const float in1 = (float(m) + float((m * 37 + table) % 99 + 1) / 100.0f - 0.5f) / 2048.0f - phase;
                    for (Runner* runner : {&sse2, &x87}) {
                        runner->F("in0")[lane] = in0;
                        runner->F("in1")[lane] = in1;
                        runner->F("var")[lane] = 0.0f;
                    }
                }
                sse2.Sample(position);
                x87.Sample(position);
                for (int lane = 0; lane < 4; ++lane) {
                    const int32_t at = sse2.I("waveIndex")[lane];
                    ASSERT_EQ(at - first, table * kGuardedWaveTableLength * 4) << "table " << table << " lane " << lane;
                    read[size_t(x87.I("iLower")[lane] & 2047)] = true;
                    ASSERT_EQ(dsptest::Bits(sse2.F("out0")[lane]), dsptest::Bits(x87.F("out0")[lane]))
                        << "table " << table << " position " << position + lane << ": " << sse2.F("out0")[lane]
                        << " and " << x87.F("out0")[lane];
                }
            }
            EXPECT_EQ(std::count(read.begin(), read.end(), true), 2048) << "table " << table;
        }
    }
}

TEST(RenderHashes, SkippedRunsChangeNothing)
{
    EngineTables tables;
    struct Case {
        const char* name;
        CString text;
        const char* label;
        std::vector<const char*> held;  // inputs held for stretches
        std::vector<const char*> compared;
    };
    const Case cases[] = {
        {"Low Pass Filter", dsptext::LowPassFilterText(true), "end", {"in1", "in2"}, {"out0", "a0", "nb1", "nb2", "d1"}},
        {"Sawtooth", dsptext::SawtoothText(dsptext::kSawPlain, true), "picked", {"in0"}, {"out0", "waveIndex"}},
        {"Sawtooth HB", dsptext::SawtoothText(dsptext::kSawHalfBand, true), "picked", {"in0"}, {"out0"}},
        {"Triangle", dsptext::SawtoothText(dsptext::kSawTriangle, true), "picked", {"in0"}, {"out0"}},
    };
    const int holds[] = {1, 4, 5, 37, 200, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runner lean, full;
        lean.Compile(c.text);
        full.Compile(WithoutSkips(c.text, c.label));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        int change = 0, hold = 0, value = 0;
        for (int n = 0; n < 1500; ++n) {
            if (n == change) {
                change += holds[hold++ % 6];
                const bool alike = hold % 3 != 0;
                for (size_t k = 0; k < c.held.size(); ++k) {
                    if (hold % 4 == int(k) + 1) continue;  // now and then one input alone keeps its value
                    for (int lane = 0; lane < 4; ++lane) {
                        const float v = HeldValue(value + (alike ? 0 : lane) + int(k) * 3, 0.001f, 1.2f);
                        lean.F(c.held[k])[lane] = full.F(c.held[k])[lane] = v;
                    }
                }
                ++value;
            }
            // The audio input of the filter, the phase input of the readers: new every sample.
            const char* moving = c.held[0] == std::string("in1") ? "in0" : "in1";
            for (int lane = 0; lane < 4; ++lane)
                lean.F(moving)[lane] = full.F(moving)[lane] = 0.9f * std::sin(0.01f * float(n * (lane + 1)));
            lean.Sample(kFirstCounter + n);
            full.Sample(kFirstCounter + n);
            for (const char* name : c.compared)
                for (int lane = 0; lane < 4; ++lane)
                    ASSERT_EQ(dsptest::Bits(lean.F(name)[lane]), dsptest::Bits(full.F(name)[lane]))
                        << name << " at sample " << n << " lane " << lane;
        }
    }

    // Envelopes: four lanes alike that reach their sustain (ordinary, 0 of both signs, a
    // denormal, not a number), are released there or before, start again, and are put into
    // their sustain from outside.
    const float sustains[] = {0.6f, 0.0f, -0.0f, 1e-40f, -NAN};
    for (bool samplingRate : {false, true})
        for (float sustain : sustains) {
            SCOPED_TRACE(::testing::Message() << "sampling rate " << samplingRate << ", sustain " << sustain);
            Runner lean, full;
            lean.Compile(dsptext::AdsrText(!samplingRate));
            full.Compile(WithoutSkips(dsptext::AdsrText(!samplingRate), "end"));
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            for (Runner* r : {&lean, &full})
                for (int k = 0; k < 4; ++k)
                    WriteAdsrLane(r->Code(), r->Block(), Runner::kBlockBytes, k, {sustain, 20, 60, 40}, samplingRate);
            for (int n = 0; n < 1000; ++n) {
                for (Runner* r : {&lean, &full}) {
                    if (n == 300) r->F("stage")[1] = 4.0f;                          // one lane let go in sustain
                    if (n == 450) std::fill(r->F("stage"), r->F("stage") + 4, 4.0f);  // all of them
                    if (n == 650)  // they start again
                        for (int k = 0; k < 4; ++k) r->F("stage")[k] = 1.0f, r->F("value")[k] = 0.0f;
                    if (n == 900)  // a held state written from outside, the sustain's bits as they are
                        for (int k = 0; k < 4; ++k)
                            r->F("stage")[k] = 3.0f, r->F("value")[k] = r->F("out0")[k] = r->F("sustain")[k];
                }
                lean.Sample(kFirstCounter + n);
                full.Sample(kFirstCounter + n);
                for (const char* name : {"out0", "stage", "value", "release"})
                    for (int lane = 0; lane < 4; ++lane)
                        ASSERT_EQ(dsptest::Bits(lean.F(name)[lane]), dsptest::Bits(full.F(name)[lane]))
                            << name << " at sample " << n << " lane " << lane;
            }
        }
}
