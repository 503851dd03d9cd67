// What the editor asks of a module beyond its plain fields.
#include "editor/ModuleAccess_p.h"
#include "engine/AppSettings.h"
#include "engine/ConnIn.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/gdiplus/gdiplus.h"

namespace kved {

// Stands between the editor and CInstCustom, mostly passing each question or command straight on.
// A null module is accepted throughout: questions answer false, zero, null or an empty string and
// commands do nothing, so callers can hand over whatever an item reference yields.
// PanelInput4Unlinked is the exception and answers true. The drawing functions also need a
// Graphics and a module that has a schematic, and otherwise draw nothing.
bool HasFrontPanel(CInstCustom* m) { return m && m->FindFrontPanel(); }
bool HasPropertiesPanel(CInstCustom* m) { return m && m->FindPropertiesPanel(); }

// True only when a panel is current and it is not the front one, so a module without a current
// panel gives false.
bool IsPropertiesPanelCurrent(CInstCustom* m) {
    return m && m->m_pPanel && !CInstCustom::IsFrontPanel(m->m_pPanel);
}

bool CanToggleFrontWiring(CInstCustom* m) { return m && m->CanToggleFrontWiring(); }
void ToggleFrontWiring(CInstCustom* m) {
    if (m) m->ToggleFrontWiring();
}
bool CanTogglePropertiesWiring(CInstCustom* m) { return m && m->CanTogglePropertiesWiring(); }
void TogglePropertiesWiring(CInstCustom* m) {
    if (m) m->TogglePropertiesWiring();
}
// The component is handed out only while the wiring is enabled; otherwise the result is null even
// if the module exists. PropertiesWiringGui does the same for the other panel.
CInstBase* FrontWiringGui(CInstCustom* m) {
    return m && m->IsFrontWiringEnabled() ? m->GetFrontWiringGui() : nullptr;
}
CInstBase* PropertiesWiringGui(CInstCustom* m) {
    return m && m->IsPropertiesWiringEnabled() ? m->GetPropertiesWiringGui() : nullptr;
}
bool IsFrontWiringEnabled(CInstCustom* m) { return m && m->IsFrontWiringEnabled(); }
bool IsPropertiesWiringEnabled(CInstCustom* m) { return m && m->IsPropertiesWiringEnabled(); }
CInstBase* ToParentMgui(CInstCustom* m) { return m ? m->m_pToParentMgui : nullptr; }
bool IsFrontWiringGui(CInstCustom* m, CInstBase* c) { return m && m->IsFrontWiringGui(c); }
bool IsPropertiesWiringGui(CInstCustom* m, CInstBase* c) { return m && m->IsPropertiesWiringGui(c); }

// An edge of the panel is locked while it stays attached to the module body's limits.
bool IsPanelLocked(CInstCustom* m, int edge) { return m && m->IsPanelEdgeAttached(edge); }
// The properties panel shown in the parent's panel: its visible flag.
bool IsPropertiesPanelLocked(CInstCustom* m) { return m && m->IsPropertiesPanelVisible(); }
void TogglePropertiesPanelLock(CInstCustom* m) {
    if (m) m->TogglePropertiesPanelVisible();
}
// Opening switches the body to the other panel (the front panel from the properties panel);
// closing takes the front panel away for the properties panel or the plain box.
void AnimateOpen(CInstCustom* m) {
    if (m) m->SwitchPanel();
}
void AnimateClose(CInstCustom* m) {
    if (m) m->ToggleProperties();
}

bool AllChildrenHighLevel(CInstCustom* m) { return m && m->AllChildrenHighLevel(); }
bool HasOnlyMonoOrMidiPins(CInstBase* c) { return c && c->HasOnlyMonoOrMidiPins(); }

bool PanelInput4Unlinked(CInstCustom* m) {
    CInstBase* panel = m ? m->FindFrontPanel() : nullptr;
    // No front panel, or one with fewer than four inputs, counts as unlinked. This test also keeps
    // GetInput(3), the fourth input counted from zero, within range.
    if (!panel || panel->GetInputCount() < 4) return true;
    return panel->GetInput(3)->GetLinkCount() == 0;
}

int BoxWidth(CInstCustom* m) { return m ? m->m_boxWidth : 0; }
int BoxHeight(CInstCustom* m) { return m ? m->m_boxHeight : 0; }

// The four pointers are written in every case, so none may be null. Without a module they all
// receive zero.
void GetPanelRect(CInstCustom* m, float* x, float* y, float* w, float* h) {
    *x = m ? m->GetPanelX() : 0.0f;
    *y = m ? m->GetPanelY() : 0.0f;
    *w = m ? m->GetPanelWidth() : 0.0f;
    *h = m ? m->GetPanelHeight() : 0.0f;
}

void SetPanelRect(CInstCustom* m, float x, float y, float w, float h) {
    if (m) m->SetPanelRect(x, y, w, h);
}

// An id above 32767 comes out negative, and the WORD cast in SetModuleId turns it back: 40000
// reads as -25536 and is stored as 40000 again. Compare such ids as short on both sides.
short ModuleId(CInstCustom* m) { return m ? short(m->m_moduleId) : 0; }
void SetModuleId(CInstCustom* m, short id) {
    if (m) m->m_moduleId = WORD(id);
}

bool HasSharedId(CInstCustom* m) { return m && m->HasSharedId(); }
int CheckModuleId(CInstCustom* m) { return m ? m->CheckModuleId() : 0; }
// The type id is narrowed to 16 bits, so -1 would search for 65535; callers pass a real type id.
CInstBase* FindChildByType(CInstCustom* m, int typeId) { return m ? m->FindChildByType(WORD(typeId)) : nullptr; }
CInstBase* FindTooltipHelp(CInstCustom* m) { return m ? m->FindTooltipHelp() : nullptr; }
CString TooltipText(CInstCustom* m) { return m ? m->GetTooltipText() : CString(); }

void DrawInside(Gdiplus::Graphics* g, CInstCustom* m, const CPtrArray* drawOnly, const CPtrArray* leaveOut,
                bool selectedLinksOnly, bool frame, bool linksOnTop, bool noLinks) {
    if (g && m && m->GetSchematic())
        m->DrawInside(g, drawOnly, leaveOut, selectedLinksOnly, nullptr, frame, linksOnTop, noLinks);
}

void DrawInsideAll(Gdiplus::Graphics* g, CInstCustom* m) {
    if (g && m && m->GetSchematic()) m->DrawInsideAll(g);
}

void DrawTitle(Gdiplus::Graphics* g, CInstCustom* m, float zoom) {
    if (!g || !m || !m->GetSchematic()) return;
    // Goes to the schematic directly with the zoom given, leaving the module's own zoom and view
    // origin out of it. The navigator shifts its Graphics to the cell first, as drawing starts at
    // (0, 0).
    m->GetSchematic()->Draw(g, zoom, nullptr, nullptr, false, nullptr, nullptr, true, false, false);
}

}  // namespace kved
