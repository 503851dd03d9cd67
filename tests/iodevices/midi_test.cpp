// MIDI In, MIDI Out and the device manager over the null MIDI ports.
#include <gtest/gtest.h>

#include <mutex>
#include <tuple>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "components/dsp/MidiToPoly.h"
#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/AudioOutputs.h"
#include "components/io/drivers/MidiDevices.h"
#include "components/io/drivers/MidiPorts.h"
#include "engine/ConnOut.h"
#include "platform/midi/midinull.h"
#include "platform/win/msgsink.h"
#include "tests/iodevices/fixture.h"
#include "tools/jackprobe/jackprobe.h"

using devtest::Design;

namespace {

// Each test builds a design, selects ports by toggling list items, and then either injects raw
// bytes at a null input or calls the output component directly. What comes in is read from a
// MidiSink linked behind MIDI In; what goes out is read from the bytes the null outputs recorded.
// Port messages arrive on an input thread, so a test waits for a number of events before it
// compares them. Item 0 of MIDI In is the PC keyboard, so its item n is device n - 1, while MIDI
// Out's items are the device numbers themselves. The device manager's ports are shared by all
// designs, so the fixture closes them after each test.
const short kMidiIn = 144, kMidiOut = 330, kPolyToMono = 8, kAsioOut = 160;
typedef std::tuple<int, int, int, int> Event;  // status, channel 1 to 16, data1, data2

// Records the MIDI messages that reach its input.
class MidiSink : public CInstBase {
public:
    MidiSink(CSynth* synth, CInstCustom* parent) : CInstBase(synth, parent, Symbol(), 40, 2) {}
    // Port messages come here on the input thread while the test reads the list on its own, hence
    // the lock.
    void L2R_MidiEvent(int, short status, short channel, short data1, short data2, int) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.emplace_back(status, channel, data1, data2);
    }
    // Returns a copy made under the lock, so the caller can compare it while further events
    // arrive.
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    // Returns true as soon as at least count events are there. More may have come, so tests
    // compare the whole list afterwards.
    bool WaitFor(size_t count) {
        return kvtest::WaitUntil(30, [&] { return Events().size() >= count; });
    }

private:
    static CSymbol* Symbol() {
        // Built on first use and shared by every MidiSink; its one MIDI input is pin 0, which
        // SinkAfter links to.
        static CSymbol* symbol = [] {
            auto* s = new CSymbol();
            s->m_typeId = 902;
            s->SetBounds(-1, 0, 6, 4);
            s->AddInput(PinCode::Midi, 0, 1, "");
            return s;
        }();
        return symbol;
    }
    std::mutex m_lock;
    std::vector<Event> m_events;
};

class MidiPorts : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        midi::SetBackends(midi::kBackendNull);
        // A leading "!" makes a port without a description, listed without the mark and
        // unavailable. A leading "#" makes one that is listed with its mark but fails to open.
        // These are devices 0 to 3.
        midi::SetNullDevices({"Keys A", "!no description here", "#Busy Keys", "Keys D"}, {"Synth 1", "Synth 2"});
        // The record of sent bytes lives outside the design, so messages of an earlier test would
        // otherwise be counted here.
        midi::NullClearSent();
    }
    // A test's design is already destroyed here, but the ports it opened are not closed with it.
    // They are closed before the backends change back.
    void TearDown() override {
        CMidiDeviceManager::CloseAllInputs();
        CMidiDeviceManager::CloseAllOutputs();
        midi::SetBackends(midi::kBackendJack | midi::kBackendAlsa);
    }
    MidiSink* SinkAfter(Design& d, CInstBase* source) {
        auto* sink = new MidiSink(&d.synth, d.root);
        d.Place(sink);
        d.Link(source, 0, sink, 0);
        return sink;
    }
};

std::vector<std::string> Items(CInstSelectorBase* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->GetItemCount(); i++) items.push_back(std::string(list->m_items.GetAt(i)));
    return items;
}

TEST_F(MidiPorts, ListsThePortsAndMarksThoseWithoutADescription) {
    Design d;
    auto* in = d.Add<CInstMIDIIn>(kMidiIn);
    auto* out = d.Add<CInstMIDIOut>(kMidiOut);
    EXPECT_EQ((std::vector<std::string>{"PC Keyboard", "Keys A", "no description here", "#Busy Keys", "Keys D"}),
              Items(in));
    EXPECT_EQ((std::vector<std::string>{"Synth 1", "Synth 2"}), Items(out));
    EXPECT_TRUE(in->IsItemUnavailable(2));
    EXPECT_FALSE(in->IsItemUnavailable(1));
    in->ToggleItem(2);
    EXPECT_FALSE(in->IsItemSelected(2));

    midi::SetNullDevices({}, {});
    // The lists keep items of their own, so they are read again after the devices change. MIDI In
    // still has its keyboard item; MIDI Out is left empty and shows its placeholder text.
    in->RefreshItems();
    out->RefreshItems();
    EXPECT_EQ((std::vector<std::string>{"PC Keyboard"}), Items(in));
    CString empty;
    EXPECT_EQ("<no devices>", std::string(*out->GetEmptyText(&empty)));
}

TEST_F(MidiPorts, APortBelongsToOneListAndAFailedOpenSelectsNothing) {
    Design d;
    auto* first = d.Add<CInstMIDIIn>(kMidiIn);
    auto* second = d.Add<CInstMIDIIn>(kMidiIn);
    first->ToggleItem(1);
    EXPECT_TRUE(first->IsItemSelected(1));
    // Item 1 is device 0, so the open port and the engine's table are both looked up at 0.
    EXPECT_TRUE(CMidiDeviceManager::IsInputOpen(0));
    EXPECT_EQ(first, d.synth.m_midiInByDevice[0]);
    EXPECT_TRUE(second->IsItemUnavailable(1));
    second->ToggleItem(1);
    EXPECT_FALSE(second->IsItemSelected(1));

    first->ToggleItem(3);  // "#Busy Keys" cannot be opened
    EXPECT_FALSE(first->IsItemSelected(3));
    // Item 3 is device 2; a failed open must not leave the list entered as that device's owner.
    EXPECT_EQ(nullptr, d.synth.m_midiInByDevice[2]);

    // The PC keyboard item: one list takes it; its keys come out of that list.
    first->ToggleItem(0);
    EXPECT_EQ(first, d.synth.m_pMidiIn);
    EXPECT_TRUE(second->IsItemUnavailable(0));
    MidiSink* sink = SinkAfter(d, first);
    d.synth.OnPcKeyDown('Q', "Q", 0);
    d.synth.OnPcKeyUp('Q', "Q", 0);
    // Key presses reach the sink within the call, so no wait is needed. Q gives note 60 on channel
    // 1, with 127 as velocity for the release too.
    EXPECT_EQ((std::vector<Event>{{0x90, 1, 60, 127}, {0x80, 1, 60, 127}}), sink->Events());
}

// Note off, note on (also with velocity 0), controller, channel pressure and pitch bend reach
// the design with their channel made 1 to 16; everything else is dropped.
TEST_F(MidiPorts, MessagesFromAPortReachTheDesign) {
    Design d;
    auto* in = d.Add<CInstMIDIIn>(kMidiIn);
    auto* voices = d.Add<CInstMidiToPoly>(kMidiToPolyTypeId, 20, 2);
    d.Link(in, 0, voices, 0);
    MidiSink* sink = SinkAfter(d, in);
    // The voices play through Poly to Mono into an output that runs on a null driver.
    CInstBase* mix = d.Add(kPolyToMono);
    d.Link(voices, CInstMidiToPoly::kOutFrequency, mix, 0);
    const int driver = devtest::InstallNullDriver("Null Voices", devtest::PumpedDriver());
    auto* out = d.Add<CInstASIOOut>(kAsioOut, 40, 2);
    out->ToggleItem(driver);
    d.Link(mix, 0, out, 0);
    d.synth.Recompile(1);
    in->ToggleItem(4);  // "Keys D", device 3
    ASSERT_TRUE(in->IsItemSelected(4));

    // The low four bits of the status byte are the channel from zero: 0x93 becomes status 0x90 on
    // channel 4, and 0xBF becomes 0xB0 on channel 16. Channel pressure has a single data byte, so
    // data2 arrives as 0. An empty expected list means that the message is dropped.
    const struct {
        std::vector<uint8_t> bytes;
        std::vector<Event> expected;
    } cases[] = {
        {{0x93, 60, 100}, {{0x90, 4, 60, 100}}},
        {{0x90, 61, 0}, {{0x90, 1, 61, 0}}},
        {{0xE1, 0, 64}, {{0xE0, 2, 0, 64}}},
        {{0xBF, 7, 127}, {{0xB0, 16, 7, 127}}},
        {{0xD5, 40}, {{0xD0, 6, 40, 0}}},
        {{0x80, 62, 64}, {{0x80, 1, 62, 64}}},
        {{0xA0, 60, 10}, {}},
        {{0xC0, 5}, {}},
        {{0xF8}, {}},
        {{0xF0, 0x7D, 1, 0xF7}, {}},
    };
    std::vector<Event> expected;
    for (const auto& c : cases) {
        ASSERT_TRUE(midi::NullInject(3, c.bytes, 0));
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    }
    // A dropped message leaves nothing to wait for. Once this last note has arrived, everything
    // injected before it has been handled, so the exact comparison below also proves the drops.
    ASSERT_TRUE(midi::NullInject(3, {0x90, 72, 1}, 0));  // the marker
    expected.emplace_back(0x90, 1, 72, 1);
    ASSERT_TRUE(sink->WaitFor(expected.size()));
    EXPECT_EQ(expected, sink->Events());

    // The voice report of MIDI to Poly shows the notes held.
    CString report;
    {
        // The report is read under the engine mutex, which the block releases before the driver is
        // stopped below.
        SynthLock lock;
        voices->R2L_GetString(&report, 0, 0, nullptr);
    }
    // Notes 60 and 72 were started and never released: the note-offs above name 61 and 62.
    EXPECT_NE(-1, report.Find("midi=60 note=On")) << report.GetString();
    EXPECT_NE(-1, report.Find("midi=72 note=On")) << report.GetString();
    // The fixture's TearDown closes only MIDI ports, so the driver is stopped here, while the
    // design it plays still exists.
    CAsioHost::Stop();
}

TEST_F(MidiPorts, DeselectingStopsTheMessagesAtOnceAlthoughThePortStaysOpen) {
    Design d;
    auto* first = d.Add<CInstMIDIIn>(kMidiIn);
    auto* second = d.Add<CInstMIDIIn>(kMidiIn);
    MidiSink* firstSink = SinkAfter(d, first);
    MidiSink* secondSink = SinkAfter(d, second);
    first->ToggleItem(1);
    // The second toggle deselects the item again, yet device 0 stays open.
    first->ToggleItem(1);
    EXPECT_FALSE(first->IsItemSelected(1));
    EXPECT_TRUE(CMidiDeviceManager::IsInputOpen(0));
    second->ToggleItem(1);  // free again, and the open port is taken as it is
    ASSERT_TRUE(second->IsItemSelected(1));
    ASSERT_TRUE(midi::NullInject(0, {0x90, 64, 90}, 0));
    ASSERT_TRUE(secondSink->WaitFor(1));
    // Checked only after the second sink has the note; before that, an empty list would prove
    // nothing.
    EXPECT_TRUE(firstSink->Events().empty());
}

TEST_F(MidiPorts, MidiOutSendsToEverySelectedPortWithTheChannelFromZero) {
    Design d;
    auto* out = d.Add<CInstMIDIOut>(kMidiOut);
    out->ToggleItem(0);
    // Sent while only port 0 is selected, so port 0 ends up with one message more than port 1.
    // Channel 3 goes out as 0xE2.
    out->L2R_MidiEvent(1, 0xE0, 3, 0, 64, 0);  // one port so far
    out->ToggleItem(1);
    EXPECT_EQ(out, d.synth.m_midiOutByDevice[1]);
    const struct {
        short status, channel, data1, data2;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0x90, 1, 60, 100, {0x90, 60, 100}}, {0x80, 16, 60, 0, {0x8F, 60, 0}}, {0xB0, 2, 7, 99, {0xB1, 7, 99}}};
    std::vector<std::vector<uint8_t>> both;
    // One call must reach both ports. Channel 16 turns status 0x80 into 0x8F.
    for (const auto& c : cases) {
        out->L2R_MidiEvent(2, c.status, c.channel, c.data1, c.data2, 0);
        both.push_back(c.bytes);
    }
    std::vector<std::vector<uint8_t>> first = {{0xE2, 0, 64}};
    first.insert(first.end(), both.begin(), both.end());
    EXPECT_EQ(first, midi::NullSent(0));
    EXPECT_EQ(both, midi::NullSent(1));

    // A port closed under the list: its messages are dropped.
    CMidiDeviceManager::CloseAllOutputs();
    EXPECT_FALSE(CMidiDeviceManager::SendShortMessage(0, 0x90, 0, 60, 1));
    out->L2R_MidiEvent(3, 0x90, 1, 61, 1, 0);
    // The count is still the one bend and three messages from before the close.
    EXPECT_EQ(4u, midi::NullSent(0).size());
}

TEST_F(MidiPorts, PortsFromTheHundredthOnAreListedButNotOpened) {
    std::vector<std::string> many;
    for (int i = 0; i < 120; i++) many.push_back("Port " + std::to_string(i));
    midi::SetNullDevices(many, many);
    Design d;
    auto* out = d.Add<CInstMIDIOut>(kMidiOut);
    auto* in = d.Add<CInstMIDIIn>(kMidiIn);
    EXPECT_EQ(120, out->GetItemCount());
    EXPECT_EQ(121, in->GetItemCount());
    // Devices 100 and 119 are the first past the limit and the last in the list; MIDI In needs one
    // more for its keyboard item.
    for (int item : {100, 119}) {
        out->ToggleItem(item);
        EXPECT_FALSE(out->IsItemSelected(item)) << item;
        in->ToggleItem(item + 1);
        EXPECT_FALSE(in->IsItemSelected(item + 1)) << item;
    }
    // Both toggles name device 99, the last one that can be opened.
    out->ToggleItem(99);
    in->ToggleItem(100);
    EXPECT_TRUE(out->IsItemSelected(99));
    EXPECT_TRUE(in->IsItemSelected(100));
    EXPECT_FALSE(CMidiDeviceManager::SendShortMessage(100, 0x90, 0, 1, 1));
    EXPECT_FALSE(CMidiDeviceManager::OpenInput(&d.synth, 120));
}

TEST_F(MidiPorts, SyncDevicesReopensTheFocusedEnginesPortsOnly) {
    Design a;
    auto* in = a.Add<CInstMIDIIn>(kMidiIn);
    auto* out = a.Add<CInstMIDIOut>(kMidiOut);
    MidiSink* sink = SinkAfter(a, in);
    in->ToggleItem(1);
    out->ToggleItem(1);

    // Without an engine there are no selected ports, so the sync closes what is open.
    CMidiDeviceManager::SyncDevices(CMidiDeviceManager::SelectedPorts(nullptr));
    EXPECT_FALSE(CMidiDeviceManager::IsInputOpen(0));
    EXPECT_FALSE(CMidiDeviceManager::IsOutputOpen(1));
    EXPECT_TRUE(in->IsItemSelected(1));  // the selections stay

    CMidiDeviceManager::SyncDevices(CMidiDeviceManager::SelectedPorts(&a.synth));
    EXPECT_TRUE(CMidiDeviceManager::IsInputOpen(0));
    EXPECT_TRUE(CMidiDeviceManager::IsOutputOpen(1));
    // The reopened port must deliver to the same engine again, not merely count as open.
    ASSERT_TRUE(midi::NullInject(0, {0x90, 50, 50}, 0));
    ASSERT_TRUE(sink->WaitFor(1));

    // A port that fails to open stays closed, and the list keeps its selection.
    midi::SetNullDevices({"#now busy"}, {"Synth 1", "Synth 2"});
    CMidiDeviceManager::SyncDevices(CMidiDeviceManager::SelectedPorts(&a.synth));
    EXPECT_FALSE(CMidiDeviceManager::IsInputOpen(0));
    EXPECT_TRUE(in->IsItemSelected(1));
}

// A message that arrives after its engine has gone reaches nothing.
TEST_F(MidiPorts, APortOutlivingItsEngineDeliversNothing) {
    {
        // The inner block destroys the engine while its input port is still open.
        Design d;
        auto* in = d.Add<CInstMIDIIn>(kMidiIn);
        in->ToggleItem(1);
    }
    EXPECT_TRUE(CMidiDeviceManager::IsInputOpen(0));
    ASSERT_TRUE(midi::NullInject(0, {0x90, 60, 60}, 0));
    CMidiDeviceManager::CloseAllInputs();  // waits for the input thread, which found no engine
}

}  // namespace
