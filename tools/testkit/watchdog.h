// A watchdog for tests (and test tools) whose fault is a hang: it ends the process (exit status 3,
// after a line on stderr naming the step, and after the owner's last word if it gave one) when one
// step takes longer than its bound, where the process would
// otherwise only be stopped by the test runner's time-out. Its thread looks at the clock every few
// seconds, not more often: under a user-mode emulator a thread that wakes up many times a second
// while the test loads and unloads libraries has been seen to crash (the emulator's, not ours).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kvtest {

class Watchdog {
public:
    // `lastWord`, when given, runs on the watchdog's thread once a step has overrun, before the
    // process ends (a fuzzer keeps the input that hung); it may end the process itself.
    explicit Watchdog(std::function<void()> lastWord = nullptr);
    // Whether a watchdog lives in this process (a test's own: the tests' alarm gives way to it).
    // Safe in a signal handler.
    static bool OwnAlive();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts the clock for the step; the default bound is generous for an emulated processor.
    void Step(const std::string& what, int seconds = 120);
    // No step runs: nothing is timed until the next Step.
    void Idle();

private:
    void Watch();
    std::function<void()> m_lastWord;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;  // under m_mutex
    std::atomic<std::chrono::steady_clock::rep> m_deadline{0};  // 0 while idle
    char m_what[256] = {};
    std::thread m_thread;
};

}  // namespace kvtest
