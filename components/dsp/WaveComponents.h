#pragma once
// Wave components: the Wave File player, which loads a 16-bit wave file into two buffers inside
// the component and plays them in a loop; Wave Read and Wave Write, which read or write one
// sample per lane at an index of a memory block another component provides; and Mono Counter.
// Their code reaches their own fields by absolute addresses.
#include <memory>
#include "components/dsp/RiffWave.h"
#include "components/dsp/StreamTexts.h"
#include "components/dsp/TextStream.h"

class CInstWaveFilePlayer : public CInstTextStream {
public:
    static constexpr int kFrames = dsptext::kWaveFileFrames;
    // The f32 nearest to 1 / 32767: one step of a 16-bit sample.
    static constexpr float kSampleScale = 3.0518509e-05f;

    CInstWaveFilePlayer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    // Input 0: loads the file its text names. A file that cannot be used leaves the buffers as
    // they are and shows why.
    void L2R_TriggerId(int id, int inIndex) override;
    // The samples travel with the design: i32 frame count, then left and right f32 per frame.
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    // Reads name into the buffers; false (with a message) when it cannot.
    bool Load(const CString& name);

    std::unique_ptr<CRiffWaveFile> m_pReader;
    DWORD m_dataSize = 0;
    int32_t m_frameCount = 0;
    float m_left[kFrames];
    float m_right[kFrames];
    int32_t m_position = 0;
};

// Memory fields shared by Wave Read and Wave Write; the refresh takes them from input 0.
class CInstWaveMemoryBase : public CInstTextStream {
public:
    ~CInstWaveMemoryBase() override;
    // Lane 0 of the last index (0 without memory).
    float R2L_GetFloat(int id, int outIndex) override;
    void L2R_TriggerId(int id, int inIndex) override;
    void AfterLoad() override;
    void Reinit() override { AfterLoad(); }

    // Takes input 0's memory, under the engine lock. A block too small for one frame counts as
    // none: nothing is read or written then.
    void Refresh();

    float* m_pMemData = nullptr;
    int m_memSize = 0;     // bytes
    float* m_lastVector;   // four lanes of the last index, 16-byte aligned in m_lastBlock
    int32_t m_lastIndex = 0;

protected:
    CInstWaveMemoryBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                        const char* description, bool stereo);
    // The inputs AfterLoad asks for their kinds.
    virtual void RelinkInputs() = 0;
    bool m_stereo;

private:
    float m_lastBlock[8] = {};
};

class CInstWaveRead : public CInstWaveMemoryBase {
public:
    void OnInLinksChanged(int inIndex) override;
    // Input 1 takes Poly.
    void L2R_ReLink(int id, int inIndex) override;

protected:
    CInstWaveRead(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool stereo);
    void RelinkInputs() override;
};

class CInstWaveReadStereo : public CInstWaveRead {
public:
    CInstWaveReadStereo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstWaveRead(synth, parent, symbol, x, y, true) {}
};

class CInstWaveReadMono : public CInstWaveRead {
public:
    CInstWaveReadMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstWaveRead(synth, parent, symbol, x, y, false) {}
};

class CInstWaveWrite : public CInstWaveMemoryBase {
public:
    // The inputs above 0 take Mono.
    void L2R_ReLink(int id, int inIndex) override;

protected:
    CInstWaveWrite(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool stereo);
    void RelinkInputs() override;
};

class CInstWaveWriteStereo : public CInstWaveWrite {
public:
    CInstWaveWriteStereo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstWaveWrite(synth, parent, symbol, x, y, true) {}
};

class CInstWaveWriteMono : public CInstWaveWrite {
public:
    CInstWaveWriteMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstWaveWrite(synth, parent, symbol, x, y, false) {}
};

class CInstMonoCounter : public CInstTextStream {
public:
    CInstMonoCounter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    // Input 0 (Reset): the count starts again at 0.
    void L2R_TriggerId(int id, int inIndex) override;

    float* m_step;     // four lanes of 1.0, 16-byte aligned
    float* m_counter;  // four lanes, 16-byte aligned

private:
    float m_block[12] = {};
};
