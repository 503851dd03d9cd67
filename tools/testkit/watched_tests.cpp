#include "tools/testkit/watched_tests.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/testkit/program.h"
#include "tools/testkit/watchdog.h"

namespace kvtest {

namespace {

// Ends this process's child processes (a death test's, a program a test started), so that the test
// runner, which reads their output too, does not wait for them once this process has ended.
void EndChildren() {
    DIR* d = opendir("/proc");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const long pid = std::atol(e->d_name);
        if (pid <= 0) continue;
        char path[64], line[512];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* f = std::fopen(path, "r");
        if (!f) continue;
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        const char* end = read ? std::strrchr(line, ')') : nullptr;  // after the name, which may hold spaces
        char state = 0;
        long parent = 0;
        if (end && std::sscanf(end + 1, " %c %ld", &state, &parent) == 2 && parent == long(getpid())) {
            std::fprintf(stderr, "ending the child process %ld\n", pid);
            kill(pid_t(pid), SIGKILL);
        }
    }
    closedir(d);
}

class WatchedTests : public testing::EmptyTestEventListener {
public:
    explicit WatchedTests(int seconds)
        : m_seconds(seconds), m_watchdog(Watchdog::GivesWay{}, [seconds] {
              std::fprintf(stderr, "(a test's bound is %d s) the stacks of this process's threads:\n", seconds);
              PrintThreadStacks();
              EndChildren();
          }) {}

    void OnTestStart(const testing::TestInfo& test) override {
        m_watchdog.Step(std::string("test ") + test.test_suite_name() + "." + test.name(), m_seconds);
    }
    void OnTestEnd(const testing::TestInfo&) override { m_watchdog.Idle(); }

private:
    const int m_seconds;
    Watchdog m_watchdog;
};

}  // namespace

void WatchEveryTest(int seconds) {
    // The listeners own it, and it lives until the program ends.
    testing::UnitTest::GetInstance()->listeners().Append(new WatchedTests(seconds));
}

}  // namespace kvtest
