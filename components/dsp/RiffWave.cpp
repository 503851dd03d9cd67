// RIFF WAVE reader.
#include "components/dsp/RiffWave.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/win/resources.h"

// Where the bytes come from: a file, or a copy of a resource.
class CRiffWaveFile::Source {
public:
    // Sources are deleted through this base, and FileSource relies on that to close its
    // descriptor.
    virtual ~Source() {}
    virtual long long Length() const = 0;
    // Reads exactly n bytes at pos; false when they are not all there.
    virtual bool ReadAt(long long pos, void* out, size_t n) = 0;
};

namespace {

class FileSource : public CRiffWaveFile::Source {
public:
    explicit FileSource(int fd, long long length) : m_fd(fd), m_length(length) {}
    ~FileSource() override { close(m_fd); }
    long long Length() const override { return m_length; }
    bool ReadAt(long long pos, void* out, size_t n) override
    {
        // Comparing n with the bytes left avoids a sum that could overflow: with length 100 and
        // pos 96, a request for 8 fails because only 4 remain.
        if (pos < 0 || pos > m_length || (long long)n > m_length - pos) return false;
        BYTE* to = static_cast<BYTE*>(out);
        while (n > 0) {
            // The position is passed with each call, so the descriptor's own offset plays no part;
            // a short read simply continues from the advanced pos.
            const ssize_t got = pread64(m_fd, to, n, pos);
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file ended early, for instance because it shrank after its length was
            // taken at opening.
            if (got <= 0) return false;
            to += got, pos += got, n -= size_t(got);
        }
        return true;
    }

private:
    int m_fd;
    long long m_length;
};

class MemorySource : public CRiffWaveFile::Source {
public:
    MemorySource(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    long long Length() const override { return (long long)m_bytes.size(); }
    bool ReadAt(long long pos, void* out, size_t n) override
    {
        if (pos < 0 || pos > Length() || (long long)n > Length() - pos) return false;
        std::memcpy(out, m_bytes.data() + pos, n);
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;  // the resource's copy
};

// Only regular files: a pipe or a device could block or never end.
std::unique_ptr<CRiffWaveFile::Source> OpenFile(const char* name)
{
    // O_NONBLOCK keeps open itself from waiting on a pipe with no writer; the S_ISREG test below
    // then turns the pipe away.
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat64 st;
    if (fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<CRiffWaveFile::Source>(new FileSource(fd, (long long)st.st_size));
}

// A resource named by its id: "#12" or "12".
const kv::Resource* FindWaveResource(const char* name)
{
    const char* digits = name[0] == '#' ? name + 1 : name;
    // Nine digits at most keep the number within int, so atoi cannot overflow.
    if (!*digits || std::strlen(digits) > 9) return nullptr;
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9') return nullptr;
    const int id = std::atoi(digits);
    if (const kv::Resource* r = kv::FindResource("WAVE", id)) return r;
    return kv::FindResource("WAV", id);
}

// Assembled byte by byte, so neither alignment nor the host's byte order matters: 44 AC 00 00 in
// hex gives 44100.
DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
WORD Le16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

}  // namespace

CRiffWaveFile::CRiffWaveFile() {}

CRiffWaveFile::~CRiffWaveFile() { Close(); }

HRESULT CRiffWaveFile::Fail(const char* why)
{
    m_error = why;
    return E_FAIL;
}

// Tries the name as a file first and as a resource id second, then parses the header and moves to
// the sample data. A null name is refused before Close, so a source already open stays open. When
// parsing fails the source is dropped, and later reads return CO_E_NOTINITIALIZED. The format
// argument is ignored.
HRESULT CRiffWaveFile::Open(const char* name, const CWaveFormat*, int mode)
{
    m_error.Empty();
    if (!name) {
        m_error = "no file name";
        return E_INVALIDARG;
    }
    m_format.clear();
    Close();
    m_mode = mode;
    m_source = OpenFile(name);
    if (!m_source) {
        const kv::Resource* r = FindWaveResource(name);
        if (!r) return Fail("no such file");
        if (!r->data || r->size == 0) return Fail("the resource is empty");
        m_source.reset(new MemorySource(r->data, r->size));
    }
    HRESULT result = ReadHeader();
    if (result != S_OK) {
        m_source.reset();
        return result;
    }
    result = ResetFile();
    if (result == S_OK)
        m_dataSize = m_dataLeft;
    else
        m_source.reset();
    return result;
}

// Walks the chunks from one header to the next and returns the position of the matching header, so
// the contents start 8 bytes further on. The size is handed back as declared, without a check that
// so many bytes exist; callers do that. Returns -1 when no chunk matches or a header cannot be
// read.
long long CRiffWaveFile::FindChunk(const char* id, long long from, long long end, DWORD* size)
{
    long long pos = from;
    BYTE header[8];
    while (pos + 8 <= end) {
        if (!m_source->ReadAt(pos, header, 8)) return -1;
        const DWORD n = Le32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *size = n;
            return pos;
        }
        // Chunks keep an even length: an odd one is followed by a pad byte.
        pos += 8 + (long long)n + (n & 1);
    }
    return -1;
}

HRESULT CRiffWaveFile::ReadHeader()
{
    m_format.clear();
    m_fields = CWaveFormat();
    if (!m_source) return CO_E_NOTINITIALIZED;
    const long long length = m_source->Length();
    BYTE riff[12];
    if (!m_source->ReadAt(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return Fail("not a RIFF WAVE file");
    // The RIFF size leaves out the first 8 bytes, so a size of 36 ends at 44. A size larger than
    // the file is cut to the file's length.
    m_riffEnd = std::min(length, 8 + (long long)Le32(riff + 4));

    DWORD fmtSize = 0;
    const long long fmt = FindChunk("fmt ", 12, m_riffEnd, &fmtSize);
    if (fmt < 0) return Fail("no \"fmt \" chunk");
    if (fmtSize < 16) return Fail("the \"fmt \" chunk is shorter than 16 bytes");
    const long long fmtEnd = fmt + 8 + (long long)fmtSize;
    if (fmtEnd > length) return Fail("the file ends inside its \"fmt \" chunk");
    BYTE head[18] = {};
    if (!m_source->ReadAt(fmt + 8, head, 16)) return Fail("the file ends inside its \"fmt \" chunk");
    WORD extra = 0;
    // PCM needs no extra bytes, so any size field in its chunk is ignored and extra stays 0.
    if (Le16(head) != kFormatPcm && fmtSize >= 18) {
        // The extra bytes are those the chunk says it holds: at most its own length.
        if (!m_source->ReadAt(fmt + 24, head + 16, 2)) return Fail("the file ends inside its \"fmt \" chunk");
        extra = Le16(head + 16);
        // The subtraction cannot wrap, since fmtSize is at least 18 here. A chunk of 40 bytes may
        // declare up to 22 extra ones.
        if (extra > fmtSize - 18) return Fail("the \"fmt \" chunk is shorter than its extra size says");
    }
    // The record has the same layout for every file: 16 common bytes, a 2-byte extra size, then
    // the extra bytes. A 16-byte chunk therefore gives 18 bytes ending in a zero size.
    std::vector<BYTE> record(18 + size_t(extra));
    std::memcpy(record.data(), head, 16);
    record[16] = BYTE(extra & 0xFF);
    record[17] = BYTE(extra >> 8);
    if (extra > 0 && !m_source->ReadAt(fmt + 26, record.data() + 18, extra))
        return Fail("the file ends inside its \"fmt \" chunk");
    // Swapped in only after the last read has succeeded, so a failed header leaves m_format empty.
    m_format.swap(record);
    m_fields.formatTag = Le16(head);
    m_fields.channels = Le16(head + 2);
    m_fields.samplesPerSec = Le32(head + 4);
    m_fields.avgBytesPerSec = Le32(head + 8);
    m_fields.blockAlign = Le16(head + 12);
    m_fields.bitsPerSample = Le16(head + 14);
    m_fields.extraSize = extra;
    return S_OK;
}

// Finds the sample data and rewinds to its first byte, so it can be called again to read from the
// start. It needs m_riffEnd from ReadHeader. The search begins again at offset 12, which also
// finds a data chunk placed before the format chunk.
HRESULT CRiffWaveFile::ResetFile()
{
    if (!m_source) return CO_E_NOTINITIALIZED;
    DWORD size = 0;
    const long long data = FindChunk("data", 12, m_riffEnd, &size);
    if (data < 0) return Fail("no \"data\" chunk");
    m_dataStart = data + 8;
    m_declaredDataSize = size;
    // Limits the data to what the file holds: if 1000 bytes are declared and 600 follow the
    // header, 600 can be read. The declared figure is kept separately.
    const long long present = std::max(0LL, std::min((long long)size, m_source->Length() - m_dataStart));
    m_dataLeft = DWORD(present);
    m_readPos = m_dataStart;
    return S_OK;
}

// Hands out the next bytes of the data chunk, cut to what is left. At the end it still returns
// S_OK, with a count of 0. After a failed read the count is 0 and the position has not moved.
HRESULT CRiffWaveFile::Read(BYTE* buffer, UINT n, UINT* got)
{
    if (!m_source) return CO_E_NOTINITIALIZED;
    if (!buffer || !got) return E_INVALIDARG;
    *got = 0;
    n = std::min<UINT>(n, m_dataLeft);
    if (n > 0 && !m_source->ReadAt(m_readPos, buffer, n)) return Fail("the file could not be read");
    m_readPos += n;
    m_dataLeft -= n;
    *got = n;
    return S_OK;
}

// Can be called repeatedly, and the destructor uses it too. The parsed format is left in place;
// Open clears it.
HRESULT CRiffWaveFile::Close()
{
    m_source.reset();
    m_dataLeft = m_dataSize = m_declaredDataSize = 0;
    return S_OK;
}
