#pragma once
// Frame components: frame streams carry 256 samples per voice lane in a frame area of the data
// block (kFrameSlotSize bytes: four lane pointers, then four lane buffers of 256 floats; lane
// k's buffer at area + 16 + 1024 k). The two oscillators compute a whole frame per lane when
// the sample counter reaches a multiple of 256; the converters move samples between poly
// streams and frames one position per sample.
//
// Frame pins are not stream pins of the input connectors, so a Frame input passes the compile
// requests over its link itself. It takes only a link from a Frame output (whose slot is a whole
// frame area); any other link, or none, reads as a silent frame.
#include "engine/stream/FrameCallback.h"

class CLink;

// The link of input in that carries a frame: its first link, when that starts at a Frame
// output; else null.
CLink* FrameLink(CInstBase* comp, int in);
// The offset of the frame area linked to input in, -1 without one.
int FrameInputArea(CInstBase* comp, int in);

// The compile requests, passed over the frame link of every Frame input.
namespace framelinks {
void Allocate(CInstBase* c, int id, int* cursor);
void Compile(CInstBase* c, int id, void* dataBlock, int stage, BYTE* buffer, int* position);
void InitSound(CInstBase* c, int id, CVoiceSection* voiceBlock);
void InitData(CInstBase* c, int id, CSoundProcess* process, int lane);
void ProcessInsts(CInstBase* c, int id, CPtrArray* list);
int CodeSize(CInstBase* c, int id, int stage);
}  // namespace framelinks

// A stream component (Base: CInstDynBase2 or CInstFrameBase) whose Frame inputs take part in
// the compile protocol: each request goes over the frame links first (so producers come
// first), then to the component's own handling.
template <class Base>
class CFrameInputs : public Base {
public:
    using Base::Base;

    void R2L_AllocateOffsets(int id, int* cursor, int outIndex) override
    {
        const bool first = id != this->m_lastAllocId;
        Base::R2L_AllocateOffsets(id, cursor, outIndex);
        if (!first) return;
        framelinks::Allocate(this, id, cursor);
        OnFrameInputsAllocated(cursor);
    }
    void R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position, int outIndex) override
    {
        if (stage >= 0 && stage < kStageCount && this->m_lastStageId[stage] != id)
            framelinks::Compile(this, id, dataBlock, stage, buffer, position);
        Base::R2L_Compile(id, dataBlock, stage, buffer, position, outIndex);
    }
    void R2L_InitSound(int id, CVoiceSection* voiceBlock, int outIndex) override
    {
        if (id != this->m_lastInitSoundId) framelinks::InitSound(this, id, voiceBlock);
        Base::R2L_InitSound(id, voiceBlock, outIndex);
    }
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override
    {
        if (id != this->m_lastInitDataId || lane != this->m_lastInitDataLane)
            framelinks::InitData(this, id, process, lane);
        Base::R2L_InitData(id, process, lane, outIndex);
    }
    void R2L_GetProcessInsts(int id, CPtrArray* list, int outIndex) override
    {
        if (id != this->m_lastProcessInstsId) framelinks::ProcessInsts(this, id, list);
        Base::R2L_GetProcessInsts(id, list, outIndex);
    }
    int R2L_GetCodeSize(int id, int stage, int outIndex) override
    {
        int size = 0;
        if (stage >= 0 && stage < kStageCount && this->m_lastStageId[stage] != id)
            size = framelinks::CodeSize(this, id, stage);
        return size + Base::R2L_GetCodeSize(id, stage, outIndex);
    }

protected:
    // After the frame producers have their slots.
    virtual void OnFrameInputsAllocated(int* cursor) {}
};

// Frames Sine (lanes whose active mask is set) and Frames Triangle (lane 0 only, whatever its
// mask): out[i] = sin(2 pi (Phase[i] + A)), A += Freq[i] / 2, A a phase accumulator per lane kept
// in [0, 1). Freq is a stream frequency (a fraction of half the sampling rate), so a note's
// frequency from MIDI to Poly sounds its pitch at every rate.
class CInstFramesOscillator : public CFrameInputs<CInstFrameBase> {
public:
    CString* GetName(CString* result) override;
    void OnFrameBlock() override;
    void OnAllocateFrames(int* cursor) override;
    void OnInitFrames(BYTE* data, int lane) override;

    int m_accumulatorSlot = 0;  // offset of the four phase accumulators
    int m_inputAreas[2] = {-1, -1};  // Freq and Phase areas; -1 for a silent frame

protected:
    CInstFramesOscillator(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                          bool allLanes);
    void OnFrameInputsAllocated(int* cursor) override;

private:
    const char* m_name;
    bool m_allLanes;
};

class CInstFramesSine : public CInstFramesOscillator {
public:
    CInstFramesSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
};

class CInstFramesTriangle : public CInstFramesOscillator {
public:
    CInstFramesTriangle(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
};

// Writes lane k of the poly input to position (counter and 255) of lane k's buffer, addressing
// the lanes from lane 0's pointer; nothing while that pointer is not set.
class CInstPolyToFrameConverter : public CInstDynBase2 {
public:
    CInstPolyToFrameConverter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    void R2L_AllocateOffsets(int id, int* cursor, int outIndex) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    // The lane's pointer word of the output area (a voice start runs it too).
    void OnInitData(int id, CSoundProcess* process, int lane, int outIndex) override;
};

// Lane k of the output is position (counter and 255) of lane k's buffer of the input frame;
// the output keeps its value while the input's lane 0 pointer is not set, or without a frame.
class CInstFrameToPolyConverter : public CFrameInputs<CInstDynBase2> {
public:
    CInstFrameToPolyConverter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    void L2R_OffsetChange(int id, int inIndex) override;

    int m_silentSlot = 0;  // what the input reads without a frame

protected:
    void OnFrameInputsAllocated(int* cursor) override;

private:
    void BindFrameInput();
};

namespace frametext {
CString PolyToFrameText();
CString FrameToPolyText();
}  // namespace frametext
