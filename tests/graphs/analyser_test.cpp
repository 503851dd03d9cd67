// Signal Analyser: the section on its Signal input compiled on a private process and run off
// line for NS samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "components/dsp/SignalAnalyser.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "tests/graphs/graphs_fixture.h"

using dsptest::Values;
using graphtest::Graph;
using graphtest::GraphSink;

namespace {

// Starts at 100 in its init stage and adds 1 every sample; records the sample counter it saw.
class Counter : public CInstDynBase2 {
public:
    // The component has no inputs and one Poly output. Text passed as `extra` becomes part of its
    // per-sample code, which lets a test grow the routine without touching the counting.
    Counter(CSynth* synth, CInstCustom* parent, const char* extra = "")
        : CInstDynBase2(synth, parent, dsptest::MakeSymbol({}, {PinCode::Poly}), 0, 0)
    {
        // Stage 0 copies start into acc, and stage 1 adds step before it writes out0, so the first
        // recorded sample is 101 and not 100. Both stages store ecx, the sample counter, in lane 0
        // of a variable. firstseen begins at -1, so a 0 found there proves that the init stage
        // ran.
        m_sAsmCode = "polyout out0; float step=1.0; float start=100.0; float acc=0.0; float seen=0.0;"
                     "float firstseen=-1.0;"
                     "stage 0; movaps xmm0,start; movaps acc,xmm0; mov eax,ecx; mov firstseen[0],eax;"
                     "stage 1; movaps xmm0,acc; addps xmm0,step; movaps acc,xmm0; movaps out0,xmm0;"
                     "mov eax,ecx; mov seen[0],eax;";
        // This must come before CompileCode. The text above ends inside stage 1, so whatever is
        // appended runs once per sample and not in the init routine.
        m_sAsmCode += extra;
        CompileCode();
    }
    // Reads lane 0 of a variable from the data of process `p`. The bits are taken as an integer
    // because the assembly stores the counter with a plain mov into a float slot. The name must be
    // one declared in m_sAsmCode, since the result of FindVar is used unchecked.
    int32_t Var(CSoundProcess* p, const char* name)
    {
        return *reinterpret_cast<int32_t*>(p->GetData() + m_pCode->FindVar(name)->GetStorage());
    }
};

std::string Repeat(const char* text, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += text;
    return s;
}

// The analyser with its sample count fed into input 1 and each of its three outputs linked to the
// sink input of the same number, so an event's `input` tells which output sent it. Input 0 stays
// unlinked until AddCounter is called. Tests set ns->floats[0] first and then call AfterLoad to
// compile and run.
struct Rig {
    Graph g;
    CInstRunOnce* analyser;
    Values* ns;
    GraphSink* sink;
    Rig()
    {
        analyser = g.Make<CInstRunOnce>(145);
        ns = g.Add<Values>(std::vector<int>{PinCode::Int});
        sink = g.Add<GraphSink>(3);
        g.Link(ns, 0, analyser, 1);
        for (int k = 0; k < 3; ++k) g.Link(analyser, k, sink, k);
    }
    // A Counter on the Signal input.
    Counter* AddCounter(const char* extra = "")
    {
        auto* counter = g.Add<Counter>(extra);
        g.Link(counter, 0, analyser, 0);
        return counter;
    }
    // Output 1 carries the code listing as text. The result is copied out before the local string
    // `s` goes away.
    std::string Code()
    {
        CString s;
        return analyser->R2L_GetString(&s, g.Id(), 1, nullptr)->str();
    }
};

TEST(SignalAnalyser, AfterLoadCompilesTheSectionAndRecordsNsSamplesOfLaneZero)
{
    Rig r;
    auto* counter = r.AddCounter();
    r.ns->floats[0] = 4;
    r.analyser->AfterLoad();
    EXPECT_EQ(graphtest::Values(r.analyser->R2L_GetGraph(0, 0)), (std::vector<float>{101, 102, 103, 104}));
    std::vector<float> cycles = graphtest::Values(r.analyser->R2L_GetGraph(0, 2));
    ASSERT_EQ(cycles.size(), 4u);
    // Timings change from run to run, so only their number and a positive sum are checked.
    float total = 0;
    for (float c : cycles) total += c;
    EXPECT_GT(total, 0.0f);
    // The init routine ran once with counter 0; the per-sample routine saw 0 to 3.
    EXPECT_EQ(counter->Var(r.analyser->m_pProcess, "firstseen"), 0);
    // Four samples were run, so the last counter value is 3.
    EXPECT_EQ(counter->Var(r.analyser->m_pProcess, "seen"), 3);
    EXPECT_EQ(r.analyser->R2L_GetGraph(0, 1), nullptr);
    // Code output first, then the samples graph.
    ASSERT_EQ(r.sink->events.size(), 2u);
    EXPECT_EQ(r.sink->events[0].input, 1);
    EXPECT_EQ(r.sink->events[1].input, 0);
    EXPECT_EQ(r.sink->events[1].graph.size(), 4u);
    // The private process is not the engine's to run.
    EXPECT_TRUE(r.g.synth.m_soundProcesses.empty());

    // Every Recalc starts again from the section's initial values.
    r.ns->floats[0] = 2;
    // Without a fresh start the counter would go on from 104 and give 105 and 106.
    r.analyser->L2R_TriggerId(55, 2);
    EXPECT_EQ(graphtest::Values(r.analyser->R2L_GetGraph(0, 0)), (std::vector<float>{101, 102}));
    EXPECT_EQ(*r.analyser->R2L_GetFloatArray(0, 0), (std::vector<float>{101, 102}));
    ASSERT_EQ(r.sink->events.size(), 4u);
    EXPECT_EQ(r.sink->events[2].id, 55);
    EXPECT_EQ(r.sink->events[3].id, 55);
    EXPECT_EQ(r.sink->events[3].input, 2);
}

TEST(SignalAnalyser, UnlinkedSignalRunsTheBareFrameAndRecordsZeros)
{
    Rig r;
    r.ns->floats[0] = 3;
    r.analyser->AfterLoad();
    const BYTE frame[] = {0x55, 0x8B, 0xEF, 0x5D, 0xC3};  // push ebp; mov ebp,edi; pop ebp; ret
    // With no section to call, both routines shrink to the five bytes of the frame.
    ASSERT_EQ(r.analyser->m_mainLength, 5);
    ASSERT_EQ(r.analyser->m_initLength, 5);
    EXPECT_EQ(memcmp(r.analyser->m_mainBuffer.Data(), frame, 5), 0);
    EXPECT_EQ(memcmp(r.analyser->m_initBuffer.Data(), frame, 5), 0);
    EXPECT_EQ(graphtest::Values(r.analyser->R2L_GetGraph(0, 0)), std::vector<float>(3, 0.0f));
    const std::string code = r.Code();
    EXPECT_EQ(code.rfind("***** Init ***** \r\n", 0), 0u);
    EXPECT_NE(code.find("***** Sample Rate ***** \r\n"), std::string::npos);
    EXPECT_NE(code.find("ret"), std::string::npos);
}

TEST(SignalAnalyser, RecalcBeforeTheFirstCompileOnlyNotifies)
{
    Rig r;
    r.analyser->L2R_TriggerId(9, 1);
    r.analyser->L2R_TriggerId(10, 0);  // the Signal input does nothing
    EXPECT_EQ(r.analyser->R2L_GetGraph(0, 0), nullptr);
    EXPECT_EQ(r.analyser->R2L_GetGraph(0, 2), nullptr);
    // Both events come from the call with id 9; the one with id 10 adds none.
    ASSERT_EQ(r.sink->events.size(), 2u);
    EXPECT_EQ(r.sink->events[0].input, 0);
    EXPECT_EQ(r.sink->events[1].input, 2);
    // Before a compile the graph is null, but the float array is a valid, empty one.
    EXPECT_TRUE(r.analyser->R2L_GetFloatArray(0, 0)->empty());
    EXPECT_FALSE(r.analyser->TriggersOnLink(0));
}

TEST(SignalAnalyser, SampleCountIsAtLeastOneAndBounded)
{
    const struct {
        // 0 and -7 are raised to 1. 2e9 still fits a 32-bit int, so that case tests the limit
        // itself and not an overflow of the conversion.
        float ns;
        int count;
    } cases[] = {{0, 1}, {-7, 1}, {1, 1}, {2e9f, CInstRunOnce::kMaxSamples}};
    for (const auto& c : cases) {
        Rig r;
        r.ns->floats[0] = c.ns;
        r.analyser->AfterLoad();
        EXPECT_EQ(r.analyser->R2L_GetGraph(0, 0)->m_count, c.count) << c.ns;
        EXPECT_EQ(r.analyser->m_count, c.count);
    }
}

TEST(SignalAnalyser, LinkChangesMakeANewProcessSizedForTheSection)
{
    Rig r;
    r.ns->floats[0] = 2;
    r.analyser->AfterLoad();
    r.AddCounter();
    r.analyser->OnInLinksChanged(0);
    // out0 and the five variables of the counter, after the fixed slots.
    EXPECT_EQ(r.analyser->m_pProcess->GetDataSize(), kFirstFreeSlot + 6 * 16);
    EXPECT_EQ(graphtest::Values(r.analyser->R2L_GetGraph(0, 0)), (std::vector<float>{101, 102}));
    const size_t events = r.sink->events.size();
    // A relink of input 0 rebuilds once per id; other inputs do nothing.
    r.analyser->L2R_RelinkInLinksChanged(500, 1);
    EXPECT_EQ(r.sink->events.size(), events);
    // The first call with id 501 rebuilds and sends three events, one rebuild's worth. The next
    // two calls carry the same id and are skipped, and id 502 then brings the total to six.
    r.analyser->L2R_RelinkInLinksChanged(501, 0);
    r.analyser->L2R_RelinkInLinksChanged(501, 0);
    r.analyser->L2R_Compile(501, 0);  // shares the marker
    EXPECT_EQ(r.sink->events.size(), events + 3);
    r.analyser->L2R_Compile(502, 0);
    EXPECT_EQ(r.sink->events.size(), events + 6);
}

TEST(SignalAnalyser, RemovedAnalyserDoesNotRunUntilCompiledAgain)
{
    Rig r;
    r.AddCounter();
    r.ns->floats[0] = 2;
    r.analyser->AfterLoad();
    CSchematic* schematic = r.g.module.GetSchematic();
    schematic->RemoveComponent(r.analyser);
    // A run would now record 5 samples, so a count still at 2 shows that the trigger did not run
    // the removed analyser.
    r.ns->floats[0] = 5;
    r.analyser->L2R_TriggerId(r.g.Id(), 2);
    EXPECT_EQ(r.analyser->R2L_GetGraph(0, 0)->m_count, 2);
    schematic->InsertComponent(r.analyser);
    r.analyser->L2R_Compile(r.g.Id(), 0);
    EXPECT_EQ(r.analyser->R2L_GetGraph(0, 0)->m_count, 5);
}

TEST(SignalAnalyser, RoutinesOverTheLimitAreReportedAndCodeThatDoesNotFitNeverRuns)
{
    kv::MessageSink::SetQuiet(true);
    struct Case {
        int repeats;  // of a 3-byte instruction
        bool runs;
    };
    // 14000 x 3 is 42000 bytes and 17000 x 3 is 51000. Both pass the 40000 limit and are reported,
    // but only the second is too long to be stored and run.
    const Case cases[] = {{14000, true}, {17000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeats);
        kv::MessageSink::Clear();
        Rig r;
        // The counter's code uses only xmm0, so the padding leaves its output at 101 and 102.
        r.AddCounter(Repeat("addps xmm1,xmm2;", c.repeats).c_str());
        r.ns->floats[0] = 2;
        r.analyser->AfterLoad();
        const auto messages = kv::MessageSink::Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "CInstRunOnce::vCompile> error: using more than 40000 bytes");
        // When the code does not run, the graph still has its two samples, both zero.
        const std::vector<float> want = c.runs ? std::vector<float>{101, 102} : std::vector<float>{0, 0};
        EXPECT_EQ(graphtest::Values(r.analyser->R2L_GetGraph(0, 0)), want);
        if (!c.runs) {
            // 0xC3 is ret, so calling the main routine returns at once.
            EXPECT_EQ(r.analyser->m_mainBuffer.Data()[0], 0xC3);
        }
        // A rebuild reports as the whole-graph assembly does.
        kv::MessageSink::Clear();
        // A fresh id is needed here, as a repeated one would skip the rebuild and leave no
        // message.
        r.analyser->L2R_Compile(r.g.Id(), 0);
        ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
        EXPECT_EQ(kv::MessageSink::Messages()[0], "CComp::CompileAll> error: codeInit>40000");
    }
}

}  // namespace
