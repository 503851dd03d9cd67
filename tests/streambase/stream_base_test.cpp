// Stream component base: slots, binding, stage code in dependency order, per-voice values.
#include "tests/streambase/fixture.h"

namespace sb {
namespace {

// Sample n (from 0) leaves n + 1 in every lane of out0.
const char* const kCounter =
    "polyout out0; float acc=0; float step=1;"
    "movaps xmm0,acc; addps xmm0,step; movaps acc,xmm0; movaps out0,xmm0;";
const char* const kHalve =
    "polyin in0; polyout out0; float half=0.5;"
    "movaps xmm0,in0; mulps xmm0,half; movaps out0,xmm0;";
const char* const kAdd =
    "polyin in0; polyin in1; polyout out0;"
    "movaps xmm0,in0; addps xmm0,in1; movaps out0,xmm0;";
const char* const kTwo = "polyout out0; float v=2; movaps xmm0,v; movaps out0,xmm0;";

const Pin kIn{kPoly, ""};

// Reads the instance's own copy of a stage. The bytes contain slot offsets, so compare them with a
// routine after allocation has bound the variables, not before.
std::vector<BYTE> StageBytes(CInstDynBase2* c, int stage) {
    CCompiledCode* code = c->GetCompiledCode();
    return std::vector<BYTE>(code->GetBuffer(stage), code->GetBuffer(stage) + code->GetLength(stage));
}

// Wraps stage code in the routine frame: push ebp and mov ebp,edi in front, pop ebp and ret
// behind. With no parts it gives the bare five-byte routine.
std::vector<BYTE> Routine(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> r = {0x55, 0x8B, 0xEF};
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    r.push_back(0x5D);
    r.push_back(0xC3);
    return r;
}

// Offset of a variable in the data block. A missing name fails the test and gives -1, which no
// slot has, so the caller can go on.
int Storage(CInstDynBase2* c, const char* name) {
    CVar* v = c->GetCompiledCode()->FindVar(name);
    EXPECT_NE(v, nullptr) << name;
    return v ? v->GetStorage() : -1;
}

// counter -> halve (two of them) -> add -> sink: a diamond whose top is reached over two paths.
struct Diamond : Graph {
    // Members are created in this order, after the Graph base whose module takes them; the
    // constructor body can then link all five.
    TestStream* a = Stream(kCounter, {}, 1);
    TestStream* b = Stream(kHalve, {kIn}, 1);
    TestStream* c = Stream(kHalve, {kIn}, 1);
    TestStream* d = Stream(kAdd, {kIn, kIn}, 1);
    TestSink* sink = Sink(1);
    Diamond() {
        Link(a, 0, b, 0);
        Link(a, 0, c, 0);
        Link(b, 0, d, 0);
        Link(c, 0, d, 1);
        Link(d, 0, sink, 0);
    }
};

// Each output or scalar variable takes 16 bytes, a float for each of four lanes. The walk finishes
// one input's whole upstream before it turns to the next input.
TEST(StreamBase, AllocationIsDepthFirstFromTheConsumer) {
    Diamond g;
    g.Allocate(g.sink);
    // d's output, then everything upstream of it (b, a, a's privates, b's private, c, c's
    // private), then d's own privates (none).
    EXPECT_EQ(g.d->R2L_GetOffset(0), 4160);
    EXPECT_EQ(g.b->R2L_GetOffset(0), 4176);
    EXPECT_EQ(g.a->R2L_GetOffset(0), 4192);
    EXPECT_EQ(Storage(g.a, "acc"), 4208);
    EXPECT_EQ(Storage(g.a, "step"), 4224);
    EXPECT_EQ(Storage(g.b, "half"), 4240);
    // c reaches a as well, but a has already answered this id, so the cursor goes straight from
    // c's output to c's private.
    EXPECT_EQ(g.c->R2L_GetOffset(0), 4256);
    EXPECT_EQ(Storage(g.c, "half"), 4272);
    EXPECT_EQ(g.cursor, 4288);
    // Pin variables are bound to the slots of what they read and write.
    EXPECT_EQ(Storage(g.a, "out0"), 4192);
    EXPECT_EQ(Storage(g.b, "in0"), 4192);
    EXPECT_EQ(Storage(g.c, "in0"), 4192);
    EXPECT_EQ(Storage(g.d, "in0"), 4176);
    EXPECT_EQ(Storage(g.d, "in1"), 4256);
    EXPECT_EQ(g.sink->GetInput(0)->R2L_GetOffset(), 4160);

    // A second pass with the same id changes nothing; a new id allocates again.
    int before = g.cursor;
    // 9000 lies away from the layout, so a slot handed out by mistake would show. m_nextId - 1 is
    // the id that Allocate has just used.
    g.cursor = 9000;
    g.sink->GetInput(0)->R2L_AllocateOffsets(g.synth.m_nextId - 1, &g.cursor);
    EXPECT_EQ(g.cursor, 9000);
    g.cursor = before;
}

TEST(StreamBase, DiamondRunsProducersFirstAndEachOnce) {
    Diamond g;
    g.Build(g.sink);
    // Stage 1 of every component once, producers before consumers, inputs in pin order.
    auto expected = Routine({StageBytes(g.a, 1), StageBytes(g.b, 1), StageBytes(g.c, 1), StageBytes(g.d, 1)});
    EXPECT_EQ(g.MainCode(int(expected.size())), expected);
    EXPECT_EQ(std::vector<BYTE>(g.init.Data(), g.init.Data() + 5), Routine({}));
    for (int n = 0; n < 6; n++) {
        g.Run(n, 1);
        for (int lane = 0; lane < 4; lane++) {
            // Both halves of one count meet again in d: at sample 2, a holds 3, b and c hold 1.5,
            // and d gives 3. Running a twice per sample would throw the count off.
            EXPECT_FLOAT_EQ(g.In(g.sink, 0, lane), float(n + 1)) << "sample " << n;
            EXPECT_FLOAT_EQ(g.Lane(g.b->R2L_GetOffset(0), lane), (n + 1) * 0.5f);
        }
    }
    EXPECT_TRUE(Messages().empty());
}

TEST(StreamBase, StagesFollowOneAnotherAcrossTheGraph) {
    Graph g;
    // The producer writes its output in stage 2; the consumer reads it in stage 1 (the previous
    // sample's value) and again in stage 3 (this sample's).
    auto* p = g.Stream("polyout out0; float acc=0; float step=1;"
                       "stage 2; movaps xmm0,acc; addps xmm0,step; movaps acc,xmm0; movaps out0,xmm0;",
                       {}, 1);
    auto* q = g.Stream("polyin in0; polyout out0; polyout out1;"
                       "movaps xmm0,in0; movaps out0,xmm0;"
                       "stage 3; movaps xmm1,in0; movaps out1,xmm1;"
                       "stage 0; movaps xmm2,in0; movaps out1,xmm2;",
                       {kIn}, 2);
    auto* sink = g.Sink(2);
    g.Link(p, 0, q, 0);
    g.Link(q, 0, sink, 0);
    g.Link(q, 1, sink, 1);
    g.Build(sink);
    // Stage comes before position in the graph: the whole graph's stage 1, then stage 2, then
    // stage 3, so q runs both before and after p. Stage 0 goes to the init routine, though q's
    // text puts it last.
    auto main = Routine({StageBytes(q, 1), StageBytes(p, 2), StageBytes(q, 3)});
    EXPECT_EQ(g.MainCode(int(main.size())), main);
    auto init = Routine({StageBytes(q, 0)});
    EXPECT_EQ(std::vector<BYTE>(g.init.Data(), g.init.Data() + init.size()), init);
    for (int n = 0; n < 4; n++) {
        g.Run(n, 1);
        // At sample 2, stage 1 still sees the 2 written at sample 1, while stage 3 sees the new 3.
        // Sample 0 reads the slot's initial 0.
        EXPECT_FLOAT_EQ(g.Lane(q->R2L_GetOffset(0), 2), float(n));
        EXPECT_FLOAT_EQ(g.Lane(q->R2L_GetOffset(1), 2), float(n + 1));
    }
}

TEST(StreamBase, ProducerLinkedToTwoInputsAllocatesAndEmitsOnce) {
    Graph g;
    auto* a = g.Stream(kCounter, {}, 1);
    auto* d = g.Stream(kAdd, {kIn, kIn}, 1);
    auto* sink = g.Sink(1);
    g.Link(a, 0, d, 0);
    g.Link(a, 0, d, 1);
    g.Link(d, 0, sink, 0);
    g.Build(sink);
    // d's output, a's output, then a's acc and step: 64 bytes, so the second link to a adds
    // nothing.
    EXPECT_EQ(g.cursor, 4160 + 16 + 16 + 32);
    EXPECT_EQ(Storage(d, "in0"), Storage(d, "in1"));
    auto expected = Routine({StageBytes(a, 1), StageBytes(d, 1)});
    EXPECT_EQ(g.MainCode(int(expected.size())), expected);
    g.Run(0, 3);
    EXPECT_FLOAT_EQ(g.In(sink, 0, 3), 6.0f);
}

TEST(StreamBase, InputWithTwoLinksReadsItsSumSlot) {
    Graph g;
    auto* two = g.Stream(kTwo, {}, 1);
    auto* count = g.Stream(kCounter, {}, 1);
    auto* h = g.Stream(kHalve, {kIn}, 1);
    auto* sink = g.Sink(1);
    g.Link(two, 0, h, 0);
    g.Link(count, 0, h, 0);
    g.Link(h, 0, sink, 0);
    g.Build(sink);
    // The sum goes to a slot of the input's own, so neither producer's output is overwritten.
    int sum = h->GetInput(0)->R2L_GetOffset();
    EXPECT_EQ(Storage(h, "in0"), sum);
    EXPECT_NE(sum, two->R2L_GetOffset(0));
    EXPECT_NE(sum, count->R2L_GetOffset(0));
    // The sum is formed after both producers ran: right from the first sample.
    for (int n = 0; n < 4; n++) {
        g.Run(n, 1);
        EXPECT_FLOAT_EQ(g.In(sink, 0, 1), (2.0f + float(n + 1)) * 0.5f) << "sample " << n;
    }
}

// Allocation takes a name starting with "in" or "out" for a pin, so index and outer keep storage 0
// and just gain gets a slot. Private variables that need a slot must avoid both prefixes.
TEST(StreamBase, VariablesStartingWithInOrOutGetNoSlot) {
    Graph g;
    auto* c = g.Stream("polyout out0; float index=3; float outer=4; float gain=5;"
                       "movaps xmm0,index; addps xmm0,outer; addps xmm0,gain; movaps out0,xmm0;",
                       {}, 1);
    auto* sink = g.Sink(1);
    g.Link(c, 0, sink, 0);
    g.Allocate(sink);
    EXPECT_EQ(Storage(c, "index"), 0);
    EXPECT_EQ(Storage(c, "outer"), 0);
    EXPECT_EQ(Storage(c, "gain"), 4176);
    EXPECT_EQ(g.cursor, 4192);
}

TEST(StreamBase, InitialValuesPerLaneOncePerIdAndLane) {
    Graph g;
    auto* c = g.Stream("polyin in0; polyout out0; float gain=5; float tab[3]=2.5;"
                       "movaps xmm0,in0; mulps xmm0,gain; movaps out0,xmm0;",
                       {kIn}, 1);
    auto* sink = g.Sink(1);
    g.Link(c, 0, sink, 0);
    g.Allocate(sink);
    int gain = Storage(c, "gain"), tab = Storage(c, "tab");
    // An array variable takes one 16-byte slot per element: tab[3] fills 48 bytes, and element k
    // of a lane lies at tab + 16 * k + 4 * lane.
    EXPECT_EQ(tab, gain + 16);
    EXPECT_EQ(g.cursor, tab + 48);

    // This base tells requests apart by id and lane together, so one id serves all four lanes; the
    // frame and code-test bases need an id per lane.
    int id = g.Id();
    for (int lane = 0; lane < 4; lane++) sink->GetInput(0)->R2L_InitData(id, g.process.get(), lane);
    for (int lane = 0; lane < 4; lane++) {
        EXPECT_FLOAT_EQ(g.Lane(gain, lane), 5.0f);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(g.Lane(tab + 16 * k, lane), 2.5f);
    }
    EXPECT_EQ(c->initDataLanes, (std::vector<int>{0, 1, 2, 3}));

    // The same id and lane again does nothing; a new id writes the lane again.
    g.At(gain)[3] = -1.0f;
    sink->GetInput(0)->R2L_InitData(id, g.process.get(), 3);
    EXPECT_FLOAT_EQ(g.Lane(gain, 3), -1.0f);
    sink->GetInput(0)->R2L_InitData(g.Id(), g.process.get(), 3);
    EXPECT_FLOAT_EQ(g.Lane(gain, 3), 5.0f);
    EXPECT_FLOAT_EQ(g.Lane(gain, 2), 5.0f);
}

TEST(StreamBase, InitSoundListsAllButInputVariables) {
    Graph g;
    auto* a = g.Stream(kCounter, {}, 1);
    auto* h = g.Stream(kHalve, {kIn}, 1);
    auto* sink = g.Sink(1);
    g.Link(a, 0, h, 0);
    g.Link(h, 0, sink, 0);
    CVoiceSection block;
    int id = g.Id();
    sink->GetInput(0)->R2L_InitSound(id, &block);
    sink->GetInput(0)->R2L_InitSound(id, &block);  // once per id
    std::vector<std::string> names;
    for (int i = 0; i < block.m_vars.GetSize(); i++)
        names.push_back((const char*)static_cast<CVar*>(block.m_vars.GetAt(i))->GetName());
    // Upstream variables come first, then the component's own. Within each component the private
    // variables precede out0, although the text declares out0 before them; in0 is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"acc", "step", "out0", "half", "out0"}));
}

TEST(StreamBase, GetOffsetBeyondTheOutputs) {
    Graph g;
    auto* c = g.Stream("polyout out0; polyout out1; polyout out2;", {}, 3);
    c->m_caption = "Trio";
    auto* sink = g.Sink(1);
    g.Link(c, 2, sink, 0);
    g.Allocate(sink);
    EXPECT_EQ(c->R2L_GetOffset(2), 4192);
    // An index past the end gives 0 and a message with the component's caption, not an exception;
    // a negative index throws.
    EXPECT_EQ(c->R2L_GetOffset(3), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "CInstDynBase2::R2L_GetOffset> error: outIndex>=m_outOffsets.GetSize()\r\ncaption=Trio");
    EXPECT_THROW(c->R2L_GetOffset(-1), CInvalidArgException*);
}

TEST(StreamBase, SharedCodeIsCopiedPerInstance) {
    // Filled by the first component made with this text and reused by the later ones, each of
    // which binds slots in a copy of its own.
    static CCompiledCode* shared = nullptr;
    Graph g;
    auto* a = g.Stream(kCounter, {}, 1);
    auto* h1 = g.Stream(kHalve, {kIn}, 1, &shared);
    ASSERT_NE(shared, nullptr);
    CCompiledCode* first = shared;
    // Snapshot taken before a slot is bound, to show later that building the graph changed the
    // copies and not the shared code.
    std::vector<BYTE> pristine(shared->GetBuffer(1), shared->GetBuffer(1) + shared->GetLength(1));
    EXPECT_EQ(shared->GetCapacity(1), shared->GetLength(1));  // exact sizes, no margin
    auto* h2 = g.Stream(kHalve, {kIn}, 1, &shared);
    EXPECT_EQ(shared, first);
    EXPECT_NE(h1->GetCompiledCode(), shared);
    EXPECT_NE(h1->GetCompiledCode(), h2->GetCompiledCode());
    EXPECT_EQ(h1->GetCompiledCode()->m_owner, h1);

    auto* d = g.Stream(kAdd, {kIn, kIn}, 1);
    auto* h3 = g.Stream(kHalve, {kIn}, 1, &shared);
    auto* sink = g.Sink(1);
    g.Link(a, 0, h1, 0);
    g.Link(h1, 0, h2, 0);
    g.Link(a, 0, h3, 0);
    g.Link(h2, 0, d, 0);
    g.Link(h3, 0, d, 1);
    g.Link(d, 0, sink, 0);
    g.Build(sink);
    EXPECT_NE(Storage(h1, "half"), Storage(h2, "half"));
    EXPECT_EQ(std::vector<BYTE>(shared->GetBuffer(1), shared->GetBuffer(1) + shared->GetLength(1)), pristine);
    g.Run(0, 4);
    // After four samples a holds 4: h1 and h2 in a row give 1, h3 gives 2, and d adds them to 3.
    EXPECT_FLOAT_EQ(g.In(sink, 0, 0), 4 * 0.25f + 4 * 0.5f);
    // The test owns the shared code and can delete it before the graph goes, because the instances
    // run on copies. The pointer is static, so it is nulled for a repeated run of the test.
    delete shared;
    shared = nullptr;
}

TEST(StreamBase, WithoutAnEngineNothingIsCompiled) {
    CCompiledCode* shared = nullptr;
    TestStream own(nullptr, nullptr, MakeSymbol({}, {kPoly}), kCounter);
    TestStream copy(nullptr, nullptr, MakeSymbol({}, {kPoly}), kCounter, &shared);
    EXPECT_EQ(own.GetCompiledCode(), nullptr);
    EXPECT_EQ(copy.GetCompiledCode(), nullptr);
    EXPECT_EQ(shared, nullptr);
    // Requests are still answered.
    int cursor = kFirstFreeSlot;
    own.R2L_AllocateOffsets(1, &cursor, 0);
    // The output still gets its 16 bytes; acc and step get none, because there is no code to hold
    // them.
    EXPECT_EQ(cursor, kFirstFreeSlot + 16);
    BYTE buf[8] = {};
    int pos = 0;
    own.R2L_Compile(2, nullptr, 1, buf, &pos, 0);
    EXPECT_EQ(pos, 0);
}

TEST(StreamBase, LabelledInputsAreBoundByOffsetChangeAndBindInput) {
    Graph g;
    auto* a = g.Stream(kCounter, {}, 1);
    auto* f = g.Stream("polyin freq; polyout out0; movaps xmm0,freq; movaps out0,xmm0;", {{kPoly, "freq"}}, 1);
    auto* sink = g.Sink(1);
    g.Link(a, 0, f, 0);
    g.Link(f, 0, sink, 0);
    g.Allocate(sink);
    // A label-named variable does not start with "in": the allocation gives it a private slot,
    // and only the offset change binds it to the input.
    EXPECT_NE(Storage(f, "freq"), a->R2L_GetOffset(0));
    // Has to come before Compile, which emits the offsets as they are bound then; otherwise the
    // routine would read freq's private slot.
    f->L2R_OffsetChange(g.Id(), 0);
    EXPECT_EQ(Storage(f, "freq"), a->R2L_GetOffset(0));
    g.Compile(sink);
    g.InitLanes(sink);
    g.Run(0, 3);
    EXPECT_FLOAT_EQ(g.In(sink, 0, 2), 3.0f);

    f->BindInput(5000, 0);
    EXPECT_EQ(Storage(f, "freq"), 5000);
    EXPECT_THROW(f->BindInput(5000, 1), CInvalidArgException*);
    EXPECT_THROW(f->BindInput(5000, -1), CInvalidArgException*);
    EXPECT_THROW(f->BindInput(5000, 0xFFFF), CInvalidArgException*);  // -1 as 16 bits
}

TEST(StreamBase, UnlabelledInputFallsBackToItsIndexName) {
    Graph g;
    auto* h = g.Stream(kHalve, {{kPoly, "level"}}, 1);  // no variable named "level"
    h->BindInput(6000, 0);
    EXPECT_EQ(Storage(h, "in0"), 6000);
}

// Notifications travel downstream once per id.
class Recorder : public CInstBase {
public:
    using CInstBase::CInstBase;
    int compiles = 0;
    int collected = 0;
    // Ends the notification: nothing is forwarded, so the counter shows how many calls arrive
    // here.
    void L2R_Compile(int, int) override { compiles++; }
    void L2R_GetCompileInsts(int, CPtrArray* list, int) override {
        collected++;
        list->Add(this);
    }
};

TEST(StreamBase, NotificationsForwardDownstreamOncePerId) {
    Graph g;
    auto* a = g.Stream(kCounter, {}, 1);
    auto* h = g.Stream(kHalve, {kIn}, 1);
    auto* r = g.Add<Recorder>(MakeSymbol({kIn, kIn}, {}), BYTE(0), BYTE(0));
    g.Link(a, 0, h, 0);
    g.Link(h, 0, r, 0);
    g.Link(a, 0, r, 1);
    a->L2R_Compile(7, 0);
    a->L2R_Compile(7, 0);
    EXPECT_EQ(r->compiles, 2);  // over h and directly, once each
    CPtrArray list;
    a->L2R_GetCompileInsts(8, &list, 0);
    EXPECT_EQ(r->collected, 2);
    // The list holds r twice, since the recorder adds itself on each call; a and h pass the
    // request on without adding themselves.
    EXPECT_EQ(list.GetSize(), 2);
}

TEST(StreamBase, CodeSizeSumsUpstreamOncePerIdAndStage) {
    Diamond g;
    int expected = 0;
    for (CInstDynBase2* c : {static_cast<CInstDynBase2*>(g.a), static_cast<CInstDynBase2*>(g.b),
                             static_cast<CInstDynBase2*>(g.c), static_cast<CInstDynBase2*>(g.d)})
        expected += c->GetCompiledCode()->GetLength(1);
    int id = g.Id();
    // a is counted once although both b and c lead to it. Asking again with the same id and stage
    // gives 0, so a caller needs a fresh id for a new total.
    EXPECT_EQ(g.sink->GetInput(0)->R2L_GetCodeSize(id, 1), expected);
    EXPECT_EQ(g.sink->GetInput(0)->R2L_GetCodeSize(id, 1), 0);
    EXPECT_EQ(g.sink->GetInput(0)->R2L_GetCodeSize(id, 2), 0);  // no stage 2 code
}

}  // namespace
}  // namespace sb

namespace sb {
namespace {

TEST(StreamBase, ComponentOnACatalogueSymbol) {
    CSymbol* symbol = GetSymbol(298);  // two Mono inputs, one Mono output
    ASSERT_NE(symbol, nullptr);
    ASSERT_EQ(symbol->m_inputs.GetSize(), 2);
    ASSERT_EQ(symbol->m_outputs.GetSize(), 1);
    Graph g;
    auto* a = g.Stream(kCounter, {}, 1);
    auto* two = g.Stream(kTwo, {}, 1);
    // Takes a symbol from the catalogue in place of one from MakeSymbol: its pins are Mono, and
    // kAdd's polyin and polyout variables bind to them all the same.
    auto* add = g.Add<TestStream>(symbol, kAdd);
    auto* sink = g.Sink(1);
    g.Link(a, 0, add, 0);
    g.Link(two, 0, add, 1);
    g.Link(add, 0, sink, 0);
    g.Build(sink);
    g.Run(0, 3);
    for (int lane = 0; lane < 4; lane++) EXPECT_FLOAT_EQ(g.In(sink, 0, lane), 5.0f);
}

}  // namespace
}  // namespace sb

namespace sb {
namespace {

TEST(StreamBase, RefusedTextIsReportedOncePerText) {
    Graph g;
    // The jump in stage 1 aims at a label in stage 2. The accepted text at the end also has
    // streamout and rdtsc but keeps label and jump in one stage, so the crossing is what gets
    // refused.
    const char* const refused = "streamout out0; rdtsc; stage 2; there: stage 1; jnz there;";
    auto* c = g.Stream(refused, {}, 1);
    ASSERT_NE(c->GetCompiledCode(), nullptr);
    // A refused text leaves a code object with an empty stage, not a null pointer.
    EXPECT_EQ(c->GetCompiledCode()->GetLength(1), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("CInstDynBase2::CompileCode> error: ", 0), 0u) << Messages()[0];
    c->CompileCode();
    EXPECT_EQ(Messages().size(), 1u);
    CCompiledCode* shared = nullptr;
    g.Stream(refused, {}, 1, &shared);
    // The shared path reports the text once more, although CompileCode had already reported it.
    EXPECT_EQ(Messages().size(), 2u);
    delete shared;
    // An accepted text says nothing.
    g.Stream("streamout out0; there: rdtsc; jnz there;", {}, 1);
    EXPECT_EQ(Messages().size(), 2u);
}

}  // namespace
}  // namespace sb
