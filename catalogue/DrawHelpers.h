// Shared drawing helpers: rounded rectangles and labelled boxes drawn all over the program.
#pragma once
#include "platform/gdiplus/gdiplus.h"
#include "platform/mfc/afx.h"
#include <string>

// The rounded-rectangle figure of the helpers below: four arcs in squares of side r at the
// corners and the four sides between them, joined as one figure (left open).
void AddRoundRectPieces(Gdiplus::GraphicsPath& path, float x, float y, float w, float h, float r);

// The rounded rectangles are made when the graphics draws: on a recording graphics, at replay,
// with a copy of the pen or brush.
void DrawRoundRect(Gdiplus::Graphics* g, const Gdiplus::Pen* pen, float x, float y, float w, float h, float r);
void FillRoundRect(Gdiplus::Graphics* g, Gdiplus::ARGB colour, float x, float y, float w, float h, float r);
void FillRoundRectBrush(Gdiplus::Graphics* g, const Gdiplus::Brush* brush, float x, float y, float w, float h,
                        float r);
// Text on a gradient box placed from (x, y); a text wider than the field stays centred on it.
// The colour argument is part of the call but the box keeps its fixed colours.
void DrawLabelBox(Gdiplus::Graphics* g, Gdiplus::ARGB colour, const CString& text, float x, float y, float size,
                  int fieldWidth);
// Text on a pill of width 4 * size, centred on x with its top at y; pink when highlighted.
void DrawLabelText(Gdiplus::Graphics* g, const CString& text, float x, float y, float size, BYTE highlight);
// The text as it fits a width: whole when it does, else its longest beginning followed by
// "..." that does ("..." alone when not even one character fits).
std::wstring FitTextToWidth(Gdiplus::Graphics* g, const std::wstring& text, const Gdiplus::Font* font,
                            const Gdiplus::StringFormat* format, float width);
