// Painting and pixels, modal loops and dialogs, popup menus, and embedding in a foreign window.
#include <functional>
#include <thread>
#include "platform/win/resources.h"
#include "platform/x11/windowing.h"
#include "tests/wnd/logwnd.h"

// Drives the headless back end through painting, modal loops, popup menus and a window inside a
// foreign parent. Painting is checked by reading pixels back, with LogWnd's entries giving the
// clip rectangle. DoModal and TrackPopupMenu block until their loop ends, so a test queues its
// input beforehand, with Headless::Script or ChooseMenuItem, and the loop takes it from there. The
// dialog and menu resources are registered by namespace-scope objects, so they are in place before
// a test asks for them by id. A chosen menu command is posted to the owner, so the tests pump
// before they look for it.
TEST_F(WndTest, PaintingFillsOnlyTheInvalidAreaAndShowsThroughChildren) {
    LogWnd top(&log, "top");
    top.m_paint = 0xFFFF0000;
    ASSERT_TRUE(top.Open(nullptr, 0, 0, 100, 80));
    LogWnd child(&log, "child");
    child.m_paint = 0xFF0000FF;
    ASSERT_TRUE(child.Open(&top, 60, 40, 30, 30));
    EXPECT_EQ(top.m_paints, 0);  // painting waits for the queue
    kv::wnd::Pump();
    EXPECT_EQ(Only("top:paint"), (Log{"top:paint 0,0,100,80"}));
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 10, 10), 0xFFFF0000u);
    // The child sits at 60,40, so 70,50 in the parent is 10,10 in the child.
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 70, 50), 0xFF0000FFu);  // the child shows above its parent
    EXPECT_EQ(Headless::Pixel(child.m_hWnd, 0, 0), 0xFF0000FFu);

    // Invalid areas add up to one paint, clipped to them.
    top.m_paint = 0xFF00FF00;
    RECT a{5, 5, 10, 10}, b{20, 8, 30, 12};
    top.InvalidateRect(&a);
    top.InvalidateRect(&b);
    kv::wnd::Pump();
    // The clip is the box around both areas: left and top are the smaller values, 5 and 5, right
    // and bottom the larger, 30 and 12.
    EXPECT_EQ(Only("top:paint").back(), "top:paint 5,5,30,12");
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 7, 7), 0xFF00FF00u);
    // OnPaint fills 4000 by 4000, yet this point outside the clip keeps the old red.
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 40, 40), 0xFFFF0000u);
    // UpdateWindow paints at once; a hidden window waits until it shows.
    top.Invalidate();
    top.UpdateWindow();
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 40, 40), 0xFF00FF00u);
    child.ShowWindow(SW_HIDE);
    child.m_paint = 0xFFFFFF00;
    child.Invalidate();
    kv::wnd::Pump();
    // The child's new yellow must not show yet; its place shows the parent's green.
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 70, 50), 0xFF00FF00u);
    child.ShowWindow(SW_SHOW);
    kv::wnd::Pump();
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 70, 50), 0xFFFFFF00u);

    // A nested pump finds a pending paint and serves it; a redraw with RDW_UPDATENOW paints at once.
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    top.m_paint = 0xFF112233;
    top.Invalidate(FALSE);
    // PM_NOREMOVE leaves the paint pending, so the AfxPumpMessage below still has it to serve.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    EXPECT_EQ(m.hwnd, top.m_hWnd);
    EXPECT_TRUE(AfxPumpMessage());
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 40, 40), 0xFF112233u);
    top.m_paint = 0xFF00FF00;
    top.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 40, 40), 0xFF00FF00u);

    // A client DC draws at once, outside any paint.
    {
        CClientDC dc(&top);
        Gdiplus::SolidBrush white{Gdiplus::Color(0xFFFFFFFF)};
        dc.GetGraphics()->FillRectangle(&white, 0, 0, 2, 2);
    }
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 1, 1), 0xFFFFFFFFu);
    CDC* dc = top.GetDC();
    Gdiplus::SolidBrush black{Gdiplus::Color(0xFF000000)};
    dc->GetGraphics()->FillRectangle(&black, 3, 3, 1, 1);
    top.ReleaseDC(dc);
    EXPECT_EQ(Headless::Pixel(top.m_hWnd, 3, 3), 0xFF000000u);

    // A class background erases what the paint leaves; without one nothing is erased.
    LogWnd erased(&log, "erased");
    erased.m_class = AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_3DDKSHADOW));
    ASSERT_TRUE(erased.Open(nullptr, 200, 0, 10, 10));
    {
        // Whitened first so that a change shows. m_paint stays 0 here and OnPaint draws nothing,
        // so the grey read below can come only from the class background.
        CClientDC dc(&erased);
        Gdiplus::SolidBrush white{Gdiplus::Color(0xFFFFFFFF)};
        dc.GetGraphics()->FillRectangle(&white, 0, 0, 10, 10);
    }
    erased.Invalidate(TRUE);
    kv::wnd::Pump();
    EXPECT_EQ(Headless::Pixel(erased.m_hWnd, 5, 5), 0xFF404040u);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // Equal arguments must give the same class name; the text is compared, not the pointer.
    EXPECT_STREQ(AfxRegisterWndClass(CS_DBLCLKS, nullptr, brush), AfxRegisterWndClass(CS_DBLCLKS, nullptr, brush));
    DeleteBrush(brush);
}

namespace {

class Dialog : public CDialog {
public:
    explicit Dialog(UINT id, CWnd* parent = nullptr) : CDialog(id, parent) {}
    int inits = 0;
    BOOL OnInitDialog() override {
        ++inits;
        // Started here because the window exists by now; the ticks then arrive while the modal
        // loop runs.
        SetTimer(1, 100);
        return TRUE;
    }
    void OnTimer(UINT_PTR) { ++ticks; }
    void OnLButtonDown(UINT, CPoint p) {
        // A click at 60,5 leaves the dialog open, one at 5,5 ends it.
        if (p.x < 10) EndDialog(IDOK);
    }
    int ticks = 0;
    DECLARE_MESSAGE_MAP()
};
// OnTimer and OnLButtonDown are reached through these entries; OnInitDialog is a virtual override
// and needs none.
BEGIN_MESSAGE_MAP(Dialog, CDialog)
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

const char kTemplate[] = "120 80 Panel";
// The length leaves out the string's terminating zero.
kv::ResourceRegistrar g_template("DIALOG", 9179, reinterpret_cast<const uint8_t*>(kTemplate), sizeof kTemplate - 1);

}  // namespace

TEST_F(WndTest, ModalLoopsEndByHandlerKeyScriptOrMissingTemplate) {
    LogWnd owner(&log, "owner");
    ASSERT_TRUE(owner.Open(nullptr, 0, 0, 50, 50));
    owner.m_logMoves = false;

    struct Case {
        const char* what;
        std::function<void(Dialog&)> script;
        INT_PTR result;
    } cases[] = {
        {"a click the dialog ends with OK",
         [](Dialog& d) {
             Headless::Script([&d] { Headless::Advance(250); });
             // Misses the strip that ends the dialog, so the loop must go on to the next step.
             Headless::Script([&d] { Headless::Click(d.m_hWnd, 0, 60, 5); });
             Headless::Script([&d] { Headless::Click(d.m_hWnd, 0, 5, 5); });
         },
         IDOK},
        {"Esc", [](Dialog&) { Headless::Script([] { Headless::KeyDown(VK_ESCAPE, "\x1b"); }); }, IDCANCEL},
        {"a script that runs out", [](Dialog&) {}, IDCANCEL},
    };
    for (const Case& c : cases) {
        Dialog d(9179, &owner);
        // Entries from opening the owner or from an earlier case must not count against this one.
        log.clear();
        // The owner takes no input while the dialog runs.
        Headless::Script([&] { Headless::Click(owner.m_hWnd, 0, 5, 5); });
        c.script(d);
        INT_PTR r = d.DoModal();
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(d.inits, 1) << c.what;
        // The window is gone once DoModal returns, but the object stays, so its counters can still
        // be read.
        EXPECT_EQ(d.m_hWnd, nullptr) << c.what;
        EXPECT_TRUE(Only("owner:ldown").empty()) << c.what;
        // Nothing left over means the loop did not end before the queued steps had run, and the
        // next case starts with an empty script.
        EXPECT_EQ(Headless::ScriptLeft(), 0u) << c.what;
    }
    Dialog timed(9179, &owner);
    Headless::Script([] { Headless::Advance(350); });
    timed.DoModal();
    // With a 100 ms timer, 350 ms cover the ticks at 100, 200 and 300.
    EXPECT_EQ(timed.ticks, 3);  // timers run inside the loop
    // Afterwards the owner takes input again.
    Headless::Click(owner.m_hWnd, 0, 5, 5);
    EXPECT_EQ(Only("owner:ldown").size(), 1u);
    // Without a template the dialog ends at once.
    Dialog missing(9178);
    // No template is registered under 9178, so DoModal fails with -1 before OnInitDialog is
    // called.
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_EQ(missing.inits, 0);
}

namespace {
// True when another thread can take the lock now.
bool FreeForAnotherThread(kv::RecursiveMutex& lock) {
    bool free = false;
    std::thread([&] {
        free = lock.TryLock();
        if (free) lock.Unlock();
    }).join();
    return free;
}
}  // namespace

TEST_F(WndTest, ModalLoopsLetTheInstalledLockGoWhileTheyRunAndTakeItBackAfter) {
    LogWnd owner(&log, "owner");
    ASSERT_TRUE(owner.Open(nullptr, 0, 0, 50, 50));
    kv::RecursiveMutex lock;
    kv::wnd::SetModalLoopLock(&lock);
    // The starting values fail both expectations, so a script that never looked cannot pass.
    struct Seen {
        bool free = false;
        int depth = -1;
    };
    // Runs on the thread that runs the modal loop, so the depth is the number of levels that
    // thread still holds.
    auto look = [&lock](Seen& seen) {
        seen.free = FreeForAnotherThread(lock);
        seen.depth = lock.HeldByThisThread();
    };
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 7, "Seven");

    struct Case {
        const char* what;
        std::function<void(Seen&)> run;  // opens the loop; the script looks while it runs
    } cases[] = {
        {"a dialog",
         [&](Seen& seen) {
             CDialog d(0, &owner);
             Headless::Script([&] {
                 look(seen);
                 d.EndDialog(IDOK);
             });
             EXPECT_EQ(d.DoModalSized(80, 40, "Dialog"), IDOK);
         }},
        {"a popup menu",
         [&](Seen& seen) {
             Headless::Script([&] {
                 look(seen);
                 Headless::KeyDown(VK_ESCAPE, "\x1b");
             });
             menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner);
         }},
        {"a dialog opened by a handler that takes the lock again in another dialog's loop",
         [&](Seen& seen) {
             // The levels go 2 to 0 as the outer loop starts, to 1 in the handler, and to 0 again
             // in the inner loop, where the script looks. The inner loop's end gives the handler
             // its 1 back, the handler's end drops it, and the outer loop's end restores the 2.
             CDialog outer(0, &owner);
             int handlerDepth = -1;
             Headless::Script([&] {
                 kv::ScopedLock handler(lock);
                 CDialog inner(0, &owner);
                 // Queued from inside the outer step, because the inner dialog exists only there.
                 Headless::Script([&] {
                     look(seen);
                     inner.EndDialog(IDOK);
                 });
                 inner.DoModalSized(60, 30, "Inner");
                 handlerDepth = lock.HeldByThisThread();
                 outer.EndDialog(IDOK);
             });
             outer.DoModalSized(80, 40, "Outer");
             EXPECT_EQ(handlerDepth, 1) << "the handler's own level came back";
         }},
    };
    for (const Case& c : cases) {
        // Taken twice so that the loop has to give up and restore the whole depth; a single unlock
        // and lock would leave another count.
        lock.Lock();
        lock.Lock();
        Seen seen;
        c.run(seen);
        EXPECT_TRUE(seen.free) << c.what;
        EXPECT_EQ(seen.depth, 0) << c.what;
        EXPECT_EQ(lock.HeldByThisThread(), 2) << c.what;
        EXPECT_FALSE(FreeForAnotherThread(lock)) << c.what;
        EXPECT_EQ(Headless::ScriptLeft(), 0u) << c.what;
        lock.Unlock();
        lock.Unlock();
        EXPECT_EQ(lock.HeldByThisThread(), 0);
    }
    // The installed pointer refers to a local, so it is taken out before the lock goes.
    kv::wnd::SetModalLoopLock(nullptr);
}

namespace {
class Owner : public LogWnd {
public:
    using LogWnd::LogWnd;
    void OnCommandRange(UINT id) { Note("command " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};
// The range takes in the ids used here, such as 57643 and 64001; 0, which stands for no choice,
// lies outside it.
BEGIN_MESSAGE_MAP(Owner, LogWnd)
    ON_COMMAND_RANGE(1, 65000, OnCommandRange)
END_MESSAGE_MAP()

const char kMenu[] =
    "POPUP \"Edit\"\n"
    "    MENUITEM \"&Undo\\tCtrl+Z\", 57643\n"
    "    MENUITEM SEPARATOR\n"
    "    MENUITEM \"Paste\", 57637, GRAYED\n"
    "END\n"
    "POPUP \"Panel\"\n"
    "    MENUITEM \"Bring to front\", 32880, CHECKED\n"
    "END\n";
kv::ResourceRegistrar g_menu("MENU", 9172, reinterpret_cast<const uint8_t*>(kMenu), sizeof kMenu - 1);
// Unlike kMenu, this popup is not closed by END, and LoadMenu is expected to refuse it.
const char kBroken[] = "POPUP \"Edit\"\n MENUITEM \"x\", 5\n";
kv::ResourceRegistrar g_broken("MENU", 9173, reinterpret_cast<const uint8_t*>(kBroken), sizeof kBroken - 1);
}  // namespace

TEST_F(WndTest, PopupMenusAreRecordedAndTheirChoiceReachesTheOwner) {
    Owner owner(&log, "owner");
    ASSERT_TRUE(owner.Open(nullptr, 100, 100, 200, 200));
    owner.m_logMoves = false;

    // Built in code, as a drop list builds its options.
    CMenu menu, sub;
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(sub.CreatePopupMenu());
    sub.AppendMenu(MF_STRING, 64000, "one");
    sub.AppendMenu(MF_STRING | MF_CHECKED, 64001, "two");
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.m_hMenu), "Dummy");
    // Otherwise the destructor of sub would destroy a handle that the outer menu destroys too.
    sub.m_hMenu = nullptr;  // the outer menu owns it now
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);

    // Set before the call, because TrackPopupMenu returns only when the menu has closed.
    Headless::ChooseMenuItem(64001);
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_RIGHTBUTTON, 130, 140, &owner));
    EXPECT_TRUE(log.empty());  // the command is posted, not sent
    kv::wnd::Pump();
    EXPECT_EQ(log, (Log{"owner:command 64001"}));
    ASSERT_EQ(Headless::Menus().size(), 1u);
    const kv::wnd::MenuRecord& r = Headless::Menus()[0];
    EXPECT_EQ(r.x, 130);
    EXPECT_EQ(r.y, 140);
    EXPECT_EQ(r.flags, UINT(TPM_RIGHTBUTTON));
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[1].id, 64001u);
    // Masked, because the item's flags may hold other bits as well.
    EXPECT_EQ(r.items[1].flags & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_EQ(r.items[0].text, CString("one"));

    log.clear();
    Headless::ChooseMenuItem(0);  // dismissed
    popup->TrackPopupMenu(0, 0, 0, &owner);
    Headless::ChooseMenuItem(64000);
    // With TPM_RETURNCMD the id is the return value and no command is posted. The dismissed menu
    // above posts none either, so the log stays empty after the pump.
    EXPECT_EQ(popup->TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 64000);
    kv::wnd::Pump();
    EXPECT_TRUE(log.empty());
    // Copied first, since destroying the outer menu takes its popup along and popup must not be
    // used after that.
    HMENU gone = popup->m_hMenu;
    menu.DestroyMenu();
    EXPECT_EQ(CMenu::FromHandle(gone), nullptr);

    // From a resource; items are found by command through the popups.
    CMenu loaded;
    ASSERT_TRUE(loaded.LoadMenu(9172));
    EXPECT_EQ(loaded.GetMenuItemCount(), 2);
    CMenu* edit = loaded.GetSubMenu(0);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetMenuItemID(0), 57643u);
    // The separator holds position 1 and has id 0.
    EXPECT_EQ(edit->GetMenuItemID(1), 0u);
    EXPECT_EQ(edit->GetMenuState(57637, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    // EnableMenuItem returns the item's former state, or -1 when the id is not found. The last of
    // these calls greys the item again, and the clicks and keys further down rely on that.
    EXPECT_EQ(loaded.EnableMenuItem(57637, MF_ENABLED), UINT(MF_GRAYED));
    EXPECT_EQ(edit->GetMenuState(57637, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(loaded.EnableMenuItem(1, MF_GRAYED), UINT(-1));
    EXPECT_EQ(loaded.EnableMenuItem(57637, MF_GRAYED), 0u);
    CString text;
    edit->GetMenuString(0, text, MF_BYPOSITION);
    // The resource text holds a backslash and a t, which loading turns into a real tab.
    EXPECT_EQ(text, CString("&Undo\tCtrl+Z"));
    CMenu broken, absent;
    EXPECT_FALSE(broken.LoadMenu(9173));
    EXPECT_FALSE(absent.LoadMenu(9999));

    // Without a scripted choice the menu window opens and the script drives it: the pointer
    // goes over the first item (the separator and the greyed item cannot be chosen).
    log.clear();
    Headless::Script([&] {
        // The menu window has the capture while it is open, which is how the script finds it;
        // outside the loop there is no such window.
        HWND menuWnd = CWnd::GetCapture()->m_hWnd;
        Headless::MouseMove(menuWnd, 30, 10);
        // The sum is 42: from 10, inside the first item, past that item and the separator into the
        // greyed one. The menu must stay open for the click that follows.
        Headless::Click(menuWnd, 0, 30, 10 + 20 + 7 + 5);  // the greyed item does nothing
        Headless::Click(menuWnd, 0, 30, 10);
    });
    edit->TrackPopupMenu(0, 120, 120, &owner);
    kv::wnd::Pump();
    EXPECT_EQ(log, (Log{"owner:command 57643"}));
    EXPECT_EQ(Headless::Menus().back().chosen, 57643u);
    // Keys work the menu too; Esc dismisses it, as does a press outside.
    log.clear();
    Headless::Script([] {
        Headless::KeyDown(VK_DOWN);
        Headless::KeyDown(VK_DOWN);  // past the separator and the greyed item, round to the first
        Headless::KeyDown(VK_RETURN, "\r");
    });
    edit->TrackPopupMenu(0, 120, 120, &owner);
    Headless::Script([] { Headless::KeyDown(VK_ESCAPE, "\x1b"); });
    edit->TrackPopupMenu(0, 120, 120, &owner);
    // The owner stands at 100,100, so this press lands at 290,290 on the screen, away from the
    // menu.
    Headless::Script([&] { Headless::Click(owner.m_hWnd, 0, 190, 190); });
    edit->TrackPopupMenu(0, 120, 120, &owner);
    kv::wnd::Pump();
    // One command from three menus: Esc and the outside press choose nothing, and the press that
    // closes the menu does not reach the owner as an "ldown" either.
    EXPECT_EQ(log, (Log{"owner:command 57643"}));
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(WndTest, AnEmbeddedWindowEndsCleanlyWithItsForeignParent) {
    unsigned long host = Headless::CreateForeign(300, 200, 400, 300);
    HWND parent = kv::wnd::ForeignWindow(host);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(kv::wnd::ForeignWindow(host), parent);
    EXPECT_FALSE(IsWindow(parent));  // not one of ours

    LogWnd panel(&log, "panel");
    panel.m_paint = 0xFF123456;
    // Open takes a CWnd parent, and the foreign window is only a handle, so CreateEx is called
    // directly.
    ASSERT_TRUE(panel.CreateEx(0, nullptr, "Window name", WS_CHILD | WS_VISIBLE, 0, 0, 96, 160, parent, nullptr));
    LogWnd knob(&log, "knob");
    ASSERT_TRUE(knob.Open(&panel, 10, 10, 20, 20));
    kv::wnd::Pump();
    EXPECT_EQ(Headless::Pixel(panel.m_hWnd, 50, 50), 0xFF123456u);
    CRect r;
    panel.GetWindowRect(&r);
    // The panel is at 0,0 in a host at 300,200, and its size of 96 by 160 gives 396 and 360.
    EXPECT_EQ(r, CRect(300, 200, 396, 360));
    // The host moves its window: conversions follow.
    Headless::MoveForeign(host, 10, 20, 400, 300);
    CPoint p(0, 0);
    knob.ClientToScreen(&p);
    // Host 10,20 plus panel 0,0 plus knob 10,10.
    EXPECT_EQ(p, CPoint(20, 30));
    EXPECT_EQ(panel.GetParent(), nullptr);

    // Gives the focus to a window about to go, so that the check below shows it is dropped. The
    // entries this makes are cleared next.
    knob.SetFocus();
    log.clear();
    Headless::DestroyForeign(host);
    // Checked without a pump: both handles are null as soon as DestroyForeign returns, while the
    // C++ objects live on.
    EXPECT_EQ(panel.m_hWnd, nullptr);
    EXPECT_EQ(knob.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::GetFocus(), nullptr);
    EXPECT_EQ(Only("panel:destroy").size(), 1u);
    EXPECT_EQ(Only("knob:destroy").size(), 1u);
    // A dead or unknown parent makes creation fail.
    LogWnd late(&log, "late");
    // The panel's handle is null by now, so this asks for a child without a parent.
    EXPECT_FALSE(late.CreateEx(0, nullptr, "", WS_CHILD, 0, 0, 5, 5, panel.m_hWnd, nullptr));
    EXPECT_EQ(kv::wnd::ForeignWindow(0), nullptr);
}
