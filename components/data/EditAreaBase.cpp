// Edit-area base: edit text, built-in control record, sizing and the module-reference item.
#include "components/data/EditAreaBase.h"
#include <algorithm>
#include <cmath>
#include "engine/module/Module.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/textcodec.h"

ModifierKeysFn g_pfnModifierKeys = nullptr;
ModuleRefItemTextFn g_pfnModuleRefItemText = nullptr;

// ---------------------------------------------------------------- edit-area base

CInstEditAreaBase::CInstEditAreaBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                     float editWidth)
    : CInstDataComponent(synth, parent, symbol, x, y), m_editWidth(editWidth) {}

CInstEditAreaBase::~CInstEditAreaBase() { delete m_pEmbedded; }

void CInstEditAreaBase::ValueChanged() {
    if (m_bNotifying) return;
    m_lastTriggerId = NextId();
    kvdata::Fire(this, 0, m_lastTriggerId);
}

void CInstEditAreaBase::CreateEmbeddedModule() {
    if (m_pEmbedded) return;
    CInstCustom* module = CInstCustom::LoadBuiltInModule(EmbeddedResource(), m_pSynth);
    try {
        m_pEmbedded = new CEmbeddedModule(this, module, 0);
    } catch (CException* e) {
        // A control module that cannot be bound: the record keeps the stored layout only.
        e->Delete();
        m_pEmbedded = new CEmbeddedModule(this, nullptr, 0);
    }
}

void CInstEditAreaBase::PushToEmbedded(int id) {
    if (m_pEmbedded) m_pEmbedded->L2R_TriggerId(id, 0);
}

bool CInstEditAreaBase::TakeEmbeddedChange(int id) {
    if (!m_pEmbedded || !m_pEmbedded->m_pModule || id == m_lastTriggerId) return false;
    m_lastTriggerId = id;
    return true;
}

void CInstEditAreaBase::UpdateEmbedded() {
    if (!m_bEmbeddedOpen) {
        CreateEmbeddedModule();
        PushToEmbedded(NextId());
    }
    m_bEmbeddedOpen = m_bEmbeddedOpen ? 0 : 1;
}

void CInstEditAreaBase::AfterLoad() {
    if (m_bEmbeddedOpen && m_pEmbedded) PushToEmbedded(NextId());
}

void CInstEditAreaBase::SetSize(float w, float) {
    // NaN and out-of-range widths end at the nearest sensible width.
    float width = std::max(1.0f, w - 4.0f);
    if (!(width <= 250.0f)) width = 250.0f;
    m_editWidth = width;
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->m_x = int(m_editWidth) + 2;
}

bool CInstEditAreaBase::HitTestEditArea(float x, float y) {
    return x >= 1.0f && x < 1.0f + m_editWidth && y >= 0.0f && y < 2.0f;
}

CStringArray* CInstEditAreaBase::GetEditItems() {
    m_editItems.RemoveAll();
    m_editItems.Add(m_editText);
    return &m_editItems;
}

void CInstEditAreaBase::SetValueStrings(CStringArray& values) {
    if (values.GetSize() < 1) return;
    m_editText = values[0];
    ValueChanged();
}

void CInstEditAreaBase::CopyValueFrom(CInstBase* other) {
    auto* source = dynamic_cast<CInstEditAreaBase*>(other);
    if (!source || source == this) return;
    m_editText = source->m_editText;
    ValueChanged();
}

void CInstEditAreaBase::OnEditChange(const CString& text) {
    m_editText = text;
    ValueChanged();
}

void CInstEditAreaBase::LoadData(CArchive& ar, short version) {
    if (version >= 4) {
        float width = 10.0f;
        ar >> width;
        SetSize(width + 4.0f, 4.0f);
    }
    if (version >= 53) {
        ar >> m_bEmbeddedOpen;
        m_bEmbeddedOpen = m_bEmbeddedOpen ? 1 : 0;
    }
    if (version >= 54) {
        BYTE hasControl = 0;
        ar >> hasControl;
        if (hasControl) {
            CreateEmbeddedModule();
            m_pEmbedded->Load(ar, version);
        }
    } else if (m_bEmbeddedOpen) {
        CreateEmbeddedModule();
    }
}

void CInstEditAreaBase::SaveData(CArchive& ar) {
    ar << m_editWidth << m_bEmbeddedOpen << BYTE(m_pEmbedded ? 1 : 0);
    if (m_pEmbedded) m_pEmbedded->Save(ar);
}

float CInstEditAreaBase::Zoom() const {
    float z = m_pParent ? m_pParent->GetZoom() : 8.0f;
    return z > 1.0f ? z : 1.0f;
}

void CInstEditAreaBase::DragStrip(int* left, int* top, int* right, int* bottom) const {
    const float z = Zoom();
    const float a = float(m_x) + 1.0f, b = float(m_y), h = 2.0f, w = m_editWidth;
    *right = kvdata::Trunc(z * a + z * w + 0.5f - 1.0f);
    *left = *right - kvdata::Trunc(z + 0.5f);
    *top = kvdata::Trunc(z * b + 1.5f);
    *bottom = kvdata::Trunc(z * b + z * h + 0.5f - 1.0f);
}

bool CInstEditAreaBase::InDragStrip(float x, float y) const {
    int left, top, right, bottom;
    DragStrip(&left, &top, &right, &bottom);
    const float z = Zoom();
    int px = kvdata::Trunc(z * x), py = kvdata::Trunc(z * y);
    return px >= left && px < right && py >= top && py < bottom;
}

void CInstEditAreaBase::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    CInstBase::DrawContents(g, px, py, zoom);
    if (!g || !(zoom > 0.0f)) return;
    // The edit area: a white box with the edit text.
    Gdiplus::RectF box(px + zoom, py, m_editWidth * zoom, 2.0f * zoom);
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFF, 0xFF, 0xFF, 0xFF));
    g->FillRectangle(&white, box);
    Gdiplus::Pen frame(Gdiplus::Color(0xFF, 0x40, 0x40, 0x40), zoom * 0.125f);
    g->DrawRectangle(&frame, box);
    std::wstring text = kv::AnsiToWide(m_editText.GetString(), m_editText.GetLength());
    Gdiplus::Font font(L"Arial", zoom * 1.2f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush ink(Gdiplus::Color(0xFF, 0, 0, 0));
    Gdiplus::StringFormat format;
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    g->DrawString(text.c_str(), int(text.size()), &font, box, &format, &ink);
}

void CInstEditAreaBase::DrawDragStrip(Gdiplus::Graphics* g, float px, float py, float zoom, bool dragging,
                                      UINT dragColour) {
    if (!g || !(zoom > 0.0f)) return;
    using namespace Gdiplus;
    // The last grid square of the edit area, full height.
    RectF strip(px + zoom * m_editWidth, py, zoom, 2.0f * zoom);
    LinearGradientBrush fill(strip, Color(ARGB(0xFF808080)), Color(ARGB(0xFFE7E7E7)), 270.0f);
    g->FillRectangle(&fill, strip);
    const Color ink(ARGB(dragging ? dragColour : 0xFF404040));
    Pen frame(ink, zoom * 0.125f);
    g->DrawRectangle(&frame, strip);
    // An up mark in the upper half and a down mark in the lower half.
    const float cx = strip.X + strip.Width * 0.5f;
    const float marks[2][2] = {{py + zoom * 0.8f, py + zoom * 0.3f}, {py + zoom * 1.2f, py + zoom * 1.7f}};
    Pen mark(ink, zoom * 0.3f);
    mark.SetEndCap(LineCapArrowAnchor);
    Pen light(Color(ARGB(0xFFFFFFFF)), zoom * 0.3f);
    light.SetEndCap(LineCapArrowAnchor);
    Pen lighter(Color(ARGB(0xFFE1E1E1)), zoom * 0.3f);
    lighter.SetEndCap(LineCapArrowAnchor);
    for (int k = 0; k < 2; k++) {
        if (zoom > 5.0f) g->DrawLine(k == 0 ? &light : &lighter, cx - 1.0f, marks[k][0], cx - 1.0f, marks[k][1]);
        g->DrawLine(&mark, cx, marks[k][0], cx, marks[k][1]);
    }
}
