// Variables of compiled code.
#include "codegen/Var.h"

#include <cstring>
#include <ctime>
#include "platform/win/rand.h"

namespace {
// Copies the bits through memcpy because reading a float through an integer pointer breaks the
// aliasing rules. 1.0f becomes 0x3F800000, so the one m_value field can hold either a float or an
// integer.
uint32_t FloatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// The seed of random arrays: minute, second and millisecond of the current UTC time.
unsigned TimeSeed()
{
    // At 12:34:56.789 the seed is 34 * 100000 + 56 * 1000 + 789 = 3456789. The hour is left out,
    // so the same seeds come round every hour.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    gmtime_r(&ts.tv_sec, &t);
    return unsigned(t.tm_min * 100000 + t.tm_sec * 1000 + int(ts.tv_nsec / 1000000));
}
}  // namespace

// CVar ======================================================================

float CVar::GetFloatValue() const { return BitsFloat(m_value); }

CString CVar::GetString() const { return "CVar::GetString\r\n"; }

// The base class writes nothing and leaves dest as it was; the derived kinds supply the data.
void CVar::InitValue(void*) const {}

// The three arrays run in parallel: index i in each describes the same reference, so an entry must
// be added to all of them together. A negative offset survives the trip through DWORD because
// GetReferenceOffset casts it back to int.
void CVar::AddReference(int offset, int element, int stage)
{
    m_codeOffsets.Add(DWORD(uint32_t(offset)));
    m_elements.Add(WORD(element));
    m_stages.Add(WORD(stage));
}

int CVar::GetReferenceCount() const { return m_codeOffsets.GetSize(); }
int CVar::GetReferenceOffset(int i) const { return int(m_codeOffsets.GetAt(i)); }
int CVar::GetReferenceElement(int i) const { return m_elements.GetAt(i); }
int CVar::GetReferenceStage(int i) const { return m_stages.GetAt(i); }

void CVar::RemoveReferences()
{
    m_codeOffsets.RemoveAll();
    m_elements.RemoveAll();
    m_stages.RemoveAll();
}

CString CVar::ReferencesText() const
{
    CString s;
    if (GetReferenceCount() == 0) return s;
    s = "  ";
    // A single use in stage 1 at offset 20 gives "  1.20," and a line break; the element is not
    // shown.
    for (int i = 0; i < GetReferenceCount(); ++i)
        s.AppendFormat("%d.%d,", GetReferenceStage(i), GetReferenceOffset(i));
    s += "\r\n";
    return s;
}

// Overwrites everything the base class holds, including name and kind, which is why the Copy
// overrides can construct their object with placeholder arguments.
void CVar::CopyBaseTo(CVar& to) const
{
    to.m_codeOffsets.Copy(m_codeOffsets);
    to.m_elements.Copy(m_elements);
    to.m_stages.Copy(m_stages);
    to.m_name = m_name;
    to.m_storage = m_storage;
    to.m_kind = m_kind;
    to.m_value = m_value;
}

CVar* CVar::Copy() const
{
    CVar* v = new CVar;
    CopyBaseTo(*v);
    return v;
}

// Record: kind byte, name, value or count, storage, references (offset u32, stage u8,
// element u8).
void CVar::SaveCommon(CArchive& ar, DWORD valueOrCount) const
{
    ar << BYTE(m_kind) << m_name << valueOrCount << DWORD(uint32_t(m_storage));
    ar << WORD(GetReferenceCount());
    for (int i = 0; i < GetReferenceCount(); ++i)
        ar << m_codeOffsets.GetAt(i) << BYTE(m_stages.GetAt(i)) << BYTE(m_elements.GetAt(i));
}

// Reads in the order SaveCommon writes, minus the kind byte, and leaves m_kind as the constructor
// set it. The returned field is m_value for plain variables and the element count for CVarArray.
DWORD CVar::LoadCommon(CArchive& ar, int version)
{
    DWORD valueOrCount = 0, storage = 0;
    WORD count = 0;
    ar >> m_name >> valueOrCount >> storage >> count;
    m_storage = int32_t(storage);
    // AddReference appends, so without this a load into a used object would keep its old
    // references too.
    RemoveReferences();
    for (int i = 0; i < count; ++i) {
        int32_t offset;
        // Records before version 39 hold a signed 16-bit offset, which is sign-extended: 0xFFFE
        // becomes -2. Reading the wrong width would shift every field after it.
        if (version < 39) {
            short o16;
            ar >> o16;
            offset = o16;
        } else {
            DWORD o32;
            ar >> o32;
            offset = int32_t(o32);
        }
        BYTE stage, element;
        ar >> stage >> element;
        // The record has stage before element, but AddReference takes element first.
        AddReference(offset, element, stage);
    }
    return valueOrCount;
}

// Floats are saved as their raw bits, so they come back exactly.
void CVar::Save(CArchive& ar) const { SaveCommon(ar, m_value); }

void CVar::Load(CArchive& ar, int version) { m_value = LoadCommon(ar, version); }

// CVarFloat / CVarInt ========================================================

CVarFloat::CVarFloat(const char* name, float value)
{
    m_name = name;
    m_kind = kindFloat;
    m_value = FloatBits(value);
}

CString CVarFloat::GetString() const
{
    CString s;
    s.Format("%s=%f\r\n", m_name.GetString(), double(GetFloatValue()));
    return s + ReferencesText();
}

void CVarFloat::InitValue(void* dest) const { memcpy(dest, &m_value, 4); }

CVar* CVarFloat::Copy() const
{
    CVarFloat* v = new CVarFloat("", 0.0f);
    CopyBaseTo(*v);
    return v;
}

CVarInt::CVarInt(const char* name, int32_t value)
{
    m_name = name;
    m_kind = kindInt;
    m_value = uint32_t(value);
}

CString CVarInt::GetString() const
{
    CString s;
    s.Format("%s=%d\r\n", m_name.GetString(), GetIntValue());
    return s + ReferencesText();
}

void CVarInt::InitValue(void* dest) const { memcpy(dest, &m_value, 4); }

CVar* CVarInt::Copy() const
{
    CVarInt* v = new CVarInt("", 0);
    CopyBaseTo(*v);
    return v;
}

// CVarArray ==================================================================

CVarArray::CVarArray(const char* name, int32_t count) : m_count(count)
{
    m_name = name;
    m_kind = kindArray;
}

// Only stores the settings; the mode decides which of them InitValue, GetString and Save use.
void CVarArray::SetInit(int32_t mode, float constant, float minimum, float maximum)
{
    m_initMode = mode;
    m_constant = constant;
    m_minimum = minimum;
    m_maximum = maximum;
}

CString CVarArray::GetString() const
{
    CString s;
    s.Format("%s[%d]", m_name.GetString(), m_count);
    switch (m_initMode) {
    case initZero: s += "=Zero\r\n"; break;
    case initConstant: s.AppendFormat("=%f\r\n", double(m_constant)); break;
    case initRandom: s.AppendFormat("=rand(%f,%f)\r\n", double(m_minimum), double(m_maximum)); break;
    default: break;
    }
    return s + ReferencesText();
}

// Element k owns the 16-byte slot at dest + 16k; the voice's float stands at the same
// lane position in every slot.
void CVarArray::InitValue(void* dest) const
{
    char* p = static_cast<char*>(dest);
    switch (m_initMode) {
    case initZero:
    case initConstant: {
        float v = m_initMode == initZero ? 0.0f : m_constant;
        // Writes 4 bytes per 16-byte step, so the other three lanes of each slot stay untouched. A
        // count of zero or less writes nothing.
        for (int k = 0; k < m_count; ++k) memcpy(p + 16 * k, &v, 4);
        break;
    }
    case initRandom: {
        // Seeds anew on every call, so two arrays filled within the same millisecond start from
        // the same seed.
        kv::SRand(TimeSeed());
        for (int k = 0; k < m_count; ++k) {
            // Maps 0 to the minimum and 32767 to about the maximum: with limits 2 and 4, a raw
            // 16384 gives roughly 3.
            float v = float(kv::Rand()) * (1.0f / 32767.0f) * (m_maximum - m_minimum) + m_minimum;
            memcpy(p + 16 * k, &v, 4);
        }
        break;
    }
    default: break;
    }
}

void CVarArray::Save(CArchive& ar) const
{
    SaveCommon(ar, DWORD(uint32_t(m_count)));
    // The tail depends on the mode, and zero mode adds no floats. Load branches the same way, so
    // both must change together.
    ar << BYTE(m_initMode);
    if (m_initMode == initConstant) ar << m_constant;
    else if (m_initMode == initRandom) ar << m_minimum << m_maximum;
}

void CVarArray::Load(CArchive& ar, int version)
{
    m_count = int32_t(LoadCommon(ar, version));
    // Set before the version test because records older than 38 end here and must load as
    // zero-filled, whatever mode the object had.
    m_initMode = initZero;
    if (version < 38) return;
    BYTE mode;
    ar >> mode;
    m_initMode = mode;
    if (mode == initConstant) ar >> m_constant;
    else if (mode == initRandom) ar >> m_minimum >> m_maximum;
}

CVar* CVarArray::Copy() const
{
    // CopyBaseTo knows nothing of the array's own fields, so each is copied below; a field added
    // to CVarArray needs a line here too.
    CVarArray* v = new CVarArray("", 0);
    CopyBaseTo(*v);
    v->m_initMode = m_initMode;
    v->m_constant = m_constant;
    v->m_minimum = m_minimum;
    v->m_maximum = m_maximum;
    v->m_count = m_count;
    return v;
}
