// Whole-graph assembly: the routine frame, the stage order and the code limit.
#include <string>
#include "tests/streambase/fixture.h"

namespace sb {
namespace {

const BYTE kEmptyRoutine[5] = {0x55, 0x8B, 0xEF, 0x5D, 0xC3};
const char* const kMainLimit = "CComp::CompileAll> error: codeInit>40000";
const char* const kInitLimit = "CInstDirectSoundOut::CompileInit> error: codeInit>40000";

std::string Repeat(const char* statement, int count) {
    std::string s;
    for (int i = 0; i < count; i++) s += statement;
    return s;
}

TEST(GraphAssembly, SinkWithoutLinksGetsTheBareFrame) {
    Graph g;
    auto* sink = g.Sink(2);
    g.Build(sink);
    EXPECT_EQ(std::vector<BYTE>(g.main.Data(), g.main.Data() + 5), std::vector<BYTE>(kEmptyRoutine, kEmptyRoutine + 5));
    EXPECT_EQ(std::vector<BYTE>(g.init.Data(), g.init.Data() + 5), std::vector<BYTE>(kEmptyRoutine, kEmptyRoutine + 5));
    g.Run(0, 2);
    EXPECT_TRUE(Messages().empty());
}

TEST(GraphAssembly, ComponentFeedingTwoSinkInputsContributesOncePerStage) {
    Graph g;
    auto* c = g.Stream("polyout out0; float acc=0; float one=1;"
                       "stage 0; movaps xmm0,one; movaps acc,xmm0;"
                       "stage 1; movaps xmm0,acc; addps xmm0,one; movaps acc,xmm0;"
                       "stage 3; movaps xmm1,acc; movaps out0,xmm1;",
                       {}, 1);
    auto* sink = g.Sink(2);
    g.Link(c, 0, sink, 0);
    g.Link(c, 0, sink, 1);
    g.Build(sink);
    CCompiledCode* code = c->GetCompiledCode();
    int mainLength = 3 + code->GetLength(1) + code->GetLength(3) + 2;
    EXPECT_EQ(g.main.Data()[mainLength - 1], 0xC3);
    EXPECT_EQ(g.main.Data()[mainLength - 2], 0x5D);
    EXPECT_EQ(g.init.Data()[3 + code->GetLength(0) + 1], 0xC3);
    // The init routine set acc to 1; every sample adds one.
    g.Run(0, 5);
    EXPECT_FLOAT_EQ(g.In(sink, 1, 2), 6.0f);
}

// Code filling a routine to exactly size bytes: one 7-byte store, then 3-byte and 2-byte
// instructions.
std::string RoutineOfSize(int size, bool init) {
    int code = size - 5 - 7;
    // "fld1; fstp st(0);" (D9 E8 DD D8) is 4 bytes: one or two of them take up the remainder.
    int pairs = code % 3;
    std::string text = "polyout out0;";
    if (init) text += "stage 0;";
    text += Repeat("subps xmm0,xmm0;", (code - 4 * pairs) / 3);
    text += Repeat("fld1; fstp st(0);", pairs);
    text += "movaps out0,xmm0;";
    return text;
}

TEST(GraphAssembly, LimitOfFortyThousandBytes) {
    struct Case {
        int size;
        bool init;
        const char* message;
    };
    const Case cases[] = {
        {40000, false, nullptr},
        {40001, false, kMainLimit},
        {40002, true, kInitLimit},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        Graph g;
        std::string text = RoutineOfSize(k.size, k.init);
        auto* c = g.Stream(text.c_str(), {}, 1);
        auto* sink = g.Sink(1);
        g.Link(c, 0, sink, 0);
        g.Build(sink);
        int stage = k.init ? 0 : 1;
        ASSERT_EQ(5 + c->GetCompiledCode()->GetLength(stage), k.size);
        if (k.message) {
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0], k.message);
        } else {
            EXPECT_TRUE(Messages().empty());
        }
        // The routine over the limit stays in place and runs.
        const BYTE* routine = k.init ? g.init.Data() : g.main.Data();
        EXPECT_EQ(routine[0], 0x55);
        EXPECT_EQ(routine[k.size - 1], 0xC3);
        g.At(c->R2L_GetOffset(0))[0] = 7.0f;
        if (k.init) g.RunInit();
        else g.Run(0, 1);
        EXPECT_FLOAT_EQ(g.Lane(c->R2L_GetOffset(0), 0), 0.0f);  // subps cleared xmm0
    }
}

TEST(GraphAssembly, RoutineThatDoesNotFitKeepsASingleReturn) {
    Graph g;
    auto* c = g.Stream(Repeat("subps xmm0,xmm0;", 400).c_str(), {}, 1);  // 1200 bytes
    auto* sink = g.Sink(1);
    g.Link(c, 0, sink, 0);
    g.Allocate(sink);
    g.Compile(sink, 1000);
    EXPECT_EQ(g.main.Data()[0], 0xC3);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], kMainLimit);
    // Nothing was written past the capacity.
    for (int i = 1000; i < 1300; i++) ASSERT_NE(g.main.Data()[i], 0x0F) << i;
    g.Run(0, 1);  // returns at once
    // The init routine (stage 0 is empty) still fits.
    EXPECT_EQ(std::vector<BYTE>(g.init.Data(), g.init.Data() + 5), std::vector<BYTE>(kEmptyRoutine, kEmptyRoutine + 5));
}

TEST(GraphAssembly, RecompileReplacesTheRoutines) {
    Graph g;
    auto* c = g.Stream("polyout out0; float two=2; movaps xmm0,two; movaps out0,xmm0;", {}, 1);
    auto* sink = g.Sink(1);
    g.Link(c, 0, sink, 0);
    g.Build(sink);
    g.Run(0, 1);
    EXPECT_FLOAT_EQ(g.In(sink, 0, 3), 2.0f);
    g.Build(sink);  // new ids: the same code again, not appended
    int length = 3 + c->GetCompiledCode()->GetLength(1) + 2;
    EXPECT_EQ(g.main.Data()[length - 1], 0xC3);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace sb
