// Third-party i386 VST 2.x effects from the system's packages, hosted by the VST plugin component
// between a sine and a Mono Out: the level follows the gain parameter as its display says, the
// companions and the window show parameters and programs by name, the settings travel with the
// design, and two instances in one design keep their own settings. A plug-in whose package the
// registry lacks is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/io/HostConnectors.h"
#include "components/io/hosting/VstPlugin.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "tests/hosting/hosting_fixture.h"
#include "tests/vst/packages.h"
#include "tools/testkit/program.h"

using namespace hostingtest;
using dsptest::Values;

namespace {

struct GainRow {
    float value;
    const char* display;  // in dB
};

struct RealEffect {
    const char* package;
    const char* path;
    const char* effectName;
    int inputs, outputs;
    int gain;  // a parameter in dB acting on the whole signal
    const char* gainName;
    std::vector<GainRow> gains;
    const char* program;  // the window's program line
    bool chunks;          // keeps its settings in a chunk (else the design keeps its parameters)
    std::vector<std::pair<int, float>> state;  // set before the design is stored
};

// clang-format off
const RealEffect kIem = {
    "iem-plugin-suite-vst:i386", "/usr/lib/i386-linux-gnu/iem-plugin-suite/vst/libToolBox.so", "ToolBox", 64, 64,
    8, "Gain", {{0.5f, "-13.00"}, {0.75f, "5.50"}}, "Program: ", true,
    {{8, 0.6f}, {4, 1.f}},
};
const RealEffect kDpf = {
    "dpf-plugins-vst:i386", "/usr/lib/vst/3BandEQ-vst.so", "3 Band EQ", 2, 2,
    3, "Master", {{0.25f, "-12.000000"}, {0.75f, "12.000000"}}, "Program: Default", false,
    {{0, 0.3f}, {3, 0.4f}},
};
// clang-format on

void PrintTo(const RealEffect& p, std::ostream* out) { *out << p.path; }

// 1 kHz as a stream frequency: a fraction of half the rate.
const float kSineFrequency = 1000.0f / 22050.0f;

class HostedEffect : public ::testing::TestWithParam<RealEffect> {
protected:
    void SetUp() override
    {
        KV_REQUIRE_PLUGIN_FILE(GetParam().path, GetParam().package);
        kv::wnd::Headless::Reset();
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        ASSERT_TRUE(folder.AddVst(GetParam().path, "effect.so"));
    }

    // A sine into every input of the plug-in, its output 0 into a Mono Out.
    CInstVSTPlugin* Design(Graph& g)
    {
        auto* p = g.Make<CInstVSTPlugin>(kVstPluginType);
        if (!p->LoadPlugin("effect.so")) {
            ADD_FAILURE() << AllMessages();
            return p;
        }
        Sine(g, p);
        return p;
    }
    void Sine(Graph& g, CInstVSTPlugin* p)
    {
        auto* frequency = g.Add<Values>(std::vector<int>{PinCode::Float});
        frequency->floats[0] = kSineFrequency;
        auto* toPoly = g.Make<CInstBase>(kFloatToPolyType);
        auto* sine = g.Make<CInstBase>(kSineType);
        g.Link(frequency, 0, toPoly, 0);
        g.Link(toPoly, 0, sine, 0);
        for (int k = 0; k < GetParam().inputs; k++) g.Link(sine, 0, p, k);
        g.Link(p, 0, g.Make<CInstMonoOut>(kMonoOutType), 0);
    }

    static double Decibels(const std::string& display) { return std::atof(display.c_str()); }

    InstallFolder folder;
};

TEST_P(HostedEffect, LevelFollowsTheGainParameterAsItsDisplaySays)
{
    const RealEffect& e = GetParam();
    Graph g;
    CInstVSTPlugin* p = Design(g);
    ASSERT_TRUE(p->m_pPlugin);
    EXPECT_STREQ(p->m_pPlugin->m_sName, e.effectName);
    EXPECT_EQ(p->GetInputCount(), e.inputs) << "audio inputs only: the effect takes no MIDI";
    EXPECT_EQ(p->GetOutputCount(), e.outputs + 1);

    // The companion shows the gain parameter by name, and what it displays.
    auto* info = g.Make<CInstVSTParameterInfo>(kParamInfoType);
    auto* index = g.Add<Values>(std::vector<int>{PinCode::Int});
    index->floats[0] = float(e.gain);
    g.Link(p, p->m_nAutomationOut, info, 0);
    g.Link(index, 0, info, 1);

    Player play(g, 512);
    play.Compile();
    const double unity = play.Level(0, 10, 20);
    ASSERT_GT(unity, 0.3) << "a full-scale sine passes at the default settings";
    for (const GainRow& row : e.gains) {
        SCOPED_TRACE(row.display);
        p->m_pPlugin->Host().SetParameter(e.gain, row.value);
        info->L2R_TriggerId(g.Id(), 1);
        EXPECT_STREQ(info->m_sName, e.gainName);
        EXPECT_STREQ(info->m_sDisplay, row.display);
        EXPECT_STREQ(info->m_sLabel, "dB");
        EXPECT_FLOAT_EQ(info->m_fValue, row.value);
        const double expected = unity * std::pow(10.0, Decibels(row.display) / 20.0);
        EXPECT_NEAR(play.Level(0, 10, 20), expected, expected * 0.02);
    }
    index->floats[0] = float(p->m_pPlugin->Host().NumParams());
    info->L2R_TriggerId(g.Id(), 1);
    EXPECT_STREQ(info->m_sName, "Out Of Range");

    // Its window lists the program and the parameters by name.
    EditorWindow editor;
    g.synth.m_pEditorWnd = &editor;
    p->OpenEditor();
    ASSERT_NE(p->m_pEditorDlg, nullptr);
    CStringArray lines;
    p->m_pEditorDlg->GetParameterList(lines);
    ASSERT_GT(lines.GetSize(), 2 + e.gain);
    EXPECT_STREQ(lines.GetAt(0), e.effectName);
    EXPECT_STREQ(lines.GetAt(1), e.program);
    const std::string gainLine = lines.GetAt(2 + e.gain).GetString();
    EXPECT_EQ(gainLine.rfind(std::string(e.gainName) + ": " + e.gains.back().display, 0), 0u) << gainLine;
    g.synth.m_pEditorWnd = nullptr;
}

TEST_P(HostedEffect, SettingsAreStoredWithTheDesignAndRestored)
{
    const RealEffect& e = GetParam();
    std::vector<BYTE> record;
    std::vector<std::string> displays;
    double level = 0;
    {
        Graph g;
        CInstVSTPlugin* p = Design(g);
        ASSERT_TRUE(p->m_pPlugin);
        for (const auto& [index, value] : e.state) p->m_pPlugin->Host().SetParameter(index, value);
        p->m_pPlugin->Host().SetParameter(e.gain, e.gains.front().value);
        for (int i = 0; i < p->m_pPlugin->Host().NumParams(); i++)
            displays.push_back(p->m_pPlugin->Host().GetParamDisplay(i));
        Player play(g, 512);
        play.Compile();
        level = play.Level(0, 10, 20);
        EXPECT_EQ(p->m_pPlugin->Host().HasFlag(effFlagsProgramChunks), e.chunks) << "how the settings travel";
        record = SaveRecord(p);
    }
    Graph g;
    auto* p = static_cast<CInstVSTPlugin*>(LoadRecord(g, record));
    ASSERT_TRUE(p && p->m_pPlugin) << AllMessages();
    EXPECT_EQ(MessagesWith("damaged"), 0) << AllMessages();
    for (int i = 0; i < p->m_pPlugin->Host().NumParams(); i++)
        EXPECT_EQ(p->m_pPlugin->Host().GetParamDisplay(i), displays[size_t(i)]) << p->m_pPlugin->Host().GetParamName(i);
    Sine(g, p);
    Player play(g, 512);
    play.Compile();
    EXPECT_NEAR(play.Level(0, 10, 20), level, level * 0.01 + 1e-6);
}

TEST_P(HostedEffect, TwoInstancesInOneDesignKeepTheirOwnSettings)
{
    const RealEffect& e = GetParam();
    const GainRow& cut = e.gains.front();
    Graph g;
    CInstVSTPlugin* a = Design(g);
    CInstVSTPlugin* b = Design(g);
    ASSERT_TRUE(a->m_pPlugin && b->m_pPlugin);
    const std::string unityDisplay = b->m_pPlugin->Host().GetParamDisplay(e.gain);
    a->m_pPlugin->Host().SetParameter(e.gain, cut.value);
    EXPECT_EQ(a->m_pPlugin->Host().GetParamDisplay(e.gain), cut.display);
    EXPECT_EQ(b->m_pPlugin->Host().GetParamDisplay(e.gain), unityDisplay);

    Player play(g, 512);
    play.Compile();
    play.Level(0, 10, 1);
    const double levelA = play.Level(0, 0, 20), levelB = play.Level(1, 0, 20);
    const double expected = std::pow(10.0, Decibels(cut.display) / 20.0);
    EXPECT_NEAR(levelA / levelB, expected, expected * 0.02);
}

// A sine through the effect at the host block sizes, each told to the engine as hosts tell it:
// the samples are those of the block-of-1 render, a fixed delay later (the block size, at most the
// rings' length) that the design reports. The first frames, where a plug-in may still glide to
// its settings, are left out.
TEST_P(HostedEffect, SamplesDoNotDependOnTheHostBlock)
{
    const size_t frames = 45000, settled = 5000;
    auto render = [&](int block, int* delay) {
        Graph g;
        CInstVSTPlugin* p = Design(g);
        std::vector<float> heard;
        if (!p->m_pPlugin) return heard;
        g.synth.m_hostBlockSize = block;
        Player(g).Compile();
        *delay = g.synth.GetBlockDelay();
        std::vector<float> out(static_cast<size_t>(block));
        float* outputs[1] = {out.data()};
        while (heard.size() < frames) {
            g.synth.ProcessBlock(nullptr, outputs, block, 0, 1, 1, 0, 1);
            heard.insert(heard.end(), out.begin(), out.end());
        }
        heard.resize(frames);
        return heard;
    };
    int oneDelay = 0;
    const std::vector<float> one = render(1, &oneDelay);
    ASSERT_EQ(one.size(), frames);
    ASSERT_EQ(oneDelay, 1);
    double level = 0;
    for (size_t t = settled; t < frames; t++) level = std::max(level, double(std::fabs(one[t])));
    ASSERT_GT(level, 0.3) << "the sine passes";
    for (int block : {7, 512, 4096, 4097, 8191, 16385, 20000}) {
        SCOPED_TRACE(block);
        int delay = 0;
        const std::vector<float> r = render(block, &delay);
        ASSERT_EQ(r.size(), frames);
        EXPECT_EQ(delay, std::min(block, 4096));
        int wrong = 0, firstWrong = -1;
        for (size_t t = settled; t + size_t(delay) - 1 < frames; t++) {
            if (std::fabs(r[t + size_t(delay) - 1] - one[t]) <= 1e-5f) continue;
            if (wrong++ == 0) firstWrong = int(t);
        }
        EXPECT_EQ(wrong, 0) << "first at " << firstWrong;
    }
}

std::string EffectName(const ::testing::TestParamInfo<RealEffect>& info)
{
    std::string name;
    for (const char* c = info.param.effectName; *c; ++c)
        if (std::isalnum((unsigned char)*c)) name += *c;
    return name;
}

#ifdef KV_EDITOR
// A design file hosting the effect, opened in the schematic editor and drawn to a PNG (as
// `kveditor DESIGN --png OUT` draws it): the component is drawn as a box with the picture of
// the plug-in's window in it (its light paper) and the plug-in's name above, not as bare pins.
// The picture stays beside the test as hosted-plugin-box.png.
TEST(DPFEditorView, AHostedPluginIsDrawnAsItsBoxInTheEditor)
{
    KV_REQUIRE_PLUGIN_FILE(kDpf.path, kDpf.package);
    kv::MessageSink::SetQuiet(true);
    InstallFolder folder;
    ASSERT_TRUE(folder.AddVst(kDpf.path, "3BandEQ-vst.so"));
    const std::string design = folder.Root() + "/eq.bin", png = "hosted-plugin-box.png";
    int boxWidth = 0, boxHeight = 0;
    ASSERT_TRUE(WriteHostingDesign(design, kModuleMonoInType, 2, "3BandEQ-vst.so", [&](CInstVSTPlugin* p) {
        boxWidth = int(p->m_fBoxWidth);
        boxHeight = int(p->m_fBoxHeight);
    }));
    std::remove(png.c_str());
    ASSERT_TRUE(kvtest::RunProgram({KV_EDITOR, design, "--png", png, "--size", "900x500"}));
    const std::wstring wide(png.begin(), png.end());
    Gdiplus::Bitmap picture(wide.c_str());
    ASSERT_EQ(picture.GetLastStatus(), Gdiplus::Ok);
    // The box's paper: the parameter list's light grey, over most of the box; looked for in the
    // schematic only, between the navigator strip above and the status line below.
    int paper = 0;
    for (UINT y = 80; y + 40 < picture.GetHeight(); y++)
        for (UINT x = 0; x < picture.GetWidth(); x++) {
            Gdiplus::Color c;
            picture.GetPixel(INT(x), INT(y), &c);
            if (c.GetValue() == 0xFFF0F0F0) paper++;
        }
    ASSERT_EQ(boxWidth, 10);
    EXPECT_GT(paper, boxWidth * boxHeight * 16 * 16 / 2) << "the box and its picture are drawn";
}
#endif

// The suite prefixes are what each CTest entry filters on.
INSTANTIATE_TEST_SUITE_P(IEM, HostedEffect, ::testing::Values(kIem), EffectName);
INSTANTIATE_TEST_SUITE_P(DPF, HostedEffect, ::testing::Values(kDpf), EffectName);

}  // namespace
