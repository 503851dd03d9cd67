// Opens a design file (a module record, as kvmkdesign writes it) in the schematic editor, with the
// navigator strip above it, for a person to look at and edit; or draws the same window headless
// to a PNG:
//
//   kveditor DESIGN [--png OUT] [--size WxH] [--zoom Z] [--outside]
//
// The editor shows the design's inside, zoomed so that everything fits (--zoom sets the zoom
// instead); --outside shows the top module with the design's box. Closing the window ends the
// program; the file is never written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "editor/Navigator.h"
#include "editor/SchematicWnd.h"
#include "engine/Factory.h"
#include "engine/InstCustom.h"
#include "engine/PluginApp.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/mfc/file.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"
#include "tools/cli/cli.h"
#include "tools/designfile/designfile.h"

using kv::wnd::Headless;

namespace {

const int kStripHeight = 64;  // the navigator strip
const int kCellWidth = 88;

struct Options {
    std::string design, png;
    int width = 1000, height = 700;
    float zoom = 0;
    bool outside = false;
};

const char kUsage[] =
    "usage: kveditor DESIGN [--png OUT] [--size WxH] [--zoom Z] [--outside]\n"
    "  DESIGN        the design file (a module record, as kvmkdesign writes it); it is never written\n"
    "  --png OUT     draw the window off screen to this PNG instead of opening it on the X server\n"
    "  --size WxH    the window's size in pixels, each from 200 to 8000 (default 1000x700)\n"
    "  --zoom Z      pixels per grid square, 1 to 200 (default: everything fits)\n"
    "  --outside     show the top module, with the design as one box in it, instead of its inside\n";

// The options; -1 to go on, else the code to exit with.
int ParseOptions(int argc, char** argv, Options* o) {
    kvcli::Args args("kveditor", kUsage);
    std::string size;
    double zoom = 0;
    args.Positional("design file", &o->design, true);
    args.Text("--png", &o->png);
    args.Text("--size", &size);
    args.Number("--zoom", &zoom, 1, 200);
    args.Flag("--outside", &o->outside);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    o->zoom = float(zoom);
    char rest = 0;
    if (!size.empty() && (sscanf(size.c_str(), "%dx%d%c", &o->width, &o->height, &rest) != 2 || o->width < 200 ||
                          o->height < 200 || o->width > 8000 || o->height > 8000))
        return args.Fail(kvcli::kExitUsage, "--size takes WIDTHxHEIGHT, each a whole number from 200 to 8000, not \"%s\"",
                         size.c_str());
    return -1;
}

// The design read into the engine's top module; null with the message printed when it cannot be.
CInstCustom* LoadDesign(CSynth* synth, const std::string& path) {
    std::string error;
    CInstCustom* m = kvtools::LoadDesignFile(*synth, path, error);
    if (!m) {
        kvcli::Error("kveditor", "%s", error.c_str());
        return nullptr;
    }
    synth->m_pRootModule->UpdateBoxSize();
    return m;
}

// The top-level window: the navigator strip above the editor.
class CViewerFrame : public CWnd {
public:
    CNavigatorWnd navigator;
    CSchematicWnd editor;

    bool Open(const char* title, int w, int h) {
        if (!CreateEx(0, AfxRegisterWndClass(0), title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, w, h, nullptr,
                      nullptr))
            return false;
        if (!navigator.CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, CRect(0, 0, w, kStripHeight),
                                this, 1) ||
            !editor.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, kStripHeight, w, h), this, 2))
            return false;
        Layout(w, h);
        return true;
    }

protected:
    void OnSize(UINT, int w, int h) {
        if (editor.GetSafeHwnd()) Layout(w, h);
    }
    DECLARE_MESSAGE_MAP()

private:
    void Layout(int w, int h) {
        navigator.MoveWindow(0, 0, w, kStripHeight);
        navigator.SetCells(kCellWidth, kStripHeight - 8, w / kCellWidth > 1 ? w / kCellWidth : 1);
        editor.MoveWindow(0, kStripHeight, w, h - kStripHeight > 1 ? h - kStripHeight : 1);
    }
};

BEGIN_MESSAGE_MAP(CViewerFrame, CWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

// Zoom and origin that show every component and link of the module shown, with a margin.
void FitView(CSchematicModifier& mod, int w, int h) {
    CSchematic* s = mod.GetModule().GetModule()->GetSchematic();
    CItemSet all;
    for (int i = 0; i < s->GetCount(); ++i) all.push_back(CItemRef(s->GetAt(i)));
    if (all.empty()) return;
    const float z0 = mod.GetZoom();
    Gdiplus::RectF b = mod.GetBounds(all, true, true);  // schematic pixels at z0
    const float margin = 24;
    float z = z0 * std::min((w - 2 * margin) / std::max(b.Width, 1.0f), (h - 2 * margin) / std::max(b.Height, 1.0f));
    z = std::max(2.0f, std::min(z, 24.0f));
    const float k = z / z0;
    mod.ZoomAt(b.X * k - margin, b.Y * k - margin, z);
}

bool SavePng(HWND wnd, int w, int h, const std::string& path) {
    Gdiplus::Bitmap bitmap(w, h, Gdiplus::PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bitmap.SetPixel(x, y, Gdiplus::Color(Headless::Pixel(wnd, x, y)));
    UINT n = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&n, &size);
    std::vector<Gdiplus::ImageCodecInfo> codecs(n);
    Gdiplus::GetImageEncoders(n, size, codecs.data());
    for (const auto& c : codecs)
        if (std::wstring(c.MimeType) == L"image/png") {
            std::wstring wide(path.begin(), path.end());
            return bitmap.Save(wide.c_str(), &c.Clsid) == Gdiplus::Ok;
        }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const int parsed = ParseOptions(argc, argv, &o);
    if (parsed >= 0) return parsed;
    const bool headless = !o.png.empty();
    if (headless) kv::MessageSink::SetQuiet(true);
    if (!kv::wnd::Init(headless ? kv::wnd::BackendKind::Headless : kv::wnd::BackendKind::Auto) ||
        (!headless && !kv::wnd::HasDisplay())) {
        kvcli::Error("kveditor", "no X display (use --png to draw without one)");
        return kvcli::kExitDisplay;
    }
    int status = 0;
    {
        CSynth synth;
        if (headless) fprintf(stderr, "kveditor: loading %s\n", o.design.c_str());
        CInstCustom* design = LoadDesign(&synth, o.design);
        if (!design) return kvcli::kExitInput;
        if (design->m_caption.IsEmpty()) design->m_caption = "Design";
        synth.SetCurrentModule(synth.m_pRootModule, nullptr, 0, 0, synth.m_pRootModule->GetZoom());

        CViewerFrame frame;
        const std::string title = "kveditor - " + o.design;
        if (!frame.Open(title.c_str(), o.width, o.height)) {
            kvcli::Error("kveditor", "cannot open the window");
            return kvcli::kExitDisplay;
        }
        frame.editor.SetSynth(&synth);
        CSchematicModifier& mod = frame.editor.GetModifier();
        frame.navigator.SetModifier(&mod);
        if (!o.outside) mod.GoToModule(CItemRef(design));
        if (o.zoom > 0)
            mod.SetZoomLevel(o.zoom, true);
        else
            FitView(mod, o.width, o.height - kStripHeight);
        mod.RefreshNavigator(false);
        if (headless) fprintf(stderr, "kveditor: drawing the window\n");
        frame.editor.RepaintAll();
        kv::wnd::Pump();

        if (headless) {
            fprintf(stderr, "kveditor: writing %s\n", o.png.c_str());
            if (!SavePng(frame.GetSafeHwnd(), o.width, o.height, o.png)) {
                kvcli::Error("kveditor", "cannot write %s", o.png.c_str());
                status = kvcli::kExitOutput;
            } else {
                printf("%s\n", o.png.c_str());
            }
        } else {
            const HWND h = frame.GetSafeHwnd();
            while (::IsWindow(h)) {
                kv::wnd::Pump();
                kv::wnd::Wait(50);
            }
        }
        frame.navigator.SetModifier(nullptr);
        if (frame.GetSafeHwnd()) frame.DestroyWindow();
    }
    kv::wnd::Shutdown();
    return status;
}
