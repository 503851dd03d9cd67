// MIDI over the ALSA sequencer, where the machine has one. One sequencer client of the kit
// holds a port of ours per open device, subscribed to (or by) the port the device stands
// for; a thread reads incoming events and hands their bytes to the devices. Output goes
// out at once (time stamps are not scheduled here).
#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include "platform/base/deferredlib.h"
#include "platform/midi/midi_p.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/base/ourthread.h"

namespace midi {
namespace detail {
namespace {

void Quiet(const char*, int, const char*, int, const char*, ...) {}

struct Address {
    int client, port;
};

// State of one open input, made by OpenInput and freed by Close. The reader uses it only with
// AlsaMidi's m_lock held, so Close cannot free it in the middle of a delivery.
struct AlsaInput {
    InputSink* sink = nullptr;
    std::atomic<bool> started{false};
    std::chrono::steady_clock::time_point origin;
    snd_midi_event_t* decoder = nullptr;
};

class AlsaMidi;

// Holds just the number of our port; the work is done in AlsaMidi, and deleting this object closes
// the port.
class AlsaInPort : public InPort {
public:
    AlsaInPort(AlsaMidi& owner, int port) : m_owner(owner), m_port(port) {}
    ~AlsaInPort() override;
    void Start() override;
    void Stop() override;

private:
    AlsaMidi& m_owner;
    int m_port;
};

class AlsaOutPort : public OutPort {
public:
    AlsaOutPort(AlsaMidi& owner, int port) : m_owner(owner), m_port(port) {}
    ~AlsaOutPort() override;
    bool Send(const uint8_t* bytes, uint32_t size, uint32_t stamp) override;

private:
    AlsaMidi& m_owner;
    int m_port;
};

// The calls that touch the sequencer take m_lock, and so does the reader for each event. Connect,
// Ports and Find expect it to be held already. The mutex is not recursive, so a sink called from
// Read must not call back into this class on that thread.
class AlsaMidi : public Backend {
public:
    unsigned Kind() const override { return kBackendAlsa; }
    // Capabilities are seen from the other port's side: one that can be read and subscribed to for
    // reading is a source for us.
    std::vector<std::string> Inputs() override { return Names(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ); }
    std::vector<std::string> Outputs() override { return Names(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE); }

    InPort* OpenInput(size_t index, InputSink* sink, std::string* error) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Address from{};
        if (!Find(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, index, &from, error)) return nullptr;
        // The source writes into our port, hence the write capabilities on a port used for input.
        const int port = snd_seq_create_simple_port(m_seq, "midi_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0 || snd_seq_connect_from(m_seq, port, from.client, from.port) < 0) {
            // A port that was made but not connected is removed again, so a failed open leaves
            // none behind.
            if (port >= 0) snd_seq_delete_simple_port(m_seq, port);
            *error = "the sequencer port could not be connected";
            return nullptr;
        }
        auto* in = new AlsaInput();
        in->sink = sink;
        snd_midi_event_new(4096, &in->decoder);
        // Turns running status off, so that each event decodes with its status byte. With it on,
        // 90 3C 40 followed by 90 3E 40 would give just 3E 40 for the second, which means nothing
        // as a record of its own.
        snd_midi_event_no_status(in->decoder, 1);
        m_inputs[port] = in;
        return new AlsaInPort(*this, port);
    }

    OutPort* OpenOutput(size_t index, std::string* error) override {
        std::lock_guard<std::mutex> hold(m_lock);
        Address to{};
        if (!Find(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, index, &to, error)) return nullptr;
        const int port = snd_seq_create_simple_port(m_seq, "midi_out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0 || snd_seq_connect_to(m_seq, port, to.client, to.port) < 0) {
            if (port >= 0) snd_seq_delete_simple_port(m_seq, port);
            *error = "the sequencer port could not be connected";
            return nullptr;
        }
        return new AlsaOutPort(*this, port);
    }

    // Serves both directions: an output has no entry in m_inputs, so just its sequencer port is
    // deleted. Once this returns, the reader makes no more deliveries for the port.
    void Close(int port) {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_inputs.find(port);
        if (it != m_inputs.end()) {
            snd_midi_event_free(it->second->decoder);
            delete it->second;
            m_inputs.erase(it);
        }
        snd_seq_delete_simple_port(m_seq, port);
    }

    void SetStarted(int port, bool started) {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_inputs.find(port);
        if (it == m_inputs.end()) return;
        // Each start sets the origin anew, so an event read 1500 ms later is stamped 1500 whatever
        // was recorded before.
        if (started) it->second->origin = std::chrono::steady_clock::now();
        it->second->started = started;
    }

    bool Send(int port, const uint8_t* bytes, uint32_t size) {
        std::lock_guard<std::mutex> hold(m_lock);
        // Bytes left in the encoder by an unfinished message would otherwise be joined to this
        // one.
        snd_midi_event_reset_encode(m_encoder);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // SND_SEQ_EVENT_NONE means the bytes did not complete an event, so there is nothing to
        // send.
        if (snd_midi_event_encode(m_encoder, bytes, long(size), &ev) <= 0 || ev.type == SND_SEQ_EVENT_NONE) return false;
        snd_seq_ev_set_source(&ev, port);
        // Addressed to the subscribers of our port, among them the one OpenOutput connected; the
        // direct setting below uses no queue, so delivery is immediate.
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        // Goes around the library's output buffer, so no drain has to follow.
        return snd_seq_event_output_direct(m_seq, &ev) >= 0;
    }

private:
    // Opens the sequencer once; a machine without one has no ALSA devices.
    bool Connect() {
        if (m_seq) return true;
        // A failed attempt is final: later calls return at once, and the warning below is not
        // shown again.
        if (m_failed) return false;
        if (const char* missing = kv::MissingLibrary("asound")) {
            m_failed = true;
            kv::MessageSink::Show(kv::MissingLibraryText(missing, "ALSA MIDI ports are not available").c_str(), "MIDI",
                                  MB_ICONWARNING);
            return false;
        }
        // alsa-lib keeps the handler, and the reader below is never joined: neither may
        // outlive our code.
        kv::KeepModuleLoaded();
        snd_lib_error_set_handler(Quiet);  // what a user must know is said through the sink
        // Non-blocking, so that snd_seq_event_input in Read returns an error when no event is left
        // and the thread goes back to poll.
        if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            m_seq = nullptr;
            m_failed = true;
            return false;
        }
        snd_seq_set_client_name(m_seq, "Korvalumen MIDI");
        m_self = snd_seq_client_id(m_seq);
        snd_midi_event_new(256, &m_encoder);
        // Started after m_seq is set, since Read uses it at once and without the lock.
        m_reader = kv::StartOurThread(&AlsaMidi::Read, this);
        m_reader.detach();  // lives as long as the process
        return true;
    }

    std::vector<std::pair<std::string, Address>> Ports(unsigned caps) {
        std::vector<std::pair<std::string, Address>> ports;
        if (!Connect()) return ports;
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // -1 starts the query before the first client; the port query starts the same way for each
        // client.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(m_seq, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            // Our own ports are left out, so the kit does not list itself as a device.
            if (id == SND_SEQ_CLIENT_SYSTEM || id == m_self) continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_seq, port) >= 0) {
                const unsigned have = snd_seq_port_info_get_capability(port);
                // Every bit asked for must be there: a port with READ but not SUBS_READ cannot be
                // subscribed to and is passed over.
                if ((have & caps) != caps || (have & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
                std::string name = snd_seq_client_info_get_name(client);
                name += ":";
                name += snd_seq_port_info_get_name(port);
                ports.emplace_back(name, Address{id, snd_seq_port_info_get_port(port)});
            }
        }
        return ports;
    }

    std::vector<std::string> Names(unsigned caps) {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> names;
        for (const auto& p : Ports(caps)) names.push_back(p.first);
        return names;
    }

    // Lists the ports afresh, so index is a place in the list as it is now; a port that came or
    // went since Names was called can shift it.
    bool Find(unsigned caps, size_t index, Address* at, std::string* error) {
        const auto ports = Ports(caps);
        if (index >= ports.size()) {
            *error = m_seq ? "the sequencer port is gone" : "there is no ALSA sequencer";
            return false;
        }
        *at = ports[index].second;
        return true;
    }

    // Body of the reader thread; it never returns. It waits in poll without m_lock, so ports can
    // be opened, closed and written to meanwhile.
    void Read() {
        for (;;) {
            std::vector<pollfd> fds(size_t(snd_seq_poll_descriptors_count(m_seq, POLLIN)));
            snd_seq_poll_descriptors(m_seq, fds.data(), unsigned(fds.size()), POLLIN);
            // A signal can interrupt poll; the wait is then begun again.
            if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) continue;
            snd_seq_event_t* ev = nullptr;
            while (snd_seq_event_input(m_seq, &ev) >= 0 && ev) {
                // Held through Deliver, which keeps the input from being closed under it, and
                // released between events so that other calls get a turn.
                std::lock_guard<std::mutex> hold(m_lock);
                auto it = m_inputs.find(ev->dest.port);
                // Events for a port that is closed or not started are dropped, not kept for a
                // later start.
                if (it == m_inputs.end() || !it->second->started) continue;
                uint8_t bytes[4096];
                const long n = snd_midi_event_decode(it->second->decoder, bytes, sizeof bytes, ev);
                // Sequencer events that have no MIDI byte form give an error here and are skipped.
                if (n <= 0) continue;
                // Measures when the event is read here, not a time carried by the event; cut to 32
                // bits, the milliseconds wrap after about 49 days.
                const auto since = std::chrono::steady_clock::now() - it->second->origin;
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
                it->second->sink->Deliver(bytes, uint32_t(n), uint32_t(ms));
            }
        }
    }

    std::mutex m_lock;
    snd_seq_t* m_seq = nullptr;
    bool m_failed = false;
    int m_self = -1;
    snd_midi_event_t* m_encoder = nullptr;
    std::thread m_reader;
    // Owns its values: OpenInput adds them and Close deletes them. The key equals dest.port of an
    // incoming event, which is how Read finds the input.
    std::map<int, AlsaInput*> m_inputs;  // by our port
};

AlsaInPort::~AlsaInPort() { m_owner.Close(m_port); }
void AlsaInPort::Start() { m_owner.SetStarted(m_port, true); }
void AlsaInPort::Stop() { m_owner.SetStarted(m_port, false); }
AlsaOutPort::~AlsaOutPort() { m_owner.Close(m_port); }
bool AlsaOutPort::Send(const uint8_t* bytes, uint32_t size, uint32_t) { return m_owner.Send(m_port, bytes, size); }

}  // namespace

// Never destroyed: its reading thread runs as long as the process.
Backend& AlsaBackend() {
    static AlsaMidi* backend = new AlsaMidi();
    return *backend;
}

}  // namespace detail
}  // namespace midi
