// Editor actions: each does its change and its undo leaves the design exactly as it was (saved
// byte for byte); the history performs what it records once; actions delete what they hold out of
// the design; an action recorded in one copy of a synchronised module is repeated in the others.
#include <functional>
#include "components/data/EditAreaBase.h"
#include "editor/LinkRef.h"
#include "engine/module/ModuleConnectors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;
using Gdiplus::PointF;

namespace {
// Each test starts from one small design of four components and two links, and compares saved
// bytes to prove that an undo restores all that is saved. Tests make an action, push it to the
// window's history, which performs it, then call Undo and Redo on the action itself. A pushed
// action belongs to the history; one that is never pushed is deleted by its test. The last test
// goes through the window's DoAction instead, which also repeats the action in modules with the
// same id. Pixel distances are at zoom 8, so 8 pixels make one grid square.
struct Parts {
    CInstBase* a;  // Float at (4, 4)
    CInstBase* b;  // Float Add at (30, 4), input 0 fed by a
    CInstBase* c;  // Float Abs at (30, 20)
    CInstBase* d;  // Float at (4, 20), nothing linked
};

class ActionTest : public EditorTest {
protected:
    // The base class must run first, as Add and Link need its engine and design. The counts in the
    // tests start from here: 4 components and 2 links, a to b and b to c.
    void SetUp() override {
        EditorTest::SetUp();
        p.a = Add(kFloat, 4, 4);
        p.b = Add(kFloatAdd, 30, 4);
        p.c = Add(kFloatAbs, 30, 20);
        p.d = Add(kFloat, 4, 20);
        Link(p.a, 0, p.b, 0);
        Link(p.b, 0, p.c, 0);
    }
    // The design owns these components. Later steps go on using the pointers after an undo, so an
    // undo must bring back the same objects, not equal copies.
    Parts p;
};

// The rows share one design and run in order. Whatever a row's make adds before it builds its
// action stays for the rows after it, so moving or removing a row can change the counts and
// indices that later rows expect.
TEST_F(ActionTest, EveryActionIsUndoneToTheSameDesign) {
    struct Row {
        const char* name;
        // May first select, link or add what the action needs. The action it returns passes to the
        // history.
        std::function<CSchematicAction*()> make;
        std::function<void()> check;  // after Do
    };
    CSchematicModifier* m = m_mod;
    // The lambdas capture this by reference, so "code text" sees the String that "string property"
    // made, and must come after it.
    CInstEditAreaBase* text = nullptr;  // a String, made by the row that needs it first
    // Connector numbers given to actions count inputs first, then outputs. A Float has one input,
    // so 1 on a or d is its output, while 1 on b is its second input.
    Row rows[] = {
        {"add link", [&] { return new CActAddLink(m, CItemRef(p.d), 1, CItemRef(p.b), 1, false); },
         [&] { EXPECT_EQ(p.b->GetInput(1)->GetLinkCount(), 1); }},
        {"delete link", [&] { return new CActDeleteLink(m, CItemRef(p.a), 1, CItemRef(p.b), 0); },
         [&] { EXPECT_EQ(p.b->GetInput(0)->GetLinkCount(), 0); }},
        {"detach link", [&] { return new CActDetachLink(m, CItemRef(p.c), 0); },
         [&] { EXPECT_EQ(p.c->GetInput(0)->GetLinkCount(), 0); }},
        {"relink", [&] { return new CActRelink(m, CItemRef(p.b), 0, CItemRef(p.b), 1); },
         [&] { EXPECT_EQ(p.b->GetInput(1)->GetLinkCount(), 1); }},
        {"relink to another component", [&] { return new CActRelink(m, CItemRef(p.b), 0, CItemRef(p.c), 0); },
         [&] { EXPECT_EQ(p.c->GetInput(0)->GetLinkCount(), 2); }},
        {"reorder",
         [&] {
             // This link is not part of the action and stays: from here on b's input 0 has two
             // links, a's and then d's. The action brings d's to the front.
             Link(p.d, 0, p.b, 0);
             return new CActReorderLink(m, CItemRef(p.b), 0, -1, 0);
         },
         [&] { EXPECT_EQ(p.b->GetInput(0)->GetLink(0)->m_pOut->m_pOwner, p.d); }},
        {"bend points",
         [&] {
             // The action is given the old bend points as well as the new ones, so they are read
             // before it is performed.
             CLinkRef l(p.b->GetInput(0)->GetLink(0));
             return new CActSetLinkPoints(m, l, l.GetBendPoints(8), {PointF(120, 40), PointF(160, 80)});
         },
         [&] { EXPECT_EQ(p.b->GetInput(0)->GetLink(0)->m_bendX.GetSize(), 2); }},
        {"move",
         [&] {
             Select({p.a, p.b});
             return new CActMoveComponents(m, 16, -8);
         },
         [&] {
             // 16 pixels right is two squares, 4 to 6; 8 pixels up is one square, 4 to 3.
             EXPECT_EQ(p.a->m_x, 6);
             EXPECT_EQ(p.b->m_y, 3);
         }},
        {"delete",
         [&] {
             Select({p.b, p.a});
             return new CActDelete(m);
         },
         [&] {
             // Only c and d remain. All three links, including the one from d added by "reorder",
             // touched b, so none is left.
             EXPECT_EQ(m_design->GetSchematic()->GetCount(), 2);
             EXPECT_EQ(LinkCount(), 0);
         }},
        {"make module",
         [&] {
             Select({p.b, p.c});
             return new CActMakeModule(m);
         },
         [&] {
             // A failed ASSERT leaves only this lambda; the row still goes on to its undo.
             ASSERT_EQ(m_design->GetSchematic()->GetCount(), 3);
             // b and c are gone from the list, a and d move up to 0 and 1, and the new module is
             // appended at 2.
             CInstBase* made = m_design->GetSchematic()->GetAt(2);
             ASSERT_TRUE(made->IsModule());
             EXPECT_EQ(made->GetInputCount(), 2);  // from a and, since "reorder", from d
             // The links from a and d now end at the module. The one from b to c went inside it
             // and is not counted here.
             EXPECT_EQ(LinkCount(), 2);
         }},
        {"resize",
         [&] {
             // The box stays in the design as its fifth component, which "auto sync" relies on for
             // its index.
             CInstBase* box = Add(kModule, 50, 4);
             Select({box});
             int x, y, w, h;
             box->GetBounds(&x, &y, &w, &h, 1);
             // These RECTs hold x, y, width and height, not two corners. The bounds are taken at
             // zoom 1, so 6 more means six squares.
             return new CActResizeComponent(m, RECT{x, y, w, h}, RECT{x, y, w + 6, h});
         },
         [&] {
             int x, y, w, h;
             // The box is local to make, so it is reached through the selection. Its width was 8,
             // and 8 + 6 gives 14.
             m_mod->GetSelection()[0].GetBounds(&x, &y, &w, &h);
             EXPECT_EQ(w, 14);
         }},
        {"rename", [&] { return new CActRename(m, CItemRef(p.c), "rectify"); },
         [&] { EXPECT_EQ(p.c->m_caption, "rectify"); }},
        {"edit text", [&] { return new CActSetEditText(m, CItemRef(p.a), "0", "2.5"); },
         [&] { EXPECT_EQ(p.b->GetInput(0)->R2L_GetFloat(p.b->NextId()), 2.5f); }},
        {"auto sync",
         [&] {
             CInstBase* inner = Add(kModule, 50, 30);
             return new CActToggleAutoSync(m, CItemRef(inner));
         },
         [&] { EXPECT_NE(static_cast<CInstCustom*>(m_design->GetSchematic()->GetAt(5))->m_moduleId, 0); }},
        {"string property",
         [&] {
             text = dynamic_cast<CInstEditAreaBase*>(Add(kString, 50, 40));
             return new CActSetStringProperty(m, CItemRef(text), "", "a text", 0);
         },
         [&] { EXPECT_EQ(text->m_editText, "a text"); }},
        {"code text", [&] { return new CActSetCodeText(m, CItemRef(text), "", "two\r\nlines"); },
         [&] { EXPECT_EQ(text->m_editText, "two\r\nlines"); }},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row on the same design: set up, record what it is, do, check, undo, compare.
        CSchematicAction* action = row.make();
        // Taken after make, so that links and components added there count as part of the starting
        // design, not as something the undo failed to remove.
        const Bytes before = Design();
        m_wnd->GetHistory().Push(action);
        row.check();
        // Undone directly, so the action stays in the history's list and is deleted with it.
        action->Undo();
        EXPECT_EQ(Design(), before);
        m_mod->ClearSelection(false);
    }
}

TEST_F(ActionTest, AddedComponentsLeaveAndReturnOnUndoAndRedo) {
    // Taken before the component is made, since the undo has to take it out again.
    const Bytes before = Design();
    CItemRef made = m_mod->AddComponentOfType(m_mod->GetModule(), 80, 160, kFloatAbs);
    ASSERT_FALSE(made.IsEmpty());
    // 80 pixels at zoom 8 are 10 squares.
    EXPECT_EQ(made.Get()->m_x, 10);
    // The component is already in the design when the action is made; the action records it so
    // that it can be taken out and put back.
    auto* add = new CActAddComponents(m_mod, 0, 0, {made});
    m_wnd->GetHistory().Push(add);
    add->Undo();
    EXPECT_EQ(Design(), before);
    add->Redo();
    EXPECT_EQ(m_design->GetSchematic()->GetCount(), 5);
    add->Undo();
    EXPECT_EQ(Design(), before);
    // Held out of the design when the history goes: the action deletes it.
    m_wnd->GetHistory().Clear();
    EXPECT_EQ(m_design->GetSchematic()->GetCount(), 4);
}

TEST_F(ActionTest, DuplicatesAreMovedCopiesThatUndoToTheSameDesign) {
    p.a->m_caption = "gain";
    const Bytes before = Design();
    Select({p.a, p.b});
    m_mod->DuplicateSelection(16, 8);  // pixels at zoom 8: two squares right, one down
    // Duplicating leaves the copies selected, in the order of the originals, which the loop below
    // relies on. The set is copied so that later changes of the selection do not touch it.
    const CItemSet copies = m_mod->GetSelection();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(m_design->GetSchematic()->GetCount(), 6);
    const CInstBase* originals[] = {p.a, p.b};
    for (size_t i = 0; i < 2; i++) {
        CInstBase* copy = copies[i].Get();
        EXPECT_NE(copy, originals[i]);
        EXPECT_EQ(copy->GetTypeId(), originals[i]->GetTypeId());
        EXPECT_EQ(copy->m_x, originals[i]->m_x + 2);
        EXPECT_EQ(copy->m_y, originals[i]->m_y + 1);
    }
    // Each is copied alone: the copies carry the name, not the links.
    EXPECT_EQ(copies[0].Get()->m_caption, "gain");
    EXPECT_EQ(copies[1].Get()->GetInput(0)->GetLinkCount(), 0);
    EXPECT_EQ(LinkCount(), 2);
    auto* add = new CActAddComponents(m_mod, 0, 0, copies);
    m_wnd->GetHistory().Push(add);
    add->Undo();
    EXPECT_EQ(Design(), before);
    add->Redo();
    EXPECT_EQ(m_design->GetSchematic()->GetCount(), 6);
    add->Undo();
    EXPECT_EQ(Design(), before);
}

TEST_F(ActionTest, ConnectorTypesChangeAndComeBack) {
    CInstBase* in = Add(kModuleIn, 2, 30);
    const Bytes before = Design();
    auto* set = new CActSetConnType(m_mod, CItemRef(in), 0, 2);
    // The old type is read when the action is made, before the push changes it; Undo puts it back.
    EXPECT_EQ(set->m_old, 20);
    m_wnd->GetHistory().Push(set);
    EXPECT_EQ(CItemRef(in).GetConnectorType(0), 2);
    set->Undo();
    EXPECT_EQ(CItemRef(in).GetConnectorType(0), 20);
    EXPECT_EQ(Design(), before);
}

TEST_F(ActionTest, TheHistoryPerformsOnceAndKeepsItsMarker) {
    CUndoHistory& h = m_wnd->GetHistory();
    EXPECT_FALSE(h.IsChanged());
    Select({p.d});
    auto* move = new CActMoveComponents(m_mod, 8, 0);
    // The first action pushed becomes the marker, and there was none before to return. The second
    // push returns that marker and leaves it in place.
    EXPECT_EQ(h.Push(move), nullptr);
    EXPECT_EQ(p.d->m_x, 5);  // moved once
    EXPECT_EQ(move->m_executed, 1);
    EXPECT_EQ(h.GetMarker(), move);
    auto* second = new CActMoveComponents(m_mod, 8, 0);
    EXPECT_EQ(h.Push(second), move);
    EXPECT_EQ(h.GetMarker(), move);
    EXPECT_EQ(h.GetDone().size(), 2u);
    EXPECT_TRUE(h.IsChanged());
    h.Clear();
    EXPECT_EQ(h.GetMarker(), nullptr);
    EXPECT_FALSE(h.IsChanged());
    // Clearing forgets the actions without undoing them: both moves stand, 4 to 5 to 6.
    EXPECT_EQ(p.d->m_x, 6);
}

TEST_F(ActionTest, ActionsDeleteOnlyWhatTheyHoldOutOfTheDesign) {
    // A link added and then undone is held by its action; one added and kept stays in the design.
    auto* kept = new CActAddLink(m_mod, CItemRef(p.d), 1, CItemRef(p.b), 1, false);
    m_wnd->GetHistory().Push(kept);
    auto* undone = new CActAddLink(m_mod, CItemRef(p.a), 1, CItemRef(p.c), 0, false);
    // Performed by hand and never pushed, so the test has to delete it.
    undone->Do();
    undone->Undo();
    delete undone;
    // A deletion holds its components until the history goes.
    Select({p.c});
    m_wnd->GetHistory().Push(new CActDelete(m_mod));
    // Deleting c also took the link from b to c, leaving those from a and d to b.
    EXPECT_EQ(m_design->GetSchematic()->GetCount(), 3);
    const Bytes afterDelete = Design();
    // The deletion still holds c, so c is deleted here and p.c must not be used afterwards.
    m_wnd->GetHistory().Clear();
    EXPECT_EQ(Design(), afterDelete);
    EXPECT_EQ(p.b->GetInput(1)->GetLinkCount(), 1);
    EXPECT_EQ(LinkCount(), 2);
}

TEST_F(ActionTest, SynchronisedCopiesRepeatEachRecordedAction) {
    // Two copies of one module, with the same id; the editor shows the first.
    CInstCustom* one = static_cast<CInstCustom*>(Add(kModule, 60, 4));
    CInstCustom* two = static_cast<CInstCustom*>(Add(kModule, 60, 30));
    CInstBase* x1 = AddTo(one, kFloat, 4, 4);
    CInstBase* y1 = AddTo(one, kFloatAbs, 30, 4);
    CInstBase* x2 = AddTo(two, kFloat, 4, 4);
    CInstBase* y2 = AddTo(two, kFloatAbs, 30, 4);
    // Both modules were filled with the same components in the same order and places, so each
    // component of one has its counterpart in the other. Only now does the shared id tie them
    // together.
    one->m_moduleId = two->m_moduleId = 7;
    EXPECT_EQ(CItemRef(one).CheckModuleId(), 2);
    m_mod->EnterModule(CItemRef(one));
    Select({x1});
    m_wnd->DoAction(new CActMoveComponents(m_mod, 16, 8));
    EXPECT_EQ(x1->m_x, 6);
    EXPECT_EQ(x2->m_x, 6);
    EXPECT_EQ(x2->m_y, 5);
    m_wnd->DoAction(new CActAddLink(m_mod, CItemRef(x1), 1, CItemRef(y1), 0, false));
    EXPECT_EQ(y2->GetInput(0)->GetLinkCount(), 1);
    // The repeated link must join the second module's own components, not reach back to x1.
    EXPECT_EQ(y2->GetInput(0)->GetLink(0)->m_pOut->m_pOwner, x2);
    std::vector<std::string> names = History();
    EXPECT_EQ(names, (std::vector<std::string>{"CActMoveComponents", "CActMoveComponents", "CActAddLink", "CActAddLink"}));
    auto it = m_wnd->GetHistory().GetDone().begin();
    // The option marks the repeated action: unset on the one the user made, set on its copy.
    EXPECT_FALSE((*it)->GetOption());
    EXPECT_TRUE((*++it)->GetOption());
    // Without a shared id nothing is repeated.
    two->m_moduleId = 0;
    m_wnd->DoAction(new CActMoveComponents(m_mod, 8, 0));
    EXPECT_EQ(x2->m_x, 6);
    // Four from the two repeated actions, and one for this move alone.
    EXPECT_EQ(m_wnd->GetHistory().GetDone().size(), 5u);
}

}  // namespace
