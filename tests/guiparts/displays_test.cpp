// Redraw, Redraw Area and the graph displays: what they request, what they compute from a
// graph, and a few pixels of their boxes.
#include <cmath>
#include "components/gui/Displays.h"
#include "tests/guiparts/parts_fixture.h"

using namespace gp;

namespace {
const double kTwoPi = 6.283185307179586;

class DisplaysTest : public PartsTest {
protected:
    void SetUp() override {
        PartsTest::SetUp();
        m_synth->m_pEditorWnd = &window;
        m_synth->m_pCurrentModule = root;
    }
    void TearDown() override {
        m_synth->m_pEditorWnd = nullptr;
        PartsTest::TearDown();
    }
    // A sine of `periods` periods over n samples.
    static std::vector<float> Sine(int n, double periods) {
        std::vector<float> v(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) v[size_t(i)] = float(std::sin(kTwoPi * periods * i / n));
        return v;
    }
    pt::Window window;
};

TEST_F(DisplaysTest, RedrawAndRedrawAreaAskThePanelToRepaint) {
    CInstBase* redraw = Part(132);
    CInstBase* area = Part(131);
    Chain({redraw, area});
    Trigger(redraw, 0);  // only input 1 asks
    EXPECT_TRUE(window.rects.empty());
    Trigger(redraw, 1);
    ASSERT_EQ(window.rects.size(), 1u);

    window.rects.clear();
    Trigger(area, 2);  // no area: nothing
    EXPECT_TRUE(window.rects.empty());
    Link(Str("1,1,1,1"), 0, area, 1);
    window.rects.clear();
    Trigger(area, 2);
    ASSERT_EQ(window.rects.size(), 1u);
    // The square (1, 1) of the panel at (1, 1) of the module at (10, 10), 8 pixels a square
    // (the root module's zoom), two pixels larger.
    const float z = root->GetZoom();
    EXPECT_EQ(window.rects[0][0], int((10 + 1 + 1) * z));
    EXPECT_EQ(window.rects[0][2] - window.rects[0][0], int(z + 2));

    // Behind a translation the region moves with it on its way up.
    Fresh();
    CInstBase* translate = Part(84);
    Link(Num(2), 0, translate, 1);
    CInstBase* moved = Part(131);
    Link(Str("1,1,1,1"), 0, moved, 1);
    Chain({translate, moved});
    window.rects.clear();
    Trigger(moved, 2);
    ASSERT_EQ(window.rects.size(), 1u);
    EXPECT_EQ(window.rects[0][0], int((10 + 1 + 1 + 2) * root->GetZoom()));
}

TEST_F(DisplaysTest, WaveDisplayScalesToItsLargestMagnitudeOrTheFullScale) {
    auto* wave = static_cast<CInstWaveDisplay*>(Part(51));
    ASSERT_EQ(wave->m_count, 512);  // two periods of a sine until a graph comes
    EXPECT_NEAR(wave->m_pValues[64], 1.0, 1e-4);

    Source* graph = AddSource();
    graph->SetGraph({0.5f, -0.25f, 0.25f});
    Link(graph, 0, wave, 0);
    ASSERT_EQ(wave->m_count, 3);
    EXPECT_FLOAT_EQ(wave->m_pValues[0], 1);
    EXPECT_FLOAT_EQ(wave->m_pValues[1], -0.5f);

    Link(Num(2), 0, wave, 1);  // full scale 2: a peak of 0.5 at a quarter
    EXPECT_FLOAT_EQ(wave->m_pValues[0], 0.25f);

    Fresh();
    wave = static_cast<CInstWaveDisplay*>(Part(51));
    graph = AddSource();
    graph->SetGraph({0, 0, 0});
    Link(graph, 0, wave, 0);  // silent: shown as it is, no number lost
    for (int i = 0; i < 3; i++) EXPECT_EQ(wave->m_pValues[i], 0.0f);
}

TEST_F(DisplaysTest, SpectraUseTheLargestPowerOfTwoUpTo4096Samples) {
    struct Case {
        int length;
        int bins;  // 0: unchanged
    } cases[] = {{1000, 256}, {3, 1}, {2, 1}, {8, 4}, {5000, 2048}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        Fresh();
        auto* logged = static_cast<CInstFFTDisplayLogged*>(Part(48));
        auto* linear = static_cast<CInstFFTDisplay*>(Part(26));
        EXPECT_EQ(logged->m_count, 256);
        EXPECT_EQ(linear->m_count, 1024);
        Source* graph = AddSource();
        graph->SetGraph(Sine(c.length, 3));
        Link(graph, 0, logged, 0);
        Link(graph, 0, linear, 0);
        EXPECT_EQ(logged->m_count, c.bins ? c.bins : 256) << c.length;
        EXPECT_EQ(linear->m_count, c.bins ? c.bins : 1024) << c.length;
        for (int i = 0; i < linear->m_count; i++) ASSERT_TRUE(std::isfinite(linear->m_pValues[i])) << c.length;
    }
}

TEST_F(DisplaysTest, FFTDisplaysNormaliseTheirSpectrumAndFindThePeak) {
    auto* logged = static_cast<CInstFFTDisplayLogged*>(Part(48));
    auto* linear = static_cast<CInstFFTDisplay*>(Part(26));
    Source* graph = AddSource();
    graph->SetGraph(Sine(1024, 32));  // bin 32 of 512
    Link(graph, 0, logged, 0);
    Link(graph, 0, linear, 0);
    EXPECT_FLOAT_EQ(logged->m_pValues[32], 1);
    // Bin 32 of 512 at 44.1 kHz: 32 / 512 of 22050 Hz.
    EXPECT_FLOAT_EQ(logged->m_peakFrequency, 32.0f / 512 * 22050);
    EXPECT_GT(logged->m_maximum, logged->m_minimum);
    float lowest = 1, highest = 0;
    for (int i = 0; i < linear->m_count; i++) {
        lowest = std::min(lowest, linear->m_pValues[i]);
        highest = std::max(highest, linear->m_pValues[i]);
    }
    EXPECT_FLOAT_EQ(lowest, 0);
    EXPECT_FLOAT_EQ(highest, 1);
    EXPECT_GT(linear->m_top, linear->m_bottom);

    // A silent graph: every bin equal, nothing that is not a number.
    graph->SetGraph(std::vector<float>(64, 0.0f));
    Trigger(logged, 0);
    Trigger(linear, 0);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(logged->m_pValues[i], 0.0f);
        EXPECT_EQ(linear->m_pValues[i], 0.0f);
    }
}

TEST_F(DisplaysTest, DisplayBoxesDrawTheirCurveAndGrid) {
    auto* logged = static_cast<CInstFFTDisplayLogged*>(Part(48));
    logged->m_x = 0;
    logged->m_y = 0;
    Gdiplus::Bitmap bitmap(40 * 4, 20 * 4, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    logged->DrawContents(&g, 0, 0, 4);
    Gdiplus::Color c;
    bitmap.GetPixel(2, 40, &c);
    EXPECT_EQ(c.GetValue(), 0xFF000000u);  // the black display
    // The highlighted peak line: 1 Hz of 22050 at the plot fraction of its octave.
    const float left = 2 * 4 + 3 * 4, width = 40 * 4 - 9 * 4;
    const int peakX = int(left + (std::log2(logged->m_peakFrequency / 22050.0) * 0.1 + 1) * width + 0.5);
    bitmap.GetPixel(peakX, 30, &c);
    EXPECT_GT(c.GetR(), c.GetB());

    auto* envelope = Part(49);
    Source* graph = AddSource();
    graph->SetGraph(std::vector<float>(16, 1.0f));
    Link(graph, 0, envelope, 0);
    envelope->m_x = 0;
    envelope->m_y = 0;
    Gdiplus::Bitmap strip(100 * 2, 12 * 2, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics sg(&strip);
    envelope->Draw(&sg, 2, nullptr, nullptr);
    // Value 1 lies 3 squares up from the line 4 squares below the top: y = 2, from x = 2 on.
    strip.GetPixel(40, 2, &c);
    EXPECT_GT(c.GetR(), 100);  // half-transparent yellow
    EXPECT_LT(c.GetB(), c.GetR());
    strip.GetPixel(40, 8, &c);
    EXPECT_LT(c.GetR(), 60);
}

TEST_F(DisplaysTest, GUITestKeepsItsScriptAndDoesNothing) {
    auto* test = static_cast<CInstGUITest*>(Part(70));
    EXPECT_EQ(test->m_script, "DrawLine(10,2,15,15);DrawRectangle(1,1,3,3);");
    pt::Probe* probe = AddProbe(design);
    Chain({test, probe});
    Render();
    EXPECT_TRUE(probe->draws.empty());
}

}  // namespace
