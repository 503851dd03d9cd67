// 8-bit string with MFC's CString interface. Text is Windows-1252 bytes; conversion
// to UTF-8 happens at the drawing and window boundaries, not here.
#pragma once
#include <cstdarg>
#include <string>
#include "platform/base/wintypes.h"

// Wraps one std::string and converts implicitly from C strings and characters and back to const
// char*, so it can be passed to C-style functions. Null pointers are taken as empty text by the
// constructors, assignment, appending and comparisons. Positions and lengths are int. A caller
// that writes through GetBuffer or GetBufferSetLength must call ReleaseBuffer afterwards if the
// text may be shorter than the buffer.
class CString {
public:
    CString() = default;
    CString(const char* s) : m_s(s ? s : "") {}
    // Copies exactly len bytes, NULs included, so s must have that many readable; a len of zero or
    // less gives an empty string.
    CString(const char* s, int len) : m_s(s ? std::string(s, len > 0 ? size_t(len) : 0) : std::string()) {}
    // A repeat of zero or less gives an empty string; CString('-', 3) gives "---".
    CString(char ch, int repeat = 1) : m_s(repeat > 0 ? size_t(repeat) : 0, ch) {}
    CString(const std::string& s) : m_s(s) {}
    CString(std::string&& s) : m_s(std::move(s)) {}

    int GetLength() const { return int(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    char GetAt(int i) const;
    void SetAt(int i, char ch);
    // Returns a copy after GetAt's range check, so a character can't be assigned through it; SetAt
    // does that.
    char operator[](int i) const { return GetAt(i); }
    // The pointer refers to the string's own storage and may dangle after a change to the string.
    // Variadic calls don't trigger this conversion, so an argument for %s needs an explicit cast.
    operator const char*() const { return m_s.c_str(); }
    const char* GetString() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }

    CString& operator=(const char* s) { m_s = s ? s : ""; return *this; }
    CString& operator=(char ch) { m_s.assign(1, ch); return *this; }
    CString& operator+=(const CString& s) { m_s += s.m_s; return *this; }
    CString& operator+=(const char* s) { if (s) m_s += s; return *this; }
    CString& operator+=(char ch) { m_s += ch; return *this; }
    // Takes its length from len and not from a terminator, so s may hold NULs or lack a final one.
    void Append(const char* s, int len) { if (s && len > 0) m_s.append(s, size_t(len)); }
    void AppendChar(char ch) { m_s += ch; }

    // The positions are 2 and 3 because the hidden this pointer counts as argument 1; with them
    // the compiler checks the arguments against fmt.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* fmt, va_list args);
    void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Substrings clamp their arguments to the string like MFC does.
    CString Mid(int first) const { return Mid(first, GetLength()); }
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;
    // Start with start at 0 and pass the same variable again until it turns -1. Runs of delimiters
    // count as one, so no empty tokens come out between them.
    CString Tokenize(const char* delims, int& start) const;

    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* set) const;

    int Replace(char from, char to);
    int Replace(const char* from, const char* to);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* s);
    int Delete(int index, int count = 1);

    // The right end goes first, so the erase at the front has fewer characters to move.
    CString& Trim() { return TrimRight().TrimLeft(); }
    CString& Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }
    CString& Trim(const char* set) { return TrimRight(set).TrimLeft(set); }
    CString& TrimLeft();
    CString& TrimLeft(char ch);
    CString& TrimLeft(const char* set);
    CString& TrimRight();
    CString& TrimRight(char ch);
    CString& TrimRight(const char* set);

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();

    int Compare(const char* s) const;
    int CompareNoCase(const char* s) const;
    // Plain byte order, the same as Compare, with no language rules.
    int Collate(const char* s) const { return Compare(s); }

    // Buffer access for C-style writers: GetBuffer(n) gives room for n characters.
    char* GetBuffer(int minLength = 0);
    // Unlike GetBuffer this also shortens the string; a negative length counts as 0.
    char* GetBufferSetLength(int length);
    // -1 means measure up to the first NUL. Pass the real length if the data itself contains NULs.
    void ReleaseBuffer(int newLength = -1);

private:
    // May hold NUL bytes; GetLength counts them, while Compare and the Span calls stop at the
    // first.
    std::string m_s;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);

// Compares all bytes including any after a NUL, whereas the overloads taking a C string go through
// strcmp.
inline bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
// A null b equals an empty string, because Compare replaces null with "".
inline bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const CString& b) { return !(a == b); }
inline bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
inline bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
inline bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
inline bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
