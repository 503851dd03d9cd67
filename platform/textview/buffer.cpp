// The text buffer: lines, insertion and deletion, grouped undo and redo, and the views it tells.
#include <algorithm>
#include <cstring>
#include "platform/textview/textview.h"

namespace {
// Splits text into lines at CR LF, CR or LF.
std::vector<std::string> SplitLines(const char* text, int length) {
    // Starting with one empty line means the result is never empty: "" gives one line, and "a\n"
    // gives "a" and "".
    std::vector<std::string> lines(1);
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF is a single break, so the LF is skipped here; otherwise it would add an empty
            // line of its own.
            if (c == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}
}  // namespace

CCrystalTextBuffer::CCrystalTextBuffer() = default;

CCrystalTextBuffer::~CCrystalTextBuffer() {
    // The loop runs over a copy, so it stays valid if a view takes itself out of m_views while
    // detaching.
    std::vector<CCrystalTextView*> views = m_views;
    for (CCrystalTextView* v : views) v->DetachFromBuffer();
}

BOOL CCrystalTextBuffer::InitNew() {
    // An open buffer holds at least one line, even with no text. No lines at all is the closed
    // state, in which InsertText and DeleteText return FALSE.
    m_lines.assign(1, std::string());
    m_undo.clear();
    m_undone = 0;
    m_grouping = false;
    m_open = Group{};
    m_modified = false;
    Changed(nullptr, CPoint(0, 0), CPoint(0, 0), CPoint(0, 0), TEXT_ACTION_SET);
    return TRUE;
}

// Leaves the buffer without lines, so edits fail until InitNew or SetText gives it one again. The
// views are not told.
void CCrystalTextBuffer::FreeAll() {
    m_lines.clear();
    m_undo.clear();
    m_undone = 0;
    m_modified = false;
}

int CCrystalTextBuffer::GetLineLength(int line) const {
    return line >= 0 && line < int(m_lines.size()) ? int(m_lines[size_t(line)].size()) : 0;
}

// The pointer leads into the stored line, so it holds only until the text next changes. A line out
// of range gives null, whereas GetLineLength gives 0.
LPCTSTR CCrystalTextBuffer::GetLineChars(int line) const {
    return line >= 0 && line < int(m_lines.size()) ? m_lines[size_t(line)].c_str() : nullptr;
}

// Points carry the line in y and the character in x. With the lines "abc" and "de", (9, 5) becomes
// (2, 1), the end of the text.
CPoint CCrystalTextBuffer::Clamp(CPoint p) const {
    if (m_lines.empty()) return CPoint(0, 0);
    int line = std::max(0, std::min(int(p.y), int(m_lines.size()) - 1));
    int ch = std::max(0, std::min(int(p.x), int(m_lines[size_t(line)].size())));
    return CPoint(ch, line);
}

void CCrystalTextBuffer::GetText(int startLine, int startChar, int endLine, int endChar, CString& text,
                                 LPCTSTR eol) const {
    std::string out;
    if (!m_lines.empty()) {
        CPoint a = Clamp(CPoint(startChar, startLine)), b = Clamp(CPoint(endChar, endLine));
        // The ends may come in either order.
        if (b.y < a.y || (b.y == a.y && b.x < a.x)) std::swap(a, b);
        const char* br = eol ? eol : "\r\n";
        for (int line = a.y; line <= b.y; ++line) {
            const std::string& l = m_lines[size_t(line)];
            size_t from = line == a.y ? size_t(a.x) : 0, to = line == b.y ? size_t(b.x) : l.size();
            out.append(l, from, to - from);
            // The break goes between lines only. From (1, 0) to (1, 1) in "abc", "de" the result
            // is "bc", a break, "d".
            if (line != b.y) out += br;
        }
    }
    text = CString(std::move(out));
}

void CCrystalTextBuffer::GetText(CString& text) const {
    if (m_lines.empty()) {
        text.Empty();
        return;
    }
    GetText(0, 0, int(m_lines.size()) - 1, int(m_lines.back().size()), text);
}

void CCrystalTextBuffer::SetText(const char* text, int length) {
    if (!text) text = "", length = 0;
    if (length < 0) length = int(strlen(text));
    // The old end has to be taken before m_lines is replaced, as the views are told which range
    // went away.
    CPoint oldEnd = m_lines.empty() ? CPoint(0, 0) : CPoint(int(m_lines.back().size()), int(m_lines.size()) - 1);
    m_lines = SplitLines(text, length);
    // The undo steps hold positions in the old text and mean nothing in the new one.
    m_undo.clear();
    m_undone = 0;
    m_grouping = false;
    m_open = Group{};
    m_modified = false;
    Changed(nullptr, CPoint(0, 0), oldEnd, CPoint(int(m_lines.back().size()), int(m_lines.size()) - 1), TEXT_ACTION_SET);
}

// Changes the lines only: recording the step and telling the views is left to the caller, and `at`
// must already lie inside the text. Returns the point just after the inserted text. Inserting
// "X\nY" at (2, 0) of "abcd" gives "abX" and "Ycd" and returns (1, 1), the last line's length 3
// less the tail's 2.
CPoint CCrystalTextBuffer::RawInsert(CPoint at, const char* text, int length) {
    std::vector<std::string> parts = SplitLines(text, length);
    std::string& line = m_lines[size_t(at.y)];
    std::string tail = line.substr(size_t(at.x));
    line.resize(size_t(at.x));
    line += parts[0];
    if (parts.size() == 1) {
        CPoint end(int(line.size()), at.y);
        line += tail;
        return end;
    }
    parts.back() += tail;
    // This may move the lines in memory, so `line` must not be used from here on.
    m_lines.insert(m_lines.begin() + at.y + 1, parts.begin() + 1, parts.end());
    int endLine = at.y + int(parts.size()) - 1;
    return CPoint(int(m_lines[size_t(endLine)].size() - tail.size()), endLine);
}

// Expects clamped points with `a` not after `b`, and returns the removed text with CR LF breaks so
// that Undo can put it back.
std::string CCrystalTextBuffer::RawDelete(CPoint a, CPoint b) {
    CString removed;
    GetText(a.y, a.x, b.y, b.x, removed);
    std::string& first = m_lines[size_t(a.y)];
    // The tail is copied before the cut because both points may be on one line: deleting 2 to 4 of
    // "abcdef" keeps "ef", cuts to "ab" and joins them as "abef".
    std::string tail = m_lines[size_t(b.y)].substr(size_t(b.x));
    first.resize(size_t(a.x));
    first += tail;
    m_lines.erase(m_lines.begin() + a.y + 1, m_lines.begin() + b.y + 1);
    return removed.str();
}

void CCrystalTextBuffer::Record(Step step) {
    // A change drops what was undone, and starts a group of its own.
    if (m_undone > 0) {
        m_fresh = true;
        // The last m_undone groups of m_undo are the undone ones: with five groups and two undone,
        // the first three stay.
        m_undo.resize(m_undo.size() - size_t(m_undone));
        m_undone = 0;
    }
    if (m_grouping) {
        // Undo cannot reach steps in m_open; FlushUndoGroup moves them to m_undo.
        m_open.steps.push_back(std::move(step));
        return;
    }
    m_undo.push_back(Group{{std::move(step)}, false});
}

BOOL CCrystalTextBuffer::InsertText(CCrystalTextView* source, int line, int pos, const char* text, int length,
                                    int& endLine, int& endChar, int action) {
    if (m_readOnly || m_lines.empty() || !text) return FALSE;
    if (length < 0) length = int(strlen(text));
    CPoint at = Clamp(CPoint(pos, line));
    CPoint end = RawInsert(at, text, length);
    endLine = end.y, endChar = end.x;
    if (length > 0) {
        CString inserted;
        // The text is read back rather than copied from the caller, so the step holds CR LF breaks
        // whatever kind was given.
        GetText(at.y, at.x, end.y, end.x, inserted);
        Record(Step{true, at, end, inserted.str()});
        m_modified = true;
    }
    Changed(source, at, at, end, action);
    return TRUE;
}

BOOL CCrystalTextBuffer::DeleteText(CCrystalTextView* source, int startLine, int startChar, int endLine, int endChar,
                                    int action) {
    if (m_readOnly || m_lines.empty()) return FALSE;
    CPoint a = Clamp(CPoint(startChar, startLine)), b = Clamp(CPoint(endChar, endLine));
    if (b.y < a.y || (b.y == a.y && b.x < a.x)) std::swap(a, b);
    if (a == b) return TRUE;
    std::string removed = RawDelete(a, b);
    Record(Step{false, a, b, removed});
    m_modified = true;
    Changed(source, a, b, a, action);
    return TRUE;
}

// Groups do not nest: each call starts with an empty m_open, so FlushUndoGroup must come first to
// keep earlier steps.
void CCrystalTextBuffer::BeginUndoGroup(BOOL mergeWithPrevious) {
    m_grouping = true;
    m_merge = mergeWithPrevious != FALSE;
    m_open = Group{};
}

void CCrystalTextBuffer::FlushUndoGroup(CCrystalTextView*) {
    if (!m_grouping) return;
    m_grouping = false;
    if (m_open.steps.empty()) return;
    // Typing in a row joins the group before when it goes on where that one ended.
    if (m_merge && !m_fresh && m_undone == 0 && !m_undo.empty() && m_undo.back().mergeable) {
        Group& prev = m_undo.back();
        const Step& last = prev.steps.back();
        const Step& next = m_open.steps.front();
        // After "a" typed at (0, 0) the last step ends at (1, 0); "b" typed there joins it, and
        // one Undo removes both.
        if (last.insert && next.insert && last.end == next.start) {
            prev.steps.insert(prev.steps.end(), m_open.steps.begin(), m_open.steps.end());
            return;
        }
    }
    // A group that found nothing to join can still begin a new run.
    m_open.mergeable = m_merge;
    m_fresh = false;
    m_undo.push_back(std::move(m_open));
    m_open = Group{};
}

BOOL CCrystalTextBuffer::Undo(CPoint& cursor) {
    if (!CanUndo() || m_readOnly) return FALSE;
    // With three groups and one undone, Undo takes index 1 and Redo index 2.
    const Group& g = m_undo[m_undo.size() - 1 - size_t(m_undone)];
    // Each step's positions fit the text as it was when that step ran, so the steps are taken back
    // last to first.
    for (auto it = g.steps.rbegin(); it != g.steps.rend(); ++it) {
        if (it->insert) {
            RawDelete(it->start, it->end);
            Changed(nullptr, it->start, it->end, it->start, TEXT_ACTION_UNDO);
        } else {
            CPoint end = RawInsert(it->start, it->text.data(), int(it->text.size()));
            Changed(nullptr, it->start, it->start, end, TEXT_ACTION_UNDO);
        }
        cursor = it->start;
    }
    // A group that began with a deletion leaves the cursor after the restored text, where the
    // deleted range ended.
    if (!g.steps.empty() && !g.steps.front().insert) cursor = g.steps.front().end;
    ++m_undone;
    m_modified = true;
    // Typing that follows an undo or redo must not merge into an older group.
    m_fresh = true;
    return TRUE;
}

BOOL CCrystalTextBuffer::Redo(CPoint& cursor) {
    if (!CanRedo() || m_readOnly) return FALSE;
    const Group& g = m_undo[m_undo.size() - size_t(m_undone)];
    for (const Step& s : g.steps) {
        if (s.insert) {
            CPoint end = RawInsert(s.start, s.text.data(), int(s.text.size()));
            Changed(nullptr, s.start, s.start, end, TEXT_ACTION_REDO);
            cursor = end;
        } else {
            RawDelete(s.start, s.end);
            Changed(nullptr, s.start, s.end, s.start, TEXT_ACTION_REDO);
            cursor = s.start;
        }
    }
    --m_undone;
    m_modified = true;
    m_fresh = true;
    return TRUE;
}

void CCrystalTextBuffer::AddView(CCrystalTextView* view) {
    // A view listed twice would be told of each change twice.
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CCrystalTextBuffer::RemoveView(CCrystalTextView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

// Tells the views that the range from start to oldEnd now runs from start to newEnd; an insertion
// passes oldEnd equal to start, a deletion newEnd equal to start.
void CCrystalTextBuffer::Changed(CCrystalTextView* source, CPoint start, CPoint oldEnd, CPoint newEnd, int action) {
    // A view may add or remove views while it is told. The copy keeps the loop valid, and the
    // check against m_views skips a view removed meanwhile, which may no longer exist.
    std::vector<CCrystalTextView*> views = m_views;
    for (CCrystalTextView* v : views)
        if (std::find(m_views.begin(), m_views.end(), v) != m_views.end())
            v->OnTextChanged(source, start, oldEnd, newEnd, action);
}
