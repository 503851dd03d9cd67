#pragma once
// Oscillators and LFOs: a phase accumulator read through the sine table, a ramp, band-limited
// sawtooth and triangle waves from the wave-table sets, control-rate LFOs, and the Impulse, a
// poly source that starts one voice whose first sample is 1.0.
#include "components/dsp/TextStream.h"

#define KV_OSC_CLASS(Name)                                                          \
    class Name : public CInstTextStream {                                           \
    public:                                                                         \
        Name(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y); \
    }
KV_OSC_CLASS(CInstSine);
KV_OSC_CLASS(CInstRamp);
KV_OSC_CLASS(CInstSawtooth);
KV_OSC_CLASS(CInstSawtoothDB);
KV_OSC_CLASS(CInstSawtoothHB);
KV_OSC_CLASS(CInstSawtoothNI);
KV_OSC_CLASS(CInstTriangle);
KV_OSC_CLASS(CInstSineLFO);
KV_OSC_CLASS(CInstRampLFO);
#undef KV_OSC_CLASS

class CInstImpulse : public CInstTextStream {
public:
    CInstImpulse(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstImpulse() override;

    // Collects the components downstream (the sections that run the voice).
    void vCompile(int id, BYTE* data) override;
    // Starts one voice unless the last one is still alive.
    void L2R_TriggerId(int id, int inIndex) override;
    void RemoveProcess(CSoundProcess* process) override;

    BYTE m_started = 0;
    CPtrArray m_processes;   // CSoundProcess* it created
    CPtrArray m_downstream;  // CInstBase*
};
