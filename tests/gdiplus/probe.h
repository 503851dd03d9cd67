// Test canvas: a bitmap with its graphics, pixel probes and ink bounds.
#pragma once
#include <gtest/gtest.h>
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
