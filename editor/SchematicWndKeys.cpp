// CSchematicWnd: the keys of the schematic (selection cycling, deletion, nudging, inserting
// components by letter, navigation between module levels, zoom), and the hand-over of every key
// to the engine, which feeds the design's keyboard components and the PC-keyboard MIDI input.
#include <algorithm>
#include "editor/Navigator.h"
#include "editor/SchematicWnd.h"
#include "engine/AppSettings.h"
#include "engine/InstCustom.h"
#include "engine/Synth.h"

using namespace Gdiplus;

namespace {
// GetKeyState keeps the down state in its high bit and the toggle state in its low bit, so the
// mask leaves out a key that is merely toggled. The answer belongs to the message being handled,
// not to the keyboard at this instant.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// clang-format off
// The letter keys that insert a component, and the component type ids they insert.
struct InsertKey { UINT key; short typeId; };
// Virtual key codes of letters equal their capital ASCII codes, so 'A' matches with or without
// Shift. Several of these ids also get their own handling in InsertComponentByKey, so a changed id
// has to be changed there too.
const InsertKey kInsertKeys[] = {
    {'A', 236},  // Text
    {'B', 406},  // Boolean
    {'D', 29},   // Int
    {'F', 11},   // Float
    {'G', 16},   // Module GUI
    {'I', 138},  // Module Input
    {'M', 1},    // module
    {'O', 139},  // Module Output
    {'P', 400},  // Module Properties GUI
    {'R', 402},  // Wireless Input
    {'S', 88},   // String
    {'T', 401},  // Wireless Output
};
// clang-format on
}  // namespace

// The cases leave the switch with break, not return, so that a key used for editing still reaches
// OnPcKeyDown at the end. With m_bEditable off the key is only forwarded.
void CSchematicWnd::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (m_toolTip.GetSafeHwnd() && m_toolTip.IsWindowVisible()) {
        m_toolTip.Show(false);
        MSG msg;
        // PM_NOREMOVE only looks for a waiting WM_PAINT; AfxPumpMessage does the dispatching. The
        // limit of 100 ends the loop if some window keeps a paint pending, which would otherwise
        // hang the key handler.
        for (int n = 0; n < 100 && PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE); n++)
            if (!AfxPumpMessage()) break;
    }
    if (m_bEditable) {
        // Zero makes Page Up leave the module and Page Down enter one; any other value swaps the
        // two keys.
        const int setting = GetAppSettings()->m_nPgupOutOfModule;
        switch (key) {
        case VK_TAB:
            if (KeyDown(VK_SHIFT))
                m_modifier.EditPrevious(nullptr);
            else
                m_modifier.EditNext(nullptr);
            break;
        case VK_RETURN:
            m_modifier.ResetMidiInputs();
            RepaintAll();
            m_modifier.RefreshNavigator(true);
            break;
        case VK_SHIFT:
            if (!m_bGuiCapture) {
                UpdateCursor(MK_SHIFT, m_currentPoint.x, m_currentPoint.y);
                UpdateLinkHover(m_currentPoint.x, m_currentPoint.y);
            }
            break;
        case VK_CONTROL:
            if (!m_bGuiCapture) {
                UpdateCursor(MK_CONTROL, m_currentPoint.x, m_currentPoint.y);
                UpdateLinkHover(m_currentPoint.x, m_currentPoint.y);
                // MK_CONTROL is passed because UpdateNameHover accepts a component without a
                // caption only while Ctrl is down.
                UpdateNameHover(MK_CONTROL, m_currentPoint.x, m_currentPoint.y);
            }
            break;
        case VK_ESCAPE:
            // Shift+Escape does the same as Return. Plain Escape keeps its hands off the selection
            // during a component drag, because the drag moves whatever is selected and takes its
            // preview shift back the same way.
            if (KeyDown(VK_SHIFT)) {
                m_modifier.ResetMidiInputs();
                RepaintAll();
                m_modifier.RefreshNavigator(true);
            } else if (m_modifier.HasSelection() && !m_bItemDrag) {
                m_modifier.ClearSelection(true);
                RepaintAll();
            }
            break;
        case VK_SPACE: UpdateCursor(0, m_currentPoint.x, m_currentPoint.y); break;
        case VK_PRIOR:
            if (setting == 0)
                MoveToParent();
            else
                MoveIntoModule();
            break;
        case VK_NEXT:
            if (setting == 0)
                MoveIntoModule();
            else
                MoveToParent();
            break;
        case VK_HOME: ResetZoom(); break;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (HasPanelSelection())
                NudgePanelItems(key);
            else
                NudgeSelection(key);
            break;
        case VK_DELETE: DeleteSelection(); break;
        case VK_OEM_PLUS:
        case VK_OEM_MINUS:
            m_modifier.SetZoomLevel(m_modifier.GetZoom() + (key == VK_OEM_PLUS ? 1.0f : -1.0f), true);
            RepaintAll();
            // The pointer has not moved, but the picture under it has, so a move to the same point
            // works out the hover state again.
            OnMouseMove(0, m_currentPoint);
            break;
        default:
            if (key >= VK_F1 && key <= VK_F24) {
                // The function key codes are consecutive: F1 gives index 0 and F5 gives index 4.
                m_modifier.GoToPathIndexClamped(int(key - VK_F1));
                break;
            }
            // A letter with Ctrl or Alt is a menu's shortcut, not a component.
            if (KeyDown(VK_CONTROL) || KeyDown(VK_MENU)) break;
            for (const InsertKey& k : kInsertKeys)
                if (k.key == key) InsertComponentByKey(k.typeId);
            break;
        }
    }
    m_modifier.OnPcKeyDown(int(key), int(repeat), int(flags));
}

void CSchematicWnd::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    // Any key release ends the keyboard move of panel items, not just the release of an arrow key.
    m_bPanelKeyMove = false;
    UpdateCursor(0, m_currentPoint.x, m_currentPoint.y);
    if (key == VK_CONTROL || key == VK_SHIFT) UpdateLinkHover(m_currentPoint.x, m_currentPoint.y);
    m_modifier.OnPcKeyUp(int(key), int(repeat), int(flags));
}

void CSchematicWnd::InsertComponentByKey(short typeId) {
    if (!m_modifier.CanPlace(typeId) || m_modifier.HasMidiInput()) return;
    // These four types are inserted only in advanced mode; otherwise the letter does nothing here.
    if (!GetAppSettings()->m_bAdvancedMode && (typeId == 16 || typeId == 400 || typeId == 401 || typeId == 402))
        return;
    const float z = m_modifier.GetZoom();
    int x, y;
    const CItemSet& sel = m_modifier.GetSelection();
    if (sel.size() == 1) {
        RectF r = sel[0].GetRect(z);
        // One grid square measures z plane pixels. With zoom 10 and a selected component at (40,
        // 50) of height 30, an Int lands at (50, 90), a module at x 60 and a Module Input at x 40.
        const float gap = typeId == 1 ? 2 * z : (typeId == 138 || typeId == 402) ? 0 : z;
        x = int(r.X + gap);
        y = int(r.Y + r.Height + z);
    } else {
        PointF p = m_modifier.ClientPixelToPlane(m_currentPoint.x, m_currentPoint.y);
        // Without a single selected component the pointer decides the place, held to square 254 at
        // most, which is 2540 at zoom 10.
        x = int(std::min(p.X, 255 * z - z));
        y = int(std::min(p.Y, 255 * z - z));
    }
    CItemRef made = m_modifier.AddComponentOfType(m_modifier.GetModule(), x, y, typeId);
    if (made.IsEmpty()) return;
    int gx, gy, gw, gh;
    made.GetBounds(&gx, &gy, &gw, &gh);
    // GetBounds counts in grid squares, and the size is known only once the component exists,
    // hence the correction afterwards. A component at 250 with width 8 ends at 258, so dx becomes
    // -3.
    const int dx = gx + gw > 255 ? 255 - (gx + gw) : 0, dy = gy + gh > 255 ? 255 - (gy + gh) : 0;
    if (dx || dy) made.MoveBy(dx, dy, 0);
    // The component already stands at its final place, so the action gets a shift of zero.
    DoAction(new CActAddComponents(&m_modifier, 0, 0, {made}));
    // The new component becomes the sole selection, so the next letter key places its component
    // right below this one.
    m_modifier.ClearSelection(true);
    m_modifier.SelectItem(made, true);
    RepaintAll();
    m_modifier.RefreshNavigator(true);
    RedrawToolbox();
}

void CSchematicWnd::NudgeSelection(UINT key) {
    if (!m_modifier.HasSelection()) return;
    // Scrolling and moving would each redraw; both are held back and painted together by
    // RepaintAll below. The flag has to be cleared before that call and on each way out after this
    // line.
    m_bSuppressRedraw = true;
    const float z = m_modifier.GetZoom();
    float dx = key == VK_LEFT ? -z : key == VK_RIGHT ? z : 0;
    float dy = key == VK_UP ? -z : key == VK_DOWN ? z : 0;
    CRect rc;
    GetClientRect(&rc);
    RectF sel = m_modifier.GetSelectionBounds(false);
    RectF client = m_modifier.PlaneToClientRect(sel);
    float ox = 0, oy = 0;
    m_modifier.GetViewOrigin(&ox, &oy);
    float nx = ox, ny = oy;
    // The view follows by one and a half squares when the selection, measured before the step,
    // sticks out of the window. The left and top origin stops at zero.
    if (client.X < 0) nx = std::max(0.0f, ox - 1.5f * z);
    if (client.X + client.Width > rc.Width()) nx = ox + 1.5f * z;
    if (client.Y < 0) ny = std::max(0.0f, oy - 1.5f * z);
    if (client.Y + client.Height > rc.Height()) ny = oy + 1.5f * z;
    // A step that would cross the border is dropped whole, for this axis alone. At zoom 10 the
    // plane ends at 2550, so a selection from 2500 to 2550 cannot go right.
    if (sel.X + dx < 0 || sel.X + sel.Width + dx > 255 * z) dx = 0;
    if (sel.Y + dy < 0 || sel.Y + sel.Height + dy > 255 * z) dy = 0;
    bool changed = false;
    if (nx != ox || ny != oy) {
        // The press point is in client pixels, so it moves against the scroll to stay on the same
        // spot of the schematic.
        m_pressPoint.x += RoundHalf(ox - nx);
        m_pressPoint.y += RoundHalf(oy - ny);
        m_modifier.SetViewOrigin(nx, ny);
        changed = true;
    }
    if (dx != 0 || dy != 0) {
        // A blocked step creates no action, so there is no empty move to undo.
        DoAction(new CActMoveComponents(&m_modifier, dx, dy));
        changed = true;
    }
    m_bSuppressRedraw = false;
    if (changed) {
        m_modifier.RefreshNavigator(false);
        RepaintAll();
    }
}

// The result tells OnLButtonDblClk whether there was a level to leave; on false it treats the
// double click as a normal press.
bool CSchematicWnd::MoveToParent() {
    if (!m_modifier.GoToParent()) return false;
    RepaintAll();
    OnMouseMove(0, m_currentPoint);
    UpdateCursor(0, m_currentPoint.x, m_currentPoint.y);
    RedrawToolbox();
    return true;
}

void CSchematicWnd::MoveIntoModule() {
    const CItemSet& sel = m_modifier.GetSelection();
    if (sel.size() == 1 && sel[0].IsModule()) {
        EnterSelectedModule();
        return;
    }
    CItemRef before = m_modifier.GetModule();
    m_modifier.NavigatorForward();
    // The module before and after the call is compared, so nothing is repainted when the navigator
    // had nowhere to go.
    if (m_modifier.GetModule() != before) {
        RepaintAll();
        RedrawToolbox();
    }
}

void CSchematicWnd::EnterSelectedModule() {
    const CItemSet& sel = m_modifier.GetSelection();
    // The conditions are tested again here because the double click calls this method directly,
    // without the checks of MoveIntoModule.
    if (!m_bEditable || sel.size() != 1 || !sel[0].IsModule() || !sel[0].IsAllHighLevel()) return;
    if (m_modifier.EnterModule(sel[0])) {
        RepaintAll();
        RedrawToolbox();
    }
}

void CSchematicWnd::ResetZoom() {
    m_modifier.ResetZoom();
    m_commandHighlight = RectF(0, 0, 0, 0);
    // The highlight belongs to the old zoom. The hovered command has to be cleared before
    // OnMouseMove, since the ring, edit area and name hovers do nothing while one is set.
    m_hoverCommand = -1;
    RepaintAll();
    OnMouseMove(0, m_currentPoint);
}

// Deleting nothing records nothing (an empty action would only mark the design changed and
// rebuild it).
void CSchematicWnd::DeleteSelection() {
    if (m_modifier.HasSelection()) DoAction(new CActDelete(&m_modifier));
    m_bLinkHover = false;
    // The hovered link may have gone with the deleted components, so the reference is dropped
    // before anything is painted.
    m_hoverLink = CLinkRef();
    RepaintAll();
    m_modifier.RefreshNavigator(true);
    RedrawToolbox();
}
