// The end-to-end tests' session with kvhost on an X server (tests/wnd/xvfb.sh starts one): a
// fixture that starts `kvhost --editor` on a plug-in with its output in a file, finds its window,
// reads the screen's pixels, clicks and types through XTest and closes the window.
//
// The test program takes KVHOST and PLUGIN as its two arguments (KvhostSession::Main).
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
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
#include "tests/panel/x11_e2e.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watched_tests.h"

class KvhostSession : public ::testing::Test {
public:
    // Takes the two arguments and runs the tests.
    static int Main(int argc, char** argv) {
        ::testing::InitGoogleTest(&argc, argv);
        kvtest::WatchEveryTest();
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
        m_pid = kvtest::StartProgram({Host(), "--editor", "--play", "600", Plugin()}, m_output);
        ASSERT_GT(m_pid, 0);
    }

    std::string Output() {
        std::ifstream in(m_output);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // kvhost's top-level window, found by its title.
    Window FindHostWindow() { return e2e::FindWindowTitled(m_display, "kvhost: "); }
    // The colour on the screen at a point of the window (0xRRGGBB).
    unsigned PixelAt(Window w, int x, int y) { return e2e::PixelAt(m_display, w, x, y); }
    void Click(Window w, int x, int y) { e2e::Click(m_display, w, x, y); }

    // A key pressed and released.
    void Key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

    void CloseWindow(Window w) { e2e::CloseWindow(m_display, w); }

    bool Exited(int* status) {
        if (waitpid(m_pid, status, WNOHANG) != m_pid) return false;
        m_pid = -1;
        return true;
    }

    Display* m_display = nullptr;
    pid_t m_pid = -1;
    std::string m_output;
};
