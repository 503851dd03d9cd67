// Drawing layer: the subset of the GDI+ API this system draws through, over cairo and pango.
#pragma once
#include "platform/gdiplus/gdiplustypes.h"
#include "platform/gdiplus/gdiplusobjects.h"
#include "platform/gdiplus/gdiplusimage.h"
#include "platform/gdiplus/gdiplusgraphics.h"

namespace Gdiplus
{
// Start-up and shut-down are reference counted; the layer works without them, but a version
// other than 1 is refused as the API does.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);
int GdiplusStartupCount();
} // namespace Gdiplus
