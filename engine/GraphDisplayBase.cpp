// The graph display base: the display, its axes and the curve, and its record.
#include "engine/GraphDisplayBase.h"
#include <cmath>
#include "catalogue/DrawHelpers.h"
#include "catalogue/Symbol.h"
#include "platform/gdiplus/gdiplus.h"

using namespace Gdiplus;

// Draws a curve on a resizable box, with lengths in grid squares multiplied by the zoom. Draw
// turns the grid position into pixels and leaves the box to DrawContents, which paints the
// background and axes, calls the DrawGrid hook and puts the clipped curve on top. Derived classes
// draw their grid from that hook with the two grid line helpers.
void CInstGraphDisplayBase::Draw(Graphics* g, float zoom, void*, void*) {
    if (!g) return;
    DrawContents(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
    // The caption takes the symbol's width, which does not follow SetSize; m_width serves only
    // when there is no symbol.
    const float width = m_pSymbol ? float(m_pSymbol->m_width) : m_width;
    DrawLabelBox(g, 0x80ffffff, m_caption, float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, 1.1f * zoom,
                 int(width * zoom));
}

void CInstGraphDisplayBase::DrawContents(Graphics* g, float x, float y, float z) {
    if (!g) return;
    FillRoundRect(g, 0xff000000, x, y, (m_width - 2.0f) * z, m_height * z, z);
    const float left = x + 5.0f * z, top = y + z;
    const float pw = (m_width - 9.0f) * z, ph = (m_height - 2.0f) * z;
    const float middle = top + ph / 2, bottom = top + ph;
    Pen axes(Color(0x80808080), 1.0f);
    if (m_bTwoSided) g->DrawLine(&axes, left, middle, left + pw, middle);
    g->DrawLine(&axes, left, top, left, bottom);
    g->DrawLine(&axes, left + pw, top, left + pw, bottom);
    DrawGrid(g, z);

    Region saved;
    g->GetClip(&saved);
    // The clip is as wide as the plot but as high as the whole box, so a value out of range can
    // run into the margin but not outside the box. The earlier clip is put back at the end.
    g->IntersectClip(RectF(left, y, pw, m_height * z));
    if (m_pValues && m_count > 0) {
        Pen curve(Color(0xdc6060ff), 0.1f * z);
        SolidBrush dot{Color(0xdcffff60)};
        auto point = [&](int i, float* px, float* py) {
            // On the logarithmic axis each halving of i moves a point left by a tenth of the
            // width: with 256 values, i = 128 lies at 0.9 and i = 1 at 0.2.
            const float f = m_bLogX ? 1.0f + 0.1f * std::log2(float(i) / float(m_count)) : float(i) / float(m_count);
            *px = left + f * pw;
            *py = m_bTwoSided ? middle - m_pValues[i] * ph / 2 : bottom - m_pValues[i] * ph;
        };
        const float d = 0.16f * z;
        for (int i = 0; i < m_count; i++) {
            float px, py;
            point(i, &px, &py);
            if (i > 0) {
                float qx, qy;
                point(i - 1, &qx, &qy);
                g->DrawLine(&curve, qx, qy, px, py);
            }
            // The last value ends the line without a dot.
            if (i < m_count - 1) g->FillEllipse(&dot, px - d / 2, py - d / 2, d, d);
        }
    }
    g->SetClip(&saved, CombineModeReplace);
}

// The size comes from m_width and m_height and not from the symbol, so the base HitTest follows a
// resized box.
void CInstGraphDisplayBase::GetBounds(int* x, int* y, int* w, int* h, float zoom) {
    const float sx = m_pSymbol ? float(m_pSymbol->m_x) : 0.0f, sy = m_pSymbol ? float(m_pSymbol->m_y) : 0.0f;
    *x = int((float(m_x) + sx) * zoom);
    *y = int((float(m_y) + sy) * zoom);
    *w = int(m_width * zoom);
    *h = int(m_height * zoom);
}

// Must read in the order SaveData writes, since the record carries no field names.
void CInstGraphDisplayBase::LoadData(CArchive& ar, short) { ar >> m_width >> m_height; }

void CInstGraphDisplayBase::SaveData(CArchive& ar) { ar << m_width << m_height; }

void CInstGraphDisplayBase::SetSize(float w, float h) {
    m_width = w;
    m_height = h;
}

void CInstGraphDisplayBase::DrawVerticalGridLine(Graphics* g, float z, float fraction, const CString& label,
                                                 bool highlight) {
    if (!g) return;
    // Gives the same left edge and width as the plot in DrawContents: a box 40 wide has a plot of
    // 31 squares starting at 5, so fraction 0.5 falls at 20.5.
    const float left = (float(m_x) + 2.0f) * z + 3.0f * z, pw = m_width * z - 9.0f * z;
    const float top = (float(m_y) + 2.0f) * z, ph = m_height * z - 4.0f * z;
    const float lx = left + fraction * pw;
    Pen pen(Color(highlight ? 0x80ff8080 : 0x80808080), 1.0f);
    g->DrawLine(&pen, lx, top, lx, top + ph);
    DrawLabelText(g, label, lx, top + ph, z, highlight ? 1 : 0);
}

void CInstGraphDisplayBase::DrawHorizontalGridLine(Graphics* g, float z, float fraction, const CString& label,
                                                   bool highlight) {
    if (!g) return;
    // Starts 3 squares left of the plot, which leaves room for the label, and ends at the plot's
    // right edge.
    const float left = (float(m_x) + 2.0f) * z, pw = m_width * z - 6.0f * z;
    const float top = (float(m_y) + 2.0f) * z, ph = m_height * z - 4.0f * z;
    // The fraction counts downwards from the top: in a box 20 high, 0.25 lies 6 squares below the
    // box's top.
    const float ly = top + fraction * ph;
    Pen pen(Color(highlight ? 0x80ff8080 : 0x80808080), 1.0f);
    g->DrawLine(&pen, left, ly, left + pw, ly);
    DrawLabelText(g, label, left + z, ly - z / 2, z, highlight ? 1 : 0);
}
