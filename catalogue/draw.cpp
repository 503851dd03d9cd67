// Drawing of shapes, connection-type icons and symbols through the GDI+ layer.
//
// Every call makes its pens, brushes, paths and fonts, uses them and frees them. Failures are
// kept by the Graphics as its last status and do not stop the drawing.
#include <string>
#include "catalogue/Symbol.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/textcodec.h"

using namespace Gdiplus;

namespace {

// Maps shape coordinates to pixels: (u, v) -> (s*u + ox, s*v + oy), lengths -> s*l.
struct Place {
    // s is pixels per grid square, while ox and oy are already pixels and are not scaled again.
    // With s = 20 and ox = 60, a shape coordinate u = 0.5 lands on pixel 20*0.5 + 60 = 70.
    double s, ox, oy;
    // The sum is formed in double and narrowed to REAL, a float, only at the end.
    REAL X(double u) const { return REAL(s * u + ox); }
    REAL Y(double v) const { return REAL(s * v + oy); }
    // Lengths leave out the offset, so widths, heights and pen widths depend on the scale alone.
    REAL L(double l) const { return REAL(s * l); }
};

// The origin is given in grid squares, so it is multiplied by zoom as well: zoom 20 and gx 3 put
// the shape's zero point at pixel 60.
Place GridPlace(float zoom, double gx, double gy) { return {zoom, double(zoom) * gx, double(zoom) * gy}; }
// Here the origin is already in pixels, so zoom changes the size of the shape but not where its
// zero point lies.
Place PixelPlace(float zoom, int px, int py) { return {zoom, double(px), double(py)}; }
// The offset is added in grid units before scaling, so the distance between a shape and its shadow
// grows with zoom.
Place ShadowPlace(float zoom, int gx, int gy) { return GridPlace(zoom, gx + kShadowOffset, gy + kShadowOffset); }

Color ToColor(ShapeArgb c) { return Color(ARGB(c.Argb())); }
Color ShadowColor(ShapeArgb c) { return Color(ARGB(c.ShadowArgb())); }

// Builds the outline from four quarter circles only. GDI+ joins each arc to the end of the one
// before with a straight line, which yields the top, right and bottom edges, and CloseFigure adds
// the left one. The arcs must therefore stay in clockwise order.
void FillRoundRect(Graphics* g, const Place& p, const CShapeRoundRect& r, const Color& colour)
{
    const REAL x = p.X(r.m_x), y = p.Y(r.m_y), w = p.L(r.m_width), h = p.L(r.m_height);
    // The corner radius is half a grid square whatever the size of the rectangle: at scale 20, d
    // is 20 pixels and the radius 10. Sides shorter than one square would make the corner boxes
    // overlap.
    const REAL d = p.L(1); // corner boxes are one grid square
    GraphicsPath path;
    // Angles are in degrees, clockwise from the positive x axis, so 180 with a sweep of 90 runs
    // from the left side to the top.
    path.AddArc(x, y, d, d, 180, 90);
    path.AddArc(x + w - d, y, d, d, 270, 90);
    path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
    path.AddArc(x, y + h - d, d, d, 90, 90);
    path.CloseFigure();
    SolidBrush brush(colour);
    g->FillPath(&brush, &path);
}

// The line is stored as a start point and an offset, so the end is computed in shape coordinates
// before it is mapped to pixels.
void StrokeLine(Graphics* g, const Place& p, const CShapeLine& l)
{
    Pen pen(ToColor(l.m_colour), p.L(l.m_penWidth));
    // Round caps reach half the pen width beyond both ends, which lets lines that meet at a point
    // join without a notch.
    pen.SetStartCap(LineCapRound);
    pen.SetEndCap(LineCapRound);
    g->DrawLine(&pen, p.X(l.m_x), p.Y(l.m_y), p.X(l.m_x + l.m_dx), p.Y(l.m_y + l.m_dy));
}

// The colour is a separate argument so that the normal and the shadow drawing can share the same
// geometry.
void FillEllipseAt(Graphics* g, const Place& p, double x, double y, double w, double h, const Color& colour)
{
    SolidBrush brush(colour);
    g->FillEllipse(&brush, p.X(x), p.Y(y), p.L(w), p.L(h));
}

void FillRectAt(Graphics* g, const Place& p, double x, double y, double w, double h, const Color& colour)
{
    SolidBrush brush(colour);
    g->FillRectangle(&brush, p.X(x), p.Y(y), p.L(w), p.L(h));
}

// Scaling applies to the bounding box and the pen; the angles are degrees and pass through
// unchanged.
void StrokeArc(Graphics* g, const Place& p, const CShapeArc& a)
{
    Pen pen(ToColor(a.m_colour), p.L(a.m_penWidth));
    g->DrawArc(&pen, p.X(a.m_x), p.Y(a.m_y), p.L(a.m_width), p.L(a.m_height), REAL(a.m_startAngle),
               REAL(a.m_sweepAngle));
}

// The names are compared exactly, so a different spelling such as "Dash" ends up as a solid line.
DashStyle DashStyleByName(const CString& name)
{
    if (name == "dash")
        return DashStyleDash;
    if (name == "dot")
        return DashStyleDot;
    if (name == "dashdot")
        return DashStyleDashDot;
    if (name == "dashdotdot")
        return DashStyleDashDotDot;
    return DashStyleSolid; // "solid" and any other name
}

// Colour and dash style come from the caller because the shadow, blended and scaled variants
// replace one or the other. The pen is centred on the outline, so half its width falls outside the
// box.
void StrokeEllipse(Graphics* g, const Place& p, const CShapeEllipse& e, const Color& colour, DashStyle dash)
{
    Pen pen(colour, p.L(e.m_penWidth));
    pen.SetDashStyle(dash);
    g->DrawEllipse(&pen, p.X(e.m_x), p.Y(e.m_y), p.L(e.m_width), p.L(e.m_height));
}

// The text box: square on the left, a half circle of the box's height on the right.
void FillTextBox(Graphics* g, REAL x, REAL y, REAL w, REAL h, const Color& colour)
{
    // The segments must follow each other clockwise, since GDI+ fills the gaps with straight
    // lines. For x = 0, w = 4, h = 1 the top runs from 1 to 3, continues to 3.5 where the first
    // arc starts, and the two quarter arcs turn around the right end at 4. The closing line covers
    // the top from 0 back to 1.
    GraphicsPath path;
    path.AddLine(x + h, y, x + w - h, y);
    path.AddArc(x + w - h, y, h, h, 270, 90);
    path.AddArc(x + w - h, y, h, h, 0, 90);
    path.AddLine(x + w - h, y + h, x, y + h);
    path.AddLine(x, y + h, x, y);
    path.CloseFigure();
    SolidBrush brush(colour);
    g->FillPath(&brush, &path);
}

// Draws the text centred in rect, both across and down. Only the font size uses scale here; rect
// must already be in pixels.
void DrawTextIn(Graphics* g, const CShapeText& t, double scale, const RectF& rect)
{
    const std::wstring family = kv::AnsiToWide(t.m_sFontFamily);
    FontFamily named(family.c_str());
    // A font family that is not installed is replaced by the generic sans serif one, so the text
    // still has a usable font. That family object belongs to GDI+ and must not be deleted.
    const FontFamily* use = named.IsAvailable() ? &named : FontFamily::GenericSansSerif();
    Font font(use, REAL(scale * t.m_emSize), FontStyleRegular, UnitPoint);
    StringFormat format;
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    SolidBrush brush(ToColor(t.m_textColour));
    const std::wstring text = kv::AnsiToWide(t.m_sText, t.m_sText.GetLength());
    // The length is passed explicitly, so DrawString does not search for a terminator.
    g->DrawString(text.c_str(), INT(text.size()), &font, rect, &format, &brush);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------------------------

void CShapeRoundRect::Draw(Graphics* g, float zoom, float gx, float gy) const
{
    FillRoundRect(g, GridPlace(zoom, gx, gy), *this, ToColor(m_colour));
}
void CShapeRoundRect::DrawScaled(Graphics* g, double scale, double cx, double cy) const
{
    // cx and cy are the pixel position of the shape's zero point and are used as they are, unlike
    // the grid origin in Draw.
    FillRoundRect(g, {scale, cx, cy}, *this, ToColor(m_colour));
}
void CShapeRoundRect::DrawShadow(Graphics* g, float zoom, int gx, int gy) const
{
    FillRoundRect(g, ShadowPlace(zoom, gx, gy), *this, ShadowColor(m_colour));
}
void CShapeRoundRect::DrawAtPixel(Graphics* g, float zoom, int px, int py) const
{
    FillRoundRect(g, PixelPlace(zoom, px, py), *this, ToColor(m_colour));
}

void CShapeLine::Draw(Graphics* g, float zoom, float gx, float gy) const { StrokeLine(g, GridPlace(zoom, gx, gy), *this); }
void CShapeLine::DrawScaled(Graphics* g, double scale, double cx, double cy) const { StrokeLine(g, {scale, cx, cy}, *this); }
void CShapeLine::DrawAtPixel(Graphics* g, float zoom, int px, int py) const { StrokeLine(g, PixelPlace(zoom, px, py), *this); }
void CShapeLine::AddToPath(GraphicsPath* path, float zoom, int gx, int gy) const
{
    const Place p = GridPlace(zoom, gx, gy);
    // Only geometry is added; pen width and colour are left to whoever strokes the path. If the
    // path's current figure is still open, GDI+ connects it to the start of this line.
    path->AddLine(p.X(m_x), p.Y(m_y), p.X(m_x + m_dx), p.Y(m_y + m_dy));
}

void CShapeFillEllipse::Draw(Graphics* g, float zoom, float gx, float gy) const
{
    FillEllipseAt(g, GridPlace(zoom, gx, gy), m_x, m_y, m_width, m_height, ToColor(m_colour));
}
void CShapeFillEllipse::DrawScaled(Graphics* g, double scale, double cx, double cy) const
{
    FillEllipseAt(g, {scale, cx, cy}, m_x, m_y, m_width, m_height, ToColor(m_colour));
}
void CShapeFillEllipse::DrawBlended(Graphics* g, float zoom, int gx, int gy, double) const
{
    // The blend factor is ignored: a filled ellipse keeps its own colour, whereas CShapeEllipse
    // mixes two.
    Draw(g, zoom, float(gx), float(gy));
}
void CShapeFillEllipse::DrawShadow(Graphics* g, float zoom, int gx, int gy) const
{
    FillEllipseAt(g, ShadowPlace(zoom, gx, gy), m_x, m_y, m_width, m_height, ShadowColor(m_colour));
}

void CShapeFillRect::Draw(Graphics* g, float zoom, float gx, float gy) const
{
    FillRectAt(g, GridPlace(zoom, gx, gy), m_x, m_y, m_width, m_height, ToColor(m_colour));
}
void CShapeFillRect::DrawScaled(Graphics* g, double scale, double cx, double cy) const
{
    FillRectAt(g, {scale, cx, cy}, m_x, m_y, m_width, m_height, ToColor(m_colour));
}
// The final value is dropped, so the result is the same as DrawAtPixel.
void CShapeFillRect::DrawAtPixelValue(Graphics* g, float zoom, int px, int py, int) const { DrawAtPixel(g, zoom, px, py); }
void CShapeFillRect::DrawShadow(Graphics* g, float zoom, int gx, int gy) const
{
    FillRectAt(g, ShadowPlace(zoom, gx, gy), m_x, m_y, m_width, m_height, ShadowColor(m_colour));
}
void CShapeFillRect::DrawAtPixel(Graphics* g, float zoom, int px, int py) const
{
    FillRectAt(g, PixelPlace(zoom, px, py), m_x, m_y, m_width, m_height, ToColor(m_colour));
}

void CShapeText::Draw(Graphics* g, float zoom, float gx, float gy) const
{
    const Place p = GridPlace(zoom, gx, gy);
    const REAL x = p.X(m_x), y = p.Y(m_y), w = p.L(m_width), h = p.L(m_height);
    FillTextBox(g, x, y, w, h, ToColor(m_boxColour));
    // The text rectangle sits 0.06 grid squares lower than the box, for example 1.2 pixels at zoom
    // 20. The box itself is not moved.
    DrawTextIn(g, *this, zoom, RectF(x, y + p.L(0.06), w, h));
}
void CShapeText::DrawScaled(Graphics* g, double scale, double cx, double cy) const
{
    const Place p = {scale, cx, cy};
    const REAL x = p.X(m_x), y = p.Y(m_y), w = p.L(m_width), h = p.L(m_height);
    SolidBrush box(ToColor(m_boxColour));
    // The scaled form uses a plain rectangle, without the rounded right end that Draw gives the
    // box.
    g->FillRectangle(&box, x, y, w, h);
    DrawTextIn(g, *this, scale, RectF(x, y + p.L(0.06), w, h));
}
void CShapeText::DrawShadow(Graphics* g, float zoom, int gx, int gy) const
{
    const Place p = ShadowPlace(zoom, gx, gy);
    // The shadow covers the box only, with no text, and is a fully opaque grey. Other shapes use
    // ShadowColor, which depends on their alpha.
    FillTextBox(g, p.X(m_x), p.Y(m_y), p.L(m_width), p.L(m_height), Color(ARGB(0xFF808080)));
}
// Makes its drawing resources and draws nothing, as it always has; nothing calls it.
void CShapeText::DrawAtPixel(Graphics*, float zoom, int, int) const
{
    const std::wstring family = kv::AnsiToWide(m_sFontFamily);
    FontFamily named(family.c_str());
    Font font(named.IsAvailable() ? &named : FontFamily::GenericSansSerif(), REAL(zoom * m_emSize));
}

void CShapeArc::Draw(Graphics* g, float zoom, float gx, float gy) const { StrokeArc(g, GridPlace(zoom, gx, gy), *this); }
void CShapeArc::DrawScaled(Graphics* g, double scale, double cx, double cy) const { StrokeArc(g, {scale, cx, cy}, *this); }
void CShapeArc::DrawAtPixel(Graphics* g, float zoom, int px, int py) const { StrokeArc(g, PixelPlace(zoom, px, py), *this); }
void CShapeArc::AddToPath(GraphicsPath* path, float zoom, int gx, int gy) const
{
    const Place p = GridPlace(zoom, gx, gy);
    // A start point away from the end of an open figure is joined to it by a line, so the order in
    // which shapes are added shapes the path.
    path->AddArc(p.X(m_x), p.Y(m_y), p.L(m_width), p.L(m_height), REAL(m_startAngle), REAL(m_sweepAngle));
}
void CShapeArc::AddToPathScaled(GraphicsPath* path, double scale, double cx, double cy) const
{
    const Place p = {scale, cx, cy};
    path->AddArc(p.X(m_x), p.Y(m_y), p.L(m_width), p.L(m_height), REAL(m_startAngle), REAL(m_sweepAngle));
}

void CShapeEllipse::Draw(Graphics* g, float zoom, float gx, float gy) const
{
    StrokeEllipse(g, GridPlace(zoom, gx, gy), *this, ToColor(m_colour), DashStyleByName(m_sDashStyle));
}
void CShapeEllipse::DrawScaled(Graphics* g, double scale, double cx, double cy) const
{
    // The stored dash style is not used at this scale; the outline is drawn solid.
    StrokeEllipse(g, {scale, cx, cy}, *this, ToColor(m_colour), DashStyleSolid);
}
void CShapeEllipse::AddToPath(GraphicsPath* path, float zoom, int gx, int gy) const
{
    const Place p = GridPlace(zoom, gx, gy);
    // An ellipse forms a closed figure of its own and is not joined to what the path already
    // holds.
    path->AddEllipse(p.X(m_x), p.Y(m_y), p.L(m_width), p.L(m_height));
}
void CShapeEllipse::DrawBlended(Graphics* g, float zoom, int gx, int gy, double t) const
{
    // Only the colour differs from Draw: BlendColour(t) takes the place of m_colour.
    StrokeEllipse(g, GridPlace(zoom, gx, gy), *this, ToColor(BlendColour(t)), DashStyleByName(m_sDashStyle));
}
void CShapeEllipse::DrawShadow(Graphics* g, float zoom, int gx, int gy) const
{
    StrokeEllipse(g, ShadowPlace(zoom, gx, gy), *this, ShadowColor(m_colour), DashStyleByName(m_sDashStyle));
}
void CShapeEllipse::DrawAtPixel(Graphics* g, float zoom, int px, int py) const
{
    StrokeEllipse(g, PixelPlace(zoom, px, py), *this, ToColor(m_colour), DashStyleByName(m_sDashStyle));
}

// ---------------------------------------------------------------------------------------------
// Icons and symbols
// ---------------------------------------------------------------------------------------------

void CConnType::Draw(Graphics* g, float zoom, float x, float y) const
{
    // Array order is painting order, so later shapes cover earlier ones. The cast is unchecked,
    // which means m_shapes may hold nothing but CShape objects.
    for (int i = 0; i < m_shapes.GetSize(); i++)
        static_cast<const CShape*>(m_shapes[i])->Draw(g, zoom, x, y);
}

void CConnType::DrawShadow(Graphics* g, float zoom, int x, int y) const
{
    // This is a separate pass over the shapes. It has to run before Draw if the shadow is to lie
    // underneath.
    for (int i = 0; i < m_shapes.GetSize(); i++)
        static_cast<const CShape*>(m_shapes[i])->DrawShadow(g, zoom, x, y);
}

void CConnType::DrawShapes(Graphics* g, double scale, double centreX, double centreY) const
{
    for (int i = 0; i < m_shapes.GetSize(); i++)
        static_cast<const CShape*>(m_shapes[i])->DrawScaled(g, scale, centreX, centreY);
}

void CConnType::DrawInRect(Graphics* g, float x, float y, float width, float height) const
{
    // These are set by ConnTypeFitInRect and are read only when it returns true; otherwise nothing
    // is drawn.
    double scale, cx, cy;
    if (ConnTypeFitInRect(x, y, width, height, &scale, &cx, &cy))
        DrawShapes(g, scale, cx, cy);
}

void CSymbol::Draw(Graphics* g, float zoom, int gridX, int gridY, CString, double) const
{
    // The text and the number at the end of the parameter list have no effect on the drawing.
    for (int i = 0; i < m_shapes.GetSize(); i++)
        static_cast<const CShape*>(m_shapes[i])->Draw(g, zoom, float(gridX), float(gridY));
}

void CSymbol::DrawShadow(Graphics* g, float zoom, int gridX, int gridY) const
{
    for (int i = 0; i < m_shapes.GetSize(); i++)
        static_cast<const CShape*>(m_shapes[i])->DrawShadow(g, zoom, gridX, gridY);
}
