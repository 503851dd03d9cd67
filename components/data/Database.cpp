// DataBase, Query, Get Fields and the record loop, and their registration.
#include "components/data/Database.h"
#include "platform/win/msgsink.h"

using namespace kvdata;

namespace {
const TypeText kTexts[] = {
    {351, "DataBase", "Opens a connection to a database"},
    {352, "Query", "Performs a query on a database"},
    {353, "Get Fields", "Creates a comma separated string of all the fields in a recordset with a specified name."},
    {354, "Record Loop", "Loops through all the records in the record set"},
};

void ReportDatabaseError(const CString& error) {
    MessageBox(nullptr, "Database error: " + error, nullptr, MB_OK);
}

// The errors of the record set a Query of this thread is pushing; null when none is.
thread_local CString* t_pushErrors = nullptr;

// Keeps the first error of the running push for its Query, or shows it when there is none.
void NoteError(CException* e) {
    const CString text = e->GetErrorMessage();
    e->Delete();
    if (!t_pushErrors) ReportDatabaseError(text);
    else if (t_pushErrors->IsEmpty()) *t_pushErrors = text.IsEmpty() ? CString("unknown error") : text;
}

bool PushFailed() { return t_pushErrors && !t_pushErrors->IsEmpty(); }
}  // namespace

// ---- DataBase ----

void CSharedDatabase::Opened() {
    std::lock_guard<std::mutex> hold(m_openLock);
    m_opening = false;
    m_openEnded.notify_all();
}

void CSharedDatabase::WaitOpened() {
    std::unique_lock<std::mutex> hold(m_openLock);
    m_openEnded.wait(hold, [&] { return !m_opening; });
}

bool CSharedDatabase::Opening() {
    std::lock_guard<std::mutex> hold(m_openLock);
    return m_opening;
}

std::shared_ptr<CSharedDatabase> CInstDataBase::MakeClosed() {
    auto db = std::make_shared<CSharedDatabase>();
    db->Opened();
    return db;
}

// An open still under way is not waited for (a database file held locked can make it wait for
// the busy timeout): its connection goes once the open has ended.
CInstDataBase::~CInstDataBase() {
    m_wait.Close();
    m_worker.Abandon();
}

namespace {
// Opens `db` with the connect string; false (and the error shown) when it fails.
bool OpenDatabase(CSharedDatabase& db, const CString& connect) {
    CString error;
    try {
        db.Open(nullptr, FALSE, FALSE, connect, TRUE);
    } catch (CException* e) {
        error = e->GetErrorMessage();
        e->Delete();
    }
    if (error.IsEmpty() && db.IsOpen()) return true;
    ReportDatabaseError(error.IsEmpty() ? CString("unknown error") : error);
    return false;
}
}  // namespace

void CInstDataBase::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 1) return;
    const CString connect = InString(this, 0, NextId());
    auto db = std::make_shared<CSharedDatabase>();
    m_pending = db;
    if (!CDesignWait::CanWait()) {
        // Connecting may wait (a database file another program holds locked): the worker does it.
        // The open ends for the Queries that wait for it also when the job is dropped.
        struct Ends {
            std::shared_ptr<CSharedDatabase> db;
            ~Ends() { db->Opened(); }
        };
        std::shared_ptr<Ends> ends(new Ends{db});
        m_worker.Post("DataBase", [this, ends, connect](CGraphEntry&) -> CGraphWorker::Delivery {
            std::shared_ptr<CSharedDatabase> db = ends->db;
            const bool ok = OpenDatabase(*db, connect);
            db->Opened();
            return [this, db, ok] { Finish(db, ok); };
        });
        return;
    }
    bool ok = false;
    const bool here = m_wait.Run(m_pSynth, [&db, &connect, &ok] { ok = OpenDatabase(*db, connect); });
    db->Opened();
    if (here) Finish(db, ok);
}

void CInstDataBase::Finish(const std::shared_ptr<CSharedDatabase>& db, bool ok) {
    if (m_pending == db) m_pending = nullptr;
    if (!ok) return;
    m_db = db;
    m_open = true;
    Fire(this, 1, NextId());
}

void CInstDataBase::AfterLoad() { Fire(this, 1, NextId()); }

bool CInstDataBase::R2L_GetBoolean(int, int out) { return ConnIndex(out) == 1 && m_open; }

// ---- Query ----

namespace {
// The DataBase component's connections are shared; another provider's stays its own.
std::shared_ptr<CDatabase> ShareDatabase(CDatabase* db, std::recursive_mutex*& use, CSharedDatabase*& shared) {
    static std::recursive_mutex s_otherUse;
    shared = dynamic_cast<CSharedDatabase*>(db);
    if (shared) {
        use = &shared->m_use;
        return shared->shared_from_this();
    }
    use = &s_otherUse;
    return std::shared_ptr<CDatabase>(std::shared_ptr<CDatabase>(), db);
}

void ReportNoConnection() { ReportDatabaseError("the Query has no open connection; the statement was not run"); }

// Runs the statement (without the engine lock) once the connection's open has ended and its
// turn has come; the error text when it fails, "" when it ran; `open` false when the
// connection is not open.
CString RunStatement(CDatabase& db, CSharedDatabase* shared, std::unique_lock<std::recursive_mutex>& turn,
                     CRecordset& records, const CString& sql, bool& open) {
    if (shared) shared->WaitOpened();
    open = db.IsOpen();
    if (!open) return CString();
    if (!turn.owns_lock()) turn.lock();
    try {
        records.Open(CRecordset::forwardOnly, sql, CRecordset::readOnly);
    } catch (CException* e) {
        CString text = e->GetErrorMessage();
        e->Delete();
        return text.IsEmpty() ? CString("unknown error") : text;
    }
    return CString();
}

// Pushes the open record set downstream of `query`, under the engine lock, and closes it; errors
// met on the way are shown once.
void PushRecords(CInstBase* query, CRecordset& records) {
    CString errors;
    CString* outer = t_pushErrors;
    t_pushErrors = &errors;
    try {
        if (query->GetOutputCount() > 0) query->GetOutput(0)->L2R_SetRecordSet(query->NextId(), &records);
        records.Close();
    } catch (CException* e) {
        NoteError(e);
    }
    t_pushErrors = outer;
    if (!errors.IsEmpty()) ReportDatabaseError(errors);
}
}  // namespace

// A statement still waiting on the database is cancelled, and not waited for: the thread that
// deletes the Query holds the engine lock, and a driver may let its busy wait run out first.
CInstQuery::~CInstQuery() {
    m_wait.Close();  // cancels a statement that waits where the Query was triggered
    {
        std::lock_guard<std::mutex> hold(m_running->lock);
        m_running->cancelled = true;
        if (m_running->records) m_running->records->Cancel();
    }
    m_worker.Abandon();
}

void CInstQuery::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 2) return;
    CConnIn* c = In(this, 0);
    CDatabase* db = c ? c->R2L_GetDataBase(NextId()) : nullptr;
    const CString sql = InString(this, 1, NextId());
    if (!db) {
        ReportNoConnection();
        return;
    }
    std::recursive_mutex* use = nullptr;
    CSharedDatabase* pending = nullptr;
    std::shared_ptr<CDatabase> connection = ShareDatabase(db, use, pending);
    // A connection whose open has ended is known at once; one under way is waited for.
    if (pending && !pending->Opening()) pending = nullptr;
    if (!pending && !db->IsOpen()) {
        ReportNoConnection();
        return;
    }
    if (!CDesignWait::CanWait()) {
        std::shared_ptr<Running> running = m_running;
        m_worker.Post("Query", [this, connection, pending, use, sql, running](CGraphEntry& entry) -> CGraphWorker::Delivery {
            // Another Query's records may hold the connection while they wait for the engine lock,
            // and the thread that holds the lock may be deleting this Query: the connection is
            // awaited in steps, and given up once the Query goes.
            while (pending && pending->Opening())
                if (CGraphWorker::Pause(entry, 1)) return nullptr;
            std::unique_lock<std::recursive_mutex> turn(*use, std::defer_lock);
            while (!turn.try_lock())
                if (CGraphWorker::Pause(entry, 1)) return nullptr;
            struct Run {
                std::shared_ptr<CDatabase> db;
                std::unique_lock<std::recursive_mutex> turn;
                std::unique_ptr<CRecordset> records;  // goes first
            };
            auto run = std::make_shared<Run>();
            run->db = connection;
            run->turn = std::move(turn);
            run->records = std::make_unique<CRecordset>(connection.get());
            {
                std::lock_guard<std::mutex> hold(running->lock);
                if (running->cancelled) return nullptr;
                running->records = run->records.get();
            }
            bool open = true;
            const CString error = RunStatement(*connection, nullptr, run->turn, *run->records, sql, open);
            {
                std::lock_guard<std::mutex> hold(running->lock);
                running->records = nullptr;
                if (running->cancelled) return nullptr;
            }
            if (!open) {
                ReportNoConnection();
                return nullptr;
            }
            if (!error.IsEmpty()) {
                ReportDatabaseError(error);
                return nullptr;
            }
            return [this, run] { PushRecords(this, *run->records); };
        });
        return;
    }
    // Here: the statement waits without the engine lock; the records hold the connection's turn.
    std::unique_lock<std::recursive_mutex> turn(*use, std::defer_lock);
    CRecordset records(connection.get());
    CString error;
    bool open = true;
    const bool here = m_wait.Run(m_pSynth, [&] { error = RunStatement(*connection, pending, turn, records, sql, open); },
                                 [&records] { records.Cancel(); });
    if (!here) return;  // the Query went: its statement was cancelled
    if (!open) {
        ReportNoConnection();
        return;
    }
    if (!error.IsEmpty()) {
        ReportDatabaseError(error);
        return;
    }
    PushRecords(this, records);
}

// ---- Get Fields ----

void CInstGetFields::L2R_SetRecordSet(int id, CRecordset* recordSet, int in) {
    if (ConnIndex(in) != 0 || !recordSet || id == m_lastId) return;
    m_lastId = id;
    const CString name = InString(this, 1, NextId());
    try {
        recordSet->GetFieldValue(name, m_value);
    } catch (CException* e) {
        NoteError(e);
        return;
    }
    Fire(this, 1, NextId());
    if (GetOutputCount() > 0) GetOutput(0)->L2R_SetRecordSet(id, recordSet);
}

CString* CInstGetFields::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_value;
    return result;
}

// ---- record loop ----

void CInstRecordLoop::L2R_SetRecordSet(int id, CRecordset* recordSet, int in) {
    if (ConnIndex(in) != 0 || !recordSet || id == m_lastId) return;
    m_lastId = id;
    try {
        // A failure further down stops the loop: its Query shows it once.
        while (!recordSet->IsEOF() && !PushFailed()) {
            if (GetOutputCount() > 0) GetOutput(0)->L2R_SetRecordSet(NextId(), recordSet);
            if (PushFailed()) break;
            recordSet->MoveNext();
        }
    } catch (CException* e) {
        NoteError(e);
    }
}

// ---- registration ----

namespace {
const ClassRow kClasses[] = {
    {351, Make<CInstDataBase>}, {352, Make<CInstQuery>}, {353, Make<CInstGetFields>},
    {354, Make<CInstRecordLoop>},
};
}  // namespace

KV_DATA_GROUP_REGISTRAR(RegisterDatabaseComponents, kClasses, kTexts)
