// The audio driver over a real JACK server (the test command starts one with the dummy
// back-end at 48000 Hz and 256 frames).
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include "platform/win/msgsink.h"
#include "tests/devices/alloccount.h"
#include "tests/devices/asiohost.h"
#include "tests/devices/jackserver.h"
#include "tools/jackprobe/jackprobe.h"

using kvtest::TestAsioHost;
using kvtools::JackProbe;

namespace {

bool SaidSomething(const char* part) {
    for (const std::string& m : kv::MessageSink::Messages())
        if (m.find(part) != std::string::npos) return true;
    return false;
}

// The port of our driver client whose short name is given.
std::string OwnPort(const JackProbe& probe, const char* shortName) {
    std::vector<std::string> ports = probe.FindPorts((std::string("^Korvalumen[^:]*:") + shortName + "$").c_str());
    return ports.size() == 1 ? ports[0] : std::string();
}

class JackDriver : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        TestAsioHost::Get().Reset();
    }
    void TearDown() override { TestAsioHost::Get().Close(); }
};

TEST_F(JackDriver, ReportsTheServersShape) {
    TestAsioHost& host = TestAsioHost::Get();
    ASSERT_EQ(ASE_OK, host.Open("JACK", 2, 2));
    IASIO* d = host.driver;
    long ins = 0, outs = 0;
    ASSERT_EQ(ASE_OK, d->getChannels(&ins, &outs));
    EXPECT_EQ(2, ins);  // the dummy back-end's two capture and two playback ports
    EXPECT_EQ(2, outs);
    long minSize, maxSize, preferred, granularity;
    ASSERT_EQ(ASE_OK, d->getBufferSize(&minSize, &maxSize, &preferred, &granularity));
    EXPECT_EQ(256, minSize);
    EXPECT_EQ(256, maxSize);
    EXPECT_EQ(256, preferred);
    EXPECT_EQ(0, granularity);
    ASIOSampleRate rate = 0;
    ASSERT_EQ(ASE_OK, d->getSampleRate(&rate));
    EXPECT_EQ(48000.0, rate);
    // The rate is the server's: another one is refused and the rate stays.
    EXPECT_EQ(ASE_NoClock, d->setSampleRate(44100.0));
    EXPECT_EQ(ASE_OK, d->setSampleRate(48000.0));

    ASIOChannelInfo info = {};
    info.channel = 1;
    info.isInput = ASIOFalse;
    ASSERT_EQ(ASE_OK, d->getChannelInfo(&info));
    EXPECT_EQ(ASIOSTFloat32LSB, info.type);
    EXPECT_EQ(ASIOTrue, info.isActive);
    EXPECT_STREQ("out_2", info.name);
    info.channel = 2;
    EXPECT_EQ(ASE_InvalidParameter, d->getChannelInfo(&info));

    // Before start a channel reports the latency of the physical port it will be joined to.
    long inLatency = -1, outLatency = -1;
    ASSERT_EQ(ASE_OK, d->getLatencies(&inLatency, &outLatency));
    EXPECT_EQ(256, inLatency);
    EXPECT_EQ(256, outLatency);  // the test server runs synchronously: playback one period on
}

TEST_F(JackDriver, RefusesABufferSizeOtherThanTheServers) {
    TestAsioHost& host = TestAsioHost::Get();
    EXPECT_EQ(ASE_InvalidMode, host.Open("JACK", 2, 2, 512));
    ASSERT_TRUE(host.driver);
    // Channels outside the driver's are refused before anything is made.
    ASIOBufferInfo bad = {ASIOTrue, 5, {nullptr, nullptr}};
    EXPECT_EQ(ASE_InvalidParameter, host.driver->createBuffers(&bad, 1, 256, &host.callbacks));
    EXPECT_EQ(ASE_InvalidMode, host.driver->start());
}

// Two inputs pass to two outputs through the host: a player feeds our inputs, a recorder
// listens to our outputs, and the recorder hears the player's own samples in the same frame.
TEST_F(JackDriver, PassesInputToOutputWithTheReportedLatency) {
    JackProbe player, recorder;
    ASSERT_TRUE(player.Open("kvplayer", 0, 2, 0, 0));
    ASSERT_TRUE(recorder.Open("kvrecorder", 2, 0, 0, 0));
    const double freq[2] = {440.0, 1000.0};
    const float amp[2] = {0.5f, 0.25f};
    player.SetSine(1, freq[0], amp[0]);
    player.SetSine(2, freq[1], amp[1]);

    TestAsioHost& host = TestAsioHost::Get();
    ASSERT_EQ(ASE_OK, host.Open("JACK", 2, 2));
    ASSERT_EQ(ASE_OK, host.driver->start());
    for (int k = 1; k <= 2; k++) {
        const std::string in = OwnPort(player, ("in_" + std::to_string(k)).c_str());
        const std::string out = OwnPort(player, ("out_" + std::to_string(k)).c_str());
        ASSERT_FALSE(in.empty());
        ASSERT_FALSE(out.empty());
        ASSERT_TRUE(player.Connect(player.AudioOut(k), in));
        ASSERT_TRUE(recorder.Connect(out, recorder.AudioIn(k)));
    }
    // Started, a channel reports the latency of the ports it is connected to: the physical
    // ones (the player adds none).
    long inLatency = -1, outLatency = -1;
    ASSERT_EQ(ASE_OK, host.driver->getLatencies(&inLatency, &outLatency));
    EXPECT_EQ(256, inLatency);
    EXPECT_EQ(256, outLatency);

    const long after = host.switches.load();
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return host.switches.load() >= after + 4; }));
    kvtest::ResetAudioThreadAllocations();
    ASSERT_TRUE(recorder.RecordWithoutXruns(48000 / 4)) << "every recording had an xrun";
    const uint32_t start = recorder.RecordingStart();
    for (int k = 0; k < 2; k++) {
        const std::vector<float>& got = recorder.Recorded(k + 1);
        size_t wrong = 0;
        for (size_t i = 0; i < got.size(); i++)
            if (got[i] != JackProbe::SineSample(freq[k], amp[k], start + uint32_t(i), 48000)) wrong++;
        EXPECT_EQ(0u, wrong) << "channel " << k + 1;
    }
    EXPECT_EQ(0, kvtest::AudioThreadAllocations());
    EXPECT_GT(host.timeInfoSwitches.load(), 0);  // the host said it takes time information
    EXPECT_EQ(0, host.badPositions.load());
}

TEST_F(JackDriver, StopEndsTheSwitchesAndStartResumesThem) {
    TestAsioHost& host = TestAsioHost::Get();
    ASSERT_EQ(ASE_OK, host.Open("JACK", 2, 2));
    ASSERT_EQ(ASE_OK, host.driver->start());
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return host.switches.load() >= 3; }));
    ASSERT_EQ(ASE_OK, host.driver->stop());
    const long stopped = host.switches.load();
    ASIOSamples pos;
    ASIOTimeStamp stamp;
    EXPECT_EQ(ASE_SPNotAdvancing, host.driver->getSamplePosition(&pos, &stamp));
    // Another client keeps the server's clock going; ours stays silent meanwhile.
    JackProbe other;
    ASSERT_TRUE(other.Open("kvclock", 0, 0, 0, 0));
    const uint32_t t0 = other.FrameTime();
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return other.FrameTime() - t0 >= 4 * 256; }));
    EXPECT_EQ(stopped, host.switches.load());
    ASSERT_EQ(ASE_OK, host.driver->start());
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return host.switches.load() >= stopped + 3; }));
    ASSERT_EQ(ASE_OK, host.driver->getSamplePosition(&pos, &stamp));
    EXPECT_EQ(0, pos % 256);
}

TEST_F(JackDriver, WithoutAServerInitFailsWithAMessage) {
    kvtest::ScopedJackServerName none(kvtest::AbsentServerName());
    TestAsioHost& host = TestAsioHost::Get();
    EXPECT_EQ(ASE_NotPresent, host.Open("JACK", 2, 2));
    ASSERT_TRUE(host.driver);
    char error[124] = {};
    host.driver->getErrorMessage(error);
    EXPECT_STRNE("", error);
    EXPECT_TRUE(SaidSomething("No JACK server is running"));
    long ins, outs;
    EXPECT_EQ(ASE_NotPresent, host.driver->getChannels(&ins, &outs));
    EXPECT_EQ(ASE_NotPresent, host.driver->start());
}

// The server dies while the driver runs: a message, a reset request to the host, no crash
// or hang when the host then stops and closes; once a server runs again a new open works.
TEST_F(JackDriver, ServerKilledMidStreamThenOpenAgain) {
    kvtest::JackServer server("kvkill-audio");
    ASSERT_TRUE(server.Start());
    kvtest::ScopedJackServerName use(server.Name());
    TestAsioHost& host = TestAsioHost::Get();
    ASSERT_EQ(ASE_OK, host.Open("JACK", 2, 2));
    ASSERT_EQ(ASE_OK, host.driver->start());
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return host.switches.load() >= 3; }));

    server.Kill();
    EXPECT_TRUE(kvtest::WaitUntil(30, [] { return SaidSomething("The JACK server stopped"); }));
    EXPECT_TRUE(kvtest::WaitUntil(30, [&] { return host.resets.load() >= 1; }));
    EXPECT_EQ(ASE_OK, host.driver->stop());
    host.Close();

    kv::MessageSink::Clear();
    ASSERT_TRUE(server.Start());
    host.Reset();
    ASSERT_EQ(ASE_OK, host.Open("JACK", 2, 2));
    ASSERT_EQ(ASE_OK, host.driver->start());
    EXPECT_TRUE(kvtest::WaitUntil(30, [&] { return host.switches.load() >= 3; }));
    host.Close();
    server.Stop();
}

}  // namespace
