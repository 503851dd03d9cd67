// MIDI message components building, parsing, filtering and buffering messages through links.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "components/io/MidiMessages.h"
#include "engine/ConnIn.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/module/Module.h"
#include "tests/iotiming/fixture.h"
#include "tools/testkit/wait.h"

using dsptest::Graph;
using dsptest::Sink;
using dsptest::Values;
using iotest::MidiMessage;
using iotest::MidiRecorder;

namespace {
// Type ids passed to g.Make beside the matching class; kNoteEqual also goes to GetSymbol for a
// component built without a graph.
const short kNoteToInt = 267, kNoteEvent = 263, kMidiMono = 239, kSplitter = 235, kAftertouch = 234,
            kPitchBend = 228, kNoteEqual = 212, kMidiEvent = 199, kControlChange = 166, kMidiBuffer = 339;

// Sends a message into input 0 of the component as a link would.
void Send(CInstBase* c, Graph& g, short status, short channel, short data1, short data2)
{
    // Each message takes a new request id, so a component that ignores a repeated id still handles
    // two equal messages.
    c->L2R_MidiEvent(g.Id(), status, channel, data1, data2, 0);
}

// The first link of the input leaves it, with the notifications the editor's unlink gives.
void Unlink(CInstBase* c, int in)
{
    // The input must have at least one link. Detach works on the link object, so the delete has to
    // come after it.
    CLink* l = c->GetInput(in)->GetLink(0);
    l->Detach(true);
    delete l;
}

std::vector<int> Take(Sink* sink)
{
    // Swapping with an empty list leaves the sink cleared, so each check sees only what fired
    // since the previous Take.
    std::vector<int> fired;
    fired.swap(sink->triggers);
    return fired;
}
}  // namespace

TEST(NoteToInt, ParsesNoteNames)
{
    // Notes count twelve to the octave from C0 = 24: A3 is 24 + 36 + 9 = 69. D#45 uses octave 4
    // only, 24 + 48 + 3 = 75. C9 would come to 132, past MIDI's 127, and gives 0.
    const struct {
        const char* text;
        int note;
    } cases[] = {
        {"C3", 60}, {"A3", 69}, {"C#3", 61}, {"C0", 24}, {"  a3 \t", 69}, {"Bb3", 71}, {"C10", 60},
        {"G", 0},   {"", 0},    {"H3", 60},  {"C9", 0},  {"e#", 5},       {"D#45", 75}, {"F-1", 41},
    };
    // The quotes in the failure text make leading and trailing blanks visible.
    for (const auto& c : cases) EXPECT_EQ(ParseNoteName(c.text), c.note) << '"' << c.text << '"';
    EXPECT_EQ(ParseNoteName(nullptr), 0);
}

TEST(NoteToInt, ComputesOnFirstRequestThenOnlyOnTriggers)
{
    Graph g;
    auto* conv = g.Make<CInstNoteToInt>(kNoteToInt);
    auto* name = g.Add<iotest::Texts>(1);
    auto* sink = g.Add<Sink>(std::vector<int>{PinCode::Trigger});
    g.Link(name, 0, conv, 0);
    g.Link(conv, 0, sink, 0);

    name->texts[0] = "A3";
    EXPECT_EQ(conv->R2L_GetInt(g.Id(), 0), 69);
    name->texts[0] = "C3";
    EXPECT_EQ(conv->R2L_GetInt(g.Id(), 0), 69);  // kept until a trigger

    // Kept in a variable because the second trigger below must repeat exactly this id.
    const int id = g.Id();
    conv->L2R_TriggerId(id, 0);
    EXPECT_EQ(conv->R2L_GetInt(g.Id(), 0), 60);
    EXPECT_EQ(Take(sink), std::vector<int>{0});
    conv->L2R_TriggerId(id, 0);  // the same id again: nothing
    EXPECT_TRUE(Take(sink).empty());

    // Unlinking the name clears the number.
    Unlink(conv, 0);
    EXPECT_EQ(conv->R2L_GetInt(g.Id(), 0), 0);
}

TEST(MidiMono, LastNotePriorityAndReleases)
{
    Graph g;
    auto* mono = g.Make<CInstMidiMono>(kMidiMono);
    auto* sink = g.Add<Sink>(std::vector<int>{PinCode::Trigger, PinCode::Trigger, PinCode::Trigger});
    // Output 0 is the current note, 1 the number of held notes and 2 the frequency. Each goes to
    // the sink input of the same number, so Take returns output numbers.
    for (int k = 0; k < 3; k++) g.Link(mono, k, sink, k);
    const std::vector<int> all{0, 1, 2};

    // The rows build on each other and must stay in order. With 60 and 64 down, the newer 64 is
    // current; releasing it falls back to 60, which is still held.
    const struct {
        short status, note, velocity;
        int current, held;
        bool fires;
    } steps[] = {
        {144, 60, 100, 60, 1, true},  {144, 64, 100, 64, 2, true},
        {144, 64, 90, 64, 2, false},  // already held
        {176, 60, 0, 64, 2, false},   // other statuses do nothing
        {128, 64, 0, 60, 1, true},    {128, 67, 0, 60, 1, false},  // not held
        {144, 60, 0, 60, 0, true},    // velocity 0 releases; the note stays
    };
    for (const auto& s : steps) {
        Send(mono, g, s.status, 1, s.note, s.velocity);
        EXPECT_EQ(mono->R2L_GetInt(g.Id(), 0), s.current) << s.status << " " << s.note;
        EXPECT_EQ(mono->R2L_GetInt(g.Id(), 1), s.held);
        EXPECT_EQ(Take(sink), s.fires ? all : std::vector<int>{});
    }
    // Note 60 is 261.6256 Hz, and half of the starting rate of 44100 is 22050, so about 0.0119.
    // The frequency stays readable although no note is held any more.
    EXPECT_NEAR(mono->R2L_GetFloat(g.Id(), 2), 261.6256f / 22050.0f, 1e-6f);
    // No message follows the rate change, so the next read has to use the new rate by itself:
    // 261.6256 / 24000 is about 0.0109.
    g.synth.SetSampleRate(48000);  // a fraction of half the engine's rate
    EXPECT_NEAR(mono->R2L_GetFloat(g.Id(), 2), 261.6256f / 24000.0f, 1e-6f);
    Send(mono, g, 144, 1, 127, 1);
    // Note 127 is about 12544 Hz, and 12544 / 24000 is about 0.52.
    EXPECT_GT(mono->R2L_GetFloat(g.Id(), 2), 0.5f);  // the top note still has a frequency
    Send(mono, g, 144, 1, 200, 1);                   // outside the MIDI range
    EXPECT_EQ(mono->R2L_GetFloat(g.Id(), 2), 0.0f);
    EXPECT_FALSE(mono->TriggersOnLink(0));
}

TEST(MidiExtractors, SplitterAftertouchPitchBendControlChange)
{
    Graph g;
    auto* split = g.Make<CInstMIDISplitter>(kSplitter);
    auto* touch = g.Make<CInstMIDIAftertouch>(kAftertouch);
    auto* bend = g.Make<CInstMIDIPitchBend>(kPitchBend);
    auto* cc = g.Make<CInstMIDIControlChange>(kControlChange);
    // Input 1 of the control change component chooses the controller it follows, here 7.
    auto* number = g.Add<Values>(std::vector<int>{PinCode::Int});
    number->floats[0] = 7;
    g.Link(number, 0, cc, 1);
    auto* splitSink = g.Add<Sink>(std::vector<int>(5, PinCode::Trigger));
    for (int k = 0; k < 5; k++) g.Link(split, k, splitSink, k);
    // Three components share this sink, so the input number tells who fired: 0 aftertouch, 1 pitch
    // bend, 2 and 3 the control change. Input 2 fires when the value differs, 3 on every message
    // for the chosen controller.
    auto* sink = g.Add<Sink>(std::vector<int>(4, PinCode::Trigger));
    g.Link(touch, 0, sink, 0);
    g.Link(bend, 0, sink, 1);
    g.Link(cc, 0, sink, 2);
    g.Link(cc, 1, sink, 3);

    // Every component hears every message, as when all hang off one Midi output.
    auto broadcast = [&](short status, short data1, short data2) {
        // The components are called directly rather than through links, with channel 3 fixed; that
        // is the channel the splitter reports below.
        for (CInstBase* c : std::vector<CInstBase*>{split, touch, bend, cc}) Send(c, g, status, 3, data1, data2);
    };

    broadcast(176, 7, 100);
    EXPECT_EQ(Take(splitSink), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(split->R2L_GetInt(g.Id(), 0), 176);
    EXPECT_EQ(split->R2L_GetInt(g.Id(), 1), 3);
    EXPECT_EQ(split->R2L_GetFloat(g.Id(), 2), 7.0f);
    EXPECT_EQ(split->R2L_GetInt(g.Id(), 3), 100);
    EXPECT_EQ(Take(sink), (std::vector<int>{2, 3}));
    broadcast(176, 7, 100);  // same value: only the change trigger
    // The splitter does not compare with the previous message, so all five outputs fire again.
    EXPECT_EQ(Take(splitSink).size(), 5u);
    EXPECT_EQ(Take(sink), std::vector<int>{3});
    broadcast(176, 8, 50);  // another controller
    EXPECT_TRUE(Take(sink).empty());
    // The message for controller 8 leaves the last value of controller 7 in place.
    EXPECT_EQ(cc->R2L_GetInt(g.Id(), 0), 100);

    broadcast(208, 64, 0);
    broadcast(208, 64, 0);
    // Two equal pressure messages give one trigger, because only a changed value fires.
    EXPECT_EQ(Take(sink), std::vector<int>{0});
    EXPECT_EQ(touch->R2L_GetFloat(g.Id(), 0), 64.0f);

    // No pitch bend message (224) has come yet, so this is the starting value.
    EXPECT_EQ(bend->R2L_GetInt(g.Id(), 0), 8192);
    // The value is data 2 times 128 plus data 1: 64 * 128 + 0 = 8192, equal to the starting value.
    // The next one is 127 * 128 + 127 = 16383.
    broadcast(224, 0, 64);  // the centre: no change
    EXPECT_TRUE(Take(sink).empty());
    broadcast(224, 127, 127);
    EXPECT_EQ(Take(sink), std::vector<int>{1});
    EXPECT_EQ(bend->R2L_GetInt(g.Id(), 0), 16383);
    // A message built by the design with a negative data byte.
    broadcast(224, 5, -1);
    // The sign is kept: -1 * 128 = -128, and OR with 5 gives -123.
    EXPECT_EQ(bend->R2L_GetInt(g.Id(), 0), -128 | 5);
}

TEST(MidiPitchBend, LinkingSetsTheRestingValue)
{
    Graph g;
    auto* bend = g.Make<CInstMIDIPitchBend>(kPitchBend);
    auto* evt = g.Make<CInstMidiEvent>(kMidiEvent);  // any Midi output will do
    g.Link(evt, 0, bend, 0);
    bend->GetInput(0)->OnLinkAttached();
    EXPECT_EQ(bend->R2L_GetInt(g.Id(), 0), 8192);
    Unlink(bend, 0);
    EXPECT_EQ(bend->R2L_GetInt(g.Id(), 0), 0);
    // The first 8192 could have been the starting value. Linking again after the unlink left 0
    // shows that attaching sets it.
    g.Link(evt, 0, bend, 0);
    bend->GetInput(0)->OnLinkAttached();
    EXPECT_EQ(bend->R2L_GetInt(g.Id(), 0), 8192);
}

TEST(MidiEvent, BuildsMessagesThatOtherComponentsTakeApart)
{
    Graph g;
    auto* evt = g.Make<CInstMidiEvent>(kMidiEvent);
    auto* values = g.Add<Values>(std::vector<int>(4, PinCode::Int));
    // Inputs 0 to 3 are status, channel, data 1 and data 2; input 4 sends.
    for (int k = 0; k < 4; k++) g.Link(values, k, evt, k);
    auto* equal = g.Make<CInstNoteEqual>(kNoteEqual);
    auto* wanted = g.Add<Values>(std::vector<int>{PinCode::Int});
    wanted->floats[0] = 60;
    g.Link(evt, 0, equal, 0);
    g.Link(wanted, 0, equal, 1);
    auto* all = g.Add<MidiRecorder>();
    auto* filtered = g.Add<MidiRecorder>();
    g.Link(evt, 0, all, 0);
    g.Link(equal, 0, filtered, 0);

    // The last row has a channel and data bytes outside the MIDI ranges, to show that they travel
    // without clamping or masking.
    const MidiMessage sent[] = {{144, 1, 60, 100}, {144, 1, 62, 100}, {176, 16, 60, 5}, {128, 99, 300, -4}};
    std::vector<MidiMessage> passing;
    for (const MidiMessage& m : sent) {
        // The values must be set before the trigger, which reads them through the links while
        // building the message.
        values->floats = {float(m.status), float(m.channel), float(m.data1), float(m.data2)};
        const int id = g.Id();
        evt->L2R_TriggerId(id, 4);
        EXPECT_EQ(all->ids.back(), id);  // the trigger's id travels with the message
        // Rows one and three qualify, a note-on and a control change, since the status plays no
        // part in the filter.
        if (m.data1 == 60) passing.push_back(m);
    }
    EXPECT_EQ(all->messages, std::vector<MidiMessage>(std::begin(sent), std::end(sent)));
    EXPECT_EQ(filtered->messages, passing);  // any status with data 1 = 60, values unchanged

    evt->L2R_TriggerId(g.Id(), 2);  // only the Send input sends
    EXPECT_EQ(all->messages.size(), 4u);

    // Without an engine Note Equal passes nothing.
    CInstNoteEqual loose(nullptr, nullptr, GetSymbol(kNoteEqual), 0, 0);
    // There is nothing to compare afterwards; the check is that the call returns with a null synth
    // and parent.
    loose.L2R_MidiEvent(1, 144, 1, 0, 1, 0);
}

TEST(MidiBuffer, FlushSendsInOrderAndClearDrops)
{
    Graph g;
    auto* buffer = g.Make<CInstMidiBuffer>(kMidiBuffer);
    auto* out = g.Add<MidiRecorder>();
    auto* done = g.Add<Sink>(std::vector<int>{PinCode::Trigger, PinCode::Trigger});
    g.Link(buffer, 0, out, 0);
    // Done goes to sink input 1, so it shows up as 1; sink input 0 stays unlinked.
    g.Link(buffer, 1, done, 1);

    // Input 0 queues messages, 1 flushes and 2 clears.
    buffer->L2R_TriggerId(g.Id(), 1);  // empty: still done
    EXPECT_EQ(Take(done), std::vector<int>{1});
    EXPECT_TRUE(out->messages.empty());

    Send(buffer, g, 144, 1, 60, 100);
    Send(buffer, g, 176, 2, 7, 90);
    Send(buffer, g, 128, 1, 60, 0);
    EXPECT_TRUE(out->messages.empty());
    buffer->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(out->messages, (std::vector<MidiMessage>{{144, 1, 60, 100}, {176, 2, 7, 90}, {128, 1, 60, 0}}));
    // Flushed messages carry different ids, so a receiver that drops repeated ids would still take
    // them all.
    EXPECT_NE(out->ids[0], out->ids[1]);
    EXPECT_EQ(Take(done), std::vector<int>{1});
    EXPECT_EQ(buffer->GetQueuedCount(), 0);

    Send(buffer, g, 144, 1, 61, 100);
    buffer->L2R_TriggerId(g.Id(), 2);  // clear: nothing sent, no done
    buffer->L2R_TriggerId(g.Id(), 0);  // the Midi input is not a command
    buffer->L2R_TriggerId(g.Id(), 1);
    // The three are those of the first flush. Note 61 was dropped by the clear, and the one done
    // below comes from flushing the empty queue.
    EXPECT_EQ(out->messages.size(), 3u);
    EXPECT_EQ(Take(done), std::vector<int>{1});
}

TEST(NoteEvent, PlaysNoteOnThenNoteOffFromItsOwnThread)
{
    Graph g;
    auto* note = g.Make<CInstNoteEvent>(kNoteEvent);
    auto* values = g.Add<Values>(std::vector<int>(4, PinCode::Int));
    for (int k = 0; k < 4; k++) g.Link(values, k, note, k);
    auto* out = g.Add<MidiRecorder>();
    g.Link(note, 0, out, 0);
    // Channel, note, velocity and the time until the note-off. They must be in place before
    // AfterLoad, because later changes count only after a trigger on their input.
    values->floats = {2, 67, 90, 20};
    note->AfterLoad();

    auto count = [&] {
        // The component's own thread appends to this list, so reading it needs the lock. It is
        // held only for the read, leaving the thread room between polls.
        SynthLock lock;
        return out->messages.size();
    };
    note->L2R_TriggerId(g.Id(), 4);
    kvtest::WaitUntil(60, [&] { return count() >= 2; });
    {
        SynthLock lock;
        // The note-off repeats channel and note but has velocity 0, not the 90 of the note-on.
        ASSERT_EQ(out->messages, (std::vector<MidiMessage>{{144, 2, 67, 90}, {128, 2, 67, 0}}));
        EXPECT_NE(out->ids[0], out->ids[1]);
    }

    // A trigger on a value input takes the new value for the next note.
    values->floats[1] = 70;
    // A long wait keeps the note-off pending until the component is deleted below; with the
    // earlier 20 it could arrive first and spoil the count of 3.
    values->floats[3] = 60000;
    note->L2R_TriggerId(g.Id(), 1);
    note->L2R_TriggerId(g.Id(), 3);
    note->L2R_TriggerId(g.Id(), 4);
    kvtest::WaitUntil(60, [&] { return count() >= 3; });
    {
        SynthLock lock;
        ASSERT_EQ(out->messages.size(), 3u);
        EXPECT_EQ(out->messages[2], (MidiMessage{144, 2, 70, 90}));
    }
    // Deleting the component while its note waits: the note-off never comes.
    g.module.GetSchematic()->RemoveComponent(note);
    // Removing the component from the schematic does not free it, so the test deletes it.
    delete note;
    // Leaves time for a stray note-off to arrive before the final count. The lock is taken only
    // afterwards, so that it cannot hold such a message back.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SynthLock lock;
    EXPECT_EQ(out->messages.size(), 3u);
}
