#pragma once
// CInstDynBase2: the base of every stream component. It compiles the component's assembly text
// once and answers the compile protocol of the audio graph: slots in the data block, variable
// binding, stage code in dependency order, per-voice variable lists and initial values.
//
// Writing a stream component
// --------------------------
//   class CInstHalve : public CInstDynBase2 {
//   public:
//       CInstHalve(CSynth* s, CInstCustom* p, CSymbol* sym, BYTE x, BYTE y)
//           : CInstDynBase2(s, p, sym, x, y) {
//           m_sAsmCode = "polyin in0;polyout out0;float half=0.5;"
//                        "movaps xmm0,in0;mulps xmm0,half;movaps out0,xmm0;";
//           CompileCode();            // or CompileShared(&s_sharedCode) for a class-wide object
//       }
//   };
//
// - Set m_sAsmCode in the constructor, then call CompileCode() (or CompileShared with a static
//   CCompiledCode* of the class, null at start). Without an engine nothing is compiled, the
//   component then answers every request without code of its own.
// - Output n is the variable "out%d"; input n is the variable named as the input pin's label when
//   the code has one, else "in%d". Any other variable whose name starts with "in" or "out" is a
//   pin variable too and gets no slot (so never start a private variable with those letters:
//   "index" is taken for a pin). Every other variable gets a 16-byte slot per element.
// - Data-block layout: lane k of a slot is the float at slot + 4 * k; code reaches a slot as
//   [ebp + offset]. Fixed slots: kGateMaskSlot, kSamplePosSlot, kActiveMaskSlot; allocation
//   starts at kFirstFreeSlot.
// - Code without a stage marker is stage 1; "stage 0;" is the init stage (run once when a data
//   block is set up), "stage 2;" and "stage 3;" run after stage 1 of every component.
// - ecx holds the sample counter in every stage; leave it unchanged.
// - Override OnInitData for work after the initial values of a lane were written: it runs for the
//   lanes of a section's data and again for every voice that starts (InitVoice), so per-voice
//   values set there reach each new voice. Override R2L_GetProcessInsts to take part in
//   per-block processing (the block loops call ProcessBlock), L2R_GetCompileInsts for a
//   component that compiles a section of its own. Call the base where the forwarding is wanted.
// - A component that embeds the address of one of its own fields in its text must not move or be
//   deleted while a routine built from it exists.
#include "engine/InstBase.h"
#include "codegen/CompiledCode.h"

// Fixed slots of every data block (byte offsets).
enum : int {
    kGateMaskSlot = 0x1010,   // all ones in a lane while its note is held
    kSamplePosSlot = 0x1020,  // the engine's sample counter as f32
    kActiveMaskSlot = 0x1030, // all ones in a lane while it sounds
    kFirstFreeSlot = 0x1040,  // where the allocation cursor starts
    kSlotSize = 16,
};

// Pin-variable naming rules of the assembly text: "in..." (first two characters) and
// "out..." (first three) are pin variables.
bool IsInputVarName(const char* name);
bool IsOutputVarName(const char* name);
bool IsPinVarName(const char* name);

class CInstDynBase2 : public CInstBase {
public:
    CInstDynBase2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDynBase2() override;

    // ---- added virtual operations (after the 188 of CInstBase) ----
    // Compiles the text into the class-wide object *shared when it is null (exact sizes), then
    // replaces the component's own code by a copy of *shared. Only with an engine.
    virtual void CompileShared(CCompiledCode** shared);
    // Compiles m_sAsmCode into a new code object owned by the component (sizes + 20 bytes).
    // Only with an engine.
    virtual void CompileCode();
    // Called at the end of R2L_InitData with its arguments, and by InitVoice for each new voice
    // (with output index 0).
    virtual void OnInitData(int id, CSoundProcess* process, int lane, int outIndex) {}
    // Binds input inIndex (read as a signed 16-bit value) to storage by the input binding rule;
    // an index outside the inputs raises CInvalidArgException.
    virtual void BindInput(int storage, int inIndex);

    // ---- compile protocol ----
    void R2L_AllocateOffsets(int id, int* cursor, int outIndex) override;
    void R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position,
                     int outIndex) override;
    // Adds the code's variables and the component itself (as a voice component) to the block.
    void R2L_InitSound(int id, CVoiceSection* voiceBlock, int outIndex) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    // A voice starts in the lane: OnInitData for it, after its variables took their initial values.
    void InitVoice(int id, CSoundProcess* process, int lane) override;
    // Slot of output outIndex; beyond the outputs a message and 0, negative raises
    // CInvalidArgException.
    int R2L_GetOffset(int outIndex) override;
    void R2L_GetProcessInsts(int id, CPtrArray* list, int outIndex) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int inIndex) override;
    void L2R_Compile(int id, int inIndex) override;
    void L2R_OffsetChange(int id, int inIndex) override;
    int R2L_GetCodeSize(int id, int stage, int outIndex) override;

    CCompiledCode* GetCompiledCode() const { return m_pCode; }
    // Label of input n as the binding rule reads it: the connector's label, else its pin's name.
    CString GetInputLabel(int inIndex) const;

    // ---- fields ----
    CCompiledCode* m_pCode = nullptr;  // owned; null until compiled
    // Request id last served by each request (-1 after construction).
    int m_lastAllocId = -1;
    int m_lastInitDataId = -1;
    int m_lastInitDataLane = -1;
    int m_lastInitSoundId = -1;
    int m_lastCompileInstsId = -1;
    int m_lastStageId[kStageCount] = {-1, -1, -1, -1};  // R2L_Compile and R2L_GetCodeSize
    int m_lastProcessInstsId = -1;
    int m_lastCompileId = -1;           // L2R_Compile
    CArray<int, int> m_outOffsets;      // slot of each output, filled by the allocation pass
    CString m_sAsmCode;                 // assembly text, written by the concrete constructor

protected:
    // Binds the input binding rule's variable of input inIndex (no range check).
    void BindInputVar(int storage, int inIndex);
    // The code of the text in a new object with sizes + margin per stage; a text that the
    // code pass refuses (its stages stay empty) is reported, once per text.
    CCompiledCode* CompileText(int margin);

private:
    CCompiledCode* Compiled(CInstBase* owner, int margin);
    CString m_sRefusedText;  // the last text reported as refused
};
