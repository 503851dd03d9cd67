// Logic, edge-to-trigger converters, Trigger Stop, selects, switches, sample-and-hold
// components and the module's sync marker.
#pragma once
#include "components/data/Operators.h"

class CInstBooleanOr : public CInstOperator {
public:
    using CInstOperator::CInstOperator;
    bool R2L_GetBoolean(int id, int out) override;
};

class CInstBooleanAnd : public CInstOperator {
public:
    using CInstOperator::CInstOperator;
    bool R2L_GetBoolean(int id, int out) override;
};

class CInstNot : public CInstOperator {
public:
    using CInstOperator::CInstOperator;
    bool R2L_GetBoolean(int id, int out) override;
};

// Fires when the Boolean input changes to the edge value (true or false).
class CInstBoolToTriggerBase : public CInstDataComponent {
public:
    CInstBoolToTriggerBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool edge)
        : CInstDataComponent(synth, parent, symbol, x, y), m_edge(edge) {}
    void L2R_TriggerId(int id, int in) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    BYTE m_lastValue = 0;

private:
    bool m_edge;
};

class CInstBoolToTrueTrigger : public CInstBoolToTriggerBase {
public:
    CInstBoolToTrueTrigger(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstBoolToTriggerBase(synth, parent, symbol, x, y, true) {}
};

class CInstBoolToFalseTrigger : public CInstBoolToTriggerBase {
public:
    CInstBoolToFalseTrigger(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstBoolToTriggerBase(synth, parent, symbol, x, y, false) {}
};

class CInstFloatToTrigger : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
};

class CInstTriggerStop : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    float R2L_GetFloat(int id, int out) override;
};

// Selects: input 0 FALSE value, input 1 TRUE value, input 2 the Boolean selector.
class CInstSelectBase : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    BYTE m_state = 0;  // selector state

protected:
    // Passes the trigger on by the rules of the selects (after any id check).
    void Route(int id, int in);
};

class CInstFloatSelect : public CInstSelectBase {
public:
    using CInstSelectBase::CInstSelectBase;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    float m_value = 0.0f;
    int m_lastRequestId = -1;
    int m_lastTriggerId = -1;
};

class CInstIntSelect : public CInstSelectBase {
public:
    using CInstSelectBase::CInstSelectBase;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    int m_lastRequestId = -1;
    int m_lastTriggerId = -1;
    int m_value = 0;
};

class CInstStringSelect : public CInstSelectBase {
public:
    using CInstSelectBase::CInstSelectBase;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    UINT* R2L_GetColor(int id, int out) override;
};

// Switches: follow the input that changed last.
class CInstSwitchBase : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    BYTE m_input = 0;  // the input that changed last
    int m_lastTriggerId = -1;

protected:
    // Applies the id and input check; false when the trigger is a repeat.
    bool Take(int id, int in);
    bool m_hasValue = false;  // a value was read since creation or load
};

class CInstFloatSwitch : public CInstSwitchBase {
public:
    using CInstSwitchBase::CInstSwitchBase;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void AfterLoad() override;
    float m_value = 0.0f;
};

class CInstIntSwitch : public CInstSwitchBase {
public:
    using CInstSwitchBase::CInstSwitchBase;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    void AfterLoad() override;
    int m_value = 0;
};

class CInstStringSwitch : public CInstSwitchBase {
public:
    using CInstSwitchBase::CInstSwitchBase;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
};

// Sample and hold: a trigger at input 1 copies input 0.
class CInstFloatSampleAndHold : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int, int) override { return m_value; }
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    float m_value = 0.0f;
};

class CInstIntSampleAndHold : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int) override { return m_value; }
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    int m_value = 0;
    int m_lastTriggerId = -1;
};

class CInstStringSampleAndHold : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    CString m_value;
};

class CInstAreaSampleAndHold : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    CAreaF* R2L_GetArea(int, int) override { return &m_area; }
    CAreaF m_area;
};

// The module's sync marker: the first one made in a module is that module's sync
// component until it is destroyed.
class CInstSync : public CInstDataComponent {
public:
    CInstSync(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstSync() override;
    static CInstSync* GetModuleSync(const CInstCustom* module);
};
