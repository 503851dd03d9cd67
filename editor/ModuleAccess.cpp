// What the editor asks of a module beyond its plain fields.
#include "editor/ModuleAccess_p.h"
#include "catalogue/PinSymbol.h"
#include "engine/AppSettings.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/gdiplus/gdiplus.h"

namespace kved {

namespace {
const int kMonoType = 7;
const int kMidiType = 4;

bool IsMonoOrMidi(int typeId) { return typeId == kMonoType || typeId == kMidiType; }

// Modules of the tree under node (node included) that carry id, the subtree of except skipped.
void CountId(short id, CInstBase* node, CInstCustom* except, int* count) {
    if (id <= 0 || !node || !node->IsModule() || node == except) return;
    CInstCustom* m = static_cast<CInstCustom*>(node);
    if (short(m->m_moduleId) == id) ++*count;
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++) CountId(id, s->GetAt(i), except, count);
}
}  // namespace

bool HasFrontPanel(CInstCustom* m) { return m && m->FindFrontPanel(); }
bool HasPropertiesPanel(CInstCustom* m) { return m && m->FindPropertiesPanel(); }

bool IsPropertiesPanelCurrent(CInstCustom* m) {
    return m && m->m_pPanel && !CInstCustom::IsFrontPanel(m->m_pPanel);
}

// The panel wiring records arrive with the panel code; until then no module can switch them.
bool CanToggleFrontWiring(CInstCustom*) { return false; }
void ToggleFrontWiring(CInstCustom*) {}
bool CanTogglePropertiesWiring(CInstCustom*) { return false; }
void TogglePropertiesWiring(CInstCustom*) {}
CInstBase* FrontWiringGui(CInstCustom*) { return nullptr; }
CInstBase* PropertiesWiringGui(CInstCustom*) { return nullptr; }
bool IsFrontWiringEnabled(CInstCustom*) { return false; }
bool IsPropertiesWiringEnabled(CInstCustom*) { return false; }
CInstBase* ToParentMgui(CInstCustom*) { return nullptr; }
bool IsFrontWiringGui(CInstCustom*, CInstBase*) { return false; }
bool IsPropertiesWiringGui(CInstCustom*, CInstBase*) { return false; }
bool IsPanelLocked(CInstCustom*, int) { return false; }
bool IsPropertiesPanelLocked(CInstCustom*) { return false; }
void TogglePropertiesPanelLock(CInstCustom*) {}
void AnimateOpen(CInstCustom* m) {
    if (m) m->m_toggleFlags &= BYTE(~1);
}
void AnimateClose(CInstCustom*) {}

bool AllChildrenHighLevel(CInstCustom* m) {
    if (!m) return false;
    if (GetAppSettings()->m_bAdvancedMode) return true;
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++)
        if (!s->GetAt(i)->GetToolboxGroup()) return false;
    return true;
}

bool HasOnlyMonoOrMidiPins(CInstBase* c) {
    if (!c || c->GetInputCount() == 0 || c->GetOutputCount() == 0) return false;
    for (int k = 0; k < c->GetInputCount(); k++) {
        CPinSymbolIn* pin = c->GetInput(k)->m_pPin;
        if (!pin || !IsMonoOrMidi(pin->m_typeId)) return false;
    }
    for (int k = 0; k < c->GetOutputCount(); k++) {
        CPinSymbolOut* pin = c->GetOutput(k)->m_pPin;
        if (!pin || !IsMonoOrMidi(pin->m_typeId)) return false;
    }
    return true;
}

bool PanelInput4Unlinked(CInstCustom* m) {
    CInstBase* panel = m ? m->FindFrontPanel() : nullptr;
    if (!panel || panel->GetInputCount() < 4) return true;
    return panel->GetInput(3)->GetLinkCount() == 0;
}

int BoxWidth(CInstCustom* m) { return m ? m->m_boxWidth : 0; }
int BoxHeight(CInstCustom* m) { return m ? m->m_boxHeight : 0; }

void GetPanelRect(CInstCustom*, float* x, float* y, float* w, float* h) { *x = *y = *w = *h = 0.0f; }
void SetPanelRect(CInstCustom*, float, float, float, float) {}

short ModuleId(CInstCustom* m) { return m ? short(m->m_moduleId) : 0; }
void SetModuleId(CInstCustom* m, short id) {
    if (m) m->m_moduleId = WORD(id);
}

bool HasSharedId(CInstCustom* m) {
    short id = ModuleId(m);
    if (id <= 0 || !m->m_pSynth || !m->m_pSynth->m_pRootModule) return false;
    int n = 0;
    CountId(id, m->m_pSynth->m_pRootModule, m, &n);
    return n > 0;
}

int CheckModuleId(CInstCustom* m) {
    short id = ModuleId(m);
    if (id <= 0) return 0;
    int n = 1;
    if (m->m_pSynth && m->m_pSynth->m_pRootModule) CountId(id, m->m_pSynth->m_pRootModule, m, &n);
    return n;
}

CInstBase* FindChildByType(CInstCustom* m, int typeId) {
    CSchematic* s = m ? m->GetSchematic() : nullptr;
    for (int i = 0; s && i < s->GetCount(); i++)
        if (s->GetAt(i)->GetTypeId() == typeId) return s->GetAt(i);
    return nullptr;
}

CInstBase* FindTooltipHelp(CInstCustom* m) { return FindChildByType(m, 170); }

// The help text of a Tooltip Help component belongs to its family; without it there is none.
CString TooltipText(CInstCustom*) { return CString(); }

void DrawInside(Gdiplus::Graphics* g, CInstCustom* m, const CPtrArray* drawOnly, const CPtrArray* leaveOut,
                bool selectedLinksOnly, bool frame, bool linksOnTop, bool noLinks) {
    if (!g || !m || !m->GetSchematic()) return;
    g->TranslateTransform(-m->m_originX, -m->m_originY);
    m->GetSchematic()->Draw(g, m->GetZoom(), drawOnly, leaveOut, selectedLinksOnly, nullptr, nullptr, frame,
                            linksOnTop, noLinks);
    g->TranslateTransform(m->m_originX, m->m_originY);
}

void DrawInsideAll(Gdiplus::Graphics* g, CInstCustom* m) {
    DrawInside(g, m, nullptr, nullptr, false, true, GetAppSettings()->m_bLinksOnTop != 0, false);
}

void DrawTitle(Gdiplus::Graphics* g, CInstCustom* m, float zoom) {
    if (!g || !m || !m->GetSchematic()) return;
    m->GetSchematic()->Draw(g, zoom, nullptr, nullptr, false, nullptr, nullptr, true, false, false);
}

}  // namespace kved
