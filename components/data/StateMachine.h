// State Machine: a finite state machine whose states and transitions are a text on its Map
// input ("s0; 1->2; s2; 1->0;"); integer keys at Ctrl move it and announce the new state.
#pragma once
#include "components/data/DataCommon.h"
#include "engine/SupportRecords.h"

// Registers the component with the factory (also done before main when linked in).
void RegisterStateMachineComponents();

class CInstStateMachine : public CInstBase {
public:
    CInstStateMachine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstStateMachine() override;

    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    int R2L_GetInt(int, int) override { return m_currentId; }
    bool R2L_GetBoolean(int, int) override { return m_syntaxCorrect; }
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

    // Rebuilds the machine from a map text; false when the text is not a whole map.
    bool ParseMap(const CString& text);
    // Makes the last state with this id the current state; without one nothing changes.
    void FindState(int id);

    int GetStateCount() const { return int(m_states.GetSize()); }
    CStateMachineState* GetState(int i) const { return static_cast<CStateMachineState*>(m_states.GetAt(i)); }

    CObArray m_states;  // CStateMachineState*, owned, in declaration order
    CStateMachineState* m_pCurrent = nullptr;
    int m_currentId = 0;
    bool m_syntaxCorrect = false;

private:
    void DeleteStates();
};
