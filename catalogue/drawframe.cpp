// Outline of a symbol's bounds on a device context (the editor's selection frame).
#include "catalogue/Symbol.h"
#include "platform/mfc/afxwin.h"

void CSymbol::DrawFrame(CDC* dc, float zoom, int gridX, int gridY) const
{
    int left, top, right, bottom;
    GetFrameRect(zoom, gridX, gridY, &left, &top, &right, &bottom);
    CPen pen;
    pen.CreatePen(PS_SOLID, 3, RGB(0, 255, 0));
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(left, top);
    dc->LineTo(right, top);
    dc->LineTo(right, bottom);
    dc->LineTo(left, bottom);
    dc->LineTo(left, top);
    dc->SelectObject(old);
    pen.DeleteObject();
}
