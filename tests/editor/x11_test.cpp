// The editor on an X server (started by tests/wnd/xvfb.sh): a design file opened in the editor
// window, a link dragged with the pointer through XTest, and the design changed by it.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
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

    // Serves events for a while (the pointer's own events reach us in their time).
    void PumpFor(DWORD ms) {
        const DWORD start = kv::wnd::Now();
        while (kv::wnd::Now() - start < ms) {
            kv::wnd::Pump();
            kv::wnd::Wait(5);
        }
    }
    CPoint ScreenPoint(CInstBase* comp, int connector) {
        CSchematicModifier& mod = wnd->GetModifier();
        Gdiplus::PointF c = mod.PlaneToClient(CItemRef(comp).GetConnectorCentre(connector, mod.GetZoom()));
        CPoint p(int(c.X), int(c.Y));
        wnd->ClientToScreen(&p);
        return p;
    }
    void MoveTo(CPoint p) {
        XTestFakeMotionEvent(other, -1, p.x, p.y, CurrentTime);
        XFlush(other);
        PumpFor(60);
    }
    void Button(bool down) {
        XTestFakeButtonEvent(other, 1, down ? True : False, CurrentTime);
        XFlush(other);
        PumpFor(60);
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
    MoveTo(from);
    Button(true);
    for (int i = 1; i <= 6; i++) MoveTo(CPoint(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6));
    Button(false);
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
