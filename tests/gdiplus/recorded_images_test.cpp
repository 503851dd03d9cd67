// Images in display lists: a recording holds a bitmap's pixels by reference, whatever their size;
// a write to the bitmap after the recording, by any way of writing, leaves what the recording draws
// alone; a replay on another thread while the bitmap is written draws what was recorded; and a
// replayed image draws the pixels the direct call draws.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gdiplus/gdiplusnative.h"
#include "tests/gdiplus/probe.h"

using namespace Gdiplus;
using kvtest::Canvas;
using kvtest::SamePixels;

namespace
{
// Bytes the allocator holds for the process, in small blocks and in mapped ones.
size_t HeldBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Half-transparent colours that change along both sides, so that every pixel differs from its
// neighbours and a straight pixel does not survive a round trip through premultiplied ones.
void Gradient(Bitmap* b)
{
    const Rect all(0, 0, INT(b->GetWidth()), INT(b->GetHeight()));
    BitmapData data{};
    ASSERT_EQ(b->LockBits(&all, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    for (int y = 0; y < all.Height; ++y) {
        auto* row = reinterpret_cast<UINT*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
        for (int x = 0; x < all.Width; ++x)
            row[x] = UINT(90 + (x * 7 + y * 3) % 160) << 24 | UINT(x * 13 % 256) << 16 | UINT(y * 29 % 256) << 8 |
                     UINT((x + y) * 5 % 256);
    }
    b->UnlockBits(&data);
}

const ARGB kMagenta = 0xFFFF00FF;

// The image as a paint draws it, whole and as a piece scaled up.
void DrawIt(Graphics* g, Bitmap* b)
{
    g->DrawImage(b, 2.0f, 2.0f);
    g->DrawImage(b, RectF(20, 2, 16, 16), 1, 1, 4, 4, UnitPixel);
}
} // namespace

// The recording holds the bitmap's pixels: what it adds to the memory in use is the same for a
// bitmap of 16 x 16 and one of 1024 x 1024 (a copy of the big one is 4 MB), and it draws them.
TEST(RecordedImages, ARecordingHoldsTheBitmapsPixelsWhateverTheirSize)
{
    auto recorded = [](int side, size_t* bytes) {
        auto picture = std::make_unique<Bitmap>(side, side, PixelFormat32bppARGB);
        Gradient(picture.get());
        auto list = std::make_unique<DisplayList>();
        {
            Graphics rec(list.get(), 40, 40);
            const size_t before = HeldBytes();
            DrawIt(&rec, picture.get());
            *bytes = HeldBytes() - before;
        }
        return std::make_pair(std::move(picture), std::move(list));
    };
    size_t small = 0, big = 0;
    auto smallOne = recorded(16, &small);
    auto bigOne = recorded(1024, &big);
    EXPECT_LT(big, small + 1024) << "recording a 1024x1024 bitmap took " << big << " bytes, a 16x16 one " << small;
    for (auto* one : {&smallOne, &bigOne}) {
        Canvas direct(40, 40), replayed(40, 40);
        DrawIt(&direct.g, one->first.get());
        one->second->Replay(&replayed.g);
        EXPECT_TRUE(SamePixels("the replay", direct, replayed));
    }
}

// Every way of writing a bitmap gives it pixels of its own when a recording holds them: the
// replay draws the pixels as they were recorded, and the bitmap shows the write.
TEST(RecordedImages, AWriteToTheBitmapAfterTheRecordingLeavesTheReplayAlone)
{
    using Record = std::function<void()>;
    struct Case {
        const char* name;
        // Writes the bitmap magenta at (1,1) at least, around `record`.
        std::function<void(std::unique_ptr<Bitmap>& b, const Record& record)> write;
        bool bitmapStays = true;
    };
    auto paintWithCairo = [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 0, 1);
        cairo_paint(cr);
    };
    const std::vector<Case> cases = {
        {"a graphics made on it after",
         [](std::unique_ptr<Bitmap>& b, const Record& record) {
             record();
             Graphics g(b.get());
             g.Clear(Color(kMagenta));
         }},
        {"a graphics made on it before, drawing after",
         [](std::unique_ptr<Bitmap>& b, const Record& record) {
             Graphics g(b.get());
             SolidBrush green(Color(0xFF00C000));
             g.FillRectangle(&green, RectF(4, 4, 3, 3));
             record();
             g.Clear(Color(kMagenta));
         }},
        {"SetPixel",
         [](std::unique_ptr<Bitmap>& b, const Record& record) {
             record();
             EXPECT_EQ(b->SetPixel(1, 1, Color(kMagenta)), Ok);
         }},
        {"LockBits for writing",
         [](std::unique_ptr<Bitmap>& b, const Record& record) {
             record();
             const Rect piece(0, 0, 3, 3);
             BitmapData data{};
             ASSERT_EQ(b->LockBits(&piece, ImageLockModeWrite, PixelFormat32bppPARGB, &data), Ok);
             for (int y = 0; y < 3; ++y)
                 for (int x = 0; x < 3; ++x)
                     static_cast<UINT*>(data.Scan0)[y * 3 + x] = kMagenta;
             b->UnlockBits(&data);
         }},
        {"its graphics' device context",
         [&](std::unique_ptr<Bitmap>& b, const Record& record) {
             Graphics g(b.get());
             record();
             HDC dc = g.GetHDC();
             paintWithCairo(NativeContextOfHdc(dc));
             g.ReleaseHDC(dc);
         }},
        {"its graphics' surface",
         [&](std::unique_ptr<Bitmap>& b, const Record& record) {
             Graphics g(b.get());
             record();
             cairo_t* cr = cairo_create(NativeSurface(&g));
             paintWithCairo(cr);
             cairo_destroy(cr);
         }},
        {"drawing itself on itself",
         [](std::unique_ptr<Bitmap>& b, const Record& record) {
             record();
             Graphics g(b.get());
             g.Clear(Color(kMagenta));
             g.DrawImage(b.get(), RectF(0, 0, 4, 4), 0, 0, 4, 4, UnitPixel);
         }},
        {"after a whole copy of it was made",
         [](std::unique_ptr<Bitmap>& b, const Record& record) {
             std::unique_ptr<Bitmap> copy(b->Clone(0, 0, INT(b->GetWidth()), INT(b->GetHeight()), b->GetPixelFormat()));
             Canvas before(12, 12);
             before.g.DrawImage(copy.get(), 0.0f, 0.0f);
             record();
             Graphics(b.get()).Clear(Color(kMagenta));
             Canvas after(12, 12);
             after.g.DrawImage(copy.get(), 0.0f, 0.0f);
             EXPECT_TRUE(SamePixels("the copy", before, after)) << "the copy keeps its pixels";
         }},
        {"deleted",
         [](std::unique_ptr<Bitmap>& b, const Record& record) {
             record();
             b.reset();
             // Memory let go is taken again and written.
             std::vector<std::unique_ptr<Bitmap>> others;
             for (int i = 0; i < 4; ++i) {
                 others.emplace_back(new Bitmap(12, 12, PixelFormat32bppPARGB));
                 Graphics(others.back().get()).Clear(Color(kMagenta));
             }
         },
         false},
    };
    for (PixelFormat format : {PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (format == PixelFormat32bppARGB ? ", 32bppARGB" : ", 32bppPARGB"));
            auto picture = std::make_unique<Bitmap>(12, 12, format);
            Gradient(picture.get());
            Canvas direct(40, 40);
            DisplayList list;
            c.write(picture, [&] {
                DrawIt(&direct.g, picture.get());
                Graphics rec(&list, 40, 40);
                DrawIt(&rec, picture.get());
            });
            Canvas replayed(40, 40);
            list.Replay(&replayed.g);
            EXPECT_TRUE(SamePixels("the replay", direct, replayed));
            if (c.bitmapStays) {
                Color now;
                picture->GetPixel(1, 1, &now);
                EXPECT_EQ(now.GetValue(), kMagenta) << "the bitmap shows the write";
                // A recording made now draws the bitmap as it is now.
                Canvas nowDirect(40, 40), nowReplayed(40, 40);
                DrawIt(&nowDirect.g, picture.get());
                DisplayList again;
                {
                    Graphics rec(&again, 40, 40);
                    DrawIt(&rec, picture.get());
                }
                again.Replay(&nowReplayed.g);
                EXPECT_TRUE(SamePixels("a recording made after the write", nowDirect, nowReplayed));
            }
        }
    }
}

// The window thread replays recordings with the lock let go while the design, under the lock,
// draws on the bitmap again: each replay draws the colour the bitmap had when it was recorded.
// (Run under a thread checker, this is where a write to pixels a replay reads would show.)
TEST(RecordedImages, AReplayOnAnotherThreadDrawsWhatWasRecordedWhileTheBitmapIsWritten)
{
    const int kRounds = 150;
    Bitmap picture(256, 256, PixelFormat32bppPARGB);
    std::mutex lock; // the engine lock
    std::condition_variable handed;
    std::deque<std::pair<std::unique_ptr<DisplayList>, ARGB>> queue;
    bool done = false;
    std::atomic<int> replays{0}, wrong{0};
    std::thread window([&] {
        Canvas target(8, 8);
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            handed.wait(hold, [&] { return done || !queue.empty(); });
            if (queue.empty())
                return;
            auto next = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            next.first->Replay(&target.g);
            if (target.At(4, 4) != next.second)
                ++wrong;
            next.first.reset(); // the recording lets the pixels go on this thread
            ++replays;
        }
    });
    {
        Graphics live(&picture); // a graphics the design keeps, drawing round after round
        for (int i = 0; i < kRounds; ++i) {
            const ARGB colour = 0xFF000000u | UINT(i * 37 % 256) << 16 | UINT(i * 11 % 256) << 8 | UINT(255 - i);
            auto list = std::make_unique<DisplayList>();
            {
                std::lock_guard<std::mutex> hold(lock);
                if (i % 2)
                    live.Clear(Color(colour));
                else
                    Graphics(&picture).Clear(Color(colour));
                Graphics rec(list.get(), 8, 8);
                rec.DrawImage(&picture, RectF(0, 0, 8, 8), 0, 0, 256, 256, UnitPixel);
                queue.emplace_back(std::move(list), colour);
                handed.notify_one();
            }
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        handed.notify_one();
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (replays.load() < kRounds && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    window.join();
    EXPECT_EQ(replays.load(), kRounds);
    EXPECT_EQ(wrong.load(), 0) << "replays that drew a colour the bitmap got after they were recorded";
}

// A replayed image draws the pixels the direct call draws: whole, scaled, a piece (a film strip's
// frame), with each interpolation, with an alpha, a colour key or a colour matrix, through a
// transform and a clip; from a bitmap with exact straight pixels, one drawn on, and the other
// formats.
TEST(RecordedImages, ReplayedImagesDrawThePixelsTheDirectCallsDraw)
{
    struct Draw {
        const char* name;
        std::function<void(Graphics*, Bitmap*)> draw;
    };
    ColorMatrix half{};
    for (int k = 0; k < 5; ++k)
        half.m[k][k] = 1;
    half.m[3][3] = 0.5f;
    ColorMatrix swap = half;
    swap.m[3][3] = 1;
    swap.m[0][0] = swap.m[2][2] = 0;
    swap.m[0][2] = swap.m[2][0] = 1;
    const std::vector<Draw> draws = {
        {"own size", [](Graphics* g, Bitmap* b) { g->DrawImage(b, 3.0f, 4.0f); }},
        {"scaled", [](Graphics* g, Bitmap* b) { g->DrawImage(b, 1.5f, 2.0f, 37.0f, 29.0f); }},
        {"a frame of a strip",
         [](Graphics* g, Bitmap* b) { g->DrawImage(b, RectF(2, 2, 30, 30), 0, 8, 12, 8, UnitPixel); }},
        {"a piece at fractions",
         [](Graphics* g, Bitmap* b) { g->DrawImage(b, RectF(2, 2, 30, 25), 1.5f, 2.25f, 7.5f, 6.0f, UnitPixel); }},
        {"nearest neighbour",
         [](Graphics* g, Bitmap* b) {
             g->SetInterpolationMode(InterpolationModeNearestNeighbor);
             g->DrawImage(b, 0.0f, 0.0f, 40.0f, 40.0f);
         }},
        {"half alpha",
         [&](Graphics* g, Bitmap* b) {
             ImageAttributes a;
             a.SetColorMatrix(&half);
             g->DrawImage(b, RectF(0, 0, 24, 24), 0, 0, 12, 16, UnitPixel, &a);
         }},
        {"a colour key and a colour matrix",
         [&](Graphics* g, Bitmap* b) {
             ImageAttributes a;
             a.SetColorKey(Color(0, 0, 0, 0), Color(255, 120, 255, 255));
             a.SetColorMatrix(&swap);
             g->DrawImage(b, RectF(4, 4, 24, 32), 0, 0, 12, 16, UnitPixel, &a);
         }},
        {"turned and clipped",
         [](Graphics* g, Bitmap* b) {
             g->TranslateTransform(20, 4);
             g->RotateTransform(30);
             g->SetClip(RectF(0, 0, 14, 30));
             g->DrawImage(b, 0.0f, 0.0f, 18.0f, 24.0f);
         }},
    };
    auto exact = std::make_unique<Bitmap>(12, 16, PixelFormat32bppARGB);
    Gradient(exact.get());
    auto drawnOn = std::make_unique<Bitmap>(12, 16, PixelFormat32bppARGB);
    Gradient(drawnOn.get());
    {
        Graphics g(drawnOn.get());
        SolidBrush veil(Color(0x60204080));
        g.FillEllipse(&veil, RectF(2, 3, 8, 9));
    }
    auto premultiplied = std::make_unique<Bitmap>(12, 16, PixelFormat32bppPARGB);
    Gradient(premultiplied.get());
    auto opaque = std::make_unique<Bitmap>(12, 16, PixelFormat32bppRGB);
    Gradient(opaque.get());
    const std::vector<std::pair<const char*, Bitmap*>> bitmaps = {{"32bppARGB", exact.get()},
                                                                  {"32bppARGB drawn on", drawnOn.get()},
                                                                  {"32bppPARGB", premultiplied.get()},
                                                                  {"32bppRGB", opaque.get()}};
    for (const auto& [bitmapName, bitmap] : bitmaps)
        for (const Draw& d : draws) {
            SCOPED_TRACE(std::string(bitmapName) + ", " + d.name);
            Canvas direct(40, 40), replayed(40, 40);
            direct.g.Clear(Color(0xFF102030));
            replayed.g.Clear(Color(0xFF102030));
            d.draw(&direct.g, bitmap);
            DisplayList list;
            {
                Graphics rec(&list, &replayed.g);
                d.draw(&rec, bitmap);
            }
            list.Replay(&replayed.g);
            EXPECT_TRUE(SamePixels("the replay", direct, replayed));
        }
}
