// Drawing entry points for builds without the GDI+ layer: they draw nothing.
#include "catalogue/Symbol.h"

// Satisfies the linker with empty bodies for the same set of drawing methods that
// catalogue/draw.cpp implements, so callers need no conditional code. Only one of the two files
// may be linked into a program, or each method would be defined twice. A drawing method added
// there needs a matching empty body here, with the same signature. No argument is read, so the
// Graphics pointer may even be null.
void CConnType::Draw(Gdiplus::Graphics*, float, float, float) const {}
void CConnType::DrawShadow(Gdiplus::Graphics*, float, int, int) const {}
void CConnType::DrawShapes(Gdiplus::Graphics*, double, double, double) const {}
// The rectangle is not fitted either, so ConnTypeFitInRect is not called from here.
void CConnType::DrawInRect(Gdiplus::Graphics*, float, float, float, float) const {}
void CSymbol::Draw(Gdiplus::Graphics*, float, int, int, CString, double) const {}
void CSymbol::DrawShadow(Gdiplus::Graphics*, float, int, int) const {}
void CShapeRoundRect::Draw(Gdiplus::Graphics*, float, float, float) const {}
void CShapeRoundRect::DrawScaled(Gdiplus::Graphics*, double, double, double) const {}
void CShapeRoundRect::DrawShadow(Gdiplus::Graphics*, float, int, int) const {}
void CShapeRoundRect::DrawAtPixel(Gdiplus::Graphics*, float, int, int) const {}
void CShapeLine::Draw(Gdiplus::Graphics*, float, float, float) const {}
void CShapeLine::DrawScaled(Gdiplus::Graphics*, double, double, double) const {}
// The path is left as it was, so a caller that collects outlines ends up with no segments from
// this shape.
void CShapeLine::AddToPath(Gdiplus::GraphicsPath*, float, int, int) const {}
void CShapeLine::DrawAtPixel(Gdiplus::Graphics*, float, int, int) const {}
void CShapeFillEllipse::Draw(Gdiplus::Graphics*, float, float, float) const {}
void CShapeFillEllipse::DrawScaled(Gdiplus::Graphics*, double, double, double) const {}
// No colour is mixed here, whatever the blend factor.
void CShapeFillEllipse::DrawBlended(Gdiplus::Graphics*, float, int, int, double) const {}
void CShapeFillEllipse::DrawShadow(Gdiplus::Graphics*, float, int, int) const {}
void CShapeFillRect::Draw(Gdiplus::Graphics*, float, float, float) const {}
void CShapeFillRect::DrawScaled(Gdiplus::Graphics*, double, double, double) const {}
void CShapeFillRect::DrawAtPixelValue(Gdiplus::Graphics*, float, int, int, int) const {}
void CShapeFillRect::DrawShadow(Gdiplus::Graphics*, float, int, int) const {}
void CShapeFillRect::DrawAtPixel(Gdiplus::Graphics*, float, int, int) const {}
// No font is looked up and no text is converted in this variant.
void CShapeText::Draw(Gdiplus::Graphics*, float, float, float) const {}
void CShapeText::DrawScaled(Gdiplus::Graphics*, double, double, double) const {}
void CShapeText::DrawShadow(Gdiplus::Graphics*, float, int, int) const {}
void CShapeText::DrawAtPixel(Gdiplus::Graphics*, float, int, int) const {}
void CShapeArc::Draw(Gdiplus::Graphics*, float, float, float) const {}
void CShapeArc::DrawScaled(Gdiplus::Graphics*, double, double, double) const {}
void CShapeArc::AddToPath(Gdiplus::GraphicsPath*, float, int, int) const {}
// Like AddToPath, this adds no arc and does not start a figure.
void CShapeArc::AddToPathScaled(Gdiplus::GraphicsPath*, double, double, double) const {}
void CShapeArc::DrawAtPixel(Gdiplus::Graphics*, float, int, int) const {}
void CShapeEllipse::Draw(Gdiplus::Graphics*, float, float, float) const {}
void CShapeEllipse::DrawScaled(Gdiplus::Graphics*, double, double, double) const {}
void CShapeEllipse::AddToPath(Gdiplus::GraphicsPath*, float, int, int) const {}
// BlendColour remains available from catalogue/shape.cpp; it is just not called here.
void CShapeEllipse::DrawBlended(Gdiplus::Graphics*, float, int, int, double) const {}
void CShapeEllipse::DrawShadow(Gdiplus::Graphics*, float, int, int) const {}
void CShapeEllipse::DrawAtPixel(Gdiplus::Graphics*, float, int, int) const {}
