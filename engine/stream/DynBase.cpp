// Stream component base: compiling the assembly text and the compile protocol of the graph.
#include "engine/stream/DynBase.h"
#include <cstring>
#include "catalogue/PinSymbol.h"
#include "codegen/AssCode.h"
#include "codegen/CodeSpace.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/SoundProcess.h"
#include "platform/win/msgsink.h"

// Compiles a component's assembly text into a code object and runs the graph's passes over it.
// Allocation binds the code's variables to slots in the data block, R2L_InitData fills those slots
// lane by lane, and R2L_Compile appends the machine code of one stage behind that of the inputs.
// The code object has to exist before allocation, or its variables get neither a binding nor room.
// Roles follow from the start of a variable's name, so one called index would count as an input.
bool IsInputVarName(const char* name) { return std::strncmp(name, "in", 2) == 0; }
bool IsOutputVarName(const char* name) { return std::strncmp(name, "out", 3) == 0; }
bool IsPinVarName(const char* name) { return IsInputVarName(name) || IsOutputVarName(name); }

namespace {
CString IndexedName(const char* prefix, int n) {
    CString s;
    s.Format("%s%d", prefix, n);
    return s;
}

// The process's data block when [at, at + size) lies inside it, else null.
BYTE* DataAt(CSoundProcess* process, long long at, long long size) {
    if (!process || !process->GetData()) return nullptr;
    // The sum is formed in 64 bits so it cannot wrap for int offsets. A range may end exactly at
    // the block's end: 16 bytes at 48 fit into 64.
    if (at < 0 || size < 0 || at + size > process->GetDataSize()) return nullptr;
    return process->GetData() + at;
}
}  // namespace

CInstDynBase2::CInstDynBase2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {}

CInstDynBase2::~CInstDynBase2() { delete m_pCode; }

CCompiledCode* CInstDynBase2::Compiled(CInstBase* owner, int margin) {
    bool ok = true;
    CCompiledCode* code = CompileEngineText(m_sAsmCode, owner, margin, &ok);
    // The refused text is remembered so that compiling it again shows no second message. Only the
    // latest one is kept, so a changed text is reported anew.
    if (!ok && m_sAsmCode != m_sRefusedText) {
        m_sRefusedText = m_sAsmCode;
        CString text;
        text.Format("CInstDynBase2::CompileCode> error: the code has a statement without machine code (a register "
                    "the instruction does not take, or a jump to a label that is missing or in another stage); "
                    "none of it runs\r\ncaption=%s",
                    m_caption.GetString());
        AfxMessageBox(text);
    }
    return code;
}

CCompiledCode* CInstDynBase2::CompileText(int margin) { return Compiled(this, margin); }

void CInstDynBase2::CompileCode() {
    if (!m_pSynth) return;
    delete m_pCode;
    // Cleared before compiling so that nothing reached from CompileText sees the deleted object.
    m_pCode = nullptr;
    m_pCode = CompileText(20);
}

void CInstDynBase2::CompileShared(CCompiledCode** shared) {
    if (!m_pSynth || !shared) return;
    // The class-wide object belongs to no instance: instances come and go while it stays.
    if (!*shared) *shared = Compiled(nullptr, 0);
    // The instance owns its clone and may delete it, while the object in *shared stays. Only the
    // first call compiles; later instances clone that result, whatever their own text is.
    delete m_pCode;
    m_pCode = nullptr;
    m_pCode = (*shared)->Clone(this);
}

CString CInstDynBase2::GetInputLabel(int inIndex) const {
    CConnIn* in = GetInput(inIndex);
    // A name given to the connector itself takes precedence over the one of its pin symbol.
    if (!in->m_sName.IsEmpty()) return in->m_sName;
    return in->m_pPin ? in->m_pPin->m_sName : CString();
}

void CInstDynBase2::BindInputVar(int storage, int inIndex) {
    if (!m_pCode) return;
    CString label = GetInputLabel(inIndex);
    // The label is tried before the numbered name. Input 1 labelled freq binds the variable freq
    // if the code has one, and otherwise in1; never both.
    if (!label.IsEmpty() && m_pCode->FindVar(label)) {
        m_pCode->BindVar(label, storage);
        return;
    }
    CString name = IndexedName("in", inIndex);
    if (m_pCode->FindVar(name)) m_pCode->BindVar(name, storage);
}

void CInstDynBase2::BindInput(int storage, int inIndex) {
    short index = short(inIndex);
    if (index < 0 || index >= GetInputCount()) AfxThrowInvalidArgException();
    BindInputVar(storage, index);
}

void CInstDynBase2::R2L_AllocateOffsets(int id, int* cursor, int) {
    if (id == m_lastAllocId) return;
    m_lastAllocId = id;
    m_outOffsets.RemoveAll();
    for (int n = 0; n < GetOutputCount(); n++) {
        // The offset is recorded below even when there is no code, so that components downstream
        // can still ask for it.
        if (m_pCode) m_pCode->BindVar(IndexedName("out", n), *cursor);
        m_outOffsets.Add(*cursor);
        *cursor += kSlotSize;
    }
    // The inputs allocate before their offsets are read at the end of this method, because those
    // offsets are the upstream output slots.
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_AllocateOffsets(id, cursor);
    if (!m_pCode) return;
    for (int i = 0; i < m_pCode->GetVarCount(); i++) {
        CVar* var = m_pCode->GetVar(i);
        // Pin variables take no room here: outputs received their slots above, and inputs use
        // those of the upstream outputs.
        if (IsPinVarName(var->GetName())) continue;
        // Other variables advance the cursor by their own size: 64 bytes at 160 leave it at 224.
        m_pCode->BindVar(var->GetName(), *cursor);
        *cursor += var->GetDataSize();
    }
    for (int n = 0; n < GetInputCount(); n++)
        m_pCode->BindVar(IndexedName("in", n), GetInput(n)->R2L_GetOffset());
}

int CInstDynBase2::R2L_GetOffset(int outIndex) {
    // A negative index raises an error, whereas one past the end shows a message and yields 0. The
    // latter also happens before allocation, while the array is still empty.
    if (outIndex < 0) AfxThrowInvalidArgException();
    if (outIndex >= m_outOffsets.GetSize()) {
        CString text;
        text.Format("CInstDynBase2::R2L_GetOffset> error: outIndex>=m_outOffsets.GetSize()\r\ncaption=%s",
                    (const char*)m_caption);
        AfxMessageBox(text);
        return 0;
    }
    return m_outOffsets.GetAt(outIndex);
}

void CInstDynBase2::R2L_Compile(int id, void* dataBlock, int stage, BYTE* buffer, int* position, int) {
    // Each stage has its own last id, so one id can serve all stages in turn while a component
    // shared by several paths emits its code once per stage.
    if (stage < 0 || stage >= kStageCount || m_lastStageId[stage] == id) return;
    m_lastStageId[stage] = id;
    for (int n = 0; n < GetInputCount(); n++)
        GetInput(n)->R2L_Compile(id, dataBlock, stage, buffer, position);
    if (m_pCode && m_pCode->GetLength(stage) > 0)
        EmitCode(buffer, position, m_pCode->GetBuffer(stage), m_pCode->GetLength(stage));
}

int CInstDynBase2::R2L_GetCodeSize(int id, int stage, int) {
    // This is the same id store that R2L_Compile uses, so measuring and compiling need different
    // ids. A repeated visit adds 0, which keeps shared upstream code from being counted twice.
    if (stage < 0 || stage >= kStageCount || m_lastStageId[stage] == id) return 0;
    m_lastStageId[stage] = id;
    int size = 0;
    for (int n = 0; n < GetInputCount(); n++) size += GetInput(n)->R2L_GetCodeSize(id, stage);
    if (m_pCode) size += m_pCode->GetLength(stage);
    return size;
}

void CInstDynBase2::R2L_InitSound(int id, CVoiceSection* voiceBlock, int) {
    if (id == m_lastInitSoundId) return;
    m_lastInitSoundId = id;
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_InitSound(id, voiceBlock);
    if (!voiceBlock) return;
    voiceBlock->m_insts.Add(this);
    if (!m_pCode) return;
    for (int i = 0; i < m_pCode->GetVarCount(); i++) {
        CVar* var = m_pCode->GetVar(i);
        // Input variables are left out because their slots belong to the upstream component, which
        // registers its own.
        if (!IsInputVarName(var->GetName())) voiceBlock->m_vars.Add(var);
    }
}

void CInstDynBase2::InitVoice(int id, CSoundProcess* process, int lane) {
    // Only the hook runs here; the variables themselves were handed to the voice section in
    // R2L_InitSound.
    if (process && lane >= 0 && lane < 4) OnInitData(id, process, lane, 0);
}

void CInstDynBase2::R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) {
    // Id and lane are compared together, so one id can initialise lanes 0 to 3 in four calls,
    // while a repeat for the same lane is ignored.
    if (id == m_lastInitDataId && lane == m_lastInitDataLane) return;
    m_lastInitDataId = id;
    m_lastInitDataLane = lane;
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_InitData(id, process, lane);
    if (m_pCode && lane >= 0 && lane < 4) {
        for (int i = 0; i < m_pCode->GetVarCount(); i++) {
            CVar* var = m_pCode->GetVar(i);
            // An input's slot is the upstream output, already initialised by the loop over the
            // inputs; writing it here would overwrite that value.
            if (IsInputVarName(var->GetName())) continue;
            // All of the variable's slots must lie inside the block.
            if (BYTE* slot = DataAt(process, var->GetStorage(), var->GetDataSize()))
                var->InitValue(slot + 4 * lane);
        }
    }
    // Runs after the variables have their initial values, so an override can replace them. It is
    // also called without code or with a lane outside 0 to 3.
    OnInitData(id, process, lane, outIndex);
}

void CInstDynBase2::R2L_GetProcessInsts(int id, CPtrArray* list, int) {
    if (id == m_lastProcessInstsId) return;
    m_lastProcessInstsId = id;
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_GetProcessInsts(id, list);
}

// Adds nothing to the list itself; it hands the request on to whatever the outputs feed.
void CInstDynBase2::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    if (id == m_lastCompileInstsId) return;
    m_lastCompileInstsId = id;
    for (int n = 0; n < GetOutputCount(); n++) GetOutput(n)->L2R_GetCompileInsts(id, list);
}

void CInstDynBase2::L2R_Compile(int id, int) {
    if (id == m_lastCompileId) return;
    m_lastCompileId = id;
    for (int n = 0; n < GetOutputCount(); n++) GetOutput(n)->L2R_Compile(id);
}

void CInstDynBase2::L2R_OffsetChange(int, int inIndex) {
    // Rebinds this one input to its new offset without a new allocation, by label or number as
    // BindInputVar decides.
    BindInputVar(GetInput(inIndex)->R2L_GetOffset(), inIndex);
}
