// Diagnostic components and their registration with the component factory.
#include "components/data/Diagnostics.h"
#include "codegen/CompiledCode.h"
#include "engine/ChainFrames.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "platform/x11/windowing.h"

using namespace kvdata;

namespace {
const TypeText kTexts[] = {
    {279, "Debug String", "Used to look at a component's debug information."},
    {260, "Debug", "For internal debugging use."},
    { 68, "Message Log", ""},
    { 52, "Log Data", ""},
    { 18, "Message Box", "Displays a message box showing the supplied text"},
    { 31, "Code to Str'g", ""},
};
}  // namespace

// ---- Debug String ----

void CInstDebugString::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 1) return;
    m_text.Empty();
    if (CConnIn* c = In(this, 0)) c->DumpValues(&m_text, NextId());
    Fire(this, 0, NextId());
}

CString* CInstDebugString::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_text;
    return result;
}

// ---- Debug ----

CInstDebug::CInstDebug(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDataComponent(synth, parent, symbol, x, y) {
    if (m_pSynth) m_pSynth->AddDebugInst(this);
}

CInstDebug::~CInstDebug() {
    if (m_pSynth) m_pSynth->RemoveDebugInst(this);
}

void CInstDebug::L2R_TriggerId(int, int in) {
    switch (ConnIndex(in)) {
    case 0:
        m_text.Empty();
        Fire(this, 0, NextId());
        break;
    case 1:
        m_mode = InInt(this, 1, NextId());
        if (m_mode == 0) m_modeName = "None";
        else if (m_mode == 1) m_modeName = "Compile";
        break;
    default: return;
    }
    Fire(this, 1, NextId());
}

CString* CInstDebug::R2L_GetString(CString* result, int, int out, CInstBase*) {
    *result = out == 1 ? m_modeName : m_text;
    return result;
}

// ---- Message Log ----

void CInstMessageLog::R2L_Redraw(int id, int out) {
    if (ConnIndex(out) != 0) return;
    m_log.AppendFormat("R2L_Invalidate(%d,%d)\r\n", id, 0);
    Fire(this, 1, id);
}

void CInstMessageLog::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 0:
        m_log.AppendFormat("L2R_Trigger(%d,%d)\r\n", id, 0);
        Fire(this, 0, id);
        Fire(this, 1, id);
        break;
    case 1:
        m_log.Empty();
        Fire(this, 1, id);
        break;
    }
}

CString* CInstMessageLog::R2L_GetString(CString* result, int, int out, CInstBase*) {
    if (ConnIndex(out) == 1) *result = m_log;
    else result->Empty();
    return result;
}

// ---- Log Data ----

CInstLogData::CInstLogData(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDataComponent(synth, parent, symbol, x, y) {
    if (m_pSynth) m_pSynth->m_pLogData = this;
}

CInstLogData::~CInstLogData() {
    if (m_pSynth && m_pSynth->m_pLogData == this) m_pSynth->m_pLogData = nullptr;
}

void CInstLogData::L2R_TriggerId(int, int) {
    m_text.Empty();
    Fire(this, 0, NextId());
}

// ---- Message Box ----

unsigned CInstMessageBox::IconStyle(int icon) {
    switch (icon) {
    case 1: return MB_ICONINFORMATION;
    case 2: return MB_ICONQUESTION;
    case 3: return MB_ICONEXCLAMATION;
    case 4: return MB_ICONERROR;
    default: return 0;
    }
}

void CInstMessageBox::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 0) return;
    CString message = InString(this, 1, NextId());
    CString title = InString(this, 2, NextId());
    int icon = InInt(this, 3, NextId());
    if (title.IsEmpty() && InLinks(this, 2) == 0) title = "Korvalumen";
    // On the window thread the box is built, shown and answered with the engine lock let go: the
    // audio thread never waits for it. Components this chain came through that are deleted
    // meanwhile are kept until it is back through them, and a design that went as a whole is left
    // at once. Elsewhere no box shows (the message is only recorded) and the lock stays held.
    if (!kv::wnd::IsWindowThread()) {
        MessageBox(nullptr, message, title, MB_OK | IconStyle(icon));
        return;
    }
    WithoutEngineLock(EngineLife(m_pSynth), [&] { return MessageBox(nullptr, message, title, MB_OK | IconStyle(icon)); });
}

// ---- Code to Str'g ----

CString* CInstEditML::R2L_GetString(CString* result, int id, int, CInstBase*) {
    CConnIn* c = In(this, 0);
    CCompiledCode* code = c ? c->R2L_GetCode(id) : nullptr;
    if (code) DumpCompiledCode(code, result);
    else *result = "CInstEditML::R2L_GetString";
    return result;
}

void CInstEditML::L2R_TriggerId(int id, int) { Fire(this, 0, id); }

// ---- Midi Chord and Crash ----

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
const ClassRow kClasses[] = {
    {279, Make<CInstDebugString>}, {260, Make<CInstDebug>}, {68, Make<CInstMessageLog>}, {52, Make<CInstLogData>},
    {18, Make<CInstMessageBox>},   {31, Make<CInstEditML>}, {34, Make<CInstMidiChord>},  {204, Make<CInstCrash>},
};
}  // namespace

KV_DATA_GROUP_REGISTRAR(RegisterDiagnosticComponents, kClasses, kTexts)
