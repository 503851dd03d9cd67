// The edit control: text, lines, caret and selection, keys, mouse, clipboard, undo and painting.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "platform/widgets/controls_p.h"
#include "platform/x11/windowing.h"

namespace {

const UINT_PTR kCaretTimer = 0x7E01;  // the caret's blink; ids of derived classes stay below
const UINT kBlinkMs = 530;
// The limit that EM_LIMITTEXT sets for a wParam of 0; larger explicit limits are cut to it too.
const UINT kNoLimit = 0x7FFFFFFE;

// CR and LF each count alone here; pairing them into one break is the job of Relayout().
bool IsBreak(char c) { return c == '\r' || c == '\n'; }
// Punctuation counts as part of a word, so "a,b" is one word to the word moves and to a double
// click.
bool IsWordChar(char c) { return c != ' ' && c != '\t' && !IsBreak(c); }

}  // namespace

using kv::wnd::FaceOf;
using kv::wnd::FontFace;

// Laying out the still empty text gives one empty line. Other methods index m_lines without
// testing for an empty list, so it must hold a line from the start.
CEdit::CEdit() { Relayout(); }

CEdit::~CEdit() {
    // The window goes here, while this class's handling is still there to take its last messages.
    if (m_hWnd) DestroyWindow();
}

// The window class is registered once, on the first call. CS_DBLCLKS is what makes
// WM_LBUTTONDBLCLK arrive, and word selection by mouse depends on it.
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    static LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursor(nullptr, IDC_IBEAM));
    return CreateEx(0, cls, "", style | WS_CHILD, rect, parent, id);
}

// Read from the window's style on each call, while m_lines keeps the form it had at the last
// Relayout().
bool CEdit::Multi() const { return (GetStyle() & ES_MULTILINE) != 0; }
bool CEdit::ReadOnly() const { return (GetStyle() & ES_READONLY) != 0; }

// --- Lines and geometry ---------------------------------------------------------------------------

void CEdit::Relayout() {
    // Rebuilds the whole line table from m_text. The lines hold offsets, so this must run after
    // each change of m_text and before anything uses m_lines. With ES_MULTILINE, "ab\r\ncd" gives
    // {0, 2, 2} and {4, 2, 0}: start, length without the break, length of the break.
    m_lines.clear();
    int n = int(m_text.size()), start = 0;
    // Without ES_MULTILINE break characters split nothing; they stay inside the one line and count
    // in its length.
    if (Multi()) {
        for (int i = 0; i < n; ++i) {
            if (!IsBreak(m_text[size_t(i)])) continue;
            // CR LF is one break of two characters, a lone CR or LF a break of one. The length is
            // kept per line so that deleting a break takes all of it.
            int eol = (m_text[size_t(i)] == '\r' && i + 1 < n && m_text[size_t(i) + 1] == '\n') ? 2 : 1;
            m_lines.push_back(Line{start, i - start, eol});
            i += eol - 1;
            start = i + 1;
        }
    }
    // The last line is added even when it is empty. So m_lines is never empty, and a text ending
    // in a break has an empty line after it where the caret can stand.
    m_lines.push_back(Line{start, n - start, 0});
}

int CEdit::LineOf(int offset) const {
    // The last line whose start is at or before the offset.
    auto it = std::upper_bound(m_lines.begin(), m_lines.end(), offset,
                               [](int o, const Line& l) { return o < l.start; });
    return std::max(0, int(it - m_lines.begin()) - 1);
}

// Gives the distance in pixels from the line's left edge, before scrolling. An offset inside or
// after the break counts as the end of the line's text, so a break has no width.
double CEdit::XOf(int line, int offset) const {
    const FontFace& f = FaceOf(m_font);
    const Line& l = m_lines[size_t(line)];
    int end = std::min(offset, l.start + l.length);
    // Tab stops stand every eight average character widths. The minimum of 1 keeps the division
    // below from dividing by zero.
    double tab = std::max(1, f.aveCharWidth) * 8.0, x = 0;
    bool multi = Multi();
    for (int i = l.start; i < end; ++i) {
        char c = m_text[size_t(i)];
        // A tab goes to the next stop, never to the one it stands on: with stops every 56 pixels,
        // x = 60 and x = 56 both go to 112. The 1e-9 makes a sum that rounding left just short of
        // a stop count as having reached it.
        if (c == '\t' && multi)
            x = (std::floor(x / tab + 1e-9) + 1) * tab;
        else
            x += f.advance[static_cast<unsigned char>(c)];
    }
    return x;
}

// The inverse of XOf(). Both must advance by the same tab and glyph widths, or a click would put
// the caret beside the character it hit.
int CEdit::OffsetAt(int line, double x) const {
    const FontFace& f = FaceOf(m_font);
    const Line& l = m_lines[size_t(line)];
    double tab = std::max(1, f.aveCharWidth) * 8.0, left = 0;
    bool multi = Multi();
    for (int i = l.start; i < l.start + l.length; ++i) {
        char c = m_text[size_t(i)];
        double right = (c == '\t' && multi) ? (std::floor(left / tab + 1e-9) + 1) * tab
                                            : left + f.advance[static_cast<unsigned char>(c)];
        // The middle of a character decides between its two sides: for one from 10 to 20, x = 14
        // gives the offset before it and x = 15 the offset after it.
        if (x < (left + right) / 2) return i;
        left = right;
    }
    // An x beyond the text gives the line's end, in front of its break, and an empty line gives
    // its start.
    return l.start + l.length;
}

// The text's rectangle: the one EM_SETRECT gave, else the client area within the border, where
// one line of text stands in the middle.
CRect CEdit::Format() const {
    if (m_hasFormat) return CRect(m_format);
    CRect r;
    GetClientRect(r);
    int inset = (GetStyle() & WS_BORDER) ? 2 : 0;
    r.DeflateRect(inset + 1, inset);
    if (!Multi()) {
        int spare = r.Height() - LineHeight();
        // With a height of 30 and a line height of 16, spare is 14: the top moves down 7 and the
        // rectangle becomes 16 high. If the line doesn't fit, the rectangle stays as it is.
        if (spare > 0) r.top += spare / 2, r.bottom = r.top + LineHeight();
    } else if (GetStyle() & WS_BORDER) {
        r.top += 1;
    }
    return r;
}

// At least 1, because callers divide by it.
int CEdit::LineHeight() const { return std::max(1, FaceOf(m_font).Height()); }

// Counts whole lines only, and at least one, so that ScrollToCaret() and the page keys have a
// usable step even in a very low control.
int CEdit::VisibleLines() const { return std::max(1, Format().Height() / LineHeight()); }

// Takes client coordinates and accepts points outside the text, which a drag under capture
// delivers; they go to the nearest line and the nearest end of it.
int CEdit::OffsetAtPoint(CPoint p) const {
    CRect fr = Format();
    int line = 0;
    if (m_lines.size() > 1) {
        int dy = p.y - fr.top;
        line = m_topLine + (dy < 0 ? -1 - (-dy - 1) / LineHeight() : dy / LineHeight());
        line = std::max(0, std::min(line, int(m_lines.size()) - 1));
    }
    return OffsetAt(line, p.x - fr.left + m_xScroll);
}

// Changes the scroll position only if the caret is out of view. It reads m_lines and m_caret, so
// both must be up to date.
void CEdit::ScrollToCaret() {
    CRect fr = Format();
    int line = LineOf(m_caret);
    double x = XOf(line, m_caret), width = std::max(1, fr.Width());
    double old = m_xScroll;
    int oldTop = m_topLine;
    if (x < m_xScroll) m_xScroll = std::max(0.0, x - width / 4);
    // A quarter of the width is added so that the next few characters need no new scroll. With
    // width 100, no scroll and the caret at 120, m_xScroll becomes 46 and the caret stands at 74.
    if (x > m_xScroll + width - 1) m_xScroll = x - width + 1 + width / 4;
    // Whole pixels only, so that text keeps the same rounding wherever it is scrolled.
    m_xScroll = std::max(0.0, std::floor(m_xScroll));
    if (Multi()) {
        int visible = VisibleLines();
        if (line < m_topLine) m_topLine = line;
        if (line >= m_topLine + visible) m_topLine = line - visible + 1;
        m_topLine = std::max(0, std::min(m_topLine, int(m_lines.size()) - 1));
    }
    if (old != m_xScroll || oldTop != m_topLine) Redraw();
}

// --- Changes --------------------------------------------------------------------------------------

void CEdit::Notify(UINT code) { kv::wnd::NotifyParent(this, code); }

// Typing, deleting, cutting, pasting and EM_REPLACESEL all change the text here; DoUndo() and
// WM_SETTEXT write m_text themselves. The range is clamped to the text, and the result is false if
// nothing was changed. With user set, the length limit holds and the parent hears EN_MAXTEXT when
// text is cut short.
bool CEdit::Replace(int from, int to, std::string text, bool user, bool undoable, bool typing) {
    int n = int(m_text.size());
    from = std::max(0, std::min(from, n));
    to = std::max(from, std::min(to, n));
    if (user) {
        // The replaced characters make room for new ones: 10 characters with 4 replaced under a
        // limit of 12 leave room for 6. The comparison first keeps the unsigned subtraction from
        // wrapping when the text is already longer than the limit.
        size_t room = m_limit > size_t(n - (to - from)) ? m_limit - size_t(n - (to - from)) : 0;
        if (text.size() > room) {
            text.resize(room);
            // The parent may destroy this control while it handles a notification. The handle is
            // kept in a local, and if it no longer leads to this object, the method returns
            // without touching a member.
            HWND h = m_hWnd;
            Notify(EN_MAXTEXT);
            if (CWnd::FromHandle(h) != this) return false;
            // With no room left, a selection is still deleted; only an edit that neither removes
            // nor inserts ends here.
            if (text.empty() && from == to) return false;
        }
    }
    if (from == to && text.empty()) return false;
    if (undoable) {
        // While a typing run goes on, the snapshot from before its first character is kept, so one
        // undo takes back the whole run instead of one character.
        if (!(typing && m_typingRun)) m_undo = Snapshot{m_text, m_anchor, m_caret};
        m_canUndo = true;
    }
    m_typingRun = typing;
    m_text.replace(size_t(from), size_t(to - from), text);
    // The caret lands after the new text and the selection collapses there.
    m_anchor = m_caret = from + int(text.size());
    m_modified = true;
    m_preferredX = -1;
    // The lines must be rebuilt before EN_UPDATE goes out, since its handler may ask for lines or
    // positions.
    Relayout();
    HWND h = m_hWnd;
    // EN_UPDATE goes out before the new text is drawn and EN_CHANGE after the redraw request. No
    // member is used after EN_CHANGE, so that one needs no check of the handle.
    Notify(EN_UPDATE);
    if (CWnd::FromHandle(h) != this) return true;
    ScrollToCaret();
    ShowCaret(true);
    Redraw();
    Notify(EN_CHANGE);
    return true;
}

// With extend the anchor stays and the selection grows or shrinks; without it the anchor follows.
// Offsets outside the text are clamped, which MoveCaret() relies on. m_preferredX is left alone:
// the callers decide whether the column is kept.
void CEdit::SetCaret(int offset, bool extend) {
    offset = std::max(0, std::min(offset, int(m_text.size())));
    int line = LineOf(offset);
    // Never inside a line break.
    const Line& l = m_lines[size_t(line)];
    // In "ab\r\ncd" offset 3, between CR and LF, becomes 2.
    if (offset > l.start + l.length) offset = l.start + l.length;
    if (offset == m_caret && (extend || m_anchor == m_caret)) return;
    m_caret = offset;
    if (!extend) m_anchor = offset;
    // A real caret move ends the typing run, so what is typed next gets an undo step of its own.
    // The early return above leaves the run going.
    m_typingRun = false;
    ScrollToCaret();
    ShowCaret(true);
    Redraw();
}

// Skips the blanks to the left, then the word before them: in "ab cd" offset 5 gives 3, and 3
// gives 0.
int CEdit::WordLeft(int offset) const {
    int i = offset;
    while (i > 0 && !IsWordChar(m_text[size_t(i - 1)]) && !IsBreak(m_text[size_t(i - 1)])) --i;
    if (i > 0 && IsBreak(m_text[size_t(i - 1)])) return m_lines[size_t(LineOf(std::max(0, i - 1)))].start == i ? i - 1 : i;
    while (i > 0 && IsWordChar(m_text[size_t(i - 1)])) --i;
    return i;
}

// Skips the rest of the word, then the blanks after it, so it stops at the start of the next word:
// in "ab  cd" offset 0 gives 4. Neither loop crosses a break; one standing right at the offset
// leads to the start of the next line.
int CEdit::WordRight(int offset) const {
    int n = int(m_text.size()), i = offset;
    if (i < n && IsBreak(m_text[size_t(i)])) {
        int line = LineOf(i);
        return line + 1 < int(m_lines.size()) ? m_lines[size_t(line) + 1].start : n;
    }
    while (i < n && IsWordChar(m_text[size_t(i)])) ++i;
    while (i < n && (m_text[size_t(i)] == ' ' || m_text[size_t(i)] == '\t')) ++i;
    return i;
}

// Each key only works out a target; SetCaret() clamps it and applies it, with extend keeping the
// anchor.
void CEdit::MoveCaret(UINT vk, bool extend, bool word) {
    int line = LineOf(m_caret);
    const Line& l = m_lines[size_t(line)];
    int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
    // The column that vertical moves aim for, or -1 if none is set. It lets the caret pass through
    // a short line and come back to its old column on a longer one.
    double keepX = m_preferredX;
    int target = m_caret;
    switch (vk) {
    case VK_LEFT:
        if (!extend && sel0 != sel1 && !word) {
            // Without Shift an arrow key first collapses the selection to the edge on its side,
            // and the caret goes no further.
            target = sel0;
        } else if (word) {
            target = WordLeft(m_caret);
        } else if (m_caret == l.start && line > 0) {
            const Line& p = m_lines[size_t(line) - 1];
            target = p.start + p.length;
        } else {
            // At offset 0 this gives -1, which SetCaret() clamps back to 0.
            target = m_caret - 1;
        }
        break;
    case VK_RIGHT:
        if (!extend && sel0 != sel1 && !word) {
            target = sel1;
        } else if (word) {
            target = WordRight(m_caret);
        } else if (m_caret == l.start + l.length && line + 1 < int(m_lines.size())) {
            // The whole break must be crossed at once. One step on would land between CR and LF,
            // SetCaret() would pull it back, and the caret would stick at the line's end.
            target = m_lines[size_t(line) + 1].start;
        } else {
            target = m_caret + 1;
        }
        break;
    case VK_HOME:
        target = word ? 0 : l.start;
        break;
    case VK_END:
        target = word ? int(m_text.size()) : l.start + l.length;
        break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        if (!Multi()) return;
        // A page is one line less than what is visible, so one line of the old page stays in view.
        int step = (vk == VK_UP || vk == VK_DOWN) ? 1 : std::max(1, VisibleLines() - 1);
        int to = line + ((vk == VK_UP || vk == VK_PRIOR) ? -step : step);
        to = std::max(0, std::min(to, int(m_lines.size()) - 1));
        if (keepX < 0) keepX = XOf(line, m_caret);
        if (vk == VK_PRIOR || vk == VK_NEXT) {
            // The view moves by as many lines as the caret, which keeps the caret on its row.
            // SetCaret() then scrolls again if the clamping put it out of view.
            m_topLine = std::max(0, std::min(m_topLine + (to - line), int(m_lines.size()) - 1));
            Redraw();
        }
        target = OffsetAt(to, keepX);
        SetCaret(target, extend);
        // The aim is stored, not the x actually reached, so a short line doesn't shorten it for
        // the next vertical move.
        m_preferredX = keepX;
        return;
    }
    default:
        return;
    }
    SetCaret(target, extend);
    m_preferredX = -1;
}

void CEdit::Backspace() {
    int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
    if (sel0 != sel1) {
        Replace(sel0, sel1, "", true, true, false);
        return;
    }
    if (m_caret == 0) return;
    int line = LineOf(m_caret);
    int from = m_caret - 1;
    // At the start of a line the whole break before it goes: in "ab\r\ncd" with the caret at 4,
    // the range is 2 to 4. Removing one character would leave a lone CR, which still breaks the
    // line.
    if (m_caret == m_lines[size_t(line)].start && line > 0) from = m_caret - m_lines[size_t(line) - 1].eol;
    Replace(from, m_caret, "", true, true, false);
}

void CEdit::DeleteForward() {
    int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
    if (sel0 != sel1) {
        Replace(sel0, sel1, "", true, true, false);
        return;
    }
    if (m_caret >= int(m_text.size())) return;
    const Line& l = m_lines[size_t(LineOf(m_caret))];
    // At the end of a line its break is deleted whole, as in Backspace(); elsewhere one character
    // goes.
    int to = m_caret == l.start + l.length && l.eol ? m_caret + l.eol : m_caret + 1;
    Replace(m_caret, to, "", true, true, false);
}

void CEdit::CopySelection() {
    int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
    // Without a selection the clipboard keeps what it has.
    if (sel0 == sel1) return;
    kv::wnd::SetClipboardText(m_text.substr(size_t(sel0), size_t(sel1 - sel0)).c_str());
}

void CEdit::PasteClipboard() {
    CString clip;
    if (!kv::wnd::GetClipboardText(&clip)) return;
    // Clipboard text ends at a NUL, as a C string does.
    std::string text(clip.GetString(), strnlen(clip.GetString(), size_t(clip.GetLength())));
    // A control of one line takes only the text in front of the first break.
    if (!Multi()) {
        size_t br = text.find_first_of("\r\n");
        if (br != std::string::npos) text.resize(br);
    } else {
        // Lines from other programs end in LF: this control's lines end in CR LF.
        std::string fixed;
        fixed.reserve(text.size() + text.size() / 16);
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\r' || c == '\n') {
                fixed += "\r\n";
                // The LF of a pair is skipped, or CR LF would become two breaks. A lone CR or a
                // lone LF becomes one CR LF.
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                fixed += c;
            }
        }
        text.swap(fixed);
    }
    int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
    // The length limit is applied after the conversion, so each break counts as two characters.
    Replace(sel0, sel1, text, true, true, false);
}

// Swaps the present text with the snapshot. m_canUndo stays true, so a second undo brings back
// what the first one took away.
void CEdit::DoUndo() {
    if (!m_canUndo) return;
    Snapshot old = m_undo;
    m_undo = Snapshot{m_text, m_anchor, m_caret};
    m_text = old.text;
    // The next typed character must take a new snapshot instead of joining a run from before the
    // undo.
    m_typingRun = false;
    Relayout();
    int n = int(m_text.size());
    m_anchor = std::min(old.anchor, n);
    m_caret = std::min(old.caret, n);
    m_modified = true;
    m_preferredX = -1;
    HWND h = m_hWnd;
    Notify(EN_UPDATE);
    if (CWnd::FromHandle(h) != this) return;
    ScrollToCaret();
    Redraw();
    Notify(EN_CHANGE);
}

void CEdit::InsertTyped(char c) {
    if (ReadOnly()) return;
    int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
    std::string text = c == '\r' ? std::string("\r\n") : std::string(1, c);
    // Only a plain character typed without a selection may join a typing run. Enter, or typing
    // over a selection, is an undo step of its own and ends the run before it.
    Replace(sel0, sel1, text, true, true, sel0 == sel1 && c != '\r');
}

// --- Input ----------------------------------------------------------------------------------------

LRESULT CEdit::OnChar(UINT ch) {
    // The Ctrl shortcuts arrive here as control characters. Read-only blocks those that change
    // text, while selecting all and copying still work.
    bool ro = ReadOnly();
    switch (ch) {
    case 0x01:  // Ctrl+A
        SetSel(0, -1);
        return 0;
    case 0x03:  // Ctrl+C
        CopySelection();
        return 0;
    case 0x16:  // Ctrl+V
        if (!ro) PasteClipboard();
        return 0;
    case 0x18:  // Ctrl+X
        if (!ro) {
            CopySelection();
            int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
            Replace(sel0, sel1, "", true, true, false);
        }
        return 0;
    case 0x1A:  // Ctrl+Z
        if (!ro) DoUndo();
        return 0;
    case '\b':
        if (!ro) Backspace();
        return 0;
    case '\r':
    case '\n':
        // CR and LF are treated alike, and InsertTyped() turns either into CR LF.
        if (Multi()) InsertTyped('\r');
        return 0;
    case '\t':
        if (Multi()) InsertTyped('\t');
        return 0;
    default:
        // One byte per character. Other control characters and 0x7F, which Ctrl+Backspace sends,
        // are dropped; InsertTyped() does the read-only test.
        if (ch >= 0x20 && ch <= 0xFF && ch != 0x7F) InsertTyped(char(ch));
        return 0;
    }
}

LRESULT CEdit::OnKeyDown(UINT vk) {
    // Handles the keys that produce no character; the rest come through OnChar(). The high bit of
    // GetKeyState() says that the key is down.
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
        MoveCaret(vk, shift, ctrl);
        break;
    case VK_DELETE:
        if (ReadOnly()) break;
        if (shift) {
            // Shift+Delete cuts. The copy must come first, because Replace() collapses the
            // selection.
            CopySelection();
            int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
            Replace(sel0, sel1, "", true, true, false);
        } else {
            DeleteForward();
        }
        break;
    case VK_INSERT:
        if (ctrl)
            CopySelection();
        else if (shift && !ReadOnly())
            PasteClipboard();
        break;
    default:
        break;
    }
    return 0;
}

// --- Selection and the EM_ calls ------------------------------------------------------------------

void CEdit::GetSel(int& start, int& end) const {
    // Takes the offsets through the pointers, which carry them whole; the packed result stops at
    // 65535 for each.
    DWORD a = 0, b = 0;
    const_cast<CEdit*>(this)->SendMessage(EM_GETSEL, WPARAM(&a), LPARAM(&b));
    start = int(a), end = int(b);
}

DWORD CEdit::GetSel() const { return DWORD(const_cast<CEdit*>(this)->SendMessage(EM_GETSEL)); }
void CEdit::SetSel(int start, int end, BOOL noScroll) { SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end)), (void)noScroll; }
// The casts to short extend the sign, so a half of 0xFFFF becomes -1: 0xFFFF0000 means start 0 and
// end -1, which selects everything.
void CEdit::SetSel(DWORD selection, BOOL noScroll) { SetSel(short(LOWORD(selection)), short(HIWORD(selection)), noScroll); }
void CEdit::ReplaceSel(LPCTSTR text, BOOL canUndo) { SendMessage(EM_REPLACESEL, WPARAM(canUndo), LPARAM(text)); }
void CEdit::SetLimitText(UINT chars) { SendMessage(EM_LIMITTEXT, WPARAM(chars)); }
UINT CEdit::GetLimitText() const { return UINT(const_cast<CEdit*>(this)->SendMessage(EM_GETLIMITTEXT)); }
void CEdit::SetRect(LPCRECT rect) { SendMessage(EM_SETRECT, 0, LPARAM(rect)); }
void CEdit::SetRectNP(LPCRECT rect) { SendMessage(EM_SETRECTNP, 0, LPARAM(rect)); }
void CEdit::GetRect(LPRECT rect) const { const_cast<CEdit*>(this)->SendMessage(EM_GETRECT, 0, LPARAM(rect)); }
BOOL CEdit::CanUndo() const { return BOOL(const_cast<CEdit*>(this)->SendMessage(EM_CANUNDO)); }
void CEdit::EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
BOOL CEdit::GetModify() const { return BOOL(const_cast<CEdit*>(this)->SendMessage(EM_GETMODIFY)); }
void CEdit::SetModify(BOOL modified) { SendMessage(EM_SETMODIFY, WPARAM(modified)); }
BOOL CEdit::SetReadOnly(BOOL readOnly) { return BOOL(SendMessage(EM_SETREADONLY, WPARAM(readOnly))); }
int CEdit::GetLineCount() const { return int(const_cast<CEdit*>(this)->SendMessage(EM_GETLINECOUNT)); }
int CEdit::LineIndex(int line) const { return int(const_cast<CEdit*>(this)->SendMessage(EM_LINEINDEX, WPARAM(line))); }
int CEdit::LineLength(int ch) const { return int(const_cast<CEdit*>(this)->SendMessage(EM_LINELENGTH, WPARAM(ch))); }
int CEdit::LineFromChar(int ch) const { return int(const_cast<CEdit*>(this)->SendMessage(EM_LINEFROMCHAR, WPARAM(ch))); }
int CEdit::GetFirstVisibleLine() const { return int(const_cast<CEdit*>(this)->SendMessage(EM_GETFIRSTVISIBLELINE)); }
// The message takes characters in wParam and lines in lParam, the reverse of the order here.
void CEdit::LineScroll(int lines, int chars) { SendMessage(EM_LINESCROLL, WPARAM(chars), LPARAM(lines)); }

int CEdit::GetLine(int line, LPTSTR buffer, int maxLength) const {
    if (!buffer || maxLength < 1) return 0;
    *reinterpret_cast<WORD*>(buffer) = WORD(std::min(maxLength, 0xFFFF));
    if (maxLength < 2) buffer[1] = 0;
    return int(const_cast<CEdit*>(this)->SendMessage(EM_GETLINE, WPARAM(line), LPARAM(buffer)));
}

CPoint CEdit::PosFromChar(UINT ch) const {
    LRESULT r = const_cast<CEdit*>(this)->SendMessage(EM_POSFROMCHAR, WPARAM(ch));
    // The casts to short keep the sign: a character scrolled out to the left or above has negative
    // coordinates.
    return CPoint(short(LOWORD(r)), short(HIWORD(r)));
}

int CEdit::CharFromPos(CPoint pt) const {
    // The result is packed, with the character offset in the low word and the line in the high
    // word.
    return int(const_cast<CEdit*>(this)->SendMessage(EM_CHARFROMPOS, 0, MAKELPARAM(WORD(pt.x), WORD(pt.y))));
}

// --- Painting -------------------------------------------------------------------------------------

void CEdit::ShowCaret(bool restart) {
    if (!m_focused) return;
    m_caretOn = true;
    // Setting the timer again restarts its interval, so the caret stays lit for a full period
    // after each move instead of vanishing while it travels.
    if (restart) SetTimer(kCaretTimer, kBlinkMs);
}

void CEdit::Paint() {
    bool enabled = IsWindowEnabled() != FALSE;
    // A read-only or disabled control asks for the colours of static text instead of those of an
    // edit field.
    kv::wnd::ControlPaint paint(this, (ReadOnly() || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    if (!paint) return;
    CPaintDC& dc = paint.dc;
    const CRect& client = paint.client;
    COLORREF back = paint.back;
    COLORREF ink = enabled ? dc.GetTextColor() : GetSysColor(COLOR_GRAYTEXT);
    dc.FillSolidRect(client, back);
    if (GetStyle() & WS_BORDER) {
        CBrush frame(RGB(122, 122, 122));
        dc.FrameRect(client, &frame);
    }
    CRect fr = Format();
    dc.SaveDC();
    dc.IntersectClipRect(fr);
    CFont* font = CFont::FromHandle(m_font);
    dc.SelectObject(font);
    const FontFace& f = FaceOf(m_font);
    int lh = LineHeight();
    int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
    // Without the focus the selection is hidden unless ES_NOHIDESEL is set.
    bool showSel = sel0 != sel1 && (m_focused || (GetStyle() & ES_NOHIDESEL));
    bool multi = Multi();
    int first = multi ? m_topLine : 0;
    // Goes beyond the whole lines so that one cut off at the bottom is drawn too; the clip
    // rectangle trims it.
    int last = std::min(int(m_lines.size()) - 1, first + fr.Height() / lh + 1);
    dc.SetBkMode(TRANSPARENT);
    for (int li = first; li <= last; ++li) {
        const Line& l = m_lines[size_t(li)];
        int y = fr.top + (li - first) * lh;
        double x0 = fr.left - m_xScroll;
        // Selection band, with the line break shown selected as a little extra.
        if (showSel && sel1 > l.start && sel0 <= l.start + l.length + l.eol - (l.eol ? 1 : 0)) {
            // The selection is cut to this line's own text. On an empty line a and b are equal,
            // and only the extra width for the break shows that it is selected.
            int a = std::max(sel0, l.start), b = std::min(sel1, l.start + l.length);
            double xa = x0 + XOf(li, a), xb = x0 + XOf(li, b);
            if (sel1 > l.start + l.length && l.eol) xb += std::max(2, f.aveCharWidth / 2);
            // The left edge is rounded down and the right edge up, so the band covers characters
            // that end between two pixels.
            dc.FillSolidRect(int(std::floor(xa)), y, int(std::ceil(xb) - std::floor(xa)), lh,
                             GetSysColor(COLOR_HIGHLIGHT));
        }
        // Runs of text between tabs, each in its colour.
        int i = l.start, end = l.start + l.length;
        while (i < end) {
            int j = i;
            // The first character settles the run's colour; the run ends at a tab or where the
            // selection starts or ends.
            bool inSel = showSel && i >= sel0 && i < sel1;
            while (j < end && !(multi && m_text[size_t(j)] == '\t') && (showSel && j >= sel0 && j < sel1) == inSel) ++j;
            // Nothing is drawn for a tab. Its width comes back through XOf() when the next run is
            // placed.
            if (j == i) {  // a tab
                ++i;
                continue;
            }
            dc.SetTextColor(inSel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
            // Each run is measured from the start of the line, so rounding errors don't add up
            // from run to run.
            double x = x0 + XOf(li, i);
            dc.TextOut(int(std::floor(x + 0.5)), y, m_text.data() + i, j - i);
            i = j;
        }
    }
    if (m_focused && m_caretOn) {
        int li = LineOf(m_caret);
        if (!multi || (li >= first && li <= last)) {
            int x = int(std::floor(fr.left - m_xScroll + XOf(li, m_caret) + 0.5));
            int y = fr.top + (li - first) * lh;
            // At the right edge the caret is pulled one pixel in, where the clip would otherwise
            // hide it.
            dc.FillSolidRect(std::min(x, int(fr.right) - 1), y, 1, std::min(lh, f.Height()), ink);
        }
    }
    dc.SelectObject(static_cast<CFont*>(nullptr));
    dc.RestoreDC(-1);
}

// --- The window procedure -------------------------------------------------------------------------

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
    case WM_CREATE:
        // The constructor laid out the text before this window and its style existed, so it is
        // done again here.
        Relayout();
        m_anchor = m_caret = 0;
        m_xScroll = 0, m_topLine = 0;
        m_hasFormat = false;
        m_focused = m_caretOn = m_dragging = false;
        m_canUndo = m_typingRun = m_modified = false;
        if (const CREATESTRUCT* cs = reinterpret_cast<const CREATESTRUCT*>(lp))
            if (cs->lpszName) {
                // The first text comes without EN_UPDATE or EN_CHANGE, since it is no change to an
                // existing text.
                m_text = cs->lpszName;
                Relayout();
            }
        return 0;
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lp);
        // Bypasses Replace(): the length limit doesn't apply, the undo state is dropped, and the
        // text counts as unmodified. A null pointer empties the control.
        m_text = text ? text : "";
        Relayout();
        m_anchor = m_caret = 0;
        m_xScroll = 0, m_topLine = 0;
        m_canUndo = m_typingRun = m_modified = false;
        HWND h = m_hWnd;
        Notify(EN_UPDATE);
        if (CWnd::FromHandle(h) != this) return TRUE;
        Redraw();
        Notify(EN_CHANGE);
        return TRUE;
    }
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lp);
        int size = int(wp);
        if (!buffer || size <= 0) return 0;
        // The size includes the NUL: "abcdef" with a size of 5 gives "abcd" and returns 4.
        int n = std::min(int(m_text.size()), size - 1);
        memcpy(buffer, m_text.data(), size_t(n));
        buffer[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(m_text.size());
    case WM_GETDLGCODE:
        // With several lines, Enter and Tab are text, so the control claims all keys before a
        // dialog can use them to move or close.
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (Multi() ? UINT(DLGC_WANTALLKEYS) : 0u);
    case WM_SIZE:
        // A rectangle set by EM_SETRECT doesn't follow the window's size, so nothing has to
        // scroll.
        if (m_hasFormat) return 0;
        ScrollToCaret();
        Redraw();
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SETFOCUS: {
        m_focused = true;
        ShowCaret(true);
        Redraw();
        Notify(EN_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS:
        m_focused = m_caretOn = false;
        KillTimer(kCaretTimer);
        Redraw();
        Notify(EN_KILLFOCUS);
        return 0;
    case WM_TIMER:
        if (wp != kCaretTimer) return 0;
        // Without the focus the result is false, so a tick still waiting after WM_KILLFOCUS can't
        // light the caret again.
        m_caretOn = !m_caretOn && m_focused;
        Redraw();
        return 0;
    case WM_CHAR:
        return OnChar(UINT(wp));
    case WM_KEYDOWN:
        return OnKeyDown(UINT(wp));
    case WM_LBUTTONDOWN: {
        // If the focus isn't taken, the press neither moves the caret nor starts a drag.
        if (!kv::wnd::TakeFocus(this)) return 0;
        CPoint p(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        SetCaret(OffsetAtPoint(p), (wp & MK_SHIFT) != 0);
        m_preferredX = -1;
        m_dragging = true;
        // Capture keeps the moves and the release coming when the pointer leaves the control, so a
        // selection can be dragged past its edges.
        SetCapture();
        return 0;
    }
    case WM_MOUSEMOVE:
        if (m_dragging && (wp & MK_LBUTTON)) SetCaret(OffsetAtPoint(CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))), true);
        return 0;
    case WM_LBUTTONUP:
        if (m_dragging) {
            // Cleared before the capture is released, because the release itself brings
            // WM_CAPTURECHANGED.
            m_dragging = false;
            if (GetCapture() == this) ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK: {
        int at = OffsetAtPoint(CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
        // The word is widened to both sides and takes the spaces after it: a double click on the
        // "a" of "ab cd" selects 0 to 3. The first SetCaret() sets the anchor, the second extends
        // from it.
        int from = at, to = at, n = int(m_text.size());
        while (from > 0 && IsWordChar(m_text[size_t(from - 1)])) --from;
        while (to < n && IsWordChar(m_text[size_t(to)])) ++to;
        while (to < n && m_text[size_t(to)] == ' ') ++to;
        SetCaret(from, false);
        SetCaret(to, true);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Capture can be lost without a button release; the drag must end then too.
        m_dragging = false;
        return 0;
    case WM_MOUSEWHEEL:
        // Several lines scroll three lines a notch; one line leaves the wheel to its parent.
        if (!Multi()) return CWnd::DefWindowProc(message, wp, lp);
        m_topLine = std::max(0, std::min(m_topLine - short(HIWORD(wp)) / WHEEL_DELTA * 3, int(m_lines.size()) - 1));
        Redraw();
        return TRUE;
    case WM_CUT:
        if (!ReadOnly()) {
            CopySelection();
            int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
            Replace(sel0, sel1, "", true, true, false);
        }
        return 0;
    case WM_COPY:
        CopySelection();
        return 0;
    case WM_PASTE:
        if (!ReadOnly()) PasteClipboard();
        return 0;
    case WM_CLEAR:
        if (!ReadOnly()) {
            int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
            Replace(sel0, sel1, "", true, true, false);
        }
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        // The result tells the sender whether there was anything to undo.
        if (!m_canUndo) return FALSE;
        DoUndo();
        return TRUE;
    case EM_CANUNDO:
        return m_canUndo;
    case EM_EMPTYUNDOBUFFER:
        m_canUndo = m_typingRun = false;
        return 0;
    case EM_GETSEL: {
        int a = std::min(m_anchor, m_caret), b = std::max(m_anchor, m_caret);
        // The pointers are optional and get the full offsets; each half of the packed result is
        // capped at 65535.
        if (wp) *reinterpret_cast<DWORD*>(wp) = DWORD(a);
        if (lp) *reinterpret_cast<DWORD*>(lp) = DWORD(b);
        return LRESULT(MAKELPARAM(WORD(std::min(a, 0xFFFF)), WORD(std::min(b, 0xFFFF))));
    }
    case EM_SETSEL: {
        int n = int(m_text.size());
        int start = int(wp), end = int(lp);
        // A start of -1 drops the selection and leaves the caret in place.
        if (start == -1) {
            SetCaret(m_caret, false);
            return 0;
        }
        if (start < 0 || start > n) start = n;
        // Other negative values and offsets past the end mean the end of the text, so 0 and -1
        // select everything. The start becomes the anchor and the end the caret, even if the start
        // is the larger.
        if (end < 0 || end > n) end = n;
        m_anchor = start;
        m_caret = end;
        m_typingRun = false;
        m_preferredX = -1;
        ScrollToCaret();
        ShowCaret(true);
        Redraw();
        return 0;
    }
    case EM_REPLACESEL: {
        if (ReadOnly()) return 0;
        const char* text = reinterpret_cast<const char*>(lp);
        int sel0 = std::min(m_anchor, m_caret), sel1 = std::max(m_anchor, m_caret);
        // The wParam decides whether this can be undone. The length limit applies as it does to
        // typing.
        Replace(sel0, sel1, text ? text : "", true, wp != 0, false);
        return 0;
    }
    case EM_LIMITTEXT:
        // The limit governs later insertions; text that is already longer isn't cut.
        m_limit = wp == 0 ? kNoLimit : std::min<UINT>(UINT(wp), kNoLimit);
        return 0;
    case EM_GETLIMITTEXT:
        return LRESULT(m_limit);
    case EM_SETRECT:
    case EM_SETRECTNP:
        if (lp) {
            // The rectangle is copied, so the caller's need not outlive the call. A null pointer
            // goes back to the one worked out from the client area.
            m_format = *reinterpret_cast<const RECT*>(lp);
            m_hasFormat = true;
        } else {
            m_hasFormat = false;
        }
        // EM_SETRECTNP differs only in asking for no redraw.
        if (message == EM_SETRECT) Redraw();
        return 0;
    case EM_GETRECT:
        if (lp) *reinterpret_cast<RECT*>(lp) = Format();
        return 0;
    case EM_SCROLLCARET:
        ScrollToCaret();
        return TRUE;
    case EM_GETMODIFY:
        return m_modified;
    case EM_SETMODIFY:
        m_modified = wp != 0;
        return 0;
    case EM_SETREADONLY:
        // The style itself holds the read-only state, which ReadOnly() reads back; the arguments
        // are the bits to remove, then those to add.
        ModifyStyle(wp ? 0u : DWORD(ES_READONLY), wp ? DWORD(ES_READONLY) : 0u);
        Redraw();
        return TRUE;
    case EM_GETLINECOUNT:
        return LRESULT(m_lines.size());
    case EM_LINEINDEX: {
        // A negative number asks for the caret's line; one past the last line gives -1.
        int line = int(wp) < 0 ? LineOf(m_caret) : int(wp);
        return line < int(m_lines.size()) ? m_lines[size_t(line)].start : -1;
    }
    case EM_LINELENGTH: {
        int at = int(wp);
        if (at < 0) {  // the unselected characters of the lines the selection touches
            int a = std::min(m_anchor, m_caret), b = std::max(m_anchor, m_caret);
            const Line& la = m_lines[size_t(LineOf(a))];
            const Line& lb = m_lines[size_t(LineOf(b))];
            // For "ab\r\ncd" with 1 to 5 selected, this is 1 for the "a" plus 1 for the "d".
            return (a - la.start) + (lb.start + lb.length - b);
        }
        // The wParam is a character offset, not a line number, and the length leaves out the
        // break.
        return m_lines[size_t(LineOf(std::min(at, int(m_text.size()))))].length;
    }
    case EM_LINEFROMCHAR: {
        // A negative offset asks for the line where the selection starts.
        int at = int(wp) < 0 ? std::min(m_anchor, m_caret) : std::min(int(wp), int(m_text.size()));
        return LineOf(at);
    }
    case EM_GETLINE: {
        char* buffer = reinterpret_cast<char*>(lp);
        if (!buffer || int(wp) < 0 || int(wp) >= int(m_lines.size())) return 0;
        // The size must be read before the copy overwrites it.
        int room = *reinterpret_cast<WORD*>(buffer);
        const Line& l = m_lines[size_t(wp)];
        int n = std::min(room, l.length);
        memcpy(buffer, m_text.data() + l.start, size_t(n));
        return n;
    }
    case EM_GETFIRSTVISIBLELINE:
        return Multi() ? m_topLine : 0;
    case EM_LINESCROLL:
        // Only the left side is bounded; the text may be scrolled out past its right end.
        m_xScroll = std::max(0.0, m_xScroll + int(wp) * FaceOf(m_font).aveCharWidth);
        if (Multi()) m_topLine = std::max(0, std::min(m_topLine + int(lp), int(m_lines.size()) - 1));
        Redraw();
        return TRUE;
    case EM_POSFROMCHAR: {
        int at = std::min(int(wp), int(m_text.size()));
        int li = LineOf(at);
        CRect fr = Format();
        // Rounded as Paint() rounds the caret, so the reported position matches the drawn one.
        int x = int(std::floor(fr.left - m_xScroll + XOf(li, at) + 0.5));
        int y = fr.top + (li - (Multi() ? m_topLine : 0)) * LineHeight();
        return MAKELPARAM(WORD(x), WORD(y));
    }
    case EM_CHARFROMPOS: {
        int at = OffsetAtPoint(CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
        return MAKELPARAM(WORD(std::min(at, 0xFFFF)), WORD(LineOf(at)));
    }
    default: {
        LRESULT r;
        // Messages not handled above are offered here first, with the font to work on; if the call
        // returns true, r is the answer and the base class doesn't see the message.
        if (kv::wnd::ControlBasics(this, &m_font, message, wp, lp, &r)) return r;
        return CWnd::DefWindowProc(message, wp, lp);
    }
    }
}
