// The MIDI ports of the design environment: a process-wide manager of the open input and
// output devices of the MIDI kit (platform/midi), by device number, and the receiver that
// hands incoming short messages to the engine.
//
// Messages that arrive at an input go into the design on the device's input thread, under the
// engine-wide mutex. A message that the design passes on to an output while it handles an
// input message keeps the input's timing: it leaves kThroughDelayMs after the input message
// arrived, so messages that came in close together go out with the same spacing.
#pragma once
#include <atomic>
#include <chrono>
#include <vector>
#include "engine/ValueTypes.h"
#include "platform/midi/midi.h"

class CMidiInReceiver : public midi::CMIDIReceiver {
public:
    CMidiInReceiver() = default;
    CMidiInReceiver(CSynth* synth, int device) : m_pSynth(synth), m_device(WORD(device)) {}
    ~CMidiInReceiver() override;

    // Note off, note on, controller, channel pressure and pitch bend go to the engine; other
    // messages are dropped.
    void OnMessage(DWORD msg, DWORD timeStamp) override;

    CSynth* m_pSynth = nullptr;
    WORD m_device = 0xFFFF;
    // When the input began to record: time stamps count from here.
    std::chrono::steady_clock::time_point m_origin = std::chrono::steady_clock::now();
    // Set while the device closes: a message waiting for the engine mutex is dropped.
    std::atomic<bool> m_closing{false};
};

class CMidiDeviceManager {
public:
    static constexpr int kMaxDevices = 100;
    static constexpr int kThroughDelayMs = 20;

    static bool OpenInput(CSynth* synth, int device);
    static bool OpenOutput(CSynth* synth, int device);
    static void CloseAllInputs();
    static void CloseAllOutputs();
    // One short message (status | channel 0 to 15, data1, data2) to open output device n.
    static bool SendShortMessage(int device, int status, int channel, int data1, int data2);
    // The ports an engine's MIDI In and MIDI Out components selected (none without an engine),
    // read under the engine lock.
    struct Ports {
        CSynth* synth = nullptr;
        std::vector<int> inputs, outputs;
    };
    static Ports SelectedPorts(CSynth* synth);
    // Closes every port, then opens `ports`. It lists the machine's devices, which takes
    // milliseconds: it runs without the engine lock (an input that delivers to an engine gone
    // meanwhile delivers nothing).
    static void SyncDevices(const Ports& ports);

    static bool IsInputOpen(int device);
    static bool IsOutputOpen(int device);
    static int GetInputDeviceCount();
    static int GetOutputDeviceCount();
};
