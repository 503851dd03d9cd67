// Stream-to-graph taps and graph readers.
#include "components/dsp/GraphTaps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"

namespace {
// Connector type codes that the L2R_ReLink methods pass to R2L_SetInOutType.
const int kPinPoly = 5;
const int kPinMono = 6;
const char* const kMonoToGraphDescription =
    "Creates a graph from a mono signal. Use this to look at a signal on a display";

// The routines use 32-bit registers, so an address has to fit in 32 bits. Addresses from
// 0x80000000 up turn negative, but the bit pattern is the same once the assembler reads the
// decimal back.
int32_t Address(const void* p) { return int32_t(reinterpret_cast<uintptr_t>(p)); }

void AskInput(CInstBase* comp, int index, int code)
{
    if (index < comp->GetInputCount()) comp->GetInput(index)->R2L_SetInOutType(comp->NextId(), code);
}

void SendOn(CInstBase* comp, int out, int id)
{
    if (out < comp->GetOutputCount()) comp->GetOutput(out)->L2R_TriggerId(id);
}
}  // namespace

// ---- texts -------------------------------------------------------------------------------------

namespace graphtext {

// Position counts samples, so it is masked and shifted left by 2 to give the byte offset of a
// float: position 5 writes at ring + 20. After the write it is incremented and set back to 0 when
// it equals N, so with N = 1024 the write at 1023 is followed by one at 0. The test is for
// equality only. N is read from memory for each sample and can change without a new compile, while
// the mask is fixed in the text. ebx is restored on both paths, since the label stands before the
// pop.
CString MonoToGraphText(const int32_t* position, const float* ring, const int32_t* length, int mask)
{
    const int32_t pos = Address(position);
    CString t;
    t.Format("mov eax,%d;\r\n"
             "mov eax,[eax];\r\n"
             "and eax,%d;\r\n"
             "shl eax,2;\r\n"
             "add eax,%d;\r\n"
             "fld in0[0];\r\n"
             "fstp [eax];\r\n"
             "mov eax,%d;\r\n"
             "inc [eax];\r\n"
             "mov eax,%d;\r\n"
             "push ebx;\r\n"
             "mov ebx,[eax];\r\n"
             "mov eax,%d;\r\n"
             "mov eax,[eax];\r\n"
             "cmp eax,ebx;\r\n"
             "jnz end;"
             "mov eax,%d;\r\n"
             "mov [eax],0;\r\n"
             "end:"
             "pop ebx;\r\n"
             "movaps xmm0,in0;\r\n"
             "movaps out0,xmm0;\r\n",
             pos, mask, Address(ring), pos, Address(length), pos, pos);
    return t;
}

// A frame is four floats, so position is shifted left by 4: position 3 writes at capture + 48.
// Position climbs to lastFrame and stays there, which keeps writes inside the capture and makes
// the call happen once until InitVoice rewinds it. The object goes into ecx, where a fastcall
// function expects its first argument, and ecx is saved around the call.
CString PolyToGraphText(const int32_t* position, const float* capture, int lastFrame, const void* object,
                        const void* routine)
{
    const int32_t pos = Address(position);
    CString t;
    t.Format("movaps xmm0,in0;"
             "movaps out0,xmm0;"
             "mov eax,%d;"
             "mov eax,[eax];"
             "shl eax,4;"
             "add eax,%d;"
             "fld in0[0];"
             "fstp [eax];"
             "add eax,4;"
             "fld in0[1];"
             "fstp [eax];"
             "add eax,4;"
             "fld in0[2];"
             "fstp [eax];"
             "add eax,4;"
             "fld in0[3];"
             "fstp [eax];"
             "mov eax,%d;"
             "mov eax,[eax];\n"
             "cmp eax,%d;\n"
             "jz end;"
             "mov eax,%d;"
             "inc [eax];"
             "mov eax,[eax];\n"
             "cmp eax,%d;\n"
             "jnz donttrigger;"
             "mov eax,%d;"
             "push ecx;"
             "mov ecx,eax;"
             "mov eax,%d;"
             "call eax;"
             "pop ecx;"
             "donttrigger:"
             "end:",
             pos, Address(capture), pos, lastFrame, pos, lastFrame, Address(object), Address(routine));
    return t;
}

// The argument is the address of the pointer field, not of the table, so each lookup loads the
// pointer first and then adds the offset.
CString GraphToPolyText(float* const* table)
{
    CString t = "push ebx;\r\n";
    // Emits the same lookup for each of the four lanes. The mask wraps any index into the 2048
    // entries: 2050 reads entry 2 and -1 reads entry 2047. The shift turns the entry number into a
    // byte offset.
    for (int k = 0; k < 4; ++k)
        t.AppendFormat("mov eax,in1[%d];\r\n"
                       "and eax,2047;\r\n"
                       "shl eax,2;\r\n"
                       "mov ebx,eax;\r\n"
                       "mov eax,%d;\r\n"
                       "mov eax,[eax];\r\n"
                       "add eax,ebx;\r\n"
                       "fld [eax];\r\n"
                       "fstp out0[%d];\r\n",
                       k, Address(table), k);
    t += "pop ebx;\r\n";
    return t;
}

}  // namespace graphtext

// ---- Mono to Graph -----------------------------------------------------------------------------

CInstMonoToGraphBase::CInstMonoToGraphBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                           int mask, int graphSize)
    : CInstDynBase2(synth, parent, symbol, x, y)
{
    AllocFloatArray(&m_graph, graphSize);
    std::fill_n(m_graph.m_pData, graphSize, 0.0f);
    // The text holds the addresses of m_position, m_ring and m_length in this very object, so it
    // is built per instance and cannot be shared or copied.
    m_sAsmCode = graphtext::MonoToGraphText(&m_position, m_ring, &m_length, mask);
    CompileCode();
}

CString* CInstMonoToGraphBase::GetName(CString* result)
{
    *result = "Mono to Graph";
    return result;
}

CString* CInstMonoToGraphBase::GetDescription(CString* result)
{
    *result = kMonoToGraphDescription;
    return result;
}

void CInstMonoToGraphBase::L2R_ReLink(int, int) { AskInput(this, 0, kPinMono); }

CInstMonoToGraph::CInstMonoToGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstMonoToGraphBase(synth, parent, symbol, x, y, kRingSize - 1, 1024)
{
    if (synth) synth->AddMonoToGraph(this);
}

CInstMonoToGraph::~CInstMonoToGraph()
{
    if (m_pSynth) m_pSynth->RemoveMonoToGraph(this);
}

// The base class inserts first and registration follows; OnRemove runs the two steps in the
// opposite order.
void CInstMonoToGraph::OnInsert()
{
    CInstMonoToGraphBase::OnInsert();
    if (m_pSynth) m_pSynth->AddMonoToGraph(this);
}

void CInstMonoToGraph::OnRemove()
{
    if (m_pSynth) m_pSynth->RemoveMonoToGraph(this);
    CInstMonoToGraphBase::OnRemove();
}

// Sets N and clears the graph, without notifying: the graph reads as zeros until the next trigger
// on input 2. A missing input gives 0, which is raised to 1.
void CInstMonoToGraph::ApplyLength(int id)
{
    int n = GetInputCount() > 1 ? GetInput(1)->R2L_GetInt(id) : 0;
    // The cast makes a temporary. std::min takes references, and binding one to the static
    // constexpr member could require a definition of it.
    n = std::min(std::max(n, 1), int(kRingSize));
    AllocFloatArray(&m_graph, n);
    std::fill_n(m_graph.m_pData, n, 0.0f);
    if (m_pSynth) {
        // Position and N change together under the engine-wide mutex. The routine only wraps when
        // position equals N, so lowering N from 1024 to 100 with position at 500 would let it run
        // on past the new end; starting again from 0 prevents that.
        SynthLock lock;
        m_position = 0;
        m_length = n;
    } else {
        m_position = 0;
        m_length = n;
    }
}

void CInstMonoToGraph::L2R_TriggerId(int id, int inIndex)
{
    switch (ConnIndex(inIndex)) {
    case 1: ApplyLength(id); break;
    case 2: {
        // The ring is read without the mutex: the graph may mix two passes of the ring.
        int n = std::min<int>(m_length, m_graph.m_count);
        std::copy_n(m_ring, n, m_graph.m_pData);
        SendOn(this, 0, id);
        break;
    }
    default: break;
    }
}

void CInstMonoToGraph::AfterLoad()
{
    L2R_ReLink(NextId(), 0);
    ApplyLength(NextId());
}

CInstMonoToGraphShort::CInstMonoToGraphShort(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstMonoToGraphBase(synth, parent, symbol, x, y, 2047, 512)
{
}

// The graph is filled when it is asked for, with no trigger needed, and the next request
// overwrites it. The routine wraps at 1024, so the graph shows the first half of each pass.
CFloatBuffer* CInstMonoToGraphShort::R2L_GetGraph(int, int)
{
    std::copy_n(m_ring, m_graph.m_count, m_graph.m_pData);
    return &m_graph;
}

void CInstMonoToGraphShort::AfterLoad()
{
    if (m_pSynth) L2R_ReLink(NextId(), 0);
}

// ---- Poly to Graph -----------------------------------------------------------------------------

CInstPolyToGraph::CInstPolyToGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y)
{
    // calloc need not return a 16-byte boundary, so 16 spare bytes are added and the start is
    // rounded up. An address ending in 8 moves up by 8, and the shift is at most 15, so the 32768
    // bytes of frames still fit.
    const size_t bytes = size_t(kLength) * 16 + 16;  // 32784
    m_pAllocation = static_cast<BYTE*>(std::calloc(bytes, 1));
    if (!m_pAllocation) AfxThrowMemoryException();
    m_pCapture = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(m_pAllocation) + 15) & ~uintptr_t(15));
    AllocFloatArray(&m_graph, kLength);
    std::fill_n(m_graph.m_pData, kLength, 0.0f);
    // Must come after m_pCapture is set, because its value is written into the text as a number.
    m_sAsmCode = graphtext::PolyToGraphText(&m_position, m_pCapture, kLength - 1, this,
                                            reinterpret_cast<const void*>(&CInstPolyToGraph::CaptureFullThunk));
    CompileCode();
}

// Frees the address calloc returned; m_pCapture may point a few bytes into that block.
CInstPolyToGraph::~CInstPolyToGraph() { std::free(m_pAllocation); }

CString* CInstPolyToGraph::GetName(CString* result)
{
    *result = "Poly to Graph";
    return result;
}

CString* CInstPolyToGraph::GetDescription(CString* result)
{
    *result = "Takes the first 2048 samples from a poly signal and creates a graph";
    return result;
}

// Static, so that its plain address can be put into the text; the object arrives as the argument.
void CInstPolyToGraph::CaptureFullThunk(CInstPolyToGraph* self)
{
    // Nothing may unwind through the generated code that called us.
    try {
        if (self) SendOn(self, 1, self->NextId());
    } catch (...) {
    }
}

// Clearing position also rearms the notification in the routine. The component has a single
// capture, so a new voice wipes what an earlier one recorded. m_length must not exceed kLength,
// the size of the allocation.
void CInstPolyToGraph::InitVoice(int, CSoundProcess*, int)
{
    std::memset(m_pCapture, 0, sizeof(float) * 4 * size_t(m_length));
    m_position = 0;
}

CFloatBuffer* CInstPolyToGraph::R2L_GetGraph(int, int)
{
    // Takes lane 0 of each four-lane frame: entry 3 comes from m_pCapture[12]. The graph is
    // rebuilt on each request.
    for (int i = 0; i < m_graph.m_count; ++i) m_graph.m_pData[i] = m_pCapture[4 * i];
    return &m_graph;
}

void CInstPolyToGraph::L2R_ReLink(int, int) { AskInput(this, 0, kPinPoly); }

void CInstPolyToGraph::AfterLoad()
{
    if (m_pSynth) L2R_ReLink(NextId(), 0);
}

// ---- Graph to Poly -----------------------------------------------------------------------------

CInstGraphToPoly::CInstGraphToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y), m_pTable(new float[kTableSize]())
{
    // The default table falls from 1 to 0.0625 over 16 entries; the rest are 0 from the
    // value-initialised new.
    for (int i = 0; i < 16; ++i) m_pTable[i] = 1.0f - float(i) * 0.0625f;
    m_sAsmCode = graphtext::GraphToPolyText(&m_pTable);
    CompileCode();
}

CInstGraphToPoly::~CInstGraphToPoly() { delete[] m_pTable; }

CString* CInstGraphToPoly::GetName(CString* result)
{
    *result = "Graph to Poly";
    return result;
}

CString* CInstGraphToPoly::GetDescription(CString* result)
{
    *result = "Creates a poly signal wich consists of values extracted from a graph. The values are extracted "
              "using an poly int signal";
    return result;
}

void CInstGraphToPoly::L2R_TriggerId(int, int)
{
    CFloatBuffer* g = GetInputCount() > 0 ? GetInput(0)->R2L_GetGraph(NextId()) : nullptr;
    if (!g || !g->m_pData || g->m_count <= 0) return;
    // Copies into the existing table, so the pointer the routine reads stays the same. Entries
    // beyond 2048 are dropped, and a shorter graph replaces only the first entries.
    std::copy_n(g->m_pData, std::min(g->m_count, int(kTableSize)), m_pTable);
}

// ---- Graph to Float ----------------------------------------------------------------------------

CInstGraphToFloat::CInstGraphToFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstGraphToFloat::GetName(CString* result)
{
    *result = "Graph to Float";
    return result;
}

CString* CInstGraphToFloat::GetDescription(CString* result)
{
    *result = "Extracts a float value at a particular index from a graph";
    return result;
}

// Any input that fires causes both inputs to be read again. With no graph or an index outside it,
// the last value is kept and nothing is sent. m_value starts at 0, so a first entry of 0 is not
// announced.
void CInstGraphToFloat::L2R_TriggerId(int, int)
{
    CFloatBuffer* g = GetInputCount() > 0 ? GetInput(0)->R2L_GetGraph(NextId()) : nullptr;
    int index = GetInputCount() > 1 ? GetInput(1)->R2L_GetInt(NextId()) : 0;
    if (!g || !g->m_pData || index < 0 || index >= g->m_count) return;
    const float v = g->m_pData[index];
    if (v == m_value) return;  // a NaN never equals, so it always passes on
    m_value = v;
    SendOn(this, 0, NextId());
}
