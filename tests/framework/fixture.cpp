/*
 * Builds the symbols, components and links the framework tests run on, and carries records between
 * byte vectors and archives. Design::Add makes a symbol, wraps it in a recording component and
 * hands it to the module's schematic; Design::Link then joins two such components by connector
 * index. Before the tests start, a global gtest environment registers a plain factory for
 * catalogue types without a pin code.
 */
#include "tests/framework/fixture.h"
#include <functional>

#include "engine/module/ComponentFactory.h"

namespace fw {

CSymbol* MakeSymbol(int typeId, std::vector<int> inCodes, std::vector<int> outCodes) {
    // The static list keeps each symbol alive until the program ends, so components can hold the
    // bare pointer without owning it.
    static std::vector<std::unique_ptr<CSymbol>> keep;
    auto* s = new CSymbol();
    s->m_typeId = uint16_t(typeId);
    s->SetBounds(-1, 0, 6, 4);
    for (size_t k = 0; k < inCodes.size(); k++) s->AddInput(inCodes[k], 0, 1 + 2 * float(k), "");
    for (size_t k = 0; k < outCodes.size(); k++) s->AddOutput(outCodes[k], 4, 1 + 2 * float(k), "");
    keep.emplace_back(s);
    return s;
}

TestInst* Design::Add(std::vector<int> in, std::vector<int> out, BYTE x, BYTE y) {
    auto* c = new TestInst(module.m_pSynth, &module, MakeSymbol(900, in, out), x, y);
    Sch().AddComponent(c);
    return c;
}

CLink* Design::Link(CInstBase* from, int out, CInstBase* to, int in) {
    auto* l = new CLink(&module);
    l->SetInConn(to->GetInput(in));
    l->SetOutConn(from->GetOutput(out));
    Sch().AddLink(l);
    return l;
}

std::vector<BYTE> SaveBytes(const std::function<void(CArchive&)>& save) {
    CMemFile file(1024);
    {
        // The inner scope ends the archive before the file is measured; closing it flushes
        // buffered bytes that GetLength would otherwise miss.
        CArchive ar(&file, CArchive::store);
        save(ar);
        ar.Close();
    }
    std::vector<BYTE> out(size_t(file.GetLength()));
    file.SeekToBegin();
    if (!out.empty()) file.Read(out.data(), unsigned(out.size()));
    return out;
}

void LoadBytes(const std::vector<BYTE>& bytes, const std::function<void(CArchive&)>& load) {
    // CMemFile attaches to a writable buffer, so the const input is copied first. The copy
    // outlives both file and archive.
    std::vector<BYTE> copy = bytes;
    CMemFile file(copy.data(), unsigned(copy.size()));
    CArchive ar(&file, CArchive::load);
    load(ar);
}

}  // namespace fw

namespace fw {
namespace {
CInstBase* MakePlain(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new CInstBase(synth, parent, symbol, x, y);
}

// The framework is tested on plain components: every catalogue type that is not a module
// or a module connector is made by the factory as a bare component base, whose record is
// the common record alone.
class PlainComponents : public ::testing::Environment {
public:
    void SetUp() override {
        // Starts at 2 because id 1 is the module symbol, which keeps its own class.
        for (short id = 2; id < g_symbolCount; id++) {
            const ComponentTypeRow* row = FindComponentType(id);
            if (GetSymbol(id) && row && row->pinCode == 0) RegisterComponentClass(id, MakePlain);
        }
    }
};
::testing::Environment* const g_plain = ::testing::AddGlobalTestEnvironment(new PlainComponents);
}  // namespace
}  // namespace fw
