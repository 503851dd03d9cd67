// Which slots of a voice section only the section routine reads: the routine may keep such a
// value in a register instead of storing it. A slot that anything else reads (another section's
// summing, a display) is not one of them, and the voice sounds the same either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "codegen/Disasm.h"
#include "components/dsp/CodeComponent.h"
#include "components/dsp/PolyToMono.h"
#include "engine/BlockDriver.h"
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

// An oscillator's text is all it does: its output is the section's when the filter after it
// is its only reader, and not when a display reads it too.
TEST(SectionSlots, AnOscillatorsOutputIsTheSectionsWhenOnlyTheFilterReadsIt) {
    kv::MessageSink::SetQuiet(true);
    const short kSawtooth = 27, kLowPass = 47;
    for (bool display : {false, true}) {
        SCOPED_TRACE(display);
        VoiceRig rig(Output::Plugin, 44100);
        CInstBase* saw = rig.Add(kSawtooth);
        CInstBase* filter = rig.Add(kLowPass);
        auto* poly = dynamic_cast<CInstPolyToMono*>(rig.Add(kPolyToMonoType));
        ASSERT_NE(poly, nullptr);
        rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, saw, 0);
        rig.Link(saw, 0, filter, 0);
        rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, filter, 1);
        rig.Link(rig.Midi(), CInstMidiToPoly::kOutVelocity, filter, 2);
        rig.Link(filter, 0, poly, 0);
        if (display) rig.Link(saw, 0, rig.Add(kPolyDisplayType), 0);
        rig.ToOutput(poly);
        rig.Compile();
        EXPECT_EQ(poly->SlotsReadInSection().count(saw->R2L_GetOffset(0)), display ? 0u : 1u);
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

namespace {

const short kSawtoothType = 27, kLowPassFilterType = 47, kCodeType = 22;

// A voice whose sawtooth and filter take their inputs from MIDI to Poly, or from another
// oscillator that changes them every sample; or whose filter's output goes through a code
// component that pushes ebp.
enum class Inputs { kFromNotes, kFrequencyFromAnOscillator, kCutoffFromAnOscillator, kThroughCodePushingEbp };

CInstPolyToMono* BuildVoice(VoiceRig& rig, Inputs inputs) {
    CInstMidiToPoly* midi = rig.Midi();
    CInstBase* saw = rig.Add(kSawtoothType);
    CInstBase* other = rig.Add(kSawtoothType);
    CInstBase* cutoff = rig.Add(kStreamMultiplyType);
    CInstBase* filter = rig.Add(kLowPassFilterType);
    CInstBase* level = rig.Add(kStreamMultiplyType);
    auto* poly = dynamic_cast<CInstPolyToMono*>(rig.Add(kPolyToMonoType));
    rig.Link(midi, CInstMidiToPoly::kOutFrequency, other, 0);
    if (inputs == Inputs::kFrequencyFromAnOscillator) {
        CInstBase* fm = rig.Add(kStreamMultiplyType);
        rig.Link(other, 0, fm, 0);
        rig.Link(midi, CInstMidiToPoly::kOutFrequency, fm, 1);
        rig.Link(fm, 0, saw, 0);
    } else {
        rig.Link(midi, CInstMidiToPoly::kOutFrequency, saw, 0);
    }
    rig.Link(inputs == Inputs::kCutoffFromAnOscillator ? other : midi,
             inputs == Inputs::kCutoffFromAnOscillator ? 0 : CInstMidiToPoly::kOutFrequency, cutoff, 0);
    rig.Link(midi, CInstMidiToPoly::kOutVelocity, cutoff, 1);
    rig.Link(saw, 0, filter, 0);
    rig.Link(cutoff, 0, filter, 1);
    rig.Link(midi, CInstMidiToPoly::kOutVelocity, filter, 2);
    if (inputs == Inputs::kThroughCodePushingEbp) {
        auto* code = dynamic_cast<CInstCode*>(rig.Add(kCodeType));
        code->SetSource("polyin a; polyout y; float half=0.5; push ebp; movaps xmm0,a; pop ebp; mulps xmm0,half; "
                        "movaps y,xmm0;");
        rig.Link(filter, 0, code, 0);
        // Its outputs: the declared one after the component's own.
        rig.Link(code, code->GetOutputCount() - 1, level, 0);
    } else {
        rig.Link(filter, 0, level, 0);
    }
    rig.Link(midi, CInstMidiToPoly::kOutVelocity, level, 1);
    rig.Link(level, 0, poly, 0);
    rig.ToOutput(poly);
    rig.Compile();
    return poly;
}

// Renders frames samples in calls of the given sizes, taken in turn, the transport playing or not.
std::vector<float> RenderInCalls(VoiceRig& rig, int frames, const std::vector<int>& calls, bool playing = true) {
    std::vector<float> samples, buffer(size_t(rig.block), 0.0f);
    for (size_t k = 0; int(samples.size()) < frames; k++) {
        const int n = std::min(calls[k % calls.size()], frames - int(samples.size()));
        float* channels[1] = {buffer.data()};
        rig.d.synth.RunBlock(n, channels, 0, playing, 1, 1);
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + n);
    }
    return samples;
}

// Whether the routine code[0, length) names an address within the section's lead room: the
// sawtooth's phase runs a sample ahead there (RunLeadsAhead).
bool LeadRunsAhead(const CSectionRoutines& section, const BYTE* code, int length) {
    const uintptr_t room = reinterpret_cast<uintptr_t>(section.m_leadRoom);
    for (int k = 0; k + 4 <= length; k++) {
        uint32_t v = 0;
        std::memcpy(&v, code + k, 4);
        if (v >= room && v < room + CSectionRoutines::kLeadRoomBytes) return true;
    }
    return false;
}

// What play(rig, poly, &out) renders on the voice built with inputs, in calls of the given sizes,
// the same to the bit whether every frame runs whole or the frames after a call's first ones run
// steady.
template <class Play>
void ExpectSteadySoundsAsWhole(Inputs inputs, const std::vector<int>& calls, Play play) {
    const int block = *std::max_element(calls.begin(), calls.end());
    SCOPED_TRACE(calls.front());
    std::vector<float> renders[2];  // whole, steady
    for (int steady = 0; steady < 2; steady++) {
        VoiceRig rig(Output::Plugin, 44100, block);
        CInstPolyToMono* poly = BuildVoice(rig, inputs);
        ASSERT_NE(poly, nullptr);
        if (!steady) rig.d.synth.m_pBlockDriver->SetWholeFrames(block);
        play(rig, poly, &renders[steady]);
    }
    EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.1f);
    ASSERT_EQ(renders[1].size(), renders[0].size());
    size_t differ = 0;
    while (differ < renders[0].size() && std::memcmp(&renders[1][differ], &renders[0][differ], 4) == 0) differ++;
    EXPECT_EQ(differ, renders[0].size()) << "first differs at " << differ;
}

}  // namespace

// A voice sounds the same whether every frame runs the whole routine or the frames of a block after
// its first four run the steady forms (while the table holds one process, its single-process form;
// while lane 0 of it sounds alone, the sole one, which leaves out what only the other lanes need),
// whether its inputs stay put between notes or another oscillator changes them every sample; in
// blocks of 256 frames, in blocks of 50 (which start at every counter modulo 4), and in calls of
// changing sizes, some too short for a steady frame, which must not take the word of an earlier
// call's whole frames. The steady frames of the last call run the routines the table asks for at
// every step; a frame of four samples that a call holds runs as one call of the mode's four frames'
// routine (the sole and single forms' own, in which the sawtooth's phase runs a sample ahead where
// its frequency comes from the notes; unless the code pushes: then the steady entries frame by
// frame, which, while the transport plays, keep the sample position going).
TEST(SectionSlots, SteadyFormsSoundAsTheWholeRoutineWhereverAnInputChanges) {
    kv::MessageSink::SetQuiet(true);
    const std::vector<int> sizes[] = {{256}, {50}, {9, 3, 5, 1, 4, 70}};
    for (Inputs inputs : {Inputs::kFromNotes, Inputs::kFrequencyFromAnOscillator, Inputs::kCutoffFromAnOscillator,
                          Inputs::kThroughCodePushingEbp}) {
        SCOPED_TRACE(int(inputs));
        for (bool playing : {true, false})
        for (const std::vector<int>& calls : sizes) {
            SCOPED_TRACE(playing ? "playing" : "transport standing");
            auto play = [&](VoiceRig& rig, CInstPolyToMono* poly, std::vector<float>* out) {
                // A routine that pushes ebp keeps its steady regions, and its sole forms keep ebp
                // on the stack; the others reach the block through edx.
                const bool pushes = inputs == Inputs::kThroughCodePushingEbp;
                if (!pushes) {
                    EXPECT_LT(poly->GetSteadyBetweenSectionLength(), poly->GetBetweenSectionLength());
                }
                EXPECT_LT(poly->GetSoleBetweenSectionLength(), poly->GetSteadyBetweenSectionLength());
                EXPECT_EQ(poly->GetSoleBetweenSection()[0], pushes ? 0x55 : 0x8B);  // push ebp, mov edx,[table]
                EXPECT_GT(poly->GetSingleBetweenSectionLength(), 1);
                // A routine that pushes may not run a process over a frame before the next.
                EXPECT_EQ(poly->GetFrameSectionLength() > 0, !pushes);
                EXPECT_EQ(poly->GetSoleFourFramesLength() > 0, !pushes);
                EXPECT_EQ(poly->GetSingleFourFramesLength() > 0, !pushes);
                // Where the sawtooth's frequency comes from the notes, its phase runs a sample
                // ahead in both four frames' routines.
                if (inputs == Inputs::kFromNotes) {
                    EXPECT_TRUE(LeadRunsAhead(*poly, poly->GetSoleFourFrames(), poly->GetSoleFourFramesLength()));
                    EXPECT_TRUE(LeadRunsAhead(*poly, poly->GetSingleFourFrames(), poly->GetSingleFourFramesLength()));
                }
                // The main routine holds nothing but the summing code: the driver calls the
                // section's entries itself.
                EXPECT_EQ(rig.d.synth.m_mainEntries, poly->m_entries);
                // One note alone in lane 0, a second in lane 1, the first released (lane 1 sounds
                // alone), the second released and a third alone in lane 0 again; four more (two
                // processes), and all but the last of the five released (lane 0 of the second
                // process, alone in the table once the first has gone), then that one too.
                using Mode = CSectionRoutines::Mode;
                const Mode modes[] = {Mode::kSole, Mode::kSingle, Mode::kSingle, Mode::kEmpty,
                                      Mode::kSole, Mode::kMany,   Mode::kSole,   Mode::kEmpty};
                for (int step = 0; step < 8; step++) {
                    SCOPED_TRACE(step);
                    if (step == 0) rig.NoteOn(60, 100);
                    if (step == 1) rig.NoteOn(67, 90);
                    if (step == 2) rig.NoteOff(60);
                    if (step == 3) rig.NoteOff(67);
                    if (step == 4) rig.NoteOn(72, 80);
                    for (int key : {74, 77, 79, 84})
                        if (step == 5) rig.NoteOn(key, 70);
                    for (int key : {72, 74, 77, 79, 84})
                        if ((step == 6 && key != 84) || (step == 7 && key == 84)) rig.NoteOff(key);
                    const std::vector<float> more = RenderInCalls(rig, 6400, calls, playing);
                    out->insert(out->end(), more.begin(), more.end());
                    EXPECT_EQ(std::vector<uint32_t>(poly->m_entries + 4, poly->m_entries + 14),
                              std::vector<uint32_t>(poly->m_modes[modes[step]], poly->m_modes[modes[step]] + 10));
                    // Frame entries of their own only with many processes and a frame form.
                    const uint32_t* frame = poly->FrameEntries();
                    EXPECT_EQ(std::equal(frame, frame + 4, poly->m_entries + 4), modes[step] != Mode::kMany || pushes);
                }
            };
            ExpectSteadySoundsAsWhole(inputs, calls, play);
        }
    }
}

// With many processes the steady frames of a frame that a call holds whole run each group of
// four processes, and then the rest, sample by sample over the frame, each sample into its own
// sum; the frames of four samples that a call holds run in runs, each group of processes (then
// each one left over) through every frame of the run before the next: every sum still adds the
// processes in the table's order, so the voices sound bit for bit as the whole routine plays
// them, with the rest alone, one group, a group and a rest, and two; in calls of one frame, of 50
// (which start at every counter modulo 4), of changing sizes, and of more frames than a run
// holds (two runs and a short one in one call); the transport playing or standing.
TEST(SectionSlots, ManyProcessesOverAFrameSoundAsTheWholeRoutine) {
    kv::MessageSink::SetQuiet(true);
    const int kBeyondARun = 2 * CSectionRoutines::kSpanSamples + 300;
    const std::vector<int> sizes[] = {{1}, {50}, {9, 3, 5, 1, 4, 70, 8}, {kBeyondARun, 7}};
    for (Inputs inputs : {Inputs::kFromNotes, Inputs::kCutoffFromAnOscillator}) {
        SCOPED_TRACE(int(inputs));
        for (int voices : {9, 16, 22, 37}) {
            SCOPED_TRACE(voices);
            for (bool playing : {true, false})
            for (const std::vector<int>& calls : sizes) {
                SCOPED_TRACE(playing ? "playing" : "transport standing");
                auto play = [&](VoiceRig& rig, CInstPolyToMono* poly, std::vector<float>* out) {
                    EXPECT_GT(poly->GetFrameSectionLength(), 0);
                    EXPECT_GT(poly->GetSpanSectionLength(), 0);
                    for (int v = 0; v < voices; v++) rig.NoteOn(36 + v, 40 + v);
                    ASSERT_EQ(poly->GetRunCount(), (voices + 3) / 4);
                    const int frames = std::max(1200, calls.front() + 200);
                    *out = RenderInCalls(rig, frames, calls, playing);
                    for (int v = 0; v < voices; v += 3) rig.NoteOff(36 + v);  // some lanes stop
                    const std::vector<float> more = RenderInCalls(rig, frames, calls, playing);
                    out->insert(out->end(), more.begin(), more.end());
                    EXPECT_EQ(std::vector<uint32_t>(poly->m_entries + 8, poly->m_entries + 14),
                              std::vector<uint32_t>(poly->m_modes[CSectionRoutines::kMany] + 4,
                                                    poly->m_modes[CSectionRoutines::kMany] + 10));
                    EXPECT_NE(poly->m_entries[12], poly->m_modes[CSectionRoutines::kEmpty][8])
                        << "the span form's own four frames' routine";
                    EXPECT_EQ(poly->m_spanHeld, 0u) << "a run does not outlive the call that made it";
                };
                ExpectSteadySoundsAsWhole(inputs, calls, play);
            }
        }
    }
}

// Two Poly to Monos on one voice: the oscillator they share is compiled into one routine and
// read by the other, which does not see it written, so neither runs steady forms, nor a process
// over a frame before the next.
TEST(SectionSlots, TwoSectionsOnOneVoiceSoundAsTheWholeRoutine) {
    kv::MessageSink::SetQuiet(true);
    std::vector<float> renders[2];  // whole, steady
    for (int k = 0; k < 2; k++) {
        VoiceRig rig(Output::Plugin, 44100, 256);
        if (k == 0) rig.d.synth.m_pBlockDriver->SetWholeFrames(256);
        CInstBase* shared = rig.Add(kSawtoothType);
        CInstPolyToMono* polys[2] = {};
        rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, shared, 0);
        for (int p = 0; p < 2; p++) {
            CInstBase* level = rig.Add(kStreamMultiplyType);
            polys[p] = dynamic_cast<CInstPolyToMono*>(rig.Add(kPolyToMonoType));
            ASSERT_NE(polys[p], nullptr);
            rig.Link(shared, 0, level, 0);
            rig.Link(rig.Midi(), p == 0 ? CInstMidiToPoly::kOutVelocity : CInstMidiToPoly::kOutFrequency, level, 1);
            rig.Link(level, 0, polys[p], 0);
            rig.ToOutput(polys[p]);
        }
        rig.Compile();
        for (CInstPolyToMono* poly : polys) {
            EXPECT_EQ(poly->GetSteadyBetweenSectionLength(), poly->GetBetweenSectionLength());
            EXPECT_EQ(poly->GetFrameSectionLength(), 0) << "no process runs over a frame before the next";
        }
        rig.NoteOn(60, 100);
        renders[k] = rig.Render(2048);
    }
    EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.1f);
    ASSERT_EQ(renders[1].size(), renders[0].size());
    EXPECT_EQ(std::memcmp(renders[1].data(), renders[0].data(), 4 * renders[0].size()), 0);
}

// The main routine of a design with a voice section and a mono stream after it decodes to its
// return, and its steady markers go when it is written: the summing code in it takes nothing the
// pass does not know. The block driver runs that routine, not the section's entries nor its frame
// entries.
TEST(SectionSlots, TheMainRoutineWithASectionKeepsNoSteadyMarkers) {
    kv::MessageSink::SetQuiet(true);
    VoiceRig rig(Output::Plugin, 44100, 256);
    CInstBase* saw = rig.Add(kSawtoothType);
    auto* poly = dynamic_cast<CInstPolyToMono*>(rig.Add(kPolyToMonoType));
    CInstBase* gain = rig.Add(kStreamMultiplyType);
    ASSERT_NE(poly, nullptr);
    rig.Link(rig.Midi(), CInstMidiToPoly::kOutFrequency, saw, 0);
    rig.Link(saw, 0, poly, 0);
    rig.Link(poly, 0, gain, 0);
    rig.Link(poly, 0, gain, 1);
    rig.ToOutput(gain);
    rig.Compile();
    const BYTE* code = rig.d.synth.GetCodeBuffer1();
    CString listing, line;
    for (int offset = 0; line != "ret;\r\n";) {
        const int at = offset;
        DisassembleInstruction(line, code, &offset, 4096);
        ASSERT_GT(offset, at) << "undecoded bytes at " << at << " after\n" << listing.GetString();
        listing += line;
    }
    const std::string text(listing);
    EXPECT_NE(text.find("call dword ptr[eax*4+"), std::string::npos) << text;
    EXPECT_NE(text.find("mulps"), std::string::npos) << text;
    // The mono stream after the section runs: the driver calls the main routine.
    EXPECT_EQ(rig.d.synth.m_mainEntries, nullptr);
    EXPECT_EQ(rig.d.synth.m_mainFrameEntries, nullptr);
    EXPECT_EQ(text.find("steady"), std::string::npos) << text;
    EXPECT_EQ(text.find("nop"), std::string::npos) << text;
}

namespace {

// A voice of a sawtooth through a code component whose text holds two placeholders ("rdtsc;"),
// each two bytes long, between the pushes and pops that keep ebx and ecx; patch, when not empty,
// takes their four bytes' place in the compiled code. The language writes rdtsc alone of the
// instructions that use edx unnamed; the others (cdq, mul, imul, div, idiv, cpuid) come in so.
// With source, the code component's text is that instead.
const char kCodeThatPushes[] = "polyin a; polyout y; float half=0.5; push ebx; push ecx; mov ebx,7; mov eax,1; rdtsc; "
                               "rdtsc; pop ecx; pop ebx; movaps xmm0,a; mulps xmm0,half; movaps y,xmm0;";
CInstPolyToMono* BuildVoiceWithCode(VoiceRig& rig, const std::vector<BYTE>& patch, const char* source = kCodeThatPushes) {
    CInstMidiToPoly* midi = rig.Midi();
    CInstBase* saw = rig.Add(kSawtoothType);
    auto* code = dynamic_cast<CInstCode*>(rig.Add(kCodeType));
    auto* poly = dynamic_cast<CInstPolyToMono*>(rig.Add(kPolyToMonoType));
    EXPECT_NE(code, nullptr);
    if (!code || !poly) return nullptr;
    code->SetSource(source);
    if (!patch.empty()) {
        CCompiledCode* compiled = code->GetCompiledCode();
        BYTE* stage = compiled->GetBuffer(1);
        const BYTE placeholders[4] = {0x0F, 0x31, 0x0F, 0x31};
        BYTE* at = std::search(stage, stage + compiled->GetLength(1), placeholders, placeholders + 4);
        EXPECT_NE(at, stage + compiled->GetLength(1));
        if (at != stage + compiled->GetLength(1)) std::memcpy(at, patch.data(), 4);
    }
    rig.Link(midi, CInstMidiToPoly::kOutFrequency, saw, 0);
    rig.Link(saw, 0, code, 0);
    rig.Link(code, code->GetOutputCount() - 1, poly, 0);
    rig.ToOutput(poly);
    rig.Compile();
    return poly;
}

}  // namespace

// A voice whose code uses edx without naming it sounds the same in its steady and sole forms as
// in the whole routine: the sole form keeps its block in ebp, since the code leaves edx changed.
TEST(SectionSlots, CodeThatUsesEdxUnnamedSoundsAsTheWholeRoutine) {
    kv::MessageSink::SetQuiet(true);
    const struct {
        const char* what;
        std::vector<BYTE> patch;
    } cases[] = {
        {"rdtsc", {}},
        {"cdq", {0x99, 0x90, 0x99, 0x90}},
        {"mul", {0x99, 0x90, 0xF7, 0xE3}},   // cdq; nop; mul ebx
        {"imul", {0x99, 0x90, 0xF7, 0xEB}},  // imul ebx
        {"div", {0x99, 0x90, 0xF7, 0xF3}},   // div ebx
        {"idiv", {0x99, 0x90, 0xF7, 0xFB}},  // idiv ebx
        {"cpuid", {0x0F, 0xA2, 0x90, 0x90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> renders[2];  // whole, steady
        for (int steady = 0; steady < 2; steady++) {
            VoiceRig rig(Output::Plugin, 44100, 64);
            CInstPolyToMono* poly = BuildVoiceWithCode(rig, c.patch);
            ASSERT_NE(poly, nullptr);
            EXPECT_EQ(poly->GetSoleBetweenSection()[0], 0x55) << "push ebp: the block stays in ebp";
            if (!steady) rig.d.synth.m_pBlockDriver->SetWholeFrames(64);
            rig.NoteOn(60, 100);
            renders[steady] = RenderInCalls(rig, 1024, {64, 7, 13});
        }
        EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.1f);
        ASSERT_EQ(renders[1].size(), renders[0].size());
        EXPECT_EQ(std::memcmp(renders[1].data(), renders[0].data(), 4 * renders[0].size()), 0);
    }
}

// A voice whose code uses edx unnamed (rdtsc) but keeps to its block runs a frame of four samples
// through four frames' routines that keep the block in ebp, each
// sample between a push and a pop of ebp: it sounds as the whole routine plays it, one note alone
// (the sole forms) and then two (the single-process forms).
TEST(SectionSlots, FourFramesWithTheBlockInEbpSoundAsTheWholeRoutine) {
    kv::MessageSink::SetQuiet(true);
    std::vector<float> renders[2];  // whole, steady
    for (int steady = 0; steady < 2; steady++) {
        VoiceRig rig(Output::Plugin, 44100, 64);
        CInstPolyToMono* poly = BuildVoiceWithCode(
            rig, {}, "polyin a; polyout y; float half=0.5; rdtsc; movaps xmm0,a; mulps xmm0,half; movaps y,xmm0;");
        ASSERT_NE(poly, nullptr);
        EXPECT_GT(poly->GetSoleFourFramesLength(), 0);
        EXPECT_GT(poly->GetSingleFourFramesLength(), 0);
        EXPECT_EQ(poly->m_fourBuffer->Data()[0], 0x55) << "push ebp: the block stays in ebp";
        if (!steady) rig.d.synth.m_pBlockDriver->SetWholeFrames(64);
        rig.NoteOn(60, 100);
        renders[steady] = RenderInCalls(rig, 1024, {64, 7, 13}, false);
        rig.NoteOn(67, 90);
        const std::vector<float> more = RenderInCalls(rig, 1024, {64, 7, 13}, true);
        renders[steady].insert(renders[steady].end(), more.begin(), more.end());
    }
    EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.1f);
    ASSERT_EQ(renders[1].size(), renders[0].size());
    EXPECT_EQ(std::memcmp(renders[1].data(), renders[0].data(), 4 * renders[0].size()), 0);
}

// A voice that reads the host's sample position (Sample Position reads it from the main block)
// runs a frame of four samples through the steady entries frame by frame, its process not kept to
// its block; while the transport plays, that routine keeps the sample position at each frame's
// own, as the driver does frame by frame: the voice sounds as the whole routine plays it.
TEST(SectionSlots, AVoiceThatReadsTheSamplePositionSoundsAsTheWholeRoutine) {
    kv::MessageSink::SetQuiet(true);
    const short kSamplePositionType = 180;
    std::vector<float> renders[2];  // whole, steady
    for (int steady = 0; steady < 2; steady++) {
        VoiceRig rig(Output::Plugin, 44100, 64);
        CInstBase* saw = rig.Add(kSawtoothType);
        CInstBase* position = rig.Add(kSamplePositionType);
        CInstBase* product = rig.Add(kStreamMultiplyType);
        auto* poly = dynamic_cast<CInstPolyToMono*>(rig.Add(kPolyToMonoType));
        ASSERT_NE(poly, nullptr);
        const struct {
            CInstBase* from;
            int out;
            CInstBase* to;
            int in;
        } links[] = {{rig.Midi(), CInstMidiToPoly::kOutFrequency, saw, 0},
                     {saw, 0, product, 0},
                     {position, 0, product, 1},
                     {product, 0, poly, 0}};
        for (const auto& link : links) rig.Link(link.from, link.out, link.to, link.in);
        rig.ToOutput(poly);
        rig.Compile();
        EXPECT_EQ(poly->GetSoleFourFramesLength(), 0);
        ASSERT_NE(poly->FourFramesEntry(), nullptr);
        if (!steady) rig.d.synth.m_pBlockDriver->SetWholeFrames(64);
        rig.NoteOn(60, 100);
        renders[steady] = RenderInCalls(rig, 1024, {64, 7, 13}, true);
    }
    EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.1f);
    ASSERT_EQ(renders[1].size(), renders[0].size());
    EXPECT_EQ(std::memcmp(renders[1].data(), renders[0].data(), 4 * renders[0].size()), 0);
}
