#pragma once
// Two-pole, two-zero low-pass sections: a filter that designs its own coefficients from cutoff
// (a fraction of half the sampling rate) and resonance and runs two sections in cascade, the
// coefficient designer alone (a0, a1, a2, b1, b2), and one section on coefficients from inputs.
#include "components/dsp/TextStream.h"

#define KV_BIQUAD_CLASS(Name)                                                       \
    class Name : public CInstTextStream {                                           \
    public:                                                                         \
        Name(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y); \
    }
KV_BIQUAD_CLASS(CInstLowPassFilter);             // 47 (stream pins), 79 (Mono pins)
KV_BIQUAD_CLASS(CInstFilterCoefficients);        // 41
KV_BIQUAD_CLASS(CInstLowPassFilterCoeffInputs);  // 40
#undef KV_BIQUAD_CLASS
