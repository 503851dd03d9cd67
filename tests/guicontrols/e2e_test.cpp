// End to end on a real X server (started by tests/wnd/xvfb.sh): kvhost opens the editor of a
// plug-in whose panel holds an edit box, a label, a drop-list button and a stored picture. Keys
// typed through XTest into the edit box set parameter 0 and show in the label; a press on the
// button opens the drop list, and the keys choose "one", which sets parameter 1. The picture
// shows on the screen.
//
//   guicontrols_e2e_test KVHOST PLUGIN
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

std::string g_host, g_plugin;

// Panel squares are 8 pixels, and the panel starts at the window's corner.
int Px(double square) { return int(8 * square); }

bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class ControlsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = getenv("KV_XVFB_FAILED")) GTEST_SKIP() << "no X server for this test: " << why;
        ASSERT_FALSE(g_host.empty() || g_plugin.empty()) << "usage: guicontrols_e2e_test KVHOST PLUGIN";
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        char name[] = "/tmp/kv-controls-e2e-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        m_output = name;
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_display) XCloseDisplay(m_display);
        if (!m_output.empty()) unlink(m_output.c_str());
    }

    void StartHost() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char* argv[] = {const_cast<char*>(g_host.c_str()), const_cast<char*>("--editor"), const_cast<char*>("--play"),
                        const_cast<char*>("600"), const_cast<char*>(g_plugin.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    std::string Output() {
        std::ifstream in(m_output);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    Window FindHostWindow() {
        Window root = DefaultRootWindow(m_display), parent, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &n)) return 0;
        for (unsigned i = 0; i < n && !found; i++) {
            char* title = nullptr;
            if (XFetchName(m_display, children[i], &title) && title) {
                if (strncmp(title, "kvhost: ", 8) == 0) found = children[i];
                XFree(title);
            }
        }
        if (children) XFree(children);
        return found;
    }

    // The mapped top-level windows without a frame that the window manager would give: popups.
    int PopupCount() {
        Window root = DefaultRootWindow(m_display), parent, *children = nullptr;
        unsigned n = 0;
        int count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &n)) return 0;
        for (unsigned i = 0; i < n; i++) {
            XWindowAttributes a;
            if (XGetWindowAttributes(m_display, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
                count++;
        }
        if (children) XFree(children);
        return count;
    }

    unsigned PixelAt(Window w, int x, int y) {
        XImage* image = XGetImage(m_display, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return unsigned(p & 0xFFFFFF);
    }

    // Pixels of a rectangle that are light (text drawn in white on the dark backdrop).
    int LightPixels(Window w, int x, int y, int width, int height) {
        XImage* image = XGetImage(m_display, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return -1;
        int n = 0;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const unsigned long p = XGetPixel(image, i, j);
                n += ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) > 160 && (p & 0xFF) > 160;
            }
        XDestroyImage(image);
        return n;
    }

    void Click(Window w, int x, int y) {
        int sx = 0, sy = 0;
        Window child;
        XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), x, y, &sx, &sy, &child);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), sx, sy, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

    void Key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

    void CloseWindow(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, w, False, NoEventMask, &e);
        XFlush(m_display);
    }

    bool Exited(int* status) {
        if (waitpid(m_pid, status, WNOHANG) != m_pid) return false;
        m_pid = -1;
        return true;
    }

    Display* m_display = nullptr;
    pid_t m_pid = -1;
    std::string m_output;
};

TEST_F(ControlsEndToEnd, TypingAndChoosingReachTheDesignAndTheScreen) {
    StartHost();
    Window w = 0;
    ASSERT_TRUE(WaitFor([&] { return (w = FindHostWindow()) != 0; })) << Output();
    // The stored picture, drawn at (22, 2) twice its size.
    ASSERT_TRUE(WaitFor([&] { return PixelAt(w, Px(26), Px(4)) == 0xFF8000; }))
        << std::hex << PixelAt(w, Px(26), Px(4)) << "\n" << Output();
    EXPECT_NE(PixelAt(w, Px(33), Px(4)), 0xFF8000u);
    const int labelX = Px(2), labelY = Px(6), labelW = Px(16), labelH = Px(2.5);
    EXPECT_EQ(LightPixels(w, labelX, labelY, labelW, labelH), 0) << "the label starts empty";

    // Type into the edit box; the end of the edit sets the label and parameter 0.
    Click(w, Px(10), Px(3));
    ASSERT_TRUE(WaitFor([&] { return PixelAt(w, Px(17), Px(3)) == 0x000060; }))
        << "the edit window opens over the box: " << std::hex << PixelAt(w, Px(17), Px(3));
    for (KeySym k : {XK_0, XK_period, XK_7, XK_5}) Key(k);
    Key(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return LightPixels(w, labelX, labelY, labelW, labelH) > 20; })) << Output();

    // Press the button: the drop list opens; the keys choose its second entry.
    const int popups = PopupCount();
    Click(w, Px(7), Px(12));
    ASSERT_TRUE(WaitFor([&] { return PopupCount() > popups; })) << "the drop list opens";
    Key(XK_Down);
    Key(XK_Down);
    Key(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return PopupCount() == popups; }));

    CloseWindow(w);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return Exited(&status); })) << Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();
    const std::string out = Output();
    EXPECT_NE(out.find("parameter 0 = 0.75\n"), std::string::npos) << out;
    EXPECT_NE(out.find("parameter 1 = 1\n"), std::string::npos) << out;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc >= 3) {
        g_host = argv[1];
        g_plugin = argv[2];
    }
    return RUN_ALL_TESTS();
}
