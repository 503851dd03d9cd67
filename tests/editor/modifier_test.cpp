// The modifier: view geometry and zoom, selection and hit tests, moving and resizing, placement
// rules, the command list and bar, Link Selected, auto-link candidates, Make Module and the path
// of modules.
#include <cmath>
#include "engine/AppSettings.h"
#include "engine/module/ModuleConnectors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;
using Gdiplus::PointF;
using Gdiplus::RectF;

TEST_F(EditorTest, ZoomAndScrollKeepTheirLimits) {
    float ox, oy;
    m_mod->SetZoomLevel(0.5f, false);
    EXPECT_EQ(m_mod->GetZoom(), 1.0f);
    m_mod->ZoomAt(3, 4, 0.25f);
    EXPECT_EQ(m_mod->GetZoom(), 1.0f);
    m_mod->GetViewOrigin(&ox, &oy);
    EXPECT_EQ(ox, 3);
    EXPECT_EQ(oy, 4);
    m_mod->SetViewOrigin(20, 80);
    m_mod->ScrollBy(-50, -50);
    m_mod->GetViewOrigin(&ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 30);
    // A view wider than the schematic at the new zoom is not scrolled sideways.
    m_mod->ResetZoom();
    m_mod->SetViewOrigin(100, 100);
    m_mod->SetZoomLevel(2.0f, false);  // from 8: the view is recentred
    m_mod->GetViewOrigin(&ox, &oy);
    EXPECT_EQ(ox, 0);
    // The zoom and origin belong to the module shown.
    m_mod->SetZoomLevel(12, false);
    m_mod->GoToParent();
    EXPECT_EQ(m_mod->GetZoom(), GetAppSettings()->m_fDefaultZoom);
    m_mod->EnterModule(CItemRef(m_design));
    EXPECT_EQ(m_mod->GetZoom(), 12.0f);
    CSchematicModifier detached(nullptr);
    EXPECT_EQ(detached.GetZoom(), 0.0f);
    EXPECT_EQ(detached.GetPlacementRule(11), 0);
}

TEST_F(EditorTest, HitTestsPreferTheSelectionAndFindEmptyCaptionsOnlyWithCtrl) {
    CInstBase* under = Add(kFloat, 10, 10);
    CInstBase* over = Add(kFloat, 12, 11);  // drawn above, overlapping
    CItemRef found;
    ASSERT_TRUE(m_mod->FindItemAt(14 * 8, 12 * 8, &found));
    EXPECT_EQ(found.Get(), over);
    Select({under});
    ASSERT_TRUE(m_mod->FindItemAt(14 * 8, 12 * 8, &found));
    EXPECT_EQ(found.Get(), under);
    m_mod->ClearSelection(false);
    // The caption box of a component without a caption counts only while Ctrl is held.
    CInstBase* lone = Add(kFloat, 40, 40);
    Gdiplus::RectF label = CItemRef(lone).GetLabelRect(m_wnd, 8);
    const int lx = int(label.X + 2), ly = int(label.Y + 2);
    EXPECT_FALSE(m_mod->FindItemAt(lx, ly, &found));
    Headless::KeyDown(VK_CONTROL);
    EXPECT_TRUE(m_mod->FindItemAt(lx, ly, &found));
    EXPECT_EQ(found.Get(), lone);
    Headless::KeyUp(VK_CONTROL);
    lone->m_caption = "gain";
    EXPECT_TRUE(m_mod->FindItemAt(lx, ly, &found));
}

TEST_F(EditorTest, MarqueeSelectionEnclosesOrTouchesAndAddsByToggling) {
    CInstBase* a = Add(kFloat, 10, 10);  // 14 by 4 squares
    CInstBase* b = Add(kFloat, 10, 20);
    const RECT both{8 * 8, 8 * 8, 30 * 8, 26 * 8};
    const RECT cutsB{8 * 8, 8 * 8, 20 * 8, 22 * 8};
    m_mod->MarqueeSelectEnclosed(cutsB, false);
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{});
    m_mod->MarqueeSelectTouching(cutsB, false);
    EXPECT_EQ(m_mod->GetSelection(), (CItemSet{CItemRef(a), CItemRef(b)}));
    Select({a});
    m_mod->MarqueeSelectEnclosed(both, true);
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(b)});
}

TEST_F(EditorTest, MovingDropsTheRemainderAndResizingKeepsTwoSquares) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    CInstBase* b = Add(kFloatAdd, 30, 10);
    CLinkRef l(Link(a, 0, b, 0));
    l.SetBendPoints({PointF(27, 11)}, 1);
    m_mod->MoveItems({CItemRef(a), CItemRef(b)}, 15, -9);
    EXPECT_EQ(a->m_x, 11);
    EXPECT_EQ(a->m_y, 9);
    EXPECT_EQ(l.GetBendPoints(1)[0].X, 28);  // the link inside the set moves with it
    CItemRef m(Add(kModule, 40, 40));
    int x, y, w, h;
    m.ResizeBy(-50, -50);
    m.GetBounds(&x, &y, &w, &h);
    EXPECT_GE(w, 2);
    EXPECT_GE(h, 2);
}

TEST_F(EditorTest, PlacementRulesFollowTheModuleShown) {
    struct Case {
        short type;
        int inside, top;
    } cases[] = {
        {138, -1, 0}, {3, -1, 0}, {139, -1, 0}, {419, -1, 0}, {11, -1, -1},
        {9, 1, 1},    {16, 1, 0}, {170, 1, 0},  {427, 1, 0},  {190, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(m_mod->GetPlacementRule(c.type), c.inside) << c.type;
    m_mod->GoToParent();
    for (const Case& c : cases) EXPECT_EQ(m_mod->GetPlacementRule(c.type), c.top) << c.type << " at the top";
    // One of a kind: once placed, refused (the engine-wide ones everywhere).
    Add(9, 2, 2);
    EXPECT_EQ(m_mod->GetPlacementRule(9), 0);
    m_mod->EnterModule(CItemRef(m_design));
    EXPECT_EQ(m_mod->GetPlacementRule(9), 0);
    Add(170, 2, 2);
    Add(16, 2, 10);
    EXPECT_EQ(m_mod->GetPlacementRule(170), 0);
    EXPECT_EQ(m_mod->GetPlacementRule(16), 0);
    EXPECT_FALSE(m_mod->CanPlace(16));
    EXPECT_TRUE(m_mod->CanPlace(11));
    // Made at the point divided by the zoom, rounded to whole squares.
    CItemRef made = m_mod->AddComponentOfType(m_mod->GetModule(), 20, 28, kFloat);
    ASSERT_FALSE(made.IsEmpty());
    EXPECT_EQ(made.Get()->m_x, 3);
    EXPECT_EQ(made.Get()->m_y, 4);
    EXPECT_TRUE(m_mod->AddComponentOfType(m_mod->GetModule(), 20, 28, 363).IsEmpty());
}

TEST_F(EditorTest, CommandListFollowsTheSelection) {
    CInstBase* f = Add(kFloat, 4, 4);
    CInstBase* g = Add(kFloat, 4, 14);
    CInstCustom* mod = static_cast<CInstCustom*>(Add(kModule, 40, 4));
    CInstCustom* synth = static_cast<CInstCustom*>(Add(kModule, 40, 30));
    AddTo(synth, 73, 2, 2);   // a MIDI input
    AddTo(synth, 76, 30, 2);  // two Mono outputs
    AddTo(synth, 76, 30, 8);
    CInstCustom* withPanel = static_cast<CInstCustom*>(Add(kModule, 40, 50));
    AddTo(withPanel, 16, 2, 2);  // a Module GUI: a front panel
    struct Case {
        std::initializer_list<CInstBase*> sel;
        std::vector<short> codes;
    } cases[] = {
        {{}, {0}},
        {{f}, {0, 1, 3}},
        {{f, g}, {0, 3, 4}},
        // A module can take a properties panel or a front panel of its own wiring.
        {{mod}, {0, 1, 2, 3, 5, 8, 12}},
        {{synth}, {0, 1, 2, 3, 5, 8, 12, 10}},
        // With a front panel: no properties wiring, but minimize, show in parent and edit panel.
        {{withPanel}, {0, 1, 2, 3, 5, 12, 13, 7, 6}},
        {{f, mod}, {0, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        Select(c.sel);
        EXPECT_EQ(m_mod->BuildCommandList(), c.codes) << c.sel.size();
    }
    EXPECT_EQ(CSchematicModifier::GetCommandName(10), "Create VST/VSTi");
    EXPECT_EQ(CSchematicModifier::GetCommandName(14), "");
}

TEST_F(EditorTest, CommandButtonsStandUnderTheSelection) {
    RectF b = m_mod->GetButtonRect(RectF(100, 50, 60, 40), 2);
    EXPECT_EQ(b.X, 136);
    EXPECT_EQ(b.Y, 91);
    EXPECT_EQ(b.Width, 16);
    EXPECT_EQ(b.Height, 16);
    CInstBase* f = Add(kFloat, 10, 10);
    EXPECT_EQ(m_mod->CommandAt(0, 0), -1);
    Select({f});
    RectF first = m_mod->GetSelectionButtonRect(0), third = m_mod->GetSelectionButtonRect(2);
    EXPECT_EQ(m_mod->CommandAt(first.X, first.Y), 0);
    EXPECT_EQ(m_mod->CommandAt(third.X + 8, third.Y + 8), 2);
    EXPECT_EQ(m_mod->CommandAt(third.X + 16, third.Y + 8), -1);  // right edge outside, no fourth button
    EXPECT_EQ(m_mod->GetCommandCode(2), 3);
    EXPECT_EQ(m_mod->GetCommandCode(3), -1);
}

TEST_F(EditorTest, LinkSelectedLinksLeftToRightColumnByColumn) {
    // Three in a row.
    CInstBase* a = Add(kFloatAbs, 2, 2);
    CInstBase* b = Add(kFloatAbs, 20, 2);
    CInstBase* c = Add(kFloatAbs, 40, 2);
    Select({c, a, b});
    std::vector<CLinkEnds> pairs = m_mod->LinkSelected();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], CLinkEnds(CItemRef(a), 1, CItemRef(b), 0));
    EXPECT_EQ(pairs[1], CLinkEnds(CItemRef(b), 1, CItemRef(c), 0));
    // Two sources stacked in one column, two targets in the next: upper to upper, lower to lower.
    CInstBase* s1 = Add(kFloat, 2, 40);
    CInstBase* s2 = Add(kFloat, 2, 50);
    CInstBase* t1 = Add(kFloatAbs, 30, 40);
    CInstBase* t2 = Add(kFloatAbs, 30, 50);
    Select({t2, s1, t1, s2});
    pairs = m_mod->LinkSelected();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], CLinkEnds(CItemRef(s1), 1, CItemRef(t1), 0));
    EXPECT_EQ(pairs[1], CLinkEnds(CItemRef(s2), 1, CItemRef(t2), 0));
    // An input that has a link is passed over.
    Link(s1, 0, t1, 0);
    Select({s1, t1});
    EXPECT_TRUE(m_mod->LinkSelected().empty());
}

TEST_F(EditorTest, AutoLinkProposesConnectorsHeldOppositeEachOther) {
    CInstBase* src = Add(kFloat, 2, 10);      // output at (14, 11)
    CInstBase* dst = Add(kFloatAbs, 16, 9);   // input at (17, 11): same row
    CInstBase* far = Add(kFloatAbs, 60, 9);   // beyond the proximity
    std::vector<CLinkEnds> pairs = m_mod->GetAutoLinkCandidates({CItemRef(dst)});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0], CLinkEnds(CItemRef(src), 1, CItemRef(dst), 0));
    pairs = m_mod->GetAutoLinkCandidates({CItemRef(src)});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0], CLinkEnds(CItemRef(src), 1, CItemRef(dst), 0));
    EXPECT_TRUE(m_mod->GetAutoLinkCandidates({CItemRef(far)}).empty());
    // Not on the same row, or linked already: nothing.
    dst->m_y = 10;
    EXPECT_TRUE(m_mod->GetAutoLinkCandidates({CItemRef(dst)}).empty());
    dst->m_y = 9;
    Link(src, 0, dst, 0);
    EXPECT_TRUE(m_mod->GetAutoLinkCandidates({CItemRef(dst)}).empty());
}

TEST_F(EditorTest, MakeModuleWiresTheBoundaryThroughConnectorComponents) {
    CInstBase* src = Add(kFloat, 2, 20);
    CInstBase* x = Add(kFloatAbs, 20, 20);
    CInstBase* y = Add(kFloatAbs, 30, 20);
    CInstBase* t1 = Add(kFloatAdd, 60, 10);
    CInstBase* t2 = Add(kFloatAdd, 60, 30);
    Link(src, 0, x, 0);
    Link(x, 0, y, 0);
    Link(y, 0, t1, 0);
    Link(y, 0, t2, 1);
    CItemRef made = m_mod->MakeModule({CItemRef(x), CItemRef(y)});
    ASSERT_TRUE(made.IsModule());
    CInstCustom* m = made.GetModule();
    EXPECT_EQ(m->GetInputCount(), 1);
    EXPECT_EQ(m->GetOutputCount(), 2);
    CSchematic* inside = m->GetSchematic();
    ASSERT_EQ(inside->GetCount(), 5);  // the two copies and three connector components
    int ins = 0, outs = 0;
    std::vector<int> outRows;
    for (int i = 0; i < inside->GetCount(); i++) {
        CInstBase* c = inside->GetAt(i);
        if (c->GetTypeId() == kModuleIn) {
            ins++;
            EXPECT_EQ(c->m_x, 1);  // the selection starts left of 33 squares: the column stays at one square
        }
        if (c->GetTypeId() == kModuleOut) {
            outs++;
            outRows.push_back(c->m_y);
        }
    }
    EXPECT_EQ(ins, 1);
    EXPECT_EQ(outs, 2);
    EXPECT_EQ(outRows, (std::vector<int>{4, 8}));
    EXPECT_EQ(inside->GetLinkCount(), 4);  // the internal link, one in and two out
    // Outside, the boundary's ends now reach the module too (the old links stay until the
    // action takes the selection out).
    EXPECT_EQ(t1->GetInput(0)->GetLinkCount(), 2);
    EXPECT_EQ(src->GetOutput(0)->GetLinkCount(), 2);
}

TEST_F(EditorTest, NavigationKeepsThePathAndSelectsTheModuleLeft) {
    CInstCustom* inner = static_cast<CInstCustom*>(Add(kModule, 10, 10));
    ASSERT_TRUE(m_mod->EnterModule(CItemRef(inner)));
    EXPECT_EQ(m_synth->m_pCurrentModule, inner);
    EXPECT_EQ(m_mod->GetModulePath(),
              (CItemSet{CItemRef(m_synth->m_pRootModule), CItemRef(m_design), CItemRef(inner)}));
    ASSERT_TRUE(m_mod->GoToParent());
    EXPECT_EQ(m_synth->m_pCurrentModule, m_design);
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(inner)});
    ASSERT_TRUE(m_mod->GoToParent());
    EXPECT_FALSE(m_mod->GoToParent());
    EXPECT_FALSE(m_mod->EnterModule(CItemRef(Add(kFloat, 2, 2))));
}

TEST_F(EditorTest, EditFocusMovesAmongComponentsWithAnEditArea) {
    CInstBase* a = Add(kFloat, 2, 2);
    Add(kFloatAbs, 2, 10);
    CInstBase* b = Add(kFloat, 2, 20);
    m_mod->EditNext(a);
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(b)});
    m_mod->EditNext(b);
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(a)});
    m_mod->EditPrevious(a);
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(b)});
    // A change in an edit window that no component owns is reported.
    kv::MessageSink::Clear();
    m_mod->OnChangeEdit(4321);
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_EQ(kv::MessageSink::Messages()[0], "CSchematicModifier::OnChangeEdit> could not find wintctrl with id=4321");
}
