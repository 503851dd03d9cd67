// CItemRef: the editor's handle on a component or module.
#include "editor/ItemRef.h"
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include "catalogue/ConnType.h"
#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "editor/EditorDraw.h"
#include "editor/LinkRef.h"
#include "editor/ModuleAccess_p.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/EmbeddedModule.h"
#include "engine/module/ModuleConnectors.h"

using namespace Gdiplus;

namespace {
// These two numbers decide casts below: a component of type 138 is treated as a CInstAllIn and one
// of type 139 as a CInstAllOut, so the numbers and the classes must stay in step.
const int kModuleInputType = 138;
const int kModuleOutputType = 139;
const char kModuleTooltip[] =
    "Module component - these are built from low-level primitives and other modules. Double-click to go inside";

// For these types a change of caption or connector type is followed by a relinking of the synth's
// wireless links; see SetConnectorType and SetEditText.
bool IsWirelessType(int typeId) { return typeId == 401 || typeId == 402 || typeId == 419; }

// A graphics object to measure text with; measuring does not depend on the window.
Graphics* MeasuringGraphics() {
    // Both are built on the first call, the bitmap first because the graphics object draws on it.
    static Bitmap bitmap(1, 1, PixelFormat32bppARGB);
    static Graphics graphics(&bitmap);
    return &graphics;
}

// A label's text as measured in Arial at a size. Hit tests measure labels on every mouse move,
// under the engine lock, and a measure is slow (the first one loads the font): each text is
// measured once at each size, the sizes kept while they are few.
RectF MeasureLabelText(const CString& text, float size) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, float>, RectF> known;
    std::lock_guard<std::mutex> guard(mutex);
    const auto key = std::make_pair(std::string(text.GetString()), size);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    // Each new zoom brings new sizes and so new keys. At 1024 entries the whole map is emptied and
    // fills again; results are handed out by value, so none is left pointing into it.
    if (known.size() >= 1024) known.clear();
    return known[key] = MeasureTextWithFamily(MeasuringGraphics(), text, L"Arial", size, 0, 1000.0f);
}

// Compares by identity, not by content. A null component matches only if the set itself holds an
// empty reference.
bool Contains(const CItemSet& set, CInstBase* c) {
    for (const CItemRef& r : set)
        if (r.Get() == c) return true;
    return false;
}

// The component that owns a built-in control module, when the module's list holds one of its
// bound connectors; null for any other module.
CInstBase* EmbeddedOwnerOf(CInstCustom* module) {
    // The first embedded connector found settles the answer, even when it has no embedded module
    // and the result is null.
    CSchematic* s = module ? module->GetSchematic() : nullptr;
    for (int i = 0; s && i < s->GetCount(); i++) {
        CInstBase* c = s->GetAt(i);
        int t = c->GetTypeId();
        if (t == kModuleInputType && static_cast<CInstAllIn*>(c)->IsEmbeddedConnector()) {
            CEmbeddedModule* e = static_cast<CInstEmbeddedIn*>(c)->m_pEmbedded;
            return e ? e->m_pOwner : nullptr;
        }
        if (t == kModuleOutputType && static_cast<CInstAllOut*>(c)->IsEmbeddedConnector()) {
            CEmbeddedModule* e = static_cast<CInstEmbeddedOut*>(c)->m_pEmbedded;
            return e ? e->m_pOwner : nullptr;
        }
    }
    return nullptr;
}
}  // namespace

void PrepareLabelMeasures(float z) {
    // GetLabelRect measures this same word at this same size, so its first call at this zoom finds
    // the box already in the map.
    MeasureLabelText("Dummy", 1.1f * z);
    // A caption's first measure loads the metrics of each of its letters not met before, some
    // 50 to 100 microseconds a letter: the printable characters are met now.
    std::string printable;
    for (int c = 0x20; c < 0x7F; c++) printable += char(c);
    // Goes past the map, because only the loading of the 95 characters from 0x20 to 0x7E matters
    // and the box is dropped.
    MeasureTextWithFamily(MeasuringGraphics(), CString(printable.c_str()), L"Arial", 1.1f * z, 0, 1000.0f);
}

// Searches the owner's inputs by pointer. Gives -1 for a null connector, one without an owner, or
// one its owner does not list.
int InputIndexOf(const CConnIn* in) {
    if (!in || !in->m_pOwner) return -1;
    CInstBase* o = in->m_pOwner;
    for (int k = 0; k < o->GetInputCount(); k++)
        if (o->GetInput(k) == in) return k;
    return -1;
}

// Connectors of an item share one numbering, inputs first and outputs after them. On a component
// with 3 inputs, output 0 has index 3 and output 1 has index 4. The methods that take a single
// connector index i rely on this.
int OutputIndexOf(const CConnOut* out) {
    if (!out || !out->m_pOwner) return -1;
    CInstBase* o = out->m_pOwner;
    for (int k = 0; k < o->GetOutputCount(); k++)
        if (o->GetOutput(k) == out) return o->GetInputCount() + k;
    return -1;
}

// The one place that turns the item into a module pointer, and only after IsModule has agreed. It
// is null for an empty reference or a plain component, which is what the module methods below test
// for.
CInstCustom* CItemRef::GetModule() const { return IsModule() ? static_cast<CInstCustom*>(m_p) : nullptr; }

// ---------------------------------------------------------------- identity and module state

bool CItemRef::IsModule() const { return m_p && m_p->IsModule(); }
CItemRef CItemRef::GetParentModule() const { return CItemRef(m_p ? m_p->m_pParent : nullptr); }
CSynth* CItemRef::GetSynth() const { return m_p ? m_p->m_pSynth : nullptr; }
bool CItemRef::HasPropertiesPanel() const { return kved::HasPropertiesPanel(GetModule()); }
bool CItemRef::HasPanelComponent() const { return kved::HasFrontPanel(GetModule()); }

// False only for a module that has a front panel and is in panel editing; an empty reference, a
// plain component and a module without a front panel all give true.
bool CItemRef::IsPanelShown() const {
    CInstCustom* m = GetModule();
    return !(m && kved::HasFrontPanel(m) && m->m_panelEditing);
}

void CItemRef::TogglePanelShown() const {
    if (CInstCustom* m = GetModule()) m->m_panelEditing = m->m_panelEditing ? 0 : 1;
}

bool CItemRef::IsPanelLocked(int edge) const { return kved::IsPanelLocked(GetModule(), edge); }
bool CItemRef::IsPropertiesPanelLocked() const { return kved::IsPropertiesPanelLocked(GetModule()); }
void CItemRef::TogglePropertiesPanelLock() const { kved::TogglePropertiesPanelLock(GetModule()); }
bool CItemRef::HasFrontPanel() const { return kved::HasFrontPanel(GetModule()); }
bool CItemRef::IsPropertiesPanelCurrent() const { return kved::IsPropertiesPanelCurrent(GetModule()); }

// The toggle repeats this test itself, so calling it when the wiring cannot be toggled changes
// nothing. The properties wiring pair below works the same way.
bool CItemRef::CanToggleFrontWiring() const {
    CInstCustom* m = GetModule();
    return m && kved::AllChildrenHighLevel(m) && kved::CanToggleFrontWiring(m);
}
void CItemRef::ToggleFrontWiring() const {
    if (CanToggleFrontWiring()) kved::ToggleFrontWiring(GetModule());
}
bool CItemRef::CanTogglePropertiesWiring() const {
    CInstCustom* m = GetModule();
    return m && kved::AllChildrenHighLevel(m) && kved::CanTogglePropertiesWiring(m);
}
void CItemRef::TogglePropertiesWiring() const {
    if (CanTogglePropertiesWiring()) kved::TogglePropertiesWiring(GetModule());
}
CItemRef CItemRef::GetFrontWiringGui() const { return CItemRef(kved::FrontWiringGui(GetModule())); }
CItemRef CItemRef::GetPropertiesWiringGui() const { return CItemRef(kved::PropertiesWiringGui(GetModule())); }
bool CItemRef::IsAllHighLevel() const { return kved::AllChildrenHighLevel(GetModule()); }
bool CItemRef::HasOnlyMonoOrMidiPins() const { return GetModule() && kved::HasOnlyMonoOrMidiPins(m_p); }
bool CItemRef::IsPanelInput4Unlinked() const { return GetModule() && kved::PanelInput4Unlinked(GetModule()); }

void CItemRef::AnimateOpen() const {
    if (HasFrontPanel()) kved::AnimateOpen(GetModule());
}
void CItemRef::AnimateClose() const { kved::AnimateClose(GetModule()); }

bool CItemRef::GetModuleFlag() const {
    CInstCustom* m = GetModule();
    return m && (m->m_toggleFlags & 1);
}

// Changes bit 0 and keeps the others: flags of 6 become 7 when switched on and go back to 6 when
// switched off.
void CItemRef::SetModuleFlag(bool on) const {
    if (CInstCustom* m = GetModule()) m->m_toggleFlags = BYTE(on ? (m->m_toggleFlags | 1) : (m->m_toggleFlags & ~1));
}

// True when the module has no panel yet, or when its present panel is the properties panel and
// m_pOpenProps is null.
bool CItemRef::CanOpenPanelView() const {
    CInstCustom* m = GetModule();
    if (!m) return false;
    return !m->m_pPanel || (kved::IsPropertiesPanelCurrent(m) && !m->m_pOpenProps);
}

// Zero stands for "not a module". The methods below that divide by a zoom return early when it is
// zero.
float CItemRef::GetZoom() const {
    CInstCustom* m = GetModule();
    return m ? m->GetZoom() : 0.0f;
}

void CItemRef::SetZoom(float zoom) const {
    if (CInstCustom* m = GetModule()) m->SetZoom(zoom);
}

// Writes nothing when the item is not a module, so the caller must set both values beforehand.
void CItemRef::GetViewOrigin(float* x, float* y) const {
    if (CInstCustom* m = GetModule()) {
        *x = m->m_originX;
        *y = m->m_originY;
    }
}

void CItemRef::SetViewOrigin(float x, float y) const {
    if (CInstCustom* m = GetModule()) {
        m->m_originX = x;
        m->m_originY = y;
    }
}

bool CItemRef::HasSyncId() const { return kved::ModuleId(GetModule()) > 0; }

// An id of 0 means not synced, so two modules that both have 0 do not count as synced with each
// other.
bool CItemRef::IsSyncedWith(const CItemRef& other) const {
    short id = kved::ModuleId(GetModule());
    return id > 0 && other.IsModule() && kved::ModuleId(other.GetModule()) == id;
}

// A module with an id loses it; one without gets a new one from its synth. A module that has
// neither an id nor a synth stays as it is.
void CItemRef::ToggleAutoSync() const {
    CInstCustom* m = GetModule();
    if (!m) return;
    if (kved::ModuleId(m) > 0)
        kved::SetModuleId(m, 0);
    else if (m->m_pSynth)
        kved::SetModuleId(m, short(m->m_pSynth->AllocateModuleId()));
}

int CItemRef::CheckModuleId() const { return HasSyncId() ? kved::CheckModuleId(GetModule()) : 0; }

// The search starts at the item itself and goes outwards, so the innermost module with a shared id
// wins.
CItemRef CItemRef::FindSyncedContainer() const {
    for (CInstBase* c = m_p; c; c = c->m_pParent)
        if (c->IsModule() && kved::HasSharedId(static_cast<CInstCustom*>(c))) return CItemRef(c);
    return CItemRef();
}

// ---------------------------------------------------------------- generic forwarders

bool CItemRef::HasProperties() const { return m_p && m_p->HasProperties(); }
bool CItemRef::IsModuleRef() const { return m_p && m_p->IsModuleReference(); }
bool CItemRef::HasEditArea() const { return m_p && m_p->HasEditArea(); }
void CItemRef::BeginEdit() const {
    if (m_p) m_p->BeginEdit();
}
void CItemRef::AfterLoadQuiet() const {
    if (m_p) m_p->AfterLoadQuiet();
}
void CItemRef::UpdateParentBox() const {
    if (m_p && m_p->m_pParent) m_p->m_pParent->UpdateBoxSize();
}

// ---------------------------------------------------------------- geometry

void CItemRef::GetBounds(int* x, int* y, int* w, int* h) const {
    *x = *y = *w = *h = 0;
    if (m_p) m_p->GetBounds(x, y, w, h, 1.0f);
}

// Bounds are held in grid units and z is the number of pixels to a unit: bounds of 3, 4, 10, 6 at
// z = 8 give 24, 32, 80, 48.
RectF CItemRef::GetRect(float z) const {
    int x, y, w, h;
    GetBounds(&x, &y, &w, &h);
    return RectF(x * z, y * z, w * z, h * z);
}

RectF CItemRef::GetPanelRect(float z) const {
    CInstCustom* m = GetModule();
    if (!m) return RectF(0, 0, 0, 0);
    float x, y, w, h;
    kved::GetPanelRect(m, &x, &y, &w, &h);
    return RectF(x * z, y * z, w * z, h * z);
}

// The reverse of GetPanelRect: pixels go back to grid units, and a zoom of zero is ignored because
// it cannot be divided by.
void CItemRef::SetPanelRect(float x, float y, float w, float h, float z) const {
    CInstCustom* m = GetModule();
    if (m && z != 0) kved::SetPanelRect(m, x / z, y / z, w / z, h / z);
}

PointF CItemRef::GetPanelOffset(float z) const { return IsModule() ? PointF(2 * z, 0) : PointF(0, 0); }

CConnIn* CItemRef::InputAt(int i) const {
    if (!m_p || i < 0 || i >= m_p->GetInputCount()) return nullptr;
    return m_p->GetInput(i);
}

// Takes the shared index and subtracts the inputs, so an index that names an input turns negative
// here and yields null.
CConnOut* CItemRef::OutputAt(int i) const {
    if (!m_p) return nullptr;
    int o = i - m_p->GetInputCount();
    if (o < 0 || o >= m_p->GetOutputCount()) return nullptr;
    return m_p->GetOutput(o);
}

// A square two grid units wide around the centre: a connector at grid point (5, 3) with z = 10
// gives 40, 20, 20, 20. The connectors are looked up again because GetConnectorCentre answers (0,
// 0) for a bad index, which could also be a real place.
RectF CItemRef::GetConnectorBox(int i, float z) const {
    PointF c = GetConnectorCentre(i, z);
    if (!InputAt(i) && !OutputAt(i)) return RectF(0, 0, 0, 0);
    return RectF(c.X - z, c.Y - z, 2 * z, 2 * z);
}

PointF CItemRef::GetConnectorCentre(int i, float z) const {
    if (CConnIn* in = InputAt(i)) return PointF(z * in->GetGridX(), z * in->GetGridY());
    if (CConnOut* out = OutputAt(i)) return PointF(z * out->GetGridX(), z * out->GetGridY());
    return PointF(0, 0);
}

// Follows the last link in the input's list, the same one that DetachLastInputLink and RelinkInput
// take.
RectF CItemRef::GetLinkSourceBox(int i, float z) const {
    CConnIn* in = InputAt(i);
    if (!in || in->GetLinkCount() == 0) return RectF(0, 0, 0, 0);
    CConnOut* out = in->GetLink(in->GetLinkCount() - 1)->m_pOut;
    if (!out) return RectF(0, 0, 0, 0);
    return CItemRef(out->m_pOwner).GetConnectorBox(OutputIndexOf(out), z);
}

// Inputs are tried first, so an input wins where it overlaps an output.
int CItemRef::ConnectorAt(int x, int y, float z) const {
    if (!m_p) return -1;
    if (CConnIn* in = m_p->HitTestInConn(x, y, z)) return InputIndexOf(in);
    if (CConnOut* out = m_p->HitTestOutConn(x, y, z)) return OutputIndexOf(out);
    return -1;
}

// The button is the one-unit square in the lower right corner, with one more pixel on its right
// and lower sides. For a box of 100 by 60 pixels at the origin and z = 10, x runs from 90 to below
// 101 and y from 50 to below 61.
bool CItemRef::PropertiesButtonHit(float x, float y, float z) const {
    if (!m_p || !m_p->HasProperties()) return false;
    RectF r = GetRect(z);
    float left = r.X + r.Width - z, top = r.Y + r.Height - z;
    return x >= left && x < left + z + 1 && y >= top && y < top + z + 1;
}

// Two units square along the lower edge, ending one unit short of the right side. In a box of 100
// by 60 at the origin with z = 10 it covers x from 70 to below 90 and y from 40 to below 60, and
// so leaves the properties button's column free.
bool CItemRef::PanelButtonHit(float x, float y, float z) const {
    if (!HasFrontPanel()) return false;
    RectF r = GetRect(z);
    float left = r.X + r.Width - 3 * z, top = r.Y + r.Height - 2 * z;
    return x >= left && x < left + 2 * z && y >= top && y < top + 2 * z;
}

RectF CItemRef::GetLabelRect(CWnd*, float z) const {
    if (!m_p) return RectF(0, 0, 0, 0);
    const float size = 1.1f * z;
    // The height comes from a fixed word, so the label is equally high whatever its caption, and
    // an empty caption still has a rectangle that can be hit.
    RectF dummy = MeasureLabelText("Dummy", size);
    const float H = dummy.Height;
    RectF rect = GetRect(z);
    const float gx = m_p->m_x, gy = m_p->m_y;
    RectF label(IsModule() ? (gx - 1) * z : gx * z, (gy - 1.5f) * z - 0.3f * H, rect.Width - 2 * z, 1.4f * H);
    if (!m_p->m_caption.IsEmpty()) {
        RectF c = MeasureLabelText(m_p->m_caption, size);
        float field = 0.0f;
        if (IsModule())
            field = kved::BoxWidth(GetModule()) * z;
        else if (m_p->m_pSymbol)
            field = rect.Width;
        // A caption wider than its field is centred over it: 100 pixels over a field of 80 starts
        // 10 further left. A plain component without a symbol has a field of 0, which centres the
        // caption on the component's own x.
        if (c.Width > field) label.X -= (c.Width - field) / 2;
        label.Width = c.Width + 0.6f * c.Height;
    }
    return label;
}

bool CItemRef::LabelHit(CWnd* wnd, float x, float y, float z) const {
    if (!m_p) return false;
    RectF r = GetLabelRect(wnd, z);
    return x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height;
}

// Turns view pixels into grid units counted from the component's own corner: x = 130 at z = 10 on
// a component at m_x = 5 gives (130 - 50) / 10 = 8. PanelHit does the same.
bool CItemRef::EditAreaHit(float x, float y, float z) const {
    if (!m_p || z == 0) return false;
    return m_p->HitTestEditArea((x - z * m_p->m_x) / z, (y - z * m_p->m_y) / z);
}

bool CItemRef::PanelHit(float x, float y, float z) const {
    if (!m_p || z == 0) return false;
    return m_p->IsOnPanel((x - z * m_p->m_x) / z, (y - z * m_p->m_y) / z);
}

int CItemRef::GetPanelCursor(int x, int y) const {
    if (!m_p) return 104;
    return m_p->GetPanelCursor(x, y) == 1 ? 169 : 104;
}

// Orders items from left to right, and from top to bottom where the left edges agree. Items at the
// same place are less in neither direction, as a sort requires.
bool CItemRef::LessByPosition(const CItemRef& a, const CItemRef& b) {
    int ax, ay, aw, ah, bx, by, bw, bh;
    a.GetBounds(&ax, &ay, &aw, &ah);
    b.GetBounds(&bx, &by, &bw, &bh);
    if (ax != bx) return ax < bx;
    return ay < by;
}

void CItemRef::DrawOffset(Graphics* g, float zoom, float dx, float dy) const {
    if (!m_p || !g) return;
    CSmoothingGuard guard(g);
    // The shift is undone by its opposite and not by a saved state, so the component's Draw has to
    // leave the transform as it found it.
    g->TranslateTransform(-dx, -dy);
    m_p->Draw(g, zoom, nullptr, nullptr);
    g->TranslateTransform(dx, dy);
}

// ---------------------------------------------------------------- size and position

void CItemRef::MoveBy(int dx, int dy, int flag) const {
    if (!m_p) return;
    // The change of position sits between OnLeaveView and OnEnterView; the two methods that change
    // the size keep the same order.
    m_p->OnLeaveView();
    m_p->OffsetPosition(dx, dy, flag);
    m_p->OnEnterView();
}

void CItemRef::ResizeBy(float dw, float dh) const {
    if (!m_p) return;
    int x, y, w, h;
    GetBounds(&x, &y, &w, &h);
    m_p->OnLeaveView();
    // Adding 0.5 before the cut rounds to the nearest unit: 10 + 1.7 + 0.5 = 12.2 gives 12. The
    // lower limit of 2 keeps the value positive, which this way of rounding needs.
    int nw = int(std::max(2.0f, w + dw + 0.5f));
    int nh = int(std::max(2.0f, h + dh + 0.5f));
    m_p->SetSize(float(nw), float(nh));
    m_p->OnEnterView();
}

void CItemRef::SetSizeAtLeast2(int w, int h) const {
    if (!m_p) return;
    m_p->OnLeaveView();
    m_p->SetSize(float(std::max(w, 2)), float(std::max(h, 2)));
    m_p->OnEnterView();
}

// ---------------------------------------------------------------- mouse forwarding

BYTE CItemRef::Send(int code, int x, int y, float z, Graphics* g) const {
    // The result 0 means that nobody handled the event; an empty reference and a zero zoom give
    // the same answer.
    if (!m_p || z == 0) return 0;
    int pixel[2] = {x, y};
    CMouseEvent e;
    e.m_pGraphics = g;
    e.m_x = e.m_panelX = x / z;
    e.m_y = e.m_panelY = y / z;
    e.m_zoom = z;
    // Points at a local array, so the event's pixel position is valid only during the call.
    e.m_pPixel = pixel;
    e.m_handled = 0;
    e.m_code = code;
    // The component changes state the audio thread reads; a dialog it opens lets the lock go
    // while it shows.
    SynthLock lock;
    m_p->OnMouse(&e);
    return e.m_handled;
}

// ---------------------------------------------------------------- connectors

int CItemRef::GetInputCount() const { return m_p ? m_p->GetInputCount() : 0; }
int CItemRef::GetOutputCount() const { return m_p ? m_p->GetOutputCount() : 0; }

bool CItemRef::IsInputIndex(int i) const { return GetInputCount() > 0 && i >= 0 && i < GetInputCount(); }
bool CItemRef::IsOutputIndex(int i) const { return GetOutputCount() > 0 && i >= GetInputCount(); }

bool CItemRef::InputHasLinks(int i) const {
    CConnIn* in = InputAt(i);
    return in && in->GetLinkCount() > 0;
}

bool CItemRef::HasLinks(int i) const {
    if (CConnIn* in = InputAt(i)) return in->GetLinkCount() > 0;
    if (CConnOut* out = OutputAt(i)) return out->GetLinkCount() > 0;
    return false;
}

int CItemRef::GetConnectorType(int i) const {
    if (CConnIn* in = InputAt(i)) return in->GetPinCode();
    if (CConnOut* out = OutputAt(i)) return out->GetPinType();
    return 0;
}

void CItemRef::SetConnectorType(int i, int code) const {
    if (!m_p) return;
    if (i >= 0 && i < GetInputCount())
        m_p->SetInputType(i, code);
    else if (i >= GetInputCount())
        m_p->SetOutputType(i - GetInputCount(), code);
    // The synth's wireless links are rebuilt first, and the component's own after-load step runs
    // on the result.
    if (IsWirelessType(m_p->GetTypeId())) {
        if (m_p->m_pSynth) m_p->m_pSynth->RelinkWirelessAll();
        m_p->AfterLoadQuiet();
    }
}

bool CItemRef::IsType20(int i) const {
    if (!m_p) return false;
    if (IsInputIndex(i)) return m_p->IsInputType20(short(i));
    if (OutputAt(i)) return m_p->IsOutputType20(short(i - GetInputCount()));
    return false;
}

bool CItemRef::IsStream(int i) const {
    if (!m_p) return false;
    if (IsInputIndex(i)) return m_p->IsInputStream(short(i));
    if (OutputAt(i)) return m_p->IsOutputStream(short(i - GetInputCount()));
    return false;
}

// Counts the connectors whose type code is PinCode::Template and stops at the second, as only "two
// or more" is asked.
bool CItemRef::HasSeveralType20() const {
    const int kTemplate = PinCode::Template;
    int n = 0;
    for (int i = 0; i < GetConnectorCount() && n < 2; i++)
        if (GetConnectorType(i) == kTemplate) n++;
    return n >= 2;
}

bool CItemRef::HasOneMarkedConnector() const {
    if (!m_p) return false;
    int n = 0;
    // Inputs are tested against 139 and outputs against 138, and both sides share one count: a
    // single match on either side gives true, one on each side gives false.
    for (int i = 0; i < GetInputCount(); i++) n += m_p->IsTypeId139(i) ? 1 : 0;
    for (int i = 0; i < GetOutputCount(); i++) n += m_p->IsTypeId138(i) ? 1 : 0;
    return n == 1;
}

ARGB CItemRef::GetOutputColour(int i) const {
    CConnOut* out = OutputAt(i);
    // Half-transparent black stands in when there is no such output or its pin has no connection
    // type.
    if (!out || !out->m_pPin || !out->m_pPin->m_pConnType) return 0x80000000;
    const int* c = out->m_pPin->m_pConnType->m_linkColour;
    return Color::MakeARGB(BYTE(c[0]), BYTE(c[1]), BYTE(c[2]), BYTE(c[3]));
}

// A module's connector is named by the caption of the component inside it that stands for that
// connector. On other components the connector's own name comes first, and the name of its
// connection type is used if that is empty.
CString CItemRef::GetConnectorName(int i) const {
    if (CInstCustom* m = GetModule()) {
        if (IsInputIndex(i)) return i < m->GetInCompCount() && m->GetInComp(i) ? m->GetInComp(i)->m_caption : CString();
        int o = i - GetInputCount();
        if (o >= 0 && o < GetOutputCount())
            return o < m->GetOutCompCount() && m->GetOutComp(o) ? m->GetOutComp(o)->m_caption : CString();
        return CString();
    }
    if (CConnIn* in = InputAt(i)) {
        if (!in->m_sName.IsEmpty()) return in->m_sName;
        return in->m_pPin ? GetConnTypeName(in->m_pPin->m_typeId) : CString();
    }
    if (CConnOut* out = OutputAt(i)) {
        if (!out->m_sName.IsEmpty()) return out->m_sName;
        return out->m_pPin ? GetConnTypeName(out->m_pPin->m_typeId) : CString();
    }
    return CString();
}

// ---------------------------------------------------------------- links

CLink* CItemRef::CreateLink(int i, const CItemRef& target, int j, bool notify, int outOrder, int inOrder) const {
    // Index i must lie in the output part of the shared numbering, and j must be one of the
    // target's inputs.
    if (!m_p || GetOutputCount() == 0 || i < 0 || i < GetInputCount() || target.IsEmpty()) return nullptr;
    if (j < 0 || j >= target.GetInputCount()) return nullptr;
    // The new link is listed in the module that holds this component, so an item without a parent
    // cannot be linked.
    CInstCustom* module = m_p->m_pParent;
    if (!module) return nullptr;
    const int o = i - GetInputCount();
    // A negative order attaches the link in the ordinary way; an order of 0 or more puts it at a
    // given place among the connector's links, as CopyWithLinks does to keep their sequence. The
    // two ends are chosen separately.
    CConnOut* out = outOrder < 0 ? OutputAt(i) : m_p->GetOutConnAt(short(o));
    CConnIn* in = inOrder < 0 ? target.InputAt(j) : target.Get()->GetInConnAt(short(j));
    if (!out || !in) return nullptr;
    CLink* link = new CLink(module);
    if (outOrder < 0) {
        link->SetOutConn(out);
    } else {
        // InsertLinkAtOrder receives nothing but the link, so the connector and the order have to
        // be in it before the call. The input end below does likewise.
        link->m_pOut = out;
        link->m_outOrder = BYTE(outOrder);
        out->InsertLinkAtOrder(link);
    }
    if (inOrder < 0) {
        link->SetInConn(in);
    } else {
        link->m_pIn = in;
        link->m_inOrder = BYTE(inOrder);
        in->InsertLinkAtOrder(link);
    }
    module->GetSchematic()->AddLink(link);
    if (notify) {
        in->OnLinkAttached();
        out->OnLinksChanged();
        in->OnLinkAttached();
    }
    return link;
}

// Moves the last link of input a to input b of the target, while its source output stays the same.
// Returns false, with nothing changed, if both name the same input or there is no link to move.
bool CItemRef::RelinkInput(int a, const CItemRef& target, int b) const {
    if (!m_p || target.IsEmpty()) return false;
    if (target == *this && a == b) return false;
    CConnIn* from = a >= 0 ? m_p->GetInConn(a) : nullptr;
    CConnIn* to = b >= 0 ? target.Get()->GetInConn(b) : nullptr;
    if (!from || !to || from->GetLinkCount() == 0) return false;
    CLink* link = from->GetLink(from->GetLinkCount() - 1);
    // The link leaves its old module's list before its input changes and then joins the list of
    // the target's module, which may be a different one.
    if (m_p->m_pParent) m_p->m_pParent->GetSchematic()->RemoveLink(link);
    link->SetInConn(to);
    if (CInstCustom* tm = target.Get()->m_pParent) tm->GetSchematic()->AddLink(link);
    // Three connectors are affected: the input that lost the link, the one that gained it, and the
    // output that feeds it.
    from->OnLinkAttached();
    to->OnLinkAttached();
    if (link->m_pOut) link->m_pOut->OnLinksChanged();
    return true;
}

bool CItemRef::ReorderInputLink(int i, int from, int to) const {
    CConnIn* in = InputAt(i);
    if (!in || !in->MoveLink(from, to)) return false;
    in->OnLinkAttached();
    return true;
}

// The link is detached but not deleted here; the pointer returned can be given to Reattach to put
// it back.
CLink* CItemRef::DetachLastInputLink(int i) const {
    CConnIn* in = InputAt(i);
    if (!in || in->GetLinkCount() == 0) return nullptr;
    CLink* link = in->GetLink(in->GetLinkCount() - 1);
    link->Detach(true);
    return link;
}

CLinkRef CItemRef::GetLastInputLink(int i) const {
    CConnIn* in = InputAt(i);
    if (!in || in->GetLinkCount() == 0) return CLinkRef();
    return CLinkRef(in->GetLink(in->GetLinkCount() - 1));
}

bool CItemRef::Reattach(CLink* link) {
    if (!link) return false;
    link->Reattach();
    return true;
}

// An index of 0 or more proves that the input exists, so InputAt needs no second test.
CLink* CItemRef::FindInputLink(int i, const CItemRef& source, int k) const {
    int at = FindInputLinkIndex(i, source, k);
    return at < 0 ? nullptr : InputAt(i)->GetLink(at);
}

// Finds the first link on input i that comes from connector k of the source, where k counts in the
// shared numbering and therefore starts after the source's inputs.
int CItemRef::FindInputLinkIndex(int i, const CItemRef& source, int k) const {
    CConnIn* in = InputAt(i);
    if (!in || source.IsEmpty()) return -1;
    for (int n = 0; n < in->GetLinkCount(); n++) {
        CConnOut* out = in->GetLink(n)->m_pOut;
        if (out && out->m_pOwner == source.Get() && OutputIndexOf(out) == k) return n;
    }
    return -1;
}

CLink* CItemRef::DetachInputLink(int i, const CItemRef& source, int k) const {
    CLink* link = FindInputLink(i, source, k);
    if (link) link->Detach(true);
    return link;
}

// ---------------------------------------------------------------- structure

void CItemRef::RemoveFromModule() const {
    if (!m_p || !m_p->m_pParent) return;
    // The parent is fetched first because it is still needed once the item has left its list.
    CInstCustom* parent = m_p->m_pParent;
    parent->GetSchematic()->RemoveComponent(m_p);
    parent->UpdateBoxSize();
    // The size is read after UpdateBoxSize has worked it out anew; the outer width is two units
    // more than the box, so a box 20 wide gives 22.
    parent->SetSize(float(kved::BoxWidth(parent) + 2), float(kved::BoxHeight(parent)));
}

// Puts the item into the module that its own m_pParent names, so that pointer must be set; without
// it nothing happens.
void CItemRef::InsertIntoModule() const {
    if (!m_p || !m_p->m_pParent) return;
    CInstCustom* parent = m_p->m_pParent;
    CSynth* synth = m_p->m_pSynth;
    // The lock covers the insertion, the relinking and the after-load step together. It is
    // released by hand below, so an early return must not be added in between.
    if (synth) LockSynth();
    parent->GetSchematic()->InsertComponent(m_p);
    parent->UpdateBoxSize();
    if (synth) synth->RelinkWirelessAll();
    m_p->AfterLoadQuiet();
    if (synth) UnlockSynth();
}

CItemRef CItemRef::CopyInto(const CItemRef& module) const {
    if (!m_p || !module.IsModule()) return CItemRef();
    return CItemRef(m_p->Duplicate(module.GetModule()));
}

// A module becomes the synth's current one directly, while a module reference goes through the
// synth's own entry for it. Anything else, or an item without a synth, gives false.
bool CItemRef::EnterModule(CWnd* context, int a, int b, float c) const {
    CSynth* synth = GetSynth();
    if (!synth) return false;
    if (IsModule()) {
        synth->SetCurrentModule(GetModule(), context, a, b, c);
        return true;
    }
    if (IsModuleRef()) {
        synth->EnterModuleRef(m_p, context, a, b, c);
        return true;
    }
    return false;
}

// Finds the item in a second tree that has the same shape as the first. The way up notes a
// position at each level and the way down follows them in reverse: an item at position 1 of a
// module at position 3 of the root notes 1, 3 and is reached by 3, then 1. The result is empty if
// the item is not below the source root or the path breaks off in the target.
CItemRef CItemRef::RemapTo(const CItemRef& sourceRoot, const CItemRef& targetRoot) const {
    if (!m_p) return CItemRef();
    if (*this == sourceRoot) return targetRoot;
    // Up from the item: its position in each parent's list, nearest level first.
    std::vector<int> positions;
    for (CInstBase* c = m_p; c != sourceRoot.Get();) {
        CInstCustom* parent = c->m_pParent;
        if (!parent) return CItemRef();
        CSchematic* s = parent->GetSchematic();
        int pos = -1;
        for (int i = 0; i < s->GetCount() && pos < 0; i++)
            if (s->GetAt(i) == c) pos = i;
        // The two wiring components are not in the module's list, so they get the numbers just
        // past its end: in a module with 5 components, 5 and 6. Directly under the source root
        // they are not looked for. The way down decodes these numbers with the target's own count,
        // so both modules must hold equally many components.
        if (pos < 0 && parent != sourceRoot.Get()) {
            if (kved::IsFrontWiringGui(parent, c))
                pos = s->GetCount();
            else if (kved::IsPropertiesWiringGui(parent, c))
                pos = s->GetCount() + 1;
        }
        if (pos < 0) return CItemRef();
        positions.push_back(pos);
        // Inside a built-in control the walk goes on from the component that owns it.
        CInstBase* owner = EmbeddedOwnerOf(parent);
        // The built-in module itself takes up no position; the next one noted is that of its
        // owner.
        c = owner ? owner : parent;
    }
    // Down from the target root, the outermost level first.
    CInstBase* cur = targetRoot.Get();
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        // The counterpart of that step: a component whose built-in control is open is swapped for
        // the control's module before the next position is used. If it is not open, the following
        // test ends the search.
        if (cur && !cur->IsModule() && cur->IsEmbeddedOpen()) cur = cur->GetEmbeddedModule();
        if (!cur || !cur->IsModule()) return CItemRef();
        CInstCustom* m = static_cast<CInstCustom*>(cur);
        CSchematic* s = m->GetSchematic();
        const int pos = *it;
        if (pos < s->GetCount())
            cur = s->GetAt(pos);
        else if (pos == s->GetCount())
            cur = kved::FrontWiringGui(m);
        else if (pos == s->GetCount() + 1)
            cur = kved::PropertiesWiringGui(m);
        else
            return CItemRef();
    }
    return CItemRef(cur);
}

// ---------------------------------------------------------------- texts

CString CItemRef::GetCaption() const { return m_p ? m_p->m_caption : CString(); }

CString CItemRef::GetDescription() const {
    CString d;
    if (m_p) m_p->GetDescription(&d);
    return d;
}

CString CItemRef::GetEditText() const {
    if (!m_p) return CString();
    // A module input supplies its text through its own method and not from m_caption; SetEditText
    // makes the same distinction, so the two must be changed together.
    if (m_p->GetTypeId() == kModuleInputType) return static_cast<CInstAllIn*>(m_p)->GetCaptionText();
    return m_p->m_caption;
}

void CItemRef::SetEditText(const CString& text) const {
    if (!m_p) return;
    int type = m_p->GetTypeId();
    if (type == kModuleInputType) {
        static_cast<CInstAllIn*>(m_p)->SetCaptionText(text);
        return;
    }
    m_p->m_caption = text;
    // The new caption has to be stored before the wireless links are rebuilt, so that the
    // relinking sees it.
    if (IsWirelessType(type)) {
        if (m_p->m_pSynth) m_p->m_pSynth->RelinkWirelessAll();
        m_p->AfterLoadQuiet();
    }
}

CString CItemRef::GetTooltipText() const {
    if (!m_p) return CString();
    CString name, desc;
    m_p->GetName(&name);
    m_p->GetDescription(&desc);
    if (CInstCustom* m = GetModule()) {
        // A module's own help text replaces both name and description. Failing that, its caption
        // takes the place of the name, and the general module text takes the place of the
        // description if there is anything inside.
        if (kved::FindTooltipHelp(m)) {
            name = kved::TooltipText(m);
            desc.Empty();
        } else {
            if (!m->m_caption.IsEmpty()) name = m->m_caption;
            if (m->GetSchematic()->GetCount() > 0) desc = kModuleTooltip;
        }
    } else if (m_p->m_pSymbol && m_p->m_pSymbol->HasTag("beta")) {
        name += " (R&D)";
    }
    // The line break is added only when a description follows.
    return desc.IsEmpty() ? name : name + "\n" + desc;
}

// ---------------------------------------------------------------- sets

std::vector<CLinkRef> CItemRef::CollectLinks(const CItemSet& set, bool inputs, bool outputs) {
    // The list follows the set, then the connectors, then the links on each. With both sides asked
    // for, a link between two members appears twice, once from each end.
    std::vector<CLinkRef> links;
    for (const CItemRef& r : set) {
        CInstBase* c = r.Get();
        if (!c) continue;
        if (inputs)
            for (int k = 0; k < c->GetInputCount(); k++)
                for (int n = 0; n < c->GetInput(k)->GetLinkCount(); n++)
                    links.push_back(CLinkRef(c->GetInput(k)->GetLink(n)));
        if (outputs)
            for (int k = 0; k < c->GetOutputCount(); k++)
                for (int n = 0; n < c->GetOutput(k)->GetLinkCount(); n++)
                    links.push_back(CLinkRef(c->GetOutput(k)->GetLink(n)));
    }
    return links;
}

std::vector<CLinkRef> CItemRef::InternalLinks(const CItemSet& set) {
    std::vector<CLinkRef> result;
    // Looking at the inputs alone is enough: a link inside the set ends at a member's input, so
    // only its source remains to be tested.
    for (const CLinkRef& l : CollectLinks(set, true, false)) {
        CLink* link = l.Get();
        if (!link->m_pOut || !Contains(set, link->m_pOut->m_pOwner)) continue;
        // Drops the repeats that arise when the set names the same item more than once.
        if (std::find(result.begin(), result.end(), l) == result.end()) result.push_back(l);
    }
    return result;
}

// Gives the links that cross the edge of the set: first the incoming ones in the order of the
// members and their inputs, then the outgoing ones grouped by the outside component they lead to.
std::vector<CLinkRef> CItemRef::BoundaryLinks(const CItemSet& set) {
    std::vector<CLinkRef> incoming;
    struct Out {
        CLinkRef link;
        int targetRank, input, position;
    };
    std::vector<Out> outgoing;
    std::vector<CInstBase*> targets;  // in the order first met
    std::vector<CLink*> seen;
    auto once = [&](CLink* l) {
        if (std::find(seen.begin(), seen.end(), l) != seen.end()) return false;
        seen.push_back(l);
        return true;
    };
    for (const CItemRef& r : set) {
        CInstBase* c = r.Get();
        if (!c) continue;
        for (int k = 0; k < c->GetInputCount(); k++)
            for (int n = 0; n < c->GetInput(k)->GetLinkCount(); n++) {
                CLink* l = c->GetInput(k)->GetLink(n);
                CInstBase* src = l->m_pOut ? l->m_pOut->m_pOwner : nullptr;
                // Links inside the set are skipped before once() is called, so only crossing links
                // are recorded as seen. A link without a source counts as coming from outside.
                if (Contains(set, src) || !once(l)) continue;
                incoming.push_back(CLinkRef(l));
            }
        for (int k = 0; k < c->GetOutputCount(); k++)
            for (int n = 0; n < c->GetOutput(k)->GetLinkCount(); n++) {
                CLink* l = c->GetOutput(k)->GetLink(n);
                CInstBase* dst = l->m_pIn ? l->m_pIn->m_pOwner : nullptr;
                if (Contains(set, dst) || !once(l)) continue;
                auto t = std::find(targets.begin(), targets.end(), dst);
                // The rank is the component's place in the list of targets; for a new one that is
                // the old size, which is where the next line puts it.
                int rank = int(t - targets.begin());
                if (t == targets.end()) targets.push_back(dst);
                int pos = 0;
                for (int q = 0; l->m_pIn && q < l->m_pIn->GetLinkCount(); q++)
                    if (l->m_pIn->GetLink(q) == l) pos = q;
                outgoing.push_back({CLinkRef(l), rank, InputIndexOf(l->m_pIn), pos});
            }
    }
    // Sorts by target component, then by its input, then by the place on that input. If A was met
    // before B, a link to A's input 2 still comes before one to B's input 0.
    std::stable_sort(outgoing.begin(), outgoing.end(), [](const Out& a, const Out& b) {
        if (a.targetRank != b.targetRank) return a.targetRank < b.targetRank;
        if (a.input != b.input) return a.input < b.input;
        return a.position < b.position;
    });
    for (const Out& o : outgoing) incoming.push_back(o.link);
    return incoming;
}

int CItemRef::IndexOf(const CItemSet& set, const CItemRef& item) {
    for (size_t i = 0; i < set.size(); i++)
        if (set[i] == item) return int(i);
    return -1;
}

// An end that is missing counts as outside, even when the set contains an empty reference.
void CItemRef::BothEndsIn(const CLinkRef& link, const CItemSet& set, bool* sourceIn, bool* targetIn) {
    CLinkEnds e = link.GetEnds();
    *sourceIn = !e.source.IsEmpty() && IndexOf(set, e.source) >= 0;
    *targetIn = !e.target.IsEmpty() && IndexOf(set, e.target) >= 0;
}

CItemSet CItemRef::CopyWithLinks(const CItemSet& set, const CItemRef& module) {
    // copies[i] is the copy of set[i] (empty when that copy failed); the result leaves those out.
    CItemSet copies;
    // All the copies are made before any link, since a link needs both of its ends. A failed copy
    // keeps its empty place, so that positions in the two sets go on matching.
    for (const CItemRef& r : set) copies.push_back(r.CopyInto(module));
    // Only links with both ends in the set are copied; those that lead outside are left out.
    for (const CLinkRef& l : InternalLinks(set)) {
        CLinkEnds e = l.GetEnds();
        int s = IndexOf(set, e.source), t = IndexOf(set, e.target);
        if (s < 0 || t < 0 || copies[size_t(s)].IsEmpty() || copies[size_t(t)].IsEmpty()) continue;
        // Passing on both orders keeps the links of a connector in their old sequence, although
        // they are created in the order in which InternalLinks found them.
        CLink* made = copies[size_t(s)].CreateLink(e.sourceIndex, copies[size_t(t)], e.targetIndex, true,
                                                   l.GetOutOrder(), l.GetInOrder());
        // Bend points are read and written at a scale of 1, so the zoom of a view does not enter
        // into them.
        if (made) CLinkRef(made).SetBendPoints(l.GetBendPoints(1.0f), 1.0f);
    }
    // The empty places go only now, when the links no longer need the positions to match. The
    // result can therefore be shorter than the set.
    CItemSet result;
    for (const CItemRef& c : copies)
        if (!c.IsEmpty()) result.push_back(c);
    return result;
}
