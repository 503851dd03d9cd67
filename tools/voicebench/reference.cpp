// The benchmark's synth as plain C++ (see reference.h).
#include "tools/voicebench/reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace KV_REF_NAMESPACE {

namespace {
// Must be a power of two, as must kSineLength: indices are wrapped by masking with the length
// minus one.
const int kTableLength = 2048;
const int kTableCount = 256;
const int kSineLength = 65536;
const int kMaxVoices = 128;

enum Stage { kAttack, kDecay, kSustain, kRelease, kOff };

struct Voice {
    float freq = 0;  // a fraction of half the sampling rate
    // In cycles, kept from 0 up to but not including 1.
    float phase = 0;
    float velocity = 0;
    // The delays of the two filter sections: d1 and d2 of the first, e1 and e2 of the second,
    // newest first.
    float d1 = 0, d2 = 0, e1 = 0, e2 = 0;
    float a0 = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    float env = 0;
    int stage = kOff;
};
}  // namespace

class Synth {
public:
    explicit Synth(const Settings& s) : settings(s), sine(kSineLength), saw(size_t(kTableCount) * kTableLength)
    {
        for (int i = 0; i < kSineLength; ++i) sine[size_t(i)] = float(std::sin(i * (6.283185307179586 / kSineLength)));
        // Table t holds harmonics 1 to t of a sawtooth; the set is scaled to a peak of 1.
        std::vector<double> sums(kTableLength, 0.0);
        // The sums carry over from table to table, so each pass adds just harmonic t. Table 0
        // stays silent.
        for (int t = 1; t < kTableCount; ++t)
            for (int j = 0; j < kTableLength; ++j) {
                // The sine table is 32 times as long as a saw table (65536 / 2048), so 32 * t * j
                // steps through t whole cycles; the mask wraps it.
                sums[size_t(j)] += sine[size_t((32 * t * j) & (kSineLength - 1))] / double(t);
                saw[size_t(t) * kTableLength + size_t(j)] = float(sums[size_t(j)]);
            }
        // One peak is taken over all tables, so their levels relative to each other are kept.
        const float peak = *std::max_element(saw.begin(), saw.end());
        for (float& v : saw) v /= peak;
        for (int n = 0; n < 128; ++n) noteHz[n] = 440.0 * std::pow(2.0, (n - 69) / 12.0);
    }

    Settings settings;
    std::vector<float> sine, saw;
    double noteHz[128];
    Voice voices[kMaxVoices];
    int voiceCount = 0;
    // Samples rendered so far, common to all voices. Its wrap at 2^32 keeps the four-sample grid,
    // as 2^32 is a multiple of 4.
    unsigned counter = 0;
};

Synth* Create(const Settings& settings) { return new Synth(settings); }
void Delete(Synth* synth) { delete synth; }
int VoiceCount(const Synth* synth) { return synth->voiceCount; }

bool NoteOn(Synth* synth, int key, int velocity)
{
    // Each accepted call takes a new slot, even for a key that already sounds.
    if (synth->voiceCount >= kMaxVoices || key < 0 || key > 127) return false;
    Voice& v = synth->voices[synth->voiceCount++];
    v = Voice();
    v.freq = float(synth->noteHz[key] / (synth->settings.sampleRate / 2));
    v.velocity = float(velocity) / 127.0f;
    v.stage = kAttack;
    return true;
}

void Render(Synth* synth, float* out, int frames)
{
    std::fill(out, out + frames, 0.0f);
    const Settings& s = synth->settings;
    const float* sine = synth->sine.data();
    const float* saw = synth->saw.data();
    // Envelope steps per control-rate run (every fourth sample).
    const float attack = 4.0f / float(s.attack);
    // Falls from 1 to the sustain level over s.decay samples: with 0.6 and 8820, about -0.00018 a
    // run for 2205 runs.
    const float decay = -4.0f * (1.0f - s.sustain) / float(s.decay);
    const float release = -4.0f * s.sustain / float(s.release);
    const float sustain = s.sustain;
    const float overQ = 1.0f / s.resonance;

    for (int n = 0; n < synth->voiceCount; ++n) {
        Voice& v = synth->voices[n];
        if (v.stage == kOff) continue;
        // Per voice and block: the increment, the table with the most harmonics below half the
        // rate, the cutoff and the level.
        const float increment = v.freq * 0.5f;  // cycles per sample
        // Key 69 at 44.1 kHz has freq 440 / 22050, so 1 / freq is 50.1 and table 50 is read: its
        // top harmonic, 22000 Hz, stays below 22050. Low keys stop at the last table, 255.
        const float* table = saw + int(std::min(1.0f / std::fabs(v.freq), 255.0f)) * kTableLength;
        // The upper limit keeps the tangent below finite, since a cutoff of 1 would mean tan(pi /
        // 2).
        const float cutoff = std::min(std::max(v.freq * s.cutoffRatio, 0.005f), 0.99f);
        const float level = v.velocity * s.gain;
        float phase = v.phase, env = v.env;
        float d1 = v.d1, d2 = v.d2, e1 = v.e1, e2 = v.e2;
        float a0 = v.a0, a1 = v.a1, a2 = v.a2, b1 = v.b1, b2 = v.b2;
        int stage = v.stage;
        unsigned counter = synth->counter;
        for (int f = 0; f < frames; ++f, ++counter) {
            // The grid follows the running counter, not the block start, so block sizes do not
            // move the control runs. A voice started between two runs stays silent until the next,
            // its envelope still being 0.
            if ((counter & 3) == 0) {
                switch (stage) {
                case kAttack:
                    env += attack;
                    // The level is not clamped: with an attack of 441 it reaches 444 / 441 after
                    // 111 runs, and the decay goes on from there.
                    if (env >= 1.0f) stage = kDecay;
                    break;
                case kDecay:
                    env += decay;
                    if (env <= sustain) {
                        env = sustain;
                        stage = kSustain;
                    }
                    break;
                case kRelease:
                    env += release;
                    if (env <= 0.0f) {
                        env = 0.0f;
                        stage = kOff;
                    }
                    break;
                default: break;
                }
                // tan(pi c / 2) from the sine table, then the low-pass coefficients.
                const int at = int(cutoff * 16384.0f);
                // An index of 16384 is a quarter cycle, so the divisor is the cosine of the same
                // angle.
                const float t = sine[at & 65535] / sine[(at + 16384) & 65535];
                const float t2 = t * t;
                // Scales the coefficients so that the section's gain at zero frequency is 1.
                const float norm = 1.0f / (1.0f + t * overQ + t2);
                a0 = norm * t2;
                a1 = 2.0f * a0;
                a2 = a0;
                b1 = 2.0f * norm * (t2 - 1.0f);
                b2 = norm * (1.0f - t * overQ + t2);
            }
            // Band-limited sawtooth, read with linear interpolation.
            phase += increment;
            // One subtraction is enough because the increment is below 1: key 127 at 44.1 kHz adds
            // about 0.28.
            if (phase >= 1.0f) phase -= 1.0f;
            const float position = phase * float(kTableLength);
            const int i = int(position);
            const float fraction = position - float(i);
            // The masked upper index joins the table's end to its start: position 2047.6 blends
            // entry 2047 with entry 0.
            const float lower = table[i & (kTableLength - 1)], upper = table[(i + 1) & (kTableLength - 1)];
            const float x = lower + (upper - lower) * fraction;
            // Two biquad sections.
            const float w1 = x - b1 * d1 - b2 * d2;
            const float y1 = a0 * w1 + a1 * d1 + a2 * d2;
            // The older delay must be moved first, or d1's previous value would be lost.
            d2 = d1;
            d1 = w1;
            const float w2 = y1 - b1 * e1 - b2 * e2;
            const float y2 = a0 * w2 + a1 * e1 + a2 * e2;
            e2 = e1;
            e1 = w2;
            out[f] += y2 * env * level;
        }
        // The loop worked on local copies. The coefficients are kept too, because a block may
        // start between control runs: after 37 samples the old ones serve until sample 40.
        v.phase = phase;
        v.env = env;
        v.stage = stage;
        v.d1 = d1, v.d2 = d2, v.e1 = e1, v.e2 = e2;
        v.a0 = a0, v.a1 = a1, v.a2 = a2, v.b1 = b1, v.b2 = b2;
    }
    // Advanced once, after all voices, so that each of them starts the block from the same count.
    synth->counter += unsigned(frames);
}

}  // namespace KV_REF_NAMESPACE
