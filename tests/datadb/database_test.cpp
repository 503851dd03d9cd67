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
#include "tests/data/data_fixture.h"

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
    void L2R_TriggerId(int id, int in) override {
        CString s;
        GetInput(ConnIndex(in))->R2L_GetString(&s, id + 100000);
        values.push_back(s.str());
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
    template <class T>
    T* AddShaped(std::vector<int> out, std::vector<int> in) {
        Probe* shape = AddProbe(out, in);
        auto* p = new T(m_synth, m_module, shape->m_pSymbol);
        m_module->GetSchematic()->AddComponent(p);
        return p;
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
    auto* values = AddShaped<ValueProbe>({}, {kS, kS});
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
    auto* direct = AddShaped<RecordProbe>({}, {kRecordSet});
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
    auto* direct = AddShaped<RecordProbe>({}, {kRecordSet});
    Link(m_query, 0, direct, 0);
    // A Query on a DataBase that was never opened does nothing.
    Run("SELECT 1");
    EXPECT_EQ(direct->pushes, 0);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());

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
    Run("SELECT 1");
    EXPECT_EQ(direct->pushes, 0);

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
    auto* values = AddShaped<ValueProbe>({}, {kS});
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

// Another program holds the database file locked: the connection and the statement wait on the
// workers for the connect string's own busy timeout (the design chooses it), while the trigger's thread
// goes on at once, whether it holds the engine lock (a design thread, a click, the audio thread)
// or not (a design that is loading), and the engine lock stays free for the host's calls.
TEST_F(DbTest, ALockedDatabaseHoldsUpNeitherTheTriggerNorTheEngine) {
    fs::remove(g_dir / "locked.db");
    CDatabase holder;
    holder.Open(nullptr, FALSE, FALSE, Connect("locked.db").c_str());
    holder.ExecuteSQL("CREATE TABLE t (x INTEGER)");
    holder.ExecuteSQL("BEGIN EXCLUSIVE");
    holder.ExecuteSQL("INSERT INTO t VALUES (1)");

    m_text->s[0] = Connect("locked.db", "Timeout=3000;");
    {
        SynthLock lock;
        Trigger(m_db, 1, Id());
        EXPECT_FALSE(m_db->m_worker.WaitIdle(0)) << "the connection waits, not the trigger";
    }
    ASSERT_TRUE(m_db->m_worker.WaitIdle(60000));
    ASSERT_TRUE(B(m_db, 1));
    auto* direct = AddShaped<RecordProbe>({}, {kRecordSet});
    Link(m_query, 0, direct, 0);
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "the trigger's thread holds the engine lock" : "it does not");
        kv::MessageSink::Clear();
        {
            std::unique_ptr<SynthLock> lock(locked ? new SynthLock : nullptr);
            Post("SELECT x FROM t");
            EXPECT_FALSE(m_query->m_worker.WaitIdle(0)) << "the statement waits, not the trigger";
        }
        bool engineFree = false;
        std::thread host([&] {
            engineFree = g_synthMutex.TryLock();
            if (engineFree) g_synthMutex.Unlock();
        });
        host.join();
        EXPECT_TRUE(engineFree);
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

    // Statements run in the order of their triggers, on the connection they were given, also when
    // the DataBase connects anew or goes before they have run.
    Run("CREATE TABLE seq (n INTEGER)");
    for (int n = 0; n < 20; n++) Post("INSERT INTO seq VALUES (" + std::to_string(n) + ")");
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
    auto* first = AddShaped<RecordProbe>({}, {kRecordSet});
    Link(m_query, 0, first, 0);
    auto* second = PlaceAs<CInstQuery>(352);
    Link(m_db, 0, second, 0);
    Link(m_text, 1, second, 1);
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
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
