// Editor drawing helpers: rounded rectangles with an optional square corner, text in a named
// family, and a scope guard for high-quality drawing.
#pragma once
#include "platform/gdiplus/gdiplus.h"
#include "platform/mfc/afx.h"

// Adds one closed figure; d is the side of each corner arc's square (radius d / 2).
void AddRoundRectPath(Gdiplus::GraphicsPath* path, float x, float y, float w, float h, float d, bool squareBottomLeft);
void OutlineRoundRect(Gdiplus::Graphics* g, const Gdiplus::Pen* pen, float x, float y, float w, float h, float d);
void OutlineRoundRectSquareBL(Gdiplus::Graphics* g, const Gdiplus::Pen* pen, float x, float y, float w, float h,
                              float d);
void FillRoundRectSquareBL(Gdiplus::Graphics* g, const Gdiplus::Brush* brush, float x, float y, float w, float h,
                           float d);
void FillRoundRectAllRound(Gdiplus::Graphics* g, const Gdiplus::Brush* brush, float x, float y, float w, float h,
                           float d);
// Alignments are 0 near, 1 centre, 2 far; style as the font styles number it; size in pixels.
void DrawTextWithFamily(Gdiplus::Graphics* g, const CString& text, const WCHAR* family, float size,
                        Gdiplus::ARGB colour, int hAlign, int vAlign, const Gdiplus::RectF& layout, int style,
                        bool antiAlias);
Gdiplus::RectF MeasureTextWithFamily(Gdiplus::Graphics* g, const CString& text, const WCHAR* family, float size,
                                     int style, float width);

// Switches to high-quality smoothing and anti-aliased text for a scope, then restores both.
class CSmoothingGuard
{
public:
    explicit CSmoothingGuard(Gdiplus::Graphics* g);
    ~CSmoothingGuard();
    CSmoothingGuard(const CSmoothingGuard&) = delete;
    CSmoothingGuard& operator=(const CSmoothingGuard&) = delete;

private:
    Gdiplus::Graphics* m_g;
    Gdiplus::SmoothingMode m_smoothing;
    Gdiplus::TextRenderingHint m_hint;
};
