// Which slots of a voice section only the section routine reads: the routine may keep such a
// value in a register instead of storing it. A slot that anything else reads (another section's
// summing, a display) is not one of them, and the voice sounds the same either way.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "components/dsp/PolyToMono.h"
#include "platform/win/msgsink.h"
#include "tests/voicetable/voice_rig.h"

using namespace voicetest;

namespace {

const short kPolyDisplayType = 21;

struct Chain {
    CInstBase* first;   // velocity times frequency
    CInstBase* second;  // the first times velocity, into Poly to Mono
    CInstPolyToMono* poly;
};

Chain Build(VoiceRig& rig) {
    Chain c{rig.Add(kStreamMultiplyType), rig.Add(kStreamMultiplyType), nullptr};
    c.poly = dynamic_cast<CInstPolyToMono*>(rig.Add(kPolyToMonoType));
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutVelocity, c.first, 0);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, c.first, 1);
    rig.Link(c.first, 0, c.second, 0);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutVelocity, c.second, 1);
    rig.Link(c.second, 0, c.poly, 0);
    rig.ToOutput(c.poly);
    return c;
}

}  // namespace

TEST(SectionSlots, OnlyASlotThatNothingButTheNextProductReadsIsTheSections) {
    kv::MessageSink::SetQuiet(true);
    const float frequency = 440.0f / 22050.0f;
    enum Reader { kNone, kDisplay, kOtherSection };
    for (Reader reader : {kNone, kDisplay, kOtherSection}) {
        SCOPED_TRACE(int(reader));
        VoiceRig rig(Output::Plugin, 44100);
        const Chain c = Build(rig);
        ASSERT_NE(c.poly, nullptr);
        if (reader == kDisplay) rig.Link(c.first, 0, rig.Add(kPolyDisplayType), 0);
        if (reader == kOtherSection) rig.Link(c.first, 0, rig.Add(kPolyToMonoType), 0);
        rig.Compile();

        const int first = c.first->R2L_GetOffset(0);
        const std::set<int> slots = c.poly->SlotsReadInSection();
        EXPECT_EQ(slots.count(first), reader == kNone ? 1u : 0u);
        EXPECT_EQ(slots.count(c.second->R2L_GetOffset(0)), 0u) << "Poly to Mono's summing reads it";

        rig.NoteOn(69, 127);
        EXPECT_FLOAT_EQ(rig.Render(256).back(), frequency);
    }
}

// A low-pass filter designs its coefficients on every fourth sample: the routine for the other
// samples leaves that out, the one for control-rate samples only the test of the counter.
TEST(SectionSlots, TheRoutineBetweenControlRateSamplesLeavesTheirWorkOut) {
    kv::MessageSink::SetQuiet(true);
    const short kLowPassType = 47;
    VoiceRig rig(Output::Plugin, 44100);
    CInstBase* filter = rig.Add(kLowPassType);
    auto* poly = dynamic_cast<CInstPolyToMono*>(rig.Add(kPolyToMonoType));
    ASSERT_NE(poly, nullptr);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, filter, 0);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, filter, 1);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutVelocity, filter, 2);
    rig.Link(filter, 0, poly, 0);
    rig.ToOutput(poly);
    rig.Compile();
    EXPECT_LT(poly->GetBetweenSectionLength() + 200, poly->GetMainSectionLength());
    rig.NoteOn(69, 127);
    const std::vector<float> out = rig.Render(512);
    EXPECT_TRUE(std::isfinite(out.back()));
    EXPECT_NE(out.back(), 0.0f);
}
