// Module panels: the panel list with its active and open properties panel, switching the
// body between them with an animated resize, the two panel wiring records, and the searches
// the panel components and the editor make through the module hierarchy.
#include <algorithm>
#include <cmath>
#include "catalogue/Symbol.h"
#include "engine/AppSettings.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/EditorWindow.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/Wireless.h"
#include "engine/module/EmbeddedModule.h"
#include "engine/module/Module.h"
#include "engine/module/PanelWiring.h"

namespace {
// The first four are component type ids handed to CreateComponent. kModuleGuiType also identifies
// a front panel when the component has no CModulePanel role, see IsFrontPanel.
const short kModuleGuiType = 16;
const short kPropertiesGuiType = 400;
const short kWirelessOutputType = 401;
const short kWirelessInputType = 402;
// The connector type set on the wireless end of each wiring link, so every pin joined to a
// wiring's panel through a wireless component carries the same type.
const int kViewCode = 7;

// Turns a null component into an exception, so the wiring constructors need only one catch block
// to undo a half-built record.
CInstBase* Make(CInstCustom* module, short typeId) {
    CInstBase* c = CreateComponent(module->m_pSynth, module, typeId, 0, 0);
    if (!c) AfxThrowInvalidArgException();
    return c;
}

// A new link owned by the module, its output end attached first.
CLink* Join(CInstCustom* module, CConnOut* out, CConnIn* in) {
    CLink* link = new CLink(module);
    link->SetOutConn(out);
    link->SetInConn(in);
    return link;
}

// A link put back into its connectors stays out of the module's schematic.
void Reattach(CLink* link, CInstCustom* module) {
    link->Reattach();
    if (CSchematic* s = module->GetSchematic()) s->RemoveLink(link);
}

// Takes the pointer by reference and nulls it, which lets Destroy run a second time on the same
// record without touching freed links.
void DetachAndDelete(CLink*& link) {
    if (!link) return;
    link->Detach(false);
    delete link;
    link = nullptr;
}
}  // namespace

// ---------------------------------------------------------------- wiring records

CPanelWiring::~CPanelWiring() { Destroy(); }

// Links go before the components, because they are still attached to connectors that the panel,
// receiver and transmitter own. Every pointer is nulled, since a failed constructor calls this and
// the base destructor then calls it again.
void CPanelWiring::Destroy() {
    DetachAndDelete(m_pLinkIn);
    DetachAndDelete(m_pLinkOut);
    delete m_pGui;
    m_pGui = nullptr;
    delete m_pReceiver;
    m_pReceiver = nullptr;
    delete m_pTransmitter;
    m_pTransmitter = nullptr;
}

// Takes the wiring out of use but keeps its objects, so the panel's settings survive until Insert.
// The receiver and the input link are tested because a properties wiring has neither; the panel,
// transmitter and output link must exist.
void CPanelWiring::Remove() {
    m_pGui->OnRemove();
    if (m_pReceiver) m_pReceiver->OnRemove();
    m_pTransmitter->OnRemove();
    if (m_pLinkIn) m_pLinkIn->Detach(true);
    m_pLinkOut->Detach(true);
    m_enabled = 0;
}

// The reverse of Remove: the components are inserted first, then the links are put back between
// their connectors.
void CPanelWiring::Insert() {
    m_pGui->OnInsert();
    if (m_pReceiver) m_pReceiver->OnInsert();
    m_pTransmitter->OnInsert();
    if (m_pLinkIn) Reattach(m_pLinkIn, m_pModule);
    Reattach(m_pLinkOut, m_pModule);
    m_enabled = 1;
}

// Acts only on a real change, so OnInsert and OnRemove are not run twice in a row. The suspension
// mark is cleared even without a change: a suspended wiring that is explicitly disabled will not
// be brought back by RemovePanel.
void CPanelWiring::SetEnabled(bool enabled) {
    if (enabled != (m_enabled != 0)) {
        if (enabled)
            Insert();
        else
            Remove();
    }
    m_suspended = 0;
}

// Disables the wiring but marks it for RemovePanel to restore. A wiring that was already off gets
// no mark and therefore stays off. The mark is set last, after Remove has cleared m_enabled.
void CPanelWiring::Suspend() {
    if (!m_enabled) return;
    Remove();
    m_suspended = 1;
}

// Builds the chain receiver, panel, transmitter: the wireless input feeds input 0 of the panel,
// and output 0 of the panel feeds the wireless output.
CFrontPanelWiring::CFrontPanelWiring(CInstCustom* module, bool enabled) : CPanelWiring(module) {
    try {
        m_pGui = Make(module, kModuleGuiType);
        m_pReceiver = dynamic_cast<CInstWirelessInput*>(Make(module, kWirelessInputType));
        if (!m_pReceiver) AfxThrowInvalidArgException();
        m_pTransmitter = dynamic_cast<CInstWirelessOutput*>(Make(module, kWirelessOutputType));
        if (!m_pTransmitter) AfxThrowInvalidArgException();
        m_pLinkIn = Join(module, m_pReceiver->GetOutput(0), m_pGui->GetInput(0));
        m_pLinkOut = Join(module, m_pGui->GetOutput(0), m_pTransmitter->GetInput(0));
        m_pTransmitter->SetInputType(0, kViewCode);
        m_pReceiver->SetOutputType(0, kViewCode);
    } catch (...) {
        // The derived destructor does not run for a constructor that throws, so the parts made so
        // far are released here before the exception goes on to the caller.
        Destroy();
        throw;
    }
    // The record is built connected, so it counts as enabled first. With m_enabled still 0,
    // SetEnabled(false) would see no change and leave the links attached.
    m_enabled = 1;
    if (!enabled) SetEnabled(false);
}

void CFrontPanelWiring::Save(CArchive& ar) {
    m_pGui->SaveData(ar);
    ar << m_pReceiver->m_order;
}

// Must read in the order Save writes: the panel's data, then the receiver's order. Records up to
// version 60 hold no order, and the receiver keeps the one it has.
void CFrontPanelWiring::Load(CArchive& ar, short version) {
    m_pGui->LoadData(ar, version);
    if (version > 60) ar >> m_pReceiver->m_order;
}

// Builds only the sending half, panel to transmitter. The receiver and input link stay unset,
// which is why the shared methods test for them.
CPropertiesWiring::CPropertiesWiring(CInstCustom* module, bool enabled) : CPanelWiring(module) {
    try {
        m_pGui = Make(module, kPropertiesGuiType);
        m_pTransmitter = dynamic_cast<CInstWirelessOutput*>(Make(module, kWirelessOutputType));
        if (!m_pTransmitter) AfxThrowInvalidArgException();
        m_pLinkOut = Join(module, m_pGui->GetOutput(0), m_pTransmitter->GetInput(0));
        m_pTransmitter->SetInputType(0, kViewCode);
        m_pTransmitter->m_caption = "Properties";
    } catch (...) {
        Destroy();
        throw;
    }
    m_enabled = 1;
    if (!enabled) SetEnabled(false);
}

void CPropertiesWiring::Save(CArchive& ar) { m_pGui->SaveData(ar); }

void CPropertiesWiring::Load(CArchive& ar, short version) { m_pGui->LoadData(ar, version); }

// ---------------------------------------------------------------- panel list

CModulePanel* CInstCustom::PanelOf(CInstBase* panel) { return RoleOf<CModulePanel>(panel); }

// The panel's own role decides; the type id is used only for a component without that role. Null
// answers false, so callers looking for a properties panel must rule out null themselves, as the
// loops below do.
bool CInstCustom::IsFrontPanel(CInstBase* panel) {
    if (!panel) return false;
    if (CModulePanel* p = PanelOf(panel)) return !p->IsPropertiesPanel();
    return panel->GetTypeId() == kModuleGuiType;
}

CInstBase* CInstCustom::FindFrontPanel() const {
    for (int i = 0; i < m_panels.GetSize(); i++) {
        CInstBase* p = static_cast<CInstBase*>(m_panels.GetAt(i));
        if (IsFrontPanel(p)) return p;
    }
    return nullptr;
}

CInstBase* CInstCustom::FindPropertiesPanel() const {
    for (int i = 0; i < m_panels.GetSize(); i++) {
        CInstBase* p = static_cast<CInstBase*>(m_panels.GetAt(i));
        if (p && !IsFrontPanel(p)) return p;
    }
    return nullptr;
}

int CInstCustom::CountPropertiesPanels() const {
    int n = 0;
    for (int i = 0; i < m_panels.GetSize(); i++) {
        CInstBase* p = static_cast<CInstBase*>(m_panels.GetAt(i));
        if (p && !IsFrontPanel(p)) n++;
    }
    return n;
}

// Null clears both the active and the open panel but leaves the list alone. Otherwise the implicit
// panel of the other kind is suspended before the new one is listed, since a wiring is not meant
// to stand beside a real panel of the other kind.
void CInstCustom::AddPanel(CInstBase* panel) {
    if (!panel) {
        m_pPanel = nullptr;
        m_pOpenProps = nullptr;
        UpdateBoxSize();
        return;
    }
    const bool front = IsFrontPanel(panel);
    if (!front && m_pFrontWiring && m_pFrontWiring->m_enabled) m_pFrontWiring->Suspend();
    if (front && m_pPropsWiring && m_pPropsWiring->m_enabled) m_pPropsWiring->Suspend();
    m_panels.Add(panel);
    // A front panel does not displace a panel that is already active; it is only listed. A
    // properties panel always becomes both the active and the open one.
    if (front && m_pPanel) return;
    m_pPanel = panel;
    if (!front) m_pOpenProps = panel;
    if (CModulePanel* p = PanelOf(m_pPanel)) p->FitViewToModule();
    UpdateBoxSize();
}

void CInstCustom::RemovePanel(CInstBase* panel) {
    const bool front = IsFrontPanel(panel);
    // A suspended wiring comes back when a panel of the kind that displaced it leaves: a
    // properties panel for the front wiring, a front panel for the properties wiring.
    if (m_pFrontWiring && panel != m_pFrontWiring->m_pGui && !front && m_pFrontWiring->m_suspended)
        m_pFrontWiring->SetEnabled(true);
    if (m_pPropsWiring && panel != m_pPropsWiring->m_pGui && front && m_pPropsWiring->m_suspended)
        m_pPropsWiring->SetEnabled(true);
    if (panel == m_pPanel) m_pPanel = nullptr;
    // Runs from the end so that RemoveAt does not shift an unvisited entry past the index, and
    // removes every entry for this panel.
    for (int i = int(m_panels.GetSize()) - 1; i >= 0; i--)
        if (m_panels.GetAt(i) == panel) m_panels.RemoveAt(i);
    if (panel == m_pOpenProps)
        m_pOpenProps = nullptr;
    else
        m_pPanel = m_pOpenProps;
}

// Edge i is bit i of the panel's flags, for i from 0 to 3. With flags 5, edges 0 and 2 are
// attached and edges 1 and 3 are not.
bool CInstCustom::IsPanelEdgeAttached(int i) {
    CModulePanel* p = PanelOf(m_pPanel);
    if (!p || i < 0 || i > 3) return false;
    return ((p->GetEdgeFlags() >> i) & 1) != 0;
}

bool CInstCustom::IsPropertiesPanelVisible() const {
    CModulePanel* p = PanelOf(FindPropertiesPanel());
    return p && p->GetVisible() != 0;
}

void CInstCustom::TogglePropertiesPanelVisible() {
    if (CModulePanel* p = PanelOf(FindPropertiesPanel())) p->SetVisible(p->GetVisible() ? 0 : 1);
}

void CInstCustom::RefreshPanelLayout() {
    if (CModulePanel* p = PanelOf(m_pPanel)) p->FitViewToModule();
    UpdateBoxSize();
}

// ---------------------------------------------------------------- switching the body

void CInstCustom::SwitchPanel() {
    m_toggleFlags &= BYTE(~1);
    // From a front panel the body goes to the open properties panel, which may be null and then
    // leaves no active panel. From anything else it goes to the first front panel.
    CInstBase* target = IsFrontPanel(m_pPanel) ? m_pOpenProps : FindFrontPanel();
    AnimatePanel(target, true);
}

// Opens the first properties panel when a front panel or nothing is active. When a properties
// panel is active the target stays null, so it closes and the module falls back to its own box.
void CInstCustom::ToggleProperties() {
    CInstBase* target = nullptr;
    if (!m_pPanel || IsFrontPanel(m_pPanel)) target = FindPropertiesPanel();
    m_pOpenProps = target;
    AnimatePanel(target, false);
}

namespace {
// One step that never passes the goal, so the animation loops end exactly on it: from 10 to 13 by
// 5 gives 13, from 10 to 2 by 5 gives 5.
int Toward(int from, int to, int step) {
    if (from < to) return std::min(to, from + step);
    return std::max(to, from - step);
}

// Grows rectangle a, held as left, top, right, bottom, until it also covers b.
void Union(int* a, const int* b) {
    a[0] = std::min(a[0], b[0]);
    a[1] = std::min(a[1], b[1]);
    a[2] = std::max(a[2], b[2]);
    a[3] = std::max(a[3], b[3]);
}
}  // namespace

// Makes target the active panel; with an engine and "Animate modules" on the box grows or
// shrinks to the target's size in steps, width first, repainting each step at once.
void CInstCustom::AnimatePanel(CInstBase* target, bool switching) {
    CAppSettings* settings = GetAppSettings();
    CModulePanel* t = PanelOf(target);
    if (m_pSynth && settings->m_bAnimateModules) {
        const float parentZoom = m_pParent ? m_pParent->m_zoom : m_zoom;
        const int z2 = int(parentZoom * 0.5f);
        CAreaF kept;
        if (t) kept = t->GetViewArea();
        // The starting size and the old selection rectangle must be read before m_pPanel changes,
        // because they describe the body as it is still drawn.
        int a = GetBoxWidth(), b = GetBoxHeight();
        CEditorWindow* wnd = m_pSynth->m_pEditorWnd;
        int prev[4] = {0, 0, 0, 0};
        if (wnd) wnd->SelectionRect(prev);
        m_pPanel = target;
        const int c = t ? t->GetModuleWidth() : m_boxWidth;
        const int e = t ? t->GetModuleHeight() : m_boxHeight;
        // A speed of 0 or below would never reach the target: every step moves a square.
        int speed = settings->m_nModuleAnimationSpeed;
        if (speed < 1) speed = 1;
        // A step is 0.25 percent of the larger area, at least 1, times the speed. Going from 20 by
        // 10 to 60 by 50 at speed 2, the larger area is 3000, which gives 7.5, cut to 7, so 14
        // squares a step; the width runs 20, 34, 48, 60.
        const int step = std::max(1, int(float(std::max(a * b, c * e)) * 0.0025f)) * speed;
        int client[4] = {0, 0, 0, 0};
        if (wnd) wnd->ClientRect(client);

        // Sets the size of this step. The view area read before the first resize is written back
        // each time, so the animation changes only the size. Without a target panel the module's
        // own box is resized and ends at the size it had before.
        auto apply = [&] {
            if (t) {
                t->SetModuleSize(a, b);
                t->SetViewArea(kept.x, kept.y, kept.width, kept.height, 0);
            } else {
                m_boxWidth = a;
                m_boxHeight = b;
            }
        };
        // Repaints the previous and the new rectangle together, so the strip given up by a
        // shrinking module is redrawn too, with half a square of the parent's zoom as margin.
        auto repaint = [&] {
            if (t) t->FitViewToModule();
            UpdateBoxSize();
            if (!wnd) return;
            int now[4];
            wnd->SelectionRect(now);
            int area[4] = {prev[0], prev[1], prev[2], prev[3]};
            Union(area, now);
            area[0] -= z2, area[1] -= z2, area[2] += z2, area[3] += z2;
            wnd->RepaintClientRect(area);
            for (int k = 0; k < 4; k++) prev[k] = now[k];
        };
        // Moves the module back into the window, or back by the squares it was moved.
        auto shift = [&](bool horizontal) {
            // Only SwitchPanel moves the module; ToggleProperties resizes it in place.
            if (!switching || !wnd) return;
            BYTE& shifted = horizontal ? m_shiftX : m_shiftY;
            if (IsFrontPanel(target)) {
                int now[4];
                wnd->SelectionRect(now);
                const int d = horizontal ? now[2] - client[2] : now[3] - client[3];
                if (d > 0) {
                    // Converts the overhang from pixels to squares, the added 1 covering a partly
                    // hidden square: 50 pixels at zoom 20 give 3.5, cut to 3 squares, or 60
                    // pixels. The count is kept so that switching back can undo the move.
                    const int squares = int(float(d) / parentZoom + 1.0f);
                    OffsetPosition(horizontal ? -squares : 0, horizontal ? 0 : -squares, 1);
                    shifted = BYTE(shifted + squares);
                }
            } else if (shifted != 0) {
                const int squares = std::min(step, int(shifted));
                OffsetPosition(horizontal ? squares : 0, horizontal ? 0 : squares, 1);
                shifted = BYTE(shifted - squares);
            }
        };
        // Ends because step is at least 1 and Toward stops at the goal. An unchanged width skips
        // the loop and goes straight to the height.
        while (a != c) {
            a = Toward(a, c, step);
            apply();
            shift(true);
            repaint();
        }
        while (b != e) {
            b = Toward(b, e, step);
            apply();
            shift(false);
            repaint();
        }
    } else {
        m_pPanel = target;
    }
    if (CModulePanel* p = PanelOf(m_pPanel)) p->FitViewToModule();
    UpdateBoxSize();
}

// ---------------------------------------------------------------- panel wiring

void CInstCustom::EnableFrontWiring() {
    // Returns silently when a properties panel exists, so a caller that needs the wiring has to
    // check IsFrontWiringEnabled afterwards, as LoadFrontWiring does. The record is made once and
    // reused later, keeping its panel's settings.
    if (CountPropertiesPanels() > 0) return;
    if (m_pFrontWiring)
        m_pFrontWiring->SetEnabled(true);
    else
        m_pFrontWiring = new CFrontPanelWiring(this, true);
}

void CInstCustom::EnablePropertiesWiring() {
    if (HasFrontPanel()) return;
    if (m_pPropsWiring)
        m_pPropsWiring->SetEnabled(true);
    else
        m_pPropsWiring = new CPropertiesWiring(this, true);
}

// An enabled wiring may be switched off even when panels of the other kind exist; a disabled one
// can be switched on only without them. Outside advanced mode the module's children must all be
// high level as well.
bool CInstCustom::CanToggleFrontWiring() {
    const bool open = IsFrontWiringEnabled() || CountPropertiesPanels() == 0;
    return open && (GetAppSettings()->m_bAdvancedMode || AllChildrenHighLevel());
}

bool CInstCustom::CanTogglePropertiesWiring() {
    const bool open = IsPropertiesWiringEnabled() || !HasFrontPanel();
    return open && (GetAppSettings()->m_bAdvancedMode || AllChildrenHighLevel());
}

void CInstCustom::ToggleFrontWiring() {
    if (!IsFrontWiringEnabled()) {
        EnableFrontWiring();
        return;
    }
    m_pFrontWiring->SetEnabled(false);
    if (CModulePanel* p = PanelOf(m_pPanel)) p->FitViewToModule();
    UpdateBoxSize();
}

// Switching on can have no effect, because EnablePropertiesWiring refuses beside a front panel.
// After switching off, the panel that is now active is fitted again and the box recomputed.
void CInstCustom::TogglePropertiesWiring() {
    if (!IsPropertiesWiringEnabled()) {
        EnablePropertiesWiring();
        return;
    }
    m_pPropsWiring->SetEnabled(false);
    if (CModulePanel* p = PanelOf(m_pPanel)) p->FitViewToModule();
    UpdateBoxSize();
}

bool CInstCustom::IsFrontWiringEnabled() const { return m_pFrontWiring && m_pFrontWiring->m_enabled; }
bool CInstCustom::IsPropertiesWiringEnabled() const { return m_pPropsWiring && m_pPropsWiring->m_enabled; }
CInstBase* CInstCustom::GetFrontWiringGui() const { return m_pFrontWiring ? m_pFrontWiring->m_pGui : nullptr; }
CInstBase* CInstCustom::GetPropertiesWiringGui() const { return m_pPropsWiring ? m_pPropsWiring->m_pGui : nullptr; }
bool CInstCustom::IsFrontWiringGui(CInstBase* comp) const {
    return comp && m_pFrontWiring && comp == m_pFrontWiring->m_pGui;
}
bool CInstCustom::IsPropertiesWiringGui(CInstBase* comp) const {
    return comp && m_pPropsWiring && comp == m_pPropsWiring->m_pGui;
}

// ---------------------------------------------------------------- searches

bool CInstCustom::CollectPanelTargets(CPtrArray* out) {
    if (!m_pPanel) return false;
    if (m_pPanel->m_pSynth && m_pPanel->GetOutputCount() > 0)
        m_pPanel->GetOutput(0)->L2R_GetGuiInsts(m_pPanel->NextId(), out);
    // Tests the whole list, so entries the caller had already put in it count as a find too.
    return out->GetSize() != 0;
}

bool CInstCustom::FindPanelWirelessOutput(CPtrArray* receivers, CInstBase** transmitter) {
    // Without an active panel *transmitter is not written; the caller must set it beforehand if it
    // reads it after a false result.
    if (!m_pPanel) return false;
    *transmitter = nullptr;
    if (m_pPanel->m_pSynth && m_pPanel->GetOutputCount() > 0) {
        CPtrArray found;
        m_pPanel->GetOutput(0)->L2R_GetWirelessOuts(m_pPanel->NextId(), &found);
        // Only a single wireless output counts. With none or several the transmitter stays null
        // and no receivers are added.
        if (found.GetSize() == 1) {
            auto* tx = dynamic_cast<CInstWirelessOutput*>(static_cast<CInstBase*>(found.GetAt(0)));
            *transmitter = tx;
            if (tx) tx->AppendReceiversTo(receivers);
        }
    }
    return receivers->GetSize() != 0;
}

// Walks the whole module tree below this one, children first. The wirings' transmitters are
// handled by the separate calls at the end, and only while their wiring is enabled.
void CInstCustom::RelinkWireless() {
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (!c) continue;
        if (c->IsWirelessOutput()) {
            if (auto* tx = dynamic_cast<CInstWirelessOutput*>(c)) tx->LinkReceivers();
        } else if (c->IsModule()) {
            static_cast<CInstCustom*>(c)->RelinkWireless();
        }
    }
    if (IsFrontWiringEnabled()) m_pFrontWiring->m_pTransmitter->LinkReceivers();
    if (IsPropertiesWiringEnabled()) m_pPropsWiring->m_pTransmitter->LinkReceivers();
}

// Compares first, so that a component cannot clear the registration of another one.
void CInstCustom::ClearToChildMguis(CInstBase* comp) {
    if (m_pToChildMguis == comp) m_pToChildMguis = nullptr;
}

// Answers the first component linked to input 0 of the properties panel that reports
// IsToParentMGui; links without an output end are skipped.
CInstBase* CInstCustom::GetChildMgui() {
    CInstBase* props = FindPropertiesPanel();
    if (!props) return nullptr;
    CConnIn* in = props->GetInput(0);  // a properties panel without input 0: invalid argument
    for (int i = 0; i < in->GetLinkCount(); i++) {
        CLink* link = in->GetLink(i);
        CInstBase* from = link && link->m_pOut ? link->m_pOut->m_pOwner : nullptr;
        if (from && from->IsToParentMGui()) return from;
    }
    return nullptr;
}

// Needs both a properties panel and a registered m_pToChildMguis; the search itself is left to the
// panel.
CInstBase* CInstCustom::ResolveChildMgui() {
    CModulePanel* p = PanelOf(FindPropertiesPanel());
    if (!p || !m_pToChildMguis) return nullptr;
    return p->GetLinkedToChildMGUIs();
}

// Looks into child modules and the open embedded modules of other components. The result is the
// number of components in this schematic, not the number of finds, which are in out.
int CInstCustom::CollectChildMguis(CPtrArray* out) {
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (!c) continue;
        CInstCustom* m = nullptr;
        if (c->IsModule())
            m = static_cast<CInstCustom*>(c);
        else if (c->IsEmbeddedOpen())
            m = c->GetEmbeddedModule();
        if (!m) continue;
        if (CInstBase* doorway = m->GetChildMgui()) out->Add(doorway);
        // Descends only where the child does not resolve a target of its own; a child that does
        // ends the search on that branch.
        if (!m->ResolveChildMgui()) m->CollectChildMguis(out);
    }
    return m_pSchematic->GetCount();
}

namespace {
// The component whose built-in control module this top module is, found through the owner
// of its first Module Input component; null for any other module.
CInstBase* EmbeddingOwner(CInstCustom* module) {
    if (module->GetInCompCount() == 0) return nullptr;
    auto* in = dynamic_cast<CInstEmbeddedIn*>(static_cast<CInstBase*>(module->GetInComp(0)));
    return in && in->m_pEmbedded ? in->m_pEmbedded->m_pOwner : nullptr;
}
}  // namespace

// Starts at this module and climbs until a properties panel yields a linked target. The levels are
// the parent modules; from a top module inside another component, the climb goes on in the module
// that holds that component.
CInstBase* CInstCustom::FindPropertiesTargetUp() {
    CInstCustom* m = this;
    // The module tree is finite; the bound only guards against a damaged owner chain.
    for (int depth = 0; m && depth < 10000; depth++) {
        CModulePanel* p = PanelOf(m->FindPropertiesPanel());
        if (p && m->m_pToChildMguis)
            if (CInstBase* target = p->GetLinkedToChildMGUIs()) return target;
        if (m->m_pParent) {
            m = m->m_pParent;
            continue;
        }
        // Reaching the engine's root module, or a top module without an engine, ends the climb
        // with nothing found. Any other top module may be embedded, and without an owner m becomes
        // null and the loop stops.
        if (!m->m_pSynth || m == m->m_pSynth->m_pRootModule) return nullptr;
        CInstBase* owner = EmbeddingOwner(m);
        m = owner ? owner->m_pParent : nullptr;
    }
    return nullptr;
}
