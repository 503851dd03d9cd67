// Frame-callback base and code-test base.
#include <cstdint>
#include <cstring>
#include "tests/streambase/fixture.h"

namespace sb {
namespace {

// Records what the frame hooks receive. The tests rely on this output slot layout: 16 bytes
// holding one 4-byte frame address per lane, then four frames of 1024 bytes, 4112 in all.
class FrameProbe : public CInstFrameBase {
public:
    using CInstFrameBase::CInstFrameBase;
    int calls = 0;
    BYTE* data = nullptr;
    std::vector<int> cursorsAtFrames;
    std::vector<int> initLanes;
    void OnFrameBlock() override {
        calls++;
        // The hook takes no arguments; the data block it is called for arrives in this global.
        data = g_pFrameData;
        // Fill lane 0's frame of output 0 with the call number.
        auto* frame = reinterpret_cast<float*>(data + m_outOffsets.GetAt(0) + 16);
        for (int i = 0; i < kFrameLength; i++) frame[i] = float(calls);
    }
    void OnAllocateFrames(int* cursor) override {
        cursorsAtFrames.push_back(*cursor);
        *cursor += 32;
    }
    void OnInitFrames(BYTE*, int lane) override { initLanes.push_back(lane); }
};

TEST(FrameBase, CallbackEveryTwoHundredFiftySixSamples) {
    Graph g;
    auto* f = g.Add<FrameProbe>(MakeSymbol({}, {kPoly}), BYTE(0), BYTE(0));
    auto* sink = g.Sink(1);
    g.Link(f, 0, sink, 0);
    g.Build(sink);
    ASSERT_NE(f->GetCompiledCode(), nullptr);
    EXPECT_EQ(f->GetCompiledCode()->GetLength(1), 41);
    std::vector<int> at;
    for (int n = 0; n < 1024 + 3; n++) {
        int before = f->calls;
        g.Run(n, 1);
        if (f->calls != before) at.push_back(n);
    }
    EXPECT_EQ(at, (std::vector<int>{0, 256, 512, 768, 1024}));
    EXPECT_EQ(f->data, g.process->GetData());
    // Last float of lane 0's frame: 16 header bytes plus 4 * 255. The fifth call filled the frame
    // with 5.
    EXPECT_FLOAT_EQ(g.Lane(f->R2L_GetOffset(0) + 16 + 4 * 255, 0), 5.0f);
    // A counter that starts off the grid waits for the next multiple of 256.
    int before = f->calls;
    g.Run(1, 255);
    EXPECT_EQ(f->calls, before);
}

// The sink reads output 1 alone, yet both outputs get their 4112 bytes. The hook then sees 4160 +
// 8224 = 12384 and moves the cursor to 12416, where the upstream output goes.
TEST(FrameBase, FrameSlotsAndHookOrder) {
    Graph g;
    auto* f = g.Add<FrameProbe>(MakeSymbol({{kPoly, ""}}, {kPoly, kPoly}), BYTE(0), BYTE(0));
    auto* up = g.Stream("polyout out0; float v=1; movaps xmm0,v; movaps out0,xmm0;", {}, 1);
    auto* sink = g.Sink(1);
    g.Link(up, 0, f, 0);
    g.Link(f, 1, sink, 0);
    g.Allocate(sink);
    EXPECT_EQ(f->R2L_GetOffset(0), 4160);
    EXPECT_EQ(f->R2L_GetOffset(1), 4160 + 4112);
    EXPECT_EQ(f->cursorsAtFrames, (std::vector<int>{4160 + 8224}));
    // The frame hook's slots come before the upstream component's.
    EXPECT_EQ(up->R2L_GetOffset(0), 4160 + 8224 + 32);
}

// A frame component remembers the id but not the lane: under a shared id lane 0 is served and
// lanes 1 to 3 are ignored, so each lane needs its own id.
TEST(FrameBase, InitDataIsOncePerIdWhateverTheLane) {
    Graph g;
    auto* f = g.Add<FrameProbe>(MakeSymbol({}, {kPoly}), BYTE(0), BYTE(0));
    auto* sink = g.Sink(1);
    g.Link(f, 0, sink, 0);
    g.Allocate(sink);
    int slot = f->R2L_GetOffset(0);
    auto header = [&](int lane) {
        int32_t v;
        std::memcpy(&v, g.process->GetData() + slot + 4 * lane, 4);
        return v;
    };
    // Address of a lane's frame, kept as 32 bits. Lane 2 points at slot + 16 + 2048.
    auto expected = [&](int lane) { return int32_t(uintptr_t(g.process->GetData() + slot + 16 + 1024 * lane)); };

    int id = g.Id();
    for (int lane = 0; lane < 4; lane++) sink->GetInput(0)->R2L_InitData(id, g.process.get(), lane);
    EXPECT_EQ(header(0), expected(0));
    for (int lane = 1; lane < 4; lane++) EXPECT_EQ(header(lane), 0);
    EXPECT_EQ(f->initLanes, (std::vector<int>{0}));

    for (int lane = 0; lane < 4; lane++) sink->GetInput(0)->R2L_InitData(g.Id(), g.process.get(), lane);
    for (int lane = 0; lane < 4; lane++) EXPECT_EQ(header(lane), expected(lane));
}

// ---- code-test base ----

int FloatBits(float f) {
    // Named values are passed as integers, so a float travels as its bit pattern: 3.0f becomes
    // 0x40400000.
    int i;
    std::memcpy(&i, &f, 4);
    return i;
}

// Code-test component with two named values for its stage texts: limit holds an integer, gain the
// bits of 3.0f, since mulps reads the slot as floats.
class Tap : public CInstMonoTest {
public:
    Tap(CSynth* s, CInstCustom* p, CSymbol* sym, const char* stage1, const char* stage2 = "")
        : CInstMonoTest(s, p, sym, 0, 0) {
        m_sStage1 = stage1;
        m_sStage2 = stage2;
        AddNamedValue("limit", 2047);
        AddNamedValue("gain", FloatBits(3.0f));
    }
};

const char* const kTwo = "polyout out0; float v=2; movaps xmm0,v; movaps out0,xmm0;";

// Allocation runs depth first: the tap's output at 4160, the upstream output at 4176, its private
// v at 4192, then the tap's limit at 4208 and gain at 4224.
TEST(CodeTestBase, DeclaredValuesGetSlotsAfterOutputsAndUpstream) {
    Graph g;
    auto* up = g.Stream(kTwo, {}, 1);
    auto* t = g.Add<Tap>(MakeSymbol({{kPoly, ""}}, {kPoly}), "movaps xmm0,in0;mulps xmm0,gain;movaps out0,xmm0;");
    auto* sink = g.Sink(1);
    g.Link(up, 0, t, 0);
    g.Link(t, 0, sink, 0);
    // InitData of the code-test base serves one lane per id.
    g.Build(sink, true);
    EXPECT_EQ(t->R2L_GetOffset(0), 4160);
    EXPECT_EQ(up->R2L_GetOffset(0), 4176);
    int limit = t->GetNamedValue(0)->m_slot;
    EXPECT_EQ(limit, 4176 + 16 + 16);  // after up's output and its private value
    EXPECT_EQ(t->GetNamedValue(1)->m_slot, limit + 16);
    for (int lane = 0; lane < 4; lane++) {
        int32_t v;
        std::memcpy(&v, g.process->GetData() + limit + 4 * lane, 4);
        EXPECT_EQ(v, 2047);
    }
    // This base throws on both sides of the range, while CInstDynBase2 answers 0 with a message
    // for an index that is too high.
    EXPECT_THROW(t->R2L_GetOffset(1), CInvalidArgException*);
    EXPECT_THROW(t->R2L_GetOffset(-1), CInvalidArgException*);

    g.Run(0, 2);
    EXPECT_FLOAT_EQ(g.In(sink, 0, 1), 6.0f);
    // InitData writes the declared values again and clears the outputs, once per id.
    g.At(limit)[2] = 0.0f;
    int id = g.Id();
    // Lane 2 alone is initialised: its output falls to 0 and its limit, 8 bytes into the slot,
    // comes back, while lane 1 keeps the 6 of the last run.
    sink->GetInput(0)->R2L_InitData(id, g.process.get(), 2);
    EXPECT_FLOAT_EQ(g.In(sink, 0, 2), 0.0f);
    EXPECT_FLOAT_EQ(g.In(sink, 0, 1), 6.0f);
    int32_t v;
    std::memcpy(&v, g.process->GetData() + limit + 8, 4);
    EXPECT_EQ(v, 2047);
}

TEST(CodeTestBase, StageTextsAndTheInitStage) {
    Graph g;
    auto* a = g.Stream(kTwo, {}, 1);
    auto* b = g.Stream(kTwo, {}, 1);
    auto* t = g.Add<Tap>(MakeSymbol({{kPoly, ""}}, {kPoly}), "movaps xmm0,in0;movaps out0,xmm0;");
    auto* sink = g.Sink(1);
    g.Link(a, 0, t, 0);
    g.Link(b, 0, t, 0);  // two links: in0 is the sum slot
    g.Link(t, 0, sink, 0);
    g.Build(sink, true);
    // Collecting the init routine through the component reports the stage once and emits nothing.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "CInstMonoTest::R2L_Compile> stage error");
    // Byte 3 follows the three-byte entry 55 8B EF; finding pop ebp there means that no stage code
    // was emitted.
    EXPECT_EQ(g.init.Data()[3], 0x5D);
    g.Run(0, 1);
    EXPECT_FLOAT_EQ(g.In(sink, 0, 3), 4.0f);
    // Empty stage 2 text: the routine is stage 1 code only (producers, sum, the tap's 14 bytes).
    int stage1 = a->GetCompiledCode()->GetLength(1) * 2 + 21 + 14;
    EXPECT_EQ(g.main.Data()[3 + stage1], 0x5D);

    Graph h;
    auto* u = h.Stream(kTwo, {}, 1);
    auto* t2 = h.Add<Tap>(MakeSymbol({{kPoly, ""}}, {kPoly}), "", "movaps xmm0,in0;mulps xmm0,gain;movaps out0,xmm0;");
    auto* sink2 = h.Sink(1);
    h.Link(u, 0, t2, 0);
    h.Link(t2, 0, sink2, 0);
    h.Build(sink2, true);
    // With stage 1 empty, the code is the producer's stage 1 and the tap's stage 2. The 21 here is
    // the tap's three 7-byte instructions, as a single link needs no sum.
    EXPECT_EQ(h.main.Data()[3 + u->GetCompiledCode()->GetLength(1) + 21], 0x5D);
    h.Run(0, 1);
    EXPECT_FLOAT_EQ(h.In(sink2, 0, 0), 6.0f);
}

TEST(CodeTestBase, SlotsPastSixtyFourKibibytesKeepTheirOffsets) {
    // A data block of a large design: the tap's slots lie past 64 KiB.
    Graph g;
    g.process.reset(new CSoundProcess(&g.synth, 140000));
    auto* up = g.Stream(kTwo, {}, 1);
    auto* t = g.Add<Tap>(MakeSymbol({{kPoly, ""}}, {kPoly}), "movaps xmm0,in0;mulps xmm0,gain;movaps out0,xmm0;");
    auto* sink = g.Sink(1);
    g.Link(up, 0, t, 0);
    g.Link(t, 0, sink, 0);
    // Set by hand because Allocate would restart at the first free slot.
    int cursor = 0x10000 + 4160;
    sink->GetInput(0)->R2L_AllocateOffsets(g.Id(), &cursor);
    EXPECT_EQ(t->R2L_GetOffset(0), 0x10000 + 4160);
    EXPECT_EQ(t->GetNamedValue(1)->m_slot, 0x10000 + 4160 + 64);
    g.Compile(sink);
    g.InitLanes(sink, true);
    g.RunInit();
    // Something else's slot at the truncated offsets stays as it is.
    g.At(4160)[0] = 123.0f;
    // 4160 and 4224 are the low 16 bits of the tap's output and gain offsets. Code using them
    // would multiply lane 0 by 7 instead of 3 and overwrite the 123.
    g.At(4160 + 64)[0] = 7.0f;
    g.Run(0, 1);
    for (int lane = 0; lane < 4; lane++) EXPECT_FLOAT_EQ(g.In(sink, 0, lane), 6.0f) << lane;
    EXPECT_FLOAT_EQ(g.At(4160)[0], 123.0f);
}

class TestDataRecorder : public CInstBase {
public:
    using CInstBase::CInstBase;
    std::vector<int> seen;
    // Packs the arguments into decimal digits, so one number shows id, x and input: 3, 4 and 1
    // give 341.
    void L2R_TestData(int id, int x, int in) override { seen.push_back(id * 100 + x * 10 + in); }
    void L2R_TestData2(int id, int x, int y, int in) override { seen.push_back(id * 1000 + x * 100 + y * 10 + in); }
};

TEST(CodeTestBase, TestDataForwardsOncePerId) {
    Graph g;
    auto* t = g.Add<Tap>(MakeSymbol({}, {kPoly}), "");
    auto* r = g.Add<TestDataRecorder>(MakeSymbol({{kPoly, ""}, {kPoly, ""}}, {}), BYTE(0), BYTE(0));
    g.Link(t, 0, r, 0);
    g.Link(t, 0, r, 1);
    // The repeated calls carry an id already seen and are dropped; each of the two links passes
    // the first call on with its own input index.
    t->L2R_TestData(3, 4, 0);
    t->L2R_TestData(3, 4, 0);
    t->L2R_TestData2(5, 6, 7, 0);
    t->L2R_TestData2(5, 6, 7, 0);
    EXPECT_EQ(r->seen, (std::vector<int>{340, 341, 5670, 5671}));
}

}  // namespace
}  // namespace sb
