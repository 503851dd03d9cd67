// The in-place edit: keys that end it, focus and capture, colours and font.
#include "platform/widgets/inplaceedit.h"

// Carries one edit from creation to its single end. Gaining the focus stores the text Esc will put
// back and captures the mouse, so that clicks outside the window arrive here too. Tab, Enter, Esc,
// an outside click and the loss of the focus all lead to the virtual EndEdit, which notifies the
// parent and then destroys the window. A derived EndEdit may delete the object, so each handler
// calls it as its last step.
BEGIN_MESSAGE_MAP(CInPlaceEdit, CEdit)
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
    ON_WM_CTLCOLOR_REFLECT()
    ON_COMMAND(ID_EDIT_CUT, OnEditCut)
    ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
    ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
END_MESSAGE_MAP()

namespace {
// The accelerator table the edit asks for (a program may ship one with the edit commands).
const WORD kAcceleratorTable = 128;
}  // namespace

CInPlaceEdit::~CInPlaceEdit() = default;

// Needs the window, since the height comes from its client area as it is at the call; a later
// resize does not refit the font.
void CInPlaceEdit::MakeFont(LPCTSTR face, int weight, BOOL italic) {
    m_font.DeleteObject();
    CRect client;
    GetClientRect(&client);
    if (m_font.CreateFont(client.Height(), 0, 0, 0, weight, BYTE(italic), 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face))
        SetFont(&m_font, TRUE);
    else
        SetFont(nullptr, TRUE);
}

int CInPlaceEdit::OnCreate(LPCREATESTRUCT cs) {
    if (CEdit::OnCreate(cs) == -1) return -1;
    MakeFont("Arial", FW_NORMAL, FALSE);
    CRect client;
    GetClientRect(&client);
    SetRect(&client);
    SetBackColour(m_backColour);
    m_hAccel = LoadAccelerators(nullptr, MAKEINTRESOURCE(kAcceleratorTable));
    // Cleared here so that the same object can be created again after an earlier edit ended.
    m_bEnded = 0;
    m_bDestroying = false;
    return 0;
}

// Without this a dialog would take Tab, Enter and Esc for its own navigation and OnKeyDown would
// not see them.
UINT CInPlaceEdit::OnGetDlgCode() { return CEdit::OnGetDlgCode() | DLGC_WANTALLKEYS; }

BOOL CInPlaceEdit::PreTranslateMessage(MSG* msg) {
    if (m_hAccel && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
        TranslateAccelerator(m_hWnd, m_hAccel, msg))
        return TRUE;
    return CEdit::PreTranslateMessage(msg);
}

void CInPlaceEdit::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    switch (vk) {
    case VK_TAB:
    case VK_RETURN: EndEdit(vk == VK_TAB ? 1 : 0, 0); return;
    case VK_ESCAPE:
        // The text goes back before the end is announced, so a parent reading the control during
        // the notification gets the old text.
        SetWindowText(m_oldText);
        EndEdit(0, 0);
        return;
    default: CWnd::OnKeyDown(vk, repeat, flags);
    }
}

void CInPlaceEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    // OnKeyDown has already acted on these keys; their characters are swallowed here to stay out
    // of the text.
    if (ch == '\t' || ch == '\r' || ch == 0x1B) {
        if (GetCapture() == this) ReleaseCapture();
        return;
    }
    CWnd::OnChar(ch, repeat, flags);
}

void CInPlaceEdit::OnSetFocus(CWnd* old) {
    CEdit::OnSetFocus(old);
    GetWindowText(m_oldText);
    SetCapture();
}

void CInPlaceEdit::OnKillFocus(CWnd* next) {
    CEdit::OnKillFocus(next);
    EndEdit(0, 0);
}

void CInPlaceEdit::OnLButtonDown(UINT flags, CPoint point) {
    CEdit::OnLButtonDown(flags, point);
    CRect client;
    GetClientRect(&client);
    // Under capture the point can lie outside the client area, with negative coordinates above or
    // left of it.
    if (!client.PtInRect(point)) EndEdit(0, 1);
}

void CInPlaceEdit::OnLButtonUp(UINT flags, CPoint point) {
    CEdit::OnLButtonUp(flags, point);
    // The edit's own button handling may have let the capture go; outside clicks need it back. The
    // handle test covers a window that ended during the base call.
    if (m_hWnd) SetCapture();
}

HBRUSH CInPlaceEdit::CtlColor(CDC* dc, UINT) {
    dc->SetBkColor(m_backColour);
    dc->SetTextColor(m_textColour);
    return m_brush;
}

void CInPlaceEdit::OnEditCut() {
    SendMessage(WM_CUT);
    Default();
}

void CInPlaceEdit::OnEditCopy() {
    SendMessage(WM_COPY);
    Default();
}

void CInPlaceEdit::OnEditPaste() {
    SendMessage(WM_PASTE);
    Default();
}

int CInPlaceEdit::EndEdit(int, int) {
    // Destroying the focused window sends WM_KILLFOCUS, which asks again: that call finds the
    // end sent and the destruction under way.
    if (!m_hWnd || m_bDestroying) return 0;
    if (!m_bEnded) {
        // Set before sending: if the parent moves the focus while handling the notification, the
        // nested EndEdit skips the notification and destroys the window, and the handle test below
        // then stops this outer call.
        m_bEnded = 1;
        NMHDR hdr{m_hWnd, UINT_PTR(GetDlgCtrlID()), 1};
        if (CWnd* parent = GetParent()) parent->SendMessage(WM_NOTIFY, WPARAM(hdr.idFrom), LPARAM(&hdr));
        if (!m_hWnd) return 0;
    }
    m_bDestroying = true;
    m_font.DeleteObject();
    return DestroyWindow();
}

// Also works before the window exists: OnCreate passes the stored colour through here again.
void CInPlaceEdit::SetBackColour(COLORREF colour) {
    m_backColour = colour;
    m_brush.DeleteObject();
    m_brush.CreateSolidBrush(colour);
}

void CInPlaceEdit::SetTextFont(LPCTSTR face, int style) {
    MakeFont(face, style == 1 ? FW_BOLD : FW_NORMAL, style == 2);
}
