// Selector list base: items, selection, mouse toggling, drawing and the saved selection.
#include "engine/SelectorBase.h"
#include <algorithm>
#include <cmath>
#include <vector>
#include "catalogue/DrawHelpers.h"
#include "catalogue/Symbol.h"
#include "engine/ConnOut.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/gdiplus/textcodec.h"

using namespace Gdiplus;

// Keeps a component's list of text items, lets clicks toggle them, and draws and stores the
// result. The selection lives in one of two places chosen by m_bSingleSelect: one index in
// m_nSelected, or one byte per item in m_selFlags. A click runs from OnMouse through ToggleItem to
// the virtual ActivateItem or DeactivateItem, and loading also goes through ActivateItem, so an
// override sees both. Drawing and hit testing share GetItemRect, which keeps the visible bars and
// the clickable areas the same.
CInstSelectorBase::CInstSelectorBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {}

// ---- selection ----

void CInstSelectorBase::SelectItem(int n) {
    // The limit is kMaxItems, not the current item count, so an index can be selected before the
    // items are filled.
    if (n < 0 || n >= kMaxItems) return;
    if (m_bSingleSelect) {
        m_nSelected = n;
        return;
    }
    // The flags grow only as far as the highest index selected: selecting item 5 first makes six
    // entries. Readers must therefore treat an index past the end as unselected.
    if (n >= m_selFlags.GetSize()) m_selFlags.SetSize(n + 1);
    m_selFlags[n] = 1;
}

void CInstSelectorBase::ActivateItem(int n) {
    if (m_bSingleSelect) {
        m_nSelected = n;
        return;
    }
    if (n < 0 || n >= kMaxItems) return;
    if (n >= m_selFlags.GetSize()) m_selFlags.SetSize(n + 1);
    m_selFlags[n] = 1;
}

// In single mode n is ignored and whatever is selected is dropped; ToggleItem calls this only for
// an item that is selected.
void CInstSelectorBase::DeactivateItem(int n) {
    if (m_bSingleSelect)
        m_nSelected = -1;
    else if (n >= 0 && n < m_selFlags.GetSize())
        m_selFlags[n] = 0;
}

CString* CInstSelectorBase::GetEmptyText(CString* result) {
    *result = "<no options>";
    return result;
}

// Two rows per item plus three for the header and margins: four items give 11. The minimum of 5
// leaves an empty list room for its placeholder line.
int CInstSelectorBase::GetHeightInGrid() { return std::max(5, 2 * GetItemCount() + 3); }

bool CInstSelectorBase::IsItemSelected(int n) {
    if (m_bSingleSelect) return n == m_nSelected;
    return n >= 0 && n < m_selFlags.GetSize() && m_selFlags[n] == 1;
}

int CInstSelectorBase::GetSelectedItem() {
    if (m_bSingleSelect) return m_nSelected;
    // With several items selected, the lowest index is the answer.
    for (int i = 0; i < m_selFlags.GetSize(); i++)
        if (m_selFlags[i] == 1) return i;
    return -1;
}

int CInstSelectorBase::CountSelected() {
    if (m_bSingleSelect) return m_nSelected != -1 ? 1 : 0;
    int n = 0;
    for (int i = 0; i < m_selFlags.GetSize(); i++) n += m_selFlags[i] == 1;
    return n;
}

void CInstSelectorBase::ToggleItem(int n) {
    // Being unavailable blocks selecting only; an item that is already selected can still be
    // switched off.
    if (IsItemSelected(n))
        DeactivateItem(n);
    else if (!IsItemUnavailable(n))
        ActivateItem(n);
}

// Resets both stores whatever the mode, and writes them directly, so DeactivateItem overrides are
// not called.
void CInstSelectorBase::ClearSelection() {
    m_nSelected = -1;
    for (int i = 0; i < m_selFlags.GetSize(); i++) m_selFlags[i] = 0;
}

// ---- geometry ----

CListRect CInstSelectorBase::GetItemRect(int i, float xOffset, float yOffset, float zoom) const {
    CListRect r;
    // Offsets are in grid squares and zoom scales the result. Two squares stay free on the
    // connector side: a 12 wide list has bars from 0.5 to 10 when m_bListLeft is set, otherwise
    // from 2 to 11.5.
    r.x = zoom * (xOffset + (m_bListLeft ? 0.5f : 2.0f));
    // Rows are 2 apart and 1.6 high, starting below the 1.5 high header; item 1 spans 4.2 to 5.8
    // at zero offset and zoom 1.
    r.y = zoom * (2 * i + yOffset + 2.2f);
    r.width = zoom * (m_fListWidth - 2.5f);
    r.height = 1.6f * zoom;
    return r;
}

void CInstSelectorBase::GetBounds(int* x, int* y, int* w, int* h, float zoom) {
    *x = int((m_x - 1) * zoom);
    *y = int(m_y * zoom);
    *w = int((m_fListWidth + 2) * zoom);
    *h = int(GetHeightInGrid() * zoom);
}

void CInstSelectorBase::SetSize(float w, float) {
    // A width from a damaged record stays within what a schematic can show.
    if (!std::isfinite(w)) w = 0;
    // The incoming width includes the two margin squares that GetBounds adds, so 14 gives a 12
    // wide list. A non-finite width ends at the minimum of 6.
    m_fListWidth = std::min(std::max(6.0f, w - 2), 255.0f);
    // Outputs sit on the right edge, so they must move whenever the width changes.
    for (int i = 0; i < GetOutputCount(); i++) {
        GetOutput(i)->m_index = BYTE(i);
        GetOutput(i)->m_x = int(m_fListWidth);
    }
}

void CInstSelectorBase::RedrawList() {
    if (!m_pSynth) return;
    float z = m_pParent ? m_pParent->GetZoom() : 1.0f;
    int x, y, w, h;
    GetBounds(&x, &y, &w, &h, z);
    int rect[4];
    // Trims the bounds to left, top, right and bottom edges that leave out the margins and the two
    // connector columns.
    rect[0] = int(m_bListLeft ? x + z : x + 3 * z);
    rect[1] = y;
    rect[2] = int(m_bListLeft ? x + w - 3 * z : x + w - z);
    rect[3] = int(y + (GetHeightInGrid() - 1) * z);
    m_pSynth->RequestRedraw(this, 1, rect, 1);
}

// ---- mouse ----

void CInstSelectorBase::OnMouse(CMouseEvent* event) {
    if (!event || event->m_code != 0 || GetItemCount() == 0) return;
    for (int i = 0; i < GetItemCount(); i++) {
        // Zoom 1 keeps the rectangle in grid squares, the unit the event position is compared in.
        CListRect r = GetItemRect(i, m_x, m_y, 1);
        if (event->m_x < r.x || event->m_x > r.x + r.width || event->m_y < r.y || event->m_y > r.y + r.height) continue;
        ToggleItem(i);
        if (m_pSynth) {
            float z = m_pParent ? m_pParent->GetZoom() : 1.0f;
            // The redraw needs pixels, hence the second rectangle at the real zoom; the added 1
            // covers the fraction that int() cuts off.
            CListRect p = GetItemRect(i, m_x, m_y, z);
            int rect[4] = {int(p.x), int(p.y), int(p.x + p.width) + 1, int(p.y + p.height) + 1};
            m_pSynth->RequestRedraw(this, 1, rect, 1);
        }
        return;
    }
}

bool CInstSelectorBase::HitTestEditArea(float x, float y) {
    for (int i = 0; i < GetItemCount(); i++) {
        // Zero offsets make the test relative to the component's own corner, unlike OnMouse.
        CListRect r = GetItemRect(i, 0, 0, 1);
        if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height) return true;
    }
    return false;
}

// ---- record ----

void CInstSelectorBase::LoadData(CArchive& ar, short version) {
    if (version < 13) return;
    float width, height;
    ar >> width >> height;
    if (m_bSingleSelect) {
        int selected;
        ar >> selected;
        if (selected >= 0 && !IsItemUnavailable(selected)) ActivateItem(selected);
    } else {
        int count;
        ar >> count;
        // Must come before the vector is sized, since a negative count would turn into a huge
        // size_t.
        if (count < 0 || count > kMaxItems) AfxThrowArchiveException(CArchiveException::badIndex);
        std::vector<int> indexes(static_cast<size_t>(count));
        for (int& n : indexes) {
            ar >> n;
            if (n < 0 || n >= kMaxItems) AfxThrowArchiveException(CArchiveException::badIndex);
        }
        // Runs only after every index has been read and checked, so a bad index throws before any
        // item is activated.
        for (int n : indexes)
            if (!IsItemUnavailable(n)) ActivateItem(n);
    }
    m_fListHeight = height;
    // The record holds the list width itself, so 2 is added for SetSize to take off again. SetSize
    // ignores its height, which is why m_fListHeight is set separately.
    SetSize(width + 2, height);
}

void CInstSelectorBase::SaveData(CArchive& ar) {
    ar << m_fListWidth << m_fListHeight;
    if (m_bSingleSelect) {
        ar << m_nSelected;
        return;
    }
    // The count precedes the indexes because LoadData sizes its read by it; items 0 and 3 are
    // written as 2, 0, 3.
    ar << CountSelected();
    for (int i = 0; i < m_selFlags.GetSize(); i++)
        if (m_selFlags[i] == 1) ar << i;
}

// ---- drawing ----

void CInstSelectorBase::Draw(Gdiplus::Graphics* g, float zoom, void*, void*) {
    DrawContents(g, m_x * zoom, m_y * zoom, zoom);
    DrawLabelBox(g, 0x80ffffff, m_caption, m_x * zoom, (m_y - 1.5f) * zoom, 1.1f * zoom,
                 int(m_fListWidth * zoom));
}

void CInstSelectorBase::DrawItemText(Gdiplus::Graphics* g, const CString& text, const CListRect& r, float zoom,
                                     bool selected, bool unavailable) {
    FontFamily family(L"Arial");
    Font font(&family, 1.1f * zoom, selected ? FontStyleBold : FontStyleRegular, UnitPixel);
    StringFormat format(StringFormatFlagsNoWrap, LANG_NEUTRAL);
    format.SetAlignment(m_bListLeft ? StringAlignmentNear : StringAlignmentFar);
    format.SetLineAlignment(StringAlignmentCenter);
    SolidBrush ink(Color(unavailable && !selected ? 0xffc0c0c0 : 0xffffffff));
    // Inset on the side away from the connectors.
    float inset = ((selected ? 0.5f : 0.25f) + m_fTextIndent) * zoom;
    RectF layout(r.x + (m_bListLeft ? inset : 0), r.y + 0.1f * zoom, r.width - inset, r.height);
    std::wstring wide = kv::AnsiToWide(text.GetString(), text.GetLength());
    // Measured with the font chosen above, so a selected item is fitted by its bold width.
    wide = FitTextToWidth(g, wide, &font, &format, r.width - 0.25f * zoom);
    g->DrawString(wide.c_str(), INT(wide.size()), &font, layout, &format, &ink);
}

void CInstSelectorBase::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    if (!g) return;
    const float height = float(GetHeightInGrid());
    FillRoundRect(g, 0x80808080, px + 0.4f * zoom, py + 0.4f * zoom, m_fListWidth * zoom, height * zoom, zoom);
    FillRoundRect(g, 0xff606060, px, py, m_fListWidth * zoom, height * zoom, zoom);
    // GetItemRect multiplies by zoom, so the pixel position goes back to grid squares first: 50 at
    // zoom 10 becomes 5. Zoom must not be zero.
    const float gx = px / zoom, gy = py / zoom;
    for (int i = 0; i < GetItemCount(); i++) {
        CListRect r = GetItemRect(i, gx, gy, zoom);
        bool selected = IsItemSelected(i), unavailable = IsItemUnavailable(i);
        // Selected wins over unavailable, matching the ink choice in DrawItemText.
        ARGB fill = selected ? m_colItemDark : unavailable ? 0xff737373 : 0xff808080;
        // A bar rounded at the end away from the connectors.
        GraphicsPath bar;
        float d = r.height;
        if (m_bListLeft) {
            bar.AddLine(r.x, r.y, r.x + r.width - d / 2, r.y);
            // GDI+ angles run clockwise from the right, so 270 plus 180 sweeps from top to bottom
            // around the right end.
            bar.AddArc(r.x + r.width - d, r.y, d, d, 270, 180);
            bar.AddLine(r.x + r.width - d / 2, r.y + d, r.x, r.y + d);
        } else {
            // Starts at the bottom and sweeps around the left end to the top, where the next line
            // begins.
            bar.AddArc(r.x, r.y, d, d, 90, 180);
            bar.AddLine(r.x + d / 2, r.y, r.x + r.width, r.y);
            bar.AddLine(r.x + r.width, r.y + d, r.x + d / 2, r.y + d);
        }
        bar.CloseFigure();
        SolidBrush brush{Color(fill)};
        g->FillPath(&brush, &bar);
        DrawItemText(g, m_items.GetAt(i), r, zoom, selected, unavailable);
    }
    if (GetItemCount() == 0) {
        CString empty;
        GetEmptyText(&empty);
        DrawItemText(g, empty, GetItemRect(0, gx, gy, zoom), zoom, false, false);
    }
    DrawConnectors(g, zoom);
    // The header: the type's symbol name on a white bar.
    FillRoundRect(g, 0xffffffff, px, py, m_fListWidth * zoom, 1.5f * zoom, zoom);
    if (m_pSymbol) {
        FontFamily family(L"Arial");
        Font font(&family, 1.1f * zoom, FontStyleRegular, UnitPixel);
        StringFormat format(0, LANG_NEUTRAL);
        format.SetAlignment(StringAlignmentCenter);
        SolidBrush ink(Color(0xff000000));
        std::wstring name = kv::AnsiToWide(m_pSymbol->m_sName.GetString(), m_pSymbol->m_sName.GetLength());
        g->DrawString(name.c_str(), INT(name.size()), &font,
                      RectF(px, py + 0.125f * zoom, m_fListWidth * zoom, 1.5f * zoom), &format, &ink);
    }
}
