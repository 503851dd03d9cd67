// Base of the drawing and mouse components that sit in a front panel's chain of View links
// and pass the View traffic through themselves: notifications from input 0 (View) go on
// through output 0 (View), requests from output 0 go on up through input 0. A derived class
// adds its own drawing or mouse handling and calls these to keep the chain intact.
#pragma once
#include "engine/InstBase.h"

class CInstGuiViewBase : public CInstBase {
public:
    using CInstBase::CInstBase;

    void R2L_SetCapture(int id, CLink* link, int out) override;
    void R2L_ReleaseCapture(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    CAreaF* R2L_GetViewArea(int id, int out) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_ViewAreaChanged(int id, int in) override;

    // The link through which the last capture request came up (null after a release).
    CLink* m_pCaptureLink = nullptr;
};
