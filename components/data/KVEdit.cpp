// The value components' in-place edit.
#include "components/data/KVEdit.h"
#include "components/data/EditAreaBase.h"

BEGIN_MESSAGE_MAP(CKVEdit, CInPlaceEdit)
    ON_WM_CREATE()
    ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
END_MESSAGE_MAP()

int CKVEdit::OnCreate(LPCREATESTRUCT cs) {
    if (CInPlaceEdit::OnCreate(cs) == -1) return -1;
    m_bNotified = 0;
    return 0;
}

void CKVEdit::OnChange() {
    if (!m_pOwner) return;
    CString text;
    GetWindowText(text);
    m_pOwner->OnEditChange(text);
}

int CKVEdit::EndEdit(int next, int clickedOutside) {
    // The destruction below ends the edit again (the focus goes): that call finds the flag set.
    if (m_bNotified) return 0;
    CString text;
    if (m_hWnd) GetWindowText(text);
    const bool deletes = !m_bDeleting;
    m_bDeleting = 1;
    m_bNotified = 1;
    if (m_pOwner) m_pOwner->NotifyEditEnded(m_oldText, text, next, clickedOutside);
    const int result = CInPlaceEdit::EndEdit(next, clickedOutside);
    if (deletes) {
        if (m_pOwner && m_pOwner->m_pEdit == this) m_pOwner->m_pEdit = nullptr;
        delete this;
    }
    return result;
}
