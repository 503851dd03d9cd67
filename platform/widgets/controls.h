// Controls of our own on the window layer: the edit control (one line or several), push
// buttons, static text, list boxes and drop lists (combo boxes).
//
// Each control does its work in its DefWindowProc, so a derived class's handlers run first and
// reach the control's own behaviour through the base handler or Default(), as with the system's
// controls. Notifications go to the parent as WM_COMMAND (control id and code in wParam, the
// control's window in lParam), where the control may take them back by reflection. Colours come
// from WM_CTLCOLOR* sent to the parent (wParam is the control's CDC*), which a control may answer
// itself through ON_WM_CTLCOLOR_REFLECT.
//
// Text is Windows-1252 throughout; the clipboard converts at the window boundary.
#pragma once
#include <string>
#include <vector>
#include "platform/x11/wnd.h"

// --- Edit control --------------------------------------------------------------------------------

enum : DWORD {
    ES_LEFT = 0x0000, ES_MULTILINE = 0x0004, ES_AUTOVSCROLL = 0x0040, ES_AUTOHSCROLL = 0x0080,
    ES_NOHIDESEL = 0x0100, ES_READONLY = 0x0800, ES_WANTRETURN = 0x1000
};

// The edit control. A one-line edit shows line breaks as boxes; a multi-line edit breaks lines at
// CR LF (and at a lone CR or LF), inserts CR LF for Enter and expands tabs. Both scroll to keep
// the caret in view (they never wrap).
//
// Changes by the user, by WM_SETTEXT and by EM_REPLACESEL send EN_UPDATE and then EN_CHANGE. The
// user cannot type or paste beyond the limit (EM_LIMITTEXT, 32767 at first; 0 lifts it), which
// sends EN_MAXTEXT; text set by WM_SETTEXT is not limited. Pasted text ends at its first NUL, and
// in a one-line edit at its first line break. Undo is one level deep: undoing again redoes, and
// typing in a row is undone at once.
//
// Keys: arrows, Home, End, Page Up and Down (with Shift to select, Ctrl for words and the whole
// text), Backspace, Delete, Ctrl+A, Ctrl+C/X/V/Z, Ctrl+Insert, Shift+Insert, Shift+Delete.
// Mouse: a press places the caret (Shift extends), a drag selects, a double click selects a word;
// the wheel scrolls a multi-line edit and goes to the parent of a one-line edit.
class CEdit : public CWnd {
public:
    CEdit();
    ~CEdit() override;
    // WS_CHILD is implied.
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    void GetSel(int& start, int& end) const;
    DWORD GetSel() const;
    // end -1 is the end of the text; start -1 removes the selection.
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void SetSel(DWORD selection, BOOL noScroll = FALSE);
    void ReplaceSel(LPCTSTR text, BOOL canUndo = FALSE);
    void LimitText(int chars = 0) { SetLimitText(UINT(chars)); }
    void SetLimitText(UINT chars);
    UINT GetLimitText() const;
    void SetRect(LPCRECT rect);
    void SetRectNP(LPCRECT rect);
    void GetRect(LPRECT rect) const;
    void Cut() { SendMessage(WM_CUT); }
    void Copy() { SendMessage(WM_COPY); }
    void Paste() { SendMessage(WM_PASTE); }
    void Clear() { SendMessage(WM_CLEAR); }
    BOOL Undo() { return BOOL(SendMessage(EM_UNDO)); }
    BOOL CanUndo() const;
    void EmptyUndoBuffer();
    BOOL GetModify() const;
    void SetModify(BOOL modified = TRUE);
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    int GetLineCount() const;
    int LineIndex(int line = -1) const;
    int LineLength(int charIndex = -1) const;
    int LineFromChar(int charIndex = -1) const;
    int GetLine(int line, LPTSTR buffer, int maxLength) const;
    int GetFirstVisibleLine() const;
    void LineScroll(int lines, int chars = 0);
    CPoint PosFromChar(UINT charIndex) const;
    int CharFromPos(CPoint pt) const;  // char index in the low word, line in the high word

    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override;

private:
    struct Line {
        int start, length, eol;  // eol: 0 for the last line, else the length of its break (1 or 2)
    };
    struct Snapshot {
        std::string text;
        int anchor, caret;
    };

    bool Multi() const;
    bool ReadOnly() const;
    void Relayout();
    int LineOf(int offset) const;
    double XOf(int line, int offset) const;       // from the line's start, tabs expanded
    int OffsetAt(int line, double x) const;       // the nearest character boundary
    int OffsetAtPoint(CPoint p) const;
    CRect Format() const;
    int LineHeight() const;
    int VisibleLines() const;
    void ScrollToCaret();
    void Redraw() { CWnd::Invalidate(FALSE); }
    void Notify(UINT code);
    // Replaces [from, to) by text, as the user or a program did it; false when nothing changed.
    bool Replace(int from, int to, std::string text, bool user, bool undoable, bool typing);
    void SetCaret(int offset, bool extend);
    void MoveCaret(UINT vk, bool extend, bool word);
    int WordLeft(int offset) const;
    int WordRight(int offset) const;
    void Backspace();
    void DeleteForward();
    void CopySelection();
    void PasteClipboard();
    void DoUndo();
    void InsertTyped(char c);
    void Paint();
    void ShowCaret(bool restart);
    LRESULT OnChar(UINT ch);
    LRESULT OnKeyDown(UINT vk);

    std::string m_text;
    std::vector<Line> m_lines;
    int m_anchor = 0, m_caret = 0;
    double m_preferredX = -1;
    double m_xScroll = 0;
    int m_topLine = 0;
    UINT m_limit = 32767;
    bool m_hasFormat = false;
    RECT m_format{0, 0, 0, 0};
    HFONT m_font = nullptr;
    bool m_focused = false, m_caretOn = false, m_dragging = false;
    bool m_modified = false;
    bool m_canUndo = false, m_typingRun = false;
    Snapshot m_undo;
};

// --- Buttons and static text ---------------------------------------------------------------------

enum : DWORD { BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3 };
enum : UINT { BN_CLICKED = 0 };
enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_PUSHED = 4, BST_FOCUS = 8 };

// A push button (a default one has a heavier frame) or a check box. A click (press and release
// over it), Space or Enter while it has the focus, and BM_CLICK send BN_CLICKED; an auto check
// box toggles first.
class CButton : public CWnd {
public:
    // WS_CHILD is implied.
    virtual BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const { return int(const_cast<CButton*>(this)->SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
    UINT GetState() const { return UINT(const_cast<CButton*>(this)->SendMessage(BM_GETSTATE)); }
    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override;

private:
    void Paint();
    void Click();
    bool m_pressed = false, m_tracking = false, m_inside = false, m_focused = false;
    int m_check = BST_UNCHECKED;
    HFONT m_font = nullptr;
};

enum : DWORD { SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_NOPREFIX = 0x80, SS_CENTERIMAGE = 0x200 };

// Text that wraps at words, in its parent's static colours (WM_CTLCOLORSTATIC).
class CStatic : public CWnd {
public:
    virtual BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override;

private:
    HFONT m_font = nullptr;
};

// --- List box and drop list ----------------------------------------------------------------------

namespace kv {
namespace wnd {
// The rows of a list box or a drop list, with the selected one, and the item calls both answer
// (the LB_ and CB_ messages of the same meaning). Texts compare without regard to case.
class ItemList {
public:
    struct Item {
        std::string text;
        DWORD_PTR data;
    };
    enum Call { Add, Insert, Delete, Reset, GetText, GetTextLength, FindPrefix, FindExact, GetData, SetData };
    // The answer of a call (-1 for a bad index), keeping the selection on its row.
    LRESULT Answer(Call call, WPARAM wp, LPARAM lp, bool sorted);
    int Find(int after, const char* text, bool exact) const;
    int Count() const { return int(items.size()); }
    std::vector<Item> items;
    int sel = -1;
};
}  // namespace wnd
}  // namespace kv

enum : DWORD { LBS_NOTIFY = 0x0001, LBS_SORT = 0x0002, LBS_NOINTEGRALHEIGHT = 0x0100, LBS_STANDARD = 0xA00003 };
enum : UINT {
    LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182, LB_RESETCONTENT = 0x0184,
    LB_SETCURSEL = 0x0186, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A,
    LB_GETCOUNT = 0x018B, LB_SELECTSTRING = 0x018C, LB_GETTOPINDEX = 0x018E, LB_FINDSTRING = 0x018F,
    LB_SETTOPINDEX = 0x0197, LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A, LB_GETITEMHEIGHT = 0x01A1,
    LB_FINDSTRINGEXACT = 0x01A2
};
enum : UINT { LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3, LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5 };
enum : int { LB_ERR = -1 };

// A list of texts with one selected row, scrolled by the wheel, the keys (arrows, Page Up and
// Down, Home, End, a typed letter) and the scroll bar on its right when the rows do not fit.
// With LBS_NOTIFY it sends LBN_SELCHANGE when the user changes the selection (not when a program
// does) and LBN_DBLCLK on a double click.
class CListBox : public CWnd {
public:
    // WS_CHILD is implied.
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCTSTR text) { return int(SendMessage(LB_ADDSTRING, 0, LPARAM(text))); }
    int InsertString(int index, LPCTSTR text) { return int(SendMessage(LB_INSERTSTRING, WPARAM(index), LPARAM(text))); }
    int DeleteString(UINT index) { return int(SendMessage(LB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return int(Ask(LB_GETCOUNT)); }
    int GetCurSel() const { return int(Ask(LB_GETCURSEL)); }
    int SetCurSel(int index) { return int(SendMessage(LB_SETCURSEL, WPARAM(index))); }
    int GetText(int index, LPTSTR buffer) const { return int(Ask(LB_GETTEXT, WPARAM(index), LPARAM(buffer))); }
    void GetText(int index, CString& text) const;
    int GetTextLen(int index) const { return int(Ask(LB_GETTEXTLEN, WPARAM(index))); }
    int FindString(int after, LPCTSTR text) const { return int(Ask(LB_FINDSTRING, WPARAM(after), LPARAM(text))); }
    int FindStringExact(int after, LPCTSTR text) const {
        return int(Ask(LB_FINDSTRINGEXACT, WPARAM(after), LPARAM(text)));
    }
    int SelectString(int after, LPCTSTR text) { return int(SendMessage(LB_SELECTSTRING, WPARAM(after), LPARAM(text))); }
    int GetTopIndex() const { return int(Ask(LB_GETTOPINDEX)); }
    int SetTopIndex(int index) { return int(SendMessage(LB_SETTOPINDEX, WPARAM(index))); }
    DWORD_PTR GetItemData(int index) const { return DWORD_PTR(Ask(LB_GETITEMDATA, WPARAM(index))); }
    int SetItemData(int index, DWORD_PTR data) { return int(SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(data))); }
    int GetItemHeight(int index = 0) const { return int(Ask(LB_GETITEMHEIGHT, WPARAM(index))); }

    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override;

protected:
    LRESULT Ask(UINT message, WPARAM wp = 0, LPARAM lp = 0) const {
        return const_cast<CListBox*>(this)->SendMessage(message, wp, lp);
    }
    int Rows() const;
    CRect ListArea() const;
    bool HasBar() const;
    CRect Thumb() const;
    void Select(int index, bool user);
    void ScrollTo(int top);
    void EnsureVisible(int index);
    int RowAt(CPoint p) const;
    void Paint();

    kv::wnd::ItemList m_list;
    int m_top = 0;
    HFONT m_font = nullptr;
    bool m_focused = false, m_selecting = false, m_thumbDrag = false;
    int m_thumbGrab = 0;
};

enum : DWORD { CBS_DROPDOWNLIST = 0x0003, CBS_SORT = 0x0100 };
enum : UINT {
    CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147,
    CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
    CB_FINDSTRING = 0x014C, CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F,
    CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151, CB_FINDSTRINGEXACT = 0x0158, CB_GETDROPPEDSTATE = 0x0157
};
enum : UINT { CBN_SELCHANGE = 1, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8, CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10 };
enum : int { CB_ERR = -1 };

// A drop list: the chosen text with an arrow; a click, Alt+Down or F4 opens the list below it
// (above when the screen ends), where a click or Enter chooses and Esc or a click elsewhere
// closes. Up and Down change the choice while it is closed. A choice by the user sends
// CBN_SELCHANGE.
class CComboBox : public CWnd {
public:
    CComboBox();
    ~CComboBox() override;
    // The rectangle's height is that of the closed box; WS_CHILD is implied.
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCTSTR text) { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(text))); }
    int InsertString(int index, LPCTSTR text) { return int(SendMessage(CB_INSERTSTRING, WPARAM(index), LPARAM(text))); }
    int DeleteString(UINT index) { return int(SendMessage(CB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return int(Ask(CB_GETCOUNT)); }
    int GetCurSel() const { return int(Ask(CB_GETCURSEL)); }
    int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(index))); }
    void GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const { return int(Ask(CB_GETLBTEXTLEN, WPARAM(index))); }
    int FindStringExact(int after, LPCTSTR text) const {
        return int(Ask(CB_FINDSTRINGEXACT, WPARAM(after), LPARAM(text)));
    }
    int SelectString(int after, LPCTSTR text) { return int(SendMessage(CB_SELECTSTRING, WPARAM(after), LPARAM(text))); }
    DWORD_PTR GetItemData(int index) const { return DWORD_PTR(Ask(CB_GETITEMDATA, WPARAM(index))); }
    int SetItemData(int index, DWORD_PTR data) { return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data))); }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, WPARAM(show)); }
    BOOL GetDroppedState() const { return BOOL(Ask(CB_GETDROPPEDSTATE)); }
    // The open list (null while closed), for tests and the picture tool.
    CListBox* DroppedList() const;

    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override;

private:
    class Drop;
    LRESULT Ask(UINT message, WPARAM wp = 0, LPARAM lp = 0) const {
        return const_cast<CComboBox*>(this)->SendMessage(message, wp, lp);
    }
    void Open();
    void Close(bool choose);
    void Choose(int index, bool user);
    void Paint();

    kv::wnd::ItemList m_list;
    HFONT m_font = nullptr;
    bool m_focused = false, m_closing = false;
    Drop* m_drop = nullptr;
};

namespace kv {
namespace wnd {
// Asks a control's parent for its colours (WM_CTLCOLOR*): sets the DC's text and background
// colours and answers the background colour (the system colour when nobody answers).
COLORREF ControlColours(CWnd* control, CDC* dc, UINT ctlColorMessage);
}  // namespace wnd
}  // namespace kv
