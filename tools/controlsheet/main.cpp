// Contact sheet of the windows that front-panel controls, text boxes and dialogs open: each
// component at rest, and in use with its edit, list, menu, editor or dialog, to one PNG. (The
// panel pictures of every component are kv_panelsheet's.)
//
//   kv_controlsheet [out.png [FIRST [COUNT]]]        every row (or COUNT from FIRST), headless
//   kv_controlsheet --x11 [out.png [FIRST [COUNT]]]  the rows without modal windows, on the X
//                                                    server of DISPLAY
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/dsp/CodeComponent.h"
#include "engine/KVBitmap.h"
#include "components/gui/Controls.h"
#include "components/gui/Dialogs.h"
#include "components/gui/ModuleGui.h"
#include "components/gui/TextComponents.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/EditorWindow.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"
#include "tools/cli/cli.h"
#include "tools/controlsheet/xgrab.h"

using kv::wnd::Headless;

namespace {

// Root, design, mouse events and panel drawing share this one scale, so a panel point and its
// pixel on the stage agree: unit 4 lies 64 pixels from the panel's corner.
const float kZoom = 16;
const int kStageWidth = 340, kStageHeight = 230;
// Two cells of 340 plus a 20-pixel margin, gap and margin make 740. A row's 290 pixels hold the
// caption, the picture 24 below it (230 high) and 36 to spare.
const int kSheetWidth = 2 * kStageWidth + 60, kRowHeight = kStageHeight + 60;
// Set by --x11 in main before the first window opens; Grab, Settle and the choice of rows depend
// on it.
bool g_x11 = false;

// The pixels of one of our windows, children included.
struct Picture {
    // Screen coordinates, so that Put can place one window over another by the difference of their
    // corners.
    int x = 0, y = 0, width = 0, height = 0;  // x, y: the window's place on the screen
    // Row by row from the top: pixel (i, j) is at j * width + i, and there are width * height of
    // them.
    std::vector<Gdiplus::ARGB> pixels;
};

Picture Grab(CWnd* w) {
    Picture p;
    // A null window or one without a handle gives an empty picture of size 0, which Put and Copy
    // draw as nothing.
    if (!w || !w->m_hWnd) return p;
    CRect r;
    w->GetWindowRect(&r);
    p.x = r.left, p.y = r.top, p.width = r.Width(), p.height = r.Height();
    if (!g_x11) {
        // The rows must be the outer loop, as the pixels are only appended and their order is the
        // index.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) p.pixels.push_back(Headless::Pixel(w->m_hWnd, x, y));
        return p;
    }
    std::vector<uint32_t> pixels;
    sheetx::Grab(kv::wnd::NativeId(w->m_hWnd), p.width, p.height, &pixels);
    p.pixels.assign(pixels.begin(), pixels.end());
    // Put and Copy index the full width * height, so a grab that returned fewer pixels is filled
    // up with 0.
    p.pixels.resize(size_t(p.width) * size_t(p.height), 0);
    return p;
}

// Keys for the focused window, as the keyboard would give them (on either back end).
void Type(const char* text) {
    for (const char* c = text; *c; ++c) {
        // The focus is looked up anew for each character, since a key may move it or close the
        // window that had it. With no focus the rest of the text is dropped.
        CWnd* focus = CWnd::GetFocus();
        if (!focus) return;
        // The low byte of VkKeyScanA is the virtual key; the shift state in the high byte is cut
        // off. Upper case still arrives, because WM_CHAR carries the character itself.
        const UINT vk = *c == '\r' ? VK_RETURN : UINT(VkKeyScanA(*c) & 0xFF);
        focus->SendMessage(WM_KEYDOWN, vk, 1);
        // WM_KEYDOWN is sent directly, past the message loop that would translate it, so the
        // WM_CHAR has to be sent as well. It goes to the window focused after the key was handled.
        if ((focus = CWnd::GetFocus()) != nullptr) focus->SendMessage(WM_CHAR, WPARAM(BYTE(*c)), 1);
    }
}

// Serves the windows until what they draw is on the screen.
void Settle() {
    kv::wnd::Pump();
    if (!g_x11) return;
    // An X server answers asynchronously, and drawing one window may bring further events, so
    // waiting and serving are repeated. The headless back end needs only the one Pump above.
    for (int k = 0; k < 50; ++k) {
        kv::wnd::Wait(20);
        kv::wnd::Pump();
    }
    sheetx::Sync();
}

// The window a case shows its design in: the design module's panel at its corner, or the boxes of
// the components that show themselves on the schematic.
class Stage : public CWnd, public CEditorWindow {
public:
    Stage() {
        root = synth.m_pRootModule;
        root->m_zoom = kZoom;
        // The type numbers here must match the classes they are cast to, as static_cast checks
        // nothing. The design has to exist before the first Add, which puts components into it.
        design = static_cast<CInstCustom*>(CreateComponent(&synth, root, 1, 0, 0));
        root->GetSchematic()->AddComponent(design);
        design->m_zoom = kZoom;
        gui = static_cast<CInstModuleGUI*>(Add(16));
        gui->SetModuleSize(24, 16);
        gui->FitViewToModule();
        // Scrolls the root so that the top left corner of the panel view falls on the window's
        // corner, where OnPaint draws the panel. With m_x 2 and m_viewX 1 the origin would be 16 *
        // 3 = 48 pixels.
        root->m_originX = kZoom * (design->m_x + gui->m_viewX);
        root->m_originY = kZoom * (design->m_y + gui->m_viewY);
        // The window comes after gui, which OnPaint draws from, and before the synth is told of
        // it, so the engine is never given a stage that has no window yet.
        CreateEx(0, nullptr, "stage", WS_POPUP | WS_VISIBLE, 100, 150, kStageWidth, kStageHeight, nullptr, nullptr);
        synth.m_pEditorWnd = this;
        synth.m_pCurrentModule = root;
    }
    ~Stage() override {
        // The synth is a member and is destroyed after this body, so its pointer is cleared first:
        // whatever is torn down with it finds no editor window to call.
        synth.m_pEditorWnd = nullptr;
        if (m_hWnd) DestroyWindow();
    }

    CInstBase* Add(short type, int x = 0, int y = 0) {
        CInstBase* c = CreateComponent(&synth, design, type, x, y);
        design->GetSchematic()->AddComponent(c);
        return c;
    }
    void Link(CInstBase* from, int out, CInstBase* to, int in) {
        // CreateLink takes both components first and then both connector numbers, unlike this
        // method, which pairs each component with its connector.
        design->CreateLink(from, to, out, in);
        CSchematic* s = design->GetSchematic();
        // The link just made is taken to be the last in the schematic. Its output end is told
        // first, then its input end.
        CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
        link->m_pOut->OnLinksChanged();
        link->m_pIn->OnLinkAttached();
    }
    CInstBase* Str(const char* text) {
        // A component holding one string; Chain and the rows link its output 0 to the input that
        // should receive the text.
        CInstBase* c = Add(88);
        CStringArray v;
        v.Add(text);
        c->SetValueStrings(v);
        return c;
    }
    // A view part with its inputs from texts, chained after the last.
    CInstBase* Chain(short type, std::initializer_list<std::pair<int, const char*>> inputs) {
        CInstBase* c = Add(type);
        // Input 0 takes the view: from gui for the first part, from output 0 of the previous part
        // after that. In the pairs, the number is the input and the text its value, so {3, "0.4"}
        // feeds "0.4" to input 3.
        Link(last ? last : gui, 0, c, 0);
        for (auto& i : inputs) Link(Str(i.second), 0, c, i.first);
        last = c;
        return c;
    }
    void Mouse(int code, float x, float y) {
        CMouseEvent e;
        // Takes a point in panel units and adds the module's place and the view's offset, the same
        // sum the constructor uses for the origin. Mouse(0, 4, 2) thus hits the spot drawn at
        // pixel 64, 32 of the stage. The design gets the event directly, with no window message.
        e.m_code = code;
        e.m_zoom = kZoom;
        e.m_x = e.m_panelX = design->m_x + gui->m_viewX + x;
        e.m_y = e.m_panelY = design->m_y + gui->m_viewY + y;
        design->OnMouse(&e);
    }

    // What the engine asks of its editor window.
    CWnd* GetWindow() override { return this; }
    bool IsVisible() override { return m_hWnd != nullptr; }
    bool IsWhiteBackground() override { return false; }
    // Any request to redraw repaints the whole stage, as OnPaint has no partial drawing. FALSE
    // leaves out the erase, which OnEraseBkgnd suppresses anyway.
    void RedrawComponent(CInstBase*) override { Invalidate(FALSE); }
    void RedrawLinkArea(const int*) override { Invalidate(FALSE); }
    void RepaintAll() override { Invalidate(FALSE); }
    void RefreshNavigator(bool) override {}
    void HighlightComponent(CInstBase*, bool) override {}
    void CaptureMouse() override {}
    void GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) override {
        // GetBounds needs a Graphics to measure with, though nothing is drawn; one pixel is enough
        // for that.
        Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics g(&scratch);
        region->GetBounds(bounds, &g);
    }
    void SetPopupMenuCallback(PopupCallback callback, void* data) override { menu.Set(callback, data); }
    void ForgetPopupMenuCallback(void* data) override { menu.Forget(data); }
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        // The low word of wParam is the command id, here the chosen menu item. It goes to the
        // pending callback before the base class sees the message.
        menu.Fire(LOWORD(wp));
        return CWnd::OnCommand(wp, lp);
    }

    CSynth synth;
    CInstCustom* root;
    CInstCustom* design;
    CInstModuleGUI* gui;
    // The tail of the view chain, null until the first Chain; parts made with plain Add do not
    // move it.
    CInstBase* last = nullptr;
    CInstBase* subject = nullptr;  // the component a row's gesture acts on
    CInstBase* box = nullptr;      // shown as its box instead of the panel
    CPendingMenuCallback menu;

protected:
    // Reports the background as erased, because OnPaint clears the whole window itself; erasing
    // first would only flicker.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnPaint() {
        CPaintDC dc(this);
        Gdiplus::Graphics* g = dc.GetGraphics();
        if (!g) return;
        g->Clear(Gdiplus::Color(0xFF3A3E46));
        g->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        if (box) {
            box->Draw(g, kZoom, nullptr, nullptr);
        } else if (Gdiplus::Bitmap* panel = gui->RenderPanelBitmap(kZoom, nullptr, nullptr)) {
            // Drawn at 0, 0 to match the root's origin set in the constructor; otherwise windows
            // opened over the panel would not line up with it.
            g->DrawImage(panel, 0, 0);
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Stage, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

class Sheet {
public:
    explicit Sheet(int rows)
        : m_bitmap(kSheetWidth, rows * kRowHeight + 20, Gdiplus::PixelFormat32bppARGB), m_g(&m_bitmap) {
        // The constructor's height leaves 20 pixels beyond the rows: 8 rows give 8 * 290 + 20 =
        // 2340.
        m_g.Clear(Gdiplus::Color(0xFFD6DAE0));
        m_g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    }
    // A picture and the pictures of the windows over it, placed as they are on the screen.
    void Put(int row, int column, const char* caption, const Picture& base, const std::vector<Picture>& over) {
        // Column 1 starts at 20 + 360 = 380, and row 1 at 10 + 290 = 300.
        const int x = 20 + column * (kStageWidth + 20), y = 10 + row * kRowHeight;
        Text(caption, x, y);
        if (base.width > kStageWidth || base.height > kStageHeight) {
            // A larger window, scaled down into the cell.
            Gdiplus::Bitmap picture(base.width, base.height, Gdiplus::PixelFormat32bppARGB);
            for (int j = 0; j < base.height; ++j)
                for (int i = 0; i < base.width; ++i)
                    picture.SetPixel(i, j, Gdiplus::Color(base.pixels[size_t(j * base.width + i)]));
            // The smaller ratio keeps the proportions and fits both sides. A 500 by 400 window
            // gets min(0.68, 0.575) = 0.575 and is drawn 287.5 by 230. This path ignores the
            // pictures in over.
            const float fit = std::min(float(kStageWidth) / float(base.width), float(kStageHeight) / float(base.height));
            m_g.DrawImage(&picture, float(x), float(y + 24), base.width * fit, base.height * fit);
            return;
        }
        Copy(base, x, y + 24, base);
        // With the stage at 100, 150 on the screen and a list at 116, 262, the list is copied 16
        // right of and 112 below the stage's corner. Later pictures overwrite earlier ones.
        for (const Picture& p : over) Copy(p, x + p.x - base.x, y + 24 + p.y - base.y, base);
    }
    bool Save(const char* path) {
        std::vector<BYTE> bytes;
        // The image is encoded in memory first, so no file is touched if encoding fails. False
        // means that either step failed.
        return kvbitmap::EncodeImage(&m_bitmap, "image/png", &bytes) && kvbitmap::WriteImageFile(path, bytes);
    }

private:
    void Text(const char* text, int x, int y) {
        Gdiplus::Font font(L"Arial", 13, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        Gdiplus::SolidBrush ink{Gdiplus::Color(0xFF202020)};
        const std::wstring wide = kv::AnsiToWide(text);
        m_g.DrawString(wide.c_str(), INT(wide.size()), &font, Gdiplus::PointF(float(x), float(y)), &ink);
    }
    // Pixels of a picture, cut to the cell of the base picture.
    void Copy(const Picture& p, int x, int y, const Picture& base) {
        // Undoing the offset from the base gives the cell's own corner. For the list 16 pixels to
        // the right in column 0, x is 36, and 36 - 16 + 340 = 360 is the cell's right edge. On the
        // left and top, only the sheet's edge limits the copy.
        const int cellRight = x - (p.x - base.x) + kStageWidth, cellBottom = y - (p.y - base.y) + kStageHeight;
        for (int j = 0; j < p.height; ++j)
            for (int i = 0; i < p.width; ++i)
                if (x + i < cellRight && y + j < cellBottom && x + i >= 0 && y + j >= 0)
                    m_bitmap.SetPixel(x + i, y + j, Gdiplus::Color(p.pixels[size_t(j * p.width + i)]));
    }
    // Must stay declared before m_g, which is constructed on it and destroyed before it.
    Gdiplus::Bitmap m_bitmap;
    Gdiplus::Graphics m_g;
};

// One row: the stage built, shown at rest; then the gesture, and the stage with the windows it
// opened over it, or (for a dialog) the dialog alone.
struct Row {
    // main splits it at the first ": "; the part before captions the left cell and the part after
    // it the right one.
    const char* name;
    bool modal;  // its gesture runs a modal window (headless only): act grabs it while it shows
    bool alone;  // what act grabbed are windows of their own (dialogs), shown instead of the stage
    std::function<void(Stage&)> build;
    // Runs after the picture at rest is taken. An empty result means the change shows in the
    // stage's own picture, as with an edit that is a child window.
    std::function<std::vector<Picture>(Stage&)> act;  // windows over the stage, or the dialog
};

// Runs a trigger that opens a modal window, and grabs the window while it waits for the user.
std::vector<Picture> WhileModal(CInstBase* c, int in, std::function<CWnd*()> window) {
    std::vector<Picture> shown;
    // The script is handed over before the trigger, because the trigger does not return until the
    // modal window has closed. window() is called inside the script, since the window does not
    // exist earlier.
    Headless::Script([&] {
        Settle();
        shown.push_back(Grab(window()));
    });
    c->L2R_TriggerId(c->NextId(), in);
    return shown;
}

CWnd* TopLevel(CWnd* w) {
    while (w && w->GetParent()) w = w->GetParent();
    // For a focused field this is the dialog around it. Null stays null, and Grab turns that into
    // an empty picture.
    return w;
}

std::vector<Row> Rows() {
    // The order here is the numbering that FIRST counts by: 0 is Edit Control, 7 the file and
    // colour dialogs.
    std::vector<Row> rows;
    rows.push_back({"Edit Control: its text; editing", false, false,
                    [](Stage& s) {
                        auto* e = static_cast<CInstEditControl*>(
                            s.Chain(193, {{1, "1,1,14,2"}, {3, "(255:255:255:255)"}, {4, "(255:20:40:90)"}}));
                        e->m_text = "Cut-off";
                    },
                    [](Stage& s) {
                        // The click has to come before the typing, as Type sends its keys to
                        // whichever window has the focus.
                        s.Mouse(0, 4, 2);
                        Type(" frequency");
                        return std::vector<Picture>{};
                    }});
    rows.push_back({"Popup List Control: chosen item; the list open", false, false,
                    [](Stage& s) {
                        auto* p = static_cast<CInstPopupListControl*>(
                            s.Chain(194, {{1, "1,5,10,2"}, {3, "(255:255:255:255)"}, {4, "(255:20:40:90)"}}));
                        // The list is linked and input 5 triggered before the chosen text is set,
                        // so the choice is the last thing written.
                        s.Link(s.Str("Sine,Square,Saw,Triangle,Noise,Pulse,Ramp,Steps,Bells,Organ,Pad"), 0, p, 5);
                        p->L2R_TriggerId(p->NextId(), 5);
                        p->m_text = "Noise";
                    },
                    [](Stage& s) {
                        s.Mouse(0, 3, 6);
                        Settle();
                        // The open list is a window of its own and not part of the stage's
                        // picture, so it is grabbed separately, once Settle has let it draw.
                        return std::vector<Picture>{Grab(&static_cast<CInstPopupListControl*>(s.last)->m_list)};
                    }});
    rows.push_back({"Drop List Control: its button; the menu", true, false,
                    [](Stage& s) {
                        s.Chain(53, {{1, "1,1,9,2"}, {2, "(255:90:90:100)"}, {3, "0.4"}});
                        CInstBase* d = s.Add(237);
                        s.Link(s.last, 0, d, 0);
                        s.Link(s.Str("Low pass,High pass,Band pass,Notch"), 0, d, 3);
                        // s.last is still the view part that the button is drawn with, so the list
                        // component is kept here for the gesture.
                        s.subject = d;
                    },
                    [](Stage& s) { return WhileModal(s.subject, 4, [] { return CWnd::GetCapture(); }); }});
    rows.push_back({"Text: its box; the in-place editor", false, false,
                    [](Stage& s) {
                        auto* t = static_cast<CInstTextEntry*>(s.Add(236, 1, 2));
                        CStringArray v;
                        v.Add("Low,Mid,High\r\nAttack 10 ms");
                        t->SetValueStrings(v);
                        t->SetSize(16, 8);
                        // With box set, OnPaint draws this component's schematic box and leaves
                        // the panel out.
                        s.box = t;
                    },
                    [](Stage& s) {
                        static_cast<CInstTextEntry*>(s.box)->OpenEdit();
                        Type("\rRelease");
                        return std::vector<Picture>{};
                    }});
    rows.push_back({"Code: its box; the editor with the language's colours", false, false,
                    [](Stage& s) {
                        auto* c = static_cast<CInstCode*>(s.Add(154, 1, 2));
                        c->SetSource("streamin in;\r\nstreamout out;\r\nfloat g = 0.5;\r\nout = in * g;");
                        c->SetSize(18, 8);
                        s.box = c;
                    },
                    [](Stage& s) {
                        CMouseEvent down;
                        down.m_code = 0;
                        // The event goes straight to the component with only its code filled in;
                        // Stage::Mouse would route it through the design's panel.
                        s.box->OnMouse(&down);
                        return std::vector<Picture>{};
                    }});
    rows.push_back({"Multi-line Edit: shown with its module; typed into", false, false,
                    [](Stage& s) {
                        auto* m = static_cast<CInstMultiLineEdit*>(s.Add(25, 0, 0));
                        m->m_text = "First line\r\nSecond line";
                        // The text is set before the view is shown, and the view is shown here
                        // because the gesture below needs m_pWnd.
                        m->OnShowView(&s, 0, 0, 4.0f);
                        s.box = m;
                    },
                    [](Stage& s) {
                        auto* m = static_cast<CInstMultiLineEdit*>(s.box);
                        m->m_pWnd->SetFocus();
                        Type("Third\r");
                        return std::vector<Picture>{};
                    }});
    rows.push_back({"Custom Dialog: a panel in a dialog of its own", true, true, [](Stage&) {},
                    [](Stage& s) {
                        auto* dlg = static_cast<CInstCustomDialog*>(s.Add(285));
                        CInstBase* face = s.Add(53);
                        // The face takes its view from the dialog component instead of gui, so it
                        // and the edit chained behind it appear in the dialog and not on the
                        // stage.
                        s.Link(dlg, 0, face, 0);
                        s.Link(s.Str("2,2,12,5"), 0, face, 1);
                        s.Link(s.Str("(255:200:120:40)"), 0, face, 2);
                        s.Link(s.Str("1"), 0, face, 3);
                        auto* edit = static_cast<CInstEditControl*>(s.Add(193));
                        s.Link(face, 0, edit, 0);
                        s.Link(s.Str("3,3,10,2"), 0, edit, 1);
                        edit->m_text = "A panel inside";
                        return WhileModal(dlg, 3, [dlg] { return dlg->m_pDialog; });
                    }});
    rows.push_back({"File Dialog and Colour Dialog: the file dialog; the colour dialog", true, true, [](Stage&) {},
                    [](Stage& s) {
                        std::vector<Picture> shown = WhileModal(s.Add(103), 0, [] { return TopLevel(CWnd::GetFocus()); });
                        // The second dialog starts only after the first has closed. Their order in
                        // the result decides the cells: file dialog left, colour dialog right.
                        for (Picture& p : WhileModal(s.Add(171), 0, [] { return TopLevel(CWnd::GetFocus()); }))
                            shown.push_back(std::move(p));
                        return shown;
                    }});
    return rows;
}

// The window system's dialogs, shown whatever the back end (headless, the rows' scripts play the
// user).
class ShownDialogs : public kv::wnd::DialogProvider {
public:
    int ChooseFile(const kv::wnd::FileRequest& request, CString* path) override {
        // The request and the result pass through unchanged, so a component gets the same answer
        // as from the real dialog.
        return kv::wnd::RunFileDialog(request, path);
    }
    int ChooseColour(const kv::wnd::ColourRequest& request, COLORREF* colour) override {
        return kv::wnd::RunColourDialog(request, colour);
    }
    int Ask(const char* text, const char* caption, UINT type, HWND owner) override {
        return kv::wnd::RunMessageBox(text, caption, type, owner);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<Row> all = Rows(), rows;
    std::string outPath = "controlsheet.png";
    // By default the count is that of all rows, so FIRST alone means from there to the end; the
    // loop below stops at the last row.
    int first = 0, count = int(all.size());
    const std::string usage = "usage: kv_controlsheet [--x11] [OUT.png [FIRST [COUNT]]]\n"
                              "  draws the windows the panel's controls, text boxes and dialogs open to OUT.png\n"
                              "  (default controlsheet.png); FIRST and COUNT pick rows (FIRST from 0 to " +
                              std::to_string(all.size() - 1) + ", COUNT from 1 to " + std::to_string(all.size()) +
                              ")\n"
                              "  --x11   open the windows on the X server and read them back from it\n";
    kvcli::Args args("kv_controlsheet", usage.c_str());
    args.Flag("--x11", &g_x11);
    args.Positional("picture", &outPath);
    args.PositionalInt("first row", &first, 0, int(all.size()) - 1);
    args.PositionalInt("row count", &count, 1, int(all.size()));
    const int parsed = args.Parse(argc, argv);
    // A result of 0 or more is an exit code to leave with; a negative one means the arguments were
    // read and the work goes on.
    if (parsed >= 0) return parsed;
    const char* out = outPath.c_str();
    kv::MessageSink::SetQuiet(true);
    if (g_x11) {
        // Two things must succeed: the connection that reads pixels back, and the window system's
        // own X11 back end.
        if (!sheetx::Open() || !kv::wnd::Init(kv::wnd::BackendKind::X11))
            return args.Fail(kvcli::kExitDisplay, "no X display");
    }
    // Lives in main's scope, so the provider outlasts every stage that may open a dialog.
    ShownDialogs dialogs;
    kv::wnd::SetDialogProvider(&dialogs);
    // Modal rows are skipped after counting: with --x11, FIRST 1 and COUNT 3 cover rows 1 to 3,
    // but row 2 is modal, so two are drawn.
    for (int i = first; i < int(all.size()) && i < first + count; ++i)
        if (!g_x11 || !all[size_t(i)].modal) rows.push_back(all[size_t(i)]);
    Sheet sheet(int(rows.size()));
    int row = 0;
    for (const Row& r : rows) {
        // Each row starts from a reset back end and a new Stage with its own synth. The old stage
        // is destroyed at the end of its pass, before the next reset.
        if (!g_x11) Headless::Reset();
        Stage stage;
        r.build(stage);
        stage.Invalidate(FALSE);
        Settle();
        const Picture rest = Grab(&stage);
        std::vector<Picture> over = r.act(stage);
        // The gesture may have changed the stage without asking for a repaint, so it is
        // invalidated and settled again before the second grab.
        stage.Invalidate(FALSE);
        Settle();
        const Picture used = Grab(&stage);
        std::string caption = r.name;
        const size_t cut = caption.find(": ");
        const std::string use = cut == std::string::npos ? caption : caption.substr(cut + 2);
        if (r.alone) {
            // Dialogs of their own, one a cell.
            for (size_t k = 0; k < over.size() && k < 2; ++k)
                sheet.Put(row, int(k), k == 0 ? caption.substr(0, cut).c_str() : use.c_str(), over[k], {});
        } else {
            sheet.Put(row, 0, (caption.substr(0, cut) + ", at rest").c_str(), rest, {});
            sheet.Put(row, 1, use.c_str(), used, over);
        }
        // Counts the rows drawn and is the next row's place on the sheet, so it can differ from
        // the row numbers given as FIRST and COUNT.
        row++;
    }
    if (!sheet.Save(out)) return args.Fail(kvcli::kExitOutput, "cannot write %s", out);
    std::printf("%s: %d rows\n", out, row);
    return 0;
}
