// Frame-callback stream base: generated code that calls back into the component every 256 samples.
#include "engine/stream/FrameCallback.h"
#include <cstdint>
#include <cstring>
#include "engine/ConnIn.h"
#include "engine/SoundProcess.h"

// Runs a component once per 256 samples from inside per-sample code. The constructor compiles a
// text that tests the counter in ecx and, on a multiple of 256, stores the data block here and
// enters FrameCallbackThunk, which calls OnFrameBlock. Allocation records a frame area per output
// in m_outOffsets; lane initialisation reads those offsets, so it has to come later.
BYTE* g_pFrameData = nullptr;

namespace {
// Addresses go into assembly text as signed decimal 32-bit numbers.
int AddressValue(const void* p) { return int(int32_t(uintptr_t(p))); }
}  // namespace

// ecx carries both the sample counter and the fastcall argument, so it is pushed first and popped
// at skip on both paths. Counter 512 masks to 0 and calls back; 513 masks to 1 and jumps.
CString CInstFrameBase::BuildCallbackText(CInstFrameBase* object) {
    CString text;
    text.Format("push ecx;mov eax,ecx;and eax,255;cmp eax,0;jnz skip;"
                "mov eax,%d;mov [eax],ebp;mov eax,%d;mov ecx,eax;mov eax,%d;call eax;"
                "skip:pop ecx;",
                AddressValue(&g_pFrameData), AddressValue(object),
                AddressValue(reinterpret_cast<const void*>(&CInstFrameBase::FrameCallbackThunk)));
    return text;
}

CInstFrameBase::CInstFrameBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // The text contains this object's address, so it is compiled per object; a class-wide copy
    // would call back into one instance.
    m_sAsmCode = BuildCallbackText(this);
    CompileCode();
}

void CInstFrameBase::FrameCallbackThunk(CInstFrameBase* self) {
    // Nothing may unwind through the generated code that called us.
    try {
        if (self) self->OnFrameBlock();
    } catch (...) {
    }
}

void CInstFrameBase::R2L_AllocateOffsets(int id, int* cursor, int) {
    // When a second connection leads here under the same id, the outputs keep their first slots.
    if (id == m_lastAllocId) return;
    m_lastAllocId = id;
    AllocateFrameOutputs(this, cursor);
    OnAllocateFrames(cursor);
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_AllocateOffsets(id, cursor);
}

void CInstFrameBase::R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) {
    if (id == m_lastInitDataId) return;
    m_lastInitDataId = id;
    m_lastInitDataLane = lane;
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_InitData(id, process, lane);
    OnInitData(id, process, lane, outIndex);
}

void CInstFrameBase::OnInitData(int, CSoundProcess* process, int lane, int) {
    BYTE* data = process ? process->GetData() : nullptr;
    if (!data || lane < 0 || lane >= 4) return;
    WriteLanePointers(m_outOffsets, process, lane);
    OnInitFrames(data, lane);
}

void CInstFrameBase::AllocateFrameOutputs(CInstDynBase2* comp, int* cursor) {
    comp->m_outOffsets.RemoveAll();
    for (int n = 0; n < comp->GetOutputCount(); n++) {
        CString name;
        name.Format("out%d", n);
        if (comp->m_pCode) comp->m_pCode->BindVar(name, *cursor);
        comp->m_outOffsets.Add(*cursor);
        *cursor += kFrameSlotSize;
    }
}

void CInstFrameBase::WriteLanePointers(const CArray<int, int>& areas, CSoundProcess* process, int lane) {
    BYTE* data = process ? process->GetData() : nullptr;
    if (!data || lane < 0 || lane >= 4) return;
    for (int n = 0; n < areas.GetSize(); n++) {
        // Widened so that adding kFrameSlotSize cannot overflow.
        long long slot = areas.GetAt(n);
        if (slot < 0 || slot + kFrameSlotSize > process->GetDataSize()) continue;
        BYTE* header = data + slot;
        // For an area at 4160 and lane 2 the buffer starts at 4160 + 16 + 2048 = 6224, and its
        // address goes into the word at 4168.
        int32_t address = int32_t(uintptr_t(header + 16 + 4 * kFrameLength * lane));
        std::memcpy(header + 4 * lane, &address, 4);
    }
}
