#pragma once
// ADSR envelopes: one linear attack-decay-sustain-release program at control rate or at the
// sampling rate, whose parameters are written into each voice's lane when the voice starts.
#include "platform/mfc/afx.h"
#include "codegen/CompiledCode.h"

// Parameters of one voice: lengths in samples and the sustain level.
struct AdsrSettings {
    float sustain;
    int attack;
    int decay;
    int release;
};

// Raises each length to the minimum (5 samples at control rate, 2 at the sampling rate) and
// writes "sustain", "attack", "decay", "release" and "relSamples" into the lane of the voice data
// (data: start of the data block) for each of them that the code has. The control-rate program
// runs every fourth sample, so its increments are four times larger.
void WriteAdsrLane(const CCompiledCode& code, BYTE* data, int lane, AdsrSettings settings, bool samplingRate);
