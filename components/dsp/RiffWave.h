#pragma once
// CRiffWaveFile: reads a RIFF WAVE sound file, or a wave stored as a resource of the library:
// checks its header, keeps a copy of its format record and reads the bytes of its "data" chunk.
//
// The file is outside input. Every chunk size is checked against the file before it is used:
// nothing is read outside the file, and nothing is allocated beyond what the file holds (the
// format record is at most its chunk, the data is read in the caller's buffer). A "data" chunk
// that claims more bytes than the file holds gives the bytes that are there (IsTruncated).
#include <memory>
#include <vector>
#include "platform/mfc/afx.h"

#ifndef S_OK
typedef LONG HRESULT;
#define S_OK ((HRESULT)0)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_FAIL ((HRESULT)0x80004005L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#endif

// The fields of the standard wave format record (its first 18 bytes).
struct CWaveFormat {
    WORD formatTag = 0;
    WORD channels = 0;
    DWORD samplesPerSec = 0;
    DWORD avgBytesPerSec = 0;
    WORD blockAlign = 0;
    WORD bitsPerSample = 0;
    WORD extraSize = 0;
};

class CRiffWaveFile {
public:
    enum { kModeRead = 1 };
    enum : WORD { kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE };

    CRiffWaveFile();
    ~CRiffWaveFile();
    CRiffWaveFile(const CRiffWaveFile&) = delete;
    CRiffWaveFile& operator=(const CRiffWaveFile&) = delete;

    // Opens name for reading (mode 1; format is not used then): a regular file, else a "WAVE"
    // and then a "WAV" resource whose id the name gives ("#12" or "12"). Reads the header and
    // finds the data. E_INVALIDARG for a null name, E_FAIL when there is no such file or
    // resource or the file is no usable wave file (GetError says why).
    HRESULT Open(const char* name, const CWaveFormat* format, int mode);
    // The "RIFF" chunk of form "WAVE" and its "fmt " chunk (at least 16 bytes): the format
    // record is copied, 18 bytes with an extra size of 0 for PCM, else the 16 bytes, the extra
    // size and the extra bytes the chunk holds.
    HRESULT ReadHeader();
    // Back to the start of the "data" chunk; CO_E_NOTINITIALIZED without an open file.
    HRESULT ResetFile();
    // Bytes of the "data" chunk that the file holds.
    DWORD GetSize() const { return m_dataSize; }
    // Copies up to n of the bytes left in the "data" chunk; *got tells how many.
    HRESULT Read(BYTE* buffer, UINT n, UINT* got);
    HRESULT Close();

    // The format record (18 + extra size bytes), null before a header was read.
    const BYTE* GetFormatRecord() const { return m_format.empty() ? nullptr : m_format.data(); }
    int GetFormatRecordSize() const { return int(m_format.size()); }
    const CWaveFormat& GetFormat() const { return m_fields; }
    // The "data" chunk claims more bytes than the file holds.
    bool IsTruncated() const { return m_declaredDataSize > m_dataSize; }
    DWORD GetDeclaredDataSize() const { return m_declaredDataSize; }
    // Why the last operation failed, in words.
    const CString& GetError() const { return m_error; }

    class Source;

private:
    HRESULT Fail(const char* why);
    // The chunk with that id among the chunks in [from, end): its header's offset, or -1.
    long long FindChunk(const char* id, long long from, long long end, DWORD* size);

    std::unique_ptr<Source> m_source;
    std::vector<BYTE> m_format;
    CWaveFormat m_fields;
    long long m_riffEnd = 0;    // end of the RIFF chunk within the file
    long long m_dataStart = 0;  // first byte of the "data" chunk's contents
    long long m_readPos = 0;    // where the next Read starts
    DWORD m_dataLeft = 0;       // bytes of the data not yet read
    DWORD m_dataSize = 0;
    DWORD m_declaredDataSize = 0;
    int m_mode = 0;
    CString m_error;
};
