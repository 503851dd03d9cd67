// Host-automatable parameters and their per-program values.
#include "components/io/VstParams.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "platform/base/flagscope.h"

namespace {
// Holds automatable values, live and per program, which the graph or a host can change. A graph
// change arrives as a trigger: the value is pulled from an input, stored for the current program
// unless locked, announced on the outputs and then sent out as automation. A host change enters
// through SetParamValue, which stores and announces it but does not send it back; m_busy guards
// both directions. The program calls resize the storage, load a stored value into the live one, or
// save it back. LoadData must read fields in the order SaveData writes them.
CString* Put(CString* result, const char* text)
{
    *result = text;
    return result;
}

// A stored count of 4-byte values that is negative or more than the record still holds.
void CheckCount(CArchive& ar, double values)
{
    // With 40 bytes left, 10 values pass and 11 throw. Working in double keeps the product of two
    // large counts from overflowing.
    if (values < 0 || values * 4 > double(ar.BytesLeft())) AfxThrowArchiveException(CArchiveException::badIndex);
}
}  // namespace

// ---- base ----

CInstVstParamBase::~CInstVstParamBase()
{
    // Walks a copy, because a table that answers with UnlistedFrom erases from m_tables during the
    // loop.
    for (CParameterTable* table : std::vector<CParameterTable*>(m_tables)) table->ForgetParameter(this);
}

void CInstVstParamBase::ListedIn(CParameterTable* table)
{
    // A table is listed once however often it calls, so the destructor tells it once.
    if (std::find(m_tables.begin(), m_tables.end(), table) == m_tables.end()) m_tables.push_back(table);
}

void CInstVstParamBase::UnlistedFrom(CParameterTable* table)
{
    m_tables.erase(std::remove(m_tables.begin(), m_tables.end(), table), m_tables.end());
}

bool CInstVstParamBase::OptionalFlag(int in)
{
    CConnIn* pin = GetInput(in);
    // An unlinked flag counts as on; a linked input must read true.
    if (!pin || pin->GetLinkCount() == 0) return true;
    return pin->R2L_GetBoolean(NextId());
}

CString CInstVstParamBase::InputText(int in)
{
    CString text;
    if (CConnIn* pin = GetInput(in)) pin->R2L_GetString(&text, NextId(), this);
    return text;
}

void CInstVstParamBase::SendAutomation(float value)
{
    // m_busy is set while SetParamValue runs, so a trigger that the host's own change sets off in
    // the graph is not reported back as automation.
    if (!IsAutomatable() || m_busy) return;
    // While the change is handed on, a SetParamValue that comes back for it returns at once.
    kv::FlagScope<BYTE> busy(m_busy, 1);
    GetInput(0)->R2L_PresetChange(value, this);
}

// ---- VST Parameter ----

CInstVSTParameter::CInstVSTParameter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstVstParamBase(synth, parent, symbol, x, y), m_pPrograms(new float[1]{0.0f})
{
}

CInstVSTParameter::~CInstVSTParameter() { delete[] m_pPrograms; }

CString* CInstVSTParameter::GetName(CString* result) { return Put(result, "VST Parameter"); }

CString* CInstVSTParameter::GetDescription(CString* result)
{
    return Put(result, "Defines a parameter that can be automated and/or used as part of a preset");
}

void CInstVSTParameter::L2R_TriggerId(int id, int in)
{
    // m_lastId is set before any output fires, so a trigger that loops back with the same id stops
    // here.
    if (in != 1 || id == m_lastId) return;
    m_lastId = id;
    if (!ProgramValid()) return;
    // Output 1 fires before input 1 is read, so what it drives can still prepare the value;
    // outputs 0 and 2 follow once m_value is up to date.
    GetOutput(1)->L2R_TriggerId(id);
    m_value = GetInput(1)->R2L_GetFloat(id);
    if (!m_locked && m_nPrograms > 0) m_pPrograms[m_program] = m_value;
    GetOutput(0)->L2R_TriggerId(id);
    GetOutput(2)->L2R_TriggerId(id);
    SendAutomation(m_value);
}

// The host's value is taken as given and input 1 is not read. An invalid current program does not
// stop it: m_value changes and the outputs fire all the same.
void CInstVSTParameter::SetParamValue(int, float value)
{
    if (m_busy) return;
    kv::FlagScope<BYTE> busy(m_busy, 1);
    int id = NextId();
    m_lastId = id;
    GetOutput(1)->L2R_TriggerId(id);
    m_value = value;
    // Tests the capacity, not the count: after a cut from 8 programs to 4, program 6 still has a
    // slot and is written.
    if (!m_locked && m_nPrograms > 0 && InCapacity()) m_pPrograms[m_program] = value;
    GetOutput(0)->L2R_TriggerId(id);
    GetOutput(2)->L2R_TriggerId(id);
}

float CInstVSTParameter::R2L_GetFloat(int, int) { return ProgramValid() ? m_value : 0.0f; }

void CInstVSTParameter::L2R_SetNProgs(int n, int)
{
    if (!IsStoredInPresets()) return;
    if (n < 0) n = 0;
    // Storage only grows here. Going from 4 programs to 2 and back to 4 brings back the old values
    // of slots 2 and 3; going on to 6 copies slots 0 to 3 and fills 4 and 5 from input 7.
    if (n > m_capacity) {
        float def = GetInput(7)->R2L_GetFloat(NextId());
        // The old array is freed only after the new one exists, so a failed allocation leaves the
        // stored values in place.
        float* grown = new float[n];
        for (int k = 0; k < n; k++) grown[k] = k < m_capacity ? m_pPrograms[k] : def;
        delete[] m_pPrograms;
        m_pPrograms = grown;
        m_capacity = n;
    }
    m_nPrograms = n;
}

void CInstVSTParameter::L2R_SetCurrentProg(int n, int)
{
    if (!IsStoredInPresets() || n < 0 || n >= m_nPrograms) return;
    m_program = n;
    // Replaces the live value without saving it. A change made while locked lives only in m_value,
    // so it is lost here unless L2R_SaveCurrentProg ran first.
    m_value = m_pPrograms[n];
    GetOutput(0)->L2R_TriggerId(NextId());
}

void CInstVSTParameter::L2R_SaveCurrentProg(int)
{
    // Does not look at m_locked: this is how a value changed under lock reaches its program.
    if (IsStoredInPresets() && InCapacity()) m_pPrograms[m_program] = m_value;
}

// One line: indentation one level deeper than received, Name=value Label.
void CInstVSTParameter::L2R_SetProgNames(CPresetWriter* writer, int)
{
    if (!writer) return;
    int i = writer->m_program;
    // Takes the writer's program, not the current one, and the stored value, not m_value. A
    // program out of range is written as 0.
    float stored = i >= 0 && i < m_nPrograms ? m_pPrograms[i] : 0.0f;
    CString number;
    number.Format("%f", stored);
    // Name "Gain", value 0.5 and label "dB" give "Gain=0.500000 dB".
    CString line = InputText(2) + "=" + number + " " + InputText(4);
    writer->WriteLine(writer->m_level + 1, line);
}

void CInstVSTParameter::SaveData(CArchive& ar)
{
    // Writes the counted programs only; slots kept beyond m_nPrograms are not saved.
    ar << m_nPrograms;
    for (int k = 0; k < m_nPrograms; k++) ar << m_pPrograms[k];
    ar << BYTE(m_locked ? 1 : 0);
    ar << m_value;
}

void CInstVSTParameter::LoadData(CArchive& ar, short version)
{
    int n;
    ar >> n;
    // Runs before the loop, so a damaged count throws instead of driving the reads.
    CheckCount(ar, n);
    // Values go into locals first: a read that throws part way leaves the component as it was.
    std::vector<float> values;
    for (int k = 0; k < n; k++) {
        float v;
        ar >> v;
        values.push_back(v);
    }
    // Records before version 23 hold no lock byte, so the present lock stays.
    BYTE locked = m_locked;
    if (version >= 23) {
        ar >> locked;
        locked = locked != 0;
    }
    float value = 0.0f;
    // Older records have no live value: it comes from the current program, or from program 0 when
    // that is outside the record, or is 0 when there are no programs.
    if (version >= 72)
        ar >> value;
    else if (n > 0)
        value = values[size_t(m_program >= 0 && m_program < n ? m_program : 0)];
    // Everything read: take it over.
    delete[] m_pPrograms;
    // At least one element is allocated, even for a count of 0.
    m_pPrograms = new float[n > 0 ? n : 1]{};
    for (int k = 0; k < n; k++) m_pPrograms[k] = values[size_t(k)];
    m_nPrograms = n;
    m_capacity = n;
    m_locked = locked;
    m_value = value;
}

// ---- VST Parameter Array ----

CInstVSTParameterArray::CInstVSTParameterArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                               BYTE y)
    : CInstVstParamBase(synth, parent, symbol, x, y)
{
    // Starts with one empty program, since Length() is read from program 0.
    SizeTo(1, 0);
}

CInstVSTParameterArray::~CInstVSTParameterArray() { delete m_pGraph; }

CString* CInstVSTParameterArray::GetName(CString* result) { return Put(result, "VST Parameter Array"); }

CString* CInstVSTParameterArray::GetDescription(CString* result)
{
    return Put(result, "Defines an array of VST parameters that you can then automate and/or use to create presets");
}

float CInstVSTParameterArray::Default()
{
    CConnIn* def = GetInput(9);
    return def ? def->R2L_GetFloat(NextId()) : 0.0f;
}

bool CInstVSTParameterArray::SizeTo(int programs, int length)
{
    if (length < 0) length = 0;
    // The product is formed in 64 bits: 256 programs of 65536 entries just reach kMaxValues, and
    // 257 are refused. A smaller program count never drops programs.
    const long long count = std::max<long long>(programs, (long long)m_programs.size());
    if (length > kMaxLength || count * length > kMaxValues) return false;
    if (programs > int(m_programs.size())) {
        float d = Default();
        try {
            // New programs get the requested length at once, while older ones keep theirs until
            // Resize below. Going from 1 program of 0 entries to 4 of 8 adds three full programs,
            // then extends program 0 and m_values.
            m_programs.resize(size_t(programs), std::vector<float>(size_t(length), d));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return length == Length() || Resize(length);
}

// Every program and the current values, or nothing when the memory is not there.
bool CInstVSTParameterArray::Resize(int length)
{
    if (length < 0) length = 0;
    if (length > kMaxLength || (long long)m_programs.size() * length > kMaxValues) return false;
    float d = Default();
    try {
        // Works on copies and swaps at the end, since the swaps cannot fail. Entries cut off by a
        // shorter length are gone; growing again fills them with the default.
        std::vector<std::vector<float>> programs(m_programs);
        for (auto& p : programs) p.resize(size_t(length), d);
        std::vector<float> values(m_values);
        values.resize(size_t(length), d);
        m_programs.swap(programs);
        m_values.swap(values);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CInstVSTParameterArray::RebuildGraph()
{
    // The graph is a snapshot of m_values, so it is rebuilt after each change and before the
    // outputs fire. A pointer obtained from R2L_GetGraph is valid only until the next rebuild.
    delete m_pGraph;
    m_pGraph = nullptr;
    if (Length() == 0) return;
    m_pGraph = new CFloatBuffer;
    AllocFloatArray(m_pGraph, Length());
    for (int k = 0; k < Length(); k++) m_pGraph->m_pData[k] = m_values[size_t(k)];
}

int CInstVSTParameterArray::ClampIndex(int index) const
{
    int n = Length();
    if (n == 0) return -1;
    // With 5 entries, -3 becomes 0 and 9 becomes 4; an empty array gives -1.
    return index < 0 ? 0 : index >= n ? n - 1 : index;
}

void CInstVSTParameterArray::L2R_TriggerId(int id, int in)
{
    // The check covers all inputs together, so one id runs at most one case.
    if (id == m_lastId) return;
    m_lastId = id;
    switch (in) {
    case 1:
        GetOutput(3)->L2R_TriggerId(id);
        // A refused size keeps the old length, and the outputs still fire. m_index is not clamped
        // again after a shrink, so its users test it against the length.
        Resize(GetInput(1)->R2L_GetInt(id));
        RebuildGraph();
        GetOutput(0)->L2R_TriggerId(id);
        GetOutput(1)->L2R_TriggerId(id);
        GetOutput(4)->L2R_TriggerId(id);
        break;
    case 2:
        m_index = ClampIndex(GetInput(2)->R2L_GetInt(id));
        GetOutput(2)->L2R_TriggerId(id);
        break;
    case 3: {
        int n = Length();
        // Checked before output 3 fires, so a write without a valid target triggers nothing.
        if (m_program < 0 || m_program >= int(m_programs.size()) || n == 0 || m_index < 0 || m_index >= n) break;
        GetOutput(3)->L2R_TriggerId(id);
        float v = GetInput(3)->R2L_GetFloat(id);
        m_values[size_t(m_index)] = v;
        if (!m_locked) m_programs[size_t(m_program)][size_t(m_index)] = v;
        RebuildGraph();
        GetOutput(0)->L2R_TriggerId(id);
        GetOutput(1)->L2R_TriggerId(id);
        GetOutput(4)->L2R_TriggerId(id);
        SendAutomation(v);
        break;
    }
    default:
        break;
    }
}

// Table entries past the present length (the array shrank after numbering) are ignored.
void CInstVSTParameterArray::SetParamValue(int index, float value)
{
    if (m_busy) return;
    // With a first host index of 10, host index 13 is element 3. The element comes from the host's
    // index alone; m_index stays as it is.
    int e = index - m_firstHostIndex;
    if (e < 0 || e >= Length()) return;
    kv::FlagScope<BYTE> busy(m_busy, 1);
    int id = NextId();
    m_lastId = id;
    GetOutput(3)->L2R_TriggerId(id);
    m_values[size_t(e)] = value;
    if (!m_locked && m_program >= 0 && m_program < int(m_programs.size()))
        m_programs[size_t(m_program)][size_t(e)] = value;
    RebuildGraph();
    GetOutput(0)->L2R_TriggerId(id);
    GetOutput(1)->L2R_TriggerId(id);
    GetOutput(4)->L2R_TriggerId(id);
}

float CInstVSTParameterArray::GetParamValue(int index)
{
    int e = index - m_firstHostIndex;
    return e >= 0 && e < int(m_values.size()) ? m_values[size_t(e)] : 0.0f;
}

void CInstVSTParameterArray::ElementText(CString& result, int index, int in)
{
    int e = index - m_firstHostIndex;
    if (e < 0 || e >= Length()) {
        result.Empty();
        return;
    }
    int saved = m_index;
    // The texts come from the graph, which sees the element through output 2. So the index is
    // switched, the trigger lets the graph follow, the text is read, and the index is put back.
    m_index = e;
    GetOutput(2)->L2R_TriggerId(NextId());
    result = InputText(in);
    m_index = saved;
}

float CInstVSTParameterArray::R2L_GetFloat(int, int out)
{
    if (out != 1 || m_index < 0 || m_index >= int(m_values.size())) return 0.0f;
    return m_values[size_t(m_index)];
}

int CInstVSTParameterArray::R2L_GetInt(int, int out) { return out == 2 ? m_index : 0; }

void CInstVSTParameterArray::AfterLoad()
{
    if (!m_pSynth) return;
    // The index is not part of the saved record, so it is read again from its input.
    m_index = ClampIndex(GetInput(2)->R2L_GetInt(NextId()));
    m_lastId = NextId();
    RebuildGraph();
    GetOutput(0)->L2R_TriggerId(m_lastId);
    GetOutput(1)->L2R_TriggerId(m_lastId);
}

void CInstVSTParameterArray::L2R_SetNProgs(int n, int)
{
    if (IsStoredInPresets()) SizeTo(n, Length());
}

void CInstVSTParameterArray::L2R_SetCurrentProg(int n, int)
{
    if (!IsStoredInPresets() || n < 0 || n >= int(m_programs.size())) return;
    m_program = n;
    // Each program has Length() entries, so the copy keeps m_values at the length RebuildGraph
    // relies on.
    m_values = m_programs[size_t(n)];
    RebuildGraph();
    int id = NextId();
    GetOutput(0)->L2R_TriggerId(id);
    GetOutput(1)->L2R_TriggerId(id);
}

void CInstVSTParameterArray::L2R_SaveCurrentProg(int)
{
    if (m_program >= 0 && m_program < int(m_programs.size())) m_programs[size_t(m_program)] = m_values;
}

void CInstVSTParameterArray::SaveData(CArchive& ar)
{
    int p = int(m_programs.size()), n = Length();
    ar << p << n;
    for (auto& prog : m_programs)
        for (float v : prog) ar << v;
    ar << BYTE(m_locked ? 1 : 0);
    for (float v : m_values) ar << v;
}

void CInstVSTParameterArray::LoadData(CArchive& ar, short version)
{
    int p, n;
    ar >> p >> n;
    CheckCount(ar, p);
    CheckCount(ar, n);
    // The single checks are needed too: -2 and -3 would give a valid product of 6, and a length of
    // 0 would let any program count through.
    CheckCount(ar, double(p) * n);
    std::vector<std::vector<float>> programs;
    for (int i = 0; i < p; i++) {
        std::vector<float> prog;
        for (int k = 0; k < n; k++) {
            float v;
            ar >> v;
            prog.push_back(v);
        }
        programs.push_back(std::move(prog));
    }
    BYTE locked;
    ar >> locked;
    std::vector<float> values;
    if (version >= 72)
        for (int k = 0; k < n; k++) {
            float v;
            ar >> v;
            values.push_back(v);
        }
    // Everything read: size as the stored record says, then take the values over.
    if (!SizeTo(p, n)) AfxThrowArchiveException(CArchiveException::badIndex);
    for (int i = 0; i < p; i++) m_programs[size_t(i)] = programs[size_t(i)];
    m_locked = locked != 0;
    // Records before version 72 carry no live values, so program 0 supplies them.
    m_values = version >= 72 ? values : (m_programs.empty() ? std::vector<float>(size_t(n), 0.0f) : m_programs[0]);
}

// ---- registration ----

namespace {
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
{
    return new T(synth, parent, symbol, x, y);
}

// The constructor of the static object registers both classes during static initialisation. 409
// must match the number IsParamArray tests.
struct Registrar {
    Registrar()
    {
        RegisterComponentClass(189, &Create<CInstVSTParameter>);
        RegisterComponentClass(409, &Create<CInstVSTParameterArray>);
    }
} g_registrar;
}  // namespace
