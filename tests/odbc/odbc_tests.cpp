// The database classes against a real SQLite database through the SQLite ODBC driver.
// The driver manager reads ini files that the suite writes into a folder of its own
// (ODBCSYSINI, ODBCINI); the driver is registered there under a name that no machine
// configuration has, so a pass proves the machine's files were not used.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/odbc/afxdb.h"

namespace fs = std::filesystem;

namespace {

// Empty until the environment's SetUp has run. Paths built from it must be made inside running
// tests, not in static initialisers.
fs::path g_dir;

// Prepares the private ODBC configuration once for the whole run and removes the folder, with all
// databases in it, at the end.
class OdbcEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kv_odbc_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        g_dir = tmpl;
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before a connection reads it.
        std::ofstream(g_dir / "odbcinst.ini") << "[KvSQLite3]\nDescription=SQLite3 for the tests\nDriver="
                                               << KV_SQLITE_ODBC_DRIVER << "\n";
        std::ofstream(g_dir / "odbc.ini") << "[kvtest]\nDriver=KvSQLite3\nDatabase=" << (g_dir / "dsn.db").string()
                                          << "\n";
        // ODBCSYSINI names the folder that holds odbcinst.ini, while ODBCINI names the odbc.ini
        // file itself. Both must be set before the first connection, because the driver manager
        // looks them up in the environment.
        setenv("ODBCSYSINI", g_dir.c_str(), 1);
        setenv("ODBCINI", (g_dir / "odbc.ini").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(g_dir); }
};
// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the object, so nothing here deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new OdbcEnvironment);

// Builds a connect string for a database file in the suite's folder. The extra text goes behind a
// closing semicolon, so it has to be complete entries such as "Timeout=1;".
std::string Connect(const std::string& file, const std::string& extra = "") {
    return "ODBC;DRIVER=KvSQLite3;Database=" + (g_dir / file).string() + ";" + extra;
}

// Runs `f`, which must throw a CDBException, and answers its message.
std::string DbError(const std::function<void()>& f) {
    try {
        f();
    } catch (CDBException* e) {
        // The exception is thrown as a pointer and must be released with Delete. The text is
        // copied first, since the object is gone afterwards.
        std::string text = e->GetErrorMessage().GetString();
        e->Delete();
        return text;
    }
    // Reached when f returns normally. The failure is recorded here, and the empty answer also
    // fails callers that expect some message.
    ADD_FAILURE() << "no database exception";
    return "";
}

// Reads a field of the current record as text. A NULL and an empty text both come back as "", so
// tests that must tell them apart read a CDBVariant instead.
std::string Field(const CRecordset& rs, const char* name) {
    CString value;
    rs.GetFieldValue(name, value);
    return value.GetString();
}

// A table of people with a NULL, a text with a quote and a number with a fraction.
class PeopleTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a new file; with the old one left in place, CREATE TABLE would
        // fail on the existing table.
        fs::remove(g_dir / "people.db");
        db.Open(nullptr, FALSE, FALSE, Connect("people.db").c_str());
        db.ExecuteSQL("CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(40), height REAL, note TEXT)");
        db.ExecuteSQL("INSERT INTO people VALUES (1, 'Ada', 1.65, 'first')");
        // The doubled quote is SQL's way to write one quote inside a text, so the stored name is
        // O'Neil. The note is NULL here and an empty text in the next row, a pair the variant test
        // relies on.
        db.ExecuteSQL("INSERT INTO people VALUES (2, 'O''Neil', 1.8, NULL)");
        db.ExecuteSQL("INSERT INTO people VALUES (3, 'Zoe', NULL, '')");
    }
    CDatabase db;
};

TEST(DatabaseOpen, EveryFormOfConnectStringReachesTheDriver) {
    // Removing the file first makes the check at the end meaningful: dsn.db can exist only if a
    // data source name led to the path written in odbc.ini.
    fs::remove(g_dir / "dsn.db");
    struct Case {
        const char* what;
        const char* dsn;
        std::string connect;
    } cases[] = {
        {"ODBC; prefix and driver", nullptr, Connect("forms.db")},
        {"driver without the prefix", nullptr, "DRIVER={KvSQLite3};Database=" + (g_dir / "forms.db").string()},
        {"prefix and data source name", nullptr, "odbc;DSN=kvtest;"},
        {"data source name given apart", "kvtest", "ODBC;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDatabase db;
        EXPECT_TRUE(db.Open(c.dsn, FALSE, FALSE, c.connect.c_str()));
        EXPECT_TRUE(db.IsOpen());
        // The stored string begins with "ODBC;" even for the case that passed none, and in
        // capitals for the one that passed "odbc;".
        EXPECT_EQ(db.GetConnect().Left(5), "ODBC;");
        // Creating a table makes SQLite write the database file. IF NOT EXISTS is needed because
        // the first two cases share forms.db and the last two share dsn.db.
        db.ExecuteSQL("CREATE TABLE IF NOT EXISTS t (x INTEGER)");
        db.Close();
        EXPECT_FALSE(db.IsOpen());
    }
    EXPECT_TRUE(fs::exists(g_dir / "dsn.db"));
    EXPECT_TRUE(fs::exists(g_dir / "forms.db"));
}

TEST_F(PeopleTable, LoopVisitsEveryRecordWithFieldsByIndexAndName) {
    CRecordset rs(&db);
    ASSERT_TRUE(rs.Open(CRecordset::forwardOnly, "SELECT id, name, height, note FROM people ORDER BY id",
                        CRecordset::readOnly));
    // Open already stands on the first record, which is why the loop below reads before it calls
    // MoveNext.
    EXPECT_FALSE(rs.IsBOF());
    ASSERT_EQ(rs.GetODBCFieldCount(), 4);
    CODBCFieldInfo info;
    rs.GetODBCFieldInfo(short(1), info);
    EXPECT_EQ(info.m_strName, "name");
    // The lookup ignores case, but the answer carries the column's own spelling, "height".
    rs.GetODBCFieldInfo("HEIGHT", info);
    EXPECT_EQ(info.m_strName, "height");

    std::vector<std::string> rows;
    while (!rs.IsEOF()) {
        CString byIndex;
        rs.GetFieldValue(short(1), byIndex);
        EXPECT_EQ(byIndex, Field(rs, "name").c_str());
        EXPECT_EQ(Field(rs, "NAME"), Field(rs, "name"));  // names also match without regard to case
        rows.push_back(Field(rs, "id") + "|" + Field(rs, "name") + "|" + Field(rs, "note"));
        rs.MoveNext();
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1|Ada|first", "2|O'Neil|", "3|Zoe|"}));
    // Read after the loop has visited all three records. One more MoveNext from the end is an
    // error, not a silent no-op.
    EXPECT_EQ(rs.GetRecordCount(), 3);
    EXPECT_NE(DbError([&] { rs.MoveNext(); }), "");
}

TEST_F(PeopleTable, VariantsTellNullFromEmptyAndKeepNumberKinds) {
    CRecordset rs(&db);
    // Leaves two records: id 2 has a height and a NULL note, id 3 has a NULL height and an empty
    // note. Each column is thus seen both with and without a value.
    rs.Open(CRecordset::forwardOnly, "SELECT id, height, note FROM people WHERE id >= 2 ORDER BY id");
    CDBVariant v;
    rs.GetFieldValue("id", v);
    EXPECT_EQ(v.m_dwType, DWORD(DBVT_LONG));
    EXPECT_EQ(v.m_lVal, 2);
    rs.GetFieldValue("height", v);
    EXPECT_EQ(v.m_dwType, DWORD(DBVT_DOUBLE));
    EXPECT_DOUBLE_EQ(v.m_dblVal, 1.8);
    // The same variant is reused from the double before it, so its type must change to DBVT_NULL
    // and not keep the old kind.
    rs.GetFieldValue("note", v);
    EXPECT_EQ(v.m_dwType, DWORD(DBVT_NULL));
    rs.MoveNext();
    rs.GetFieldValue("height", v);
    EXPECT_EQ(v.m_dwType, DWORD(DBVT_NULL));
    rs.GetFieldValue("note", v);
    EXPECT_EQ(v.m_dwType, DWORD(DBVT_STRING));
    EXPECT_EQ(v.m_strVal, "");
}

TEST_F(PeopleTable, EmptyResultIsAtBothEndsAndHasNoCurrentRecord) {
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, "SELECT name FROM people WHERE id > 100");
    // Being at both ends at once is how an empty result shows itself. The column count is still 1,
    // as the columns belong to the statement and not to its records.
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.GetODBCFieldCount(), 1);
    EXPECT_NE(DbError([&] { Field(rs, "name"); }), "");
    EXPECT_NE(DbError([&] { rs.MoveNext(); }), "");
}

TEST_F(PeopleTable, ATableNameReadsTheTableAndAStatementWithoutResultHasNoRecords) {
    CRecordset whole(&db);
    // A text that is just a table name is read as that whole table, and the blanks around it do
    // not matter.
    whole.Open(CRecordset::forwardOnly, "  people ");
    int n = 0;
    for (; !whole.IsEOF(); whole.MoveNext()) ++n;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(whole.GetODBCFieldCount(), 4);

    CRecordset insert(&db);
    // Open runs the statement, so the row is inserted even though there is no result to read. The
    // set then counts as open at its end with 0 fields, and a second set confirms the new row.
    insert.Open(CRecordset::forwardOnly, "INSERT INTO people (id, name) VALUES (4, 'Max')");
    EXPECT_TRUE(insert.IsEOF());
    EXPECT_EQ(insert.GetODBCFieldCount(), 0);
    CRecordset check(&db);
    check.Open(CRecordset::forwardOnly, "SELECT name FROM people WHERE id = 4");
    EXPECT_EQ(Field(check, "name"), "Max");
}

TEST_F(PeopleTable, LongTextArrivesWhole) {
    std::string text;
    // The repeating alphabet makes a lost, doubled or misplaced piece show up in the comparison,
    // unless the shift is a multiple of 26 at equal length.
    for (int i = 0; i < 5000; ++i) text += char('a' + i % 26);
    CStringArray params;
    params.Add(text.c_str());
    // The text travels as a bound value, so the long path is tried in both directions: sending a
    // parameter and reading a field.
    db.ExecuteSQL("UPDATE people SET note = ? WHERE id = 1", params);
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, "SELECT note FROM people WHERE id = 1");
    EXPECT_EQ(Field(rs, "note"), text);
}

TEST_F(PeopleTable, TextsOfMegabytesArriveWholeAndOverTheBoundFail) {
    // 3 MB and a few bytes: more than one growing piece, and the last is not full.
    CRecordset rs(&db);
    // hex writes two digits for each byte, so 1500003 zero bytes become 3000006 zeros. With "end"
    // behind them the length is 3000009, and the first character other than '0' is at index
    // 3000006.
    rs.Open(CRecordset::forwardOnly, "SELECT hex(zeroblob(1500003)) || 'end' AS big");
    std::string big = Field(rs, "big");
    EXPECT_EQ(big.size(), size_t(3000009));
    EXPECT_EQ(big.find_first_not_of('0'), size_t(3000006));
    EXPECT_EQ(big.substr(3000006), "end");
    rs.Close();

    // One byte over 64 MiB fails the record with a message; exactly 64 MiB still reads.
    std::string message = DbError([&] {
        // 33554432 bytes give 67108864 hex digits, exactly 64 MiB, and 'x' adds the one byte too
        // many. Nothing but Open runs here, so the failure must already come while Open fetches
        // the first record.
        CRecordset over(&db);
        over.Open(CRecordset::forwardOnly, "SELECT hex(zeroblob(33554432)) || 'x' AS big");
    });
    EXPECT_NE(message.find("longer than 67108864 bytes"), std::string::npos) << message;
    CRecordset exact(&db);
    exact.Open(CRecordset::forwardOnly, "SELECT hex(zeroblob(33554432)) AS big");
    // Shifting 1 by 26 gives 67108864, so the largest permitted text arrives without losing its
    // last byte.
    EXPECT_EQ(Field(exact, "big").size(), size_t(1) << 26);
}

// Checks how the driver entry of a connect string or a file data source is judged. A path is
// refused in each spelling listed, an unregistered name is refused by a different message, and a
// registered name opens.
TEST(DatabaseOpen, DriversAreNamedAsRegisteredNeverByPath) {
    const std::string db = "Database=" + (g_dir / "drivers.db").string() + ";";
    struct Case {
        const char* what;
        std::string connect;
        const char* inMessage;  // null: the connection opens
    } cases[] = {
        {"registered name", "ODBC;DRIVER=KvSQLite3;" + db, nullptr},
        {"registered name in braces, key in small letters", "ODBC;driver={KvSQLite3};" + db, nullptr},
        {"the registered driver's own file", std::string("ODBC;DRIVER=") + KV_SQLITE_ODBC_DRIVER + ";" + db,
         "is a file path"},
        {"a path in braces", std::string("ODBC;Driver={") + KV_SQLITE_ODBC_DRIVER + "};" + db, "is a file path"},
        {"a relative path", "ODBC;DRIVER=./libsqlite3odbc.so;" + db, "is a file path"},
        {"a path with blanks around the key", "ODBC; Driver = /tmp/x.so ;" + db, "is a file path"},
        {"a path behind a registered name",
         std::string("ODBC;DRIVER=KvSQLite3;DRIVER=") + KV_SQLITE_ODBC_DRIVER + ";" + db, "is a file path"},
        {"a path after a brace", "ODBC;DSN={kvtest;DRIVER=/tmp/x.so};", "is a file path"},
        {"a library name nobody registered", "ODBC;DRIVER=libsqlite3odbc.so;" + db, "not registered"},
    };
    // File data sources: the driver each names is checked as the string's own.
    auto fileDsn = [&](const std::string& name, const std::string& text) {
        // The file is written while the table below is being built, so it is in place before the
        // loop opens the first connection.
        std::ofstream(g_dir / name) << text;
        return "ODBC;FILEDSN=" + (g_dir / name).string() + ";";
    };
    const std::string dbLine = "DATABASE=" + (g_dir / "drivers.db").string() + "\n";
    // These cases carry the same checks into the file named by FILEDSN, including entries in a
    // later section. "ok.dsn" exists in the suite's folder, yet its bare name is refused because a
    // full path is required. The 70000 characters exceed the size bound, and that is reported like
    // an unreadable file.
    const Case files[] = {
        {"a file data source with a registered driver", fileDsn("ok.dsn", "[ODBC]\nDRIVER=KvSQLite3\n" + dbLine),
         nullptr},
        {"a file data source with its driver in braces, blanks around",
         fileDsn("braces.dsn", "[ODBC]\r\n driver = {KvSQLite3} \r\n" + dbLine), nullptr},
        {"a file data source naming a driver file",
         fileDsn("path.dsn", std::string("[ODBC]\nDRIVER=") + KV_SQLITE_ODBC_DRIVER + "\n" + dbLine), "is a file path"},
        {"a file data source naming an unregistered driver",
         fileDsn("unknown.dsn", "[ODBC]\nDRIVER=libsqlite3odbc.so\n" + dbLine), "not registered"},
        {"a second driver entry further down",
         fileDsn("second.dsn", "[ODBC]\nDRIVER=KvSQLite3\n" + dbLine + "[More]\nDriver=/tmp/x.so\n"),
         "is a file path"},
        {"a missing file data source", "ODBC;FILEDSN=" + (g_dir / "missing.dsn").string() + ";", "cannot be read"},
        {"a folder as file data source", "ODBC;FILEDSN=" + g_dir.string() + ";", "cannot be read"},
        {"a file data source by a bare name", "ODBC;FILEDSN=ok.dsn;", "not a full path"},
        {"a file data source over its bound", fileDsn("big.dsn", std::string(70000, '#')), "cannot be read"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(files), std::end(files));
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        CDatabase d;
        if (!c.inMessage) {
            // An unexpected exception is turned into a failure with its message, so the loop
            // continues with the remaining cases. It must be released here, since DbError is not
            // involved.
            try {
                EXPECT_TRUE(d.Open(nullptr, FALSE, FALSE, c.connect.c_str()));
            } catch (CDBException* e) {
                ADD_FAILURE() << e->GetErrorMessage().GetString();
                e->Delete();
            }
            continue;
        }
        std::string message = DbError([&] { d.Open(nullptr, FALSE, FALSE, c.connect.c_str()); });
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
        // A refused connect string must also leave the object closed, not just produce a message.
        EXPECT_FALSE(d.IsOpen());
    }
}

TEST_F(PeopleTable, BoundValuesStayValues) {
    // Pasted into the statement, this text would end the literal and add a DROP TABLE. As a bound
    // value it is stored and compared as plain characters.
    const char* hostile = "x'); DROP TABLE people; --";
    CStringArray params;
    // Values fill the question marks in the order they are added, and all are passed as text. "9"
    // goes into the INTEGER column and reads back as "9".
    params.Add("9");
    params.Add(hostile);
    db.ExecuteSQL("INSERT INTO people (id, name) VALUES (?, ?)", params);

    CStringArray find;
    find.Add(hostile);
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, "SELECT id FROM people WHERE name = ?", CRecordset::readOnly, find);
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(Field(rs, "id"), "9");
    rs.Close();

    CRecordset count(&db);
    count.Open(CRecordset::forwardOnly, "SELECT COUNT(*) AS n FROM people");
    // Three rows from the fixture plus the new one. The count also shows that the table is still
    // there.
    EXPECT_EQ(Field(count, "n"), "4");

    CStringArray tooMany;
    tooMany.Add("1");
    tooMany.Add("2");
    // Two values for one marker must be refused. The message is searched for "markers" to tell
    // this check from an error of the SQL itself.
    EXPECT_NE(DbError([&] { db.ExecuteSQL("DELETE FROM people WHERE id = ?", tooMany); }).find("markers"),
              std::string::npos);
}

TEST_F(PeopleTable, FailuresComeBackAsExceptionsWithTheDriversText) {
    // Left unopened on purpose: the last two cases need a database object without a connection.
    CDatabase closed;
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* inMessage;
    } cases[] = {
        {"database in a missing folder",
         [] { CDatabase d; d.Open(nullptr, FALSE, FALSE, Connect("no/such/folder/x.db").c_str()); }, "connect failed"},
        {"unknown driver", [] { CDatabase d; d.Open(nullptr, FALSE, FALSE, "ODBC;DRIVER=NoSuchDriver;"); }, "NoSuchDriver"},
        {"unknown data source", [] { CDatabase d; d.Open("nosuchdsn", FALSE, FALSE, "ODBC;"); }, "not found"},
        {"bad statement", [&] { db.ExecuteSQL("SELEC * FRM people"); }, "syntax"},
        {"bad query",
         [&] { CRecordset rs(&db); rs.Open(CRecordset::forwardOnly, "SELECT * FROM people WHERE"); }, ""},
        {"unknown table", [&] { CRecordset rs(&db); rs.Open(CRecordset::forwardOnly, "nosuchtable"); }, "nosuchtable"},
        {"unknown field",
         [&] { CRecordset rs(&db); rs.Open(CRecordset::forwardOnly, "people"); Field(rs, "age"); }, "age"},
        {"field index out of range",
         [&] {
             CRecordset rs(&db);
             rs.Open(CRecordset::forwardOnly, "people");
             CString v;
             // The table has four columns with indexes 0 to 3, so 4 is the first index out of
             // range.
             rs.GetFieldValue(short(4), v);
         },
         ""},
        {"query on a closed database",
         [&] { CRecordset rs(&closed); rs.Open(CRecordset::forwardOnly, "people"); }, "not open"},
        {"statement on a closed database", [&] { closed.ExecuteSQL("SELECT 1"); }, "not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message = DbError(c.run);
        EXPECT_NE(message, "");
        // An empty inMessage is found in any text. For those cases the check above, that there is
        // a message at all, is the one that counts.
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
    }
    // The connection that saw the failures still works.
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, "SELECT COUNT(*) AS n FROM people");
    EXPECT_EQ(Field(rs, "n"), "3");
}

TEST_F(PeopleTable, ALockedDatabaseFailsWithAMessageAndWorksOnceFree) {
    CDatabase other;
    // The timeout is in milliseconds. A value of 1 makes the blocked insert give up almost at once
    // instead of waiting for the lock.
    other.Open(nullptr, FALSE, FALSE, Connect("people.db", "Timeout=1;").c_str());
    // Takes the lock on the whole file at once and holds it until COMMIT, so the other connection
    // cannot write in between.
    db.ExecuteSQL("BEGIN EXCLUSIVE");
    std::string message = DbError([&] { other.ExecuteSQL("INSERT INTO people (id) VALUES (20)"); });
    EXPECT_NE(message.find("locked"), std::string::npos) << message;
    db.ExecuteSQL("COMMIT");
    // The same statement runs again without DbError, so an exception would fail the test. It shows
    // that the failed attempt left the connection usable.
    other.ExecuteSQL("INSERT INTO people (id) VALUES (20)");
}

// A statement that waits on a database another connection holds locked is cancelled from
// another thread: the cancel returns at once, while the statement still waits (its busy timeout
// is two minutes; the SQLite driver lets its busy wait run out, or the lock go, before it ends),
// and the statement ends with an error once the lock has gone. A cancel that comes before the
// statement makes it fail at once. The record set works again afterwards.
TEST_F(PeopleTable, ACancelFromAnotherThreadEndsTheStatementWithAnError) {
    CDatabase other;
    other.Open(nullptr, FALSE, FALSE, Connect("people.db", "Timeout=120000;").c_str());
    db.ExecuteSQL("BEGIN EXCLUSIVE");
    CRecordset rs(&other);
    // Tells the second thread that the main thread is about to enter Open. It is atomic because
    // both threads use it without a lock.
    std::atomic<bool> started{false};
    // Starts at -1 so that the later check for at least 0 proves the cancel returned. It needs no
    // lock: one thread writes it, and the other reads it after join.
    double cancelSeconds = -1;
    std::thread canceller([&] {
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the statement waits by now
        const auto t0 = std::chrono::steady_clock::now();
        rs.Cancel();
        cancelSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The commit has to come from this thread, as the main thread is still inside Open.
        // Without it, Open would wait until the busy timeout of 120000 ms ran out.
        db.ExecuteSQL("COMMIT");  // the lock goes
    });
    started = true;
    const std::string message = DbError([&] { rs.Open(CRecordset::forwardOnly, "SELECT COUNT(*) AS n FROM people"); });
    // Joining comes before cancelSeconds is read and before the locals captured by reference go
    // out of scope.
    canceller.join();
    EXPECT_GE(cancelSeconds, 0.0);
    // Waiting for the statement, the cancel would return only after the busy timeout.
    EXPECT_LT(cancelSeconds, 60.0);
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(rs.IsOpen());

    // With no statement running, the cancel is remembered and the next Open fails with
    // "cancelled". That failure uses it up, so the Open after it succeeds.
    rs.Cancel();
    EXPECT_NE(DbError([&] { rs.Open(CRecordset::forwardOnly, "SELECT 1 AS n"); }).find("cancelled"), std::string::npos);
    rs.Open(CRecordset::forwardOnly, "SELECT COUNT(*) AS n FROM people");
    EXPECT_EQ(Field(rs, "n"), "3");
}

TEST_F(PeopleTable, AFailedReopenKeepsTheOpenConnection) {
    // The new connection must be established before the old one is given up. A failure therefore
    // leaves db connected to people.db, as the count of 3 shows.
    EXPECT_NE(DbError([&] { db.Open(nullptr, FALSE, FALSE, "ODBC;DRIVER=NoSuchDriver;"); }), "");
    ASSERT_TRUE(db.IsOpen());
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, "SELECT COUNT(*) AS n FROM people");
    EXPECT_EQ(Field(rs, "n"), "3");

    // A successful reopen replaces the connection and closes what was open on the old one.
    db.Open(nullptr, FALSE, FALSE, Connect("other.db").c_str());
    EXPECT_FALSE(rs.IsOpen());
    // The new file has no people table, so the error naming it proves that statements now go to
    // other.db.
    EXPECT_NE(DbError([&] { db.ExecuteSQL("SELECT * FROM people"); }).find("people"), std::string::npos);
}

TEST_F(PeopleTable, ClosingTheDatabaseClosesItsRecordSets) {
    // Created on the heap so that the test decides when it is destroyed: after the database has
    // been closed, so the set outlives its connection.
    auto* rs = new CRecordset(&db);
    rs->Open(CRecordset::forwardOnly, "people");
    db.Close();
    EXPECT_FALSE(rs->IsOpen());
    EXPECT_TRUE(rs->IsEOF());
    // A closed set reports its end, but moving on is still an error, as with an open set that has
    // run out of records.
    EXPECT_NE(DbError([&] { rs->MoveNext(); }), "");
    delete rs;
}

// A record set without a database connects with its own default connect string.
class PeopleSet : public CRecordset {
public:
    // The returned CString is built from the temporary string before that is destroyed, so the
    // caller gets its own text.
    CString GetDefaultConnect() override { return Connect("people.db").c_str(); }
    // The descending order makes the first record id 3, Zoe. Reading the table by ascending id
    // would give Ada, so the result tells whether this statement was used.
    CString GetDefaultSQL() override { return "SELECT name FROM people ORDER BY id DESC"; }
};

TEST_F(PeopleTable, ARecordSetWithoutADatabaseUsesItsDefaults) {
    PeopleSet rs;
    // Called without arguments, it takes both the connection and the statement from the two
    // overrides. The fixture has already created the file they refer to.
    rs.Open();
    EXPECT_EQ(Field(rs, "name"), "Zoe");
    // Closing the connection through the set's own pointer closes the set too. The object stays
    // usable, because the next Open asks for the default connect string again.
    rs.m_pDatabase->Close();  // its own connection, closed from outside
    EXPECT_FALSE(rs.IsOpen());
    rs.Open();  // connects anew
    EXPECT_EQ(Field(rs, "name"), "Zoe");
    rs.Close();
    CRecordset bare;
    // The plain base class is given neither a database nor a default connect string of its own, so
    // Open must fail even though a table name is passed.
    EXPECT_NE(DbError([&] { bare.Open(CRecordset::forwardOnly, "people"); }), "");
}

}  // namespace
