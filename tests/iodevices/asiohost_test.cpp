// The driver host over null drivers: buffer sizes, channels, the processing passes, the
// sample conversions, driver messages and the command table.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "components/io/drivers/AsioHost.h"
#include "engine/Globals.h"
#include "platform/win/registry.h"
#include "platform/win/msgsink.h"
#include "tests/iodevices/fixture.h"
#include "tools/jackprobe/jackprobe.h"

using devtest::InstallNullDriver;
using devtest::PumpedDriver;
using devtest::Tap;

namespace {

class AsioHostTest : public ::testing::Test {
protected:
    // The host, the message sink and the tap are static, so whatever an earlier test left in them
    // is reset before the test body runs.
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        Tap::Clear();
        CAsioHost::Command(9, 256, nullptr);  // the requested size of every test
    }
    // The host stops before the tap is cleared, as a pass still running would append to the
    // vectors being emptied. Clearing also drops feed, whose lambdas hold references to locals of
    // the finished test body.
    void TearDown() override {
        CAsioHost::Stop();
        Tap::Clear();
    }
    // Starts the driver of that shape with the engine's channel request, the tap in place.
    NullAsioDriver* Start(const char* name, const NullAsioConfig& config, int inputs = 2, int outputs = 32) {
        const int index = InstallNullDriver(name, config);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value and does not
        // compile in a function that has a result.
        EXPECT_GE(index, 0);
        CAsioHost::Start(index, inputs, outputs, nullptr);
        EXPECT_TRUE(CAsioHost::IsStarted());
        Tap::Install();
        return NullAsioDriver::Current();
    }
};

TEST_F(AsioHostTest, BufferSizeStaysOnTheDriversGridElseTakesThePreferredOne) {
    const struct {
        // With sizes from 64 in steps of 64, 256 is three steps up and stays, while 300 lies
        // between 256 and 320 and gives way to the preferred 512.
        long minSize, maxSize, preferred, granularity, requested, expected;
    } cases[] = {
        {64, 2048, 512, 64, 256, 256},   // on the grid
        {64, 2048, 512, 64, 300, 512},   // between two sizes
        {64, 2048, 512, 64, 4096, 512},  // beyond the maximum
        {64, 2048, 512, 0, 256, 512},    // no granularity
        {64, 2048, 512, -1, 256, 512},   // powers of two are not walked
        {256, 256, 256, 64, 128, 256},   // one size only
    };
    for (const auto& c : cases) {
        NullAsioConfig config = PumpedDriver();
        config.minSize = c.minSize;
        config.maxSize = c.maxSize;
        config.preferredSize = c.preferred;
        config.granularity = c.granularity;
        // Replaces the 256 from SetUp. It has to come before Start, which opens the driver with
        // the size settled on.
        CAsioHost::Command(9, int(c.requested), nullptr);
        Start("Null Sizes", config);
        EXPECT_EQ(c.expected, CAsioHost::GetBufferSize()) << c.requested << " on " << c.minSize << ".." << c.maxSize
                                                          << " by " << c.granularity;
        // Here command 9 is a query: the number behind the pointer picks the answer, 1 for the
        // driver's minimum and 3 for its granularity.
        int which = 1;
        EXPECT_EQ(c.minSize, CAsioHost::Command(9, 0, &which));
        which = 3;
        EXPECT_EQ(c.granularity, CAsioHost::Command(9, 0, &which));
        CAsioHost::Stop();
    }
}

// Without a size asked for, the settings store's "ASIO Buffer Size" is the size asked for.
TEST_F(AsioHostTest, TheBufferSizeAskedForComesFromTheSettings) {
    NullAsioConfig config = PumpedDriver();
    config.minSize = 64;
    config.maxSize = 2048;
    config.preferredSize = 512;
    config.granularity = 64;
    const struct {
        DWORD stored;  // 0: the driver's preferred size
        int expected;
    } cases[] = {{128, 128}, {300, 512}, {0, 512}};
    for (const auto& c : cases) {
        // RegCreateKeyExA opens the key if it exists and creates it otherwise, so the test does
        // not depend on settings being there already.
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, g_sSettingsKey.GetString(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegSetValueExA(key, "ASIO Buffer Size", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.stored), 4);
        RegCloseKey(key);
        // The -1 withdraws the 256 that SetUp asked for, so that the stored value decides: 128 is
        // on the grid and is used, 300 is not and falls back to 512.
        CAsioHost::Command(9, -1, nullptr);  // nothing asked for
        Start("Null Settings Size", config);
        EXPECT_EQ(c.expected, CAsioHost::GetBufferSize()) << c.stored;
        CAsioHost::Stop();
    }
}

TEST_F(AsioHostTest, ProcessesTheChannelsTheDriverHasWithTheCounterFromMinusOneBlock) {
    NullAsioDriver* driver = Start("Null Two", PumpedDriver(2, 2), 2, 4);
    ASSERT_TRUE(driver);
    EXPECT_EQ(2, CAsioHost::GetOutputChannelCount());
    EXPECT_EQ("Out 2", std::string(CAsioHost::GetOutputChannelName(1)));
    EXPECT_EQ("In 1", std::string(CAsioHost::GetInputChannelName(0)));
    // A channel index past the end has to give an empty text and not null, because a std::string
    // cannot be built from a null pointer.
    EXPECT_EQ("", std::string(CAsioHost::GetOutputChannelName(7)));
    int seenInputs = 0;
    Tap::feed = [&](float**, int channels, int, long long) { seenInputs = channels; };
    // The counter starts one block below zero and grows by the block length, so three switches of
    // 256 frames report -256, 0 and 256.
    driver->Pump(1);
    EXPECT_EQ(-256, Tap::lastCounter);
    driver->Pump(1);
    EXPECT_EQ(0, Tap::lastCounter);
    driver->Pump(1);
    EXPECT_EQ(256, Tap::lastCounter);
    EXPECT_EQ(2, seenInputs);
    EXPECT_EQ(2u, Tap::outputs.size());  // 4 asked for, 2 there
    EXPECT_EQ(3 * 256, Tap::frames);

    // Stopped, the driver's switches reach nothing.
    CAsioHost::Stop();
    EXPECT_FALSE(CAsioHost::IsStarted());
    EXPECT_EQ(0, CAsioHost::GetOutputChannelCount());
}

TEST_F(AsioHostTest, ProcessesOnTheWorkerThreadWhenTheDriverDoesNot) {
    NullAsioConfig config = PumpedDriver();
    config.directProcess = false;
    NullAsioDriver* driver = Start("Null Later", config);
    std::thread::id processing;
    Tap::feed = [&](float**, int, int, long long) { processing = std::this_thread::get_id(); };
    driver->Pump(1);
    // Pump does not wait for the worker. TapCallback raises frames after feed has run, so reaching
    // 256 means the thread id was taken. The ASSERT matters: a default thread id equals no running
    // thread, and the comparison below would pass even if no pass had run.
    ASSERT_TRUE(kvtools::WaitUntil(30, [] { return Tap::frames >= 256; }));
    EXPECT_NE(std::this_thread::get_id(), processing);
}

TEST_F(AsioHostTest, ConvertsDriverSamplesToFloatsAndBack) {
    struct Case {
        ASIOSampleType type;
        std::vector<BYTE> raw;  // one frame
        float value;
    };
    // Bytes stand least significant first: 00 40 is 0x4000, and 16384 / 32768 is 0.5. The three ff
    // bytes check the sign extension from 24 bits, since they must read as -1 and not as 16777215.
    const Case toFloat[] = {
        {ASIOSTInt16LSB, {0x00, 0x40}, 0.5f},
        {ASIOSTInt16LSB, {0x00, 0x80}, -1.0f},
        {ASIOSTInt24LSB, {0x00, 0x00, 0x40}, 0.5f},
        {ASIOSTInt24LSB, {0x00, 0x00, 0x80}, -1.0f},
        {ASIOSTInt24LSB, {0xff, 0xff, 0xff}, -1.0f / 8388608.0f},
        {ASIOSTInt32LSB, {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {ASIOSTFloat32LSB, {0x00, 0x00, 0x40, 0x3f}, 0.75f},
        {ASIOSTFloat64LSB, {1, 2, 3, 4, 5, 6, 7, 8}, 0.0f},  // no conversion: silence
    };
    for (const Case& c : toFloat) {
        // Starts at a value no case expects, so the type without a conversion passes only if the
        // zero is really written.
        float got = 99.0f;
        CAsioHost::InputToFloat(c.raw.data(), c.type, &got, 1);
        EXPECT_EQ(c.value, got) << "type " << c.type;
    }

    // Output scales by the largest positive value, input by one more. So -1.0 becomes -32767 (01
    // 80), and only a value beyond the range, such as -3.0, reaches -32768 (00 80). A round trip
    // is therefore not exact: 0x4000 reads as 0.5, which goes out as 0x3fff.
    const Case fromFloat[] = {
        {ASIOSTInt16LSB, {0xff, 0x7f}, 1.0f},
        {ASIOSTInt16LSB, {0x01, 0x80}, -1.0f},  // -32767: truncated toward zero
        {ASIOSTInt16LSB, {0xff, 0x3f}, 0.5f},   // 16383.74 -> 16383
        {ASIOSTInt16LSB, {0xff, 0x7f}, 3.0f},   // beyond the range: held at its end
        {ASIOSTInt16LSB, {0x00, 0x80}, -3.0f},
        {ASIOSTInt24LSB, {0xff, 0xff, 0x7f}, 1.0f},
        {ASIOSTInt24LSB, {0x01, 0x00, 0x80}, -1.0f},
        {ASIOSTInt24LSB, {0x00, 0x00, 0x80}, -9.0f},
        {ASIOSTInt32LSB, {0xff, 0xff, 0xff, 0x7f}, 1.0f},
        {ASIOSTInt32LSB, {0x01, 0x00, 0x00, 0x80}, -1.0f},
        {ASIOSTInt32LSB, {0xff, 0xff, 0xff, 0x7f}, 1e9f},
        {ASIOSTFloat32LSB, {0x00, 0x00, 0x40, 0x3f}, 0.75f},
    };
    for (const Case& c : fromFloat) {
        // The buffer holds exactly one frame, filled with a pattern, so a byte the conversion
        // leaves out shows up in the comparison.
        std::vector<BYTE> got(c.raw.size(), 0xAB);
        CAsioHost::FloatToOutput(&c.value, c.type, got.data(), 1);
        EXPECT_EQ(c.raw, got) << "type " << c.type << " value " << c.value;
    }

    // Types without a conversion get silence of their width; undefined ones stay untouched.
    const struct {
        ASIOSampleType type;
        // Bytes per sample that must turn to zero; 0 means the buffer keeps its pattern.
        size_t zeroed;
    } widths[] = {{0, 2}, {1, 3}, {2, 4}, {4, 8}, {8, 4}, {11, 4}, {20, 8}, {24, 4}, {27, 4},
                  {5, 0}, {7, 0}, {12, 0}, {15, 0}, {21, 0}, {23, 0}, {28, 0}, {-1, 0}};
    for (const auto& w : widths) {
        // The widest type takes 2 * 8 = 16 bytes, so at least 8 pattern bytes remain to show a
        // write past the end.
        std::vector<BYTE> got(24, 0xAB);
        // The samples are not zero, so silence in the output cannot have come from the input.
        const float two[2] = {0.5f, 0.5f};
        CAsioHost::FloatToOutput(two, w.type, got.data(), 2);
        size_t zeros = 0;
        while (zeros < got.size() && got[zeros] == 0) zeros++;
        // For a width of 3, two frames make 6 zero bytes, and byte 6 must still hold the pattern.
        EXPECT_EQ(2 * w.zeroed, zeros) << "type " << w.type;
        EXPECT_EQ(0xAB, got[2 * w.zeroed]) << "type " << w.type;
    }
}

TEST_F(AsioHostTest, AnswersDriverMessages) {
    // The rows with selector 1 agree with the rows for the selectors they name in value: 2, 5, 6
    // and 7 get 1 and have a nonzero answer of their own, 4 and 8 get 0 in both places. A change
    // to one side needs the matching change on the other.
    const struct {
        long selector, value, answer;
    } cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 4, 0}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}, {1, 8, 0},
                 {2, 0, 2}, {5, 0, 1}, {6, 0, 1}, {7, 0, 1}, {4, 0, 0}, {8, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.answer, CAsioHost::AsioMessage(c.selector, c.value, nullptr, nullptr))
            << c.selector << ", " << c.value;
}

TEST_F(AsioHostTest, CommandTableWithoutADriver) {
    char text[128];
    const int drivers = CAsioHost::Command(7, 0, nullptr);
    ASSERT_GE(drivers, 2);  // the JACK driver and the null driver come with the library
    EXPECT_EQ(0, CAsioHost::Command(8, 0, text));
    EXPECT_STREQ("JACK", text);
    // Valid indices run from 0 to drivers - 1, so the count itself is the first one out of range.
    // The text is filled in on failure too.
    EXPECT_EQ(-1, CAsioHost::Command(8, drivers, text));
    EXPECT_STREQ("Out Of Range", text);
    EXPECT_EQ(-1, CAsioHost::Command(8, -3, text));

    // Both start at a value other than 0, so the checks prove that the command writes zeros when
    // no driver is open.
    int ins = 7, outs = 7;
    EXPECT_EQ(-1, CAsioHost::Command(13, int(reinterpret_cast<intptr_t>(&ins)), &outs));
    EXPECT_EQ(0, ins);
    EXPECT_EQ(0, outs);
    // Makes the text non-empty first, so an untouched buffer would fail the check.
    text[0] = 'x';
    CAsioHost::Command(14, 0, text);
    EXPECT_STREQ("", text);

    // Emptied here so that the message found below can only come from command 6.
    kv::MessageSink::Clear();
    EXPECT_EQ(drivers, CAsioHost::Command(6, 0, nullptr));
    EXPECT_TRUE(devtest::Said("No driver open"));
    float rate = 0;
    CAsioHost::Command(10, 0, &rate);
    EXPECT_GT(rate, 0.0f);
}

TEST_F(AsioHostTest, ADriverThatFailsToStartLeavesNothingRunning) {
    NullAsioConfig config = PumpedDriver();
    config.initFails = true;
    const int index = InstallNullDriver("Null Broken", config);
    // Calls the host directly, because the fixture's Start expects the driver to be running
    // afterwards.
    CAsioHost::Start(index, 2, 32, nullptr);
    EXPECT_FALSE(CAsioHost::IsStarted());
    // Loaded and started are separate states, and a failed init must undo both: the driver object
    // may not stay behind.
    EXPECT_FALSE(CAsioHost::IsLoaded());
    EXPECT_TRUE(kv::MessageSink::Messages().empty());  // creation and init failures say nothing
    CAsioHost::Start(-5, 2, 32, nullptr);
    EXPECT_FALSE(CAsioHost::IsStarted());
}

// A reset request lets the driver go (on a thread of its own); the next start opens it afresh.
TEST_F(AsioHostTest, AResetRequestDropsTheDriverAndTheNextStartOpensItAgain) {
    NullAsioDriver* first = Start("Null Reset", PumpedDriver());
    EXPECT_EQ(1, first->SendMessage(kAsioResetRequest, 0));
    // The request is answered before the driver is gone, since the release runs on another thread,
    // hence the wait. The test makes no further use of first, which belongs to the driver being
    // dropped.
    ASSERT_TRUE(kvtools::WaitUntil(30, [] { return !CAsioHost::IsLoaded(); }));
    EXPECT_FALSE(CAsioHost::IsStarted());
    NullAsioDriver* second = Start("Null Reset", PumpedDriver());
    ASSERT_TRUE(second);
    // The first driver was never pumped, so the tap still stood at 0 and two switches of 256
    // frames make 512. Start also put the tap in place again for the new driver.
    second->Pump(2);
    EXPECT_EQ(512, Tap::frames);
}

}  // namespace
