// Draws every catalogue symbol with its pins and type id, and every connection-type icon with its
// name, onto one PNG: kv_symbolsheet [out.png] [zoom] [first id] [last id]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/textcodec.h"
#include "tools/cli/cli.h"

using namespace Gdiplus;

namespace {

// The symbol's and pins' own coordinates are added to gx and gy, so these are an offset and not
// the corner of the cell. The symbol is only borrowed from GetSymbol; nothing here frees it.
struct Cell {
    CSymbol* symbol;
    int gx, gy;   // grid position the symbol is drawn at
    int w, h;     // cell size in grid squares
};

// The grid box a symbol covers: its bounds and every pin, which may lie outside them.
void Extent(const CSymbol* s, double* x0, double* y0, double* x1, double* y1)
{
    *x0 = s->m_x;
    *y0 = s->m_y;
    *x1 = s->m_x + s->m_width;
    *y1 = s->m_y + s->m_height;
    // Leaves one grid square on each side of a pin: a pin at x = 0 on the left edge of a box moves
    // x0 to -1.
    auto grow = [&](double x, double y) {
        *x0 = std::min(*x0, x - 1);
        *y0 = std::min(*y0, y - 1);
        *x1 = std::max(*x1, x + 1);
        *y1 = std::max(*y1, y + 1);
    };
    for (int i = 0; i < s->m_inputs.GetSize(); i++) {
        auto* p = static_cast<CPinSymbolIn*>(s->m_inputs[i]);
        grow(p->m_x, p->m_y);
    }
    for (int i = 0; i < s->m_outputs.GetSize(); i++) {
        auto* p = static_cast<CPinSymbolOut*>(s->m_outputs[i]);
        grow(p->m_x, p->m_y);
    }
}

// Copies the identifier out, because the codec table is freed on return. On false, *clsid is left
// as it was.
bool PngEncoder(CLSID* clsid)
{
    UINT count = 0, size = 0;
    if (GetImageEncodersSize(&count, &size) != Ok || size == 0)
        return false;
    // Sized in bytes as GDI+ reports them, not as count structures: the strings that the entries
    // point to lie in the same block. The buffer must therefore outlive the MimeType comparisons
    // below.
    std::vector<unsigned char> buffer(size);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
    if (GetImageEncoders(count, size, codecs) != Ok)
        return false;
    for (UINT i = 0; i < count; i++)
        if (std::wstring(codecs[i].MimeType) == L"image/png") {
            *clsid = codecs[i].Clsid;
            return true;
        }
    return false;
}

// The size is in pixels, so callers multiply it by the zoom to keep the lettering in step with the
// drawing.
void Caption(Graphics* g, const std::wstring& text, REAL x, REAL y, REAL size)
{
    Font font(L"Arial", size, FontStyleRegular, UnitPixel);
    SolidBrush brush(Color(255, 0, 0, 0));
    g->DrawString(text.c_str(), INT(text.size()), &font, PointF(x, y), &brush);
}

} // namespace

int main(int argc, char** argv)
{
    std::string outPath = "symbols.png";
    int zoomValue = 8, first = 0, last = kSymbolSlots - 1;
    kvcli::Args args("kv_symbolsheet",
                     "usage: kv_symbolsheet [OUT.png [ZOOM [FIRST [LAST]]]]\n"
                     "  draws every component symbol with its pins and type id, and every connection type,\n"
                     "  to OUT.png (default symbols.png) at ZOOM pixels per grid square (1 to 32, default 8),\n"
                     "  the symbols of type ids FIRST to LAST only (default all)\n");
    args.Positional("picture", &outPath);
    args.PositionalInt("zoom", &zoomValue, 1, 32);
    args.PositionalInt("first type id", &first, 0, kSymbolSlots - 1);
    args.PositionalInt("last type id", &last, 0, kSymbolSlots - 1);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    // Each id has passed its own range check by now, but the pair can still be the wrong way
    // round.
    if (last < first) return args.Fail(kvcli::kExitUsage, "the last type id (%d) is below the first (%d)", last, first);
    const char* out = outPath.c_str();
    const float zoom = float(zoomValue);
    const int sheetWidth = 240; // grid squares
    // Each of these rows is 3 grid squares high, so the symbols start at y = 12.
    const int iconRows = 4;     // top band for the connection types

    // Shelf layout, in type id order.
    std::vector<Cell> cells;
    // x and y are the corner of the next cell, and shelf is the height of the tallest cell on the
    // current shelf so far.
    int x = 0, y = iconRows * 3, shelf = 0;
    for (int id = std::max(first, 0); id <= std::min(last, kSymbolSlots - 1); id++) {
        // An id without a symbol is passed over and leaves no gap on the sheet.
        CSymbol* s = GetSymbol(int16_t(id));
        if (!s)
            continue;
        double x0, y0, x1, y1;
        Extent(s, &x0, &y0, &x1, &y1);
        // The bounds are rounded outwards to whole squares. The extra 2 columns are a margin on
        // either side, and the extra 3 rows are two above and one below. Bounds of -1 to 5 across
        // and 0 to 4 down give a cell of 8 by 7.
        const int w = int(std::ceil(x1) - std::floor(x0)) + 2, h = int(std::ceil(y1) - std::floor(y0)) + 3;
        // At x = 236 a cell 8 wide would reach 244, past 240, so it opens a new shelf. A cell
        // wider than the whole sheet stays at the start of its shelf and runs over the edge.
        if (x + w > sheetWidth && x > 0) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        // Subtracting the lower bound brings symbols with negative coordinates into their cell:
        // with x0 = -1 the offset is x + 2, and the leftmost square lands at x + 1.
        cells.push_back({s, x + 1 - int(std::floor(x0)), y + 2 - int(std::floor(y0)), w, h});
        x += w;
        shelf = std::max(shelf, h);
    }
    // The last shelf has not been added to y yet. Without any symbols the height is that of the
    // icon band alone.
    const int sheetHeight = y + shelf;

    ULONG_PTR token;
    GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);
    int result = 0;
    {
        // The bitmap and its Graphics are destroyed at the end of this block, before GDI+ is shut
        // down.
        Bitmap bitmap(INT(sheetWidth * zoom), INT(sheetHeight * zoom), PixelFormat32bppARGB);
        Graphics g(&bitmap);
        g.SetSmoothingMode(SmoothingModeAntiAlias);
        g.Clear(Color(255, 200, 205, 210));

        for (int id = 1; id <= kConnTypeCount; id++) {
            // Ids count from 1, so 1 is taken off first: id 15 gives column 0 of row 1. Fourteen
            // columns of 17 squares take 238 of the 240.
            const int col = (id - 1) % 14, row = (id - 1) / 14;
            const REAL px = REAL(col * 17 * zoom), py = REAL(row * 3 * zoom);
            DrawConnTypeInRect(&g, id, px + zoom * 0.5f, py + zoom * 0.5f, zoom * 2, zoom * 2);
            Caption(&g, std::to_wstring(id) + L" " + kv::AnsiToWide(GetConnTypeName(id)), px + zoom * 3,
                    py + zoom * 0.7f, zoom * 1.2f);
        }
        for (const Cell& c : cells) {
            const CSymbol* s = c.symbol;
            Caption(&g, std::to_wstring(s->m_typeId), REAL((c.gx + s->m_x) * zoom), REAL((c.gy - 2) * zoom) + zoom * 0.4f,
                    zoom * 1.1f);
            // The order sets what covers what: the shadow lies beneath the body, and the pins come
            // last so that the body does not hide them.
            s->DrawShadow(&g, zoom, c.gx, c.gy);
            s->Draw(&g, zoom, c.gx, c.gy, "", 0);
            for (int i = 0; i < s->m_inputs.GetSize(); i++) {
                auto* p = static_cast<CPinSymbolIn*>(s->m_inputs[i]);
                p->Draw(&g, zoom, float(c.gx + p->m_x), float(c.gy + p->m_y));
            }
            for (int i = 0; i < s->m_outputs.GetSize(); i++) {
                auto* p = static_cast<CPinSymbolOut*>(s->m_outputs[i]);
                p->Draw(&g, zoom, float(c.gx + p->m_x), float(c.gy + p->m_y));
            }
        }

        CLSID png;
        const std::wstring wname = kv::AnsiToWide(out);
        // The encoder is looked up first, so Save is not reached with an unset identifier.
        if (!PngEncoder(&png) || bitmap.Save(wname.c_str(), &png) != Ok) {
            result = args.Fail(kvcli::kExitOutput, "cannot write %s", out);
        } else {
            std::printf("%s: %d symbols, %d x %d pixels\n", out, int(cells.size()), int(sheetWidth * zoom),
                        int(sheetHeight * zoom));
        }
    }
    GdiplusShutdown(token);
    return result;
}
