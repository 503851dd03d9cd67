// A hosted plug-in's own editor on an X server: it opens in the component's window (its native
// window is the editor's parent, on the server before the editor makes its own window on a
// connection of its own), the window takes the editor's size, the editor gets its idle calls, and
// it is closed before the plug-in goes. An X error of another connection never ends the process.
#include <dlfcn.h>

#include "components/io/hosting/VstPlugin.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "tests/hosting/hosting_fixture.h"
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
