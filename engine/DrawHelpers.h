// Drawing helpers of the schematic editor that components use.
#pragma once
#include "engine/ValueTypes.h"

// Draws the text in "Arial" of the given size in a label box of the given ARGB colour at
// (x, y); a text wider than maxWidth moves the box left by half the excess.
void DrawLabelBox(Gdiplus::Graphics* g, UINT argb, CString text, float x, float y, float size,
                  int maxWidth);
