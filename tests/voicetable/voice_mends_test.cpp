// Components that keep per-voice values, captures or frame areas, each inside a voice that MIDI to
// Poly starts; and a hosted plug-in played by ASIO Out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "components/dsp/Frames.h"
#include "components/dsp/PolyDisplay.h"
#include "components/gui/ControlPanels.h"
#include "components/io/hosting/VstPlugin.h"
#include "engine/SupportRecords.h"
#include "platform/win/msgsink.h"
#include "tests/dsp/pitch.h"
#include "tests/hosting/hosting_fixture.h"
#include "tests/voicetable/voice_rig.h"

using namespace voicetest;

namespace {

const short kAdsrCtrlType = 50, kSliderType = 71, kPolyDisplayType = 21, kFramesSineType = 152,
            kFramesTriangleType = 161, kVstPluginType = 140, kFloatType = 11, kFloatToPolyType = 19;

class VoiceMends : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
};

// MIDI to Poly's velocity (1.0 at 127) times the component's output 0, into the output.
void VelocityTimes(VoiceRig& rig, CInstBase* comp) {
    CInstBase* times = rig.Add(kStreamMultiplyType);
    CInstBase* poly = rig.Add(kPolyToMonoType);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutVelocity, times, 0);
    rig.Link(comp, 0, times, 1);
    rig.Link(times, 0, poly, 0);
    rig.ToOutput(poly);
    rig.Compile();
}

float Last(const std::vector<float>& x) { return x.empty() ? 0.0f : x.back(); }

}  // namespace

// The envelope's handles set each voice's slopes, sustain level and release: the voice holds
// until its release has run down, not to the first block end after the note-off.
TEST_F(VoiceMends, AdsrCtrlVoicesTakeTheHandlesAndRunTheirRelease) {
    VoiceRig rig(Output::Plugin, 44100);
    auto* adsr = dynamic_cast<CInstADSRCtrl*>(rig.Add(kAdsrCtrlType));
    ASSERT_NE(adsr, nullptr);
    adsr->m_attack = 0.3f;  // 123 samples
    adsr->m_decay = 0.3f;
    adsr->m_sustain = 0.8f;
    adsr->m_release = 0.5f;  // 1261 samples
    const int release = CInstADSRCtrl::SegmentSamples(0.5f);
    ASSERT_EQ(release, 1261);
    VelocityTimes(rig, adsr);

    rig.NoteOn(60);
    const std::vector<float> held = rig.Render(1024);
    EXPECT_NEAR(*std::max_element(held.begin(), held.end()), 1.0f, 0.02f) << "the attack reaches 1";
    EXPECT_NEAR(Last(held), 0.8f, 0.01f) << "the sustain level of the handles";

    rig.NoteOff(60);
    const std::vector<float> first = rig.Render(512);
    EXPECT_GT(first.front(), 0.75f) << "no step to zero at the note-off";
    EXPECT_NEAR(Last(first), 0.8f * (1.0f - 512.0f / release), 0.03f);
    for (size_t i = 4; i < first.size(); i += 4) EXPECT_LE(first[i], first[i - 4]) << i;
    EXPECT_EQ(rig.BusyLanes(), 1) << "the voice sounds through its release";
    rig.Render(release - 512 + 2 * rig.block);
    EXPECT_EQ(rig.BusyLanes(), 0) << "and ends when it has run down";
}

// A voice takes the slider's value when it starts: one started before a drag keeps the old value,
// one started after it has the new one.
TEST_F(VoiceMends, SliderVoicesTakeTheValueTheyStartWith) {
    VoiceRig rig(Output::Plugin, 44100);
    auto* slider = dynamic_cast<CInstSlider*>(rig.Add(kSliderType));
    ASSERT_NE(slider, nullptr);
    slider->m_value = 0.25f;
    VelocityTimes(rig, slider);
    rig.NoteOn(60);
    EXPECT_FLOAT_EQ(Last(rig.Render(256)), 0.25f);
    slider->m_value = 0.75f;  // as a drag leaves it
    rig.NoteOn(64);
    EXPECT_FLOAT_EQ(Last(rig.Render(256)), 0.25f + 0.75f);
    rig.NoteOff(60);
    rig.Render(512);
    EXPECT_FLOAT_EQ(Last(rig.Render(256)), 0.75f);
}

// Float to Poly writes its input's value into every voice that starts.
TEST_F(VoiceMends, FloatToPolyGivesEachVoiceTheValue) {
    VoiceRig rig(Output::Plugin, 44100);
    CInstBase* value = rig.Add(kFloatType);
    CStringArray text;
    text.Add("0.5");
    value->SetValueStrings(text);
    CInstBase* toPoly = rig.Add(kFloatToPolyType);
    rig.Link(value, 0, toPoly, 0);
    VelocityTimes(rig, toPoly);
    rig.NoteOn(60);
    EXPECT_FLOAT_EQ(Last(rig.Render(256)), 0.5f);
    rig.NoteOn(62);
    EXPECT_FLOAT_EQ(Last(rig.Render(256)), 1.0f);
}

// In a voice the display passes the stream on, and every voice starts a capture whose graph is
// taken after the block that fills it, by the plug-in's block loop and by a device output alike.
TEST_F(VoiceMends, PolyDisplayPassesTheVoiceOnAndCapturesIt) {
    for (Output output : {Output::Plugin, Output::Asio}) {
        SCOPED_TRACE(output == Output::Plugin ? "plug-in" : "ASIO Out");
        VoiceRig rig(output, 44100);
        auto* display = dynamic_cast<CInstPolyDisplay*>(rig.Add(kPolyDisplayType));
        ASSERT_NE(display, nullptr);
        CInstBase* poly = rig.Add(kPolyToMonoType);
        rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, display, 0);
        rig.Link(display, 0, poly, 0);
        rig.ToOutput(poly);
        rig.Compile();

        rig.NoteOn(69);
        const float frequency = 440.0f / 22050.0f;
        EXPECT_FLOAT_EQ(Last(rig.Render(256)), frequency) << "the voice sounds through the display";
        EXPECT_EQ(rig.BusyLanes(), 1);
        EXPECT_FLOAT_EQ(display->Captured(0), frequency);
        rig.Render(CInstPolyDisplay::kFrames + rig.block);
        ASSERT_NE(display->R2L_GetGraph(0, 1)->m_pData, nullptr) << "the full capture became the graph";
        EXPECT_FLOAT_EQ(display->R2L_GetGraph(0, 1)->m_pData[CInstPolyDisplay::kFrames - 1], frequency);

        // The next voice (lane 1) starts a new capture.
        rig.NoteOn(81);
        rig.Render(256);
        EXPECT_FLOAT_EQ(display->m_capture[1], 2 * frequency);
        EXPECT_LT(display->m_count, 4 * CInstPolyDisplay::kFrames);
    }
}

// Poly to Frame, a frame oscillator and Frame to Poly in a voice: the frame areas' lane pointers
// are set when the voice starts, and the note sounds its own pitch at every rate.
TEST_F(VoiceMends, FrameOscillatorsInAVoiceSoundTheNotesPitch) {
    for (short type : {kFramesSineType, kFramesTriangleType}) {
        for (double rate : {44100.0, 96000.0}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " at " << rate);
            VoiceRig rig(Output::Plugin, rate);
            CInstBase* toFrame = rig.Add(kPolyToFrameType);
            CInstBase* osc = rig.Add(type);
            CInstBase* back = rig.Add(kFrameToPolyType);
            CInstBase* poly = rig.Add(kPolyToMonoType);
            rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, toFrame, 0);
            rig.Link(toFrame, 0, osc, 0);
            rig.Link(osc, 0, back, 0);
            rig.Link(back, 0, poly, 0);
            rig.ToOutput(poly);
            rig.Compile();
            rig.NoteOn(kKeyC6);
            const std::vector<float> x = rig.Render(int(rate / 8));
            EXPECT_NEAR(dsptest::Peak(x, 1024), 1.0f, 0.01f);
            EXPECT_NEAR(dsptest::CountedFrequency(x, rate, 1024), NoteFrequencyHz(kKeyC6), 1.0);
        }
    }
}

// A hosted plug-in in a design that the environment plays through ASIO Out: its block runs before
// the design's frames, as in a host.
TEST_F(VoiceMends, HostedPluginPlaysThroughAsioOut) {
    hostingtest::InstallFolder folder;
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN, "TestTone.so"));
    VoiceRig rig(Output::Asio, 44100);
    auto* plugin = dynamic_cast<CInstVSTPlugin*>(rig.Add(kVstPluginType));
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->LoadPlugin("TestTone.so"));
    rig.ToOutput(plugin, 0);
    rig.Compile();
    EXPECT_EQ(dsptest::Peak(rig.Render(1024)), 0.0f) << "silent before a note";
    plugin->QueueMidiEvent(144, 69, 127);
    const std::vector<float> x = rig.Render(44100 / 4);
    EXPECT_NEAR(dsptest::Peak(x, 512), 0.25f, 0.01f);
    EXPECT_NEAR(dsptest::CountedFrequency(x, 44100, 512), 440.0, 1.0);
}
