// The roots of a front panel's view chain: GUI Object, which gives a sub-panel its position,
// size, clipping and mouse area, and Module GUI (with Module Properties GUI), which a module
// shows on its body as its front panel or properties panel.
//
// Units: positions and sizes on a panel are grid squares. A draw pass carries an origin and a
// scale: local grid point (x, y) lands on the device pixel (scale * x - originX,
// scale * y - originY). View areas handed down a draw pass are in pixels of the local frame
// before the origin is subtracted.
#pragma once
#include "engine/ComponentRoles.h"
#include "engine/InstBase.h"

// Out = the intersection of a and b; 0 when it is empty (width or height not above the float
// epsilon), else 1.
int IntersectAreas(CAreaF* out, const CAreaF* a, const CAreaF* b);

class CInstGUIObject : public CInstBase, public CPanelObject {
public:
    CInstGUIObject(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    using CInstBase::MoveBy;
    // The object's rectangle in its parent view (grid squares), valid until the next call;
    // null without one (a GUI Object without an Area, a Module GUI outside a module).
    CAreaF* GetArea() override;
    virtual void MoveBy(float dx, float dy);

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    bool IsOnPanel(float x, float y) override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;

    // The view protocol.
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    void R2L_SetCapture(int id, CLink* link, int out) override;
    void R2L_ReleaseCapture(int id, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    CAreaF* R2L_GetViewArea(int id, int out) override;

    // Stored in the record's view area when not all four edges are attached.
    static const BYTE kAllEdges = 1 | 2 | 4 | 8;
    static const BYTE kBorderHidden = 16;

    CLink* m_pCaptureLink = nullptr;  // the link the last capture request came up through
    float m_posX = 0, m_posY = 0;     // position in the parent view
    BYTE m_unused = 0;
    int m_moduleWidth = 6, m_moduleHeight = 3;  // the module body, grid squares
    float m_viewX = 1, m_viewY = 1, m_viewWidth = 2, m_viewHeight = 1;
    BYTE m_edgeFlags = kAllEdges;
    BYTE m_visible = 1;
    CAreaF m_viewArea;
    CAreaF m_area;  // the answer of GetArea

protected:
    // The once-per-id rule: false (and nothing stored) when the id was handled already.
    bool TakeId(int id);
    // Whether the Hide Border input exists and reads true.
    bool BorderHiddenInput();
    // Passes the region up the View input, moved into the parent view's coordinates.
    void RedrawInParent(int id, Gdiplus::Region* region);
};

class CInstModuleGUI : public CInstGUIObject, public CModulePanel {
public:
    // With registerPanel and a parent module, the panel enters the module's panel list.
    CInstModuleGUI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool registerPanel);
    ~CInstModuleGUI() override;

    using CInstBase::HitTest;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void LoadData(CArchive& ar, short version) override;
    void OnInsert() override;
    void OnRemove() override;
    void OnMouse(CMouseEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    CAreaF* GetArea() override;
    void MoveBy(float dx, float dy) override;

    // Panel geometry.
    void ClampViewArea(bool borderShown);
    void ResizeView(float width, float height);
    // Whether the View chain from the View output reaches target (each component visited once).
    bool IsViewLinkedTo(CInstBase* target, CInstBase* start);

    // The panel as its module sees it.
    bool IsPropertiesPanel() override { return false; }
    void GetOrigin(float* x, float* y) override { *x = m_posX, *y = m_posY; }
    void SetOrigin(float x, float y) override { m_posX = x, m_posY = y; }
    int GetModuleWidth() override { return m_moduleWidth; }
    int GetModuleHeight() override { return m_moduleHeight; }
    void SetModuleSize(int width, int height) override;
    CAreaF GetViewArea() override;
    void SetViewArea(float x, float y, float width, float height, BYTE updateEdges) override;
    BYTE GetEdgeFlags() override { return m_edgeFlags; }
    BYTE GetVisible() override { return m_visible; }
    void SetVisible(BYTE visible) override { m_visible = visible ? 1 : 0; }
    void FitViewToModule() override;
    bool IsBorderShown() override;
    bool IsViewUnlinked() override;
    bool HitTest(float x, float y, bool editing) override;
    int GetMouseCursor(float x, float y) override;
    void DrawPanel(float column, float row, Gdiplus::Graphics* g, float zoom, CInstBase* item,
                   CAreaF* viewArea) override;
    Gdiplus::Bitmap* RenderPanelBitmap(float scale, CInstBase* item, CAreaF* viewArea) override;
    bool PanelPictureSize(float scale, int* w, int* h) const;
    void PaintPanel(Gdiplus::Graphics* g, float scale, CInstBase* item, CAreaF* viewArea);
    CInstBase* GetLinkedToChildMGUIs() override;
    bool FindPanelWirelessOutputs(CInstBase** transmitter, CPtrArray* receivers) override;

    // The largest side of the panel picture in pixels; a larger panel is cut to it.
    static const int kMaxPictureSide = 4096;
    Gdiplus::Bitmap* m_pPanelBitmap = nullptr;  // owned

protected:
    // The area changed: the View output is told and the width and height outputs fire.
    void NotifyViewArea();
};

class CInstModulePropertiesGUI : public CInstModuleGUI {
public:
    CInstModulePropertiesGUI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    bool IsPropertiesPanel() override { return true; }
};
