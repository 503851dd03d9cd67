// A plug-in whose front panel holds a slider built from the panel parts (a Mouse Area, an X Drag
// Accumulate, a bar drawn from its value), on the headless window system: a drag on the
// plug-in's window moves the design's parameter 0, which the host hears as automation, and the
// bar on the screen grows.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/Factory.h"
#include "engine/PluginApp.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "plugin/PluginEditor.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "tests/vstshell/shell_fixture.h"
#include "tests/vstshell/editor_idle.h"

using kv::wnd::Headless;

namespace {

std::vector<std::pair<int, float>> g_automation;

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    if (opcode == audioMasterAutomate) g_automation.emplace_back(index, opt);
    return opcode == audioMasterVersion ? 2400 : 0;
}

const Gdiplus::ARGB kBar = 0xFFF0D23C;

// Panel squares (1, 1) to (11, 3): a track; the bar from x = 1 as long as ten times the value.
void InstallSliderDesign() {
    CSynth synth;
    auto* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
    int column = 2;
    auto place = [&](short type) {
        CInstBase* c = CreateComponent(&synth, module, type, column++, 2);
        module->GetSchematic()->AddComponent(c);
        return c;
    };
    auto value = [&](short type, const char* text) {
        CInstBase* c = place(type);
        CStringArray values;
        values.Add(text);
        c->SetValueStrings(values);
        return c;
    };
    auto link = [&](CInstBase* from, int out, CInstBase* to, int in) {
        shelltest::ConnectEdited(module, from, out, to, in);
    };
    CInstBase* gui = place(16);
    CInstBase* redraw = place(132);
    CInstBase* bar = place(218);
    CInstBase* mouse = place(65);
    CInstBase* drag = place(110);
    link(gui, 0, redraw, 0);
    link(redraw, 0, bar, 0);
    link(bar, 0, mouse, 0);
    link(value(88, "1,1,10,2"), 0, mouse, 1);
    link(mouse, 0, drag, 0);
    link(value(11, "0"), 0, drag, 1);
    link(value(11, "1"), 0, drag, 2);
    link(value(11, "0.1"), 0, drag, 3);
    CInstBase* times = place(56);
    link(drag, 0, times, 0);
    link(value(11, "10"), 0, times, 1);
    CInstBase* area = place(54);
    link(value(11, "1"), 0, area, 0);
    link(value(11, "1"), 0, area, 1);
    link(times, 0, area, 2);
    link(value(11, "2"), 0, area, 3);
    link(area, 0, bar, 1);
    link(value(88, "(255:240:210:60)"), 0, bar, 2);
    link(drag, 2, redraw, 1);
    CInstBase* manager = place(190);
    CInstBase* param = place(189);
    link(manager, 0, param, 0);
    link(drag, 0, param, 1);
    module->SetSize(18, 6);  // a 16 x 6 body: a 12 x 4 panel

    shelltest::InstallDesign(module, "KvSl", 1, "Slider Test");
}

class SliderPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::UseHeadlessWindows();
        g_automation.clear();
        CVstEditor::ResetProcessRect();
        InstallSliderDesign();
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

TEST_F(SliderPlugin, ADragOnThePanelMovesTheParameterAndTheBar) {
    void* parent = reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(0, 0, 300, 200)));
    ASSERT_EQ(Dispatch(effEditOpen, 0, parent), 1);
    ASSERT_TRUE(shelltest::IdleUntilShown(plugin->getAeffect()));
    HWND hwnd = static_cast<CVstEditor*>(plugin->getEditor())->GetWindow()->GetSafeHwnd();
    EXPECT_NE(Headless::Pixel(hwnd, 40, 16), kBar);  // the bar is empty at 0

    // Five squares (40 pixels) to the right, in steps, with the button held; far beyond the
    // track the value stays at its maximum.
    Headless::MouseDown(hwnd, 0, 20, 16);
    for (int x = 24; x <= 60; x += 4) Headless::MouseMove(hwnd, x, 16);
    ASSERT_FALSE(g_automation.empty());
    EXPECT_NEAR(g_automation.back().second, 0.5f, 1e-5);
    EXPECT_NEAR(plugin->getParameter(0), 0.5f, 1e-5);
    ASSERT_TRUE(shelltest::IdleUntilShown(plugin->getAeffect()));
    EXPECT_EQ(Headless::Pixel(hwnd, 40, 16), kBar);
    EXPECT_NE(Headless::Pixel(hwnd, 60, 16), kBar);
    Headless::MouseMove(hwnd, 250, 100);  // outside the panel: the drag goes on
    EXPECT_NEAR(g_automation.back().second, 1.0f, 1e-5);
    Headless::MouseUp(hwnd, 0, 250, 100);
    const size_t after = g_automation.size();
    Headless::MouseMove(hwnd, 20, 16);  // no button: no drag
    EXPECT_EQ(g_automation.size(), after);
    ASSERT_TRUE(shelltest::IdleUntilShown(plugin->getAeffect()));
    EXPECT_EQ(Headless::Pixel(hwnd, 80, 16), kBar);
    EXPECT_TRUE(kv::MessageSink::Messages().empty()) << kv::MessageSink::Messages().front();
}

}  // namespace
