// Contact sheet of the front-panel components: every row of cases.cpp at rest and pressed,
// dragged or edited, drawn headless to one PNG:  kv_panelsheet [out.png [FIRST [COUNT]]]
// (FIRST and COUNT pick rows, from 0, to look at some of them closely).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "tools/cli/cli.h"
#include "tools/panelsheet/bench.h"

using namespace Gdiplus;

namespace {
// A cell is 580 by 210 pixels. Its second picture starts 282 to the right and ends at 552, which
// leaves 28 before the next cell; the caption and a picture take 192 of the height, which leaves
// 18.
const int kColumns = 3;
const int kPictureWidth = 270, kPictureHeight = 170;
const int kCellWidth = 2 * kPictureWidth + 40, kCellHeight = kPictureHeight + 40;
const int kCaptionHeight = 22;

// The result points into the static table, so it stays usable after the return. Null means that no
// PNG encoder was listed, and main then reports the failure.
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

void Text(Graphics& g, const char* text, float x, float y, float size, ARGB colour) {
    FontFamily family(L"Arial");
    Font font(&family, size, FontStyleRegular, UnitPixel);
    SolidBrush ink{Color(colour)};
    const std::wstring wide = kv::AnsiToWide(text);
    g.DrawString(wide.c_str(), INT(wide.size()), &font, PointF(x, y), &ink);
}

// A picture fitted into its slot (scaled down when larger), framed.
void Paste(Graphics& g, Bitmap* picture, int x, int y) {
    // The frame runs one pixel outside the slot, so a picture that fills the slot does not cover
    // it.
    Pen frame(Color(0xFF9098A0), 1.0f);
    g.DrawRectangle(&frame, float(x) - 1, float(y) - 1, float(kPictureWidth) + 1, float(kPictureHeight) + 1);
    if (!picture) {
        Text(g, "(no picture)", float(x) + 4, float(y) + 4, 12, 0xFFB00000);
        return;
    }
    const float w = float(picture->GetWidth()), h = float(picture->GetHeight());
    // One factor for both directions keeps the proportions, and the limit of 1 keeps small
    // pictures at their own size. A picture of 540 by 170 gets min(0.5, 1) = 0.5 and is drawn 270
    // by 85.
    const float fit = std::min(1.0f, std::min(kPictureWidth / w, kPictureHeight / h));
    g.DrawImage(picture, float(x), float(y), w * fit, h * fit);
}
}  // namespace

int main(int argc, char** argv) {
    const std::vector<sheet::Case>& all = sheet::Cases();
    std::string outPath = "panelsheet.png";
    int firstRow = 0, countRows = int(all.size());
    const std::string usage = "usage: kv_panelsheet [OUT.png [FIRST [COUNT]]]\n"
                              "  draws every front-panel component at rest and in use to OUT.png (default\n"
                              "  panelsheet.png); FIRST and COUNT pick rows (FIRST from 0 to " +
                              std::to_string(all.size() - 1) + ", COUNT from 1 to " + std::to_string(all.size()) + ")\n";
    kvcli::Args args("kv_panelsheet", usage.c_str());
    args.Positional("picture", &outPath);
    args.PositionalInt("first row", &firstRow, 0, int(all.size()) - 1);
    args.PositionalInt("row count", &countRows, 1, int(all.size()));
    const int parsed = args.Parse(argc, argv);
    // A result of zero or more is an exit code to end with at once; a negative one means carry on.
    if (parsed >= 0) return parsed;
    const char* out = outPath.c_str();
    kv::MessageSink::SetQuiet(true);
    kv::wnd::Headless::Reset();
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);

    const size_t first = size_t(firstRow), count = size_t(countRows);
    // FIRST and COUNT are each checked alone, so together they may pass the end. With 10 rows,
    // FIRST 8 and COUNT 5 give rows 8 and 9. FIRST is at most the last row, so at least one case
    // remains.
    const std::vector<sheet::Case> cases(all.begin() + long(first), all.begin() + long(std::min(all.size(), first + count)));
    // Rounds up, so that a part-filled last row gets its height: 7 cases make (7 + 2) / 3 = 3
    // rows.
    const int rows = (int(cases.size()) + kColumns - 1) / kColumns;
    // Failure is assumed until the picture has been saved.
    int result = kvcli::kExitOutput;
    {
        // The page and its Graphics live in this inner block because GDI+ objects must be gone
        // before GdiplusShutdown.
        Bitmap page(kColumns * kCellWidth + 20, rows * kCellHeight + 50, PixelFormat32bppARGB);
        Graphics g(&page);
        g.Clear(Color(0xFFD6DAE0));
        g.SetSmoothingMode(SmoothingModeHighQuality);
        Text(g, "Front-panel components: at rest (left) and pressed, dragged or edited (right)", 10, 10, 16,
             0xFF202020);
        for (size_t i = 0; i < cases.size(); ++i) {
            // Case 4 falls in column 1 of row 1, at x = 10 + 580 = 590 and y = 40 + 210 = 250.
            const int x = 10 + int(i % kColumns) * kCellWidth, y = 40 + int(i / kColumns) * kCellHeight;
            Text(g, cases[i].name, float(x), float(y), 13, 0xFF202020);
            // A new bench for each case keeps one component's state out of the next.
            sheet::Bench bench;
            cases[i].build(bench);
            // This picture must be taken before act runs, or the left side would show the
            // component in use. A case without act gets two pictures of the same untouched bench.
            std::unique_ptr<Bitmap> rest = bench.Picture();
            if (cases[i].act) cases[i].act(bench);
            std::unique_ptr<Bitmap> acted = bench.Picture();
            Paste(g, rest.get(), x, y + kCaptionHeight);
            Paste(g, acted.get(), x + kPictureWidth + 12, y + kCaptionHeight);
        }
        const CLSID* png = PngEncoder();
        const std::string path(out);
        const std::wstring wide(path.begin(), path.end());
        if (png && page.Save(wide.c_str(), png) == Ok) {
            std::printf("%s: %zu components\n", out, cases.size());
            result = kvcli::kExitOk;
        } else {
            args.Fail(result, "cannot write %s", out);
        }
    }
    GdiplusShutdown(token);
    return result;
}
