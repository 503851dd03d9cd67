// Filled Round Rectangle, Mouse Area, Mouse LDown and Redraw.
#include "components/gui/PanelParts.h"
#include "catalogue/DrawHelpers.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "platform/gdiplus/gdiplus.h"

namespace {
// Copies the text into the caller's string and hands the same pointer back, so a getter is one
// return statement. The pointer is written without a test, so result must not be null.
CString* Put(CString* result, const char* text) {
    *result = text;
    return result;
}
}  // namespace

// ---------------------------------------------------------------- Filled Round Rectangle

CString* CInstFilledRoundRectangle::GetName(CString* result) { return Put(result, "Filled Round Rectangle"); }
CString* CInstFilledRoundRectangle::GetDescription(CString* result) {
    return Put(result, "Draws a filled rectangle with round edges");
}

void CInstFilledRoundRectangle::L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale,
                                         int in, CInstBase* item, CAreaF* viewArea) {
    CAreaF* area = GetInput(1)->R2L_GetArea(id);
    UINT* colour = GetInput(2)->R2L_GetColor(id);
    // The link count is tested because a linked input that delivers 0 must stay 0; the default of
    // 1 is for an unlinked input only.
    CConnIn* cornerIn = GetInput(3);
    const float corner = cornerIn->GetLinkCount() > 0 ? cornerIn->R2L_GetFloat(id) : 1.0f;
    // The three inputs have been read by now, even when g is null. A missing area or colour skips
    // the shape but not the base pass below.
    if (g && area && colour) {
        Gdiplus::SolidBrush brush{Gdiplus::Color(*colour)};
        FillRoundRectBrush(g, &brush, scale * area->x - originX, scale * area->y - originY, scale * area->width,
                           scale * area->height, corner * scale);
    }
    CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
}

// ---------------------------------------------------------------- Mouse Area

CString* CInstMouseArea::GetName(CString* result) { return Put(result, "Mouse Area"); }
CString* CInstMouseArea::GetDescription(CString* result) {
    return Put(result,
               "Makes an area of a View receive mouse messages. Use this to create hot-spots where you can click and "
               "interact");
}

// Both edges count as inside: with x 2 and width 3, points from 2 to 5 match. No area, or a
// negative width or height, matches nothing.
bool CInstMouseArea::Contains(int id, float x, float y) {
    CAreaF* a = GetInput(1)->R2L_GetArea(id);
    return a && a->x <= x && x <= a->x + a->width && a->y <= y && y <= a->y + a->height;
}

void CInstMouseArea::L2R_MouseEvent(int id, CMouseEvent* event, int) {
    if (!event) return;
    // Events with code 2 or 4 skip the area test and go on wherever the point lies, so they still
    // arrive after the pointer has left the area.
    const bool captured = event->m_code == 2 || event->m_code == 4;
    if (captured || Contains(id, event->m_x, event->m_y)) GetOutput(0)->L2R_MouseEvent(id, event);
}

bool CInstMouseArea::L2R_MouseHitTest(int edit, int id, float x, float y, int) {
    if (GetOutput(0)->L2R_MouseHitTest(edit, id, x, y)) return true;
    return Contains(id, x, y);
}

int CInstMouseArea::L2R_GetMouseCursor(int id, int, float x, float y) {
    // The components on output 0 answer first, and -1 means they chose no cursor. Only then does
    // this area offer cursor 0.
    const int below = GetOutput(0)->L2R_GetMouseCursor(id, x, y);
    if (below != -1) return below;
    return Contains(id, x, y) ? 0 : -1;
}

// ---------------------------------------------------------------- Mouse LDown

CString* CInstMouseLDown::GetName(CString* result) { return Put(result, "Mouse LDown"); }
CString* CInstMouseLDown::GetDescription(CString* result) {
    return Put(result, "Handles left mouse button down messages");
}

void CInstMouseLDown::L2R_MouseEvent(int, CMouseEvent* event, int) {
    if (!event || event->m_code != 0) return;
    // The point is stored before the triggers go out, because a triggered component may read it
    // back through R2L_GetFloat at once.
    m_lastX = event->m_x;
    m_lastY = event->m_y;
    for (int k = 0; k < 3 && k < GetOutputCount(); k++) GetOutput(k)->L2R_TriggerId(NextId());
}

// Outputs 0 and 1 keep the point of the last press until the next one; before a first press both
// give 0.
float CInstMouseLDown::R2L_GetFloat(int, int out) {
    switch (ConnIndex(out)) {
    case 0: return m_lastX;
    case 1: return m_lastY;
    default: return 0.0f;
    }
}

// ---------------------------------------------------------------- Redraw

CString* CInstRedraw::GetName(CString* result) { return Put(result, "Redraw"); }
CString* CInstRedraw::GetDescription(CString* result) { return Put(result, "Causes a complete redraw of a View"); }

void CInstRedraw::L2R_TriggerId(int id, int in) {
    // The trigger comes in at input 1, but the request leaves through input 0, towards the view.
    if (ConnIndex(in) == 1) GetInput(0)->R2L_Redraw(id);
}
