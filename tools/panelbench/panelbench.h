// What the parts of kv_panelbench share: the host's block and idle figures, a row of the table,
// and the runs of a plug-in with the editor open and closed (host.cpp).
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/sync.h"

class CVstPlugin;
struct _XDisplay;  // Xlib's Display; its header comes last where it is included (it defines Status, None, Bool)

namespace panelbench {

using Clock = std::chrono::steady_clock;
const int kFrames = 512;
const double kRate = 44100;
const int kIdleMs = 15;

#ifdef KV_LOCK_HOLDS
// Interrupts on a processor over a time (--interrupts): their time in all and, in words, how many
// and the longest few.
struct Interrupts {
    double ms = 0;
    std::string text;
};
#endif

struct Result {
    double worstMs = 0;
    int over10 = 0;
    long calls = 0;
    // The host's window thread: its effEditIdle calls, the longest, and the time inside them.
    long idleCalls = 0;
    long framesShown = 0;  // the editor's drawings put on the screen
    double idleWorstMs = 0, idleMs = 0, runMs = 0;
    kv::LockHold hold;  // the window thread's longest (KV_LOCK_HOLDS builds)
    bool timed = false;
#ifdef KV_LOCK_HOLDS
    // The slowest calls, with what the audio thread met in them (--detail).
    struct Call {
        double startMs, ms;
        kv::LockWaits waits;
        long minflt, majflt, nvcsw, nivcsw;
        double runQueueMs;  // runnable but not running (schedstat)
        double idleOverlapMs;  // of an effEditIdle that ran meanwhile
        int cpu;               // where it began
        Interrupts interrupts;  // --interrupts: the interrupts on that processor in it
    };
    std::vector<Call> slowest;
    std::vector<std::pair<double, double>> idles;  // each idle's start and end, ms from the run's start
    std::vector<kv::LockHoldEntry> holds;
    // The window thread's three longest holds and the three it ran longest in (their places in
    // `holds`), and with --interrupts the interrupts in each.
    std::vector<std::pair<size_t, Interrupts>> longest, busiest;
    // What the window thread was doing a given time into each of its holds that lasted that long
    // (--detail with KV_PANELBENCH_SAMPLE_US): its state, user and system ticks, kernel stack and
    // user stack.
    std::vector<std::string> samples;
    Clock::time_point start;
    int audioTid = 0, windowTid = 0;
#endif
};

// The real-time priority the audio thread plays at (SCHED_FIFO, as JACK and most hosts run it);
// 0: the normal policy (--fifo).
extern int g_audioPriority;

// The user's part with the editor open, on a thread of its own, until `done`.
using UserPart = std::function<void(std::atomic<bool>& done)>;

// The host's own part with the editor open, on its window thread after each idle call (the
// idle's number given): what a host does with the editor beside serving it.
using HostPart = std::function<void(CVstPlugin* plugin, unsigned long host, long idle)>;

struct Row {
    const char* key;
    const char* name;
    // Installs the row's design as the plug-in file that the next CVstPlugin reads.
    std::function<bool(const std::string& folder)> install;
    UserPart user;  // null: none
    HostPart hostPart = nullptr;
};

// The rows of the table, in their order (rows.cpp).
std::vector<Row> Rows();

// The host window's id as a string, while the editor is open (for xdotool).
extern std::string g_xdoWindow;
// Runs xdotool with the words of `args`, its output dropped.
void Xdo(const std::string& args);
void Sleep(int ms);

// Plays in real time for `seconds`, the editor open in `host` when given, while `user` (on its own
// thread) plays the user's part and the window thread the host's after each idle.
Result Run(CVstPlugin* plugin, _XDisplay* display, unsigned long host, double seconds, UserPart user,
           HostPart hostPart = nullptr);
// Runs the row with the editor open (in a window of its own on `display`, the user's part
// playing) and then with it closed; false when its design cannot be installed.
bool RunRow(const Row& row, _XDisplay* display, const std::string& folder, double seconds, Result* open, Result* closed);

}  // namespace panelbench
