// The window of an in-place text editor: a child window laid over a text box of a schematic for
// the time of one edit, with an edit view over its whole client area (control id 3). The view
// takes the keys; the window keeps the mouse capture and hands the mouse to the view.
//
// The edit ends, once per opening, when the focus goes elsewhere (not to the view), on a click
// outside the window (clicked outside = 1), on Esc (in the view too; the text is kept, not put
// back) and on Tab while the window itself has the focus (next = 1); in the view Tab indents and
// Enter breaks the line. The derived class says what the end does (EndEdit), and usually ends
// with DestroyWindow.
//
// Without a window the same view paints its text into any graphics (DrawToGraphics), which is how
// a schematic shows the text of a box that is not being edited.
#pragma once
#include "platform/textview/textview.h"

namespace Gdiplus {
class Graphics;
}

// The view of an in-place text editor: it owns its buffer, hears of every change the user makes
// (typing, deleting, indenting, and the Cut, Copy, Paste, Undo and Redo commands) through
// OnTextEdited, ends the edit of its window when it loses the focus, and scrolls three lines a
// wheel notch.
class CEditorTextView : public CCrystalEditView {
public:
    CEditorTextView();
    CCrystalTextBuffer* LocateTextBuffer() override { return &m_buffer; }
    void OnEditOperation(int action, LPCTSTR text) override;
    virtual void OnTextEdited() {}

    CCrystalTextBuffer m_buffer;

protected:
    void OnCut();
    void OnCopy();
    void OnPaste();
    void OnUndo();
    void OnRedo();
    void OnKillFocus(CWnd* next);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    DECLARE_MESSAGE_MAP()
};

class CTextEditWnd : public CWnd {
public:
    // The view this window hosts (a member of the derived class).
    virtual CCrystalEditView& View() = 0;
    // Ends the edit (next: Tab; clickedOutside: a click outside the window).
    virtual void EndEdit(int next, int clickedOutside) = 0;

    // Creates the window as a child of parent over rect (client pixels of the parent) with the
    // control id; the view's font is "Courier New" of height round(2 * zoom).
    BOOL CreateEditor(const RECT& rect, CWnd* parent, UINT id, float zoom);

    // The view's text: the lines joined by CR LF.
    CString GetText();
    void SetText(const CString& text);

    // Paints the view's lines into the graphics, clipped to rect (left, top, right, bottom in
    // device pixels, whatever the graphics' transform), with "Courier New" of height
    // round(2 * zoom). Nothing while the window exists: an open editor paints itself.
    void DrawToGraphics(Gdiplus::Graphics* g, const int rect[4], float zoom);

    // The font of a view at a zoom.
    static LOGFONT ViewFont(float zoom);

    BOOL PreTranslateMessage(MSG* msg) override;

    CString m_oldText;  // the text when the edit took the focus
    BYTE m_bEnded = 0;  // the end has been reported

protected:
    // Destroys the window once: its destruction ends the edit again (the view loses the focus),
    // which then finds the window going.
    void CloseEditor();
    bool IsClosing() const { return m_bClosing; }

    int OnCreate(LPCREATESTRUCT cs);
    UINT OnGetDlgCode();
    void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnMouseWheel(UINT, short, CPoint) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    // Passes the mouse message being handled to the view and takes the capture again.
    void ToView(UINT message, WPARAM wp, LPARAM lp);
    float m_zoom = 8.0f;
    bool m_bClosing = false;
};
