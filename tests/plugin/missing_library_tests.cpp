// The plug-in loads the libraries of devices, databases, pictures, drawing and windows at their
// first use, so it loads and plays on a machine where one of them is missing. Each case runs the
// real plug-in file in a child process (this program, started again as a host) whose loader looks
// for the libraries named in KV_TEST_UNLOADABLE_LIBRARIES under a file name that does not exist:
// the child must live, the audio must go on passing, and the message must name the library.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/Factory.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/midi/midi.h"
#include "platform/vst/aeffectx.h"
#include "platform/win/msgsink.h"
#include "tests/plugin/childrun.h"
#include "tests/plugin/pluginfile.h"
#include "tools/testkit/watched_tests.h"

namespace {

const short kModuleGui = 16, kAfterLoad = 258, kString = 88, kDataBase = 351;

// ---------------------------------------------------------------- the child: a host

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Blocks of a sine through the plug-in for about `ms` milliseconds; false when a block's output
// is not its input.
bool Play(AEffect* e, int ms) {
    const int kFrames = 256;
    std::vector<float> in(kFrames), out(kFrames), spare(kFrames);
    for (int i = 0; i < kFrames; i++) in[size_t(i)] = std::sin(0.05f * float(i));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), spare.data()};
    for (int waited = 0; waited <= ms; waited += 20) {
        std::fill(out.begin(), out.end(), 0.f);
        e->processReplacing(e, inputs, outputs, kFrames);
        if (out != in) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Loads the file, opens the plug-in and plays; with `editor`, asks for the editor's rectangle,
// opens the editor in a window of its own and plays again. Says on stdout what happened.
int RunHost(const char* path, bool editor) {
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        printf("no load: %s\n", dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(h, "VSTPluginMain"));
    AEffect* e = entry ? entry(Host) : nullptr;
    if (!e) {
        printf("no plug-in\n");
        return 1;
    }
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.f);
    e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    printf("audio before: %s\n", Play(e, 1000) ? "passes" : "wrong");
    if (editor) {
        ERect* rect = nullptr;
        e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.f);
        // The editor's parent: a window of the X server the test runs against (xvfb.sh), if any.
        Display* display = getenv("DISPLAY") && *getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
        Window parent = 0;
        if (display) {
            parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
            XMapWindow(display, parent);
            XSync(display, False);
        }
        const VstIntPtr opened =
            e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent)), 0.f);
        printf("editor opened: %d\n", int(opened));
        for (int i = 0; i < 5; i++) e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
        printf("audio after the editor: %s\n", Play(e, 200) ? "passes" : "wrong");
        if (opened) e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.f);
    }
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    // The plug-in's messages reach stderr through a writer thread of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    printf("closed\n");
    fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------- the test side

std::string g_self;

// The design: its audio input passed to its output, a front panel (so the plug-in has an
// editor), and with `database` a DataBase that After Load opens with a data source that does not
// exist.
std::string MakePluginFile(const std::string& path, bool database) {
    midi::SetBackends(midi::kBackendNull);
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    CInstCustom* module = PassThroughModule(synth);
    Place(module, kModuleGui, 20, 2);
    module->SetSize(14, 8);
    if (database) {
        CInstBase* db = Place(module, kDataBase, 20, 10);
        Connect(module, Value(module, kString, 2, 10, "DSN=kv_no_such_source"), db, 0, 0);
        Connect(module, Place(module, kAfterLoad, 2, 14), db, 0, 1);
    }
    CPluginHeader h;
    h.uniqueId = "KvMl";
    h.effectName = "Missing";
    EXPECT_TRUE(WritePluginFile(path, h, *module));
    return path;
}

// Runs this program as the host of `plugin` with the libraries `unloadable` hidden from the
// plug-in's loader.
ChildRun RunHostChild(const std::string& plugin, bool editor, const char* unloadable) {
    return RunInChild([&] {
        if (*unloadable)
            setenv("KV_TEST_UNLOADABLE_LIBRARIES", unloadable, 1);
        else
            unsetenv("KV_TEST_UNLOADABLE_LIBRARIES");
        execl(g_self.c_str(), g_self.c_str(), "--host", plugin.c_str(), editor ? "editor" : "play", (char*)nullptr);
        return 98;
    });
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Case {
    const char* name;
    const char* unloadable;  // link names, separated by commas
    bool database;           // the design opens a database after loading
    bool editor;             // the host opens the editor
    const char* message;     // what stderr must hold ("" for nothing in particular)
    const char* notMessage;  // what it must not hold
    int editorOpens;         // what effEditOpen answers (with the editor asked for)
};

class MissingLibraries : public ::testing::TestWithParam<Case> {};

TEST_P(MissingLibraries, TheHostLivesThePluginPlaysAndTheMessageNamesTheLibrary) {
    const Case& c = GetParam();
    if (c.editorOpens && getenv("KV_XVFB_FAILED")) GTEST_SKIP() << getenv("KV_XVFB_FAILED");
    const std::string plugin = MakePluginFile(::testing::TempDir() + "kv_missing_" + c.name + ".so", c.database);
    const ChildRun run = RunHostChild(plugin, c.editor, c.unloadable);
    SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
    EXPECT_EQ(run.status, 0) << "the host process did not end normally";
    EXPECT_TRUE(Has(run.out, "audio before: passes"));
    EXPECT_TRUE(Has(run.out, "closed"));
    if (*c.message) {
        EXPECT_TRUE(Has(run.err, c.message)) << "missing message: " << c.message;
    }
    if (*c.notMessage) {
        EXPECT_FALSE(Has(run.err, c.notMessage)) << "unexpected message: " << c.notMessage;
    }
    if (c.editor) {
        EXPECT_TRUE(Has(run.out, "editor opened: " + std::to_string(c.editorOpens)));
        EXPECT_TRUE(Has(run.out, "audio after the editor: passes"));
    }
    // Every feature asked before it called: no call reached a library that is not there.
    EXPECT_FALSE(Has(run.err, "was called although"));
    remove(plugin.c_str());
}

const Case kCases[] = {
    {"odbc", "odbc", true, false, "Database error: libodbc.so.2 is not installed; databases are not available", "", 0},
    // With the driver manager there, the same open fails for the data source, not for the library.
    {"odbc_present", "", true, false, "Database error:", "is not installed", 0},
    {"x11", "X11", false, true, "libX11.so.6 is not installed; the editor is not available", "", 0},
    {"cairo", "cairo", false, true, "libcairo.so.2 is not installed; the editor is not available", "", 0},
    {"pango", "pango-1.0,fontconfig", false, true, "libpango-1.0.so.0 is not installed; the editor is not available",
     "", 0},
    // Every library there: the editor opens (in a window of the test's X server) and the audio
    // goes on.
    {"drawing_present", "", false, true, "", "is not installed", 1},
    // A library no feature of this design uses changes nothing.
    {"jack_unused", "jack,asound,portaudio", true, true, "", "libjack", 1},
};

INSTANTIATE_TEST_SUITE_P(Plugin, MissingLibraries, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--host") == 0) return RunHost(argv[2], std::strcmp(argv[3], "editor") == 0);
    g_self = argv[0];  // started again as the host
    ::testing::InitGoogleTest(&argc, argv);
    kvtest::WatchEveryTest();
    return RUN_ALL_TESTS();
}
