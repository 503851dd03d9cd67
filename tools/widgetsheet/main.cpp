// Contact sheet of the controls: every widget at rest and in use, drawn on the headless back end,
// to one PNG:  kv_widgetsheet [out.png]
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "platform/textview/textview.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"
#include "platform/x11/headless.h"
#include "platform/x11/menu.h"
#include "tools/cli/cli.h"

using kv::wnd::Headless;

namespace {

// Draws a fixed series of control pictures and saves them as one PNG. Each picture is built on a
// fresh panel window in the headless window system, brought into the wanted state by calls or
// simulated input, and copied pixel by pixel onto the sheet at a place given by its running index.
// Menus, drop lists and dialogs are windows of their own, so their pixels are saved on the panel
// while they are open and laid over the picture afterwards. Those that block while open are driven
// by a script queued beforehand, which must also close them.
const int kSheetWidth = 1240, kSheetHeight = 1450;
const int kCell = 300;  // width of a cell; four cells a row

class Sheet {
public:
    Sheet() : m_bitmap(kSheetWidth, kSheetHeight, Gdiplus::PixelFormat32bppPARGB), m_g(&m_bitmap), m_dc(&m_g) {
        m_g.Clear(Gdiplus::Color(255, 214, 218, 224));
    }
    // Copies a window of ours (with its children) onto the sheet.
    void Paste(HWND wnd, int x, int y) {
        CWnd* w = CWnd::FromHandle(wnd);
        if (!w) return;
        CRect r;
        w->GetClientRect(r);
        for (int j = 0; j < r.Height() && y + j < kSheetHeight; ++j)
            for (int i = 0; i < r.Width() && x + i < kSheetWidth; ++i)
                m_bitmap.SetPixel(x + i, y + j, Gdiplus::Color(Headless::Pixel(wnd, i, j)));
    }
    // pixels holds w * h values row by row, as Panel::Keep stores them: in a layer 100 wide,
    // column 3 of row 2 is entry 203. All four edges are clipped, because a layer may start left
    // of or above its panel.
    void Put(const std::vector<Gdiplus::ARGB>& pixels, int w, int h, int x, int y) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (x + i >= 0 && y + j >= 0 && x + i < kSheetWidth && y + j < kSheetHeight)
                    m_bitmap.SetPixel(x + i, y + j, Gdiplus::Color(pixels[size_t(j * w + i)]));
    }
    void Caption(const char* text, int x, int y) {
        m_dc.SetBkMode(TRANSPARENT);
        m_dc.SetTextColor(RGB(40, 40, 40));
        m_dc.TextOut(x, y, text, int(strlen(text)));
    }
    bool Save(const char* path) {
        CLSID png;
        if (!PngEncoder(&png)) return false;
        std::wstring wide(path, path + strlen(path));
        return m_bitmap.Save(wide.c_str(), &png) == Gdiplus::Ok;
    }

private:
    // Looks the encoder up by MIME type because Bitmap::Save wants its class id. If none matches,
    // clsid is left unset and Save reports failure.
    static bool PngEncoder(CLSID* clsid) {
        UINT n = 0, size = 0;
        Gdiplus::GetImageEncodersSize(&n, &size);
        std::vector<Gdiplus::ImageCodecInfo> codecs(n);
        Gdiplus::GetImageEncoders(n, size, codecs.data());
        for (const auto& c : codecs)
            if (std::wstring(c.MimeType) == L"image/png") {
                *clsid = c.Clsid;
                return true;
            }
        return false;
    }
    // Declaration order matters: m_g is built on m_bitmap and m_dc on m_g, and members are
    // constructed in this order and destroyed in reverse.
    Gdiplus::Bitmap m_bitmap;
    Gdiplus::Graphics m_g;
    CDC m_dc;
};

// A panel of a cell: a top-level window the controls of one picture sit on. Windows of their
// own that show over it (menus, lists, dialogs) are kept as layers while they show.
class Panel : public CWnd {
public:
    struct Layer {
        int x, y, w, h;
        std::vector<Gdiplus::ARGB> pixels;
    };
    bool Open(int w, int h, COLORREF face = RGB(240, 240, 240)) {
        return CreateEx(0, AfxRegisterWndClass(0, nullptr, ::CreateSolidBrush(face)), "", WS_POPUP | WS_VISIBLE, 40,
                        40, w, h, nullptr, nullptr) != FALSE;
    }
    // Copies the pixels at once, since the window is usually closed before Cell draws the layers.
    // The position is stored relative to the panel: a window at screen (50, 50) over a panel at
    // (40, 40) becomes a layer at (10, 10). A null window is ignored.
    void Keep(CWnd* w) {
        if (!w) return;
        CRect r, me;
        w->GetWindowRect(r);
        GetWindowRect(me);
        Layer l{r.left - me.left, r.top - me.top, r.Width(), r.Height(), {}};
        for (int y = 0; y < l.h; ++y)
            for (int x = 0; x < l.w; ++x) l.pixels.push_back(Headless::Pixel(w->m_hWnd, x, y));
        layers.push_back(std::move(l));
    }
    std::vector<Layer> layers;
};

// Where a picture goes: small ones four to a row, then the dialogs two to a row.
const int kSmallRows = 3;
// Index 5 is column 1 of row 1, at (320, 220). Index 12 is the first big place, at (10, 640), and
// index 14 starts the next big row, at (10, 1040). A small picture with its 18-pixel caption strip
// has to fit the row step of 210, a big one the step of 400.
POINT Place(int index) {
    if (index < 4 * kSmallRows) return POINT{10 + (index % 4) * (kCell + 10), 10 + (index / 4) * 210};
    int big = index - 4 * kSmallRows;
    return POINT{10 + (big % 2) * 2 * (kCell + 10), 10 + kSmallRows * 210 + (big / 2) * 400};
}

// A cell: its caption, and the picture of what the setup built on a panel.
void Cell(Sheet& sheet, int index, const char* caption, int w, int h, const std::function<void(Panel&)>& setup) {
    POINT at = Place(index);
    int x = at.x, y = at.y;
    // Each picture starts from a reset window system, so that input state set up for the previous
    // one does not carry over.
    Headless::Reset();
    Panel panel;
    // On failure the place stays empty; the caller has already used up the index, so later
    // pictures do not move.
    if (!panel.Open(w, h)) return;
    setup(panel);
    // Handles waiting messages, paints among them, before the pixels are read.
    kv::wnd::Pump();
    sheet.Caption(caption, x, y);
    sheet.Paste(panel.m_hWnd, x, y + 18);
    // Layers go on after the panel, in the order they were kept, so a later one covers an earlier
    // one.
    for (const Panel::Layer& l : panel.layers) sheet.Put(l.pixels, l.w, l.h, x + l.x, y + 18 + l.y);
    panel.DestroyWindow();
}

void Press(UINT vk, bool shift = false) {
    if (shift) Headless::KeyDown(VK_SHIFT);
    Headless::KeyDown(vk);
    Headless::KeyUp(vk);
    if (shift) Headless::KeyUp(VK_SHIFT);
}

class Edit : public CEdit {};

// Each picture takes the next index, so the order of calls decides the layout. The controls are
// static because Cell copies the panel after the setup has returned, when local ones would be
// gone. Destroying the panel destroys their windows, which lets the next picture create them
// again.
struct Pictures {
    Sheet& sheet;
    int next = 0;

    void Edits() {
        static Edit a, b;
        Cell(sheet, next++, "edit: at rest, and with a selection", kCell, 120, [](Panel& p) {
            a.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 280, 34), &p, 1);
            a.SetWindowText("Cut-off frequency");
            b.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 50, 280, 74), &p, 2);
            b.SetWindowText("A selected part, with the caret");
            b.SetFocus();
            // Characters 2 up to but not including 15 are "selected part".
            b.SetSel(2, 15);
        });
        Cell(sheet, next++, "edit: read-only, disabled, scrolled", kCell, 120, [](Panel& p) {
            a.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, CRect(10, 10, 280, 34), &p, 1);
            a.SetWindowText("Read-only text");
            b.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 50, 140, 74), &p, 2);
            b.SetWindowText("Disabled");
            b.EnableWindow(FALSE);
            static Edit c;
            c.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(150, 50, 280, 74), &p, 3);
            c.SetFocus();
            // Typed keys go to the window with the focus, so SetFocus has to come first. Typing
            // leaves the caret at the end, which scrolls the narrow field.
            Headless::Type("a long line that scrolls to its end");
        });
        Cell(sheet, next++, "edit: several lines, selection over a line end", kCell, 160, [](Panel& p) {
            a.Create(WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, CRect(10, 10, 280, 150), &p, 1);
            a.SetWindowText("First line\r\nSecond line\twith a tab\r\nThird line\r\n\r\nFifth");
            a.SetFocus();
            // The range runs over the line break: "line" at 6 to 9, the CR and LF at 10 and 11,
            // then "Second l" up to 19.
            a.SetSel(6, 20);
        });
    }

    void Buttons() {
        static CButton a, b, c, d, e, f;
        static CStatic label;
        Cell(sheet, next++, "buttons: default, plain, focused, pressed, disabled", kCell, 150, [](Panel& p) {
            a.Create("OK", WS_VISIBLE | BS_DEFPUSHBUTTON, CRect(10, 10, 90, 36), &p, 1);
            b.Create("Cancel", WS_VISIBLE, CRect(100, 10, 180, 36), &p, 2);
            c.Create("&Apply", WS_VISIBLE, CRect(190, 10, 270, 36), &p, 3);
            d.Create("Pressed", WS_VISIBLE, CRect(10, 46, 90, 72), &p, 4);
            e.Create("Disabled", WS_VISIBLE, CRect(100, 46, 180, 72), &p, 5);
            e.EnableWindow(FALSE);
            f.Create("Check box", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(190, 46, 290, 72), &p, 6);
            f.SetCheck(BST_CHECKED);
            label.Create("Static text wraps at words when its line is full.", WS_VISIBLE, CRect(10, 84, 200, 140), &p);
            c.SetFocus();
            // No release follows, so the button is still held down when the picture is taken.
            Headless::MouseDown(d.m_hWnd, 0, 10, 10);
        });
    }

    void Lists() {
        static CListBox list;
        static CComboBox closed, open;
        Cell(sheet, next++, "list box: focused selection, scroll bar", kCell, 150, [](Panel& p) {
            list.Create(WS_VISIBLE | WS_BORDER | LBS_NOTIFY, CRect(10, 10, 200, 140), &p, 1);
            for (const char* s : {"Sine", "Square", "Sawtooth", "Triangle", "Noise", "Pulse", "Ramp", "Step",
                                  "Random", "Sample and hold", "Envelope"})
                list.AddString(s);
            list.SetFocus();
            list.SetCurSel(3);
            // Comes after SetCurSel, which may itself scroll the list to show the selection. With
            // "Sine" scrolled out, the scroll bar is shown away from its top.
            list.SetTopIndex(1);
        });
        Cell(sheet, next++, "drop lists: closed and focused, open", kCell, 180, [](Panel& p) {
            closed.Create(WS_VISIBLE, CRect(10, 10, 140, 32), &p, 1);
            open.Create(WS_VISIBLE, CRect(150, 10, 280, 32), &p, 2);
            for (CComboBox* c : {&closed, &open})
                for (const char* s : {"Low pass", "High pass", "Band pass", "Notch"}) c->AddString(s);
            closed.SetCurSel(0);
            open.SetCurSel(2);
            closed.SetFocus();
            open.ShowDropDown();
            // Moves over an entry of the open list; the pump lets the list repaint before its
            // pixels are kept.
            Headless::MouseMove(open.DroppedList()->m_hWnd, 20, 30);
            kv::wnd::Pump();
            p.Keep(open.DroppedList());
        });
    }

    void TextViews() {
        static CCrystalTextBuffer buffer;
        static CCrystalEditView view;
        Cell(sheet, next++, "text view: colours, tabs, selection, caret", kCell, 160, [](Panel& p) {
            buffer.SetText("; a comment\r\nmovaps xmm0, in0\r\n\tmulps xmm0, xmm1\r\nlabel:\r\n\tjmp label");
            view.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, kCell, 160), &p, 3);
            view.AttachToBuffer(&buffer);
            // Spans are character offsets with an exclusive end: "; a comment" gives 0 to 11. They
            // are added word by word, so they are not in order of position; the "label" that
            // starts a line comes after the "jmp" that follows it in the text.
            view.SetColouring([](const CString& text, std::vector<TEXTCOLOURSPAN>* spans) {
                std::string t = text.str();
                spans->push_back({0, int(t.find('\r')), RGB(0, 128, 0)});
                for (const char* word : {"movaps", "mulps", "jmp"})
                    for (size_t at = t.find(word); at != std::string::npos; at = t.find(word, at + 1))
                        spans->push_back({int(at), int(at + strlen(word)), RGB(0, 0, 255)});
                for (size_t at = t.find("label"); at != std::string::npos; at = t.find("label", at + 1))
                    spans->push_back({int(at), int(at + 5), RGB(160, 0, 0)});
            });
            view.SetFocus();
            // Points are column and line, counted from 0: the selection starts at "xmm0" in the
            // second line and ends after the tab and "mul" in the third.
            view.SetSelection(CPoint(7, 1), CPoint(4, 2));
        });
        Cell(sheet, next++, "text view drawn without a window", kCell, 100, [](Panel& p) {
            static CCrystalTextView render;
            buffer.SetText("Text drawn into a DC\r\nwith a drawing area.");
            render.AttachToBuffer(&buffer);
            p.UpdateWindow();  // the panel's own paint first
            CClientDC dc(&p);
            CRect area(10, 10, 290, 90);
            dc.IntersectClipRect(area);
            render.SetDrawingArea(&area);
            render.OnDraw(&dc);
            // render and buffer are static but area is local, so the pointer to it is cleared
            // before the setup returns.
            render.SetDrawingArea(nullptr);
            render.DetachFromBuffer();
        });
    }

    // A dialog shows on its own: the script keeps its picture on the panel, then closes it.
    void Dialog(const char* caption, int w, int h, std::function<void()> run, std::function<void(CWnd*)> act) {
        Cell(sheet, next++, caption, w, h, [&](Panel& p) {
            p.ShowWindow(SW_HIDE);
            Panel* panel = &p;
            // run blocks until the dialog closes, so the script must be queued before it. The
            // script holds its own copies of panel and act.
            Headless::Script([panel, act] {
                // The dialog is found as the parent of the focused control, so one of its controls
                // must have the focus.
                CWnd* dlg = CWnd::GetFocus() ? CWnd::GetFocus()->GetParent() : nullptr;
                if (dlg && act) act(dlg);
                kv::wnd::Pump();
                CRect r, pr;
                dlg->GetWindowRect(r);
                // Puts the panel at the dialog's top left corner, so that Keep stores the layer at
                // (0, 0). The panel shrinks to one pixel, so its own face does not show around the
                // dialog; the layer takes its size from the dialog, not from w and h.
                panel->MoveWindow(r.left, r.top, 1, 1);
                panel->Keep(dlg);
                // Must follow Keep: closing the dialog takes its pixels away and lets run return.
                Press(VK_ESCAPE);
            });
            run();
            p.ShowWindow(SW_SHOW);
        });
    }

    void Dialogs() {
        // Skips the unused small places, so the first dialog gets index 12 even when fewer small
        // pictures came before.
        next = std::max(next, 4 * kSmallRows);
        static std::string folder;
        folder = "/tmp/kvsheetXXXXXX";
        // mkdtemp replaces the six X's in place, which is why the template is assigned anew on
        // each call. If it fails, all three dialogs are left out.
        if (!mkdtemp(&folder[0])) return;
        for (const char* f : {"bass.wav", "drums.wav", "lead.wav", "notes.txt"}) fclose(fopen((folder + "/" + f).c_str(), "w"));
        mkdir((folder + "/presets").c_str(), 0700);
        Dialog("file dialog (save), a file chosen", 540, 350,
               [] {
                   kv::wnd::FileRequest r;
                   r.open = false;
                   r.filter = "Sounds (*.wav)|*.wav|All files (*.*)|*.*||";
                   r.initialDir = folder.c_str();
                   r.fileName = "filename";
                   CString path;
                   kv::wnd::RunFileDialog(r, &path);
               },
               [](CWnd* dlg) {
                   CListBox* list = dynamic_cast<CListBox*>(static_cast<CDialog*>(dlg)->GetDlgItem(12));
                   // Aims at the third row: with rows 16 high, y is 36, inside 32 to 47. The click
                   // is skipped when control 12 is not a list box.
                   if (list) Headless::Click(list->m_hWnd, 0, 20, 2 * list->GetItemHeight() + 4);
               });
        Dialog("colour dialog", 420, 260,
               [] {
                   kv::wnd::ColourRequest r;
                   r.initial = RGB(230, 120, 40);
                   COLORREF c;
                   kv::wnd::RunColourDialog(r, &c);
               },
               nullptr);
        Dialog("message box (OK, Cancel)", 440, 160,
               [] {
                   kv::wnd::RunMessageBox("bass.wav already exists.\nDo you want to replace it?", "Save As",
                                          MB_OKCANCEL, nullptr);
               },
               nullptr);
        system(("rm -rf '" + folder + "'").c_str());
    }

    void Menus() {
        static CMenu menu;
        Cell(sheet, next++, "popup menu with an open submenu", kCell, 180, [](Panel& p) {
            menu.DestroyMenu();
            menu.CreatePopupMenu();
            CMenu sub;
            sub.CreatePopupMenu();
            sub.AppendMenu(MF_STRING, 201, "Alpha");
            sub.AppendMenu(MF_STRING | MF_CHECKED, 202, "Beta");
            menu.AppendMenu(MF_STRING, 101, "&Open\tCtrl+O");
            menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.m_hMenu), "&More");
            // The submenu now belongs to menu. Clearing the handle keeps the destructor of sub
            // from destroying it when the setup returns.
            sub.m_hMenu = nullptr;
            menu.AppendMenu(MF_SEPARATOR);
            menu.AppendMenu(MF_STRING | MF_GRAYED, 103, "Greyed");
            menu.AppendMenu(MF_STRING | MF_CHECKED, 104, "Checked");
            Panel* panel = &p;
            // Queued first because TrackPopupMenu returns only when the menu closes. The open menu
            // holds the mouse capture, which is how the script finds it.
            Headless::Script([panel] {
                CWnd* root = CWnd::GetCapture();
                // The first Down selects Open, the second More, and Right opens the submenu.
                Press(VK_DOWN), Press(VK_DOWN), Press(VK_RIGHT);
                CRect r;
                root->GetWindowRect(r);
                panel->Keep(root);
                // Finds the submenu by a point 5 pixels right of the root menu and 25 below its
                // top, so it relies on the submenu opening on that side.
                panel->Keep(CWnd::WindowFromPoint(CPoint(r.right + 5, r.top + 25)));
                // One Escape closes the submenu, the other the root menu.
                Press(VK_ESCAPE), Press(VK_ESCAPE);
            });
            menu.TrackPopupMenu(0, 50, 50, &p);
        });
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string outPath = "widgetsheet.png";
    kvcli::Args args("kv_widgetsheet", "usage: kv_widgetsheet [OUT.png]\n"
                                       "  draws every control at rest and in use to OUT.png (default widgetsheet.png)\n");
    args.Positional("picture", &outPath);
    const int parsed = args.Parse(argc, argv);
    // A result of 0 or more is an exit status to return at once; a negative one means go on.
    if (parsed >= 0) return parsed;
    const char* out = outPath.c_str();
    kv::MessageSink::SetQuiet(true);
    Sheet sheet;
    Pictures pictures{sheet};
    pictures.Edits();
    pictures.Buttons();
    pictures.Lists();
    pictures.TextViews();
    pictures.Menus();
    // Dialogs come last because they move the index on to the big places, where any later small
    // picture would land as well.
    pictures.Dialogs();
    // The sheet holds copied pixels and no windows, so it can still be saved after the shutdown.
    kv::wnd::Shutdown();
    if (!sheet.Save(out)) {
        return args.Fail(kvcli::kExitOutput, "cannot write %s", out);
    }
    printf("%s\n", out);
    return 0;
}
