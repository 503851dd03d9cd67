#pragma once
// Test components around the graph families: a producer of a graph value, a trigger sink that
// reads the graph announced to it, and the graph fixture with the graph families registered.
#include <memory>
#include <string>
#include <vector>

#include "engine/SupportRecords.h"
#include "tests/dsp/graph_fixture.h"

namespace graphtest {

// A Graph output holding the values given; a Trigger output to notify consumers with.
class GraphSource : public CInstBase {
public:
    GraphSource(CSynth* synth, CInstCustom* parent);
    void Set(const std::vector<float>& values);
    void SetNone() { present = false; }
    // Notifies output 0's consumers.
    void Notify(int id);
    CFloatBuffer* R2L_GetGraph(int, int) override { return present ? &graph : nullptr; }
    CFloatBuffer graph;
    bool present = true;
};

// Trigger inputs that record the id of every notification and, for a Graph producer, a copy of
// the graph it announces (read while the notification is handled).
class GraphSink : public CInstBase {
public:
    GraphSink(CSynth* synth, CInstCustom* parent, int inputs);
    void L2R_TriggerId(int id, int in) override;
    struct Event {
        int input;
        int id;
        bool hasGraph;
        std::vector<float> graph;
    };
    std::vector<Event> events;
    int Count(int input) const;
};

// The stream fixture with the frame, graph and analyser families registered.
class Graph : public dsptest::Graph {
public:
    Graph();
};

std::vector<float> Values(const CFloatBuffer* g);

// Saves the component's own record (what SaveData writes) and returns its bytes.
std::string SaveRecord(CInstBase* c);
// Loads bytes into the component's LoadData with the file version; false when the archive
// raised an exception (the exception is deleted).
bool LoadRecord(CInstBase* c, const std::string& bytes, short version = 77);

}  // namespace graphtest
