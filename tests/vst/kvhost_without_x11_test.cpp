// kvhost on a machine where libX11 cannot be loaded: it prints a plug-in's identity and plays it
// as it does elsewhere, and --editor ends with its message and exit code 4 instead of the dynamic
// loader refusing to start it. The loader is pointed first at a folder whose libX11.so.6 is an
// empty file, so that every load of it fails as when the library is missing.
//
//   kvhost_without_x11_test KVHOST PLUGIN
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watched_tests.h"

namespace {

std::string g_host, g_plugin;

struct Case {
    const char* name;
    std::vector<std::string> options;
    int exitCode;
    const char* output;  // what stdout and stderr together hold
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KvhostWithoutX11 : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/kv-kvhost-nox11-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        std::ofstream(m_dir + "/libX11.so.6").close();
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty()) {
            unlink((m_dir + "/libX11.so.6").c_str());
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

    std::string m_dir;
    pid_t m_pid = -1;
};

TEST_P(KvhostWithoutX11, RunsAndSaysWhatItCannotDo)
{
    const Case& c = GetParam();
    std::vector<std::string> args = {g_host};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(g_plugin);
    std::vector<char*> env = kvtest::EnvironmentWithout("LD_LIBRARY_PATH");
    std::string path = "LD_LIBRARY_PATH=" + m_dir;
    env.insert(env.begin(), &path[0]);
    m_pid = kvtest::StartProgram(args, m_dir + "/out.txt", env.data());
    ASSERT_GT(m_pid, 0);
    int status = 0;
    ASSERT_TRUE(kvtest::WaitUntil(300, [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; })) << Output();
    m_pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "kvhost was ended by a signal\n" << Output();
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << Output();
    EXPECT_NE(Output().find(c.output), std::string::npos) << Output();
    EXPECT_EQ(Output().find("error while loading shared libraries"), std::string::npos) << Output();
}

INSTANTIATE_TEST_SUITE_P(
    Options, KvhostWithoutX11,
    ::testing::Values(
        Case{"identity", {}, 0, "effect name: Hosted Synth\n"},
        Case{"play", {"--play", "0.5", "--midi", "0.1:60:100:0.2"}, 0, "played: "},
        // The library is looked for only when the editor is asked for, and its absence named.
        Case{"editor", {"--editor"}, 4, "kvhost: cannot open the editor: libX11.so.6 cannot be loaded"},
        Case{"editor_while_playing", {"--editor", "--play", "1"}, 4,
             "kvhost: cannot open the editor: libX11.so.6 cannot be loaded"}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kvtest::WatchEveryTest();
    if (argc == 3) {
        g_host = argv[1];
        g_plugin = argv[2];
    }
    if (g_host.empty()) {
        std::fprintf(stderr, "usage: kvhost_without_x11_test KVHOST PLUGIN\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
