// Diagnostic components: a chord generator for MIDI tests and the hidden fault-test
// component, which here only names the fault asked for and never raises it.
#pragma once
#include "components/data/TriggerFlow.h"

// Registers the group with the component factory (also done before main when linked in).
void RegisterDiagnosticComponents();

class CInstMidiChord : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
};

class CInstCrash : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    int m_type = 0;
    CString m_name;
};
