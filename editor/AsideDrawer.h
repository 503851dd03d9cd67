// A thread that draws a window's recordings into its buffers, so that the thread that serves the
// window (a host's, for a plug-in's editor) is never kept for a drawing that takes long.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The window hands jobs over (each draws recordings into buffers, and touches no window), and
// the drawer runs them in the order they came, laying text out with the font map of the thread
// that started it. The window leaves its buffers to the drawer while a job is waiting or under
// way (Busy), and puts a finished drawing on the screen once it is not.
class CAsideDrawer {
public:
    CAsideDrawer() = default;
    // Waits for the job under way; the jobs still waiting are dropped.
    ~CAsideDrawer();
    CAsideDrawer(const CAsideDrawer&) = delete;
    CAsideDrawer& operator=(const CAsideDrawer&) = delete;

    // Starts the thread with the first job; once stopped, drops it.
    void Hand(std::function<void()> job);
    // Ends the thread, on any thread but its own: the job under way finishes, those waiting are
    // dropped, and no job runs after.
    void Stop();
    // Drops the jobs still waiting (they draw a view that is gone); the job under way finishes.
    void Drop();
    // Whether a job handed over has not run to its end.
    bool Busy();
    // Waits until every job handed over has run; or for `wait` at most, answering whether they have.
    // The caller holds no lock that the audio thread takes.
    void Settle();
    bool SettleFor(std::chrono::milliseconds wait);
    // How many threads wait in Settle now (for the tests that hold the drawer in a job).
    int Settling();

private:
    void Run(void* text);

    std::mutex m_mutex;
    std::condition_variable m_wake;  // a job came, or the drawer is to end
    std::condition_variable m_idle;  // the last job ran
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    bool m_stop = false;
    int m_settling = 0;
    std::thread m_thread;
};
