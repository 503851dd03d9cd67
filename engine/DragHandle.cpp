// Drag handles: drawing, hit test and dragging.
#include "engine/DragHandle.h"
#include <cmath>
#include "catalogue/DrawHelpers.h"
#include "platform/gdiplus/gdiplus.h"

// Keeps a handle's stored position in step with the float values it points to. Construction and
// Draw copy the values into the position, while DragTo goes the other way and writes the clamped
// position to the values. HitTest uses the position as last stored, so a value changed elsewhere
// is hit at its new place only after the next Draw.
CDragHandle::CDragHandle(int kind, float x, float y, float width, float height, float* xTarget, float* yTarget) {
    m_kind = kind;
    m_x = xTarget ? *xTarget : x;
    m_y = yTarget ? *yTarget : y;
    m_width = width;
    m_height = height;
    m_pXTarget = xTarget;
    m_pYTarget = yTarget;
}

void CDragHandle::Draw(Gdiplus::Graphics* g, float zoom, float scaleX, float scaleY) {
    if (m_pXTarget) m_x = *m_pXTarget;
    if (m_pYTarget) m_y = *m_pYTarget;
    if (!g) return;
    const float w = GripWidth(scaleX), h = GripHeight(scaleY);
    // The position is the centre of the grip, hence half a width and height less.
    FillRoundRect(g, m_colour, (scaleX * m_x - w / 2) * zoom, (scaleY * m_y - h / 2) * zoom, w * zoom, h * zoom, zoom);
}

bool CDragHandle::HitTest(float x, float y, float scaleX, float scaleY) {
    const float w = GripWidth(scaleX), h = GripHeight(scaleY);
    return std::fabs(x - scaleX * m_x) <= w / 2 && std::fabs(y - scaleY * m_y) <= h / 2;
}

namespace {
// value / scale kept inside [minimum, minimum + range]; false when it is no number.
bool Clamped(float value, float scale, float minimum, float range, float* out) {
    // With a zero scale, 0 / 0 is no number and is refused, while 5 / 0 is infinite and ends at
    // the upper limit.
    float v = value / scale;
    if (std::isnan(v)) return false;
    if (v > minimum + range) v = minimum + range;
    // The minimum is applied last, so it wins if the range is negative.
    if (v < minimum) v = minimum;
    *out = v;
    return true;
}
}  // namespace

void CDragHandle::DragTo(float x, float y, float scaleX, float scaleY) {
    if (m_pXTarget) {
        if (m_pXLimit) m_xMin = *m_pXLimit;
        if (Clamped(x, scaleX, m_xMin, m_xRange, &m_x)) *m_pXTarget = m_x;
    }
    if (m_pYTarget) {
        if (m_pYLimit) m_yMin = *m_pYLimit;
        if (Clamped(y, scaleY, m_yMin, m_yRange, &m_y)) *m_pYTarget = m_y;
    }
}
