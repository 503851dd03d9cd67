// Stream-to-graph taps compiled in graphs and run, and the graph readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "engine/ConnIn.h"
#include "components/dsp/GraphTaps.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "tests/graphs/graphs_fixture.h"

using dsptest::Sink;
using dsptest::Source;
using dsptest::Values;
using graphtest::Graph;
using graphtest::GraphSink;
using graphtest::GraphSource;

namespace {

// A mono source feeding Mono to Graph (233) with an NS value, compiled through a stream sink on
// its output as the engine compiles it through its recorder list.
struct RecorderRig {
    Graph g;
    Source* source;
    CInstMonoToGraph* recorder;
    Values* ns;
    GraphSink* graphs;
    int sample = 0;
    RecorderRig()
    {
        source = g.Add<Source>(1);
        recorder = g.Make<CInstMonoToGraph>(233);
        ns = g.Add<Values>(std::vector<int>{PinCode::Int});
        graphs = g.Add<GraphSink>(1);
        g.Link(source, 0, recorder, 0);
        g.Link(ns, 0, recorder, 1);
        g.Link(recorder, 0, graphs, 0);
        Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Mono});
        g.Link(recorder, 0, sink, 0);
        g.Build(sink);
    }
    void SetNs(int n)
    {
        ns->floats[0] = float(n);
        recorder->L2R_TriggerId(g.Id(), 1);
    }
    void Play(std::vector<float> values)
    {
        for (float v : values) {
            g.SetLanes(source, v, -1, -1, -1);
            g.Run(sample++, 1);
        }
    }
    std::vector<float> Trigger(int id)
    {
        recorder->L2R_TriggerId(id, 2);
        return graphtest::Values(&recorder->m_graph);
    }
};

TEST(MonoToGraph, RecordsIntoTheRingAndCopiesItInRingOrder)
{
    struct Case {
        int ns;
        std::vector<float> samples, graph;
    };
    const Case cases[] = {
        {4, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8}},
        {4, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4}},  // ring order, not time order
        {0, {1, 2, 3}, {3}},                     // at least one entry
        {-9, {4}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        RecorderRig r;
        r.SetNs(c.ns);
        r.Play(c.samples);
        EXPECT_EQ(r.Trigger(77), c.graph);
        ASSERT_EQ(r.graphs->events.size(), 1u);
        EXPECT_EQ(r.graphs->events[0].id, 77);  // passed on with the id received
        EXPECT_EQ(r.graphs->events[0].graph, c.graph);
    }
}

TEST(MonoToGraph, LengthIsBoundedByTheRingAndTheInputPassesThrough)
{
    RecorderRig r;
    r.SetNs(20000);
    EXPECT_EQ(r.recorder->m_graph.m_count, CInstMonoToGraph::kRingSize);
    EXPECT_EQ(r.recorder->m_length, CInstMonoToGraph::kRingSize);
    r.g.SetLanes(r.source, 0.5f, 1.5f, 2.5f, 3.5f);
    r.g.Run(0, 1);
    const float* out = r.g.Out(r.recorder);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));
    // 20000 samples stay inside the ring.
    r.Play(std::vector<float>(20000, 1.0f));
    EXPECT_LT(r.recorder->m_position, CInstMonoToGraph::kRingSize);
}

TEST(MonoToGraph, RegistersWithTheEngineWhilePlacedAndAsksForMono)
{
    Graph g;
    auto* recorder = g.Make<CInstMonoToGraph>(233);
    auto listed = [&] {
        return std::count(g.synth.m_monoToGraphs.begin(), g.synth.m_monoToGraphs.end(), recorder);
    };
    EXPECT_EQ(listed(), 1);
    recorder->OnRemove();
    EXPECT_EQ(listed(), 0);
    recorder->OnInsert();
    recorder->OnInsert();
    EXPECT_EQ(listed(), 1);
    // The engine compiles listed recorders through its three entry points.
    int cursor = kFirstFreeSlot;
    g.synth.LinkMonoToGraphIo(g.Id(), &cursor);
    EXPECT_EQ(cursor, kFirstFreeSlot + 16);

    // After loading, NS is read again (unlinked: one entry).
    recorder->AfterLoad();
    EXPECT_EQ(recorder->m_length, 1);
}

TEST(MonoToGraph, InLineTapShowsRingEntriesZeroTo511OfItsCycle)
{
    Graph g;
    Source* source = g.Add<Source>(1);
    auto* tap = g.Make<CInstMonoToGraphShort>(159);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Mono});
    g.Link(source, 0, tap, 0);
    g.Link(tap, 0, sink, 0);
    g.Build(sink);
    for (int n = 0; n < 1030; ++n) {
        g.SetLanes(source, float(n + 1), 0, 0, 0);
        g.Run(n, 1);
    }
    std::vector<float> graph = graphtest::Values(tap->R2L_GetGraph(g.Id(), 1));
    ASSERT_EQ(graph.size(), 512u);
    // The position wraps at 1024: entries 0 to 5 hold the newest samples.
    for (int i = 0; i < 512; ++i) EXPECT_EQ(graph[size_t(i)], i < 6 ? float(1025 + i) : float(i + 1)) << i;
    EXPECT_EQ(g.Out(tap)[0], 1030.0f);
}

// Reads Poly to Graph's graph at the moment it announces it.
class CaptureSink : public CInstBase {
public:
    CaptureSink(CSynth* synth, CInstCustom* parent)
        : CInstBase(synth, parent, dsptest::MakeSymbol({PinCode::Graph}, {}), 0, 0)
    {
    }
    void L2R_TriggerId(int, int) override { graphs.push_back(graphtest::Values(GetInput(0)->R2L_GetGraph(NextId()))); }
    std::vector<std::vector<float>> graphs;
};

TEST(PolyToGraph, CapturesTheFirst2048SamplesOfAVoiceAndAnnouncesThemOnce)
{
    Graph g;
    Source* source = g.Add<Source>(1);
    auto* tap = g.Make<CInstPolyToGraph>(177);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    auto* reader = g.Add<CaptureSink>();
    g.Link(source, 0, tap, 0);
    g.Link(tap, 0, sink, 0);
    g.Link(tap, 1, reader, 0);
    g.Build(sink);
    tap->InitVoice(g.Id(), g.process.get(), 0);
    int n = 0;
    for (; n < 2047; ++n) {
        g.SetLanes(source, float(n + 1), -float(n + 1), 0, 0);
        g.Run(n, 1);
    }
    // Announced when the position reaches 2047, before frame 2047 is written.
    ASSERT_EQ(reader->graphs.size(), 1u);
    ASSERT_EQ(reader->graphs[0].size(), 2048u);
    EXPECT_EQ(reader->graphs[0][0], 1.0f);
    EXPECT_EQ(reader->graphs[0][2046], 2047.0f);
    EXPECT_EQ(reader->graphs[0][2047], 0.0f);
    // From then on every sample overwrites frame 2047 and nothing more is sent.
    for (; n < 3000; ++n) {
        g.SetLanes(source, float(n + 1), 0, 0, 0);
        g.Run(n, 1);
    }
    EXPECT_EQ(reader->graphs.size(), 1u);
    EXPECT_EQ(tap->R2L_GetGraph(0, 1)->m_pData[2047], 3000.0f);
    EXPECT_EQ(tap->m_pCapture[4 * 5 + 1], -6.0f);  // every lane is captured
    EXPECT_EQ(g.Out(tap)[1], 0.0f);                // and the input passes through

    // A new voice starts the capture again, all lanes cleared.
    tap->InitVoice(g.Id(), g.process.get(), 2);
    EXPECT_EQ(tap->m_position, 0);
    EXPECT_EQ(tap->R2L_GetGraph(0, 1)->m_pData[100], 0.0f);
    for (int k = 0; k < 2047; ++k) g.Run(n + k, 1);
    EXPECT_EQ(reader->graphs.size(), 2u);
}

TEST(PolyToGraph, JoinsTheVoiceComponentsOncePerPass)
{
    Graph g;
    auto* tap = g.Make<CInstPolyToGraph>(177);
    CVoiceSection voice;
    const int id = g.Id();
    tap->R2L_InitSound(id, &voice, 0);
    tap->R2L_InitSound(id, &voice, 0);
    EXPECT_EQ(voice.m_insts.GetSize(), 1);
    EXPECT_EQ(voice.m_insts.GetAt(0), tap);
}

TEST(GraphToPoly, LooksUpEachLaneInTheTable)
{
    Graph g;
    Source* index = g.Add<Source>(1);
    auto* lookup = g.Make<CInstGraphToPoly>(184);
    auto* graph = g.Add<GraphSource>();
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    g.Link(graph, 0, lookup, 0);
    g.Link(index, 0, lookup, 1);
    g.Link(lookup, 0, sink, 0);
    g.Build(sink);
    auto run = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
        int32_t* lanes = reinterpret_cast<int32_t*>(g.Out(index));
        lanes[0] = a, lanes[1] = b, lanes[2] = c, lanes[3] = d;
        g.Run(0, 1);
        const float* out = g.Out(lookup);
        return std::vector<float>(out, out + 4);
    };
    // Before any graph: 1 - i / 16 for the first sixteen entries; the index wraps at 2048.
    EXPECT_EQ(run(0, 1, 15, 2048), (std::vector<float>{1.0f, 0.9375f, 0.0625f, 1.0f}));
    EXPECT_EQ(run(-1, 2049, 16, 4000), (std::vector<float>{0.0f, 0.9375f, 0.0f, 0.0f}));
    // A graph replaces the entries it has; the others stay.
    graph->Set({5, 6, 7});
    lookup->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(run(0, 2, 3, 1), (std::vector<float>{5, 7, 0.8125f, 6}));
    std::vector<float> big(3000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = float(i);
    graph->Set(big);
    lookup->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(run(2047, 2048, 100, 0), (std::vector<float>{2047, 0, 100, 0}));
}

TEST(GraphToFloat, TakesTheEntryAtTheIndexAndPassesOnAChange)
{
    Graph g;
    auto* graph = g.Add<GraphSource>();
    auto* index = g.Add<Values>(std::vector<int>{PinCode::Int});
    auto* reader = g.Make<CInstGraphToFloat>(183);
    auto* sink = g.Add<GraphSink>(1);
    g.Link(graph, 0, reader, 0);
    g.Link(index, 0, reader, 1);
    g.Link(reader, 0, sink, 0);
    graph->Set({1.5f, 2.5f, 3.5f});
    struct Step {
        int index;
        float value;
        size_t notifications;
    };
    const Step steps[] = {
        {1, 2.5f, 1}, {1, 2.5f, 1},  // the same value again: quiet
        {3, 2.5f, 1}, {-1, 2.5f, 1}, // outside the graph: kept
        {0, 1.5f, 2},
    };
    for (const Step& s : steps) {
        index->floats[0] = float(s.index);
        reader->L2R_TriggerId(g.Id(), 1);
        EXPECT_EQ(reader->R2L_GetFloat(0, 0), s.value) << s.index;
        EXPECT_EQ(sink->events.size(), s.notifications) << s.index;
    }
    graph->SetNone();
    reader->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(reader->R2L_GetFloat(0, 0), 1.5f);
}

}  // namespace
