// A small JACK client that plays test signals, records what reaches it and sends and
// records MIDI with frame times; the device tests and the latency tool use it.
#pragma once
#include <jack/jack.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/asio/jackcommon.h"
#include "tools/testkit/wait.h"

namespace kvtools {

// True when a JACK server (the one JACK_DEFAULT_SERVER names, else the default) runs; otherwise
// reason says so in one line, with how to run a tool under one.
bool JackServerRuns(std::string& reason);

class JackProbe;
// Records seconds of input (frames in all) on the probe and waits for the end, telling on stderr
// every ten seconds how far it is ("PREFIX: 10 of 60 s"); false when it does not finish in four
// times the time and half a minute.
bool RecordTelling(JackProbe& probe, size_t frames, int seconds, const std::string& prefix);

class JackProbe {
public:
    struct MidiEvent {
        uint32_t frame = 0;  // server frame time of the event
        std::vector<uint8_t> bytes;
    };

    JackProbe() = default;
    ~JackProbe() { Close(); }
    JackProbe(const JackProbe&) = delete;
    JackProbe& operator=(const JackProbe&) = delete;

    // Connects to the default server (JACK_DEFAULT_SERVER) and activates. Ports are named
    // in_N, out_N, midi_in_N, midi_out_N (N from 1).
    bool Open(const char* clientName, int audioIns, int audioOuts, int midiIns, int midiOuts,
              std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return m_client != nullptr; }
    bool ServerLost() const { return m_lost.load(); }

    std::string AudioIn(int n) const { return PortName(m_audioIn, n); }
    std::string AudioOut(int n) const { return PortName(m_audioOut, n); }
    std::string MidiIn(int n) const { return PortName(m_midiIn, n); }
    std::string MidiOut(int n) const { return PortName(m_midiOut, n); }
    // True once the server's graph in force links MIDI output n to some port.
    bool MidiOutConnected(int n) const {
        return n >= 1 && size_t(n) <= m_midiOut.size() && jack_port_connected(m_midiOut[size_t(n - 1)]) > 0;
    }
    bool Connect(const std::string& from, const std::string& to);
    // Full names of the ports whose names match the pattern (a JACK regular expression).
    std::vector<std::string> FindPorts(const char* pattern, unsigned long flags = 0) const;

    uint32_t SampleRate() const;
    uint32_t BufferSize() const;
    uint32_t FrameTime() const;
    int Xruns() const { return m_xruns.load(); }

    // Output n plays amp * sin(2 pi freq t), t counted from server frame 0, so a recorder
    // can tell exactly which frame it hears.
    void SetSine(int out, double freq, float amp);
    // Output n plays 1.0 on every frame that is a multiple of period, else silence.
    void SetImpulses(int out, uint32_t period);
    static float SineSample(double freq, float amp, uint32_t frame, uint32_t rate);

    // Records every audio input from the next cycle on, frames long.
    void StartRecording(size_t frames);
    bool WaitRecording(double seconds) const;
    // Records frames frames once the server has run a few more cycles. A recording during
    // which the server had an xrun (a machine too busy for it) is taken again, up to attempts
    // times; false when none was free of xruns or the server stopped going.
    bool RecordWithoutXruns(size_t frames, int attempts = 20);
    uint32_t RecordingStart() const { return m_recStart; }
    const std::vector<float>& Recorded(int in) const { return m_rec[size_t(in - 1)]; }

    // Sends bytes out of MIDI output n at the given server frame (late events go out at
    // the start of the next cycle).
    void ScheduleMidi(int out, uint32_t frame, const std::vector<uint8_t>& bytes);
    std::vector<MidiEvent> ReceivedMidi(int in) const;
    bool WaitMidi(int in, size_t count, double seconds) const;

private:
    struct Signal {
        int kind = 0;  // 0 silence, 1 sine, 2 impulses
        double freq = 0;
        float amp = 0;
        uint32_t period = 0;
    };
    struct Pending {
        int out;
        uint32_t frame;
        std::vector<uint8_t> bytes;
    };
    struct Received {
        uint32_t frame;
        uint8_t size;
        uint8_t bytes[61];
    };
    static constexpr size_t kReceivedCapacity = 8192;

    static int OnProcess(jack_nframes_t frames, void* arg);
    static int OnXrun(void* arg);
    static void OnShutdown(void* arg);
    void Process(jack_nframes_t frames);
    std::string PortName(const std::vector<jack_port_t*>& ports, int n) const;

    jack_client_t* m_client = nullptr;
    std::vector<jack_port_t*> m_audioIn, m_audioOut, m_midiIn, m_midiOut;
    std::vector<Signal> m_signals;
    std::atomic<int> m_xruns{0};
    std::atomic<bool> m_lost{false};
    bool m_active = false;
    kv::JackNoticeDrain m_notices;  // closing waits for the notices sent before

    std::vector<std::vector<float>> m_rec;
    size_t m_recCapacity = 0;
    std::atomic<size_t> m_recPos{0};
    std::atomic<bool> m_recArmed{false};
    uint32_t m_recStart = 0;

    std::mutex m_midiLock;  // the process thread only tries it
    std::vector<Pending> m_pending;
    static constexpr int kMaxMidiIns = 4;
    std::vector<Received> m_received[kMaxMidiIns];
    std::atomic<size_t> m_receivedCount[kMaxMidiIns] = {};
};

}  // namespace kvtools
