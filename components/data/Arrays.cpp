// Array components.
#include "components/data/Arrays.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include "components/data/DataCommon.h"
#include "engine/module/ComponentFactory.h"

using kvdata::Fire;
using kvdata::In;
using kvdata::InBool;
using kvdata::InFloat;
using kvdata::InInt;

namespace {
// Holds the behaviour of the array components: a trigger at a given input makes a component pull
// its other inputs, update its own storage and fire its outputs, and components further on then
// pull the stored value through the R2L getters. Float, int and string arrays grow on a store,
// while the fixed-size container is resized by a separate trigger. The arithmetic and biquad
// components share one caching scheme in CInstFloatArrayCompute and differ in Compute. Type ids
// tie everything together: one table gives the display texts, another the creators handed to the
// factory before main.
struct Info {
    short typeId;
    const char* name;
    const char* description;
};

// clang-format off
const Info kInfo[] = {
    {350, "Float Array", "Stores an array of floats"},
    { 87, "Float Array", "Container that stores floating point data. After the number of floats in the container is set, individual elements can be set or retrieved by supplying the relevant index"},
    {336, "Int Array", "Stores an array of integers"},
    {338, "String Array", "Stores an array of strings"},
    {348, "Float Get At", "Extracts a float from an array of floats"},
    {337, "Int Get At", "Extracts an integer from an array of integers"},
    {360, "Float Array Add Array", "Adds an array of floats to another array of floats"},
    {359, "Float Array Add", "Adds a float to all the elements in an array of floats"},
    {358, "Float Array Mult", "Multiplies an array of floats by a float"},
    {356, "Biquad Frequency Response", "Biquad Frequency Response"},
    {357, "Biquad Phase Response", "Biquad Phase Response"},
    {238, "Float Stack", "Stack of float values."},
    {242, "Graph To Point Array", "Combines two graphs into an array of points."},
};
// clang-format on

const Info* FindInfo(int typeId) {
    // The id is the key because names repeat: 350 and 87 are both shown as "Float Array".
    for (const Info& i : kInfo)
        if (i.typeId == typeId) return &i;
    return nullptr;
}

// The entry index a Set writes: negative counts as 0; -1 when the array may not grow so far.
int SetIndex(int index, size_t size) {
    // With 3 entries, index 5 is returned as it is and the caller grows the array to 6. The
    // highest index that may cause growth is kMaxArrayEntries - 1.
    if (index < 0) index = 0;
    if (size_t(index) >= size && index >= kMaxArrayEntries) return -1;
    return index;
}

// Reads a stored entry count; a negative or impossible count is a damaged record.
int ReadCount(CArchive& ar) {
    int n;
    ar >> n;
    // The throw leaves the caller before it has touched its array, since each loader here reads
    // the count first.
    if (n < 0 || n > kMaxArrayEntries) AfxThrowArchiveException(CArchiveException::badIndex);
    return n;
}

// The format must suit the element type, as snprintf cannot check it: a float is promoted to
// double for %f, an int goes with %d. The largest float needs about 50 characters with its line
// end, so buf holds any single entry.
template <class V>
CString Lines(const V& values, const char* format) {
    kvdata::CLocaleScope c;
    CString text;
    char buf[512];
    for (auto v : values) {
        std::snprintf(buf, sizeof buf, format, v);
        text += buf;
    }
    return text;
}
}  // namespace

CString* CInstArrayBase::GetName(CString* result) {
    // An id that is not in kInfo gives an empty text instead of a null dereference.
    const Info* i = FindInfo(GetTypeId());
    *result = i ? i->name : "";
    return result;
}

CString* CInstArrayBase::GetDescription(CString* result) {
    const Info* i = FindInfo(GetTypeId());
    *result = i ? i->description : "";
    return result;
}

// ---------------------------------------------------------------- growable arrays

void CInstFloatArray::L2R_TriggerId(int, int in) {
    // Input 2 is the store trigger; a change at the value input 0 or the index input 1 stores
    // nothing by itself.
    if (ConnIndex(in) != 2) return;
    // A fresh id marks the request as new. Components that remember the last id, such as
    // CInstFloatArrayCompute, would treat a repeated one as already answered.
    float v = InFloat(this, 0, NextId());
    int k = SetIndex(InInt(this, 1, NextId()), m_array.size());
    if (k >= 0) {
        // Storing at 5 in an array of 3 resizes it to 6, with entries 3 and 4 set to 0.
        if (size_t(k) >= m_array.size()) m_array.resize(size_t(k) + 1, 0.0f);
        m_array[size_t(k)] = v;
    }
    // Both outputs fire even when the index was refused and the array is unchanged.
    Fire(this, 0, NextId());
    Fire(this, 1, NextId());
}

CString* CInstFloatArray::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = Lines(m_array, "%f\r\n");
    return result;
}

void CInstFloatArray::LoadData(CArchive& ar, short version) {
    // Records before version 77 hold no entries for this component, so nothing may be read here or
    // the archive position would be wrong for what follows.
    if (version < 77) return;
    int n = ReadCount(ar);
    // Entries go into a local vector first, so an archive exception halfway leaves m_array as it
    // was. It grows as entries arrive, so a false count does not claim its full size in advance.
    CFloatVector values;
    for (int k = 0; k < n; k++) {
        float f;
        ar >> f;
        values.push_back(f);
    }
    m_array.swap(values);
}

void CInstFloatArray::SaveData(CArchive& ar) {
    // The count comes first and as an int, because ReadCount reads exactly that before the
    // entries.
    ar << int(m_array.size());
    for (float f : m_array) ar << f;
}

void CInstIntArray::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 2) return;
    int v = InInt(this, 0, NextId());
    // A negative index stores at 0, and -1 comes back just for growth beyond the limit, so the
    // test below is enough.
    int k = SetIndex(InInt(this, 1, NextId()), m_array.size());
    if (k >= 0) {
        if (size_t(k) >= m_array.size()) m_array.resize(size_t(k) + 1, 0);
        m_array[size_t(k)] = v;
    }
    Fire(this, 0, NextId());
    Fire(this, 1, NextId());
}

CString* CInstIntArray::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = Lines(m_array, "%d\r\n");
    return result;
}

void CInstStringArray::L2R_TriggerId(int, int in) {
    switch (ConnIndex(in)) {
    case 2: {
        CString v = kvdata::InString(this, 0, NextId());
        int k = SetIndex(InInt(this, 1, NextId()), size_t(m_array.GetSize()));
        // SetAtGrow extends the array when k lies past the end and leaves empty strings in the
        // gap.
        if (k >= 0) m_array.SetAtGrow(k, v);
        Fire(this, 0, NextId());
        Fire(this, 1, NextId());
        // Output 2 answers the entry count, which a store may have raised.
        Fire(this, 2, NextId());
        break;
    }
    case 3:
        // Clearing changes the contents and the count, so outputs 0 and 2 fire and output 1 stays
        // silent.
        m_array.RemoveAll();
        Fire(this, 0, NextId());
        Fire(this, 2, NextId());
        break;
    }
}

int CInstStringArray::R2L_GetInt(int, int out) { return out == 2 ? int(m_array.GetSize()) : 0; }

CString* CInstStringArray::R2L_GetString(CString* result, int, int, CInstBase*) {
    CString text;
    // Entries are joined without a separator: "ab" and "c" give "abc".
    for (int k = 0; k < int(m_array.GetSize()); k++) text += m_array[k];
    *result = text;
    return result;
}

void CInstStringArray::LoadData(CArchive& ar, short version) {
    if (version < 70) return;
    int n = ReadCount(ar);
    CStringArray values;
    for (int k = 0; k < n; k++) {
        CString s;
        ar >> s;
        values.Add(s);
    }
    // The old entries go once the whole record has been read, so a failed read keeps them.
    m_array.RemoveAll();
    for (int k = 0; k < n; k++) m_array.Add(values[k]);
}

void CInstStringArray::SaveData(CArchive& ar) {
    ar << int(m_array.GetSize());
    for (int k = 0; k < int(m_array.GetSize()); k++) ar << m_array[k];
}

// ---------------------------------------------------------------- fixed-size container

// A negative size empties the container; a size beyond the limit, or one that cannot be
// allocated, leaves it as it was. Entries added by growing are 0.
void CInstFloatContainer::Resize(int n) {
    if (n < 0) n = 0;
    if (n == m_count || n > kMaxArrayEntries) return;
    float* data = nullptr;
    if (n > 0) {
        // The trailing parentheses set the new entries to 0. Going from 4 entries to 6 keeps the
        // first four and adds two zeros; going to 2 keeps the first two.
        data = new (std::nothrow) float[size_t(n)]();
        if (!data) return;
        std::copy(m_pData, m_pData + std::min(m_count, n), data);
    }
    // The old block is freed after the copy out of it. m_pData and m_count change together, and
    // m_pData is null exactly when the count is 0.
    delete[] m_pData;
    m_pData = data;
    m_count = n;
}

void CInstFloatContainer::L2R_TriggerId(int id, int in) {
    // One trigger id is handled once for all inputs together, so the same id arriving at a second
    // input is ignored.
    if (id == m_lastTrigger) return;
    m_lastTrigger = id;
    switch (ConnIndex(in)) {
    case 0:
        Resize(InInt(this, 0, NextId()));
        break;
    case 1:
        // The index is kept even when it is out of range. With 4 entries and index 7, m_value
        // stays as it was, and stores do nothing until the index changes or the container grows
        // past 7.
        m_index = std::max(0, InInt(this, 1, NextId()));
        if (m_pData && m_index < m_count) {
            m_value = m_pData[m_index];
            Fire(this, 0, id);
        }
        break;
    case 2:
        // The store goes to the index taken at the last input 1 trigger or in AfterLoad; the index
        // input is not read again here.
        if (m_pData && m_index < m_count) {
            m_value = InFloat(this, 2, NextId());
            m_pData[m_index] = m_value;
            Fire(this, 0, id);
        }
        break;
    }
}

void CInstFloatContainer::AfterLoad() {
    if (!m_pSynth) return;
    // Neither the index nor the current value is in the record, so both are rebuilt here from the
    // index input and the loaded entries. This needs LoadData to have run.
    m_index = std::max(0, InInt(this, 1, NextId()));
    if (m_pData && m_index < m_count) m_value = m_pData[m_index];
    Fire(this, 0, NextId());
}

void CInstFloatContainer::LoadData(CArchive& ar, short) {
    int n = ReadCount(ar);
    CFloatVector values;
    for (int k = 0; k < n; k++) {
        float f;
        ar >> f;
        values.push_back(f);
    }
    delete[] m_pData;
    // Pointer and count are reset before the allocation, so if new throws, the destructor does not
    // free the old block twice.
    m_pData = nullptr;
    m_count = 0;
    if (n > 0) {
        m_pData = new float[size_t(n)];
        std::copy(values.begin(), values.end(), m_pData);
        m_count = n;
    }
}

void CInstFloatContainer::SaveData(CArchive& ar) {
    ar << m_count;
    for (int k = 0; k < m_count; k++) ar << m_pData[k];
}

// ---------------------------------------------------------------- Get At

void CInstFloatGetAt::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 2) return;
    CConnIn* a = In(this, 0);
    CFloatVector* array = a ? a->R2L_GetFloatArray(NextId()) : nullptr;
    int k = InInt(this, 1, NextId());
    // A missing array or an index outside it sets the value to 0 instead of keeping the previous
    // one.
    m_value = array && k >= 0 && size_t(k) < array->size() ? (*array)[size_t(k)] : 0.0f;
    Fire(this, 0, id);
    Fire(this, 1, id);
}

void CInstIntGetAt::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 2) return;
    CConnIn* a = In(this, 0);
    CIntVector* array = a ? a->R2L_GetIntArray(NextId()) : nullptr;
    int k = InInt(this, 1, NextId());
    m_value = array && k >= 0 && size_t(k) < array->size() ? (*array)[size_t(k)] : 0;
    Fire(this, 0, id);
    Fire(this, 1, id);
}

// ---------------------------------------------------------------- array arithmetic

void CInstFloatArrayCompute::L2R_TriggerId(int id, int) {
    if (id == m_lastTrigger) return;
    m_lastTrigger = id;
    // Compute runs before the outputs fire, so a request that comes back with this id finds
    // m_lastTrigger equal to it and gets the finished result without a second computation.
    Compute(id);
    Fire(this, 0, id);
}

CFloatVector* CInstFloatArrayCompute::R2L_GetFloatArray(int id, int) {
    // The first request computes even without a trigger. Later ones compute when the id differs
    // from both the last request and the last trigger and IsInTriggerFanOut() holds; otherwise the
    // stored result is returned. The pointer refers to m_result, whose contents the next Compute
    // replaces.
    if (m_lastTrigger == -2) {
        m_lastTrigger = m_lastRequest = id;
        Compute(id);
    } else if (id != m_lastRequest) {
        m_lastRequest = id;
        if (id != m_lastTrigger && IsInTriggerFanOut()) Compute(id);
    }
    return &m_result;
}

namespace {
CFloatVector* ArrayIn(CInstBase* c, int i, int id) {
    CConnIn* p = In(c, i);
    return p ? p->R2L_GetFloatArray(id) : nullptr;
}
}  // namespace

void CInstFloatArrayAddArray::Compute(int id) {
    CFloatVector* a = ArrayIn(this, 0, id);
    CFloatVector* b = ArrayIn(this, 1, id);
    m_result.clear();
    size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
    // The shorter array counts as padded with zeros: {1, 2, 3} and {10} give {11, 2, 3}. A missing
    // array counts as empty.
    for (size_t k = 0; k < std::max(na, nb); k++)
        m_result.push_back((k < na ? (*a)[k] : 0.0f) + (k < nb ? (*b)[k] : 0.0f));
}

void CInstFloatArrayAdd::Compute(int id) {
    CFloatVector* a = ArrayIn(this, 0, id);
    float f = InFloat(this, 1, id);
    m_result.clear();
    if (a)
        for (float v : *a) m_result.push_back(v + f);
}

void CInstFloatArrayMult::Compute(int id) {
    CFloatVector* a = ArrayIn(this, 0, id);
    float f = InFloat(this, 1, id);
    // The result is emptied even without an input array, so an old product is not answered after
    // the link is gone.
    m_result.clear();
    if (a)
        for (float v : *a) m_result.push_back(v * f);
}

namespace {
struct Biquad {
    long double a0, a1, a2, b0, b1, b2, start, end, sr;
    int n;
    bool logF;
};

// Inputs 0 to 9 are the same for both responses. The position of logF differs because the
// frequency response has its log amplitude switch at input 10, which moves logF to 11.
Biquad ReadBiquad(CInstBase* c, int id, int logFInput) {
    Biquad q;
    q.a0 = InFloat(c, 0, id);
    q.a1 = InFloat(c, 1, id);
    q.a2 = InFloat(c, 2, id);
    q.b0 = InFloat(c, 3, id);
    q.b1 = InFloat(c, 4, id);
    q.b2 = InFloat(c, 5, id);
    q.start = InFloat(c, 6, id);
    q.end = InFloat(c, 7, id);
    q.n = InInt(c, 8, id);
    q.sr = InFloat(c, 9, id);
    q.logF = InBool(c, logFInput, id);
    return q;
}

// Angular frequency of point k (the end frequency itself is never a point).
long double Omega(const Biquad& q, int k) {
    // Linear, from 0 to 1000 with n = 4: 0, 250, 500, 750. Logarithmic, from 10 to 1000 with n =
    // 2: the exponents are 1 and 2, giving 10 and 100.
    long double f;
    if (q.logF) {
        long double ls = log10l(q.start), le = log10l(q.end);
        f = powl(10.0L, ls + k * (le - ls) / q.n);
    } else {
        f = q.start + k * (q.end - q.start) / q.n;
    }
    return 2.0L * 3.14159265358979323846264338327950288L * f / q.sr;
}

// Squared magnitude of x0 + x1·z + x2·z² at z = e^(-jw), multiplied out into cosines. For 1, 2, 1
// at w = 0 it gives 1 + 4 + 1 + 8 + 2 = 16, the square of their sum 4.
long double Power(long double x0, long double x1, long double x2, long double w) {
    return x0 * x0 + x1 * x1 + x2 * x2 + 2 * x1 * (x0 + x2) * cosl(w) + 2 * x0 * x2 * cosl(2 * w);
}
}  // namespace

void CInstBiquadFrequencyResponse::Compute(int id) {
    Biquad q = ReadBiquad(this, id, 11);
    bool logA = InBool(this, 10, id);
    m_result.clear();
    // This must come before Omega, which divides by n, and before reserve, which would turn a
    // negative n into a huge size.
    if (q.n <= 0 || q.n > kMaxArrayEntries) return;
    m_result.reserve(size_t(q.n));
    for (int k = 0; k < q.n; k++) {
        long double w = Omega(q, k);
        long double r = Power(q.a0, q.a1, q.a2, w) / Power(q.b0, q.b1, q.b2, w);
        // The ratio is one of powers, hence the factor 10: a ratio of 100 becomes 20 dB.
        m_result.push_back(float(logA ? 10.0L * log10l(r) : r));
    }
}

void CInstBiquadPhaseResponse::Compute(int id) {
    Biquad q = ReadBiquad(this, id, 10);
    m_result.clear();
    if (q.n <= 0 || q.n > kMaxArrayEntries) return;
    m_result.reserve(size_t(q.n));
    for (int k = 0; k < q.n; k++) {
        long double w = Omega(q, k);
        // re and im are the parts of the numerator (a) times the complex conjugate of the
        // denominator (b). Dividing both by the denominator's squared magnitude gives the complex
        // response without a complex division.
        long double re = q.a0 * q.b0 + q.a1 * q.b1 + q.a2 * q.b2 +
                         (q.a0 * q.b1 + q.a1 * q.b0 + q.a1 * q.b2 + q.a2 * q.b1) * cosl(w) +
                         (q.a0 * q.b2 + q.a2 * q.b0) * cosl(2 * w);
        long double im = (q.a0 * q.b1 - q.a1 * q.b0 + q.a1 * q.b2 - q.a2 * q.b1) * sinl(w) +
                         (q.a0 * q.b2 - q.a2 * q.b0) * sinl(2 * w);
        long double b = Power(q.b0, q.b1, q.b2, w);
        m_result.push_back(float(atan2l(re / b, -im / b)));
    }
}

// ---------------------------------------------------------------- stack and points

void CInstFloatStack::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 1:
        m_stack.push_back(InFloat(this, 0, NextId()));
        break;
    case 2:
        // pop_back on an empty deque is undefined, hence the test. The outputs fire all the same.
        if (!m_stack.empty()) m_stack.pop_back();
        break;
    default:
        return;
    }
    Fire(this, 0, id);
    Fire(this, 1, id);
}

CPointArray* CInstGraphToPointArray::R2L_GetPointArray(int id, int) {
    CConnIn* px = In(this, 0);
    CConnIn* py = In(this, 1);
    CFloatBuffer* x = px ? px->R2L_GetGraph(id) : nullptr;
    CFloatBuffer* y = py ? py->R2L_GetGraph(id) : nullptr;
    // When either graph is missing, the last points are returned, or null if none were ever built.
    if (!x || !y) return m_pPoints;
    // Points are paired up to the shorter graph: 5 and 3 samples give 3 points.
    int n = std::max(0, std::min(x->m_count, y->m_count));
    if (!m_pPoints || m_pPoints->m_count != n) {
        // The object is reused while the count stays the same. A change of count deletes it, so a
        // pointer answered earlier is valid only until then.
        delete m_pPoints;
        m_pPoints = new CPointArray(n);
    }
    for (int k = 0; k < n; k++) m_pPoints->m_pPoints[k] = {x->m_pData[k], y->m_pData[k]};
    return m_pPoints;
}

// ---------------------------------------------------------------- registration

namespace {
// Gives every class the same plain function signature, so that the constructors can be listed in a
// table as ComponentCreator values.
template <class T>
CInstBase* Make(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}

struct Row {
    short typeId;
    ComponentCreator create;
};

// clang-format off
const Row kRows[] = {
    {350, Make<CInstFloatArray>}, { 87, Make<CInstFloatContainer>}, {336, Make<CInstIntArray>},
    {338, Make<CInstStringArray>}, {348, Make<CInstFloatGetAt>}, {337, Make<CInstIntGetAt>},
    {360, Make<CInstFloatArrayAddArray>}, {359, Make<CInstFloatArrayAdd>}, {358, Make<CInstFloatArrayMult>},
    {356, Make<CInstBiquadFrequencyResponse>}, {357, Make<CInstBiquadPhaseResponse>},
    {238, Make<CInstFloatStack>}, {242, Make<CInstGraphToPointArray>},
};
// clang-format on
}  // namespace

void RegisterArrayComponents() {
    static std::once_flag once;
    // An explicit call and the static object below may both arrive here; the flag keeps the rows
    // from being registered twice.
    std::call_once(once, [] {
        for (const Row& row : kRows) RegisterComponentClass(row.typeId, row.create);
    });
}

namespace {
// Its constructor runs during static initialisation. kRows is defined earlier in the same source,
// so it is ready by then.
struct Registrar {
    Registrar() { RegisterArrayComponents(); }
} g_registrar;
}  // namespace
