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
    // A watchdog over a whole test (WatchEveryTest's) that gives way to a test's own: while a
    // watchdog made without this flag lives (or `also` answers true), an overrun step of this one
    // starts its clock again instead of ending the process, the test's own watchdog bounding each
    // of its steps.
    struct GivesWay {
        bool (*also)() = nullptr;
    };
    Watchdog(GivesWay way, std::function<void()> lastWord);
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
    const bool m_givesWay = false;
    bool (*const m_givesWayAlso)() = nullptr;
    std::atomic<int> m_seconds{0};  // the step's bound
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;  // under m_mutex
    std::atomic<std::chrono::steady_clock::rep> m_deadline{0};  // 0 while idle
    char m_what[256] = {};
    std::thread m_thread;
};

}  // namespace kvtest
