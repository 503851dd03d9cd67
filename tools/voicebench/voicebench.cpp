// kv_voicebench: the example synth with 64 held keys against the same synth in plain C++, the
// plug-in's load time and the cost of a whole-graph recompile while the voices sound.
//
//   kv_voicebench [--seconds S] [--voices N] [--plugin FILE] [--loads N] [--relinks N]
//                 [--no-count] [--no-load] [--no-recompile]
//
// Renders: the plug-in (made here from kvmkdesign's synth design unless --plugin names one)
// plays N keys (default 64: keys 36 and up, velocity 100) for S seconds (default 10) at 44.1 kHz
// in blocks of 512, and so does the plain C++ synth of reference.h, compiled once with x87
// maths (what -O2 -msse2 -m32 gives) and once with SSE scalar maths (-mfpmath=sse). For each it
// prints the CPU time and, where valgrind can run this program, the instructions per
// voice-sample that callgrind counts over the render alone, and the ratios of ours to each
// (CPU times are the best of three renders; other work on the machine lengthens them).
// Load: from opening the plug-in file in a fresh process to the end of its first processed
// block (median and best of --loads runs; with counting, also its instructions). Recompile: a thread plays blocks in real time while
// the voices sound; one link of the design is taken away or put back and the design rebuilt,
// --relinks times; it prints the longest rebuild and the blocks that missed their deadline.
#include <fcntl.h>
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
#include <string>
#include <thread>
#include <vector>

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

extern char** environ;

namespace {

const double kRate = 44100.0;
const int kBlock = 512;
const int kFirstKey = 36;
const int kVelocity = 100;
// Type ids of the design's low-pass filter.
const short kLowPassType = 47;

struct Options {
    double seconds = 10;
    int voices = 64;
    int loads = 7;
    int relinks = 20;
    std::string plugin;
    bool count = true, load = true, recompile = true;
};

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
    // Note-ons of count keys from first, at the start of the next block.
    void Keys(int first, int count)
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
            m.midiData[0] = char(0x90);
            m.midiData[1] = char(first + i);
            m.midiData[2] = char(kVelocity);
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
    p.Keys(kFirstKey, o.voices);
    return RenderAll(o, [&](int n) { return p.Block(n); });
}

// The reference in one of its two compilations, ready to render: its tables are built.
#define KV_REFERENCE(ns)                                                                                  \
    struct ns##Reference {                                                                             \
        explicit ns##Reference(const Options& o) : synth(ns::Create(ns::Settings())), out(kBlock)      \
        {                                                                                              \
            for (int i = 0; i < o.voices; ++i) ns::NoteOn(synth, kFirstKey + i, kVelocity);             \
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

// ---- child processes ----

// A fresh process: loads the plug-in file as a host does and plays one block; prints the
// milliseconds from the start of the load to the end of that block.
int LoadChild(const std::string& path)
{
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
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
    std::printf("%.3f\n", ms);
    return 0;
}

// Under callgrind: each render counted alone, dumped under its name.
int CountChild(const std::string& path, const Options& o)
{
    Plugin plugin;
    if (!plugin.Open(path)) return 1;
    refx87Reference x87(o);
    refsseReference sse(o);
    double sums[3];
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    sums[0] = RenderOurs(plugin, o);
    CALLGRIND_DUMP_STATS_AT("ours");
    sums[1] = x87.Render(o);
    CALLGRIND_DUMP_STATS_AT("refx87");
    sums[2] = sse.Render(o);
    CALLGRIND_DUMP_STATS_AT("refsse");
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("%g %g %g\n", sums[0], sums[1], sums[2]);
    return 0;
}

// The instruction totals of the dumps in dir, by dump name.
bool ReadCounts(const std::string& dir, const char* const* names, int count, unsigned long long* totals)
{
    for (int i = 0; i < count; ++i) totals[i] = 0;
    for (int n = 1; n <= 16; ++n) {
        const std::string text = ReadFile(dir + "/cg.out." + std::to_string(n));
        if (text.empty()) continue;
        const size_t desc = text.find("desc: Trigger: Client Request: ");
        const size_t total = text.find("\ntotals: ");
        if (desc == std::string::npos || total == std::string::npos) continue;
        const size_t nameStart = desc + std::strlen("desc: Trigger: Client Request: ");
        const std::string name = text.substr(nameStart, text.find('\n', nameStart) - nameStart);
        for (int i = 0; i < count; ++i)
            if (name == names[i]) totals[i] = std::strtoull(text.c_str() + total + 9, nullptr, 10);
    }
    for (int i = 0; i < count; ++i)
        if (!totals[i]) return false;
    return true;
}

// ---- the parent's measurements ----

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
    struct Row {
        const char* name;
        std::function<double()> render;
        double seconds, sum;
    } rows[] = {
        {"ours", [&] { return RenderOurs(plugin, o); }, 1e9, 0},
        {"plain C++, x87 maths", [&] { return x87.Render(o); }, 1e9, 0},
        {"plain C++, SSE maths", [&] { return sse.Render(o); }, 1e9, 0},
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
    std::printf("  time ratio ours / x87 reference %.2f, ours / SSE reference %.2f\n", rows[0].seconds / rows[1].seconds,
                rows[0].seconds / rows[2].seconds);
}

void MeasureCounts(const std::string& self, const std::string& plugin, const std::string& dir, const Options& o)
{
    const std::string seconds = std::to_string(o.seconds), voices = std::to_string(o.voices);
    std::printf("counting instructions with callgrind (about a minute per 10 s of sound)...\n");
    std::fflush(stdout);
    const bool ran = Run({"valgrind", "--tool=callgrind", "--smc-check=all", "--instr-atstart=no",
                          "--callgrind-out-file=" + dir + "/cg.out", self, "--count-child", plugin, seconds, voices},
                         dir + "/count.txt", true);
    const char* const names[] = {"ours", "refx87", "refsse"};
    unsigned long long totals[3];
    if (!ran || !ReadCounts(dir, names, 3, totals)) {
        std::printf("instruction counts: not available (valgrind does not run this program here, e.g. under\n"
                    "  user-mode emulation); the CPU times above are the only figures\n");
        return;
    }
    const char* const load[] = {"load"};
    unsigned long long loadTotal = 0;
    if (Run({"valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + dir + "/cg.out", self,
             "--load-child", plugin},
            dir + "/count.txt", true) &&
        ReadCounts(dir, load, 1, &loadTotal))
        std::printf("instructions of the load to the first processed block (callgrind): %.1f million\n",
                    double(loadTotal) / 1e6);
    const double vs = VoiceSamples(o);
    std::printf("instructions per voice-sample (callgrind, the render alone):\n");
    std::printf("  %-22s %8.2f\n", "ours", double(totals[0]) / vs);
    std::printf("  %-22s %8.2f\n", "plain C++, x87 maths", double(totals[1]) / vs);
    std::printf("  %-22s %8.2f\n", "plain C++, SSE maths", double(totals[2]) / vs);
    std::printf("  instruction ratio ours / x87 reference %.3f, ours / SSE reference %.3f\n",
                double(totals[0]) / double(totals[1]), double(totals[0]) / double(totals[2]));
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
            if (started) plugin.Keys(kFirstKey, o.voices);
            plugin.Block(kBlock);
            const double end = Now();
            if (end > release + period) ++late;
            std::atomic<long long>& worst = started ? worstStartMicros : worstMicros;
            worst = std::max<long long>(worst, (long long)((end - begin) * 1e6));
            ++blocks;
        }
    });
    std::vector<double> rebuilds;
    bool detached = false;
    for (int i = 0; i < o.relinks; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the voices sound again
        const double t = Now();
        SynthLock lock;  // the audio thread waits for the whole edit
        if (detached)
            link->Reattach();
        else
            link->Detach(true);
        detached = !detached;
        synth->Rebuild();
        rebuilds.push_back((Now() - t) * 1e3);
        keys = true;
    }
    if (detached) {
        SynthLock lock;
        link->Reattach();
        synth->Rebuild();
    }
    stop = true;
    audio.join();
    std::printf("recompile after one link change with %d voices sounding: median %.3f ms, longest %.3f ms "
                "(%d changes)\n",
                o.voices, Median(rebuilds), *std::max_element(rebuilds.begin(), rebuilds.end()), o.relinks);
    std::printf("  real-time blocks meanwhile: %d, late %d; the longest took %.3f ms, the longest that started the %d "
                "notes %.3f ms, of %.3f ms\n",
                int(blocks), int(late), double(worstMicros) / 1e3, o.voices, double(worstStartMicros) / 1e3,
                period * 1e3);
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
    "                     [--no-count] [--no-load] [--no-recompile]\n"
    "  --seconds S      seconds of audio per measurement, 0.01 to 600 (default 10)\n"
    "  --voices N       held keys, 1 to 128 (default 64)\n"
    "  --plugin FILE    the plug-in file to measure (default: the example synth, made afresh)\n"
    "  --loads N        plug-in loads to time, 1 to 1000 (default 7)\n"
    "  --relinks N      recompiles to time, 1 to 1000 (default 20)\n"
    "  --no-count       no instruction counts (they need valgrind)\n"
    "  --no-load        no load times\n"
    "  --no-recompile   no recompile times\n";

// The options; -1 to go on, else the code to exit with.
int ParseOptions(int argc, char** argv, Options& o)
{
    kvcli::Args args("kv_voicebench", kUsage);
    bool noCount = false, noLoad = false, noRecompile = false;
    args.Number("--seconds", &o.seconds, 0.01, 600);
    args.Int("--voices", &o.voices, 1, 128);
    args.Text("--plugin", &o.plugin);
    args.Int("--loads", &o.loads, 1, 1000);
    args.Int("--relinks", &o.relinks, 1, 1000);
    args.Flag("--no-count", &noCount);
    args.Flag("--no-load", &noLoad);
    args.Flag("--no-recompile", &noRecompile);
    const int parsed = args.Parse(argc, argv);
    o.count = !noCount;
    o.load = !noLoad;
    o.recompile = !noRecompile;
    return parsed;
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

    if (o.load) MeasureLoad(self, plugin, dir, o.loads);
    {
        Plugin ours;
        if (!ours.Open(plugin)) {
            std::fprintf(stderr, "kv_voicebench: %s does not open as a plug-in\n", plugin.c_str());
            return kvcli::kExitInput;
        }
        MeasureRenders(ours, o);
        if (o.recompile) MeasureRecompile(ours, o);
    }
    if (o.count) MeasureCounts(self, plugin, dir, o);
    return kvcli::kExitOk;
}
