// A second plain C++ synth for the benchmark, written on its own rather than after the example
// design: every voice a band-limited table sawtooth (a table per octave, chosen at the note-on)
// through one two-pole low-pass biquad whose coefficients are worked out once per voice, shaped
// by a linear ADSR with a gate of its own, and the voices summed. Compiled with -O2 and SSE maths.
#pragma once

namespace indep {

class Synth;

Synth* Create(double sampleRate);
void Delete(Synth* synth);
// Starts a voice (its gate open) for the key at the velocity (1 to 127); false when all voices are taken.
bool NoteOn(Synth* synth, int key, int velocity);
// Closes the gate of every voice of the key: they go into their release.
void NoteOff(Synth* synth, int key);
// Renders frames samples into out (overwritten).
void Render(Synth* synth, float* out, int frames);

}  // namespace indep
