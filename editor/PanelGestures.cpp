// CSchematicWnd: editing a selected module's front panel in place. A press on the panel resizes
// the panel by an edge, switches the units of the position hint, resizes one item by its handle,
// selects items by clicking or with a marquee, or moves the selected items; each finished change
// is one recorded action. Also here: the panel item menu with the drawing-order commands, the
// double-click that goes to an item's module, and the arrow keys on a panel selection.
#include <algorithm>
#include "editor/SchematicWnd.h"
#include "engine/AppSettings.h"
#include "engine/InstCustom.h"
#include "platform/x11/menu.h"

using namespace Gdiplus;

namespace {
// A press loads the module into m_panelEditor, tests in a fixed order what was hit and sets at
// most one gesture flag, which the moves and the release then follow. While the button is down the
// live items are changed directly as a preview, starting from what was stored at the press. The
// release puts the stored states back and lets DoAction make the change once, so that an action
// starts from the design as it was. Hit tests take schematic points, while edge and handle
// resizing work on snapped client points.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
}  // namespace

PointF CSchematicWnd::ViewOrigin() const {
    float ox = 0, oy = 0;
    m_modifier.GetViewOrigin(&ox, &oy);
    return PointF(ox, oy);
}

// For a module other than the one being edited the shared scratch overlay is pointed at it, so the
// returned reference describes that module only until the next call with another one.
const CPanelEditor& CSchematicWnd::PanelOverlayFor(const CItemRef& module) const {
    if (m_panelEditor.GetModule() == module) return m_panelEditor;
    m_scratchOverlay.SetModule(module);
    return m_scratchOverlay;
}

// Callers pass the area from before and after a change, so that the old picture is erased along
// with the new one being drawn.
void CSchematicWnd::RedrawPanelArea(const CRect& a, const CRect& b) {
    RedrawLinkArea(m_panelEditor.GetModule().Get(), UnionRects(a, b));
}

// Runs before each step of a drag and again before an action is made. The states are kept, so it
// can run repeatedly.
void CSchematicWnd::RestorePanelPressStates() {
    for (const CPanelItemState& s : m_panelPressStates) s.Restore();
}

// The offset between the two snapped points is applied to the rectangle at the press, not to the
// present one, so successive moves do not add up.
RectF CSchematicWnd::EdgeResizeRect(CPoint p) {
    CPoint a(m_pressPoint), b(p);
    SnapToGrid(&a);
    SnapToGrid(&b);
    const float dx = float(b.x - a.x), dy = float(b.y - a.y);
    RectF r = m_panelRectAtPress;
    switch (m_panelEdge) {
    // The left and top edges shift the origin and take the same amount off the size, which keeps
    // the opposite edge still: X 100, width 200 and dx 16 give X 116, width 184, and the right
    // edge stays at 300.
    case 0: r.X += dx, r.Width -= dx; break;
    case 1: r.Y += dy, r.Height -= dy; break;
    case 2: r.Width += dx; break;
    case 3: r.Height += dy; break;
    default: break;
    }
    return r;
}

// ---------------------------------------------------------------- press, move, release

void CSchematicWnd::PanelMouseDown(const CItemRef& module, UINT flags, CPoint p) {
    m_panelEditor.Load(module);
    const float z = m_modifier.GetZoom();
    const CPoint sp = SchematicPoint(p.x, p.y);
    SetCapture();
    m_panelPressStates.clear();
    std::unique_ptr<CClientDC> dc;
    Graphics* g = ClientGraphics(dc);
    // The edge is tested first, then the hint, then the handle; selecting comes last, so a press
    // on one of the first three leaves the selection as it is.
    const int edge = m_panelEditor.EdgeHit(sp, z);
    if (edge >= 0) {
        m_bPanelEdgeResize = true;
        m_panelEdge = edge;
        m_panelRectAtPress = module.GetPanelRect(z);
        CInstCustom* m = module.GetModule();
        m_panelPressStates.assign(1, CPanelItemState());
        // A module without a panel gives an empty reference, whose state restores nothing.
        m_panelPressStates[0].Take(CPanelItemRef(m ? m->m_pPanel : nullptr));
    } else if (m_panelEditor.HintHit(sp, z, g)) {
        CAppSettings* settings = GetAppSettings();
        // No gesture flag is set on this path: later moves only update the tooltip and cursor, and
        // the release only tidies up.
        settings->m_bShowMeasurementsInPixels = settings->m_bShowMeasurementsInPixels ? 0 : 1;
        RepaintSelection();
    } else if (m_panelEditor.GetSelectionCount() == 1 && m_panelEditor.HandleHit(sp, z)) {
        m_bPanelSingleResize = true;
        const CPanelItemRef item = m_panelEditor.GetSelection()[0];
        m_panelItemAreaAtPress = item.GetArea();
        m_panelPressStates.assign(1, CPanelItemState());
        m_panelPressStates[0].Take(item);
        // The new size is the pointer's distance from this corner, so it is stored once and not
        // read again while the item changes.
        m_panelResizeOrigin = m_panelEditor.GetSelectionClientOrigin(z, ViewOrigin());
    } else {
        if (m_panelEditor.ClickSelect(flags, sp, z)) {
            m_bPanelItemHit = true;
            for (const CPanelItemRef& item : m_panelEditor.GetSelection()) {
                // Taken after ClickSelect, so that the states cover the selection as the click
                // left it.
                m_panelPressStates.emplace_back();
                m_panelPressStates.back().Take(item);
            }
        } else {
            // Without Shift a marquee starts afresh; with it, it adds to what was selected.
            if (!(flags & MK_SHIFT)) m_panelEditor.SetSelection(CPanelItemSet());
            m_bPanelMarquee = true;
            // Copied after the possible clearing above; each marquee move starts again from this
            // set.
            m_panelMarqueeStart = m_panelEditor.GetSelection();
        }
        m_panelEditor.SetAnchor(z);
        // Stays true until the pointer really moves, so a plain click selects but records no move.
        m_bPanelFirstMove = true;
        RepaintSelection();
    }
    m_bPanelPress = true;
}

void CSchematicWnd::PanelMouseMove(UINT flags, CPoint p) {
    m_toolTip.Show(false);
    UpdateCursor(flags, p.x, p.y);
    const float z = m_modifier.GetZoom();
    const CItemRef module = m_panelEditor.GetModule();
    if (m_bPanelEdgeResize) {
        const RectF r = EdgeResizeRect(p);
        // No restore is needed between steps, because r is an absolute rectangle derived from the
        // press.
        module.SetPanelRect(r.X, r.Y, r.Width, r.Height, z);
        RepaintSelection();
    } else if (m_bPanelSingleResize) {
        CPoint c(p);
        SnapToGrid(&c);
        const CRect before = m_panelEditor.GetRepaintRect(z, ViewOrigin());
        m_panelEditor.ResizeSingle(float(c.x - m_panelResizeOrigin.x), float(c.y - m_panelResizeOrigin.y), z);
        RedrawPanelArea(before, m_panelEditor.GetRepaintRect(z, ViewOrigin()));
    } else if (m_bPanelMarquee) {
        const CRect oldMarquee = m_marquee;
        const CPoint a = SchematicPoint(m_pressPoint.x, m_pressPoint.y), b = SchematicPoint(p.x, p.y);
        // Normalised because the drag may run up or to the left of the press point.
        m_marquee = NormalizedRect(CRect(a.x, a.y, b.x, b.y));
        // Read before the selection is reset below, or the frames of items that drop out would not
        // be repainted.
        const CRect oldSelection = GetSelectionRect(true);
        // Going back to the starting set lets items leave the selection when the marquee shrinks
        // away from them.
        m_panelEditor.SetSelection(m_panelMarqueeStart);
        const bool add = (flags & MK_SHIFT) != 0;
        if (GetAppSettings()->m_bDragSelectEnclose)
            m_panelEditor.MarqueeSelectEnclosed(m_marquee, z, add);
        else
            m_panelEditor.MarqueeSelectTouching(m_marquee, z, add);
        auto toClient = [this](const CRect& m) {
            if (m.IsRectNull()) return CRect();
            RectF c = m_modifier.PlaneToClientRect(RectToRectF(m));
            // The margin makes up for cutting off fractions and for the excluded right and bottom
            // sides: c.X 10.6 with width 20 gives left 8 and right 33.
            CRect r(int(c.X) - 2, int(c.Y) - 2, int(c.X + c.Width) + 3, int(c.Y + c.Height) + 3);
            return r;
        };
        RepaintRect(UnionRects(UnionRects(oldSelection, GetSelectionRect(true)),
                               UnionRects(toClient(oldMarquee), toClient(m_marquee))));
    } else if (m_bPanelItemHit) {
        // A move message without movement must not clear m_bPanelFirstMove, or a click would count
        // as a drag.
        if (p == m_previousPoint) return;
        const CRect before = m_panelEditor.GetRepaintRect(z, ViewOrigin());
        // The offset below is measured from the press, so the items must be back at their starting
        // places first. Without this, offsets of 10 and then 25 would move them by 35.
        RestorePanelPressStates();
        const CPoint a = SchematicPoint(m_pressPoint.x, m_pressPoint.y), b = SchematicPoint(p.x, p.y);
        float dx = float(b.x - a.x), dy = float(b.y - a.y);
        m_panelEditor.SnapDelta(&dx, &dy, z, true, true);
        m_panelEditor.MoveSelectionBy(dx, dy, z);
        m_bPanelFirstMove = false;
        RedrawPanelArea(before, m_panelEditor.GetRepaintRect(z, ViewOrigin()));
    }
}

void CSchematicWnd::PanelMouseUp(UINT flags, CPoint p) {
    if (GetCapture() == this) ReleaseCapture();
    const float z = m_modifier.GetZoom();
    const CItemRef module = m_panelEditor.GetModule();
    if (m_bPanelEdgeResize) {
        const RectF r = EdgeResizeRect(p);
        // What the panel makes of the rectangle (whole squares inside the body): an edge let go
        // where the panel stays as it was records nothing.
        module.SetPanelRect(r.X, r.Y, r.Width, r.Height, z);
        const RectF result = module.GetPanelRect(z);
        // The resulting rectangle has to be read before this line; the comparison below then sets
        // it against the panel as it was at the press.
        RestorePanelPressStates();
        if (!result.Equals(module.GetPanelRect(z))) DoAction(new CActSetPanelRect(&m_modifier, module, m_panelRectAtPress, r));
        RepaintSelection();
    } else if (m_bPanelSingleResize) {
        CPoint c(p);
        SnapToGrid(&c);
        const CRect before = m_panelEditor.GetRepaintRect(z, ViewOrigin());
        // Undoes the preview, so that the action finds the item at its old size and applies the
        // new one itself.
        RestorePanelPressStates();
        // The action takes grid squares, not pixels: at z 16 a pointer 48 right of and 32 below
        // the origin gives 3 by 2. An item that was already 3 by 2 then records nothing.
        const float w = float(c.x - m_panelResizeOrigin.x) / z, h = float(c.y - m_panelResizeOrigin.y) / z;
        const CPanelItemRef item = m_panelEditor.GetSelectionCount() == 1 ? m_panelEditor.GetSelection()[0]
                                                                          : CPanelItemRef();
        // Sizes below one grid square, and the size it had, change nothing and record nothing.
        if (!item.IsEmpty() && item.CanResize() && w >= 1 && h >= 1 &&
            (w != m_panelItemAreaAtPress.Width || h != m_panelItemAreaAtPress.Height))
            DoAction(new CActResizePanelItems(&m_modifier, item, w, h));
        RedrawPanelArea(before, m_panelEditor.GetRepaintRect(z, ViewOrigin()));
    } else if (m_bPanelMarquee) {
        // One last step with the release point and flags settles the selection, which is not a
        // recorded action.
        PanelMouseMove(flags, p);
        m_panelMarqueeStart.clear();
        // Leaves a null rectangle, which toClient turns into an empty area on the first move of
        // the next marquee.
        m_marquee.SetRectEmpty();
        RepaintAll();
    } else if (m_bPanelItemHit && !m_bPanelFirstMove) {
        const CRect before = m_panelEditor.GetRepaintRect(z, ViewOrigin());
        RestorePanelPressStates();
        const CPoint a = SchematicPoint(m_pressPoint.x, m_pressPoint.y), b = SchematicPoint(p.x, p.y);
        float dx = float(b.x - a.x), dy = float(b.y - a.y);
        m_panelEditor.SnapDelta(&dx, &dy, z, true, true);
        // A drag that snaps back to no offset leaves the items restored and records nothing.
        if (dx != 0 || dy != 0)
            DoAction(new CActMovePanelItems(&m_modifier, m_panelEditor.GetSelection(), dx, dy));
        RedrawPanelArea(before, m_panelEditor.GetRepaintRect(z, ViewOrigin()));
    }
    // The states hold plain item pointers, so they are dropped with the end of the press.
    m_panelPressStates.clear();
    m_bPanelPress = m_bPanelItemHit = m_bPanelEdgeResize = m_bPanelSingleResize = m_bPanelMarquee = false;
    m_panelEdge = -1;
}

// ---------------------------------------------------------------- menu and double-click

bool CSchematicWnd::PanelContextMenu(const CItemRef& module, UINT, CPoint p) {
    m_panelEditor.Load(module);
    // Without a pair at the point no menu is shown, and false tells the caller so.
    if (!m_panelEditor.SelectPairAt(SchematicPoint(p.x, p.y), m_modifier.GetZoom())) return false;
    RepaintSelection();
    m_bContextMenu = true;
    CMenu menu;
    if (menu.LoadMenu(IDR_SCHEMATIC_MENU)) {
        if (CMenu* popup = menu.GetSubMenu(5)) {
            // Both raising commands share one state and both lowering commands the other, since
            // each two become pointless at the same end of the list.
            const UINT raise = m_panelEditor.CanRaisePair() ? MF_ENABLED : MF_GRAYED;
            const UINT lower = m_panelEditor.CanLowerPair() ? MF_ENABLED : MF_GRAYED;
            popup->EnableMenuItem(ID_BRING_TO_FRONT, raise);
            popup->EnableMenuItem(ID_BRING_FORWARD, raise);
            popup->EnableMenuItem(ID_SEND_TO_BACK, lower);
            popup->EnableMenuItem(ID_SEND_BACKWARD, lower);
            CPoint screen(p);
            ClientToScreen(&screen);
            popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, this);
        }
        menu.DestroyMenu();
    }
    return true;
}

// A double-click on a panel item goes into the module that shows the panel, with the item's own
// module selected there.
void CSchematicWnd::PanelDoubleClick(const CItemRef& module, UINT, CPoint p) {
    m_panelEditor.Load(module);
    const float z = m_modifier.GetZoom();
    const CPoint sp = SchematicPoint(p.x, p.y);
    std::unique_ptr<CClientDC> dc;
    // A double-click on the hint must not select or open an item that lies beneath it.
    if (m_panelEditor.HintHit(sp, z, ClientGraphics(dc))) return;
    if (!m_panelEditor.SelectAt(sp, z)) return;
    const CPanelItemRef item = m_panelEditor.GetSingleLiveItem();
    // The target comes from the item, not from the module argument: its parent module gets
    // selected, and that module's parent is where the editor goes.
    const CItemRef owner = CItemRef(item.Get()).GetParentModule();
    const CItemRef home = owner.GetParentModule();
    if (item.IsEmpty() || !home.IsAllHighLevel()) return;
    // Must come before SelectItem, because owner is a component of home.
    m_modifier.GoToModule(home);
    m_modifier.SelectItem(owner, true);
    RepaintAll();
    RedrawToolbox();
}

// ---------------------------------------------------------------- drawing order

void CSchematicWnd::RecordOrder(int command) {
    const CWirelessPairRef pair = m_panelEditor.GetCurrentPair();
    if (!pair.IsComplete()) return;
    // Place 0 is the back of the stack and the last place in the list the front.
    const WORD order = pair.GetOrder();
    WORD position = order;
    switch (command) {
    case ID_BRING_TO_FRONT: position = WORD(pair.GetLastOrder()); break;
    case ID_BRING_FORWARD: position = WORD(order + 1); break;
    case ID_SEND_TO_BACK: position = 0; break;
    // From place 0 this wraps to 65535, which the range test below rejects; in the same way, with
    // four receivers, moving forward from place 3 gives 4, above the last place 3.
    case ID_SEND_BACKWARD: position = WORD(order - 1); break;
    default: return;
    }
    // A place the receiver already has, or none in the list, changes nothing: nothing is recorded.
    if (position == order || int(position) > pair.GetLastOrder()) return;
    // The stacking belongs to the overlay's module, as its presses do: its synchronised copies
    // are restacked with it.
    m_bPanelCommand = true;
    DoAction(new CActSetOrder(&m_modifier, pair, position));
    // Cleared at once, so that the flag covers this action alone.
    m_bPanelCommand = false;
    RepaintAll();
}

void CSchematicWnd::OnBringToFront() { RecordOrder(ID_BRING_TO_FRONT); }
void CSchematicWnd::OnSendToBack() { RecordOrder(ID_SEND_TO_BACK); }
void CSchematicWnd::OnBringForward() { RecordOrder(ID_BRING_FORWARD); }
void CSchematicWnd::OnSendBackward() { RecordOrder(ID_SEND_BACKWARD); }

// ---------------------------------------------------------------- arrow keys

bool CSchematicWnd::HasPanelSelection() const {
    // The overlay can still hold a module that is no longer edited in place, so having a selection
    // is not enough.
    const CItemRef module = m_panelEditor.GetModule();
    return !module.IsEmpty() && IsPanelEditTarget(module) && m_panelEditor.GetSelectionCount() > 0;
}

void CSchematicWnd::NudgePanelItems(UINT key) {
    m_bPanelKeyMove = true;
    m_toolTip.Show(false);
    const float z = m_modifier.GetZoom();
    const bool ctrl = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT);
    float step = z;
    // Without Ctrl a step is one grid square, with or without Shift. Ctrl gives one pixel at the
    // default zoom (z 32 with default 16 makes 2), and Ctrl with Shift one pixel at the present
    // zoom.
    if (ctrl) step = shift ? 1.0f : z / GetAppSettings()->m_fDefaultZoom;
    float dx = key == VK_LEFT ? -step : key == VK_RIGHT ? step : 0;
    float dy = key == VK_UP ? -step : key == VK_DOWN ? step : 0;
    // No mouse press came before a key, so the anchor is set here for the SnapDelta call.
    m_panelEditor.SetAnchor(z);
    m_panelEditor.SnapDelta(&dx, &dy, z, !ctrl, true);
    // Only the arrow's axis moves.
    if (key == VK_LEFT || key == VK_RIGHT)
        dy = 0;
    else
        dx = 0;
    const CRect before = m_panelEditor.GetRepaintRect(z, ViewOrigin());
    // Each call with a remaining offset is an action of its own; there is no preview, hence
    // nothing to restore first.
    if (dx != 0 || dy != 0) DoAction(new CActMovePanelItems(&m_modifier, m_panelEditor.GetSelection(), dx, dy));
    RedrawPanelArea(before, m_panelEditor.GetRepaintRect(z, ViewOrigin()));
    m_modifier.RefreshNavigator(false);
}
