// Drag handles: the grips a front-panel control draws and the user drags to change one or
// two of its float values. A handle shows where the values lie, tells whether a point hits
// it and, while dragged, writes the new values, kept inside their ranges.
//
// Positions are in units of the control's size: a handle at x lies at scale x * x, the scales
// being the control's width and height (grid squares) when drawn and hit-tested.
#pragma once
#include "engine/ValueTypes.h"

class CDragHandleBase : public CObject {
public:
    CDragHandleBase() = default;
    CDragHandleBase(const CDragHandleBase&) = delete;
    CDragHandleBase& operator=(const CDragHandleBase&) = delete;

    virtual void Draw(Gdiplus::Graphics*, float /*zoom*/, float /*scaleX*/, float /*scaleY*/) {}
    virtual bool HitTest(float, float, float, float) { return false; }
    virtual void DragTo(float, float, float, float) {}
    // When set, the x minimum is read from *minimum at every drag.
    virtual void SetXLimitSource(float* minimum, float range) {
        m_pXLimit = minimum;
        m_xRange = range;
    }
    virtual void SetXRange(float minimum, float range) {
        m_xMin = minimum;
        m_xRange = range;
    }
    virtual void SetYRange(float minimum, float range) {
        m_yMin = minimum;
        m_yRange = range;
    }
    virtual void SetColor(UINT colour) { m_colour = colour; }

    float m_x = 0, m_y = 0;
    float m_width = 0, m_height = 0;
    float m_xMin = 0, m_xRange = 1;
    float m_yMin = 0, m_yRange = 1;
    float* m_pXLimit = nullptr;  // not owned
    float* m_pYLimit = nullptr;  // not owned; nothing sets it
    float* m_pXTarget = nullptr;  // the value moved along x (null: x is fixed); not owned
    float* m_pYTarget = nullptr;  // along y
    int m_kind = 0;               // the control's own tag
    UINT m_colour = 0x80ffffff;
    BYTE m_bWidthScales = 1;
    BYTE m_bHeightScales = 1;
};

class CDragHandle : public CDragHandleBase {
public:
    // A target's value gives the position along its axis.
    CDragHandle(int kind, float x, float y, float width, float height, float* xTarget, float* yTarget);

    void Draw(Gdiplus::Graphics* g, float zoom, float scaleX, float scaleY) override;
    // Both edges count.
    bool HitTest(float x, float y, float scaleX, float scaleY) override;
    // Moves along the axes that have a target, clamped to [minimum, minimum + range]; a point
    // that gives no number leaves the value as it is.
    void DragTo(float x, float y, float scaleX, float scaleY) override;

private:
    float GripWidth(float scaleX) const { return m_bWidthScales ? m_width * scaleX : m_width; }
    float GripHeight(float scaleY) const { return m_bHeightScales ? m_height * scaleY : m_height; }
};
