// Editor actions and the history.
#include "editor/UndoActions.h"
#include <algorithm>
#include "editor/ModuleAccess_p.h"
#include "editor/PanelEditor.h"
#include "editor/SchematicModifier.h"
#include "engine/ChainFrames.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"

namespace {
CInstCustom* ParentOf(const CItemRef& r) { return r.Get() ? r.Get()->m_pParent : nullptr; }

// A component can still have a parent pointer after it has been taken out of the design, so the
// pointer proves nothing and the parent's list is searched. A null component, or one without a
// parent or schematic, counts as not listed.
bool IsListed(CInstBase* c) {
    CInstCustom* p = c ? c->m_pParent : nullptr;
    CSchematic* s = p ? p->GetSchematic() : nullptr;
    for (int i = 0; s && i < s->GetCount(); i++)
        if (s->GetAt(i) == c) return true;
    return false;
}

// Deletes components that are out of the design (one still listed is taken out first, so that
// its module never keeps a dangling entry).
void DeleteOutside(const CItemSet& comps) {
    for (const CItemRef& r : comps) {
        CInstBase* c = r.Get();
        if (!c) continue;
        if (IsListed(c)) c->m_pParent->GetSchematic()->RemoveComponent(c);
        DeleteComponent(c);
    }
}

// Entries keep their order and number, even where RemapTo finds no counterpart, so entry 0 of the
// result still corresponds to entry 0 of the source.
CItemSet Remap(const CItemSet& set, const CItemRef& src, const CItemRef& dst) {
    CItemSet out;
    for (const CItemRef& r : set) out.push_back(r.RemapTo(src, dst));
    return out;
}

// Connector indices are carried over as they are: the copy is taken to have the same connectors in
// the same order as the source.
CLinkEnds Remap(const CLinkEnds& e, const CItemRef& src, const CItemRef& dst) {
    return CLinkEnds(e.source.RemapTo(src, dst), e.sourceIndex, e.target.RemapTo(src, dst), e.targetIndex);
}

// SetValueStrings takes a list, so a single value is wrapped as its one entry.
CStringArray OneText(const CString& text) {
    CStringArray a;
    a.Add(text);
    return a;
}
}  // namespace

// ---------------------------------------------------------------- bases

CSchematicAction::CSchematicAction(CSchematicModifier* modifier) : m_pModifier(modifier) {
    // Remembers which module the editor showed when the action was made. Without a modifier the
    // reference keeps its default value.
    if (modifier) m_shownModule = modifier->GetModule();
}

// The default for actions that cannot be repeated in a synchronised copy: null means there is no
// clone.
CSchematicAction* CSchematicAction::CloneFor(const CItemRef&, const CItemRef&) { return nullptr; }

// Constructors call this in their initialiser lists, which works because the base class has set
// m_pModifier by then. Without a modifier the zoom is 0.
float CSchematicAction::Zoom() const { return m_pModifier ? m_pModifier->GetZoom() : 0.0f; }

// Must run before the change that is to be undone. Earlier entries are dropped, so an action that
// is done again records the state of that moment.
void CModuleSnapshot::Take(const CItemSet& items) {
    m_entries.clear();
    for (const CItemRef& r : items) TakeModule(ParentOf(r));
}

// A module that is already recorded is skipped, so several items in one module give one entry. The
// entry keeps raw pointers to the module and its links; the module must still exist when Restore
// runs.
void CModuleSnapshot::TakeModule(CInstCustom* module) {
    if (!module || !module->GetSchematic()) return;
    for (const Entry& e : m_entries)
        if (e.module == module) return;
    Entry e{module, {}, module->m_boxWidth, module->m_boxHeight};
    CSchematic* s = module->GetSchematic();
    for (int i = 0; i < s->GetLinkCount(); i++) e.links.push_back(s->GetLinkAt(i));
    m_entries.push_back(e);
}

// Brings the link list back to the recorded order without adding or removing links. Recorded links
// that are present come first in their old order, then links that were not recorded. For example,
// with A, B, C recorded and A, C, D, B present now, the result is A, B, C, D. Links must therefore
// be reattached before this is called, or they get no place.
void CModuleSnapshot::Restore() const {
    for (const Entry& e : m_entries) {
        CSchematic* s = e.module->GetSchematic();
        std::vector<CLink*> now;
        for (int i = 0; i < s->GetLinkCount(); i++) now.push_back(s->GetLinkAt(i));
        std::vector<CLink*> order;
        // A recorded link that is no longer in the module is passed over. The pointer is only
        // compared here, not followed, so it may belong to a link that has since been deleted.
        for (CLink* l : e.links)
            if (std::find(now.begin(), now.end(), l) != now.end()) order.push_back(l);
        for (CLink* l : now)
            if (std::find(order.begin(), order.end(), l) == order.end()) order.push_back(l);
        // The new order holds the same links as the present list, so overwriting the slots one by
        // one neither loses nor duplicates a link.
        for (size_t i = 0; i < order.size(); i++) s->m_links.SetAt(int(i), order[i]);
        e.module->m_boxWidth = e.boxWidth;
        e.module->m_boxHeight = e.boxHeight;
        // Comes last, because the update has to start from the restored width and height.
        e.module->UpdateBoxSize();
    }
}

// ---------------------------------------------------------------- front panels

// Each panel action keeps what its items stored before it ran: its undo makes the inverse change
// and then puts those values back, so that no rounding of the inverse is left in the design.

CActMovePanelItems::CActMovePanelItems(CSchematicModifier* m, const CPanelItemSet& items, float dx, float dy)
    : CSchematicAction(m), m_items(items), m_dx(dx), m_dy(dy), m_zoom(Zoom()) {}

// The states of all items are taken before the first one moves, so that m_before describes the
// panel as it was before the action. The array is rebuilt on each run, which also covers a redo.
void CActMovePanelItems::Do() {
    m_before.assign(m_items.size(), CPanelItemState());
    for (size_t k = 0; k < m_items.size(); k++) m_before[k].Take(m_items[k]);
    for (const CPanelItemRef& item : m_items) item.MoveBy(m_dx, m_dy, m_zoom);
}

// The inverse move comes first and the stored states second; the other way round, the move would
// shift the restored values again.
void CActMovePanelItems::Undo() {
    for (const CPanelItemRef& item : m_items) item.MoveBy(-m_dx, -m_dy, m_zoom);
    for (const CPanelItemState& s : m_before) s.Restore();
}

CSchematicAction* CActMovePanelItems::CloneFor(const CItemRef& src, const CItemRef& dst) {
    CPanelItemSet items;
    for (const CPanelItemRef& item : m_items) items.push_back(item.RemapTo(src, dst));
    auto* clone = new CActMovePanelItems(m_pModifier, items, m_dx, m_dy);
    // The constructor has read the present zoom of the view. The pixel delta belongs to the zoom
    // at which the original was recorded, so that one is copied: an action recorded at zoom 2 and
    // cloned at zoom 1 still uses 2.
    clone->m_zoom = m_zoom;
    return clone;
}

CActResizePanelItems::CActResizePanelItems(CSchematicModifier* m, const CPanelItemRef& item, float width,
                                           float height)
    : CSchematicAction(m), m_item(item), m_width(width), m_height(height) {
    // The old size is read here and not in Do, so the action must be made while the item still has
    // its former size.
    const Gdiplus::RectF a = item.GetArea();
    m_oldWidth = a.Width;
    m_oldHeight = a.Height;
}

void CActResizePanelItems::Do() {
    m_before.Take(m_item);
    m_item.Resize(m_width, m_height, 1);
}

void CActResizePanelItems::Undo() {
    m_item.Resize(m_oldWidth, m_oldHeight, 1);
    m_before.Restore();
}

CSchematicAction* CActResizePanelItems::CloneFor(const CItemRef& src, const CItemRef& dst) {
    auto* clone = new CActResizePanelItems(m_pModifier, m_item.RemapTo(src, dst), m_width, m_height);
    // The constructor has measured the copy's item; the original's old size replaces that, so both
    // actions use the same pair of sizes.
    clone->m_oldWidth = m_oldWidth;
    clone->m_oldHeight = m_oldHeight;
    return clone;
}

CActSetPanelRect::CActSetPanelRect(CSchematicModifier* m, const CItemRef& module, const Gdiplus::RectF& oldRect,
                                   const Gdiplus::RectF& newRect)
    : CSchematicAction(m), m_module(module), m_old(oldRect), m_new(newRect), m_zoom(Zoom()) {}

void CActSetPanelRect::Do() {
    CInstCustom* module = m_module.GetModule();
    // The state is taken from the module's panel, not the module itself. If the reference leads to
    // no module, a null panel is passed instead of following a null pointer.
    m_before.Take(CPanelItemRef(module ? module->m_pPanel : nullptr));
    m_module.SetPanelRect(m_new.X, m_new.Y, m_new.Width, m_new.Height, m_zoom);
}

void CActSetPanelRect::Undo() {
    m_module.SetPanelRect(m_old.X, m_old.Y, m_old.Width, m_old.Height, m_zoom);
    m_before.Restore();
}

CSchematicAction* CActSetPanelRect::CloneFor(const CItemRef& src, const CItemRef& dst) {
    auto* clone = new CActSetPanelRect(m_pModifier, m_module.RemapTo(src, dst), m_old, m_new);
    // Both rectangles are in pixels at the original's zoom, so the clone must use that zoom and
    // not the one its constructor just read.
    clone->m_zoom = m_zoom;
    return clone;
}

// The old position is read from the pair at construction, so the action must be made before the
// order changes. This also holds for a clone, whose old position is that of its own pair.
CActSetOrder::CActSetOrder(CSchematicModifier* m, const CWirelessPairRef& pair, WORD position)
    : CSchematicAction(m), m_pair(pair), m_new(position), m_old(pair.GetOrder()) {}

// Shared by Do and Undo. Without a modifier, or with an incomplete pair, nothing is changed and
// nothing is repainted.
void CActSetOrder::Apply(WORD position) {
    if (!m_pModifier || !m_pair.IsComplete()) return;
    SetPairOrder(m_pair, position);
    m_pModifier->RepaintViews(nullptr);
}

void CActSetOrder::Do() { Apply(m_new); }
void CActSetOrder::Undo() { Apply(m_old); }

CSchematicAction* CActSetOrder::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActSetOrder(m_pModifier, m_pair.RemapTo(src, dst), m_new);
}

// ---------------------------------------------------------------- CActToggleAutoSync

CActToggleAutoSync::CActToggleAutoSync(CSchematicModifier* m, const CItemRef& module)
    : CSchematicAction(m), m_module(module) {}

// The module id is read on both sides of the toggle, because Undo and Redo do not toggle again but
// write these ids directly. That way a redo gives the module the very id it had after the first
// run.
void CActToggleAutoSync::Do() {
    if (!m_module.IsModule()) return;
    m_oldId = kved::ModuleId(m_module.GetModule());
    m_module.ToggleAutoSync();
    m_newId = kved::ModuleId(m_module.GetModule());
}

void CActToggleAutoSync::Undo() { kved::SetModuleId(m_module.GetModule(), m_oldId); }
void CActToggleAutoSync::Redo() { kved::SetModuleId(m_module.GetModule(), m_newId); }

// ---------------------------------------------------------------- links

CActDeleteLink::CActDeleteLink(CSchematicModifier* m, const CItemRef& source, int sourceIndex,
                               const CItemRef& target, int targetIndex)
    : CSchematicAction(m), m_ends(source, sourceIndex, target, targetIndex) {}

// The link is deleted only while it is held here; once it is back in the design, the design owns
// it.
CActDeleteLink::~CActDeleteLink() {
    if (m_held) delete m_pLink;
}

// Does nothing while a link is already held, since a second detach would overwrite m_pLink and
// lose the first link. The order is recorded before the detach, while the link still has its place
// in the list.
void CActDeleteLink::Do() {
    if (m_held) return;
    m_order.Take({m_ends.target});
    CLink* link = m_ends.target.DetachInputLink(m_ends.targetIndex, m_ends.source, m_ends.sourceIndex);
    // If no link matches the ends, m_held stays false and Undo has nothing to do.
    if (link) {
        m_pLink = link;
        m_held = true;
    }
}

void CActDeleteLink::Undo() {
    if (!m_held) return;
    // Reattaching has to come before Restore, which can only place links that are in the module
    // again.
    CItemRef::Reattach(m_pLink);
    m_held = false;
    m_order.Restore();
}

CSchematicAction* CActDeleteLink::CloneFor(const CItemRef& src, const CItemRef& dst) {
    CLinkEnds e = Remap(m_ends, src, dst);
    return new CActDeleteLink(m_pModifier, e.source, e.sourceIndex, e.target, e.targetIndex);
}

CActSetLinkPoints::CActSetLinkPoints(CSchematicModifier* m, const CLinkRef& link,
                                     const std::vector<Gdiplus::PointF>& oldPoints,
                                     const std::vector<Gdiplus::PointF>& newPoints)
    : CSchematicAction(m), m_link(link), m_old(oldPoints), m_new(newPoints), m_zoom(Zoom()) {}

void CActSetLinkPoints::Do() { m_link.SetBendPoints(m_new, m_zoom); }
void CActSetLinkPoints::Undo() { m_link.SetBendPoints(m_old, m_zoom); }

CSchematicAction* CActSetLinkPoints::CloneFor(const CItemRef& src, const CItemRef& dst) {
    CLinkEnds e = Remap(m_link.GetEnds(), src, dst);
    // The link in the copy is looked up by its remapped ends, so it must already exist there when
    // the clone is made. The bend points are shared unchanged with the original.
    CLinkRef link(e.target.FindInputLink(e.targetIndex, e.source, e.sourceIndex));
    auto* clone = new CActSetLinkPoints(m_pModifier, link, m_old, m_new);
    clone->m_zoom = m_zoom;
    return clone;
}

CActSetConnType::CActSetConnType(CSchematicModifier* m, const CItemRef& comp, int index, int newCode)
    : CSchematicAction(m), m_comp(comp), m_index(index), m_old(comp.GetConnectorType(index)), m_new(newCode) {}

void CActSetConnType::Do() { m_comp.SetConnectorType(m_index, m_new); }
void CActSetConnType::Undo() { m_comp.SetConnectorType(m_index, m_old); }

CSchematicAction* CActSetConnType::CloneFor(const CItemRef& src, const CItemRef& dst) {
    // Built on the original component and then pointed at the copy, so the clone's m_old is the
    // type the original's connector has at the time of cloning.
    auto* clone = new CActSetConnType(m_pModifier, m_comp, m_index, m_new);
    clone->m_comp = m_comp.RemapTo(src, dst);
    return clone;
}

CActAddLink::CActAddLink(CSchematicModifier* m, const CItemRef& source, int sourceIndex, const CItemRef& target,
                         int targetIndex, bool clone)
    : CSchematicAction(m), m_ends(source, sourceIndex, target, targetIndex) {
    m_clone = clone ? 1 : 0;
}

CActAddLink::~CActAddLink() {
    if (m_held) delete m_pLink;
}

void CActAddLink::Do() {
    // A link this action made and took out again is replaced by the new one.
    if (m_held) delete m_pLink;
    // The action gives up ownership before the new link is made, because that link belongs to the
    // design. If CreateLink yields null, m_pLink is null and Undo does nothing.
    m_held = false;
    m_pLink = m_ends.source.CreateLink(m_ends.sourceIndex, m_ends.target, m_ends.targetIndex, true, -1, -1);
}

// Takes the last link off the target input, which is the one made by Do as long as later changes
// to that input have been undone first. The detached link is then owned by this action.
void CActAddLink::Undo() {
    if (!m_pLink || m_held) return;
    CLink* link = m_ends.target.DetachLastInputLink(m_ends.targetIndex);
    if (link) {
        m_pLink = link;
        m_held = true;
    }
}

void CActAddLink::Redo() {
    // Puts the same link object back instead of making a new one. If Reattach fails, m_held stays
    // set and the action goes on owning the link.
    if (m_held && CItemRef::Reattach(m_pLink)) m_held = false;
}

CSchematicAction* CActAddLink::CloneFor(const CItemRef& src, const CItemRef& dst) {
    CLinkEnds e = Remap(m_ends, src, dst);
    return new CActAddLink(m_pModifier, e.source, e.sourceIndex, e.target, e.targetIndex, m_clone != 0);
}

CActRelink::CActRelink(CSchematicModifier* m, const CItemRef& oldTarget, int oldIndex, const CItemRef& newTarget,
                       int newIndex)
    : CSchematicAction(m), m_oldTarget(oldTarget), m_newTarget(newTarget), m_oldIndex(oldIndex),
      m_newIndex(newIndex) {}

void CActRelink::Do() {
    // Source and destination may lie in different modules, so both are recorded; if they share a
    // module, it gets one entry.
    m_order.Take({m_oldTarget, m_newTarget});
    m_oldTarget.RelinkInput(m_oldIndex, m_newTarget, m_newIndex);
}

void CActRelink::Undo() {
    // The old order is restored only if the link really went back to its former input.
    if (m_newTarget.RelinkInput(m_newIndex, m_oldTarget, m_oldIndex)) m_order.Restore();
}

CSchematicAction* CActRelink::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActRelink(m_pModifier, m_oldTarget.RemapTo(src, dst), m_oldIndex, m_newTarget.RemapTo(src, dst),
                          m_newIndex);
}

CActReorderLink::CActReorderLink(CSchematicModifier* m, const CItemRef& target, int index, int from, int to)
    : CSchematicAction(m), m_target(target), m_index(index), m_from(from), m_to(to) {}

void CActReorderLink::Do() { m_target.ReorderInputLink(m_index, m_from, m_to); }
// The inverse is the same call with the positions exchanged: a link taken from 0 to 2 is taken
// from 2 to 0.
void CActReorderLink::Undo() { m_target.ReorderInputLink(m_index, m_to, m_from); }

CSchematicAction* CActReorderLink::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActReorderLink(m_pModifier, m_target.RemapTo(src, dst), m_index, m_from, m_to);
}

CActDetachLink::CActDetachLink(CSchematicModifier* m, const CItemRef& target, int index)
    : CSchematicAction(m), m_target(target), m_index(index) {}

CActDetachLink::~CActDetachLink() {
    if (m_held) delete m_pLink;
}

// Unlike CActDeleteLink, this names no source: it takes whichever link is last at the input when
// it runs. The order is recorded first so that Undo can give the link its former place.
void CActDetachLink::Do() {
    if (m_held) return;
    m_order.Take({m_target});
    CLink* link = m_target.DetachLastInputLink(m_index);
    if (link) {
        m_pLink = link;
        m_held = true;
    }
}

void CActDetachLink::Undo() {
    if (!m_held) return;
    CItemRef::Reattach(m_pLink);
    m_held = false;
    m_order.Restore();
}

CSchematicAction* CActDetachLink::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActDetachLink(m_pModifier, m_target.RemapTo(src, dst), m_index);
}

// ---------------------------------------------------------------- components

CActAddComponents::CActAddComponents(CSchematicModifier* m, int dx, int dy, const CItemSet& comps)
    : CSchematicAction(m), m_dx(dx), m_dy(dy), m_comps(comps) {}

CActAddComponents::~CActAddComponents() {
    // While m_out is set the components belong to this action and go with it; otherwise the design
    // owns them.
    if (m_out) DeleteOutside(m_comps);
}

// The components are already in the design when the action is made; this only shifts them to their
// final place.
void CActAddComponents::Do() {
    if (m_pModifier) m_pModifier->MoveItems(m_comps, float(m_dx), float(m_dy));
}

// Here the snapshot serves Redo, not Undo: it records the module while the components are still in
// it. DeleteItems takes them out without destroying them, since Redo inserts the same objects.
void CActAddComponents::Undo() {
    if (!m_pModifier || m_out) return;
    m_order.Take(m_comps);
    m_pModifier->DeleteItems(m_comps);
    m_out = true;
}

// The components are inserted without another move, because Undo did not take back the offset
// applied by Do.
void CActAddComponents::Redo() {
    if (!m_pModifier || !m_out) return;
    m_pModifier->InsertItems(m_comps);
    m_order.Restore();
    m_out = false;
}

CSchematicAction* CActAddComponents::CloneFor(const CItemRef& src, const CItemRef& dst) {
    CItemRef module = m_shownModule.RemapTo(src, dst);
    CItemSet copies;
    for (const CItemRef& c : m_comps) {
        // The copies are created in the target module at once, before the clone runs, so that its
        // Do finds them in the design as the original's did. Components that yield no copy are
        // left out.
        CItemRef copy = c.CopyInto(module);
        if (!copy.IsEmpty()) copies.push_back(copy);
    }
    auto* clone = new CActAddComponents(m_pModifier, m_dx, m_dy, copies);
    // The constructor has set the module the editor is showing; the clone acts in the copy, so
    // this is replaced.
    clone->m_shownModule = module;
    return clone;
}

CActMoveComponents::CActMoveComponents(CSchematicModifier* m, float dx, float dy)
    : CSchematicAction(m), m_dx(dx), m_dy(dy) {
    // Copies the selection as it is now, so that later changes to the selection do not alter what
    // Undo moves back.
    if (m) m_comps = m->GetSelection();
}

CActMoveComponents::CActMoveComponents(CSchematicModifier* m, float dx, float dy, const CItemSet& comps)
    : CSchematicAction(m), m_dx(dx), m_dy(dy), m_comps(comps) {}

void CActMoveComponents::Do() {
    if (m_pModifier) m_pModifier->MoveItems(m_comps, m_dx, m_dy);
}

void CActMoveComponents::Undo() {
    if (m_pModifier) m_pModifier->MoveItems(m_comps, -m_dx, -m_dy);
}

CSchematicAction* CActMoveComponents::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActMoveComponents(m_pModifier, m_dx, m_dy, Remap(m_comps, src, dst));
}

CActDelete::CActDelete(CSchematicModifier* m) : CSchematicAction(m) {
    if (m) m_comps = m->GetSelection();
}

CActDelete::CActDelete(CSchematicModifier* m, const CItemSet& comps) : CSchematicAction(m), m_comps(comps) {}

CActDelete::~CActDelete() {
    if (m_out) DeleteOutside(m_comps);
}

// Also serves as the redo. An empty set or components already out leave everything as it is;
// otherwise the order is recorded while the links are still in place, and from then on the action
// owns the components.
void CActDelete::Do() {
    if (!m_pModifier || m_out || m_comps.empty()) return;
    m_order.Take(m_comps);
    m_pModifier->DeleteItems(m_comps);
    m_out = true;
}

void CActDelete::Undo() {
    if (!m_pModifier || !m_out) return;
    m_pModifier->InsertItems(m_comps);
    // Comes after the insertion, because the snapshot orders only links that are back in the
    // module.
    m_order.Restore();
    m_out = false;
}

CSchematicAction* CActDelete::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActDelete(m_pModifier, Remap(m_comps, src, dst));
}

CActMakeModule::CActMakeModule(CSchematicModifier* m) : CSchematicAction(m) {
    if (m) m_comps = m->GetSelection();
}

CActMakeModule::CActMakeModule(CSchematicModifier* m, const CItemSet& comps)
    : CSchematicAction(m), m_comps(comps) {}

// After Do the original components are outside and the made module is in the design; after Undo it
// is the reverse. The side that is outside is deleted. If Do never ran, m_made is empty and
// nothing happens.
CActMakeModule::~CActMakeModule() {
    if (m_out)
        DeleteOutside(m_comps);
    else
        DeleteOutside(m_made);
}

void CActMakeModule::Do() {
    if (!m_pModifier || m_out || m_comps.empty()) return;
    // Made again after an undo: the module made then is replaced.
    DeleteOutside(m_made);
    m_made.clear();
    m_order.Take(m_comps);
    // The module is built while the components are still in the design; they are taken out
    // afterwards. If no module results, the components stay, m_out stays false, and both Undo and
    // Redo do nothing.
    CItemRef made = m_pModifier->MakeModule(m_comps);
    if (made.IsEmpty()) return;
    m_made.push_back(made);
    m_pModifier->DeleteItems(m_comps);
    m_out = true;
}

// Exchanges the module for its components and keeps it in m_made for Redo. The link order is
// restored last, when the components' links are in the design again.
void CActMakeModule::Undo() {
    if (!m_pModifier || !m_out) return;
    m_pModifier->InsertItems(m_comps);
    m_pModifier->DeleteItems(m_made);
    m_order.Restore();
    m_out = false;
}

// Inserts the module made by Do instead of building another, so that references to it from later
// actions still reach the same object.
void CActMakeModule::Redo() {
    if (!m_pModifier || m_out || m_made.empty()) return;
    m_pModifier->InsertItems(m_made);
    m_pModifier->DeleteItems(m_comps);
    m_out = true;
}

CSchematicAction* CActMakeModule::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActMakeModule(m_pModifier, Remap(m_comps, src, dst));
}

CActResizeComponent::CActResizeComponent(CSchematicModifier* m, const RECT& oldRect, const RECT& newRect)
    : CSchematicAction(m), m_old(oldRect), m_new(newRect) {
    if (m) m_comps = m->GetSelection();
}

CActResizeComponent::CActResizeComponent(CSchematicModifier* m, const RECT& oldRect, const RECT& newRect,
                                         const CItemSet& comps)
    : CSchematicAction(m), m_old(oldRect), m_new(newRect), m_comps(comps) {}

// Only the first component is resized. The RECT holds a size in right and bottom, not edges: {2,
// 3, 10, 6} asks for 10 by 6, not 8 by 3.
void CActResizeComponent::Do() {
    if (!m_comps.empty()) m_comps[0].SetSizeAtLeast2(m_new.right, m_new.bottom);
}

void CActResizeComponent::Undo() {
    if (!m_comps.empty()) m_comps[0].SetSizeAtLeast2(m_old.right, m_old.bottom);
}

CSchematicAction* CActResizeComponent::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActResizeComponent(m_pModifier, m_old, m_new, Remap(m_comps, src, dst));
}

// ---------------------------------------------------------------- values and texts

CActSetStringProperty::CActSetStringProperty(CSchematicModifier* m, const CItemRef& comp, const CString& oldText,
                                             const CString& newText, int value)
    : CSchematicAction(m), m_comp(comp), m_old(oldText), m_new(newText), m_value(value) {}

void CActSetStringProperty::Do() {
    CStringArray a = OneText(m_new);
    // A reference that no longer leads to a component is skipped.
    if (m_comp.Get()) m_comp.Get()->SetValueStrings(a);
}

void CActSetStringProperty::Undo() {
    CStringArray a = OneText(m_old);
    if (m_comp.Get()) m_comp.Get()->SetValueStrings(a);
}

CSchematicAction* CActSetStringProperty::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActSetStringProperty(m_pModifier, m_comp.RemapTo(src, dst), m_old, m_new, m_value);
}

CActSetProperty::CActSetProperty(CSchematicModifier* m, const CItemRef& comp, DWORD oldValue, DWORD newValue,
                                 BYTE flag)
    : CSchematicAction(m), m_comp(comp), m_old(oldValue), m_new(newValue), m_flag(flag) {}

// The value travels as its four bytes in the one entry of the list.
void CActSetProperty::Do() {
    // The length is given explicitly because the bytes may include zeros: the value 1 is 01 00 00
    // 00 on the little-endian i386 target, and without the length the text would end after the
    // first byte.
    CStringArray a = OneText(CString(reinterpret_cast<const char*>(&m_new), int(sizeof m_new)));
    if (m_comp.Get()) m_comp.Get()->SetValueStrings(a);
}

void CActSetProperty::Undo() {
    CStringArray a = OneText(CString(reinterpret_cast<const char*>(&m_old), int(sizeof m_old)));
    if (m_comp.Get()) m_comp.Get()->SetValueStrings(a);
}

CSchematicAction* CActSetProperty::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActSetProperty(m_pModifier, m_comp.RemapTo(src, dst), m_old, m_new, m_flag);
}

CActToggleFrontPanel::CActToggleFrontPanel(CSchematicModifier* m, const CItemRef& module)
    : CSchematicAction(m), m_module(module) {}
void CActToggleFrontPanel::Do() { m_module.ToggleFrontWiring(); }
// The toggle is its own inverse, so Do and Undo must alternate; two calls of Do in a row cancel
// out.
void CActToggleFrontPanel::Undo() { m_module.ToggleFrontWiring(); }
CSchematicAction* CActToggleFrontPanel::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActToggleFrontPanel(m_pModifier, m_module.RemapTo(src, dst));
}

CActToggleProperties::CActToggleProperties(CSchematicModifier* m, const CItemRef& module)
    : CSchematicAction(m), m_module(module) {}
void CActToggleProperties::Do() { m_module.TogglePropertiesWiring(); }
void CActToggleProperties::Undo() { m_module.TogglePropertiesWiring(); }
CSchematicAction* CActToggleProperties::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActToggleProperties(m_pModifier, m_module.RemapTo(src, dst));
}

CActSetCodeText::CActSetCodeText(CSchematicModifier* m, const CItemRef& comp, const CString& oldText,
                                 const CString& newText)
    : CSchematicAction(m), m_comp(comp), m_old(oldText), m_new(newText) {}

void CActSetCodeText::Do() {
    CStringArray a = OneText(m_new);
    if (m_comp.Get()) m_comp.Get()->SetValueStrings(a);
}

void CActSetCodeText::Undo() {
    CStringArray a = OneText(m_old);
    if (m_comp.Get()) m_comp.Get()->SetValueStrings(a);
}

// The clone takes over the original's old and new texts, so undoing it writes the original's old
// text into the copy.
CSchematicAction* CActSetCodeText::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActSetCodeText(m_pModifier, m_comp.RemapTo(src, dst), m_old, m_new);
}

// Overridden so that the clone is again a CActSetEditText; the inherited version would make a
// CActSetCodeText, with that class's name.
CSchematicAction* CActSetEditText::CloneFor(const CItemRef& src, const CItemRef& dst) {
    return new CActSetEditText(m_pModifier, m_comp.RemapTo(src, dst), m_old, m_new);
}

// The old text is the whole edit text (for a Module Input the caption with its pin label), so
// that undoing gives back both.
CActRename::CActRename(CSchematicModifier* m, const CItemRef& comp, const CString& newText)
    : CSchematicAction(m), m_comp(comp), m_old(comp.GetEditText()), m_new(newText) {}

void CActRename::Do() { m_comp.SetEditText(m_new); }
void CActRename::Undo() { m_comp.SetEditText(m_old); }

CSchematicAction* CActRename::CloneFor(const CItemRef& src, const CItemRef& dst) {
    // No old text is passed on: the constructor reads it from the copy, so undoing the clone
    // restores the copy's own text.
    return new CActRename(m_pModifier, m_comp.RemapTo(src, dst), m_new);
}

// ---------------------------------------------------------------- history

CEditorAction* CUndoHistory::Push(CEditorAction* action) {
    CEditorAction* previous = m_pMarker;
    if (!action) return previous;
    m_done.push_back(action);
    action->Do();
    action->m_executed = 1;
    // Runs before the marker is tested: if the marker was among the undone actions it becomes null
    // here, and the new action takes its place on the next line.
    ClearUndone();
    if (!m_pMarker) m_pMarker = action;
    return previous;
}

void CUndoHistory::ClearDone() {
    for (CEditorAction* a : m_done) {
        // The marker is reset before the action is deleted, so that it does not point to a freed
        // object.
        if (a == m_pMarker) m_pMarker = nullptr;
        delete a;
    }
    m_done.clear();
}

void CUndoHistory::ClearUndone() {
    for (CEditorAction* a : m_undone) {
        if (a == m_pMarker) m_pMarker = nullptr;
        delete a;
    }
    m_undone.clear();
}

void CUndoHistory::Clear() {
    ClearDone();
    ClearUndone();
}

// With a marker, the answer is false only when the marker is the last entry of the undone list.
// Without one, as in a new or cleared history, it is true only if undone actions exist, so an
// empty history answers false.
bool CUndoHistory::IsChanged() const {
    if (m_pMarker) return m_undone.empty() || m_pMarker != m_undone.back();
    return !m_undone.empty();
}
