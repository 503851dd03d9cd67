#pragma once
// Code components on the stream components' graph fixture, and the helpers their tests share.
#include <string>
#include <vector>

#include "components/dsp/CodeComponent.h"
#include "tests/graphs/graphs_fixture.h"

namespace codetest {

// The graph fixture with the code component's types registered.
class Graph : public graphtest::Graph {
public:
    Graph();
    // A code component of the type with the source set.
    CInstCode* Code(short typeId, const char* source);
};

// Records the MIDI events that arrive on its inputs.
class MidiSink : public CInstBase {
public:
    MidiSink(CSynth* synth, CInstCustom* parent, int inputs);
    void L2R_MidiEvent(int, short status, short channel, short data1, short data2, int in) override;
    std::vector<std::vector<int>> events;  // input, status, channel, data1, data2
};

// The pins as "label:code" for the inputs, then the outputs.
std::vector<std::string> Inputs(CInstBase* c);
std::vector<std::string> Outputs(CInstBase* c);
std::string NameOf(CInstBase* c);
std::string DescriptionOf(CInstBase* c);

}  // namespace codetest
