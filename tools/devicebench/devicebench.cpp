// Round trip and xruns of the JACK audio driver (a tool, not a test): a probe client sends
// an impulse every second into the driver's input 1, the host passes input to output, and
// the probe records output 1. Prints the measured loop, the driver's reported latencies and
// the xruns over the run. Usage: kv_devicebench [seconds] (run it under a JACK server, for
// example tests/devices/with-jackd.sh build/tools/devicebench/kv_devicebench 60).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/asio/asiolist.h"
#include "platform/win/msgsink.h"
#include "tools/cli/cli.h"
#include "tools/jackprobe/jackprobe.h"

namespace {
// Inputs 1 and 2 are at 0 and 1, outputs 1 and 2 at 2 and 3. Pass relies on that order, so change
// both together.
std::vector<ASIOBufferInfo> g_infos;
// Frames in one buffer; set before the callbacks are handed over, because Pass sizes its copies by
// it.
long g_size = 0;
// Atomic, as main reads it while the driver's callbacks count it up.
std::atomic<long> g_switches{0};

// The index picks the half of the double buffer that is due. Input and output use the same half,
// so the host adds no buffer of delay of its own. The sizes assume float samples: 256 frames are
// 1024 bytes.
void Pass(long index) {
    std::memcpy(g_infos[2].buffers[index], g_infos[0].buffers[index], size_t(g_size) * sizeof(float));
    std::memcpy(g_infos[3].buffers[index], g_infos[1].buffers[index], size_t(g_size) * sizeof(float));
    g_switches++;
}
void OnSwitch(long index, ASIOBool) { Pass(index); }
void OnRate(ASIOSampleRate) {}
// Tells the driver that the host speaks ASIO 2; the 0 for other selectors means not supported.
long OnMessage(long selector, long, void*, double*) { return selector == kAsioEngineVersion ? 2 : 0; }

int Fail(const char* message) {
    fprintf(stderr, "kv_devicebench: %s\n", message);
    return kvcli::kExitOutput;
}
}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    kvcli::Args args("kv_devicebench",
                     "usage: kv_devicebench [SECONDS]\n"
                     "  records the loop through the JACK driver for SECONDS (1 to 3600, default 60) under a\n"
                     "  running JACK server, e.g. tests/devices/with-jackd.sh build/tools/devicebench/kv_devicebench 60\n");
    args.PositionalInt("seconds", &seconds, 1, 3600);
    const int parsed = args.Parse(argc, argv);
    // A negative result means go on; otherwise it is the exit code to end with.
    if (parsed >= 0) return parsed;
    std::string reason;
    if (!kvtools::JackServerRuns(reason)) return args.Fail(kvcli::kExitInput, "%s", reason.c_str());
    kv::MessageSink::SetQuiet(false);
    AsioDriverList list;
    IASIO* driver = nullptr;
    if (list.asioOpenDriver(0, &driver) != 0 || !driver->init(nullptr)) {
        return Fail("the JACK driver does not open");
    }
    long minSize, maxSize, preferred, granularity;
    driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity);
    g_size = preferred;
    g_infos = {{ASIOTrue, 0, {}}, {ASIOTrue, 1, {}}, {ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
    ASIOCallbacks callbacks = {OnSwitch, OnRate, OnMessage, nullptr};
    if (driver->createBuffers(g_infos.data(), 4, g_size, &callbacks) != ASE_OK || driver->start() != ASE_OK) {
        return Fail("the driver does not start");
    }
    kvtools::JackProbe probe;
    std::string error;
    if (!probe.Open("kvbench", 1, 1, 0, 0, &error)) {
        return Fail(error.c_str());
    }
    const uint32_t rate = probe.SampleRate();
    probe.SetImpulses(1, rate);
    std::vector<std::string> in = probe.FindPorts("^Korvalumen[^:]*:in_1$");
    std::vector<std::string> out = probe.FindPorts("^Korvalumen[^:]*:out_1$");
    // Exactly one match is required on each side, so a second running instance of the driver ends
    // the run instead of leaving it unclear which one is measured.
    if (in.size() != 1 || out.size() != 1 || !probe.Connect(probe.AudioOut(1), in[0]) ||
        !probe.Connect(out[0], probe.AudioIn(1))) {
        return Fail("the driver's ports are not there");
    }
    kvtest::WaitUntil(10, [] { return g_switches.load() > 8; });
    // Both baselines are taken after the wait, so xruns and switches from starting and connecting
    // stay out of the differences below.
    const int xrunsBefore = probe.Xruns();
    const long switchesBefore = g_switches.load();
    if (!kvtools::RecordTelling(probe, size_t(seconds) * rate, seconds, "kv_devicebench"))
        return Fail("the recording did not finish");
    const int xruns = probe.Xruns() - xrunsBefore;
    const long switches = g_switches.load() - switchesBefore;
    const std::vector<float>& got = probe.Recorded(1);
    long impulses = 0, minLoop = 0, maxLoop = 0;
    // Pass copies samples bit for bit, so the comparison is exact; a sample at another level is
    // not counted as an impulse.
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] == 1.0f) {
            // Distance to the nearest emitted impulse (emitted on every multiple of rate).
            const long phase = long((probe.RecordingStart() + uint32_t(i)) % rate);
            // Turns the phase into a signed distance. At 48000 Hz a phase of 1024 stays 1024,
            // while 47990 becomes -10. A loop longer than half a second would therefore show as
            // negative.
            const long loop = phase > long(rate) / 2 ? phase - long(rate) : phase;
            // The first impulse sets both bounds, since their initial 0 would otherwise pass for a
            // measured minimum.
            minLoop = impulses == 0 ? loop : std::min(minLoop, loop);
            maxLoop = impulses == 0 ? loop : std::max(maxLoop, loop);
            impulses++;
        }
    long inLatency = 0, outLatency = 0;
    driver->getLatencies(&inLatency, &outLatency);
    printf("JACK driver, %u Hz, %ld frames, %d s\n", rate, g_size, seconds);
    // Integer division rounds the expectation down: 60 s at 48000 Hz in 1024 frames gives 2812,
    // not 2812.5.
    printf("buffer switches: %ld (expected about %ld)\n", switches, long(seconds) * long(rate) / g_size);
    printf("xruns: %d\n", xruns);
    printf("impulses back: %ld of about %d; loop through the driver: %ld..%ld frames (%.2f ms)\n", impulses, seconds,
           minLoop, maxLoop, 1000.0 * double(maxLoop) / rate);
    // The probe is wired port to port and does not touch the hardware, so the reported latencies
    // are added to its longest loop. With 256 in, 512 out and a loop of 1024 that is 1792 frames,
    // or 37.33 ms at 48000 Hz.
    printf("reported latency: input %ld, output %ld frames; round trip through the hardware: %ld frames (%.2f ms)\n",
           inLatency, outLatency, inLatency + outLatency + maxLoop,
           1000.0 * double(inLatency + outLatency + maxLoop) / rate);
    // Stopped first, because Pass uses the buffers for as long as switches arrive.
    driver->stop();
    driver->disposeBuffers();
    return 0;
}
