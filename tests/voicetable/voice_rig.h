// Stream components inside a voice: one engine whose root module holds, for one case at a
// time, MIDI to Poly, the components under test and Poly to Mono, played by the plug-in's
// block loop (through a Mono Out) or by ASIO Out on a pumped null driver.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/dsp/MidiToPoly.h"
#include "engine/InstBase.h"
#include "engine/Synth.h"
#include "tests/iodevices/fixture.h"

namespace voicetest {

const short kMidiToPolyType = 13, kPolyToMonoType = 8, kMonoOutType = 332, kAsioOutType = 160;
const short kStreamMultiplyType = 20, kPolyToFrameType = 153, kFrameToPolyType = 151;
const int kKeyC6 = 84;  // 1046.5 Hz

// Where the design's mono signal goes.
enum class Output { Plugin, Asio };

class VoiceRig {
public:
    // Asio: an ASIO Out on a pumped null driver of that rate (the engine runs at it); Plugin:
    // a Mono Out played by the engine's block loop at the rate given.
    VoiceRig(Output output, double rate, int block = 256);
    ~VoiceRig();

    double Rate() const;
    // Makes a component of the type for the current case (removed by Clear).
    CInstBase* Add(short type);
    // The component at the end of the case: its output 0 feeds the device (Mono Out or ASIO
    // Out's first channel).
    void Link(CInstBase* from, int out, CInstBase* to, int in);
    void ToOutput(CInstBase* from, int out = 0);
    // MIDI to Poly, made for the case.
    CInstMidiToPoly* Midi();
    // Compiles the design as its output does (the plug-in's compile, or the running device's),
    // releasing the voices or keeping them.
    void Compile(bool keepVoices = false);
    // Removes and deletes every component of the case.
    void Clear();

    void NoteOn(int key, int velocity = 127);
    void NoteOff(int key);
    // Renders frames samples (whole blocks) of the design's output.
    std::vector<float> Render(int frames);
    // Lanes of MIDI to Poly's processes that hold a note or still sound.
    int BusyLanes();

    devtest::Design d;
    Output output;
    int block;
    CInstBase* sink = nullptr;  // Mono Out or ASIO Out, kept across cases
    CInstMidiToPoly* midi = nullptr;
    std::vector<CInstBase*> placed;
};

}  // namespace voicetest
