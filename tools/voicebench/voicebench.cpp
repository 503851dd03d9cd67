// kv_voicebench: the example synth's voices against plain C++ synths, the plug-in's load and
// the cost of a recompile while the voices sound.
//
//   kv_voicebench [--seconds S] [--voices N] [--plugin FILE] [--loads N] [--relinks N]
//                 [--counter auto|qemu|callgrind] [--no-count] [--no-times] [--no-load]
//                 [--no-recompile] [--load-host FILE]
//   kv_voicebench --time-table [--rounds N] [--seconds S] [--time-voices 1,4] [--plugin FILE]
//                 [--layout new|old|both]
//   kv_voicebench --layout-report [--seconds S] [--plugin FILE] [--layout new|old|both]
//   kv_voicebench --cache-table [--seconds S] [--cache-voices 16,64,128] [--cache-last 512,1024]
//                 [--plugin FILE]
//
// The engine that compiles and runs a plug-in file's design is this program's own: the library's
// engine symbols resolve to the ones linked in here, so comparing two builds' engines takes two
// builds of this program, not two plug-in files.
// Renders: the plug-in (made here from kvmkdesign's synth design unless --plugin names one)
// plays N keys (default 64, velocity 100; keys 36 and up, lower when N is above 92, as the
// design sounds one voice per MIDI key) for S seconds (default 10) at 44.1 kHz in blocks of
// 512. Beside it: the same synth in plain C++ (reference.h), compiled once with SSE scalar maths
// (as the project is built) and once with x87 maths, and an independent plain C++ synth
// (independent.h: table sawtooth, one biquad with constant coefficients, an ADSR with its own
// gate per voice), compiled with SSE maths.
// Instructions per voice-sample of each render alone: counted under callgrind where valgrind
// runs this program, else from the translated-block trace of qemu's user-mode emulator, which
// gives the same figures on every machine. The child that renders calls a marker function
// (kv_mark_<name>) before each part; every block the trace shows executed is counted, with the
// instructions of its last translation, into the part of the last marker its thread passed.
// Ratios against the SSE reference come first. CPU times are the best of three renders; other
// work on the machine lengthens them, and under emulation they mean little.
// --write-renders FILE renders the example design through a set of scenes (voice counts, block
// sizes, releases, reused lanes) and writes every sample; --compare-renders FILE renders them
// again and compares with the file sample for sample: a leaner routine must give the same bits.
// --dump-forms DIR writes the section routine's forms, as the example compiles them for --voices
// held keys, into DIR as raw bytes, for a disassembler (objdump -D -b binary -m i386).
// Load: from opening the plug-in file in a fresh process to the end of its first processed
// block (median and best of --loads runs; with counting, also its instructions, all threads).
// That process has mapped every library of this program already; so the load is measured again
// in kv_loadhost, a host that maps nothing but the C library: the whole process to the end of the
// first block, less a run of the same host that loads nothing (its instructions counted from the
// process's first, all threads; its time from this side).
// --time-table: only the CPU times of ours and of the independent reference at 1, 4, 16, 32, 48,
// 64, 96 and 128 voices, in alternated rounds, as ratios and ns per voice-sample (medians and
// best); on a busy machine the best of several runs is the figure to compare. --layout both
// times the voices with their data blocks staggered (the engine's placement) and where the heap
// puts them (the former one) side by side, in the same rounds.
// --cache-table: the data read misses per voice-sample of ours and of the independent reference
// under callgrind's cache simulation, at 1 to 128 voices, a table for each simulated last level
// (the machine's level-2 size and 1 MB, or --cache-last): what the time table's cliff comes
// from, deterministic, so it can be taken on any machine. The time table names the machine's
// processor and cache sizes and the load it was taken at.
// --layout-report: where the data blocks lie and how the routine's accesses meet the cache, at
// 16 to 128 voices (tools/voicebench/layout.h).
// Recompile: a thread plays blocks in real time while the voices sound; one link of the design
// is taken away or put back and the design rebuilt (Rebuild), --relinks times, then as many
// recompiles that keep the voices (Recompile(0)); each timed from the moment the engine lock is
// held, so the wait for the audio thread's block is not in it. With counting, also the
// instructions of one Rebuild() and one Recompile(0) after such a change in a fresh process (all
// its threads).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if KV_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/BlockPlacement.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/PluginApp.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tools/cli/cli.h"
#include "plugin/VstPlugin.h"
#include "tools/vsthost/host.h"

#define KV_REF_NAMESPACE refx87
#include "tools/voicebench/reference.h"
#undef KV_REF_NAMESPACE
#define KV_REF_NAMESPACE refsse
#include "tools/voicebench/reference.h"
#undef KV_REF_NAMESPACE
#include "tools/voicebench/independent.h"
#include "tools/voicebench/layout.h"

extern char** environ;

// Markers: the render child calls kv_mark_<part> before each part it renders. The emulator's
// trace names the function every executed block starts in, so the counter knows where a part
// begins; the bodies differ so that no two are folded into one.
#define KV_MARKER(part, n)                                                                  \
    extern "C" __attribute__((noinline, noipa, used)) void kv_mark_##part()                \
    {                                                                                       \
        __asm__ __volatile__("movl $" #n ", %%eax" ::: "eax", "memory");                    \
    }
KV_MARKER(ours, 1)
KV_MARKER(refsse, 2)
KV_MARKER(refx87, 3)
KV_MARKER(independent, 4)
KV_MARKER(load, 5)
KV_MARKER(end, 6)
KV_MARKER(rebuild, 7)
KV_MARKER(recompile, 8)
KV_MARKER(idle, 9)
#undef KV_MARKER

namespace {

const double kRate = 44100.0;
const int kBlock = 512;
const int kFirstKey = 36;
const int kVelocity = 100;
// Type ids of the design's low-pass filter.
const short kLowPassType = 47;

const int kMaxVoices = 128;  // one voice per MIDI key

struct Options {
    double seconds = 10;
    int voices = 64;
    int loads = 7;
    int relinks = 20;
    int rounds = 5;  // of the time table
    bool timeTable = false;
    bool layoutReport = false;
    bool cacheTable = false;
    std::vector<int> cacheVoices = {1, 4, 16, 32, 48, 64, 96, 128};  // of the cache table
    // The last levels the cache table simulates, in bytes: the machine's level-2 size and 1 MB
    // unless --cache-last names them.
    std::vector<long> cacheLast;
    std::vector<int> timeVoices = {1, 4, 16, 32, 48, 64, 96, 128};   // of the time table
    // The data blocks' placements to measure: the engine's (staggered), the former one (where the
    // heap puts them), or both side by side.
    std::vector<kv::BlockPlacement> placements = {kv::BlockPlacement::kStaggered};
    std::string loadHost = KV_LOADHOST;
    std::string plugin;
    std::string counter = "auto";
    std::string dumpForms;  // with --dump-forms: the folder the routine's forms are written to
    std::string renders;  // with --write-renders or --compare-renders: the file of samples
    bool writeRenders = false;
    bool count = true, times = true, load = true, recompile = true;
};

// The first of the voices' keys: 36, or lower so that the last key is at most 127.
int FirstKey(const Options& o) { return std::min(kFirstKey, 128 - o.voices); }

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs a program (no shell) and waits; its standard output goes to outFile when one is given,
// else to /dev/null, and its errors to /dev/null when quiet. True when it exits 0.
bool Run(const std::vector<std::string>& args, const std::string& outFile = std::string(), bool quiet = false)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.empty() ? "/dev/null" : outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string SelfPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = 0;
    return path;
}

long long Frames(const Options& o) { return std::llround(o.seconds * kRate); }
double VoiceSamples(const Options& o) { return double(o.voices) * double(Frames(o)); }

// Renders the options' length block by block; the sum of every sample, so that nothing is
// optimised away and the syntheses can be compared roughly.
template <class BlockFn>
double RenderAll(const Options& o, BlockFn block)
{
    double sum = 0;
    for (long long pos = 0, total = Frames(o); pos < total; pos += kBlock)
        sum += block(int(std::min<long long>(kBlock, total - pos)));
    return sum;
}

// ---- our engine, in this process ----

VstTimeInfo g_time{};

VstIntPtr VSTCALLBACK HostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&g_time);
    default: return 0;
    }
}

// The plug-in of a plug-in file, opened through its entry as a host opens it.
class Plugin {
public:
    ~Plugin()
    {
        if (!m_effect) return;
        Dispatch(effMainsChanged, 0, 0);
        Dispatch(effClose);
    }
    bool Open(const std::string& path)
    {
        std::strncpy(g_szModulePath, path.c_str(), MAX_PATH - 1);
        m_effect = PluginMain(&HostCallback);
        if (!m_effect) return false;
        m_plugin = static_cast<CVstPlugin*>(static_cast<AudioEffect*>(m_effect->object));
        Dispatch(effOpen);
        Dispatch(effSetSampleRate, 0, 0, nullptr, float(kRate));
        Dispatch(effSetBlockSize, 0, kBlock);
        Dispatch(effMainsChanged, 0, 1);
        m_out.assign(size_t(std::max(m_effect->numOutputs, 1)), std::vector<float>(kBlock, 0.0f));
        for (auto& b : m_out) m_outPtr.push_back(b.data());
        m_outPtr.push_back(nullptr);
        return true;
    }
    // Note-ons (or, with velocity 0, note-offs) of count keys from first, at frame delta of the
    // next block.
    void Keys(int first, int count, int velocity = kVelocity, int delta = 0)
    {
        std::vector<VstMidiEvent> midi(static_cast<size_t>(count));
        std::vector<unsigned char> block(sizeof(VstEvents) + sizeof(VstEvent*) * size_t(count));
        auto* events = reinterpret_cast<VstEvents*>(block.data());
        events->numEvents = count;
        for (int i = 0; i < count; ++i) {
            VstMidiEvent& m = midi[size_t(i)];
            std::memset(&m, 0, sizeof m);
            m.type = kVstMidiType;
            m.byteSize = sizeof(VstMidiEvent);
            m.deltaFrames = delta;
            m.midiData[0] = char(velocity ? 0x90 : 0x80);
            m.midiData[1] = char(first + i);
            m.midiData[2] = char(velocity);
            events->events[i] = reinterpret_cast<VstEvent*>(&m);
        }
        Dispatch(effProcessEvents, 0, 0, events);
    }
    // One block; the sum of its first output's samples.
    double Block(int frames)
    {
        m_effect->processReplacing(m_effect, nullptr, m_outPtr.data(), frames);
        double sum = 0;
        for (int f = 0; f < frames; ++f) sum += m_out[0][size_t(f)];
        return sum;
    }
    // The samples of every output of the last block, output after output.
    void Append(int frames, std::vector<float>* samples) const
    {
        for (const auto& b : m_out) samples->insert(samples->end(), b.begin(), b.begin() + frames);
    }
    CVstPlugin* Get() const { return m_plugin; }

private:
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
    }
    AEffect* m_effect = nullptr;
    CVstPlugin* m_plugin = nullptr;
    std::vector<std::vector<float>> m_out;
    std::vector<float*> m_outPtr;
};

double RenderOurs(Plugin& p, const Options& o)
{
    p.Keys(FirstKey(o), o.voices);
    return RenderAll(o, [&](int n) { return p.Block(n); });
}

// The reference in one of its two compilations, ready to render: its tables are built.
#define KV_REFERENCE(ns)                                                                                  \
    struct ns##Reference {                                                                             \
        explicit ns##Reference(const Options& o) : synth(ns::Create(ns::Settings())), out(kBlock)      \
        {                                                                                              \
            for (int i = 0; i < o.voices; ++i) ns::NoteOn(synth, FirstKey(o) + i, kVelocity);             \
        }                                                                                              \
        ~ns##Reference() { ns::Delete(synth); }                                                        \
        double Render(const Options& o)                                                                \
        {                                                                                              \
            return RenderAll(o, [&](int n) {                                                           \
                ns::Render(synth, out.data(), n);                                                      \
                double s = 0;                                                                          \
                for (int f = 0; f < n; ++f) s += out[size_t(f)];                                       \
                return s;                                                                              \
            });                                                                                        \
        }                                                                                              \
        ns::Synth* synth;                                                                              \
        std::vector<float> out;                                                                        \
    };
KV_REFERENCE(refx87)
KV_REFERENCE(refsse)
#undef KV_REFERENCE

struct IndependentReference {
    explicit IndependentReference(const Options& o) : synth(indep::Create(kRate)), out(kBlock)
    {
        for (int i = 0; i < o.voices; ++i) indep::NoteOn(synth, FirstKey(o) + i, kVelocity);
    }
    ~IndependentReference() { indep::Delete(synth); }
    double Render(const Options& o)
    {
        return RenderAll(o, [&](int n) { return Block(n); });
    }
    double Block(int n)
    {
        indep::Render(synth, out.data(), n);
        double s = 0;
        for (int f = 0; f < n; ++f) s += out[size_t(f)];
        return s;
    }
    indep::Synth* synth;
    std::vector<float> out;
};

// ---- child processes ----

// A fresh process: loads the plug-in file as a host does and plays one block; prints the
// milliseconds from the start of the load to the end of that block.
int LoadChild(const std::string& path)
{
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    kv_mark_load();
    const double start = Now();
    kvhost::HostConfig config;
    config.sampleRate = kRate;
    config.blockSize = kBlock;
    kvhost::Host host(config);
    std::string error;
    if (!host.Load(path, error)) {
        std::fprintf(stderr, "kv_voicebench: %s\n", error.c_str());
        return 1;
    }
    bool played = false;
    if (!host.Play(kBlock / kRate, {}, [&](float* const*, int, int) { return played = true; }, error) || !played) {
        std::fprintf(stderr, "kv_voicebench: %s\n", error.c_str());
        return 1;
    }
    const double ms = (Now() - start) * 1000.0;
    CALLGRIND_DUMP_STATS_AT("load");
    CALLGRIND_STOP_INSTRUMENTATION;
    kv_mark_end();
    std::printf("%.3f\n", ms);
    return 0;
}

// Each render counted alone: under callgrind dumped under its name, under the emulator's trace
// after its marker.
int CountChild(const std::string& path, const Options& o)
{
    Plugin plugin;
    if (!plugin.Open(path)) return 1;
    refx87Reference x87(o);
    refsseReference sse(o);
    IndependentReference independent(o);
    double sums[4];
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    kv_mark_ours();
    sums[0] = RenderOurs(plugin, o);
    CALLGRIND_DUMP_STATS_AT("ours");
    kv_mark_refsse();
    sums[1] = sse.Render(o);
    CALLGRIND_DUMP_STATS_AT("refsse");
    kv_mark_refx87();
    sums[2] = x87.Render(o);
    CALLGRIND_DUMP_STATS_AT("refx87");
    kv_mark_independent();
    sums[3] = independent.Render(o);
    CALLGRIND_DUMP_STATS_AT("independent");
    CALLGRIND_STOP_INSTRUMENTATION;
    kv_mark_end();
    std::printf("%g %g %g %g\n", sums[0], sums[1], sums[2], sums[3]);
    return 0;
}

// Blocks rendered before a render's misses are counted: long enough for every held key to read
// its table through (key 36 reads its table in 678 samples), so that the figure is the steady
// one and not the first reads of the tables and blocks.
const int kCacheWarmBlocks = 8;

// Ours and the independent reference under callgrind's cache simulation, each held keys rendered
// for kCacheWarmBlocks blocks and then, counted alone ("ours", "independent"), for S seconds.
int CacheChild(const std::string& path, const Options& o)
{
    Plugin plugin;
    if (!plugin.Open(path)) return 1;
    IndependentReference independent(o);
    double sums[2] = {};
    plugin.Keys(FirstKey(o), o.voices);
    CALLGRIND_START_INSTRUMENTATION;
    for (int b = 0; b < kCacheWarmBlocks; ++b) sums[0] += plugin.Block(kBlock);
    CALLGRIND_ZERO_STATS;
    sums[0] += RenderAll(o, [&](int n) { return plugin.Block(n); });
    CALLGRIND_DUMP_STATS_AT("ours");
    for (int b = 0; b < kCacheWarmBlocks; ++b) sums[1] += independent.Block(kBlock);
    CALLGRIND_ZERO_STATS;
    sums[1] += independent.Render(o);
    CALLGRIND_DUMP_STATS_AT("independent");
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("%g %g\n", sums[0], sums[1]);
    return 0;
}

// Instructions of one part of a counted run: of the thread that passed its marker, and of the
// other threads meanwhile.
struct PartCount {
    unsigned long long thread = 0, others = 0;
};
using PartCounts = std::map<std::string, PartCount>;

// The totals of the callgrind dumps in dir, by dump name and event (Ir, and with the cache
// simulation also Dr, D1mr, DLmr and the others).
using DumpTotals = std::map<std::string, std::map<std::string, unsigned long long>>;
DumpTotals ReadCallgrindTotals(const std::string& dir)
{
    DumpTotals dumps;
    for (int n = 1; n <= 16; ++n) {
        const std::string text = ReadFile(dir + "/cg.out." + std::to_string(n));
        const char* const kDesc = "desc: Trigger: Client Request: ";
        const size_t desc = text.find(kDesc);
        const size_t events = text.find("\nevents: ");
        const size_t total = text.find("\ntotals: ");
        if (desc == std::string::npos || events == std::string::npos || total == std::string::npos) continue;
        const size_t nameStart = desc + std::strlen(kDesc);
        const std::string name = text.substr(nameStart, text.find('\n', nameStart) - nameStart);
        std::istringstream names(text.substr(events + 9, text.find('\n', events + 1) - events - 9));
        const char* at = text.c_str() + total + 9;
        for (std::string event; names >> event;) {
            char* end = nullptr;
            dumps[name][event] = std::strtoull(at, &end, 10);
            at = end;
        }
    }
    return dumps;
}

// The instruction totals of the callgrind dumps in dir, by dump name.
void ReadCallgrindDumps(const std::string& dir, PartCounts* parts)
{
    for (const auto& dump : ReadCallgrindTotals(dir)) {
        const auto ir = dump.second.find("Ir");
        if (ir != dump.second.end()) (*parts)[dump.first].thread = ir->second;
    }
}

// Reads qemu's log of "-d in_asm,exec,nochain": every translation ("IN:" and one line per
// instruction, a long instruction's further bytes on lines of their own) and every executed
// block ("Trace <cpu>: <host> [<cs base>/<pc>/<flags>/<cflags>] <function>"), in the order
// they happened. With nochain every block that runs is shown.
class TraceCounter {
public:
    // firstPart: counted from the first block the trace shows (the whole process), until a
    // marker names another; null to count only after the first marker.
    explicit TraceCounter(const char* firstPart = nullptr)
    {
        if (firstPart) m_part = &m_parts[firstPart];
    }
    void Feed(const char* data, size_t size)
    {
        m_carry.append(data, size);
        size_t start = 0;
        for (size_t nl; (nl = m_carry.find('\n', start)) != std::string::npos; start = nl + 1)
            Line(m_carry.data() + start, m_carry.data() + nl);
        m_carry.erase(0, start);
    }
    const PartCounts& Parts() const { return m_parts; }

private:
    static bool Starts(const char* b, const char* e, const char* prefix)
    {
        const size_t n = std::strlen(prefix);
        return size_t(e - b) >= n && !std::memcmp(b, prefix, n);
    }
    void Line(const char* b, const char* e)
    {
        if (m_inBlock) {
            if (Starts(b, e, "0x")) {
                if (m_blockInsns == 0 && !m_blockPcSet) {
                    m_blockPc = uint32_t(std::strtoul(b + 2, nullptr, 16));
                    m_blockPcSet = true;
                }
                // "0x%08x:  " then the bytes, eight at most to a line, then the mnemonic.
                if (e - b > 38) ++m_blockInsns;
                return;
            }
            m_sizes[m_blockPc] = m_blockInsns;
            m_inBlock = false;
        }
        if (Starts(b, e, "IN:")) {
            m_inBlock = true;
            m_blockPcSet = false;
            m_blockInsns = 0;
            return;
        }
        if (!Starts(b, e, "Trace ")) return;
        const int cpu = std::atoi(b + 6);
        const char* open = static_cast<const char*>(std::memchr(b, '[', size_t(e - b)));
        const char* slash = open ? static_cast<const char*>(std::memchr(open, '/', size_t(e - open))) : nullptr;
        const char* close = open ? static_cast<const char*>(std::memchr(open, ']', size_t(e - open))) : nullptr;
        if (!slash || !close) return;
        const uint32_t pc = uint32_t(std::strtoul(slash + 1, nullptr, 16));
        const char* name = close + 1;
        while (name < e && *name == ' ') ++name;
        if (Starts(name, e, "kv_mark_")) {
            m_part = &m_parts[std::string(name + 8, e)];
            m_cpu = cpu;
        }
        if (!m_part) return;
        if (m_cpu < 0) m_cpu = cpu;
        const auto size = m_sizes.find(pc);
        const unsigned long long n = size == m_sizes.end() ? 0 : size->second;
        (cpu == m_cpu ? m_part->thread : m_part->others) += n;
    }

    std::string m_carry;
    std::unordered_map<uint32_t, uint32_t> m_sizes;  // block address -> instructions of its last translation
    PartCounts m_parts;
    PartCount* m_part = nullptr;
    int m_cpu = -1;
    bool m_inBlock = false, m_blockPcSet = false;
    uint32_t m_blockPc = 0, m_blockInsns = 0;
};

std::string QemuPath()
{
    const char* env = std::getenv("KV_QEMU");
    return env && *env ? env : "qemu-i386-static";
}

// Runs args under the emulator with its block trace led through a pipe in dir and counts the
// parts; false when the emulator did not run or the program failed.
bool CountUnderQemu(const std::vector<std::string>& args, const std::string& dir, const std::string& outFile,
                    PartCounts* parts, const char* firstPart)
{
    const std::string fifo = dir + "/trace.fifo";
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) return false;
    std::vector<std::string> all = {QemuPath(), "-d", "in_asm,exec,nochain", "-D", fifo};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        unlink(fifo.c_str());
        return false;
    }
    // Opened without blocking, so that an emulator that never opens its log cannot hang us;
    // until the writer comes and after it has gone a read gives 0.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    TraceCounter counter(firstPart);
    std::vector<char> buffer(1 << 20);
    int status = 0;
    bool exited = false;
    while (fd >= 0) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            counter.Feed(buffer.data(), size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (exited) break;  // the last read after the exit found nothing more
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 20);
    }
    if (fd >= 0) close(fd);
    if (!exited) waitpid(pid, &status, 0);
    unlink(fifo.c_str());
    *parts = counter.Parts();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- the parent's measurements ----

// The load average of the last minute, or -1.
double LoadAverage()
{
    double load = -1;
    std::ifstream in("/proc/loadavg");
    in >> load;
    return load;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void MeasureLoad(const std::string& self, const std::string& plugin, const std::string& dir, int loads)
{
    std::vector<double> ms;
    const std::string out = dir + "/load.txt";
    for (int i = 0; i < loads; ++i) {
        if (!Run({self, "--load-child", plugin}, out)) {
            std::printf("load: the plug-in did not load in a fresh process\n");
            return;
        }
        ms.push_back(std::atof(ReadFile(out).c_str()));
    }
    std::printf("load to the first processed block: median %.2f ms, best %.2f ms (%d fresh processes)\n",
                Median(ms), *std::min_element(ms.begin(), ms.end()), loads);
}

// CPU time of each render, the best of three (the machine may be busy with other work).
void MeasureRenders(Plugin& plugin, const Options& o)
{
    refx87Reference x87(o);
    refsseReference sse(o);
    IndependentReference independent(o);
    struct Row {
        const char* name;
        std::function<double()> render;
        double seconds, sum;
    } rows[] = {
        {"ours", [&] { return RenderOurs(plugin, o); }, 1e9, 0},
        {"plain C++, SSE maths", [&] { return sse.Render(o); }, 1e9, 0},
        {"plain C++, x87 maths", [&] { return x87.Render(o); }, 1e9, 0},
        {"independent C++, SSE", [&] { return independent.Render(o); }, 1e9, 0},
    };
    for (int round = 0; round < 3; ++round)
        for (Row& r : rows) {
            const double t = ThreadCpuSeconds();
            const double sum = r.render();
            r.seconds = std::min(r.seconds, ThreadCpuSeconds() - t);
            if (round == 0) r.sum = sum;
        }
    std::printf("CPU time for %d voices, %.1f s at 44.1 kHz (%.0f voice-samples), best of 3:\n", o.voices, o.seconds,
                VoiceSamples(o));
    for (const Row& r : rows)
        std::printf("  %-22s %8.1f ms  %6.2f ns per voice-sample  (sum of samples %g)\n", r.name, r.seconds * 1e3,
                    r.seconds * 1e9 / VoiceSamples(o), r.sum);
    std::printf("  time ratio ours / SSE reference %.2f, ours / independent %.2f, ours / x87 reference %.2f\n",
                rows[0].seconds / rows[1].seconds, rows[0].seconds / rows[3].seconds,
                rows[0].seconds / rows[2].seconds);
}

const char* PlacementName(kv::BlockPlacement placement)
{
    return placement == kv::BlockPlacement::kStaggered ? "staggered" : "heap";
}

// CPU time of ours and of the independent reference across voice counts, in alternated rounds:
// each round opens the plug-in afresh for every voice count (once per placement of the data
// blocks measured, the placement set before it opens), warms them up and renders them and the
// reference one after the other, in an order that turns from round to round, so that other work on
// the machine falls on all alike. Medians of the rounds and the best of each.
// The machine's caches as the kernel describes those of the processor this thread runs on.
struct CacheLevel {
    int level = 0;
    std::string type;  // Data, Instruction or Unified
    long bytes = 0;
    int ways = 0;
    int line = 0;
};

std::vector<CacheLevel> MachineCaches()
{
    std::vector<CacheLevel> caches;
    const int cpu = std::max(0, sched_getcpu());
    for (int index = 0; index < 16; ++index) {
        const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache/index" +
                                std::to_string(index) + "/";
        std::ifstream level(dir + "level"), type(dir + "type"), size(dir + "size"), ways(dir + "ways_of_associativity"),
            line(dir + "coherency_line_size");
        CacheLevel c;
        std::string sizeText;
        if (!(level >> c.level) || !(type >> c.type) || !(size >> sizeText)) break;
        c.bytes = std::strtol(sizeText.c_str(), nullptr, 10);
        if (!sizeText.empty() && (sizeText.back() == 'K' || sizeText.back() == 'k')) c.bytes *= 1024;
        if (!sizeText.empty() && sizeText.back() == 'M') c.bytes *= 1024 * 1024;
        if (!(ways >> c.ways)) c.ways = 0;
        if (!(line >> c.line)) c.line = 64;
        caches.push_back(c);
    }
    return caches;
}

// "L1d 32 KB, L2 512 KB, L3 16 MB" (sizes per instance), or "cache sizes not known".
std::string CacheSizesText()
{
    std::string text;
    for (const CacheLevel& c : MachineCaches()) {
        if (c.type == "Instruction") continue;
        if (!text.empty()) text += ", ";
        text += "L" + std::to_string(c.level) + (c.type == "Data" ? "d " : " ");
        text += c.bytes >= 1024 * 1024 && c.bytes % (1024 * 1024) == 0 ? std::to_string(c.bytes >> 20) + " MB"
                                                                        : std::to_string(c.bytes >> 10) + " KB";
    }
    return text.empty() ? std::string("cache sizes not known") : text;
}

// The processor's name from /proc/cpuinfo, or "".
std::string ProcessorName()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 10, "model name") == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? std::string() : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    return std::string();
}

void MeasureTimeTable(const std::string& path, const Options& o)
{
    const std::vector<int>& kCounts = o.timeVoices;
    const int n = int(kCounts.size());
    const int placements = int(o.placements.size());
    // ours[p][c]: per placement p and voice count c, the ns per voice-sample of every round.
    std::vector<std::vector<std::vector<double>>> ours(static_cast<size_t>(placements),
                                                       std::vector<std::vector<double>>(static_cast<size_t>(n)));
    std::vector<std::vector<double>> independent(static_cast<size_t>(n));
    for (int round = 0; round < o.rounds; ++round)
        for (int c = 0; c < n; ++c) {
            Options v = o;
            v.voices = kCounts[c];
            Options warm = v;
            warm.seconds = 0.05;
            std::vector<std::unique_ptr<Plugin>> plugins;
            for (kv::BlockPlacement placement : o.placements) {
                kv::SetBlockPlacement(placement);
                plugins.emplace_back(new Plugin);
                if (!plugins.back()->Open(path)) {
                    std::printf("time table: %s does not open as a plug-in\n", path.c_str());
                    return;
                }
                // Its voices start now, with their blocks placed as this placement places them.
                RenderOurs(*plugins.back(), warm);
            }
            kv::SetBlockPlacement(o.placements.front());
            IndependentReference reference(v);
            reference.Render(warm);
            // Part placements is the reference; the first part turns with the round.
            for (int k = 0; k <= placements; ++k) {
                const int part = (k + round) % (placements + 1);
                const double t = ThreadCpuSeconds();
                if (part < placements)
                    RenderAll(v, [&](int frames) { return plugins[size_t(part)]->Block(frames); });
                else
                    reference.Render(v);
                const double ns = (ThreadCpuSeconds() - t) * 1e9 / VoiceSamples(v);
                (part < placements ? ours[size_t(part)][size_t(c)] : independent[size_t(c)]).push_back(ns);
            }
        }
    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("CPU time, ours against the independent reference, %.2f s per render, %d alternated rounds;\n"
                "  %s, caches %s (per instance), on processor %d, load %.1f:\n",
                o.seconds, o.rounds, ProcessorName().c_str(), CacheSizesText().c_str(), sched_getcpu(), LoadAverage());
    std::printf("  %-46s", "voices");
    for (int c = 0; c < n; ++c) std::printf(" %7d", kCounts[c]);
    struct Line {
        std::string name;
        std::function<double(int)> value;
    };
    std::vector<Line> lines;
    for (int p = 0; p < placements; ++p) {
        const auto& mine = ours[size_t(p)];
        // The ratio of each round: ours against the reference of the same round.
        auto ratios = [&, p](int c) {
            std::vector<double> r;
            for (size_t i = 0; i < ours[size_t(p)][size_t(c)].size(); ++i)
                r.push_back(ours[size_t(p)][size_t(c)][i] / independent[size_t(c)][i]);
            return r;
        };
        const std::string tag = placements > 1 ? std::string(", ") + PlacementName(o.placements[size_t(p)]) : "";
        lines.push_back({"ratio, median of the rounds" + tag, [ratios](int c) { return Median(ratios(c)); }});
        lines.push_back({"ratio, best against best" + tag,
                         [&, p](int c) { return best(ours[size_t(p)][size_t(c)]) / best(independent[size_t(c)]); }});
        lines.push_back({"ours, ns per voice-sample, median" + tag, [&mine](int c) { return Median(mine[size_t(c)]); }});
        lines.push_back({"ours, ns per voice-sample, best" + tag, [&mine, best](int c) { return best(mine[size_t(c)]); }});
    }
    lines.push_back({"independent, ns, median", [&](int c) { return Median(independent[size_t(c)]); }});
    lines.push_back({"independent, ns, best", [&](int c) { return best(independent[size_t(c)]); }});
    for (const Line& line : lines) {
        std::printf("\n  %-46s", line.name.c_str());
        for (int c = 0; c < n; ++c) std::printf(" %7.2f", line.value(c));
    }
    // The spread of ours from 16 voices up: the largest best time over the smallest.
    for (int p = 0; p < placements && kCounts.back() >= 16; ++p) {
        double low = 1e300, high = 0;
        for (int c = 0; c < n; ++c)
            if (kCounts[c] >= 16) {
                low = std::min(low, best(ours[size_t(p)][size_t(c)]));
                high = std::max(high, best(ours[size_t(p)][size_t(c)]));
            }
        std::printf("\n  ours from 16 to 128 voices, best times%s: the dearest %.2fx the cheapest per voice-sample",
                    placements > 1 ? (std::string(", ") + PlacementName(o.placements[size_t(p)])).c_str() : "",
                    high / low);
    }
    std::printf("\n");
}

// The layout facts of the example's voices at 16, 32, 64 and 128 voices, for each placement
// measured; and the denormal floats found in the blocks' hot bytes after every block of a render
// that holds the keys for S seconds and then releases them until the voices have ended (at most
// 10 s more).
void ReportLayout(const std::string& path, const Options& o)
{
    for (int voices : {16, 32, 64, 128})
        for (kv::BlockPlacement placement : o.placements) {
            kv::SetBlockPlacement(placement);
            Options v = o;
            v.voices = voices;
            Plugin plugin;
            if (!plugin.Open(path)) {
                std::printf("layout: %s does not open as a plug-in\n", path.c_str());
                return;
            }
            CSynth* synth = plugin.Get()->GetSynth();
            plugin.Keys(FirstKey(v), voices);
            plugin.Block(kBlock);
            const std::string title = std::to_string(voices) + " voices, " + PlacementName(placement) + " placement:";
            vblayout::PrintLayout(synth, title.c_str());
            // Denormal floats while the keys are held, and while they are released.
            std::map<int, long> held, released;
            int blocks = 1;
            for (long long pos = kBlock; pos < Frames(v); pos += kBlock, ++blocks) {
                plugin.Block(kBlock);
                vblayout::CountDenormals(synth, &held);
            }
            plugin.Keys(FirstKey(v), voices, 0);
            int releaseBlocks = 0;
            for (; releaseBlocks < int(10 * kRate / kBlock) && !synth->m_soundProcesses.empty(); ++releaseBlocks) {
                plugin.Block(kBlock);
                vblayout::CountDenormals(synth, &released);
            }
            std::printf("  denormal floats in the blocks' hot bytes after each block (by offset): %d blocks held, %s; "
                        "%d blocks released%s, %s\n",
                        blocks, vblayout::DescribeDenormals(held, 6).c_str(), releaseBlocks,
                        synth->m_soundProcesses.empty() ? " until the voices ended" : "",
                        vblayout::DescribeDenormals(released, 6).c_str());
        }
    kv::SetBlockPlacement(o.placements.front());
}

// The section routine's forms as the example compiles them for --voices held keys, after one
// block, written into the folder o.dumpForms.
int DumpForms(const std::string& path, const Options& o)
{
    Plugin plugin;
    if (!plugin.Open(path)) {
        std::fprintf(stderr, "kv_voicebench: %s does not open as a plug-in\n", path.c_str());
        return kvcli::kExitInput;
    }
    plugin.Keys(FirstKey(o), o.voices);
    plugin.Block(kBlock);
    const int written = vblayout::WriteForms(plugin.Get()->GetSynth(), o.dumpForms);
    std::printf("forms: %d written into %s\n", written, o.dumpForms.c_str());
    return written > 0 ? kvcli::kExitOk : kvcli::kExitOutput;
}

// Counts with callgrind where valgrind runs this program (and the counter allows it), else with
// the emulator's trace. Returns the counter's name, or null when neither ran. wholeProcess: the
// part counted from the process's first instruction (the program dumps it under that name before
// its end marker); null when the program marks every part.
const char* CountParts(const std::string& counterChoice, const std::vector<std::string>& args, const std::string& dir,
                       PartCounts* parts, const char* wholeProcess = nullptr)
{
    parts->clear();
#if KV_HAVE_CALLGRIND
    if (counterChoice != "qemu") {
        std::vector<std::string> all = {"valgrind", "--tool=callgrind", "--smc-check=all",
                                        wholeProcess ? "--instr-atstart=yes" : "--instr-atstart=no",
                                        "--callgrind-out-file=" + dir + "/cg.out"};
        all.insert(all.end(), args.begin(), args.end());
        for (int n = 1; n <= 16; ++n) unlink((dir + "/cg.out." + std::to_string(n)).c_str());
        if (Run(all, dir + "/count.txt", true)) {
            ReadCallgrindDumps(dir, parts);
            if (!parts->empty()) return "callgrind";
        }
    }
#endif
    if (counterChoice != "callgrind" && CountUnderQemu(args, dir, dir + "/count.txt", parts, wholeProcess) &&
        !parts->empty())
        return "qemu block trace";
    return nullptr;
}

// The cache figure: data read misses per voice-sample of ours and of the independent reference
// under callgrind's cache simulation (cachegrind's model: LRU, inclusive of nothing, a miss
// counted at each level it reaches), with the machine's level-1 data cache and each last level
// asked for: by default the machine's level 2 (512 KB on some machines, 1 MB or more on others)
// and 1 MB. Deterministic, so it reads alike on any machine and in an emulated one; the last
// level's misses are the reads that went past it, which the time of a render follows once its
// working set outgrows that cache.

// The simulated caches of one cache table: callgrind's options for the level-1 data cache and the
// last level, each "bytes,ways,line".
struct SimulatedCaches {
    std::string l1, last;
    long lastBytes = 0;
};

// The level-1 data cache as the machine has it (32 KB, 8 ways where it is not known), and a last
// level of the given size with the machine's ways for that size (16 where none of its levels has
// that size, or where the sets would not be a power of two, which callgrind needs).
SimulatedCaches Simulated(long lastBytes)
{
    SimulatedCaches s;
    long l1 = 32768;
    int l1Ways = 8, lastWays = 16, line = 64;
    for (const CacheLevel& c : MachineCaches()) {
        if (c.level == 1 && c.type == "Data" && c.bytes > 0 && c.ways > 0) {
            l1 = c.bytes;
            l1Ways = c.ways;
            line = c.line;
        }
        if (c.level > 1 && c.bytes == lastBytes && c.ways > 0) lastWays = c.ways;
    }
    auto powerOfTwo = [](long v) { return v > 0 && !(v & (v - 1)); };
    if (!powerOfTwo(l1 / l1Ways / line)) l1 = 32768, l1Ways = 8, line = 64;
    if (!powerOfTwo(lastBytes / lastWays / line)) lastWays = 16;
    s.l1 = std::to_string(l1) + "," + std::to_string(l1Ways) + "," + std::to_string(line);
    s.last = std::to_string(lastBytes) + "," + std::to_string(lastWays) + "," + std::to_string(line);
    s.lastBytes = lastBytes;
    return s;
}

// The last levels the cache table simulates by default: the machine's level 2 (the largest cache
// a core has to itself), and 1 MB.
std::vector<long> DefaultLastLevels()
{
    std::vector<long> sizes;
    for (const CacheLevel& c : MachineCaches())
        if (c.level == 2 && c.type != "Instruction" && c.bytes > 0) sizes.push_back(c.bytes);
    if (std::find(sizes.begin(), sizes.end(), 1048576L) == sizes.end()) sizes.push_back(1048576);
    return sizes;
}

std::string SizeText(long bytes)
{
    return bytes >= 1048576 && bytes % 1048576 == 0 ? std::to_string(bytes >> 20) + " MB"
                                                     : std::to_string(bytes >> 10) + " KB";
}

void MeasureCacheTable(const std::string& self, const std::string& plugin, const std::string& dir, const Options& o)
{
    const std::vector<int>& counts = o.cacheVoices;
    const int n = int(counts.size());
    const std::vector<long> lastLevels = o.cacheLast.empty() ? DefaultLastLevels() : o.cacheLast;
    std::printf("cache figure: this machine's caches %s\n", CacheSizesText().c_str());
    for (long lastBytes : lastLevels) {
        const SimulatedCaches sim = Simulated(lastBytes);
        std::vector<std::map<std::string, double>> ours(counts.size()), independent(counts.size());
        std::printf("callgrind's cache simulation, L1 data %s, last level %s (%s), bytes,ways,line; %.2f s after %d "
                    "blocks that warm the caches\n",
                    sim.l1.c_str(), SizeText(lastBytes).c_str(), sim.last.c_str(), o.seconds, kCacheWarmBlocks);
        std::fflush(stdout);
        for (int c = 0; c < n; ++c) {
            Options v = o;
            v.voices = counts[size_t(c)];
            for (int k = 1; k <= 16; ++k) unlink((dir + "/cg.out." + std::to_string(k)).c_str());
            const bool ran =
                Run({"valgrind", "--tool=callgrind", "--smc-check=all", "--instr-atstart=no", "--cache-sim=yes",
                     "--I1=32768,8,64", "--D1=" + sim.l1, "--LL=" + sim.last, "--callgrind-out-file=" + dir + "/cg.out",
                     self, "--cache-child", plugin, std::to_string(v.seconds), std::to_string(v.voices)},
                    dir + "/cache.txt", true);
            const DumpTotals dumps = ran ? ReadCallgrindTotals(dir) : DumpTotals();
            if (!dumps.count("ours") || !dumps.count("independent") || !dumps.at("ours").count("DLmr")) {
                std::printf("cache figure: not available (valgrind's callgrind did not run the render child)\n");
                return;
            }
            for (const auto& event : dumps.at("ours"))
                ours[size_t(c)][event.first] = double(event.second) / VoiceSamples(v);
            for (const auto& event : dumps.at("independent"))
                independent[size_t(c)][event.first] = double(event.second) / VoiceSamples(v);
        }
        std::printf("  %-52s", "voices");
        for (int c = 0; c < n; ++c) std::printf(" %7d", counts[size_t(c)]);
        const struct {
            const char* name;
            const std::vector<std::map<std::string, double>>& per;
            const char* event;
            const char* format;
        } lines[] = {
            {"ours, last-level data read misses per voice-sample", ours, "DLmr", " %7.3f"},
            {"independent, last-level data read misses", independent, "DLmr", " %7.3f"},
            {"ours, L1 data read misses per voice-sample", ours, "D1mr", " %7.3f"},
            {"independent, L1 data read misses", independent, "D1mr", " %7.3f"},
            {"ours, data reads per voice-sample", ours, "Dr", " %7.2f"},
            {"ours, instructions per voice-sample", ours, "Ir", " %7.2f"},
            {"independent, instructions per voice-sample", independent, "Ir", " %7.2f"},
        };
        for (const auto& line : lines) {
            std::printf("\n  %-52s", line.name);
            for (int c = 0; c < n; ++c) {
                const auto& per = line.per[size_t(c)];
                const auto value = per.find(line.event);
                std::printf(line.format, value == per.end() ? 0.0 : value->second);
            }
        }
        std::printf("\n");
    }
}

void MeasureCounts(const std::string& self, const std::string& plugin, const std::string& dir, const Options& o)
{
    const std::string seconds = std::to_string(o.seconds), voices = std::to_string(o.voices);
    std::printf("counting instructions (%d voices, %.1f s)...\n", o.voices, o.seconds);
    std::fflush(stdout);
    PartCounts parts;
    const char* counter = CountParts(o.counter, {self, "--count-child", plugin, seconds, voices}, dir, &parts);
    const char* const names[] = {"ours", "refsse", "refx87", "independent"};
    double per[4];
    for (int i = 0; i < 4; ++i) per[i] = counter ? double(parts[names[i]].thread) / VoiceSamples(o) : 0;
    if (!counter || !per[0] || !per[1] || !per[2] || !per[3]) {
        std::printf("instruction counts: not available (neither callgrind nor %s ran the render child)\n",
                    QemuPath().c_str());
        return;
    }
    std::printf("instructions per voice-sample, %d voices (%s, each render alone):\n", o.voices, counter);
    std::printf("  ratio ours / SSE reference %.3f, ours / independent reference %.3f, ours / x87 reference %.3f\n",
                per[0] / per[1], per[0] / per[3], per[0] / per[2]);
    std::printf("  %-28s %8.2f\n", "ours", per[0]);
    std::printf("  %-28s %8.2f\n", "plain C++, SSE maths", per[1]);
    std::printf("  %-28s %8.2f\n", "plain C++, x87 maths", per[2]);
    std::printf("  %-28s %8.2f\n", "independent C++, SSE maths", per[3]);
    if (o.recompile) {
        PartCounts compiles;
        const char* by = CountParts(o.counter, {self, "--compile-child", plugin, voices}, dir, &compiles);
        if (by && compiles.count("rebuild") && compiles.count("recompile")) {
            const PartCount& r = compiles["rebuild"];
            const PartCount& k = compiles["recompile"];
            std::printf("instructions of a compile after one link change with %d voices sounding (%s, all threads): "
                        "Rebuild() %.2f million, Recompile(0) keeping the voices %.2f million\n",
                        o.voices, by, double(r.thread + r.others) / 1e6, double(k.thread + k.others) / 1e6);
        } else {
            std::printf("instructions of Rebuild() and Recompile(0): not counted\n");
        }
    }
    if (!o.load) return;
    PartCounts load;
    if (CountParts(o.counter, {self, "--load-child", plugin}, dir, &load) && load.count("load")) {
        const PartCount& c = load["load"];
        std::printf("instructions of the load to the first processed block, fresh process: %.2f million "
                    "(%.2f million in the loading thread)\n",
                    double(c.thread + c.others) / 1e6, double(c.thread) / 1e6);
    }
}

// The load in a host that maps nothing of its own (kv_loadhost): the whole process to the end of
// the first block, less a run of the same host that loads nothing; counted, and timed from the
// parent (fresh processes, alternated with and without the plug-in).
void MeasureHostLoad(const std::string& host, const std::string& plugin, const std::string& dir, const Options& o)
{
    if (o.count) {
        PartCounts with, without;
        const char* counter = CountParts(o.counter, {host, plugin}, dir, &with, "load");
        if (counter && CountParts(o.counter, {host}, dir, &without, "load") && with.count("load") &&
            without.count("load")) {
            const PartCount& a = with["load"];
            const PartCount& b = without["load"];
            const double all = double(a.thread + a.others), none = double(b.thread + b.others);
            std::printf("instructions of the load to the first processed block in a host that maps nothing (%s): "
                        "%.2f million (%.2f million in the loading thread; the host alone %.2f million)\n",
                        counter, (all - none) / 1e6, (double(a.thread) - double(b.thread)) / 1e6, none / 1e6);
        } else {
            std::printf("load in a host that maps nothing: not counted (%s did not run)\n", host.c_str());
        }
    }
    std::vector<double> with, without;
    for (int i = 0; i < o.loads; ++i) {
        double t = Now();
        if (!Run({host, plugin})) {
            std::printf("load in a host that maps nothing: %s did not load the plug-in\n", host.c_str());
            return;
        }
        with.push_back((Now() - t) * 1e3);
        t = Now();
        Run({host});
        without.push_back((Now() - t) * 1e3);
    }
    std::printf("load to the first processed block in a host that maps nothing: median %.2f ms, best %.2f ms "
                "(the whole process less the host alone; the whole process: median %.2f ms, best %.2f ms; %d fresh "
                "processes each)\n",
                Median(with) - Median(without),
                *std::min_element(with.begin(), with.end()) - *std::min_element(without.begin(), without.end()),
                Median(with), *std::min_element(with.begin(), with.end()), o.loads);
}

// The link from the cutoff ratio into the multiply that makes the filter's cutoff.
CLink* CutoffRatioLink(CInstCustom* module)
{
    CSchematic* s = module ? module->GetSchematic() : nullptr;
    for (int i = 0; s && i < s->GetCount(); ++i) {
        CInstBase* filter = s->GetAt(i);
        if (filter->GetTypeId() != kLowPassType || filter->GetInputCount() < 2) continue;
        CConnIn* cutoffIn = filter->GetInput(1);
        if (cutoffIn->GetLinkCount() == 0) return nullptr;
        CInstBase* multiply = cutoffIn->GetLink(0)->m_pOut->m_pOwner;
        if (!multiply || multiply->GetInputCount() < 2 || multiply->GetInput(1)->GetLinkCount() == 0) return nullptr;
        return multiply->GetInput(1)->GetLink(0);
    }
    return nullptr;
}

// A fresh process: opens the plug-in, and counts alone (callgrind's dumps, the emulator's
// markers) one Rebuild() and one Recompile(0) while o.voices keys sound, each after a change of
// the cutoff-ratio link, as MeasureRecompile makes them; an uncounted Rebuild() first, so that
// neither counts what a first compile after the load sets up once. What lies between them (the
// link changes, the keys, the blocks) goes to the part "idle".
int CompileChild(const std::string& path, const Options& o)
{
    Plugin plugin;
    if (!plugin.Open(path)) return 1;
    CVstPlugin* vst = plugin.Get();
    CSynth* synth = vst->GetSynth();
    CLink* link = CutoffRatioLink(vst->GetModule());
    if (!synth || !link) {
        std::fprintf(stderr, "kv_voicebench: the design has no cutoff-ratio link to change\n");
        return 1;
    }
    auto sound = [&] {
        plugin.Keys(FirstKey(o), o.voices);
        for (int i = 0; i < 4; ++i) plugin.Block(kBlock);
    };
    {
        SynthLock lock;
        link->Detach(true);
        synth->Rebuild();
    }
    sound();
    CALLGRIND_START_INSTRUMENTATION;
    kv_mark_idle();
    {
        SynthLock lock;
        link->Reattach();
        CALLGRIND_ZERO_STATS;
        kv_mark_rebuild();
        synth->Rebuild();
        CALLGRIND_DUMP_STATS_AT("rebuild");
        kv_mark_idle();
    }
    sound();
    {
        SynthLock lock;
        link->Detach(true);
        CALLGRIND_ZERO_STATS;
        kv_mark_recompile();
        synth->Recompile(0);
        CALLGRIND_DUMP_STATS_AT("recompile");
        kv_mark_idle();
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    kv_mark_end();
    sound();
    std::printf("%d processes\n", int(synth->m_soundProcesses.size()));
    return 0;
}

void MeasureRecompile(Plugin& plugin, const Options& o)
{
    CVstPlugin* vst = plugin.Get();
    CSynth* synth = vst->GetSynth();
    CLink* link = CutoffRatioLink(vst->GetModule());
    if (!synth || !link) {
        std::printf("recompile: the design has no cutoff-ratio link to change\n");
        return;
    }
    const double period = kBlock / kRate;
    std::atomic<bool> stop{false}, keys{true};
    std::atomic<int> blocks{0}, late{0};
    std::atomic<long long> worstMicros{0}, worstStartMicros{0};
    std::thread audio([&] {
        // As a host's audio thread: real-time priority where the system grants it.
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        const double start = Now();
        for (long long k = 0; !stop; ++k) {
            const double release = start + double(k) * period;
            while (Now() < release) std::this_thread::sleep_for(std::chrono::microseconds(100));
            const double begin = Now();
            const bool started = keys.exchange(false);
            if (started) plugin.Keys(FirstKey(o), o.voices);
            plugin.Block(kBlock);
            const double end = Now();
            if (end > release + period) ++late;
            std::atomic<long long>& worst = started ? worstStartMicros : worstMicros;
            worst = std::max<long long>(worst, (long long)((end - begin) * 1e6));
            ++blocks;
        }
    });
    // Rebuild() first, then Recompile(0), each after a link change; timed from the moment the
    // engine lock is held.
    struct Way {
        const char* name;
        std::function<void()> compile;
        std::vector<double> ms;
    } ways[] = {
        {"Rebuild()", [&] { synth->Rebuild(); }, {}},
        {"Recompile(0), voices kept", [&] { synth->Recompile(0); }, {}},
    };
    bool detached = false;
    for (Way& way : ways)
        for (int i = 0; i < o.relinks; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the voices sound again
            SynthLock lock;  // the audio thread waits for the whole edit
            const double t = Now();
            if (detached)
                link->Reattach();
            else
                link->Detach(true);
            detached = !detached;
            way.compile();
            way.ms.push_back((Now() - t) * 1e3);
            keys = true;
        }
    if (detached) {
        SynthLock lock;
        link->Reattach();
        synth->Rebuild();
    }
    stop = true;
    audio.join();
    for (const Way& way : ways)
        std::printf("%s after one link change with %d voices sounding: median %.3f ms, longest %.3f ms (%d changes)\n",
                    way.name, o.voices, Median(way.ms), *std::max_element(way.ms.begin(), way.ms.end()), o.relinks);
    std::printf("  real-time blocks meanwhile: %d, late %d; the longest took %.3f ms, the longest that started the %d "
                "notes %.3f ms, of %.3f ms\n",
                int(blocks), int(late), double(worstMicros) / 1e3, o.voices, double(worstStartMicros) / 1e3,
                period * 1e3);
}

// ---- renders compared sample for sample ----

// The example design played through a set of scenes: voice counts around the lane boundaries
// and up to the most keys, notes that start inside blocks at two velocities, blocks of several
// sizes, releases, lanes taken again after their voices ended, a parameter change. Every
// sample of every output, one scene after another.
bool RenderScenes(const std::string& plugin, std::vector<float>* samples)
{
    const int kVoiceCounts[] = {1, 3, 4, 5, 16, 64, 128};
    const int kBlockSizes[] = {512, 100, 37, 256, 1};
    const int kFrames = 44100;
    for (int voices : kVoiceCounts) {
        Plugin p;
        if (!p.Open(plugin)) return false;
        const int first = std::max(0, std::min(kFirstKey, 128 - voices));
        const int loud = (voices + 1) / 2;
        int block = 0;
        for (int pos = 0; pos < kFrames; ++block) {
            const int n = std::min(kBlockSizes[block % 5], kFrames - pos);
            if (block == 0) p.Keys(first, loud, kVelocity, n / 3);
            if (block == 3 && voices > loud) p.Keys(first + loud, voices - loud, 40, n - 1);
            if (pos >= 12000 && pos - n < 12000) p.Keys(first, (voices + 2) / 3, 0, n / 2);  // releases
            if (pos >= 22000 && pos - n < 22000) {
                p.Keys(first, (voices + 3) / 4, 127, 0);  // some lanes again, some voices still releasing
                p.Get()->setParameter(0, 1.0f);
            }
            if (pos >= 33000 && pos - n < 33000) p.Keys(first, voices, 0, 0);
            p.Block(n);
            p.Append(n, samples);
            pos += n;
        }
    }
    return true;
}

// Writes the scenes' samples to file, or compares them with the file's, sample for sample.
int RenderCheck(const std::string& plugin, const std::string& file, bool write)
{
    std::vector<float> samples;
    if (!RenderScenes(plugin, &samples)) {
        std::fprintf(stderr, "kv_voicebench: %s does not open as a plug-in\n", plugin.c_str());
        return kvcli::kExitInput;
    }
    if (write) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
        if (!out) {
            std::fprintf(stderr, "kv_voicebench: cannot write %s\n", file.c_str());
            return kvcli::kExitOutput;
        }
        std::printf("renders: %zu samples written to %s\n", samples.size(), file.c_str());
        return kvcli::kExitOk;
    }
    const std::string before = ReadFile(file);
    if (before.size() != samples.size() * sizeof(float)) {
        std::fprintf(stderr, "kv_voicebench: the renders are %zu samples, %s holds %zu\n", samples.size(),
                     file.c_str(), before.size() / 4);
        return kvcli::kExitOutput;
    }
    size_t differ = 0, firstDiffer = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::memcmp(&samples[i], before.data() + 4 * i, 4)) {
            if (!differ++) firstDiffer = i;
        }
    if (differ) {
        float was;
        std::memcpy(&was, before.data() + 4 * firstDiffer, 4);
        std::fprintf(stderr, "kv_voicebench: %zu of %zu samples differ; the first, sample %zu, is %.9g, was %.9g\n",
                     differ, samples.size(), firstDiffer, double(samples[firstDiffer]), double(was));
        return kvcli::kExitOutput;
    }
    std::printf("renders: all %zu samples are the same bit for bit\n", samples.size());
    return kvcli::kExitOk;
}

bool MakePlugin(const std::string& dir, std::string* plugin)
{
    const std::string design = dir + "/design.bin";
    *plugin = dir + "/voicebench.so";
    return Run({KV_MKDESIGN, "--out", design}) &&
           Run({KV_MKPLUGIN, "--template", KV_TEMPLATE, "--out", *plugin, "--design", design, "--synth", "--id",
                "KvVb", "--name", "Voice Bench"});
}

const char kUsage[] =
    "usage: kv_voicebench [--seconds S] [--voices N] [--plugin FILE] [--loads N] [--relinks N]\n"
    "                     [--counter auto|qemu|callgrind] [--no-count] [--no-times] [--no-load]\n"
    "                     [--no-recompile] [--load-host FILE]\n"
    "       kv_voicebench --time-table [--rounds N] [--seconds S] [--time-voices LIST] [--plugin FILE]\n"
    "                     [--layout L]\n"
    "       kv_voicebench --layout-report [--seconds S] [--plugin FILE] [--layout L]\n"
    "       kv_voicebench --cache-table [--seconds S] [--cache-voices LIST] [--plugin FILE]\n"
    "       kv_voicebench --dump-forms DIR [--voices N] [--plugin FILE]\n"
    "       kv_voicebench --write-renders FILE | --compare-renders FILE [--plugin FILE] [--layout L]\n"
    "  --seconds S      seconds of audio per measurement, 0.01 to 600 (default 10)\n"
    "  --voices N       held keys, 1 to 128 (default 64)\n"
    "  --plugin FILE    the plug-in file to measure (default: the example synth, made afresh); its\n"
    "                   design, run by this program's own engine (the library's engine symbols\n"
    "                   resolve to the ones linked in here): another build's engine takes that\n"
    "                   build's kv_voicebench\n"
    "  --loads N        plug-in loads to time, 1 to 1000 (default 7)\n"
    "  --relinks N      recompiles to time, 1 to 1000 (default 20); with counting, one Rebuild()\n"
    "                   and one Recompile(0) are counted as well\n"
    "  --counter C      how instructions are counted: callgrind where valgrind runs, qemu from\n"
    "                   qemu-i386-static's block trace, auto the first that works (default)\n"
    "  --no-count       no instruction counts\n"
    "  --no-times       no CPU times of the renders\n"
    "  --no-load        no load times\n"
    "  --no-recompile   no recompile times or counts\n"
    "  --load-host FILE the host that maps nothing of its own, for the load (default: kv_loadhost)\n"
    "  --time-table     only the CPU times of ours and the independent reference at 1 to 128\n"
    "                   voices, in alternated rounds (medians and best)\n"
    "  --rounds N       rounds of the time table, 1 to 100 (default 5)\n"
    "  --time-voices LIST  the voice counts of the time table, rising (default 1,4,16,32,48,64,96,128)\n"
    "  --layout L       where the voices' data blocks go: new (staggered over the lines of a\n"
    "                   page, the engine's placement; default), old (where the heap puts them,\n"
    "                   as before) or both (the time table and the layout report side by side)\n"
    "  --layout-report  the layout facts at 16, 32, 64 and 128 voices: the blocks' bases modulo\n"
    "                   4096 and strides, block size, lines shared, slots split over lines,\n"
    "                   4096-byte aliasing, working set, code alignment, MXCSR, denormals\n"
    "  --cache-table    the cache figure: data read misses per voice-sample of ours and the\n"
    "                   independent reference at 1 to 128 voices under callgrind's cache\n"
    "                   simulation (needs valgrind, deterministic): a table for each last level\n"
    "  --cache-voices LIST  the voice counts of the cache table (default 1,4,16,32,48,64,96,128)\n"
    "  --cache-last LIST  the simulated last levels in KB, as 512,1024 (default: this machine's\n"
    "                   level-2 size and 1024)\n"
    "  --write-renders FILE    write the example's renders through a set of scenes to FILE\n"
    "  --compare-renders FILE  compare them with FILE sample for sample (exit 3 when one differs)\n"
    "  --dump-forms DIR  write the section routine's forms for --voices keys into DIR as raw bytes\n"
    "                   (whole, steady, sole, single and their -between forms, frame, and the\n"
    "                   four frames' routines sole-four and single-four, .bin)\n";

// A list of voice counts, as 16,64,128: each from 1 to kMaxVoices, each above the one before.
bool VoiceCounts(const std::string& text, std::vector<int>* counts)
{
    counts->clear();
    std::istringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        char* end = nullptr;
        const long voices = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end || voices < 1 || voices > kMaxVoices || (!counts->empty() && voices <= counts->back()))
            return false;
        counts->push_back(int(voices));
    }
    return !counts->empty();
}

// The options; -1 to go on, else the code to exit with.
int ParseOptions(int argc, char** argv, Options& o)
{
    kvcli::Args args("kv_voicebench", kUsage);
    bool noCount = false, noTimes = false, noLoad = false, noRecompile = false;
    std::string writeRenders, compareRenders;
    args.Number("--seconds", &o.seconds, 0.01, 600);
    args.Int("--voices", &o.voices, 1, kMaxVoices);
    args.Text("--plugin", &o.plugin);
    args.Int("--loads", &o.loads, 1, 1000);
    args.Int("--relinks", &o.relinks, 1, 1000);
    args.Text("--counter", &o.counter);
    args.Flag("--no-count", &noCount);
    args.Flag("--no-times", &noTimes);
    args.Flag("--no-load", &noLoad);
    args.Flag("--no-recompile", &noRecompile);
    args.Text("--load-host", &o.loadHost);
    args.Flag("--time-table", &o.timeTable);
    args.Int("--rounds", &o.rounds, 1, 100);
    std::string layout = "new";
    args.Text("--layout", &layout);
    args.Flag("--layout-report", &o.layoutReport);
    args.Flag("--cache-table", &o.cacheTable);
    std::string cacheVoices, timeVoices;
    args.Text("--cache-voices", &cacheVoices);
    std::string cacheLast;
    args.Text("--cache-last", &cacheLast);
    args.Text("--time-voices", &timeVoices);
    args.Text("--dump-forms", &o.dumpForms);
    args.Text("--write-renders", &writeRenders);
    args.Text("--compare-renders", &compareRenders);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    if (o.counter != "auto" && o.counter != "qemu" && o.counter != "callgrind")
        return args.Fail(kvcli::kExitUsage, "--counter takes auto, qemu or callgrind, not \"%s\"", o.counter.c_str());
    if (!writeRenders.empty() && !compareRenders.empty())
        return args.Fail(kvcli::kExitUsage, "--write-renders and --compare-renders go alone");
    const struct {
        const char* option;
        const std::string& text;
        std::vector<int>* counts;
    } lists[] = {{"--cache-voices", cacheVoices, &o.cacheVoices}, {"--time-voices", timeVoices, &o.timeVoices}};
    for (const auto& list : lists)
        if (!list.text.empty() && !VoiceCounts(list.text, list.counts))
            return args.Fail(kvcli::kExitUsage, "%s takes rising voice counts from 1 to %d, as 16,64,128", list.option,
                             kMaxVoices);
    {
        std::istringstream list(cacheLast);
        for (std::string item; std::getline(list, item, ',');) {
            char* end = nullptr;
            const long kb = std::strtol(item.c_str(), &end, 10);
            if (item.empty() || *end || kb < 64 || kb > 1024 * 1024 || (kb & (kb - 1)))
                return args.Fail(kvcli::kExitUsage, "--cache-last takes sizes in KB, powers of two from 64, as 512,1024");
            o.cacheLast.push_back(kb * 1024);
        }
    }
    if (layout == "new")
        o.placements = {kv::BlockPlacement::kStaggered};
    else if (layout == "old")
        o.placements = {kv::BlockPlacement::kHeap};
    else if (layout == "both")
        o.placements = {kv::BlockPlacement::kStaggered, kv::BlockPlacement::kHeap};
    else
        return args.Fail(kvcli::kExitUsage, "--layout takes new, old or both, not \"%s\"", layout.c_str());
    if (o.placements.size() > 1 && (!writeRenders.empty() || !compareRenders.empty()))
        return args.Fail(kvcli::kExitUsage, "the renders take one layout, new or old");
    o.renders = writeRenders.empty() ? compareRenders : writeRenders;
    o.writeRenders = !writeRenders.empty();
    o.count = !noCount;
    o.times = !noTimes;
    o.load = !noLoad;
    o.recompile = !noRecompile;
    return -1;
}

// The run's temporary folder, removed however the run ends.
struct TempFolder
{
    std::string path;
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    kv::MessageSink::SetQuiet(true);
    if (argc == 3 && !std::strcmp(argv[1], "--load-child")) return LoadChild(argv[2]);
    Options o;
    if (argc == 5 && !std::strcmp(argv[1], "--count-child")) {
        o.seconds = std::atof(argv[3]);
        o.voices = std::atoi(argv[4]);
        return CountChild(argv[2], o);
    }
    if (argc == 4 && !std::strcmp(argv[1], "--compile-child")) {
        o.voices = std::atoi(argv[3]);
        return CompileChild(argv[2], o);
    }
    if (argc == 5 && !std::strcmp(argv[1], "--cache-child")) {
        o.seconds = std::atof(argv[3]);
        o.voices = std::atoi(argv[4]);
        return CacheChild(argv[2], o);
    }
    const int parsed = ParseOptions(argc, argv, o);
    if (parsed >= 0) return parsed;

    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    std::vector<char> dirTemplate(base.begin(), base.end());
    const std::string name = "/kvvoicebenchXXXXXX";
    dirTemplate.insert(dirTemplate.end(), name.begin(), name.end());
    dirTemplate.push_back(0);
    if (!mkdtemp(dirTemplate.data())) {
        std::fprintf(stderr, "kv_voicebench: cannot make a temporary folder in %s\n", base.c_str());
        return kvcli::kExitOutput;
    }
    TempFolder folder{dirTemplate.data()};
    const std::string dir = dirTemplate.data();
    // The plug-in keeps its settings in a folder of this run.
    setenv("KORVALUMEN_CONFIG_DIR", dir.c_str(), 1);
    std::string plugin = o.plugin;
    if (plugin.empty() && !MakePlugin(dir, &plugin)) {
        std::fprintf(stderr, "kv_voicebench: could not make the plug-in file\n");
        return kvcli::kExitInput;
    }
    const std::string self = SelfPath();
    kv::SetBlockPlacement(o.placements.front());
    if (!o.renders.empty()) return RenderCheck(plugin, o.renders, o.writeRenders);
    if (!o.dumpForms.empty()) return DumpForms(plugin, o);
    if (o.layoutReport) {
        ReportLayout(plugin, o);
        return kvcli::kExitOk;
    }

    if (o.timeTable) {
        MeasureTimeTable(plugin, o);
        return kvcli::kExitOk;
    }
    if (o.cacheTable) {
        MeasureCacheTable(self, plugin, dir, o);
        return kvcli::kExitOk;
    }
    if (o.count) MeasureCounts(self, plugin, dir, o);
    if (o.load) {
        MeasureLoad(self, plugin, dir, o.loads);
        MeasureHostLoad(o.loadHost, plugin, dir, o);
    }
    if (o.times || o.recompile) {
        Plugin ours;
        if (!ours.Open(plugin)) {
            std::fprintf(stderr, "kv_voicebench: %s does not open as a plug-in\n", plugin.c_str());
            return kvcli::kExitInput;
        }
        if (o.times) MeasureRenders(ours, o);
        if (o.recompile) MeasureRecompile(ours, o);
    }
    return kvcli::kExitOk;
}
