// Built-in control modules: the five resources, binding them to an owner, the stored layout
// of their panels and receivers in every version, and a check box working on a properties
// panel.
#include "components/data/EditAreaBase.h"
#include "engine/Wireless.h"
#include "engine/module/EmbeddedModule.h"
#include "engine/module/PanelButtonBase.h"
#include "platform/win/resources.h"
#include "tests/panel/panel_fixture.h"

using namespace pt;

namespace {
Bytes Save(CEmbeddedModule& record) {
    return Written([&](CArchive& ar) { record.Save(ar); });
}

bool Load(CEmbeddedModule& record, const Bytes& bytes, short version) {
    return Read(bytes, [&](CArchive& ar) { record.Load(ar, version); });
}

struct Resource {
    WORD id;
    short version;
    const char* caption;
    int panels;
} const kResources[] = {
    {184, 61, "EditControl", 2}, {185, 61, "ColourControl", 2}, {186, 59, "PushButton", 1},
    {187, 61, "CheckBox", 2},    {188, 61, "Drop List", 2},
};
}  // namespace

TEST_F(PanelTest, TheFiveControlModules) {
    for (const Resource& r : kResources) {
        const kv::Resource* res = kv::FindResource("MODULE", r.id);
        ASSERT_NE(res, nullptr) << r.id;
        const DWORD length = res->data[0] | res->data[1] << 8 | res->data[2] << 16 | DWORD(res->data[3]) << 24;
        EXPECT_EQ(length + 6, res->size) << r.id;
        EXPECT_EQ(res->data[4] | res->data[5] << 8, r.version) << r.id;

        std::unique_ptr<CInstCustom> module(CInstCustom::LoadBuiltInModule(r.id, m_synth));
        ASSERT_NE(module, nullptr) << r.id << " " << Messages();
        EXPECT_STREQ(module->m_caption, r.caption);
        EXPECT_EQ(module->m_moduleId, 0);
        EXPECT_EQ(module->GetInputCount(), 3) << r.id;
        EXPECT_EQ(module->GetOutputCount(), 1) << r.id;

        // Bound to an owner, the control shows the panels and receivers its owners' records
        // expect.
        CInstBase* owner = Add(design, 88);
        owner->m_caption = "Owner";
        CEmbeddedModule record(owner, module.release(), 0);
        CPtrArray panels, receivers;
        record.CollectPanels(&panels);
        record.CollectReceivers(&receivers);
        EXPECT_EQ(panels.GetSize(), r.panels) << r.id;
        EXPECT_EQ(receivers.GetSize(), r.panels) << r.id;
        for (int i = 0; i < panels.GetSize(); i++)
            EXPECT_NE(CInstCustom::PanelOf(static_cast<CInstBase*>(panels.GetAt(i))), nullptr);
        CInstCustom* bound = record.m_pModule;
        for (int i = 0; i < bound->GetInCompCount(); i++)
            EXPECT_NE(dynamic_cast<CInstEmbeddedIn*>(bound->GetInComp(i)), nullptr);
        CString caption;
        bound->GetInComp(1)->GetOutput(0)->R2L_GetString(&caption, owner->NextId(), nullptr);
        EXPECT_STREQ(caption, "Owner") << "input 1 reads the owner's caption";
    }
    EXPECT_TRUE(kv::MessageSink::Messages().empty()) << Messages();
}

TEST_F(PanelTest, BindingKeepsEveryLinkOfAConnector) {
    std::unique_ptr<CInstCustom> module(CInstCustom::LoadBuiltInModule(187, m_synth));
    ASSERT_NE(module, nullptr);
    // The check box's value input feeds the colour select and the inverter.
    const int before = module->GetInComp(0)->GetOutput(0)->GetLinkCount();
    EXPECT_EQ(before, 2);
    const int links = module->GetSchematic()->GetLinkCount();
    const int comps = module->GetSchematic()->GetCount();
    CEmbeddedModule record(Add(design, 406), module.release(), 0);
    CInstCustom* bound = record.m_pModule;
    EXPECT_EQ(bound->GetInComp(0)->GetOutput(0)->GetLinkCount(), before);
    EXPECT_EQ(bound->GetSchematic()->GetLinkCount(), links);
    EXPECT_EQ(bound->GetSchematic()->GetCount(), comps);
    EXPECT_EQ(bound->GetInputCount(), 3);
}

TEST_F(PanelTest, StoredLayoutOfEveryVersion) {
    CInstBase* button = Add(design, 17);  // a Trigger Button owner: one panel, one receiver
    CInstBase* text = Add(design, 88);
    struct Case {
        const char* what;
        CInstBase* owner;
        WORD resource;
        short version;
        Bytes record;
        int panels, receivers;  // how many the record holds
    };
    Rec v54, v58b, v58s, v61;
    for (int k = 0; k < 2; k++) v54.f32(1).f32(2).i32(3).i32(4);
    v58b.f32(1).f32(2).i32(30).i32(9).f32(5).f32(6).u16(7);
    for (int k = 0; k < 2; k++) v58s.f32(1).f32(2).i32(14).i32(4).f32(9).f32(2);
    v58s.u16(4).u16(5);
    v61.i32(3);
    for (int k = 0; k < 3; k++) v61.f32(2.0f + k).f32(1).i32(14).i32(4).f32(10).f32(2);
    v61.i32(2).u16(8).u16(9);
    Case cases[] = {
        {"version 53: nothing", text, 184, 53, Rec().b, 0, 0},
        {"version 54: two panels of four values", text, 184, 54, v54.b, 2, 0},
        {"version 58, push button: one of each, no counts", button, 186, 58, v58b.b, 1, 1},
        {"version 58, text: two of each, no counts", text, 184, 58, v58s.b, 2, 2},
        {"version 61: a third panel is read and dropped", text, 184, 61, v61.b, 3, 2},
    };
    for (const Case& c : cases) {
        CEmbeddedModule record(c.owner, CInstCustom::LoadBuiltInModule(c.resource, m_synth), 0);
        ASSERT_NE(record.m_pModule, nullptr) << c.what;
        ASSERT_TRUE(Load(record, c.record, c.version)) << c.what;
        // Written back in the current form: the module's own panels and receivers, which read
        // back to the same bytes (a record before version 55 has no panel areas: its areas
        // are fitted to the stored module sizes once).
        Bytes saved = Save(record);
        const int found = c.resource == 186 ? 1 : 2;
        EXPECT_EQ(saved.size(), size_t(4 + found * 24 + 4 + found * 2)) << c.what;
        CEmbeddedModule again(c.owner, CInstCustom::LoadBuiltInModule(c.resource, m_synth), 0);
        ASSERT_TRUE(Load(again, saved, 77)) << c.what;
        Bytes once = Save(again);
        if (c.version >= 55) {
            EXPECT_EQ(once, saved) << c.what;
        }
        CEmbeddedModule third(c.owner, CInstCustom::LoadBuiltInModule(c.resource, m_synth), 0);
        ASSERT_TRUE(Load(third, once, 77)) << c.what;
        EXPECT_EQ(Save(third), once) << c.what;
    }
    // The values reach the panels: version 61, panel 1 at (3, 1) with a 10 x 2 area.
    CEmbeddedModule record(text, CInstCustom::LoadBuiltInModule(184, m_synth), 0);
    ASSERT_TRUE(Load(record, v61.b, 61));
    CPtrArray panels, receivers;
    record.CollectPanels(&panels);
    record.CollectReceivers(&receivers);
    auto* second = dynamic_cast<CInstModuleGUI*>(static_cast<CInstBase*>(panels.GetAt(1)));
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->m_posX, 3);
    EXPECT_EQ(second->m_moduleWidth, 14);
    EXPECT_FLOAT_EQ(second->m_viewWidth, 10);
    EXPECT_EQ(static_cast<CInstWirelessInput*>(receivers.GetAt(1))->m_order, 9);

    // Damaged counts fail with a message.
    const Bytes damaged[] = {Rec().i32(-1).b, Rec().i32(2000000000).b, Rec().i32(0).i32(-5).b, Rec().i32(1).b};
    for (const Bytes& bytes : damaged) {
        kv::MessageSink::Clear();
        CEmbeddedModule r(text, CInstCustom::LoadBuiltInModule(184, m_synth), 0);
        EXPECT_FALSE(Load(r, bytes, 77));
    }
}

TEST_F(PanelTest, ValueComponentsKeepTheirControlInTheirRecord) {
    auto* check = static_cast<CInstEditAreaBase*>(Add(design, 406));
    check->UpdateEmbedded();
    ASSERT_TRUE(check->IsEmbeddedOpen());
    ASSERT_NE(check->GetEmbeddedModule(), nullptr);
    Bytes saved = SaveData(check);
    auto* back = static_cast<CInstEditAreaBase*>(Add(design, 406));
    ASSERT_TRUE(LoadData(back, saved, 77));
    EXPECT_TRUE(back->IsEmbeddedOpen());
    EXPECT_NE(back->GetEmbeddedModule(), nullptr);
    EXPECT_EQ(SaveData(back), saved);
    // Without its resource the layout is kept as it was read.
    CEmbeddedModule kept(check, nullptr, 0);
    Bytes layout(saved.begin() + 4 + 1 + 1, saved.end() - 1);  // width, open, has, ..., value
    ASSERT_TRUE(Load(kept, layout, 77));
    EXPECT_EQ(Save(kept), layout);
}

TEST_F(PanelTest, PanelButtonBaseRecordAndOpenState) {
    struct Button : CInstPanelButtonBase {
        using CInstPanelButtonBase::CInstPanelButtonBase;
        CEmbeddedModule* CreateEmbeddedModule() override {
            return new CEmbeddedModule(this, CInstCustom::LoadBuiltInModule(186, m_pSynth), 0);
        }
    };
    Button button(m_synth, design, GetSymbol(17), 3, 3);
    EXPECT_EQ(SaveData(&button), (Rec().u8(0).u8(0).b));
    button.UpdateEmbedded();
    EXPECT_TRUE(button.IsEmbeddedOpen());
    ASSERT_NE(button.GetEmbeddedModule(), nullptr);
    Bytes saved = SaveData(&button);
    EXPECT_EQ(saved.size(), size_t(2 + 4 + 24 + 4 + 2));
    Button back(m_synth, design, GetSymbol(17), 3, 3);
    ASSERT_TRUE(LoadData(&back, saved, 77));
    EXPECT_TRUE(back.IsEmbeddedOpen());
    EXPECT_EQ(SaveData(&back), saved);
    button.UpdateEmbedded();
    EXPECT_FALSE(button.IsEmbeddedOpen());
    EXPECT_NE(button.GetEmbeddedModule(), nullptr) << "kept when closed";
}

// A Boolean whose check box is open shows it on its module's properties panel; a click on
// the box flips the Boolean, and the box shows the new state.
TEST_F(PanelTest, ACheckBoxOnAPropertiesPanel) {
    CInstCustom* m = static_cast<CInstCustom*>(Add(root, 1, 40, 10));
    m->EnablePropertiesWiring();
    auto* check = static_cast<CInstEditAreaBase*>(Add(m, 406));
    check->UpdateEmbedded();
    m_synth->RelinkWirelessAll();
    auto* props = dynamic_cast<CInstModuleGUI*>(m->GetPropertiesWiringGui());
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(m->m_pPanel, props);

    // The box sits at (1, 1) on the panel; its face covers (0.2 .. 1.8) squares of it.
    auto faceColour = [&] {
        Gdiplus::Bitmap* picture = props->RenderPanelBitmap(8.0f, nullptr, nullptr);
        Gdiplus::Color c;
        picture->GetPixel(int(8 * 2), int(8 * 2), &c);
        return c.GetValue();
    };
    EXPECT_EQ(faceColour(), 0xFFEBEBEBu);
    auto value = [&] { return check->GetOutput(0)->R2L_GetBoolean(check->NextId()); };
    EXPECT_FALSE(value());

    CMouseEvent e;
    e.m_code = 0;
    e.m_x = e.m_panelX = 40 + props->m_viewX + 2;  // the module's column, the panel, the box
    e.m_y = e.m_panelY = 10 + props->m_viewY + 2;
    m->OnMouse(&e);
    EXPECT_TRUE(value());
    EXPECT_EQ(faceColour(), 0xFF3CC878u);
    m->OnMouse(&e);
    EXPECT_FALSE(value());
}
