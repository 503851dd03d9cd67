// Graph operations: each against a table of input graphs and the values or graphs they give,
// the ids they pass on, Graph Create's record, and the FFT's worker.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "engine/stream/DynBase.h"
#include "components/dsp/GraphOps.h"
#include "engine/Link.h"
#include "engine/Synth.h"
#include "tests/graphs/graphs_fixture.h"

using graphtest::Graph;
using graphtest::GraphSink;
using graphtest::GraphSource;
using graphtest::Values;

namespace {

// Drives graph components through small rigs in which a source feeds the operation and a sink
// records each notification with its id, input index and a copy of the graph. A test sets the
// source, notifies or triggers an input, then compares both the recorded events and the graph the
// component still holds. Most operations finish inside the notifying call, but the FFT hands its
// work to a worker thread, so its tests call WaitIdle before they read results. Graph Create is
// also saved to a byte record and loaded back, including from damaged records.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Entries equal, NaN matching NaN.
void ExpectGraph(const std::vector<float>& got, const std::vector<float>& want, float tolerance = 0)
{
    // A size mismatch returns from this helper only, which keeps the loop from indexing past a
    // shorter graph; the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        // NaN compares unequal even to itself, and the difference of two equal infinities is NaN,
        // so neither can be judged by a tolerance. The equality used for infinities also checks
        // their sign.
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << got[i];
        } else if (std::isinf(want[i])) {
            EXPECT_EQ(got[i], want[i]);
        } else {
            EXPECT_NEAR(got[i], want[i], tolerance);
        }
    }
}

std::string Name(CInstBase* c)
{
    CString s;
    // The text is copied into the returned string while s is still alive.
    return c->GetName(&s)->str();
}

TEST(GraphFamilies, FactoryMakesEachTypeWithItsNameAndPins)
{
    Graph g;
    // Types 233 and 159 share the name Mono to Graph and differ in their pin counts, so a
    // component is identified by its type id and not by its name.
    const struct {
        short typeId;
        const char* name;
        int inputs, outputs;
        bool stream;
    } cases[] = {
        {182, "Graph Create", 4, 1, false},  {232, "Graph Max", 1, 2, false},
        {168, "Graph Section", 3, 1, false}, {148, "Graph Sum", 1, 1, false},
        {147, "Graph Sort", 1, 1, false},    {195, "Norm", 1, 1, false},
        {229, "Log", 1, 1, false},           {178, "FFT", 1, 2, false},
        {233, "Mono to Graph", 3, 1, true},  {159, "Mono to Graph", 1, 2, true},
        {177, "Poly to Graph", 1, 2, true},  {184, "Graph to Poly", 2, 1, true},
        {183, "Graph to Float", 2, 1, false},{145, "Signal Analyser", 3, 3, false},
        {152, "Frames Sine", 2, 1, true},    {161, "Frames Triangle", 2, 1, true},
        {153, "Poly to Frame converter", 1, 1, true}, {151, "Frame to Poly converter", 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeId);
        CInstBase* comp = g.Create(c.typeId);
        ASSERT_NE(comp, nullptr);
        EXPECT_EQ(Name(comp), c.name);
        EXPECT_EQ(comp->GetInputCount(), c.inputs);
        EXPECT_EQ(comp->GetOutputCount(), c.outputs);
        // The cast tells the stream components from the others; those that pass it must also
        // supply compiled code.
        auto* stream = dynamic_cast<CInstDynBase2*>(comp);
        EXPECT_EQ(stream != nullptr, c.stream);
        if (stream) {
            EXPECT_NE(stream->GetCompiledCode(), nullptr);
        }
    }
}

// A graph source linked to input 0 of the operation, and a sink on each of its outputs.
struct Rig {
    Graph g;
    GraphSource* source;
    CInstBase* op;
    GraphSink* sink;
    explicit Rig(short typeId)
    {
        source = g.Add<GraphSource>();
        op = g.Create(typeId);
        // The sink gets one input per output of the operation, linked index to index, so the input
        // number in an event is also the output that sent it.
        sink = g.Add<GraphSink>(op->GetOutputCount());
        // Only input 0 is linked here. Tests of operations with further inputs, such as Graph
        // Section, link those themselves.
        g.Link(source, 0, op, 0);
        for (int k = 0; k < op->GetOutputCount(); ++k) g.Link(op, k, sink, k);
    }
    CFloatBuffer* Out(int k = 0) { return op->R2L_GetGraph(g.Id(), k); }
};

TEST(GraphOps, GraphsMadeFromTheInputGraph)
{
    struct Case {
        short typeId;
        std::vector<float> in, out;
        float tolerance;
    };
    // Norm maps the range to [0, 1]: for {2, 4, 6} the middle entry is (4 - 2) / (6 - 2) = 0.5.
    // For {2e6, 3e6} the expected 0.5 corresponds to a lower end of 1e6, since (2e6 - 1e6) / (3e6
    // - 1e6) = 0.5.
    const Case cases[] = {
        {147, {3, -1, 2, 2, 0}, {-1, 0, 2, 2, 3}, 0},
        // A NaN orders after every number instead of breaking the sort.
        {147, {kNaN, 1, kNaN, -kInf, 0}, {-kInf, 0, 1, kNaN, kNaN}, 0},
        {147, {}, {}, 0},
        {195, {2, 4, 6}, {0, 0.5f, 1}, 1e-7f},
        // The start values of the range take part, so large values are not stretched to [0, 1].
        {195, {2e6f, 3e6f}, {0.5f, 1}, 1e-6f},
        // No range: the scale is infinite and every entry is NaN.
        {195, {5, 5}, {kNaN, kNaN}, 0},
        {229, {1, 10, 0.1f, 0, 100}, {0, 20, -20, -kInf, 40}, 1e-5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        Rig r(c.typeId);
        r.source->Set(c.in);
        r.source->Notify(r.g.Id());
        ASSERT_EQ(r.sink->events.size(), 1u);
        // The event holds the graph as it was during the notification and Out the graph
        // afterwards. Checking both shows that the result was complete before it was announced.
        ExpectGraph(r.sink->events[0].graph, c.out, c.tolerance);
        ExpectGraph(Values(r.Out()), c.out, c.tolerance);
    }
}

TEST(GraphOps, WithoutAnInputGraphSortAndSumStillPassOnTheIdWhileNormAndLogStayQuiet)
{
    for (short typeId : {147, 148, 195, 229}) {
        SCOPED_TRACE(typeId);
        Rig r(typeId);
        r.source->Set({4, 2});
        r.source->Notify(100);
        // A missing graph must leave the previous result in place. For the input {4, 2} that is
        // the sum 6, the sorted {2, 4}, the normalised {1, 0} or the two decibel values.
        r.source->SetNone();
        r.source->Notify(200);
        const bool passesOn = typeId == 147 || typeId == 148;
        ASSERT_EQ(r.sink->events.size(), passesOn ? 2u : 1u);
        // Sort and Sum pass on the id they received; Norm and Log send fresh ids.
        EXPECT_EQ(r.sink->events[0].id == 100, passesOn);
        if (passesOn) {
            EXPECT_EQ(r.sink->events[1].id, 200);
        }
        if (typeId == 148) {
            EXPECT_EQ(r.op->R2L_GetFloat(0, 0), 6.0f);  // the old sum stays
        }
        else ExpectGraph(Values(r.Out()), typeId == 147 ? std::vector<float>{2, 4}
                                          : typeId == 195 ? std::vector<float>{1, 0}
                                                          : std::vector<float>{20 * std::log10(4.0f), 20 * std::log10(2.0f)},
                         1e-5f);
    }
}

TEST(GraphOps, SumAddsInDoublePrecision)
{
    struct Case {
        std::vector<float> in;
        float sum;
    };
    // Neighbouring floats near 1e8 are 8 apart, so adding 1 rounds straight back to 1e8. A double
    // holds each partial sum exactly, and the eight ones survive the final -1e8.
    const Case cases[] = {
        {{}, 0.0f},
        {{1.5f, 2.25f, -0.75f}, 3.0f},
        // In float, 1e8 + 1 + ... + 1 would lose every 1.
        {{1e8f, 1, 1, 1, 1, 1, 1, 1, 1, -1e8f}, 8.0f},
    };
    for (const Case& c : cases) {
        Rig r(148);
        r.source->Set(c.in);
        r.source->Notify(7);
        EXPECT_EQ(r.op->R2L_GetFloat(0, 0), c.sum);
        ASSERT_EQ(r.sink->events.size(), 1u);
        EXPECT_EQ(r.sink->events[0].id, 7);
    }
}

TEST(GraphOps, MaxGivesTheFirstLargestEntryAboveZero)
{
    struct Case {
        std::vector<float> in;
        int index;
        float maximum;
    };
    // An entry replaces the maximum only if it is strictly larger, so {1, 5, 5} keeps index 1 and
    // a NaN is passed over. An empty graph leaves both start values, index 0 and maximum 0.
    const Case cases[] = {
        {{-3, -1, -2}, 0, 0.0f},  // nothing above the start value 0
        {{1, 5, 5}, 1, 5.0f},
        {{0.5f, kNaN, 2.75f}, 2, 2.75f},
        {{}, 0, 0.0f},
        {{3e9f}, 0, 3e9f},
    };
    for (const Case& c : cases) {
        Rig r(232);
        r.source->Set(c.in);
        r.source->Notify(41);
        EXPECT_EQ(r.op->R2L_GetInt(0, 0), c.index);
        // Either output can be read as an int or as a float, so the index is checked in both
        // forms.
        EXPECT_EQ(r.op->R2L_GetFloat(0, 0), float(c.index));
        EXPECT_EQ(r.op->R2L_GetFloat(0, 1), c.maximum);
        // The maximum as an int is truncated and kept inside the int range.
        EXPECT_EQ(r.op->R2L_GetInt(0, 1), c.maximum >= 2147483647.0f ? 2147483647 : int(c.maximum));
        // One computation notifies both outputs, and both carry the id that came in.
        ASSERT_EQ(r.sink->events.size(), 2u);
        EXPECT_EQ(r.sink->events[0].id, 41);
        EXPECT_EQ(r.sink->events[1].id, 41);
    }
    Rig none(232);
    // Unlike Sort and Sum, this operation does not pass on the id when the input graph is missing.
    none.source->SetNone();
    none.source->Notify(1);
    EXPECT_TRUE(none.sink->events.empty());
    EXPECT_FALSE(none.op->TriggersOnLink(0));
}

TEST(GraphOps, SectionCopiesTheEntriesInsideTheInputAndZeroesTheRest)
{
    struct Case {
        int n, first;
        std::vector<float> out;
    };
    const std::vector<float> in = {1, 2, 3, 4, 5};
    // Entry i of the result is in[first + i] when that index lies inside the input, otherwise 0.
    // For n = 3 and first = -2 the indices are -2, -1 and 0, giving {0, 0, 1}. The last row starts
    // at the smallest int, where careless index arithmetic could wrap around.
    const Case cases[] = {
        {4, 2, {3, 4, 5, 0}},
        {2, 0, {1, 2}},
        {3, -2, {0, 0, 1}},  // nothing is read before the input's first entry
        {2, 7, {0, 0}},
        {0, 1, {2}},         // at least one entry
        {-5, 4, {5}},
        {2, -2147483647 - 1, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "," << c.first);
        Rig r(168);
        auto* values = r.g.Add<dsptest::Values>(std::vector<int>{PinCode::Int, PinCode::Int});
        r.g.Link(values, 0, r.op, 1);
        r.g.Link(values, 1, r.op, 2);
        // The source stores its values as floats even for Int pins. Both first values at the edge
        // of the int range and the small ones convert exactly.
        values->floats = {float(c.n), float(c.first)};
        r.source->Set(in);
        // The size and the start are triggered before the graph input, and the result is read only
        // after all three have been handled.
        r.op->L2R_TriggerId(r.g.Id(), 1);
        r.op->L2R_TriggerId(r.g.Id(), 2);
        r.op->L2R_TriggerId(r.g.Id(), 0);
        ExpectGraph(Values(r.Out()), c.out);
    }
}

TEST(GraphOps, SectionSizeFromADesignIsBounded)
{
    Rig r(168);
    auto* values = r.g.Add<dsptest::Values>(std::vector<int>{PinCode::Int});
    r.g.Link(values, 0, r.op, 1);
    // The value fits an int, so only the limit on entries stops it: 2e9 floats would need about 8
    // GB.
    values->floats = {2e9f};
    r.source->Set({1});
    r.op->L2R_TriggerId(r.g.Id(), 1);
    EXPECT_EQ(r.Out()->m_count, kMaxGraphEntries);
    // The same N again computes nothing new.
    r.sink->events.clear();
    r.op->AfterLoad();
    EXPECT_EQ(static_cast<CInstGraphSection*>(r.op)->m_count, kMaxGraphEntries);
    EXPECT_TRUE(r.sink->events.empty());
}

TEST(GraphOps, SectionWithoutAnEngineDoesNothing)
{
    CInstGraphSection s(nullptr, nullptr, GetSymbol(168), 0, 0);
    s.L2R_TriggerId(1, 0);
    s.Compute();
    // Even without an engine the component returns a buffer object; it is the data pointer inside
    // it that is null.
    EXPECT_EQ(s.R2L_GetGraph(0, 0)->m_pData, nullptr);
}

// ---- Graph Create ------------------------------------------------------------------------------

struct CreateRig {
    Graph g;
    CInstGraphCreate* create;
    dsptest::Values* values;
    GraphSink* sink;
    CreateRig()
    {
        create = g.Make<CInstGraphCreate>(182);
        // The three values are the count, the index and the new entry, linked to inputs 0 to 2.
        // Input 3, which performs the set, stays unlinked and is triggered directly.
        values = g.Add<dsptest::Values>(std::vector<int>{PinCode::Int, PinCode::Int, PinCode::Float});
        sink = g.Add<GraphSink>(1);
        for (int k = 0; k < 3; ++k) g.Link(values, k, create, k);
        g.Link(create, 0, sink, 0);
    }
    void SetN(int n)
    {
        // The value has to be stored before the trigger, because the component fetches it from the
        // link while it handles the trigger.
        values->floats[0] = float(n);
        create->L2R_TriggerId(g.Id(), 0);
    }
    void SetAt(int index, float value)
    {
        values->floats[1] = float(index);
        values->floats[2] = value;
        // Index and value take effect together on input 3. Triggers on inputs 1 and 2 alone change
        // nothing.
        create->L2R_TriggerId(g.Id(), 3);
    }
};

std::vector<float> Sixteenths(int count)
{
    std::vector<float> v;
    // Multiples of 1/16 are exact in a float, so these graphs can be compared without a tolerance.
    // Sixteen of them, 0 to 0.9375, are what a new Graph Create holds.
    for (int i = 0; i < count; ++i) v.push_back(i * 0.0625f);
    return v;
}

TEST(GraphCreate, SizeChangesKeepTheEntriesThatStay)
{
    CreateRig r;
    EXPECT_EQ(Values(&r.create->m_graph), Sixteenths(16));
    r.SetN(8);
    EXPECT_EQ(Values(&r.create->m_graph), Sixteenths(8));
    r.SetN(10);
    // Growing again must not bring back the entries cut off before: positions 8 and 9 become 0,
    // not the earlier 0.5 and 0.5625.
    std::vector<float> grown = Sixteenths(8);
    grown.resize(10, 0.0f);
    EXPECT_EQ(Values(&r.create->m_graph), grown);
    EXPECT_EQ(r.sink->events.size(), 2u);
    for (int n : {0, -1, 100000, 10}) r.SetN(n);  // out of range or unchanged
    EXPECT_EQ(r.create->m_graph.m_count, 10);
    EXPECT_EQ(r.sink->events.size(), 2u);
    // This is the largest size accepted; 100000 was refused above.
    r.SetN(99999);
    EXPECT_EQ(r.create->m_graph.m_count, 99999);
}

TEST(GraphCreate, SetWritesInsideTheGraphAndNotifiesOnlyAChange)
{
    CreateRig r;
    r.SetAt(3, 7.5f);
    EXPECT_EQ(r.create->m_graph.m_pData[3], 7.5f);
    EXPECT_EQ(r.sink->events.size(), 1u);
    r.SetAt(3, 7.5f);  // the same value
    EXPECT_EQ(r.sink->events.size(), 1u);
    r.SetAt(16, 1.0f);  // the index equals the count
    r.SetAt(-1, 1.0f);
    EXPECT_EQ(Values(&r.create->m_graph).size(), 16u);
    EXPECT_EQ(r.sink->events.size(), 1u);
    // While the engine reads a design, a set does nothing.
    r.g.synth.m_ready = 0;
    r.SetAt(4, 9.0f);
    r.g.synth.m_ready = 1;
    // Entry 4 still has its initial value, 4 * 0.0625.
    EXPECT_EQ(r.create->m_graph.m_pData[4], 0.25f);
    r.create->L2R_TriggerId(r.g.Id(), 1);  // index and value inputs do nothing
    r.create->L2R_TriggerId(r.g.Id(), 2);
    EXPECT_EQ(r.sink->events.size(), 1u);
}

TEST(GraphCreate, RecordIsTheCountAndTheValuesAndReadsBackBitForBit)
{
    CreateRig r;
    r.SetN(3);
    r.SetAt(0, -2.5f);
    r.SetAt(1, kNaN);
    r.SetAt(2, 1e-40f);  // a denormal
    const std::string bytes = graphtest::SaveRecord(r.create);
    // Four bytes of count and three floats of four bytes make 16.
    ASSERT_EQ(bytes.size(), 16u);
    int count;
    memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 3);
    // -2.5f has the bits 0xC0200000, stored lowest byte first. The explicit length is needed
    // because the literal starts with zero bytes, which would otherwise end the string at once.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\0\0\x20\xc0", 4));

    CInstGraphCreate copy(&r.g.synth, nullptr, GetSymbol(182), 0, 0);
    // The version does not matter.
    ASSERT_TRUE(graphtest::LoadRecord(&copy, bytes, 1));
    // Saving the copy and comparing bytes also covers the NaN, which would not equal itself as a
    // float, and the denormal, which must not be flushed to zero.
    EXPECT_EQ(graphtest::SaveRecord(&copy), bytes);
}

TEST(GraphCreate, DamagedRecordsFailAndKeepTheGraph)
{
    // The count and the number of stored values are separate arguments, so a record can claim more
    // than it holds. The filler byte gives nonzero values that differ from the initial graph.
    auto record = [](int count, int values) {
        std::string b(reinterpret_cast<const char*>(&count), 4);
        b.append(size_t(values) * 4, '\x01');
        return b;
    };
    const std::string cases[] = {
        std::string("\x02\x00", 2),  // the count itself is cut
        record(3, 2),                // fewer values than counted
        record(-1, 0),
        record(100000, 100000),      // above the largest graph
        record(0x7fffffff, 1),       // a huge count never allocates
    };
    for (const std::string& bytes : cases) {
        CInstGraphCreate c(nullptr, nullptr, GetSymbol(182), 0, 0);
        EXPECT_FALSE(graphtest::LoadRecord(&c, bytes));
        // The sixteen initial entries must survive, so a load may not resize or overwrite the
        // graph before the record has proved complete.
        EXPECT_EQ(Values(&c.m_graph), Sixteenths(16));
    }
    CInstGraphCreate empty(nullptr, nullptr, GetSymbol(182), 0, 0);
    // A count of 0 is valid in a record, although the count input refuses it.
    EXPECT_TRUE(graphtest::LoadRecord(&empty, record(0, 0)));
    EXPECT_EQ(empty.m_graph.m_count, 0);
}

TEST(GraphCreate, AfterLoadAnnouncesTheLoadedGraph)
{
    CreateRig r;
    // No record is read here, so the graph announced is the initial one.
    r.create->AfterLoad();
    ASSERT_EQ(r.sink->events.size(), 1u);
    EXPECT_EQ(r.sink->events[0].graph, Sixteenths(16));
}

// ---- FFT ---------------------------------------------------------------------------------------

TEST(GraphFft, TransformsTheLargestPowerOfTwoOfTheInputOnItsWorker)
{
    struct Case {
        int count;
        int transformed;
    };
    // The length is rounded down to a power of two and cut at 16384: 1000 gives 512, 3 gives 2 and
    // 20000 gives 16384.
    const Case cases[] = {{1000, 512}, {1024, 1024}, {1, 1}, {20000, 16384}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Rig r(178);
        auto* fft = static_cast<CInstFFT*>(r.op);
        std::vector<float> in(size_t(c.count), 0.0f);
        in[0] = -2.0f;  // an impulse: every bin has magnitude 2 and phase 0
        r.source->Set(in);
        r.source->Notify(r.g.Id());
        // The transform runs on another thread, so neither the output graphs nor the sink's events
        // may be read before this returns.
        fft->WaitIdle();
        ExpectGraph(Values(r.Out(0)), std::vector<float>(size_t(c.transformed), 2.0f), 1e-5f);
        ExpectGraph(Values(r.Out(1)), std::vector<float>(size_t(c.transformed), 0.0f), 1e-5f);
        // The component has two outputs, and an index past them yields a null pointer instead of a
        // buffer.
        EXPECT_EQ(r.Out(2), nullptr);
        // Magnitude first, then phase, each read while its notification is handled.
        ASSERT_EQ(r.sink->events.size(), 2u);
        EXPECT_EQ(r.sink->events[0].input, 0);
        EXPECT_EQ(r.sink->events[1].input, 1);
        EXPECT_EQ(r.sink->events[1].graph.size(), size_t(c.transformed));
    }
}

TEST(GraphFft, EmptyOrMissingInputTransformsNothing)
{
    Rig r(178);
    auto* fft = static_cast<CInstFFT*>(r.op);
    r.source->Set({});
    r.source->Notify(1);
    r.source->SetNone();
    r.source->Notify(2);
    // The source still has no graph at this point, so the call after loading must find nothing to
    // transform either.
    fft->AfterLoad();
    fft->WaitIdle();
    EXPECT_TRUE(r.sink->events.empty());
    EXPECT_EQ(r.Out(0)->m_pData, nullptr);
}

TEST(GraphFft, NotificationsDuringATransformEndWithTheNewestInput)
{
    Rig r(178);
    auto* fft = static_cast<CInstFFT*>(r.op);
    for (int round = 1; round <= 50; ++round) {
        std::vector<float> in(4096, 0.0f);
        // The height of the impulse marks the round: each bin then has that magnitude, so a result
        // of 50 can only come from the last input.
        in[0] = float(round);
        r.source->Set(in);
        r.source->Notify(r.g.Id());
    }
    fft->WaitIdle();
    EXPECT_FALSE(fft->IsBusy());
    ExpectGraph(Values(r.Out(0)), std::vector<float>(4096, 50.0f), 1e-3f);
    // Every transform that ran produced both graphs, in order.
    ASSERT_FALSE(r.sink->events.empty());
    // How many transforms run depends on timing, so the test asks only for complete pairs,
    // magnitude on input 0 and then phase on input 1.
    ASSERT_EQ(r.sink->events.size() % 2, 0u);
    for (size_t i = 0; i < r.sink->events.size(); ++i) EXPECT_EQ(r.sink->events[i].input, int(i % 2));
}

TEST(GraphFft, DeletingTheComponentWhileTheEngineIsBusyEndsItsWorker)
{
    Graph g;
    auto* source = g.Add<GraphSource>();
    // The component is created here and not through the graph helper, so that the test can delete
    // it at a chosen moment.
    auto* fft = new CInstFFT(&g.synth, nullptr, GetSymbol(178), 0, 0);
    auto* link = new CLink(&g.module);
    link->SetInConn(fft->GetInput(0));
    link->SetOutConn(source->GetOutput(0));
    source->Set(std::vector<float>(16384, 1.0f));
    {
        // The worker cannot hand over its graphs while this thread holds the engine-wide mutex.
        SynthLock lock;
        fft->L2R_TriggerId(g.Id(), 0);
        // This cannot race with a fast worker: finishing requires the mutex that this thread
        // holds.
        EXPECT_TRUE(fft->IsBusy());
        // Both ends are detached before the link is deleted, so neither component keeps a
        // connection to it.
        link->SetInConn(nullptr);
        link->SetOutConn(nullptr);
        delete link;
        // The delete has to happen inside the lock's scope. A destructor that waited for the
        // worker to deliver its graphs would hang here, since the worker needs the mutex held by
        // this thread.
        delete fft;  // ends the worker without waiting for the mutex
    }
    // Getting this far is the result; a deadlock would show as a test that does not end.
    SUCCEED();
}

}  // namespace
