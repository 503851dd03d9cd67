// CRegistry, the install folder and CreateDirectoryPath.
#include "engine/Registry.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"

#include <cstring>
#include <sys/stat.h>

CRegistry::CRegistry()
    : m_nLastError(ERROR_SUCCESS), m_hRootKey(HKEY_CURRENT_USER), m_bNoFlush(1)
{
}

CRegistry::~CRegistry()
{
    m_sSubKey.Empty();
    m_hRootKey = nullptr;
    m_bNoFlush = 0;
}

// Any other root is refused and the old one stays. The sub key is kept, so later reads look for
// the same path under the new root.
bool CRegistry::SetRootKey(HKEY hRootKey)
{
    if (hRootKey != HKEY_CLASSES_ROOT && hRootKey != HKEY_CURRENT_USER &&
        hRootKey != HKEY_LOCAL_MACHINE && hRootKey != HKEY_USERS)
        return false;
    m_hRootKey = hRootKey;
    return true;
}

// Only checks that the key can be opened and remembers its path; no handle stays open, as Query
// opens the key again for each value. On failure the previous sub key remains current and
// m_nLastError holds the reason.
bool CRegistry::Open(const CString& sSubKey, bool bCreate, bool bReadOnly)
{
    if (sSubKey.IsEmpty()) {
        m_sSubKey.Empty();
        return true;
    }
    HKEY hKey = nullptr;
    if (bCreate) {
        DWORD disposition = 0;
        m_nLastError = RegCreateKeyExA(m_hRootKey, sSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &hKey, &disposition);
    } else {
        // A read-only caller asks for the query right alone, so keys it may not write to, as is
        // common under HKEY_LOCAL_MACHINE, can still be opened.
        m_nLastError = RegOpenKeyExA(m_hRootKey, sSubKey, 0,
                                     bReadOnly ? KEY_QUERY_VALUE : KEY_ALL_ACCESS, &hKey);
    }
    if (m_nLastError != ERROR_SUCCESS)
        return false;
    m_sSubKey = sSubKey;
    if (!m_bNoFlush)
        RegFlushKey(hKey);
    RegCloseKey(hKey);
    return true;
}

LONG CRegistry::Query(const CString& sName, DWORD* pType, BYTE* pData, DWORD* pSize)
{
    HKEY hKey = nullptr;
    m_nLastError = RegOpenKeyExA(m_hRootKey, m_sSubKey, 0, KEY_QUERY_VALUE, &hKey);
    if (m_nLastError != ERROR_SUCCESS)
        return m_nLastError;
    m_nLastError = RegQueryValueExA(hKey, sName, nullptr, pType, pData, pSize);
    RegCloseKey(hKey);
    return m_nLastError;
}

DWORD CRegistry::GetValueType(const CString& sName)
{
    DWORD type = 0;
    // With no buffer only the type is fetched. The 0 for a failed query is also the value of
    // REG_NONE.
    return Query(sName, &type, nullptr, nullptr) == ERROR_SUCCESS ? type : 0;
}

// A value of any type with at most 4 data bytes; shorter values fill the low bytes.
DWORD CRegistry::ReadFourBytes(const CString& sName, DWORD dwDefault)
{
    BYTE data[4] = {};
    DWORD type = 0, size = sizeof data;
    // The type is not checked. A value longer than four bytes fails with ERROR_MORE_DATA and gives
    // the default; the stored bytes 01 02 give 0x0201, because the rest of the buffer is zero.
    if (Query(sName, &type, data, &size) != ERROR_SUCCESS)
        return dwDefault;
    return DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
}

DWORD CRegistry::ReadDword(const CString& sName, DWORD dwDefault)
{
    return ReadFourBytes(sName, dwDefault);
}

DWORD CRegistry::ReadBinaryDword(const CString& sName, DWORD dwDefault)
{
    return ReadFourBytes(sName, dwDefault);
}

double CRegistry::ReadDouble(const CString& sName, double dDefault)
{
    BYTE data[8] = {};
    DWORD type = 0, size = sizeof data;
    if (Query(sName, &type, data, &size) != ERROR_SUCCESS)
        return dDefault;
    double d;
    memcpy(&d, data, sizeof d);  // i386 is little-endian, as the stored f64
    return d;
}

CString CRegistry::ReadString(const CString& sName, const CString& sDefault)
{
    // One byte more than may be read, so the text always ends inside the buffer.
    char data[256] = {};
    DWORD type = 0, size = 255;
    // Data of more than 255 bytes does not fit and gives the default rather than a cut text.
    if (Query(sName, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return sDefault;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return sDefault;
    // The stored size may or may not count a terminating zero, so the text ends at the first zero
    // or at size, whichever comes first.
    return CString(data, int(strnlen(data, size)));
}

// Registry paths keep their backslashes; the folder paths they hold use '/'.
CString GetInstallFolder()
{
    CString folder;
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.Open("Software\\Ombrisk\\korvalumen_0_9_5", false, true))
        folder = reg.ReadString("Install Folder", CString());
    folder.Replace('\\', '/');
    // "C:\Tools\" ends up as "C:/Tools"; the length test keeps a lone "/" from becoming empty.
    while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == '/')
        folder = folder.Left(folder.GetLength() - 1);
    if (!folder.IsEmpty())
        return folder;
    // Without an installer's key the product is the folder the library was loaded from.
    if (!kv::GetModulePath().IsEmpty())
        return kv::GetModuleFolder();
    AfxMessageBox("The install folder could not be found. Try re-installing the software");
    return CString();
}

CString ReadInstallFolder()
{
    return GetInstallFolder();
}

namespace {
bool PathExists(const CString& path)
{
    struct stat st;
    return stat(path, &st) == 0;
}
} // namespace

// For "a/b/c" the loop makes "a" and "a/b", and the last mkdir makes "a/b/c". A leading '/' gives
// an empty first part, which is skipped. False means that the path was missing on entry; it does
// not tell whether mkdir succeeded.
bool CreateDirectoryPath(const CString& sPath)
{
    CString path = sPath;
    path.Replace('\\', '/');
    if (PathExists(path))
        return true;
    for (int i = path.Find('/'); i >= 0; i = path.Find('/', i + 1)) {
        CString part = path.Left(i);
        if (!part.IsEmpty() && !PathExists(part))
            mkdir(part, 0777);
    }
    mkdir(path, 0777);
    return false;
}
