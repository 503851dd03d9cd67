#pragma once
// Stream-to-graph taps and graph readers: Mono to Graph (a recorder the engine compiles with
// its outputs, and an in-line tap), Poly to Graph (the first 2048 samples of a voice), Graph to
// Poly (table lookup by a poly integer index) and Graph to Float (one entry by index).
//
// The stream sides embed the addresses of the components' own fields in their code: a
// component must not move or be deleted while a routine built from it exists.
#include <cstdint>

#include "engine/stream/DynBase.h"
#include "engine/SupportRecords.h"

// Mono to Graph, both kinds: every sample the routine writes lane 0 of the input into the ring
// at (position and mask), and position runs from 0 to N - 1. The input is copied to output 0.
class CInstMonoToGraphBase : public CInstDynBase2 {
public:
    static constexpr int kRingSize = 16384;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_ReLink(int id, int inIndex) override;

    float m_ring[kRingSize] = {};
    int32_t m_position = 0;
    int32_t m_length = 1024;  // N
    CFloatBuffer m_graph;

protected:
    CInstMonoToGraphBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, int mask,
                         int graphSize);
};

// Type 233: registered with the engine, which compiles it with its outputs. A trigger copies
// ring entries 0 to N - 1 into the graph (ring order, not time order); NS sets N (1 to 16384).
class CInstMonoToGraph : public CInstMonoToGraphBase {
public:
    CInstMonoToGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoToGraph() override;
    void L2R_TriggerId(int id, int inIndex) override;
    CFloatBuffer* R2L_GetGraph(int, int) override { return &m_graph; }
    void AfterLoad() override;
    void OnInsert() override;
    void OnRemove() override;

private:
    void ApplyLength(int id);
};

// Type 159: an in-line tap on a stream, N fixed at 1024, a graph of ring entries 0 to 511.
class CInstMonoToGraphShort : public CInstMonoToGraphBase {
public:
    CInstMonoToGraphShort(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CFloatBuffer* R2L_GetGraph(int id, int outIndex) override;
    void AfterLoad() override;
};

// Captures the four lanes of the first 2048 samples of each new voice; the routine notifies
// output 1 (from the audio thread, inside the engine-wide mutex) when the capture is full.
// Its graph is lane 0 of the capture.
class CInstPolyToGraph : public CInstDynBase2 {
public:
    static constexpr int kLength = 2048;

    CInstPolyToGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPolyToGraph() override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void InitVoice(int id, CSoundProcess* process, int lane) override;
    CFloatBuffer* R2L_GetGraph(int id, int outIndex) override;
    void L2R_ReLink(int id, int inIndex) override;
    void AfterLoad() override;

    // What the routine calls with the object in ecx: sends the graph notification.
    static void __attribute__((fastcall, force_align_arg_pointer)) CaptureFullThunk(CInstPolyToGraph* self);

    int32_t m_length = kLength;  // N
    BYTE* m_pAllocation = nullptr;
    float* m_pCapture = nullptr;  // N frames of four lanes, 16-byte aligned
    int32_t m_position = 0;
    CFloatBuffer m_graph;
};

// Lane k of the output is table[(lane k of the integer index) and 2047]. A notification loads
// the input graph into the table.
class CInstGraphToPoly : public CInstDynBase2 {
public:
    static constexpr int kTableSize = 2048;

    CInstGraphToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstGraphToPoly() override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int inIndex) override;

    float* m_pTable;  // read by the routine through this field
};

// The entry of the input graph at the index input; passes on a change.
class CInstGraphToFloat : public CInstBase {
public:
    CInstGraphToFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int inIndex) override;
    float R2L_GetFloat(int, int) override { return m_value; }
    float m_value = 0.0f;
};

// The assembly texts of the taps (addresses in signed decimal).
namespace graphtext {
CString MonoToGraphText(const int32_t* position, const float* ring, const int32_t* length, int mask);
CString PolyToGraphText(const int32_t* position, const float* capture, int lastFrame, const void* object,
                        const void* routine);
CString GraphToPolyText(float* const* table);
}  // namespace graphtext
