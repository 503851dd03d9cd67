#pragma once
// Components on their catalogue symbols, linked into small graphs inside one module of an
// engine, compiled into the two routines of a sink and run on a data block.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "engine/stream/DynBase.h"
#include "engine/module/Module.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/win/execmem.h"

namespace dsptest {

// A test symbol (type id 901) with the given input and output pin codes.
CSymbol* MakeSymbol(std::vector<int> inputs, std::vector<int> outputs);

// A stream component without code: its outputs get slots, which tests write lane by lane.
class Source : public CInstDynBase2 {
public:
    Source(CSynth* synth, CInstCustom* parent, int outputs);
};

// Value outputs (Float, Int through its float, Boolean) that report fixed values.
class Values : public CInstBase {
public:
    Values(CSynth* synth, CInstCustom* parent, std::vector<int> codes);
    float R2L_GetFloat(int, int out) override { return floats.at(size_t(out)); }
    int R2L_GetInt(int, int out) override { return int(floats.at(size_t(out))); }
    bool R2L_GetBoolean(int, int out) override { return floats.at(size_t(out)) != 0; }
    std::vector<float> floats;
};

// A component with stream inputs from which the routines are compiled, or Trigger inputs that
// count what arrives.
class Sink : public CInstBase {
public:
    Sink(CSynth* synth, CInstCustom* parent, std::vector<int> codes);
    void L2R_TriggerId(int, int in) override { triggers.push_back(in); }
    std::vector<int> triggers;
};

class Graph {
public:
    Graph();
    ~Graph();

    // A component of the type on its catalogue symbol, made by the factory, placed in the module.
    template <class T>
    T* Make(short typeId)
    {
        CInstBase* c = Create(typeId);
        T* t = dynamic_cast<T*>(c);
        EXPECT_NE(t, nullptr) << "type " << typeId;
        return t;
    }
    CInstBase* Create(short typeId);
    template <class T, class... A>
    T* Add(A&&... args)
    {
        T* c = new T(&synth, &module, std::forward<A>(args)...);
        Place(c);
        return c;
    }
    void Place(CInstBase* c);
    void Link(CInstBase* from, int out, CInstBase* to, int in);

    // Allocation, both routines, initial values of the four lanes (a fresh id per lane) and the
    // init routine.
    void Build(Sink* sink);
    void InitLane(Sink* sink, int lane);
    // Runs the main routine for samples [from, from + count).
    void Run(int from, int count);

    float* At(int offset) { return reinterpret_cast<float*>(process->GetData() + offset); }
    float* Out(CInstBase* comp, int out = 0) { return At(comp->R2L_GetOffset(out)); }
    void SetLanes(CInstBase* comp, float a, float b, float c, float d, int out = 0)
    {
        float* p = Out(comp, out);
        p[0] = a, p[1] = b, p[2] = c, p[3] = d;
    }
    int Id() { return synth.m_nextId++; }

    CSynth synth;
    CInstCustom module;
    std::unique_ptr<CSoundProcess> process;
    kv::ExecBuffer init{kv::kRoutineBufferSize};
    kv::ExecBuffer main{kv::kRoutineBufferSize};
    int cursor = 0;
};

}  // namespace dsptest
