/*
 * Lists a folder in one go and then steps through the result. FindFile splits the filter, reads
 * the matching entries into m_entries and sorts them; FindNextFile moves m_index, and the getters
 * read the entry it points to through Current. The list is a snapshot, so later changes in the
 * folder don't show until FindFile runs again.
 */
#include "platform/mfc/filefind.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Matches without recursion: on a mismatch it returns to the last '*' and lets it take one more
// character. For "*.txt" and "a.b.txt", the first dot matches but 't' fails against 'b', so the
// star grows until it covers "a.b". Earlier stars needn't be revisited, since their shortest match
// leaves the most text for the rest.
bool Glob(const char* p, const char* n) {
    const char* star = nullptr;  // the last '*' and where its run started
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p && (*p == '?' || Upper(*p) == Upper(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // The name is used up, so any pattern left after the stars, even a '?', means no match.
    return !*p;
}

std::string UpperName(const CString& name) {
    std::string s = name.str();
    for (char& c : s) c = Upper(c);
    return s;
}

}  // namespace

bool CFileFind::MatchesPattern(const char* pattern, const char* name) {
    if (!pattern || !name || !*pattern) return false;
    if (Glob(pattern, name)) return true;
    std::string p = pattern;
    bool dotless = std::string(name).find('.') == std::string::npos;
    // For "readme" and "*.*" the plain match fails for want of a dot; with ".*" cut off, "*"
    // matches.
    if (dotless && p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0) return Glob(p.substr(0, p.size() - 2).c_str(), name);
    if (dotless && p.size() >= 2 && p.back() == '.' && p[p.size() - 2] != '.') return Glob(p.substr(0, p.size() - 1).c_str(), name);
    return false;
}

bool CFileFind::FindFile(const char* pstrName, DWORD) {
    // Runs before anything can fail, so a failed search leaves no old entries behind.
    Close();
    std::string filter = pstrName ? pstrName : "*.*";
    std::replace(filter.begin(), filter.end(), '\\', '/');
    size_t slash = filter.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : filter.substr(0, slash);
    std::string pattern = slash == std::string::npos ? filter : filter.substr(slash + 1);
    // A filter that ends in a slash names no entries and finds nothing.
    if (pattern.empty()) return false;

    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    m_strRoot = slash == std::string::npos ? std::string() : filter.substr(0, slash + 1);
    // The 64-bit entry and status calls: file systems with 64-bit inode numbers or files
    // over 2 GiB fail the 32-bit ones.
    while (dirent64* e = readdir64(dir)) {
        if (!MatchesPattern(pattern.c_str(), e->d_name)) continue;
        struct stat64 st;
        // Follows a symbolic link to its target first; if the target can't be reached, the link
        // itself is described, so a dangling link is still listed.
        bool known = fstatat64(dirfd(dir), e->d_name, &st, 0) == 0 ||
                     fstatat64(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        // If both status calls fail, the type noted in the folder entry decides, and the length is
        // stored as 0.
        bool directory = known ? S_ISDIR(st.st_mode) : e->d_type == DT_DIR;
        m_entries.push_back(Entry{e->d_name, known && !directory ? ULONGLONG(st.st_size) : 0, directory});
    }
    closedir(dir);
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        std::string ua = UpperName(a.name), ub = UpperName(b.name);
        // Names that differ only in case are ordered by their bytes, so "A" comes before "a"
        // whatever order the folder was read in.
        return ua != ub ? ua < ub : a.name.str() < b.name.str();
    });
    return !m_entries.empty();
}

// Returns whether another entry follows the new current one. With two entries the index goes from
// -1 to 0 and the result is true, then to 1 with false; further calls stay on entry 1.
bool CFileFind::FindNextFile() {
    if (m_index + 1 >= int(m_entries.size())) return false;
    ++m_index;
    return m_index + 1 < int(m_entries.size());
}

void CFileFind::Close() {
    m_entries.clear();
    m_strRoot.Empty();
    m_index = -1;
}

// Null before the first FindNextFile and after Close, which the getters turn into empty or zero
// results. The pointer is good until the list is cleared.
const CFileFind::Entry* CFileFind::Current() const {
    return m_index >= 0 && m_index < int(m_entries.size()) ? &m_entries[size_t(m_index)] : nullptr;
}

CString CFileFind::GetFileName() const { return Current() ? Current()->name : CString(); }

// m_strRoot keeps its trailing slash, so the name can be added directly; it is empty for a filter
// without a folder.
CString CFileFind::GetFilePath() const { return Current() ? m_strRoot + Current()->name : CString(); }

CString CFileFind::GetFileTitle() const {
    CString name = GetFileName();
    if (IsDots()) return name;
    int dot = name.ReverseFind('.');
    // A dot at position 0 starts the name and not an extension: ".profile" stays whole, while
    // "a.tar.gz" becomes "a.tar".
    return dot > 0 ? name.Left(dot) : name;
}

ULONGLONG CFileFind::GetLength() const { return Current() ? Current()->length : 0; }

bool CFileFind::IsDirectory() const { return Current() && Current()->directory; }

bool CFileFind::IsDots() const {
    const Entry* e = Current();
    return e && e->directory && (e->name == "." || e->name == "..");
}
