// Poly Display.
#include "components/dsp/PolyDisplay.h"
#include <cstdint>
#include <cstring>
#include "components/dsp/StreamTexts.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/gdiplus/gdiplus.h"

// Records a poly stream into a buffer filled by the component's per-sample text, and turns lane 0
// of it into a graph and a trace on the body. Setting up a voice clears that lane, zeroes the
// count and joins the engine's post-block list. Once the buffer is full after a block, or when the
// process ends, lane 0 is copied to the graph that graph requests return. Drawing reads the buffer
// directly.
CInstPolyDisplay::CInstPolyDisplay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstMonoTest(synth, parent, symbol, x, y)
{
    // The spare frame takes the stores made while the capture is full.
    m_captureBlock = new float[4 * (kFrames + 1) + 4]();
    // Rounding up skips at most 15 bytes, which the four extra floats cover: an address ending in
    // hex 4 moves on by 12.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(m_captureBlock) + 15) & ~uintptr_t(15);
    m_capture = reinterpret_cast<float*>(at);
    m_sStage1 = dsptext::PolyDisplayText(m_capture, &m_count, kFrames - 1);
}

CInstPolyDisplay::~CInstPolyDisplay()
{
    if (m_pSynth) m_pSynth->RemovePolyDisplay(this);
    delete[] m_captureBlock;
}

void CInstPolyDisplay::OnRemove()
{
    CInstMonoTest::OnRemove();
    if (m_pSynth) m_pSynth->RemovePolyDisplay(this);
}

CString* CInstPolyDisplay::GetName(CString* result)
{
    *result = "Poly Display";
    return result;
}

CString* CInstPolyDisplay::GetDescription(CString* result)
{
    result->Empty();
    return result;
}

void CInstPolyDisplay::R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex)
{
    // The id limits the restart to one per init pass; the base class still gets every request.
    if (id != m_lastInitId) {
        m_lastInitId = id;
        StartCapture(process);
    }
    CInstMonoTest::R2L_InitData(id, process, lane, outIndex);
}

void CInstPolyDisplay::InitVoice(int id, CSoundProcess* process, int lane)
{
    StartCapture(process);
    CInstMonoTest::InitVoice(id, process, lane);
}

void CInstPolyDisplay::StartCapture(CSoundProcess* process)
{
    // Captured reads lane 0 alone, so clearing it is enough: a capture cut short after 300 frames
    // shows zeros from frame 300 on.
    for (int i = 0; i < kFrames; ++i) m_capture[4 * i] = 0.0f;
    m_count = 0;
    if (process) process->AddUser(this);
    if (m_pSynth) m_pSynth->AddPolyDisplay(this);
}

void CInstPolyDisplay::R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position, int outIndex)
{
    if (stage != 0) {
        CInstMonoTest::R2L_Compile(id, dataBlock, stage, buffer, position, outIndex);
        return;
    }
    if (id == m_lastInitStageId) return;
    m_lastInitStageId = id;
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_Compile(id, dataBlock, stage, buffer, position);
}

void CInstPolyDisplay::TakeGraph()
{
    SynthLock lock;
    if (!m_graph.m_pData) AllocFloatArray(&m_graph, kFrames);
    if (!m_graph.m_pData) return;
    for (int i = 0; i < kFrames; ++i) m_graph.m_pData[i] = Captured(i);
}

void CInstPolyDisplay::PostProcessBlock()
{
    if (!IsFull()) return;
    // Leaving the list comes before output 1 is triggered, so a capture started by that trigger
    // would keep its new place.
    if (m_pSynth) m_pSynth->RemovePolyDisplay(this);
    TakeGraph();
    if (m_pSynth && m_pParent && m_pSynth->m_pCurrentModule == m_pParent) m_pSynth->RequestRedraw(this, 0, nullptr, 0);
    if (GetOutputCount() > 1) GetOutput(1)->L2R_TriggerId(NextId());
}

void CInstPolyDisplay::RemoveProcess(CSoundProcess*)
{
    TakeGraph();
    // Reset only after the graph is taken; IsFull is then false until a new capture fills up.
    m_count = 0;
    if (GetOutputCount() > 1) GetOutput(1)->L2R_TriggerId(NextId());
}

CFloatBuffer* CInstPolyDisplay::R2L_GetGraph(int, int) { return &m_graph; }

void CInstPolyDisplay::Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2)
{
    CInstMonoTest::Draw(g, zoom, p1, p2);
    if (!g) return;
    Gdiplus::Pen pen(Gdiplus::Color(Gdiplus::ARGB(0x80FFFF00)), 2.0f);
    // Zoom moves the origin but not the scale: one pixel per sample and 20 per 1.0, so 0.5 lies 10
    // pixels above base.
    const float left = zoom * (float(m_x) + 2.0f), base = zoom * (float(m_y) + 2.0f) + 20.0f;
    float px = left, py = base - 20.0f * Captured(0);
    for (int i = 1; i < 100; ++i) {
        const float x = left + float(i), y = base - 20.0f * Captured(i);
        g->DrawLine(&pen, px, py, x, y);
        px = x;
        py = y;
    }
}
