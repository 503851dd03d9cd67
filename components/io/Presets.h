// Programs and presets: the "Preset Manager" (program count, current program, names and
// the plug-in's host parameter table), "Preset Section" and "Preset Save".
#pragma once
#include <vector>

#include "components/io/VstParams.h"
#include "engine/ComponentRoles.h"
#include "engine/InstBase.h"

// The To Child Presets component reached from the module's Preset Manager output 0, or null.
CInstBase* FindModuleTarget(CInstCustom* module);

class CInstPresetManager : public CInstBase, public CProgramsAndParameters, public CParameterTable {
public:
    CInstPresetManager(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPresetManager() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void OnInsert() override;
    void OnRemove() override;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    void R2L_PresetChange(float value, CInstBase* param, int out) override;
    void OnOutLinksChanged(int out) override;
    void AfterLoad() override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;

    // The plug-in shell's calls.
    int GetProgram() override { return m_program; }
    void SetCurrentProgram(int n) override;
    CString GetProgramName() override;
    void SetProgramName(const CString& name) override;
    bool GetProgramNameIndexed(int category, int index, CString& name) override;
    CString GetParameterName(int n) override;
    CString GetParameterDisplay(int n) override;
    CString GetParameterLabel(int n) override;
    bool CanParameterBeAutomated(int n) override;
    float GetParameter(int n) override;
    void SetParameter(int n, float value) override;
    void BuildParameterTable() override;
    CInstBase* FindModuleTarget() override { return ::FindModuleTarget(m_pParent); }
    int GetParameterCount() override { return int(m_table.size()); }
    int CountParameters() override;
    // A listed parameter component goes: its entries stay, empty, so that the host's
    // indexes keep their meaning.
    void ForgetParameter(CInstVstParamBase* param) override;

    // The largest number of programs; a count outside 1..kMaxPrograms is stored but acts as
    // no count, and names are kept for programs below it only.
    static constexpr int kMaxPrograms = 9999;

    CStringArray m_names;
    std::vector<CInstVstParamBase*> m_table;
    int m_nPrograms = 1;
    int m_program = 0;
    BYTE m_locked = 0;

private:
    CInstVstParamBase* Entry(int n) const;
    int Number(std::vector<CInstVstParamBase*>* table);
    CString NameOrDefault(int index) const;
    // The programs the name list and the host's indexed names walk.
    int ProgramCount() const;
    // Stores a name at the current program when it can have one.
    void StoreName(const CString& name);
    void ClearTable();
    void FireNames();
    void StoreNameFromInput();
};

// Passes the manager's messages to the parameters behind it and heads them in a preset file.
class CInstPresetSection : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    void L2R_GetPresetInsts(CPtrArray* list, int) override;
    void L2R_SetNProgs(int n, int) override;
    void L2R_SetCurrentProg(int n, int) override;
    void L2R_SetProgNames(CPresetWriter* writer, int) override;
};

// Carries the manager's messages to the To Parent Managers of the child modules.
class CInstToChildPresets : public CInstBase {
public:
    CInstToChildPresets(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstToChildPresets() override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void OnInsert() override;
    void OnRemove() override;
    void L2R_GetPresetInsts(CPtrArray* list, int) override;
    void L2R_SetNProgs(int n, int) override;
    void L2R_SetCurrentProg(int n, int) override;
    void L2R_SetProgNames(CPresetWriter* writer, int) override;
    void L2R_SaveCurrentProg(int) override;
    void L2R_SetLock(int value, int) override;

private:
    std::vector<CInstBase*> Targets();
};

// The Preset output of a child module's parameters, fed by the nearest manager above.
class CInstToParentManager : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    bool IsToParentManager() override { return true; }
    void R2L_PresetChange(float value, CInstBase* param, int) override;
};

// The To Parent Manager components of a module's schematic, recursing into child modules
// that have no Preset Manager of their own.
void CollectChildPresetInsts(CInstCustom* module, std::vector<CInstBase*>& out);
// Writes program i of the linked parameters into a text file.
class CInstPresetSave : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;

    CFile* m_pFile = nullptr;
    int m_level = 0;
    int m_program = 0;
};
