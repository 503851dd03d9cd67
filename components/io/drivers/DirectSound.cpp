// The direct output path over PortAudio: the service thread that makes every PortAudio call,
// the watch thread that notices a lost stream, the stream callback and the error texts.
//
// A stream on PortAudio's JACK host API whose server has gone cannot be closed: closing waits
// ten minutes for the server's process thread, and terminating PortAudio afterwards ends the
// process in one of PortAudio's own assertions. Such a stream is left as it is, and PortAudio
// is not called again for the rest of the process; the output stays silent and says why.
#include "components/io/drivers/DirectSound.h"

#include <pa_jack.h>
#include <portaudio.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "engine/DeviceLayers.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace {

const char kClientName[] = "Korvalumen Direct";
const char kInitPrefix[] = "CDXLMain::InitDirectSound> ";
const char kLostText[] =
    "The direct audio output lost its device (its server stopped): the output is silent. Its audio "
    "system cannot be opened again until the program is restarted; the ASIO output path can be used meanwhile.";
const int kWatchIntervalMs = 20;

// Runs one PortAudio task at a time on a thread of its own. A caller waits for its task for a
// bounded time; while a task is still running, further tasks are refused.
class Service {
public:
    // True when the task ran to its end within the time.
    bool Run(std::function<void()> task, int timeoutMs) {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!Submit(std::move(task), hold)) return false;
        const uint64_t ticket = m_submitted;
        return m_done.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_finished >= ticket; });
    }
    // Starts the task without waiting; false while another one runs.
    bool Post(std::function<void()> task) {
        std::unique_lock<std::mutex> hold(m_lock);
        return Submit(std::move(task), hold);
    }
    bool Busy() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_finished < m_submitted;
    }

private:
    bool Submit(std::function<void()> task, std::unique_lock<std::mutex>&) {
        if (m_finished < m_submitted) return false;
        if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
        m_task = std::move(task);
        m_submitted++;
        m_wake.notify_one();
        return true;
    }
    void Loop() {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [&] { return m_finished < m_submitted; });
            std::function<void()> task = std::move(m_task);
            hold.unlock();
            task();
            hold.lock();
            m_finished++;
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake, m_done;
    std::function<void()> m_task;
    uint64_t m_submitted = 0, m_finished = 0;
    std::thread m_thread;
};

struct DirectState {
    // Window thread.
    CSynth* active = nullptr;
    bool running = false;
    int timeoutMs = 10000;
    std::vector<CString> lastNames;
    // The stream, its host API and what it runs at: changed under paLock (every PortAudio call
    // holds it).
    std::mutex paLock;
    PaStream* stream = nullptr;
    bool onJack = false;
    double rate = 0;
    double outputLatency = 0;
    // Set for good once a JACK stream was lost: PortAudio is not called again.
    std::atomic<bool> abandoned{false};
    std::atomic<bool> lost{false};
    std::atomic<CSynth*> callbackEngine{nullptr};
    Service service;
    std::thread watch;
};

// Never destroyed: the service, watch and stream threads may outlive every engine.
DirectState& D() {
    static DirectState* state = new DirectState();
    return *state;
}

int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo,
             PaStreamCallbackFlags flags, void* user) {
    return CDXLMain::StreamCallback(input, output, frames, timeInfo, flags, user);
}

// PortAudio device index of output device n (the n-th device with output channels).
PaDeviceIndex OutputDeviceAt(int n) {
    if (n < 0) return paNoDevice;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); i++) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxOutputChannels > 0 && n-- == 0) return i;
    }
    return paNoDevice;
}

bool IsJackDevice(PaDeviceIndex device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    return api && api->type == paJACK;
}

// Watches the running stream: one that is neither active nor stopped has lost its device.
void Watch() {
    DirectState& d = D();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWatchIntervalMs));
        std::unique_lock<std::mutex> hold(d.paLock, std::try_to_lock);
        if (!hold.owns_lock() || !d.stream || d.lost) continue;
        if (Pa_IsStreamActive(d.stream) != 0 || Pa_IsStreamStopped(d.stream) != 0) continue;
        d.lost = true;
        PaStream* stream = d.stream;
        d.stream = nullptr;
        d.callbackEngine = nullptr;
        kv::MessageSink::Show(kLostText, "Direct Sound", MB_ICONWARNING);
        if (d.onJack) {
            d.abandoned = true;  // see the top of this file
            continue;
        }
        hold.unlock();
        d.service.Post([stream] {
            std::lock_guard<std::mutex> pa(D().paLock);
            Pa_CloseStream(stream);
            Pa_Terminate();
        });
    }
}

void StartWatching() {
    DirectState& d = D();
    if (!d.watch.joinable()) d.watch = std::thread(Watch);
}

}  // namespace

// ---- error texts ----

const char* CDirectSound::TableText(int tableCode) {
    static const char* const kTexts[] = {
        "hError",                    // -10000
        "Invalid Channel Count",     // -9999
        "Invalid Sample Rate",       // -9998
        "Invalid Device Id",         // -9997
        "InvalidFlag",               // -9996
        "Sample Format Not Supported",  // -9995
        "Bad IO Device Combination",    // -9994
        "Insufficient Memory",       // -9993
        "Buffer TooBig",             // -9992
        "Buffer Too Small",          // -9991
        "Null Callback",             // -9990
        "Bad Stream Pointer",        // -9989
        "Timed Out",                 // -9988
        "Internal Error",            // -9987
        "Device Unavailable",        // -9986
    };
    if (tableCode == 0) return "success";
    if (tableCode < -10000 || tableCode > -9986) return nullptr;
    return kTexts[tableCode + 10000];
}

int CDirectSound::ToTableCode(int code) {
    if (code == paNoError) return 0;
    // The earlier numbering had no "not initialised"; every later code sits one lower there.
    if (code == paNotInitialized || code >= 0) return 1;
    return code - 1;
}

void CDirectSound::Error(const char* prefix, int code) {
    CString line;
    line = prefix ? prefix : "";
    if (const char* text = TableText(ToTableCode(code))) line += text;
    CString box;
    box.Format("CDirectSound::Error> %s", line.GetString());
    AfxMessageBox(box);
}

// ---- the stream ----

void CDXLMain::SetServiceTimeout(int milliseconds) { D().timeoutMs = milliseconds > 0 ? milliseconds : 1; }

bool CDXLMain::IsRunning() { return D().running; }
bool CDXLMain::IsReleasing() { return D().abandoned || D().service.Busy(); }

double CDXLMain::GetStreamRate() {
    DirectState& d = D();
    return d.running && !d.lost ? d.rate : 0.0;
}

double CDXLMain::GetOutputLatency() { return D().running ? D().outputLatency : 0.0; }

void CDXLMain::InitDirectSound(int device) {
    DirectState& d = D();
    if (d.running) return;
    if (d.abandoned) {
        CDirectSound::Error(kInitPrefix, paDeviceUnavailable);
        return;
    }
    struct Outcome {
        PaError error = paNoError;
        bool cancelled = false;
        std::mutex lock;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool done = d.service.Run(
        [outcome, device] {
            DirectState& s = D();
            std::lock_guard<std::mutex> pa(s.paLock);
            PaJack_SetClientName(kClientName);
            PaError error = Pa_Initialize();
            PaStream* stream = nullptr;
            if (error == paNoError) {
                const PaDeviceIndex out = OutputDeviceAt(device);
                const PaDeviceInfo* outInfo = out != paNoDevice ? Pa_GetDeviceInfo(out) : nullptr;
                // The stream is full duplex when there is an input device to take; without one
                // it plays all the same.
                const PaDeviceIndex in = Pa_GetDefaultInputDevice();
                const PaDeviceInfo* inInfo = in != paNoDevice ? Pa_GetDeviceInfo(in) : nullptr;
                if (!outInfo) {
                    error = paInvalidDevice;
                } else {
                    const double rate = outInfo->defaultSampleRate;
                    PaStreamParameters output = {out, 2, paInt16, outInfo->defaultLowOutputLatency, nullptr};
                    PaStreamParameters input = {in, 2, paInt16, inInfo ? inInfo->defaultLowInputLatency : 0, nullptr};
                    const bool duplex = inInfo && inInfo->maxInputChannels >= 2 && inInfo->hostApi == outInfo->hostApi;
                    error = Pa_OpenStream(&stream, duplex ? &input : nullptr, &output, rate, kFramesPerBuffer,
                                          paClipOff, Callback, nullptr);
                    if (error == paNoError) {
                        error = Pa_StartStream(stream);
                        if (error != paNoError) Pa_CloseStream(stream);
                    }
                    if (error == paNoError) {
                        const PaStreamInfo* info = Pa_GetStreamInfo(stream);
                        s.rate = info && info->sampleRate > 0 ? info->sampleRate : rate;
                        s.outputLatency = info ? info->outputLatency : 0.0;
                        s.onJack = IsJackDevice(out);
                    }
                }
                if (error != paNoError) Pa_Terminate();
            }
            std::lock_guard<std::mutex> result(outcome->lock);
            outcome->error = error;
            if (error != paNoError) return;
            if (outcome->cancelled) {
                // The window thread gave up waiting: what was opened goes again.
                Pa_CloseStream(stream);
                Pa_Terminate();
                return;
            }
            s.stream = stream;
            s.lost = false;
        },
        d.timeoutMs);
    PaError error;
    {
        std::lock_guard<std::mutex> result(outcome->lock);
        outcome->cancelled = !done;
        error = done ? outcome->error : paDeviceUnavailable;
    }
    if (error != paNoError) {
        CDirectSound::Error(kInitPrefix, error);
        return;
    }
    d.running = true;
    d.callbackEngine = d.active;
    StartWatching();
    // The stream runs at the device's rate: the engine that owns it runs at that rate too.
    if (d.active) d.active->SetSampleRate(d.rate);
}

void CDXLMain::StopDirectSound() {
    DirectState& d = D();
    if (!d.running) return;
    d.running = false;
    d.callbackEngine = nullptr;
    if (d.lost) return;  // said when it was noticed
    auto failed = std::make_shared<std::atomic<bool>>(false);
    const bool done = d.service.Run(
        [failed] {
            DirectState& s = D();
            std::lock_guard<std::mutex> pa(s.paLock);
            if (!s.stream) return;  // lost meanwhile
            *failed = Pa_CloseStream(s.stream) != paNoError;
            s.stream = nullptr;
            Pa_Terminate();
        },
        d.timeoutMs);
    if (!done || *failed) AfxMessageBox("CDXLMain::StopDirectSound> error");
}

bool CDXLMain::SetActiveSynth(CSynth* synth) {
    DirectState& d = D();
    if (synth == d.active) return false;
    if (!d.active) {
        d.active = synth;
        d.callbackEngine = d.running ? synth : nullptr;
        if (!synth) return false;
        const double before = synth->GetSampleRate();
        synth->StartDirectSound();
        if (synth->GetSampleRate() != before) synth->Recompile(1);
        return d.running;
    }
    if (synth) {
        d.active->StopDirectSound(false);
        d.active = synth;
        if (synth->HasDirectSoundDevice()) {
            const double before = synth->GetSampleRate();
            synth->StartDirectSound();
            if (synth->GetSampleRate() != before) synth->Recompile(1);
        }
        return d.running;
    }
    if (d.running) StopDirectSound();
    d.active = nullptr;
    return d.running;
}

void CDXLMain::ReleaseSynth(CSynth* synth) {
    DirectState& d = D();
    if (!synth || synth != d.active) return;
    if (d.running) StopDirectSound();
    d.active = nullptr;
    d.callbackEngine = nullptr;
}

CSynth* CDXLMain::GetActiveSynth() { return D().active; }

void CDXLMain::GetDeviceNames(CStringArray& names) {
    DirectState& d = D();
    auto found = std::make_shared<std::vector<CString>>();
    const bool done = !d.abandoned && d.service.Run(
                                          [found] {
                                              std::lock_guard<std::mutex> pa(D().paLock);
                                              PaJack_SetClientName(kClientName);
                                              if (Pa_Initialize() != paNoError) return;
                                              for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); i++) {
                                                  const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
                                                  if (info && info->maxOutputChannels > 0) found->push_back(info->name);
                                              }
                                              Pa_Terminate();
                                          },
                                          d.timeoutMs);
    // While PortAudio is busy, the devices are those it listed last.
    if (done) d.lastNames = *found;
    names.RemoveAll();
    for (const CString& name : d.lastNames) names.Add(name);
}

int CDXLMain::StreamCallback(const void* input, void* output, unsigned long frames, const void*, unsigned long,
                             void*) {
    CSynth* engine = D().callbackEngine.load();
    if (input && engine) {
        // The input is taken and not used.
    }
    if (!output) return paContinue;
    if (engine)
        engine->FillDirectSoundBuffer(int(frames * 2), static_cast<short*>(output));
    else
        std::memset(output, 0, frames * 2 * sizeof(short));
    return paContinue;
}

// ---- the engine's layer ----

namespace {
class DirectSoundLayer : public CDirectSoundLayer {
public:
    void InitDirectSound(int device) override { CDXLMain::InitDirectSound(device); }
    void StopDirectSound() override { CDXLMain::StopDirectSound(); }
    void ReleaseSynth(CSynth* synth) override { CDXLMain::ReleaseSynth(synth); }
};

DirectSoundLayer g_layer;
struct Registrar {
    Registrar() { SetDirectSoundLayer(&g_layer); }
} g_registrar;
}  // namespace
