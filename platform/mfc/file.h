// CFile over a POSIX descriptor and CMemFile over a growing or fixed buffer.
#pragma once
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"

// Owns one POSIX descriptor and offers reading, writing and seeking on it through virtual methods,
// which CMemFile replaces with versions working on memory. Open reports failure by returning
// false, while the constructor and the transfer calls throw. Code that takes a CFile reference can
// thus work with either kind.
class CFile {
public:
    // CFile::Open acts on the two access bits, modeCreate and modeNoTruncate; the share, inherit
    // and type flags have no effect there.
    enum OpenFlags : unsigned {
        modeRead = 0x0000, modeWrite = 0x0001, modeReadWrite = 0x0002,
        shareCompat = 0x0000, shareExclusive = 0x0010, shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030, shareDenyNone = 0x0040, modeNoInherit = 0x0080,
        modeCreate = 0x1000, modeNoTruncate = 0x2000, typeText = 0x4000, typeBinary = 0x8000
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };
    static const int hFileNull = -1;

    CFile() = default;
    CFile(const char* fileName, unsigned openFlags);  // throws CFileException on failure
    virtual ~CFile();
    // Two objects holding the same descriptor would both close it, so copying is ruled out.
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    virtual bool Open(const char* fileName, unsigned openFlags, CFileException* error = nullptr);
    virtual void Close();
    virtual void Abort();
    // Nothing to do, because Write passes its data straight to the system without a buffer of its
    // own.
    virtual void Flush() {}
    virtual unsigned Read(void* buffer, unsigned count);
    virtual void Write(const void* buffer, unsigned count);
    virtual ULONGLONG Seek(LONGLONG offset, unsigned from);
    virtual ULONGLONG GetLength() const;
    virtual ULONGLONG GetPosition() const;
    virtual void SetLength(ULONGLONG length);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    bool IsOpen() const { return m_hFile != hFileNull; }
    CString GetFilePath() const { return m_strFileName; }
    CString GetFileName() const;

    int m_hFile = hFileNull;

protected:
    // Kept after Close, so it still names the file in an error thrown from there.
    CString m_strFileName;
};

// Keeps the file contents in memory, either in a block it allocates and enlarges itself or in one
// the caller attached. The contents size never exceeds the capacity, but the position may lie
// beyond both after a Seek.
class CMemFile : public CFile {
public:
    explicit CMemFile(unsigned growBytes = 1024);
    // Over a caller's buffer; with growBytes 0 the file cannot grow past it.
    CMemFile(BYTE* buffer, unsigned size, unsigned growBytes = 0);
    ~CMemFile() override;

    void Attach(BYTE* buffer, unsigned size, unsigned growBytes = 0);
    BYTE* Detach();

    // There is no named file to open, so it returns false and leaves the error argument untouched.
    bool Open(const char*, unsigned, CFileException* = nullptr) override { return false; }
    void Close() override;
    // Drops the contents too, since Close frees an owned block.
    void Abort() override { Close(); }
    unsigned Read(void* buffer, unsigned count) override;
    void Write(const void* buffer, unsigned count) override;
    ULONGLONG Seek(LONGLONG offset, unsigned from) override;
    ULONGLONG GetLength() const override { return m_nFileSize; }
    ULONGLONG GetPosition() const override { return m_nPosition; }
    void SetLength(ULONGLONG length) override;
    // Direct view of the contents (not part of MFC's interface; used by tests and loaders).
    const BYTE* GetData() const { return m_lpBuffer; }

private:
    void Grow(size_t newSize);

    // Step in which capacity rises; 0 means fixed size.
    unsigned m_nGrowBytes;
    size_t m_nPosition = 0;
    // Capacity of the block, while m_nFileSize counts the bytes that are contents.
    size_t m_nBufferSize = 0;
    size_t m_nFileSize = 0;
    BYTE* m_lpBuffer = nullptr;
    // True while the block belongs to this object, which lets Close free it and Grow reallocate
    // it.
    bool m_bAutoDelete = true;
};
