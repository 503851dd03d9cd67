// CSchematicWnd: recording actions, the selection command buttons, the context menus, edit-end
// notifications, renaming, cursors, status texts, tool tips and the keyboard focus.
#include <algorithm>
#include <cmath>
#include <memory>
#include "editor/EditorDraw.h"
#include "editor/Resources.h"
#include "editor/SchematicWnd.h"
#include "editor/Toolbox.h"
#include "engine/AppSettings.h"
#include "engine/InstCustom.h"
#include "engine/Synth.h"
#include "platform/x11/menu.h"
#if KV_EDITOR_DEVICES
#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/DirectSound.h"
#include "components/io/drivers/MidiDevices.h"
#endif

using namespace Gdiplus;

namespace {
// Turns what the user does in the schematic window into undoable actions and keeps the pointer
// feedback in step with it. Edits, renames and command buttons mostly end in DoAction, which
// pushes the action and its clones for synced containers, then rebuilds the engine. Hover handlers
// share the m_hoverCommand, m_bLinkHover, m_candidates and tool tip state, where -1 means no
// command button. Cursor changes and MIDI port changes are queued until the engine lock is free.
// Losing the focus closes open gestures, so none of them continues against a window that no longer
// gets the input.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
const float kTiny = 1.1920929e-7f;

// clang-format off
// The status prompt (string resource) of each selection command code.
const UINT kCommandPrompts[] = {
    32781, 32795, 32797, 32802, 32800, 32799, 32830, 32831, 32888, 32829, 32829, 32847, 32873, 32877,
};
// clang-format on

// The window that lost the focus when an editor window last gained it (one for the process).
CWnd* g_pLastFocusLoser = nullptr;

bool BelongsTo(CInstBase* comp, CSynth* synth) { return comp && synth && comp->m_pSynth == synth; }

// Rounds the right and bottom edges from the float sums, not from the width and height, so two
// rectangles that touch in floats still touch in pixels.
CRect ToRect(const RectF& r) {
    return CRect(RoundHalf(r.X), RoundHalf(r.Y), RoundHalf(r.X + r.Width), RoundHalf(r.Y + r.Height));
}
}  // namespace

// ---------------------------------------------------------------- recording

void CSchematicWnd::DoAction(CSchematicAction* action) {
    // A null action is ignored. Otherwise the pointer goes on to the history, so callers pass a
    // newly allocated action and do not delete it themselves.
    if (!action) return;
    CItemRef target;
    const CItemSet& sel = m_modifier.GetSelection();
    // Picks the container whose synced copies must receive the same change. Work on a front panel
    // looks from the panel editor's module, a view change of a single selected item uses that item
    // itself, and everything else looks from the module open in the window. An empty result means
    // nothing is cloned.
    if (m_bPanelPress || m_bPanelKeyMove || m_bPanelCommand)
        target = m_panelEditor.GetModule().FindSyncedContainer();
    else if (action->IsViewChange() && sel.size() == 1)
        target = sel[0];
    else
        target = m_modifier.GetModule().FindSyncedContainer();
    // The clones are collected before the original is pushed, so they are built from the design as
    // it stands before this change.
    std::vector<CSchematicAction*> clones;
    if (!target.IsEmpty()) m_modifier.CollectSyncedActions(clones, action, target);
    {
        // The design's links and lists change: the audio and worker threads wait meanwhile.
        SynthLock lock;
        // The original goes in first and its clones follow; both happen under one hold of the
        // lock, so the engine threads do not run between a module and its copies.
        m_history.Push(action);
        for (CSchematicAction* clone : clones) m_history.Push(clone);
    }
    // The flag is asked of the history rather than simply set to true, so the history alone
    // decides whether the design counts as changed.
    m_modifier.SetModified(m_history.IsChanged());
    // Runs after the inner block has ended, so this function's own hold of the lock is already
    // released when the rebuild starts.
    if (CSynth* synth = m_modifier.GetSynth()) synth->Rebuild();
    // Moving panel items by key is repainted here; for other actions the repaint is left to the
    // caller, as the recorders below do it.
    if (m_bPanelKeyMove) RepaintAll();
}

// The action must be recorded before the repaint and the navigator refresh, since both have to
// show the new value.
void CSchematicWnd::RecordStringChange(CInstBase* comp, const CString& oldText, const CString& newText, int value) {
    DoAction(new CActSetStringProperty(&m_modifier, CItemRef(comp), oldText, newText, value));
    RepaintAll();
    m_modifier.RefreshNavigator(true);
}

void CSchematicWnd::RecordValueChange(CInstBase* comp, DWORD oldValue, DWORD newValue, BYTE flag) {
    DoAction(new CActSetProperty(&m_modifier, CItemRef(comp), oldValue, newValue, flag));
    RepaintAll();
    m_modifier.RefreshNavigator(true);
}

// Unlike the two recorders above, this one neither repaints nor refreshes the navigator.
void CSchematicWnd::RecordConnTypeChange(CInstBase* comp, int index, int code) {
    DoAction(new CActSetConnType(&m_modifier, CItemRef(comp), index, code));
}

// ---------------------------------------------------------------- edit ends

void CSchematicWnd::ReplayClick(bool, bool move) {
    // The click that closed an edit box is repeated for the schematic at the pointer's present
    // position, not at a stored press position. The first parameter is unused.
    POINT screen;
    GetCursorPos(&screen);
    CPoint p(screen);
    ScreenToClient(&p);
    // The move comes before the press, so that the hover state belongs to the point being pressed.
    if (move) OnMouseMove(0, p);
    OnLButtonDown(0, p);
    // No matching release is sent from here, so the button must not stay marked as held after the
    // replayed press.
    m_bLButtonDown = false;
}

// Shared end of value and code edits. The change is recorded first, while comp is still the edited
// component, and only then does the focus move on or the closing click get replayed. Equal texts
// record nothing, but the repaint and navigator refresh still happen.
void CSchematicWnd::HandleEditEnd(UINT id, CInstBase* comp, const CString& oldText, const CString& newText, bool next,
                                  bool clickedOutside) {
    const bool changed = oldText != newText;
    if (id == kValueEditNotify) {
        if (changed) DoAction(new CActSetEditText(&m_modifier, CItemRef(comp), oldText, newText));
        // Moving to the next field wins over an outside click if both flags are set. Shift is read
        // at this moment and reverses the direction.
        if (next) {
            RebuildBackBuffer();
            m_bGuiCapture = false;
            if (KeyDown(VK_SHIFT))
                m_modifier.EditPrevious(comp);
            else
                m_modifier.EditNext(comp);
        } else if (clickedOutside) {
            // The capture flag is dropped before the click is replayed; otherwise the press would
            // arrive while the closed edit still counted as holding the mouse.
            m_bGuiCapture = false;
            RebuildBackBuffer();
            ReplayClick(false, false);
        } else {
            RepaintAll();
        }
    } else {
        // A code edit has no next field, so the next flag has no effect in this branch.
        if (changed) DoAction(new CActSetCodeText(&m_modifier, CItemRef(comp), oldText, newText));
        if (clickedOutside) {
            m_bGuiCapture = false;
            ReplayClick(false, false);
        } else {
            RepaintAll();
        }
    }
    m_modifier.RefreshNavigator(true);
}

// A text-change record is taken only with its code and from a component of this window's design,
// so that another control's notification with the same id is never read as one.
BOOL CSchematicWnd::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
    // lp may be null; the id then comes from wp and the message goes to the base class, because
    // the record is read only through a valid header.
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    const UINT id = hdr ? UINT(hdr->idFrom) : UINT(wp);
    if (hdr && (id == kValueEditNotify || id == kCodeEditNotify) && hdr->code == 1) {
        auto* record = reinterpret_cast<TextChangeNotify*>(lp);
        if (BelongsTo(record->component, m_modifier.GetSynth())) {
            HandleEditEnd(id, record->component, record->oldText, record->newText, record->next != 0,
                          record->clickedOutside != 0);
            // The sender gets 1 for a value edit and 0 for a code edit. TRUE marks the message as
            // handled in both cases.
            if (result) *result = id == kValueEditNotify ? 1 : 0;
            return TRUE;
        }
    }
    return CWnd::OnNotify(wp, lp, result);
}

// The direct route for code edits, with the same ownership test as OnNotify. Field a is passed as
// next and b as the outside click; since the id is the code one, only b changes what happens.
void CSchematicWnd::OnTextChange(const CTextChangeNotify& change) {
    if (!BelongsTo(change.component, m_modifier.GetSynth())) return;
    HandleEditEnd(kCodeEditNotify, change.component, change.oldText, change.newText, change.a != 0, change.b != 0);
}

void CSchematicWnd::OnChangeEdit(UINT id) { m_modifier.OnChangeEdit(id); }

// ---------------------------------------------------------------- renaming

void CSchematicWnd::StartRename() {
    // Only one rename box can be open: a second call while it has a window does nothing, as does a
    // call without an item to name.
    if (m_renameBox.GetSafeHwnd() || m_nameItem.IsEmpty() || !GetSafeHwnd()) return;
    const float z = m_modifier.GetZoom();
    RectF label = m_modifier.PlaneToClientRect(m_nameItem.GetLabelRect(this, z));
    // The one-pixel bitmap exists only to give a Graphics for measuring; nothing is drawn on it.
    // The measured line height h grows with the zoom and sizes the box.
    Bitmap scratch(1, 1, PixelFormat32bppARGB);
    Graphics measure(&scratch);
    const float h = MeasureTextWithFamily(&measure, "Dummy", L"Arial", 1.1f * z, 0, 1000.0f).Height;
    // The name field is drawn highlighted straight to the window, so the frame is there before the
    // edit box is placed over it.
    m_bNameHover = true;
    {
        CClientDC dc(this);
        if (Graphics* g = dc.GetGraphics()) DrawNameBox(g, m_nameItem, true);
    }
    // Centres one text line in the label. With a label at Y 100 of height 30 and h = 20, top is
    // 100 + 10 / 2 = 105, and the left edge is moved in by 0.3 * 20 = 6 pixels.
    const float top = label.Y + (label.Height - h) / 2;
    CRect box(RoundHalf(label.X + 0.3f * h), RoundHalf(top), RoundHalf(label.X + label.Width), RoundHalf(top + h));
    // A short or empty name would give a box too narrow to type in, so it is at least 20 pixels
    // wide.
    if (box.Width() < 20) box.right = box.left + 20;
    if (!m_renameBox.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, box, this, kRenameBoxId)) return;
    m_renameBox.SetWindowText(m_nameItem.GetEditText());
    m_renameBox.SetFocus();
    // The range 0 to -1 selects the whole text, so typing replaces the old name.
    m_renameBox.SendMessage(EM_SETSEL, 0, -1);
}

// With several items selected, only the first one in the selection is renamed.
void CSchematicWnd::StartRenameSelected() {
    if (!m_modifier.HasSelection()) return;
    m_nameItem = m_modifier.GetSelection()[0];
    StartRename();
}

// The text is compared with the whole edit text (for a Module Input the caption with its pin
// label), so that a rename box closed unchanged records nothing.
void CSchematicWnd::OnRenameEnd(const CString& text, bool next, bool clickedOutside) {
    // This must run before RenameNext or RenamePrevious, because both overwrite m_nameItem with
    // the neighbour.
    if (!m_nameItem.IsEmpty() && text != m_nameItem.GetEditText())
        DoAction(new CActRename(&m_modifier, m_nameItem, text));
    if (next) {
        m_bGuiCapture = false;
        if (KeyDown(VK_SHIFT))
            RenamePrevious();
        else
            RenameNext();
    } else if (clickedOutside) {
        m_bGuiCapture = false;
        m_bNameHover = false;
        RepaintAll();
        // The mouse move is replayed too, unlike after a value or code edit, because m_bNameHover
        // was just cleared and the hover state has to be found again before the press.
        ReplayClick(false, true);
    } else {
        RepaintAll();
    }
}

// Tabs on to the neighbour. StartRename gives up if the neighbour is empty or the old box still
// has a window, so the chain then simply ends.
void CSchematicWnd::RenameNext() {
    m_nameItem = m_modifier.NextComponent(m_nameItem);
    RepaintAll();
    StartRename();
}

void CSchematicWnd::RenamePrevious() {
    m_nameItem = m_modifier.PrevComponent(m_nameItem);
    RepaintAll();
    StartRename();
}

// ---------------------------------------------------------------- selection commands

void CSchematicWnd::ClearCommandHighlight() {
    // Resets the state only: it does not repaint, and it leaves m_candidates as they are.
    m_commandHighlight = RectF(0, 0, 0, 0);
    m_hoverCommand = -1;
}

void CSchematicWnd::UpdateCommandHover(UINT flags, int x, int y) {
    UpdateCursor(flags, x, y);
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(x, y);
    const int pos = m_modifier.CommandAt(float(sp.x), float(sp.y));
    // Nothing is redrawn while the pointer stays on the same button or stays off all of them.
    if (pos == m_hoverCommand) return;
    if (pos == -1) {
        m_commandHighlight = RectF(0, 0, 0, 0);
        m_candidates.clear();
        // The tool tip window is shared with links and items, so it is hidden only if neither of
        // them is using it now.
        if (!m_bLinkHover && !m_bItemTipShown) m_toolTip.Show(false);
        m_hoverCommand = -1;
        RebuildBackBuffer();
        RepaintSelection();
        return;
    }
    // The old rectangle is kept because the previous button has to be repainted without its
    // highlight.
    RectF oldRect = m_commandHighlight;
    m_commandHighlight = m_modifier.PlaneToClientRect(m_modifier.GetSelectionButtonRect(pos));
    const int code = m_modifier.GetCommandCode(pos);
    m_toolTip.ShowTip(CSchematicModifier::GetCommandName(code), ToRect(m_commandHighlight));
    m_hoverCommand = pos;
    const size_t before = m_candidates.size();
    // Hovering the third button with two or more items selected works out the links that could be
    // made. They stay in m_candidates as a preview, and command code 4 later confirms exactly this
    // list.
    if (m_modifier.GetSelection().size() >= 2 && pos == 2)
        m_candidates = m_modifier.LinkSelected();
    else
        m_candidates.clear();
    m_bSuppressRedraw = true;
    // A changed number of candidate links, or code 5, affects more than the buttons, so the whole
    // selection is repainted. Otherwise the old and new button rectangles are enough.
    if (m_candidates.size() != before || code == 5) {
        RepaintSelection();
    } else {
        // The margin covers the highlight's outline, which grows with the zoom: at zoom 16 it is
        // 16 / 8 + 1 = 3 pixels on each side.
        const int d = RoundHalf(z / 8) + 1;
        CRect a = ToRect(oldRect), b = ToRect(m_commandHighlight);
        a.InflateRect(d, d);
        b.InflateRect(d, d);
        // The rectangle is empty when the pointer came from outside the buttons; there is then
        // nothing to erase.
        if (!oldRect.IsEmptyArea()) RepaintRect(a);
        RepaintRect(b);
    }
    m_bSuppressRedraw = false;
}

// Maps the button's position to a command code, as the buttons offered vary with the selection.
// Returns false if there is no command there, so the caller can treat the click as something else.
bool CSchematicWnd::DoSelectionCommand(int position) {
    const int code = m_modifier.GetCommandCode(position);
    if (code == -1) return false;
    // The highlight stays for the toggles 6, 7 and 11, and while candidate links are still on
    // display.
    if (m_candidates.empty() && code != 6 && code != 7 && code != 11) ClearCommandHighlight();
    RunSelectionCode(code);
    return true;
}

void CSchematicWnd::RunSelectionCode(int code) {
    // A copy, not a reference: commands such as delete or make module can change the live
    // selection while they run.
    const CItemSet sel = m_modifier.GetSelection();
    switch (code) {
    case 0: DeleteSelection(); break;
    case 1:
        RepaintAll();
        StartRenameSelected();
        break;
    case 2: EnterSelectedModule(); break;
    case 3:
        if (!sel.empty()) {
            DoAction(new CActMakeModule(&m_modifier));
            RepaintAll();
        }
        break;
    case 4:
        // Linking is not done here. The candidates are stored as confirmed and a 50 ms timer with
        // a blink count of 2 is started. m_timerId names the one running timer, so an older one is
        // stopped first.
        m_confirmedPairs = m_candidates;
        m_bHoldAutoLinks = false;
        if (m_timerId) KillTimer(UINT_PTR(m_timerId));
        m_blinkCount = 2;
        SetTimer(2, 50);
        m_timerId = 2;
        break;
    case 5:
        if (m_pToolbox) {
            POINT screen;
            GetCursorPos(&screen);
            m_pToolbox->AddModules(screen, sel);
        }
        break;
    case 6:
        // Codes 6 and 7 call the modifier directly instead of going through DoAction, so this
        // function makes no action for them.
        m_modifier.ToggleEditPanel();
        RepaintSelection();
        break;
    case 7:
        m_modifier.ToggleShowInParent();
        RepaintSelection();
        break;
    case 8:
        if (sel.size() == 1) {
            DoAction(new CActToggleProperties(&m_modifier, sel[0]));
            RepaintAll();
            m_modifier.RefreshNavigator(true);
        }
        break;
    case 9:
    case 10: m_modifier.CreateVst(); break;
    case 11:
        if (sel.size() == 1) {
            // Straight into the history: no clones and no rebuild; the changed id is saved with
            // the design, so the design counts as changed.
            m_history.Push(new CActToggleAutoSync(&m_modifier, sel[0]));
            m_modifier.SetModified(m_history.IsChanged());
            RepaintSelection();
        }
        break;
    case 12:
        if (sel.size() == 1) {
            DoAction(new CActToggleFrontPanel(&m_modifier, sel[0]));
            RepaintAll();
            m_modifier.RefreshNavigator(true);
        }
        break;
    case 13:
        if (!sel.empty() && sel[0].HasFrontPanel() && !m_modifier.SingleIsPropertiesPanelCurrent()) {
            // The repaint comes before the closing animation, so that the animation starts from an
            // up-to-date picture.
            RepaintAll();
            sel[0].AnimateClose();
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- menus

namespace {
// The page keys swap with the setting "Pgup Out of Module" (SchematicWndKeys.cpp): the labels of
// Move To Parent and Move Into Module name the key that does the same thing now.
void LabelPageKeys(CMenu* popup) {
    const bool pgupEnters = GetAppSettings()->m_nPgupOutOfModule != 0;
    for (UINT id : {UINT(ID_MOVE_TO_PARENT), UINT(ID_MOVE_INTO_MODULE)}) {
        CString text;
        // Not every popup holds both commands; a missing one is skipped, and so is a label without
        // a tab, since it names no key to replace.
        if (popup->GetMenuString(id, text, MF_BYCOMMAND) == 0) continue;
        const int tab = text.Find('\t');
        if (tab < 0) continue;
        // The two conditions act as an exclusive or. With the setting off, Move To Parent gets
        // PGUP and Move Into Module PGDN; with it on, both are swapped.
        const bool up = (id == ID_MOVE_TO_PARENT) != pgupEnters;
        // ModifyMenu replaces the item's state along with its text, so a grayed state has to be
        // read and passed back in.
        popup->ModifyMenu(id, MF_BYCOMMAND | MF_STRING | (popup->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED), id,
                          text.Left(tab + 1) + (up ? "PGUP" : "PGDN"));
    }
}
}  // namespace

// Shows one submenu of the resource at a client point. TrackPopupMenu returns once the menu is
// closed, which is why the menu can be destroyed right after it; the submenu goes with its parent.
void CSchematicWnd::ShowContextMenu(UINT menuId, int position, int x, int y) {
    CMenu menu;
    if (!menu.LoadMenu(menuId)) return;
    CMenu* popup = menu.GetSubMenu(position);
    if (!popup) return;
    CPoint screen(x, y);
    ClientToScreen(&screen);
    m_bContextMenu = true;
    // The commands of submenus 4 and 5 are sent to this window, those of the others to the main
    // window. The page key labels matter only for the latter.
    const bool own = position == 4 || position == 5;
    if (!own) LabelPageKeys(popup);
    if (position == 4) {
        const float z = m_modifier.GetZoom();
        PointF p = m_modifier.ClientPixelToPlane(m_currentPoint.x, m_currentPoint.y);
        // The hit test uses m_currentPoint, not the x and y passed in. Adding and deleting a bend
        // point exclude each other: on a point only delete is enabled, elsewhere on the link only
        // add.
        const bool onPoint = m_hoverLink.BendPointAt(p.X, p.Y, z / 2, z) != -1;
        popup->EnableMenuItem(ID_ADD_POINT, onPoint ? MF_GRAYED : MF_ENABLED);
        popup->EnableMenuItem(ID_DELETE_POINT, onPoint ? MF_ENABLED : MF_GRAYED);
        popup->EnableMenuItem(ID_STRAIGHTEN_LINK, m_hoverLink.HasBendPoints() ? MF_ENABLED : MF_GRAYED);
    }
    CWnd* owner = own ? this : AfxGetMainWnd();
    if (owner) popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, owner);
    menu.DestroyMenu();
}

// ---------------------------------------------------------------- cursors and status

void CSchematicWnd::UpdateCursor(UINT flags, int x, int y) {
    // Picks the cursor by priority: a running gesture decides first, and only without one is the
    // item or link under the pointer tested. The order of the branches is therefore part of the
    // behaviour.
    const float z = m_modifier.GetZoom();
    const bool leftDown = m_bLButtonDown || (flags & MK_LBUTTON);
    auto linkCursor = [&]() {
        PointF p = m_modifier.ClientPixelToPlane(x, y);
        // The key state is read besides the message flags, so the cursor is also right when the
        // call carries no flags. Shift only counts on a link that has bends to straighten;
        // otherwise the tests below go on.
        if ((flags & MK_SHIFT || KeyDown(VK_SHIFT)) && m_hoverLink.HasBendPoints()) return 174;
        if (flags & MK_CONTROL || KeyDown(VK_CONTROL)) return 0;
        if (m_bBendDrag) return 171;
        if (m_hoverLink.BendPointAt(p.X, p.Y, z / 2, z) != -1) return 160;
        return 172;
    };
    int id = 0;
    CRect rc;
    GetClientRect(&rc);
    if (m_bPanelPress && (m_bPanelEdgeResize || m_bPanelMarquee || m_bPanelSingleResize || m_bPanelItemHit)) {
        if (m_bPanelEdgeResize)
            id = m_panelEdge == 0 || m_panelEdge == 2 ? 142 : 143;
        else if (m_bPanelMarquee)
            id = 0;
        else if (m_bPanelSingleResize)
            id = kCursorSizeNWSE;
        else
            id = 171;
    } else if (m_bItemDrag) {
        // Outside the client area the drag may end on the toolbox. The drop cursor appears there
        // only if the drag began in this window and the selection contains a module.
        if (!rc.PtInRect(CPoint(x, y)))
            id = !m_bDropFromOutside && IsOverToolbox(CPoint(x, y)) && m_modifier.AnyModuleSelected() ? 105 : 167;
        else
            id = m_bDropFromOutside ? 105 : (leftDown ? 157 : 0);
    } else if (m_bLinkDrag) {
        id = m_bLinkTargetOk ? (m_targetHighlight.IsActive() ? 164 : 163) : 165;
    } else if (IsPanGesture(flags) || m_bPanKey) {
        id = leftDown ? 155 : (KeyDown(VK_SPACE) ? 156 : 0);
    } else if (m_bResize) {
        id = kCursorSizeNWSE;
    } else {
        CPoint sp = SchematicPoint(x, y);
        CItemRef item;
        if (m_modifier.FindItemAt(sp.x, sp.y, &item)) {
            // The tests run from small, special areas to the plain body of the item, because these
            // areas lie within or over one another. A test moved down can be hidden by a larger
            // area above it.
            const int conn = item.ConnectorAt(sp.x, sp.y, z);
            const bool target = m_bEditable && IsPanelEditTarget(item);
            const bool edited = target && m_panelEditor.GetModule() == item;
            const int edge = target ? PanelOverlayFor(item).EdgeHit(sp, z) : -1;
            // Stays empty unless the hint test is reached for the panel being edited, so most
            // pointer moves need no device context.
            std::unique_ptr<CClientDC> dc;
            if (edge >= 0)
                id = edge == 0 || edge == 2 ? 142 : 143;
            else if (item.PropertiesButtonHit(float(sp.x), float(sp.y), z))
                id = kCursorSizeNWSE;
            else if (item.PanelButtonHit(float(sp.x), float(sp.y), z))
                id = 175;
            else if (edited && m_panelEditor.HintHit(sp, z, ClientGraphics(dc)))
                id = 173;
            else if (edited && m_panelEditor.GetSelectionCount() == 1 && m_panelEditor.HandleHit(sp, z))
                id = kCursorSizeNWSE;
            else if (target && !PanelOverlayFor(item).ItemAt(sp, z).IsEmpty())
                id = 160;
            else if (item.LabelHit(this, float(sp.x), float(sp.y), z) &&
                     (!item.GetCaption().IsEmpty() || (flags & MK_CONTROL)))
                id = 169;
            else if (item.EditAreaHit(float(sp.x), float(sp.y), z))
                id = item.GetPanelCursor(sp.x, sp.y);
            else if (!m_bEditable)
                id = 0;
            else if (conn >= 0 && (item.IsOutputIndex(conn) || item.InputHasLinks(conn)))
                id = 164;
            else if (m_bLinkHover)
                id = linkCursor();
            else
                id = leftDown ? 157 : 158;
        } else {
            id = m_bLinkHover ? linkCursor() : 0;
        }
    }
    // Remembered because OnSetCursor sets this same cursor again when the system asks for it.
    m_cursorId = id;
    SetCursorLater(id);
}

// A cursor is a window-system call: the handler picks it under the engine lock and it is set on
// the window once the lock is let go. Several picks in one hold set the last one only.
void CSchematicWnd::SetCursorLater(int id) {
    m_cursorToSet = id;
    if (m_bCursorPending) return;
    m_bCursorPending = true;
    DrawLater([this] {
        // Cleared first, so that a pick made from here on queues a new call instead of being
        // dropped.
        m_bCursorPending = false;
        if (m_cursorToSet == 0)
            ::SetCursor(LoadCursor(nullptr, IDC_ARROW));
        else if (m_cursorToSet == kCursorSizeNWSE)
            ::SetCursor(LoadCursor(nullptr, IDC_SIZENWSE));
        else
            ::SetCursor(LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(m_cursorToSet)));
    });
}

BOOL CSchematicWnd::OnSetCursor(CWnd* wnd, UINT, UINT) {
    if (wnd != this) return BOOL(Default());
    // During a resize with no cursor picked yet, the sizing cursor is used in place of the arrow.
    SetCursorLater(m_cursorId == 0 && m_bResize ? kCursorSizeNWSE : m_cursorId);
    UpdateStatus();
    return TRUE;
}

// The status line for the selection, or for the link, name field or command button under the
// pointer. A press that changes the selection calls it too: the cursor message came before it.
void CSchematicWnd::UpdateStatus() {
    CString text;
    const CItemSet& sel = m_modifier.GetSelection();
    if (sel.size() == 1) {
        if (sel[0].IsModule() && sel[0].HasFrontPanel()) {
            RectF panel = sel[0].GetPanelRect(m_modifier.GetZoom());
            text.Format("1 Module Selected, front panel: %d x %d pixels", int(panel.Width), int(panel.Height));
        } else {
            text = sel[0].IsModule() ? "1 Module Selected" : "1 Component Selected";
        }
    } else if (sel.size() > 1) {
        text.Format("%d Components Selected", int(sel.size()));
    }
    // Over a command button its prompt replaces the selection text. Without one, link help comes
    // before name help, and both come before the selection text.
    if (m_hoverCommand == -1) {
        if (m_bLinkHover)
            text = "Click and drag to bend the link; CTRL + click to delete; SHIFT + click to straighten";
        else if (m_bNameHover)
            text = "Click to set or change the name for the component. You can then tab between name fields";
        SetStatusText(text);
    } else {
        const int code = m_modifier.GetCommandCode(m_hoverCommand);
        // Codes outside the table leave the status line as it is. For example, code 4 loads prompt
        // 32800.
        if (code >= 0 && code < int(sizeof kCommandPrompts / sizeof kCommandPrompts[0]))
            SetStatusFromResource(kCommandPrompts[code]);
    }
}

void CSchematicWnd::SetStatusText(const CString& text) {
    if (!m_ppStatusPane || !*m_ppStatusPane) return;
    CString t = text;
    // An empty text stands for the idle prompt, which is why UpdateStatus can pass its text on
    // even when nothing is selected or hovered.
    if (t.IsEmpty()) t = kved::LoadPrompt(57345);
    (*m_ppStatusPane)->SetWindowText(t);
}

void CSchematicWnd::SetStatusFromResource(UINT id) {
    CString text = kved::LoadPrompt(id);
    if (text.IsEmpty()) return;
    // A prompt string can hold the status text and a tool tip separated by a newline; only the
    // first part belongs in the status line.
    int nl = text.Find('\n');
    SetStatusText(nl >= 0 ? text.Left(nl) : text);
}

// ---------------------------------------------------------------- tool tips

void CSchematicWnd::UpdateHoverTip(int x, int y) {
    // A parked item drag does not count as a gesture, so tips can appear while it rests.
    const bool gesture = (m_bItemDrag && !m_bDragParked) || m_bLinkDrag || m_bMarquee || m_bResize || m_bBendDrag ||
                         m_bPanKey || m_bGuiCapture || m_bPanelPress;
    if (m_bLinkHover || gesture) {
        m_bItemTipShown = false;
        // The tip of a frozen link stays visible; over other links and during gestures it is
        // hidden.
        if (!(m_bLinkHover && m_hoverLink.IsFrozen())) m_toolTip.Show(false);
        return;
    }
    const float z = m_modifier.GetZoom();
    CPoint sp = SchematicPoint(x, y);
    CItemRef item;
    if (!m_modifier.FindItemAt(sp.x, sp.y, &item) || IsPanelEditTarget(item) ||
        item.EditAreaHit(float(sp.x), float(sp.y), z)) {
        m_bItemTipShown = false;
        m_toolTip.Show(false);
        return;
    }
    CString text;
    CRect rect;
    if (!item.PanelButtonHit(float(sp.x), float(sp.y), z)) {
        text = item.GetTooltipText();
        rect = ToRect(m_modifier.PlaneToClientRect(item.GetRect(z)));
    } else {
        RectF r = item.GetRect(z);
        // The button is 2 by 2 units, one unit in from the right edge and flush with the bottom.
        // At zoom 10, an item at 100, 50 of size 200 x 100 gives X 300 - 30 = 270 and Y 150 - 20 =
        // 130, 20 pixels square before the conversion to client coordinates.
        RectF button(r.X + r.Width - 3 * z, r.Y + r.Height - 2 * z, 2 * z, 2 * z);
        rect = ToRect(m_modifier.PlaneToClientRect(button));
        if (item.IsPropertiesPanelCurrent()) {
            text = "Hide Module Properties";
            SetStatusText("Click to hide the module properties");
        } else {
            text = "Show Module Properties";
            SetStatusText("Click to show the module properties, CTRL + click to pin properties open");
        }
    }
    // Showing the same tip again on each mouse move is avoided by comparing both text and
    // rectangle; the rectangle also changes when the view moves or zooms.
    if (m_bItemTipShown && text == m_toolTip.m_tipText && rect == CRect(m_toolTip.m_lastSetRect)) return;
    m_toolTip.ShowTip(text, rect);
    m_toolTip.m_lastSetRect = rect;
    m_bItemTipShown = true;
}

// ---------------------------------------------------------------- focus

void CSchematicWnd::OnSetFocus(CWnd* old) {
    // The stored pointer is only compared, not followed, so it does no harm if that window has
    // since been destroyed.
    if (old && old == g_pLastFocusLoser) return;
    g_pLastFocusLoser = old;
    Default();
#if KV_EDITOR_DEVICES
    // The engine shown here takes over the audio and MIDI devices. Its MIDI ports open once the
    // thread lets the engine lock go: they are looked up among the machine's devices. A plug-in's
    // engine does no device work: each instance keeps the ports its design opened, whichever
    // instance's panel has the focus.
    CSynth* synth = g_bPluginMode ? nullptr : m_modifier.GetSynth();
    if (synth) {
        CDXLMain::SetActiveSynth(synth);
        CAsioHost::SetActiveSynth(synth);
        SynthDeferredCall call{};
        // The selected ports are read now, while synth is at hand, and travel in a heap object.
        // The call owns it: the unique_ptr in run takes it back and frees it after the devices are
        // synced.
        call.data = new CMidiDeviceManager::Ports(CMidiDeviceManager::SelectedPorts(synth));
        call.run = [](const SynthDeferredCall& c) {
            std::unique_ptr<CMidiDeviceManager::Ports> ports(static_cast<CMidiDeviceManager::Ports*>(c.data));
            CMidiDeviceManager::SyncDevices(*ports);
        };
        AfterSynthUnlock(call);
    }
#endif
    RedrawToolbox();
}

// Losing the focus ends every gesture: a drag goes back to where it began (the links made
// during it are taken out again), a marquee keeps the selection it made, a resize, a bend of a
// link or a press on a front panel is recorded as its release would record it.
void CSchematicWnd::OnKillFocus(CWnd*) {
    Default();
    if (m_bGuiCapture) {
        // Cleared before the item is told, so the item's reaction already finds the capture ended.
        m_bGuiCapture = false;
        SendToItem(m_guiItem, ItemMouse::CaptureEnd, m_currentPoint.x, m_currentPoint.y);
    }
    if (m_bItemDrag) {
        EndItemDrag(0, 0, true);
        // Undone from last to first, so each link is removed from the same state it was added to.
        // This must come before FinishItemDrag closes the drag.
        for (auto it = m_pendingLinks.rbegin(); it != m_pendingLinks.rend(); ++it) (*it)->Undo();
        FinishItemDrag();
    }
    if (m_bLinkDrag) {
        m_bLinkDrag = false;
        m_targetHighlight.Hide(false);
        m_sourceHighlight.Hide(false);
    }
    if (m_bMarquee) {
        m_bMarquee = false;
        m_marqueeStart.clear();
        m_marquee.SetRectEmpty();
    }
    if (m_bResize) {
        m_bResize = false;
        if (!m_modifier.GetSelection().empty()) {
            int x, y, w, h;
            // The item already has its new bounds from the resize; recording them with
            // m_resizeStart is what makes the step undoable.
            m_modifier.GetSelection()[0].GetBounds(&x, &y, &w, &h);
            DoAction(new CActResizeComponent(&m_modifier, m_resizeStart, RECT{x, y, w, h}));
        }
    }
    if (m_bBendDrag) EndBendDrag();
    if (m_bPanelPress) PanelMouseUp(0, m_currentPoint);
    // Another window may have taken the mouse capture by now, and that one must not be released.
    if (GetCapture() == this) ReleaseCapture();
    EndPan();
    if (m_hoverCommand == -1) ResetAutoLink();
    m_bLinkHover = false;
    m_bLButtonDown = false;
    m_dragItems.clear();
    CRect rc;
    GetClientRect(&rc);
    // A minimized window has an empty client area, for which no back buffer is built; the forced
    // paint is requested in either case.
    if (!rc.IsRectEmpty()) RebuildBackBuffer();
    m_bForcePaint = true;
}
