// Array components: growable float, int and string arrays, the older fixed-size float
// container, Get At, element-wise array arithmetic, biquad response curves, a float
// stack and the pairing of two graphs into a point array. Array values are answered as
// pointers to the component's own storage.
#pragma once
#include <deque>
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/SupportRecords.h"

// Largest number of entries a Set, a size input or a stored record may give an array;
// larger requests leave the array as it was (a damaged record fails to load).
const int kMaxArrayEntries = 1 << 24;

// Base of this family: display name and description by type id.
class CInstArrayBase : public CInstBase {
public:
    CInstArrayBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstBase(synth, parent, symbol, x, y) {}
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
};

class CInstFloatArray : public CInstArrayBase {
public:
    using CInstArrayBase::CInstArrayBase;
    void L2R_TriggerId(int id, int in) override;
    CFloatVector* R2L_GetFloatArray(int, int) override { return &m_array; }
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    CFloatVector m_array;
};

class CInstIntArray : public CInstArrayBase {
public:
    using CInstArrayBase::CInstArrayBase;
    void L2R_TriggerId(int id, int in) override;
    CIntVector* R2L_GetIntArray(int, int) override { return &m_array; }
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CIntVector m_array;
};

class CInstStringArray : public CInstArrayBase {
public:
    using CInstArrayBase::CInstArrayBase;
    void L2R_TriggerId(int id, int in) override;
    CStringArray* R2L_GetStringArray(int, int) override { return &m_array; }
    int R2L_GetInt(int id, int out) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    CStringArray m_array;
};

// The older fixed-size container (type 87).
class CInstFloatContainer : public CInstArrayBase {
public:
    using CInstArrayBase::CInstArrayBase;
    ~CInstFloatContainer() override { delete[] m_pData; }
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int, int) override { return m_value; }
    void AfterLoad() override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void Resize(int n);
    float m_value = 0.0f;
    float* m_pData = nullptr;
    int m_count = 0;
    int m_index = 0;
    int m_lastTrigger = -1;
};

class CInstFloatGetAt : public CInstArrayBase {
public:
    using CInstArrayBase::CInstArrayBase;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int, int) override { return m_value; }
    float m_value = 0.0f;
};

class CInstIntGetAt : public CInstArrayBase {
public:
    using CInstArrayBase::CInstArrayBase;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int) override { return m_value; }
    int m_value = 0;
};

// Computes a float array from its inputs on a trigger or on a request (see Request).
class CInstFloatArrayCompute : public CInstArrayBase {
public:
    using CInstArrayBase::CInstArrayBase;
    void L2R_TriggerId(int id, int in) override;
    CFloatVector* R2L_GetFloatArray(int id, int out) override;
    virtual void Compute(int id) = 0;
    int m_lastTrigger = -2;  // -2: never computed
    int m_lastRequest = -1;
    CFloatVector m_result;
};

#define KV_ARRAY_COMPUTE(Name)                                      \
    class Name : public CInstFloatArrayCompute {                    \
    public:                                                         \
        using CInstFloatArrayCompute::CInstFloatArrayCompute;       \
        void Compute(int id) override;                             \
    };
KV_ARRAY_COMPUTE(CInstFloatArrayAddArray)
KV_ARRAY_COMPUTE(CInstFloatArrayAdd)
KV_ARRAY_COMPUTE(CInstFloatArrayMult)

class CInstBiquadFrequencyResponse : public CInstFloatArrayCompute {
public:
    using CInstFloatArrayCompute::CInstFloatArrayCompute;
    void Compute(int id) override;
    bool TriggersOnLink(int) override { return false; }
};

class CInstBiquadPhaseResponse : public CInstFloatArrayCompute {
public:
    using CInstFloatArrayCompute::CInstFloatArrayCompute;
    void Compute(int id) override;
    bool TriggersOnLink(int) override { return false; }
};

class CInstFloatStack : public CInstArrayBase {
public:
    using CInstArrayBase::CInstArrayBase;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int, int) override { return m_stack.empty() ? 0.0f : m_stack.back(); }
    int R2L_GetInt(int, int) override { return int(m_stack.size()); }
    bool TriggersOnLink(int) override { return false; }
    std::deque<float> m_stack;
};

class CInstGraphToPointArray : public CInstArrayBase {
public:
    using CInstArrayBase::CInstArrayBase;
    ~CInstGraphToPointArray() override { delete m_pPoints; }
    CPointArray* R2L_GetPointArray(int id, int out) override;
    bool TriggersOnLink(int) override { return false; }
    CPointArray* m_pPoints = nullptr;
};

// Registers this family with the component factory (also done before main by any link
// that keeps this object).
void RegisterArrayComponents();
