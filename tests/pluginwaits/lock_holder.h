// Another process (sqlite3) that holds a SQLite file locked: the table t made, BEGIN EXCLUSIVE and
// a row written, until Release commits and ends it.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/testkit/wait.h"

extern char** environ;

class LockHolder {
public:
    // Waits up to `seconds` for the lock.
    LockHolder(const std::string& db, double seconds) : m_out(db + ".holder") {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>(db.c_str()), nullptr};
        m_started = posix_spawnp(&m_pid, "sqlite3", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        if (!m_started) {
            // Nothing reads the pipe: a write to it would end the test program (SIGPIPE).
            close(fds[1]);
            m_why = "sqlite3 cannot be started (tools/setup.sh installs it)";
            return;
        }
        m_in = fds[1];
        m_locked =
            Say("CREATE TABLE IF NOT EXISTS t (x INTEGER);\nBEGIN EXCLUSIVE;\nINSERT INTO t VALUES (1);\n.print locked\n") &&
            kvtest::WaitUntil(seconds, [&] { return Output().find("locked") != std::string::npos; });
        if (!m_locked) m_why = "sqlite3 did not lock the file: " + Output();
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Locked() const { return m_locked; }
    // Why the file is not locked.
    const std::string& Why() const { return m_why; }
    void Release() {
        if (m_in < 0) return;
        Say("COMMIT;\n.quit\n");
        close(m_in);
        m_in = -1;
        int status = 0;
        if (m_started) waitpid(m_pid, &status, 0);
    }

private:
    bool Say(const std::string& text) { return write(m_in, text.data(), text.size()) == ssize_t(text.size()); }
    std::string Output() const {
        std::ifstream in(m_out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string m_out, m_why;
    pid_t m_pid = 0;
    int m_in = -1;
    bool m_started = false, m_locked = false;
};
