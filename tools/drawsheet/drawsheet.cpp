// Renders a reference sheet of the drawing layer and both helper families to a PNG:
// kv_drawsheet [out.png]
#include <cstdio>
#include <string>
#include "catalogue/DrawHelpers.h"
#include "editor/EditorDraw.h"
#include "platform/gdiplus/gdiplus.h"
#include "tools/cli/cli.h"

using namespace Gdiplus;

namespace
{
// Finds the encoder by its MIME type; null when none is listed, which main reports as a failed
// write.
const CLSID* PngEncoder()
{
    // Static because the returned pointer leads into this array and must outlive the call.
    static ImageCodecInfo codecs[8];
    UINT n = 0, size = 0;
    GetImageEncodersSize(&n, &size);
    GetImageEncoders(n, size, codecs);
    for (UINT i = 0; i < n; ++i)
        if (std::wstring(codecs[i].MimeType) == L"image/png")
            return &codecs[i].Clsid;
    return nullptr;
}

void Caption(Graphics& g, const wchar_t* text, float x, float y)
{
    Font font(L"Arial", 11, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(0xFF303030));
    g.DrawString(text, -1, &font, PointF(x, y), &ink);
}

// Like the other blocks, it places everything relative to (ox, oy), so main can move a block by
// changing its two numbers alone.
void Primitives(Graphics& g, float ox, float oy)
{
    Caption(g, L"primitives", ox, oy);
    Pen pen(Color(0xFF2050A0), 2);
    SolidBrush fill(Color(0xFFE08030));
    g.DrawLine(&pen, ox, oy + 20, ox + 60, oy + 60);
    g.DrawRectangle(&pen, ox + 70, oy + 20, 50, 40);
    g.FillRectangle(&fill, RectF(ox + 130, oy + 20, 50, 40));
    g.DrawEllipse(&pen, ox + 190, oy + 20, 60, 40);
    g.FillEllipse(&fill, ox + 260, oy + 20, 40, 40);
    g.DrawArc(&pen, ox + 310, oy + 20, 50, 40, 30, 240);
    g.FillPie(&fill, ox + 370, oy + 20, 40, 40, -45, 270);
    PointF curve[5] = {{ox, oy + 110}, {ox + 40, oy + 75}, {ox + 80, oy + 110}, {ox + 120, oy + 75}, {ox + 160, oy + 110}};
    g.DrawCurve(&pen, curve, 5, 0.5f);
    Pen thin(Color(0xFFA02020), 1);
    // The same five points at a higher tension: the thin curve swings out further than the thick
    // one, which makes the effect of the parameter visible.
    g.DrawCurve(&thin, curve, 5, 1.5f);
    GraphicsPath star;
    PointF pts[5];
    for (int i = 0; i < 5; ++i) {
        // Starts at the top and steps by 144 degrees, so each line skips a corner: -90, 54, 198,
        // 342, 486. The outline crosses itself, and under the path's default alternate fill mode
        // the pentagon in the middle stays empty.
        double a = -M_PI / 2 + i * 4 * M_PI / 5;
        pts[i] = PointF(float(ox + 230 + 30 * std::cos(a)), float(oy + 95 + 30 * std::sin(a)));
    }
    star.AddPolygon(pts, 5);
    g.FillPath(&fill, &star);
    g.DrawPath(&thin, &star);
    Pen capped(Color(0xFF207020), 3);
    capped.SetStartCap(LineCapRound);
    capped.SetEndCap(LineCapArrowAnchor);
    g.DrawLine(&capped, ox + 290, oy + 110, ox + 400, oy + 80);
}

void Dashes(Graphics& g, float ox, float oy)
{
    Caption(g, L"dash styles 0-4 (widths 1, 3)", ox, oy);
    for (int s = 0; s <= 4; ++s) {
        for (int k = 0; k < 2; ++k) {
            // Dash lengths scale with the pen's width, so each style is shown at both 1 and 3.
            Pen pen(Color(0xFF000000), k ? 3.0f : 1.0f);
            pen.SetDashStyle(DashStyle(s));
            float y = oy + 20 + s * 14 + k * 6;
            g.DrawLine(&pen, ox, y, ox + 190, y);
        }
    }
}

void Clips(Graphics& g, float ox, float oy)
{
    Caption(g, L"clip: replace intersect union xor exclude complement", ox, oy);
    SolidBrush blue(Color(0xFF3060C0));
    Pen frame(Color(0xFFB0B0B0), 1);
    // The mode numbers follow the order in the caption. In each cell the first square covers 5 to
    // 40 and the second 20 to 55, so intersect leaves the 20 x 20 overlap, exclude leaves the
    // first square without it and complement the second without it.
    for (int mode = 0; mode <= 5; ++mode) {
        float x = ox + mode * 70, y = oy + 20;
        g.DrawRectangle(&frame, x, y, 60, 60);
        g.SetClip(RectF(x + 5, y + 5, 35, 35));
        g.SetClip(RectF(x + 20, y + 20, 35, 35), CombineMode(mode));
        // The fill covers the whole cell, so the blue that appears is the shape of the combined
        // clip.
        g.FillRectangle(&blue, RectF(x, y, 60, 60));
        // Without this the next cell's frame would be cut by the clip left from this one.
        g.ResetClip();
    }
}

void Texts(Graphics& g, float ox, float oy)
{
    Caption(g, L"text alignment and wrapping", ox, oy);
    Font font(L"Arial", 12, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(0xFF000000));
    Pen frame(Color(0xFFB0B0B0), 1);
    for (int v = 0; v < 3; ++v)
        for (int h = 0; h < 3; ++h) {
            RectF r(ox + h * 70, oy + 20 + v * 40, 64, 34);
            g.DrawRectangle(&frame, r);
            StringFormat f;
            // Values 0, 1 and 2 are near, centre and far: columns vary the horizontal placing,
            // rows the vertical one.
            f.SetAlignment(StringAlignment(h));
            f.SetLineAlignment(StringAlignment(v));
            g.DrawString(L"Ab", -1, &font, r, &f, &ink);
        }
    RectF wrap(ox + 220, oy + 20, 110, 54);
    g.DrawRectangle(&frame, wrap);
    g.DrawString(L"A longer text that wraps inside and is clipped at the bottom edge", -1, &font, wrap, nullptr, &ink);
    Font bold(L"Courier New", 13, FontStyleBold, UnitPixel);
    g.DrawString(L"Courier bold", -1, &bold, PointF(ox + 220, oy + 85), &ink);
    Font serif(L"Times New Roman", 14, FontStyleItalic | FontStyleUnderline, UnitPixel);
    g.DrawString(L"Times italic", -1, &serif, PointF(ox + 220, oy + 105), &ink);
    Font missing(L"NoSuchFace", 14, FontStyleRegular, UnitPixel);
    g.DrawString(L"never drawn", -1, &missing, PointF(ox + 220, oy + 125), &ink);
}

void Transforms(Graphics& g, float ox, float oy)
{
    Caption(g, L"transforms, gradient, image alpha", ox, oy);
    SolidBrush fill(Color(0x80C02040));
    // Saved because the moves and turns below add up; Restore brings back plain sheet coordinates
    // for the gradient and the images.
    GraphicsState s = g.Save();
    g.TranslateTransform(ox + 40, oy + 60);
    for (int i = 0; i < 6; ++i) {
        g.FillRectangle(&fill, 0.0f, -4.0f, 35.0f, 8.0f);
        // Each turn adds to the last, around the translated origin, so the bars stand at 0, 30 and
        // on to 150 degrees. The fill is half transparent, so overlaps near the pivot come out
        // stronger.
        g.RotateTransform(30);
    }
    g.Restore(s);
    // At 270 degrees the gradient runs upwards: dark blue at the bottom, light at the top.
    LinearGradientBrush grad(RectF(ox + 100, oy + 20, 60, 80), Color(0xFF202080), Color(0xFFE0E0FF), 270);
    g.FillRectangle(&grad, RectF(ox + 100, oy + 20, 60, 80));
    Bitmap bmp(20, 20, PixelFormat32bppARGB);
    // A checkerboard of 5-pixel squares, green at (0, 0) and black at (5, 0), whose hard edges
    // show how scaling treats them.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            bmp.SetPixel(x, y, Color(((x / 5 + y / 5) & 1) ? 0xFF000000 : 0xFF00C000));
    g.DrawImage(&bmp, ox + 170, oy + 20);
    g.DrawImage(&bmp, RectF(ox + 200, oy + 20, 40, 40), 0, 0, 20, 20, UnitPixel);
    ImageAttributes half;
    // Only the alpha factor differs from the identity matrix: colours stay as they are and opacity
    // drops to 30 percent.
    ColorMatrix cm = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0.3f, 0}, {0, 0, 0, 0, 1}}};
    half.SetColorMatrix(&cm);
    g.DrawImage(&bmp, RectF(ox + 250, oy + 20, 40, 40), 0, 0, 20, 20, UnitPixel, &half);
    Pen thick(Color(0xFF804000), 8);
    thick.SetStartCap(LineCapRound);
    thick.SetEndCap(LineCapArrowAnchor);
    g.DrawLine(&thick, ox + 310, oy + 100, ox + 420, oy + 40);
}

void Helpers(Graphics& g, float ox, float oy)
{
    Caption(g, L"shared and editor helpers", ox, oy);
    Pen pen(Color(0xFF404040), 1.5f);
    DrawRoundRect(&g, &pen, ox, oy + 20, 80, 40, 16);
    FillRoundRect(&g, 0xFF80C080, ox + 90, oy + 20, 80, 40, 16);
    DrawLabelBox(&g, 0x80FFFFFF, "Label box", ox + 180, oy + 30, 13, 100);
    DrawLabelText(&g, "0.5", ox + 330, oy + 25, 14, 0);
    DrawLabelText(&g, "1.0", ox + 330, oy + 45, 14, 1);
    SolidBrush fill(Color(0xFF8090D0));
    // Fill and outline get the same rectangle and radius, so a mismatch between the two helpers
    // shows at the edge.
    FillRoundRectSquareBL(&g, &fill, ox, oy + 75, 80, 40, 16);
    OutlineRoundRectSquareBL(&g, &pen, ox, oy + 75, 80, 40, 16);
    FillRoundRectAllRound(&g, &fill, ox + 90, oy + 75, 80, 40, 16);
    OutlineRoundRect(&g, &pen, ox + 90, oy + 75, 80, 40, 16);
    {
        // The braces end the guard's life before the measuring and the box below.
        CSmoothingGuard guard(&g);
        // The two bytes above 0x7F test characters outside ASCII. The space after each escape also
        // ends it; a hex digit there would be read as part of the escape.
        DrawTextWithFamily(&g, "Caf\xE9 \x80 5", L"Arial", 14, 0xFF000000, 1, 1, RectF(ox + 180, oy + 75, 120, 40), 1,
                           true);
    }
    RectF m = MeasureTextWithFamily(&g, "Caf\xE9 \x80 5", L"Arial", 14, 1, 400);
    Pen box(Color(0xFFFF0000), 1);
    // Centres the measured size in the 120 x 40 text rectangle: a width of 50 spans ox + 215 to ox
    // + 265. A box that does not fit the text shows that measuring and drawing disagree.
    g.DrawRectangle(&box, ox + 180 + 60 - m.Width / 2, oy + 75 + 20 - m.Height / 2, m.Width, m.Height);
}
} // namespace

int main(int argc, char** argv)
{
    std::string out = "drawsheet.png";
    kvcli::Args args("kv_drawsheet", "usage: kv_drawsheet [OUT.png]\n"
                                     "  draws the reference sheet of the drawing layer to OUT.png (default drawsheet.png)\n");
    args.Positional("picture", &out);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    Bitmap sheet(900, 520, PixelFormat32bppARGB);
    Graphics g(&sheet);
    g.Clear(Color(0xFFF4F4F4));
    // Set once here, as all the blocks draw through this one Graphics object.
    g.SetSmoothingMode(SmoothingModeHighQuality);
    g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    Primitives(g, 10, 10);
    Dashes(g, 450, 10);
    Clips(g, 450, 130);
    Texts(g, 10, 150);
    Transforms(g, 450, 240);
    Helpers(g, 10, 360);
    std::wstring wout(out.begin(), out.end());
    const CLSID* png = PngEncoder();
    // Without an encoder a failure status is put in, so both cases share the one error exit below.
    Status s = png ? sheet.Save(wout.c_str(), png) : FileNotFound;
    if (s != Ok) return args.Fail(kvcli::kExitOutput, "cannot write %s", out.c_str());
    std::printf("%s: written\n", out.c_str());
    return kvcli::kExitOk;
}
