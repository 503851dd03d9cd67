// Shared drawing helpers. Every drawing object lives for one call (calls drawn later keep a
// copy); failures stay in the graphics object's last status and drawing goes on.
#include "catalogue/DrawHelpers.h"
#include "platform/gdiplus/textcodec.h"

using namespace Gdiplus;

void AddRoundRectPieces(GraphicsPath& path, float x, float y, float w, float h, float r)
{
    path.AddArc(x, y, r, r, 180, 90);
    path.AddLine(x + r, y, x + w - r, y);
    path.AddArc(x + w - r, y, r, r, 270, 90);
    path.AddLine(x + w, y + r, x + w, y + h - r);
    path.AddArc(x + w - r, y + h - r, r, r, 0, 90);
    path.AddLine(x + w - r, y + h, x + r, y + h);
    path.AddArc(x, y + h - r, r, r, 90, 90);
    path.AddLine(x, y + h - r, x, y + r);
}

namespace
{
// Draws with a copy of the pen or brush when the graphics draws: at once, or at replay on a
// recording one. A rounded outline's arcs cost a sine and a cosine a point, which a paint need not
// pay while it reads the design.
template <class Tool, class Draw> void DrawWhenDrawn(Graphics* g, const Tool* tool, Draw draw)
{
    if (!g->IsRecording()) {
        draw(*g, tool);
        return;
    }
    g->DrawFunction([copy = std::shared_ptr<Tool>(tool ? tool->Clone() : nullptr), draw](Graphics& target) {
        draw(target, copy.get());
    });
}
} // namespace

void DrawRoundRect(Graphics* g, const Pen* pen, float x, float y, float w, float h, float r)
{
    if (!g)
        return;
    DrawWhenDrawn(g, pen, [x, y, w, h, r](Graphics& target, const Pen* copy) {
        GraphicsPath path;
        AddRoundRectPieces(path, x, y, w, h, r);
        path.AddArc(x, y, r, r, 180, 90);
        target.DrawPath(copy, &path);
    });
}

void FillRoundRectBrush(Graphics* g, const Brush* brush, float x, float y, float w, float h, float r)
{
    if (!g)
        return;
    DrawWhenDrawn(g, brush, [x, y, w, h, r](Graphics& target, const Brush* copy) {
        GraphicsPath path;
        AddRoundRectPieces(path, x, y, w, h, r);
        path.CloseFigure();
        target.FillPath(copy, &path);
    });
}

void FillRoundRect(Graphics* g, ARGB colour, float x, float y, float w, float h, float r)
{
    SolidBrush brush{Color(colour)};
    FillRoundRectBrush(g, &brush, x, y, w, h, r);
}

namespace
{
void DrawMeasuredLabelBox(Graphics* g, const std::wstring& wide, float x, float y, float size, int fieldWidth)
{
    FontFamily family(L"Arial");
    Font font(&family, size, FontStyleRegular, UnitPixel);
    RectF m;
    g->MeasureString(wide.c_str(), INT(wide.size()), &font, RectF(0, 0, 400, 100), &m);
    float excess = m.Width > fieldWidth ? m.Width - fieldWidth : 0;
    float left = m.X + x - excess / 2, top = m.Y + y - 0.3f * m.Height;
    float width = m.Width + 0.6f * m.Height, height = 1.4f * m.Height;

    LinearGradientBrush gradient(RectF(left, top, width, height), Color(0xC8D2D2D2), Color(0xC8F0F0F0), 270, FALSE);
    gradient.SetWrapMode(WrapModeTile);
    FillRoundRectBrush(g, &gradient, left, top, width, height, 0.2f * height);
    Pen outline(Color(0xFFC0C0C0), 0.05f * m.Height);
    DrawRoundRect(g, &outline, left, top, width, height, 0.2f * height);

    SolidBrush ink(Color(0xFF404040));
    StringFormat format(0, LANG_NEUTRAL);
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    float t = float(int(top + 0.7f * m.Height + 0.1f * m.Height + 1.5f));
    g->DrawString(wide.c_str(), INT(wide.size()), &font, PointF(left + width / 2, t), &format, &ink);
}
} // namespace

void DrawLabelBox(Graphics* g, ARGB, const CString& text, float x, float y, float size, int fieldWidth)
{
    if (!g)
        return;
    // The box is as wide as the text: it is measured (a text layout) and drawn when the graphics
    // draws, at replay on a recording one, not while a paint reads the design.
    g->DrawFunction([wide = kv::AnsiToWide(text.GetString(), text.GetLength()), x, y, size, fieldWidth](Graphics& target) {
        DrawMeasuredLabelBox(&target, wide, x, y, size, fieldWidth);
    });
}

void DrawLabelText(Graphics* g, const CString& text, float x, float y, float size, BYTE highlight)
{
    if (!g)
        return;
    float w = 4 * size;
    FillRoundRect(g, highlight ? 0xFFFF8080 : 0xFFFFFFFF, x - w / 2, y, w, size, size / 2);
    FontFamily family(L"Arial");
    Font font(&family, size, FontStyleRegular, UnitPixel);
    StringFormat format(0, LANG_NEUTRAL);
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    g->SetTextRenderingHint(TextRenderingHintAntiAliasGridFit);
    SolidBrush ink(Color(0xFF000000));
    std::wstring wide = kv::AnsiToWide(text.GetString(), text.GetLength());
    RectF layout = highlight ? RectF(x - w / 2, y, w, size) : RectF(x - w, y, 2 * w, size);
    g->DrawString(wide.c_str(), INT(wide.size()), &font, layout, &format, &ink);
}

std::wstring FitTextToWidth(Graphics* g, const std::wstring& text, const Font* font, const StringFormat* format,
                            float width)
{
    auto measure = [&](const std::wstring& s) {
        RectF box;
        g->MeasureString(s.c_str(), INT(s.size()), font, PointF(0, 0), format, &box);
        return box.Width;
    };
    if (!g || measure(text) <= width)
        return text;
    std::wstring prefix = text;
    do
        prefix.pop_back();
    while (!prefix.empty() && measure(prefix + L"...") > width);
    return prefix + L"...";
}
