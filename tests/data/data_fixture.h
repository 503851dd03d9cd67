// Test fixture of the data components: an engine with one module, components made by
// the factory, probe components that feed values and record triggers, and links.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "components/data/DataRegistry.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/SupportRecords.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"

typedef std::vector<BYTE> Bytes;

// Little-endian record builder.
struct Rec {
    Bytes b;
    Rec& u8(int v) { b.push_back(BYTE(v)); return *this; }
    Rec& u16(int v) { return u8(v).u8(v >> 8); }
    Rec& i32(int v) { return u16(v).u16(v >> 16); }
    Rec& f32(float f);
    Rec& str(const char* s);  // short archive string: one length byte, then the bytes
};

// A component with pins of the given codes: its outputs answer the values set per output
// (every kind read from the same maps), its inputs record the triggers that reach it.
class Probe : public CInstBase {
public:
    Probe(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInstBase(synth, parent, symbol, 0, 0) {}
    std::map<int, float> f;
    std::map<int, int> i;
    std::map<int, bool> b;
    std::map<int, std::string> s;
    std::map<int, CFloatBuffer*> graph;
    std::map<int, CFloatVector*> floatArray;
    std::map<int, CStringArray*> stringArray;
    std::map<int, CAreaF*> area;
    std::vector<std::pair<int, int>> triggers;  // (id, input)
    int asked = 0;

    float R2L_GetFloat(int, int out) override { asked++; return f[out]; }
    int R2L_GetInt(int, int out) override { asked++; return i[out]; }
    bool R2L_GetBoolean(int, int out) override { asked++; return b[out]; }
    CString* R2L_GetString(CString* r, int, int out, CInstBase*) override {
        asked++;
        *r = CString(s[out]);
        return r;
    }
    CFloatBuffer* R2L_GetGraph(int, int out) override { return graph[out]; }
    CFloatVector* R2L_GetFloatArray(int, int out) override { return floatArray[out]; }
    CStringArray* R2L_GetStringArray(int, int out) override { return stringArray[out]; }
    CAreaF* R2L_GetArea(int, int out) override { return area[out]; }
    void L2R_TriggerId(int id, int in) override { triggers.push_back({id, ConnIndex(in)}); }
    bool TriggersOnLink(int) override { return false; }
    int Count(int in) const {
        int n = 0;
        for (auto& t : triggers) n += t.second == in;
        return n;
    }
};

class DataTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CInstBase* Place(short typeId);
    template <class T>
    T* PlaceAs(short typeId) {
        T* c = dynamic_cast<T*>(Place(typeId));
        EXPECT_NE(c, nullptr) << "type " << typeId;
        return c;
    }
    // A probe with outputs and inputs of the given pin codes.
    Probe* AddProbe(std::vector<int> outCodes, std::vector<int> inCodes = {});
    // A probe of class T (built as Probe is) with those pins.
    template <class T>
    T* AddProbeAs(std::vector<int> outCodes, std::vector<int> inCodes) {
        Probe* shape = AddProbe(outCodes, inCodes);
        auto* p = new T(m_synth, m_module, shape->m_pSymbol);
        m_module->GetSchematic()->AddComponent(p);
        return p;
    }
    CLink* Link(CInstBase* from, int out, CInstBase* to, int in);
    void Unlink(CLink* link);
    int Id() { return m_synth->m_nextId++; }

    // Reads an output through its connector with a fresh id.
    float F(CInstBase* c, int out = 0) { return c->GetOutput(out)->R2L_GetFloat(Id()); }
    int I(CInstBase* c, int out = 0) { return c->GetOutput(out)->R2L_GetInt(Id()); }
    bool B(CInstBase* c, int out = 0) { return c->GetOutput(out)->R2L_GetBoolean(Id()); }
    std::string S(CInstBase* c, int out = 0) {
        CString s;
        c->GetOutput(out)->R2L_GetString(&s, Id(), nullptr);
        return s.str();
    }
    // Sends a trigger into a component's input, as a link would.
    void Trigger(CInstBase* c, int in, int id) { c->L2R_TriggerId(id, in); }

    // Records: the component's own part (after the common part).
    static Bytes SaveData(CInstBase* c);
    // Loads the component's own part; false (and an exception caught) when it fails; the
    // record must be read to its end on success.
    static bool LoadData(CInstBase* c, const Bytes& record, short version);

    CSynth* m_synth = nullptr;
    CInstCustom* m_module = nullptr;
};
