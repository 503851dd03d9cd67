// To Child MGUIs, To Parent MGUI and Developer.
#include "components/gui/PanelHierarchy.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/module/Module.h"

namespace {
// Joins the view chains of nested modules without drawn links. Downward, To Child MGUIs hands
// draws, mouse events, hit tests and list requests to output 0 of each doorway its module
// collects. Upward, To Parent MGUI looks for a serving panel above its own module and sends
// redraw, capture and window-area requests through that panel's input 0. Both register with their
// parent module when constructed or inserted and withdraw when removed or destroyed. Developer
// supplies only its name and description here.
CString* Put(CString* result, const char* text) {
    *result = text;
    return result;
}
}  // namespace

// ---------------------------------------------------------------- To Child MGUIs

CInstToChildMGUIs::CInstToChildMGUIs(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {
    if (m_pParent) m_pParent->SetToChildMguis(this);
}

CInstToChildMGUIs::~CInstToChildMGUIs() {
    if (m_pParent) m_pParent->ClearToChildMguis(this);
}

CString* CInstToChildMGUIs::GetName(CString* result) { return Put(result, "To Child MGUIs"); }

CString* CInstToChildMGUIs::GetDescription(CString* result) {
    return Put(result,
               "The Module GUI component will automatically link to child Module GUIs if these are attached to a "
               "From Parent MGUI component. The To Child MGUIs mponent is provided to allow you to control when "
               "those links are establised.\nThis is an advanced component and is not usually needed");
}

void CInstToChildMGUIs::OnInsert() {
    CInstBase::OnInsert();
    // Needed besides the constructor's call: OnRemove withdraws the registration while the object
    // lives on, and a later insert has to restore it.
    if (m_pParent) m_pParent->SetToChildMguis(this);
}

void CInstToChildMGUIs::OnRemove() {
    CInstBase::OnRemove();
    if (m_pParent) m_pParent->ClearToChildMguis(this);
    // Drops the collected pointers, so that after another insert they are gathered anew from the
    // module.
    m_doorways.clear();
}

const std::vector<CInstBase*>& CInstToChildMGUIs::Doorways() {
    // Collected at first use and then reused. An empty result is not remembered: the module is
    // asked again on the next call, so children that appear later are found. The pointers are
    // borrowed, not owned.
    if (m_doorways.empty() && m_pParent) {
        CPtrArray found;
        m_pParent->CollectChildMguis(&found);
        for (int i = 0; i < found.GetSize(); i++) m_doorways.push_back(static_cast<CInstBase*>(found.GetAt(i)));
    }
    return m_doorways;
}

void CInstToChildMGUIs::L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int,
                                 CInstBase* item, CAreaF* viewArea) {
    // Works on a copy, as do the other passes below. If a call down a doorway leads to OnRemove,
    // m_doorways is cleared, which would invalidate a loop running over the member itself.
    const std::vector<CInstBase*> doorways(Doorways());
    // Origin and scale go on unchanged, so the children draw in the same frame as this component.
    for (CInstBase* d : doorways) d->GetOutput(0)->L2R_Draw(id, g, originX, originY, scale, item, viewArea);
}

void CInstToChildMGUIs::L2R_MouseEvent(int id, CMouseEvent* event, int) {
    // Every child panel gets the event: a handled record stops only inside one doorway.
    const std::vector<CInstBase*> doorways(Doorways());
    // Runs backwards, against the drawing order: the panel drawn last lies on top and hears the
    // event first.
    for (auto it = doorways.rbegin(); it != doorways.rend(); ++it) (*it)->GetOutput(0)->L2R_MouseEvent(id, event);
}

bool CInstToChildMGUIs::L2R_MouseHitTest(int edit, int id, float x, float y, int) {
    const std::vector<CInstBase*> doorways(Doorways());
    // Stops at the first hit. The answer is only yes or no, so the direction of the loop does not
    // matter here.
    for (CInstBase* d : doorways)
        if (d->GetOutput(0)->L2R_MouseHitTest(edit, id, x, y)) return true;
    return false;
}

void CInstToChildMGUIs::L2R_GetGuiInsts(int id, CPtrArray* list, int) {
    const std::vector<CInstBase*> doorways(Doorways());
    // All doorways add to the same list under the same id.
    for (CInstBase* d : doorways) d->GetOutput(0)->L2R_GetGuiInsts(id, list);
}

// ---------------------------------------------------------------- To Parent MGUI

CInstToParentMGUI::CInstToParentMGUI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {
    // The module has a single slot for this component, and the newest one constructed or inserted
    // takes it.
    if (m_pParent) m_pParent->m_pToParentMgui = this;
}

CInstToParentMGUI::~CInstToParentMGUI() {
    // Clears the slot only while it still points here, so removing an older component does not
    // unhook a newer one.
    if (m_pParent && m_pParent->m_pToParentMgui == this) m_pParent->m_pToParentMgui = nullptr;
}

CString* CInstToParentMGUI::GetName(CString* result) { return Put(result, "To Parent MGUI"); }

CString* CInstToParentMGUI::GetDescription(CString* result) {
    return Put(result,
               "Attach this to the View Input input of a Module GUI component if you want to automatically link to "
               "the next Module GUI above it in the schematic hierarchy without having to create any links.\nThis "
               "can be useful when you have many modules that make up your synth and you want to avoid cluttering "
               "your schematic by linking the front panel MGUI to every module.");
}

void CInstToParentMGUI::OnInsert() {
    CInstBase::OnInsert();
    if (m_pParent) m_pParent->m_pToParentMgui = this;
}

void CInstToParentMGUI::OnRemove() {
    CInstBase::OnRemove();
    if (m_pParent && m_pParent->m_pToParentMgui == this) m_pParent->m_pToParentMgui = nullptr;
}

CInstBase* CInstToParentMGUI::ServingPanel() {
    // The search starts in the module around this component's own, which keeps the panels of its
    // own module from being the starting point. A component without a parent, or whose module has
    // no parent, has no serving panel, and the requests below then do nothing.
    if (!m_pParent || !m_pParent->m_pParent) return nullptr;
    return m_pParent->m_pParent->FindPropertiesTargetUp();
}

void CInstToParentMGUI::R2L_Redraw(int id, int) {
    // Looks the panel up for each request instead of storing it, so no pointer can go stale when
    // the modules above change. The request leaves through the panel's input 0 and does not pass
    // through the panel's own R2L_Redraw.
    if (CInstBase* target = ServingPanel()) target->GetInput(0)->R2L_Redraw(id);
}

void CInstToParentMGUI::R2L_RedrawRegion(int id, Gdiplus::Region* region, int) {
    if (CInstBase* target = ServingPanel()) target->GetInput(0)->R2L_RedrawRegion(id, region);
}

void CInstToParentMGUI::R2L_SetCapture(int id, CLink*, int) {
    // The link the request came up through is not handed on; the panel's input makes the request
    // on its own side.
    if (CInstBase* target = ServingPanel()) target->GetInput(0)->R2L_SetCapture(id);
}

bool CInstToParentMGUI::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    CInstBase* target = ServingPanel();
    // Without a serving panel the answer is false and the four outputs are left untouched, so
    // callers must test the result before using them.
    return target && target->GetInput(0)->R2L_GetWndArea(id, x, y, w, h);
}

// ---------------------------------------------------------------- Developer

CString* CInstDeveloper::GetName(CString* result) { return Put(result, "Developer"); }

CString* CInstDeveloper::GetDescription(CString* result) {
    return Put(result, "Place inside a module to make it only show in developer mode");
}
