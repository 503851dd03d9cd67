// CSchematicModifier: Make Module, Link Selected, auto-link candidates, synchronised copies,
// Create VST, keyboard editing from one component to the next, the selection toggles and module
// navigation.
#include <algorithm>
#include <cmath>
#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "editor/ModuleAccess_p.h"
#include "editor/Navigator.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/UndoActions.h"
#include "engine/AppSettings.h"
#include "engine/InstCustom.h"
#include "engine/Registry.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/ModuleExport.h"
#include "platform/win/msgsink.h"

using namespace Gdiplus;

namespace {
const int kTemplateType = 21;  // the connection type of "Module Input" / "Module Output" (pin code 20)
}  // namespace

// ---------------------------------------------------------------- Make Module

CItemRef CSchematicModifier::MakeModule(const CItemSet& set) {
    if (set.empty()) return CItemRef();
    CItemRef parent = set.front().GetParentModule();
    if (!parent.IsModule()) return CItemRef();
    const float z = parent.GetZoom();
    RectF R = GetBounds(set, false, false);
    if (parent != GetModule()) {
        // Bounds at the parent's own zoom.
        R = RectF(0, 0, 0, 0);
        bool any = false;
        for (const CItemRef& r : set) {
            RectF b = r.GetRect(z);
            R = any ? UnionRect(R, b) : b;
            any = true;
        }
    }
    CComponentTemplate tmpl;
    tmpl.symbol = GetSymbol(1);
    CItemRef made = AddComponent(parent, int(R.X + R.Width / 2 - 4 * z), int(R.Y + R.Height / 2 - 1.5f * z), tmpl);
    CInstCustom* M = made.GetModule();
    if (!M) return CItemRef();

    CItemSet copies = CItemRef::CopyWithLinks(set, made);
    std::vector<CLinkRef> boundary = CItemRef::BoundaryLinks(set);
    const int xIn = int(std::max(z, R.X - 32 * z));
    const int xOut = int(std::min(R.X + R.Width + 16 * z, 100 * z));
    auto yAt = [z](int k) { return int(4 * k * z + float(int(4 * z))); };
    // The copy of set[i]: copies hold one entry per component that could be copied, in order.
    auto copyOf = [&](const CItemRef& original) {
        int i = CItemRef::IndexOf(set, original);
        return i >= 0 && i < int(copies.size()) ? copies[size_t(i)] : CItemRef();
    };
    int ins = 0, outs = 0;
    for (const CLinkRef& l : boundary) {
        CLinkEnds e = l.GetEnds();
        bool sourceIn = false, targetIn = false;
        CItemRef::BothEndsIn(l, set, &sourceIn, &targetIn);
        if (!sourceIn) {
            CInstBase* conn = M->CreateChildFromSymbol(xIn, yAt(ins++), GetModuleInSymbol(kTemplateType), z, 0, 0);
            if (!conn) continue;
            M->UpdateBoxSize();
            CItemRef c(conn);
            c.CreateLink(c.GetInputCount(), copyOf(e.target), e.targetIndex, true, -1, -1);
            const int pin = InputIndexOf(M->GetInConnFor(conn));
            e.source.CreateLink(e.sourceIndex, made, pin, true, -1, -1);
        } else if (!targetIn) {
            CInstBase* conn = M->CreateChildFromSymbol(xOut, yAt(outs), GetModuleOutSymbol(kTemplateType), z, 0, 0);
            outs++;
            if (!conn) continue;
            M->UpdateBoxSize();
            CItemRef c(conn);
            copyOf(e.source).CreateLink(e.sourceIndex, c, 0, true, -1, -1);
            const int pin = OutputIndexOf(M->GetOutConnFor(conn));
            made.CreateLink(pin, e.target, e.targetIndex, true, -1, -1);
        }
    }
    if (CSynth* synth = made.GetSynth()) synth->RelinkWirelessAll();
    for (const CItemRef& c : copies) c.AfterLoadQuiet();
    M->SetSize(float(kved::BoxWidth(M) + 2), 0.0f);
    return made;
}

// ---------------------------------------------------------------- Link Selected and auto-linking

bool CSchematicModifier::TryLink(const CItemRef& p, const CItemRef& q, std::vector<CLinkEnds>& out) const {
    if (p.GetOutputCount() == 0 || q.GetInputCount() == 0) return false;
    for (int o = 0; o < p.GetOutputCount(); o++) {
        const int source = p.GetInputCount() + o;
        for (int i = 0; i < q.GetInputCount(); i++) {
            bool taken = false;
            for (const CLinkEnds& c : out) taken = taken || (c.target == q && c.targetIndex == i);
            if (taken || q.HasLinks(i)) continue;
            out.push_back(CLinkEnds(p, source, q, i));
            return true;
        }
    }
    return false;
}

std::vector<CLinkEnds> CSchematicModifier::LinkSelected() const {
    std::vector<CLinkEnds> out;
    CItemSet sorted(m_selection);
    std::sort(sorted.begin(), sorted.end(), CItemRef::LessByPosition);
    for (size_t a = 0; a < sorted.size(); a++) {
        int px, py, pw, ph;
        sorted[a].GetBounds(&px, &py, &pw, &ph);
        bool haveColumn = false;
        int column = 0;
        for (size_t b = a + 1; b < sorted.size(); b++) {
            int qx, qy, qw, qh;
            sorted[b].GetBounds(&qx, &qy, &qw, &qh);
            if (!haveColumn) {
                if (qx > px + pw) {
                    TryLink(sorted[a], sorted[b], out);
                    haveColumn = true;
                    column = qx;
                }
                continue;
            }
            if (qx != column) break;
            if (a + 1 < sorted.size()) {
                int nx, ny, nw, nh;
                sorted[a + 1].GetBounds(&nx, &ny, &nw, &nh);
                if (nx < px + pw && nx + nw < column) break;
            }
            TryLink(sorted[a], sorted[b], out);
        }
    }
    return out;
}

std::vector<CLinkEnds> CSchematicModifier::GetAutoLinkCandidates(const CItemSet& set) const {
    std::vector<CLinkEnds> lists[2];  // with the neighbours on the left, then on the right
    const float z = GetZoom();
    const int proximity = GetAppSettings()->m_nAutoLinkProximity;
    for (int side = 0; side < 2; side++) {
        const bool left = side == 0;
        for (const CItemRef& c : set) {
            CInstBase* comp = c.Get();
            CSchematic* s = comp && comp->m_pParent ? comp->m_pParent->GetSchematic() : nullptr;
            // Left: the component's inputs meet its neighbours' outputs; right: the other way.
            const int own = left ? c.GetInputCount() : c.GetOutputCount();
            if (!s || own == 0) continue;
            CPtrArray near;
            if (left)
                s->FindLeftNeighbours(comp, near, proximity);
            else
                s->FindRightNeighbours(comp, near, proximity);
            bool found = false;
            for (int n = 0; n < near.GetSize() && !found; n++) {
                CItemRef nb(static_cast<CInstBase*>(near.GetAt(n)));
                const int theirs = left ? nb.GetOutputCount() : nb.GetInputCount();
                for (int a = 0; a < own && !found; a++)
                    for (int b = 0; b < theirs && !found; b++) {
                        CLinkEnds e = left ? CLinkEnds(nb, nb.GetInputCount() + b, c, a)
                                           : CLinkEnds(c, c.GetInputCount() + a, nb, b);
                        const bool sameRow = e.source.GetConnectorBox(e.sourceIndex, z).Y ==
                                             e.target.GetConnectorBox(e.targetIndex, z).Y;
                        if (sameRow && e.target.FindInputLinkIndex(e.targetIndex, e.source, e.sourceIndex) == -1) {
                            lists[side].push_back(e);
                            found = true;
                        }
                    }
            }
        }
    }
    lists[0].insert(lists[0].end(), lists[1].begin(), lists[1].end());
    return lists[0];
}

// ---------------------------------------------------------------- synchronised copies

void CSchematicModifier::CollectSyncedActions(std::vector<CSchematicAction*>& out, CSchematicAction* action,
                                              const CItemRef& module) {
    if (!action || !m_pSynth || !m_pSynth->m_pRootModule) return;
    std::vector<CInstBase*> stack{m_pSynth->m_pRootModule};
    // Depth first, each module's components in schematic order.
    while (!stack.empty()) {
        CInstBase* node = stack.back();
        stack.pop_back();
        if (!node || !node->IsModule() || CItemRef(node) == module) continue;
        CItemRef here(node);
        if (here.IsSyncedWith(module)) {
            if (CSchematicAction* clone = action->CloneFor(module, here)) {
                clone->m_clone = 1;
                out.push_back(clone);
            }
        }
        CSchematic* s = static_cast<CInstCustom*>(node)->GetSchematic();
        for (int i = s->GetCount() - 1; i >= 0; i--)
            if (s->GetAt(i)->IsModule()) stack.push_back(s->GetAt(i));
    }
}

// ---------------------------------------------------------------- Create VST

void CSchematicModifier::CreateVst() {
    if (m_selection.size() != 1 || !m_selection[0].IsModule()) return;
    CreateDirectoryPath(GetAppSettings()->m_sPluginsFolder);
    m_selection[0].GetModule()->CreateExport();
}

// ---------------------------------------------------------------- one component after another

CItemRef CSchematicModifier::NextComponent(const CItemRef& comp) const {
    CInstCustom* m = GetModule().GetModule();
    if (!m) return CItemRef();
    CInstBase* next = m->GetSchematic()->NextComponent(comp.Get(), false);
    return next == comp.Get() ? CItemRef() : CItemRef(next);
}

CItemRef CSchematicModifier::PrevComponent(const CItemRef& comp) const {
    CInstCustom* m = GetModule().GetModule();
    if (!m) return CItemRef();
    CInstBase* prev = m->GetSchematic()->PrevComponent(comp.Get(), false);
    return prev == comp.Get() ? CItemRef() : CItemRef(prev);
}

// Keyboard editing one component after another: with no component, the first selected one that
// has an edit area; else the next (previous) one with an edit area, wrapping round. Forwards,
// coming back to the component itself ends the editing; backwards, it edits it again.
void CSchematicModifier::EditStep(CInstBase* comp, bool forward) {
    CInstCustom* m = GetModule().GetModule();
    if (!m) return;
    CItemRef answer;
    if (!comp)
        for (const CItemRef& r : m_selection)
            if (answer.IsEmpty() && r.HasEditArea()) answer = r;
    if (answer.IsEmpty()) {
        CSchematic* s = m->GetSchematic();
        CInstBase* other = forward ? s->NextComponent(comp, true) : s->PrevComponent(comp, true);
        if (!other) return;
        if (forward && other == comp) {
            RepaintViews(nullptr);
            return;
        }
        answer = CItemRef(other);
    }
    if (!IsSelected(answer)) {
        ClearSelection(true);
        SelectItem(answer, true);
    }
    if (!comp) RepaintViews(nullptr);
    answer.BeginEdit();
}

void CSchematicModifier::EditNext(CInstBase* comp) { EditStep(comp, true); }
void CSchematicModifier::EditPrevious(CInstBase* comp) { EditStep(comp, false); }

void CSchematicModifier::OnChangeEdit(UINT id) {
    CInstCustom* m = GetModule().GetModule();
    CInstBase* owner = m ? m->GetSchematic()->FindComponentById(id) : nullptr;
    if (owner) {
        owner->OnChangeEdit();
        return;
    }
    CString text;
    text.Format("CSchematicModifier::OnChangeEdit> could not find wintctrl with id=%d", int(id));
    AfxMessageBox(text, MB_OK);
}

// ---------------------------------------------------------------- selection queries and toggles

bool CSchematicModifier::AnyModuleSelected() const {
    for (const CItemRef& r : m_selection)
        if (r.IsModule()) return true;
    return false;
}

bool CSchematicModifier::AllModulesSelected() const {
    for (const CItemRef& r : m_selection)
        if (!r.IsModule()) return false;
    return true;
}

bool CSchematicModifier::AnyHasFrontPanel() const {
    for (const CItemRef& r : m_selection)
        if (r.HasFrontPanel()) return true;
    return false;
}

bool CSchematicModifier::AnyHasPanelComponent() const {
    for (const CItemRef& r : m_selection)
        if (r.HasPanelComponent()) return true;
    return false;
}

bool CSchematicModifier::AnyPanelShown() const {
    for (const CItemRef& r : m_selection)
        if (r.HasPanelComponent() && r.IsPanelShown()) return true;
    return false;
}

bool CSchematicModifier::AnyShownInParent() const {
    for (const CItemRef& r : m_selection)
        if (r.IsPropertiesPanelLocked()) return true;
    return false;
}

bool CSchematicModifier::SingleIsPropertiesPanelCurrent() const {
    return m_selection.size() == 1 && m_selection[0].IsPropertiesPanelCurrent();
}

void CSchematicModifier::ToggleEditPanel() {
    const bool shown = AnyPanelShown();
    for (const CItemRef& r : m_selection)
        if (r.HasPanelComponent() && r.IsPanelShown() == shown) r.TogglePanelShown();
}

void CSchematicModifier::ToggleShowInParent() {
    const bool shown = AnyShownInParent();
    for (const CItemRef& r : m_selection)
        if (r.HasFrontPanel() && r.IsPropertiesPanelLocked() == shown) r.TogglePropertiesPanelLock();
}

void CSchematicModifier::OpenSelectedPanels() {
    for (const CItemRef& r : m_selection)
        if (r.HasFrontPanel()) r.AnimateOpen();
}

void CSchematicModifier::SetSelectedModuleFlag(bool flag) {
    for (const CItemRef& r : m_selection)
        if (r.HasFrontPanel()) r.SetModuleFlag(flag);
}

// ---------------------------------------------------------------- navigation

void CSchematicModifier::RebuildPath() {
    m_modulePath.clear();
    if (!m_pSynth) return;
    for (CInstBase* m = m_pSynth->m_pCurrentModule; m; m = m->m_pParent)
        m_modulePath.insert(m_modulePath.begin(), CItemRef(m));
    if (m_pNavigator) m_pNavigator->SetPath(m_modulePath, int(m_modulePath.size()) - 1);
}

void CSchematicModifier::SetSynth(CSynth* synth) {
    m_pSynth = synth;
    m_selection.clear();
    RebuildPath();
}

namespace {
int IndexIn(const CItemSet& path, const CItemRef& module) {
    for (size_t i = 0; i < path.size(); i++)
        if (path[i] == module) return int(i);
    return -1;
}
}  // namespace

void CSchematicModifier::GoToModule(const CItemRef& module) {
    if (!m_pSynth || !module.IsModule() || module == GetModule()) return;
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    const float z = GetZoom();
    m_pSynth->SetCurrentModule(module.GetModule(), m_pWnd, RoundHalf(ox), RoundHalf(oy), z);
    const int at = IndexIn(m_modulePath, module);
    if (at >= 0 && m_pNavigator)
        m_pNavigator->SelectIndex(at, true);
    else if (at < 0)
        RebuildPath();
    m_selection.clear();
    if (m_pWnd) m_pWnd->ResetPanelEditor();
    if (m_pWnd && m_pWnd->GetSafeHwnd()) m_pWnd->RepaintAll();
}

bool CSchematicModifier::EnterModule(const CItemRef& module) {
    float ox = 0, oy = 0;
    GetViewOrigin(&ox, &oy);
    if (!module.EnterModule(m_pWnd, RoundHalf(ox), RoundHalf(oy), GetZoom())) return false;
    ClearSelection(false);
    if (m_pNavigator) {
        m_pNavigator->Push(module, true);
        m_modulePath = m_pNavigator->GetPath();
        const int at = IndexIn(m_modulePath, module);
        if (at >= 0 && at + 1 < int(m_modulePath.size())) SelectItem(m_modulePath[size_t(at) + 1], true);
    } else {
        // Without a navigator the path follows the engine down to the module entered.
        RebuildPath();
    }
    return true;
}

bool CSchematicModifier::GoToParent() {
    CItemRef current = GetModule();
    CItemRef parent = current.GetParentModule();
    if (!parent.IsModule()) return false;
    GoToModule(parent);
    ClearSelection(false);
    SelectItem(current, true);
    if (m_pNavigator) {
        const int at = IndexIn(m_pNavigator->GetPath(), parent);
        if (at >= 0) m_pNavigator->SelectIndex(at, true);
    }
    return true;
}

void CSchematicModifier::GoToPathIndex(int i) {
    if (!m_pNavigator || i < 0 || i >= int(m_modulePath.size())) return;
    GoToModule(m_modulePath[size_t(i)]);
    ClearSelection(true);
    if (i + 1 < int(m_modulePath.size())) SelectItem(m_modulePath[size_t(i) + 1], true);
    if (m_pWnd && m_pWnd->GetSafeHwnd()) {
        m_pWnd->RepaintAll();
        m_pWnd->RedrawToolbox();
    }
    if (m_pZoomSlider) m_pZoomSlider->SetValue(GetZoom());
}

void CSchematicModifier::GoToPathIndexClamped(int i) {
    if (!m_pNavigator || m_modulePath.empty()) return;
    if (i > int(m_modulePath.size()) - 1) i = int(m_modulePath.size()) - 1;
    GoToPathIndex(i);
    m_pNavigator->SelectIndex(i, true);
}

void CSchematicModifier::SetNavigator(CNavigatorWnd* navigator) {
    if (navigator == m_pNavigator) return;
    CNavigatorWnd* old = m_pNavigator;
    m_pNavigator = navigator;
    if (old && old->GetModifier() == this) old->SetModifier(nullptr);
    if (!navigator) return;
    if (navigator->GetModifier() != this) navigator->SetModifier(this);
    int at = IndexIn(m_modulePath, GetModule());
    navigator->SetPath(m_modulePath, at < 0 ? 0 : at);
}

void CSchematicModifier::NavigatorForward() {
    if (!m_pNavigator) return;
    const int next = m_pNavigator->GetCurrent() + 1;
    if (next >= int(m_pNavigator->GetPath().size())) return;
    m_modulePath = m_pNavigator->GetPath();
    GoToModule(m_modulePath[size_t(next)]);
    m_pNavigator->SelectIndex(next, true);
}

void CSchematicModifier::SuspendNavigator() {
    if (m_pNavigator) m_pNavigator->m_bUpdate = 0;
}

void CSchematicModifier::ResumeNavigator() {
    if (m_pNavigator) m_pNavigator->m_bUpdate = 1;
}
