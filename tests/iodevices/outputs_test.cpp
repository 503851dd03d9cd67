// Direct Sound Out, ASIO Out, ASIO In and Settings in an engine, over pumped null drivers: the
// whole-graph compile, rendering, the channel pins, the input rings, the rate and the listing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "codegen/Assembler.h"
#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/AsioIn.h"
#include "components/io/drivers/AudioOutputs.h"
#include "components/io/drivers/DirectSound.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/SoundProcess.h"
#include "engine/stream/DynBase.h"
#include "catalogue/PinSymbol.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/file.h"
#include "platform/win/msgsink.h"
#include "tests/devices/alloccount.h"
#include "tests/iodevices/fixture.h"
#include "tools/jackprobe/jackprobe.h"
#include "tools/testkit/wait.h"

using devtest::Design;
using devtest::InstallNullDriver;
using devtest::PumpedDriver;
using devtest::SineInto;
using devtest::Tap;

namespace {

const short kFloat = 11, kMultiply = 20;
const short kAsioIn = 158, kAsioOut = 160, kSettings = 167, kDirectSoundOut = 169;

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        Tap::Clear();
        CAsioHost::Command(9, 256, nullptr);
    }
    void TearDown() override {
        CAsioHost::Stop();
        Tap::Clear();
    }
};

std::vector<BYTE> Bytes(const std::vector<const char*>& texts) {
    std::vector<BYTE> code(64, 0);
    int position = 0;
    CStringArray names;
    CWordArray offsets;
    for (const char* t : texts) CAssembler::Assemble(CString(t), &names, &offsets, code.data(), &position, 64);
    code.resize(size_t(position));
    return code;
}

std::vector<BYTE> Routine(const BYTE* code, size_t n) { return std::vector<BYTE>(code, code + n); }

// An ASIO Out on the pumped null driver of that shape.
CInstASIOOut* AsioOutOn(Design& d, const char* driver, const NullAsioConfig& config) {
    const int index = InstallNullDriver(driver, config);
    auto* out = d.Add<CInstASIOOut>(kAsioOut, 30, 2);
    out->RefreshItems();
    out->ToggleItem(index);
    EXPECT_TRUE(CAsioHost::IsStarted());
    Tap::Install();
    return out;
}

TEST_F(Outputs, NothingLinkedCompilesTheBareFrameAndRendersSilence) {
    Design d;
    auto* out = d.Add<CInstDirectSoundOut>(kDirectSoundOut);
    ASSERT_EQ(2, out->GetInputCount());
    EXPECT_EQ(PinCode::Mono, out->GetInput(1)->GetPinCode());
    EXPECT_EQ(5, out->GetInput(1)->m_y);
    short samples[512];
    std::memset(samples, 0x55, sizeof samples);
    out->RenderInt16(512, samples);  // not compiled yet
    EXPECT_EQ(0, samples[0]);

    out->Compile();
    const std::vector<BYTE> frame = Bytes({"push ebp;", "mov ebp,edi;", "pop ebp;", "ret;"});
    EXPECT_EQ(frame, Routine(out->GetMainCode(), frame.size()));
    EXPECT_EQ(frame, Routine(out->GetInitCode(), frame.size()));
    EXPECT_EQ(kFirstDataOffset, out->GetDataSize());
    std::memset(samples, 0x55, sizeof samples);
    out->RenderInt16(512, samples);
    for (short s : samples) ASSERT_EQ(0, s);

    CString listing;
    out->R2L_GetString(&listing, 0, 0, nullptr);
    EXPECT_EQ(0, listing.Find("Data Size=4160\r\nin0=0\r\nin1=0\r\n\r\n***** Init ***** \r\n")) << listing.GetString();
    EXPECT_GT(listing.Find("***** Sample Rate ***** \r\n"), 0);
}

// Values beyond full scale are held at the 16-bit ends; a block longer than the component's
// buffers is rendered whole; an odd count leaves its last sample silent.
TEST_F(Outputs, DirectSoundRendersInterleavedSixteenBitSamples) {
    const struct {
        const char* left;
        const char* right;
        short l, r;
    } cases[] = {{"0.5", "-0.5", 16383, -16383}, {"2", "-2", 32767, -32768}, {"1", "0", 32767, 0}};
    for (const auto& c : cases) {
        Design d;
        auto* out = d.Add<CInstDirectSoundOut>(kDirectSoundOut);
        d.Link(d.Value(kFloat, c.left), 0, out, 0);
        d.Link(d.Value(kFloat, c.right), 0, out, 1);
        out->Compile();
        const int frames = 2 * CInstDirectSoundOut::kFrames + 100;
        std::vector<short> samples(size_t(2 * frames + 1), 0x5555);
        out->RenderInt16(int(samples.size()), samples.data());
        size_t wrong = 0;
        for (int i = 0; i < frames; i++) wrong += samples[size_t(2 * i)] != c.l || samples[size_t(2 * i + 1)] != c.r;
        EXPECT_EQ(0u, wrong) << c.left << " / " << c.right;
        EXPECT_EQ(0, samples.back());
        EXPECT_EQ(frames, out->GetSampleCounter());  // the counter goes on from block to block
    }
}

// A chain of multiplies whose code passes 40,000 bytes: reported, and installed while it fits
// the buffers; one that does not fit them leaves the single return.
TEST_F(Outputs, CodeOverTheLimitIsReportedAndNeverRunsPastTheBuffers) {
    int each = 0;
    {
        Design probe;
        auto* one = dynamic_cast<CInstDynBase2*>(probe.Add(kMultiply));
        ASSERT_TRUE(one && one->GetCompiledCode());
        each = one->GetCompiledCode()->GetLength(1);
        ASSERT_GT(each, 0);
    }
    const struct {
        int bytes;
        bool installed;
    } cases[] = {{45000, true}, {56000, false}};
    for (const auto& c : cases) {
        Design d;
        kv::MessageSink::Clear();
        auto* out = d.Add<CInstDirectSoundOut>(kDirectSoundOut);
        CInstBase* previous = d.Value(kFloat, "0.5");
        for (int i = 0; i < c.bytes / each; i++) {
            CInstBase* m = d.Add(kMultiply);
            d.Link(previous, 0, m, 0);
            d.Link(d.Value(kFloat, "1"), 0, m, 1);
            previous = m;
        }
        d.Link(previous, 0, out, 0);
        out->Compile();
        EXPECT_TRUE(devtest::Said("CInstDirectSoundOut::Compile> error: code>40000")) << c.bytes;
        EXPECT_FALSE(devtest::Said("codeInit>40000")) << c.bytes;
        EXPECT_EQ(c.installed, out->GetMainCode()[0] != 0xC3) << c.bytes;
        short samples[64];
        out->RenderInt16(64, samples);
        EXPECT_EQ(c.installed ? 16383 : 0, samples[0]) << c.bytes;
    }
}

TEST_F(Outputs, AsioOutPinsFollowTheDriverAndKeepLinkedSurplusPins) {
    Design d;
    auto* out = AsioOutOn(d, "Null Eight", PumpedDriver(2, 8));
    ASSERT_EQ(8, out->GetInputCount());
    EXPECT_EQ("Out 8", std::string(out->GetInput(7)->m_sName));
    d.Link(d.Value(kFloat, "0.25"), 0, out, 5);

    // To two channels: 7 and 6 go to the spares, 5 stays (linked) with 2..4.
    const int two = InstallNullDriver("Null Two Out", PumpedDriver(2, 2));
    out->RefreshItems();
    out->ToggleItem(two);
    EXPECT_EQ(two, out->GetSelectedItem());
    EXPECT_EQ(2, CAsioHost::GetOutputChannelCount());
    ASSERT_EQ(6, out->GetInputCount());
    EXPECT_EQ(2, out->GetSpareCount());
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(k < 2 ? PinCode::Mono : PinCode::Template, out->GetInput(k)->GetPinCode()) << k;
        EXPECT_EQ(k < 2 ? (k == 0 ? "Out 1" : "Out 2") : "*not applicable", std::string(out->GetInput(k)->m_sName));
    }

    // Back to eight: the spares return in order, and all eight are Mono again.
    const int eight = InstallNullDriver("Null Eight", PumpedDriver(2, 8));
    out->RefreshItems();
    out->ToggleItem(eight);
    ASSERT_EQ(8, out->GetInputCount());
    EXPECT_EQ(0, out->GetSpareCount());
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(PinCode::Mono, out->GetInput(k)->GetPinCode()) << k;
        EXPECT_EQ(k, out->GetInput(k)->m_index);
        EXPECT_EQ(2 * k + 3, out->GetInput(k)->m_y);
    }
    // The channel count is saved after the selection and rebuilds the pins before links load.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        out->SaveData(ar);
        ar.Close();
    }
    int stored = 0;
    std::memcpy(&stored, file.GetData() + file.GetLength() - 4, 4);
    EXPECT_EQ(8, stored);
}

// ASIO In's outputs carry the driver's inputs into the design; ASIO Out plays them in the same
// frame. The block's input is read frame by frame and the read position wraps at its end. A
// driver block longer than the rings goes through in stretches, every frame once.
TEST_F(Outputs, DriverInputPassesToTheOutputInTheSameFrame) {
    struct Row {
        long frames;
        int lastStretch;  // the frames ASIO In holds after the last block
    };
    for (const Row& row : {Row{256, 256}, Row{4096, 4096}, Row{5000, 904}, Row{12288, 4096}, Row{20000, 3616}}) {
        SCOPED_TRACE(row.frames);
        Tap::Clear();
        Design d;
        auto* in = d.Add<CInstASIOIn>(kAsioIn, 2, 2);
        const std::string driver = "Null Duplex " + std::to_string(row.frames);
        auto* out = AsioOutOn(d, driver.c_str(), PumpedDriver(2, 2, 44100.0, row.frames));
        ASSERT_EQ(2, in->GetOutputCount());  // the engine selected the driver in ASIO In too
        EXPECT_EQ("In 2", std::string(in->GetOutput(1)->m_sName));
        d.Link(in, 0, out, 0);
        d.Link(in, 1, out, 1);
        d.synth.Recompile(1);

        Tap::feed = [](float** inputs, int channels, int frames, long long first) {
            for (int c = 0; c < channels; c++)
                for (int i = 0; i < frames; i++) inputs[c][i] = float((first + i) % 1000) * 0.001f * float(c + 1);
        };
        NullAsioDriver::Current()->Pump(3);
        ASSERT_EQ(3 * row.frames, Tap::frames);
        size_t wrong = 0;
        for (int c = 0; c < 2; c++)
            for (size_t i = 0; i < Tap::outputs[size_t(c)].size(); i++)
                wrong += Tap::outputs[size_t(c)][i] != float(i % 1000) * 0.001f * float(c + 1);
        EXPECT_EQ(0u, wrong);
        EXPECT_EQ(0, in->GetReadPosition());
        EXPECT_EQ(row.lastStretch, in->GetFrameCount());
        CAsioHost::Stop();
    }
}

TEST_F(Outputs, AsioInCodeReadsItsRingsAndWrapsAtTheBlock) {
    Design d;
    auto* in = d.Add<CInstASIOIn>(kAsioIn);
    const CString& text = in->GetCodeText();
    // The two-output code before any driver, with its labels run into the next lines.
    EXPECT_NE(-1, text.Find("fstp out1[0];\r\n"));
    EXPECT_EQ(-1, text.Find("out2"));
    EXPECT_NE(-1, text.Find("jl end;mov eax,"));
    EXPECT_NE(-1, text.Find("end:pop ebx;\r\n"));
    ASSERT_TRUE(in->GetCompiledCode());

    // The rings never take more than 16 channels or 4096 frames, whatever the driver says.
    std::vector<std::vector<float>> channels(20, std::vector<float>(5000, 0.75f));
    std::vector<float*> inputs;
    for (auto& c : channels) inputs.push_back(c.data());
    in->ReceiveInput(inputs.data(), 20, 5000);
    EXPECT_EQ(CInstASIOIn::kRingFrames, in->GetFrameCount());
    EXPECT_EQ(0.75f, in->GetRing(15)[4095]);
}

TEST_F(Outputs, ASineKeepsItsPitchWhenTheDriversRateChanges) {
    Design d;
    auto* out = AsioOutOn(d, "Null Rate", PumpedDriver(2, 2, 44100.0));
    SineInto(d, out, "81", "0.5");  // 880 Hz
    d.synth.Recompile(1);
    auto* settings = d.Add<CInstSettings>(kSettings, 40, 2);
    settings->ToggleItem(1);
    EXPECT_EQ(44100, settings->R2L_GetInt(0, 0));

    const struct {
        double rate;
    } rates[] = {{44100.0}, {48000.0}, {96000.0}};
    for (const auto& r : rates) {
        if (r.rate != CAsioHost::GetSampleRate()) {
            kv::MessageSink::Clear();
            InstallNullDriver("Null Rate", PumpedDriver(2, 2, r.rate));
            NullAsioDriver::Current()->ChangeSampleRate(r.rate);
            ASSERT_TRUE(kvtest::WaitUntil(
                30, [&] { return d.synth.m_sampleRate == r.rate && CAsioHost::IsStarted(); }));
            { SynthLock settled; }  // the reopen compiled the design under the engine mutex
            Tap::Install();
            CString said;
            said.Format("CSynth::AllSampleRateChanged> sampleRate=%f", r.rate);
            EXPECT_TRUE(devtest::Said(said.GetString()));
        }
        Tap::Clear();
        const int blocks = int(r.rate) / 256;  // about a second
        NullAsioDriver::Current()->Pump(blocks);
        const std::vector<float>& left = Tap::outputs.at(0);
        const double seconds = double(left.size()) / r.rate;
        EXPECT_NEAR(880.0 * seconds, devtest::RisingCrossings(left), 2.0) << r.rate;
        EXPECT_NEAR(0.5f, devtest::Peak(left), 0.001f) << r.rate;
        EXPECT_EQ(int(r.rate), settings->R2L_GetInt(0, 0));
        EXPECT_EQ(256, GetAsioPreferredFrames());
    }
}

TEST_F(Outputs, SettingsAnswerTheSystemValues) {
    Design d;
    auto* settings = d.Add<CInstSettings>(kSettings);
    ASSERT_EQ(6, settings->GetItemCount());
    EXPECT_EQ("ASIO Frames Prefered Size", std::string(settings->m_items.GetAt(2)));
    EXPECT_EQ(0.0f, settings->R2L_GetFloat(0, 0));  // nothing selected
    const struct {
        int item;
        float value;
    } withoutDriver[] = {{0, 8.0f}, {1, 44100.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 0.0f}};
    for (const auto& c : withoutDriver) {
        settings->ToggleItem(c.item);
        EXPECT_EQ(c.value, settings->R2L_GetFloat(0, 0)) << c.item;
        EXPECT_EQ(int(c.value), settings->R2L_GetInt(0, 0)) << c.item;
    }
    NullAsioConfig sizes = PumpedDriver();
    sizes.minSize = 64;
    sizes.maxSize = 2048;
    sizes.granularity = 64;
    AsioOutOn(d, "Null Settings", sizes);
    const struct {
        int item;
        float value;
    } withDriver[] = {{2, 256.0f}, {3, 64.0f}, {4, 2048.0f}, {5, 64.0f}};
    for (const auto& c : withDriver) {
        settings->ToggleItem(c.item);
        EXPECT_EQ(c.value, settings->R2L_GetFloat(0, 0)) << c.item;
    }
}

// No device behind a list, or a stored index that names none: a message, nothing opened, and
// the design goes on compiling and rendering silence.
TEST_F(Outputs, UnknownDevicesFromADesignOpenNothing) {
    Design d;
    auto* asio = d.Add<CInstASIOOut>(kAsioOut);
    auto* direct = d.Add<CInstDirectSoundOut>(kDirectSoundOut, 2, 20);
    const float width = 12, height = 8;
    for (CInstSelectorBase* list : {static_cast<CInstSelectorBase*>(asio), static_cast<CInstSelectorBase*>(direct)}) {
        kv::MessageSink::Clear();
        std::vector<BYTE> record(12);
        const int stored = 97;
        std::memcpy(record.data(), &width, 4);
        std::memcpy(record.data() + 4, &height, 4);
        std::memcpy(record.data() + 8, &stored, 4);
        if (list == asio) record.insert(record.end(), {2, 0, 0, 0});
        CMemFile file(record.data(), unsigned(record.size()));
        CArchive ar(&file, CArchive::load);
        list->LoadData(ar, 77);
        EXPECT_TRUE(devtest::Said("device 97 is not installed")) << std::string(list->m_items.GetAt(0));
        EXPECT_EQ(-1, list->GetSelectedItem());
    }
    EXPECT_FALSE(CAsioHost::IsStarted());
    EXPECT_FALSE(CDXLMain::IsRunning());
    d.synth.Recompile(1);
    float* none[2] = {nullptr, nullptr};
    asio->RenderFloat(none, 2, 256);
}

// The JACK driver without a server: its message; nothing runs; a design saved with two
// channels keeps its linked pins and goes on compiling and running.
TEST_F(Outputs, WithoutAServerTheDriverSaysSoAndNothingRuns) {
    Design d;
    auto* out = d.Add<CInstASIOOut>(kAsioOut);
    ASSERT_GE(out->GetItemCount(), 1);
    EXPECT_EQ("JACK", std::string(out->m_items.GetAt(0)));
    const float size[2] = {12, 8};
    const int fields[2] = {-1, 2};  // no selection, two input pins
    std::vector<BYTE> record(16);
    std::memcpy(record.data(), size, 8);
    std::memcpy(record.data() + 8, fields, 8);
    CMemFile file(record.data(), unsigned(record.size()));
    CArchive ar(&file, CArchive::load);
    out->LoadData(ar, 77);
    ASSERT_EQ(2, out->GetInputCount());
    SineInto(d, out, "69", "1");

    out->ToggleItem(0);
    EXPECT_TRUE(devtest::Said("No JACK server is running"));
    EXPECT_FALSE(CAsioHost::IsStarted());
    ASSERT_EQ(2, out->GetInputCount());
    EXPECT_EQ("*not applicable", std::string(out->GetInput(1)->m_sName));
    d.synth.Recompile(1);
    EXPECT_TRUE(out->IsCompiled());
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    float* buffers[2] = {left.data(), right.data()};
    out->RenderFloat(buffers, 2, 256);  // what a driver would get
    EXPECT_NEAR(1.0f, devtest::Peak(left), 0.01f);
}

// A design loading an ASIO Out that the driver may already render through: the stored pins and
// their buffers are made under the engine lock, which the driver's callback takes to render.
TEST_F(Outputs, LoadingAnAsioOutMakesItsPinsUnderTheEngineLock) {
    Design d;
    auto* out = d.Add<CInstASIOOut>(kAsioOut);
    const float size[2] = {12, 8};
    const int fields[2] = {-1, 6};  // no selection, six input pins
    std::vector<BYTE> record(16);
    std::memcpy(record.data(), size, 8);
    std::memcpy(record.data() + 8, fields, 8);
    std::atomic<bool> loaded{false};
    std::thread loader;
    {
        SynthLock callback;
        loader = std::thread([&] {
            CMemFile file(record.data(), unsigned(record.size()));
            CArchive ar(&file, CArchive::load);
            out->LoadData(ar, 77);
            loaded = true;
        });
        // Looked at once the loading thread waits for the lock (or has loaded).
        kvtest::WaitUntil(60, [&] { return g_synthMutex.Waiting() > 0 || loaded; });
        EXPECT_FALSE(loaded) << "the pins and buffers changed while the callback rendered";
    }
    loader.join();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(6, out->GetInputCount());
}

TEST_F(Outputs, RenderingAllocatesNothingAndMutesWhileTheEngineSaysSo) {
    Design d;
    auto* out = AsioOutOn(d, "Null Alloc", PumpedDriver());
    SineInto(d, out, "69", "1");
    d.synth.Recompile(1);
    Tap::outputs.resize(2);
    for (auto& channel : Tap::outputs) channel.reserve(64 * 256);
    long allocations = -1;
    std::thread audio([&] {
        kvtest::MarkAudioThread();
        kvtest::ResetAudioThreadAllocations();
        NullAsioDriver::Current()->Pump(32);
        allocations = kvtest::AudioThreadAllocations();
    });
    audio.join();
    EXPECT_EQ(0, allocations);
    EXPECT_NEAR(1.0f, devtest::Peak(Tap::outputs[0]), 0.01f);

    d.synth.m_outputMute = 1;
    Tap::Clear();
    NullAsioDriver::Current()->Pump(2);
    EXPECT_EQ(0.0f, devtest::Peak(Tap::outputs.at(0)));
    d.synth.m_outputMute = 0;
}

// The engine mutex held by the window thread (a compile, a stop waiting for the callback):
// the callback renders silence instead of waiting for it.
TEST_F(Outputs, TheCallbackDoesNotWaitForTheWindowThreadsLock) {
    Design d;
    auto* out = AsioOutOn(d, "Null Busy", PumpedDriver());
    SineInto(d, out, "69", "1");
    d.synth.Recompile(1);
    std::atomic<bool> held{false}, release{false};
    std::thread window([&] {
        SynthLock lock;
        held = true;
        while (!release) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    NullAsioDriver::Current()->Pump(2);  // returns although the mutex stays taken
    release = true;
    window.join();
    EXPECT_EQ(512, Tap::frames);
    EXPECT_EQ(0.0f, devtest::Peak(Tap::outputs.at(0)));
}

// The driver goes to the engine whose design has the focus: the one before stops, the new
// one starts on the driver its list selected; none lets the driver go.
TEST_F(Outputs, TheDriverFollowsTheFocusedEngine) {
    const int driver = InstallNullDriver("Null Focus", PumpedDriver());
    Design a, b;
    auto* outA = a.Add<CInstASIOOut>(kAsioOut);
    auto* outB = b.Add<CInstASIOOut>(kAsioOut);
    outA->ToggleItem(driver);
    outB->SelectItem(driver);  // b's design was saved with the driver selected
    CAsioHost::SetActiveSynth(&a.synth);
    EXPECT_EQ(&a.synth, CAsioHost::GetActiveSynth());
    EXPECT_EQ(outA, g_pAsioOutInst);

    CAsioHost::SetActiveSynth(&b.synth);
    EXPECT_EQ(&b.synth, CAsioHost::GetActiveSynth());
    EXPECT_TRUE(CAsioHost::IsStarted());
    EXPECT_EQ(outB, g_pAsioOutInst);
    EXPECT_EQ(driver, outA->GetSelectedItem());  // a keeps its choice for when it comes back

    CAsioHost::SetActiveSynth(nullptr);
    EXPECT_FALSE(CAsioHost::IsStarted());
    EXPECT_EQ(nullptr, CAsioHost::GetActiveSynth());
}

// Removing the running output lets the driver go unless ASIO In still has one; the callback
// no longer reaches the component.
TEST_F(Outputs, RemovingTheRunningOutputStopsTheDriver) {
    Design d;
    auto* out = AsioOutOn(d, "Null Remove", PumpedDriver());
    EXPECT_EQ(out, g_pAsioOutInst);
    out->OnRemove();
    EXPECT_EQ(nullptr, g_pAsioOutInst);
    EXPECT_EQ(nullptr, d.synth.m_pAsioOut);
    EXPECT_FALSE(CAsioHost::IsStarted());
    out->OnInsert();
    EXPECT_EQ(out, d.synth.m_pAsioOut);
}

}  // namespace
