// A driver without a device.
#include "platform/asio/nulldriver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include "platform/asio/asiolist.h"
#include "platform/base/ourthread.h"

namespace {
// Stands in for an audio device so that a host can run without one. Register keeps a configuration
// and installs a factory for it; each driver made from it works on its own copy. After init,
// createBuffers and start, every buffer switch passes through Switch, called by the clock thread
// or by Pump, which runs the host's callback and then advances position and half. g_lock guards
// what the whole process shares, the configurations and the current driver, while m_switchLock and
// m_clockLock belong to one driver.
std::mutex g_lock;
NullAsioDriver* g_current = nullptr;

// std::map keeps its elements in place as others are added, so the pointer Register hands out
// stays valid when more names are registered.
std::map<std::string, NullAsioConfig>& Configs() {
    static std::map<std::string, NullAsioConfig> configs;
    return configs;
}

IASIO* CreateRegistered(void* context) { return new NullAsioDriver(*static_cast<NullAsioConfig*>(context)); }
}  // namespace

NullAsioDriver::NullAsioDriver(const NullAsioConfig& config) : m_config(config) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_current = this;
}

NullAsioDriver::~NullAsioDriver() {
    // Joins the clock thread before the members it uses are destroyed.
    disposeBuffers();
    std::lock_guard<std::mutex> hold(g_lock);
    // A newer driver may have taken the place; destroying the older one must not clear it.
    if (g_current == this) g_current = nullptr;
}

void NullAsioDriver::Register(const char* name, const NullAsioConfig& config) {
    NullAsioConfig* stored;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Registering a name again overwrites the same element, so a factory installed earlier
        // picks up the new shape.
        stored = &(Configs()[name] = config);
    }
    AsioRegisterDriver(name, CreateRegistered, stored);
}

NullAsioDriver* NullAsioDriver::Current() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_current;
}

long NullAsioDriver::BytesPerSample(ASIOSampleType type) {
    switch (type) {
    case ASIOSTInt16MSB: case ASIOSTInt16LSB: return 2;
    case ASIOSTInt24MSB: case ASIOSTInt24LSB: return 3;
    case ASIOSTFloat64MSB: case ASIOSTFloat64LSB: return 8;
    default: return 4;
    }
}

ASIOBool NullAsioDriver::init(void*) {
    m_initialized = !m_config.initFails;
    return m_initialized ? ASIOTrue : ASIOFalse;
}

void NullAsioDriver::getDriverName(char* name) { snprintf(name, 32, "Null Audio"); }

void NullAsioDriver::getErrorMessage(char* string) {
    snprintf(string, 124, "%s", m_initialized ? "" : "the null driver was set to fail");
}

ASIOError NullAsioDriver::start() {
    if (!m_initialized || m_infos.empty()) return ASE_NotPresent;
    if (m_running) return ASE_OK;
    m_half = 0;
    m_position = 0;
    // Must be true before the thread starts, or Clock would leave its loop at once.
    m_running = true;
    if (m_config.clock) m_clock = kv::StartOurThread(&NullAsioDriver::Clock, this);
    return ASE_OK;
}

ASIOError NullAsioDriver::stop() {
    if (!m_running) return ASE_OK;
    {
        // Changing the flag under m_clockLock means the clock cannot miss the wake between testing
        // it and going to sleep.
        std::lock_guard<std::mutex> hold(m_clockLock);
        m_running = false;
    }
    m_clockWake.notify_all();
    // stop must not be called from inside a buffer switch: the clock thread would join itself, and
    // m_switchLock is not recursive.
    if (m_clock.joinable()) m_clock.join();
    std::lock_guard<std::mutex> wait(m_switchLock);  // a Pump in progress ends first
    return ASE_OK;
}

ASIOError NullAsioDriver::getChannels(long* numInputChannels, long* numOutputChannels) {
    if (!m_initialized) return ASE_NotPresent;
    *numInputChannels = m_config.inputs;
    *numOutputChannels = m_config.outputs;
    return ASE_OK;
}

ASIOError NullAsioDriver::getLatencies(long* inputLatency, long* outputLatency) {
    if (!m_initialized) return ASE_NotPresent;
    *inputLatency = m_config.inputLatency;
    *outputLatency = m_config.outputLatency;
    return ASE_OK;
}

ASIOError NullAsioDriver::getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) {
    if (!m_initialized) return ASE_NotPresent;
    *minSize = m_config.minSize;
    *maxSize = m_config.maxSize;
    *preferredSize = m_config.preferredSize;
    *granularity = m_config.granularity;
    return ASE_OK;
}

ASIOError NullAsioDriver::canSampleRate(ASIOSampleRate sampleRate) {
    if (!m_initialized) return ASE_NotPresent;
    return sampleRate > 0 ? ASE_OK : ASE_NoClock;
}

ASIOError NullAsioDriver::getSampleRate(ASIOSampleRate* sampleRate) {
    if (!m_initialized) return ASE_NotPresent;
    *sampleRate = m_config.sampleRate;
    return ASE_OK;
}

ASIOError NullAsioDriver::setSampleRate(ASIOSampleRate sampleRate) {
    const ASIOError e = canSampleRate(sampleRate);
    // A running clock worked out its period when it started, so the new rate paces it from the
    // next start on. Unlike ChangeSampleRate, this does not call the host back.
    if (e == ASE_OK) m_config.sampleRate = sampleRate;
    return e;
}

ASIOError NullAsioDriver::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    if (!m_running) return ASE_SPNotAdvancing;
    *sPos = m_position.load();
    *tStamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch()).count();
    return ASE_OK;
}

ASIOError NullAsioDriver::getChannelInfo(ASIOChannelInfo* info) {
    if (!m_initialized) return ASE_NotPresent;
    const long count = info->isInput ? m_config.inputs : m_config.outputs;
    if (info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
    info->isActive = ASIOFalse;
    for (const ASIOBufferInfo& b : m_infos)
        if ((b.isInput != 0) == (info->isInput != 0) && b.channelNum == info->channel) info->isActive = ASIOTrue;
    info->channelGroup = 0;
    info->type = m_config.sampleType;
    snprintf(info->name, sizeof info->name, "%s %ld", info->isInput ? "In" : "Out", info->channel + 1);
    return ASE_OK;
}

ASIOError NullAsioDriver::createBuffers(ASIOBufferInfo* infos, long numChannels, long bufferSize,
                                        ASIOCallbacks* callbacks) {
    if (!m_initialized) return ASE_NotPresent;
    if (m_running || !m_infos.empty()) return ASE_InvalidMode;
    if (!infos || !callbacks || numChannels <= 0) return ASE_InvalidParameter;
    if (bufferSize < m_config.minSize || bufferSize > m_config.maxSize) return ASE_InvalidMode;
    for (long i = 0; i < numChannels; i++) {
        const long count = infos[i].isInput ? m_config.inputs : m_config.outputs;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= count) return ASE_InvalidParameter;
    }
    m_size = bufferSize;
    // Bytes in one half: 256 samples of 24 bits take 768, so the channel's block is 1536 bytes and
    // half 1 starts at byte 768.
    const size_t half = size_t(bufferSize * BytesPerSample(m_config.sampleType));
    m_buffers.assign(size_t(numChannels), std::vector<unsigned char>(2 * half, 0));
    for (long i = 0; i < numChannels; i++) {
        infos[i].buffers[0] = m_buffers[size_t(i)].data();
        infos[i].buffers[1] = m_buffers[size_t(i)].data() + half;
    }
    // Copied after the pointers are filled in; a non-empty m_infos is also the mark that buffers
    // exist, which start and createBuffers test.
    m_infos.assign(infos, infos + numChannels);
    m_callbacks = *callbacks;
    m_timeInfo = m_callbacks.asioMessage && m_callbacks.bufferSwitchTimeInfo &&
                 m_callbacks.asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) == 1 &&
                 m_callbacks.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
    return ASE_OK;
}

ASIOError NullAsioDriver::disposeBuffers() {
    // No switch may run once the buffers are gone, so stopping comes first.
    stop();
    m_infos.clear();
    m_buffers.clear();
    return ASE_OK;
}

void NullAsioDriver::Pump(int n) {
    for (int i = 0; i < n && m_running; i++) Switch();
}

void NullAsioDriver::ChangeSampleRate(ASIOSampleRate rate) {
    m_config.sampleRate = rate;
    if (m_callbacks.sampleRateDidChange) m_callbacks.sampleRateDidChange(rate);
}

long NullAsioDriver::SendMessage(long selector, long value) {
    return m_callbacks.asioMessage ? m_callbacks.asioMessage(selector, value, nullptr, nullptr) : 0;
}

void NullAsioDriver::Switch() {
    std::lock_guard<std::mutex> hold(m_switchLock);
    // Tested again under the lock: stop may have cleared the flag since the caller looked, and no
    // switch may start after stop returns.
    if (!m_running) return;
    const ASIOBool direct = m_config.directProcess ? ASIOTrue : ASIOFalse;
    if (m_timeInfo) {
        ASIOTime time;
        time.samplePosition = m_position.load();
        time.systemTime = 0;
        time.sampleRate = m_config.sampleRate;
        // kSystemTimeValid is left out, which tells the host to ignore the zero systemTime.
        time.flags = kSamplePositionValid | kSampleRateValid;
        m_callbacks.bufferSwitchTimeInfo(&time, m_half, direct);
    } else if (m_callbacks.bufferSwitch) {
        m_callbacks.bufferSwitch(m_half, direct);
    }
    m_position += m_size;
    m_half = 1 - m_half;
    m_switches++;
}

void NullAsioDriver::Clock() {
    // At 256 samples and 44100 Hz a period is about 5.8 ms.
    const auto period = std::chrono::duration<double>(double(m_size) / m_config.sampleRate);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_clockLock);
    while (m_running) {
        // Deadlines add up from the start instead of from each wake, so delays do not accumulate;
        // after a long callback the overdue switches follow at once.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        if (m_clockWake.wait_until(lock, next, [this] { return !m_running; })) break;
        // Released during the host's callback, so stop can clear m_running meanwhile.
        lock.unlock();
        Switch();
        lock.lock();
    }
}
