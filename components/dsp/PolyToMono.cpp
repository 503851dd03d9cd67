// Poly to Mono: the section it closes (its slots, its compile, its process list and listing) and
// voice initialisation for MIDI to Poly; the routines themselves are the voice engine's
// (engine/SectionRoutines.cpp).
#include "components/dsp/PolyToMono.h"
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>
#include "codegen/Disasm.h"
#include "codegen/Var.h"
#include "components/dsp/Biquad.h"
#include "components/dsp/EngineLock_p.h"
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/StreamMath.h"
#include "components/dsp/TextStream.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/SupportRecords.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace {
const int kPolyPinCode = 5;

void WriteLaneFloat(CSoundProcess* process, int offset, int lane, float value) {
    long long at = (long long)offset + 4LL * lane;
    if (offset < 0 || at + 4 > process->GetDataSize()) return;
    std::memcpy(process->GetData() + at, &value, 4);
}

// The bytes of a scratch block for size bytes of a process's block: whole slots, at least the
// fixed ones.
size_t ScratchBytes(int size) { return (size_t(size < kFirstDataOffset ? kFirstDataOffset : size) + 15) & ~size_t(15); }

// Components that read their inputs in their per-sample text alone (no init stage, nothing in
// C++) and keep their outputs in their own slots: the arithmetic and the low-pass filters.
CInstDynBase2* TextOnly(CInstBase* c) {
    if (dynamic_cast<CInstStreamOp*>(c) || dynamic_cast<CInstLowPassFilter*>(c) ||
        dynamic_cast<CInstFilterCoefficients*>(c) || dynamic_cast<CInstLowPassFilterCoeffInputs*>(c))
        return static_cast<CInstDynBase2*>(c);
    return nullptr;
}
}  // namespace

CInstPolyToMono::CInstPolyToMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_pVoiceBlock(new CVoiceSection) {
    if (m_pSynth) m_pSynth->AddPolyToMono(this);
    ReserveRoom(m_processes, CSoundProcessPool::kListRoom);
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
    LaneScratch(m_dataSize);
}

BYTE* CInstPolyToMono::LaneScratch(int size) {
    const size_t bytes = ScratchBytes(size);
    if (m_laneScratch.size() < bytes + 15) m_laneScratch.resize(bytes + 15);
    BYTE* block = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(m_laneScratch.data()) + 15) & ~uintptr_t(15));
    if (size < 0) size = 0;
    std::memset(block + size, 0, bytes - size_t(size));
    return block;
}

// ---- section routines ----

// The section's text-only components are those reached from the input through links between
// text-only components alone; a slot of one of their outputs, or of a text component's that
// feeds one of them, is read by nothing but the routine when every link from that output ends
// at a single-link input of one of them.
// Anything else on the way (a module, a display, a tap, C++) keeps the slot read from outside.
std::set<int> CInstPolyToMono::SlotsReadInSection() const {
    std::set<CInstBase*> section;
    std::vector<CInstBase*> todo;
    auto visit = [&](CConnIn* in) {
        for (int i = 0; in && i < in->GetLinkCount(); i++) {
            CLink* link = in->GetLink(i);
            CInstBase* owner = link && link->m_pOut ? link->m_pOut->m_pOwner : nullptr;
            if (TextOnly(owner) && section.insert(owner).second) todo.push_back(owner);
        }
    };
    if (GetInputCount() > 0) visit(GetInput(0));
    while (!todo.empty()) {
        CInstBase* c = todo.back();
        todo.pop_back();
        for (int n = 0; n < c->GetInputCount(); n++) visit(c->GetInput(n));
    }
    // The outputs of those, and of the text components that feed them (an oscillator: its text
    // is all it does, so its slots are read by its links alone).
    std::set<CInstBase*> writers(section);
    for (CInstBase* c : section)
        for (int n = 0; n < c->GetInputCount(); n++)
            for (int i = 0; i < c->GetInput(n)->GetLinkCount(); i++) {
                CLink* link = c->GetInput(n)->GetLink(i);
                CInstBase* owner = link && link->m_pOut ? link->m_pOut->m_pOwner : nullptr;
                if (dynamic_cast<CInstTextStream*>(owner)) writers.insert(owner);
            }
    std::set<int> slots;
    for (CInstBase* c : writers) {
        auto* stream = static_cast<CInstDynBase2*>(c);  // text-only or a text component: both are
        for (int n = 0; n < c->GetOutputCount() && n < stream->m_outOffsets.GetSize(); n++) {
            CConnOut* out = c->GetOutput(n);
            const int slot = stream->m_outOffsets.GetAt(n);
            bool inside = out->GetLinkCount() > 0 && out->R2L_GetOffset() == slot;
            for (int i = 0; i < out->GetLinkCount() && inside; i++) {
                CLink* link = out->GetLink(i);
                CConnIn* in = link ? link->m_pIn : nullptr;
                inside = in && in->GetLinkCount() == 1 && section.count(in->m_pOwner) > 0;
            }
            if (inside) slots.insert(slot);
        }
    }
    return slots;
}

void CInstPolyToMono::BuildSections(int id, BYTE* dataBlock) {
    BuildRoutines(m_pSynth, id, dataBlock, SectionInput(), m_monoSlot);
}

// The section's own slots that only the routine reads, and the poly slot too when its one link
// is to this component: the summing code reads it right after the component that writes it.
std::set<int> CInstPolyToMono::SlotsOnlyTheRoutineReads(int poly) const {
    std::set<int> unread = SlotsReadInSection();
    if (poly >= 0 && GetInput(0)->GetLinkCount() == 1) {
        CLink* link = GetInput(0)->GetLink(0);
        CConnOut* out = link ? link->m_pOut : nullptr;
        if (out && out->GetLinkCount() == 1 && TextOnly(out->m_pOwner)) unread.insert(poly);
    }
    return unread;
}

void CInstPolyToMono::vCompile(int id, BYTE* dataBlock) {
    {
        CEngineLock lock(m_pSynth);
        BuildSections(id, dataBlock);
        if (m_pVoiceBlock && m_pSynth) {
            m_pVoiceBlock->Clear();
            if (GetInputCount() > 0) GetInput(0)->R2L_InitSound(id, m_pVoiceBlock.get());
            TakeLayout(*m_pVoiceBlock);
            // Records ready for the lanes that read outputs as stream constants.
            const int records = kLaneCount * CSoundProcessPool::kRecordRoom;
            for (int i = 0; i < m_pVoiceBlock->m_constOutputs.GetSize(); i++)
                static_cast<CConnOut*>(m_pVoiceBlock->m_constOutputs.GetAt(i))->ReserveStreamConstSlots(records);
        }
    }
    if (m_pSynth && GetOutputCount() > 1) GetOutput(1)->L2R_TriggerId(m_pSynth->m_nextId);
}

void CInstPolyToMono::L2R_Compile(int id, int) {
    if (id == m_passId || !m_pSynth) return;
    m_passId = id;
    {
        CEngineLock lock(m_pSynth);
        BuildSections(id, MainDataBlock(m_pSynth, nullptr));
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

void CInstPolyToMono::R2L_Compile(int id, void* dataBlock, int, BYTE* code, int* position, int) {
    if (id == m_compileId || GetInputCount() == 0) return;
    m_compileId = id;
    const int poly = GetInput(0)->R2L_GetOffset();
    if (poly < 0 || m_monoSlot < 0) return;
    EmitSumming(m_pSynth, dataBlock, m_monoSlot, code, position);
}

// ---- processes ----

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
        if (!known) conn->AddStreamConstSlot(slot, process, lane);
        *slot = conn->R2L_GetFloat(id);
        process->AddConnector(conn);
    }

    for (int i = 0; i < block.m_insts.GetSize(); i++)
        static_cast<CInstBase*>(block.m_insts.GetAt(i))->InitVoice(id, process, lane);
}

void CInstPolyToMono::StartLane(int, CSoundProcess* process, int lane) {
    if (!process || lane < 0 || lane >= kLaneCount || !m_initBuffer->IsValid() || !CanRun(process)) return;
    CEngineLock lock(m_pSynth);
    // The section's code reaches no slot beyond its data size: the init routine runs on a copy of
    // that much of the block (with the fixed slots), and the slots beyond keep their values.
    const int size = std::min(process->GetDataSize(), std::max(m_dataSize, kFirstDataOffset));
    BYTE* copy = LaneScratch(size);
    BYTE* data = process->GetData();
    std::memcpy(copy, data, size_t(size));
    kv::CallCompiledRoutine(m_initBuffer->Data(), copy, 0);
    // Only this voice's float of every slot: the other three voices keep theirs.
    for (int slot = 0; slot < size / 16; slot++)
        std::memcpy(data + slot * 16 + 4 * lane, copy + slot * 16 + 4 * lane, 4);
}

void CInstPolyToMono::RunInitCode(int, CSoundProcess* process) {
    if (!process || !m_initBuffer->IsValid() || !CanRun(process)) return;
    CEngineLock lock(m_pSynth);
    kv::CallCompiledRoutine(m_initBuffer->Data(), process->GetData(), 0);
}

// ---- voices kept across a compile ----

void CInstPolyToMono::CarryVoices() {
    if (!m_pSynth) return;
    CEngineLock lock(m_pSynth);
    CSectionRoutines::CarryVoices(m_pSynth, this);
}

// ---- listing ----

CString* CInstPolyToMono::R2L_GetString(CString* result, int, int, CInstBase*) {
    CEngineLock lock(m_pSynth);
    CString text;
    text.Format("Data Size=%d\r\n", m_dataSize);
    const struct {
        const char* title;
        const kv::ExecBuffer& buffer;
        int length;
    } routines[] = {
        {"Init", *m_initBuffer, GetInitSectionLength()},
        {"Sample Rate", *m_mainBuffer, GetMainSectionLength()},
        {"Sample Rate, between control-rate samples", *m_betweenBuffer, GetBetweenSectionLength()},
        {"Sample Rate, steady", *m_steadyBuffer, GetSteadySectionLength()},
        {"Sample Rate, steady, between control-rate samples", *m_steadyBetweenBuffer,
         GetSteadyBetweenSectionLength()},
        {"Sample Rate, steady, lane 0 alone", *m_soleBuffer, GetSoleSectionLength()},
        {"Sample Rate, steady, lane 0 alone, between control-rate samples", *m_soleBetweenBuffer,
         GetSoleBetweenSectionLength()},
        {"Sample Rate, steady, one process", *m_singleBuffer, GetSingleSectionLength()},
        {"Sample Rate, steady, one process, between control-rate samples", *m_singleBetweenBuffer,
         GetSingleBetweenSectionLength()},
    };
    for (const auto& r : routines) {
        CString listing;
        text.AppendFormat("***** %s ***** \r\n", r.title);
        if (r.buffer.IsValid()) DisassembleCode(listing, r.buffer.Data(), r.length);
        text += listing;
    }
    *result = text;
    return result;
}
