// Round trip and xruns through the device components (a tool, not a test). The driver path: a
// design whose ASIO In passes the JACK driver's inputs to ASIO Out; a probe client sends an
// impulse every second into input 1 and records output 1. The direct path: a design that plays
// a sine through Direct Sound Out, PortAudio's JACK host API. Prints, for each, the xruns over
// the run and the blocks rendered as silence because the engine mutex stayed busy; for the
// driver path also the loop through the design and the latencies the driver reports.
//
// Usage: kv_componentbench [seconds] (run it under a JACK server, for example
// tests/devices/with-jackd.sh build/tools/componentbench/kv_componentbench 60); it prints how
// far the recordings are on stderr.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/AsioIn.h"
#include "components/io/drivers/AudioOutputs.h"
#include "components/io/drivers/AudioThreadLock.h"
#include "components/io/drivers/DirectSound.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "tools/cli/cli.h"
#include "tools/jackprobe/jackprobe.h"

namespace {

const short kFloat = 11, kSine = 33, kPitchToFreq = 35, kMultiply = 20;
const short kAsioIn = 158, kAsioOut = 160, kDirectSoundOut = 169;

CInstBase* Add(CSynth& synth, short type) {
    CInstBase* c = CreateComponent(&synth, synth.m_pRootModule, type, 2, 2);
    if (c) synth.m_pRootModule->GetSchematic()->AddComponent(c);
    return c;
}

void Connect(CSynth& synth, CInstBase* from, int out, CInstBase* to, int in) {
    CInstCustom* root = synth.m_pRootModule;
    root->CreateLink(from, to, out, in);
    CLink* link = root->GetSchematic()->GetLinkAt(root->GetSchematic()->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

int Item(CInstSelectorBase* list, const char* name) {
    for (int i = 0; i < list->GetItemCount(); i++)
        if (list->m_items.GetAt(i) == name) return i;
    return -1;
}

// Records the run, telling on stderr every ten seconds how far it is.
bool Record(kvtools::JackProbe& probe, size_t frames, int seconds, const char* path) {
    const uint32_t t0 = probe.FrameTime();
    kvtest::WaitUntil(10, [&] { return probe.FrameTime() - t0 > 8 * probe.BufferSize(); });
    return kvtools::RecordTelling(probe, frames, seconds, std::string("kv_componentbench: ") + path);
}

int Fail(const char* message) {
    fprintf(stderr, "kv_componentbench: %s\n", message);
    return kvcli::kExitOutput;
}

int DriverPath(int seconds) {
    CSynth synth;
    auto* in = dynamic_cast<CInstASIOIn*>(Add(synth, kAsioIn));
    auto* out = dynamic_cast<CInstASIOOut*>(Add(synth, kAsioOut));
    if (!in || !out || Item(out, "JACK") < 0) {
        return Fail("no ASIO components or no JACK driver");
    }
    out->ToggleItem(Item(out, "JACK"));
    if (!CAsioHost::IsStarted() || in->GetOutputCount() < 1 || out->GetInputCount() < 1) {
        return Fail("the JACK driver does not start");
    }
    Connect(synth, in, 0, out, 0);
    synth.Recompile(1);

    kvtools::JackProbe probe;
    std::string error;
    if (!probe.Open("kvcomponentbench", 1, 1, 0, 0, &error)) {
        return Fail(error.c_str());
    }
    const uint32_t rate = probe.SampleRate();
    probe.SetImpulses(1, rate);
    const std::vector<std::string> ins = probe.FindPorts("^Korvalumen[^:]*:in_1$");
    const std::vector<std::string> outs = probe.FindPorts("^Korvalumen[^:]*:out_1$");
    if (ins.size() != 1 || outs.size() != 1 || !probe.Connect(probe.AudioOut(1), ins[0]) ||
        !probe.Connect(outs[0], probe.AudioIn(1))) {
        return Fail("the driver's ports are not there");
    }
    const int xrunsBefore = probe.Xruns();
    const long skippedBefore = CAudioThreadLock::SkippedBlocks();
    if (!Record(probe, size_t(seconds) * rate, seconds, "driver path")) return Fail("the recording did not finish");
    const std::vector<float>& got = probe.Recorded(1);
    long impulses = 0, minLoop = 0, maxLoop = 0;
    std::map<long, int> loops;
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] == 1.0f) {
            const long phase = long((probe.RecordingStart() + uint32_t(i)) % rate);
            const long loop = phase > long(rate) / 2 ? phase - long(rate) : phase;
            minLoop = impulses == 0 ? loop : std::min(minLoop, loop);
            maxLoop = impulses == 0 ? loop : std::max(maxLoop, loop);
            loops[loop]++;
            impulses++;
        }
    long usual = 0;
    int usualCount = 0;
    for (const auto& l : loops)
        if (l.second > usualCount) {
            usual = l.first;
            usualCount = l.second;
        }
    const long inLatency = CAsioHost::GetInputLatency(), outLatency = CAsioHost::GetOutputLatency();
    printf("driver path (ASIO In -> design -> ASIO Out on the JACK driver), %u Hz, %d frames, %d s\n", rate,
           CAsioHost::GetBufferSize(), seconds);
    printf("  xruns: %d; blocks rendered silent for a busy engine mutex: %ld\n", probe.Xruns() - xrunsBefore,
           CAudioThreadLock::SkippedBlocks() - skippedBefore);
    // An xrun leaves a gap in the recording, which shifts the frames of what follows it.
    printf("  impulses back: %ld of about %d; loop through the design: %ld frames for %d of them "
           "(all within %ld..%ld)\n",
           impulses, seconds, usual, usualCount, minLoop, maxLoop);
    const long roundTrip = inLatency + outLatency + usual;
    printf("  reported latency: input %ld, output %ld frames; round trip through the hardware: %ld frames (%.2f ms)\n",
           inLatency, outLatency, roundTrip, 1000.0 * double(roundTrip) / rate);
    CAsioHost::Stop();
    return 0;
}

int DirectPath(int seconds) {
    CSynth synth;
    auto* out = dynamic_cast<CInstDirectSoundOut*>(Add(synth, kDirectSoundOut));
    CInstBase* p2f = Add(synth, kPitchToFreq);
    CInstBase* pitch = Add(synth, kFloat);
    CInstBase* sine = Add(synth, kSine);
    CInstBase* level = Add(synth, kMultiply);
    CInstBase* gain = Add(synth, kFloat);
    if (!out || !p2f || !pitch || !sine || !level || !gain) return Fail("the direct path's components are missing");
    CStringArray values;
    values.Add("69");
    pitch->SetValueStrings(values);
    values.SetAt(0, "0.5");
    gain->SetValueStrings(values);
    Connect(synth, pitch, 0, p2f, 0);
    Connect(synth, p2f, 0, sine, 0);
    Connect(synth, sine, 0, level, 0);
    Connect(synth, gain, 0, level, 1);
    Connect(synth, level, 0, out, 0);
    Connect(synth, level, 0, out, 1);
    CDXLMain::SetActiveSynth(&synth);
    if (Item(out, "system") < 0) {
        return Fail("PortAudio lists no JACK device");
    }
    out->ToggleItem(Item(out, "system"));
    if (!CDXLMain::IsRunning()) {
        return Fail("the direct stream does not start");
    }
    kvtools::JackProbe probe;
    if (!probe.Open("kvcomponentbench", 1, 0, 0, 0)) return Fail("the probe client does not open");
    const std::vector<std::string> outs = probe.FindPorts("^Korvalumen Direct:out_0$");
    if (outs.size() != 1 || !probe.Connect(outs[0], probe.AudioIn(1))) return Fail("the direct stream's port is not there");
    const uint32_t rate = probe.SampleRate();
    const int xrunsBefore = probe.Xruns();
    const long skippedBefore = CAudioThreadLock::SkippedBlocks();
    if (!Record(probe, size_t(seconds) * rate, seconds, "direct path")) return Fail("the recording did not finish");
    float peak = 0;
    for (float v : probe.Recorded(1)) peak = std::max(peak, v < 0 ? -v : v);
    printf("direct path (design -> Direct Sound Out -> PortAudio's JACK host API), %.0f Hz, %d frames, %d s\n",
           CDXLMain::GetStreamRate(), CDXLMain::kFramesPerBuffer, seconds);
    printf("  xruns: %d; blocks rendered silent for a busy engine mutex: %ld; peak %.4f\n", probe.Xruns() - xrunsBefore,
           CAudioThreadLock::SkippedBlocks() - skippedBefore, peak);
    printf("  output latency PortAudio reports: %.2f ms\n", 1000.0 * CDXLMain::GetOutputLatency());
    CDXLMain::SetActiveSynth(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    kvcli::Args args("kv_componentbench",
                     "usage: kv_componentbench [SECONDS]\n"
                     "  records each path for SECONDS (1 to 3600, default 60) under a running JACK server, e.g.\n"
                     "  tests/devices/with-jackd.sh build/tools/componentbench/kv_componentbench 60\n");
    args.PositionalInt("seconds", &seconds, 1, 3600);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    // Without a server every device layer would try, each with its own messages; one line says it.
    std::string reason;
    if (!kvtools::JackServerRuns(reason)) return args.Fail(kvcli::kExitInput, "%s", reason.c_str());
    kv::MessageSink::SetQuiet(false);
    const int driver = DriverPath(seconds);
    const int direct = DirectPath(seconds);
    return driver ? driver : direct;
}
