// Stream arithmetic and comparison.
#include "components/dsp/StreamMath.h"
#include "components/dsp/StreamTexts.h"
#include "engine/Synth.h"
#include "engine/ConnIn.h"
#include "engine/SoundProcess.h"

namespace {
using Row = CInstStreamOp::Row;
// clang-format off
//   poly id  name                        Mono name                          operation            description                                                                          shared  naming
const Row kAdd      = {  0, "Stream Add",               nullptr,                           "addps xmm0,in1;",   "Adds two signals together",                                                         false, Row::kArithmetic};
// The order of operands counts: in1 is taken away from xmm0, so 5 in xmm0 and 3 in in1 leave 2 in
// that lane.
const Row kSubtract = {  0, "Stream Subtract",          nullptr,                           "subps xmm0,in1;",   "Subtracts one signal from another",                                                 false, Row::kArithmetic};
// The flag is true in the two rows whose constructors also pass a SharedCode. Build gets that
// constructor argument and not the flag, so keep the two in step.
const Row kMultiply = {  0, "Stream Multiply",          nullptr,                           "mulps xmm0,in1;",   "Multiplies two signals together",                                                   true,  Row::kArithmetic};
// With floating-point exceptions masked, a zero divisor does not stop the stream: 1/0 gives
// infinity in that lane and 0/0 gives NaN.
const Row kDivide   = {  0, "Stream Divide",            nullptr,                           "divps xmm0,in1;",   "Divides one signal by another",                                                     true,  Row::kArithmetic};
// When either operand is NaN, minps and maxps return the second one, here in1, so swapping the
// operands would change the result.
const Row kMin      = {  0, "Stream Min",               nullptr,                           "minps xmm0,in1;",   "Calculates the minimum of two signals",                                             false, Row::kAlwaysNamed};
const Row kMax      = {  0, "Stream Max",               nullptr,                           "maxps xmm0,in1;",   "Calculates the maximum of two signals",                                             false, Row::kAlwaysNamed};
// The last operand of cmpps picks the test, and 1 is "less than". The result is a mask, not a
// number: a lane with 2 in xmm0 and 3 in in1 becomes 0xFFFFFFFF, and 3 against 2 becomes 0. A NaN
// on either side gives 0.
const Row kLess     = {318, "Poly Less",                "Mono Less",                       "cmpps xmm0,in1,1;", "Calculates whether one signal is less than another in value",                       false, Row::kComparison};
const Row kLessEq   = {319, "Poly Less or Equal To",    "Mono Less or Equal To",           "cmpps xmm0,in1,2;", "Calculates one signal is less than or equal to another signal in value",            false, Row::kComparison};
// Test 6 is "not less than or equal". For ordinary numbers that equals "greater than", but it also
// gives a full mask when either side is NaN. Test 5 in the next row, "not less than", behaves the
// same way.
const Row kGreater  = {320, "Poly Greater",             "Mono Greater",                    "cmpps xmm0,in1,6;", "",                                                                                  false, Row::kComparison};
const Row kGreaterEq= {321, "Poly Greater or Equal To", "Mono Greater or Equal To",        "cmpps xmm0,in1,5;", "Calculates whether one signal is greater than or equal to another signal in value", false, Row::kComparison};
// clang-format on

SharedCode g_multiplyCode, g_divideCode;
}  // namespace

CInstStreamOp::CInstStreamOp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const Row& row,
                             SharedCode* shared)
    : CInstTextStream(synth, parent, symbol, x, y, row.name, row.description), m_row(row)
{
    // The row supplies just the one instruction that differs between the operators; BinaryOpText
    // makes the whole program text from it. A null shared means that no SharedCode is used.
    Build(dsptext::BinaryOpText(row.line), shared);
}

// Only comparison rows carry a Mono name, so kComparison must not be set on a row where it is
// null. Arithmetic components without a symbol get an empty name.
CString* CInstStreamOp::GetName(CString* result)
{
    switch (m_row.naming) {
    case Row::kArithmetic: *result = m_pSymbol ? m_row.name : ""; break;
    case Row::kAlwaysNamed: *result = m_row.name; break;
    case Row::kComparison: *result = GetTypeId() == m_row.polyId ? m_row.name : m_row.monoName; break;
    }
    return result;
}

#define KV_STREAM_OP_CTOR(Name, row, shared)                                                    \
    Name::Name(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)            \
        : CInstStreamOp(synth, parent, symbol, x, y, row, shared)                              \
    {                                                                                          \
    }
KV_STREAM_OP_CTOR(CInstStreamAdd, kAdd, nullptr)
KV_STREAM_OP_CTOR(CInstStreamSubtract, kSubtract, nullptr)
KV_STREAM_OP_CTOR(CInstStreamMultiply, kMultiply, &g_multiplyCode)
KV_STREAM_OP_CTOR(CInstStreamDivide, kDivide, &g_divideCode)
KV_STREAM_OP_CTOR(CInstStreamMin, kMin, nullptr)
KV_STREAM_OP_CTOR(CInstStreamMax, kMax, nullptr)
KV_STREAM_OP_CTOR(CInstPolyLess, kLess, nullptr)
KV_STREAM_OP_CTOR(CInstPolyLessOrEqualTo, kLessEq, nullptr)
KV_STREAM_OP_CTOR(CInstPolyGreater, kGreater, nullptr)
KV_STREAM_OP_CTOR(CInstPolyGreaterOrEqualTo, kGreaterEq, nullptr)
#undef KV_STREAM_OP_CTOR

#define KV_STREAM_FN_CTOR(Name, display, text)                                                  \
    Name::Name(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)            \
        : CInstTextStream(synth, parent, symbol, x, y, display, "")                            \
    {                                                                                          \
        Build(text);                                                                           \
    }
KV_STREAM_FN_CTOR(CInstPolyInvert, "Poly Invert", dsptext::InvertText())
KV_STREAM_FN_CTOR(CInstPolySine, "Poly Sine", dsptext::PolySineText(g_bHasSse2 != 0))
KV_STREAM_FN_CTOR(CInstPolyCosine, "Poly Cosine", dsptext::PolyCosineText(g_bHasSse2 != 0))
KV_STREAM_FN_CTOR(CInstPolyTangent, "Poly Tangent", dsptext::PolyTangentText(g_bHasSse2 != 0))
#undef KV_STREAM_FN_CTOR

CInstDelayByOneSample::CInstDelayByOneSample(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Delay by One Sample", "Delays a signal by one single sample")
{
    Build(dsptext::DelayByOneSampleText());
}

// ---- Float to Poly ----

CInstFloatToPoly::CInstFloatToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstFloatToPoly::GetName(CString* result)
{
    *result = "Float to Poly";
    return result;
}

// Reserves one 16 byte slot, a float for each of the four lanes. A cursor of 64 gives offset 64
// and moves on to 80. The id check keeps a second request in the same pass from reserving another
// slot.
void CInstFloatToPoly::R2L_AllocateOffsets(int id, int* cursor, int)
{
    if (id == m_lastAllocId || !cursor) return;
    m_lastAllocId = id;
    m_offset = *cursor;
    *cursor += 16;
}

int CInstFloatToPoly::R2L_GetOffset(int) { return m_offset; }

void CInstFloatToPoly::R2L_InitData(int id, CSoundProcess* process, int lane, int)
{
    // Tested before the id, so a component without an input throws on a repeated call too.
    if (GetInputCount() == 0) AfxThrowInvalidArgException();
    if (id == m_lastInitId) return;
    m_lastInitId = id;
    InitVoice(id, process, lane);
}

void CInstFloatToPoly::R2L_InitSound(int id, CVoiceSection* voiceBlock, int)
{
    if (id == m_lastInitSoundId) return;
    m_lastInitSoundId = id;
    // The id check above keeps this component from being listed twice in one pass.
    if (voiceBlock) voiceBlock->m_insts.Add(this);
}

// Copies the current input value into one lane of the slot and leaves the other three alone. The
// slot must have been allocated for this process's layout.
void CInstFloatToPoly::InitVoice(int, CSoundProcess* process, int lane)
{
    if (GetInputCount() == 0) AfxThrowInvalidArgException();
    const float value = GetInput(0)->R2L_GetFloat(NextId());
    if (!process || !process->GetData() || lane < 0 || lane > 3) return;
    // The whole slot has to fit, not just the lane: offset 64 needs at least 80 bytes of data.
    if (m_offset < 0 || m_offset + 16 > process->GetDataSize()) return;
    // The index counts floats: lane 2 of a slot at offset 64 is written to bytes 72 to 75.
    reinterpret_cast<float*>(process->GetData() + m_offset)[lane] = value;
}
