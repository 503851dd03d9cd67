// The code component's editor: its view with the colours of the languages, and its window.
#include "components/dsp/CodeEditWnd.h"

#include <algorithm>

#include "codegen/AssCode.h"
#include "codegen/Colouring.h"
#include "components/dsp/CodeComponent.h"
#include "components/dsp/EngineLock_p.h"

// ================================================================ the view

void CKVRichEdit::OnTextEdited() {
    // The pointer is null once the window's destructor has cleared it, so a late edit notice ends
    // here.
    if (!m_pOwner) return;
    // The lock covers the whole of OnCodeChanged and is released when this scope ends.
    CEngineLock lock(m_pOwner->m_pSynth);
    m_pOwner->OnCodeChanged();
}

void CKVRichEdit::DrawLine(CDC* dc, CPoint& origin, const CRect& clip, int line) {
    // The colour runs can lag behind the text: before the first rebuild the list is empty, and a
    // line just added has no entry yet.
    if (line < 0 || line >= int(m_spans.size())) {
        CCrystalEditView::DrawLine(dc, origin, clip, line);
        return;
    }
    dc->SelectObject(GetFont());
    for (const CCodeColourRun& run : m_spans[size_t(line)])
        DrawFragment(dc, origin, clip, line, run.start, run.start + run.length, run.colour);
}

void CKVRichEdit::RebuildColourSpans() {
    m_spans.clear();
    CString text;
    m_buffer.GetText(text);
    // The formats are computed on the lower-cased copy but applied to the buffer's own lines, so
    // both must keep the same character positions.
    CString lower = text;
    lower.MakeLower();
    CObArray formats;
    // A view without an owner is treated like the stored mode: no formats are made and every line
    // comes out black.
    switch (m_pOwner ? m_pOwner->m_nMode : CInstCode::kModeStored) {
    case CInstCode::kModeAssembler: {
        int sizes[4] = {0, 0, 0, 0};
        CStringArray names;
        CWordArray offsets;
        // Measure has to run first because it fills the names and offsets that GetFormats takes;
        // the four sizes are not used here.
        CAssCodeSize::Measure(lower, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &names, &offsets);
        CAssFormats::GetFormats(lower, &formats, &names, &offsets);
        break;
    }
    case CInstCode::kModeCode: CAssEasyFormats::GetFormats(lower, &formats); break;
    case CInstCode::kModeEvents: CAssEventFormats::GetFormats(lower, &formats); break;
    default: break;
    }

    // The buffer's lines are the text's lines, each followed by CR LF in the text. A format
    // colours [start, end) clamped to a line, later formats over earlier ones; one run per run
    // of equal colour (black where no format reaches), none for an empty line.
    int lineStart = 0;
    for (int line = 0; line < m_buffer.GetLineCount(); ++line) {
        const int n = m_buffer.GetLineLength(line);
        std::vector<COLORREF> colours(size_t(n), 0);
        for (CObject* o : formats) {
            auto* format = static_cast<CCodeFormat*>(o);
            // With a first line of 3 characters the second starts at 5, so a format [2, 7) colours
            // character 2 of the first line and characters 0 and 1 of the second. A format that
            // misses the line gives from >= to and colours nothing.
            const int from = std::max(format->m_start, lineStart), to = std::min(format->m_end, lineStart + n);
            for (int i = from; i < to; i++) colours[size_t(i - lineStart)] = format->m_cf.crTextColor;
        }
        std::vector<CCodeColourRun> runs;
        for (int i = 0; i < n; i++) {
            // Colours 0, 0, 255 become the runs {0, 2, 0} and {2, 1, 255}: a run opens with length
            // 0 and the next statement counts its first character.
            if (runs.empty() || runs.back().colour != colours[size_t(i)]) runs.push_back({i, 0, colours[size_t(i)]});
            runs.back().length++;
        }
        m_spans.push_back(std::move(runs));
        lineStart += n + 2;
    }
    // The array holds plain pointers, so the formats are freed here; their colours have already
    // been copied into the runs.
    for (CObject* o : formats) delete o;
    Repaint();
}

// ================================================================ the window

CCodeEditWnd::CCodeEditWnd(CInstCode* owner) : m_view(owner), m_pOwner(owner) {}

CCodeEditWnd::~CCodeEditWnd() {
    // The window goes without telling an owner that is going.
    m_pOwner = m_view.m_pOwner = nullptr;
    if (m_hWnd) DestroyWindow();
}

void CCodeEditWnd::SetText(const CString& text) {
    CTextEditWnd::SetText(text);
    RebuildColourSpans();
}

// The flag is honoured only here; SetText rebuilds the colours whatever it says.
void CCodeEditWnd::RecolourIfEnabled() {
    if (m_colouring) RebuildColourSpans();
}

bool CCodeEditWnd::Open(const int rect[4], CWnd* parent, UINT controlId, float zoom) {
    if (m_hWnd || !parent || !parent->m_hWnd) return false;
    if (!CreateEditor(CRect(rect[0], rect[1], rect[2], rect[3]), parent, controlId, zoom)) return false;
    ShowWindow(SW_SHOW);
    SetFocus();
    // Showing and focusing send messages at once, and their handlers may close the window, so the
    // handle is read again.
    return m_hWnd != nullptr;
}

void CCodeEditWnd::EndEdit(int next, int clickedOutside) {
    if (!m_hWnd || IsClosing()) return;
    const CString text = GetText();
    if (!m_bEnded) {
        // Set before the owner is called, so that an EndEdit arriving during OnEditClosed does not
        // report the same edit twice.
        m_bEnded = 1;
        if (m_pOwner) {
            CEngineLock lock(m_pOwner->m_pSynth);
            m_pOwner->OnEditClosed(m_oldText, text, BYTE(next), BYTE(clickedOutside));
        }
    }
    CloseEditor();
}

std::vector<CString> CCodeEditWnd::GetLines() const {
    std::vector<CString> lines;
    const CCrystalTextBuffer& buffer = m_view.m_buffer;
    for (int i = 0; i < buffer.GetLineCount(); ++i)
        lines.push_back(CString(buffer.GetLineChars(i), buffer.GetLineLength(i)));
    return lines;
}
