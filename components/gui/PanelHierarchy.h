// Panels of child modules inside the panel of an enclosing module, without a View link
// through every level: To Child MGUIs draws and drives the child panels, To Parent MGUI is a
// child panel's doorway up to the nearest To Child MGUIs that serves it. Developer marks a
// module that only developers see.
#pragma once
#include <vector>
#include "engine/ComponentRoles.h"
#include "engine/InstBase.h"

class CInstToChildMGUIs : public CInstBase, public CChildPanelList {
public:
    CInstToChildMGUIs(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstToChildMGUIs() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void OnInsert() override;
    void OnRemove() override;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;

    // The list is a cache, rebuilt from the module tree when a notification finds it empty.
    void ClearChildList() override { m_doorways.clear(); }
    const std::vector<CInstBase*>& Doorways();

private:
    std::vector<CInstBase*> m_doorways;  // To Parent MGUI components, not owned
};

class CInstToParentMGUI : public CInstBase {
public:
    CInstToParentMGUI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstToParentMGUI() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void OnInsert() override;
    void OnRemove() override;
    bool IsToParentMGui() override { return true; }
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    void R2L_SetCapture(int id, CLink* link, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;

private:
    // The To Child MGUIs above that serves this doorway's module, or null.
    CInstBase* ServingPanel();
};

class CInstDeveloper : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
};
