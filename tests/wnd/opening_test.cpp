// A box's opening keeps its thread's other work going: what fell due while the box was built (its
// windows, its fonts, the folder a file dialog lists) is served before the box's first paint.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/timers.h"
#include "tests/wnd/logwnd.h"

namespace {

std::vector<std::string>* g_order = nullptr;
uint64_t g_now = 0;  // the thread timers' clock, stepped by the test

// A dialog whose building takes 100 ms of the timers' clock.
class SlowDialog : public CDialog {
public:
    SlowDialog() : CDialog(0, nullptr) {}
    BOOL OnInitDialog() override {
        g_now += 100;
        g_order->push_back("built");
        return TRUE;
    }
    void OnPaint() {
        CPaintDC dc(this);
        if (!m_painted) g_order->push_back("first paint");
        m_painted = true;
    }
    bool m_painted = false;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SlowDialog, CDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

}  // namespace

// The thread's timers tick, and the work left to modal loops (a plug-in editor's queued redraws)
// runs, before the box paints itself the first time: a panel does not stand still while a box
// opens over it.
TEST_F(WndTest, ABoxsLoopServesWhatFellDueWhileItWasBuiltBeforeItsFirstPaint) {
    std::vector<std::string> order;
    g_order = &order;
    g_now = 0;
    kv::ThreadTimerLoop loop([] { return g_now; });
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, [](void*, UINT, UINT_PTR, DWORD) { g_order->push_back("tick"); });
    int key = 0;
    kv::wnd::AddModalLoopWork(&key, [&] { order.push_back("work"); });
    Headless::Script([] {});  // one round with the box up, then the script runs out
    SlowDialog box;
    EXPECT_EQ(box.DoModalSized(120, 80, "Box"), IDCANCEL);
    kv::wnd::RemoveModalLoopWork(&key);
    ::KillTimer(nullptr, timer);
    g_order = nullptr;
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"built", "tick", "work", "first paint"}));
}
