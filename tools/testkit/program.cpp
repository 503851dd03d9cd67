#include "tools/testkit/program.h"

#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

extern char** environ;

namespace kvtest {
namespace {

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

pid_t Spawn(const std::vector<std::string>& args, const char* output, bool withErrors, char* const* env) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

long ThreadSleeps(pid_t tid) {
    return StatusNumber("/proc/self/task/" + std::to_string(tid) + "/status", "voluntary_ctxt_switches: %ld");
}

long AddressSpaceKb() { return StatusNumber("/proc/self/status", "VmSize: %ld kB"); }

}  // namespace kvtest
