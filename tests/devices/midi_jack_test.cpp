// The MIDI kit over a real JACK server: a probe client sends to our input devices and
// records what our output devices send, with frame times.
#include <gtest/gtest.h>
#include <unistd.h>
#include "platform/midi/midi.h"
#include "platform/win/msgsink.h"
#include "tests/devices/jackserver.h"
#include "tests/devices/midilog.h"
#include "tools/jackprobe/jackprobe.h"

using kvtest::MidiLog;
using kvtools::JackProbe;

namespace {

// The device number under which the kit lists a port, or -1.
template <class Device, class Caps>
int DeviceFor(const std::string& port) {
    for (UINT i = 0; i < Device::GetNumDevs(); i++) {
        Caps caps;
        Device::GetDevCaps(i, caps);
        if (port == caps.szPname) return int(i);
    }
    return -1;
}
int InputFor(const std::string& port) { return DeviceFor<midi::CMIDIInDevice, midi::MIDIINCAPS>(port); }
int OutputFor(const std::string& port) { return DeviceFor<midi::CMIDIOutDevice, midi::MIDIOUTCAPS>(port); }

class JackMidi : public ::testing::Test {
protected:
    void SetUp() override {
        midi::SetBackends(midi::kBackendJack);
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
    void TearDown() override { midi::SetBackends(midi::kBackendJack | midi::kBackendAlsa); }
};

// Events the probe sends within one period and across periods arrive with their bytes, and
// their time stamps keep their distance in the stream (48 frames are 1 ms at 48000 Hz).
TEST_F(JackMidi, InputKeepsBytesAndTimingWithinABlock) {
    JackProbe probe;
    ASSERT_TRUE(probe.Open("kvmidisource", 0, 0, 0, 1));
    const int device = InputFor(probe.MidiOut(1));
    ASSERT_GE(device, 0);
    MidiLog log;
    midi::CMIDIInDevice in(UINT(device), log);
    in.StartRecording();
    // What goes out before the server's graph links the ports reaches no one.
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return probe.MidiOutConnected(1); }));

    const uint32_t first = (probe.FrameTime() / 256 + 40) * 256;  // a period start well ahead
    const struct {
        uint32_t offset;  // frames after first
        std::vector<uint8_t> bytes;
        const char* line;
    } events[] = {
        {0, {0x90, 0x3C, 0x64}, "msg 643c90"},
        {96, {0x80, 0x3C, 0x00}, "msg 3c80"},   // same period
        {240, {0xB1, 0x07, 0x7F}, "msg 7f07b1"},  // same period
        {480, {0xF0, 0x7D, 0x01, 0x02, 0xF7}, "sysex f0 7d 01 02 f7"},
        {960, {0xE0, 0x00, 0x40}, "msg 4000e0"},
    };
    for (const auto& e : events) probe.ScheduleMidi(1, first + e.offset, e.bytes);
    ASSERT_TRUE(kvtest::WaitUntil(60, [&] { return log.Count() >= 5; }));
    const std::vector<std::string> lines = log.Lines();
    const std::vector<DWORD> stamps = log.Stamps();
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(events[i].line, lines[i]);
        EXPECT_EQ(events[i].offset / 48, stamps[i] - stamps[0]) << lines[i];
    }
    in.Close();
}

// Messages stamped on the device's clock go out at exactly the frames the stamps name, in
// one period and across periods; a message sent now arrives too.
TEST_F(JackMidi, OutputGoesOutAtTheStampedFrame) {
    JackProbe probe;
    ASSERT_TRUE(probe.Open("kvmidisink", 0, 0, 1, 0));
    const int device = OutputFor(probe.MidiIn(1));
    ASSERT_GE(device, 0);
    midi::CMIDIOutDevice out{UINT(device)};
    const DWORD base = 600;  // ms on the device's clock, ahead of anything the test does
    midi::CShortMsg(0x90, 2, 60, 100, base).SendMsg(out);
    midi::CShortMsg(0x80, 2, 60, 0, base + 2).SendMsg(out);
    midi::CShortMsg(0xB0, 0, 1, 64, base + 5).SendMsg(out);
    midi::CShortMsg(0xC0, 3, 9, 0, base + 20).SendMsg(out);
    ASSERT_TRUE(probe.WaitMidi(1, 4, 60));
    out.SendMsg(0x7F0790);
    ASSERT_TRUE(probe.WaitMidi(1, 5, 60));
    const std::vector<JackProbe::MidiEvent> got = probe.ReceivedMidi(1);
    const std::vector<std::vector<uint8_t>> bytes = {
        {0x92, 0x3C, 0x64}, {0x82, 0x3C, 0x00}, {0xB0, 0x01, 0x40}, {0xC3, 0x09}, {0x90, 0x07, 0x7F}};
    const uint32_t offsets[] = {0, 96, 240, 960};
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(bytes[i], got[i].bytes) << i;
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(offsets[i], got[i].frame - got[0].frame) << i;
}

TEST_F(JackMidi, WithoutAServerThereAreNoDevices) {
    kvtest::ScopedJackServerName none(kvtest::AbsentServerName());
    EXPECT_EQ(0u, midi::CMIDIInDevice::GetNumDevs());
    EXPECT_EQ(0u, midi::CMIDIOutDevice::GetNumDevs());
    MidiLog log;
    midi::CMIDIInDevice in(log);
    try {
        in.Open(0);
        ADD_FAILURE() << "no exception";
    } catch (const midi::CMIDIInException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("does not exist"));
    }
    midi::CMIDIOutDevice out;
    EXPECT_THROW(out.Open(0), midi::CMIDIOutException);
}

// The server dies while ports are open: a message, no crash when the devices close, and
// once a server runs again the devices open and carry messages.
TEST_F(JackMidi, ServerKilledMidStreamThenOpenAgain) {
    kvtest::JackServer server("kvkill-midi");
    ASSERT_TRUE(server.Start());
    kvtest::ScopedJackServerName use(server.Name());
    MidiLog log;
    {
        JackProbe probe;
        ASSERT_TRUE(probe.Open("kvmidipeer", 0, 0, 1, 1));
        midi::CMIDIInDevice in(UINT(InputFor(probe.MidiOut(1))), log);
        midi::CMIDIOutDevice out(UINT(OutputFor(probe.MidiIn(1))));
        in.StartRecording();
        server.Kill();
        EXPECT_TRUE(kvtest::WaitUntil(30, [] {
            for (const std::string& m : kv::MessageSink::Messages())
                if (m.find("The JACK server stopped") != std::string::npos) return true;
            return false;
        }));
        out.SendMsg(0x643C90);  // dropped, no throw
    }
    ASSERT_TRUE(server.Start());
    JackProbe probe;
    ASSERT_TRUE(probe.Open("kvmidipeer", 0, 0, 1, 1));
    const int inDevice = InputFor(probe.MidiOut(1));
    const int outDevice = OutputFor(probe.MidiIn(1));
    ASSERT_GE(inDevice, 0);
    ASSERT_GE(outDevice, 0);
    midi::CMIDIInDevice in(UINT(inDevice), log);
    in.StartRecording();
    midi::CMIDIOutDevice out{UINT(outDevice)};
    out.SendMsg(0x403E90);
    probe.ScheduleMidi(1, probe.FrameTime() + 2048, {0x91, 0x40, 0x10});
    EXPECT_TRUE(probe.WaitMidi(1, 1, 30));
    EXPECT_TRUE(kvtest::WaitUntil(30, [&] { return log.Count() >= 1; }));
    in.Close();
    out.Close();
    probe.Close();
    server.Stop();
}

}  // namespace
