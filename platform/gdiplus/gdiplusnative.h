// Native access for window back ends and device-pixel views: the cairo objects behind a Graphics.
#pragma once
#include <cairo.h>
#include <string>
#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus
{
// The context behind an HDC from Graphics::GetHDC: identity matrix (device pixels), the clip's
// bounding rectangle applied. Null for a failed graphics.
cairo_t* NativeContextOfHdc(HDC hdc);
// The surface a graphics draws on (null for a failed graphics).
cairo_surface_t* NativeSurface(const Graphics* g);
// The installed family (fontconfig's name, UTF-8) that a family name resolves to through the
// aliases, as a FontFamily resolves it; empty when the family is neither installed nor aliased.
std::string NativeFamilyName(const WCHAR* family);
} // namespace Gdiplus
