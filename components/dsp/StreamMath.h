#pragma once
// The smallest stream components: four-lane arithmetic, minimum and maximum, comparisons that
// give lane masks, reciprocal, quarter-cycle sine and cosine from the table, a one-sample delay,
// and Float to Poly, which gives each new voice the float at its input.
#include "components/dsp/TextStream.h"

// Two inputs, one output: "movaps xmm0,in0;" the operation "movaps out0,xmm0;".
class CInstStreamOp : public CInstTextStream {
public:
    struct Row {
        short polyId;         // comparisons: the type id of the Poly kind
        const char* name;     // arithmetic, Min, Max; the Poly name of a comparison
        const char* monoName; // comparisons only
        const char* line;
        const char* description;
        bool shared;
        enum { kArithmetic, kAlwaysNamed, kComparison } naming;
    };
    CString* GetName(CString* result) override;

protected:
    CInstStreamOp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const Row& row,
                  SharedCode* shared);
    const Row& m_row;
};

#define KV_STREAM_OP_CLASS(Name)                                                    \
    class Name : public CInstStreamOp {                                             \
    public:                                                                         \
        Name(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y); \
    }
KV_STREAM_OP_CLASS(CInstStreamAdd);
KV_STREAM_OP_CLASS(CInstStreamSubtract);
KV_STREAM_OP_CLASS(CInstStreamMultiply);
KV_STREAM_OP_CLASS(CInstStreamDivide);
KV_STREAM_OP_CLASS(CInstStreamMin);
KV_STREAM_OP_CLASS(CInstStreamMax);
KV_STREAM_OP_CLASS(CInstPolyLess);
KV_STREAM_OP_CLASS(CInstPolyLessOrEqualTo);
KV_STREAM_OP_CLASS(CInstPolyGreater);
KV_STREAM_OP_CLASS(CInstPolyGreaterOrEqualTo);
#undef KV_STREAM_OP_CLASS

// One input, one output, each with its own compiled object.
#define KV_STREAM_FN_CLASS(Name)                                                    \
    class Name : public CInstTextStream {                                           \
    public:                                                                         \
        Name(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y); \
    }
KV_STREAM_FN_CLASS(CInstPolyInvert);
KV_STREAM_FN_CLASS(CInstPolySine);
KV_STREAM_FN_CLASS(CInstPolyCosine);
KV_STREAM_FN_CLASS(CInstPolyTangent);
KV_STREAM_FN_CLASS(CInstDelayByOneSample);
#undef KV_STREAM_FN_CLASS

// A per-voice constant: each voice's lane of its slot takes the input's float when the voice's
// data is initialised; voices already sounding keep theirs.
class CInstFloatToPoly : public CInstBase {
public:
    CInstFloatToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    void R2L_AllocateOffsets(int id, int* cursor, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    // Raises CInvalidArgException when the component has no input connector.
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    // Inside a voice: a voice component, which writes the input's value into each new voice.
    void R2L_InitSound(int id, CVoiceSection* voiceBlock, int outIndex) override;
    void InitVoice(int id, CSoundProcess* process, int lane) override;

    int m_lastAllocId = -1;
    int m_lastInitId = -1;
    int m_lastInitSoundId = -1;
    int m_offset = 0;
};
