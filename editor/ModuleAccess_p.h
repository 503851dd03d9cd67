// What the editor asks of a module beyond its plain fields: panels and their wiring, box size,
// synchronisation ids, tool-tip help and the drawing of its inside. Kept in one place so that
// the rest of the editor reads the same answers.
#pragma once
#include "engine/ValueTypes.h"

namespace kved {

bool HasFrontPanel(CInstCustom* m);
bool HasPropertiesPanel(CInstCustom* m);
bool IsPropertiesPanelCurrent(CInstCustom* m);
bool CanToggleFrontWiring(CInstCustom* m);
void ToggleFrontWiring(CInstCustom* m);
bool CanTogglePropertiesWiring(CInstCustom* m);
void TogglePropertiesWiring(CInstCustom* m);
CInstBase* FrontWiringGui(CInstCustom* m);
CInstBase* PropertiesWiringGui(CInstCustom* m);
bool IsFrontWiringEnabled(CInstCustom* m);
bool IsPropertiesWiringEnabled(CInstCustom* m);
CInstBase* ToParentMgui(CInstCustom* m);
bool IsFrontWiringGui(CInstCustom* m, CInstBase* c);
bool IsPropertiesWiringGui(CInstCustom* m, CInstBase* c);
bool IsPanelLocked(CInstCustom* m, int edge);
bool IsPropertiesPanelLocked(CInstCustom* m);
void TogglePropertiesPanelLock(CInstCustom* m);
bool AllChildrenHighLevel(CInstCustom* m);
bool HasOnlyMonoOrMidiPins(CInstBase* c);
bool PanelInput4Unlinked(CInstCustom* m);
void AnimateOpen(CInstCustom* m);
void AnimateClose(CInstCustom* m);
int BoxWidth(CInstCustom* m);
int BoxHeight(CInstCustom* m);
// The front-panel rectangle in grid squares; zero without a panel.
void GetPanelRect(CInstCustom* m, float* x, float* y, float* w, float* h);
void SetPanelRect(CInstCustom* m, float x, float y, float w, float h);
short ModuleId(CInstCustom* m);
void SetModuleId(CInstCustom* m, short id);
bool HasSharedId(CInstCustom* m);
int CheckModuleId(CInstCustom* m);
CInstBase* FindChildByType(CInstCustom* m, int typeId);
CInstBase* FindTooltipHelp(CInstCustom* m);
CString TooltipText(CInstCustom* m);
// The module's inside at its own zoom and view origin: the draw-only set (when not empty), else
// all but the leave-out set; with selectedLinksOnly only the links touching the draw-only set (or
// not touching the leave-out set); framed modules show their connectors only; noLinks leaves the
// links out.
void DrawInside(Gdiplus::Graphics* g, CInstCustom* m, const CPtrArray* drawOnly, const CPtrArray* leaveOut,
                bool selectedLinksOnly, bool frame, bool linksOnTop, bool noLinks);
void DrawInsideAll(Gdiplus::Graphics* g, CInstCustom* m);
// The inside at an explicit zoom with the origin at (0, 0) (thumbnails).
void DrawTitle(Gdiplus::Graphics* g, CInstCustom* m, float zoom);

}  // namespace kved
