// Host streams and test components.
#include "components/dsp/HostStreams.h"
#include <algorithm>
#include <cstring>
#include "codegen/CodeSpace.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"

namespace {
// Joins the stream graph to the host and the engine: generated code reads host samples and the
// sample counter straight from memory, and the two output components only claim places in the
// engine. Addresses of a component's own members go into its code, so the object must stay where
// it is while that code can run. The test oscillator and the cycle meter compare the pass id with
// the last one seen, so a second visit in one pass does no repeated work. The meter puts time
// stamps around the upstream code at compile, and a later trigger turns the two stored values into
// a reading.
CString* Put(CString* result, const char* text)
{
    *result = text;
    return result;
}
}  // namespace

// ---- VST input ----

CInstVSTInput::CInstVSTInput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "VST input",
                      "receives a mono signal from the host when Korvalumen is running as a VST plugin")
{
    // The code reads the whole buffer, so all of it starts silent.
    std::memset(m_buffer, 0, sizeof m_buffer);
    // The code text receives the addresses of these two members, so CopyInputBuffer can supply new
    // samples without a rebuild.
    Build(dsptext::VstInputText(&m_readPosition, m_buffer));
    if (synth) synth->AddVstInput(this);
}

CInstVSTInput::~CInstVSTInput()
{
    if (m_pSynth) m_pSynth->RemoveVstInput(this);
}

void CInstVSTInput::OnInsert()
{
    if (m_pSynth) m_pSynth->AddVstInput(this);
    CInstTextStream::OnInsert();
}

void CInstVSTInput::OnRemove()
{
    // Reverses the order of OnInsert: the base class lets go first, then the engine's list of
    // inputs.
    CInstTextStream::OnRemove();
    if (m_pSynth) m_pSynth->RemoveVstInput(this);
}

void CInstVSTInput::CopyInputBuffer(const float* source, int count)
{
    // With count 20000 only the first 16384 samples are kept. A null source or a count of zero or
    // less copies nothing, and the check also keeps a negative count from becoming a huge size in
    // memcpy. The read position is rewound in every case, and samples beyond count stay from
    // earlier calls.
    count = std::min(count, dsptext::kVstInputBufferSize);
    if (source && count > 0) std::memcpy(m_buffer, source, sizeof(float) * count);
    m_readPosition = 0;
}

// ---- Sample Position ----

CInstSamplePosition::CInstSamplePosition(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Sample Position",
                      "Outputs the current song's sample position when your VST is used within a host")
{
    if (!synth) return;
    m_counterCell = CurrentCounterCell();
    Build(dsptext::SamplePositionText(m_counterCell, &m_start));
}

const void* CInstSamplePosition::CurrentCounterCell()
{
    // Each way of having no counter ends at m_noCounter, so the address built into the code is
    // valid even without a main process or with a data block too short for the slot.
    CSoundProcess* main = m_pSynth ? m_pSynth->GetMainSoundProcess() : nullptr;
    if (!main || !main->GetData() || main->GetDataSize() < kSamplePosSlot + 4) return &m_noCounter;
    return main->GetData() + kSamplePosSlot;
}

void CInstSamplePosition::R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position, int outIndex)
{
    // This has to come before the base call and only on the first stage 1 visit of a pass, while
    // the code can still be replaced before it is collected.
    if (m_pCode && stage == 1 && m_lastStageId[1] != id) {
        const void* cell = CurrentCounterCell();
        if (cell != m_counterCell) {
            m_counterCell = cell;
            Build(dsptext::SamplePositionText(m_counterCell, &m_start));
            // The output slot was allocated for the code just replaced, so the new code has to be
            // bound to the same offset.
            if (m_pCode && m_outOffsets.GetSize() > 0) m_pCode->BindVar("out0", m_outOffsets[0]);
        }
    }
    CInstTextStream::R2L_Compile(id, dataBlock, stage, buffer, position, outIndex);
}

void CInstSamplePosition::L2R_TriggerId(int, int)
{
    // The code was given the address of m_start, so a new start position takes effect without a
    // rebuild.
    if (m_pSynth) m_start = float(m_pSynth->m_hostSamplePos);
}

// ---- XLeft Out and XRight Out ----

CInstXOut::CInstXOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool left)
    : CInstBase(synth, parent, symbol, x, y), m_left(left)
{
    if (synth) Claim();
}

CInstXOut::~CInstXOut()
{
    if (m_pSynth) Release();
}

CString* CInstXOut::GetName(CString* result) { return Put(result, m_left ? "XLeft Out" : "XRight Out"); }

CString* CInstXOut::GetDescription(CString* result)
{
    return Put(result, m_left ? "Sends a mono signal to your soundcard's left audio channel"
                              : "Sends a mono signal to your soundcard's right audio channel");
}

void CInstXOut::OnInsert()
{
    CInstBase::OnInsert();
    if (m_pSynth) Claim();
}

void CInstXOut::OnRemove()
{
    CInstBase::OnRemove();
    if (m_pSynth) Release();
}

// The engine's entry and the factory's single-instance slot of the type.
void CInstXOut::Claim()
{
    (m_left ? m_pSynth->m_pXLeftOut : m_pSynth->m_pXRightOut) = this;
    if (CInstBase** slot = EngineSingleSlot(m_pSynth, m_left ? 9 : 10)) *slot = this;
}

void CInstXOut::Release()
{
    SynthLock lock;
    CInstBase*& entry = m_left ? m_pSynth->m_pXLeftOut : m_pSynth->m_pXRightOut;
    // A later component may have claimed the entry since. If A claims and then B, releasing A
    // leaves B in place, and a second release, as from OnRemove and then the destructor, changes
    // nothing.
    if (entry == this) entry = nullptr;
    if (CInstBase** slot = EngineSingleSlot(m_pSynth, m_left ? 9 : 10))
        if (*slot == this) *slot = nullptr;
}

CInstXLeftOut::CInstXLeftOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstXOut(synth, parent, symbol, x, y, true)
{
}

CInstXRightOut::CInstXRightOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstXOut(synth, parent, symbol, x, y, false)
{
}

// ---- Mono Test ----

CInstMonoTestOsc::CInstMonoTestOsc(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstMonoTestOsc::GetName(CString* result) { return Put(result, "Mono Test"); }

void CInstMonoTestOsc::R2L_AllocateOffsets(int id, int* cursor, int)
{
    if (id == m_lastAllocId || !cursor) return;
    m_lastAllocId = id;
    // Each value takes 16 bytes, one float for each of four lanes. From a cursor of 64 the output
    // gets 64, the variables 80, 96 and 112, and the cursor ends at 128.
    m_outOffset = *cursor;
    *cursor += 16;
    for (Var& v : m_vars) {
        v.offset = *cursor;
        *cursor += 16;
    }
}

int CInstMonoTestOsc::R2L_GetOffset(int) { return m_outOffset; }

void CInstMonoTestOsc::R2L_InitData(int id, CSoundProcess* process, int lane, int)
{
    if (!process || !process->GetData() || lane < 0 || lane > 3) return;
    auto write = [&](int offset, float value) {
        // The whole 16-byte slot must fit in the data block, whichever lane is written. Offset 80
        // with lane 2 writes the float at byte 88.
        if (offset >= 0 && offset + 16 <= process->GetDataSize())
            reinterpret_cast<float*>(process->GetData() + offset)[lane] = value;
    };
    if (id != m_lastInitId) {
        m_lastInitId = id;
        for (const Var& v : m_vars) write(v.offset, v.value);
    }
    write(m_outOffset, 0.0f);
}

// ---- Clock Cycles ----

CInstClockCycles::CInstClockCycles(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstClockCycles::GetName(CString* result) { return Put(result, "Clock Cycles"); }

CString* CInstClockCycles::GetDescription(CString* result)
{
    return Put(result, "Counts the number of clock cycles taken by a poly section of the schematic per voice");
}

void CInstClockCycles::R2L_AllocateOffsets(int id, int* cursor, int)
{
    // The meter has no slot of its own. R2L_GetOffset hands out the input's offset, so readers
    // downstream use the upstream data directly.
    if (GetInputCount() > 0) GetInput(0)->R2L_AllocateOffsets(id, cursor);
}

void CInstClockCycles::R2L_InitSound(int id, CVoiceSection* voiceBlock, int)
{
    if (GetInputCount() > 0) GetInput(0)->R2L_InitSound(id, voiceBlock);
}

void CInstClockCycles::R2L_InitData(int id, CSoundProcess* process, int lane, int)
{
    if (GetInputCount() > 0) GetInput(0)->R2L_InitData(id, process, lane);
}

int CInstClockCycles::R2L_GetOffset(int) { return GetInputCount() > 0 ? GetInput(0)->R2L_GetOffset() : 0; }

void CInstClockCycles::L2R_GetCompileInsts(int id, CPtrArray* list, int)
{
    // Passes the search on, so a source upstream finds the sections behind the meter as if it were
    // not there.
    if (GetOutputCount() > 0) GetOutput(0)->L2R_GetCompileInsts(id, list);
}

// push ebx; rdtsc; mov ebx,target; mov [ebx],eax; mov [ebx+4],edx; pop ebx
void CInstClockCycles::EmitStamp(BYTE* buffer, int* position, uint64_t* target)
{
    // The instruction holds a 32-bit address, written low byte first. The stamp's length must stay
    // equal to kStampBytes, which R2L_GetCodeSize counts on.
    const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(target));
    const BYTE bytes[kStampBytes] = {0x53, 0x0F, 0x31, 0xBB, BYTE(address), BYTE(address >> 8), BYTE(address >> 16),
                                     BYTE(address >> 24), 0x89, 0x03, 0x89, 0x53, 0x04, 0x5B};
    EmitCode(buffer, position, bytes, kStampBytes);
}

void CInstClockCycles::R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position, int)
{
    if (stage < 0 || stage > 3 || m_lastStageId[stage] == id) return;
    m_lastStageId[stage] = id;
    if (stage == 1) EmitStamp(buffer, position, &m_before);
    // Upstream code is written between the two stamps, so it also runs between them.
    if (GetInputCount() > 0) GetInput(0)->R2L_Compile(id, dataBlock, stage, buffer, position);
    if (stage == 1) EmitStamp(buffer, position, &m_after);
}

// The upstream code plus the two time stamps, so that measuring a section through this
// component counts what R2L_Compile writes.
int CInstClockCycles::R2L_GetCodeSize(int id, int stage, int)
{
    // Shares m_lastStageId with R2L_Compile, so measuring needs an id of its own. With the same
    // id, the compile that follows would return without writing code.
    if (stage < 0 || stage > 3 || m_lastStageId[stage] == id) return 0;
    m_lastStageId[stage] = id;
    int size = GetInputCount() > 0 ? GetInput(0)->R2L_GetCodeSize(id, stage) : 0;
    // Upstream code of 200 bytes gives 228 in stage 1 and stays 200 in the other stages.
    return size + (stage == 1 ? 2 * kStampBytes : 0);
}

void CInstClockCycles::L2R_TriggerId(int, int inIndex)
{
    if (inIndex != 1 || !m_pSynth) return;
    {
        SynthLock lock;
        // Unsigned subtraction of the low halves survives a wrap: from 0xFFFFFFF0 to 0x00000010
        // gives 32.
        m_last = int32_t(uint32_t(m_after) - uint32_t(m_before));
        m_ring[m_ringIndex] = m_last;
        m_ringIndex = (m_ringIndex + 1) % kRingSize;
    }
    // Runs after the lock is released, so whatever the trigger sets off does not run inside this
    // block's lock.
    for (int k = 1; k <= 2 && k < GetOutputCount(); ++k) GetOutput(k)->L2R_TriggerId(NextId());
}

int CInstClockCycles::R2L_GetInt(int, int)
{
    // Forty 32-bit values can exceed an int, so the sum is wider. Ring places not yet filled count
    // as zero: a single reading of 4000 gives 100.
    long long sum = 0;
    for (int32_t v : m_ring) sum += v;
    return int(sum / kRingSize);
}
