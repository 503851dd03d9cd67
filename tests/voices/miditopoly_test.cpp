// MIDI to Poly: voice allocation over lanes and processes, note-off matching, the sustain
// pedal, the note values of the outputs and the process report.
#include <cmath>
#include "tests/voices/voice_fixture.h"

using namespace voices;

namespace {
// Plays MIDI events into one converter component and checks which voice lane each note lands in,
// when lanes are released, and what the linked consumers are told. The fixture builds a synth, a
// module, the converter and one recording consumer per block size, links them and compiles; its
// helpers then send events and look lanes up by key. Notes fill processes of four lanes. A
// note-off ends the sounding state at once, but the lane can be taken again only after the synth
// has advanced its processes, so several tests step the synth between events.
struct MidiDesign {
    explicit MidiDesign(std::vector<int> blockSizes = {5000}) : module(&synth, nullptr, nullptr, 10, 10) {
        midi = new CInstMidiToPoly(&synth, &module, GetSymbol(kMidiToPolyTypeId), 0, 0);
        module.GetSchematic()->AddComponent(midi);
        for (int size : blockSizes) {
            auto* c = new RecordingConsumer(&synth, &module, size);
            module.GetSchematic()->AddComponent(c);
            auto* l = new CLink(&module);
            l->SetInConn(c->GetInput(0));
            // The consumer is added to the list only after this line, so the first links to output
            // 0, the second to output 1, and a fifth would wrap round to output 0.
            l->SetOutConn(midi->GetOutput(int(consumers.size()) % 4));
            module.GetSchematic()->AddLink(l);
            consumers.push_back(c);
        }
        // Compiling comes last, when the links to the consumers already exist.
        midi->vCompile(synth.m_nextId++, nullptr);
    }
    // The status carries no channel: 144 is note-on, 128 note-off and 176 controller change, with
    // the channel as an argument of its own. Each event takes a fresh id from the synth's counter.
    void Midi(int status, int d1, int d2, int channel = 1) {
        midi->L2R_MidiEvent(synth.m_nextId++, short(status), short(channel), short(d1), short(d2), 0);
    }
    void On(int key, int vel = 100) { Midi(144, key, vel); }
    void Off(int key) { Midi(128, key, 64); }
    void Pedal(int value) { Midi(176, 64, value); }
    CSoundProcess* Proc(int i) { return midi->GetProcess(i); }
    // (process, lane) of the sounding note, or (-1, -1).
    std::pair<int, int> Where(int key) {
        // Only sounding lanes count, so a released key gives (-1, -1) even while its lane is still
        // busy releasing.
        for (int i = 0; i < midi->GetProcessCount(); i++)
            for (int k = 0; k < 4; k++)
                if (Proc(i)->m_sounding[k] && Proc(i)->m_key[k] == key) return {i, k};
        return {-1, -1};
    }
    CString Report() {
        CString s;
        midi->R2L_GetString(&s, 0, 0, nullptr);
        return s;
    }

    // The synth stands before the module because members are constructed in this order and the
    // module is given the synth's address.
    CSynth synth;
    CInstCustom module;
    CInstMidiToPoly* midi;
    std::vector<RecordingConsumer*> consumers;
};
}  // namespace

TEST(MidiToPoly, NamesItselfAndRegistersWithTheEngine) {
    MidiDesign d;
    CString s;
    EXPECT_EQ(CString(*d.midi->GetName(&s)), CString("MIDI to Poly"));
    EXPECT_EQ(CString(*d.midi->GetDescription(&s)),
              CString("Converts MIDI notes to multi-channel frequency and pitch data"));
    auto& sources = d.synth.m_polySources;
    EXPECT_EQ(std::count(sources.begin(), sources.end(), d.midi), 1);
    EXPECT_EQ(std::count(d.synth.m_wirelessSenders.begin(), d.synth.m_wirelessSenders.end(), d.midi), 1);
    // Removal takes the component out of the synth's poly sources and empties its consumer list;
    // inserting it again must register it exactly once.
    d.midi->OnRemove();
    EXPECT_EQ(std::count(sources.begin(), sources.end(), d.midi), 0);
    EXPECT_EQ(d.midi->m_consumers.GetSize(), 0);
    d.midi->OnInsert();
    EXPECT_EQ(std::count(sources.begin(), sources.end(), d.midi), 1);
}

TEST(MidiToPoly, WithoutConsumersNotesDoNothing) {
    // The empty list has to be passed explicitly, since leaving it out would give the default
    // single consumer of 5000 bytes.
    MidiDesign d(std::vector<int>{});
    d.On(60);
    EXPECT_EQ(d.midi->GetProcessCount(), 0);
    EXPECT_EQ(d.Report(), CString("No Sound Processes"));
}

TEST(MidiToPoly, FillsFourLanesThenOpensAProcessSizedForTheLargestSection) {
    MidiDesign d({5000, 9000});
    EXPECT_EQ(d.midi->m_consumers.GetSize(), 2);
    for (int key : {60, 62, 64, 65}) d.On(key);
    ASSERT_EQ(d.midi->GetProcessCount(), 1);
    EXPECT_EQ(d.Proc(0)->GetDataSize(), 9000);
    // The nested choice maps lanes 0 to 3 to the keys 60, 62, 64 and 65 played above, so each key
    // must sit in the lane of its playing order.
    for (int k = 0; k < 4; k++) EXPECT_EQ(d.Where(60 + (k == 0 ? 0 : k == 1 ? 2 : k == 2 ? 4 : 5)).second, k);

    d.On(67);
    ASSERT_EQ(d.midi->GetProcessCount(), 2);
    EXPECT_EQ(d.Proc(1)->GetDataSize(), 9000);
    EXPECT_EQ(d.Where(67), std::make_pair(1, 0));
    EXPECT_EQ(d.Proc(1)->m_velocity[0], 100);
    auto& sp = d.synth.m_soundProcesses;
    EXPECT_EQ(std::count(sp.begin(), sp.end(), d.Proc(1)), 1);

    // A new process: every consumer initialises its four lanes under one id, adopts it,
    // then runs its init code; a free lane of an open process: init, then start.
    for (RecordingConsumer* c : d.consumers) {
        const auto& calls = c->calls;
        ASSERT_GE(calls.size(), 6u);
        std::vector<std::string> first(calls.begin(), calls.begin() + 6);
        // "InitLane " is nine characters long and the lane follows the last space, so the text
        // between is the id. In "InitLane 12 0" the last space is at 11, and 11 - 9 = 2 characters
        // give "12".
        std::string id = first[0].substr(9, first[0].rfind(' ') - 9);
        EXPECT_EQ(first, (std::vector<std::string>{"InitLane " + id + " 0", "InitLane " + id + " 1",
                                                    "InitLane " + id + " 2", "InitLane " + id + " 3", "Add",
                                                    "RunInit"}));
        // The first six calls all belong to key 60, which opened the process. The seventh and
        // eighth come from key 62 taking lane 1, and the id is not compared here, only the lane.
        EXPECT_EQ(calls[6].substr(0, 9), "InitLane ");
        EXPECT_EQ(calls[6].back(), '1');
        EXPECT_EQ(calls[7], "StartLane 1");
        EXPECT_EQ(c->processes.size(), 2u);
    }
}

TEST(MidiToPoly, NoteOffReleasesTheKeyWhateverTheChannel) {
    MidiDesign d;
    d.Midi(144, 60, 90, 3);
    d.Midi(144, 60, 90, 5);  // sounding already: ignored
    // Lane 1 staying silent shows that the repeated note-on took no second lane, although it came
    // on another channel.
    EXPECT_EQ(d.Proc(0)->m_sounding[1], 0);
    d.Midi(128, 60, 0, 9);
    EXPECT_EQ(d.Where(60).first, -1);
    EXPECT_EQ(d.Proc(0)->m_free[0], 0);  // still releasing

    // The key may start again at once in another lane.
    d.On(60);
    EXPECT_EQ(d.Where(60), std::make_pair(0, 1));
    // A note-on with velocity 0 is a note-off.
    d.Midi(144, 60, 0);
    EXPECT_EQ(d.Where(60).first, -1);
}

TEST(MidiToPoly, ReleasedLaneIsReusedAfterTheEngineFreesIt) {
    MidiDesign d;
    for (int key : {60, 61, 62, 63}) d.On(key);
    d.Off(61);
    d.On(70);  // lane 1 still releasing: a new process
    EXPECT_EQ(d.midi->GetProcessCount(), 2);
    d.synth.AdvanceSoundProcesses(64);
    // Process 1 still has three free lanes, as it holds key 70 alone, yet the freed lane 1 of
    // process 0 is taken: earlier processes are filled first.
    d.On(71);
    EXPECT_EQ(d.Where(71), std::make_pair(0, 1));
}

TEST(MidiToPoly, ProcessLeavesTheComponentWhenItsLastVoiceEnds) {
    MidiDesign d;
    d.On(60);
    d.Off(60);
    // Before this step the process still exists with a releasing lane. Advancing the synth ends
    // it, and it must vanish from the component, the consumers and the synth alike.
    d.synth.AdvanceSoundProcesses(64);
    EXPECT_EQ(d.midi->GetProcessCount(), 0);
    EXPECT_TRUE(d.consumers[0]->processes.empty());
    EXPECT_TRUE(d.synth.m_soundProcesses.empty());
}

TEST(MidiToPoly, SustainPedalQueuesNoteOffsUntilItIsReleased) {
    MidiDesign d;
    d.On(60);
    d.On(62);
    d.On(64);
    d.Pedal(100);  // only 127 presses the pedal
    EXPECT_EQ(d.midi->m_sustain, 0);
    d.Pedal(127);
    EXPECT_EQ(d.midi->m_sustain, 1);
    d.Off(60);
    d.Off(62);
    d.Midi(144, 64, 0);  // velocity 0 is queued too
    EXPECT_EQ(d.midi->GetQueuedNoteOffCount(), 3);
    EXPECT_NE(d.Where(60).first, -1);
    EXPECT_NE(d.Where(64).first, -1);

    // Playing a queued key again releases its old lane first, pedal or not.
    d.On(62);
    EXPECT_EQ(d.midi->GetQueuedNoteOffCount(), 2);
    // Lanes 0 to 2 held the three keys and lane 1 is only now releasing, so the replayed key goes
    // to lane 3.
    EXPECT_EQ(d.Where(62), std::make_pair(0, 3));
    EXPECT_EQ(d.Proc(0)->m_sounding[1], 0);

    // Any controller 64 value while held releases the pedal (127 again included).
    d.Pedal(127);
    EXPECT_EQ(d.midi->m_sustain, 0);
    EXPECT_EQ(d.midi->GetQueuedNoteOffCount(), 0);
    EXPECT_EQ(d.Where(60).first, -1);
    EXPECT_EQ(d.Where(64).first, -1);
    // The replay had already taken key 62 out of the queue, so lifting the pedal must not silence
    // its new lane.
    EXPECT_EQ(d.Where(62), std::make_pair(0, 3));
}

TEST(MidiToPoly, AllNotesOffReleasesEveryLaneAndKeepsThePedal) {
    MidiDesign d;
    // Six keys span two processes: 50 to 53 fill the first, 54 and 55 start the second.
    for (int key = 50; key < 56; key++) d.On(key);
    d.Pedal(127);
    d.Off(50);
    d.midi->L2R_MidiAllNotesOff(d.synth.m_nextId++, 0);
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(d.Proc(i)->m_sounding[k], 0);
    EXPECT_EQ(d.midi->m_sustain, 1);
    // The note-off for key 50 was queued by the pedal and remains queued, even though its lane has
    // been silenced.
    EXPECT_EQ(d.midi->GetQueuedNoteOffCount(), 1);
}

TEST(MidiToPoly, KeyOnePlaysLikeAnyOtherKey) {
    // Idle lanes carry key 1 as "no note"; that must not stop MIDI key 1.
    MidiDesign d;
    d.On(60);
    d.On(1);
    // Key 60 holds lane 0, so key 1 gets lane 1 while lanes 2 and 3 stay idle with the same key
    // number. Only the sounding flag tells them apart.
    EXPECT_EQ(d.Where(1), std::make_pair(0, 1));
    d.Off(1);
    EXPECT_EQ(d.Where(1).first, -1);
    EXPECT_EQ(d.Proc(0)->m_free[2], 1);  // the idle lane is left alone
}

TEST(MidiToPoly, KeysOutsideTheMidiRangeAreIgnored) {
    MidiDesign d;
    for (int key : {-1, 128, 300}) d.On(key);
    EXPECT_EQ(d.midi->GetProcessCount(), 0);
}

TEST(MidiToPoly, OutputsTakeFourSlotsAndGiveTheNoteValues) {
    MidiDesign d;
    int cursor = 4160;
    d.midi->R2L_AllocateOffsets(50, &cursor, 0);
    // The same id 50 is used again for another output, and the cursor must not move a second time:
    // 4160 + 4 * 16 = 4224 covers all four outputs.
    d.midi->R2L_AllocateOffsets(50, &cursor, 2);
    EXPECT_EQ(cursor, 4224);
    for (int i = 0; i < 4; i++) EXPECT_EQ(d.midi->R2L_GetOffset(i), 4160 + 16 * i);

    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    // Index 4 is one past the last output. It gives -1 and one message, which the quiet sink keeps
    // for the check below.
    EXPECT_EQ(d.midi->R2L_GetOffset(4), -1);
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_EQ(CString(kv::MessageSink::Messages()[0].c_str()),
              CString("CInstMidiToPoly::R2L_GetOffset> m_outOffsets.GetSize()=4 outIndex=4"));
    kv::MessageSink::Clear();
    kv::MessageSink::SetQuiet(false);

    CVoiceSection block;
    d.midi->R2L_InitSound(51, &block, 0);
    EXPECT_EQ(block.m_noteOffsets[CVoiceSection::kFrequency], 4160);
    // Gate is output 3, so its slot lies at 4160 + 3 * 16 = 4208.
    EXPECT_EQ(block.m_noteOffsets[CVoiceSection::kGate], 4208);

    CSoundProcess p(nullptr, 8192);
    // Key 69 is the A at 440 Hz, and the frequency output gives it as a fraction of 22050. The
    // pitch output gives the key number itself, and velocity 127 scales to 1.0.
    p.m_key[2] = 69;
    p.m_velocity[2] = 127;
    for (int out = 0; out < 3; out++) d.midi->R2L_InitData(52, &p, 2, out);
    EXPECT_FLOAT_EQ(LaneOf(p.GetData(), 4160, 2), 440.0f / 22050.0f);
    EXPECT_EQ(LaneOf(p.GetData(), 4176, 2), 69.0f);
    EXPECT_EQ(LaneOf(p.GetData(), 4192, 2), 1.0f);
    // Only lane 2 was initialised, so its neighbour in the same slot must still be zero.
    EXPECT_EQ(LaneOf(p.GetData(), 4160, 1), 0.0f);
    // The gate output has no initial note value, so asking for one throws. The exception is thrown
    // as a pointer, which is why the expected type is one.
    EXPECT_THROW(d.midi->R2L_InitData(53, &p, 2, 3), CInvalidArgException*);
    // A block too small for the slot is left alone.
    CSoundProcess small(nullptr, 4170);
    d.midi->R2L_InitData(54, &small, 3, 0);
    EXPECT_EQ(LaneOf(small.GetData(), 4160, 3), 0.0f);

    // Gate: stage 1 of output 3 copies the gate mask into the Gate slot.
    BYTE code[32] = {};
    int position = 0;
    // Stage 1 of output 0 and stage 2 of output 3 must both emit nothing, leaving the position at
    // 0. Only the third call writes code and moves it on, by 14 bytes.
    d.midi->R2L_Compile(55, nullptr, 1, code, &position, 0);
    d.midi->R2L_Compile(55, nullptr, 2, code, &position, 3);
    EXPECT_EQ(position, 0);
    d.midi->R2L_Compile(55, nullptr, 1, code, &position, 3);
    const BYTE expected[14] = {0x0F, 0x28, 0x85, 0x10, 0x10, 0, 0, 0x0F, 0x29, 0x85, 0x70, 0x10, 0, 0};
    ASSERT_EQ(position, 14);
    EXPECT_EQ(std::memcmp(code, expected, 14), 0);
}

TEST(MidiToPoly, ReportListsEveryProcessAndLane) {
    MidiDesign d;
    for (int key : {60, 62, 64, 65, 67}) d.On(key);
    d.Off(62);
    float stage = 1.0f;
    // Two envelope stages on lane 0 of the second process appear as releases=2 in its Channel 1
    // line, since the report counts processes and lanes from 1.
    d.Proc(1)->AddEnvelopeStage(&stage, 0);
    d.Proc(1)->AddEnvelopeStage(&stage, 0);
    // Key 62 was released but the synth has not advanced, so its lane reads midi=1 and note=Off
    // while still Used. It also still counts towards Notes = 4.
    EXPECT_EQ(d.Report(), CString("Sound Processes = 2\n"
                                  "\n***** Process 1 : Notes = 4 ****\n\n"
                                  "Channel 1 midi=60 note=On channel=Used releases=0\n"
                                  "Channel 2 midi=1 note=Off channel=Used releases=0\n"
                                  "Channel 3 midi=64 note=On channel=Used releases=0\n"
                                  "Channel 4 midi=65 note=On channel=Used releases=0\n"
                                  "\n***** Process 2 : Notes = 1 ****\n\n"
                                  "Channel 1 midi=67 note=On channel=Used releases=2\n"
                                  "Channel 2 midi=1 note=Off channel=Free releases=0\n"
                                  "Channel 3 midi=1 note=Off channel=Free releases=0\n"
                                  "Channel 4 midi=1 note=Off channel=Free releases=0\n"));
}

TEST(MidiToPoly, ReleaseProcessesAndDeletionEndEveryVoice) {
    MidiDesign d;
    for (int key = 40; key < 46; key++) d.On(key);
    ASSERT_EQ(d.midi->GetProcessCount(), 2);
    d.midi->ReleaseProcesses();
    EXPECT_EQ(d.midi->GetProcessCount(), 0);
    EXPECT_TRUE(d.consumers[0]->processes.empty());
    EXPECT_TRUE(d.synth.m_soundProcesses.empty());

    // A note played after the release opens a process again, so the deletion below has a live
    // voice to end.
    d.On(50);
    // The component leaves the schematic before it is deleted, because the module lives on until
    // the end of the test.
    d.module.GetSchematic()->RemoveComponent(d.midi);
    delete d.midi;
    EXPECT_TRUE(d.consumers[0]->processes.empty());
    EXPECT_TRUE(d.synth.m_soundProcesses.empty());
    EXPECT_EQ(std::count(d.synth.m_polySources.begin(), d.synth.m_polySources.end(), d.midi), 0);
}
