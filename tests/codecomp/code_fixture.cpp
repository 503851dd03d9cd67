/*
 * Sets up graphs that know the code component's types, records MIDI events, and turns pins, names
 * and descriptions into plain strings, so that a test can compare a whole list in one expectation.
 */
#include "tests/codecomp/code_fixture.h"

#include "catalogue/PinSymbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"

namespace codetest {

Graph::Graph() { RegisterCodeComponents(); }

CInstCode* Graph::Code(short typeId, const char* source)
{
    CInstCode* c = Make<CInstCode>(typeId);
    // A failed creation is handed back as null, without a source, for the caller to check.
    if (c) c->SetSource(source);
    return c;
}

MidiSink::MidiSink(CSynth* synth, CInstCustom* parent, int inputs)
    : CInstBase(synth, parent, dsptest::MakeSymbol(std::vector<int>(static_cast<size_t>(inputs), PinCode::Midi), {}),
                0, 0)
{
}

void MidiSink::L2R_MidiEvent(int, short status, short channel, short data1, short data2, int in)
{
    // The input is stored as the index that ConnIndex gives, ahead of the event's own four values.
    events.push_back({ConnIndex(in), status, channel, data1, data2});
}

std::vector<std::string> Inputs(CInstBase* c)
{
    std::vector<std::string> pins;
    for (int k = 0; k < c->GetInputCount(); k++)
        pins.push_back(c->GetInput(k)->m_sName.str() + ":" + std::to_string(c->GetInput(k)->m_code));
    return pins;
}

std::vector<std::string> Outputs(CInstBase* c)
{
    std::vector<std::string> pins;
    for (int k = 0; k < c->GetOutputCount(); k++)
        pins.push_back(c->GetOutput(k)->m_sName.str() + ":" + std::to_string(c->GetOutput(k)->m_code));
    return pins;
}

std::string NameOf(CInstBase* c)
{
    CString s;
    // The text is copied out before the local string goes.
    return c->GetName(&s)->str();
}

std::string DescriptionOf(CInstBase* c)
{
    CString s;
    return c->GetDescription(&s)->str();
}

}  // namespace codetest
