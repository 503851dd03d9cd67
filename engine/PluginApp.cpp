/*
 * Appends named data blocks to a copy of a template file, and reads such blocks back from the
 * module's own file. The data comes first, then a table, then a count and a signature at the very
 * end, so the reader finds its way backwards from the end of the file. StoreModulePath has to run
 * before LoadAppendedData, which opens the stored path, checks the table and turns a ".vst" entry
 * into the in-memory design g_pPluginFile. InstallPluginDesign replaces that design with a freshly
 * saved module, and CopyPluginFile hands out its bytes.
 */
#include "engine/PluginApp.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "engine/InstCustom.h"
#include "engine/PluginHeader.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/win/shellcopy.h"

char g_szModulePath[MAX_PATH];
// Set once loading has been tried, even if it failed. From then on the load is not repeated and
// the stored path stays as it is.
BYTE g_bAppendedDataLoaded = 0;
// Owned here: whoever replaces it deletes the former file first. Null means that there is no
// design.
CMemFile* g_pPluginFile = nullptr;

namespace {
const char kMagic[4] = {'R', 'V', 'L', 'Q'};
const unsigned kCopyChunk = 1000;

// Hosts call the entry from several threads at once: the appended data is read once, and the
// shared in-memory design file is read by one thread at a time.
std::mutex& AppendedDataMutex() {
    static std::mutex m;
    return m;
}

// Puts the number together from its lowest byte up, whatever the machine's own order: bytes 1, 2,
// 0, 0 give 1 + 2 * 256 = 513. A short read throws, so callers handle it in the same catch as
// other file errors.
DWORD ReadU32At(CFile& f, ULONGLONG at) {
    BYTE b[4];
    f.Seek(LONGLONG(at), CFile::begin);
    if (f.Read(b, 4) != 4) AfxThrowFileException(CFileException::endOfFile);
    return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
}

void WriteU32(CFile& f, DWORD v) {
    BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    f.Write(b, 4);
}
}  // namespace

CString GetModulePath() { return CString(g_szModulePath); }

void StoreModulePath() {
    if (g_bAppendedDataLoaded) return;
    CString path = kv::GetModulePath();
    strncpy(g_szModulePath, path, MAX_PATH - 1);
    // strncpy writes no terminator when the path fills the space, so the last byte is set by hand.
    g_szModulePath[MAX_PATH - 1] = 0;
}

// ---- writer ----

void CFileBundle::Reset() {
    for (CFileBundleEntry& e : m_entries) e = CFileBundleEntry();
    m_count = 0;
}

// Just the pointer and the present length are kept. The source must stay open until AppendToCopy
// has run, and must stand at its first byte by then, because the copying reads from the current
// position.
bool CFileBundle::AddEntry(CFile* source, const char* name) {
    if (m_count >= kBundleMaxEntries || !source) return false;
    CFileBundleEntry& e = m_entries[m_count++];
    e.m_pSource = source;
    e.m_name = name;
    e.m_size = DWORD(source->GetLength());
    e.m_offset = 0;
    return true;
}

int CFileBundle::AppendToCopy(const char* templatePath, const char* targetPath) {
    if (m_count == 0) return kBundleNothingToDo;
    if (kv::ShellCopyFile(templatePath, targetPath) != 0) return kBundleNotCopied;
    CFile out;
    if (!out.Open(targetPath, CFile::modeWrite | CFile::shareDenyNone)) return kBundleWriteError;
    int result;
    try {
        // Writing starts behind the template's own content, which makes the recorded offsets count
        // from the start of the whole file.
        out.SeekToEnd();
        result = WriteEntries(out);
        // Closing can still fail while data is being written out, so it belongs inside the try.
        out.Close();
    } catch (CFileException* e) {
        e->Delete();
        result = kBundleWriteError;
    }
    return result;
}

int CFileBundle::WriteEntries(CFile& out) {
    try {
        std::vector<BYTE> chunk(kCopyChunk);
        for (int i = 0; i < m_count; ++i) {
            CFileBundleEntry& e = m_entries[i];
            e.m_offset = DWORD(out.GetPosition());
            for (DWORD written = 0; written < e.m_size;) {
                unsigned n = e.m_pSource->Read(chunk.data(), kCopyChunk);
                // A source shorter than its recorded size would otherwise never finish.
                if (n == 0) return kBundleWriteError;
                out.Write(chunk.data(), n);
                written += n;
            }
        }
        // The name's length follows the name because the reader comes from the end and must know
        // the length before it can find the name. An entry named "a.vst" takes 4 + 4 + 5 + 4 = 17
        // bytes.
        for (int i = 0; i < m_count; ++i) {
            const CFileBundleEntry& e = m_entries[i];
            WriteU32(out, e.m_offset);
            WriteU32(out, e.m_size);
            out.Write(e.m_name.GetString(), unsigned(e.m_name.GetLength()));
            WriteU32(out, DWORD(e.m_name.GetLength()));
        }
        WriteU32(out, DWORD(m_count));
        out.Write(kMagic, 4);
    } catch (CFileException* e) {
        e->Delete();
        return kBundleWriteError;
    }
    return kBundleSuccess;
}

// ---- reader ----

void CPluginApp::ResetTable() {
    for (CFileBundleEntry& e : m_entries) e = CFileBundleEntry();
    m_count = 0;
}

// m_count is set after every entry has passed its checks, so any failure leaves it at 0.
int CPluginApp::ReadTable(const char* path) {
    ResetTable();
    CFile f;
    if (!f.Open(path, CFile::modeRead | CFile::shareDenyNone)) return kBundleNotReadable;
    try {
        ULONGLONG end = f.GetLength();
        // Without this test, end - 8 would wrap round to a huge unsigned position.
        if (end < 8) return kBundleBadSignature;
        char magic[4];
        f.Seek(LONGLONG(end - 4), CFile::begin);
        if (f.Read(magic, 4) != 4 || memcmp(magic, kMagic, 4) != 0) return kBundleBadSignature;
        DWORD n = ReadU32At(f, end - 8);
        if (n == 0) return kBundleNothingToDo;
        // A trailer beyond the format's limits, or pointing outside the file, is damaged:
        // it is reported like a missing signature and nothing of it is kept.
        if (n > DWORD(kBundleMaxEntries)) return kBundleBadSignature;
        // c counts the bytes already used, seen from the end, starting with the count and
        // signature. For one entry with a name of 5 bytes, the length is read at end - 12, the
        // name at end - 17, the size at end - 21 and the offset at end - 25.
        ULONGLONG c = 8;
        // The entry written last lies nearest the end, so the index runs down to restore the
        // written order.
        for (int i = int(n) - 1; i >= 0; --i) {
            if (c + 12 > end) return kBundleBadSignature;
            DWORD len = ReadU32At(f, end - (c + 4));
            if (len > DWORD(kBundleMaxNameLength) || c + 12 + len > end) return kBundleBadSignature;
            c += ULONGLONG(len) + 4;
            CString name;
            f.Seek(LONGLONG(end - c), CFile::begin);
            if (len && f.Read(name.GetBufferSetLength(int(len)), len) != len) return kBundleBadSignature;
            c += 4;
            DWORD size = ReadU32At(f, end - c);
            c += 4;
            DWORD offset = ReadU32At(f, end - c);
            // The data must end before this entry's own table record. The sum is made in 64 bits,
            // since two large 32-bit values could wrap and pass the test.
            if (ULONGLONG(offset) + size > end - c) return kBundleBadSignature;
            m_entries[i].m_name = name;
            m_entries[i].m_size = size;
            m_entries[i].m_offset = offset;
        }
        m_count = int(n);
        f.Close();
    } catch (CFileException* e) {
        e->Delete();
        ResetTable();
        return kBundleNotReadable;
    }
    return kBundleSuccess;
}

void CPluginApp::ExtractEntry(CFile& file, int index) {
    const CFileBundleEntry& e = m_entries[index];
    std::vector<BYTE> bytes(e.m_size);
    file.Seek(LONGLONG(e.m_offset), CFile::begin);
    if (e.m_size && file.Read(bytes.data(), e.m_size) != e.m_size) AfxThrowFileException(CFileException::endOfFile);
    // The comparison minds upper and lower case, so ".VST" is passed over. The bytes are read
    // before this test, so an unreadable entry of any name ends the extraction.
    if (e.m_name.GetLength() < 4 || e.m_name.Right(4) != ".vst") return;
    CMemFile* mem = new CMemFile(1024);
    if (e.m_size) mem->Write(bytes.data(), e.m_size);
    mem->SeekToBegin();
    delete g_pPluginFile;
    g_pPluginFile = mem;
}

void InstallPluginDesign(const CPluginHeader& header, CInstCustom& module) {
    CMemFile* file = new CMemFile(1024);
    CArchive ar(file, CArchive::store, 4096);
    header.Write(ar);
    module.Save(ar);
    // Closing the archive flushes its buffer into the file, so this must happen before the file
    // becomes the shared design.
    ar.Close();
    delete g_pPluginFile;
    g_pPluginFile = file;
}

int CPluginApp::ExtractAll() {
    int result = ReadTable(GetModulePath());
    if (result != kBundleSuccess) return result;
    CFile f;
    if (!f.Open(GetModulePath(), CFile::modeRead | CFile::shareDenyNone)) return kBundleNotReopened;
    try {
        // Each ".vst" entry replaces the one before it, so going downwards lets the one with the
        // lowest index win.
        for (int i = m_count - 1; i >= 0; --i) ExtractEntry(f, i);
    } catch (CFileException* e) {
        e->Delete();
        // Drops a design that may already have been taken from another entry, so a failed
        // extraction leaves none.
        delete g_pPluginFile;
        g_pPluginFile = nullptr;
        return kBundleNotReadable;
    }
    return kBundleSuccess;
}

void CPluginApp::LoadAppendedData() {
    std::lock_guard<std::mutex> lock(AppendedDataMutex());
    if (g_bAppendedDataLoaded) return;
    // The design read from the file lives as long as the library.
    kv::FreeAtModuleEnd([] {
        delete g_pPluginFile;
        g_pPluginFile = nullptr;
    });
    // This first reading serves the messages; ExtractAll reads the table again for itself.
    int result = ReadTable(GetModulePath());
    if (result == kBundleBadSignature) AfxMessageBox("Invalid signature", MB_OK);
    if (result == kBundleNothingToDo) AfxMessageBox("Nothing to do", MB_OK);
    ExtractAll();
    // Set last and under the lock, so a thread that waited finds the loading finished.
    g_bAppendedDataLoaded = 1;
}

// Returns false without a design, above 2 GB or after a short read; an empty design gives true and
// no bytes. The file has one shared position, so it is rewound before the read and again after it.
bool CopyPluginFile(std::vector<BYTE>& bytes) {
    std::lock_guard<std::mutex> lock(AppendedDataMutex());
    bytes.clear();
    if (!g_pPluginFile) return false;
    const ULONGLONG length = g_pPluginFile->GetLength();
    if (length > ULONGLONG(0x7FFFFFFF)) return false;
    bytes.resize(size_t(length));
    g_pPluginFile->SeekToBegin();
    const UINT got = bytes.empty() ? 0 : g_pPluginFile->Read(bytes.data(), UINT(length));
    g_pPluginFile->SeekToBegin();
    return got == bytes.size();
}
