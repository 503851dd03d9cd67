// Database components over ODBC: DataBase holds a connection, Query runs a statement and pushes
// its record set downstream during the call, the record loop pushes it on once per record and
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

class CInstDataBase : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    bool R2L_GetBoolean(int, int out) override;
    CDatabase* R2L_GetDataBase(int, int) override { return &m_db; }
    bool TriggersOnLink(int) override { return false; }
    CDatabase m_db;
    bool m_open = false;
};

class CInstQuery : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    bool TriggersOnLink(int) override { return false; }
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
