// Shared pieces of the control, text, bitmap and dialog tests.
#include "tests/guicontrols/gui_fixture.h"

#include <algorithm>
#include <memory>

namespace gt {

namespace {
// Pin k sits at y = 1 + 2k, inputs at x = 0 and outputs at x = 4. The longer list sets the height:
// two pins give 6, with the last pin at y = 3. The static list owns each symbol until the process
// ends, so no Tap outlives its symbol.
CSymbol* MakeSymbol(const std::vector<int>& out, const std::vector<int>& in) {
    static std::vector<std::unique_ptr<CSymbol>> keep;
    auto* s = new CSymbol();
    s->m_typeId = 900;
    s->SetBounds(0, 0, 6, 2 + 2 * float(std::max(in.size(), out.size())));
    for (size_t k = 0; k < in.size(); k++) s->AddInput(in[k], 0, 1 + 2 * float(k), "");
    for (size_t k = 0; k < out.size(); k++) s->AddOutput(out[k], 4, 1 + 2 * float(k), "");
    keep.emplace_back(s);
    return s;
}
}  // namespace

bool EditorWnd::Open(int width, int height) {
    return CreateEx(0, nullptr, "editor", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr) != FALSE;
}

// GDI+ measures a region through a Graphics, so a one-pixel bitmap supplies one, with no window
// needed.
void EditorWnd::GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) {
    Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&scratch);
    region->GetBounds(bounds, &g);
}

// The low word of wp is the command id that the pending menu callback receives.
BOOL EditorWnd::OnCommand(WPARAM wp, LPARAM lp) {
    menu.Fire(LOWORD(wp));
    return CWnd::OnCommand(wp, lp);
}

BOOL EditorWnd::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
    const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lp);
    if (hdr) notifies.push_back(std::to_string(hdr->idFrom) + ":" + std::to_string(hdr->code));
    return CWnd::OnNotify(wp, lp, result);
}

void GuiTest::SetUp() {
    Headless::Reset();
    pt::PanelTest::SetUp();
    ASSERT_TRUE(editor.Open());
    m_synth->m_pEditorWnd = &editor;
    m_synth->m_pCurrentModule = root;
    gui->SetModuleSize(40, 30);
    gui->FitViewToModule();
}

// The panel goes first, while the editor window that the engine points to still exists; the
// windowing layer shuts down last.
void GuiTest::TearDown() {
    pt::PanelTest::TearDown();
    if (editor.m_hWnd) editor.DestroyWindow();
    kv::wnd::Shutdown();
}

Tap* GuiTest::AddTap(std::vector<int> outCodes, std::vector<int> inCodes) {
    auto* t = new Tap(m_synth, design, MakeSymbol(outCodes, inCodes));
    design->GetSchematic()->AddComponent(t);
    return t;
}

// With m_viewX = 1, x = 2 becomes 10 + 1 + 2 = 13 squares, which matches Px(2) = 8 * 13 = 104
// pixels.
void GuiTest::Mouse(int code, float x, float y) {
    CMouseEvent e;
    e.m_code = code;
    e.m_zoom = 8;
    e.m_x = e.m_panelX = 10 + gui->m_viewX + x;
    e.m_y = e.m_panelY = 10 + gui->m_viewY + y;
    design->OnMouse(&e);
}

Gdiplus::ARGB GuiTest::PanelPixel(int x, int y) { return PixelOf(Render(), x, y); }

void Press(UINT vk, const char* chars) {
    Headless::KeyDown(vk, chars);
    Headless::KeyUp(vk);
}

CRect ChildRect(CWnd& parent, int id) {
    CRect r(0, 0, 0, 0);
    if (CWnd* child = parent.GetDlgItem(id)) {
        child->GetWindowRect(&r);
        // GetWindowRect answers in screen coordinates.
        parent.ScreenToClient(&r);
    }
    return r;
}

// A null bitmap or a point outside it reads as 0, so CountOther counts such pixels as different
// from any colour but 0.
Gdiplus::ARGB PixelOf(Gdiplus::Bitmap* b, int x, int y) {
    Gdiplus::Color c;
    if (!b || b->GetPixel(x, y, &c) != Gdiplus::Ok) return 0;
    return c.GetValue();
}

// The right and bottom edges are exclusive: left 2, right 5 covers three columns.
int CountOther(Gdiplus::Bitmap* b, int left, int top, int right, int bottom, Gdiplus::ARGB colour) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += PixelOf(b, x, y) != colour;
    return n;
}

// The caller owns the bitmap. Clear replaces alpha too, so a translucent colour is stored
// unblended.
Gdiplus::Bitmap* Solid(int width, int height, Gdiplus::ARGB colour) {
    auto* b = new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(b);
    g.Clear(Gdiplus::Color(colour));
    return b;
}

}  // namespace gt
