// CPanelItemRef, CPanelItemState and CWirelessPairRef: the items of a front panel and their
// stacking order.
#include "editor/PanelItemRef.h"
#include <vector>
#include "components/gui/ModuleGui.h"
#include "editor/EditorDraw.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Wireless.h"
#include "engine/module/PanelWiring.h"

using namespace Gdiplus;

namespace {
// Reads and changes panel items directly in the engine objects behind plain pointers, so answers
// reflect the present state and a reference must not be used after its object is gone. Stored
// geometry is in grid squares: the zoom multiplies it on the way out and divides pixel values on
// the way in. A pair's place is looked up in the transmitter's receiver list when asked for, not
// remembered. Remapping looks for the counterpart in a copy and gives an empty or incomplete
// reference when there is none.
RectF Scaled(const CAreaF& a, float z) { return RectF(a.x * z, a.y * z, a.width * z, a.height * z); }

// The handle in the bottom-right grid square of r: a short line down the right side, the quarter
// circle of the square and a short line along the bottom.
void DrawHandle(Graphics* g, const RectF& r, float z) {
    const float x = r.X + r.Width - z, y = r.Y + r.Height - z;
    GraphicsPath path;
    path.AddLine(x + z, y + z / 3, x + z, y + z / 2);
    // GDI+ measures angles clockwise from the right, so the arc starts where the first line ends,
    // at (x + z, y + z / 2), and stops where the last line begins, at (x + z / 2, y + z).
    path.AddArc(x, y, z, z, 0.0f, 90.0f);
    path.AddLine(x + z / 2, y + z, x + z / 3, y + z);
    Pen pen(Color(0x964064FA), 0.25f * z);
    g->DrawPath(&pen, &path);
}

// Searches the parent's schematic by identity. False also covers a null component, one without a
// parent and a parent without a schematic.
bool IsListed(CInstBase* c) {
    CSchematic* s = c && c->m_pParent ? c->m_pParent->GetSchematic() : nullptr;
    for (int i = 0; s && i < s->GetCount(); i++)
        if (s->GetAt(i) == c) return true;
    return false;
}

// A transmitter or receiver in a synchronised copy: one of a schematic by its place, one of a
// module's panel wiring record as the same part of the copy's record.
CInstBase* RemapWireless(CInstBase* w, const CItemRef& src, const CItemRef& dst) {
    if (!w) return nullptr;
    if (IsListed(w)) return CItemRef(w).RemapTo(src, dst).Get();
    CInstCustom* home = w->m_pParent;
    // A wireless part that is not in the schematic has no place to go by, so its module is
    // remapped instead and the part found by its role in the wiring record.
    CInstCustom* copy = home ? CItemRef(home).RemapTo(src, dst).GetModule() : nullptr;
    if (!copy) return nullptr;
    if (CFrontPanelWiring* f = home->m_pFrontWiring) {
        CFrontPanelWiring* g = copy->m_pFrontWiring;
        // The copy may lack the record its source has; the result is then null and not another
        // part.
        if (w == f->m_pReceiver) return g ? g->m_pReceiver : nullptr;
        if (w == f->m_pTransmitter) return g ? g->m_pTransmitter : nullptr;
    }
    if (CPropertiesWiring* p = home->m_pPropsWiring)
        if (w == p->m_pTransmitter) return copy->m_pPropsWiring ? copy->m_pPropsWiring->m_pTransmitter : nullptr;
    return nullptr;
}
}  // namespace

// ---------------------------------------------------------------- CPanelItemRef

CPanelItemRef::CPanelItemRef(CInstBase* item) : m_p(dynamic_cast<CInstGUIObject*>(item)) {}

CInstBase* CPanelItemRef::Get() const { return m_p; }

// An item without an area answers with a zero rectangle, so callers need no null test.
RectF CPanelItemRef::GetArea() const {
    CAreaF* a = m_p ? m_p->GetArea() : nullptr;
    return a ? RectF(a->x, a->y, a->width, a->height) : RectF(0, 0, 0, 0);
}

RectF CPanelItemRef::GetRect(float z) const {
    RectF a = GetArea();
    return RectF(a.X * z, a.Y * z, a.Width * z, a.Height * z);
}

// Takes pixels and stores squares: 32 pixels at z 16 move the item by 2. The zero test guards the
// division.
void CPanelItemRef::MoveBy(float dx, float dy, float z) const {
    if (m_p && z != 0) m_p->MoveBy(dx / z, dy / z);
}

bool CPanelItemRef::CanResize() const { return dynamic_cast<CInstModuleGUI*>(m_p) != nullptr; }

void CPanelItemRef::Resize(float w, float h, float z) const {
    auto* gui = dynamic_cast<CInstModuleGUI*>(m_p);
    // Written as negated comparisons so that a NaN size is refused too. One side below a square
    // refuses the whole resize; nothing is clamped.
    if (!gui || z == 0 || !(w / z >= 1) || !(h / z >= 1)) return;
    gui->ResizeView(w / z, h / z);
}

CString CPanelItemRef::GetOwnerCaption() const { return m_p && m_p->m_pParent ? m_p->m_pParent->m_caption : CString(); }

// The handle appears only on a selected frame; for an unselected item the argument has no effect.
// Pen widths grow with the zoom: a selected frame is 4 pixels thick at z 16.
void CPanelItemRef::DrawFrame(Graphics* g, float z, bool selected, bool handle) const {
    if (!g || !m_p) return;
    CSmoothingGuard guard(g);
    const RectF r = GetRect(z);
    if (selected) {
        Pen pen(Color(0xFFFFFFFF), 0.25f * z);
        OutlineRoundRect(g, &pen, r.X, r.Y, r.Width, r.Height, z);
        if (handle) DrawHandle(g, r, z);
    } else {
        Pen pen(Color(0x64FFFFFF), 0.1875f * z);
        pen.SetDashStyle(DashStyleDash);
        OutlineRoundRect(g, &pen, r.X, r.Y, r.Width, r.Height, z);
    }
}

CPanelItemRef CPanelItemRef::RemapTo(const CItemRef& sourceRoot, const CItemRef& targetRoot) const {
    return CPanelItemRef(CItemRef(m_p).RemapTo(sourceRoot, targetRoot).Get());
}

// ---------------------------------------------------------------- CPanelItemState

void CPanelItemState::Take(const CPanelItemRef& item) {
    // Taking an empty reference clears the pointer, which alone makes Restore do nothing; the old
    // numbers may remain.
    m_p = dynamic_cast<CInstGUIObject*>(item.Get());
    if (!m_p) return;
    m_posX = m_p->m_posX, m_posY = m_p->m_posY;
    m_moduleWidth = m_p->m_moduleWidth, m_moduleHeight = m_p->m_moduleHeight;
    m_viewX = m_p->m_viewX, m_viewY = m_p->m_viewY, m_viewWidth = m_p->m_viewWidth, m_viewHeight = m_p->m_viewHeight;
    m_edgeFlags = m_p->m_edgeFlags;
}

void CPanelItemState::Restore() const {
    if (!m_p) return;
    // The fields are written directly and not through MoveBy or ResizeView, so the owner's box has
    // to be brought up to date separately below.
    m_p->m_posX = m_posX, m_p->m_posY = m_posY;
    m_p->m_moduleWidth = m_moduleWidth, m_p->m_moduleHeight = m_moduleHeight;
    m_p->m_viewX = m_viewX, m_p->m_viewY = m_viewY, m_p->m_viewWidth = m_viewWidth, m_p->m_viewHeight = m_viewHeight;
    m_p->m_edgeFlags = m_edgeFlags;
    // The module's box follows its active panel.
    if (CInstCustom* owner = m_p->m_pParent)
        if (owner->m_pPanel == m_p) owner->UpdateBoxSize();
}

// ---------------------------------------------------------------- CWirelessPairRef

WORD CWirelessPairRef::GetOrder() const {
    if (!IsComplete()) return 0xFFFF;
    const auto& list = m_pTransmitter->m_receivers;
    for (size_t k = 0; k < list.size(); k++)
        if (list[k] == m_pReceiver) return WORD(k);
    return 0xFFFF;
}

// With three receivers this is 2, the highest place SetOrder can sensibly be given.
int CWirelessPairRef::GetLastOrder() const {
    if (!IsComplete()) return 0;
    return int(m_pTransmitter->m_receivers.size()) - 1;
}

// The position is not checked against the list here.
void CWirelessPairRef::SetOrder(int position) const {
    if (IsComplete()) m_pTransmitter->MoveReceiver(m_pReceiver, short(position));
}

bool CWirelessPairRef::IsFirst() const { return IsComplete() && m_pTransmitter->IsFirstWirelessReceiver(m_pReceiver); }
bool CWirelessPairRef::IsLast() const { return IsComplete() && m_pTransmitter->IsLastReceiver(m_pReceiver); }

// Needs only the receiver; a pair without a transmitter can still answer.
bool CWirelessPairRef::IsFedBy(const CPanelItemRef& item) const {
    return m_pReceiver && !item.IsEmpty() && m_pReceiver->DrivesGuiComponent(item.Get());
}

RectF CWirelessPairRef::GetTransmittersRect(float z) const {
    return m_pReceiver ? Scaled(m_pReceiver->GetGuiBounds(), z) : RectF(0, 0, 0, 0);
}

// Counts the rectangles collected from the receiver, so that a group frame is drawn only where
// there is more than one.
bool CWirelessPairRef::HasSeveralTransmitters() const {
    if (!m_pReceiver) return false;
    std::vector<CAreaF> rects;
    m_pReceiver->CollectGuiRects(rects);
    return rects.size() > 1;
}

// Tests each driven item on its own, so a point in the gap between two items is no hit although it
// lies inside GetTransmittersRect.
bool CWirelessPairRef::TransmitterHit(float px, float py, float z) const {
    if (!m_pReceiver) return false;
    std::vector<CAreaF> rects;
    m_pReceiver->CollectGuiRects(rects);
    for (const CAreaF& a : rects) {
        const RectF r = Scaled(a, z);
        // Right and bottom sides are excluded: an item from square 2 to 6 at z 10 is hit from 20
        // up to but not at 60, so neighbours never share a point.
        if (px >= r.X && px < r.X + r.Width && py >= r.Y && py < r.Y + r.Height) return true;
    }
    return false;
}

void CWirelessPairRef::DrawTransmitters(Graphics* g, float z) const {
    if (!g || !HasSeveralTransmitters()) return;
    CSmoothingGuard guard(g);
    const RectF r = GetTransmittersRect(z);
    Pen pen(Color(0x4BFFFFFF), 0.1875f * z);
    pen.SetDashStyle(DashStyleDot);
    OutlineRoundRect(g, &pen, r.X, r.Y, r.Width, r.Height, z);
}

// The two ends are remapped separately; if one has no counterpart, the pair comes back incomplete,
// and its ordering methods then change nothing.
CWirelessPairRef CWirelessPairRef::RemapTo(const CItemRef& sourceRoot, const CItemRef& targetRoot) const {
    return CWirelessPairRef(dynamic_cast<CInstWirelessInput*>(RemapWireless(m_pReceiver, sourceRoot, targetRoot)),
                            dynamic_cast<CInstWirelessOutput*>(RemapWireless(m_pTransmitter, sourceRoot, targetRoot)));
}
