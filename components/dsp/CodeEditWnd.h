#pragma once
// The code component's text view: the source it shows, the syntax colours of each line, and
// the painting of that text into a drawing surface. The component keeps two: the in-place
// editor and a view that only paints the source into the schematic.
//
// This view has no window of its own yet: Create refuses and HasWindow stays false until the
// window layer gives it one, so the editor does not open; everything else (text, colours,
// painting, the close notification) works without a window.
#include <vector>

#include "platform/gdiplus/gdiplus.h"
#include "platform/mfc/afx.h"
#include "platform/mfc/afxwin.h"

class CInstCode;
class CWnd;

// A run of equal colour within one line: [start, start + length) in the line's characters.
struct CCodeColourRun {
    int start;
    int length;
    COLORREF colour;  // red in the lowest byte
};

class CCodeEditWnd {
public:
    explicit CCodeEditWnd(CInstCode* owner);

    // Loads the text and rebuilds its colours.
    void SetText(const CString& text);
    CString GetText() const { return m_text; }
    void RecolourIfEnabled();
    // Paints the text into the graphics at the top left of rect (left, top, right, bottom in
    // device pixels), clipped to it, with a font height of twice the zoom.
    void DrawToGraphics(Gdiplus::Graphics* g, const int rect[4], float zoom);

    // Window of the in-place editor.
    bool HasWindow() const { return m_hasWindow; }
    // A child window of parent at rect (device pixels); false while the view has no window
    // of its own to make.
    bool Create(const int rect[4], CWnd* parent, UINT controlId);
    void OnSetFocus() { m_startText = m_text; }
    // Ends an edit: on the first call after an opening, tells the owner (start text, new text,
    // the two flags), then gives up the window.
    void EndEdit(BYTE a, BYTE b);

    // Rebuilds the colours of every line from the text (lower-cased) by the owner's language.
    void RebuildColourSpans();
    const std::vector<std::vector<CCodeColourRun>>& GetLineColours() const { return m_lines; }
    const std::vector<CString>& GetLines() const { return m_lineTexts; }

    bool m_colouring = true;

private:
    CInstCode* m_pOwner;
    CString m_text;
    CString m_startText;
    bool m_hasWindow = false;
    bool m_editOpen = false;
    std::vector<CString> m_lineTexts;                  // the text cut at each carriage return
    std::vector<std::vector<CCodeColourRun>> m_lines;  // colour runs of each line
};
