// Window pixels read back from the X server.
#include "tools/controlsheet/xgrab.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sheetx {
namespace {
Display* g_display = nullptr;
// A window that went or is not shown yet answers with an error; the grab then fails quietly.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool Open() {
    if (!g_display) g_display = XOpenDisplay(nullptr);
    if (g_display) XSetErrorHandler(IgnoreErrors);
    return g_display != nullptr;
}

void Sync() {
    if (g_display) XSync(g_display, False);
}

bool Grab(unsigned long window, int width, int height, std::vector<uint32_t>* pixels) {
    pixels->clear();
    if (!g_display || !window || width <= 0 || height <= 0) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(g_display, window, &a) || a.map_state != IsViewable) return false;
    // The window must lie on the screen as a whole.
    XImage* image = XGetImage(g_display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels->push_back(0xFF000000u | uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return true;
}
}  // namespace sheetx
