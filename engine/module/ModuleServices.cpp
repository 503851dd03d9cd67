// What a module answers about its contents: the design's parameters and programs through its
// Preset Manager, module ids shared in the engine's tree, particular children, and the kind
// of pins a component has.
#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "engine/AppSettings.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"

namespace {
// Answers questions about a module by walking the elements of its schematic and, for some of them,
// the nested modules below. Parameter and program calls are forwarded to the manager role of the
// component in m_pPresetManager, and give zero, false or an empty string when there is none.
// Module ids are compared through the tree that starts at the synth's root module. The pin tests
// at the end compare the connection type ids of the connectors with the constants here.
const WORD kTooltipHelpType = 170;
const WORD kTimingInfoType = 179;
const int kMidiType = 4;
const int kMonoType = 7;

CProgramsAndParameters* ManagerOf(const CInstCustom* m) { return RoleOf<CProgramsAndParameters>(m->m_pPresetManager); }

// A connector without a pin symbol or connection type counts as type 0, which equals neither
// kMidiType nor kMonoType, so the pin tests turn it down.
int InConnType(const CConnIn* c) { return c->m_pPin && c->m_pPin->m_pConnType ? c->m_pPin->m_pConnType->m_typeId : 0; }
int OutConnType(const CConnOut* c) {
    return c->m_pPin && c->m_pPin->m_pConnType ? c->m_pPin->m_pConnType->m_typeId : 0;
}
}  // namespace

// ---------------------------------------------------------------- parameters and programs

float CInstCustom::GetParameter(int index) {
    CProgramsAndParameters* m = ManagerOf(this);
    return m ? m->GetParameter(index) : 0.0f;
}

void CInstCustom::SetParameter(int index, float value) {
    if (CProgramsAndParameters* m = ManagerOf(this)) m->SetParameter(index, value);
}

int CInstCustom::GetProgram() {
    CProgramsAndParameters* m = ManagerOf(this);
    return m ? m->GetProgram() : 0;
}

void CInstCustom::SetProgram(int program) {
    if (CProgramsAndParameters* m = ManagerOf(this)) m->SetCurrentProgram(program);
}

// Without a manager the caller's buffer stays untouched. With one it is filled even when the
// result is false, so the return value has to be checked and not the text.
bool CInstCustom::GetProgramNameIndexed(int category, int index, char* text) {
    CProgramsAndParameters* m = ManagerOf(this);
    if (!m) return false;
    CString name;
    const bool found = m->GetProgramNameIndexed(category, index, name);
    // The host's buffer holds 24 characters and the terminator.
    if (text) {
        // A 30-character name is cut to 24 with the terminator at text[24], so the caller must
        // provide 25 bytes.
        int n = name.GetLength() < 24 ? name.GetLength() : 24;
        for (int k = 0; k < n; k++) text[k] = name[k];
        text[n] = 0;
    }
    return found;
}

void CInstCustom::SetProgramName(const CString& name) {
    if (CProgramsAndParameters* m = ManagerOf(this)) m->SetProgramName(name);
}

CString CInstCustom::GetParameterName(int index) {
    CProgramsAndParameters* m = ManagerOf(this);
    return m ? m->GetParameterName(index) : CString();
}

CString CInstCustom::GetParameterDisplay(int index) {
    CProgramsAndParameters* m = ManagerOf(this);
    return m ? m->GetParameterDisplay(index) : CString();
}

CString CInstCustom::GetParameterLabel(int index) {
    CProgramsAndParameters* m = ManagerOf(this);
    return m ? m->GetParameterLabel(index) : CString();
}

CString CInstCustom::GetProgramName() {
    CProgramsAndParameters* m = ManagerOf(this);
    return m ? m->GetProgramName() : CString();
}

void CInstCustom::BuildParameterTable() {
    // The result of the search is kept, because the forwarding methods read m_pPresetManager alone
    // and would not find a manager that sits in a nested module.
    if (!m_pPresetManager) m_pPresetManager = GetPresetManager();
    if (CProgramsAndParameters* m = ManagerOf(this)) m->BuildParameterTable();
}

// Searches depth first in schematic order: this module's own field, then each child module's
// field, then that child's descendants. Nothing is stored on the way, and null means that no
// module below has a manager set.
CInstBase* CInstCustom::GetPresetManager() {
    if (m_pPresetManager) return m_pPresetManager;
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (!c || !c->IsModule()) continue;
        auto* child = static_cast<CInstCustom*>(c);
        if (child->m_pPresetManager) return child->m_pPresetManager;
        if (CInstBase* found = child->GetPresetManager()) return found;
    }
    return nullptr;
}

// Appends to out without clearing it. The result is the number of elements in this schematic,
// empty places included, and not the number appended.
int CInstCustom::CollectChildPresetInsts(CPtrArray* out) {
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (!c) continue;
        // A child module with a preset manager of its own is not entered, so the components below
        // it stay out of this list.
        if (c->IsToParentManager())
            out->Add(c);
        else if (c->IsModule() && !static_cast<CInstCustom*>(c)->m_pPresetManager)
            static_cast<CInstCustom*>(c)->CollectChildPresetInsts(out);
    }
    return m_pSchematic->GetCount();
}

// Returns the earlier value whether or not it was cleared. The field is cleared only when it holds
// comp, so a component that is not registered cannot remove another one.
CInstBase* CInstCustom::ClearToChildPresets(CInstBase* comp) {
    CInstBase* previous = m_pToChildPresets;
    if (m_pToChildPresets == comp) m_pToChildPresets = nullptr;
    return previous;
}

// Climbs from this module to the root. A level counts only when it has both a preset manager and a
// component in m_pToChildPresets; if its manager yields no target, the climb goes on to the
// parent.
CInstBase* CInstCustom::FindPresetManagerUp() {
    for (CInstCustom* m = this; m; m = m->m_pParent) {
        if (!m->m_pPresetManager || !m->m_pToChildPresets) continue;
        if (CProgramsAndParameters* manager = ManagerOf(m))
            if (CInstBase* target = manager->FindModuleTarget()) return target;
    }
    return nullptr;
}

// ---------------------------------------------------------------- module ids

bool CInstCustom::TreeHasModuleId(short id, CInstBase* node, CInstCustom* except) {
    // Ids below 1 mean that the module has none and never match. Stopping at except also leaves
    // out the modules nested inside it.
    if (id < 1 || !node || !node->IsModule() || node == except) return false;
    auto* m = static_cast<CInstCustom*>(node);
    if (short(m->m_moduleId) == id) return true;
    for (int i = 0; i < m->m_pSchematic->GetCount(); i++) {
        CInstBase* c = m->m_pSchematic->GetAt(i);
        if (c && c->IsModule() && TreeHasModuleId(id, c, except)) return true;
    }
    return false;
}

// Adds to *count without resetting it, so the caller sets the starting value. Unlike
// TreeHasModuleId it goes on below a match, since nested modules may carry the id too.
void CInstCustom::CountModuleIdInTree(short id, CInstBase* node, CInstCustom* except, int* count) {
    if (id <= 0 || !node || !node->IsModule() || node == except) return;
    auto* m = static_cast<CInstCustom*>(node);
    if (short(m->m_moduleId) == id) ++*count;
    for (int i = 0; i < m->m_pSchematic->GetCount(); i++) {
        CInstBase* c = m->m_pSchematic->GetAt(i);
        if (c && c->IsModule()) CountModuleIdInTree(id, c, except, count);
    }
}

bool CInstCustom::HasSharedId() {
    if (!m_pSynth || short(m_moduleId) <= 0) return false;
    return TreeHasModuleId(short(m_moduleId), m_pSynth->m_pRootModule, this);
}

int CInstCustom::CheckModuleId() {
    if (short(m_moduleId) <= 0) return 0;
    // Starts at 1 for this module, which the walk skips. Two other modules with the same id give
    // 3, a unique id gives 1, and 0 is returned above for a module without an id.
    int count = 1;
    if (m_pSynth) CountModuleIdInTree(short(m_moduleId), m_pSynth->m_pRootModule, this, &count);
    return count;
}

// ---------------------------------------------------------------- children looked for

CInstBase* CInstCustom::FindChildByType(WORD typeId) const {
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        // Looks at direct children only and returns the first match. The symbol is tested before
        // the type is asked for, so a component without one is passed over.
        if (c && c->m_pSymbol && WORD(c->GetTypeId()) == typeId) return c;
    }
    return nullptr;
}

CInstBase* CInstCustom::FindTooltipHelp() const { return FindChildByType(kTooltipHelpType); }

CString CInstCustom::GetTooltipText() const {
    CInstBase* help = FindTooltipHelp();
    if (!help || help->GetInputCount() == 0) return CString();
    CString text;
    // The text is pulled from whatever feeds the first input, under a fresh request id so that it
    // is not taken for a request already served.
    help->GetInput(0)->R2L_GetString(&text, help->NextId(), help);
    CString out;
    for (int k = 0; k < text.GetLength(); k++) {
        // A backslash followed by n becomes one line feed, and the extra step of k skips the n. A
        // backslash at the very end, or before another character, is copied as it is.
        if (text[k] == '\\' && k + 1 < text.GetLength() && text[k + 1] == 'n') {
            out += '\n';
            k++;
        } else {
            out += text[k];
        }
    }
    return out;
}

// Appends matches from this schematic and from modules at any depth, in schematic order, without
// clearing out first.
void CInstCustom::CollectTimingInfos(CPtrArray* out) const {
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (!c) continue;
        if (c->m_pSymbol && WORD(c->GetTypeId()) == kTimingInfoType) out->Add(c);
        if (c->IsModule()) static_cast<CInstCustom*>(c)->CollectTimingInfos(out);
    }
}

bool CInstCustom::AllChildrenHighLevel() const {
    // Advanced mode accepts any content. Otherwise one direct child with a toolbox group of zero
    // is enough to fail, while an empty schematic passes.
    if (GetAppSettings()->m_bAdvancedMode) return true;
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (c && !c->GetToolboxGroup()) return false;
    }
    return true;
}

// ---------------------------------------------------------------- pin tests

bool CInstCustom::IsMidiInStereoOut() const {
    if (GetInputCount() != 1 || GetOutputCount() != 2) return false;
    return InConnType(GetInput(0)) == kMidiType && OutConnType(GetOutput(0)) == kMonoType &&
           OutConnType(GetOutput(1)) == kMonoType;
}

// Both sides must have at least one pin. Two inputs of type 7 and an output of type 4 pass; one
// further pin of any other type makes the result false.
bool CInstBase::HasOnlyMonoOrMidiPins() const {
    if (GetInputCount() == 0 || GetOutputCount() == 0) return false;
    for (int k = 0; k < GetInputCount(); k++) {
        const int t = InConnType(GetInput(k));
        if (t != kMonoType && t != kMidiType) return false;
    }
    for (int k = 0; k < GetOutputCount(); k++) {
        const int t = OutConnType(GetOutput(k));
        if (t != kMonoType && t != kMidiType) return false;
    }
    return true;
}
