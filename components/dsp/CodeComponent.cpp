// The code component: modes, pins from declarations, the stream protocol, its record, and the
// box it draws in the schematic.
#include "components/dsp/CodeComponent.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "catalogue/PinSymbol.h"
#include "codegen/AssCode.h"
#include "codegen/CodeLang.h"
#include "codegen/EventCode.h"
#include "components/dsp/Registration.h"
#include "engine/AppSettings.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/EditorWindow.h"
#include "catalogue/DrawHelpers.h"
#include "engine/InstCustom.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace {
// Turns source text into machine code for a schematic box whose pins follow the declarations in
// that code. An edit or a new value string goes through CompileEvents, which compiles m_sAsmCode
// and replaces m_pCode, and RebuildPins then fits the pins to the result. For playback
// R2L_AllocateOffsets must come first, because R2L_InitSound and R2L_InitData use the storage it
// binds; each drops a visit it has just handled, so shared links do no double work. Output 0
// announces code changes, and the declared outputs start at pin 1.
const int kStreamCode = 39;

// Where the code pass of text stopped at offset: the line (from 1) and the statement there, past
// blanks and comments, up to its ";" or the end of its line (cut after 60 characters).
void StatementAt(const CString& text, int offset, int* line, std::string* statement)
{
    const char* p = text.GetString();
    const int n = text.GetLength();
    // The offset is clamped to the text, so a position outside it yields the first statement or an
    // empty one instead of a read out of bounds.
    int at = offset < 0 ? 0 : offset > n ? n : offset;
    for (bool skipped = true; skipped && at < n;) {
        skipped = true;
        if (p[at] == ' ' || p[at] == '\t' || p[at] == '\r' || p[at] == '\n' || p[at] == '\v' || p[at] == '\f') {
            at++;
        } else if (p[at] == '/' && at + 1 < n && p[at + 1] == '/') {
            while (at < n && p[at] != '\n') at++;
        } else if (p[at] == '/' && at + 1 < n && p[at + 1] == '*' && std::strstr(p + at + 2, "*/")) {
            // Continues behind the closing mark. A block comment that is never closed does not
            // enter this branch and is reported as the statement itself.
            at = int(std::strstr(p + at + 2, "*/") - p) + 2;
        } else {
            skipped = false;
        }
    }
    *line = 1;
    for (int i = 0; i < at; i++)
        if (p[i] == '\n') ++*line;
    int end = at;
    while (end < n && p[end] != ';' && p[end] != '\n' && p[end] != '\r') end++;
    if (end < n && p[end] == ';') end++;
    statement->assign(p + at, size_t(end - at));
    // 57 characters plus the three dots make exactly the limit of 60.
    if (statement->size() > 60) statement->replace(57, std::string::npos, "...");
}

const int kTemplateCode = PinCode::Template;
// Largest text area, in grid squares: the schematic has 256 of them each way.
const float kMaxBoxSize = 255.0f;

// A declared pin code that has no pin symbol (from a damaged stored record) is shown and
// linked as a Template pin.
int UsableCode(int code)
{
    // Both tables must have an entry, so one check serves inputs and outputs alike. The range test
    // has to come first because it guards the two table lookups.
    if (code >= 0 && code < 100 && g_inPinSymbols[code] && g_outPinSymbols[code]) return code;
    return kTemplateCode;
}

void SetInPin(CConnIn* in, int code)
{
    // The code is replaced before it is stored, so m_code and m_pPin always describe the same
    // symbol.
    code = UsableCode(code);
    in->m_code = code;
    in->m_pPin = g_inPinSymbols[code];
}

void SetOutPin(CConnOut* out, int code)
{
    code = UsableCode(code);
    out->m_code = code;
    out->m_pPin = g_outPinSymbols[code];
}

// ---- what event code does with its owner's outputs ----

CInstCode* AsCode(CInstBase* owner) { return dynamic_cast<CInstCode*>(owner); }

void CallOutTrigger(CInstBase* owner, const char* name)
{
    // Owners of another class are ignored. Every output with the given name is triggered, each
    // with a fresh id, so that one trigger is not taken for a repeat of another.
    if (!AsCode(owner)) return;
    for (int k = 0; k < owner->GetOutputCount(); k++)
        if (owner->GetOutput(k)->m_sName == name) owner->GetOutput(k)->L2R_TriggerId(owner->NextId());
}

void SendMidiEvent(CInstBase* owner, const char* name, BYTE status)
{
    if (!AsCode(owner)) return;
    for (int k = 0; k < owner->GetOutputCount(); k++)
        if (owner->GetOutput(k)->m_sName == name)
            owner->GetOutput(k)->L2R_MidiEvent(owner->NextId(), short(status), 0, 64, 100);
}

void InstallEventServices()
{
    CCompiledCodeServices& s = CompiledCodeServices();
    s.callOutTrigger = &CallOutTrigger;
    s.sendMidiEvent = &SendMidiEvent;
}

// A box size from a record or an edit: at least one grid square, at most the schematic.
float BoxSize(float v)
{
    // NaN fails both comparisons and would be returned unchanged without the isfinite test.
    // Infinite values also become 1 and not the maximum.
    if (!std::isfinite(v) || v < 1.0f) return 1.0f;
    return v > kMaxBoxSize ? kMaxBoxSize : v;
}

void Fill(Gdiplus::Graphics* g, Gdiplus::ARGB colour, float x, float y, float w, float h)
{
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    g->FillRectangle(&brush, x, y, w, h);
}
}  // namespace

// ---- construction ------------------------------------------------------------------------------

CInstCode::CInstCode(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y), m_editWnd(this), m_renderWnd(this)
{
    InstallEventServices();
}

CInstCode::~CInstCode()
{
    // Spare pins have been taken out of m_inputs and m_outputs, so this object has to delete them
    // itself. The lists hold CObject pointers, hence the casts back to the pin classes.
    for (CObject* o : m_spareIns) delete static_cast<CConnIn*>(o);
    for (CObject* o : m_spareOuts) delete static_cast<CConnOut*>(o);
    m_spareIns.RemoveAll();
    m_spareOuts.RemoveAll();
}

CString* CInstCode::GetName(CString* result)
{
    static const char* const names[] = {"Assembler", "", "Code", "Events"};
    *result = m_nMode >= 0 && m_nMode < 4 ? names[m_nMode] : "";
    return result;
}

CString* CInstCode::GetDescription(CString* result)
{
    switch (m_nMode) {
    case kModeAssembler:
        *result = "Allows you to create a component using x86 compatible assembly language.\nInputs and outputs "
                  "can be created and code can be written to process input data and send it to the outputs\n"
                  "WARNING: incorrect assembler code can cause the application to crash";
        break;
    case kModeCode:
        *result = "Allows you to create a component using our high-level programming language\nInputs and "
                  "outputs can be created and code can be written to process input data and send it to the "
                  "outputs";
        break;
    default: result->Empty(); break;
    }
    return result;
}

void CInstCode::NotifyCodeOutput()
{
    if (m_pSynth && GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(NextId());
}

// ---- source and compiling ----------------------------------------------------------------------

void CInstCode::DeriveAssemblerText(bool notify)
{
    // The Assembler mode uses the source as it stands and the Code mode translates it. In the
    // other modes m_sAsmCode is left as it is, because the source is not what it is made from.
    if (m_nMode == kModeAssembler) {
        m_sAsmCode = m_sSource;
    } else if (m_nMode == kModeCode) {
        m_sAsmCode = CString("") + CAssEasyCode::Translate(m_sSource);
        if (notify) NotifyCodeOutput();
    }
}

void CInstCode::SetSource(const CString& text)
{
    // The order matters: the assembler text is derived from the new source, CompileEvents compiles
    // that text, and RebuildPins reads the declarations of the resulting code. The text goes to
    // both windows before they are recoloured.
    m_sSource = text;
    DeriveAssemblerText(true);
    m_editWnd.SetText(m_sSource);
    m_renderWnd.SetText(m_sSource);
    CompileEvents();
    m_editWnd.RecolourIfEnabled();
    m_renderWnd.RecolourIfEnabled();
    NotifyCodeOutput();
    RebuildPins(false);
}

void CInstCode::ReplaceCode(CCompiledCode* code)
{
    // Takes ownership of the new code. Once R2L_InitSound has handed pointers to the old code's
    // variables to a voice section, deleting that code would leave them dangling, so it is parked
    // in m_retiredCode until the next R2L_InitSound.
    if (m_pCode && m_varsInVoiceSection) m_retiredCode.emplace_back(m_pCode);
    else delete m_pCode;
    m_pCode = code;
    m_varsInVoiceSection = false;
}

void CInstCode::CompileEvents()
{
    // Without an engine nothing is compiled and the present m_pCode stays.
    if (!m_pSynth) return;
    bool ok = false;
    int stoppedAt = -1;
    ReplaceCode(CompileAssemblerText(m_sAsmCode, this, 20, &ok, &stoppedAt));
    // The refused text is remembered, so compiling the same text again does not bring up the same
    // message box again. A different text that fails is reported.
    if ((!ok || stoppedAt >= 0) && m_sAsmCode != m_lastRefused) {
        m_lastRefused = m_sAsmCode;
        // Where the code pass stopped, as a line of the text the user wrote or, in the other
        // modes, of the assembler text made from it.
        CString where;
        std::string statement;
        if (stoppedAt >= 0) {
            int line = 0;
            StatementAt(m_sAsmCode, stoppedAt, &line, &statement);
            where.Format(m_nMode == kModeAssembler ? ", line %d" : ", line %d of its assembler text", line);
        }
        CString text;
        if (!ok) {
            // The code pass left the stages empty: nothing of this text runs.
            if (stoppedAt >= 0)
                text.Format("Code component %s%s: \"%s\" has no machine code (a jump to an unknown label, or a "
                            "register the instruction does not take); the code is not run",
                            m_caption.GetString(), where.GetString(), statement.c_str());
            else
                text.Format("Code component %s: a statement of its code has no machine code (a jump to an unknown "
                            "label, or a register the instruction does not take); the code is not run",
                            m_caption.GetString());
        } else {
            // The parse ended in front of a statement the language does not have: what came
            // before it runs, nothing from it on.
            text.Format("Code component %s%s: \"%s\" is no statement of the language; the code from there on "
                        "is not run",
                        m_caption.GetString(), where.GetString(), statement.c_str());
        }
        AfxMessageBox(text, MB_OK);
    }
    // This may swap m_pCode for an empty object, so the lines below must use the member and not a
    // pointer taken before the call.
    CheckDataSize();
    if (m_nMode == kModeEvents) {
        // The new object needs its event source before the split, and the declarations are read
        // only after the split.
        m_pCode->m_source = m_sSource;
        CAssCodeSplitter::Split(m_pCode);
        CAssEventGlobal::GetDeclarations(m_pCode->m_declarations, m_pCode);
        NotifyCodeOutput();
    }
}

void CInstCode::CheckDataSize()
{
    if (!m_pCode) return;
    // A 64-bit sum, so that many large variables cannot overflow it and slip under the limit. A
    // total of exactly kMaxDataSize is still accepted.
    long long size = 0;
    for (int i = 0; i < m_pCode->GetVarCount(); i++) size += m_pCode->GetVar(i)->GetDataSize();
    if (size <= kMaxDataSize) return;
    // Keep the declarations, so that the pins and their links stay; drop code and variables.
    auto* empty = new CCompiledCode(this, 0, 0, 0, 0);
    empty->m_inNames.Copy(m_pCode->m_inNames);
    empty->m_inTypes.Copy(m_pCode->m_inTypes);
    empty->m_outNames.Copy(m_pCode->m_outNames);
    empty->m_outTypes.Copy(m_pCode->m_outTypes);
    // Has to follow the copying, since it may delete the old code whose name and type lists are
    // read above.
    ReplaceCode(empty);
    CString text;
    text.Format("Code component %s: its variables need more than %d bytes of data; the code is not run",
                m_caption.GetString(), kMaxDataSize);
    AfxMessageBox(text, MB_OK);
}

bool CInstCode::IsInputName(const char* name) const
{
    if (!m_pCode) return false;
    for (int i = 0; i < m_pCode->m_inNames.GetSize(); i++)
        if (m_pCode->m_inNames.GetAt(i) == name) return true;
    return false;
}

bool CInstCode::IsOutputName(const char* name) const
{
    if (!m_pCode) return false;
    for (int i = 0; i < m_pCode->m_outNames.GetSize(); i++)
        if (m_pCode->m_outNames.GetAt(i) == name) return true;
    return false;
}

// ---- pins --------------------------------------------------------------------------------------

bool CInstCode::IsShownModule() const { return m_pSynth && m_pParent && m_pSynth->m_pCurrentModule == m_pParent; }

void CInstCode::ShowPins()
{
    // Pins are refreshed only while the module that contains this component is the one on display.
    if (IsShownModule()) m_pSynth->ShowInEditor(this, true, true);
}

void CInstCode::AddInput(int code)
{
    const int count = GetInputCount();
    CConnIn* in;
    // Removed pins are put at the front of the spare list and taken from the front again. If input
    // 4 and then input 3 were removed, the list holds 3, 4, and they come back in their old order.
    if (m_spareIns.GetSize() > 0) {
        in = static_cast<CConnIn*>(m_spareIns.GetAt(0));
        m_spareIns.RemoveAt(0);
    } else {
        in = new CConnIn(this, 0, 2 * count + 3, code);
    }
    SetInPin(in, code);
    // The new pin is appended, so its index equals the count before it was added.
    in->m_index = BYTE(count);
    m_inputs.Add(in);
}

void CInstCode::AddOutput(int code)
{
    const int count = GetOutputCount();
    CConnOut* out;
    if (m_spareOuts.GetSize() > 0) {
        out = static_cast<CConnOut*>(m_spareOuts.GetAt(0));
        m_spareOuts.RemoveAt(0);
    } else {
        out = new CConnOut(this, int(m_fWidth + 2.0f), 2 * count + 1, code);
    }
    SetOutPin(out, code);
    out->m_index = BYTE(count);
    m_outputs.Add(out);
}

void CInstCode::RemoveLastInput()
{
    const int count = GetInputCount();
    if (count == 0) return;
    CConnIn* last = GetInput(count - 1);
    // A linked pin is kept so that the user's link survives; it only loses its declared type. The
    // caller recognises this case by the unchanged input count.
    if (last->GetLinkCount() > 0) {
        SetInPin(last, kTemplateCode);
        return;
    }
    m_inputs.RemoveAt(count - 1);
    m_spareIns.InsertAt(0, last);
}

void CInstCode::RebuildPins(bool keepExcess)
{
    // Brings the pins in line with the declarations of m_pCode: missing ones are added, surplus
    // ones removed from the end, and the declared ones renamed and retyped. With keepExcess the
    // surplus stays, which LoadData needs while the links of the record have not yet been made.
    if (!m_pCode) return;
    const int declaredIns = m_pCode->m_inNames.GetSize();
    const int declaredOuts = m_pCode->m_outNames.GetSize();
    bool changed = false;

    while (GetInputCount() < declaredIns) {
        // The current count is also the index of the next declaration without a pin: with 2 pins
        // and 4 declared inputs, types 2 and 3 are used.
        AddInput(m_pCode->m_inTypes.GetAt(GetInputCount()));
        changed = true;
    }
    if (!keepExcess)
        for (int n = GetInputCount() - declaredIns; n > 0; n--) {
            const int before = GetInputCount();
            RemoveLastInput();
            changed = true;
            if (GetInputCount() == before) break;  // a linked pin stays, and so do the ones before it
        }
    for (int i = 0; i < declaredIns; i++) {
        int code = m_pCode->m_inTypes.GetAt(i);
        // A stream declaration leaves the actual type open, so the pin gets the type currently
        // settled for this component's streams.
        if (code == kStreamCode) code = m_nStreamType;
        CConnIn* in = GetInput(i);
        const CString& name = m_pCode->m_inNames.GetAt(i);
        // The old symbol is kept for the comparison below, because SetInPin overwrites it.
        CPinSymbolIn* pin = in->m_pPin;
        in->m_index = BYTE(i);
        SetInPin(in, code);
        if (in->m_sName != name || in->m_pPin != pin) changed = true;
        in->m_sName = name;
        // Announces the type to what is linked to the input. Each call gets its own id, as
        // receivers such as this class ignore an id they have just handled.
        in->R2L_SetInOutType(NextId(), in->m_code);
    }

    // Output 0 is not declared by the code, so it is left out of the count: 3 declared outputs
    // mean 4 pins.
    while (GetOutputCount() - 1 < declaredOuts) {
        AddOutput(m_pCode->m_outTypes.GetAt(GetOutputCount() - 1));
        changed = true;
    }
    if (!keepExcess)
        for (int n = GetOutputCount() - 1 - declaredOuts; n > 0; n--) {
            CConnOut* last = GetOutput(GetOutputCount() - 1);
            changed = true;
            // Removal goes from the end, so a linked pin also protects the pins before it; taking
            // those away would shift its index.
            if (last->GetLinkCount() > 0) {
                // A linked pin stays as a Template pin, and so do the ones before it.
                SetOutPin(last, kTemplateCode);
                break;
            }
            m_outputs.RemoveAt(GetOutputCount() - 1);
            m_spareOuts.InsertAt(0, last);
        }
    for (int k = 0; k < declaredOuts; k++) {
        int code = m_pCode->m_outTypes.GetAt(k);
        if (code == kStreamCode) code = m_nStreamType;
        CConnOut* out = GetOutput(k + 1);
        const CString& name = m_pCode->m_outNames.GetAt(k);
        CPinSymbolOut* pin = out->m_pPin;
        out->m_index = BYTE(k + 1);
        SetOutPin(out, code);
        if (out->m_sName != name || out->m_pPin != pin) changed = true;
        out->m_sName = name;
    }

    // Runs after the pins match the declarations, so that every stream pin, added or old, ends up
    // with the same type.
    SetStreamType(m_nStreamType, NextId());
    if (changed) ShowPins();
}

void CInstCode::SetStreamType(int code, int id)
{
    if (m_pCode) {
        // Both limits are needed, since between a compile and RebuildPins the code may declare
        // more pins than exist, or fewer.
        for (int i = 0; i < m_pCode->m_inTypes.GetSize() && i < GetInputCount(); i++) {
            if (m_pCode->m_inTypes.GetAt(i) != kStreamCode) continue;
            CConnIn* in = GetInput(i);
            SetInPin(in, code);
            // An id of -1 changes only this component's own pins and tells nobody on the links.
            if (id != -1) in->R2L_SetInOutType(id, code);
        }
        for (int k = 0; k < m_pCode->m_outTypes.GetSize() && k + 1 < GetOutputCount(); k++)
            if (m_pCode->m_outTypes.GetAt(k) == kStreamCode) SetOutPin(GetOutput(k + 1), code);
    }
    m_nStreamType = code;
}

bool CInstCode::IsOutputStream(short index)
{
    // Declared types start at 0 while their pins start at 1, so pin 2 is looked up as type 1. Pin
    // 0 is never a stream.
    return m_pCode && index > 0 && index - 1 < m_pCode->m_outTypes.GetSize() &&
           m_pCode->m_outTypes.GetAt(index - 1) == kStreamCode;
}

void CInstCode::L2R_ReLink(int id, int inIndex)
{
    const short in = ConnIndex(inIndex);
    // Stream inputs, and inputs beyond the declarations, are left to the base class. Only an input
    // of a fixed declared type is handled here, by announcing that type to its link.
    if (!m_pCode || in < 0 || in >= m_pCode->m_inTypes.GetSize() || m_pCode->m_inTypes.GetAt(in) == kStreamCode) {
        CInstBase::L2R_ReLink(id, inIndex);
        return;
    }
    if (id == m_nLastRelinkId) return;
    m_nLastRelinkId = id;
    if (in < GetInputCount()) GetInput(in)->R2L_SetInOutType(NextId(), GetInput(in)->m_code);
}

void CInstCode::R2L_SetInOutType(int id, int code, int outIndex)
{
    if (id == m_nLastRelinkId) return;
    // The id is stored before SetStreamType passes it on to the inputs, so a request that comes
    // back round a loop of links stops here.
    m_nLastRelinkId = id;
    if (IsOutputStream(ConnIndex(outIndex))) SetStreamType(code, id);
}

void CInstCode::OnInLinksChanged(int inIndex)
{
    const int index = ConnIndex(inIndex);
    if (index >= GetInputCount()) {
        // An index past the inputs means a spare pin. With 2 inputs and index 4, k is 2, and if
        // that spare is linked three pins are added from the front of the list, so the linked one
        // becomes input 4 as its index says.
        const int k = index - GetInputCount();
        if (k < m_spareIns.GetSize() && static_cast<CConnIn*>(m_spareIns.GetAt(k))->GetLinkCount() > 0)
            for (int n = 0; n <= k; n++) AddInput(kTemplateCode);
    }
    RebuildPins(false);
}

void CInstCode::OnOutLinksChanged(int outIndex)
{
    const short index = ConnIndex(outIndex);
    if (index <= 0 || !IsOutputStream(index) || index >= GetOutputCount()) return;
    const int id = NextId();
    // The type is first put back to the open stream code and then negotiated again over the new
    // links, so a type left by an earlier link does not persist.
    SetStreamType(kStreamCode, id);
    GetOutput(index)->L2R_ReLink(id);
}

// ---- stream protocol ---------------------------------------------------------------------------

void CInstCode::R2L_AllocateOffsets(int id, int* cursor, int)
{
    // Several outputs may lead to this component in one pass. Only the first visit may advance the
    // cursor, otherwise the variables would be bound a second time to other offsets.
    if (id == m_lastAllocId) return;
    m_lastAllocId = id;
    m_declaredOutOffsets.RemoveAll();
    if (m_pCode)
        for (int k = 0; k < m_pCode->m_outNames.GetSize(); k++) {
            m_pCode->BindVar(m_pCode->m_outNames.GetAt(k), *cursor);
            m_declaredOutOffsets.Add(*cursor);
            *cursor += kSlotSize;
        }
    // The sources on the inputs take their space next. Their offsets are read further down, so
    // they must have been allocated by then.
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_AllocateOffsets(id, cursor);
    if (!m_pCode) return;
    for (int i = 0; i < m_pCode->GetVarCount(); i++) {
        CVar* var = m_pCode->GetVar(i);
        // Outputs already have their slots, and inputs take no space of their own here, because
        // they share the storage of their source.
        if (IsInputName(var->GetName()) || IsOutputName(var->GetName())) continue;
        m_pCode->BindVar(var->GetName(), *cursor);
        *cursor += var->GetDataSize();
    }
    for (int n = 0; n < GetInputCount(); n++) {
        const CString name = n < m_pCode->m_inNames.GetSize() ? m_pCode->m_inNames.GetAt(n) : CString();
        // An input variable is bound to the offset of whatever feeds it, so the code reads the
        // source's values in place without a copy.
        m_pCode->BindVar(name, GetInput(n)->R2L_GetOffset());
    }
}

int CInstCode::R2L_GetOffset(int outIndex)
{
    const int index = ConnIndex(outIndex);
    // Output 0 and undeclared pins have no slot and yield 0. Declared output 1 is entry 0 of the
    // list.
    if (index < 1 || index > m_declaredOutOffsets.GetSize()) return 0;
    return m_declaredOutOffsets.GetAt(index - 1);
}

void CInstCode::R2L_InitSound(int id, CVoiceSection* voiceBlock, int)
{
    if (id == m_lastInitSoundId) return;
    m_lastInitSoundId = id;
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_InitSound(id, voiceBlock);
    // The sections collect their voices' variables anew: older code is no longer used.
    m_retiredCode.clear();
    if (!m_pCode || !voiceBlock) return;
    // From here on the section holds pointers into m_pCode, and ReplaceCode must retire that code
    // instead of deleting it.
    m_varsInVoiceSection = true;
    for (int i = 0; i < m_pCode->GetVarCount(); i++) {
        CVar* var = m_pCode->GetVar(i);
        // Input variables lie in the storage of their source, so they are not added here. A
        // negative storage marks a variable without a place in the block.
        if (!IsInputName(var->GetName()) && var->GetStorage() >= 0) voiceBlock->m_vars.Add(var);
    }
}

void CInstCode::R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex)
{
    // The lane is part of the test: the same id may arrive once for each of the four lanes, and
    // every lane needs its own start values.
    if (id == m_lastInitDataId && lane == m_lastInitDataLane) return;
    m_lastInitDataId = id;
    m_lastInitDataLane = lane;
    // The sources are initialised first, so their data is in place before this component's
    // OnInitData runs.
    for (int n = 0; n < GetInputCount(); n++) GetInput(n)->R2L_InitData(id, process, lane);
    if (m_pCode && process && process->GetData() && lane >= 0 && lane < 4) {
        for (int i = 0; i < m_pCode->GetVarCount(); i++) {
            CVar* var = m_pCode->GetVar(i);
            const long long storage = var->GetStorage();
            if (IsInputName(var->GetName()) || storage < 0) continue;
            // Every slot of the variable must lie inside the block.
            if (storage + var->GetDataSize() > process->GetDataSize()) continue;
            // Lanes are four bytes apart: storage 64 and lane 3 write at offset 76, and a variable
            // of 16 bytes there needs a block of at least 80. Inputs are skipped above so that the
            // source's values are not overwritten.
            var->InitValue(process->GetData() + storage + 4 * lane);
        }
    }
    OnInitData(id, process, lane, outIndex);
}

float CInstCode::R2L_GetFloat(int, int outIndex)
{
    const int index = ConnIndex(outIndex);
    if (!m_pCode || index < 0 || index >= GetOutputCount()) return 0.0f;
    return m_pCode->GetNamedFloat(GetOutput(index)->m_sName);
}

CString* CInstCode::R2L_GetString(CString* result, int, int, CInstBase*)
{
    if (!m_pCode) result->Empty();
    else if (m_nMode == kModeEvents) *result = m_pCode->GetListing();
    else *result = m_sAsmCode;
    return result;
}

void CInstCode::L2R_TriggerId(int, int inIndex)
{
    const int index = ConnIndex(inIndex);
    // Only the Events mode reacts to triggers. The handler is found by the pin's name, so the
    // names set by RebuildPins have to match the code.
    if (m_nMode != kModeEvents || !m_pCode || index < 0 || index >= GetInputCount()) return;
    m_pCode->RunTrigger(GetInput(index)->m_sName);
}

void CInstCode::L2R_MidiEvent(int, short status, short channel, short data1, short data2, int inIndex)
{
    const int index = ConnIndex(inIndex);
    if (m_nMode != kModeEvents || !m_pCode || index < 0 || index >= GetInputCount()) return;
    m_pCode->RunMidiEvent(GetInput(index)->m_sName, status, channel, data1, data2);
}

void CInstCode::SetValueStrings(CStringArray& strings)
{
    // Only the first string is used, and an empty list leaves the source untouched.
    if (strings.GetSize() == 0) return;
    SetSource(strings.GetAt(0));
    L2R_RelinkInLinksChanged(NextId(), 0);
}

// ---- record ------------------------------------------------------------------------------------

void CInstCode::SaveData(CArchive& ar)
{
    // LoadData reads these fields in the same order, so a new field needs a new version and
    // belongs at the end. Output 0 is left out of the stored count.
    ar << BYTE(m_pCode ? 1 : 0);
    if (m_pCode) m_pCode->Save(ar);
    ar << m_sSource << m_fWidth << m_fHeight << BYTE(GetInputCount()) << BYTE(GetOutputCount() - 1) << m_sAsmCode
       << BYTE(g_bHasSse2 ? 1 : 0);
}

void CInstCode::LoadData(CArchive& ar, short version)
{
    // The whole record first.
    std::unique_ptr<CCompiledCode> stored;
    if (version >= 25) {
        BYTE hasCode;
        ar >> hasCode;
        if (hasCode == 1) {
            stored.reset(new CCompiledCode(this, 0, 0, 0, 0));
            // Code whose lengths, stages or offsets do not fit its buffers is not kept.
            if (!stored->Load(ar, version)) stored.reset();
        }
    }
    ar >> m_sSource;
    float width = 16.0f, height = 16.0f;
    BYTE inputs = 0, outputs = 0;
    // Records before version 7 carry neither size nor pin counts, so these keep the defaults and
    // no pins are restored below.
    if (version >= 7) ar >> width >> height >> inputs >> outputs;
    CString storedText;
    const bool hasText = version >= 71;
    if (hasText) ar >> storedText;
    if (version >= 73) {
        BYTE savedWithSse2;
        ar >> savedWithSse2;  // the text is translated again on this machine anyway
    }

    // The code: compiled again from the text it is made of (the source in the Assembler and
    // Code modes, the stored assembler text in the others). Stored code is kept (once checked)
    // only where no such text is there, or where nothing compiles (no engine), so that a record
    // written again loses nothing.
    if (m_nMode == kModeAssembler || m_nMode == kModeCode) DeriveAssemblerText(false);
    else if (hasText) m_sAsmCode = storedText;
    const bool fromText = m_nMode == kModeAssembler || m_nMode == kModeCode || !m_sAsmCode.IsEmpty();
    if (stored && (!fromText || !m_pSynth)) {
        ReplaceCode(stored.release());
        if (m_nMode == kModeEvents) {
            m_pCode->m_source = m_sSource;
            CAssCodeSplitter::Split(m_pCode);
            CAssEventGlobal::GetDeclarations(m_pCode->m_declarations, m_pCode);
        }
    } else {
        CompileEvents();
    }
    m_bCodeFromFile = 1;  // current: nothing to compile after the links are read
    m_editWnd.SetText(m_sSource);

    if (version >= 7) {
        // SetSize expects the outer size and takes the margins off again: a stored 16 by 16 goes
        // in as 20 by 18 and comes out as 16 by 16.
        SetSize(width + 4.0f, height + 2.0f);
        // The stored number of pins is recreated first, even if the code now declares fewer, so
        // that links by index still find their pin. RebuildPins then gives the declared ones their
        // types and names.
        for (int n = 0; n < inputs; n++) AddInput(kTemplateCode);
        for (int n = 0; n < outputs; n++) AddOutput(kTemplateCode);
        RebuildPins(true);
    }
}

void CInstCode::AfterLoad()
{
    const int id = NextId();
    if (m_pCode)
        for (int i = 0; i < m_pCode->m_inTypes.GetSize() && i < GetInputCount(); i++)
            if (m_pCode->m_inTypes.GetAt(i) != kStreamCode) L2R_ReLink(id, i);
    if (!m_bCodeFromFile) CompileEvents();
}

// ---- box, drawing and editing ------------------------------------------------------------------

void CInstCode::GetBounds(int* x, int* y, int* w, int* h, float zoom)
{
    // Without a symbol the four results are left unset, so callers must initialise them. Otherwise
    // a 16 by 16 text area at zoom 10 gives a box of 200 by 180, starting one square left of and
    // above the position.
    if (!m_pSymbol) return;
    *x = int((m_x - 1) * zoom);
    *y = int((m_y - 1) * zoom);
    *w = int(zoom * (m_fWidth + 4.0f));
    *h = int(zoom * (m_fHeight + 2.0f));
}

bool CInstCode::HitTestEditArea(float x, float y)
{
    // Coordinates are grid squares relative to the component. The first column lies outside the
    // text area, and the right and lower edges are exclusive: with width 16, x runs from 1 up to
    // but not including 17.
    return x >= 1.0f && x < m_fWidth + 1.0f && y >= 0.0f && y < m_fHeight;
}

void CInstCode::SetSize(float w, float h)
{
    m_fWidth = BoxSize(w - 4.0f);
    m_fHeight = BoxSize(h - 2.0f);
    for (int k = 0; k < GetOutputCount(); k++) {
        GetOutput(k)->m_index = BYTE(k);
        // The outputs sit on the right edge and have to move whenever the width changes.
        GetOutput(k)->m_x = int(m_fWidth + 2.0f);
    }
}

void CInstCode::OnMouse(CMouseEvent* event)
{
    if (event && event->m_code == 0) OpenEditor();
}

void CInstCode::Draw(Gdiplus::Graphics* g, float zoom, void*, void*)
{
    // DrawContents adds one square to y for the text area, so passing m_y - 1 puts that area level
    // with m_y.
    DrawContents(g, zoom * m_x, zoom * (m_y - 1), zoom);
    DrawLabelBox(g, 0x80FFFFFF, m_caption, zoom * m_x, zoom * (m_y - 1.5f), 1.1f * zoom, int(zoom * m_fWidth));
}

void CInstCode::DrawContents(Gdiplus::Graphics* g, float x, float y, float zoom)
{
    if (!g) return;
    const float top = y + zoom;  // the text area's top
    Fill(g, 0x80808080, x + 0.4f * zoom, top, (m_fWidth + 2) * zoom, (m_fHeight + 0.8f) * zoom);
    // Painting goes from back to front: box shadow, pin shadows, body, pins, white text area,
    // text. Drawing the pin shadows after the body would darken it.
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->DrawShadow(g, zoom, m_x, m_y);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->DrawShadow(g, zoom, m_x, m_y);
    static const Gdiplus::ARGB bodies[] = {0xFF006000, 0, 0xFF000060, 0xFF600000};
    if (m_nMode >= 0 && m_nMode < 4 && m_nMode != kModeStored)
        Fill(g, bodies[m_nMode], x, top - 0.4f * zoom, (m_fWidth + 2) * zoom, (m_fHeight + 0.8f) * zoom);
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->Draw(g, zoom, m_x, m_y);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->Draw(g, zoom, m_x, m_y);
    Fill(g, 0xFFFFFFFF, x + zoom, top, m_fWidth * zoom, m_fHeight * zoom);

    Gdiplus::REAL e[6] = {1, 0, 0, 1, 0, 0};
    Gdiplus::Matrix m;
    if (g->GetTransform(&m) != Gdiplus::Ok || m.GetElements(e) != Gdiplus::Ok) e[4] = e[5] = 0;
    int rect[4];
    // The translation of the graphics is negated because GetEditRect subtracts its origin. With
    // m_x 5, zoom 10 and a translation of -30, the left edge is 60 - 30 = 30 and rect[0] becomes
    // 31.
    GetEditRect(rect, m_x, m_y, zoom, -e[4], -e[5]);
    m_renderWnd.SetText(m_sSource);
    m_renderWnd.DrawToGraphics(g, rect, zoom);
}

void CInstCode::GetEditRect(int rect[4], int gx, int gy, float zoom, float originX, float originY) const
{
    const float left = (gx + 1) * zoom - originX;
    const float top = gy * zoom - originY;
    // Rounds to whole pixels and moves each side in by one, so the white border stays visible. At
    // gx 5, zoom 10, width 16 and origin 0 the area spans 60 to 220 and the rectangle 61 to 219.
    rect[0] = int(left + 1.5f);
    rect[1] = int(top + 1.5f);
    rect[2] = int(left + m_fWidth * zoom + 0.5f - 1.0f);
    rect[3] = int(top + m_fHeight * zoom + 0.5f - 1.0f);
}

void CInstCode::OpenEditor()
{
    // A second request while the editor is open does nothing, so text being typed is not replaced
    // by SetText below.
    if (m_editWnd.HasWindow() || !m_pSynth || !m_pSynth->m_pEditorWnd || !m_pParent) return;
    int rect[4];
    const float zoom = m_pParent->GetZoom();
    GetEditRect(rect, m_x, m_y, zoom, m_pParent->m_originX, m_pParent->m_originY);
    m_editWnd.SetText(m_sSource);
    m_editWnd.Open(rect, m_pSynth->m_pEditorWnd->GetWindow(), 2, zoom);
}

void CInstCode::OnCodeChanged()
{
    // Follows SetSource, but the text comes from the edit window and is not written back to it
    // while the user types.
    m_sSource = m_editWnd.GetText();
    DeriveAssemblerText(true);
    CompileEvents();
    m_editWnd.RecolourIfEnabled();
    m_renderWnd.RecolourIfEnabled();
    if (m_pSynth) {
        NotifyCodeOutput();
        if (GetAppSettings()->m_bCompileAsYouType) m_pSynth->Rebuild();
    }
    RebuildPins(false);
}

void CInstCode::OnEditClosed(const CString& oldText, const CString& newText, BYTE a, BYTE b)
{
    // The editor window need not be a listener; the cast then gives null and the change is not
    // reported.
    auto* listener = m_pSynth ? dynamic_cast<CTextChangeListener*>(m_pSynth->m_pEditorWnd) : nullptr;
    if (listener) listener->OnTextChange(CTextChangeNotify{this, oldText, newText, a, b});
}

// ---- factory -----------------------------------------------------------------------------------

namespace {
// One instance per mode gives the table below plain function pointers of the same type, with the
// mode fixed at compile time.
template <int Mode>
CInstBase* CreateCode(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
{
    auto* c = new CInstCode(synth, parent, symbol, x, y);
    c->SetMode(Mode);
    return c;
}

// Type ids are stored in design files and are never renumbered.
const componenttable::Entry kEntries[] = {
    {22, &CreateCode<CInstCode::kModeAssembler>},
    {69, &CreateCode<CInstCode::kModeStored>},
    {154, &CreateCode<CInstCode::kModeCode>},
    {155, &CreateCode<CInstCode::kModeEvents>},
};

// Registered when this part of the library is linked in.
struct Registrar {
    // Runs during static initialisation. It stands below kEntries, so the table is ready when it
    // is registered.
    Registrar() { RegisterCodeComponents(); }
} g_registrar;
}  // namespace

void RegisterCodeComponents()
{
    // The constructor installs the same functions again, which is harmless as it only assigns the
    // same pointers.
    InstallEventServices();
    componenttable::Register(kEntries);
}
