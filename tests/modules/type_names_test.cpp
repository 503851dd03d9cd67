// Every component type, made by the factory with every family linked in as the plug-in links
// them: a class of its own (no stand-in), which names itself as its row of the type table does.
// The editor, the component reference and the design's listings show that name.
#include "module_fixture.h"
#include <map>
#include <memory>
#include <string>

namespace {
// Types whose row has no display name: the class calls itself by what it does.
const std::map<short, std::string> kOwnNames = {
    {354, "Record Loop"},
};
}  // namespace

TEST_F(ModuleTest, EveryTypeNamesItselfAsItsTypeRow) {
    CInstCustom module(m_synth, nullptr, GetSymbol(1), 10, 10);
    CInstCustom* parent = &module;
    for (int id = 2; id < g_symbolCount; id++) {
        const ComponentTypeRow* row = FindComponentType(short(id));
        if (!row || !row->className[0]) continue;
        std::unique_ptr<CInstBase> c(CreateComponent(m_synth, parent, short(id), 0, 0));
        ASSERT_NE(c, nullptr) << id << " " << row->className;
        EXPECT_EQ(dynamic_cast<CInstStandIn*>(c.get()), nullptr) << id << " " << row->className << " is not linked";
        CString name;
        c->GetName(&name);
        const auto own = kOwnNames.find(short(id));
        const std::string expected = own != kOwnNames.end() ? own->second : row->name;
        EXPECT_EQ(std::string(name.GetString()), expected) << "type " << id << " (" << row->className << ")";
    }
}
