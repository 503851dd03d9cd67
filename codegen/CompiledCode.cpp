// The compiled-code object of a component and its record in the design file.
#include "codegen/CompiledCode.h"
#include "codegen/CodeSpace.h"

#include <emmintrin.h>

#include <cstring>

namespace {
// Holds a component's compiled code in one buffer per stage, together with its inputs, outputs,
// variables and event sections, and copies, dumps, saves and loads them. Addresses sit in the code
// bytes as 32-bit values: BindVar writes those of variables, Load those of wave tables, so the
// table addresses must be set before a record is loaded. Load checks the complete record before it
// patches a byte. Event sections are kept as text and handed to the service hooks to run.
const void* g_waveTables[4] = {};  // indexed by wave-table type
const void* g_guardedWaveTables[4] = {};

CCompiledCodeServices g_services;

// memcpy is used because an operand can start at any byte of the code, aligned or not.
void Put32(BYTE* p, uint32_t v) { memcpy(p, &v, 4); }
}  // namespace

// Only the addresses are kept, so the tables must outlive the code that uses them. Code patched
// earlier is not updated when the addresses change.
void SetWaveTableAddresses(const void* sine, const void* sawtooth, const void* triangle)
{
    g_waveTables[kWaveSine] = sine;
    g_waveTables[kWaveSawtooth] = sawtooth;
    g_waveTables[kWaveTriangle] = triangle;
}

int32_t GetWaveTableAddress(int type)
{
    if (type < kWaveSine || type > kWaveTriangle) return 0;
    // The operand in the code has 32 bits, so a table must lie at an address that fits.
    return int32_t(reinterpret_cast<intptr_t>(g_waveTables[type]));
}

void SetGuardedWaveTableAddresses(const void* sawtooth, const void* triangle)
{
    g_guardedWaveTables[kWaveSawtooth] = sawtooth;
    g_guardedWaveTables[kWaveTriangle] = triangle;
}

// There is no guarded sine table; that type gives 0, like an unknown one.
int32_t GetGuardedWaveTableAddress(int type)
{
    if (type != kWaveSawtooth && type != kWaveTriangle) return 0;
    return int32_t(reinterpret_cast<intptr_t>(g_guardedWaveTables[type]));
}

// Names match exactly, including case. Any other name yields kWaveOther, which is recorded with
// its offset but never patched by Load.
int WaveTableType(const char* name)
{
    if (strcmp(name, "sine") == 0) return kWaveSine;
    if (strcmp(name, "sawtooth") == 0) return kWaveSawtooth;
    if (strcmp(name, "triangle") == 0) return kWaveTriangle;
    return kWaveOther;
}

// Gives access to the shared hooks so that the program can install them; each is tested for null
// before it is called.
CCompiledCodeServices& CompiledCodeServices() { return g_services; }

// Small records ==============================================================

CString CCodeSection::GetListing() const
{
    CString s;
    s.Format("\r\n***** %s.%s *****\r\n", m_name.GetString(), m_event.GetString());
    return s + m_code;
}

// A write to a locked value, or to one without storage, is silently dropped, and GetValue reads 0
// in both cases.
void CNamedFloat::SetValue(float v)
{
    if (!m_locked && m_value) *m_value = v;
}

float CNamedFloat::GetValue() const { return (m_locked || !m_value) ? 0.0f : *m_value; }

// Construction ===============================================================

CCompiledCode::CCompiledCode() = default;

CCompiledCode::CCompiledCode(CInstBase* owner, int initSize, int stage1Size, int stage2Size,
                             int stage3Size)
    : m_owner(owner)
{
    const int sizes[kStageCount] = {initSize, stage1Size, stage2Size, stage3Size};
    // AllocCode frees the old buffer first, so the code pointers must already be null at this
    // point.
    for (int s = 0; s < kStageCount; ++s) AllocCode(s, sizes[s]);
}

CCompiledCode::~CCompiledCode()
{
    for (int s = 0; s < kStageCount; ++s) FreeCode(s);
    DeleteVars();
    ClearSections();
    for (CObject* o : m_namedFloats) delete o;
}

void CCompiledCode::FreeCode(int stage)
{
    delete[] m_code[stage];
    m_code[stage] = nullptr;
    m_capacity[stage] = 0;
    m_length[stage] = 0;
}

// Discards the stage's old code and sets its length to 0. The buffer is zeroed and has one byte
// more than m_capacity reports, so even an empty stage has a valid pointer to a readable byte.
void CCompiledCode::AllocCode(int stage, int capacity)
{
    FreeCode(stage);
    if (capacity < 0) capacity = 0;
    m_code[stage] = new BYTE[size_t(capacity) + 1]();
    m_capacity[stage] = capacity;
}

void CCompiledCode::DeleteVars()
{
    // The array holds bare pointers, so the objects are deleted before the entries are removed.
    for (CObject* o : m_vars) delete o;
    m_vars.RemoveAll();
}

// Variables ==================================================================

CVar* CCompiledCode::FindVar(const char* name) const
{
    for (CObject* o : m_vars) {
        CVar* v = static_cast<CVar*>(o);
        if (strcmp(v->GetName(), name) == 0) return v;
    }
    return nullptr;
}

// Sets a variable's address and writes it into each recorded place in the code, moved on by 4
// bytes per element: storage 0x1000 with element 2 writes 0x1008. An unknown name changes nothing.
void CCompiledCode::BindVar(const char* name, int32_t storage)
{
    CVar* v = FindVar(name);
    if (!v) return;
    v->SetStorage(storage);
    for (int i = 0; i < v->GetReferenceCount(); ++i) {
        int stage = v->GetReferenceStage(i);
        int offset = v->GetReferenceOffset(i);
        if (stage < 0 || stage >= kStageCount || !m_code[stage]) continue;
        // Four bytes must fit: with capacity 10 the last valid offset is 6, and with a capacity
        // below 4 the limit is negative and no offset passes.
        if (offset < 0 || offset > m_capacity[stage] - 4) continue;  // never outside the buffer
        Put32(m_code[stage] + offset, uint32_t(storage) + 4u * uint32_t(v->GetReferenceElement(i)));
    }
}

// Type and offset go into parallel arrays, so entry i of one belongs to entry i of the other.
void CCompiledCode::AddWaveTable(const char* name, int offset)
{
    m_waveTypes.Add(WORD(WaveTableType(name)));
    m_waveOffsets.Add(WORD(offset));
}

// Copy and text ==============================================================

CCompiledCode* CCompiledCode::Clone(CInstBase* newOwner) const
{
    CCompiledCode* c = new CCompiledCode;
    c->m_owner = newOwner;
    c->m_inNames.Copy(m_inNames);
    c->m_inTypes.Copy(m_inTypes);
    c->m_outNames.Copy(m_outNames);
    c->m_outTypes.Copy(m_outTypes);
    // Both objects delete their variables, so the clone needs copies and not the same pointers.
    for (CObject* o : m_vars) c->m_vars.Add(static_cast<CVar*>(o)->Copy());
    for (int s = 0; s < kStageCount; ++s) {
        // The new capacity is the length in use, so the clone has no room to append code.
        // Addresses already written into the bytes are copied unchanged, until BindVar on the
        // clone replaces them.
        c->AllocCode(s, m_length[s]);
        if (m_length[s] > 0) memcpy(c->m_code[s], m_code[s], size_t(m_length[s]));
        c->m_length[s] = m_length[s];
    }
    return c;
}

CString CCompiledCode::Dump() const
{
    CString s = "----- inputs -----\r\n";
    for (int i = 0; i < m_inNames.GetSize(); ++i)
        s.AppendFormat("type=%d name=%s\r\n", m_inTypes.GetAt(i), m_inNames.GetAt(i).GetString());
    s += "----- outputs -----\r\n";
    for (int i = 0; i < m_outNames.GetSize(); ++i)
        s.AppendFormat("type=%d name=%s\r\n", m_outTypes.GetAt(i), m_outNames.GetAt(i).GetString());
    s += "----- vars -----\r\n";
    for (CObject* o : m_vars) s += static_cast<CVar*>(o)->GetString();

    static const char* const heads[kStageCount] = {
        "----- stageInit -----\r\nsize=%d", "\r\n----- stage1 -----\r\nsize=%d",
        "\r\n----- stage2 -----\r\nsize2=%d", "\r\n----- stage3 -----\r\nsize3=%d"};
    for (int st = 0; st < kStageCount; ++st) {
        s.AppendFormat(heads[st], m_length[st]);
        for (int i = 0; i < m_length[st]; ++i) {
            if (i % 10 == 0) s.AppendFormat("\r\n%.3d--", i);
            s.AppendFormat("%.2X ", unsigned(m_code[st][i]));
        }
    }
    return s;
}

// Event code =================================================================

void CCompiledCode::AddSection(const char* name, const char* event, const char* code)
{
    m_sections.Add(new CCodeSection(name, event, code));
}

void CCompiledCode::ClearSections()
{
    for (CObject* o : m_sections) delete o;
    m_sections.RemoveAll();
}

// Name and event must both match; the first such section wins, and without one the result is
// empty.
CString CCompiledCode::FindSectionCode(const char* name, const char* event) const
{
    for (CObject* o : m_sections) {
        auto* s = static_cast<CCodeSection*>(o);
        if (s->m_name == name && s->m_event == event) return s->m_code;
    }
    return CString();
}

CString CCompiledCode::GetListing() const
{
    CString s = m_declarations;
    for (CObject* o : m_sections) s += static_cast<CCodeSection*>(o)->GetListing();
    return s;
}

CNamedFloat* CCompiledCode::FindNamedFloat(const char* name) const
{
    for (CObject* o : m_namedFloats) {
        auto* f = static_cast<CNamedFloat*>(o);
        if (f->m_name == name) return f;
    }
    return nullptr;
}

// The first use of a name creates its entry; later calls go through SetValue, so a locked entry
// keeps its value.
void CCompiledCode::SetNamedFloat(const char* name, float value)
{
    if (CNamedFloat* f = FindNamedFloat(name)) f->SetValue(value);
    else m_namedFloats.Add(new CNamedFloat(name, value));
}

float CCompiledCode::GetNamedFloat(const char* name) const
{
    CNamedFloat* f = FindNamedFloat(name);
    return f ? f->GetValue() : 0.0f;
}

void CCompiledCode::CallOutTrigger(const char* name)
{
    if (m_owner && g_services.callOutTrigger) g_services.callOutTrigger(m_owner, name);
}

void CCompiledCode::SendMidiEvent(const char* name, int status)
{
    if (m_owner && g_services.sendMidiEvent) g_services.sendMidiEvent(m_owner, name, BYTE(status));
}

void CCompiledCode::RunTrigger(const char* name)
{
    CString code = FindSectionCode(name, "trigger");
    // The hook is called even when no section matches, then with empty text.
    if (g_services.runEventCode) g_services.runEventCode(this, code);
}

void CCompiledCode::RunMidiEvent(const char* name, int status, int channel, int data1, int data2)
{
    // The hook receives only this object and the text, so the message bytes must be in these
    // members before it runs. Each keeps the low 8 bits of its argument.
    m_midiStatus = BYTE(status);
    m_midiChannel = BYTE(channel);
    m_midiData1 = BYTE(data1);
    m_midiData2 = BYTE(data2);
    CString code = FindSectionCode(name, "midievent");
    if (g_services.runEventCode) g_services.runEventCode(this, code);
}

// Design file record =========================================================

void CCompiledCode::Save(CArchive& ar) const
{
    // Input, output and wave-table counts take one byte each, so a record can describe at most 255
    // of each. The order of writing here is the order Load reads.
    ar << BYTE(m_inNames.GetSize());
    for (int i = 0; i < m_inNames.GetSize(); ++i) ar << BYTE(m_inTypes.GetAt(i)) << m_inNames.GetAt(i);
    ar << BYTE(m_outNames.GetSize());
    for (int i = 0; i < m_outNames.GetSize(); ++i)
        ar << BYTE(m_outTypes.GetAt(i)) << m_outNames.GetAt(i);
    ar << WORD(m_vars.GetSize());
    for (CObject* o : m_vars) static_cast<CVar*>(o)->Save(ar);
    for (int s = 0; s < kStageCount; ++s) {
        ar << DWORD(m_length[s]);
        if (m_length[s] > 0) ar.Write(m_code[s], unsigned(m_length[s]));
    }
    ar << BYTE(m_waveTypes.GetSize());
    for (int i = 0; i < m_waveTypes.GetSize(); ++i)
        ar << BYTE(m_waveTypes.GetAt(i)) << WORD(m_waveOffsets.GetAt(i));
}

// Reads the fields in the order Save writes them; version decides which are present. An
// inconsistent record gives false and an emptied object, while an unknown variable kind or too
// little data throws.
bool CCompiledCode::Load(CArchive& ar, int version)
{
    BYTE count;
    m_inNames.RemoveAll();
    m_inTypes.RemoveAll();
    ar >> count;
    for (int i = 0; i < count; ++i) {
        BYTE type;
        CString name;
        ar >> type >> name;
        AddInput(name, type);
    }
    m_outNames.RemoveAll();
    m_outTypes.RemoveAll();
    ar >> count;
    for (int i = 0; i < count; ++i) {
        BYTE type;
        CString name;
        ar >> type >> name;
        AddOutput(name, type);
    }

    DeleteVars();
    short varCount;
    ar >> varCount;
    for (int i = 0; i < varCount; ++i) {
        // Records before version 36 have no kind byte, and their variables are read as floats.
        BYTE kind = CVar::kindFloat;
        if (version >= 36) ar >> kind;
        CVar* v;
        switch (kind) {
        case CVar::kindFloat: v = new CVarFloat("", 0.0f); break;
        case CVar::kindArray: v = new CVarArray("", 0); break;
        case CVar::kindInt: v = new CVarInt("", 0); break;
        default:  // nothing after it can be read in step
            AfxThrowArchiveException(CArchiveException::badSchema);
        }
        // Added before it is loaded, so the object already has an owner if reading throws.
        m_vars.Add(v);
        v->Load(ar, version);
    }

    // Records before version 37 have no init stage, so reading starts at stage 1.
    for (int s = version >= 37 ? 0 : 1; s < kStageCount; ++s) {
        DWORD length;
        ar >> length;
        // A length cannot exceed the data that is left, so this allocation stays bounded.
        if (ULONGLONG(length) > ar.BytesLeft())
            AfxThrowArchiveException(CArchiveException::endOfFile);
        AllocCode(s, int(length));
        ar.ReadExact(m_code[s], length);
        // Set only after the bytes have arrived; if the read throws, the length is still the 0
        // left by AllocCode.
        m_length[s] = int(length);
    }

    if (version >= 26) {
        m_waveTypes.RemoveAll();
        m_waveOffsets.RemoveAll();
        ar >> count;
        for (int i = 0; i < count; ++i) {
            BYTE type;
            short offset;
            ar >> type >> offset;
            m_waveTypes.Add(type);
            m_waveOffsets.Add(WORD(offset));
        }
    }

    // Must precede the loop below, which writes to the stored offsets without checking them again.
    if (!IsConsistent()) {
        Clear();
        return false;
    }
    // Stored table addresses belong to the process that saved them.
    for (int i = 0; version >= 26 && i < m_waveTypes.GetSize(); ++i) {
        int type = m_waveTypes.GetAt(i);
        if (type >= kWaveSine && type <= kWaveTriangle)
            Put32(m_code[1] + m_waveOffsets.GetAt(i), uint32_t(GetWaveTableAddress(type)));
    }
    return true;
}

// Every length, stage and offset of a loaded record must lie inside its buffer before the
// code is patched or bound.
bool CCompiledCode::IsConsistent() const
{
    for (int s = 0; s < kStageCount; ++s)
        if (m_length[s] > kMaxStoredStage || m_length[s] > m_capacity[s]) return false;
    for (CObject* o : m_vars) {
        const CVar* v = static_cast<const CVar*>(o);
        if (v->GetKind() == CVar::kindArray) {
            int n = static_cast<const CVarArray*>(v)->GetCount();
            // An array needs at least one element and at most kMaxStoredArray.
            if (n < 1 || n > kMaxStoredArray) return false;
        }
        for (int i = 0; i < v->GetReferenceCount(); ++i) {
            int stage = v->GetReferenceStage(i);
            int offset = v->GetReferenceOffset(i);
            // Measured against the length in use: a stage of 3 bytes gives the limit -1, so it can
            // have no reference at all.
            if (stage >= kStageCount || offset < 0 || offset > m_length[stage] - 4) return false;
        }
    }
    for (int i = 0; i < m_waveOffsets.GetSize(); ++i) {
        int type = m_waveTypes.GetAt(i);
        if (type < kWaveSine || type > kWaveTriangle) continue;  // recorded, never written
        int offset = short(m_waveOffsets.GetAt(i));  // stored as a signed 16-bit number
        // Wave-table operands are patched in stage 1 only, so that stage's length is the limit.
        if (offset < 0 || offset > m_length[1] - 4) return false;
    }
    return true;
}

void CCompiledCode::Clear()
{
    m_inNames.RemoveAll();
    m_inTypes.RemoveAll();
    m_outNames.RemoveAll();
    m_outTypes.RemoveAll();
    DeleteVars();
    // Allocates empty buffers instead of just freeing them, so the code pointers stay non-null.
    // Event sections and named floats are not touched.
    for (int s = 0; s < kStageCount; ++s) AllocCode(s, 0);
    m_waveTypes.RemoveAll();
    m_waveOffsets.RemoveAll();
}

// The listing the connectors show for a stream output's compiled code.
CString* DumpCompiledCode(CCompiledCode* code, CString* result) {
    *result = code ? code->Dump() : CString();
    // Hands back the caller's own string, which is empty for a null code.
    return result;
}
