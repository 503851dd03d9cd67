// Drawing shapes of symbols and connection-type icons.
//
// Geometry is in grid squares relative to an origin (a component's grid position, or a connector
// point for icons). With zoom z and grid origin (gx, gy) a point (u, v) is drawn at
// (z*u + z*gx, z*v + z*gy) and lengths (pen widths included) as z*l; with a pixel origin (px, py)
// at (z*u + px, z*v + py); scaled with scale s and centre (cx, cy) at (s*u + cx, s*v + cy).
// Shapes never change after the catalogue is built; every drawing makes and frees its own pens,
// brushes, paths and fonts.
#pragma once
#include <cstdint>
#include "platform/mfc/afx.h"

namespace Gdiplus { class Graphics; class GraphicsPath; }

// A shape's colour: four integers A, R, G, B, each taken mod 256 into a GDI+ ARGB value.
struct ShapeArgb {
    int a, r, g, b;
    uint32_t Argb() const;
    // Shadows: grey 0x808080 at half the shape's alpha.
    uint32_t ShadowArgb() const;
};

// Shadows are drawn this far right and down, in grid squares.
constexpr double kShadowOffset = 0.4;

class CShape : public CObject {
public:
    virtual void Draw(Gdiplus::Graphics* g, float zoom, float gx, float gy) const;
    virtual void DrawScaled(Gdiplus::Graphics* g, double scale, double cx, double cy) const;
    virtual void AddToPath(Gdiplus::GraphicsPath* path, float zoom, int gx, int gy) const;
    virtual void AddToPathScaled(Gdiplus::GraphicsPath* path, double scale, double cx, double cy) const;
    virtual void DrawAt(Gdiplus::Graphics* g, float zoom, int gx, int gy, CString caption, int unused) const;
    virtual void DrawBlended(Gdiplus::Graphics* g, float zoom, int gx, int gy, double t) const;
    virtual void DrawAtPixelValue(Gdiplus::Graphics* g, float zoom, int px, int py, int unused) const;
    virtual void DrawShadow(Gdiplus::Graphics* g, float zoom, int gx, int gy) const;
    virtual void DrawAtPixel(Gdiplus::Graphics* g, float zoom, int px, int py) const;
    // Extents in whole grid squares; 1000 / -1000 mean "no extent".
    virtual int GetMinX() const { return 1000; }
    virtual int GetMinY() const { return 1000; }
    virtual int GetMaxX() const { return -1000; }
    virtual int GetMaxY() const { return -1000; }
};

// Filled rectangle with corner arcs of one grid square's box (radius half a square at any size).
class CShapeRoundRect : public CShape {
public:
    CShapeRoundRect(double x, double y, double width, double height, ShapeArgb colour);
    void Draw(Gdiplus::Graphics* g, float zoom, float gx, float gy) const override;
    void DrawScaled(Gdiplus::Graphics* g, double scale, double cx, double cy) const override;
    void DrawShadow(Gdiplus::Graphics* g, float zoom, int gx, int gy) const override;
    void DrawAtPixel(Gdiplus::Graphics* g, float zoom, int px, int py) const override;

    double m_x, m_y, m_width, m_height;
    ShapeArgb m_colour;
};

// Straight line from (x, y) to (x + dx, y + dy), round caps.
class CShapeLine : public CShape {
public:
    CShapeLine(double x, double y, double dx, double dy, double penWidth, ShapeArgb colour);
    void Draw(Gdiplus::Graphics* g, float zoom, float gx, float gy) const override;
    void DrawScaled(Gdiplus::Graphics* g, double scale, double cx, double cy) const override;
    void AddToPath(Gdiplus::GraphicsPath* path, float zoom, int gx, int gy) const override;
    void DrawAtPixel(Gdiplus::Graphics* g, float zoom, int px, int py) const override;
    int GetMinX() const override;
    int GetMinY() const override;
    int GetMaxX() const override;
    int GetMaxY() const override;

    double m_x, m_y, m_dx, m_dy, m_penWidth;
    ShapeArgb m_colour;
};

class CShapeFillEllipse : public CShape {
public:
    CShapeFillEllipse(double x, double y, double width, double height, ShapeArgb colour);
    void Draw(Gdiplus::Graphics* g, float zoom, float gx, float gy) const override;
    void DrawScaled(Gdiplus::Graphics* g, double scale, double cx, double cy) const override;
    void DrawBlended(Gdiplus::Graphics* g, float zoom, int gx, int gy, double t) const override;
    void DrawShadow(Gdiplus::Graphics* g, float zoom, int gx, int gy) const override;
    int GetMinX() const override;
    int GetMinY() const override;
    int GetMaxX() const override;
    int GetMaxY() const override;

    double m_x, m_y, m_width, m_height;
    ShapeArgb m_colour;
};

class CShapeFillRect : public CShape {
public:
    CShapeFillRect(double x, double y, double width, double height, ShapeArgb colour);
    void Draw(Gdiplus::Graphics* g, float zoom, float gx, float gy) const override;
    void DrawScaled(Gdiplus::Graphics* g, double scale, double cx, double cy) const override;
    void DrawAtPixelValue(Gdiplus::Graphics* g, float zoom, int px, int py, int unused) const override;
    void DrawShadow(Gdiplus::Graphics* g, float zoom, int gx, int gy) const override;
    void DrawAtPixel(Gdiplus::Graphics* g, float zoom, int px, int py) const override;
    int GetMinX() const override;
    int GetMinY() const override;
    int GetMaxX() const override;
    int GetMaxY() const override;

    double m_x, m_y, m_width, m_height;
    ShapeArgb m_colour;
};

// Text centred in a box whose left end is square and whose right end is a half circle.
class CShapeText : public CShape {
public:
    CShapeText(CString text, CString fontFamily, double emSize, double x, double y, double width,
               double height, ShapeArgb boxColour, ShapeArgb textColour);
    void Draw(Gdiplus::Graphics* g, float zoom, float gx, float gy) const override;
    void DrawScaled(Gdiplus::Graphics* g, double scale, double cx, double cy) const override;
    void DrawShadow(Gdiplus::Graphics* g, float zoom, int gx, int gy) const override;
    void DrawAtPixel(Gdiplus::Graphics* g, float zoom, int px, int py) const override;
    int GetMinX() const override;
    int GetMinY() const override;

    CString m_sText;
    CString m_sFontFamily;
    double m_emSize; // points per grid square of zoom
    double m_x, m_y, m_width, m_height;
    ShapeArgb m_boxColour;
    ShapeArgb m_textColour;
};

// Arc of the ellipse inscribed in the box; degrees, clockwise on screen from the positive x axis.
class CShapeArc : public CShape {
public:
    CShapeArc(double startAngle, double sweepAngle, double x, double y, double width, double height,
              double penWidth, ShapeArgb colour);
    void Draw(Gdiplus::Graphics* g, float zoom, float gx, float gy) const override;
    void DrawScaled(Gdiplus::Graphics* g, double scale, double cx, double cy) const override;
    void AddToPath(Gdiplus::GraphicsPath* path, float zoom, int gx, int gy) const override;
    void AddToPathScaled(Gdiplus::GraphicsPath* path, double scale, double cx, double cy) const override;
    void DrawAtPixel(Gdiplus::Graphics* g, float zoom, int px, int py) const override;
    int GetMinX() const override;
    int GetMinY() const override;
    int GetMaxX() const override;
    int GetMaxY() const override;

    double m_startAngle, m_sweepAngle;
    double m_x, m_y, m_width, m_height, m_penWidth;
    ShapeArgb m_colour;
};

// Outline ellipse; the dash style is chosen by name ("solid", "dash", "dot", "dashdot",
// "dashdotdot"; any other name is solid).
class CShapeEllipse : public CShape {
public:
    CShapeEllipse(double x, double y, double width, double height, double penWidth, ShapeArgb colour,
                  CString dashStyle);
    void Draw(Gdiplus::Graphics* g, float zoom, float gx, float gy) const override;
    void DrawScaled(Gdiplus::Graphics* g, double scale, double cx, double cy) const override;
    void AddToPath(Gdiplus::GraphicsPath* path, float zoom, int gx, int gy) const override;
    void DrawBlended(Gdiplus::Graphics* g, float zoom, int gx, int gy, double t) const override;
    void DrawShadow(Gdiplus::Graphics* g, float zoom, int gx, int gy) const override;
    void DrawAtPixel(Gdiplus::Graphics* g, float zoom, int px, int py) const override;
    int GetMinX() const override;
    int GetMinY() const override;
    int GetMaxX() const override;
    int GetMaxY() const override;
    // The colour between the two blend colours at t (each component c1 + (c2 - c1) * t, truncated).
    ShapeArgb BlendColour(double t) const;

    double m_x, m_y, m_width, m_height, m_penWidth;
    ShapeArgb m_colour;
    ShapeArgb m_blend1 = {0, 0, 0, 0}; // set by no building operation
    ShapeArgb m_blend2 = {0, 0, 0, 0};
    CString m_sDashStyle;
};
