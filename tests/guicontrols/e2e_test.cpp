// End to end on a real X server (started by tests/wnd/xvfb.sh): kvhost opens the editor of a
// plug-in whose panel holds an edit box, a label, a drop-list button and a stored picture. Keys
// typed through XTest into the edit box set parameter 0 and show in the label; a press on the
// button opens the drop list, and the keys choose "one", which sets parameter 1. The picture
// shows on the screen.
//
//   guicontrols_e2e_test KVHOST PLUGIN
#include <X11/keysym.h>
#include "tests/panel/kvhost_session.h"

namespace {

// Panel squares are 8 pixels, and the panel starts at the window's corner.
int Px(double square) { return int(8 * square); }

class ControlsEndToEnd : public KvhostSession {
protected:
    // The mapped top-level windows without a frame that the window manager would give: popups.
    int PopupCount() {
        Window root = DefaultRootWindow(m_display), parent, *children = nullptr;
        unsigned n = 0;
        int count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &n)) return 0;
        for (unsigned i = 0; i < n; i++) {
            XWindowAttributes a;
            if (e2e::MapStateOf(m_display, children[i], &a) == IsViewable && a.override_redirect) count++;
        }
        if (children) XFree(children);
        return count;
    }

    // Pixels of a rectangle that are light (text drawn in white on the dark backdrop).
    int LightPixels(Window w, int x, int y, int width, int height) {
        const std::vector<unsigned> pixels = e2e::Pixels(m_display, w, x, y, width, height);
        if (pixels.empty()) return -1;
        int n = 0;
        for (unsigned p : pixels) n += ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) > 160 && (p & 0xFF) > 160;
        return n;
    }

};

TEST_F(ControlsEndToEnd, TypingAndChoosingReachTheDesignAndTheScreen) {
    StartHost();
    Window w = 0;
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return (w = FindHostWindow()) != 0; })) << Output();
    // The stored picture, drawn at (22, 2) twice its size.
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return PixelAt(w, Px(26), Px(4)) == 0xFF8000; }))
        << std::hex << PixelAt(w, Px(26), Px(4)) << "\n" << Output();
    EXPECT_NE(PixelAt(w, Px(33), Px(4)), 0xFF8000u);
    const int labelX = Px(2), labelY = Px(6), labelW = Px(16), labelH = Px(2.5);
    EXPECT_EQ(LightPixels(w, labelX, labelY, labelW, labelH), 0) << "the label starts empty";

    // Type into the edit box; the end of the edit sets the label and parameter 0.
    Click(w, Px(10), Px(3));
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return PixelAt(w, Px(17), Px(3)) == 0x000060; }))
        << "the edit window opens over the box: " << std::hex << PixelAt(w, Px(17), Px(3));
    for (KeySym k : {XK_0, XK_period, XK_7, XK_5}) Key(k);
    Key(XK_Return);
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return LightPixels(w, labelX, labelY, labelW, labelH) > 20; })) << Output();

    // Press the button: the drop list opens; the keys choose its second entry.
    const int popups = PopupCount();
    Click(w, Px(7), Px(12));
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return PopupCount() > popups; })) << "the drop list opens";
    Key(XK_Down);
    Key(XK_Down);
    Key(XK_Return);
    EXPECT_TRUE(kvtest::WaitUntil(60, [&] { return PopupCount() == popups; }));

    CloseWindow(w);
    int status = 0;
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return Exited(&status); })) << Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();
    const std::string out = Output();
    EXPECT_NE(out.find("parameter 0 = 0.75\n"), std::string::npos) << out;
    EXPECT_NE(out.find("parameter 1 = 1\n"), std::string::npos) << out;
}

}  // namespace

int main(int argc, char** argv) { return KvhostSession::Main(argc, argv); }
