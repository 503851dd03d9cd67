// ADSR envelopes.
#include "components/dsp/Adsr.h"

namespace {
void WriteLane(const CCompiledCode& code, BYTE* data, int lane, const char* name, float value)
{
    if (CVar* v = code.FindVar(name)) *reinterpret_cast<float*>(data + v->GetStorage() + 4 * lane) = value;
}
}  // namespace

void WriteAdsrLane(const CCompiledCode& code, BYTE* data, int lane, AdsrSettings s, bool samplingRate)
{
    const int minimum = samplingRate ? 2 : 5;
    const float step = samplingRate ? 1.0f : 4.0f;  // samples per run of the program
    if (s.attack < minimum) s.attack = minimum;
    if (s.decay < minimum) s.decay = minimum;
    if (s.release < minimum) s.release = minimum;
    WriteLane(code, data, lane, "sustain", s.sustain);
    WriteLane(code, data, lane, "attack", step / float(s.attack));
    WriteLane(code, data, lane, "decay", -step * (1.0f - s.sustain) / float(s.decay));
    WriteLane(code, data, lane, "release", -step * s.sustain / float(s.release));
    WriteLane(code, data, lane, "relSamples", -float(samplingRate ? s.release : s.release / 4));
}
