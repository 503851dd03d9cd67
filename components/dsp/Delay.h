#pragma once
// "Delay": lane 0 of a mono stream delayed by a whole number of samples through a ring inside
// the component, which its code reaches by absolute addresses. All voices share the one line.
#include "components/dsp/StreamTexts.h"
#include "components/dsp/TextStream.h"

class CInstDelay : public CInstTextStream {
public:
    // The longest delay in samples; lengths from designs are limited to 1 .. kMaxLength.
    static constexpr int kMaxLength = dsptext::kDelayRingSize - 1;

    CInstDelay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    // A change on either input, and a load, read the length again and clear the line.
    void L2R_TriggerId(int id, int inIndex) override;
    void AfterLoad() override;
    void R2L_InitSound(int id, CVoiceSection* block, int outIndex) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;

    // Reads input 1 ("NS") as the length and starts the line again, silent, under the engine
    // lock; only with an engine. Fewer than two inputs raise CInvalidArgException.
    void UpdateLength();
    // Silences the line (the index stays).
    void ClearLine();

    float m_ring[dsptext::kDelayRingSize];
    int32_t m_index = 0;
    int32_t m_length = 40000;
};
