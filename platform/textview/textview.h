// The text views of the multi-line and code editors: a text buffer of lines with grouped undo
// and redo, a view that shows a buffer (font, scrolling, caret, selection, copying, per-line
// colours) and an edit view that changes it (typing, deleting, indenting, cut, paste, undo).
//
// Positions are CPoint(character, line), both from 0. Lines hold Windows-1252 bytes (any byte,
// NUL too) without their line break; the whole text joins them with CR LF. A view paints itself
// in its window, or, without one, into any DC and rectangle (SetDrawingArea), which is how a
// schematic shows a text whose editor is closed.
//
// Colours: a view may be given a colouring, a function that reads the whole text and answers
// colour spans [start, end) in offsets of that text (later spans over earlier ones, characters
// no span covers in black). The view turns them into runs per line after every change; a line
// it has no runs for is drawn in the normal text colour. Derived views may instead draw each
// line themselves (DrawLine) with the view's fragment drawing (DrawFragment).
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "platform/x11/wnd.h"

class CCrystalTextView;

// What a change was, for the edit-operation hook.
enum : int {
    TEXT_ACTION_UNKNOWN = 0, TEXT_ACTION_TYPING = 1, TEXT_ACTION_DELETE = 2, TEXT_ACTION_INDENT = 3,
    TEXT_ACTION_PASTE = 4, TEXT_ACTION_CUT = 5, TEXT_ACTION_UNDO = 6, TEXT_ACTION_REDO = 7, TEXT_ACTION_SET = 8
};

class CCrystalTextBuffer {
public:
    CCrystalTextBuffer();
    virtual ~CCrystalTextBuffer();
    CCrystalTextBuffer(const CCrystalTextBuffer&) = delete;
    CCrystalTextBuffer& operator=(const CCrystalTextBuffer&) = delete;

    // An empty text of one empty line, no undo, not modified.
    BOOL InitNew();
    void FreeAll();
    BOOL IsReady() const { return !m_lines.empty(); }

    int GetLineCount() const { return int(m_lines.size()); }
    int GetLineLength(int line) const;
    // The characters of a line (not ended by NUL; GetLineLength says how many); null out of range.
    LPCTSTR GetLineChars(int line) const;
    // The text between two positions, lines joined by eol (CR LF when null).
    void GetText(int startLine, int startChar, int endLine, int endChar, CString& text, LPCTSTR eol = nullptr) const;
    // The whole text, lines joined by CR LF.
    void GetText(CString& text) const;
    // Replaces the whole text (lines break at CR LF, CR or LF); clears undo, not modified.
    void SetText(const char* text, int length = -1);
    void SetText(const CString& text) { SetText(text.GetString(), text.GetLength()); }

    // Inserts text at a position (clamped to the text); the end of the inserted text comes back.
    // FALSE when the buffer is read-only.
    BOOL InsertText(CCrystalTextView* source, int line, int pos, const char* text, int length, int& endLine,
                    int& endChar, int action = TEXT_ACTION_UNKNOWN);
    BOOL DeleteText(CCrystalTextView* source, int startLine, int startChar, int endLine, int endChar,
                    int action = TEXT_ACTION_UNKNOWN);

    // Undo works on groups: everything between BeginUndoGroup and FlushUndoGroup is undone at
    // once. A group merged with the previous one (typing in a row) joins it.
    void BeginUndoGroup(BOOL mergeWithPrevious = FALSE);
    void FlushUndoGroup(CCrystalTextView* source);
    BOOL CanUndo() const { return m_undone < int(m_undo.size()); }
    BOOL CanRedo() const { return m_undone > 0; }
    // Undoes or redoes one group; the position where it happened comes back.
    BOOL Undo(CPoint& cursor);
    BOOL Redo(CPoint& cursor);

    BOOL IsModified() const { return m_modified; }
    void SetModified(BOOL modified = TRUE) { m_modified = modified != FALSE; }
    BOOL GetReadOnly() const { return m_readOnly; }
    void SetReadOnly(BOOL readOnly = TRUE) { m_readOnly = readOnly != FALSE; }

    void AddView(CCrystalTextView* view);
    void RemoveView(CCrystalTextView* view);

private:
    struct Step {
        bool insert;
        CPoint start, end;
        std::string text;  // lines joined by CR LF
    };
    struct Group {
        std::vector<Step> steps;
        bool mergeable;
    };
    CPoint Clamp(CPoint p) const;
    CPoint RawInsert(CPoint at, const char* text, int length);
    std::string RawDelete(CPoint start, CPoint end);
    void Record(Step step);
    void Changed(CCrystalTextView* source, CPoint start, CPoint oldEnd, CPoint newEnd, int action);

    std::vector<std::string> m_lines;
    std::vector<Group> m_undo;  // oldest first; the last m_undone groups are undone
    int m_undone = 0;
    bool m_grouping = false, m_merge = false;
    bool m_fresh = false;  // after an undo or redo the next group joins no earlier one
    Group m_open;
    bool m_modified = false, m_readOnly = false;
    std::vector<CCrystalTextView*> m_views;
};

// A colour span of a whole text: offsets [start, end).
struct TEXTCOLOURSPAN {
    int start, end;
    COLORREF colour;
};
typedef std::function<void(const CString& text, std::vector<TEXTCOLOURSPAN>* spans)> TextColouring;

class CCrystalTextView : public CWnd {
public:
    CCrystalTextView();
    ~CCrystalTextView() override;

    // The buffer hook: the buffer this view shows. The view calls it when it attaches.
    virtual CCrystalTextBuffer* LocateTextBuffer() { return m_pTextBuffer; }
    // Shows a buffer (LocateTextBuffer's when null).
    void AttachToBuffer(CCrystalTextBuffer* buffer = nullptr);
    void DetachFromBuffer();
    CCrystalTextBuffer* GetBuffer() const { return m_pTextBuffer; }

    // The text font: a LOGFONT of any face; an unavailable face falls back to "Courier New".
    void SetFont(const LOGFONT& lf);
    void GetFont(LOGFONT& lf) const { lf = m_logFont; }
    // The normal text font (bold and italic variants on request).
    CFont* GetFont(BOOL bold = FALSE, BOOL italic = FALSE);
    int GetLineHeight();
    int GetCharWidth();
    int GetTabSize() const { return m_tabSize; }
    void SetTabSize(int size) { m_tabSize = size < 1 ? 1 : size > 64 ? 64 : size; }

    int GetLineCount() const;
    int GetLineLength(int line) const;
    LPCTSTR GetLineChars(int line) const;
    // The first line shown, how many lines fit, and scrolling.
    int GetTopLine() const { return m_topLine; }
    int GetScreenLines();
    void ScrollToLine(int line);
    int GetScrollX() const { return m_scrollX; }
    void ScrollToX(int x);

    CPoint GetCursorPos() const { return m_cursor; }
    // Places the cursor; the selection goes.
    void SetCursorPos(const CPoint& pos);
    void GetSelection(CPoint& start, CPoint& end) const;
    void SetSelection(const CPoint& start, const CPoint& end);
    BOOL IsSelection() const { return m_anchor != m_cursor; }
    void SelectAll();
    void EnsureVisible(CPoint pos);
    void GetSelectedText(CString& text) const;
    // Pixel position of a text position in the view (before scrolling is taken off), and back.
    int CharToX(int line, int ch);
    CPoint ClientToText(CPoint client);
    CPoint TextToClient(CPoint pos);

    // Colours from a function over the whole text (see above), redone after every change.
    void SetColouring(TextColouring colouring);
    void RecolourText();
    // The colour runs of a line, columns [start, end); empty when the line has none.
    const std::vector<TEXTCOLOURSPAN>& GetLineColours(int line) const;
    BOOL HasLineColours(int line) const { return line >= 0 && line < int(m_lineColours.size()); }

    // Painting: into the client area, or into the drawing area of a DC when one is set.
    void SetDrawingArea(const RECT* area);
    virtual void OnDraw(CDC* dc);
    // The line hook: draws one line with its left end at origin (advanced as it draws).
    virtual void DrawLine(CDC* dc, CPoint& origin, const CRect& clip, int line);
    // Draws characters [start, end) of a line in a colour, tabs expanded, selected ones
    // highlighted; origin.x advances by their width.
    void DrawFragment(CDC* dc, CPoint& origin, const CRect& clip, int line, int start, int end, COLORREF colour);
    enum { COLOUR_BACKGROUND, COLOUR_TEXT, COLOUR_SELBACKGROUND, COLOUR_SELTEXT };
    virtual COLORREF GetColour(int index) const;

    // The buffer tells its views of every change.
    virtual void OnTextChanged(CCrystalTextView* source, CPoint start, CPoint oldEnd, CPoint newEnd, int action);

    // Message handlers, for derived views that add to them.
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    void OnTimer(UINT_PTR id);
    void OnLButtonDown(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);
    void OnLButtonDblClk(UINT flags, CPoint p);
    void OnMouseMove(UINT flags, CPoint p);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint p);
    void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    UINT OnGetDlgCode() { return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB; }
    void OnEditCopy();
    void OnEditSelectAll();

protected:
    CPoint Clamp(CPoint p) const;
    void MoveCursor(CPoint to, bool extend);
    CRect Area();
    void Repaint() { if (m_hWnd) Invalidate(FALSE); }
    void RestartCaret();

    CCrystalTextBuffer* m_pTextBuffer = nullptr;
    LOGFONT m_logFont{};
    CFont m_font, m_bold, m_italic, m_boldItalic;
    int m_tabSize = 4;
    int m_topLine = 0, m_scrollX = 0;
    CPoint m_cursor, m_anchor;
    int m_preferredX = -1;
    bool m_focused = false, m_caretOn = false, m_dragging = false;
    bool m_hasArea = false;
    CRect m_area;
    TextColouring m_colouring;
    std::vector<std::vector<TEXTCOLOURSPAN>> m_lineColours;

    DECLARE_MESSAGE_MAP()
};

class CCrystalEditView : public CCrystalTextView {
public:
    // The edit-operation hook: called after typing, deleting and indenting by the user.
    virtual void OnEditOperation(int action, LPCTSTR text) { (void)action, (void)text; }

    // Replaces the selection by a text, as one undo group; the cursor goes after it.
    void ReplaceSelection(const char* text, int length, int action);
    BOOL QueryEditable() const;

    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    void OnEditCut();
    void OnEditPaste();
    void OnEditUndo();
    void OnEditRedo();
    void OnEditDelete();

protected:
    void DeleteAtCursor(bool back);
    void Indent(bool out);

    DECLARE_MESSAGE_MAP()
};
