// Link drawing: a curve through the bend points with an arrow at the input and marks
// for the link's place in the order of both connectors.
#include <cmath>
#include <vector>
#include "catalogue/ConnType.h"
#include "catalogue/PinSymbol.h"
#include "engine/AppSettings.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Synth.h"
#include "platform/gdiplus/gdiplus.h"

using namespace Gdiplus;

namespace {
// Colours are alpha, red, green, blue from the top byte down, so 0x80 in front is about half
// opaque. This one is used when the output has no pin or its pin has no connection type.
const ARGB kMissingColour = 0x80000000;
const ARGB kPreviewColour = 0x64000000;
const ARGB kFrozenColour = 0x60FF4040;
const ARGB kMarkColour = 0x80000000;

// An unlisted link gives 0, just like the first one in the list, so it is drawn without marks.
int PositionIn(const CObArray& links, const CLink* link) {
    for (int i = 0; i < links.GetSize(); i++)
        if (links.GetAt(i) == link) return i;
    return 0;
}

// count strokes along the direction from p towards q, starting at distance start.
void DrawMarks(Graphics* g, const Pen& pen, PointF p, PointF q, int count, float start, float z) {
    float dx = q.X - p.X, dy = q.Y - p.Y;
    float d = std::sqrt(dx * dx + dy * dy);
    // The test is written as !(d > 0) so that it also stops a NaN distance, and the division by d
    // below needs a length above zero.
    if (count <= 0 || !(d > 0)) return;
    // acos yields 0 to pi and cannot tell up from down, so the sign comes from dy: for dx 0 and dy
    // -5 it gives 90 degrees, turned into -90.
    float angle = std::acos(dx / d);
    if (dy < 0) angle = -angle;
    float ux = std::cos(angle), uy = std::sin(angle);
    float step = 0.1f * z + z / 3;
    for (int k = 0; k < count; k++) {
        // With z 12 the step is 1.2 + 4 = 5.2, so the strokes run from 1 to 4 and from 6.2 to 9.2
        // pixels past start, with a gap between them.
        float a = start + 1 + k * step, b = start + k * step + z / 3;
        g->DrawLine(&pen, p.X + ux * a, p.Y + uy * a, p.X + ux * b, p.Y + uy * b);
    }
}
}  // namespace

void CLink::Draw(Gdiplus::Graphics* g, float zoom, bool preview, float px, float py) {
    if (!g || !m_pIn || !m_pOut) return;
    const float z = zoom;
    PointF s(m_pOut->GetGridX() * z, m_pOut->GetGridY() * z);
    PointF e(m_pIn->GetGridX() * z, m_pIn->GetGridY() * z);
    if (preview && px > 0 && py > 0) e = PointF(px, py);
    // A link of no length has no direction for its arrow or marks.
    if (e.X == s.X && e.Y == s.Y) return;

    ARGB colour = kMissingColour;
    if (m_pOut->m_pPin && m_pOut->m_pPin->m_pConnType) {
        const int* c = m_pOut->m_pPin->m_pConnType->m_linkColour;
        colour = Color::MakeARGB(BYTE(c[0]), BYTE(c[1]), BYTE(c[2]), BYTE(c[3]));
    }

    const float tension = GetAppSettings()->m_fLinkCurvature;
    const int bends = int(std::min(m_bendX.GetSize(), m_bendY.GetSize()));
    // a is the point from which the curve reaches e, and b the point towards which it leaves s.
    // For a straight link they are the opposite ends.
    PointF a = s, b = e;
    std::vector<PointF> curve;  // S, the bend points, E, in pixels
    if (bends > 0) {
        std::vector<PointF> grid;
        grid.push_back(PointF(s.X / z, s.Y / z));
        for (int i = 0; i < bends; i++) grid.push_back(PointF(m_bendX[i], m_bendY[i]));
        grid.push_back(PointF(e.X / z, e.Y / z));
        GraphicsPath path;
        path.AddCurve(grid.data(), INT(grid.size()), tension);
        // Flattening turns the curve into short straight pieces. The last but one point then gives
        // the arrow's direction and the second one the direction of the output's marks. The path
        // is in grid units, so both are scaled by z.
        path.Flatten(nullptr, 1.0f);
        int n = path.GetPointCount();
        if (n > 1) {
            std::vector<PointF> flat(static_cast<size_t>(n));
            path.GetPathPoints(flat.data(), n);
            a = PointF(flat[size_t(n - 2)].X * z, flat[size_t(n - 2)].Y * z);
            b = PointF(flat[1].X * z, flat[1].Y * z);
        }
        for (const PointF& p : grid) curve.push_back(PointF(p.X * z, p.Y * z));
        // Dividing by z and multiplying again can shift the ends by rounding, so the exact ones
        // are put back.
        curve.front() = s;
        curve.back() = e;
    }

    float ex = e.X - a.X, ey = e.Y - a.Y;
    float len = std::sqrt(ex * ex + ey * ey);
    PointF u = len > 0 ? PointF(0.85f * z * ex / len, 0.85f * z * ey / len) : PointF(0, 0);

    CSynth* synth = m_pParentInstCustom ? m_pParentInstCustom->m_pSynth : nullptr;
    // White and pale yellow would hardly show on a white background, so they are swapped for grey
    // and a darker yellow. The alpha is masked off first, so the match holds for any opacity.
    if (synth && synth->IsEditorWhiteBackground()) {
        ARGB rgb = colour & 0x00FFFFFF;
        if (rgb == 0x00FFFFFF)
            colour = 0x80C0C0C0;
        else if (rgb == 0x00FFFF80)
            colour = 0x80E6E65A;
    }

    Pen line(Color(colour), 0.3f * z);
    if (preview) {
        line.SetColor(Color(kPreviewColour));
        line.SetWidth(0.25f * z);
        line.SetDashStyle(DashStyleDash);
    }
    // Comes after the preview settings so that the frozen colour wins for the line. The arrow of a
    // preview keeps the preview colour.
    if (IsFrozen()) {
        line.SetColor(Color(kFrozenColour));
        line.SetDashStyle(DashStyleDash);
        colour = kFrozenColour;
    }

    // The line is kept out of a circle round each end, and the old clip must be back before the
    // arrow is drawn, because the arrow lies inside the input's circle: from 2.4 * 0.85 = 2.04 to
    // 1.4 * 0.85 = 1.19 units from e, within the radius of 2.05.
    Region saved;
    g->GetClip(&saved);
    GraphicsPath around;
    around.AddEllipse(s.X - 1.2f * z, s.Y - 1.2f * z, 2.4f * z, 2.4f * z);
    around.AddEllipse(e.X - 2.05f * z, e.Y - 2.05f * z, 4.1f * z, 4.1f * z);
    Region cleared(&around);
    g->ExcludeClip(&cleared);
    if (bends > 0)
        g->DrawCurve(&line, curve.data(), INT(curve.size()), tension);
    else
        g->DrawLine(&line, s, e);
    g->SetClip(&saved);

    Pen arrow(Color(preview ? kPreviewColour : colour), 0.5f * z);
    arrow.SetEndCap(LineCapArrowAnchor);
    g->DrawLine(&arrow, e.X - 2.4f * u.X, e.Y - 2.4f * u.Y, e.X - 1.4f * u.X, e.Y - 1.4f * u.Y);

    Pen marks(Color(kMarkColour), 0.5f * z);
    // The number of strokes is the zero-based place in the list: the first link gets none, the
    // third gets two.
    DrawMarks(g, marks, s, b, PositionIn(m_pOut->m_links, this), 1.2f * z, z);
    DrawMarks(g, marks, e, a, PositionIn(m_pIn->m_links, this), 2.2f * z, z);
}
