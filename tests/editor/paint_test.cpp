// A few probes of what the editor window paints: the background inside and outside the schematic,
// the grid, the selection's command bar, a paint refused while a gesture draws by itself, and the
// engine lock held while the design is drawn.
#include <functional>

#include "components/data/EditAreaBase.h"
#include "engine/Globals.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {
int Channel(Gdiplus::ARGB c, int shift) { return int((c >> shift) & 0xFF); }

// The colour within a tolerance per channel.
::testing::AssertionResult Near(Gdiplus::ARGB actual, Gdiplus::ARGB expected, int tolerance = 3) {
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(actual, shift) - Channel(expected, shift)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    return ::testing::AssertionSuccess();
}
}  // namespace

TEST_F(EditorTest, TheSchematicSquareTheGridAndTheFrame) {
    m_mod->SetZoom(2.0f);  // the schematic ends at client pixel 510
    m_wnd->RepaintAll();
    kv::wnd::Pump();
    EXPECT_TRUE(Near(Headless::Pixel(H(), 5, 5), 0xFFC4C4C4));
    // A grid line on every second pixel at zoom 2: white at a quarter over the square.
    EXPECT_TRUE(Near(Headless::Pixel(H(), 2, 5), 0xFFD3D3D3, 4));
    EXPECT_TRUE(Near(Headless::Pixel(H(), 700, 300), 0xFFD8D8D8));
    m_wnd->m_bWhiteBackground = true;
    m_wnd->RepaintAll();
    EXPECT_TRUE(Near(Headless::Pixel(H(), 700, 300), 0xFFFFFFFF));
    EXPECT_TRUE(Near(Headless::Pixel(H(), 5, 5), 0xFFFFFFFF));
}

TEST_F(EditorTest, TheSelectionShowsItsCommandBar) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    m_wnd->RepaintAll();
    Gdiplus::RectF r = m_mod->PlaneToClientRect(CItemRef(a).GetRect(8));
    const int x = int(r.X + 3), y = int(r.Y + r.Height + 8);
    const Gdiplus::ARGB before = Headless::Pixel(H(), x, y);
    Select({a});
    m_wnd->RepaintAll();
    const Gdiplus::ARGB after = Headless::Pixel(H(), x, y);
    // The tab: white at two thirds over the grey square.
    EXPECT_TRUE(Near(after, 0xFFECECEC, 6));
    EXPECT_FALSE(Near(before, after, 6));
}

TEST_F(EditorTest, APaintDuringALinkDragLeavesTheWindowAlone) {
    CInstBase* a = Add(kFloat, 4, 10);
    Add(kFloatAbs, 40, 10);
    m_wnd->RepaintAll();
    const CPoint probe = At(30, 30);
    const Gdiplus::ARGB before = Headless::Pixel(H(), probe.x, probe.y);
    const CPoint out = ConnectorPoint(a, 1);
    Headless::MouseMove(H(), out.x, out.y);
    Headless::MouseDown(H(), 0, out.x, out.y);
    ASSERT_TRUE(m_wnd->m_bLinkDrag);
    m_wnd->m_bWhiteBackground = true;  // a full paint now would turn the probe white
    m_wnd->Invalidate(FALSE);
    kv::wnd::Pump();
    EXPECT_EQ(Headless::Pixel(H(), probe.x, probe.y), before);
    Headless::MouseUp(H(), 0, out.x, out.y);
    EXPECT_TRUE(Near(Headless::Pixel(H(), probe.x, probe.y), 0xFFFFFFFF));
}

// An unselected module is drawn whole: its body, not only its connectors, in the window and in the
// picture of the whole schematic (the navigator's and the outside view's).
TEST_F(EditorTest, AnUnselectedModuleIsDrawnWhole) {
    m_wnd->RepaintAll();
    CInstBase* m = Add(kModule, 10, 10);
    CInstBase* f = Add(kFloatAbs, 30, 10);
    Select({f});
    m_wnd->RepaintAll();
    Gdiplus::RectF r = m_mod->PlaneToClientRect(CItemRef(m).GetRect(m_mod->GetZoom()));
    // Inside the box, clear of the connectors at its sides, nothing shows the grid's grey.
    int body = 0, probes = 0;
    for (float fx = 0.3f; fx <= 0.7f; fx += 0.1f)
        for (float fy = 0.3f; fy <= 0.7f; fy += 0.1f, ++probes) {
            const Gdiplus::ARGB p = Headless::Pixel(H(), int(r.X + fx * r.Width), int(r.Y + fy * r.Height));
            if (!Near(p, 0xFFC4C4C4, 12) && !Near(p, 0xFFD3D3D3, 12)) ++body;
        }
    EXPECT_GT(body, probes / 2) << "the module's body is not drawn";

    // The picture of the whole schematic, as the navigator draws it.
    const Gdiplus::RectF plane = CItemRef(m).GetRect(m_mod->GetZoom());
    Gdiplus::Bitmap whole(int(plane.X + plane.Width) + 20, int(plane.Y + plane.Height) + 20);
    {
        Gdiplus::Graphics g(&whole);
        m_mod->DrawWhole(&g, true);
    }
    Gdiplus::Color c;
    int coloured = 0;
    for (float fx = 0.3f; fx <= 0.7f; fx += 0.1f)
        for (float fy = 0.3f; fy <= 0.7f; fy += 0.1f) {
            whole.GetPixel(int(plane.X + fx * plane.Width), int(plane.Y + fy * plane.Height), &c);
            if (!Near(c.GetValue(), 0xFFC4C4C4, 12) && !Near(c.GetValue(), 0xFFD3D3D3, 12)) ++coloured;
        }
    EXPECT_GT(coloured, probes / 2) << "the whole schematic's picture leaves the module's body out";
}

namespace {
// A String that notes, each time it is drawn, whether the drawing thread holds the engine lock.
class LockProbe : public CInstString {
public:
    using CInstString::CInstString;
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override {
        draws++;
        if (g_synthMutex.HeldByThisThread() == 0) unlocked++;
        CInstString::Draw(g, zoom, p1, p2);
    }
    int draws = 0, unlocked = 0;
};
}  // namespace

// The window reads the design as it draws it, while the audio thread and the host's threads run
// the same design under the engine lock: every way a paint comes to the window thread draws under
// that lock too.
TEST_F(EditorTest, EveryPaintOfTheDesignHoldsTheEngineLock) {
    auto* probe = new LockProbe(m_synth, m_design, GetSymbol(kString), 10, 10);
    m_design->GetSchematic()->AddComponent(probe);
    struct Row {
        const char* name;
        std::function<void()> paint;
    };
    const Row rows[] = {
        {"a paint of the whole window", [&] { m_wnd->RepaintAll(); }},
        {"the paint message after a resize",
         [&] {
             m_wnd->MoveWindow(0, 0, 790, 590, TRUE);
             m_wnd->Invalidate(FALSE);
             kv::wnd::Pump();
         }},
        {"a redraw queued for the window thread, as a plug-in's engine queues it",
         [&] {
             const BYTE mode = g_bPluginMode;
             g_bPluginMode = 1;
             {
                 SynthLock lock;
                 const int rect[4] = {0, 0, 800, 600};
                 m_synth->RequestRedraw(probe, 1, rect, 0);
             }
             g_bPluginMode = mode;
             EXPECT_EQ(probe->draws, 0) << "drawn before the window thread serves the queue";
             m_synth->TakeRedraws(m_design)();
         }},
        {"a click that selects the component",
         [&] {
             Click(Centre(probe));
             kv::wnd::Pump();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        probe->draws = probe->unlocked = 0;
        row.paint();
        EXPECT_GT(probe->draws, 0) << "the component was not drawn";
        EXPECT_EQ(probe->unlocked, 0) << "drawn without the engine lock";
    }
    EXPECT_EQ(g_synthMutex.HeldByThisThread(), 0) << "the lock is given back";
}
