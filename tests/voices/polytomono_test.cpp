// Poly to Mono: the section routines, the summing loop run as generated code over every
// process's active lanes, voice starts, and the limits of the section buffers.
#include <cmath>
#include "codegen/Disasm.h"
#include "engine/BlockDriver.h"
#include "tests/voices/voice_fixture.h"
#include "tools/testkit/watched_tests.h"

using namespace voices;

namespace {
// Expected contribution of one sounding key to the mono sum. The tests add these values up
// themselves, so they depend on the fixture's voice passing its frequency through unchanged while
// its state slot is 0.
float Freq(int key) { return VoiceFrequency(nullptr, key); }

// Compares whole messages, not parts, so an expected text must match to the last character. The
// sink is shared by the program, so a test clears it before the step whose messages it counts.
int CountMessages(const char* text) {
    int n = 0;
    for (const std::string& m : kv::MessageSink::Messages()) n += m == text;
    return n;
}
}  // namespace

TEST(PolyToMono, NamesItselfAndJoinsTheEngineList) {
    VoiceDesign d;
    CString s;
    EXPECT_EQ(CString(*d.poly->GetName(&s)), CString("Poly to Mono"));
    EXPECT_EQ(CString(*d.poly->GetDescription(&s)),
              CString("Converts a collection of multi-channel signals into one single channel signal"));
    auto& list = d.synth.m_polyToMonos;
    EXPECT_EQ(std::count(list.begin(), list.end(), d.poly), 1);
}

TEST(PolyToMono, AllocatesTheSectionFromTheLaneCursorAndTheMonoSlotFromTheMainOne) {
    VoiceDesign d;
    d.Compile();
    // MIDI to Poly's four outputs, then the voice's out and state slots.
    EXPECT_EQ(d.midi->R2L_GetOffset(0), 4160);
    // Slots are 16 bytes, one float for each of four lanes: 4160 + 4 * 16 = 4224. The voice's own
    // two slots then bring the cursor to 4256, which is the block size a process must have to run
    // this section.
    EXPECT_EQ(d.voice->outSlot, 4224);
    EXPECT_EQ(d.poly->GetSoundBlock(0), 4256);
    // The same number as the first note slot, but no clash: this one is an offset into the
    // engine's main data, while the slots above lie in each process's own block.
    EXPECT_EQ(d.poly->R2L_GetOffset(0), 4160);
    EXPECT_EQ(d.poly->R2L_GetOffset(1), 4160);
    // The voice block knows where the note values go.
    EXPECT_EQ(d.poly->m_pVoiceBlock->m_noteOffsets[CVoiceSection::kFrequency], 4160);
    EXPECT_EQ(d.poly->m_pVoiceBlock->m_noteOffsets[CVoiceSection::kPitch], 4176);
    EXPECT_EQ(d.midi->m_consumers.GetSize(), 1);
    EXPECT_EQ(d.midi->m_consumers.GetAt(0), d.poly);
}

TEST(PolyToMono, WithoutProcessesMonoIsZeroInEveryLane) {
    VoiceDesign d;
    d.Compile();
    // A leftover 9 in each lane shows that the routine writes the zero itself. With a slot that
    // was zero from the start, a routine that did nothing would pass too.
    for (int k = 0; k < 4; k++) SetLane(d.MainData(), d.poly->R2L_GetOffset(0), k, 9.0f);
    for (int i = 0; i < 3; i++) EXPECT_EQ(d.RunSample(), 0.0f);
    for (int k = 0; k < 4; k++) EXPECT_EQ(d.Mono(k), 0.0f);
}

TEST(PolyToMono, SumsTheActiveLanesOfEveryProcessIntoAllFourLanes) {
    VoiceDesign d;
    d.Compile();
    // A process has four lanes, so the fifth key opens a second process: 60, 64, 67 and 72 fill
    // the first, and 76 takes lane 0 of the second.
    for (int key : {60, 64, 67, 72, 76}) d.Note(key, 100);
    ASSERT_EQ(d.poly->GetProcessCount(), 2);
    float all = Freq(60) + Freq(64) + Freq(67) + Freq(72) + Freq(76);
    d.RunSample();
    for (int k = 0; k < 4; k++) EXPECT_NEAR(d.Mono(k), all, 1e-6f);

    // Lanes 0 and 1 active in the first process, lane 2 in the second.
    d.Note(30, 100);  // second process, lane 1
    // Both new keys start before anything is released. The first process is still full then, which
    // forces them into the second one.
    d.Note(31, 100);  // second process, lane 2
    d.NoteOff(67);
    d.NoteOff(72);
    d.NoteOff(76);
    d.NoteOff(30);
    // Releasing only ends the hold. The lanes become inactive at this advance, and without it the
    // four released keys would still be in the sum.
    d.Advance(64);
    EXPECT_EQ(d.midi->GetProcess(0)->GetActiveMask(2), 0u);
    ASSERT_EQ(d.midi->GetProcessCount(), 2);
    CSoundProcess* second = d.midi->GetProcess(1);
    EXPECT_EQ(second->GetActiveMask(0), 0u);
    // The mask is ANDed with the lane's output: all ones keeps the float's bits as they are, all
    // zeros turns them into 0.0.
    EXPECT_EQ(second->GetActiveMask(2), 0xFFFFFFFFu);
    // An inactive lane keeps its old values but adds nothing.
    EXPECT_NE(LaneOf(second->GetData(), d.voice->outSlot, 0), 0.0f);
    d.RunSample();
    for (int k = 0; k < 4; k++) EXPECT_NEAR(d.Mono(k), Freq(60) + Freq(64) + Freq(31), 1e-6f);
}

TEST(PolyToMono, ReleasedVoiceStopsAtTheNextBlock) {
    VoiceDesign d;
    d.Compile();
    d.Note(69, 100);
    EXPECT_NEAR(d.RunSample(), Freq(69), 1e-7f);
    d.NoteOff(69);
    EXPECT_NEAR(d.RunSample(), Freq(69), 1e-7f);  // sounds through its release
    d.Advance(32);                                 // no envelope: free, and the process goes
    EXPECT_EQ(d.poly->GetProcessCount(), 0);
    EXPECT_EQ(d.RunSample(), 0.0f);
}

TEST(PolyToMono, StartingALaneInitialisesThatLaneOnly) {
    VoiceDesign d;
    d.Compile();
    d.Note(60, 100);
    CSoundProcess* p = d.midi->GetProcess(0);
    int state = d.voice->stateSlot;
    // Marks the state slot in all four lanes, so that an initialisation reaching beyond lane 1
    // would show as a lost 7.
    for (int k = 0; k < 4; k++) SetLane(p->GetData(), state, k, 7.0f);
    int pitch = d.midi->R2L_GetOffset(1);
    float oldPitch = LaneOf(p->GetData(), pitch, 0);

    d.Note(62, 127);  // lane 1
    EXPECT_EQ(LaneOf(p->GetData(), state, 1), 0.0f);
    for (int k : {0, 2, 3}) EXPECT_EQ(LaneOf(p->GetData(), state, k), 7.0f);
    // The note values of the new lane, and the old lane's untouched.
    EXPECT_FLOAT_EQ(LaneOf(p->GetData(), d.midi->R2L_GetOffset(0), 1), Freq(62));
    EXPECT_EQ(LaneOf(p->GetData(), pitch, 1), 62.0f);
    EXPECT_EQ(LaneOf(p->GetData(), d.midi->R2L_GetOffset(2), 1), 1.0f);
    EXPECT_EQ(LaneOf(p->GetData(), pitch, 0), oldPitch);
    d.RunSample();
    // Lane 0 still carries its 7, lane 1 was cleared to 0, and the 7s in lanes 2 and 3 are masked
    // out because no voice runs there. Near 7 neighbouring floats are almost 5e-7 apart, hence the
    // wider tolerance.
    EXPECT_NEAR(d.Mono(0), Freq(60) + 7.0f + Freq(62), 1e-5f);
}

TEST(PolyToMono, FloatOutputsFeedEachVoiceAsAConstant) {
    VoiceDesign d;
    CSymbol* floatSymbol = MakeSymbol(902, {}, {kPinFloat});
    struct FloatSource : CInstBase {
        using CInstBase::CInstBase;
        float value = 0.25f;
        float R2L_GetFloat(int, int) override { return value; }
    };
    auto* source = new FloatSource(&d.synth, &d.module, floatSymbol, 0, 10);
    d.module.GetSchematic()->AddComponent(source);
    // A second section input summed with the voice: mono = frequency + constant.
    d.Unlink(1);
    auto* adder = new StreamVoice(&d.synth, &d.module);
    d.module.GetSchematic()->AddComponent(adder);
    d.Link(source, 0, adder, 0);
    d.Link(d.voice, 0, d.poly, 0);
    // Both voices arrive at the same section input, so each lane contributes frequency +
    // (frequency-free constant) = Freq(60) + 0.25.
    d.Link(adder, 0, d.poly, 0);
    d.Compile();
    EXPECT_EQ(d.poly->m_pVoiceBlock->m_constOutputs.GetSize(), 1);

    d.Note(60, 100);
    // A repeated key that is still held takes no further lane. After the release lane 0 sounds on,
    // so the last start needs lane 1, and the sum below has two voices, not three.
    d.Note(60, 100);
    d.NoteOff(60);
    d.Note(60, 100);  // lane 1 starts while lane 0 releases
    d.RunSample();
    EXPECT_NEAR(d.Mono(0), 2 * (Freq(60) + 0.25f), 1e-6f);
    EXPECT_EQ(source->GetOutput(0)->GetStreamConstSlotCount(), 4);  // one per lane, not per start

    // The new value must reach voices that are already running: there is no note start and no
    // compile between the trigger and the next sample.
    source->value = 0.5f;
    source->GetOutput(0)->L2R_TriggerId(d.synth.m_nextId++);
    d.RunSample();
    EXPECT_NEAR(d.Mono(0), 2 * (Freq(60) + 0.5f), 1e-6f);
}

TEST(PolyToMono, ProcessTableRunsOnlyBlocksLargeEnoughAndAtMostAThousand) {
    VoiceDesign d;
    d.Compile();
    // 4200 bytes is short of the 4256 the section's code uses. The process is still listed as
    // belonging to the section, but stays out of the table the code runs over, as the code would
    // reach past its block.
    CSoundProcess small(&d.synth, 4200);
    d.poly->AddProcess(&small);
    EXPECT_EQ(d.poly->GetProcessCount(), 1);
    EXPECT_EQ(d.poly->GetRunCount(), 0);
    d.RunSample();
    // Detaching with no excepted user makes the section drop the process as well, so no pointer to
    // this local object stays behind.
    small.Detach(nullptr);
    EXPECT_EQ(d.poly->GetProcessCount(), 0);

    std::vector<std::unique_ptr<CSoundProcess>> many;
    // Each block is exactly 4256 bytes, the smallest that may run, so only the table's limit can
    // keep the last one out.
    for (int i = 0; i < 1001; i++) {
        many.emplace_back(new CSoundProcess(nullptr, 4256));
        d.poly->AddProcess(many.back().get());
    }
    EXPECT_EQ(d.poly->GetRunCount(), 1000);
    many[0]->StartLane(0);
    // No MIDI note is involved, so the test writes the frequency slot by hand. The other 999
    // processes in the table have no active lane and add nothing.
    SetLane(many[0]->GetData(), d.midi->R2L_GetOffset(0), 0, 0.5f);
    EXPECT_NEAR(d.RunSample(), 0.5f, 1e-7f);
    // The vector owns these processes and goes before the design does, so the section has to let
    // go of them first.
    for (auto& p : many) p->Detach(nullptr);
    EXPECT_EQ(d.poly->GetRunCount(), 0);
}

TEST(PolyToMono, SectionOverTheLimitIsReportedAndCodeThatDoesNotFitNeverRuns) {
    kv::MessageSink::SetQuiet(true);
    const char* kMain = "CInstPolyToMono::vCompile> error: code>59000";
    struct Case {
        int extra;
        int messages;
        // Being reported and being run are separate outcomes. 59100 extra bytes pass the 59000
        // limit but still fit the buffer, so the voice is heard; 61000 do not fit, and mono stays
        // 0.
        bool runs;
    } cases[] = {{1000, 0, true}, {59100, 1, true}, {61000, 1, false}};
    for (const Case& c : cases) {
        // A voice of some 60 KB of code takes near two minutes to compile and run under emulation.
        kvtest::NextStep("a voice of " + std::to_string(c.extra) + " extra bytes", 400);
        VoiceDesign d;
        d.voice->extraBytes = c.extra;
        // Cleared for each case, otherwise the message of the second case would be counted again
        // in the third.
        kv::MessageSink::Clear();
        d.Compile();
        EXPECT_EQ(CountMessages(kMain), c.messages) << c.extra;
        EXPECT_EQ(CountMessages("CInstPolyToMono::vCompile> error: init code>59000"), 0);
        d.Note(69, 100);
        d.RunSample();
        EXPECT_NEAR(d.Mono(0), c.runs ? Freq(69) : 0.0f, 1e-7f) << c.extra;
        if (!c.runs) {
            // 0xC3 is the x86 near return: in place of code cut off in the middle, the routine
            // returns at its first byte.
            EXPECT_EQ(d.poly->GetMainSection()[0], 0xC3);
        }
    }
    kv::MessageSink::Clear();
    // The quiet setting belongs to the shared sink and would carry over into later tests.
    kv::MessageSink::SetQuiet(false);
}

TEST(PolyToMono, TextOutputListsBothSectionRoutines) {
    VoiceDesign d;
    d.Compile();
    CString text;
    d.poly->R2L_GetString(&text, 0, 1, nullptr);
    EXPECT_EQ(text.Left(16), CString("Data Size=4256\r\n"));
    int init = text.Find("***** Init ***** \r\n");
    int main = text.Find("***** Sample Rate ***** \r\n");
    // The first line takes 10 characters for "Data Size=", 4 digits and the line end of 2, so the
    // heading must follow directly at 16.
    ASSERT_EQ(init, 16);
    ASSERT_GT(main, init);
    CString initPart = text.Mid(init, main - init);
    CString mainPart = text.Mid(main);
    EXPECT_GE(initPart.Find("push ebp"), 0);
    EXPECT_GE(initPart.Find("xorps"), 0);
    EXPECT_GE(mainPart.Find("addps"), 0);
    EXPECT_GE(mainPart.Find("ret"), 0);
}

TEST(PolyToMono, RecompileNotificationRebuildsTheSectionOncePerId) {
    VoiceDesign d;
    d.Compile();
    // Changing the voice has no effect on the compiled section by itself; the length grows only
    // once the notification compiles it again.
    d.voice->extraBytes = 100;
    int before = d.poly->GetMainSectionLength();
    d.poly->L2R_Compile(777, 0);
    EXPECT_EQ(d.poly->GetMainSectionLength(), before + 100);
    // With the extra bytes gone, a second rebuild would shrink the section to its first length.
    // The unchanged length therefore proves that the repeated id was ignored.
    d.voice->extraBytes = 0;
    d.poly->L2R_Compile(777, 0);  // same id: nothing
    EXPECT_EQ(d.poly->GetMainSectionLength(), before + 100);
}

TEST(PolyToMono, SummingCodeIsEmittedOncePerIdAndNotForAMissingInput) {
    VoiceDesign d;
    d.Compile();
    BYTE code[512];
    int position = 0;
    d.poly->R2L_Compile(900, d.MainData(), 1, code, &position, 0);
    int once = position;
    EXPECT_GT(once, 0);
    d.poly->R2L_Compile(900, d.MainData(), 2, code, &position, 0);
    EXPECT_EQ(position, once);

    struct NoSlot : StreamVoice {
        using StreamVoice::StreamVoice;
        // An offset of -1 stands for an output without a slot, so there is nothing to sum.
        int R2L_GetOffset(int) override { return -1; }
    };
    auto* none = new NoSlot(&d.synth, &d.module);
    d.module.GetSchematic()->AddComponent(none);
    d.Unlink(1);
    d.Link(none, 0, d.poly, 0);
    position = 0;
    // Uses a fresh id. With 900 the section would emit nothing merely because it had seen that id,
    // and the missing slot would go untested.
    d.poly->R2L_Compile(901, d.MainData(), 1, code, &position, 0);
    EXPECT_EQ(position, 0);
}

TEST(PolyToMono, SummingCodeListsToItsEnd) {
    // A routine that holds the summing code (a Signal Analyser's, say) lists it whole.
    VoiceDesign d;
    d.Compile();
    BYTE code[512];
    int position = 0;
    d.poly->R2L_Compile(902, d.MainData(), 1, code, &position, 0);
    CString listing, line;
    for (int offset = 0; offset < position;) {
        const int at = offset;
        DisassembleInstruction(line, code, &offset, position);
        // The loop ends only if each call moves the offset on, so a byte the disassembler cannot
        // decode must stop the test here.
        ASSERT_GT(offset, at) << "undecoded bytes at " << at;
        listing += line;
    }
    // It calls the frame's entry: by the counter modulo 4, plus the driver's steady index.
    const std::string text(listing);
    // A counter of 7 gives 7 & 3 = 3; with a steady index of 0 the call would read the table at
    // byte 12, as entries are 4 bytes wide. Addresses are listed as signed decimals, hence the
    // casts to int.
    const std::string want = "mov eax,ecx;\r\nand eax,3;\r\nadd eax,dword ptr[" +
                             std::to_string(int(reinterpret_cast<intptr_t>(d.synth.m_pBlockDriver->SteadyIndex()))) +
                             "];\r\ncall dword ptr[eax*4+" +
                             std::to_string(int(reinterpret_cast<intptr_t>(d.poly->m_entries))) + "];\r\n";
    EXPECT_EQ(text, want);
    // The loop over the processes is the section routine's own, in both its forms.
    for (const BYTE* routine : {d.poly->GetMainSection(), d.poly->GetBetweenSection()}) {
        CString section;
        DisassembleCode(section, routine, CInstPolyToMono::kBufferSize);
        const std::string lines(section);
        // Position 0 means the routine opens with the loop, fetching the process's block from the
        // table. The mask at 4144 is the 16 bytes just below the first data slot at 4160, and the
        // jump with a negative distance closes the loop.
        EXPECT_EQ(lines.find("mov ebp,dword ptr[ebx*4+"), 0u) << lines;
        EXPECT_NE(lines.find("andps xmm0,dword ptr [ebp+4144]"), std::string::npos);
        EXPECT_NE(lines.find("jnz -"), std::string::npos);
    }
}

TEST(PolyToMono, DeletedSectionLeavesItsProcessesAndItsSource) {
    VoiceDesign d;
    d.Compile();
    d.Note(60, 100);
    CSoundProcess* p = d.midi->GetProcess(0);
    EXPECT_EQ(p->m_users.GetSize(), 2);
    d.module.GetSchematic()->RemoveComponent(d.poly);
    delete d.poly;
    EXPECT_EQ(p->m_users.GetSize(), 1);
    EXPECT_EQ(d.midi->m_consumers.GetSize(), 0);
    EXPECT_TRUE(d.synth.m_polyToMonos.empty());
    d.Note(62, 100);  // no consumer left: ignored
    // Key 60 still holds lane 0, so an accepted second note would have shown up in lane 1.
    EXPECT_EQ(p->m_sounding[1], 0);
    d.poly = nullptr;
}

TEST(PolyToMono, RelinkAsksTheSectionForPolyWhilePlaced) {
    struct TypedVoice : StreamVoice {
        using StreamVoice::StreamVoice;
        std::vector<int> codes;
        void R2L_SetInOutType(int, int code, int) override { codes.push_back(code); }
    };
    VoiceDesign d;
    auto* typed = new TypedVoice(&d.synth, &d.module);
    d.module.GetSchematic()->AddComponent(typed);
    d.Unlink(1);
    d.Link(typed, 0, d.poly, 0);
    d.poly->L2R_ReLink(300, 0);
    d.poly->L2R_ReLink(300, 0);  // once per id
    EXPECT_EQ(typed->codes, std::vector<int>{kPinPoly});

    // Not standing at its recorded index: nothing is asked.
    d.poly->m_index = short(d.poly->m_index + 1);
    // A new id again, so that the index mismatch, and not the once-per-id rule, is what stops the
    // request.
    d.poly->L2R_ReLink(301, 0);
    EXPECT_EQ(typed->codes.size(), 1u);
    d.poly->m_index = short(d.poly->m_index - 1);
}

namespace {
// A voice component with an envelope stage: every sample its stage grows by 0.25 in each
// lane; a new voice registers the stage with its process.
class EnvelopeVoice : public StreamVoice {
public:
    using StreamVoice::StreamVoice;
    void R2L_AllocateOffsets(int id, int* cursor, int out) override {
        // This guard is needed besides the base class's own: a second call with the same id would
        // otherwise move the stage slots and advance the cursor by another 32 bytes.
        if (id == m_envAlloc) return;
        m_envAlloc = id;
        StreamVoice::R2L_AllocateOffsets(id, cursor, out);
        stageSlot = *cursor;
        stepSlot = *cursor + 16;
        *cursor += 32;
    }
    void R2L_InitSound(int id, CVoiceSection* block, int out) override {
        StreamVoice::R2L_InitSound(id, block, out);
        // Joins the block's list of components to be told of a voice start, which is how InitVoice
        // comes to run for a new lane.
        block->m_insts.Add(this);
    }
    void InitVoice(int, CSoundProcess* p, int lane) override {
        SetLane(p->GetData(), stageSlot, lane, 0.0f);
        SetLane(p->GetData(), stepSlot, lane, 0.25f);
        // The process keeps a pointer to this lane's float, 4 * lane bytes into the slot. It reads
        // the stage there on each advance and sets it to 4 on release, so the slot must stay where
        // it is while the voice lives.
        p->AddEnvelopeStage(reinterpret_cast<float*>(p->GetData() + stageSlot) + lane, lane);
    }
    void R2L_Compile(int id, void* data, int stage, BYTE* code, int* position, int out) override {
        StreamVoice::R2L_Compile(id, data, stage, code, position, out);
        // The base class handles each stage; the envelope adds code only at stage 3, behind the
        // voice's own.
        if (stage != 3) return;
        CStringArray names;
        CWordArray offsets;
        names.Add("stage");
        offsets.Add(WORD(stageSlot));
        names.Add("step");
        offsets.Add(WORD(stepSlot));
        BYTE bytes[64];
        int n = 0;
        // The names are replaced by the slot offsets collected above. One addps steps all four
        // lanes together, whether a voice runs in them or not; InitVoice resets a lane when it
        // starts.
        CAssembler::Assemble("movaps xmm0,stage;addps xmm0,step;movaps stage,xmm0;", &names, &offsets, bytes, &n, 64);
        EmitCode(code, position, bytes, n);
    }
    int stageSlot = -1, stepSlot = -1;

private:
    int m_envAlloc = -1;
};
}  // namespace

TEST(PolyToMono, ReleaseFreesTheLaneWhenTheEnvelopeEnds) {
    VoiceDesign d;
    auto* env = new EnvelopeVoice(&d.synth, &d.module);
    d.module.GetSchematic()->AddComponent(env);
    d.Unlink(0);
    // Removing the first link moves the second to index 0, so the same call twice takes out both
    // of the fixture's links.
    d.Unlink(0);
    d.Link(d.midi, CInstMidiToPoly::kOutFrequency, env, 0);
    d.Link(env, 0, d.poly, 0);
    d.Compile();

    d.Note(60, 100);
    d.Note(64, 100);
    CSoundProcess* p = d.midi->GetProcess(0);
    EXPECT_EQ(p->GetStageCount(0), 1);
    for (int i = 0; i < 8; i++) d.RunSample();
    d.Advance(8);
    EXPECT_EQ(p->m_free[0], 0);  // held, whatever the stage

    d.NoteOff(60);
    // Eight samples of 0.25 had brought the stage to 2.0; the release sets it to 4.0 from wherever
    // it stood. The lane ends when an advance finds 4.5 or more, which is two samples away.
    EXPECT_EQ(LaneOf(p->GetData(), env->stageSlot, 0), 4.0f);
    d.RunSample();
    d.Advance(1);
    EXPECT_EQ(p->m_free[0], 0);  // 4.25: the release goes on
    EXPECT_NEAR(d.Mono(0), Freq(60) + Freq(64), 1e-6f);
    d.RunSample();
    d.Advance(1);
    EXPECT_EQ(p->m_free[0], 1);  // 4.5: the lane is free and silent
    EXPECT_EQ(p->GetStageCount(0), 0);
    d.RunSample();
    EXPECT_NEAR(d.Mono(0), Freq(64), 1e-6f);

    d.NoteOff(64);
    d.RunSample();
    d.RunSample();
    // Lane 1 has gone from 4.0 to 4.5 in the two samples, so one advance is enough. From here on p
    // must not be used, since the process has left the engine.
    d.Advance(2);  // the last voice ends: the process goes
    EXPECT_EQ(d.midi->GetProcessCount(), 0);
    EXPECT_EQ(d.poly->GetProcessCount(), 0);
    EXPECT_EQ(d.RunSample(), 0.0f);
}
