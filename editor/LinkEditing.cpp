// CSchematicWnd: link editing with the mouse: the hovered link, dragging a new link from an
// output, picking up an input's last link, bend points, deleting and straightening links, and the
// link menu's commands.
#include <algorithm>
#include <cmath>
#include "editor/SchematicWnd.h"
#include "engine/AppSettings.h"
#include "engine/Synth.h"

using namespace Gdiplus;

namespace {
// Turns mouse positions into edits of links. Hovering keeps the link under the mouse in
// m_hoverLink, which the drawing, the bend drag and the menu commands then work on. A link drag
// goes from StartLinkDrag through LinkDragMove to EndLinkDrag, where LinkDrop picks the action
// from the connectors at both ends. Bend points are instead changed on the link at once, and the
// points before and after go into an action afterwards. Mouse points arrive in client pixels and
// are converted to the plane for hit tests, then back for painting.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
const float kTiny = 1.1920929e-7f;

const char kFrozenLinkTip[] =
    "Frozen Link\nLinks shown as dotted red lines have been frozen by the software because they form part of an "
    "infinite loop.\nIn most cases you should remove such links from your schematic. If more than one link is "
    "frozen it may be that only the link that feeds back needs to be removed, the others then just need to be "
    "replaced";

// Rounds the far edges as sums instead of rounding width and height apart, so that two rounding
// errors cannot add up at the right and bottom.
CRect ToRect(const RectF& r) {
    return CRect(RoundHalf(r.X), RoundHalf(r.Y), RoundHalf(r.X + r.Width), RoundHalf(r.Y + r.Height));
}

// Takes the corners in any order and widens the box on each side, so a level or upright line still
// gives an area to repaint. For a = (50,10), b = (20,40) and grow = 8 the result is (12,2) to
// (58,48).
CRect Span(CPoint a, CPoint b, float grow) {
    CRect r(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    r.left -= int(grow);
    r.top -= int(grow);
    r.right += RoundHalf(grow);
    r.bottom += RoundHalf(grow);
    return r;
}

// Weighted grey value from 0 to about 255, ignoring alpha. DrawLinkHover sets its marks against it
// with the limit at 128: pure green gives 150 and gets grey marks, pure blue gives 28 and gets
// white ones.
int Brightness(ARGB c) {
    return int(0.30f * ((c >> 16) & 0xFF) + 0.59f * ((c >> 8) & 0xFF) + 0.11f * (c & 0xFF));
}
}  // namespace

// ---------------------------------------------------------------- hover

bool CSchematicWnd::HitTestLink(int x, int y, CLinkRef* found) {
    const float z = m_modifier.GetZoom();
    PointF p = m_modifier.ClientPixelToPlane(x, y);
    for (const CLinkRef& l : m_modifier.GetAllLinks()) {
        // The reach grows with the zoom on top of a fixed 4: at z = 8 it is 8 * 0.125 + 4 = 5. The
        // first link within reach wins, and on a miss *found is left as it was.
        if (l.IsOnLink(p.X, p.Y, z * 0.125f + 4, z)) {
            if (found) *found = l;
            return true;
        }
    }
    return false;
}

void CSchematicWnd::RepaintHoveredLink() {
    const float z = m_modifier.GetZoom();
    RectF b = m_modifier.PlaneToClientRect(m_hoverLink.GetBounds(z));
    // One grid square of margin covers the marks drawn around the line: the Ctrl disc reaches
    // 0.625 z from its centre and half its ring adds 0.1875 z, about 0.81 z together.
    b.Inflate(z, z);
    RepaintRect(ToRect(b));
}

void CSchematicWnd::UpdateLinkHover(int x, int y) {
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(x, y);
    CItemRef item;
    // A selected item, a properties button, a hovered command or an active source highlight takes
    // precedence over links. An unselected item does not, so a link that crosses it can still be
    // hovered.
    if ((m_modifier.FindItemAt(sp.x, sp.y, &item) &&
         (m_modifier.IsSelected(item) || item.PropertiesButtonHit(float(sp.x), float(sp.y), z))) ||
        m_hoverCommand != -1 || m_sourceHighlight.IsActive()) {
        if (m_bLinkHover) {
            m_bLinkHover = false;
            RepaintHoveredLink();
            // While a command is hovered the tip is left as it is.
            if (m_hoverCommand == -1) m_toolTip.Show(false);
        }
        return;
    }
    CLinkRef link;
    if (HitTestLink(x, y, &link)) {
        if (link.IsFrozen()) m_toolTip.ShowTip(kFrozenLinkTip, CRect(x - 3, y - 3, x + 3, y + 3));
        // The old link must be repainted before m_hoverLink is replaced, since RepaintHoveredLink
        // takes its bounds from that member.
        if (link != m_hoverLink && m_bLinkHover) {
            m_bLinkHover = false;
            RepaintHoveredLink();
        }
        m_hoverLink = link;
        m_bLinkHover = true;
        RepaintHoveredLink();
    } else if (m_bLinkHover) {
        m_bLinkHover = false;
        m_toolTip.Show(false);
        RepaintHoveredLink();
    } else {
        return;
    }
    UpdateCursor(0, x, y);
}

void CSchematicWnd::DrawLinkHover(Graphics* g) {
    if (!g || m_hoverLink.IsEmpty()) return;
    const float z = m_modifier.GetZoom();
    float ox = 0, oy = 0;
    m_modifier.GetViewOrigin(&ox, &oy);
    PointF mouse = m_modifier.ClientPixelToPlane(m_currentPoint.x, m_currentPoint.y);
    PointF nearest;
    // Called for the nearest point on the link, which the Ctrl mark is centred on; the hit result
    // itself is not used.
    m_hoverLink.HitTest(mouse.X, mouse.Y, z * 0.125f + 4, z, &nearest);
    m_hoverLink.DrawOffset(g, ox, oy, z, m_bBendDrag, 0, 0);
    CLinkEnds ends = m_hoverLink.GetEnds();
    const ARGB colour = ends.source.GetOutputColour(ends.sourceIndex);
    const int bright = Brightness(colour);
    // Shift shows the straight line between the ends, faintly, and only for a link that has bend
    // points; without any, the Ctrl test and then the plain handles get their turn.
    if ((KeyDown(VK_SHIFT)) && m_hoverLink.HasBendPoints()) {
        PointF a = m_modifier.PlaneToClient(m_hoverLink.GetOutputPoint(z));
        PointF b = m_modifier.PlaneToClient(m_hoverLink.GetInputPoint(z));
        Pen pen(Color((colour & 0x00FFFFFF) | 0x40000000), z * 0.25f);
        pen.SetDashStyle(DashStyleDash);
        g->DrawLine(&pen, a, b);
    } else if (KeyDown(VK_CONTROL)) {
        PointF c = m_modifier.PlaneToClient(nearest);
        RectF r(c.X - 0.625f * z, c.Y - 0.625f * z, 1.25f * z + 1, 1.25f * z + 1);
        SolidBrush fill{Color(colour)};
        g->FillEllipse(&fill, r);
        g->FillEllipse(&fill, r);
        Pen ring(Color(colour), 0.375f * z);
        g->DrawEllipse(&ring, r);
        Pen cross(Color(bright > 128 ? 0xFF606060 : 0xFFFFFFFF), 0.2f * z);
        const float s = 0.375f * z;
        g->DrawLine(&cross, r.X + s, r.Y + s, r.X + r.Width - s, r.Y + r.Height - s);
        g->DrawLine(&cross, r.X + r.Width - s, r.Y + s, r.X + s, r.Y + r.Height - s);
    } else {
        SolidBrush handle(Color(bright < 129 ? 0xFFFFFFFF : 0xFF606060));
        const float s = 0.375f * z;
        for (const PointF& b : m_hoverLink.GetBendPoints(z)) {
            PointF c = m_modifier.PlaneToClient(b);
            g->FillRectangle(&handle, c.X - s / 2, c.Y - s / 2, s, s);
        }
    }
}

// ---------------------------------------------------------------- link drag

void CSchematicWnd::StartLinkDrag(POINT start, POINT press) {
    if (m_toolTip.GetSafeHwnd() && m_toolTip.IsWindowVisible()) {
        m_toolTip.Show(false);
        MSG msg;
        // Lets pending paints run before the drag starts, so the area the hidden tip covered can
        // be redrawn. PM_NOREMOVE leaves the message for AfxPumpMessage to take, and the limit of
        // 100 keeps a window that goes on asking for paints from holding up the drag.
        for (int n = 0; n < 100 && PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE); n++)
            if (!AfxPumpMessage()) break;
    }
    m_bLinkDrag = true;
    SetCapture();
    m_linkDragStart = start;
    // There is no earlier position yet, so the press point serves as both.
    LinkDragMove(press, press);
}

void CSchematicWnd::LinkDragMove(POINT previous, POINT current) {
    const float z = m_modifier.GetZoom();
    // Empty space counts as a valid target: LinkDrop needs a release there to detach a link picked
    // up from an input. Only a refused input or an output under the mouse clears the flag.
    m_bLinkTargetOk = true;
    RectF ring(0, 0, 0, 0);
    CPoint cur = SchematicPoint(current.x, current.y);
    CItemRef target;
    if (m_modifier.FindItemAt(cur.x, cur.y, &target)) {
        const int conn = target.ConnectorAt(cur.x, cur.y, z);
        if (conn >= 0 && target.IsInputIndex(conn)) {
            PointF press = m_modifier.ClientPixelToPlane(m_pressPoint.x, m_pressPoint.y);
            if (m_modifier.CanLinkAt(POINT{RoundHalf(press.X), RoundHalf(press.Y)}, POINT{cur.x, cur.y})) {
                ring = target.GetConnectorBox(conn, z);
                POINT c = RoundPoint(m_modifier.PlaneToClient(target.GetConnectorCentre(conn, z)));
                // Snaps the drag's end to the connector's centre. The repaint below and the drop
                // in EndLinkDrag both use this point, not the raw mouse position.
                m_currentPoint = CPoint(c);
            } else {
                m_bLinkTargetOk = false;
            }
        } else if (conn >= 0) {
            m_bLinkTargetOk = false;
        }
    }
    // The ring keeps its zero size unless an input accepted the link, so its size tells whether
    // there is a target to highlight.
    if (ring.Width > kTiny && ring.Height > kTiny) {
        RectF r = m_modifier.PlaneToClientRect(ring);
        r.Inflate(z, z);
        m_targetHighlight.Show(true, r, true);
        RepaintRect(ToRect(r));
    } else {
        m_targetHighlight.Hide(true);
    }
    UpdateCursor(MK_LBUTTON, current.x, current.y);
    CPoint pressPoint = SchematicPoint(m_pressPoint.x, m_pressPoint.y);
    CItemRef pressed;
    if (!m_modifier.FindItemAt(pressPoint.x, pressPoint.y, &pressed)) {
        EndLinkDrag();
        return;
    }
    const int pconn = pressed.ConnectorAt(pressPoint.x, pressPoint.y, z);
    if (pconn >= 0 && pressed.IsInputIndex(pconn)) {
        CLinkRef last = pressed.GetLastInputLink(pconn);
        RectF u(0, 0, 0, 0);
        bool any = false;
        // The picked-up link is rebuilt with its free end at the previous and at the current
        // position, and the union of both areas is repainted, so the old curve is erased as well
        // as the new one drawn.
        for (POINT end : {previous, POINT(m_currentPoint)}) {
            std::vector<PointF> line = last.GetPolyline(z);
            if (line.empty()) continue;
            line.back() = m_modifier.ClientPixelToPlane(end.x, end.y);
            GraphicsPath path;
            path.AddCurve(line.data(), INT(line.size()), GetAppSettings()->m_fLinkCurvature);
            // The bounds come from the curve because it can swing out beyond the points it passes
            // through.
            RectF b;
            path.GetBounds(&b);
            b.Inflate(2 * z, 2 * z);
            b = m_modifier.PlaneToClientRect(b);
            u = any ? UnionRect(u, b) : b;
            any = true;
        }
        if (any) RepaintRect(ToRect(u));
    } else {
        // A new link from an output has no polyline yet, so the boxes from the start point to the
        // old and new ends are repainted instead.
        CPoint start(m_linkDragStart);
        CRect a = Span(start, CPoint(previous), 2 * z), b = Span(start, m_currentPoint, 2 * z);
        RepaintRect(UnionRects(a, b));
    }
}

void CSchematicWnd::EndLinkDrag() {
    if (GetCapture() == this) ReleaseCapture();
    m_bLinkDrag = false;
    if (m_bLinkTargetOk) {
        // LinkDrop looks up items and connectors in plane coordinates, so both client points are
        // converted first.
        PointF press = m_modifier.ClientPixelToPlane(m_pressPoint.x, m_pressPoint.y);
        PointF release = m_modifier.ClientPixelToPlane(m_currentPoint.x, m_currentPoint.y);
        LinkDrop(POINT{RoundHalf(press.X), RoundHalf(press.Y)}, POINT{RoundHalf(release.X), RoundHalf(release.Y)});
    }
    m_targetHighlight.Hide(false);
    m_sourceHighlight.Hide(false);
    RepaintAll();
}

void CSchematicWnd::LinkDrop(POINT press, POINT release) {
    const float z = m_modifier.GetZoom();
    CItemRef from, to;
    // -1 stands both for no item at the point and for an item without a connector there.
    const int e = m_modifier.FindItemAt(press.x, press.y, &from) ? from.ConnectorAt(press.x, press.y, z) : -1;
    const int f = m_modifier.FindItemAt(release.x, release.y, &to) ? to.ConnectorAt(release.x, release.y, z) : -1;
    if (e == -1) return;
    // From an output, a release on a connector adds a link and any other release does nothing.
    // From an input, a release off the connectors detaches, one on the same connector reorders,
    // and one on another connector relinks.
    if (from.IsOutputIndex(e)) {
        if (f != -1) DoAction(new CActAddLink(&m_modifier, from, e, to, f, false));
        return;
    }
    if (f == -1)
        DoAction(new CActDetachLink(&m_modifier, from, e));
    else if (to == from && f == e)
        DoAction(new CActReorderLink(&m_modifier, from, e, -1, 0));
    else
        DoAction(new CActRelink(&m_modifier, from, e, to, f));
}

// ---------------------------------------------------------------- bend points

void CSchematicWnd::StartBendDrag(POINT p) {
    CLinkRef link;
    if (!HitTestLink(p.x, p.y, &link)) return;
    m_hoverLink = link;
    SetCapture();
    m_modifier.ClearSelection(true);
    RepaintAll();
    const float z = m_modifier.GetZoom();
    m_bBendDrag = true;
    // Copied before a point may be added below, so that the change recorded by EndBendDrag
    // includes the new point and not just its movement.
    m_bendPoints = m_hoverLink.GetBendPoints(z);
    PointF sp = m_modifier.ClientPixelToPlane(p.x, p.y);
    m_bendIndex = m_hoverLink.BendPointAt(sp.X, sp.Y, z / 2, z);
    // A press within half a grid square of a bend point drags that one; elsewhere on the link a
    // new point is added, and its index is what BendDragMove then moves.
    if (m_bendIndex == -1) {
        POINT snapped = p;
        SnapToGrid(&snapped);
        PointF s = m_modifier.ClientPixelToPlane(snapped.x, snapped.y);
        m_bendIndex = m_hoverLink.AddBendPoint(s.X, s.Y, z);
    }
    BendDragMove(p);
}

void CSchematicWnd::BendDragMove(POINT p) {
    const float z = m_modifier.GetZoom();
    // The bounds are taken before and after the point moves, because the curve can leave one area
    // and enter another.
    RectF before = m_modifier.PlaneToClientRect(m_hoverLink.GetBounds(z));
    before.Inflate(z, z);
    PointF sp = m_modifier.ClientPixelToPlane(p.x, p.y);
    m_hoverLink.SetBendPoint(m_bendIndex, sp.X, sp.Y, z);
    RectF after = m_modifier.PlaneToClientRect(m_hoverLink.GetBounds(z));
    after.Inflate(z, z);
    RepaintRect(ToRect(UnionRect(before, after)));
    m_modifier.RefreshNavigator(false);
}

void CSchematicWnd::EndBendDrag() {
    if (GetCapture() == this) ReleaseCapture();
    m_bBendDrag = false;
    m_bendIndex = -1;
    const float z = m_modifier.GetZoom();
    // The link already has its new shape here; the action receives the points from before the drag
    // and those it has now.
    DoAction(new CActSetLinkPoints(&m_modifier, m_hoverLink, m_bendPoints, m_hoverLink.GetBendPoints(z)));
    RepaintAll();
}

// ---------------------------------------------------------------- delete and straighten

void CSchematicWnd::DeleteHoveredLink() {
    CLinkEnds ends = m_hoverLink.GetEnds();
    m_bLinkHover = false;
    // Done while the link still exists, as its bounds are needed, and with the hover flag already
    // cleared.
    RepaintHoveredLink();
    if (!ends.source.IsEmpty() && !ends.target.IsEmpty())
        DoAction(new CActDeleteLink(&m_modifier, ends.source, ends.sourceIndex, ends.target, ends.targetIndex));
    m_modifier.RepaintViews(this);
}

namespace {
// RDW_UPDATENOW paints before the call returns, so whatever should affect the picture, such as
// releasing the buffers, has to come first.
void RedrawNow(CSchematicWnd* w) {
    w->RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    w->GetModifier().RefreshNavigator(false);
}
}  // namespace

void CSchematicWnd::OnDeleteLink() {
    DeleteHoveredLink();
    SettleAside();
    m_viewBuffer.Release();
    m_staticBuffer.Release();
    RedrawNow(this);
}

// Records the hovered link's bend points as they are now against the ones before, and redraws.
void CSchematicWnd::RecordBendPoints(const std::vector<PointF>& before) {
    // Callers change the link first and pass the points they copied beforehand; the new points are
    // read from the link here.
    DoAction(new CActSetLinkPoints(&m_modifier, m_hoverLink, before, m_hoverLink.GetBendPoints(m_modifier.GetZoom())));
    SettleAside();
    m_viewBuffer.Release();
    m_staticBuffer.Release();
    RedrawNow(this);
}

void CSchematicWnd::OnDeletePoint() {
    const float z = m_modifier.GetZoom();
    PointF p = m_modifier.ClientPixelToPlane(m_currentPoint.x, m_currentPoint.y);
    const int i = m_hoverLink.BendPointAt(p.X, p.Y, z / 2, z);
    if (i == -1) return;
    // Must be copied before the deletion, or the old shape could no longer be recorded.
    std::vector<PointF> before = m_hoverLink.GetBendPoints(z);
    m_hoverLink.DeleteBendPoint(i);
    RecordBendPoints(before);
}

void CSchematicWnd::OnAddPoint() {
    const float z = m_modifier.GetZoom();
    POINT snapped = m_currentPoint;
    // Snapping works on client pixels, so it comes before the conversion to the plane.
    SnapToGrid(&snapped);
    PointF p = m_modifier.ClientPixelToPlane(snapped.x, snapped.y);
    std::vector<PointF> before = m_hoverLink.GetBendPoints(z);
    m_bendIndex = m_hoverLink.AddBendPoint(p.X, p.Y, z);
    RecordBendPoints(before);
}

void CSchematicWnd::OnStraightenLink() {
    // A link that is already straight leaves no action behind.
    if (!m_hoverLink.HasBendPoints()) return;
    std::vector<PointF> before = m_hoverLink.GetBendPoints(m_modifier.GetZoom());
    m_hoverLink.SetBendPoints({}, m_modifier.GetZoom());
    RecordBendPoints(before);
}
