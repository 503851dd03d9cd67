// Running programs: arguments arrive as given, failures to start are reported, and a
// program that hangs or floods its output never holds the caller.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/win/process.h"

namespace {

using Args = std::vector<std::string>;

// Runs small real programs through kv::ChildProcess and checks kv::SplitCommandLine with a table.
// A child is started, then waited for, and only then asked for its exit code and output; when the
// start fails, the error text gives the reason. Wait takes a limit, where -1 means until the
// program ends. Every test uses its own child objects, so none depends on another.
TEST(ChildProcess, EchoReceivesEveryArgumentUnparsed) {
    const Args cases[] = {
        {"two words"},
        {"a \"quoted\" word", "'single'"},
        {"$HOME", ";", "ls", "*", "|", "`id`", "$(id)"},
        {"", "\\back\\slash\\"},
        {},
    };
    for (const Args& args : cases) {
        std::string expected;
        // echo joins its arguments with single spaces, so an empty first argument shows up as a
        // leading space.
        for (size_t i = 0; i < args.size(); ++i) expected += (i ? " " : "") + args[i];
        kv::ChildProcess p;
        ASSERT_TRUE(p.Start("/bin/echo", args)) << p.Error();
        ASSERT_TRUE(p.Wait(-1));
        EXPECT_EQ(p.ExitCode(), 0);
        EXPECT_EQ(p.Output(), expected + "\n");
    }
}

TEST(ChildProcess, ProgramsAreFoundInPathAndReportTheirExitCode) {
    kv::ChildProcess p;
    ASSERT_TRUE(p.Start("sh", {"-c", "echo out; echo err >&2; exit 3"})) << p.Error();
    // Wait tells that the program ended, not that it succeeded: it is true here although the exit
    // code is 3.
    ASSERT_TRUE(p.Wait(-1));
    EXPECT_EQ(p.ExitCode(), 3);
    EXPECT_EQ(p.Output(), "out\nerr\n");  // standard error shares the pipe
}

TEST(ChildProcess, AProgramThatCannotStartIsAnErrorNotACrash) {
    char tmpl[] = "/tmp/kv_proc_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string plain = std::string(tmpl) + "/plain.txt";
    // Creates an empty file that exists and can be read but has no execute bit.
    close(open(plain.c_str(), O_CREAT | O_WRONLY, 0644));
    const struct {
        std::string program;
        const char* inError;
    } cases[] = {
        {"/no/such/program", "/no/such/program"},
        {"kv-no-such-program-in-path", "not found"},
        {"", "No program"},
        {tmpl, "cannot be run"},  // a folder
        {plain, "cannot be run"},  // not executable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        kv::ChildProcess p;
        EXPECT_FALSE(p.Start(c.program, {"x"}));
        EXPECT_NE(p.Error().find(c.inError), std::string::npos) << p.Error();
        // After a failed start the object still answers: not running, nothing to wait for, and -1
        // as the exit code.
        EXPECT_FALSE(p.Running());
        EXPECT_FALSE(p.Wait(0));
        EXPECT_EQ(p.ExitCode(), -1);
    }
    // rmdir removes only empty folders, so the file goes first.
    unlink(plain.c_str());
    rmdir(tmpl);
}

TEST(ChildProcess, AHangingProgramDoesNotHoldTheCaller) {
    kv::ChildProcess p;
    ASSERT_TRUE(p.Start("/bin/sleep", {"1000"}));
    EXPECT_FALSE(p.Wait(0));
    // A wait that runs out leaves the program running; only Kill ends it.
    EXPECT_FALSE(p.Wait(30));
    EXPECT_TRUE(p.Running());
    p.Kill();
    EXPECT_FALSE(p.Running());
    // Death by a signal is reported the way shells do it, 128 plus the signal number: 128 + 9 =
    // 137.
    EXPECT_EQ(p.ExitCode(), 128 + SIGKILL);
}

TEST(ChildProcess, EndsWhenTheProgramEndsThoughItsChildKeepsTheOutputOpen) {
    kv::ChildProcess p;
    // The background sleep inherits the output pipe and holds it open, so Wait has to end when sh
    // exits and not when the pipe closes.
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", "sleep 1000 & echo started"}));
    EXPECT_TRUE(p.Wait(-1));
    EXPECT_EQ(p.ExitCode(), 0);
    EXPECT_EQ(p.Output(), "started\n");
    // A negative number addresses a whole group, which outlives sh as long as the sleep is in it.
    kill(-p.Pid(), SIGKILL);  // the left-over sleep, in the program's process group
}

TEST(ChildProcess, OutputBeyondThePipeBufferIsDrained) {
    kv::ChildProcess p;
    // A pipe holds 64 KiB by default on Linux. If output were read only after the exit, head would
    // block on writing and never exit.
    ASSERT_TRUE(p.Start("/usr/bin/head", {"-c", "300000", "/dev/zero"}));
    ASSERT_TRUE(p.Wait(-1));
    EXPECT_EQ(p.ExitCode(), 0);
    EXPECT_EQ(p.Output().size(), 300000u);
}

TEST(ChildProcess, TheProgramGetsNoDescriptorOfOursAndReadsNothing) {
    int fd = open("/dev/null", O_RDONLY);  // inheritable
    // dup2 leaves close-on-exec off on the copy, so descriptor 50 would reach the program unless
    // Start prevents it.
    ASSERT_GE(dup2(fd, 50), 0);
    kv::ChildProcess p;
    // "leaked" is printed only if 50 is open in the shell. cat ends at once because its input is
    // /dev/null.
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", "test -e /proc/$$/fd/50 && echo leaked; readlink /proc/$$/fd/0; cat"}));
    ASSERT_TRUE(p.Wait(-1));
    EXPECT_EQ(p.Output(), "/dev/null\n");
    close(50);
    close(fd);
}

TEST(SplitCommandLine, FollowsTheWindowsArgumentRules) {
    // Quotes inside a word group without splitting it, and a doubled quote within quotes gives a
    // literal one. Backslashes count as escapes only before a quote, so paths keep theirs.
    const struct {
        const char* text;
        Args args;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"two words\" x", {"two words", "x"}},
        {"say\" hi \"there", {"say hi there"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"a \"\"quoted\"\" word\"", {"a \"quoted\" word"}},
        {"c:\\dir\\file.txt", {"c:\\dir\\file.txt"}},
        {"a\\\\\"b c\"", {"a\\b c"}},     // 2n backslashes and a quote: n backslashes, the quote groups
        {"a\\\"b", {"a\"b"}},             // 2n+1: n backslashes and a literal quote
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"$HOME ; `id` *", {"$HOME", ";", "`id`", "*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kv::SplitCommandLine(c.text), c.args);
    }
}

}  // namespace
