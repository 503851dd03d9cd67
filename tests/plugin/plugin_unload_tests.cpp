// A host may unload the plug-in library at any moment, also while threads or callbacks that
// the library started are still alive, and load it again later in the same process. Runs
// under with-jackd.sh: JACK_DEFAULT_SERVER names a server of this run's own (dummy back-end),
// whose cycles go on calling every active client.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <dlfcn.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/Factory.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/SelectorBase.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/midi/midi.h"
#include "platform/vst/aeffectx.h"
#include "platform/win/msgsink.h"
#include "tests/plugin/pluginfile.h"
#include "tools/testkit/wait.h"

namespace {

typedef AEffect* (*EntryProc)(audioMasterCallback);

const short kModule = 1, kAudioIn = 75, kAudioOut = 76, kMidiOut = 74, kIntValue = 29, kMidiIn = 144, kAfterLoad = 258,
            kNoteEvent = 263;

// What the design holds beside its audio path.
enum class Extra {
    kNothing,
    kMidiInDevice,  // a MIDI In whose first device is selected: the plug-in opens it as the
                    // design loads (the first MIDI port the JACK server lists)
    kLongNote,      // a Note Event fired after loading, whose note's thread waits for its end
};

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// A design that passes its audio input to its output, and the extra.
std::string MakePluginFile(const std::string& path, Extra extra) {
    // Only the plug-in library talks to the server, not the copy of the kit in this program.
    midi::SetBackends(midi::kBackendNull);
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    CInstCustom* module = PassThroughModule(synth);
    if (extra == Extra::kMidiInDevice) {
        auto* in = static_cast<CInstSelectorBase*>(Place(module, kMidiIn, 2, 8));
        EXPECT_TRUE(in);
        if (in) in->SelectItem(1);  // item 0 is the computer keyboard
    } else if (extra == Extra::kLongNote) {
        CInstBase* note = Place(module, kNoteEvent, 10, 8);
        CInstBase* duration = Place(module, kIntValue, 2, 12);
        CStringArray ms;
        ms.Add("60000");
        if (duration) duration->SetValueStrings(ms);
        Connect(module, duration, note, 0, 3);
        Connect(module, Place(module, kAfterLoad, 2, 8), note, 0, 4);
        Connect(module, note, Place(module, kMidiOut, 40, 8), 0, 0);
    }
    module->UpdateBoxSize();

    CPluginHeader h;
    h.uniqueId = "KvUl";
    h.effectName = "Unload";
    EXPECT_TRUE(WritePluginFile(path, h, *module));
    return path;
}

// Whether the plug-in's client has an open MIDI input within a minute. It keeps the port only
// when the connection to the source was made; a server under load may later throw the client
// out for a late cycle, connections and all, which is no fault of the plug-in's.
bool OpensItsInput(jack_client_t* look) {
    return kvtest::WaitUntil(60, [&] {
        const char** ports = jack_get_ports(look, "^Korvalumen MIDI:midi_in_", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        if (ports) jack_free(ports);
        return ports != nullptr;
    });
}

// Loads the plug-in file, makes an instance, plays blocks through it (the input comes back on
// the output), closes it and unloads the library; with a MIDI source, the plug-in's MIDI input
// device connects to it. Empty when all went well.
jack_client_t* g_keys = nullptr;  // the test's client, which holds the source

std::string PlayAndUnload(const std::string& path, jack_port_t* midiSource) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return std::string("the library did not load: ") + dlerror();
    auto entry = reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain"));
    AEffect* e = entry ? entry(Host) : nullptr;
    if (!e) return "the library gave no plug-in";
    const int kFrames = 256;
    std::vector<float> in(kFrames), out(kFrames), spare(kFrames);
    for (int i = 0; i < kFrames; i++) in[size_t(i)] = std::sin(0.05f * float(i));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), spare.data()};
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.f);
    e->dispatcher(e, effSetBlockSize, 0, kFrames, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    std::string wrong;
    for (int block = 0; block < 4 && wrong.empty(); block++) {
        e->processReplacing(e, inputs, outputs, kFrames);
        if (out != in) wrong = "the audio input did not reach the output";
    }
    if (wrong.empty() && midiSource && !OpensItsInput(g_keys)) {
        wrong = "the plug-in did not open its MIDI input device on the JACK server; its MIDI ports:";
        jack_status_t status;
        if (jack_client_t* look = jack_client_open("kvunloadlook", JackNoStartServer, &status)) {
            if (const char** ports = jack_get_ports(look, nullptr, JACK_DEFAULT_MIDI_TYPE, 0)) {
                for (const char** q = ports; *q; q++) wrong += std::string(" ") + *q;
                jack_free(ports);
            }
            jack_client_close(look);
        }
    }
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    if (dlclose(h) != 0) return "dlclose failed";
    return wrong;
}

void LetServerRun() { std::this_thread::sleep_for(std::chrono::seconds(2)); }

// libjack reports a failed open through the diagnostics function it was last given.
void FailAJackOpen() {
    LetServerRun();
    jack_status_t status;
    const std::string absent = "kv-absent-" + std::to_string(getpid());
    if (jack_client_t* c =
            jack_client_open("kvunloadfail", jack_options_t(JackNoStartServer | JackServerName), &status, absent.c_str()))
        jack_client_close(c);
}

struct UnloadCase {
    const char* what;
    Extra extra;
    void (*afterUnload)();  // what the process does while the library is unloaded
    bool staysMapped;       // the library keeps itself loaded
};

// The whole story in a process of its own (a crash there fails the case, and no later case
// meets a library pinned by an earlier one): load, play, unload, let the process go on, load
// again and play.
void LoadUnloadAndLoadAgain(const UnloadCase& c, const std::string& path) {
    // The port the plug-in's MIDI input device stands for.
    jack_status_t status;
    jack_client_t* keys = jack_client_open("kvunloadkeys", JackNoStartServer, &status);
    jack_port_t* source = keys ? jack_port_register(keys, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0) : nullptr;
    g_keys = keys;
    if (!source || jack_activate(keys) != 0) {
        std::fprintf(stderr, "no JACK client of the test\n");
        std::exit(1);
    }
    if (c.extra != Extra::kMidiInDevice) source = nullptr;
    std::string failure = PlayAndUnload(path, source);
    if (failure.empty()) {
        c.afterUnload();
        void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (bool(still) != c.staysMapped)
            failure = still ? "the library stayed loaded though it started nothing that outlives it"
                            : "the library was unloaded while code of it could still be called";
        if (still) dlclose(still);
    }
    if (failure.empty()) {
        // The first instance's port may still be connected: the new one is a second connection.
        if (source) jack_port_disconnect(keys, source);
        failure = PlayAndUnload(path, source);
    }
    jack_client_close(keys);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::exit(1);
    }
    std::exit(0);
}

// Waits until the server lists no port of an earlier case's test client: the plug-in opens the
// first MIDI port listed, which must be this case's.
void WaitForEarlierCasesToLeave() {
    jack_status_t status;
    jack_client_t* watch = jack_client_open("kvunloadwatch", JackNoStartServer, &status);
    if (!watch) return;
    kvtest::WaitUntil(60, [&] {
        const char** ports = jack_get_ports(watch, "kvunloadkeys", JACK_DEFAULT_MIDI_TYPE, 0);
        if (ports) jack_free(ports);
        return ports == nullptr;
    });
    jack_client_close(watch);
}

TEST(PluginUnload, SurvivesUnloadWithItsThreadsAndCallbacksAliveAndLoadsAgain) {
    char dir[] = "/tmp/kv_unload_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const UnloadCase cases[] = {
        {"a design that starts nothing", Extra::kNothing, LetServerRun, false},
        {"the JACK MIDI client's process callback runs on", Extra::kMidiInDevice, LetServerRun, true},
        {"libjack reports an error after the unload", Extra::kMidiInDevice, FailAJackOpen, true},
        {"a note's thread ends after its component", Extra::kLongNote, LetServerRun, true},
    };
    ::testing::FLAGS_gtest_death_test_style = "fast";
    for (const UnloadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = MakePluginFile(std::string(dir) + "/unload.so", c.extra);
        WaitForEarlierCasesToLeave();
        EXPECT_EXIT(LoadUnloadAndLoadAgain(c, path), ::testing::ExitedWithCode(0), "");
        unlink(path.c_str());
    }
    rmdir(dir);
}

}  // namespace
