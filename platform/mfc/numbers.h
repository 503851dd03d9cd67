// Number text in the "C" locale whatever locale the host process set, in every thread: the
// decimal sign is always '.', and no digit grouping. CString's formatting runs in it; text is
// read as a number with AtoF or StrToD here, never with the C library's locale-bound calls.
#pragma once

namespace kv {

// strtod in the "C" locale; `end`, when given, receives the first character not read.
double StrToD(const char* text, char** end = nullptr);
// atof in the "C" locale: 0 for null or for text that does not start with a number.
inline double AtoF(const char* text) { return text ? StrToD(text) : 0.0; }

// Runs the calling thread in the "C" locale while it lives (for printf-style formatting).
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    void* m_previous;
};

}  // namespace kv
