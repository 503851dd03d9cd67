// Small graphs of test stream components, compiled into routines and run on a data block.
#pragma once
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/stream/CodeTest.h"
#include "engine/stream/DynBase.h"
#include "engine/stream/FrameCallback.h"
#include "engine/stream/GraphAssembly.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/win/execmem.h"
#include "platform/win/msgsink.h"

namespace sb {

const int kPoly = 5;
const int kMono = 6;
const int kFloat = 2;

// A catalogue symbol with the given input pins (code, label) and outputs.
struct Pin {
    int code;
    const char* label;
};
CSymbol* MakeSymbol(std::vector<Pin> inputs, std::vector<int> outputs);

// A stream component whose whole behaviour is its assembly text.
class TestStream : public CInstDynBase2 {
public:
    TestStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, const char* text, CCompiledCode** shared = nullptr)
        : CInstDynBase2(synth, parent, symbol, 0, 0) {
        m_sAsmCode = text;
        if (shared) CompileShared(shared);
        else CompileCode();
    }
    std::vector<int> initDataLanes;  // lanes OnInitData saw
    void OnInitData(int, CSoundProcess*, int lane, int) override { initDataLanes.push_back(lane); }
};

// A sink: stream inputs only; the graph is compiled from its input connectors.
class TestSink : public CInstBase {
public:
    TestSink(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInstBase(synth, parent, symbol, 0, 0) {}
};

// An engine, a module holding the components, the main data block and the two routines.
class Graph {
public:
    Graph();
    ~Graph();

    TestStream* Stream(const char* text, std::vector<Pin> inputs, int outputs, CCompiledCode** shared = nullptr);
    TestSink* Sink(int inputs, int code = kMono);
    template <class T, class... A>
    T* Add(A&&... args) {
        T* c = new T(&synth, &module, std::forward<A>(args)...);
        module.GetSchematic()->AddComponent(c);
        return c;
    }
    CLink* Link(CInstBase* from, int out, CInstBase* to, int in);

    // Allocation from the first free slot, whole-graph compile, initial values of lanes 0 to 3,
    // then one run of the init routine.
    void Build(TestSink* sink, bool idPerLane = false);
    void Allocate(TestSink* sink);
    void Compile(TestSink* sink, int capacity = kv::kRoutineBufferSize);
    // One request id for the four lanes, or a fresh id for each lane.
    void InitLanes(TestSink* sink, bool idPerLane = false);
    void RunInit();
    // Runs the main routine for samples [from, from + count).
    void Run(int from, int count);

    float* At(int offset) { return reinterpret_cast<float*>(process->GetData() + offset); }
    float Lane(int offset, int lane) { return At(offset)[lane]; }
    float In(TestSink* sink, int in, int lane = 0) { return Lane(sink->GetInput(in)->R2L_GetOffset(), lane); }
    int Id() { return synth.m_nextId++; }
    std::vector<BYTE> MainCode(int length) const {
        return std::vector<BYTE>(main.Data(), main.Data() + length);
    }

    CSynth synth;
    CInstCustom module;
    std::unique_ptr<CSoundProcess> process;
    kv::ExecBuffer init{kv::kRoutineBufferSize};
    kv::ExecBuffer main{kv::kRoutineBufferSize};
    int cursor = 0;
};

// Messages shown since the last Clear.
std::vector<std::string> Messages();

}  // namespace sb
