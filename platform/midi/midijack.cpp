// MIDI over JACK: one client of the kit ("Korvalumen MIDI") holds a port of ours per open
// device, connected to the port the device stands for. The process callback reads the
// input ports into the devices' queues and writes the output ports from theirs; it takes no
// lock and makes no allocation. Ports live in fixed slots: a closing device empties its
// slot and waits for a running cycle to end before its port goes.
#include <jack/midiport.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include "platform/asio/jackcommon.h"
#include "platform/midi/midi_p.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/base/ourthread.h"

namespace midi {
namespace detail {
namespace {

const int kSlots = 64;

struct InSlot {
    jack_port_t* port = nullptr;
    InputSink* sink = nullptr;
    std::atomic<bool> started{false};
    std::atomic<uint32_t> origin{0};  // frame time of Start
};

struct OutSlot {
    jack_port_t* port = nullptr;
    EventQueue queue{16384};  // records stamped with the frame they go out at
    std::mutex senders;       // senders may be several threads; the process thread only reads
    uint32_t openFrame = 0;
};

struct Client {
    jack_client_t* client = nullptr;
    std::string server;  // the name it was opened under
    uint32_t rate = 48000;
    std::atomic<bool> dead{false};
    std::atomic<int> openPorts{0};
    std::atomic<int> nextName{1};
    std::atomic<InSlot*> ins[kSlots] = {};
    std::atomic<OutSlot*> outs[kSlots] = {};
    std::atomic<uint32_t> cyclesStarted{0}, cyclesEnded{0};
    kv::JackNoticeDrain notices;

    ~Client() {
        if (!client || dead) return;  // a client whose server stopped is libjack's to free
        notices.Drain();
        jack_client_close(client);
    }

    // After a slot was emptied, a cycle that may still use its old content ends first. A
    // dead client starts no cycle any more, but one begun before its server stopped may run on.
    void WaitForCycle() {
        const uint32_t ended = cyclesEnded.load();
        if (cyclesStarted.load() == ended) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            if (dead ? cyclesStarted.load() == cyclesEnded.load() : cyclesEnded.load() != ended) return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

void Process(Client& c, jack_nframes_t frames) {
    const uint32_t start = jack_last_frame_time(c.client);
    for (auto& s : c.ins) {
        InSlot* in = s.load(std::memory_order_acquire);
        if (!in) continue;
        void* buffer = jack_port_get_buffer(in->port, frames);
        if (!in->started.load(std::memory_order_acquire)) continue;
        const uint32_t origin = in->origin.load();
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t e = 0; e < count; e++) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, e) != 0) continue;
            const int32_t since = int32_t(start + ev.time - origin);
            const uint32_t stamp = since > 0 ? uint32_t(uint64_t(since) * 1000 / c.rate) : 0;
            in->sink->Deliver(ev.buffer, uint32_t(ev.size), stamp);
        }
    }
    for (auto& s : c.outs) {
        OutSlot* out = s.load(std::memory_order_acquire);
        if (!out) continue;
        void* buffer = jack_port_get_buffer(out->port, frames);
        jack_midi_clear_buffer(buffer);
        uint32_t at, size, last = 0;
        uint8_t bytes[16];
        while (out->queue.Peek(&at, &size)) {
            if (int32_t(at - (start + frames)) >= 0) break;  // a later cycle's
            out->queue.Pop(bytes, sizeof bytes, &size, &at);
            const uint32_t offset = std::max(last, int32_t(at - start) > 0 ? at - start : 0u);
            if (size <= sizeof bytes) jack_midi_event_write(buffer, offset, bytes, size);
            last = offset;
        }
    }
}

// libjack's cleanup of a dead client cancels the process thread and the thread of the
// shutdown notice; neither is cut off inside our code (RunUncancelled).
int OnProcess(jack_nframes_t frames, void* arg) {
    Client& c = *static_cast<Client*>(arg);
    kv::RunUncancelled([&] {
        c.cyclesStarted++;
        Process(c, frames);
        c.cyclesEnded++;
    });
    return 0;
}

void ForgetDead(Client* c);

// Lets go of dead clients off JACK's own thread (an open on another thread may be waiting
// for that thread while it holds the lock that letting go takes), and then tells the user:
// once the message is out, the next port opens a new client. One thread for the process,
// started with the first client and never ended: a thread started from the shutdown notice
// could still be starting while the process exits. The library that runs it is never
// unloaded.
class DeadClients {
public:
    static DeadClients& Get() {
        static DeadClients* dead = new DeadClients();  // never destroyed
        return *dead;
    }
    void Post(Client* c, std::string message) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_queue.emplace_back(c, std::move(message));
        }
        m_wake.notify_one();
    }

private:
    DeadClients() {
        kv::KeepModuleLoaded();
        kv::StartOurThread(&DeadClients::Run, this).detach();
    }
    void Run() {
        for (;;) {
            std::pair<Client*, std::string> dead;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [this] { return !m_queue.empty(); });
                dead = std::move(m_queue.front());
                m_queue.pop_front();
            }
            ForgetDead(dead.first);
            if (!dead.second.empty()) kv::MessageSink::Show(dead.second.c_str(), "JACK", MB_ICONWARNING);
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::pair<Client*, std::string>> m_queue;
};

void Shutdown(Client& c, const char* reason) {
    // From here on the client is neither used nor closed: libjack frees it at the next open
    // in the process, which then sees the new server (jackcommon.h).
    c.dead = true;
    std::string text;
    if (c.openPorts.load() > 0) {
        text = "The JACK server stopped (";
        text += reason && *reason ? reason : "no reason given";
        text += "); its MIDI ports are closed until they are opened again";
    }
    DeadClients::Get().Post(&c, std::move(text));
}

void OnShutdown(jack_status_t, const char* reason, void* arg) {
    kv::RunUncancelled([&] { Shutdown(*static_cast<Client*>(arg), reason); });
}

class JackMidi;

class JackInPort : public InPort {
public:
    JackInPort(std::shared_ptr<Client> c, int slot) : m_client(std::move(c)), m_slot(slot) {}
    ~JackInPort() override;
    void Start() override {
        InSlot* s = m_client->ins[m_slot].load();
        s->origin = m_client->dead ? 0 : jack_frame_time(m_client->client);
        s->started = true;
    }
    void Stop() override { m_client->ins[m_slot].load()->started = false; }

private:
    std::shared_ptr<Client> m_client;
    int m_slot;
};

class JackOutPort : public OutPort {
public:
    JackOutPort(std::shared_ptr<Client> c, int slot) : m_client(std::move(c)), m_slot(slot) {}
    ~JackOutPort() override;
    bool Send(const uint8_t* bytes, uint32_t size, uint32_t stamp) override {
        if (m_client->dead) return false;
        OutSlot* s = m_client->outs[m_slot].load();
        // Sent now: one period later, so that the spacing of sends survives into the
        // stream. Stamped: that moment on the port's clock.
        const uint32_t at = stamp == 0 ? jack_frame_time(m_client->client) + jack_get_buffer_size(m_client->client)
                                       : s->openFrame + uint32_t(uint64_t(stamp) * m_client->rate / 1000);
        std::lock_guard<std::mutex> hold(s->senders);
        return s->queue.Push(bytes, size, at);
    }

private:
    std::shared_ptr<Client> m_client;
    int m_slot;
};

template <class Slot>
void Release(Client& c, std::atomic<Slot*>& slot) {
    Slot* s = slot.exchange(nullptr);
    c.WaitForCycle();
    if (s && !c.dead) jack_port_unregister(c.client, s->port);
    delete s;
    c.openPorts--;
}

JackInPort::~JackInPort() { Release(*m_client, m_client->ins[m_slot]); }
JackOutPort::~JackOutPort() { Release(*m_client, m_client->outs[m_slot]); }

class JackMidi : public Backend {
public:
    unsigned Kind() const override { return kBackendJack; }
    std::vector<std::string> Inputs() override { return List(JackPortIsOutput); }
    std::vector<std::string> Outputs() override { return List(JackPortIsInput); }

    InPort* OpenInput(size_t index, InputSink* sink, std::string* error) override {
        std::lock_guard<std::mutex> hold(m_lock);
        std::shared_ptr<Client> c = Connect();
        const std::vector<std::string> sources = c ? ListOn(*c, JackPortIsOutput) : std::vector<std::string>();
        const int slot = c ? FreeSlot(c->ins) : -1;
        if (!Check(c, index, sources.size(), slot, error)) return nullptr;
        auto* s = new InSlot();
        s->sink = sink;
        s->port = Register(*c, "midi_in_", JackPortIsInput);
        if (!s->port || jack_connect(c->client, sources[index].c_str(), jack_port_name(s->port)) != 0) {
            if (s->port) jack_port_unregister(c->client, s->port);
            delete s;
            *error = "the JACK port could not be connected";
            return nullptr;
        }
        c->openPorts++;
        c->ins[slot] = s;
        return new JackInPort(c, slot);
    }

    OutPort* OpenOutput(size_t index, std::string* error) override {
        std::lock_guard<std::mutex> hold(m_lock);
        std::shared_ptr<Client> c = Connect();
        const std::vector<std::string> sinks = c ? ListOn(*c, JackPortIsInput) : std::vector<std::string>();
        const int slot = c ? FreeSlot(c->outs) : -1;
        if (!Check(c, index, sinks.size(), slot, error)) return nullptr;
        auto* s = new OutSlot();
        s->port = Register(*c, "midi_out_", JackPortIsOutput);
        if (!s->port || jack_connect(c->client, jack_port_name(s->port), sinks[index].c_str()) != 0) {
            if (s->port) jack_port_unregister(c->client, s->port);
            delete s;
            *error = "the JACK port could not be connected";
            return nullptr;
        }
        s->openFrame = jack_frame_time(c->client);
        c->openPorts++;
        c->outs[slot] = s;
        return new JackOutPort(c, slot);
    }

private:
    // The live client, or a new one when there is none, the server it knew has gone or
    // another server is named now (ports still open keep the old one until they close).
    std::shared_ptr<Client> Connect() {
        const std::string server = kv::JackServerName();
        if (m_client && !m_client->dead && m_client->server == server) return m_client;
        m_client.reset();
        DeadClients::Get();
        auto c = std::make_shared<Client>();
        c->server = server;
        c->client = kv::OpenJackClient("Korvalumen MIDI");
        if (!c->client) return nullptr;
        c->rate = jack_get_sample_rate(c->client);
        jack_set_process_callback(c->client, OnProcess, c.get());
        jack_on_info_shutdown(c->client, OnShutdown, c.get());
        c->notices.Attach(c->client);
        if (jack_activate(c->client) != 0) return nullptr;
        m_client = c;
        return c;
    }

    std::vector<std::string> List(unsigned long direction) {
        std::lock_guard<std::mutex> hold(m_lock);
        std::shared_ptr<Client> c = Connect();
        return c ? ListOn(*c, direction) : std::vector<std::string>();
    }

    static std::vector<std::string> ListOn(Client& c, unsigned long direction) {
        std::vector<std::string> names;
        if (const char** ports = jack_get_ports(c.client, nullptr, JACK_DEFAULT_MIDI_TYPE, direction)) {
            for (const char** p = ports; *p; p++)
                if (!jack_port_is_mine(c.client, jack_port_by_name(c.client, *p))) names.emplace_back(*p);
            jack_free(ports);
        }
        return names;
    }

    template <class Slot>
    static int FreeSlot(std::atomic<Slot*> (&slots)[kSlots]) {
        for (int i = 0; i < kSlots; i++)
            if (!slots[i].load()) return i;
        return -1;
    }

    static bool Check(const std::shared_ptr<Client>& c, size_t index, size_t count, int slot, std::string* error) {
        if (!c && kv::MissingJackLibrary())
            *error = kv::MissingLibraryText(kv::MissingJackLibrary(), "JACK MIDI ports are not available");
        else if (!c)
            *error = "no JACK server is running (server \"" + kv::JackServerName() + "\")";
        else if (index >= count)
            *error = "the JACK port is gone";
        else if (slot < 0)
            *error = "too many MIDI ports are open";
        else
            return true;
        return false;
    }

    static jack_port_t* Register(Client& c, const char* stem, unsigned long direction) {
        const std::string name = stem + std::to_string(c.nextName++);
        return jack_port_register(c.client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, direction, 0);
    }

public:
    // The next port opens a new client (ports still open keep the dead one until they close).
    void Forget(Client* dead) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_client.get() == dead) m_client.reset();
    }

private:
    std::mutex m_lock;
    std::shared_ptr<Client> m_client;
};

JackMidi& Midi() {
    static JackMidi* backend = new JackMidi();  // never destroyed: see JackBackend
    return *backend;
}

void ForgetDead(Client* c) { Midi().Forget(c); }

}  // namespace

// Never destroyed: its client must not be closed while the process ends.
Backend& JackBackend() { return Midi(); }

}  // namespace detail
}  // namespace midi
