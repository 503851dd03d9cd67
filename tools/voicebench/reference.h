// The benchmark's synth written as plain C++: every voice a band-limited table sawtooth through
// two biquad low-pass sections whose coefficients follow the cutoff every fourth sample, shaped
// by a linear ADSR at the same control rate and by the note's velocity, summed into one output.
// The same design as the example synth, computed voice by voice with scalar code; what depends
// only on the note (increment, table, cutoff, level) is worked out once per voice and block.
//
// The source is compiled twice, once per floating-point unit, each copy in the namespace that
// KV_REF_NAMESPACE names; this header declares the namespace it names, so it has no include
// guard and is included once per copy.
#ifndef KV_REF_NAMESPACE
#error "define KV_REF_NAMESPACE before including reference.h"
#endif

namespace KV_REF_NAMESPACE {

struct Settings {
    double sampleRate = 44100.0;
    float cutoffRatio = 4.0f;  // cutoff in note frequencies
    float resonance = 1.5f;
    int attack = 441, decay = 8820, release = 6615;  // samples
    float sustain = 0.6f;
    float gain = 0.07f;
};

class Synth;

// Creates a synth (its tables built) for the settings; Delete frees it.
Synth* Create(const Settings& settings);
void Delete(Synth* synth);
// Starts a voice for the key at the velocity (1 to 127); false when all voices are taken.
bool NoteOn(Synth* synth, int key, int velocity);
// Renders frames samples into out (overwritten).
void Render(Synth* synth, float* out, int frames);
int VoiceCount(const Synth* synth);

}  // namespace KV_REF_NAMESPACE
