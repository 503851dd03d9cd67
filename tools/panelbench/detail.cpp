// kv_panelbench --detail (detail.h; the build with KV_LOCK_HOLDS only).
#include "tools/panelbench/detail.h"

#include <execinfo.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/panelbench/interrupts.h"

namespace panelbench {
namespace {

// One buffer serves the whole process: the handler fills it on the window thread and the sampling
// thread reads it, so one look must be finished before the next signal goes out.
void* g_signalStack[24];
// The number of frames in g_signalStack, or -1 while a look is awaited. The handler stores it
// after backtrace has filled the buffer, so a reader that sees 0 or more finds the stack complete.
std::atomic<int> g_signalFrames{-1};
void TakeStack(int) { g_signalFrames.store(backtrace(g_signalStack, 24)); }

// Looks at the window thread while it holds the engine lock: KV_PANELBENCH_SAMPLE_US into a hold,
// once a hold.
void SampleLongHolds(std::atomic<bool>& stop, pthread_t window, int windowTid, Clock::time_point start,
                     std::vector<std::string>& out) {
    // The serial of the hold last looked at: a hold that stays past the point for many rounds
    // still gives one sample.
    unsigned last = 0;
    const std::string task = "/proc/self/task/" + std::to_string(windowTid);
    const long long startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    // Microseconds to nanoseconds: 300 becomes 300000. The variable must be set, since atoll gets
    // getenv's answer unchecked.
    const long long point = std::atoll(getenv("KV_PANELBENCH_SAMPLE_US")) * 1000;
    while (!stop.load()) {
        const kv::LockHoldNow h = kv::CurrentLockHold();
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        if (h.tid == windowTid && h.serial != last && now - h.sinceNs > point) {
            last = h.serial;
            g_signalFrames.store(-1);
            // Sent to the window thread itself, because backtrace in a handler shows the thread
            // the handler runs on. StartHoldSampling must have set the handler by now: SIGPROF's
            // default action ends the process.
            pthread_kill(window, SIGPROF);
            while (g_signalFrames.load() < 0 && !stop.load()) __builtin_ia32_pause();
            // The hold may have ended while the signal was on its way. The same serial and holder
            // mean that the window thread is still in it; otherwise the kernel stack is left out
            // and the heading says the hold was over.
            const kv::LockHoldNow after = kv::CurrentLockHold();
            const bool inIt = after.serial == h.serial && after.tid == windowTid;
            const std::string stat = ReadText(task + "/stat");
            const std::string kernel = inIt ? ReadText(task + "/stack") : std::string();
            // The state and the user and system ticks (fields 3, 14 and 15 of stat).
            std::string fields;
            // The thread's name stands in parentheses and may itself hold spaces or a ')', so the
            // split starts after the last one. Field n of stat is then f[n - 3]: the state is f[0]
            // and field 14 is f[11].
            const size_t close = stat.rfind(')');
            if (close != std::string::npos) {
                std::vector<std::string> f;
                for (size_t at = close + 2; at < stat.size();) {
                    // After the last space find answers npos, which min turns into the end of the
                    // text; the rest becomes the last piece and the loop ends.
                    const size_t end = std::min(stat.find(' ', at), stat.size());
                    f.push_back(stat.substr(at, end - at));
                    at = end + 1;
                }
                if (f.size() > 12) fields = "state " + f[0] + ", user ticks " + f[11] + ", system ticks " + f[12];
            }
            char head[200];
            std::snprintf(head, sizeof head, "a hold from %.1f ms, seen %.3f ms into it%s: %s\n", double(h.sinceNs - startNs) / 1e6,
                          double(now - h.sinceNs) / 1e6, inIt ? "" : " (over when its stack was taken)", fields.c_str());
            std::string sample = head + std::string("  kernel:\n") + kernel;
            const int frames = g_signalFrames.load();
            if (frames > 0) {
                // The names come in one malloc'ed block, so a single free releases them; when it
                // could not be had, the frames print as "?".
                char** names = backtrace_symbols(g_signalStack, frames);
                sample += "  user:\n";
                for (int i = 0; i < frames; i++) sample += std::string("    ") + (names ? names[i] : "?") + "\n";
                std::free(names);
            }
            out.push_back(sample);
        }
        // The pause keeps the polling from taking a whole processor from the threads being
        // measured. It also means that a hold is seen up to about 50 µs or more past the point.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

}  // namespace

bool g_sampleHolds = false;

// Must run before SampleHolds' thread sends its first signal. Run reads the flag and starts the
// sampling thread for a run with the editor open.
void StartHoldSampling() {
    g_sampleHolds = true;
    backtrace(g_signalStack, 24);  // loads the unwinder before a signal needs it
    struct sigaction a {};
    a.sa_handler = TakeStack;
    // System calls that the signal interrupts in the window thread are restarted where the kernel
    // can do so, instead of failing with EINTR.
    a.sa_flags = SA_RESTART;
    sigaction(SIGPROF, &a, nullptr);
}

// The thread keeps references to `stop` and `out`, so both must outlive it. It appends to `out`
// without a lock: read the samples after joining it, as Run does.
std::thread SampleHolds(std::atomic<bool>& stop, pthread_t window, int windowTid, Clock::time_point start,
                        std::vector<std::string>& out) {
    return std::thread([&stop, window, windowTid, start, &out] { SampleLongHolds(stop, window, windowTid, start, out); });
}

namespace {

// The slowest calls of each run, with what the audio thread met in them.
void PrintSlowestCalls(const Result& open, const Result& closed) {
    for (const Result* res : {&open, &closed}) {
        std::fprintf(stderr, "slowest calls, editor %s:\n", res == &open ? "open" : "closed");
        for (const Result::Call& c : res->slowest) {
            // Waits are kept in microseconds and printed in milliseconds. The holder is "-" when
            // the call waited for nothing; the faults are minor/major.
            std::fprintf(stderr,
                         "  at %8.1f ms: %.2f ms; %d waits, %.2f ms in all, longest %.2f ms (held by %s, cpu %d -> %d); "
                         "faults %ld/%ld; switches %ld voluntary, %ld involuntary; run queue %.2f ms; idle overlap %.2f ms\n",
                         c.startMs, c.ms, c.waits.waits, c.waits.waitedUs / 1000, c.waits.longestUs / 1000,
                         c.waits.waits == 0 ? "-" : c.waits.holderTid == res->windowTid ? "window thread" : ("tid " + std::to_string(c.waits.holderTid)).c_str(), c.waits.cpuBefore, c.waits.cpuAfter, c.minflt,
                         c.majflt, c.nvcsw, c.nivcsw, c.runQueueMs, c.idleOverlapMs);
            if (!c.interrupts.text.empty()) std::fprintf(stderr, "    %s\n", c.interrupts.text.c_str());
        }
    }
}

// The window thread's holds over the open run: their spread, their allocations, and the longest
// with what the thread did in them.
void PrintWindowHolds(const Result& open, bool stacks) {
    // How many, their spread, how many it was pre-empted in, and their time off the processor
    // (pre-empted, or the host's steal).
    std::vector<double> ms;
    std::vector<long long> allocs;
    int preempted = 0;
    double offMs = 0;
    for (const kv::LockHoldEntry& h : open.holds)
        if (h.tid == open.windowTid) {
            ms.push_back(std::chrono::duration<double, std::milli>(h.to - h.from).count());
            allocs.push_back(h.work[0]);
            // Counts holds, not switches: a hold with three involuntary switches adds one.
            preempted += h.involuntary > 0;
            // A hold of 2 ms with 1500 µs of running adds 0.5 ms. The two figures are measured
            // separately, so a running time slightly above the hold's length counts as 0.
            offMs += std::max(0.0, ms.back() - h.runningUs / 1000);
        }
    std::sort(ms.begin(), ms.end());
    std::sort(allocs.begin(), allocs.end());
    // Needs a sorted vector and takes the element at q times the size, rounded down: of 10 holds,
    // the median is v[5] and the 99% figure v[9]. The min keeps q = 1 inside the vector, and an
    // empty one answers 0.
    auto at = [](const auto& v, double q) { return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * v.size()))]; };
    // upper_bound finds the first hold longer than 0.25 ms, so one of exactly 0.25 ms is not
    // counted.
    std::fprintf(stderr, "window thread's holds, editor open: %zu; median %.3f, 90%% %.3f, 99%% %.3f, longest %.3f ms; "
                 "%zu over 0.25 ms; %d pre-empted, %.3f ms in all off the processor; allocations median %lld, "
                 "90%% %lld, most %lld\n", ms.size(), at(ms, 0.5), at(ms, 0.9), at(ms, 0.99), ms.empty() ? 0.0 : ms.back(),
                 size_t(ms.end() - std::upper_bound(ms.begin(), ms.end(), 0.25)), preempted, offMs,
                 at(allocs, 0.5), at(allocs, 0.9), allocs.empty() ? 0LL : allocs.back());
    // The three longest and the three the thread ran longest in: when they began, how long
    // the thread ran in them, and what took it off.
    for (const auto* picked : {&open.longest, &open.busiest}) {
        if (picked == &open.busiest)
            std::fprintf(stderr, "  the holds it ran longest in%s:\n", g_tracing ? " (less the interrupts: its own time)" : "");
        // The picks are indices into open.holds, so that vector must keep the order it had when
        // Run chose them.
        for (const auto& [index, interrupts] : *picked) {
            const kv::LockHoldEntry& h = open.holds[index];
            std::fprintf(stderr, "  a hold of %.3f ms at %.1f ms ran %.3f ms of it; switches %ld voluntary, %ld involuntary; "
                         "%ld page faults; cpu %d, monotonic clock %.6f s\n",
                         std::chrono::duration<double, std::milli>(h.to - h.from).count(),
                         std::chrono::duration<double, std::milli>(h.from - open.start).count(), h.runningUs / 1000,
                         h.voluntary, h.involuntary, h.faults, h.cpu,
                         std::chrono::duration<double>(h.from.time_since_epoch()).count());
            // The order of `work` is that of ThisThreadsAllocations: allocations, frees, bytes,
            // then two times in nanoseconds. The bytes are therefore printed from work[2], ahead
            // of the frees in work[1].
            std::fprintf(stderr, "    allocator: %lld allocations (%lld bytes), %lld frees, %.3f ms in them, "
                         "%.3f ms in calls over 20 us\n",
                         h.work[0], h.work[2], h.work[1], double(h.work[3]) / 1e6, double(h.work[4]) / 1e6);
            if (!interrupts.text.empty())
                std::fprintf(stderr, "    %s; its own %.3f ms\n", interrupts.text.c_str(),
                             std::max(0.0, h.runningUs / 1000 - interrupts.ms));
            // Writes straight to descriptor 2; stderr is unbuffered, so the frames land under the
            // line they belong to.
            if (h.frames && stacks) backtrace_symbols_fd(h.stack, h.frames, 2);
        }
    }
    for (const std::string& sample : open.samples) std::fprintf(stderr, "%s", sample.c_str());
}

// Which threads held the lock during the open run's slowest call.
void PrintHoldsInSlowestCall(const Result& open, bool stacks) {
    // Run sorts the calls slowest first, so the front is the slowest; the run must have kept at
    // least one.
    const Result::Call& c = open.slowest.front();
    std::fprintf(stderr, "holds during the slowest open call (%.2f ms from %.1f ms; audio tid %d, window tid %d):\n",
                 c.ms, c.startMs, open.audioTid, open.windowTid);
    for (const kv::LockHoldEntry& h : open.holds) {
        const double a = std::chrono::duration<double, std::milli>(h.from - open.start).count();
        const double b = std::chrono::duration<double, std::milli>(h.to - open.start).count();
        // Keeps holds of whichever thread that touch the call or its surroundings, 3 ms before and
        // 1 ms after. For a call from 100 to 105 ms, a hold that ended at 96 or began at 107 is
        // left out.
        if (b < c.startMs - 3 || a > c.startMs + c.ms + 1) continue;
        std::fprintf(stderr, "  tid %d %-15s cpu %d %8.3f .. %8.3f (%.3f ms)\n", h.tid, h.name, h.cpu, a, b, b - a);
        if (h.frames && stacks) backtrace_symbols_fd(h.stack, h.frames, 2);
    }
}

}  // namespace

// Both results must come from finished runs, since Run fills in the picks, interrupts and samples
// at its end.
void PrintDetail(const Result& open, const Result& closed, bool stacks) {
    PrintSlowestCalls(open, closed);
    PrintWindowHolds(open, stacks);
    PrintHoldsInSlowestCall(open, stacks);
}

}  // namespace panelbench
