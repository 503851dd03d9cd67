// Timing of one panel repaint: 1000 mixed primitives and 100 text labels on a 400 x 300
// bitmap, anti-aliased as the editor draws. Prints the mean and best time per frame.
// drawbench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/gdiplus/gdiplus.h"
#include "tools/cli/cli.h"

using namespace Gdiplus;

namespace
{
// A small repeatable number source. Frame makes a new one with the same seed each time, so every
// frame draws the same scene and the times can be compared.
struct Lcg
{
    uint32_t s = 12345;
    float Next(float range)
    {
        // Unsigned arithmetic wraps at 32 bits, which the generator depends on.
        s = s * 214013u + 2531011u;
        // Uses bits 16 to 30, as the low bits of such a generator repeat quickly. The result is at
        // least 0 and below range: the first Next(380) gives 7584 / 32768 * 380, about 87.95.
        return range * float((s >> 16) & 0x7FFF) / 32768.0f;
    }
};

void Frame(Bitmap& panel)
{
    Graphics g(&panel);
    g.SetSmoothingMode(SmoothingModeHighQuality);
    g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    g.Clear(Color(0xFFD8D8D8));
    Lcg r;
    Pen pen(Color(0xFF204080), 1.5f);
    Pen dashed(Color(0x80FFFF00), 2);
    dashed.SetDashStyle(DashStyleDash);
    SolidBrush fill(Color(0xC0E08030));
    for (int i = 0; i < 1000; ++i) {
        // Shapes may run over the edge (x below 380 plus w below 44), so clipping at the bitmap is
        // part of the timing.
        float x = r.Next(380), y = r.Next(280), w = 4 + r.Next(40), h = 4 + r.Next(30);
        // Mixes the kinds evenly, 125 of each in 1000, with the pen or brush changing between
        // neighbours.
        switch (i % 8) {
        case 0: g.DrawLine(&pen, x, y, x + w, y + h); break;
        case 1: g.DrawRectangle(&pen, RectF(x, y, w, h)); break;
        case 2: g.FillRectangle(&fill, RectF(x, y, w, h)); break;
        case 3: g.DrawEllipse(&pen, RectF(x, y, w, h)); break;
        case 4: g.FillEllipse(&fill, RectF(x, y, w, h)); break;
        case 5: g.DrawArc(&pen, RectF(x, y, w, h), 30, 200); break;
        case 6: g.DrawLine(&dashed, x, y, x + w, y); break;
        default: {
            PointF pts[4] = {{x, y}, {x + w / 3, y + h}, {x + 2 * w / 3, y}, {x + w, y + h}};
            g.DrawCurve(&pen, pts, 4, 0.5f);
        }
        }
    }
    FontFamily family(L"Arial");
    Font font(&family, 11, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(0xFF000000));
    StringFormat centred;
    centred.SetAlignment(StringAlignmentCenter);
    centred.SetLineAlignment(StringAlignmentCenter);
    wchar_t label[32];
    for (int i = 0; i < 100; ++i) {
        std::swprintf(label, 32, L"Label %d", i);
        // Unlike the shapes, the label boxes stay inside the panel: 340 + 60 is 400 and 280 + 16
        // is 296.
        g.DrawString(label, -1, &font, RectF(r.Next(340), r.Next(280), 60, 16), &centred, &ink);
    }
}
} // namespace

int main(int argc, char** argv)
{
    int frames = 50;
    kvcli::Args args("kv_drawbench", "usage: kv_drawbench [FRAMES]\n"
                                     "  times drawing a busy 400x300 panel over FRAMES frames (1 to 100000, default 50)\n");
    args.PositionalInt("frames", &frames, 1, 100000);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    Bitmap panel(400, 300, PixelFormat32bppPARGB);
    Frame(panel); // warm the font and glyph caches
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        Frame(panel);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // Sorting puts the best time first and the median in the middle; for 50 frames that is index
    // 25, the upper of the two middle ones. The argument's lower limit of 1 keeps the list from
    // being empty.
    std::sort(times.begin(), times.end());
    std::printf("400x300 panel, 1000 primitives + 100 labels: median %.2f ms, best %.2f ms over %d frames\n",
                times[times.size() / 2], times.front(), frames);
    return 0;
}
