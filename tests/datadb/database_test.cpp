// The database components over a real SQLite database through the SQLite ODBC driver,
// registered in ini files of the suite's own folder (ODBCSYSINI, ODBCINI): DataBase, Query,
// the record loop and Get Fields through real links, their errors, and a locked database.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include "components/data/Database.h"
#include "engine/AudioScope.h"
#include "tests/data/origins.h"

namespace fs = std::filesystem;

namespace {
const int kS = 1, kB = 15, kDataBase = 40, kRecordSet = 41;

fs::path g_dir;

class OdbcEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/kv_datadb_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        g_dir = tmpl;
        std::ofstream(g_dir / "odbcinst.ini") << "[KvDataSQLite]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n";
        std::ofstream(g_dir / "odbc.ini") << "\n";
        setenv("ODBCSYSINI", g_dir.c_str(), 1);
        setenv("ODBCINI", (g_dir / "odbc.ini").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(g_dir); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new OdbcEnvironment);

std::string Connect(const std::string& file, const std::string& extra = "") {
    return "ODBC;DRIVER=KvDataSQLite;Database=" + (g_dir / file).string() + ";" + extra;
}

// Counts record sets pushed to it.
struct RecordProbe : Probe {
    using Probe::Probe;
    int pushes = 0;
    bool atEnd = false;
    void L2R_SetRecordSet(int, CRecordset* rs, int) override {
        pushes++;
        atEnd = rs && rs->IsEOF();
    }
};

// Reads the text of its String inputs whenever one of them is triggered.
struct ValueProbe : Probe {
    using Probe::Probe;
    std::vector<std::string> values;
    bool onAudioThread = false;  // a value came on an audio thread
    void L2R_TriggerId(int id, int in) override {
        CString s;
        GetInput(ConnIndex(in))->R2L_GetString(&s, id + 100000);
        values.push_back(s.str());
        onAudioThread = onAudioThread || SynthOnAudioThread();
    }
};

class DbTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterDatabaseComponents();
        m_db = PlaceAs<CInstDataBase>(351);
        m_query = PlaceAs<CInstQuery>(352);
        m_text = AddProbe({kS, kS});
        Link(m_text, 0, m_db, 0);
        Link(m_db, 0, m_query, 0);
        Link(m_text, 1, m_query, 1);
    }
    // The connection is made on the DataBase's worker: this waits until it is in place.
    void Open(const std::string& connect) {
        m_text->s[0] = connect;
        Trigger(m_db, 1, Id());
        ASSERT_TRUE(m_db->m_worker.WaitIdle(60000)) << connect;
    }
    // The statement runs on the Query's worker: this waits until its records have been pushed.
    void Run(const std::string& sql) {
        Post(sql);
        ASSERT_TRUE(m_query->m_worker.WaitIdle(60000)) << sql;
    }
    void Post(const std::string& sql) {
        m_text->s[1] = sql;
        Trigger(m_query, 2, Id());
    }
    CInstDataBase* m_db = nullptr;
    CInstQuery* m_query = nullptr;
    Probe* m_text = nullptr;
};
}  // namespace

TEST_F(DbTest, ChainVisitsEveryRecordWithItsFields) {
    fs::remove(g_dir / "people.db");
    Probe* opened = AddProbe({}, {kB});
    Link(m_db, 1, opened, 0);
    opened->triggers.clear();
    m_db->AfterLoad();  // announces the closed state
    EXPECT_EQ(opened->triggers.size(), 1u);
    EXPECT_FALSE(B(m_db, 1));
    opened->triggers.clear();
    Open(Connect("people.db"));
    EXPECT_TRUE(B(m_db, 1));
    EXPECT_FALSE(B(m_db, 0));
    EXPECT_EQ(opened->triggers.size(), 1u);

    // The statements of the design make the table through the Query itself.
    auto* loop = PlaceAs<CInstRecordLoop>(354);
    Link(m_query, 0, loop, 0);
    auto* name = PlaceAs<CInstGetFields>(353);
    auto* height = PlaceAs<CInstGetFields>(353);
    Link(loop, 0, name, 0);
    Link(name, 0, height, 0);
    Probe* field = AddProbe({kS, kS});
    field->s[0] = "name";
    field->s[1] = "HEIGHT";  // names match without regard to case
    Link(field, 0, name, 1);
    Link(field, 1, height, 1);
    auto* values = AddProbeAs<ValueProbe>({}, {kS, kS});
    Link(name, 1, values, 0);
    Link(height, 1, values, 1);
    values->values.clear();

    Run("CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(40), height REAL)");
    Run("INSERT INTO people VALUES (1, 'Ada', 1.65), (2, 'O''Neil', NULL), (3, 'Zoe', 1.8)");
    EXPECT_TRUE(values->values.empty());  // statements without records push an empty set
    Run("SELECT name, height FROM people ORDER BY id");
    EXPECT_EQ(values->values, (std::vector<std::string>{"Ada", "1.65", "O'Neil", "", "Zoe", "1.8"}));
    EXPECT_EQ(name->m_value, "Zoe");
    Run("people");  // a bare table name reads the whole table
    EXPECT_EQ(values->values.size(), 12u);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());

    // An empty result is pushed once, and the loop then pushes nothing.
    auto* direct = AddProbeAs<RecordProbe>({}, {kRecordSet});
    Link(m_query, 0, direct, 0);
    Run("SELECT name FROM people WHERE id > 10");
    EXPECT_EQ(direct->pushes, 1);
    EXPECT_TRUE(direct->atEnd);
    EXPECT_EQ(values->values.size(), 12u);

    // Only the action inputs act; the Query never fires "Done".
    Probe* done = AddProbe({}, {9});
    Link(m_query, 1, done, 0);
    Trigger(m_query, 0, Id());
    Trigger(m_query, 1, Id());
    Trigger(m_db, 0, Id());
    EXPECT_EQ(direct->pushes, 1);
    Run("SELECT 1");
    EXPECT_EQ(direct->pushes, 2);
    EXPECT_TRUE(done->triggers.empty());
    EXPECT_FALSE(m_query->TriggersOnLink(2));
    EXPECT_FALSE(m_db->TriggersOnLink(1));
}

TEST_F(DbTest, FailuresShowTheDatabaseErrorOnceAndKeepTheDesignRunning) {
    auto* direct = AddProbeAs<RecordProbe>({}, {kRecordSet});
    Link(m_query, 0, direct, 0);
    // A Query on a DataBase that was never opened, or on none, says so and runs nothing.
    const std::string noConnection = "Database error: the Query has no open connection; the statement was not run";
    Run("SELECT 1");
    EXPECT_EQ(direct->pushes, 0);
    EXPECT_EQ(kv::MessageSink::Messages(), std::vector<std::string>{noConnection});
    auto* alone = PlaceAs<CInstQuery>(352);
    Link(m_text, 1, alone, 1);
    kv::MessageSink::Clear();
    Trigger(alone, 2, Id());
    EXPECT_EQ(kv::MessageSink::Messages(), std::vector<std::string>{noConnection});

    struct Case {
        const char* what;
        std::string connect;
    };
    const Case opens[] = {
        {"no such folder", Connect("missing/folder/x.db", "NoCreat=1;")},
        {"no such driver", "ODBC;DRIVER=NoSuchDriverAnywhere;Database=x.db;"},
    };
    for (const Case& k : opens) {
        SCOPED_TRACE(k.what);
        kv::MessageSink::Clear();
        Open(k.connect);
        auto messages = kv::MessageSink::Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Database error: ", 0), 0u) << messages[0];
        EXPECT_GT(messages[0].size(), strlen("Database error: "));
        EXPECT_FALSE(B(m_db, 1));
    }
    kv::MessageSink::Clear();
    Run("SELECT 1");
    EXPECT_EQ(direct->pushes, 0);
    EXPECT_EQ(kv::MessageSink::Messages(), std::vector<std::string>{noConnection});

    fs::remove(g_dir / "errors.db");
    Open(Connect("errors.db"));
    ASSERT_TRUE(B(m_db, 1));
    Run("CREATE TABLE t (x INTEGER)");
    Run("INSERT INTO t VALUES (1), (2), (3)");
    auto* loop = PlaceAs<CInstRecordLoop>(354);
    Link(m_query, 0, loop, 0);
    auto* get = PlaceAs<CInstGetFields>(353);
    Link(loop, 0, get, 0);
    Probe* field = AddProbe({kS});
    Link(field, 0, get, 1);
    auto* values = AddProbeAs<ValueProbe>({}, {kS});
    Link(get, 1, values, 0);
    values->values.clear();

    const std::string statements[] = {"SELEKT x FROM t", "SELECT x FROM no_such_table"};
    for (const std::string& sql : statements) {
        kv::MessageSink::Clear();
        Run(sql);
        auto messages = kv::MessageSink::Messages();
        ASSERT_EQ(messages.size(), 1u) << sql;
        EXPECT_EQ(messages[0].rfind("Database error: ", 0), 0u) << messages[0];
    }
    // A field the result lacks: one message for the whole loop, which stops at once.
    field->s[0] = "no_such_field";
    kv::MessageSink::Clear();
    Run("SELECT x FROM t");
    EXPECT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_TRUE(values->values.empty());
    // The design goes on: the next query runs.
    field->s[0] = "x";
    kv::MessageSink::Clear();
    Run("SELECT x FROM t");
    EXPECT_EQ(values->values, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(kv::MessageSink::Messages().empty());

    // Get Fields on the empty set a Query pushes straight to it has no record to read.
    auto* early = PlaceAs<CInstGetFields>(353);
    Link(m_query, 0, early, 0);
    Link(field, 0, early, 1);
    Run("SELECT x FROM t WHERE x > 5");
    EXPECT_EQ(kv::MessageSink::Messages().size(), 1u);
}

// Another program holds the database file locked: a statement waits for the connect string's
// own busy timeout (the design chooses it). Started on the audio thread it waits on the Query's
// worker and the trigger goes on at once; started from any other thread (here a click, which
// holds the engine lock) that thread waits, without the engine lock. Either way the engine lock
// stays free for the host's calls.
TEST_F(DbTest, ALockedDatabaseHoldsUpNeitherTheAudioThreadNorTheEngine) {
    fs::remove(g_dir / "locked.db");
    CDatabase holder;
    holder.Open(nullptr, FALSE, FALSE, Connect("locked.db").c_str());
    holder.ExecuteSQL("CREATE TABLE t (x INTEGER)");
    Open(Connect("locked.db", "Timeout=3000;"));
    ASSERT_TRUE(B(m_db, 1));
    holder.ExecuteSQL("BEGIN EXCLUSIVE");
    holder.ExecuteSQL("INSERT INTO t VALUES (1)");
    auto* direct = AddProbeAs<RecordProbe>({}, {kRecordSet});
    Link(m_query, 0, direct, 0);
    for (bool audio : {true, false}) {
        SCOPED_TRACE(audio ? "on the audio thread" : "on the window thread");
        kv::MessageSink::Clear();
        m_text->s[1] = "SELECT x FROM t";
        std::atomic<bool> back{false};
        std::thread trigger([&] {
            std::unique_ptr<SynthAudioScope> scope(audio ? new SynthAudioScope : nullptr);
            SynthLock lock;
            Trigger(m_query, 2, Id());
            back = true;
        });
        if (audio) {
            trigger.join();
            EXPECT_FALSE(m_query->m_worker.WaitIdle(0)) << "the statement waits, not the trigger";
        }
        bool engineFree = false;
        ASSERT_TRUE(kvtest::WaitUntil(30, [&] {
            engineFree = g_synthMutex.TryLock();
            if (engineFree) g_synthMutex.Unlock();
            return engineFree || back;
        }));
        EXPECT_TRUE(engineFree);
        if (!audio) {
            EXPECT_FALSE(back) << "the click waits for the statement";
        }
        if (trigger.joinable()) trigger.join();
        ASSERT_TRUE(m_query->m_worker.WaitIdle(60000));
        auto messages = kv::MessageSink::Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("locked"), std::string::npos) << messages[0];
        EXPECT_EQ(direct->pushes, 0);
    }

    holder.ExecuteSQL("COMMIT");
    kv::MessageSink::Clear();
    Run("SELECT x FROM t");
    EXPECT_EQ(direct->pushes, 1);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());

    // On the audio thread statements run in the order of their triggers, on the connection they
    // were given, also when the DataBase connects anew or goes before they have run.
    Run("CREATE TABLE seq (n INTEGER)");
    {
        SynthAudioScope audio;
        for (int n = 0; n < 20; n++) Post("INSERT INTO seq VALUES (" + std::to_string(n) + ")");
    }
    Open(Connect("locked.db"));
    {
        SynthLock lock;
        m_db->OnRemove();
        m_module->GetSchematic()->RemoveComponent(m_db);
        delete m_db;
        m_db = nullptr;
    }
    ASSERT_TRUE(m_query->m_worker.WaitIdle(60000));
    CRecordset check(&holder);
    check.Open(CRecordset::forwardOnly, "SELECT group_concat(n) FROM (SELECT n FROM seq ORDER BY rowid)",
               CRecordset::readOnly);
    CString all;
    check.GetFieldValue(short(0), all);
    EXPECT_EQ(all.str(), "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19");
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

// A Query's records wait for the engine lock while they hold the connection, and a second Query
// on the same DataBase waits for that connection: the thread that holds the lock can still
// delete the second Query, and the first one's records are pushed once the lock is free.
TEST_F(DbTest, AQueryWaitingForTheConnectionIsDeletedUnderTheEngineLock) {
    fs::remove(g_dir / "shared.db");
    Open(Connect("shared.db"));
    Run("CREATE TABLE t (x INTEGER)");
    auto* first = AddProbeAs<RecordProbe>({}, {kRecordSet});
    Link(m_query, 0, first, 0);
    auto* second = PlaceAs<CInstQuery>(352);
    Link(m_db, 0, second, 0);
    Link(m_text, 1, second, 1);
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        SynthAudioScope audio;  // the statements run on the Queries' workers
        SynthLock lock;
        Post("SELECT x FROM t");
        Trigger(second, 2, Id());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // both statements are under way
        second->OnRemove();
        m_module->GetSchematic()->RemoveComponent(second);
        delete second;
        deleted = true;
    });
    for (int waited = 0; !deleted && waited < 60000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!deleted) {
        // Both threads wait for each other for good: nothing can end the test but its process.
        std::fprintf(stderr, "the deleting thread is held by the Query it deletes\n");
        std::_Exit(1);
    }
    deleter.join();
    ASSERT_TRUE(m_query->m_worker.WaitIdle(60000));
    EXPECT_EQ(first->pushes, 1);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

namespace {
// The database components in chains started from every thread a chain starts from.
class DbOriginTest : public waits::OriginTest {
protected:
    void SetUp() override {
        OriginTest::SetUp();
        RegisterDatabaseComponents();
    }
    struct Chain {
        CInstDataBase* db;
        CInstQuery* query;
        Probe* text;
        ValueProbe* values;
    };
    // DataBase and Query on one connection and statement; Query -> record loop -> Get Fields "x".
    Chain Place(const std::string& connect, const std::string& sql) {
        Chain c;
        c.db = PlaceAs<CInstDataBase>(351);
        c.query = PlaceAs<CInstQuery>(352);
        c.text = AddProbe({kS, kS});
        c.text->s[0] = connect;
        c.text->s[1] = sql;
        Link(c.text, 0, c.db, 0);
        Link(c.db, 0, c.query, 0);
        Link(c.text, 1, c.query, 1);
        auto* loop = PlaceAs<CInstRecordLoop>(354);
        Link(c.query, 0, loop, 0);
        auto* get = PlaceAs<CInstGetFields>(353);
        Link(loop, 0, get, 0);
        Probe* field = AddProbe({kS});
        field->s[0] = "x";
        Link(field, 0, get, 1);
        c.values = AddProbeAs<ValueProbe>({}, {kS});
        Link(get, 1, c.values, 0);
        return c;
    }
    using DataTest::Place;
};

void MakeTable(const std::string& file) {
    fs::remove(g_dir / file);
    CDatabase db;
    db.Open(nullptr, FALSE, FALSE, Connect(file).c_str());
    db.ExecuteSQL("CREATE TABLE t (x INTEGER)");
    db.ExecuteSQL("INSERT INTO t VALUES (7), (8), (9)");
}
}  // namespace

// Origin -> (1) DataBase Open; Origin -> (2) Query: the Query reads the rows of the connection
// its DataBase has just opened. On the audio thread both wait on their components' own threads,
// the Query for the open under way.
TEST_F(DbOriginTest, OpenAndQueryOnOneTriggerReadTheRows) {
    MakeTable("one.db");
    for (waits::Origin origin : waits::kAllOrigins) {
        SCOPED_TRACE(waits::Name(origin));
        NewRow();
        CInstBase* source = MakeOrigin(origin);
        Chain c = Place(Connect("one.db"), "SELECT x FROM t ORDER BY x");
        Link(source, 0, c.db, 1);
        Link(source, 0, c.query, 2);
        kv::MessageSink::Clear();
        StartFrom([&] { return c.values->values.size() >= 3; });
        EXPECT_EQ(c.values->values, (std::vector<std::string>{"7", "8", "9"}));
        EXPECT_TRUE(B(c.db, 1));
        EXPECT_TRUE(kv::MessageSink::Messages().empty());
        // The audio thread hands the open and the statement to the components' own threads.
        EXPECT_FALSE(c.values->onAudioThread);
    }
}

// Closing while a Query's statement or a DataBase's open waits on a database another connection
// holds with BEGIN EXCLUSIVE (the busy timeout is two minutes here, a minute in the field): the
// statement is cancelled, and the close, which holds the engine lock, waits for neither; a second
// instance's process calls go on meanwhile, and after it. The lock goes at the end of each row:
// what still waits in the driver then ends.
TEST_F(DbOriginTest, ClosingWhileADatabaseWaitsOnALockIsQuick) {
    MakeTable("held.db");
    CDatabase holder;
    holder.Open(nullptr, FALSE, FALSE, Connect("held.db").c_str());
    struct Row {
        waits::Origin origin;
        bool open;         // the DataBase's open waits, else the Query's statement
        bool wholeDesign;  // else the waiting component alone goes
    };
    const Row rows[] = {
        {waits::Origin::kAudioMidi, false, true},      // the statement waits on the Query's worker
        {waits::Origin::kTriggerThread, false, true},  // it waits on the Trigger Thread's thread
        {waits::Origin::kWindowThread, false, false},  // on the window thread
        {waits::Origin::kAudioMidi, true, true},       // the open waits on the DataBase's worker
        {waits::Origin::kTriggerThread, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(waits::Name(row.origin)) + (row.open ? ", open" : ", statement"));
        NewRow();
        CInstBase* source = MakeOrigin(row.origin);
        Chain c = Place(Connect("held.db", "Timeout=120000;"), "SELECT x FROM t");
        if (row.open) {
            Link(source, 0, c.db, 1);
        } else {
            {
                SynthLock lock;
                c.db->L2R_TriggerId(Id(), 1);  // the connection is open before the statement
            }
            ASSERT_TRUE(B(c.db, 1));
            Link(source, 0, c.query, 2);
        }
        holder.ExecuteSQL("BEGIN EXCLUSIVE");
        holder.ExecuteSQL("INSERT INTO t VALUES (10)");

        std::atomic<bool> started{false};
        std::thread origin([&] {
            started = true;
            StartFrom([] { return true; });
        });
        ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return started.load(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the statement waits by now

        // The second instance: process calls of 64 frames, counted. Had they to wait for the
        // statement, none would end before its busy timeout.
        CSynth second;
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0};
        std::thread host([&] {
            while (!stop) {
                second.ProcessBlock(nullptr, nullptr, 64, 0, 1, 1);
                calls++;
                std::this_thread::sleep_for(std::chrono::microseconds(1450));
            }
        });
        auto callsGoOn = [&] {
            const int from = calls.load();
            return kvtest::WaitUntil(60, [&] { return calls.load() >= from + 3; });
        };
        EXPECT_TRUE(callsGoOn()) << "the second instance's process calls waited for the statement";
        const auto t0 = waits::Clock::now();
        if (row.wholeDesign) {
            NewRow();  // the row's design goes, under the engine lock
        } else {
            SynthLock lock;
            CInstBase* waiting = row.open ? static_cast<CInstBase*>(c.db) : c.query;
            waiting->OnRemove();
            m_module->GetSchematic()->RemoveComponent(waiting);
            delete waiting;
        }
        const double closing = waits::MsSince(t0);
        EXPECT_TRUE(callsGoOn()) << "the second instance's process calls stopped after the close";
        stop = true;
        host.join();
        holder.ExecuteSQL("ROLLBACK");
        origin.join();
        // Waiting, the close would take the busy timeout (two minutes); it takes up to 10 ms under
        // qemu, more on a loaded machine.
        EXPECT_LT(closing, 60000.0);
        kv::MessageSink::Clear();
    }
}
