// Diagnostic components: text dumps of link values and compiled code, the engine's registered
// Debug and Log Data components, a probe that logs view messages, the message box, a chord
// generator for MIDI tests and the hidden fault-test component, which here only names the
// fault asked for and never raises it.
#pragma once
#include "components/data/DataCommon.h"

// Registers the group with the component factory (also done before main when linked in).
void RegisterDiagnosticComponents();

class CInstDebugString : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CString m_text;
};

// Registered with the engine while it exists.
class CInstDebug : public CInstDataComponent {
public:
    CInstDebug(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDebug() override;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    int m_mode = 0;
    CString m_modeName = "None";
    CString m_text;
};

// A probe in a view chain: logs the redraw requests that reach its output and the triggers
// that reach its input.
class CInstMessageLog : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void R2L_Redraw(int id, int out) override;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CString m_log;
};

// The engine's log component while it exists.
class CInstLogData : public CInstDataComponent {
public:
    CInstLogData(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstLogData() override;
    void L2R_TriggerId(int id, int in) override;
    CString m_text;
};

// Shows its message through the message sink, which never blocks the triggering thread.
class CInstMessageBox : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    // The message-box style of an icon number (0 none, 1 information, 2 question,
    // 3 exclamation, 4 stop).
    static unsigned IconStyle(int icon);
};

class CInstEditML : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    void L2R_TriggerId(int id, int in) override;
};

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
