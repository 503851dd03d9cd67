// Schematic container: owned components and links in order, their record, view
// broadcasts, drawing, and the neighbour and navigation look-ups of the editor.
#include "engine/Schematic.h"
#include <algorithm>
#include <vector>
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/InstBase.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

CSchematic::CSchematic(CInstCustom* owner) : m_pOwner(owner) {}

CSchematic::~CSchematic() { Clear(); }

void CSchematic::Clear() {
    // The threads of a design's components (timer ticks, trigger threads, a program's waiter, a
    // note's end) run in it under the engine lock. The whole teardown holds the lock, taken
    // before anything goes: no such thread runs through a component or a link while they are
    // deleted, and each component ends its own threads with the lock held (they wait for it in
    // steps and give up once their component has closed them).
    SynthLock lock;
    // Deleting a component deletes the links at its connectors, and they leave this list.
    while (m_insts.GetSize() > 0) {
        // The entry leaves the list before the delete, so code that runs from the destructor and
        // walks m_insts does not meet the component being destroyed.
        CInstBase* c = GetAt(0);
        m_insts.RemoveAt(0);
        delete c;
    }
    // Takes the links that did not go with a component, such as one with an unconnected end.
    while (m_links.GetSize() > 0) {
        CLink* l = GetLinkAt(0);
        m_links.RemoveAt(0);
        delete l;
    }
}

CInstBase* CSchematic::GetAt(int i) const { return static_cast<CInstBase*>(m_insts.GetAt(i)); }
CLink* CSchematic::GetLinkAt(int i) const { return static_cast<CLink*>(m_links.GetAt(i)); }

// Restores the rule that m_index equals the position in m_insts, which every insertion or removal
// in the middle breaks for the components behind it.
void CSchematic::Renumber() {
    for (int i = 0; i < GetCount(); i++) GetAt(i)->m_index = short(i);
}

// Appends without calling OnInsert. The count before the Add is the new component's position, so
// no renumbering is needed.
void CSchematic::AddComponent(CInstBase* comp) {
    comp->m_index = short(GetCount());
    m_insts.Add(comp);
}

// The component's own m_index is the wanted position, limited to the list: with 4 components, 9
// becomes 4 and appends. RemoveComponent does not renumber the component it takes out, so
// inserting it again can put it back where it was.
void CSchematic::InsertComponent(CInstBase* comp) {
    int at = comp->m_index;
    if (at < 0) at = 0;
    if (at > GetCount()) at = GetCount();
    m_insts.InsertAt(at, comp);
    // Runs with the component already in the list, but before the components behind it have their
    // new m_index.
    comp->OnInsert();
    Renumber();
}

// Takes the component out without deleting it; from then on the schematic no longer frees it.
// OnRemove is called after it has left the list, and also when it was not found there.
void CSchematic::RemoveComponent(CInstBase* comp) {
    for (int i = 0; i < GetCount(); i++) {
        if (m_insts.GetAt(i) == comp) {
            m_insts.RemoveAt(i);
            break;
        }
    }
    comp->OnRemove();
    Renumber();
}

void CSchematic::DetachComponent(CInstBase* comp) {
    for (int i = 0; i < GetCount(); i++) {
        if (m_insts.GetAt(i) == comp) {
            m_insts.RemoveAt(i);
            Renumber();
            return;
        }
    }
}

void CSchematic::AddLink(CLink* link) { m_links.Add(link); }

// Only unlists the link; deleting it is left to the caller. A link that is not in the list changes
// nothing.
void CSchematic::RemoveLink(CLink* link) {
    for (int i = 0; i < GetLinkCount(); i++) {
        if (m_links.GetAt(i) == link) {
            m_links.RemoveAt(i);
            return;
        }
    }
}

CInstBase* CSchematic::FindComponentById(UINT controlId) const {
    for (int i = 0; i < GetCount(); i++)
        if (GetAt(i)->IsControlId(controlId)) return GetAt(i);
    return nullptr;
}

// Changes at most one component per call and stops there, so true means that one item was toggled,
// not that all are done.
bool CSchematic::ResetMidiIns() {
    const int kMidiInType = 144;
    for (int i = 0; i < GetCount(); i++) {
        CInstBase* c = GetAt(i);
        CSelectorList* list = c->GetTypeId() == kMidiInType ? RoleOf<CSelectorList>(c) : nullptr;
        if (list && !list->IsItemSelected(0)) {
            list->ToggleItem(0);
            return true;
        }
        // A child module is searched completely before the next component of this level.
        if (c->IsModule() && static_cast<CInstCustom*>(c)->GetSchematic()->ResetMidiIns()) return true;
    }
    return false;
}

void CSchematic::NotifyLeaveView() {
    for (int i = 0; i < GetCount(); i++) GetAt(i)->OnLeaveView();
}
void CSchematic::NotifyEnterView() {
    for (int i = 0; i < GetCount(); i++) GetAt(i)->OnEnterView();
}
void CSchematic::NotifyShowView(CWnd* wnd, int a, int b, float c) {
    for (int i = 0; i < GetCount(); i++) GetAt(i)->OnShowView(wnd, a, b, c);
}
void CSchematic::NotifyHideView() {
    for (int i = 0; i < GetCount(); i++) GetAt(i)->OnHideView();
}

// ---- record ----

void CSchematic::Save(CArchive& ar) {
    if (ar.IsLoading()) AfxThrowArchiveException(CArchiveException::readOnly);
    // The counts are single bytes, and a record without a type id cannot be read back:
    // refuse such a schematic rather than write a broken file.
    bool typeless = false;
    for (int i = 0; i < GetCount(); i++)
        if (!GetAt(i)->m_pSymbol && !GetAt(i)->IsModule()) typeless = true;
    // All checks come before the first byte is written, so a refused schematic leaves nothing of
    // its own record in the archive.
    if (GetCount() > 255 || GetLinkCount() > 255 || typeless) {
        AfxMessageBox(typeless ? "CSchematic::Save> component without a type id"
                               : "CSchematic::Save> more than 255 components or links",
                      MB_OK);
        AfxThrowArchiveException(CArchiveException::genericException);
    }
    ar << BYTE(GetCount());
    // Load reads a WORD type id ahead of each component's data, so each component's record has to
    // begin with one.
    for (int i = 0; i < GetCount(); i++) GetAt(i)->Save(ar);
    ar << BYTE(GetLinkCount());
    for (int i = 0; i < GetLinkCount(); i++) GetLinkAt(i)->Save(ar);
}

// Reads what Save wrote: a count byte and the components, then a count byte and the links. Call it
// on an empty schematic, because the component slots are overwritten without deleting what they
// held. On any error the schematic is left empty and the exception goes on to the caller.
void CSchematic::Load(CArchive& ar, short version) {
    try {
        BYTE n;
        ar >> n;
        // All slots exist from the start, so during the load GetCount() is already n while the
        // slots not yet reached are null. The null marks them for the clean-up below.
        m_insts.SetSize(n);
        for (int i = 0; i < n; i++) m_insts.SetAt(i, nullptr);
        CSynth* synth = m_pOwner ? m_pOwner->m_pSynth : nullptr;
        for (int i = 0; i < n; i++) {
            WORD typeId;
            ar >> typeId;
            CInstBase* comp = CreateComponent(synth, m_pOwner, short(typeId), 0, 0);
            if (!comp) {
                // The record of an unknown type cannot be skipped: the rest of the data
                // is unreadable, so the whole load fails.
                AfxMessageBox("Schematic Load: Type not found", MB_OK);
                AfxThrowArchiveException(CArchiveException::badClass);
            }
            // Stored before its data is read: if Load throws, the clean-up finds the component in
            // the list and deletes it.
            m_insts.SetAt(i, comp);
            comp->m_index = short(i);
            comp->Load(ar, version);
        }
        BYTE m;
        ar >> m;
        // The links come after all components, since a link needs the connectors at both of its
        // ends to exist.
        for (int j = 0; j < m; j++) {
            CLink* link = new CLink(m_pOwner);
            // Listed before reading for the same reason as the components: an exception in LoadBin
            // must not leak the link.
            m_links.Add(link);
            link->LoadBin(ar, version);
            // A link without both ends is dropped and the load goes on; its record has been read
            // by then, so the next one can follow.
            if (!link->m_pIn || !link->m_pOut) {
                m_links.RemoveAt(m_links.GetSize() - 1);
                delete link;
            }
        }
    } catch (...) {
        // Nothing half-built stays reachable: drop every entry (empty ones included).
        for (int i = int(m_insts.GetSize()) - 1; i >= 0; i--)
            if (!m_insts.GetAt(i)) m_insts.RemoveAt(i);
        Clear();
        throw;
    }
}

// ---- drawing ----

namespace {
// A null array counts as empty.
bool Contains(const CPtrArray* a, const void* p) {
    if (!a) return false;
    for (int i = 0; i < a->GetSize(); i++)
        if (a->GetAt(i) == p) return true;
    return false;
}

CInstBase* InOwner(CLink* l) { return l->m_pIn ? l->m_pIn->m_pOwner : nullptr; }
CInstBase* OutOwner(CLink* l) { return l->m_pOut ? l->m_pOut->m_pOwner : nullptr; }
}  // namespace

// A non-empty selection limits drawing to its members and makes the exclusion list irrelevant; an
// empty selection counts as none. Only without a selection does the exclusion list hide
// components.
void CSchematic::Draw(Gdiplus::Graphics* g, float zoom, const CPtrArray* selection, const CPtrArray* exclusion,
                      bool selectedLinksOnly, void* p1, void* p2, bool frameFramedModules, bool linksOnTop,
                      bool noLinks) {
    bool haveSelection = selection && selection->GetSize() > 0;
    // In plug-in mode only modules are drawn, with no links; the exclusion list and the flags have
    // no effect.
    if (g_bPluginMode) {
        for (int i = 0; i < GetCount(); i++) {
            CInstBase* c = GetAt(i);
            if (c->IsModule() && (!haveSelection || Contains(selection, c))) c->Draw(g, zoom, p1, p2);
        }
        return;
    }
    bool haveExclusion = !haveSelection && exclusion && exclusion->GetSize() > 0;
    auto wanted = [&](CInstBase* c) {
        if (haveSelection) return Contains(selection, c);
        if (haveExclusion) return !Contains(exclusion, c);
        return true;
    };
    auto drawComponents = [&]() {
        for (int i = 0; i < GetCount(); i++) {
            CInstBase* c = GetAt(i);
            if (!wanted(c)) continue;
            // Such a module gets only its connectors here, not its full drawing.
            if (frameFramedModules && c->IsModule() && static_cast<CInstCustom*>(c)->IsPanelBorderShown())
                c->DrawConnectors(g, zoom);
            else
                c->Draw(g, zoom, p1, p2);
        }
    };
    auto drawLinks = [&]() {
        if (noLinks) return;
        for (int i = 0; i < GetLinkCount(); i++) {
            CLink* l = GetLinkAt(i);
            // One selected end is enough to draw a link, while one excluded end is enough to hide
            // it. With neither list in effect all links are drawn, even though the flag is set.
            if (selectedLinksOnly) {
                CInstBase* a = InOwner(l);
                CInstBase* b = OutOwner(l);
                if (haveSelection && !Contains(selection, a) && !Contains(selection, b)) continue;
                if (haveExclusion && (Contains(exclusion, a) || Contains(exclusion, b))) continue;
            }
            l->Draw(g, zoom, false, 0, 0);
        }
    };
    // What is drawn later covers what came before, so the components go first when the links are
    // to lie on top.
    if (linksOnTop) drawComponents();
    drawLinks();
    if (!linksOnTop) drawComponents();
}

// ---- look-ups ----

namespace {
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
Rect BoundsOf(CInstBase* c) {
    Rect r;
    // Measured at zoom 1, so extents, neighbours and navigation order do not depend on the zoom of
    // the view.
    c->GetBounds(&r.x, &r.y, &r.w, &r.h, 1.0f);
    return r;
}
}  // namespace

// Both results start at 0, so an empty schematic gives 0, 0 and components left of or above the
// origin cannot make them negative.
void CSchematic::GetExtent(int* right, int* bottom) const {
    *right = 0;
    *bottom = 0;
    for (int i = 0; i < GetCount(); i++) {
        Rect r = BoundsOf(GetAt(i));
        *right = std::max(*right, r.x + r.w);
        *bottom = std::max(*bottom, r.y + r.h);
    }
}

namespace {
// Inserts a neighbour candidate ordered by x (ascending or descending); among equal x a
// candidate goes before the first element with a larger vertical offset from r.
void InsertNeighbour(CPtrArray& out, std::vector<Rect>& rects, CInstBase* c, const Rect& q, const Rect& r,
                     bool ascending) {
    // Stays at the end when no listed element has to follow the candidate.
    int at = int(out.GetSize());
    for (int i = 0; i < out.GetSize(); i++) {
        const Rect& e = rects[size_t(i)];
        bool before = ascending ? q.x < e.x : q.x > e.x;
        if (before || (q.x == e.x && q.y - r.y < e.y - r.y)) {
            at = i;
            break;
        }
    }
    out.InsertAt(at, c);
    // rects must stay parallel to out, because the comparison above uses the same index for both.
    rects.insert(rects.begin() + at, q);
}

// Collects components in the same horizontal band whose gap to comp is at least 0 and less than
// distance. With comp at x 100, width 40 and distance 50, a right neighbour starts at 140 to 189
// and a left one ends at 51 to 100.
bool FindNeighbours(const CSchematic& s, CInstBase* comp, CPtrArray& out, int distance, bool right) {
    Rect r = BoundsOf(comp);
    std::vector<Rect> rects;
    // Entries already in out are kept and new ones are sorted in among them; they are not checked
    // for duplicates.
    for (int i = 0; i < out.GetSize(); i++) rects.push_back(BoundsOf(static_cast<CInstBase*>(out.GetAt(i))));
    for (int i = 0; i < s.GetCount(); i++) {
        CInstBase* c = s.GetAt(i);
        if (c == comp) continue;
        Rect q = BoundsOf(c);
        // Touching edges still count as the same band, since only a strict gap above or below
        // rules a component out.
        if (q.y + q.h < r.y || q.y > r.y + r.h) continue;
        if (right) {
            if (q.x < r.x + r.w || q.x - (r.x + r.w) >= distance) continue;
        } else {
            if (q.x + q.w > r.x || r.x - (q.x + q.w) >= distance) continue;
        }
        // The right side is sorted by rising x and the left side by falling x, so both lists run
        // away from comp by left edge.
        InsertNeighbour(out, rects, c, q, r, right);
    }
    // Entries that the caller passed in count too.
    return out.GetSize() > 0;
}
}  // namespace

bool CSchematic::FindRightNeighbours(CInstBase* comp, CPtrArray& out, int distance) const {
    return FindNeighbours(*this, comp, out, distance, true);
}

bool CSchematic::FindLeftNeighbours(CInstBase* comp, CPtrArray& out, int distance) const {
    return FindNeighbours(*this, comp, out, distance, false);
}

// Gives the order for stepping through components: from left to right, but with components that
// stand roughly in one column taken from top to bottom. Pass an empty list, since insert positions
// are counted from its start.
void CSchematic::CollectNavigable(CPtrArray& out, bool editAreasOnly) const {
    std::vector<std::pair<CInstBase*, Rect>> items;
    for (int i = 0; i < GetCount(); i++) {
        CInstBase* c = GetAt(i);
        if (!editAreasOnly || c->HasEditArea()) items.push_back({c, BoundsOf(c)});
    }
    // A stable sort keeps components with equal x in schematic order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second.x < b.second.x; });
    std::vector<Rect> placed;
    for (auto& item : items) {
        const Rect& q = item.second;
        int at = int(placed.size());
        for (size_t k = 0; k < placed.size(); k++) {
            const Rect& e = placed[k];
            // Negative when the two lie side by side with a gap, which fails the test below. For
            // widths of 80, an upper component at x 10 and a lower one at x 0 overlap by 70: 560 >
            // 480, so the upper one goes first. At x 20 the overlap is 60, and 480 > 480 fails.
            int overlap = std::min(q.x + q.w, e.x + e.w) - std::max(q.x, e.x);
            // More than three eighths of the two widths together, and lower down.
            if (8 * overlap > 3 * (q.w + e.w) && e.y > q.y) {
                at = int(k);
                break;
            }
        }
        out.InsertAt(at, item.first);
        placed.insert(placed.begin() + at, q);
    }
}

// Wraps from the last component to the first. Without a current component it gives the first; one
// that is not in the navigable list, for example because it has no edit area, gives null.
CInstBase* CSchematic::NextComponent(CInstBase* comp, bool editAreasOnly) const {
    CPtrArray list;
    CollectNavigable(list, editAreasOnly);
    int n = int(list.GetSize());
    if (n == 0) return nullptr;
    if (!comp) return static_cast<CInstBase*>(list.GetAt(0));
    for (int i = 0; i < n; i++)
        if (list.GetAt(i) == comp) return static_cast<CInstBase*>(list.GetAt((i + 1) % n));
    return nullptr;
}

CInstBase* CSchematic::PrevComponent(CInstBase* comp, bool editAreasOnly) const {
    CPtrArray list;
    CollectNavigable(list, editAreasOnly);
    int n = int(list.GetSize());
    if (n == 0) return nullptr;
    // Starting without a current component gives the first entry here as well, not the last.
    if (!comp) return static_cast<CInstBase*>(list.GetAt(0));
    // Adding n before the subtraction keeps the index from going negative: with 4 entries, 0 steps
    // back to 3.
    for (int i = 0; i < n; i++)
        if (list.GetAt(i) == comp) return static_cast<CInstBase*>(list.GetAt((i + n - 1) % n));
    return nullptr;
}
