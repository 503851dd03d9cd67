// The GUI view base: View traffic passed through input 0 and output 0 unchanged. A component
// without either connector fails with the invalid-argument error when the traffic reaches it.
#include "engine/GuiViewBase.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"

// Hands each call to the function of the same name on connector 0, leaving out the connector index
// it came with: R2L calls go to input 0 and L2R calls to output 0. The id passes through unchanged
// and is not checked here. The only state is the capture link, which is set or cleared before the
// call goes on, so it is already up to date for whatever that call sets off.
void CInstGuiViewBase::R2L_SetCapture(int id, CLink* link, int) {
    m_pCaptureLink = link;
    GetInput(0)->R2L_SetCapture(id);
}

void CInstGuiViewBase::R2L_ReleaseCapture(int id, int) {
    m_pCaptureLink = nullptr;
    GetInput(0)->R2L_ReleaseCapture(id);
}

void CInstGuiViewBase::R2L_Redraw(int id, int) { GetInput(0)->R2L_Redraw(id); }

void CInstGuiViewBase::R2L_RedrawRegion(int id, Gdiplus::Region* region, int) {
    GetInput(0)->R2L_RedrawRegion(id, region);
}

bool CInstGuiViewBase::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    return GetInput(0)->R2L_GetWndArea(id, x, y, w, h);
}

CAreaF* CInstGuiViewBase::R2L_GetViewArea(int id, int) { return GetInput(0)->R2L_GetViewArea(id); }

// The base adds nothing to the list itself; a derived component that belongs in it has to add
// itself in its override.
void CInstGuiViewBase::L2R_GetGuiInsts(int id, CPtrArray* list, int) { GetOutput(0)->L2R_GetGuiInsts(id, list); }

void CInstGuiViewBase::L2R_MouseEvent(int id, CMouseEvent* event, int) { GetOutput(0)->L2R_MouseEvent(id, event); }

void CInstGuiViewBase::L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, int, CInstBase* item,
                                CAreaF* viewArea) {
    GetOutput(0)->L2R_Draw(id, g, x, y, scale, item, viewArea);
}

// The base claims no point of its own, so the answer is the one from the output side.
bool CInstGuiViewBase::L2R_MouseHitTest(int edit, int id, float x, float y, int) {
    return GetOutput(0)->L2R_MouseHitTest(edit, id, x, y);
}

void CInstGuiViewBase::L2R_GetWirelessOuts(int id, CPtrArray* list, int) {
    GetOutput(0)->L2R_GetWirelessOuts(id, list);
}

int CInstGuiViewBase::L2R_GetMouseCursor(int id, int, float x, float y) {
    return GetOutput(0)->L2R_GetMouseCursor(id, x, y);
}

void CInstGuiViewBase::L2R_ViewAreaChanged(int id, int) { GetOutput(0)->L2R_ViewAreaChanged(id); }
