// The editor's small windows and what they hand on (headless): the tool tip, the connection-type
// chooser, the context menus, the toolbox notification and the navigator strip.
#include "editor/ConnTypeChooser.h"
#include "editor/Navigator.h"
#include "editor/Toolbox.h"
#include "engine/AppSettings.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

// A window of the test that keeps every toolbox notification it receives.
class NotifyTarget : public CWnd {
public:
    std::vector<CInstCustom*> modules;
    std::vector<UINT> codes;

protected:
    BOOL OnNotify(WPARAM, LPARAM lp, LRESULT* result) override {
        const auto* record = reinterpret_cast<const CToolboxNotify*>(lp);
        codes.push_back(record->hdr.code);
        modules.push_back(record->module);
        *result = 0;
        return TRUE;
    }
};

// A toolbox window whose pauses are counted instead of slept.
class CountingToolbox : public CToolboxItemWnd {
public:
    std::vector<DWORD> waits;

protected:
    void Wait(DWORD ms) override { waits.push_back(ms); }
};

CRect WindowRect(CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    return r;
}

// The setting, changed for one test and put back afterwards.
template <typename T>
class SettingFor {
public:
    SettingFor(T* field, T value) : m_field(field), m_old(*field) { *field = value; }
    ~SettingFor() { *m_field = m_old; }

private:
    T* m_field;
    T m_old;
};

}  // namespace

class PopupTest : public EditorTest {
protected:
    CPoint Body(CInstBase* abs) const { return At(abs->m_x + 2, abs->m_y + 1); }
    CPoint Screen(CPoint client) const {
        m_wnd->ClientToScreen(&client);
        return client;
    }
    // The chooser while it is open: it holds the mouse capture.
    CConnTypeChooser* OpenChooser() const { return dynamic_cast<CConnTypeChooser*>(CWnd::GetCapture()); }
};

// ---------------------------------------------------------------- tool tip

TEST(ToolTipText, LinesAreSplitAtLineFeeds) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"Float\nA value", {"Float", "A value"}},
        {"ends with\n", {"ends with"}},
        {"\n\nthird", {"", "", "third"}},
    };
    for (const Case& c : cases) {
        CKVToolTipCtrl tip;
        tip.m_text = c.text;
        tip.SplitText();
        std::vector<std::string> got;
        for (const CString& l : tip.m_lines) got.push_back(l.GetString());
        EXPECT_EQ(got, c.lines) << "text: " << c.text;
    }
}

TEST_F(PopupTest, TheTipShowsAfterItsDelayBelowThePointerAndGoesOnAMove) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    CToolTipGlue& tip = m_wnd->GetToolTip();
    // The pointer comes in and rests.
    const CPoint p = Body(a);
    Headless::MouseMove(H(), p.x - 1, p.y);
    Headless::MouseMove(H(), p.x, p.y);
    EXPECT_EQ(tip.m_tipText, CItemRef(a).GetTooltipText());
    ASSERT_GE(tip.m_lines.size(), 2u);  // the name, then the description
    Headless::Advance(990);
    EXPECT_FALSE(tip.IsWindowVisible());
    Headless::Advance(20);
    ASSERT_TRUE(tip.IsWindowVisible());
    const CPoint screen = Screen(p);
    EXPECT_EQ(WindowRect(&tip).TopLeft(), CPoint(screen.x + 8, screen.y + 24));
    // A two-line tip is taller than its first line alone.
    const CRect two = tip.Measure();
    tip.m_lines.resize(1);
    EXPECT_LT(tip.Measure().Height(), two.Height());
    tip.SplitText();
    // Any move of the pointer takes it away.
    Headless::MouseMove(H(), p.x + 1, p.y);
    EXPECT_FALSE(tip.IsWindowVisible());
}

TEST_F(PopupTest, TheTipGoesByItselfAndStaysOnTheScreen) {
    Headless::SetScreenSize(640, 480);
    CInstBase* a = Add(kFloatAbs, 10, 10);
    m_wnd->MoveWindow(400, 0, 240, 400);
    m_mod->SetViewOrigin(a->m_x * m_mod->GetZoom() - 200, 0);
    CToolTipGlue& tip = m_wnd->GetToolTip();
    const CPoint p = Body(a);
    ASSERT_GT(Screen(p).x, 600);
    Headless::MouseMove(H(), p.x - 1, p.y);
    Headless::MouseMove(H(), p.x, p.y);
    Headless::Advance(1010);
    ASSERT_TRUE(tip.IsWindowVisible());
    EXPECT_LE(WindowRect(&tip).right, 640);
    EXPECT_LT(WindowRect(&tip).left, Screen(p).x + 8);
    Headless::Advance(10000);
    EXPECT_FALSE(tip.IsWindowVisible());
}

TEST_F(PopupTest, NoTipOverEmptySpaceOrDuringADrag) {
    CInstBase* a = Add(kFloatAbs, 10, 10);
    CToolTipGlue& tip = m_wnd->GetToolTip();
    const CPoint p = Body(a), empty = At(50, 50);
    // Resting on the component, then off it before the delay is over: no tip over empty space.
    Headless::MouseMove(H(), p.x - 1, p.y);
    Headless::MouseMove(H(), p.x, p.y);
    Headless::Advance(500);
    Headless::MouseMove(H(), empty.x, empty.y);
    Headless::Advance(2000);
    EXPECT_FALSE(tip.IsWindowVisible());
    // Pressed on the body and moved: a drag, during which the tip stays away.
    Headless::MouseMove(H(), p.x - 1, p.y);
    Headless::MouseMove(H(), p.x, p.y);
    Headless::MouseDown(H(), 0, p.x, p.y);
    Headless::MouseMove(H(), p.x + 10, p.y + 10);
    Headless::Advance(2000);
    EXPECT_FALSE(tip.IsWindowVisible());
    Headless::MouseUp(H(), 0, p.x + 10, p.y + 10);
}

// ---------------------------------------------------------------- cursor and status

TEST_F(PopupTest, TheCursorAndTheStatusTellWhatAPressWouldDo) {
    CWnd pane;
    ASSERT_TRUE(pane.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    CWnd* paneRef = &pane;
    m_wnd->AttachStatusPane(&paneRef);
    CInstBase* a = Add(kFloat, 4, 10);       // output at (16, 11)
    CInstBase* b = Add(kFloatAbs, 40, 9);    // input at (40, 11)
    CInstBase* c = Add(kFloatAbs, 40, 30);
    c->m_caption = "rectifier";
    CInstCustom* module = static_cast<CInstCustom*>(Add(kModule, 10, 30));
    Link(a, 0, b, 0);
    struct Row {
        const char* where;
        std::function<void()> select;
        CPoint at;
        int cursor;
        const char* status;
    };
    const Row rows[] = {
        {"empty space", [] {}, At(60, 60), kCursorArrow, "Ready"},
        {"a body", [] {}, Body(b), 158, "Ready"},
        {"an output", [] {}, ConnectorPoint(a, a->GetInputCount()), 164, "Ready"},
        {"an input with a link", [] {}, ConnectorPoint(b, 0), 164, "Ready"},
        {"an input without one", [] {}, ConnectorPoint(c, 0), 158, "Ready"},
        {"a link", [] {}, At(28, 11), 172,
         "Click and drag to bend the link; CTRL + click to delete; SHIFT + click to straighten"},
        {"a name label", [] {}, At(41, 29), 169,
         "Click to set or change the name for the component. You can then tab between name fields"},
        {"one component selected", [&] { Select({b}); }, At(60, 60), kCursorArrow, "1 Component Selected"},
        {"one module selected", [&] { Select({module}); }, At(60, 60), kCursorArrow, "1 Module Selected"},
        {"three selected", [&] { Select({a, b, module}); }, At(60, 60), kCursorArrow, "3 Components Selected"},
    };
    for (const Row& r : rows) {
        m_mod->ClearSelection(false);
        r.select();
        // The cursor message comes before each move: the status follows from the second.
        Headless::MouseMove(H(), r.at.x + 1, r.at.y);
        Headless::MouseMove(H(), r.at.x, r.at.y);
        EXPECT_EQ(m_wnd->m_cursorId, r.cursor) << r.where;
        CString text;
        pane.GetWindowText(text);
        EXPECT_STREQ(text.GetString(), r.status) << r.where;
    }
    // A click changes the selection after its cursor message: the status follows without a move.
    struct Press {
        CPoint at;
        bool shift;
        const char* status;
    };
    m_mod->ClearSelection(false);
    const Press presses[] = {
        {Body(b), false, "1 Component Selected"},
        {Body(c), true, "2 Components Selected"},
        {Body(b), true, "1 Component Selected"},
        {At(60, 60), false, "Ready"},
    };
    for (const Press& press : presses) {
        if (press.shift) Headless::KeyDown(VK_SHIFT);
        Headless::Click(H(), 0, press.at.x, press.at.y);
        if (press.shift) Headless::KeyUp(VK_SHIFT);
        CString text;
        pane.GetWindowText(text);
        EXPECT_STREQ(text.GetString(), press.status) << press.at.x << "," << press.at.y;
    }
    m_wnd->AttachStatusPane(nullptr);
}

// ---------------------------------------------------------------- connection-type chooser

TEST_F(PopupTest, TheChooserOffersTheTypesAndRecordsTheOneClicked) {
    CInstBase* in = Add(kModuleIn, 10, 10);
    const Bytes start = Design();
    struct Case {
        bool advanced;
        size_t entries;
    };
    for (const Case c : {Case{false, 10}, Case{true, 21}}) {
        SettingFor<BYTE> advanced(&GetAppSettings()->m_bAdvancedMode, c.advanced ? 1 : 0);
        Headless::Advance(1000);
        const CPoint p = ConnectorPoint(in, 0);
        Headless::Click(H(), 1, p.x, p.y);
        CConnTypeChooser* chooser = OpenChooser();
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->GetEntries().size(), c.entries);
        EXPECT_EQ(WindowRect(chooser).TopLeft(), Screen(p));
        // The connector's present type is the one marked.
        const CString present = CConnTypeChooser::PresentTypeName(CItemRef(in), 0);
        EXPECT_EQ(chooser->GetSelectedName(), present);
        int marked = 0;
        for (const auto& e : chooser->GetEntries()) marked += e.selected;
        EXPECT_EQ(marked, 1);
        // Esc closes it without a change.
        Headless::KeyDown(VK_ESCAPE);
        EXPECT_EQ(OpenChooser(), nullptr);
    }
    EXPECT_TRUE(History().empty());

    // A click on "Int" (second row, first column, in the grid of three a row).
    const CPoint p = ConnectorPoint(in, 0);
    Headless::Advance(1000);
    Headless::Click(H(), 1, p.x, p.y);
    CConnTypeChooser* chooser = OpenChooser();
    ASSERT_NE(chooser, nullptr);
    const auto& entries = chooser->GetEntries();
    size_t i = 0;
    while (i < entries.size() && entries[i].name != "Int") i++;
    ASSERT_LT(i, entries.size());
    Headless::Click(chooser->m_hWnd, 0, entries[i].x + 10, entries[i].y + 10);
    EXPECT_EQ(OpenChooser(), nullptr);
    EXPECT_EQ(History(), std::vector<std::string>{"CActSetConnType"});
    EXPECT_EQ(CConnTypeChooser::PresentTypeName(CItemRef(in), 0), "Int");
    UndoAll();
    EXPECT_EQ(Design(), start);
}

TEST_F(PopupTest, TheChooserStaysOnTheScreenAndAClickOutsideClosesIt) {
    Headless::SetScreenSize(640, 480);
    m_wnd->MoveWindow(0, 0, 640, 480);
    CInstBase* in = Add(kModuleIn, 10, 10);
    // The connector near the screen's bottom right corner.
    const CPoint c = ConnectorPoint(in, 0);
    m_mod->SetViewOrigin(float(-(630 - c.x)) + 0, float(-(470 - c.y)));
    const CPoint p = ConnectorPoint(in, 0);
    ASSERT_GT(Screen(p).x, 600);
    Headless::Click(H(), 1, p.x, p.y);
    CConnTypeChooser* chooser = OpenChooser();
    ASSERT_NE(chooser, nullptr);
    const CRect r = WindowRect(chooser);
    EXPECT_LE(r.right, 640);
    EXPECT_LE(r.bottom, 480);
    Headless::Click(chooser->m_hWnd, 0, -30, -30);
    EXPECT_EQ(OpenChooser(), nullptr);
    EXPECT_TRUE(History().empty());
}

// ---------------------------------------------------------------- context menus

TEST_F(PopupTest, RightClicksOfferTheMenuOfWhatIsUnderThePointer) {
    NotifyTarget main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    kv::wnd::SetMainWnd(&main);
    CInstBase* a = Add(kFloatAbs, 10, 10);
    CInstBase* b = Add(kFloatAbs, 10, 20);
    CInstBase* module = Add(kModule, 40, 10);
    struct Case {
        const char* where;
        std::function<void()> before;
        CPoint at;
        UINT firstId;  // the first item of the popup
        size_t selected;
    };
    const Case cases[] = {
        {"empty space", [] {}, At(60, 60), 32798, 0},            // "Move To Parent"
        {"a component", [] {}, Body(a), 57643, 1},               // "Undo", then "Cut"
        {"a module", [] {}, Centre(module), 57643, 1},  // with "Move Into Module"
        {"two selected", [&] { Select({a, b}); }, Body(b), 57643, 2},
    };
    for (const Case& c : cases) {
        m_mod->ClearSelection(false);
        c.before();
        const size_t menus = Headless::Menus().size();
        Headless::ChooseMenuItem(0);
        Headless::Advance(1000);
        Headless::Click(H(), 1, c.at.x, c.at.y);
        ASSERT_EQ(Headless::Menus().size(), menus + 1) << c.where;
        const kv::wnd::MenuRecord& m = Headless::Menus().back();
        EXPECT_EQ(m.owner, main.m_hWnd) << c.where;
        ASSERT_FALSE(m.items.empty());
        EXPECT_EQ(m.items[0].id, c.firstId) << c.where;
        EXPECT_EQ(m_mod->GetSelection().size(), c.selected) << c.where;
        EXPECT_EQ(CPoint(m.x, m.y), Screen(c.at)) << c.where;
    }
    // A module's menu differs from a component's: it can be entered and exported.
    auto has = [](const kv::wnd::MenuRecord& m, UINT id) {
        for (const auto& i : m.items)
            if (i.id == id) return true;
        return false;
    };
    const auto& menus = Headless::Menus();
    const kv::wnd::MenuRecord& component = menus[menus.size() - 3];
    const kv::wnd::MenuRecord& ofModule = menus[menus.size() - 2];
    EXPECT_FALSE(has(component, 32797) || has(component, 32829));
    EXPECT_TRUE(has(ofModule, 32797) && has(ofModule, 32829));
    EXPECT_TRUE(has(menus.back(), 32802));  // two selected: "Make Module"
    EXPECT_TRUE(History().empty());
    kv::wnd::SetMainWnd(nullptr);
}

TEST_F(PopupTest, TheLinkMenuGreysWhatCannotBeDoneAndAddsAPointWhereClicked) {
    CInstBase* a = Add(kFloat, 4, 10);     // output at (16, 11)
    CInstBase* b = Add(kFloatAbs, 40, 9);  // input at (40, 11)
    CLinkRef link(Link(a, 0, b, 0));
    const Bytes start = Design();
    const CPoint p = At(28, 11);
    Headless::MouseMove(H(), p.x, p.y);
    ASSERT_TRUE(m_wnd->m_bLinkHover);
    Headless::ChooseMenuItem(ID_ADD_POINT);
    Headless::Click(H(), 1, p.x, p.y);
    ASSERT_FALSE(Headless::Menus().empty());
    const kv::wnd::MenuRecord& m = Headless::Menus().back();
    EXPECT_EQ(m.owner, H());
    for (const auto& item : m.items) {
        const bool greyed = (item.flags & MF_GRAYED) != 0;
        if (item.id == ID_ADD_POINT) {
            EXPECT_FALSE(greyed);
        }
        if (item.id == ID_DELETE_POINT || item.id == ID_STRAIGHTEN_LINK) {
            EXPECT_TRUE(greyed) << item.text.GetString();
        }
    }
    ASSERT_EQ(link.GetBendPoints(1).size(), 1u);
    EXPECT_EQ(link.GetBendPoints(1)[0].X, 28);
    EXPECT_EQ(History(), std::vector<std::string>{"CActSetLinkPoints"});
    UndoAll();
    EXPECT_EQ(Design(), start);
}

// A component's popup menu hands its choice to a one-shot receiver: only a menu command (64000
// and up) reaches it, once; a receiver forgotten by its data (a drop list that went) gets none.
TEST_F(PopupTest, APopupMenusReceiverTakesOneChoiceAndCanBeForgotten) {
    static std::vector<std::pair<void*, int>> received;
    received.clear();
    auto receiver = [](void* data, int index) { received.emplace_back(data, index); };
    int first = 0, second = 0;
    CEditorWindow* window = m_wnd;  // as the components reach it
    window->SetPopupMenuCallback(receiver, &first);
    m_wnd->SendMessage(WM_COMMAND, 32780, 0);
    EXPECT_TRUE(received.empty()) << "no choice of a popup menu";
    m_wnd->SendMessage(WM_COMMAND, 64002, 0);
    m_wnd->SendMessage(WM_COMMAND, 64003, 0);
    EXPECT_EQ(received, (std::vector<std::pair<void*, int>>{{&first, 2}}));

    window->SetPopupMenuCallback(receiver, &second);
    window->ForgetPopupMenuCallback(&first);  // another receiver's data: this one stays
    EXPECT_NE(m_wnd->m_pfnPopupCallback, nullptr);
    window->ForgetPopupMenuCallback(&second);
    m_wnd->SendMessage(WM_COMMAND, 64001, 0);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(m_wnd->m_pfnPopupCallback, nullptr);
}

// ---------------------------------------------------------------- toolbox

TEST(ToolboxDrop, TypeIdComesFromTheSymbolThenTheComponent) {
    CDropItem none;
    EXPECT_EQ(none.GetTypeId(), 0xFFFF);
    CSymbol* floatSymbol = GetSymbol(kFloat);
    ASSERT_NE(floatSymbol, nullptr);
    CDropItem bySymbol;
    bySymbol.symbol = floatSymbol;
    EXPECT_EQ(bySymbol.GetTypeId(), kFloat);
}

TEST_F(PopupTest, ModulesDraggedOntoTheToolboxAreHandedOverAndStayWhereTheyWere) {
    NotifyTarget owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    CountingToolbox toolbox;
    ASSERT_TRUE(toolbox.CreateEx(0, nullptr, "toolbox", WS_POPUP | WS_VISIBLE, 850, 50, 120, 200, owner.m_hWnd,
                                 nullptr));
    CInstCustom* m1 = static_cast<CInstCustom*>(Add(kModule, 10, 10));
    CInstBase* abs = Add(kFloatAbs, 10, 30);
    CInstCustom* m2 = static_cast<CInstCustom*>(Add(kModule, 30, 10));
    const Bytes start = Design();
    Select({m1, abs, m2});
    CPoint drop(900, 100);
    m_wnd->ScreenToClient(&drop);
    ASSERT_EQ(CWnd::WindowFromPoint(CPoint(900, 100)), &toolbox);
    Drag(Centre(m1), drop, 8);
    EXPECT_EQ(owner.modules, (std::vector<CInstCustom*>{m1, m2}));
    EXPECT_EQ(owner.codes, (std::vector<UINT>{1, 1}));
    EXPECT_EQ(toolbox.waits, (std::vector<DWORD>{250, 250, 250}));  // one for every item dragged
    EXPECT_EQ(Design(), start);
    EXPECT_TRUE(History().empty());
    EXPECT_FALSE(m_wnd->m_bItemDrag);
}

// ---------------------------------------------------------------- navigator

class NavigatorTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        ASSERT_TRUE(m_nav.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 620, 300, 60, nullptr, nullptr));
        m_nav.SetCells(100, 56, 3);
        m_nav.SetModifier(m_mod);
    }
    void TearDown() override {
        m_nav.SetModifier(nullptr);
        EditorTest::TearDown();
    }
    CItemSet Modules(int n) {
        CItemSet out;
        for (int i = 0; i < n; i++) out.push_back(CItemRef(Add(kModule, 5 + 10 * i, 5)));
        return out;
    }
    CNavigatorWnd m_nav;
};

TEST_F(NavigatorTest, TheFirstCellShownKeepsTheCurrentModuleInView) {
    const CItemSet path = Modules(7);
    struct Case {
        int current, first;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{6, 5}}) {
        m_nav.SetPath(path, c.current);
        EXPECT_EQ(m_nav.GetFirst(), c.first) << "current " << c.current;
        EXPECT_EQ(m_nav.GetCurrent(), c.current);
    }
}

TEST_F(NavigatorTest, PushBackAndTruncateKeepTheDeeperPathWhileItStillFits) {
    const CItemSet m = Modules(4);
    m_nav.SetPath({m[0], m[1], m[2]}, 0);
    // Into the module that is next on the path: the path stays.
    m_nav.Push(m[1], false);
    EXPECT_EQ(m_nav.GetPath(), (CItemSet{m[0], m[1], m[2]}));
    EXPECT_EQ(m_nav.GetCurrent(), 1);
    // Into another module: the deeper part goes.
    m_nav.Push(m[3], false);
    EXPECT_EQ(m_nav.GetPath(), (CItemSet{m[0], m[1], m[3]}));
    EXPECT_EQ(m_nav.GetCurrent(), 2);
    for (int i = 0; i < 4; i++) m_nav.Back(false);
    EXPECT_EQ(m_nav.GetCurrent(), 0);
    // Cutting leaves at least the top, and not past the end.
    m_nav.SetPath({m[0], m[1], m[2], m[3]}, 3);
    m_nav.TruncateAt(0);
    m_nav.TruncateAt(4);
    EXPECT_EQ(m_nav.GetPath().size(), 4u);
    m_nav.TruncateAt(2);
    EXPECT_EQ(m_nav.GetPath(), (CItemSet{m[0], m[1]}));
    EXPECT_EQ(m_nav.GetCurrent(), 1);
    EXPECT_FALSE(m_nav.SelectIndex(2, false));
    EXPECT_FALSE(m_nav.SelectIndex(-1, false));
    EXPECT_FALSE(m_nav.SelectIndex(1, false));  // already there
    EXPECT_TRUE(m_nav.SelectIndex(0, false));
}

TEST_F(NavigatorTest, TheStripFollowsTheEditorsModulePath) {
    CInstCustom* inner = static_cast<CInstCustom*>(Add(kModule, 10, 10));
    CInstCustom* deepest = static_cast<CInstCustom*>(AddTo(inner, kModule, 10, 10));
    const CItemRef top(m_synth->m_pRootModule), design(m_design);
    m_mod->RefreshNavigator(false);
    ASSERT_TRUE(m_mod->EnterModule(CItemRef(inner)));
    ASSERT_TRUE(m_mod->EnterModule(CItemRef(deepest)));
    EXPECT_EQ(m_nav.GetPath(), (CItemSet{top, design, CItemRef(inner), CItemRef(deepest)}));
    EXPECT_EQ(m_nav.GetCurrent(), 3);
    EXPECT_EQ(m_nav.GetFirst(), 2);  // three cells: the current one is never the last cell
    // Up two levels with the function keys: the deeper path stays for going back down.
    m_wnd->SetFocus();
    Headless::KeyDown(VK_F1 + 1);
    EXPECT_EQ(m_synth->m_pCurrentModule, m_design);
    EXPECT_EQ(m_nav.GetCurrent(), 1);
    EXPECT_EQ(m_nav.GetPath().size(), 4u);
    EXPECT_EQ(m_nav.GetFirst(), 1);
    // A key past the end goes as deep as the path goes.
    Headless::KeyDown(VK_F1 + 8);
    EXPECT_EQ(m_synth->m_pCurrentModule, deepest);
    // The module deleted from the design leaves the path with everything below it.
    Headless::KeyDown(VK_F1 + 1);
    Select({inner});
    Headless::KeyDown(VK_DELETE);
    EXPECT_EQ(m_nav.GetPath(), (CItemSet{top, design}));
    EXPECT_EQ(m_mod->GetModulePath(), (CItemSet{top, design}));
    UndoAll();
}

TEST_F(NavigatorTest, EnteringAModuleDrawsItsCellAtOnce) {
    CInstCustom* inner = static_cast<CInstCustom*>(Add(kModule, 10, 10));
    m_mod->RefreshNavigator(false);
    kv::wnd::Pump();
    // The strip's pixels where the cell after the current one stands.
    auto cell = [&] {
        std::vector<Gdiplus::ARGB> p;
        for (int y = 2; y < 54; y += 3)
            for (int x = 102; x < 198; x += 3) p.push_back(Headless::Pixel(m_nav.GetSafeHwnd(), x, y));
        return p;
    };
    const std::vector<Gdiplus::ARGB> before = cell();
    ASSERT_TRUE(m_mod->EnterModule(CItemRef(inner)));
    kv::wnd::Pump();
    EXPECT_NE(cell(), before) << "the strip still shows the path before the module was entered";
    UndoAll();
}

// The design environment's host window: the context menus' commands that come to it run the
// editor's operations of the same names.
class HostWindow : public CWnd {
public:
    CSchematicWnd* editor = nullptr;
    std::vector<UINT> refused;

protected:
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        if (!lp && editor && editor->DoHostCommand(LOWORD(wp))) return TRUE;
        refused.push_back(LOWORD(wp));
        return CWnd::OnCommand(wp, lp);
    }
};

TEST_F(PopupTest, TheHostWindowCarriesOutTheMenusCommands) {
    HostWindow main;
    main.editor = m_wnd;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    kv::wnd::SetMainWnd(&main);
    CInstBase* a = Add(kFloat, 10, 10);
    CInstBase* b = Add(kFloatAbs, 30, 10);
    CInstBase* c = Add(kFloatAbs, 10, 30);
    // The menu opened by a right click at the point, answered with the command.
    auto choose = [&](UINT id, CPoint at) {
        const size_t menus = Headless::Menus().size();
        Headless::ChooseMenuItem(id);
        for (int tries = 0; tries < 3 && Headless::Menus().size() == menus; tries++) {
            Headless::Advance(1000);  // no double click with the click before
            Headless::Click(H(), 1, at.x, at.y);
            for (int i = 0; i < 3; i++) {  // the command is posted to the main window
                Headless::Advance(60);
                kv::wnd::Pump();
            }
        }
        ASSERT_EQ(Headless::Menus().size(), menus + 1);
    };
    const int start = m_design->GetSchematic()->GetCount();
    // Two selected, Link Components: a's output goes to b's input.
    Select({a, b});
    choose(32827, Body(b));
    for (int i = 0; i < 40 && LinkCount() == 0; i++) {
        Headless::Advance(60);
        kv::wnd::Pump();
    }
    EXPECT_EQ(LinkCount(), 1);
    // Remove Links on b: the link goes.
    m_mod->ClearSelection(false);
    choose(32801, Body(b));
    EXPECT_EQ(LinkCount(), 0);
    // Zoom In and Zoom Out from the schematic's menu.
    m_mod->ClearSelection(false);
    const float z = m_mod->GetZoom();
    choose(32774, At(60, 60));
    EXPECT_FLOAT_EQ(m_mod->GetZoom(), z + 1);
    choose(32775, At(60, 60));
    EXPECT_FLOAT_EQ(m_mod->GetZoom(), z);
    // Make Module of two: one module in their place.
    Select({b, c});
    choose(32802, Body(c));
    EXPECT_EQ(m_design->GetSchematic()->GetCount(), start - 1);
    // Delete on the module made.
    CInstBase* made = nullptr;
    for (int i = 0; i < m_design->GetSchematic()->GetCount(); i++)
        if (m_design->GetSchematic()->GetAt(i)->IsModule()) made = m_design->GetSchematic()->GetAt(i);
    ASSERT_NE(made, nullptr);
    // Add to Toolbox: refused while the editor has no toolbox, handed to the toolbox when it has.
    m_mod->ClearSelection(false);
    choose(32799, Centre(made));
    EXPECT_EQ(main.refused, std::vector<UINT>{32799});
    CountingToolbox toolbox;
    m_wnd->AttachToolbox(&toolbox);
    m_mod->ClearSelection(false);
    choose(32799, Centre(made));
    m_wnd->AttachToolbox(nullptr);
    EXPECT_EQ(toolbox.waits, std::vector<DWORD>{250});  // the module was handed to it
    EXPECT_EQ(main.refused, std::vector<UINT>{32799});
    m_mod->ClearSelection(false);
    choose(32781, Centre(made));
    EXPECT_EQ(m_design->GetSchematic()->GetCount(), start - 2);
    // Undo is the host application's own: refused here.
    choose(57643, At(60, 60));
    EXPECT_EQ(main.refused, (std::vector<UINT>{32799, 57643}));
    kv::wnd::SetMainWnd(nullptr);
    UndoAll();
}
