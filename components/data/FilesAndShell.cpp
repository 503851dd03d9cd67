// Text Load, Text Save, Find Files and Shell Execute, and their registration.
#include "components/data/FilesAndShell.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include "engine/Globals.h"
#include "platform/mfc/filefind.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/win/process.h"
#include "platform/base/ourthread.h"

using namespace kvdata;

namespace {
const TypeText kTexts[] = {
    {288, "Text Load", "Loads a text file from the specified path"},
    {287, "Text Save", "Saves a text file with specified path and content"},
    {286, "Shell Execute", "Executes a program given a path and optional parameters"},
    {271, "Find Files", "Find all files in the specified folder."},
};
}  // namespace

// ---- Text Load ----

namespace {
enum class ReadResult { kRead, kUnreadable, kTooLong };

// Reads the regular file at `path` as text: every line, its end "\r\n" or "\n", followed by
// "\r\n"; a lone '\r' stays. Unreadable when the file is not a regular file (a device or a
// FIFO would never end, or block the opening) or cannot be read to its end; too long when its text
// would be longer than `limit`: that is known as soon as it is read, not at the end of a line.
ReadResult ReadTextFile(const char* path, size_t limit, std::string* text) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_LARGEFILE);
    if (fd < 0) return ReadResult::kUnreadable;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat64 st;
    if (fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::kUnreadable;
    // Every byte of the file stays in the text.
    if (uint64_t(st.st_size) > limit) return ReadResult::kTooLong;
    std::string out;
    std::vector<char> buf(65536);
    bool cr = false;  // a '\r' that may begin a "\r\n"
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::kUnreadable;
        if (n == 0) break;
        for (ssize_t i = 0; i < n; i++) {
            const char c = buf[size_t(i)];
            if (cr && c != '\n') out += '\r';
            cr = c == '\r';
            if (c == '\n') out += "\r\n";
            else if (!cr) out += c;
        }
        if (out.size() > limit) return ReadResult::kTooLong;
    }
    if (cr) out += '\r';
    if (!out.empty() && out.back() != '\n') out += "\r\n";  // a last line without its end
    if (out.size() > limit) return ReadResult::kTooLong;
    *text = std::move(out);
    return ReadResult::kRead;
}

// The text of the file with every line ended by "\r\n"; false when it cannot be read whole. A
// file over the bound is reported (this runs without the engine lock; the message does not need it).
bool ReadTextFile(const CString& path, CString& text) {
    std::string read;
    ReadResult result;
    try {
        result = ReadTextFile(path, size_t(CInstTextLoad::kMaxTextBytes), &read);
        if (result == ReadResult::kRead) text = CString(std::move(read));
    } catch (const std::bad_alloc&) {
        result = ReadResult::kTooLong;
    }
    if (result == ReadResult::kTooLong) {
        CString message;
        message.Format("Text Load: the text of \"%s\" is longer than %d bytes (64 MiB); the file was not loaded.",
                       path.GetString(), CInstTextLoad::kMaxTextBytes);
        MessageBox(nullptr, message, "Text Load", MB_OK | MB_ICONWARNING);
    }
    return result == ReadResult::kRead;
}
}  // namespace

CInstTextLoad::~CInstTextLoad() {
    m_wait.Close();
    m_worker.Close();
}

void CInstTextLoad::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 1) return;
    const CString path = InString(this, 0, NextId());
    // An audio thread does not wait for the file: the worker reads it and the text comes into
    // the design under the lock. Any other thread reads it without the lock.
    if (!CDesignWait::CanWait()) {
        m_worker.Post("Text Load", [this, path](CGraphEntry&) -> CGraphWorker::Delivery {
            CString text;
            if (!ReadTextFile(path, text)) return nullptr;
            return [this, text = std::move(text)]() mutable { Loaded(std::move(text)); };
        });
        return;
    }
    CString text;
    bool read = false;
    // The read touches nothing of the component, which may go meanwhile.
    if (m_wait.Run(m_pSynth, [&path, &text, &read] { read = ReadTextFile(path, text); }) && read)
        Loaded(std::move(text));
}

// Under the engine lock: the text read without it is moved in, not copied (a file of tens of
// megabytes would hold every other instance's process call for the copy).
void CInstTextLoad::Loaded(CString&& text) {
    m_text = std::move(text);
    Fire(this, 0, NextId());
    Fire(this, 1, NextId());
}

CString* CInstTextLoad::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_text;
    return result;
}

// ---- Text Save ----

namespace {
// Makes `path` a regular file that holds the `size` bytes at `data` and nothing else. False when
// it is something else (a FIFO would block the opening until a reader comes, a device takes the
// bytes somewhere that is not a file) or the bytes are not written whole (a full disk).
bool WriteTextFile(const char* path, const char* data, size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_LARGEFILE, 0666);
    if (fd < 0) return false;
    struct stat64 st;
    bool ok = fstat64(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate64(fd, 0) == 0;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    return ::close(fd) == 0 && ok;
}
}  // namespace

void CInstTextSave::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 2) return;
    const CString text = InString(this, 0, NextId());
    const CString path = InString(this, 1, NextId());
    if (WriteTextFile(path, text.GetString(), size_t(text.GetLength()))) Fire(this, 0, NextId());
}

// ---- Find Files ----

void CInstFindFiles::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 1) return;
    const CString filter = InString(this, 0, NextId());
    m_names.RemoveAll();
    CFileFind finder;
    for (bool more = finder.FindFile(filter); more;) {
        more = finder.FindNextFile();
        m_names.Add(finder.GetFileName());
    }
    Fire(this, 0, NextId());
    Fire(this, 1, NextId());
    Fire(this, 2, NextId());
}

CString* CInstFindFiles::R2L_GetString(CString* result, int, int out, CInstBase*) {
    result->Empty();
    if (ConnIndex(out) != 0) return result;
    for (int k = 0; k < int(m_names.GetSize()); k++) {
        *result += m_names[k];
        *result += "\r\n";
    }
    return result;
}

// ---- Shell Execute ----

namespace {
void ReportShell(const CString& text) { MessageBox(nullptr, text, "Shell Execute", MB_OK | MB_ICONERROR); }

// Waits for the program, reading and dropping its output, and fires Done once it has ended.
// When the component goes first, the program is ended.
void WaitForProgram(std::shared_ptr<CGraphEntry> entry, std::unique_ptr<kv::ChildProcess> child,
                    CInstShellExecute* owner) {
    bool ended = false;
    while (!(ended = child->Wait(20)) && !entry->IsClosed()) {
    }
    if (ended) entry->Enter([owner] { Fire(owner, 0, owner->NextId()); });
    else child->Kill();
    child.reset();
    entry->End();
}
}  // namespace

CInstShellExecute::~CInstShellExecute() { m_entry->Close(); }

void CInstShellExecute::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 2) return;
    CString path = InString(this, 0, NextId());
    const CString args = InString(this, 1, NextId());
    // The command line a Windows program would get: the path, one blank, the arguments.
    if (path.GetLength() + 1 + args.GetLength() > kMaxCommandLine) {
        CString text;
        text.Format("Shell Execute: the command line is longer than %d characters; nothing was started.",
                    kMaxCommandLine);
        ReportShell(text);
        return;
    }
    std::vector<std::string> argv = kv::SplitCommandLine(args);
    // A quoted path names the program without its quotes; without a path the first argument
    // is the program, as in a command line.
    if (path.GetLength() >= 2 && path[0] == '"' && path[path.GetLength() - 1] == '"')
        path = path.Mid(1, path.GetLength() - 2);
    std::string program = path.str();
    if (program.empty() && !argv.empty()) {
        program = argv.front();
        argv.erase(argv.begin());
    }
    auto child = std::make_unique<kv::ChildProcess>();
    if (program.empty() || !child->Start(program, argv)) {
        CString text;
        text.Format("Shell Execute could not start \"%s\": %s", program.c_str(),
                    program.empty() ? "no program given" : child->Error().c_str());
        ReportShell(text);
        return;
    }
    if (!m_entry->Begin()) return;  // the child is ended with its object
    try {
        kv::KeepModuleLoaded();  // the program may outlive every instance, and its waiter with it
        kv::StartOurThread(WaitForProgram, m_entry, std::move(child), this).detach();
    } catch (const std::system_error&) {
        m_entry->End();
        ReportShell("Shell Execute: no thread could be started to wait for the program.");
    }
}

// ---- registration ----

namespace {
const ClassRow kClasses[] = {
    {288, Make<CInstTextLoad>}, {287, Make<CInstTextSave>}, {286, Make<CInstShellExecute>},
    {271, Make<CInstFindFiles>},
};
}  // namespace

KV_DATA_GROUP_REGISTRAR(RegisterFileComponents, kClasses, kTexts)
