// A JACK server that a test starts, kills or stops by its process id (jackd.sh: dummy
// back-end, 48000 Hz, 256 frames), and the scoped choice of the server the back-ends talk to.
#pragma once
#include <sys/types.h>
#include <string>

namespace kvtest {

// JACK keeps a machine-wide table of at most 8 servers; a killed server keeps its entry
// until a server of the same name starts. So the name is taken from a small pool once (the
// first that no running server has) and kept for every later start.
class JackServer {
public:
    explicit JackServer(std::string stem) : m_stem(std::move(stem)) {}
    ~JackServer() { Stop(); }
    bool Start();  // returns once clients can connect
    void Kill();   // SIGKILL, as a crash would end it
    void Stop();   // SIGTERM (SIGKILL when it has not ended after a while)
    const std::string& Name() const { return m_name; }
    pid_t Pid() const { return m_pid; }

private:
    bool Launch(const std::string& name);
    bool Reap(int signal, double seconds);  // false when it has not ended by then
    std::string m_stem;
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
