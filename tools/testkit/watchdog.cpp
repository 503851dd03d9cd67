/*
 * One thread per Watchdog wakes about every two seconds and compares the steady clock with an
 * atomic deadline that Step sets and Idle clears to zero. The destructor raises m_stop under the
 * mutex, wakes the thread and joins it.
 */
#include "tools/testkit/watchdog.h"

#include <unistd.h>

#include <cstdio>

namespace kvtest {

namespace {

std::chrono::steady_clock::rep Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

std::chrono::steady_clock::rep Later(int seconds) {
    return Now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(seconds)).count();
}

// The watchdogs alive.
std::atomic<int> g_ownWatchdogs{0};

}  // namespace

Watchdog::Watchdog(std::function<void()> lastWord) : m_lastWord(std::move(lastWord)) {
    ++g_ownWatchdogs;
    // The thread starts in the body, once every member that Watch reads has been initialised.
    m_thread = std::thread([this] { Watch(); });
}

bool Watchdog::OwnAlive() { return g_ownWatchdogs.load() > 0; }

Watchdog::~Watchdog() {
    --g_ownWatchdogs;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_stop = true;
    }
    m_stopped.notify_all();
    m_thread.join();
}

void Watchdog::Step(const std::string& what, int seconds) {
    m_deadline = 0;  // the name is not read while it changes
    std::snprintf(m_what, sizeof m_what, "%s", what.c_str());
    m_deadline = Later(seconds);
}

void Watchdog::Idle() { m_deadline = 0; }

void Watchdog::Watch() {
    std::unique_lock<std::mutex> hold(m_mutex);
    while (!m_stop) {
        // The wait releases the mutex, so the destructor can set m_stop meanwhile.
        m_stopped.wait_for(hold, std::chrono::seconds(2));
        const auto deadline = m_deadline.load();
        if (deadline && Now() > deadline) {
            std::fprintf(stderr, "%s did not finish in time\n", m_what);
            std::fflush(stdout);
            std::fflush(stderr);
            if (m_lastWord) m_lastWord();
            // _exit runs no destructors or atexit handlers, which could block on the hung step;
            // hence the explicit flushes.
            _exit(3);
        }
    }
}

}  // namespace kvtest
