/*
 * Implements file access on a POSIX descriptor and the same interface on a block of memory,
 * together with the throw helpers and messages of the exception classes. Failed system calls are
 * turned into a CFileException carrying a cause, the errno value and the file name; Open reports
 * them through its error argument and return value instead. CMemFile keeps position, contents size
 * and capacity apart, and Grow is the one place that enlarges its block. Whether it may free or
 * enlarge that block depends on m_bAutoDelete.
 */
#include "platform/mfc/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Files past 2 GB, and stat and folder reads on large file systems, need 64-bit offsets.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");

namespace {
// Several errno values share one cause, for example EACCES, EPERM and EROFS, so callers that need
// the exact reason must look at m_lOsError.
int CauseFromErrno(int err) {
    switch (err) {
    case ENOENT: return CFileException::fileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return CFileException::badPath;
    case EMFILE: case ENFILE: return CFileException::tooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: return CFileException::accessDenied;
    case ENOSPC: return CFileException::diskFull;
    case EIO: return CFileException::hardIO;
    default: return CFileException::genericException;
    }
}
}  // namespace

CString CFileException::GetErrorMessage() const {
    CString s;
    s.Format("File error %d on '%s'", m_cause, (const char*)m_strFileName);
    return s;
}

CString CArchiveException::GetErrorMessage() const {
    switch (m_cause) {
    case endOfFile: return "Unexpected end of file";
    case readOnly: return "Archive is open for loading";
    case writeOnly: return "Archive is open for storing";
    case badSchema: return "Unsupported data";
    default: return "Archive error";
    }
}

void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }
void AfxThrowMemoryException() { throw new CMemoryException(); }
void AfxThrowNotSupportedException() { throw new CNotSupportedException(); }
void AfxThrowFileException(int cause, long osError, const char* fileName) {
    throw new CFileException(cause, osError, fileName);
}
void AfxThrowArchiveException(int cause, const char* fileName) { throw new CArchiveException(cause, fileName); }

CFile::CFile(const char* fileName, unsigned openFlags) {
    CFileException error;
    // During construction the call reaches CFile::Open even for a derived class. Collecting the
    // error first lets the constructor throw, since it has no return value to report failure.
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, fileName);
}

CFile::~CFile() {
    // Ignores the result of close, because an exception leaving a destructor ends the program.
    // Call Close first where a failed close must be noticed.
    if (m_hFile != hFileNull) ::close(m_hFile);
}

bool CFile::Open(const char* fileName, unsigned openFlags, CFileException* error) {
    // Closing the previous file can throw, in which case the new one isn't opened.
    if (m_hFile != hFileNull) Close();
    // Large-file opening: without it a file over 2 GiB does not open in a 32-bit process.
    int flags = O_CLOEXEC | O_LARGEFILE;
    // The low two bits hold the access mode; modeRead is 0 and so can't be tested as a flag.
    // Values 2 and 3 both open for reading and writing.
    switch (openFlags & 3) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
    }
    if (openFlags & modeCreate) {
        flags |= O_CREAT;
        // modeCreate empties an existing file unless modeNoTruncate is given too, which then
        // creates the file only if it is missing.
        if (!(openFlags & modeNoTruncate)) flags |= O_TRUNC;
    }
    int fd = ::open(fileName, flags, 0666);
    if (fd < 0) {
        if (error) {
            // errno is read before the file name is copied, since that copy may allocate memory
            // and change errno.
            error->m_cause = CauseFromErrno(errno);
            error->m_lOsError = errno;
            error->m_strFileName = fileName;
        }
        return false;
    }
    struct stat64 st;
    // POSIX lets a directory be opened for reading, so it is rejected here and the descriptor
    // closed before returning.
    if (fstat64(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (error) {
            error->m_cause = CFileException::accessDenied;
            error->m_lOsError = EISDIR;
            error->m_strFileName = fileName;
        }
        return false;
    }
    // The members change only after success, so a failed Open leaves the object closed with its
    // former name.
    m_hFile = fd;
    m_strFileName = fileName;
    return true;
}

void CFile::Close() {
    if (m_hFile != hFileNull) {
        int rc = ::close(m_hFile);
        // Cleared before the throw, so the destructor doesn't close the same descriptor number
        // again, which might by then belong to another file.
        m_hFile = hFileNull;
        if (rc != 0) AfxThrowFileException(CauseFromErrno(errno), errno, m_strFileName);
    }
}

// Closes without reporting errors, so it can be used while another failure is being handled.
void CFile::Abort() {
    if (m_hFile != hFileNull) ::close(m_hFile);
    m_hFile = hFileNull;
}

// Repeats until count bytes have arrived or the file ends, as one read may deliver less. With 4
// bytes left and count 10, the first read gives 4, the next 0, and the result is 4; a short result
// therefore means end of file.
unsigned CFile::Read(void* buffer, unsigned count) {
    unsigned done = 0;
    while (done < count) {
        ssize_t n = ::read(m_hFile, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            // A signal interrupted the call before any data was moved, so the same request is made
            // again.
            if (errno == EINTR) continue;
            AfxThrowFileException(CauseFromErrno(errno), errno, m_strFileName);
        }
        if (n == 0) break;
        done += unsigned(n);
    }
    return done;
}

// Continues after partial writes from where the last one stopped. If an error throws midway, the
// bytes already written stay in the file.
void CFile::Write(const void* buffer, unsigned count) {
    unsigned done = 0;
    while (done < count) {
        ssize_t n = ::write(m_hFile, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            AfxThrowFileException(CauseFromErrno(errno), errno, m_strFileName);
        }
        done += unsigned(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, unsigned from) {
    // Any value of from other than begin and current counts from the end. A target past the end of
    // the file is allowed.
    off64_t at = lseek64(m_hFile, offset, from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END);
    if (at < 0) AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    return ULONGLONG(at);
}

ULONGLONG CFile::GetLength() const {
    struct stat64 st;
    // Asking for the file status leaves the read and write position alone, which seeking to the
    // end would not.
    if (fstat64(m_hFile, &st) != 0) AfxThrowFileException(CauseFromErrno(errno), errno, m_strFileName);
    return ULONGLONG(st.st_size);
}

ULONGLONG CFile::GetPosition() const {
    off64_t at = lseek64(m_hFile, 0, SEEK_CUR);
    if (at < 0) AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    return ULONGLONG(at);
}

void CFile::SetLength(ULONGLONG length) {
    // Cuts the file or extends it with zero bytes; the current position does not move.
    if (ftruncate64(m_hFile, off64_t(length)) != 0)
        AfxThrowFileException(CauseFromErrno(errno), errno, m_strFileName);
}

CString CFile::GetFileName() const {
    int slash = m_strFileName.ReverseFind('/');
    // Without a slash the stored name is already bare: "a/b.txt" has its slash at 1 and gives
    // Mid(2), "b.txt".
    return slash < 0 ? m_strFileName : m_strFileName.Mid(slash + 1);
}

// No memory is allocated until the first write. The descriptor stays hFileNull, so the base
// destructor has nothing to close.
CMemFile::CMemFile(unsigned growBytes) : m_nGrowBytes(growBytes) { m_hFile = hFileNull; }

CMemFile::CMemFile(BYTE* buffer, unsigned size, unsigned growBytes) : m_nGrowBytes(0) {
    Attach(buffer, size, growBytes);
}

CMemFile::~CMemFile() { Close(); }

void CMemFile::Attach(BYTE* buffer, unsigned size, unsigned growBytes) {
    // Releases an owned block before its pointer is overwritten. In the constructor this frees a
    // null pointer, which does nothing.
    Close();
    m_lpBuffer = buffer;
    m_nBufferSize = size;
    m_nGrowBytes = growBytes;
    // With no growth the whole buffer is the file's contents; otherwise it starts empty.
    m_nFileSize = growBytes == 0 ? size : 0;
    m_nPosition = 0;
    // The buffer stays the caller's: it must outlive its use here, and this object neither frees
    // nor reallocates it.
    m_bAutoDelete = false;
}

// Hands the block to the caller, who must release an owned one with free, as it came from realloc.
// Read GetLength beforehand, because the sizes are reset here.
BYTE* CMemFile::Detach() {
    BYTE* buffer = m_lpBuffer;
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = true;
    return buffer;
}

void CMemFile::Close() {
    if (m_bAutoDelete) free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    // Back to the empty, owning state, so a file with a nonzero growth step can be written again.
    m_bAutoDelete = true;
}

void CMemFile::Grow(size_t newSize) {
    if (newSize <= m_nBufferSize) return;
    // A caller's buffer is not enlarged even with a nonzero growth step, because realloc could
    // move or free memory this object doesn't own.
    if (m_nGrowBytes == 0 || !m_bAutoDelete) AfxThrowMemoryException();
    size_t size = m_nBufferSize;
    while (size < newSize) size += m_nGrowBytes;
    // Capacity rises in whole steps: from 0 with a step of 1024, a request for 1500 gives 2048. On
    // failure realloc keeps the old block, so m_lpBuffer is replaced only after the check.
    BYTE* grown = static_cast<BYTE*>(realloc(m_lpBuffer, size));
    if (!grown) AfxThrowMemoryException();
    m_lpBuffer = grown;
    m_nBufferSize = size;
}

unsigned CMemFile::Read(void* buffer, unsigned count) {
    // The position may lie beyond the end after a Seek, and the subtraction below would then wrap
    // around.
    if (m_nPosition >= m_nFileSize || count == 0) return 0;
    size_t n = m_nFileSize - m_nPosition;
    if (n > count) n = count;
    memcpy(buffer, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return unsigned(n);
}

void CMemFile::Write(const void* buffer, unsigned count) {
    if (count == 0) return;
    size_t end = m_nPosition + count;
    // Comes before any change, so if Grow throws, the contents and the position are as they were.
    if (end > m_nBufferSize) Grow(end);
    // Fills the gap left by a Seek past the end: with 4 bytes of contents and position 10, bytes 4
    // to 9 become zero instead of showing old memory.
    if (m_nPosition > m_nFileSize) memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
    memcpy(m_lpBuffer + m_nPosition, buffer, count);
    m_nPosition = end;
    if (end > m_nFileSize) m_nFileSize = end;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, unsigned from) {
    LONGLONG base = from == begin ? 0 : from == current ? LONGLONG(m_nPosition) : LONGLONG(m_nFileSize);
    LONGLONG at;
    // A position the address space cannot hold would wrap onto the data.
    if (__builtin_add_overflow(base, offset, &at) || at < 0 || ULONGLONG(at) > SIZE_MAX)
        AfxThrowFileException(CFileException::badSeek);
    // Seeking past the end allocates nothing; a later Write fills the gap.
    m_nPosition = size_t(at);
    return ULONGLONG(at);
}

void CMemFile::SetLength(ULONGLONG length) {
    if (length > m_nBufferSize) Grow(size_t(length));
    // Clears bytes that may be left from earlier contents: shortened from 10 to 4 and then
    // extended to 8, the file reads zero in bytes 4 to 7.
    if (length > m_nFileSize) memset(m_lpBuffer + m_nFileSize, 0, size_t(length) - m_nFileSize);
    m_nFileSize = size_t(length);
    // Shortening keeps the capacity but pulls the position back to the new end.
    if (m_nPosition > m_nFileSize) m_nPosition = m_nFileSize;
}
