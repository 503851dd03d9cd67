// The direct output path over PortAudio: the service thread that makes every PortAudio call,
// the watch thread that notices a lost stream, the stream callback and the error texts.
//
// A stream on PortAudio's JACK host API whose server has gone cannot be closed: closing waits
// ten minutes for the server's process thread, and terminating PortAudio afterwards ends the
// process in one of PortAudio's own assertions. Such a stream is left as it is, together with
// the copy of PortAudio that holds it: that copy is not called again. The next open loads a
// fresh copy of PortAudio (and of the JACK library under it) into a link namespace of its own,
// whose JACK client takes a name of its own: the lost client's process thread still waits for
// the wake-ups of its old name, and a new client of that name on a restarted server can lose
// cycles to it. The process has room for 15 fresh copies; after that the output stays silent
// until the program is restarted.
#include "components/io/drivers/DirectSound.h"

#include <dlfcn.h>
#include <pa_jack.h>
#include <portaudio.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/DeviceLayers.h"
#include "engine/Synth.h"
#include "platform/base/deferredlib.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/base/ourthread.h"

namespace {

const char kClientName[] = "Korvalumen Direct";
const char kLibraryName[] = "libportaudio.so.2";
const char kInitPrefix[] = "CDXLMain::InitDirectSound> ";
const char kLostText[] =
    "The direct audio output lost its device (its server stopped): the output is silent until it is opened again.";
const char kNoFreshCopyText[] =
    "The direct audio output cannot load its audio system again (%s): it stays silent until the program is "
    "restarted; the ASIO output path can be used meanwhile.";
const int kWatchIntervalMs = 20;

// PortAudio's entry points in one loaded copy of the library.
struct PortAudio {
    decltype(&Pa_Initialize) Initialize;
    decltype(&Pa_Terminate) Terminate;
    decltype(&Pa_GetDeviceCount) GetDeviceCount;
    decltype(&Pa_GetDeviceInfo) GetDeviceInfo;
    decltype(&Pa_GetHostApiInfo) GetHostApiInfo;
    decltype(&Pa_GetDefaultInputDevice) GetDefaultInputDevice;
    decltype(&Pa_OpenStream) OpenStream;
    decltype(&Pa_StartStream) StartStream;
    decltype(&Pa_CloseStream) CloseStream;
    decltype(&Pa_GetStreamInfo) GetStreamInfo;
    decltype(&Pa_IsStreamActive) IsStreamActive;
    decltype(&Pa_IsStreamStopped) IsStreamStopped;
    decltype(&PaJack_SetClientName) SetJackClientName;
};

// The copy linked with the program.
PortAudio Linked() {
    return {&Pa_Initialize, &Pa_Terminate, &Pa_GetDeviceCount, &Pa_GetDeviceInfo, &Pa_GetHostApiInfo,
            &Pa_GetDefaultInputDevice, &Pa_OpenStream, &Pa_StartStream, &Pa_CloseStream, &Pa_GetStreamInfo,
            &Pa_IsStreamActive, &Pa_IsStreamStopped, &PaJack_SetClientName};
}

template <class F>
bool Take(void* library, const char* name, F& entry) {
    entry = reinterpret_cast<F>(dlsym(library, name));
    return entry != nullptr;
}

// Loads a fresh copy of the library into a new link namespace; on failure says why.
bool LoadFresh(const std::string& library, PortAudio& pa, std::string& why) {
    void* lib = dlmopen(LM_ID_NEWLM, library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* error = dlerror();
        why = error ? error : "it cannot be loaded";
        return false;
    }
    PortAudio fresh;
    if (!(Take(lib, "Pa_Initialize", fresh.Initialize) && Take(lib, "Pa_Terminate", fresh.Terminate) &&
          Take(lib, "Pa_GetDeviceCount", fresh.GetDeviceCount) && Take(lib, "Pa_GetDeviceInfo", fresh.GetDeviceInfo) &&
          Take(lib, "Pa_GetHostApiInfo", fresh.GetHostApiInfo) &&
          Take(lib, "Pa_GetDefaultInputDevice", fresh.GetDefaultInputDevice) &&
          Take(lib, "Pa_OpenStream", fresh.OpenStream) && Take(lib, "Pa_StartStream", fresh.StartStream) &&
          Take(lib, "Pa_CloseStream", fresh.CloseStream) && Take(lib, "Pa_GetStreamInfo", fresh.GetStreamInfo) &&
          Take(lib, "Pa_IsStreamActive", fresh.IsStreamActive) &&
          Take(lib, "Pa_IsStreamStopped", fresh.IsStreamStopped) &&
          Take(lib, "PaJack_SetClientName", fresh.SetJackClientName))) {
        why = library + " lacks an entry point";
        dlclose(lib);
        return false;
    }
    pa = fresh;
    return true;
}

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
    // Whether the thread was started (it is never joined).
    bool Started() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_thread.joinable();
    }

private:
    bool Submit(std::function<void()> task, std::unique_lock<std::mutex>&) {
        if (m_finished < m_submitted) return false;
        if (!m_thread.joinable()) {
            kv::KeepModuleLoaded();  // the service thread and the streams it opens outlive the instances
            m_thread = kv::StartOurThread([this] { Loop(); });
        }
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
    // The copy of PortAudio in use, the stream, its host API and what it runs at: changed under
    // paLock (every PortAudio call holds it).
    std::mutex paLock;
    PortAudio pa = Linked();
    std::string library = kLibraryName;
    // Copies loaded so far (the linked one is the first); a stream's callbacks carry the number
    // of the copy that opened it.
    std::atomic<intptr_t> copy{1};
    // The copy in use lost a JACK stream: it is not called again, the next task loads another.
    bool retired = false;
    std::string clientName = kClientName;
    PaStream* stream = nullptr;
    bool onJack = false;
    double rate = 0;
    double outputLatency = 0;
    std::atomic<bool> lost{false};
    std::atomic<CSynth*> callbackEngine{nullptr};
    Service service;
    std::thread watch;
};

// Never destroyed at exit: the service, watch and stream threads may outlive every engine. A
// plug-in library that started none of them frees it when it is unloaded.
struct FreedDirectState : DirectState {
    // Its threads, which kept the library loaded, may still use it.
    bool KeepAtUnload() { return service.Started() || watch.joinable(); }
};
kv::FreedAtUnload<FreedDirectState> g_state;

DirectState& D() { return g_state.Get(); }

int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo,
             PaStreamCallbackFlags flags, void* user) {
    // A stream of a retired copy never reaches the engine.
    if (reinterpret_cast<intptr_t>(user) != D().copy.load()) {
        if (output) std::memset(output, 0, frames * 2 * sizeof(short));
        return paContinue;
    }
    return CDXLMain::StreamCallback(input, output, frames, timeInfo, flags, user);
}

// Makes a usable copy of PortAudio the one in use: false (with the reason) when the copy in use
// is retired and no other can be loaded. Service thread, under paLock.
bool Usable(std::string& why) {
    DirectState& d = D();
    if (!d.retired) return true;
    PortAudio fresh;
    if (!LoadFresh(d.library, fresh, why)) return false;
    d.pa = fresh;
    d.retired = false;
    const intptr_t copy = ++d.copy;
    d.clientName = std::string(kClientName) + " " + std::to_string(copy);
    return true;
}

// PortAudio device index of output device n (the n-th device with output channels).
PaDeviceIndex OutputDeviceAt(const PortAudio& pa, int n) {
    if (n < 0) return paNoDevice;
    for (PaDeviceIndex i = 0; i < pa.GetDeviceCount(); i++) {
        const PaDeviceInfo* info = pa.GetDeviceInfo(i);
        if (info && info->maxOutputChannels > 0 && n-- == 0) return i;
    }
    return paNoDevice;
}

bool IsJackDevice(const PortAudio& pa, PaDeviceIndex device) {
    const PaDeviceInfo* info = pa.GetDeviceInfo(device);
    const PaHostApiInfo* api = info ? pa.GetHostApiInfo(info->hostApi) : nullptr;
    return api && api->type == paJACK;
}

// Watches the running stream: one that is neither active nor stopped has lost its device.
void Watch() {
    DirectState& d = D();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWatchIntervalMs));
        std::unique_lock<std::mutex> hold(d.paLock, std::try_to_lock);
        if (!hold.owns_lock() || !d.stream || d.lost) continue;
        if (d.pa.IsStreamActive(d.stream) != 0 || d.pa.IsStreamStopped(d.stream) != 0) continue;
        d.lost = true;
        PaStream* stream = d.stream;
        d.stream = nullptr;
        d.callbackEngine = nullptr;
        kv::MessageSink::Show(kLostText, "Direct Sound", MB_ICONWARNING);
        if (d.onJack) {
            d.retired = true;  // see the top of this file
            continue;
        }
        const PortAudio pa = d.pa;
        hold.unlock();
        d.service.Post([stream, pa] {
            std::lock_guard<std::mutex> closing(D().paLock);
            pa.CloseStream(stream);
            pa.Terminate();
        });
    }
}

void StartWatching() {
    DirectState& d = D();
    if (!d.watch.joinable()) {
        kv::KeepModuleLoaded();
        d.watch = kv::StartOurThread(Watch);
    }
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
bool CDXLMain::IsReleasing() { return D().service.Busy(); }

void CDXLMain::SetReloadLibrary(const char* library) {
    DirectState& d = D();
    std::lock_guard<std::mutex> hold(d.paLock);
    d.library = library && *library ? library : kLibraryName;
}

double CDXLMain::GetStreamRate() {
    DirectState& d = D();
    return d.running && !d.lost ? d.rate : 0.0;
}

double CDXLMain::GetOutputLatency() { return D().running ? D().outputLatency : 0.0; }

void CDXLMain::InitDirectSound(int device) {
    DirectState& d = D();
    if (d.running) return;
    if (const char* missing = kv::MissingLibrary("portaudio")) {
        kv::MessageSink::Show(kv::MissingLibraryText(missing, "the direct output is not available").c_str(),
                              "Direct Sound", MB_ICONWARNING);
        return;
    }
    struct Outcome {
        PaError error = paNoError;
        std::string unusable;  // why no copy of PortAudio could be used
        bool cancelled = false;
        std::mutex lock;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool done = d.service.Run(
        [outcome, device] {
            DirectState& s = D();
            std::lock_guard<std::mutex> hold(s.paLock);
            std::string unusable;
            PaError error = paNoError;
            PaStream* stream = nullptr;
            if (!Usable(unusable)) {
                error = paDeviceUnavailable;
            } else {
                const PortAudio& pa = s.pa;
                pa.SetJackClientName(s.clientName.c_str());
                error = pa.Initialize();
                if (error == paNoError) {
                    const PaDeviceIndex out = OutputDeviceAt(pa, device);
                    const PaDeviceInfo* outInfo = out != paNoDevice ? pa.GetDeviceInfo(out) : nullptr;
                    // The stream is full duplex when there is an input device to take; without
                    // one it plays all the same.
                    const PaDeviceIndex in = pa.GetDefaultInputDevice();
                    const PaDeviceInfo* inInfo = in != paNoDevice ? pa.GetDeviceInfo(in) : nullptr;
                    if (!outInfo) {
                        error = paInvalidDevice;
                    } else {
                        const double rate = outInfo->defaultSampleRate;
                        PaStreamParameters output = {out, 2, paInt16, outInfo->defaultLowOutputLatency, nullptr};
                        PaStreamParameters input = {in, 2, paInt16, inInfo ? inInfo->defaultLowInputLatency : 0,
                                                    nullptr};
                        const bool duplex =
                            inInfo && inInfo->maxInputChannels >= 2 && inInfo->hostApi == outInfo->hostApi;
                        error = pa.OpenStream(&stream, duplex ? &input : nullptr, &output, rate, kFramesPerBuffer,
                                              paClipOff, Callback, reinterpret_cast<void*>(s.copy.load()));
                        if (error == paNoError) {
                            error = pa.StartStream(stream);
                            if (error != paNoError) pa.CloseStream(stream);
                        }
                        if (error == paNoError) {
                            const PaStreamInfo* info = pa.GetStreamInfo(stream);
                            s.rate = info && info->sampleRate > 0 ? info->sampleRate : rate;
                            s.outputLatency = info ? info->outputLatency : 0.0;
                            s.onJack = IsJackDevice(pa, out);
                        }
                    }
                    if (error != paNoError) pa.Terminate();
                }
            }
            std::lock_guard<std::mutex> result(outcome->lock);
            outcome->error = error;
            outcome->unusable = unusable;
            if (error != paNoError) return;
            if (outcome->cancelled) {
                // The window thread gave up waiting: what was opened goes again.
                s.pa.CloseStream(stream);
                s.pa.Terminate();
                return;
            }
            s.stream = stream;
            s.lost = false;
        },
        d.timeoutMs);
    PaError error;
    std::string unusable;
    {
        std::lock_guard<std::mutex> result(outcome->lock);
        outcome->cancelled = !done;
        error = done ? outcome->error : paDeviceUnavailable;
        unusable = outcome->unusable;
    }
    if (error != paNoError) {
        if (!unusable.empty()) {
            CString text;
            text.Format(kNoFreshCopyText, unusable.c_str());
            kv::MessageSink::Show(text, "Direct Sound", MB_ICONWARNING);
        }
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
            std::lock_guard<std::mutex> hold(s.paLock);
            if (!s.stream) return;  // lost meanwhile
            *failed = s.pa.CloseStream(s.stream) != paNoError;
            s.stream = nullptr;
            s.pa.Terminate();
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
    if (kv::MissingLibrary("portaudio")) {
        names.RemoveAll();
        return;
    }
    auto found = std::make_shared<std::vector<CString>>();
    const bool done = d.service.Run(
        [found] {
            DirectState& s = D();
            std::lock_guard<std::mutex> hold(s.paLock);
            std::string unusable;
            if (!Usable(unusable)) return;
            s.pa.SetJackClientName(s.clientName.c_str());
            if (s.pa.Initialize() != paNoError) return;
            for (PaDeviceIndex i = 0; i < s.pa.GetDeviceCount(); i++) {
                const PaDeviceInfo* info = s.pa.GetDeviceInfo(i);
                if (info && info->maxOutputChannels > 0) found->push_back(info->name);
            }
            s.pa.Terminate();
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
