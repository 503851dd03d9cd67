// Mouse and keyboard gestures in the editor window (headless): what each does to the design and
// the selection, which actions it records, that every gesture flag is clear afterwards, and that
// undoing what was recorded gives back the design as it was.
#include "editor/LinkRef.h"
#if KV_EDITOR_DEVICES
#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/DirectSound.h"
#endif
#include "engine/AppSettings.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;
using Gdiplus::PointF;

// Add and Link, called straight from a test, leave the action history empty, so each test builds
// its components first and then takes a local snapshot with Design(). That snapshot, not an empty
// design, is what undoing has to lead back to.
class GestureTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        m_start = Design();
    }
    // No gesture is left running.
    void ExpectIdle() {
        // Call this once the buttons are up or the focus has gone. While a button is still held, a
        // running drag rightly has its flag set and these checks would fail.
        EXPECT_FALSE(m_wnd->m_bItemDrag);
        EXPECT_FALSE(m_wnd->m_bLinkDrag);
        EXPECT_FALSE(m_wnd->m_bMarquee);
        EXPECT_FALSE(m_wnd->m_bBendDrag);
        EXPECT_FALSE(m_wnd->m_bResize);
        EXPECT_FALSE(m_wnd->m_bPanKey);
        EXPECT_FALSE(m_wnd->m_bGuiCapture);
        EXPECT_FALSE(m_wnd->m_bLButtonDown);
        EXPECT_FALSE(m_wnd->IsGestureFrozen());
    }
    // Everything recorded, undone newest first, leaves the design as the test began with it.
    void ExpectUndoRestores(const Bytes& start) {
        // The comparison is of whole saved designs, so the snapshot passed in must be taken after
        // the last direct Add, Link or caption change. Such changes have no recorded action, and
        // undoing would not remove them.
        UndoAll();
        EXPECT_EQ(Design(), start);
    }
    // A body point of a Float Abs away from its connectors and edit area.
    CPoint Body(CInstBase* abs) const { return At(abs->m_x + 2, abs->m_y + 1); }
    Bytes m_start;
};

TEST_F(GestureTest, ClicksSelectToggleAndClear) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    CInstBase* b = Add(kFloatAbs, 30, 10);
    Click(Body(a));
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(a)});
    Click(Body(b));
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(b)});
    // Shift stays down over both clicks. With b selected, the click on a adds it, giving b and a;
    // the click on b then takes b out and leaves a.
    Headless::KeyDown(VK_SHIFT);
    Click(Body(a));
    EXPECT_EQ(m_mod->GetSelection(), (CItemSet{CItemRef(b), CItemRef(a)}));
    Click(Body(b));
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(a)});
    Headless::KeyUp(VK_SHIFT);
    Click(At(60, 60));
    EXPECT_TRUE(m_mod->GetSelection().empty());
    // Four selection changes and a clearing have happened by now, and none may appear in the
    // history: selecting is not an undoable action.
    EXPECT_TRUE(History().empty());
    ExpectIdle();
}

TEST_F(GestureTest, MarqueeSelectsWhatItEncloses) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    CInstBase* b = Add(kFloatAbs, 10, 20);
    Add(kFloatAbs, 40, 10);
    // The rectangle covers columns 5 to 20 and rows 5 to 30, so it holds the components at (10,
    // 10) and (10, 20) but not the one at column 40.
    Drag(At(5, 5), At(20, 30));
    EXPECT_EQ(m_mod->GetSelection(), (CItemSet{CItemRef(a), CItemRef(b)}));
    // With Shift the marquee adds to (toggles into) the selection it started from.
    Headless::KeyDown(VK_SHIFT);
    // This rectangle ends at row 18, above b at row 20, so it encloses a alone. As a is already
    // selected, the toggle removes it and b remains.
    Drag(At(5, 5), At(20, 18));
    Headless::KeyUp(VK_SHIFT);
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(b)});
    EXPECT_TRUE(m_wnd->m_marquee.IsRectNull());
    ExpectIdle();
}

TEST_F(GestureTest, DraggingMovesBySnappedSquaresAndRecordsOneMove) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    CInstBase* b = Add(kFloatAbs, 30, 10);
    CLink* l = Link(a, 0, b, 0);
    const Bytes start = Design();
    // At the starting zoom of 8 pixels a square, the offset of 24 by 16 pixels is 3 by 2 squares,
    // which takes a from (10, 10) to (13, 12).
    Drag(Body(a), Body(a) + CPoint(3 * 8, 2 * 8));
    EXPECT_EQ(a->m_x, 13);
    EXPECT_EQ(a->m_y, 12);
    EXPECT_EQ(History(), std::vector<std::string>{"CActMoveComponents"});
    // Comparing the pointer proves that the move kept the same link object, rather than removing
    // the link and making a new one.
    EXPECT_EQ(b->GetInput(0)->GetLink(0), l);
    ExpectIdle();
    // Dragged against the edge of the schematic, the component stops at square 0.
    Drag(Body(a), Body(a) - CPoint(200 * 8, 0), 2);
    int x, y, w, h;
    // The limit applies to the left edge of the bounds, so the test reads that edge and not m_x.
    // The drag asked for 200 squares to the left, far more than the 13 there were.
    a->GetBounds(&x, &y, &w, &h, 1);
    EXPECT_EQ(x, 0);
    ExpectUndoRestores(start);
}

// ConnectorPoint numbers a component's inputs and outputs in one sequence, so the output of a
// Float is connector 1. Link counts outputs by themselves, so the same output is 0 there.
TEST_F(GestureTest, LinksAreDraggedFromOutputsToInputs) {
    CInstBase* a = Add(kFloat, 4, 10);      // output at (16, 11)
    CInstBase* b = Add(kFloatAdd, 30, 10);  // inputs at (30, 11) and (30, 13)
    CInstBase* c = Add(kFloat, 4, 30);
    const Bytes start = Design();
    // Onto an input: a link.
    Drag(ConnectorPoint(a, 1), ConnectorPoint(b, 0));
    EXPECT_EQ(b->GetInput(0)->GetLinkCount(), 1);
    EXPECT_EQ(History(), std::vector<std::string>{"CActAddLink"});
    // The same pair again is refused; so are an output and empty space.
    for (CPoint end : {ConnectorPoint(b, 0), ConnectorPoint(c, 1), At(60, 60)}) {
        Drag(ConnectorPoint(a, 1), end);
        // The history still holds the one link made above, so a refused drop must record nothing
        // at all, not even an action without effect.
        EXPECT_EQ(History().size(), 1u);
    }
    EXPECT_EQ(LinkCount(), 1);
    ExpectIdle();
    ExpectUndoRestores(start);
}

// The order of the two Link calls matters: a's link becomes the first on the input and c's the
// last, and it is the last one that a drag from the input picks up.
TEST_F(GestureTest, AnInputsLastLinkIsPickedUpAndDroppedElsewhere) {
    CInstBase* a = Add(kFloat, 4, 10);
    CInstBase* c = Add(kFloat, 4, 30);
    CInstBase* b = Add(kFloatAdd, 30, 10);
    CLink* first = Link(a, 0, b, 0);
    Link(c, 0, b, 0);
    const Bytes start = Design();
    struct Case {
        CPoint drop;
        const char* action;
    } cases[] = {
        {ConnectorPoint(b, 0), "CActReorderLink"},  // back on the same input: it becomes the first
        {ConnectorPoint(b, 1), "CActRelink"},       // onto another input
        {At(60, 60), "CActDetachLink"},             // onto empty space: removed
    };
    // The cases build on each other and must run in this order. The first drag picks up c's link
    // and puts it in front, which leaves a's link last. The second drag therefore moves a's link
    // to input 1. The third finds c's link alone on input 0 and removes it, so input 0 ends empty
    // and input 1 holds the object kept in first.
    for (const Case& k : cases) {
        Drag(ConnectorPoint(b, 0), k.drop);
        EXPECT_EQ(History().back(), k.action);
    }
    EXPECT_EQ(b->GetInput(0)->GetLinkCount(), 0);
    EXPECT_EQ(b->GetInput(1)->GetLink(0), first);
    ExpectIdle();
    ExpectUndoRestores(start);
}

TEST_F(GestureTest, BendPointsAreDraggedAndLinksDeletedOrStraightened) {
    CInstBase* a = Add(kFloat, 4, 10);       // output at (16, 11)
    CInstBase* b = Add(kFloatAbs, 40, 9);    // input at (40, 11)
    CLinkRef link(Link(a, 0, b, 0));
    const Bytes start = Design();
    // A press on the link away from its bend points adds one and drags it.
    Drag(At(28, 11), At(28, 20));
    ASSERT_TRUE(link.HasBendPoints());
    // A scale of 1 gives the points in squares. The link ran straight along row 11 from column 16
    // to 40, was pressed at column 28 and pulled down to row 20.
    EXPECT_EQ(link.GetBendPoints(1)[0].X, 28);
    EXPECT_EQ(link.GetBendPoints(1)[0].Y, 20);
    EXPECT_EQ(History(), std::vector<std::string>{"CActSetLinkPoints"});
    ExpectIdle();
    // Shift straightens it, Ctrl deletes it (both act on the hovered link).
    std::vector<PointF> curve = link.GetCurvePoints(8);
    // The curve is asked for at scale 8, so its points are pixels at the current zoom. A point a
    // quarter of the way along lies on the link but clear of the bend point in its middle, so the
    // click meets the link itself.
    const CPoint on(int(curve[curve.size() / 4].X), int(curve[curve.size() / 4].Y));
    Headless::MouseMove(H(), on.x, on.y);
    ASSERT_TRUE(m_wnd->m_bLinkHover);
    Headless::KeyDown(VK_SHIFT);
    Click(on);
    Headless::KeyUp(VK_SHIFT);
    EXPECT_FALSE(link.HasBendPoints());
    // Straightening has taken the link back to row 11, so the old pointer position is no longer on
    // it. The pointer has to move onto the new course before Ctrl and a click can find a hovered
    // link.
    Headless::MouseMove(H(), At(30, 11).x, At(30, 11).y);
    Headless::KeyDown(VK_CONTROL);
    Click(At(30, 11));
    Headless::KeyUp(VK_CONTROL);
    EXPECT_EQ(LinkCount(), 0);
    // Straightening is recorded as the same kind of action as bending, since both set the list of
    // bend points; hence the name appears twice.
    EXPECT_EQ(History(), (std::vector<std::string>{"CActSetLinkPoints", "CActSetLinkPoints", "CActDeleteLink"}));
    ExpectIdle();
    ExpectUndoRestores(start);
}

TEST_F(GestureTest, KeysDeleteNudgeInsertAndNavigate) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    CInstCustom* inner = static_cast<CInstCustom*>(Add(kModule, 40, 10));
    const Bytes start = Design();
    Click(Body(a));
    // Each press moves the component by one square and makes its own history entry, so the two
    // nudges are not merged into one move.
    Headless::KeyDown(VK_RIGHT);
    Headless::KeyUp(VK_RIGHT);
    Headless::KeyDown(VK_DOWN);
    Headless::KeyUp(VK_DOWN);
    EXPECT_EQ(a->m_x, 11);
    EXPECT_EQ(a->m_y, 11);
    // F with one component selected: a Float one square right of its left edge, one below it.
    Headless::KeyDown('F');
    Headless::KeyUp('F');
    ASSERT_EQ(m_mod->GetSelection().size(), 1u);
    // An inserted component becomes the whole selection. That gives the test its pointer here, and
    // it also makes the Delete key below remove the new Float and not a.
    CInstBase* made = m_mod->GetSelection()[0].Get();
    EXPECT_EQ(made->GetTypeId(), kFloat);
    int ax, ay, aw, ah, mx, my, mw, mh;
    a->GetBounds(&ax, &ay, &aw, &ah, 1);
    made->GetBounds(&mx, &my, &mw, &mh, 1);
    EXPECT_EQ(made->m_x, ax + 1);
    EXPECT_EQ(made->m_y, ay + ah + 1);
    Headless::KeyDown(VK_DELETE);
    Headless::KeyUp(VK_DELETE);
    // The two left are a and the module.
    EXPECT_EQ(m_design->GetSchematic()->GetCount(), 2);
    // With Ctrl or Alt held a letter is a menu's shortcut: nothing is inserted.
    for (UINT modifier : {UINT(VK_CONTROL), UINT(VK_MENU)})
        for (UINT letter : {'S', 'M', 'R', 'D', 'A', 'F'}) {
            // The modifier goes down before the letter and up after it, so the letter is never
            // seen alone. Without that order the F, for one, would insert a Float as it did above.
            Headless::KeyDown(modifier);
            Headless::KeyDown(letter);
            Headless::KeyUp(letter);
            Headless::KeyUp(modifier);
        }
    EXPECT_EQ(m_design->GetSchematic()->GetCount(), 2);
    // Page Down enters the selected module, Page Up leaves it and selects it.
    Select({inner});
    Headless::KeyDown(VK_NEXT);
    // Page Down enters here under the default of the page key setting; the test of the page keys
    // below covers both values.
    EXPECT_EQ(m_synth->m_pCurrentModule, inner);
    Headless::KeyDown(VK_PRIOR);
    EXPECT_EQ(m_synth->m_pCurrentModule, m_design);
    EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(inner)});
    // Zoom keys.
    Headless::KeyDown(VK_OEM_PLUS);
    EXPECT_EQ(m_mod->GetZoom(), 9.0f);
    Headless::KeyDown(VK_HOME);
    EXPECT_EQ(m_mod->GetZoom(), 8.0f);
    // Entering and leaving a module and zooming leave no trace in the history; the two nudges, the
    // insertion and the deletion do.
    EXPECT_EQ(History(), (std::vector<std::string>{"CActMoveComponents", "CActMoveComponents",
                                                   "CActAddComponents", "CActDelete"}));
    ExpectUndoRestores(start);
}

TEST_F(GestureTest, LetterKeysInsertOnlyWhatTheModeAllows) {
    struct Row {
        UINT key;
        bool advanced;
        short inserted;  // the type made, 0 for none
    };
    const Row rows[] = {
        {'I', false, kModuleIn}, {'O', false, kModuleOut}, {'B', false, 406}, {'D', false, 29},
        {'G', false, 0},         {'P', false, 0},          {'R', false, 0},   {'T', false, 0},
        {'R', true, 402},        {'T', true, 401},         {'X', false, 0},   {'X', true, 0},
    };
    const Bytes start = Design();
    Click(At(60, 60));
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(1, char(r.key)) + (r.advanced ? " advanced" : ""));
        // The setting is put back straight after the key press, before any check. A failed ASSERT
        // returns from the test at once and would otherwise leave the changed mode behind.
        const BYTE advanced = GetAppSettings()->m_bAdvancedMode;
        GetAppSettings()->m_bAdvancedMode = r.advanced ? 1 : 0;
        const int count = m_design->GetSchematic()->GetCount();
        // The row before may have left its new component selected, and with one selected a new
        // component is placed beside it. Clearing the selection makes the pointer decide the
        // place.
        m_mod->ClearSelection(false);
        const CPoint p = At(20, 20);
        Headless::MouseMove(H(), p.x, p.y);
        Headless::KeyDown(r.key);
        Headless::KeyUp(r.key);
        GetAppSettings()->m_bAdvancedMode = advanced;
        // X is listed in both modes with 0, so it inserts nothing in either, while R and T insert
        // in advanced mode alone.
        if (!r.inserted) {
            EXPECT_EQ(m_design->GetSchematic()->GetCount(), count);
            continue;
        }
        ASSERT_EQ(m_design->GetSchematic()->GetCount(), count + 1);
        ASSERT_EQ(m_mod->GetSelection().size(), 1u);
        CInstBase* made = m_mod->GetSelection()[0].Get();
        EXPECT_EQ(made->GetTypeId(), r.inserted);
        // With nothing selected, at the pointer.
        EXPECT_EQ(made->m_x, 20);
        EXPECT_EQ(made->m_y, 20);
    }
    ExpectUndoRestores(start);
}

TEST_F(GestureTest, PageKeysFollowTheirSettingAndTheMenusNameThem) {
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    kv::wnd::SetMainWnd(&main);
    // The key label a right click's menu shows beside a command.
    auto keyLabel = [&](CPoint at, UINT id) {
        // The click has to come before the search, because the menu it opens is appended to the
        // recorded ones and the lambda reads the last of them.
        Headless::Advance(1000);
        Headless::ChooseMenuItem(0);
        Headless::Click(H(), 1, at.x, at.y);
        for (const kv::wnd::MenuItemRecord& item : Headless::Menus().back().items) {
            const std::string text = item.text.GetString();
            // The label is the part after the tab. For a text without a tab, find returns npos,
            // and npos + 1 wraps to 0, so the whole text comes back and the comparison fails with
            // a readable message.
            if (item.id == id) return text.substr(text.find('\t') + 1);
        }
        return std::string("(no item)");
    };
    CInstCustom* inner = static_cast<CInstCustom*>(Add(kModule, 40, 10));
    const int32_t setting = GetAppSettings()->m_nPgupOutOfModule;
    struct Row {
        int32_t setting;
        UINT in, out;
        const char *inLabel, *outLabel;
    };
    for (const Row r : {Row{0, VK_NEXT, VK_PRIOR, "PGDN", "PGUP"}, Row{1, VK_PRIOR, VK_NEXT, "PGUP", "PGDN"}}) {
        GetAppSettings()->m_nPgupOutOfModule = r.setting;
        // The click selects the module, which the key needs in order to know what to enter.
        Click(Centre(inner));
        EXPECT_EQ(keyLabel(Centre(inner), 32797), r.inLabel) << "Move Into Module, setting " << r.setting;
        Headless::KeyDown(r.in);
        EXPECT_EQ(m_synth->m_pCurrentModule, inner) << "setting " << r.setting;
        // This label is read while the module is still shown, before the next key leaves it, since
        // the command leads from there to the parent.
        EXPECT_EQ(keyLabel(At(60, 60), 32798), r.outLabel) << "Move To Parent, setting " << r.setting;
        Headless::KeyDown(r.out);
        EXPECT_EQ(m_synth->m_pCurrentModule, m_design) << "setting " << r.setting;
    }
    GetAppSettings()->m_nPgupOutOfModule = setting;
    // The window is a local of this test, so the global pointer must be cleared before it is
    // destroyed on return.
    kv::wnd::SetMainWnd(nullptr);
}

#if KV_EDITOR_DEVICES
TEST_F(GestureTest, GainingTheFocusHandsTheDevicesToTheWindowsEngine) {
    Click(At(60, 60));
    EXPECT_EQ(CDXLMain::GetActiveSynth(), m_synth);
    EXPECT_EQ(CAsioHost::GetActiveSynth(), m_synth);
    // A second editor on an engine of its own takes them over, and the first takes them back.
    CSynth other;
    // Declared after its engine, this window is destroyed before it, so the engine outlives the
    // window that was given it.
    CSchematicWnd second;
    ASSERT_TRUE(second.CreateEx(0, nullptr, "second", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr));
    second.SetSynth(&other);
    second.SetFocus();
    EXPECT_EQ(CDXLMain::GetActiveSynth(), &other);
    EXPECT_EQ(CAsioHost::GetActiveSynth(), &other);
    // Besides checking the way back, this takes the devices off the second engine before that
    // engine goes out of scope at the end of the test.
    m_wnd->SetFocus();
    EXPECT_EQ(CDXLMain::GetActiveSynth(), m_synth);
    EXPECT_EQ(CAsioHost::GetActiveSynth(), m_synth);
    second.DestroyWindow();
}
#endif

TEST_F(GestureTest, EditEndsAreRecordedOnlyForChangedTextsOfThisDesign) {
    CInstBase* a = Add(kFloat, 4, 4);
    CInstBase* b = Add(kFloat, 4, 20);
    CSynth other;
    CInstBase* elsewhere = AddTo(other.m_pRootModule, kFloat, 4, 4);
    const Bytes start = Design();
    // The history field holds what this one row adds, not the total. A null selected means that
    // the selection is not checked for that row.
    struct Row {
        const char* what;
        UINT id, code;
        CInstBase* comp;
        const char *oldText, *newText;
        BYTE next;
        std::vector<std::string> history;
        CInstBase* selected;  // after it
    };
    // The rows run in order on one design, and their texts follow on: a goes from 0 to 2.5 and
    // then to 3. The row with another code must be ignored, so 3 stays the old text for the direct
    // report after the loop.
    const Row rows[] = {
        {"a value typed", kValueEditNotify, 1, a, "0", "2.5", 0, {"CActSetEditText"}, nullptr},
        {"the same text", kValueEditNotify, 1, a, "2.5", "2.5", 0, {}, nullptr},
        {"ended with Tab", kValueEditNotify, 1, a, "2.5", "3", 1, {"CActSetEditText"}, b},
        {"another code", kValueEditNotify, 2, a, "3", "4", 0, {}, nullptr},
        {"another engine's component", kValueEditNotify, 1, elsewhere, "0", "4", 0, {}, nullptr},
        {"code text", kCodeEditNotify, 1, b, "0", "1.5", 0, {"CActSetCodeText"}, nullptr},
    };
    for (const Row& r : rows) {
        const size_t before = History().size();
        m_mod->ClearSelection(false);
        TextChangeNotify record{};
        record.hdr.hwndFrom = H();
        record.hdr.idFrom = r.id;
        record.hdr.code = r.code;
        record.component = r.comp;
        record.oldText = r.oldText;
        record.newText = r.newText;
        record.next = r.next;
        m_wnd->SendMessage(WM_NOTIFY, r.id, reinterpret_cast<LPARAM>(&record));
        const std::vector<std::string> all = History();
        // Taking the entries from the earlier size onward isolates this row's actions, so a row
        // that records nothing compares with an empty list.
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), r.history) << r.what;
        if (r.selected) {
            EXPECT_EQ(m_mod->GetSelection(), CItemSet{CItemRef(r.selected)}) << r.what;
        }
    }
    // The code component's own report goes the same way.
    m_wnd->OnTextChange(CTextChangeNotify{a, "3", "5", 0, 0});
    // This component belongs to the other engine, so the report is dropped: the list below gains
    // one CActSetCodeText from the two calls, not two.
    m_wnd->OnTextChange(CTextChangeNotify{elsewhere, "0", "5", 0, 0});
    EXPECT_EQ(History(), (std::vector<std::string>{"CActSetEditText", "CActSetEditText", "CActSetCodeText",
                                                   "CActSetCodeText"}));
    ExpectUndoRestores(start);
}

TEST_F(GestureTest, WithEditingOffOnlyThePanelAndTheEngineGetInput) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    // Set before the snapshot and the first click, so that all the input below arrives with
    // editing off.
    m_wnd->m_bEditable = false;
    const Bytes start = Design();
    Click(Body(a));
    Drag(At(5, 5), At(30, 30));
    Headless::KeyDown('F');
    Headless::KeyUp('F');
    Headless::KeyDown(VK_DELETE);
    Headless::Wheel(H(), 120, 100, 100);
    EXPECT_TRUE(m_mod->GetSelection().empty());
    EXPECT_EQ(m_mod->GetZoom(), 8.0f);
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(Design(), start);
    ExpectIdle();
    // The keys still reach the engine (the PC keyboard as a MIDI keyboard).
    Headless::KeyDown('Q');
    // The array is indexed by virtual key code and must return to 0 on release, or the engine
    // would go on seeing the key as held.
    EXPECT_EQ(m_synth->m_pcKeyDown['Q'], 1);
    Headless::KeyUp('Q');
    EXPECT_EQ(m_synth->m_pcKeyDown['Q'], 0);
}

TEST_F(GestureTest, TheWheelZoomsRoundThePointer) {
    Headless::Wheel(H(), 120, 400, 300);
    const float z1 = m_mod->GetZoom();
    EXPECT_NEAR(z1, 9.22f, 0.01f);  // five steps of the two hundred
    Headless::Wheel(H(), -120, 400, 300);
    // One notch up and one down must cancel out. The tolerance allows for rounding in the zoom
    // arithmetic.
    EXPECT_NEAR(m_mod->GetZoom(), 8.0f, 0.01f);
    float ox, oy;
    m_mod->GetViewOrigin(&ox, &oy);
    // Zooming out round a pointer could carry the view past the top left corner; the origin must
    // stay at 0 or above.
    EXPECT_GE(ox, 0);
    EXPECT_GE(oy, 0);
    for (int i = 0; i < 200; i++) Headless::Wheel(H(), 120, 400, 300);
    EXPECT_LE(m_mod->GetZoom(), 200.0f);
}

TEST_F(GestureTest, RenamingThroughTheNameBox) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    CInstBase* b = Add(kFloatAbs, 10, 20);
    a->m_caption = "left";
    b->m_caption = "right";
    const Bytes start = Design();
    Gdiplus::RectF label = m_mod->PlaneToClientRect(CItemRef(a).GetLabelRect(m_wnd, 8));
    // The label rectangle is computed for a zoom of 8 and then converted to client pixels. The
    // click lands 3 pixels inside its left edge, at half its height.
    Click(CPoint(int(label.X + 3), int(label.Y + label.Height / 2)));
    ASSERT_TRUE(m_wnd->m_renameBox.GetSafeHwnd());
    // The typed text replaces the old caption: the result is "gain" and not "left" with "gain"
    // added.
    Headless::Type("gain");
    Headless::KeyDown(VK_TAB);  // the next name box opens at once
    Headless::KeyUp(VK_TAB);
    EXPECT_EQ(a->m_caption, "gain");
    ASSERT_TRUE(m_wnd->m_renameBox.GetSafeHwnd());
    // Tab both stores the name of a and moves on to b, while Return below just closes the box. As
    // b keeps its caption, one rename is recorded in all.
    EXPECT_EQ(m_wnd->m_nameItem.Get(), b);
    Headless::KeyDown(VK_RETURN);
    Headless::KeyUp(VK_RETURN);
    EXPECT_FALSE(m_wnd->m_renameBox.GetSafeHwnd());
    // Closed unchanged: nothing recorded.
    EXPECT_EQ(History(), std::vector<std::string>{"CActRename"});
    ExpectUndoRestores(start);
}

TEST_F(GestureTest, AutoLinkMakesTheLinkAfterTheDelayAndRecordsItAfterTheMove) {
    CInstBase* src = Add(kFloat, 2, 10);      // output at (14, 11)
    CInstBase* dst = Add(kFloatAbs, 30, 9);   // input at (30, 11)
    const Bytes start = Design();
    // The steps of the drag are sent one by one because the button must stay down while the clock
    // is moved forward by Advance.
    const CPoint from = Body(dst);
    Headless::MouseMove(H(), from.x, from.y);
    Headless::MouseDown(H(), 0, from.x, from.y);
    Headless::MouseMove(H(), from.x - 13 * 8, from.y);  // the input now faces the output
    ASSERT_EQ(m_wnd->m_candidates.size(), 1u);
    Headless::Advance(349);
    EXPECT_EQ(LinkCount(), 0);
    // The clock now stands at 349 + 301 = 650 ms after the move and there is still no link. The
    // next 50 ms bring it to 700, and the link appears.
    Headless::Advance(1 + 100 + 4 * 50);
    EXPECT_EQ(LinkCount(), 0);
    Headless::Advance(50);
    EXPECT_EQ(LinkCount(), 1);  // made, not yet recorded
    EXPECT_TRUE(History().empty());
    Headless::MouseUp(H(), 0, from.x - 13 * 8, from.y);
    // The move comes first although the link was made before the drop. Undoing newest first then
    // removes the link before the component goes back.
    EXPECT_EQ(History(), (std::vector<std::string>{"CActMoveComponents", "CActAddLink"}));
    EXPECT_EQ(dst->GetInput(0)->GetLink(0)->m_pOut->m_pOwner, src);
    ExpectIdle();
    ExpectUndoRestores(start);
}

TEST_F(GestureTest, ARightPressDuringADragMakesTheProposedLinksAtOnce) {
    Add(kFloat, 2, 10);
    CInstBase* dst = Add(kFloatAbs, 30, 9);
    // With completion off, waiting 5000 ms makes no link, so the one counted after the right press
    // can have come from that press alone.
    GetAppSettings()->m_bAutoComplete = 0;
    const CPoint from = Body(dst);
    Headless::MouseMove(H(), from.x, from.y);
    Headless::MouseDown(H(), 0, from.x, from.y);
    Headless::MouseMove(H(), from.x - 13 * 8, from.y);
    Headless::Advance(5000);
    EXPECT_EQ(LinkCount(), 0);  // no completion without "Auto Complete"
    Headless::MouseDown(H(), 1, from.x - 13 * 8, from.y);
    EXPECT_EQ(LinkCount(), 1);
    Headless::MouseUp(H(), 1, from.x - 13 * 8, from.y);
    Headless::MouseUp(H(), 0, from.x - 13 * 8, from.y);
    GetAppSettings()->m_bAutoComplete = 1;
    EXPECT_EQ(History(), (std::vector<std::string>{"CActMoveComponents", "CActAddLink"}));
    ExpectIdle();
}

TEST_F(GestureTest, LinkSelectedBlinksAndRecordsTheLinksAtOnce) {
    CInstBase* a = Add(kFloatAbs, 2, 10);
    CInstBase* b = Add(kFloatAbs, 20, 10);
    const Bytes start = Design();
    Select({a, b});
    m_wnd->RepaintAll();
    // The 2 is the button's place in the row, counted from 0, not a command code; m_hoverCommand
    // below holds the same kind of number.
    Gdiplus::RectF button = m_mod->PlaneToClientRect(m_mod->GetSelectionButtonRect(2));
    const CPoint p(int(button.X + button.Width / 2), int(button.Y + button.Height / 2));
    Headless::MouseMove(H(), p.x, p.y);
    EXPECT_EQ(m_wnd->m_hoverCommand, 2);
    // Hovering is enough to work out the proposed pair, but neither that nor the click makes the
    // link at once; it exists after 200 ms of blinking.
    EXPECT_EQ(m_wnd->m_candidates.size(), 1u);
    Headless::Click(H(), 0, p.x, p.y);
    EXPECT_EQ(LinkCount(), 0);
    Headless::Advance(4 * 50);
    EXPECT_EQ(LinkCount(), 1);
    EXPECT_EQ(History(), std::vector<std::string>{"CActAddLink"});
    ExpectUndoRestores(start);
}

TEST_F(GestureTest, LosingTheFocusEndsADragWhereItBegan) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    const Bytes start = Design();
    const CPoint from = Body(a);
    Headless::MouseMove(H(), from.x, from.y);
    Headless::MouseDown(H(), 0, from.x, from.y);
    Headless::MouseMove(H(), from.x + 40, from.y + 40);
    // The 40 pixels are 5 squares at zoom 8, so the component really has moved from 10 to 15
    // before the focus is lost.
    EXPECT_EQ(a->m_x, 15);
    Headless::FocusAway();
    EXPECT_EQ(a->m_x, 10);
    EXPECT_TRUE(History().empty());
    // The button is released after the drag has already been cancelled. This late release must not
    // move the component again or leave a flag set.
    Headless::MouseUp(H(), 0, from.x + 40, from.y + 40);
    EXPECT_EQ(Design(), start);
    ExpectIdle();
}
