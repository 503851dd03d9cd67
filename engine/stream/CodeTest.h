#pragma once
// CInstMonoTest: a component that contributes code through the template assembler instead of a
// compiled-code object. It keeps one text per stage (1, 2, 3) and assembles them at every compile
// with a name table of its declared values, "out%d" of its outputs and "in%d" of its inputs.
#include "engine/InstBase.h"
#include "codegen/Var.h"

class CInstMonoTest : public CInstBase {
public:
    CInstMonoTest(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoTest() override;

    // ---- added virtual operation (after the 188 of CInstBase) ----
    // Declares a value with its own slot, written into every initialised lane.
    virtual void AddNamedValue(const char* name, int value);

    void R2L_AllocateOffsets(int id, int* cursor, int outIndex) override;
    // Output slot; an index outside the outputs raises CInvalidArgException.
    int R2L_GetOffset(int outIndex) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    // Inside a voice: the component is a voice component of the section and passes the voice
    // pass upstream, and each new voice gets the lane's values as InitData writes them.
    void R2L_InitSound(int id, CVoiceSection* voiceBlock, int outIndex) override;
    void InitVoice(int id, CSoundProcess* process, int lane) override;
    // The requests that travel downstream (the collection of the sections' compilers and the
    // recompile notification) and the per-block collection upstream pass through, once per id.
    void L2R_GetCompileInsts(int id, CPtrArray* list, int inIndex) override;
    void L2R_Compile(int id, int inIndex) override;
    void R2L_GetProcessInsts(int id, CPtrArray* list, int outIndex) override;
    void R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position,
                     int outIndex) override;
    void L2R_TestData(int id, int x, int inIndex) override;
    void L2R_TestData2(int id, int x, int y, int inIndex) override;

    CNamedInt* GetNamedValue(int i) const { return static_cast<CNamedInt*>(m_namedValues.GetAt(i)); }

    // Request id last served by each request (-1 after construction).
    int m_lastAllocId = -1;
    int m_lastInitDataId = -1;
    int m_lastStageId[4] = {-1, -1, -1, -1};
    int m_lastTestDataId = -1;
    int m_lastTestData2Id = -1;
    int m_lastInitSoundId = -1;
    int m_lastCompileInstsId = -1;
    int m_lastCompileId = -1;
    int m_lastProcessInstsId = -1;
    CString m_sStage1;  // template texts of stages 1, 2 and 3 (set by the derived component)
    CString m_sStage2;
    CString m_sStage3;
    CObArray m_namedValues;  // CNamedInt*, owned
    CDWordArray m_outOffsets;  // slot of each output, anywhere in the data block

private:
    // The declared values and zeroed outputs of one lane.
    void WriteLane(CSoundProcess* process, int lane);
};
