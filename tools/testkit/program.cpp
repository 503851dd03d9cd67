/*
 * Starts programs for tests and reports on the threads and memory of the test process itself.
 * StartProgram and RunProgram share Spawn, but only the second waits for the child. The figures
 * are read from /proc. PrintThreadStacks has the other threads write their own stacks, one after
 * another, from a signal handler; they answer through one shared flag, so two such calls must not
 * overlap.
 */
#include "tools/testkit/program.h"

#include <cstdio>

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tools/testkit/wait.h"

extern char** environ;

namespace kvtest {
namespace {

std::atomic<bool> g_stackWritten{false};

// Also runs inside a signal handler, where the interrupted thread may hold the heap's lock:
// backtrace_symbols_fd writes straight to the descriptor and allocates no strings.
void WriteThisThreadsStack() {
    char head[96];
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    const int length = snprintf(head, sizeof head, "--- thread %ld (%s):\n", long(syscall(SYS_gettid)), name);
    if (length > 0) (void)!write(STDERR_FILENO, head, size_t(length));
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
}

void OnStackSignal(int) {
    WriteThisThreadsStack();
    // Set only after the stack is out, so the next thread is not asked while this one is writing.
    g_stackWritten = true;
}

// The number in the line of a status file under /proc that `format` reads; -1 without one.
long StatusNumber(const std::string& path, const char* format) {
    FILE* f = std::fopen(path.c_str(), "r");
    char line[256];
    long n = -1;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format, &n) == 1) break;
    if (f) std::fclose(f);
    return n;
}

// The program is not searched for in PATH, so args[0] must be a path. A null env passes on this
// process's environment.
pid_t Spawn(const std::vector<std::string>& args, const char* output, bool withErrors, char* const* env) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of the output, since it copies whatever descriptor 1 is by then.
    if (withErrors) posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env ? env : environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

}  // namespace

pid_t StartProgram(const std::vector<std::string>& args, const std::string& output, char* const* env) {
    return Spawn(args, output.c_str(), true, env);
}

// The entries point into the live environment and are not copies, so use them before it changes.
// The test for '=' keeps longer names: HOME drops "HOME=/x" but not "HOMEPAGE=y".
std::vector<char*> EnvironmentWithout(const char* name) {
    const size_t length = strlen(name);
    std::vector<char*> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, name, length) != 0 || (*e)[length] != '=') env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

bool RunProgram(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args, "/dev/null", false, nullptr);
    if (pid < 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A child killed by a signal counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

void PrintThreadStacks() {
    // Buffered text goes out first, because the stacks bypass stdio.
    std::fflush(stderr);
    struct sigaction action = {}, before = {};
    action.sa_handler = OnStackSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGURG, &action, &before);
    const long self = syscall(SYS_gettid);
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            const long tid = atol(e->d_name);
            // "." and ".." convert to 0 and drop out here. The calling thread needs no signal and
            // writes its stack last.
            if (tid <= 0 || tid == self) continue;
            // Cleared before the signal goes out; clearing it afterwards could wipe out a quick
            // answer.
            g_stackWritten = false;
            if (syscall(SYS_tgkill, getpid(), tid, SIGURG) != 0) continue;  // it has ended
            if (!WaitUntil(2, [] { return g_stackWritten.load(); }))
                dprintf(STDERR_FILENO, "--- thread %ld: did not answer\n", tid);
        }
        closedir(d);
    }
    WriteThisThreadsStack();
    sigaction(SIGURG, &before, nullptr);
}

// Takes the kernel's thread id, not a pthread_t. The count grows as the thread blocks, so compare
// two readings; -1 means it could not be read.
long ThreadSleeps(pid_t tid) {
    return StatusNumber("/proc/self/task/" + std::to_string(tid) + "/status", "voluntary_ctxt_switches: %ld");
}

long AddressSpaceKb() { return StatusNumber("/proc/self/status", "VmSize: %ld kB"); }

}  // namespace kvtest
