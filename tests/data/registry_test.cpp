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
