// The rows of kv_panelbench's table (panelbench.h): each a panel, and what the user does with the
// editor open.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "plugin/PluginEditor.h"
#include "platform/x11/windowing.h"
#include "tools/panelbench/designs.h"
#include "tools/panelbench/panelbench.h"

// Last: Xlib defines names (Status, None, Bool) that the window layer's headers use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace panelbench {
namespace {

// The user drags the example's Cutoff knob up and down, again and again.
void DragTheKnob(std::atomic<bool>& done) {
    // The knob's centre is at squares (15.5, 4.5), 8 pixels a square. The pointer moves through
    // XTest on a connection of this thread's own, a move every 10 ms as a mouse gives them, not by
    // spawning xdotool: under user-mode emulation a spawn is a fork of the whole process, which
    // stops every thread of it while the process is copied, and a hold of the engine lock that
    // such a stop catches lasts as long.
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const Window w = Window(std::stoul(g_xdoWindow));
    auto move = [&](int x, int y) {
        int sx = 0, sy = 0;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &sx, &sy, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), sx, sy, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    while (!done.load()) {
        move(124, 36);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        for (int k = 0; k < 20 && !done.load(); k++) move(124, 36 + (k < 10 ? -k : k - 20) * 3);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
    }
    XCloseDisplay(d);
}

// The user opens the box with a click on the button and closes it after a while, again and again.
void OpenAndCloseBoxes(std::atomic<bool>& done) {
    while (!done.load()) {
        Sleep(300);
        Xdo("mousemove --window " + g_xdoWindow + " 40 24 click 1");
        Sleep(600);
        Xdo("key Escape");
    }
}

// The host opens the editor again in its window (as hosts do that keep their window when the
// user closes the editor) and resizes it, by turns, every 20 idles (300 ms): each while the drawer
// may still draw the busy panel's last drawing.
void ReopenAndResize(CVstPlugin* plugin, unsigned long host, long idle) {
    if (idle % 20 != 0) return;
    AEffect* e = plugin->getAeffect();
    auto* editor = static_cast<CVstEditor*>(plugin->getEditor());
    if (idle % 40 == 0) {
        e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0.f);
    } else if (editor && editor->GetWindow() && editor->GetWindow()->GetSafeHwnd()) {
        kv::wnd::WindowTurn turn;
        RECT client;
        editor->GetWindow()->GetClientRect(&client);
        editor->GetWindow()->MoveWindow(0, 0, client.right - 8, client.bottom - 8);
    }
}

std::function<bool(const std::string&)> Busy(int text, int scopes, int points) {
    return [=](const std::string&) { return InstallBusy(text, scopes, points); };
}

std::function<bool(const std::string&)> Box(short type) {
    return [=](const std::string&) { return InstallBoxButton(type); };
}

std::function<bool(const std::string&)> Bitmaps(int width, int height, int draws) {
    return [=](const std::string&) { return InstallBitmapDraws(width, height, draws); };
}

}  // namespace

std::vector<Row> Rows() {
    return {
        {"idle", "example synth, idle", InstallExample, nullptr},
        {"knob", "example synth, Cutoff knob dragged", InstallExample, DragTheKnob},
        {"timer", "20 rectangles + 20 texts, Timer 20 ms", Busy(12, 0, 0), nullptr},
        {"scopes", "the same + two 2,048-point scopes", Busy(12, 2, 2048), nullptr},
        {"bigscopes", "300-character texts, two 50,000-point scopes", Busy(300, 2, 50000), nullptr},
        {"reopen", "the same, the editor reopened and resized by turns every 300 ms", Busy(300, 2, 50000), nullptr,
         ReopenAndResize},
        {"messagebox", "Message Box opened and closed", Box(18), OpenAndCloseBoxes},
        {"filedialog", "File Dialog opened and closed", Box(103), OpenAndCloseBoxes},
        {"colourdialog", "Colour Dialog opened and closed", Box(171), OpenAndCloseBoxes},
        {"bitmap", "a 1024x768 Bitmap Draw (the background), Timer 20 ms", Bitmaps(1024, 768, 1), nullptr},
        {"bitmaps", "20 Bitmap Draws of a 256x256 bitmap, Timer 20 ms", Bitmaps(256, 256, 20), nullptr},
        {"bitmaps1024", "20 Bitmap Draws of a 1024x1024 bitmap, Timer 20 ms", Bitmaps(1024, 1024, 20), nullptr},
        {"filmstrip", "a Bitmap Area: one 128x128 frame of a 100-frame strip, Timer 20 ms",
         [](const std::string&) { return InstallFilmStrip(128, 100); }, nullptr},
        {"bitmap16", "a 16x16 Bitmap Draw, Timer 20 ms", Bitmaps(16, 16, 1), nullptr},
        {"bitmap1024", "a 1024x1024 Bitmap Draw, Timer 20 ms", Bitmaps(1024, 1024, 1), nullptr},
    };
}

}  // namespace panelbench
