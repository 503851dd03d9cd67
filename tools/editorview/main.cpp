// Opens a design file (a module record, as kvmkdesign writes it) in the schematic editor, with the
// navigator strip above it, for a person to look at and edit; or draws the same window headless
// to a PNG:
//
//   kveditor DESIGN [--png OUT] [--size WxH] [--zoom Z] [--outside]
//
// The editor shows the design's inside, zoomed so that everything fits (--zoom sets the zoom
// instead); --outside shows the top module with the design's box. The window is the design
// environment's host window for the editor: it is the main window, carries out the commands of
// the editor's context menus, shows the status texts in a pane at its foot, and Ctrl+S (Save As)
// writes the design to a file the user names. The file opened is never written over without
// the user's yes. Closing the window ends the program.
#include <cstdio>
#include <cstdlib>
#include <cstdint>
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
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"
#include "tools/cli/cli.h"
#include "tools/designfile/designfile.h"
#include "tools/editorview/fitview.h"

using kv::wnd::Headless;

namespace {

using kveditorview::kStatusHeight;
using kveditorview::kStripHeight;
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

// Writes the design (a module record) to the file; false with a message when it cannot.
bool SaveDesign(CInstCustom* design, const CString& path) {
    try {
        CFile file;
        if (!file.Open(path.GetString(), CFile::modeCreate | CFile::modeWrite)) {
            CString text;
            text.Format("The design could not be written to %s.", path.GetString());
            AfxMessageBox(text, MB_ICONWARNING);
            return false;
        }
        CArchive ar(&file, CArchive::store, 4096);
        design->Save(ar);
        ar.Close();
        file.Close();
    } catch (CException* e) {
        CString text;
        text.Format("The design could not be written to %s: %s", path.GetString(), e->GetErrorMessage().GetString());
        e->Delete();
        AfxMessageBox(text, MB_ICONWARNING);
        return false;
    }
    return true;
}

// The shortcuts of the editor's context menus (Ctrl with the key), with the number of selected
// components the menu that offers the command is shown for.
struct Shortcut {
    UINT key;
    bool shift;
    UINT command;
    size_t least, most;
};
const Shortcut kShortcuts[] = {
    {'R', false, 32795, 1, 1},         // Rename
    {'M', false, 32802, 2, SIZE_MAX},  // Make Module
    {'L', false, 32827, 2, SIZE_MAX},  // Link Components
    {'L', true, 32801, 1, SIZE_MAX},   // Remove Links
    {'Z', false, 57643, 0, SIZE_MAX},  // Undo, Cut, Copy, Paste: not in kveditor, which says so
    {'X', false, 57635, 1, SIZE_MAX},
    {'C', false, 57634, 1, SIZE_MAX},
    {'V', false, 57637, 0, SIZE_MAX},
};

// The top-level window: the navigator strip above the editor, the status pane below it.
class CViewerFrame : public CWnd {
public:
    CNavigatorWnd navigator;
    CSchematicWnd editor;
    CStatic status;
    CWnd* statusPane = nullptr;  // the editor writes its status texts here
    CInstCustom* design = nullptr;
    std::string input;  // the file opened

    bool Open(const char* title, int w, int h) {
        if (!CreateEx(0, AfxRegisterWndClass(0), title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, w, h, nullptr,
                      nullptr))
            return false;
        if (!navigator.CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, CRect(0, 0, w, kStripHeight),
                                this, 1) ||
            !editor.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, kStripHeight, w, h - kStatusHeight), this,
                             2) ||
            !status.Create("Ready (Ctrl+S: Save As)", WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
                           CRect(4, h - kStatusHeight, w, h), this, 3))
            return false;
        statusPane = &status;
        editor.AttachStatusPane(&statusPane);
        Layout(w, h);
        return true;
    }

    // Save As: the user names the file, offered beside the design opened; one that exists (the
    // design opened, too) is replaced only after the user says yes.
    void SaveAs() {
        kv::wnd::FileRequest request;
        request.open = false;
        request.title = "Save As";
        request.filter = "Design files (*.bin)|*.bin|All files (*.*)|*.*||";
        request.defaultExt = "bin";
        // Beside the design opened, named after it.
        const size_t slash = input.rfind('/');
        if (slash != std::string::npos) request.initialDir = input.substr(0, slash ? slash : 1).c_str();
        std::string name = input.substr(slash == std::string::npos ? 0 : slash + 1);
        const size_t dot = name.rfind('.');
        request.fileName = (name.substr(0, dot) + " copy" + (dot == std::string::npos ? "" : name.substr(dot))).c_str();
        request.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        request.owner = GetSafeHwnd();
        CString path;
        if (kv::wnd::Dialogs().ChooseFile(request, &path) != IDOK || path.IsEmpty()) {
            status.SetWindowText("Save As cancelled");
            return;
        }
        if (design && SaveDesign(design, path)) {
            CString text;
            text.Format("Saved to %s", path.GetString());
            status.SetWindowText(text);
            printf("kveditor: saved %s\n", path.GetString());
            fflush(stdout);
        }
    }

protected:
    void OnSize(UINT, int w, int h) {
        if (editor.GetSafeHwnd()) Layout(w, h);
    }
    // The context menus' commands come to the main window.
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        const UINT id = LOWORD(wp);
        if (!lp && editor.GetSafeHwnd()) {
            if (editor.DoHostCommand(id)) return TRUE;
            if (id == 57643 || id == 57635 || id == 57634 || id == 57637) {
                status.SetWindowText("Cut, Copy, Paste and Undo are not available in kveditor");
                return TRUE;
            }
            if (id == 32799) {
                status.SetWindowText("Add to Toolbox is not available in kveditor");
                return TRUE;
            }
        }
        return CWnd::OnCommand(wp, lp);
    }
    // Ctrl+S from any of its windows: Save As. In the editor, the shortcuts its context menus show
    // carry out their commands, for a selection the menu offers them for.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message != WM_KEYDOWN || !(GetKeyState(VK_CONTROL) & 0x8000))
            return CWnd::PreTranslateMessage(msg);
        if (msg->wParam == 'S') {
            SaveAs();
            return TRUE;
        }
        if (msg->hwnd != editor.GetSafeHwnd()) return CWnd::PreTranslateMessage(msg);
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const size_t selected = editor.GetModifier().GetSelection().size();
        for (const Shortcut& s : kShortcuts)
            if (msg->wParam == s.key && shift == s.shift) {
                if (selected >= s.least && selected <= s.most) OnCommand(MAKEWPARAM(WORD(s.command), 0), 0);
                return TRUE;
            }
        return CWnd::PreTranslateMessage(msg);
    }
    DECLARE_MESSAGE_MAP()

private:
    void Layout(int w, int h) {
        navigator.MoveWindow(0, 0, w, kStripHeight);
        navigator.SetCells(kCellWidth, kStripHeight - 8, w / kCellWidth > 1 ? w / kCellWidth : 1);
        const int editorHeight = h - kStripHeight - kStatusHeight;
        editor.MoveWindow(0, kStripHeight, w, editorHeight > 1 ? editorHeight : 1);
        status.MoveWindow(4, h - kStatusHeight, w > 5 ? w - 4 : 1, kStatusHeight);
    }
};

BEGIN_MESSAGE_MAP(CViewerFrame, CWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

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
        frame.design = design;
        frame.input = o.design;
        const std::string title = "kveditor - " + o.design;
        if (!frame.Open(title.c_str(), o.width, o.height)) {
            kvcli::Error("kveditor", "cannot open the window");
            return kvcli::kExitDisplay;
        }
        kv::wnd::SetMainWnd(&frame);
        frame.editor.SetSynth(&synth);
        CSchematicModifier& mod = frame.editor.GetModifier();
        frame.navigator.SetModifier(&mod);
        if (!o.outside) mod.GoToModule(CItemRef(design));
        if (o.zoom > 0)
            mod.SetZoomLevel(o.zoom, true);
        else
            kveditorview::FitView(mod, o.width, o.height - kStripHeight - kStatusHeight);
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
        kv::wnd::SetMainWnd(nullptr);
        if (frame.GetSafeHwnd()) frame.DestroyWindow();
    }
    kv::wnd::Shutdown();
    return status;
}
