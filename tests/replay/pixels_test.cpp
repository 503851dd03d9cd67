// A paint recorded and replayed draws what the same paint draws directly, pixel for pixel: each
// component type of the catalogue placed alone in the schematic view, and every row of the panel
// sheet on its panel, at rest and in use. The editor records its paints under the engine lock and
// draws them after it, so a call that a recording drops or draws otherwise shows here, named.
#include "editor/AsideDrawer.h"
#include "editor/ItemRef.h"
#include "engine/ChainFrames.h"
#include "tests/editor/editor_fixture.h"
#include "tests/replay/replay_probe.h"
#include "tools/panelsheet/bench.h"

using namespace Gdiplus;
using kvtest::Canvas;

namespace {

class ReplayPixelsTest : public edtest::EditorTest {};

// The client rectangle a component's box covers, with a margin for its connectors, within the
// window.
RectF BoxArea(CSchematicModifier* mod, CInstBase* c, int width, int height) {
    const float z = mod->GetZoom();
    RectF r = mod->PlaneToClientRect(CItemRef(c).GetRect(z));
    r.Inflate(2 * z, 2 * z);
    RectF client(0, 0, float(width), float(height));
    RectF::Intersect(r, r, client);
    return RectF(std::floor(r.X), std::floor(r.Y), std::ceil(r.Width) + 1, std::ceil(r.Height) + 1);
}

TEST_F(ReplayPixelsTest, EveryTypeInTheSchematicViewDrawsTheSameRecorded) {
    // A small window: the boxes stand at its top left, and the pictures compared are its size.
    m_wnd->SetWindowPos(nullptr, 0, 0, 360, 240, SWP_NOZORDER | SWP_NOMOVE);
    kv::wnd::Pump();
    CRect client;
    m_wnd->GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    int compared = 0;
    for (short type : kvreplay::CatalogueTypes()) {
        CInstBase* c = Add(type, 4, 4);
        if (!c) continue;  // a type the engine holds one of, made with the engine
        kvreplay::GiveShownText(c);
        const RectF area = BoxArea(m_mod, c, w, h);
        // As the view draws an area of its base layer: clipped to it, the grid, then the items.
        const kvreplay::Paint paint = [&](Graphics* g) {
            g->SetClip(area);
            m_mod->DrawBase(g, area, false);
        };
        Canvas direct(w, h), replayed(w, h);
        kvreplay::DrawDirect(direct, paint);
        kvreplay::Record(replayed, paint)->Replay(&replayed.g);
        EXPECT_TRUE(kvreplay::SamePicture(kvreplay::TypeName(type) + " in the schematic view", direct, replayed));
        compared++;
        c->m_pParent->GetSchematic()->RemoveComponent(c);
        DeleteComponent(c);
    }
    EXPECT_GT(compared, 390);
}

// The window itself: what it records under the engine lock and draws after it shows a Text's
// lines and a code component's source in their boxes, as the view drawn directly does.
TEST_F(ReplayPixelsTest, TheWindowShowsTheTextsOfTextAndCodeBoxes) {
    for (short type : {short(236), short(154)}) {
        CInstBase* c = Add(type, 4, 4);
        ASSERT_NE(c, nullptr);
        kvreplay::GiveShownText(c);
        CRect client;
        m_wnd->GetClientRect(&client);
        const RectF area = BoxArea(m_mod, c, client.Width(), client.Height());
        m_wnd->RepaintAll();
        std::vector<ARGB> shown;  // the window's pixels, before the text is changed below
        for (int y = int(area.Y); y < int(area.GetBottom()); y++)
            for (int x = int(area.X); x < int(area.GetRight()); x++) shown.push_back(edtest::Headless::Pixel(H(), x, y));
        const RectF all(0, 0, float(client.Width()), float(client.Height()));
        Canvas direct(client.Width(), client.Height()), blank(client.Width(), client.Height());
        m_mod->DrawBase(&direct.g, all, false);
        CStringArray none;
        none.Add("");
        c->SetValueStrings(none);
        m_mod->DrawBase(&blank.g, all, false);
        // Every pixel as drawn directly; the text's own: those that differ from the box without it.
        long differ = 0, text = 0;
        size_t i = 0;
        for (int y = int(area.Y); y < int(area.GetBottom()); y++)
            for (int x = int(area.X); x < int(area.GetRight()); x++, i++) {
                differ += shown[i] != direct.At(x, y);
                text += shown[i] != blank.At(x, y);
            }
        EXPECT_EQ(differ, 0) << kvreplay::TypeName(type);
        EXPECT_GT(text, 200) << kvreplay::TypeName(type) << " shows no text";
        c->m_pParent->GetSchematic()->RemoveComponent(c);
        DeleteComponent(c);
    }
}

// The panel sheet's rows: the panel the Module GUI draws (recorded as a layer when the editor
// records), or the box a row shows, before and after its gesture or edit. A plug-in's editor
// draws its recordings on a drawer thread of its own, and so are they here: a drawing that reads
// something of the thread it was recorded on (the text layer's state, a cache) draws otherwise.
TEST(ReplayPanelPixelsTest, EveryPanelSheetRowDrawsTheSameRecordedAndReplayedOnTheDrawer) {
    kv::MessageSink::SetQuiet(true);
    kv::wnd::Headless::Reset();
    CAsideDrawer drawer;
    for (const sheet::Case& row : sheet::Cases()) {
        sheet::Bench bench;
        row.build(bench);
        for (const char* when : {"at rest", "in use"}) {
            if (when[0] == 'i' && row.act) row.act(bench);
            int w = 0, h = 0;
            bench.PictureSize(&w, &h);
            ASSERT_GT(w, 0) << row.name;
            ASSERT_GT(h, 0) << row.name;
            Canvas direct(w, h), replayed(w, h);
            if (!bench.box)  // the panel's ground, so that what is drawn shows
                for (Canvas* c : {&direct, &replayed}) c->g.Clear(Color(0xFF30343C));
            const kvreplay::Paint paint = [&](Graphics* g) { bench.Paint(g); };
            kvreplay::DrawDirect(direct, paint);
            const std::shared_ptr<DisplayList> list = kvreplay::Record(replayed, paint);
            drawer.Hand([&] { list->Replay(&replayed.g); });
            drawer.Settle();
            EXPECT_TRUE(kvreplay::SamePicture(std::string(row.name) + " on its panel, " + when, direct, replayed));
        }
    }
    kv::MessageSink::SetQuiet(false);
}

}  // namespace
