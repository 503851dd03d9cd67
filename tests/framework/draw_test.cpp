// Drawing: links on an off-screen bitmap, and which parts a schematic draws.
#include "platform/gdiplus/gdiplus.h"
#include "tests/framework/fixture.h"

using namespace fw;
using namespace Gdiplus;

namespace {
// Member order matters: bmp is declared before g, so the bitmap exists when the graphics object is
// built on it and outlives it on destruction.
struct Canvas {
    Canvas() : bmp(200, 60), g(&bmp) { g.Clear(Color(255, 255, 255, 255)); }
    Color At(int x, int y) {
        Color c;
        bmp.GetPixel(x, y, &c);
        return c;
    }
    // Compares the whole ARGB value, so even a faint antialiased tint counts as drawn.
    bool White(int x, int y) { return At(x, y).GetValue() == 0xFFFFFFFF; }
    Bitmap bmp;
    Graphics g;
};

// Output at grid (6, 3), input at grid (20, 3): a straight link along y = 24 at zoom 8.
struct Straight {
    Straight() {
        src = d.Add({}, {2}, 2, 2);
        dst = d.Add({2}, {}, 20, 2);
        link = d.Link(src, 0, dst, 0);
    }
    Design d;
    TestInst* src;
    TestInst* dst;
    CLink* link;
};
}  // namespace

TEST(LinkDraw, LineLeavesTheConnectorsClear) {
    Straight s;
    Canvas c;
    s.link->Draw(&c.g, 8.0f, false, 0, 0);
    // The ends lie at pixels 6 * 8 = 48 and 20 * 8 = 160, so x = 104 is the midpoint.
    EXPECT_FALSE(c.White(104, 24));  // the line
    EXPECT_TRUE(c.White(52, 24));    // within 1.2 squares of the output
    EXPECT_FALSE(c.White(146, 24));  // the arrow, just outside the cleared circle
    EXPECT_TRUE(c.White(158, 24));   // within 2.05 squares of the input
    EXPECT_TRUE(c.White(104, 40));
}

TEST(LinkDraw, FrozenLinkIsDrawnDashedInRed) {
    Straight s;
    s.link->SetLoopStopped(true);
    Canvas c;
    s.link->Draw(&c.g, 8.0f, false, 0, 0);
    int red = 0, gaps = 0;
    // The scan stays strictly between the ends at 48 and 160, where only the line itself can leave
    // colour.
    for (int x = 60; x < 140; x++) {
        Color p = c.At(x, 24);
        // Red must exceed green by more than 40, so white and grey pixels do not count.
        if (p.GetR() > p.GetG() + 40) red++;
        if (c.White(x, 24)) gaps++;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(gaps, 5);
}

TEST(LinkDraw, NothingWithoutBothEndsOrWithEqualEnds) {
    Straight s;
    Canvas c;
    s.link->Draw(&c.g, 8.0f, true, 48, 24);  // preview end on the start point
    // This link has a module but no connectors. It is declared after s and so destroyed before the
    // module it points to.
    CLink loose(&s.d.module);
    loose.Draw(&c.g, 8.0f, false, 0, 0);
    for (int x = 0; x < 200; x += 4) EXPECT_TRUE(c.White(x, 24)) << x;
}

TEST(SchematicDraw, PluginModeDrawsOnlyModules) {
    struct Counted : CInstCustom {
        using CInstCustom::CInstCustom;
        int draws = 0;
        void Draw(Gdiplus::Graphics*, float, void*, void*) override { draws++; }
    };
    struct Knob : TestInst {
        using TestInst::TestInst;
        int draws = 0;
        void Draw(Gdiplus::Graphics*, float, void*, void*) override { draws++; }
    };
    Design d;
    Counted* m = new Counted(nullptr, &d.module, nullptr, 0, 0);
    Knob* k = new Knob(nullptr, &d.module, MakeSymbol(909, {2}, {2}));
    d.Sch().AddComponent(m);
    d.Sch().AddComponent(k);
    // A link from the knob to itself gives the schematic a link as well as components to go
    // through.
    d.Link(k, 0, k, 0);
    Canvas c;
    // The mode is a global, so it is put back before the checks and later tests see the old value.
    BYTE saved = g_bPluginMode;
    g_bPluginMode = 1;
    d.Sch().Draw(&c.g, 8.0f, nullptr, nullptr, false, nullptr, nullptr, false, false, false);
    g_bPluginMode = saved;
    EXPECT_EQ(m->draws, 1);
    EXPECT_EQ(k->draws, 0);
    d.Sch().Draw(&c.g, 8.0f, nullptr, nullptr, false, nullptr, nullptr, false, false, false);
    EXPECT_EQ(k->draws, 1);
    CPtrArray selection;
    selection.Add(m);
    d.Sch().Draw(&c.g, 8.0f, &selection, nullptr, false, nullptr, nullptr, false, false, false);
    // The counters add up over the three passes: m is drawn in each, while k is missing from the
    // plugin pass and from the selection pass.
    EXPECT_EQ(m->draws, 3);
    EXPECT_EQ(k->draws, 1);
}
