/*
 * Builds small graphs of components in a module, turns them into an init and a main routine, and
 * runs both on one data block. Components and links come first; then Allocate hands out slots,
 * Compile emits code that refers to them, and InitLanes and RunInit set the starting values before
 * Run steps through samples. Allocation, compiling and lane setup pass request ids, by which a
 * component reached twice answers once.
 */
#include "tests/streambase/fixture.h"

namespace sb {

CSymbol* MakeSymbol(std::vector<Pin> inputs, std::vector<int> outputs) {
    // Owns the symbols until the program ends, so they outlive the graphs that use them.
    static std::vector<std::unique_ptr<CSymbol>> keep;
    auto* s = new CSymbol();
    s->m_typeId = 901;
    s->SetBounds(-1, 0, 6, 4);
    for (size_t k = 0; k < inputs.size(); k++) s->AddInput(inputs[k].code, 0, 1 + 2 * float(k), inputs[k].label);
    for (size_t k = 0; k < outputs.size(); k++) s->AddOutput(outputs[k], 4, 1 + 2 * float(k), "");
    keep.emplace_back(s);
    return s;
}

Graph::Graph() : module(&synth, nullptr, nullptr, 10, 10), process(new CSoundProcess(&synth, 60000)) {
    // Drops messages of earlier graphs, so a test with two graphs must check the first one's
    // before making the second.
    kv::MessageSink::Clear();
}

Graph::~Graph() = default;

TestStream* Graph::Stream(const char* text, std::vector<Pin> inputs, int outputs, CCompiledCode** shared) {
    return Add<TestStream>(MakeSymbol(inputs, std::vector<int>(size_t(outputs), kPoly)), text, shared);
}

TestSink* Graph::Sink(int inputs, int code) {
    return Add<TestSink>(MakeSymbol(std::vector<Pin>(size_t(inputs), Pin{code, ""}), {}));
}

CLink* Graph::Link(CInstBase* from, int out, CInstBase* to, int in) {
    auto* l = new CLink(&module);
    l->SetInConn(to->GetInput(in));
    l->SetOutConn(from->GetOutput(out));
    module.GetSchematic()->AddLink(l);
    return l;
}

void Graph::Allocate(TestSink* sink) {
    int id = Id();
    // Starts over at the first slot, so a rebuild gets the same layout.
    cursor = kFirstFreeSlot;
    for (int k = 0; k < sink->GetInputCount(); k++) sink->GetInput(k)->R2L_AllocateOffsets(id, &cursor);
}

void Graph::Compile(TestSink* sink, int capacity) {
    CComp::CompileAll(Id(), &synth, &sink->m_inputs, init.Data(), main.Data(), process.get(), capacity);
}

void Graph::InitLanes(TestSink* sink, bool idPerLane) {
    int id = Id();
    // With idPerLane the four lanes get four different ids; one more is drawn after the last lane
    // and goes unused.
    for (int lane = 0; lane < 4; lane++, id = idPerLane ? Id() : id)
        for (int k = 0; k < sink->GetInputCount(); k++) sink->GetInput(k)->R2L_InitData(id, process.get(), lane);
}

void Graph::RunInit() { kv::CallCompiledRoutine(init.Data(), process->GetData(), 0); }

void Graph::Build(TestSink* sink, bool idPerLane) {
    Allocate(sink);
    Compile(sink);
    InitLanes(sink, idPerLane);
    RunInit();
}

void Graph::Run(int from, int count) {
    for (int n = from; n < from + count; n++) kv::CallCompiledRoutine(main.Data(), process->GetData(), n);
}

std::vector<std::string> Messages() { return kv::MessageSink::Messages(); }

}  // namespace sb
