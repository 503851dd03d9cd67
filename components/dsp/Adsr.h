#pragma once
// ADSR envelopes: one linear attack-decay-sustain-release program at control rate or at the
// sampling rate, whose parameters are written into each voice's lane when the voice starts.
#include "components/dsp/TextStream.h"

// Parameters of one voice: lengths in samples and the sustain level.
struct AdsrSettings {
    float sustain;
    int attack;
    int decay;
    int release;
};

// Raises each length to the minimum (5 samples at control rate, 2 at the sampling rate) and
// writes "sustain", "attack", "decay", "release" and "relSamples" into the lane of the voice data
// (data: start of the data block of dataSize bytes) for each of them that the code has; a
// variable whose slot lies outside the block is skipped. The control-rate program runs every
// fourth sample, so its increments are four times larger.
void WriteAdsrLane(const CCompiledCode& code, BYTE* data, int dataSize, int lane, AdsrSettings settings,
                   bool samplingRate);

// ADSR and ADSR (sampling rate): inputs A, D (Int), S (Float), R (Int), Hold (Boolean).
class CInstAdsrBase : public CInstTextStream {
public:
    void OnInitData(int id, CSoundProcess* process, int lane, int outIndex) override;

protected:
    CInstAdsrBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                  const char* description, bool samplingRate);
    // Reads the inputs with the request id and sets up the voice's lane; with Hold the lane's
    // stage is registered, so the voice lasts until its release has ended.
    void SetVoiceParameters(int id, CSoundProcess* process, int lane);

    bool m_samplingRate;
};

class CInstADSR : public CInstAdsrBase {
public:
    CInstADSR(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    // Drops the class-wide object, so the next ADSR compiles the text again.
    void SampleRateChanged() override;
};

class CInstADSRSamplingRate : public CInstAdsrBase {
public:
    CInstADSRSamplingRate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
};
