// Areas, the pixel and grid converters, view size and area, and the drag accumulators driven
// by mouse records through the panel.
#include "components/gui/AreaParts.h"
#include "components/gui/DragAccumulators.h"
#include "engine/AppSettings.h"
#include "tests/guiparts/parts_fixture.h"

using namespace gp;

namespace {
// Checks parts that convert, combine and report areas, then parts that turn mouse drags into
// values. The area tests link number and text parts to the part under test and pull answers from
// its outputs with the R2L calls, while a Recorder notes which outputs fire and in what order. The
// drag tests send press, move and release records through a panel holding a Mouse Area, which
// feeds the accumulator linked to it. A running drag is visible in the shared
// m_synth->m_pMouseCapture, so a press has to come before the moves and a release ends it.
class AreasTest : public PartsTest {
protected:
    // Asks under a fresh id and copies the record. A null answer becomes -99 in all four fields,
    // so a missing area fails the comparison instead of being dereferenced.
    CAreaF AreaOf(CInstBase* c) {
        CAreaF* a = c->R2L_GetArea(c->NextId(), 0);
        return a ? *a : CAreaF{-99, -99, -99, -99};
    }
};

void ExpectArea(const CAreaF& a, float x, float y, float w, float h, const char* what = "") {
    EXPECT_FLOAT_EQ(a.x, x) << what;
    EXPECT_FLOAT_EQ(a.y, y) << what;
    EXPECT_FLOAT_EQ(a.width, w) << what;
    EXPECT_FLOAT_EQ(a.height, h) << what;
}

// At the setting of 8, 16 pixels are 16 / 8 = 2 squares, and 16 squares are 16 * 8 = 128 pixels.
TEST_F(AreasTest, ConvertersUseTheDefaultZoomSettingAndComputeOnceUntilATrigger) {
    ASSERT_FLOAT_EQ(GetAppSettings()->m_fDefaultZoom, 8.0f);
    CInstBase* pixels = Num(16);
    CInstBase* toGrid = Part(424);
    CInstBase* toPixel = Part(422);
    Link(pixels, 0, toGrid, 0);
    Link(pixels, 0, toPixel, 0);
    EXPECT_FLOAT_EQ(toGrid->R2L_GetFloat(toGrid->NextId(), 0), 2);
    EXPECT_FLOAT_EQ(toPixel->R2L_GetFloat(toPixel->NextId(), 0), 128);

    // The setting, not the editor's zoom, and read at each conversion.
    const float saved = GetAppSettings()->m_fDefaultZoom;
    GetAppSettings()->m_fDefaultZoom = 4;
    // With the setting at 4 the answer must be 20 / 4 = 5; using this editor zoom would give 1.25.
    design->SetZoom(16);
    SetValue(pixels, "20");  // its trigger converts again
    EXPECT_FLOAT_EQ(toGrid->R2L_GetFloat(toGrid->NextId(), 0), 5);
    // The setting is shared by the whole application, and the area conversions below count on 8
    // again.
    GetAppSettings()->m_fDefaultZoom = saved;

    // Unlinked: 0.
    Disconnect(toGrid->GetInput(0)->GetLink(0));
    EXPECT_FLOAT_EQ(toGrid->R2L_GetFloat(toGrid->NextId(), 0), 0);

    // All four fields are divided by 8, and the negative height keeps its sign: -8 becomes -1.
    // Converting back must give the starting area.
    CInstBase* area = Str("8,16,24,-8");
    CInstBase* areaToGrid = Part(425);
    Link(area, 0, areaToGrid, 0);
    ExpectArea(AreaOf(areaToGrid), 1, 2, 3, -1);
    CInstBase* areaToPixel = Part(423);
    Link(areaToGrid, 0, areaToPixel, 0);
    ExpectArea(AreaOf(areaToPixel), 8, 16, 24, -8);
    Disconnect(areaToGrid->GetInput(0)->GetLink(0));
    ExpectArea(AreaOf(areaToGrid), 0, 0, 0, 0);
}

TEST_F(AreasTest, ViewSizeAndViewAreaAnswerTheViewAboveAndHearItChange) {
    CInstBase* size = Part(421);
    CInstBase* area = Part(420);
    Link(gui, 0, size, 0);
    Link(gui, 0, area, 0);
    Recorder* r = Watch(size);
    // The module size differs from the view set below, so an answer of 5 by 4 can only come from
    // the view.
    gui->SetModuleSize(12, 8);
    m_synth->m_ready = 1;
    gui->SetViewArea(1, 1, 5, 4, 1);
    EXPECT_FLOAT_EQ(size->R2L_GetFloat(size->NextId(), 0), 5);
    EXPECT_FLOAT_EQ(size->R2L_GetFloat(size->NextId(), 1), 4);
    // The position is 0,0 although the view starts at 1,1: only its size is passed on.
    ExpectArea(AreaOf(area), 0, 0, 5, 4);
    EXPECT_EQ(r->Inputs(), (std::vector<int>{0, 1}));
    CInstBase* alone = Part(421);
    EXPECT_FLOAT_EQ(alone->R2L_GetFloat(alone->NextId(), 0), 0);
    EXPECT_EQ(Part(420)->R2L_GetArea(0, 0), nullptr);
}

// The union runs from the smallest left and top to the largest right and bottom: x from 1 to 4 + 1
// = 5 and y from 0 to 1 + 2 = 3, hence 1,0,4,3. With no input linked the answer is null.
TEST_F(AreasTest, AreaUnionFloatToAreaAndAreaToFloat) {
    CInstBase* a = Str("1,1,2,2");
    CInstBase* b = Str("4,0,1,1");
    CInstBase* unite = Part(133);
    EXPECT_EQ(unite->R2L_GetArea(unite->NextId(), 0), nullptr);
    Link(b, 0, unite, 1);
    CAreaF* only = unite->R2L_GetArea(unite->NextId(), 0);
    EXPECT_EQ(only, b->R2L_GetArea(b->NextId(), 0));  // the other input's own record
    Link(a, 0, unite, 0);
    ExpectArea(AreaOf(unite), 1, 0, 4, 3);

    CInstBase* make = Part(54);
    const float values[] = {0.5f, 1.5f, 2, 3};
    for (int in = 0; in < 4; in++) Link(Num(values[in]), 0, make, in);
    ExpectArea(AreaOf(make), 0.5f, 1.5f, 2, 3);

    CInstBase* split = Part(130);
    Link(make, 0, split, 0);
    Recorder* r = Watch(split);
    Trigger(split, 0);
    EXPECT_EQ(r->Inputs(), (std::vector<int>{0, 1, 2, 3}));
    for (int out = 0; out < 4; out++) EXPECT_FLOAT_EQ(split->R2L_GetFloat(split->NextId(), out), values[out]);
    // Without an area it keeps the last one.
    Disconnect(split->GetInput(0)->GetLink(0));
    EXPECT_FLOAT_EQ(split->R2L_GetFloat(split->NextId(), 3), 3);
}

// A drag accumulator on a Mouse Area over the whole panel, with its limits and factor.
class DragTest : public AreasTest {
protected:
    // Input 4, the start value, is linked last so that the limits and factor are already in place
    // when it is taken over and clamped. The returned accumulator hangs on a Mouse Area that
    // covers the whole 40 by 30 panel.
    CInstBase* Accumulator(short type, float minimum, float maximum, float scale, float start) {
        panelWidth = 40;
        panelHeight = 30;
        CInstBase* area = Part(65);
        Link(Str("0,0,40,30"), 0, area, 1);
        Chain({area});
        CInstBase* acc = Part(type);
        Link(area, 0, acc, 0);
        min = Num(minimum);
        max = Num(maximum);
        factor = Num(scale);
        Link(min, 0, acc, 1);
        Link(max, 0, acc, 2);
        Link(factor, 0, acc, 3);
        CInstBase* set = Num(start);
        Link(set, 0, acc, 4);
        return acc;
    }
    // Kept so that a test can change a limit or the factor after linking.
    CInstBase *min = nullptr, *max = nullptr, *factor = nullptr;
};

// The value is start + travel * factor, then limited. For example 0.5 + 4 * -0.05 = 0.3, and 0.5 -
// 10 * 0.1 = -0.5 is raised to the minimum 0.2. Type 110 follows x and type 108 follows y.
TEST_F(DragTest, ADragMovesTheValueByTheFactorPerSquareWithinTheLimits) {
    struct Case {
        const char* what;
        short type;
        float minimum, maximum, scale, start;
        float dx, dy;  // pointer travel, squares
        float value;
    } cases[] = {
        {"10 squares right at 0.01 from 0.5", 110, 0, 1, 0.01f, 0.5f, 10, 0, 0.6f},
        {"past the maximum", 110, 0, 1, 0.01f, 0.5f, 20, 7, 0.7f},
        {"far past the maximum", 110, 0, 1, 0.1f, 0.5f, 20, 0, 1.0f},
        {"vertical only follows y", 108, 0, 1, -0.05f, 0.5f, 9, 4, 0.3f},
        {"below the minimum", 108, 0.2f, 1, 0.1f, 0.5f, 0, -10, 0.2f},
        {"minimum above maximum: the minimum", 110, 5, 2, 1, 0, 1, 0, 5},
    };
    for (const Case& c : cases) {
        Fresh();
        CInstBase* acc = Accumulator(c.type, c.minimum, c.maximum, c.scale, c.start);
        // Code 0 presses, 4 moves and 2 releases. Output 4 tells whether a drag is running.
        Mouse(0, 10, 10);
        EXPECT_TRUE(acc->R2L_GetBoolean(0, 4)) << c.what;
        EXPECT_EQ(m_synth->m_pMouseCapture, acc) << c.what;
        const CMouseEvent move = Mouse(4, 10 + c.dx, 10 + c.dy);
        EXPECT_EQ(move.m_handled, 1) << c.what;
        EXPECT_NEAR(acc->R2L_GetFloat(0, 0), c.value, 1e-6) << c.what;
        Mouse(2, 10 + c.dx, 10 + c.dy);
        EXPECT_FALSE(acc->R2L_GetBoolean(0, 4)) << c.what;
        EXPECT_EQ(m_synth->m_pMouseCapture, nullptr) << c.what;
    }
}

TEST_F(DragTest, TriggersComeInTheirOrderAndAChangedFactorDoesNotMakeTheValueJump) {
    CInstBase* acc = Accumulator(110, 0, 100, 1, 10);
    Recorder* r = Watch(acc);
    const CMouseEvent press = Mouse(0, 10, 10);
    EXPECT_EQ(press.m_handled, 0);
    EXPECT_EQ(r->Inputs(), (std::vector<int>{4}));
    r->got.clear();
    Mouse(4, 14, 10);
    EXPECT_FLOAT_EQ(acc->R2L_GetFloat(0, 0), 14);
    // Output 1 fires before the value on output 0, and output 2 follows.
    EXPECT_EQ(r->Inputs(), (std::vector<int>{1, 0, 2}));
    // A new factor carries on from where the value is.
    SetValue(factor, "10");
    // The pointer has not moved, so the value must stay 14; applying the new factor to the whole
    // travel would give 10 + 4 * 10 = 50. The next square then adds 10.
    Mouse(4, 14, 10);
    EXPECT_FLOAT_EQ(acc->R2L_GetFloat(0, 0), 14);
    Mouse(4, 15, 10);
    EXPECT_FLOAT_EQ(acc->R2L_GetFloat(0, 0), 24);
    r->got.clear();
    Mouse(2, 15, 10);
    // The release repeats the three triggers of a move, then fires 3 and finally 4, which also
    // fired at the press.
    EXPECT_EQ(r->Inputs(), (std::vector<int>{1, 0, 2, 3, 4}));
    EXPECT_EQ(acc->R2L_GetInt(0, 0), 24);
}

TEST_F(DragTest, SetCurrentValueIsClampedAndLaterLimitsLeaveItAlone) {
    CInstBase* acc = Accumulator(110, 0, 1, 0.1f, 3);
    EXPECT_FLOAT_EQ(acc->R2L_GetFloat(0, 0), 1);
    // A new maximum does not clamp the held value. Only the next trigger on input 4 takes the
    // start value 3 again and limits it to 0.5.
    SetValue(max, "0.5");
    EXPECT_FLOAT_EQ(acc->R2L_GetFloat(0, 0), 1);
    // The same id twice acts once.
    Recorder* r = Watch(acc);
    acc->L2R_TriggerId(321, 4);
    acc->L2R_TriggerId(321, 4);
    EXPECT_EQ(r->got.size(), 1u);
    EXPECT_EQ(r->got[0].second, 321);
    EXPECT_FLOAT_EQ(acc->R2L_GetFloat(0, 0), 0.5f);
}

TEST_F(DragTest, OnlyOneDragAtATime) {
    CInstBase* first = Accumulator(110, 0, 100, 1, 0);
    CInstBase* second = Part(108);
    // Follows the first accumulator's link back to its Mouse Area, so both listen to the same one.
    Link(first->GetInput(0)->GetLink(0)->m_pOut->m_pOwner, 0, second, 0);
    Link(Num(100), 0, second, 2);
    Link(Num(1), 0, second, 3);
    Mouse(0, 10, 10);
    const bool firstDrags = first->R2L_GetBoolean(0, 4), secondDrags = second->R2L_GetBoolean(0, 4);
    EXPECT_NE(firstDrags, secondDrags);
    Mouse(4, 12, 13);
    Mouse(2, 12, 13);
    // The one left out stays at 0, so the sum is the dragged one's travel: 2 squares in x or 3 in
    // y.
    EXPECT_FLOAT_EQ(first->R2L_GetFloat(0, 0) + second->R2L_GetFloat(0, 0), firstDrags ? 2 : 3);
    // A removed accumulator gives the drag back.
    Mouse(0, 10, 10);
    CInstBase* owner = m_synth->m_pMouseCapture;
    ASSERT_NE(owner, nullptr);
    owner->OnRemove();
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
}

TEST_F(DragTest, XYDragMovesBothAxesAndSavesBoth) {
    panelWidth = 40;
    panelHeight = 30;
    CInstBase* area = Part(65);
    Link(Str("0,0,40,30"), 0, area, 1);
    Chain({area});
    CInstBase* acc = Part(111);
    Link(area, 0, acc, 0);
    // The leading 0 is a filler, since input 0 takes the Mouse Area. Each axis has minimum,
    // maximum, factor and start, so the drag below gives 5 + 2 * 1 = 7 and 0 + 3 * -1 = -3.
    const float inputs[] = {0, 0, 10, 1, 5, -10, 10, -1, 0};  // x: 0..10 at 1; y: -10..10 at -1
    for (int in = 1; in <= 8; in++) Link(Num(inputs[in]), 0, acc, in);
    EXPECT_FLOAT_EQ(acc->R2L_GetFloat(0, 0), 5);
    Recorder* r = Watch(acc);
    Mouse(0, 10, 10);
    EXPECT_EQ(r->Inputs(), (std::vector<int>{5}));
    r->got.clear();
    Mouse(4, 12, 13);
    EXPECT_EQ(r->Inputs(), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_FLOAT_EQ(acc->R2L_GetFloat(0, 0), 7);
    EXPECT_FLOAT_EQ(acc->R2L_GetFloat(0, 1), -3);
    r->got.clear();
    Mouse(2, 12, 13);
    EXPECT_EQ(r->Inputs(), (std::vector<int>{2, 0, 1, 3, 4, 5}));

    // The record is the x value followed by the y value; the single-axis part stores one float and
    // refuses a record of one byte.
    EXPECT_EQ(pt::SaveData(acc), Rec().f32(7).f32(-3).b);
    CInstBase* loaded = Part(111);
    ASSERT_TRUE(pt::LoadData(loaded, Rec().f32(1.5f).f32(-2).b, 77));
    EXPECT_FLOAT_EQ(loaded->R2L_GetFloat(0, 0), 1.5f);
    EXPECT_FLOAT_EQ(loaded->R2L_GetFloat(0, 1), -2);
    CInstBase* single = Part(108);
    ASSERT_TRUE(pt::LoadData(single, Rec().f32(0.25f).b, 77));
    EXPECT_EQ(pt::SaveData(single), Rec().f32(0.25f).b);
    EXPECT_FALSE(pt::LoadData(single, Rec().u8(1).b, 77));
}

}  // namespace
