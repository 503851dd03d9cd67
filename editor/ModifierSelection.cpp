// CSchematicModifier: the selection, hit tests, bounds, moving, resizing, duplicating, deleting
// and re-inserting sets of components.
#include <algorithm>
#include "editor/ModuleAccess_p.h"
#include "editor/Navigator.h"
#include "editor/EditorDraw.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "engine/AppSettings.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"

using namespace Gdiplus;

namespace {
// Keeps the selection as an ordered list without duplicates, and runs hit tests, bounds and edits
// on it or on a set handed in. Screen positions are pixels and GetZoom is the size of a grid
// square in them, so the edits divide by it before they touch an item. Selection changes go
// through SelectItem and ClearSelection, except that DuplicateSelection replaces the list with the
// copies. Moving and resizing the selection work on a copy of the list, so a change to it on the
// way does not disturb their loops.
bool CtrlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
}  // namespace

// ---------------------------------------------------------------- membership

bool CSchematicModifier::IsSelected(const CItemRef& item) const {
    return std::find(m_selection.begin(), m_selection.end(), item) != m_selection.end();
}

// Selecting an item twice or deselecting one that is not there changes nothing. New items go to
// the end, and FindItemAt relies on that order to try the latest first.
void CSchematicModifier::SelectItem(const CItemRef& item, bool select) {
    if (item.IsEmpty()) return;
    auto it = std::find(m_selection.begin(), m_selection.end(), item);
    if (select && it == m_selection.end()) m_selection.push_back(item);
    if (!select && it != m_selection.end()) m_selection.erase(it);
}

void CSchematicModifier::ToggleItem(const CItemRef& item) { SelectItem(item, !IsSelected(item)); }

void CSchematicModifier::ClearSelection(bool autoClose) {
    // Raised only while the panels are switched, so code reached from AnimateOpen can tell that
    // the selection is being cleared. The list itself is still full at that time.
    m_bClearingSelection = true;
    if (GetAppSettings()->m_bAutoCloseProperties && autoClose) {
        // Loops over a copy, because AnimateOpen may lead back to code that changes m_selection
        // and would invalidate the iterators.
        for (const CItemRef& r : CItemSet(m_selection))
            if (r.IsPropertiesPanelCurrent() && !r.GetModuleFlag()) r.AnimateOpen();
    }
    m_bClearingSelection = false;
    m_selection.clear();
    if (m_pWnd) m_pWnd->ResetPanelEditor();
}

void CSchematicModifier::SelectItems(const CItemSet& set, bool add) {
    if (!add) ClearSelection(true);
    // Toggling means that with add an item already selected drops out. Without add the list has
    // just been emptied, so each item of a set without duplicates ends up selected.
    for (const CItemRef& r : set) ToggleItem(r);
}

// Unlike SelectItems this never deselects, so a duplicate in the set does no harm. The set must
// not be m_selection itself, since clearing would empty it before the loop.
void CSchematicModifier::SetSelection(const CItemSet& set) {
    ClearSelection(true);
    for (const CItemRef& r : set) SelectItem(r, true);
}

bool CSchematicModifier::SelectAt(int x, int y, bool add) {
    CItemRef found;
    // A miss leaves the selection as it was; clearing it on a click beside the items is up to the
    // caller.
    if (!FindItemAt(x, y, &found)) return false;
    if (add) {
        ToggleItem(found);
    } else {
        ClearSelection(true);
        SelectItem(found, true);
    }
    return true;
}

CItemSet CSchematicModifier::ItemsInRect(const RectF& r, bool enclose) const {
    CItemSet out;
    CInstCustom* m = GetModule().GetModule();
    CSchematic* s = m ? m->GetSchematic() : nullptr;
    const float z = GetZoom();
    for (int i = 0; s && i < s->GetCount(); i++) {
        CItemRef item(s->GetAt(i));
        RectF c = item.GetRect(z);
        // The edges are inclusive: an item that exactly fills r counts as enclosed. Both
        // rectangles are in pixels at the current zoom.
        bool hit = enclose ? (r.X <= c.X && r.X + r.Width >= c.X + c.Width && r.Y <= c.Y &&
                              r.Y + r.Height >= c.Y + c.Height)
                           : RectsOverlap(r, c) != 0;
        if (hit) out.push_back(item);
    }
    return out;
}

void CSchematicModifier::MarqueeSelectEnclosed(const RECT& r, bool add) { SelectItems(ItemsInRect(RectToRectF(r), true), add); }
void CSchematicModifier::MarqueeSelectTouching(const RECT& r, bool add) { SelectItems(ItemsInRect(RectToRectF(r), false), add); }

void CSchematicModifier::CopySelectionTo(CObArray& out) const {
    for (const CItemRef& r : m_selection) out.Add(r.Get());
}

// ---------------------------------------------------------------- hit tests

bool CSchematicModifier::FindItemAt(int x, int y, CItemRef* found) const {
    const float z = GetZoom();
    auto hit = [&](const CItemRef& item) {
        RectF r = item.GetRect(z);
        // Left and top edges belong to the item, right and bottom do not, so of two boxes that
        // touch only one claims the shared edge. An item at X 40 with width 20 takes x from 40 to
        // 59.
        if (x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height) return true;
        // Outside the box the label is tried, but for an item without a caption only while Ctrl is
        // held.
        if (!item.GetCaption().IsEmpty() || CtrlHeld()) return item.LabelHit(m_pWnd, float(x), float(y), z);
        return false;
    };
    // Selected items are tried first, the latest selected at the front, so a selected item wins
    // over an unselected one that overlaps it.
    for (auto it = m_selection.rbegin(); it != m_selection.rend(); ++it) {
        if (hit(*it)) {
            if (found) *found = *it;
            return true;
        }
    }
    CInstCustom* m = GetModule().GetModule();
    CSchematic* s = m ? m->GetSchematic() : nullptr;
    // Runs from the last item to the first, so of overlapping items the later one in the schematic
    // is found. Starting at -1 skips the loop when there is no schematic.
    for (int i = s ? s->GetCount() - 1 : -1; i >= 0; i--) {
        CItemRef item(s->GetAt(i));
        if (hit(item)) {
            if (found) *found = item;
            return true;
        }
    }
    if (found) *found = CItemRef();
    return false;
}

// Both points must hit a connector, and -1 stands for a miss. The lookup is made from b's item,
// with a as the other end, so the order of the points matters.
bool CSchematicModifier::CanLinkAt(POINT a, POINT b) const {
    const float z = GetZoom();
    CItemRef ia, ib;
    int ca = FindItemAt(a.x, a.y, &ia) ? ia.ConnectorAt(a.x, a.y, z) : -1;
    int cb = FindItemAt(b.x, b.y, &ib) ? ib.ConnectorAt(b.x, b.y, z) : -1;
    if (ca < 0 || cb < 0) return false;
    return ib.FindInputLinkIndex(cb, ia, ca) == -1;
}

// ---------------------------------------------------------------- bounds

RectF CSchematicModifier::GetBounds(const CItemSet& set, bool links, bool labels) const {
    const float z = GetZoom();
    RectF u(0, 0, 0, 0);
    bool any = false;
    auto join = [&](const RectF& r) {
        // The first rectangle replaces the zero one instead of being joined to it; otherwise
        // bounds would stretch to (0, 0) even for a lone item far from the origin.
        u = any ? UnionRect(u, r) : r;
        any = true;
    };
    for (const CItemRef& item : set) {
        RectF r = item.GetRect(z);
        if (labels && !item.GetCaption().IsEmpty()) r = UnionRect(r, item.GetLabelRect(m_pWnd, z));
        join(r);
    }
    if (links)
        for (const CLinkRef& l : CItemRef::InternalLinks(set)) join(l.GetBounds(z));
    return u;
}

RectF CSchematicModifier::GetSelectionBounds(bool labels) const { return GetBounds(m_selection, false, labels); }

RectF CSchematicModifier::GetSelectionArea(bool outsideLinks) const {
    if (m_selection.empty()) return RectF(0, 0, 0, 0);
    const float z = GetZoom();
    RectF a = GetBounds(m_selection, true, true);
    RectF plain = GetBounds(m_selection, true, false);
    // The command bar starts at the left edge of the bounds without labels but below the bounds
    // with them, so a wide label does not shift it sideways and a low one is not covered.
    RectF bar = GetCommandBarRect(plain.X, a.Y + a.Height);
    bar.Height += 1;
    a = UnionRect(a, bar);
    if (outsideLinks)
        for (const CLinkRef& l : GetSelectionLinks()) a = UnionRect(a, l.GetBounds(z));
    if (m_selection.size() == 1) {
        const float eps = 1.1920929e-7f;
        RectF in = GetInputLabelsRect(m_selection[0]), out = GetOutputLabelsRect(m_selection[0]);
        // An item without inputs or outputs gives a zero rectangle at the origin. Joining that
        // would pull the area to the top left corner, hence the size test.
        if (in.Width > eps && in.Height > eps) a = UnionRect(a, in);
        if (out.Width > eps && out.Height > eps) a = UnionRect(a, out);
    }
    // Widens the area by z/4 at the left and top, 3z/4 at the right and z/2 at the bottom. With z
    // = 8 that is 2, 2, 6 and 4 pixels.
    return RectF(a.X - z / 4, a.Y - z / 4, a.Width + z, a.Height + 3 * z / 4);
}

RectF CSchematicModifier::GetConnectorLabelRect(const CItemRef& item, int i) const {
    const float z = GetZoom();
    CString name = item.GetConnectorName(i);
    // Measuring text needs a Graphics, and a one-pixel bitmap gives one without a window.
    Bitmap scratch(1, 1, PixelFormat32bppARGB);
    Graphics g(&scratch);
    RectF t = MeasureTextWithFamily(&g, name, L"Arial", 1.2f * z, 0, 1000.0f);
    PointF c = item.GetConnectorCentre(i, z);
    // The right edge comes to c.X - 1.14z, the mirror of the c.X + 1.14z where an output's label
    // starts.
    if (item.IsInputIndex(i)) return RectF(c.X - 2 * z - t.Width, c.Y - z, t.Width + 0.86f * z, t.Height + z / 2);
    return RectF(c.X + 1.14f * z, c.Y - z, t.Width + z, t.Height + z / 2);
}

RectF CSchematicModifier::GetInputLabelsRect(const CItemRef& item) const {
    RectF u(0, 0, 0, 0);
    for (int i = 0; i < item.GetInputCount(); i++) {
        RectF r = GetConnectorLabelRect(item, i);
        u = i == 0 ? r : UnionRect(u, r);
    }
    return u;
}

RectF CSchematicModifier::GetOutputLabelsRect(const CItemRef& item) const {
    RectF u(0, 0, 0, 0);
    const int n = item.GetInputCount();
    for (int i = 0; i < item.GetOutputCount(); i++) {
        // Connector indices run through the inputs first, so output i has index n + i. With 3
        // inputs the first output is 3.
        RectF r = GetConnectorLabelRect(item, n + i);
        u = i == 0 ? r : UnionRect(u, r);
    }
    return u;
}

// ---------------------------------------------------------------- editing sets

void CSchematicModifier::MoveItems(const CItemSet& set, float dx, float dy) {
    const float z = GetZoom();
    // Written as !(z > 0) so that a NaN zoom is turned away along with zero and negative ones
    // before the division.
    if (set.empty() || !(z > 0)) return;
    // Whole grid squares, cut towards zero: with z = 8 a dx of 20 or -20 moves by 2 or -2, and 7
    // does not move at all. A caller that drags in small steps has to gather the remainder itself.
    const int sx = int(dx / z), sy = int(dy / z);
    for (const CItemRef& item : set) item.MoveBy(sx, sy, 0);
    for (CLinkRef l : CItemRef::InternalLinks(set)) l.MoveBendPoints(sx, sy);
    // Called once, through the first item, so the set is expected to lie in a single module.
    set.front().UpdateParentBox();
}

void CSchematicModifier::MoveSelectionBy(float dx, float dy, bool refreshNavigator) {
    if (m_selection.empty()) return;
    MoveItems(CItemSet(m_selection), dx, dy);
    if (refreshNavigator) RefreshNavigator(false);
}

void CSchematicModifier::ResizeItems(const CItemSet& set, float dx, float dy) {
    const float z = GetZoom();
    if (!(z > 0)) return;
    // The size change stays fractional here, unlike the whole squares of MoveItems.
    for (const CItemRef& item : set) item.ResizeBy(dx / z, dy / z);
}

void CSchematicModifier::ResizeSelectionBy(float dx, float dy) {
    if (!m_selection.empty()) ResizeItems(CItemSet(m_selection), dx, dy);
}

void CSchematicModifier::DuplicateSelection(int dx, int dy) {
    CItemSet copies;
    for (const CItemRef& r : m_selection) {
        CItemRef copy = r.CopyInPlace();
        if (!copy.IsEmpty()) copies.push_back(copy);
    }
    // The copies become the selection before the move, so later edits act on them and not on the
    // originals. An item that could not be copied is left out, and if none could the selection
    // ends up empty.
    m_selection = copies;
    if (copies.empty()) return;
    MoveItems(copies, float(dx), float(dy));
    RefreshNavigator(false);
}

void CSchematicModifier::DeleteItems(const CItemSet& set) {
    for (const CItemRef& item : set) {
        if (item.IsModule()) {
            // Every path entry that names the module goes, with the entries below it.
            for (size_t j = 0; j < m_modulePath.size(); j++) {
                // The path is cut before the module is removed, so the editor does not stay inside
                // a deleted one. With a path of Top, A, B, deleting A matches at j = 1 and leaves
                // only Top.
                if (m_modulePath[j] != item) continue;
                if (m_pNavigator) m_pNavigator->TruncateAt(int(j));
                m_modulePath.resize(j);
                break;
            }
        }
        item.RemoveFromModule();
    }
    // Clears the whole selection, even when the set was just a part of it.
    ClearSelection(true);
}

void CSchematicModifier::InsertItems(const CItemSet& set) {
    // Runs from back to front, the reverse of the order in which DeleteItems removes.
    for (auto it = set.rbegin(); it != set.rend(); ++it) it->InsertIntoModule();
    if (!set.empty()) set.front().UpdateParentBox();
}

std::vector<CLinkRef> CSchematicModifier::GetSelectionLinks() const {
    std::vector<CLinkRef> out;
    // A link that CollectLinks names more than once goes out once, at its first place.
    for (const CLinkRef& l : CItemRef::CollectLinks(m_selection, true, true))
        if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    return out;
}

std::vector<CLinkRef> CSchematicModifier::GetAllLinks() const {
    std::vector<CLinkRef> out;
    CInstCustom* m = GetModule().GetModule();
    CSchematic* s = m ? m->GetSchematic() : nullptr;
    for (int i = 0; s && i < s->GetLinkCount(); i++) out.push_back(CLinkRef(s->GetLinkAt(i)));
    return out;
}
