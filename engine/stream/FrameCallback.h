#pragma once
// CInstFrameBase: a stream component that works on frames of 256 samples. Its compiled code
// calls OnFrameBlock from the routine whenever the sample counter is a multiple of 256, and each
// output carries a frame per lane instead of one value.
//
// Frame output slot (kFrameSlotSize bytes): a header of four 32-bit addresses, one per lane,
// then four buffers of 256 floats; header word k holds the address of lane k's buffer (slot +
// 16 + 1024 * k), written when lane k is initialised.
#include "engine/stream/DynBase.h"

constexpr int kFrameLength = 256;
constexpr int kFrameSlotSize = 16 + 4 * kFrameLength * 4;  // 4112

// The data block of the callback in progress: set by the generated code just before each
// OnFrameBlock call; valid only during the callback.
extern BYTE* g_pFrameData;

class CInstFrameBase : public CInstDynBase2 {
public:
    CInstFrameBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    // ---- added virtual operations (after the four of CInstDynBase2) ----
    // Called from the routine every 256 samples; the data block is g_pFrameData.
    virtual void OnFrameBlock() {}
    // Called by the allocation pass after the frame outputs got their slots.
    virtual void OnAllocateFrames(int* cursor) {}
    // Called when a lane is initialised (the lanes of a section's data, and each new voice)
    // with the process's data block and the lane.
    virtual void OnInitFrames(BYTE* data, int lane) {}

    void R2L_AllocateOffsets(int id, int* cursor, int outIndex) override;
    // Once per id (whatever the lane): forwarded upstream, then OnInitData.
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    // The lane's pointer word of every frame output, then OnInitFrames; a voice start runs it too.
    void OnInitData(int id, CSoundProcess* process, int lane, int outIndex) override;

    // Entry the generated code calls with the object in ecx.
    static void __attribute__((fastcall, force_align_arg_pointer))
    FrameCallbackThunk(CInstFrameBase* self);

    // The assembly text that calls back into object.
    static CString BuildCallbackText(CInstFrameBase* object);

    // Gives every output of comp a frame area at the cursor: binds "out%d" to it, records it in
    // m_outOffsets (emptied first) and advances the cursor by kFrameSlotSize.
    static void AllocateFrameOutputs(CInstDynBase2* comp, int* cursor);
    // Writes the address of lane's buffer into the lane's pointer word of every frame area at
    // the given offsets of the process's data block (areas outside the block are skipped).
    static void WriteLanePointers(const CArray<int, int>& areas, CSoundProcess* process, int lane);
};
