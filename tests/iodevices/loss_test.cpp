// The device components when their JACK server dies mid-stream (the tests start, kill and
// restart servers of their own, by process id): a message, no crash or hang, the design goes
// on, and both paths play again on the next open.
#include <gtest/gtest.h>

#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/AudioOutputs.h"
#include "components/io/drivers/DirectSound.h"
#include "platform/win/msgsink.h"
#include "tests/devices/jackserver.h"
#include "tests/iodevices/fixture.h"
#include "tools/jackprobe/jackprobe.h"

using devtest::Design;
using kvtools::JackProbe;

namespace {

const short kAsioOut = 160, kDirectSoundOut = 169;

class Loss : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
};

// What a quarter second of our client's output 1 held: its peak and its cycles.
struct Heard {
    float peak = -1;
    int cycles = 0;
};

Heard Listen(const char* pattern) {
    Heard heard;
    JackProbe recorder;
    if (!recorder.Open("kvlistener", 1, 0, 0, 0)) return heard;
    const std::vector<std::string> ports = recorder.FindPorts(pattern);
    if (ports.size() != 1 || !recorder.Connect(ports[0], recorder.AudioIn(1))) return heard;
    if (!recorder.RecordWithoutXruns(48000 / 4)) return heard;
    heard.peak = devtest::Peak(recorder.Recorded(1));
    heard.cycles = devtest::RisingCrossings(recorder.Recorded(1));
    return heard;
}

// The design's sine heard from the client: note 69 (440 Hz) at 0.5, at the rate of the server
// (110 cycles in the quarter second).
void ExpectToHearTheSine(const char* client) {
    const Heard heard = Listen(client);
    EXPECT_NEAR(0.5f, heard.peak, 0.001f) << client;
    EXPECT_NEAR(110, heard.cycles, 1) << client;
}

TEST_F(Loss, TheDriverPathSaysSoAndPlaysAgainOnTheNextOpen) {
    kvtest::JackServer server("kvkill-comp");
    ASSERT_TRUE(server.Start());
    kvtest::ScopedJackServerName use(server.Name());
    Design d;
    auto* out = d.Add<CInstASIOOut>(kAsioOut, 30, 2);
    const int jack = devtest::ItemNamed(out, "JACK");
    out->ToggleItem(jack);
    ASSERT_TRUE(CAsioHost::IsStarted());
    devtest::SineInto(d, out, "69", "0.5");
    d.synth.Recompile(1);
    ExpectToHearTheSine("^Korvalumen:out_1$");

    server.Kill();
    EXPECT_TRUE(kvtest::WaitUntil(30, [] { return devtest::Said("The JACK server stopped"); }));
    EXPECT_TRUE(kvtest::WaitUntil(30, [] { return !CAsioHost::IsLoaded(); }));  // let go of
    d.synth.Recompile(1);  // the design goes on
    EXPECT_TRUE(out->IsCompiled());

    // Opened again while the server is still away: its message, nothing runs.
    kv::MessageSink::Clear();
    out->ToggleItem(jack);
    out->ToggleItem(jack);
    EXPECT_TRUE(devtest::Said("No JACK server is running"));
    EXPECT_FALSE(CAsioHost::IsStarted());

    // The server back: the next open plays.
    ASSERT_TRUE(server.Start());
    out->ToggleItem(jack);
    out->ToggleItem(jack);
    ASSERT_TRUE(CAsioHost::IsStarted());
    d.synth.Recompile(1);
    ExpectToHearTheSine("^Korvalumen:out_1$");
    CAsioHost::Stop();
    server.Stop();
}

// The direct output's server dies: a message, the window thread goes on (stopping returns
// although PortAudio cannot close the stream), the design keeps compiling, and the next open
// plays again, on a fresh copy of PortAudio whose JACK client has a name of its own. Twice, and
// once more when no fresh copy can be loaded: the open then fails with its message.
TEST_F(Loss, TheDirectOutputSaysSoAndPlaysAgainOnTheNextOpen) {
    kvtest::JackServer server("kvkill-comp");
    ASSERT_TRUE(server.Start());
    kvtest::ScopedJackServerName use(server.Name());
    Design d;
    auto* out = d.Add<CInstDirectSoundOut>(kDirectSoundOut, 30, 2);
    devtest::SineInto(d, out, "69", "0.5");
    CDXLMain::SetActiveSynth(&d.synth);
    const int system = devtest::ItemNamed(out, "system");
    ASSERT_GE(system, 0);
    out->ToggleItem(system);
    ASSERT_TRUE(CDXLMain::IsRunning());
    ExpectToHearTheSine("^Korvalumen Direct:out_0$");

    auto lose = [&] {
        kv::MessageSink::Clear();
        server.Kill();
        EXPECT_TRUE(kvtest::WaitUntil(30, [] { return devtest::Said("lost its device"); }));
        out->ToggleItem(system);  // stops
        EXPECT_FALSE(CDXLMain::IsRunning());
    };
    lose();
    d.synth.Recompile(1);
    out->Compile();
    short samples[64];
    out->RenderInt16(64, samples);

    for (const char* client : {"^Korvalumen Direct 2:out_0$", "^Korvalumen Direct 3:out_0$"}) {
        ASSERT_TRUE(server.Start());
        kv::MessageSink::Clear();
        out->ToggleItem(system);
        ASSERT_TRUE(CDXLMain::IsRunning()) << client;
        EXPECT_FALSE(devtest::Said("CDirectSound::Error>"));
        d.synth.Recompile(1);
        ExpectToHearTheSine(client);
        lose();
    }

    CDXLMain::SetReloadLibrary("libkv-no-such-library.so");
    ASSERT_TRUE(server.Start());
    kv::MessageSink::Clear();
    out->ToggleItem(system);
    EXPECT_FALSE(CDXLMain::IsRunning());
    EXPECT_TRUE(devtest::Said("cannot load its audio system again"));
    EXPECT_TRUE(devtest::Said("CDirectSound::Error> CDXLMain::InitDirectSound> Device Unavailable"));
    CDXLMain::SetReloadLibrary(nullptr);
    out->ToggleItem(system);
    out->ToggleItem(system);
    ASSERT_TRUE(CDXLMain::IsRunning());
    ExpectToHearTheSine("^Korvalumen Direct 4:out_0$");
    out->ToggleItem(system);
    CDXLMain::SetActiveSynth(nullptr);
    server.Stop();
}

}  // namespace
