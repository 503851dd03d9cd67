// A hosted plug-in's own editor on an X server: it opens in the component's window (its native
// window is the editor's parent, on the server before the editor makes its own window on a
// connection of its own), the window takes the editor's size, the editor gets its idle calls, and
// it is closed before the plug-in goes. An X error of another connection never ends the process.
#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "components/io/hosting/VstPlugin.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "tests/hosting/hosting_fixture.h"
#include "tests/vst/packages.h"
#include "tests/wnd/x11_fixture.h"

using namespace hostingtest;

namespace {

struct EditorCalls {
    int opens = 0, closes = 0, idles = 0, tops = 0;
    void* parent = nullptr;
    unsigned long window = 0;  // the editor's own window, made on its own connection
};

// What the test plug-in's editor was asked, read through the library the component loaded.
EditorCalls Calls(const std::string& path)
{
    EditorCalls c;
    if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        typedef void (*Proc)(int*, void**);
        if (auto proc = reinterpret_cast<Proc>(dlsym(library, "TestPluginEditorCalls"))) {
            int calls[5];
            proc(calls, &c.parent);
            c.opens = calls[0], c.closes = calls[1], c.idles = calls[2], c.tops = calls[3];
            c.window = unsigned(calls[4]);
        }
        dlclose(library);
    }
    return c;
}

class HostedEditor : public X11Fixture {
protected:
    // The parent of a window on the server; 0 when the window is not there.
    unsigned long ParentOf(unsigned long window)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!window || !XQueryTree(other, Window(window), &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        return parent;
    }
};

}  // namespace

TEST_F(HostedEditor, OpensInTheComponentsWindowAndIsIdledThenClosed)
{
    InstallFolder folder;
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_EDITOR, "Editor.so"));
    const std::string path = folder.Vst() + "/Editor.so";
    Graph g;
    EditorWindow editor;
    g.synth.m_pEditorWnd = &editor;
    auto* p = g.Make<CInstVSTPlugin>(kVstPluginType);
    ASSERT_TRUE(p->LoadPlugin("Editor.so")) << AllMessages();
    ASSERT_NE(p->m_pEditorDlg, nullptr);
    CDlgVstGui* window = p->m_pEditorDlg.get();
    // Kept loaded after the component goes, to read what its editor was asked last.
    void* keep = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(window->m_bEditorOpen, 1);

    EditorCalls calls = Calls(path);
    EXPECT_EQ(calls.opens, 1);
    EXPECT_EQ(calls.tops, 1);
    EXPECT_EQ(calls.parent, reinterpret_cast<void*>(kv::wnd::NativeId(window->m_hWnd)));
    EXPECT_NE(calls.parent, nullptr);
    // The editor made its window in ours, on its own connection.
    ASSERT_NE(calls.window, 0u) << "the editor's window was not made: our window was not on the server";
    EXPECT_EQ(ParentOf(calls.window), kv::wnd::NativeId(window->m_hWnd));
    EXPECT_EQ(kv::wnd::ForeignXErrors(), 0u);
    // The editor is 320 x 200: so is the window's picture, and the box is 10 units wide.
    CRect client;
    window->GetClientRect(&client);
    EXPECT_EQ(client.Width(), 320);
    EXPECT_EQ(client.Height(), 200);
    EXPECT_EQ(window->m_nEditorWidth, 320);
    EXPECT_EQ(window->m_nEditorHeight, 200);
    EXPECT_EQ(p->m_fBoxWidth, 10.0f);
    EXPECT_EQ(p->m_fBoxHeight, 6.25f);
    EXPECT_TRUE(PumpUntil([&] { return Calls(path).idles >= 2; })) << "the editor is idled while it is open";

    g.module.GetSchematic()->RemoveComponent(p);
    delete p;
    calls = Calls(path);
    EXPECT_EQ(calls.closes, 1);
    dlclose(keep);
    g.synth.m_pEditorWnd = nullptr;
}

namespace {

// The test editor's window: its background, which the server paints as the window shows.
const Gdiplus::ARGB kEditorPaper = 0xFF3366CC;
const Gdiplus::ARGB kFrameGrey = 0xFF808080;

Gdiplus::ARGB PixelOf(Gdiplus::Bitmap* picture, int x, int y)
{
    Gdiplus::Color c;
    if (!picture || picture->GetPixel(x, y, &c) != Gdiplus::Ok) return 0;
    return c.GetValue();
}

// Pixels of the picture's rectangle that have the colour.
int CountOf(Gdiplus::Bitmap* picture, Gdiplus::ARGB colour, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) n += PixelOf(picture, x, y) == colour;
    return n;
}

// A design with a plug-in of the folder (the test editor's) in a window that shows it.
struct EditorDesign {
    explicit EditorDesign(const InstallFolder& folder, const char* file = "Editor.so")
        : path(folder.Vst() + "/" + file)
    {
        g.synth.m_pEditorWnd = &editor;
        p = g.Make<CInstVSTPlugin>(kVstPluginType);
        if (!p->LoadPlugin(file)) ADD_FAILURE() << AllMessages();
        keep = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    ~EditorDesign()
    {
        g.module.GetSchematic()->RemoveComponent(p);
        delete p;
        if (keep) dlclose(keep);
        g.synth.m_pEditorWnd = nullptr;
    }
    CDlgVstGui* Window() const { return p->m_pEditorDlg.get(); }
    Gdiplus::Bitmap* Picture() const { return Window() ? Window()->m_pPicture.get() : nullptr; }

    std::string path;
    Graph g;
    EditorWindow editor;
    CInstVSTPlugin* p = nullptr;
    void* keep = nullptr;
};

}  // namespace

// The picture in the box is the editor's own window as the screen shows it: the whole picture
// has the editor's colour (not the frame's grey, not the parameter list), and so has the box
// where the component draws it.
TEST_F(HostedEditor, TheBoxShowsThePictureOfTheEditorsWindow)
{
    InstallFolder folder;
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_EDITOR, "Editor.so"));
    EditorDesign d(folder);
    ASSERT_NE(d.Window(), nullptr);
    ASSERT_EQ(d.Window()->m_bEditorOpen, 1);
    Gdiplus::Bitmap* picture = d.Picture();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->GetWidth(), 320u);
    ASSERT_EQ(picture->GetHeight(), 200u);
    EXPECT_EQ(CountOf(picture, kEditorPaper, 0, 0, 320, 200), 320 * 200)
        << "at (0, 0): " << std::hex << PixelOf(picture, 0, 0);

    const float zoom = 16.0f;
    Gdiplus::Bitmap canvas(400, 300, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&canvas);
    graphics.Clear(Gdiplus::Color(0xFFFFFFFF));
    d.p->m_x = 2;
    d.p->m_y = 2;
    d.p->Draw(&graphics, zoom, nullptr, nullptr);
    // Inside the frame and the inset, one grid unit in from the box's edges.
    const int left = int((d.p->m_x + 2) * zoom), top = int((d.p->m_y + 2) * zoom);
    const int right = int((d.p->m_x + d.p->m_fBoxWidth) * zoom), bottom = int((d.p->m_y + d.p->m_fBoxHeight) * zoom);
    EXPECT_EQ(CountOf(&canvas, kEditorPaper, left, top, right, bottom), (right - left) * (bottom - top));
    EXPECT_TRUE(SavePng(&canvas, "hosted-editor-box.png"));
}

// A design loaded before a window showed it (as the editor opens a design file): its box shows
// the parameter list. A click on the box opens the editor; the box takes the editor's picture
// and size, and the window is asked to draw it again.
TEST_F(HostedEditor, AClickOnABoxLoadedBeforeAWindowShowedItTakesTheEditorsPicture)
{
    InstallFolder folder;
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_EDITOR, "Editor.so"));
    Graph g;
    auto* p = g.Make<CInstVSTPlugin>(kVstPluginType);
    ASSERT_TRUE(p->LoadPlugin("Editor.so")) << AllMessages();
    Gdiplus::Bitmap canvas(400, 300, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&canvas);
    p->Draw(&graphics, 16.0f, nullptr, nullptr);
    ASSERT_NE(p->m_pEditorDlg->m_pPicture, nullptr);
    EXPECT_EQ(PixelOf(p->m_pEditorDlg->m_pPicture.get(), 300, 200), 0xFFF0F0F0u) << "the parameter list's paper";
    EXPECT_EQ(p->m_fBoxHeight, 7.5f);

    EditorWindow editor;
    g.synth.m_pEditorWnd = &editor;
    CMouseEvent click;
    p->OnMouse(&click);
    EXPECT_EQ(p->m_pEditorDlg->m_bEditorOpen, 1);
    Gdiplus::Bitmap* picture = p->m_pEditorDlg->m_pPicture.get();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(CountOf(picture, kEditorPaper, 0, 0, 320, 200), 320 * 200);
    EXPECT_EQ(p->m_fBoxHeight, 6.25f);
    EXPECT_EQ(editor.repaints, 1) << "the box changed its size: the whole window";

    // A second click: the same size, the box alone.
    p->OnMouse(&click);
    EXPECT_EQ(editor.repaints, 1);
    EXPECT_EQ(editor.redrawn, std::vector<CInstBase*>{p});
    g.module.GetSchematic()->RemoveComponent(p);
    delete p;
    g.synth.m_pEditorWnd = nullptr;
}

// The editor's window cannot be read as the picture is taken: the picture taken before stays
// (the same one, the editor's colour), nothing ends the process. Gone from the server, the
// editor in it is closed; a click on the box opens it again, with a new picture.
TEST_F(HostedEditor, AWindowThatCannotBeReadKeepsThePictureTakenBefore)
{
    InstallFolder folder;
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_EDITOR, "Editor.so"));
    struct Case {
        const char* name;
        std::function<void(Display*, unsigned long, CDlgVstGui*)> vanish;
        bool gone;  // the window no longer exists
    };
    const Case cases[] = {
        {"unmapped by another program", [](Display* x, unsigned long w, CDlgVstGui*) { XUnmapWindow(x, w); }, false},
        {"destroyed by another program", [](Display* x, unsigned long w, CDlgVstGui*) { XDestroyWindow(x, w); }, true},
        {"hidden by us", [](Display*, unsigned long, CDlgVstGui* dlg) { dlg->ShowWindow(SW_HIDE); }, false},
        {"moved off the screen", [](Display*, unsigned long, CDlgVstGui* dlg) { dlg->MoveWindow(-2000, 10, 320, 200); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorDesign d(folder);
        ASSERT_NE(d.Window(), nullptr);
        Gdiplus::Bitmap* before = d.Picture();
        ASSERT_NE(before, nullptr);
        ASSERT_EQ(PixelOf(before, 10, 10), kEditorPaper);
        c.vanish(other, kv::wnd::NativeId(d.Window()->m_hWnd), d.Window());
        XSync(other, False);
        d.Window()->CaptureToBitmap();
        EXPECT_EQ(d.Picture(), before) << "the picture taken before stays";
        EXPECT_EQ(CountOf(before, kEditorPaper, 0, 0, 320, 200), 320 * 200);
        EXPECT_EQ(d.Window()->m_nEditorWidth, 320);
        EXPECT_EQ(d.Window()->m_nEditorHeight, 200);
        if (!c.gone) continue;
        EXPECT_TRUE(PumpUntil([&] { return d.Window()->m_hWnd == nullptr; }));
        EXPECT_EQ(Calls(d.path).closes, 1) << "the editor of a window that went is closed";
        CMouseEvent click;
        d.p->OnMouse(&click);
        EXPECT_EQ(Calls(d.path).opens, 2);
        ASSERT_NE(d.Picture(), nullptr);
        EXPECT_EQ(CountOf(d.Picture(), kEditorPaper, 0, 0, 320, 200), 320 * 200);
    }
}

// Part of the window off the screen: the part on it is the editor's, the rest the frame's grey.
TEST_F(HostedEditor, APictureOfAWindowPartlyOffTheScreenHasTheEditorWhereItShows)
{
    InstallFolder folder;
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_EDITOR, "Editor.so"));
    EditorDesign d(folder);
    ASSERT_NE(d.Window(), nullptr);
    d.Window()->MoveWindow(-100, -50, 320, 200);
    d.Window()->CaptureToBitmap();
    Gdiplus::Bitmap* picture = d.Picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(CountOf(picture, kEditorPaper, 100, 50, 320, 200), 220 * 150);
    EXPECT_EQ(CountOf(picture, kFrameGrey, 0, 0, 100, 200), 100 * 200);
    EXPECT_EQ(CountOf(picture, kFrameGrey, 100, 0, 320, 50), 220 * 50);
}

// An editor that draws after its window showed (on its idle calls): the picture follows it once
// it has drawn, and the component is asked to show it.
TEST_F(HostedEditor, AnEditorThatDrawsLateIsInThePictureOnceItHasDrawn)
{
    InstallFolder folder;
    ASSERT_TRUE(folder.AddVst(KV_TESTPLUGIN_EDITOR, "Editor.so"));
    EditorDesign d(folder);
    ASSERT_NE(d.Picture(), nullptr);
    const unsigned long editorWindow = Calls(d.path).window;
    ASSERT_NE(editorWindow, 0u);
    // What the editor draws late: a red square at (40, 30).
    GC gc = XCreateGC(other, Window(editorWindow), 0, nullptr);
    XSetForeground(other, gc, 0xFF0000);
    XFillRectangle(other, Window(editorWindow), gc, 40, 30, 60, 50);
    XFreeGC(other, gc);
    XSync(other, False);
    EXPECT_TRUE(PumpUntil([&] { return PixelOf(d.Picture(), 60, 50) == 0xFFFF0000; }));
    EXPECT_EQ(CountOf(d.Picture(), 0xFFFF0000, 0, 0, 320, 200), 60 * 50);
}

// A real plug-in's editor (Debian's 3 Band EQ, which draws with OpenGL on a connection of its
// own, on its idle calls): once it has drawn, the picture in the box is the editor, with the
// many colours of its artwork, not one colour of a window nobody drew in, nor the parameter list.
TEST_F(HostedEditor, ARealPluginsEditorIsInThePictureOnceItHasDrawn)
{
    KV_REQUIRE_PLUGIN_FILE("/usr/lib/vst/3BandEQ-vst.so", "dpf-plugins-vst:i386");
    // Mesa's llvmpipe generates code that the user-mode emulation running i386 programs on some
    // machines cannot run (the process dies as the editor opens); softpipe draws the same.
    setenv("GALLIUM_DRIVER", "softpipe", 0);
    InstallFolder folder;
    ASSERT_TRUE(folder.AddVst("/usr/lib/vst/3BandEQ-vst.so", "3BandEQ-vst.so"));
    EditorDesign d(folder, "3BandEQ-vst.so");
    ASSERT_NE(d.Window(), nullptr);
    ASSERT_EQ(d.Window()->m_bEditorOpen, 1);
    CInstVSTPlugin* p = d.p;
    auto colours = [&] {
        Gdiplus::Bitmap* picture = d.Picture();
        std::set<Gdiplus::ARGB> seen;
        for (UINT y = 0; picture && y < picture->GetHeight(); y += 2)
            for (UINT x = 0; x < picture->GetWidth(); x += 2) seen.insert(PixelOf(picture, int(x), int(y)));
        return seen.size();
    };
    EXPECT_TRUE(PumpUntil([&] { return colours() > 100; })) << colours() << " colours";
    Gdiplus::Bitmap* picture = d.Picture();
    ASSERT_NE(picture, nullptr);
    const int area = int(picture->GetWidth() * picture->GetHeight());
    EXPECT_LT(CountOf(picture, kFrameGrey, 0, 0, int(picture->GetWidth()), int(picture->GetHeight())), area / 10);
    EXPECT_LT(CountOf(picture, 0xFFF0F0F0, 0, 0, int(picture->GetWidth()), int(picture->GetHeight())), area / 10);

    // The box as the schematic shows it, kept beside the test to look at.
    const float zoom = 24.0f;
    Gdiplus::Bitmap canvas(int((p->m_fBoxWidth + 4) * zoom), int((p->m_fBoxHeight + 3) * zoom));
    Gdiplus::Graphics graphics(&canvas);
    graphics.Clear(Gdiplus::Color(0xFFFFFFFF));
    p->m_x = 1;
    p->m_y = 1;
    p->Draw(&graphics, zoom, nullptr, nullptr);
    EXPECT_TRUE(SavePng(&canvas, "hosted-3bandeq-box.png"));
}

TEST_F(HostedEditor, AnErrorOfAnotherConnectionIsCountedNotFatal)
{
    // A window made in a parent that does not exist: Xlib's own handler would end the process.
    const unsigned long before = kv::wnd::ForeignXErrors();
    Window made = XCreateSimpleWindow(other, Window(0x7FFFFF0), 0, 0, 10, 10, 0, 0, 0);
    XSync(other, False);
    (void)made;
    EXPECT_GT(kv::wnd::ForeignXErrors(), before);
    // Our own connection goes on serving windows.
    CWnd w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "after", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr));
    EXPECT_NE(kv::wnd::NativeId(w.m_hWnd), 0u);
    w.DestroyWindow();
}
