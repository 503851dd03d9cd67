#pragma once
// "Poly Display": captures the four lanes of a poly stream, one frame per sample, from the
// moment a voice's data is set up until the capture is full; passes the stream on, offers lane 0
// of the capture as a graph and draws its first 100 samples on its body.
#include "engine/stream/CodeTest.h"
#include "engine/SupportRecords.h"

class CInstPolyDisplay : public CInstMonoTest {
public:
    // Frames in one capture, and entries of the graph.
    static constexpr int kFrames = 2048;

    CInstPolyDisplay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPolyDisplay() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    // A new capture, and a place in the engine's post-block list.
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    // Each voice that starts starts a new capture as well.
    void InitVoice(int id, CSoundProcess* process, int lane) override;
    // The init routine takes nothing from this component; the request still goes upstream.
    void R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position, int outIndex) override;
    // After a block: once the capture is full, the graph is taken, the body redrawn and output 1
    // told; the component leaves the post-block list until the next capture.
    void PostProcessBlock() override;
    // The process the capture ran in ends: the graph is taken from what was captured.
    void RemoveProcess(CSoundProcess* process) override;
    CFloatBuffer* R2L_GetGraph(int id, int outIndex) override;
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    void OnRemove() override;

    bool IsFull() const { return m_count >= 4 * kFrames; }
    // Lane 0 of captured frame i.
    float Captured(int frame) const { return m_capture[4 * frame]; }

    float* m_captureBlock = nullptr;  // owned: kFrames frames and one to spare, and room to align
    float* m_capture = nullptr;       // its first 16-byte aligned float
    int32_t m_count = 0;              // floats captured
    CFloatBuffer m_graph;             // kFrames entries once a capture was taken

private:
    void TakeGraph();
    void StartCapture(CSoundProcess* process);
    int m_lastInitId = -1;
    int m_lastInitStageId = -1;
};
