// Test canvas: a bitmap with its graphics, pixel probes and ink bounds.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include "platform/gdiplus/gdiplus.h"

namespace kvtest
{
struct Canvas
{
    explicit Canvas(int w = 100, int h = 100, Gdiplus::PixelFormat f = Gdiplus::PixelFormat32bppPARGB)
        : bmp(w, h, f), g(&bmp)
    {
    }
    Gdiplus::ARGB At(int x, int y) const
    {
        Gdiplus::Color c;
        bmp.GetPixel(x, y, &c);
        return c.GetValue();
    }
    bool Inked(int x, int y) const { return (At(x, y) >> 24) != 0; }
    // Bounds of the pixels whose alpha exceeds `threshold`; empty when there are none.
    Gdiplus::Rect Ink(int threshold = 0) const
    {
        int l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
        for (int y = 0; y < int(bmp.GetHeight()); ++y)
            for (int x = 0; x < int(bmp.GetWidth()); ++x)
                if (int(At(x, y) >> 24) > threshold) {
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                }
        return r < 0 ? Gdiplus::Rect() : Gdiplus::Rect(l, t, r - l + 1, b - t + 1);
    }
    Gdiplus::Bitmap bmp;
    Gdiplus::Graphics g;
};

// Whether two canvases of one size hold the same pixels; a failure names what was compared (`what`:
// the replay, the call) and says how many pixels differ, with the first and its two values.
inline ::testing::AssertionResult SamePixels(const char* what, const Canvas& expected, const Canvas& actual)
{
    const int w = int(expected.bmp.GetWidth()), h = int(expected.bmp.GetHeight());
    if (int(actual.bmp.GetWidth()) != w || int(actual.bmp.GetHeight()) != h)
        return ::testing::AssertionFailure() << what << ": " << actual.bmp.GetWidth() << "x" << actual.bmp.GetHeight()
                                             << " pixels against " << w << "x" << h;
    long differ = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (expected.At(x, y) != actual.At(x, y) && differ++ == 0)
                firstX = x, firstY = y;
    if (differ == 0)
        return ::testing::AssertionSuccess();
    // Each value given to an AssertionResult is formatted on its own: the colours are made text first.
    char colours[64];
    std::snprintf(colours, sizeof colours, "0x%08lX expected, 0x%08lX", static_cast<unsigned long>(expected.At(firstX, firstY)),
                  static_cast<unsigned long>(actual.At(firstX, firstY)));
    return ::testing::AssertionFailure() << what << ": " << differ << " of " << long(w) * h << " pixels differ, the first at ("
                                         << firstX << "," << firstY << "): " << colours;
}

inline const CLSID* EncoderFor(const wchar_t* mime)
{
    static Gdiplus::ImageCodecInfo codecs[16];
    UINT n = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&n, &size);
    if (n > 16 || Gdiplus::GetImageEncoders(n, size, codecs) != Gdiplus::Ok)
        return nullptr;
    for (UINT i = 0; i < n; ++i)
        if (std::wcscmp(codecs[i].MimeType, mime) == 0)
            return &codecs[i].Clsid;
    return nullptr;
}
} // namespace kvtest
