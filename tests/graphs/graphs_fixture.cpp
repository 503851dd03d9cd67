/*
 * Supplies a graph producer whose contents a test sets, a sink that copies the graph behind each
 * trigger as it arrives, and in-memory saving and loading of one component's record. A test fills
 * the source, fires it or the component under test, then compares the recorded events or bytes.
 */
#include "tests/graphs/graphs_fixture.h"

#include <cstring>

#include "catalogue/PinSymbol.h"
#include "engine/ConnIn.h"
#include "components/dsp/GraphOps.h"
#include "engine/ConnOut.h"
#include "platform/mfc/archive.h"

namespace graphtest {

GraphSource::GraphSource(CSynth* synth, CInstCustom* parent)
    : CInstBase(synth, parent, dsptest::MakeSymbol({}, {PinCode::Graph, PinCode::Trigger}), 0, 0)
{
}

void GraphSource::Set(const std::vector<float>& values)
{
    present = true;
    AllocFloatArray(&graph, int(values.size()));
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (!values.empty()) std::memcpy(graph.m_pData, values.data(), 4 * values.size());
}

void GraphSource::Notify(int id) { GetOutput(0)->L2R_TriggerId(id); }

GraphSink::GraphSink(CSynth* synth, CInstCustom* parent, int inputs)
    : CInstBase(synth, parent, dsptest::MakeSymbol(std::vector<int>(size_t(inputs), PinCode::Graph), {}), 0, 0)
{
}

void GraphSink::L2R_TriggerId(int id, int in)
{
    // The event is kept even when the producer returns null, so hasGraph tells no graph apart from
    // an empty one.
    Event e{ConnIndex(in), id, false, {}};
    if (CFloatBuffer* g = GetInput(ConnIndex(in))->R2L_GetGraph(NextId())) {
        e.hasGraph = true;
        e.graph = Values(g);
    }
    events.push_back(e);
}

int GraphSink::Count(int input) const
{
    int n = 0;
    for (const Event& e : events) n += e.input == input;
    return n;
}

Graph::Graph() { RegisterGraphComponents(); }

std::vector<float> Values(const CFloatBuffer* g)
{
    if (!g || !g->m_pData) return {};
    return std::vector<float>(g->m_pData, g->m_pData + g->m_count);
}

std::string SaveRecord(CInstBase* c)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        c->SaveData(ar);
        ar.Close();
    }
    return std::string(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetLength()));
}

bool LoadRecord(CInstBase* c, const std::string& bytes, short version)
{
    // The file reads from this buffer, which must be writable and is declared first so that it
    // outlives both file and archive.
    std::string copy = bytes;
    CMemFile file(reinterpret_cast<BYTE*>(copy.empty() ? nullptr : &copy[0]), unsigned(copy.size()));
    try {
        CArchive ar(&file, CArchive::load);
        c->LoadData(ar, version);
        ar.Close();
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

}  // namespace graphtest
