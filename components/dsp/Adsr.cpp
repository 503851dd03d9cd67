// ADSR envelopes.
#include "components/dsp/Adsr.h"
#include "components/dsp/StreamTexts.h"
#include "engine/ConnIn.h"
#include "engine/SoundProcess.h"

namespace {
// Turns envelope settings read from the input pins into increments per program run and stores them
// in one lane of a voice's data block. OnInitData forwards to SetVoiceParameters, which reads the
// pins, lets WriteAdsrLane clamp and convert the lengths, and with hold on registers the lane's
// stage with the sound process. The two component classes differ in program text and rate flag;
// the control-rate one builds through g_adsrCode, which SampleRateChanged resets.
SharedCode g_adsrCode;

// Gives null when the code lacks the variable or the lane's four bytes leave the block, so callers
// must test the result. Storage 32 and lane 2 give offset 40, which needs a block of at least 44
// bytes. The sum is made in 64 bits so that it cannot wrap.
float* LaneOf(const CCompiledCode& code, BYTE* data, int dataSize, int lane, const char* name)
{
    CVar* v = code.FindVar(name);
    if (!v || !data || lane < 0 || lane > 3) return nullptr;
    const long long at = (long long)v->GetStorage() + 4 * lane;
    if (at < 0 || at + 4 > dataSize) return nullptr;
    return reinterpret_cast<float*>(data + at);
}

void WriteLane(const CCompiledCode& code, BYTE* data, int dataSize, int lane, const char* name, float value)
{
    if (float* p = LaneOf(code, data, dataSize, lane, name)) *p = value;
}
}  // namespace

void WriteAdsrLane(const CCompiledCode& code, BYTE* data, int dataSize, int lane, AdsrSettings s, bool samplingRate)
{
    const int minimum = samplingRate ? 2 : 5;
    const float step = samplingRate ? 1.0f : 4.0f;  // samples per run of the program
    if (s.attack < minimum) s.attack = minimum;
    if (s.decay < minimum) s.decay = minimum;
    if (s.release < minimum) s.release = minimum;
    WriteLane(code, data, dataSize, lane, "sustain", s.sustain);
    WriteLane(code, data, dataSize, lane, "attack", step / float(s.attack));
    // Covers the distance from 1 down to the sustain level: sustain 0.5 over 1000 samples at
    // control rate gives -4 * 0.5 / 1000 = -0.002 per run, thus 250 runs.
    WriteLane(code, data, dataSize, lane, "decay", -step * (1.0f - s.sustain) / float(s.decay));
    WriteLane(code, data, dataSize, lane, "release", -step * s.sustain / float(s.release));
    // A negative count of runs: a release of 400 samples gives -100 at control rate and -400 at
    // the sampling rate. The integer division cannot reach zero, since the clamped minimum of 5
    // still gives 1.
    WriteLane(code, data, dataSize, lane, "relSamples", -float(samplingRate ? s.release : s.release / 4));
}

CInstAdsrBase::CInstAdsrBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                             const char* description, bool samplingRate)
    : CInstTextStream(synth, parent, symbol, x, y, name, description), m_samplingRate(samplingRate)
{
}

void CInstAdsrBase::OnInitData(int id, CSoundProcess* process, int lane, int) { SetVoiceParameters(id, process, lane); }

void CInstAdsrBase::SetVoiceParameters(int id, CSoundProcess* process, int lane)
{
    if (!m_pCode) return;
    if (GetInputCount() < 5) AfxThrowInvalidArgException();
    AdsrSettings s;
    s.sustain = GetInput(2)->R2L_GetFloat(id);
    s.attack = GetInput(0)->R2L_GetInt(id);
    s.decay = GetInput(1)->R2L_GetInt(id);
    s.release = GetInput(3)->R2L_GetInt(id);
    const bool hold = GetInput(4)->R2L_GetBoolean(id);
    if (!process) return;
    WriteAdsrLane(*m_pCode, process->GetData(), process->GetDataSize(), lane, s, m_samplingRate);
    if (hold)
        if (float* stage = LaneOf(*m_pCode, process->GetData(), process->GetDataSize(), lane, "stage"))
            process->AddEnvelopeStage(stage, lane);
}

CInstADSR::CInstADSR(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAdsrBase(synth, parent, symbol, x, y, "ADSR",
                    "Attack, Decay, Sustain and Release. The classic envelope generator using linear segments", false)
{
    Build(dsptext::AdsrText(true), &g_adsrCode);
}

void CInstADSR::SampleRateChanged() { g_adsrCode.Reset(); }

CInstADSRSamplingRate::CInstADSRSamplingRate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAdsrBase(synth, parent, symbol, x, y, "ADSR (sampling rate)",
                    "Attack, Decay, Sustain and Release. The classic envelope generator using linear segments\nThis "
                    "component is the same as the ADSR but ut runs at sampling rate for greater accuracy. Use this "
                    "if you want to use very short Attacks and require high precision",
                    true)
{
    Build(dsptext::AdsrText(false));
}
