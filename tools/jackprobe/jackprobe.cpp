// A small JACK client for the device tests and the latency tool.
#include "tools/jackprobe/jackprobe.h"

#include <jack/midiport.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/asio/jackcommon.h"

namespace kvtools {

// Runs a JACK client whose process callback trades audio and MIDI with ordinary threads through
// buffers sized beforehand and atomic counters. Open registers the ports, sizes the buffers and
// activates; Process then runs in each cycle, playing m_signals, filling m_rec while a recording
// is armed, storing incoming MIDI and sending the entries of m_pending that are due. Callers begin
// with StartRecording or ScheduleMidi and wait on a counter before reading the results. Positions
// are 32-bit server frame times, which wrap, so order is judged by differences.
bool JackServerRuns(std::string& reason) {
    jack_client_t* client = kv::OpenJackClient("kvserverprobe");
    if (client) {
        jack_client_close(client);
        return true;
    }
    reason = "no JACK server \"" + kv::JackServerName() +
             "\" is running; start one first, or run the tool under tests/devices/with-jackd.sh";
    return false;
}

bool RecordTelling(JackProbe& probe, size_t frames, int seconds, const std::string& prefix) {
    fprintf(stderr, "%s: recording %d s\n", prefix.c_str(), seconds);
    probe.StartRecording(frames);
    // For 60 s the limit is 270, so at most 27 waits of 10 s; for 1 s it is 34, which the steps
    // round up to 40 s.
    const int step = 10, limit = seconds * 4 + 30;
    for (int waited = 0; waited < limit; waited += step) {
        if (probe.WaitRecording(step)) return true;
        if (waited + step < seconds) fprintf(stderr, "%s: %d of %d s\n", prefix.c_str(), waited + step, seconds);
    }
    return false;
}

bool JackProbe::Open(const char* clientName, int audioIns, int audioOuts, int midiIns, int midiOuts,
                     std::string* error) {
    Close();
    jack_status_t status;
    // With JackNoStartServer the open fails when no server runs, instead of launching one.
    m_client = jack_client_open(clientName, JackNoStartServer, &status);
    if (!m_client) {
        if (error) *error = "no JACK server";
        return false;
    }
    // A failed registration leaves a null in its list; the loop after the buffers are sized looks
    // for it.
    auto make = [&](std::vector<jack_port_t*>& ports, int count, const char* stem, const char* type,
                    unsigned long flags) {
        for (int i = 0; i < count; i++) {
            std::string name = std::string(stem) + std::to_string(i + 1);
            ports.push_back(jack_port_register(m_client, name.c_str(), type, flags, 0));
        }
    };
    make(m_audioIn, audioIns, "in_", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    make(m_audioOut, audioOuts, "out_", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    // Capped because m_received and m_receivedCount are fixed arrays with one entry per MIDI
    // input.
    make(m_midiIn, std::min(midiIns, kMaxMidiIns), "midi_in_", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    make(m_midiOut, midiOuts, "midi_out_", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    // Must be sized before activation: Process indexes m_signals and m_rec by port number without
    // checking.
    m_signals.assign(size_t(audioOuts), Signal());
    m_rec.assign(size_t(audioIns), std::vector<float>());
    // All slots exist up front, so the process thread fills them without allocating.
    for (auto& r : m_received) r.assign(kReceivedCapacity, Received());
    for (auto& c : m_receivedCount) c = 0;
    m_pending.reserve(1024);
    for (auto* list : {&m_audioIn, &m_audioOut, &m_midiIn, &m_midiOut})
        for (jack_port_t* p : *list)
            if (!p) {
                if (error) *error = "port registration failed";
                Close();
                return false;
            }
    // JACK takes callbacks only while the client is inactive, so these come before jack_activate.
    jack_set_process_callback(m_client, OnProcess, this);
    jack_set_xrun_callback(m_client, OnXrun, this);
    jack_on_shutdown(m_client, OnShutdown, this);
    m_notices.Attach(m_client);
    if (jack_activate(m_client) != 0) {
        if (error) *error = "activation failed";
        Close();
        return false;
    }
    m_active = true;
    return true;
}

void JackProbe::Close() {
    // A client whose server stopped is libjack's to free (platform/asio/jackcommon.h).
    if (m_client && !m_lost) {
        // Open also calls Close when it fails, before m_active is set; there is then nothing to
        // drain.
        if (m_active) m_notices.Drain();
        jack_deactivate(m_client);
        jack_client_close(m_client);
    }
    m_active = false;
    m_client = nullptr;
    m_audioIn.clear();
    m_audioOut.clear();
    m_midiIn.clear();
    m_midiOut.clear();
    // Cleared only after the test above has used it, so that the probe can be opened again after a
    // lost server.
    m_lost = false;
}

std::string JackProbe::PortName(const std::vector<jack_port_t*>& ports, int n) const {
    if (n < 1 || size_t(n) > ports.size()) return std::string();
    return jack_port_name(ports[size_t(n - 1)]);
}

bool JackProbe::Connect(const std::string& from, const std::string& to) {
    if (!m_client) return false;
    int r = jack_connect(m_client, from.c_str(), to.c_str());
    // EEXIST means that the two ports are already connected, which counts as success.
    return r == 0 || r == EEXIST;
}

std::vector<std::string> JackProbe::FindPorts(const char* pattern, unsigned long flags) const {
    std::vector<std::string> names;
    if (!m_client) return names;
    // A null result means no match and gives an empty list; otherwise the names are copied before
    // the array goes back to libjack.
    if (const char** ports = jack_get_ports(m_client, pattern, nullptr, flags)) {
        for (const char** p = ports; *p; p++) names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

uint32_t JackProbe::SampleRate() const { return m_client ? jack_get_sample_rate(m_client) : 0; }
uint32_t JackProbe::BufferSize() const { return m_client ? jack_get_buffer_size(m_client) : 0; }
uint32_t JackProbe::FrameTime() const { return m_client ? jack_frame_time(m_client) : 0; }

void JackProbe::SetSine(int out, double freq, float amp) {
    if (out < 1 || size_t(out) > m_signals.size()) return;
    Signal s;
    s.kind = 1;
    s.freq = freq;
    s.amp = amp;
    m_signals[size_t(out - 1)] = s;  // set before the signal matters; tests set it up first
}

void JackProbe::SetImpulses(int out, uint32_t period) {
    // A period of 0 is refused because Process computes the frame modulo the period.
    if (out < 1 || size_t(out) > m_signals.size() || period == 0) return;
    Signal s;
    s.kind = 2;
    s.period = period;
    m_signals[size_t(out - 1)] = s;
}

// For 1000 Hz at rate 48000, frame 48012 reduces to 12, t is 0.00025 s, a quarter turn, and the
// result is amp.
float JackProbe::SineSample(double freq, float amp, uint32_t frame, uint32_t rate) {
    // Whole-number frequencies repeat every second, so the phase stays exact at any frame.
    const double t = double(frame % rate) / double(rate);
    return float(amp * std::sin(2.0 * M_PI * freq * t));
}

void JackProbe::StartRecording(size_t frames) {
    m_recArmed = false;
    for (auto& r : m_rec) r.assign(frames, 0.0f);
    m_recCapacity = frames;
    m_recPos = 0;
    m_recStart = 0;
    // Armed last, so a cycle that sees the flag finds the buffers, capacity and position of this
    // recording.
    m_recArmed = true;
}

bool JackProbe::WaitRecording(double seconds) const {
    return kvtest::WaitUntil(seconds, [this] { return m_recPos.load() >= m_recCapacity; });
}

bool JackProbe::RecordWithoutXruns(size_t frames, int attempts) {
    for (int attempt = 0; attempt < attempts; attempt++) {
        const uint32_t t0 = FrameTime();
        // With 256-frame buffers this waits until more than 1024 frames have passed; the unsigned
        // difference stays right when the frame time wraps.
        if (!kvtest::WaitUntil(30, [&] { return FrameTime() - t0 > 4 * BufferSize(); })) return false;
        // Read before arming, so an xrun at the very start also spoils the attempt. Only xruns
        // lead to another attempt; a timeout ends the loop.
        const int xruns = Xruns();
        StartRecording(frames);
        if (!WaitRecording(60)) return false;
        if (Xruns() == xruns) return true;
    }
    return false;
}

void JackProbe::ScheduleMidi(int out, uint32_t frame, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> hold(m_midiLock);
    m_pending.push_back(Pending{out, frame, bytes});
    // Process relies on this order. The signed difference puts 0xFFFFFFF0 before 5 across the wrap
    // (it gives -21), and the stable sort keeps events for the same frame in the order they were
    // scheduled.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Pending& a, const Pending& b) { return int32_t(a.frame - b.frame) < 0; });
}

std::vector<JackProbe::MidiEvent> JackProbe::ReceivedMidi(int in) const {
    std::vector<MidiEvent> events;
    if (in < 1 || in > kMaxMidiIns) return events;
    // Process fills a slot before it raises the count, so the slots below this value are complete.
    const size_t count = m_receivedCount[in - 1].load();
    for (size_t i = 0; i < count; i++) {
        const Received& r = m_received[in - 1][i];
        events.push_back(MidiEvent{r.frame, std::vector<uint8_t>(r.bytes, r.bytes + r.size)});
    }
    return events;
}

bool JackProbe::WaitMidi(int in, size_t count, double seconds) const {
    if (in < 1 || in > kMaxMidiIns) return false;
    return kvtest::WaitUntil(seconds, [&] { return m_receivedCount[in - 1].load() >= count; });
}

// Closing the probe after its server died cancels these threads: never inside a callback
// (a cycle holding the MIDI lock, say).
int JackProbe::OnProcess(jack_nframes_t frames, void* arg) {
    kv::RunUncancelled([&] { static_cast<JackProbe*>(arg)->Process(frames); });
    return 0;
}

int JackProbe::OnXrun(void* arg) {
    static_cast<JackProbe*>(arg)->m_xruns++;
    return 0;
}

void JackProbe::OnShutdown(void* arg) {
    kv::RunUncancelled([&] { static_cast<JackProbe*>(arg)->m_lost = true; });
}

void JackProbe::Process(jack_nframes_t frames) {
    // The frame time at which this cycle starts; sample i of the cycle is frame start + i.
    const uint32_t start = jack_last_frame_time(m_client);
    const uint32_t rate = jack_get_sample_rate(m_client);
    for (size_t o = 0; o < m_audioOut.size(); o++) {
        float* out = static_cast<float*>(jack_port_get_buffer(m_audioOut[o], frames));
        const Signal& s = m_signals[o];
        for (jack_nframes_t i = 0; i < frames; i++) {
            const uint32_t f = start + i;
            // With period 100 and start 250, the first impulse falls at i = 50, frame 300.
            out[i] = s.kind == 1 ? SineSample(s.freq, s.amp, f, rate) : s.kind == 2 && f % s.period == 0 ? 1.0f : 0.0f;
        }
    }
    if (m_recArmed) {
        size_t pos = m_recPos.load();
        if (pos == 0) m_recStart = start;
        // The last cycle copies only what still fits: with capacity 1000 and 256-frame cycles, the
        // fourth copies 232.
        const size_t n = std::min<size_t>(frames, m_recCapacity - pos);
        for (size_t c = 0; c < m_audioIn.size(); c++) {
            const float* in = static_cast<const float*>(jack_port_get_buffer(m_audioIn[c], frames));
            std::memcpy(m_rec[c].data() + pos, in, n * sizeof(float));
        }
        // Advanced after the copy, so WaitRecording succeeds only once the samples are in place.
        m_recPos = pos + n;
        if (pos + n >= m_recCapacity) m_recArmed = false;
    }
    for (size_t m = 0; m < m_midiIn.size(); m++) {
        void* buffer = jack_port_get_buffer(m_midiIn[m], frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        size_t stored = m_receivedCount[m].load();
        // When the store is full, further events are dropped and the earlier ones stay. An event
        // that cannot be read takes no slot.
        for (uint32_t e = 0; e < count && stored < kReceivedCapacity; e++) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, e) != 0) continue;
            Received& r = m_received[m][stored];
            r.frame = start + ev.time;
            // Longer messages are cut to the 61 bytes a slot holds, so the size also fits its
            // uint8_t.
            r.size = uint8_t(std::min<size_t>(ev.size, sizeof r.bytes));
            std::memcpy(r.bytes, ev.buffer, r.size);
            stored++;
        }
        m_receivedCount[m] = stored;
    }
    void* midiOut[8] = {};
    for (size_t m = 0; m < m_midiOut.size() && m < 8; m++) {
        midiOut[m] = jack_port_get_buffer(m_midiOut[m], frames);
        // JACK needs the buffer cleared in each cycle before events are written. Doing it outside
        // the lock means a cycle that misses the lock sends nothing.
        jack_midi_clear_buffer(midiOut[m]);
    }
    // The process thread must not block, so when another thread holds the lock, due events wait
    // for a later cycle.
    if (m_midiLock.try_lock()) {
        size_t done = 0;
        for (; done < m_pending.size(); done++) {
            const Pending& p = m_pending[done];
            // The list is sorted, so the first event past this cycle ends the search.
            if (int32_t(p.frame - (start + frames)) >= 0) break;
            // With start 1000 and 256 frames, an event for 1100 gets offset 100, a late one for
            // 990 gets 0, and one for 1256 stays queued.
            const uint32_t offset = int32_t(p.frame - start) > 0 ? p.frame - start : 0;
            if (p.out >= 1 && size_t(p.out) <= m_midiOut.size() && p.out <= 8)
                jack_midi_event_write(midiOut[p.out - 1], offset, p.bytes.data(), p.bytes.size());
        }
        // Also removes due events whose output number matched no port; they are dropped unsent.
        m_pending.erase(m_pending.begin(), m_pending.begin() + long(done));
        m_midiLock.unlock();
    }
}

}  // namespace kvtools
