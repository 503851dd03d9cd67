#pragma once
// Signal Analyser: compiles the stream section linked to its Signal input into two routines of
// its own (init and per sample) on a private sound process, runs them off line for NS samples,
// and offers lane 0 of the signal and the processor cycles of every sample as two graphs, and a
// listing of both routines as text.
#include <memory>
#include <vector>

#include "engine/SupportRecords.h"
#include "platform/win/execmem.h"

class CInstRunOnce : public CInstBase {
public:
    static constexpr int kBufferSize = kv::kRoutineBufferSize;  // 50,000
    static constexpr int kCodeLimit = 40000;
    // Most samples one analysis runs (the engine-wide mutex is held meanwhile).
    static constexpr int kMaxSamples = 1 << 20;

    CInstRunOnce(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstRunOnce() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void vCompile(int id, BYTE* data) override;
    void L2R_Compile(int id, int inIndex) override;
    void OnInLinksChanged(int inIndex) override;
    void L2R_RelinkInLinksChanged(int id, int inIndex) override;
    void AfterLoad() override;
    void L2R_ReLink(int id, int inIndex) override;
    void L2R_TriggerId(int id, int inIndex) override;
    CFloatBuffer* R2L_GetGraph(int id, int outIndex) override;
    CFloatVector* R2L_GetFloatArray(int id, int outIndex) override;
    CString* R2L_GetString(CString* result, int id, int outIndex, CInstBase* context) override;
    void OnRemove() override;
    bool TriggersOnLink(int) override { return false; }

    // The analysis steps, public for the tests.
    void NewProcess(int id);
    void Rebuild(int id);
    void Run();

    kv::ExecBuffer m_mainBuffer{kBufferSize};
    kv::ExecBuffer m_initBuffer{kBufferSize};
    int m_mainLength = 0;
    int m_initLength = 0;
    std::unique_ptr<CFloatBuffer> m_samplesGraph;  // none until the first run
    std::unique_ptr<CFloatBuffer> m_cyclesGraph;
    int m_count = 256;  // N
    std::vector<float> m_samples;
    std::vector<float> m_cycles;
    CSoundProcess* m_pProcess = nullptr;  // owned
    bool m_compiled = false;
    int m_lastCompileId = -1;  // L2R_Compile and L2R_RelinkInLinksChanged
    bool m_afterLoadDone = false;
    int m_lastRelinkId = -1;
    CFloatVector m_floatArray;

private:
    // Listed in its module's schematic at its own index (not only in a clipboard copy, and not
    // being removed).
    bool IsPlaced() const;
    void Send(int out, int id);
    void DestroyProcess();
    // The frame around the given stages of input 0's section, with overLimit shown when it is
    // longer than kCodeLimit. Code that does not fit the buffer is never written: the buffer
    // then holds a single "ret". Returns the routine's length.
    int BuildRoutine(int id, kv::ExecBuffer& buffer, const int* stages, int stageCount, const char* overLimit);
};
