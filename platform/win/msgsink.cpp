#include "platform/win/msgsink.h"

#include "platform/win/modulepath.h"
#include "platform/win/msgpresenter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
// The record keeps the latest texts; a text that comes again right after itself is kept once,
// with its count.
const size_t kMaxRecords = 1000;
// Lines waiting for the writer; more are counted and dropped (stderr may be a pipe nobody reads).
const size_t kMaxWaiting = 256;
// Messages() lists a repeated text at most this many times.
const int kMaxListed = 1000;

struct Sink {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<kv::MessageRecord> record;
    std::deque<std::string> waiting;
    long dropped = 0;
    bool quiet = false;
    bool writerRunning = false;
    bool writing = false;
    bool stopping = false;
    // Kept to be joined at the end: the writer's last instructions are this library's code,
    // which an unload unmaps.
    std::thread writer;
};

// The sink once made; it is made by the first message, so a library that never raises one
// has none.
std::atomic<Sink*> g_made{nullptr};

// Never destroyed at exit: a thread may raise a message while the process ends. A plug-in
// library frees it when it is unloaded, after WriterStop below has stopped its writer.
Sink& TheSink() {
    static Sink* sink = [] {
        Sink* made = g_made = new Sink;
        kv::FreeAtModuleEnd([] {
            Sink* s = g_made.exchange(nullptr);
            // A writer stuck on a full pipe keeps its sink.
            if (s && !s->writer.joinable()) delete s;
        });
        return made;
    }();
    return *sink;
}

std::string Line(const kv::MessageRecord& r, int count) {
    std::string line = "[" + (r.caption.empty() ? std::string("Korvalumen") : r.caption) + "] " + r.text;
    if (count > 1) {
        // Not std::to_string: its digit table would keep a plug-in library from ever unloading.
        char times[32];
        snprintf(times, sizeof times, " (%d times)", count);
        line += times;
    }
    return line + "\n";
}

// Writes the waiting lines to stderr, so that the thread that raises a message (the audio
// thread among them) never waits for stderr.
void WriterMain() {
    Sink& s = TheSink();
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.wake.wait(hold, [&] { return !s.waiting.empty() || s.stopping; });
        if (s.waiting.empty()) break;
        std::deque<std::string> lines;
        lines.swap(s.waiting);
        const long dropped = s.dropped;
        s.dropped = 0;
        s.writing = true;
        hold.unlock();
        for (const std::string& line : lines) fputs(line.c_str(), stderr);
        if (dropped > 0) fprintf(stderr, "[Korvalumen] %ld more messages were not written\n", dropped);
        fflush(stderr);
        hold.lock();
        s.writing = false;
        s.wake.notify_all();
    }
    s.writerRunning = false;
    s.wake.notify_all();
}

// Called with the sink's lock held.
void Write(Sink& s, std::string line) {
    if (s.waiting.size() >= kMaxWaiting) {
        s.dropped++;
        return;
    }
    s.waiting.push_back(std::move(line));
    if (!s.writerRunning && !s.stopping) {
        try {
            s.writer = std::thread(WriterMain);
            s.writerRunning = true;
        } catch (const std::system_error&) {
            // No writer: the lines wait for the flush at the end.
        }
    }
    s.wake.notify_all();
}

// At the end of the process (or when the library is unloaded) the writer is stopped and what
// still waits is written here; a writer stuck on a full pipe is not waited for long.
struct WriterStop {
    ~WriterStop() {
        // Without a message there is nothing to stop, and a sink made here would be left behind
        // at every unload of a plug-in library.
        Sink* made = g_made.load();
        if (!made) return;
        Sink& s = *made;
        std::unique_lock<std::mutex> hold(s.lock);
        s.stopping = true;
        s.wake.notify_all();
        // A writer stuck on a full pipe is left as it is (the sink is never destroyed, so its
        // thread object is not either).
        if (!s.wake.wait_for(hold, std::chrono::seconds(2), [&] { return !s.writerRunning; })) return;
        if (s.writer.joinable()) {
            hold.unlock();
            s.writer.join();
            hold.lock();
        }
        for (const std::string& line : s.waiting) fputs(line.c_str(), stderr);
        s.waiting.clear();
        fflush(stderr);
        // The sink itself stays until the library's end (see TheSink), the texts it kept go.
        s.record.clear();
        s.record.shrink_to_fit();
    }
} g_writerStop;
}  // namespace

namespace kv {
int MessageSink::Show(const char* text, const char* caption, unsigned type) {
    Note(text, caption, type);
    unsigned buttons = type & 0xF;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

void MessageSink::Note(const char* text, const char* caption, unsigned type) {
    Sink& s = TheSink();
    std::lock_guard<std::mutex> hold(s.lock);
    const char* t = text ? text : "";
    const char* c = caption ? caption : "";
    if (!s.record.empty()) {
        MessageRecord& last = s.record.back();
        if (last.type == type && last.text == t && last.caption == c) {
            if (last.count < 0x7FFFFFFF) last.count++;
            return;
        }
        // The run of the last text has ended: its count is written once.
        if (last.count > 1 && !s.quiet) Write(s, Line(last, last.count));
    }
    if (s.record.size() >= kMaxRecords) s.record.pop_front();
    s.record.push_back(MessageRecord{t, c, type});
    if (!s.quiet) Write(s, Line(s.record.back(), 1));
}

std::vector<std::string> MessageSink::Messages() {
    Sink& s = TheSink();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<std::string> texts;
    for (const MessageRecord& r : s.record)
        for (int k = 0; k < r.count && k < kMaxListed; k++) texts.push_back(r.text);
    return texts;
}

std::vector<MessageRecord> MessageSink::Records() {
    Sink& s = TheSink();
    std::lock_guard<std::mutex> hold(s.lock);
    return std::vector<MessageRecord>(s.record.begin(), s.record.end());
}

void MessageSink::Clear() {
    Sink& s = TheSink();
    std::lock_guard<std::mutex> hold(s.lock);
    s.record.clear();
}

void MessageSink::SetQuiet(bool quiet) {
    Sink& s = TheSink();
    std::lock_guard<std::mutex> hold(s.lock);
    s.quiet = quiet;
}

bool MessageSink::Flush(int ms) {
    Sink& s = TheSink();
    std::unique_lock<std::mutex> hold(s.lock);
    return s.wake.wait_for(hold, std::chrono::milliseconds(ms),
                           [&] { return s.waiting.empty() && !s.writing; });
}
}  // namespace kv

int AfxMessageBox(const char* text, unsigned type, unsigned) {
    return kv::PresentMessage(text, nullptr, type, kv::MessageSink::Show(text, nullptr, type));
}
int MessageBox(void*, const char* text, const char* caption, unsigned type) {
    return kv::PresentMessage(text, caption, type, kv::MessageSink::Show(text, caption, type));
}
