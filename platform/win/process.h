// Running other programs. A program gets its arguments as a list, exactly as given:
// no shell ever reads them, so blanks, quotes, '$', ';' or '*' in an argument reach
// the program unchanged.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace kv {

// Splits an argument text into arguments by the rules Windows programs apply to their
// command line: blanks and tabs separate, double quotes group (a doubled quote inside
// quotes is a quote), backslashes are plain except before a quote (2n backslashes and a
// quote: n backslashes, the quote groups; 2n+1: n backslashes and a literal quote).
// Nothing is expanded.
std::vector<std::string> SplitCommandLine(const char* text);

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `args` after it as its argument list. A program name without
    // a '/' is looked for in PATH. Standard output and standard error go to one pipe that
    // Wait drains; standard input reads /dev/null; no other descriptor of this process is
    // passed on. Answers at once: false when the program cannot be started, with the
    // reason in Error().
    bool Start(const std::string& program, const std::vector<std::string>& args);

    // Reads what the child wrote and waits at most `ms` milliseconds (0: only look,
    // negative: without limit) for it to end. True once it has ended. A program that left
    // a child of its own holding the output open has ended all the same.
    bool Wait(int ms);
    bool Running() const { return m_pid > 0 && !m_ended; }
    // Kills a running child and reaps it.
    void Kill();

    // The exit status once ended; 128 + the signal's number when a signal ended it; -1
    // before that, or when the status was lost (a host that reaps children itself).
    int ExitCode() const { return m_exitCode; }
    // What the child wrote to standard output and standard error, up to kOutputKept bytes
    // (the rest is read and dropped).
    const std::string& Output() const { return m_output; }
    const std::string& Error() const { return m_error; }
    pid_t Pid() const { return m_pid; }

    static constexpr size_t kOutputKept = 1 << 20;

private:
    void Drain();
    void ClosePipe();
    bool Reap(bool block);

    pid_t m_pid = -1;
    int m_pipe = -1;
    bool m_ended = false;
    int m_exitCode = -1;
    std::string m_output;
    std::string m_error;
};

}  // namespace kv
