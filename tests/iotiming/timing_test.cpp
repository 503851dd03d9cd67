// Timing Info: host timing reaches its outputs only on change; VST Plugin Info answers the
// exporter from its inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <list>

#include "components/io/HostTiming.h"
#include "engine/ConnIn.h"
#include "engine/module/Module.h"
#include "plugin/PluginBuild.h"
#include "tests/iotiming/fixture.h"

using dsptest::Graph;
using dsptest::Sink;
using dsptest::Values;

namespace {

const short kTimingInfo = 179, kPluginInfo = 427;

struct TimingGraph {
    Graph g;
    CInstTimingInfo* timing = g.Make<CInstTimingInfo>(kTimingInfo);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Trigger, PinCode::Trigger});
    TimingGraph()
    {
        g.Link(timing, 0, sink, 0);
        g.Link(timing, 1, sink, 1);
    }
    // Fired outputs since the last call.
    std::vector<int> Fired()
    {
        std::vector<int> fired;
        fired.swap(sink->triggers);
        return fired;
    }
    float Rate() { return timing->R2L_GetFloat(g.Id(), 0); }
    float Tempo() { return timing->R2L_GetFloat(g.Id(), 1); }
};

}  // namespace

TEST(TimingInfo, StartsAtTheEngineRateAnd120Bpm)
{
    TimingGraph t;
    EXPECT_EQ(t.Rate(), float(GetEngineSampleRate()));
    EXPECT_EQ(t.Tempo(), 120.0f);
    EXPECT_EQ(t.timing->R2L_GetFloat(t.g.Id(), 2), 0.0f);

    CInstTimingInfo loose(nullptr, nullptr, GetSymbol(kTimingInfo), 0, 0);
    EXPECT_EQ(loose.R2L_GetFloat(1, 0), 44100.0f);
    EXPECT_EQ(loose.R2L_GetFloat(1, 1), 120.0f);
}

// Host timing arrives from the shell; each output fires only when its value changed.
TEST(TimingInfo, HostBlocksFireOnlyWhatChanged)
{
    TimingGraph t;
    const float rate = t.Rate();
    struct Block {
        float rate, tempo;
        std::vector<int> fired;
    } blocks[] = {
        {rate, 120.0f, {}},           // nothing new
        {rate, 120.0f, {}},           // the same again
        {rate, 133.5f, {1}},          // tempo alone
        {48000.0f, 133.5f, {0}},      // rate alone
        {96000.0f, 90.0f, {0, 1}},    // both: rate first
        {96000.0f, 90.0f, {}},
        {NAN, 90.0f, {0}},            // NaN always counts as a change
        {NAN, 90.0f, {0}},
        {44100.0f, NAN, {0, 1}},
        {44100.0f, NAN, {1}},
    };
    for (const Block& b : blocks) {
        t.timing->SetHostTiming(b.rate, b.tempo);
        EXPECT_EQ(t.Fired(), b.fired) << b.rate << " " << b.tempo;
        if (!std::isnan(b.rate)) {
            EXPECT_EQ(t.Rate(), b.rate);
        }
        if (!std::isnan(b.tempo)) {
            EXPECT_EQ(t.Tempo(), b.tempo);
        }
    }
    // Each firing takes a fresh request id, so two firings are never mistaken for one.
    const int before = t.g.synth.m_nextId;
    t.timing->SetHostTiming(22050.0f, 60.0f);
    EXPECT_GE(t.g.synth.m_nextId, before + 2);

    // Components of any other kind take no host timing.
    Values other(&t.g.synth, &t.g.module, {PinCode::Float});
    EXPECT_EQ(RoleOf<CHostTimingListener>(&other), nullptr);
    EXPECT_TRUE(t.Fired().size() == 2u);
}

TEST(TimingInfo, BpmInputChangesTheTempoSilently)
{
    TimingGraph t;
    auto* bpm = t.g.Add<Values>(std::vector<int>{PinCode::Float});
    t.g.Link(bpm, 0, t.timing, 0);
    bpm->floats[0] = 140.0f;
    t.timing->L2R_TriggerId(t.g.Id(), 0);
    EXPECT_EQ(t.Tempo(), 140.0f);
    EXPECT_TRUE(t.Fired().empty());

    // The next host block with 120 BPM is a change again.
    t.timing->SetHostTiming(t.Rate(), 120.0f);
    EXPECT_EQ(t.Fired(), std::vector<int>{1});
    EXPECT_EQ(t.Tempo(), 120.0f);
}

// The shell finds every Timing Info of the design, sub-modules included.
TEST(TimingInfo, ShellCollectsTheFactoryMadeComponents)
{
    TimingGraph t;
    std::list<CInstBase*> found;
    CollectTimingInfos(&t.g.module, found);
    EXPECT_EQ(found, std::list<CInstBase*>{t.timing});
}

TEST(VstPluginInfo, AnswersTheExporterFromItsInputs)
{
    Graph g;
    auto* info = g.Make<CInstVSTPluginInfo>(kPluginInfo);

    // Unlinked: empty texts, no type, no version.
    EXPECT_FALSE(info->IsTypeLinked());
    EXPECT_EQ(CString(""), info->GetPluginName());
    EXPECT_EQ(CString(""), info->GetVendorName());
    EXPECT_EQ(CString(""), info->GetVersionText());
    EXPECT_EQ(CString(""), info->GetTargetFolder());
    EXPECT_EQ(CString(""), info->GetUniqueId());

    auto* texts = g.Add<iotest::Texts>(4);
    texts->texts = {"Glass Pad", "Lumen Works", "/opt/out", "GlPd"};
    auto* ints = g.Add<Values>(std::vector<int>{PinCode::Int, PinCode::Int});
    g.Link(ints, 0, info, 0);
    g.Link(texts, 0, info, 1);
    g.Link(texts, 1, info, 2);
    g.Link(ints, 1, info, 3);
    g.Link(texts, 2, info, 4);
    g.Link(texts, 3, info, 5);

    ints->floats = {1.0f, 3.0f};
    EXPECT_TRUE(info->IsTypeLinked());
    EXPECT_FALSE(info->IsEffect());
    EXPECT_EQ(CString("Glass Pad"), info->GetPluginName());
    EXPECT_EQ(CString("Lumen Works"), info->GetVendorName());
    EXPECT_EQ(CString("3"), info->GetVersionText());
    EXPECT_EQ(CString("/opt/out"), info->GetTargetFolder());
    EXPECT_EQ(CString("GlPd"), info->GetUniqueId());

    ints->floats = {0.0f, 112.0f};
    EXPECT_TRUE(info->IsEffect());
    EXPECT_EQ(CString("112"), info->GetVersionText());
}
