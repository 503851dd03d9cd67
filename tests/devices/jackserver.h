// A JACK server that a test starts, kills or stops by its process id (dummy back-end,
// 48000 Hz, 256 frames), and the scoped choice of the server the back-ends talk to.
#pragma once
#include <sys/types.h>
#include <string>

namespace kvtest {

class JackServer {
public:
    explicit JackServer(std::string name) : m_name(std::move(name)) {}
    ~JackServer() { Stop(); }
    bool Start();  // returns once clients can connect
    void Kill();   // SIGKILL, as a crash would end it
    void Stop();   // SIGTERM
    const std::string& Name() const { return m_name; }
    pid_t Pid() const { return m_pid; }

private:
    void Reap(int signal);
    std::string m_name;
    pid_t m_pid = -1;
};

// Points JACK_DEFAULT_SERVER at a server for the scope.
class ScopedJackServerName {
public:
    explicit ScopedJackServerName(const std::string& name);
    ~ScopedJackServerName();

private:
    std::string m_old;
    bool m_had;
};

// A server name that no server has.
std::string AbsentServerName();

}  // namespace kvtest
