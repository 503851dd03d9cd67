// Diagnostic components and their registration with the component factory.
#include "components/data/Diagnostics.h"
#include "engine/module/ComponentFactory.h"

using namespace kvdata;

CString* CInstMidiChord::GetName(CString* result) {
    *result = "Midi Chord";
    return result;
}

void CInstMidiChord::L2R_MidiEvent(int id, short status, short channel, short, short data2, int) {
    if ((status != 128 && status != 144) || GetOutputCount() < 1) return;
    for (short note = 10; note <= 109; note++) GetOutput(0)->L2R_MidiEvent(id, status, channel, note, data2);
}

CString* CInstCrash::GetName(CString* result) {
    *result = "Crash";
    return result;
}

void CInstCrash::L2R_TriggerId(int, int in) {
    static const char* const kNames[] = {"Illegal Write", "Illegal Read", "Illegal read in C run time",
                                         "Illegal code read - jump to address zero", "Divide by zero"};
    // The fault request (input 1) is deliberately inert: a design must never be able to
    // bring down its host.
    if (ConnIndex(in) != 0) return;
    m_type = InInt(this, 0, NextId());
    if (m_type >= 1 && m_type <= 5) m_name = kNames[m_type - 1];
    Fire(this, 0, NextId());
}

CString* CInstCrash::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_name;
    return result;
}

namespace {
template <class T>
CInstBase* Make(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}
struct Registrar {
    Registrar() {
        RegisterComponentClass(34, Make<CInstMidiChord>);
        RegisterComponentClass(204, Make<CInstCrash>);
    }
};
}  // namespace

void RegisterDiagnosticComponents() { static Registrar once; }
namespace {
const int kRegistered = (RegisterDiagnosticComponents(), 1);
}
