// Voices that sound on through a compile which keeps them (a program change, an edit made while
// notes sound): the compile may lay the section's data out anew, and every kept voice must go on
// in the new layout, with its values where the new code reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "components/dsp/PolyToMono.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "platform/win/msgsink.h"
#include "tests/voicetable/voice_rig.h"

using namespace voicetest;

namespace {

const short kSawtoothType = 27, kLowPassType = 47, kAdsrType = 28, kFloatType = 11, kIntType = 29,
            kBooleanType = 406;
const int kKept = 60, kLater = 67;

// The example instrument's voice: a sawtooth through a low-pass whose cutoff is the note's
// frequency times a ratio, shaped by an envelope and the velocity, into Poly to Mono.
struct Voice {
    CInstBase* filter = nullptr;
    CInstBase* cutoff = nullptr;
    CInstBase* product = nullptr;  // the filter times the envelope
    CLink* ratio = nullptr;        // the ratio into the cutoff
    CLink* filtered = nullptr;     // the filter into the product
    CInstPolyToMono* poly = nullptr;
};

CInstBase* Value(VoiceRig& rig, short type, const char* text) {
    CInstBase* c = rig.Add(type);
    CStringArray values;
    values.Add(text);
    c->SetValueStrings(values);
    return c;
}

CLink* LastLink(VoiceRig& rig) {
    CSchematic* s = rig.d.root->GetSchematic();
    return s->GetLinkAt(s->GetLinkCount() - 1);
}

Voice AddVoice(VoiceRig& rig) {
    Voice v;
    CInstBase* saw = rig.Add(kSawtoothType);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, saw, 0);
    v.cutoff = rig.Add(kStreamMultiplyType);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, v.cutoff, 0);
    rig.Link(Value(rig, kFloatType, "4.0"), 0, v.cutoff, 1);
    v.ratio = LastLink(rig);
    v.filter = rig.Add(kLowPassType);
    rig.Link(saw, 0, v.filter, 0);
    rig.Link(v.cutoff, 0, v.filter, 1);
    rig.Link(Value(rig, kFloatType, "1.5"), 0, v.filter, 2);
    CInstBase* env = rig.Add(kAdsrType);
    rig.Link(Value(rig, kIntType, "441"), 0, env, 0);
    rig.Link(Value(rig, kIntType, "8820"), 0, env, 1);
    rig.Link(Value(rig, kFloatType, "0.6"), 0, env, 2);
    rig.Link(Value(rig, kIntType, "6615"), 0, env, 3);
    rig.Link(Value(rig, kBooleanType, "True"), 0, env, 4);
    CInstBase* loud = rig.Add(kStreamMultiplyType);
    rig.Link(env, 0, loud, 0);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutVelocity, loud, 1);
    v.product = rig.Add(kStreamMultiplyType);
    rig.Link(v.filter, 0, v.product, 0);
    v.filtered = LastLink(rig);
    rig.Link(loud, 0, v.product, 1);
    v.poly = dynamic_cast<CInstPolyToMono*>(rig.Add(kPolyToMonoType));
    rig.Link(v.product, 0, v.poly, 0);
    rig.ToOutput(v.poly);
    return v;
}

Voice Build(VoiceRig& rig) {
    Voice v = AddVoice(rig);
    rig.Compile();
    return v;
}

// The edits, each made while a note sounds.
enum class Edit { DetachRatio, AddSawtooth, Both };

void Apply(VoiceRig& rig, Voice& v, Edit edit) {
    // The cutoff's input 1 loses its link: the ratio's slot leaves the section.
    if (edit != Edit::AddSawtooth) v.ratio->Detach(true);
    // A second sawtooth into the product: new variables, its table among them.
    if (edit != Edit::DetachRatio) {
        CInstBase* saw = rig.Add(kSawtoothType);
        rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, saw, 0);
        rig.Link(saw, 0, v.product, 0);
    }
}

// The filter times 1 where it fed the product: a section laid out anew that sounds the same.
void PutUnitBetween(VoiceRig& rig, Voice& v) {
    v.filtered->Detach(true);
    CInstBase* unit = rig.Add(kStreamMultiplyType);
    rig.Link(v.filter, 0, unit, 0);
    rig.Link(Value(rig, kFloatType, "1.0"), 0, unit, 1);
    rig.Link(unit, 0, v.product, 0);
}

bool AllFinite(const std::vector<float>& x) {
    for (float s : x)
        if (!std::isfinite(s)) return false;
    return true;
}

float Rms(const std::vector<float>& x) {
    double sum = 0;
    for (float s : x) sum += double(s) * s;
    return x.empty() ? 0.0f : float(std::sqrt(sum / double(x.size())));
}

class KeptVoices : public ::testing::Test {
protected:
    void SetUp() override { kv::MessageSink::SetQuiet(true); }
};

}  // namespace

// The plug-in's compile and a running device's: a note held through the edit keeps sounding
// (finite, audible) in the new layout, and its release still ends it.
TEST_F(KeptVoices, ANoteHeldThroughAnEditThatMovesItsDataSoundsOn) {
    for (Output output : {Output::Plugin, Output::Asio}) {
        for (Edit edit : {Edit::DetachRatio, Edit::AddSawtooth, Edit::Both}) {
            SCOPED_TRACE(testing::Message() << (output == Output::Plugin ? "plug-in" : "ASIO Out") << ", edit "
                                            << int(edit));
            VoiceRig rig(output, 44100);
            Voice v = Build(rig);
            rig.NoteOn(kKept);
            const float before = Rms(rig.Render(4096));
            ASSERT_GT(before, 0.05f);

            Apply(rig, v, edit);
            rig.Compile(true);
            ASSERT_NE(v.poly->m_layout, v.poly->m_formerLayout) << "the edit moved the section's data";
            EXPECT_EQ(rig.BusyLanes(), 1) << "the voice was kept";
            if (edit != Edit::AddSawtooth) {
                EXPECT_EQ(v.ratio->m_pOut->GetStreamConstSlotCount(), 0) << "the detached ratio writes into no voice";
            }
            const std::vector<float> after = rig.Render(4096);
            ASSERT_TRUE(AllFinite(after));
            // Without its ratio the cutoff is 0: the note goes on, much softer.
            const float softer = edit == Edit::AddSawtooth ? 0.5f : 0.02f;
            EXPECT_GT(Rms(after), softer * before) << "the kept note sounds on";
            const std::vector<float> last(after.end() - rig.block, after.end());
            EXPECT_GT(Rms(last), 0.5f * softer * before) << "to the end";

            rig.NoteOff(kKept);
            const std::vector<float> release = rig.Render(6615 + 2 * rig.block);
            EXPECT_TRUE(AllFinite(release));
            EXPECT_EQ(rig.BusyLanes(), 0) << "its release ends it";
        }
    }
}

// A note started after the edit, beside the kept one (in a lane of the kept voice's process),
// sounds as it does on an engine built with the edited design: what the kept engine plays with it
// less what a twin plays without it.
TEST_F(KeptVoices, ANoteStartedAfterTheEditSoundsAsOnAFreshEngine) {
    const int held = 4096, played = 8192;
    std::vector<float> kept[2];  // with the later note, without it
    for (int k = 0; k < 2; k++) {
        VoiceRig rig(Output::Plugin, 44100);
        Voice v = Build(rig);
        rig.NoteOn(kKept);
        rig.Render(held);
        Apply(rig, v, Edit::Both);
        rig.Compile(true);
        if (k == 0) rig.NoteOn(kLater);
        EXPECT_EQ(rig.BusyLanes(), 2 - k);
        kept[k] = rig.Render(played);
    }
    VoiceRig fresh(Output::Plugin, 44100);
    Voice v = Build(fresh);
    Apply(fresh, v, Edit::Both);
    fresh.Compile();
    fresh.Render(held);
    fresh.NoteOn(kLater);
    const std::vector<float> alone = fresh.Render(played);
    ASSERT_GT(Rms(alone), 0.05f);
    ASSERT_EQ(kept[0].size(), alone.size());
    ASSERT_EQ(kept[1].size(), alone.size());
    for (size_t i = 0; i < alone.size(); i++) ASSERT_NEAR(kept[0][i] - kept[1][i], alone[i], 1e-5f) << "sample " << i;
}

// An edit that lays the data out anew but leaves the sound as it was: the kept voice goes on
// sample for sample as on an engine that was never recompiled, its phase, filter state and
// envelope carried to their new places; with two sections on one voice too, where the first
// section's growth moves the second's data.
TEST_F(KeptVoices, AVoiceWhoseDataMovedGoesOnAsIfNothingHappened) {
    for (int sections : {1, 2}) {
        SCOPED_TRACE(testing::Message() << sections << " sections");
        std::vector<float> renders[2];  // edited and recompiled, untouched
        for (int k = 0; k < 2; k++) {
            VoiceRig rig(Output::Plugin, 44100);
            Voice first = AddVoice(rig);
            Voice second;
            if (sections == 2) second = AddVoice(rig);
            rig.Compile();
            rig.NoteOn(kKept);
            rig.NoteOn(kLater, 90);
            renders[k] = rig.Render(4096);
            if (k == 0) {
                PutUnitBetween(rig, first);
                rig.Compile(true);
                ASSERT_NE(first.poly->m_layout, first.poly->m_formerLayout);
                if (sections == 2) {
                    ASSERT_NE(second.poly->m_layout, second.poly->m_formerLayout);
                }
            }
            const std::vector<float> more = rig.Render(4096);
            renders[k].insert(renders[k].end(), more.begin(), more.end());
        }
        ASSERT_EQ(renders[0].size(), renders[1].size());
        for (size_t i = 0; i < renders[0].size(); i++) ASSERT_EQ(renders[0][i], renders[1][i]) << "sample " << i;
    }
}

// The ratio taken away and put back again and again while five notes sound in two processes:
// each compile lays the data out anew from the layout the one before left, as the section grows
// and shrinks back.
TEST_F(KeptVoices, VoicesSoundOnThroughEditAfterEdit) {
    VoiceRig rig(Output::Plugin, 44100, 512);
    Voice v = Build(rig);
    for (int k = 0; k < 5; k++) rig.NoteOn(kKept + k);
    rig.Render(2048);
    for (int edit = 1; edit <= 10; edit++) {
        SCOPED_TRACE(edit);
        if (edit % 2) v.ratio->Detach(true);
        else v.ratio->Reattach();
        rig.Compile(true);
        ASSERT_NE(v.poly->m_layout, v.poly->m_formerLayout);
        const std::vector<float> x = rig.Render(1024);
        ASSERT_TRUE(AllFinite(x));
        EXPECT_GT(Rms(x), 0.005f);
        EXPECT_EQ(rig.BusyLanes(), 5);
    }
    for (int k = 0; k < 5; k++) rig.NoteOff(kKept + k);
    rig.Render(6615 + 2 * rig.block);
    EXPECT_EQ(rig.BusyLanes(), 0);
}
