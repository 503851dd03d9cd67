// The plug-in editor: its rectangle, window, updates and the drawing library's users.
#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "catalogue/Symbol.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "plugin/PluginEditor.h"
#include "platform/win/msgsink.h"
#include "platform/win/timers.h"
#include "platform/x11/headless.h"
#include "tests/vstshell/shell_fixture.h"
#include "tests/vstshell/editor_idle.h"

using namespace shelltest;
using kv::wnd::Headless;

namespace {

// The host's window: a window of another program, on the headless window system.
void* HostWindow(int width = 400, int height = 300) {
    return reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(50, 40, width, height)));
}

// A component of the engine's top module that stands for a panel control: it covers squares
// (1, 1) to (4, 3), takes the mouse everywhere on it and logs every mouse record it gets with the
// record's window pixel.
class PanelProbe : public CInstBase {
public:
    PanelProbe(CSynth* synth, std::vector<std::string>* log)
        : CInstBase(synth, synth->m_pRootModule, GetSymbol(11), 1, 1), m_log(log) {}
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override {
        *x = int(zoom), *y = int(zoom), *w = int(3 * zoom), *h = int(2 * zoom);
    }
    bool HitTestEditArea(float x, float y) override { return x >= 0 && x < 3 && y >= 0 && y < 2; }
    void OnMouse(CMouseEvent* e) override {
        m_log->push_back("mouse " + std::to_string(e->m_code) + " " + std::to_string(e->m_pPixel[0]) + "," +
                         std::to_string(e->m_pPixel[1]) + (e->m_pGraphics ? "" : " no graphics"));
        e->m_handled = 1;
    }
    int GetPanelCursor(int, int) override { return cursor; }
    // While `hold` is set, each drawing of the probe waits on the thread that draws it until the
    // test lets it go.
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override {
        if (hold) {
            std::shared_ptr<Hold> h = hold;
            g->DrawFunction([h](Gdiplus::Graphics&) { h->Wait(); });
        }
        CInstBase::Draw(g, zoom, p1, p2);
    }
    int cursor = 0;
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool open = false;
        void Wait() {
            std::unique_lock<std::mutex> lock(mutex);
            ++entered;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        }
        bool Entered(int times) {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::minutes(1), [&] { return entered >= times; });
        }
        void Open() {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
            changed.notify_all();
        }
    };
    std::shared_ptr<Hold> hold;

private:
    std::vector<std::string>* m_log;
};

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessWindows();
        ResetHost();
        CVstEditor::ResetProcessRect();
        design = new FakeDesign(&log);
        design->view.zoom = 8.f;
        design->view.width = 20.f;
        design->view.height = 12.f;
        design->view.x = 1.5f;
        design->view.y = 2.f;
        design->view.column = 10;
        design->view.row = 4;
        plugin.reset(new TestPlugin(MakeHeader(), design, {0, 2, 0, 0}));
        // The engine the window shows: its top module at zoom 8, from its corner.
        synth = new CSynth();
        synth->m_pRootModule->m_zoom = 8.f;
        probe = new PanelProbe(synth, &log);
        synth->m_pRootModule->GetSchematic()->AddComponent(probe);
        editor = new CVstEditor(plugin.get(), synth, nullptr);
    }
    void TearDown() override {
        plugin.reset();  // with the editor and its window
        delete synth;
    }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        AEffect* e = plugin->getAeffect();
        return e->dispatcher(e, opcode, index, value, ptr, 0.f);
    }

    std::vector<std::string> log;
    FakeDesign* design = nullptr;
    std::unique_ptr<TestPlugin> plugin;
    CSynth* synth = nullptr;
    PanelProbe* probe = nullptr;   // owned by the engine
    CVstEditor* editor = nullptr;  // owned by the plug-in
};

TEST_F(Editor, RectangleIsThePanelTimesTheZoomAndStaysForTheProcess) {
    EXPECT_NE(plugin->getAeffect()->flags & effFlagsHasEditor, 0);
    EXPECT_EQ(plugin->getEditor(), editor);
    ERect* rect = nullptr;
    ASSERT_EQ(Dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 96);
    EXPECT_EQ(rect->right, 160);

    // Later changes, and other instances, get the rectangle of the first call.
    design->view.width = 50.f;
    ERect* again = nullptr;
    editor->getRect(&again);
    EXPECT_EQ(again->right, 160);
    FakeDesign* other = new FakeDesign(nullptr);
    other->view.zoom = 2.f;
    other->view.width = 5.f;
    other->view.height = 5.f;
    TestPlugin second(MakeHeader(), other, {});
    CVstEditor* secondEditor = new CVstEditor(&second, nullptr, nullptr);
    ERect* secondRect = nullptr;
    secondEditor->getRect(&secondRect);
    EXPECT_EQ(secondRect->bottom, 96);
    EXPECT_EQ(secondRect->right, 160);
}

TEST_F(Editor, FractionalSizesTakeTheIntegerPart) {
    design->view.zoom = 3.f;
    design->view.width = 10.9f;   // 32.7
    design->view.height = 4.45f;  // 13.35
    ERect* rect = nullptr;
    editor->getRect(&rect);
    EXPECT_EQ(rect->right, 32);
    EXPECT_EQ(rect->bottom, 13);
}

TEST_F(Editor, OutOfRangeSizesStayInsideTheRectangle) {
    struct Case {
        float width, height, zoom;
        int right, bottom;
    } cases[] = {{5000.f, 10.f, 8.f, 32767, 80}, {-4.f, 3.f, 2.f, 0, 6}, {NAN, 1.f, 1.f, 0, 1}};
    for (const Case& c : cases) {
        CVstEditor::ResetProcessRect();
        design->view.width = c.width;
        design->view.height = c.height;
        design->view.zoom = c.zoom;
        ERect* rect = nullptr;
        editor->getRect(&rect);
        EXPECT_EQ(rect->right, c.right) << c.width;
        EXPECT_EQ(rect->bottom, c.bottom) << c.width;
    }
}

TEST_F(Editor, OpenCloseAndReopen) {
    void* parent = HostWindow();
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, parent), 1);
    CSchematicWnd* window = editor->GetWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->GetSafeHwnd());
    EXPECT_EQ(window->GetParentHandle(), kv::wnd::ForeignWindow(uintptr_t(parent)));
    RECT client;
    window->GetClientRect(&client);
    EXPECT_EQ(client.right, 160);
    EXPECT_EQ(client.bottom, 96);
    EXPECT_EQ(window->GetStyle() & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE));
    EXPECT_FALSE(window->m_bEditable) << "the window runs the front panel only";
    EXPECT_EQ(design->editorWindow, window) << "the engine's redraws reach the window";
    EXPECT_EQ(synth->m_pEditorWnd, window);
    EXPECT_EQ(window->GetModifier().GetSynth(), synth);
    // The panel starts at the window's top-left corner.
    EXPECT_FLOAT_EQ(design->originX, (1.5f + 10) * 8);
    EXPECT_FLOAT_EQ(design->originY, (2.f + 4) * 8);

    Dispatch(effEditClose);
    EXPECT_TRUE(window->GetSafeHwnd()) << "the window stays a child of the host's window";
    void* parent2 = HostWindow();
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, parent2), 1);
    EXPECT_EQ(editor->GetWindow(), window) << "one window object";
    EXPECT_EQ(editor->GetWindowCreateCount(), 2);
    EXPECT_EQ(window->GetParentHandle(), kv::wnd::ForeignWindow(uintptr_t(parent2)));
}

TEST_F(Editor, WithoutADisplayTheEditorDoesNotOpenAndTheDesignRuns) {
    // Asked for the real window system while none can start here.
    unsetenv("KV_WINDOWS");
    EXPECT_EQ(Dispatch(effEditOpen, 0, 0, HostWindow()), 0);
    EXPECT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_EQ(editor->GetWindowCreateCount(), 0);
    Dispatch(effEditIdle);
    float in[4] = {0, 0, 0, 0}, out[2][4] = {};
    float* ins[1] = {in};
    float* outs[2] = {out[0], out[1]};
    plugin->processReplacing(ins, outs, 4);
    EXPECT_FLOAT_EQ(out[0][0], design->outputValue);
}

TEST_F(Editor, TheHostDestroysItsWindowUnderUs) {
    void* parent = HostWindow();
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, parent), 1);
    CSchematicWnd* window = editor->GetWindow();
    Headless::DestroyForeign(uintptr_t(parent));
    EXPECT_FALSE(window->GetSafeHwnd());
    EXPECT_EQ(synth->m_pEditorWnd, nullptr) << "the engine no longer reaches it";
    CVstPlugin::EngineCallback(plugin.get(), 3, nullptr);
    Dispatch(effEditIdle);
    Dispatch(effEditIdle);
    // Opened again in a new window of the host.
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, HostWindow()), 1);
    EXPECT_TRUE(window->GetSafeHwnd());
    EXPECT_EQ(synth->m_pEditorWnd, window);
}

TEST_F(Editor, MouseOnAPanelComponentReachesTheDesign) {
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, HostWindow()), 1);
    CSchematicWnd* window = editor->GetWindow();
    HWND hwnd = window->GetSafeHwnd();
    log.clear();
    // A press, a drag outside the component and the release: captured codes 0, 4, 2 and 1.
    Headless::MouseDown(hwnd, 0, 12, 15);
    Headless::MouseMove(hwnd, 90, 60);
    Headless::MouseUp(hwnd, 0, 90, 60);
    // A click outside reaches nothing; a move onto the component is a hover (code 3).
    Headless::Advance(1000);
    Headless::Click(hwnd, 0, 100, 70);
    Headless::MouseMove(hwnd, 15, 12);
    EXPECT_EQ(log, (std::vector<std::string>{"mouse 0 12,15", "mouse 4 90,60", "mouse 2 90,60", "mouse 1 90,60",
                                             "mouse 3 15,12"}));
    // Nothing of the design was selected, moved or recorded.
    EXPECT_FALSE(window->GetModifier().HasSelection());
    EXPECT_TRUE(window->GetHistory().GetDone().empty());
    EXPECT_EQ(probe->m_x, 1);
    // The component's cursor over it (the pointing hand, or the text cursor when it asks for
    // one), the arrow elsewhere.
    EXPECT_EQ(window->m_cursorId, 104);
    probe->cursor = 1;
    Headless::MouseMove(hwnd, 16, 12);
    EXPECT_EQ(window->m_cursorId, 169);
    Headless::MouseMove(hwnd, 100, 70);
    EXPECT_EQ(window->m_cursorId, 0);
    EXPECT_EQ(Headless::Cursor(), LoadCursor(nullptr, IDC_ARROW));
}

int g_threadTicks = 0;

TEST_F(Editor, IdleServesTheHostThreadsTimersAndItsWindowMayMove) {
    void* parent = HostWindow();
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, parent), 1);
    // A thread timer set on the host's window thread (as Timer components set them) fires
    // from the editor's idle calls, on that thread.
    g_threadTicks = 0;
    UINT_PTR timer = ::SetTimer(nullptr, 0, 20, [](void*, UINT, UINT_PTR, DWORD) { g_threadTicks++; });
    Dispatch(effEditIdle);
    EXPECT_EQ(g_threadTicks, 0);
    Headless::Advance(25);
    Dispatch(effEditIdle);
    EXPECT_EQ(g_threadTicks, 1);
    ::KillTimer(nullptr, timer);

    // The host moves and resizes its window: the panel stays at its corner, at its size.
    Headless::MoveForeign(uintptr_t(parent), 200, 100, 600, 500);
    Dispatch(effEditIdle);
    RECT client;
    editor->GetWindow()->GetClientRect(&client);
    EXPECT_EQ(client.right, 160);
    EXPECT_EQ(client.bottom, 96);
    log.clear();
    Headless::Click(editor->GetWindow()->GetSafeHwnd(), 0, 12, 12);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "mouse 0 12,12");
}

TEST_F(Editor, APressEndsWhenTheFocusGoes) {
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, HostWindow()), 1);
    HWND hwnd = editor->GetWindow()->GetSafeHwnd();
    log.clear();
    Headless::MouseDown(hwnd, 0, 12, 14);
    Headless::FocusAway();
    EXPECT_EQ(log, (std::vector<std::string>{"mouse 0 12,14", "mouse 2 12,14"}));
    // The release that follows is an ordinary one over the component.
    Headless::MouseUp(hwnd, 0, 12, 14);
    EXPECT_EQ(log.back(), "mouse 1 12,14");
}

TEST_F(Editor, UpdateFlushesRedrawsRepaintsAndClearsTheParameterFlag) {
    editor->open(HostWindow());
    CSchematicWnd* window = editor->GetWindow();
    plugin->setParameter(0, 0.5f);
    EXPECT_TRUE(plugin->IsParameterChanged());
    log.clear();

    // A redraw request marks the editor; its next idle (not the one after) updates.
    CVstPlugin::EngineCallback(plugin.get(), 3, nullptr);
    ASSERT_TRUE(IdleUntilShown(plugin->getAeffect()));
    Dispatch(effEditIdle);
    EXPECT_EQ(log, (std::vector<std::string>{"take redraws", "draw redraws"})) << "drawn with the lock let go";
    EXPECT_FALSE(plugin->IsParameterChanged());
    // The window shows the inside of the schematic where no panel covers it.
    EXPECT_EQ(Headless::Pixel(window->GetSafeHwnd(), 100, 50), 0xFFC4C4C4u);
}

// A drawing that takes longer than a frame is followed by none for as long as it took: the idles
// meanwhile return without drawing (the frame is dropped, the requests wait in the queue), and
// the drawing owed is made by the first idle after, without another request.
TEST_F(Editor, AnIdleAfterADrawingLongerThanAFrameDrawsNothingAndTheOwedDrawingComesLater) {
    editor->open(HostWindow());
    ASSERT_TRUE(IdleUntilShown(plugin->getAeffect()));  // the first drawing is on the screen
    design->drawMs = 200;  // ten frames
    CVstPlugin::EngineCallback(plugin.get(), 3, nullptr);
    Dispatch(effEditIdle);
    Dispatch(effEditIdle);
    ASSERT_EQ(editor->DrawnFrames(), 1);
    log.clear();
    design->drawMs = 0;
    for (int i = 0; i < 3; i++) {
        CVstPlugin::EngineCallback(plugin.get(), 3, nullptr);
        Dispatch(effEditIdle);
    }
    EXPECT_EQ(editor->DrawnFrames(), 1);
    EXPECT_EQ(editor->DroppedFrames(), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "take redraws"), 0) << "the queue stays for the owed drawing";
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (editor->DrawnFrames() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Dispatch(effEditIdle);
    }
    EXPECT_EQ(editor->DrawnFrames(), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "take redraws"), 1);
}

// The panel is drawn on a thread of the window's own: while a drawing is under way there, the
// host's idle calls return at once and put nothing on the screen, and the redraws the design asks
// for meanwhile wait, merged, for the drawing after it, which the idles make once the first is on
// the screen.
TEST_F(Editor, IdleCallsReturnWhileThePanelIsDrawnAndTheRedrawsAskedMeanwhileComeAsOneDrawing) {
    probe->hold = std::make_shared<PanelProbe::Hold>();
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, HostWindow()), 1);
    CSchematicWnd* window = editor->GetWindow();
    ASSERT_TRUE(probe->hold->Entered(1)) << "the first drawing never reached the probe";
    const Gdiplus::ARGB before = Headless::Pixel(window->GetSafeHwnd(), 100, 50);
    log.clear();
    for (int i = 0; i < 3; i++) {
        CVstPlugin::EngineCallback(plugin.get(), 3, nullptr);
        Dispatch(effEditIdle);
    }
    EXPECT_TRUE(window->AsideBusy());
    EXPECT_EQ(window->AsidePresented(), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "take redraws"), 0) << "taken while the drawer was busy";
    EXPECT_EQ(Headless::Pixel(window->GetSafeHwnd(), 100, 50), before);
    probe->hold->Open();
    // The first drawing goes on the screen, then the requests' one drawing is made and goes too.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((window->AsidePresented() < 2 || window->AsideBusy()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Dispatch(effEditIdle);
    }
    EXPECT_EQ(window->AsidePresented(), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "take redraws"), 1);
    EXPECT_EQ(Headless::Pixel(window->GetSafeHwnd(), 100, 50), 0xFFC4C4C4u);
    for (int i = 0; i < 3; i++) Dispatch(effEditIdle);
    EXPECT_EQ(window->AsidePresented(), 2) << "a drawing with nothing asked for";
}

// Whatever thread the host calls from, the design hears every call under the engine lock, as the
// process calls and the editor's own gestures reach it: a parameter set while another thread
// changes the program or serves the editor never runs beside them. The editor's update takes
// only its queue of redraws under it: the window draws them with the lock let go.
TEST_F(Editor, EveryHostEntryReachesTheDesignUnderTheEngineLock) {
    AEffect* e = plugin->getAeffect();
    char text[256] = {};
    VstPinProperties pin{};
    float out[2][16] = {};
    float* outs[2] = {out[0], out[1]};
    EventBlock events;
    events.Midi(3, 0x90, 60, 100);
    void* parent = HostWindow();
    struct Case {
        const char* call;  // what the design hears
        std::function<void()> entry;
        bool locked = true;
    } cases[] = {
        {"SetParameter", [&] { e->setParameter(e, 0, 0.25f); }},
        {"SetParameter", [&] { Dispatch(effString2Parameter, 0, 0, const_cast<char*>("0.5")); }},
        {"GetParameter", [&] { e->getParameter(e, 0); }},
        {"SetProgram", [&] { Dispatch(effSetProgram, 0, 1); }},
        {"GetProgram", [&] { Dispatch(effGetProgram); }},
        {"SetProgramName", [&] { Dispatch(effSetProgramName, 0, 0, const_cast<char*>("Warm")); }},
        {"GetProgramName", [&] { Dispatch(effGetProgramName, 0, 0, text); }},
        {"GetProgramNameIndexed", [&] { Dispatch(effGetProgramNameIndexed, 1, 0, text); }},
        {"GetParameterName", [&] { Dispatch(effGetParamName, 0, 0, text); }},
        {"GetParameterDisplay", [&] { Dispatch(effGetParamDisplay, 0, 0, text); }},
        {"GetParameterLabel", [&] { Dispatch(effGetParamLabel, 0, 0, text); }},
        {"CanParameterBeAutomated", [&] { Dispatch(effCanBeAutomated, 1); }},
        {"GetOutputCaption", [&] { Dispatch(effGetOutputProperties, 1, 0, &pin); }},
        {"SetSampleRate", [&] { e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.f); }},
        {"SetBlockSize", [&] { Dispatch(effSetBlockSize, 0, 256); }},
        {"GetDelay", [&] { Dispatch(effMainsChanged, 0, 1); }},
        {"SendMidiToDesign", [&] {
             Dispatch(effProcessEvents, 0, 0, events.Get());
             e->processReplacing(e, outs, outs, 16);
         }},
        {"ProcessBlock", [&] { e->process(e, outs, outs, 16); }},
        {"GetPanelView", [&] {
             CVstEditor::ResetProcessRect();
             ERect* rect = nullptr;
             Dispatch(effEditGetRect, 0, 0, &rect);
         }},
        {"SetViewOrigin", [&] { Dispatch(effEditOpen, 0, 0, parent); }},
        {"TakeRedraws", [&] {
             // The idles that put the editor's first drawing on the screen may take the queue too.
             ASSERT_TRUE(IdleUntilShown(e));
             design->entered.clear();
             plugin->setParameter(0, 0.75f);
             CVstPlugin::EngineCallback(plugin.get(), kSynthMsgEditorUpdate, nullptr);
             Dispatch(effEditIdle);
             EXPECT_FALSE(plugin->IsParameterChanged());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        design->entered.clear();
        design->unlocked.clear();
        c.entry();
        EXPECT_NE(std::find(design->entered.begin(), design->entered.end(), c.call), design->entered.end())
            << "the call did not reach the design";
        if (c.locked) {
            EXPECT_EQ(design->unlocked, std::vector<std::string>{});
        }
        EXPECT_EQ(g_synthMutex.HeldByThisThread(), 0) << "the lock was given back";
    }
}

TEST_F(Editor, EditorWithoutADesignStillAnswers) {
    TestPlugin bare(MakeHeader(), nullptr, {});
    CVstEditor* e = new CVstEditor(&bare, nullptr, nullptr);
    CVstEditor::ResetProcessRect();
    ERect* rect = nullptr;
    EXPECT_TRUE(e->getRect(&rect));
    EXPECT_EQ(rect->bottom, 0);
    EXPECT_TRUE(e->open(HostWindow()));
    e->postUpdate();
    e->idle();
    EXPECT_TRUE(e->GetWindow()->GetSafeHwnd());
    CVstEditor::ResetProcessRect();
}

TEST(EditorDrawingLibrary, StartsOnceAndStopsWithTheLastUser) {
    ASSERT_EQ(GetGdiplusUsers(), 0) << "no other user alive";
    int started = Gdiplus::GdiplusStartupCount();
    auto* a = new TestPlugin(MakeHeader(), nullptr, {});
    auto* b = new TestPlugin(MakeHeader(), nullptr, {});
    new CVstEditor(b, nullptr, nullptr);
    EXPECT_EQ(GetGdiplusUsers(), 3);
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), started + 1);
    delete a;
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), started + 1);
    delete b;  // with its editor
    EXPECT_EQ(GetGdiplusUsers(), 0);
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), started);
    ReleaseGdiplus();  // one release too many changes nothing
    EXPECT_EQ(GetGdiplusUsers(), 0);
}

}  // namespace
