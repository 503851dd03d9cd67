// The driver list and the null driver (no server needed).
#include <gtest/gtest.h>
#include "platform/asio/nulldriver.h"
#include "tests/devices/asiohost.h"
#include "tests/devices/jackserver.h"
#include "tools/jackprobe/jackprobe.h"

using kvtest::TestAsioHost;

namespace {

// Checks the list of ASIO drivers and then the null driver as a host sees it. A test registers a
// configuration under a name, opens it through the one shared TestAsioHost, starts it, and causes
// buffer switches by calling Pump or by leaving them to the driver's own clock; the host's
// counters and buffers then show what happened. Because that host is shared, the fixture resets it
// before a test and closes it afterwards. The driver list test works without the fixture, as it
// opens drivers through the list itself.
class NullDriver : public ::testing::Test {
protected:
    void SetUp() override { TestAsioHost::Get().Reset(); }
    void TearDown() override { TestAsioHost::Get().Close(); }
};

TEST(AsioDriverList, ListsTheBuiltInDriversFirstAndOpensOneAtATime) {
    // Registration has to come before the list is built, since a list keeps the drivers it found
    // at that moment.
    NullAsioDriver::Register("Test Eight", NullAsioConfig());
    AsioDriverList list;
    ASSERT_GE(list.asioGetNumDev(), 3);
    char name[128];
    ASSERT_EQ(0, list.asioGetDriverName(0, name, sizeof name));
    EXPECT_STREQ("JACK", name);
    ASSERT_EQ(0, list.asioGetDriverName(1, name, sizeof name));
    EXPECT_STREQ("Null Audio", name);
    ASSERT_EQ(0, list.asioGetDriverName(int(list.asioGetNumDev()) - 1, name, sizeof name));
    EXPECT_STREQ("Test Eight", name);
    // The name is cut to the caller's buffer.
    char small[5];
    // Five bytes hold four characters and the terminator, so Null Audio comes back as Null, still
    // properly ended.
    ASSERT_EQ(0, list.asioGetDriverName(1, small, sizeof small));
    EXPECT_STREQ("Null", small);
    EXPECT_EQ(DRVERR_DEVICE_NOT_FOUND, list.asioGetDriverName(-1, name, sizeof name));
    EXPECT_EQ(DRVERR_DEVICE_NOT_FOUND, list.asioGetDriverName(int(list.asioGetNumDev()), name, sizeof name));

    IASIO* driver = nullptr;
    ASSERT_EQ(0, list.asioOpenDriver(1, &driver));
    ASSERT_TRUE(driver);
    IASIO* second = nullptr;
    EXPECT_EQ(DRVERR_DEVICE_ALREADY_OPEN, list.asioOpenDriver(1, &second));
    EXPECT_EQ(nullptr, second);
    // Only the number that is open can be closed; number 0 exists but was not opened.
    EXPECT_EQ(DRVERR_DEVICE_NOT_FOUND, list.asioCloseDriver(0));
    EXPECT_EQ(0, list.asioCloseDriver(1));
    EXPECT_EQ(DRVERR_DEVICE_NOT_FOUND, list.asioOpenDriver(99, &driver));
    AsioUnregisterDriver("Test Eight");
    // The older list still counts the driver just unregistered, so a newly built one is shorter by
    // exactly one.
    AsioDriverList after;
    EXPECT_EQ(list.asioGetNumDev() - 1, after.asioGetNumDev());
}

TEST_F(NullDriver, SwitchesAlternateHalvesAndAdvanceThePosition) {
    NullAsioConfig config;
    // With the clock off, switches come only from Pump, which makes the exact counts below
    // possible.
    config.clock = false;
    config.sampleRate = 48000;
    NullAsioDriver::Register("Null Pumped", config);
    TestAsioHost& host = TestAsioHost::Get();
    ASSERT_EQ(ASE_OK, host.Open("Null Pumped", 2, 2));
    NullAsioDriver* d = NullAsioDriver::Current();
    ASSERT_TRUE(d);
    // Pumping a driver that has not started must not reach the host, nor count towards the
    // position checked later.
    d->Pump(3);
    EXPECT_EQ(0, host.switches.load());  // nothing before start
    ASSERT_EQ(ASE_OK, host.driver->start());
    // The host's input reaches its output in the half being processed.
    float* in = static_cast<float*>(host.infos[0].buffers[0]);
    // The first and last frames of a 256-frame half are marked, so a copy that stops short is
    // noticed. The first switch after start uses half 0, and the two inputs come before the
    // outputs, so infos[2] is the first output.
    in[0] = 0.75f;
    in[255] = -0.5f;
    d->Pump(1);
    const float* out = static_cast<const float*>(host.infos[2].buffers[0]);
    EXPECT_EQ(0.75f, out[0]);
    EXPECT_EQ(-0.5f, out[255]);
    EXPECT_EQ(0, host.lastIndex.load());
    d->Pump(1);
    EXPECT_EQ(1, host.lastIndex.load());
    d->Pump(4);
    // One, one and four pumped switches make 6, and at 256 frames each the position becomes 1536.
    EXPECT_EQ(6, host.timeInfoSwitches.load());
    EXPECT_EQ(0, host.badPositions.load());
    ASIOSamples pos;
    ASIOTimeStamp stamp;
    ASSERT_EQ(ASE_OK, host.driver->getSamplePosition(&pos, &stamp));
    EXPECT_EQ(6 * 256, pos);
    ASSERT_EQ(ASE_OK, host.driver->stop());
    d->Pump(2);
    EXPECT_EQ(6, host.switches.load());
}

TEST_F(NullDriver, AHostWithoutTimeInformationGetsPlainSwitches) {
    NullAsioConfig config;
    config.clock = false;
    NullAsioDriver::Register("Null Plain", config);
    TestAsioHost& host = TestAsioHost::Get();
    // False makes the host one that does not take time information, so the driver has to fall back
    // to the plain switch callback; the time information counter must stay at 0.
    host.Reset(false);
    ASSERT_EQ(ASE_OK, host.Open("Null Plain", 1, 1));
    ASSERT_EQ(ASE_OK, host.driver->start());
    NullAsioDriver::Current()->Pump(2);
    EXPECT_EQ(2, host.switches.load());
    EXPECT_EQ(0, host.timeInfoSwitches.load());
}

TEST_F(NullDriver, BufferHalvesHoldTheSampleTypesWidth) {
    const struct {
        ASIOSampleType type;
        long bytes;
    } cases[] = {{ASIOSTInt16LSB, 2}, {ASIOSTInt24LSB, 3}, {ASIOSTInt32LSB, 4},
                 {ASIOSTFloat32LSB, 4}, {ASIOSTFloat64LSB, 8}, {ASIOSTInt16MSB, 2}};
    for (const auto& c : cases) {
        NullAsioConfig config;
        config.clock = false;
        config.sampleType = c.type;
        config.minSize = 64;
        config.maxSize = 2048;
        config.granularity = 64;
        config.outputs = 4;
        // The same name is registered again on each pass, and the new configuration has to replace
        // the old one, or later cases would still see the first sample type.
        NullAsioDriver::Register("Null Typed", config);
        TestAsioHost& host = TestAsioHost::Get();
        host.Reset();
        ASSERT_EQ(ASE_OK, host.Open("Null Typed", 2, 4, 128)) << c.type;
        // The distance between the two halves of a channel shows the sample width: 128 frames of
        // 24-bit samples take 384 bytes.
        for (const ASIOBufferInfo& info : host.infos)
            EXPECT_EQ(128 * c.bytes, static_cast<char*>(info.buffers[1]) - static_cast<char*>(info.buffers[0])) << c.type;
        // Zero initialisation leaves isInput false, so this asks for an output. Channels count
        // from 0 but names from 1, hence Out 4 for channel 3.
        ASIOChannelInfo ci = {};
        ci.channel = 3;
        ASSERT_EQ(ASE_OK, host.driver->getChannelInfo(&ci));
        EXPECT_EQ(c.type, ci.type);
        EXPECT_STREQ("Out 4", ci.name);
    }
}

TEST_F(NullDriver, RefusesWhatItCannotDo) {
    NullAsioConfig config;
    config.clock = false;
    config.minSize = 64;
    config.maxSize = 2048;
    config.inputs = 2;
    config.outputs = 2;
    NullAsioDriver::Register("Null Strict", config);
    TestAsioHost& host = TestAsioHost::Get();
    // 4096 frames is above the configured maximum of 2048. The driver object remains after the
    // failed open, so the following calls can still be made on it.
    EXPECT_EQ(ASE_InvalidMode, host.Open("Null Strict", 2, 2, 4096));
    EXPECT_NE(ASE_OK, host.driver->start());  // no buffers
    // With two outputs the valid channels are 0 and 1, so 2 is the first one out of range.
    ASIOBufferInfo bad = {ASIOFalse, 2, {nullptr, nullptr}};
    EXPECT_EQ(ASE_InvalidParameter, host.driver->createBuffers(&bad, 1, 256, &host.callbacks));
    EXPECT_EQ(ASE_NoClock, host.driver->canSampleRate(0));

    config.initFails = true;
    NullAsioDriver::Register("Null Broken", config);
    host.Reset();
    // A driver whose initialisation failed still answers calls, but only with an error.
    EXPECT_EQ(ASE_NotPresent, host.Open("Null Broken", 2, 2));
    long ins, outs;
    EXPECT_EQ(ASE_NotPresent, host.driver->getChannels(&ins, &outs));
}

TEST_F(NullDriver, PassesOutsideEventsToTheHost) {
    NullAsioConfig config;
    config.clock = false;
    NullAsioDriver::Register("Null Events", config);
    TestAsioHost& host = TestAsioHost::Get();
    ASSERT_EQ(ASE_OK, host.Open("Null Events", 2, 2));
    NullAsioDriver* d = NullAsioDriver::Current();
    d->ChangeSampleRate(96000);
    EXPECT_EQ(1, host.rateChanges.load());
    ASIOSampleRate rate;
    host.driver->getSampleRate(&rate);
    EXPECT_EQ(96000.0, rate);
    // SendMessage hands back the host's own answer: 1 for a reset request it accepted, 2 for the
    // engine version.
    EXPECT_EQ(1, d->SendMessage(kAsioResetRequest, 0));
    EXPECT_EQ(1, host.resets.load());
    EXPECT_EQ(2, d->SendMessage(kAsioEngineVersion, 0));
}

TEST_F(NullDriver, ItsClockSwitchesUntilStopped) {
    NullAsioConfig config;
    config.sampleRate = 48000;
    // Equal limits leave 64 frames as the only size. At 48000 Hz that is a switch about every 1.3
    // ms, so five arrive well within the wait.
    config.minSize = config.maxSize = config.preferredSize = 64;
    NullAsioDriver::Register("Null Clocked", config);
    TestAsioHost& host = TestAsioHost::Get();
    ASSERT_EQ(ASE_OK, host.Open("Null Clocked", 2, 2));
    ASSERT_EQ(ASE_OK, host.driver->start());
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return host.switches.load() >= 5; }));
    ASSERT_EQ(ASE_OK, host.driver->stop());
    // The count is read after stop returns, and it must not move any more: a clock still running
    // at that point would make the second reading differ.
    const long stopped = host.switches.load();
    NullAsioDriver::Current()->Pump(0);
    EXPECT_EQ(stopped, host.switches.load());
    EXPECT_EQ(0, host.badPositions.load());
}

}  // namespace
