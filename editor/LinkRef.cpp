// Link references and the geometry of links.
#include "editor/LinkRef.h"
#include <algorithm>
#include <cmath>
#include "engine/AppSettings.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/Link.h"

using namespace Gdiplus;

namespace {
// A bend coordinate in whole grid squares. The stored byte cannot hold a point outside the
// schematic; such a point is kept at the schematic's edge instead of wrapping round to the
// other side.
BYTE ToSquare(float v) {
    float s = std::floor(v + 0.5f);
    if (!(s > 0)) return 0;
    if (s > 255) return 255;
    return BYTE(s);
}

BYTE Shift(BYTE v, int d) { return BYTE(std::min(255, std::max(0, int(v) + d))); }

float Tension() { return GetAppSettings()->m_fLinkCurvature; }
}  // namespace

PointF CLinkEnds::GetSourcePoint(float z) const { return source.GetConnectorCentre(sourceIndex, z); }
PointF CLinkEnds::GetTargetPoint(float z) const { return target.GetConnectorCentre(targetIndex, z); }

CLinkEnds CLinkRef::GetEnds() const {
    CLinkEnds e;
    if (!m_p) return e;
    if (m_p->m_pOut) {
        e.source = CItemRef(m_p->m_pOut->m_pOwner);
        e.sourceIndex = OutputIndexOf(m_p->m_pOut);
    }
    if (m_p->m_pIn) {
        e.target = CItemRef(m_p->m_pIn->m_pOwner);
        e.targetIndex = InputIndexOf(m_p->m_pIn);
    }
    return e;
}

PointF CLinkRef::GetOutputPoint(float z) const {
    if (!m_p || !m_p->m_pOut) return PointF(0, 0);
    return PointF(z * m_p->m_pOut->GetGridX(), z * m_p->m_pOut->GetGridY());
}

PointF CLinkRef::GetInputPoint(float z) const {
    if (!m_p || !m_p->m_pIn) return PointF(0, 0);
    return PointF(z * m_p->m_pIn->GetGridX(), z * m_p->m_pIn->GetGridY());
}

bool CLinkRef::HasBendPoints() const { return m_p && m_p->m_bendX.GetSize() > 0 && m_p->m_bendY.GetSize() > 0; }
int CLinkRef::GetOutOrder() const { return m_p ? int(m_p->m_outOrder) : -1; }
int CLinkRef::GetInOrder() const { return m_p ? int(m_p->m_inOrder) : -1; }
bool CLinkRef::IsFrozen() const { return m_p && m_p->IsFrozen(); }

std::vector<PointF> CLinkRef::GetBendPoints(float z) const {
    std::vector<PointF> points;
    if (!m_p) return points;
    int n = int(std::min(m_p->m_bendX.GetSize(), m_p->m_bendY.GetSize()));
    for (int i = 0; i < n; i++) points.push_back(PointF(z * m_p->m_bendX[i], z * m_p->m_bendY[i]));
    return points;
}

void CLinkRef::SetBendPoints(const std::vector<PointF>& points, float z) {
    if (!m_p || z == 0) return;
    m_p->m_bendX.RemoveAll();
    m_p->m_bendY.RemoveAll();
    for (const PointF& p : points) {
        m_p->m_bendX.Add(ToSquare(p.X / z));
        m_p->m_bendY.Add(ToSquare(p.Y / z));
    }
}

void CLinkRef::SetBendPoint(int i, float x, float y, float z) {
    if (!m_p || z == 0 || i < 0 || i >= m_p->m_bendX.GetSize() || i >= m_p->m_bendY.GetSize()) return;
    m_p->m_bendX[i] = ToSquare(x / z);
    m_p->m_bendY[i] = ToSquare(y / z);
}

void CLinkRef::DeleteBendPoint(int i) {
    if (!m_p || i < 0 || i >= m_p->m_bendX.GetSize() || i >= m_p->m_bendY.GetSize()) return;
    m_p->m_bendX.RemoveAt(i);
    m_p->m_bendY.RemoveAt(i);
}

void CLinkRef::MoveBendPoints(int dx, int dy) {
    if (!m_p) return;
    for (int i = 0; i < m_p->m_bendX.GetSize(); i++) m_p->m_bendX[i] = Shift(m_p->m_bendX[i], dx);
    for (int i = 0; i < m_p->m_bendY.GetSize(); i++) m_p->m_bendY[i] = Shift(m_p->m_bendY[i], dy);
}

std::vector<PointF> CLinkRef::GetPolyline(float z) const {
    std::vector<PointF> points;
    if (!m_p) return points;
    points.push_back(GetOutputPoint(z));
    for (const PointF& p : GetBendPoints(z)) points.push_back(p);
    points.push_back(GetInputPoint(z));
    return points;
}

std::vector<PointF> CLinkRef::GetCurvePoints(float z) const {
    if (!m_p) return {};
    if (!HasBendPoints()) return {GetOutputPoint(z), GetInputPoint(z)};
    std::vector<PointF> grid = GetPolyline(1.0f);
    GraphicsPath path;
    path.AddCurve(grid.data(), INT(grid.size()), Tension());
    path.Flatten(nullptr, 1.0f);
    std::vector<PointF> flat(size_t(path.GetPointCount()));
    if (!flat.empty()) path.GetPathPoints(flat.data(), INT(flat.size()));
    for (PointF& p : flat) p = PointF(p.X * z, p.Y * z);
    return flat;
}

RectF CLinkRef::GetBounds(float z) const {
    if (!m_p) return RectF(0, 0, 0, 0);
    if (HasBendPoints()) {
        std::vector<PointF> points = GetPolyline(z);
        GraphicsPath path;
        path.AddCurve(points.data(), INT(points.size()), Tension());
        RectF r;
        path.GetBounds(&r);
        return r;
    }
    PointF a = GetOutputPoint(z), b = GetInputPoint(z);
    return RectF(std::min(a.X, b.X), std::min(a.Y, b.Y), std::fabs(b.X - a.X), std::fabs(b.Y - a.Y));
}

int CLinkRef::HitTest(float px, float py, float tolerance, float z, PointF* point, float* u) const {
    if (point) *point = PointF(0, 0);
    std::vector<PointF> curve = GetCurvePoints(z);
    for (size_t i = 0; i + 1 < curve.size(); i++) {
        const float x0 = curve[i].X, y0 = curve[i].Y;
        const float dx = curve[i + 1].X - x0, dy = curve[i + 1].Y - y0;
        const float l2 = dx * dx + dy * dy;
        if (!(l2 > 0)) continue;
        const float t = ((px - x0) * dx + (py - y0) * dy) / l2;
        if (t < 0 || t > 1) continue;
        const float d = std::fabs(dx * (y0 - py) - dy * (x0 - px)) / std::sqrt(l2);
        if (d < tolerance) {
            if (point) *point = PointF(x0 + t * dx, y0 + t * dy);
            if (u) *u = t;
            return int(i);
        }
    }
    return -1;
}

int CLinkRef::BendPointAt(float px, float py, float half, float z, PointF* point) const {
    std::vector<PointF> bends = GetBendPoints(z);
    for (size_t i = 0; i < bends.size(); i++) {
        const PointF& b = bends[i];
        if (px >= b.X - half && px < b.X + half && py >= b.Y - half && py < b.Y + half) {
            if (point) *point = b;
            return int(i);
        }
    }
    return -1;
}

int CLinkRef::AddBendPoint(float px, float py, float z) {
    if (!m_p || z == 0) return -1;
    float u = 0;
    const int s = HitTest(px, py, z, z, nullptr, &u);
    if (s == -1) return -1;
    std::vector<PointF> bends = GetBendPoints(z);
    int at = int(bends.size());
    for (size_t i = 0; i < bends.size(); i++) {
        float bu = 0;
        const int t = HitTest(bends[i].X, bends[i].Y, 1.0f, z, nullptr, &bu);
        if (s < t || (s == t && u < bu)) {
            at = int(i);
            break;
        }
    }
    m_p->m_bendX.InsertAt(at, ToSquare(px / z));
    m_p->m_bendY.InsertAt(at, ToSquare(py / z));
    return at;
}

void CLinkRef::DrawOffset(Graphics* g, float dx, float dy, float zoom, bool preview, float ex, float ey) const {
    if (!m_p || !g) return;
    g->TranslateTransform(-dx, -dy);
    m_p->Draw(g, zoom, preview, ex, ey);
    g->TranslateTransform(dx, dy);
}
