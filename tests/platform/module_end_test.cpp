// What a library frees at its end (platform/win/modulepath.h): every function handed to it, however
// many, the last one first, and its singletons, when the library is unloaded; nothing when the
// process ends (a forked child loads the library and exits).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/testkit/wait.h"

namespace {
std::vector<std::string> g_notes;
int g_pipe = -1;  // in the child: where the notes go
void Note(const char* text) {
    g_notes.push_back(text);
    if (g_pipe >= 0) {
        const std::string line = std::string(text) + "\n";
        if (write(g_pipe, line.data(), line.size()) != ssize_t(line.size())) _exit(30);
    }
}

typedef int (*ProbeProc)(int, void (*)(const char*));

TEST(ModuleEnd, EveryFunctionAndSingletonIsFreedAtTheUnloadTheLastFirst) {
    for (int count : {0, 1, 32, 33, 100}) {
        SCOPED_TRACE(std::to_string(count) + " functions");
        g_notes.clear();
        void* probe = dlopen(KV_MODULE_END_PROBE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(probe, nullptr) << dlerror();
        auto proc = reinterpret_cast<ProbeProc>(dlsym(probe, "ModuleEndProbe"));
        ASSERT_NE(proc, nullptr);
        EXPECT_EQ(proc(count, Note), 1) << "the singleton was made once, where IfMade finds it";
        EXPECT_EQ(proc(0, Note), 2) << "the singleton is the same object at its second use";
        EXPECT_TRUE(g_notes.empty()) << "something was freed before the unload";
        ASSERT_EQ(dlclose(probe), 0);
        ASSERT_EQ(dlopen(KV_MODULE_END_PROBE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
        std::vector<std::string> expected;
        // The singletons were made after the functions were handed over: they go first, the kept
        // one stays.
        expected.push_back("singleton freed");
        for (int k = count - 1; k >= 0; k--) expected.push_back("release " + std::to_string(k));
        EXPECT_EQ(g_notes, expected);
    }
}

TEST(ModuleEnd, NothingIsFreedWhenTheProcessEnds) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_pipe = fds[1];
        void* probe = dlopen(KV_MODULE_END_PROBE, RTLD_NOW | RTLD_LOCAL);
        if (!probe) _exit(20);
        auto proc = reinterpret_cast<ProbeProc>(dlsym(probe, "ModuleEndProbe"));
        if (!proc || proc(40, Note) != 1) _exit(21);
        std::exit(0);  // the library stays loaded: exit() ends it
    }
    ASSERT_GT(pid, 0);
    close(fds[1]);
    int status = 0;
    pid_t ended = 0;
    const bool done = kvtest::WaitUntil(60, [&] { return (ended = waitpid(pid, &status, WNOHANG)) != 0; });
    if (!done) kill(pid, SIGKILL);
    ASSERT_TRUE(done) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string notes;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) notes.append(buffer, size_t(n));
    close(fds[0]);
    EXPECT_EQ(notes, "") << "freed at the end of the process";
}
}  // namespace
