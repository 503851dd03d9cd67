// The text view and the edit view: drawing, colours, caret, selection, keys, mouse and commands.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "platform/textview/textview.h"
#include "platform/x11/windowing.h"

namespace {

const UINT_PTR kCaretTimer = 0x7E02;
const UINT kBlinkMs = 530;
// Pixels between the left edge of the area and column 0. Drawing, TextToClient and ClientToText
// must all count it, or clicks and caret drift from the text.
const int kMargin = 2;

// Reading order, by line and then by character. It is strict, so equal positions are not before
// each other.
bool Before(CPoint a, CPoint b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }
bool IsWordChar(char c) {
    // char may be signed, so bytes from 0x80 up would compare as negative without the cast. From
    // 0xC0 on Windows-1252 holds mostly accented letters, which count as word characters.
    unsigned char u = static_cast<unsigned char>(c);
    return u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0xC0;
}

// Where a position goes when text [start, oldEnd) became [start, newEnd).
CPoint Follow(CPoint p, CPoint start, CPoint oldEnd, CPoint newEnd) {
    if (Before(p, start)) return p;
    if (Before(p, oldEnd)) return start == oldEnd ? p : start;  // inside what was removed
    if (p.y == oldEnd.y) return CPoint(newEnd.x + (p.x - oldEnd.x), newEnd.y);
    return CPoint(p.x, p.y + (newEnd.y - oldEnd.y));
}

LOGFONT DefaultFont() {
    LOGFONT lf{};
    // A negative height asks for the character height without the internal leading, unlike the
    // positive heights that ask for a cell height.
    lf.lfHeight = -13;
    lf.lfWeight = FW_NORMAL;
    strcpy(lf.lfFaceName, "Courier New");
    return lf;
}

}  // namespace

// --- The view ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCrystalTextView, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_KEYDOWN()
    ON_WM_GETDLGCODE()
    ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
    ON_COMMAND(ID_EDIT_SELECT_ALL, OnEditSelectAll)
END_MESSAGE_MAP()

CCrystalTextView::CCrystalTextView() { SetFont(DefaultFont()); }

CCrystalTextView::~CCrystalTextView() {
    DetachFromBuffer();
    if (m_hWnd) DestroyWindow();
}

void CCrystalTextView::AttachToBuffer(CCrystalTextBuffer* buffer) {
    // Detaching clears m_pTextBuffer before LocateTextBuffer is asked. The base version of that
    // hook returns this same member, so a class that does not override it must pass a buffer, or
    // the view stays without one.
    DetachFromBuffer();
    m_pTextBuffer = buffer ? buffer : LocateTextBuffer();
    if (!m_pTextBuffer) return;
    m_pTextBuffer->AddView(this);
    m_cursor = m_anchor = CPoint(0, 0);
    m_topLine = m_scrollX = 0;
    RecolourText();
    Repaint();
}

void CCrystalTextView::DetachFromBuffer() {
    if (m_pTextBuffer) m_pTextBuffer->RemoveView(this);
    m_pTextBuffer = nullptr;
    // The runs are kept by line number of the old text and mean nothing for another buffer.
    m_lineColours.clear();
}

void CCrystalTextView::SetFont(const LOGFONT& lf) {
    // The font asked for is remembered, not the fallback. A caller that compares GetFont with its
    // wanted font therefore finds them equal even when the face was unavailable, and need not set
    // it again.
    m_logFont = lf;
    // The bold and italic variants go too, and GetFont builds them again from the new normal font
    // when they are next wanted.
    for (CFont* f : {&m_font, &m_bold, &m_italic, &m_boldItalic}) f->DeleteObject();
    if (!m_font.CreateFontIndirect(&lf)) {
        LOGFONT fallback = lf;
        strcpy(fallback.lfFaceName, "Courier New");
        m_font.CreateFontIndirect(&fallback);
    }
    Repaint();
}

CFont* CCrystalTextView::GetFont(BOOL bold, BOOL italic) {
    if (!bold && !italic) return &m_font;
    CFont& f = bold && italic ? m_boldItalic : bold ? m_bold : m_italic;
    if (!f.GetSafeHandle()) {
        LOGFONT lf;
        // The variant starts from the font really in use, so after a fallback it has the
        // fallback's face. If it cannot be made, the normal font serves instead.
        m_font.GetLogFont(&lf);
        lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = italic ? 1 : 0;
        if (!f.CreateFontIndirect(&lf)) return &m_font;
    }
    return &f;
}

// At least 1, because GetScreenLines and ClientToText divide by it.
int CCrystalTextView::GetLineHeight() { return std::max(1, kv::wnd::FaceOf(m_font).Height()); }
int CCrystalTextView::GetCharWidth() { return std::max(1, kv::wnd::FaceOf(m_font).aveCharWidth); }

int CCrystalTextView::GetLineCount() const { return m_pTextBuffer ? m_pTextBuffer->GetLineCount() : 0; }
int CCrystalTextView::GetLineLength(int line) const { return m_pTextBuffer ? m_pTextBuffer->GetLineLength(line) : 0; }
LPCTSTR CCrystalTextView::GetLineChars(int line) const {
    return m_pTextBuffer ? m_pTextBuffer->GetLineChars(line) : nullptr;
}

CRect CCrystalTextView::Area() {
    // The geometry of the view asks here for its rectangle, which lets the same code serve a
    // window and a drawing without one.
    if (m_hasArea) return m_area;
    CRect r;
    GetClientRect(r);
    return r;
}

void CCrystalTextView::SetDrawingArea(const RECT* area) {
    m_hasArea = area != nullptr;
    if (area) m_area = *area;
}

// Counts whole lines only: 100 pixels with lines of 16 give 6. A view lower than one line still
// counts as 1, so paging always moves.
int CCrystalTextView::GetScreenLines() { return std::max(1, Area().Height() / GetLineHeight()); }

void CCrystalTextView::ScrollToLine(int line) {
    // The last line may become the top one. With no lines the upper bound is -1, and the outer max
    // turns it into 0.
    line = std::max(0, std::min(line, GetLineCount() - 1));
    if (line == m_topLine) return;
    m_topLine = line;
    Repaint();
}

void CCrystalTextView::ScrollToX(int x) {
    x = std::max(0, x);
    if (x == m_scrollX) return;
    m_scrollX = x;
    Repaint();
}

// Measures from the start of the line, because the width of a tab depends on what precedes it.
// With advances of 8 and a tab size of 4, stops lie every 32 pixels: in "a", tab, "b" the a ends
// at 8, the tab at 32 and the b at 40. The 1e-9 makes an x a hair below a stop count as on it, so
// the tab goes to the next one. Rounding waits until the end, so fractions do not add up.
int CCrystalTextView::CharToX(int line, int ch) {
    const char* chars = GetLineChars(line);
    if (!chars) return 0;
    const kv::wnd::FontFace& f = kv::wnd::FaceOf(m_font);
    double tab = std::max(1.0, double(f.advance[' ']) * m_tabSize), x = 0;
    int n = std::min(ch, GetLineLength(line));
    for (int i = 0; i < n; ++i)
        x = chars[i] == '\t' ? (std::floor(x / tab + 1e-9) + 1) * tab : x + f.advance[static_cast<unsigned char>(chars[i])];
    return int(std::lround(x));
}

CPoint CCrystalTextView::TextToClient(CPoint pos) {
    CRect area = Area();
    return CPoint(area.left + kMargin - m_scrollX + CharToX(pos.y, pos.x),
                  area.top + (pos.y - m_topLine) * GetLineHeight());
}

CPoint CCrystalTextView::ClientToText(CPoint p) {
    int count = GetLineCount();
    if (count <= 0) return CPoint(0, 0);
    CRect area = Area();
    int dy = p.y - area.top, lh = GetLineHeight();
    int line = m_topLine + (dy < 0 ? -1 - (-dy - 1) / lh : dy / lh);
    line = std::max(0, std::min(line, count - 1));
    int x = p.x - area.left - kMargin + m_scrollX;
    int n = GetLineLength(line), prev = 0;
    for (int i = 0; i < n; ++i) {
        int next = CharToX(line, i + 1);
        // The nearer edge of a character wins. With characters 8 wide, x = 3 is left of the middle
        // at 4 and gives 0, while x = 5 gives 1. Beyond the last middle the end of the line is
        // returned.
        if (x < (prev + next) / 2) return CPoint(i, line);
        prev = next;
    }
    return CPoint(n, line);
}

CPoint CCrystalTextView::Clamp(CPoint p) const {
    int count = GetLineCount();
    if (count <= 0) return CPoint(0, 0);
    // The line is settled first, since the column is limited by that line's length. Column 50 on a
    // line of 10 characters becomes 10, the place after the last one.
    int line = std::max(0, std::min(int(p.y), count - 1));
    return CPoint(std::max(0, std::min(int(p.x), GetLineLength(line))), line);
}

void CCrystalTextView::EnsureVisible(CPoint pos) {
    pos = Clamp(pos);
    int screen = GetScreenLines();
    int top = m_topLine;
    // Scrolls up or down only as far as needed: a position below the last whole line becomes that
    // last line.
    if (pos.y < top) top = pos.y;
    if (pos.y >= top + screen) top = pos.y - screen + 1;
    ScrollToLine(top);
    int x = CharToX(pos.y, pos.x), width = std::max(1, Area().Width() - 2 * kMargin);
    int sx = m_scrollX;
    // Sideways the text jumps a quarter width further than needed, so typing at the edge does not
    // scroll with every character. With a width of 200 and no scroll, x = 250 sets 102 and the
    // caret stands at 148. The 2 leaves room for the caret's own width.
    if (x < sx) sx = std::max(0, x - width / 4);
    if (x > sx + width - 2) sx = x - width + 2 + width / 4;
    ScrollToX(sx);
}

void CCrystalTextView::RestartCaret() {
    if (!m_focused || !m_hWnd) return;
    // The caret is shown at once and its timer starts over, so it stays solid while the cursor
    // keeps moving.
    m_caretOn = true;
    SetTimer(kCaretTimer, kBlinkMs);
    Repaint();
}

// With extend the anchor stays and the selection grows or shrinks to the cursor. m_preferredX is
// left alone here: vertical moves need it, and other callers reset it themselves.
void CCrystalTextView::MoveCursor(CPoint to, bool extend) {
    m_cursor = Clamp(to);
    if (!extend) m_anchor = m_cursor;
    EnsureVisible(m_cursor);
    RestartCaret();
    Repaint();
}

void CCrystalTextView::SetCursorPos(const CPoint& pos) {
    // Unlike MoveCursor this does not scroll, so a caller that wants the cursor in view calls
    // EnsureVisible.
    m_cursor = m_anchor = Clamp(pos);
    m_preferredX = -1;
    Repaint();
}

void CCrystalTextView::GetSelection(CPoint& start, CPoint& end) const {
    // The cursor may stand on either side of the anchor, depending on the direction of the
    // selection. Callers get the two in text order, and equal when nothing is selected.
    start = Before(m_cursor, m_anchor) ? m_cursor : m_anchor;
    end = Before(m_cursor, m_anchor) ? m_anchor : m_cursor;
}

void CCrystalTextView::SetSelection(const CPoint& start, const CPoint& end) {
    // The order of the arguments is kept: the cursor goes to end, even when that lies before
    // start.
    m_anchor = Clamp(start);
    m_cursor = Clamp(end);
    m_preferredX = -1;
    Repaint();
}

void CCrystalTextView::SelectAll() {
    int last = GetLineCount() - 1;
    if (last < 0) return;
    SetSelection(CPoint(0, 0), CPoint(GetLineLength(last), last));
}

void CCrystalTextView::GetSelectedText(CString& text) const {
    CPoint a, b;
    GetSelection(a, b);
    if (m_pTextBuffer && a != b)
        m_pTextBuffer->GetText(a.y, a.x, b.y, b.x, text);
    else
        text.Empty();
}

// --- Colours ----------------------------------------------------------------------------------------

void CCrystalTextView::SetColouring(TextColouring colouring) {
    m_colouring = std::move(colouring);
    RecolourText();
}

void CCrystalTextView::RecolourText() {
    m_lineColours.clear();
    if (!m_colouring || !m_pTextBuffer) return;
    CString text;
    m_pTextBuffer->GetText(text);
    std::vector<TEXTCOLOURSPAN> spans;
    m_colouring(text, &spans);
    if (spans.empty()) return;  // no colours: the lines keep the normal text colour
    int count = m_pTextBuffer->GetLineCount(), offset = 0;
    // Once there is a span, every line has an entry, an empty line an empty one. HasLineColours is
    // then true for all lines, and DrawLine uses the runs alone.
    m_lineColours.resize(size_t(count));
    std::vector<COLORREF> colours;
    for (int line = 0; line < count; ++line) {
        int length = m_pTextBuffer->GetLineLength(line);
        colours.assign(size_t(length), 0);
        for (const TEXTCOLOURSPAN& s : spans) {
            // Cuts the span down to this line. In "ab", CR LF, "cde" the second line has offset 4,
            // so a span [1, 6) colours column 1 of the first line and columns 0 and 1 of the
            // second. Spans are applied in order, so the later one wins.
            int from = std::max(s.start, offset), to = std::min(s.end, offset + length);
            for (int i = from; i < to; ++i) colours[size_t(i - offset)] = s.colour;
        }
        std::vector<TEXTCOLOURSPAN>& runs = m_lineColours[size_t(line)];
        // Neighbours of one colour are joined. The runs cover the line without gaps, which
        // DrawLine needs because each fragment begins where the last one left origin.
        for (int i = 0; i < length;) {
            int j = i;
            while (j < length && colours[size_t(j)] == colours[size_t(i)]) ++j;
            runs.push_back(TEXTCOLOURSPAN{i, j, colours[size_t(i)]});
            i = j;
        }
        offset += length + 2;  // the CR LF between lines
    }
}

const std::vector<TEXTCOLOURSPAN>& CCrystalTextView::GetLineColours(int line) const {
    // Gives the returned reference something lasting to point to when a line has no entry. A
    // reference to a real entry holds only until the next recolouring.
    static const std::vector<TEXTCOLOURSPAN> none;
    return HasLineColours(line) ? m_lineColours[size_t(line)] : none;
}

COLORREF CCrystalTextView::GetColour(int index) const {
    switch (index) {
    case COLOUR_BACKGROUND: return GetSysColor(COLOR_WINDOW);
    case COLOUR_SELBACKGROUND: return GetSysColor(COLOR_HIGHLIGHT);
    case COLOUR_SELTEXT: return GetSysColor(COLOR_HIGHLIGHTTEXT);
    default: return GetSysColor(COLOR_WINDOWTEXT);
    }
}

void CCrystalTextView::OnTextChanged(CCrystalTextView*, CPoint start, CPoint oldEnd, CPoint newEnd, int action) {
    // A replaced text has no positions in common with the old one, so cursor and scrolling start
    // again. After other changes, made through this view or another, both ends of the selection
    // stay with the text around them.
    if (action == TEXT_ACTION_SET) {
        m_cursor = m_anchor = CPoint(0, 0);
        m_topLine = m_scrollX = 0;
    } else {
        m_cursor = Clamp(Follow(m_cursor, start, oldEnd, newEnd));
        m_anchor = Clamp(Follow(m_anchor, start, oldEnd, newEnd));
    }
    // Lines may have been removed, leaving the old top line beyond the end.
    m_topLine = std::max(0, std::min(m_topLine, GetLineCount() - 1));
    RecolourText();
    Repaint();
}

// --- Drawing ----------------------------------------------------------------------------------------

void CCrystalTextView::DrawFragment(CDC* dc, CPoint& origin, const CRect& clip, int line, int start, int end,
                                    COLORREF colour) {
    const char* chars = GetLineChars(line);
    int length = GetLineLength(line);
    start = std::max(0, std::min(start, length));
    end = std::max(start, std::min(end, length));
    if (!chars) return;
    // origin.x is where start falls, so this finds where column 0 would be. Pieces are placed by
    // their distance from it, which keeps tab stops right in a fragment that begins in mid-line.
    int lineLeft = origin.x - CharToX(line, start);
    int lh = GetLineHeight();
    CPoint s0, s1;
    GetSelection(s0, s1);
    int selFrom = line < s0.y || line > s1.y ? 0 : line == s0.y ? s0.x : 0;
    int selTo = line < s0.y || line > s1.y ? 0 : line == s1.y ? s1.x : length;
    dc->SelectObject(GetFont());
    int i = start;
    while (i < end) {
        bool sel = i >= selFrom && i < selTo;
        int j = i;
        while (j < end && chars[j] != '\t' && (j >= selFrom && j < selTo) == sel) ++j;
        // A piece ends at a tab or where the selection begins or ends. On a tab j stays at i, so i
        // + 1 is used to give it its width and, when selected, its background.
        int x0 = lineLeft + CharToX(line, i), x1 = lineLeft + CharToX(line, std::max(j, i + 1));
        if (x1 >= clip.left && x0 < clip.right) {
            if (sel) dc->FillSolidRect(x0, origin.y, x1 - x0, lh, GetColour(COLOUR_SELBACKGROUND));
            if (j > i) {
                dc->SetTextColor(sel ? GetColour(COLOUR_SELTEXT) : colour);
                dc->TextOut(x0, origin.y, chars + i, j - i);
            }
        }
        i = j > i ? j : i + 1;  // a tab only moves on
    }
    origin.x = lineLeft + CharToX(line, end);
}

void CCrystalTextView::DrawLine(CDC* dc, CPoint& origin, const CRect& clip, int line) {
    if (HasLineColours(line)) {
        for (const TEXTCOLOURSPAN& run : m_lineColours[size_t(line)])
            DrawFragment(dc, origin, clip, line, run.start, run.end, run.colour);
        return;
    }
    DrawFragment(dc, origin, clip, line, 0, GetLineLength(line), GetColour(COLOUR_TEXT));
}

void CCrystalTextView::OnDraw(CDC* dc) {
    // A view that was never attached gets its buffer from LocateTextBuffer at the first painting.
    if (!m_pTextBuffer) AttachToBuffer();
    CRect area = Area();
    if (area.IsRectEmpty()) return;
    int saved = dc->SaveDC();
    dc->IntersectClipRect(area);
    dc->FillSolidRect(area, GetColour(COLOUR_BACKGROUND));
    dc->SetBkMode(TRANSPARENT);
    int lh = GetLineHeight(), count = GetLineCount();
    CPoint s0, s1;
    GetSelection(s0, s1);
    // Runs on while a line's top is inside the area, so the last line may be drawn in part, cut by
    // the clip set above.
    for (int line = m_topLine, y = area.top; line < count && y < area.bottom; ++line, y += lh) {
        CRect clip(area.left, y, area.right, y + lh);
        CPoint origin(area.left + kMargin - m_scrollX, y);
        DrawLine(dc, origin, clip, line);
        // A selected line break shows as a little block after the line.
        if (s0 != s1 && line >= s0.y && line < s1.y) {
            int x = area.left + kMargin - m_scrollX + CharToX(line, GetLineLength(line));
            dc->FillSolidRect(x, y, std::max(2, GetCharWidth() / 2), lh, GetColour(COLOUR_SELBACKGROUND));
        }
    }
    // The caret belongs to a focused window; a painting into a drawing area never shows it.
    if (m_focused && m_caretOn && m_hWnd && !m_hasArea) {
        CPoint c = TextToClient(m_cursor);
        // The wheel can scroll the cursor's line out of view, and the caret is then left out.
        if (c.y >= area.top && c.y < area.bottom) dc->FillSolidRect(c.x, c.y, 2, lh, GetColour(COLOUR_TEXT));
    }
    dc->SelectObject(static_cast<CFont*>(nullptr));
    dc->RestoreDC(saved);
}

// --- Messages ---------------------------------------------------------------------------------------

void CCrystalTextView::OnPaint() {
    // The paint DC is made even when nothing can be drawn, since it is what tells the window
    // system that the area has been painted.
    CPaintDC dc(this);
    if (dc.GetGraphics()) OnDraw(&dc);
}

void CCrystalTextView::OnSize(UINT, int, int) { Repaint(); }

void CCrystalTextView::OnSetFocus(CWnd*) {
    m_focused = true;
    RestartCaret();
}

void CCrystalTextView::OnKillFocus(CWnd*) {
    m_focused = m_caretOn = false;
    // Without this the timer would go on repainting a view that has no caret to blink.
    KillTimer(kCaretTimer);
    Repaint();
}

void CCrystalTextView::OnTimer(UINT_PTR id) {
    if (id != kCaretTimer) return;
    m_caretOn = m_focused && !m_caretOn;
    Repaint();
}

void CCrystalTextView::OnLButtonDown(UINT flags, CPoint p) {
    HWND h = m_hWnd;
    if (GetFocus() != this) SetFocus();
    // Taking the focus runs the focus handlers of other windows, which may destroy this one. The
    // handle is looked up before any member is touched.
    if (FromHandle(h) != this) return;
    MoveCursor(ClientToText(p), (flags & MK_SHIFT) != 0);
    m_preferredX = -1;
    // The capture lets the drag go on outside the view. Under a CTextEditWnd the parent takes it
    // back and passes the moves on.
    m_dragging = true;
    SetCapture();
}

void CCrystalTextView::OnLButtonUp(UINT, CPoint) {
    if (!m_dragging) return;
    m_dragging = false;
    // Another window may hold the capture by now, and it must not lose it.
    if (GetCapture() == this) ReleaseCapture();
}

void CCrystalTextView::OnMouseMove(UINT flags, CPoint p) {
    // MoveCursor also scrolls, so dragging past an edge brings more text into view with each move.
    if (m_dragging && (flags & MK_LBUTTON)) MoveCursor(ClientToText(p), true);
}

void CCrystalTextView::OnLButtonDblClk(UINT, CPoint p) {
    CPoint at = ClientToText(p);
    const char* chars = GetLineChars(at.y);
    if (!chars) return;
    // Grows both ways from the clicked place. Between two characters that belong to no word both
    // ends stay put and nothing is selected.
    int from = at.x, to = at.x, n = GetLineLength(at.y);
    while (from > 0 && IsWordChar(chars[from - 1])) --from;
    while (to < n && IsWordChar(chars[to])) ++to;
    m_anchor = CPoint(from, at.y);
    MoveCursor(CPoint(to, at.y), true);
}

BOOL CCrystalTextView::OnMouseWheel(UINT, short delta, CPoint) {
    // Whole notches count three lines each, so a delta of 240 gives 6. A delta of 60 comes to 0 by
    // integer division and moves one line in its direction instead.
    int lines = delta / WHEEL_DELTA * 3;
    ScrollToLine(m_topLine - (lines ? lines : (delta > 0 ? 1 : -1)));
    return TRUE;
}

void CCrystalTextView::OnKeyDown(UINT vk, UINT, UINT) {
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    CPoint c = m_cursor;
    int count = GetLineCount();
    if (count <= 0) return;
    auto vertical = [&](int lines) {
        if (m_preferredX < 0) m_preferredX = CharToX(c.y, c.x);
        int line = std::max(0, std::min(int(c.y) + lines, count - 1));
        int keep = m_preferredX;
        // The end of the line is the answer unless the loop finds a character whose middle lies
        // right of the wanted x.
        int n = GetLineLength(line), ch = n;
        for (int i = 0, prev = 0; i < n; ++i) {
            int next = CharToX(line, i + 1);
            if (keep < (prev + next) / 2) {
                ch = i;
                break;
            }
            prev = next;
        }
        MoveCursor(CPoint(ch, line), shift);
        m_preferredX = keep;
    };
    switch (vk) {
    case VK_LEFT:
        // With a selection and neither Shift nor Ctrl, Left only drops the selection and stands at
        // its start; VK_RIGHT stands at its end.
        if (!shift && IsSelection() && !ctrl) {
            CPoint a, b;
            GetSelection(a, b);
            MoveCursor(a, false);
        } else if (ctrl) {
            const char* chars = GetLineChars(c.y);
            // Goes back over what is not a word and then over the word. In "foo  bar" it leads
            // from 8 to 5 and from there to 0.
            int x = c.x;
            if (x == 0 && c.y > 0) {
                MoveCursor(CPoint(GetLineLength(c.y - 1), c.y - 1), shift);
                break;
            }
            while (x > 0 && !IsWordChar(chars[x - 1])) --x;
            while (x > 0 && IsWordChar(chars[x - 1])) --x;
            MoveCursor(CPoint(x, c.y), shift);
        } else if (c.x > 0) {
            MoveCursor(CPoint(c.x - 1, c.y), shift);
        } else if (c.y > 0) {
            MoveCursor(CPoint(GetLineLength(c.y - 1), c.y - 1), shift);
        }
        m_preferredX = -1;
        break;
    case VK_RIGHT:
        if (!shift && IsSelection() && !ctrl) {
            CPoint a, b;
            GetSelection(a, b);
            MoveCursor(b, false);
        } else if (ctrl) {
            const char* chars = GetLineChars(c.y);
            // Goes over the rest of the word and then the gap, to the start of the next word: in
            // "foo  bar" from 0 to 5, then to the end at 8.
            int x = c.x, n = GetLineLength(c.y);
            if (x == n && c.y + 1 < count) {
                MoveCursor(CPoint(0, c.y + 1), shift);
                break;
            }
            while (x < n && IsWordChar(chars[x])) ++x;
            while (x < n && !IsWordChar(chars[x])) ++x;
            MoveCursor(CPoint(x, c.y), shift);
        } else if (c.x < GetLineLength(c.y)) {
            MoveCursor(CPoint(c.x + 1, c.y), shift);
        } else if (c.y + 1 < count) {
            MoveCursor(CPoint(0, c.y + 1), shift);
        }
        m_preferredX = -1;
        break;
    case VK_UP: vertical(-1); break;
    case VK_DOWN: vertical(1); break;
    case VK_PRIOR:
        // Text and cursor move by the same number of lines, so the cursor keeps its height on the
        // screen. With 10 lines shown, top 30 and cursor 35 become 20 and 25.
        ScrollToLine(m_topLine - GetScreenLines());
        vertical(-GetScreenLines());
        break;
    case VK_NEXT:
        ScrollToLine(m_topLine + GetScreenLines());
        vertical(GetScreenLines());
        break;
    case VK_HOME:
        MoveCursor(ctrl ? CPoint(0, 0) : CPoint(0, c.y), shift);
        m_preferredX = -1;
        break;
    case VK_END:
        MoveCursor(ctrl ? CPoint(GetLineLength(count - 1), count - 1) : CPoint(GetLineLength(c.y), c.y), shift);
        m_preferredX = -1;
        break;
    case VK_INSERT:
        // Sent as a command instead of calling OnEditCopy, so a derived class's message map can
        // take it first, as CEditorTextView does.
        if (ctrl) SendMessage(WM_COMMAND, MAKEWPARAM(ID_EDIT_COPY, 1));
        break;
    case 'C':
        if (ctrl) SendMessage(WM_COMMAND, MAKEWPARAM(ID_EDIT_COPY, 1));
        break;
    case 'A':
        if (ctrl) SendMessage(WM_COMMAND, MAKEWPARAM(ID_EDIT_SELECT_ALL, 1));
        break;
    default:
        break;
    }
}

void CCrystalTextView::OnEditCopy() {
    CString text;
    GetSelectedText(text);
    // Copying without a selection leaves the clipboard as it was.
    if (text.IsEmpty()) return;
    // The clipboard holds a C string: a NUL in the text ends it.
    kv::wnd::SetClipboardText(text.GetString());
}

void CCrystalTextView::OnEditSelectAll() { SelectAll(); }

// --- The edit view ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCrystalEditView, CCrystalTextView)
    ON_WM_CHAR()
    ON_WM_KEYDOWN()
    ON_COMMAND(ID_EDIT_CUT, OnEditCut)
    ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
    ON_COMMAND(ID_EDIT_UNDO, OnEditUndo)
    ON_COMMAND(ID_EDIT_REDO, OnEditRedo)
    ON_COMMAND(ID_EDIT_CLEAR, OnEditDelete)
END_MESSAGE_MAP()

BOOL CCrystalEditView::QueryEditable() const { return m_pTextBuffer && !m_pTextBuffer->GetReadOnly(); }

void CCrystalEditView::ReplaceSelection(const char* text, int length, int action) {
    if (!QueryEditable()) return;
    CPoint a, b;
    GetSelection(a, b);
    // Only a single typed character with nothing selected asks to join the previous undo group, so
    // a run of typing is undone at once. A line break comes as two characters and starts its own
    // group.
    bool typing = action == TEXT_ACTION_TYPING && a == b && length == 1 && text[0] != '\r' && text[0] != '\n';
    m_pTextBuffer->BeginUndoGroup(typing);
    // Deleting comes first and leaves the start of the selection where it was, so the new text can
    // go in there. Both steps lie in one group, and one undo brings the old text back.
    if (a != b) m_pTextBuffer->DeleteText(this, a.y, a.x, b.y, b.x, action);
    // These stand as the end position when there is nothing to insert, as for a cut.
    int endLine = a.y, endChar = a.x;
    if (length > 0) m_pTextBuffer->InsertText(this, a.y, a.x, text, length, endLine, endChar, action);
    m_pTextBuffer->FlushUndoGroup(this);
    m_preferredX = -1;
    MoveCursor(CPoint(endChar, endLine), false);
}

// Backspace and Delete: the selection, or the character (or line break) before or after the cursor.
void CCrystalEditView::DeleteAtCursor(bool back) {
    if (!QueryEditable()) return;
    CPoint a, b;
    GetSelection(a, b);
    // With no selection the range is widened by one place. Backspace at (0, 2) after a line of 5
    // characters deletes from (5, 1) to (0, 2), which is the line break and joins the lines. At
    // the very start there is nothing to delete and no undo group is opened.
    if (a == b && back) {
        if (a.x > 0)
            a.x -= 1;
        else if (a.y > 0)
            a = CPoint(GetLineLength(a.y - 1), a.y - 1);
        else
            return;
    } else if (a == b) {
        if (b.x < GetLineLength(b.y))
            b.x += 1;
        else if (b.y + 1 < GetLineCount())
            b = CPoint(0, b.y + 1);
        else
            return;
    }
    m_pTextBuffer->BeginUndoGroup();
    m_pTextBuffer->DeleteText(this, a.y, a.x, b.y, b.x, TEXT_ACTION_DELETE);
    m_pTextBuffer->FlushUndoGroup(this);
    MoveCursor(a, false);
    m_preferredX = -1;
}

// Tab and Shift+Tab over a selection of several lines shift those lines by one tab.
void CCrystalEditView::Indent(bool out) {
    // The caller must have checked QueryEditable, as VK_TAB does. The positions are copied before
    // the edits; their line numbers stay right because only characters within lines change.
    CPoint a, b;
    GetSelection(a, b);
    int last = b.x == 0 && b.y > a.y ? b.y - 1 : b.y;
    m_pTextBuffer->BeginUndoGroup();
    for (int line = a.y; line <= last; ++line) {
        if (!out) {
            int el, ec;
            m_pTextBuffer->InsertText(this, line, 0, "\t", 1, el, ec, TEXT_ACTION_INDENT);
            continue;
        }
        const char* chars = GetLineChars(line);
        int n = GetLineLength(line), cut = 0;
        // Takes off one leading tab, or else as many leading spaces as there are, up to the tab
        // size. With a size of 4, a line with 2 spaces loses 2.
        if (n > 0 && chars[0] == '\t')
            cut = 1;
        else
            while (cut < n && cut < m_tabSize && chars[cut] == ' ') ++cut;
        if (cut) m_pTextBuffer->DeleteText(this, line, 0, line, cut, TEXT_ACTION_INDENT);
    }
    m_pTextBuffer->FlushUndoGroup(this);
    m_anchor = CPoint(0, a.y);
    m_cursor = Clamp(CPoint(b.x == 0 && b.y > a.y ? 0 : GetLineLength(last), b.x == 0 && b.y > a.y ? b.y : last));
    Repaint();
}

void CCrystalEditView::OnChar(UINT ch, UINT, UINT) {
    if (!QueryEditable()) return;
    // Changing the text can run code that destroys the window, so the handle is looked up again
    // before the hook is called.
    HWND h = m_hWnd;
    if (ch == '\b') {
        DeleteAtCursor(true);
        if (FromHandle(h) == this) OnEditOperation(TEXT_ACTION_DELETE, nullptr);
        return;
    }
    if (ch == '\r' || ch == '\n') {
        // A lone CR or LF becomes the pair that joins lines everywhere else in the buffer's text.
        ReplaceSelection("\r\n", 2, TEXT_ACTION_TYPING);
        if (FromHandle(h) == this) OnEditOperation(TEXT_ACTION_TYPING, "\r\n");
        return;
    }
    // Tab falls out here as well, having already been handled in OnKeyDown; otherwise it would be
    // inserted twice.
    if (ch < 0x20 || ch == 0x7F || ch > 0xFF) return;  // control keys come as commands
    char c[2] = {char(ch), 0};
    ReplaceSelection(c, 1, TEXT_ACTION_TYPING);
    if (FromHandle(h) == this) OnEditOperation(TEXT_ACTION_TYPING, c);
}

void CCrystalEditView::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    HWND h = m_hWnd;
    // Goes through the message map of the derived class, so its handlers for cut, paste, undo and
    // redo run instead of these. The 1 marks the command as coming from an accelerator key.
    auto command = [&](UINT id) { SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), 1)); };
    switch (vk) {
    case VK_DELETE:
        if (shift) {
            command(ID_EDIT_CUT);
        } else if (QueryEditable()) {
            DeleteAtCursor(false);
            if (FromHandle(h) == this) OnEditOperation(TEXT_ACTION_DELETE, nullptr);
        }
        return;
    case VK_TAB: {
        // Ctrl+Tab, and Tab in a read-only text, are dropped without reaching the base view.
        if (!QueryEditable() || ctrl) return;
        CPoint a, b;
        GetSelection(a, b);
        // Shift takes indentation off even with the cursor on a single line. Without Shift, a
        // selection within one line is replaced by the tab.
        if (shift || (a.y != b.y)) {
            Indent(shift);
        } else {
            ReplaceSelection("\t", 1, TEXT_ACTION_TYPING);
        }
        if (FromHandle(h) == this) OnEditOperation(TEXT_ACTION_INDENT, "\t");
        return;
    }
    case VK_INSERT:
        // Ctrl+Insert passes on to the base view, which copies.
        if (shift) {
            command(ID_EDIT_PASTE);
            return;
        }
        break;
    case 'X':
        if (ctrl) return command(ID_EDIT_CUT);
        break;
    case 'V':
        if (ctrl) return command(ID_EDIT_PASTE);
        break;
    case 'Z':
        if (ctrl) return command(shift ? ID_EDIT_REDO : ID_EDIT_UNDO);
        break;
    case 'Y':
        if (ctrl) return command(ID_EDIT_REDO);
        break;
    default:
        break;
    }
    CCrystalTextView::OnKeyDown(vk, repeat, flags);
}

void CCrystalEditView::OnEditCut() {
    if (!QueryEditable() || !IsSelection()) return;
    // Copies first, while the selection still exists. A read-only text is not even copied, since
    // the test above returns.
    OnEditCopy();
    ReplaceSelection("", 0, TEXT_ACTION_CUT);
}

void CCrystalEditView::OnEditPaste() {
    CString clip;
    if (!QueryEditable() || !kv::wnd::GetClipboardText(&clip)) return;
    // Clipboard text ends at its first NUL, as a C string does.
    ReplaceSelection(clip.GetString(), int(strnlen(clip.GetString(), size_t(clip.GetLength()))), TEXT_ACTION_PASTE);
}

void CCrystalEditView::OnEditUndo() {
    CPoint at;
    // When there is nothing to undo the cursor stays where it is. OnEditOperation is not called
    // for undo, redo, cut or paste, so a derived view that must hear of them handles the commands.
    if (m_pTextBuffer && m_pTextBuffer->Undo(at)) MoveCursor(at, false);
}

void CCrystalEditView::OnEditRedo() {
    CPoint at;
    if (m_pTextBuffer && m_pTextBuffer->Redo(at)) MoveCursor(at, false);
}

void CCrystalEditView::OnEditDelete() {
    // The clear command removes a selection only, while the Delete key also takes the character
    // after the cursor.
    if (IsSelection()) ReplaceSelection("", 0, TEXT_ACTION_DELETE);
}
