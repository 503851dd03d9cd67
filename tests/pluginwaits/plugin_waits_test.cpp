// A host closes a plug-in instance while a chain of its design waits, unloads the library, loads
// it again and plays: over a table of where the chain started (the After Load of the plug-in's
// entry, a Trigger Thread, a timer tick on the library's timer service thread, a MIDI event in the
// host's process call, whose wait goes to the waiting component's worker) and what it waits on (a
// Sleep, a Text Load of a large file, a DataBase's open and a Query on a SQLite file that another
// process holds locked): wait_rows.h. The waiting thread comes back to a design that has gone: it
// must leave without touching any of it (tools/run-sanitized.sh reports any such touch), and the
// threads of the design end. The After Load's chain waits inside the plug-in's entry, before the
// host has the instance: there the wait is ended while the entry waits, and the instance closed
// afterwards.
//
// Each row runs in a process of its own, twice over (the second time on the library loaded
// again), each step within a bound; the thread count comes back to where it was before the first
// load.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffectx.h"
#include "tests/plugincycles/host_session.h"
#include "tests/pluginwaits/lock_holder.h"
#include "tests/pluginwaits/wait_rows.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watchdog.h"

using namespace waitrows;
using kvtest::Watchdog;
using kvtest::WaitUntil;
using kvtest::ThreadCount;

namespace {

std::string g_folder;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The bound of one wait for what another thread or process does, on an emulated, loaded machine.
const double kBoundS = 120;
// The bound of one step of a session, which may wait for several such things.
const int kStepS = 600;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fflush(stderr);
    _exit(1);
}

// Plays a block; with a note before it where the chain starts on the audio thread.
void PlayBlock(AEffect* e, Origin origin) {
    const int kFrames = 256;
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
    e->dispatcher(e, effSetBlockSize, 0, kFrames, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    if (origin == Origin::kAudioThread) hostsession::SendNoteOn(e);
    std::vector<float> in(kFrames, 0.25f), out(kFrames, 0.f);
    float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    e->processReplacing(e, ins, outs, kFrames);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    if (out[kFrames - 1] != 0.25f) Fail("the instance did not pass its audio through");
}

// One session: load, make the instance, play, close it while the chain waits (or, for After
// Load, end the wait while the entry waits), end the wait, unload; each step within its bound.
void Session(Origin origin, Wait wait, Watchdog& watchdog, int threadsBefore) {
    const std::string row = RowName(origin, wait), base = g_folder + "/" + row;
    for (const char* end : {".pre", ".mark", ".done", ".db", ".db.holder"}) unlink((base + end).c_str());
    std::unique_ptr<LockHolder> lock;
    if (wait == Wait::kDatabaseOpen) {
        lock.reset(new LockHolder(base + ".db", kBoundS));
        if (!lock->Locked()) Fail("the database was not locked: " + lock->Why());
    }
    if (wait == Wait::kQuery) {
        // The file exists, with its table, before the design opens it.
        LockHolder(base + ".db", kBoundS).Release();
    }

    std::atomic<AEffect*> effect{nullptr};
    std::atomic<bool> played{false}, closed{false};
    // The other side: the Query's file is locked once the chain is on its way; the instance is
    // closed once the chain waits (for After Load, once the host has it); then the wait ends.
    std::thread other([&] {
        if (wait == Wait::kQuery) {
            if (!WaitUntil(kBoundS, [&] { return Exists(base + ".pre"); })) Fail("the chain did not start");
            lock.reset(new LockHolder(base + ".db", kBoundS));
            if (!lock->Locked()) Fail("the database was not locked: " + lock->Why());
        }
        if (!WaitUntil(kBoundS, [&] { return Exists(base + ".mark"); })) Fail("the chain did not reach its wait");
        if (origin != Origin::kAfterLoad) {
            if (!WaitUntil(kBoundS, [&] { return played.load(); })) Fail("the instance did not play");
            AEffect* e = effect.load();
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
            closed = true;
        }
        if (lock) lock->Release();
    });

    watchdog.Step(row + ": load", kStepS);
    void* h = dlopen((base + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) Fail(std::string("the library did not load: ") + dlerror());
    auto entry = reinterpret_cast<hostsession::EntryProc>(dlsym(h, "VSTPluginMain"));
    AEffect* e = entry ? entry(hostsession::Host) : nullptr;
    if (!e) Fail("the library gave no instance");
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
    effect = e;
    watchdog.Step(row + ": play", kStepS);
    PlayBlock(e, origin);
    played = true;
    watchdog.Step(row + ": close while the chain waits", kStepS);
    other.join();
    if (origin == Origin::kAfterLoad) {
        // The wait ended inside the entry: the chain went on after it.
        if ((wait == Wait::kSleep || wait == Wait::kLargeFile) && !Exists(base + ".done"))
            Fail("the After Load chain did not go on");
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    }
    watchdog.Step(row + ": threads end", kStepS);
    if (!WaitUntil(kBoundS, [&] { return ThreadCount() <= threadsBefore; }))
        Fail("threads left: " + std::to_string(ThreadCount()) + ", before " + std::to_string(threadsBefore));
    if (origin != Origin::kAfterLoad && Exists(base + ".done")) Fail("the chain went on in the closed design");
    watchdog.Step(row + ": unload", kStepS);
    if (dlclose(h) != 0) Fail("dlclose failed");
    watchdog.Idle();
}

void RunRow(Origin origin, Wait wait) {
    Watchdog watchdog;
    const int threadsBefore = ThreadCount();
    for (int k = 0; k < 2; k++) Session(origin, wait, watchdog, threadsBefore);
    std::exit(0);
}

// The address space the process has mapped, in kB.
// What the address space may grow by from cycle 50 to the last: the C library keeps the stacks
// and heaps of ended threads for new ones, a few of them at most (a stack is 8 MB); a thread
// left behind by every close would add 8 MB a cycle, and a mapping of 64 kB left by every cycle
// 35 MB over the cycles.
const long kAddressSlackKb = 32 * 1024;

// Sessions in a row, each closed while a Trigger Thread's chain sleeps in it: the thread ends
// with its design, so the threads are back to what they were after every cycle, and the address
// space stays flat.
void CyclesClosingWhileAThreadSleeps(int cycles) {
    Watchdog watchdog;
    const int threadsBefore = ThreadCount();
    long at50 = 0;
    const std::string row = RowName(Origin::kTriggerThread, Wait::kSleep), base = g_folder + "/" + row;
    for (int k = 1; k <= cycles; k++) {
        const std::string cycle = "cycle " + std::to_string(k);
        watchdog.Step(cycle, kStepS);
        unlink((base + ".mark").c_str());
        void* h = dlopen((base + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry = h ? reinterpret_cast<hostsession::EntryProc>(dlsym(h, "VSTPluginMain")) : nullptr;
        AEffect* e = entry ? entry(hostsession::Host) : nullptr;
        if (!e) Fail(cycle + ": no instance");
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
        if (!WaitUntil(kBoundS, [&] { return Exists(base + ".mark"); })) Fail(cycle + ": the chain did not reach its wait");
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
        if (dlclose(h) != 0) Fail(cycle + ": dlclose failed");
        if (!WaitUntil(kBoundS, [&] { return ThreadCount() <= threadsBefore; }))
            Fail(cycle + ": " + std::to_string(ThreadCount()) + " threads after the close, " +
                 std::to_string(threadsBefore) + " before the load");
        if (k == 50) at50 = kvtest::AddressSpaceKb();
    }
    watchdog.Idle();
    const long grown = kvtest::AddressSpaceKb() - at50;
    std::printf("%d cycles: threads back to %d after each; address space %+ld kB from cycle 50 to %d\n", cycles,
                threadsBefore, grown, cycles);
    std::fflush(stdout);
    if (kvtest::kAddressSpaceMeasured && grown > kAddressSlackKb)
        Fail("the address space grew by " + std::to_string(grown) + " kB from cycle 50 to cycle " + std::to_string(cycles));
    std::exit(0);
}

// The plug-in files of the run, made once for each suite.
class PluginFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char dir[] = "/tmp/kv_waits_XXXXXX";
        if (!mkdtemp(dir)) return;
        const std::string d = dir;
        setenv("KORVALUMEN_CONFIG_DIR", (d + "/settings").c_str(), 1);
        std::ofstream(d + "/odbcinst.ini") << "[" << kDriver << "]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n";
        std::ofstream(d + "/odbc.ini") << "\n";
        setenv("ODBCSYSINI", d.c_str(), 1);
        setenv("ODBCINI", (d + "/odbc.ini").c_str(), 1);
        {
            std::ofstream big(d + "/big.txt");
            const std::string line(99, 'k');
            for (long n = 0; n < kLargeFileBytes; n += 100) big << line << '\n';
        }
        if (Shell("'" KV_WAIT_FILES "' '" + d + "'")) g_folder = d;
    }
    static void TearDownTestSuite() {
        if (!g_folder.empty()) Shell("rm -rf '" + g_folder + "'");
        g_folder.clear();
    }
    void SetUp() override {
        ASSERT_FALSE(g_folder.empty()) << "the plug-in files could not be made";
        ::testing::FLAGS_gtest_death_test_style = "fast";
    }
};

class PluginWaits : public PluginFiles, public ::testing::WithParamInterface<std::tuple<Origin, Wait>> {};

TEST_P(PluginWaits, ClosingWhileTheChainWaitsThenUnloadingAndLoadingAgain) {
    const Origin origin = std::get<0>(GetParam());
    const Wait wait = std::get<1>(GetParam());
    EXPECT_EXIT(RunRow(origin, wait), ::testing::ExitedWithCode(0), "");
}

TEST_F(PluginFiles, SixHundredClosesWhileAThreadSleepsLeaveThreadsAndAddressSpaceFlat) {
    EXPECT_EXIT(CyclesClosingWhileAThreadSleeps(600), ::testing::ExitedWithCode(0), "");
}

// The waits of the table that need no window thread.
std::vector<Wait> HostWaits() {
    std::vector<Wait> waits;
    for (Wait w : kWaits)
        if (WaitsWithoutAWindow(w)) waits.push_back(w);
    return waits;
}

INSTANTIATE_TEST_SUITE_P(Rows, PluginWaits, ::testing::Combine(::testing::ValuesIn(kOrigins), ::testing::ValuesIn(HostWaits())),
                         [](const ::testing::TestParamInfo<std::tuple<Origin, Wait>>& info) {
                             std::string name = RowName(std::get<0>(info.param), std::get<1>(info.param));
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
