// Instances closed, made and unloaded while a design's chain waits inside a database driver
// (another process holds the SQLite file with BEGIN EXCLUSIVE):
// - a chain that a Timer's tick started: the host closes the instance and unloads the library,
//   and the unload returns at once, however long the driver still waits; once the lock has gone
//   the same file loads and plays again in the same process, and the threads the design started
//   end;
// - an After Load chain inside the plug-in entry: making and closing other instances of the same
//   file do not wait for it.
// Each host is a child process killed at a bound: a hang is the fault looked for.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/PluginHeader.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/odbc/afxdb.h"
#include "platform/vst/aeffectx.h"
#include "platform/win/msgsink.h"
#include "tests/plugin/childrun.h"
#include "tests/plugin/pluginfile.h"
#include "tools/testkit/program.h"
#include "tools/testkit/wait.h"
#include "tools/testkit/watchdog.h"

namespace fs = std::filesystem;

namespace {

typedef AEffect* (*EntryProc)(audioMasterCallback);

const short kAfterLoad = 258, kTimer = 327, kInt = 29, kString = 88, kTextLoad = 288, kTextSave = 287, kDataBase = 351,
            kQuery = 352;

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

using kvtest::ThreadCount;
using kvtest::Watchdog;
using kvtest::WaitUntil;

// How many descriptors of this process have the file open (the driver's connections to it).
int OpenCount(const std::string& file) {
    int found = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, size_t(n)) == file) found++;
        }
        closedir(d);
    }
    return found;
}

std::string g_dir;

std::string ConnectString(const std::string& file) {
    // The driver's busy timeout: much longer than the unload may take.
    return "ODBC;DRIVER=KvUnloadSQLite;Database=" + file + ";Timeout=40000;";
}

// After loading, the design opens the database; the audio passes through.
std::string MakeOpeningFile(const std::string& name, const std::string& db) {
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    CInstCustom* m = PassThroughModule(synth);
    CInstBase* base = Place(m, kDataBase, 20, 20);
    Connect(m, Value(m, kString, 12, 30, ConnectString(db).c_str()), base, 0, 0);
    Connect(m, Place(m, kAfterLoad, 2, 20), base, 0, 1);
    m->UpdateBoxSize();
    CPluginHeader h;
    h.uniqueId = "KvUo";
    h.effectName = "Opens after loading";
    const std::string path = g_dir + "/" + name;
    EXPECT_TRUE(WritePluginFile(path, h, *m));
    return path;
}

// The file whose presence lets a tick go on: the test makes it once the database is locked.
std::string GoFile(const std::string& db) { return db + ".go"; }
// The file a tick writes right before it opens the database or runs its statement.
std::string MarkFile(const std::string& db) { return db + ".mark"; }

// A Timer started after loading whose ticks open the database (open), or run a statement on a
// database opened after loading (statement). A tick goes on only once GoFile(db) exists (Text
// Load reads it; a tick that finds no file stops there, silently), and then writes MarkFile(db)
// first. The audio passes through.
std::string MakeFile(const std::string& name, bool open, const std::string& db) {
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    CInstCustom* m = PassThroughModule(synth);
    CInstBase* afterLoad = Place(m, kAfterLoad, 2, 20);
    CInstBase* timer = Place(m, kTimer, 10, 20);
    CInstBase* base = Place(m, kDataBase, 20, 20);
    CInstBase* go = Place(m, kTextLoad, 12, 10);
    CInstBase* mark = Place(m, kTextSave, 14, 20);
    Connect(m, Value(m, kString, 12, 30, ConnectString(db).c_str()), base, 0, 0);
    Connect(m, Value(m, kInt, 2, 26, open ? "100" : "200"), timer, 0, 0);
    Connect(m, Value(m, kString, 12, 6, GoFile(db).c_str()), go, 0, 0);
    Connect(m, Value(m, kString, 14, 30, "x"), mark, 0, 0);
    Connect(m, Value(m, kString, 14, 34, MarkFile(db).c_str()), mark, 0, 1);
    Connect(m, afterLoad, timer, 0, 1);
    Connect(m, timer, go, 0, 1);
    Connect(m, go, mark, 1, 2);  // the file was read
    if (open) {
        Connect(m, mark, base, 0, 1);
    } else {
        CInstBase* query = Place(m, kQuery, 30, 20);
        Connect(m, afterLoad, base, 0, 1);
        Connect(m, base, query, 0, 0);
        Connect(m, Value(m, kString, 22, 30, "SELECT x FROM t"), query, 0, 1);
        Connect(m, mark, query, 0, 2);
    }
    m->UpdateBoxSize();
    CPluginHeader h;
    h.uniqueId = "KvUw";
    h.effectName = "Unload while waiting";
    const std::string path = g_dir + "/" + name;
    EXPECT_TRUE(WritePluginFile(path, h, *m));
    return path;
}

// Another process that holds the database: it locks it with BEGIN EXCLUSIVE when told and lets
// it go when told again (or when the test's end closes its pipe).
class Holder {
public:
    explicit Holder(const std::string& db) {
        int toHolder[2], fromHolder[2];
        if (pipe(toHolder) != 0 || pipe(fromHolder) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(toHolder[1]);
            close(fromHolder[0]);
            char c = 0;
            CDatabase holder;
            holder.Open(nullptr, FALSE, FALSE, ConnectString(db).c_str());
            if (read(toHolder[0], &c, 1) != 1) _exit(0);
            holder.ExecuteSQL("BEGIN EXCLUSIVE");
            holder.ExecuteSQL("INSERT INTO t VALUES (2)");
            if (write(fromHolder[1], "h", 1) != 1) _exit(1);
            while (read(toHolder[0], &c, 1) == 1) {
            }
            holder.ExecuteSQL("ROLLBACK");
            holder.Close();
            _exit(0);
        }
        close(toHolder[0]);
        close(fromHolder[1]);
        m_to = toHolder[1];
        m_from = fromHolder[0];
    }
    ~Holder() { Release(); }

    // Locks the database; false when the lock was not taken within the bound.
    bool Lock() {
        if (m_pid <= 0 || write(m_to, "l", 1) != 1) return false;
        pollfd p{m_from, POLLIN, 0};
        char c = 0;
        return poll(&p, 1, 60000) == 1 && read(m_from, &c, 1) == 1 && c == 'h';
    }
    // Lets the lock go and waits (bounded) for the holder to end; whether it ended.
    bool Release() {
        if (m_pid <= 0) return true;
        close(m_to);
        close(m_from);
        int status = 0;
        const bool ended = WaitUntil(60, [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; });
        if (!ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = 0;
        return ended;
    }

private:
    pid_t m_pid = 0;
    int m_to = -1, m_from = -1;
};

// Plays blocks through the instance; whether the input came back on the output.
bool Plays(AEffect* e) {
    const int kFrames = 256;
    std::vector<float> in(kFrames), out(kFrames), spare(kFrames);
    for (int i = 0; i < kFrames; i++) in[size_t(i)] = std::sin(0.05f * float(i));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), spare.data()};
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.f);
    e->dispatcher(e, effSetBlockSize, 0, kFrames, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    bool passed = true;
    for (int block = 0; block < 4; block++) {
        e->processReplacing(e, inputs, outputs, kFrames);
        passed = passed && out == in;
    }
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    return passed;
}

struct Row {
    const char* name;
    bool open;  // the tick's DataBase open waits, else the tick's Query statement
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The host's session, in the child; prints each step it passed and answers 0 when all held.
int Session(const Row& row, const std::string& path, const std::string& db) {
    Holder holder(db);  // before any thread of this process
    Watchdog watchdog;
    const int threadsBefore = ThreadCount();

    watchdog.Step("loading", 300);
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = h ? reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain")) : nullptr;
    AEffect* e = entry ? entry(Host) : nullptr;
    if (!e) return 11;
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
    watchdog.Idle();
    // The statements' database was opened after loading, inside the entry.
    if (!row.open && !WaitUntil(120, [&] { return OpenCount(db) > 0; })) return 12;
    if (!holder.Lock()) return 13;
    // Only now do the ticks go on, so the open or statement after each mark meets the lock. (Ticks
    // that ran before the lock raced with it: one could write its mark, the test take that mark for
    // an older one and wait for the next, and the tick's statement begin just after the lock was
    // taken; that statement waited out the busy timeout with its design alive and showed an error.)
    if (!(std::ofstream(GoFile(db)) << "go\n")) return 10;
    if (!WaitUntil(120, [&] { return access(MarkFile(db).c_str(), F_OK) == 0; })) return 20;
    // The driver has the file: the tick's open is under way, or its statement runs.
    if (!WaitUntil(120, [&] { return OpenCount(db) > 0; })) return 12;
    std::printf("waiting\n");

    watchdog.Step("effClose", 60);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    std::printf("closed\n");
    // Far less than the driver's busy timeout: the unload does not wait for the driver.
    watchdog.Step("dlclose", 30);
    if (dlclose(h) != 0) return 14;
    watchdog.Idle();
    std::printf("unloaded\n");

    if (!holder.Release()) return 15;
    std::fflush(stdout);
    watchdog.Step("loading again", 300);
    h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    entry = h ? reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain")) : nullptr;
    e = entry ? entry(Host) : nullptr;
    if (!e) return 16;
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.f);
    const bool plays = Plays(e);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    if (dlclose(h) != 0) return 17;
    watchdog.Idle();
    if (!plays) return 18;
    std::printf("played again\n");
    // The thread that waited comes back from the driver, finds its design gone and ends, as does
    // every other thread the two instances started. (No message was shown: a message starts the
    // library's message writer, which lasts as long as the library, and the library stays loaded
    // here, since a thread waited in a Timer's procedure when its instance closed.)
    if (!WaitUntil(120, [&] { return ThreadCount() <= threadsBefore; })) {
        std::printf("threads: %d before, %d now\n", threadsBefore, ThreadCount());
        std::fflush(stdout);
        kvtest::PrintThreadStacks();
        return 19;
    }
    std::printf("threads back\n");
    return 0;
}

// An After Load chain waits inside the plug-in entry while the first instance's open connection
// and the others' opens wait on the lock: another instance of the same file is made (it reaches
// its own After Load wait) and the first one is closed, both while the others still wait.
int InstancesWhileAnAfterLoadWaits(const std::string& path, const std::string& db) {
    Holder holder(db);
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = h ? reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain")) : nullptr;
    AEffect* first = entry ? entry(Host) : nullptr;
    if (!first) return 10;
    if (!WaitUntil(120, [&] { return OpenCount(db) == 1; })) return 11;
    if (!holder.Lock()) return 12;

    std::atomic<AEffect*> made[2] = {{nullptr}, {nullptr}};
    std::atomic<bool> back[2] = {{false}, {false}};
    std::vector<std::thread> makers;
    for (int k = 0; k < 2; k++) {
        makers.emplace_back([&, k] {
            made[k] = entry(Host);
            back[k] = true;
        });
        // Its After Load open has begun and waits.
        if (!WaitUntil(120, [&] { return OpenCount(db) == k + 2 || back[k]; })) return 13 + k;
    }
    std::printf("made while waiting: %s\n", back[0] || back[1] ? "no" : "yes");

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        first->dispatcher(first, effClose, 0, 0, nullptr, 0.f);
        closed = true;
    });
    const bool closedInTime = WaitUntil(120, [&] { return closed.load(); });
    std::printf("closed while waiting: %s\n", closedInTime && !back[0] && !back[1] ? "yes" : "no");

    if (!holder.Release()) return 15;
    if (!WaitUntil(240, [&] { return closed && back[0] && back[1]; })) return 16;
    closer.join();
    for (std::thread& t : makers) t.join();
    for (auto& e : made) {
        if (!e.load()) return 17;
        e.load()->dispatcher(e.load(), effClose, 0, 0, nullptr, 0.f);
    }
    return dlclose(h) == 0 ? 0 : 18;
}

// The files of this run, and the driver registered in ini files of their folder.
class Files : public ::testing::Environment {
public:
    void SetUp() override {
        char dir[] = "/tmp/kv_unloadwait_XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        g_dir = dir;
        std::ofstream(g_dir + "/odbcinst.ini") << "[KvUnloadSQLite]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n";
        std::ofstream(g_dir + "/odbc.ini") << "\n";
        setenv("ODBCSYSINI", g_dir.c_str(), 1);
        setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
        setenv("KORVALUMEN_CONFIG_DIR", (g_dir + "/settings").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(g_dir); }
};
const auto* g_files = ::testing::AddGlobalTestEnvironment(new Files);

class UnloadWhileWaiting : public ::testing::TestWithParam<Row> {};

TEST_P(UnloadWhileWaiting, UnloadReturnsAtOnceAndTheFileLoadsAndPlaysAgain) {
    const Row& row = GetParam();
    const std::string db = g_dir + "/" + row.name + ".db";
    {
        CDatabase maker;
        ASSERT_TRUE(maker.Open(nullptr, FALSE, FALSE, ConnectString(db).c_str()));
        maker.ExecuteSQL("CREATE TABLE t (x INTEGER)");
        maker.ExecuteSQL("INSERT INTO t VALUES (1)");
        maker.Close();
    }
    const std::string path = MakeFile(std::string(row.name) + ".so", row.open, db);
    const ChildRun run = RunInChild([&] { return Session(row, path, db); }, 900);
    SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("unloaded\n"), std::string::npos);
    EXPECT_NE(run.out.find("threads back\n"), std::string::npos);
    // No open or statement failed: only the closed instance's met the lock.
    EXPECT_EQ(run.err.find("Database error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Waits, UnloadWhileWaiting,
                         ::testing::Values(Row{"open", true}, Row{"statement", false}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(AfterLoadWait, HoldsUpNeitherMakingNorClosingOtherInstances) {
    const std::string db = g_dir + "/afterload.db";
    {
        CDatabase maker;
        ASSERT_TRUE(maker.Open(nullptr, FALSE, FALSE, ConnectString(db).c_str()));
        maker.ExecuteSQL("CREATE TABLE t (x INTEGER)");
        maker.Close();
    }
    const std::string path = MakeOpeningFile("afterload.so", db);
    const ChildRun run = RunInChild([&] { return InstancesWhileAnAfterLoadWaits(path, db); }, 900);
    SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("made while waiting: yes\n"), std::string::npos);
    EXPECT_NE(run.out.find("closed while waiting: yes\n"), std::string::npos);
}

}  // namespace
