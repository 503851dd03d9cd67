/*
 * Builds a synth design for a test, sends it notes and returns the samples it plays, either by
 * running blocks directly or by pumping a null ASIO driver. A test adds and links components,
 * compiles, then alternates note events with rendering. Components added through the rig share one
 * list, which compiling relinks and clearing deletes; the output component stays outside it.
 */
#include "tests/voicetable/voice_rig.h"

#include <algorithm>

#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/AudioOutputs.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "platform/asio/nulldriver.h"

namespace voicetest {

VoiceRig::VoiceRig(Output o, double rate, int b) : output(o), block(b) {
    if (output == Output::Plugin) {
        d.synth.SetSampleRate(rate);
        sink = d.Add(kMonoOutType, 40, 2);
        return;
    }
    CAsioHost::Command(9, block, nullptr);
    const int index = devtest::InstallNullDriver("Null Voices", devtest::PumpedDriver(2, 2, rate, block));
    auto* out = d.Add<CInstASIOOut>(kAsioOutType, 40, 2);
    sink = out;
    out->RefreshItems();
    out->ToggleItem(index);
    EXPECT_TRUE(CAsioHost::IsStarted());
    devtest::Tap::Install();
}

VoiceRig::~VoiceRig() {
    Clear();
    if (output == Output::Asio) {
        CAsioHost::Stop();
        devtest::Tap::Clear();
    }
}

double VoiceRig::Rate() const { return d.synth.GetSampleRate(); }

CInstBase* VoiceRig::Add(short type) {
    // Lays components out eight to a row, left of the output at 40: the tenth (index 9) lands at
    // 6, 8.
    CInstBase* c = d.Add(type, 2 + 4 * int(placed.size() % 8), 2 + 6 * int(placed.size() / 8));
    EXPECT_NE(c, nullptr) << "type " << type;
    if (c) placed.push_back(c);
    return c;
}

CInstMidiToPoly* VoiceRig::Midi() {
    // Created on first use and put in the placed list like any other component, so Clear deletes
    // it too.
    if (!midi) midi = dynamic_cast<CInstMidiToPoly*>(Add(kMidiToPolyType));
    return midi;
}

void VoiceRig::Link(CInstBase* from, int out, CInstBase* to, int in) { d.Link(from, out, to, in); }

void VoiceRig::ToOutput(CInstBase* from, int out) { d.Link(from, out, sink, 0); }

void VoiceRig::Compile(bool keepVoices) {
    // The pins take their types from the section boundaries, as after loading a design.
    for (CInstBase* c : placed) c->L2R_ReLink(d.synth.m_nextId++, 0);
    sink->L2R_ReLink(d.synth.m_nextId++, 0);
    const int reset = keepVoices ? 0 : 1;
    if (output == Output::Plugin)
        d.synth.CompilePlugin(reset);
    else
        d.synth.Recompile(reset);
    devtest::Tap::Clear();
    // The wave sets are built on threads of their own here: a render before they are done
    // would start in silence.
    WaitForWaveTables();
}

void VoiceRig::Clear() {
    // Voices are released while the components they were built from still exist; deletion then
    // runs newest first.
    if (midi) midi->ReleaseProcesses();
    CSchematic* s = d.root->GetSchematic();
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        s->RemoveComponent(*it);
        delete *it;
    }
    placed.clear();
    // The loop has deleted this component, so the pointer must not outlive it.
    midi = nullptr;
}

void VoiceRig::NoteOn(int key, int velocity) { Midi()->L2R_MidiEvent(d.synth.m_nextId++, 144, 1, short(key), short(velocity), 0); }

void VoiceRig::NoteOff(int key) { Midi()->L2R_MidiEvent(d.synth.m_nextId++, 128, 1, short(key), 0, 0); }

std::vector<float> VoiceRig::Render(int frames) {
    // Rounds up to whole blocks, so the result can be longer than asked: 1000 frames at a block of
    // 256 give 4 blocks, 1024 samples.
    const int blocks = (frames + block - 1) / block;
    std::vector<float> samples;
    if (output == Output::Asio) {
        devtest::Tap::Clear();
        NullAsioDriver::Current()->Pump(blocks);
        // Only the first output channel is returned; with nothing captured the result is empty.
        if (!devtest::Tap::outputs.empty()) samples = devtest::Tap::outputs[0];
        return samples;
    }
    std::vector<float> buffer(static_cast<size_t>(block), 0.0f);
    for (int b = 0; b < blocks; b++) {
        float* channels[1] = {buffer.data()};
        d.synth.RunBlock(block, channels, 0, 1, 1, 1);
        samples.insert(samples.end(), buffer.begin(), buffer.end());
    }
    return samples;
}

int VoiceRig::BusyLanes() {
    int busy = 0;
    if (!midi) return 0;
    SynthLock lock;
    // A lane counts as busy while its free flag is 0, summed over all processes under the synth
    // lock.
    for (int i = 0; i < midi->GetProcessCount(); i++)
        for (int k = 0; k < kLaneCount; k++) busy += midi->GetProcess(i)->m_free[k] == 0;
    return busy;
}

}  // namespace voicetest
