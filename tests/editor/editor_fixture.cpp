// The editor tests' design and window.
#include "tests/editor/editor_fixture.h"
#include <cstdlib>
#include "editor/LinkRef.h"
#include "engine/Factory.h"
#include "engine/module/Module.h"
#include "engine/Synth.h"
#include "platform/mfc/file.h"

namespace edtest {

namespace {
// The settings come from an empty folder, so every setting has its default.
struct Environment {
    Environment() { setenv("KORVALUMEN_CONFIG_DIR", "/nonexistent/kv-editor-tests", 0); }
} g_environment;
}  // namespace

Bytes SaveBytes(CInstBase* comp) {
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store, 4096);
        comp->Save(ar);
        ar.Close();
    }
    const BYTE* data = file.GetData();
    return Bytes(data, data + file.GetLength());
}

CInstCustom* LoadDesignFile(CSynth* synth, const std::string& path) {
    CFile in;
    if (!in.Open(path.c_str(), CFile::modeRead)) return nullptr;
    CInstCustom* m = static_cast<CInstCustom*>(CreateComponent(synth, synth->m_pRootModule, 1, 10, 10));
    try {
        CArchive ar(&in, CArchive::load, 4096);
        WORD type;
        ar >> type;
        m->Load(ar, GetFileVersion());
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        delete m;
        return nullptr;
    }
    synth->m_pRootModule->GetSchematic()->AddComponent(m);
    m->AfterLoad();
    return m;
}

void EditorTest::SetUp() {
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    kv::wnd::Init(kv::wnd::BackendKind::Headless);
    Headless::Reset();
    m_synth = new CSynth();
    m_design = static_cast<CInstCustom*>(AddTo(m_synth->m_pRootModule, kModule, 10, 10));
    ASSERT_NE(m_design, nullptr);
    m_design->m_caption = "design";
    m_synth->SetCurrentModule(m_design, nullptr, 0, 0, m_design->GetZoom());
    m_wnd = new CSchematicWnd();
    ASSERT_TRUE(m_wnd->CreateEx(0, nullptr, "Window name", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr));
    m_wnd->SetSynth(m_synth);
    m_mod = &m_wnd->GetModifier();
    kv::wnd::Pump();
}

void EditorTest::TearDown() {
    delete m_wnd;
    m_wnd = nullptr;
    delete m_synth;
    m_synth = nullptr;
    kv::MessageSink::SetQuiet(false);
}

CInstBase* EditorTest::AddTo(CInstCustom* module, short typeId, int gx, int gy) {
    CInstBase* c = CreateComponent(module->m_pSynth, module, typeId, gx, gy);
    if (c) {
        module->GetSchematic()->AddComponent(c);
        module->UpdateBoxSize();
    }
    return c;
}

CInstBase* EditorTest::Add(short typeId, int gx, int gy) {
    return AddTo(m_synth->m_pCurrentModule, typeId, gx, gy);
}

CLink* EditorTest::Link(CInstBase* from, int out, CInstBase* to, int in) {
    return CItemRef(from).CreateLink(from->GetInputCount() + out, CItemRef(to), in, true, -1, -1);
}

CPoint EditorTest::At(float gx, float gy) const {
    const float z = m_mod->GetZoom();
    Gdiplus::PointF p = m_mod->PlaneToClient(Gdiplus::PointF(gx * z, gy * z));
    return CPoint(int(p.X), int(p.Y));
}

CPoint EditorTest::ConnectorPoint(CInstBase* comp, int index) const {
    Gdiplus::PointF c = m_mod->PlaneToClient(CItemRef(comp).GetConnectorCentre(index, m_mod->GetZoom()));
    return CPoint(int(c.X), int(c.Y));
}

CPoint EditorTest::Centre(CInstBase* comp) const {
    Gdiplus::RectF r = m_mod->PlaneToClientRect(CItemRef(comp).GetRect(m_mod->GetZoom()));
    return CPoint(int(r.X + r.Width / 2), int(r.Y + r.Height / 2));
}

int EditorTest::LinkCount(CInstCustom* m) const {
    return (m ? m : m_synth->m_pCurrentModule)->GetSchematic()->GetLinkCount();
}

std::vector<std::string> EditorTest::History() const {
    std::vector<std::string> names;
    for (CEditorAction* a : m_wnd->GetHistory().GetDone()) names.push_back(a->GetName());
    return names;
}

void EditorTest::Select(std::initializer_list<CInstBase*> items) {
    m_mod->ClearSelection(false);
    for (CInstBase* c : items) m_mod->SelectItem(CItemRef(c), true);
}

void EditorTest::UndoAll() {
    const auto& done = m_wnd->GetHistory().GetDone();
    for (auto it = done.rbegin(); it != done.rend(); ++it) (*it)->Undo();
}

void EditorTest::Drag(CPoint from, CPoint to, int steps) {
    Headless::Advance(1000);
    Headless::MouseMove(H(), from.x, from.y);
    Headless::MouseDown(H(), 0, from.x, from.y);
    for (int i = 1; i <= steps; i++)
        Headless::MouseMove(H(), from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    Headless::MouseUp(H(), 0, to.x, to.y);
}

}  // namespace edtest
