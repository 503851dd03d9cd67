// Pointer, Child and Ref: module pointers over links, the mirrored inputs and the record of
// a module reference, its String items, and entering a module through it.
#include "components/data/ModuleRefs.h"
#include "components/data/EditAreaBase.h"
#include "engine/module/ModuleRefItem.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/data/data_fixture.h"

namespace {
const int kS = 1, kF = 2, kI = 3, kPointer = 19, kTemplate = 20;
const short kRef = 120, kPointerType = 121, kChild = 124;

class RefTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterModuleRefComponents();
    }
    // A child module of the test module, with Module Inputs of the given pin codes.
    CInstCustom* ChildModule(const char* caption, std::vector<int> inputs) {
        auto* module = dynamic_cast<CInstCustom*>(Place(1));
        module->m_caption = caption;
        const short kinds[] = {0, 2, 3};  // String In, Float In by pin code
        for (int code : inputs) {
            CInstBase* in = CreateComponent(m_synth, module, kinds[code], 1, 1);
            module->GetSchematic()->AddComponent(in);
        }
        return module;
    }
    // Child resolving a name under the test module.
    CInstChild* ChildOf(const char* name) {
        auto* pointer = Place(kPointerType);
        auto* child = PlaceAs<CInstChild>(kChild);
        Link(pointer, 0, child, 0);
        Probe* text = AddProbe({kS});
        text->s[0] = name;
        Link(text, 0, child, 1);
        return child;
    }
};
}  // namespace

TEST_F(RefTest, PointerAndChildAnswerModules) {
    CInstBase* pointer = Place(kPointerType);
    EXPECT_EQ(pointer->GetOutput(0)->R2L_GetInstCustom(Id()), m_module);
    CInstCustom* b = ChildModule("B", {});
    CInstBase* notModule = Place(11);  // a Float with a module's name
    notModule->m_caption = "Float B";
    struct Case {
        const char* name;
        CInstCustom* expected;
    };
    const Case cases[] = {{"B", b}, {"b", nullptr}, {"B ", nullptr}, {"Float B", nullptr}, {"", nullptr}};
    for (const Case& c : cases) EXPECT_EQ(ChildOf(c.name)->GetOutput(0)->R2L_GetInstCustom(Id()), c.expected) << c.name;
    // Without a module at input 0 the Child answers null.
    auto* lonely = PlaceAs<CInstChild>(kChild);
    EXPECT_EQ(lonely->GetOutput(0)->R2L_GetInstCustom(Id()), nullptr);
    CString name;
    EXPECT_EQ(lonely->GetName(&name)->str(), "Child");
    EXPECT_TRUE(pointer->GetName(&name)->IsEmpty());
}

TEST_F(RefTest, RefMirrorsTheReferencedModule) {
    CInstCustom* b = ChildModule("B", {kF, kS});
    ASSERT_EQ(b->GetInputCount(), 2);
    auto* ref = PlaceAs<CInstModuleRef>(kRef);
    EXPECT_TRUE(ref->IsModuleReference());
    CInstChild* child = ChildOf("B");
    Link(child, 0, ref, 0);
    Gdiplus::Bitmap surface(100, 100);
    Gdiplus::Graphics g(&surface);
    ref->Draw(&g, 8, nullptr, nullptr);
    EXPECT_EQ(ref->m_pReferenced, b);
    ASSERT_EQ(ref->GetInputCount(), 3);
    EXPECT_EQ(ref->GetInput(0)->m_code, kPointer);
    EXPECT_EQ(ref->GetInput(1)->m_code, kF);
    EXPECT_EQ(ref->GetInput(2)->m_code, kS);
    EXPECT_EQ(ref->GetInput(2)->m_index, 2);
    // The engine reaches the module through the reference's role.
    EXPECT_EQ(RoleOf<CModuleReference>(ref)->GetReferencedModule(), b);
    m_synth->EnterModuleRef(ref, nullptr, 0, 0, 0);
    EXPECT_EQ(m_synth->m_pCurrentModule, b);
    EXPECT_EQ(m_synth->m_pCurrentModuleRef, ref);

    // The module gone from input 0: the mirrored inputs fall back to untyped.
    Unlink(ref->GetInput(0)->GetLink(0));
    ref->Draw(&g, 8, nullptr, nullptr);
    EXPECT_EQ(ref->m_pReferenced, nullptr);
    EXPECT_EQ(ref->GetInput(1)->m_code, kTemplate);
    EXPECT_EQ(ref->GetInput(2)->m_code, kTemplate);

    int x, y, w, h;
    ref->m_x = 3;
    ref->m_y = 4;
    ref->GetBounds(&x, &y, &w, &h, 10);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);  // 2 max(outputs + 1, inputs, 3)
}

TEST_F(RefTest, RefRecordAndReinit) {
    auto* ref = PlaceAs<CInstModuleRef>(kRef);
    const Bytes fresh = Rec().i32(1).i32(kTemplate).i32(1).i32(kTemplate).b;
    EXPECT_EQ(SaveData(ref), fresh);
    const Bytes record = Rec().i32(2).i32(kF).i32(kI).i32(3).i32(kS).i32(kF).i32(kTemplate).b;
    ASSERT_TRUE(LoadData(ref, record, 77));
    EXPECT_EQ(ref->GetInputCount(), 3);
    EXPECT_EQ(ref->GetOutputCount(), 3);
    EXPECT_EQ(ref->GetInput(2)->m_code, kI);
    EXPECT_EQ(ref->GetOutput(1)->m_code, kF);
    EXPECT_EQ(ref->GetOutput(2)->m_index, 2);
    EXPECT_EQ(SaveData(ref), record);

    // A damaged record fails before it changes the connectors.
    const Bytes damaged[] = {Rec().i32(-1).b, Rec().i32(100000).b, Rec().i32(1).i32(500).i32(0).b,
                             Rec().i32(1).i32(kF).i32(1).b, Rec().i32(0).i32(9999).b};
    for (const Bytes& d : damaged) {
        EXPECT_FALSE(LoadData(ref, d, 77));
        EXPECT_EQ(SaveData(ref), record);
    }

    // Reinit keeps one spare: a linked last connector gets one more, unlinked untyped
    // spares beyond that go.
    auto* fresher = PlaceAs<CInstModuleRef>(kRef);
    Probe* src = AddProbe({kF});
    Link(src, 0, fresher, 1);
    fresher->Reinit();
    EXPECT_EQ(fresher->GetInputCount(), 3);
    EXPECT_EQ(fresher->GetInput(2)->m_code, kTemplate);
    Unlink(fresher->GetInput(1)->GetLink(0));
    fresher->GetInput(1)->m_code = kTemplate;
    fresher->Reinit();
    EXPECT_EQ(fresher->GetInputCount(), 2);
}

TEST_F(RefTest, ItemsAreCopiesOfTheModulesStrings) {
    CInstCustom* b = ChildModule("B", {});
    for (const char* text : {"first", "second"}) {
        auto* var = dynamic_cast<CInstEditAreaBase*>(CreateComponent(m_synth, b, 117, 2, 2));
        ASSERT_NE(var, nullptr);
        b->GetSchematic()->AddComponent(var);
        var->OnEditChange(text);
    }
    auto* ref = PlaceAs<CInstModuleRef>(kRef);
    Link(ChildOf("B"), 0, ref, 0);
    EXPECT_EQ(ref->GetItemCount(), 0);  // nothing until the module is known
    ref->UpdateReferencedModule();
    ASSERT_EQ(ref->GetItemCount(), 2);
    CString text;
    EXPECT_EQ(ref->GetItem(1)->GetText(&text)->str(), "second");
    EXPECT_EQ(ref->GetItem(2), nullptr);
    EXPECT_EQ(ref->GetItem(-1), nullptr);
    // An edit through the reference changes the copy, not the module's String.
    ref->GetItem(0)->SetText("edited");
    auto* first = b->GetSchematic()->GetAt(0);
    CString value;
    first->GetOutput(0)->R2L_GetString(&value, Id(), nullptr);
    EXPECT_EQ(value.str(), "first");
    // A String asked with the reference as context answers its item.
    dynamic_cast<CInstEditAreaBase*>(first)->SetChangeFlag(0);
    first->R2L_GetString(&value, Id(), 0, ref);
    EXPECT_EQ(value.str(), "edited");
    dynamic_cast<CInstEditAreaBase*>(first)->SetChangeFlag(7);
    first->R2L_GetString(&value, Id(), 0, ref);
    EXPECT_EQ(value.str(), "null");
}
