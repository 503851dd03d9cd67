// The drawing primitives and the transforms, drawn into the panel picture at 8 pixels a square
// (a panel of 4 x 3 squares is 33 x 25 pixels) and probed.
#include <cmath>
#include <functional>
#include "components/gui/Primitives.h"
#include "components/gui/Transforms.h"
#include "tests/guiparts/parts_fixture.h"

using namespace gp;
using Gdiplus::ARGB;

namespace {
// ARGB values keep alpha in the top byte, so kClear is a pixel nothing has drawn on. The texts
// below give the same colours to the parts as (alpha:red:green:blue): "(255:255:0:0)" is
// 0xFFFF0000.
const ARGB kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kClear = 0;
const char* const kRedText = "(255:255:0:0)";
const char* const kBlueText = "(255:0:0:255)";

// A pixel of the picture and the exact value it should hold. With expected left at 0 it asks for a
// clear pixel; the tests that pass their points to Inked() ignore the field.
struct Probe {
    int x, y;
    ARGB expected = 0;
};

// The helpers build a part with its inputs linked from 1 upwards and leave input 0 free, because
// that is where the drawing chain from the Module GUI comes in. A part they return draws nothing
// until a test puts it in a Chain() or links it to gui.
class PrimitivesTest : public PartsTest {
protected:
    // A pen of the colour, thickness in squares, from the Pen component.
    CInstBase* PenOf(const char* colour, float thickness) {
        CInstBase* pen = Part(214);
        Link(Str(colour), 0, pen, 0);
        Link(Num(thickness), 0, pen, 1);
        return pen;
    }
    // Works for the shapes that take an area at input 1 and a colour at input 2; the text part
    // shares this order and adds its string, font and format at inputs 3 to 5.
    CInstBase* Filled(short type, const char* area, const char* colour) {
        CInstBase* c = Part(type);
        Link(Str(area), 0, c, 1);
        Link(Str(colour), 0, c, 2);
        return c;
    }
    CInstBase* Outlined(short type, const char* area) {
        CInstBase* c = Part(type);
        Link(Str(area), 0, c, 1);
        Link(PenOf("(255:0:255:0)", 0.25f), 0, c, 2);
        return c;
    }
    // Compares the whole value, alpha included, so a probe has to lie where the shape is fully
    // covered or absent; a blended edge pixel would match neither colour. For edges use Inked().
    void ExpectProbes(const char* what, const std::vector<Probe>& probes) {
        for (const Probe& p : probes)
            EXPECT_EQ(Px(p.x, p.y), p.expected) << what << " at (" << p.x << ", " << p.y << ")";
    }
    // The alpha of a pixel: ink or not.
    bool Inked(int x, int y) { return (Px(x, y) >> 24) != 0; }
};

// An area reads x, y, width, height in squares. "1,1,2,1" covers pixels 8 to 24 across and 8 to 16
// down, so (9, 9) is just inside and (4, 4) and (28, 20) are outside. For the ellipse and the
// round rectangle the clear probes sit in the corners of the area, which the curve leaves out.
TEST_F(PrimitivesTest, FilledShapesCoverTheirAreaAndNothingElse) {
    struct Case {
        const char* what;
        short type;
        const char* area;
        std::vector<Probe> probes;
    } cases[] = {
        {"filled rectangle", 218, "1,1,2,1", {{16, 12, kRed}, {9, 9, kRed}, {4, 4, kClear}, {28, 20, kClear}}},
        {"filled ellipse", 220, "0,0,4,3", {{16, 12, kRed}, {2, 12, kRed}, {1, 1, kClear}, {31, 23, kClear}}},
        {"filled round rectangle, corner 1 when unlinked", 53, "0,0,4,3", {{16, 12, kRed}, {0, 0, kClear}, {1, 12, kRed}}},
    };
    for (const Case& c : cases) {
        Fresh();
        Chain({Filled(c.type, c.area, kRedText)});
        ASSERT_NE(Render(), nullptr);
        EXPECT_EQ(picture->GetWidth(), 33u);
        ExpectProbes(c.what, c.probes);
    }
}

TEST_F(PrimitivesTest, RoundRectangleCornerIsTheLinkedFloatEvenWhenZero) {
    CInstBase* rect = Filled(53, "0,0,4,3", kBlueText);
    // A corner of 0 has to count as a given value. If the part took 0 for "not linked", it would
    // fall back to a corner of 1 and the probes near the corners would miss the blue.
    Link(Num(0), 0, rect, 3);
    Chain({rect});
    Render();
    EXPECT_EQ(Px(1, 1), kBlue);  // where a round corner leaves the unlinked form clear
    EXPECT_EQ(Px(31, 23), kBlue);
}

// The line runs from the area's corner to the opposite one: "0,0,4,3" goes from (0, 0) to (32, 24)
// and passes (28, 21), since 28 * 24 / 32 = 21. With "4,0,-4,3" it starts at (32, 0) and goes
// left, so it passes (28, 3) instead and (28, 21) stays clear.
TEST_F(PrimitivesTest, OutlinesDrawTheEdgeOnly) {
    struct Case {
        const char* what;
        short type;
        const char* area;
        std::vector<Probe> inked, clear;
    } cases[] = {
        {"rectangle", 219, "1,1,2,1", {{8, 12}, {24, 12}, {16, 8}}, {{16, 12}, {4, 4}}},
        {"ellipse", 221, "0,0,4,3", {{16, 0}, {0, 12}, {32, 12}}, {{16, 12}, {1, 1}}},
        {"line", 62, "0,0,4,3", {{16, 12}, {28, 21}}, {{28, 3}, {4, 20}}},
        {"line with a negative width runs right to left", 62, "4,0,-4,3", {{16, 12}, {28, 3}}, {{28, 21}}},
        {"round rectangle", 98, "0,0,4,3", {{16, 0}, {0, 12}}, {{16, 12}}},
    };
    for (const Case& c : cases) {
        Fresh();
        Chain({Outlined(c.type, c.area)});
        Render();
        for (const Probe& p : c.inked) EXPECT_TRUE(Inked(p.x, p.y)) << c.what << " at " << p.x << ", " << p.y;
        for (const Probe& p : c.clear) EXPECT_FALSE(Inked(p.x, p.y)) << c.what << " at " << p.x << ", " << p.y;
    }
}

// Input 3 is the start angle and input 4 the sweep, both in degrees. The ellipse has its centre at
// (16, 12) and radii 16 and 12, so its point at 45 degrees is about (27, 20).
TEST_F(PrimitivesTest, ArcSweepsClockwiseFromTheXAxis) {
    CInstBase* arc = Outlined(109, "0,0,4,3");
    Link(Num(0), 0, arc, 3);
    Link(Num(90), 0, arc, 4);
    Chain({arc});
    Render();
    // Clockwise on the screen from 3 o'clock: the lower right quarter of the ellipse.
    EXPECT_TRUE(Inked(27, 20));
    EXPECT_FALSE(Inked(5, 3));
    // The mirror image of the inked probe above the x axis: an arc swept the other way would show
    // up here.
    EXPECT_FALSE(Inked(27, 3));
}

// A part that lacks its colour or its area draws nothing itself but must still pass the drawing
// on, or the blue rectangle at the end of the chain would never appear.
TEST_F(PrimitivesTest, AShapeWithoutItsValueStillLetsTheRestDraw) {
    CInstBase* noColour = Part(218);
    Link(Str("0,0,4,3"), 0, noColour, 1);
    CInstBase* noArea = Part(62);
    Link(PenOf("(255:0:255:0)", 1), 0, noArea, 2);
    Chain({noColour, noArea, Filled(218, "1,1,2,1", kBlueText)});
    Render();
    EXPECT_EQ(Px(16, 12), kBlue);
    // This pixel lies inside the area of the rectangle without a colour, so it shows that no
    // default colour was used for it.
    EXPECT_EQ(Px(4, 4), kClear);
}

// The order in the chain is the order of painting. The red covers the whole panel and the blue,
// drawn second, replaces it between pixels 8 and 24; in the reverse order (16, 12) would be red.
TEST_F(PrimitivesTest, LaterPartsDrawOnTopOfEarlierOnes) {
    Chain({Filled(218, "0,0,4,3", kRedText), Filled(218, "1,1,2,1", kBlueText)});
    Render();
    EXPECT_EQ(Px(16, 12), kBlue);
    EXPECT_EQ(Px(4, 4), kRed);
}

// Each mode combines the clip's square, pixels 8 to 16 both ways, with the region in force before
// it, which already covers the panel. Complement keeps what is in the new square but not in the
// old region, which is nothing, so both probes are clear. Exclude and xor give the same picture
// here because the square lies wholly within the old region.
TEST_F(PrimitivesTest, ClipModes) {
    struct Case {
        const char* what;
        int mode;
        ARGB inside, outside;
    } cases[] = {
        {"0 intersects", 0, kBlue, kClear},     {"negative intersects", -1, kBlue, kClear},
        {"1 unites", 1, kBlue, kBlue},          {"2 complements: the area less the clip", 2, kClear, kClear},
        {"3 excludes", 3, kClear, kBlue},       {"4 is xor", 4, kClear, kBlue},
        {"beyond 4 is xor", 7, kClear, kBlue},
    };
    for (const Case& c : cases) {
        Fresh();
        CInstBase* clip = Part(428);
        Link(Str("1,1,1,1"), 0, clip, 1);
        Link(Int(c.mode), 0, clip, 2);
        Chain({clip, Filled(218, "0,0,4,3", kBlueText)});
        Render();
        EXPECT_EQ(Px(12, 12), c.inside) << c.what;
        EXPECT_EQ(Px(28, 20), c.outside) << c.what;
    }
    // Asked directly, because the picture for mode 2 is empty and would look the same if the part
    // simply drew nothing.
    EXPECT_EQ(CInstClip::ModeOf(2), Gdiplus::CombineModeComplement);
}

// Both red squares lie outside the clip's pixels 8 to 16, so either of them would be missing if
// the clip of the first branch were still in force when its own branch is drawn.
TEST_F(PrimitivesTest, ClipIsRestoredForTheNextBranchAndIgnoredWithoutAnArea) {
    CInstBase* clip = Part(428);
    Link(Str("1,1,1,1"), 0, clip, 1);
    Chain({clip, Filled(218, "0,0,4,3", kBlueText)});
    // A second branch of the Module GUI, drawn after the clip's: unclipped.
    CInstBase* after = Filled(218, "3,2,1,1", kRedText);
    // Output 0 of the Module GUI can feed several branches, which this test adds by hand because
    // the clip's branch was already wired by Chain().
    Link(gui, 0, after, 0);
    // With input 1 unlinked the clip has no area. It must then leave the drawing unclipped, not
    // clip to an empty area, which would hide the square that follows it.
    CInstBase* noArea = Part(428);
    Link(noArea, 0, Filled(218, "0,0,1,1", kRedText), 0);
    Link(gui, 0, noArea, 0);
    Render();
    EXPECT_EQ(Px(12, 12), kBlue);
    EXPECT_EQ(Px(28, 20), kRed);
    EXPECT_EQ(Px(4, 4), kRed);
}

// The panel is 8 squares wide, so its area is 64 by 24 pixels and its middle is (32, 12). The test
// measures the bounds of the ink instead of single pixels, since the shapes of the letters depend
// on the font; the tolerance of 2 pixels allows for the space around them.
TEST_F(PrimitivesTest, TextIsCentredInTheDefaultFaceAndAnUnknownFaceDrawsNothing) {
    panelWidth = 8;
    CInstBase* text = Filled(96, "0,0,8,3", "(255:0:0:0)");
    Link(Str("HH"), 0, text, 3);
    Chain({text});
    Render(8);
    const Ink ink = InkOf();
    // Stops the test here if hardly anything was drawn, because the bounds of an empty picture say
    // nothing about where the text is.
    ASSERT_GT(ink.count, 20);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 32, 2);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 12, 2);
    EXPECT_LE(ink.bottom - ink.top, 9);  // about one square high

    Fresh();
    panelWidth = 8;
    CInstBase* unknown = Filled(96, "0,0,8,3", "(255:0:0:0)");
    Link(Str("HH"), 0, unknown, 3);
    // The font part is linked but names a face that cannot be found. The text must then stay
    // blank; falling back to the default face would leave ink and hide the wrong name.
    CInstBase* font = Part(215);
    Link(Str("NoSuchFace"), 0, font, 0);
    Link(font, 0, unknown, 4);
    Chain({unknown});
    Render(8);
    EXPECT_EQ(InkOf().count, 0);
}

// Input 4 takes the font and input 5 the string format. A size of 2 squares is 16 pixels, so a
// line set at the bottom of the 24 pixel area starts about 8 pixels down, and its capitals are
// taller than the 9 pixels allowed at the default size.
TEST_F(PrimitivesTest, TextFollowsItsFontAndStringFormat) {
    panelWidth = 8;
    CInstBase* text = Filled(96, "0,0,8,3", "(255:0:0:0)");
    Link(Str("HH"), 0, text, 3);
    CInstBase* font = Part(215);
    Link(Str("Arial"), 0, font, 0);
    Link(Num(2), 0, font, 1);
    Link(font, 0, text, 4);
    CInstBase* format = Part(216);
    Link(Str("right"), 0, format, 1);
    Link(Str("bottom"), 0, format, 2);
    Link(format, 0, text, 5);
    Chain({text});
    Render(8);
    const Ink ink = InkOf();
    ASSERT_GT(ink.count, 20);
    EXPECT_GT(ink.left, 32);    // far right
    EXPECT_GT(ink.top, 8);      // near the bottom
    EXPECT_GE(ink.bottom - ink.top, 10);  // two squares high
}

// Four values on a width of 32 pixels fall at x = 0, 8, 16 and 24. The first segment runs from the
// top at 0 to the bottom at 8 and so crosses (4, 12); the last point is at 24, which is why (30,
// 12) is clear.
TEST_F(PrimitivesTest, GraphLinesDrawSegmentsBetweenValues) {
    Source* graph = AddSource();
    graph->SetGraph({1, -1, 1, -1});
    CInstBase* lines = Part(163);
    Link(graph, 0, lines, 1);
    Link(Str("0,0,4,3"), 0, lines, 2);
    Link(PenOf("(255:0:255:0)", 0.25f), 0, lines, 3);
    Chain({lines});
    Render();
    // Value 1 at the top, -1 at the bottom, value i at i / 4 of the width.
    EXPECT_TRUE(Inked(4, 12));   // between values 0 (8, 0)... and 1
    EXPECT_TRUE(Inked(0, 1));
    EXPECT_TRUE(Inked(8, 23));
    EXPECT_FALSE(Inked(30, 12));  // the last value lies one step short of the right edge

    // One value gives no second point to draw to, so the graph stays empty even though its area
    // and its pen are there.
    graph->SetGraph({0.5f});
    Render();
    EXPECT_EQ(InkOf().count, 0);
}

// This part reads an array where Graph Lines reads a graph, and has two switches more: input 4
// puts zero on the middle line and input 5 chooses the logarithmic axis.
TEST_F(PrimitivesTest, GraphLinesCLFromTheBottomAndOnTheLogarithmicAxis) {
    Source* values = AddSource();
    values->array = {0, 0, 0, 0, 0, 0, 0, 0};
    CInstBase* lines = Part(230);
    Link(values, 0, lines, 1);
    Link(Str("0,0,4,3"), 0, lines, 2);
    Link(PenOf("(255:0:255:0)", 0.25f), 0, lines, 3);
    // Kept in variables so that their values can be changed below and the same design rendered a
    // second time.
    CInstBase* centre = Bool(false), * log = Bool(false);
    Link(centre, 0, lines, 4);
    Link(log, 0, lines, 5);
    Chain({lines});
    Render();
    EXPECT_TRUE(Inked(12, 23));   // value 0 on the bottom line
    EXPECT_FALSE(Inked(12, 12));

    // The array still holds zeros; with centring on, they move from the bottom line to the middle
    // one, at y = 12.
    SetValue(centre, "True");
    SetValue(log, "True");
    Render();
    EXPECT_TRUE(Inked(28, 12));   // on the middle line, towards the right of ten octaves
    // Value 0 has no place on the axis; values 1 to 7 of 8 lie from 0.7 of the width on.
    EXPECT_FALSE(Inked(12, 12));
    // Over ten octaves value i of 8 lies at 1 + log2(i / 8) / 10 of the width. Value 1 is at 0.7,
    // or 22.4 pixels, so the line has begun by 24 but not at 12.
    EXPECT_TRUE(Inked(24, 12));
}

// The points are in squares of the panel: (0.5, 0.5) is pixel (4, 4), (2, 2.5) is (16, 20) and
// (3.5, 0.5) is (28, 4). The straight line between the two ends would pass (16, 4), so that pixel
// is clear only if the curve really goes down to the middle point.
TEST_F(PrimitivesTest, PALinesCurveThroughItsPointsInViewSquares) {
    Source* points = AddSource();
    points->SetPoints({{0.5f, 0.5f}, {2, 2.5f}, {3.5f, 0.5f}});
    CInstBase* curve = Part(241);
    Link(Str("0,0,1,1"), 0, curve, 1);  // read, but it does not place the curve
    Link(points, 0, curve, 2);
    Link(PenOf("(255:0:255:0)", 0.25f), 0, curve, 3);
    Chain({curve});
    Render();
    EXPECT_TRUE(Inked(4, 4));
    EXPECT_TRUE(Inked(16, 20));
    EXPECT_TRUE(Inked(28, 4));
    EXPECT_FALSE(Inked(16, 4));
}

// The window records a panel's paint under the engine lock and draws it later: a graph is
// recorded as one call holding a copy of its values, however many it has, and draws what they
// were when it was recorded.
TEST_F(PrimitivesTest, GraphsRecordOneCopyOfTheirValuesAndDrawItWhenReplayed) {
    // Enough values that a recording with one call a segment would hold about two thousand calls,
    // far from the single one expected below.
    const int kPoints = 2000;
    // A sine of height 0.8 stays within the range from -1 to 1 that fits the panel. The phase is
    // what tells two sets of values apart: the same phase gives the same picture.
    auto wave = [&](float phase) {
        std::vector<float> v(kPoints);
        for (int i = 0; i < kPoints; i++) v[size_t(i)] = 0.8f * std::sin(0.01f * float(i) + phase);
        return v;
    };
    // The three parts read their values from different members of the source, so each case brings
    // both the part wired to the source and the way to put the same wave into it.
    struct Case {
        const char* name;
        std::function<CInstBase*(Source*)> make;
        std::function<void(Source*, const std::vector<float>&)> fill;
    };
    const Case cases[] = {
        {"Graph Lines",
         [&](Source* s) {
             CInstBase* c = Part(163);
             Link(s, 0, c, 1);
             Link(Str("0,0,4,3"), 0, c, 2);
             Link(PenOf(kRedText, 0.25f), 0, c, 3);
             return c;
         },
         [](Source* s, const std::vector<float>& v) { s->SetGraph(v); }},
        {"Graph Lines CL",
         [&](Source* s) {
             CInstBase* c = Part(230);
             Link(s, 0, c, 1);
             Link(Str("0,0,4,3"), 0, c, 2);
             Link(PenOf(kRedText, 0.25f), 0, c, 3);
             // Zero goes on the middle line, because half of the wave is negative and would fall
             // below the panel if zero were at the bottom.
             Link(Bool(true), 0, c, 4);
             Link(Bool(false), 0, c, 5);
             return c;
         },
         [](Source* s, const std::vector<float>& v) { s->array = v; }},
        {"PA Lines",
         [&](Source* s) {
             CInstBase* c = Part(241);
             Link(Str("0,0,1,1"), 0, c, 1);
             Link(s, 0, c, 2);
             Link(PenOf(kRedText, 0.25f), 0, c, 3);
             return c;
         },
         [](Source* s, const std::vector<float>& v) {
             std::vector<std::pair<float, float>> points;
             // Spreads the points over the four squares of the width and sets the wave about y =
             // 1.5, so it runs from 0.7 to 2.3 within a height of 3 squares.
             for (size_t i = 0; i < v.size(); i++) points.emplace_back(4.0f * float(i) / float(v.size()), 1.5f + v[i]);
             s->SetPoints(points);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Source* source = AddSource();
        c.fill(source, wave(0));
        Chain({c.make(source)});
        ASSERT_TRUE(Render());
        const int w = int(picture->GetWidth()), h = int(picture->GetHeight());
        // Collects the picture row by row in a vector, so that comparing two vectors compares
        // every pixel. It is a copy and stays as it was when the picture is rendered again.
        auto pixels = [&](Gdiplus::Bitmap* b) {
            std::vector<ARGB> all;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    Gdiplus::Color px;
                    b->GetPixel(x, y, &px);
                    all.push_back(px.GetValue());
                }
            return all;
        };
        // Paints the panel as the window would, but into a display list. The scale of 8 and the
        // size are those of the direct picture, without which the two could not be compared pixel
        // by pixel.
        auto record = [&](Gdiplus::DisplayList* list) {
            Gdiplus::Graphics rec(list, w, h);
            gui->PaintPanel(&rec, 8.0f, nullptr, nullptr);
        };
        // Draws a list on a new bitmap. The inner block ends the Graphics before the pixels are
        // read, so that nothing drawn can still be pending.
        auto replay = [&](const Gdiplus::DisplayList& list) {
            Gdiplus::Bitmap replayed(w, h, Gdiplus::PixelFormat32bppPARGB);
            {
                Gdiplus::Graphics g(&replayed);
                EXPECT_EQ(list.Replay(&g), Gdiplus::Ok);
            }
            return pixels(&replayed);
        };
        // Taken before the source changes and before the second Render(), as the picture the first
        // recording has to reproduce.
        const std::vector<ARGB> direct = pixels(picture);

        Gdiplus::DisplayList list;
        record(&list);
        EXPECT_EQ(list.GetCount(), 1u) << "one call for the whole graph";
        // If the list held a reference to the source's values and no copy, the replay below would
        // draw this new wave and differ from the direct picture.
        c.fill(source, wave(2));  // changed before the window draws the recording
        EXPECT_TRUE(replay(list) == direct) << "the replay draws the values recorded, as the direct paint drew them";
        // Two blank pictures would also be equal; this makes sure that there was a graph to
        // compare.
        EXPECT_GT(InkOf().count, 0);

        // The window drew the list and let it go; the next paint's copy is made in the memory the
        // first one kept, and draws the values of its own paint, not those left there.
        list.Clear();
        // Recorded from the source as it is now, with phase 2, and compared with a direct paint of
        // the same values.
        Gdiplus::DisplayList next;
        record(&next);
        ASSERT_TRUE(Render());
        const std::vector<ARGB> now = pixels(picture);
        // Without a visible difference between the two waves, the next check could pass with the
        // old values still in the reused memory.
        EXPECT_FALSE(now == direct) << "the new values draw another picture";
        EXPECT_TRUE(replay(next) == now);
    }
}

// ---------------------------------------------------------------- transforms

TEST_F(PrimitivesTest, TransformsMoveWhatFollowsThem) {
    struct Case {
        const char* what;
        short type;
        std::vector<float> inputs;
        const char* area;
        std::vector<Probe> probes;
    } cases[] = {
        {"translate by a square", 84, {1, 0}, "0,0,1,1", {{12, 4, kBlue}, {4, 4, kClear}}},
        {"scale x by 2", 162, {2, 1}, "0,0,1,1", {{12, 4, kBlue}, {20, 4, kClear}}},
        // A strip along the top turned a quarter clockwise about the panel's centre stands
        // upright right of the centre.
        {"rotate 90 about (2, 1.5)", 107, {2, 1.5f, 90}, "0,0,4,1", {{24, 12, kBlue}, {16, 4, kClear}}},
    };
    for (const Case& c : cases) {
        Fresh();
        CInstBase* t = Part(c.type);
        // The list's first number goes to input 1, the next to input 2 and so on, since input 0
        // takes the drawing.
        for (size_t i = 0; i < c.inputs.size(); i++) Link(Num(c.inputs[i]), 0, t, int(i) + 1);
        Chain({t, Filled(218, c.area, kBlueText)});
        Render();
        ExpectProbes(c.what, c.probes);
    }
}

TEST_F(PrimitivesTest, TransformsRestoreTheWorldTransformAndSmoothRestoresItsModes) {
    CInstBase* translate = Part(84);
    Link(Num(1), 0, translate, 1);
    CInstBase* smooth = Part(224);
    Link(Bool(false), 0, smooth, 1);
    Chain({translate, smooth});
    Gdiplus::Bitmap bitmap(4, 4, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    // Both settings differ from those a new Graphics starts with, so a part that went back to the
    // defaults instead of the values it found would be caught.
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    // Called on the part itself, past the Module GUI, so that what is left in the Graphics is the
    // work of these two parts.
    translate->L2R_Draw(translate->NextId(), &g, 0, 0, 8, 0, nullptr, nullptr);
    Gdiplus::Matrix m;
    g.GetTransform(&m);
    EXPECT_TRUE(m.IsIdentity());
    EXPECT_EQ(g.GetSmoothingMode(), Gdiplus::SmoothingModeHighQuality);
    EXPECT_EQ(g.GetTextRenderingHint(), Gdiplus::TextRenderingHintAntiAlias);
}

// What follows a translation works in moved coordinates, so the view and the pointer are moved the
// opposite way. The view is in pixels: offsets of 1 and 2 squares at 8 pixels a square give -8 and
// -16. The pointer is in squares: (1.5, 2.5) becomes (0.5, 0.5).
TEST_F(PrimitivesTest, TranslatedViewAreaAndPointerMoveWithTheOffset) {
    CInstBase* translate = Part(84);
    Link(Num(1), 0, translate, 1);
    Link(Num(2), 0, translate, 2);
    pt::Probe* probe = AddProbe(design);
    Chain({translate, probe});
    CAreaF view{0, 0, 32, 24};
    // The Graphics is null here; the part still has to pass on the drawing with the moved view.
    translate->L2R_Draw(translate->NextId(), nullptr, 0, 0, 8, 0, nullptr, &view);
    ASSERT_EQ(probe->draws.size(), 1u);
    EXPECT_FLOAT_EQ(probe->draws[0].view.x, -8);
    EXPECT_FLOAT_EQ(probe->draws[0].view.y, -16);
    Mouse(0, 1.5f, 2.5f);
    ASSERT_EQ(probe->mice.size(), 1u);
    EXPECT_FLOAT_EQ(probe->mice[0].x, 0.5f);
    EXPECT_FLOAT_EQ(probe->mice[0].y, 0.5f);
}

// The picture is turned by the angle, so a pointer position is turned by the opposite angle to
// find the point beneath it. (3, 1) lies 2 to the right of the pivot (1, 1); a quarter turn back
// puts it 2 above, at (1, -1).
TEST_F(PrimitivesTest, RotateTurnsThePointerBackAndKeepsThePivot) {
    struct Case {
        float x, y, angle, ex, ey;
    } cases[] = {
        {3, 1, 90, 1, -1},    // a quarter turn back about (1, 1)
        {1, 3, 90, 3, 1},
        {2, 1, -180, 0, 1},
        {1, 1, 45, 1, 1},     // the pivot itself stays
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        CInstRotate::TurnBack(&x, &y, 1, 1, c.angle);
        EXPECT_NEAR(x, c.ex, 1e-5) << c.x << "," << c.y << " by " << c.angle;
        EXPECT_NEAR(y, c.ey, 1e-5) << c.x << "," << c.y << " by " << c.angle;
    }
}

// Going down to the parts, positions are divided: (2, 2) becomes (1, 0.5). A hit test follows the
// same path, so (1.5, 3.5) asks the probe about (0.75, 0.875), inside its square, and (2.5, 0.5)
// about (1.25, 0.125), outside it.
TEST_F(PrimitivesTest, ScaleDividesThePointerAndRegionsGoUpScaledAndMoved) {
    CInstBase* scale = Part(162);
    Link(Num(2), 0, scale, 1);
    Link(Num(4), 0, scale, 2);
    pt::Probe* probe = AddProbe(design);
    Chain({scale, probe});
    Mouse(0, 2, 2);
    ASSERT_EQ(probe->mice.size(), 1u);
    EXPECT_FLOAT_EQ(probe->mice[0].x, 1);
    EXPECT_FLOAT_EQ(probe->mice[0].y, 0.5f);
    EXPECT_TRUE(gui->HitTest(1.5f, 3.5f, false));  // the probe's square (0, 0, 1, 1) seen 2 by 4 larger
    EXPECT_FALSE(gui->HitTest(2.5f, 0.5f, false));

    Gdiplus::Region region(Gdiplus::RectF(0, 0, 1, 1));
    // A redraw region travels the other way, from the part up to the panel, so it is multiplied: a
    // square of 1 by 1 comes out 2 by 4. The region passed in is changed in place.
    scale->R2L_RedrawRegion(scale->NextId(), &region, 0);
    Gdiplus::RectF b;
    pt::Window().GetRegionBounds(&region, &b);
    EXPECT_FLOAT_EQ(b.Width, 2);
    EXPECT_FLOAT_EQ(b.Height, 4);
}

// The value starts at the first number and the loop draws while it is below the end, which is
// itself left out: 0, 1, 2 for an end of 3. A step of 0 never gets there and stops at the limit of
// 1001, and a start at or past the end draws nothing.
TEST_F(PrimitivesTest, LoopDrawsOncePerStepAtMostAThousandAndOneTimes) {
    struct Case {
        float start, step, end;
        size_t steps;
    } cases[] = {{0, 1, 3, 3}, {0, 0.5f, 1, 2}, {0, 0, 1, 1001}, {3, 1, 1, 0}, {1, 1, 1, 0}};
    for (const Case& c : cases) {
        Fresh();
        CInstBase* loop = Part(116);
        Link(Num(c.start), 0, loop, 1);
        Link(Num(c.step), 0, loop, 2);
        Link(Num(c.end), 0, loop, 3);
        Recorder* values = AddRecorder();
        Link(loop, 1, values, 0);
        pt::Probe* probe = AddProbe(design);
        Chain({loop, probe});
        // Emptied after the wiring and just before the paint, so that the count holds what the
        // loop announces while it draws.
        values->got.clear();
        Render();
        EXPECT_EQ(values->got.size(), c.steps) << c.start << " " << c.step << " " << c.end;
        EXPECT_EQ(probe->draws.size(), c.steps) << c.start << " " << c.step << " " << c.end;
        // After the loop its output keeps the last value drawn, 2, and not the end value 3.
        if (c.steps == 3) {
            EXPECT_FLOAT_EQ(loop->R2L_GetFloat(0, 1), 2);
        }
    }
}

}  // namespace
