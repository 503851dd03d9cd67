#include "tools/testkit/watched_tests.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tools/testkit/program.h"
#include "tools/testkit/watchdog.h"

namespace kvtest {

namespace {

// Calls `each` with the id of every child process of this process.
void ForEachChild(const std::function<void(long)>& each) {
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
        if (end && std::sscanf(end + 1, " %c %ld", &state, &parent) == 2 && parent == long(getpid()) && state != 'Z')
            each(pid);
    }
    closedir(d);
}

// A test that waits for a process of its own (a death test's, which runs the test's steps under
// the process's own watchdog) gives that process the bound.
bool WaitsForAChild() {
    bool any = false;
    ForEachChild([&](long) { any = true; });
    return any;
}

// Ends this process's child processes, so that the test runner, which reads their output too, does
// not wait for them once this process has ended.
void EndChildren() {
    ForEachChild([](long pid) {
        std::fprintf(stderr, "ending the child process %ld\n", pid);
        kill(pid_t(pid), SIGKILL);
    });
}

Watchdog* MakeWatchdog(int seconds) {
    return new Watchdog(Watchdog::GivesWay{WaitsForAChild}, [seconds] {
        EndChildren();
        std::fprintf(stderr, "(a test's step may take %d s) the stacks of this process's threads:\n", seconds);
        PrintThreadStacks();
    });
}

class WatchedTests : public testing::EmptyTestEventListener {
public:
    explicit WatchedTests(int seconds) : m_seconds(seconds), m_watchdog(MakeWatchdog(seconds)) {}

    void OnTestStart(const testing::TestInfo& test) override {
        m_test = std::string("test ") + test.test_suite_name() + "." + test.name();
        m_step = m_test;
        m_watchdog->Step(m_step, m_seconds);
    }
    void OnTestEnd(const testing::TestInfo&) override { m_watchdog->Idle(); }
    // On the test's thread, while it runs.
    void Next(const std::string& what, int seconds) {
        m_step = m_test + ", " + what;
        m_watchdog->Step(m_step, seconds);
    }
    // In a child process that fork made, where the watchdog's thread is not: a new one, for the
    // step under way (a death test's statement runs there).
    void InTheChild() {
        m_watchdog = MakeWatchdog(m_seconds);
        m_watchdog->Step(m_step + " (in the process forked for it)", m_seconds);
    }

private:
    const int m_seconds;
    std::string m_test, m_step;
    Watchdog* m_watchdog;  // lives until the process ends
};

WatchedTests* g_watched = nullptr;

}  // namespace

void WatchEveryTest(int seconds) {
    // The listeners own it, and it lives until the program ends.
    g_watched = new WatchedTests(seconds);
    testing::UnitTest::GetInstance()->listeners().Append(g_watched);
    pthread_atfork(nullptr, nullptr, [] {
        if (g_watched) g_watched->InTheChild();
    });
}

void NextStep(const std::string& what, int seconds) {
    if (g_watched) g_watched->Next(what, seconds);
}

}  // namespace kvtest
