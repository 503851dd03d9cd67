// The direct output path without a stream: PortAudio's error codes and the stream callback.
#include <gtest/gtest.h>
#include <portaudio.h>

#include <vector>

#include "components/io/drivers/DirectSound.h"
#include "platform/win/msgsink.h"
#include "tests/iodevices/fixture.h"

namespace {

// PortAudio's codes name the texts of the table one number lower.
TEST(DirectSoundErrors, PortAudioCodesFindTheirTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {paNoError, "success"},
        {paUnanticipatedHostError, "hError"},
        {paInvalidChannelCount, "Invalid Channel Count"},
        {paInvalidSampleRate, "Invalid Sample Rate"},
        {paInvalidDevice, "Invalid Device Id"},
        {paInvalidFlag, "InvalidFlag"},
        {paSampleFormatNotSupported, "Sample Format Not Supported"},
        {paBadIODeviceCombination, "Bad IO Device Combination"},
        {paInsufficientMemory, "Insufficient Memory"},
        {paBufferTooBig, "Buffer TooBig"},
        {paBufferTooSmall, "Buffer Too Small"},
        {paNullCallback, "Null Callback"},
        {paBadStreamPtr, "Bad Stream Pointer"},
        {paTimedOut, "Timed Out"},
        {paInternalError, "Internal Error"},
        {paDeviceUnavailable, "Device Unavailable"},
    };
    for (const auto& c : cases) {
        // The two steps are tested as a pair, code to table number and number to text, so the
        // table's own numbering does not appear in the test.
        const char* text = CDirectSound::TableText(CDirectSound::ToTableCode(c.code));
        ASSERT_NE(nullptr, text) << c.code;
        EXPECT_STREQ(c.text, text) << c.code;
    }
    // Codes the table does not know add no text.
    for (int code : {int(paNotInitialized), int(paIncompatibleHostApiSpecificStreamInfo), int(paStreamIsStopped), 5})
        EXPECT_EQ(nullptr, CDirectSound::TableText(CDirectSound::ToTableCode(code))) << code;
}

TEST(DirectSoundErrors, TheMessageIsThePrefixFollowedByTheText) {
    kv::MessageSink::SetQuiet(true);
    // The comparison below covers the sink's whole list, so messages from earlier tests have to go
    // first.
    kv::MessageSink::Clear();
    CDirectSound::Error("CDXLMain::InitDirectSound> ", paInvalidSampleRate);
    // This code has no text in the table, so its message ends after the caller's prefix but is
    // still recorded.
    CDirectSound::Error("CDXLMain::InitDirectSound> ", paNotInitialized);
    EXPECT_EQ((std::vector<std::string>{"CDirectSound::Error> CDXLMain::InitDirectSound> Invalid Sample Rate",
                                        "CDirectSound::Error> CDXLMain::InitDirectSound> "}),
              kv::MessageSink::Messages());
}

TEST(DirectSoundStream, WithoutAnOwnerTheCallbackWritesSilence) {
    // The active engine is static and outlives a test. With one set, the callback would not take
    // the path tested here, so the test stops at once.
    ASSERT_EQ(nullptr, CDXLMain::GetActiveSynth());
    // 256 frames of two channels make 512 samples. The pattern is not zero, so the silence must
    // have been written and the input must not have been copied through.
    std::vector<short> out(512, 0x1234);
    std::vector<short> in(512, 0x1234);
    EXPECT_EQ(paContinue, CDXLMain::StreamCallback(in.data(), out.data(), 256, nullptr, 0, nullptr));
    EXPECT_EQ(std::vector<short>(512, 0), out);
    // Without an output buffer there is nothing to fill, yet the callback still has to answer that
    // the stream goes on.
    EXPECT_EQ(paContinue, CDXLMain::StreamCallback(in.data(), nullptr, 256, nullptr, 0, nullptr));
}

TEST(DirectSoundStream, HandingTheOutputToTheSameEngineDoesNothing) {
    devtest::Design d;
    // The result tells whether output started, not whether the engine was taken: it is false here,
    // yet the next line finds the engine active.
    EXPECT_FALSE(CDXLMain::SetActiveSynth(&d.synth));  // nothing to start: no device selected
    EXPECT_EQ(&d.synth, CDXLMain::GetActiveSynth());
    EXPECT_FALSE(CDXLMain::SetActiveSynth(&d.synth));
    EXPECT_FALSE(CDXLMain::IsRunning());
    // Leaves no active engine behind, which is the state the silence test above requires at its
    // start.
    CDXLMain::ReleaseSynth(&d.synth);
    EXPECT_EQ(nullptr, CDXLMain::GetActiveSynth());
}

}  // namespace
