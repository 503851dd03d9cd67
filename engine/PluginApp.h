// The named entries appended to a plug-in file: the writer (CFileBundle) that the
// exporter uses, and the reader (CPluginApp) that finds the design in the library's
// own file.
//
// Appended data, all little-endian, offsets absolute from the start of the file:
//   template image | blob 0 .. blob n-1 | directory record 0 .. n-1 | u32 n | "RVLQ"
// with a directory record = u32 offset, u32 size, name bytes, u32 name length, so the
// directory can be walked backwards from the end of the file.
#pragma once
#include <vector>

#include "platform/mfc/afx.h"

class CInstCustom;
struct CPluginHeader;

enum BundleResult {
    kBundleNotReadable = 1000,
    kBundleBadSignature = 1001,
    kBundleSuccess = 1002,
    kBundleNotCopied = 1003,
    kBundleNothingToDo = 1004,
    kBundleWriteError = 1005,
    kBundleNotReopened = 1006,
};

const int kBundleMaxEntries = 256;
const int kBundleMaxNameLength = 999;

struct CFileBundleEntry {
    CFile* m_pSource = nullptr;  // writer side: where the bytes come from (not owned)
    CString m_name;
    DWORD m_size = 0;
    DWORD m_offset = 0;
};

class CFileBundle {
public:
    CFileBundle() { Reset(); }
    void Reset();
    bool AddEntry(CFile* source, const char* name);
    int AppendToCopy(const char* templatePath, const char* targetPath);
    int WriteEntries(CFile& out);

    int GetCount() const { return m_count; }
    const CFileBundleEntry& GetEntry(int i) const { return m_entries[i]; }

private:
    CFileBundleEntry m_entries[kBundleMaxEntries];
    int m_count = 0;
};

class CPluginApp : public CWinApp {
public:
    CPluginApp() = default;
    int ReadTable(const char* path);
    void ExtractEntry(CFile& file, int index);
    int ExtractAll();
    // Reads the appended data once in the process; any number of threads may call it at once.
    void LoadAppendedData();

    int GetCount() const { return m_count; }
    const CFileBundleEntry& GetEntry(int i) const { return m_entries[i]; }

private:
    void ResetTable();
    CFileBundleEntry m_entries[kBundleMaxEntries];
    int m_count = 0;
};

extern char g_szModulePath[MAX_PATH];
extern BYTE g_bAppendedDataLoaded;
extern CMemFile* g_pPluginFile;

// Makes the header and the module, written as a plug-in file's design entry is (the header, then
// the module record), the design entry the next plug-in instance reads: for the tools and tests that
// build a design in memory and play it as a plug-in.
void InstallPluginDesign(const CPluginHeader& header, CInstCustom& module);

// A copy of the whole design entry (the plug-in header and the design), taken under the lock
// that keeps the shared file's position to one reader at a time; false without a design entry.
bool CopyPluginFile(std::vector<BYTE>& bytes);

CString GetModulePath();
// Stores the library's own path unless the appended data has been read; the library
// entry runs it at load.
void StoreModulePath();
CPluginApp& GetPluginApp();
