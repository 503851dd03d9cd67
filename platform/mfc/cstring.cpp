/*
 * Implements the string on a single std::string, with int positions at the interface that are
 * checked or clamped before they become size_t. Single-character access throws on a bad index, the
 * substring and edit calls clamp it, and the searches answer -1 when nothing is found. Both
 * variadic format calls end in FormatV. The Trim and Make calls change the string in place and
 * return it, so they can be chained.
 */
#include "platform/mfc/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/mfc/exceptions.h"
#include "platform/mfc/numbers.h"

namespace {
// Compares the byte directly because isspace depends on the locale and is undefined for negative
// char values. The range '\t' to '\r' covers codes 9 to 13.
bool IsSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

char CString::GetAt(int i) const {
    // The last valid index is length - 1; the position of the terminator throws as well.
    if (i < 0 || i >= GetLength()) AfxThrowInvalidArgException();
    return m_s[size_t(i)];
}

void CString::SetAt(int i, char ch) {
    if (i < 0 || i >= GetLength()) AfxThrowInvalidArgException();
    m_s[size_t(i)] = ch;
}

// Numbers are formatted in the "C" locale whatever the host set.
void CString::FormatV(const char* fmt, va_list args) {
    kv::CLocaleScope cLocale;
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass.
    va_copy(copy, args);
    char small[256];
    // n is the full length without the terminator even when the output was cut: 255 characters
    // still fit in small, 256 take the heap path.
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) { m_s.clear(); return; }
    if (size_t(n) < sizeof small) { m_s.assign(small, size_t(n)); return; }
    std::string out(size_t(n) + 1, '\0');
    vsnprintf(&out[0], out.size(), fmt, args);
    out.resize(size_t(n));
    // m_s is replaced only once the whole text exists, so an argument may point into this same
    // string.
    m_s.swap(out);
}

void CString::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CString::AppendFormat(const char* fmt, ...) {
    // Formatting into a separate string keeps this one unchanged while the arguments are read, so
    // they may point into it.
    CString tail;
    va_list args;
    va_start(args, fmt);
    tail.FormatV(fmt, args);
    va_end(args);
    m_s += tail.m_s;
}

CString CString::Mid(int first, int count) const {
    int len = GetLength();
    first = Clamp(first, 0, len);
    // Limiting count to len - first avoids computing first + count, which could overflow. On
    // "hello", Mid(3, 10) becomes first 3, count 2 and gives "lo".
    count = Clamp(count, 0, len - first);
    return CString(m_s.substr(size_t(first), size_t(count)));
}

CString CString::Left(int count) const { return CString(m_s.substr(0, size_t(Clamp(count, 0, GetLength())))); }

CString CString::Right(int count) const {
    count = Clamp(count, 0, GetLength());
    return CString(m_s.substr(m_s.size() - size_t(count)));
}

// strspn measures the leading run of characters from set and stops at the first NUL; Left then
// copies that run.
CString CString::SpanIncluding(const char* set) const { return Left(int(strspn(m_s.c_str(), set))); }
CString CString::SpanExcluding(const char* set) const { return Left(int(strcspn(m_s.c_str(), set))); }

CString CString::Tokenize(const char* delims, int& start) const {
    if (start < 0 || start >= GetLength()) { start = -1; return CString(); }
    size_t from = m_s.find_first_not_of(delims, size_t(start));
    if (from == std::string::npos) { start = -1; return CString(); }
    size_t to = m_s.find_first_of(delims, from);
    if (to == std::string::npos) to = m_s.size();
    // Resumes one past the delimiter. For "a,,b" split at ",", start goes 0, 2, 5 and yields "a"
    // and "b"; the third call finds 5 beyond the length, returns an empty string and sets start to
    // -1.
    start = int(to) + 1;
    return CString(m_s.substr(from, to - from));
}

int CString::Find(char ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    size_t at = m_s.find(ch, size_t(start));
    return at == std::string::npos ? -1 : int(at);
}

int CString::Find(const char* sub, int start) const {
    // Unlike the character search, a start equal to the length is accepted, so an empty sub is
    // found at the very end.
    if (!sub || start < 0 || start > GetLength()) return -1;
    size_t at = m_s.find(sub, size_t(start));
    return at == std::string::npos ? -1 : int(at);
}

int CString::ReverseFind(char ch) const {
    size_t at = m_s.rfind(ch);
    return at == std::string::npos ? -1 : int(at);
}

int CString::FindOneOf(const char* set) const {
    size_t at = m_s.find_first_of(set);
    return at == std::string::npos ? -1 : int(at);
}

int CString::Replace(char from, char to) {
    int n = 0;
    for (char& c : m_s)
        if (c == from) { c = to; ++n; }
    return n;
}

int CString::Replace(const char* from, const char* to) {
    // An empty from would match at each step without moving pos forward, so the loop below would
    // not end.
    if (!from || !*from) return 0;
    if (!to) to = "";
    size_t flen = strlen(from), tlen = strlen(to);
    int n = 0;
    std::string out;
    size_t pos = 0;
    // Searches the old text while building the new, so inserted text is not scanned again.
    // Replacing "aa" with "b" in "aaa" matches once at 0, then copies the tail from 2, giving "ba"
    // and a count of 1.
    for (size_t at; (at = m_s.find(from, pos)) != std::string::npos; pos = at + flen, ++n) {
        out.append(m_s, pos, at - pos);
        out.append(to, tlen);
    }
    if (n) {
        out.append(m_s, pos, std::string::npos);
        m_s.swap(out);
    }
    return n;
}

int CString::Remove(char ch) {
    size_t before = m_s.size();
    // std::remove only moves the kept characters forward; erase then cuts off the leftover tail.
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return int(before - m_s.size());
}

int CString::Insert(int index, char ch) {
    // A negative index inserts at the front and one past the end appends; unclamped,
    // std::string::insert would throw out_of_range.
    m_s.insert(size_t(Clamp(index, 0, GetLength())), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* s) {
    if (s) m_s.insert(size_t(Clamp(index, 0, GetLength())), s);
    return GetLength();
}

int CString::Delete(int index, int count) {
    index = Clamp(index, 0, GetLength());
    count = Clamp(count, 0, GetLength() - index);
    m_s.erase(size_t(index), size_t(count));
    return GetLength();
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_s.size() && IsSpace(m_s[i])) ++i;
    m_s.erase(0, i);
    return *this;
}
CString& CString::TrimLeft(char ch) {
    size_t i = 0;
    while (i < m_s.size() && m_s[i] == ch) ++i;
    m_s.erase(0, i);
    return *this;
}
CString& CString::TrimLeft(const char* set) {
    size_t i = m_s.find_first_not_of(set ? set : "");
    // npos means the whole string consists of characters from set, so all of it goes. A null set
    // acts as "", which stops the search at 0 and erases nothing.
    m_s.erase(0, i == std::string::npos ? m_s.size() : i);
    return *this;
}
CString& CString::TrimRight() {
    while (!m_s.empty() && IsSpace(m_s.back())) m_s.pop_back();
    return *this;
}
CString& CString::TrimRight(char ch) {
    while (!m_s.empty() && m_s.back() == ch) m_s.pop_back();
    return *this;
}
CString& CString::TrimRight(const char* set) {
    size_t i = m_s.find_last_not_of(set ? set : "");
    m_s.erase(i == std::string::npos ? 0 : i + 1);
    return *this;
}

// Case mapping is ASCII only, as in the "C" locale.
CString& CString::MakeUpper() {
    for (char& c : m_s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return *this;
}
CString& CString::MakeLower() {
    for (char& c : m_s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return *this;
}
CString& CString::MakeReverse() {
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

// strcmp orders bytes as unsigned values, so characters above 127 sort after ASCII, and it stops
// at the first NUL. A null argument counts as the empty string.
int CString::Compare(const char* s) const { return strcmp(m_s.c_str(), s ? s : ""); }
int CString::CompareNoCase(const char* s) const { return strcasecmp(m_s.c_str(), s ? s : ""); }

char* CString::GetBuffer(int minLength) {
    // The length itself becomes minLength, padded with NULs, until ReleaseBuffer cuts it back. A
    // smaller minLength leaves the text alone.
    if (minLength > GetLength()) m_s.resize(size_t(minLength));
    return &m_s[0];
}

char* CString::GetBufferSetLength(int length) {
    m_s.resize(size_t(std::max(length, 0)));
    return &m_s[0];
}

void CString::ReleaseBuffer(int newLength) {
    // Without a given length the text ends at the first NUL: after GetBuffer(260) and a writer
    // that stores "hi" with its terminator, the length drops from 260 to 2.
    if (newLength < 0) newLength = int(strlen(m_s.c_str()));
    // The result can only get shorter, so a newLength beyond the buffer has no effect.
    m_s.resize(size_t(std::min(newLength, GetLength())));
}

CString operator+(const CString& a, const CString& b) { return CString(a.str() + b.str()); }
CString operator+(const CString& a, const char* b) { return CString(a.str() + (b ? b : "")); }
CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.str()); }
CString operator+(const CString& a, char b) { return CString(a.str() + b); }
CString operator+(char a, const CString& b) { return CString(std::string(1, a) + b.str()); }
