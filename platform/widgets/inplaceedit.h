// The in-place edit: a one-line edit laid over a piece of a schematic or a front panel for the
// time of one edit. It takes the keyboard focus and the mouse capture, and ends once: Enter or
// Tab confirm, Esc puts back the text it had when it took the focus, and a click outside it or
// the loss of the focus end it too. The end goes to the parent as WM_NOTIFY (the control id,
// code 1), sent once however often the end is asked for, and the window is destroyed.
//
// Derived classes tell their owners through their own EndEdit, which may delete the object:
// nothing in this class touches the object after calling EndEdit.
#pragma once
#include "platform/widgets/controls.h"
#include "platform/x11/accel.h"

class CInPlaceEdit : public CEdit {
public:
    CInPlaceEdit() = default;
    ~CInPlaceEdit() override;

    // Sends the end notification (on the first call only), then destroys the window. Answers 0
    // without a window, else what DestroyWindow answers. next: Tab ended the edit; clickedOutside:
    // a click outside it did.
    virtual int EndEdit(int next, int clickedOutside);
    // The background while editing (a solid brush of the colour).
    void SetBackColour(COLORREF colour);
    // The text font of the face, as high as the client area: style 1 bold, 2 italic. A face that
    // is not available leaves the default font.
    void SetTextFont(LPCTSTR face, int style);

    BOOL PreTranslateMessage(MSG* msg) override;

    CFont m_font;
    HACCEL m_hAccel = nullptr;
    BYTE m_bEnded = 0;
    CBrush m_brush;
    COLORREF m_backColour = 0xFFFFFF;
    COLORREF m_textColour = 0;
    CString m_oldText;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    UINT OnGetDlgCode();
    void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonDown(UINT, CPoint) {}
    BOOL OnMouseWheel(UINT, short, CPoint) { return TRUE; }
    HBRUSH CtlColor(CDC* dc, UINT kind);
    void OnEditCut();
    void OnEditCopy();
    void OnEditPaste();
    DECLARE_MESSAGE_MAP()

private:
    void MakeFont(LPCTSTR face, int weight, BOOL italic);
    bool m_bDestroying = false;
};
