// Code-test base: stage texts in the template syntax, assembled at every compile.
#include "engine/stream/CodeTest.h"
#include <cstdint>
#include <cstring>
#include <vector>
#include "codegen/Assembler.h"
#include "codegen/CodeSpace.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/SoundProcess.h"
#include "platform/win/msgsink.h"

namespace {
// Contributes code to the graph's compile passes by assembling stage texts on the spot. Allocation
// must come first, since it fixes the slots that the data passes write and that the assembler's
// name table refers to. R2L passes travel on through the inputs and L2R passes through the
// outputs, and each stores the id it last served so that a component reached by several paths acts
// once. Writes outside the data block are dropped.
void Put32(CSoundProcess* process, long long at, int32_t value) {
    if (!process || !process->GetData() || at < 0 || at + 4 > process->GetDataSize()) return;
    std::memcpy(process->GetData() + at, &value, 4);
}

// Assembles text and appends it at buffer + *position within the buffer's registered capacity.
void AssembleInto(const CString& text, CStringArray* names, CDWordArray* offsets, BYTE* buffer, int* position) {
    // The size is asked for first to dimension the scratch buffer; a text that gives no code
    // leaves *position alone.
    int size = CAssembler::GetCodeSize(text);
    if (size <= 0) return;
    std::vector<BYTE> code(static_cast<size_t>(size));
    int at = 0;
    CAssembler::AssembleWide(text, names, offsets, code.data(), &at, size);
    EmitCode(buffer, position, code.data(), size);
}
}  // namespace

CInstMonoTest::CInstMonoTest(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {}

CInstMonoTest::~CInstMonoTest() {
    // The array holds plain pointers, so the objects are deleted before it is emptied.
    for (CObject* o : m_namedValues) delete o;
    m_namedValues.RemoveAll();
}

void CInstMonoTest::AddNamedValue(const char* name, int value) { m_namedValues.Add(new CNamedInt(name, value)); }

void CInstMonoTest::R2L_AllocateOffsets(int id, int* cursor, int) {
    // A second arrival under the same id must not move the cursor, or the slots already handed out
    // would change.
    if (id == m_lastAllocId) return;
    m_lastAllocId = id;
    m_outOffsets.RemoveAll();
    for (int n = 0; n < GetOutputCount(); n++) {
        // With the cursor at 64, two outputs get 64 and 80, and the inputs go on allocating from
        // 96.
        m_outOffsets.Add(DWORD(*cursor));
        *cursor += 16;
    }
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_AllocateOffsets(id, cursor);
    for (int i = 0; i < m_namedValues.GetSize(); i++) {
        GetNamedValue(i)->m_slot = *cursor;
        *cursor += 16;
    }
}

int CInstMonoTest::R2L_GetOffset(int outIndex) { return m_outOffsets.GetAt(outIndex); }

void CInstMonoTest::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (id == m_lastInitDataId) return;
    m_lastInitDataId = id;
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_InitData(id, process, lane);
    WriteLane(process, lane);
}

void CInstMonoTest::WriteLane(CSoundProcess* process, int lane) {
    // A slot is 16 bytes, four lanes of 4 bytes each. For lane 2 a value in slot 96 is written at
    // byte 104.
    if (lane < 0 || lane > 3) return;
    for (int i = 0; i < m_namedValues.GetSize(); i++) {
        CNamedInt* v = GetNamedValue(i);
        Put32(process, (long long)v->m_slot + 4 * lane, v->m_value);
    }
    for (int n = 0; n < m_outOffsets.GetSize(); n++) Put32(process, (long long)m_outOffsets.GetAt(n) + 4 * lane, 0);
}

void CInstMonoTest::R2L_InitSound(int id, CVoiceSection* voiceBlock, int) {
    if (id == m_lastInitSoundId) return;
    m_lastInitSoundId = id;
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_InitSound(id, voiceBlock);
    // Added after the inputs have been visited, so upstream components stand earlier in the
    // section's list. A null section still lets the pass travel on.
    if (voiceBlock) voiceBlock->m_insts.Add(this);
}

void CInstMonoTest::InitVoice(int, CSoundProcess* process, int lane) { WriteLane(process, lane); }

void CInstMonoTest::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    if (id == m_lastCompileInstsId) return;
    m_lastCompileInstsId = id;
    for (int n = 0; n < GetOutputCount(); n++) GetOutput(n)->L2R_GetCompileInsts(id, list);
}

void CInstMonoTest::L2R_Compile(int id, int) {
    if (id == m_lastCompileId) return;
    m_lastCompileId = id;
    for (int n = 0; n < GetOutputCount(); n++) GetOutput(n)->L2R_Compile(id);
}

void CInstMonoTest::R2L_GetProcessInsts(int id, CPtrArray* list, int) {
    if (id == m_lastProcessInstsId) return;
    m_lastProcessInstsId = id;
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_GetProcessInsts(id, list);
}

void CInstMonoTest::R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position, int) {
    if (stage < 1 || stage > 3) AfxMessageBox("CInstMonoTest::R2L_Compile> stage error");
    // The range test comes before the lookup because m_lastStageId has four entries. Stage 0 is
    // passed upstream but has no text here.
    if (stage < 0 || stage > 3 || m_lastStageId[stage] == id) return;
    m_lastStageId[stage] = id;
    // Upstream code is emitted first, so the input values are computed before this component's
    // code reads them.
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_Compile(id, dataBlock, stage, buffer, position);

    // Slots keep their full offsets: a data block is larger than 64 KiB.
    CStringArray names;
    CDWordArray offsets;
    // Names and offsets are parallel arrays: each name must be added together with its offset, or
    // later names would refer to the wrong slots.
    for (int i = 0; i < m_namedValues.GetSize(); i++) {
        names.Add(GetNamedValue(i)->m_name);
        offsets.Add(DWORD(GetNamedValue(i)->m_slot));
    }
    CString name;
    for (int n = 0; n < m_outOffsets.GetSize(); n++) {
        name.Format("out%d", n);
        names.Add(name);
        offsets.Add(m_outOffsets.GetAt(n));
    }
    for (int n = 0; n < GetInputCount(); n++) {
        name.Format("in%d", n);
        names.Add(name);
        // An input has no slot of its own here; its name refers to the offset reported by the
        // connector.
        offsets.Add(DWORD(GetInput(n)->R2L_GetOffset()));
    }
    const CString* text = stage == 1 ? &m_sStage1 : stage == 2 ? &m_sStage2 : stage == 3 ? &m_sStage3 : nullptr;
    if (text && (stage == 1 || !text->IsEmpty())) AssembleInto(*text, &names, &offsets, buffer, position);
}

void CInstMonoTest::L2R_TestData(int id, int x, int) {
    if (id == m_lastTestDataId) return;
    m_lastTestDataId = id;
    for (int n = 0; n < GetOutputCount(); n++) GetOutput(n)->L2R_TestData(id, x);
}

// Keeps its own id, so a preceding L2R_TestData with the same id does not block it.
void CInstMonoTest::L2R_TestData2(int id, int x, int y, int) {
    if (id == m_lastTestData2Id) return;
    m_lastTestData2Id = id;
    for (int n = 0; n < GetOutputCount(); n++) GetOutput(n)->L2R_TestData2(id, x, y);
}
