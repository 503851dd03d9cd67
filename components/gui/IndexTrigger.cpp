// Index Selector and Trigger Button.
#include "components/gui/IndexTrigger.h"
#include <algorithm>
#include <cstring>
#include <vector>
#include "engine/ConnIn.h"
#include "engine/SupportRecords.h"
#include "engine/Synth.h"
#include "engine/module/EmbeddedModule.h"

using namespace Gdiplus;

// ---------------------------------------------------------------- Index Selector

CInstIndexSelector::CInstIndexSelector(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CGuiPart<CInstSelectorBase>(synth, parent, symbol, x, y) {
    m_colItemLight = 0xFF80C080;
    m_colItemDark = 0xFF004000;
    m_bLinkSelected = 0;
    m_fTextIndent = 0.5f;
    RefreshItems();
}

CInstIndexSelector::~CInstIndexSelector() { delete m_pEmbedded; }

CEmbeddedModule* CInstIndexSelector::CreateEmbeddedModule() { return kvgui::BindBuiltInModule(this, 188); }

CInstCustom* CInstIndexSelector::GetEmbeddedModule() { return m_pEmbedded ? m_pEmbedded->m_pModule : nullptr; }

// Rebuilds the options from the inputs but keeps the selection as a number, not as a text: with
// index 1 selected, "b,a,c" means "a", and after sorting the same index means "b". An empty list
// gives -1, an index past the end goes back to the first option, and -1 becomes 0 once there are
// options.
void CInstIndexSelector::RefreshItems() {
    m_items.RemoveAll();
    if (GetInputCount() < 2) return;
    CString list;
    GetInput(0)->R2L_GetString(&list, NextId());
    ParseCommaList(list, m_items, ",");
    if (GetInput(1)->R2L_GetBoolean(NextId())) {
        // The sort works on a copy and is written back by index. strcmp puts capitals before small
        // letters, so "B" comes before "a".
        std::vector<CString> sorted(m_items.GetData(), m_items.GetData() + m_items.GetSize());
        std::sort(sorted.begin(), sorted.end(),
                  [](const CString& a, const CString& b) { return std::strcmp(a.GetString(), b.GetString()) < 0; });
        for (size_t i = 0; i < sorted.size(); i++) m_items[int(i)] = sorted[i];
    }
    if (GetItemCount() == 0) {
        m_nSelected = -1;
    } else if (m_nSelected >= GetItemCount()) {
        SelectItem(0);
    } else if (m_nSelected == -1) {
        m_nSelected = 0;
    }
}

// The options go first, so that the index arrives after the list it counts in. A closed panel
// hears nothing, even if its module still exists; UpdateEmbedded calls this on opening to catch
// up.
void CInstIndexSelector::TellPanel(int idOptions, int idIndex) {
    if (!m_bEmbeddedOpen || !m_pEmbedded) return;
    m_pEmbedded->L2R_TriggerId(idOptions, 3);
    m_pEmbedded->L2R_TriggerId(idIndex, 0);
}

// The output and the open panel get the same id, so both see one change rather than two.
void CInstIndexSelector::ActivateItem(int n) {
    CInstSelectorBase::ActivateItem(n);
    const int id = NextId();
    kvgui::Fire(this, 0, id);
    if (m_bEmbeddedOpen && m_pEmbedded) m_pEmbedded->L2R_TriggerId(id, 0);
}

// Two squares for each input plus 3, so two inputs need at least 7; a taller list from the base
// wins.
int CInstIndexSelector::GetHeightInGrid() {
    return std::max(2 * GetInputCount() + 3, CInstSelectorBase::GetHeightInGrid());
}

// No selection (-1) reads as 0, so a reader can't tell an empty list from the first option.
int CInstIndexSelector::R2L_GetInt(int, int out) {
    return ConnIndex(out) == 0 && m_nSelected >= 0 ? m_nSelected : 0;
}

CString* CInstIndexSelector::R2L_GetString(CString* result, int, int out, CInstBase*) {
    result->Empty();
    if (ConnIndex(out) != 3 || !m_bEmbeddedOpen) return result;
    // The options go out in the order of m_items, sorted or not, so the panel's index and
    // m_nSelected count in the same list.
    for (int i = 0; i < GetItemCount(); i++) {
        if (i) *result += ",";
        *result += m_items[i];
    }
    return result;
}

void CInstIndexSelector::L2R_TriggerId(int id, int in) {
    RefreshItems();
    if (m_pSynth && ConnIndex(in) == 1) m_pSynth->RequestRedraw(this, 0, nullptr, 1);
    TellPanel(id, id);
}

void CInstIndexSelector::AfterLoad() {
    RefreshItems();
    if (m_pSynth) TellPanel(NextId(), NextId());
}

void CInstIndexSelector::SetValueStrings(CStringArray& values) {
    if (values.GetSize() > 0) TellPanel(NextId(), NextId());
}

// Takes over the index chosen on the panel and fires the output with the panel's own id. The list
// is redrawn only while the module that holds this component is the one on show.
void CInstIndexSelector::OnEmbeddedChanged(int id, int) {
    if (!m_pEmbedded || !m_pEmbedded->m_pModule) return;
    SelectItem(m_pEmbedded->R2L_GetInt(id));
    kvgui::Fire(this, 0, id);
    if (m_pSynth && m_pParent && m_pSynth->m_pCurrentModule == m_pParent) RedrawList();
}

// Toggles the panel. The control module is made on the first opening and kept on closing, so
// reopening finds the same one.
void CInstIndexSelector::UpdateEmbedded() {
    if (!m_bEmbeddedOpen && !m_pEmbedded) m_pEmbedded = CreateEmbeddedModule();
    m_bEmbeddedOpen = m_bEmbeddedOpen ? 0 : 1;
    if (m_bEmbeddedOpen) TellPanel(NextId(), NextId());
}

void CInstIndexSelector::DrawContents(Graphics* g, float px, float py, float z) {
    CInstSelectorBase::DrawContents(g, px, py, z);
    if (!g || !m_bEmbeddedOpen) return;
    // The open-panel marker: a knob 2.8 by 2.5 squares at the box's lower right corner.
    const RectF knob(px + (m_fListWidth - 2.8f) * z, py + (float(GetHeightInGrid()) - 1.25f) * z, 2.8f * z, 2.5f * z);
    SolidBrush shadow{Color(0x80808080)};
    g->FillEllipse(&shadow, knob.X + 0.4f * z, knob.Y + 0.4f * z, knob.Width, knob.Height * 0.6f);
    SolidBrush grey{Color(0xFF606060)};
    g->FillEllipse(&grey, knob.X, knob.Y, knob.Width, knob.Height * 0.6f);
    // The body starts at the middle of the cap (0.3 of the height, half of the cap's 0.6) and ends
    // at 0.7, so it joins the ellipse without a gap.
    g->FillRectangle(&grey, knob.X, knob.Y + knob.Height * 0.3f, knob.Width, knob.Height * 0.4f);
    Pen light(Color(0xFFE6E6E6), 0.18f * z);
    g->DrawEllipse(&light, knob.X, knob.Y, knob.Width, knob.Height * 0.6f);
}

void CInstIndexSelector::LoadData(CArchive& ar, short version) {
    CInstSelectorBase::LoadData(ar, version);
    BYTE open = 0, has = 0;
    ar >> open >> has;
    m_bEmbeddedOpen = open ? 1 : 0;
    if (!has) return;
    // A module that already exists is loaded into, not replaced, so the owned pointer isn't lost.
    if (!m_pEmbedded) m_pEmbedded = CreateEmbeddedModule();
    m_pEmbedded->Load(ar, version);
}

void CInstIndexSelector::SaveData(CArchive& ar) {
    CInstSelectorBase::SaveData(ar);
    // Open and has-module are separate flags because a closed panel keeps its module, whose record
    // is then still written.
    ar << BYTE(m_bEmbeddedOpen ? 1 : 0) << BYTE(m_pEmbedded ? 1 : 0);
    if (m_pEmbedded) m_pEmbedded->Save(ar);
}

// ---------------------------------------------------------------- Trigger Button

CEmbeddedModule* CInstTriggerButton::CreateEmbeddedModule() { return kvgui::BindBuiltInModule(this, 186); }

bool CInstTriggerButton::HitTestEditArea(float x, float y) { return x >= 1 && x <= 3 && y >= 2 && y <= 4; }

void CInstTriggerButton::OnMouse(CMouseEvent* event) {
    if (event && event->m_code == 0) kvgui::Fire(this, 0, NextId());
}

// Passes the panel's id on, where a click on the box takes a fresh one.
void CInstTriggerButton::OnEmbeddedChanged(int id, int) {
    if (m_pEmbedded && m_pEmbedded->m_pModule) kvgui::Fire(this, 0, id);
}

void CInstTriggerButton::LoadData(CArchive& ar, short version) {
    if (version >= 59) CInstPanelButtonBase::LoadData(ar, version);
}
