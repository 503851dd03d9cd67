// The bitmap holder, drag handles and the graph display base.
#include <unistd.h>
#include <cmath>
#include <string>
#include "engine/DragHandle.h"
#include "engine/GraphDisplayBase.h"
#include "engine/KVBitmap.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/panel/panel_fixture.h"

using namespace pt;

namespace {
const CLSID* PngEncoder() {
    static Gdiplus::ImageCodecInfo codecs[8];
    UINT n = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&n, &size);
    Gdiplus::GetImageEncoders(n, size, codecs);
    for (UINT i = 0; i < n; ++i)
        if (std::wstring(codecs[i].MimeType) == L"image/png") return &codecs[i].Clsid;
    return nullptr;
}

Gdiplus::ARGB PixelAt(Gdiplus::Bitmap* b, int x, int y) {
    Gdiplus::Color c;
    b->GetPixel(x, y, &c);
    return c.GetValue();
}
}  // namespace

TEST(BitmapHolder, FromAnImageAndFromAFile) {
    CKVBitmap given(new Gdiplus::Bitmap(5, 3, Gdiplus::PixelFormat32bppARGB));
    EXPECT_EQ(given.m_width, 5);
    EXPECT_EQ(given.m_height, 3);
    EXPECT_TRUE(given.m_fileName.IsEmpty());

    // A picture file with transparent and half-transparent pixels keeps their alpha.
    char name[] = "/tmp/kv-holder-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = std::string(name) + ".png";
    {
        Gdiplus::Bitmap picture(3, 2, Gdiplus::PixelFormat32bppARGB);
        const Gdiplus::ARGB pixels[] = {0x00000000, 0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0x40FFFFFF, 0xFF123456};
        for (int k = 0; k < 6; k++) picture.SetPixel(k % 3, k / 3, Gdiplus::Color(pixels[k]));
        std::wstring wide(path.begin(), path.end());
        ASSERT_EQ(picture.Save(wide.c_str(), PngEncoder()), Gdiplus::Ok);
    }
    CKVBitmap loaded{CString(path.c_str())};
    ASSERT_NE(loaded.m_pBitmap, nullptr);
    EXPECT_EQ(loaded.m_width, 3);
    EXPECT_EQ(loaded.m_height, 2);
    EXPECT_EQ(PixelAt(loaded.m_pBitmap, 1, 0), 0x80FF0000u);
    EXPECT_EQ(PixelAt(loaded.m_pBitmap, 0, 0) >> 24, 0u);
    EXPECT_EQ(PixelAt(loaded.m_pBitmap, 2, 1), 0xFF123456u);
    unlink(path.c_str());
    unlink(name);

    // A missing file leaves an empty holder.
    CKVBitmap missing{CString("/nonexistent/kv-picture.png")};
    EXPECT_EQ(missing.m_pBitmap, nullptr);
    EXPECT_EQ(missing.m_width, 0);
    // Loading it again once the file is gone keeps what it holds.
    loaded.LoadBitmap(nullptr);
    EXPECT_NE(loaded.m_pBitmap, nullptr);
}

TEST(DragHandles, DraggingStaysInTheRange) {
    float value = 0.5f, level = 0.25f;
    CDragHandle both(1, 0, 0, 0.1f, 0.1f, &value, &level);
    both.SetXRange(0.2f, 0.6f);
    struct Case {
        float x, y, value, level;
    } cases[] = {
        {50, 30, 0.5f, 0.3f},   // at scales 100 x 100
        {500, 30, 0.8f, 0.3f},  // past the end: minimum + range
        {-40, -5, 0.2f, 0.0f},  // before the start: the minimum
        {NAN, 50, 0.2f, 0.5f},  // no number: x stays
    };
    for (const Case& c : cases) {
        both.DragTo(c.x, c.y, 100, 100);
        EXPECT_FLOAT_EQ(value, c.value) << c.x;
        EXPECT_FLOAT_EQ(level, c.level) << c.y;
    }

    // Only an x target: y is fixed; the x minimum follows its source at every drag.
    float start = 0.1f, position = 0.5f;
    CDragHandle slider(2, 0, 0.7f, 0.2f, 0.2f, &position, nullptr);
    slider.SetXLimitSource(&start, 0.5f);
    slider.DragTo(5, 9, 10, 10);
    EXPECT_FLOAT_EQ(slider.m_y, 0.7f);
    start = 0.4f;
    slider.DragTo(1, 9, 10, 10);
    EXPECT_FLOAT_EQ(position, 0.4f);
}

TEST(DragHandles, HitTestWithAndWithoutScaling) {
    float value = 0.5f;
    CDragHandle handle(4, 0, 0.5f, 0.1f, 0.2f, &value, nullptr);
    // At scales 10 x 10 the grip is 1 x 2 around (5, 5): both edges count.
    EXPECT_TRUE(handle.HitTest(5.5f, 6.0f, 10, 10));
    EXPECT_FALSE(handle.HitTest(5.6f, 5.0f, 10, 10));
    // Twice as wide a control: a scaling grip grows, a fixed one keeps its width.
    EXPECT_TRUE(handle.HitTest(11.0f, 5.0f, 20, 10));
    handle.m_bWidthScales = 0;
    EXPECT_FALSE(handle.HitTest(10.1f, 5.0f, 20, 10));
    EXPECT_TRUE(handle.HitTest(10.04f, 5.0f, 20, 10));

    Gdiplus::Bitmap canvas(40, 40, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&canvas);
    handle.m_bWidthScales = 1;
    handle.SetColor(0xFF00FF00);
    value = 0.25f;  // read again when drawn
    handle.Draw(&g, 2.0f, 10, 10);
    EXPECT_EQ(PixelAt(&canvas, int(2.5f * 2), int(5 * 2)), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(&canvas, 30, 10) >> 24, 0u);
}

namespace {
class Display : public CInstGraphDisplayBase {
public:
    Display() : CInstGraphDisplayBase(nullptr, nullptr, GetSymbol(51), 0, 0) {}
    void DrawGrid(Gdiplus::Graphics*, float) override { grids++; }
    int grids = 0;
};
}  // namespace

TEST(GraphDisplay, AxesCurveAndRecord) {
    Display d;
    d.m_width = 20;
    d.m_height = 10;
    const float z = 4;
    // The plot: from (5 z, z), (width - 9) z wide and (height - 2) z high.
    const int left = 20, top = 4, width = 44, height = 32;
    auto draw = [&](Gdiplus::Bitmap& canvas) {
        Gdiplus::Graphics g(&canvas);
        g.Clear(Gdiplus::Color(0xFFFFFFFF));
        d.DrawContents(&g, 0, 0, z);
    };
    Gdiplus::Bitmap empty(100, 60, Gdiplus::PixelFormat32bppARGB);
    draw(empty);
    EXPECT_EQ(d.grids, 1);
    EXPECT_EQ(PixelAt(&empty, left + 10, top + 5), 0xFF000000u) << "the display, no curve";

    // One-sided: 1 touches the top; two-sided: -1 touches the bottom.
    float values[4] = {1, 1, 1, 1};
    d.m_pValues = values;
    d.m_count = 4;
    d.m_bTwoSided = 0;
    Gdiplus::Bitmap one(100, 60, Gdiplus::PixelFormat32bppARGB);
    draw(one);
    EXPECT_NE(PixelAt(&one, left + width / 2, top), 0xFF000000u);
    for (float& v : values) v = -1;
    d.m_bTwoSided = 1;
    Gdiplus::Bitmap two(100, 60, Gdiplus::PixelFormat32bppARGB);
    draw(two);
    EXPECT_NE(PixelAt(&two, left + width / 2, top + height), 0xFF000000u);
    EXPECT_EQ(PixelAt(&two, left + width / 2, top + 2), 0xFF000000u);

    // Logarithmic x: the first point lies outside the plot; the rest still draws.
    d.m_bLogX = 1;
    Gdiplus::Bitmap logged(100, 60, Gdiplus::PixelFormat32bppARGB);
    draw(logged);
    EXPECT_NE(PixelAt(&logged, left + width - 2, top + height), 0xFF000000u);

    Bytes saved = SaveData(&d);
    EXPECT_EQ(saved, Rec().f32(20).f32(10).b);
    Display back;
    ASSERT_TRUE(LoadData(&back, saved, 12));
    EXPECT_FLOAT_EQ(back.m_width, 20);
    EXPECT_FLOAT_EQ(back.m_height, 10);
    int x, y, w, h;
    back.GetBounds(&x, &y, &w, &h, 2);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
}
