#include "tools/testkit/watched_tests.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/testkit/watchdog.h"

namespace kvtest {

namespace {

// The step under way, as the alarm's handler writes it, and its bound. The watchdog is the process's
// alarm, not a thread: a thread of its own would count among the threads that the tests count, share
// the allocator with theirs, and be in the way of a death test's fork.
char g_step[512];
size_t g_stepLength = 0;
int g_stepSeconds = kTestBoundSeconds;
int g_testSeconds = kTestBoundSeconds;

void Write(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

// Whether this process has a child process (a death test's, a program a test started), without
// reaping it.
bool ChildLives() {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// The step overran: it ends the process, naming it, unless the test keeps a watchdog of its own
// (whose steps may wait longer) or waits for a child process (a death test's, which runs the
// test's steps under the test's own watchdog): then the clock starts again.
void OnAlarm(int) {
    const int saved = errno;
    if (Watchdog::OwnAlive() || ChildLives()) {
        alarm(unsigned(g_stepSeconds));
        errno = saved;
        return;
    }
    Write(g_step, g_stepLength);
    char tail[96];
    const int n = std::snprintf(tail, sizeof tail, " did not finish in time (its bound: %d s)\n", g_stepSeconds);
    if (n > 0) Write(tail, size_t(n));
    _exit(3);
}

void Start(const std::string& step, int seconds) {
    alarm(0);
    g_stepLength = std::min(step.size(), sizeof g_step - 1);
    std::memcpy(g_step, step.data(), g_stepLength);
    g_stepSeconds = seconds;
    alarm(unsigned(seconds));
}

class WatchedTests : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override {
        m_test = std::string("test ") + test.test_suite_name() + "." + test.name();
        Start(m_test, g_testSeconds);
    }
    void OnTestEnd(const testing::TestInfo&) override { alarm(0); }
    void Next(const std::string& what, int seconds) { Start(m_test + ", " + what, seconds); }

private:
    std::string m_test;
};

WatchedTests* g_watched = nullptr;

}  // namespace

void WatchEveryTest(int seconds) {
    g_testSeconds = seconds;
    struct sigaction action = {};
    action.sa_handler = OnAlarm;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    // The listeners own it, and it lives until the program ends.
    g_watched = new WatchedTests;
    testing::UnitTest::GetInstance()->listeners().Append(g_watched);
}

void NextStep(const std::string& what, int seconds) {
    if (g_watched) g_watched->Next(what, seconds);
}

}  // namespace kvtest
