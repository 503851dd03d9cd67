// The plug-in's editor in a host's window on a real X server (started by tests/wnd/xvfb.sh): the
// keyboard stays with the host through a press on a panel button and a knob drag, keys typed over
// the panel reach the host, and a press on an edit box takes the keyboard for the edit and gives it
// back when the edit ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <unistd.h>

#include "engine/Factory.h"
#include "engine/PluginApp.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "plugin/PluginEditor.h"
#include "tests/vstshell/shell_fixture.h"
#include "tests/wnd/x11_fixture.h"
#include <X11/keysym.h>

namespace {

int g_automations = 0;

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterAutomate) g_automations++;
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Panel squares are 8 pixels; the panel starts at the editor window's corner.
int Px(double squares) { return int(8 * squares); }

// A front panel of 24 by 12 squares: a button (2, 2 to 8, 5) whose press sets parameter 0, a knob
// (10, 2 to 15, 7) that a vertical drag turns, "Knob", and an edit box (2, 8 to 18, 10.5).
class FocusDesign : public shelltest::DesignBuilder {
public:
    FocusDesign() {
        Connect(Place(75), 0, Place(76), 0);
        CInstBase* redraw = nullptr;
        CInstBase* backdrop = Backdrop("0.5,0.5,23,11", "(255:52:56:64)", &redraw);

        // The button: a press counts, the count modulo 2 is the parameter.
        CInstBase* press = Place(89);
        Connect(Pressable(backdrop, 53, "2,2,6,3", "(255:90:90:100)"), 0, press, 0);
        PressesModulo2(press);

        // The knob: a vertical drag sets its value from 1 to 16, 4 at first.
        CInstBase* drag = Place(108);
        drag->m_caption = "Knob";
        Connect(Pressable(backdrop, 220, "10,2,5,5", "(255:90:96:110)"), 0, drag, 0);
        const char* const range[] = {"1", "16", "-1.5", "4"};
        for (int in = 1; in <= 4; in++) Connect(Value(11, range[in - 1]), 0, drag, in);

        CInstBase* edit = Place(193);
        Connect(backdrop, 0, edit, 0);
        Connect(Value(88, "2,8,16,2.5"), 0, edit, 1);
        Connect(Value(88, "(255:255:255:255)"), 0, edit, 3);
        Connect(Value(88, "(255:0:0:96)"), 0, edit, 4);
        Connect(Value(406, "True"), 0, edit, 6);
        Finish(24 + 4 + 2, 12 + 2);
    }

private:
    // A face of the given shape on the view, and the Mouse Area over it, which this answers.
    CInstBase* Pressable(CInstBase* view, short shape, const char* area, const char* colour) {
        CInstBase* face = Place(shape);
        CInstBase* where = Value(88, area);
        Connect(view, 0, face, 0);
        Connect(where, 0, face, 1);
        Connect(Value(88, colour), 0, face, 2);
        CInstBase* mouse = Place(65);
        Connect(face, 0, mouse, 0);
        Connect(where, 0, mouse, 1);
        return mouse;
    }
};

class PluginFocus : public X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        unsetenv("KV_WINDOWS");
        g_automations = 0;
        plugin.reset(FocusDesign().MakePlugin(Host, 1, "KvFo", "Focus"));
        e = plugin->getAeffect();
    }
    void TearDown() override {
        shelltest::EndPlugin(plugin);
        X11Fixture::TearDown();
    }
    // Serves the editor as a host's loop does until the condition holds (a minute at most: the
    // bound is for a hang, not for a loaded machine).
    bool IdleUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
            if (done()) return true;
            kv::wnd::Wait(10);
        }
        return false;
    }
    // Serves the editor for a while, then answers the window with the keyboard focus.
    Window FocusAfterAWhile() {
        int rounds = 0;
        IdleUntil([&] { return ++rounds > 20; });
        return XFocus();
    }
    Window XFocus() {
        Window f = None;
        int revert;
        XSync(other, False);
        XGetInputFocus(other, &f, &revert);
        return f;
    }
    CInstBase* Find(short typeId) {
        CSchematic* s = plugin->GetModule()->GetSchematic();
        for (int i = 0; i < s->GetCount(); i++)
            if (s->GetAt(i)->GetTypeId() == typeId) return s->GetAt(i);
        return nullptr;
    }
    float Knob() {
        SynthLock lock;
        CInstBase* drag = Find(108);
        return drag ? drag->R2L_GetFloat(drag->NextId(), 0) : -1.f;
    }
    CString EditText() {
        SynthLock lock;
        CString text;
        if (CInstBase* edit = Find(193)) edit->R2L_GetString(&text, edit->NextId(), 1, nullptr);
        return text;
    }
    void Key(KeySym symbol) {
        KeyCode code = XKeysymToKeycode(other, symbol);
        XTestFakeKeyEvent(other, code, True, CurrentTime);
        XTestFakeKeyEvent(other, code, False, CurrentTime);
        XFlush(other);
    }
    std::unique_ptr<CVstPlugin> plugin;
    AEffect* e = nullptr;
};

TEST_F(PluginFocus, ThePanelTakesTheKeyboardOnlyWhileItsEditBoxEdits) {
    const int hx = 100, hy = 80;  // the host window's place on the screen
    Window host = XCreateSimpleWindow(other, DefaultRootWindow(other), hx, hy, 320, 200, 0, 0, 0xFFFFFF);
    XSelectInput(other, host, KeyPressMask);
    XMapWindow(other, host);
    XSync(other, False);
    XSetInputFocus(other, host, RevertToParent, CurrentTime);
    ASSERT_EQ(XFocus(), host);
    ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(host)), 0.f), 1);
    ASSERT_TRUE(IdleUntil([&] { return ScreenPixel(host, Px(4), Px(3)) == 0x5A5A64; }))
        << "the panel shows: " << std::hex << ScreenPixel(host, Px(4), Px(3));

    // A press on the button reaches the design; the keyboard stays with the host.
    Click(hx + Px(4), hy + Px(3));
    ASSERT_TRUE(IdleUntil([] { return g_automations == 1; })) << "the press set the parameter";
    EXPECT_EQ(FocusAfterAWhile(), host) << "after a press on the button";

    // A drag on the knob turns it; the keyboard stays with the host.
    const float before = Knob();
    auto moveTo = [&](int x, int y) {
        XTestFakeMotionEvent(other, -1, x, y, CurrentTime);
        XFlush(other);
        FocusAfterAWhile();
    };
    moveTo(hx + Px(12.5), hy + Px(4.5));
    XTestFakeButtonEvent(other, 1, True, CurrentTime);
    XFlush(other);
    for (int i = 1; i <= 8; i++) moveTo(hx + Px(12.5), hy + Px(4.5) - 4 * i);
    ASSERT_TRUE(IdleUntil([&] { return Knob() != before; })) << "the drag turned the knob from " << before;
    EXPECT_EQ(XFocus(), host) << "during a drag on the knob";
    XTestFakeButtonEvent(other, 1, False, CurrentTime);
    XFlush(other);
    EXPECT_EQ(FocusAfterAWhile(), host) << "after a drag on the knob";

    // Keys typed with the pointer over the panel go to the host.
    XTestFakeMotionEvent(other, -1, hx + Px(20), hy + Px(4), CurrentTime);
    Key(XK_a);
    EXPECT_TRUE(KeyPressReached(host)) << "a key typed over the panel";

    // A press on the edit box takes the keyboard for the edit; its end gives it back.
    Click(hx + Px(6), hy + Px(9));
    ASSERT_TRUE(IdleUntil([&] { return XFocus() != host; })) << "the edit box takes the keyboard";
    Key(XK_4);
    Key(XK_2);
    EXPECT_FALSE(KeyPressReached(host)) << "the edit's keys are the edit's";
    Key(XK_Return);
    EXPECT_TRUE(IdleUntil([&] { return EditText() == "42"; })) << EditText().GetString();
    EXPECT_EQ(FocusAfterAWhile(), host) << "after the edit";
    Key(XK_a);
    EXPECT_TRUE(KeyPressReached(host)) << "the host's keys again";

    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
    XDestroyWindow(other, host);
    XSync(other, False);
    IdleUntil([&] { return plugin->GetSynth()->m_pEditorWnd == nullptr; });
}

}  // namespace
