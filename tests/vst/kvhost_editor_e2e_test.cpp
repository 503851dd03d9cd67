// End to end on a real X server (started by tests/wnd/xvfb.sh): kvhost shows a plug-in's editor,
// whose window the plug-in makes on an X connection of its own, and another program destroys
// kvhost's window from outside: kvhost closes the editor and ends well, where Xlib's own error
// handler used to end it at the first error about the window that was gone.
//
//   kvhost_editor_e2e_test KVHOST TESTPLUGIN_EDITOR
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/panel/x11_e2e.h"
#include "tests/vst/packages.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watched_tests.h"

namespace {

std::string g_host, g_testPlugin;

struct Case {
    const char* name;
    const char* package;  // null: our own test plug-in
    const char* path;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KvhostEditor : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (const char* why = getenv("KV_XVFB_FAILED")) GTEST_SKIP() << "no X server for this test: " << why;
        if (GetParam().package)
            KV_REQUIRE_PLUGIN_FILE(GetParam().path, GetParam().package);
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        char dir[] = "/tmp/kv-kvhost-editor-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_display)
            XCloseDisplay(m_display);
        if (!m_dir.empty()) {
            unlink((m_dir + "/out.txt").c_str());
            rmdir(m_dir.c_str());
        }
    }
    std::string Output()
    {
        std::ifstream in(m_dir + "/out.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // How many windows the window holds.
    unsigned Children(Window w)
    {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        XSync(m_display, False);
        if (!XQueryTree(m_display, w, &root, &parent, &list, &count))
            return 0;
        if (list)
            XFree(list);
        return count;
    }

    Display* m_display = nullptr;
    pid_t m_pid = -1;
    std::string m_dir;
};

TEST_P(KvhostEditor, EndsWellWhenItsWindowIsDestroyedFromOutside)
{
    const std::string plugin = GetParam().package ? GetParam().path : g_testPlugin;
    m_pid = kvtest::StartProgram({g_host, "--editor", plugin}, m_dir + "/out.txt");
    ASSERT_GT(m_pid, 0);
    Window w = 0;
    ASSERT_TRUE(kvtest::WaitUntil(120, [&] { return (w = e2e::FindWindowTitled(m_display, "kvhost: ")) != 0; }))
        << Output();
    ASSERT_TRUE(kvtest::WaitUntil(120, [&] { return Children(w) > 0; })) << "the editor made no window in kvhost's\n"
                                                                          << Output();
    XDestroyWindow(m_display, w);
    XSync(m_display, False);
    int status = 0;
    ASSERT_TRUE(kvtest::WaitUntil(120, [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; })) << Output();
    m_pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "kvhost was ended by a signal\n" << Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Output();
    EXPECT_NE(Output().find("editor: the window was destroyed from outside\neditor: closed\n"), std::string::npos)
        << Output();
}

// A signal ends kvhost even while the plug-in's editor holds its thread (a design's dialog is up):
// the editor loop cannot answer it, so kvhost ends by itself within two seconds, as the shell
// reports a signal's end.
TEST_P(KvhostEditor, EndsOnATerminationSignalWhileTheEditorHoldsItsThread)
{
    if (GetParam().package)
        GTEST_SKIP() << "only our own test plug-in can hold its idle call";
    setenv("KV_TESTPLUGIN_IDLE_HOLDS", "1", 1);
    m_pid = kvtest::StartProgram({g_host, "--editor", g_testPlugin}, m_dir + "/out.txt");
    unsetenv("KV_TESTPLUGIN_IDLE_HOLDS");
    ASSERT_GT(m_pid, 0);
    Window w = 0;
    ASSERT_TRUE(kvtest::WaitUntil(120, [&] { return (w = e2e::FindWindowTitled(m_display, "kvhost: ")) != 0; }))
        << Output();
    ASSERT_TRUE(kvtest::WaitUntil(120, [&] { return Children(w) > 0; })) << Output();
    kill(m_pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(kvtest::WaitUntil(120, [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }))
        << "kvhost did not end on SIGTERM\n" << Output();
    m_pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << Output();
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, KvhostEditor,
    ::testing::Values(Case{"own", nullptr, ""}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kvtest::WatchEveryTest();
    if (argc == 3) {
        g_host = argv[1];
        g_testPlugin = argv[2];
    }
    if (g_host.empty()) {
        std::fprintf(stderr, "usage: kvhost_editor_e2e_test KVHOST TESTPLUGIN_EDITOR\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
