/*
 * Buffers bytes between typed stream operators and a CFile, in one direction chosen at
 * construction. Storing gathers bytes at the front of m_buf, with m_cur counting them, until Flush
 * writes them out; loading fills m_buf from the file and hands out the range from m_cur to m_max.
 * The numeric operators go through Put and Get, while the CString operators put a length prefix
 * before the characters. Close or the destructor must run while the file object still exists,
 * since either may write to it or seek in it.
 */
#include "platform/mfc/archive.h"

#include <cstring>

CArchive::CArchive(CFile* file, unsigned mode, int bufSize, void*)
    : m_pFile(file), m_bLoading((mode & load) != 0), m_bNoFlush((mode & bNoFlushOnDelete) != 0),
      m_buf(size_t(bufSize < 128 ? 128 : bufSize)) {}

CArchive::~CArchive() {
    if (m_bClosed) return;
    // A CException from the last flush must not leave the destructor, so it is dropped here; a
    // caller who needs to know of a failed write calls Close itself.
    try {
        if (!m_bNoFlush) Close();
    } catch (CException* e) {
        e->Delete();
    }
}

void CArchive::Flush() {
    if (m_bLoading) {
        // Give back the bytes read ahead, so the file stands where the archive stopped.
        if (m_max > m_cur) m_pFile->Seek(-LONGLONG(m_max - m_cur), CFile::current);
        m_cur = m_max = 0;
    } else {
        if (m_cur) m_pFile->Write(m_buf.data(), unsigned(m_cur));
        m_cur = 0;
    }
}

void CArchive::Close() {
    if (m_bClosed) return;
    // Set before Flush, so that the destructor does not try again after a Flush that throws.
    m_bClosed = true;
    Flush();
}

void CArchive::Abort() {
    m_bClosed = true;
    m_cur = m_max = 0;
}

void CArchive::FillBuffer() {
    m_cur = 0;
    m_max = m_pFile->Read(m_buf.data(), unsigned(m_buf.size()));
}

unsigned CArchive::Read(void* buffer, unsigned count) {
    if (!m_bLoading) AfxThrowArchiveException(CArchiveException::writeOnly);
    BYTE* out = static_cast<BYTE*>(buffer);
    unsigned done = 0;
    while (done < count) {
        if (m_cur == m_max) {
            // Large reads go straight to the file.
            if (count - done >= m_buf.size()) {
                // The buffer is empty here, so the file stands exactly where the archive does.
                // With a 4096-byte buffer holding 100 unread bytes, a read of 10000 copies those
                // 100 and then asks the file for 9900 at once.
                unsigned n = m_pFile->Read(out + done, count - done);
                done += n;
                break;
            }
            FillBuffer();
            if (m_max == 0) break;
        }
        size_t n = m_max - m_cur;
        if (n > count - done) n = count - done;
        memcpy(out + done, m_buf.data() + m_cur, n);
        m_cur += n;
        done += unsigned(n);
    }
    return done;
}

void CArchive::ReadExact(void* buffer, unsigned count) {
    if (Read(buffer, count) != count) AfxThrowArchiveException(CArchiveException::endOfFile);
}

ULONGLONG CArchive::BytesLeft() const {
    ULONGLONG len = m_pFile->GetLength(), pos = m_pFile->GetPosition();
    return (len > pos ? len - pos : 0) + (m_max - m_cur);
}

void CArchive::Write(const void* buffer, unsigned count) {
    if (m_bLoading) AfxThrowArchiveException(CArchiveException::readOnly);
    const BYTE* in = static_cast<const BYTE*>(buffer);
    if (count >= m_buf.size()) {
        // Bytes already buffered come earlier in the stream, so they must reach the file before
        // this block.
        Flush();
        m_pFile->Write(in, count);
        return;
    }
    if (m_cur + count > m_buf.size()) Flush();
    memcpy(m_buf.data() + m_cur, in, count);
    m_cur += count;
}

CArchive& CArchive::Put(const void* p, unsigned n) {
    Write(p, n);  // little-endian host: the bytes are the file's bytes
    return *this;
}

CArchive& CArchive::Get(void* p, unsigned n) {
    if (!m_bLoading) AfxThrowArchiveException(CArchiveException::writeOnly);
    if (m_max - m_cur >= n) {
        memcpy(p, m_buf.data() + m_cur, n);
        m_cur += n;
        return *this;
    }
    ReadExact(p, n);
    return *this;
}

// String lengths: one byte below 255; else 0xFF and a u16 below 0xFFFE; else 0xFF,
// 0xFFFF and a u32.
void CArchive::WriteCount(DWORD len) {
    // A length of 300 becomes FF 2C 01. A length of 0xFFFE takes the long form, because ReadCount
    // treats that u16 as the wide-string marker.
    if (len < 0xFF) {
        *this << BYTE(len);
    } else if (len < 0xFFFE) {
        *this << BYTE(0xFF) << WORD(len);
    } else {
        *this << BYTE(0xFF) << WORD(0xFFFF) << DWORD(len);
    }
}

DWORD CArchive::ReadCount() {
    BYTE b;
    *this >> b;
    if (b < 0xFF) return b;
    WORD w;
    *this >> w;
    if (w < 0xFFFE) return w;
    if (w == 0xFFFE) return 0xFFFFFFFEu;  // wide-string marker, handled by the caller
    DWORD d;
    *this >> d;
    return d;
}

CArchive& CArchive::operator<<(const CString& s) {
    WriteCount(DWORD(s.GetLength()));
    Write(s.GetString(), unsigned(s.GetLength()));
    return *this;
}

CArchive& CArchive::operator>>(CString& s) {
    DWORD len = ReadCount();
    bool wide = false;
    if (len == 0xFFFFFFFEu) {  // a string stored as UTF-16: its own length follows
        wide = true;
        len = ReadCount();
    }
    ULONGLONG bytes = ULONGLONG(len) * (wide ? 2 : 1);
    // A damaged length must not make a huge allocation: it cannot be longer than the data.
    if (bytes > BytesLeft()) AfxThrowArchiveException(CArchiveException::endOfFile);
    // Filled apart from s, so s keeps its old text when reading fails part way.
    CString out;
    char* p = out.GetBufferSetLength(int(len));
    if (!wide) {
        ReadExact(p, len);
    } else {
        for (DWORD i = 0; i < len; ++i) {
            WORD unit;
            *this >> unit;
            p[i] = unit < 0x100 ? char(unit) : '?';
        }
    }
    s = out;
    return *this;
}

void CArchive::WriteString(const char* s) {
    if (s) Write(s, unsigned(strlen(s)));
}

bool CArchive::ReadString(CString& line) {
    line.Empty();
    char ch;
    bool any = false;
    while (Read(&ch, 1) == 1) {
        any = true;
        if (ch == '\n') break;
        // A CR is dropped wherever it stands in the line. An empty line still answers true,
        // because its LF was read.
        if (ch != '\r') line += ch;
    }
    return any;
}
