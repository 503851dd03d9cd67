// Frame components in a compiled chain: poly streams into frames, the frame oscillators, frames
// back into poly streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "engine/stream/GraphAssembly.h"
#include "engine/ConnIn.h"
#include "components/dsp/Frames.h"
#include "engine/SoundProcess.h"
#include "tests/graphs/graphs_fixture.h"

using dsptest::Sink;
using dsptest::Source;
using graphtest::Graph;

namespace {

const double kTwoPi = 6.283185307179586;

// Freq and Phase poly sources, each through a Poly to Frame converter into a frame oscillator,
// whose frame comes back through a Frame to Poly converter into a sink.
struct Chain {
    Graph g;
    Source* freq;
    Source* phase;
    CInstPolyToFrameConverter* toFrameA;
    CInstPolyToFrameConverter* toFrameB;
    CInstFramesOscillator* osc;
    CInstFrameToPolyConverter* back;
    Sink* sink;
    explicit Chain(short oscType = 152, bool build = true)
    {
        freq = g.Add<Source>(1);
        phase = g.Add<Source>(1);
        toFrameA = g.Make<CInstPolyToFrameConverter>(153);
        toFrameB = g.Make<CInstPolyToFrameConverter>(153);
        osc = g.Make<CInstFramesOscillator>(oscType);
        back = g.Make<CInstFrameToPolyConverter>(151);
        sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
        g.Link(freq, 0, toFrameA, 0);
        g.Link(phase, 0, toFrameB, 0);
        g.Link(toFrameA, 0, osc, 0);
        g.Link(toFrameB, 0, osc, 1);
        g.Link(osc, 0, back, 0);
        g.Link(back, 0, sink, 0);
        if (build) g.Build(sink);
    }
    void SetActive(bool a, bool b, bool c, bool d)
    {
        int32_t* mask = reinterpret_cast<int32_t*>(g.At(kActiveMaskSlot));
        mask[0] = a ? -1 : 0, mask[1] = b ? -1 : 0, mask[2] = c ? -1 : 0, mask[3] = d ? -1 : 0;
    }
    // Runs samples [from, to) and returns lane k of the output at each.
    std::vector<std::vector<float>> Run(int from, int to)
    {
        std::vector<std::vector<float>> lanes(4);
        for (int n = from; n < to; ++n) {
            g.Run(n, 1);
            for (int k = 0; k < 4; ++k) lanes[size_t(k)].push_back(g.Out(back)[k]);
        }
        return lanes;
    }
};

TEST(Frames, ConstantPhaseGivesItsSineInEverySampleOfActiveLanes)
{
    Chain c;
    c.SetActive(true, true, false, true);
    c.g.SetLanes(c.phase, 0.25f, 0.0f, 0.25f, 0.75f);
    auto out = c.Run(0, 768);
    // The first frame sees only the first sample of its inputs; from the second on the frames
    // are full.
    EXPECT_NEAR(out[0][0], 1.0f, 1e-6);
    for (int n = 256; n < 768; ++n) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(out[0][size_t(n)], 1.0f, 1e-6);
        EXPECT_NEAR(out[1][size_t(n)], 0.0f, 1e-6);
        EXPECT_EQ(out[2][size_t(n)], 0.0f);  // inactive: never computed
        EXPECT_NEAR(out[3][size_t(n)], -1.0f, 1e-6);
    }
}

// Freq is a stream frequency, a fraction of half the sampling rate: 2/256 is one cycle in 256
// samples.
TEST(Frames, StreamFrequencyOf2Over256GivesOneCyclePerFrame)
{
    Chain c;
    c.SetActive(true, true, true, true);
    c.g.SetLanes(c.freq, 2.0f / 256, 2.0f / 256, 4.0f / 256, 0.0f);
    auto out = c.Run(0, 512);
    // At the second frame the accumulator holds the first frame's single increment.
    for (int n = 256; n < 512; ++n) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(out[0][size_t(n)], std::sin(kTwoPi * (1 + n - 256) / 256.0), 2e-6);
        EXPECT_NEAR(out[2][size_t(n)], std::sin(kTwoPi * 2 * (1 + n - 256) / 256.0), 2e-6);
        EXPECT_EQ(out[3][size_t(n)], 0.0f);
    }
}

TEST(Frames, InactiveLaneKeepsItsLastFrame)
{
    Chain c;
    c.SetActive(true, true, true, true);
    c.g.SetLanes(c.phase, 0.25f, 0.25f, 0.25f, 0.25f);
    c.Run(0, 512);
    c.SetActive(true, false, true, true);
    c.g.SetLanes(c.phase, 0.0f, 0.0f, 0.0f, 0.0f);
    auto out = c.Run(512, 1024);
    EXPECT_NEAR(out[0][511], 0.0f, 1e-6);
    EXPECT_NEAR(out[1][511], 1.0f, 1e-6);
}

TEST(Frames, TriangleComputesLaneZeroOnlyWhateverTheMask)
{
    Chain c(161);
    c.SetActive(false, true, true, true);
    c.g.SetLanes(c.freq, 2.0f / 256, 2.0f / 256, 2.0f / 256, 2.0f / 256);
    auto out = c.Run(0, 512);
    for (int n = 256; n < 512; ++n) {
        EXPECT_NEAR(out[0][size_t(n)], std::sin(kTwoPi * (1 + n - 256) / 256.0), 2e-6) << n;
        for (int k = 1; k < 4; ++k) EXPECT_EQ(out[size_t(k)][size_t(n)], 0.0f);
    }
}

TEST(Frames, AccumulatorStartsAgainWhenALaneIsInitialised)
{
    Chain c;
    c.SetActive(true, false, false, false);
    c.g.SetLanes(c.freq, 0.1f, 0, 0, 0);
    c.Run(0, 300);
    float* acc = c.g.At(c.osc->m_accumulatorSlot);
    EXPECT_GT(acc[0], 0.5f);  // 0.05 + 256 x 0.05, wrapped
    c.g.InitLane(c.sink, 0);
    EXPECT_EQ(acc[0], 0.0f);
}

// The accumulator wraps into [0, 1) both ways: after many frames the phase is still exact, so a
// long note keeps its pitch, and a negative frequency runs the sine backwards.
TEST(Frames, AccumulatorWrapsAndKeepsThePhaseExact)
{
    Chain c;
    c.SetActive(true, true, false, false);
    const float f = 0.3f;
    c.g.SetLanes(c.freq, f, -f, 0, 0);
    const int frames = 60;
    auto out = c.Run(0, 256 * frames);
    const float* acc = c.g.At(c.osc->m_accumulatorSlot);
    for (int k = 0; k < 2; ++k) {
        EXPECT_GE(acc[k], 0.0f) << k;
        EXPECT_LT(acc[k], 1.0f) << k;
    }
    // At the last frame the accumulator holds one increment of the first frame and 256 of each
    // frame after it.
    const double step = 0.5 * double(f);
    for (int n = 256 * (frames - 1); n < 256 * frames; n += 17) {
        const double steps = 1 + double(n - 256);
        SCOPED_TRACE(n);
        EXPECT_NEAR(out[0][size_t(n)], std::sin(kTwoPi * std::fmod(step * steps, 1.0)), 1e-3);
        EXPECT_NEAR(out[1][size_t(n)], -std::sin(kTwoPi * std::fmod(step * steps, 1.0)), 1e-3);
    }
}

TEST(Frames, CodeSizeCountsEveryComponentOfTheChainOnce)
{
    Chain c;
    int want = 0;
    for (CInstDynBase2* comp : std::vector<CInstDynBase2*>{c.toFrameA, c.toFrameB, c.osc, c.back})
        want += comp->GetCompiledCode()->GetLength(1);
    const int id = c.g.Id();
    EXPECT_EQ(c.sink->GetInput(0)->R2L_GetCodeSize(id, 1), want);
    EXPECT_EQ(c.sink->GetInput(0)->R2L_GetCodeSize(id, 1), 0);  // once per id
}

TEST(Frames, WithoutLanePointersTheConvertersWriteAndReadNothing)
{
    // Compiled and run without any lane being initialised: the pointer words are all 0.
    Chain c(152, false);
    int cursor = kFirstFreeSlot;
    c.sink->GetInput(0)->R2L_AllocateOffsets(c.g.Id(), &cursor);
    CComp::CompileAll(c.g.Id(), &c.g.synth, &c.sink->m_inputs, c.g.init.Data(), c.g.main.Data(), c.g.process.get());
    c.SetActive(true, true, true, true);
    c.g.SetLanes(c.freq, 1e30f, 1e30f, 1e30f, 1e30f);
    c.g.SetLanes(c.back, 7, 7, 7, 7);
    auto out = c.Run(0, 300);
    EXPECT_EQ(out[0][299], 7.0f);
}

TEST(Frames, OnlyALinkFromAFrameOutputFeedsAFrameInput)
{
    // A poly stream linked straight into frame inputs (a design the editor would not make):
    // its lanes are never taken for lane pointers.
    Graph g;
    Source* poly = g.Add<Source>(1);
    auto* osc = g.Make<CInstFramesOscillator>(152);
    auto* back = g.Make<CInstFrameToPolyConverter>(151);
    auto* back2 = g.Make<CInstFrameToPolyConverter>(151);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly, PinCode::Poly, PinCode::Poly});
    g.Link(poly, 0, osc, 0);
    g.Link(poly, 0, back, 0);
    g.Link(osc, 0, back2, 0);
    g.Link(back, 0, sink, 0);
    g.Link(back2, 0, sink, 1);
    g.Link(poly, 0, sink, 2);
    g.Build(sink);
    EXPECT_EQ(FrameLink(back, 0), nullptr);
    EXPECT_EQ(FrameInputArea(osc, 0), -1);
    EXPECT_NE(FrameLink(back2, 0), nullptr);
    int32_t* mask = reinterpret_cast<int32_t*>(g.At(kActiveMaskSlot));
    mask[0] = -1;
    g.SetLanes(poly, 1e30f, -1e30f, 3e9f, 1.0f);
    g.SetLanes(back, 5, 5, 5, 5);
    // Even a design whose code writes at offset 0 leaves the converter without a pointer.
    std::memset(g.At(0), 0x55, 16);
    for (int n = 0; n < 600; ++n) g.Run(n, 1);
    EXPECT_EQ(g.Out(back)[0], 5.0f);
    // The oscillator ran on a silent Freq frame and its own zero Phase.
    EXPECT_EQ(g.Out(back2)[0], 0.0f);
}

}  // namespace
