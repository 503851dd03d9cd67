// Poly to Mono: the section routines, the summing loop in the main routine, and voice
// initialisation for MIDI to Poly.
#include "components/dsp/PolyToMono.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include "codegen/Assembler.h"
#include "codegen/Disasm.h"
#include "codegen/RoutinePass.h"
#include "codegen/Var.h"
#include "components/dsp/EngineLock_p.h"
#include "components/dsp/MidiToPoly.h"
#include "codegen/CodeSpace.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/SupportRecords.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace {
const int kPolyPinCode = 5;

int Address(const void* p) { return int(reinterpret_cast<intptr_t>(p)); }


void WriteLaneFloat(CSoundProcess* process, int offset, int lane, float value) {
    long long at = (long long)offset + 4LL * lane;
    if (offset < 0 || at + 4 > process->GetDataSize()) return;
    std::memcpy(process->GetData() + at, &value, 4);
}

// A 16-byte aligned, zeroed scratch block of at least size bytes.
struct ScratchBlock {
    explicit ScratchBlock(int size) {
        size_t bytes = (size_t(size < kFirstDataOffset ? kFirstDataOffset : size) + 15) & ~size_t(15);
        data = static_cast<BYTE*>(std::aligned_alloc(16, bytes));
        if (data) std::memset(data, 0, bytes);
    }
    ~ScratchBlock() { std::free(data); }
    BYTE* data;
};
}  // namespace

CInstPolyToMono::CInstPolyToMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y),
      m_pVoiceBlock(new CVoiceSection),
      m_mainBuffer(new kv::ExecBuffer(kBufferSize)),
      m_initBuffer(new kv::ExecBuffer(kBufferSize)) {
    // Stage code from upstream is written only within the buffers.
    if (m_mainBuffer->IsValid()) RegisterCodeBuffer(m_mainBuffer->Data(), kBufferSize);
    if (m_initBuffer->IsValid()) RegisterCodeBuffer(m_initBuffer->Data(), kBufferSize);
    if (m_pSynth) m_pSynth->AddPolyToMono(this);
}

CInstPolyToMono::~CInstPolyToMono() {
    CEngineLock lock(m_pSynth);
    if (m_pSynth) {
        m_pSynth->RemovePolyToMono(this);
        // MIDI to Poly must not start voices through a deleted consumer before the next compile.
        for (CInstBase* source : m_pSynth->m_polySources)
            if (auto* midi = dynamic_cast<CInstMidiToPoly*>(source)) midi->RemoveConsumer(this);
    }
    for (int i = 0; i < m_processes.GetSize(); i++) static_cast<CSoundProcess*>(m_processes.GetAt(i))->RemoveUser(this);
    m_processes.RemoveAll();
    m_processCount = 0;
    if (m_mainBuffer->IsValid()) UnregisterCodeBuffer(m_mainBuffer->Data());
    if (m_initBuffer->IsValid()) UnregisterCodeBuffer(m_initBuffer->Data());
}

CString* CInstPolyToMono::GetName(CString* result) {
    *result = "Poly to Mono";
    return result;
}

CString* CInstPolyToMono::GetDescription(CString* result) {
    *result = "Converts a collection of multi-channel signals into one single channel signal";
    return result;
}

// ---- allocation ----

void CInstPolyToMono::R2L_AllocateOffsets(int id, int* cursor, int) {
    if (id == m_passId) return;
    m_passId = id;
    m_monoSlot = *cursor;
    *cursor += 16;
}

void CInstPolyToMono::AllocateLaneOffsets(int id, int* cursor) {
    if (GetInputCount() > 0) GetInput(0)->R2L_AllocateOffsets(id, cursor);
    CEngineLock lock(m_pSynth);
    m_dataSize = *cursor;
    RebuildProcessTable();
}

// ---- section routines ----

int CInstPolyToMono::BuildSection(int id, BYTE* dataBlock, kv::ExecBuffer& buffer, int firstStage, int lastStage,
                                  const char* overflowMessage) {
    if (!buffer.IsValid()) return 0;
    // The init routine is called as every routine is (data block in edi); the per-sample one only
    // by the summing code, which hands it the block in ebp, so it needs no frame of its own.
    const bool framed = lastStage == 0;
    BYTE* code = buffer.Data();
    int position = 0;
    bool fits = !framed || CAssembler::Assemble("push ebp;mov ebp,edi;", nullptr, nullptr, code, &position, kBufferSize);
    for (int stage = firstStage; stage <= lastStage && GetInputCount() > 0; stage++)
        GetInput(0)->R2L_Compile(id, dataBlock, stage, code, &position);
    fits = CAssembler::Assemble(framed ? "pop ebp;ret;" : "ret;", nullptr, nullptr, code, &position, kBufferSize) &&
           fits && position <= kBufferSize;
    if (position > kCodeLimit) AfxMessageBox(overflowMessage);
    if (!fits) {
        // Code that did not fit is never run: the routine is empty.
        buffer.PlaceReturn();
        return 1;
    }
    // The per-sample routine runs for every sound process: a reload of a slot just stored is
    // worth dropping there.
    return framed ? position : DropReloads(code, position);
}

void CInstPolyToMono::BuildSections(int id, BYTE* dataBlock) {
    m_mainLength = BuildSection(id, dataBlock, *m_mainBuffer, 1, 3, "CInstPolyToMono::vCompile> error: code>59000");
    m_initLength =
        BuildSection(id, dataBlock, *m_initBuffer, 0, 0, "CInstPolyToMono::vCompile> error: init code>59000");
}

void CInstPolyToMono::vCompile(int id, BYTE* dataBlock) {
    {
        CEngineLock lock(m_pSynth);
        BuildSections(id, dataBlock);
        if (m_pVoiceBlock && m_pSynth) {
            m_pVoiceBlock->Clear();
            if (GetInputCount() > 0) GetInput(0)->R2L_InitSound(id, m_pVoiceBlock.get());
        }
    }
    if (m_pSynth && GetOutputCount() > 1) GetOutput(1)->L2R_TriggerId(m_pSynth->m_nextId);
}

BYTE* CInstPolyToMono::MainDataBlock(void* fallback) const {
    CSoundProcess* main = m_pSynth ? m_pSynth->GetMainSoundProcess() : nullptr;
    return main ? main->GetData() : static_cast<BYTE*>(fallback);
}

void CInstPolyToMono::L2R_Compile(int id, int) {
    if (id == m_passId || !m_pSynth) return;
    m_passId = id;
    {
        CEngineLock lock(m_pSynth);
        BuildSections(id, MainDataBlock(nullptr));
    }
    if (GetOutputCount() > 1) GetOutput(1)->L2R_TriggerId(NextId());
}

void CInstPolyToMono::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    if (id == m_collectId || !list) return;
    m_collectId = id;
    list->Add(this);
}

void CInstPolyToMono::L2R_ReLink(int id, int) {
    if (id == m_passId) return;
    m_passId = id;
    CSchematic* sch = m_pParent ? m_pParent->GetSchematic() : nullptr;
    if (!sch || m_index < 0 || m_index >= sch->GetCount() || sch->GetAt(m_index) != this) return;
    if (GetInputCount() > 0) GetInput(0)->R2L_SetInOutType(NextId(), kPolyPinCode);
}

// ---- summing code in the main routine ----

namespace {
// Bytes of generated code, written in order.
struct CodeBytes {
    BYTE b[160];
    int n = 0;
    void Put(std::initializer_list<int> bytes) {
        for (int v : bytes) b[n++] = BYTE(v);
    }
    void Put32(int32_t v) {
        for (int k = 0; k < 4; k++) b[n++] = BYTE(uint32_t(v) >> (8 * k));
    }
    // A rel32 jump field at `at` to the position `target`.
    void Patch32(int at, int target) {
        const int32_t rel = target - (at + 4);
        for (int k = 0; k < 4; k++) b[at + k] = BYTE(uint32_t(rel) >> (8 * k));
    }
};
}  // namespace

// Per sample: every process from the last to the first runs the section routine with its block
// in ebp (esi holds the routine, ebx counts) and adds its poly slot, masked by its active lanes,
// to mono; then, with ebp on the main block again, the four lanes of mono are summed on the x87
// unit into all four. The process count and table are read as the code runs.
void CInstPolyToMono::R2L_Compile(int id, void* dataBlock, int, BYTE* code, int* position, int) {
    if (id == m_compileId || GetInputCount() == 0) return;
    m_compileId = id;
    const int poly = GetInput(0)->R2L_GetOffset();
    if (poly < 0 || m_monoSlot < 0) return;
    const int mainBlock = Address(MainDataBlock(dataBlock));
    const int mono = m_monoSlot;

    CodeBytes c;
    c.Put({0x55, 0x53, 0x0F, 0x57, 0xC0});                    // push ebp; push ebx; xorps xmm0,xmm0
    c.Put({0x0F, 0x29, 0x05});                                // movaps [mono],xmm0
    c.Put32(mainBlock + mono);
    c.Put({0xBE});                                            // mov esi,section routine
    c.Put32(Address(m_mainBuffer->Data()));
    c.Put({0xB8});                                            // mov eax,&count
    c.Put32(Address(&m_processCount));
    c.Put({0x8B, 0x18, 0x81, 0xFB, 0, 0, 0, 0});              // mov ebx,[eax]; cmp ebx,0
    c.Put({0x0F, 0x84});                                      // jz tail
    const int toTail = c.n;
    c.Put32(0);
    const int loop = c.n;
    c.Put({0x8B, 0x2C, 0x9D});                                // mov ebp,[ebx*4+table-4]
    c.Put32(Address(m_processTable) - 4);
    c.Put({0xFF, 0xD6});                                      // call esi
    c.Put({0x0F, 0x28, 0x85});                                // movaps xmm0,[ebp+poly]
    c.Put32(poly);
    c.Put({0x0F, 0x54, 0x85});                                // andps xmm0,[ebp+mask]
    c.Put32(kActiveMaskOffset);
    c.Put({0x0F, 0x28, 0x0D});                                // movaps xmm1,[mono]
    c.Put32(mainBlock + mono);
    c.Put({0x0F, 0x58, 0xC8});                                // addps xmm1,xmm0
    c.Put({0x0F, 0x29, 0x0D});                                // movaps [mono],xmm1
    c.Put32(mainBlock + mono);
    c.Put({0x4B, 0x0F, 0x85});                                // dec ebx; jnz loop
    c.Put32(0);
    c.Patch32(c.n - 4, loop);
    c.Patch32(toTail, c.n);
    c.Put({0xBD});                                            // mov ebp,main block
    c.Put32(mainBlock);
    const BYTE lanes[] = {0x85, 0x85, 0x85, 0x85, 0x95, 0x95, 0x95, 0x9D};  // fld, fadd x3, fst x3, fstp
    for (int k = 0; k < 8; k++) {
        c.Put({k == 0 || k >= 4 ? 0xD9 : 0xD8, lanes[k]});
        c.Put32(mono + 4 * (k & 3));
    }
    c.Put({0x5B, 0x5D});                                      // pop ebx; pop ebp
    EmitCode(code, position, c.b, c.n);
}

// ---- processes ----

bool CInstPolyToMono::CanRun(const CSoundProcess* process) const {
    // The section's code addresses slots up to the data size: a smaller block is not run.
    return process && process->GetDataSize() >= m_dataSize;
}

void CInstPolyToMono::RebuildProcessTable() {
    int n = 0;
    for (int i = 0; i < m_processes.GetSize() && n < kMaxProcesses; i++) {
        auto* p = static_cast<CSoundProcess*>(m_processes.GetAt(i));
        if (CanRun(p)) m_processTable[n++] = Address(p->GetData());
    }
    m_processCount = n;
}

void CInstPolyToMono::AddProcess(CSoundProcess* process) {
    if (!process) return;
    CEngineLock lock(m_pSynth);
    m_processes.Add(process);
    RebuildProcessTable();
    process->AddUser(this);
}

void CInstPolyToMono::RemoveProcess(CSoundProcess* process) {
    CEngineLock lock(m_pSynth);
    for (int i = int(m_processes.GetSize()) - 1; i >= 0; i--)
        if (m_processes.GetAt(i) == process) m_processes.RemoveAt(i);
    RebuildProcessTable();
}

// ---- voices ----

void CInstPolyToMono::InitLane(int id, CSoundProcess* process, int lane) {
    if (!m_pVoiceBlock || !m_pSynth || !process || lane < 0 || lane >= kLaneCount) return;
    CEngineLock lock(m_pSynth);
    CVoiceSection& block = *m_pVoiceBlock;
    BYTE* data = process->GetData();
    int key = process->m_key[lane];
    if (block.m_noteOffsets[CVoiceSection::kFrequency] != -1)
        WriteLaneFloat(process, block.m_noteOffsets[CVoiceSection::kFrequency], lane, VoiceFrequency(m_pSynth, key));
    if (block.m_noteOffsets[CVoiceSection::kPitch] != -1)
        WriteLaneFloat(process, block.m_noteOffsets[CVoiceSection::kPitch], lane, float(key));
    if (block.m_noteOffsets[CVoiceSection::kVelocity] != -1)
        WriteLaneFloat(process, block.m_noteOffsets[CVoiceSection::kVelocity], lane,
                       float(process->m_velocity[lane]) * (1.0f / 127.0f));

    for (int i = 0; i < block.m_vars.GetSize(); i++) {
        auto* var = static_cast<CVar*>(block.m_vars.GetAt(i));
        long long at = (long long)var->GetStorage() + 4LL * lane;
        if (var->GetStorage() < 0 || (long long)var->GetStorage() + var->GetDataSize() > process->GetDataSize())
            continue;
        var->InitValue(data + at);
    }

    for (int i = 0; i < block.m_constOutputs.GetSize(); i++) {
        auto* conn = static_cast<CConnOut*>(block.m_constOutputs.GetAt(i));
        long long at = (long long)conn->m_slot + 4LL * lane;
        if (conn->m_slot < 0 || at + 4 > process->GetDataSize()) continue;
        auto* slot = reinterpret_cast<float*>(data + at);
        // One record per lane of a process, however often the lane starts.
        bool known = false;
        for (int s = 0; s < conn->m_constSlots.GetSize() && !known; s++)
            known = static_cast<CStreamConstSlot*>(conn->m_constSlots.GetAt(s))->m_pSlot == slot;
        if (!known) conn->m_constSlots.Add(new CStreamConstSlot(slot, process, lane));
        *slot = conn->R2L_GetFloat(id);
        process->AddConnector(conn);
    }

    for (int i = 0; i < block.m_insts.GetSize(); i++)
        static_cast<CInstBase*>(block.m_insts.GetAt(i))->InitVoice(id, process, lane);
}

void CInstPolyToMono::StartLane(int, CSoundProcess* process, int lane) {
    if (!process || lane < 0 || lane >= kLaneCount || !m_initBuffer->IsValid() || !CanRun(process)) return;
    int size = process->GetDataSize();
    ScratchBlock copy(size);
    if (!copy.data) return;
    BYTE* data = process->GetData();
    std::memcpy(copy.data, data, size_t(size));
    CEngineLock lock(m_pSynth);
    kv::CallCompiledRoutine(m_initBuffer->Data(), copy.data, 0);
    // Only this voice's float of every slot: the other three voices keep theirs.
    for (int slot = 0; slot < size / 16; slot++)
        std::memcpy(data + slot * 16 + 4 * lane, copy.data + slot * 16 + 4 * lane, 4);
}

void CInstPolyToMono::RunInitCode(int, CSoundProcess* process) {
    if (!process || !m_initBuffer->IsValid() || !CanRun(process)) return;
    CEngineLock lock(m_pSynth);
    kv::CallCompiledRoutine(m_initBuffer->Data(), process->GetData(), 0);
}

// ---- listing ----

CString* CInstPolyToMono::R2L_GetString(CString* result, int, int, CInstBase*) {
    CEngineLock lock(m_pSynth);
    CString text, listing;
    text.Format("Data Size=%d\r\n", m_dataSize);
    text += "***** Init ***** \r\n";
    if (m_initBuffer->IsValid()) DisassembleCode(listing, m_initBuffer->Data(), m_initLength);
    text += listing;
    text += "***** Sample Rate ***** \r\n";
    listing.Empty();
    if (m_mainBuffer->IsValid()) DisassembleCode(listing, m_mainBuffer->Data(), m_mainLength);
    text += listing;
    *result = text;
    return result;
}
