// A hosted plug-in's own editor on an X server: it opens in the component's window (its native
// window is the editor's parent), the window takes the editor's size, the editor gets its idle
// calls, and it is closed before the plug-in goes.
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
};

// What the test plug-in's editor was asked, read through the library the component loaded.
EditorCalls Calls(const std::string& path)
{
    EditorCalls c;
    if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        typedef void (*Proc)(int*, void**);
        if (auto proc = reinterpret_cast<Proc>(dlsym(library, "TestPluginEditorCalls"))) {
            int calls[4];
            proc(calls, &c.parent);
            c.opens = calls[0], c.closes = calls[1], c.idles = calls[2], c.tops = calls[3];
        }
        dlclose(library);
    }
    return c;
}

class HostedEditor : public X11Fixture {};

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
