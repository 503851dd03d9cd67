// CPanelEditor: the front-panel edit overlay.
#include "editor/PanelEditor.h"
#include <algorithm>
#include <cmath>
#include "editor/EditorDraw.h"
#include "editor/SchematicModifier.h"
#include "engine/AppSettings.h"
#include "engine/InstCustom.h"
#include "engine/Synth.h"
#include "engine/Wireless.h"

using namespace Gdiplus;

namespace {
// EdgeHit and PanelHit share this pixel tolerance. It does not scale with the zoom, so the band
// that can be grabbed stays equally wide on screen at any z.
const float kEdgeTolerance = 3.0f;
// SelectByRect compares this with the marquee's width and height separately, so a marquee that is
// flat in either direction selects nothing.
const float kTinyArea = 1.0f / 8388608.0f;  // 2^-23

// The high bit of GetKeyState means the key is down; the low bit is the toggle state and has to be
// masked out.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// Half away from zero, then truncated.
float RoundAway(float v) { return std::trunc(v >= 0 ? v + 0.5f : v - 0.5f); }
// Rounds to two decimals for the position hint: 1.237 becomes 123.7, then 124, then 1.24.
float Hundredths(float v) { return RoundAway(v * 100.0f) * 0.01f; }

// Half-open: the left and top edges belong to the rectangle, the right and bottom ones do not. Two
// rectangles that share an edge never both claim a point on it, and one without width or height
// contains nothing.
bool Contains(const RectF& r, float x, float y) {
    return x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height;
}

// A rectangle with neither width nor height counts as absent, so a bounds result of (0,0,0,0) does
// not stretch the union to the panel's corner. One that is flat in a single direction still takes
// part.
RectF Union(const RectF& a, const RectF& b) {
    if (a.Width <= 0 && a.Height <= 0) return b;
    if (b.Width <= 0 && b.Height <= 0) return a;
    RectF u;
    RectF::Union(u, a, b);
    return u;
}
}  // namespace

// ---------------------------------------------------------------- module and items

void CPanelEditor::SetModule(const CItemRef& module) {
    // The anchor is reset only here; Load leaves it alone, so a reload of the same module during a
    // gesture keeps it.
    m_anchor = PointF(0, 0);
    m_module = CItemRef();
    m_items.clear();
    m_selection.clear();
    m_pairs.clear();
    m_currentPair = CWirelessPairRef();
    Load(module);
}

// The new lists are built in locals and swapped in at the end, because deciding what survives
// needs the old module, selection and current pair next to the new items.
void CPanelEditor::Load(const CItemRef& module) {
    CInstCustom* m = module.GetModule();
    if (!m) {
        m_module = CItemRef();
        m_items.clear();
        m_selection.clear();
        m_pairs.clear();
        m_currentPair = CWirelessPairRef();
        return;
    }
    CPtrArray targets;
    m->CollectPanelTargets(&targets);
    CPanelItemSet items;
    for (int i = 0; i < targets.GetSize(); i++) {
        // The array holds untyped pointers, so this cast is right only while CollectPanelTargets
        // stores them as CInstBase pointers.
        CPanelItemRef item(static_cast<CInstBase*>(targets.GetAt(i)));
        // A target listed twice is kept at its first place. The order must survive, since
        // FindItemAt takes later items to lie above earlier ones.
        if (!item.IsEmpty() && std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
    }
    CPtrArray receivers;
    CInstBase* transmitter = nullptr;
    m->FindPanelWirelessOutput(&receivers, &transmitter);
    std::vector<CWirelessPairRef> pairs;
    // Every receiver is paired with this one transmitter. The dynamic_cast gives null when there
    // is none or it is of another type, and the pairs are still added.
    auto* tx = dynamic_cast<CInstWirelessOutput*>(transmitter);
    for (int i = 0; i < receivers.GetSize(); i++)
        pairs.emplace_back(dynamic_cast<CInstWirelessInput*>(static_cast<CInstBase*>(receivers.GetAt(i))), tx);

    // Walks the old selection rather than the new items, so the survivors stay in the order in
    // which they were selected.
    CPanelItemSet kept;
    if (module == m_module)
        for (const CPanelItemRef& s : m_selection)
            if (std::find(items.begin(), items.end(), s) != items.end()) kept.push_back(s);
    // The chosen pair lasts only if the module is the same and the pair was found again; otherwise
    // it would refer to something no longer in m_pairs.
    if (!(module == m_module) ||
        std::find(pairs.begin(), pairs.end(), m_currentPair) == pairs.end())
        m_currentPair = CWirelessPairRef();
    // From here on the old state is gone, so every comparison with m_module, m_selection or
    // m_currentPair has to come before this line.
    m_items.swap(items);
    m_pairs.swap(pairs);
    m_selection.swap(kept);
    m_module = module;
}

RectF CPanelEditor::PanelRect(float z) const { return m_module.GetPanelRect(z); }

// ---------------------------------------------------------------- conversions and hit tests

POINT CPanelEditor::ClientToPanel(POINT p, float z) const {
    // Uses the module's rounded origin, unlike the PointF overload, and cuts the result toward
    // zero. With a module at 100, no offset and the panel at 8.25, x = 110 gives 1.75 and so 1,
    // while x = 108 gives -0.25 and so 0.
    const RectF r = m_module.GetRect(z), pr = PanelRect(z);
    const PointF o = m_module.GetPanelOffset(z);
    return POINT{LONG(float(p.x) - float(RoundHalf(r.X)) - o.X - pr.X),
                 LONG(float(p.y) - float(RoundHalf(r.Y)) - o.Y - pr.Y)};
}

PointF CPanelEditor::ClientToPanel(const PointF& p, float z) const {
    // Nothing is rounded here, which makes this the exact inverse of PanelToClient; marquee
    // corners go through it.
    const RectF r = m_module.GetRect(z), pr = PanelRect(z);
    const PointF o = m_module.GetPanelOffset(z);
    return PointF(p.X - r.X - o.X - pr.X, p.Y - r.Y - o.Y - pr.Y);
}

PointF CPanelEditor::PanelToClient(const PointF& p, float z) const {
    const RectF r = m_module.GetRect(z), pr = PanelRect(z);
    const PointF o = m_module.GetPanelOffset(z);
    return PointF(p.X + r.X + o.X + pr.X, p.Y + r.Y + o.Y + pr.Y);
}

int CPanelEditor::EdgeHit(POINT p, float z) const {
    if (!m_module.IsModule()) return -1;
    const RectF pr = PanelRect(z);
    const POINT q = ClientToPanel(p, z);
    // Adds the panel's origin back to the panel point and cuts to whole pixels, so that the
    // distances below are taken against pr directly.
    const float x = float(int(float(q.x) + pr.X)), y = float(int(float(q.y) + pr.Y));
    const float t = kEdgeTolerance;
    if (!(x >= pr.X - t && x < pr.X + pr.Width + t && y >= pr.Y - t && y < pr.Y + pr.Height + t)) return -1;
    const float dl = std::fabs(x - pr.X), dt = std::fabs(y - pr.Y);
    const float dr = std::fabs(x - (pr.X + pr.Width)), db = std::fabs(y - (pr.Y + pr.Height));
    // Settles corners for the side tests below, when the left or right edge is near but not
    // strictly the nearest. A tie therefore goes to the horizontal edge.
    auto topOrBottom = [&]() { return dt < db && dt < t ? 1 : 3; };
    // One pixel from the left and two from the top gives 0; two from the left and one from the top
    // gives 1; one from both also gives 1.
    if (dl < t) return dl < dt && dl < db ? 0 : topOrBottom();
    if (dr < t) return dr < dt && dr < db ? 2 : topOrBottom();
    // Both side edges are at least 3 pixels away by now, so a near top edge is also nearer than
    // either side.
    if (dt < t) return dl > dt && dr > dt ? 1 : (dl < dr && dl < t ? 0 : 2);
    if (db < t) return dl > db && dr > db ? 3 : (dl < dr && dl < t ? 0 : 2);
    return -1;
}

bool CPanelEditor::PanelHit(POINT p, float z) const {
    if (!m_module.IsModule()) return false;
    const RectF pr = PanelRect(z);
    // The point already counts from the panel's corner, so only the size matters: a panel 100 wide
    // accepts x from -3 to 102.
    const POINT q = ClientToPanel(p, z);
    const float t = kEdgeTolerance;
    return float(q.x) >= -t && float(q.x) < pr.Width + t && float(q.y) >= -t && float(q.y) < pr.Height + t;
}

CPanelItemRef CPanelEditor::ItemAt(POINT p, float z) const {
    const POINT q = ClientToPanel(p, z);
    return FindItemAt(PointF(float(q.x), float(q.y)), z, CPanelItemRef());
}

CPanelItemRef CPanelEditor::FindItemAt(const PointF& q, float z, const CPanelItemRef& start) const {
    const int n = int(m_items.size());
    if (n == 0) return CPanelItemRef();
    // The search starts at the last item, the topmost, unless a start item is found in the list.
    int first = n - 1;
    if (!start.IsEmpty()) {
        auto it = std::find(m_items.begin(), m_items.end(), start);
        // May become -1 when the start is the bottom item; the index arithmetic in the loop wraps
        // that round to the top.
        if (it != m_items.end()) first = int(it - m_items.begin()) - 1;
    }
    for (int k = 0; k < n; k++) {
        // The double modulo keeps the index in range, as % keeps the sign in C++. With 4 items and
        // the start at index 0, first is -1 and the order is 3, 2, 1, 0. The start item comes
        // last, so it is returned when it alone lies under the point.
        const int i = ((first - k) % n + n) % n;
        if (Contains(m_items[size_t(i)].GetRect(z), q.X, q.Y)) return m_items[size_t(i)];
    }
    return CPanelItemRef();
}

// ---------------------------------------------------------------- selection

bool CPanelEditor::IsSelected(const CPanelItemRef& item) const {
    return std::find(m_selection.begin(), m_selection.end(), item) != m_selection.end();
}

void CPanelEditor::ToggleItem(const CPanelItemRef& item) {
    if (item.IsEmpty()) return;
    // Additions go to the back, so the selection keeps the order of picking, which is also the
    // order of the captions in the position hint.
    auto it = std::find(m_selection.begin(), m_selection.end(), item);
    if (it != m_selection.end())
        m_selection.erase(it);
    else
        m_selection.push_back(item);
}

void CPanelEditor::SetSelection(const CPanelItemSet& selection) {
    m_selection.clear();
    // Items not on this panel and repeats are dropped, so a selection saved before a reload can be
    // passed in.
    for (const CPanelItemRef& s : selection)
        if (std::find(m_items.begin(), m_items.end(), s) != m_items.end() && !IsSelected(s)) m_selection.push_back(s);
}

bool CPanelEditor::ClickSelect(UINT flags, POINT p, float z) {
    const CPanelItemRef item = ItemAt(p, z);
    // A click on no item leaves the selection as it was; SelectAt clears it in that case.
    if (item.IsEmpty()) return false;
    if (flags & MK_SHIFT) {
        // Shift adds or removes this item alone. Without it, a click on an item already selected
        // keeps the whole selection, so a group can still be moved together.
        ToggleItem(item);
    } else if (IsSelected(item)) {
        // Alt-click goes down through the items stacked under the point.
        if (KeyDown(VK_MENU)) {
            const POINT q = ClientToPanel(p, z);
            const CPanelItemRef below = FindItemAt(PointF(float(q.x), float(q.y)), z, item);
            // FindItemAt comes back to the start item when nothing else lies there, hence the
            // comparison; a group selection then stays whole.
            if (!below.IsEmpty() && below != item) m_selection.assign(1, below);
        }
    } else {
        m_selection.assign(1, item);
    }
    return true;
}

bool CPanelEditor::SelectAt(POINT p, float z) {
    const CPanelItemRef item = ItemAt(p, z);
    if (item.IsEmpty()) {
        m_selection.clear();
        return false;
    }
    // An item already selected keeps its companions; any other item replaces the selection.
    if (!IsSelected(item)) m_selection.assign(1, item);
    return true;
}

bool CPanelEditor::SelectPairAt(POINT p, float z) {
    const POINT q = ClientToPanel(p, z);
    // Goes backwards because Draw paints the pairs forwards: where transmitters overlap, the one
    // painted last is hit.
    for (auto it = m_pairs.rbegin(); it != m_pairs.rend(); ++it) {
        if (!it->TransmitterHit(float(q.x), float(q.y), z)) continue;
        m_currentPair = *it;
        // A hit replaces the selection with the items that feed the pair, possibly none. A miss
        // drops only the current pair and leaves the selection alone.
        m_selection.clear();
        for (const CPanelItemRef& item : m_items)
            if (m_currentPair.IsFedBy(item)) m_selection.push_back(item);
        return true;
    }
    m_currentPair = CWirelessPairRef();
    return false;
}

void CPanelEditor::SelectByRect(const RECT& r, float z, bool add, bool enclose) {
    // Happens before the size test, so an empty marquee without add still clears the selection.
    if (!add) m_selection.clear();
    // Only the corner is converted, since going from client to panel is a pure shift and sizes
    // stay the same. The rectangle must have right and bottom beyond left and top, or the next
    // test rejects it.
    const PointF a = ClientToPanel(PointF(float(r.left), float(r.top)), z);
    const RectF m(a.X, a.Y, float(r.right - r.left), float(r.bottom - r.top));
    if (m.Width <= kTinyArea || m.Height <= kTinyArea) return;
    for (const CPanelItemRef& item : m_items) {
        const RectF i = item.GetRect(z);
        const bool hit = enclose ? (m.X <= i.X && m.X + m.Width >= i.X + i.Width && m.Y <= i.Y &&
                                    m.Y + m.Height >= i.Y + i.Height)
                                 : RectsOverlap(m, i) != 0;
        // Toggling means that with add, items already selected and hit by the marquee leave the
        // selection. Without add the selection is empty at this point, so each hit is added.
        if (hit) ToggleItem(item);
    }
}

void CPanelEditor::MarqueeSelectEnclosed(const RECT& r, float z, bool add) { SelectByRect(r, z, add, true); }
void CPanelEditor::MarqueeSelectTouching(const RECT& r, float z, bool add) { SelectByRect(r, z, add, false); }

RectF CPanelEditor::GetSelectionBounds(float z) const {
    RectF b(0, 0, 0, 0);
    for (size_t k = 0; k < m_selection.size(); k++) {
        const RectF r = m_selection[k].GetRect(z);
        // The first rectangle seeds the result; starting from the zero rectangle would pull the
        // panel's corner into the bounds. An empty selection gives all zeros.
        if (k == 0)
            b = r;
        else
            RectF::Union(b, b, r);
    }
    return b;
}

// ---------------------------------------------------------------- moving and resizing

void CPanelEditor::SetAnchor(float z) {
    // SnapDelta works from this stored corner, so it must be set before a move starts and at the
    // same zoom as the deltas.
    const RectF b = GetSelectionBounds(z);
    m_anchor = PointF(b.X, b.Y);
}

void CPanelEditor::SnapDelta(float* dx, float* dy, float g, bool snap, bool clamp) const {
    // The first term rounds the move to whole steps, the second brings the anchor itself onto the
    // grid. Anchor 13, step 10, move 9: 10 + (10 - 13) = 7, which lands on 20.
    if (snap && g > 0) {
        *dx = g * RoundAway(*dx / g) + (g * RoundAway(m_anchor.X / g) - m_anchor.X);
        *dy = g * RoundAway(*dy / g) + (g * RoundAway(m_anchor.Y / g) - m_anchor.Y);
    }
    // Clamping follows snapping, so rounding cannot push the anchor below zero again. Anchor 5
    // with a move of -8 gives -5. There is no limit to the right or downwards.
    if (clamp) {
        if (m_anchor.X + *dx < 0) *dx = -m_anchor.X;
        if (m_anchor.Y + *dy < 0) *dy = -m_anchor.Y;
    }
}

void CPanelEditor::MoveSelectionBy(float dx, float dy, float z) {
    for (const CPanelItemRef& item : m_selection) item.MoveBy(dx, dy, z);
}

void CPanelEditor::ResizeSingle(float w, float h, float z) {
    if (m_selection.size() == 1) m_selection[0].Resize(w, h, z);
}

RectF CPanelEditor::GetHandleRect(float z) const {
    if (m_selection.empty()) return RectF(0, 0, 0, 0);
    const RectF b = GetSelectionBounds(z);
    // A square of side z/2 centred on the bottom-right corner: at z = 16 and a corner at (100,50)
    // it runs from (96,46) to (104,54).
    return RectF(b.X + b.Width - z / 4, b.Y + b.Height - z / 4, z / 2, z / 2);
}

bool CPanelEditor::HandleHit(POINT p, float z) const {
    if (m_selection.empty()) return false;
    const POINT q = ClientToPanel(p, z);
    return Contains(GetHandleRect(z), float(q.x), float(q.y));
}

POINT CPanelEditor::GetSelectionClientOrigin(float z, const PointF& origin) const {
    const RectF b = GetSelectionBounds(z);
    const RectF r = m_module.GetRect(z), pr = PanelRect(z);
    const PointF o = m_module.GetPanelOffset(z);
    // The view origin is taken off before rounding and the module's rounded origin added after it,
    // the same steps as in GetRepaintRect, so both agree on the pixel.
    const int x = RoundHalf(b.X - origin.X), y = RoundHalf(b.Y - origin.Y);
    return POINT{LONG(float(x) + float(RoundHalf(r.X)) + o.X + pr.X), LONG(float(y) + float(RoundHalf(r.Y)) + o.Y + pr.Y)};
}

// ---------------------------------------------------------------- position hint

RectF CPanelEditor::GetHintRect(float z) const {
    const RectF b = GetSelectionBounds(z);
    const float h = 1.4f * z;
    // The hint sits above the selection if there is room, else below it. At z = 10 it is 14 high:
    // a selection at y = 20 puts it at 6, one at y = 5 and 30 high puts it at 35.
    return RectF(b.X, b.Y >= h ? b.Y - h : b.Y + b.Height, 20 * z, h);
}

bool CPanelEditor::HintHit(POINT p, float z, Graphics* g) const {
    if (m_selection.empty() || !g) return false;
    const RectF hint = GetHintRect(z);
    // Hits count on the measured text, not the full hint width. Font, size and style must match
    // those in Draw, or the hit box no longer fits the visible text.
    const RectF text = MeasureTextWithFamily(g, GetPositionHint(z), L"Arial", 1.2f * z, FontStyleBold, 1000);
    const RectF box(hint.X, hint.Y + (hint.Height - text.Height) / 2, text.Width, text.Height);
    const POINT q = ClientToPanel(p, z);
    return Contains(box, float(q.x), float(q.y));
}

CString CPanelEditor::GetPositionHint(float z) const {
    // Written as !(z > 0) so that a NaN zoom is rejected too; z is a divisor below.
    if (m_selection.empty() || !(z > 0)) return CString();
    CString text;
    for (size_t k = 0; k < m_selection.size(); k++) {
        const CString caption = m_selection[k].GetOwnerCaption();
        if (caption.IsEmpty()) continue;
        text += caption;
        text += k + 1 == m_selection.size() ? " " : ", ";
    }
    const RectF b = GetSelectionBounds(z);
    const CAppSettings* s = GetAppSettings();
    CString position;
    if (s->m_bShowMeasurementsInPixels) {
        // Rescales to the default zoom, so the figures do not change with the view: default 10, z
        // = 20 and x = 50 show 25.
        const float k = s->m_fDefaultZoom / z;
        position.Format("(%.6g,%.6g) pxl", double(Hundredths(b.X * k)), double(Hundredths(b.Y * k)));
    } else {
        // One unit is z pixels here, so x = 45 at z = 20 shows 2.25.
        position.Format("(%.6g,%.6g) sqr", double(Hundredths(b.X / z)), double(Hundredths(b.Y / z)));
    }
    return text + position;
}

// ---------------------------------------------------------------- items and pairs

CPanelItemRef CPanelEditor::GetSingleLiveItem() const {
    if (m_selection.size() != 1) return CPanelItemRef();
    CInstBase* item = m_selection[0].Get();
    CSynth* synth = item ? item->m_pSynth : nullptr;
    if (!synth) return CPanelItemRef();
    // Climbs the parents and accepts the item only if the synth's root module is among them; an
    // item whose chain ends elsewhere gives an empty reference.
    for (CInstCustom* m = item->m_pParent; m; m = m->m_pParent)
        if (m == synth->m_pRootModule) return m_selection[0];
    return CPanelItemRef();
}

bool CPanelEditor::CanRaisePair() const { return m_currentPair.IsComplete() && !m_currentPair.IsLast(); }
bool CPanelEditor::CanLowerPair() const { return m_currentPair.IsComplete() && !m_currentPair.IsFirst(); }

void SetPairOrder(CWirelessPairRef pair, int position) {
    // Changes only the pair. An open overlay keeps its old item and pair order until Load runs
    // again.
    if (pair.IsComplete()) pair.SetOrder(position);
}

// ---------------------------------------------------------------- painting

CRect CPanelEditor::GetRepaintRect(float z, const PointF& origin) const {
    RectF u = Union(GetSelectionBounds(z), GetHintRect(z));
    for (const CWirelessPairRef& pair : m_pairs) {
        // Of the pairs, only those with several transmitters and fed by a selected item widen the
        // area.
        if (!pair.HasSeveralTransmitters()) continue;
        bool feeds = false;
        for (const CPanelItemRef& s : m_selection) feeds = feeds || pair.IsFedBy(s);
        if (feeds) u = Union(u, pair.GetTransmittersRect(z));
    }
    const RectF r = m_module.GetRect(z), pr = PanelRect(z);
    const PointF o = m_module.GetPanelOffset(z);
    const float dx = float(RoundHalf(r.X)) + o.X + pr.X, dy = float(RoundHalf(r.Y)) + o.Y + pr.Y;
    // The margin covers what is drawn past the bounds, such as pen widths. It is z/4 but at least
    // 2 pixels: 5 at z = 20, 2 at z = 6.
    const int grow = std::max(2, int(z / 4));
    auto x = [&](float v) { return int(float(RoundHalf(v - origin.X)) + dx); };
    auto y = [&](float v) { return int(float(RoundHalf(v - origin.Y)) + dy); };
    return CRect(x(u.X) - grow, y(u.Y) - grow, x(u.X + u.Width) + grow, y(u.Y + u.Height) + grow);
}

void CPanelEditor::Draw(Graphics* g, float z, float originX, float originY) {
    if (!g || !m_module.IsModule() || !(z > 0)) return;
    const RectF pr = PanelRect(z);
    const PointF corner = PanelToClient(PointF(0, 0), z);
    const float px = corner.X - originX, py = corner.Y - originY;
    // Saves transform and clip together; the border band drawn later lies outside the panel and
    // would be cut off without the matching restore.
    const GraphicsState state = g->Save();

    // 1. and 2.: on the panel, clipped to it.
    g->TranslateTransform(px, py);
    // Must follow the translation, as the rectangle counts from the panel's corner.
    g->IntersectClip(RectF(0, 0, pr.Width, pr.Height));
    const bool single = m_selection.size() == 1;
    for (const CPanelItemRef& item : m_items) {
        const bool selected = IsSelected(item);
        // The last flag is set only for a sole selected item, the one case in which ResizeSingle
        // acts.
        item.DrawFrame(g, z, selected, selected && single);
    }
    for (const CWirelessPairRef& pair : m_pairs) pair.DrawTransmitters(g, z);
    if (!m_selection.empty()) {
        CSmoothingGuard guard(g);
        // One selected item has its own frame already; the dashed outline shows the common bounds
        // of several.
        if (m_selection.size() > 1) {
            const RectF b = GetSelectionBounds(z);
            Pen dashed(Color(0x96FFFFFF), z / 5);
            dashed.SetDashStyle(DashStyleDash);
            OutlineRoundRect(g, &dashed, b.X, b.Y, b.Width, b.Height, z);
        }
        const RectF hint = GetHintRect(z);
        const CString text = GetPositionHint(z);
        // Dark text one pixel to the right goes first and the white text over it, which keeps the
        // hint readable on light panels.
        DrawTextWithFamily(g, text, L"Arial", 1.2f * z, 0xFF404040, 0, 1,
                           RectF(hint.X + 1, hint.Y, hint.Width, hint.Height), FontStyleBold, true);
        DrawTextWithFamily(g, text, L"Arial", 1.2f * z, 0xFFFFFFFF, 0, 1, hint, FontStyleBold, true);
    }
    g->Restore(state);

    // 3.: the border band round the panel, darker along the edges that are not locked.
    const GraphicsState band = g->Save();
    const float q = z / 4;
    // Grows the panel by one band width on each side: at z = 16 a 200 by 100 panel at (50,40)
    // gives (46,36) and 208 by 108.
    const RectF B(px - q, py - q, pr.Width + 2 * q, pr.Height + 2 * q);
    g->SetSmoothingMode(SmoothingModeNone);
    Pen frame(Color(0x5A404040), q);
    // Inset keeps the whole stroke inside B, so the band fills just the gap between B and the
    // panel.
    frame.SetAlignment(PenAlignmentInset);
    g->DrawRectangle(&frame, B);
    Pen dark(Color(0xC8404040), q);
    // DrawLine centres the pen on the line, so each dark line is moved in by half a width to cover
    // the band exactly. The lock indices follow EdgeHit: left, top, right, bottom.
    const float h = q / 2;
    if (!m_module.IsPanelLocked(0)) g->DrawLine(&dark, B.X + h, B.Y, B.X + h, B.Y + B.Height);
    if (!m_module.IsPanelLocked(1)) g->DrawLine(&dark, B.X, B.Y + h, B.X + B.Width, B.Y + h);
    if (!m_module.IsPanelLocked(2))
        g->DrawLine(&dark, B.X + B.Width - h, B.Y, B.X + B.Width - h, B.Y + B.Height);
    if (!m_module.IsPanelLocked(3))
        g->DrawLine(&dark, B.X, B.Y + B.Height - h, B.X + B.Width, B.Y + B.Height - h);

    // 4.: a grip across the middle of every band, locked or not.
    g->SetClip(B, CombineModeIntersect);
    g->SetSmoothingMode(SmoothingModeAntiAlias);
    Pen grip(Color(0xE6FFFFFF), z / 8);
    const float cx = B.X + B.Width / 2, cy = B.Y + B.Height / 2;
    // Four strokes of width z/8 with gaps of the same size: at z = 16 they lie at -6, -2, 2 and 6
    // from the middle, each 2 wide.
    const float offsets[] = {-3 * z / 8, -z / 8, z / 8, 3 * z / 8};
    for (float d : offsets) {
        g->DrawLine(&grip, B.X, cy + d, B.X + q, cy + d);
        g->DrawLine(&grip, cx + d, B.Y, cx + d, B.Y + q);
        g->DrawLine(&grip, B.X + B.Width - q - 1, cy + d, B.X + B.Width, cy + d);
        g->DrawLine(&grip, cx + d, B.Y + B.Height - q - 1, cx + d, B.Y + B.Height);
    }
    g->Restore(band);
}
