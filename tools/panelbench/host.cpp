// kv_panelbench's host (panelbench.h): it plays 512-frame blocks at 44.1 kHz in real time on its
// audio thread, timing every process call, and idles the editor every 15 ms on its window thread.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include "plugin/PluginEditor.h"
#include "plugin/VstPlugin.h"
#include "tools/panelbench/panelbench.h"
#ifdef KV_LOCK_HOLDS
#include "tools/panelbench/detail.h"
#include "tools/panelbench/interrupts.h"
#endif

// Last: Xlib defines names (Status, None, Bool) that the window layer's headers use.
#include <X11/Xlib.h>

namespace panelbench {

// Above 0, Run asks for SCHED_FIFO at this priority for its audio thread; 0 leaves the normal
// policy. Set it before a run, as the thread reads it when it starts.
int g_audioPriority = 0;
namespace {

// Answers the plug-in's questions about the host: the VST version (2.4), the sample rate and the
// block size. Other requests get 0, which stands for not handled.
VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetSampleRate) return VstIntPtr(kRate);
    if (opcode == audioMasterGetBlockSize) return kFrames;
    return 0;
}

}  // namespace

// The open pass's host window id in decimal, for xdotool's command lines. RunRow sets it anew for
// each row.
std::string g_xdoWindow;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs xdotool with the words of `args`, its output dropped. Spawned, not forked: a fork copies
// this process's page tables and marks its memory copy-on-write, which the audio and window
// threads would then pay for in faults, as they would not in a host.
void Xdo(const std::string& args) {
    // Words are split at spaces, with no quoting, so an argument cannot contain a space:
    // "mousemove 8 8" gives xdotool three arguments. Doubled spaces add no empty word.
    std::vector<std::string> words{"xdotool"};
    for (size_t at = 0; at < args.size();) {
        const size_t end = std::min(args.find(' ', at), args.size());
        if (end > at) words.push_back(args.substr(at, end - at));
        at = end + 1;
    }
    // Points into the strings of `words`, which must not change from here until the spawn; the
    // null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", &files, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waits for xdotool to finish, so that a following command or Sleep starts after it, and
        // no zombie is left. A wait broken off by a signal is taken up again.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&files);
}

#ifdef KV_LOCK_HOLDS
// The calling thread's time waiting on a run queue so far, in ms.
double RunQueueMs() {
    // The second figure is the time spent runnable but waiting, in nanoseconds. "thread-self"
    // means the caller, so the thread being measured must call this itself. An unreadable file
    // answers 0.
    FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return 0;
    unsigned long long run = 0, wait = 0;
    if (std::fscanf(f, "%llu %llu", &run, &wait) != 2) wait = 0;
    std::fclose(f);
    return double(wait) / 1e6;
}
#endif

// Plays in real time for `seconds`, the editor open in `host` when given, while `user` (on its own
// thread) plays the user's part.
Result Run(CVstPlugin* plugin, Display* display, Window host, double seconds, UserPart user, HostPart hostPart) {
    AEffect* e = plugin->getAeffect();
    // The rate and block size are set while the plug-in is still switched off; effMainsChanged
    // with 1 then starts it, before the editor opens and the audio thread plays.
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, float(kRate));
    e->dispatcher(e, effSetBlockSize, 0, kFrames, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    if (host) e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0.f);
    Result r;
    std::atomic<bool> stop{false};
    // The zero point of the calls, idles and samples, which lets their times be compared with one
    // another.
    const auto runStart = Clock::now();
    (void)runStart;
#ifdef KV_LOCK_HOLDS
    r.windowTid = int(gettid());
#endif
    // The audio thread writes its own fields of `r` (the calls and their worst figures) while this
    // thread writes the idle ones, without a lock. This thread reads the audio fields after the
    // join.
    std::thread audio([&] {
#ifdef KV_LOCK_HOLDS
        r.audioTid = int(gettid());
#endif
        if (g_audioPriority > 0) {
            sched_param fifo{};
            fifo.sched_priority = g_audioPriority;
            // Returns the error instead of setting errno. Without the right to real-time
            // scheduling the run goes on at the normal policy, and the message says so.
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0)
                std::fprintf(stderr, "kv_panelbench: the audio thread may not run at SCHED_FIFO %d: it plays at the normal policy\n",
                             g_audioPriority);
        }
        std::vector<float> in(size_t(kFrames) * 2, 0.f), out(size_t(kFrames) * 8, 0.f);
        float* ins[2] = {in.data(), in.data() + kFrames};
        float* outs[8];
        // The channels lie one after another in a single buffer: with 512 frames, channel 3 starts
        // at sample 1536.
        for (int c = 0; c < 8; c++) outs[c] = out.data() + c * kFrames;
        const auto block = std::chrono::duration<double>(kFrames / kRate);
        auto next = Clock::now();
        while (!stop.load()) {
#ifdef KV_LOCK_HOLDS
            // These readings are taken outside t0 and the end of the timing, so their own cost
            // stays out of the call's milliseconds. The lock waits taken here are dropped, leaving
            // those of this call for the second take.
            rusage u0, u1;
            const double q0 = RunQueueMs();
            const int cpu = sched_getcpu();
            getrusage(RUSAGE_THREAD, &u0);
            kv::TakeThisThreadsLockWaits();
#endif
            const auto t0 = Clock::now();
            e->processReplacing(e, ins, outs, kFrames);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
#ifdef KV_LOCK_HOLDS
            getrusage(RUSAGE_THREAD, &u1);
            // The values follow the order of Result::Call's fields. The idle overlap and the
            // interrupts start empty and are filled in after the run.
            Result::Call c{std::chrono::duration<double, std::milli>(t0 - runStart).count(), ms,
                           kv::TakeThisThreadsLockWaits(),
                           u1.ru_minflt - u0.ru_minflt, u1.ru_majflt - u0.ru_majflt,
                           u1.ru_nvcsw - u0.ru_nvcsw, u1.ru_nivcsw - u0.ru_nivcsw, RunQueueMs() - q0, 0, cpu, {}};
            r.slowest.push_back(c);
            std::sort(r.slowest.begin(), r.slowest.end(), [](const Result::Call& a, const Result::Call& b) { return a.ms > b.ms; });
            // Keeps the six slowest calls: a seventh pushes out the shortest, which the sort has
            // put last.
            if (r.slowest.size() > 6) r.slowest.pop_back();
#endif
            r.worstMs = std::max(r.worstMs, ms);
            r.over10 += ms > 10;
            r.calls++;
            // The deadline moves on by one block (512 / 44100 s, about 11.6 ms) from the last
            // deadline, not from now. After a call of 30 ms the next two start without a pause,
            // and the thread is back on time by the one after.
            next += std::chrono::duration_cast<Clock::duration>(block);
            std::this_thread::sleep_until(next);
        }
    });
#ifdef KV_LOCK_HOLDS
    std::atomic<bool> samplingDone{false};
    std::thread sampler;
    // pthread_self() is the window thread here, the one whose stack the sampler asks for.
    if (g_sampleHolds && host) sampler = SampleHolds(samplingDone, pthread_self(), r.windowTid, runStart, r.samples);
#endif
    std::atomic<bool> userDone{false};
    std::thread person;
    // The user's part must return soon after userDone turns true, because the run waits for it
    // below.
    if (user) person = std::thread([&] { user(userDone); });
#ifdef KV_LOCK_HOLDS
    // Dropped, so that the longest hold taken after the loop leaves out what opening the editor
    // cost.
    kv::TakeThisThreadsLongestHold();
    r.timed = true;
#endif
    const auto idlesStart = Clock::now();
    const auto end = idlesStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        if (host) {
            const auto idle0 = Clock::now();
#ifdef KV_LOCK_HOLDS
            const double i0 = std::chrono::duration<double, std::milli>(Clock::now() - runStart).count();
            e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
            r.idles.emplace_back(i0, std::chrono::duration<double, std::milli>(Clock::now() - runStart).count());
#else
            e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
#endif
            const double idleMs = std::chrono::duration<double, std::milli>(Clock::now() - idle0).count();
            r.idleCalls++;
            r.idleMs += idleMs;
            r.idleWorstMs = std::max(r.idleWorstMs, idleMs);
            if (hostPart) hostPart(plugin, host, r.idleCalls);
            // The host's own events are read and thrown away so that they do not pile up. XPending
            // is asked first because XNextEvent would block on an empty queue.
            while (display && XPending(display)) {
                XEvent ev;
                XNextEvent(display, &ev);
            }
        }
        // The pause follows the work, so idles start kIdleMs plus the work's length apart: with 15
        // ms and an idle of 3 ms, about 18 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
    }
    r.runMs = std::chrono::duration<double, std::milli>(Clock::now() - idlesStart).count();
    // Read before effEditClose below, while the editor's window can still be asked.
    if (host)
        if (auto* editor = static_cast<CVstEditor*>(plugin->getEditor()))
            if (CSchematicWnd* window = editor->GetWindow()) r.framesShown = window->AsidePresented();
#ifdef KV_LOCK_HOLDS
    r.hold = kv::TakeThisThreadsLongestHold();
#endif
    // The user's part ends first and the audio thread last, so the sound keeps playing through the
    // last of the user's actions.
    userDone = true;
    if (person.joinable()) person.join();
#ifdef KV_LOCK_HOLDS
    samplingDone = true;
    if (sampler.joinable()) sampler.join();
#endif
    stop = true;
    audio.join();
#ifdef KV_LOCK_HOLDS
    r.holds = kv::LockHoldsSince(runStart);
    r.start = runStart;
    std::vector<size_t> window;
    for (size_t k = 0; k < r.holds.size(); k++)
        if (r.holds[k].tid == r.windowTid) window.push_back(k);
    // Read from the kernel's trace now: the next run clears it.
    auto pick = [&](auto measure, std::vector<std::pair<size_t, Interrupts>>& out) {
        // Sorts the indices, not r.holds, so picks already stored stay valid when the second pick
        // sorts by another measure.
        std::sort(window.begin(), window.end(), [&](size_t a, size_t b) { return measure(r.holds[a]) > measure(r.holds[b]); });
        for (size_t k = 0; k < std::min<size_t>(3, window.size()); k++)
            out.emplace_back(window[k], InterruptsIn(r.holds[window[k]].cpu, r.holds[window[k]].from, r.holds[window[k]].to));
    };
    pick([](const kv::LockHoldEntry& h) { return (h.to - h.from).count(); }, r.longest);
    pick([](const kv::LockHoldEntry& h) { return h.runningUs; }, r.busiest);
    // Rebuilds the call's start and end from its milliseconds since runStart. The interrupts are
    // looked up on the processor the call began on.
    for (Result::Call& c : r.slowest) {
        const Clock::time_point from = runStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(c.startMs));
        c.interrupts = InterruptsIn(c.cpu, from, from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(c.ms)));
    }
    // Adds the time each idle shares with the call: a call from 100 to 105 ms and an idle from 103
    // to 110 share 2 ms. Where they do not meet the difference is negative and counts as 0.
    for (Result::Call& c : r.slowest)
        for (const auto& idle : r.idles)
            c.idleOverlapMs += std::max(0.0, std::min(idle.second, c.startMs + c.ms) - std::max(idle.first, c.startMs));
#endif
    if (host) e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    return r;
}

// Plays the row twice, first with the editor open and then closed, with a new plug-in each time.
// Answers false when the design cannot be installed, which may leave the results unfilled.
bool RunRow(const Row& row, Display* display, const std::string& folder, double seconds, Result* open, Result* closed) {
    for (int pass = 0; pass < 2; pass++) {
        if (!row.install(folder)) return false;
        CVstEditor::ResetProcessRect();
        std::unique_ptr<CVstPlugin> plugin(new CVstPlugin(Host, 1, 1));
        Window host = 0;
        if (pass == 0) {
            host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
            XStoreName(display, host, "kv_panelbench");
            XMapWindow(display, host);
            // Makes sure the server has the window before the plug-in and xdotool refer to it by
            // its id.
            XSync(display, False);
            g_xdoWindow = std::to_string(host);
        }
#ifdef KV_LOCK_HOLDS
        // Run reads the trace at its end, so clearing it here leaves the interrupts of this pass.
        ClearInterruptTrace();
#endif
        *(pass == 0 ? open : closed) =
            Run(plugin.get(), display, host, seconds, pass == 0 ? row.user : nullptr, pass == 0 ? row.hostPart : nullptr);
        // The plug-in goes before the window its editor was opened in.
        plugin.reset();
        if (host) {
            XDestroyWindow(display, host);
            XSync(display, False);
        }
    }
    return true;
}

}  // namespace panelbench
