// Link references: a one-pointer handle on a link, the record that names a link by its two ends,
// and the geometry of links in the schematic (end points, bend points, the drawn curve, bounds
// and the hit tests that pick a link or one of its bend points).
#pragma once
#include <vector>
#include "editor/ItemRef.h"

// The two ends of a link: the component owning the output (with the output's combined connector
// index) and the component owning the input (with the input's index).
struct CLinkEnds {
    CItemRef source;
    CItemRef target;
    int sourceIndex = -1;
    int targetIndex = -1;

    CLinkEnds() = default;
    CLinkEnds(CItemRef s, int si, CItemRef t, int ti) : source(s), target(t), sourceIndex(si), targetIndex(ti) {}
    bool operator==(const CLinkEnds& o) const {
        return source == o.source && target == o.target && sourceIndex == o.sourceIndex &&
               targetIndex == o.targetIndex;
    }
    bool operator!=(const CLinkEnds& o) const { return !(*this == o); }
    Gdiplus::PointF GetSourcePoint(float z) const;
    Gdiplus::PointF GetTargetPoint(float z) const;
};

class CLinkRef {
public:
    CLinkRef() = default;
    explicit CLinkRef(CLink* link) : m_p(link) {}
    CLinkRef& Set(CLink* link) {
        m_p = link;
        return *this;
    }
    CLink* Get() const { return m_p; }
    bool IsEmpty() const { return m_p == nullptr; }
    bool operator==(const CLinkRef& o) const { return m_p == o.m_p; }
    bool operator!=(const CLinkRef& o) const { return m_p != o.m_p; }

    CLinkEnds GetEnds() const;
    Gdiplus::PointF GetOutputPoint(float z) const;
    Gdiplus::PointF GetInputPoint(float z) const;
    bool HasBendPoints() const;
    int GetOutOrder() const;
    int GetInOrder() const;
    bool IsFrozen() const;

    // Bend points in pixels at zoom z; stored in whole grid squares (bytes).
    std::vector<Gdiplus::PointF> GetBendPoints(float z) const;
    void SetBendPoints(const std::vector<Gdiplus::PointF>& points, float z);
    void SetBendPoint(int i, float x, float y, float z);
    void DeleteBendPoint(int i);
    void MoveBendPoints(int dx, int dy);

    // Output point, bend points, input point.
    std::vector<Gdiplus::PointF> GetPolyline(float z) const;
    // The flattened curve as drawn (computed in grid squares, scaled by z).
    std::vector<Gdiplus::PointF> GetCurvePoints(float z) const;
    Gdiplus::RectF GetBounds(float z) const;
    // Index of the curve segment within the tolerance of the point, -1 when none.
    int HitTest(float px, float py, float tolerance, float z, Gdiplus::PointF* point = nullptr,
                float* u = nullptr) const;
    bool IsOnLink(float px, float py, float tolerance, float z) const {
        return HitTest(px, py, tolerance, z) != -1;
    }
    int BendPointAt(float px, float py, float half, float z, Gdiplus::PointF* point = nullptr) const;
    int AddBendPoint(float px, float py, float z);
    void DrawOffset(Gdiplus::Graphics* g, float dx, float dy, float zoom, bool preview, float ex, float ey) const;

private:
    CLink* m_p = nullptr;
};
