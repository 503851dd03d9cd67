// The front-panel view: the Module GUI record, panel geometry, the draw pass through GUI
// Objects, the mouse dispatch with capture, hit tests and cursors, the redraw path to the
// editor window, window areas, the panel picture, and child panels through the doorways.
#include <cmath>
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/panel/panel_fixture.h"

using namespace pt;

namespace {
// The tests build small View chains inside the design module and drive them from the outside,
// through the panel's picture, the module's mouse entry and its hit tests. Calls travel down the
// chain from the panel to the probes, which record coordinates already made local; redraw, capture
// and window-area requests travel back up from a probe's input to the panel. The recording window
// then shows what the editor was asked to repaint. Chains have to be linked before a pass is sent.
Gdiplus::ARGB PixelAt(Gdiplus::Bitmap* b, int x, int y) {
    Gdiplus::Color c;
    b->GetPixel(x, y, &c);
    return c.GetValue();
}

// Takes a new id each time, so that a second trigger counts as a pass of its own and not as a
// repeat of the first.
void Trigger(CInstBase* c, int in) { c->L2R_TriggerId(c->NextId(), in); }
}  // namespace

// Loads records of several ages into a new panel. What a version doesn't store keeps its default:
// 54 brings a 10 x 7 body but no flags, and the area stays 2 x 1 instead of being refitted. From
// 55 on, four set edge bits mean the area is computed from the body, and otherwise it follows in
// the record.
TEST_F(PanelTest, ModuleGuiRecordOfEveryVersion) {
    struct Case {
        const char* what;
        short version;
        Bytes record;
        int width, height;
        CAreaF area;
        BYTE flags, visible;
    };
    // Also what a bordered 6 x 3 body gives when all edges are attached: 6 - 4 = 2 wide and 3 - 2
    // = 1 high, starting at (1, 1).
    const CAreaF defaults{1, 1, 2, 1};
    Case cases[] = {
        {"below 10: nothing", 9, Rec().b, 6, 3, defaults, 15, 1},
        {"52: position only", 52, Rec().f32(2).f32(3).b, 6, 3, defaults, 15, 1},
        {"54: size, no flags", 54, Rec().f32(2).f32(3).i32(10).i32(7).b, 10, 7, defaults, 15, 1},
        {"55: all edges, bordered", 55, Rec().f32(0).f32(0).i32(10).i32(7).u8(15).b, 10, 7, {1, 1, 6, 5}, 15, 1},
        {"55: all edges, border hidden", 55, Rec().f32(0).f32(0).i32(10).i32(7).u8(31).b, 10, 7, {-1, 0, 8, 7}, 31,
         1},
        {"55: area stored", 55, Rec().f32(0).f32(0).i32(10).i32(7).u8(5).f32(2).f32(3).f32(4).f32(2).b, 10, 7,
         {2, 3, 4, 2}, 5, 1},
        {"56: hidden", 56, Rec().f32(0).f32(0).i32(9).i32(4).u8(15).u8(0).b, 9, 4, {1, 1, 5, 2}, 15, 0},
        {"damaged body size: kept in the box range", 56,
         Rec().f32(0).f32(0).i32(0x7FFFFFFF).i32(-0x7FFFFFFF).u8(5).f32(1).f32(1).f32(2).f32(1).u8(1).b, 0x7FFF,
         -0x8000, {1, 1, 2, 1}, 5, 1},
    };
    for (const Case& c : cases) {
        CInstModuleGUI panel(nullptr, nullptr, GetSymbol(16), 0, 0, false);
        // True only when the load stops exactly at the last byte, so a version that reads a field
        // too few or too many fails here as well.
        ASSERT_TRUE(LoadData(&panel, c.record, c.version)) << c.what;
        EXPECT_EQ(panel.m_moduleWidth, c.width) << c.what;
        EXPECT_EQ(panel.m_moduleHeight, c.height) << c.what;
        EXPECT_FLOAT_EQ(panel.m_viewX, c.area.x) << c.what;
        EXPECT_FLOAT_EQ(panel.m_viewY, c.area.y) << c.what;
        EXPECT_FLOAT_EQ(panel.m_viewWidth, c.area.width) << c.what;
        EXPECT_FLOAT_EQ(panel.m_viewHeight, c.area.height) << c.what;
        EXPECT_EQ(panel.m_edgeFlags, c.flags) << c.what;
        EXPECT_EQ(panel.m_visible, c.visible) << c.what;

        // Written in the current form, which reads back to the same bytes.
        Bytes saved = SaveData(&panel);
        CInstModuleGUI again(nullptr, nullptr, GetSymbol(16), 0, 0, false);
        ASSERT_TRUE(LoadData(&again, saved, 77)) << c.what;
        EXPECT_EQ(SaveData(&again), saved) << c.what;
        // The low four bits are the edges; bit 16, the hidden border, plays no part in whether the
        // area is stored. Flags 31 therefore write no area, and flags 5 do.
        const bool areaWritten = (c.flags & 15) != 15;
        // Two floats and two ints put the flag byte at offset 16. With the visible byte at the end
        // the record takes 18 bytes, or 34 with an area.
        EXPECT_EQ(saved.size(), size_t(4 + 4 + 4 + 4 + 1 + (areaWritten ? 16 : 0) + 1)) << c.what;
    }
}

// A bordered body leaves the area from 1 to width - 3 across and from 1 to height - 1 down. In the
// fourth case, 10 x 8, the area ends at 3 + 4 = 7 and 2 + 5 = 7, both limits, so bits 4 and 8 are
// set; it starts past 1 on both axes, so bits 1 and 2 stay clear. The first case shows the lower
// limit: a height of -0.5 becomes 1.
TEST_F(PanelTest, SetViewAreaRoundsClampsAndAttachesEdges) {
    struct Case {
        int width, height;
        float x, y, w, h;
        BYTE update;
        CAreaF expected;
        BYTE flags;
    } cases[] = {
        {6, 3, 0.4f, 0.6f, 3.5f, -0.5f, 1, {1, 1, 2, 1}, 15},
        {10, 8, 2, 2, 3, 2, 1, {2, 2, 3, 2}, 0},
        {10, 8, 1.4f, 0.5f, 20, 20, 1, {1, 1, 6, 6}, 15},
        {10, 8, 3, 2, 4, 5, 1, {3, 2, 4, 5}, 4 | 8},
        {10, 8, 2, 2, 3, 2, 0, {2, 2, 3, 2}, 15},  // the edges are kept as they were
    };
    for (const Case& c : cases) {
        CInstModuleGUI panel(nullptr, nullptr, GetSymbol(16), 0, 0, false);
        // The size has to come first, because SetViewArea clamps against the body as it is at that
        // moment.
        panel.SetModuleSize(c.width, c.height);
        panel.SetViewArea(c.x, c.y, c.w, c.h, c.update);
        CAreaF a = panel.GetViewArea();
        EXPECT_FLOAT_EQ(a.x, c.expected.x) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(a.y, c.expected.y) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(a.width, c.expected.width) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(a.height, c.expected.height) << c.x << "," << c.y;
        EXPECT_EQ(panel.m_edgeFlags, c.flags) << c.x << "," << c.y;
    }
}

TEST_F(PanelTest, ResizingAPanelResizesItsModulesBox) {
    EXPECT_EQ(design->m_pPanel, gui);
    // The body is derived from the view here, the reverse of fitting: 5 + 4 = 9 squares wide and 4
    // + 2 = 6 high for a bordered panel.
    gui->ResizeView(5, 4);
    EXPECT_EQ(gui->m_moduleWidth, 9);
    EXPECT_EQ(gui->m_moduleHeight, 6);
    // The module takes its box from the panel inside it, so resizing the view must change this
    // width too.
    EXPECT_EQ(design->GetBoxWidth(), 9);
    CAreaF a = gui->GetViewArea();
    EXPECT_FLOAT_EQ(a.width, 5);
    EXPECT_FLOAT_EQ(a.height, 4);
    // The View Width and View Height outputs answer the area.
    EXPECT_FLOAT_EQ(gui->GetOutput(1)->R2L_GetFloat(gui->NextId()), 5);
    EXPECT_FLOAT_EQ(gui->GetOutput(2)->R2L_GetFloat(gui->NextId()), 4);

    // A GUI Object moves by its position and tells what hangs below it.
    auto* object = static_cast<CInstGUIObject*>(Add(design, 146));
    Probe* probe = AddProbe(design);
    Connect(design, object, 0, probe, 0);
    object->MoveBy(1.5f, -2);
    // The object starts at 0, so the shift is the new position; the half square shows that MoveBy
    // doesn't round to the grid.
    EXPECT_FLOAT_EQ(object->m_posX, 1.5f);
    EXPECT_FLOAT_EQ(object->GetOutput(2)->R2L_GetFloat(object->NextId()), -2);
}

TEST_F(PanelTest, HiddenBorderMovesTheLimits) {
    CInstBase* hide = Add(design, 406);
    CStringArray yes;
    yes.Add("True");
    hide->SetValueStrings(yes);
    // Input 3 of the panel decides on the border; the limits below are those of a panel whose
    // input reads True.
    Connect(design, hide, 0, gui, 3);
    gui->SetModuleSize(10, 6);
    EXPECT_FALSE(gui->IsBorderShown());
    gui->SetViewArea(-3, -2, 20, 20, 1);
    CAreaF a = gui->GetViewArea();
    // Without the border the left and top limits move from 1 to -1, so the requested -3 and -2
    // both stop there.
    EXPECT_FLOAT_EQ(a.x, -1);
    EXPECT_FLOAT_EQ(a.y, -1);
    EXPECT_FLOAT_EQ(a.width, 10);  // up to the body's right edge less one square
    // From -1 the height of 7 ends at 6, the bottom of the body.
    EXPECT_FLOAT_EQ(a.height, 7);
    // Bit 2, the top edge, stays clear although y was clamped; the left, right and bottom edges
    // count as attached.
    EXPECT_EQ(gui->m_edgeFlags & 15, 1 | 4 | 8);
    // The saved flags say the border was hidden.
    EXPECT_NE(SaveData(gui)[16] & 16, 0);
}

// A 20 x 12 body fits a panel of 16 x 10 squares, hence the picture of 129 x 81 pixels at scale 8.
// The object at (3, 2) must shift the origin for what hangs below it and cut the drawing to its
// own 4 x 2 squares.
TEST_F(PanelTest, DrawPassPlacesAndClipsAGuiObject) {
    gui->SetModuleSize(20, 12);
    gui->FitViewToModule();
    CInstBase* object = Add(design, 146);
    Connect(design, gui, 0, object, 0);
    Connect(design, Text(design, "3,2,4,2"), 0, object, 1);
    Trigger(object, 1);
    Probe* probe = AddProbe(design);
    probe->area = {0, 0, 10, 10};
    probe->fill = 0xFFFF0000;
    Connect(design, object, 0, probe, 0);

    Gdiplus::Bitmap* picture = gui->RenderPanelBitmap(8.0f, nullptr, nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 8u * 16 + 1);
    EXPECT_EQ(picture->GetHeight(), 8u * 10 + 1);
    ASSERT_EQ(probe->draws.size(), 1u);
    const Probe::Draw& d = probe->draws[0];
    // The origin is the object's position in pixels with its sign turned: 3 * 8 = 24 and 2 * 8 =
    // 16.
    EXPECT_FLOAT_EQ(d.originX, -24);
    EXPECT_FLOAT_EQ(d.originY, -16);
    EXPECT_FLOAT_EQ(d.scale, 8);
    ASSERT_TRUE(d.hasView);
    EXPECT_FLOAT_EQ(d.view.x, 0);
    // The view area handed down is in pixels and relative to the object: 4 squares * 8 = 32.
    EXPECT_FLOAT_EQ(d.view.width, 32);
    EXPECT_FLOAT_EQ(d.view.height, 16);
    // The probe fills 10 x 10 squares; only the object's rectangle (grown by a pixel) shows.
    EXPECT_EQ(PixelAt(picture, 24 + 4, 16 + 4), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(picture, 24 + 31, 16 + 15), 0xFFFF0000u);
    // The probe would paint up to 80 pixels from the object's left edge; at 34 the clip of 32 and
    // its extra pixel has already ended.
    EXPECT_EQ(PixelAt(picture, 24 + 34, 16 + 4) >> 24, 0u);
    EXPECT_EQ(PixelAt(picture, 10, 10) >> 24, 0u);

    // A view area that misses the object: nothing below it draws.
    CAreaF view{0, 0, 20, 12};
    // This area is in pixels as well: it ends at x = 20, while the object only begins at 24.
    gui->RenderPanelBitmap(8.0f, nullptr, &view);
    EXPECT_EQ(probe->draws.size(), 1u);
}

TEST_F(PanelTest, AComponentReachedTwiceDrawsOncePerPass) {
    CInstBase* object = Add(design, 146);
    Connect(design, Text(design, "0,0,5,5"), 0, object, 1);
    Probe* between = AddProbe(design);
    Probe* below = AddProbe(design);
    Connect(design, gui, 0, object, 0);
    Connect(design, gui, 0, between, 0);
    // Gives the object a second way in, so the same pass arrives both straight from the panel and
    // through the other probe.
    Connect(design, between, 0, object, 0);
    Connect(design, object, 0, below, 0);
    gui->RenderPanelBitmap(4.0f, nullptr, nullptr);
    EXPECT_EQ(below->draws.size(), 1u);
    gui->RenderPanelBitmap(4.0f, nullptr, nullptr);
    // A new pass must get through again: being drawn once holds for one pass, not for good.
    EXPECT_EQ(below->draws.size(), 2u);
}

// The object covers x 2 to 6 and y 1 to 3 in panel squares. Presses (code 0) are filtered by that
// rectangle with its edges included, and moves (3) pass wherever they are. Drags (4) and releases
// (2) need a capture, even when the pointer is inside.
TEST_F(PanelTest, MouseDispatchThroughAGuiObject) {
    CInstBase* object = Add(design, 146);
    auto* go = static_cast<CInstGUIObject*>(object);
    go->m_posX = 2;
    go->m_posY = 1;
    go->m_viewWidth = 4;
    go->m_viewHeight = 2;
    Connect(design, gui, 0, object, 0);
    Probe* probe = AddProbe(design);
    Connect(design, object, 0, probe, 0);
    // The link from the object to the probe names the path a capture will follow, so it can be
    // fetched only after Connect.
    CLink* captureLink = object->GetOutput(0)->GetLink(0);

    // Points in panel squares; the module sits at (10, 10) and the panel at (1, 1) on it.
    auto send = [&](int code, float px, float py) {
        CMouseEvent e;
        e.m_code = code;
        e.m_x = e.m_panelX = 10 + 1 + px;
        e.m_y = e.m_panelY = 10 + 1 + py;
        // The count before the dispatch tells whether this one event arrived, since the probe
        // keeps its records over all calls.
        size_t before = probe->mice.size();
        design->OnMouse(&e);
        // Coordinates are made local on the way down within the same record, so they have to be
        // put back before the next user of it.
        EXPECT_FLOAT_EQ(e.m_x, 11 + px) << "the record is restored";
        EXPECT_EQ(e.m_pRoot, gui);
        return probe->mice.size() > before;
    };
    struct Case {
        const char* what;
        int code;
        float x, y;
        bool reaches;
    } cases[] = {
        {"press on the right and bottom edge", 0, 6, 3, true},
        {"press just outside", 0, 6.01f, 2, false},
        {"move outside", 3, 15, 9, true},
        {"drag without a capture", 4, 3, 2, false},
        {"release without a capture", 2, 3, 2, false},
    };
    for (const Case& c : cases) EXPECT_EQ(send(c.code, c.x, c.y), c.reaches) << c.what;
    ASSERT_TRUE(send(0, 3, 2.5f));
    // 3 - 2 = 1 and 2.5 - 1 = 1.5; the panel coordinates checked below stay free of the object's
    // shift.
    EXPECT_FLOAT_EQ(probe->mice.back().x, 1);  // local to the object
    EXPECT_FLOAT_EQ(probe->mice.back().y, 1.5f);
    EXPECT_FLOAT_EQ(probe->mice.back().panelX, 3);
    EXPECT_FLOAT_EQ(probe->mice.back().panelY, 2.5f);

    // Captured: drags and the release travel the capture path, wherever the pointer is.
    probe->R2L_SetCapture(probe->NextId(), captureLink, 0);
    // The request climbed from the probe to the object, which now remembers the link it came
    // through.
    EXPECT_EQ(go->m_pCaptureLink, captureLink);
    EXPECT_TRUE(send(4, 30, 30));
    EXPECT_TRUE(send(2, 30, 30));
    probe->R2L_ReleaseCapture(probe->NextId(), 0);
    EXPECT_EQ(go->m_pCaptureLink, nullptr);
    // The point lies inside the object, so it is the missing capture alone that stops the drag.
    EXPECT_FALSE(send(4, 3, 2));
}

TEST_F(PanelTest, ThePressedModuleIsKnownDuringPressesOnly) {
    struct Spy : Probe {
        using Probe::Probe;
        void L2R_MouseEvent(int id, CMouseEvent* event, int in) override {
            // Read during the event, because the engine's field is already null again once OnMouse
            // has returned.
            pressed.push_back(m_pSynth->m_pModuleUnderMouse);
            Probe::L2R_MouseEvent(id, event, in);
        }
        std::vector<CInstCustom*> pressed;
    };
    Spy* spy = new Spy(m_synth, design);
    design->GetSchematic()->AddComponent(spy);
    // Linked straight to the panel with no GUI Object between, so the default coordinates of the
    // records can't filter anything out.
    Connect(design, gui, 0, spy, 0);
    for (int code : {0, 3, 5, 7, 8}) {
        CMouseEvent e;
        e.m_code = code;
        design->OnMouse(&e);
    }
    // Of the codes sent, only 3, the plain move, finds no module set.
    EXPECT_EQ(spy->pressed, (std::vector<CInstCustom*>{design, nullptr, design, design, design}));
    EXPECT_EQ(m_synth->m_pModuleUnderMouse, nullptr);
}

// Links of one output are served from the last to the first. With nobody handling the record both
// probes get it; once the second one handles it, the first keeps its count of 1 while the second
// goes to 2.
TEST_F(PanelTest, LaterLinkFirstAndAHandledRecordStops) {
    Probe* first = AddProbe(design);
    Probe* second = AddProbe(design);
    Connect(design, gui, 0, first, 0);
    Connect(design, gui, 0, second, 0);
    CMouseEvent e;
    design->OnMouse(&e);
    EXPECT_EQ(first->mice.size(), 1u);
    EXPECT_EQ(second->mice.size(), 1u);
    second->handle = true;
    CMouseEvent again;
    design->OnMouse(&again);
    EXPECT_EQ(first->mice.size(), 1u);
    EXPECT_EQ(second->mice.size(), 2u);
    EXPECT_EQ(again.m_handled, 1);
}

// The fitted panel is 12 - 4 = 8 by 8 - 2 = 6 squares. Hit tests take squares relative to the
// module, so the panel's offset of 1 comes off before the probe compares them with its area.
TEST_F(PanelTest, HitTestAndCursorOfThePanel) {
    gui->SetModuleSize(12, 8);
    gui->FitViewToModule();  // panel at (1, 1), 8 x 6 squares
    Probe* probe = AddProbe(design);
    probe->area = {2, 2, 3, 1};
    Connect(design, gui, 0, probe, 0);

    // Grid squares relative to the module; the probe is at panel (2..5, 2..3).
    EXPECT_TRUE(design->HitTestEditArea(1 + 2, 1 + 2));
    // The far corner, (5, 3) in panel squares, still counts as a hit.
    EXPECT_TRUE(design->HitTestEditArea(1 + 5, 1 + 3));
    EXPECT_FALSE(design->HitTestEditArea(1 + 6, 1 + 2));
    EXPECT_FALSE(design->HitTestEditArea(0.5f, 1.5f));  // outside the panel
    EXPECT_EQ(probe->hitEditFlags.back(), 1);
    design->m_panelEditing = 1;
    design->HitTestEditArea(1 + 2, 1 + 2);
    // The edit flag passed down is the opposite of m_panelEditing: 1 before, 0 while the panel is
    // being edited.
    EXPECT_EQ(probe->hitEditFlags.back(), 0);

    // The cursor asks in schematic pixels at the root module's zoom (8).
    auto cursorAt = [&](float px, float py) { return design->GetPanelCursor(int((10 + px) * 8), int((10 + py) * 8)); };
    // Panel square (3, 2.5) is pixel (112, 108): add the panel's 1 and the module's 10, then
    // multiply by 8.
    EXPECT_EQ(cursorAt(1 + 3, 1 + 2.5f), 7);
    EXPECT_EQ(cursorAt(1 + 7, 1 + 5), 0) << "nobody asks: 0";
    EXPECT_EQ(cursorAt(11, 1), 0) << "outside the panel";
}

TEST_F(PanelTest, RedrawRequestsReachTheEditorAsWindowRectangles) {
    Window window;
    m_synth->m_pEditorWnd = &window;
    // The editor shows the root module, whose surface carries the design's box; redraws of the
    // panel are passed on only while that is so.
    m_synth->m_pCurrentModule = root;
    // The flag is global and would leak into later tests, so its value is kept here and put back
    // at the end.
    const BYTE pluginMode = g_bPluginMode;
    g_bPluginMode = 0;
    CInstBase* object = Add(design, 146);
    static_cast<CInstGUIObject*>(object)->m_posX = 2;
    static_cast<CInstGUIObject*>(object)->m_posY = 1;
    Connect(design, gui, 0, object, 0);
    Probe* probe = AddProbe(design);
    Connect(design, object, 0, probe, 0);

    // A region in the probe's squares: moved by the object (2, 1) and the panel (1, 1).
    Gdiplus::Region region(Gdiplus::RectF(1, 1, 2, 2));
    probe->GetInput(0)->R2L_RedrawRegion(probe->NextId(), &region);
    ASSERT_EQ(window.rects.size(), 1u);
    // The region starts at 1 + 2 + 1 = 4 across and 1 + 1 + 1 = 3 down on the module, which gives
    // pixels 112 and 104. Its 2 squares are 16 pixels, and 2 more are added at the far side.
    EXPECT_EQ(window.rects[0], (std::vector<int>{(10 + 4) * 8, (10 + 3) * 8, (10 + 4) * 8 + 18, (10 + 3) * 8 + 18}));

    // The whole panel, from a Redraw component on the chain.
    CInstBase* redraw = Add(design, 132);
    Connect(design, gui, 0, redraw, 0);
    Trigger(redraw, 1);
    ASSERT_EQ(window.rects.size(), 2u);
    EXPECT_EQ(window.rects[1][0], (10 + 1) * 8);
    // The panel was never resized, so it is the default 2 squares wide: 88 to 106 with the same 2
    // extra pixels.
    EXPECT_EQ(window.rects[1][2], (10 + 1) * 8 + 2 * 8 + 2);

    // Nothing while the module is not shown, or while the engine loads.
    m_synth->m_pCurrentModule = design;
    Trigger(redraw, 1);
    m_synth->m_pCurrentModule = root;
    // A counter and not a switch, so the increment must be matched by the decrement below or later
    // redraws would stay blocked.
    m_synth->m_loadDepth++;
    Trigger(redraw, 1);
    m_synth->m_loadDepth--;
    EXPECT_EQ(window.rects.size(), 2u);
    g_bPluginMode = pluginMode;
    // The window is a local of this test and is gone when it returns, so the engine must let go of
    // it first.
    m_synth->m_pEditorWnd = nullptr;
}

TEST_F(PanelTest, WindowAreaOfAPanelComponent) {
    CInstBase* object = Add(design, 146);
    static_cast<CInstGUIObject*>(object)->m_posX = 2;
    static_cast<CInstGUIObject*>(object)->m_posY = 1;
    Connect(design, gui, 0, object, 0);
    Probe* probe = AddProbe(design);
    Connect(design, object, 0, probe, 0);
    // The four values go in as squares local to the probe and come back as window pixels in the
    // same array.
    auto ask = [&](float* v) { return probe->GetInput(0)->R2L_GetWndArea(probe->NextId(), &v[0], &v[1], &v[2], &v[3]); };

    m_synth->m_pCurrentModule = nullptr;
    float v[4] = {1, 1, 2, 1};
    EXPECT_FALSE(ask(v)) << "the module is not shown";
    // A refused request leaves the values as they were.
    EXPECT_EQ(v[0], 1);
    m_synth->m_pCurrentModule = root;
    root->m_originX = 40;
    root->m_originY = 8;
    ASSERT_TRUE(ask(v));
    // Probe 1 plus object 2 is 3 squares, panel and module add 11, and the scroll origin comes
    // off: 24 + 88 - 40 = 72.
    EXPECT_FLOAT_EQ(v[0], 8 * 3 + 8 * (10 + 1) - 40);
    EXPECT_FLOAT_EQ(v[1], 8 * 2 + 8 * (10 + 1) - 8);
    EXPECT_FLOAT_EQ(v[2], 16);
    // Sizes are only scaled; offsets and the scroll origin don't touch them.
    EXPECT_FLOAT_EQ(v[3], 8);
}

TEST_F(PanelTest, PanelPictureAndTheModuleBody) {
    gui->SetModuleSize(12, 8);
    gui->FitViewToModule();
    CInstBase* face = Add(design, 53);
    Connect(design, gui, 0, face, 0);
    Connect(design, Text(design, "1,1,4,2"), 0, face, 1);
    Connect(design, Text(design, "(255:255:0:0)"), 0, face, 2);
    Gdiplus::Bitmap* picture = gui->RenderPanelBitmap(8.0f, nullptr, nullptr);
    ASSERT_NE(picture, nullptr);
    // The face covers pixels 8 to 40 by 8 to 24, so this is its middle; the next point lies on the
    // panel but beyond the face and must stay transparent.
    EXPECT_EQ(PixelAt(picture, 24, 16), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(picture, 60, 40) >> 24, 0u);

    // The module draws its body and the picture at the panel's place on it.
    Gdiplus::Bitmap canvas(300, 260, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&canvas);
    // An opaque grey unlike the module's body, so that the checks can tell body, face and
    // untouched canvas apart.
    g.Clear(Gdiplus::Color(0xFFD8D8D8));
    design->Draw(&g, 8.0f, nullptr, nullptr);
    const int px = (10 + 1) * 8, py = (10 + 1) * 8;
    EXPECT_EQ(PixelAt(&canvas, px + 24, py + 16), 0xFFFF0000u);
    const Gdiplus::ARGB body = PixelAt(&canvas, px + 60, py + 40);
    EXPECT_NE(body, 0xFFD8D8D8u) << "the body shows behind the panel";
    EXPECT_EQ(PixelAt(&canvas, 5, 5), 0xFFD8D8D8u);
}

// A parent module whose properties panel draws and drives the properties panels of its child
// modules through To Child MGUIs and their To Parent MGUI doorways.
TEST_F(PanelTest, ChildPanelsThroughTheDoorways) {
    Window window;
    m_synth->m_pEditorWnd = &window;
    m_synth->m_pCurrentModule = root;
    const BYTE pluginMode = g_bPluginMode;
    g_bPluginMode = 0;

    CInstCustom* parent = static_cast<CInstCustom*>(Add(root, 1, 40, 10));
    CInstBase* props = Add(parent, 400);
    CInstBase* toChild = Add(parent, 187);
    // The panel's View chain ends in this component, which carries draws and mouse events on into
    // the child modules.
    Connect(parent, props, 0, toChild, 0);
    EXPECT_EQ(parent->m_pToChildMguis, toChild);

    std::vector<Probe*> probes;
    for (int k = 0; k < 2; k++) {
        CInstCustom* child = static_cast<CInstCustom*>(Add(parent, 1, 5 + 10 * k, 5));
        CInstBase* childProps = Add(child, 400);
        CInstBase* door = Add(child, 188);
        // The doorway feeds the child's panel, so a pass enters there and runs on to the child's
        // probe.
        Connect(child, door, 0, childProps, 0);
        Probe* probe = AddProbe(child);
        Connect(child, childProps, 0, probe, 0);
        probes.push_back(probe);
    }
    // A child whose panel has no doorway adds no panel, but its own children are searched.
    CInstCustom* plain = static_cast<CInstCustom*>(Add(parent, 1, 30, 5));
    Add(plain, 400);
    CInstCustom* inner = static_cast<CInstCustom*>(Add(plain, 1, 2, 2));
    CInstBase* innerProps = Add(inner, 400);
    // This module has a doorway although the one around it has none, so its probe can be reached
    // only if the search goes on below a panel without one.
    Connect(inner, Add(inner, 188), 0, innerProps, 0);
    Probe* deep = AddProbe(inner);
    Connect(inner, innerProps, 0, deep, 0);

    auto* panel = dynamic_cast<CInstModuleGUI*>(props);
    panel->RenderPanelBitmap(8.0f, nullptr, nullptr);
    EXPECT_EQ(probes[0]->draws.size(), 1u);
    EXPECT_EQ(probes[1]->draws.size(), 1u);
    // One draw proves that the inner module was found, and found just once.
    EXPECT_EQ(deep->draws.size(), 1u);

    // Overlapping children: the last collected first, and the earlier one too when handled.
    probes[1]->handle = true;
    CMouseEvent e;
    e.m_code = 0;
    // The sum is the module at 40, its panel at 1 and square 1 on that panel; y is built the same
    // way from 10.
    e.m_x = e.m_panelX = 40 + 1 + 1;  // panel square (1, 1)
    e.m_y = e.m_panelY = 10 + 1 + 1;
    parent->OnMouse(&e);
    // A handled record doesn't stop here as it does between links of one panel: the other child's
    // probe still receives it.
    EXPECT_EQ(probes[0]->mice.size(), 1u);
    EXPECT_EQ(probes[1]->mice.size(), 1u);

    // A redraw of a child panel reaches the parent's panel and then the editor.
    Trigger(Add(probes[0]->m_pParent, 132), 1);  // unlinked Redraw: nothing
    EXPECT_TRUE(window.rects.empty());
    probes[0]->GetInput(0)->R2L_Redraw(probes[0]->NextId());
    // The request climbs from the probe through its panel and doorway to the parent's panel, and
    // leaves a single rectangle at the editor.
    EXPECT_EQ(window.rects.size(), 1u);
    g_bPluginMode = pluginMode;
    m_synth->m_pEditorWnd = nullptr;
}
