// Shared pieces of the panel tests.
#include "tests/panel/panel_fixture.h"
#include "platform/gdiplus/gdiplus.h"

namespace pt {

// Probe notes what reaches it on a View chain and then hands the same call to its base class, so
// whatever is linked below it still gets its turn. Its hit test and cursor queries answer from its
// own area first and fall back to the base outside it. The fixture builds the engine's design
// module and its panel in SetUp, which has to run before AddProbe or Text can place anything in
// that design.
Probe::Probe(CSynth* synth, CInstCustom* parent, BYTE x, BYTE y)
    : CInstGuiViewBase(synth, parent, GetSymbol(132), x, y) {}

void Probe::L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in,
                     CInstBase* item, CAreaF* viewArea) {
    // The view area is copied by value, because the pointer belongs to the running draw pass;
    // hasView tells a null pointer from an area of zeros.
    draws.push_back({id, originX, originY, scale, viewArea != nullptr, viewArea ? *viewArea : CAreaF()});
    if (fill && g) {
        Gdiplus::SolidBrush brush{Gdiplus::Color(fill)};
        // Squares become pixels as scale * position - origin: at scale 8 and origin -24, square 0
        // lands on pixel 24.
        g->FillRectangle(&brush, scale * area.x - originX, scale * area.y - originY, scale * area.width,
                         scale * area.height);
    }
    CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
}

void Probe::L2R_MouseEvent(int id, CMouseEvent* event, int in) {
    mice.push_back({event->m_code, event->m_x, event->m_y, event->m_panelX, event->m_panelY});
    // Set before the base call, so the components below already see the record as handled.
    if (handle) event->m_handled = 1;
    CInstGuiViewBase::L2R_MouseEvent(id, event, in);
}

bool Probe::L2R_MouseHitTest(int edit, int id, float x, float y, int in) {
    hitEditFlags.push_back(edit);
    if (x >= area.x && x <= area.x + area.width && y >= area.y && y <= area.y + area.height) return true;
    return CInstGuiViewBase::L2R_MouseHitTest(edit, id, x, y, in);
}

int Probe::L2R_GetMouseCursor(int id, int in, float x, float y) {
    if (x >= area.x && x <= area.x + area.width && y >= area.y && y <= area.y + area.height) return cursor;
    return CInstGuiViewBase::L2R_GetMouseCursor(id, in, x, y);
}

void Window::GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) {
    // Region bounds need a Graphics to be measured against; one pixel is enough, as nothing is
    // drawn.
    Gdiplus::Bitmap bitmap(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    region->GetBounds(bounds, &g);
}

void PanelTest::SetUp() {
    ModuleTest::SetUp();
    root = m_synth->m_pRootModule;
    design = static_cast<CInstCustom*>(Place(root, 1, 10, 10));
    gui = dynamic_cast<CInstModuleGUI*>(Place(design, 16, 2, 2));
    ASSERT_NE(gui, nullptr);
}

CInstBase* PanelTest::Text(CInstCustom* m, const char* text) {
    CInstBase* s = Place(m, 88, 0, 0);
    CStringArray values;
    values.Add(text);
    s->SetValueStrings(values);
    return s;
}

Probe* PanelTest::AddProbe(CInstCustom* m) {
    Probe* p = new Probe(m->m_pSynth, m);
    m->GetSchematic()->AddComponent(p);
    return p;
}

}  // namespace pt
