// The frequency unit of streams: a fraction of half the engine's sampling rate, the unit in
// which the filters read their cutoff. At 44.1 kHz one unit is 22050 Hz, so key 69 (440 Hz)
// is 0.0199546; the oscillators advance their phase by half the value per sample.
#pragma once

class CSynth;

// The engine's sampling rate; 44100 without an engine.
double StreamSampleRate(const CSynth* synth);
float HzToStreamFrequency(const CSynth* synth, double hz);
double StreamFrequencyToHz(const CSynth* synth, double frequency);
