// The platform host side against the test plug-in's builds and our own plug-in file: loading
// and its failures, the host callback's answers, calls from other threads, unloading, the
// accumulating process, bounds on indexes, and our own plug-in playing in two instances.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "platform/vst/vsthost.h"
#include "platform/win/msgsink.h"
#include "tests/vst/blockrunner.h"

using kv::VstPluginHost;
using kvtest::BlockRunner;

namespace {

// A folder of this run only, removed with its files at the end.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the X's in place, so the pattern is a writable local array and m_path
        // takes a copy of the result. m_path is empty when the folder cannot be made.
        char pattern[] = "/tmp/kv_vsthost_XXXXXX";
        m_path = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const std::string& name, const std::string& bytes) const
    {
        std::string path = m_path + "/" + name;
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is handed to a loader. Binary mode keeps headers byte for byte.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The first bytes of an ELF file: identification, type and machine, then zeros up to the size
// of a whole 32-bit header.
std::string ElfHead(unsigned char elfClass, unsigned type, unsigned machine)
{
    std::string h(52, '\0');
    // The literal is split because E is a hex digit: written as one, the escape would run on into
    // the letter.
    std::memcpy(&h[0], "\x7f" "ELF", 4);
    h[4] = (char)elfClass;
    h[5] = 1;  // little-endian
    h[6] = 1;  // version
    // Type and machine are 16-bit little-endian fields at 16 and 18. Only their low bytes are
    // written, so both values must stay below 256: machine 62 gives the bytes 3E 00.
    h[16] = (char)type;
    h[18] = (char)machine;
    return h;
}

// A failed ASSERT returns from this helper only, not from the test. Callers wrap it in
// ASSERT_NO_FATAL_FAILURE so that they don't go on with a host that has no effect.
void LoadTestPlugin(VstPluginHost& host, const char* path = KV_TESTPLUGIN)
{
    std::string error;
    ASSERT_EQ(host.Load(path, error), kv::kVstLoadOk) << error;
}

// Hands over a single event ahead of the next Run; the plug-in must answer 1. A failure is
// recorded but does not stop the test.
void SendMidi(VstPluginHost& host, const VstMidiEvent& event)
{
    kv::VstEventList events;
    events.Set(&event, 1);
    EXPECT_EQ(host.ProcessEvents(events.Events()), 1);
}

// Runs the blocks on silent input and gives the largest absolute sample of the first output. Each
// call moves the plug-in on by that many blocks, so a later call continues from where the last one
// stopped.
float Peak(BlockRunner& run, int blocks)
{
    float peak = 0;
    for (int b = 0; b < blocks; ++b)
        for (float s : run.Run())
            peak = std::max(peak, std::fabs(s));
    return peak;
}

bool StillLoaded(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process and never loads it.
    // A handle still counts as a reference, so it is closed again; otherwise this check would
    // itself keep the library loaded and later checks would find it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Loading
// =======

TEST(PluginHost, RefusesWhatIsNotALoadablePlugInAndStaysUsable)
{
    TempDir dir;
    // Without a 64-bit compiler the test makes the header of a 64-bit x86 library.
    std::string lib64 = KV_LIB64;
    if (lib64.empty())
        lib64 = dir.File("lib64.so", ElfHead(2, 3, 62) + std::string(64, '\0'));
    // The test plug-in cut short: its headers are whole, its later segments are not there (the
    // loader would map them past the file's end and die of SIGBUS touching them).
    std::string whole;
    {
        std::FILE* f = std::fopen(KV_TESTPLUGIN, "rb");
        ASSERT_TRUE(f);
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            whole.append(buf, n);
        std::fclose(f);
    }
    // The end of the last loadable segment (ELF32 program headers: e_phoff at 28, e_phnum at 44;
    // p_type, p_offset and p_filesz at 0, 4 and 16 of each 32-byte header).
    auto u32 = [&](size_t at) {
        // Copied rather than read through a cast pointer, because an offset in the file's bytes
        // need not be aligned for a 32-bit read.
        uint32_t v = 0;
        std::memcpy(&v, whole.data() + at, 4);
        return size_t(v);
    };
    size_t loadEnd = 0;
    // e_phnum is only 16 bits wide, so the mask drops the neighbouring field that the 32-bit read
    // brings along. Segments of type 1 are the loadable ones, and each ends at its offset plus its
    // size in the file: offset 4096 with 512 bytes ends at 4608. The largest end is kept, whatever
    // the order of the headers.
    for (size_t i = 0, phoff = u32(28), phnum = u32(44) & 0xFFFF; i < phnum; ++i)
        if (u32(phoff + 32 * i) == 1)
            loadEnd = std::max(loadEnd, u32(phoff + 32 * i + 4) + u32(phoff + 32 * i + 16));
    // Makes sure that a file of 4096 bytes really ends before the last loadable segment does; with
    // a smaller library the headers-only case would not be cut short at all.
    ASSERT_GT(loadEnd, 4096u);
    const std::string cut = dir.File("cut-short.so", whole.substr(0, loadEnd / 2));
    const std::string headersOnly = dir.File("headers-only.so", whole.substr(0, 4096));

    // One refused path with the result it must give and a part of the error text, which is
    // searched for and not compared whole.
    struct Case
    {
        const char* name;
        std::string path;
        kv::VstLoadResult result;
        const char* message;
        bool built;  // a library of the build, which must not stay loaded
    };
    // The rows go from paths with no usable file, through headers refused for one property each,
    // to libraries of the build that fail at their entry. Only the last four are marked as built,
    // so only they are checked for having been freed.
    const Case cases[] = {
        {"missing file", dir.Path() + "/missing.so", kv::kVstLoadNoLibrary,
         "No such file or directory", false},
        {"folder", dir.Path(), kv::kVstLoadNoLibrary, "it is not a file", false},
        {"text file", dir.File("readme.so", "this is a text file, not a plug-in\n"),
         kv::kVstLoadNoLibrary, "is not a plug-in library (no ELF header)", false},
        {"empty file", dir.File("empty.so", ""), kv::kVstLoadNoLibrary,
         "is not a plug-in library", false},
        {"cut ELF header", dir.File("cut.so", ElfHead(1, 3, 3).substr(0, 19)),
         kv::kVstLoadNoLibrary, "is not a plug-in library", false},
        {"64-bit library", lib64, kv::kVstLoadNoLibrary,
         "is a 64-bit library; only 32-bit x86 plug-ins can be loaded", false},
        {"big-endian header", dir.File("be.so", [] {
             // Starts from a header that is right for i386 and changes only the byte-order mark,
             // so nothing else in it can be the reason for the refusal.
             std::string h = ElfHead(1, 3, 3);
             h[5] = 2;
             return h;
         }()),
         kv::kVstLoadNoLibrary, "is not a 32-bit little-endian library", false},
        {"ARM library", dir.File("arm.so", ElfHead(1, 3, 40)), kv::kVstLoadNoLibrary,
         "built for another processor (ELF machine 40)", false},
        {"i386 program", dir.File("prog.so", ElfHead(1, 2, 3)), kv::kVstLoadNoLibrary,
         "is not a shared library", false},
        {"damaged i386 library", dir.File("damaged.so", ElfHead(1, 3, 3) + std::string(200, '\x5a')),
         kv::kVstLoadNoLibrary, "cannot load", false},
        {"library cut inside its loadable segments", cut, kv::kVstLoadNoLibrary, "the file is cut short (a loadable segment ends at",
         false},
        {"library cut after its headers", headersOnly, kv::kVstLoadNoLibrary, "the file is cut short", false},
        {"no entry", KV_TESTPLUGIN_NOENTRY, kv::kVstLoadNoEntry,
         "exports neither VSTPluginMain nor main", true},
        {"entry gives nothing", KV_TESTPLUGIN_NULL, kv::kVstLoadNoEffect,
         "VSTPluginMain returned no effect", true},
        {"bad magic", KV_TESTPLUGIN_BADMAGIC, kv::kVstLoadNoEffect,
         "the effect's record is not a VST 2.x effect (magic VstQ)", true},
        {"entry throws", KV_TESTPLUGIN_THROWS, kv::kVstLoadNoEffect,
         "VSTPluginMain failed with an exception", true},
    };
    // One host goes through every row, so anything a failed load leaves behind would show in the
    // next row or in the good load at the end.
    VstPluginHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so that a message left from the row before cannot satisfy the
        // search.
        std::string error;
        EXPECT_EQ(host.Load(c.path, error), c.result);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(host.IsLoaded());
        EXPECT_EQ(host.Effect(), nullptr);
        EXPECT_STREQ(host.EntryName(), "");
        if (c.built) {
            EXPECT_FALSE(StillLoaded(c.path)) << "the library was not freed";
        }
    }

    ASSERT_NO_FATAL_FAILURE(LoadTestPlugin(host));
    EXPECT_EQ(host.EffectName(), "Test Tone");
}

// Loads two builds that differ in the name of their entry and expects the same record from both.
// Each gets a host of its own, and its library must be gone after Unload.
TEST(PluginHost, FindsEitherEntryAndReadsTheRecord)
{
    struct Case
    {
        const char* path;
        const char* entry;
    };
    for (const Case& c : {Case{KV_TESTPLUGIN, "VSTPluginMain"}, Case{KV_TESTPLUGIN_MAIN, "main"}}) {
        SCOPED_TRACE(c.entry);
        VstPluginHost host;
        ASSERT_NO_FATAL_FAILURE(LoadTestPlugin(host, c.path));
        EXPECT_STREQ(host.EntryName(), c.entry);
        EXPECT_EQ(host.Path(), c.path);
        EXPECT_EQ(host.UniqueId(), VstFourCC('K', 'v', 'T', 't'));
        EXPECT_TRUE(host.IsSynth());
        EXPECT_EQ(host.NumInputs(), 0);
        EXPECT_EQ(host.NumOutputs(), 2);
        EXPECT_EQ(host.NumPrograms(), 2);
        EXPECT_EQ(host.NumParams(), 3);
        EXPECT_EQ(host.EffectName(), "Test Tone");
        // The effect's user field points back to its host, which lets the static callback get from
        // an effect to the host that owns it.
        EXPECT_EQ(host.Effect()->user, &host);
        host.Unload();
        EXPECT_FALSE(host.IsLoaded());
        EXPECT_FALSE(StillLoaded(c.path));
    }
}

TEST(PluginHost, OnlyTheLoadingThreadIsAnsweredForThePlugInDuringItsEntry)
{
    VstPluginHost host;
    // Set before loading, because the plug-in asks for the rate while its entry runs. 48000
    // differs from the default of 44100, so the two answers can be told apart.
    host.SetSampleRate(48000.f);
    ASSERT_NO_FATAL_FAILURE(LoadTestPlugin(host));
    // Gets a handle to the copy the host has already loaded, not a fresh one, so the function
    // found in it reports what was recorded during that load.
    void* library = dlopen(KV_TESTPLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    auto rates = reinterpret_cast<void (*)(VstIntPtr*, VstIntPtr*)>(
        dlsym(library, "TestPluginEntryRates"));
    ASSERT_TRUE(rates);
    VstIntPtr own = 0, other = 0;
    rates(&own, &other);
    dlclose(library);
    EXPECT_EQ(own, 48000);
    EXPECT_EQ(other, 44100) << "another thread gets the default answer";
}

// The host callback
// =================

// Records what reaches the owner.
struct Recorder : kv::VstHostListener
{
    // No lock guards these records. A test that calls in from another thread must join it before
    // reading them.
    std::vector<std::pair<VstInt32, float>> automation;
    std::vector<VstMidiEvent> midi;
    int timeRequests = 0, displayUpdates = 0;
    void OnAutomate(VstInt32 index, float value) override { automation.emplace_back(index, value); }
    void OnMidiOut(const VstMidiEvent& e) override { midi.push_back(e); }
    void OnGetTime(VstTimeInfo&) override { ++timeRequests; }
    void OnUpdateDisplay() override { ++displayUpdates; }
};

// Enters the static callback as a plug-in would, with zeros for the arguments an opcode does not
// use.
VstIntPtr Call(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
               void* ptr = nullptr, float opt = 0.f)
{
    return VstPluginHost::Callback(effect, opcode, index, value, ptr, opt);
}

TEST(PluginHost, CallbackAnswersWithAndWithoutAHost)
{
    VstPluginHost host;
    Recorder recorder;
    host.SetListener(&recorder);
    ASSERT_NO_FATAL_FAILURE(LoadTestPlugin(host));
    host.Open();
    host.SetSampleRate(48000.f);
    host.SetBlockSize(256);
    AEffect* effect = host.Effect();

    // A record that claims our host but is not its effect is answered as no host.
    AEffect stranger = {};
    // The magic and the user field are both right here; only the record's address differs from the
    // host's effect. Trusting the user field alone would therefore give this record the host's
    // answers.
    stranger.magic = kEffectMagic;
    stranger.user = &host;

    // Each opcode is asked three times: for the loaded effect, which gets withHost, and for a null
    // effect and the stranger, which both get withoutHost.
    struct Case
    {
        const char* name;
        VstInt32 opcode;
        VstIntPtr withHost, withoutHost;
    };
    // clang-format off
    const Case cases[] = {
        {"version",                 audioMasterVersion,                  7,          7},
        {"current id",              audioMasterCurrentId,                0x616F6678, 0x616F6678},
        {"tempo at",                audioMasterTempoAt,                  960000,     960000},
        {"parameter quantization",  audioMasterGetParameterQuantization, 1001,       1001},
        {"sample rate",             audioMasterGetSampleRate,            48000,      44100},
        {"block size",              audioMasterGetBlockSize,             256,        0},
        {"vendor version",          audioMasterGetVendorVersion,         90,         90},
        {"language",                audioMasterGetLanguage,              kVstLangEnglish, kVstLangEnglish},
        {"want MIDI",               audioMasterWantMidi,                 0,          0},
        {"need idle",               audioMasterNeedIdle,                 1,          1},
        {"update display",          audioMasterUpdateDisplay,            1,          0},
        {"no events",               audioMasterProcessEvents,            1,          1},
        {"size window",             audioMasterSizeWindow,               0,          0},
        {"directory",               audioMasterGetDirectory,             0,          0},
        {"unknown opcode",          99,                                  0,          0},
        {"negative opcode",         -5,                                  0,          0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call(effect, c.opcode), c.withHost);
        EXPECT_EQ(Call(nullptr, c.opcode), c.withoutHost);
        EXPECT_EQ(Call(&stranger, c.opcode), c.withoutHost);
    }
    // The table asked for a display update three times, but only the call made for the host's own
    // effect may reach the listener.
    EXPECT_EQ(recorder.displayUpdates, 1);
    EXPECT_TRUE(host.NeedsIdle());

    for (AEffect* e : {effect, (AEffect*)nullptr}) {
        for (VstInt32 opcode : {audioMasterGetVendorString, audioMasterGetProductString}) {
            char text[kVstMaxVendorStrLen];
            // Filled with x first, so that an answer that is not written, or lacks its terminating
            // zero, cannot compare equal.
            std::memset(text, 'x', sizeof text);
            Call(e, opcode, 0, 0, text);
            EXPECT_STREQ(text, "Korvalumen");
        }
        struct CanDo
        {
            const char* text;
            VstIntPtr answer;
        };
        for (const CanDo& c : {CanDo{"sendVstEvents", 1}, CanDo{"sendVstMidiEvent", 1},
                               CanDo{"receiveVstTimeInfo", -1}, CanDo{"", -1}}) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Call(e, audioMasterCanDo, 0, 0, const_cast<char*>(c.text)), c.answer);
        }
        // With no text at all the answer is -1, the same as for an empty or unsupported one.
        EXPECT_EQ(Call(e, audioMasterCanDo), -1);
    }

    // The time record: 4/4 at 120 bpm at the host's rate, no field marked valid.
    const VstTimeInfo* time = reinterpret_cast<const VstTimeInfo*>(Call(effect, audioMasterGetTime));
    // The answer must be the address of the host's own record and not of a copy. It is asserted
    // before the fields are read through the pointer.
    ASSERT_EQ(time, &host.TimeInfo());
    EXPECT_EQ(time->flags, 0);
    EXPECT_EQ(time->tempo, 120.0);
    EXPECT_EQ(time->sampleRate, 48000.0);
    EXPECT_EQ(time->samplePos, 0.0);
    EXPECT_EQ(time->timeSigNumerator, 4);
    EXPECT_EQ(time->timeSigDenominator, 4);
    EXPECT_EQ(recorder.timeRequests, 1);
    EXPECT_EQ(Call(nullptr, audioMasterGetTime), 0);
}

TEST(PluginHost, PlugInReportsReachTheOwnerFromAnyThread)
{
    VstPluginHost host;
    Recorder recorder;
    host.SetListener(&recorder);
    ASSERT_NO_FATAL_FAILURE(LoadTestPlugin(host));
    AEffect* effect = host.Effect();

    // A note, a system-exclusive dump and a gap: only the MIDI event is passed on.
    VstMidiEvent note = kvtest::MidiEvent(0x91, 60, 100);
    VstMidiSysexEvent sysex = {};
    sysex.type = kVstSysExMidiType;
    VstEvent* list[3] = {reinterpret_cast<VstEvent*>(&sysex), nullptr,
                         reinterpret_cast<VstEvent*>(&note)};
    // The event pointers lie at the end of the VstEvents record, so the block is sized for the
    // record and all three pointers. Only pointers are copied in: note and sysex must live until
    // the call is over.
    std::vector<unsigned char> block(sizeof(VstEvents) + sizeof list);
    VstEvents* events = reinterpret_cast<VstEvents*>(block.data());
    events->numEvents = 3;
    std::memcpy(events->events, list, sizeof list);

    std::thread other([&] {
        EXPECT_EQ(Call(effect, audioMasterAutomate, 2, 0, nullptr, 0.75f), 0);
        EXPECT_EQ(Call(effect, audioMasterProcessEvents, 0, 0, events), 1);
    });
    // Joining first makes the other thread's writes visible here, which the recorder's plain
    // vectors depend on.
    other.join();
    ASSERT_EQ(recorder.automation.size(), 1u);
    EXPECT_EQ(recorder.automation[0], (std::pair<VstInt32, float>(2, 0.75f)));
    ASSERT_EQ(recorder.midi.size(), 1u);
    EXPECT_EQ((unsigned char)recorder.midi[0].midiData[0], 0x91);
    EXPECT_EQ(recorder.midi[0].midiData[1], 60);

    // Requests this host does not serve are reported, answered 0 and go on.
    kv::MessageSink::SetQuiet(true);
    // Drops messages from earlier calls, since the whole list is compared below. The sink is
    // shared by the process, so its quiet mode is switched off again at the end.
    kv::MessageSink::Clear();
    EXPECT_EQ(Call(effect, audioMasterPinConnected, 1), 0);
    EXPECT_EQ(Call(effect, audioMasterWillReplaceOrAccumulate), 0);
    EXPECT_EQ(kv::MessageSink::Messages(),
              (std::vector<std::string>{"audioMasterPinConnected",
                                        "audioMasterWillReplaceOrAccumulate"}));
    kv::MessageSink::SetQuiet(false);
}

// Blocks in the owner's automation handler until released.
struct BlockingListener : kv::VstHostListener
{
    // The mutex guards entered and released. returned is atomic instead, because the unloading
    // thread reads it without taking the mutex.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false;
    std::atomic<bool> returned{false};
    void OnAutomate(VstInt32, float) override
    {
        std::unique_lock<std::mutex> hold(lock);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, which lets the test take it to set released. The condition
        // is checked again on each wake-up, so a spurious one does not end the wait.
        changed.wait(hold, [&] { return released; });
        returned = true;
    }
};

// One thread is held inside the listener while a second one unloads. The test then releases the
// first and checks which of the two finished first.
TEST(PluginHost, UnloadWaitsForACallbackInProgressAndLaterCallsGetDefaults)
{
    VstPluginHost host;
    BlockingListener listener;
    host.SetListener(&listener);
    ASSERT_NO_FATAL_FAILURE(LoadTestPlugin(host));
    AEffect* effect = host.Effect();

    std::thread plugInThread([&] { Call(effect, audioMasterAutomate, 0, 0, nullptr, 1.f); });
    {
        std::unique_lock<std::mutex> hold(listener.lock);
        // The condition also covers a callback that got there before this wait began: entered is
        // then already true and no notification is needed.
        listener.changed.wait(hold, [&] { return listener.entered; });
    }
    std::atomic<bool> unloaded{false};
    bool callbackDoneFirst = false;
    std::thread unloader([&] {
        host.Unload();
        // Taken the moment Unload comes back: true only if the listener had already passed its
        // wait. The plain bool is read by the test after the join.
        callbackDoneFirst = listener.returned;
        unloaded = true;
    });
    // Give a wrong Unload the chance to finish early; a right one waits for the release.
    for (int i = 0; i < 10000 && !unloaded; ++i)
        std::this_thread::yield();
    {
        // Changed under the mutex, so the listener cannot check the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> hold(listener.lock);
        listener.released = true;
    }
    listener.changed.notify_all();
    plugInThread.join();
    unloader.join();
    EXPECT_TRUE(callbackDoneFirst);
    EXPECT_FALSE(host.IsLoaded());

    // A plug-in thread still holding a record that names the unloaded host.
    AEffect stale = {};
    // A local record is used because the real effect went with the unload. The host object still
    // exists but owns no effect, so the answers are those given without a host.
    stale.magic = kEffectMagic;
    stale.user = &host;
    EXPECT_EQ(Call(&stale, audioMasterGetSampleRate), 44100);
    EXPECT_EQ(Call(&stale, audioMasterGetTime), 0);
}

// Calls into the plug-in
// ======================

TEST(PluginHost, AccumulatingProcessStartsFromClearedOutputs)
{
    VstPluginHost host;
    ASSERT_NO_FATAL_FAILURE(LoadTestPlugin(host, KV_TESTPLUGIN_ACCUMULATE));
    // With this flag the plug-in would offer the replacing process, and the test would say nothing
    // about accumulation.
    ASSERT_FALSE(host.HasFlag(effFlagsCanReplacing));
    kvtest::StartPlugin(host, 44100.f, 64);
    BlockRunner run(host, 64);

    // An accumulating plug-in adds to what the buffers hold. Were they not cleared, the silent
    // plug-in would leave 0.75 in the first block instead of exact zeros.
    for (auto& channel : run.Outputs())
        std::fill(channel.begin(), channel.end(), 0.75f);
    for (int block = 0; block < 3; ++block)
        for (float s : run.Run())
            ASSERT_EQ(s, 0.f) << "block " << block;

    SendMidi(host, kvtest::MidiEvent(0x90, 69, 127));
    // Also catches a host that clears only once: sums would then grow from block to block and
    // could pass 0.25. The lower bound shows that the note does sound.
    float peak = Peak(run, 10);
    EXPECT_GT(peak, 0.2f);
    EXPECT_LE(peak, 0.25f) << "the gain of program 0 bounds every block";
}

TEST(PluginHost, OutOfRangeIndexesAreNotPassedOn)
{
    VstPluginHost host;
    ASSERT_NO_FATAL_FAILURE(LoadTestPlugin(host));
    host.Open();

    std::string name;
    EXPECT_TRUE(host.GetProgramNameIndexed(1, name));
    EXPECT_EQ(name, "Loud");
    // The plug-in has programs 0 and 1, so -1 and 2 lie just outside the range. The name still
    // holds "Loud" at the first refusal, which shows that a failed call empties it.
    for (VstInt32 program : {-1, 2, 1000000}) {
        SCOPED_TRACE(program);
        EXPECT_FALSE(host.SetProgram(program));
        EXPECT_FALSE(host.GetProgramNameIndexed(program, name));
        EXPECT_EQ(name, "");
    }
    EXPECT_EQ(host.GetProgram(), 0);
    EXPECT_TRUE(host.SetProgram(1));
    EXPECT_EQ(host.GetProgramName(), "Loud");
    EXPECT_FLOAT_EQ(host.GetParameter(0), 0.5f);

    // Valid parameters are 0 to 2. SetParameter reports nothing, so a stray write is looked for
    // afterwards: parameter 0 must still be 0.5.
    for (VstInt32 index : {-1, 3, 1 << 30}) {
        SCOPED_TRACE(index);
        host.SetParameter(index, 0.9f);
        EXPECT_EQ(host.GetParameter(index), 0.f);
        EXPECT_EQ(host.GetParamName(index), "");
        EXPECT_EQ(host.GetParamDisplay(index), "");
        EXPECT_EQ(host.GetParamLabel(index), "");
        EXPECT_FALSE(host.CanBeAutomated(index));
    }
    EXPECT_FLOAT_EQ(host.GetParameter(0), 0.5f);
    // 0.125 is an exact binary fraction, so the displayed text does not depend on rounding.
    host.SetParameter(0, 0.125f);
    EXPECT_EQ(host.GetParamDisplay(0), "0.125");
    EXPECT_EQ(host.GetParamLabel(2), "bpm");

    EXPECT_EQ(host.CanDo("receiveVstMidiEvent"), 1);
    EXPECT_EQ(host.CanDo(std::string(5000, 'x')), -1) << "a long text is cut, not overrun";
    std::vector<unsigned char> chunk;
    EXPECT_FALSE(host.GetChunk(false, chunk)) << "the test plug-in keeps no chunk";
    // The chunk is still empty here because GetChunk has just failed.
    EXPECT_EQ(host.SetChunk(false, chunk), 0) << "an empty chunk is not handed over";
    ERect rect = {};
    EXPECT_FALSE(host.EditOpen(nullptr)) << "no editor";
    EXPECT_FALSE(host.EditGetRect(rect));
}

TEST(PluginHost, EditorCallsReachThePlugInAndItsIdleRequestsDoNotRecurse)
{
    VstPluginHost host;
    ASSERT_NO_FATAL_FAILURE(LoadTestPlugin(host, KV_TESTPLUGIN_EDITOR));
    host.Open();
    // Kept loaded by the test, so its counts can be read after the host unloads it.
    void* library = dlopen(KV_TESTPLUGIN_EDITOR, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    auto editorCalls =
        reinterpret_cast<void (*)(int*, void**)>(dlsym(library, "TestPluginEditorCalls"));
    ASSERT_TRUE(editorCalls);
    // The plug-in's function fills all five places. Only the first four are compared, since the X
    // window's number cannot be known beforehand.
    int calls[5] = {};  // opens, closes, idles, tops, the editor's X window
    void* parent = nullptr;

    ASSERT_TRUE(host.HasFlag(effFlagsHasEditor));
    ERect rect = {};
    ASSERT_TRUE(host.EditGetRect(rect));
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 200);
    int window = 0;
    // The address of a local is enough as the parent: the test checks that the same pointer
    // arrives at the plug-in.
    EXPECT_TRUE(host.EditOpen(&window));
    EXPECT_TRUE(host.IsEditorOpen());
    host.EditTop();
    host.EditIdle();  // the editor asks for idle once more from inside: answered once
    editorCalls(calls, &parent);
    EXPECT_EQ(parent, &window);
    // Two idles for one EditIdle: the host's own call and the one request answered from inside it.
    // Answering every nested request would push the count higher.
    EXPECT_EQ((std::vector<int>(calls, calls + 4)), (std::vector<int>{1, 0, 2, 1}));
    // Asked from outside an idle call, the request gives exactly one more idle, from 2 to 3.
    Call(host.Effect(), audioMasterIdle);
    editorCalls(calls, &parent);
    EXPECT_EQ(calls[2], 3);

    // Unloading closes the open editor before the effect goes.
    host.Unload();
    editorCalls(calls, &parent);
    EXPECT_EQ(calls[1], 1);
    // Closed last, because editorCalls points into this library and is still called after the host
    // has let go of it.
    dlclose(library);
}

// Our own plug-in files
// =====================

TEST(PluginHost, OwnPlugInFilePlaysInTwoIndependentInstances)
{
    ASSERT_STRNE(KV_OWN_PLUGIN, "") << "the build makes our own plug-in file";
    VstPluginHost a, b;
    for (VstPluginHost* host : {&a, &b}) {
        std::string error;
        ASSERT_EQ(host->Load(KV_OWN_PLUGIN, error), kv::kVstLoadOk) << error;
        EXPECT_STREQ(host->EntryName(), "VSTPluginMain");
        EXPECT_EQ(host->EffectName(), "Hosted Synth");
        EXPECT_EQ(host->UniqueId(), VstFourCC('K', 'v', 'H', 'o'));
        EXPECT_TRUE(host->IsSynth());
        EXPECT_TRUE(host->CanReceiveMidi());
        // BlockRunner returns its first output buffer without a check, so a plug-in with no
        // outputs must stop the test here.
        ASSERT_GE(host->NumOutputs(), 1);
        kvtest::StartPlugin(*host, 44100.f, 256);
    }
    // Made only after both loads, because a runner sizes its buffers from the host's input and
    // output counts when it is constructed.
    BlockRunner runA(a, 256), runB(b, 256);
    EXPECT_EQ(Peak(runA, 4), 0.f);
    EXPECT_EQ(Peak(runB, 4), 0.f);

    SendMidi(a, kvtest::MidiEvent(0x90, 60, 100));
    EXPECT_GT(Peak(runA, 20), 0.01f);
    // Compared with exact zero: any state shared between the instances would let the first one's
    // note be heard here.
    EXPECT_EQ(Peak(runB, 20), 0.f) << "the note went to the first instance only";
    SendMidi(b, kvtest::MidiEvent(0x90, 67, 100));
    EXPECT_GT(Peak(runB, 20), 0.01f);

    // One instance goes; the other plays on from the same library.
    a.Unload();
    // No note-off was sent, so the second instance's note is still held. Unloading the first must
    // not take away the library code that this one runs on.
    EXPECT_GT(Peak(runB, 10), 0.01f);
}

}  // namespace
