// Programs and presets, and the plug-in shell's way to them.
#include "components/io/Presets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"

namespace {
// Number casts to CInstVSTParameterArray on the strength of this type id alone, so no other class
// may carry it.
const short kArrayType = 409;
// Counts characters without the closing zero, so a buffer needs one byte more.
const int kNameLimit = 24;

CString* Put(CString* result, const char* text)
{
    *result = text;
    return result;
}

// Takes a long long so that callers can add 1 to any int index without overflow. The longest text
// is 8 + 20 characters and a closing zero, 29 bytes, which fits the buffer.
CString ProgramLabel(long long number)
{
    char text[32];
    std::snprintf(text, sizeof text, "Program %lld", number);
    return CString(text);
}

// Both ends count: 1 and 9999 pass, 0 and 10000 do not.
bool IsProgramCount(int n) { return n >= 1 && n <= CInstPresetManager::kMaxPrograms; }

// Engine marks held for the scope of a program change or an input of the manager, under the
// engine lock; on the way out, also by an exception, each mark gets back the value it had.
class EngineMarks {
public:
    // Without a synth this does nothing. With programChange false only the output is muted. Saving
    // the old values lets scopes nest: when an input leads to SetCurrentProgram, the inner scope
    // puts the mute back to 1 and the outer one to what it was before.
    EngineMarks(CSynth* synth, bool programChange) : m_pSynth(synth), m_programChange(programChange)
    {
        if (!m_pSynth) return;
        // SetCurrentProgram already holds this lock on the same thread, so the lock has to be
        // re-entrant.
        SynthLock lock;
        m_outputMute = m_pSynth->m_outputMute;
        m_pSynth->m_outputMute = 1;
        if (!m_programChange) return;
        m_busy = m_pSynth->m_busy;
        m_rebuildSuppressed = m_pSynth->m_rebuildSuppressed;
        m_pSynth->m_busy = 1;
        m_pSynth->m_rebuildSuppressed = 1;
        // A counter rather than a saved value, so each scope must add and take away exactly one.
        m_pSynth->m_loadDepth++;
    }
    ~EngineMarks()
    {
        if (!m_pSynth) return;
        SynthLock lock;
        m_pSynth->m_outputMute = m_outputMute;
        if (!m_programChange) return;
        m_pSynth->m_busy = m_busy;
        m_pSynth->m_rebuildSuppressed = m_rebuildSuppressed;
        m_pSynth->m_loadDepth--;
    }
    // A copy would run the destructor twice and lower m_loadDepth once too often.
    EngineMarks(const EngineMarks&) = delete;
    EngineMarks& operator=(const EngineMarks&) = delete;

private:
    CSynth* m_pSynth;
    bool m_programChange;
    BYTE m_outputMute = 0, m_busy = 0, m_rebuildSuppressed = 0;
};
}  // namespace

// ---- Preset Manager ----

CInstPresetManager::CInstPresetManager(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
    // Matches the starting count of one program.
    m_names.Add(CString("Program 1"));
    if (m_pParent) m_pParent->m_pPresetManager = this;
}

CInstPresetManager::~CInstPresetManager()
{
    // Pairs with ListedIn: the listed components are told while this object still exists.
    ClearTable();
    // The module above may have taken this manager as its own (the plug-in's design module
    // adopts the manager of a child module).
    for (CInstCustom* m = m_pParent; m; m = m->m_pParent)
        if (m->m_pPresetManager == this) m->m_pPresetManager = nullptr;
}

CString* CInstPresetManager::GetName(CString* result) { return Put(result, "Preset Manager"); }

CString* CInstPresetManager::GetDescription(CString* result)
{
    return Put(result,
               "Drop this into a VST module to enable preset handling. You can set the number of presets and give "
               "each one a name.\nUse this component to control a set of Preset Parameter components");
}

void CInstPresetManager::OnInsert()
{
    CInstBase::OnInsert();
    // OnRemove gives up the module's slot, so a component that is inserted again has to claim it
    // again. With two managers in a module, the latest to claim it holds it.
    if (m_pParent) m_pParent->m_pPresetManager = this;
}

void CInstPresetManager::OnRemove()
{
    CInstBase::OnRemove();
    // The slot is cleared only if it is still this manager's, so removing one manager does not
    // unregister another.
    if (m_pParent && m_pParent->m_pPresetManager == this) m_pParent->m_pPresetManager = nullptr;
}

// For changes to a name: output 2 gives the current name and output 3 the whole list, so both are
// out of date.
void CInstPresetManager::FireNames()
{
    GetOutput(2)->L2R_TriggerId(NextId());
    GetOutput(3)->L2R_TriggerId(NextId());
}

// An index outside the list and an empty entry are treated alike: index 0 gives "Program 1".
CString CInstPresetManager::NameOrDefault(int index) const
{
    CString name = index >= 0 && index < m_names.GetSize() ? m_names[index] : CString();
    return name.IsEmpty() ? ProgramLabel((long long)index + 1) : name;
}

// Limits loops over the programs whatever count is stored: -5 gives 0 and 20000 gives 9999.
int CInstPresetManager::ProgramCount() const { return std::min(std::max(m_nPrograms, 0), kMaxPrograms); }

// The list grows as needed, up to the largest number of programs: a program beyond that
// cannot exist, and its name is not kept.
void CInstPresetManager::StoreName(const CString& name)
{
    // Growing leaves empty entries in between: storing at program 5 in a list of one makes six
    // entries, and 1 to 4 read as their default labels through NameOrDefault.
    if (m_program >= 0 && m_program < kMaxPrograms) m_names.SetAtGrow(m_program, name);
}

// Outputs and parameters change while the audio is silent, the graph is not compiled nor
// rebuilt and redraws wait; then one compile for the new program. The change runs under the engine
// lock, whole: a host's parameter change or a block on another thread sees the program before or
// after it, never half of it.
void CInstPresetManager::SetCurrentProgram(int n)
{
    {
        SynthLock lock;
        // Declared after the lock, so it is destroyed first and the marks are restored before the
        // lock is released.
        EngineMarks marks(m_pSynth, true);
        // Set before the outputs fire, because a component that reacts by reading the manager must
        // get the new number.
        m_program = n;
        GetOutput(0)->L2R_SetCurrentProg(n);
        GetOutput(1)->L2R_TriggerId(NextId());
        // Output 3 stays quiet here: switching programs changes the current name but not the list.
        GetOutput(2)->L2R_TriggerId(NextId());
    }
    if (m_pSynth) {
        // Placed after the block so that this scope's marks, including the one that holds back
        // rebuilding, are already restored.
        m_pSynth->Recompile(0);
        m_pSynth->RequestRedraw(nullptr, 0, nullptr, 1);
        m_pSynth->HostUpdateDisplay();
    }
}

CString CInstPresetManager::GetProgramName()
{
    CString result;
    if (m_program >= 0 && m_program < m_names.GetSize()) result = m_names[m_program];
    if (result.IsEmpty()) result = ProgramLabel((long long)m_program + 1);
    return result;
}

// A negative current program has no entry in the name list: the name is not kept.
void CInstPresetManager::SetProgramName(const CString& name)
{
    // Nothing is stored in this case, so no output fires either.
    if (m_program < 0) return;
    StoreName(name);
    FireNames();
}

// The name is cut to the host's buffer of kNameLimit characters.
bool CInstPresetManager::GetProgramNameIndexed(int, int index, CString& name)
{
    if (index < 0 || index >= ProgramCount()) return false;
    char text[kNameLimit + 1];
    // The temporary string lives until the end of this statement, long enough for the copy. For a
    // name of 24 characters or more strncpy writes no closing zero, so the next line is needed.
    std::strncpy(text, (const char*)NameOrDefault(index), kNameLimit);
    text[kNameLimit] = 0;
    name = text;
    return true;
}

// Null stands both for an index outside the table and for an entry emptied by ForgetParameter. The
// callers below answer it with an empty string, false or 0, or ignore the write.
CInstVstParamBase* CInstPresetManager::Entry(int n) const
{
    return n >= 0 && n < int(m_table.size()) ? m_table[size_t(n)] : nullptr;
}

CString CInstPresetManager::GetParameterName(int n)
{
    CString result;
    // The host index goes along because an array component fills several entries with the same
    // pointer and needs it to tell its elements apart.
    if (CInstVstParamBase* p = Entry(n)) p->GetParamName(result, n);
    return result;
}

CString CInstPresetManager::GetParameterDisplay(int n)
{
    CString result;
    if (CInstVstParamBase* p = Entry(n)) p->GetParamDisplay(result, n);
    return result;
}

CString CInstPresetManager::GetParameterLabel(int n)
{
    CString result;
    if (CInstVstParamBase* p = Entry(n)) p->GetParamLabel(result, n);
    return result;
}

bool CInstPresetManager::CanParameterBeAutomated(int n)
{
    CInstVstParamBase* p = Entry(n);
    return p && p->IsAutomatable();
}

float CInstPresetManager::GetParameter(int n)
{
    CInstVstParamBase* p = Entry(n);
    return p ? p->GetParamValue(n) : 0.0f;
}

void CInstPresetManager::SetParameter(int n, float value)
{
    if (CInstVstParamBase* p = Entry(n)) p->SetParamValue(n, value);
}

// Numbers the automatable components reached from output 0; with a table, assigns the
// indexes and fills it.
int CInstPresetManager::Number(std::vector<CInstVstParamBase*>* table)
{
    // The request follows the links behind output 0, so the order in which components add
    // themselves decides the host indexes.
    CPtrArray found;
    GetOutput(0)->L2R_GetPresetInsts(&found);
    int c = 0;
    for (int k = 0; k < found.GetSize(); k++) {
        // The list holds untyped pointers, so they must have been added as CInstBase pointers for
        // the first cast to hold. The second drops components that are not parameters.
        auto* p = dynamic_cast<CInstVstParamBase*>(static_cast<CInstBase*>(found[k]));
        if (!p || !p->IsAutomatable()) continue;
        int count = 1;
        // An array takes one index per element. A parameter, an array of 4 and another parameter
        // start at 0, 1 and 5, and the result is 6.
        if (p->GetTypeId() == kArrayType) count = static_cast<CInstVSTParameterArray*>(p)->Length();
        if (table) {
            // Written only when a table is built, so merely counting leaves the indexes the host
            // already uses alone.
            p->m_firstHostIndex = c;
            // Repeats the pointer once per index, so position n in the table is host index n. This
            // holds only if the table starts empty.
            table->insert(table->end(), size_t(count), p);
        }
        c += count;
    }
    return c;
}

void CInstPresetManager::ClearTable()
{
    // An array is told once for each of its entries; entries emptied by ForgetParameter are null
    // and skipped.
    for (CInstVstParamBase* p : m_table)
        if (p) p->UnlistedFrom(this);
    m_table.clear();
}

void CInstPresetManager::BuildParameterTable()
{
    // The old components are released first, since numbering appends to the table. The new entries
    // all come from Number, which never adds null, so the loop below needs no test.
    ClearTable();
    Number(&m_table);
    for (CInstVstParamBase* p : m_table) p->ListedIn(this);
}

void CInstPresetManager::ForgetParameter(CInstVstParamBase* param)
{
    // Replaces every entry of an array, not just the first, and leaves the table's length alone.
    // The cast is needed because std::replace takes both values as one type.
    std::replace(m_table.begin(), m_table.end(), param, static_cast<CInstVstParamBase*>(nullptr));
}

// Counts what is linked now, while GetParameterCount gives the size of the table as last built.
int CInstPresetManager::CountParameters() { return Number(nullptr); }

void CInstPresetManager::StoreNameFromInput()
{
    CConnIn* name = GetInput(2);
    // Without a link there is no new name, and the stored one stays.
    if (name->GetLinkCount() == 0) return;
    CString text;
    name->R2L_GetString(&text, NextId(), this);
    StoreName(text);
    FireNames();
}

void CInstPresetManager::L2R_TriggerId(int id, int in)
{
    // Only the output is muted here; a change of program adds the other marks itself.
    EngineMarks marks(m_pSynth, false);
    bool locked = GetInput(3)->R2L_GetBoolean(id);
    switch (in) {
    case 0: {
        if (GetInput(0)->GetLinkCount() == 0) break;
        int previous = m_nPrograms;
        m_nPrograms = GetInput(0)->R2L_GetInt(id);
        // A repeated trigger with the same count ends here, so names and programs are not sent
        // again.
        if (!IsProgramCount(m_nPrograms) || m_nPrograms == previous) break;
        // The list never shrinks here: going from 10 programs to 4 keeps the other six names, and
        // they return when the count goes up again.
        if (m_nPrograms > m_names.GetSize()) m_names.SetSize(m_nPrograms);
        for (int k = 0; k < m_nPrograms; k++)
            if (m_names[k].IsEmpty()) m_names[k] = ProgramLabel(k + 1);
        // With 4 programs, -1 becomes 0, 7 becomes 3 and 2 stays.
        int clamped = m_program < 0 ? 0 : m_program >= m_nPrograms ? m_nPrograms - 1 : m_program;
        // The parameters learn the new count before they may be told to switch program below.
        GetOutput(0)->L2R_SetNProgs(m_nPrograms);
        if (clamped != m_program) SetCurrentProgram(clamped);
        for (int out = 1; out <= 3; out++) GetOutput(out)->L2R_TriggerId(NextId());
        break;
    }
    case 1:
        if (GetInput(1)->GetLinkCount() > 0) SetCurrentProgram(GetInput(1)->R2L_GetInt(id));
        break;
    case 2: {
        if (locked || GetInput(2)->GetLinkCount() == 0) break;
        CString text;
        GetInput(2)->R2L_GetString(&text, id, this);
        text = text.Left(kNameLimit);
        if (m_program == -1) break;
        bool inside = m_program >= 0 && m_program < m_names.GetSize();
        // Compared before StoreName overwrites the old name, and only for an index inside the
        // list.
        bool changed = inside && m_names[m_program] != text;
        StoreName(text);
        if (changed) FireNames();
        break;
    }
    case 3:
        // Only the step from locked to unlocked saves. Names arriving while locked were passed
        // over in case 2, so the name input is read again here. The save goes out before the
        // parameters hear of the new lock state.
        if (!locked && m_locked) {
            GetOutput(0)->L2R_SaveCurrentProg();
            StoreNameFromInput();
        }
        GetOutput(0)->L2R_SetLock(locked ? 1 : 0);
        m_locked = locked ? 1 : 0;
        break;
    // An explicit save, carried out whether or not the lock is on.
    case 4:
        GetOutput(0)->L2R_SaveCurrentProg();
        StoreNameFromInput();
        break;
    default:
        break;
    }
}

int CInstPresetManager::R2L_GetInt(int, int out) { return out == 0 || out == 1 ? m_program : 0; }

CString* CInstPresetManager::R2L_GetString(CString* result, int, int out, CInstBase*)
{
    result->Empty();
    if (out == 0) {
        char text[96];
        if (m_nPrograms <= 0)
            std::snprintf(text, sizeof text, "PRESET no programs");
        else
            std::snprintf(text, sizeof text, "PRESET prog=%d/%d total=%d", m_program, m_nPrograms - 1, m_nPrograms);
        *result = text;
    } else if (out == 2) {
        // An unnamed program reads as empty here, unlike in GetProgramName and in the list on
        // output 3.
        if (m_program >= 0 && m_program < m_names.GetSize()) *result = m_names[m_program];
    } else if (out == 3) {
        for (int k = 0; k < ProgramCount(); k++) {
            // The line break goes between names, so the list does not end in an empty line.
            if (k > 0) *result += "\r\n";
            *result += NameOrDefault(k);
        }
    }
    return result;
}

// The value passed in is not used: the component is asked for its index and its value at that
// index. A null or a component that is not a parameter ends the call, and a negative index is not
// reported to the host.
void CInstPresetManager::R2L_PresetChange(float, CInstBase* param, int)
{
    auto* p = dynamic_cast<CInstVstParamBase*>(param);
    if (!p) return;
    int index = p->GetParamIndex();
    float value = p->GetParamValue(index);
    if (index >= 0 && m_pSynth) m_pSynth->HostSetParameter(index, value);
}

void CInstPresetManager::OnOutLinksChanged(int out)
{
    CInstBase::OnOutLinksChanged(out);
    if (GetOutputCount() == 0 || GetOutput(0)->GetLinkCount() == 0) return;
    // A count outside the programs' range (NPrgs 0, a damaged record) acts as no count: a
    // parameter linked now keeps its programs.
    if (IsProgramCount(m_nPrograms)) GetOutput(0)->L2R_SetNProgs(m_nPrograms);
    // Sent on every change of links, whichever output it was, so a newly linked parameter gets the
    // same lock state as the others.
    GetOutput(0)->L2R_SetLock(m_locked);
}

void CInstPresetManager::AfterLoad()
{
    if (!m_pSynth) return;
    // A count of 1 is also what remains when the record holds none, so the input is asked. A
    // larger stored count takes precedence over the input.
    if (m_nPrograms == 1) {
        int n = GetInput(0)->R2L_GetInt(NextId());
        m_nPrograms = n < 1 ? 1 : n;
    }
    if (IsProgramCount(m_nPrograms)) GetOutput(0)->L2R_SetNProgs(m_nPrograms);
    // The current program is not part of the saved data, so it comes from the input. The
    // parameters are told only if it lies inside the count.
    m_program = GetInput(1)->R2L_GetInt(NextId());
    if (m_program >= 0 && m_program < m_nPrograms) GetOutput(0)->L2R_SetCurrentProg(m_program);
}

void CInstPresetManager::SaveData(CArchive& ar)
{
    // The list can be longer than the count after the count was lowered. The number written must
    // equal the names that follow, because LoadData reads exactly that many.
    int n = m_names.GetSize() < m_nPrograms ? m_names.GetSize() : m_nPrograms;
    if (n < 0) n = 0;
    ar << n;
    for (int k = 0; k < n; k++) ar << m_names[k];
    // LoadData reads these two in the same order, the lock before the count.
    ar << m_locked;
    ar << m_nPrograms;
}

void CInstPresetManager::LoadData(CArchive& ar, short version)
{
    int count;
    ar >> count;
    // Each name takes at least one byte of length prefix.
    if (count < 0 || ULONGLONG(count) > ar.BytesLeft()) AfxThrowArchiveException(CArchiveException::badIndex);
    // Everything is read into locals first. If the archive throws halfway, the manager keeps its
    // old names, lock and count.
    CStringArray names;
    for (int k = 0; k < count; k++) {
        CString name;
        ar >> name;
        names.Add(name);
    }
    BYTE locked = m_locked;
    int programs = m_nPrograms;
    // Records below these versions lack the field, and the current value is kept.
    if (version >= 24) ar >> locked;
    if (version >= 64) ar >> programs;
    m_names.RemoveAll();
    for (int k = 0; k < names.GetSize(); k++) m_names.Add(names[k]);
    m_locked = locked;
    m_nPrograms = programs;
}

// ---- Preset Section ----

CString* CInstPresetSection::GetName(CString* result) { return Put(result, "Preset Section"); }

// The section does not add itself to the list; it only passes the request on.
void CInstPresetSection::L2R_GetPresetInsts(CPtrArray* list, int) { GetOutput(0)->L2R_GetPresetInsts(list); }
void CInstPresetSection::L2R_SetNProgs(int n, int) { GetOutput(0)->L2R_SetNProgs(n); }
void CInstPresetSection::L2R_SetCurrentProg(int n, int) { GetOutput(0)->L2R_SetCurrentProg(n); }

void CInstPresetSection::L2R_SetProgNames(CPresetWriter* writer, int)
{
    if (!writer) return;
    CString heading;
    GetInput(1)->R2L_GetString(&heading, NextId(), this);
    int level = writer->m_level;
    writer->WriteLine(level, heading);
    // Whatever is written behind the section is indented one level deeper than its heading. The
    // old level is put back afterwards, so the next section starts level with this one.
    writer->m_level = level + 1;
    GetOutput(0)->L2R_SetProgNames(writer);
    writer->m_level = level;
}

// ---- To Child Presets and To Parent Manager ----

void CollectChildPresetInsts(CInstCustom* module, std::vector<CInstBase*>& out)
{
    CSchematic* s = module ? module->GetSchematic() : nullptr;
    for (int i = 0; s && i < s->GetCount(); ++i) {
        CInstBase* c = s->GetAt(i);
        if (!c) continue;
        // A child module with its own Preset Manager is not entered, so parameters inside it stay
        // with that manager.
        if (c->IsToParentManager())
            out.push_back(c);
        else if (c->IsModule() && !static_cast<CInstCustom*>(c)->m_pPresetManager)
            CollectChildPresetInsts(static_cast<CInstCustom*>(c), out);
    }
}

// Depth first along output-0 links from the manager; each component is visited once, so
// a cycle of Preset links ends the search.
CInstBase* FindModuleTarget(CInstCustom* module)
{
    if (!module || !module->m_pPresetManager || !module->m_pToChildPresets) return nullptr;
    std::vector<CInstBase*> visited, stack{module->m_pPresetManager};
    while (!stack.empty()) {
        CInstBase* c = stack.back();
        stack.pop_back();
        if (c == module->m_pToChildPresets) return c;
        if (std::find(visited.begin(), visited.end(), c) != visited.end()) continue;
        visited.push_back(c);
        CConnOut* out = c->GetOutputCount() > 0 ? c->GetOutput(0) : nullptr;
        // Links are pushed last to first, so the first link is taken from the stack first and the
        // search follows link order.
        for (int k = out ? out->GetLinkCount() - 1 : -1; k >= 0; --k) {
            CLink* link = out->GetLink(k);
            if (link && link->m_pIn && link->m_pIn->m_pOwner) stack.push_back(link->m_pIn->m_pOwner);
        }
    }
    return nullptr;
}

CInstToChildPresets::CInstToChildPresets(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
    if (m_pParent) m_pParent->m_pToChildPresets = this;
}

CInstToChildPresets::~CInstToChildPresets()
{
    // Leaves the slot alone if another component of this kind has claimed it since.
    if (m_pParent && m_pParent->m_pToChildPresets == this) m_pParent->m_pToChildPresets = nullptr;
}

CString* CInstToChildPresets::GetName(CString* result) { return Put(result, "To Child Presets"); }

CString* CInstToChildPresets::GetDescription(CString* result)
{
    return Put(result,
               "The Preset Manager component will automatically link to presets contained within child modules that "
               "are attached to a From Parent Manager component. The To Child Presets component is provided to "
               "allow you to control when those links are establised.\nThis is an advanced component and is not "
               "usually needed");
}

void CInstToChildPresets::OnInsert()
{
    CInstBase::OnInsert();
    if (m_pParent) m_pParent->m_pToChildPresets = this;
}

void CInstToChildPresets::OnRemove()
{
    CInstBase::OnRemove();
    if (m_pParent && m_pParent->m_pToChildPresets == this) m_pParent->m_pToChildPresets = nullptr;
}

// Collected afresh for each message, so modules added or removed in between are taken into
// account. Only the child modules are searched: To Parent Managers lying beside this component
// belong to a higher level and are not included.
std::vector<CInstBase*> CInstToChildPresets::Targets()
{
    std::vector<CInstBase*> out;
    CSchematic* s = m_pParent ? m_pParent->GetSchematic() : nullptr;
    for (int i = 0; s && i < s->GetCount(); ++i) {
        CInstBase* c = s->GetAt(i);
        if (c && c->IsModule() && !static_cast<CInstCustom*>(c)->m_pPresetManager)
            CollectChildPresetInsts(static_cast<CInstCustom*>(c), out);
    }
    return out;
}

// Each message leaves through output 0 of a To Parent Manager, so the parameters linked there
// receive it as if the manager were linked directly. Targets runs once per message.
#define KV_TO_CHILDREN(call)                                                  \
    for (CInstBase* t : Targets())                                            \
        if (t->GetOutputCount() > 0) t->GetOutput(0)->call;

void CInstToChildPresets::L2R_GetPresetInsts(CPtrArray* list, int) { KV_TO_CHILDREN(L2R_GetPresetInsts(list)) }
void CInstToChildPresets::L2R_SetNProgs(int n, int) { KV_TO_CHILDREN(L2R_SetNProgs(n)) }
void CInstToChildPresets::L2R_SetCurrentProg(int n, int) { KV_TO_CHILDREN(L2R_SetCurrentProg(n)) }
void CInstToChildPresets::L2R_SetProgNames(CPresetWriter* writer, int) { KV_TO_CHILDREN(L2R_SetProgNames(writer)) }
void CInstToChildPresets::L2R_SaveCurrentProg(int) { KV_TO_CHILDREN(L2R_SaveCurrentProg()) }
void CInstToChildPresets::L2R_SetLock(int value, int) { KV_TO_CHILDREN(L2R_SetLock(value)) }
#undef KV_TO_CHILDREN

CString* CInstToParentManager::GetName(CString* result) { return Put(result, "To Parent Manager"); }

CString* CInstToParentManager::GetDescription(CString* result)
{
    return Put(result,
               "Attach this to the Preset input of a Preset Parameter component if you want to automatically link "
               "to the Preset Manager without having to create any links. This can be useful when you have many "
               "modules that make up your synth and you want to avoid cluttering your schematic by linking the "
               "Preset Manager to every module");
}

void CInstToParentManager::R2L_PresetChange(float value, CInstBase* param, int)
{
    // Starts two levels up, because the direct parent is the module this component sits in. The
    // first module above whose manager links to a To Child Presets takes the message, and the
    // search ends there.
    for (CInstBase* m = m_pParent ? m_pParent->m_pParent : nullptr; m; m = m->m_pParent) {
        if (!m->IsModule()) continue;
        if (CInstBase* target = FindModuleTarget(static_cast<CInstCustom*>(m))) {
            // Enters at the target's Preset input, from where the links lead back towards the
            // manager.
            if (target->GetInputCount() > 0) target->GetInput(0)->R2L_PresetChange(value, param);
            return;
        }
    }
}

// ---- Preset Save ----

namespace {
// Keeps a reference, so the file must stay open for as long as the writer is used.
class CFileWriter : public CPresetWriter {
public:
    explicit CFileWriter(CFile& file) : m_file(file) {}
    void WriteLine(int level, const CString& text) override
    {
        CString line;
        // Two spaces per level: level 2 starts its text after four.
        for (int k = 0; k < level; k++) line += "  ";
        line += text;
        line += "\r\n";
        m_file.Write((const char*)line, UINT(line.GetLength()));
    }
    CFile& m_file;
};
}  // namespace

CString* CInstPresetSave::GetName(CString* result) { return Put(result, "Preset Save"); }

void CInstPresetSave::L2R_TriggerId(int id, int in)
{
    // Input 4 starts the save; the path and the program number are read from the other inputs at
    // that moment.
    if (in != 4) return;
    CString path;
    GetInput(0)->R2L_GetString(&path, id, this);
    m_program = GetInput(2)->R2L_GetInt(id);
    CFile file;
    // An existing file of that name is emptied on opening.
    if (!file.Open((const char*)path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) {
        AfxMessageBox("CKVDoc::OnSaveDocument> failed to open file");
        return;
    }
    // Points to a local object, so both ways out below clear it before the function is left.
    m_pFile = &file;
    m_level = 0;
    CFileWriter writer(file);
    writer.m_level = 0;
    writer.m_program = m_program;
    try {
        GetOutput(0)->L2R_SetProgNames(&writer);
    } catch (...) {
        // Tidies up and passes the exception on, so the caller still learns that the save failed.
        m_pFile = nullptr;
        file.Close();
        throw;
    }
    m_pFile = nullptr;
    file.Close();
}

// ---- registration ----

namespace {
// Gives every class the same function signature, which is what lets RegisterComponentClass take
// them all.
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
{
    return new T(synth, parent, symbol, x, y);
}

// The registration happens in the constructor of a static object, during start-up, without any
// explicit call. The ids must match the ones the factory is asked for.
struct Registrar {
    Registrar()
    {
        RegisterComponentClass(190, &Create<CInstPresetManager>);
        RegisterComponentClass(191, &Create<CInstPresetSave>);
        RegisterComponentClass(192, &Create<CInstPresetSection>);
        RegisterComponentClass(202, &Create<CInstToChildPresets>);
        RegisterComponentClass(203, &Create<CInstToParentManager>);
    }
} g_registrar;
}  // namespace
