/*
 * Builds a small component graph in one module and runs it as compiled code. Components are placed
 * and linked first; Build then works back from the sink's inputs to allocate slots, compile both
 * routines and set the starting data, after which Run steps the main routine over the same data
 * block.
 */
#include "tests/dsp/graph_fixture.h"

#include "engine/stream/GraphAssembly.h"
#include "components/dsp/StreamComponents.h"
#include "engine/ConnIn.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "platform/win/msgsink.h"

namespace dsptest {

// Pins sit two units apart from y = 1, so a third one lands at 5. The static list owns the symbols
// until the program ends; callers must not delete them.
CSymbol* MakeSymbol(std::vector<int> inputs, std::vector<int> outputs)
{
    static std::vector<std::unique_ptr<CSymbol>> keep;
    auto* s = new CSymbol();
    s->m_typeId = 901;
    s->SetBounds(-1, 0, 6, 4);
    for (size_t k = 0; k < inputs.size(); k++) s->AddInput(inputs[k], 0, 1 + 2 * float(k), "");
    for (size_t k = 0; k < outputs.size(); k++) s->AddOutput(outputs[k], 4, 1 + 2 * float(k), "");
    keep.emplace_back(s);
    return s;
}

Source::Source(CSynth* synth, CInstCustom* parent, int outputs)
    : CInstDynBase2(synth, parent, MakeSymbol({}, std::vector<int>(size_t(outputs), PinCode::Poly)), 0, 0)
{
    CompileCode();
}

Values::Values(CSynth* synth, CInstCustom* parent, std::vector<int> codes)
    : CInstBase(synth, parent, MakeSymbol({}, codes), 0, 0), floats(codes.size(), 0.0f)
{
}

Sink::Sink(CSynth* synth, CInstCustom* parent, std::vector<int> codes)
    : CInstBase(synth, parent, MakeSymbol(codes, {}), 0, 0)
{
}

Graph::Graph() : module(&synth, nullptr, nullptr, 10, 10), process(new CSoundProcess(&synth, 60000))
{
    RegisterStreamComponents();
    kv::MessageSink::Clear();
}

Graph::~Graph() = default;

CInstBase* Graph::Create(short typeId)
{
    // A null from the factory is returned unplaced, and Make reports it as a test failure.
    CInstBase* c = CreateComponent(&synth, &module, typeId, 0, 0);
    if (c) Place(c);
    return c;
}

void Graph::Place(CInstBase* c) { module.GetSchematic()->AddComponent(c); }

void Graph::Link(CInstBase* from, int out, CInstBase* to, int in)
{
    auto* l = new CLink(&module);
    l->SetInConn(to->GetInput(in));
    l->SetOutConn(from->GetOutput(out));
    module.GetSchematic()->AddLink(l);
}

void Graph::Build(Sink* sink)
{
    // One id serves all sink inputs, making them a single allocation pass with a shared cursor.
    const int allocId = Id();
    cursor = kFirstFreeSlot;
    for (int k = 0; k < sink->GetInputCount(); k++) sink->GetInput(k)->R2L_AllocateOffsets(allocId, &cursor);
    // A failure here leaves Build before anything is compiled.
    ASSERT_LE(cursor, process->GetDataSize());
    CComp::CompileAll(Id(), &synth, &sink->m_inputs, init.Data(), main.Data(), process.get());
    for (int lane = 0; lane < 4; lane++) InitLane(sink, lane);
    kv::CallCompiledRoutine(init.Data(), process->GetData(), 0);
}

void Graph::InitLane(Sink* sink, int lane)
{
    const int id = Id();
    for (int k = 0; k < sink->GetInputCount(); k++) sink->GetInput(k)->R2L_InitData(id, process.get(), lane);
}

void Graph::Run(int from, int count)
{
    // The counter is the absolute sample number: Run(3, 2) passes 3, then 4.
    for (int n = from; n < from + count; n++) kv::CallCompiledRoutine(main.Data(), process->GetData(), n);
}

}  // namespace dsptest
