// Small records shared by several component families: stream-constant slots, State
// Machine states and transitions, point arrays, hosted-parameter records, float
// buffers, the comma-list parser and the base of the draw-script component.
#pragma once
#include "engine/InstBase.h"

// One lane of one sound process that reads a Float or Int output as a stream constant.
class CStreamConstSlot : public CObject {
public:
    CStreamConstSlot(float* slot, CSoundProcess* process, int lane)
        : m_pSlot(slot), m_pProcess(process), m_lane(lane) {}
    float* m_pSlot;
    CSoundProcess* m_pProcess;
    int m_lane;
};

class CStateTransition : public CObject {
public:
    CStateTransition(int key, int target) : m_key(key), m_target(target) {}
    int m_key;     // the input value that fires the transition
    int m_target;  // the id of the state it leads to
};

class CStateMachineState : public CObject {
public:
    explicit CStateMachineState(int id) : m_id(id) {}
    ~CStateMachineState() override;
    void AddTransition(int key, int target);
    int GetTransitionCount() const { return int(m_transitions.GetSize()); }
    CStateTransition* GetTransition(int i) const {
        return static_cast<CStateTransition*>(m_transitions.GetAt(i));
    }
    int m_id;
    CObArray m_transitions;  // CStateTransition*, owned, in declaration order
};

// The value of point-array requests.
class CPointArray {
public:
    struct Point {
        float x, y;
    };
    explicit CPointArray(int count);
    ~CPointArray();
    CPointArray(const CPointArray&) = delete;
    CPointArray& operator=(const CPointArray&) = delete;
    Point* m_pPoints;
    int m_count;
};

// One hosted VST parameter as exchanged by the hosted-parameter request.
class CVstParamInfo {
public:
    float m_value = 0.0f;  // set by whoever fills the record
    CString m_name;
    CString m_label;
    CString m_display;
};

// A float buffer (Graph values): count f32 values, owned by the producer.
class CFloatBuffer {
public:
    CFloatBuffer() = default;
    ~CFloatBuffer() { FreeHeldBuffer(); }
    CFloatBuffer(const CFloatBuffer&) = delete;
    CFloatBuffer& operator=(const CFloatBuffer&) = delete;
    void FreeHeldBuffer() {
        delete[] m_pData;
        m_pData = nullptr;
        m_count = 0;
    }
    float* m_pData = nullptr;
    int m_count = 0;
};
typedef CFloatBuffer GraphArray;

// Gives the record count uninitialised floats (a negative count gives none).
CFloatBuffer* AllocFloatArray(CFloatBuffer* record, int count);

// Splits a text into list items at the separator (see the definition for the rules).
void ParseCommaList(CString text, CStringArray& items, const char* separator);

// Base of the component that runs a drawing script.
class CInstDrawScriptBase : public CInstBase {
public:
    CInstDrawScriptBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstBase(synth, parent, symbol, x, y) {}
    CString m_script;
};
