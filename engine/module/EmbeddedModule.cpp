// Built-in control modules: binding to the owner, the value traffic both ways, the panels
// and receivers found in the module, and the stored layout.
#include "engine/module/EmbeddedModule.h"
#include "catalogue/Symbol.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Wireless.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"

namespace {
const int kTriggerButtonType = 17;
const short kWirelessOutputType = 401;
const int kViewCode = 7;

// Moves every link of one connector to another (links are taken from the end so the list
// being emptied is never walked while it changes).
void MoveLinks(CConnOut* from, CConnOut* to) {
    while (from->GetLinkCount() > 0) from->GetLink(0)->SetOutConn(to);
}
void MoveLinks(CConnIn* from, CConnIn* to) {
    while (from->GetLinkCount() > 0) from->GetLink(0)->SetInConn(to);
}

// Shows the message box and then throws, so control never comes back. Load relies on this: code
// after a call to Damaged can treat the count as checked.
[[noreturn]] void Damaged(const char* what, int count) {
    CString text;
    text.Format("CEmbeddedModule::Load> %s count %d", what, count);
    AfxMessageBox(text, MB_OK);
    AfxThrowArchiveException(CArchiveException::badIndex);
}
}  // namespace

// Takes ownership of the module. If Bind throws, the destructor of this unfinished object will not
// run, so the catch block deletes the module before passing the exception on. A null module is
// accepted: the value calls then answer zero, false, null or an empty string, and the stored
// layout is merely kept.
CEmbeddedModule::CEmbeddedModule(CInstBase* owner, CInstCustom* module, BYTE tag)
    : m_pModule(module), m_pOwner(owner), m_tag(tag) {
    if (!m_pModule) return;
    try {
        Bind();
    } catch (...) {
        delete m_pModule;
        m_pModule = nullptr;
        throw;
    }
}

CEmbeddedModule::~CEmbeddedModule() {
    delete m_pModule;
    m_pModule = nullptr;
}

namespace {
// Replaces each connector component of olds, in order, by a new embedded one appended to
// into and to the schematic: it takes the old one's connector (pin symbol and code), index,
// detached pin, type state and caption, and every link of its connector; the old component
// leaves the schematic unannounced and is deleted.
template <class New, class Old, class Conn, class Extra>
void ReplaceAll(CInstCustom* m, const CObArray& olds, CObArray& into, CEmbeddedModule* record, Conn conn,
                Extra extra) {
    CSchematic* s = m->GetSchematic();
    for (int i = 0; i < olds.GetSize(); i++) {
        auto* old = static_cast<Old*>(olds.GetAt(i));
        // A null entry or a component without the needed connector aborts the whole replacement;
        // the exception travels through Bind to the constructor, which discards the module.
        if (!old || !conn(old)) AfxThrowInvalidArgException();
        auto* made = new New(m->m_pSynth, m, old->m_pSymbol, old->m_x, old->m_y, record);
        into.Add(made);
        s->AddComponent(made);
        auto* from = conn(old);
        auto* to = conn(made);
        to->m_pPin = from->m_pPin;
        to->m_code = from->m_code;
        made->m_pDetachedPin = old->m_pDetachedPin;
        made->m_typeState = old->m_typeState;
        made->m_caption = old->m_caption;
        extra(old, made);
        // The links move before the old component is detached and deleted, so none of them is left
        // pointing at a connector that is about to go.
        MoveLinks(from, to);
        s->DetachComponent(old);
        // The replacement holds this pointer now. Clearing it here leaves a single holder before
        // the old component is destroyed.
        old->m_pDetachedPin = nullptr;
        delete old;
    }
}
}  // namespace

// Turns the module's ordinary connector components into embedded ones that know this record, so
// that values asked for inside the module reach the owner and triggers leaving it do too.
void CEmbeddedModule::Bind() {
    CInstCustom* m = m_pModule;
    CObArray ins, outs;
    // Works from copies because ReplaceAll appends the new components to the module's own lists.
    // Emptying those first keeps positions unchanged: the old input at index 1 is replaced by the
    // new input at index 1.
    ins.Append(m->m_inComps);
    outs.Append(m->m_outComps);
    m->m_inComps.RemoveAll();
    m->m_outComps.RemoveAll();
    // An input component hands its value into the module through its own output 0, so that is the
    // connector whose links move; for output components below it is input 0. A missing connector
    // gives null, which ReplaceAll rejects.
    ReplaceAll<CInstEmbeddedIn, CInstAllIn>(
        m, ins, m->m_inComps, this, [](CInstBase* c) { return c->GetOutputCount() ? c->GetOutput(0) : nullptr; },
        [](CInstAllIn* old, CInstEmbeddedIn* made) {
            made->m_inIndex = old->m_inIndex;
            made->m_pinLabel = old->m_pinLabel;
        });
    ReplaceAll<CInstEmbeddedOut, CInstAllOut>(
        m, outs, m->m_outComps, this, [](CInstBase* c) { return c->GetInputCount() ? c->GetInput(0) : nullptr; },
        [](CInstAllOut* old, CInstEmbeddedOut* made) { made->m_outIndex = old->m_outIndex; });
    m->UpdateBoxSize();
}

// ---------------------------------------------------------------- values

void CEmbeddedModule::L2R_TriggerId(int id, int in) {
    if (m_pModule) m_pModule->L2R_TriggerId(id, in);
}

// The owner reads the module's result from its output 0, with a neutral value when there is no
// module.
float CEmbeddedModule::R2L_GetFloat(int id) { return m_pModule ? m_pModule->R2L_GetFloat(id, 0) : 0.0f; }
int CEmbeddedModule::R2L_GetInt(int id) { return m_pModule ? m_pModule->R2L_GetInt(id, 0) : 0; }
bool CEmbeddedModule::R2L_GetBoolean(int id) { return m_pModule && m_pModule->R2L_GetBoolean(id, 0); }
UINT* CEmbeddedModule::R2L_GetColor(int id) { return m_pModule ? m_pModule->R2L_GetColor(id, 0) : nullptr; }

CString* CEmbeddedModule::R2L_GetString(CString* result, int id) {
    if (!m_pModule) {
        result->Empty();
        return result;
    }
    return m_pModule->R2L_GetString(result, id, 0, nullptr);
}

// Gives the owner's output that the getters below read from. The index is checked against the
// current output count on each call, and null makes those getters return their neutral value.
CConnOut* CEmbeddedModule::OwnerOutput() const {
    if (!m_pOwner || m_ownerOutput < 0 || m_ownerOutput >= m_pOwner->GetOutputCount()) return nullptr;
    return m_pOwner->GetOutput(m_ownerOutput);
}

float CEmbeddedModule::GetOwnerFloat(int id) {
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetFloat(id) : 0.0f;
}

int CEmbeddedModule::GetOwnerInt(int id) {
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetInt(id) : 0;
}

bool CEmbeddedModule::GetOwnerBoolean(int id) {
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetBoolean(id) : false;
}

UINT* CEmbeddedModule::GetOwnerColor(int id) {
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetColor(id) : nullptr;
}

CString* CEmbeddedModule::GetOwnerString(CString* result, int id, int index) {
    result->Empty();
    // Index 0 reads through the chosen owner output. Another index, such as 3, bypasses
    // m_ownerOutput and is passed to the owner component itself, which has to tell the strings
    // apart by it.
    if (index != 0) return m_pOwner ? m_pOwner->R2L_GetString(result, id, index, nullptr) : result;
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetString(result, id, nullptr) : result;
}

// Passes the tag given at construction along with the id, so the owner receives both.
void CEmbeddedModule::NotifyOwner(int id) {
    if (m_pOwner) m_pOwner->OnEmbeddedChanged(id, m_tag);
}

// ---------------------------------------------------------------- panels and receivers

void CEmbeddedModule::CollectReceivers(CPtrArray* out) {
    if (!m_pModule || !m_pOwner) return;
    // A transmitter without a home module takes the "Properties" View receivers directly in
    // the built-in module, and those the usual rules reach below it.
    CInstBase* made = CreateComponent(m_pOwner->m_pSynth, nullptr, kWirelessOutputType, 0, 0);
    auto* tx = dynamic_cast<CInstWirelessOutput*>(made);
    if (!tx) {
        delete made;
        return;
    }
    tx->SetInputType(0, kViewCode);
    tx->m_caption = "Properties";
    CollectWirelessReceivers(m_pModule, tx);
    // The receivers are copied out before the transmitter is deleted, since the list is a member
    // of it.
    for (CInstWirelessInput* r : tx->m_receivers) out->Add(r);
    delete tx;
}

// Asks each receiver's output 0 for the GUI components behind it. Receivers without an output add
// nothing, so the panel count can differ from the receiver count. Load and Save pair entries by
// position and so depend on this order.
void CEmbeddedModule::CollectPanels(CPtrArray* out) {
    CPtrArray receivers;
    CollectReceivers(&receivers);
    for (int i = 0; i < receivers.GetSize(); i++) {
        auto* r = static_cast<CInstBase*>(receivers.GetAt(i));
        if (r->GetOutputCount() > 0) r->GetOutput(0)->L2R_GetGuiInsts(r->NextId(), out);
    }
}

// ---------------------------------------------------------------- stored layout

void CEmbeddedModule::Load(CArchive& ar, short version) {
    if (version < 54) return;
    // Before version 61 no counts were stored: an owner of type 17 implies one entry, any other
    // owner, or none, implies two.
    const int implied = m_pOwner && m_pOwner->GetTypeId() == kTriggerButtonType ? 1 : 2;
    std::vector<PanelLayout> panels;
    std::vector<short> orders;
    int count = implied;
    if (version >= 61) ar >> count;
    // Four 4-byte values make 16 bytes, and the panel width and height from version 55 on make 24.
    // Two panels at version 55 therefore need 48 bytes left in the archive.
    const int panelBytes = version >= 55 ? 24 : 16;
    // The negative test comes before the cast to unsigned, and the product is computed in 64 bits
    // so it cannot overflow. Checking here stops a damaged count before anything is read or
    // allocated for it.
    if (count < 0 || count > kMaxEntries || ULONGLONG(count) * panelBytes > ar.BytesLeft()) Damaged("panel", count);
    for (int k = 0; k < count; k++) {
        PanelLayout p;
        ar >> p.x >> p.y >> p.moduleWidth >> p.moduleHeight;
        if (version >= 55) ar >> p.panelWidth >> p.panelHeight;
        panels.push_back(p);
    }
    if (version >= 58) {
        count = implied;
        if (version >= 61) ar >> count;
        if (count < 0 || count > kMaxEntries || ULONGLONG(count) * 2 > ar.BytesLeft()) Damaged("receiver", count);
        for (int k = 0; k < count; k++) {
            short order = 0;
            ar >> order;
            orders.push_back(order);
        }
    }
    // Both lists have been read by now, so the archive stands at the same place with or without a
    // module. Save writes the kept values back.
    if (!m_pModule) {
        m_keptPanels = panels;
        m_keptOrders = orders;
        return;
    }
    CPtrArray found;
    CollectPanels(&found);
    // Entries are matched by position and surplus on either side is ignored: with three stored and
    // two found, the third is dropped. A component without a panel still uses up its entry.
    for (int i = 0; i < found.GetSize() && size_t(i) < panels.size(); i++) {
        auto* gui = static_cast<CInstBase*>(found.GetAt(i));
        CModulePanel* panel = CInstCustom::PanelOf(gui);
        if (!panel) continue;
        const PanelLayout& p = panels[size_t(i)];
        panel->SetOrigin(p.x, p.y);
        panel->SetModuleSize(p.moduleWidth, p.moduleHeight);
        // Version 54 has no panel size, so the view area stays untouched. Only width and height
        // are stored, hence the current x and y are passed back in.
        if (version >= 55) {
            const CAreaF area = panel->GetViewArea();
            panel->SetViewArea(area.x, area.y, p.panelWidth, p.panelHeight, 1);
        }
        if (gui->m_pParent) gui->m_pParent->RefreshPanelLayout();
    }
    CPtrArray receivers;
    CollectReceivers(&receivers);
    for (int i = 0; i < receivers.GetSize() && size_t(i) < orders.size(); i++)
        static_cast<CInstWirelessInput*>(receivers.GetAt(i))->m_order = orders[size_t(i)];
}

// Writes the version 61 form that Load expects: a count and six values per panel, then a count and
// one short per receiver order.
void CEmbeddedModule::Save(CArchive& ar) {
    if (!m_pModule) {
        ar << int(m_keptPanels.size());
        for (const PanelLayout& p : m_keptPanels)
            ar << p.x << p.y << p.moduleWidth << p.moduleHeight << p.panelWidth << p.panelHeight;
        ar << int(m_keptOrders.size());
        for (short order : m_keptOrders) ar << order;
        return;
    }
    CPtrArray panels;
    CollectPanels(&panels);
    ar << int(panels.GetSize());
    for (int i = 0; i < panels.GetSize(); i++) {
        // A component without a panel still writes an entry with the initial values, keeping the
        // count true and later entries in their places.
        PanelLayout p;
        if (CModulePanel* panel = CInstCustom::PanelOf(static_cast<CInstBase*>(panels.GetAt(i)))) {
            panel->GetOrigin(&p.x, &p.y);
            p.moduleWidth = panel->GetModuleWidth();
            p.moduleHeight = panel->GetModuleHeight();
            const CAreaF area = panel->GetViewArea();
            p.panelWidth = area.width;
            p.panelHeight = area.height;
        }
        ar << p.x << p.y << p.moduleWidth << p.moduleHeight << p.panelWidth << p.panelHeight;
    }
    CPtrArray receivers;
    CollectReceivers(&receivers);
    ar << int(receivers.GetSize());
    for (int i = 0; i < receivers.GetSize(); i++) ar << static_cast<CInstWirelessInput*>(receivers.GetAt(i))->m_order;
}

// ---------------------------------------------------------------- embedded connectors

float CInstEmbeddedIn::R2L_GetFloat(int id, int) { return m_pEmbedded ? m_pEmbedded->GetOwnerFloat(id) : 0.0f; }
// Answers a read from inside the module with the owner's output value. Unlike the string getter,
// the numeric, boolean and color getters ignore m_inIndex.
int CInstEmbeddedIn::R2L_GetInt(int id, int) { return m_pEmbedded ? m_pEmbedded->GetOwnerInt(id) : 0; }
bool CInstEmbeddedIn::R2L_GetBoolean(int id, int) { return m_pEmbedded && m_pEmbedded->GetOwnerBoolean(id); }
UINT* CInstEmbeddedIn::R2L_GetColor(int id, int) { return m_pEmbedded ? m_pEmbedded->GetOwnerColor(id) : nullptr; }

CString* CInstEmbeddedIn::R2L_GetString(CString* result, int id, int, CInstBase*) {
    result->Empty();
    if (!m_pEmbedded) return result;
    // Input 1 supplies the owner's caption and input 2 is always empty. The others go to
    // GetOwnerString, where input 0 means the chosen owner output.
    if (m_inIndex == 1) {
        if (m_pEmbedded->m_pOwner) *result = m_pEmbedded->m_pOwner->m_caption;
        return result;
    }
    if (m_inIndex == 2) return result;
    return m_pEmbedded->GetOwnerString(result, id, m_inIndex);
}

// A trigger reaching this output leaves the module here and arrives at the owner as
// OnEmbeddedChanged.
void CInstEmbeddedOut::L2R_TriggerId(int id, int) {
    if (m_pEmbedded) m_pEmbedded->NotifyOwner(id);
}
