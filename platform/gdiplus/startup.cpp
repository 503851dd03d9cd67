// Start-up and shut-down reference count, and the libraries the layer keeps loaded.
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/gdiplusnative.h"
#include <atomic>
#include <dlfcn.h>

namespace Gdiplus
{
namespace
{
std::atomic<int> g_users{0};
}

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (!token || !input)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    if (output) {
        output->NotificationHook = nullptr;
        output->NotificationUnhook = nullptr;
    }
    *token = ULONG_PTR(++g_users);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token)
{
    if (token == 0)
        return;
    int n = g_users.load();
    while (n > 0 && !g_users.compare_exchange_weak(n, n - 1)) {
    }
}

int GdiplusStartupCount() { return g_users.load(); }

void KeepDrawingLibrariesLoaded()
{
    // The type system and the settings they register live in libraries that stay (GObject) or
    // in themselves: pango's font map types, fontconfig's configuration, the caches of cairo,
    // pixman and harfbuzz. Each of them keeps the libraries it uses in turn.
    static const char* const kKept[] = {"libpangocairo-1.0.so.0", "libpangoft2-1.0.so.0", "libpango-1.0.so.0",
                                        "libharfbuzz.so.0",       "libfontconfig.so.1",   "libfreetype.so.6",
                                        "libcairo.so.2",          "libpixman-1.so.0"};
    static const bool kept = [] {
        for (const char* name : kKept)
            dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return true;
    }();
    (void)kept;
}
} // namespace Gdiplus
