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

CInstDataBase::~CInstDataBase() { m_worker.Close(); }

void CInstDataBase::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 1) return;
    const CString connect = InString(this, 0, NextId());
    // Connecting may wait (a database file another program holds locked): the worker does it.
    m_worker.Post("DataBase", [this, connect](CGraphEntry&) -> CGraphWorker::Delivery {
        auto db = std::make_shared<CSharedDatabase>();
        try {
            db->Open(nullptr, FALSE, FALSE, connect, TRUE);
        } catch (CException* e) {
            ReportDatabaseError(e->GetErrorMessage());
            e->Delete();
            return nullptr;
        }
        return [this, db] {
            m_db = db;
            m_open = true;
            Fire(this, 1, NextId());
        };
    });
}

void CInstDataBase::AfterLoad() { Fire(this, 1, NextId()); }

bool CInstDataBase::R2L_GetBoolean(int, int out) { return ConnIndex(out) == 1 && m_open; }

// ---- Query ----

namespace {
// One statement of a Query: its connection, held for use until the record set has gone.
struct QueryRun {
    QueryRun(std::shared_ptr<CDatabase> database, std::unique_lock<std::mutex> use)
        : db(std::move(database)), hold(std::move(use)) {}
    std::shared_ptr<CDatabase> db;
    std::unique_lock<std::mutex> hold;
    std::unique_ptr<CRecordset> records;  // goes first
};

// The DataBase component's connections are shared; another provider's stays its own.
std::shared_ptr<CDatabase> ShareDatabase(CDatabase* db, std::mutex*& use) {
    static std::mutex s_otherUse;
    if (auto* shared = dynamic_cast<CSharedDatabase*>(db)) {
        use = &shared->m_use;
        return shared->shared_from_this();
    }
    use = &s_otherUse;
    return std::shared_ptr<CDatabase>(std::shared_ptr<CDatabase>(), db);
}
}  // namespace

CInstQuery::~CInstQuery() { m_worker.Close(); }

void CInstQuery::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 2) return;
    CConnIn* c = In(this, 0);
    CDatabase* db = c ? c->R2L_GetDataBase(NextId()) : nullptr;
    const CString sql = InString(this, 1, NextId());
    // A DataBase that was never opened (or whose open failed) counts as none.
    if (!db || !db->IsOpen()) return;
    std::mutex* use = nullptr;
    std::shared_ptr<CDatabase> shared = ShareDatabase(db, use);
    m_worker.Post("Query", [this, shared, use, sql](CGraphEntry& entry) -> CGraphWorker::Delivery {
        // Another Query's records may hold the connection while they wait for the engine lock,
        // and the thread that holds the lock may be deleting this Query: the connection is
        // awaited in steps, and given up once the Query goes.
        std::unique_lock<std::mutex> turn(*use, std::defer_lock);
        while (!turn.try_lock())
            if (CGraphWorker::Pause(entry, 1)) return nullptr;
        auto run = std::make_shared<QueryRun>(shared, std::move(turn));
        try {
            run->records = std::make_unique<CRecordset>(shared.get());
            run->records->Open(CRecordset::forwardOnly, sql, CRecordset::readOnly);
        } catch (CException* e) {
            ReportDatabaseError(e->GetErrorMessage());
            e->Delete();
            return nullptr;
        }
        return [this, run] {
            CString errors;
            CString* outer = t_pushErrors;
            t_pushErrors = &errors;
            try {
                if (GetOutputCount() > 0) GetOutput(0)->L2R_SetRecordSet(NextId(), run->records.get());
                run->records->Close();
            } catch (CException* e) {
                NoteError(e);
            }
            t_pushErrors = outer;
            if (!errors.IsEmpty()) ReportDatabaseError(errors);
        };
    });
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
