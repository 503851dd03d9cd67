// Renders the front panel of a design file to a PNG, off screen, as the plug-in's editor
// shows it: the design module drawn with its panel at the panel's place, on the editor's
// background.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/Factory.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/win/msgsink.h"
#include "tools/cli/cli.h"
#include "tools/designfile/designfile.h"

using namespace Gdiplus;

namespace {
// The alpha byte is FF, so the PNG is opaque even where the panel draws nothing.
const ARGB kBackground = 0xFFD8D8D8;

const char kUsage[] =
    "usage: kvpanelpng --design FILE --out PNG [--zoom Z]\n"
    "  --design FILE   the design file (a module record, as kvmkdesign writes it)\n"
    "  --out PNG       the picture to write\n"
    "  --zoom Z        pixels per grid square, 1 to 64 (default 8)\n";

// Finds the encoder by its MIME type rather than by a fixed id. The pointer leads into a static
// table, so it stays valid after the return; null means no entry matched, which main reports as a
// failed write.
const CLSID* PngEncoder() {
    static ImageCodecInfo codecs[8];
    UINT n = 0, size = 0;
    GetImageEncodersSize(&n, &size);
    if (n > 8) n = 8;
    GetImageEncoders(n, size, codecs);
    for (UINT i = 0; i < n; ++i)
        if (std::wstring(codecs[i].MimeType) == L"image/png") return &codecs[i].Clsid;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::string design, out;
    double zoom = 8;
    kvcli::Args args("kvpanelpng", kUsage);
    args.Text("--design", &design);
    args.Text("--out", &out);
    args.Number("--zoom", &zoom, 1, 64);
    const int parsed = args.Parse(argc, argv);
    // A negative result means carry on; anything from 0 up is already the exit code.
    if (parsed >= 0) return parsed;
    if (design.empty()) return args.Fail(kvcli::kExitUsage, "no --design given");
    if (out.empty()) return args.Fail(kvcli::kExitUsage, "no --out given");
    kv::MessageSink::SetQuiet(true);
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);

    // Starts as the input failure, which both refusals below keep, so that every path from here on
    // leaves through the shutdown at the end.
    int result = kvcli::kExitInput;
    {
        // The inner block ends the life of the engine, the bitmap and the graphics before
        // GdiplusShutdown, which GDI+ objects must not outlive.
        CSynth synth;
        synth.m_pRootModule->SetZoom(float(zoom));
        std::string error;
        CInstCustom* module = kvtools::LoadDesignFile(synth, design, error);
        if (!module) {
            args.Fail(result, "%s", error.c_str());
        } else if (!module->IsFrontPanelShown()) {
            args.Fail(result, "the design in %s has no front panel", design.c_str());
        } else {
            const float z = float(zoom);
            // Panel sizes are in grid squares: 20 by 10 at zoom 8 gives 160 by 80 pixels, with
            // fractions cut off.
            const int width = int(module->GetPanelWidth() * z), height = int(module->GetPanelHeight() * z);
            // A bitmap needs at least one pixel each way, so a zero size is raised to 1.
            Bitmap picture(width > 0 ? width : 1, height > 0 ? height : 1, PixelFormat32bppARGB);
            Graphics g(&picture);
            g.Clear(Color(kBackground));
            g.SetSmoothingMode(SmoothingModeHighQuality);
            // Brings the panel's top left corner to pixel 0,0. The module's own position counts
            // too: panel x 2 in a module at x 10 shifts by -(2 + 10) * 8 = -96 pixels at zoom 8.
            g.TranslateTransform(-(module->GetPanelX() + float(module->m_x)) * z,
                                 -(module->GetPanelY() + float(module->m_y)) * z);
            module->Draw(&g, z, nullptr, nullptr);
            const CLSID* png = PngEncoder();
            std::wstring wout(out.begin(), out.end());
            if (png && picture.Save(wout.c_str(), png) == Ok) {
                printf("%s: front panel %d x %d pixels\n", out.c_str(), width, height);
                result = kvcli::kExitOk;
            } else {
                result = args.Fail(kvcli::kExitOutput, "cannot write %s", out.c_str());
            }
        }
    }
    GdiplusShutdown(token);
    return result;
}
