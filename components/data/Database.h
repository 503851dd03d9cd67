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

#include <memory>
#include <mutex>
#include "components/data/GraphEntry.h"

// A DataBase component's connection, shared with the Queries that run statements on it: a
// Query's worker keeps it while its statement runs and its records are pushed, even when the
// component goes or connects anew meanwhile. One statement runs on it at a time.
class CSharedDatabase : public CDatabase, public std::enable_shared_from_this<CSharedDatabase> {
public:
    std::mutex m_use;
};

// DataBase connects on its worker, without the engine lock; the new connection replaces the
// one before, under the lock, only once it is open, and output 1 then fires.
class CInstDataBase : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    ~CInstDataBase() override;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    bool R2L_GetBoolean(int, int out) override;
    CDatabase* R2L_GetDataBase(int, int) override { return m_db.get(); }
    bool TriggersOnLink(int) override { return false; }
    std::shared_ptr<CSharedDatabase> m_db = std::make_shared<CSharedDatabase>();
    bool m_open = false;
    kvdata::CGraphWorker m_worker;
};

// The statement runs on the Query's worker, without the engine lock, so that a database that
// makes it wait (a file another program has locked) holds up neither the audio thread nor a
// design that is loading; its record set is pushed downstream from there, under the lock.
// Statements run in the order their triggers came, on the connection the DataBase had then.
class CInstQuery : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    ~CInstQuery() override;
    void L2R_TriggerId(int id, int in) override;
    bool TriggersOnLink(int) override { return false; }
    kvdata::CGraphWorker m_worker;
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
