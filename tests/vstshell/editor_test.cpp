// The plug-in editor: its rectangle, window, updates and the drawing library's users.
#include <cmath>
#include <memory>

#include "plugin/PluginEditor.h"
#include "tests/vstshell/shell_fixture.h"

using namespace shelltest;

namespace {

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHost();
        CVstEditor::ResetProcessRect();
        design = new FakeDesign(&log);
        design->view.zoom = 8.f;
        design->view.width = 20.f;
        design->view.height = 12.f;
        design->view.x = 1.5f;
        design->view.y = 2.f;
        design->view.column = 10;
        design->view.row = 4;
        plugin.reset(new TestPlugin(MakeHeader(), design, {0, 2, 0, 0}));
        editor = new CVstEditor(plugin.get(), nullptr, nullptr);
    }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        AEffect* e = plugin->getAeffect();
        return e->dispatcher(e, opcode, index, value, ptr, 0.f);
    }

    std::vector<std::string> log;
    FakeDesign* design = nullptr;
    std::unique_ptr<TestPlugin> plugin;
    CVstEditor* editor = nullptr;  // owned by the plug-in
};

TEST_F(Editor, RectangleIsThePanelTimesTheZoomAndStaysForTheProcess) {
    EXPECT_NE(plugin->getAeffect()->flags & effFlagsHasEditor, 0);
    EXPECT_EQ(plugin->getEditor(), editor);
    ERect* rect = nullptr;
    ASSERT_EQ(Dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 96);
    EXPECT_EQ(rect->right, 160);

    // Later changes, and other instances, get the rectangle of the first call.
    design->view.width = 50.f;
    ERect* again = nullptr;
    editor->getRect(&again);
    EXPECT_EQ(again->right, 160);
    FakeDesign* other = new FakeDesign(nullptr);
    other->view.zoom = 2.f;
    other->view.width = 5.f;
    other->view.height = 5.f;
    TestPlugin second(MakeHeader(), other, {});
    CVstEditor* secondEditor = new CVstEditor(&second, nullptr, nullptr);
    ERect* secondRect = nullptr;
    secondEditor->getRect(&secondRect);
    EXPECT_EQ(secondRect->bottom, 96);
    EXPECT_EQ(secondRect->right, 160);
}

TEST_F(Editor, FractionalSizesTakeTheIntegerPart) {
    design->view.zoom = 3.f;
    design->view.width = 10.9f;   // 32.7
    design->view.height = 4.45f;  // 13.35
    ERect* rect = nullptr;
    editor->getRect(&rect);
    EXPECT_EQ(rect->right, 32);
    EXPECT_EQ(rect->bottom, 13);
}

TEST_F(Editor, OutOfRangeSizesStayInsideTheRectangle) {
    struct Case {
        float width, height, zoom;
        int right, bottom;
    } cases[] = {{5000.f, 10.f, 8.f, 32767, 80}, {-4.f, 3.f, 2.f, 0, 6}, {NAN, 1.f, 1.f, 0, 1}};
    for (const Case& c : cases) {
        CVstEditor::ResetProcessRect();
        design->view.width = c.width;
        design->view.height = c.height;
        design->view.zoom = c.zoom;
        ERect* rect = nullptr;
        editor->getRect(&rect);
        EXPECT_EQ(rect->right, c.right) << c.width;
        EXPECT_EQ(rect->bottom, c.bottom) << c.width;
    }
}

TEST_F(Editor, OpenCloseAndReopen) {
    int parent = 0;
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, &parent), 1);
    CPanelWindow* window = editor->GetWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->HasWindow());
    EXPECT_EQ(window->GetParent(), &parent);
    EXPECT_EQ(window->GetWidth(), 160);
    EXPECT_EQ(window->GetHeight(), 96);
    EXPECT_EQ(window->m_bEditing, 0);
    // The panel starts at the window's top-left corner.
    EXPECT_FLOAT_EQ(design->originX, (1.5f + 10) * 8);
    EXPECT_FLOAT_EQ(design->originY, (2.f + 4) * 8);

    Dispatch(effEditClose);
    EXPECT_TRUE(window->HasWindow()) << "the window stays a child of the host's window";
    int parent2 = 0;
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, &parent2), 1);
    EXPECT_EQ(editor->GetWindow(), window) << "one window object";
    EXPECT_EQ(editor->GetWindowCreateCount(), 2);
    EXPECT_EQ(window->GetParent(), &parent2);
}

TEST_F(Editor, UpdateFlushesRedrawsRepaintsAndClearsTheParameterFlag) {
    int parent = 0;
    editor->open(&parent);
    CPanelWindow* window = editor->GetWindow();
    int repaints = window->GetRepaintCount();
    plugin->setParameter(0, 0.5f);
    EXPECT_TRUE(plugin->IsParameterChanged());
    log.clear();

    // A redraw request marks the editor; its next idle (not the one after) updates.
    CVstPlugin::EngineCallback(plugin.get(), 3, nullptr);
    Dispatch(effEditIdle);
    Dispatch(effEditIdle);
    EXPECT_EQ(log, (std::vector<std::string>{"flush redraws", "draw panel"}));
    EXPECT_FALSE(plugin->IsParameterChanged());
    EXPECT_EQ(window->GetRepaintCount(), repaints + 1);

    // The picture holds the background and what the panel drew.
    Gdiplus::Color c;
    window->GetPicture()->GetPixel(3, 3, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
    window->GetPicture()->GetPixel(100, 50, &c);
    EXPECT_EQ(c.GetValue(), 0xFFD8D8D8u);
}

TEST_F(Editor, EditorWithoutADesignStillAnswers) {
    TestPlugin bare(MakeHeader(), nullptr, {});
    CVstEditor* e = new CVstEditor(&bare, nullptr, nullptr);
    CVstEditor::ResetProcessRect();
    ERect* rect = nullptr;
    EXPECT_TRUE(e->getRect(&rect));
    EXPECT_EQ(rect->bottom, 0);
    int parent = 0;
    EXPECT_TRUE(e->open(&parent));
    e->postUpdate();
    e->idle();
    EXPECT_TRUE(e->GetWindow()->HasWindow());
    CVstEditor::ResetProcessRect();
}

TEST(EditorDrawingLibrary, StartsOnceAndStopsWithTheLastUser) {
    ASSERT_EQ(GetGdiplusUsers(), 0) << "no other user alive";
    int started = Gdiplus::GdiplusStartupCount();
    auto* a = new TestPlugin(MakeHeader(), nullptr, {});
    auto* b = new TestPlugin(MakeHeader(), nullptr, {});
    new CVstEditor(b, nullptr, nullptr);
    EXPECT_EQ(GetGdiplusUsers(), 3);
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), started + 1);
    delete a;
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), started + 1);
    delete b;  // with its editor
    EXPECT_EQ(GetGdiplusUsers(), 0);
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), started);
    ReleaseGdiplus();  // one release too many changes nothing
    EXPECT_EQ(GetGdiplusUsers(), 0);
}

}  // namespace
