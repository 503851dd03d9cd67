// kv_panelbench: how long the audio thread waits for the panel. A host plays 512-frame blocks at
// 44.1 kHz in real time on its audio thread, timing every process call, while its window thread
// idles the editor every 15 ms (host.cpp), on busy panels (designs.cpp, rows.cpp): a Timer
// redrawing 20 rounded rectangles and 20 texts every 20 ms, the same with two scopes of 2,048
// points, then with 300-character texts and two scopes of 50,000 points, and that panel with the
// editor reopened and resized by turns every 300 ms (the drawer may still draw); the example synth idle
// and with its Cutoff knob dragged (XTest); a panel button that opens a Message Box, a File
// Dialog or a Colour Dialog, clicked and the box closed again (xdotool); bitmaps redrawn by a
// Timer every 20 ms: a 1024x768 background, 20 draws of a 256x256 bitmap, one frame of a film
// strip, and a 16x16 and a 1024x1024 bitmap (the window thread's holds should not grow with the
// bitmap's size). Each row runs with the editor open and then closed (--rounds N: N times, one
// line each); a row prints the worst process call, the calls over 10 ms, and, in the build with
// KV_LOCK_HOLDS, the window thread's longest hold of the engine lock (with the stack that let the
// longest go, --stacks).
// --detail (that build too) prints the slowest calls of each run with what the audio thread met in
// them: its waits for the engine lock and the thread that held it, its page faults, its context
// switches and its time runnable on a run queue, and every hold of the lock meanwhile (with
// --stacks, the stack of those over 0.5 ms, or of all with KV_HOLD_STACKS=1 in the environment),
// and the window thread's holds: their spread, their allocations (allocs.cpp counts them), and
// the longest with what the thread did in them (detail.cpp).
// --fifo PRIORITY runs the audio thread at SCHED_FIFO at that priority, as JACK and most hosts run
// it; --busy keeps every processor busy with a loop at the normal policy meanwhile (a machine
// whose other programs leave the window thread no processor).
// --interrupts (with --detail, as root) turns the kernel's trace of interrupts on for the run and
// gives, for the window thread's longest holds and the slowest calls, the interrupts that ran on
// their processor meanwhile: a kernel without interrupt time accounting counts them as the
// thread's running time, and on a virtual machine a timer interrupt can take a millisecond. The
// trace's settings are put back at the end (interrupts.cpp).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" kv_panelbench [--seconds S] [--rounds N] [--fifo P] [--busy] [--stacks] [--detail [--interrupts]] [--rows a,b]
//   kv_panelbench --write-design FILE   (the busiest panel as a design file, for kvmkplugin)
//   kv_panelbench --stalls SECONDS      (the machine's own stalls, for comparison: machine.cpp)
//   kv_panelbench --sleep-cost          (what a sleep costs the next work: machine.cpp)
//
// Needs an X display, with XTest for the knob row and xdotool for the dialog rows. The design
// files of the example come from kvmkdesign (the path is built in).
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/PluginApp.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "platform/win/sync.h"
#include "tools/panelbench/designs.h"
#include "tools/panelbench/machine.h"
#include "tools/panelbench/panelbench.h"
#ifdef KV_LOCK_HOLDS
#include "tools/panelbench/allocs.h"
#include "tools/panelbench/detail.h"
#include "tools/panelbench/interrupts.h"
#endif

// Last: Xlib defines names (Status, None, Bool) that the window layer's headers use.
#include <X11/Xlib.h>

using namespace panelbench;

int main(int argc, char** argv) {
    double seconds = 8;
    int rounds = 1;
    bool stacks = false, detail = false, interrupts = false, busy = false, idles = false;
    std::string only;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--stacks")) stacks = true;
        else if (!std::strcmp(argv[i], "--fifo") && i + 1 < argc) g_audioPriority = std::max(1, std::min(99, std::atoi(argv[++i])));
        else if (!std::strcmp(argv[i], "--busy")) busy = true;
        else if (!std::strcmp(argv[i], "--detail")) detail = true;
        else if (!std::strcmp(argv[i], "--idles")) idles = true;
        else if (!std::strcmp(argv[i], "--interrupts")) interrupts = true;
        else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) only = std::string(",") + argv[++i] + ",";
        else if (!std::strcmp(argv[i], "--stalls") && i + 1 < argc) return MeasureStalls(std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--sleep-cost")) return MeasureSleepCost();
        else if (!std::strcmp(argv[i], "--write-design") && i + 1 < argc) return WriteBusyDesign(argv[++i]) ? 0 : 1;
        else {
            std::string keys;
            for (const Row& row : Rows()) keys += std::string(" ") + row.key;
            std::fprintf(stderr,
                         "usage: kv_panelbench [--seconds S] [--rounds N] [--fifo PRIORITY] [--busy] [--stacks] [--detail [--interrupts]] [--idles] [--rows KEY,...] | --write-design FILE\n"
                         "       kv_panelbench --stalls SECONDS | --sleep-cost\n"
                         "  rows:%s\n", keys.c_str());
            return 2;
        }
    }
    kv::MessageSink::SetQuiet(true);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "kv_panelbench: no X display (run it under xvfb-run)\n");
        return 2;
    }
    char folder[] = "/tmp/kvpanelbenchXXXXXX";
    if (!mkdtemp(folder)) return 2;
#ifdef KV_LOCK_HOLDS
    kv::WatchLockHolds(&g_synthMutex);
    // Each hold carries the allocator calls made in it (timed with --detail).
    static_assert(kAllocationFigures == kv::kThreadWork, "a hold keeps every allocation figure");
    kv::CountThreadWork(ThisThreadsAllocations);
    TimeAllocations(detail);
    if (detail && getenv("KV_PANELBENCH_SAMPLE_US")) StartHoldSampling();
    if (detail && interrupts && !StartInterruptTrace()) {
        std::fprintf(stderr, "kv_panelbench: --interrupts needs the kernel's tracefs, writable (root)\n");
        return 2;
    }
#else
    (void)interrupts;
#endif
    // A loop on every processor we may run on, at the normal policy, until the end.
    std::atomic<bool> busyDone{false};
    std::vector<std::thread> loops;
    for (int c = 0; busy && c < kv::ProcessorsWeMayRunOn(); c++)
        loops.emplace_back([&busyDone] {
            while (!busyDone.load(std::memory_order_relaxed)) {
            }
        });
    struct EndLoops {
        std::atomic<bool>& done;
        std::vector<std::thread>& loops;
        ~EndLoops() {
            done = true;
            for (std::thread& t : loops) t.join();
        }
    } endLoops{busyDone, loops};
    if (busy) Sleep(500);  // the loops are running, and the load average begins to show them
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("kv_panelbench: %d-frame blocks at %.0f Hz in real time (%.1f ms a block), editor idled every %d ms, "
                "%.0f s a run; load average %.2f %.2f %.2f; audio thread %s%s\n\n",
                kFrames, kRate, 1000 * kFrames / kRate, kIdleMs, seconds, load[0], load[1], load[2],
                g_audioPriority > 0 ? ("SCHED_FIFO " + std::to_string(g_audioPriority)).c_str() : "at the normal policy",
                busy ? ", a busy loop on every processor" : "");
    std::printf("| panel | editor open: worst call | calls > 10 ms | window thread's longest lock hold (of it, running) | editor closed: worst call | calls > 10 ms |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& row : Rows()) {
        if (!only.empty() && only.find(std::string(",") + row.key + ",") == std::string::npos) continue;
        for (int round = 0; round < rounds; round++) {
            Result open, closed;
            if (!RunRow(row, display, folder, seconds, &open, &closed)) {
#ifdef KV_LOCK_HOLDS
                StopInterruptTrace();
#endif
                return 1;
            }
            char hold[64] = "(not timed)";
            if (open.timed)
                std::snprintf(hold, sizeof hold, "%.3f ms (%.3f)", open.hold.longestUs / 1000, open.hold.runningUs / 1000);
            const std::string name = rounds > 1 ? std::string(row.name) + ", round " + std::to_string(round + 1) : row.name;
            std::printf("| %s | %.2f ms | %d of %ld | %s | %.2f ms | %d of %ld |\n", name.c_str(), open.worstMs, open.over10,
                        open.calls, hold, closed.worstMs, closed.over10, closed.calls);
            // The host's window thread: how long its idle calls kept it (--idles).
            if (idles && open.runMs > 0)
                std::printf("|   effEditIdle | longest %.1f ms | %.1f%% of the time inside | %ld calls, %.1f ms each on average | "
                            "%.1f drawings a second on the screen | |\n",
                            open.idleWorstMs, 100 * open.idleMs / open.runMs, open.idleCalls,
                            open.idleCalls ? open.idleMs / double(open.idleCalls) : 0.0,
                            1000.0 * double(open.framesShown) / open.runMs);
            std::fflush(stdout);
#ifdef KV_LOCK_HOLDS
            if (detail) PrintDetail(open, closed, stacks);
#else
            (void)detail;
#endif
            if (stacks && open.timed && open.hold.frames > 0) {
                std::fprintf(stderr, "longest hold in \"%s\" let go at:\n", row.name);
                backtrace_symbols_fd(open.hold.stack, open.hold.frames, 2);
            }
        }
    }
#ifdef KV_LOCK_HOLDS
    StopInterruptTrace();
#endif
    delete g_pPluginFile;
    g_pPluginFile = nullptr;
    rmdir(folder);
    XCloseDisplay(display);
    return 0;
}
