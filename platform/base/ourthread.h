// Threads the library starts keep the host's asynchronous signals away: a signal sent to the
// process (kill, an interval timer's SIGALRM, a child's SIGCHLD) runs the host's handler on one of
// the host's threads, never on a thread of ours, which may hold our locks or be inside the design.
// A new thread takes its signal mask from the thread that makes it, so the maker blocks them for
// the moment of the start. The signals a thread's own fault raises (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, and abort's SIGABRT) stay open, so a crash of ours still reaches the
// host's and the sanitizers' handlers.
//
//   std::thread t = kv::StartOurThread(&Worker::Run, this);   // in place of std::thread(...)
//   { kv::SignalsKeptFromNewThreads keep; pthread_create(...); }  // any other start
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace kv {

// The signals a thread of ours blocks: all but those of its own faults.
inline sigset_t HostSignals() {
    sigset_t set;
    sigfillset(&set);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&set, fault);
    return set;
}

// For its lifetime, the calling thread blocks the host's signals (above), so that the threads it
// starts meanwhile begin with them blocked; its own mask comes back at the end.
class SignalsKeptFromNewThreads {
public:
    SignalsKeptFromNewThreads() {
        const sigset_t blocked = HostSignals();
        pthread_sigmask(SIG_BLOCK, &blocked, &m_kept);
    }
    ~SignalsKeptFromNewThreads() { pthread_sigmask(SIG_SETMASK, &m_kept, nullptr); }
    SignalsKeptFromNewThreads(const SignalsKeptFromNewThreads&) = delete;
    SignalsKeptFromNewThreads& operator=(const SignalsKeptFromNewThreads&) = delete;

private:
    sigset_t m_kept;
};

// std::thread(args...), its thread started with the host's signals blocked. Throws as
// std::thread does (std::system_error when no thread can be made).
template <class... Args>
std::thread StartOurThread(Args&&... args) {
    SignalsKeptFromNewThreads keep;
    return std::thread(std::forward<Args>(args)...);
}

}  // namespace kv
