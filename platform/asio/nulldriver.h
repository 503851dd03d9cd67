// A driver without a device. Its shape (channels, buffer sizes, sample type, rate,
// latencies) is set when it is registered; its buffer switches come from a clock thread at
// the sample rate, or, with the clock off, from Pump on the caller's thread. Input buffers
// hold what was last written into them (silence unless a test writes there).
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "platform/asio/asio.h"

struct NullAsioConfig {
    long inputs = 2;
    long outputs = 2;
    long minSize = 256;
    long maxSize = 256;
    long preferredSize = 256;
    long granularity = 0;
    ASIOSampleRate sampleRate = 44100.0;
    ASIOSampleType sampleType = ASIOSTFloat32LSB;
    long inputLatency = 0;
    long outputLatency = 0;
    bool directProcess = true;  // false: the host is told to process later (its own thread)
    bool clock = true;
    bool initFails = false;
};

class NullAsioDriver : public IASIO {
public:
    explicit NullAsioDriver(const NullAsioConfig& config);
    ~NullAsioDriver() override;

    // Installs a null driver of this shape under the name.
    static void Register(const char* name, const NullAsioConfig& config);
    // The most recently made null driver that still exists (tests drive it).
    static NullAsioDriver* Current();
    static long BytesPerSample(ASIOSampleType type);

    // With the clock off: n buffer switches now, alternating halves (nothing unless started).
    void Pump(int n);
    // What a device would report: an outside sample-rate change, a driver message.
    void ChangeSampleRate(ASIOSampleRate rate);
    long SendMessage(long selector, long value);
    long Switches() const { return m_switches.load(); }
    long BufferSize() const { return m_size; }

    ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    long getDriverVersion() override { return 1; }
    void getErrorMessage(char* string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(long* numInputChannels, long* numOutputChannels) override;
    ASIOError getLatencies(long* inputLatency, long* outputLatency) override;
    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                            ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override { return ASE_NotPresent; }
    ASIOError outputReady() override { return ASE_OK; }

private:
    void Switch();
    void Clock();

    NullAsioConfig m_config;
    bool m_initialized = false;
    long m_size = 0;
    std::vector<std::vector<unsigned char>> m_buffers;
    std::vector<ASIOBufferInfo> m_infos;
    ASIOCallbacks m_callbacks = {};
    bool m_timeInfo = false;
    std::atomic<bool> m_running{false};
    long m_half = 0;
    std::atomic<ASIOSamples> m_position{0};
    std::atomic<long> m_switches{0};
    std::mutex m_switchLock;  // one switch at a time (clock thread or Pump)
    std::thread m_clock;
    std::mutex m_clockLock;
    std::condition_variable m_clockWake;
};
