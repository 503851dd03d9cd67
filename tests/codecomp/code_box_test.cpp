// The code component's box: geometry, drawing, colours of its text, and editing without a
// window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/EditorWindow.h"
#include "engine/Synth.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/codecomp/code_fixture.h"

using codetest::Inputs;
using Pins = std::vector<std::string>;

namespace {

TEST(CodeBox, BoundsEditAreaAndEditRectangle)
{
    codetest::Graph g;
    CInstCode* code = g.Make<CInstCode>(22);
    code->SetPosition(10, 5, 0);
    int x = 0, y = 0, w = 0, h = 0;
    code->GetBounds(&x, &y, &w, &h, 8.0f);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({72, 32, 192, 160}));
    int rect[4];
    code->GetEditRect(rect, 10, 5, 8.0f, 0.0f, 0.0f);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), std::vector<int>({89, 41, 247, 183}));
    code->GetEditRect(rect, 10, 5, 8.0f, 40.0f, -8.0f);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), std::vector<int>({49, 49, 207, 191}));

    const struct {
        float x, y;
        bool inside;
    } hits[] = {{1, 0, true}, {20.9f, 17.9f, true}, {0.9f, 5, false}, {21, 5, false}, {5, 18, false}, {5, -0.1f, false}};
    for (const auto& p : hits) EXPECT_EQ(code->HitTestEditArea(p.x, p.y), p.inside) << p.x << "," << p.y;

    // Without a symbol the bounds are not written.
    CInstCode bare(&g.synth, nullptr, nullptr, 0, 0);
    x = y = w = h = -7;
    bare.GetBounds(&x, &y, &w, &h, 8.0f);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(bare.GetPanelCursor(0, 0), 1);
}

TEST(CodeBox, SizeIsAtLeastOneSquareAndMovesTheOutputs)
{
    codetest::Graph g;
    CInstCode* code = g.Code(22, "polyout a; polyout b;");
    code->SetSize(3, 1);
    EXPECT_EQ(code->m_fWidth, 1.0f);
    EXPECT_EQ(code->m_fHeight, 1.0f);
    for (int k = 0; k < code->GetOutputCount(); k++) {
        EXPECT_EQ(code->GetOutput(k)->m_x, 3);
        EXPECT_EQ(code->GetOutput(k)->m_index, k);
    }
    code->SetSize(14.5f, 8);
    EXPECT_EQ(code->m_fWidth, 10.5f);
    EXPECT_EQ(code->GetOutput(2)->m_x, 12);
    // A new output stands at the box's right edge.
    code->SetSource("polyout a; polyout b; polyout c;");
    EXPECT_EQ(code->GetOutput(3)->m_x, 12);
    EXPECT_EQ(code->GetOutput(3)->m_y, 7);
}

Gdiplus::ARGB Pixel(Gdiplus::Bitmap& b, int x, int y)
{
    Gdiplus::Color c;
    b.GetPixel(x, y, &c);
    return c.GetValue();
}

TEST(CodeBox, DrawsTheModeBodyAndTheSourceInItsTextArea)
{
    const struct {
        short typeId;
        Gdiplus::ARGB body;  // 0: no body, the shadow shows
    } cases[] = {{22, 0xFF006000}, {69, 0}, {154, 0xFF000060}, {155, 0xFF600000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeId);
        codetest::Graph g;
        CInstCode* code = g.Code(c.typeId, "movaps xmm0,xmm1;\r\nfloat k = 2;");
        code->SetPosition(2, 3, 0);
        const float zoom = 8;
        Gdiplus::Bitmap bitmap(300, 250);
        Gdiplus::Graphics graphics(&bitmap);
        code->DrawContents(&graphics, zoom * 2, zoom * 2, zoom);
        // A point of the body left of the text area, and one of the text area below the text.
        const Gdiplus::ARGB body = Pixel(bitmap, int(2.5f * zoom), int(10 * zoom));
        if (c.body) {
            EXPECT_EQ(body, c.body);
        }
        else EXPECT_NE(body >> 24, 0xFFu);  // only the half-transparent shadow
        EXPECT_EQ(Pixel(bitmap, int(12 * zoom), int(18 * zoom)), 0xFFFFFFFF);
        // The text is painted inside the text area's first lines.
        int inked = 0;
        for (int x = int(3 * zoom); x < int(15 * zoom); x++)
            for (int y = int(3 * zoom); y < int(7 * zoom); y++) inked += Pixel(bitmap, x, y) != 0xFFFFFFFF;
        EXPECT_GT(inked, 20);
    }
}

TEST(CodeBox, TextColoursFollowTheLanguageLineByLine)
{
    codetest::Graph g;
    CInstCode* code = g.Code(154, "float a = 1.5;\r\nstreamin b;");
    const auto& lines = code->m_renderWnd.GetLineColours();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(code->m_renderWnd.GetLines()[1], "streamin b;");  // the line feed is no part of a line
    ASSERT_FALSE(lines[0].empty());
    EXPECT_EQ(lines[0][0].start, 0);
    EXPECT_EQ(lines[0][0].length, 5);  // "float", a keyword
    EXPECT_EQ(lines[0][0].colour, 0x8000u);
    EXPECT_EQ(lines[1][0].colour, 0xFF00FFu);  // "streamin", a pin declaration

    // Colouring is by the lower-cased text; the events language colours its own keywords.
    CInstCode* events = g.Code(155, "FLOATIN A;");
    ASSERT_FALSE(events->m_editWnd.GetLineColours()[0].empty());
    EXPECT_EQ(events->m_editWnd.GetLineColours()[0][0].colour, 0xFF00FFu);
    // The stored-text mode colours nothing.
    CInstCode* stored = g.Code(69, "float a = 1;");
    for (const CCodeColourRun& run : stored->m_renderWnd.GetLineColours()[0]) EXPECT_EQ(run.colour, 0u);
}

TEST(CodeBox, TypingChangesThePinsAndTheCode)
{
    codetest::Graph g;
    CInstCode* code = g.Code(22, "polyin a; polyout y;");
    code->m_editWnd.SetText("polyin a; polyin b; polyout y;");
    code->OnCodeChanged();
    EXPECT_EQ(code->m_sSource, "polyin a; polyin b; polyout y;");
    EXPECT_EQ(code->m_sAsmCode, code->m_sSource);
    EXPECT_EQ(Inputs(code), (Pins{"a:5", "b:5"}));
    auto* src = g.Add<dsptest::Source>(1);
    g.Link(src, 0, code, 1);
    code->m_editWnd.SetText("polyin a; polyout y;");
    code->OnCodeChanged();
    EXPECT_EQ(Inputs(code), (Pins{"a:5", "b:20"}));  // linked: kept as a Template pin
}

// An editor window that keeps the text changes it is told of.
class UndoWindow : public CEditorWindow, public CTextChangeListener {
public:
    CWnd* GetWindow() override { return nullptr; }
    bool IsVisible() override { return true; }
    bool IsWhiteBackground() override { return false; }
    void RedrawComponent(CInstBase*) override {}
    void RedrawLinkArea(const int*) override {}
    void RepaintAll() override {}
    void RefreshNavigator(bool) override {}
    void HighlightComponent(CInstBase*, bool) override {}
    void CaptureMouse() override {}
    void GetRegionBounds(Gdiplus::Region*, Gdiplus::RectF*) override {}
    void OnTextChange(const CTextChangeNotify& change) override
    {
        told.push_back(change.oldText.str() + "|" + change.newText.str() + "|" + std::to_string(change.a) +
                       std::to_string(change.b));
        components.push_back(change.component);
    }
    std::vector<std::string> told;
    std::vector<CInstBase*> components;
};

TEST(CodeBox, EditorOpensOnlyWithAWindowAndEveryEndIsReportedToTheSchematic)
{
    codetest::Graph g;
    CInstCode* code = g.Code(22, "polyin a;");
    CMouseEvent down;
    down.m_code = 0;
    code->OnMouse(&down);  // no schematic window: nothing opens
    EXPECT_FALSE(code->m_editWnd.HasWindow());
    code->OnEditClosed("x", "x", 0, 0);  // and nobody to tell

    // With a schematic window, an unchanged text is reported all the same.
    UndoWindow window;
    g.synth.m_pEditorWnd = &window;
    code->OnMouse(&down);
    EXPECT_FALSE(code->m_editWnd.HasWindow());  // the view has no window of its own yet
    code->OnEditClosed("polyin a;", "polyin a;", 0, 1);
    code->OnEditClosed("polyin a;", "polyin b;", 0, 0);
    g.synth.m_pEditorWnd = nullptr;
    EXPECT_EQ(window.told, (std::vector<std::string>{"polyin a;|polyin a;|01", "polyin a;|polyin b;|00"}));
    EXPECT_EQ(window.components, (std::vector<CInstBase*>{code, code}));
}

}  // namespace
