// The editor on an X server (started by tests/wnd/xvfb.sh): a design file opened in the editor
// window, a link dragged with the pointer through XTest, and the design changed by it; an item of
// a module's front panel dragged on the panel in the same way.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "editor/PanelEditor.h"
#include "editor/PanelItemRef.h"
#include "editor/SchematicWnd.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "tests/editor/editor_fixture.h"
#include "tests/wnd/x11_fixture.h"

using namespace edtest;

namespace {

class EditorX11Test : public X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        char tmpl[] = "/tmp/kv-editor-x11-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        delete wnd;
        delete synth;
        X11Fixture::TearDown();
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }

    CPoint ScreenPoint(CInstBase* comp, int connector) {
        CSchematicModifier& mod = wnd->GetModifier();
        Gdiplus::PointF c = mod.PlaneToClient(CItemRef(comp).GetConnectorCentre(connector, mod.GetZoom()));
        CPoint p(int(c.X), int(c.Y));
        wnd->ClientToScreen(&p);
        return p;
    }
    // The pointer moved and its button pressed or released, each served until the window has
    // seen it.
    bool MoveSeen(CPoint screen) {
        XTestFakeMotionEvent(other, -1, screen.x, screen.y, CurrentTime);
        XFlush(other);
        CPoint client = screen;
        wnd->ScreenToClient(&client);
        return PumpUntil([&] { return wnd->m_currentPoint == client; });
    }
    bool ButtonSeen(bool down, const std::function<bool()>& seen) {
        XTestFakeButtonEvent(other, 1, down ? True : False, CurrentTime);
        XFlush(other);
        return PumpUntil(seen);
    }
    // The screen point of a point of the module's front panel (grid squares of the panel).
    CPoint PanelScreenPoint(CInstCustom* module, float x, float y) {
        CSchematicModifier& mod = wnd->GetModifier();
        const float z = mod.GetZoom();
        CPanelEditor overlay;
        overlay.SetModule(CItemRef(module));
        const Gdiplus::PointF c = overlay.PanelToClient(Gdiplus::PointF(x * z, y * z), z);
        float ox = 0, oy = 0;
        mod.GetViewOrigin(&ox, &oy);
        CPoint p(int(c.X - ox), int(c.Y - oy));
        wnd->ClientToScreen(&p);
        return p;
    }

    std::string dir;
    CSynth* synth = nullptr;
    CSchematicWnd* wnd = nullptr;
};

CInstBase* ByCaption(CInstCustom* m, const char* caption, int outputs) {
    CSchematic* s = m->GetSchematic();
    for (int i = 0; i < s->GetCount(); i++)
        if (s->GetAt(i)->m_caption == caption && s->GetAt(i)->GetOutputCount() == outputs) return s->GetAt(i);
    return nullptr;
}

}  // namespace

TEST_F(EditorX11Test, ALinkDraggedWithThePointerChangesTheDesign) {
    // The effect design: Left and Right inputs, each linked to the output of its name.
    const std::string file = dir + "/effect.bin";
    ASSERT_EQ(std::system((std::string(KV_MKDESIGN) + " --effect --out " + file + " >/dev/null").c_str()), 0);
    synth = new CSynth();
    CInstCustom* design = LoadDesignFile(synth, file);
    ASSERT_NE(design, nullptr);
    CInstBase* leftIn = ByCaption(design, "Left", 1);
    CInstBase* rightOut = ByCaption(design, "Right", 0);
    ASSERT_TRUE(leftIn && rightOut);
    ASSERT_EQ(design->GetSchematic()->GetLinkCount(), 2);
    ASSERT_EQ(rightOut->GetInput(0)->GetLinkCount(), 1);

    synth->SetCurrentModule(design, nullptr, 0, 0, 10.0f);
    wnd = new CSchematicWnd();
    ASSERT_TRUE(wnd->CreateEx(0, nullptr, "Editor", WS_POPUP | WS_VISIBLE, 20, 30, 700, 500, nullptr, nullptr));
    wnd->SetSynth(synth);
    // Shown once the schematic's background is on the screen.
    const unsigned long native = kv::wnd::NativeId(wnd->m_hWnd);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(native, 3, 3) != 0; }));
    const Bytes before = SaveBytes(design);

    // From Left's output to Right's input, in steps, as a hand moves.
    const CPoint from = ScreenPoint(leftIn, leftIn->GetInputCount());
    const CPoint to = ScreenPoint(rightOut, 0);
    ASSERT_TRUE(MoveSeen(from));
    ASSERT_TRUE(ButtonSeen(true, [&] { return wnd->m_bLinkDrag; }));
    for (int i = 1; i <= 6; i++)
        ASSERT_TRUE(MoveSeen(CPoint(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6)));
    XTestFakeButtonEvent(other, 1, False, CurrentTime);
    XFlush(other);
    ASSERT_TRUE(PumpUntil([&] { return design->GetSchematic()->GetLinkCount() == 3; }))
        << "links: " << design->GetSchematic()->GetLinkCount();

    ASSERT_EQ(rightOut->GetInput(0)->GetLinkCount(), 2);
    EXPECT_EQ(rightOut->GetInput(0)->GetLink(1)->m_pOut->m_pOwner, leftIn);
    const auto& done = wnd->GetHistory().GetDone();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_STREQ(done.back()->GetName(), "CActAddLink");
    EXPECT_NE(SaveBytes(design), before);

    // Undone, the design is as it was read.
    done.back()->Undo();
    EXPECT_EQ(design->GetSchematic()->GetLinkCount(), 2);
    EXPECT_EQ(SaveBytes(design), before);
}

TEST_F(EditorX11Test, APanelItemDraggedWithThePointerMovesOnThePanel) {
    synth = new CSynth();
    auto* design = static_cast<CInstCustom*>(AddComponentTo(synth->m_pRootModule, kModule, 10, 10));
    ASSERT_NE(design, nullptr);
    const PanelModule panel = AddPanelModule(design, 4, 4);
    synth->SetCurrentModule(design, nullptr, 0, 0, 10.0f);
    wnd = new CSchematicWnd();
    ASSERT_TRUE(wnd->CreateEx(0, nullptr, "Editor", WS_POPUP | WS_VISIBLE, 20, 30, 700, 500, nullptr, nullptr));
    wnd->SetSynth(synth);
    // The module selected with its panel shown: the panel is open for editing in place.
    wnd->GetModifier().SelectItem(CItemRef(panel.module), true);
    CItemRef(panel.module).TogglePanelShown();
    wnd->RepaintAll();
    const unsigned long native = kv::wnd::NativeId(wnd->m_hWnd);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(native, 3, 3) != 0; }));
    const Bytes before = SaveBytes(design);
    const Gdiplus::RectF start = CPanelItemRef(panel.items[1]).GetArea();

    // "two" taken by its middle and carried three squares right and two down, as a hand moves.
    const CPoint from = PanelScreenPoint(panel.module, start.X + 2, start.Y + 1);
    const CPoint to = PanelScreenPoint(panel.module, start.X + 5, start.Y + 3);
    ASSERT_TRUE(MoveSeen(from));
    ASSERT_TRUE(ButtonSeen(true, [&] { return wnd->m_bPanelPress; }));
    for (int i = 1; i <= 6; i++)
        ASSERT_TRUE(MoveSeen(CPoint(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6)));
    ASSERT_TRUE(ButtonSeen(false, [&] { return !wnd->m_bPanelPress; }));

    const Gdiplus::RectF moved = CPanelItemRef(panel.items[1]).GetArea();
    EXPECT_FLOAT_EQ(moved.X, start.X + 3);
    EXPECT_FLOAT_EQ(moved.Y, start.Y + 2);
    EXPECT_FLOAT_EQ(CPanelItemRef(panel.items[0]).GetArea().X, 2.f) << "the other item stays";
    const auto& done = wnd->GetHistory().GetDone();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_STREQ(done.back()->GetName(), "CActMovePanelItems");

    // Undone, the design is as it was.
    done.back()->Undo();
    EXPECT_EQ(SaveBytes(design), before);
}
