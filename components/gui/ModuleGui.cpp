// GUI Object and Module GUI: the draw pass, the mouse dispatch, hit tests and cursors, capture,
// the redraw path, window and view areas, the panel geometry on the module body, the panel
// picture and the saved record.
#include "components/gui/ModuleGui.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/Synth.h"
#include "engine/Wireless.h"
#include "engine/module/Module.h"
#include "platform/gdiplus/gdiplus.h"

using namespace Gdiplus;

// Carries drawing, mouse events and hit tests from a module's front panel out to the components
// linked to it, and brings their redraw, capture and window-area requests back. Outward calls
// leave through output 0 in the object's own coordinates; requests return through input 0, with
// regions and window areas shifted the other way. A GUI Object is a movable piece of a panel. A
// Module GUI builds on it as the panel's root and adds the place on the module body, the view area
// and the picture. Outward passes carry an id that stops an object from handling the same pass
// twice.
int IntersectAreas(CAreaF* out, const CAreaF* a, const CAreaF* b) {
    const float x = std::max(a->x, b->x), y = std::max(a->y, b->y);
    const float w = std::min(a->x + a->width, b->x + b->width) - x;
    const float h = std::min(a->y + a->height, b->y + b->height) - y;
    out->x = x, out->y = y, out->width = w, out->height = h;
    // The result is written even when the areas miss each other, and its width or height may then
    // be negative, so callers must check the return value. Areas that merely touch count as apart.
    return (w > FLT_EPSILON && h > FLT_EPSILON) ? 1 : 0;
}

namespace {
CString* Put(CString* result, const char* text) {
    *result = text;
    return result;
}

// The panel's limits on the module body: smallest x and y, right and bottom margins, and the
// left and top limits at which the left and top edges count as attached.
struct Limits {
    float smallest, right, bottom, left, top;
};
// On a body 20 squares wide the panel may span x 1 to 17 with the border and -1 to 19 without.
// Without it, y may go down to -1, but the top edge counts as attached only at 0.
Limits LimitsFor(bool borderShown) {
    return borderShown ? Limits{1, 3, 1, 1, 1} : Limits{-1, 1, 0, -1, 0};
}

// Half away from zero, then truncated.
float RoundSquare(float v) { return std::trunc(v > 0 ? v + 0.5f : v - 0.5f); }
}  // namespace

// ---------------------------------------------------------------- GUI Object

CInstGUIObject::CInstGUIObject(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {}

CString* CInstGUIObject::GetName(CString* result) { return Put(result, "GUI Object"); }
CString* CInstGUIObject::GetDescription(CString* result) { return Put(result, ""); }

// Links can lead to the same object by several paths; this lets it act once per pass. Only the
// last id is kept, so an older id counts as new again after another has come by.
bool CInstGUIObject::TakeId(int id) {
    if (id == m_lastId) return false;
    m_lastId = id;
    return true;
}

// An input that is absent or has no link means that the border is shown.
bool CInstGUIObject::BorderHiddenInput() {
    if (GetInputCount() < 4) return false;
    CConnIn* in = GetInput(3);
    return in->GetLinkCount() > 0 && in->R2L_GetBoolean(NextId());
}

// The position is the object's own and only the size comes from input 1. The result points to a
// member, which the next call overwrites.
CAreaF* CInstGUIObject::GetArea() {
    CAreaF* area = GetInputCount() > 1 ? GetInput(1)->R2L_GetArea(NextId()) : nullptr;
    if (!area) return nullptr;
    m_area.x = m_posX, m_area.y = m_posY, m_area.width = area->width, m_area.height = area->height;
    return &m_area;
}

void CInstGUIObject::MoveBy(float dx, float dy) {
    m_posX += dx;
    m_posY += dy;
    if (GetOutputCount() == 0) return;
    GetOutput(0)->L2R_ViewAreaChanged(NextId());
    // Outputs 1 and 2 carry x and y; whoever is triggered reads the new value through
    // R2L_GetFloat.
    for (int k = 1; k <= 2 && k < GetOutputCount(); k++) GetOutput(k)->L2R_TriggerId(NextId());
}

bool CInstGUIObject::IsOnPanel(float x, float y) {
    return m_viewX <= x && x <= m_viewX + m_viewWidth && m_viewY <= y && y <= m_viewY + m_viewHeight;
}

// A new area at input 1 replaces the position, including anything MoveBy added. The size isn't
// stored, since GetArea asks for it each time.
void CInstGUIObject::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 1) return;
    if (CAreaF* area = GetInput(1)->R2L_GetArea(id)) {
        m_posX = area->x;
        m_posY = area->y;
    }
}

float CInstGUIObject::R2L_GetFloat(int, int out) {
    switch (ConnIndex(out)) {
    case 1: return m_posX;
    case 2: return m_posY;
    default: return 0.0f;
    }
}

// The record grew with the version: the body's size from 53, edges and area from 55, visibility
// from 56. Fields that an older record lacks keep the values they had. The order of reads must
// match SaveData.
void CInstGUIObject::LoadData(CArchive& ar, short version) {
    ar >> m_posX >> m_posY;
    if (version >= 53) {
        ar >> m_moduleWidth >> m_moduleHeight;
        // The body's size is arithmetic input for the module's box: it stays inside the box
        // range, as the module's own stored box does. No written panel comes near it.
        m_moduleWidth = std::max(-0x8000, std::min(m_moduleWidth, 0x7FFF));
        m_moduleHeight = std::max(-0x8000, std::min(m_moduleHeight, 0x7FFF));
    }
    if (version >= 55) {
        ar >> m_edgeFlags;
        // With all four edges attached the area follows from the body's size, so the record
        // doesn't hold it.
        if ((m_edgeFlags & kAllEdges) != kAllEdges) {
            ar >> m_viewX >> m_viewY >> m_viewWidth >> m_viewHeight;
        } else if (m_edgeFlags & kBorderHidden) {
            m_viewX = -1;
            m_viewY = 0;
            m_viewWidth = float(m_moduleWidth - 2);
            m_viewHeight = float(m_moduleHeight);
        } else {
            // Margins of 1 left and 3 right, 1 above and 1 below, as in LimitsFor: a body of 20 by
            // 8 gives an area of 16 by 6. x and y keep their values.
            m_viewWidth = float(m_moduleWidth - 4);
            m_viewHeight = float(m_moduleHeight - 2);
        }
    }
    if (version >= 56) {
        ar >> m_visible;
        m_visible = m_visible ? 1 : 0;
    }
}

void CInstGUIObject::SaveData(CArchive& ar) {
    ar << m_posX << m_posY << m_moduleWidth << m_moduleHeight;
    // LoadData picks between its two derived areas by this bit, so it has to be in the flags
    // before they are written.
    if (BorderHiddenInput()) m_edgeFlags |= kBorderHidden;
    ar << m_edgeFlags;
    // The reader takes the area only when not all four edges are attached; so is it written.
    if ((m_edgeFlags & kAllEdges) != kAllEdges) ar << m_viewX << m_viewY << m_viewWidth << m_viewHeight;
    ar << BYTE(m_visible ? 1 : 0);
}

void CInstGUIObject::L2R_Draw(int id, Graphics* g, float originX, float originY, float scale, int, CInstBase* item,
                              CAreaF* viewArea) {
    // Without a synth PaintPanel sends the constant id 1, so the check for a repeated id must be
    // skipped there, or the second draw would show nothing.
    if (!m_visible || (m_pSynth && id == m_lastId)) return;
    m_lastId = id;
    if (!g || GetOutputCount() == 0) return;
    // An origin is subtracted from scaled coordinates, so moving the object right makes it
    // smaller: with scale 2, origin 0 and m_posX 5, the components get origin -10 and draw 10
    // pixels further right.
    const float dx = originX - scale * m_posX, dy = originY - scale * m_posY;
    // Without an area the object's rectangle is empty (all zero).
    CAreaF* area = GetArea();
    CAreaF r = area ? *area : CAreaF();
    r.x *= scale, r.y *= scale, r.width *= scale, r.height *= scale;
    // The view area is in the same scaled coordinates as r. With r from 10 to 30 and a view from 0
    // to 20, the part from 10 to 20 is left; if nothing is left, the components aren't asked to
    // draw.
    if (viewArea) {
        CAreaF cut;
        if (!IntersectAreas(&cut, viewArea, &r)) return;
        r = cut;
    }
    // The visible part moves into the object's own scaled coordinates, which the next objects cut
    // against in turn.
    CAreaF inner;
    inner.x = r.x - scale * m_posX;
    inner.y = r.y - scale * m_posY;
    inner.width = r.width;
    inner.height = r.height;
    Region saved;
    g->GetClip(&saved);
    // The clip is one pixel wider on each side than the visible part. It narrows the clip already
    // set, and the saved one is put back afterwards so that later drawing isn't cut.
    g->IntersectClip(RectF(r.x - originX - 1.0f, r.y - originY - 1.0f, r.width + 2.0f, r.height + 2.0f));
    GetOutput(0)->L2R_Draw(id, g, dx, dy, scale, item, &inner);
    g->SetClip(&saved, CombineModeReplace);
}

// The event is shifted in place and shifted back at the end, because the caller goes on using it.
// Code 3 passes whatever the position, codes 2 and 4 go only to the link that holds the capture,
// and other codes must lie within the view, edges included.
void CInstGUIObject::L2R_MouseEvent(int id, CMouseEvent* event, int) {
    if (!m_visible || !event || !TakeId(id) || GetOutputCount() == 0) return;
    event->m_x -= m_posX;
    event->m_y -= m_posY;
    switch (event->m_code) {
    case 3: GetOutput(0)->L2R_MouseEvent(id, event); break;
    case 2:
    case 4:
        if (m_pCaptureLink) m_pCaptureLink->L2R_MouseEvent(id, event);
        break;
    default:
        if (0.0f <= event->m_x && event->m_x <= m_viewWidth && 0.0f <= event->m_y && event->m_y <= m_viewHeight)
            GetOutput(0)->L2R_MouseEvent(id, event);
        break;
    }
    event->m_x += m_posX;
    event->m_y += m_posY;
}

bool CInstGUIObject::L2R_MouseHitTest(int edit, int id, float x, float y, int) {
    if (!m_visible || !TakeId(id) || GetOutputCount() == 0) return false;
    x -= m_posX, y -= m_posY;
    // Written as a negated test so that a NaN coordinate also counts as outside.
    if (!(0.0f <= x && x <= m_viewWidth && 0.0f <= y && y <= m_viewHeight)) return false;
    return GetOutput(0)->L2R_MouseHitTest(edit, id, x, y);
}

// -1 means that this object has no cursor to offer: it is hidden, was already asked in this pass,
// has no output, or the point lies outside the view.
int CInstGUIObject::L2R_GetMouseCursor(int id, int, float x, float y) {
    if (!m_visible || !TakeId(id) || GetOutputCount() == 0) return -1;
    x -= m_posX, y -= m_posY;
    if (!(0.0f <= x && x <= m_viewWidth && 0.0f <= y && y <= m_viewHeight)) return -1;
    return GetOutput(0)->L2R_GetMouseCursor(id, x, y);
}

// Adds itself and doesn't pass the question on, so objects linked behind it are not listed. A
// hidden object uses up the id but stays off the list.
void CInstGUIObject::L2R_GetGuiInsts(int id, CPtrArray* list, int) {
    if (!TakeId(id)) return;
    if (m_visible && list) list->Add(this);
}

// Doesn't look at m_visible: wireless outputs behind a hidden object are still found.
void CInstGUIObject::L2R_GetWirelessOuts(int id, CPtrArray* list, int) {
    if (!TakeId(id) || GetOutputCount() == 0) return;
    GetOutput(0)->L2R_GetWirelessOuts(id, list);
}

void CInstGUIObject::R2L_Redraw(int id, int) { GetInput(0)->R2L_Redraw(id); }

// Moves the caller's own region, so a caller that needs it afterwards must pass a copy, as
// CInstModuleGUI::R2L_RedrawRegion does.
void CInstGUIObject::RedrawInParent(int id, Region* region) {
    if (!region) return;
    region->Translate(m_posX, m_posY);
    GetInput(0)->R2L_RedrawRegion(id, region);
}

void CInstGUIObject::R2L_RedrawRegion(int id, Region* region, int) { RedrawInParent(id, region); }

// Remembers which link asked, because mouse codes 2 and 4 are sent to that link alone until the
// release. The request then goes on towards the root.
void CInstGUIObject::R2L_SetCapture(int id, CLink* link, int) {
    m_pCaptureLink = link;
    GetInput(0)->R2L_SetCapture(id);
}

void CInstGUIObject::R2L_ReleaseCapture(int id, int) {
    m_pCaptureLink = nullptr;
    GetInput(0)->R2L_ReleaseCapture(id);
}

bool CInstGUIObject::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    // Works on copies, so the caller's values stay as they were when no window area is found.
    float cx = *x + m_posX, cy = *y + m_posY, cw = *w, ch = *h;
    if (!GetInput(0)->R2L_GetWndArea(id, &cx, &cy, &cw, &ch)) return false;
    *x = cx, *y = cy, *w = cw, *h = ch;
    return true;
}

CAreaF* CInstGUIObject::R2L_GetViewArea(int, int) {
    m_viewArea.x = 0;
    m_viewArea.y = 0;
    m_viewArea.width = m_viewWidth;
    m_viewArea.height = m_viewHeight;
    return &m_viewArea;
}

// ---------------------------------------------------------------- Module GUI

CInstModuleGUI::CInstModuleGUI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                               bool registerPanel)
    : CInstGUIObject(synth, parent, symbol, x, y) {
    // A derived class passes false and registers itself in its own constructor: while this one
    // runs, virtual calls still reach the versions of this class.
    if (registerPanel && m_pParent) m_pParent->AddPanel(this);
}

CInstModuleGUI::~CInstModuleGUI() {
    // The module must not keep a pointer to a deleted panel. After OnRemove this is the second
    // RemovePanel for the same panel.
    if (m_pParent) m_pParent->RemovePanel(this);
    delete m_pPanelBitmap;
    m_pPanelBitmap = nullptr;
}

CString* CInstModuleGUI::GetName(CString* result) { return Put(result, "Module GUI"); }
CString* CInstModuleGUI::GetDescription(CString* result) {
    return Put(result, "Place one of these inside a module and connect GUI components to create a front panel");
}

void CInstModuleGUI::LoadData(CArchive& ar, short version) {
    // Nothing is read from the archive for versions before 10.
    if (version < 10) return;
    CInstGUIObject::LoadData(ar, version);
}

void CInstModuleGUI::OnInsert() {
    CInstBase::OnInsert();
    if (m_pParent) m_pParent->AddPanel(this);
}

void CInstModuleGUI::OnRemove() {
    CInstBase::OnRemove();
    if (m_pParent) m_pParent->RemovePanel(this);
}

// Unlike the base, takes the size from the view area and not from input 1. Without a parent there
// is no area, and L2R_Draw then works with an empty rectangle.
CAreaF* CInstModuleGUI::GetArea() {
    if (!m_pParent) return nullptr;
    m_area.x = m_posX, m_area.y = m_posY, m_area.width = m_viewWidth, m_area.height = m_viewHeight;
    return &m_area;
}

void CInstModuleGUI::MoveBy(float dx, float dy) {
    m_posX += dx;
    m_posY += dy;
}

// Position comes in as two separate numbers here, x at input 1 and y at input 2, where the base
// takes an area.
void CInstModuleGUI::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 1: m_posX = GetInput(1)->R2L_GetFloat(id); break;
    case 2: m_posY = GetInput(2)->R2L_GetFloat(id); break;
    default: break;
    }
}

// Outputs 1 and 2 give the size of the view, not the position that the base gives.
float CInstModuleGUI::R2L_GetFloat(int, int out) {
    switch (ConnIndex(out)) {
    case 1: return m_viewWidth;
    case 2: return m_viewHeight;
    default: return 0.0f;
    }
}

void CInstModuleGUI::OnMouse(CMouseEvent* event) {
    if (!event || GetOutputCount() == 0) return;
    const float column = m_pParent ? float(m_pParent->m_x) : 0.0f;
    const float row = m_pParent ? float(m_pParent->m_y) : 0.0f;
    // From schematic squares to panel squares: with the module at column 10 and m_viewX 1, an
    // event at 13.5 becomes 2.5. GUI Objects further on shift only m_x and m_y, so m_panelX and
    // m_panelY stay relative to the whole panel.
    event->m_x -= column, event->m_x -= m_viewX;
    event->m_panelX -= column, event->m_panelX -= m_viewX;
    event->m_y -= row, event->m_y -= m_viewY;
    event->m_panelY -= row, event->m_panelY -= m_viewY;
    event->m_pRoot = this;
    GetOutput(0)->L2R_MouseEvent(NextId(), event);
    // The coordinates are put back for the caller; m_pRoot stays set to this panel.
    event->m_x += column, event->m_x += m_viewX;
    event->m_panelX += column, event->m_panelX += m_viewX;
    event->m_y += row, event->m_y += m_viewY;
    event->m_panelY += row, event->m_panelY += m_viewY;
}

void CInstModuleGUI::R2L_Redraw(int id, int) {
    // Without an editor that shows it nor a parent panel to pass it to, a redraw asks nothing (and
    // makes no region: a parameter changed on the audio thread redraws its panel).
    if (!m_pSynth || (!m_pSynth->m_pEditorWnd && GetInput(0)->GetLinkCount() == 0)) return;
    Region region(RectF(0, 0, m_viewWidth, m_viewHeight));
    R2L_RedrawRegion(id, &region, 0);
}

void CInstModuleGUI::R2L_RedrawRegion(int id, Region* region, int) {
    if (!region || !m_pSynth) return;
    {
        // A panel shown inside a parent panel redraws the parent's picture too.
        Region copy(*region);
        RedrawInParent(id, &copy);
    }
    CInstCustom* module = m_pParent;
    // The window is asked only if the module lies directly in the module on show and nothing is
    // being loaded.
    if (!m_pSynth->m_pEditorWnd || !module || !module->m_pParent || module->m_pParent != m_pSynth->m_pCurrentModule ||
        m_pSynth->m_loadDepth > 0)
        return;
    // The engine works out the region's place on the window's thread.
    Region copy(*region);
    // From panel coordinates to those of the module body, which RequestRegionRedraw gets along
    // with the module.
    copy.Translate(m_viewX, m_viewY);
    m_pSynth->RequestRegionRedraw(module, &copy);
}

// Ends the climb when the module itself is on screen and turns panel squares into window pixels:
// at zoom 8, module column 10, m_viewX 1 and origin 0, x 2 becomes 16 + 88 = 104. Otherwise the
// panel is shown inside another one, and the base passes the question on through input 0.
bool CInstModuleGUI::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) {
    CInstCustom* module = m_pParent;
    if (module && m_pSynth &&
        (m_pSynth->m_pModuleUnderMouse == module ||
         (module->m_pParent && module->m_pParent == m_pSynth->m_pCurrentModule))) {
        CInstCustom* view = module->m_pParent;
        // A module without a parent uses its own zoom and no scroll origin.
        const float z = view ? view->m_zoom : module->m_zoom;
        const float sx = view ? view->m_originX : 0.0f, sy = view ? view->m_originY : 0.0f;
        *x = z * *x + (z * (float(module->m_x) + m_viewX) - sx);
        *y = z * *y + (z * (float(module->m_y) + m_viewY) - sy);
        *w = z * *w;
        *h = z * *h;
        return true;
    }
    return CInstGUIObject::R2L_GetWndArea(id, x, y, w, h, out);
}

// ---- panel geometry

void CInstModuleGUI::SetModuleSize(int width, int height) {
    m_moduleWidth = width;
    m_moduleHeight = height;
}

CAreaF CInstModuleGUI::GetViewArea() {
    CAreaF a;
    a.x = m_viewX, a.y = m_viewY, a.width = m_viewWidth, a.height = m_viewHeight;
    return a;
}

// First moves the left and top edges in and takes the shift off the size, so the far edges stay
// put: x -2 and width 10 become x 1 and width 7. Then it slides the area back from the right and
// bottom margins, and last trims the size, never below 1.
void CInstModuleGUI::ClampViewArea(bool borderShown) {
    const Limits l = LimitsFor(borderShown);
    const float W = float(m_moduleWidth), H = float(m_moduleHeight);
    const float x1 = std::max(m_viewX, l.smallest), y1 = std::max(m_viewY, l.smallest);
    m_viewWidth -= x1 - m_viewX;
    m_viewHeight -= y1 - m_viewY;
    m_viewX = std::min(x1, W - m_viewWidth - l.right);
    m_viewY = std::min(y1, H - m_viewHeight - l.bottom);
    m_viewWidth = std::max(1.0f, std::min(m_viewWidth, W - m_viewX - l.right));
    m_viewHeight = std::max(1.0f, std::min(m_viewHeight, H - m_viewY - l.bottom));
}

void CInstModuleGUI::NotifyViewArea() {
    // Nobody is told before the engine is ready. Output 0 hears of the area, outputs 1 and 2 of
    // the width and height.
    if (!m_pSynth || !m_pSynth->m_ready || GetOutputCount() < 3) return;
    GetOutput(0)->L2R_ViewAreaChanged(NextId());
    GetOutput(1)->L2R_TriggerId(NextId());
    GetOutput(2)->L2R_TriggerId(NextId());
}

void CInstModuleGUI::FitViewToModule() {
    const bool border = IsBorderShown();
    const Limits l = LimitsFor(border);
    // An attached right or bottom edge follows the body: with x 1, a body going from 20 to 30 wide
    // takes the view from 16 to 26. An edge that isn't attached keeps its size, and the clamp
    // moves the area if it no longer fits.
    if (m_edgeFlags & 4) m_viewWidth = float(m_moduleWidth) - m_viewX - l.right;
    if (m_edgeFlags & 8) m_viewHeight = float(m_moduleHeight) - m_viewY - l.bottom;
    ClampViewArea(border);
    NotifyViewArea();
}

void CInstModuleGUI::SetViewArea(float x, float y, float width, float height, BYTE updateEdges) {
    m_viewX = RoundSquare(x);
    m_viewY = RoundSquare(y);
    m_viewWidth = RoundSquare(width);
    m_viewHeight = RoundSquare(height);
    const bool border = IsBorderShown();
    ClampViewArea(border);
    // An area larger than the body needs the second pass. With a bordered body 20 wide, x 1 and
    // width 30, the first pass leaves x -13 and width 30; the second gives x 1 and width 16.
    ClampViewArea(border);
    // Without updateEdges the flags stay as they are and the outputs aren't told either.
    if (!updateEdges) return;
    const Limits l = LimitsFor(border);
    // The tests for attached edges may compare floats exactly, because the area was rounded to
    // whole squares and the limits are whole.
    auto set = [this](BYTE bit, bool on) { m_edgeFlags = on ? BYTE(m_edgeFlags | bit) : BYTE(m_edgeFlags & ~bit); };
    set(1, m_viewX == l.left);
    set(2, m_viewY == l.top);
    set(4, m_viewX + m_viewWidth == float(m_moduleWidth) - l.right);
    set(8, m_viewY + m_viewHeight == float(m_moduleHeight) - l.bottom);
    NotifyViewArea();
}

// The body changes by as much as the view, so the margins stay: a view going from 16 to 20 takes a
// body of 20 to 24. The body must be worked out first, while m_viewWidth and m_viewHeight still
// hold the old size.
void CInstModuleGUI::ResizeView(float width, float height) {
    m_moduleWidth = int(std::trunc(width - m_viewWidth + float(m_moduleWidth)));
    m_moduleHeight = int(std::trunc(height - m_viewHeight + float(m_moduleHeight)));
    m_viewWidth = width;
    m_viewHeight = height;
    if (m_pParent && m_pParent->FindFrontPanel() == this)
        m_pParent->RefreshPanelLayout();
    else
        FitViewToModule();
}

bool CInstModuleGUI::IsBorderShown() { return !BorderHiddenInput(); }

bool CInstModuleGUI::IsViewUnlinked() { return GetOutputCount() > 0 && GetOutput(0)->GetLinkCount() == 0; }

// ---- the panel as a whole

bool CInstModuleGUI::HitTest(float x, float y, bool editing) {
    if (GetOutputCount() == 0) return false;
    // The edit argument is reversed on the way: 0 while editing, 1 otherwise.
    return GetOutput(0)->L2R_MouseHitTest(editing ? 0 : 1, NextId(), x, y);
}

int CInstModuleGUI::GetMouseCursor(float x, float y) {
    if (GetOutputCount() == 0) return -1;
    return GetOutput(0)->L2R_GetMouseCursor(NextId(), x, y);
}

// Rounds down and adds 1 so that a partly covered pixel fits: 7.5 gives 8, and 8.0 gives 9. The
// limit is compared as a float before the conversion, so a huge zoom can't overflow the int.
// Negative or NaN sizes return false and leave w and h alone.
bool CInstModuleGUI::PanelPictureSize(float scale, int* w, int* h) const {
    const float fw = scale * m_viewWidth, fh = scale * m_viewHeight;
    if (!(fw >= 0.0f && fh >= 0.0f)) return false;
    *w = fw < float(kMaxPictureSide) ? int(fw) + 1 : kMaxPictureSide;
    *h = fh < float(kMaxPictureSide) ? int(fh) + 1 : kMaxPictureSide;
    return true;
}

void CInstModuleGUI::PaintPanel(Graphics* g, float scale, CInstBase* item, CAreaF* viewArea) {
    if (GetOutputCount() == 0) return;
    g->SetSmoothingMode(SmoothingModeHighQuality);
    g->SetTextRenderingHint(TextRenderingHintAntiAlias);
    GetOutput(0)->L2R_Draw(m_pSynth ? NextId() : 1, g, 0.0f, 0.0f, scale, item, viewArea);
}

// The panel owns the picture; the pointer holds until the next call or the panel's destruction.
// The old picture is gone even when the new size is refused and null comes back.
Bitmap* CInstModuleGUI::RenderPanelBitmap(float scale, CInstBase* item, CAreaF* viewArea) {
    delete m_pPanelBitmap;
    m_pPanelBitmap = nullptr;
    int w = 0, h = 0;
    if (!PanelPictureSize(scale, &w, &h)) return nullptr;
    m_pPanelBitmap = new Bitmap(w, h, PixelFormat32bppPARGB);
    Graphics g(m_pPanelBitmap);
    PaintPanel(&g, scale, item, viewArea);
    return m_pPanelBitmap;
}

void CInstModuleGUI::DrawPanel(float column, float row, Graphics* g, float zoom, CInstBase* item, CAreaF* viewArea) {
    if (!g || !m_visible) return;
    if (g->IsRecording()) {
        // The window records its paint under the engine lock and draws it later: the panel's
        // picture is recorded too, and drawn then.
        int w = 0, h = 0;
        if (PanelPictureSize(zoom, &w, &h)) {
            auto layer = std::make_shared<DisplayList>();
            {
                // The inner block ends the recorder before the list is handed to DrawLayer.
                Graphics rec(layer.get(), w, h);
                PaintPanel(&rec, zoom, item, viewArea);
            }
            g->DrawLayer(layer, w, h, column * zoom, row * zoom);
        }
    } else if (Bitmap* picture = RenderPanelBitmap(zoom, item, viewArea)) {
        g->DrawImage(picture, column * zoom, row * zoom);
    }
    g->SetSmoothingMode(SmoothingModeHighQuality);
}

// Walks the links of output 0 depth first, within this panel's module only. start itself counts as
// found only if a link leads back to it.
bool CInstModuleGUI::IsViewLinkedTo(CInstBase* target, CInstBase* start) {
    if (!target || !start) return false;
    std::set<CInstBase*> seen;
    std::vector<CInstBase*> stack{start};
    while (!stack.empty()) {
        CInstBase* c = stack.back();
        stack.pop_back();
        // Skips components already visited, so loops of links end and shared branches are walked
        // once.
        if (!seen.insert(c).second || c->GetOutputCount() == 0) continue;
        CConnOut* out = c->GetOutput(0);
        for (int i = 0; i < out->GetLinkCount(); i++) {
            CLink* link = out->GetLink(i);
            CInstBase* next = link && link->m_pIn ? link->m_pIn->m_pOwner : nullptr;
            if (!next || next->m_pParent != m_pParent) continue;
            if (next == target) return true;
            stack.push_back(next);
        }
    }
    return false;
}

CInstBase* CInstModuleGUI::GetLinkedToChildMGUIs() {
    if (!m_pParent || !m_pParent->m_pToChildMguis) return nullptr;
    return IsViewLinkedTo(m_pParent->m_pToChildMguis, this) ? m_pParent->m_pToChildMguis : nullptr;
}

// Looks for the single wireless output behind the view. With none, or with two or more,
// transmitter stays null and no receivers are added. The result also counts receivers that were in
// the caller's list before the call.
bool CInstModuleGUI::FindPanelWirelessOutputs(CInstBase** transmitter, CPtrArray* receivers) {
    *transmitter = nullptr;
    if (!m_pSynth || GetOutputCount() == 0) return receivers->GetSize() != 0;
    CPtrArray found;
    GetOutput(0)->L2R_GetWirelessOuts(NextId(), &found);
    if (found.GetSize() == 1) {
        // The list holds untyped pointers, so the cast goes to CInstBase first; only then can
        // dynamic_cast check the real type.
        auto* tx = dynamic_cast<CInstWirelessOutput*>(static_cast<CInstBase*>(found.GetAt(0)));
        *transmitter = tx;
        if (tx) tx->AppendReceiversTo(receivers);
    }
    return receivers->GetSize() != 0;
}

// ---------------------------------------------------------------- Module Properties GUI

CInstModulePropertiesGUI::CInstModulePropertiesGUI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                   BYTE y)
    : CInstModuleGUI(synth, parent, symbol, x, y, false) {
    // The starting size is set before AddPanel, so the module never meets this panel without it.
    m_moduleWidth = 20;
    m_moduleHeight = 8;
    if (m_pParent) m_pParent->AddPanel(this);
}

CString* CInstModulePropertiesGUI::GetName(CString* result) { return Put(result, "Module Properties GUI"); }
CString* CInstModulePropertiesGUI::GetDescription(CString* result) {
    return Put(result,
               "Place one of these inside a module and connect GUI components to create a properties panel");
}
