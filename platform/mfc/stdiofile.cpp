/*
 * Puts a C stream over the descriptor that CFile::Open makes and sends reads, writes and seeks
 * through it, translating line ends in text mode. Once fdopen succeeds the stream owns the
 * descriptor, so closing the stream is enough and m_hFile is just cleared. Line reads and
 * text-mode reads go through GetByte, and WriteString goes through Write. Data may still sit in
 * the stream's buffer, so work done on the descriptor directly has to flush first.
 */
#include "platform/mfc/stdiofile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

CStdioFile::CStdioFile(const char* fileName, unsigned openFlags) {
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, fileName);
}

CStdioFile::~CStdioFile() {
    if (m_pStream) fclose(m_pStream);
    m_pStream = nullptr;
    m_hFile = hFileNull;  // closed with the stream
}

bool CStdioFile::Open(const char* fileName, unsigned openFlags, CFileException* error) {
    if (m_pStream) Close();
    if (!CFile::Open(fileName, openFlags & ~unsigned(typeText | typeBinary), error)) return false;
    // The stream reads and writes bytes; text-mode line ends are translated here.
    const char* mode = (openFlags & 3) == modeRead ? "rb" : (openFlags & 3) == modeWrite ? "wb" : "r+b";
    m_pStream = fdopen(m_hFile, mode);
    if (!m_pStream) {
        // Saved first, since close may change errno.
        int err = errno;
        ::close(m_hFile);
        m_hFile = hFileNull;
        if (error) {
            error->m_cause = CFileException::genericException;
            error->m_lOsError = err;
            error->m_strFileName = fileName;
        }
        return false;
    }
    m_bText = !(openFlags & typeBinary);
    return true;
}

void CStdioFile::Fail() const {
    AfxThrowFileException(errno == ENOSPC ? CFileException::diskFull : CFileException::genericException, errno,
                          m_strFileName);
}

void CStdioFile::Close() {
    if (!m_pStream) return;
    int rc = fclose(m_pStream);
    // The stream and handle are given up before Fail can throw: fclose ends the stream even when
    // it reports an error, so a second close must not follow.
    m_pStream = nullptr;
    m_hFile = hFileNull;
    if (rc != 0) Fail();
}

// Unlike Close, ignores a failure of fclose and does not throw; buffered output is still written
// out if it can be.
void CStdioFile::Abort() {
    if (m_pStream) fclose(m_pStream);
    m_pStream = nullptr;
    m_hFile = hFileNull;
}

void CStdioFile::Flush() {
    if (m_pStream && fflush(m_pStream) != 0) Fail();
}

// Looks one byte past a "\r" and pushes that byte back unless it is "\n". So "\r\r\n" reads as
// "\r" then "\n", and a lone "\r" stays as it is. A read error throws, so a returned EOF means the
// end of the file.
int CStdioFile::GetByte() {
    int c = getc(m_pStream);
    if (c == '\r' && m_bText) {
        int next = getc(m_pStream);
        if (next == '\n') return '\n';
        if (next != EOF) ungetc(next, m_pStream);
    }
    if (c == EOF && ferror(m_pStream)) Fail();
    return c;
}

unsigned CStdioFile::Read(void* buffer, unsigned count) {
    if (!m_pStream) AfxThrowFileException(CFileException::genericException, EBADF, m_strFileName);
    if (!m_bText) {
        size_t n = fread(buffer, 1, count, m_pStream);
        if (n < count && ferror(m_pStream)) Fail();
        return unsigned(n);
    }
    unsigned n = 0;
    // The count is tested before GetByte, so no byte is taken and lost once the buffer is full.
    for (int c; n < count && (c = GetByte()) != EOF;) static_cast<char*>(buffer)[n++] = char(c);
    return n;
}

void CStdioFile::Write(const void* buffer, unsigned count) {
    if (!m_pStream) AfxThrowFileException(CFileException::genericException, EBADF, m_strFileName);
    const char* bytes = static_cast<const char*>(buffer);
    if (!m_bText) {
        if (fwrite(bytes, 1, count, m_pStream) != count) Fail();
        return;
    }
    // Copies up to the next "\n", then writes the pair for it: "a\nb" goes out as "a", "\r\n",
    // "b", 4 bytes for 3. A "\r" already before the "\n" is kept, giving "\r\r\n".
    for (unsigned at = 0; at < count;) {
        const void* nl = memchr(bytes + at, '\n', count - at);
        unsigned run = nl ? unsigned(static_cast<const char*>(nl) - bytes) - at : count - at;
        if (fwrite(bytes + at, 1, run, m_pStream) != run) Fail();
        at += run;
        if (at < count) {
            if (fwrite("\r\n", 1, 2, m_pStream) != 2) Fail();
            ++at;
        }
    }
}

bool CStdioFile::ReadString(CString& line) {
    line.Empty();
    if (!m_pStream) return false;
    std::string text;
    int c = GetByte();
    // Only an end of file before the first byte gives false; an empty line gives true and an empty
    // string.
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = GetByte()) text += char(c);
    line = CString(std::move(text));
    return true;
}

char* CStdioFile::ReadString(char* buffer, unsigned max) {
    if (!m_pStream || !buffer || max == 0) return nullptr;
    unsigned n = 0;
    // One place is kept for the final zero; the rest of a line that is too long comes with the
    // next call.
    while (n + 1 < max) {
        int c = GetByte();
        if (c == EOF) break;
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return n == 0 ? nullptr : buffer;
}

void CStdioFile::WriteString(const char* text) {
    if (text) Write(text, unsigned(strlen(text)));
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, unsigned from) {
    if (!m_pStream || fseeko64(m_pStream, offset, from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END) != 0)
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    return GetPosition();
}

ULONGLONG CStdioFile::GetLength() const {
    // Bytes still in the buffer must reach the file first, or the length would leave them out.
    if (m_pStream) fflush(m_pStream);
    return CFile::GetLength();
}

ULONGLONG CStdioFile::GetPosition() const {
    off64_t at = m_pStream ? ftello64(m_pStream) : -1;
    if (at < 0) AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    return ULONGLONG(at);
}

void CStdioFile::SetLength(ULONGLONG length) {
    // Buffered bytes written after the change could make the file longer again, so they go out
    // first.
    Flush();
    CFile::SetLength(length);
}
