// MIDI input and output devices over the back-ends, the input thread and the byte parser.
#include <semaphore.h>
#include <algorithm>
#include <cstdio>
#include <thread>
#include "platform/midi/midi_p.h"
#include "platform/base/ourthread.h"

namespace midi {

namespace {
// Joins the devices of the enabled back-ends into one numbering per direction and opens them by
// that number. Input crosses threads: a back-end calls Deliver, which queues the event and posts a
// semaphore, and the input thread then pops it, parses the bytes and calls the receiver. Output
// has no such stage, as SendMsg unpacks the message and hands it to the port on the caller's
// thread. An input device must be opened before recording starts, and closing it ends deliveries
// first and the thread second.
std::atomic<unsigned> g_backends{kBackendJack | kBackendAlsa};

// The order of these pushes fixes the numbering: JACK devices come first, then ALSA, then null
// ones.
std::vector<detail::Backend*> Active() {
    std::vector<detail::Backend*> list;
    const unsigned mask = g_backends.load();
    if (mask & kBackendJack) list.push_back(&detail::JackBackend());
    if (mask & kBackendAlsa) list.push_back(&detail::AlsaBackend());
    if (mask & kBackendNull) list.push_back(&detail::NullBackend());
    return list;
}

struct Located {
    detail::Backend* backend = nullptr;
    size_t index = 0;
    std::string name;
};

// Device n of the numbering across the back-ends.
bool Locate(UINT id, bool input, Located* out) {
    // With two JACK and three ALSA inputs, id 3 is not below 2, so it drops to 1 and names the
    // second ALSA input. The name lists are fetched anew on each call, so a number holds only
    // while those lists stay the same.
    size_t n = id;
    for (detail::Backend* b : Active()) {
        const std::vector<std::string> names = input ? b->Inputs() : b->Outputs();
        if (n < names.size()) {
            *out = Located{b, n, names[n]};
            return true;
        }
        n -= names.size();
    }
    return false;
}

UINT Count(bool input) {
    size_t n = 0;
    for (detail::Backend* b : Active()) n += input ? b->Inputs().size() : b->Outputs().size();
    return UINT(n);
}

std::string Text(const char* format, UINT id) {
    char text[160];
    snprintf(text, sizeof text, format, id);
    return text;
}

// A null device whose name starts with '!' stands for a port whose description cannot be
// read; the rest of the name is the reason.
bool Unreadable(const Located& at) {
    return at.backend->Kind() == kBackendNull && !at.name.empty() && at.name[0] == '!';
}
}  // namespace

// Affects later lookups and counts only; a device that is already open keeps its port.
void SetBackends(unsigned mask) { g_backends = mask; }
unsigned GetBackends() { return g_backends.load(); }

// The length counts the status byte itself; 0 means that the byte cannot begin a short message.
int ShortMessageLength(BYTE status) {
    if (status < 0x80) return 0;
    // The mask joins 0xC0 to 0xDF, whose messages carry one data byte: 0xD2 & 0xE0 is 0xC0, giving
    // 2, while 0x95 & 0xE0 is 0x80, giving 3.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF0: case 0xF7: return 0;  // system exclusive is no short message
    default: return 1;
    }
}

namespace detail {

// The input side of a device: the back-end delivers into the queue, the input thread
// turns the bytes into messages for the receiver.
class InputState : public InputSink {
public:
    InputState() { sem_init(&m_wake, 0, 0); }
    ~InputState() override {
        // The input thread waits on the semaphore, so it has to be joined before the semaphore is
        // destroyed.
        Close();
        sem_destroy(&m_wake);
    }

    void Deliver(const uint8_t* bytes, uint32_t size, uint32_t stamp) override {
        // Runs on the thread the back-end delivers from, so it only queues and wakes. An event the
        // queue refuses is dropped without a post.
        if (m_recording.load(std::memory_order_acquire) && m_queue.Push(bytes, size, stamp)) sem_post(&m_wake);
    }

    void Open(InPort* port) {
        m_port = port;
        // An earlier Close leaves this true, and a new thread would then end at its first wake-up.
        m_quit = false;
        // Collecting a message up to the limit then needs no reallocation on the input thread,
        // since clear() and assign() keep the capacity.
        m_sysex.reserve(kMaxSysex);
        m_thread = kv::StartOurThread(&InputState::Run, this);
    }

    void Close() {
        // The port goes before the thread, so nothing is delivered to a state that is shutting
        // down. A second Close finds a null port and no joinable thread, and does nothing harmful.
        Stop();
        delete m_port;  // no delivery after this
        m_port = nullptr;
        if (m_thread.joinable()) {
            m_quit = true;
            sem_post(&m_wake);
            m_thread.join();
        }
    }

    void Start() {
        // Set before the port starts, or Deliver would refuse the first events.
        m_recording = true;
        m_port->Start();
    }
    void Stop() {
        if (m_port) m_port->Stop();
        // Events still queued at this point are popped by Run and dropped, not parsed.
        m_recording = false;
    }

    // Not owned. While it is null, Run discards the events it pops.
    CMIDIReceiver* receiver = nullptr;
    // Owned; null means that the device is closed.
    InPort* m_port = nullptr;
    std::atomic<bool> m_recording{false};

private:
    // Counts the 0xF0 and 0xF7 bytes as well.
    static constexpr size_t kMaxSysex = 65536;

    void Run() {
        std::vector<uint8_t> event(4096);
        for (;;) {
            // A signal can interrupt sem_wait, which then fails without a post having been taken,
            // so the wait is repeated.
            while (sem_wait(&m_wake) != 0) {
            }
            if (m_quit) return;
            uint32_t size, stamp;
            // One wake-up empties the queue. If three events were posted, the first pass may take
            // all three, and the two remaining posts then find nothing to do. The size is capped
            // at the buffer's length, so Parse stays inside it.
            while (m_queue.Pop(event.data(), uint32_t(event.size()), &size, &stamp))
                if (m_recording && receiver) Parse(event.data(), std::min<uint32_t>(size, uint32_t(event.size())), stamp);
        }
    }

    static DWORD Pack(const uint8_t* bytes, int n) {
        DWORD msg = 0;
        // The first byte goes lowest: 90 3C 64 becomes 0x643C90, the layout SendMsg takes apart.
        for (int i = 0; i < n && i < 3; i++) msg |= DWORD(bytes[i]) << (8 * i);
        return msg;
    }

    void CutShort(uint32_t stamp) {
        // A message broken off after 90 3C is reported as 0x3C90.
        if (m_have > 0) receiver->OnError(Pack(m_msg, m_have), stamp);
        m_have = 0;
    }

    void EndSysex(bool complete, uint32_t stamp) {
        // A complete message carries the stamp of its start, a failed one the stamp of the event
        // that ended it. An oversized message still runs to its 0xF7 and is then reported as an
        // error with the bytes that fitted.
        if (complete && m_sysexFits)
            receiver->OnLongMessage(m_sysex.data(), DWORD(m_sysex.size()), m_sysexStamp);
        else
            receiver->OnLongError(m_sysex.data(), DWORD(m_sysex.size()), stamp);
        m_inSysex = false;
        // The receiver was given a pointer into this buffer, so the data is good only during the
        // call.
        m_sysex.clear();
    }

    // One event as the system gave it. A short message, and its running status, end with
    // the event; a system-exclusive message may run on (some systems cut long ones into
    // several events).
    void Parse(const uint8_t* bytes, uint32_t size, uint32_t stamp) {
        for (uint32_t i = 0; i < size; i++) {
            const uint8_t b = bytes[i];
            if (b >= 0xF8) {  // real-time messages may stand anywhere, also inside others
                // No parser state changes here, so the interrupted message goes on with the next
                // byte.
                receiver->OnMessage(b, stamp);
                continue;
            }
            if (m_inSysex) {
                if (b == 0xF7 || b < 0x80) {
                    if (m_sysex.size() < kMaxSysex)
                        m_sysex.push_back(b);
                    else
                        m_sysexFits = false;
                    if (b == 0xF7) EndSysex(true, stamp);
                    continue;
                }
                // The status byte is then handled below as the start of its own message: F0 01 90
                // 3C 64 gives a long error for F0 01 and then the message 0x643C90.
                EndSysex(false, stamp);  // another status cuts it
            }
            if (b == 0xF0) {
                CutShort(stamp);
                m_running = 0;
                m_inSysex = true;
                m_sysexFits = true;
                m_sysexStamp = stamp;
                m_sysex.assign(1, b);
                continue;
            }
            if (b & 0x80) {
                CutShort(stamp);
                const int length = ShortMessageLength(b);
                if (length == 0) {  // an end of exclusive without a start
                    receiver->OnError(b, stamp);
                    continue;
                }
                // Only channel messages set a running status; the system messages that get here
                // clear it.
                m_running = b < 0xF0 ? b : 0;
                m_msg[0] = b;
                m_have = 1;
                m_need = length;
            } else {
                // A data byte with no message begun repeats the last status: 90 3C 64 3E 64 yields
                // 0x643C90 and 0x643E90.
                if (m_have == 0) {
                    if (!m_running) {
                        receiver->OnError(b, stamp);
                        continue;
                    }
                    m_msg[0] = m_running;
                    m_have = 1;
                    m_need = ShortMessageLength(m_running);
                }
                // Stays within the three bytes, because m_have returns to 0 as soon as it reaches
                // m_need, which is at most 3.
                m_msg[m_have++] = b;
            }
            if (m_have == m_need) {
                receiver->OnMessage(Pack(m_msg, m_have), stamp);
                m_have = 0;
            }
        }
        CutShort(stamp);
        m_running = 0;
    }

    EventQueue m_queue;
    sem_t m_wake;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    // The parser state from here on belongs to the input thread; Open only reserves m_sysex before
    // that thread starts.
    uint8_t m_msg[3] = {};
    int m_have = 0, m_need = 0;
    // 0 when no status can be repeated.
    uint8_t m_running = 0;
    bool m_inSysex = false, m_sysexFits = true;
    uint32_t m_sysexStamp = 0;
    std::vector<uint8_t> m_sysex;
};

}  // namespace detail

// ---- input devices ----

CMIDIInDevice::CMIDIInDevice() : m_state(new detail::InputState()) {}
CMIDIInDevice::CMIDIInDevice(CMIDIReceiver& receiver) : CMIDIInDevice() { SetReceiver(receiver); }
CMIDIInDevice::CMIDIInDevice(UINT deviceId, CMIDIReceiver& receiver) : CMIDIInDevice(receiver) { Open(deviceId); }
CMIDIInDevice::~CMIDIInDevice() { Close(); }

void CMIDIInDevice::SetReceiver(CMIDIReceiver& receiver) { m_state->receiver = &receiver; }

void CMIDIInDevice::Open(UINT deviceId) {
    if (IsOpen()) throw CMIDIInException("The MIDI input device is already open");
    Located at;
    if (!Locate(deviceId, true, &at)) throw CMIDIInException(Text("MIDI input device %u does not exist", deviceId));
    if (Unreadable(at)) throw CMIDIInException(at.name.substr(1));
    std::string error;
    // The back-end gets the sink before the input thread exists; until StartRecording, Deliver
    // drops whatever arrives.
    detail::InPort* port = at.backend->OpenInput(at.index, m_state.get(), &error);
    if (!port) throw CMIDIInException("MIDI input " + at.name + ": " + error);
    m_state->Open(port);
}

void CMIDIInDevice::Close() { m_state->Close(); }

void CMIDIInDevice::StartRecording() {
    if (!IsOpen()) throw CMIDIInException("The MIDI input device is not open");
    m_state->Start();
}

void CMIDIInDevice::StopRecording() { m_state->Stop(); }
bool CMIDIInDevice::IsOpen() const { return m_state->m_port != nullptr; }
bool CMIDIInDevice::IsRecording() const { return m_state->m_recording.load(); }
UINT CMIDIInDevice::GetNumDevs() { return Count(true); }

void CMIDIInDevice::GetDevCaps(UINT deviceId, MIDIINCAPS& caps) {
    Located at;
    if (!Locate(deviceId, true, &at)) throw CMIDIInException(Text("MIDI input device %u does not exist", deviceId));
    if (Unreadable(at)) throw CMIDIInException(at.name.substr(1));
    // A longer name is cut to fit and still ends with a null character.
    snprintf(caps.szPname, sizeof caps.szPname, "%s", at.name.c_str());
}

// ---- output devices ----

CMIDIOutDevice::CMIDIOutDevice() = default;
CMIDIOutDevice::CMIDIOutDevice(UINT deviceId) { Open(deviceId); }
CMIDIOutDevice::~CMIDIOutDevice() { Close(); }

void CMIDIOutDevice::Open(UINT deviceId) {
    if (IsOpen()) throw CMIDIOutException("The MIDI output device is already open");
    Located at;
    if (!Locate(deviceId, false, &at)) throw CMIDIOutException(Text("MIDI output device %u does not exist", deviceId));
    if (Unreadable(at)) throw CMIDIOutException(at.name.substr(1));
    std::string error;
    m_port = at.backend->OpenOutput(at.index, &error);
    if (!m_port) throw CMIDIOutException("MIDI output " + at.name + ": " + error);
}

void CMIDIOutDevice::Close() {
    delete m_port;
    m_port = nullptr;
}

void CMIDIOutDevice::SendMsg(DWORD msg, DWORD timeStamp) {
    if (!m_port) throw CMIDIOutException("The MIDI output device is not open");
    const uint8_t bytes[3] = {uint8_t(msg), uint8_t(msg >> 8), uint8_t(msg >> 16)};
    const int length = ShortMessageLength(bytes[0]);
    // Refuses a data byte in first place as well as 0xF0 and 0xF7, so system exclusive cannot be
    // sent this way.
    if (length == 0) throw CMIDIOutException("Not a MIDI status byte");
    // Only the bytes the status calls for go out: 0x05C0 sends C0 05 and leaves the third byte
    // behind.
    m_port->Send(bytes, uint32_t(length), timeStamp);  // a port whose system is gone drops it
}

UINT CMIDIOutDevice::GetNumDevs() { return Count(false); }

void CMIDIOutDevice::GetDevCaps(UINT deviceId, MIDIOUTCAPS& caps) {
    Located at;
    if (!Locate(deviceId, false, &at)) throw CMIDIOutException(Text("MIDI output device %u does not exist", deviceId));
    if (Unreadable(at)) throw CMIDIOutException(at.name.substr(1));
    snprintf(caps.szPname, sizeof caps.szPname, "%s", at.name.c_str());
}

}  // namespace midi
