// kvthreadhost: a plug-in file driven from two threads at once, as hosts drive plug-ins. A host
// thread plays block after block, setting a parameter (automation) and sending notes before each;
// meanwhile the main thread changes programs, reads their names and opens, serves and closes
// the editor in a window of its own, round after round. Then the plug-in is closed and its
// library unloaded. Made to run under a thread checker:
//
//   valgrind --tool=helgrind --fair-sched=yes kvthreadhost --rounds 4 PLUGIN
//
// Without an X display the rounds change programs only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/vsthost.h"
#include "tools/cli/cli.h"

namespace {

const char* const kUsage =
    "usage: kvthreadhost [options] PLUGIN\n"
    "  --rounds N   rounds of the main thread: program change, editor open, idles, close (default 4)\n"
    "  --idles N    editor idle calls a round (default 20)\n"
    "  --block N    frames a block (default 256)\n"
    "  --no-editor  the rounds change programs only\n";

int XErrors(Display*, XErrorEvent*) { return 0; }

struct Options {
    int rounds = 4;
    int idles = 20;
    int block = 256;
    bool editor = true;
    std::string plugin;
};

// The host thread: a parameter and, now and then, a note before every block, until told to stop.
void Play(kv::VstPluginHost& host, int frames, const std::atomic<bool>& stop, std::atomic<long>& blocks) {
    const int ins = host.NumInputs(), outs = host.NumOutputs();
    const std::vector<float> silence(static_cast<size_t>(frames), 0.f);
    std::vector<std::vector<float>> in(static_cast<size_t>(ins), silence), out(static_cast<size_t>(outs), silence);
    std::vector<float*> inPtrs, outPtrs;
    for (auto& c : in) inPtrs.push_back(c.data());
    for (auto& c : out) outPtrs.push_back(c.data());
    const int params = host.NumParams();
    kv::VstEventList events;
    for (long k = 0; !stop.load(); k++) {
        if (params > 0) host.SetParameter(int(k % params), float(k % 10) / 10.f);
        if (k % 8 == 0 || k % 8 == 4) {
            VstMidiEvent e;
            std::memset(&e, 0, sizeof e);
            e.type = kVstMidiType;
            e.byteSize = sizeof e;
            e.deltaFrames = int(k % 3) * frames / 4;
            e.midiData[0] = char(k % 8 == 0 ? 0x90 : 0x80);
            e.midiData[1] = char(48 + k % 24);
            e.midiData[2] = char(k % 8 == 0 ? 100 : 0);
            events.Set(&e, 1);
            host.ProcessEvents(events.Events());
        }
        host.Process(inPtrs.data(), outPtrs.data(), frames);
        blocks++;
    }
}

// One round of the editor: a window of the editor's size, open, idle calls, close.
void EditorRound(kv::VstPluginHost& host, Display* d, int idles) {
    ERect rect{};
    int width = 300, height = 200;
    if (host.EditGetRect(rect)) {
        width = rect.right - rect.left > 0 ? rect.right - rect.left : width;
        height = rect.bottom - rect.top > 0 ? rect.bottom - rect.top : height;
    }
    const int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                   BlackPixel(d, screen), WhitePixel(d, screen));
    XMapWindow(d, w);
    XSync(d, False);
    host.EditOpen(reinterpret_cast<void*>(uintptr_t(w)));
    for (int i = 0; i < idles; i++) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        host.EditIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host.EditClose();
    XDestroyWindow(d, w);
    XSync(d, False);
    host.EditIdle();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool noEditor = false;
    kvcli::Args args("kvthreadhost", kUsage);
    args.Int("--rounds", &o.rounds, 1, 100000);
    args.Int("--idles", &o.idles, 1, 100000);
    args.Int("--block", &o.block, 1, 16384);
    args.Flag("--no-editor", &noEditor);
    args.Positional("plug-in", &o.plugin, true);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    o.editor = !noEditor;

    Display* d = o.editor ? XOpenDisplay(nullptr) : nullptr;
    if (d) XSetErrorHandler(XErrors);
    else if (o.editor) std::fprintf(stderr, "kvthreadhost: no X display: the rounds change programs only\n");

    long roundsDone = 0;
    std::atomic<long> blocks{0};
    {
        kv::VstPluginHost host;
        std::string error;
        if (host.Load(o.plugin, error) != kv::kVstLoadOk) {
            if (d) XCloseDisplay(d);
            return args.Fail(kvcli::kExitInput, "%s", error.c_str());
        }
        host.Open();
        host.SetSampleRate(44100.f);
        host.SetBlockSize(o.block);
        host.Resume();
        const int programs = host.NumPrograms();

        std::atomic<bool> stop{false};
        std::thread player(Play, std::ref(host), o.block, std::cref(stop), std::ref(blocks));
        for (int r = 0; r < o.rounds; r++, roundsDone++) {
            if (programs > 0) {
                host.SetProgram(r % programs);
                host.GetProgramName();
            }
            host.GetParamDisplay(0);
            if (d) EditorRound(host, d, o.idles);
        }
        // The host thread plays a few blocks after the last round, then stops.
        const long until = blocks.load() + 4;
        for (int i = 0; i < 100000 && blocks.load() < until; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
        player.join();
        host.Suspend();
        host.Unload();
    }
    if (d) XCloseDisplay(d);
    std::printf("kvthreadhost: %ld rounds, %ld blocks, unloaded\n", roundsDone, blocks.load());
    return 0;
}
