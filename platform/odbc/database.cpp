#include "platform/odbc/afxdb.h"

#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "platform/base/deferredlib.h"

namespace {

// One ODBC environment for the process, made with the first connection and freed
// with the last.
std::mutex g_envLock;
SQLHENV g_env = SQL_NULL_HENV;
int g_envUsers = 0;

[[noreturn]] void Throw(short retCode, const char* text) {
    auto* e = new CDBException(retCode);
    e->m_strError = text;
    throw e;
}

// Throws the diagnostic records of `handle` as one exception; every message becomes
// a line of the error text.
[[noreturn]] void ThrowDiag(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc) {
    auto* e = new CDBException(rc);
    for (SQLSMALLINT rec = 1; handle != SQL_NULL_HANDLE; ++rec) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string text(512, '\0');
        SQLRETURN got = SQLGetDiagRec(type, handle, rec, state, &native, reinterpret_cast<SQLCHAR*>(&text[0]),
                                      SQLSMALLINT(text.size()), &length);
        if (got == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(text.size())) {
            text.assign(size_t(length) + 1, '\0');
            got = SQLGetDiagRec(type, handle, rec, state, &native, reinterpret_cast<SQLCHAR*>(&text[0]),
                                SQLSMALLINT(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(got)) break;
        text.resize(std::min(size_t(length), text.size() - 1));
        if (!e->m_strError.IsEmpty()) e->m_strError += "\n";
        e->m_strError += text.c_str();
        // The origin is the message's bracketed prefix, "[unixODBC][Driver Manager]".
        size_t end = 0;
        while (end < text.size() && text[end] == '[') {
            size_t close = text.find(']', end);
            if (close == std::string::npos) break;
            end = close + 1;
        }
        e->m_strStateNativeOrigin.AppendFormat("State:%s,Native:%ld,Origin:%s\n", reinterpret_cast<char*>(state),
                                               long(native), text.substr(0, end).c_str());
    }
    if (e->m_strError.IsEmpty()) e->m_strError.Format("The ODBC call failed with return code %d", int(rc));
    throw e;
}

void Check(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) ThrowDiag(type, handle, rc);
}

SQLHENV AcquireEnv() {
    std::lock_guard<std::mutex> hold(g_envLock);
    if (g_envUsers == 0) {
        // The plug-in loads the driver manager at its first use; without it nothing here can work.
        if (const char* missing = kv::MissingLibrary("odbc"))
            Throw(SQL_ERROR, kv::MissingLibraryText(missing, "databases are not available").c_str());
        SQLHENV env = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            Throw(SQL_ERROR, "The ODBC driver manager cannot make an environment");
        SQLRETURN rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(rc)) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            Throw(rc, "The ODBC driver manager refuses ODBC version 3");
        }
        g_env = env;
    }
    ++g_envUsers;
    return g_env;
}

void ReleaseEnv() {
    std::lock_guard<std::mutex> hold(g_envLock);
    if (--g_envUsers == 0) {
        SQLFreeHandle(SQL_HANDLE_ENV, g_env);
        g_env = SQL_NULL_HENV;
    }
}

void FreeConnection(SQLHDBC dbc) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    ReleaseEnv();
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (toupper(static_cast<unsigned char>(*text)) != toupper(static_cast<unsigned char>(*prefix))) return false;
    return true;
}

const char* SkipBlanks(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
    return s;
}

std::string Trimmed(const std::string& s) {
    size_t first = s.find_first_not_of(" \t\r\n"), last = s.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

bool SameNoCase(const std::string& a, const char* b) {
    return a.size() == strlen(b) && StartsWithNoCase(a.c_str(), b);
}

// Whether the driver manager has a driver registered by `name` (its odbcinst.ini sections).
bool IsRegisteredDriver(SQLHENV env, const std::string& name) {
    // The environment keeps the list's position: one walk at a time.
    static std::mutex walking;
    std::lock_guard<std::mutex> hold(walking);
    SQLCHAR description[1024], attributes[2048];
    SQLSMALLINT descLength = 0, attrLength = 0;
    for (SQLUSMALLINT dir = SQL_FETCH_FIRST;; dir = SQL_FETCH_NEXT) {
        SQLRETURN rc = SQLDrivers(env, dir, description, sizeof description, &descLength, attributes,
                                  sizeof attributes, &attrLength);
        if (!SQL_SUCCEEDED(rc)) return false;
        if (SameNoCase(reinterpret_cast<char*>(description), name.c_str())) return true;
    }
}

// Throws unless `value`, a DRIVER entry's value, names a driver registered with the driver
// manager (or is empty). The driver manager would load a driver given as a file path, or a
// name it does not know, as a library into this process.
void CheckDriver(SQLHENV env, std::string value) {
    value = Trimmed(value);
    if (!value.empty() && value.front() == '{') value.erase(0, 1);
    if (!value.empty() && value.back() == '}') value.pop_back();
    value = Trimmed(value);
    if (value.empty()) return;
    CString msg;
    if (value.find('/') != std::string::npos || value.find('\\') != std::string::npos) {
        msg.Format("The ODBC driver '%s' is a file path: name a driver registered with the ODBC driver manager",
                   value.c_str());
        Throw(SQL_ERROR, msg);
    }
    if (!IsRegisteredDriver(env, value)) {
        msg.Format("The ODBC driver '%s' is not registered with the ODBC driver manager", value.c_str());
        Throw(SQL_ERROR, msg);
    }
}

// The largest file data source read; such files hold a few lines.
const int kMaxFileDsnBytes = 1 << 16;

// Throws unless every DRIVER entry of the file data source at `path` names a registered
// driver; a file that cannot be read whole is refused, as the driver manager reads it too.
void CheckFileDsn(SQLHENV env, std::string path) {
    path = Trimmed(path);
    if (!path.empty() && path.front() == '{') path.erase(0, 1);
    if (!path.empty() && path.back() == '}') path.pop_back();
    path = Trimmed(path);
    CString msg;
    // A bare name would be looked for in the driver manager's own folder: the design names its file.
    if (path.empty() || path.front() != '/') {
        msg.Format("The file data source '%s' is not a full path: name the file by its full path", path.c_str());
        Throw(SQL_ERROR, msg);
    }
    // A regular file only: a FIFO would hold the opening up, a device would never end.
    std::string text;
    bool read = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileDsnBytes) {
            text.resize(size_t(kMaxFileDsnBytes) + 1);
            size_t got = 0;
            bool failed = false;
            for (ssize_t n; !failed && got < text.size() && (n = ::read(fd, &text[got], text.size() - got)) != 0;) {
                if (n < 0) failed = errno != EINTR;
                else got += size_t(n);
            }
            read = !failed && got <= size_t(kMaxFileDsnBytes);
            text.resize(got);
        }
        ::close(fd);
    }
    if (!read) {
        msg.Format("The file data source '%s' cannot be read (a regular file of at most %d bytes)", path.c_str(),
                   int(kMaxFileDsnBytes));
        Throw(SQL_ERROR, msg);
    }
    // Every "key=value" line of every section.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq != std::string::npos && SameNoCase(Trimmed(line.substr(0, eq)), "DRIVER"))
            CheckDriver(env, line.substr(eq + 1));
    }
}

// Throws unless every driver the connect string names, itself or in the file data source it
// names, is registered with the driver manager. Every "key=value" entry is looked at, a ';'
// inside braces splitting it as well, so that no reading of the string can find a driver
// entry that was not checked.
void CheckDrivers(SQLHENV env, const CString& connect) {
    std::string rest = connect.GetString();
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find(';', start);
        if (end == std::string::npos) end = rest.size();
        std::string entry = rest.substr(start, end - start);
        start = end + 1;
        size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trimmed(entry.substr(0, eq)), value = Trimmed(entry.substr(eq + 1));
        if (SameNoCase(key, "FILEDSN")) CheckFileDsn(env, value);
        else if (SameNoCase(key, "DRIVER")) CheckDriver(env, value);
    }
}

// Runs `sql` on a new statement of `dbc`, with `params` bound to its markers. The
// caller frees the statement. `started`, when given, learns the statement before it runs and
// may throw; it is told null before the statement is freed here.
SQLHSTMT Execute(SQLHDBC dbc, const char* sql, const CStringArray* params, bool forwardReadOnly,
                 const std::function<void(SQLHSTMT)>& started = nullptr) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SQL_SUCCEEDED(rc)) ThrowDiag(SQL_HANDLE_DBC, dbc, rc);
    try {
        if (started) started(stmt);
        if (forwardReadOnly) {
            // Requests only: every driver reads forward, and a driver that cannot refuse
            // writes still reads.
            SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
        }
        SQLCHAR* text = reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql));
        if (params == nullptr || params->GetSize() == 0) {
            Check(SQL_HANDLE_STMT, stmt, SQLExecDirect(stmt, text, SQL_NTS));
        } else {
            Check(SQL_HANDLE_STMT, stmt, SQLPrepare(stmt, text, SQL_NTS));
            SQLSMALLINT markers = 0;
            if (SQL_SUCCEEDED(SQLNumParams(stmt, &markers)) && markers != params->GetSize()) {
                CString msg;
                msg.Format("The statement has %d parameter markers but %d values were given", int(markers),
                           int(params->GetSize()));
                Throw(SQL_ERROR, msg);
            }
            // The values stay where the driver was told to find them until the statement ran.
            std::vector<SQLLEN> lengths(size_t(params->GetSize()));
            for (int i = 0; i < params->GetSize(); ++i) {
                const CString& value = params->GetAt(i);
                lengths[size_t(i)] = value.GetLength();
                Check(SQL_HANDLE_STMT, stmt,
                      SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                       SQLULEN(std::max(value.GetLength(), 1)), 0,
                                       const_cast<char*>(value.GetString()), lengths[size_t(i)], &lengths[size_t(i)]));
            }
            Check(SQL_HANDLE_STMT, stmt, SQLExecute(stmt));
        }
    } catch (...) {
        if (started) started(SQL_NULL_HSTMT);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw;
    }
    return stmt;
}

// The longest text a field may hold; a longer one fails the read (as Text Load bounds a file).
const size_t kMaxFieldBytes = size_t(1) << 26;

// Reads one column of the current row as text. The pieces grow with the text (to what the
// driver says is left, where it says), so a long text takes few calls; a text longer than
// kMaxFieldBytes throws before more of it is read.
bool ReadText(SQLHSTMT stmt, SQLUSMALLINT column, CString& out) {
    out.Empty();
    std::string text;
    std::vector<char> buf(4096);
    auto tooLong = [] {
        CString msg;
        msg.Format("The field's text is longer than %u bytes", unsigned(kMaxFieldBytes));
        Throw(SQL_ERROR, msg);
    };
    for (;;) {
        SQLLEN got = 0;
        SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buf.data(), SQLLEN(buf.size()), &got);
        if (rc == SQL_NO_DATA) break;
        Check(SQL_HANDLE_STMT, stmt, rc);
        if (got == SQL_NULL_DATA) return false;
        // `got` is what was left before this call, or SQL_NO_TOTAL. A part that fills the
        // buffer ends with the terminating zero; the rest comes next.
        if (got > 0 && size_t(got) > kMaxFieldBytes - text.size()) tooLong();
        bool more = rc == SQL_SUCCESS_WITH_INFO && (got == SQL_NO_TOTAL || got >= SQLLEN(buf.size()));
        size_t piece = more ? buf.size() - 1 : size_t(std::max<SQLLEN>(got, 0));
        if (piece > kMaxFieldBytes - text.size()) tooLong();
        text.append(buf.data(), piece);
        if (!more) break;
        size_t next = got == SQL_NO_TOTAL ? buf.size() * 2 : size_t(got) - piece + 1;
        next = std::min(std::max(next, buf.size()), kMaxFieldBytes - text.size() + 2);
        buf.assign(next, '\0');
    }
    out = CString(std::move(text));
    return true;
}

bool IsIntegerType(short t) {
    return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT || t == SQL_BIGINT || t == SQL_BIT;
}
bool IsFloatType(short t) {
    return t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE || t == SQL_NUMERIC || t == SQL_DECIMAL;
}

}  // namespace

CDatabase::~CDatabase() { Close(); }

BOOL CDatabase::Open(LPCTSTR lpszDSN, BOOL bExclusive, BOOL bReadOnly, LPCTSTR lpszConnect, BOOL) {
    if (bExclusive) Throw(SQL_ERROR, "Exclusive use of a data source is not supported");
    const char* given = lpszConnect ? lpszConnect : "";
    if (StartsWithNoCase(given, "ODBC;")) given += 5;
    CString connect;
    if (lpszDSN && *lpszDSN && !StartsWithNoCase(given, "DSN=")) connect.Format("DSN=%s;", lpszDSN);
    connect += given;
    Connect(connect, bReadOnly != FALSE);
    return TRUE;
}

BOOL CDatabase::OpenEx(LPCTSTR lpszConnectString, DWORD dwOptions) {
    return Open(nullptr, (dwOptions & openExclusive) != 0, (dwOptions & openReadOnly) != 0, lpszConnectString,
                (dwOptions & useCursorLib) != 0);
}

void CDatabase::Connect(const CString& connect, bool readOnly) {
    SQLHENV env = AcquireEnv();
    try {
        CheckDrivers(env, connect);
    } catch (...) {
        ReleaseEnv();
        throw;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, g_env, &dbc);
    if (!SQL_SUCCEEDED(rc)) {
        ReleaseEnv();
        Throw(rc, "The ODBC driver manager cannot make a connection");
    }
    if (readOnly)
        SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    std::string completed(1024, '\0');
    SQLSMALLINT length = 0;
    rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connect.GetString())), SQL_NTS,
                          reinterpret_cast<SQLCHAR*>(&completed[0]), SQLSMALLINT(completed.size()), &length,
                          SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        try {
            ThrowDiag(SQL_HANDLE_DBC, dbc, rc);
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            ReleaseEnv();
            throw;
        }
    }
    // A completed string too long for the buffer is left out: the given one still holds.
    CString full = length > 0 && length < SQLSMALLINT(completed.size()) ? CString(completed.c_str(), length) : connect;
    Close();
    m_hdbc = dbc;
    m_bReadOnly = readOnly;
    m_strConnect = "ODBC;" + full;
}

void CDatabase::Close() {
    // The record sets lose their statements; one that owns this connection still deletes it.
    while (!m_recordsets.empty()) {
        CRecordset* rs = m_recordsets.back();
        rs->Release();
        rs->Reset();
    }
    if (m_hdbc) {
        FreeConnection(m_hdbc);
        m_hdbc = nullptr;
    }
    m_strConnect.Empty();
    m_bReadOnly = false;
}

void CDatabase::ExecuteSQL(LPCTSTR lpszSQL) { ExecuteSQL(lpszSQL, CStringArray()); }

void CDatabase::ExecuteSQL(LPCTSTR lpszSQL, const CStringArray& params) {
    if (!IsOpen()) Throw(SQL_ERROR, "The database is not open");
    SQLHSTMT stmt = Execute(m_hdbc, lpszSQL ? lpszSQL : "", &params, false);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

CRecordset::CRecordset(CDatabase* pDatabase) : m_pDatabase(pDatabase) {}

CRecordset::~CRecordset() { Close(); }

BOOL CRecordset::Open(UINT nOpenType, LPCTSTR lpszSQL, DWORD dwOptions) {
    return Open(nOpenType, lpszSQL, dwOptions, CStringArray());
}

BOOL CRecordset::Open(UINT, LPCTSTR lpszSQL, DWORD dwOptions, const CStringArray& params) {
    Close();
    if (!m_pDatabase) {
        m_pDatabase = new CDatabase;
        m_bOwnDatabase = true;
        m_pDatabase->Open(nullptr, FALSE, (dwOptions & readOnly) != 0, GetDefaultConnect());
    }
    if (!m_pDatabase->IsOpen()) Throw(SQL_ERROR, "The database is not open");

    CString sql = lpszSQL ? CString(lpszSQL) : GetDefaultSQL();
    CString statement = SkipBlanks(sql);
    statement.TrimRight();
    if (statement.IsEmpty()) Throw(SQL_ERROR, "The record set has no statement");
    // A single name is a table to read whole.
    if (statement.FindOneOf(" \t\r\n") < 0 && statement[0] != '{') statement = "SELECT * FROM " + statement;

    SQLHSTMT stmt;
    try {
        stmt = Execute(m_pDatabase->m_hdbc, statement, &params, true, [this](SQLHSTMT running) { Running(running); });
    } catch (...) {
        std::lock_guard<std::mutex> hold(m_cancelLock);
        m_bCancelled = false;
        throw;
    }
    try {
        SQLSMALLINT columns = 0;
        Check(SQL_HANDLE_STMT, stmt, SQLNumResultCols(stmt, &columns));
        m_fields.resize(size_t(std::max<SQLSMALLINT>(columns, 0)));
        for (SQLSMALLINT c = 0; c < columns; ++c) {
            SQLCHAR name[512];
            SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
            SQLULEN size = 0;
            Check(SQL_HANDLE_STMT, stmt,
                  SQLDescribeCol(stmt, SQLUSMALLINT(c + 1), name, sizeof name, &nameLength, &type, &size, &scale,
                                 &nullable));
            CODBCFieldInfo& info = m_fields[size_t(c)];
            info.m_strName = CString(reinterpret_cast<char*>(name),
                                     std::min<int>(nameLength, int(sizeof name) - 1));
            info.m_nSQLType = type;
            info.m_nPrecision = static_cast<unsigned long>(size);
            info.m_nScale = scale;
            info.m_nNullability = nullable;
        }
    } catch (...) {
        Running(nullptr);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        m_fields.clear();
        throw;
    }
    m_hstmt = stmt;
    m_strSQL = statement;
    m_pDatabase->m_recordsets.push_back(this);
    m_nRecords = 0;
    m_bBOF = m_bEOF = false;
    // The first record may wait on the database as well: a cancel still reaches it.
    try {
        Fetch();
    } catch (...) {
        Running(nullptr);
        throw;
    }
    Running(nullptr);
    m_bBOF = m_bEOF;
    return TRUE;
}

void CRecordset::Running(void* stmt) {
    std::lock_guard<std::mutex> hold(m_cancelLock);
    m_running = stmt;
    if (!stmt) {
        m_bCancelled = false;
        return;
    }
    if (m_bCancelled) Throw(SQL_ERROR, "The statement was cancelled");
}

void CRecordset::Cancel() {
    std::lock_guard<std::mutex> hold(m_cancelLock);
    m_bCancelled = true;
    if (m_running) SQLCancel(m_running);
}

void CRecordset::Fetch() {
    m_values.assign(m_fields.size(), CString());
    m_nulls.assign(m_fields.size(), true);
    // A statement without result columns (an INSERT, say) has no records.
    if (m_fields.empty()) {
        m_bEOF = true;
        return;
    }
    SQLRETURN rc = SQLFetch(m_hstmt);
    if (rc == SQL_NO_DATA) {
        m_bEOF = true;
        return;
    }
    Check(SQL_HANDLE_STMT, m_hstmt, rc);
    for (size_t c = 0; c < m_fields.size(); ++c) m_nulls[c] = !ReadText(m_hstmt, SQLUSMALLINT(c + 1), m_values[c]);
    ++m_nRecords;
}

void CRecordset::MoveNext() {
    if (!IsOpen()) Throw(SQL_ERROR, "The record set is not open");
    if (m_bEOF) Throw(SQL_NO_DATA, "There is no record after the end of the record set");
    try {
        Fetch();
    } catch (...) {
        m_bEOF = true;
        throw;
    }
}

void CRecordset::Release() {
    if (m_hstmt) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_hstmt);
        m_hstmt = nullptr;
    }
    if (m_pDatabase) {
        auto& open = m_pDatabase->m_recordsets;
        open.erase(std::remove(open.begin(), open.end(), this), open.end());
    }
}

void CRecordset::Close() {
    Release();
    if (m_bOwnDatabase) {
        delete m_pDatabase;
        m_pDatabase = nullptr;
        m_bOwnDatabase = false;
    }
    Reset();
}

void CRecordset::Reset() {
    m_fields.clear();
    m_values.clear();
    m_nulls.clear();
    m_strSQL.Empty();
    m_bBOF = m_bEOF = true;
    m_nRecords = 0;
}

short CRecordset::FieldIndex(LPCTSTR lpszName) const {
    const char* name = lpszName ? lpszName : "";
    for (size_t c = 0; c < m_fields.size(); ++c)
        if (m_fields[c].m_strName == name) return short(c);
    for (size_t c = 0; c < m_fields.size(); ++c)
        if (m_fields[c].m_strName.CompareNoCase(name) == 0) return short(c);
    CString msg;
    msg.Format("The record set has no field named '%s'", name);
    Throw(SQL_ERROR, msg);
}

void CRecordset::CheckCurrent(short nIndex) const {
    if (nIndex < 0 || size_t(nIndex) >= m_fields.size()) {
        CString msg;
        msg.Format("The record set has no field %d", int(nIndex));
        Throw(SQL_ERROR, msg);
    }
    if (!IsOpen() || m_bEOF) Throw(SQL_NO_DATA, "The record set has no current record");
}

void CRecordset::GetODBCFieldInfo(short nIndex, CODBCFieldInfo& fieldinfo) const {
    if (nIndex < 0 || size_t(nIndex) >= m_fields.size()) {
        CString msg;
        msg.Format("The record set has no field %d", int(nIndex));
        Throw(SQL_ERROR, msg);
    }
    fieldinfo = m_fields[size_t(nIndex)];
}

void CRecordset::GetODBCFieldInfo(LPCTSTR lpszName, CODBCFieldInfo& fieldinfo) const {
    fieldinfo = m_fields[size_t(FieldIndex(lpszName))];
}

void CRecordset::GetFieldValue(LPCTSTR lpszName, CString& strValue) const {
    GetFieldValue(FieldIndex(lpszName), strValue);
}

void CRecordset::GetFieldValue(short nIndex, CString& strValue) const {
    CheckCurrent(nIndex);
    strValue = m_values[size_t(nIndex)];
}

void CRecordset::GetFieldValue(LPCTSTR lpszName, CDBVariant& varValue) const {
    GetFieldValue(FieldIndex(lpszName), varValue);
}

void CRecordset::GetFieldValue(short nIndex, CDBVariant& varValue) const {
    CheckCurrent(nIndex);
    varValue.Clear();
    if (m_nulls[size_t(nIndex)]) return;
    const CString& text = m_values[size_t(nIndex)];
    short type = m_fields[size_t(nIndex)].m_nSQLType;
    varValue.m_strVal = text;
    if (IsIntegerType(type)) {
        varValue.m_dwType = DBVT_LONG;
        varValue.m_lVal = strtol(text, nullptr, 10);
    } else if (IsFloatType(type)) {
        varValue.m_dwType = DBVT_DOUBLE;
        // Not through the C library: the host's locale may read ',' as the decimal point.
        const char* first = SkipBlanks(text);
        std::from_chars(first + (*first == '+'), text.GetString() + text.GetLength(), varValue.m_dblVal);
    } else {
        varValue.m_dwType = DBVT_STRING;
    }
}
