// A JACK server that a test controls by its process id.
#include "tests/devices/jackserver.h"

#include "platform/asio/jackcommon.h"
#include "tools/jackprobe/jackprobe.h"

#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>

namespace kvtest {

bool JackServer::Start() {
    Stop();
    if (!m_name.empty()) return Launch(m_name);
    for (int slot = 1; slot <= 4; slot++) {
        const std::string name = m_stem + "-" + std::to_string(getuid()) + "-" + std::to_string(slot);
        jack_status_t s;
        if (jack_client_t* c = jack_client_open("kvprobe-busy", jack_options_t(JackNoStartServer | JackServerName), &s,
                                                name.c_str())) {
            jack_client_close(c);  // a running server: someone else's
            continue;
        }
        if (Launch(name)) {
            m_name = name;
            return true;
        }
    }
    return false;
}

bool JackServer::Launch(const std::string& name) {
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
        // The server never outlives the test program.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(1);
        execlp("bash", "bash", KV_JACKD_SCRIPT, name.c_str(), (char*)nullptr);  // becomes jackd
        _exit(127);
    }
    kv::QuietJackDiagnostics();
    return kvtest::WaitUntil(60, [&] {
        int status;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;  // ended: fails below
        }
        jack_status_t s;
        jack_client_t* c = jack_client_open("kvprobe-ready", jack_options_t(JackNoStartServer | JackServerName), &s,
                                            name.c_str());
        if (!c) return false;
        jack_client_close(c);
        return true;
    }) && m_pid > 0;
}

bool JackServer::Reap(int signal, double seconds) {
    if (m_pid <= 0) return true;
    kill(m_pid, signal);
    int status;
    if (!kvtest::WaitUntil(seconds, [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; })) return false;
    m_pid = -1;
    return true;
}

void JackServer::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    // A killed server leaves its shared memory and sockets behind.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string file = entry.path().filename().string();
        if (file.find("_" + m_name + "_") != std::string::npos) std::filesystem::remove_all(entry.path(), ec);
    }
    std::filesystem::remove_all("/dev/shm/jack-" + std::to_string(getuid()) + "/" + m_name, ec);
}

// jackd run by user-mode emulation may never finish its shutdown (a thread it cancels stays
// blocked in a system call), so a server that has not ended well after SIGTERM is killed.
void JackServer::Stop() {
    if (!Reap(SIGTERM, 20)) Kill();
}

ScopedJackServerName::ScopedJackServerName(const std::string& name) {
    const char* old = std::getenv("JACK_DEFAULT_SERVER");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
}

ScopedJackServerName::~ScopedJackServerName() {
    if (m_had)
        setenv("JACK_DEFAULT_SERVER", m_old.c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
}

std::string AbsentServerName() { return "kv-absent-" + std::to_string(getpid()); }

}  // namespace kvtest
