// The driver over a JACK server. JACK calls the process callback once per period; the
// driver copies the input ports into the current buffer half, asks the host to process that
// half at once (direct process), copies the half's outputs to the output ports and moves
// to the other half. Nothing there allocates, locks or writes outside the buffers made by
// createBuffers. Channels are the server's physical ports (at least 2 each way); starting
// connects channel n to physical port n.
#include "platform/asio/jackdriver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "platform/asio/jackcommon.h"
#include "platform/win/msgsink.h"

namespace {

// Presents one JACK client to the host as an ASIO driver. The host's calls go in order: init opens
// the client and fixes the channel counts, createBuffers registers ports and allocates memory,
// start activates and connects, stop and disposeBuffers undo both. Those calls serialize on
// m_lock, while JACK's process thread takes no lock and relies on m_running to know when it may
// run the host. Once the server stops, m_dead stays set for the life of the object, and calls that
// need the server answer ASE_NotPresent.
const char kClientName[] = "Korvalumen";
// Limit for each direction, so createBuffers accepts at most 64 channels in one call.
const long kMaxChannels = 32;

// clang-format off
enum JackText { kTextNoServer, kTextServerStopped, kTextNoPanel, kTextCount };
// Indexed by JackText, so the order must match the enum. Each text is a printf format that
// receives one string; kTextNoPanel has no %s, and printf ignores the surplus argument.
const char* const kTexts[kTextCount] = {
    /* kTextNoServer      */ "No JACK server is running (server \"%s\"); the audio driver is not opened",
    /* kTextServerStopped */ "The JACK server stopped (%s); the audio driver is silent until it is opened again",
    /* kTextNoPanel       */ "The JACK driver has no control panel: sample rate and buffer size are the JACK server's settings",
};
// clang-format on

void Say(JackText text, const std::string& detail = std::string()) {
    char line[512];
    snprintf(line, sizeof line, kTexts[text], detail.c_str());
    kv::MessageSink::Show(line, "JACK", MB_ICONWARNING);
}

// Lists names in the server's order, which decides the channel numbers. jack_get_ports returns
// null when nothing matches, which gives an empty list here; the array it returns belongs to the
// caller and goes back through jack_free.
std::vector<std::string> PhysicalPorts(jack_client_t* client, unsigned long direction) {
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | direction)) {
        for (const char** p = ports; *p; p++) names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

class JackAsioDriver : public IASIO {
public:
    ~JackAsioDriver() override {
        // Comes first because it ends processing, and after a server stop waits for a cycle still
        // under way, before any member is destroyed.
        disposeBuffers();
        if (!m_client || m_dead) return;  // a client whose server stopped is libjack's to free
        if (m_running) m_notices.Drain();
        jack_client_close(m_client);
    }

    ASIOBool init(void*) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_client) return ASIOTrue;
        m_client = kv::OpenJackClient(kClientName);
        if (!m_client) {
            if (const char* missing = kv::MissingJackLibrary()) {
                m_error = kv::MissingLibraryText(missing, "the JACK audio driver is not available");
                kv::MessageSink::Show(m_error.c_str(), "JACK", MB_ICONWARNING);
                return ASIOFalse;
            }
            m_error = "no JACK server";
            Say(kTextNoServer, kv::JackServerName());
            return ASIOFalse;
        }
        // Directions are seen from JACK's side: a physical capture port is an output, because it
        // sends audio into the graph, and a playback port is an input.
        m_capture = PhysicalPorts(m_client, JackPortIsOutput);
        m_playback = PhysicalPorts(m_client, JackPortIsInput);
        // With no physical ports the host still sees 2 channels, 6 ports give 6, and 40 give 32.
        // Channels beyond the physical list can be used but stay unconnected.
        m_inputs = std::min(kMaxChannels, std::max(2L, long(m_capture.size())));
        m_outputs = std::min(kMaxChannels, std::max(2L, long(m_playback.size())));
        // JACK takes callbacks while the client is inactive, so they are set here, before start
        // activates it.
        jack_set_process_callback(m_client, OnProcess, this);
        jack_set_buffer_size_callback(m_client, OnBufferSize, this);
        jack_set_sample_rate_callback(m_client, OnSampleRate, this);
        jack_on_info_shutdown(m_client, OnShutdown, this);
        m_notices.Attach(m_client);
        m_rate = jack_get_sample_rate(m_client);
        return ASIOTrue;
    }

    void getDriverName(char* name) override { snprintf(name, 32, "JACK"); }
    long getDriverVersion() override { return 1; }
    void getErrorMessage(char* string) override { snprintf(string, 124, "%s", m_error.c_str()); }

    ASIOError start() override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_client || m_dead) return ASE_NotPresent;
        if (m_buffers.empty()) return ASE_InvalidMode;
        if (m_running) return ASE_OK;
        // Reset while no cycle can run, since the client is not active yet; from activation on,
        // the process thread owns m_half.
        m_half = 0;
        m_position = 0;
        // Raised before activation so that the first cycle already reaches the host; taken back if
        // activation fails.
        m_running = true;
        if (jack_activate(m_client) != 0) {
            m_running = false;
            return ASE_HWMalfunction;
        }
        // Connections come after activation because JACK refuses them for an inactive client's
        // ports.
        for (const Channel& c : m_channels) {
            const std::vector<std::string>& physical = c.isInput ? m_capture : m_playback;
            // A server with one capture port still offers two inputs: channel 0 is connected,
            // channel 1 is skipped here and records silence.
            if (size_t(c.number) >= physical.size()) continue;
            const std::string own = jack_port_name(c.port);
            if (c.isInput)
                jack_connect(m_client, physical[size_t(c.number)].c_str(), own.c_str());
            else
                jack_connect(m_client, own.c_str(), physical[size_t(c.number)].c_str());
        }
        return ASE_OK;
    }

    ASIOError stop() override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_running) return ASE_OK;
        // Lowered before deactivating: a cycle that starts in between writes silence and leaves
        // the host alone.
        m_running = false;
        // Deactivating waits for a running process cycle, so no buffer switch outlives stop.
        if (!m_dead) jack_deactivate(m_client);
        return ASE_OK;
    }

    ASIOError getChannels(long* numInputChannels, long* numOutputChannels) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_client) return ASE_NotPresent;
        *numInputChannels = m_inputs;
        *numOutputChannels = m_outputs;
        return ASE_OK;
    }

    // The latency of a channel is that of the ports it is connected to (before start: of
    // the physical port it will be connected to).
    ASIOError getLatencies(long* inputLatency, long* outputLatency) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_client || m_dead) return ASE_NotPresent;
        *inputLatency = 0;
        *outputLatency = 0;
        // Reports the worst case per direction: outputs whose peers have maximum latencies of 512
        // and 1024 frames give 1024. Before createBuffers there are no channels, so both results
        // stay 0.
        for (const Channel& c : m_channels) {
            long& latency = c.isInput ? *inputLatency : *outputLatency;
            const jack_latency_callback_mode_t mode = c.isInput ? JackCaptureLatency : JackPlaybackLatency;
            std::vector<std::string> peers;
            if (m_running) {
                if (const char** conn = jack_port_get_all_connections(m_client, c.port)) {
                    for (const char** p = conn; *p; p++) peers.emplace_back(*p);
                    jack_free(conn);
                }
            } else {
                const std::vector<std::string>& physical = c.isInput ? m_capture : m_playback;
                if (size_t(c.number) < physical.size()) peers.push_back(physical[size_t(c.number)]);
            }
            for (const std::string& name : peers) {
                jack_port_t* peer = jack_port_by_name(m_client, name.c_str());
                if (!peer) continue;
                jack_latency_range_t range;
                jack_port_get_latency_range(peer, mode, &range);
                latency = std::max(latency, long(range.max));
            }
        }
        return ASE_OK;
    }

    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_client || m_dead) return ASE_NotPresent;
        // The server's period is the single size on offer, and createBuffers refuses any other.
        const long size = long(jack_get_buffer_size(m_client));
        *minSize = *maxSize = *preferredSize = size;
        *granularity = 0;
        return ASE_OK;
    }

    // The rate is the server's; a host cannot change it.
    ASIOError canSampleRate(ASIOSampleRate sampleRate) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_client || m_dead) return ASE_NotPresent;
        // Exact comparison works because JACK's rate is a whole number, which a double holds
        // exactly.
        return sampleRate == double(jack_get_sample_rate(m_client)) ? ASE_OK : ASE_NoClock;
    }
    ASIOError getSampleRate(ASIOSampleRate* sampleRate) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Answers from the cached m_rate, so it still works after the server has stopped.
        if (!m_client) return ASE_NotPresent;
        *sampleRate = m_rate;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override { return canSampleRate(sampleRate); }

    ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_client || !m_running) return ASE_SPNotAdvancing;
        *sPos = m_position.load();
        *tStamp = m_stamp.load();
        return ASE_OK;
    }

    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_client) return ASE_NotPresent;
        const long count = info->isInput ? m_inputs : m_outputs;
        if (info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
        info->isActive = ASIOFalse;
        for (const Channel& c : m_channels)
            if (c.isInput == (info->isInput != 0) && c.number == info->channel) info->isActive = ASIOTrue;
        info->channelGroup = 0;
        info->type = ASIOSTFloat32LSB;
        snprintf(info->name, sizeof info->name, "%s_%ld", info->isInput ? "in" : "out", info->channel + 1);
        return ASE_OK;
    }

    ASIOError createBuffers(ASIOBufferInfo* infos, long numChannels, long bufferSize, ASIOCallbacks* callbacks) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_client || m_dead) return ASE_NotPresent;
        if (m_running || !m_buffers.empty()) return ASE_InvalidMode;
        if (!infos || !callbacks || numChannels <= 0 || numChannels > 2 * kMaxChannels) return ASE_InvalidParameter;
        if (bufferSize != long(jack_get_buffer_size(m_client))) return ASE_InvalidMode;
        // Every entry is checked before anything is allocated or registered, so a bad channel
        // number leaves the driver as it was.
        for (long i = 0; i < numChannels; i++) {
            const long count = infos[i].isInput ? m_inputs : m_outputs;
            if (infos[i].channelNum < 0 || infos[i].channelNum >= count) return ASE_InvalidParameter;
        }
        m_size = bufferSize;
        // Each channel gets both halves in one zeroed block: at 256 frames that is 512 floats,
        // with half 1 starting at float 256. The vectors must not be resized until disposeBuffers,
        // because Channel and the host keep raw pointers into them.
        m_buffers.assign(size_t(numChannels), std::vector<float>(size_t(2 * bufferSize), 0.0f));
        for (long i = 0; i < numChannels; i++) {
            Channel c;
            c.isInput = infos[i].isInput != 0;
            c.number = infos[i].channelNum;
            const std::string name = (c.isInput ? "in_" : "out_") + std::to_string(c.number + 1);
            // JACK port names are unique within a client, so a channel listed twice fails at its
            // second registration.
            c.port = jack_port_register(m_client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        c.isInput ? JackPortIsInput : JackPortIsOutput, 0);
            c.data = m_buffers[size_t(i)].data();
            if (!c.port) {
                // The failed channel is not in m_channels yet, so this unregisters the ports made
                // before it and frees the memory.
                disposeBuffers();
                return ASE_NoMemory;
            }
            infos[i].buffers[0] = c.data;
            infos[i].buffers[1] = c.data + bufferSize;
            m_channels.push_back(c);
        }
        m_callbacks = *callbacks;
        // Time info is used when the host supplies both functions and answers 1 to both questions:
        // that it knows the selector, and that it wants it.
        m_timeInfo = m_callbacks.asioMessage && m_callbacks.bufferSwitchTimeInfo &&
                     m_callbacks.asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) == 1 &&
                     m_callbacks.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
        // Set last, since it tells JACK's notification callbacks that m_callbacks is filled in.
        m_haveCallbacks = true;
        return ASE_OK;
    }

    ASIOError disposeBuffers() override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Processing must end before the ports and memory it uses go away. m_lock is already held
        // here, which the recursive mutex allows.
        stop();
        // Without a server, stop waited for nothing: a cycle that began before the server
        // died may still be using the buffers and this driver.
        if (m_dead) WaitForCycle();
        if (m_client && !m_dead)
            for (const Channel& c : m_channels) jack_port_unregister(m_client, c.port);
        m_channels.clear();
        m_buffers.clear();
        m_haveCallbacks = false;
        return ASE_OK;
    }

    ASIOError controlPanel() override {
        Say(kTextNoPanel);
        return ASE_NotPresent;
    }

    ASIOError outputReady() override { return ASE_NotPresent; }

private:
    struct Channel {
        bool isInput = false;
        long number = 0;
        jack_port_t* port = nullptr;
        float* data = nullptr;  // two halves of m_size floats
    };

    // A cycle is never cut off half-way when libjack closes a dead client (RunUncancelled).
    static int OnProcess(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackAsioDriver*>(arg);
        kv::RunUncancelled([&] {
            // The count covers the whole of Process, so WaitForCycle sees zero once no cycle
            // touches the buffers.
            self->m_inCycle++;
            self->Process(frames);
            self->m_inCycle--;
        });
        return 0;
    }

    // Polls, because the process thread does not lock or signal, and gives up after 2 seconds so
    // that a stuck cycle cannot hang the caller.
    void WaitForCycle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (m_inCycle.load() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    void Process(jack_nframes_t frames) {
        // A period of another size would not fit the half, so it is answered with silence. The
        // acquire pairs with the store in start, which makes the reset m_half visible.
        const bool run = m_running.load(std::memory_order_acquire) && long(frames) == m_size;
        const long half = m_half;
        for (const Channel& c : m_channels) {
            // Fetched anew each cycle, because JACK may move a port's buffer between cycles.
            float* port = static_cast<float*>(jack_port_get_buffer(c.port, frames));
            if (!run) {
                // Output ports must be written even when idle, or the graph would hear whatever
                // the buffer held.
                if (!c.isInput) std::memset(port, 0, frames * sizeof(float));
            } else if (c.isInput) {
                std::memcpy(c.data + half * m_size, port, frames * sizeof(float));
            }
        }
        if (!run) return;
        // The time at which this cycle started, turned from JACK's microseconds into nanoseconds:
        // 5000 becomes 5000000.
        m_stamp = ASIOTimeStamp(jack_frames_to_time(m_client, jack_last_frame_time(m_client))) * 1000;
        if (m_timeInfo) {
            ASIOTime time;
            time.samplePosition = m_position.load();
            time.systemTime = m_stamp.load();
            time.sampleRate = m_rate;
            time.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
            m_callbacks.bufferSwitchTimeInfo(&time, half, ASIOTrue);
        } else {
            m_callbacks.bufferSwitch(half, ASIOTrue);
        }
        // The host has finished by now, because ASIOTrue asked it to process inside the call, so
        // its output leaves in the same period.
        for (const Channel& c : m_channels)
            if (!c.isInput)
                std::memcpy(jack_port_get_buffer(c.port, frames), c.data + half * m_size, frames * sizeof(float));
        // With 256 frames the positions run 0, 256, 512 while the halves run 0, 1, 0.
        m_position += frames;
        m_half = 1 - half;
    }

    // A new period size leaves the buffers the wrong size: the driver goes silent and asks
    // the host to open it again.
    static int OnBufferSize(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackAsioDriver*>(arg);
        kv::RunUncancelled([&] {
            if (self->m_haveCallbacks && long(frames) != self->m_size && self->m_callbacks.asioMessage)
                self->m_callbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
        });
        return 0;
    }

    static int OnSampleRate(jack_nframes_t rate, void* arg) {
        auto* self = static_cast<JackAsioDriver*>(arg);
        kv::RunUncancelled([&] {
            // Compared before m_rate is overwritten: after init read 48000, a notice of 48000
            // stays quiet and one of 44100 reaches the host.
            const bool changed = double(rate) != self->m_rate;
            self->m_rate = rate;
            if (changed && self->m_haveCallbacks && self->m_callbacks.sampleRateDidChange)
                self->m_callbacks.sampleRateDidChange(rate);
        });
        return 0;
    }

    static void OnShutdown(jack_status_t status, const char* reason, void* arg) {
        // Closing the client (libjack's cleanup at the next open) cancels this thread.
        kv::RunUncancelled([&] { Shutdown(static_cast<JackAsioDriver*>(arg), status, reason); });
    }

    static void Shutdown(JackAsioDriver* self, jack_status_t, const char* reason) {
        // m_dead goes up before m_running goes down, so a host call that follows finds the client
        // already off limits.
        if (self->m_dead.exchange(true)) return;  // told once
        // From here on the client is neither used nor closed: libjack frees it at the next
        // open in the process, which then sees the new server (jackcommon.h).
        self->m_running = false;
        self->m_error = "the JACK server stopped";
        Say(kTextServerStopped, reason && *reason ? reason : "no reason given");
        if (self->m_haveCallbacks && self->m_callbacks.asioMessage)
            self->m_callbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
    }

    // Stays non-null after the server stops, so code that talks to the server checks m_dead as
    // well.
    jack_client_t* m_client = nullptr;
    kv::JackNoticeDrain m_notices;
    std::recursive_mutex m_lock;  // the host's calls
    std::string m_error;
    std::vector<std::string> m_capture, m_playback;  // physical ports
    long m_inputs = 0, m_outputs = 0;
    double m_rate = 0;
    long m_size = 0;
    std::vector<std::vector<float>> m_buffers;
    std::vector<Channel> m_channels;
    ASIOCallbacks m_callbacks = {};
    bool m_timeInfo = false;
    std::atomic<bool> m_haveCallbacks{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_dead{false};
    std::atomic<int> m_inCycle{0};  // process cycles running
    // Half the next cycle uses; it needs no atomic because start sets it before activation and
    // afterwards the process thread alone does.
    long m_half = 0;
    std::atomic<ASIOSamples> m_position{0};
    std::atomic<ASIOTimeStamp> m_stamp{0};
};

}  // namespace

// Opens nothing yet: the client appears in init. The context is unused, and the caller owns the
// object.
IASIO* CreateJackAsioDriver(void*) { return new JackAsioDriver(); }
