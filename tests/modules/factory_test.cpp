// Component factory: refusals, the single-instance rule, connector kinds made by their
// module, post-construction steps and the type table.
#include "module_fixture.h"
#include <memory>

namespace {
CString NameOf(CInstBase* c) {
    CString s;
    c->GetName(&s);
    return s;
}
}  // namespace

TEST_F(ModuleTest, FactoryRefusesIdsWithoutSymbolOrClass) {
    CInstCustom parent(m_synth, nullptr, GetSymbol(1), 10, 10);
    // Both ends of the short range are in the list, so the cast in the call changes none of these
    // ids: -32768 and 32767 arrive as they stand.
    for (int id : {0, -1, -32768, 14, 363, 380, 399, 429, 430, 442, 999, 32767})
        EXPECT_EQ(CreateComponent(m_synth, &parent, short(id), 0, 0), nullptr) << id;
    // A refusal is told by the null result alone. Reporting it is left to the caller, as the
    // schematic loader does with its own message for type 14.
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

TEST_F(ModuleTest, FactoryMakesEveryTypeOfTheTable) {
    // There is no engine here, so the single-instance types are made like the others and are not
    // held back by a slot in use.
    CInstCustom parent(nullptr, nullptr, GetSymbol(1), 10, 10);
    int made = 0;
    for (int id = 1; id < g_symbolCount; id++) {
        const ComponentTypeRow* row = FindComponentType(short(id));
        std::unique_ptr<CInstBase> c(CreateComponent(nullptr, &parent, short(id), 3, 4));
        if (!row || !row->className[0]) {
            EXPECT_EQ(c, nullptr) << id;
            continue;
        }
        ASSERT_NE(c, nullptr) << id;
        made++;
        EXPECT_EQ(c->GetTypeId(), id);
        EXPECT_EQ(c->m_x, 3);
        EXPECT_EQ(c->m_y, 4);
        EXPECT_STREQ(NameOf(c.get()), row->name) << id;
        // Type 1 is the module itself. It gets its pins from the connector components placed
        // inside it, so a new one has none whatever its symbol says.
        if (id != 1) {
            // Connectors come from the symbol.
            EXPECT_EQ(c->GetInputCount(), GetSymbol(short(id))->m_inputs.GetSize()) << id;
            EXPECT_EQ(c->GetOutputCount(), GetSymbol(short(id))->m_outputs.GetSize()) << id;
        }
    }
    // The loop takes its expectations from the table, so a row that lost its class name would pass
    // there as a refusal. The fixed total catches that.
    EXPECT_EQ(made, 401);  // 404 symbols; 14, 429 and 430 have no class
    // The connector kinds were bound to pins of the parent; deleting them took the pins along.
    EXPECT_EQ(parent.GetInputCount(), 0);
    EXPECT_EQ(parent.GetOutputCount(), 0);
    EXPECT_EQ(parent.GetInCompCount() + parent.GetOutCompCount(), 0);
}

TEST_F(ModuleTest, FactoryNamesAndVariants) {
    CInstCustom parent(nullptr, nullptr, GetSymbol(1), 10, 10);
    struct Case {
        short id;
        const char* cls;
        const char* name;
        // Several ids can share one class and differ just in these two fields: 22, 69, 154 and 155
        // are all CInstCode with modes 0 to 3, while 117 and 88 are CInstString with the
        // value-item flag 1 and 0.
        int mode;
        int valueItem;
    } cases[] = {
        {39, "CInstFloatTangent", "Float Tangent", 0, 0}, {412, "CInstFloatTangent", "Float Tangent", 0, 0},
        {22, "CInstCode", "Assembler", 0, 0},             {69, "CInstCode", "", 1, 0},
        {154, "CInstCode", "Code", 2, 0},                 {155, "CInstCode", "Events", 3, 0},
        {117, "CInstString", "String", 0, 1},             {118, "CInstFloat", "Float", 0, 1},
        {119, "CInstInt", "Int", 0, 1},                   {88, "CInstString", "String", 0, 0},
        {11, "CInstFloat", "Float", 0, 0},                {29, "CInstInt", "Int", 0, 0},
        {150, "CInstKorvalumenPlugin", "Korvalumen plugin", 0, 0},
    };
    for (const Case& k : cases) {
        std::unique_ptr<CInstBase> c(CreateComponent(nullptr, &parent, k.id, 0, 0));
        auto* s = dynamic_cast<CInstStandIn*>(c.get());
        ASSERT_NE(s, nullptr) << k.id;
        EXPECT_STREQ(s->GetClassName(), k.cls);
        EXPECT_STREQ(NameOf(s), k.name);
        EXPECT_EQ(s->m_mode, k.mode) << k.id;
        EXPECT_EQ(s->m_valueItemFlag, k.valueItem) << k.id;
    }
    std::unique_ptr<CInstBase> w(CreateComponent(nullptr, &parent, 419, 0, 0));
    CString d;
    w->GetDescription(&d);
    EXPECT_EQ(d.Find("Makes the parent module into a wireless transmitter"), 0);
}

TEST_F(ModuleTest, SingleInstanceTypesPerEngine) {
    CInstCustom parent(m_synth, nullptr, GetSymbol(1), 10, 10);
    for (short id : {6, 9, 10}) {
        // A raw pointer, because the object has to go in the middle of the pass: its deletion is
        // what frees the engine's slot for the next request.
        CInstBase* first = CreateComponent(m_synth, &parent, id, 0, 0);
        ASSERT_NE(first, nullptr) << id;
        EXPECT_EQ(CreateComponent(m_synth, &parent, id, 0, 0), nullptr) << id;
        // Without an engine the type is made every time.
        std::unique_ptr<CInstBase> a(CreateComponent(nullptr, &parent, id, 0, 0));
        std::unique_ptr<CInstBase> b(CreateComponent(nullptr, &parent, id, 0, 0));
        EXPECT_NE(a, nullptr);
        EXPECT_NE(b, nullptr);
        // A second engine has slots of its own.
        CSynth other;
        std::unique_ptr<CInstBase> c(CreateComponent(&other, &parent, id, 0, 0));
        EXPECT_NE(c, nullptr);
        delete first;
        // This one is destroyed when the pass ends, so the slot is free again for the checks after
        // the loop.
        std::unique_ptr<CInstBase> again(CreateComponent(m_synth, &parent, id, 0, 0));
        EXPECT_NE(again, nullptr) << id;
    }
    // The other two kinds do not share the slot.
    std::unique_ptr<CInstBase> left(CreateComponent(m_synth, &parent, 9, 0, 0));
    std::unique_ptr<CInstBase> right(CreateComponent(m_synth, &parent, 10, 0, 0));
    EXPECT_NE(left, nullptr);
    EXPECT_NE(right, nullptr);
}

// The slot follows the presence in the schematic, not the life of the object: a removed component
// still exists, yet another one of its type can be made, and putting it back takes the slot again.
TEST_F(ModuleTest, RemovedSingleInstanceFreesItsSlot) {
    CInstCustom parent(m_synth, nullptr, GetSymbol(1), 10, 10);
    CInstBase* left = Place(&parent, 9, 1, 1);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(CreateComponent(m_synth, &parent, 9, 0, 0), nullptr);
    parent.GetSchematic()->RemoveComponent(left);
    std::unique_ptr<CInstBase> other(CreateComponent(m_synth, &parent, 9, 0, 0));
    EXPECT_NE(other, nullptr);
    // The replacement holds the slot now and must be gone before the first component returns to
    // the schematic.
    other.reset();
    parent.GetSchematic()->InsertComponent(left);
    EXPECT_EQ(CreateComponent(m_synth, &parent, 9, 0, 0), nullptr);
}

TEST_F(ModuleTest, ConnectorKindsAreMadeByTheirModule) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 10, 10);
    // Rows 2, 6 and 10, with the fourth input on row 20, so placement order and row order agree
    // and the fourth has index 3.
    for (int i = 0; i < 3; i++) Place(&m, 3, 2, 2 + 4 * i);
    CInstBase* fourth = Place(&m, 2, 2, 20);
    ASSERT_EQ(m.GetInputCount(), 4);
    EXPECT_EQ(m.GetInComp(3), fourth);
    EXPECT_EQ(static_cast<CInstAllIn*>(fourth)->m_inIndex, 3);
    EXPECT_EQ(m.GetInput(3)->m_code, 1);

    CInstBase* generic = Place(&m, 138, 2, 30);
    EXPECT_EQ(m.GetInput(4)->m_code, 20);
    EXPECT_EQ(m.GetInConnFor(generic), m.GetInput(4));
    CInstBase* out = Place(&m, 139, 20, 2);
    EXPECT_EQ(m.GetOutputCount(), 1);
    EXPECT_EQ(m.GetOutput(0)->m_code, 20);
    EXPECT_EQ(m.GetOutConnFor(out), m.GetOutput(0));

    // Every connector kind gives its pin its code, inputs and outputs alike.
    struct Kind { short in, out; int code; } kinds[] = {
        {2, 4, 1}, {3, 5, 2}, {91, 92, 3}, {73, 74, 4}, {23, 24, 5}, {75, 76, 6}, {60, 61, 7},
        {82, 83, 8}, {112, 113, 9}, {80, 81, 13}, {114, 115, 16}, {122, 123, 19}, {135, 136, 21}};
    CInstCustom k(nullptr, nullptr, GetSymbol(1), 10, 10);
    for (const Kind& kind : kinds) {
        Place(&k, kind.in, 1, 1);
        Place(&k, kind.out, 9, 1);
        // Each pass adds one input and one output. All of them lie on row 1, and equal rows keep
        // their placement order, so the newest pin is the last one.
        EXPECT_EQ(k.GetInput(k.GetInputCount() - 1)->m_code, kind.code) << kind.in;
        EXPECT_EQ(k.GetOutput(k.GetOutputCount() - 1)->m_code, kind.code) << kind.out;
    }
    // A connector kind without a parent module is refused.
    EXPECT_EQ(CreateComponent(nullptr, nullptr, 138, 0, 0), nullptr);
}

TEST_F(ModuleTest, ModuleGuiBecomesTheFrontPanel) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 10, 10);
    CInstBase* gui = Place(&m, 16, 1, 1);
    EXPECT_EQ(m.m_pPanel, gui);
    EXPECT_EQ(m.FindFrontPanel(), gui);
    CInstBase* second = Place(&m, 16, 1, 5);
    EXPECT_EQ(m.m_pPanel, gui);  // a front panel does not replace the active one
    m.GetSchematic()->RemoveComponent(second);
    delete second;
}

TEST_F(ModuleTest, StandInRefusesItsRecord) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 10, 10);
    Place(&m, 11, 4, 4);  // Float
    Bytes record = SaveModule(&m);
    // LoadFails empties the message list before loading, so the text found below comes from this
    // load and not from saving.
    EXPECT_TRUE(LoadFails(record, 77));
    EXPECT_NE(Messages().find("CInstFloat (type 11) cannot be read"), std::string::npos) << Messages();
}
