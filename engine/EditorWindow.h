// What the engine asks of the windows and the document that show its design. The schematic
// editor implements them; the engine keeps them in m_pEditorWnd, m_pCustomDlg and m_pDocument,
// each null while there is none (in a plug-in there is no document), and then does without.
#pragma once
#include "engine/ValueTypes.h"

namespace Gdiplus {
class RectF;
}

// The window showing the engine's design (the schematic editor's window).
class CEditorWindow {
public:
    // The window itself, in which components create their child windows.
    virtual CWnd* GetWindow() = 0;
    virtual bool IsVisible() = 0;
    // The background is white instead of light grey (link colours are adjusted).
    virtual bool IsWhiteBackground() = 0;

    // Whether the calling thread is the window's own (the only one that may touch it). A request
    // for a redraw from another thread is queued (CSynth::TakeRedraws), and the window is asked
    // to take the queue on its own thread.
    virtual bool OnItsThread() { return true; }
    virtual void AskForQueuedRedraws() {}

    // Redraw at once (skipped by the window while a drag, link or edit gesture is active):
    // one component, one rectangle (left, top, right, bottom in client pixels), everything.
    virtual void RedrawComponent(CInstBase* comp) = 0;
    virtual void RedrawLinkArea(const int* rect) = 0;
    virtual void RepaintAll() = 0;
    virtual void RefreshNavigator(bool keepPosition) = 0;
    virtual void HighlightComponent(CInstBase* comp, bool flag) = 0;
    virtual void CaptureMouse() = 0;
    // The bounds of a region as the window's device context measures them.
    virtual void GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) = 0;

    // For a module's animated panel switch. Rectangles are left, top, right, bottom in client
    // pixels: the rectangle of the current selection (false when nothing is selected), the
    // client area, and a repaint of one rectangle at once. A window without a selection keeps
    // these defaults.
    virtual bool SelectionRect(int* rect) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return false;
    }
    virtual void ClientRect(int* rect) { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
    virtual void RepaintClientRect(const int* rect) { RedrawLinkArea(rect); }

    // The one-shot receiver of the next menu command of a popup menu the window shows: the window
    // calls it with the command id minus 64000 (ids below are no choice of such a menu), then
    // forgets it. Registering releases the mouse capture. A window that shows no menus keeps
    // these defaults.
    typedef void (*PopupCallback)(void* data, int index);
    virtual void SetPopupMenuCallback(PopupCallback callback, void* data) { (void)callback, (void)data; }
    // Forgets a pending receiver whose data goes away.
    virtual void ForgetPopupMenuCallback(void* data) { (void)data; }
    // Draws the window's picture of the design again and shows it.
    virtual void RebuildBackBuffer() { RepaintAll(); }
    // A change of a component's value made through a dialog: a window that keeps an undo list
    // records it (and, with value set, makes it through the component's SetValueStrings); the
    // others just make it.
    virtual void RecordStringChange(CInstBase* comp, const CString& oldText, const CString& newText, int value);
    // The same for a number the component has taken already (a colour).
    virtual void RecordValueChange(CInstBase* comp, DWORD oldValue, DWORD newValue, BYTE flag) {
        (void)comp, (void)oldValue, (void)newValue, (void)flag;
    }

protected:
    ~CEditorWindow() = default;
};

// The popup-menu receiver a window holds for its next command: registered, forgotten when its
// data goes away, and called once with the command id minus 64000.
class CPendingMenuCallback {
public:
    void Set(CEditorWindow::PopupCallback callback, void* data) {
        m_callback = callback;
        m_data = data;
    }
    void Forget(void* data) {
        if (m_data == data) Set(nullptr, nullptr);
    }
    bool IsPending() const { return m_callback != nullptr; }
    // Forgets the receiver, then calls it with a command of a popup menu.
    void Fire(unsigned commandId) {
        CEditorWindow::PopupCallback callback = m_callback;
        void* data = m_data;
        Set(nullptr, nullptr);
        if (callback && commandId >= 64000) callback(data, int(commandId) - 64000);
    }

private:
    CEditorWindow::PopupCallback m_callback = nullptr;
    void* m_data = nullptr;
};

// An in-place text edit of a component that ended (the code component's editor), as the window
// showing the design hears of it to record the change for undo: the component, its text when
// the edit began and when it ended, and the two flags of the end (focus lost: 0, 0; a click
// outside the editor: 0, 1).
struct CTextChangeNotify {
    CInstBase* component;
    CString oldText;
    CString newText;
    BYTE a;
    BYTE b;
};

// Implemented by an editor window that keeps an undo list of text edits; components find it
// on the engine's window (dynamic_cast) and tell nothing to a window without it.
class CTextChangeListener {
public:
    virtual void OnTextChange(const CTextChangeNotify& change) = 0;

protected:
    ~CTextChangeListener() = default;
};

// Implemented by an editor window that keeps an undo list of value changes made on a
// component's box (the Colour swatch): the component, its value before and after (colours in
// the 0x00BBGGRR form) and the kind of value (1: a colour).
class CValueChangeListener {
public:
    virtual void RecordValueChange(CInstBase* component, UINT oldValue, UINT newValue, int kind) = 0;

protected:
    ~CValueChangeListener() = default;
};

// The dialog of a "Custom Dialog" component while it is open: every redraw request of the
// engine invalidates the whole dialog.
class CCustomDialogWindow {
public:
    // Called under the engine lock on any thread (a chain the audio thread runs reaches the panel
    // parts inside the dialog): a thread other than the dialog's only marks the redraw, and the
    // dialog's own thread makes it, so that nothing but the window thread touches a window.
    virtual void InvalidateAll() = 0;

protected:
    ~CCustomDialogWindow() = default;
};

// The document of the design environment: told whether the design is modified.
class CDesignDocument {
public:
    virtual void SetModified(bool modified) = 0;

protected:
    ~CDesignDocument() = default;
};
