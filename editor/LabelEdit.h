// CLabelEdit: the rename box the editor window lays over a component's caption. It is a one-line
// edit that takes the focus and the mouse capture and ends on Enter, Tab, Esc (which restores the
// text it had when it took the focus), a click outside it or the loss of the focus; its end is
// reported once: a WM_NOTIFY (its control id, code 1) to the parent, then the parent editor
// window's rename handler with the text and how the edit ended.
#pragma once
#include "platform/widgets/controls.h"

class CLabelEdit : public CEdit {
public:
    CLabelEdit() = default;
    ~CLabelEdit() override;

    // Ends the edit once: the text, whether Tab ended it and whether a click outside did.
    virtual int EndEdit(bool next, bool clickedOutside);
    BYTE m_bEnded = 0;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    UINT OnGetDlgCode();
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnLButtonDown(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);
    void OnRButtonDown(UINT, CPoint) {}
    BOOL OnMouseWheel(UINT, short, CPoint) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    CFont m_font;
    CString m_oldText;
};
