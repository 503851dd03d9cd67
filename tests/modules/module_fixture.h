// Shared helpers of the module tests: records as bytes, loading them back, linking with
// the notifications the editor sends, and catalogue types with a given first pin.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/EmbeddedModule.h"
#include "engine/module/Module.h"
#include "engine/module/ModuleConnectors.h"
#include "platform/win/msgsink.h"

typedef std::vector<BYTE> Bytes;

// Little-endian record builder.
struct Rec {
    Bytes b;
    Rec& u8(int v) { b.push_back(BYTE(v)); return *this; }
    Rec& u16(int v) { return u8(v).u8(v >> 8); }
    Rec& i32(int v) { return u16(v).u16(v >> 16); }
    Rec& f32(float f);
    Rec& str(const char* s);
    Rec& raw(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); return *this; }
};

Bytes SaveModule(CInstCustom* m);
// Reads a module record (it starts with its type id) with the given file version; null
// when the load fails. The record must be read to its last byte.
CInstCustom* LoadModule(const Bytes& record, short version, CSynth* synth = nullptr);
// Loads and reports whether the load failed cleanly (no module, a message shown).
bool LoadFails(const Bytes& record, short version);

CInstBase* Place(CInstCustom* m, short typeId, int x, int y);
// Links out -> in inside m and sends the link-change notifications of an edit.
CLink* Connect(CInstCustom* m, CInstBase* from, int out, CInstBase* to, int in);
void Disconnect(CLink* link);

// A catalogue type made as a stand-in whose input (output) 0 has the pin code.
short TypeWithInput(int code);
short TypeWithOutput(int code);

std::string Messages();

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    CSynth* m_synth = nullptr;
};
