// The panel-button base: its record, its open state and the open marker on its box.
#include "engine/module/PanelButtonBase.h"
#include "engine/module/EmbeddedModule.h"
#include "platform/gdiplus/gdiplus.h"

using namespace Gdiplus;

// Keeps an embedded module that is made on demand, together with an open flag, and carries both
// through saving, loading and drawing. The two are independent: a closed component may still own a
// module, so the record stores a byte for each. LoadData restores the state only, and AfterLoad
// then triggers the module if it was open.
CInstPanelButtonBase::~CInstPanelButtonBase() {
    delete m_pEmbedded;
    m_pEmbedded = nullptr;
}

CEmbeddedModule* CInstPanelButtonBase::Embedded() {
    if (!m_pEmbedded) m_pEmbedded = CreateEmbeddedModule();
    // Falls back to a record without a module, so callers can use the result without testing it
    // for null.
    if (!m_pEmbedded) m_pEmbedded = new CEmbeddedModule(this, nullptr, 0);
    return m_pEmbedded;
}

CInstCustom* CInstPanelButtonBase::GetEmbeddedModule() { return m_pEmbedded ? m_pEmbedded->m_pModule : nullptr; }

void CInstPanelButtonBase::LoadData(CArchive& ar, short version) {
    BYTE open = 0, has = 0;
    ar >> open >> has;
    m_bEmbeddedOpen = open ? 1 : 0;
    // The module's data follows the two bytes only when the second is set, and must then be read
    // to keep the archive in step.
    if (has) Embedded()->Load(ar, version);
}

void CInstPanelButtonBase::SaveData(CArchive& ar) {
    ar << BYTE(m_bEmbeddedOpen ? 1 : 0) << BYTE(m_pEmbedded ? 1 : 0);
    if (m_pEmbedded) m_pEmbedded->Save(ar);
}

void CInstPanelButtonBase::AfterLoad() {
    if (m_bEmbeddedOpen && m_pEmbedded) m_pEmbedded->L2R_TriggerId(NextId(), 0);
}

void CInstPanelButtonBase::UpdateEmbedded() {
    // The module is triggered on opening only, so the flag has to be tested before it is flipped
    // below.
    if (!m_bEmbeddedOpen) Embedded()->L2R_TriggerId(NextId(), 0);
    m_bEmbeddedOpen = m_bEmbeddedOpen ? 0 : 1;
}

void CInstPanelButtonBase::SetValueStrings(CStringArray& values) {
    if (values.GetSize() >= 1 && m_bEmbeddedOpen && m_pEmbedded) m_pEmbedded->L2R_TriggerId(NextId(), 0);
}

void CInstPanelButtonBase::DrawOpenMarker(Graphics* g, float x, float y, float z) {
    const RectF knob(x + 2.2f * z, y + 3.75f * z, 2.8f * z, 2.5f * z);
    SolidBrush shadow{Color(0x80808080)};
    g->FillEllipse(&shadow, knob.X + 0.2f * z, knob.Y + 0.2f * z, knob.Width, knob.Height);
    SolidBrush grey{Color(0xff606060)};
    g->FillEllipse(&grey, knob.X, knob.Y, knob.Width, knob.Height * 0.6f);
    g->FillRectangle(&grey, knob.X, knob.Y + knob.Height * 0.3f, knob.Width, knob.Height * 0.4f);
    g->FillEllipse(&grey, knob.X, knob.Y + knob.Height * 0.4f, knob.Width, knob.Height * 0.6f);
    Pen light(Color(0xffe6e6e6), 0.18f * z);
    g->DrawEllipse(&light, knob.X, knob.Y, knob.Width, knob.Height * 0.6f);
}

void CInstPanelButtonBase::Draw(Graphics* g, float zoom, void* item, void* clip) {
    CInstBase::Draw(g, zoom, item, clip);
    // m_x and m_y are unscaled: position 10 at zoom 2 becomes pixel 20. DrawContents already
    // receives pixels.
    if (g && m_bEmbeddedOpen) DrawOpenMarker(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
}

void CInstPanelButtonBase::DrawContents(Graphics* g, float px, float py, float zoom) {
    CInstBase::DrawContents(g, px, py, zoom);
    if (g && m_bEmbeddedOpen) DrawOpenMarker(g, px, py, zoom);
}
