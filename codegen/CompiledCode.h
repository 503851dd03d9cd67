// The machine code one component contributes to the audio routine, in four stages, with the
// variables it reads and writes, its pin declarations and the data of its event code.
#pragma once
#include <cstdint>
#include "platform/mfc/afx.h"
#include "codegen/Var.h"

class CInstBase;
class CCompiledCode;

// Stage numbers: 0 runs once when a data block is set up, 1 to 3 run every sample.
enum { kStageInit = 0, kStageCount = 4 };

// Wave-table types as compiled code and the design file record them.
enum { kWaveOther = 0, kWaveSine = 1, kWaveSawtooth = 2, kWaveTriangle = 3 };

// The engine publishes the addresses of its wave tables here once they exist; compiled code
// receives them as 32-bit immediates. An unknown type or an unset table gives 0.
void SetWaveTableAddresses(const void* sine, const void* sawtooth, const void* triangle);
int32_t GetWaveTableAddress(int type);
int WaveTableType(const char* name);  // "sine" 1, "sawtooth" 2, "triangle" 3, else 0

// Copies of the sawtooth and triangle sets, each table's 2048 samples followed by its first four
// again; tables follow one another every kGuardedWaveTableLength floats. The SSE2 readers
// address a sample by its place here and read it with the one after it in one 8-byte load.
const int kGuardedWaveTableLength = 2052;
void SetGuardedWaveTableAddresses(const void* sawtooth, const void* triangle);
int32_t GetGuardedWaveTableAddress(int type);  // kWaveSawtooth or kWaveTriangle, else 0

// Services of the owner's pins and of the event-code interpreter, installed by the layers that
// provide them. Without an installed service the operation does nothing.
struct CCompiledCodeServices {
    void (*callOutTrigger)(CInstBase* owner, const char* name) = nullptr;
    void (*sendMidiEvent)(CInstBase* owner, const char* name, BYTE status) = nullptr;
    void (*runEventCode)(CCompiledCode* code, const CString& sectionCode) = nullptr;
};
CCompiledCodeServices& CompiledCodeServices();

// Text listing of a compiled-code object (empty without one).
CString* DumpCompiledCode(CCompiledCode* code, CString* result);

class CCodeSection : public CObject {
public:
    CCodeSection(const char* name, const char* event, const char* code)
        : m_name(name), m_event(event), m_code(code) {}
    CString GetListing() const;
    CString m_name;
    CString m_event;
    CString m_code;
};

class CNamedItem : public CObject {
public:
    explicit CNamedItem(const char* name) : m_name(name) {}
    CString m_name;
};

class CNamedFloat : public CNamedItem {
public:
    CNamedFloat(const char* name, float value) : CNamedItem(name), m_value(new float(value)) {}
    ~CNamedFloat() override { delete m_value; }
    CNamedFloat(const CNamedFloat&) = delete;
    CNamedFloat& operator=(const CNamedFloat&) = delete;
    void SetValue(float v);
    float GetValue() const;
    int32_t m_locked = 0;
    float* m_value;  // no cell means no value
};

class CCompiledCode {
public:
    CCompiledCode();
    CCompiledCode(CInstBase* owner, int initSize, int stage1Size, int stage2Size, int stage3Size);
    ~CCompiledCode();
    CCompiledCode(const CCompiledCode&) = delete;
    CCompiledCode& operator=(const CCompiledCode&) = delete;

    // Variables
    CVar* FindVar(const char* name) const;
    void AddVar(CVar* var) { m_vars.Add(var); }
    int GetVarCount() const { return m_vars.GetSize(); }
    CVar* GetVar(int i) const { return static_cast<CVar*>(m_vars.GetAt(i)); }
    void BindVar(const char* name, int32_t storage);
    void AddWaveTable(const char* name, int offset);

    // Code buffers. A buffer holds its capacity plus one byte; the length counts the code.
    BYTE* GetBuffer(int stage) const { return m_code[stage]; }
    int GetCapacity(int stage) const { return m_capacity[stage]; }
    int GetLength(int stage) const { return m_length[stage]; }
    void SetLength(int stage, int length) { m_length[stage] = length; }

    // Copy and text
    CCompiledCode* Clone(CInstBase* newOwner) const;
    CString Dump() const;

    // Schematic format. Load returns false when the record was read whole but its code cannot
    // be trusted (a length, stage or offset outside its buffer); the object is then left empty
    // and the caller compiles the component's source instead. A record that ends early or
    // cannot be read on raises CArchiveException.
    void Save(CArchive& ar) const;
    bool Load(CArchive& ar, int version);

    // Event code
    void AddSection(const char* name, const char* event, const char* code);
    void ClearSections();
    CString FindSectionCode(const char* name, const char* event) const;
    CString GetListing() const;
    CNamedFloat* FindNamedFloat(const char* name) const;
    void SetNamedFloat(const char* name, float value);
    float GetNamedFloat(const char* name) const;
    void CallOutTrigger(const char* name);
    void SendMidiEvent(const char* name, int status);
    void RunTrigger(const char* name);
    void RunMidiEvent(const char* name, int status, int channel, int data1, int data2);

    // Pins as the code declares them
    void AddInput(const char* name, int type) { m_inNames.Add(name); m_inTypes.Add(WORD(type)); }
    void AddOutput(const char* name, int type) { m_outNames.Add(name); m_outTypes.Add(WORD(type)); }

    // Largest stage a design file may carry: compiled routines are far smaller, and label
    // and wave-table offsets are 16-bit.
    static const int kMaxStoredStage = 0x10000;
    // Largest array a design file may declare, in elements.
    static const int kMaxStoredArray = 0x10000;

    CWordArray m_waveTypes;
    CWordArray m_waveOffsets;
    CObArray m_vars;  // CVar*, owned
    CStringArray m_inNames;
    CWordArray m_inTypes;
    CStringArray m_outNames;
    CWordArray m_outTypes;
    CObArray m_sections;  // CCodeSection*, owned
    CString m_declarations;
    CString m_source;
    CInstBase* m_owner = nullptr;
    CObArray m_namedFloats;  // CNamedFloat*, owned
    BYTE m_midiStatus = 0, m_midiChannel = 0, m_midiData1 = 0, m_midiData2 = 0;

private:
    void FreeCode(int stage);
    void AllocCode(int stage, int capacity);
    void DeleteVars();
    void Clear();
    bool IsConsistent() const;

    BYTE* m_code[kStageCount] = {};
    int m_capacity[kStageCount] = {};
    int m_length[kStageCount] = {};
};
