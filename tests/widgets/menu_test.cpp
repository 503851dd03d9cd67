// Popup menus with submenus: pointer and keys across the levels, mnemonics, placement, look.
#include "platform/x11/menu.h"
#include "tests/widgets/fixture.h"

namespace {

// Owns the menu and remembers the last chosen command. A zero lp marks a command that comes from a
// menu and not from a control.
class Owner : public CWnd {
public:
    UINT command = 0;
    int commands = 0;
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        if (!lp) command = LOWORD(wp), ++commands;
        return CWnd::OnCommand(wp, lp);
    }
};

class MenuTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr));
        ASSERT_TRUE(menu.CreatePopupMenu());
        // A temporary wrapper for building the submenu. Once the handle is appended it belongs to
        // the parent menu, so it is cleared from this object below; otherwise the destructor would
        // destroy a menu still in use.
        CMenu sub;
        ASSERT_TRUE(sub.CreatePopupMenu());
        sub.AppendMenu(MF_STRING, 201, "Alpha");
        sub.AppendMenu(MF_STRING | MF_CHECKED, 202, "Beta");
        menu.AppendMenu(MF_STRING, 101, "&Open\tCtrl+O");
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.m_hMenu), "&More");
        sub.m_hMenu = nullptr;
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING | MF_GRAYED, 103, "Greyed");
    }
    // The root menu window while it shows, and the window at a screen point.
    static CWnd* Root() { return CWnd::GetCapture(); }
    static CRect RectOf(CWnd* w) {
        CRect r;
        w->GetWindowRect(r);
        return r;
    }
    // Returns after the menu has closed. The pump lets a queued command reach the owner before it
    // is read. When nothing is chosen the owner keeps its former value, so a test that tracks
    // repeatedly must set it to 0 first.
    UINT Track(int x = 50, int y = 50) {
        menu.TrackPopupMenu(TPM_RIGHTBUTTON, x, y, &owner);
        kv::wnd::Pump();
        return owner.command;
    }
    Owner owner;
    CMenu menu;
    // Height of an item in pixels. The rows start below a border of 1, so 1 + kItem + 5 is a point
    // 5 pixels into the second item.
    const int kItem = 20;
};

TEST_F(MenuTest, ThePointerOpensASubmenuAndChoosesInIt) {
    CRect sub;
    Headless::Script([&] {
        CWnd* root = Root();
        ASSERT_NE(root, nullptr);
        Headless::MouseMove(root->m_hWnd, 30, 1 + kItem + 5);  // over "More"
        CRect r = RectOf(root);
        CWnd* opened = CWnd::WindowFromPoint(CPoint(r.right + 10, r.top + kItem + 10));
        ASSERT_NE(opened, nullptr);
        ASSERT_NE(opened, root);
        sub = RectOf(opened);
        // Through the root (it holds the capture), a click on the second item of the submenu.
        CPoint p(sub.left + 20, sub.top + 1 + kItem + 5);
        // The mouse events go to the root's window, so the screen point in the submenu has to be
        // turned into the root's client coordinates, where it lies outside the root.
        root->ScreenToClient(&p);
        Headless::MouseMove(root->m_hWnd, p.x, p.y);
        Headless::Click(root->m_hWnd, 0, p.x, p.y);
    });
    EXPECT_EQ(Track(), 202u);
    // The "More" item starts at 50 + 1 + 20 = 71. The submenu starts 1 higher, so that its first
    // item, below its own border, is level with it.
    EXPECT_EQ(sub.top, 50 + 1 + kItem - 1);  // beside its item
    EXPECT_GT(sub.left, 50 + 40);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(CWnd::WindowFromPoint(CPoint(sub.left + 5, sub.top + 5)), &owner);  // all closed
}

TEST_F(MenuTest, KeysWorkAcrossTheLevels) {
    struct Case {
        const char* name;
        // Opening a submenu by key highlights its first item. Enter right after that chooses 201,
        // and one more Down is needed for 202. An expected 0 means that no command arrived.
        std::function<void()> keys;
        UINT chosen;
    } cases[] = {
        {"down to the submenu, right, enter", [] { Press(VK_DOWN), Press(VK_DOWN), Press(VK_RIGHT), Press(VK_RETURN, "", "\r"); }, 201},
        {"enter opens a submenu too", [] { Press(VK_DOWN), Press(VK_DOWN), Press(VK_RETURN, "", "\r"), Press(VK_DOWN), Press(VK_RETURN, "", "\r"); }, 202},
        {"left closes the submenu", [] { Press(VK_DOWN), Press(VK_DOWN), Press(VK_RIGHT), Press(VK_LEFT), Press(VK_UP), Press(VK_RETURN, "", "\r"); }, 101},
        {"escape closes a level, then the menu", [] { Press(VK_DOWN), Press(VK_DOWN), Press(VK_RIGHT), Press(VK_ESCAPE), Press(VK_ESCAPE); }, 0},
        {"a mnemonic chooses", [] { Headless::Type("o"); }, 101},
        {"a mnemonic opens a submenu", [] { Headless::Type("m"), Press(VK_RETURN, "", "\r"); }, 201},
        // Up from nothing passes over the greyed item to the submenu, which Enter only opens.
        {"greyed items are passed over", [] { Press(VK_UP), Press(VK_RETURN, "", "\r"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.command = 0;
        Headless::Script(c.keys);
        Track();
        EXPECT_EQ(owner.command, c.chosen);
    }
}

TEST_F(MenuTest, ASubmenuOpensOnTheLeftWhenTheScreenEnds) {
    // The menu is asked for at x 390 on a screen 400 wide, so the root has to move left to fit and
    // nothing remains at its right for the submenu.
    Headless::SetScreenSize(400, 300);
    CRect root, sub;
    Headless::Script([&] {
        CWnd* r = Root();
        root = RectOf(r);
        Press(VK_DOWN), Press(VK_DOWN), Press(VK_RIGHT);
        CWnd* opened = CWnd::WindowFromPoint(CPoint(root.left - 10, root.top + kItem + 10));
        ASSERT_NE(opened, nullptr);
        sub = RectOf(opened);
        // The first Escape closes the submenu and the second the root, which lets Track return.
        Press(VK_ESCAPE), Press(VK_ESCAPE);
    });
    Track(390, 50);
    EXPECT_LE(root.right, 400);
    EXPECT_LE(sub.right, root.left + 3);
}

TEST_F(MenuTest, TheLookShowsHighlightCheckArrowAndGreyText) {
    // The pixels are collected while the menu is open, because its windows are gone once Track
    // returns; the checks come afterwards.
    std::vector<Gdiplus::ARGB> hot, check, arrow, greyRow;
    Headless::Script([&] {
        CWnd* root = Root();
        HWND h = root->m_hWnd;
        Headless::MouseMove(h, 30, 1 + 5);  // "Open" highlighted
        CRect r = RectOf(root);
        int w = r.Width();
        hot.push_back(Headless::Pixel(h, 3, 1 + 2));
        // The submenu arrow at the right of "More": some ink in its cell.
        for (int x = w - 16; x < w - 2; ++x)
            for (int y = 1 + kItem; y < 1 + 2 * kItem; ++y) arrow.push_back(Headless::Pixel(h, x, y));
        // The greyed row lies below two items and a separator 7 high, so it runs from 1 + 40 + 7 =
        // 48 to 68.
        for (int x = 2; x < w - 2; ++x)
            for (int y = 1 + 2 * kItem + 7; y < 1 + 3 * kItem + 7; ++y) greyRow.push_back(Headless::Pixel(h, x, y));
        // The pointer has already highlighted "Open", so a single Down reaches "More".
        Press(VK_DOWN), Press(VK_RIGHT);
        CWnd* sub = CWnd::WindowFromPoint(CPoint(r.right + 10, r.top + kItem + 10));
        ASSERT_NE(sub, nullptr);
        for (int x = 2; x < 20; ++x)
            for (int y = 1 + kItem; y < 1 + 2 * kItem; ++y) check.push_back(Headless::Pixel(sub->m_hWnd, x, y));
        Press(VK_ESCAPE), Press(VK_ESCAPE);
    });
    Track();
    ASSERT_EQ(hot.size(), 1u);
    EXPECT_EQ(hot[0], 0xFF3269C3u);
    auto has = [](const std::vector<Gdiplus::ARGB>& px, std::function<bool(Gdiplus::ARGB)> f) {
        for (Gdiplus::ARGB p : px)
            if (f(p)) return true;
        return false;
    };
    // Tests the low byte, which is blue. Black ink is near 0 there, while the highlight has C3, or
    // 195, and so is not taken for ink.
    EXPECT_TRUE(has(arrow, [](Gdiplus::ARGB p) { return (p & 0xFF) < 64; }));
    EXPECT_TRUE(has(check, [](Gdiplus::ARGB p) { return (p & 0xFF) < 64; }));
    // The greyed item's text is grey: no black ink in its row.
    EXPECT_TRUE(has(greyRow, [](Gdiplus::ARGB p) { return (p & 0xFF) < 200; }));
    EXPECT_FALSE(has(greyRow, [](Gdiplus::ARGB p) { return (p & 0xFF) < 90; }));
}

}  // namespace
