// The few front-panel components a panel needs to be seen and clicked before the full set
// arrives: a filled rounded rectangle, a mouse area with its left-press component, and the
// redraw that asks the panel to repaint.
#pragma once
#include "engine/GuiViewBase.h"

// "Filled Round Rectangle": inputs 1 Area, 2 Colour, 3 Corner (grid squares, 1 when unlinked).
class CInstFilledRoundRectangle : public CInstGuiViewBase {
public:
    using CInstGuiViewBase::CInstGuiViewBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
};

// "Mouse Area": makes its Area (input 1) a source of mouse messages on output 0.
class CInstMouseArea : public CInstGuiViewBase {
public:
    using CInstGuiViewBase::CInstGuiViewBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;

private:
    // The area with its edges, or false without one.
    bool Contains(int id, float x, float y);
};

// "Mouse LDown": on a left press, the point and a trigger.
class CInstMouseLDown : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    float R2L_GetFloat(int id, int out) override;

    float m_lastX = 0.0f, m_lastY = 0.0f;
};

// "Redraw": a trigger on input 1 asks for a redraw of the whole view.
class CInstRedraw : public CInstGuiViewBase {
public:
    using CInstGuiViewBase::CInstGuiViewBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
};
