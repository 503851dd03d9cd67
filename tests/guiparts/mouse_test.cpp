// The mouse and keyboard components with mouse records dispatched by the Module GUI, the keys
// and the cursor of the headless window back end.
#include <algorithm>
#include "components/gui/MouseKeys.h"
#include "platform/x11/headless.h"
#include "tests/guiparts/parts_fixture.h"

using namespace gp;

namespace {
class MouseTest : public PartsTest {
protected:
    // A Mouse Area over (1, 1, 2, 1) linked from the Module GUI, with the part after it.
    CInstBase* AreaWith(CInstBase* part, const char* area = "1,1,2,1") {
        CInstBase* mouseArea = Part(65);
        Link(Str(area), 0, mouseArea, 1);
        Chain({mouseArea});
        Link(mouseArea, 0, part, 0);
        return mouseArea;
    }
};

TEST_F(MouseTest, PointInAreaExcludesTheRightAndBottomEdges) {
    const CAreaF a{1, 1, 2, 1};
    struct Case {
        float x, y;
        int in;
    } cases[] = {{1, 1, 1}, {2.99f, 1.99f, 1}, {3, 1.5f, 0}, {2, 2, 0}, {0.99f, 1.5f, 0}};
    for (const Case& c : cases) EXPECT_EQ(PointInArea(&a, c.x, c.y), c.in) << c.x << "," << c.y;
    EXPECT_EQ(PointInArea(nullptr, 1, 1), 0);
}

TEST_F(MouseTest, MouseAreaPassesPressesOnItsEdgesAndCapturedRecordsAnywhere) {
    CInstBase* press = Part(89);
    AreaWith(press);
    Recorder* r = Watch(press);
    struct Case {
        const char* what;
        int code;
        float x, y;
        bool reaches;
    } cases[] = {
        {"inside", 0, 2, 1.5f, true},         {"on the right edge", 0, 3, 1.5f, true},
        {"on the bottom edge", 0, 2, 2, true}, {"outside", 0, 3.5f, 1.5f, false},
        {"captured drag move", 4, 0.2f, 0.2f, false},  // reaches it, but it only answers presses
    };
    for (const Case& c : cases) {
        r->got.clear();
        Mouse(c.code, c.x, c.y);
        EXPECT_EQ(!r->got.empty(), c.reaches) << c.what;
    }
    // The press gave its local point; it does not mark the record handled.
    const CMouseEvent e = Mouse(0, 2.5f, 1.25f);
    EXPECT_EQ(e.m_handled, 0);
    EXPECT_FLOAT_EQ(press->R2L_GetFloat(0, 0), 2.5f);
    EXPECT_FLOAT_EQ(press->R2L_GetFloat(0, 1), 1.25f);
    EXPECT_EQ(r->Inputs(), (std::vector<int>{0, 1, 2}));
    // Hit test and cursor: the area with its edges; the hand (0) inside.
    EXPECT_TRUE(gui->HitTest(3.0f, 2.0f, false));
    EXPECT_FALSE(gui->HitTest(3.1f, 2.0f, false));
    EXPECT_EQ(gui->GetMouseCursor(2, 1.5f), 0);
    EXPECT_EQ(gui->GetMouseCursor(0.5f, 0.5f), -1);
}

TEST_F(MouseTest, EachButtonComponentAnswersItsOwnCode) {
    struct Case {
        short type;
        int code;
    } cases[] = {{89, 0}, {213, 1}, {209, 5}, {333, 6}, {334, 7}, {335, 8}};
    for (const Case& c : cases) {
        Fresh();
        CInstBase* button = Part(c.type);
        AreaWith(button);
        Recorder* r = Watch(button);
        for (int code = 0; code <= 8; code++) {
            if (code == 2 || code == 4) continue;  // captured forms of 1 and 3
            r->got.clear();
            Mouse(code, 2, 1.5f);
            EXPECT_EQ(r->got.size(), code == c.code ? 3u : 0u) << "type " << c.type << " code " << code;
        }
    }
}

TEST_F(MouseTest, ReleaseAfterADragReachesMouseLUpOnlyAsTheOrdinaryRelease) {
    CInstBase* up = Part(213);
    AreaWith(up);
    Recorder* r = Watch(up);
    Mouse(2, 2, 1.5f);
    EXPECT_TRUE(r->got.empty());
    Mouse(1, 2, 1.5f);
    EXPECT_EQ(r->got.size(), 3u);
}

TEST_F(MouseTest, MouseOverReportsChangesAndStopsOnTheRightEdge) {
    CInstBase* over = Part(225);
    Link(Str("1,1,2,1"), 0, over, 1);
    Chain({over});
    Recorder* r = Watch(over);
    pt::Window window;
    m_synth->m_pEditorWnd = &window;
    Mouse(3, 2, 1.5f);
    EXPECT_TRUE(over->R2L_GetBoolean(0, 0));
    EXPECT_EQ(r->got.size(), 1u);
    Mouse(4, 2.5f, 1.5f);  // still over: no trigger
    EXPECT_EQ(r->got.size(), 1u);
    Mouse(3, 3, 1.5f);  // the right edge is not over
    EXPECT_FALSE(over->R2L_GetBoolean(0, 0));
    EXPECT_EQ(r->got.size(), 2u);
    Mouse(0, 2, 1.5f);  // presses are not its business
    EXPECT_EQ(r->got.size(), 2u);
    EXPECT_GE(window.captures, 2);  // the window keeps the moves that leave it
    EXPECT_FALSE(gui->HitTest(2.0f, 1.5f, false));
    m_synth->m_pEditorWnd = nullptr;
}

TEST_F(MouseTest, MouseDragCapturesItsPathAndReportsTheDrag) {
    CInstBase* drag = Part(55);
    AreaWith(drag);
    Recorder* r = Watch(drag);
    Mouse(0, 2, 1.5f);
    EXPECT_TRUE(drag->R2L_GetBoolean(0, 2));
    EXPECT_EQ(r->Inputs(), (std::vector<int>{2}));
    // The drag moves go along the captured path even outside the area.
    r->got.clear();
    Mouse(4, 3.5f, 2.75f);
    EXPECT_EQ(r->Inputs(), (std::vector<int>{0, 1}));
    EXPECT_FLOAT_EQ(drag->R2L_GetFloat(0, 0), 3.5f);
    EXPECT_EQ(drag->R2L_GetInt(0, 1), 2);
    r->got.clear();
    Mouse(2, 3.5f, 2.75f);
    Mouse(1, 3.5f, 2.75f);
    EXPECT_FALSE(drag->R2L_GetBoolean(0, 2));
    EXPECT_EQ(r->Inputs(), (std::vector<int>{2}));
}

TEST_F(MouseTest, NoDragStartsWhileAnotherComponentOwnsOne) {
    CInstBase* drag = Part(55);
    AreaWith(drag);
    CInstBase* owner = Part(426);
    m_synth->m_pMouseCapture = owner;
    Mouse(0, 2, 1.5f);
    EXPECT_FALSE(drag->R2L_GetBoolean(0, 2));
    m_synth->m_pMouseCapture = nullptr;
    Mouse(0, 2, 1.5f);
    EXPECT_TRUE(drag->R2L_GetBoolean(0, 2));
}

TEST_F(MouseTest, MouseDragAGivesPanelPointsAndRedrawsThePanel) {
    // Behind a translation the local point and the panel point differ.
    CInstBase* translate = Part(84);
    Link(Num(1), 0, translate, 1);
    CInstBase* mouseArea = Part(65);
    Link(Str("0,0,2,1"), 0, mouseArea, 1);
    CInstBase* drag = Part(102);
    Chain({translate, mouseArea});
    Link(mouseArea, 0, drag, 0);
    pt::Window window;
    m_synth->m_pEditorWnd = &window;
    m_synth->m_pCurrentModule = root;
    Mouse(0, 2, 0.5f);
    Mouse(4, 2.5f, 1.75f);
    EXPECT_FLOAT_EQ(drag->R2L_GetFloat(0, 0), 2.5f);  // not the local 1.5
    EXPECT_FLOAT_EQ(drag->R2L_GetFloat(0, 1), 1.75f);
    EXPECT_EQ(drag->R2L_GetInt(0, 0), 2);
    EXPECT_EQ(window.rects.size(), 1u);  // the whole panel
    Mouse(2, 2.5f, 1.75f);
    Mouse(4, 3, 2);  // the drag has ended
    EXPECT_FLOAT_EQ(drag->R2L_GetFloat(0, 0), 2.5f);
    m_synth->m_pEditorWnd = nullptr;
}

TEST_F(MouseTest, MouseCaptureTurnsCapturedRecordsIntoOrdinaryOnes) {
    CInstBase* capture = Part(426);
    CInstBase* up = Part(213);
    AreaWith(capture);
    Link(capture, 0, up, 0);
    Recorder* r = Watch(up);
    capture->L2R_TriggerId(500, 1);
    EXPECT_EQ(m_synth->m_pMouseCapture, capture);
    capture->L2R_TriggerId(500, 2);  // the same id again: ignored
    EXPECT_EQ(m_synth->m_pMouseCapture, capture);
    // The captured release, far outside the area, arrives as a release.
    Mouse(2, 0.1f, 2.9f);
    EXPECT_EQ(r->got.size(), 3u);
    capture->L2R_TriggerId(501, 2);
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
    // Removed from the design while it captures, it gives the drag back.
    capture->L2R_TriggerId(502, 1);
    capture->OnRemove();
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
}

TEST_F(MouseTest, ShowCursorHidesAndShowsOnceAndHoldsThePosition) {
    kv::wnd::Headless::Reset();
    CInstBase* show = Part(329);
    CInstBase* value = Bool(true);
    CInstBase* hold = Bool(true);
    Link(value, 0, show, 0);
    Link(hold, 0, show, 1);
    SetCursorPos(40, 30);
    SetValue(value, "False");
    EXPECT_FALSE(kv::wnd::Headless::CursorShown());
    EXPECT_FALSE(CInstShowCursor::IsCursorShown());
    SetCursorPos(100, 100);
    Trigger(show, 0);  // hidden already: nothing more
    // A second Show Cursor does not reset the shared state, so one show brings it back.
    CInstBase* other = Part(329);
    Link(value, 0, other, 0);
    SetValue(value, "True");
    EXPECT_TRUE(kv::wnd::Headless::CursorShown());
    POINT p{0, 0};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 30);
}

TEST_F(MouseTest, IsKeyPressedNamesKeysByCodeWordOrCharacter) {
    kv::wnd::Headless::Reset();
    struct Case {
        const char* text;
        int key;
    } cases[] = {
        {"65", 'A'}, {"shift+a", VK_SHIFT}, {"Ctrl", VK_CONTROL}, {"control", VK_CONTROL}, {"alt", VK_MENU},
        {"a", 'A'}, {"0", '0' - 256}, {"", 0}, {"-5", -5},  // a key of 0 or less reads false
    };
    for (const Case& c : cases) EXPECT_EQ(CInstIsKeyPressed::KeyOf(c.text), c.key) << c.text;

    CInstBase* pressed = Part(253);
    CInstBase* text = Str("shift+a");
    Link(text, 0, pressed, 0);
    EXPECT_FALSE(pressed->R2L_GetBoolean(pressed->NextId(), 0));
    kv::wnd::Headless::KeyDown(VK_SHIFT);
    EXPECT_TRUE(pressed->R2L_GetBoolean(pressed->NextId(), 0));
    kv::wnd::Headless::KeyUp(VK_SHIFT);
    SetValue(text, "65");
    kv::wnd::Headless::KeyDown('A', "a");
    EXPECT_TRUE(pressed->R2L_GetBoolean(pressed->NextId(), 0));
    SetValue(text, "0");
    EXPECT_FALSE(pressed->R2L_GetBoolean(pressed->NextId(), 0));
    kv::wnd::Headless::KeyUp('A');
}

TEST_F(MouseTest, KeyDownHearsKeysWhileEnabledAndKeyUpTheReleases) {
    CInstBase* down = Part(210);
    CInstBase* up = Part(211);
    CInstBase* enable = Bool(true);
    Link(enable, 0, down, 0);
    Link(enable, 0, up, 0);
    Recorder* r = Watch(down);
    m_synth->OnPcKeyDown('Q', "Q", 3);
    EXPECT_EQ(r->Inputs(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(r->got[0].second, r->got[2].second);  // one id for the three
    EXPECT_EQ(down->R2L_GetInt(0, 0), 'Q');
    EXPECT_EQ(down->R2L_GetInt(0, 1), 1);
    EXPECT_EQ(down->R2L_GetInt(0, 2), 3);
    m_synth->OnPcKeyUp('W', "W", 0);
    EXPECT_EQ(up->R2L_GetInt(0, 0), 'W');
    EXPECT_EQ(r->got.size(), 3u);

    SetValue(enable, "False");
    r->got.clear();
    m_synth->OnPcKeyDown('Z', "Z", 0);
    EXPECT_TRUE(r->got.empty());
    EXPECT_EQ(down->R2L_GetInt(0, 0), 'Q');
    // Gone, it is no longer told.
    CInstBase* gone = CreateComponent(m_synth, design, 210, 0, 0);
    m_synth->AddKeyDownInst(gone);
    delete gone;
    EXPECT_EQ(std::count(m_synth->m_keyDownInsts.begin(), m_synth->m_keyDownInsts.end(), gone), 0);
}

}  // namespace
