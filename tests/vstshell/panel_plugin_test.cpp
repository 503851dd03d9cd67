// A plug-in built from a design with a front panel, on the headless window system: its editor
// shows the panel, a click on the panel's button reaches the design (the button's parameter
// goes to the host as automation), and the engine's redraw request repaints the window. A
// dialog opened from a click lets the engine lock go while it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/PluginApp.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/mfc/file.h"
#include "plugin/PluginEditor.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "platform/x11/wnd.h"
#include "tests/vstshell/shell_fixture.h"
#include "tools/designfile/designfile.h"
#include "tools/testkit/program.h"
#include "tests/vstshell/editor_idle.h"

using kv::wnd::Headless;

namespace {

std::vector<std::pair<int, float>> g_automation;

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    if (opcode == audioMasterAutomate) g_automation.emplace_back(index, opt);
    return opcode == audioMasterVersion ? 2400 : 0;
}

const Gdiplus::ARGB kOff = 0xFF5A5A64, kOn = 0xFF3CC878;

// A module whose front panel holds one button: a click counts, the count modulo 2 colours the
// face and is parameter 0, and the panel is redrawn.
class PanelDesign : public shelltest::DesignBuilder {
public:
    PanelDesign() {
        CInstBase* gui = Place(16);
        CInstBase* redraw = Place(132);
        CInstBase* face = Place(53);
        CInstBase* mouse = Place(65);
        CInstBase* press = Place(89);
        CInstBase* area = Value(88, "1,1,6,3");
        Connect(gui, 0, redraw, 0);
        Connect(redraw, 0, face, 0);
        Connect(area, 0, face, 1);
        Connect(face, 0, mouse, 0);
        Connect(area, 0, mouse, 1);
        Connect(mouse, 0, press, 0);
        CInstBase* state = PressesModulo2(press);
        CInstBase* colour = Place(94);
        Connect(Value(88, "(255:90:90:100)"), 0, colour, 0);
        Connect(Value(88, "(255:60:200:120)"), 0, colour, 1);
        Connect(state, 0, colour, 2);
        Connect(colour, 0, face, 2);
        Connect(press, 2, redraw, 1);
        Module()->SetSize(14, 8);  // a 12 x 8 body: an 8 x 6 panel
    }

    // Installs the design as the plug-in file's design entry.
    void Install() { DesignBuilder::Install("KvPn", 1, "Panel Test"); }
};

class PanelPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::UseHeadlessWindows();
        g_automation.clear();
        CVstEditor::ResetProcessRect();
        PanelDesign().Install();
        plugin.reset(new CVstPlugin(Host, 0, 1));
    }
    void TearDown() override {
        plugin.reset();
        delete g_pPluginFile;
        g_pPluginFile = nullptr;
        CVstEditor::ResetProcessRect();
    }
    VstIntPtr Dispatch(VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr) {
        AEffect* e = plugin->getAeffect();
        return e->dispatcher(e, opcode, 0, value, ptr, 0.f);
    }
    std::unique_ptr<CVstPlugin> plugin;
};

TEST_F(PanelPlugin, AClickOnThePanelReachesTheDesignTheHostAndTheScreen) {
    ASSERT_NE(plugin->getAeffect()->flags & effFlagsHasEditor, 0) << "a design with a front panel has an editor";
    ERect* rect = nullptr;
    ASSERT_EQ(Dispatch(effEditGetRect, 0, &rect), 1);
    EXPECT_EQ(rect->right, 8 * 8);
    EXPECT_EQ(rect->bottom, 6 * 8);
    void* parent = reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(0, 0, 300, 200)));
    ASSERT_EQ(Dispatch(effEditOpen, 0, parent), 1);
    ASSERT_TRUE(shelltest::IdleUntilShown(plugin->getAeffect()));
    HWND hwnd = static_cast<CVstEditor*>(plugin->getEditor())->GetWindow()->GetSafeHwnd();
    // The button covers panel squares (1, 1) to (7, 4).
    EXPECT_EQ(Headless::Pixel(hwnd, 20, 16), kOff);
    EXPECT_NE(Headless::Pixel(hwnd, 60, 44), kOff);

    Headless::Click(hwnd, 0, 20, 16);
    ASSERT_EQ(g_automation.size(), 1u) << "the click set parameter 0";
    EXPECT_EQ(g_automation[0], (std::pair<int, float>(0, 1.f)));
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 1.f);
    ASSERT_TRUE(shelltest::IdleUntilShown(plugin->getAeffect()));  // the redraw the design asked for
    EXPECT_EQ(Headless::Pixel(hwnd, 20, 16), kOn);

    // A click beside the button changes nothing; the next one on it turns it off.
    Headless::Click(hwnd, 0, 60, 44);
    EXPECT_EQ(g_automation.size(), 1u);
    Headless::Click(hwnd, 0, 30, 20);
    ASSERT_TRUE(shelltest::IdleUntilShown(plugin->getAeffect()));
    ASSERT_EQ(g_automation.size(), 2u);
    EXPECT_FLOAT_EQ(g_automation[1].second, 0.f);
    EXPECT_EQ(Headless::Pixel(hwnd, 20, 16), kOff);
    EXPECT_TRUE(kv::MessageSink::Messages().empty()) << kv::MessageSink::Messages().front();
}

std::vector<BYTE> SaveBytes(CInstBase* comp) {
    CMemFile file(1024);
    CArchive ar(&file, CArchive::store, 4096);
    comp->Save(ar);
    ar.Close();
    return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

// The plug-in's window runs the panel and edits nothing: a drag, a right press and a double-click
// beside the button, and the keys that edit in the schematic, leave the design as it was.
TEST_F(PanelPlugin, ThePanelIsNotEditedInThePlugIn) {
    void* parent = reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(0, 0, 300, 200)));
    ASSERT_EQ(Dispatch(effEditOpen, 0, parent), 1);
    Dispatch(effEditIdle);
    CSchematicWnd* window = static_cast<CVstEditor*>(plugin->getEditor())->GetWindow();
    HWND hwnd = window->GetSafeHwnd();
    const std::vector<BYTE> before = SaveBytes(plugin->GetModule());

    Headless::Advance(1000);
    Headless::MouseMove(hwnd, 60, 44);
    Headless::MouseDown(hwnd, 0, 60, 44);
    for (int i = 1; i <= 4; i++) Headless::MouseMove(hwnd, 60 - 5 * i, 44 - i);
    Headless::MouseUp(hwnd, 0, 40, 40);
    Headless::Advance(1000);
    Headless::Click(hwnd, 1, 60, 44);
    Headless::Advance(1000);
    Headless::Click(hwnd, 0, 60, 44);
    Headless::Click(hwnd, 0, 60, 44);
    for (UINT key : {UINT(VK_DELETE), UINT(VK_RIGHT), UINT(VK_DOWN)}) {
        Headless::KeyDown(key);
        Headless::KeyUp(key);
    }
    ASSERT_TRUE(shelltest::IdleUntilShown(plugin->getAeffect()));

    EXPECT_EQ(SaveBytes(plugin->GetModule()), before);
    EXPECT_FALSE(window->GetModifier().HasSelection());
    EXPECT_TRUE(window->GetHistory().GetDone().empty());
    EXPECT_TRUE(Headless::Menus().empty()) << "no menu";
    EXPECT_EQ(window->GetModifier().GetModule().GetModule(), plugin->GetSynth()->m_pRootModule) << "still the top";
    EXPECT_EQ(Headless::Pixel(hwnd, 20, 16), kOff);
    EXPECT_TRUE(g_automation.empty());
}

TEST_F(PanelPlugin, TheDesignRunsWhileThePanelIsOpenAndAfterItsWindowWent) {
    void* parent = reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(0, 0, 300, 200)));
    ASSERT_EQ(Dispatch(effEditOpen, 0, parent), 1);
    float in[2][64] = {}, out[2][64] = {};
    float* ins[2] = {in[0], in[1]};
    float* outs[2] = {out[0], out[1]};
    plugin->processReplacing(ins, outs, 64);
    Headless::DestroyForeign(uintptr_t(parent));
    Dispatch(effEditIdle);
    EXPECT_EQ(plugin->GetSynth()->m_pEditorWnd, nullptr) << "the engine no longer reaches the window";
    // The design still asks for redraws after a click would; nothing reaches a window.
    plugin->processReplacing(ins, outs, 64);
    plugin->setParameter(0, 1.f);
    Dispatch(effEditIdle);
}

// Opens a modal dialog from each trigger it receives, as a dialog component does, and notes
// the depth of the engine lock around it; `whileOpen` runs from the dialog's loop.
class DialogOnTrigger : public CInstBase {
public:
    static const short kShape = 261;  // a type with a trigger input 0
    DialogOnTrigger(CSynth* synth, CInstCustom* parent, std::function<void()> whileOpen)
        : CInstBase(synth, parent, GetSymbol(kShape), 40, 2), m_whileOpen(std::move(whileOpen)) {}
    bool TriggersOnLink(int) override { return false; }
    void L2R_TriggerId(int, int) override {
        depthBefore = g_synthMutex.HeldByThisThread();
        CDialog dialog(0, nullptr);
        Headless::Script([&] {
            m_whileOpen();
            dialog.EndDialog(IDOK);
        });
        result = dialog.DoModalSized(120, 60, "Choose");
        depthAfter = g_synthMutex.HeldByThisThread();
        ++opened;
    }
    int depthBefore = -1, depthAfter = -1, opened = 0;
    INT_PTR result = 0;

private:
    std::function<void()> m_whileOpen;
};

TEST_F(PanelPlugin, ADialogOpenedFromAClickLetsTheHostPlayWhileItShows) {
    void* parent = reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(0, 0, 300, 200)));
    ASSERT_EQ(Dispatch(effEditOpen, 0, parent), 1);
    Dispatch(effEditIdle);
    HWND hwnd = static_cast<CVstEditor*>(plugin->getEditor())->GetWindow()->GetSafeHwnd();

    // The host's audio thread, while the dialog shows: it must find the lock free, then play.
    bool lockFree = false;
    int played = 0;
    float out[2][64] = {};
    float* outs[2] = {out[0], out[1]};
    auto playFromAnotherThread = [&] {
        std::thread([&] {
            // A lock still held would make the process call wait for as long as the dialog shows.
            lockFree = g_synthMutex.TryLock();
            if (!lockFree) return;
            g_synthMutex.Unlock();
            for (int k = 0; k < 4; k++, played++) plugin->processReplacing(outs, outs, 64);
        }).join();
    };
    CSynth* synth = plugin->GetSynth();
    DialogOnTrigger* dialog = nullptr;
    {
        SynthLock lock;
        CInstCustom* design = nullptr;
        CSchematic* root = synth->m_pRootModule->GetSchematic();
        for (int i = 0; i < root->GetCount() && !design; i++)
            if (root->GetAt(i)->GetTypeId() == 1) design = static_cast<CInstCustom*>(root->GetAt(i));
        ASSERT_NE(design, nullptr);
        CInstBase* press = nullptr;
        for (int i = 0; i < design->GetSchematic()->GetCount(); i++)
            if (design->GetSchematic()->GetAt(i)->GetTypeId() == 89) press = design->GetSchematic()->GetAt(i);
        ASSERT_NE(press, nullptr);
        dialog = new DialogOnTrigger(synth, design, playFromAnotherThread);
        design->GetSchematic()->AddComponent(dialog);
        shelltest::ConnectEdited(design, press, 2, dialog, 0);
    }

    Headless::Click(hwnd, 0, 20, 16);
    ASSERT_EQ(dialog->opened, 1);
    EXPECT_EQ(dialog->result, IDOK);
    EXPECT_TRUE(lockFree) << "the window thread kept the engine lock while the dialog showed";
    EXPECT_EQ(played, 4);
    EXPECT_GE(dialog->depthBefore, 1) << "the click reaches the design under the engine lock";
    EXPECT_EQ(dialog->depthAfter, dialog->depthBefore);
    EXPECT_EQ(g_synthMutex.HeldByThisThread(), 0);
    // The click went on to the design after the dialog: the button's parameter reached the host.
    EXPECT_EQ(g_automation.size(), 1u);
    EXPECT_EQ(Headless::ScriptLeft(), 0u);
}

}  // namespace

// The example design kvmkdesign writes, as a plug-in on the headless window system: its Bright
// button shows parameter 0 whoever sets it, the host before the editor opens (a session reload),
// the host while it shows (automation) or a click, which the host is told of.
class ExamplePanel : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::UseHeadlessWindows();
        g_automation.clear();
        CVstEditor::ResetProcessRect();
        char dir[] = "/tmp/kvexamplepanelXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        ASSERT_TRUE(kvtest::RunProgram({KV_MKDESIGN, "--out", m_dir + "/design.bin"}));
        CSynth synth;
        std::string error;
        CInstCustom* module = kvtools::LoadDesignFile(synth, m_dir + "/design.bin", error);
        ASSERT_NE(module, nullptr) << error;
        shelltest::InstallDesign(module, "KvEx", 1, "Example");
        plugin.reset(new CVstPlugin(Host, 1, 1));
    }
    void TearDown() override {
        plugin.reset();
        delete g_pPluginFile;
        g_pPluginFile = nullptr;
        CVstEditor::ResetProcessRect();
        unlink((m_dir + "/design.bin").c_str());
        rmdir(m_dir.c_str());
    }
    HWND OpenEditor() {
        AEffect* e = plugin->getAeffect();
        void* parent = reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(0, 0, 300, 200)));
        EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, parent, 0.f), 1);
        Idle();
        return static_cast<CVstEditor*>(plugin->getEditor())->GetWindow()->GetSafeHwnd();
    }
    void Idle() { ASSERT_TRUE(shelltest::IdleUntilShown(plugin->getAeffect())); }
    std::unique_ptr<CVstPlugin> plugin;
    std::string m_dir;
};

TEST_F(ExamplePanel, TheBrightButtonShowsTheParameterWhoeverSetsIt) {
    // The button covers panel squares (2, 2) to (12, 7) at 8 pixels a square.
    const int x = 50, y = 30;
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 0.f);
    plugin->setParameter(0, 1.f);  // restored by the host before the editor opens
    HWND hwnd = OpenEditor();
    EXPECT_EQ(Headless::Pixel(hwnd, x, y), kOn);

    plugin->setParameter(0, 0.f);  // host automation while the editor shows
    Idle();
    EXPECT_EQ(Headless::Pixel(hwnd, x, y), kOff);
    EXPECT_TRUE(g_automation.empty()) << "the host's own change is not sent back";

    Headless::Click(hwnd, 0, x, y);
    Idle();
    ASSERT_EQ(g_automation.size(), 1u);
    EXPECT_EQ(g_automation[0], (std::pair<int, float>(0, 1.f)));
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 1.f);
    EXPECT_EQ(Headless::Pixel(hwnd, x, y), kOn);

    plugin->setParameter(0, 0.f);
    Idle();
    Headless::Click(hwnd, 0, x, y);  // a click after the host's change turns it on again
    Idle();
    ASSERT_EQ(g_automation.size(), 2u);
    EXPECT_FLOAT_EQ(g_automation[1].second, 1.f);
    EXPECT_EQ(Headless::Pixel(hwnd, x, y), kOn);
    EXPECT_TRUE(kv::MessageSink::Messages().empty()) << kv::MessageSink::Messages().front();
}

// Hosts show the example's Bright as "On" or "Off" beside its name, as its face shows it.
TEST_F(ExamplePanel, TheHostShowsBrightAsOnOrOff) {
    struct Case {
        float value;
        const char* display;
    } cases[] = {{0.f, "Off"}, {1.f, "On"}, {0.f, "Off"}, {0.4f, "On"}};
    char name[kVstMaxParamStrLen + 1] = {}, label[kVstMaxParamStrLen + 1] = {};
    plugin->getParameterName(0, name);
    EXPECT_STREQ(name, "Bright");
    for (const Case& c : cases) {
        plugin->setParameter(0, c.value);
        char display[kVstMaxParamStrLen + 1] = {};
        AEffect* e = plugin->getAeffect();
        e->dispatcher(e, effGetParamDisplay, 0, 0, display, 0.f);
        EXPECT_STREQ(display, c.display) << c.value;
    }
    plugin->getParameterLabel(0, label);
    EXPECT_STREQ(label, "");
}

// What the example synth plays does not depend on its editor: the same notes and the same change
// of Bright from the host render bit for bit the same whether the editor is closed, or open with
// the window thread idling, its timers running and the pointer passing over the Cutoff knob and
// the Bright button between blocks. A panel that reads the design in a way that moves it on (a
// shared counter, a random generator, a scope's buffer, a value set while drawing) shows here.
TEST_F(ExamplePanel, TheSoundIsTheSameWithTheEditorOpenOrClosed) {
    WaitForWaveTables();
    const int kBlocks = 48, kFrames = 256;
    auto render = [&](bool editor) {
        std::unique_ptr<CVstPlugin>& p = plugin;
        p.reset();
        p.reset(new CVstPlugin(Host, 1, 1));
        p->setSampleRate(44100.f);
        p->setBlockSize(kFrames);
        AEffect* e = p->getAeffect();
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
        HWND hwnd = editor ? OpenEditor() : nullptr;
        const int outs = std::max(1, int(e->numOutputs));
        std::vector<std::vector<float>> buffers(outs, std::vector<float>(kFrames));
        std::vector<float*> pointers;
        for (auto& b : buffers) pointers.push_back(b.data());
        std::vector<float> rendered;
        for (int b = 0; b < kBlocks; b++) {
            shelltest::EventBlock events;
            if (b % 6 == 0) {
                events.Midi(10, 0x90, 48 + b / 2, 100);
                events.Midi(90, 0x90, 55 + b / 2, 80);
            }
            if (b % 6 == 3) {
                events.Midi(40, 0x80, 48 + (b - 3) / 2, 0);
                events.Midi(200, 0x80, 55 + (b - 3) / 2, 0);
            }
            events.Midi(128, 0xB0, 1, (b * 5) % 128);
            if (b == kBlocks / 2) p->setParameter(0, 1.f);
            p->processEvents(events.Get());
            p->processReplacing(pointers.data(), pointers.data(), kFrames);
            for (const auto& out : buffers) rendered.insert(rendered.end(), out.begin(), out.end());
            if (!hwnd) continue;
            Headless::MouseMove(hwnd, 124, 30 + b % 12);  // over the Cutoff knob
            Headless::MouseMove(hwnd, 50, 30);            // over the Bright button
            Headless::Advance(6);                         // a block's time: the panel's timers run
            Idle();
        }
        if (hwnd) e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
        return rendered;
    };
    // The index of the first sample whose bits differ, or the length when none does.
    auto firstDifference = [](const std::vector<float>& a, const std::vector<float>& b) {
        size_t i = 0;
        while (i < a.size() && i < b.size() && std::memcmp(&a[i], &b[i], sizeof(float)) == 0) i++;
        return a.size() == b.size() ? i : std::min(i, std::min(a.size(), b.size()));
    };
    const std::vector<float> closed = render(false);
    ASSERT_EQ(firstDifference(render(false), closed), closed.size())
        << "two renders with the editor closed differ: the comparison would show nothing";
    float peak = 0.f;
    for (float v : closed) peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 0.01f) << "the notes sound";
    const std::vector<float> open = render(true);
    ASSERT_EQ(open.size(), closed.size());
    const size_t first = firstDifference(open, closed);
    EXPECT_EQ(first, open.size()) << "the first sample that differs is in block " << first / (closed.size() / kBlocks);
    EXPECT_TRUE(kv::MessageSink::Messages().empty()) << kv::MessageSink::Messages().front();
}
