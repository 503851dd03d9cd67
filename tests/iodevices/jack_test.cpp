// The device components against a real JACK server (the test command starts one, dummy
// back-end, 48000 Hz, 256 frames): the direct output through PortAudio's JACK host API, the
// driver path through our JACK driver, and MIDI through JACK MIDI ports.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "components/dsp/MidiToPoly.h"
#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/AsioIn.h"
#include "components/io/drivers/AudioOutputs.h"
#include "components/io/drivers/AudioThreadLock.h"
#include "components/io/drivers/DirectSound.h"
#include "components/io/drivers/MidiDevices.h"
#include "components/io/drivers/MidiPorts.h"
#include "platform/midi/midi.h"
#include "platform/midi/midinull.h"
#include "platform/win/msgsink.h"
#include "tests/devices/alloccount.h"
#include "tests/devices/jackserver.h"
#include "tests/iodevices/fixture.h"
#include "tools/jackprobe/jackprobe.h"

using devtest::Design;
using kvtools::JackProbe;

namespace {

const short kAsioIn = 158, kAsioOut = 160, kSettings = 167, kDirectSoundOut = 169, kMidiIn = 144, kMidiOut = 330;
const short kPolyToMono = 8;
const uint32_t kRate = 48000;

// Outputs that mark the thread they render on, so that its allocations are counted.
class MarkedDirectSoundOut : public CInstDirectSoundOut {
public:
    explicit MarkedDirectSoundOut(Design& d)
        : CInstDirectSoundOut(&d.synth, d.root, GetSymbol(kDirectSoundOut), 30, 2) {}
    void RenderInt16(int sampleCount, short* buffer) override {
        kvtest::MarkAudioThread();
        CInstDirectSoundOut::RenderInt16(sampleCount, buffer);
    }
};

class MarkedAsioOut : public CInstASIOOut {
public:
    explicit MarkedAsioOut(Design& d) : CInstASIOOut(&d.synth, d.root, GetSymbol(kAsioOut), 30, 2) {}
    void RenderFloat(float** outputs, int channels, int frames) override {
        kvtest::MarkAudioThread();
        CInstASIOOut::RenderFloat(outputs, channels, frames);
    }
};

class Jack : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
    void TearDown() override {
        CDXLMain::SetActiveSynth(nullptr);
        CAsioHost::Stop();
        CMidiDeviceManager::CloseAllInputs();
        CMidiDeviceManager::CloseAllOutputs();
    }
};

// The recorder's samples of both channels: the sine's pitch and level.
void ExpectSine(const JackProbe& recorder, double hz, float peak) {
    for (int c = 1; c <= 2; c++) {
        const std::vector<float>& got = recorder.Recorded(c);
        const double seconds = double(got.size()) / kRate;
        EXPECT_NEAR(hz * seconds, devtest::RisingCrossings(got), 1.0) << "channel " << c;
        EXPECT_NEAR(peak, devtest::Peak(got), 0.001f) << "channel " << c;
    }
}

std::string OnePort(const JackProbe& probe, const std::string& pattern) {
    const std::vector<std::string> ports = probe.FindPorts(pattern.c_str());
    EXPECT_EQ(1u, ports.size()) << pattern;
    return ports.empty() ? std::string() : ports[0];
}

// A design plays an 880 Hz sine at half level through Direct Sound Out into JACK; the stream
// runs at the server's 48000 Hz, the engine follows that rate, and rendering allocates nothing.
TEST_F(Jack, TheDirectOutputPlaysASineWithItsPitchAndLevel) {
    Design d;
    auto* out = new MarkedDirectSoundOut(d);
    d.Place(out);
    devtest::SineInto(d, out, "81", "0.5");
    auto* settings = d.Add<CInstSettings>(kSettings, 40, 2);
    settings->ToggleItem(1);
    CDXLMain::SetActiveSynth(&d.synth);  // the design's window has the focus

    const int system = devtest::ItemNamed(out, "system");
    ASSERT_GE(system, 0) << "PortAudio lists no JACK device";
    out->ToggleItem(system);
    ASSERT_TRUE(CDXLMain::IsRunning());
    EXPECT_EQ(double(kRate), CDXLMain::GetStreamRate());
    EXPECT_EQ(double(kRate), d.synth.GetSampleRate());
    EXPECT_EQ(int(kRate), settings->R2L_GetInt(0, 0));

    JackProbe recorder;
    ASSERT_TRUE(recorder.Open("kvdirectrec", 2, 0, 0, 0));
    ASSERT_TRUE(recorder.Connect(OnePort(recorder, "^Korvalumen Direct:out_0$"), recorder.AudioIn(1)));
    ASSERT_TRUE(recorder.Connect(OnePort(recorder, "^Korvalumen Direct:out_1$"), recorder.AudioIn(2)));
    kvtest::ResetAudioThreadAllocations();
    ASSERT_TRUE(recorder.RecordWithoutXruns(kRate / 4)) << "every recording had an xrun";
    EXPECT_EQ(0, kvtest::AudioThreadAllocations());
    ExpectSine(recorder, 880.0, 0.5f);

    out->ToggleItem(system);  // deselected: the stream stops
    EXPECT_FALSE(CDXLMain::IsRunning());
    EXPECT_TRUE(recorder.FindPorts("^Korvalumen Direct:").empty());
}

// The server is gone when the device is opened: the Part's message, nothing runs, and the
// design goes on compiling.
TEST_F(Jack, TheDirectOutputWithoutItsServerSaysSo) {
    Design d;
    auto* out = d.Add<CInstDirectSoundOut>(kDirectSoundOut, 30, 2);
    devtest::SineInto(d, out, "69", "1");
    const int system = devtest::ItemNamed(out, "system");
    ASSERT_GE(system, 0);
    CDXLMain::SetActiveSynth(&d.synth);
    kvtest::ScopedJackServerName none(kvtest::AbsentServerName());
    out->ToggleItem(system);
    EXPECT_TRUE(devtest::Said("CDirectSound::Error> CDXLMain::InitDirectSound> "));
    EXPECT_FALSE(CDXLMain::IsRunning());
    d.synth.Recompile(1);
    out->Compile();
    EXPECT_TRUE(out->IsCompiled());
}

// Two inputs pass to two outputs through ASIO In and ASIO Out on the JACK driver: what a
// player sends to our inputs, a recorder hears at our outputs in the same frame; the driver
// reports the latencies of the ports beyond.
TEST_F(Jack, TheDriverPathPassesItsInputToItsOutput) {
    JackProbe player, recorder;
    ASSERT_TRUE(player.Open("kvplayer", 0, 2, 0, 0));
    ASSERT_TRUE(recorder.Open("kvrecorder", 2, 0, 0, 0));
    const double freq[2] = {440.0, 1000.0};
    const float amp[2] = {0.5f, 0.25f};
    player.SetSine(1, freq[0], amp[0]);
    player.SetSine(2, freq[1], amp[1]);

    Design d;
    auto* in = d.Add<CInstASIOIn>(kAsioIn, 2, 2);
    auto* out = new MarkedAsioOut(d);
    d.Place(out);
    const int jack = devtest::ItemNamed(out, "JACK");
    ASSERT_GE(jack, 0);
    out->ToggleItem(jack);
    ASSERT_TRUE(CAsioHost::IsStarted());
    ASSERT_EQ(2, in->GetOutputCount());
    ASSERT_EQ(2, out->GetInputCount());
    EXPECT_EQ("out_1", std::string(out->GetInput(0)->m_sName));
    d.Link(in, 0, out, 0);
    d.Link(in, 1, out, 1);
    d.synth.Recompile(1);
    EXPECT_EQ(double(kRate), d.synth.GetSampleRate());
    EXPECT_EQ(256, GetAsioPreferredFrames());

    for (int k = 1; k <= 2; k++) {
        const std::string n = std::to_string(k);
        ASSERT_TRUE(player.Connect(player.AudioOut(k), OnePort(player, "^Korvalumen[^:]*:in_" + n + "$")));
        ASSERT_TRUE(recorder.Connect(OnePort(recorder, "^Korvalumen[^:]*:out_" + n + "$"), recorder.AudioIn(k)));
    }
    EXPECT_EQ(256, CAsioHost::GetInputLatency());
    EXPECT_EQ(256, CAsioHost::GetOutputLatency());  // a synchronous server

    kvtest::ResetAudioThreadAllocations();
    ASSERT_TRUE(recorder.RecordWithoutXruns(kRate / 4)) << "every recording had an xrun";
    EXPECT_EQ(0, kvtest::AudioThreadAllocations());
    const uint32_t start = recorder.RecordingStart();
    for (int k = 0; k < 2; k++) {
        const std::vector<float>& got = recorder.Recorded(k + 1);
        size_t wrong = 0;
        for (size_t i = 0; i < got.size(); i++)
            wrong += got[i] != JackProbe::SineSample(freq[k], amp[k], start + uint32_t(i), kRate);
        EXPECT_EQ(0u, wrong) << "channel " << k + 1 << "; xruns " << recorder.Xruns() << ", blocks without the mutex "
                             << CAudioThreadLock::SkippedBlocks();
    }
}

// Notes a JACK client sends to the port MIDI In selected reach MIDI to Poly, whose voice
// report shows them.
TEST_F(Jack, NotesFromAJackPortReachMidiToPoly) {
    JackProbe keys;
    ASSERT_TRUE(keys.Open("kvkeys", 0, 0, 0, 1));
    Design d;
    auto* in = d.Add<CInstMIDIIn>(kMidiIn);
    auto* voices = d.Add<CInstMidiToPoly>(kMidiToPolyTypeId, 20, 2);
    d.Link(in, 0, voices, 0);
    CInstBase* mix = d.Add(kPolyToMono);
    d.Link(voices, CInstMidiToPoly::kOutFrequency, mix, 0);
    auto* out = d.Add<CInstASIOOut>(kAsioOut, 40, 2);
    out->ToggleItem(devtest::ItemNamed(out, "JACK"));
    d.Link(mix, 0, out, 0);
    d.synth.Recompile(1);

    const int port = devtest::ItemNamed(in, keys.MidiOut(1));
    ASSERT_GE(port, 1);
    in->ToggleItem(port);
    ASSERT_TRUE(in->IsItemSelected(port));
    // Notes sent before the server's graph links the ports reach no one (a loaded or emulated
    // machine takes more than a few blocks for that).
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return keys.MidiOutConnected(1); }));
    const uint32_t at = keys.FrameTime() + 2048;
    keys.ScheduleMidi(1, at, {0x90, 60, 100});
    keys.ScheduleMidi(1, at + 100, {0x91, 64, 90});
    auto report = [&] {
        CString text;
        SynthLock lock;
        voices->R2L_GetString(&text, 0, 0, nullptr);
        return std::string(text);
    };
    EXPECT_TRUE(kvtest::WaitUntil(30, [&] {
        const std::string r = report();
        return r.find("midi=60 note=On") != std::string::npos && r.find("midi=64 note=On") != std::string::npos;
    })) << report();
}

// Messages the design passes from an input to MIDI Out keep their spacing at the JACK port:
// here three notes 2 and 5 ms apart within one block, handed in on a null input port.
TEST_F(Jack, MidiOutKeepsTheTimingOfTheMessagesItPassesOn) {
    midi::SetBackends(midi::kBackendJack | midi::kBackendNull);
    midi::SetNullDevices({"Null Keys"}, {});
    JackProbe sink;
    ASSERT_TRUE(sink.Open("kvmidisink", 0, 0, 1, 0));
    Design d;
    auto* in = d.Add<CInstMIDIIn>(kMidiIn);
    auto* out = d.Add<CInstMIDIOut>(kMidiOut);
    d.Link(in, 0, out, 0);
    const int source = devtest::ItemNamed(in, "Null Keys");
    const int target = devtest::ItemNamed(out, sink.MidiIn(1));
    ASSERT_GE(source, 1);
    ASSERT_GE(target, 0);
    in->ToggleItem(source);
    out->ToggleItem(target);
    ASSERT_TRUE(in->IsItemSelected(source));
    ASSERT_TRUE(out->IsItemSelected(target));

    // Stamps well ahead of now on the input's clock (milliseconds since it began recording).
    const uint32_t base = 400;
    const struct {
        uint32_t ms;
        std::vector<uint8_t> bytes;
    } notes[] = {{0, {0x90, 60, 100}}, {2, {0x90, 64, 100}}, {5, {0x80, 60, 0}}};
    for (const auto& n : notes) ASSERT_TRUE(midi::NullInject(0, n.bytes, base + n.ms));
    ASSERT_TRUE(sink.WaitMidi(1, 3, 30));
    const std::vector<JackProbe::MidiEvent> got = sink.ReceivedMidi(1);
    ASSERT_EQ(3u, got.size());
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(notes[i].bytes, got[i].bytes) << i;
        EXPECT_EQ(notes[i].ms * (kRate / 1000), got[i].frame - got[0].frame) << i;
    }
    midi::SetBackends(midi::kBackendJack | midi::kBackendAlsa);
}

}  // namespace
