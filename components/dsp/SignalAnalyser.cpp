// Signal Analyser.
#include "components/dsp/SignalAnalyser.h"

#include <x86intrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "codegen/Assembler.h"
#include "codegen/Disasm.h"
#include "engine/stream/GraphAssembly.h"
#include "codegen/CodeSpace.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace {
// Connector type that L2R_ReLink gives to input 0, so that the signal input takes this kind of
// stream.
const int kPinPoly = 5;
// Stages 1, 2 and 3 are joined in the routine that Run calls for every sample. Stage 0 goes alone
// into the init routine, which Run calls once before the first sample.
const int kMainStages[3] = {1, 2, 3};
const int kInitStages[1] = {0};
const char* const kOverLimit = "CInstRunOnce::vCompile> error: using more than 40000 bytes";
// A rebuild assembles as the whole-graph assembly does, with its messages.
const char* const kMainOverLimit = "CComp::CompileAll> error: codeInit>40000";
const char* const kInitOverLimit = "CInstDirectSoundOut::CompileInit> error: codeInit>40000";

// Keeps a buffer's capacity known to the compile passes while a routine is written into it.
class BufferScope {
public:
    // Tying the registration to the scope means the buffer is unregistered on every way out of
    // BuildRoutine, an exception included.
    BufferScope(BYTE* base, int capacity) : m_base(base) { RegisterCodeBuffer(base, capacity); }
    ~BufferScope() { UnregisterCodeBuffer(m_base); }
    BufferScope(const BufferScope&) = delete;
    BufferScope& operator=(const BufferScope&) = delete;

private:
    BYTE* m_base;
};

// Fills a complete new buffer before the old one is let go, so a failed allocation leaves the
// previous graph in place. The old buffer is freed here, which ends the life of any pointer
// R2L_GetGraph returned for it.
void ReplaceGraph(std::unique_ptr<CFloatBuffer>& graph, const std::vector<float>& values)
{
    auto g = std::make_unique<CFloatBuffer>();
    AllocFloatArray(g.get(), int(values.size()));
    if (!values.empty()) std::memcpy(g->m_pData, values.data(), sizeof(float) * values.size());
    graph = std::move(g);
}
}  // namespace

CInstRunOnce::CInstRunOnce(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_pProcess(new CSoundProcess(synth))
{
}

CInstRunOnce::~CInstRunOnce()
{
    m_compiled = false;
    DestroyProcess();
}

CString* CInstRunOnce::GetName(CString* result)
{
    *result = "Signal Analyser";
    return result;
}

CString* CInstRunOnce::GetDescription(CString* result)
{
    *result = "Allows you to look at a portion of a signal. You specify a number of samples and then the Recalc "
              "trigger tells the component when to start the analysis.\nThe result is a graph of the samples and "
              "a graph of the number of cpu cycles used for each sample.\nThe code used to process the signal is "
              "also an output";
    return result;
}

void CInstRunOnce::Send(int out, int id)
{
    if (out < GetOutputCount()) GetOutput(out)->L2R_TriggerId(id);
}

void CInstRunOnce::DestroyProcess()
{
    if (!m_pProcess) return;
    CSoundProcess* p = m_pProcess;
    // Cleared before Destroy is called, so that code reached from there finds no process instead
    // of one being torn down.
    m_pProcess = nullptr;
    p->Destroy(this);
}

// Lays out the data again and makes a process of that size. The cursor starts after the fixed
// part, input 0's section moves it on by what it needs, and its final value is the size. The
// existing routines still belong to the old layout and m_compiled is not cleared on success, so a
// caller must compile before the next Run.
void CInstRunOnce::NewProcess(int id)
{
    int cursor = kFirstDataOffset;
    if (GetInputCount() > 0) GetInput(0)->R2L_AllocateOffsets(id, &cursor);
    DestroyProcess();
    try {
        m_pProcess = new CSoundProcess(m_pSynth, cursor);
    } catch (CMemoryException* e) {
        e->Delete();
    } catch (const std::bad_alloc&) {
    }
    if (!m_pProcess) m_compiled = false;  // nothing to run on
}

// Two limits apply. A routine of 45,000 bytes fits the 50,000 byte buffer, so it is kept and its
// length returned, but the message appears because it is over 40,000. One of 60,000 bytes does not
// fit: the message appears and the result is 1, the length of the lone "ret". Without a buffer or
// a process the result is 0.
int CInstRunOnce::BuildRoutine(int id, kv::ExecBuffer& buffer, const int* stages, int stageCount,
                               const char* overLimit)
{
    if (!buffer.IsValid() || !m_pProcess) return 0;
    BufferScope scope(buffer.Data(), kBufferSize);
    CPtrArray inputs;
    if (GetInputCount() > 0) inputs.Add(GetInput(0));
    int length = 0;
    bool fits = CComp::BuildRoutine(id, &inputs, buffer.Data(), kBufferSize, m_pProcess, stages, stageCount, &length);
    if (!fits || length > kCodeLimit) AfxMessageBox(overLimit, MB_OK);
    return fits ? length : 1;
}

void CInstRunOnce::vCompile(int id, BYTE*)
{
    if (!m_pProcess) return;
    {
        // Held while both routines are replaced, and released before Run, which takes the lock
        // itself.
        SynthLock lock;
        m_mainLength = BuildRoutine(id, m_mainBuffer, kMainStages, 3, kOverLimit);
        m_initLength = BuildRoutine(id, m_initBuffer, kInitStages, 1, kOverLimit);
    }
    m_compiled = true;
    Send(1, NextId());
    Run();
    Send(0, id);
}

// Compiles for the current process without allocating offsets again, so after a change of links
// NewProcess has to come first. The outputs are triggered after Run, when the new graphs and
// listing are ready to be fetched.
void CInstRunOnce::Rebuild(int id)
{
    if (!m_pProcess) return;
    {
        SynthLock lock;
        m_mainLength = BuildRoutine(id, m_mainBuffer, kMainStages, 3, kMainOverLimit);
        m_initLength = BuildRoutine(id, m_initBuffer, kInitStages, 1, kInitOverLimit);
    }
    m_compiled = true;
    Run();
    Send(0, NextId());
    Send(1, NextId());
    Send(2, NextId());
}

void CInstRunOnce::Run()
{
    if (m_pProcess) m_pProcess->Detach(this);
    if (!m_compiled || !m_pProcess) return;
    const int id = NextId();
    // Clamped to 1..1,048,576: a count of 0 or -5 runs one sample, and 2,000,000 is cut to the
    // maximum. With no second input the count is 1.
    const int n = std::min(std::max(GetInputCount() > 1 ? GetInput(1)->R2L_GetInt(id) : 0, 1), kMaxSamples);
    m_count = n;
    m_samples.assign(size_t(n), 0.0f);
    m_cycles.assign(size_t(n), 0.0f);
    if (GetInputCount() > 0)
        for (int lane = 0; lane < 4; lane++) GetInput(0)->R2L_InitData(id, m_pProcess, lane);

    BYTE* data = m_pProcess->GetData();
    const int storage = GetInputCount() > 0 ? GetInput(0)->R2L_GetOffset() : 0;
    // The four bytes of lane 0 must lie inside the process data. If they don't, the routines still
    // run and the cycles are measured, but the samples stay 0.
    const bool readable = storage >= 0 && storage + 4 <= m_pProcess->GetDataSize();
    // Sets all bits of the 16 byte mask, which marks all four lanes as active.
    std::memset(data + kActiveMaskOffset, 0xFF, 16);
    {
        SynthLock lock;
        // One floating-point state for all the calls, so that setting it is not counted.
        kv::CodeFloatEnvironment environment;
        // Must precede the loop: the per sample routine works on the state that this call leaves
        // in data.
        kv::CallCompiledRoutine(environment, m_initBuffer.Data(), data, 0);
        for (int i = 0; i < n; i++) {
            const uint64_t before = __rdtsc();
            kv::CallCompiledRoutine(environment, m_mainBuffer.Data(), data, i);
            const uint64_t after = __rdtsc();
            if (readable) std::memcpy(&m_samples[size_t(i)], data + storage, 4);
            // Subtracting the low 32 bits stays right when they wrap between the readings:
            // 0xFFFFFFF0 before and 0x10 after give 32. The sample is copied after the second
            // reading, so the copy is not counted, though the call itself is.
            m_cycles[size_t(i)] = float(uint32_t(uint32_t(after) - uint32_t(before)));
        }
    }
    ReplaceGraph(m_samplesGraph, m_samples);
    ReplaceGraph(m_cyclesGraph, m_cycles);
}

void CInstRunOnce::L2R_Compile(int id, int)
{
    // The id is shared with L2R_RelinkInLinksChanged, so a pass that arrives by both ways compiles
    // once.
    if (id == m_lastCompileId) return;
    m_lastCompileId = id;
    Rebuild(id);
}

bool CInstRunOnce::IsPlaced() const
{
    CSchematic* sch = m_pParent ? m_pParent->GetSchematic() : nullptr;
    return sch && m_index >= 0 && m_index < sch->GetCount() && sch->GetAt(m_index) == this;
}

void CInstRunOnce::OnInLinksChanged(int)
{
    // Links that come and go with the component's own removal compile nothing.
    if (!IsPlaced()) return;
    NewProcess(NextId());
    Rebuild(NextId());
}

void CInstRunOnce::L2R_RelinkInLinksChanged(int id, int inIndex)
{
    // Only input 0 carries the signal that is compiled. The id is recorded after these checks, so
    // a call for another input does not use it up.
    if (id == m_lastCompileId || ConnIndex(inIndex) != 0 || !IsPlaced()) return;
    m_lastCompileId = id;
    const int a = NextId();
    NewProcess(a);
    Rebuild(a);
}

// Runs its work once. The input's type is set first, then offsets are allocated, then code is
// compiled against them; each step depends on the one before.
void CInstRunOnce::AfterLoad()
{
    if (m_afterLoadDone || !m_pSynth) return;
    m_afterLoadDone = true;
    const int a = NextId();
    L2R_ReLink(a, 0);
    NewProcess(a);
    if (m_pProcess) vCompile(a, m_pProcess->GetData());
}

void CInstRunOnce::L2R_ReLink(int id, int)
{
    if (id == m_lastRelinkId) return;
    m_lastRelinkId = id;
    if (IsPlaced() && GetInputCount() > 0) GetInput(0)->R2L_SetInOutType(NextId(), kPinPoly);
}

// Inputs 1 and 2 repeat the analysis with the routines already built. Only the graphs change, so
// output 1, the listing, is not triggered.
void CInstRunOnce::L2R_TriggerId(int id, int inIndex)
{
    const int in = ConnIndex(inIndex);
    if (in != 1 && in != 2) return;
    Run();
    Send(0, id);
    Send(2, id);
}

// The component keeps ownership, and the pointer holds only until the next Run replaces the graph.
// It is null before the first run and for the listing output.
CFloatBuffer* CInstRunOnce::R2L_GetGraph(int, int outIndex)
{
    switch (ConnIndex(outIndex)) {
    case 0: return m_samplesGraph.get();
    case 2: return m_cyclesGraph.get();
    default: return nullptr;
    }
}

// Returns the component's own vector, refilled on each call, so a caller that needs the values
// longer must copy them. It is empty before the first run.
CFloatVector* CInstRunOnce::R2L_GetFloatArray(int, int)
{
    m_floatArray.clear();
    if (m_samplesGraph && m_samplesGraph->m_pData)
        m_floatArray.assign(m_samplesGraph->m_pData, m_samplesGraph->m_pData + m_samplesGraph->m_count);
    return &m_floatArray;
}

CString* CInstRunOnce::R2L_GetString(CString* result, int, int, CInstBase*)
{
    CString init, main;
    // The length is capped at the buffer size so that the listing cannot read past the buffer.
    if (m_initBuffer.IsValid()) DisassembleCode(init, m_initBuffer.Data(), std::min(m_initLength, int(kBufferSize)));
    if (m_mainBuffer.IsValid()) DisassembleCode(main, m_mainBuffer.Data(), std::min(m_mainLength, int(kBufferSize)));
    *result = CString("***** Init ***** \r\n") + init + "***** Sample Rate ***** \r\n" + main;
    return result;
}

void CInstRunOnce::OnRemove()
{
    // From here on Run stops before calling any routine. The process is only detached; the
    // destructor destroys it.
    m_compiled = false;
    if (m_pProcess) m_pProcess->Detach(this);
    CInstBase::OnRemove();
}
