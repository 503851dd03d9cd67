// The direct output path: PortAudio itself, through its JACK host API, on the test server.
#include <gtest/gtest.h>
#include <pa_jack.h>
#include <portaudio.h>
#include <cmath>
#include "tests/devices/alloccount.h"
#include "tools/jackprobe/jackprobe.h"

using kvtools::JackProbe;

namespace {

struct Tone {
    double phase = 0;
    double step = 0;
    std::atomic<long> calls{0};
};

// Interleaved 16-bit stereo, as the direct output renders it.
int PlayTone(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
             void* user) {
    kvtest::MarkAudioThread();
    Tone& t = *static_cast<Tone*>(user);
    short* out = static_cast<short*>(output);
    for (unsigned long i = 0; i < frames; i++) {
        const short s = short(std::lround(0.5 * 32767.0 * std::sin(t.phase)));
        out[2 * i] = s;
        out[2 * i + 1] = s;
        t.phase = std::fmod(t.phase + t.step, 2 * M_PI);
    }
    t.calls++;
    return paContinue;
}

TEST(PortAudioJack, ASineReachesJackWithItsPitchAndLevel) {
    ASSERT_EQ(paNoError, PaJack_SetClientName("kvdirect"));
    ASSERT_EQ(paNoError, Pa_Initialize());
    const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    ASSERT_GE(api, 0) << "PortAudio did not find the JACK server";
    const PaDeviceIndex device = Pa_GetHostApiInfo(api)->defaultOutputDevice;
    ASSERT_GE(device, 0);
    EXPECT_EQ(48000.0, Pa_GetDeviceInfo(device)->defaultSampleRate);

    PaStreamParameters out = {device, 2, paInt16, 0.0, nullptr};
    Tone tone;
    tone.step = 2 * M_PI * 1000.0 / 48000.0;
    PaStream* stream = nullptr;
    // JACK runs at the server's rate only; another rate is refused, not resampled.
    EXPECT_EQ(paInvalidSampleRate, Pa_OpenStream(&stream, nullptr, &out, 44100.0, 256, paClipOff, PlayTone, &tone));
    ASSERT_EQ(paNoError, Pa_OpenStream(&stream, nullptr, &out, 48000.0, 256, paClipOff, PlayTone, &tone));
    ASSERT_EQ(paNoError, Pa_StartStream(stream));

    JackProbe recorder;
    ASSERT_TRUE(recorder.Open("kvdirectrec", 2, 0, 0, 0));
    const std::vector<std::string> ports = recorder.FindPorts("^kvdirect:out_");
    ASSERT_EQ(2u, ports.size());
    ASSERT_TRUE(recorder.Connect(ports[0], recorder.AudioIn(1)));
    ASSERT_TRUE(recorder.Connect(ports[1], recorder.AudioIn(2)));
    const long calls = tone.calls.load();
    ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return tone.calls.load() >= calls + 4; }));
    kvtest::ResetAudioThreadAllocations();
    // A quarter of a second, as the other recordings: each is taken whole without an xrun, and a
    // longer one rarely is when the machine is loaded and the client is emulated.
    ASSERT_TRUE(recorder.RecordWithoutXruns(48000 / 4)) << "every recording had an xrun";
    EXPECT_EQ(0, kvtest::AudioThreadAllocations());

    for (int c = 1; c <= 2; c++) {
        const std::vector<float>& got = recorder.Recorded(c);
        int rising = 0;
        double sumSquares = 0;
        float peak = 0;
        for (size_t i = 0; i < got.size(); i++) {
            if (i > 0 && got[i - 1] < 0 && got[i] >= 0) rising++;
            sumSquares += double(got[i]) * got[i];
            peak = std::max(peak, std::fabs(got[i]));
        }
        EXPECT_NEAR(250, rising, 1) << "channel " << c;  // a quarter of a second recorded
        EXPECT_NEAR(0.5, peak, 0.001) << "channel " << c;
        EXPECT_NEAR(0.5 / std::sqrt(2.0), std::sqrt(sumSquares / double(got.size())), 0.001) << "channel " << c;
    }
    EXPECT_EQ(paNoError, Pa_CloseStream(stream));
    EXPECT_EQ(paNoError, Pa_Terminate());
}

}  // namespace
