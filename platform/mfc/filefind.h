// CFileFind: the entries of one folder whose names match a wildcard pattern.
//
// The filter is a folder path and a pattern, "folder/pattern" ('\\' counts as '/');
// without a folder it is the current folder, without a filter "*.*". Patterns follow
// the Windows file finder: '*' matches any run of characters, '?' one character, letters
// match without regard to case, a pattern ending in ".*" (so "*.*") also matches names
// without a dot, and one ending in a lone "." matches those names only. Every matching entry counts, folders and "." and ".." included.
// Entries come in the order of their upper-cased names, as an NTFS folder lists them.
//
//     CFileFind finder;
//     for (bool more = finder.FindFile("/some/folder/*.txt"); more;) {
//         more = finder.FindNextFile();
//         use(finder.GetFileName());
//     }
#pragma once
#include <vector>

#include "platform/mfc/cstring.h"

class CFileFind {
public:
    CFileFind() = default;
    virtual ~CFileFind() = default;

    // Lists the matching entries: false when there is none, or the folder cannot be read.
    virtual bool FindFile(const char* pstrName = nullptr, DWORD dwUnused = 0);
    // Steps to the next entry (the first after FindFile): false when that entry is the
    // last, whose fields can still be read.
    virtual bool FindNextFile();
    void Close();

    // The current entry's name, its path (folder of the filter and name), its name without
    // the extension (the dots entries keep theirs), and the folder of the filter.
    CString GetFileName() const;
    CString GetFilePath() const;
    CString GetFileTitle() const;
    CString GetRoot() const { return m_strRoot; }
    ULONGLONG GetLength() const;
    bool IsDirectory() const;
    // "." or "..".
    bool IsDots() const;

    // Whether `name` matches `pattern` by the rules above.
    static bool MatchesPattern(const char* pattern, const char* name);

private:
    struct Entry {
        CString name;
        ULONGLONG length;
        bool directory;
    };
    const Entry* Current() const;

    CString m_strRoot;
    std::vector<Entry> m_entries;
    int m_index = -1;
};
