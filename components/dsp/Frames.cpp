// Frame components.
#include "components/dsp/Frames.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "catalogue/PinSymbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/SoundProcess.h"

namespace {
const double kTwoPi = 6.283185307179586;
// What an input without a frame reads: four silent lanes.
const float kSilentFrame[4 * kFrameLength] = {};

// A negative area means no frame and selects the zeroed array. Otherwise the buffers start after
// the 16 bytes of lane pointers, 1024 bytes apart, so lane 2 begins at area + 2064.
const float* LaneBuffer(BYTE* data, int area, int lane)
{
    if (area < 0) return kSilentFrame + kFrameLength * lane;
    return reinterpret_cast<const float*>(data + area + 16 + 4 * kFrameLength * lane);
}

}  // namespace

// Both ends must be Frame pins, since callers treat the link's offset as the start of a whole
// frame area and would read far past a smaller slot. An index out of range also gives null, so
// callers may ask for inputs the component lacks.
CLink* FrameLink(CInstBase* comp, int in)
{
    if (in < 0 || in >= comp->GetInputCount()) return nullptr;
    CConnIn* conn = comp->GetInput(in);
    if (conn->GetPinCode() != PinCode::Frame || conn->GetLinkCount() == 0) return nullptr;
    CLink* link = conn->GetLink(0);
    if (!link || !link->m_pOut || link->m_pOut->GetPinType() != PinCode::Frame) return nullptr;
    return link;
}

int FrameInputArea(CInstBase* comp, int in)
{
    CLink* l = FrameLink(comp, in);
    // The offset belongs to the producer, so it is only current once the producer has allocated;
    // hence the callers that look it up in OnFrameInputsAllocated.
    return l ? l->R2L_GetOffset() : -1;
}

namespace framelinks {

// Like the helpers below, goes through the inputs in order and skips those without a frame link.
// None of them remembers the id, so CFrameInputs checks for repeats before calling them.
void Allocate(CInstBase* c, int id, int* cursor)
{
    for (int k = 0; k < c->GetInputCount(); k++)
        if (CLink* l = FrameLink(c, k)) l->R2L_AllocateOffsets(id, cursor);
}

void Compile(CInstBase* c, int id, void* dataBlock, int stage, BYTE* buffer, int* position)
{
    for (int k = 0; k < c->GetInputCount(); k++)
        if (CLink* l = FrameLink(c, k)) l->R2L_Compile(id, dataBlock, stage, buffer, position);
}

void InitSound(CInstBase* c, int id, CVoiceSection* voiceBlock)
{
    for (int k = 0; k < c->GetInputCount(); k++)
        if (CLink* l = FrameLink(c, k)) l->R2L_InitSound(id, voiceBlock);
}

void InitData(CInstBase* c, int id, CSoundProcess* process, int lane)
{
    for (int k = 0; k < c->GetInputCount(); k++)
        if (CLink* l = FrameLink(c, k)) l->R2L_InitData(id, process, lane);
}

void ProcessInsts(CInstBase* c, int id, CPtrArray* list)
{
    for (int k = 0; k < c->GetInputCount(); k++)
        if (CLink* l = FrameLink(c, k)) l->R2L_GetProcessInsts(id, list);
}

int CodeSize(CInstBase* c, int id, int stage)
{
    int size = 0;
    for (int k = 0; k < c->GetInputCount(); k++)
        if (CLink* l = FrameLink(c, k)) size += l->R2L_GetCodeSize(id, stage);
    return size;
}

}  // namespace framelinks

// ---- texts -------------------------------------------------------------------------------------

namespace frametext {

// ecx is the sample counter: its low eight bits give the position, times 4 for bytes. At counter
// 300 the position is 44 and the byte offset 176. Adding 1024 moves to the same position in the
// next lane's buffer, so only lane 0's pointer is needed.
CString PolyToFrameText()
{
    // The first three statements keep the code from writing through a lane pointer that was
    // never set.
    return "mov eax,out0[0];cmp eax,0;jz skip2;"
           "mov eax,ecx;and eax,255;shl eax,2;add eax,out0[0];"
           "fld in0[0];fstp [eax];add eax,1024;"
           "fld in0[1];fstp [eax];add eax,1024;"
           "fld in0[2];fstp [eax];add eax,1024;"
           "fld in0[3];fstp [eax];"
           "skip2:";
}

// The mirror of PolyToFrameText, with the same position arithmetic. The jump skips the stores as
// well as the loads, which is why the output keeps its last value.
CString FrameToPolyText()
{
    return "mov eax,in0[0];cmp eax,0;jz skip2;"
           "mov eax,ecx;and eax,255;shl eax,2;add eax,in0[0];"
           "fld [eax];fstp out0[0];add eax,1024;"
           "fld [eax];fstp out0[1];add eax,1024;"
           "fld [eax];fstp out0[2];add eax,1024;"
           "fld [eax];fstp out0[3];"
           "skip2:";
}

}  // namespace frametext

// ---- frame oscillators -------------------------------------------------------------------------

CInstFramesOscillator::CInstFramesOscillator(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                             const char* name, bool allLanes)
    : CFrameInputs<CInstFrameBase>(synth, parent, symbol, x, y), m_name(name), m_allLanes(allLanes)
{
}

CString* CInstFramesOscillator::GetName(CString* result)
{
    *result = m_name;
    return result;
}

void CInstFramesOscillator::OnAllocateFrames(int* cursor)
{
    // One slot holds the four accumulators, one float per lane.
    m_accumulatorSlot = *cursor;
    *cursor += kSlotSize;
}

void CInstFramesOscillator::OnInitFrames(BYTE* data, int lane)
{
    // Only the given lane restarts at phase 0; the other lanes run on undisturbed.
    if (data && lane >= 0 && lane < 4) reinterpret_cast<float*>(data + m_accumulatorSlot)[lane] = 0.0f;
}

void CInstFramesOscillator::OnFrameBlock()
{
    BYTE* d = g_pFrameData;
    if (!d) return;
    // Checked before the loop, which writes through output offset 0.
    if (m_outOffsets.GetSize() == 0) AfxThrowInvalidArgException();
    float* accumulators = reinterpret_cast<float*>(d + m_accumulatorSlot);
    const int lanes = m_allLanes ? 4 : 1;
    for (int k = 0; k < lanes; k++) {
        if (m_allLanes) {
            int32_t mask;
            std::memcpy(&mask, d + kActiveMaskSlot + 4 * k, 4);
            // An idle lane keeps its accumulator, and its output buffer keeps the last frame
            // computed.
            if (mask == 0) continue;
        }
        // Each input falls back to silence by itself: without Phase the oscillator runs from its
        // accumulator alone, and without Freq the accumulator stands still.
        const float* freq = LaneBuffer(d, m_inputAreas[0], k);
        const float* phase = LaneBuffer(d, m_inputAreas[1], k);
        float* out = reinterpret_cast<float*>(d + m_outOffsets.GetAt(0) + 16 + 4 * kFrameLength * k);
        // Half the stream frequency is cycles per sample; the phase stays in [0, 1) either way
        // round, so a long note keeps its pitch and a negative frequency runs backwards.
        double a = accumulators[k];
        for (int i = 0; i < kFrameLength; i++) {
            out[i] = float(std::sin(kTwoPi * (double(phase[i]) + a)));
            // A frequency of 0.02 advances the phase by 0.01 cycles a sample, a period of 100
            // samples. With a negative frequency, a phase of -0.25 has floor -1 and wraps to 0.75.
            a += 0.5 * double(freq[i]);
            a -= std::floor(a);
        }
        // Carrying the phase over to the next block joins the frames without a jump.
        accumulators[k] = float(a);
    }
}

// Runs once the producers have their areas, so the offsets stored here are those of the current
// allocation. OnFrameBlock uses them without looking at the links again.
void CInstFramesOscillator::OnFrameInputsAllocated(int*)
{
    for (int k = 0; k < 2; k++) m_inputAreas[k] = FrameInputArea(this, k);
}

CInstFramesSine::CInstFramesSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstFramesOscillator(synth, parent, symbol, x, y, "Frames Sine", true)
{
}

CInstFramesTriangle::CInstFramesTriangle(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstFramesOscillator(synth, parent, symbol, x, y, "Frames Triangle", false)
{
}

// ---- Poly to Frame -----------------------------------------------------------------------------

CInstPolyToFrameConverter::CInstPolyToFrameConverter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                     BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y)
{
    m_sAsmCode = frametext::PolyToFrameText();
    CompileCode();
}

CString* CInstPolyToFrameConverter::GetName(CString* result)
{
    *result = "Poly to Frame converter";
    return result;
}

void CInstPolyToFrameConverter::R2L_AllocateOffsets(int id, int* cursor, int)
{
    // A second request with the same id must not take further space from the cursor or move the
    // outputs.
    if (id == m_lastAllocId) return;
    m_lastAllocId = id;
    // The output takes a whole frame area here, room for the pointers and buffers that the
    // generated code writes.
    CInstFrameBase::AllocateFrameOutputs(this, cursor);
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_AllocateOffsets(id, cursor);
    // A second loop, because an input's offset can be bound only after its producer has allocated.
    // The names in0, in1 and so on are those the text uses.
    for (int n = 0; n < GetInputCount(); n++) {
        CString name;
        name.Format("in%d", n);
        if (m_pCode) m_pCode->BindVar(name, GetInput(n)->R2L_GetOffset());
    }
}

void CInstPolyToFrameConverter::R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex)
{
    if (id == m_lastInitDataId) return;
    m_lastInitDataId = id;
    m_lastInitDataLane = lane;
    // The inputs are initialised before this component writes its own lane pointers.
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_InitData(id, process, lane);
    OnInitData(id, process, lane, outIndex);
}

void CInstPolyToFrameConverter::OnInitData(int, CSoundProcess* process, int lane, int)
{
    // Fills the pointer words that the generated code tests and addresses through out0[0].
    CInstFrameBase::WriteLanePointers(m_outOffsets, process, lane);
}

// ---- Frame to Poly -----------------------------------------------------------------------------

CInstFrameToPolyConverter::CInstFrameToPolyConverter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                     BYTE y)
    : CFrameInputs<CInstDynBase2>(synth, parent, symbol, x, y)
{
    m_sAsmCode = frametext::FrameToPolyText();
    CompileCode();
}

CString* CInstFrameToPolyConverter::GetName(CString* result)
{
    *result = "Frame to Poly converter";
    return result;
}

// Points in0 of the code at the linked frame area, or at the silent slot when FrameInputArea gives
// -1. Called after allocation and again when the input's offset changes, so the code does not go
// on reading an old area.
void CInstFrameToPolyConverter::BindFrameInput()
{
    // Without a frame the input reads a slot of its own that nothing writes: its lane 0
    // pointer stays 0.
    int area = FrameInputArea(this, 0);
    if (m_pCode) m_pCode->BindVar("in0", area < 0 ? m_silentSlot : area);
}

void CInstFrameToPolyConverter::OnFrameInputsAllocated(int* cursor)
{
    // The slot is reserved even when a frame is linked, so a later rebinding can fall back on it
    // without a new allocation.
    m_silentSlot = *cursor;
    *cursor += kSlotSize;
    BindFrameInput();
}

void CInstFrameToPolyConverter::L2R_OffsetChange(int, int inIndex)
{
    if (inIndex == 0) BindFrameInput();
}
