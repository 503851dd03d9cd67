// Start-up and shut-down reference count.
#include "platform/gdiplus/gdiplus.h"
#include <atomic>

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
} // namespace Gdiplus
