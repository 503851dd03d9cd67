// The MIDI kit on its null back-end: numbering, errors, the input parser and the output.
#include <gtest/gtest.h>
#include "platform/midi/midinull.h"
#include "tests/devices/midilog.h"
#include "tools/jackprobe/jackprobe.h"

using kvtest::MidiLog;

namespace {

// Runs the MIDI kit against a fixed list of made-up ports, so numbering, refusals, input parsing
// and output bytes can be checked without MIDI hardware or a server. For input, a test opens a
// device with a MidiLog, starts recording, injects bytes with NullInject, waits for the log to
// fill and closes the device before comparing. For output it sends short messages and reads the
// bytes back with NullSent. The back-end choice, the port list and the sent bytes live outside the
// fixture, so they are set before a test and the usual back-ends are chosen again after it.
class MidiNull : public ::testing::Test {
protected:
    // The first character of a name picks the behaviour: an entry with an exclamation mark fails
    // when it is described, with the rest of the text as the reason, and the one with a hash sign
    // refuses to open as busy.
    void SetUp() override {
        midi::SetBackends(midi::kBackendNull);
        midi::SetNullDevices({"Keys", "!the port does not answer", "#Busy", "Pads"}, {"Synth", "!gone", "Drums"});
        midi::NullClearSent();
    }
    void TearDown() override { midi::SetBackends(midi::kBackendJack | midi::kBackendAlsa); }
};

TEST_F(MidiNull, NumbersNamesAndRefusals) {
    // Refusing entries are counted too, so a device number is simply the position in the list
    // given to SetUp: Pads is 3 although two entries before it cannot be used.
    EXPECT_EQ(4u, midi::CMIDIInDevice::GetNumDevs());
    EXPECT_EQ(3u, midi::CMIDIOutDevice::GetNumDevs());
    midi::MIDIINCAPS in;
    midi::CMIDIInDevice::GetDevCaps(3, in);
    EXPECT_STREQ("Pads", in.szPname);
    midi::MIDIOUTCAPS out;
    midi::CMIDIOutDevice::GetDevCaps(2, out);
    EXPECT_STREQ("Drums", out.szPname);

    // A device that cannot describe itself says why; so does one that does not exist.
    try {
        midi::CMIDIInDevice::GetDevCaps(1, in);
        ADD_FAILURE() << "no exception";
    } catch (const midi::CMIDIInException& e) {
        EXPECT_STREQ("the port does not answer", e.what());
    }
    EXPECT_THROW(midi::CMIDIOutDevice::GetDevCaps(1, out), midi::CMIDIOutException);
    EXPECT_THROW(midi::CMIDIInDevice::GetDevCaps(4, in), midi::CMIDIInException);
    EXPECT_THROW(midi::CMIDIOutDevice::GetDevCaps(99, out), midi::CMIDIOutException);

    MidiLog log;
    midi::CMIDIInDevice a(log), b(log);
    EXPECT_THROW(a.Open(2), midi::CMIDIInException);  // busy
    EXPECT_THROW(a.Open(7), midi::CMIDIInException);
    // A refused open must leave the object closed and reusable; the same object opens port 0 just
    // below.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_THROW(a.StartRecording(), midi::CMIDIInException);
    a.Open(0);
    EXPECT_TRUE(a.IsOpen());
    EXPECT_THROW(a.Open(3), midi::CMIDIInException);  // already open
    EXPECT_THROW(b.Open(0), midi::CMIDIInException);  // the port is taken
    // Closing gives the port back, which is why b can now open the number it was refused one step
    // earlier.
    a.Close();
    b.Open(0);
    EXPECT_TRUE(b.IsOpen());
}

// Each case is one or more events of bytes handed to a fresh input device.
TEST_F(MidiNull, InputBytesBecomeMessages) {
    // A short message is packed with its status in the low byte, then the first and second data
    // bytes: 90 3C 64 becomes 643c90. The log prints no leading zeros, so 91 3C 00 shows as 3c91.
    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> events;
        std::vector<std::string> expected;
    } cases[] = {
        {"note on", {{0x90, 0x3C, 0x64}}, {"msg 643c90"}},
        {"note on, velocity 0, as received", {{0x91, 0x3C, 0x00}}, {"msg 3c91"}},
        {"running status", {{0x90, 0x3C, 0x64, 0x3E, 0x50}}, {"msg 643c90", "msg 503e90"}},
        {"program change and channel pressure take one data byte", {{0xC5, 0x07, 0xD2, 0x40}}, {"msg 7c5", "msg 40d2"}},
        {"pitch bend", {{0xE0, 0x00, 0x40}}, {"msg 4000e0"}},
        {"a clock byte inside a message", {{0x90, 0xF8, 0x3C, 0x64}}, {"msg f8", "msg 643c90"}},
        {"system exclusive", {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}, {"sysex f0 7e 7f 09 01 f7"}},
        {"system exclusive over two events", {{0xF0, 0x01}, {0x02, 0xF7}}, {"sysex f0 01 02 f7"}},
        {"system exclusive cut by a status", {{0xF0, 0x01, 0x02, 0x90, 0x3C, 0x64}}, {"cut f0 01 02", "msg 643c90"}},
        {"a data byte without status", {{0x3C}}, {"error 3c"}},
        {"a message cut at the end of its event", {{0x90, 0x3C}, {0x64}}, {"error 3c90", "error 64"}},
        {"an end of exclusive without a start", {{0xF7}}, {"error f7"}},
        {"song position and tune request", {{0xF2, 0x10, 0x20, 0xF6}}, {"msg 2010f2", "msg f6"}},
    };
    for (const auto& c : cases) {
        // A new log and device for every case keep running status or a half-received exclusive
        // from leaking into the next one.
        MidiLog log;
        midi::CMIDIInDevice device(0, log);
        device.StartRecording();
        uint32_t stamp = 10;
        for (const auto& e : c.events) ASSERT_TRUE(midi::NullInject(0, e, stamp++)) << c.what;
        // Delivery happens on another thread, so the test waits for the expected number of lines.
        // It compares only after Close, so that surplus lines show up as well.
        ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return log.Count() >= c.expected.size(); })) << c.what;
        device.Close();  // the input thread has handed over everything it had
        EXPECT_EQ(c.expected, log.Lines()) << c.what;
    }
}

TEST_F(MidiNull, OnlyARecordingDeviceDeliversAndStampsPassThrough) {
    MidiLog log;
    midi::CMIDIInDevice device(3, log);
    ASSERT_TRUE(midi::NullInject(1, {0x90, 0x3C, 0x64}, 1) == false);  // input 1 is not open
    // Injection succeeds on an open port even when its bytes are going to be dropped; only a port
    // that is not open makes it return false.
    ASSERT_TRUE(midi::NullInject(3, {0x90, 0x3C, 0x64}, 1));           // open, not recording
    device.StartRecording();
    EXPECT_TRUE(device.IsRecording());
    ASSERT_TRUE(midi::NullInject(3, {0x80, 0x3C, 0x00}, 250));
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return log.Count() >= 1; }));
    device.StopRecording();
    ASSERT_TRUE(midi::NullInject(3, {0x90, 0x3E, 0x64}, 300));
    // Closing first gives the message stamped 300 its chance to arrive wrongly, so the single line
    // expected below also proves that it was dropped.
    device.Close();
    EXPECT_EQ(std::vector<std::string>{"msg 3c80"}, log.Lines());
    EXPECT_EQ(std::vector<DWORD>{250}, log.Stamps());
}

TEST_F(MidiNull, OutputSendsWholeShortMessages) {
    midi::CMIDIOutDevice device;
    EXPECT_THROW(device.SendMsg(0x643C90), midi::CMIDIOutException);  // not open
    EXPECT_THROW(device.Open(1), midi::CMIDIOutException);
    device.Open(2);
    midi::CShortMsg(0x90, 0, 60, 100, 0).SendMsg(device);
    // The status byte decides how many bytes go out, not the size of the number: C5 takes one data
    // byte, so 0x7C5 leaves as C5 07, while 0x4000E3 leaves as E3 00 40.
    device.SendMsg(0x7C5);   // program change: two bytes
    device.SendMsg(0xF8);    // clock: one byte
    device.SendMsg(0x4000E3);
    EXPECT_THROW(device.SendMsg(0x3C), midi::CMIDIOutException);  // no status
    EXPECT_THROW(device.SendMsg(0xF0), midi::CMIDIOutException);  // exclusive is no short message
    const std::vector<std::vector<uint8_t>> expected = {{0x90, 0x3C, 0x64}, {0xC5, 0x07}, {0xF8}, {0xE3, 0x00, 0x40}};
    // Four entries for six calls: the two refused sends must leave nothing behind.
    EXPECT_EQ(expected, midi::NullSent(2));
    EXPECT_TRUE(midi::NullSent(0).empty());

    // The low byte 0x95 splits into command 0x90 and channel 5, counted from 0; 0x3E and 0x50
    // follow as the data bytes.
    const midi::CShortMsg m(0x503E95, 7);
    EXPECT_EQ(0x90, m.GetCommand());
    EXPECT_EQ(5, m.GetChannel());
    EXPECT_EQ(0x3E, m.GetData1());
    EXPECT_EQ(0x50, m.GetData2());
    EXPECT_EQ(7u, m.GetTimeStamp());
}

}  // namespace
