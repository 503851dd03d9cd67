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
// Frees the families resolved so far, which the process's end leaves alone (a host's thread may
// still draw text while another ends the process): for a library that is unloaded, at its end.
void FreeFontFamilies();
// Keeps the drawing and text libraries (pango, cairo, fontconfig, harfbuzz, freetype, pixman) in
// the process for good. A shared library that brings them in may be unloaded and loaded again,
// they may not: pango would register its types a second time with GObject, which stays, and
// hang; fontconfig would lose its configuration at every unload and pixman the tables it makes
// at every load. Called by such a library as it is loaded.
void KeepDrawingLibrariesLoaded();
} // namespace Gdiplus
