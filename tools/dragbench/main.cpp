// kv_dragbench: what a drag of the example synth's Cutoff knob does under the engine lock. The
// example plug-in plays eight held notes with its editor open, and the knob is dragged up and down
// by `--moves` pointer moves; after each move the editor is idled (it handles the move and draws
// the redraws the drag asked for) and a 512-frame block is played, all on one thread. It prints,
// in the build with KV_LOCK_HOLDS, the engine lock's holds per move on that thread: how many,
// their allocations and their time, by where each let the lock go.
//
// On the headless window system (the default) the move's message and the idle's redraws are
// counted apart ("move messages", "redraws"); under callgrind (--collect-atstart=no) each is
// collected on its own pass of the drag and dumped by that name, so that its instructions per
// move (a dump's costs over --moves; its call counts are those since the program began) are exact
// even under emulation. With --x11 the editor shows in a window on the X display
// and XTest moves the pointer, as a person would; the idle after a move is then one part.
//
//   kv_dragbench [--moves N] [--x11]
//   valgrind --tool=callgrind --collect-atstart=no kv_dragbench [--moves N] [--x11]
#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <valgrind/callgrind.h>

#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "platform/win/sync.h"
#include "platform/x11/headless.h"
#include "plugin/PluginEditor.h"
#include "plugin/VstPlugin.h"
#include "tools/designfile/designfile.h"
#ifdef KV_LOCK_HOLDS
#include "tools/panelbench/allocs.h"
#endif

// Last: Xlib defines names (Status, None, Bool) that the window layer's headers use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using kv::wnd::Headless;

namespace {

const int kFrames = 512;
// The knob's centre: panel squares (15.5, 4.5) at 8 pixels a square.
const int kKnobX = 124, kKnobY = 36;

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetSampleRate) return 44100;
    if (opcode == audioMasterGetBlockSize) return kFrames;
    return 0;
}

bool InstallExample() {
    char folder[] = "/tmp/kvdragbenchXXXXXX";
    if (!mkdtemp(folder)) return false;
    const std::string file = std::string(folder) + "/example.bin";
    bool ok = std::system((std::string(KV_MKDESIGN) + " --out " + file + " >/dev/null").c_str()) == 0;
    if (ok) {
        CSynth synth;
        std::string error;
        CInstCustom* module = kvtools::LoadDesignFile(synth, file, error);
        if (module) {
            CPluginHeader header;
            header.uniqueId = "KvDb";
            header.zoom = 8.f;
            header.numParams = 1;
            header.effectName = "Drag bench";
            InstallPluginDesign(header, *module);
        } else {
            std::fprintf(stderr, "kv_dragbench: %s\n", error.c_str());
            ok = false;
        }
    }
    unlink(file.c_str());
    rmdir(folder);
    return ok;
}

// The pointer, on the headless window system or on the X display through XTest.
class Pointer {
public:
    virtual ~Pointer() = default;
    virtual void* Parent() = 0;
    virtual void Move(HWND editor, int x, int y) = 0;
    virtual void Button(HWND editor, bool down, int x, int y) = 0;
};

class HeadlessPointer : public Pointer {
public:
    void* Parent() override { return reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(0, 0, 400, 300))); }
    void Move(HWND editor, int x, int y) override { Headless::MouseMove(editor, x, y); }
    void Button(HWND editor, bool down, int x, int y) override {
        if (down)
            Headless::MouseDown(editor, 0, x, y);
        else
            Headless::MouseUp(editor, 0, x, y);
    }
};

class XTestPointer : public Pointer {
public:
    explicit XTestPointer(Display* d) : m_display(d) {
        m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, 0, 0);
        XMapWindow(d, m_window);
        XSync(d, False);
    }
    ~XTestPointer() override {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }
    void* Parent() override { return reinterpret_cast<void*>(uintptr_t(m_window)); }
    void Move(HWND, int x, int y) override {
        int sx = 0, sy = 0;
        Window child;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), x, y, &sx, &sy, &child);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), sx, sy, CurrentTime);
        Settle();
    }
    void Button(HWND editor, bool down, int x, int y) override {
        Move(editor, x, y);
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        Settle();
    }

private:
    // The server has sent the event on when XSync returns; a moment more for it to reach the
    // editor's connection.
    void Settle() {
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Display* m_display;
    Window m_window;
};

class Bench {
public:
    explicit Bench(Pointer& pointer) : m_pointer(pointer), m_plugin(new CVstPlugin(Host, 1, 1)) {
        m_plugin->setSampleRate(44100.f);
        m_plugin->setBlockSize(kFrames);
        Dispatch(effMainsChanged, 1);
        m_buffers.assign(std::max(1, int(m_plugin->getAeffect()->numOutputs)), std::vector<float>(kFrames));
        for (auto& b : m_buffers) m_pointers.push_back(b.data());
    }
    ~Bench() {
        Dispatch(effEditClose);
        m_plugin.reset();
    }
    VstIntPtr Dispatch(VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr) {
        AEffect* e = m_plugin->getAeffect();
        return e->dispatcher(e, opcode, 0, value, ptr, 0.f);
    }
    bool Open() {
        if (Dispatch(effEditOpen, 0, m_pointer.Parent()) != 1) return false;
        Dispatch(effEditIdle);
        m_hwnd = static_cast<CVstEditor*>(m_plugin->getEditor())->GetWindow()->GetSafeHwnd();
        return m_hwnd != nullptr;
    }
    // Eight notes, held.
    void HoldNotes() {
        VstMidiEvent midi[8] = {};
        struct {
            VstInt32 numEvents;
            VstIntPtr reserved;
            VstEvent* events[8];
        } events{8, 0, {}};
        for (int i = 0; i < 8; i++) {
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof(VstMidiEvent);
            midi[i].midiData[0] = char(0x90);
            midi[i].midiData[1] = char(40 + 5 * i);
            midi[i].midiData[2] = 100;
            events.events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
        m_plugin->processEvents(reinterpret_cast<VstEvents*>(&events));
        for (int b = 0; b < 8; b++) Play();
    }
    void Play() { m_plugin->processReplacing(m_pointers.data(), m_pointers.data(), kFrames); }

    // A drag of `moves` moves up and down over the knob; `around` is given each move's pointer
    // move and the idle after it (parts 0 and 1), and runs them.
    template <class Around> void Drag(int moves, Around around) {
        m_pointer.Move(m_hwnd, kKnobX, kKnobY);
        m_pointer.Button(m_hwnd, true, kKnobX, kKnobY);
        Dispatch(effEditIdle);
        for (int k = 0; k < moves; k++) {
            const int step = k % 20;
            const int y = kKnobY + (step < 10 ? -step : step - 20) * 3;
            around(0, [&] { m_pointer.Move(m_hwnd, kKnobX, y); });
            around(1, [&] { Dispatch(effEditIdle); });
            Play();
        }
        m_pointer.Button(m_hwnd, false, kKnobX, kKnobY);
        Dispatch(effEditIdle);
    }

private:
    Pointer& m_pointer;
    std::unique_ptr<CVstPlugin> m_plugin;
    std::vector<std::vector<float>> m_buffers;
    std::vector<float*> m_pointers;
    HWND m_hwnd = nullptr;
};

// What one part of the moves held the lock for on this thread, by the function that let it go.
struct Part {
    const char* name;
    struct Site {
        long holds = 0;
        double ms = 0, longestMs = 0;
        long long allocations = 0, mostAllocations = 0;
    };
    std::map<std::string, Site> sites;
};

#ifdef KV_LOCK_HOLDS
// The function that let a hold go: the first frame of its stack past the lock's own.
std::string Site(const kv::LockHoldEntry& h) {
    if (h.frames < 3) return "?";
    char** names = backtrace_symbols(const_cast<void* const*>(h.stack), h.frames);
    std::string site = "?";
    for (int i = 0; names && i < h.frames; i++) {
        std::string s = names[i];
        if (s.find("NoteLockHold") != std::string::npos || s.find("UnlockSynth") != std::string::npos ||
            s.find("SynthLock") != std::string::npos)
            continue;
        const size_t open = s.find('('), plus = s.find('+', open);
        site = open == std::string::npos ? s : s.substr(open + 1, plus - open - 1);
        int status = 0;
        if (char* plain = abi::__cxa_demangle(site.c_str(), nullptr, nullptr, &status)) {
            site = plain;
            site = site.substr(0, site.find('('));  // the name without its parameters
            std::free(plain);
        }
        break;
    }
    std::free(names);
    return site;
}

// Adds the holds of this thread since `since` to the part.
void Count(Part& part, std::chrono::steady_clock::time_point since) {
    const int tid = kv::LockHoldsThreadId();
    for (const kv::LockHoldEntry& h : kv::LockHoldsSince(since)) {
        if (h.tid != tid) continue;
        const double ms = std::chrono::duration<double, std::milli>(h.to - h.from).count();
        Part::Site& s = part.sites[Site(h)];
        s.holds++;
        s.ms += ms;
        s.longestMs = std::max(s.longestMs, ms);
        s.allocations += h.work[0];
        s.mostAllocations = std::max(s.mostAllocations, h.work[0]);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int moves = 40;
    bool x11 = false;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--moves") && i + 1 < argc) {
            moves = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--x11")) {
            x11 = true;
        } else {
            std::fprintf(stderr, "usage: kv_dragbench [--moves N] [--x11]\n");
            return 2;
        }
    }
    kv::MessageSink::SetQuiet(true);
    Display* display = nullptr;
    if (x11) {
        display = XOpenDisplay(nullptr);
        if (!display) {
            std::fprintf(stderr, "kv_dragbench: no X display (run it under xvfb-run)\n");
            return 2;
        }
    } else {
        setenv("KV_WINDOWS", "headless", 1);
        Headless::Reset();
    }
    if (!InstallExample()) return 1;
#ifdef KV_LOCK_HOLDS
    // Every hold keeps the stack that let it go.
    setenv("KV_HOLD_STACKS", "1", 1);
    kv::WatchLockHolds(&g_synthMutex);
    static_assert(panelbench::kAllocationFigures == kv::kThreadWork, "a hold keeps every allocation figure");
    kv::CountThreadWork(panelbench::ThisThreadsAllocations);
#endif
    int status = 0;
    {
        std::unique_ptr<Pointer> pointer;
        if (display)
            pointer.reset(new XTestPointer(display));
        else
            pointer.reset(new HeadlessPointer());
        Bench bench(*pointer);
        if (!bench.Open()) {
            std::fprintf(stderr, "kv_dragbench: the editor did not open\n");
            status = 1;
        } else {
            WaitForWaveTables();
            bench.HoldNotes();
            // A first drag: what a drag does only once (fonts, caches) stays out of the figures.
            bench.Drag(20, [](int, auto run) { run(); });
            // With X the idle handles the move too: one part.
            Part parts[2] = {{display ? "pointer moves" : "move messages", {}}, {display ? "idles" : "redraws", {}}};
            // Callgrind collects one part on each pass of the drag, and dumps it by its name.
            for (int collected = 0; collected < 2; collected++) {
                CALLGRIND_ZERO_STATS;
                bench.Drag(moves, [&](int part, auto run) {
                    const bool on = part == collected;
                    if (on) CALLGRIND_TOGGLE_COLLECT;
#ifdef KV_LOCK_HOLDS
                    const auto since = std::chrono::steady_clock::now();
                    run();
                    if (on) Count(parts[part], since);
#else
                    run();
#endif
                    if (on) CALLGRIND_TOGGLE_COLLECT;
                });
                CALLGRIND_DUMP_STATS_AT(parts[collected].name);
            }
            std::printf("kv_dragbench: the example synth's Cutoff knob dragged by %d moves, eight notes held, %s\n", moves,
                        display ? "on the X display" : "headless");
#ifdef KV_LOCK_HOLDS
            std::printf("| part | let go in | holds a move | ms a move under the lock | longest hold | allocations a move | most in a hold |\n");
            std::printf("|---|---|---|---|---|---|---|\n");
            for (const Part& p : parts)
                for (const auto& [site, s] : p.sites)
                    std::printf("| %s | %s | %.2f | %.3f | %.3f ms | %.1f | %lld |\n", p.name, site.c_str(),
                                double(s.holds) / moves, s.ms / moves, s.longestMs, double(s.allocations) / moves,
                                s.mostAllocations);
#else
            std::printf("(hold figures: the build with KV_LOCK_HOLDS; instructions: callgrind's dumps)\n");
#endif
        }
    }
    delete g_pPluginFile;
    g_pPluginFile = nullptr;
    if (display) XCloseDisplay(display);
    return status;
}
