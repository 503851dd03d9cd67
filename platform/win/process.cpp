/*
 * Splits an argument text into a list and runs a program with such a list. Start resolves the
 * program, spawns it with its output tied to one pipe, and keeps the read end and the process id.
 * Wait then alternates between emptying the pipe and asking whether the child has ended, so a
 * talkative child does not stall on a full pipe. Reap is the one place that collects the exit
 * status, and Kill and the destructor go through it.
 */
#include "platform/win/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kv {

// Each pass of the outer loop reads one argument; the inner loop stops at a blank outside quotes
// or at the end of the text. A pair of quotes with nothing inside still yields an empty argument,
// an unclosed quote runs to the end, and null yields an empty list.
std::vector<std::string> SplitCommandLine(const char* text) {
    std::vector<std::string> args;
    if (!text) return args;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
            if (*p == '\\') {
                size_t n = 0;
                while (p[n] == '\\') ++n;
                if (p[n] == '"') {
                    // Half of the n backslashes are kept. For a\\"b c" n is 2: one backslash is
                    // added, p moves to the last backslash, the loop's step lands on the quote,
                    // and that opens the group, which gives a\b c.
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        p += n;  // onto the quote, which the loop steps over
                        continue;
                    }
                    p += n - 1;  // the quote is read next as a quote
                } else {
                    arg.append(n, '\\');
                    p += n - 1;
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {
                    arg += '"';
                    ++p;
                } else {
                    quoted = !quoted;
                }
            } else {
                arg += *p;
            }
        }
        args.push_back(arg);
    }
    return args;
}

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat64 st;
    return stat64(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file that exec would run for `program`, or empty with the reason in `error`.
std::string Resolve(const std::string& program, std::string& error) {
    if (program.empty()) {
        error = "No program was given";
        return "";
    }
    if (program.find('/') != std::string::npos) {
        if (IsExecutableFile(program)) return program;
        error = "The program cannot be run: " + program + " (" +
                (access(program.c_str(), F_OK) == 0 ? "not an executable file" : strerror(ENOENT)) + ")";
        return "";
    }
    // An empty entry in PATH stands for the current directory, as in a shell.
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t at = 0;;) {
        size_t colon = dirs.find(':', at);
        std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    error = "The program was not found: " + program;
    return "";
}

}  // namespace

ChildProcess::~ChildProcess() {
    Kill();
    ClosePipe();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
    // Kill needs the old process id, so it comes before the reset; one object can thus be started
    // again.
    Kill();
    ClosePipe();
    m_pid = -1;
    m_ended = false;
    m_exitCode = -1;
    m_output.clear();
    m_error.clear();

    std::string file = Resolve(program, m_error);
    if (file.empty()) return false;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("No pipe for the program's output: ") + strerror(errno);
        return false;
    }
    std::vector<char*> argv;
    // The program sees its name as the caller gave it, while the resolved path is what runs.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with no blocked signals and default handlers, whatever the host set,
    // and in a process group of its own, so Kill reaches what it starts in turn.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    // The write end of this process is closed by now; left open, it would hold back the end of
    // file that Drain looks for.
    if (rc != 0) {
        ::close(fds[0]);
        m_error = "The program cannot be started: " + program + " (" + strerror(rc) + ")";
        return false;
    }
    // Without O_NONBLOCK, Drain would hang in read while the child is alive and silent.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    m_pid = pid;
    m_pipe = fds[0];
    return true;
}

void ChildProcess::Drain() {
    char buf[4096];
    while (m_pipe >= 0) {
        ssize_t n = ::read(m_pipe, buf, sizeof buf);
        if (n > 0) {
            // Bytes beyond the limit are still read, so the child can go on writing. With 1048000
            // bytes kept and 4096 read, 576 more fit.
            size_t keep = std::min(size_t(n), kOutputKept - std::min(kOutputKept, m_output.size()));
            m_output.append(buf, keep);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) ClosePipe();  // every writer is gone
        return;
    }
}

void ChildProcess::ClosePipe() {
    if (m_pipe >= 0) ::close(m_pipe);
    m_pipe = -1;
}

bool ChildProcess::Reap(bool block) {
    // Once reaped, the id may belong to another process, so waitpid is not called for it again.
    if (m_pid <= 0 || m_ended) return m_ended;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    m_ended = true;
    if (got < 0) m_exitCode = -1;  // reaped by someone else
    else if (WIFEXITED(status)) m_exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) m_exitCode = 128 + WTERMSIG(status);
    return true;
}

bool ChildProcess::Wait(int ms) {
    if (m_pid <= 0) return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        Drain();
        if (Reap(false)) {
            Drain();  // what is left in the pipe; a grandchild may hold it open, so do not wait for its end
            return true;
        }
        // Without a limit, left is 50 on every pass and the loop runs until the child ends. With
        // ms at 0 one look is taken, then left is 0 or less and the answer is false.
        int left = ms < 0 ? 50 : int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        // The pipe wakes the wait when output comes; the child's end is looked for at least
        // every 20 ms, since a child may close its output long before it ends.
        int slice = std::min(left, 20);
        if (m_pipe >= 0) {
            pollfd p{m_pipe, POLLIN, 0};
            poll(&p, 1, slice);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        }
    }
}

void ChildProcess::Kill() {
    if (!Running()) return;
    // A negative id signals the whole group that Start made; the second call reaches the child
    // even if it has changed its group.
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    Reap(true);
    Drain();
}

}  // namespace kv
