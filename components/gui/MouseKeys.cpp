// The mouse and keyboard components.
#include "components/gui/MouseKeys.h"
#include "engine/Synth.h"
#include "platform/x11/winuser.h"

// Turns mouse records, key events and trigger inputs into values and triggers that linked
// components read. A record comes down through L2R_MouseEvent; the receiving component filters it
// by event code or area, stores the point or state in its fields, then fires outputs whose R2L
// getters answer from those fields. That makes the order store first, fire second. Drags share one
// owner slot in the engine, reached through HasDragOwner and SetDragOwner. Window capture and the
// cursor's visibility are shared too, the latter through one flag for the process.
int PointInArea(const CAreaF* a, float x, float y) {
    return a && a->x <= x && x < a->x + a->width && a->y <= y && y < a->y + a->height ? 1 : 0;
}

// True also when the asking component is itself the owner. A component without an engine sees no
// owner.
bool HasDragOwner(CInstBase* comp) { return comp->m_pSynth && comp->m_pSynth->m_pMouseCapture; }

// Claiming replaces whoever held the drag. Giving it up clears the slot only if this component
// still holds it, so a late release cannot end a drag that another one has taken over.
void SetDragOwner(CInstBase* comp, bool own) {
    CSynth* synth = comp->m_pSynth;
    if (!synth) return;
    if (own)
        synth->m_pMouseCapture = comp;
    else if (synth->m_pMouseCapture == comp)
        synth->m_pMouseCapture = nullptr;
}

namespace {
void CaptureWindow(CInstBase* comp) {
    if (comp->m_pSynth) comp->m_pSynth->CaptureEditorMouse();
}

// Output 0 is x and output 1 is y; other outputs, such as the buttons' trigger, read 0.
float PointOut(int out, float x, float y) {
    switch (ConnIndex(out)) {
    case 0: return x;
    case 1: return y;
    default: return 0.0f;
    }
}
}  // namespace

// ---------------------------------------------------------------- Mouse Area

bool CInstMouseArea::Contains(int id, float x, float y) {
    // Unlike PointInArea, the right and bottom edges count as inside: with x = 1 and width = 2, a
    // point at x = 3 is contained here but not there. Without an area nothing is.
    const CAreaF* a = GetInput(1)->R2L_GetArea(id);
    return a && a->x <= x && x <= a->x + a->width && a->y <= y && y <= a->y + a->height;
}

void CInstMouseArea::L2R_MouseEvent(int id, CMouseEvent* event, int) {
    if (!event) return;
    // Captured records skip the area test, so a drag that leaves the area still delivers its moves
    // and its release. With an area from x = 1 to 3, a code 4 move at x = 5 goes on while a code 3
    // move there is dropped.
    const bool captured = event->m_code == 2 || event->m_code == 4;
    if (captured || Contains(id, event->m_x, event->m_y)) GetOutput(0)->L2R_MouseEvent(id, event);
}

bool CInstMouseArea::L2R_MouseHitTest(int edit, int id, float x, float y, int) {
    // The linked components are asked first, and may claim a point outside the area; if they
    // decline, the area itself is the target.
    if (GetOutput(0)->L2R_MouseHitTest(edit, id, x, y)) return true;
    return Contains(id, x, y);
}

int CInstMouseArea::L2R_GetMouseCursor(int id, int, float x, float y) {
    const int below = GetOutput(0)->L2R_GetMouseCursor(id, x, y);
    // -1 means nobody below claims the point. Inside the area the answer is then 0, which stops a
    // caller from taking the point as unclaimed.
    if (below != -1) return below;
    return Contains(id, x, y) ? 0 : -1;
}

// ---------------------------------------------------------------- Mouse Over

void CInstMouseOver::L2R_MouseEvent(int id, CMouseEvent* event, int) {
    if (!event || (event->m_code != 3 && event->m_code != 4)) return;
    CaptureWindow(this);
    const CAreaF* area = GetInput(1)->R2L_GetArea(id);
    // Without an area the last state stays and nothing fires.
    if (!area) return;
    const BYTE over = BYTE(PointInArea(area, event->m_x, event->m_y));
    // Only a change fires. The state starts at 0, so a first move outside the area is silent and
    // the first one inside fires.
    if (over == m_over) return;
    m_over = over;
    kvgui::Fire(this, 0, NextId());
}

// ---------------------------------------------------------------- buttons and moves

void CInstMouseButton::L2R_MouseEvent(int, CMouseEvent* event, int) {
    if (!event || event->m_code != m_code) return;
    m_lastX = event->m_x;
    m_lastY = event->m_y;
    // A fresh id for each output matters to receivers that act once per id, as Mouse Capture does:
    // with a shared id, one linked to several outputs would take only the first trigger.
    for (int out = 0; out < 3; out++) kvgui::Fire(this, out, NextId());
}

float CInstMouseButton::R2L_GetFloat(int, int out) { return PointOut(out, m_lastX, m_lastY); }

void CInstMouseMove::L2R_MouseEvent(int, CMouseEvent* event, int) {
    if (!event || (event->m_code != 3 && event->m_code != 4)) return;
    m_lastX = event->m_x;
    m_lastY = event->m_y;
    kvgui::Fire(this, 0, NextId());
    kvgui::Fire(this, 1, NextId());
}

float CInstMouseMove::R2L_GetFloat(int, int out) { return PointOut(out, m_lastX, m_lastY); }
int CInstMouseMove::R2L_GetInt(int, int out) { return kvgui::Trunc(PointOut(out, m_lastX, m_lastY)); }

// ---------------------------------------------------------------- drags

void CInstMouseDrag::L2R_MouseEvent(int id, CMouseEvent* event, int) {
    if (!event) return;
    switch (event->m_code) {
    case 0:
        // A press is ignored while this drag runs or any component owns the engine's drag, so two
        // drags do not compete for the same moves.
        if (m_dragging || HasDragOwner(this)) return;
        CaptureWindow(this);
        m_pRoot = event->m_pRoot;
        GetInput(0)->R2L_SetCapture(NextId());
        // Set before output 2 fires, so a receiver reading Dragging back during the trigger gets
        // true. The release below clears it before its fire for the same reason.
        m_dragging = 1;
        kvgui::Fire(this, 2, id);
        return;
    case 4:
        // The root is kept only from an accepted press, so moves of a drag refused above change
        // nothing.
        if (!m_pRoot) return;
        m_dragX = event->m_x;
        m_dragY = event->m_y;
        kvgui::Fire(this, 0, NextId());
        kvgui::Fire(this, 1, NextId());
        return;
    case 2:
        ReleaseCapture();
        m_pRoot = nullptr;
        GetInput(0)->R2L_ReleaseCapture(NextId());
        m_dragging = 0;
        kvgui::Fire(this, 2, id);
        return;
    default: return;
    }
}

float CInstMouseDrag::R2L_GetFloat(int, int out) { return PointOut(out, m_dragX, m_dragY); }
int CInstMouseDrag::R2L_GetInt(int, int out) { return kvgui::Trunc(PointOut(out, m_dragX, m_dragY)); }
bool CInstMouseDrag::R2L_GetBoolean(int, int out) { return ConnIndex(out) == 2 && m_dragging; }

void CInstMouseDragA::L2R_MouseEvent(int, CMouseEvent* event, int) {
    if (!event) return;
    if (event->m_code == 0 && !HasDragOwner(this)) {
        CaptureWindow(this);
        m_pRoot = event->m_pRoot;
    } else if (event->m_code == 4 && m_pRoot) {
        // Takes the panel point instead of the local one, so the values do not depend on where the
        // sub-panel holding this component sits.
        m_dragX = event->m_panelX;
        m_dragY = event->m_panelY;
        kvgui::Fire(this, 0, NextId());
        kvgui::Fire(this, 1, NextId());
        // Asked for after both outputs have fired, so that whatever the new point changed is
        // already in place when the redraw is requested.
        GetInput(0)->R2L_Redraw(NextId());
    } else if (event->m_code == 2) {
        m_pRoot = nullptr;
    }
}

float CInstMouseDragA::R2L_GetFloat(int, int out) { return PointOut(out, m_dragX, m_dragY); }
int CInstMouseDragA::R2L_GetInt(int, int out) { return kvgui::Trunc(PointOut(out, m_dragX, m_dragY)); }

// ---------------------------------------------------------------- Mouse Capture

CInstMouseCapture::~CInstMouseCapture() { SetDragOwner(this, false); }

void CInstMouseCapture::OnRemove() {
    // A capture that leaves the design leaves the drag to others.
    SetDragOwner(this, false);
    CGuiPart<CInstBase>::OnRemove();
}

void CInstMouseCapture::L2R_TriggerId(int id, int in) {
    // One trigger pass may arrive over several links; only its first arrival counts.
    if (id == m_lastId) return;
    m_lastId = id;
    switch (ConnIndex(in)) {
    case 1:
        // Must be set before the window part runs, because CaptureOrRelease reads this flag to
        // choose between taking and giving back the mouse.
        m_capturing = 1;
        m_windowCapture.Run();
        SetDragOwner(this, true);
        GetInput(0)->R2L_SetCapture(NextId());
        break;
    case 2:
        m_capturing = 0;
        m_windowCapture.Run();
        SetDragOwner(this, false);
        GetInput(0)->R2L_ReleaseCapture(NextId());
        break;
    default: break;
    }
}

void CInstMouseCapture::CaptureOrRelease() {
    if (m_capturing)
        CaptureWindow(this);
    else
        ReleaseCapture();
}

void CInstMouseCapture::L2R_MouseEvent(int id, CMouseEvent* event, int) {
    if (!event) return;
    // Rewrites the record itself, not a copy: 4 becomes 3 and 2 becomes 1. Mouse LUp, which
    // listens for code 1, thus hears the end of a captured drag. Whoever receives the same record
    // afterwards sees the new code as well.
    if (m_capturing) {
        if (event->m_code == 4) event->m_code = 3;
        else if (event->m_code == 2) event->m_code = 1;
    }
    GetOutput(0)->L2R_MouseEvent(id, event);
}

// ---------------------------------------------------------------- Show Cursor

namespace {
// Whether our calls left the cursor shown. It follows the display's counter only: a new Show
// Cursor does not reset it, so a cursor hidden by one component is shown again by the next
// show rather than hidden twice.
bool g_cursorShown = true;
}  // namespace

bool CInstShowCursor::IsCursorShown() { return g_cursorShown; }

void CInstShowCursor::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 0) return;
    // The cursor is the window thread's: another thread leaves it to that thread, which reads the
    // inputs as they are then.
    m_showOrHide.Run();
}

void CInstShowCursor::ShowOrHide(int id) {
    CConnIn* showIn = GetInput(0);
    const bool show = showIn->R2L_GetBoolean(id);
    // With nothing linked to the show input, a hidden cursor is brought back whatever the input
    // reads, and stays where it is.
    if (showIn->GetLinkCount() == 0 && !g_cursorShown) {
        ShowCursor(TRUE);
        g_cursorShown = true;
        return;
    }
    // ShowCursor counts its calls, so it is called only when the state changes; repeated triggers
    // would otherwise need as many opposite calls to undo.
    if (show && !g_cursorShown) {
        // The pointer goes back to the saved place while still hidden, so it does not appear
        // elsewhere first.
        if (m_hold) SetCursorPos(m_savedX, m_savedY);
        ShowCursor(TRUE);
        g_cursorShown = true;
        m_hold = 0;
    } else if (!show && g_cursorShown) {
        // Hold is read at the moment of hiding; changing it while the cursor is hidden has no
        // effect until the next hide.
        m_hold = GetInput(1)->R2L_GetBoolean(id) ? 1 : 0;
        if (m_hold) {
            POINT p{0, 0};
            GetCursorPos(&p);
            m_savedX = p.x;
            m_savedY = p.y;
        }
        ShowCursor(FALSE);
        g_cursorShown = false;
    }
}

// ---------------------------------------------------------------- Is Key Pressed

int CInstIsKeyPressed::KeyOf(const CString& text) {
    if (text.IsEmpty()) return 0;
    // A non-zero leading number is used directly as the virtual-key code: "65" means the A key.
    if (const int n = kvgui::LeadingInt(text)) return n;
    CString upper = text;
    upper.MakeUpper();
    // The names match anywhere in the text and the first test wins, so "Ctrl+Shift" gives
    // VK_CONTROL.
    if (upper.Find("CTRL") >= 0 || upper.Find("CONTROL") >= 0) return VK_CONTROL;
    if (upper.Find("SHIFT") >= 0) return VK_SHIFT;
    if (upper.Find("ALT") >= 0) return VK_MENU;
    // VkKeyScanA puts the shift state in the high byte. On a US layout "A" gives 0x0141, or 321,
    // and taking off 256 for Shift leaves 65, the key's code.
    return int(SHORT(VkKeyScanA(upper[0]))) - 256;
}

bool CInstIsKeyPressed::R2L_GetBoolean(int id, int) {
    CString text;
    GetInput(0)->R2L_GetString(&text, id);
    const int key = KeyOf(text);
    // The high bit of GetKeyState means down; the low bit is only the toggle state. Results of
    // KeyOf at or below 0 read as not pressed.
    return key > 0 && (GetKeyState(key) & 0x8000) != 0;
}

void CInstIsKeyPressed::L2R_TriggerId(int id, int) { kvgui::Fire(this, 0, id); }

// ---------------------------------------------------------------- Key Down and Key Up

CInstKeyEvents::~CInstKeyEvents() {
    // Leaves the engine's list whether enabled or not, so the engine keeps no pointer to a
    // destroyed receiver.
    if (!m_pSynth) return;
    if (m_down)
        m_pSynth->RemoveKeyDownInst(this);
    else
        m_pSynth->RemoveKeyUpInst(this);
}

void CInstKeyEvents::Register() {
    if (!m_pSynth) return;
    // The input decides membership in the engine's list, so every trigger and the end of loading
    // come through here to bring the two into step.
    m_enabled = GetInput(0)->R2L_GetBoolean(NextId()) ? 1 : 0;
    if (m_down) {
        if (m_enabled) m_pSynth->AddKeyDownInst(this);
        else m_pSynth->RemoveKeyDownInst(this);
    } else {
        if (m_enabled) m_pSynth->AddKeyUpInst(this);
        else m_pSynth->RemoveKeyUpInst(this);
    }
}

void CInstKeyEvents::L2R_TriggerId(int, int) { Register(); }
void CInstKeyEvents::AfterLoad() { Register(); }

int CInstKeyEvents::R2L_GetInt(int, int out) {
    switch (ConnIndex(out)) {
    case 0: return m_charCode;
    case 1: return m_repeatCount;
    case 2: return m_flags;
    default: return 0;
    }
}

void CInstKeyEvents::OnKey(int keyCode, const CString&, int state) { OnKey(keyCode, 1, state); }

void CInstKeyEvents::OnKey(int charCode, int repeatCount, int flags) {
    m_charCode = charCode;
    m_repeatCount = repeatCount;
    m_flags = flags;
    if (!m_pSynth) return;
    // One id serves all three outputs, unlike the mouse buttons: they describe a single keystroke,
    // and a once-per-id receiver linked to several of them reacts once.
    const int id = NextId();
    for (int out = 0; out < 3; out++) kvgui::Fire(this, out, id);
}
