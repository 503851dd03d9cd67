// The benchmark's independent synth (see independent.h).
#include "tools/voicebench/independent.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace indep {

namespace {
const int kLength = 2048;  // samples per table; each table has one guard sample more
const int kOctaves = 11;   // tables for the octaves from 8.18 Hz (MIDI key 0) up
const int kMaxVoices = 512;
const double kLowest = 8.175798915643707;
const double kPi = 3.141592653589793;

struct Adsr {
    enum Stage { kIdle, kAttack, kDecay, kSustain, kRelease };
    int stage = kIdle;
    bool gate = false;
    float value = 0;
    float attackStep = 0, decayStep = 0, sustain = 0, releaseStep = 0;

    // One sample of the envelope.
    float Next()
    {
        if (!gate && stage != kIdle && stage != kRelease) stage = kRelease;
        switch (stage) {
        case kAttack:
            value += attackStep;
            if (value >= 1.0f) {
                value = 1.0f;
                stage = kDecay;
            }
            break;
        case kDecay:
            value -= decayStep;
            if (value <= sustain) {
                value = sustain;
                stage = kSustain;
            }
            break;
        case kRelease:
            value -= releaseStep;
            if (value <= 0.0f) {
                value = 0.0f;
                stage = kIdle;
            }
            break;
        default: break;
        }
        return value;
    }
};

struct Voice {
    int key = -1;
    const float* table = nullptr;
    float phase = 0, increment = 0, level = 0;
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // low-pass, normalised by a0
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    Adsr env;
};
}  // namespace

class Synth {
public:
    explicit Synth(double rate) : rate(rate), tables(size_t(kOctaves) * (kLength + 1))
    {
        // Octave o covers kLowest * 2^o up to twice that; its table holds the harmonics that stay
        // below half the rate at the top of the octave, summed through a sine table by index.
        std::vector<double> sine(kLength);
        for (int j = 0; j < kLength; ++j) sine[size_t(j)] = std::sin(2.0 * kPi * j / kLength);
        for (int o = 0; o < kOctaves; ++o) {
            const double top = kLowest * std::pow(2.0, o + 1);
            const int harmonics = std::max(1, int(rate / 2 / top));
            float* t = &tables[size_t(o) * (kLength + 1)];
            for (int j = 0; j < kLength; ++j) {
                double sum = 0;
                for (int h = 1; h <= harmonics; ++h) sum += sine[size_t((long long)h * j % kLength)] / h;
                t[j] = float(sum * (2.0 / kPi));
            }
            t[kLength] = t[0];
        }
    }
    double rate;
    std::vector<float> tables;
    Voice voices[kMaxVoices];
    int count = 0;
};

Synth* Create(double sampleRate) { return new Synth(sampleRate); }
void Delete(Synth* synth) { delete synth; }

bool NoteOn(Synth* s, int key, int velocity)
{
    if (s->count >= kMaxVoices || key < 0 || key > 127) return false;
    Voice& v = s->voices[s->count++];
    v = Voice();
    v.key = key;
    const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    const int octave = std::min(kOctaves - 1, std::max(0, int(std::log2(hz / kLowest))));
    v.table = &s->tables[size_t(octave) * (kLength + 1)];
    v.increment = float(hz / s->rate);
    v.level = float(velocity) / 127.0f * 0.07f;
    // The usual biquad low-pass at four times the note's frequency, Q 1 / sqrt 2.
    const double cutoff = std::min(4.0 * hz, 0.45 * s->rate);
    const double w = 2.0 * kPi * cutoff / s->rate, alpha = std::sin(w) / (2.0 * std::sqrt(0.5));
    const double a0 = 1.0 + alpha, c = std::cos(w);
    v.b0 = float((1.0 - c) / 2.0 / a0);
    v.b1 = float((1.0 - c) / a0);
    v.b2 = v.b0;
    v.a1 = float(-2.0 * c / a0);
    v.a2 = float((1.0 - alpha) / a0);
    // 10 ms attack, 200 ms decay to 0.6, 150 ms release.
    v.env.attackStep = float(1.0 / (0.010 * s->rate));
    v.env.sustain = 0.6f;
    v.env.decayStep = float((1.0 - 0.6) / (0.200 * s->rate));
    v.env.releaseStep = float(0.6 / (0.150 * s->rate));
    v.env.stage = Adsr::kAttack;
    v.env.gate = true;
    return true;
}

void NoteOff(Synth* s, int key)
{
    for (int i = 0; i < s->count; ++i)
        if (s->voices[i].key == key) s->voices[i].env.gate = false;
}

void Render(Synth* s, float* out, int frames)
{
    std::fill(out, out + frames, 0.0f);
    for (int n = 0; n < s->count; ++n) {
        Voice& v = s->voices[n];
        if (v.env.stage == Adsr::kIdle) continue;
        // Everything the loop reads in locals: out may alias any float of the voice.
        const float* table = v.table;
        const float increment = v.increment, level = v.level;
        const float b0 = v.b0, b1 = v.b1, b2 = v.b2, a1 = v.a1, a2 = v.a2;
        float phase = v.phase, x1 = v.x1, x2 = v.x2, y1 = v.y1, y2 = v.y2;
        Adsr env = v.env;
        for (int f = 0; f < frames; ++f) {
            phase += increment;
            if (phase >= 1.0f) phase -= 1.0f;
            const float position = phase * float(kLength);
            const int i = int(position);
            const float fraction = position - float(i);
            const float x = table[i] + (table[i + 1] - table[i]) * fraction;
            const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out[f] += y * env.Next() * level;
        }
        v.phase = phase, v.x1 = x1, v.x2 = x2, v.y1 = y1, v.y2 = y2;
        v.env = env;
    }
}

}  // namespace indep
