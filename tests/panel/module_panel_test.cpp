// A module's panels: the panel list and the active panel, the wiring records with their
// suspension and their records, switching with the animation, the box geometry and drawing
// with a panel, and the services the shell and the editor ask of a module.
#include <cmath>
#include "engine/AppSettings.h"
#include "engine/Wireless.h"
#include "engine/module/PanelWiring.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/panel/panel_fixture.h"

using namespace pt;

namespace {
// A module of its own (not in a schematic) in the engine.
std::unique_ptr<CInstCustom> NewModule(CSynth* synth) {
    return std::unique_ptr<CInstCustom>(new CInstCustom(synth, nullptr, GetSymbol(1), 10, 10));
}
}  // namespace

TEST_F(PanelTest, PanelListAndTheActivePanel) {
    auto m = NewModule(m_synth);
    CInstBase* front = Add(m.get(), 16);
    EXPECT_EQ(m->m_pPanel, front);
    CInstBase* second = Add(m.get(), 16);
    EXPECT_EQ(m->m_pPanel, front) << "a front panel does not replace the active one";
    EXPECT_EQ(m->m_panels.GetSize(), 2);
    EXPECT_EQ(m->FindFrontPanel(), front);

    CInstBase* props = Add(m.get(), 400);
    EXPECT_EQ(m->m_pPanel, props);
    EXPECT_EQ(m->m_pOpenProps, props);
    EXPECT_EQ(m->FindPropertiesPanel(), props);
    EXPECT_EQ(m->CountPropertiesPanels(), 1);
    EXPECT_EQ(m->GetBoxWidth(), 20) << "the properties panel's box";
    EXPECT_EQ(m->GetBoxHeight(), 8);

    m->GetSchematic()->RemoveComponent(props);
    EXPECT_EQ(m->m_pPanel, nullptr);
    EXPECT_EQ(m->m_pOpenProps, nullptr);
    delete props;
    // Removing a front panel that is not active while no properties panel is open leaves
    // the module without an active panel.
    m->m_pPanel = front;
    m->GetSchematic()->RemoveComponent(second);
    EXPECT_EQ(m->m_pPanel, nullptr);
    delete second;
    EXPECT_EQ(m->m_panels.GetSize(), 1);
}

TEST_F(PanelTest, FrontWiringIsSuspendedByAPropertiesPanel) {
    auto m = NewModule(m_synth);
    m->EnableFrontWiring();
    ASSERT_TRUE(m->IsFrontWiringEnabled());
    CInstBase* implicitGui = m->GetFrontWiringGui();
    EXPECT_EQ(m->m_pPanel, implicitGui);
    EXPECT_EQ(m->GetSchematic()->GetCount(), 0) << "the implicit parts stay out of the schematic";
    EXPECT_EQ(m->GetSchematic()->GetLinkCount(), 0);
    EXPECT_TRUE(m->IsFrontWiringGui(implicitGui));

    CInstBase* props = Add(m.get(), 400);
    EXPECT_FALSE(m->IsFrontWiringEnabled());
    EXPECT_TRUE(m->m_pFrontWiring->m_suspended);
    EXPECT_EQ(m->m_panels.GetSize(), 1);
    m->GetSchematic()->RemoveComponent(props);
    EXPECT_TRUE(m->IsFrontWiringEnabled()) << "enabled again when the properties panel leaves";
    EXPECT_EQ(m->GetSchematic()->GetLinkCount(), 0);
    m->GetSchematic()->InsertComponent(props);
    EXPECT_FALSE(m->IsFrontWiringEnabled());

    // Toggled off meanwhile, it stays off when the properties panel leaves.
    m->m_pFrontWiring->SetEnabled(false);
    m->GetSchematic()->RemoveComponent(props);
    EXPECT_FALSE(m->IsFrontWiringEnabled());
    delete props;

    // No properties wiring while the list holds a front panel.
    m->EnableFrontWiring();
    m->EnablePropertiesWiring();
    EXPECT_EQ(m->m_pPropsWiring, nullptr);
}

TEST_F(PanelTest, FrontWiringCarriesTheViewOfItsReceiverAndTransmitter) {
    // The outer module's transmitter reaches the implicit front panel of the inner module,
    // which then draws what the receivers below it show.
    CInstCustom* outer = design;
    CInstCustom* inner = static_cast<CInstCustom*>(Add(outer, 1, 20, 20));
    inner->EnableFrontWiring();
    CInstBase* tx = Add(outer, 401);
    static_cast<CInstWirelessOutput*>(tx)->SetInputType(0, 7);
    Connect(outer, gui, 0, tx, 0);
    CInstCustom* leaf = static_cast<CInstCustom*>(Add(inner, 1, 3, 3));
    CInstBase* rx = Add(leaf, 402);
    static_cast<CInstWirelessInput*>(rx)->SetOutputType(0, 7);
    Probe* probe = AddProbe(leaf);
    Connect(leaf, rx, 0, probe, 0);
    m_synth->RelinkWirelessAll();

    auto* outerTx = static_cast<CInstWirelessOutput*>(tx);
    ASSERT_EQ(outerTx->m_receivers.size(), 1u);
    EXPECT_EQ(outerTx->m_receivers[0], inner->m_pFrontWiring->m_pReceiver) << "the panel closes the module below";
    CInstWirelessOutput* innerTx = inner->m_pFrontWiring->m_pTransmitter;
    ASSERT_EQ(innerTx->m_receivers.size(), 1u);
    EXPECT_EQ(innerTx->m_receivers[0], rx);

    gui->RenderPanelBitmap(8.0f, nullptr, nullptr);
    EXPECT_EQ(probe->draws.size(), 1u);
    CPtrArray receivers;
    CInstBase* found = nullptr;
    EXPECT_TRUE(inner->FindPanelWirelessOutput(&receivers, &found));
    EXPECT_EQ(found, innerTx);
}

TEST_F(PanelTest, WiringRecordsReadBackByteForByte) {
    auto m = NewModule(m_synth);
    m->m_caption = "Wired";
    m->EnableFrontWiring();
    auto* implicit = static_cast<CInstModuleGUI*>(m->GetFrontWiringGui());
    implicit->SetModuleSize(14, 9);
    implicit->SetViewArea(2, 2, 5, 3, 1);
    m->m_pFrontWiring->m_pReceiver->m_order = 3;
    Bytes saved = SaveModule(m.get());

    std::unique_ptr<CInstCustom> back(LoadModule(saved, 77, m_synth));
    ASSERT_NE(back, nullptr) << Messages();
    ASSERT_TRUE(back->IsFrontWiringEnabled());
    EXPECT_EQ(back->m_pFrontWiring->m_pReceiver->m_order, 3);
    EXPECT_EQ(back->m_pPanel, back->GetFrontWiringGui());
    EXPECT_EQ(back->GetBoxWidth(), 14);
    EXPECT_EQ(SaveModule(back.get()), saved);

    // The properties record, on a module without a front panel.
    auto p = NewModule(m_synth);
    p->EnablePropertiesWiring();
    ASSERT_TRUE(p->IsPropertiesWiringEnabled());
    EXPECT_STREQ(p->m_pPropsWiring->m_pTransmitter->m_caption, "Properties");
    Bytes props = SaveModule(p.get());
    std::unique_ptr<CInstCustom> propsBack(LoadModule(props, 77, m_synth));
    ASSERT_NE(propsBack, nullptr) << Messages();
    EXPECT_TRUE(propsBack->IsPropertiesWiringEnabled());
    EXPECT_EQ(SaveModule(propsBack.get()), props);

    // A disabled record is not written, and is gone after reading.
    m->ToggleFrontWiring();
    EXPECT_FALSE(m->IsFrontWiringEnabled());
    std::unique_ptr<CInstCustom> none(LoadModule(SaveModule(m.get()), 77, m_synth));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->m_pFrontWiring, nullptr);
}

TEST_F(PanelTest, DamagedWiringRecordsFailWithAMessage) {
    auto m = NewModule(m_synth);
    m->EnableFrontWiring();
    Bytes good = SaveModule(m.get());
    // Every cut inside the record fails cleanly.
    for (size_t n = good.size() - 30; n < good.size(); n++)
        EXPECT_TRUE(LoadFails(Bytes(good.begin(), good.begin() + n), 77)) << n;

    // A front-panel record beside a properties panel among the children cannot be read: the
    // record has no length by which to skip it.
    auto p = NewModule(m_synth);
    Add(p.get(), 400);
    Bytes withProps = SaveModule(p.get());
    // Patch the front flag (after the panel kind byte) and append a panel record.
    Rec tail;
    tail.u8(1).f32(0).f32(0).i32(6).i32(3).u8(15).u8(1).u16(0);
    Bytes patched(withProps.begin(), withProps.end() - 3);  // drop both flags and the toggles
    patched.insert(patched.end(), tail.b.begin(), tail.b.end());
    patched.push_back(0);  // properties flag
    patched.push_back(0);  // toggles
    EXPECT_TRUE(LoadFails(patched, 77));
    EXPECT_NE(Messages().find("front-panel wiring record cannot be read"), std::string::npos) << Messages();
}

TEST_F(PanelTest, SwitchingAnimatesTheBoxInSteps) {
    struct Recorder : Window {
        int calls = 0;
        void RepaintClientRect(const int*) override { calls++; }
    } window;
    m_synth->m_pEditorWnd = &window;
    CAppSettings* settings = GetAppSettings();
    const BYTE animate = settings->m_bAnimateModules;
    const int speed = settings->m_nModuleAnimationSpeed;
    settings->m_bAnimateModules = 1;

    auto m = NewModule(m_synth);
    CInstBase* props = Add(m.get(), 400);
    m->ToggleProperties();  // closes it: back to the plain 6 x 3 box
    EXPECT_EQ(m->m_pPanel, nullptr);
    EXPECT_EQ(m->GetBoxWidth(), 6);

    // 6 x 3 to 20 x 8 at speed 1: trunc(160 * 0.0025) = 0, so steps of one square.
    settings->m_nModuleAnimationSpeed = 1;
    window.calls = 0;
    m->ToggleProperties();
    EXPECT_EQ(m->m_pPanel, props);
    EXPECT_EQ(window.calls, (20 - 6) + (8 - 3));
    EXPECT_EQ(m->GetBoxWidth(), 20);
    EXPECT_EQ(m->GetBoxHeight(), 8);

    // A speed of 0 still ends.
    settings->m_nModuleAnimationSpeed = 0;
    m->ToggleProperties();
    EXPECT_EQ(m->m_pPanel, nullptr);

    // Without animation the panel changes at once and nothing moves.
    settings->m_bAnimateModules = 0;
    m->m_shiftX = 2;
    CInstBase* front = Add(m.get(), 16);
    m->m_pPanel = nullptr;
    m->SwitchPanel();
    EXPECT_EQ(m->m_pPanel, front);
    EXPECT_EQ(m->m_shiftX, 2);

    settings->m_bAnimateModules = animate;
    settings->m_nModuleAnimationSpeed = speed;
    m_synth->m_pEditorWnd = nullptr;
}

TEST_F(PanelTest, BoxGeometry) {
    auto m = NewModule(nullptr);
    int x, y, w, h;
    m->GetBounds(&x, &y, &w, &h, 8.0f);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({8 * 8, 10 * 8, 8 * 8, 3 * 8}));
    // Inclusive bounds: one square left of the input pins, and the bottom edge.
    EXPECT_TRUE(m->HitTest(int((10 - 2) * 8), int(10 * 8), 8.0f));
    EXPECT_TRUE(m->HitTest(int(10 * 8), int((10 + 3) * 8), 8.0f));
    EXPECT_FALSE(m->HitTest(int((10 - 2) * 8) - 1, int(10 * 8), 8.0f));

    struct Zoom {
        float in, out;
    } zooms[] = {{0.5f, 1.0f}, {1.0f, 1.0f}, {NAN, 1.0f}, {1.01f, 1.01f}, {12.0f, 12.0f}};
    for (const Zoom& z : zooms) {
        m->SetZoom(z.in);
        EXPECT_FLOAT_EQ(m->GetZoom(), z.out) << z.in;
    }

    // Without a panel the height follows the pins alone.
    for (int k = 0; k < 6; k++) m->CreateAllIn(2, GetSymbol(3), 1, BYTE(2 + 2 * k));
    m->SetSize(8, 10);
    EXPECT_EQ(m->GetBoxWidth(), 6);
    EXPECT_EQ(m->GetBoxHeight(), 14);

    // With a panel the box is the panel's, and the panel follows it.
    auto* panel = static_cast<CInstModuleGUI*>(Add(m.get(), 16));
    m->SetSize(22, 16);
    EXPECT_EQ(panel->m_moduleWidth, 20);
    EXPECT_EQ(panel->m_moduleHeight, 16);
    EXPECT_FLOAT_EQ(m->GetPanelWidth(), 16);
    EXPECT_FLOAT_EQ(m->GetPanelHeight(), 14);
    EXPECT_EQ(m->m_boxWidth, 6) << "the module's own box is kept for when no panel shows";
}

TEST_F(PanelTest, PinLabelsAndTheShownPanelButton) {
    auto m = NewModule(nullptr);
    m->m_boxWidth = 10;
    CInstAllIn* labelled = m->CreateAllIn(2, GetSymbol(3), 1, 2);
    labelled->m_pinLabel = "Gain";
    CInstAllIn* hidden = m->CreateAllIn(2, GetSymbol(3), 1, 4);
    hidden->m_pinLabel = "<0>";
    m->UpdateBoxSize();
    Gdiplus::Bitmap canvas(200, 200, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&canvas);
    g.Clear(Gdiplus::Color(0xFF000000));
    m->DrawBody(&g, 8.0f);
    auto at = [&](float gx, float gy) {
        Gdiplus::Color c;
        canvas.GetPixel(int(gx * 8), int(gy * 8), &c);
        return c.GetValue();
    };
    // A tag for input 0 (row 1.2 to 2.8 of the body), none for the "<0>" input with no caption.
    const Gdiplus::ARGB tag = at(10 - 1 + 0.9f, 10 + 2.0f);
    const Gdiplus::ARGB bare = at(10 - 1 + 0.9f, 10 + 4.0f);
    EXPECT_NE(tag, bare);
}

TEST_F(PanelTest, ModuleIdsTooltipAndChildren) {
    CInstCustom* a = static_cast<CInstCustom*>(Add(root, 1, 40, 40));
    CInstCustom* b = static_cast<CInstCustom*>(Add(root, 1, 60, 40));
    CInstCustom* inA = static_cast<CInstCustom*>(Add(a, 1, 5, 5));
    a->m_moduleId = b->m_moduleId = inA->m_moduleId = 5;
    EXPECT_TRUE(a->HasSharedId());
    EXPECT_TRUE(b->HasSharedId());
    EXPECT_EQ(b->CheckModuleId(), 3);
    EXPECT_EQ(a->CheckModuleId(), 2) << "its own subtree is skipped";
    b->m_moduleId = 0;
    EXPECT_FALSE(b->HasSharedId());
    EXPECT_EQ(b->CheckModuleId(), 0);

    EXPECT_TRUE(b->AllChildrenHighLevel());
    EXPECT_EQ(b->FindChildByType(427), nullptr);
    EXPECT_EQ(b->GetTooltipText(), CString());
    CInstBase* help = Add(b, 170);
    Connect(b, Text(b, "first\\nsecond"), 0, help, 0);
    EXPECT_EQ(b->FindTooltipHelp(), help);
    EXPECT_STREQ(b->GetTooltipText(), "first\nsecond");

    // Without a Preset Manager the shell's questions get neutral answers.
    char name[32] = "x";
    EXPECT_FLOAT_EQ(b->GetParameter(0), 0.0f);
    EXPECT_FALSE(b->GetProgramNameIndexed(0, 0, name));
    EXPECT_STREQ(b->GetParameterName(0), "");
    EXPECT_STREQ(b->GetProgramName(), "");

    CPtrArray timing;
    Add(inA, 179);
    a->CollectTimingInfos(&timing);
    EXPECT_EQ(timing.GetSize(), 1);
}

TEST_F(PanelTest, PinKindsOfAModule) {
    // Types 73, 76: MIDI In and Mono Out connector components.
    auto m = NewModule(nullptr);
    EXPECT_FALSE(m->HasOnlyMonoOrMidiPins()) << "no pins";
    Add(m.get(), 73, 1, 2);
    Add(m.get(), 76, 20, 2);
    EXPECT_TRUE(m->HasOnlyMonoOrMidiPins());
    EXPECT_FALSE(m->IsMidiInStereoOut()) << "one output";
    Add(m.get(), 76, 20, 4);
    EXPECT_TRUE(m->IsMidiInStereoOut());
    Add(m.get(), 3, 1, 6);  // a Float In
    EXPECT_FALSE(m->IsMidiInStereoOut());
    EXPECT_FALSE(m->HasOnlyMonoOrMidiPins());
}
