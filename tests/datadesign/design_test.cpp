// A module holding buses, routers, a State Machine, a parser grammar and a module reference,
// with their links, saved in the schematic format and loaded into another engine: the
// connectors come back through the loaded links and the design answers as before.
#include "components/data/Buses.h"
#include "components/data/EditAreaBase.h"
#include "components/data/ModuleRefs.h"
#include "components/data/ParseRules.h"
#include "components/data/Routers.h"
#include "components/data/StateMachine.h"
#include "tests/modules/module_fixture.h"

namespace {
CInstBase* Value(CInstCustom* m, short type, const char* text, int x, int y) {
    CInstBase* c = Place(m, type, x, y);
    dynamic_cast<CInstEditAreaBase*>(c)->OnEditChange(text);
    return c;
}

template <class T>
T* Find(CInstCustom* m, short type, int nth = 0) {
    CSchematic* s = m->GetSchematic();
    for (int i = 0; i < s->GetCount(); i++)
        if (s->GetAt(i)->GetTypeId() == type && nth-- == 0) return dynamic_cast<T*>(s->GetAt(i));
    return nullptr;
}

int Id(CInstCustom* m) { return m->NextId(); }

class DesignTest : public ModuleTest {};

TEST_F(DesignTest, RoutersBusesParsersAndReferencesSurviveSavingAndLoading) {
    auto* m = new CInstCustom(m_synth, nullptr, GetSymbol(1), 0, 0);
    // Bus: channels a and b from two Floats; Extract lists b, a; a Multiplexer picks one.
    CInstBase* create = Place(m, 134, 20, 10);
    Connect(m, Value(m, 88, "a,b", 2, 2), 0, create, 0);
    Connect(m, Value(m, 11, "1.5", 2, 6), 0, create, 1);
    Connect(m, Value(m, 11, "2.5", 2, 10), 0, create, 2);
    CInstBase* extract = Place(m, 200, 40, 10);
    Connect(m, Value(m, 88, "b,a", 30, 2), 0, extract, 0);
    Connect(m, create, 0, extract, 1);
    auto* mux = dynamic_cast<CInstMultiplexer*>(Place(m, 149, 60, 10));
    Connect(m, Value(m, 29, "1", 50, 2), 0, mux, 0);
    Connect(m, extract, 0, mux, 1);
    Connect(m, mux, 0, Place(m, 11, 80, 10), 0);
    Connect(m, mux, 1, Place(m, 11, 80, 14), 0);
    // A Selector over the two extracted channels.
    auto* sel = dynamic_cast<CInstSelector*>(Place(m, 137, 60, 40));
    Connect(m, Value(m, 29, "1", 50, 40), 0, sel, 0);
    Connect(m, extract, 0, sel, 1);
    Connect(m, extract, 1, sel, 2);
    Connect(m, sel, 0, Place(m, 11, 80, 40), 0);
    // A State Machine and a parser: int , int.
    CInstBase* machine = Place(m, 268, 20, 60);
    Connect(m, Value(m, 88, "s0; 1->2; s2;", 2, 60), 0, machine, 1);
    auto* parser = dynamic_cast<CInstCustomParser*>(Place(m, 243, 20, 80));
    CInstBase* first = Place(m, 245, 30, 80);
    CInstBase* comma = Place(m, 247, 40, 80);
    CInstBase* second = Place(m, 245, 50, 80);
    Connect(m, parser, 0, first, 0);
    Connect(m, first, 0, comma, 0);
    Connect(m, Value(m, 88, ",", 40, 76), 0, comma, 1);
    Connect(m, comma, 0, second, 0);
    Connect(m, Value(m, 88, "4, 5", 2, 80), 0, parser, 0);
    // A child module with a Float input, referenced by name.
    auto* child = dynamic_cast<CInstCustom*>(Place(m, 1, 20, 100));
    child->m_caption = "Inner";
    Place(child, 3, 2, 2);
    CInstBase* pointer = Place(m, 121, 2, 100);
    CInstBase* childRef = Place(m, 124, 10, 100);
    Connect(m, pointer, 0, childRef, 0);
    Connect(m, Value(m, 88, "Inner", 2, 104), 0, childRef, 1);
    auto* ref = dynamic_cast<CInstModuleRef*>(Place(m, 120, 40, 100));
    Connect(m, childRef, 0, ref, 0);
    ref->UpdateReferencedModule();
    ASSERT_EQ(ref->GetInputCount(), 2);

    const int muxOutputs = mux->GetOutputCount();
    const int selInputs = sel->GetInputCount();
    Bytes saved = SaveModule(m);
    delete m;

    CSynth other;
    CInstCustom* back = LoadModule(saved, 77, &other);
    ASSERT_NE(back, nullptr) << Messages();
    back->AfterLoad();

    auto* mux2 = Find<CInstMultiplexer>(back, 149);
    auto* sel2 = Find<CInstSelector>(back, 137);
    ASSERT_NE(mux2, nullptr);
    ASSERT_NE(sel2, nullptr);
    EXPECT_EQ(mux2->GetOutputCount(), muxOutputs);
    EXPECT_EQ(sel2->GetInputCount(), selInputs);
    EXPECT_EQ(mux2->m_type, 2);
    // Index 1 routes the Multiplexer to output 1: Extract's first channel, "b".
    EXPECT_EQ(mux2->GetOutput(1)->R2L_GetFloat(Id(back)), 2.5f);
    EXPECT_EQ(mux2->GetOutput(0)->R2L_GetFloat(Id(back)), 0.0f);
    // Index 1 chooses the Selector's second data input: channel "a".
    EXPECT_EQ(sel2->GetOutput(0)->R2L_GetFloat(Id(back)), 1.5f);
    auto* extract2 = Find<CInstBusExtract>(back, 200);
    EXPECT_EQ(extract2->m_names.GetSize(), 2);

    auto* machine2 = Find<CInstStateMachine>(back, 268);
    EXPECT_TRUE(machine2->m_syntaxCorrect);
    EXPECT_EQ(machine2->GetStateCount(), 2);

    auto* parser2 = Find<CInstCustomParser>(back, 243);
    ASSERT_TRUE(parser2->HasRootRule());
    parser2->L2R_TriggerId(Id(back), 0);
    EXPECT_TRUE(parser2->m_success);
    EXPECT_EQ(Find<CInstRuleNumber>(back, 245, 1)->m_value, 5.0f);

    auto* ref2 = Find<CInstModuleRef>(back, 120);
    EXPECT_EQ(ref2->GetInputCount(), 2);
    EXPECT_EQ(ref2->GetInput(1)->m_code, 2);
    EXPECT_EQ(ref2->GetReferencedModule(), Find<CInstCustom>(back, 1));
    delete back;
}

}  // namespace
