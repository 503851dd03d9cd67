// CArchive: buffered, little-endian serialisation onto a CFile, with MFC's string
// length prefix. A loading archive raises CArchiveException::endOfFile when the data
// ends early; using it in the wrong direction raises readOnly / writeOnly.
#pragma once
#include <vector>
#include "platform/mfc/file.h"

class CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

    CArchive(CFile* file, unsigned mode, int bufSize = 4096, void* buf = nullptr);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return m_bLoading; }
    bool IsStoring() const { return !m_bLoading; }
    CFile* GetFile() const { return m_pFile; }

    unsigned Read(void* buffer, unsigned count);  // returns what it could read
    void Write(const void* buffer, unsigned count);
    void Flush();
    void Close();
    void Abort();

    // Reads exactly count bytes or raises endOfFile.
    void ReadExact(void* buffer, unsigned count);
    // Bytes left to load (buffered plus the rest of the file); for sanity checks of counts.
    ULONGLONG BytesLeft() const;

    CArchive& operator<<(BYTE v) { return Put(&v, 1); }
    CArchive& operator<<(char v) { return Put(&v, 1); }
    CArchive& operator<<(signed char v) { return Put(&v, 1); }
    CArchive& operator<<(bool v) { BYTE b = v ? 1 : 0; return Put(&b, 1); }
    CArchive& operator<<(WORD v) { return Put(&v, 2); }
    CArchive& operator<<(short v) { return Put(&v, 2); }
    CArchive& operator<<(int v) { return Put(&v, 4); }
    CArchive& operator<<(unsigned v) { return Put(&v, 4); }
#if !defined(__x86_64__)  // there DWORD is unsigned and LONG is int
    CArchive& operator<<(long v) { return Put(&v, 4); }
    CArchive& operator<<(DWORD v) { return Put(&v, 4); }
#endif
    CArchive& operator<<(LONGLONG v) { return Put(&v, 8); }
    CArchive& operator<<(ULONGLONG v) { return Put(&v, 8); }
    CArchive& operator<<(float v) { return Put(&v, 4); }
    CArchive& operator<<(double v) { return Put(&v, 8); }
    CArchive& operator<<(const CString& s);
    CArchive& operator<<(const char* s) { return *this << CString(s); }

    CArchive& operator>>(BYTE& v) { return Get(&v, 1); }
    CArchive& operator>>(char& v) { return Get(&v, 1); }
    CArchive& operator>>(signed char& v) { return Get(&v, 1); }
    CArchive& operator>>(bool& v) { BYTE b; Get(&b, 1); v = b != 0; return *this; }
    CArchive& operator>>(WORD& v) { return Get(&v, 2); }
    CArchive& operator>>(short& v) { return Get(&v, 2); }
    CArchive& operator>>(int& v) { return Get(&v, 4); }
    CArchive& operator>>(unsigned& v) { return Get(&v, 4); }
#if !defined(__x86_64__)
    CArchive& operator>>(long& v) { return Get(&v, 4); }
    CArchive& operator>>(DWORD& v) { return Get(&v, 4); }
#endif
    CArchive& operator>>(LONGLONG& v) { return Get(&v, 8); }
    CArchive& operator>>(ULONGLONG& v) { return Get(&v, 8); }
    CArchive& operator>>(float& v) { return Get(&v, 4); }
    CArchive& operator>>(double& v) { return Get(&v, 8); }
    CArchive& operator>>(CString& s);

    void WriteString(const char* s);
    bool ReadString(CString& line);  // one text line without its end; false at end of data

    void WriteCount(DWORD count);
    DWORD ReadCount();

private:
#if !defined(__x86_64__)
    static_assert(sizeof(long) == 4, "the archive's long is 32 bits (i386)");
#endif
    CArchive& Put(const void* p, unsigned n);
    CArchive& Get(void* p, unsigned n);
    void FillBuffer();

    CFile* m_pFile;
    bool m_bLoading;
    bool m_bNoFlush;
    bool m_bClosed = false;
    std::vector<BYTE> m_buf;
    size_t m_cur = 0;  // next byte in the buffer
    size_t m_max = 0;  // end of valid bytes (loading) or of written bytes (storing)
};
