// The end-to-end tests' session with kvhost on an X server (tests/wnd/xvfb.sh starts one): a
// fixture that starts `kvhost --editor` on a plug-in with its output in a file, finds its window,
// reads the screen's pixels, clicks and types through XTest and closes the window.
//
// The test program takes KVHOST and PLUGIN as its two arguments (KvhostSession::Main).
#pragma once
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
#include <vector>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

// Waits for a condition, polling; generous, because the programs may run under an emulator.
inline bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class KvhostSession : public ::testing::Test {
public:
    // Takes the two arguments and runs the tests.
    static int Main(int argc, char** argv) {
        ::testing::InitGoogleTest(&argc, argv);
        if (argc >= 3) {
            Host() = argv[1];
            Plugin() = argv[2];
        }
        return RUN_ALL_TESTS();
    }
    static std::string& Host() {
        static std::string host;
        return host;
    }
    static std::string& Plugin() {
        static std::string plugin;
        return plugin;
    }

protected:
    void SetUp() override {
        if (const char* why = getenv("KV_XVFB_FAILED")) GTEST_SKIP() << "no X server for this test: " << why;
        ASSERT_FALSE(Host().empty() || Plugin().empty()) << "usage: TEST KVHOST PLUGIN";
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        char name[] = "/tmp/kv-editor-e2e-XXXXXX";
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

    // kvhost --editor with its output in a file.
    void StartHost() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string play = "600";
        char* argv[] = {const_cast<char*>(Host().c_str()), const_cast<char*>("--editor"), const_cast<char*>("--play"),
                        const_cast<char*>(play.c_str()), const_cast<char*>(Plugin().c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    std::string Output() {
        std::ifstream in(m_output);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // kvhost's top-level window, found by its title.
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

    // The colour on the screen at a point of the window (0xRRGGBB).
    unsigned PixelAt(Window w, int x, int y) {
        XImage* image = XGetImage(m_display, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return unsigned(p & 0xFFFFFF);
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

    // A key pressed and released.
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
