// Edit Control, Popup List Control and Drop List Control with their windows.
#include "components/gui/Controls.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "components/data/ValueHolders.h"
#include "components/gui/GuiCommon_p.h"
#include "engine/EditorWindow.h"
#include "engine/SupportRecords.h"
#include "engine/Synth.h"
#include "platform/x11/menu.h"
#include "platform/x11/windowing.h"

using namespace kvgui;

namespace {

// The typeface and style of a Font input (asked with scale 1): "Arial", regular without one.
void FontOf(CInstBase* c, int in, int id, CString* face, int* style) {
    *face = "Arial";
    *style = 0;
    CFontHolder* holder = c->GetInput(in)->R2L_GetFont(id, 1.0f);
    // Leaving here keeps Arial regular, which was set before the input was read.
    if (!holder || !holder->m_pFont) return;
    // The family of a font whose face is not installed is taken too: the face then draws nothing.
    Gdiplus::FontFamily family;
    WCHAR name[LF_FACESIZE] = {0};
    holder->m_pFont->GetFamily(&family);
    // Face and style are replaced together or not at all: a family without a readable name keeps
    // the regular Arial, even when the font itself is bold.
    if (family.GetFamilyName(name) != Gdiplus::Ok || !name[0]) return;
    *face = kv::wnd::Utf8ToAnsi(kv::WideToUtf8(name).c_str());
    *style = holder->m_pFont->GetStyle();
}

// The input holds ARGB and is converted. The absent value is already a COLORREF and is returned as
// given.
COLORREF ColourOf(CInstBase* c, int in, int id, COLORREF absent) {
    UINT* argb = c->GetInput(in)->R2L_GetColor(id);
    return argb ? ToColorRef(*argb) : absent;
}

// The face of the edit box and of the popup list: the text in the Area of input 1 in the font
// of input 2 and the colour of input 3. False without an Area (then nothing is drawn).
bool DrawFace(CInstBase* c, int id, Gdiplus::Graphics* g, float ox, float oy, float zoom, const CString& text) {
    using namespace Gdiplus;
    CAreaF* area = c->GetInput(1)->R2L_GetArea(id);
    if (!area) return false;
    // Without a graphics the answer still tells whether there is an Area, which is what the caller
    // decides on.
    if (!g) return true;
    // The top moves down by an eighth of a grid square and the height shrinks by as much, so the
    // bottom edge stays put. At zoom 16 with offset 0, an area with y 2 and height 2 gives top 34
    // and height 30, ending at 64, and the font below is 32 - 8 = 24 pixels.
    const RectF rect(area->x * zoom - ox, area->y * zoom - oy + zoom / 8, area->width * zoom,
                     area->height * zoom - zoom / 8);
    CString face;
    int style = 0;
    FontOf(c, 2, id, &face, &style);
    const std::wstring family = Wide(face);
    Font font(family.c_str(), area->height * zoom - zoom / 2, style, UnitPixel);
    StringFormat format;
    format.SetAlignment(StringAlignmentNear);
    format.SetLineAlignment(StringAlignmentCenter);
    UINT* colour = c->GetInput(3)->R2L_GetColor(id);
    // The brush takes the ARGB value directly, alpha included. Without a colour the text is opaque
    // black.
    SolidBrush brush{Color(colour ? *colour : 0xFF000000)};
    const std::wstring wide = Wide(text);
    g->DrawString(wide.c_str(), INT(wide.size()), &font, rect, &format, &brush);
    return true;
}

// The window in which a control opens its own: the custom dialog while one runs, else the
// editor window.
CWnd* HostWindow(CSynth* synth, bool dialogToo) {
    if (!synth) return nullptr;
    // Only the edit box asks for the dialog. When the dialog is absent or is not a CWnd, the cast
    // gives null and the editor window is used.
    if (dialogToo)
        if (CWnd* dialog = dynamic_cast<CWnd*>(synth->m_pCustomDlg)) return dialog;
    return synth->m_pEditorWnd ? synth->m_pEditorWnd->GetWindow() : nullptr;
}

// Does nothing while a custom dialog is running or when there is no editor window.
void RefreshNavigator(CSynth* synth) {
    if (synth && !synth->m_pCustomDlg && synth->m_pEditorWnd) synth->m_pEditorWnd->RefreshNavigator(true);
}

// Splits an option list at its commas.
std::vector<CString> SplitOptions(const CString& text) {
    CStringArray items;
    ParseCommaList(text, items, ",");
    std::vector<CString> out;
    for (int i = 0; i < items.GetSize(); ++i) out.push_back(items.GetAt(i));
    return out;
}

// The first match wins, so equal options share the index of the first one. The result is -1 when
// nothing matches.
int IndexOf(const std::vector<CString>& items, const CString& text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return int(i);
    return -1;
}

}  // namespace

// ================================================================ the face of both controls

bool CInstControlFace::InArea(int id, float x, float y) {
    // All four edges count as inside. Without an Area no point is inside, so the control takes no
    // clicks.
    const CAreaF* a = GetInput(1)->R2L_GetArea(id);
    return a && a->x <= x && x <= a->x + a->width && a->y <= y && y <= a->y + a->height;
}

void CInstControlFace::L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in,
                                CInstBase* item, CAreaF* viewArea) {
    // Without an Area the base's pass is skipped too. Otherwise the text is drawn before the base
    // has its turn.
    if (!DrawFace(this, id, g, originX, originY, scale, m_text)) return;
    CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
}

void CInstControlFace::L2R_MouseEvent(int id, CMouseEvent* event, int in) {
    if (!event) return;
    // The control opens only for an event of code 0 inside its Area while nobody holds the mouse
    // capture. Everything else goes to the base unchanged.
    if (event->m_code != 0 || (m_pSynth && m_pSynth->m_pMouseCapture) || !InArea(id, event->m_x, event->m_y)) {
        CInstGuiViewBase::L2R_MouseEvent(id, event, in);
        return;
    }
    event->m_handled = 1;
    Open(id);
    // The capture is released in OnEditEnded or OnItemChosen, once the window that Open made has
    // done its work.
    GetInput(0)->R2L_SetCapture(id);
}

bool CInstControlFace::L2R_MouseHitTest(int edit, int id, float x, float y, int in) {
    return CInstGuiViewBase::L2R_MouseHitTest(edit, id, x, y, in) || InArea(id, x, y);
}

void CInstControlFace::CopyValueFrom(CInstBase* other) {
    auto* from = dynamic_cast<CInstControlFace*>(other);
    // The cast alone would let an edit box copy from a popup list, as both derive from this class.
    // Comparing the typeids demands the very same type.
    if (!from || typeid(*from) != typeid(*this)) return;
    m_text = from->m_text;
    FireTextChanged();
}

// Only the text is stored. The popup list rebuilds its options from its input in AfterLoad.
void CInstControlFace::SaveData(CArchive& ar) { ar << m_text; }
void CInstControlFace::LoadData(CArchive& ar, short) { ar >> m_text; }

// ================================================================ CKVGuiEdit

BEGIN_MESSAGE_MAP(CKVGuiEdit, CInPlaceEdit)
    ON_WM_CREATE()
    ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
END_MESSAGE_MAP()

int CKVGuiEdit::OnCreate(LPCREATESTRUCT cs) {
    if (CInPlaceEdit::OnCreate(cs) == -1) return -1;
    // EndEdit reports once per window, so the mark is cleared whenever a new window is created.
    m_bNotified = 0;
    return 0;
}

void CKVGuiEdit::OnChange() {
    if (m_pOwner) m_pOwner->OnTextChanged();
}

int CKVGuiEdit::EndEdit(int next, int clickedOutside) {
    if (!m_hWnd) return 0;
    CString text;
    GetWindowText(text);
    // The mark is set before the owner is told. A nested EndEdit then does not report twice, and
    // the owner's R2L_GetBoolean already reads false while the window still exists.
    if (!m_bNotified) {
        m_bNotified = 1;
        if (m_pOwner) m_pOwner->OnEditEnded(m_oldText, text, next, clickedOutside);
    }
    return CInPlaceEdit::EndEdit(next, clickedOutside);
}

// ================================================================ Edit Control

CInstEditControl::CInstEditControl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstControlFace(synth, parent, symbol, x, y), m_edit(this) {}

CInstEditControl::~CInstEditControl() {
    // The window goes without telling a component that is going.
    m_edit.m_pOwner = nullptr;
    if (m_edit.m_hWnd) m_edit.DestroyWindow();
}

CString* CInstEditControl::GetName(CString* result) { return Put(result, "Edit Control"); }
CString* CInstEditControl::GetDescription(CString* result) {
    return Put(result, "Allows you to put an edit box on the front panel of a module");
}

int CInstEditControl::L2R_GetMouseCursor(int id, int in, float x, float y) {
    // A cursor chosen by the base wins. The control gives its own only where the base has none
    // (-1).
    const int below = CInstGuiViewBase::L2R_GetMouseCursor(id, in, x, y);
    if (below != -1) return below;
    return InArea(id, x, y) ? 1 : -1;
}

void CInstEditControl::Open(int id) {
    CAreaF* area = GetInput(1)->R2L_GetArea(id);
    // An edit box that is already open stays as it is: there is one window per component.
    if (!m_pSynth || !area || m_edit.m_hWnd) return;
    // These are copies because R2L_GetWndArea writes its results through the pointers, and the
    // Area belongs to the input.
    float x = area->x, y = area->y, w = area->width, h = area->height;
    if (!GetInput(0)->R2L_GetWndArea(id, &x, &y, &w, &h)) return;
    CWnd* parent = HostWindow(m_pSynth, true);
    if (!parent || !parent->m_hWnd) return;
    // Each edge is rounded and then moved one pixel inwards, leaving a border around the box. With
    // x 10 and w 100 the left is int(11.5) = 11 and the right int(109.5) = 109.
    const CRect rect(int(x + 1.5f), int(y + 1.5f), int(x + w + 0.5f - 1), int(y + h + 0.5f - 1));
    m_edit.m_pOwner = this;
    if (!m_edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, rect, parent, 4)) return;
    CString face;
    int style = 0;
    FontOf(this, 2, id, &face, &style);
    m_edit.SetTextFont(face, style);
    m_edit.m_textColour = ColourOf(this, 3, id, 0);
    m_edit.SetBackColour(ColourOf(this, 4, id, 0xFFFFFF));
    // Filling the window below can raise EN_CHANGE, which arrives in OnTextChanged. The
    // suppression keeps that from firing output 1 as if the user had typed.
    m_bSuppressTrigger = 1;
    m_edit.SetWindowText(m_text);
    m_edit.SetFocus();
    // Taking the focus can run other handlers, so the window is checked again before it is used.
    if (!m_edit.m_hWnd) return;
    m_edit.SetSel(0, -1);
    // With input 6 true, output 1 stays silent during typing and fires once at the end. With it
    // false, each change fires.
    m_bTriggerOnFinish = m_bSuppressTrigger = GetInput(6)->R2L_GetBoolean(id) ? 1 : 0;
    // Output 2 tells that the edit state has changed. Read now it is true, and OnEditEnded fires
    // it again when it has become false.
    Fire(this, 2);
}

void CInstEditControl::FireTextChanged() {
    if (!m_bSuppressTrigger) Fire(this, 1);
}

void CInstEditControl::OnTextChanged() {
    SynthLock lock;
    // The text is stored on each change even while the trigger is suppressed, so reading output 1
    // gives what is typed so far.
    m_edit.GetWindowText(m_text);
    FireTextChanged();
    RefreshNavigator(m_pSynth);
}

// The texts passed in are not needed, as OnTextChanged has kept m_text up to date.
void CInstEditControl::OnEditEnded(const CString&, const CString&, int, int) {
    SynthLock lock;
    if (m_bTriggerOnFinish) {
        // The suppression has to go first, or FireTextChanged would stay silent here as well.
        m_bSuppressTrigger = 0;
        FireTextChanged();
    }
    Fire(this, 2);
    // The capture asked for when the edit opened ends with it, so that later drags of the
    // panel are not routed to this control.
    GetInput(0)->R2L_ReleaseCapture(NextId());
    if (m_pSynth) m_pSynth->RequestRedraw(nullptr, 0, nullptr, 0);
}

void CInstEditControl::L2R_TriggerId(int id, int in) {
    // A second trigger with the same id is ignored, so a text fed back to input 5 within one pass
    // is not read again. The new text is taken without firing output 1.
    if (ConnIndex(in) != 5 || id == m_lastSetTextId) return;
    m_lastSetTextId = id;
    m_text = InString(this, 5, id);
}

CString* CInstEditControl::R2L_GetString(CString* result, int, int out, CInstBase*) {
    *result = ConnIndex(out) == 1 ? m_text : CString();
    return result;
}

bool CInstEditControl::R2L_GetBoolean(int, int out) {
    // The window handle alone is not enough: during OnEditEnded it is still set, and only
    // m_bNotified shows that the edit is over.
    return ConnIndex(out) == 2 && m_edit.m_hWnd && !m_edit.m_bNotified;
}

// ================================================================ CKVGuiPopupList

BEGIN_MESSAGE_MAP(CKVGuiPopupList, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_TIMER()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

namespace {
// The popup list's window class, registered once.
CString& PopupListClass() {
    static CString name;
    return name;
}
}  // namespace

// Needs m_visibleRows set beforehand. An unknown text clears the highlight and leaves the scroll
// position alone.
void CKVGuiPopupList::SelectString(const CString& text) {
    const int index = IndexOf(m_items, text);
    if (index < 0) {
        m_highlighted = -1;
        return;
    }
    m_highlighted = index;
    // Puts the row in the middle, then clamps to the list. With 20 items and 8 rows, index 10
    // gives first row 6, while index 18 gives 14, clamped to 12. A list that fits entirely starts
    // at 0.
    m_firstVisible = index - m_visibleRows / 2;
    m_firstVisible = std::max(0, std::min(m_firstVisible, int(m_items.size()) - m_visibleRows));
}

CString CKVGuiPopupList::GetSelectedText() const {
    return m_highlighted >= 0 && m_highlighted < int(m_items.size()) ? m_items[size_t(m_highlighted)] : CString();
}

void CKVGuiPopupList::ShowList(CWnd* parent, const int rect[4], const CString& face, int style) {
    if (!parent || !parent->m_hWnd) return;
    CRect r(rect[0], rect[1], rect[2], rect[3]);
    // A popup window is placed in screen coordinates, whereas the rectangle comes in the parent's
    // client coordinates.
    parent->ClientToScreen(&r);
    if (PopupListClass().IsEmpty())
        PopupListClass() = AfxRegisterWndClass(CS_BYTEALIGNCLIENT | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    if (!m_hWnd && !CreateEx(WS_EX_WINDOWEDGE | WS_EX_TOPMOST, PopupListClass(), "", WS_POPUP, 0, 0, 0, 0,
                             parent->m_hWnd, nullptr))
        return;
    // The old font must be let go before the same object can take a new one.
    m_font.DeleteObject();
    m_font.CreateFont(r.bottom - r.top, 0, 0, 0, style == 1 ? FW_BOLD : FW_NORMAL, BYTE(style == 2), 0, 0,
                      ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
    SetFont(m_font.GetSafeHandle() ? &m_font : nullptr, FALSE);

    const int count = int(m_items.size());
    m_visibleRows = std::min(count, m_maxRows);
    int widest = 0;
    m_itemHeight = 0;
    {
        // The items can be measured only now, with the window and the font in place. The tallest
        // item sets the height of every row; an empty list leaves it at 0.
        CClientDC dc(this);
        if (m_font.GetSafeHandle()) dc.SelectObject(&m_font);
        for (const CString& item : m_items) {
            const SIZE extent = dc.GetTextExtent(item);
            widest = std::max(widest, int(extent.cx));
            m_itemHeight = std::max(m_itemHeight, int(extent.cy));
        }
    }
    const bool hidden = count > m_visibleRows;
    // The 4 pixels allow for the text starting at 2, and the 8 are the column of the scroll marks.
    // The list is never narrower than the control.
    const int width = std::max(widest + 4 + (hidden ? 8 : 0), int(r.right - r.left));
    const int height = m_visibleRows * m_itemHeight + 2;

    // The highlighted row opens over the control.
    const int half = m_visibleRows / 2;
    // k is the visible row laid over the control. With 20 items and 8 rows (half 4), item 2 gives
    // k 2; item 10 starts the list at 6 with k 4; item 18 starts it at 12 and, with fewer than 3
    // items after it, gives k 18 - 20 + 8 = 6. In each case first row plus k is the item.
    int k = half;
    const int s = m_highlighted;
    if (s >= 0) {
        if (s < half) {
            k = s;
        } else {
            m_firstVisible = std::min(count - m_visibleRows, s - half);
            if (count - s - 1 < m_visibleRows - half - 1) k = s - count + m_visibleRows;
        }
    }
    // Counts as inside from the start, so a release without any movement chooses the highlighted
    // row.
    m_bInside = 1;
    m_scrollStep = 0;
    MoveWindow(r.left, r.top - k * m_itemHeight, width, height, TRUE);
    // With the capture, moves and the release outside the window still arrive here. Scrolling and
    // closing depend on it.
    SetCapture();
    ShowWindow(SW_SHOW);
}

void CKVGuiPopupList::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, m_background);
    if (m_font.GetSafeHandle()) dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    const int count = int(m_items.size());
    for (int i = 0; i < m_visibleRows && m_firstVisible + i < count; ++i) {
        const int item = m_firstVisible + i;
        const bool lit = item == m_highlighted;
        dc.FillSolidRect(0, i * m_itemHeight, client.Width(), m_itemHeight, lit ? m_highlightBackground : m_background);
        dc.SetTextColor(lit ? m_highlightText : m_textColour);
        dc.TextOut(2, i * m_itemHeight, m_items[size_t(item)]);
    }
    if (count > m_visibleRows) {
        CFont marks;
        // The size is in tenths of a point. In Marlett the letters t and u are the up and down
        // triangles, shown only when rows are hidden on that side.
        marks.CreatePointFont(80, "Marlett");
        dc.SelectObject(&marks);
        dc.SetTextColor(0);
        if (m_firstVisible > 0) dc.TextOut(client.right - 8, client.top, CString("t"));
        if (m_firstVisible + m_visibleRows < count) dc.TextOut(client.right - 8, client.bottom - 8, CString("u"));
        dc.SelectObject(static_cast<CFont*>(nullptr));
    }
    // The frame comes last because the row fills reach the edges of the window.
    dc.FrameRect(&client, CBrush::FromHandle(GetSysColorBrush(COLOR_3DDKSHADOW)));
}

void CKVGuiPopupList::OnMouseMove(UINT, CPoint point) {
    CRect window;
    GetWindowRect(&window);
    // Both the point and the window rectangle are now in screen coordinates.
    ClientToScreen(&point);
    const int count = int(m_items.size());
    if (window.PtInRect(point)) {
        // Coming back inside stops the scrolling that started when the pointer left.
        if (!m_bInside) KillTimer(1);
        m_bInside = 1;
        if (m_itemHeight != 0) {
            // With rows of 16 pixels and first row 6, a point 40 pixels down is row 2 + 6 = 8. The
            // limit covers the leftover pixels below the last row, and the test above avoids
            // dividing by zero for an empty list.
            const int row = std::min(int(point.y - window.top) / m_itemHeight + m_firstVisible, count - 1);
            if (row != m_highlighted) {
                m_highlighted = row;
                RedrawWindow();
            }
        }
        return;
    }
    if (m_highlighted != -1) {
        m_highlighted = -1;
        RedrawWindow();
    }
    if (point.x >= window.left && point.x <= window.right) {
        // The timer is started only on the move that leaves the window. Later moves outside change
        // the step without restarting the 100 ms wait.
        if (m_bInside) SetTimer(1, 100);
        if (point.y < window.top) {
            // The further away, the faster: 120 pixels above gives -2 rows per tick. At 30 pixels
            // the division gives 0, so -1 is used to keep the list moving.
            m_scrollStep = int(point.y - window.top) / 50;
            if (m_scrollStep == 0) m_scrollStep = -1;
        } else {
            m_scrollStep = int(point.y - window.top) / 50;
        }
    }
    m_bInside = 0;
}

void CKVGuiPopupList::OnTimer(UINT_PTR) {
    const int last = std::max(0, int(m_items.size()) - m_visibleRows);
    // The list stops at either end, however large the step.
    m_firstVisible = std::max(0, std::min(m_firstVisible + m_scrollStep, last));
    if (m_scrollStep != 0) RedrawWindow();
}

void CKVGuiPopupList::OnLButtonUp(UINT, CPoint) {
    if (GetCapture() == this) ReleaseCapture();
    m_font.DeleteObject();
    // The window is destroyed before the owner is told, so the owner is called with no list open.
    // The items and the highlight are members of this object and outlive the window, so
    // GetSelectedText still works.
    const bool chosen = m_bInside != 0;
    DestroyWindow();
    if (chosen && m_pOwner) m_pOwner->OnItemChosen();
}

// ================================================================ Popup List Control

CInstPopupListControl::CInstPopupListControl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstControlFace(synth, parent, symbol, x, y), m_list(this) {}

CInstPopupListControl::~CInstPopupListControl() {
    m_list.m_pOwner = nullptr;
    if (m_list.m_hWnd) m_list.DestroyWindow();
}

CString* CInstPopupListControl::GetName(CString* result) { return Put(result, "Popup List Control"); }
CString* CInstPopupListControl::GetDescription(CString* result) {
    return Put(result, "Allows you to put a popup list control on the front panel of a module");
}

void CInstPopupListControl::Open(int id) {
    CAreaF* area = GetInput(1)->R2L_GetArea(id);
    if (!m_pSynth || !area || m_list.m_hWnd) return;
    float x = area->x, y = area->y, w = area->width, h = area->height;
    if (!GetInput(0)->R2L_GetWndArea(id, &x, &y, &w, &h)) return;
    CString face;
    int style = 0;
    FontOf(this, 2, id, &face, &style);
    m_list.m_textColour = ColourOf(this, 3, id, 0);
    m_list.m_background = ColourOf(this, 4, id, 0xFFFFFF);
    // Unlinked, the limit is 8 rows. A linked value below 1 is raised to 1.
    m_list.m_maxRows = Linked(this, 6) ? std::max(1, GetInput(6)->R2L_GetInt(id)) : 8;
    // SelectString centres the item with this count, so it has to be set first. ShowList works it
    // out again in the same way.
    m_list.m_visibleRows = std::min(int(m_list.m_items.size()), m_list.m_maxRows);
    m_list.SelectString(m_text);
    const int rect[4] = {int(x), int(y + 1.5f), int(x + w + 1), int(y + h + 0.5f - 1)};
    m_list.ShowList(HostWindow(m_pSynth, false), rect, face, style);
}

void CInstPopupListControl::OnItemChosen() {
    SynthLock lock;
    // Stored before anything fires, since outputs 1 and 2 are both answered from m_text.
    m_text = m_list.GetSelectedText();
    FireTextChanged();
    Fire(this, 1);
    Fire(this, 2);
    GetInput(0)->R2L_ReleaseCapture(NextId());
    RefreshNavigator(m_pSynth);
    if (m_pSynth) m_pSynth->RequestRedraw(nullptr, 0, nullptr, 0);
}

void CInstPopupListControl::ReloadOptions(int id) {
    m_options = SplitOptions(InString(this, 5, id));
    m_list.m_items = m_options;
    // A text that is still among the options survives. With "B" selected, new options "A,B" keep
    // it, while "C,D" select "C". No output is fired.
    if (IndexOf(m_options, m_text) < 0) m_text = m_options.empty() ? CString() : m_options.front();
}

void CInstPopupListControl::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 5: ReloadOptions(id); break;
    case 7:
        if (Linked(this, 7)) {
            const int n = GetInput(7)->R2L_GetInt(id);
            // An index outside the options is ignored and the present text stays.
            if (n >= 0 && n < int(m_options.size())) {
                m_list.m_highlighted = n;
                m_text = m_options[size_t(n)];
            }
        }
        break;
    default: break;
    }
}

CString* CInstPopupListControl::R2L_GetString(CString* result, int, int out, CInstBase*) {
    *result = ConnIndex(out) == 1 ? m_text : CString();
    return result;
}

int CInstPopupListControl::R2L_GetInt(int, int out) {
    if (ConnIndex(out) != 2) return 0;
    // The index is not stored but looked up from the text. It reads 0 when the text is not among
    // the options or the list is empty.
    return std::max(0, IndexOf(m_options, m_text));
}

void CInstPopupListControl::AfterLoad() { ReloadOptions(1); }

// ================================================================ Drop List Control

void DropListMenuCallback(void* component, int index) {
    if (component) static_cast<CInstDropListControl*>(component)->SelectItem(index);
}

CInstDropListControl::~CInstDropListControl() {
    // The editor window keeps a plain pointer to this component for the menu callback, so it must
    // forget it before the component goes.
    if (m_pSynth && m_pSynth->m_pEditorWnd) m_pSynth->m_pEditorWnd->ForgetPopupMenuCallback(this);
}

CString* CInstDropListControl::GetName(CString* result) { return Put(result, "Drop List Control"); }
CString* CInstDropListControl::GetDescription(CString* result) {
    return Put(result, "Allows you to put a drop list control on the front panel of a module");
}

void CInstDropListControl::Reload(int id) {
    m_options = SplitOptions(InString(this, 3, id));
    const int n = Linked(this, 5) ? GetInput(5)->R2L_GetInt(id) : 0;
    // As unsigned, a negative n becomes huge, so one comparison rejects both ends. With 3 options,
    // -1 and 3 both give 0. An empty list gives 0 too, for which R2L_GetString returns an empty
    // text.
    m_selected = unsigned(n) < m_options.size() ? n : 0;
}

void CInstDropListControl::Open(int id) {
    // Menus belong to the window thread, so a trigger arriving on another thread opens nothing.
    if (!m_pSynth || !m_pSynth->m_pEditorWnd || !OnWindowThread()) return;
    CWnd* editor = m_pSynth->m_pEditorWnd->GetWindow();
    if (!editor || !editor->m_hWnd) return;
    // Only a point is needed here; the size of 1 by 1 merely completes the arguments.
    float x = GetInput(1)->R2L_GetFloat(id), y = GetInput(2)->R2L_GetFloat(id), w = 1, h = 1;
    if (!GetInput(0)->R2L_GetWndArea(id, &x, &y, &w, &h)) return;
    // Read apart from m_selected, so that an unlinked or out of range input ticks no item,
    // although Reload falls back to 0.
    const int checked = Linked(this, 5) ? GetInput(5)->R2L_GetInt(id) : -1;
    Reload(id);
    CMenu menu, popup;
    if (!menu.CreatePopupMenu() || !popup.CreatePopupMenu()) return;
    for (size_t i = 0; i < m_options.size(); ++i)
        popup.AppendMenu(MF_STRING | (int(i) == checked ? UINT(MF_CHECKED) : 0u), kFirstCommand + i, m_options[i]);
    // Once appended, the submenu is destroyed together with the outer menu. Clearing the handle
    // keeps popup's destructor from destroying it as well.
    HMENU sub = popup.m_hMenu;
    popup.m_hMenu = nullptr;  // the outer menu owns it now
    menu.AppendMenu(MF_POPUP, UINT_PTR(sub), "Dummy");
    // Has to be set before the menu is shown, because the choice comes back through the editor
    // window's callback and not as a result here.
    m_pSynth->m_pEditorWnd->SetPopupMenuCallback(DropListMenuCallback, this);
    CPoint at(int(x + 0.5f), int(y + 0.5f));
    editor->ClientToScreen(&at);
    if (CMenu* items = menu.GetSubMenu(0)) {
        // The menu waits for the user, so the engine lock is given up meanwhile. The component may
        // change during the wait, and afterwards only the local menu is touched. Showing the
        // submenu directly keeps the "Dummy" entry out of sight.
        WithoutEngineLock(EngineLife(m_pSynth), [&] { return items->TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, editor); });
    }
    menu.DestroyMenu();
}

void CInstDropListControl::SelectItem(int n) {
    // A menu closed without a choice may hand the next unrelated command here: only an index of
    // the options selects.
    if (n < 0 || n >= int(m_options.size())) return;
    SynthLock lock;
    // Set before firing, because outputs 0 and 1 give the text and the index from it.
    m_selected = n;
    Fire(this, 0);
    Fire(this, 1);
    if (!m_pSynth) return;
    // In plugin mode a redraw is requested from the synth; otherwise the editor window rebuilds
    // its back buffer.
    if (g_bPluginMode) {
        m_pSynth->RequestRedraw(nullptr, 0, nullptr, 0);
    } else if (m_pSynth->m_pEditorWnd) {
        m_pSynth->m_pEditorWnd->RebuildBackBuffer();
    }
}

void CInstDropListControl::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 3: Reload(id); break;
    case 4: Open(id); break;
    case 5:
        if (Linked(this, 5)) {
            const int n = GetInput(5)->R2L_GetInt(id);
            // Unlike in Reload, an index out of range keeps the present selection. Nothing is
            // fired.
            if (n >= 0 && n < int(m_options.size())) m_selected = n;
        }
        break;
    default: break;
    }
}

CString* CInstDropListControl::R2L_GetString(CString* result, int, int out, CInstBase*) {
    *result = ConnIndex(out) == 0 && m_selected >= 0 && m_selected < int(m_options.size())
                  ? m_options[size_t(m_selected)]
                  : CString();
    return result;
}

int CInstDropListControl::R2L_GetInt(int, int out) {
    switch (ConnIndex(out)) {
    case 1: return m_selected;
    case 2: return int(m_options.size());
    default: return 0;
    }
}

// The options are not part of the saved data, so they are read from input 3 again after loading.
void CInstDropListControl::AfterLoad() { Reload(NextId()); }
void CInstDropListControl::SaveData(CArchive& ar) { ar << m_selected; }
void CInstDropListControl::LoadData(CArchive& ar, short) { ar >> m_selected; }
