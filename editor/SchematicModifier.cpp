// CSchematicModifier: view state, coordinate conversions, zoom and scroll, the painters of the
// background, grid and frame, and the engine pass-throughs.
#include "editor/SchematicModifier.h"
#include <algorithm>
#include <cmath>
#include "editor/EditorDraw.h"
#include "editor/ModuleAccess_p.h"
#include "editor/Navigator.h"
#include "editor/SchematicWnd.h"
#include "engine/AppSettings.h"
#include "engine/InstCustom.h"
#include "engine/Synth.h"

using namespace Gdiplus;

namespace {
const ARGB kOutside = 0xFFD8D8D8;
const ARGB kInside = 0xFFC4C4C4;
// The alpha of 0x40 lets the square's fill show through the grid lines, so a grid drawn twice over
// the same area would come out brighter.
const ARGB kGridLine = 0x40FFFFFF;
const ARGB kFrame = 0x32A4A4A4;
// Side of the schematic in grid squares. Multiplied by the zoom it gives schematic pixels: at zoom
// 10 the side is 2550.
const float kSquares = 255.0f;
}  // namespace

int RectsOverlap(const RectF& a, const RectF& b) {
    return b.X + b.Width > a.X && b.Y + b.Height > a.Y && a.X + a.Width > b.X && a.Y + a.Height > b.Y ? 1 : 0;
}

RectF RectToRectF(const RECT& r) {
    return RectF(float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top));
}

PointF RectCentre(const RectF& r) { return PointF(r.X + r.Width * 0.5f, r.Y + r.Height * 0.5f); }

int RoundHalf(float v) { return int(v + 0.5f); }

POINT RoundPoint(const PointF& p) { return POINT{RoundHalf(p.X), RoundHalf(p.Y)}; }

RectF UnionRect(const RectF& a, const RectF& b) {
    // A rectangle is ignored only when neither side is positive, so a straight line with width 0
    // and height 10 still widens the result. UnionRects is stricter and drops a rectangle with
    // either side empty.
    if (a.Width <= 0 && a.Height <= 0) return b;
    if (b.Width <= 0 && b.Height <= 0) return a;
    float l = std::fmin(a.X, b.X), t = std::fmin(a.Y, b.Y);
    float r = std::fmax(a.X + a.Width, b.X + b.Width), bo = std::fmax(a.Y + a.Height, b.Y + b.Height);
    return RectF(l, t, r - l, bo - t);
}

CRect IntersectRects(const RECT& a, const RECT& b) {
    CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
    // Rectangles that lie apart give crossed edges, such as left 20 and right 10. Those become all
    // zeros, so callers never receive an inverted rectangle.
    return r.IsRectEmpty() ? CRect() : r;
}

CRect UnionRects(const RECT& a, const RECT& b) {
    if (CRect(a).IsRectEmpty()) return CRect(b);
    if (CRect(b).IsRectEmpty()) return CRect(a);
    return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom));
}

CRect NormalizedRect(const RECT& r) {
    return CRect(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom));
}

CSchematicModifier::CSchematicModifier(CSchematicWnd* wnd) : m_pWnd(wnd) {}

CSchematicModifier::~CSchematicModifier() {
    // The navigator and the slider keep a pointer back to this object. It is cleared here so that
    // they do not call a modifier that is gone; the two windows themselves are not deleted.
    if (m_pNavigator) m_pNavigator->SetModifier(nullptr);
    if (m_pZoomSlider) m_pZoomSlider->SetModifier(nullptr);
}

// ---------------------------------------------------------------- view access

CItemRef CSchematicModifier::GetModule() const {
    // Looked up afresh on each call. Zoom and view origin are kept by the module, so when the
    // engine's current module changes, the accessors below answer for the new one at once.
    return CItemRef(m_pSynth ? m_pSynth->m_pCurrentModule : nullptr);
}

float CSchematicModifier::GetZoom() const { return GetModule().GetZoom(); }
void CSchematicModifier::SetZoom(float zoom) { GetModule().SetZoom(zoom); }
void CSchematicModifier::GetViewOrigin(float* x, float* y) const { GetModule().GetViewOrigin(x, y); }
void CSchematicModifier::SetViewOrigin(float x, float y) { GetModule().SetViewOrigin(x, y); }

// ---------------------------------------------------------------- conversions

RectF CSchematicModifier::PlaneToClientRect(const RectF& r) const {
    // Only a shift, with no scaling, because schematic pixels already contain the zoom. With the
    // view origin at (100, 50), a rectangle at (120, 80) lands at (20, 30) and keeps its size.
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    return RectF(r.X - ox, r.Y - oy, r.Width, r.Height);
}

PointF CSchematicModifier::PlaneToClient(const PointF& p) const {
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    return PointF(p.X - ox, p.Y - oy);
}

PointF CSchematicModifier::ClientToPlane(const PointF& p) const {
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    return PointF(p.X + ox, p.Y + oy);
}

PointF CSchematicModifier::ClientPixelToPlane(int x, int y) const { return ClientToPlane(PointF(float(x), float(y))); }

RectF CSchematicModifier::ClientRectToPlane(const RECT& r) const {
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    return RectF(r.left + ox, r.top + oy, float(r.right - r.left), float(r.bottom - r.top));
}

RectF CSchematicModifier::GetVisibleArea() const {
    float z = GetZoom();
    // Written as !(z > 0) so that a NaN zoom is refused along with zero and negative ones before
    // the divisions below.
    if (!m_pWnd || !m_pWnd->GetSafeHwnd() || !(z > 0)) return RectF(0, 0, 0, 0);
    CRect rc;
    m_pWnd->GetClientRect(&rc);
    RectF r = ClientRectToPlane(rc);
    // Dividing by the zoom turns schematic pixels into grid squares. With origin 100, zoom 10 and
    // a client 800 wide, the area starts at square 10 and is 80 squares wide.
    return RectF(r.X / z, r.Y / z, r.Width / z, r.Height / z);
}

// ---------------------------------------------------------------- zoom and scroll

void CSchematicModifier::ResetZoom() {
    // Zoom and origin are set before the slider and the navigator are told, so both read the new
    // view. The schematic window is not asked to repaint here.
    SetZoom(GetAppSettings()->m_fDefaultZoom);
    SetViewOrigin(0, 0);
    if (m_pZoomSlider) m_pZoomSlider->SetValue(GetZoom());
    RefreshNavigator(false);
}

void CSchematicModifier::SetZoomLevel(float zoom, bool updateSlider) {
    // Read before SetZoom overwrites it: RecentreView needs the old zoom to scale the origin.
    // Going from 10 to 20 with origin 100 and the client centre at 400 gives (400 + 100) * 2 - 400
    // = 600.
    const float z0 = GetZoom();
    const float z1 = zoom < 1.0f ? 1.0f : zoom;
    SetZoom(z1);
    if (m_pWnd) {
        // From the default zoom upwards the view is recentred, which also repaints; below it the
        // origin stays and only a repaint is needed. Either way this comes before the navigator's
        // refresh, which then sees the final origin.
        if (z0 >= GetAppSettings()->m_fDefaultZoom)
            m_pWnd->RecentreView(z0, z1);
        else
            m_pWnd->RepaintAll();
    }
    RefreshNavigator(false);
    if (updateSlider && m_pZoomSlider) m_pZoomSlider->SetValue(z1);
}

void CSchematicModifier::ZoomAt(float ox, float oy, float zoom) {
    // Takes the zoom as given, without the lower limit of SetZoomLevel. The origin is in schematic
    // pixels of the new zoom.
    SetZoom(zoom);
    SetViewOrigin(ox, oy);
    if (m_pZoomSlider) m_pZoomSlider->SetValue(GetZoom());
    RefreshNavigator(false);
}

void CSchematicModifier::ScrollBy(float dx, float dy) {
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    ox += dx;
    oy += dy;
    // The origin stops at 0 on the left and top: origin 30 scrolled by -50 gives 0. There is no
    // limit to the right or bottom here, and repainting is left to the caller.
    SetViewOrigin(ox < 0 ? 0 : ox, oy < 0 ? 0 : oy);
}

void CSchematicModifier::RefreshNavigator(bool keepPosition) {
    // The flag is inverted on the way: keepPosition false becomes Refresh(true).
    if (m_pNavigator) m_pNavigator->Refresh(!keepPosition);
}

void CSchematicModifier::RepaintViews(CWnd* except) {
    if (m_pWnd && m_pWnd != except && m_pWnd->GetSafeHwnd()) m_pWnd->RepaintAll();
    if (m_pNavigator && m_pNavigator != except) m_pNavigator->Refresh(false);
}

void CSchematicModifier::SetZoomSlider(CZoomSlider* slider) {
    // Setting the same slider again must not reach the detaching below. A null slider only
    // detaches the old one.
    if (slider == m_pZoomSlider) return;
    if (m_pZoomSlider) m_pZoomSlider->SetModifier(nullptr);
    m_pZoomSlider = slider;
    if (!slider) return;
    slider->SetModifier(this);
    slider->Enable(true);
    // The lower end matches the minimum zoom of 1 that SetZoomLevel enforces.
    slider->SetRange(1.0f, 200.0f, 0.01f);
    slider->SetValue(GetZoom());
}

// ---------------------------------------------------------------- painters

void CSchematicModifier::DrawGrid(Graphics* g, const RectF& clip, float ox, float oy) {
    const float z = GetZoom();
    if (!g || !(z > 0)) return;
    // The lines depend on the view alone: a recording keeps one call and draws them at replay.
    g->DrawFunction([z, clip, ox, oy](Graphics& target) {
        const float x = clip.X - 2, y = clip.Y - 2, w = clip.Width + 4, h = clip.Height + 4;
        Pen pen(Color(kGridLine), 1.0f);
        // Index of the first line past the left edge. With ox 100, x -2 and zoom 10, 98 / 10
        // truncates to 9, so k is 10 and the line falls at client x 0. The rows below work the
        // same way.
        int k = int((ox + x) / z) + 1;
        for (float X = k * z - ox; X <= x + w; X += z) target.DrawLine(&pen, X, y, X, y + h);
        k = int((oy + y) / z) + 1;
        for (float Y = k * z - oy; Y <= y + h; Y += z) target.DrawLine(&pen, x, Y, x + w, Y);
    });
}

// Steps 1 to 4 of the base painter: background, the schematic square with its grid, the frame.
void CSchematicModifier::DrawBackground(Graphics* g, const RectF& clip, bool white) {
    const float z = GetZoom();
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    SolidBrush outside(Color(white ? 0xFFFFFFFF : kOutside));
    g->FillRectangle(&outside, clip);
    const float side = kSquares * z;
    // The clip is moved into schematic pixels, cut to the square that starts at 0, and moved back
    // to client pixels before filling. A white background skips both the inner fill and the grid
    // but keeps the frame.
    RectF a(clip.X + ox, clip.Y + oy, clip.Width, clip.Height);
    RectF square(0, 0, side, side);
    if (!white && RectF::Intersect(a, a, square)) {
        a.X -= ox;
        a.Y -= oy;
        SolidBrush inside{Color(kInside)};
        g->FillRectangle(&inside, a);
        DrawGrid(g, a, ox, oy);
    }
    // The inset pen paints inward from the rectangle, so the rectangle is grown by the pen width
    // to keep the band around the square. At zoom 10 the pen is 19 wide and the rectangle starts
    // at -18.5, which puts the band's inner edge at 0.5.
    const float w = 1.5f * z + 4;
    Pen frame(Color(kFrame), w);
    frame.SetAlignment(PenAlignmentInset);
    g->DrawRectangle(&frame, 0.5f - w - ox, 0.5f - w - oy, side + 2 * w - 1, side + 2 * w - 1);
}

void CSchematicModifier::DrawModuleInside(Graphics* g, const CItemSet* drawOnly, const CItemSet* leaveOut,
                                          bool selectedLinksOnly, bool frame, bool linksOnTop, bool noLinks) {
    CInstCustom* m = GetModule().GetModule();
    if (!m) return;
    // The sets are copied into plain pointer arrays for the drawing call. A null set is passed on
    // as null, so "no filter" stays distinct from an empty list.
    CPtrArray only, out;
    if (drawOnly)
        for (const CItemRef& r : *drawOnly) only.Add(r.Get());
    if (leaveOut)
        for (const CItemRef& r : *leaveOut) out.Add(r.Get());
    kved::DrawInside(g, m, drawOnly ? &only : nullptr, leaveOut ? &out : nullptr, selectedLinksOnly, frame,
                     linksOnTop, noLinks);
}

void CSchematicModifier::DrawBase(Graphics* g, const RectF& clip, bool drawAll) {
    if (!g) return;
    DrawBackground(g, clip, m_pWnd && m_pWnd->m_bWhiteBackground);
    if (!GetModule().IsModule()) return;
    CSmoothingGuard guard(g);
    if (drawAll)
        kved::DrawInsideAll(g, GetModule().GetModule());
    else
        DrawModuleInside(g, nullptr, &m_selection, true, false, GetAppSettings()->m_bLinksOnTop != 0, false);
}

void CSchematicModifier::DrawWhole(Graphics* g, bool includeSelection) {
    const float z = GetZoom();
    if (!g || !GetModule().IsModule()) return;
    const float side = kSquares * z;
    SolidBrush inside{Color(kInside)};
    // Filled from 0 without the view origin: this picture covers the entire schematic, and panning
    // then shows a part of it chosen by the origin.
    g->FillRectangle(&inside, 0.0f, 0.0f, side, side);
    DrawGrid(g, RectF(0, 0, side, side), 0, 0);
    const float w = 1.5f * z + 4;
    Pen frame(Color(kFrame), w);
    frame.SetAlignment(PenAlignmentInset);
    g->DrawRectangle(&frame, 0.5f - w, 0.5f - w, side + 2 * w - 1, side + 2 * w - 1);
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    CSmoothingGuard guard(g);
    // The module draws at its origin; the whole picture starts at schematic pixel 0.
    g->TranslateTransform(ox, oy);
    DrawModuleInside(g, nullptr, includeSelection ? nullptr : &m_selection, !includeSelection, false,
                     GetAppSettings()->m_bLinksOnTop != 0, false);
    // Takes the shift back so that the caller's graphics keeps the transform it came with.
    g->TranslateTransform(-ox, -oy);
}

void CSchematicModifier::DrawComponentRegion(Graphics* g, const RectF& clip, CInstBase* comp) {
    if (!g) return;
    DrawBackground(g, clip, false);
    // A selected component is skipped here, since DrawSelection below paints it.
    if (GetModule().IsModule() && comp && !IsSelected(CItemRef(comp))) {
        CSmoothingGuard guard(g);
        Region saved;
        // The clip is saved and narrowed so that the component cannot spill outside the region,
        // then restored before the selection is drawn.
        g->GetClip(&saved);
        g->IntersectClip(clip);
        CItemSet one{CItemRef(comp)};
        DrawModuleInside(g, &one, nullptr, false, false, GetAppSettings()->m_bLinksOnTop != 0, false);
        g->SetClip(&saved);
    }
    DrawSelection(g, clip, false, false, true, false);
}

void CSchematicModifier::DrawHighlightRegion(Graphics* g, const RectF& clip, bool noDrag) {
    if (!g) return;
    // Background, unselected items and selection are painted in one pass, because the window calls
    // this on a fresh bitmap for each strip and needs a complete picture.
    DrawBackground(g, clip, false);
    if (GetModule().IsModule()) {
        CSmoothingGuard guard(g);
        DrawModuleInside(g, nullptr, &m_selection, true, false, GetAppSettings()->m_bLinksOnTop != 0, false);
    }
    DrawSelection(g, clip, false, false, noDrag, false);
}

// ---------------------------------------------------------------- engine pass-throughs

void CSchematicModifier::OnPcKeyDown(int key, int repeat, int flags) {
    if (!m_pSynth) return;
    CString text;
    // Only codes 0x20 to 0x7F carry a text; other keys go to the engine with an empty string.
    if (key >= 0x20 && key < 0x80) text = CString(char(key), 1);
    SynthLock lock;
    // Packed like the lParam of a Windows key message, repeat count in the low 16 bits and flags
    // above: repeat 1 with flags 0x1E gives 0x001E0001. OnPcKeyUp must pack the same way.
    m_pSynth->OnPcKeyDown(key, text, (repeat & 0xFFFF) | (flags << 16));
}

void CSchematicModifier::OnPcKeyUp(int key, int repeat, int flags) {
    if (!m_pSynth) return;
    CString text;
    if (key >= 0x20 && key < 0x80) text = CString(char(key), 1);
    SynthLock lock;
    m_pSynth->OnPcKeyUp(key, text, (repeat & 0xFFFF) | (flags << 16));
}

void CSchematicModifier::SetModified(bool modified) {
    if (m_pSynth) m_pSynth->SetDocumentModified(modified);
}

bool CSchematicModifier::HasMidiInput() const { return m_pSynth && m_pSynth->HasMidiInput(); }

void CSchematicModifier::ResetMidiInputs() {
    if (m_pSynth) m_pSynth->ResetMidiInputs();
}

// The plug-in flag is global, but without an engine the answer is still false.
bool CSchematicModifier::IsPluginMode() const { return m_pSynth && g_bPluginMode; }
