// The factory makes every type of this family as its own class, with the catalogue's
// pins and the type table's display name.
#include "components/data/DataCommon.h"
#include "tests/data/data_fixture.h"

TEST_F(DataTest, FactoryMakesEveryRegisteredType) {
    int count = 0;
    const short* ids = DataComponentTypeIds(&count);
    ASSERT_GT(count, 80);
    for (int k = 0; k < count; k++) {
        CInstBase* c = Place(ids[k]);
        ASSERT_NE(c, nullptr) << ids[k];
        EXPECT_EQ(dynamic_cast<CInstStandIn*>(c), nullptr) << ids[k];
        EXPECT_NE(dynamic_cast<CInstDataComponent*>(c), nullptr) << ids[k];
        CSymbol* symbol = GetSymbol(ids[k]);
        EXPECT_EQ(c->GetInputCount(), symbol->m_inputs.GetSize()) << ids[k];
        EXPECT_EQ(c->GetOutputCount(), symbol->m_outputs.GetSize()) << ids[k];
        CString name;
        c->GetName(&name);
        const ComponentTypeRow* row = FindComponentType(ids[k]);
        ASSERT_NE(row, nullptr) << ids[k];
        // Type 412 is made as the Float Tangent, whose name it takes.
        EXPECT_EQ(name.str(), ids[k] == 412 ? "Float Tangent" : row->name) << ids[k];
        // A fresh component saves and loads its own part.
        Bytes saved = SaveData(c);
        EXPECT_TRUE(LoadData(c, saved, 77)) << ids[k];
        EXPECT_EQ(SaveData(c), saved) << ids[k];
    }
}

TEST(DataRegistry, LinkingTheFamilyRegistersItBeforeMain) {
    // No fixture: nothing has called RegisterDataComponents in this test.
    CInstBase* c = CreateComponent(nullptr, nullptr, 59, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dynamic_cast<CInstStandIn*>(c), nullptr);
    delete c;
}

// The groups with tables of their own: diagnostics, memory, timers, files and databases.
TEST_F(DataTest, GroupTypesAreTheirOwnClassesWithTheirPinsNamesAndRecords) {
    struct Case {
        short typeId;
        size_t recordBytes;  // of a fresh component's own part
    };
    const Case cases[] = {
        {279, 0}, {260, 0}, {68, 0}, {52, 0}, {18, 0}, {31, 0},                        // diagnostics
        {344, 4}, {341, 0}, {346, 0}, {361, 0}, {362, 0}, {347, 0}, {340, 12},           // memory
        {327, 0}, {328, 0}, {181, 0}, {262, 0}, {261, 0},                                // timers
        {288, 0}, {287, 0}, {286, 0}, {271, 0}, {351, 0}, {352, 0}, {353, 0}, {354, 0},  // outside
    };
    for (const Case& k : cases) {
        CInstBase* c = Place(k.typeId);
        ASSERT_NE(c, nullptr) << k.typeId;
        EXPECT_NE(dynamic_cast<CInstDataComponent*>(c), nullptr) << k.typeId;
        CSymbol* symbol = GetSymbol(k.typeId);
        EXPECT_EQ(c->GetInputCount(), symbol->m_inputs.GetSize()) << k.typeId;
        EXPECT_EQ(c->GetOutputCount(), symbol->m_outputs.GetSize()) << k.typeId;
        CString name;
        c->GetName(&name);
        // The record loop's type row has no name; the component calls itself by what it does.
        EXPECT_EQ(name.str(), k.typeId == 354 ? "Record Loop" : FindComponentType(k.typeId)->name) << k.typeId;
        Bytes saved = SaveData(c);
        EXPECT_EQ(saved.size(), k.recordBytes) << k.typeId;
        EXPECT_TRUE(LoadData(c, saved, 77)) << k.typeId;
        EXPECT_EQ(SaveData(c), saved) << k.typeId;
    }
}
