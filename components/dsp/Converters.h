#pragma once
// Stream kind converters: a mono stream sampled into a Float value, four mono streams packed
// into the lanes of one Mono4 stream and back, poly integer lanes to poly float lanes and back,
// the inert Poly To Poly, and note pitch to stream frequency.
#include "components/dsp/TextStream.h"

// Every sample the routine stores lane 0 of the input into m_value; a trigger passes on only
// when the value moved since it was last read.
class CInstMonoToFloat : public CInstTextStream {
public:
    CInstMonoToFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoToFloat() override;

    float R2L_GetFloat(int id, int outIndex) override;
    void L2R_TriggerId(int id, int inIndex) override;
    void L2R_ReLink(int id, int inIndex) override;
    void AfterLoad() override;
    void OnInsert() override;
    void OnRemove() override;

    // The engine's compile steps for the components it keeps in its list: the stream base's
    // own requests with output index 0.
    void CompileStage(int id, void* data, int stage, BYTE* buffer, int* position);
    void AllocateOffsets(int id, int* cursor);
    void InitData(int id, CSoundProcess* process, int lane);

    float m_value = 0.0f;
    float m_lastRead = 0.0f;
};

// Lane 0 of input k becomes lane k of the Mono4 output.
class CInstPack : public CInstTextStream {
public:
    CInstPack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_ReLink(int id, int inIndex) override;
    void AfterLoad() override;
    int m_lastRelinkId = -1;
};

// Lane k of the Mono4 input becomes lane 0 of output k.
class CInstUnpack : public CInstTextStream {
public:
    CInstUnpack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_ReLink(int id, int inIndex) override;
    void AfterLoad() override;
    int m_lastRelinkId = -1;
};

// Makes no code and passes nothing on.
class CInstPolyToPoly : public CInstBase {
public:
    CInstPolyToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPolyToPoly() override;
    CString* GetName(CString* result) override;
};

// Integer lanes to float lanes; compiled only with an engine.
class CInstPolyIntToPoly : public CInstTextStream {
public:
    CInstPolyIntToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
};

// Float lanes rounded to integer lanes by the current rounding mode; compiled only with an engine.
class CInstPolyToPolyInt : public CInstTextStream {
public:
    CInstPolyToPolyInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_ReLink(int id, int inIndex) override;
    int m_lastRelinkId = -1;
};

// A MIDI pitch (69 = A4) to its equal-tempered frequency on streams, every fourth sample. The
// text holds the stream frequency of 440 Hz at the engine's sampling rate: a new rate makes the
// code again (the engine then recompiles the graph).
class CInstPitchToFreq : public CInstTextStream {
public:
    CInstPitchToFreq(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void SampleRateChanged() override;
    double m_builtRate = 0.0;  // the rate the code was made for

private:
    void BuildForRate();
};
