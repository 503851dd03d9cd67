// The editor tests' design and window.
#include "tests/editor/editor_fixture.h"
#include <cstdlib>
#include "editor/LinkRef.h"
#include "engine/ComponentRoles.h"
#include "engine/Factory.h"
#include "engine/Wireless.h"
#include "engine/module/Module.h"
#include "engine/module/PanelWiring.h"
#include "engine/Synth.h"
#include "platform/mfc/file.h"

namespace edtest {

namespace {
// The settings come from an empty folder, so every setting has its default.
struct Environment {
    // Runs before main, ahead of any test. The last argument, 0, keeps a value that is already
    // set, so a static object that sets the variable with 1, as the export tests do, wins
    // whichever of the two runs first.
    Environment() { setenv("KORVALUMEN_CONFIG_DIR", "/nonexistent/kv-editor-tests", 0); }
} g_environment;
}  // namespace

// Saves a component into memory, so that two states can be compared byte for byte.
Bytes SaveBytes(CInstBase* comp) {
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store, 4096);
        comp->Save(ar);
        // The archive buffers its writes, so it must be closed before the file's data and length
        // are read.
        ar.Close();
    }
    const BYTE* data = file.GetData();
    // Copied, as the memory belongs to the file and goes with it.
    return Bytes(data, data + file.GetLength());
}

// The module is created first, filled from the file, and put into the top module only once the
// whole record has been read.
CInstCustom* LoadDesignFile(CSynth* synth, const std::string& path) {
    CFile in;
    if (!in.Open(path.c_str(), CFile::modeRead)) return nullptr;
    CInstCustom* m = static_cast<CInstCustom*>(CreateComponent(synth, synth->m_pRootModule, 1, 10, 10));
    try {
        CArchive ar(&in, CArchive::load, 4096);
        WORD type;
        // The record opens with its type. The module already exists, so the type is read only to
        // bring the archive to the module's own data.
        ar >> type;
        m->Load(ar, GetFileVersion());
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        // The module is in no schematic yet, so deleting it is all the clearing up a failed read
        // needs.
        delete m;
        return nullptr;
    }
    synth->m_pRootModule->GetSchematic()->AddComponent(m);
    // Comes last, when the module has its contents and its place in the top module.
    m->AfterLoad();
    return m;
}

// The order matters: the headless back end before any window, the engine and its current module
// before the window that shows them. An ASSERT that fails here leaves the later pointers null.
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
    // Points into the window, so it is valid only as long as m_wnd.
    m_mod = &m_wnd->GetModifier();
    kv::wnd::Pump();
}

// The window goes first, because its history may hold actions that refer to the engine's
// components. The design goes with the engine. Deleting null is harmless if SetUp stopped early.
void EditorTest::TearDown() {
    delete m_wnd;
    m_wnd = nullptr;
    delete m_synth;
    m_synth = nullptr;
    kv::MessageSink::SetQuiet(false);
}

CInstBase* AddComponentTo(CInstCustom* module, short typeId, int gx, int gy) {
    // Creating a component does not place it in the module's list; AddComponent does, and from
    // then on the module owns it.
    CInstBase* c = CreateComponent(module->m_pSynth, module, typeId, gx, gy);
    if (c) {
        module->GetSchematic()->AddComponent(c);
        module->UpdateBoxSize();
    }
    return c;
}

CLink* LinkComponents(CInstBase* from, int out, CInstBase* to, int in) {
    // CreateLink counts a component's connectors inputs first, so the output number is shifted by
    // the input count: output 0 of a Float Add, with two inputs, is connector 2.
    return CItemRef(from).CreateLink(from->GetInputCount() + out, CItemRef(to), in, true, -1, -1);
}

namespace {
// The first three are component types; kViewCode is a connector type, for SetOutputType.
enum : short { kModuleGui = 16, kWirelessIn = 402, kFilledRoundRect = 53, kViewCode = 7 };

CInstBase* AddText(CInstCustom* m, const char* text, int gx, int gy) {
    CInstBase* s = AddComponentTo(m, kString, gx, gy);
    CStringArray values;
    values.Add(text);
    s->SetValueStrings(values);
    return s;
}

// A sub-module of the panel module whose panel, a red rectangle, stands at (px, py).
CInstBase* AddPanelChild(CInstCustom* panel, const char* caption, int gx, int gy, float px, float py) {
    // Builds the chain receiver, Module GUI, rectangle, with two texts feeding the rectangle's
    // area and colour. It returns the Module GUI, from which the sub-module is reached by
    // m_pParent.
    CInstCustom* c = static_cast<CInstCustom*>(AddComponentTo(panel, kModule, gx, gy));
    c->m_caption = caption;
    auto* rx = dynamic_cast<CInstWirelessInput*>(AddComponentTo(c, kWirelessIn, 2, 2));
    rx->SetOutputType(0, kViewCode);
    CInstBase* gui = AddComponentTo(c, kModuleGui, 6, 2);
    LinkComponents(rx, 0, gui, 0);
    CInstBase* face = AddComponentTo(c, kFilledRoundRect, 12, 2);
    LinkComponents(gui, 0, face, 0);
    LinkComponents(AddText(c, "0,0,4,2", 12, 8), 0, face, 1);
    LinkComponents(AddText(c, "(255:200:60:60)", 12, 12), 0, face, 2);
    c->SetSize(10, 6);
    RoleOf<CModulePanel>(gui)->SetOrigin(px, py);
    return gui;
}
}  // namespace

PanelModule AddPanelModule(CInstCustom* parent, int gx, int gy) {
    PanelModule p;
    p.module = static_cast<CInstCustom*>(AddComponentTo(parent, kModule, gx, gy));
    p.module->m_caption = "panel";
    // Makes the panel's own wiring, whose transmitter is used below to order the receivers.
    p.module->EnableFrontWiring();
    p.module->SetSize(30, 16);
    p.items[0] = AddPanelChild(p.module, "one", 2, 2, 2, 2);
    p.items[1] = AddPanelChild(p.module, "two", 10, 20, 10, 4);
    // Done once both sub-modules are in place, so that their receivers are found and joined to the
    // transmitter.
    p.module->m_pSynth->RelinkWirelessAll();
    // "one" lies below "two".
    CInstWirelessOutput* tx = p.module->m_pFrontWiring->m_pTransmitter;
    // Loops over a copy, since MoveReceiver changes the list itself. Place 0 is the bottom of the
    // stack.
    for (CInstWirelessInput* rx : std::vector<CInstWirelessInput*>(tx->m_receivers))
        if (rx->m_pParent == p.items[0]->m_pParent) tx->MoveReceiver(rx, 0);
    return p;
}

// Needs neither the window nor a current module, so SetUp can use it to make the design itself.
CInstBase* EditorTest::AddTo(CInstCustom* module, short typeId, int gx, int gy) {
    return AddComponentTo(module, typeId, gx, gy);
}

CInstBase* EditorTest::Add(short typeId, int gx, int gy) {
    // Follows the module shown: after EnterModule, new components go into the entered module.
    return AddTo(m_synth->m_pCurrentModule, typeId, gx, gy);
}

CLink* EditorTest::Link(CInstBase* from, int out, CInstBase* to, int in) { return LinkComponents(from, out, to, in); }

CPoint EditorTest::At(float gx, float gy) const {
    const float z = m_mod->GetZoom();
    // Grid times zoom gives plane pixels, so square 4 at zoom 8 is 32; PlaneToClient then allows
    // for the scrolled origin.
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

// Without an argument it counts in the module shown. Links inside nested modules are left out.
int EditorTest::LinkCount(CInstCustom* m) const {
    return (m ? m : m_synth->m_pCurrentModule)->GetSchematic()->GetLinkCount();
}

std::vector<std::string> EditorTest::History() const {
    std::vector<std::string> names;
    for (CEditorAction* a : m_wnd->GetHistory().GetDone()) names.push_back(a->GetName());
    return names;
}

// Replaces the selection and keeps the order given, which tests use to match copies with
// originals.
void EditorTest::Select(std::initializer_list<CInstBase*> items) {
    m_mod->ClearSelection(false);
    for (CInstBase* c : items) m_mod->SelectItem(CItemRef(c), true);
}

void EditorTest::UndoAll() {
    const auto& done = m_wnd->GetHistory().GetDone();
    // Nothing is taken off the list here, so the actions still stand in it as done.
    for (auto it = done.rbegin(); it != done.rend(); ++it) (*it)->Undo();
}

void EditorTest::Drag(CPoint from, CPoint to, int steps) {
    Headless::Advance(1000);
    Headless::MouseMove(H(), from.x, from.y);
    Headless::MouseDown(H(), 0, from.x, from.y);
    // Multiplying before dividing keeps the steps even and ends exactly on the target: from 10 to
    // 21 in 4 steps gives 12, 15, 18, 21.
    for (int i = 1; i <= steps; i++)
        Headless::MouseMove(H(), from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    Headless::MouseUp(H(), 0, to.x, to.y);
}

}  // namespace edtest
