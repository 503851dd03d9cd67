// The low-latency driver host: driver list, opening, buffers, conversions, the processing
// handshake, the worker thread and the engine's layer registration.
#include "components/io/drivers/AsioHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "engine/AppSettings.h"
#include "engine/DeviceLayers.h"
#include "engine/InstBase.h"
#include "engine/Registry.h"
#include "engine/Synth.h"
#include "platform/asio/asiolist.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/base/ourthread.h"

namespace {

const int kMaxChannels = 32;
const int kNameLength = 128;

// An auto-reset event: one Set wakes one Wait.
class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_set = true;
        }
        m_wake.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [this] { return m_set; });
        m_set = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_set = false;
};

}  // namespace

// Process-wide state. The window thread and the reset thread change it under `lock`; the
// processing thread reads the buffers only while `enabled` and `inProgress` say so.
struct AsioHostState {
    std::recursive_mutex lock;
    std::unique_ptr<AsioDriverList> list;
    IASIO* driver = nullptr;
    int listIndex = -1;
    ASIODriverInfo info = {};
    std::atomic<bool> loaded{false}, started{false}, enabled{false}, inProgress{false}, quit{false};
    long inputChannels = 0, outputChannels = 0;
    long minSize = 0, maxSize = 0, preferredSize = 0, granularity = 0;
    long bufferSize = 0;
    long requestedSize = 0;  // command 9's; 0: the settings store's
    double sampleRate = 44100.0;
    bool outputReadySupported = false;
    unsigned inputMask = 0, outputMask = 0;
    int activeInputs = 0, activeOutputs = 0;
    std::vector<ASIOBufferInfo> bufferInfos;  // inputs first, then outputs
    std::vector<ASIOChannelInfo> channelInfos;
    std::vector<std::vector<float>> work;  // active inputs, then active outputs
    std::vector<float*> inputs, outputs;
    CAsioHost::ProcessCallback callback = nullptr;
    void* window = nullptr;
    std::thread worker;
    AutoResetEvent wake;
    std::atomic<long> storedIndex{0};
    int sampleCounter = 0;  // the processing thread's
    CSynth* owner = nullptr;
    ASIOCallbacks callbacks = {CAsioHost::BufferSwitch, CAsioHost::SampleRateDidChange, CAsioHost::AsioMessage,
                               CAsioHost::BufferSwitchTimeInfo};
    // What Start was given, for a reopen after a rate change.
    int startDriver = -1, startInputs = 0, startOutputs = 0;
};

namespace {

// Never destroyed at exit: driver threads may still call in while the process ends. A plug-in
// library that opened no driver frees it when it is unloaded.
struct FreedAsioHostState : AsioHostState {
    // A driver or its worker, which kept the library loaded, may still use it.
    bool KeepAtUnload() { return worker.joinable() || driver; }
};
kv::FreedAtUnload<FreedAsioHostState> g_state;

AsioHostState& S() { return g_state.Get(); }

unsigned MaskOf(int count) {
    if (count <= 0) return 0;
    if (count >= 31) return 0x7FFFFFFFu;  // bits 0 to 30
    return (1u << count) - 1;
}

int BitsOf(unsigned mask) {
    int n = 0;
    for (int b = 0; b <= 30; b++) n += (mask >> b) & 1;
    return n;
}

// The buffer size asked for in the settings store ("ASIO Buffer Size", in frames); 0, or no
// value, takes the driver's preferred size. Command 9 asks for a size in its place.
long RequestedBufferSize() {
    CRegistry reg;
    if (!reg.Open(g_sSettingsKey, false, false)) return 0;
    return long(reg.ReadDword("ASIO Buffer Size", 0));
}

AsioDriverList& List() {
    AsioHostState& s = S();
    // A fresh snapshot while no driver is open, so drivers installed since are listed.
    if (!s.list || !s.driver) s.list.reset(new AsioDriverList());
    return *s.list;
}

void CopyName(char* target, const char* source) {
    std::strncpy(target, source, kNameLength - 1);
    target[kNameLength - 1] = 0;
}

// The engine's buffer callback without the sample counter.
int EngineCallback(float** inputs, float** outputs, int inputCount, int outputCount, int frames, int) {
    return AsioBufferCallback(inputs, outputs, inputCount, outputCount, frames);
}

// The engine that runs the driver: the one whose components the callback feeds.
CSynth* RunningEngine() {
    if (g_pAsioOutInst) return g_pAsioOutInst->m_pSynth;
    if (g_pAsioInInst) return g_pAsioInInst->m_pSynth;
    return S().owner;
}

// A new device rate reaches the engine: its rate-dependent components rebuild, and the
// caller compiles the graph again.
bool TellEngineRate(CSynth* synth, double rate) {
    if (!synth || synth->m_sampleRate == rate) return false;
    synth->SetSampleRate(rate);
    return true;
}

long ClampToLong(double v, double lo, double hi) { return long(std::max(lo, std::min(hi, v))); }

}  // namespace

// ---- driver list and queries ----

// The installed drivers as they are now; the list the host opens from is taken afresh
// whenever no driver is open, and drivers are only ever added at its end.
void CAsioHost::GetDriverNames(CStringArray& names) {
    names.RemoveAll();
    for (const std::string& name : AsioInstalledDriverNames()) {
        char text[kNameLength];
        CopyName(text, name.c_str());
        names.Add(text);
    }
}

int CAsioHost::GetInputChannelCount() { return S().driver ? int(S().inputChannels) : 0; }
int CAsioHost::GetOutputChannelCount() { return S().driver ? int(S().outputChannels) : 0; }

namespace {
CString ChannelName(bool input, int n) {
    AsioHostState& s = S();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!s.driver) return CString();
    ASIOChannelInfo info = {};
    info.channel = n;
    info.isInput = input ? ASIOTrue : ASIOFalse;
    if (s.driver->getChannelInfo(&info) != ASE_OK) return CString();
    info.name[sizeof info.name - 1] = 0;
    return CString(info.name);
}
}  // namespace

CString CAsioHost::GetInputChannelName(int n) { return ChannelName(true, n); }
CString CAsioHost::GetOutputChannelName(int n) { return ChannelName(false, n); }
int CAsioHost::GetBufferSize() { return int(std::max(0L, S().bufferSize)); }
int CAsioHost::GetMinBufferSize() { return int(S().minSize); }
int CAsioHost::GetMaxBufferSize() { return int(S().maxSize); }
int CAsioHost::GetBufferGranularity() { return int(S().granularity); }
double CAsioHost::GetSampleRate() { return S().sampleRate; }
bool CAsioHost::IsStarted() { return S().started; }
bool CAsioHost::IsLoaded() { return S().loaded; }

int CAsioHost::GetInputLatency() {
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    long in = 0, out = 0;
    return S().driver && S().driver->getLatencies(&in, &out) == ASE_OK ? int(in) : 0;
}

int CAsioHost::GetOutputLatency() {
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    long in = 0, out = 0;
    return S().driver && S().driver->getLatencies(&in, &out) == ASE_OK ? int(out) : 0;
}

void CAsioHost::ShowControlPanel() { Command(6, 0, nullptr); }

// ---- start, stop, owner ----

void CAsioHost::Start(int driver, int inputs, int outputs, void* window) {
    if (Open(driver, inputs, outputs, window)) TellEngineRate(RunningEngine(), S().sampleRate);
}

bool CAsioHost::Open(int driver, int inputs, int outputs, void* window) {
    AsioHostState& s = S();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (s.started) return false;
    s.startDriver = driver;
    s.startInputs = inputs;
    s.startOutputs = outputs;
    s.inputMask = MaskOf(inputs);
    s.outputMask = MaskOf(outputs);
    s.activeInputs = BitsOf(s.inputMask);
    s.activeOutputs = BitsOf(s.outputMask);
    if (Command(1, driver, nullptr) != 0) {
        // Not running: what was opened goes again, so that the next start opens afresh.
        StopAndDispose();
        return false;
    }
    Command(0, int(reinterpret_cast<intptr_t>(&EngineCallback)), window);
    g_dAsioSampleRate = s.sampleRate;
    s.sampleCounter = -int(s.bufferSize);
    s.enabled = true;
    s.started = true;
    return true;
}

bool CAsioHost::Stop() {
    AsioHostState& s = S();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!s.started) return false;
    s.enabled = false;
    WaitForPass();
    StopAndDispose();
    s.started = false;
    return true;
}

bool CAsioHost::StopAndDispose() {
    AsioHostState& s = S();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!s.loaded && !s.driver) return false;
    s.enabled = false;
    if (s.driver) s.driver->stop();
    WaitForPass();
    DisposeBuffers();
    return true;
}

void CAsioHost::SetActiveSynth(CSynth* synth) {
    AsioHostState& s = S();
    if (synth == s.owner) return;
    if (!synth) {
        Stop();
        s.owner = nullptr;
        return;
    }
    if (s.owner) {
        s.owner->StopAsio(false);
        if (!synth->HasAsioDevice()) {
            s.owner = synth;
            return;
        }
    }
    const double before = synth->GetSampleRate();
    s.owner = synth;
    synth->StartAsio(true);
    if (synth->GetSampleRate() != before) synth->Recompile(1);
}

// Also the engine whose components the driver feeds: it goes, and the driver stops with it.
void CAsioHost::ReleaseSynth(CSynth* synth) {
    AsioHostState& s = S();
    if (!synth) return;
    if (synth == s.owner) {
        Stop();
        s.owner = nullptr;
    } else if (synth == RunningEngine()) {
        Stop();
    }
}

CSynth* CAsioHost::GetActiveSynth() { return S().owner; }

// ---- opening and buffers ----

int CAsioHost::OpenDriver(int listIndex) {
    AsioHostState& s = S();
    s.loaded = false;
    AsioDriverList& list = List();
    IASIO* driver = nullptr;
    if (list.asioOpenDriver(listIndex, &driver) != DRVERR_OK || !driver) return -1;
    s.driver = driver;
    s.listIndex = listIndex;
    s.info = ASIODriverInfo();
    s.info.asioVersion = 2;
    std::snprintf(s.info.name, sizeof s.info.name, "%s", "No ASIO Driver");
    s.info.sysRef = s.window;
    if (!driver->init(s.window)) {
        list.asioCloseDriver(listIndex);
        s.driver = nullptr;
        s.listIndex = -1;
        return -1;
    }
    driver->getDriverName(s.info.name);
    s.info.driverVersion = driver->getDriverVersion();
    s.loaded = true;

    s.bufferSize = s.requestedSize > 0 ? s.requestedSize : RequestedBufferSize();
    if (driver->getChannels(&s.inputChannels, &s.outputChannels) != ASE_OK) {
        MessageBox(nullptr, "getChannels failed", "Error", MB_OK);
    } else {
        s.inputChannels = std::max(0L, std::min(s.inputChannels, long(kMaxChannels)));
        s.outputChannels = std::max(0L, std::min(s.outputChannels, long(kMaxChannels)));
        if (driver->getBufferSize(&s.minSize, &s.maxSize, &s.preferredSize, &s.granularity) != ASE_OK) {
            MessageBox(nullptr, "getBufferSize failed", "Error", MB_OK);
        } else {
            bool onGrid = false;
            if (s.granularity > 0 && s.minSize < s.maxSize)
                for (long size = s.minSize; size <= s.maxSize && !onGrid; size += s.granularity)
                    onGrid = size == s.bufferSize;
            if (!onGrid) s.bufferSize = s.preferredSize;
        }
        driver->setSampleRate(s.sampleRate);
        driver->getSampleRate(&s.sampleRate);
        s.outputReadySupported = driver->outputReady() == ASE_OK;
    }
    if (CreateBuffers() != ASE_OK) MessageBox(nullptr, "", "Failed to create buffers", MB_OK);
    return 0;
}

int CAsioHost::CreateBuffers() {
    AsioHostState& s = S();
    s.bufferInfos.clear();
    s.channelInfos.clear();
    for (int pass = 0; pass < 2; pass++) {
        const bool input = pass == 0;
        const long count = input ? s.inputChannels : s.outputChannels;
        const unsigned mask = input ? s.inputMask : s.outputMask;
        for (long n = 0; n < count && n <= 30; n++) {
            if (!((mask >> n) & 1)) continue;
            ASIOBufferInfo b = {};
            b.isInput = input ? ASIOTrue : ASIOFalse;
            b.channelNum = n;
            s.bufferInfos.push_back(b);
        }
    }
    s.activeInputs = std::min(s.activeInputs, int(s.inputChannels));
    s.activeOutputs = std::min(s.activeOutputs, int(s.outputChannels));
    if (int(s.bufferInfos.size()) != s.activeInputs + s.activeOutputs || s.bufferInfos.empty() || s.bufferSize <= 0)
        return -1;
    const ASIOError made =
        s.driver->createBuffers(s.bufferInfos.data(), long(s.bufferInfos.size()), s.bufferSize, &s.callbacks);
    if (made != ASE_OK) return int(made);
    for (const ASIOBufferInfo& b : s.bufferInfos) {
        ASIOChannelInfo info = {};
        info.channel = b.channelNum;
        info.isInput = b.isInput;
        if (s.driver->getChannelInfo(&info) != ASE_OK) break;
        s.channelInfos.push_back(info);
    }
    s.work.assign(s.bufferInfos.size(), std::vector<float>(size_t(s.bufferSize), 0.0f));
    s.inputs.clear();
    s.outputs.clear();
    for (size_t k = 0; k < s.work.size(); k++)
        (int(k) < s.activeInputs ? s.inputs : s.outputs).push_back(s.work[k].data());
    return ASE_OK;
}

void CAsioHost::DisposeBuffers() {
    AsioHostState& s = S();
    if (s.driver) s.driver->disposeBuffers();
    s.work.clear();
    s.inputs.clear();
    s.outputs.clear();
    s.bufferInfos.clear();
    s.channelInfos.clear();
    if (s.list && s.driver) s.list->asioCloseDriver(s.listIndex);
    s.driver = nullptr;
    s.listIndex = -1;
    s.loaded = false;
}

// ---- processing ----

void CAsioHost::WaitForProcessing() { WaitForPass(); }

void CAsioHost::WaitForPass() {
    while (S().inProgress.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void CAsioHost::ProcessBuffers(long index) {
    AsioHostState& s = S();
    // Announce the pass, then look at the switch: Stop clears the switch, then waits for
    // the announcement to go; one of the two always sees the other.
    s.inProgress = true;
    if (!s.enabled || index < 0 || index > 1) {
        s.inProgress = false;
        return;
    }
    const int frames = int(s.bufferSize);
    const int ins = int(s.inputs.size()), outs = int(s.outputs.size());
    const size_t typed = s.channelInfos.size();
    for (int k = 0; k < ins; k++) {
        const ASIOSampleType type = size_t(k) < typed ? s.channelInfos[size_t(k)].type : -1;
        InputToFloat(s.bufferInfos[size_t(k)].buffers[index], type, s.inputs[size_t(k)], frames);
    }
    if (s.callback) s.callback(s.inputs.data(), s.outputs.data(), ins, outs, frames, s.sampleCounter);
    for (int k = 0; k < outs; k++) {
        const size_t at = size_t(ins + k);
        const ASIOSampleType type = at < typed ? s.channelInfos[at].type : -1;
        FloatToOutput(s.outputs[size_t(k)], type, s.bufferInfos[at].buffers[index], frames);
    }
    s.driver->outputReady();
    s.sampleCounter += frames;
    s.inProgress = false;
}

void CAsioHost::WorkerThread() {
    AsioHostState& s = S();
    while (!s.quit) {
        s.wake.Wait();
        if (s.quit) break;
        ProcessBuffers(s.storedIndex);
    }
}

void CAsioHost::BufferSwitch(long index, ASIOBool processNow) {
    AsioHostState& s = S();
    ASIOSamples position;
    ASIOTimeStamp stamp;
    if (s.driver && s.enabled) s.driver->getSamplePosition(&position, &stamp);
    if (processNow) {
        ProcessBuffers(index);
    } else {
        s.storedIndex = index;
        s.wake.Set();
    }
}

ASIOTime* CAsioHost::BufferSwitchTimeInfo(ASIOTime*, long index, ASIOBool processNow) {
    AsioHostState& s = S();
    if (processNow) {
        ProcessBuffers(index);
    } else {
        s.storedIndex = index;
        s.wake.Set();
    }
    return nullptr;
}

// The driver reports a new rate: the engines hear of it (a message), and the driver is opened
// again at that rate, so that the design is compiled for it.
void CAsioHost::SampleRateDidChange(ASIOSampleRate rate) {
    CSynth::AllSampleRateChanged(rate);
    kv::StartOurThread([rate] { Reset(true, rate); }).detach();
}

long CAsioHost::AsioMessage(long selector, long value, void*, double*) {
    switch (selector) {
    case kAsioSelectorSupported:
        return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                       value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo
                   ? 1
                   : 0;
    case kAsioEngineVersion: return 2;
    case kAsioResetRequest:
        // The driver cannot go on (its server stopped, its buffer size changed): it is let
        // go on a thread of its own, never on the driver's, so that the next start opens it
        // afresh and sees the server as it is then.
        kv::StartOurThread([] { Reset(false, 0); }).detach();
        return 1;
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
    case kAsioSupportsTimeInfo: return 1;
    default: return 0;
    }
}

// Lets the driver go; with reopen, starts it again with what Start was given (at the new rate
// when one is given) and tells the running engine its rate. Never holds the host lock while it
// waits for the engine mutex.
void CAsioHost::Reset(bool reopen, double rate) {
    AsioHostState& s = S();
    {
        std::lock_guard<std::recursive_mutex> hold(s.lock);
        if (!s.started) return;
        Stop();
        if (rate > 0) s.sampleRate = rate;
        if (!reopen || !Open(s.startDriver, s.startInputs, s.startOutputs, s.window)) return;
    }
    SynthLock lock;
    if (CSynth* synth = RunningEngine()) {
        TellEngineRate(synth, S().sampleRate);
        synth->Recompile(1);
    }
}

// ---- sample conversions ----

void CAsioHost::InputToFloat(const void* source, ASIOSampleType type, float* target, int n) {
    if (!target || n <= 0) return;
    if (!source) {
        std::fill(target, target + n, 0.0f);
        return;
    }
    const BYTE* b = static_cast<const BYTE*>(source);
    switch (type) {
    case ASIOSTInt16LSB:
        for (int i = 0; i < n; i++) {
            int16_t v;
            std::memcpy(&v, b + 2 * i, 2);
            target[i] = float(v) * (1.0f / 32768.0f);
        }
        break;
    case ASIOSTInt24LSB:
        for (int i = 0; i < n; i++) {
            const BYTE* p = b + 3 * i;
            int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
            if (p[2] & 0x80) v -= 0x1000000;
            target[i] = float(double(v) / 8388608.0);
        }
        break;
    case ASIOSTInt32LSB:
        for (int i = 0; i < n; i++) {
            int32_t v;
            std::memcpy(&v, b + 4 * i, 4);
            target[i] = float(double(v) / 2147483648.0);
        }
        break;
    case ASIOSTFloat32LSB: std::memcpy(target, source, size_t(n) * sizeof(float)); break;
    default: std::fill(target, target + n, 0.0f); break;
    }
}

// Floats beyond -1..1 are held at the integer range's ends: wrapping round would turn an
// overload into full-scale noise.
void CAsioHost::FloatToOutput(const float* source, ASIOSampleType type, void* target, int n) {
    if (!source || !target || n <= 0) return;
    BYTE* b = static_cast<BYTE*>(target);
    switch (type) {
    case ASIOSTInt16LSB:
        for (int i = 0; i < n; i++) {
            const int16_t v = int16_t(ClampToLong(double(source[i]) * 32767.49999, -32768.0, 32767.0));
            std::memcpy(b + 2 * i, &v, 2);
        }
        return;
    case ASIOSTInt24LSB:
        for (int i = 0; i < n; i++) {
            const long v = ClampToLong(double(source[i]) * 8388607.0, -8388608.0, 8388607.0);
            b[3 * i] = BYTE(v & 0xFF);
            b[3 * i + 1] = BYTE((v >> 8) & 0xFF);
            b[3 * i + 2] = BYTE((v >> 16) & 0xFF);
        }
        return;
    case ASIOSTInt32LSB:
        for (int i = 0; i < n; i++) {
            const double scaled = double(source[i]) * 2147483647.49999;
            const int32_t v = scaled >= 2147483647.0   ? 2147483647
                              : scaled <= -2147483648.0 ? int32_t(-2147483647 - 1)
                                                        : int32_t(scaled);
            std::memcpy(b + 4 * i, &v, 4);
        }
        return;
    case ASIOSTFloat32LSB: std::memcpy(target, source, size_t(n) * sizeof(float)); return;
    default: break;
    }
    // Silence of the type's width; types the driver interface does not define stay untouched.
    int width = 0;
    if (type == 0) width = 2;
    else if (type == 1) width = 3;
    else if (type == 4 || type == 20) width = 8;
    else if ((type >= 2 && type <= 3) || (type >= 8 && type <= 11) || (type >= 24 && type <= 27)) width = 4;
    if (width) std::memset(target, 0, size_t(n) * size_t(width));
}

// ---- the command table ----

int CAsioHost::Command(int opcode, int value, void* pointer) {
    AsioHostState& s = S();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    switch (opcode) {
    case 0:
        s.callback = reinterpret_cast<ProcessCallback>(intptr_t(value));
        s.window = pointer;
        return 0;
    case 1: {
        if (OpenDriver(value) != 0) return -1;
        s.quit = false;
        // The driver's threads, the worker and the resets they ask for live on after the
        // last instance; the state they use is never destroyed.
        kv::KeepModuleLoaded();
        if (!s.worker.joinable()) s.worker = kv::StartOurThread(WorkerThread);
        return int(s.driver->start());
    }
    case 2:
        if (s.loaded) {
            s.enabled = false;
            s.driver->stop();
            WaitForPass();
            DisposeBuffers();
        }
        return 0;
    case 3:
        s.enabled = true;
        s.sampleCounter = -int(s.bufferSize);
        return 0;
    case 4:
        s.enabled = false;
        WaitForPass();
        return 0;
    case 5:
        if (s.driver) StopAndDispose();
        s.list.reset();
        s.quit = true;
        s.wake.Set();
        if (s.worker.joinable()) s.worker.join();
        return 0;
    case 6:
        if (s.driver)
            s.driver->controlPanel();
        else
            MessageBox(nullptr, "No driver open", "ASIO Panel", MB_OK);
        return int(List().asioGetNumDev());
    case 7: return int(List().asioGetNumDev());
    case 8: {
        char* text = static_cast<char*>(pointer);
        if (!text) return -1;
        if (List().asioGetDriverName(value, text, kNameLength) != DRVERR_OK) {
            CopyName(text, "Out Of Range");
            return -1;
        }
        return 0;
    }
    case 9:
        if (value != 0) {
            s.requestedSize = value;
            return 0;
        }
        if (!pointer) return 0;
        switch (*static_cast<int*>(pointer)) {
        case 0: return int(std::max(0L, s.bufferSize));
        case 1: return int(s.minSize);
        case 2: return int(s.maxSize);
        case 3: return int(s.granularity);
        default: return 0;
        }
    case 10:
        if (value != 0) {
            s.sampleRate = value;
            if (s.driver) {
                s.driver->setSampleRate(s.sampleRate);
                s.driver->getSampleRate(&s.sampleRate);
            }
        } else if (pointer) {
            *static_cast<float*>(pointer) = float(s.sampleRate);
        }
        return 0;
    case 11:
    case 12: return 0;
    case 13: {
        int* inputs = reinterpret_cast<int*>(intptr_t(value));
        int* outputs = static_cast<int*>(pointer);
        const bool open = s.driver != nullptr;
        if (inputs) *inputs = open ? int(s.inputChannels) : 0;
        if (outputs) *outputs = open ? int(s.outputChannels) : 0;
        return open ? 0 : -1;
    }
    case 14:
    case 16: {
        char* text = static_cast<char*>(pointer);
        if (!text) return 0;
        const CString name = ChannelName(opcode == 16, value);
        std::strncpy(text, name.GetString(), 31);
        text[31] = 0;
        return 0;
    }
    case 15:
        s.inputMask = unsigned(value) & 0x7FFFFFFFu;
        s.outputMask = unsigned(reinterpret_cast<intptr_t>(pointer)) & 0x7FFFFFFFu;
        s.activeInputs = BitsOf(s.inputMask);
        s.activeOutputs = BitsOf(s.outputMask);
        return 0;
    default: return 0;
    }
}

// ---- the engine's layer ----

namespace {
class AsioHostLayer : public CAsioHostLayer {
public:
    void Start(int driver, int inputs, int outputs, void* window) override {
        CAsioHost::Start(driver, inputs, outputs, window);
    }
    void Stop() override { CAsioHost::Stop(); }
    void ReleaseSynth(CSynth* synth) override { CAsioHost::ReleaseSynth(synth); }
    int GetPreferredFrames() override { return CAsioHost::GetBufferSize(); }
    int GetMinFrames() override { return CAsioHost::GetMinBufferSize(); }
    int GetMaxFrames() override { return CAsioHost::GetMaxBufferSize(); }
    int GetFrameGranularity() override { return CAsioHost::GetBufferGranularity(); }
};

AsioHostLayer g_layer;
struct Registrar {
    Registrar() { SetAsioHostLayer(&g_layer); }
} g_registrar;
}  // namespace
