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

    // Rectangles are left, top, right, bottom in client pixels. The rectangle of the current
    // selection (false when nothing is selected), the client area, and a repaint of one
    // rectangle at once. A window without a selection keeps these defaults.
    virtual bool GetSelectionRect(int* rect) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return false;
    }
    virtual void GetClientRect(int* rect) { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
    virtual void RepaintRect(const int* rect) { RedrawLinkArea(rect); }

    // The one-shot handler of the next menu command the window receives: the window calls it
    // with the command id minus 64000, then forgets it. Registering releases the mouse capture.
    // A window that shows no menus keeps these defaults.
    typedef void (*PopupMenuCallback)(CInstBase* component, int index);
    virtual void SetPopupMenuCallback(PopupMenuCallback callback, CInstBase* component) { (void)callback, (void)component; }
    // Forgets a pending handler of the component (it is going away).
    virtual void ForgetPopupMenuCallback(CInstBase* component) { (void)component; }
    // Draws the window's picture of the design again and shows it.
    virtual void RebuildBackBuffer() { RepaintAll(); }

protected:
    ~CEditorWindow() = default;
};

// The popup-menu callback a window holds for its next command: registered, forgotten for a
// component that goes away, and called once with the command id minus 64000.
class CPendingMenuCallback {
public:
    void Set(CEditorWindow::PopupMenuCallback callback, CInstBase* component) {
        m_callback = callback;
        m_component = component;
    }
    void Forget(CInstBase* component) {
        if (m_component == component) Set(nullptr, nullptr);
    }
    bool IsPending() const { return m_callback != nullptr; }
    // Forgets the callback, then calls it.
    void Fire(unsigned commandId) {
        CEditorWindow::PopupMenuCallback callback = m_callback;
        CInstBase* component = m_component;
        Set(nullptr, nullptr);
        if (callback) callback(component, int(commandId) - 64000);
    }

private:
    CEditorWindow::PopupMenuCallback m_callback = nullptr;
    CInstBase* m_component = nullptr;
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

// Implemented by an editor window that records the changes of a component's value made through a
// dialog, for undo: a text (applied through the component's SetValueStrings when apply is set) or
// a number. Components find it on the engine's window (dynamic_cast) and, without it, set the
// value themselves.
class CValueChangeRecorder {
public:
    virtual void RecordStringChange(CInstBase* component, const CString& oldText, const CString& newText,
                                    bool apply) = 0;
    virtual void RecordValueChange(CInstBase* component, DWORD oldValue, DWORD newValue, bool apply) = 0;

protected:
    ~CValueChangeRecorder() = default;
};

// The dialog of a "Custom Dialog" component while it is open: every redraw request of the
// engine invalidates the whole dialog.
class CCustomDialogWindow {
public:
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
