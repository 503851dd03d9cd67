#pragma once
// The code component's text editor: a window laid over the component's text area for the time of
// one edit, whose view colours every line by the component's language. The component keeps two:
// the in-place editor, and one that never gets a window and paints the source into the schematic
// with the same colours.
//
// Every change in the editor goes to the component, which recompiles and has both recoloured; the
// end of an edit (focus gone elsewhere, a click outside, Esc) goes to the component once, with the
// text the editor started with and the text it ended with.
#include <vector>

#include "platform/gdiplus/gdiplus.h"
#include "platform/mfc/afx.h"
#include "platform/textview/editwnd.h"

class CInstCode;

// A run of equal colour within one line: [start, start + length) in the line's characters.
struct CCodeColourRun {
    int start;
    int length;
    COLORREF colour;  // red in the lowest byte
};

// The editor's view: the colour runs of each line, and the owner told of every change.
class CKVRichEdit : public CEditorTextView {
public:
    explicit CKVRichEdit(CInstCode* owner) : m_pOwner(owner) {}
    void OnTextEdited() override;
    // A line with colour runs is drawn run by run in their colours; others as the base view does.
    void DrawLine(CDC* dc, CPoint& origin, const CRect& clip, int line) override;
    // Rebuilds the colour runs of every line from the text (lower-cased) by the owner's language.
    void RebuildColourSpans();

    std::vector<std::vector<CCodeColourRun>> m_spans;  // one list per line
    CInstCode* m_pOwner;
};

class CCodeEditWnd : public CTextEditWnd {
public:
    explicit CCodeEditWnd(CInstCode* owner);
    ~CCodeEditWnd() override;

    CCrystalEditView& View() override { return m_view; }
    // Loads the text and rebuilds its colours.
    void SetText(const CString& text);
    void RecolourIfEnabled();
    void RebuildColourSpans() { m_view.RebuildColourSpans(); }

    // The in-place editor: a child window of parent at rect (client pixels of the parent) with
    // the control id, shown and focused; false when it cannot be made.
    bool HasWindow() const { return m_hWnd != nullptr; }
    bool Open(const int rect[4], CWnd* parent, UINT controlId, float zoom);
    // Ends an edit: on the first call after an opening, tells the owner (start text, new text,
    // the two flags), then gives up the window.
    void EndEdit(int next, int clickedOutside) override;

    // The colour runs and the characters of every line, as the view shows them.
    const std::vector<std::vector<CCodeColourRun>>& GetLineColours() const { return m_view.m_spans; }
    std::vector<CString> GetLines() const;

    bool m_colouring = true;

private:
    CKVRichEdit m_view;
    CInstCode* m_pOwner;
};
