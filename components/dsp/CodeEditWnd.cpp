// The code component's text view: text, colours per line, painting.
#include "components/dsp/CodeEditWnd.h"

#include <algorithm>
#include <string>

#include "codegen/AssCode.h"
#include "codegen/Colouring.h"
#include "components/dsp/CodeComponent.h"
#include "platform/gdiplus/textcodec.h"

CCodeEditWnd::CCodeEditWnd(CInstCode* owner) : m_pOwner(owner) {}

void CCodeEditWnd::SetText(const CString& text)
{
    m_text = text;
    RebuildColourSpans();
}

void CCodeEditWnd::RecolourIfEnabled()
{
    if (m_colouring) RebuildColourSpans();
}

bool CCodeEditWnd::Create(const int*, CWnd*, UINT)
{
    // The text view with its window comes with the front-panel components.
    return false;
}

void CCodeEditWnd::EndEdit(BYTE a, BYTE b)
{
    if (m_editOpen && m_pOwner) {
        m_editOpen = false;
        m_pOwner->OnEditClosed(m_startText, m_text, a, b);
    }
    m_hasWindow = false;
}

void CCodeEditWnd::RebuildColourSpans()
{
    CString lower = m_text;
    lower.MakeLower();
    CObArray spans;
    switch (m_pOwner ? m_pOwner->m_nMode : 1) {
    case CInstCode::kModeAssembler: {
        int sizes[4] = {0, 0, 0, 0};
        CStringArray names;
        CWordArray offsets;
        CAssCodeSize::Measure(lower, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &names, &offsets);
        CAssFormats::GetFormats(lower, &spans, &names, &offsets);
        break;
    }
    case CInstCode::kModeCode: CAssEasyFormats::GetFormats(lower, &spans); break;
    case CInstCode::kModeEvents: CAssEventFormats::GetFormats(lower, &spans); break;
    default: break;
    }

    // Lines end at each carriage return (the line feed after it is no part of the next line);
    // a span colours [start, end) clamped to the line, later spans over earlier ones.
    m_lineTexts.clear();
    m_lines.clear();
    const int length = m_text.GetLength();
    int lineStart = 0;
    while (lineStart <= length) {
        if (lineStart > 0 && lineStart < length && m_text[lineStart] == '\n') lineStart++;
        int lineEnd = m_text.Find('\r', lineStart);
        if (lineEnd < 0) lineEnd = length;
        const int n = lineEnd - lineStart;
        std::vector<COLORREF> colours(size_t(n), 0);
        for (CObject* o : spans) {
            auto* span = static_cast<CCodeFormat*>(o);
            const int from = std::max(span->m_start, lineStart), to = std::min(span->m_end, lineEnd);
            for (int i = from; i < to; i++) colours[size_t(i - lineStart)] = span->m_cf.crTextColor;
        }
        std::vector<CCodeColourRun> runs;
        for (int i = 0; i < n; i++) {
            if (runs.empty() || runs.back().colour != colours[size_t(i)]) runs.push_back({i, 0, colours[size_t(i)]});
            runs.back().length++;
        }
        m_lineTexts.push_back(m_text.Mid(lineStart, n));
        m_lines.push_back(std::move(runs));
        lineStart = lineEnd + 1;
    }
    for (CObject* o : spans) delete o;
}

void CCodeEditWnd::DrawToGraphics(Gdiplus::Graphics* g, const int rect[4], float zoom)
{
    using namespace Gdiplus;
    if (!g || zoom <= 0 || rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    const GraphicsState state = g->Save();
    g->ResetTransform();
    g->SetClip(RectF(REAL(rect[0]), REAL(rect[1]), REAL(rect[2] - rect[0]), REAL(rect[3] - rect[1])));
    FontFamily family(L"Courier New");
    Font font(&family, 2.0f * zoom, FontStyleRegular, UnitPixel);
    const REAL lineHeight = 2.0f * zoom;
    for (size_t l = 0; l < m_lineTexts.size(); l++) {
        const REAL y = REAL(rect[1]) + lineHeight * REAL(l);
        if (y > rect[3]) break;
        const CString& line = m_lineTexts[l];
        for (const CCodeColourRun& run : m_lines[l]) {
            const CString piece = line.Mid(run.start, run.length);
            const std::wstring prefix = kv::AnsiToWide(line.Left(run.start).GetString());
            RectF before(0, 0, 0, 0);
            if (!prefix.empty()) g->MeasureString(prefix.c_str(), INT(prefix.size()), &font, PointF(0, 0), &before);
            const std::wstring text = kv::AnsiToWide(piece.GetString());
            SolidBrush ink(Color(255, GetRValue(run.colour), GetGValue(run.colour), GetBValue(run.colour)));
            g->DrawString(text.c_str(), INT(text.size()), &font, PointF(REAL(rect[0]) + before.Width, y), &ink);
        }
    }
    g->Restore(state);
}
