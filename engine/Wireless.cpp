// Wireless Output: registration with the engine, type adaptation of its input, the order
// of its receivers, its record and drawing; and the matching search over the modules.
#include "engine/Wireless.h"
#include "catalogue/PinSymbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Wireless_p.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "engine/module/PanelWiring.h"
#include "platform/gdiplus/gdiplus.h"

using namespace kvwireless;

namespace kvwireless {
namespace {
// Component type id that marks a Properties panel; both FirstLinkIsPropertiesPanel overloads rest
// on it through IsPropertiesPanel.
const short kPropertiesPanelType = 400;

bool IsPropertiesPanel(CInstBase* c) { return c && c->GetTypeId() == kPropertiesPanelType; }
}  // namespace

// Looks at link 0 alone, so a panel attached as a second link is not noticed. No links, a null
// link or a link without its far connector all give false.
bool FirstLinkIsPropertiesPanel(CConnIn* in) {
    CLink* link = in->GetLinkCount() > 0 ? in->GetLink(0) : nullptr;
    return link && link->m_pOut && IsPropertiesPanel(link->m_pOut->m_pOwner);
}

bool FirstLinkIsPropertiesPanel(CConnOut* out) {
    CLink* link = out->GetLinkCount() > 0 ? out->GetLink(0) : nullptr;
    return link && link->m_pIn && IsPropertiesPanel(link->m_pIn->m_pOwner);
}
}  // namespace kvwireless

// ---- the sign ----

void DrawWirelessSign(Gdiplus::Graphics* g, float x, float y, float z, bool linked, bool receiver) {
    if (!g) return;
    using namespace Gdiplus;
    // Both colours are opaque: green once at least one partner is linked, grey otherwise.
    const Color colour(linked ? 0xff96ff96 : 0xff8c8c8c);
    Pen pen(colour, 0.2f * z);
    SolidBrush brush(colour);
    // The receiver's sign is the transmitter's mirrored, at the left of the box.
    if (receiver) {
        // The two signs mirror each other about x + 3.5 z. The transmitter's outer arc spans 5.5
        // to 6.5 z and lands on 0.5 to 1.5 z, and its sweep from 280 to 440 degrees becomes 100 to
        // 260. A change to one branch needs the same reflection in the other.
        g->DrawArc(&pen, x + 0.5f * z, y + 0.25f * z, z, 1.5f * z, 100, 160);
        g->DrawArc(&pen, x + 0.9f * z, y + 0.55f * z, 0.5f * z, 0.9f * z, 95, 170);
        g->FillEllipse(&brush, x + 1.14f * z, y + 0.865f * z, 0.27f * z, 0.27f * z);
    } else {
        g->DrawArc(&pen, x + 5.5f * z, y + 0.25f * z, z, 1.5f * z, 280, 160);
        g->DrawArc(&pen, x + 5.6f * z, y + 0.55f * z, 0.5f * z, 0.9f * z, 275, 170);
        g->FillEllipse(&brush, x + 5.59f * z, y + 0.865f * z, 0.27f * z, 0.27f * z);
    }
}

// ---- Wireless Output ----

CInstWirelessOutput::CInstWirelessOutput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {
    // Registers at construction already; m_registered then turns the call from a later OnInsert
    // into a no-op, so the engine lists hold this transmitter once.
    RegisterWithSynth();
}

// The receivers hold plain pointers to this object, so they must be told before it goes away.
CInstWirelessOutput::~CInstWirelessOutput() { Detach(); }

// Leaves the engine lists and drops every receiver's reference to this transmitter.
void CInstWirelessOutput::Detach() {
    if (m_pSynth && m_registered) {
        m_pSynth->RemoveWirelessTransmitter(this);
        m_pSynth->RemoveWirelessOut(this);
        m_registered = false;
    }
    // Takes just this transmitter out of each receiver, leaving its links to other transmitters
    // alone. ClearReceivers is broader and empties the receiver's whole list.
    for (CInstWirelessInput* r : m_receivers) Erase(r->m_transmitters, this);
    m_receivers.clear();
}

// Both kinds of transmitter are built from this one class, and the type id alone tells them apart.
// The answer shifts the starting point of the search one module up.
bool CInstWirelessOutput::IsModuleWireless() { return GetTypeId() == 419; }

int CInstWirelessOutput::InputCode() const { return GetInputCount() > 0 ? GetInput(0)->GetPinCode() : 0; }

// True when bit 1 is set, or when nothing is fixed (state 0) and the input currently carries a
// stream code. State 1 is never adaptive, whatever the code.
bool CInstWirelessOutput::IsAdaptiveStream() const {
    int code = InputCode();
    return (m_typeState & 2) || (m_typeState == 0 && (IsStreamCode(code) || code == kStreamCode));
}

// Needs bit 0 set, bit 1 clear and a stream code at the input: state 1 qualifies, state 3 does
// not. L2R_ReLink and AfterLoad take a different path for such a transmitter.
bool CInstWirelessOutput::IsFixedStream() const {
    return (m_typeState & 1) && !(m_typeState & 2) && IsStreamCode(InputCode());
}

void CInstWirelessOutput::Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) {
    CInstBase::Draw(g, zoom, p1, p2);
    DrawWirelessSign(g, m_x * zoom, m_y * zoom, zoom, !m_receivers.empty(), false);
}

void CInstWirelessOutput::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    CInstBase::DrawContents(g, px, py, zoom);
    DrawWirelessSign(g, px, py, zoom, !m_receivers.empty(), false);
}

// Goes through the base SetInputType because the override would reset m_typeState and start
// notifications in the middle of loading. Records before version 60 hold a plain flag, so any
// non-zero byte becomes 1: a stored 2 loads as 1 there, but stays 2 from version 60 on.
void CInstWirelessOutput::LoadData(CArchive& ar, short version) {
    int code;
    BYTE state;
    ar >> code >> state;
    CInstBase::SetInputType(0, CheckedCode(code));
    m_typeState = version < 60 ? BYTE(state != 0) : state;
}

// Writes an int, then a byte; LoadData reads them in the same order and widths.
void CInstWirelessOutput::SaveData(CArchive& ar) { ar << int(InputCode()) << m_typeState; }

void CInstWirelessOutput::AfterLoad() {
    // A fixed stream takes the first branch of L2R_ReLink, which announces its type to the sources
    // at its input. Other types have nothing to announce here.
    if (m_pSynth && IsFixedStream()) L2R_ReLink(NextId(), 0);
}

void CInstWirelessOutput::AfterLoadQuiet() {
    LoadDepth quiet(m_pSynth);
    // One id serves the whole round, so the receivers are triggered as parts of a single pass.
    const int id = NextId();
    for (CInstWirelessInput* r : Receivers()) r->GetOutput(0)->L2R_TriggerId(id);
}

// Lets an untyped input take its type from the link, and lets it go again with the last link. The
// base SetInputType is used so that bit 0 of m_typeState stays clear; the override would mark the
// type as fixed and the input would no longer fall back to the template code.
void CInstWirelessOutput::OnInLinksChanged(int) {
    CConnIn* in = GetInput(0);
    if (in->GetPinCode() == kTemplateCode) {
        if (in->GetLinkCount() > 0) {
            // A source that is itself untyped (0 or the template code) teaches nothing, so the
            // input stays a template.
            int code = in->GetLinkedOutType();
            if (code != 0 && code != kTemplateCode) CInstBase::SetInputType(0, code);
        }
    } else if (!(m_typeState & 1) && in->GetLinkCount() == 0) {
        CInstBase::SetInputType(0, kTemplateCode);
    }
    if (in->GetLinkCount() > 0 && m_caption.IsEmpty() && FirstLinkIsPropertiesPanel(in)) m_caption = "Properties";
    // Comes last because type code and caption together form the channel, and both may have
    // changed above.
    if (m_pSynth) m_pSynth->RelinkWirelessAll();
}

void CInstWirelessOutput::OnRemove() {
    CInstBase::OnRemove();
    UnregisterFromSynth();
}

void CInstWirelessOutput::OnInsert() {
    CInstBase::OnInsert();
    RegisterWithSynth();
}

CString* CInstWirelessOutput::GetName(CString* result) {
    return Put(result, IsModuleWireless() ? "Module Wireless Output" : "Wireless Output");
}

CString* CInstWirelessOutput::GetDescription(CString* result) {
    return Put(result, IsModuleWireless()
                           ? "Makes the parent module into a wireless transmitter. This automatically creates a "
                             "wireless link between the parent module and matching wirelss inputs below the "
                             "parent module it in the module hierarchy"
                           : "Wireless link output connector. This automatically creates a wireless link between "
                             "itself and matching wirelss inputs below it in the module hierarchy");
}

// State 0 gives an untyped copy and state 3 an adaptive stream again, both through the virtual
// SetInputType so that the copy's own state byte is set too. State 1 needs no step beyond the base
// copy. Null from the base is passed on.
CInstBase* CInstWirelessOutput::Duplicate(CInstCustom* target) {
    CInstBase* copy = CInstBase::Duplicate(target);
    if (!copy) return nullptr;
    // A copy of a transmitter whose type came from its link starts untyped again.
    if (!(m_typeState & 1))
        copy->SetInputType(0, kTemplateCode);
    else if (m_typeState & 2)
        copy->SetInputType(0, kStreamCode);
    return copy;
}

// An input whose type is not fixed (bit 0 clear) also answers true, whatever code it has picked up
// from a link.
bool CInstWirelessOutput::IsInputType20(short index) {
    return CInstBase::IsInputType20(index) || !(m_typeState & 1);
}

bool CInstWirelessOutput::IsInputStream(short index) { return CInstBase::IsInputStream(index) || IsAdaptiveStream(); }

// Sets the type explicitly, unlike the base calls elsewhere in this class, and so rewrites
// m_typeState: 0 for the template code, 3 for kStreamCode, 1 for the rest. The base call comes
// first because IsFixedStream below reads the new code from the input. An adaptive stream then
// tells its receivers to relink, while a fixed stream sends its type back to its sources.
void CInstWirelessOutput::SetInputType(int index, int code) {
    CInstBase::SetInputType(index, code);
    m_typeState = code != kTemplateCode;
    if (code == kStreamCode) {
        m_typeState = 3;
        const int id = NextId();
        for (CInstWirelessInput* r : Receivers()) r->GetOutput(0)->L2R_ReLink(id);
        return;
    }
    if (IsFixedStream() && GetInputCount() > 0) GetInput(0)->R2L_SetInOutType(NextId(), code);
}

// Takes a stream type coming back from the receiving side and passes it on to the sources. A fixed
// type and a non-stream input refuse it; an input at kStreamCode accepts it regardless of state.
// The base SetInputType keeps m_typeState, so an adaptive input stays adaptive.
void CInstWirelessOutput::R2L_SetInOutType(int id, int code, int) {
    if (id == m_lastSetTypeId || GetInputCount() == 0) return;
    if (InputCode() != kStreamCode) {
        if ((m_typeState & 1) && !IsAdaptiveStream()) return;
        if (!IsStreamCode(InputCode())) return;
    }
    // Recorded before the call goes on, so that a pass returning here by a loop ends at the first
    // test.
    m_lastSetTypeId = id;
    CInstBase::SetInputType(0, code);
    GetInput(0)->R2L_SetInOutType(id, code);
}

void CInstWirelessOutput::L2R_ReLink(int id, int) {
    if (IsFixedStream()) {
        // A fixed stream tells its sources its own type; the receivers are not told.
        if (id == m_lastTxId) return;
        m_lastTxId = id;
        if (GetInputCount() > 0) GetInput(0)->R2L_SetInOutType(NextId(), InputCode());
        return;
    }
    // The caller's id is handed on unchanged, so the receivers belong to the same pass.
    for (CInstWirelessInput* r : Receivers()) r->GetOutput(0)->L2R_ReLink(id);
}

void CInstWirelessOutput::UnregisterFromSynth() {
    if (!m_pSynth) return;
    if (m_registered) {
        m_pSynth->RemoveWirelessTransmitter(this);
        m_pSynth->RemoveWirelessOut(this);
        m_registered = false;
    }
    // Runs even when the transmitter was not registered, so no receiver in the list keeps a
    // pointer to it.
    ClearReceivers();
}

void CInstWirelessOutput::RegisterWithSynth() {
    if (!m_pSynth || m_registered) return;
    m_pSynth->AddWirelessTransmitter(this);
    m_pSynth->AddWirelessOut(this);
    m_registered = true;
}

// Adds this transmitter at most once per pass. The guard is shared with the fixed-stream branch of
// L2R_ReLink, so the two kinds of pass must not use the same id one after the other.
void CInstWirelessOutput::L2R_GetWirelessOuts(int id, CPtrArray* list, int) {
    if (id == m_lastTxId) return;
    m_lastTxId = id;
    if (list) list->Add(this);
}

// ---- receivers and their order ----

void CInstWirelessOutput::LinkReceivers() {
    // The search starts in the module holding the transmitter, or one level higher for a module
    // transmitter, which speaks for its parent. Without such a module there is nothing to search.
    // Matches are appended to m_receivers, so the list must be cleared before linking again.
    CInstCustom* home = m_pParent;
    if (home && IsModuleWireless()) home = home->m_pParent;
    if (!home) return;
    CollectWirelessReceivers(home, this);
    for (CInstWirelessInput* r : m_receivers) r->AddTransmitter(this);
    if (InputCode() == kViewCode) {
        // View receivers keep their established order over a relink. A stable sort leaves equal
        // orders as the search found them: receivers with orders 2, -1, 0 come out as -1, 0, 2 and
        // are then numbered 0, 1, 2.
        std::stable_sort(m_receivers.begin(), m_receivers.end(),
                         [](CInstWirelessInput* a, CInstWirelessInput* b) { return a->m_order < b->m_order; });
        RenumberReceivers();
    }
}

void CInstWirelessOutput::ClearReceivers() {
    // Each receiver loses its links to other transmitters too; LinkReceivers on those transmitters
    // brings them back.
    for (CInstWirelessInput* r : m_receivers) r->ClearTransmitters();
    m_receivers.clear();
}

bool CInstWirelessOutput::MatchesReceiver(CInstWirelessInput* receiver) {
    return receiver && receiver->MatchesChannel(short(InputCode()), m_caption);
}

bool CInstWirelessOutput::IsSameChannel(CInstWirelessOutput* other) {
    return other && other->InputCode() == InputCode() && SameCaption(other->m_caption, m_caption);
}

// Fills the transmitter's side only and does not look for duplicates; LinkReceivers adds the
// return pointer afterwards. A null receiver is refused by the match.
bool CInstWirelessOutput::AddReceiver(CInstWirelessInput* receiver) {
    if (!MatchesReceiver(receiver)) return false;
    m_receivers.push_back(receiver);
    return true;
}

// Clamps the position instead of refusing it: with three receivers, -2 inserts at the front and 7
// appends. The m_order values are stale until RenumberReceivers runs.
bool CInstWirelessOutput::InsertReceiverAt(CInstWirelessInput* receiver, short position) {
    if (!MatchesReceiver(receiver)) return false;
    int at = std::max<int>(position, 0);
    if (at >= int(m_receivers.size()))
        m_receivers.push_back(receiver);
    else
        m_receivers.insert(m_receivers.begin() + at, receiver);
    return true;
}

void CInstWirelessOutput::RenumberReceivers() {
    for (size_t k = 0; k < m_receivers.size(); k++) m_receivers[k]->m_order = short(k);
}

// The position is the receiver's final index. Moving A in A, B, C, D from 0 to 2 first leaves B,
// C, D, then gives B, C, A, D. As position is below count, inserting stays in range after the
// erase.
void CInstWirelessOutput::MoveReceiver(CInstWirelessInput* receiver, short position) {
    const int count = int(m_receivers.size());
    if (!receiver || count < 2) return;
    const int from = receiver->m_order;
    // The order index must be the receiver's place: renumbered View receivers only.
    if (from < 0 || from >= count || m_receivers[size_t(from)] != receiver) return;
    if (position == from || position < 0 || position >= count) return;
    m_receivers.erase(m_receivers.begin() + from);
    m_receivers.insert(m_receivers.begin() + position, receiver);
    RenumberReceivers();
}

bool CInstWirelessOutput::IsFirstWirelessReceiver(CInstWirelessInput* receiver) {
    return receiver && receiver->m_order == 0;
}

// Judges by m_order, not by a search of the list, so the numbering must be current. With three
// receivers, order 2 is the last.
bool CInstWirelessOutput::IsLastReceiver(CInstWirelessInput* receiver) {
    if (!receiver) return false;
    if (m_receivers.empty()) return receiver->m_order == -1;
    return receiver->m_order + 1 == int(m_receivers.size());
}

void CInstWirelessOutput::AppendReceiversTo(CPtrArray* list) {
    for (CInstWirelessInput* r : m_receivers) list->Add(r);
}

// ---- the matching search ----

namespace {
CInstWirelessOutput* AsTransmitter(CInstBase* c) {
    return c && c->IsWirelessOutput() ? dynamic_cast<CInstWirelessOutput*>(c) : nullptr;
}

// Tells whether module m has a transmitter of its own on tx's channel, be it a component directly
// inside or the implicit one of an enabled front or properties wiring. It does not look into child
// modules.
bool HasMatchingTransmitter(CInstCustom* m, CInstWirelessOutput* tx) {
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++)
        if (CInstWirelessOutput* t = AsTransmitter(s->GetAt(i)))
            if (t->IsSameChannel(tx)) return true;
    if (m->IsFrontWiringEnabled() && m->m_pFrontWiring->m_pTransmitter->IsSameChannel(tx)) return true;
    if (m->IsPropertiesWiringEnabled() && m->m_pPropsWiring->m_pTransmitter->IsSameChannel(tx)) return true;
    return false;
}

bool HasMatchingModuleTransmitter(CInstCustom* m, CInstWirelessOutput* tx) {
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++)
        if (CInstWirelessOutput* t = AsTransmitter(s->GetAt(i)))
            if (t->IsModuleWireless() && t->IsSameChannel(tx)) return true;
    return false;
}

// Looks exactly one level down, for a child that acts as a module transmitter on tx's channel and
// so serves its sibling modules itself.
bool ChildHasMatchingModuleTransmitter(CInstCustom* m, CInstWirelessOutput* tx) {
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++) {
        CInstBase* c = s->GetAt(i);
        if (c && c->IsModule())
            if (auto* child = dynamic_cast<CInstCustom*>(c))
                if (HasMatchingModuleTransmitter(child, tx)) return true;
    }
    return false;
}
}  // namespace

// Walks down from the home module, offering tx the receivers it meets. Receivers in the home
// module itself are passed over, since a link reaches only below it. A module transmitter also
// skips its own parent, the module it speaks for.
void CollectWirelessReceivers(CInstCustom* m, CInstWirelessOutput* tx) {
    bool home;
    if (tx->IsModuleWireless()) {
        if (m == tx->m_pParent) return;
        home = tx->m_pParent && m == tx->m_pParent->m_pParent;
    } else {
        home = m == tx->m_pParent;
    }
    // Blocked means m has its own source for the channel: its direct receivers are still offered,
    // but nothing deeper. For example, if B below tx holds a matching transmitter, a receiver and
    // module C, the receiver joins tx and C is left to B's transmitter. Shadowed means a child of
    // m is a matching module transmitter.
    bool blocked = false, shadowed = false;
    if (!home) {
        blocked = HasMatchingTransmitter(m, tx);
        // An enabled front-panel wiring offers its receiver: the implicit panel takes the
        // channel and closes the module below.
        if (m->IsFrontWiringEnabled() && tx->AddReceiver(m->m_pFrontWiring->m_pReceiver)) blocked = true;
        shadowed = !blocked && ChildHasMatchingModuleTransmitter(m, tx);
    }
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++) {
        CInstBase* c = s->GetAt(i);
        if (!c) continue;
        if (!home && c->IsWirelessInput()) {
            // AddReceiver does the channel check and also turns away the null of a failed cast.
            tx->AddReceiver(dynamic_cast<CInstWirelessInput*>(c));
        } else if (!blocked && !shadowed) {
            if (c->IsModule()) {
                if (auto* child = dynamic_cast<CInstCustom*>(c)) CollectWirelessReceivers(child, tx);
            } else if (c->IsEmbeddedOpen()) {
                if (CInstCustom* inner = c->GetEmbeddedModule()) CollectWirelessReceivers(inner, tx);
            }
        } else if (shadowed && !blocked && c->IsModule()) {
            // In a shadowed module the search enters just the children holding the matching module
            // transmitter. There the channel counts as blocked, so their direct receivers are
            // offered and the walk ends.
            auto* child = dynamic_cast<CInstCustom*>(c);
            if (child && HasMatchingModuleTransmitter(child, tx)) CollectWirelessReceivers(child, tx);
        }
    }
}

// ---- registration ----

namespace {
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}

struct Registrar {
    Registrar() {
        // Registration happens while the static g_registrar is constructed. Types 401 and 419
        // share one class, and IsModuleWireless separates them at run time.
        RegisterComponentClass(401, &Create<CInstWirelessOutput>);
        RegisterComponentClass(419, &Create<CInstWirelessOutput>);
        RegisterComponentClass(402, &Create<CInstWirelessInput>);
    }
} g_registrar;
}  // namespace
