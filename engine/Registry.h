// CRegistry: reads values under one key of the registry; CreateDirectoryPath.
#pragma once
#include "platform/mfc/cstring.h"
#include "platform/win/registry.h"

class CRegistry {
public:
    CRegistry();
    ~CRegistry();

    // HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS only.
    bool SetRootKey(HKEY hRootKey);
    // Makes sSubKey the current key when it exists (or was created); an empty one clears it.
    bool Open(const CString& sSubKey, bool bCreate, bool bReadOnly);

    // Readers of the current key; each gives the default when the value cannot be read.
    DWORD GetValueType(const CString& sName);
    DWORD ReadDword(const CString& sName, DWORD dwDefault);
    DWORD ReadBinaryDword(const CString& sName, DWORD dwDefault);
    double ReadDouble(const CString& sName, double dDefault);
    CString ReadString(const CString& sName, const CString& sDefault);

    LONG m_nLastError;
    HKEY m_hRootKey;
    BYTE m_bNoFlush;
    CString m_sSubKey;

private:
    // Opens the current key for reading and queries one value into the buffer.
    LONG Query(const CString& sName, DWORD* pType, BYTE* pData, DWORD* pSize);
    DWORD ReadFourBytes(const CString& sName, DWORD dwDefault);
};

// The product's install folder (where the template plug-in lies), without a trailing '/'.
CString GetInstallFolder();
// The same, for the plug-in hosting components.
CString ReadInstallFolder();

// Creates every missing level of a folder path; true when the path already existed.
bool CreateDirectoryPath(const CString& sPath);
