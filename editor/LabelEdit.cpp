// The editor's rename box.
#include "editor/LabelEdit.h"
#include "editor/SchematicWnd.h"

// Holds a rename to a single ending, whatever brings it about. OnCreate clears m_bEnded, the key,
// click and focus handlers lead to EndEdit, and the first call there sets the flag and takes the
// window down. OnSetFocus keeps the text that Esc goes back to and takes the capture, which is how
// clicks beside the box reach it.
BEGIN_MESSAGE_MAP(CLabelEdit, CEdit)
ON_WM_CREATE()
ON_WM_GETDLGCODE()
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CLabelEdit::~CLabelEdit() {
    // Going with its owner: nothing is reported any more.
    m_bEnded = 1;
}

int CLabelEdit::OnCreate(LPCREATESTRUCT) {
    if (int(Default()) == -1) return -1;
    CRect rc;
    GetClientRect(&rc);
    m_font.DeleteObject();
    if (m_font.CreateFont(rc.Height(), 0, 0, 0, 400, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, "Arial"))
        SetFont(&m_font, FALSE);
    SendMessage(EM_SETRECT, 0, LPARAM(&rc));
    m_bEnded = 0;
    return 0;
}

UINT CLabelEdit::OnGetDlgCode() { return UINT(Default()) | DLGC_WANTALLKEYS; }

void CLabelEdit::OnKeyDown(UINT key, UINT, UINT) {
    if (key == VK_TAB || key == VK_RETURN) {
        EndEdit(key == VK_TAB, false);
        return;
    }
    if (key == VK_ESCAPE) {
        // Put back first, because EndEdit reads the text it reports from the window.
        SetWindowText(m_oldText);
        EndEdit(false, false);
        return;
    }
    Default();
}

void CLabelEdit::OnChar(UINT ch, UINT, UINT) {
    if (ch == '\t' || ch == '\r' || ch == 27) {
        if (GetCapture() == this) ReleaseCapture();
        return;
    }
    Default();
}

void CLabelEdit::OnSetFocus(CWnd*) {
    Default();
    GetWindowText(m_oldText);
    SetCapture();
}

void CLabelEdit::OnKillFocus(CWnd*) {
    Default();
    EndEdit(false, false);
}

void CLabelEdit::OnLButtonDown(UINT, CPoint p) {
    Default();
    CRect rc;
    GetClientRect(&rc);
    if (!rc.PtInRect(p)) EndEdit(false, true);
}

void CLabelEdit::OnLButtonUp(UINT, CPoint) {
    Default();
    // The edit control gives up the capture when the button comes up, so it is taken again here if
    // the window still exists.
    if (GetSafeHwnd()) SetCapture();
}

int CLabelEdit::EndEdit(bool next, bool clickedOutside) {
    if (!GetSafeHwnd()) return 0;
    CString text;
    GetWindowText(text);
    if (m_bEnded) return 0;
    // Set before the steps below can take the focus away: destroying the window can bring
    // OnKillFocus back into EndEdit, and that nested call must find the flag and return 0.
    m_bEnded = 1;
    CWnd* parent = GetParent();
    NMHDR hdr{m_hWnd, UINT_PTR(GetDlgCtrlID()), 1};
    if (parent) parent->SendMessage(WM_NOTIFY, WPARAM(hdr.idFrom), LPARAM(&hdr));
    if (GetCapture() == this) ReleaseCapture();
    int result = DestroyWindow();
    m_font.DeleteObject();
    if (auto* editor = dynamic_cast<CSchematicWnd*>(parent)) editor->OnRenameEnd(text, next, clickedOutside);
    return result;
}
