// kvhost: loads a VST 2.x plug-in, prints its identity and optionally plays it into a WAV file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "tools/vsthost/editor.h"
#include "tools/vsthost/host.h"

namespace {

// Runs one plug-in from the command line: the arguments fill an options record, the host loads the
// plug-in, its identity is printed, and then it is played, shown in its editor, or left at that.
// During a play the host passes blocks of output to a callback that gathers levels and writes the
// WAV file; the report follows once the host returns. With the editor, the play moves to a second
// thread while the editor keeps the calling one, and a third thread watches for signals. They
// share atomic flags, and both helper threads are joined before the exit status is chosen.
enum ExitCode
{
    kExitOk = 0,
    kExitLoad = 1,   // the plug-in could not be loaded, or its entry gave no effect
    kExitUsage = 2,
    kExitPlay = 3,   // playing or writing the WAV file failed
    kExitEditor = 4, // the editor could not be shown
};

const char kUsage[] =
    "usage: kvhost [options] PLUGIN\n"
    "  --play SECONDS   play the plug-in for this long (silent inputs)\n"
    "  --midi LIST      notes to play, \"time:note:velocity:length,...\" (times in seconds)\n"
    "  --wav FILE       write the outputs to a 32-bit float WAV file\n"
    "  --rate HZ        sample rate (default 44100)\n"
    "  --block FRAMES   block size (default 512)\n"
    "  --editor         open the plug-in's editor in a window and play meanwhile (silent inputs,\n"
    "                   in real time) until the window is closed, or for --play SECONDS\n";

struct Options
{
    std::string plugin;
    double seconds = 0;
    bool play = false;
    std::string midi;
    // Kept apart from midi so that an empty list still counts as given in the check after parsing.
    bool haveMidi = false;
    std::string wav;
    bool editor = false;
    kvhost::HostConfig config;
};

// Succeeds only if strtod consumes the whole text, so "12x" and an empty argument fail, as do
// infinities and NaN. Both bounds are inclusive. value is written even on failure, so use it only
// after true.
bool Number(const char* text, double low, double high, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(value) && value >= low && value <= high;
}

// Stops at the first bad argument with the reason in error, leaving o partly filled. An option
// that takes a value consumes the next argument whatever it looks like, and a repeated option
// overwrites its earlier value.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool takesValue = arg == "--play" || arg == "--midi" || arg == "--wav" ||
                          arg == "--rate" || arg == "--block";
        if (takesValue && i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        double v = 0;
        if (arg == "--play") {
            // The lower bound of Number is inclusive, so 0 passes it and is turned down by the
            // second test.
            if (!Number(argv[++i], 0, 3600, v) || v <= 0) {
                error = "--play takes seconds above 0 and at most 3600";
                return false;
            }
            o.seconds = v;
            o.play = true;
        } else if (arg == "--midi") {
            o.midi = argv[++i];
            o.haveMidi = true;
        } else if (arg == "--wav") {
            o.wav = argv[++i];
        } else if (arg == "--editor") {
            o.editor = true;
        } else if (arg == "--rate") {
            // The floor test turns down fractions such as 44100.5, which lets Play cast the rate
            // to int without loss.
            if (!Number(argv[++i], 8000, 384000, v) || v != std::floor(v)) {
                error = "--rate takes a whole number of hertz from 8000 to 384000";
                return false;
            }
            o.config.sampleRate = v;
        } else if (arg == "--block") {
            if (!Number(argv[++i], 1, 16384, v) || v != std::floor(v)) {
                error = "--block takes a whole number of frames from 1 to 16384";
                return false;
            }
            o.config.blockSize = (int)v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (o.plugin.empty()) {
            // A lone "-" also lands here, since an option needs at least two characters.
            o.plugin = arg;
        } else {
            error = "only one plug-in file may be given";
            return false;
        }
    }
    if (o.plugin.empty()) {
        error = "no plug-in file given";
        return false;
    }
    // With --editor both options are accepted without --play, because RunWithEditor then sets a
    // length itself.
    if (!o.play && !o.editor && (o.haveMidi || !o.wav.empty())) {
        error = "--midi and --wav need --play";
        return false;
    }
    return true;
}

// Running level of one output. Samples 0.5 and -0.5 give peak 0.5 and sumSquares 0.5, so the RMS
// is sqrt(0.5 / 2) = 0.5. The sum is a double because small squares would be rounded away in a
// long float sum.
struct ChannelStats
{
    float peak = 0;
    double sumSquares = 0;
};

int Play(kvhost::Host& host, const Options& o, const std::vector<kvhost::MidiNote>& notes)
{
    const int numOut = host.Effect()->numOutputs;
    std::string error;
    kvhost::WavWriter wav;
    if (!o.wav.empty() && !wav.Open(o.wav, numOut, (int)o.config.sampleRate, error)) {
        std::fprintf(stderr, "kvhost: %s\n", error.c_str());
        return kExitPlay;
    }
    // The sink indexes this by the channel count it is handed, so that count must not exceed
    // numOut.
    std::vector<ChannelStats> stats(numOut);
    long long frames = 0, blocks = 0;
    std::string sinkError;
    auto sink = [&](float* const* outs, int channels, int n) {
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < n; ++f) {
                float s = outs[c][f];
                stats[c].peak = std::max(stats[c].peak, std::fabs(s));
                stats[c].sumSquares += (double)s * s;
            }
        frames += n;
        ++blocks;
        // False only when a write failed; sinkError then holds the reason and is printed after the
        // host's own error.
        return o.wav.empty() || wav.Write(outs, n, sinkError);
    };
    bool ok = host.Play(o.seconds, notes, sink, error);
    if (!ok) {
        std::fprintf(stderr, "kvhost: %s%s%s\n", error.c_str(), sinkError.empty() ? "" : ": ",
                     sinkError.c_str());
        return kExitPlay;
    }
    std::printf("played: %lld frames in %lld blocks at %g Hz\n", frames, blocks,
                o.config.sampleRate);
    // When no frames were played the RMS is printed as 0, which avoids a division by zero.
    for (int c = 0; c < numOut; ++c)
        std::printf("output %d: peak %.6f rms %.6f\n", c, stats[c].peak,
                    frames ? std::sqrt(stats[c].sumSquares / (double)frames) : 0.0);

    const kvhost::HostRecord& r = host.Record();
    std::printf("MIDI from plug-in: %lld events\n", r.midiOutCount);
    for (size_t i = 0; i < r.midiOut.size() && i < 16; ++i) {
        const VstMidiEvent& m = r.midiOut[i];
        // Without the casts a status byte such as 0x90 would be sign-extended where char is
        // signed, and print as FFFFFF90.
        std::printf("  %02X %02X %02X at delta %d\n", (unsigned char)m.midiData[0],
                    (unsigned char)m.midiData[1], (unsigned char)m.midiData[2],
                    (int)m.deltaFrames);
    }
    std::printf("automation: %d changes\n", (int)r.automation.size());
    for (size_t i = 0; i < r.automation.size() && i < 16; ++i)
        std::printf("  parameter %d = %g\n", (int)r.automation[i].first,
                    r.automation[i].second);

    if (!o.wav.empty()) {
        // Closing can fail too, so success is reported only after it.
        if (!wav.Close(error)) {
            std::fprintf(stderr, "kvhost: %s\n", error.c_str());
            return kExitPlay;
        }
        std::printf("wrote %s: %d channels, %lld frames\n", o.wav.c_str(), numOut, frames);
    }
    return kExitOk;
}

// Ends the play and the editor loop. It is also set when the window closes normally, so g_signal
// alone tells the watcher that a signal came.
std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};

// Only stores to atomics, because little else is allowed inside a signal handler.
void OnSignal(int signal) {
    g_signal = signal;
    g_stop = true;
}

// The editor loop ends at its next turn once a signal came; a design's dialog holds the loop for
// as long as the dialog is up, so a signal that the loop has not answered within two seconds ends
// the program here (exit status 128 + the signal, as a shell reports it).
void EndOnSignal(const std::atomic<bool>& finished) {
    while (!finished) {
        if (g_signal) {
            for (int waited = 0; waited < 200 && !finished; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (finished) return;
            std::fprintf(stderr, "kvhost: ended by a signal while the plug-in's editor held its thread\n");
            std::fflush(stdout);
            // _Exit runs no destructors or exit handlers and need not flush streams, hence the
            // flush above. SIGINT, number 2, gives status 130.
            std::_Exit(128 + g_signal);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The editor in a window of its own while the plug-in plays in real time on a thread of its
// own; the play ends with the window (or after --play SECONDS), then its report is printed.
int RunWithEditor(kvhost::Host& host, Options& o, const std::vector<kvhost::MidiNote>& notes, const char* title)
{
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Without --play the length is capped at 3600 seconds; after that playing turns false and the
    // editor loop is told to end.
    if (!o.play)
        o.seconds = 3600;
    std::atomic<bool> playing{true};
    o.config.realTime = true;
    o.config.keepPlaying = [] { return !g_stop; };
    // The configuration must be in place before the audio thread starts, since that thread plays
    // with it.
    host.SetConfig(o.config);
    int result = kExitOk;
    std::thread audio([&] {
        result = Play(host, o, notes);
        playing = false;
    });
    std::atomic<bool> editorEnded{false};
    std::thread watch(EndOnSignal, std::cref(editorEnded));
    std::string error;
    bool shown = kvhost::RunEditor(host, title, [&] { return playing && !g_stop; }, error);
    // Releases the watcher first, so its two-second limit covers the editor loop and not the
    // winding down of the play. Then g_stop ends a play that is still running, and joining audio
    // makes result safe to read.
    editorEnded = true;
    watch.join();
    g_stop = true;
    audio.join();
    if (!shown) {
        std::fprintf(stderr, "kvhost: %s\n", error.c_str());
        return kExitEditor;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    // Help is recognised only as the sole argument; beside others, -h is an unknown option.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    Options o;
    std::string error;
    std::vector<kvhost::MidiNote> notes;
    if (!ParseOptions(argc, argv, o, error) || !kvhost::ParseMidiList(o.midi, notes, error)) {
        std::fprintf(stderr, "kvhost: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }

    kvhost::Host host(o.config);
    if (!host.Load(o.plugin, error)) {
        std::fprintf(stderr, "kvhost: %s\n", error.c_str());
        return kExitLoad;
    }
    std::printf("file: %s\nentry: %s\n", o.plugin.c_str(), host.EntryName());
    kvhost::Identity identity = host.ReadIdentity();
    kvhost::PrintIdentity(stdout, identity);
    if (o.editor) {
        if (!identity.hasEditor) {
            std::fprintf(stderr, "kvhost: the plug-in has no editor\n");
            return kExitEditor;
        }
        std::fflush(stdout);
        const std::string title = "kvhost: " + (identity.effectName.empty() ? o.plugin : identity.effectName);
        return RunWithEditor(host, o, notes, title.c_str());
    }
    if (o.play) {
        if (!o.wav.empty() && host.Effect()->numOutputs < 1) {
            std::fprintf(stderr, "kvhost: the plug-in has no outputs to write\n");
            return kExitPlay;
        }
        // Puts the identity out before the plug-in plays, so it precedes error messages even when
        // stdout is buffered.
        std::fflush(stdout);
        return Play(host, o, notes);
    }
    return kExitOk;
}
