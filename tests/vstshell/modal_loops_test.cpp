// A panel's modal box or dialog stops nothing else of its thread. Instance A's panel, clicked,
// starts a Timer (50 ms: every tick flips A's parameter, which the host is told of) and opens its
// box; while the box is up, on the same thread:
// - the Timer ticks, in order: the host hears its flips while the box is up, and after it (how
//   near a tick keeps its period under a box is the panel benchmark's to measure);
// - instance B's editor (the example synth) shows a change that another thread made (host
//   automation of its Bright parameter), and takes a click on its Bright button, which it draws.
// The box's loop is the window layer's own (the headless back end's script plays the user and
// reads B's pixels); one row for each kind of box.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Synth.h"
#include "plugin/PluginEditor.h"
#include "plugin/VstPlugin.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/msgpresenter.h"
#include "platform/win/timers.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"
#include "tests/vstshell/shell_fixture.h"
#include "tools/designfile/designfile.h"
#include "tools/testkit/program.h"
#include "tests/vstshell/editor_idle.h"

using kv::wnd::Headless;

namespace {

// The bound of every wait for another thread, on an emulated, loaded machine.
const double kBoundS = 60;
const int kPeriodMs = 50;
// The Timer's ticks the host is to hear while the box is up.
const int kTicksUnderBox = 4;
// The example's Bright button, in B's client pixels, and its faces.
const int kBrightX = 50, kBrightY = 30;
const Gdiplus::ARGB kOff = 0xFF5A5A64, kOn = 0xFF3CC878;
// A's panel: the area its click opens the box from.
const int kPanelX = 20, kPanelY = 16;

const short kModuleGui = 16, kRedraw = 132, kRoundRect = 53, kMouseArea = 65, kMouseLDown = 89, kTimer = 327,
            kCounter = 326, kModulus = 301, kPresetManager = 190, kParameter = 189, kString = 88, kInt = 29;

struct Row {
    const char* name;
    short type;  // the box's component type: its input 0 opens it
};
const Row kRows[] = {{"MessageBox", 18}, {"FileDialog", 103}, {"ColourDialog", 171}};

// Host automation per instance (the window thread's calls and the host thread's alike), each
// with the value the host heard.
std::mutex g_lock;
std::vector<std::pair<AEffect*, float>> g_automated;
VstIntPtr VSTCALLBACK Host(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void*, float value) {
    if (opcode == audioMasterAutomate) {
        std::lock_guard<std::mutex> hold(g_lock);
        g_automated.emplace_back(e, value);
    }
    return opcode == audioMasterVersion ? 2400 : 0;
}
// The values `e`'s host heard, in order.
std::vector<float> Automated(AEffect* e) {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<float> values;
    for (const auto& [a, value] : g_automated)
        if (a == e) values.push_back(value);
    return values;
}
int AutomatedCount(AEffect* e) { return int(Automated(e).size()); }

// The boxes as the window system shows them, with the headless back end (which shows none of
// its own accord): the layer's real modal loops, played by the script.
class HeadlessBoxes : public kv::wnd::DialogProvider {
public:
    int ChooseFile(const kv::wnd::FileRequest& r, CString* path) override { return kv::wnd::RunFileDialog(r, path); }
    int ChooseColour(const kv::wnd::ColourRequest& r, COLORREF* c) override { return kv::wnd::RunColourDialog(r, c); }
    int Ask(const char* text, const char* caption, UINT type, HWND owner) override {
        return kv::wnd::RunMessageBox(text, caption, type, owner);
    }
};
int ShowBox(const char* text, const char* caption, unsigned type, int answer) {
    return kv::wnd::IsWindowThread() ? kv::wnd::RunMessageBox(text, caption, type, nullptr) : answer;
}

// A: a panel whose click starts the Timer, then opens the row's box.
CVstPlugin* MakeBoxPanel(short boxType) {
    shelltest::DesignBuilder d;
    CInstBase* redraw = nullptr;
    CInstBase* face = d.Backdrop("1,1,6,3", "(255:90:90:100)", &redraw);
    CInstBase* mouse = d.Place(kMouseArea);
    d.Connect(face, 0, mouse, 0);
    d.Connect(d.Value(kString, "1,1,6,3"), 0, mouse, 1);
    CInstBase* press = d.Place(kMouseLDown);
    d.Connect(mouse, 0, press, 0);
    CInstBase* timer = d.Place(kTimer);
    d.Connect(d.Value(kInt, std::to_string(kPeriodMs).c_str()), 0, timer, 0);
    d.Connect(press, 2, timer, 1);
    d.Connect(press, 2, d.Place(boxType), 0);
    CInstBase* count = d.Place(kCounter);
    d.Connect(timer, 0, count, 0);
    CInstBase* flip = d.Place(kModulus);
    d.Connect(count, 0, flip, 0);
    d.Connect(d.Value(kInt, "2"), 0, flip, 1);
    CInstBase* param = d.Place(kParameter);
    d.Connect(d.Place(kPresetManager), 0, param, 0);
    d.Connect(flip, 0, param, 1);
    d.Finish(14, 8);
    return d.MakePlugin(Host, 1, "KvMa", "Boxes");
}

// The editor in a host window at (x, 0) on the screen.
HWND OpenEditor(CVstPlugin* plugin, int x) {
    AEffect* e = plugin->getAeffect();
    void* parent = reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(x, 0, 300, 200)));
    EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, parent, 0.f), 1);
    EXPECT_TRUE(shelltest::IdleUntilShown(e));
    return static_cast<CVstEditor*>(plugin->getEditor())->GetWindow()->GetSafeHwnd();
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What the script saw while the box was up.
struct Seen {
    bool boxUp = false;
    int ticks = -1;        // flips A's host heard while they were counted
    double countedMs = 0;  // over this time
    bool automationShown = false, clickShown = false, clickTold = false;
};

// Whether every flip the host heard turned the one before it over (one report a tick, none lost
// or doubled): the Timer's count modulo 2 is 1, 0, 1, ...
::testing::AssertionResult FlipsInOrder(const std::vector<float>& flips) {
    for (size_t k = 0; k < flips.size(); k++)
        if (flips[k] != (k % 2 == 0 ? 1.f : 0.f))
            return ::testing::AssertionFailure() << "flip " << k << " of " << flips.size() << " was " << flips[k];
    return ::testing::AssertionSuccess();
}

class ModalLoops : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        shelltest::UseHeadlessWindows();
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_automated.clear();
        }
        kv::wnd::SetDialogProvider(&m_boxes);
        kv::SetMessagePresenter(ShowBox);
        char dir[] = "/tmp/kvmodalloopsXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        b.reset();
        a.reset();
        shelltest::EndPlugin(a);
        kv::SetMessagePresenter(kv::wnd::ScreenMessagePresenter());
        kv::wnd::SetDialogProvider(nullptr);
        unlink((m_dir + "/design.bin").c_str());
        rmdir(m_dir.c_str());
    }
    void MakeExample() {
        ASSERT_TRUE(kvtest::RunProgram({KV_MKDESIGN, "--out", m_dir + "/design.bin"}));
        CSynth synth;
        std::string error;
        CInstCustom* module = kvtools::LoadDesignFile(synth, m_dir + "/design.bin", error);
        ASSERT_NE(module, nullptr) << error;
        CVstEditor::ResetProcessRect();
        shelltest::InstallDesign(module, "KvEx", 1, "Example");
        b.reset(new CVstPlugin(Host, 1, 1));
    }
    HeadlessBoxes m_boxes;
    std::string m_dir;
    std::unique_ptr<CVstPlugin> a, b;
};

TEST_P(ModalLoops, TheThreadsTimersAndOtherEditorsGoOnWhileABoxIsUp) {
    // The host's window thread serves the timers set on it; the editors' loops share this one.
    kv::ThreadTimerLoop loop;
    a.reset(MakeBoxPanel(GetParam().type));
    ASSERT_TRUE(a);
    ASSERT_NO_FATAL_FAILURE(MakeExample());
    AEffect* ea = a->getAeffect();
    AEffect* eb = b->getAeffect();
    const HWND wa = OpenEditor(a.get(), 0), wb = OpenEditor(b.get(), 400);
    ASSERT_EQ(Headless::Pixel(wb, kBrightX, kBrightY), kOff);

    // The user's part, one step a round of the box's loop: count the Timer's flips for a while,
    // then automate B from another thread until B shows it, then click B until it shows the click;
    // then the script runs out and the box is cancelled.
    Seen seen;
    int phase = 0, startCount = 0;
    const auto boxOpened = std::chrono::steady_clock::now();
    auto phaseStart = boxOpened;
    std::function<void()> step = [&] {
        // The user lets go of the button that opened the box (the press opened it).
        if (!seen.boxUp) Headless::MouseUp(wa, 0, kPanelX, kPanelY);
        seen.boxUp = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool late = Seconds(phaseStart) > kBoundS;
        switch (phase) {
        case 0:  // the Timer's first tick after the click, then kTicksUnderBox more
            if (AutomatedCount(ea) == 0 && !late) break;
            startCount = AutomatedCount(ea);
            phaseStart = std::chrono::steady_clock::now();
            phase = 1;
            break;
        case 1:
            if (AutomatedCount(ea) - startCount < kTicksUnderBox && !late) break;
            seen.ticks = AutomatedCount(ea) - startCount;
            seen.countedMs = Seconds(phaseStart) * 1000;
            std::thread([&] { b->setParameter(0, 1.f); }).join();
            phaseStart = std::chrono::steady_clock::now();
            phase = 2;
            break;
        case 2:
            seen.automationShown = Headless::Pixel(wb, kBrightX, kBrightY) == kOn;
            if (!seen.automationShown && !late) break;
            Headless::Click(wb, 0, kBrightX, kBrightY);
            phaseStart = std::chrono::steady_clock::now();
            phase = 3;
            break;
        case 3:
            seen.clickShown = Headless::Pixel(wb, kBrightX, kBrightY) == kOff;
            if (!seen.clickShown && !late) break;
            seen.clickTold = AutomatedCount(eb) == 1;
            return;  // the script runs out: the box goes
        }
        Headless::Script(step);
    };
    Headless::Script(step);
    {
        // The host's idle call holds the thread's turn at the window layer; the click comes in it.
        kv::wnd::WindowTurn turn;
        Headless::MouseDown(wa, 0, kPanelX, kPanelY);
    }

    EXPECT_TRUE(seen.boxUp) << "no box came up";
    // The Timer ticked on while the box was up (a loaded or emulated machine may run late, so
    // the ticks are not held to the period).
    EXPECT_GE(seen.ticks, kTicksUnderBox) << "the Timer's ticks heard over " << seen.countedMs << " ms with the box up";
    EXPECT_TRUE(seen.automationShown) << "B did not draw the host thread's change while the box was up";
    EXPECT_TRUE(seen.clickShown) << "B did not draw its click while the box was up";
    EXPECT_TRUE(seen.clickTold) << "B's host was not told of the click";

    // After the box the Timer goes on with the thread's own loop.
    const int after = AutomatedCount(ea);
    const auto since = std::chrono::steady_clock::now();
    while (AutomatedCount(ea) == after && Seconds(since) < kBoundS) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ea->dispatcher(ea, effEditIdle, 0, 0, nullptr, 0.f);
    }
    EXPECT_GT(AutomatedCount(ea), after) << "the Timer stopped after the box";
    EXPECT_TRUE(FlipsInOrder(Automated(ea)));
    ea->dispatcher(ea, effEditClose, 0, 0, nullptr, 0.f);
    eb->dispatcher(eb, effEditClose, 0, 0, nullptr, 0.f);
}

INSTANTIATE_TEST_SUITE_P(Boxes, ModalLoops, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
