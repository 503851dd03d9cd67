// Drawing shapes: construction, colours and extents. The drawing itself is in shape_draw.cpp.
#include "catalogue/Shape.h"

// Holds the parts of the shapes that need no graphics library: their stored geometry, colour
// packing and mixing, and whole-number extents. Constructors copy their arguments without checking
// them, and coordinates stay in unscaled shape units until a drawing method maps them to pixels.
// The CShape operations do nothing, apart from DrawAt, so a shape type supplies only those it
// supports.
uint32_t ShapeArgb::Argb() const
{
    // Each channel is cut to its low 8 bits rather than clamped, so 256 becomes 0 and -1 becomes
    // 255.
    return (uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
}

// The shape's own red, green and blue are ignored and alpha is halved with integer division: alpha
// 255 gives 127, hence 0x7F808080.
uint32_t ShapeArgb::ShadowArgb() const { return (uint32_t((a & 0xFF) / 2) << 24) | 0x808080u; }

// Base operations: nothing, except DrawAt, which is Draw at the integer grid origin.
void CShape::Draw(Gdiplus::Graphics*, float, float, float) const {}
void CShape::DrawScaled(Gdiplus::Graphics*, double, double, double) const {}
void CShape::AddToPath(Gdiplus::GraphicsPath*, float, int, int) const {}
void CShape::AddToPathScaled(Gdiplus::GraphicsPath*, double, double, double) const {}
void CShape::DrawAt(Gdiplus::Graphics* g, float zoom, int gx, int gy, CString, int) const
{
    // The string and the last number are not passed on to Draw.
    Draw(g, zoom, float(gx), float(gy));
}
void CShape::DrawBlended(Gdiplus::Graphics*, float, int, int, double) const {}
void CShape::DrawAtPixelValue(Gdiplus::Graphics*, float, int, int, int) const {}
void CShape::DrawShadow(Gdiplus::Graphics*, float, int, int) const {}
void CShape::DrawAtPixel(Gdiplus::Graphics*, float, int, int) const {}

CShapeRoundRect::CShapeRoundRect(double x, double y, double width, double height, ShapeArgb colour)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_colour(colour)
{
}

// dx and dy are the offset from the start to the end point, not the end point itself.
CShapeLine::CShapeLine(double x, double y, double dx, double dy, double penWidth, ShapeArgb colour)
    : m_x(x), m_y(y), m_dx(dx), m_dy(dy), m_penWidth(penWidth), m_colour(colour)
{
}

CShapeFillEllipse::CShapeFillEllipse(double x, double y, double width, double height, ShapeArgb colour)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_colour(colour)
{
}

CShapeFillRect::CShapeFillRect(double x, double y, double width, double height, ShapeArgb colour)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_colour(colour)
{
}

CShapeText::CShapeText(CString text, CString fontFamily, double emSize, double x, double y, double width,
                       double height, ShapeArgb boxColour, ShapeArgb textColour)
    : m_sText(text), m_sFontFamily(fontFamily), m_emSize(emSize), m_x(x), m_y(y), m_width(width), m_height(height),
      m_boxColour(boxColour), m_textColour(textColour)
{
}

CShapeArc::CShapeArc(double startAngle, double sweepAngle, double x, double y, double width, double height,
                     double penWidth, ShapeArgb colour)
    : m_startAngle(startAngle), m_sweepAngle(sweepAngle), m_x(x), m_y(y), m_width(width), m_height(height),
      m_penWidth(penWidth), m_colour(colour)
{
}

// The dash style is stored as a name and turned into a pen style when the ellipse is drawn. The
// two blend colours are not parameters here.
CShapeEllipse::CShapeEllipse(double x, double y, double width, double height, double penWidth, ShapeArgb colour,
                             CString dashStyle)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_penWidth(penWidth), m_colour(colour),
      m_sDashStyle(dashStyle)
{
}

ShapeArgb CShapeEllipse::BlendColour(double t) const
{
    // t = 0 gives m_blend1 and t = 1 gives m_blend2, with fractions cut off: 0 and 255 at t = 0.5
    // give 127. t is not clamped and should lie between 0 and 1, because Argb wraps channels that
    // leave the 8-bit range.
    auto mix = [t](int c1, int c2) { return int(c1 + (c2 - c1) * t); };
    return {mix(m_blend1.a, m_blend2.a), mix(m_blend1.r, m_blend2.r), mix(m_blend1.g, m_blend2.g),
            mix(m_blend1.b, m_blend2.b)};
}

// Extents: trunc of the box (for a line, its end point); the text reports only its minimum and
// the round rectangle none at all.
int CShapeLine::GetMinX() const { return int(m_x); }
// The conversion cuts towards zero, so 2.9 gives 2 and -0.5 gives 0.
int CShapeLine::GetMinY() const { return int(m_y); }
// With a negative m_dx the end point lies left of the start: 3 and -2 give 1, below GetMinX.
int CShapeLine::GetMaxX() const { return int(m_x + m_dx); }
int CShapeLine::GetMaxY() const { return int(m_y + m_dy); }
int CShapeFillEllipse::GetMinX() const { return int(m_x); }
int CShapeFillEllipse::GetMinY() const { return int(m_y); }
// The sum is formed before the cut: 0.6 + 0.6 gives 1, whereas cutting both parts first would give
// 0.
int CShapeFillEllipse::GetMaxX() const { return int(m_x + m_width); }
int CShapeFillEllipse::GetMaxY() const { return int(m_y + m_height); }
int CShapeFillRect::GetMinX() const { return int(m_x); }
int CShapeFillRect::GetMinY() const { return int(m_y); }
int CShapeFillRect::GetMaxX() const { return int(m_x + m_width); }
int CShapeFillRect::GetMaxY() const { return int(m_y + m_height); }
int CShapeText::GetMinX() const { return int(m_x); }
int CShapeText::GetMinY() const { return int(m_y); }
int CShapeArc::GetMinX() const { return int(m_x); }
int CShapeArc::GetMinY() const { return int(m_y); }
// Uses the box of the whole ellipse, even if the sweep covers only part of it.
int CShapeArc::GetMaxX() const { return int(m_x + m_width); }
int CShapeArc::GetMaxY() const { return int(m_y + m_height); }
int CShapeEllipse::GetMinX() const { return int(m_x); }
int CShapeEllipse::GetMinY() const { return int(m_y); }
// The pen width is not counted, although the stroke reaches half of it beyond the box.
int CShapeEllipse::GetMaxX() const { return int(m_x + m_width); }
int CShapeEllipse::GetMaxY() const { return int(m_y + m_height); }
