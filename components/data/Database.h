// Database components over ODBC: DataBase holds a connection, Query runs a statement and pushes
// its record set downstream, the record loop pushes it on once per record and
// Get Fields reads one field of the current record as text.
//
// The statement is the design's own text and runs as it stands; field names are looked up by
// the record set, never built into SQL. Failures show "Database error: " and the driver's text:
// an open that fails, a statement the database refuses, a field the result lacks. Errors met
// while the record set is pushed are collected by the Query that pushed it and shown once,
// after the record loop has stopped.
#pragma once
#include "components/data/DataCommon.h"
#include "platform/odbc/afxdb.h"

// Registers the group with the component factory (also done before main when linked in).
void RegisterDatabaseComponents();

#include <condition_variable>
#include <memory>
#include <mutex>
#include "components/data/GraphEntry.h"

// A DataBase component's connection, shared with the Queries that run statements on it: a
// Query keeps it while its statement runs and its records are pushed, even when the component
// goes or connects anew meanwhile. One statement runs on it at a time (a Query that a record of
// the same connection triggers, on the thread that pushes it, runs its own inside).
//
// A connection is handed out from the moment its open begins: a Query that gets it then waits
// for the open to end (WaitOpened), and finds it open or not.
class CSharedDatabase : public CDatabase, public std::enable_shared_from_this<CSharedDatabase> {
public:
    std::recursive_mutex m_use;
    // The open under way has ended, either way.
    void Opened();
    void WaitOpened();
    bool Opening();

private:
    std::mutex m_openLock;
    std::condition_variable m_openEnded;
    bool m_opening = true;
};

// DataBase connects where it is triggered, without the engine lock, and fires output 1 there
// once the connection is open; an audio thread does not wait for it: there the worker connects.
// The new connection replaces the one before only once it is open; until then the DataBase
// hands out the connection under way.
class CInstDataBase : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    ~CInstDataBase() override;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    bool R2L_GetBoolean(int, int out) override;
    CDatabase* R2L_GetDataBase(int, int) override { return m_pending ? m_pending.get() : m_db.get(); }
    bool TriggersOnLink(int) override { return false; }
    std::shared_ptr<CSharedDatabase> m_db = MakeClosed();
    bool m_open = false;
    kvdata::CDesignWait m_wait;
    kvdata::CGraphWorker m_worker;

private:
    static std::shared_ptr<CSharedDatabase> MakeClosed();
    // Under the engine lock, once the open of `db` has ended.
    void Finish(const std::shared_ptr<CSharedDatabase>& db, bool ok);
    std::shared_ptr<CSharedDatabase> m_pending;  // the latest open under way
};

// The statement runs where the Query is triggered, without the engine lock, and its record set
// is pushed downstream there, under the lock. An audio thread does not wait: there the statement
// runs on the Query's worker and the records are pushed from it, under the lock, in the order
// the triggers came. A Query that goes while its statement waits on the database (a file
// another program holds locked) cancels the statement and does not wait for it. A Query without
// an open connection says so.
class CInstQuery : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    ~CInstQuery() override;
    void L2R_TriggerId(int id, int in) override;
    bool TriggersOnLink(int) override { return false; }
    kvdata::CDesignWait m_wait;
    kvdata::CGraphWorker m_worker;

    // The record set whose statement the worker runs, for the destructor to cancel.
    struct Running {
        std::mutex lock;
        CRecordset* records = nullptr;
        bool cancelled = false;
    };
    std::shared_ptr<Running> m_running = std::make_shared<Running>();
};

class CInstGetFields : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_SetRecordSet(int id, CRecordset* recordSet, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CString m_value;
};

class CInstRecordLoop : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_SetRecordSet(int id, CRecordset* recordSet, int in) override;
};
