/*
 * Forks a child to run the body with its output sent to two temporary files, waits for it, with or
 * without a bound, then reads and removes the files.
 */
#include "tests/plugin/childrun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <fstream>
#include <sstream>

namespace {
std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
}  // namespace

ChildRun RunInChild(const std::function<int()>& body, int boundSeconds) {
    static int runs = 0;
    const std::string base = "/tmp/kv_child_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
    const std::string outPath = base + ".out", errPath = base + ".err";
    ChildRun run;
    // Text still buffered here would be copied by fork and written a second time by the child.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(99);
        const int status = body();
        fflush(stdout);
        fflush(stderr);
        // Skips the exit handlers and static destructors inherited from the parent, hence the
        // flushes by hand.
        _exit(status);
    }
    int status = 0;
    pid_t ended = 0;
    if (pid > 0 && boundSeconds > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ended == 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            // Reaps the killed child; ended stays 0, so status keeps its -1.
            waitpid(pid, &status, 0);
        }
    } else if (pid > 0) {
        ended = waitpid(pid, &status, 0);
    }
    // After a failed fork, pid is -1 and ended 0, so status stays -1 here too.
    if (ended == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    remove(outPath.c_str());
    remove(errPath.c_str());
    return run;
}
