// kv_panelbench: how long the audio thread waits for the panel. A host plays 512-frame blocks at
// 44.1 kHz in real time on its audio thread, timing every process call, while its window thread
// idles the editor every 15 ms, on busy panels: a Timer redrawing 20 rounded rectangles and 20
// texts every 20 ms, the same with two scopes of 2,048 points, then with 300-character texts and
// two scopes of 50,000 points; the example synth idle and with its Cutoff knob dragged (XTest);
// a panel button that opens a Message Box, a File Dialog or a Colour Dialog, clicked and the box
// closed again (xdotool). Each row runs with the editor open and then closed; a row prints the
// worst process call, the calls over 10 ms, and, in the build with KV_LOCK_HOLDS, the window
// thread's longest hold of the engine lock (with the stack that let the longest go, --stacks).
// --detail (that build too) prints the slowest calls of each run with what the audio thread met in
// them: its waits for the engine lock and the thread that held it, its page faults, its context
// switches and its time runnable on a run queue, and every hold of the lock meanwhile (with
// --stacks, the stack of those over 0.5 ms, or of all with KV_HOLD_STACKS=1 in the environment),
// and the window thread's holds: their spread, their allocations (allocs.cpp counts them), and
// the longest with what the thread did in them.
// --interrupts (with --detail, as root) turns the kernel's trace of interrupts on for the run and
// gives, for the window thread's longest holds and the slowest calls, the interrupts that ran on
// their processor meanwhile: a kernel without interrupt time accounting counts them as the
// thread's running time, and on a virtual machine a timer interrupt can take a millisecond. The
// trace's settings are put back at the end.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" kv_panelbench [--seconds S] [--stacks] [--detail [--interrupts]] [--rows a,b]
//   kv_panelbench --write-design FILE   (the busiest panel as a design file, for kvmkplugin)
//   kv_panelbench --stalls SECONDS      (the machine's own stalls, for comparison: MeasureStalls)
//   kv_panelbench --sleep-cost          (what a sleep costs the next work: MeasureSleepCost)
//
// Needs an X display, with XTest for the knob row and xdotool for the dialog rows. The design files of the example
// come from kvmkdesign (the path is built in).
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "platform/win/sync.h"
#include "plugin/PluginEditor.h"
#include "plugin/VstPlugin.h"
#include "tools/designfile/designfile.h"
#ifdef KV_LOCK_HOLDS
#include "tools/panelbench/allocs.h"
#endif

// Last: Xlib defines names (Status, None, Bool) that the window layer's headers use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;
const int kFrames = 512;
const double kRate = 44100;
const int kIdleMs = 15;

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetSampleRate) return VstIntPtr(kRate);
    if (opcode == audioMasterGetBlockSize) return kFrames;
    return 0;
}

// ---- designs ----

class Design {
public:
    Design() : m_synth(new CSynth()) {
        m_module = static_cast<CInstCustom*>(CreateComponent(m_synth, m_synth->m_pRootModule, 1, 10, 10));
        m_synth->m_pRootModule->GetSchematic()->AddComponent(m_module);
    }
    ~Design() { delete m_synth; }
    CInstBase* Put(short type) {
        CInstBase* c = CreateComponent(m_synth, m_module, type, BYTE(m_next++ % 250), 2);
        if (!c) {
            std::fprintf(stderr, "kv_panelbench: no component of type %d\n", type);
            std::exit(2);
        }
        m_module->GetSchematic()->AddComponent(c);
        return c;
    }
    CInstBase* Val(short type, const std::string& text) {
        CInstBase* c = Put(type);
        CStringArray values;
        values.Add(text.c_str());
        c->SetValueStrings(values);
        return c;
    }
    void Link(CInstBase* from, int out, CInstBase* to, int in) {
        m_module->CreateLink(from, to, out, in);
        CSchematic* s = m_module->GetSchematic();
        CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
        link->m_pOut->OnLinksChanged();
        link->m_pIn->OnLinkAttached();
    }
    // The next part of the panel's view chain.
    void Chain(CInstBase* part) {
        Link(m_view, 0, part, 0);
        m_view = part;
    }
    void Start(CInstBase* gui) { m_view = gui; }
    CInstCustom* module() const { return m_module; }

private:
    CSynth* m_synth;
    CInstCustom* m_module;
    CInstBase* m_view = nullptr;
    int m_next = 2;
};

const short kMonoIn = 75, kMonoOut = 76, kModuleGui = 16, kRedraw = 132, kRoundRect = 53, kText = 96, kTimer = 327,
            kAfterLoad = 258, kGraphCreate = 182, kGraphLines = 163, kPen = 214, kString = 88, kInt = 29,
            kFloat = 11, kMouseArea = 65, kMouseLDown = 89;

std::string Area(float x, float y, float w, float h) {
    char text[64];
    std::snprintf(text, sizeof text, "%g,%g,%g,%g", x, y, w, h);
    return text;
}

// Installs the design as the plug-in file that the next CVstPlugin reads.
void Install(CInstCustom* module) {
    CPluginHeader header;
    header.uniqueId = "KvPb";
    header.zoom = 8.f;
    header.numParams = 1;
    header.effectName = "Panel bench";
    InstallPluginDesign(header, *module);
}

// A busy panel: 20 rounded rectangles and 20 texts of `textLength` characters, and scopes of
// `scopePoints` points each, redrawn by a Timer every 20 ms (started after the load).
void BuildBusy(Design& d, int textLength, int scopes, int scopePoints) {
    d.Link(d.Put(kMonoIn), 0, d.Put(kMonoOut), 0);
    CInstBase* gui = d.Put(kModuleGui);
    CInstBase* redraw = d.Put(kRedraw);
    d.Link(gui, 0, redraw, 0);
    d.Start(redraw);
    CInstBase* timer = d.Put(kTimer);
    d.Link(d.Val(kInt, "20"), 0, timer, 0);
    d.Link(d.Put(kAfterLoad), 0, timer, 1);
    d.Link(timer, 0, redraw, 1);
    const std::string text(size_t(textLength), 'k');
    for (int i = 0; i < 20; i++) {
        const float x = float(i % 5) * 8 + 0.5f, y = float(i / 5) * 4 + 0.5f;
        CInstBase* rect = d.Put(kRoundRect);
        d.Link(d.Val(kString, Area(x, y, 7, 3)), 0, rect, 1);
        d.Link(d.Val(kString, "(255:" + std::to_string(40 + 9 * i) + ":90:120)"), 0, rect, 2);
        d.Chain(rect);
        CInstBase* label = d.Put(kText);
        d.Link(d.Val(kString, Area(x, y, 7, 3)), 0, label, 1);
        d.Link(d.Val(kString, "(255:240:240:240)"), 0, label, 2);
        d.Link(d.Val(kString, text), 0, label, 3);
        d.Chain(label);
    }
    for (int s = 0; s < scopes; s++) {
        CInstBase* graph = d.Put(kGraphCreate);
        d.Link(d.Val(kInt, std::to_string(scopePoints)), 0, graph, 0);
        CInstBase* lines = d.Put(kGraphLines);
        d.Link(graph, 0, lines, 1);
        d.Link(d.Val(kString, Area(0.5f, 16.5f + 6 * float(s), 39, 5)), 0, lines, 2);
        CInstBase* pen = d.Put(kPen);
        d.Link(d.Val(kString, "(255:250:220:60)"), 0, pen, 0);
        d.Link(d.Val(kFloat, "0.15"), 0, pen, 1);
        d.Link(pen, 0, lines, 3);
        d.Chain(lines);
    }
    d.module()->SetSize(42, 30);
    d.module()->UpdateBoxSize();
}

// A panel whose button (squares 1,1 to 9,5) opens the box of the type.
void BuildBoxButton(Design& d, short boxType) {
    d.Link(d.Put(kMonoIn), 0, d.Put(kMonoOut), 0);
    CInstBase* gui = d.Put(kModuleGui);
    CInstBase* redraw = d.Put(kRedraw);
    d.Link(gui, 0, redraw, 0);
    d.Start(redraw);
    CInstBase* face = d.Put(kRoundRect);
    d.Link(d.Val(kString, Area(1, 1, 8, 4)), 0, face, 1);
    d.Link(d.Val(kString, "(255:90:90:100)"), 0, face, 2);
    d.Chain(face);
    CInstBase* mouse = d.Put(kMouseArea);
    d.Link(d.Val(kString, Area(1, 1, 8, 4)), 0, mouse, 1);
    d.Chain(mouse);
    CInstBase* press = d.Put(kMouseLDown);
    d.Link(mouse, 0, press, 0);
    d.Link(press, 2, d.Put(boxType), 0);
    d.module()->SetSize(12, 8);
    d.module()->UpdateBoxSize();
}

bool InstallExample(const std::string& folder) {
    const std::string file = folder + "/example.bin";
    if (std::system((std::string(KV_MKDESIGN) + " --out " + file + " >/dev/null").c_str()) != 0) return false;
    CSynth synth;
    std::string error;
    CInstCustom* module = kvtools::LoadDesignFile(synth, file, error);
    if (!module) {
        std::fprintf(stderr, "kv_panelbench: %s\n", error.c_str());
        return false;
    }
    Install(module);
    unlink(file.c_str());
    return true;
}

// ---- the host ----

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

std::string g_xdoWindow;
// Runs xdotool with the words of `args`, its output dropped. Spawned, not forked: a fork copies
// this process's page tables and marks its memory copy-on-write, which the audio and window
// threads would then pay for in faults, as they would not in a host.
void Xdo(const std::string& args) {
    std::vector<std::string> words{"xdotool"};
    for (size_t at = 0; at < args.size();) {
        const size_t end = std::min(args.find(' ', at), args.size());
        if (end > at) words.push_back(args.substr(at, end - at));
        at = end + 1;
    }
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
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&files);
}

#ifdef KV_LOCK_HOLDS
// The calling thread's time waiting on a run queue so far, in ms.
double RunQueueMs() {
    FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return 0;
    unsigned long long run = 0, wait = 0;
    if (std::fscanf(f, "%llu %llu", &run, &wait) != 2) wait = 0;
    std::fclose(f);
    return double(wait) / 1e6;
}
#endif

#ifdef KV_LOCK_HOLDS
// --interrupts: the kernel's trace of interrupts (tracefs, root), on the monotonic clock, so that
// a long hold can be told apart from the time the kernel took from its thread in interrupts.
// Without interrupt time accounting in the kernel, that time counts as the thread's running time.
const char* g_tracing = nullptr;  // tracefs, when the trace is on
// The trace's settings as they were, put back at the end: the clock, the buffer's size, the events
// on (a line each) and whether it was on.
struct TraceSettings {
    std::string clock, bufferKb, events, on;
} g_savedTrace;

std::string ReadText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

bool WriteTo(const std::string& path, const std::string& text, bool append = false) {
    const int fd = open(path.c_str(), O_WRONLY | (append ? O_APPEND : O_TRUNC));
    if (fd < 0) return false;
    const bool ok = text.empty() || write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && ok;
}

bool StartInterruptTrace() {
    for (const char* dir : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
        const std::string d = dir;
        const std::string clocks = ReadText(d + "/trace_clock");
        // "local global counter [mono] ...": the clock in use is in brackets.
        const size_t from = clocks.find('['), to = clocks.find(']');
        if (from == std::string::npos || to == std::string::npos) continue;
        g_savedTrace = {clocks.substr(from + 1, to - from - 1), ReadText(d + "/buffer_size_kb"),
                        ReadText(d + "/set_event"), ReadText(d + "/tracing_on")};
        if (!WriteTo(d + "/tracing_on", "0") || !WriteTo(d + "/trace_clock", "mono") || !WriteTo(d + "/set_event", ""))
            continue;
        WriteTo(d + "/buffer_size_kb", "32768");
        bool any = false;
        for (const char* e : {"irq:irq_handler_entry", "irq:irq_handler_exit", "irq:softirq_entry", "irq:softirq_exit",
                              "irq_vectors:local_timer_entry", "irq_vectors:local_timer_exit",
                              "irq_vectors:call_function_entry", "irq_vectors:call_function_exit",
                              "irq_vectors:call_function_single_entry", "irq_vectors:call_function_single_exit",
                              "irq_vectors:reschedule_entry", "irq_vectors:reschedule_exit",
                              "irq_vectors:irq_work_entry", "irq_vectors:irq_work_exit"}) {
            any |= WriteTo(d + "/set_event", e, true);
        }
        if (!any || !WriteTo(d + "/trace", "") || !WriteTo(d + "/tracing_on", "1")) continue;
        g_tracing = dir;
        return true;
    }
    return false;
}

void StopInterruptTrace() {
    if (!g_tracing) return;
    const std::string d = g_tracing;
    WriteTo(d + "/tracing_on", "0");
    WriteTo(d + "/set_event", "");
    size_t at = 0;
    while (at < g_savedTrace.events.size()) {
        const size_t end = std::min(g_savedTrace.events.find('\n', at), g_savedTrace.events.size());
        if (end > at) WriteTo(d + "/set_event", g_savedTrace.events.substr(at, end - at), true);
        at = end + 1;
    }
    WriteTo(d + "/trace", "");
    WriteTo(d + "/trace_clock", g_savedTrace.clock);
    // "1408" or "7 (expanded: 1408)" before the buffer is first used.
    const std::string kb = g_savedTrace.bufferKb.substr(g_savedTrace.bufferKb.rfind(' ') + 1);
    WriteTo(d + "/buffer_size_kb", std::to_string(std::atol(kb.c_str())));
    WriteTo(d + "/tracing_on", g_savedTrace.on.empty() ? "1" : g_savedTrace.on.substr(0, 1));
    g_tracing = nullptr;
}

void ClearInterruptTrace() {
    if (g_tracing) WriteTo(std::string(g_tracing) + "/trace", "");
}

// The interrupts that ran on `cpu` between `from` and `to` (nested ones counted once).
Interrupts InterruptsIn(int cpu, Clock::time_point from, Clock::time_point to) {
    if (!g_tracing || cpu < 0) return {};
    const double a = std::chrono::duration<double>(from.time_since_epoch()).count();
    const double b = std::chrono::duration<double>(to.time_since_epoch()).count();
    FILE* f = std::fopen((std::string(g_tracing) + "/per_cpu/cpu" + std::to_string(cpu) + "/trace").c_str(), "r");
    if (!f) return {};
    struct Span {
        double from, to;
        std::string what;
    };
    std::vector<std::pair<std::string, double>> begun;  // kind (with its irq or action) and when it began
    std::vector<Span> spans;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#') continue;
        // "<task>-<pid> [003] d.h1. 37600.752337: local_timer_entry: vector=236"
        const char* bracket = std::strstr(line, "] ");
        if (!bracket) continue;
        const char* p = bracket + 2;
        while (*p && *p != ' ') p++;  // the flags
        char* end = nullptr;
        const double t = std::strtod(p, &end);
        if (end == p || std::strncmp(end, ": ", 2)) continue;
        if (t > b + 0.01) break;
        std::string event(end + 2), args;
        const size_t colon = event.find(':');
        if (colon == std::string::npos) continue;
        args = event.substr(colon + 1);
        event.resize(colon);
        args.erase(std::remove(args.begin(), args.end(), '\n'), args.end());
        // The irq's number or the softirq's name tells nested kinds apart.
        std::string which;
        const size_t key = args.find(event.compare(0, 7, "softirq") == 0 ? "action=" : "irq=");
        if (key != std::string::npos && event.compare(0, 5, "local") != 0)
            which = args.substr(key, args.find_first_of(" ]", key) - key);
        const bool entry = event.size() > 6 && event.compare(event.size() - 6, 6, "_entry") == 0;
        const bool exit = event.size() > 5 && event.compare(event.size() - 5, 5, "_exit") == 0;
        if (!entry && !exit) continue;
        const std::string kind = event.substr(0, event.size() - (entry ? 6 : 5)) + (which.empty() ? "" : " " + which);
        if (entry) {
            begun.emplace_back(kind, t);
            continue;
        }
        for (size_t k = begun.size(); k-- > 0;)
            if (begun[k].first == kind) {
                const double s = std::max(a, begun[k].second), e = std::min(b, t);
                if (e > s) spans.push_back({s, e, kind});
                begun.erase(begun.begin() + long(k));
                break;
            }
    }
    std::fclose(f);
    // The time covered, nested interrupts counted once.
    std::vector<Span> byStart = spans;
    std::sort(byStart.begin(), byStart.end(), [](const Span& x, const Span& y) { return x.from < y.from; });
    double covered = 0, reach = a;
    for (const Span& s : byStart) {
        if (s.to > reach) covered += s.to - std::max(s.from, reach);
        reach = std::max(reach, s.to);
    }
    std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.to - x.from > y.to - y.from; });
    char text[128];
    std::snprintf(text, sizeof text, "interrupts on cpu %d in it: %zu, %.3f ms in all", cpu, spans.size(), covered * 1000);
    std::string out = text;
    for (size_t k = 0; k < std::min<size_t>(3, spans.size()); k++) {
        std::snprintf(text, sizeof text, "%s %s %.3f ms", k ? "," : ";", spans[k].what.c_str(), (spans[k].to - spans[k].from) * 1000);
        out += text;
    }
    return {covered * 1000, out};
}
#endif

#ifdef KV_LOCK_HOLDS
bool g_sampleHolds = false;
void* g_signalStack[24];
std::atomic<int> g_signalFrames{-1};
void TakeStack(int) { g_signalFrames.store(backtrace(g_signalStack, 24)); }


// Looks at the window thread while it holds the engine lock: KV_PANELBENCH_SAMPLE_US into a hold,
// once a hold.
void SampleLongHolds(std::atomic<bool>& stop, pthread_t window, int windowTid, Clock::time_point start,
                     std::vector<std::string>& out) {
    unsigned last = 0;
    const std::string task = "/proc/self/task/" + std::to_string(windowTid);
    const long long startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    const long long point = std::atoll(getenv("KV_PANELBENCH_SAMPLE_US")) * 1000;
    while (!stop.load()) {
        const kv::LockHoldNow h = kv::CurrentLockHold();
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        if (h.tid == windowTid && h.serial != last && now - h.sinceNs > point) {
            last = h.serial;
            g_signalFrames.store(-1);
            pthread_kill(window, SIGPROF);
            while (g_signalFrames.load() < 0 && !stop.load()) __builtin_ia32_pause();
            const kv::LockHoldNow after = kv::CurrentLockHold();
            const bool inIt = after.serial == h.serial && after.tid == windowTid;
            const std::string stat = ReadText(task + "/stat");
            const std::string kernel = inIt ? ReadText(task + "/stack") : std::string();
            // The state and the user and system ticks (fields 3, 14 and 15 of stat).
            std::string fields;
            const size_t close = stat.rfind(')');
            if (close != std::string::npos) {
                std::vector<std::string> f;
                for (size_t at = close + 2; at < stat.size();) {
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
                char** names = backtrace_symbols(g_signalStack, frames);
                sample += "  user:\n";
                for (int i = 0; i < frames; i++) sample += std::string("    ") + (names ? names[i] : "?") + "\n";
                std::free(names);
            }
            out.push_back(sample);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}
#endif

// Plays in real time for `seconds`, the editor open in `host` when given, while `user` (on its own
// thread) plays the user's part.
Result Run(CVstPlugin* plugin, Display* display, Window host, double seconds, std::function<void(std::atomic<bool>&)> user) {
    AEffect* e = plugin->getAeffect();
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, float(kRate));
    e->dispatcher(e, effSetBlockSize, 0, kFrames, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    if (host) e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0.f);
    Result r;
    std::atomic<bool> stop{false};
    const auto runStart = Clock::now();
    (void)runStart;
#ifdef KV_LOCK_HOLDS
    r.windowTid = int(gettid());
#endif
    std::thread audio([&] {
#ifdef KV_LOCK_HOLDS
        r.audioTid = int(gettid());
#endif
        std::vector<float> in(size_t(kFrames) * 2, 0.f), out(size_t(kFrames) * 8, 0.f);
        float* ins[2] = {in.data(), in.data() + kFrames};
        float* outs[8];
        for (int c = 0; c < 8; c++) outs[c] = out.data() + c * kFrames;
        const auto block = std::chrono::duration<double>(kFrames / kRate);
        auto next = Clock::now();
        while (!stop.load()) {
#ifdef KV_LOCK_HOLDS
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
            Result::Call c{std::chrono::duration<double, std::milli>(t0 - runStart).count(), ms,
                           kv::TakeThisThreadsLockWaits(),
                           u1.ru_minflt - u0.ru_minflt, u1.ru_majflt - u0.ru_majflt,
                           u1.ru_nvcsw - u0.ru_nvcsw, u1.ru_nivcsw - u0.ru_nivcsw, RunQueueMs() - q0, 0, cpu, {}};
            r.slowest.push_back(c);
            std::sort(r.slowest.begin(), r.slowest.end(), [](const Result::Call& a, const Result::Call& b) { return a.ms > b.ms; });
            if (r.slowest.size() > 6) r.slowest.pop_back();
#endif
            r.worstMs = std::max(r.worstMs, ms);
            r.over10 += ms > 10;
            r.calls++;
            next += std::chrono::duration_cast<Clock::duration>(block);
            std::this_thread::sleep_until(next);
        }
    });
#ifdef KV_LOCK_HOLDS
    std::atomic<bool> samplingDone{false};
    std::thread sampler;
    if (g_sampleHolds && host)
        sampler = std::thread([&, window = pthread_self(), tid = r.windowTid] { SampleLongHolds(samplingDone, window, tid, runStart, r.samples); });
#endif
    std::atomic<bool> userDone{false};
    std::thread person;
    if (user) person = std::thread([&] { user(userDone); });
#ifdef KV_LOCK_HOLDS
    kv::TakeThisThreadsLongestHold();
    r.timed = true;
#endif
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        if (host) {
#ifdef KV_LOCK_HOLDS
            const double i0 = std::chrono::duration<double, std::milli>(Clock::now() - runStart).count();
            e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
            r.idles.emplace_back(i0, std::chrono::duration<double, std::milli>(Clock::now() - runStart).count());
#else
            e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
#endif
            while (display && XPending(display)) {
                XEvent ev;
                XNextEvent(display, &ev);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
    }
#ifdef KV_LOCK_HOLDS
    r.hold = kv::TakeThisThreadsLongestHold();
#endif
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
        std::sort(window.begin(), window.end(), [&](size_t a, size_t b) { return measure(r.holds[a]) > measure(r.holds[b]); });
        for (size_t k = 0; k < std::min<size_t>(3, window.size()); k++)
            out.emplace_back(window[k], InterruptsIn(r.holds[window[k]].cpu, r.holds[window[k]].from, r.holds[window[k]].to));
    };
    pick([](const kv::LockHoldEntry& h) { return (h.to - h.from).count(); }, r.longest);
    pick([](const kv::LockHoldEntry& h) { return h.runningUs; }, r.busiest);
    for (Result::Call& c : r.slowest) {
        const Clock::time_point from = runStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(c.startMs));
        c.interrupts = InterruptsIn(c.cpu, from, from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(c.ms)));
    }
    for (Result::Call& c : r.slowest)
        for (const auto& idle : r.idles)
            c.idleOverlapMs += std::max(0.0, std::min(idle.second, c.startMs + c.ms) - std::max(idle.first, c.startMs));
#endif
    if (host) e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    return r;
}

struct Row {
    const char* key;
    const char* name;
    std::function<bool(const std::string& folder)> install;
    // The user's part with the editor open (null: none); the host window's id as a string.
    std::function<void(std::atomic<bool>& done)> user;
};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The user opens the box with a click on the button and closes it after a while, again and again.
void OpenAndCloseBoxes(std::atomic<bool>& done) {
    while (!done.load()) {
        Sleep(300);
        Xdo("mousemove --window " + g_xdoWindow + " 40 24 click 1");
        Sleep(600);
        Xdo("key Escape");
    }
}

// Keeps the calling thread on the processor it runs on now, and answers that processor.
int PinToThisProcessor() {
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
    return cpu;
}

// --stalls: the machine's own stalls, with nothing of ours running. A thread on one processor
// does nothing but read the clock; a gap between two readings over 0.5 ms in which the thread was
// not switched out is time the processor was taken from it unseen (on a virtual machine, the host
// running something else). The kernel may count it as the thread's running time, as it does
// within a hold of the lock. Prints each such gap (the first 20) and their sum.
int MeasureStalls(double seconds) {
    auto ns = [](clockid_t c) {
        timespec t;
        clock_gettime(c, &t);
        return t.tv_sec * 1000000000LL + t.tv_nsec;
    };
    auto switches = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u.ru_nvcsw + u.ru_nivcsw;
    };
    const int cpu = PinToThisProcessor();
    const long long end = ns(CLOCK_MONOTONIC) + (long long)(seconds * 1e9);
    long long last = ns(CLOCK_MONOTONIC), lastCpu = ns(CLOCK_THREAD_CPUTIME_ID);
    long switched = switches();
    int gaps = 0;
    double gapMs = 0, countedMs = 0, longestMs = 0;
    while (last < end) {
        const long long now = ns(CLOCK_MONOTONIC), nowCpu = ns(CLOCK_THREAD_CPUTIME_ID);
        if (now - last > 500000) {
            const long before = switched;
            switched = switches();
            if (switched == before) {
                const double ms = double(now - last) / 1e6, counted = double(nowCpu - lastCpu) / 1e6;
                gaps++;
                gapMs += ms;
                countedMs += counted;
                longestMs = std::max(longestMs, ms);
                if (gaps <= 20) std::printf("  a stall of %.3f ms, of it counted as the thread's running time %.3f ms\n", ms, counted);
            }
            last = ns(CLOCK_MONOTONIC);
            lastCpu = ns(CLOCK_THREAD_CPUTIME_ID);
            continue;
        }
        last = now;
        lastCpu = nowCpu;
    }
    std::printf("stalls over 0.5 ms on processor %d in %.0f s: %d, %.3f ms in all (longest %.3f ms), of it counted as "
                "running time %.3f ms\n", cpu, seconds, gaps, gapMs, longestMs, countedMs);
    return 0;
}

// What sleeping costs the next piece of work on this machine: a walk over scattered memory (2,048
// lines on 512 pages, in a random order, much as a paint read touches), timed right after the same
// walk and after the thread slept, on one processor. On a virtual machine a processor left idle
// for a millisecond may come back with its caches and address translations gone.
int MeasureSleepCost() {
    PinToThisProcessor();
    const int kPages = 512, kLines = 2048, kPage = 4096;
    char* block = static_cast<char*>(std::aligned_alloc(kPage, size_t(kPages) * kPage));
    if (!block) return 1;
    std::vector<char*> nodes;
    for (int i = 0; i < kLines; i++) nodes.push_back(block + (i % kPages) * kPage + (i / kPages) * 1024 + (i * 64) % 1024);
    std::srand(7);
    for (int i = kLines - 1; i > 0; i--) std::swap(nodes[i], nodes[std::rand() % (i + 1)]);
    for (int i = 0; i < kLines; i++) *reinterpret_cast<char**>(nodes[i]) = nodes[(i + 1) % kLines];
    auto walk = [&] {
        const Clock::time_point t0 = Clock::now();
        char* p = nodes[0];
        for (int i = 0; i < kLines; i++) p = *reinterpret_cast<char**>(p);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        return p == nodes[0] ? us : -1;  // the walk comes back to its start; the test keeps it
    };
    std::printf("a walk over %d lines on %d pages, on processor %d, in microseconds (median, 90%%, longest of 200):\n",
                kLines, kPages, sched_getcpu());
    for (double sleepMs : {0.0, 0.1, 1.0, 5.0, 15.0}) {
        std::vector<double> us;
        for (int k = 0; k < 200; k++) {
            walk();
            if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::microseconds(int(sleepMs * 1000)));
            us.push_back(walk());
        }
        std::sort(us.begin(), us.end());
        std::printf("  %s %5.1f ms: %7.1f %7.1f %7.1f\n", sleepMs > 0 ? "after sleeping" : "with no sleep, ", sleepMs,
                    us[us.size() / 2], us[us.size() * 9 / 10], us.back());
    }
    std::free(block);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 8;
    bool stacks = false, detail = false, interrupts = false;
    std::string only;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--stacks")) stacks = true;
        else if (!std::strcmp(argv[i], "--detail")) detail = true;
        else if (!std::strcmp(argv[i], "--interrupts")) interrupts = true;
        else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) only = std::string(",") + argv[++i] + ",";
        else if (!std::strcmp(argv[i], "--stalls") && i + 1 < argc) return MeasureStalls(std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--sleep-cost")) return MeasureSleepCost();
        else if (!std::strcmp(argv[i], "--write-design") && i + 1 < argc) {
            // The busiest panel as a design file, for kvmkplugin (a plug-in file for kvthreadhost).
            Design d;
            BuildBusy(d, 300, 2, 50000);
            CFile file;
            if (!file.Open(argv[++i], CFile::modeCreate | CFile::modeWrite)) return 1;
            CArchive ar(&file, CArchive::store, 4096);
            d.module()->Save(ar);
            ar.Close();
            file.Close();
            return 0;
        }
        else {
            std::fprintf(stderr,
                         "usage: kv_panelbench [--seconds S] [--stacks] [--detail [--interrupts]] [--rows KEY,...] | --write-design FILE\n"
                         "       kv_panelbench --stalls SECONDS | --sleep-cost\n"
                         "  rows: idle knob timer scopes bigscopes messagebox filedialog colourdialog\n");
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
    static_assert(panelbench::kAllocationFigures == kv::kThreadWork, "a hold keeps every allocation figure");
    kv::CountThreadWork(panelbench::ThisThreadsAllocations);
    panelbench::TimeAllocations(detail);
    // The look at long holds unwinds the window thread's stack in a signal handler, which adds to
    // the hold it looks at (the first unwinding through a library reads and sorts its tables): it
    // runs only when asked for.
    if (detail && getenv("KV_PANELBENCH_SAMPLE_US")) {
        g_sampleHolds = true;
        backtrace(g_signalStack, 24);  // loads the unwinder before a signal needs it
        struct sigaction a {};
        a.sa_handler = TakeStack;
        a.sa_flags = SA_RESTART;
        sigaction(SIGPROF, &a, nullptr);
    }
    if (detail && interrupts && !StartInterruptTrace()) {
        std::fprintf(stderr, "kv_panelbench: --interrupts needs the kernel's tracefs, writable (root)\n");
        return 2;
    }
#else
    (void)interrupts;
#endif
    auto busy = [](int text, int scopes, int points) {
        return [=](const std::string&) {
            Design d;
            BuildBusy(d, text, scopes, points);
            Install(d.module());
            return true;
        };
    };
    auto box = [](short type) {
        return [=](const std::string&) {
            Design d;
            BuildBoxButton(d, type);
            Install(d.module());
            return true;
        };
    };
    const std::vector<Row> rows = {
        {"idle", "example synth, idle", InstallExample, nullptr},
        {"knob", "example synth, Cutoff knob dragged", InstallExample,
         [](std::atomic<bool>& done) {
             // The knob's centre is at squares (15.5, 4.5), 8 pixels a square. The pointer moves
             // through XTest on a connection of this thread's own, a move every 10 ms as a mouse
             // gives them, not by spawning xdotool: under user-mode emulation a spawn is a fork of
             // the whole process, which stops every thread of it while the process is copied, and
             // a hold of the engine lock that such a stop catches lasts as long.
             Display* d = XOpenDisplay(nullptr);
             if (!d) return;
             const Window w = Window(std::stoul(g_xdoWindow));
             auto move = [&](int x, int y) {
                 int sx = 0, sy = 0;
                 Window child;
                 XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &sx, &sy, &child);
                 XTestFakeMotionEvent(d, DefaultScreen(d), sx, sy, CurrentTime);
                 XFlush(d);
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             };
             while (!done.load()) {
                 move(124, 36);
                 XTestFakeButtonEvent(d, 1, True, CurrentTime);
                 for (int k = 0; k < 20 && !done.load(); k++) move(124, 36 + (k < 10 ? -k : k - 20) * 3);
                 XTestFakeButtonEvent(d, 1, False, CurrentTime);
                 XFlush(d);
             }
             XCloseDisplay(d);
         }},
        {"timer", "20 rectangles + 20 texts, Timer 20 ms", busy(12, 0, 0), nullptr},
        {"scopes", "the same + two 2,048-point scopes", busy(12, 2, 2048), nullptr},
        {"bigscopes", "300-character texts, two 50,000-point scopes", busy(300, 2, 50000), nullptr},
        {"messagebox", "Message Box opened and closed", box(18), OpenAndCloseBoxes},
        {"filedialog", "File Dialog opened and closed", box(103), OpenAndCloseBoxes},
        {"colourdialog", "Colour Dialog opened and closed", box(171), OpenAndCloseBoxes},
    };
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("kv_panelbench: %d-frame blocks at %.0f Hz in real time (%.1f ms a block), editor idled every %d ms, "
                "%.0f s a run; load average %.2f %.2f %.2f\n\n",
                kFrames, kRate, 1000 * kFrames / kRate, kIdleMs, seconds, load[0], load[1], load[2]);
    std::printf("| panel | editor open: worst call | calls > 10 ms | window thread's longest lock hold (of it, running) | editor closed: worst call | calls > 10 ms |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        if (!only.empty() && only.find(std::string(",") + row.key + ",") == std::string::npos) continue;
        Result open, closed;
        for (int pass = 0; pass < 2; pass++) {
            if (!row.install(folder)) {
#ifdef KV_LOCK_HOLDS
                StopInterruptTrace();
#endif
                return 1;
            }
            CVstEditor::ResetProcessRect();
            std::unique_ptr<CVstPlugin> plugin(new CVstPlugin(Host, 1, 1));
            Window host = 0;
            if (pass == 0) {
                host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
                XStoreName(display, host, "kv_panelbench");
                XMapWindow(display, host);
                XSync(display, False);
                g_xdoWindow = std::to_string(host);
            }
#ifdef KV_LOCK_HOLDS
            ClearInterruptTrace();
#endif
            Result r = Run(plugin.get(), display, host, seconds, pass == 0 ? row.user : nullptr);
            (pass == 0 ? open : closed) = r;
            plugin.reset();
            if (host) {
                XDestroyWindow(display, host);
                XSync(display, False);
            }
        }
        char hold[64] = "(not timed)";
        if (open.timed)
            std::snprintf(hold, sizeof hold, "%.3f ms (%.3f)", open.hold.longestUs / 1000, open.hold.runningUs / 1000);
        std::printf("| %s | %.2f ms | %d of %ld | %s | %.2f ms | %d of %ld |\n", row.name, open.worstMs, open.over10,
                    open.calls, hold, closed.worstMs, closed.over10, closed.calls);
        std::fflush(stdout);
#ifdef KV_LOCK_HOLDS
        if (detail)
            for (const Result* res : {&open, &closed}) {
                std::fprintf(stderr, "slowest calls, editor %s:\n", res == &open ? "open" : "closed");
                for (const Result::Call& c : res->slowest) {
                    std::fprintf(stderr,
                                 "  at %8.1f ms: %.2f ms; %d waits, %.2f ms in all, longest %.2f ms (held by %s, cpu %d -> %d); "
                                 "faults %ld/%ld; switches %ld voluntary, %ld involuntary; run queue %.2f ms; idle overlap %.2f ms\n",
                                 c.startMs, c.ms, c.waits.waits, c.waits.waitedUs / 1000, c.waits.longestUs / 1000,
                                 c.waits.waits == 0 ? "-" : c.waits.holderTid == res->windowTid ? "window thread" : ("tid " + std::to_string(c.waits.holderTid)).c_str(), c.waits.cpuBefore, c.waits.cpuAfter, c.minflt,
                                 c.majflt, c.nvcsw, c.nivcsw, c.runQueueMs, c.idleOverlapMs);
                    if (!c.interrupts.text.empty()) std::fprintf(stderr, "    %s\n", c.interrupts.text.c_str());
                }
            }
        if (detail) {
            // The window thread's holds over the open run: how many, their spread, how many it was
            // pre-empted in, and their time off the processor (pre-empted, or the host's steal).
            std::vector<double> ms;
            std::vector<long long> allocs;
            int preempted = 0;
            double offMs = 0;
            for (const kv::LockHoldEntry& h : open.holds)
                if (h.tid == open.windowTid) {
                    ms.push_back(std::chrono::duration<double, std::milli>(h.to - h.from).count());
                    allocs.push_back(h.work[0]);
                    preempted += h.involuntary > 0;
                    offMs += std::max(0.0, ms.back() - h.runningUs / 1000);
                }
            std::sort(ms.begin(), ms.end());
            std::sort(allocs.begin(), allocs.end());
            auto at = [](const auto& v, double q) { return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * v.size()))]; };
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
                for (const auto& [index, interrupts] : *picked) {
                    const kv::LockHoldEntry& h = open.holds[index];
                    std::fprintf(stderr, "  a hold of %.3f ms at %.1f ms ran %.3f ms of it; switches %ld voluntary, %ld involuntary; "
                                 "%ld page faults; cpu %d, monotonic clock %.6f s\n",
                                 std::chrono::duration<double, std::milli>(h.to - h.from).count(),
                                 std::chrono::duration<double, std::milli>(h.from - open.start).count(), h.runningUs / 1000,
                                 h.voluntary, h.involuntary, h.faults, h.cpu,
                                 std::chrono::duration<double>(h.from.time_since_epoch()).count());
                    std::fprintf(stderr, "    allocator: %lld allocations (%lld bytes), %lld frees, %.3f ms in them, "
                                 "%.3f ms in calls over 20 us\n",
                                 h.work[0], h.work[2], h.work[1], double(h.work[3]) / 1e6, double(h.work[4]) / 1e6);
                    if (!interrupts.text.empty())
                        std::fprintf(stderr, "    %s; its own %.3f ms\n", interrupts.text.c_str(),
                                     std::max(0.0, h.runningUs / 1000 - interrupts.ms));
                    if (h.frames && stacks) backtrace_symbols_fd(h.stack, h.frames, 2);
                }
            }
            for (const std::string& sample : open.samples) std::fprintf(stderr, "%s", sample.c_str());
        }
        if (detail) {
            // Which threads held the lock during the open run's slowest call.
            const Result::Call& c = open.slowest.front();
            std::fprintf(stderr, "holds during the slowest open call (%.2f ms from %.1f ms; audio tid %d, window tid %d):\n",
                         c.ms, c.startMs, open.audioTid, open.windowTid);
            for (const kv::LockHoldEntry& h : open.holds) {
                const double a = std::chrono::duration<double, std::milli>(h.from - open.start).count();
                const double b = std::chrono::duration<double, std::milli>(h.to - open.start).count();
                if (b < c.startMs - 3 || a > c.startMs + c.ms + 1) continue;
                std::fprintf(stderr, "  tid %d %-15s cpu %d %8.3f .. %8.3f (%.3f ms)\n", h.tid, h.name, h.cpu, a, b, b - a);
                if (h.frames && stacks) backtrace_symbols_fd(h.stack, h.frames, 2);
            }
        }
#else
        (void)detail;
#endif
        if (stacks && open.timed && open.hold.frames > 0) {
            std::fprintf(stderr, "longest hold in \"%s\" let go at:\n", row.name);
            backtrace_symbols_fd(open.hold.stack, open.hold.frames, 2);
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
