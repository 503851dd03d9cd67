// Display lists: a recording replays to the pixels the calls draw directly, keeps its own copies
// of what it draws, and carries the state each call was made in.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>
#include "tests/gdiplus/probe.h"

using namespace Gdiplus;
using kvtest::Canvas;
using kvtest::SamePixels;

namespace
{
// A paint that touches every kind of call and changes its state between them.
void Paint(Graphics* g, Bitmap* picture)
{
    g->Clear(Color(0xFF202020));
    g->SetSmoothingMode(SmoothingModeHighQuality);
    g->SetTextRenderingHint(TextRenderingHintAntiAlias);
    SolidBrush fill(Color(0xFF3080C0));
    Pen pen(Color(0xFFE0E040), 2.5f);
    g->FillRectangle(&fill, RectF(4, 4, 40, 30));
    std::vector<PointF> scope;
    for (int i = 0; i < 200; ++i)
        scope.push_back(PointF(2 + i * 0.4f, 60 + 20 * std::sin(i * 0.1f)));
    g->DrawLines(&pen, scope.data(), INT(scope.size()));
    GraphicsState saved = g->Save();
    g->TranslateTransform(50, 10);
    g->SetClip(RectF(0, 0, 30, 30));
    g->FillEllipse(&fill, RectF(-5, -5, 40, 40));
    g->DrawArc(&pen, RectF(0, 0, 25, 25), 30, 200);
    g->Restore(saved);
    LinearGradientBrush ramp(PointF(0, 0), PointF(90, 0), Color(0xFFFF0000), Color(0x800000FF));
    PointF tri[3] = {PointF(60, 70), PointF(90, 95), PointF(55, 95)};
    g->FillPolygon(&ramp, tri, 3);
    Font font(L"Arial", 9, FontStyleBold, UnitPixel);
    SolidBrush ink(Color(0xFFFFFFFF));
    StringFormat centre;
    centre.SetAlignment(StringAlignmentCenter);
    g->DrawString(L"Cutoff 4.00", -1, &font, RectF(0, 38, 100, 14), &centre, &ink);
    g->DrawImage(picture, 70, 2);
    GraphicsPath path;
    PointF curve[4] = {PointF(10, 90), PointF(20, 70), PointF(30, 110), PointF(45, 85)};
    path.AddBeziers(curve, 4);
    g->DrawPath(&pen, &path);
}

void FillPicture(Bitmap* b)
{
    Graphics g(b);
    SolidBrush green(Color(0xFF20C020));
    g.FillRectangle(&green, RectF(0, 0, 12, 12));
}
} // namespace

TEST(DisplayList, ReplayDrawsWhatTheCallsDrawAndOwnsItsCopies)
{
    Bitmap picture(12, 12, PixelFormat32bppPARGB);
    FillPicture(&picture);
    Canvas direct(100, 100);
    Paint(&direct.g, &picture);

    DisplayList list;
    {
        Graphics rec(&list, 100, 100);
        EXPECT_TRUE(rec.IsRecording());
        EXPECT_EQ(rec.GetHDC(), nullptr) << "a recording has no device context";
        Paint(&rec, &picture);
    }
    EXPECT_FALSE(list.IsEmpty());
    // What the paint drew from changes before the replay: the recording keeps its own copies.
    {
        Graphics g(&picture);
        g.Clear(Color(0xFFFF00FF));
    }
    Canvas replayed(100, 100);
    ASSERT_EQ(list.Replay(&replayed.g), Ok);
    EXPECT_TRUE(SamePixels("the replay", direct, replayed));
    EXPECT_EQ(replayed.g.GetSmoothingMode(), SmoothingModeHighQuality) << "the target ends in the recording's state";

    // Replayed again, on a second target, it draws the same.
    Canvas again(100, 100);
    list.Replay(&again.g);
    EXPECT_TRUE(SamePixels("the replay on a second target", direct, again));
}

TEST(DisplayList, RecordingStartsInTheStateOfItsTargetAndLayersDrawAsPictures)
{
    SolidBrush red(Color(0xFFFF0000));
    Canvas target(40, 40);
    target.g.TranslateTransform(10, 10);
    target.g.SetClip(RectF(0, 0, 15, 15));
    DisplayList list;
    {
        Graphics rec(&list, &target.g);
        Matrix m;
        rec.GetTransform(&m);
        REAL e[6];
        m.GetElements(e);
        EXPECT_EQ(e[4], 10.0f);
        rec.FillRectangle(&red, RectF(0, 0, 30, 30));
    }
    list.Replay(&target.g);
    EXPECT_EQ(target.At(12, 12), 0xFFFF0000u);
    EXPECT_EQ(target.At(30, 30), 0u) << "the clip it was recorded in holds";

    // A layer is a picture of its own, drawn where it is put, when the recording is replayed.
    auto layer = std::make_shared<DisplayList>();
    {
        Graphics lg(layer.get(), 8, 8);
        lg.FillRectangle(&red, RectF(0, 0, 20, 20));
    }
    DisplayList outer;
    {
        Graphics rec(&outer, 40, 40);
        rec.DrawLayer(layer, 8, 8, 20, 20);
    }
    Canvas c(40, 40);
    outer.Replay(&c.g);
    const Rect ink = c.Ink();
    EXPECT_EQ(ink.X, 20);
    EXPECT_EQ(ink.Y, 20);
    EXPECT_EQ(ink.Width, 8) << "the layer's own size bounds it";
    EXPECT_EQ(ink.Height, 8);
}

// A function drawn on a graphics runs at once in its state, which it cannot change for the calls
// after it; on a recording graphics it is kept, with what it owns, and runs at each replay in the
// state it was recorded in.
TEST(DisplayList, AFunctionRunsWhenTheListIsReplayedInTheStateItWasRecordedIn)
{
    SolidBrush red(Color(0xFFFF0000)), blue(Color(0xFF0000FF));
    int runs = 0;
    auto paint = [&](Graphics* g) {
        g->TranslateTransform(10, 10);
        auto values = std::make_shared<std::vector<float>>(std::vector<float>{0, 4, 8});
        g->DrawFunction([values, &runs, &red](Graphics& g) {
            ++runs;
            for (float v : *values)
                g.FillRectangle(&red, RectF(v, 0, 2, 2));
            g.TranslateTransform(100, 100);  // the calls after it do not see this
        });
        g->FillRectangle(&blue, RectF(0, 10, 2, 2));
    };
    Canvas direct(40, 40);
    paint(&direct.g);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(direct.At(18, 10), 0xFFFF0000u);
    EXPECT_EQ(direct.At(10, 20), 0xFF0000FFu) << "the state after the function is the one before it";

    DisplayList list;
    {
        Graphics rec(&list, 40, 40);
        paint(&rec);
    }
    EXPECT_EQ(runs, 1) << "recording does not run it";
    for (int round = 0; round < 2; ++round) {
        Canvas replayed(40, 40);
        ASSERT_EQ(list.Replay(&replayed.g), Ok);
        EXPECT_EQ(runs, 2 + round);
        EXPECT_TRUE(SamePixels(round == 0 ? "the first replay" : "the second replay", direct, replayed));
    }
    Canvas none(4, 4);
    EXPECT_EQ(none.g.DrawFunction(nullptr), InvalidParameter);
}

// A recording's copies are made in memory that earlier copies let go (so that a panel recorded
// again and again maps and faults in nothing new), but never in memory a live copy still holds.
// An editor about to paint gets big blocks ready, outside the lock its paint holds: the first
// copies of a big graph take them instead of pages not yet in, and give them back for the next.
TEST(DisplayList, TheFirstBigCopiesOfAPaintTakeBlocksMadeReadyBeforeIt)
{
    PrepareDrawCopies();
    const size_t ready = detail::KeptDrawBlocks().bigBlocks;
    EXPECT_GE(ready, 4u);
    PrepareDrawCopies();
    EXPECT_EQ(detail::KeptDrawBlocks().bigBlocks, ready) << "topped up, not added to";
    const std::vector<float> v(75000, 2.5f); // 300 KB: no kept block is of about its size
    {
        DrawCopy<float> first(v.data(), v.size());
        DrawCopy<float> second(v.data(), v.size());
        EXPECT_EQ(detail::KeptDrawBlocks().bigBlocks, ready - 2);
        EXPECT_NE(first.data(), second.data());
        EXPECT_TRUE(std::equal(first.begin(), first.end(), v.begin()));
        EXPECT_TRUE(std::equal(second.begin(), second.end(), v.begin()));
        DrawCopy<float> small(v.data(), 100);
        EXPECT_EQ(detail::KeptDrawBlocks().bigBlocks, ready - 2) << "a small copy takes none";
    }
    EXPECT_EQ(detail::KeptDrawBlocks().bigBlocks, ready) << "given back for the next paint";
}

TEST(DisplayList, CopiesReuseTheMemoryOfCopiesLetGoAndNeverShareALiveOne)
{
    const size_t kBig = 50000, kSmall = 40;
    auto values = [](size_t n, float first) {
        std::vector<float> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = first + float(i);
        return v;
    };
    const std::vector<float> a = values(kBig, 1), b = values(kBig, 7), c = values(kBig, 3), s = values(kSmall, 5);

    auto first = std::make_unique<DrawCopy<float>>(a.data(), a.size());
    DrawCopy<float> second(b.data(), b.size());
    EXPECT_NE(first->data(), second.data()) << "two live copies";
    const float* kept = first->data();
    EXPECT_TRUE(std::equal(first->begin(), first->end(), a.begin()));
    first.reset();

    // A small copy does not take the big block; the next big copy does, and holds its own values.
    DrawCopy<float> small(s.data(), s.size());
    EXPECT_NE(small.data(), kept);
    DrawCopy<float> third(c.data(), c.size());
    EXPECT_EQ(third.data(), kept) << "the memory the first copy let go";
    EXPECT_TRUE(std::equal(third.begin(), third.end(), c.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), b.begin())) << "the live copy is untouched";

    // A copy shared by the calls made from it stays while any of them does.
    DrawCopy<float> shared = third;
    const float* sharedBlock = third.data();
    third = DrawCopy<float>();
    DrawCopy<float> fourth(a.data(), a.size());
    EXPECT_NE(fourth.data(), sharedBlock);
    EXPECT_TRUE(std::equal(shared.begin(), shared.end(), c.begin()));

    // With the room full of small blocks, a big block let go takes the place of a small one: a
    // panel with many small point lists keeps its scopes' memory too.
    {
        std::vector<DrawCopy<float>> many;
        for (int i = 0; i < 48; ++i)
            many.emplace_back(s.data(), s.size());
        DrawCopy<float> big(a.data(), a.size());
        const float* bigBlock = big.data();
        many.clear();
        big = DrawCopy<float>();
        std::vector<DrawCopy<float>> more;
        for (int i = 0; i < 48; ++i)
            more.emplace_back(s.data(), s.size());
        DrawCopy<float> again(c.data(), c.size());
        EXPECT_EQ(again.data(), bigBlock);
    }

    DrawCopy<float> none(nullptr, 10);
    EXPECT_TRUE(none.empty());
}

// The recorded calls that take point lists keep copies of them: a list recorded in the memory of a
// list let go, and replayed after another was recorded, draws its own points.
TEST(DisplayList, RecordedPointListsDrawTheirOwnPointsAfterTheMemoryIsReused)
{
    SolidBrush red(Color(0xFFFF0000));
    Pen pen(Color(0xFF0000FF), 1);
    auto triangle = [](float x) {
        return std::vector<PointF>{PointF(x, 2), PointF(x + 10, 2), PointF(x + 5, 12)};
    };
    auto paint = [&](Graphics* g, std::vector<PointF> pts) {
        g->FillPolygon(&red, pts.data(), INT(pts.size()));
        for (PointF& p : pts)
            p.Y += 16;
        g->DrawLines(&pen, pts.data(), INT(pts.size()));
    };
    auto replayed = [&](const DisplayList& list) {
        auto c = std::make_unique<Canvas>(60, 40);
        list.Replay(&c->g);
        return c;
    };
    for (float x : {2.0f, 30.0f}) {
        SCOPED_TRACE(x);
        Canvas direct(60, 40);
        paint(&direct.g, triangle(x));
        {
            DisplayList old;
            Graphics rec(&old, 60, 40);
            paint(&rec, triangle(x == 2 ? 30 : 2));
        }
        DisplayList list;
        {
            Graphics rec(&list, 60, 40);
            paint(&rec, triangle(x));
        }
        DisplayList later;
        {
            Graphics rec(&later, 60, 40);
            paint(&rec, triangle(x == 2 ? 30 : 2));
        }
        EXPECT_TRUE(SamePixels("the replay of the paint recorded between two others", direct, *replayed(list)));
    }
}
