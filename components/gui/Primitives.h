// The drawing primitives of a front panel: leaves and pass-through nodes of a View chain that
// draw one shape, text or graph into the draw pass's graphics and then always pass the draw
// pass on unchanged, so that what is linked after them draws on top. Clip changes the clip
// region for what follows it. All other View traffic passes through (the view base).
#pragma once
#include "components/gui/PartsCommon.h"
#include "engine/GuiViewBase.h"

// Base of the primitives: Paint, then the draw pass forwarded over the View output.
class CInstPrimitive : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;

protected:
    // Draws the member's shape (g is not null); missing values draw nothing.
    virtual void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) = 0;
    // The Area of input `in` in device pixels; false without one.
    bool AreaRect(int id, int in, float originX, float originY, float scale, Gdiplus::RectF* rect);
    // The pen of input `in` at the scale, null without one.
    Gdiplus::Pen* InputPen(int id, int in, float scale);
    // The corner of the round rectangles: the Float of input `in` when linked, else 1 square.
    float Corner(int id, int in);
};

// "Line": from (x, y) to (x + width, y + height) of the Area, with the Pen.
class CInstLine : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};

// "Rectangle" and "Ellipse": the outline of the Area (or of its ellipse) with the Pen.
class CInstRectangle : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};
class CInstEllipse : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};

// "Filled Rectangle" and "Filled Ellipse": filled with the Colour.
class CInstFilledRectangle : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};
class CInstFilledEllipse : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};

// "Arc": inputs 3 Start Angle and 4 Sweep Angle in degrees, clockwise from the x axis.
class CInstArc : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};

// "Round Rectangle" (outline, Pen) and "Filled Round Rectangle" (Colour); input 3 Corner.
class CInstRoundRectangle : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};
class CInstFilledRoundRectangle : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};

// "PALines": a cardinal curve through the point array (view grid coordinates) with the Pen.
class CInstPALines : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};

// "GraphLines": the graph's values -1..1 over the Area's height around its middle, value i
// at i / count of the width, as separate segments.
class CInstGraphLines : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};

// "GraphLinesCL": GraphLines of a float array (or a graph), centred or from the bottom
// (input 4), on a linear or a ten-octave logarithmic x axis (input 5). On the logarithmic axis
// value 0 has no place (log2(0)); the curve starts at value 1.
class CInstGraphLinesCL : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};

// "Text": the String laid out in the Area with the Font (default "Arial Black" one square
// high) and the String Format (default centred both ways), in the Colour.
class CInstTextDraw : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;
    // The family of the default font. Finding a family (fontconfig) takes a while: the plug-in's
    // editor asks for this one when it opens, so that no paint looks for it under the engine lock.
    static const Gdiplus::FontFamily& DefaultFamily();

protected:
    void Paint(int id, Gdiplus::Graphics* g, float originX, float originY, float scale) override;
};

// "Clip": the clip combined with the Area by the mode of input 2 (0 or negative intersect,
// 1 union, 2 complement, 3 exclude, 4 or more xor) for the draw pass after it; the clip is
// restored afterwards.
class CInstClip : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    static Gdiplus::CombineMode ModeOf(int mode);
};
