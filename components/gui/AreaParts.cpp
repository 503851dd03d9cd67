// Pixel and grid converters, view size and area, and the area components.
#include "components/gui/AreaParts.h"
#include <algorithm>
#include "engine/AppSettings.h"

// ---------------------------------------------------------------- converters

CInstGridConverter::CInstGridConverter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                       bool toPixels, bool area)
    : CGuiPart<CInstBase>(synth, parent, symbol, x, y), m_toPixels(toPixels), m_area(area) {}

// With a zoom of 8, 16 pixels become 2 grid squares and 2 squares become 16 pixels. The Area form
// converts all four values alike, and keeps the stored area when the input has none.
void CInstGridConverter::Convert(int id) {
    const float zoom = GetAppSettings()->m_fDefaultZoom;
    auto convert = [&](float v) { return m_toPixels ? v * zoom : v / zoom; };
    if (!m_area) {
        m_value = convert(GetInput(0)->R2L_GetFloat(id));
        return;
    }
    if (const CAreaF* a = GetInput(0)->R2L_GetArea(id))
        m_stored = {convert(a->x), convert(a->y), convert(a->width), convert(a->height)};
}

void CInstGridConverter::L2R_TriggerId(int id, int) {
    // A trigger that arrives again with the same id, by another path, neither converts nor fires
    // twice.
    if (id == m_lastConvertId) return;
    Convert(id);
    m_lastConvertId = id;
    kvgui::Fire(this, 0, id);
}

float CInstGridConverter::R2L_GetFloat(int id, int) {
    if (m_lastConvertId == -2) {
        m_lastConvertId = id;
        Convert(id);
    }
    return m_value;
}

CAreaF* CInstGridConverter::R2L_GetArea(int id, int) {
    if (m_lastConvertId == -2) {
        m_lastConvertId = id;
        Convert(id);
    }
    // The caller gets a pointer to a copy, so writing through it leaves the stored area as it was.
    m_answer = m_stored;
    return &m_answer;
}

// Acts only when input 0 has lost its last link. m_lastConvertId is kept, so requests answer zeros
// until the next trigger converts again.
void CInstGridConverter::OnInLinksChanged(int in) {
    if (ConnIndex(in) != 0 || GetInput(0)->GetLinkCount() > 0) return;
    m_value = 0.0f;
    m_stored = CAreaF();
}

// ---------------------------------------------------------------- view size and area

float CInstViewSize::R2L_GetFloat(int id, int out) {
    const CAreaF* a = GetInput(0)->R2L_GetViewArea(id);
    if (!a) return 0.0f;
    return ConnIndex(out) == 0 ? a->width : a->height;
}

void CInstViewSize::L2R_ViewAreaChanged(int, int) {
    // Each output fires with an id of its own, so a receiver that drops repeated ids, as Area
    // Union does, takes both.
    kvgui::Fire(this, 0, NextId());
    kvgui::Fire(this, 1, NextId());
}

CAreaF* CInstViewArea::R2L_GetArea(int id, int) { return GetInput(0)->R2L_GetViewArea(id); }

void CInstViewArea::L2R_ViewAreaChanged(int, int) { kvgui::Fire(this, 0, NextId()); }

// ---------------------------------------------------------------- area components

CAreaF* CInstAreaUnion::R2L_GetArea(int id, int) {
    CAreaF* a = GetInput(0)->R2L_GetArea(id);
    CAreaF* b = GetInput(1)->R2L_GetArea(id);
    // With one area missing the other input's own record is returned, not a copy; with both
    // missing the answer is null.
    if (!a || !b) return a ? a : b;
    const float x = std::min(a->x, b->x), y = std::min(a->y, b->y);
    // The far edges are compared, then turned back into sizes: {0, 0, 10, 10} and {5, 5, 10, 20}
    // give {0, 0, 15, 25}.
    m_result = {x, y, std::max(a->x + a->width, b->x + b->width) - x, std::max(a->y + a->height, b->y + b->height) - y};
    return &m_result;
}

void CInstAreaUnion::L2R_TriggerId(int id, int) {
    // One change that reaches both inputs under the same id is passed on once.
    if (id == m_lastId) return;
    m_lastId = id;
    kvgui::Fire(this, 0, id);
}

CAreaF* CInstFloatToArea::R2L_GetArea(int id, int) {
    m_area = {GetInput(0)->R2L_GetFloat(id), GetInput(1)->R2L_GetFloat(id), GetInput(2)->R2L_GetFloat(id),
              GetInput(3)->R2L_GetFloat(id)};
    return &m_area;
}

void CInstFloatToArea::L2R_TriggerId(int id, int) { kvgui::Fire(this, 0, id); }

void CInstAreaToFloat::Read(int id) {
    // Copies the area, so the last values stay readable after the input stops giving one.
    if (const CAreaF* a = GetInput(0)->R2L_GetArea(id)) m_last = *a;
}

float CInstAreaToFloat::R2L_GetFloat(int id, int out) {
    Read(id);
    switch (ConnIndex(out)) {
    case 0: return m_last.x;
    case 1: return m_last.y;
    case 2: return m_last.width;
    case 3: return m_last.height;
    default: return 0.0f;
    }
}

void CInstAreaToFloat::L2R_TriggerId(int id, int) {
    // The values are taken before the first output fires, so they are current for a receiver that
    // asks back at once.
    Read(id);
    for (int out = 0; out < 4; out++) kvgui::Fire(this, out, NextId());
}
