// The navigator strip and the zoom slider.
#include "editor/Navigator.h"
#include <algorithm>
#include <cmath>
#include "editor/EditorDraw.h"
#include "editor/ModuleAccess_p.h"
#include "editor/SchematicModifier.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"

using namespace Gdiplus;

// Shows the path of opened modules as a row of thumbnails, marks the current one and its visible
// area, and maps zoom values to a slider position. m_path holds the modules, m_current the index
// of the one being edited and m_first the index shown in the leftmost cell; the navigation methods
// change these and then redraw. Update drops m_pBuffer and lets OnPaint build it again, while
// Repaint draws into the existing buffer and copies it to the window at once. The window and its
// modifier point at each other, so both links are set and cleared together.
const WCHAR* TipFontFamily();

BEGIN_MESSAGE_MAP(CNavigatorWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CNavigatorWnd::~CNavigatorWnd() {
    if (m_pModifier) {
        CSchematicModifier* m = m_pModifier;
        // Cleared before the modifier is told, so a call that comes back into this window finds no
        // modifier.
        m_pModifier = nullptr;
        if (m->GetNavigator() == this) m->SetNavigator(nullptr);
    }
    if (GetSafeHwnd()) DestroyWindow();
}

void CNavigatorWnd::SetCells(int width, int height, int count) {
    m_cellW = width;
    m_cellH = height;
    // At least one cell, whatever count is passed.
    m_cells = std::max(1, count);
}

void CNavigatorWnd::Update() {
    OnUpdateHook(0, 0);
    // The strip is drawn afresh: the paint draws its buffer again only when there is none.
    m_pBuffer.reset();
    if (GetSafeHwnd()) RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CNavigatorWnd::SetModifier(CSchematicModifier* modifier) {
    // The early return also ends a call that comes back from SetNavigator, as m_pModifier already
    // has its new value by then.
    if (modifier == m_pModifier) return;
    CSchematicModifier* old = m_pModifier;
    m_pModifier = modifier;
    // The old modifier is released only if it still points here; it may have been given another
    // navigator since.
    if (old && old->GetNavigator() == this) old->SetNavigator(nullptr);
    if (modifier) modifier->SetNavigator(this);
    if (!modifier) {
        m_path.clear();
        m_current = m_first = 0;
    }
    Update();
}

void CNavigatorWnd::SetPath(const CItemSet& path, int current) {
    m_path = path;
    m_current = current;
    // Keeps one cell free to the right of the current one. With 5 cells and current 6, m_first
    // becomes 3, so the current module stands in the fourth cell and the fifth can show the next
    // entry.
    m_first = current >= m_cells - 1 ? current - m_cells + 2 : 0;
    if (m_first < 0) m_first = 0;
    Update();
}

void CNavigatorWnd::Push(const CItemRef& module, bool animate) {
    if (m_path.empty()) {
        m_path.push_back(module);
    } else {
        // At the end of the path the module is appended. Further back, a next entry that is
        // already this module is kept with all that follows, and a different one is cut off with
        // its tail. From Top, A, B at Top, pushing A keeps B, while pushing C leaves Top, C.
        if (m_current == int(m_path.size()) - 1) {
            m_path.push_back(module);
        } else if (m_path[size_t(m_current) + 1] != module) {
            m_path.resize(size_t(m_current) + 1);
            m_path.push_back(module);
        }
        m_current++;
    }
    // Without animate nothing is scrolled or drawn, so the caller has to refresh the strip
    // afterwards.
    if (!animate) return;
    // The current module has reached the last cell, so the strip moves on by one to free a cell
    // for the next entry.
    if (m_current - m_first + 1 == m_cells) Slide(true);
    Update();
}

void CNavigatorWnd::Back(bool animate) {
    // Only the index moves. The entries behind it stay in the path, so the strip still shows them
    // and Push can step into them again.
    if (m_current > 0) m_current--;
    if (!animate) return;
    if (m_current < m_first) Slide(false);
    Update();
}

void CNavigatorWnd::TruncateAt(int n) {
    // n is the new length of the path. Zero is refused, so the first entry always survives, and so
    // is a length that would cut nothing.
    if (n <= 0 || n >= int(m_path.size())) return;
    m_path.resize(size_t(n));
    const int last = int(m_path.size()) - 1;
    m_current = std::min(m_current, last);
    m_first = std::min(m_first, last);
    Update();
}

bool CNavigatorWnd::SelectIndex(int i, bool animate) {
    if (m_path.empty() || i < 0 || i >= int(m_path.size())) return false;
    const int old = m_current;
    m_current = i;
    const int d = std::abs(old - i);
    if (!animate) return old != i;
    // A step to a neighbour is animated cell by cell, while a longer jump sets m_first at once.
    // Both loops scroll until the current cell is in view with a free one to its right.
    if (d == 1) {
        while (m_current - m_first >= m_cells - 1) Slide(true);
        while (m_current < m_first) Slide(false);
    } else {
        while (m_current - m_first >= m_cells - 1) m_first++;
        while (m_current < m_first) m_first--;
    }
    Update();
    return old != i;
}

void CNavigatorWnd::Refresh(bool currentOnly) {
    if (!currentOnly) {
        Repaint(false);
        return;
    }
    // Redrawing just the current cell makes sense only while it is scrolled into view.
    if (m_first <= m_current && m_current <= m_first + m_cells) Repaint(true);
}

float CNavigatorWnd::ScaleOf(const CItemRef& module) const {
    CInstCustom* m = module.GetModule();
    int right = 0, bottom = 0;
    if (m) m->GetSchematic()->GetExtent(&right, &bottom);
    // Leaves 5 squares of margin and treats a small module as at least 55 by 39, so that a nearly
    // empty one is not blown up.
    const float ew = float(std::max(right + 5, 55)), eh = float(std::max(bottom + 5, 39));
    // The tighter direction decides. With a cell of 110 by 78 an empty module gives 2 pixels a
    // square; one reaching to 215 by 73 gives min(110/220, 78/78) = 0.5. The lower bound keeps the
    // scale above zero for a cell without size.
    return std::max(0.00001f, std::min(m_cellW / ew, m_cellH / eh));
}

void CNavigatorWnd::DrawCell(Graphics* g, int u, float x, bool marker) {
    const float W = float(m_cellW), H = float(m_cellH);
    const bool current = u == m_current;
    SolidBrush fill(Color(current ? 0xFFE6E6E6 : 0xFFD3D3D3));
    g->FillRectangle(&fill, x, 0.0f, W, H);
    // A cell under one pixel gets its background and nothing more.
    if (W < 1 || H < 1) return;
    const CItemRef module = m_path[size_t(u)];
    CString label = module.GetCaption();
    // A module that belongs to a synth and has no parent is the outermost one, and its caption is
    // replaced.
    if (module.GetSynth() && module.GetParentModule().IsEmpty()) label = "Top";
    if (!label.IsEmpty()) {
        CSmoothingGuard guard(g);
        const float fs = std::min(0.07f * H, 11.0f);
        RectF t = MeasureTextWithFamily(g, label, L"Arial", fs, 0, 1000.0f);
        const float xp = current ? x + 2 : x, yp = current ? H - t.Height - 2 : H - t.Height;
        const float lw = 0.02f * W + t.Width + 1, E = t.Height + 3;
        LinearGradientBrush tab(RectF(xp, yp - 3, lw + E, t.Height + 3), Color(0xFFD8D8D8), Color(0xFFE8E8E8), 270.0f);
        g->FillRectangle(&tab, xp, yp - 3, lw, t.Height + 3);
        // A quarter disc of radius E, centred on the tab's lower right corner, rounds off its end;
        // the gradient is lw + E wide to cover it.
        g->FillPie(&tab, xp + lw - E, yp - 3, 2 * E, 2 * E, -90, 90);
        Pen edge(Color(0xFFBEBEBE), 1.0f);
        g->DrawArc(&edge, xp + lw - E, yp - 3, 2 * E, 2 * E, -90, 90);
        g->DrawLine(&edge, xp, yp - 3, xp + lw, yp - 3);
        DrawTextWithFamily(g, label, L"Arial", fs, 0xFF404040, 0, 0, RectF(xp + 0.02f * W + 1, yp, lw, t.Height), 0,
                           true);
    }
    const float scale = ScaleOf(module);
    if (CInstCustom* m = module.GetModule()) {
        CSmoothingGuard guard(g);
        g->TranslateTransform(x, 0);
        kved::DrawTitle(g, m, scale);
        // Resets to the identity rather than to an earlier state, so DrawCell must be called with
        // an untransformed Graphics.
        g->ResetTransform();
    }
    if (marker && u + 1 < int(m_path.size())) {
        int bx, by, bw, bh;
        // The next path entry is a component inside this module, so its bounds times the scale
        // give its place in the thumbnail. The circle around it and the arrow to the right edge
        // lead the eye to the next cell.
        m_path[size_t(u) + 1].GetBounds(&bx, &by, &bw, &bh);
        const float cx = bx * scale, cy = by * scale, cw = bw * scale, ch = bh * scale;
        if (cw > 0.0000001192f && ch > 0.0000001192f) {
            // Half as wide again as the longer side: a box of 20 by 10 pixels gets a radius of 15,
            // thus a circle 30 across.
            const float r = 0.75f * std::max(cw, ch);
            RectF circle(float(int(x + cx + cw / 2 - r)), float(int(cy + ch / 2 - r)), float(int(2 * r)),
                         float(int(2 * r)));
            SolidBrush spot(Color(0x60FFFFFF));
            g->FillEllipse(&spot, circle);
            Pen line(Color(0xFFA0A0A0), 1.0f);
            g->DrawEllipse(&line, circle);
            const float ym = circle.Y + circle.Height / 2;
            g->DrawLine(&line, circle.X + circle.Width, ym, x + W, ym);
            Pen arrow(Color(0xFFA0A0A0), 4.0f);
            arrow.SetEndCap(LineCapArrowAnchor);
            g->DrawLine(&arrow, x + W - 4, ym, x + W, ym);
        }
    }
    Pen frame(Color(0xFFA4A4A4), 1.0f);
    g->DrawRectangle(&frame, x, 0.0f, W, H);
    if (current) {
        Pen now(Color(0x4B4078FF), 2.0f);
        // Inset keeps the 2-pixel line within its rectangle, so the cell's clip does not cut half
        // of it away.
        now.SetAlignment(PenAlignmentInset);
        g->DrawRectangle(&now, x + 1, 1.0f, W - 1, H - 1);
    }
}

void CNavigatorWnd::DrawStrip(Graphics* g, bool currentOnly) {
    CRect rc;
    GetClientRect(&rc);
    SolidBrush back(Color(0xFFCCCCCC));
    // With currentOnly just one cell is wiped and drawn again, so the rest of the buffer must
    // already hold a finished strip.
    if (currentOnly)
        g->FillRectangle(&back, float((m_current - m_first) * m_cellW), 0.0f, float(m_cellW), float(m_cellH));
    else
        g->FillRectangle(&back, 0, 0, rc.Width(), rc.Height());
    for (int t = 0; t < m_cells && m_first + t < int(m_path.size()); t++) {
        const int u = m_first + t;
        if (currentOnly && u != m_current) continue;
        Region saved;
        g->GetClip(&saved);
        // Confines the thumbnail to its cell, since what a module draws could otherwise run into
        // the neighbours. The earlier clip is put back before the closing line, which lies just
        // outside the cell.
        g->SetClip(RectF(float(t * m_cellW), 0, float(m_cellW), float(m_cellH)));
        DrawCell(g, u, float(t * m_cellW), true);
        g->SetClip(&saved);
        if (u == int(m_path.size()) - 1) {
            COLORREF c = GetSysColor(COLOR_3DDKSHADOW);
            Pen line(Color(255, GetRValue(c), GetGValue(c), GetBValue(c)), 1.0f);
            const float lx = float(t * m_cellW + m_cellW + 1);
            g->DrawLine(&line, lx, 0.0f, lx, float(m_cellH));
        }
    }
    auto button = [&](float x, bool right) {
        CSmoothingGuard guard(g);
        SolidBrush face(Color(0xFFE6E6E6));
        Pen edge(Color(0xFFC3C3C3), 1.0f);
        g->FillEllipse(&face, x, float(rc.Height() - 19), 19.0f, 19.0f);
        g->DrawEllipse(&edge, x, float(rc.Height() - 19), 19.0f, 19.0f);
        // The arrow that the buttons' bitmaps show.
        const float ax = right ? float(rc.Width() - 14) : 2.0f, ay = float(rc.Height() - 14);
        PointF tri[3];
        if (right)
            tri[0] = {ax + 2, ay}, tri[1] = {ax + 8, ay + 5.5f}, tri[2] = {ax + 2, ay + 11};
        else
            tri[0] = {ax + 8, ay}, tri[1] = {ax + 2, ay + 5.5f}, tri[2] = {ax + 8, ay + 11};
        SolidBrush arrow(Color(0xFF606060));
        g->FillPolygon(&arrow, tri, 3);
    };
    if (m_first > 0) button(-2.0f, false);
    // Shown as soon as the entries from m_first on fill all the cells: with 5 cells and m_first 1,
    // a path of 6 is enough.
    if (int(m_path.size()) - m_first >= m_cells) button(float(rc.Width() - 20), true);
    if (m_path.size() == 1 && m_path[0].GetModule() && m_path[0].GetModule()->GetSchematic()->GetCount() == 0 &&
        m_cellH > 11 && m_cellW > 54) {
        DrawTextWithFamily(g, m_cellW > 109 ? "<empty schematic>" : "<empty>", TipFontFamily(), 10.5f, 0xFF808080, 1,
                           1, RectF(0, 0, float(m_cellW), float(m_cellH)), 0, true);
    }
}

void CNavigatorWnd::DrawViewRect(Graphics* g) {
    if (!m_pModifier || m_current < 0 || m_current >= int(m_path.size())) return;
    const float scale = ScaleOf(m_path[size_t(m_current)]);
    RectF v = m_pModifier->GetVisibleArea();
    const float cx = float((m_current - m_first) * m_cellW);
    // The visible area is in grid squares, so the thumbnail's own scale turns it into pixels
    // within the current cell.
    RectF r(cx + v.X * scale, v.Y * scale, v.Width * scale, v.Height * scale);
    RectF cell(cx, 0, float(m_cellW), float(m_cellH));
    Region saved;
    g->GetClip(&saved);
    g->SetClip(cell);
    Region outside(cell);
    // Leaves the cell minus the visible part, so the shade dims what is scrolled out of view.
    outside.Exclude(r);
    SolidBrush shade(Color(0x19808080));
    g->FillRegion(&shade, &outside);
    Pen edge(Color(0x4B4078FF), 1.0f);
    edge.SetAlignment(PenAlignmentInset);
    g->DrawRectangle(&edge, r);
    g->SetClip(&saved);
}

void CNavigatorWnd::Repaint(bool currentOnly) {
    if (!GetSafeHwnd()) return;
    CRect rc;
    GetClientRect(&rc);
    if (rc.Width() <= 0 || rc.Height() <= 0) return;
    if (!m_pBuffer || int(m_pBuffer->GetWidth()) != rc.Width() || int(m_pBuffer->GetHeight()) != rc.Height()) {
        m_pBuffer.reset(new Bitmap(rc.Width(), rc.Height(), PixelFormat32bppPARGB));
        // A new bitmap is blank, so one cell is not enough and the whole strip is drawn.
        currentOnly = false;
    }
    {
        Graphics g(m_pBuffer.get());
        // DrawStrip comes first: it paints the current cell afresh, so the translucent shade of
        // DrawViewRect does not build up over repeated calls.
        DrawStrip(&g, currentOnly);
        DrawViewRect(&g);
    }
    CClientDC dc(this);
    if (Graphics* target = dc.GetGraphics()) target->DrawImage(m_pBuffer.get(), 0, 0);
}

void CNavigatorWnd::OnPaint() {
    CPaintDC dc(this);
    // With a buffer at hand, uncovering the window costs a single copy. Update has to drop the
    // buffer for a change to show here.
    if (!m_pBuffer) {
        CRect rc;
        GetClientRect(&rc);
        if (rc.Width() <= 0 || rc.Height() <= 0) return;
        m_pBuffer.reset(new Bitmap(rc.Width(), rc.Height(), PixelFormat32bppPARGB));
        Graphics g(m_pBuffer.get());
        // The cells draw the modules: under the engine lock, as every read of the design here.
        SynthLock lock;
        DrawStrip(&g, false);
        DrawViewRect(&g);
    }
    if (Graphics* target = dc.GetGraphics()) target->DrawImage(m_pBuffer.get(), 0, 0);
}

void CNavigatorWnd::Slide(bool left) {
    if (m_cellW <= 0 || !GetSafeHwnd()) {
        // Without a window or a cell width there is nothing to animate, but the scroll position
        // must still move, or the loops in SelectIndex would not end.
        m_first += left ? 1 : -1;
        return;
    }
    CRect rc;
    GetClientRect(&rc);
    // One cell more than fits, since the cell moving out and the one moving in are both partly
    // visible during the slide.
    const int wide = m_cellW * (m_cells + 1);
    Bitmap strip(wide, std::max(1, rc.Height()), PixelFormat32bppPARGB);
    {
        Graphics g(&strip);
        SolidBrush back(Color(0xFFCCCCCC));
        g.FillRectangle(&back, 0, 0, wide, rc.Height());
        for (int k = 0; k <= std::min(m_cells, int(m_path.size()) - m_first); k++) {
            // Sliding left starts at the present first cell and has the new one at the right end;
            // sliding right starts one entry earlier, with the new cell at the left.
            const int u = left ? m_first + k : m_first - 1 + k;
            if (u < 0 || u >= int(m_path.size())) continue;
            DrawCell(&g, u, float(k * m_cellW), true);
        }
    }
    OnUpdateHook(0, 1);
    int step = m_cellW * m_cellH / 6000;
    // Larger cells move in larger steps: 150 by 80 gives 2 pixels, or 75 frames. The step must be
    // at least 1, or the loops below would never finish.
    if (step <= 1) step = 1;
    CClientDC dc(this);
    Graphics* target = dc.GetGraphics();
    if (left) {
        // The last frame can stop short of the full cell width; the callers' Update afterwards
        // draws the strip at its final place.
        for (int moved = 0; moved < m_cellW; moved += step) {
            if (target) target->DrawImage(&strip, -moved, 0);
            OnUpdateHook(-moved, 0);
        }
        m_first++;
    } else {
        // Begins shifted by a whole cell, so the first frame shows the strip as it stood, and the
        // earlier entry comes in from the left.
        for (int x = -m_cellW; x < 0; x += step) {
            if (target) target->DrawImage(&strip, x, 0);
            OnUpdateHook(x + m_cellW, 0);
        }
        m_first--;
    }
}

// ---------------------------------------------------------------- zoom slider

void CZoomSlider::SetRange(float a, float b, float step) {
    // The limits may be given in either order.
    m_min = std::min(a, b);
    m_max = std::max(a, b);
    m_step = step;
}

float CZoomSlider::ValueToPosition(float v) const {
    // A range or step that is not positive puts the slider at 0 and avoids a division by zero.
    if (m_max - m_min <= 0 || m_step <= 0) return 0;
    // Logarithmic, with the ends at 0 and 1. The low values get most of the travel: the first 9 %
    // of the range, where 1 + 99 * 0.0909 is about 10, takes half of it, and the middle value
    // stands at about 0.85.
    return std::log(1 + 99 * (v - m_min) / (m_max - m_min)) / std::log(100.0f);
}

void CZoomSlider::SetValue(float v) {
    float t = ValueToPosition(v);
    if (t > 1) t = 1;
    // A value well below m_min makes the logarithm's argument negative and t a NaN; the negated
    // test sends that to 0 as well.
    if (!(t > 0)) t = 0;
    m_position = t;
    if (GetSafeHwnd()) Invalidate(FALSE);
}

void CZoomSlider::Enable(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    if (GetSafeHwnd()) Invalidate(FALSE);
}
