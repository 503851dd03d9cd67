// Edit-area base: edit text, built-in control record, sizing and the module-reference item.
#include "components/data/EditAreaBase.h"
#include <algorithm>
#include <cmath>
#include "catalogue/DrawHelpers.h"
#include "catalogue/Symbol.h"
#include "components/data/KVEdit.h"
#include "engine/EditorWindow.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/textcodec.h"

// Gives components with an editable field their common behaviour: the text, the in-place edit
// window, the optional built-in control, the saved record and the drawing. Typing, a value list or
// a copy from another component each store m_editText and then call the virtual ValueChanged,
// whose base version fires under a fresh id. m_bNotifying mutes that base version while the edit
// is being filled or the editor window is told of an ended edit. m_lastTriggerId remembers the
// last id handled, so the control's change with the same id is dropped. Geometry is held in grid
// squares and multiplied by the zoom for pixels.
ModifierKeysFn g_pfnModifierKeys = nullptr;
ModuleRefItemTextFn g_pfnModuleRefItemText = nullptr;

// ---------------------------------------------------------------- edit-area base

CInstEditAreaBase::CInstEditAreaBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                     float editWidth)
    : CInstDataComponent(synth, parent, symbol, x, y), m_editWidth(editWidth) {}

CInstEditAreaBase::~CInstEditAreaBase() {
    // An open edit ends without telling a component that is going, and deletes itself.
    if (CKVEdit* edit = m_pEdit) {
        // Cleared before EndEdit, so a NotifyEditEnded call during the teardown would return at
        // once.
        m_pEdit = nullptr;
        edit->m_pOwner = nullptr;
        edit->EndEdit(0, 0);
    }
    delete m_pEmbedded;
}

// The id is stored before firing, so a change that comes back from the built-in control under this
// id is refused by TakeEmbeddedChange.
void CInstEditAreaBase::ValueChanged() {
    if (m_bNotifying) return;
    m_lastTriggerId = NextId();
    kvdata::Fire(this, 0, m_lastTriggerId);
}

// Does nothing once a record exists, so callers need no check of their own. Afterwards m_pEmbedded
// is set even if binding threw a CException; only its module is then null.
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

// Accepting an id also records it, so a second call with the same id returns false.
bool CInstEditAreaBase::TakeEmbeddedChange(int id) {
    if (!m_pEmbedded || !m_pEmbedded->m_pModule || id == m_lastTriggerId) return false;
    m_lastTriggerId = id;
    return true;
}

// Toggles the control. Opening creates it if needed and pushes an id so that it takes up the
// current value; closing only clears the flag and keeps the record for the next opening and for
// saving.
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

// The given width includes 4 grid squares outside the field: 14 gives a field of 10 and puts the
// outputs at x = 12. The height is ignored.
void CInstEditAreaBase::SetSize(float w, float) {
    // NaN and out-of-range widths end at the nearest sensible width.
    float width = std::max(1.0f, w - 4.0f);
    // std::max above already turned NaN into 1, because its comparison with NaN is false. The
    // negated test here caps larger widths, infinity included.
    if (!(width <= 250.0f)) width = 250.0f;
    m_editWidth = width;
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->m_x = int(m_editWidth) + 2;
}

// Coordinates are grid squares relative to the component, with the right and bottom edges
// excluded: a width of 10 accepts x from 1 up to but not including 11.
bool CInstEditAreaBase::HitTestEditArea(float x, float y) {
    return x >= 1.0f && x < 1.0f + m_editWidth && y >= 0.0f && y < 2.0f;
}

// The returned array belongs to the component and is rebuilt on each call, so earlier contents do
// not survive the next one.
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

// Accepts any edit-area component as source, not just the same type, because only the text is
// copied.
void CInstEditAreaBase::CopyValueFrom(CInstBase* other) {
    auto* source = dynamic_cast<CInstEditAreaBase*>(other);
    if (!source || source == this) return;
    m_editText = source->m_editText;
    ValueChanged();
}

CKVEdit* CInstEditAreaBase::OpenEdit() {
    CSymbolArea* area = m_pSymbol ? m_pSymbol->FindArea("editArea") : nullptr;
    if (!area) return nullptr;
    if (m_pEdit) return m_pEdit;
    CWnd* parent = m_pSynth && m_pSynth->m_pEditorWnd ? m_pSynth->m_pEditorWnd->GetWindow() : nullptr;
    if (!parent || !parent->m_hWnd) return nullptr;
    const float z = Zoom();
    float ox = 0, oy = 0;
    if (m_pParent) m_pParent->GetViewOrigin(&ox, &oy);
    const float left = z * (float(m_x) + float(area->m_x)) - ox, top = z * (float(m_y) + float(area->m_y)) - oy;
    // The String's edit runs to the end of its area; the others leave their drag strip free.
    const float strip = GetTypeId() == 88 ? 0.0f : z;
    // With zoom 8, m_x 5, area x 1, width 10 and no view offset, left is 48 and the edit spans
    // pixels 49 to 119. That is where DragStrip begins; a String's edit runs on to 127.
    const CRect rect(kvdata::Trunc(left + 1.5f), kvdata::Trunc(top + 1.5f),
                     kvdata::Trunc(left + z * m_editWidth + 0.5f - 1.0f - strip),
                     kvdata::Trunc(top + z * float(area->m_height) + 0.5f - 1.0f));
    auto* edit = new CKVEdit(this);
    if (!edit->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, rect, parent, 1)) {
        delete edit;
        return nullptr;
    }
    // Stored before the focus moves, because the edit may end and delete itself during SetFocus.
    // The check after that call compares only the pointer, and the edit is touched again only if
    // it still matches.
    m_pEdit = edit;
    // Filling the window can raise a change notice, which must not fire as if the user had typed.
    m_bNotifying = 1;
    edit->SetWindowText(m_editText);
    m_bNotifying = 0;
    edit->SetFocus();
    if (m_pEdit != edit) return nullptr;  // the focus did not stay: the edit has ended already
    edit->SetSel(0, -1);
    return edit;
}

void CInstEditAreaBase::OnEditChange(const CString& text) {
    m_editText = text;
    ValueChanged();
}

// Requires m_pEdit to be still set; without an open edit or a listening editor window nothing is
// reported.
void CInstEditAreaBase::NotifyEditEnded(const CString& oldText, const CString& newText, int next, int clickedOutside) {
    if (!m_pEdit) return;
    auto* listener = m_pSynth ? dynamic_cast<CTextChangeListener*>(m_pSynth->m_pEditorWnd) : nullptr;
    if (!listener) return;
    m_bNotifying = 1;
    listener->OnTextChange(CTextChangeNotify{this, oldText, newText, BYTE(next), BYTE(clickedOutside)});
    m_bNotifying = 0;
}

// Fields must be read in the order SaveData writes them. Older versions lack the later ones:
// before 4 the width stays as it is, and version 53 has the open flag but no control record, so an
// open control is created afresh.
void CInstEditAreaBase::LoadData(CArchive& ar, short version) {
    if (version >= 4) {
        float width = 10.0f;
        ar >> width;
        // The stored number is the field width alone, so 4 is added for SetSize to take off again.
        // Going through SetSize also limits a bad width and moves the outputs.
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

// The result is at least 1, also for a NaN zoom; without a parent it is 8.
float CInstEditAreaBase::Zoom() const {
    float z = m_pParent ? m_pParent->GetZoom() : 8.0f;
    return z > 1.0f ? z : 1.0f;
}

// Uses the same rounding as OpenEdit, without the view offset. Zoom 8, m_x 5, m_y 3 and width 10
// give left 119, right 127, top 25 and bottom 39.
void CInstEditAreaBase::DragStrip(int* left, int* top, int* right, int* bottom) const {
    const float z = Zoom();
    const float a = float(m_x) + 1.0f, b = float(m_y), h = 2.0f, w = m_editWidth;
    *right = kvdata::Trunc(z * a + z * w + 0.5f - 1.0f);
    *left = *right - kvdata::Trunc(z + 0.5f);
    *top = kvdata::Trunc(z * b + 1.5f);
    *bottom = kvdata::Trunc(z * b + z * h + 0.5f - 1.0f);
}

// Takes module grid coordinates, not ones relative to the component as HitTestEditArea does.
bool CInstEditAreaBase::InDragStrip(float x, float y) const {
    int left, top, right, bottom;
    DragStrip(&left, &top, &right, &bottom);
    const float z = Zoom();
    int px = kvdata::Trunc(z * x), py = kvdata::Trunc(z * y);
    return px >= left && px < right && py >= top && py < bottom;
}

void CInstEditAreaBase::Draw(Gdiplus::Graphics* g, float zoom, void*, void*) {
    // Passes a position one grid square above the component; DrawContents and DrawDragStrip each
    // add that square back.
    DrawContents(g, float(m_x) * zoom, (float(m_y) - 1.0f) * zoom, zoom);
    DrawLabelBox(g, 0x80FFFFFF, m_caption, float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, 1.1f * zoom,
                 int(zoom * (m_editWidth + 4.0f)));
}

// The width follows the resizable field rather than the symbol. Without a symbol the outputs are
// left unwritten.
void CInstEditAreaBase::GetBounds(int* x, int* y, int* w, int* h, float zoom) {
    if (!m_pSymbol) return;
    *x = int((float(m_x) + float(m_pSymbol->m_x)) * zoom);
    *y = int((float(m_y) + float(m_pSymbol->m_y)) * zoom);
    *w = int((m_editWidth + 4.0f) * zoom);
    *h = int(float(m_pSymbol->m_height) * zoom);
}

void CInstEditAreaBase::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    using namespace Gdiplus;
    CSymbolArea* area = m_pSymbol ? m_pSymbol->FindArea("editArea") : nullptr;
    // The zoom test comes before the divisions below and is written so that NaN fails too.
    if (!g || !area || !(zoom > 0.0f)) return;
    const float gx = px / zoom, gy = py / zoom + 1.0f;
    const float ax = float(area->m_x), ay = float(area->m_y), ah = float(area->m_height);
    // The body with its shadow, then the connectors.
    const RectF body((ax + gx - 1.0f) * zoom, (ay + gy - 0.4f) * zoom, (m_editWidth + 2.0f) * zoom, (ah + 0.8f) * zoom);
    SolidBrush shadow(Color(ARGB(0x80808080)));
    g->FillRectangle(&shadow, body.X + 0.4f * zoom, body.Y + 0.4f * zoom, body.Width, body.Height);
    SolidBrush green(Color(ARGB(0xFF006000)));
    g->FillRectangle(&green, body);
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->Draw(g, zoom, gx, gy);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->Draw(g, zoom, gx, gy);
    // The field, grey while a module reference is entered that this component shows no item of.
    CInstBase* reference = m_pSynth ? m_pSynth->m_pCurrentModuleRef : nullptr;
    const RectF field((ax + gx) * zoom, (ay + gy) * zoom, m_editWidth * zoom, ah * zoom);
    SolidBrush fieldFill(Color(ARGB(reference && !m_bItemFlag ? 0xFF808080 : 0xFFFFFFFF)));
    g->FillRectangle(&fieldFill, field);
    if (m_bEmbeddedOpen) {
        // The open marker: a grey knob with a light outline at the body's right end.
        const RectF knob(body.X + body.Width - 1.6f * zoom, body.Y + 0.3f * zoom, 1.2f * zoom, body.Height - 0.6f * zoom);
        SolidBrush grey(Color(ARGB(0xFF606060)));
        g->FillEllipse(&grey, knob);
        Pen outline(Color(ARGB(0xFFE6E6E6)), 0.18f * zoom);
        g->DrawEllipse(&outline, knob);
    }
    CString text = m_editText;
    // A missing hook and a reference without such an item both show as NULL; m_editText itself is
    // not changed.
    if (reference && m_bItemFlag && (!g_pfnModuleRefItemText || !g_pfnModuleRefItemText(reference, m_itemIndex, &text)))
        text = "NULL";
    const std::wstring wide = kv::AnsiToWide(text.GetString(), text.GetLength());
    Font font(L"Arial", ah * zoom * 0.6f, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(ARGB(0xFF000000)));
    StringFormat format;
    format.SetAlignment(StringAlignmentNear);
    format.SetLineAlignment(StringAlignmentCenter);
    format.SetFormatFlags(StringFormatFlagsNoWrap);
    g->SetTextRenderingHint(TextRenderingHintAntiAlias);
    g->DrawString(wide.c_str(), int(wide.size()), &font, field, &format, &ink);
}

void CInstEditAreaBase::DrawDragStrip(Gdiplus::Graphics* g, float px, float py, float zoom, bool dragging,
                                      UINT dragColour) {
    if (!g || !(zoom > 0.0f)) return;
    using namespace Gdiplus;
    // The last grid square of the edit area, full height (the area's top is one grid square
    // below the drawing position).
    py += zoom;
    RectF strip(px + zoom * m_editWidth, py, zoom, 2.0f * zoom);
    // At 270 degrees the gradient runs upwards, from the darker grey at the bottom to the lighter
    // one at the top.
    LinearGradientBrush fill(strip, Color(ARGB(0xFF808080)), Color(ARGB(0xFFE7E7E7)), 270.0f);
    g->FillRectangle(&fill, strip);
    const Color ink(ARGB(dragging ? dragColour : 0xFF404040));
    Pen frame(ink, zoom * 0.125f);
    g->DrawRectangle(&frame, strip);
    // An up mark in the upper half and a down mark in the lower half.
    const float cx = strip.X + strip.Width * 0.5f;
    // Each row holds a start and an end y, and the arrow cap sits at the end. At zoom 8 the up
    // mark runs from py + 6.4 to py + 2.4, the down mark from py + 9.6 to py + 13.6.
    const float marks[2][2] = {{py + zoom * 0.8f, py + zoom * 0.3f}, {py + zoom * 1.2f, py + zoom * 1.7f}};
    Pen mark(ink, zoom * 0.3f);
    mark.SetEndCap(LineCapArrowAnchor);
    Pen light(Color(ARGB(0xFFFFFFFF)), zoom * 0.3f);
    light.SetEndCap(LineCapArrowAnchor);
    Pen lighter(Color(ARGB(0xFFE1E1E1)), zoom * 0.3f);
    lighter.SetEndCap(LineCapArrowAnchor);
    for (int k = 0; k < 2; k++) {
        // The highlight lies one pixel to the left and is drawn first, so the mark covers it where
        // they overlap. It is left out at zoom 5 and below.
        if (zoom > 5.0f) g->DrawLine(k == 0 ? &light : &lighter, cx - 1.0f, marks[k][0], cx - 1.0f, marks[k][1]);
        g->DrawLine(&mark, cx, marks[k][0], cx, marks[k][1]);
    }
}
