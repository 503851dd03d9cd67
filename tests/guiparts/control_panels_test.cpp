// ADSR Ctrl and Slider: dragging their handles, what a voice's data gets, their records and
// their drawing.
#include <cmath>
#include "components/gui/ControlPanels.h"
#include "engine/DragHandle.h"
#include "engine/SoundProcess.h"
#include "tests/guiparts/parts_fixture.h"

using namespace gp;

namespace {
class ControlPanelsTest : public PartsTest {
protected:
    void SetUp() override {
        PartsTest::SetUp();
        design->SetZoom(8);
    }
    // The client pixel of a point of the editable area (grid squares from its corner) of a
    // control in the design module shown at zoom 8 with no scrolling.
    int PixelX(CInstBase* c, float x) { return int(8 * (float(c->m_x) + 1 + x)); }
    int PixelY(CInstBase* c, float y) { return int(8 * (float(c->m_y) + 1 + y)); }
    // A press on the control at a point of its editable area.
    void Press(CInstBase* c, float x, float y) {
        CMouseEvent e;
        e.m_code = 0;
        e.m_x = float(c->m_x) + 1 + x;
        e.m_y = float(c->m_y) + 1 + y;
        c->OnMouse(&e);
    }
    float Lane(CSoundProcess& p, CInstDynBase2* c, const char* name, int lane) {
        CVar* v = c->GetCompiledCode()->FindVar(name);
        return reinterpret_cast<float*>(p.GetData() + v->GetStorage())[lane];
    }
};

TEST_F(ControlPanelsTest, DraggingTheAttackHandleMovesTheLaterHandlesWithIt) {
    auto* adsr = static_cast<CInstADSRCtrl*>(Part(50));
    ASSERT_EQ(adsr->m_handles.size(), 3u);
    EXPECT_FLOAT_EQ(adsr->m_attackEnd, 0.125f);
    EXPECT_FLOAT_EQ(adsr->m_releaseEnd, 0.625f);
    // The attack handle spans the height at x = 0.125 of the width: (1.5, anywhere).
    Press(adsr, 0.125f * adsr->m_width, 6);
    ASSERT_EQ(adsr->m_pActive, adsr->m_handles[1]);
    EXPECT_EQ(m_synth->m_pMouseCapture, adsr);
    adsr->DragTo(PixelX(adsr, adsr->m_width), PixelY(adsr, 1), 8, 8);  // far right of its range
    EXPECT_FLOAT_EQ(adsr->m_attack, 1);
    EXPECT_FLOAT_EQ(adsr->m_attackEnd, 0.25f);
    EXPECT_FLOAT_EQ(adsr->m_decayEnd, 0.375f);
    EXPECT_FLOAT_EQ(adsr->m_sustainEnd, 0.625f);
    EXPECT_FLOAT_EQ(adsr->m_releaseEnd, 0.75f);
    EXPECT_FLOAT_EQ(adsr->m_handles[0]->m_x, 0.375f);  // the decay handle moved along
    adsr->EndDrag(0, 0, 8);
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);

    // The decay handle sets the decay and the sustain level; it starts at the attack's end.
    Press(adsr, 0.375f * adsr->m_width, 0.5f * adsr->m_height);
    ASSERT_EQ(adsr->m_pActive, adsr->m_handles[0]);
    adsr->DragTo(PixelX(adsr, 0), PixelY(adsr, 0.25f * adsr->m_height), 8, 8);
    EXPECT_FLOAT_EQ(adsr->m_decay, 0);
    EXPECT_FLOAT_EQ(adsr->m_sustain, 0.75f);
    adsr->EndDrag(0, 0, 8);
}

TEST_F(ControlPanelsTest, APressWhileAnotherComponentHoldsTheMouseDoesNothing) {
    auto* slider = static_cast<CInstSlider*>(Part(71));
    m_synth->m_pMouseCapture = gui;
    Press(slider, 0.5f * slider->m_width, 1);
    EXPECT_EQ(slider->m_pActive, nullptr);
    m_synth->m_pMouseCapture = nullptr;
    design->m_panelEditing = 1;  // nor while the panel is being edited
    Press(slider, 0.5f * slider->m_width, 1);
    EXPECT_EQ(slider->m_pActive, nullptr);
    design->m_panelEditing = 0;
    Press(slider, 0.5f * slider->m_width, 1);
    ASSERT_NE(slider->m_pActive, nullptr);
    slider->DragTo(PixelX(slider, 0.8f * slider->m_width), PixelY(slider, 1), 8, 8);
    EXPECT_NEAR(slider->m_value, 0.8f, 1.0f / (8 * slider->m_width));  // to the pixel
    slider->DragTo(PixelX(slider, -3), PixelY(slider, 1), 8, 8);
    EXPECT_FLOAT_EQ(slider->m_value, 0);
    slider->EndDrag(0, 0, 8);
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
}

TEST_F(ControlPanelsTest, AVoiceGetsTheValuesItsDataIsInitialisedWith) {
    auto* adsr = static_cast<CInstADSRCtrl*>(Part(50));
    auto* slider = static_cast<CInstSlider*>(Part(71));
    ASSERT_NE(adsr->GetCompiledCode(), nullptr);
    ASSERT_NE(slider->GetCompiledCode(), nullptr);
    EXPECT_EQ(CInstADSRCtrl::SegmentSamples(0), 1);
    EXPECT_EQ(CInstADSRCtrl::SegmentSamples(1), 400000);
    EXPECT_EQ(CInstADSRCtrl::SegmentSamples(0.5f), int((std::pow(100000.0, 0.5) - 1) * 4.00004 + 1));

    CSoundProcess process(m_synth, 1 << 16);
    int cursor = kFirstDataOffset;  // their variables get slots in the data block
    adsr->R2L_AllocateOffsets(adsr->NextId(), &cursor, 0);
    slider->R2L_AllocateOffsets(slider->NextId(), &cursor, 0);
    adsr->m_attack = adsr->m_decay = adsr->m_release = 0;
    adsr->m_sustain = 0.25f;
    adsr->OnInitData(1, &process, 2, 0);
    EXPECT_FLOAT_EQ(Lane(process, adsr, "attack", 2), 4);  // one sample
    EXPECT_FLOAT_EQ(Lane(process, adsr, "decay", 2), -3);
    EXPECT_FLOAT_EQ(Lane(process, adsr, "release", 2), -1);
    EXPECT_FLOAT_EQ(Lane(process, adsr, "sustain", 2), 0.25f);
    EXPECT_FLOAT_EQ(Lane(process, adsr, "relSamples", 2), 0);
    EXPECT_EQ(process.GetStageCount(2), 1);

    slider->m_value = 0.25f;
    slider->OnInitData(1, &process, 0, 0);
    slider->m_value = 0.75f;  // a later drag: the next voice gets it, this one keeps its value
    slider->OnInitData(2, &process, 1, 0);
    EXPECT_FLOAT_EQ(Lane(process, slider, "value", 0), 0.25f);
    EXPECT_FLOAT_EQ(Lane(process, slider, "value", 1), 0.75f);

    // The times and level the envelope offers on its other outputs.
    adsr->m_attack = 1;
    EXPECT_EQ(adsr->R2L_GetInt(0, 0), int((10000.0 - 1) * 10.001 + 1));
    EXPECT_EQ(adsr->R2L_GetInt(0, 2), 1);
    EXPECT_FLOAT_EQ(adsr->R2L_GetFloat(0, 2), 0.25f);
}

TEST_F(ControlPanelsTest, RecordsReadBackAndDamagedValuesStayInRange) {
    auto* adsr = static_cast<CInstADSRCtrl*>(Part(50));
    ASSERT_TRUE(pt::LoadData(adsr, Rec().f32(20).f32(9).f32(0.25f).f32(0.5f).f32(0.75f).f32(1).b, 77));
    EXPECT_FLOAT_EQ(adsr->m_width, 20);
    EXPECT_FLOAT_EQ(adsr->m_attackEnd, 0.0625f);
    EXPECT_FLOAT_EQ(adsr->m_sustainY, 0.25f);
    EXPECT_EQ(adsr->GetOutput(0)->m_x, 22);
    EXPECT_EQ(pt::SaveData(adsr), Rec().f32(20).f32(9).f32(0.25f).f32(0.5f).f32(0.75f).f32(1).b);
    const float nan = std::nanf("");
    ASSERT_TRUE(pt::LoadData(adsr, Rec().f32(1e30f).f32(nan).f32(7).f32(-2).f32(nan).f32(0.5f).b, 77));
    EXPECT_FLOAT_EQ(adsr->m_width, 255);
    EXPECT_FLOAT_EQ(adsr->m_height, 9);
    EXPECT_FLOAT_EQ(adsr->m_attack, 1);
    EXPECT_FLOAT_EQ(adsr->m_decay, 0);
    EXPECT_FLOAT_EQ(adsr->m_sustain, 0.75f);

    auto* slider = static_cast<CInstSlider*>(Part(71));
    ASSERT_TRUE(pt::LoadData(slider, Rec().f32(10).f32(2).f32(0.3f).b, 77));
    EXPECT_FLOAT_EQ(slider->m_value, 0.3f);
    EXPECT_FLOAT_EQ(slider->m_handles[0]->m_x, 0.3f);  // shows the saved value
    EXPECT_EQ(pt::SaveData(slider), Rec().f32(10).f32(2).f32(0.3f).b);
    EXPECT_FALSE(pt::LoadData(slider, Rec().f32(10).f32(2).b, 77));

    int x, y, w, h;
    slider->GetBounds(&x, &y, &w, &h, 8);
    EXPECT_EQ(w, 8 * 14);
    EXPECT_EQ(h, 8 * 4);
    slider->SetSize(30, 99);
    EXPECT_FLOAT_EQ(slider->m_width, 26);
    EXPECT_FLOAT_EQ(slider->m_height, 2);
}

TEST_F(ControlPanelsTest, TheBoxShowsTheHandlesAndTheCurve) {
    auto* slider = static_cast<CInstSlider*>(Part(71));
    slider->m_x = 1;
    slider->m_y = 0;
    slider->m_value = 0.5f;
    Gdiplus::Bitmap bitmap(8 * 24, 8 * 6, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    slider->Draw(&g, 8, nullptr, nullptr);
    Gdiplus::Color c;
    // The handle's middle: the yellow grip with the curve over it at x = 0.5 of the width.
    bitmap.GetPixel(int(8 * (1 + 1 + 9)), 8 * 2, &c);
    EXPECT_GT(c.GetR(), 150);
    EXPECT_GT(c.GetG(), 150);
    EXPECT_LT(c.GetB(), 120);
    bitmap.GetPixel(8 * 4, 8 * 2, &c);  // the black body elsewhere
    EXPECT_EQ(c.GetValue(), 0xFF000000u);

    // On a front panel the ADSR draws its outline, handles and envelope from the local origin.
    auto* adsr = static_cast<CInstADSRCtrl*>(Part(50));
    Chain({adsr});
    panelWidth = 12;
    panelHeight = 7;
    Render();
    const Ink ink = InkOf();
    EXPECT_GT(ink.count, 100);
    EXPECT_LE(ink.left, 1);
    EXPECT_LE(ink.top, 1);
}

}  // namespace
