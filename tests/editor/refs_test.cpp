// Item and link references: neutral answers, connector geometry, links through components, edit
// texts, bend points and curves, remapping into a synchronised copy, and link sets.
#include <cmath>
#include "editor/LinkRef.h"
#include "editor/UndoActions.h"
#include "engine/module/ModuleConnectors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {
// Rectangles here come from squares multiplied by a float zoom, so each of the four fields may
// differ by just under 0.001 instead of having to match exactly.
bool Same(const RectF& a, const RectF& b) {
    return std::fabs(a.X - b.X) < 1e-3 && std::fabs(a.Y - b.Y) < 1e-3 && std::fabs(a.Width - b.Width) < 1e-3 &&
           std::fabs(a.Height - b.Height) < 1e-3;
}
}  // namespace

// A reference to nothing and a reference to a component that is no module go through the same
// loop, so both must give the same answers; the calls after the loop cover empty references alone.
TEST_F(EditorTest, EmptyReferencesAndPlainComponentsGiveNeutralAnswers) {
    CItemRef empty;
    CItemRef plain(Add(kFloat, 20, 20));
    for (const CItemRef& r : {empty, plain}) {
        SCOPED_TRACE(r.IsEmpty() ? "empty" : "plain component");
        EXPECT_FALSE(r.IsModule());
        EXPECT_EQ(r.GetModule(), nullptr);
        EXPECT_FALSE(r.HasFrontPanel());
        EXPECT_FALSE(r.HasSyncId());
        EXPECT_EQ(r.CheckModuleId(), 0);
        EXPECT_EQ(r.GetZoom(), 0.0f);
        EXPECT_TRUE(r.IsPanelShown());
        EXPECT_FALSE(r.IsAllHighLevel());
        EXPECT_TRUE(Same(r.GetPanelRect(8), RectF(0, 0, 0, 0)));
        // Only the empty reference is held to an empty result here; for the plain component the
        // second operand is already true.
        EXPECT_TRUE(r.FindSyncedContainer().IsEmpty() || !r.IsEmpty());
        // Starting from 7 and 9 rather than 0 shows that the call leaves its outputs untouched,
        // not that it writes a zero origin.
        float x = 7, y = 9;
        r.GetViewOrigin(&x, &y);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 9);
    }
    EXPECT_TRUE(Same(empty.GetRect(8), RectF(0, 0, 0, 0)));
    EXPECT_EQ(empty.ConnectorAt(10, 10, 8), -1);
    EXPECT_EQ(empty.GetConnectorType(0), 0);
    EXPECT_EQ(empty.GetOutputColour(0), 0x80000000u);
    EXPECT_EQ(empty.GetCaption(), "");
    EXPECT_EQ(empty.GetTooltipText(), "");
    // The target and both indices would suit a real kFloat source, so the null result comes from
    // the empty source alone.
    EXPECT_EQ(empty.CreateLink(1, plain, 0, true, -1, -1), nullptr);
    EXPECT_TRUE(empty.RemapTo(CItemRef(m_design), CItemRef(m_design)).IsEmpty());
    EXPECT_FALSE(empty.EnterModule(nullptr, 0, 0, 8));
    CLinkRef none;
    EXPECT_EQ(none.GetEnds(), CLinkEnds());
    EXPECT_EQ(none.HitTest(1, 1, 5, 8), -1);
    EXPECT_EQ(none.GetOutOrder(), -1);
    EXPECT_TRUE(Same(none.GetBounds(8), RectF(0, 0, 0, 0)));
}

TEST_F(EditorTest, ConnectorsAreFoundInTheirGridCells) {
    CInstBase* add = Add(kFloatAdd, 20, 20);  // inputs at (20, 21) and (20, 23), output at (24, 22)
    CItemRef r(add);
    const float z = 8;
    // A box is two squares wide and centred on its pin: input 0 at (20, 21) gives left 20 * 8 - 8
    // = 152, top 21 * 8 - 8 = 160 and size 16. Index 2 is the output, as the two inputs take 0 and
    // 1.
    EXPECT_TRUE(Same(r.GetConnectorBox(0, z), RectF(152, 160, 16, 16)));
    EXPECT_TRUE(Same(r.GetConnectorBox(2, z), RectF(184, 168, 16, 16)));
    EXPECT_TRUE(Same(r.GetConnectorBox(3, z), RectF(0, 0, 0, 0)));
    struct Case {
        int x, y, connector;
    } cases[] = {
        // The cell of a pin at square c reaches from c z - z to (c + 1) z, both edges outside.
        {164, 170, 0}, {153, 161, 0}, {152, 161, -1}, {164, 186, 1}, {196, 178, 2}, {200, 178, -1},
        {300, 300, -1},
    };
    // Input 0 covers x 152 to 168 and y 160 to 176, so x = 153 hits while x = 152 lies on the edge
    // and misses. The output covers x 184 to 200, which is why 200 misses too.
    for (const Case& c : cases) EXPECT_EQ(r.ConnectorAt(c.x, c.y, z), c.connector) << c.x << "," << c.y;
    // Combined indices: inputs first; an output index has no upper bound test.
    EXPECT_TRUE(r.IsInputIndex(1));
    EXPECT_FALSE(r.IsInputIndex(2));
    // Index 3 passes as an output although the component has only three connectors, so a true
    // answer does not prove that the connector exists; GetConnectorType gives 0 for it.
    EXPECT_TRUE(r.IsOutputIndex(2));
    EXPECT_TRUE(r.IsOutputIndex(3));
    EXPECT_EQ(r.GetConnectorType(3), 0);
    EXPECT_EQ(r.GetConnectorType(0), 2);  // Float
    EXPECT_EQ(r.GetConnectorName(0), "Float");
}

TEST_F(EditorTest, LinksAreMadeOnlyFromAnOutputToAnExistingInput) {
    CInstBase* a = Add(kFloat, 10, 10);
    CInstBase* b = Add(kFloatAdd, 30, 10);
    CItemRef ra(a), rb(b);
    struct Case {
        int from;
        CItemRef to;
        int in;
        bool made;
    } cases[] = {
        {0, rb, 0, false},         // an input is no source
        {1, rb, 2, false},         // no such input
        {1, rb, -1, false},        //
        {1, CItemRef(), 0, false}, // no target
        {1, rb, 1, true},
    };
    // Each of the first four rows breaks one condition and must give null; the last one meets them
    // all.
    for (const Case& c : cases) {
        CLink* link = ra.CreateLink(c.from, c.to, c.in, true, -1, -1);
        EXPECT_EQ(link != nullptr, c.made) << c.from << " -> " << c.in;
        if (!link) continue;
        CLinkEnds e = CLinkRef(link).GetEnds();
        // The source end keeps the combined index: kFloat has one input, so its first output is 1,
        // not 0.
        EXPECT_EQ(e, CLinkEnds(ra, 1, rb, 1));
        // A new link goes to the end of the schematic's list.
        EXPECT_EQ(m_design->GetSchematic()->GetLinkAt(m_design->GetSchematic()->GetLinkCount() - 1), link);
    }
    // A count of one also shows that the four refused attempts left nothing behind in the
    // schematic.
    EXPECT_EQ(LinkCount(), 1);
    // The result is the link's position among the links of that input, and -1 when no link there
    // comes from the given source connector.
    EXPECT_EQ(rb.FindInputLinkIndex(1, ra, 1), 0);
    EXPECT_EQ(rb.FindInputLinkIndex(1, ra, 0), -1);
    EXPECT_EQ(rb.FindInputLinkIndex(0, ra, 1), -1);
}

TEST_F(EditorTest, RelinkReorderAndDetachMoveTheInputsLastLink) {
    CInstBase* a = Add(kFloat, 10, 10);
    CInstBase* c = Add(kFloat, 10, 20);
    CInstBase* b = Add(kFloatAdd, 30, 10);
    // The Link helper numbers outputs from 0 by themselves, unlike the combined index that
    // CItemRef methods take.
    CLink* first = Link(a, 0, b, 0);
    CLink* second = Link(c, 0, b, 0);
    CItemRef rb(b);
    EXPECT_EQ(rb.GetLastInputLink(0).Get(), second);
    EXPECT_FALSE(rb.RelinkInput(0, rb, 0));  // the same input
    EXPECT_FALSE(rb.RelinkInput(1, rb, 0));  // nothing to move
    // Input 0 holds first and second, and the later one is moved, leaving one link on input 0.
    ASSERT_TRUE(rb.RelinkInput(0, rb, 1));
    EXPECT_EQ(second->m_pIn, b->GetInput(1));
    EXPECT_EQ(b->GetInput(0)->GetLinkCount(), 1);
    ASSERT_TRUE(rb.RelinkInput(1, rb, 0));
    // Moving second back put it behind first again; this call turns the order first, second into
    // second, first, so first is now the last link.
    ASSERT_TRUE(rb.ReorderInputLink(0, -1, 0));
    EXPECT_EQ(b->GetInput(0)->GetLink(0), second);
    EXPECT_EQ(b->GetInput(0)->GetLink(1), first);
    // The detached link leaves the schematic's count but stays a live object, so the pointer can
    // be handed to Reattach to put it back.
    CLink* gone = rb.DetachLastInputLink(0);
    EXPECT_EQ(gone, first);
    EXPECT_EQ(LinkCount(), 1);
    EXPECT_TRUE(CItemRef::Reattach(gone));
    EXPECT_EQ(LinkCount(), 2);
    EXPECT_FALSE(CItemRef::Reattach(nullptr));
}

TEST_F(EditorTest, ModuleInputsRenameCaptionAndPinLabelTogether) {
    CItemRef in(Add(kModuleIn, 5, 5));
    auto* comp = static_cast<CInstAllIn*>(in.Get());
    // The separator is the two characters backslash and n, not a line break: the text before it
    // becomes the caption and the text after it the pin label.
    in.SetEditText("gain\\nlevel");
    EXPECT_EQ(comp->m_caption, "gain");
    EXPECT_EQ(comp->m_pinLabel, "level");
    EXPECT_EQ(in.GetEditText(), "gain\\nlevel");
    // Undoing a rename gives back the pin label too, not only the caption.
    CActRename rename(m_mod, in, "mix");
    // The new text has no separator, so Do empties the pin label as well; Undo therefore needs
    // both old values.
    rename.Do();
    EXPECT_EQ(comp->m_pinLabel, "");
    rename.Undo();
    EXPECT_EQ(comp->m_caption, "gain");
    EXPECT_EQ(comp->m_pinLabel, "level");
    // Other components edit their caption alone.
    CItemRef other(Add(kFloat, 20, 5));
    other.SetEditText("a\\nb");
    EXPECT_EQ(other.GetCaption(), "a\\nb");
}

TEST_F(EditorTest, TooltipOfAModuleDependsOnItsInside) {
    CItemRef inner(Add(kModule, 5, 5));
    // The description is read from the component, so the first expectation does not depend on its
    // wording.
    CString desc = inner.GetDescription();
    EXPECT_EQ(inner.GetTooltipText(), "Module\n" + desc);
    inner.Get()->m_caption = "filter";
    // One component inside is enough to replace the description with the fixed text; the first
    // line still follows the caption.
    AddTo(inner.GetModule(), kFloat, 2, 2);
    EXPECT_EQ(inner.GetTooltipText(), "filter\nModule component - these are built from low-level primitives and other "
                                      "modules. Double-click to go inside");
}

TEST_F(EditorTest, LinksHitTestAlongTheirCurveAndTakeBendPointsInOrder) {
    CInstBase* a = Add(kFloat, 10, 10);     // output at (22, 11)
    CInstBase* b = Add(kFloatAbs, 40, 10);  // input at (41, 12)
    CLinkRef link(Link(a, 0, b, 0));
    const float z = 8;
    // Straight: the segment between the connector points.
    EXPECT_EQ(link.HitTest(240, 92, 5, z), 0);
    // At zoom 8 the link runs from (176, 88) to (328, 96), so at x = 240 it passes near y = 91.4:
    // 92 is within the reach of 5, 110 is not.
    EXPECT_EQ(link.HitTest(240, 110, 5, z), -1);
    EXPECT_EQ(link.HitTest(100, 88, 5, z), -1);  // before the output end
    // Farther than a square from the curve: nothing stored.
    EXPECT_EQ(link.AddBendPoint(240, 120, z), -1);
    EXPECT_FALSE(link.HasBendPoints());
    // Points go in along the link's direction.
    EXPECT_EQ(link.AddBendPoint(280, 93, z), 0);
    // The return value is the index the point was given. This one lies nearer the output than the
    // point at 280, so it takes index 0 and pushes that one to 1; the point at 310 then becomes 2.
    EXPECT_EQ(link.AddBendPoint(200, 91, z), 0);
    EXPECT_EQ(link.AddBendPoint(310, 95, z), 2);
    // Zoom 1 gives the stored squares: 200 / 8 = 25, 280 / 8 = 35, and 310 / 8 = 38.75 rounds to
    // 39.
    std::vector<PointF> bends = link.GetBendPoints(1);
    ASSERT_EQ(bends.size(), 3u);
    EXPECT_EQ(bends[0].X, 25);
    EXPECT_EQ(bends[1].X, 35);
    EXPECT_EQ(bends[2].X, 39);
    // A bend point's square holds the point from its left and top edges, not its right and bottom.
    EXPECT_EQ(link.BendPointAt(200 - 4, 88 - 4, 4, z), 0);
    EXPECT_EQ(link.BendPointAt(200 + 4, 88, 4, z), -1);
    EXPECT_EQ(link.BendPointAt(200, 88 + 4, 4, z), -1);
    link.DeleteBendPoint(1);
    EXPECT_EQ(link.GetBendPoints(1).size(), 2u);
    link.SetBendPoints({}, z);
    EXPECT_FALSE(link.HasBendPoints());
}

TEST_F(EditorTest, BendPointsStayInsideTheSchematic) {
    CInstBase* a = Add(kFloat, 10, 10);
    CInstBase* b = Add(kFloatAbs, 40, 10);
    CLinkRef link(Link(a, 0, b, 0));
    const float z = 8;
    // Rounded to the nearest square; a point beyond either edge stays at the edge.
    link.SetBendPoints({PointF(-40, 2000 * z), PointF(20, 27), PointF(2100, -3)}, z);
    std::vector<PointF> p = link.GetBendPoints(1);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].X, 0);
    EXPECT_EQ(p[0].Y, 255);
    EXPECT_EQ(p[1].X, 3);  // 2.5 rounds up
    EXPECT_EQ(p[1].Y, 3);
    EXPECT_EQ(p[2].X, 255);
    EXPECT_EQ(p[2].Y, 0);
    link.SetBendPoint(1, -100, 10 * z, z);
    EXPECT_EQ(link.GetBendPoints(1)[1].X, 0);
    // The offset is in squares, not pixels, and each point is clamped on its own: (0, 255) stays
    // put while (255, 0) goes to (250, 10). A move that hits an edge changes the spacing of the
    // points, so the opposite move does not restore them.
    link.MoveBendPoints(-5, 10);
    p = link.GetBendPoints(1);
    EXPECT_EQ(p[0].X, 0);
    EXPECT_EQ(p[0].Y, 255);
    EXPECT_EQ(p[2].X, 250);
    EXPECT_EQ(p[2].Y, 10);
}

TEST_F(EditorTest, RemapFindsTheSameItemInACopyOfTheModule) {
    CInstCustom* a = static_cast<CInstCustom*>(Add(kModule, 5, 5));
    CInstCustom* b = static_cast<CInstCustom*>(Add(kModule, 5, 30));
    // Both trees get the same kinds of component at the same squares in the same order, so every
    // item in a has a counterpart in b.
    CInstCustom* innerA = static_cast<CInstCustom*>(AddTo(a, kModule, 4, 4));
    CInstCustom* innerB = static_cast<CInstCustom*>(AddTo(b, kModule, 4, 4));
    AddTo(a, kFloat, 20, 4);
    AddTo(b, kFloat, 20, 4);
    CInstBase* deepA = AddTo(innerA, kFloatAbs, 3, 3);
    AddTo(innerA, kFloat, 9, 3);
    CInstBase* deepB = AddTo(innerB, kFloatAbs, 3, 3);
    CInstBase* deepB2 = AddTo(innerB, kFloat, 9, 3);
    CItemRef ra(a), rb(b);
    EXPECT_EQ(CItemRef(deepA).RemapTo(ra, rb).Get(), deepB);
    EXPECT_EQ(CItemRef(innerA->GetSchematic()->GetAt(1)).RemapTo(ra, rb).Get(), deepB2);
    EXPECT_EQ(CItemRef(innerA).RemapTo(ra, rb).Get(), innerB);
    // The root of the source tree maps to the target root itself.
    EXPECT_EQ(ra.RemapTo(ra, rb), rb);
    // Outside the source tree, or with no such place in the target: nothing.
    EXPECT_TRUE(CItemRef(b->GetSchematic()->GetAt(1)).RemapTo(ra, rb).IsEmpty());
    // This leaves innerB with one component, so the second one in innerA no longer has a
    // counterpart.
    innerB->GetSchematic()->RemoveComponent(deepB2);
    EXPECT_TRUE(CItemRef(innerA->GetSchematic()->GetAt(1)).RemapTo(ra, rb).IsEmpty());
    // RemoveComponent only takes the component out of the schematic; the object is still the
    // test's to delete.
    delete deepB2;
}

TEST_F(EditorTest, BoundaryLinksListIncomingThenOutgoingByTarget) {
    CInstBase* src = Add(kFloat, 2, 2);
    CInstBase* x = Add(kFloatAbs, 20, 2);
    CInstBase* y = Add(kFloatAbs, 20, 12);
    CInstBase* t1 = Add(kFloatAdd, 40, 2);
    CInstBase* t2 = Add(kFloatAdd, 40, 12);
    CLink* in = Link(src, 0, x, 0);
    CLink* inner = Link(x, 0, y, 0);
    CLink* toT2 = Link(x, 0, t2, 1);
    // The link to input 1 of t1 is made before the one to input 0, so the expected order cannot
    // come from creation order alone.
    CLink* toT1b = Link(y, 0, t1, 1);
    CLink* toT1a = Link(x, 0, t1, 0);
    CItemSet set{CItemRef(x), CItemRef(y)};
    std::vector<CLinkRef> boundary = CItemRef::BoundaryLinks(set);
    // t2 is met first (through x's output), then t1; within t1 by input index.
    std::vector<CLinkRef> expected{CLinkRef(in), CLinkRef(toT2), CLinkRef(toT1a), CLinkRef(toT1b)};
    EXPECT_EQ(boundary, expected);
    // The link from x to y has both ends in the set, so it is listed here and not among the
    // boundary links.
    EXPECT_EQ(CItemRef::InternalLinks(set), std::vector<CLinkRef>{CLinkRef(inner)});
    bool s, t;
    // The first flag tells whether the source is in the set, the second whether the target is; src
    // is outside and x inside.
    CItemRef::BothEndsIn(CLinkRef(in), set, &s, &t);
    EXPECT_FALSE(s);
    EXPECT_TRUE(t);
}

TEST_F(EditorTest, CopiesKeepTheirInternalLinksAndBendPoints) {
    CInstBase* a = Add(kFloat, 2, 2);
    CInstBase* b = Add(kFloatAbs, 30, 2);
    CLinkRef link(Link(a, 0, b, 0));
    link.SetBendPoints({PointF(25, 3)}, 1);
    CInstCustom* target = static_cast<CInstCustom*>(Add(kModule, 5, 40));
    // The copies come back in the order of the given items and keep their squares, which the
    // checks on index 0 and 1 rely on.
    CItemSet copies = CItemRef::CopyWithLinks({CItemRef(a), CItemRef(b)}, CItemRef(target));
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].Get()->m_x, 2);
    EXPECT_EQ(copies[1].Get()->m_x, 30);
    ASSERT_EQ(target->GetSchematic()->GetLinkCount(), 1);
    CLinkRef copied(target->GetSchematic()->GetLinkAt(0));
    // The copied link joins the two copies, not the originals, on the same connectors.
    EXPECT_EQ(copied.GetEnds(), CLinkEnds(copies[0], 1, copies[1], 0));
    EXPECT_EQ(copied.GetBendPoints(1).size(), 1u);
    EXPECT_EQ(copied.GetBendPoints(1)[0].X, 25);
}

TEST_F(EditorTest, ItemsSortByLeftEdgeThenTop) {
    CItemRef a(Add(kFloat, 10, 30)), b(Add(kFloat, 10, 5)), c(Add(kFloat, 3, 50));
    CItemSet set{a, b, c};
    // The left edge decides first, so c at x = 3 leads although it is lowest; a and b tie at x =
    // 10, and b's top of 5 puts it before a's 30.
    std::sort(set.begin(), set.end(), CItemRef::LessByPosition);
    EXPECT_EQ(set, (CItemSet{c, b, a}));
}
