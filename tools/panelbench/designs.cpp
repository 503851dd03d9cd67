// The panels kv_panelbench plays (designs.h).
#include "tools/panelbench/designs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "tools/designfile/designfile.h"
#include "components/gui/Bitmaps.h"
#include "engine/KVBitmap.h"

namespace panelbench {
namespace {

class Design {
public:
    Design() : m_synth(new CSynth()) {
        m_module = static_cast<CInstCustom*>(CreateComponent(m_synth, m_synth->m_pRootModule, 1, 10, 10));
        m_synth->m_pRootModule->GetSchematic()->AddComponent(m_module);
    }
    ~Design() { delete m_synth; }
    CInstBase* Put(short type) {
        CInstBase* c = CreateComponent(m_synth, m_module, type, BYTE(m_next++ % 250), 2);
        if (!c) {
            std::fprintf(stderr, "kv_panelbench: no component of type %d\n", type);
            std::exit(2);
        }
        m_module->GetSchematic()->AddComponent(c);
        return c;
    }
    CInstBase* Val(short type, const std::string& text) {
        CInstBase* c = Put(type);
        CStringArray values;
        values.Add(text.c_str());
        c->SetValueStrings(values);
        return c;
    }
    void Link(CInstBase* from, int out, CInstBase* to, int in) {
        m_module->CreateLink(from, to, out, in);
        CSchematic* s = m_module->GetSchematic();
        CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
        link->m_pOut->OnLinksChanged();
        link->m_pIn->OnLinkAttached();
    }
    // The next part of the panel's view chain.
    void Chain(CInstBase* part) {
        Link(m_view, 0, part, 0);
        m_view = part;
    }
    void Start(CInstBase* gui) { m_view = gui; }
    CInstCustom* module() const { return m_module; }

private:
    CSynth* m_synth;
    CInstCustom* m_module;
    CInstBase* m_view = nullptr;
    int m_next = 2;
};

const short kMonoIn = 75, kMonoOut = 76, kModuleGui = 16, kRedraw = 132, kRoundRect = 53, kText = 96, kTimer = 327,
            kAfterLoad = 258, kGraphCreate = 182, kGraphLines = 163, kPen = 214, kString = 88, kInt = 29,
            kFloat = 11, kMouseArea = 65, kMouseLDown = 89, kBitmap = 105, kBitmapDraw = 106, kBitmapArea = 172;

std::string Area(float x, float y, float w, float h) {
    char text[64];
    std::snprintf(text, sizeof text, "%g,%g,%g,%g", x, y, w, h);
    return text;
}

// Installs the design as the plug-in file that the next CVstPlugin reads.
void Install(CInstCustom* module) {
    CPluginHeader header;
    header.uniqueId = "KvPb";
    header.zoom = 8.f;
    header.numParams = 1;
    header.effectName = "Panel bench";
    InstallPluginDesign(header, *module);
}

// A panel (sound in to sound out beside it) whose view chain starts with a Redraw; answers the
// Redraw.
CInstBase* StartPanel(Design& d) {
    d.Link(d.Put(kMonoIn), 0, d.Put(kMonoOut), 0);
    CInstBase* gui = d.Put(kModuleGui);
    CInstBase* redraw = d.Put(kRedraw);
    d.Link(gui, 0, redraw, 0);
    d.Start(redraw);
    return redraw;
}

// A panel whose Redraw a Timer triggers every 20 ms, started after the load.
void StartTimedPanel(Design& d) {
    CInstBase* redraw = StartPanel(d);
    CInstBase* timer = d.Put(kTimer);
    d.Link(d.Val(kInt, "20"), 0, timer, 0);
    d.Link(d.Put(kAfterLoad), 0, timer, 1);
    d.Link(timer, 0, redraw, 1);
}

// A busy panel: 20 rounded rectangles and 20 texts of `textLength` characters, and scopes of
// `scopePoints` points each, redrawn by a Timer every 20 ms (started after the load).
void BuildBusy(Design& d, int textLength, int scopes, int scopePoints) {
    StartTimedPanel(d);
    const std::string text(size_t(textLength), 'k');
    for (int i = 0; i < 20; i++) {
        const float x = float(i % 5) * 8 + 0.5f, y = float(i / 5) * 4 + 0.5f;
        CInstBase* rect = d.Put(kRoundRect);
        d.Link(d.Val(kString, Area(x, y, 7, 3)), 0, rect, 1);
        d.Link(d.Val(kString, "(255:" + std::to_string(40 + 9 * i) + ":90:120)"), 0, rect, 2);
        d.Chain(rect);
        CInstBase* label = d.Put(kText);
        d.Link(d.Val(kString, Area(x, y, 7, 3)), 0, label, 1);
        d.Link(d.Val(kString, "(255:240:240:240)"), 0, label, 2);
        d.Link(d.Val(kString, text), 0, label, 3);
        d.Chain(label);
    }
    for (int s = 0; s < scopes; s++) {
        CInstBase* graph = d.Put(kGraphCreate);
        d.Link(d.Val(kInt, std::to_string(scopePoints)), 0, graph, 0);
        CInstBase* lines = d.Put(kGraphLines);
        d.Link(graph, 0, lines, 1);
        d.Link(d.Val(kString, Area(0.5f, 16.5f + 6 * float(s), 39, 5)), 0, lines, 2);
        CInstBase* pen = d.Put(kPen);
        d.Link(d.Val(kString, "(255:250:220:60)"), 0, pen, 0);
        d.Link(d.Val(kFloat, "0.15"), 0, pen, 1);
        d.Link(pen, 0, lines, 3);
        d.Chain(lines);
    }
    d.module()->SetSize(42, 30);
    d.module()->UpdateBoxSize();
}

// A panel whose button (squares 1,1 to 9,5) opens the box of the type.
void BuildBoxButton(Design& d, short boxType) {
    StartPanel(d);
    CInstBase* face = d.Put(kRoundRect);
    d.Link(d.Val(kString, Area(1, 1, 8, 4)), 0, face, 1);
    d.Link(d.Val(kString, "(255:90:90:100)"), 0, face, 2);
    d.Chain(face);
    CInstBase* mouse = d.Put(kMouseArea);
    d.Link(d.Val(kString, Area(1, 1, 8, 4)), 0, mouse, 1);
    d.Chain(mouse);
    CInstBase* press = d.Put(kMouseLDown);
    d.Link(mouse, 0, press, 0);
    d.Link(press, 2, d.Put(boxType), 0);
    d.module()->SetSize(12, 8);
    d.module()->UpdateBoxSize();
}

// A picture of width x height in a Bitmap component (kept in the design as its PNG): colour
// bands that change along both sides, so that no two rows or columns are alike.
CInstBase* Picture(Design& d, int width, int height) {
    auto* image = new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::BitmapData data{};
    const Gdiplus::Rect all(0, 0, width, height);
    if (image->LockBits(&all, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
        std::fprintf(stderr, "kv_panelbench: no bitmap of %d x %d\n", width, height);
        std::exit(2);
    }
    for (int y = 0; y < height; y++) {
        auto* row = reinterpret_cast<UINT*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
        for (int x = 0; x < width; x++)
            row[x] = 0xFF000000u | UINT((x * 7 + y) & 255) << 16 | UINT((y * 5) & 255) << 8 | UINT((x + y * 3) & 255);
    }
    image->UnlockBits(&data);
    auto* bitmap = static_cast<CInstBitmap*>(d.Put(kBitmap));
    bitmap->m_pHolder = new CKVBitmap(image);
    return bitmap;
}

// A panel of 42 x 30 squares redrawn every 20 ms with `draws` Bitmap Draws of one picture of
// width x height, each in its part of a grid over the panel (one draw covers the panel, as a
// background does).
void BuildBitmapDraws(Design& d, int width, int height, int draws) {
    StartTimedPanel(d);
    CInstBase* picture = Picture(d, width, height);
    const int columns = draws <= 1 ? 1 : 5, rows = (draws + columns - 1) / columns;
    const float w = 42.f / float(columns), h = 30.f / float(rows);
    for (int i = 0; i < draws; i++) {
        CInstBase* draw = d.Put(kBitmapDraw);
        d.Link(d.Val(kString, Area(float(i % columns) * w, float(i / columns) * h, w, h)), 0, draw, 1);
        d.Link(picture, 0, draw, 2);
        d.Chain(draw);
    }
    d.module()->SetSize(42, 30);
    d.module()->UpdateBoxSize();
}

// A film strip of `frames` square frames of `side` pixels, one above the other, of which a Bitmap
// Area shows one (the middle one) on a panel redrawn every 20 ms.
void BuildFilmStrip(Design& d, int side, int frames) {
    StartTimedPanel(d);
    CInstBase* area = d.Put(kBitmapArea);
    d.Link(Picture(d, side, side * frames), 0, area, 1);
    d.Link(d.Val(kString, Area(0, float(side * (frames / 2)), float(side), float(side))), 0, area, 2);
    d.Link(d.Val(kString, Area(1, 1, 16, 16)), 0, area, 3);
    d.Chain(area);
    d.module()->SetSize(20, 20);
    d.module()->UpdateBoxSize();
}

}  // namespace

bool InstallBusy(int textLength, int scopes, int scopePoints) {
    Design d;
    BuildBusy(d, textLength, scopes, scopePoints);
    Install(d.module());
    return true;
}

bool InstallBoxButton(short boxType) {
    Design d;
    BuildBoxButton(d, boxType);
    Install(d.module());
    return true;
}

bool InstallBitmapDraws(int width, int height, int draws) {
    Design d;
    BuildBitmapDraws(d, width, height, draws);
    Install(d.module());
    return true;
}

bool InstallFilmStrip(int side, int frames) {
    Design d;
    BuildFilmStrip(d, side, frames);
    Install(d.module());
    return true;
}

bool WriteBusyDesign(const char* path) {
    Design d;
    BuildBusy(d, 300, 2, 50000);
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) return false;
    CArchive ar(&file, CArchive::store, 4096);
    d.module()->Save(ar);
    ar.Close();
    file.Close();
    return true;
}

bool InstallExample(const std::string& folder) {
    const std::string file = folder + "/example.bin";
    if (std::system((std::string(KV_MKDESIGN) + " --out " + file + " >/dev/null").c_str()) != 0) return false;
    CSynth synth;
    std::string error;
    CInstCustom* module = kvtools::LoadDesignFile(synth, file, error);
    if (!module) {
        std::fprintf(stderr, "kv_panelbench: %s\n", error.c_str());
        return false;
    }
    Install(module);
    unlink(file.c_str());
    return true;
}

}  // namespace panelbench
