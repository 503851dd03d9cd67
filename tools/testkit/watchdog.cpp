#include "tools/testkit/watchdog.h"

#include <unistd.h>

#include <cstdio>

namespace kvtest {

namespace {

std::chrono::steady_clock::rep Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

std::chrono::steady_clock::rep Later(int seconds) {
    return Now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(seconds)).count();
}

// The watchdogs alive that give way to none (the tests' own).
std::atomic<int> g_ownWatchdogs{0};

}  // namespace

Watchdog::Watchdog(std::function<void()> lastWord) : m_lastWord(std::move(lastWord)) {
    ++g_ownWatchdogs;
    m_thread = std::thread([this] { Watch(); });
}

Watchdog::Watchdog(GivesWay way, std::function<void()> lastWord)
    : m_lastWord(std::move(lastWord)), m_givesWay(true), m_givesWayAlso(way.also) {
    m_thread = std::thread([this] { Watch(); });
}

Watchdog::~Watchdog() {
    if (!m_givesWay) --g_ownWatchdogs;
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
    m_seconds = seconds;
    m_deadline = Later(seconds);
}

void Watchdog::Idle() { m_deadline = 0; }

void Watchdog::Watch() {
    std::unique_lock<std::mutex> hold(m_mutex);
    while (!m_stop) {
        m_stopped.wait_for(hold, std::chrono::seconds(2));
        const auto deadline = m_deadline.load();
        if (deadline && Now() > deadline && m_givesWay &&
            (g_ownWatchdogs.load() > 0 || (m_givesWayAlso && m_givesWayAlso()))) {
            // The test's own bounds its steps; a step started meanwhile keeps its own deadline.
            auto expected = deadline;
            m_deadline.compare_exchange_strong(expected, Later(m_seconds));
        } else if (deadline && Now() > deadline) {
            std::fprintf(stderr, "%s did not finish in time\n", m_what);
            std::fflush(stdout);
            std::fflush(stderr);
            // The last word runs on a thread of its own, given a minute: one that hangs too (a
            // thread's stack read while another holds the loader's lock) does not keep the
            // process from ending.
            static std::atomic<bool> said{false};
            if (m_lastWord) {
                std::thread([word = m_lastWord] {
                    word();
                    said = true;
                }).detach();
                for (int k = 0; k < 600 && !said.load(); k++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (!said.load()) std::fprintf(stderr, "(the watchdog's last word did not finish)\n");
            }
            _exit(3);
        }
    }
}

}  // namespace kvtest
