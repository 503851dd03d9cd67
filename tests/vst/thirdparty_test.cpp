// Third-party i386 VST 2.x plug-ins from the system's packages, hosted through the platform host
// side: identity, a gain parameter that changes the level as its display says, state round
// trips and independent instances. One plug-in exports both entries (the host must take
// "VSTPluginMain"), the other only "main". A plug-in whose package the registry lacks is
// skipped; one whose package is in the registry but not installed fails.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "platform/vst/vsthost.h"
#include "tests/vst/blockrunner.h"
#include "tests/vst/packages.h"

using kv::VstPluginHost;
using kvtest::BlockRunner;

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;

struct ParamRow
{
    int index;
    const char* name;
    const char* label;
};

struct GainRow
{
    float value;
    const char* display;  // in dB
};

struct RealPlugin
{
    const char* package;
    const char* path;
    bool exportsVstPluginMain, exportsMain;
    const char* effectName;
    int inputs, outputs;
    std::vector<ParamRow> params;  // a few of its parameters
    std::vector<std::string> programs;
    int gain;  // a parameter in dB acting on the whole signal
    std::vector<GainRow> gains;
    std::vector<std::pair<int, float>> state;  // set before a state round trip
};

// clang-format off
const RealPlugin kIem = {
    "iem-plugin-suite-vst:i386", "/usr/lib/i386-linux-gnu/iem-plugin-suite/vst/libToolBox.so",
    true, true, "ToolBox", 64, 64,
    {{0, "Input Ambisonic Order", ""}, {4, "Flip X axis", ""}, {8, "Gain", "dB"}},
    {""},
    8, {{0.5f, "-13.00"}, {0.75f, "5.50"}},
    {{8, 0.6f}, {4, 1.f}, {1, 0.f}},
};

const RealPlugin kDpf = {
    "dpf-plugins-vst:i386", "/usr/lib/vst/3BandEQ-vst.so",
    false, true, "3 Band EQ", 2, 2,
    {{0, "Low", "dB"}, {1, "Mid", "dB"}, {2, "High", "dB"}, {3, "Master", "dB"},
     {4, "Low-Mid Freq", "Hz"}, {5, "Mid-High Freq", "Hz"}},
    {"Default"},
    3, {{0.25f, "-12.000000"}, {0.75f, "12.000000"}},
    {{0, 0.3f}, {1, 0.7f}, {3, 0.4f}, {4, 0.5f}},
};
// clang-format on

void PrintTo(const RealPlugin& p, std::ostream* out)
{
    *out << p.path;
}

class ThirdParty : public ::testing::TestWithParam<RealPlugin>
{
protected:
    void SetUp() override { KV_REQUIRE_PLUGIN_FILE(GetParam().path, GetParam().package); }

    // Loads, opens and resumes the plug-in as a host does before playing.
    void Start(VstPluginHost& host)
    {
        std::string error;
        ASSERT_EQ(host.Load(GetParam().path, error), kv::kVstLoadOk) << error;
        kvtest::StartPlugin(host, (float)kRate, kBlock);
    }

    static double Decibels(const std::string& display) { return std::atof(display.c_str()); }
};

TEST_P(ThirdParty, ShowsItsIdentityParametersAndPrograms)
{
    const RealPlugin& p = GetParam();
    // What the plug-in exports decides which entry the host must have taken.
    void* library = dlopen(p.path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    EXPECT_EQ(dlsym(library, "VSTPluginMain") != nullptr, p.exportsVstPluginMain);
    EXPECT_EQ(dlsym(library, "main") != nullptr, p.exportsMain);
    dlclose(library);

    VstPluginHost host;
    ASSERT_NO_FATAL_FAILURE(Start(host));
    EXPECT_STREQ(host.EntryName(), p.exportsVstPluginMain ? "VSTPluginMain" : "main");
    EXPECT_EQ(host.EffectName(), p.effectName);
    EXPECT_EQ(host.NumInputs(), p.inputs);
    EXPECT_EQ(host.NumOutputs(), p.outputs);
    EXPECT_FALSE(host.IsSynth());
    EXPECT_LT(host.CanDo("receiveVstMidiEvent"), 1);

    ASSERT_GT(host.NumParams(), p.params.back().index);
    for (const ParamRow& row : p.params) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host.GetParamName(row.index), row.name);
        EXPECT_EQ(host.GetParamLabel(row.index), row.label);
    }
    for (VstInt32 i = 0; i < host.NumParams(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(host.GetParamDisplay(i).empty());
        // Normalised, give or take a rounding: some plug-ins read -7e-9 for -inf dB.
        float v = host.GetParameter(i);
        EXPECT_TRUE(v >= -1e-6f && v <= 1.f + 1e-6f) << v;
    }
    EXPECT_EQ(host.GetParamName(host.NumParams()), "") << "out of range is not passed on";

    std::vector<std::string> programs;
    for (VstInt32 i = 0; i < host.NumPrograms(); ++i) {
        std::string name;
        if (!host.GetProgramNameIndexed(i, name)) {
            ASSERT_TRUE(host.SetProgram(i));
            name = host.GetProgramName();
        }
        programs.push_back(name);
    }
    EXPECT_EQ(programs, p.programs);
    EXPECT_FALSE(host.SetProgram(host.NumPrograms()));
}

TEST_P(ThirdParty, GainParameterChangesTheLevelAsItsDisplaySays)
{
    const RealPlugin& p = GetParam();
    VstPluginHost host;
    ASSERT_NO_FATAL_FAILURE(Start(host));
    BlockRunner run(host, kBlock, kRate);
    const double unity = run.Level(20, 20);
    ASSERT_GT(unity, 0.1) << "a 0.5 sine passes at the default settings";

    for (const GainRow& row : p.gains) {
        SCOPED_TRACE(row.display);
        host.SetParameter(p.gain, row.value);
        EXPECT_FLOAT_EQ(host.GetParameter(p.gain), row.value);
        std::string display = host.GetParamDisplay(p.gain);
        EXPECT_EQ(display, row.display);
        double expected = unity * std::pow(10.0, Decibels(display) / 20.0);
        EXPECT_NEAR(run.Level(20, 20), expected, expected * 0.02);
    }
}

TEST_P(ThirdParty, StateRoundTripsIntoAFreshInstance)
{
    const RealPlugin& p = GetParam();
    VstPluginHost a, b;
    ASSERT_NO_FATAL_FAILURE(Start(a));
    ASSERT_NO_FATAL_FAILURE(Start(b));
    for (const auto& [index, value] : p.state)
        a.SetParameter(index, value);
    std::vector<std::string> before;
    for (VstInt32 i = 0; i < b.NumParams(); ++i)
        before.push_back(b.GetParamDisplay(i));

    // Plug-ins that keep their state in chunks round-trip the chunk, the others their values.
    if (a.HasFlag(effFlagsProgramChunks)) {
        std::vector<unsigned char> chunk;
        ASSERT_TRUE(a.GetChunk(false, chunk));
        b.SetChunk(false, chunk);
    } else {
        for (VstInt32 i = 0; i < a.NumParams(); ++i)
            b.SetParameter(i, a.GetParameter(i));
    }

    int changed = 0;
    for (VstInt32 i = 0; i < a.NumParams(); ++i) {
        SCOPED_TRACE(a.GetParamName(i));
        EXPECT_NEAR(b.GetParameter(i), a.GetParameter(i), 1e-6);
        EXPECT_EQ(b.GetParamDisplay(i), a.GetParamDisplay(i));
        changed += b.GetParamDisplay(i) != before[(size_t)i];
    }
    EXPECT_GE(changed, (int)p.state.size() - 1) << "the state set on the first instance arrived";

    BlockRunner runA(a, kBlock, kRate), runB(b, kBlock, kRate);
    double levelA = runA.Level(20, 20), levelB = runB.Level(20, 20);
    EXPECT_NEAR(levelB, levelA, levelA * 1e-4 + 1e-9);
}

TEST_P(ThirdParty, TwoInstancesStayIndependentAndUnloadApart)
{
    const RealPlugin& p = GetParam();
    const GainRow& cut = p.gains.front();
    VstPluginHost a, b;
    ASSERT_NO_FATAL_FAILURE(Start(a));
    ASSERT_NO_FATAL_FAILURE(Start(b));
    const std::string unityDisplay = b.GetParamDisplay(p.gain);
    a.SetParameter(p.gain, cut.value);
    EXPECT_EQ(a.GetParamDisplay(p.gain), cut.display);
    EXPECT_EQ(b.GetParamDisplay(p.gain), unityDisplay);

    // Blocks of the two instances alternate, as two components of one design run.
    BlockRunner runA(a, kBlock, kRate), runB(b, kBlock, kRate);
    double sumA = 0, sumB = 0;
    for (int block = 0; block < 40; ++block) {
        const std::vector<float>& outA = runA.Run(0.5f);
        for (float s : outA)
            sumA += block >= 20 ? (double)s * s : 0.0;
        const std::vector<float>& outB = runB.Run(0.5f);
        for (float s : outB)
            sumB += block >= 20 ? (double)s * s : 0.0;
    }
    double ratio = std::sqrt(sumA / sumB), expected = std::pow(10.0, Decibels(cut.display) / 20.0);
    EXPECT_NEAR(ratio, expected, expected * 0.02);

    // The library stays for the other instance; a new instance starts from the defaults.
    const double levelB = std::sqrt(sumB / (20.0 * kBlock));
    a.Unload();
    EXPECT_FALSE(a.IsLoaded());
    EXPECT_NEAR(runB.Level(5, 20), levelB, levelB * 0.01);
    ASSERT_NO_FATAL_FAILURE(Start(a));
    EXPECT_EQ(a.GetParamDisplay(p.gain), unityDisplay);
}

std::string PluginName(const ::testing::TestParamInfo<RealPlugin>& info)
{
    std::string name;
    for (const char* c = info.param.effectName; *c; ++c)
        if (std::isalnum((unsigned char)*c))
            name += *c;
    return name;
}

// The suite prefixes are what each CTest entry filters on.
INSTANTIATE_TEST_SUITE_P(IEM, ThirdParty, ::testing::Values(kIem), PluginName);
INSTANTIATE_TEST_SUITE_P(DPF, ThirdParty, ::testing::Values(kDpf), PluginName);

}  // namespace
