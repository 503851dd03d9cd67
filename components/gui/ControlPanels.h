#pragma once
// Stream components edited on their own box by dragging handles: ADSR Ctrl (an envelope whose
// attack, decay, sustain level and release are its handles) and Slider (one value from 0 to 1).
// A voice takes the values its data is initialised with: voices already sounding keep theirs.
#include <vector>
#include "components/dsp/TextStream.h"
#include "platform/gdiplus/gdiplus.h"

class CDragHandle;

// The handles, mouse handling, geometry and drawing shared by both.
class CInstHandlePanel : public CInstTextStream {
public:
    ~CInstHandlePanel() override;

    void Draw(Gdiplus::Graphics* g, float zoom, void* item, void* clip) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    // The handles on a picture of the editable area, placed at (z * column + z - x offset,
    // z * row + z - y offset).
    void DrawDragHandles(float xOffset, float yOffset, Gdiplus::Graphics* g, float zoom) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;
    void SetSize(float w, float h) override;
    bool HitTestEditArea(float x, float y) override;
    void OnMouse(CMouseEvent* event) override;
    // The active handle to the pointer (client pixels of the parent module's view).
    void DragTo(int x, int y, float, float) override;
    void EndDrag(int, int, float) override;

    // The first handle (in list order) under the point, in grid squares of the editable area.
    CDragHandle* HandleAt(float x, float y);

    float m_width;   // the editable area, grid squares
    float m_height;
    std::vector<CDragHandle*> m_handles;  // owned
    CDragHandle* m_pActive = nullptr;

protected:
    CInstHandlePanel(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                     float width, float height);
    // Outputs at x = width + 2, each with its index.
    void PlaceConnectors();
    // The handles take their positions from the values they are bound to.
    void SyncHandles();
    // The curve drawn over the handles: a line from each point to the next, (x, y) fractions
    // of the area with y up.
    virtual std::vector<Gdiplus::PointF> CurvePoints() = 0;
    // A handle moved to new values.
    virtual void HandleMoved(CDragHandle*) {}
    // The outline and the handles, then the curve, with the area's top left at (left, top).
    void DrawOutlineAndHandles(Gdiplus::Graphics* g, float zoom, float left, float top);
    void DrawCurve(Gdiplus::Graphics* g, float zoom, float left, float top);
    bool m_pressesOnly = false;  // Slider: takes presses only, and none while panel editing
    bool m_drawBaseFirst = true;  // ADSR Ctrl: the component base's drawing under the handles
};

class CInstADSRCtrl : public CInstHandlePanel {
public:
    CInstADSRCtrl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    void OnInitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    int R2L_GetInt(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    // f32 width, height, attack, decay, sustain level, release.
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    // On a front panel: the outline and handles at the local origin, the draw pass on, the curve.
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;

    // Samples of a segment of length x (0..1): trunc((100000^x - 1) * 4.00004 + 1).
    static int SegmentSamples(float x);
    // The handle positions from the lengths and the sustain level.
    void UpdateHandlePositions();

    // Segment lengths in quarter widths, and the sustain level, each 0..1.
    float m_attack = 0.5f, m_decay = 0.5f, m_sustainLength = 1.0f, m_release = 0.5f, m_sustain = 0.5f;
    // Handle positions (fractions of the width or height).
    float m_attackEnd = 0, m_decayEnd = 0, m_sustainEnd = 0, m_releaseEnd = 0, m_sustainY = 0;

protected:
    std::vector<Gdiplus::PointF> CurvePoints() override;
    void HandleMoved(CDragHandle* handle) override;
};

class CInstSlider : public CInstHandlePanel {
public:
    CInstSlider(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void OnInitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    void SetSize(float w, float h) override;
    // f32 width, height, value.
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;

    float m_value = 0.5f;

protected:
    std::vector<Gdiplus::PointF> CurvePoints() override;
};
