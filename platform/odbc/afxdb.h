// Database classes over ODBC (unixODBC): a connection (CDatabase), a record set that
// reads a statement's result forward (CRecordset) and the exception both throw
// (CDBException, thrown by pointer like every exception of the class library).
//
// Connect strings keep their ODBC form, "ODBC;DRIVER=...;Database=...;",
// "ODBC;DSN=...;" or "ODBC;FILEDSN=...;". No connection dialog exists: a connect string
// that lacks information fails with the driver manager's message. A DRIVER entry, of the
// string or of the file a FILEDSN entry names, names a driver registered with the driver
// manager: a file path or an unknown name is refused, since the driver manager would load it
// into the process, and so is a file data source that cannot be read.
//
// Statement text written by a design runs as it stands. Values from outside text
// belong in '?' markers bound with the params overloads, never spliced into the SQL.
//
// A connection and its record sets are used from one thread at a time; only
// CRecordset::Cancel comes from another.
#pragma once
#include <mutex>
#include <vector>

#include "platform/mfc/afx.h"

class CDatabase;
class CRecordset;

class CDBException : public CException {
public:
    explicit CDBException(short retCode = 0) : m_nRetCode(retCode) {}
    CString GetErrorMessage() const override { return m_strError; }

    short m_nRetCode;                // the ODBC return code of the failed call
    CString m_strError;              // the driver's messages, one per line
    CString m_strStateNativeOrigin;  // "State:%s,Native:%ld,Origin:%s\n" for every message
};

// Sizes and kinds of one result column.
struct CODBCFieldInfo {
    CString m_strName;
    short m_nSQLType = 0;           // SQL_INTEGER, SQL_VARCHAR, ...
    unsigned long m_nPrecision = 0;  // column size
    short m_nScale = 0;             // decimal digits
    short m_nNullability = 0;       // SQL_NO_NULLS, SQL_NULLABLE, SQL_NULLABLE_UNKNOWN
};

enum { DBVT_NULL = 0, DBVT_BOOL, DBVT_UCHAR, DBVT_SHORT, DBVT_LONG, DBVT_SINGLE, DBVT_DOUBLE, DBVT_DATE,
       DBVT_STRING, DBVT_BINARY };

// One field's value with its kind: integers as DBVT_LONG, floating-point numbers as
// DBVT_DOUBLE, everything else as text (DBVT_STRING), SQL NULL as DBVT_NULL.
class CDBVariant {
public:
    CDBVariant() = default;
    CDBVariant(const CDBVariant&) = default;
    CDBVariant& operator=(const CDBVariant&) = default;
    void Clear() { *this = CDBVariant(); }

    DWORD m_dwType = DBVT_NULL;
    long m_lVal = 0;
    double m_dblVal = 0;
    CString m_strVal;  // also filled for numbers: the value as the driver gave it
};

class CDatabase : public CObject {
public:
    enum DbOpenOptions {
        openExclusive = 0x0001, openReadOnly = 0x0002, useCursorLib = 0x0004, noOdbcDialog = 0x0008,
        forceOdbcDialog = 0x0010
    };

    CDatabase() = default;
    ~CDatabase() override;  // closes the connection and its open record sets
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    // Connects with `lpszConnect` (a leading "ODBC;" is optional); a data source name
    // given apart becomes the string's "DSN=" entry. Exclusive use is not offered; read-only
    // asks the driver for a read-only connection; the cursor-library choice has no effect
    // (record sets only read forward). On a connection that is already open, the new
    // connection replaces the old one only when it succeeds. Throws CDBException.
    virtual BOOL Open(LPCTSTR lpszDSN, BOOL bExclusive = FALSE, BOOL bReadOnly = FALSE,
                      LPCTSTR lpszConnect = "ODBC;", BOOL bUseCursorLib = TRUE);
    virtual BOOL OpenEx(LPCTSTR lpszConnectString, DWORD dwOptions = 0);
    virtual void Close();
    BOOL IsOpen() const { return m_hdbc != nullptr; }
    BOOL CanUpdate() const { return IsOpen() && !m_bReadOnly; }
    // "ODBC;" and the connection string the driver completed.
    const CString& GetConnect() const { return m_strConnect; }

    // Runs a statement and drops any result. Throws CDBException.
    void ExecuteSQL(LPCTSTR lpszSQL);
    // The same with `params` bound as text to the statement's '?' markers, in order.
    void ExecuteSQL(LPCTSTR lpszSQL, const CStringArray& params);

    void* m_hdbc = nullptr;  // the ODBC connection handle

private:
    friend class CRecordset;
    void Connect(const CString& connect, bool readOnly);

    CString m_strConnect;
    bool m_bReadOnly = false;
    std::vector<CRecordset*> m_recordsets;  // open on this connection
};

// Reads a statement's result from the first record to the last. The current record's
// fields are kept as text as soon as it is reached, so they can be read in any order and
// as often as needed.
class CRecordset : public CObject {
public:
    enum OpenType { dynaset, snapshot, forwardOnly, dynamic };
    enum OpenOptions {
        none = 0x0, readOnly = 0x0004, appendOnly = 0x0008, skipDeletedRecords = 0x0010,
        noDirtyFieldCheck = 0x0020, useBookmarks = 0x0100, useMultiRowFetch = 0x0200,
        userAllocMultiRowBuffers = 0x0400, useExtendedFetch = 0x0800, executeDirect = 0x2000,
        optimizeBulkAdd = 0x4000, firstBulkAdd = 0x8000
    };
    static const UINT AFX_DB_USE_DEFAULT_TYPE = 0xFFFFFFFF;

    // Without a database, Open connects one of its own with GetDefaultConnect().
    explicit CRecordset(CDatabase* pDatabase = nullptr);
    ~CRecordset() override;
    CRecordset(const CRecordset&) = delete;
    CRecordset& operator=(const CRecordset&) = delete;

    // Runs `lpszSQL` (GetDefaultSQL() when null) and reaches the first record. A statement
    // that is a single name reads that whole table. Every open type reads forward only.
    // Throws CDBException.
    virtual BOOL Open(UINT nOpenType = AFX_DB_USE_DEFAULT_TYPE, LPCTSTR lpszSQL = nullptr, DWORD dwOptions = none);
    // The same with `params` bound as text to the statement's '?' markers, in order.
    BOOL Open(UINT nOpenType, LPCTSTR lpszSQL, DWORD dwOptions, const CStringArray& params);
    virtual void Close();
    // From another thread while Open runs the statement (one that waits on a database another
    // program holds locked): returns at once; the driver is asked to end the statement, and Open
    // throws (a driver may let a busy wait run out first). A Cancel before Open begins makes it
    // throw at once; it holds for that one Open.
    void Cancel();
    BOOL IsOpen() const { return m_hstmt != nullptr; }
    // Before the first record: false once a record set with records is open.
    BOOL IsBOF() const { return m_bBOF; }
    // Past the last record (at once when the result is empty or the statement has none).
    BOOL IsEOF() const { return m_bEOF; }
    // Throws CDBException past the end.
    void MoveNext();
    // Records reached so far.
    long GetRecordCount() const { return m_nRecords; }

    short GetODBCFieldCount() const { return short(m_fields.size()); }
    // Throw CDBException for an index or name the result lacks.
    void GetODBCFieldInfo(short nIndex, CODBCFieldInfo& fieldinfo) const;
    void GetODBCFieldInfo(LPCTSTR lpszName, CODBCFieldInfo& fieldinfo) const;

    // The current record's field as text (SQL NULL gives an empty text). Names match
    // exactly, else without regard to case. Throw CDBException for an unknown field or
    // when there is no current record.
    void GetFieldValue(LPCTSTR lpszName, CString& strValue) const;
    void GetFieldValue(short nIndex, CString& strValue) const;
    void GetFieldValue(LPCTSTR lpszName, CDBVariant& varValue) const;
    void GetFieldValue(short nIndex, CDBVariant& varValue) const;

    virtual CString GetDefaultConnect() { return "ODBC;"; }
    virtual CString GetDefaultSQL() { return ""; }
    const CString& GetSQL() const { return m_strSQL; }

    CDatabase* m_pDatabase;
    void* m_hstmt = nullptr;  // the ODBC statement handle

private:
    friend class CDatabase;
    short FieldIndex(LPCTSTR lpszName) const;
    void CheckCurrent(short nIndex) const;
    void Fetch();
    void Release();  // frees the statement and leaves the connection's list
    void Reset();    // forgets the result
    // The statement Open runs (null once it has): throws when it was cancelled.
    void Running(void* stmt);

    std::mutex m_cancelLock;  // guards the two that follow
    void* m_running = nullptr;
    bool m_bCancelled = false;

    bool m_bOwnDatabase = false;
    bool m_bBOF = true;
    bool m_bEOF = true;
    long m_nRecords = 0;
    CString m_strSQL;
    std::vector<CODBCFieldInfo> m_fields;
    std::vector<CString> m_values;  // the current record
    std::vector<bool> m_nulls;
};
