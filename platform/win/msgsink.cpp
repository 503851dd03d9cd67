#include "platform/win/msgsink.h"

#include "platform/win/forks.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgpresenter.h"
#include "platform/base/ourthread.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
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

// Never destroyed at exit: a thread may raise a message while the process ends. Made by the first
// message, so a library that never raises one has none; a plug-in library frees it when it is
// unloaded, after WriterStop below has stopped its writer.
struct FreedSink : Sink {
    bool KeepAtUnload() const { return writer.joinable(); }
};
kv::FreedAtUnload<FreedSink> g_sink;

void HoldSinkOverForks();

Sink& TheSink() {
    static const bool held = (HoldSinkOverForks(), true);
    (void)held;
    return g_sink.Get();
}

// A fork takes the sink's lock. The child forgets the parent's writer (a new one starts with its
// next message; its exit joins none) and the lines waiting for it (the parent writes them), and
// makes the condition anew (the parent's waiters will never leave it).
kv::ForkHold g_atFork{
    kv::kForkLeafLock, [] { g_sink->lock.lock(); }, [] { g_sink->lock.unlock(); },
    [] {
        Sink& s = g_sink.Get();
        new (&s.writer) std::thread();  // not ended: it is not there
        s.writerRunning = false;
        s.writing = false;
        s.waiting.clear();
        s.dropped = 0;
        new (&s.wake) std::condition_variable();
        s.lock.unlock();
    }};

void HoldSinkOverForks() { kv::HoldOverForks(&g_atFork); }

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

// How long one wait for room in stderr lasts before the writer looks whether it is to stop.
const int kPollMs = 50;
// Once stopping, how long the writer waits for room before it gives up what is left.
const int kStopPatienceMs = 200;

// Writes text to stderr without ever blocking for long: a piece of at most PIPE_BUF bytes goes
// only when poll finds room for it (a pipe then takes it whole), and while there is none the
// writer waits in short steps, looking at `stopping`. False when it gave up (stopping, and no
// room for kStopPatienceMs, or stderr failed): the rest of the text is not written.
bool WriteOut(Sink& s, const std::string& text) {
    size_t done = 0;
    int waited = 0;
    while (done < text.size()) {
        pollfd fd{2, POLLOUT, 0};
        const int ready = poll(&fd, 1, kPollMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (ready > 0 && !(fd.revents & POLLOUT))) return false;  // closed, or an error
        if (ready == 0) {
            bool stopping;
            {
                std::lock_guard<std::mutex> hold(s.lock);
                stopping = s.stopping;
            }
            if (!stopping) continue;
            waited += kPollMs;
            if (waited >= kStopPatienceMs) return false;
            continue;
        }
        const ssize_t n = write(2, text.data() + done, std::min<size_t>(text.size() - done, PIPE_BUF));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        done += size_t(n);
        waited = 0;
    }
    return true;
}

// Writes lines whole, as many together as a piece holds, in their order; false when it gave up
// (the lines from `written` on were not written).
bool WriteLines(Sink& s, const std::deque<std::string>& lines, size_t* written) {
    std::string piece;
    size_t inPiece = 0;
    *written = 0;
    for (size_t k = 0; k <= lines.size(); k++) {
        if (k < lines.size() && (piece.empty() || piece.size() + lines[k].size() <= PIPE_BUF)) {
            piece += lines[k];
            inPiece++;
            continue;
        }
        if (!piece.empty() && !WriteOut(s, piece)) return false;
        *written += inPiece;
        piece.clear();
        inPiece = 0;
        if (k < lines.size()) {
            piece = lines[k];
            inPiece = 1;
        }
    }
    return true;
}

// Writes the waiting lines to stderr, so that the thread that raises a message (the audio
// thread among them) never waits for stderr. It writes straight to the descriptor, never
// blocking for long, so that stopping always ends it; lines it could not write by then are
// dropped and counted.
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
        size_t written = 0;
        bool gaveUp = !WriteLines(s, lines, &written);
        if (!gaveUp && dropped > 0) {
            char text[96];
            snprintf(text, sizeof text, "[Korvalumen] %ld more messages were not written\n", dropped);
            gaveUp = !WriteOut(s, text);
        }
        hold.lock();
        s.writing = false;
        if (gaveUp) {
            // Stopping, or stderr failed: what is left of these lines is dropped and counted.
            s.dropped += dropped + long(lines.size() - written);
            if (s.stopping) {
                s.dropped += long(s.waiting.size());
                s.waiting.clear();
            }
        }
        s.wake.notify_all();
        if (gaveUp && s.stopping) break;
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
            s.writer = kv::StartOurThread(WriterMain);
            s.writerRunning = true;
        } catch (const std::system_error&) {
            // No writer: the lines wait for the flush at the end.
        }
    }
    s.wake.notify_all();
}

// At the end of the process (or when the library is unloaded) the writer is stopped and joined
// before the library's code goes: it writes what still waits while stderr takes it, and drops
// the rest, with its count, once stderr has had no room for a while.
struct WriterStop {
    ~WriterStop() { kv::MessageSink::StopWriter(); }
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

void MessageSink::StopWriter() {
    // Without a message there is nothing to stop, and a sink made here would be left behind at
    // every unload of a plug-in library.
    Sink* made = g_sink.IfMade();
    if (!made) return;
    Sink& s = *made;
    std::unique_lock<std::mutex> hold(s.lock);
    s.stopping = true;
    s.wake.notify_all();
    // The writer ends within kStopPatienceMs of stderr having no room.
    s.wake.wait(hold, [&] { return !s.writerRunning; });
    if (s.writer.joinable()) {
        hold.unlock();
        s.writer.join();
        hold.lock();
    }
    // Lines raised after the writer ended (none start it once stopping).
    std::deque<std::string> lines;
    lines.swap(s.waiting);
    hold.unlock();
    size_t written = 0;
    WriteLines(s, lines, &written);
    hold.lock();
    // The sink itself stays until the library's end (see TheSink), the texts it kept go.
    s.record.clear();
    s.record.shrink_to_fit();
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
