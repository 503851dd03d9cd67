// Arithmetic and comparison components.
#include "components/data/Operators.h"
#include <cmath>
#include <cstring>

using namespace kvdata;

// One trigger can reach this component by both inputs. The id check lets the first arrival through
// and drops the second, and storing the id before Fire also stops a loop of links that brings the
// same id back.
void CInstOperator::L2R_TriggerId(int id, int) {
    if (id == m_lastTriggerId) return;
    m_lastTriggerId = id;
    Fire(this, 0, id);
}

// Two-input members read input 0 (a) and then input 1 (b); one-input members only a.
#define KV_F2(Class, expr) \
    float Class::R2L_GetFloat(int id, int) { float a = InFloat(this, 0, id); float b = InFloat(this, 1, id); return expr; }
// The expression sees only a here, so one that names b does not compile.
#define KV_F1(Class, expr) \
    float Class::R2L_GetFloat(int id, int) { float a = InFloat(this, 0, id); return expr; }
// Signed overflow is undefined in C++, so the expressions passed in go through the Wrap and Safe
// helpers: WrapAdd(2147483647, 1) gives -2147483648.
#define KV_I2(Class, expr) \
    int Class::R2L_GetInt(int id, int) { int a = InInt(this, 0, id); int b = InInt(this, 1, id); return expr; }
#define KV_I1(Class, expr) \
    int Class::R2L_GetInt(int id, int) { int a = InInt(this, 0, id); return expr; }
// A NaN on either side makes all five Float comparisons false, equality included.
#define KV_FB(Class, expr) \
    bool Class::R2L_GetBoolean(int id, int) { float a = InFloat(this, 0, id); float b = InFloat(this, 1, id); return expr; }
#define KV_IB(Class, expr) \
    bool Class::R2L_GetBoolean(int id, int) { int a = InInt(this, 0, id); int b = InInt(this, 1, id); return expr; }

// clang-format off
KV_F2(CInstFloatAdd, a + b)
KV_F2(CInstFloatSubtract, a - b)
KV_F2(CInstFloatMult, a * b)
KV_F2(CInstFloatDivide, b == 0.0f ? 0.0f : a / b)
KV_F2(CInstFloatMax, b > a ? b : a)
KV_F2(CInstFloatMin, b < a ? b : a)
KV_F1(CInstFloatInvert, a == 0.0f ? 3.4028235e38f : 1.0f / a)
KV_F1(CInstFloatInverse, a * -1.0f)
KV_F1(CInstFloatAbs, std::fabs(a))
KV_I2(CInstIntAdd, WrapAdd(a, b))
KV_I2(CInstIntSubtract, WrapSub(a, b))
KV_I2(CInstIntMult, WrapMul(a, b))
KV_I2(CInstIntDivide, b == 0 ? 0 : SafeDiv(a, b))
KV_I2(CInstIntModulus, b == 0 ? 0 : SafeMod(a, b))
KV_I2(CInstIntMax, b > a ? b : a)
KV_I2(CInstIntMin, b < a ? b : a)
KV_I1(CInstIntInverse, WrapNeg(a))
KV_I1(CInstIntAbs, a < 0 ? WrapNeg(a) : a)
KV_FB(CInstFloatGreaterOrEqual, a >= b)
KV_FB(CInstFloatGreater, a > b)
KV_FB(CInstFloatLessOrEqualTo, a <= b)
KV_FB(CInstFloatLess, a < b)
KV_FB(CInstFloatEquals, a == b)
KV_IB(CInstIntGreaterOrEqual, a >= b)
KV_IB(CInstIntGreater, a > b)
KV_IB(CInstIntLessOrEqualTo, a <= b)
KV_IB(CInstIntLess, a < b)
KV_IB(CInstIntEquals, a == b)
// clang-format on

int CInstFloatMult::R2L_GetInt(int id, int) {
    // The product is formed in Float and converted once: 2.5 times 2 gives 5, where converting the
    // inputs first would give 4.
    float a = InFloat(this, 0, id);
    float b = InFloat(this, 1, id);
    return Trunc(a * b);
}

bool CInstStringEquals::R2L_GetBoolean(int id, int) {
    CString a = InString(this, 0, id);
    CString b = InString(this, 1, id);
    // Lengths are compared first so memcmp stays within both strings. The match is byte for byte,
    // so case counts, and two empty strings are equal.
    return a.GetLength() == b.GetLength() && std::memcmp(a.GetString(), b.GetString(), size_t(a.GetLength())) == 0;
}

// ---------------------------------------------------------------- general components

float CInstAdd::R2L_GetFloat(int id, int) {
    float a = InFloat(this, 0, id);
    float b = InFloat(this, 1, id);
    return a + b;
}

void CInstAdd::L2R_SetType(int, int, int code, int) {
    // The calls name CInstBase because this class overrides SetOutputType to do nothing; an
    // unqualified call would leave the outputs untyped.
    for (int k = 0; k < GetInputCount(); k++) CInstBase::SetInputType(k, code);
    for (int k = 0; k < GetOutputCount(); k++) CInstBase::SetOutputType(k, code);
}

CInstAdaptiveOp::CInstAdaptiveOp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                 int arrayCode, bool input0Only)
    : CInstOperator(synth, parent, symbol, x, y), m_arrayCode(arrayCode), m_input0Only(input0Only) {}

bool CInstAdaptiveOp::ArrayMode() const {
    // The count is tested first so that input 1 is not touched when absent. The answer follows the
    // current pin codes, so relinking an input can switch the mode.
    return GetInputCount() >= 2 && GetInput(0)->m_code == m_arrayCode && GetInput(1)->m_code == 2;
}

void CInstAdaptiveOp::L2R_TriggerId(int id, int in) {
    // The id is kept even though nothing is passed on, so the same id arriving at input 0 next is
    // dropped by the check below.
    if (m_input0Only && ConnIndex(in) != 0) {
        m_lastTriggerId = id;
        return;
    }
    if (id == m_lastTriggerId) return;
    m_lastTriggerId = id;
    if (ArrayMode()) {
        const float* data = nullptr;
        int count = 0;
        if (m_arrayCode == 10) {
            if (CFloatBuffer* g = GetInput(0)->R2L_GetGraph(id)) {
                data = g->m_pData;
                // A source without data counts as zero values and yields an empty array.
                count = g->m_pData ? g->m_count : 0;
            }
        } else if (CFloatVector* v = GetInput(0)->R2L_GetFloatArray(id)) {
            data = v->data();
            count = int(v->size());
        }
        float factor = GetInput(1)->R2L_GetFloat(id);
        // The source may be this component's own array when linked to itself: copy first.
        std::vector<float> values(data, data + (count > 0 ? count : 0));
        m_array.FreeHeldBuffer();
        AllocFloatArray(&m_array, int(values.size()));
        for (size_t k = 0; k < values.size(); k++) m_array.m_pData[k] = values[k] * factor;
    }
    // Fires after the array is filled, so a receiver that asks for it during the trigger gets the
    // new values.
    Fire(this, 0, id);
}

// Computes nothing: it lends the buffer filled by the last trigger, which the next one in array
// mode replaces.
CFloatBuffer* CInstAdaptiveOp::R2L_GetGraph(int, int) { return ArrayMode() ? &m_array : nullptr; }

void CInstAdaptiveOp::OnInLinksChanged(int in) {
    short i = ConnIndex(in);
    // This range check lets AfterLoad name inputs 0 and 1 without counting them.
    if (i < 0 || i >= GetInputCount()) return;
    int code = GetInput(i)->GetLinkedOutType();
    SetInputType(i, code ? code : 20);
}

void CInstAdaptiveOp::OnOutLinksChanged(int out) {
    short o = ConnIndex(out);
    if (o < 0 || o >= GetOutputCount()) return;
    CConnOut* conn = GetOutput(o);
    // An output without links keeps the type it had.
    if (conn->GetLinkCount() == 0) return;
    int code = conn->L2R_GetInType(NextId());
    SetOutputType(o, code ? code : 20);
}

void CInstAdaptiveOp::AfterLoad() {
    // Pin types are taken again from the links, since ArrayMode depends on them.
    OnInLinksChanged(0);
    OnInLinksChanged(1);
    if (GetOutputCount() > 0 && GetOutput(0)->GetLinkCount() > 0) OnOutLinksChanged(0);
}

float CInstMultiply::R2L_GetFloat(int id, int) {
    float a = InFloat(this, 0, id);
    float b = InFloat(this, 1, id);
    return a * b;
}

int CInstMultiply::R2L_GetInt(int id, int) {
    int a = InInt(this, 0, id);
    int b = InInt(this, 1, id);
    // Wraps on overflow: 65536 times 65536 gives 0.
    return WrapMul(a, b);
}

float CInstDivide::R2L_GetFloat(int id, int) {
    float a = InFloat(this, 0, id);
    float b = InFloat(this, 1, id);
    return a / b;  // IEEE: infinity or NaN when b is 0
}

int CInstDivide::R2L_GetInt(int id, int) {
    int a = InInt(this, 0, id);
    int b = InInt(this, 1, id);
    // A zero divisor answers -1, unlike CInstIntDivide, which answers 0; -5 / 5 gives -1 as well.
    return b == 0 ? -1 : SafeDiv(a, b);
}

float CInstModulus::R2L_GetFloat(int id, int) {
    // Both inputs are cut to integers before the zero test: 7.9 and 3.2 give 7 % 3 = 1, while a
    // divisor of 0.5 becomes 0 and answers -1.
    int a = Trunc(InFloat(this, 0, id));
    int b = Trunc(InFloat(this, 1, id));
    return b == 0 ? -1.0f : float(SafeMod(a, b));
}

int CInstModulus::R2L_GetInt(int id, int) {
    int a = InInt(this, 0, id);
    int b = InInt(this, 1, id);
    // The remainder takes the sign of a, so -7 % 3 is also -1.
    return b == 0 ? -1 : SafeMod(a, b);
}
