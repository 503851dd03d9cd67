// Base of the components that show a curve on their own box in the schematic (Wave Display,
// FFT Display, FFT Display (logged)): a black display with axes and the curve of an array of
// float values. Derived classes fill the array, choose linear or logarithmic x and one- or
// two-sided y, and may add a grid.
#pragma once
#include "engine/InstBase.h"

class CInstGraphDisplayBase : public CInstBase {
public:
    using CInstBase::CInstBase;

    // Called while drawing, after the axes; nothing in the base.
    virtual void DrawGrid(Gdiplus::Graphics*, float /*zoom*/) {}

    void Draw(Gdiplus::Graphics* g, float zoom, void* item, void* clip) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;
    // Width and height (f32 each) in every version.
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void SetSize(float w, float h) override;
    bool HasProperties() override { return true; }

    // Grid lines of derived displays across the plot of the box at its grid position, with
    // a label; highlighted ones are reddish.
    void DrawVerticalGridLine(Gdiplus::Graphics* g, float zoom, float fraction, const CString& label, bool highlight);
    void DrawHorizontalGridLine(Gdiplus::Graphics* g, float zoom, float fraction, const CString& label,
                                bool highlight);

    float* m_pValues = nullptr;  // the curve; drawn only when set (not owned by the base)
    float m_width = 40.0f;       // box size, grid squares
    float m_height = 20.0f;
    int m_count = 256;
    BYTE m_bLogX = 0;      // value i at 1 + 0.1 log2(i / count) of the plot width
    BYTE m_bTwoSided = 1;  // -1 to 1 around a middle line; otherwise 0 to 1 from the bottom
};
