// kv_panelbench --interrupts (interrupts.h; the build with KV_LOCK_HOLDS only).
#include "tools/panelbench/interrupts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace panelbench {

// Switches the kernel's interrupt trace on through tracefs, then turns one processor's trace text
// into the interrupt time within a given window. A successful StartInterruptTrace leaves the old
// settings in g_savedTrace and the tracefs directory in g_tracing; stopping, clearing and
// measuring do nothing while g_tracing is null. The trace is set to the mono clock because the
// windows to measure come from steady_clock, which on Linux reads the same monotonic clock, so the
// two can be compared directly.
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

namespace {

// The trace's settings as they were, put back at the end: the clock, the buffer's size, the events
// on (a line each) and whether it was on.
struct TraceSettings {
    std::string clock, bufferKb, events, on;
} g_savedTrace;

// Opens without O_CREAT, so a missing control file is a failure. With empty `text` the truncating
// open alone does the clearing. A short write counts as failure.
bool WriteTo(const std::string& path, const std::string& text, bool append = false) {
    const int fd = open(path.c_str(), O_WRONLY | (append ? O_APPEND : O_TRUNC));
    if (fd < 0) return false;
    const bool ok = text.empty() || write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && ok;
}

}  // namespace

// Points at a string literal in StartInterruptTrace's list, so it stays valid after that returns.
const char* g_tracing = nullptr;

bool StartInterruptTrace() {
    for (const char* dir : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
        const std::string d = dir;
        const std::string clocks = ReadText(d + "/trace_clock");
        // "local global counter [mono] ...": the clock in use is in brackets.
        const size_t from = clocks.find('['), to = clocks.find(']');
        if (from == std::string::npos || to == std::string::npos) continue;
        // Read before the first write below, which would change these values.
        g_savedTrace = {clocks.substr(from + 1, to - from - 1), ReadText(d + "/buffer_size_kb"),
                        ReadText(d + "/set_event"), ReadText(d + "/tracing_on")};
        if (!WriteTo(d + "/tracing_on", "0") || !WriteTo(d + "/trace_clock", "mono") || !WriteTo(d + "/set_event", ""))
            continue;
        // The result is ignored: the trace works with the old size too, only holding less.
        WriteTo(d + "/buffer_size_kb", "32768");
        bool any = false;
        for (const char* e : {"irq:irq_handler_entry", "irq:irq_handler_exit", "irq:softirq_entry", "irq:softirq_exit",
                              "irq_vectors:local_timer_entry", "irq_vectors:local_timer_exit",
                              "irq_vectors:call_function_entry", "irq_vectors:call_function_exit",
                              "irq_vectors:call_function_single_entry", "irq_vectors:call_function_single_exit",
                              "irq_vectors:reschedule_entry", "irq_vectors:reschedule_exit",
                              "irq_vectors:irq_work_entry", "irq_vectors:irq_work_exit"}) {
            // Appends, since a truncating open would drop the events added before. A kernel may
            // lack some of these events, so one accepted name is enough.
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
        // For "a:b\nc:d" the first pass writes "a:b" (0 to 3), and the second starts at 4, where
        // `min` turns npos into the text's end.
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
    // Reading `trace`, unlike `trace_pipe`, doesn't consume it, so several windows can be measured
    // from one run.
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
        // Reading on 10 ms past the window finds the exits of interrupts still running at its end.
        // Lines before the window aren't skipped, as an interrupt begun there may reach into it.
        if (t > b + 0.01) break;
        std::string event(end + 2), args;
        const size_t colon = event.find(':');
        if (colon == std::string::npos) continue;
        args = event.substr(colon + 1);
        event.resize(colon);
        args.erase(std::remove(args.begin(), args.end(), '\n'), args.end());
        // The irq's number or the softirq's name tells nested kinds apart.
        std::string which;
        // "vec=1 [action=TIMER]" gives "action=TIMER", and "irq=24 name=x" gives "irq=24".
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
        // Searches from the newest entry, so an exit closes the innermost interrupt of its kind.
        // An exit without an entry is ignored, and an entry without an exit adds no span.
        for (size_t k = begun.size(); k-- > 0;)
            if (begun[k].first == kind) {
                // Clips to the window: with `a` at 10.000, an interrupt from 9.999 to 10.002
                // counts 2 ms.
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
    // `reach` is the latest end so far, and only time beyond it is added: spans 0-5, 2-3 and 4-7
    // give 5 + 0 + 2 = 7.
    double covered = 0, reach = a;
    for (const Span& s : byStart) {
        if (s.to > reach) covered += s.to - std::max(s.from, reach);
        reach = std::max(reach, s.to);
    }
    // Longest first for the text. Nested spans stay separate here, so the count includes them and
    // the listed times may add up to more than `covered`.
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

}  // namespace panelbench
