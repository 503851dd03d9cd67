// Dialogs a design opens: the file dialog, the colour dialog and a dialog of its own whose client
// area is a front panel ("Custom Dialog"); and the help text a module shows as its tool tip.
//
// The dialogs are modal: they run inside the trigger that opens them, on the window thread only
// (elsewhere, or without a display, they answer Cancel and say so), and the engine lock is let go
// while the user chooses.
#pragma once

#include "components/gui/WindowPart.h"
#include "engine/EditorWindow.h"
#include "engine/GuiViewBase.h"
#include "platform/x11/windowing.h"
#include "platform/x11/wnd.h"

class CInstCustomDialog;

// "File Dialog": inputs 0 open, 1 filters, 2 type (0 save, 1 open), 3 title; outputs 0 the chosen
// path, 1 OK, 2 Cancel.
class CInstFileDialog : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    bool TriggersOnLink(int) override { return false; }
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    // The first string is the path; output 0 fires.
    void SetValueStrings(CStringArray& values) override;

    CString m_path;
};

// "Colour Dialog": inputs 0 open, 1 alpha, 2 set the colour; outputs 0 the colour, 1 OK, 2 Cancel.
class CInstColourDialog : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    bool TriggersOnLink(int) override { return false; }
    void L2R_TriggerId(int id, int in) override;
    UINT* R2L_GetColor(int id, int out) override;
    // The first string is the chosen colour as a number (red in the lowest byte).
    void SetValueStrings(CStringArray& values) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    COLORREF m_chosen = 0;
    UINT m_colour = 0xFF000000;
};

// The window of a Custom Dialog: its client area shows the component's view at 8 pixels per grid
// square and takes the mouse for it.
class CKVCustomDlg : public CDialog, public CCustomDialogWindow {
public:
    explicit CKVCustomDlg(CInstCustomDialog* host);
    // The engine's redraw: the component's window part (CInstCustomDialog::m_redraw).
    void InvalidateAll() override;

    BYTE m_bDrag = 0;
    CInstCustomDialog* m_pHost;

protected:
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    // Builds the mouse record of a client point and hands it to the component.
    void Send(int code, CPoint point);
};

// "Custom Dialog": inputs 0 width, 1 height (grid squares), 2 step, 3 show, 4 hide; output 0 View.
class CInstCustomDialog : public CInstBase {
public:
    using CInstBase::CInstBase;
    ~CInstCustomDialog() override;

    // Pixels per grid square in the dialog.
    static constexpr float kScale = 8.0f;
    // Draws the view into the dialog.
    void DrawDialog(Gdiplus::Graphics* g);

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    void OnMouse(CMouseEvent* event) override;
    bool HitTestEditArea(float x, float y) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;

    CKVCustomDlg* m_pDialog = nullptr;  // while one runs

    // What other threads do to the dialog's window (the audio thread, a worker or a timer's reaching
    // its view or its Hide) is asked of the window thread, whose dialog loop makes it on its next
    // round, in order with the other window work asked; on the window thread it is made at once.
    void Redraw() { m_redraw.Run(); }

private:
    void Run(int id);

    kvgui::WindowPart m_redraw{[this] {
        if (m_pDialog && m_pDialog->m_hWnd) m_pDialog->Invalidate(TRUE);
    }};
    kvgui::WindowPart m_hide{[this] {
        if (m_pDialog && m_pDialog->m_hWnd) m_pDialog->EndDialog(IDCANCEL);
    }};
};

// "Tooltip Help": input 0 the help text: a title, then paragraphs, each after a backslash-n.
class CInstTooltipHelp : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    bool TriggersOnLink(int) override { return false; }
    CString GetHelpText();
};
