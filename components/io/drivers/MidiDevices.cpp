// The MIDI device manager and the input receiver.
#include "components/io/drivers/MidiDevices.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>
#include "engine/Globals.h"
#include "engine/Synth.h"
#include "platform/win/modulepath.h"

namespace {

using Clock = std::chrono::steady_clock;

struct MidiState {
    std::recursive_mutex lock;  // the tables; sends hold it so that a device is not closed under them
    CMidiInReceiver* receivers[CMidiDeviceManager::kMaxDevices] = {};
    midi::CMIDIInDevice* inputs[CMidiDeviceManager::kMaxDevices] = {};
    midi::CMIDIOutDevice* outputs[CMidiDeviceManager::kMaxDevices] = {};
    Clock::time_point opened[CMidiDeviceManager::kMaxDevices];  // output device clocks
};

// Never destroyed at exit: input threads may still deliver while the process ends. A plug-in
// library with no device open (its input threads, which keep it loaded, never started) frees it
// when it is unloaded.
struct FreedMidiState : MidiState {
    // The input threads of a device open, which kept the library loaded, may still use it.
    bool KeepAtUnload() {
        for (int n = 0; n < CMidiDeviceManager::kMaxDevices; n++)
            if (inputs[n] || outputs[n]) return true;
        return false;
    }
};
kv::FreedAtUnload<FreedMidiState> g_state;

MidiState& M() { return g_state.Get(); }

// The time the input message being handled on this thread arrived, while it is handled.
thread_local bool t_inEvent = false;
thread_local Clock::time_point t_eventTime;

class EventScope {
public:
    explicit EventScope(Clock::time_point when) {
        t_inEvent = true;
        t_eventTime = when;
    }
    ~EventScope() { t_inEvent = false; }
};

bool IsLiveEngine(CSynth* synth) {
    return std::find(g_synthList.begin(), g_synthList.end(), synth) != g_synthList.end();
}

bool ForwardedCommand(int command) {
    return command == 0x80 || command == 0x90 || command == 0xB0 || command == 0xD0 || command == 0xE0;
}

}  // namespace

CMidiInReceiver::~CMidiInReceiver() = default;

void CMidiInReceiver::OnMessage(DWORD msg, DWORD timeStamp) {
    const int status = int(msg & 0xFF), command = status & 0xF0, channel = status & 0x0F;
    const int data1 = int((msg >> 8) & 0x7F), data2 = int((msg >> 16) & 0x7F);
    if (!ForwardedCommand(command) || !m_pSynth) return;
    // The design is changed under the engine mutex. While waiting for it, a closing device
    // gives the message up: the window thread may hold the mutex while it closes the device.
    while (!g_synthMutex.TryLock()) {
        if (m_closing) return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (IsLiveEngine(m_pSynth) && !m_closing) {
        EventScope scope(m_origin + std::chrono::milliseconds(timeStamp));
        m_pSynth->ForwardDeviceMidi(m_device, command, channel, data1, data2);
    }
    g_synthMutex.Unlock();
}

int CMidiDeviceManager::GetInputDeviceCount() { return int(midi::CMIDIInDevice::GetNumDevs()); }
int CMidiDeviceManager::GetOutputDeviceCount() { return int(midi::CMIDIOutDevice::GetNumDevs()); }

bool CMidiDeviceManager::IsInputOpen(int device) {
    std::lock_guard<std::recursive_mutex> hold(M().lock);
    return device >= 0 && device < kMaxDevices && M().receivers[device];
}

bool CMidiDeviceManager::IsOutputOpen(int device) {
    std::lock_guard<std::recursive_mutex> hold(M().lock);
    return device >= 0 && device < kMaxDevices && M().outputs[device];
}

bool CMidiDeviceManager::OpenInput(CSynth* synth, int device) {
    if (device < 0 || device >= kMaxDevices || device >= GetInputDeviceCount()) return false;
    MidiState& m = M();
    std::lock_guard<std::recursive_mutex> hold(m.lock);
    if (m.receivers[device]) return true;
    auto* receiver = new CMidiInReceiver(synth, device);
    midi::CMIDIInDevice* in = m.inputs[device];
    if (in)
        in->SetReceiver(*receiver);
    else
        in = new midi::CMIDIInDevice(*receiver);
    try {
        in->Open(UINT(device));
        receiver->m_origin = Clock::now();
        in->StartRecording();
    } catch (const midi::CMIDIInException&) {
        in->Close();
        delete in;
        delete receiver;
        m.inputs[device] = nullptr;
        m.receivers[device] = nullptr;
        return false;
    }
    m.inputs[device] = in;
    m.receivers[device] = receiver;
    return true;
}

bool CMidiDeviceManager::OpenOutput(CSynth*, int device) {
    if (device < 0 || device >= kMaxDevices || device >= GetOutputDeviceCount()) return false;
    MidiState& m = M();
    std::lock_guard<std::recursive_mutex> hold(m.lock);
    midi::CMIDIOutDevice* out = m.outputs[device];
    if (!out) out = new midi::CMIDIOutDevice();
    try {
        if (!out->IsOpen()) {
            out->Open(UINT(device));
            m.opened[device] = Clock::now();
        }
    } catch (const midi::CMIDIOutException&) {
        out->Close();
        delete out;
        m.outputs[device] = nullptr;
        return false;
    }
    m.outputs[device] = out;
    return true;
}

// The devices leave the tables under the lock and close outside it: closing an input waits
// for its input thread, which may be waiting for a send to an output.
void CMidiDeviceManager::CloseAllInputs() {
    std::vector<std::pair<midi::CMIDIInDevice*, CMidiInReceiver*>> closing;
    {
        MidiState& m = M();
        std::lock_guard<std::recursive_mutex> hold(m.lock);
        for (int n = 0; n < kMaxDevices; n++) {
            if (!m.inputs[n] && !m.receivers[n]) continue;
            if (m.receivers[n]) m.receivers[n]->m_closing = true;
            closing.emplace_back(m.inputs[n], m.receivers[n]);
            m.inputs[n] = nullptr;
            m.receivers[n] = nullptr;
        }
    }
    for (auto& c : closing) {
        if (c.first) {
            c.first->StopRecording();
            c.first->Close();
            delete c.first;
        }
        delete c.second;
    }
}

void CMidiDeviceManager::CloseAllOutputs() {
    std::vector<midi::CMIDIOutDevice*> closing;
    {
        MidiState& m = M();
        std::lock_guard<std::recursive_mutex> hold(m.lock);
        for (int n = 0; n < kMaxDevices; n++)
            if (m.outputs[n]) {
                closing.push_back(m.outputs[n]);
                m.outputs[n] = nullptr;
            }
    }
    for (midi::CMIDIOutDevice* out : closing) {
        out->Close();
        delete out;
    }
}

bool CMidiDeviceManager::SendShortMessage(int device, int status, int channel, int data1, int data2) {
    if (device < 0 || device >= kMaxDevices) return false;
    MidiState& m = M();
    std::lock_guard<std::recursive_mutex> hold(m.lock);
    midi::CMIDIOutDevice* out = m.outputs[device];
    if (!out) return false;
    // Passed on from an input: that message's time plus the through delay, on this device's
    // clock (milliseconds since it opened); 0 sends at once.
    DWORD stamp = 0;
    if (t_inEvent) {
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        const long long due =
            duration_cast<milliseconds>(t_eventTime - m.opened[device]).count() + kThroughDelayMs;
        const long long now = duration_cast<milliseconds>(Clock::now() - m.opened[device]).count();
        if (due > now && due > 0) stamp = DWORD(due);
    }
    try {
        midi::CShortMsg(BYTE(status), BYTE(channel), BYTE(data1), BYTE(data2), stamp).SendMsg(*out);
    } catch (const midi::CMIDIOutException&) {
        return false;
    }
    return true;
}

CMidiDeviceManager::Ports CMidiDeviceManager::SelectedPorts(CSynth* synth) {
    Ports ports;
    ports.synth = synth;
    if (!synth) return ports;
    for (int n = 0; n < kMaxDevices; n++) {
        if (synth->m_midiInByDevice[n]) ports.inputs.push_back(n);
        if (synth->m_midiOutByDevice[n]) ports.outputs.push_back(n);
    }
    return ports;
}

void CMidiDeviceManager::SyncDevices(const Ports& ports) {
    CloseAllInputs();
    CloseAllOutputs();
    if (!ports.synth) return;
    for (int n : ports.inputs) OpenInput(ports.synth, n);  // each looks its device up
    for (int n : ports.outputs) OpenOutput(ports.synth, n);
}
