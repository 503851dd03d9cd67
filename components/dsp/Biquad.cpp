// Biquad filters.
#include "components/dsp/Biquad.h"
#include "components/dsp/StreamTexts.h"
#include "engine/Synth.h"

// Builds three biquad components, each from a program text chosen in its constructor; the shared
// base class does the remaining work. Two of the texts depend on whether the processor has SSE2,
// so g_bHasSse2 must be set before these constructors run.
CInstLowPassFilter::CInstLowPassFilter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Low Pass Filter",
                      "A biquad IIR filter using 2 poles, 2 zeros and 12dB per octave")
{
    Build(dsptext::LowPassFilterText(g_bHasSse2 != 0));
}

CInstFilterCoefficients::CInstFilterCoefficients(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Filter Coefficients",
                      "Calculates the coefficients used for a biquad IIR filter using 2 poles, 2 zeros and 12dB per "
                      "octave")
{
    Build(dsptext::FilterCoefficientsText(g_bHasSse2 != 0));
}

CInstLowPassFilterCoeffInputs::CInstLowPassFilterCoeffInputs(CSynth* synth, CInstCustom* parent, CSymbol* symbol,
                                                             BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Low Pass Filter",
                      "A biquad IIR filter using 2 poles, 2 zeros and 12dB per octave. The coefficients for this "
                      "filter are taken as inputs")
{
    // Unlike the other two, this text takes no SSE2 flag, so the same program is built on every
    // processor.
    Build(dsptext::LowPassFilterCoeffInputsText());
}
