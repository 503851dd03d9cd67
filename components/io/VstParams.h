// Host-automatable parameters: "VST Parameter" (one value per program) and
// "VST Parameter Array" (N values per program with a current index).
#pragma once
#include <vector>

#include "engine/InstBase.h"
#include "engine/SupportRecords.h"

// The preset-file writer a Preset Save hands down its Preset links.
class CPresetWriter {
public:
    virtual ~CPresetWriter() = default;
    virtual void WriteLine(int level, const CString& text) = 0;
    int m_level = 0;    // indentation level of the line a receiver writes
    int m_program = 0;  // program whose stored values are written
};

class CInstVstParamBase;

// A table that lists parameter components (the Preset Manager's host parameter table): told
// when a listed component goes, so that it never keeps a pointer to it.
class CParameterTable {
public:
    virtual void ForgetParameter(CInstVstParamBase* param) = 0;

protected:
    ~CParameterTable() = default;
};

// Family base of the parameter components.
class CInstVstParamBase : public CInstBase {
public:
    using CInstBase::CInstBase;
    ~CInstVstParamBase() override;
    virtual void SetParamValue(int, float) {}
    virtual float GetParamValue(int) { return 0.0f; }
    virtual void GetParamName(CString& result, int) { result.Empty(); }
    virtual void GetParamDisplay(CString& result, int) { result.Empty(); }
    virtual void GetParamLabel(CString& result, int) { result.Empty(); }
    virtual bool IsStoredInPresets() { return false; }
    virtual bool IsAutomatable() { return false; }
    virtual int GetParamIndex() { return -1; }

    void L2R_GetPresetInsts(CPtrArray* list, int) override { list->Add(this); }
    void L2R_SetLock(int value, int) override { m_locked = value != 0; }

    // The component is a VST Parameter Array (type 409); false without a type record.
    bool IsParamArray() const { return m_pSymbol && GetTypeId() == 409; }

    // The tables that list this component: each is told when it goes.
    void ListedIn(CParameterTable* table);
    void UnlistedFrom(CParameterTable* table);

    BYTE m_busy = 0;  // set while a change is passed on, so that it does not come back
    BYTE m_locked = 0;
    int m_firstHostIndex = -1;

protected:
    // True when the Boolean input is unlinked or reads true.
    bool OptionalFlag(int in);
    CString InputText(int in);
    void SendAutomation(float value);

private:
    std::vector<CParameterTable*> m_tables;
};

class CInstVSTParameter : public CInstVstParamBase {
public:
    CInstVSTParameter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstVSTParameter() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void L2R_SetNProgs(int n, int) override;
    void L2R_SetCurrentProg(int n, int) override;
    void L2R_SaveCurrentProg(int) override;
    void L2R_SetProgNames(CPresetWriter* writer, int) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;

    void SetParamValue(int index, float value) override;
    float GetParamValue(int) override { return m_value; }
    void GetParamName(CString& result, int) override { result = InputText(2); }
    void GetParamDisplay(CString& result, int) override { result = InputText(3); }
    void GetParamLabel(CString& result, int) override { result = InputText(4); }
    bool IsStoredInPresets() override { return OptionalFlag(6); }
    bool IsAutomatable() override { return OptionalFlag(5); }
    int GetParamIndex() override { return m_firstHostIndex; }

    float* m_pPrograms;
    int m_nPrograms = 1;
    int m_capacity = 1;
    int m_program = 0;
    float m_value = 0.0f;
    int m_lastId = -1;

private:
    bool ProgramValid() const { return m_program >= 0 && m_program < m_nPrograms; }
    // The current program's slot exists (programs past the count keep their values).
    bool InCapacity() const { return m_program >= 0 && m_program < m_capacity; }
};

class CInstVSTParameterArray : public CInstVstParamBase {
public:
    CInstVSTParameterArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstVSTParameterArray() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override { return m_pGraph; }
    void AfterLoad() override;
    void L2R_SetNProgs(int n, int) override;
    void L2R_SetCurrentProg(int n, int) override;
    void L2R_SaveCurrentProg(int) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;

    void SetParamValue(int index, float value) override;
    float GetParamValue(int index) override;
    void GetParamName(CString& result, int index) override { ElementText(result, index, 4); }
    void GetParamDisplay(CString& result, int index) override { ElementText(result, index, 5); }
    void GetParamLabel(CString& result, int index) override { ElementText(result, index, 6); }
    bool IsStoredInPresets() override { return OptionalFlag(8); }
    bool IsAutomatable() override { return OptionalFlag(7); }
    // The current element's host index; -1 while the Preset Manager has not numbered it.
    int GetParamIndex() override { return m_firstHostIndex < 0 ? -1 : m_firstHostIndex + m_index; }

    int Length() const { return m_programs.empty() ? 0 : int(m_programs[0].size()); }

    // Largest number of entries, and of values over all programs: a larger size, or one that
    // cannot be allocated, leaves the component as it was.
    static constexpr int kMaxLength = 0x10000;
    static constexpr int kMaxValues = 1 << 24;

    std::vector<std::vector<float>> m_programs;
    int m_index = 0;
    int m_program = 0;
    std::vector<float> m_values;
    int m_lastId = -1;
    CFloatBuffer* m_pGraph = nullptr;

private:
    float Default();
    bool SizeTo(int programs, int length);
    bool Resize(int length);
    void RebuildGraph();
    int ClampIndex(int index) const;
    void ElementText(CString& result, int index, int in);
};
