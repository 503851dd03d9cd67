// The in-place text editor's window: its view, the keys and clicks that end it, and painting
// without a window.
#include "platform/textview/editwnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdiplus/gdiplus.h"

// ================================================================ the view

BEGIN_MESSAGE_MAP(CEditorTextView, CCrystalEditView)
    ON_COMMAND(ID_EDIT_CUT, OnCut)
    ON_COMMAND(ID_EDIT_COPY, OnCopy)
    ON_COMMAND(ID_EDIT_PASTE, OnPaste)
    ON_COMMAND(ID_EDIT_UNDO, OnUndo)
    ON_COMMAND(ID_EDIT_REDO, OnRedo)
    ON_WM_KILLFOCUS()
    ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CEditorTextView::CEditorTextView() {
    // The buffer needs its one empty line before the view attaches, because attaching puts the
    // cursor at (0, 0) and recolours from the buffer's text.
    m_buffer.InitNew();
    AttachToBuffer(&m_buffer);
}

// The key handlers of the edit view call this after the buffer has changed, so OnTextEdited
// already sees the new text.
void CEditorTextView::OnEditOperation(int action, LPCTSTR text) {
    CCrystalEditView::OnEditOperation(action, text);
    OnTextEdited();
}

// Ctrl+X and Shift+Delete arrive here as ID_EDIT_CUT commands, since this class's message map is
// searched before the edit view's. OnTextEdited runs even when there was no selection to cut.
void CEditorTextView::OnCut() {
    OnEditCut();
    OnTextEdited();
}

void CEditorTextView::OnCopy() {
    OnEditCopy();
    OnTextEdited();
}

void CEditorTextView::OnPaste() {
    OnEditPaste();
    OnTextEdited();
}

void CEditorTextView::OnUndo() {
    OnEditUndo();
    OnTextEdited();
}

void CEditorTextView::OnRedo() {
    OnEditRedo();
    OnTextEdited();
}

// The base handler stops the caret first. EndEdit comes last because it may destroy the window,
// and the cast lets the view live under a parent of another class.
void CEditorTextView::OnKillFocus(CWnd* next) {
    CCrystalEditView::OnKillFocus(next);
    if (auto* editor = dynamic_cast<CTextEditWnd*>(GetParent())) editor->EndEdit(0, 0);
}

BOOL CEditorTextView::OnMouseWheel(UINT, short delta, CPoint) {
    const int top = GetTopLine() + (delta > 0 ? -3 : 3);
    ScrollToLine(std::max(0, std::min(top, GetLineCount() - 1)));
    return TRUE;
}

// ================================================================ the window

BEGIN_MESSAGE_MAP(CTextEditWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_GETDLGCODE()
    ON_WM_KEYDOWN()
    ON_WM_CHAR()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

namespace {
const UINT kViewId = 3;
}  // namespace

// A positive lfHeight asks for a cell height, not a character height. Zoom 8 gives 16, and zoom
// 6.3 gives 12.6, rounded to 13.
LOGFONT CTextEditWnd::ViewFont(float zoom) {
    LOGFONT lf{};
    lf.lfHeight = LONG(std::lround(2.0f * zoom));
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = ANSI_CHARSET;
    std::strcpy(lf.lfFaceName, "Courier New");
    return lf;
}

BOOL CTextEditWnd::CreateEditor(const RECT& rect, CWnd* parent, UINT id, float zoom) {
    // The zoom must be stored before Create, which runs OnCreate before it returns, and OnCreate
    // builds the view's font from it.
    m_zoom = zoom;
    return Create(nullptr, nullptr, WS_CHILD, rect, parent, id);
}

int CTextEditWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    // Both flags are cleared on each creation, so an object whose last window was closed can be
    // opened again.
    m_bEnded = 0;
    m_bClosing = false;
    CCrystalEditView& view = View();
    if (!view.GetBuffer()) view.AttachToBuffer();
    CRect client;
    GetClientRect(&client);
    if (!view.Create(nullptr, nullptr, WS_CHILD, client, this, kViewId)) return -1;
    view.SetFont(ViewFont(m_zoom));
    view.ShowWindow(SW_SHOW);
    return 0;
}

void CTextEditWnd::CloseEditor() {
    if (!m_hWnd || m_bClosing) return;
    // Set before DestroyWindow, so a nested call made while the window is going down returns at
    // the test above.
    m_bClosing = true;
    DestroyWindow();
}

CString CTextEditWnd::GetText() {
    CString text;
    CCrystalEditView& view = View();
    if (!view.GetBuffer()) view.AttachToBuffer();
    if (view.GetBuffer()) view.GetBuffer()->GetText(text);
    return text;
}

void CTextEditWnd::SetText(const CString& text) {
    CCrystalEditView& view = View();
    if (!view.GetBuffer()) view.AttachToBuffer();
    if (view.GetBuffer()) view.GetBuffer()->SetText(text);
}

// Asking for all keys keeps a dialog's keyboard navigation from taking Tab and Esc before
// OnKeyDown gets them.
UINT CTextEditWnd::OnGetDlgCode() { return CWnd::OnGetDlgCode() | DLGC_WANTALLKEYS; }

BOOL CTextEditWnd::PreTranslateMessage(MSG* msg) {
    // Esc in the view ends the edit as Esc in the window does.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && msg->hwnd == View().m_hWnd) {
        EndEdit(0, 0);
        return TRUE;
    }
    return CWnd::PreTranslateMessage(msg);
}

void CTextEditWnd::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    if (vk == VK_TAB) {
        EndEdit(1, 0);
        return;
    }
    if (vk == VK_ESCAPE) {
        EndEdit(0, 0);
        return;
    }
    CWnd::OnKeyDown(vk, repeat, flags);
}

void CTextEditWnd::OnChar(UINT ch, UINT repeat, UINT flags) {
    // The key press that ended the edit is followed by its character message. It is swallowed
    // here, and a capture still held is given back.
    if (ch == '\t' || ch == 0x1B) {
        if (GetCapture() == this) ReleaseCapture();
        return;
    }
    CWnd::OnChar(ch, repeat, flags);
}

void CTextEditWnd::OnSetFocus(CWnd* old) {
    CWnd::OnSetFocus(old);
    // The text is saved before the focus moves on to the view. That move brings OnKillFocus with
    // the view as next, which does not end the edit.
    m_oldText = GetText();
    SetCapture();
    View().SetFocus();
}

void CTextEditWnd::OnKillFocus(CWnd* next) {
    CWnd::OnKillFocus(next);
    if (next != &View()) EndEdit(0, 0);
}

void CTextEditWnd::ToView(UINT message, WPARAM wp, LPARAM lp) {
    // The view's handling can end the edit and destroy this window, so the handle is kept and
    // looked up again before any member is read. The capture is retaken because the view takes or
    // releases it itself.
    HWND self = m_hWnd;
    View().SendMessage(message, wp, lp);
    if (FromHandle(self) == this && !m_bEnded) SetCapture();
}

void CTextEditWnd::OnLButtonDown(UINT flags, CPoint point) {
    CWnd::OnLButtonDown(flags, point);
    CRect client;
    GetClientRect(&client);
    // The capture brings clicks from outside the client area here too. PtInRect leaves out the
    // right and bottom edges: in a client area 100 wide, x = 100 is outside.
    if (!client.PtInRect(point)) {
        EndEdit(0, 1);
        return;
    }
    if (!m_bEnded) ToView(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

void CTextEditWnd::OnLButtonUp(UINT flags, CPoint point) {
    CWnd::OnLButtonUp(flags, point);
    if (!m_bEnded) ToView(WM_LBUTTONUP, flags, MAKELPARAM(point.x, point.y));
}

void CTextEditWnd::OnLButtonDblClk(UINT flags, CPoint point) {
    CWnd::OnLButtonDblClk(flags, point);
    if (!m_bEnded) ToView(WM_LBUTTONDBLCLK, flags, MAKELPARAM(point.x, point.y));
}

void CTextEditWnd::OnMouseMove(UINT flags, CPoint point) {
    HWND self = m_hWnd;
    View().SendMessage(WM_MOUSEMOVE, flags, MAKELPARAM(point.x, point.y));
    if (FromHandle(self) != this) return;
    CWnd::OnMouseMove(flags, point);
    if (!m_bEnded) SetCapture();
}

void CTextEditWnd::DrawToGraphics(Gdiplus::Graphics* g, const int rect[4], float zoom) {
    using namespace Gdiplus;
    if (m_hWnd || !g || rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    CCrystalEditView& view = View();
    if (!view.GetBuffer()) view.AttachToBuffer();
    const LOGFONT wanted = ViewFont(zoom);
    LOGFONT current;
    view.GetFont(current);
    // SetFont throws away all the view's font objects, so it is called only when the zoom changed
    // the height or the face differs.
    if (current.lfHeight != wanted.lfHeight || std::strcmp(current.lfFaceName, wanted.lfFaceName) != 0)
        view.SetFont(wanted);
    const GraphicsState state = g->Save();
    // Without the reset, the clip and the drawing would be scaled by the caller's transform,
    // though rect is in device pixels. Restore brings back both transform and clip.
    g->ResetTransform();
    g->SetClip(RectF(REAL(rect[0]), REAL(rect[1]), REAL(rect[2] - rect[0]), REAL(rect[3] - rect[1])));
    CDC dc(g);
    const CRect area(rect[0], rect[1], rect[2], rect[3]);
    view.SetDrawingArea(&area);
    view.OnDraw(&dc);
    // Left set, the area would replace the client area in all the view's geometry once a window is
    // opened.
    view.SetDrawingArea(nullptr);
    g->Restore(state);
}
