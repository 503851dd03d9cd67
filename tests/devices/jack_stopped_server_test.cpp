// The JACK clients of one process (the audio driver, the MIDI kit, a peer) when their server
// dies and another client of the process opens while they are being told. libjack then frees
// every client the process still has; none of them may be closed again afterwards, or the
// process's view of the next server is broken (a crash, or ports looked up in the graph of
// the dead server).
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <atomic>
#include <thread>
#include "platform/midi/midi.h"
#include "platform/win/msgsink.h"
#include "tests/devices/asiohost.h"
#include "tests/devices/jackserver.h"
#include "tests/devices/midilog.h"
#include "tools/jackprobe/jackprobe.h"
#include "tools/testkit/wait.h"

using kvtest::MidiLog;
using kvtest::TestAsioHost;
using kvtools::JackProbe;

namespace {

int Said(const char* part) {
    int count = 0;
    for (const std::string& m : kv::MessageSink::Messages())
        if (m.find(part) != std::string::npos) count++;
    return count;
}

int MidiOutputFor(const std::string& port) {
    for (UINT i = 0; i < midi::CMIDIOutDevice::GetNumDevs(); i++) {
        midi::MIDIOUTCAPS caps;
        midi::CMIDIOutDevice::GetDevCaps(i, caps);
        if (port == caps.szPname) return int(i);
    }
    return -1;
}

// Opens clients of the process over and over (each fails: the server is gone) until stopped:
// the first open after a client of the process was told that its server stopped frees them all.
class Opener {
public:
    Opener()
        : m_thread([this] {
              while (!m_stop) {
                  jack_status_t status;
                  if (jack_client_t* c = jack_client_open("kvopener", JackNoStartServer, &status))
                      jack_client_close(c);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~Opener() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class StoppedServer : public ::testing::Test {
protected:
    void SetUp() override {
        midi::SetBackends(midi::kBackendJack);
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        TestAsioHost::Get().Reset();
    }
    void TearDown() override {
        TestAsioHost::Get().Close();
        midi::SetBackends(midi::kBackendJack | midi::kBackendAlsa);
    }
};

TEST_F(StoppedServer, OpensMeanwhileLeaveTheNextServerWhole) {
    kvtest::JackServer server("kvkill-shared");
    ASSERT_TRUE(server.Start());
    kvtest::ScopedJackServerName use(server.Name());
    TestAsioHost& host = TestAsioHost::Get();

    for (int round = 1; round <= 3; round++) {
        SCOPED_TRACE(round);
        kv::MessageSink::Clear();
        host.Reset();
        ASSERT_EQ(ASE_OK, host.Open("JACK", 2, 2));
        ASSERT_EQ(ASE_OK, host.driver->start());
        JackProbe peer;
        ASSERT_TRUE(peer.Open("kvpeer", 0, 0, 1, 0));
        const int out = MidiOutputFor(peer.MidiIn(1));
        ASSERT_GE(out, 0);
        midi::CMIDIOutDevice midiOut{UINT(out)};
        ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return host.switches.load() >= 3; }));

        // A MIDI event on this server: the peer sees it, so this server's view is whole.
        midiOut.SendMsg(0x403C90);
        EXPECT_TRUE(peer.WaitMidi(1, 1, 30));

        {
            Opener opener;
            server.Kill();
            EXPECT_TRUE(kvtest::WaitUntil(30, [&] {
                return Said("The JACK server stopped") >= 2 && peer.ServerLost() && host.resets.load() >= 1;
            })) << "the driver and the MIDI kit say so, the peer and the host are told";
        }
        // Each lets go of its client.
        midiOut.Close();
        peer.Close();
        EXPECT_EQ(ASE_OK, host.driver->stop());
        host.Close();
        ASSERT_TRUE(server.Start());
    }

    // The restarted server, seen whole: the driver runs, a MIDI event gets through, and a
    // new client finds its own ports and the driver's.
    host.Reset();
    ASSERT_EQ(ASE_OK, host.Open("JACK", 2, 2));
    ASSERT_EQ(ASE_OK, host.driver->start());
    EXPECT_TRUE(kvtest::WaitUntil(30, [&] { return host.switches.load() >= 3; }));
    JackProbe peer;
    ASSERT_TRUE(peer.Open("kvpeer", 0, 0, 1, 0));
    EXPECT_EQ(1u, peer.FindPorts("^kvpeer:midi_in_1$").size());
    EXPECT_EQ(2u, peer.FindPorts("^Korvalumen:out_").size());
    const int out = MidiOutputFor(peer.MidiIn(1));
    ASSERT_GE(out, 0);
    midi::CMIDIOutDevice midiOut{UINT(out)};
    midiOut.SendMsg(0x403E90);
    EXPECT_TRUE(peer.WaitMidi(1, 1, 30));
    midiOut.Close();
    peer.Close();
    host.Close();
    server.Stop();
}

}  // namespace
