// Editor drawing helpers.
#include "editor/EditorDraw.h"
#include "platform/gdiplus/textcodec.h"

using namespace Gdiplus;

// Traces the outline clockwise from the left end of the top-left arc. An arc turns within d / 2 of
// its corner, and GDI+ joins the end of one piece to the start of the next with a straight line.
void AddRoundRectPath(GraphicsPath* path, float x, float y, float w, float h, float d, bool squareBottomLeft)
{
    if (!path)
        return;
    path->AddArc(x, y, d, d, 180, 90);
    // The straight part is added only if it runs forward. With d = 4, a width of 10 gives a line
    // from x + 4 to x + 6; a width of 6 would run back from x + 4 to x + 2, so the arcs are joined
    // directly.
    if (w - 2 * d > 0)
        path->AddLine(x + d, y, x + w - d, y);
    path->AddArc(x + w - d, y, d, d, 270, 90);
    if (h - 2 * d > 0)
        path->AddLine(x + w, y + d, x + w, y + h - d);
    path->AddArc(x + w - d, y + h - d, d, d, 0, 90);
    // The bottom edge runs right into the corner at (x, y + h) and turns up there, so only one
    // arc's width is taken off each length.
    if (squareBottomLeft) {
        if (w - d > 0)
            path->AddLine(x + w - d, y + h, x, y + h);
        if (h - d > 0)
            path->AddLine(x, y + h, x, y + d);
    } else {
        if (w - 2 * d > 0)
            path->AddLine(x + w - d, y + h, x + d, y + h);
        path->AddArc(x, y + h - d, d, d, 90, 90);
        if (h - 2 * d > 0)
            path->AddLine(x, y + h - d, x, y + d);
    }
    // Draws the remaining piece up to the start of the first arc, at (x, y + d / 2).
    path->CloseFigure();
}

namespace
{
void Outline(Graphics* g, const Pen* pen, float x, float y, float w, float h, float d, bool square)
{
    if (!g)
        return;
    GraphicsPath path;
    AddRoundRectPath(&path, x, y, w, h, d, square);
    g->DrawPath(pen, &path);
}

void Fill(Graphics* g, const Brush* brush, float x, float y, float w, float h, float d, bool square)
{
    if (!g)
        return;
    GraphicsPath path;
    AddRoundRectPath(&path, x, y, w, h, d, square);
    g->FillPath(brush, &path);
}
} // namespace

void OutlineRoundRect(Graphics* g, const Pen* pen, float x, float y, float w, float h, float d)
{
    Outline(g, pen, x, y, w, h, d, false);
}

void OutlineRoundRectSquareBL(Graphics* g, const Pen* pen, float x, float y, float w, float h, float d)
{
    Outline(g, pen, x, y, w, h, d, true);
}

void FillRoundRectSquareBL(Graphics* g, const Brush* brush, float x, float y, float w, float h, float d)
{
    Fill(g, brush, x, y, w, h, d, true);
}

void FillRoundRectAllRound(Graphics* g, const Brush* brush, float x, float y, float w, float h, float d)
{
    Fill(g, brush, x, y, w, h, d, false);
}

void DrawTextWithFamily(Graphics* g, const CString& text, const WCHAR* familyName, float size, ARGB colour,
                        int hAlign, int vAlign, const RectF& layout, int style, bool antiAlias)
{
    if (!g)
        return;
    FontFamily family(familyName);
    Font font(&family, size, style, UnitPixel);
    StringFormat format(0, LANG_NEUTRAL);
    format.SetAlignment(StringAlignment(hAlign));
    format.SetLineAlignment(StringAlignment(vAlign));
    SolidBrush brush{Color(colour)};
    if (antiAlias)
        g->SetTextRenderingHint(TextRenderingHintAntiAlias);
    // GDI+ takes wide text; the length is passed along, so the drawing does not rely on a
    // terminator.
    std::wstring wide = kv::AnsiToWide(text.GetString(), text.GetLength());
    g->DrawString(wide.c_str(), INT(wide.size()), &font, layout, &format, &brush);
    if (antiAlias)
        g->SetTextRenderingHint(TextRenderingHintSystemDefault);
}

// Lays the text out in a box of the given width and 100 high, so long text wraps at the width.
// Without a graphics object the result is an empty rectangle.
RectF MeasureTextWithFamily(Graphics* g, const CString& text, const WCHAR* familyName, float size, int style,
                            float width)
{
    RectF box;
    if (!g)
        return box;
    FontFamily family(familyName);
    Font font(&family, size, style, UnitPixel);
    std::wstring wide = kv::AnsiToWide(text.GetString(), text.GetLength());
    g->MeasureString(wide.c_str(), INT(wide.size()), &font, RectF(0, 0, width, 100), &box);
    return box;
}

// The old modes are read before the new ones are set, since the destructor puts them back. The
// graphics object must outlive the guard; a null one makes both ends do nothing.
CSmoothingGuard::CSmoothingGuard(Graphics* g) : m_g(g)
{
    m_smoothing = g ? g->GetSmoothingMode() : SmoothingModeNone;
    m_hint = g ? g->GetTextRenderingHint() : TextRenderingHintSystemDefault;
    if (g) {
        g->SetSmoothingMode(SmoothingModeHighQuality);
        g->SetTextRenderingHint(TextRenderingHintAntiAlias);
    }
}

CSmoothingGuard::~CSmoothingGuard()
{
    if (m_g) {
        m_g->SetSmoothingMode(m_smoothing);
        m_g->SetTextRenderingHint(m_hint);
    }
}
