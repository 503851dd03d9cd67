// Module component: construction, pins from the connector components inside, their
// order and types, the traffic across the module boundary, and the operations the
// module passes on to its children.
#include "engine/module/Module.h"
#include <cmath>
#include "catalogue/Symbol.h"
#include "engine/AppSettings.h"
#include "engine/ComponentRoles.h"
#include "engine/EditorWindow.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Forwarding_p.h"
#include "engine/module/ModuleConnectors.h"
#include "engine/module/PanelWiring.h"
#include "engine/module/PinCodes_p.h"

using namespace kvmod;

// Joins the pins on a module's box to the connector components inside it, and passes calls between
// the two. Input pin i belongs to entry i of m_inComps and output pin i to entry i of m_outComps;
// nearly everything here relies on that pairing, which CreateAllIn and CreateAllOut set up and
// UpdateBoxSize restores after a reorder. A call from outside reaches a pin index, InnerOut or
// InnerIn turns it into the inner connector, and the call goes on from there. Type changes run
// through the Sync methods, which keep both sides on one pin code. The remaining methods walk the
// children in m_pSchematic, often recursing into nested modules.
CInstCustom::CInstCustom(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_pSchematic(new CSchematic(this)) {
    m_zoom = GetAppSettings()->m_fDefaultZoom;
}

CInstCustom::~CInstCustom() {
    // The implicit panels go first: their destructors still reach this module's panel list,
    // where a leaving panel must not bring a suspended record back.
    if (m_pFrontWiring) m_pFrontWiring->m_suspended = 0;
    if (m_pPropsWiring) m_pPropsWiring->m_suspended = 0;
    // Both wirings are deleted before m_pSchematic and the m_panels list, since panels that leave
    // still look into this module.
    delete m_pFrontWiring;
    m_pFrontWiring = nullptr;
    delete m_pPropsWiring;
    m_pPropsWiring = nullptr;
    delete m_pSchematic;
    m_pSchematic = nullptr;
    // RemoveAll on these pointer arrays only forgets the entries; it deletes no connector
    // component.
    m_inComps.RemoveAll();
    m_outComps.RemoveAll();
    m_parkedInsts.RemoveAll();
    m_panels.RemoveAll();
}

// Steps a kind to its successor: from 0 the sequence is 1, 2, 3 and then stays at 3, while 4 goes
// to 6 and 6 falls into the default and returns to 0.
int CInstCustom::NextKind(int k) {
    switch (k) {
    case 0: return 1;
    case 1: return 2;
    case 2: case 3: return 3;
    case 4: return 6;
    default: return 0;
    }
}

CString* CInstCustom::GetName(CString* result) {
    *result = "Module";
    return result;
}

CString* CInstCustom::GetDescription(CString* result) {
    *result = "Empty module component. Use this to section off parts of your schematic into reusable blocks "
              "or to create a VST/VSTi";
    return result;
}

CInstAllIn* CInstCustom::GetInComp(int i) const { return static_cast<CInstAllIn*>(m_inComps.GetAt(i)); }
CInstAllOut* CInstCustom::GetOutComp(int i) const { return static_cast<CInstAllOut*>(m_outComps.GetAt(i)); }

// ---------------------------------------------------------------- pins

CInstAllIn* CInstCustom::CreateAllIn(int code, CSymbol* symbol, BYTE x, BYTE y) {
    CInstAllIn* comp = new CInstAllIn(m_pSynth, this, symbol, x, y);
    CPinSymbolIn* pinSymbol = InPinFor(code);
    // A code without a pin symbol still yields a component, but one that has no pin and is not in
    // m_inComps, so GetInConnFor answers null for it.
    if (!pinSymbol) return comp;
    int n = int(m_inComps.GetSize());
    // Pins sit two grid units apart starting at 2: the third input has n = 2 and gets y = 6.
    // UpdateBoxSize uses the same formula, so a new pin stays put unless the order changes.
    CConnIn* pin = new CConnIn(this, -1, 2 * n + 2, code);
    pin->m_pPin = pinSymbol;
    pin->m_index = BYTE(n);
    comp->SetInIndex(n);
    m_inputs.Add(pin);
    m_inComps.Add(comp);
    return comp;
}

// Mirror of CreateAllIn for outputs: the same index is given to the pin and the component, and an
// unknown code returns a component without a pin. The x given here is provisional, as
// UpdateBoxSize sets it from the box width.
CInstAllOut* CInstCustom::CreateAllOut(int code, CSymbol* symbol, BYTE x, BYTE y) {
    CInstAllOut* comp = new CInstAllOut(m_pSynth, this, symbol, x, y);
    CPinSymbolOut* pinSymbol = OutPinFor(code);
    if (!pinSymbol) return comp;
    int n = int(m_outComps.GetSize());
    CConnOut* pin = new CConnOut(this, 5, 2 * n + 2, code);
    pin->m_pPin = pinSymbol;
    pin->m_index = BYTE(n);
    comp->SetOutIndex(n);
    m_outputs.Add(pin);
    m_outComps.Add(comp);
    return comp;
}

// Finds the outer pin by the component's position in m_inComps. The result is null for a component
// that is not listed, and also when the pin list is shorter than the component list.
CConnIn* CInstCustom::GetInConnFor(CInstBase* comp) const {
    for (int i = 0; i < m_inComps.GetSize(); i++)
        if (m_inComps.GetAt(i) == comp) return i < GetInputCount() ? GetInput(i) : nullptr;
    return nullptr;
}

CConnOut* CInstCustom::GetOutConnFor(CInstBase* comp) const {
    for (int i = 0; i < m_outComps.GetSize(); i++)
        if (m_outComps.GetAt(i) == comp) return i < GetOutputCount() ? GetOutput(i) : nullptr;
    return nullptr;
}

namespace {
// Runs from the end because RemoveAt shifts later entries down; going forward would skip the entry
// after each removed one.
void DropNulls(CObArray& a) {
    for (int i = int(a.GetSize()) - 1; i >= 0; i--)
        if (!a.GetAt(i)) a.RemoveAt(i);
}

// Measures at zoom 1, so the pin order does not depend on the zoom at which the schematic is
// shown.
int TopOf(CInstBase* comp) {
    int x = 0, y = 0, w = 0, h = 0;
    comp->GetBounds(&x, &y, &w, &h, 1.0f);
    return y;
}

// Orders components by their top, equal tops keeping their order, and the connectors
// with them (connector i pairs with component i).
void OrderByTop(CObArray& comps, CObArray& conns) {
    // Checked before anything is moved, so a mismatch leaves both arrays as they were.
    if (comps.GetSize() != conns.GetSize()) AfxThrowInvalidArgException();
    CObArray sortedComps, sortedConns;
    CArray<int, int> tops;
    for (int i = 0; i < comps.GetSize(); i++) {
        CInstBase* c = static_cast<CInstBase*>(comps.GetAt(i));
        int top = TopOf(c);
        int at = int(sortedComps.GetSize());
        // Insertion goes before the first strictly greater top, which is what keeps equal tops in
        // order. With tops 40, 10, 40 for A, B, C: A goes to 0, B goes to 0 ahead of A, and C
        // finds nothing greater than 40 and goes to the end, giving B, A, C.
        for (int k = 0; k < tops.GetSize(); k++)
            if (tops.GetAt(k) > top) {
                at = k;
                break;
            }
        sortedComps.InsertAt(at, c);
        sortedConns.InsertAt(at, conns.GetAt(i));
        tops.InsertAt(at, top);
    }
    // The sources are emptied only now, after the sorted copies hold all the pointers.
    comps.RemoveAll();
    conns.RemoveAll();
    comps.Append(sortedComps);
    conns.Append(sortedConns);
}
}  // namespace

// Brings the pins in line with the vertical order of the connector components and makes the box
// tall enough for them. To be called after connectors are moved, added or removed, as the stored
// indexes and positions are recomputed only here.
void CInstCustom::UpdateBoxSize() {
    // Removed entries may have left nulls behind. Each list is compacted by itself, so a component
    // and its pin must both have been cleared, or the size check below throws.
    DropNulls(m_inputs);
    DropNulls(m_inComps);
    DropNulls(m_outputs);
    DropNulls(m_outComps);
    if (m_inComps.GetSize() != m_inputs.GetSize() || m_outComps.GetSize() != m_outputs.GetSize())
        AfxThrowInvalidArgException();

    // Sorting must come before the loop, which writes the new position k into both the pin and its
    // component; the two have to agree for calls to reach the right partner.
    OrderByTop(m_inComps, m_inputs);
    for (int k = 0; k < GetInputCount(); k++) {
        CConnIn* pin = GetInput(k);
        pin->m_index = BYTE(k);
        pin->m_y = 2 + 2 * k;
        pin->m_x = m_pinX;
        GetInComp(k)->SetInIndex(k);
    }
    OrderByTop(m_outComps, m_outputs);
    for (int k = 0; k < GetOutputCount(); k++) {
        CConnOut* pin = GetOutput(k);
        pin->m_index = BYTE(k);
        pin->m_y = 2 + 2 * k;
        // Output pins hang on the right edge, so their x depends on the current box width, unlike
        // the inputs.
        pin->m_x = ActiveBoxWidth() + m_pinX;
        GetOutComp(k)->SetOutIndex(k);
    }
    int pins = GetInputCount() > GetOutputCount() ? GetInputCount() : GetOutputCount();
    // The last of n pins has y = 2n, and this leaves two units below it: 3 inputs and 5 outputs
    // give a height of 12. The box only grows here; a taller one keeps its height.
    int h = 2 * pins + 2;
    if (GetBoxHeight() < h) SetActiveBoxSize(GetBoxWidth(), h);
}

// Settles one pin code for both sides of every input, the outer pin p and the inner connector o.
// An undecided input takes its type from whichever side alone is linked, and a decided one goes
// back to kTemplate when both sides are unlinked.
void CInstCustom::SyncInputTypes() {
    for (int i = 0; i < m_inComps.GetSize(); i++) {
        CInstAllIn* c = GetInComp(i);
        if (!c || i >= GetInputCount() || c->GetOutputCount() == 0) AfxThrowInvalidArgException();
        CConnIn* p = GetInput(i);
        CConnOut* o = c->GetOutput(0);
        int code = o->m_code;
        bool oLinked = o->GetLinkCount() > 0, pLinked = p->GetLinkCount() > 0;
        if (c->IsOutputType20(0)) {
            // With links on both sides, or on neither, the code stays kTemplate here;
            // OnInLinksChanged handles the case of a new outer link to an input already linked
            // inside. The link queries also need an engine, so without m_pSynth nothing is
            // inferred.
            if (code == kTemplate) {
                if (!oLinked && pLinked && m_pSynth)
                    code = p->GetLinkedOutType();
                else if (oLinked && !pLinked && m_pSynth)
                    code = o->L2R_GetInType(NextId());
            } else if (!oLinked && !pLinked) {
                // The last link has gone, so the type state is cleared along with the code;
                // otherwise a stream mark set by OnInLinksChanged would outlast the link that
                // caused it.
                c->m_typeState = 0;
                code = kTemplate;
            }
        } else if (c->IsFixedStreamType()) {
            // A fixed stream type is not negotiated: the code is announced outwards through the
            // outer pin.
            p->R2L_SetInOutType(NextId(), code);
        }
        // Zero means that a side had no type to report, so the input counts as undecided.
        if (code == 0) code = kTemplate;
        SetCode(p, code);
        SetCode(o, code);
    }
}

// Mirror of SyncInputTypes for outputs, with q as the outer pin and in as the inner connector.
// Stream inputs get an extra step first, because the outer links can change their code.
void CInstCustom::SyncOutputTypes() {
    for (int i = 0; i < m_outComps.GetSize(); i++) {
        CInstAllOut* c = GetOutComp(i);
        if (!c || i >= GetOutputCount() || c->GetInputCount() == 0) AfxThrowInvalidArgException();
        CConnOut* q = GetOutput(i);
        CConnIn* in = c->GetInput(0);
        int code = in->m_code;
        if (c->IsInputStream(0)) {
            SetCode(in, kStream);
            q->L2R_ReLink(NextId());
            // Read again because code was taken before SetCode and the relink, and either can have
            // changed the connector.
            code = in->m_code;
            // The inner source is told the type when nothing outside is linked or the code is
            // still plain kStream after the relink.
            if ((q->GetLinkCount() == 0 || code == kStream) && m_pSynth) in->R2L_SetInOutType(NextId(), code);
        } else if (c->IsFixedStreamType()) {
            in->R2L_SetInOutType(NextId(), code);
        }
        if (c->IsInputType20(0)) {
            bool iLinked = in->GetLinkCount() > 0, qLinked = q->GetLinkCount() > 0;
            if (code == kTemplate) {
                if (!iLinked && qLinked && m_pSynth)
                    code = q->L2R_GetInType(NextId());
                else if (iLinked && !qLinked && m_pSynth)
                    code = in->GetLinkedOutType();
            } else if (!iLinked && !qLinked) {
                c->m_typeState = 0;
                code = kTemplate;
            }
        }
        if (code == 0) code = kTemplate;
        SetCode(q, code);
        SetCode(in, code);
    }
}

// Lets an undecided input adopt the type of the link just made outside, then synchronises. When
// the last link is removed, the adoption finds no linked type and SyncInputTypes resets the input
// if the inside is unlinked too.
void CInstCustom::OnInLinksChanged(int in) {
    short index = ConnIndex(in);
    if (IsInputType20(index)) {
        CInstAllIn* c = GetInComp(index);
        CConnOut* o = c->GetOutputCount() > 0 ? c->GetOutput(0) : nullptr;
        if (o && o->GetPinType() == kTemplate && index < GetInputCount()) {
            int linked = GetInput(index)->GetLinkedOutType();
            if (linked != 0 && linked != kTemplate) {
                // Has to happen before SyncInputTypes: if both sides are linked, that method would
                // leave a kTemplate code alone, but it copies a concrete code from o to the outer
                // pin.
                SetCode(o, linked);
                if (IsStreamPinCode(linked)) c->m_typeState |= kPinTypeStream;
            }
        }
    }
    SyncInputTypes();
}

// The output side of OnInLinksChanged: an undecided output adopts the type wanted by what it is
// linked to outside.
void CInstCustom::OnOutLinksChanged(int out) {
    short index = ConnIndex(out);
    if (IsOutputStream(index)) {
        // A stream output is set back to kStream on its inner input and skips SyncOutputTypes
        // altogether.
        GetOutComp(index)->SetInputTypeEx(0, kStream, false);
        return;
    }
    if (IsOutputType20(index)) {
        CInstAllOut* c = GetOutComp(index);
        CConnIn* i0 = c->GetInputCount() > 0 ? c->GetInput(0) : nullptr;
        if (i0 && i0->GetPinCode() == kTemplate && index < GetOutputCount()) {
            int wanted = GetOutput(index)->L2R_GetInType(NextId());
            if (wanted != 0 && wanted != kTemplate) {
                SetCode(i0, wanted);
                if (IsStreamPinCode(wanted)) c->m_typeState |= kPinTypeStream;
            }
        }
    }
    SyncOutputTypes();
}

// The direction flips at the boundary: a question about the module's input is put to output 0 of
// the connector component inside. An index past the end answers false. The three methods below
// work the same way.
bool CInstCustom::IsInputType20(short index) {
    if (index >= m_inComps.GetSize()) return false;
    CInstAllIn* c = GetInComp(index);
    return c && c->IsOutputType20(0);
}

bool CInstCustom::IsOutputType20(short index) {
    if (index >= m_outComps.GetSize()) return false;
    CInstAllOut* c = GetOutComp(index);
    return c && c->IsInputType20(0);
}

bool CInstCustom::IsInputStream(short index) {
    if (index >= m_inComps.GetSize()) return false;
    CInstAllIn* c = GetInComp(index);
    return c && c->IsOutputStream(0);
}

bool CInstCustom::IsOutputStream(short index) {
    if (index >= m_outComps.GetSize()) return false;
    CInstAllOut* c = GetOutComp(index);
    return c && c->IsInputStream(0);
}

// The argument is one higher than the pin code it stands for: a connType of 5 looks for pins with
// code 4. Only the module's own pins are examined, not the children's.
bool CInstCustom::HasTag(int connType) {
    int code = connType - 1;
    for (int k = 0; k < GetInputCount(); k++)
        if (GetInput(k)->GetPinCode() == code) return true;
    for (int k = 0; k < GetOutputCount(); k++)
        if (GetOutput(k)->GetPinType() == code) return true;
    return false;
}

// ---------------------------------------------------------------- traffic across the boundary

CConnOut* CInstCustom::InnerOut(int in) {
    short index = ConnIndex(in);
    if (index >= m_inComps.GetSize()) return nullptr;
    if (index < 0) AfxThrowInvalidArgException();
    CInstAllIn* c = GetInComp(index);
    if (!c) return nullptr;
    if (c->GetOutputCount() == 0) AfxThrowInvalidArgException();
    return c->GetOutput(0);
}

// Counterpart of InnerOut for outputs, with the same split between null and the error.
CConnIn* CInstCustom::InnerIn(int out) {
    short index = ConnIndex(out);
    if (index >= m_outComps.GetSize()) return nullptr;
    if (index < 0) AfxThrowInvalidArgException();
    CInstAllOut* c = GetOutComp(index);
    if (!c) return nullptr;
    if (c->GetInputCount() == 0) AfxThrowInvalidArgException();
    return c->GetInput(0);
}

// Builds one method per list entry. Since args brings its own parentheses, the entry for
// L2R_TriggerId turns into o->L2R_TriggerId(id), and none supplies the answer for a missing
// connector, such as -1 for L2R_GetMouseCursor. Returning void() is legal in a void method, so one
// body fits both kinds.
#define KV_MODULE_NOTIFY(ret, name, params, args, none) \
    ret CInstCustom::name params {                       \
        CConnOut* o = InnerOut(idx);                     \
        return o ? o->name args : none;                  \
    }
// Notifications go inwards through InnerOut, requests further down go through InnerIn to the
// source linked inside. A new operation added to a list also needs its declaration in the class.
KV_MODULE_NOTIFICATIONS(KV_MODULE_NOTIFY)
KV_MODULE_NOTIFY(void, L2R_Draw, KV_MODULE_DRAW_PARAMS, KV_MODULE_DRAW_ARGS, void())
#undef KV_MODULE_NOTIFY

#define KV_MODULE_ASK(ret, name, params, args, none) \
    ret CInstCustom::name params {                    \
        CConnIn* i = InnerIn(idx);                    \
        return i ? i->name args : none;               \
    }
KV_MODULE_REQUESTS(KV_MODULE_ASK)
#undef KV_MODULE_ASK

void CInstCustom::L2R_DataChange(int, int in) { InnerOut(in); }

// The caller's string is emptied first, so an output without a connector gives an empty text and
// not the old contents. The pointer passed in is handed back in that case.
CString* CInstCustom::R2L_GetString(CString* result, int id, int out, CInstBase* context) {
    result->Empty();
    CConnIn* i = InnerIn(out);
    return i ? i->R2L_GetString(result, id, context) : result;
}

CString* CInstCustom::R2L_BusGetString(CString* result, CString bus, int id, int out) {
    result->Empty();
    CConnIn* i = InnerIn(out);
    return i ? i->R2L_BusGetString(result, bus, id) : result;
}

// Changes the inner connector only; the outer pin's code is left to SyncInputTypes.
void CInstCustom::L2R_SetType(int, int, int code, int in) {
    CConnOut* o = InnerOut(in);
    if (o) SetCode(o, code);
}

void CInstCustom::L2R_ReLink(int id, int in) {
    short index = ConnIndex(in);
    if (index >= m_inComps.GetSize()) return;
    if (index < 0) AfxThrowInvalidArgException();
    CInstAllIn* c = GetInComp(index);
    if (!c) return;
    if (c->IsFixedStreamType()) {
        // One id is acted on once, which stops a relink that comes back round to this module. The
        // remembered id belongs to the module and not to the input, so relinking several inputs
        // takes a new id for each, as AfterLoad does.
        if (id == m_lastRelinkId || index >= GetInputCount()) return;
        m_lastRelinkId = id;
        CConnIn* p = GetInput(index);
        // For a fixed stream type the relink turns round: the pin's code is sent to the outer
        // source under a new id, and nothing is passed inwards.
        p->R2L_SetInOutType(NextId(), p->m_code);
        return;
    }
    if (c->GetOutputCount() == 0) AfxThrowInvalidArgException();
    // Other types pass the relink on inside under the same id, so that the receivers can recognise
    // it.
    c->GetOutput(0)->L2R_ReLink(id);
}

void CInstCustom::R2L_SetInOutType(int id, int code, int out) {
    short index = ConnIndex(out);
    // Unlike InnerIn, a negative index is ignored here and raises no error.
    if (index < 0 || index >= m_outComps.GetSize()) return;
    if (CInstAllOut* c = GetOutComp(index)) c->R2L_SetInOutType(id, code, out);
}

// ---------------------------------------------------------------- children

CInstBase* CInstCustom::CreateChildAt(int px, int py, short typeId, float zoom) {
    if (px < 0 || py < 0) return nullptr;
    // Adding 0.5 before the cut to int rounds to the nearest grid unit, which is right only for
    // values from zero up, hence the test above. At zoom 2, px 101 gives 50.5 + 0.5 = 51. The zoom
    // must not be zero.
    int gx = int(px / zoom + 0.5f), gy = int(py / zoom + 0.5f);
    CInstBase* comp = CreateComponent(m_pSynth, this, typeId, gx, gy);
    if (comp) m_pSchematic->AddComponent(comp);
    return comp;
}

CInstBase* CInstCustom::CreateChildFromSymbol(int px, int py, CSymbol* symbol, float zoom, int a, int b) {
    if (!symbol) return nullptr;
    CInstBase* comp = CreateChildAt(px, py, short(symbol->m_typeId), zoom);
    // The engine's rebuild after the placing belongs to the engine object.
    if (comp && m_pSynth) {
        // The editor window may not exist, in which case the component is shown with a null
        // window.
        CEditorWindow* editor = m_pSynth->m_pEditorWnd;
        comp->OnShowView(editor ? editor->GetWindow() : nullptr, a, b, zoom);
    }
    return comp;
}

// Both components must be non-null and the indexes must name existing connectors, since nothing is
// checked here. The link joins the schematic only after both ends are set.
void CInstCustom::CreateLink(CInstBase* from, CInstBase* to, int outIndex, int inIndex) {
    CConnOut* out = from->GetOutput(outIndex);
    CConnIn* in = to->GetInput(inIndex);
    CLink* link = new CLink(this);
    link->SetInConn(in);
    link->SetOutConn(out);
    m_pSchematic->AddLink(link);
}

// Looks at direct children only and returns the first one with type id 405; one inside a nested
// module does not count.
CInstBase* CInstCustom::FindDeveloper() const {
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (c && c->GetTypeId() == 405) return c;
    }
    return nullptr;
}

bool CInstCustom::GetToolboxGroup() { return FindDeveloper() ? false : CInstBase::GetToolboxGroup(); }

// Appends to out. A module that itself uses the timer is added but not entered: its own OnRemove
// and OnInsert walk its subtree, so entering it here as well would reach those components twice.
void CInstCustom::CollectTimerUsers(CPtrArray& out) const {
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (!c) continue;
        if (c->UsesTimer())
            out.Add(c);
        else if (c->IsModule())
            static_cast<CInstCustom*>(c)->CollectTimerUsers(out);
    }
}

// Marks this module and the modules nested below it. The vector must already be longer than the
// highest module id, because the index is not range-checked.
void CInstCustom::CollectModuleIds(std::vector<bool>& used) const {
    used[m_moduleId] = true;
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (c && c->IsModule()) static_cast<CInstCustom*>(c)->CollectModuleIds(used);
    }
}

// Only nested modules are passed the call; other children are left alone.
void CInstCustom::Reinit() {
    if (CChildPanelList* list = RoleOf<CChildPanelList>(m_pToChildMguis)) list->ClearChildList();
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (c && c->IsModule()) c->Reinit();
    }
}

void CInstCustom::SampleRateChanged() {
    for (int i = 0; i < m_pSchematic->GetCount(); i++)
        if (CInstBase* c = m_pSchematic->GetAt(i)) c->SampleRateChanged();
}

int CInstCustom::IsChanged() {
    int sum = 0;
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (!c) continue;
        // Before being asked, each child receives the total of those ahead of it. Children
        // answering 2, 0 and 3 are given 0, 2 and 2, and the module returns 5.
        c->SetChangeFlag(sum);
        sum += c->IsChanged();
    }
    m_itemCount = sum;
    return sum;
}

void CInstCustom::ClearChanged(CObArray* items) {
    for (int i = 0; i < m_pSchematic->GetCount(); i++)
        if (CInstBase* c = m_pSchematic->GetAt(i)) c->ClearChanged(items);
}

void CInstCustom::AfterLoad() {
    // Children finish first, so nested modules have relinked their own inputs before this module
    // announces its stream types outwards.
    for (int i = 0; i < m_pSchematic->GetCount(); i++)
        if (CInstBase* c = m_pSchematic->GetAt(i)) c->AfterLoad();
    if (!m_pSynth) return;
    for (int i = 0; i < GetInputCount(); i++) {
        CInstAllIn* c = GetInComp(i);
        if (c && c->IsFixedStreamType()) L2R_ReLink(NextId(), i);
    }
}

void CInstCustom::AfterLoadQuiet() {
    // Raises the engine's load depth for the whole method, including the relinks at the end. It is
    // a counter and not a flag because nested modules raise it again while this one is still
    // running. When kv::Unwinding() answers true the destructor leaves the depth as it is.
    struct Suspend {
        CSynth* s;
        explicit Suspend(CSynth* synth) : s(synth) { if (s) s->m_loadDepth++; }
        ~Suspend() { if (s && !kv::Unwinding()) s->m_loadDepth--; }
    } suspend(m_pSynth);
    for (int i = 0; i < m_pSchematic->GetCount(); i++)
        if (CInstBase* c = m_pSchematic->GetAt(i)) c->AfterLoadQuiet();
    if (!m_pSynth) return;
    for (int i = 0; i < GetInputCount(); i++) {
        CInstAllIn* c = GetInComp(i);
        if (c && c->IsFixedStreamType()) L2R_ReLink(NextId(), i);
    }
}

// The wireless transmitters of the subtree: the components that the engine keeps in its
// wireless-output list (they answer IsWirelessOutput).
template <class F>
void CInstCustom::ParkWalk(F f) const {
    // Visits in schematic order, parents before their contents, which fixes the order in which
    // OnRemove parks the components.
    for (int i = 0; i < m_pSchematic->GetCount(); i++) {
        CInstBase* c = m_pSchematic->GetAt(i);
        if (!c) continue;
        if (c->IsWirelessOutput()) f(c);
        if (c->IsModule()) static_cast<CInstCustom*>(c)->ParkWalk(f);
    }
}

// Takes the subtree out of service without destroying it: timer users are told, and wireless
// transmitters are unregistered and remembered for OnInsert.
void CInstCustom::OnRemove() {
    CPtrArray timers;
    // Collected in full before the first call, so that the calls do not run in the middle of the
    // tree walk.
    CollectTimerUsers(timers);
    for (int i = 0; i < timers.GetSize(); i++) static_cast<CInstBase*>(timers.GetAt(i))->OnRemove();
    if (m_pSynth) {
        ParkWalk([this](CInstBase* c) {
            // Kept in m_parkedInsts so that OnInsert re-registers exactly these components; they
            // must still exist by then.
            m_parkedInsts.Add(c);
            c->UnregisterFromSynth();
        });
    }
    CInstBase::OnRemove();
}

// Undoes OnRemove in the opposite order of base and children: the base comes first here and last
// there.
void CInstCustom::OnInsert() {
    CInstBase::OnInsert();
    CPtrArray timers;
    CollectTimerUsers(timers);
    for (int i = 0; i < timers.GetSize(); i++) static_cast<CInstBase*>(timers.GetAt(i))->OnInsert();
    if (m_pSynth) {
        for (int i = 0; i < m_parkedInsts.GetSize(); i++)
            static_cast<CInstBase*>(m_parkedInsts.GetAt(i))->RegisterWithSynth();
        // Emptied so that a later OnInsert does not register the same transmitters a second time.
        m_parkedInsts.RemoveAll();
    }
}
