// Test components and helpers for the component framework tests.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace fw {

// A symbol made for a test: inputs at (0, 1 + 2k), outputs at (4, 1 + 2k).
CSymbol* MakeSymbol(int typeId, std::vector<int> inCodes, std::vector<int> outCodes);

// One notification or request as a test component saw it.
struct Call {
    std::string op;
    // Holds the request id, except for SetNProgs, where it is the program count, and
    // InLinksChanged, where it is -1.
    int id;
    // The connector the call came through, or the stage for Compile.
    int index;
};

// A component whose answers are set per output and which records what reaches it.
class TestInst : public CInstBase {
public:
    TestInst(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x = 0, BYTE y = 0)
        : CInstBase(synth, parent, symbol, x, y) {}

    // Answers are keyed by output index. Reading an output the test has not set inserts and
    // returns a zero, false or empty value.
    std::map<int, float> floats;
    std::map<int, int> ints;
    std::map<int, bool> bools;
    std::map<int, std::string> texts;
    std::map<int, UINT> colours;
    std::vector<Call> calls;
    int asked = 0;          // value requests answered
    bool triggersOnLink = true;
    bool refire = false;    // a trigger at any input fires output 0 with the same id
    bool handleMouse = false;
    int streamSlot = -1;    // stream producer: slot taken in the allocation pass
    int lastAlloc = -1;
    // The record stores no length for this part, so a test must size the vector before loading.
    std::vector<BYTE> classPart;  // written and read by SaveData/LoadData

    float R2L_GetFloat(int id, int out) override { asked++; calls.push_back({"GetFloat", id, out}); return floats[out]; }
    int R2L_GetInt(int id, int out) override { asked++; calls.push_back({"GetInt", id, out}); return ints[out]; }
    bool R2L_GetBoolean(int id, int out) override { asked++; calls.push_back({"GetBoolean", id, out}); return bools[out]; }
    CString* R2L_GetString(CString* r, int id, int out, CInstBase*) override {
        asked++;
        calls.push_back({"GetString", id, out});
        *r = texts[out].c_str();
        return r;
    }
    // An output without a colour answers null, not black. The pointer refers into the map, where
    // it stays valid while other colours are added. Colour requests raise asked but leave no entry
    // in calls.
    UINT* R2L_GetColor(int, int out) override {
        asked++;
        auto it = colours.find(out);
        return it == colours.end() ? nullptr : &it->second;
    }
    // The call is recorded before it is passed on, so in a cycle each arrival is counted even if
    // the nested call is the one that gets stopped.
    void L2R_TriggerId(int id, int in) override {
        calls.push_back({"Trigger", id, in});
        if (refire && GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(id);
    }
    // Passes on a fixed message with the received id; the incoming data bytes are neither recorded
    // nor forwarded.
    void L2R_MidiEvent(int id, short, short, short, short, int in) override {
        calls.push_back({"Midi", id, in});
        if (refire && GetOutputCount() > 0) GetOutput(0)->L2R_MidiEvent(id, 144, 1, 60, 100);
    }
    void L2R_SetNProgs(int n, int in) override {
        calls.push_back({"SetNProgs", n, in});
        if (refire && GetOutputCount() > 0) GetOutput(0)->L2R_SetNProgs(n);
    }
    void L2R_MouseEvent(int id, CMouseEvent* e, int in) override {
        calls.push_back({"Mouse", id, in});
        if (handleMouse) e->m_handled = 1;
    }
    // Answers come from ints at 100 + in, which keeps them apart from the output values: input 2
    // reads ints[102].
    int L2R_GetInType(int id, int in) override {
        calls.push_back({"GetInType", id, in});
        return ints[100 + in];
    }
    void OnInLinksChanged(int in) override { calls.push_back({"InLinksChanged", -1, in}); }
    // Recording comes first, then the base class does the real forwarding; without that call the
    // message would stop here.
    void L2R_ReLink(int id, int in) override {
        calls.push_back({"ReLink", id, in});
        CInstBase::L2R_ReLink(id, in);
    }
    void L2R_RelinkInLinksChanged(int id, int in) override {
        calls.push_back({"RelinkInLinksChanged", id, in});
        CInstBase::L2R_RelinkInLinksChanged(id, in);
    }
    bool TriggersOnLink(int) override { return triggersOnLink; }
    // Takes 16 units at the cursor, then asks the producers behind each input. Starting at 0 with
    // one producer upstream, this component gets 0, the producer 16, and the cursor ends at 32. A
    // repeated id returns at once, so a producer feeding several inputs keeps one slot and a cycle
    // ends.
    void R2L_AllocateOffsets(int id, int* cursor, int) override {
        if (id == lastAlloc) return;
        lastAlloc = id;
        streamSlot = *cursor;
        *cursor += 16;
        for (int k = 0; k < GetInputCount(); k++) GetInput(k)->R2L_AllocateOffsets(id, cursor);
    }
    // Records itself before its inputs, so a consumer's entry precedes those of its producers.
    void R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length, int) override {
        calls.push_back({"Compile", id, stage});
        for (int k = 0; k < GetInputCount(); k++) GetInput(k)->R2L_Compile(id, ctx, stage, code, length);
    }
    int R2L_GetOffset(int) override { return streamSlot; }
    // The added 1000 lets a test tell a bus offset from a stream offset: slot 16 answers 1016.
    int R2L_BusGetOffset(CString, int) override { return streamSlot + 1000; }
    void SaveData(CArchive& ar) override {
        for (BYTE b : classPart) ar << b;
    }
    // Reads exactly as many bytes as classPart already holds; an empty vector reads nothing.
    void LoadData(CArchive& ar, short) override {
        for (BYTE& b : classPart) ar >> b;
    }

    int Count(const std::string& op) const {
        int n = 0;
        for (const Call& c : calls) n += c.op == op;
        return n;
    }
};

// A module that owns test components and links them.
struct Design {
    // The module has no parent and no symbol. Without an engine, its components get a null synth
    // too.
    explicit Design(CSynth* synth = nullptr) : module(synth, nullptr, nullptr, 10, 10) {}
    TestInst* Add(std::vector<int> in, std::vector<int> out, BYTE x = 0, BYTE y = 0);
    CLink* Link(CInstBase* from, int out, CInstBase* to, int in);
    // Refers into the module, so it is valid only while the Design lives.
    CSchematic& Sch() { return *module.GetSchematic(); }
    CInstCustom module;
};

std::vector<BYTE> SaveBytes(const std::function<void(CArchive&)>& save);
void LoadBytes(const std::vector<BYTE>& bytes, const std::function<void(CArchive&)>& load);

}  // namespace fw
