// CSchematicModifier: the selection painter (highlight, outline, corner mark, synchronisation
// badge, connector labels, command bar).
#include "editor/EditorDraw.h"
#include "editor/ModuleAccess_p.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "engine/InstCustom.h"

using namespace Gdiplus;

namespace {
// The top byte is alpha: 0x96 is 150 of 255, so what was painted before the highlight still shows
// through it.
const ARGB kHighlight = 0x964078FF;
const ARGB kInside = 0xFFC4C4C4;
// The side of a module's inside in grid squares; multiplied by the zoom it gives client units, so
// 255 squares at zoom 8 span 2040.
const float kSquares = 255.0f;

void RoundRectPath(GraphicsPath* path, const RectF& r, float d, bool squareBL) {
    AddRoundRectPath(path, r.X, r.Y, r.Width, r.Height, d, squareBL);
}
}  // namespace

// Fills the item's rounded frame with the brush, then repaints a module's inside over that fill.
// The clip rectangle is in client coordinates, and the clip region found on entry is put back
// before returning.
void CSchematicModifier::HighlightComponent(Graphics* g, const CItemRef& item, const RectF& clip, bool squareBL,
                                            Brush* brush) {
    const float z = GetZoom();
    RectF r = PlaneToClientRect(item.GetRect(z));
    const bool unlinked = item.IsPanelInput4Unlinked();
    RectF body;
    if (unlinked) {
        // With zoom 8 and a frame 80 wide, the body starts 9 from the left and is 63 wide, which
        // leaves 8 free at the right.
        body = RectF(r.X + z + 1, r.Y, r.Width - 2 * z - 1, r.Height);
    } else {
        RectF p = item.GetPanelRect(z);
        // The panel rectangle is relative to the item's own corner, hence the sum of both
        // positions.
        body = RectF(p.X + r.X + 2 * z + 1, p.Y + r.Y, p.Width - 1, p.Height);
    }
    Region saved;
    g->GetClip(&saved);
    // The body is cut out of the clip so that the translucent fill goes round it and leaves its
    // content untinted.
    if (unlinked) {
        GraphicsPath cut;
        AddRoundRectPath(&cut, body.X, body.Y, body.Width, body.Height, z, false);
        Region cutRegion(&cut);
        g->ExcludeClip(&cutRegion);
    }
    GraphicsPath shape;
    RoundRectPath(&shape, r, 2 * z, squareBL);
    g->FillPath(brush, &shape);
    // This must come before the module branch: intersecting the body with a clip that excludes it
    // would leave almost nothing to paint.
    g->SetClip(&saved);
    if (item.IsModule()) {
        // Intersecting, rather than replacing, keeps the painting within the clip the caller had
        // set.
        g->SetClip(body, CombineModeIntersect);
        float ox = 0, oy = 0;
        GetViewOrigin(&ox, &oy);
        // Plane point (0, 0) lies at minus the view origin in the client area. With an origin of
        // 100 and zoom 8 the square runs from -100 to 1940.
        RectF square(-ox, -oy, kSquares * z, kSquares * z);
        RectF a = clip;
        // Intersect returns false for an empty result, so neither background nor grid is drawn
        // when the repaint area misses the square.
        if (RectF::Intersect(a, a, square)) {
            SolidBrush inside{Color(kInside)};
            g->FillRectangle(&inside, a);
            DrawGrid(g, a, ox, oy);
        }
        g->SetClip(&saved);
    }
}

// Uses the same rectangle and corner size as HighlightComponent, so the stroke runs along the edge
// of the fill, half its width on either side.
void CSchematicModifier::DrawOutline(Graphics* g, const CItemRef& item, bool squareBL, Pen* pen) {
    RectF r = PlaneToClientRect(item.GetRect(GetZoom()));
    GraphicsPath path;
    RoundRectPath(&path, r, 2 * GetZoom(), squareBL);
    g->DrawPath(pen, &path);
}

// A count of 3 is written as "x3"; a count of 1 or less gets no badge.
void CSchematicModifier::DrawSyncBadge(Graphics* g, const CItemRef& item) {
    if (!item.HasSyncId()) return;
    const int n = item.CheckModuleId();
    if (n <= 1) return;
    const float z = GetZoom();
    RectF r = PlaneToClientRect(item.GetRect(z));
    CString text;
    text.Format("x%d", n);
    DrawTextWithFamily(g, text, L"Arial", z, 0xC0FFFFFF, 0, 2, RectF(r.X + 3 * z, r.Y, r.Width - 3 * z, r.Height), 0,
                       true);
}

// A selected module whose panel is open for editing shows its items' frames and the panel's
// border; the window's overlay draws its own module (with its selection) last.
void CSchematicModifier::DrawPanelFrames(Graphics* g, const CItemRef& item) {
    if (item.IsPanelShown() || (m_pWnd && m_pWnd->m_panelEditor.GetModule() == item)) return;
    // A temporary editor draws the frames, so the window's own panel editor keeps its module and
    // selection.
    CPanelEditor overlay;
    overlay.SetModule(item);
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    overlay.Draw(g, GetZoom(), ox, oy);
}

void CSchematicModifier::DrawItems(Graphics* g, const CItemSet& set) {
    if (!g || !GetModule().IsModule()) return;
    CSmoothingGuard guard(g);
    DrawModuleInside(g, &set, nullptr, false, true, false, false);
}

// Paints in layers: the items, the highlight, a second pass of DrawModuleInside above it, then
// outlines and badges, and last the bounds, labels and command bar. Changing the order would put
// the translucent highlight over things meant to stay clear of it.
void CSchematicModifier::DrawSelection(Graphics* g, const RectF& clip, bool noMarquee, bool modulePreview,
                                       bool noDrag, bool marqueeFlag) {
    if (!g || m_selection.empty() || !m_pSynth) return;
    const bool marquee = noMarquee || marqueeFlag;
    const float z = GetZoom();
    CSmoothingGuard guard(g);
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    // The clip is moved from client to plane coordinates to compare it with the selection area: a
    // clip at 50 with an origin of 200 becomes 250.
    RectF plane(clip.X + ox, clip.Y + oy, clip.Width, clip.Height);
    const CItemSet sel(m_selection);
    if (RectsOverlap(GetSelectionArea(true), plane)) {
        SolidBrush highlight{Color(kHighlight)};
        Pen outline(Color(0xFFFFFFFF), z / 4);
        // While the selection is being cleared the items are still drawn, but without highlight,
        // badges, outlines or command bar.
        const bool clearing = m_bClearingSelection;
        const bool internalLinks = !CItemRef::InternalLinks(sel).empty();
        if (sel.size() == 1) {
            const CItemRef& item = sel[0];
            DrawModuleInside(g, &sel, nullptr, true, true, false, false);
            if (!clearing) HighlightComponent(g, item, clip, !marquee && !internalLinks, &highlight);
            if (!(marquee && item.IsModule())) DrawModuleInside(g, &sel, nullptr, true, false, false, true);
            if (!clearing) {
                DrawSyncBadge(g, item);
                DrawOutline(g, item, !marquee, &outline);
                if (item.HasProperties() && !marquee) {
                    RectF r = PlaneToClientRect(item.GetRect(z));
                    // The mark's circle shares its centre with the frame's corner circle but is
                    // smaller. At zoom 12 with a frame 120 wide it starts at 100 and is 16 wide,
                    // so it ends 4 inside the right edge.
                    RectF q(r.X + r.Width - 2 * z + z / 3, r.Y + r.Height - 2 * z + z / 3, 2 * z - 2 * z / 3,
                            2 * z - 2 * z / 3);
                    // Angles run clockwise from the right, so 0 to 90 is the lower right quarter.
                    // The two short lines lengthen its ends, up the right side and left along the
                    // bottom.
                    g->DrawArc(&outline, q, 0, 90);
                    g->DrawLine(&outline, q.X + q.Width, q.Y + q.Height / 3, q.X + q.Width, q.Y + q.Height / 2);
                    g->DrawLine(&outline, q.X + q.Width / 3, q.Y + q.Height, q.X + q.Width / 2, q.Y + q.Height);
                }
                DrawPanelFrames(g, item);
            }
        } else {
            DrawModuleInside(g, &sel, nullptr, true, true, false, false);
            // In a module preview only modules are highlighted; the other items get a grey cover
            // further down, unless a marquee flag is set.
            if (!clearing)
                for (const CItemRef& item : sel)
                    if (!modulePreview || item.IsModule()) HighlightComponent(g, item, clip, false, &highlight);
            DrawModuleInside(g, &sel, nullptr, true, false, false, true);
            if (!clearing) {
                // The outlines wait until all items are highlighted and redrawn, so no neighbour's
                // fill covers them.
                for (const CItemRef& item : sel) {
                    DrawOutline(g, item, false, &outline);
                    DrawSyncBadge(g, item);
                    DrawPanelFrames(g, item);
                }
                if (modulePreview && !marquee) {
                    SolidBrush cover(Color(0x4B808080));
                    for (const CItemRef& item : sel) {
                        if (item.IsModule()) continue;
                        RectF r = PlaneToClientRect(item.GetRect(z));
                        FillRoundRectAllRound(g, &cover, r.X, r.Y, r.Width, r.Height, 2 * z);
                    }
                }
            }
        }
        if (!marquee && !clearing) {
            RectF bounds = PlaneToClientRect(GetSelectionBounds(true));
            // A single item has its own outline already, so it gets the dashed frame only if it
            // has internal links.
            if (sel.size() > 1 || internalLinks) {
                Pen dashed(Color(0x64FFFFFF), z / 4);
                dashed.SetDashStyle(DashStyleDash);
                OutlineRoundRectSquareBL(g, &dashed, bounds.X, bounds.Y, bounds.Width, bounds.Height, 2 * z);
            }
            if (noDrag && sel.size() == 1) DrawConnectorLabels(g);
            DrawCommandBar(g, bounds);
        }
    }
    // Stands outside the overlap test above, so the open panel is drawn even when the selection
    // area misses the clip. DrawPanelFrames skips this module, which keeps it from being drawn
    // twice.
    if (!m_bClearingSelection && m_pWnd) {
        CPanelEditor& overlay = m_pWnd->m_panelEditor;
        const CItemRef module = overlay.GetModule();
        if (!module.IsEmpty() && IsSelected(module) && !module.IsPanelShown()) {
            overlay.Load(module);
            overlay.Draw(g, z, ox, oy);
        }
    }
}

// Draws a tab for each named connector of the one selected item: inputs are rounded on the left,
// the others on the right. Connectors without a name get none.
void CSchematicModifier::DrawConnectorLabels(Graphics* g) {
    if (!g || m_selection.size() != 1) return;
    const CItemRef item = m_selection[0];
    const float z = GetZoom();
    for (int i = 0; i < item.GetConnectorCount(); i++) {
        CString name = item.GetConnectorName(i);
        if (name.IsEmpty()) continue;
        RectF R = PlaneToClientRect(GetConnectorLabelRect(item, i));
        const float x = R.X, y = R.Y, w = R.Width, h = R.Height;
        const bool input = item.IsInputIndex(i);
        LinearGradientBrush fill(R, Color(0xC8D2D2D2), Color(0xC8E6E6E6), 270.0f, FALSE);
        fill.SetWrapMode(WrapModeTile);
        GraphicsPath shape;
        Pen edge(Color(0xFFC0C0C0), 0.1f * z);
        if (input) {
            // The half circle takes h / 2 and the rectangle the rest: for 60 by 12, that is 6 and
            // 54. They meet without overlapping, as the path's default fill mode would leave an
            // overlap unfilled.
            shape.AddPie(x, y, h, h, 90, 180);
            shape.AddRectangle(RectF(x + h / 2, y, w - h / 2, h));
            g->FillPath(&fill, &shape);
            // The edge lines run h / 4 beyond the label, and the right end gets no stroke, so the
            // tab stays open there.
            g->DrawLine(&edge, x + h / 2, y, x + w + h / 4, y);
            g->DrawLine(&edge, x + h / 2, y + h, x + w + h / 4, y + h);
            g->DrawArc(&edge, x, y, h, h, 90, 180);
            DrawTextWithFamily(g, name, L"Arial", 1.1f * z, 0xFF404040, 1, 1,
                               RectF(x + h / 4 + z / 7, y, w - h / 4, h), 0, true);
        } else {
            shape.AddRectangle(RectF(x, y, w - h / 2, h));
            // The mirror image of the input shape: the sweep from 270 goes from the top through
            // the right to the bottom.
            shape.AddPie(x + w - h, y, h, h, 270, 180);
            g->FillPath(&fill, &shape);
            g->DrawLine(&edge, x, y, x + w - h / 2, y);
            g->DrawLine(&edge, x, y + h, x + w - h / 2, y + h);
            g->DrawArc(&edge, x + w - h, y, h, h, 270, 180);
            DrawTextWithFamily(g, name, L"Arial", 1.1f * z, 0xFF404040, 1, 1, RectF(x + z / 7, y, w - h / 4, h), 0,
                               true);
        }
    }
}
