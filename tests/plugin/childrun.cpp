#include "tests/plugin/childrun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

ChildRun RunInChild(const std::function<int()>& body) {
    static int runs = 0;
    const std::string base = "/tmp/kv_child_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
    const std::string outPath = base + ".out", errPath = base + ".err";
    ChildRun run;
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(99);
        const int status = body();
        fflush(stdout);
        fflush(stderr);
        _exit(status);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    remove(outPath.c_str());
    remove(errPath.c_str());
    return run;
}
