#pragma once
// Components between the stream graph, the host and the engine's counters: the host's input
// channels as mono streams, the sample position, the engine's designated left and right outputs,
// a silent test oscillator, and a meter of the processor cycles a poly section takes per sample.
#include <cstdint>
#include "components/dsp/StreamTexts.h"
#include "components/dsp/TextStream.h"
#include "engine/ComponentRoles.h"

// One host input channel as a mono stream: each sample, lane 0 takes the next sample of the
// stretch the engine copied in last.
class CInstVSTInput : public CInstTextStream, public CHostInput {
public:
    CInstVSTInput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstVSTInput() override;
    void OnInsert() override;
    void OnRemove() override;

    // Copies min(count, 16384) samples to the start of the buffer and rewinds the read position.
    void CopyInputBuffer(const float* source, int count) override;

    float m_buffer[dsptext::kVstInputBufferSize];
    int32_t m_readPosition = 0;
};

// All four lanes: the engine's sample counter less the counter at the last start trigger.
class CInstSamplePosition : public CInstTextStream {
public:
    CInstSamplePosition(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int inIndex) override;
    // Before its code is collected, follows the engine's main sound process, which the engine
    // replaces when it compiles or changes its audio driver.
    void R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position, int outIndex) override;

    float m_start = 0.0f;
    const void* m_counterCell = nullptr;  // the counter's address compiled into the code

private:
    const void* CurrentCounterCell();
    float m_noCounter = 0.0f;  // read while the engine has no main sound process
};

// XLeft Out and XRight Out: the engine keeps one of each; they make no sound.
class CInstXOut : public CInstBase {
public:
    ~CInstXOut() override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void OnInsert() override;
    void OnRemove() override;

protected:
    CInstXOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool left);
    void Claim();
    void Release();
    bool m_left;
};

class CInstXLeftOut : public CInstXOut {
public:
    CInstXLeftOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
};

class CInstXRightOut : public CInstXOut {
public:
    CInstXRightOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
};

// A test component without code: its variables get slots and values, its output reads 0.0.
class CInstMonoTestOsc : public CInstBase {
public:
    CInstMonoTestOsc(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    void R2L_AllocateOffsets(int id, int* cursor, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;

    struct Var {
        const char* name;
        float value;
        int offset;
    };
    int m_outOffset = 0;
    Var m_vars[3] = {{"one", 1.0f, 0}, {"var", 0.0f, 0}, {"freq", 0.0f, 0}};
    int m_lastAllocId = -1;
    int m_lastInitId = -1;
};

// Passes its input's stream through and times the stage-1 code of everything upstream with the
// time-stamp counter; output 1 gives the average of the last 40 measurements.
class CInstClockCycles : public CInstBase {
public:
    CInstClockCycles(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

    void R2L_AllocateOffsets(int id, int* cursor, int outIndex) override;
    void R2L_InitSound(int id, CVoiceSection* voiceBlock, int outIndex) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int inIndex) override;
    void R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position, int outIndex) override;
    int R2L_GetCodeSize(int id, int stage, int outIndex) override;
    void L2R_TriggerId(int id, int inIndex) override;
    int R2L_GetInt(int id, int outIndex) override;

    static const int kRingSize = 40;
    static const int kStampBytes = 14;
    int m_lastStageId[4] = {-1, -1, -1, -1};
    uint64_t m_before = 0;
    uint64_t m_after = 0;
    int32_t m_last = 0;
    int32_t m_ring[kRingSize] = {};
    int32_t m_ringIndex = 0;

private:
    void EmitStamp(BYTE* buffer, int* position, uint64_t* target);
};
