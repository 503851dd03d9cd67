// CSchematicWnd: mouse messages and the gestures they drive: selecting, marquee selection,
// dragging components (also onto a toolbox window), resizing by the corner grip, panning,
// zooming with the wheel, the front-panel and edit-area presses, context menus and double-click
// navigation. Link gestures are in LinkEditing.cpp.
#include <algorithm>
#include <cmath>
#include <memory>
#include "editor/ConnTypeChooser.h"
#include "editor/DragImage.h"
#include "editor/SchematicWnd.h"
#include "editor/Toolbox.h"
#include "engine/AppSettings.h"
#include "engine/InstCustom.h"
#include "engine/Synth.h"

using namespace Gdiplus;

namespace {
// Mouse messages carry flags for Shift, Ctrl and the buttons but none for Space or Alt, so those
// keys have to be asked for here.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
const float kMaxWheelZoom = 200.0f;

// Each side moves out by d, so width and height grow by twice that amount.
CRect Grown(const CRect& r, int d) {
    CRect g(r);
    g.InflateRect(d, d);
    return g;
}

CRect Union(const CRect& a, const CRect& b) { return UnionRects(a, b); }
}  // namespace

// Passes a mouse event to a component in schematic coordinates and with the current zoom. Whatever
// the component draws while handling it is collected in a list and replayed on the window later;
// an empty item is ignored.
void CSchematicWnd::SendToItem(const CItemRef& item, ItemMouse what, int x, int y) {
    if (item.IsEmpty()) return;
    CPoint sp = SchematicPoint(x, y);
    const float z = m_modifier.GetZoom();
    // The record's graphics on the window records: what an item draws with it goes to the
    // screen once the thread lets the engine lock go, as a paint's drawing does.
    CRect rc;
    GetClientRect(&rc);
    auto list = std::make_shared<DisplayList>();
    // A minimized window has an empty client area, so width and height are raised to at least 1.
    std::unique_ptr<Graphics> recording(new Graphics(list.get(), std::max(1, int(rc.Width())), std::max(1, int(rc.Height()))));
    Graphics* g = recording.get();
    switch (what) {
    case ItemMouse::LeftDown: item.SendLeftDown(sp.x, sp.y, z, g); break;
    case ItemMouse::LeftUp: item.SendLeftUp(sp.x, sp.y, z, g); break;
    case ItemMouse::CaptureEnd: item.SendCaptureEnd(sp.x, sp.y, z, g); break;
    case ItemMouse::Hover: item.SendHover(sp.x, sp.y, z, g); break;
    case ItemMouse::CapturedMove: item.SendCapturedMove(sp.x, sp.y, z, g); break;
    case ItemMouse::RightDown: item.SendRightDown(sp.x, sp.y, z, g); break;
    case ItemMouse::RightUp: item.SendRightUp(sp.x, sp.y, z, g); break;
    case ItemMouse::LeftDouble: item.SendLeftDouble(sp.x, sp.y, z, g); break;
    case ItemMouse::RightDouble: item.SendRightDouble(sp.x, sp.y, z, g); break;
    default: break;
    }
    // The recording graphics goes first, so that nothing can still write to the list when it is
    // tested and handed on.
    recording.reset();
    if (list->IsEmpty()) return;
    // The lambda shares ownership of the list, which therefore outlives this call. The window may
    // have been destroyed by the time it runs, hence the test of the handle.
    DrawLater([this, list] {
        if (!GetSafeHwnd()) return;
        CClientDC dc(this);
        if (Graphics* screen = dc.GetGraphics()) list->Replay(screen);
    });
}

bool CSchematicWnd::IsPanGesture(UINT flags) const {
    return ((flags & MK_RBUTTON) || KeyDown(VK_SPACE)) && m_bEditable;
}

// A module has to be selected before its panel can be edited. The first press on an unselected
// module therefore selects it, and only a later press reaches the panel.
bool CSchematicWnd::IsPanelEditTarget(const CItemRef& item) const {
    return item.IsModule() && !item.IsPanelShown() && m_modifier.IsSelected(item);
}

// Returns the toolbox window under a client point, or null when another window or none is there.
CToolboxItemWnd* CSchematicWnd::ToolboxAt(CPoint client) const {
    CPoint screen(client);
    ClientToScreen(&screen);
    CWnd* under = CWnd::WindowFromPoint(screen);
    // The drag image follows the pointer: what counts is the window it covers.
    if (m_pDragImage && under == m_pDragImage) return CToolboxItemWnd::FindAt(screen);
    auto* toolbox = dynamic_cast<CToolboxItemWnd*>(under);
    if (!toolbox) return nullptr;
    CRect r;
    toolbox->GetWindowRect(&r);
    return r.PtInRect(screen) ? toolbox : nullptr;
}

bool CSchematicWnd::IsOverToolbox(CPoint client) const { return ToolboxAt(client) != nullptr; }

// ---------------------------------------------------------------- grid and clamping

void CSchematicWnd::SnapToGrid(POINT* p) {
    const float z = m_modifier.GetZoom();
    // Written as a negated comparison, the test turns away a NaN zoom as well as zero and negative
    // ones, before the divisions below.
    if (!p || !(z > 0)) return;
    PointF s = m_modifier.ClientPixelToPlane(p->x, p->y);
    // Rounds to the nearest grid line in plane coordinates, where a square measures z: at zoom 10
    // a plane x of 37 is 3.7 squares, rounds to 4 and becomes 40.
    PointF snapped(z * std::round(s.X / z), z * std::round(s.Y / z));
    POINT c = RoundPoint(m_modifier.PlaneToClient(snapped));
    CRect rc;
    GetClientRect(&rc);
    // The right and bottom limits are the nearer of the window edge and the edge of the 255-square
    // plane, so a snapped point is both visible and on the schematic.
    PointF edge = m_modifier.PlaneToClient(PointF(255 * z, 255 * z));
    const int maxX = std::min(rc.Width(), int(edge.X)), maxY = std::min(rc.Height(), int(edge.Y));
    p->x = std::max(0, std::min(int(c.x), maxX));
    p->y = std::max(0, std::min(int(c.y), maxY));
}

// Moves the point so that the dragged selection stays on the plane, and returns whether it had to.
// Only the size of the selection is used, not its position, so it does not matter whether the
// preview shift is applied at the time.
bool CSchematicWnd::ClampDragPoint(POINT* p) {
    const float z = m_modifier.GetZoom();
    RectF sel = m_modifier.GetSelectionBounds(false);
    // Taking away the press offset turns the pointer into the top left corner of the selection. At
    // zoom 10 a selection 100 wide may have its corner at 2450 at most.
    PointF corner = m_modifier.ClientToPlane(PointF(float(p->x - m_pressOffset.x), float(p->y - m_pressOffset.y)));
    PointF c = corner;
    if (c.X < 0) c.X = 0;
    if (c.Y < 0) c.Y = 0;
    if (c.X + sel.Width > 255 * z) c.X = 255 * z - sel.Width;
    if (c.Y + sel.Height > 255 * z) c.Y = 255 * z - sel.Height;
    if (c.X == corner.X && c.Y == corner.Y) return false;
    // The corrected corner goes back to client pixels, and the offset is added again, so callers
    // can go on treating the point as a pointer position.
    PointF client = m_modifier.PlaneToClient(c);
    p->x = RoundHalf(client.X) + m_pressOffset.x;
    p->y = RoundHalf(client.Y) + m_pressOffset.y;
    return true;
}

// ---------------------------------------------------------------- left button

void CSchematicWnd::PropertiesButtonPress(UINT flags, const CItemRef& item) {
    RebuildBackBuffer();
    // With Ctrl, a panel that is already current has its flag toggled. Otherwise the panels are
    // opened first and the flag is set, not toggled.
    if (flags & MK_CONTROL) {
        if (item.IsPropertiesPanelCurrent()) {
            m_modifier.SetSelectedModuleFlag(!item.GetModuleFlag());
        } else {
            m_modifier.OpenSelectedPanels();
            m_modifier.SetSelectedModuleFlag(true);
            m_bDeferredPanelToggle = true;
        }
        return;
    }
    m_modifier.OpenSelectedPanels();
    // OnLButtonDblClk reads this flag, so a second quick click on the button sets the module flag.
    // The next OnLButtonDown clears it.
    if (item.IsPropertiesPanelCurrent()) m_bDeferredPanelToggle = true;
}

// A left press on a link: Ctrl deletes the hovered link, Shift straightens it, otherwise a bend
// point is dragged. False when no link is under the point.
bool CSchematicWnd::PressOnLink(UINT flags, CPoint p) {
    CLinkRef link;
    if (!HitTestLink(p.x, p.y, &link)) return false;
    if (flags & MK_CONTROL)
        DeleteHoveredLink();
    else if (flags & MK_SHIFT)
        OnStraightenLink();
    else
        StartBendDrag(p);
    // All three outcomes count as handled, so over empty ground OnLButtonDown starts neither a pan
    // nor a marquee.
    return true;
}

// The caller has to take the old rectangle before it changes the selection; afterwards the area of
// the deselected components can no longer be found.
void CSchematicWnd::PaintSelectionChange(const CRect& oldRect) { RepaintRect(Union(oldRect, GetSelectionRect(true))); }

// Decides which gesture a press begins and sets the state that OnMouseMove and OnLButtonUp follow
// until release. The tests run by priority: panning, a hovered command, connectors, links, the
// front panel, the edit area, then selecting, resizing, renaming or dragging.
void CSchematicWnd::OnLButtonDown(UINT flags, CPoint p) {
    m_bSkipDblClk = false;
    m_bDeferredPanelToggle = false;
    // The focus has to be compared before SetFocus below takes it, or the test would not notice a
    // change.
    if (GetFocus() != this) m_bForcePaint = true;
    if (m_pfnPopupCallback || m_pPopupCallbackData) {
        m_pfnPopupCallback = nullptr;
        m_pPopupCallbackData = nullptr;
        RepaintAll();
    }
    if (m_bContextMenu) {
        m_bContextMenu = false;
        RepaintAll();
    }
    SetFocus();
    m_bLButtonDown = true;
    m_pressPoint = m_currentPoint = p;
    if (KeyDown(VK_SPACE)) {
        BeginPan(true);
        return;
    }
    if (m_hoverCommand != -1) {
        // The command is only armed here. OnLButtonUp carries it out, provided a command is still
        // hovered at release.
        m_bCommandArmed = true;
        return;
    }
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(p.x, p.y);
    CItemRef item;
    if (m_modifier.FindItemAt(sp.x, sp.y, &item)) {
        // A press on the panel of a selected module open for editing belongs to the overlay.
        const bool panelHit = m_bEditable && IsPanelEditTarget(item) && PanelOverlayFor(item).PanelHit(sp, z);
        const bool grip = item.PropertiesButtonHit(float(sp.x), float(sp.y), z);
        if (!grip && m_bEditable) {
            // An output starts a new link from its connector. An input that has links starts at
            // the box of the link's source, so the drag picks up the existing connection. An input
            // without links falls through to the ordinary presses below.
            const int conn = item.ConnectorAt(sp.x, sp.y, z);
            if (conn >= 0 && item.IsOutputIndex(conn)) {
                StartLinkDrag(RoundPoint(m_modifier.PlaneToClient(item.GetConnectorCentre(conn, z))), p);
            } else if (conn >= 0 && item.IsInputIndex(conn) && item.InputHasLinks(conn)) {
                RectF box = m_modifier.PlaneToClientRect(item.GetLinkSourceBox(conn, z));
                CRect r(RoundHalf(box.X), RoundHalf(box.Y), RoundHalf(box.X + box.Width), RoundHalf(box.Y + box.Height));
                StartLinkDrag(r.CenterPoint(), p);
            }
        }
        // A link that crosses an unselected component can be grabbed there; over a selected
        // component the component wins.
        if (!m_bLinkDrag && !grip && !panelHit && !m_modifier.IsSelected(item) && m_bEditable) PressOnLink(flags, p);
        if (!m_bLinkDrag && panelHit && !grip && !m_bBendDrag) PanelMouseDown(item, flags, p);
        // The steps above may have started a link drag, a bend drag or a panel press, and a second
        // gesture must not begin on top of it.
        if (!m_bLinkDrag && !m_bBendDrag && !m_bPanelPress) {
            if (item.EditAreaHit(float(sp.x), float(sp.y), z)) {
                m_guiItem = item;
                // From here to the release, OnMouseMove sends the moves to this component and
                // leaves the editing gestures alone.
                m_bGuiCapture = true;
                SendToItem(item, ItemMouse::LeftDown, p.x, p.y);
            } else {
                const bool label = item.LabelHit(this, float(sp.x), float(sp.y), z);
                if (!label && m_bEditable) {
                    // Shift toggles the component. Without Shift an unselected component replaces
                    // the selection, while a selected one leaves it as it is, so that several
                    // components can be dragged together.
                    if (flags & MK_SHIFT) {
                        m_modifier.ToggleItem(item);
                        RepaintAll();
                        UpdateStatus();
                    } else if (!m_modifier.IsSelected(item)) {
                        CRect old = GetSelectionRect(true);
                        m_modifier.ClearSelection(true);
                        m_modifier.SelectItem(item, true);
                        PaintSelectionChange(old);
                        UpdateStatus();
                    }
                }
                if (m_bEditable) {
                    // Resizing works on the first selected component, so the grip counts only when
                    // a single one is selected.
                    if (grip && m_modifier.GetSelection().size() == 1) {
                        RepaintAll();
                        RebuildBackBuffer();
                        m_bResize = true;
                        SetCapture();
                        int x, y, w, h;
                        item.GetBounds(&x, &y, &w, &h);
                        // The bounds before the resize are kept because ResizeMove changes the
                        // component directly, and OnLButtonUp needs both sizes for its action.
                        m_resizeStart = RECT{x, y, w, h};
                    } else if (label && (!item.GetCaption().IsEmpty() || (flags & MK_CONTROL))) {
                        // A press on the caption starts renaming. A component without a caption
                        // needs Ctrl, the same rule by which UpdateNameHover marks it.
                        m_nameItem = item;
                        StartRename();
                    } else if (item.PanelButtonHit(float(sp.x), float(sp.y), z)) {
                        PropertiesButtonPress(flags, item);
                    } else {
                        StartItemDrag(flags);
                    }
                }
            }
        }
    } else if (m_bEditable) {
        if (PressOnLink(flags, p)) {
        } else if (IsPanGesture(flags)) {
            BeginPan(true);
        } else {
            // With Shift the selection survives, and StartMarquee takes it as the base to which
            // the marquee adds.
            if (!(flags & MK_SHIFT) && m_modifier.HasSelection()) {
                m_modifier.ClearSelection(true);
                RepaintAll();
                UpdateStatus();
            }
            StartMarquee();
        }
    }
    UpdateCursor(flags, p.x, p.y);
}

// ---------------------------------------------------------------- component drag

void CSchematicWnd::StartItemDrag(UINT) {
    // The drag keeps its own copy of the set for the drag image, the toolbox drop and the links,
    // while the moves go through the current selection.
    m_dragItems = m_modifier.GetSelection();
    if (m_modifier.GetSelection().size() == 1) StartAutoLinkTimer();
    SetCapture();
    CRect rc;
    GetClientRect(&rc);
    if (!rc.IsRectEmpty()) RebuildBackBuffer();
    m_bItemDrag = true;
    // FinishItemDrag resumes the navigator, so each way of ending a drag has to get there.
    m_modifier.SuspendNavigator();
    if (m_bSnapToGrid) SnapToGrid(&m_pressPoint);
    RectF sel = m_modifier.PlaneToClientRect(m_modifier.GetSelectionBounds(false));
    // The offset from the corner of the selection to the press point: a press at (130, 90) on a
    // selection at (100, 80) gives (30, 10). ClampDragPoint relies on it.
    m_pressOffset = CPoint(m_pressPoint.x - RoundHalf(sel.X), m_pressPoint.y - RoundHalf(sel.Y));
    // Holds the shift the components currently carry as a preview. Moving them by its negative
    // restores the starting place, so it has to be updated with each preview move.
    m_dragApplied = CPoint(0, 0);
    UpdateCursor(MK_LBUTTON, m_currentPoint.x, m_currentPoint.y);
}

void CSchematicWnd::ParkDrag(CPoint p) {
    SnapToGrid(&m_pressPoint);
    // While the drag stays parked, the preview has already been taken back; doing it again would
    // change nothing but cost a repaint.
    if (m_bDragParked) return;
    SnapToGrid(&p);
    ClampDragPoint(&p);
    // Over a toolbox the components return to their starting place, and only the drag image
    // follows the pointer.
    m_modifier.MoveSelectionBy(float(-m_dragApplied.x), float(-m_dragApplied.y), false);
    m_dragApplied = CPoint(0, 0);
    m_parkedDelta = CPoint(p.x - m_pressPoint.x, p.y - m_pressPoint.y);
    m_bDragParked = true;
    RepaintAll();
}

void CSchematicWnd::ItemDragMove(CPoint previous, CPoint current) {
    UpdateCursor(MK_LBUTTON, current.x, current.y);
    if (!m_bDragParked && GetAppSettings()->m_bEnableAutoLink)
        SetStatusText("Auto link by holding connectors opposite each other. Right-click to create the link immediately");
    // Parking needs at least one selected module. Components that came from outside keep moving as
    // usual even over a toolbox.
    if (!m_bDropFromOutside && IsOverToolbox(current) && m_modifier.AnyModuleSelected()) {
        ParkDrag(current);
        const float z = m_modifier.GetZoom();
        // The image is built on the first visit to a toolbox, hidden when the pointer leaves it
        // and reused on the next; FinishItemDrag deletes it.
        if (!m_pDragImage) {
            RectF u = m_modifier.GetBounds(m_dragItems, false, false);
            bool modules = false;
            for (const CItemRef& r : m_dragItems) modules = modules || r.IsModule();
            m_pDragImage = new CDragImage();
            // Only modules are drawn into the picture, and a bitmap needs at least one pixel each
            // way; otherwise the drag image stays without a picture.
            if (modules && u.Width >= 1 && u.Height >= 1) {
                Bitmap picture(int(u.Width), int(u.Height), PixelFormat32bppARGB);
                Graphics g(&picture);
                for (const CItemRef& r : m_dragItems)
                    if (r.IsModule()) r.DrawOffset(&g, z, u.X, u.Y);
                m_pDragImage->SetImage(&picture);
            }
            CPoint screen(current);
            ClientToScreen(&screen);
            m_pDragImage->BeginDrag(AfxGetMainWnd(), m_pressOffset, screen);
        }
        CPoint screen(current);
        ClientToScreen(&screen);
        m_pDragImage->DragMove(screen);
        m_pDragImage->Show(true);
        return;
    }
    if (m_pDragImage) m_pDragImage->Show(false);
    // A parked drag goes on even without movement, because its preview shift still has to be put
    // back.
    if (current == previous && !m_bDragParked) return;
    CRect oldRect = GetSelectionRect(true);
    // Each move starts from the original place instead of adding to the last step. With a press at
    // x 100 and a shift of 20 applied, a pointer at 135 gives -20 and then +35, so neither
    // rounding nor clamping adds up.
    m_modifier.MoveSelectionBy(float(-m_dragApplied.x), float(-m_dragApplied.y), false);
    m_dragApplied = CPoint(0, 0);
    m_bDragParked = false;
    CPoint c(current);
    ClampDragPoint(&c);
    m_dragApplied = CPoint(c.x - m_pressPoint.x, c.y - m_pressPoint.y);
    m_modifier.MoveSelectionBy(float(m_dragApplied.x), float(m_dragApplied.y), false);
    EraseCandidates();
    // A real move starts the timer again, so the automatic link waits until the component is held
    // still.
    if (m_dragItems.size() == 1 && current != previous) StartAutoLinkTimer();
    RepaintRect(Union(oldRect, GetSelectionRect(true)));
    RedrawCandidates();
}

// Ends the preview and turns it into actions. Cancelling only takes the shift back and leaves the
// pending links to FinishItemDrag, which deletes them; it must therefore run after this method.
void CSchematicWnd::EndItemDrag(int dx, int dy, bool cancel) {
    if (cancel) {
        m_modifier.MoveSelectionBy(float(-m_dragApplied.x), float(-m_dragApplied.y), false);
        m_dragApplied = CPoint(0, 0);
        RepaintAll();
        return;
    }
    if (m_bDropFromOutside) {
        // Components from outside are already where they were dropped, so the action adds them
        // with no further shift.
        DoAction(new CActAddComponents(&m_modifier, 0, 0, m_dragItems));
        RedrawToolbox();
        m_bDropFromOutside = false;
    } else {
        // The action applies the move itself, so the preview has to go first; otherwise the
        // components would move twice.
        m_modifier.MoveSelectionBy(float(-m_dragApplied.x), float(-m_dragApplied.y), false);
        m_dragApplied = CPoint(0, 0);
        if (dx != 0 || dy != 0) DoAction(new CActMoveComponents(&m_modifier, float(dx), float(dy)));
    }
    std::vector<CEditorAction*> pending;
    // Swapping empties the member list before the actions are passed to DoAction, so
    // FinishItemDrag does not delete them as well.
    pending.swap(m_pendingLinks);
    for (CEditorAction* a : pending) {
        // The links were already made during the drag. They are undone and done again so that they
        // follow the move in the order of actions.
        a->Undo();
        DoAction(static_cast<CSchematicAction*>(a));
    }
}

void CSchematicWnd::FinishItemDrag() {
    if (GetCapture() == this) ReleaseCapture();
    if (m_pDragImage) {
        m_pDragImage->EndDrag();
        delete m_pDragImage;
        m_pDragImage = nullptr;
    }
    m_dragItems.clear();
    // What is still listed here was not handed to DoAction and belongs to the window, so it is
    // deleted.
    for (CEditorAction* a : m_pendingLinks) delete a;
    m_pendingLinks.clear();
    m_bItemDrag = false;
    m_bDragParked = false;
    m_modifier.ResumeNavigator();
    CRect rc;
    GetClientRect(&rc);
    if (!rc.IsRectEmpty()) RebuildBackBuffer();
}

// ---------------------------------------------------------------- marquee

void CSchematicWnd::StartMarquee() {
    SetCapture();
    m_bMarquee = true;
    m_marqueeStart = m_modifier.GetSelection();
}

// The selection the marquee started from, then the components the marquee encloses (or touches,
// by the setting "Drag Select Enclose"), toggled into it with Shift.
void CSchematicWnd::SelectByMarquee(UINT flags) {
    // Each update begins again from the saved selection. Otherwise components the marquee has left
    // would stay selected, and Shift would toggle the enclosed ones back and forth with each mouse
    // move.
    m_modifier.SetSelection(m_marqueeStart);
    const bool add = (flags & MK_SHIFT) != 0;
    if (GetAppSettings()->m_bDragSelectEnclose)
        m_modifier.MarqueeSelectEnclosed(m_marquee, add);
    else
        m_modifier.MarqueeSelectTouching(m_marquee, add);
}

void CSchematicWnd::UpdateMarquee(UINT flags) {
    CRect oldMarquee = m_marquee;
    // The pointer may be above or left of the press point, so the corners are put in order first.
    CRect r = NormalizedRect(CRect(m_pressPoint.x, m_pressPoint.y, m_currentPoint.x, m_currentPoint.y));
    RectF plane = m_modifier.ClientRectToPlane(r);
    m_marquee = CRect(RoundHalf(plane.X), RoundHalf(plane.Y), RoundHalf(plane.X + plane.Width),
                      RoundHalf(plane.Y + plane.Height));
    CRect oldSel = GetSelectionRect(true);
    SelectByMarquee(flags);
    auto toClient = [this](const CRect& m) {
        // Before the first move there is no marquee yet, and its empty rectangle must add nothing
        // to the repaint.
        if (m.IsRectNull()) return CRect();
        RectF c = m_modifier.PlaneToClientRect(RectToRectF(m));
        return Grown(CRect(int(c.X), int(c.Y), int(c.X + c.Width), int(c.Y + c.Height)), 2);
    };
    // The area covers the selection and the marquee, both before and after the change, so that
    // neither leaves traces.
    RepaintRect(Union(Union(oldSel, GetSelectionRect(true)), Union(toClient(oldMarquee), toClient(m_marquee))));
}

void CSchematicWnd::EndMarquee(UINT flags) {
    if (GetCapture() == this) ReleaseCapture();
    // The selection is made once more with the flags of the release, so the state of Shift at that
    // moment decides.
    SelectByMarquee(flags);
    m_marqueeStart.clear();
    // OnMouseMove and OnRButtonDown take a rectangle that is not null as a marquee being drawn, so
    // it has to be emptied here.
    m_marquee.SetRectEmpty();
    m_bMarquee = false;
    RepaintAll();
}

// ---------------------------------------------------------------- resize and pan

void CSchematicWnd::ResizeMove() {
    const float z = m_modifier.GetZoom();
    if (m_modifier.GetSelection().empty()) return;
    RectF r = m_modifier.PlaneToClientRect(m_modifier.GetSelection()[0].GetRect(z));
    CPoint prev = m_previousPoint, cur = m_currentPoint;
    // When the pointer comes back from inside the component, growth waits until it reaches the
    // edge again. With the right edge at 120, a move from 80 to 90 sets cur.x to prev.x and
    // changes nothing.
    if (cur.x > prev.x && cur.x < r.X + r.Width) cur.x = prev.x;
    if (cur.y > prev.y && cur.y < r.Y + r.Height) cur.y = prev.y;
    // Both points are snapped, so their difference is made of grid steps; a small movement within
    // one square gives zero.
    SnapToGrid(&prev);
    SnapToGrid(&cur);
    CRect old = GetSelectionRect(true);
    m_modifier.ResizeSelectionBy(float(cur.x - prev.x), float(cur.y - prev.y));
    RepaintRect(Union(old, GetSelectionRect(true)));
}

void CSchematicWnd::PanMove() {
    const float z = m_modifier.GetZoom();
    CRect rc;
    GetClientRect(&rc);
    float dx = float(m_pressPoint.x - m_currentPoint.x), dy = float(m_pressPoint.y - m_currentPoint.y);
    // An axis on which the whole plane fits is not scrolled: at zoom 4 the plane is 1020 wide, so
    // a window 1200 wide has nothing to move.
    if (rc.Width() > 255 * z) dx = 0;
    if (rc.Height() > 255 * z) dy = 0;
    m_modifier.ScrollBy(dx, dy);
    // The press point follows the pointer, so the next move scrolls only by what has been added
    // since.
    m_pressPoint = m_currentPoint;
    // The connector rings are stored in client pixels and would stand in the wrong place after
    // scrolling.
    m_sourceHighlight.Hide(false);
    m_targetHighlight.Hide(false);
    RepaintAll();
    m_modifier.RefreshNavigator(false);
}

// ---------------------------------------------------------------- moves

void CSchematicWnd::UpdateRingHover(UINT flags, int x, int y) {
    if (m_hoverCommand != -1) return;
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(x, y);
    CItemRef item;
    RectF ring(0, 0, 0, 0);
    bool show = false;
    if (m_modifier.FindItemAt(sp.x, sp.y, &item)) {
        const int conn = item.ConnectorAt(sp.x, sp.y, z);
        // On the panel of a selected module, the panel takes precedence over a connector beneath
        // it.
        const bool panelClaims = IsPanelEditTarget(item) && item.PanelHit(float(sp.x), float(sp.y), z);
        if (conn >= 0 && !panelClaims) {
            RectF box = m_modifier.PlaneToClientRect(item.GetConnectorBox(conn, z));
            // The ring reaches one grid square beyond the connector on each side: at zoom 10 a box
            // of 10 by 10 gives a ring of 30 by 30.
            ring = RectF(box.X - z, box.Y - z, box.Width + 2 * z, box.Height + 2 * z);
            show = true;
        }
    }
    const bool was = m_sourceHighlight.IsActive();
    RectF old = m_sourceHighlight.GetRect();
    // Nothing is repainted while the pointer stays on the same connector, since mouse moves arrive
    // far more often than the ring changes.
    if (show && was && old.Equals(ring)) return;
    if (!show && !was) return;
    if (show) {
        m_sourceHighlight.Show(true, ring, false);
        UpdateCursor(flags, x, y);
    } else {
        m_sourceHighlight.Hide(false);
    }
    auto toRect = [](const RectF& r) {
        // The conversion to int cuts off fractions, so the extra pixels make sure that the outer
        // edge of the ring is repainted too.
        return CRect(int(r.X) - 1, int(r.Y) - 1, int(r.X + r.Width) + 2, int(r.Y + r.Height) + 2);
    };
    if (was) RepaintRect(toRect(old));
    if (show) RepaintRect(toRect(ring));
}

void CSchematicWnd::UpdateEditAreaHover(UINT flags, int x, int y) {
    // This depends on UpdateRingHover having run first: while a connector ring is shown, the
    // component gets no hover from here.
    if (m_hoverCommand != -1 || m_sourceHighlight.IsActive()) return;
    UpdateCursor(flags, x, y);
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(x, y);
    CItemRef item;
    if (m_modifier.FindItemAt(sp.x, sp.y, &item) && item.EditAreaHit(float(sp.x), float(sp.y), z))
        SendToItem(item, ItemMouse::Hover, x, y);
}

void CSchematicWnd::UpdateNameHover(UINT flags, int x, int y) {
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(x, y);
    CItemRef item;
    bool over = false;
    if (m_hoverCommand == -1 && !m_sourceHighlight.IsActive() && m_modifier.FindItemAt(sp.x, sp.y, &item))
        over = item.LabelHit(this, float(sp.x), float(sp.y), z) &&
               (!item.GetCaption().IsEmpty() || (flags & MK_CONTROL));
    auto area = [&](const CItemRef& r) {
        RectF l = m_modifier.PlaneToClientRect(r.GetLabelRect(this, z));
        return CRect(int(l.X - z), int(l.Y - z), int(l.X + l.Width + z) + 1, int(l.Y + l.Height + z) + 1);
    };
    if (over) {
        if (m_bNameHover && m_nameItem == item) return;
        if (m_bNameHover && !m_nameItem.IsEmpty()) {
            // The flag is cleared before repainting, so that the old name is drawn without its
            // highlight; only then does the new component take over.
            m_bNameHover = false;
            RepaintRect(area(m_nameItem));
        }
        m_nameItem = item;
        m_bNameHover = true;
        RepaintRect(area(item));
    } else if (m_bNameHover) {
        m_bNameHover = false;
        RepaintRect(area(m_nameItem));
    }
}

// Updates the points, tells the components about the hover and then passes the move to the one
// gesture in progress. With none, the hover states are worked out in order of priority. Key
// handlers and zooming also call it with an unchanged point to refresh the hover.
void CSchematicWnd::OnMouseMove(UINT flags, CPoint p) {
    m_previousPoint = m_currentPoint;
    m_currentPoint = p;
    CPoint sp = SchematicPoint(p.x, p.y);

    // The component hovered so far is told first, even if the pointer has just left it, so it
    // receives one move outside its area and can drop its highlight.
    if (m_bHoverGui) SendToItem(m_hoverItem, ItemMouse::Hover, p.x, p.y);
    CItemRef under;
    m_modifier.FindItemAt(sp.x, sp.y, &under);
    if (under.IsEmpty()) {
        m_bHoverGui = false;
        m_hoverItem = CItemRef();
    } else if (under != m_hoverItem) {
        // A newly entered component gets its first hover at once; later moves reach it through the
        // call above.
        SendToItem(under, ItemMouse::Hover, p.x, p.y);
        m_hoverItem = under;
        m_bHoverGui = true;
    }

    if (m_bGuiCapture) {
        m_toolTip.Show(false);
        SendToItem(m_guiItem, ItemMouse::CapturedMove, p.x, p.y);
        return;
    }
    if (m_bPanelPress) {
        PanelMouseMove(flags, p);
        return;
    }
    if (m_bItemDrag) {
        ItemDragMove(m_previousPoint, m_currentPoint);
    } else if (m_bLinkDrag) {
        LinkDragMove(m_previousPoint, m_currentPoint);
    } else if (m_bResize) {
        ResizeMove();
    } else if (m_bBendDrag) {
        BendDragMove(p);
    } else if (m_bLButtonDown && m_bPanKey && m_marquee.IsRectNull()) {
        PanMove();
    } else if (m_bMarquee) {
        UpdateMarquee(flags);
    } else {
        // The order matters: a hovered command blocks the ring, and either of them blocks the edit
        // area and the name.
        UpdateCommandHover(flags, p.x, p.y);
        UpdateRingHover(flags, p.x, p.y);
        UpdateEditAreaHover(flags, p.x, p.y);
        UpdateLinkHover(p.x, p.y);
        UpdateNameHover(flags, p.x, p.y);
        if (!m_bHoverGui && !m_bGuiCapture && GetCapture() == this && !m_sourceHighlight.IsActive()) ReleaseCapture();
    }
    if (m_hoverCommand == -1) UpdateHoverTip(p.x, p.y);
}

// Finishes the gesture that OnLButtonDown began; the chain picks exactly one. Afterwards the
// shared state is cleared, whatever the gesture was.
void CSchematicWnd::OnLButtonUp(UINT flags, CPoint p) {
    if (GetCapture() == this) ReleaseCapture();
    m_previousPoint = m_currentPoint;
    m_currentPoint = p;
    bool repaint = false, captured = false;
    if (m_bGuiCapture) {
        // The flag is cleared before the component is called, so anything it triggers already
        // finds the capture ended.
        m_bGuiCapture = false;
        captured = true;
        SendToItem(m_guiItem, ItemMouse::CaptureEnd, p.x, p.y);
        SendToItem(m_guiItem, ItemMouse::LeftUp, p.x, p.y);
    } else if (m_bPanelPress) {
        PanelMouseUp(flags, p);
    } else if (m_bItemDrag) {
        CPoint release(p);
        // The release point is clamped like the moves before it, so the recorded move matches the
        // last preview.
        ClampDragPoint(&release);
        bool dropped = false;
        if (m_bDropFromOutside) {
            CRect rc;
            GetClientRect(&rc);
            // A component brought in from outside and released beyond the window is discarded. Its
            // links are undone first, while both ends still exist, then it leaves the module and
            // the selection, and only then is it deleted.
            if (!rc.PtInRect(p)) {
                for (CEditorAction* a : m_pendingLinks) {
                    a->Undo();
                    delete a;
                }
                m_pendingLinks.clear();
                // The copy keeps the components reachable until the last loop, independently of
                // the member set.
                CItemSet gone = m_dragItems;
                for (const CItemRef& r : gone) r.RemoveFromModule();
                m_modifier.ClearSelection(false);
                // The hover reference may point to one of the components about to be deleted; the
                // next mouse move would send it an event.
                if (m_hoverItem.Get() && CItemRef::IndexOf(gone, m_hoverItem) >= 0) {
                    m_hoverItem = CItemRef();
                    m_bHoverGui = false;
                }
                for (const CItemRef& r : gone) DeleteComponent(r.Get());
                m_dragItems.clear();
                m_bDropFromOutside = false;
                dropped = true;
            }
        } else if (CToolboxItemWnd* toolbox = ToolboxAt(p)) {
            if (m_modifier.AnyModuleSelected()) {
                if (m_pDragImage) m_pDragImage->Show(false);
                // The modules go to the toolbox, while in the schematic the selection returns to
                // where the drag began. No move action is made.
                m_modifier.MoveSelectionBy(float(-m_dragApplied.x), float(-m_dragApplied.y), false);
                m_dragApplied = CPoint(0, 0);
                CPoint screen(p);
                ClientToScreen(&screen);
                toolbox->AddModules(screen, m_dragItems);
                std::vector<CEditorAction*> pending;
                pending.swap(m_pendingLinks);
                for (CEditorAction* a : pending) {
                    // As in EndItemDrag, links made during the drag are done again as proper
                    // actions.
                    a->Undo();
                    DoAction(static_cast<CSchematicAction*>(a));
                }
                dropped = true;
            }
        }
        if (!dropped) EndItemDrag(release.x - m_pressPoint.x, release.y - m_pressPoint.y, false);
        repaint = dropped || p != m_pressPoint;
        FinishItemDrag();
    } else if (m_hoverCommand != -1 && m_bCommandArmed) {
        // A fast second click on a command arrives as a double click; this makes OnLButtonDblClk
        // ignore it instead of acting on what lies beneath.
        m_bSkipDblClk = true;
        DoSelectionCommand(m_hoverCommand);
        m_bCommandArmed = false;
        repaint = true;
    } else if (m_bMarquee) {
        EndMarquee(flags);
    } else if (m_bLinkDrag) {
        EndLinkDrag();
    } else if (m_bResize) {
        m_bResize = false;
        if (!m_modifier.GetSelection().empty()) {
            int x, y, w, h;
            m_modifier.GetSelection()[0].GetBounds(&x, &y, &w, &h);
            // The component already has its new size, so the action is given the bounds from the
            // press and the present ones.
            DoAction(new CActResizeComponent(&m_modifier, m_resizeStart, RECT{x, y, w, h}));
        }
        m_modifier.RefreshNavigator(true);
    } else if (m_bBendDrag) {
        EndBendDrag();
    } else {
        UpdateCursor(flags, p.x, p.y);
        const float z = m_modifier.GetZoom();
        CPoint sp = SchematicPoint(p.x, p.y);
        CItemRef item;
        if (m_modifier.FindItemAt(sp.x, sp.y, &item) && item.EditAreaHit(float(sp.x), float(sp.y), z))
            SendToItem(item, ItemMouse::LeftUp, p.x, p.y);
    }
    EndPan();
    if (m_hoverCommand == -1) ResetAutoLink();
    // In plugin mode the synth is asked to redraw, and only after a component had the mouse; the
    // editor's own repaints are skipped.
    if (m_modifier.IsPluginMode()) {
        if (captured && m_modifier.GetSynth()) m_modifier.GetSynth()->RequestRedraw(nullptr, 0, nullptr, 1);
    } else if (repaint) {
        RepaintAll();
        m_modifier.RefreshNavigator(true);
    } else if (captured) {
        RebuildBackBuffer();
    }
    m_bLButtonDown = false;
    m_dragItems.clear();
}

// ---------------------------------------------------------------- right button

void CSchematicWnd::OnRButtonDown(UINT flags, CPoint p) {
    if (m_bItemDrag) {
        if (m_bEditable) {
            for (const CLinkEnds& c : m_candidates)
                if (std::find(m_confirmedPairs.begin(), m_confirmedPairs.end(), c) == m_confirmedPairs.end())
                    m_confirmedPairs.push_back(c);
            CommitAutoLinks();
        }
        return;
    }
    if (m_bResize || m_bLinkDrag || m_bGuiCapture) return;
    if ((flags & MK_LBUTTON) && m_marquee.IsRectNull() && m_bEditable) {
        UpdateCursor(flags, p.x, p.y);
        // The left press on empty ground has begun a marquee that is still without area, so it is
        // given up in favour of panning.
        m_bMarquee = false;
        BeginPan(true);
        return;
    }
    if (!m_marquee.IsRectNull()) return;
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(p.x, p.y);
    CItemRef item;
    int popup = -1;
    if (m_modifier.FindItemAt(sp.x, sp.y, &item)) {
        m_toolTip.ShowTip("", CRect(p.x, p.y, p.x, p.y));
        const int conn = item.ConnectorAt(sp.x, sp.y, z);
        if (conn >= 0 && item.HasOneMarkedConnector() && m_bEditable) {
            m_cursorId = 0;
            SetCursorLater(0);
            m_sourceHighlight.Hide(true);
            CPoint screen(p);
            ClientToScreen(&screen);
            CConnTypeChooser::Popup(this, screen.x, screen.y, item, conn);
            return;
        }
        const bool editArea = item.EditAreaHit(float(sp.x), float(sp.y), z);
        bool panelMenu = false;
        if (m_bEditable && IsPanelEditTarget(item) && item.PanelHit(float(sp.x), float(sp.y), z))
            panelMenu = PanelContextMenu(item, flags, p);
        // A right press selects much like a left press, so the menu applies to the component under
        // the pointer. A component that is already selected keeps the whole selection.
        if (!editArea && !item.LabelHit(this, float(sp.x), float(sp.y), z) && m_bEditable && !panelMenu) {
            if (flags & MK_SHIFT) {
                m_modifier.ToggleItem(item);
            } else if (!m_modifier.IsSelected(item)) {
                m_modifier.ClearSelection(true);
                m_modifier.SelectItem(item, true);
            }
        }
        if (editArea && !panelMenu) {
            m_guiItem = item;
            m_bGuiCapture = true;
            SendToItem(item, ItemMouse::RightDown, p.x, p.y);
            return;
        }
        if (!m_bEditable || panelMenu) return;
        RepaintAll();
        const CItemSet& sel = m_modifier.GetSelection();
        // The menu number depends on the selection: 1 for one component, 2 for one module, 3
        // otherwise. Empty ground uses 0 and a hovered link 4.
        if (sel.size() == 1)
            popup = m_modifier.AnyModuleSelected() ? 2 : 1;
        else
            popup = 3;
    } else {
        if (!m_bEditable) return;
        if (m_bLinkHover) {
            ShowContextMenu(IDR_SCHEMATIC_MENU, 4, p.x, p.y);
            return;
        }
        // With this setting, a right click on empty ground leaves the module and the background
        // menu does not appear.
        if (GetAppSettings()->m_bRightClickOutOfModule) {
            MoveToParent();
            return;
        }
        popup = 0;
    }
    ShowContextMenu(IDR_SCHEMATIC_MENU, popup, p.x, p.y);
}

void CSchematicWnd::OnRButtonUp(UINT, CPoint p) {
    EndPan();
    // The release goes to the component that got the press, wherever the pointer is now. A panel
    // press is left to its own handling.
    if (m_bGuiCapture && !m_bPanelPress) {
        m_bGuiCapture = false;
        SendToItem(m_guiItem, ItemMouse::RightUp, p.x, p.y);
        RebuildBackBuffer();
    }
}

// ---------------------------------------------------------------- double clicks

void CSchematicWnd::OnLButtonDblClk(UINT flags, CPoint p) {
    if (m_bSkipDblClk) {
        m_bSkipDblClk = false;
        return;
    }
    CLinkRef link;
    // A double click on a command or a link must not change the module level; the first press has
    // already dealt with it.
    if (m_hoverCommand != -1 || m_bLinkDrag || HitTestLink(p.x, p.y, &link)) return;
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(p.x, p.y);
    CItemRef item;
    if (m_modifier.FindItemAt(sp.x, sp.y, &item)) {
        // The first click opened the properties panels, so the second completes that step and does
        // not enter the module.
        if (m_bDeferredPanelToggle) {
            m_modifier.SetSelectedModuleFlag(true);
            return;
        }
        const bool grip = item.PropertiesButtonHit(float(sp.x), float(sp.y), z);
        if (IsPanelEditTarget(item) && !m_bBendDrag && !grip && m_bEditable &&
            item.PanelHit(float(sp.x), float(sp.y), z)) {
            PanelDoubleClick(item, flags, p);
        } else if (item.EditAreaHit(float(sp.x), float(sp.y), z)) {
            m_guiItem = item;
            m_bGuiCapture = true;
            SetCapture();
            // Windows sends a double click in place of the second press, so the component is given
            // the missing press first.
            SendToItem(item, ItemMouse::LeftDown, p.x, p.y);
            SendToItem(item, ItemMouse::LeftDouble, p.x, p.y);
        } else if (m_bEditable && item.IsModule()) {
            const int conn = item.ConnectorAt(sp.x, sp.y, z);
            // A press on a connected input picks up its link, so a double click there does not
            // enter the module.
            if (conn >= 0 && item.IsInputIndex(conn) && item.InputHasLinks(conn)) return;
            if (flags & MK_CONTROL) {
                if (item.HasFrontPanel()) m_modifier.OpenSelectedPanels();
            } else {
                EnterSelectedModule();
            }
        }
        return;
    }
    if (!m_bEditable) return;
    // At the top level there is no parent, and the double click counts as another press, so quick
    // clicking can still begin a marquee.
    if (!MoveToParent()) OnLButtonDown(flags, p);
}

void CSchematicWnd::OnRButtonDblClk(UINT flags, CPoint p) {
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(p.x, p.y);
    CItemRef item;
    CLinkRef link;
    if (!HitTestLink(p.x, p.y, &link) && m_modifier.FindItemAt(sp.x, sp.y, &item) &&
        item.EditAreaHit(float(sp.x), float(sp.y), z)) {
        m_guiItem = item;
        m_bGuiCapture = true;
        SendToItem(item, ItemMouse::RightDown, p.x, p.y);
        SendToItem(item, ItemMouse::RightDouble, p.x, p.y);
        return;
    }
    (void)flags;
    if (!m_bEditable) return;
    MoveToParent();
    RedrawToolbox();
    // Holding Shift, Ctrl and Alt together switches between the white and the normal background,
    // in addition to the move to the parent.
    if (KeyDown(VK_SHIFT) && KeyDown(VK_CONTROL) && KeyDown(VK_MENU)) {
        m_bWhiteBackground = !m_bWhiteBackground;
        RepaintAll();
    }
}

// ---------------------------------------------------------------- wheel and middle button

BOOL CSchematicWnd::OnMouseWheel(UINT flags, short delta, CPoint screen) {
    CPoint p(screen);
    // Unlike the other mouse messages, the wheel reports screen coordinates.
    ScreenToClient(&p);
    CRect rc;
    GetClientRect(&rc);
    // A gesture in progress holds its offsets in pixels of the current zoom, so the zoom must not
    // change until it ends.
    if (!rc.PtInRect(p) || !m_bEditable || m_bItemDrag || m_bResize || m_bLinkDrag || m_bMarquee || m_bPanKey ||
        m_bBendDrag)
        return TRUE;
    const float z = m_modifier.GetZoom();
    if (!(z > 0)) return TRUE;
    // The zoom is turned into a position on a logarithmic scale from 0 to 200, moved by 5 and
    // turned back, so steps are fine at small zooms and coarse at large ones. Position 100 is zoom
    // 18.2, and one step up, 105, is about 20.6. Only the sign of delta counts.
    float step = 200.0f * std::log(1 + 99 * z / 200) / std::log(100.0f);
    step += delta > 0 ? 5 : -5;
    float z1 = 200.0f * (std::pow(100.0f, step / 200.0f) - 1) / 99.0f;
    // The largest zoom of the view (the slider's end): beyond it one grid square would need
    // pictures of many thousand pixels.
    if (z1 > kMaxWheelZoom) z1 = kMaxWheelZoom;
    float ox = 0, oy = 0;
    m_modifier.GetViewOrigin(&ox, &oy);
    const PointF c(rc.Width() * 0.5f, rc.Height() * 0.5f);
    // Scales the plane point under the pointer and puts it in the middle of the window. Going from
    // zoom 10 to 20 with the pointer at 300, origin 100 and width 800 gives 2 * 400 - 400 = 400.
    float nx = (z1 / z) * (p.x + ox) - c.X, ny = (z1 / z) * (p.y + oy) - c.Y;
    m_modifier.ZoomAt(nx < 0 ? 0 : nx, ny < 0 ? 0 : ny, z1);
    m_sourceHighlight.Hide(true);
    m_targetHighlight.Hide(true);
    // The pointer now lies over another spot of the schematic, so the hover state is worked out
    // again before the repaint.
    OnMouseMove(flags, p);
    RepaintAll();
    return TRUE;
}

void CSchematicWnd::OnMButtonDown(UINT, CPoint) {
    if (m_bEditable) ResetZoom();
}
