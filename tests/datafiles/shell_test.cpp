// Shell Execute running real programs: its arguments reach the program as they stand, Done
// fires from the waiter once the program has ended, a program that cannot start or a command
// line over the limit is reported, and a program still running is ended with its component.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include "tests/datafiles/files_fixture.h"

namespace {
const int kS = 1, kT = 9;

// Counts the triggers that reach it, from whatever thread.
struct DoneProbe : Probe {
    using Probe::Probe;
    std::atomic<int> count{0};
    std::thread::id thread;
    void L2R_TriggerId(int, int) override {
        thread = std::this_thread::get_id();
        count++;
    }
};

class ShellTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        m_shell = PlaceAs<CInstShellExecute>(286);
        m_in = AddProbe({kS, kS});
        Link(m_in, 0, m_shell, 0);
        Link(m_in, 1, m_shell, 1);
        Probe* shape = AddProbe({}, {kT});
        m_done = new DoneProbe(m_synth, m_module, shape->m_pSymbol);
        m_module->GetSchematic()->AddComponent(m_done);
        Link(m_shell, 0, m_done, 0);
    }
    // Runs path and args and answers whether Done fired (waiting generously for it).
    bool Run(const std::string& path, const std::string& args) {
        const int before = m_done->count;
        m_in->s[0] = path;
        m_in->s[1] = args;
        Trigger(m_shell, 2, Id());
        return kvtest::WaitUntil(60, [&] { return m_done->count > before; });
    }
    // Whether a process runs with exactly these arguments.
    static bool Running(const std::vector<std::string>& argv) {
        std::string want;
        for (const std::string& a : argv) want += a + '\0';
        DIR* proc = opendir("/proc");
        bool found = false;
        while (dirent* e = proc ? readdir(proc) : nullptr) {
            std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
            std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (cmdline == want) found = true;
        }
        if (proc) closedir(proc);
        return found;
    }
    CInstShellExecute* m_shell = nullptr;
    Probe* m_in = nullptr;
    DoneProbe* m_done = nullptr;
};
}  // namespace

TEST_F(ShellTest, RunsProgramsWithTheirArgumentsAsTheyStand) {
    EXPECT_TRUE(Run("/bin/echo", "hello world"));
    EXPECT_NE(m_done->thread, std::this_thread::get_id());  // fired by the waiter
    EXPECT_TRUE(Run("/bin/echo", ""));

    // A file name full of shell syntax is one argument to cp: nothing of it is run (a shell
    // would make the files in the folder the program starts in, which is the test's folder).
    char home[4096];
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    const std::string odd = "a b;touch hacked;$(touch hacked2)`touch hacked3`";
    WriteFile(odd, "payload");
    struct Case {
        const char* what;
        std::string path, args;
    };
    const Case cases[] = {
        {"quoted argument", "/bin/cp", "\"" + Path(odd) + "\" " + Path("copy1")},
        {"quoted path", "\"/bin/cp\"", "\"" + Path(odd) + "\" " + Path("copy2")},
        {"program in the arguments", "", "/bin/cp \"" + Path(odd) + "\" " + Path("copy3")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(Run(k.path, k.args));
    }
    EXPECT_EQ(ReadFile("copy1"), "payload");
    EXPECT_EQ(ReadFile("copy2"), "payload");
    EXPECT_EQ(ReadFile("copy3"), "payload");
    for (const char* f : {"hacked", "hacked2", "hacked3"}) EXPECT_FALSE(Exists(f)) << f;
    ASSERT_EQ(chdir(home), 0);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

TEST_F(ShellTest, WhatCannotRunIsReportedAndFiresNothing) {
    struct Case {
        const char* what;
        std::string path, args, message;
    };
    const Case cases[] = {
        {"missing program", Path("no-such-program"), "x", "Shell Execute could not start \"" + Path("no-such-program")},
        {"no program", "", "", "Shell Execute could not start \"\": no program given"},
        {"too long", "/bin/echo", std::string(1023 - 9, 'x'),
         "Shell Execute: the command line is longer than 1023 characters"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        kv::MessageSink::Clear();
        m_in->s[0] = k.path;
        m_in->s[1] = k.args;
        Trigger(m_shell, 2, Id());  // reported at once: nothing was started
        auto messages = kv::MessageSink::Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].compare(0, k.message.size(), k.message), 0) << messages[0];
    }
    // 1023 characters in all is still allowed.
    EXPECT_EQ(m_done->count.load(), 0);
    EXPECT_TRUE(Run("/bin/echo", std::string(1023 - 10, 'x')));
    Trigger(m_shell, 0, Id());  // the text inputs are no action
    Trigger(m_shell, 1, Id());
    EXPECT_EQ(m_done->count.load(), 1);
    EXPECT_FALSE(m_shell->TriggersOnLink(2));
}

TEST_F(ShellTest, AHangingProgramBlocksNothingAndEndsWithItsComponent) {
    m_in->s[0] = "/bin/sleep";
    m_in->s[1] = "987654";
    Trigger(m_shell, 2, Id());  // returns while the program runs
    ASSERT_TRUE(kvtest::WaitUntil(60, [] { return Running({"/bin/sleep", "987654"}); }));
    EXPECT_EQ(m_done->count.load(), 0);
    {
        SynthLock lock;  // the engine is free meanwhile, and deleting under its lock waits for nothing
        m_module->GetSchematic()->RemoveComponent(m_shell);
        delete m_shell;
    }
    EXPECT_TRUE(kvtest::WaitUntil(60, [] { return !Running({"/bin/sleep", "987654"}); }));
    EXPECT_EQ(m_done->count.load(), 0);
}
