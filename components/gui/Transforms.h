// View components that change what is linked after them: Translate, Rotate and Scale move the
// drawing (appended to the world transform), the pointer of mouse records and hit tests, and
// redraw regions on their way up; Loop draws what follows it several times; Smooth switches
// anti-aliasing. Cursor queries pass through unchanged.
#pragma once
#include "components/gui/PartsCommon.h"
#include "engine/GuiViewBase.h"

// "Translate": by (X Offset, Y Offset) grid squares; the offset follows a rotation or scale
// already in force.
class CInstTranslate : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
};

// "Rotate": by the angle in degrees (clockwise on the screen) about (Origin X, Origin Y).
class CInstRotate : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    // The point turned back by the angle about the pivot; the pivot itself stays where it is.
    static void TurnBack(float* x, float* y, float pivotX, float pivotY, float degrees);
};

// "Scale": by (x factor, y factor) on the device; mouse coordinates are divided by them.
class CInstScale : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
};

// "Loop": from Start while below the end, by Step, at most 1001 times: the current value on
// output 1, then a draw pass over the View output with the same id and no context item.
class CInstLoop : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    float R2L_GetFloat(int id, int out) override;
    static const int kMaxIterations = 1001;
    float m_current = 0.0f;
};

// "Smooth": anti-aliased drawing and text (on) or neither (off) for what follows.
class CInstSmooth : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
};
