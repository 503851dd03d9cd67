// Editing a front panel in place (headless): the overlay's geometry, the gestures on a selected
// module's panel (select, move, resize an item, resize the panel by its edges, marquee, units of
// the hint), the arrow keys, the drawing-order commands and the double-click into a panel item's
// module; what each records, that every gesture ends clear, and that undoing and redoing what was
// recorded gives the design's bytes back exactly.
#include <functional>
#include "engine/AppSettings.h"
#include "engine/ComponentRoles.h"
#include "engine/Wireless.h"
#include "engine/module/Module.h"
#include "engine/module/PanelWiring.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

class PanelEditTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        GetAppSettings()->m_bShowMeasurementsInPixels = 1;
        GetAppSettings()->m_bDragSelectEnclose = 1;
        // The module whose panel is edited, with the panels of "one" and "two" on it.
        const PanelModule built = AddPanelModule(m_design, 10, 10);
        m_panel = built.module;
        m_items[0] = built.items[0];
        m_items[1] = built.items[1];
        Select({m_panel});
        CItemRef(m_panel).TogglePanelShown();
        m_wnd->RepaintAll();
        m_start = Design();
    }
    void TearDown() override {
        GetAppSettings()->m_bShowMeasurementsInPixels = 1;
        EditorTest::TearDown();
    }

    float Z() const { return m_mod->GetZoom(); }
    // The client pixel of a point of the panel given in grid squares.
    CPoint OnPanel(float x, float y) const {
        const float z = Z();
        CPanelEditor overlay;
        overlay.SetModule(CItemRef(m_panel));
        const PointF c = overlay.PanelToClient(PointF(x * z, y * z), z);
        float ox = 0, oy = 0;
        m_mod->GetViewOrigin(&ox, &oy);
        return CPoint(int(c.X - ox), int(c.Y - oy));
    }
    RectF Area(int i) const { return CPanelItemRef(m_items[i]).GetArea(); }
    RectF PanelArea() const {
        return RectF(m_panel->GetPanelX(), m_panel->GetPanelY(), m_panel->GetPanelWidth(), m_panel->GetPanelHeight());
    }
    CPanelItemSet PanelSelection() const { return m_wnd->m_panelEditor.GetSelection(); }

    void ExpectIdle() {
        EXPECT_FALSE(m_wnd->m_bPanelPress);
        EXPECT_FALSE(m_wnd->m_bPanelMarquee);
        EXPECT_FALSE(m_wnd->m_bPanelItemHit);
        EXPECT_FALSE(m_wnd->m_bPanelEdgeResize);
        EXPECT_FALSE(m_wnd->m_bPanelSingleResize);
        EXPECT_FALSE(m_wnd->IsGestureFrozen());
        EXPECT_TRUE(m_wnd->m_marquee.IsRectNull());
    }

    CInstCustom* m_panel = nullptr;
    CInstBase* m_items[2] = {nullptr, nullptr};
    Bytes m_start;
};


// The overlay's own geometry: which edge a point takes, how a move snaps and stops, what the hint
// says and where it stands.
TEST_F(PanelEditTest, OverlayEdgesSnappingAndHint) {
    CPanelEditor& overlay = m_wnd->m_panelEditor;
    overlay.Load(CItemRef(m_panel));
    const float z = Z();
    const RectF p = CItemRef(m_panel).GetPanelRect(z);
    const PointF corner = overlay.PanelToClient(PointF(0, 0), z);  // schematic pixels
    auto at = [&](float dx, float dy) { return POINT{LONG(corner.X + dx), LONG(corner.Y + dy)}; };
    struct EdgeCase {
        float dx, dy;
        int edge;
    } edges[] = {
        {-2, 10, 0},                        // just left of the left edge
        {0, 0, 1},                          // the top-left corner counts as top
        {1, 2, 0},                          // nearer the left edge than the top
        {-4, -4, -1},                       // beyond the tolerance
        {p.Width + 3, 20, -1},              // the far side's tolerance ends before 3 pixels
        {p.Width + 1, 20, 2},
        {40, -2, 1},
        {40, p.Height + 2, 3},
        {p.Width - 1, p.Height - 1, 3},     // the bottom-right corner counts as bottom
        {40, 40, -1},                       // inside, away from every edge
    };
    for (const EdgeCase& c : edges) EXPECT_EQ(overlay.EdgeHit(at(c.dx, c.dy), z), c.edge) << c.dx << "," << c.dy;
    EXPECT_TRUE(overlay.PanelHit(at(-3, -3), z));
    EXPECT_FALSE(overlay.PanelHit(at(-4, 10), z));

    // Rounded half away from zero to the step, then the anchor brought onto the grid, then kept
    // from going left of or above the panel's corner.
    struct SnapCase {
        PointF anchor;
        float dx, dy;
        bool snap, clamp;
        float ex, ey;
    } snaps[] = {
        {{16, 16}, 13, -12, true, false, 16, -16},
        {{16, 16}, 3, -3, true, false, 0, 0},
        {{19, 14}, 8, 8, true, false, 5, 10},      // the anchor lands on 24, 24
        {{16, 16}, -30, -12, true, true, -16, -16},
        {{16, 16}, -30, 5, false, true, -16, 5},
    };
    for (const SnapCase& c : snaps) {
        CPanelItemRef item(m_items[0]);
        overlay.SetSelection({item});
        item.MoveBy(c.anchor.X - item.GetRect(z).X, c.anchor.Y - item.GetRect(z).Y, z);
        overlay.SetAnchor(z);
        float dx = c.dx, dy = c.dy;
        overlay.SnapDelta(&dx, &dy, 8, c.snap, c.clamp);
        EXPECT_FLOAT_EQ(dx, c.ex) << c.anchor.X << " " << c.dx;
        EXPECT_FLOAT_EQ(dy, c.ey) << c.anchor.Y << " " << c.dy;
    }
    m_wnd->GetHistory().Clear();
    RoleOf<CModulePanel>(m_items[0])->SetOrigin(2.5f, 0.5f);

    // The hint names the items' modules and their corner in pixels at the default zoom or in
    // squares; at the very top of the panel it stands below the selection.
    overlay.SetSelection({CPanelItemRef(m_items[1]), CPanelItemRef(m_items[0])});
    m_mod->SetZoom(16);
    EXPECT_EQ(overlay.GetPositionHint(16), "two, one (20,4) pxl");
    GetAppSettings()->m_bShowMeasurementsInPixels = 0;
    EXPECT_EQ(overlay.GetPositionHint(16), "two, one (2.5,0.5) sqr");
    const RectF hint = overlay.GetHintRect(16);
    EXPECT_FLOAT_EQ(hint.Y, 8 * 16.0f);  // below the bounds (y 0.5 to 8 squares)
    EXPECT_FLOAT_EQ(hint.Width, 20 * 16);
    overlay.SetSelection({});
    EXPECT_EQ(overlay.GetPositionHint(16), "");
}

// The services of a module the overlay stands on: the panel's rectangle, its edge locks and its
// wiring.
TEST_F(PanelEditTest, ModuleServicesAnswerFromThePanel) {
    CItemRef panel(m_panel);
    const RectF r = panel.GetPanelRect(8);
    EXPECT_TRUE(r.Equals(RectF(8, 8, 24 * 8, 14 * 8)));
    for (int edge = 0; edge < 4; edge++) EXPECT_TRUE(panel.IsPanelLocked(edge)) << edge;
    EXPECT_TRUE(panel.HasFrontPanel());
    EXPECT_TRUE(panel.CanToggleFrontWiring());
    EXPECT_FALSE(panel.CanTogglePropertiesWiring()) << "a front panel leaves no room for properties";
    EXPECT_EQ(panel.GetFrontWiringGui().Get(), m_panel->m_pPanel);
    // The left edge moved off the body's limit is no longer locked to it.
    panel.SetPanelRect(16, 8, 23 * 8, 14 * 8, 8);
    EXPECT_FALSE(panel.IsPanelLocked(0));
    EXPECT_TRUE(panel.IsPanelLocked(2));
    EXPECT_TRUE(panel.GetPanelRect(8).Equals(RectF(16, 8, 23 * 8, 14 * 8)));
    // Without its wiring the module has no panel, and the answers are neutral.
    panel.ToggleFrontWiring();
    EXPECT_FALSE(panel.HasFrontPanel());
    EXPECT_TRUE(panel.GetPanelRect(8).Equals(RectF(0, 0, 0, 0)));
    EXPECT_TRUE(panel.GetFrontWiringGui().IsEmpty());
    EXPECT_FALSE(panel.IsPanelLocked(0));
}

// ---------------------------------------------------------------- gestures, a table

class PanelGestureTest;

struct GestureCase {
    const char* name;
    std::function<void(PanelGestureTest&)> run;
    std::vector<std::string> recorded;
    std::vector<int> selected;  // indices of the items selected on the panel afterwards
    RectF one, two, panel;      // areas afterwards (grid squares)
};

void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }

class PanelGestureTest : public PanelEditTest, public ::testing::WithParamInterface<GestureCase> {
public:
    using PanelEditTest::OnPanel;
    void Press(CPoint p) {
        Headless::Advance(1000);
        Headless::MouseMove(H(), p.x, p.y);
        Headless::MouseDown(H(), 0, p.x, p.y);
    }
    void MoveTo(CPoint p) { Headless::MouseMove(H(), p.x, p.y); }
    void Release(CPoint p) { Headless::MouseUp(H(), 0, p.x, p.y); }
    void DragOn(CPoint from, CPoint to) { Drag(from, to); }
    void ClickOn(CPoint p) { Click(p); }
};

const RectF kOne(2, 2, 4, 4), kTwo(10, 4, 4, 4), kPanel(1, 1, 24, 14);

// clang-format off
const GestureCase kGestures[] = {
    {"AClickSelectsAnItem", [](PanelGestureTest& t) { t.ClickOn(t.OnPanel(3, 3)); },
     {}, {0}, kOne, kTwo, kPanel},
    {"ADragMovesByWholeSquares", [](PanelGestureTest& t) { t.DragOn(t.OnPanel(3, 3), t.OnPanel(5.4f, 4.2f)); },
     {"CActMovePanelItems"}, {0}, RectF(4, 3, 4, 4), kTwo, kPanel},
    {"ADragBackToItsStartRecordsNothing", [](PanelGestureTest& t) {
         t.Press(t.OnPanel(3, 3));
         t.MoveTo(t.OnPanel(7, 6));
         t.MoveTo(t.OnPanel(3, 3));
         t.Release(t.OnPanel(3, 3));
     },
     {}, {0}, kOne, kTwo, kPanel},
    {"ShiftClickAddsAndADragMovesBoth", [](PanelGestureTest& t) {
         t.ClickOn(t.OnPanel(11, 5));
         Headless::KeyDown(VK_SHIFT);
         t.ClickOn(t.OnPanel(3, 3));
         Headless::KeyUp(VK_SHIFT);
         t.DragOn(t.OnPanel(3, 3), t.OnPanel(3, 6));
     },
     {"CActMovePanelItems"}, {1, 0}, RectF(2, 5, 4, 4), RectF(10, 7, 4, 4), kPanel},
    {"AMoveStopsAtThePanelsCorner", [](PanelGestureTest& t) { t.DragOn(t.OnPanel(3, 3), t.OnPanel(-4, 1)); },
     {"CActMovePanelItems"}, {0}, RectF(0, 0, 4, 4), kTwo, kPanel},
    {"TheLeftEdgeDraggedRightBySquare", [](PanelGestureTest& t) { t.DragOn(t.OnPanel(0, 7), t.OnPanel(1, 7)); },
     {"CActSetPanelRect"}, {}, kOne, kTwo, RectF(2, 1, 23, 14)},
    {"TheBottomEdgeChangesOnlyTheHeight", [](PanelGestureTest& t) { t.DragOn(t.OnPanel(9, 14), t.OnPanel(9.2f, 12)); },
     {"CActSetPanelRect"}, {}, kOne, kTwo, RectF(1, 1, 24, 12)},
    {"AnEdgeThatCannotGoFurtherRecordsNothing", [](PanelGestureTest& t) { t.DragOn(t.OnPanel(24, 7), t.OnPanel(27, 7)); },
     {}, {}, kOne, kTwo, kPanel},
    {"TheHandleResizesTheOneSelectedItem", [](PanelGestureTest& t) {
         t.ClickOn(t.OnPanel(3, 3));
         t.DragOn(t.OnPanel(6, 6), t.OnPanel(8, 7));
     },
     {"CActResizePanelItems"}, {0}, RectF(2, 2, 6, 5), kTwo, kPanel},
    {"WithTwoSelectedTheHandleMovesInstead", [](PanelGestureTest& t) {
         t.ClickOn(t.OnPanel(3, 3));
         Headless::KeyDown(VK_SHIFT);
         t.ClickOn(t.OnPanel(11, 5));
         Headless::KeyUp(VK_SHIFT);
         const CPoint corner = t.OnPanel(6, 6);
         t.DragOn(CPoint(corner.x - 1, corner.y - 1), CPoint(corner.x - 1, corner.y + 15));
     },
     {"CActMovePanelItems"}, {0, 1}, RectF(2, 4, 4, 4), RectF(10, 6, 4, 4), kPanel},
    {"AMarqueeSelectsWhatItEncloses", [](PanelGestureTest& t) { t.DragOn(t.OnPanel(20, 12), t.OnPanel(1.5f, 1.5f)); },
     {}, {0, 1}, kOne, kTwo, kPanel},
    {"AShiftMarqueeKeepsWhatWasSelected", [](PanelGestureTest& t) {
         t.ClickOn(t.OnPanel(11, 5));
         Headless::KeyDown(VK_SHIFT);
         t.DragOn(t.OnPanel(8, 12), t.OnPanel(1.5f, 1.5f));
         Headless::KeyUp(VK_SHIFT);
     },
     {}, {1, 0}, kOne, kTwo, kPanel},
    {"AClickOnTheHintSwitchesItsUnits", [](PanelGestureTest& t) {
         t.ClickOn(t.OnPanel(3, 3));
         t.ClickOn(t.OnPanel(2.25f, 1.25f));
         EXPECT_EQ(GetAppSettings()->m_bShowMeasurementsInPixels, 0);
     },
     {}, {0}, kOne, kTwo, kPanel},
    {"TheFocusGoingEndsAMoveAsAReleaseWould", [](PanelGestureTest& t) {
         t.Press(t.OnPanel(3, 3));
         t.MoveTo(t.OnPanel(4, 6));
         Headless::FocusAway();
     },
     {"CActMovePanelItems"}, {0}, RectF(3, 5, 4, 4), kTwo, kPanel},
};
// clang-format on

TEST_P(PanelGestureTest, RecordsOneActionThatUndoesAndRedoesToTheByte) {
    const GestureCase& c = GetParam();
    c.run(*this);
    EXPECT_EQ(History(), c.recorded);
    CPanelItemSet selected;
    for (int i : c.selected) selected.push_back(CPanelItemRef(m_items[i]));
    EXPECT_EQ(PanelSelection(), selected);
    EXPECT_TRUE(Area(0).Equals(c.one)) << Area(0).X << "," << Area(0).Y << " " << Area(0).Width << "x" << Area(0).Height;
    EXPECT_TRUE(Area(1).Equals(c.two)) << Area(1).X << "," << Area(1).Y << " " << Area(1).Width << "x" << Area(1).Height;
    EXPECT_TRUE(PanelArea().Equals(c.panel)) << PanelArea().X << "," << PanelArea().Y << " " << PanelArea().Width
                                             << "x" << PanelArea().Height;
    ExpectIdle();
    if (c.recorded.empty()) {
        EXPECT_EQ(Design(), m_start);
        return;
    }
    const Bytes after = Design();
    UndoAll();
    EXPECT_EQ(Design(), m_start) << "undone";
    for (CEditorAction* a : m_wnd->GetHistory().GetDone()) a->Redo();
    EXPECT_EQ(Design(), after) << "redone";
    UndoAll();
    EXPECT_EQ(Design(), m_start) << "undone again";
}

INSTANTIATE_TEST_SUITE_P(Panel, PanelGestureTest, ::testing::ValuesIn(kGestures),
                         [](const ::testing::TestParamInfo<GestureCase>& i) { return std::string(i.param.name); });

// Alt-click goes down through stacked items, and the overlay keeps its selection while it reloads
// the same module.
TEST_F(PanelEditTest, AltClickCyclesThroughStackedItems) {
    RoleOf<CModulePanel>(m_items[1])->SetOrigin(4, 4);  // two now covers one's bottom-right
    CPanelEditor& overlay = m_wnd->m_panelEditor;
    Click(OnPanel(5, 5));
    EXPECT_EQ(PanelSelection(), CPanelItemSet{CPanelItemRef(m_items[1])}) << "the topmost item first";
    Headless::KeyDown(VK_MENU);
    Click(OnPanel(5, 5));
    EXPECT_EQ(PanelSelection(), CPanelItemSet{CPanelItemRef(m_items[0])});
    Click(OnPanel(5, 5));
    EXPECT_EQ(PanelSelection(), CPanelItemSet{CPanelItemRef(m_items[1])}) << "round to the top again";
    Headless::KeyUp(VK_MENU);
    overlay.Load(CItemRef(m_panel));
    EXPECT_EQ(overlay.GetSelectionCount(), 1);
    overlay.Load(CItemRef(m_items[0]->m_pParent));
    EXPECT_EQ(overlay.GetSelectionCount(), 0) << "another module";
    EXPECT_TRUE(History().empty());
}

// The arrow keys move the items selected on the panel: a square, one pixel of the panel at the
// default zoom with Ctrl, one screen pixel with Ctrl and Shift.
TEST_F(PanelEditTest, ArrowKeysNudgeThePanelSelection) {
    m_mod->SetZoom(16);
    m_wnd->RepaintAll();
    m_start = Design();
    Click(OnPanel(3, 3));
    struct Case {
        UINT key;
        bool ctrl, shift;
        float x, y;  // item one's corner afterwards, grid squares
    } cases[] = {
        {VK_RIGHT, false, false, 3, 2},
        {VK_DOWN, true, false, 3, 2.125f},
        {VK_LEFT, true, true, 2.9375f, 2.125f},
        {VK_UP, false, false, 2.9375f, 1},  // a square up, and onto the grid along that axis only
    };
    size_t recorded = 0;
    for (const Case& c : cases) {
        if (c.ctrl) Headless::KeyDown(VK_CONTROL);
        if (c.shift) Headless::KeyDown(VK_SHIFT);
        Headless::KeyDown(c.key);
        Headless::KeyUp(c.key);
        if (c.shift) Headless::KeyUp(VK_SHIFT);
        if (c.ctrl) Headless::KeyUp(VK_CONTROL);
        EXPECT_EQ(History().size(), ++recorded);
        EXPECT_FLOAT_EQ(Area(0).X, c.x) << c.key;
        EXPECT_FLOAT_EQ(Area(0).Y, c.y) << c.key;
        EXPECT_FALSE(m_wnd->m_bPanelKeyMove) << "cleared by the key's release";
    }
    EXPECT_TRUE(Area(1).Equals(kTwo)) << "the components stay where they are";
    // At the panel's top an arrow up moves nothing and records nothing.
    Headless::KeyDown(VK_UP);
    Headless::KeyUp(VK_UP);
    Headless::KeyDown(VK_UP);
    Headless::KeyUp(VK_UP);
    EXPECT_FLOAT_EQ(Area(0).Y, 0.0f);
    EXPECT_EQ(History().size(), recorded + 1);
    UndoAll();
    EXPECT_EQ(Design(), m_start);
}

// The panel item menu on a right press: what it offers for the bottom and the top item, and what
// each drawing-order command records.
TEST_F(PanelEditTest, DrawingOrderCommandsRestackTheItems) {
    struct Case {
        int item;
        UINT command;
        bool raise, lower;  // the menu's enabled groups
        std::vector<int> order;  // items in panel order afterwards
        bool recorded;
    } cases[] = {
        {0, ID_BRING_TO_FRONT, true, false, {1, 0}, true},
        {0, ID_BRING_FORWARD, true, false, {1, 0}, true},
        {1, ID_SEND_TO_BACK, false, true, {1, 0}, true},
        {1, ID_SEND_BACKWARD, false, true, {1, 0}, true},
        {1, ID_BRING_FORWARD, false, true, {0, 1}, false},  // greyed: nothing happens
    };
    const CPoint on[2] = {OnPanel(3, 3), OnPanel(11, 5)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        m_wnd->GetHistory().Clear();
        Headless::ChooseMenuItem(c.command);
        Headless::Advance(1000);
        Headless::MouseDown(H(), 1, on[c.item].x, on[c.item].y);
        Headless::MouseUp(H(), 1, on[c.item].x, on[c.item].y);
        ASSERT_FALSE(Headless::Menus().empty());
        const kv::wnd::MenuRecord& menu = Headless::Menus().back();
        EXPECT_EQ(menu.owner, H()) << "the window handles the commands";
        for (const kv::wnd::MenuItemRecord& item : menu.items) {
            const bool raise = item.id == ID_BRING_TO_FRONT || item.id == ID_BRING_FORWARD;
            EXPECT_EQ((item.flags & MF_GRAYED) == 0, raise ? c.raise : c.lower) << item.id;
        }
        kv::wnd::Pump();
        EXPECT_EQ(History(), c.recorded ? std::vector<std::string>{"CActSetOrder"} : std::vector<std::string>{});
        m_wnd->m_panelEditor.Load(CItemRef(m_panel));
        CPanelItemSet order;
        for (int i : c.order) order.push_back(CPanelItemRef(m_items[i]));
        EXPECT_EQ(m_wnd->m_panelEditor.GetItems(), order);
        UndoAll();
        EXPECT_EQ(Design(), m_start);
    }
}

// A right press beside the items shows no menu; a double-click on an item goes into the panel's
// module with the item's module selected.
TEST_F(PanelEditTest, RightPressOffTheItemsAndDoubleClickOnOne) {
    const size_t menus = Headless::Menus().size();
    Headless::ChooseMenuItem(0);
    const CPoint empty = OnPanel(20, 12);
    Headless::MouseDown(H(), 1, empty.x, empty.y);
    Headless::MouseUp(H(), 1, empty.x, empty.y);
    for (size_t k = menus; k < Headless::Menus().size(); k++)
        EXPECT_NE(Headless::Menus()[k].owner, H()) << "no panel item menu";

    Headless::Advance(1000);
    const CPoint one = OnPanel(3, 3);
    Headless::Click(H(), 0, one.x, one.y);
    Headless::Click(H(), 0, one.x, one.y);
    EXPECT_EQ(m_mod->GetModule(), CItemRef(m_panel));
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(m_items[0]->m_pParent)});
    EXPECT_TRUE(History().empty());
}

// In synchronised copies of the panel module, a move and a restacking made in one are made in the
// other, and undone from both.
TEST_F(PanelEditTest, SynchronisedCopiesFollowPanelEdits) {
    CItemRef copy = CItemRef(m_panel).CopyInto(CItemRef(m_design));
    ASSERT_TRUE(copy.IsModule());
    copy.Get()->m_x = 10, copy.Get()->m_y = 40;
    m_panel->m_moduleId = copy.GetModule()->m_moduleId = 5;
    m_synth->RelinkWirelessAll();
    m_start = Design();
    CInstCustom* copyOne = static_cast<CInstCustom*>(copy.GetModule()->GetSchematic()->GetAt(0));
    CPanelItemRef copyGui(copyOne->m_pPanel);
    ASSERT_FALSE(copyGui.IsEmpty());

    Drag(OnPanel(3, 3), OnPanel(3, 5));
    EXPECT_EQ(History(), (std::vector<std::string>{"CActMovePanelItems", "CActMovePanelItems"}));
    EXPECT_FLOAT_EQ(copyGui.GetArea().Y, 4.0f);

    CInstWirelessOutput* copyTx = copy.GetModule()->m_pFrontWiring->m_pTransmitter;
    ASSERT_EQ(copyTx->m_receivers.size(), 2u);
    CInstBase* copyFirst = copyTx->m_receivers[0];
    Headless::ChooseMenuItem(ID_BRING_TO_FRONT);
    const CPoint one = OnPanel(3, 5);
    Headless::MouseDown(H(), 1, one.x, one.y);
    Headless::MouseUp(H(), 1, one.x, one.y);
    kv::wnd::Pump();
    EXPECT_EQ(History().size(), 4u);
    EXPECT_EQ(copyTx->m_receivers.back(), copyFirst) << "the copy's item went to the front too";
    UndoAll();
    EXPECT_EQ(Design(), m_start);
}

// A few pixels of the overlay: the selected item's frame, the panel's border band and how an edge
// that left the body's limit darkens it.
TEST_F(PanelEditTest, OverlayPixels) {
    Click(OnPanel(3, 3));
    m_wnd->RepaintAll();
    auto rgb = [](Gdiplus::ARGB c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); };
    // The selected item's frame runs white along its top edge; the unselected one's is fainter.
    const CPoint top = OnPanel(4, 2);
    const Gdiplus::ARGB frame = Headless::Pixel(H(), top.x, top.y);
    EXPECT_GT(rgb(frame), 3 * 0xE8) << std::hex << frame;
    const CPoint twoTop = OnPanel(12, 4);
    EXPECT_LT(rgb(Headless::Pixel(H(), twoTop.x, twoTop.y)), rgb(frame));

    // The band a quarter square outside the left edge, at a third of its height (off the grips).
    const float z = Z();
    auto band = [&]() {
        const CPoint p = OnPanel(0, 4);
        return Headless::Pixel(H(), p.x - int(z / 8), p.y);
    };
    const Gdiplus::ARGB locked = band();
    const CPoint inside = OnPanel(20, 4);
    EXPECT_LT(rgb(locked), rgb(Headless::Pixel(H(), inside.x, inside.y))) << "the band is darker than the panel";
    Drag(OnPanel(0, 7), OnPanel(1, 7));
    m_wnd->RepaintAll();
    EXPECT_FALSE(CItemRef(m_panel).IsPanelLocked(0));
    EXPECT_LT(rgb(band()), rgb(locked) - 30) << std::hex << band() << " " << locked;
}

}  // namespace
