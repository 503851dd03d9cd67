// Module Input and Module Output components: binding to the module's pins, removal and
// re-insertion with the pin, the traffic from inside out, their pin types and records.
#include "engine/module/ModuleConnectors.h"
#include "catalogue/Symbol.h"
#include "engine/Link.h"
#include "engine/module/Forwarding_p.h"
#include "engine/module/Module.h"
#include "engine/module/PinCodes_p.h"
#include "platform/win/msgsink.h"

using namespace kvmod;

namespace {
// Keeps the connector components inside a module tied to the pins on the module's outside.
// Component and pin sit at the same index in two parallel lists of the module, and the two base
// classes remove and re-insert both entries together. A request reaching an input component from
// inside is looked up through Pin and passed to the module's input pin, while notifications
// reaching an output component leave through its output pin. Pin types travel the same paths, and
// stored request ids stop a type request or relink that comes round again. The index must be set
// before traffic flows, since -1 means unbound and brings up this message.
void Unbound(const char* cls, const char* op, const char* member) {
    CString text;
    text.Format("%s::%s> %s==-1", cls, op, member);
    AfxMessageBox(text, MB_OK);
}

// Names of the module connector kinds by type id: input name, output name.
struct ConnectorKind {
    // The two ids of a row belong to opposite sides, so a lookup must say which side it wants:
    // KindName(2, true) gives "String In", but KindName(4, true) matches no row, because 4 is the
    // output id of that row.
    int inType, outType;
    const char* inName;
    const char* outName;
};
// clang-format off
const ConnectorKind kKinds[] = {
    //  in   out   Module Input     Module Output
    {   2,    4,  "String In",     "String Out"   },
    {   3,    5,  "Float In",      "Float Out"    },
    {  91,   92,  "Int In",        "Int Out"      },
    {  73,   74,  "MIDI In",       "MIDI Out"     },
    {  23,   24,  "Poly In",       "Poly Out"     },
    {  75,   76,  "Mono In",       "Mono Out"     },
    {  60,   61,  "View In",       "View Out"     },
    {  82,   83,  "Area In",       "Area Out"     },
    { 112,  113,  "Trigger In",    "Trigger Out"  },
    {  80,   81,  "Colour In",     "Colour Out"   },
    { 114,  115,  "Bitmap In",     "Bitmap Out"   },
    { 122,  123,  "Pointer In",    "Pointer Out"  },
    { 135,  136,  "",              ""             },
    { 138,  139,  "Module Input",  "Module Output"},
};
// clang-format on

const char* KindName(int typeId, bool input) {
    // Type ids outside the table fall through to the last return, so callers get a valid C string
    // and not null.
    for (const ConnectorKind& k : kKinds) {
        if (input && k.inType == typeId) return k.inName;
        if (!input && k.outType == typeId) return k.outName;
    }
    return "";
}

// A stored pin type code must name a pin symbol of the side it is read for.
void CheckStoredCode(int code, bool input, const char* where) {
    // The side is that of the component's own connector, not of the module pin. A Module Input has
    // an output connector inside the module, so its record is checked with input false, and a
    // Module Output's with true.
    bool ok = input ? InPinFor(code) != nullptr : OutPinFor(code) != nullptr;
    if (ok) return;
    CString text;
    text.Format("%s> pin type code %d is not valid", where, code);
    AfxMessageBox(text, MB_OK);
    // The throw ends the load before the bad code reaches SetCode; the message comes first because
    // the exception itself carries only the schema cause.
    AfxThrowArchiveException(CArchiveException::badSchema);
}
}  // namespace

// ---------------------------------------------------------------- connector bases

CInstModuleInBase::CInstModuleInBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_pModule(parent) {}

// Looks itself up by pointer and not by m_inIndex, so a component that OnRemove has already taken
// out of the list is not found and the module's lists stay as they are.
CInstModuleInBase::~CInstModuleInBase() {
    // A component deleted while it still stands for a pin takes the pin with it, so the
    // module never keeps a pin without its component.
    if (!m_pModule) return;
    for (int i = 0; i < m_pModule->m_inComps.GetSize(); i++) {
        if (m_pModule->m_inComps.GetAt(i) != this) continue;
        m_pModule->m_inComps.RemoveAt(i);
        // The component list can be longer than the pin list, so the pin is taken only where the
        // same position exists there too.
        if (i < m_pModule->GetInputCount()) {
            CConnIn* pin = m_pModule->GetInput(i);
            m_pModule->m_inputs.RemoveAt(i);
            if (pin != m_pDetachedPin) delete pin;
        }
        break;
    }
}

// Gives null in two ways: an index of -1 shows the message with the operation's name, while a null
// module or an index past the pin list gives null silently. Callers have to test the result in
// both cases.
CConnIn* CInstModuleInBase::Pin(const char* op) {
    if (m_inIndex == -1) {
        Unbound("CInstAllIn", op, "m_inIndex");
        return nullptr;
    }
    if (!m_pModule || m_inIndex < 0 || m_inIndex >= m_pModule->GetInputCount()) return nullptr;
    return m_pModule->GetInput(m_inIndex);
}

// Takes component and pin out of the module but leaves m_inIndex as it was, because OnInsert uses
// it as the place to return to. An unbound component only runs the base step.
void CInstModuleInBase::OnRemove() {
    CInstBase::OnRemove();
    if (m_inIndex == -1 || !m_pModule) return;
    CInstCustom* m = m_pModule;
    // Both lists are checked before either is changed, so a throw here cannot leave one of them an
    // entry shorter than the other.
    if (m_inIndex < 0 || m_inIndex >= m->GetInputCount() || m_inIndex >= m->m_inComps.GetSize())
        AfxThrowInvalidArgException();
    // The pin pointer is saved before RemoveAt drops it from the list; from then until OnInsert
    // this member is how the component finds the pin again. Links are detached while the pin is
    // still in its place.
    m_pDetachedPin = m->GetInput(m_inIndex);
    m_pDetachedPin->DetachLinks();
    m->m_inComps.RemoveAt(m_inIndex);
    m->m_inputs.RemoveAt(m_inIndex);
    m->UpdateBoxSize();
}

// Reverses OnRemove: pin and component go back at the same position, the box is resized, and only
// then are the pin's outer links reattached.
void CInstModuleInBase::OnInsert() {
    if (m_inIndex != -1 && m_pDetachedPin && m_pModule) {
        CInstCustom* m = m_pModule;
        // The position is clamped to the present list, since other pins may have gone in the
        // meantime. With m_inIndex 3 and two pins left, the pin goes in at 2, the end.
        int at = m_inIndex < 0 ? 0 : m_inIndex;
        m->m_inputs.InsertAt(at < m->GetInputCount() ? at : m->GetInputCount(), m_pDetachedPin);
        m->m_inComps.InsertAt(at < m->m_inComps.GetSize() ? at : int(m->m_inComps.GetSize()), this);
        m->UpdateBoxSize();
        m_pDetachedPin->ReattachLinks();
    }
    // The component's own inner links come back in every case, also for a component that had no
    // pin to restore.
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->ReattachLinks();
}

CInstModuleOutBase::CInstModuleOutBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_pModule(parent) {}

// Mirrors the input side: the component's position in m_outComps, found by pointer, also selects
// the pin in m_outputs, so both entries go together.
CInstModuleOutBase::~CInstModuleOutBase() {
    if (!m_pModule) return;
    for (int i = 0; i < m_pModule->m_outComps.GetSize(); i++) {
        if (m_pModule->m_outComps.GetAt(i) != this) continue;
        m_pModule->m_outComps.RemoveAt(i);
        if (i < m_pModule->GetOutputCount()) {
            CConnOut* pin = m_pModule->GetOutput(i);
            m_pModule->m_outputs.RemoveAt(i);
            if (pin != m_pDetachedPin) delete pin;
        }
        break;
    }
}

// With quiet set an unbound component gives null without a message, for type changes that may run
// before an index is assigned.
CConnOut* CInstModuleOutBase::Pin(const char* op, bool quiet) {
    if (m_outIndex == -1) {
        if (!quiet) Unbound("CInstAllOut", op, "m_outIndex");
        return nullptr;
    }
    if (!m_pModule || m_outIndex < 0 || m_outIndex >= m_pModule->GetOutputCount()) return nullptr;
    return m_pModule->GetOutput(m_outIndex);
}

// As on the input side, the index survives removal and both list bounds are tested before the
// first RemoveAt.
void CInstModuleOutBase::OnRemove() {
    CInstBase::OnRemove();
    if (m_outIndex == -1 || !m_pModule) return;
    CInstCustom* m = m_pModule;
    if (m_outIndex < 0 || m_outIndex >= m->GetOutputCount() || m_outIndex >= m->m_outComps.GetSize())
        AfxThrowInvalidArgException();
    m_pDetachedPin = m->GetOutput(m_outIndex);
    m_pDetachedPin->DetachLinks();
    m->m_outComps.RemoveAt(m_outIndex);
    m->m_outputs.RemoveAt(m_outIndex);
    m->UpdateBoxSize();
}

// The module's output pin is put back and relinked first, then the component's own inputs inside
// the module. The position is clamped to the end of each list.
void CInstModuleOutBase::OnInsert() {
    if (m_outIndex != -1 && m_pDetachedPin && m_pModule) {
        CInstCustom* m = m_pModule;
        int at = m_outIndex < 0 ? 0 : m_outIndex;
        m->m_outputs.InsertAt(at < m->GetOutputCount() ? at : m->GetOutputCount(), m_pDetachedPin);
        m->m_outComps.InsertAt(at < m->m_outComps.GetSize() ? at : int(m->m_outComps.GetSize()), this);
        m->UpdateBoxSize();
        m_pDetachedPin->ReattachLinks();
    }
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->ReattachLinks();
}

// ---------------------------------------------------------------- Module Input

CInstAllIn::CInstAllIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstModuleInBase(synth, parent, symbol, x, y) {}

CInstAllIn::~CInstAllIn() = default;

bool CInstAllIn::IsTypeId138(int) { return GetTypeId() == 138; }

CString* CInstAllIn::GetName(CString* result) {
    *result = KindName(GetTypeId(), true);
    return result;
}

CString* CInstAllIn::GetDescription(CString* result) {
    *result = "Input connector for a module";
    return result;
}

// A connector without the fixed bit answers true whatever the base says, because its type is still
// open to whatever gets linked.
bool CInstAllIn::IsOutputType20(short index) {
    return CInstBase::IsOutputType20(index) || !(m_typeState & kPinTypeFixed);
}

bool CInstAllIn::IsOutputStream(short index) {
    return CInstBase::IsOutputStream(index) || (m_typeState & kPinTypeStream);
}

// The fixed bit must be set and the stream bit clear: state 1 with code 5 gives true, state 3 with
// code 5 gives false, as the latter may still change its code through its links.
bool CInstAllIn::IsFixedStreamType() {
    if (!(m_typeState & kPinTypeFixed) || (m_typeState & kPinTypeStream) || GetOutputCount() == 0) return false;
    int code = GetOutput(0)->m_code;
    return code == 5 || code == 6 || code == 28;
}

void CInstAllIn::SetOutputType(int index, int code) {
    // The state records what was asked for, before a template request is replaced by a linked type
    // below. Asking for kTemplate while the linked input wants 5 leaves state 0 with code 5, so
    // the type can open up again later.
    m_typeState = code != kTemplate ? kPinTypeFixed : 0;
    if (code == kStream) m_typeState = kPinTypeFixed | kPinTypeStream;
    CConnOut* out0 = GetOutputCount() > 0 ? GetOutput(0) : nullptr;
    if (code == kTemplate && index == 0 && out0) {
        int wanted = out0->L2R_GetInType(NextId());
        if (wanted != 0 && wanted != kTemplate) code = wanted;
    }
    CInstBase::SetOutputType(index, code);
    // The links inside the module are asked first. Only if they leave the connector at the general
    // kStream code is that code passed on to the module's pin; a more exact type found by the
    // relink is kept.
    if (code == kStream && index == 0 && out0) {
        out0->L2R_ReLink(NextId());
        if (out0->m_code == kStream) {
            // The index is tested before the call because Pin would show a message for a component
            // that is not bound yet.
            CConnIn* pin = m_inIndex != -1 ? Pin("SetOutputType") : nullptr;
            if (pin) pin->R2L_SetInOutType(NextId(), kStream);
        }
    }
    // The outer pin types are synchronised only for a module that itself lies in a parent.
    if (m_pModule && m_pModule->m_pParent) m_pModule->SyncInputTypes();
}

void CInstAllIn::R2L_SetInOutType(int id, int code, int out) {
    // Once per id: a type request that comes round again through the module stops here.
    if (id == m_lastTypeRequestId) return;
    // The id is stored before any forwarding, so the check already holds while the calls below are
    // still running.
    m_lastTypeRequestId = id;
    CConnIn* pin = Pin("R2L_SetInOutType");
    short index = ConnIndex(out);
    if (index < 0 || index >= GetOutputCount()) return;
    CConnOut* o = GetOutput(index);
    // Only a stream connector takes its type from a request. One with a concrete code and no
    // stream bit ends the request here and keeps its code.
    if (o->m_code != kStream && !(m_typeState & kPinTypeStream)) return;
    SetCode(o, code);
    if (!pin) return;
    // Inner connector and module pin both carry the new code before the request moves on to the
    // left, so whoever is reached next sees them agree.
    SetCode(pin, code);
    pin->R2L_SetInOutType(id, code);
}

// Lets the type follow the links for type 138: an open connector adopts what it is linked to, a
// stream connector with no links left returns to kStream, and any other unfixed one returns to
// template once both sides are unlinked. Other type ids use the base behaviour.
void CInstAllIn::OnOutLinksChanged(int out) {
    if (GetTypeId() != 138 || GetOutputCount() == 0) {
        CInstBase::OnOutLinksChanged(out);
        return;
    }
    CConnOut* o = GetOutput(0);
    CConnIn* p = m_pModule ? m_pModule->GetInConnFor(this) : nullptr;
    bool pinLinked = p && p->GetLinkCount() > 0;
    if (o->m_code == kTemplate) {
        int wanted = o->L2R_GetInType(NextId());
        if (wanted != 0 && wanted != kTemplate) {
            SetCode(o, wanted);
            // Only the stream bit is added, so the state goes from 0 to 2 and not to 3; the type
            // came from a link and was not fixed by anyone.
            if (IsStreamPinCode(wanted)) m_typeState |= kPinTypeStream;
        }
    } else if ((m_typeState & kPinTypeStream) && o->GetLinkCount() == 0) {
        // This test stands before the template reset, so a connector with the stream bit goes back
        // to kStream and keeps its state. The pin gets the same code, and the request tells the
        // links outside the module.
        SetCode(o, kStream);
        if (p) {
            SetCode(p, kStream);
            p->R2L_SetInOutType(NextId(), kStream);
        }
    } else if (!(m_typeState & kPinTypeFixed) && o->GetLinkCount() == 0 && !pinLinked) {
        SetCode(o, kTemplate);
        m_typeState = 0;
    }
    if (m_pModule && m_pModule->m_pParent) m_pModule->SyncInputTypes();
}

CInstBase* CInstAllIn::Duplicate(CInstCustom* target) {
    // After the base copy, open and stream types are set again through SetOutputType, which
    // restores the type state together with the code. A fixed concrete type needs no such call
    // here.
    CInstBase* copy = CInstBase::Duplicate(target);
    if (!copy) return nullptr;
    if (!(m_typeState & kPinTypeFixed))
        copy->SetOutputType(0, kTemplate);
    else if (m_typeState & kPinTypeStream)
        copy->SetOutputType(0, kStream);
    return copy;
}

void CInstAllIn::SaveData(CArchive& ar) {
    if (GetTypeId() != 138) return;
    // The code is stored as a single byte, whereas a Module Output stores an int; LoadData must
    // read the same width and the same order of code, state and label.
    BYTE code = BYTE(GetOutputCount() > 0 ? GetOutput(0)->GetPinType() : 0);
    ar << code << m_typeState << m_pinLabel;
}

void CInstAllIn::LoadData(CArchive& ar, short version) {
    if (GetTypeId() != 138) return;
    BYTE code;
    ar >> code;
    // The code is checked before it is set, against the output pin symbols.
    CheckStoredCode(code, false, "CInstAllIn::LoadData");
    if (GetOutputCount() > 0) SetCode(GetOutput(0), code);
    // Older records are shorter: the state exists from version 6 and the label from version 11.
    // Reading either from an older record would consume bytes that belong to what follows.
    if (version >= 6) {
        ar >> m_typeState;
        // Before version 60 any non-zero state counts as plainly fixed, so a stored 2 or 3 becomes
        // 1 and the stream bit is dropped.
        if (version < 60 && m_typeState != 0) m_typeState = kPinTypeFixed;
    }
    if (version >= 11) ar >> m_pinLabel;
}

void CInstAllIn::SetCaptionText(const CString& text) {
    if (GetTypeId() != 138) {
        m_caption = text;
        return;
    }
    // The separator is two characters, hence the sep + 2 below. For Gain\nVol the separator is at
    // 4, the caption is the first four characters and the label starts at 6 with Vol. Only the
    // first separator splits.
    int sep = text.Find("\\n");
    if (sep < 0) {
        m_caption = text;
        m_pinLabel.Empty();
        return;
    }
    m_caption = text.Left(sep);
    m_pinLabel = text.Mid(sep + 2);
    // A separator with nothing after it is stored as "<0>", to keep it apart from a text without a
    // separator, which leaves the label empty.
    if (m_pinLabel.IsEmpty()) m_pinLabel = "<0>";
}

CString CInstAllIn::GetCaptionText() const {
    if (const_cast<CInstAllIn*>(this)->GetTypeId() != 138) return m_caption;
    // Turns the marker back into a bare separator, so that text edited and set again unchanged
    // gives the same caption and label.
    if (m_pinLabel == "<0>") return m_caption + "\\n";
    if (!m_pinLabel.IsEmpty()) return m_caption + "\\n" + m_pinLabel;
    return m_caption;
}

// Writes one forwarding body per request. The stringised name ends up in the message for an
// unbound component, and none is the answer when there is no pin.
#define KV_IN_FORWARD(ret, name, params, args, none) \
    ret CInstAllIn::name params {                     \
        CConnIn* p = Pin(#name);                      \
        return p ? p->name args : none;               \
    }
KV_MODULE_REQUESTS(KV_IN_FORWARD)
#undef KV_IN_FORWARD

CString* CInstAllIn::R2L_GetString(CString* result, int id, int, CInstBase* context) {
    // The caller's string is cleared first, so every path without a pin or a matching input
    // returns it empty and not with old text.
    result->Empty();
    CConnIn* p = Pin("R2L_GetString");
    if (!p) return result;
    // A module reference of this module that asks for itself: its own copy of the input.
    if (context && context->IsModuleReference() && context->GetInputCount() > 0) {
        // Input 0 of the reference names the module it refers to, so the module's input n is found
        // at the reference's input n + 1: with m_inIndex 0 the text comes from input 1. The null
        // context keeps that inner request from taking this branch again.
        CInstCustom* referenced = context->GetInput(0)->R2L_GetInstCustom(id);
        if (referenced && referenced == m_pModule) {
            if (m_inIndex + 1 < context->GetInputCount())
                context->GetInput(m_inIndex + 1)->R2L_GetString(result, id, nullptr);
            // Returns here even if the reference has no such input; the request does not fall back
            // to the module's own pin.
            return result;
        }
    }
    return p->R2L_GetString(result, id, context);
}

CString* CInstAllIn::R2L_BusGetString(CString* result, CString bus, int id, int) {
    result->Empty();
    CConnIn* p = Pin("R2L_BusGetString");
    return p ? p->R2L_BusGetString(result, bus, id) : result;
}

// ---------------------------------------------------------------- Module Output

CInstAllOut::CInstAllOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstModuleOutBase(synth, parent, symbol, x, y) {}

CInstAllOut::~CInstAllOut() = default;

bool CInstAllOut::IsTypeId139(int) { return GetTypeId() == 139; }

CString* CInstAllOut::GetName(CString* result) {
    *result = KindName(GetTypeId(), false);
    return result;
}

CString* CInstAllOut::GetDescription(CString* result) {
    *result = "Output connector for a module";
    return result;
}

bool CInstAllOut::IsInputType20(short index) {
    return CInstBase::IsInputType20(index) || !(m_typeState & kPinTypeFixed);
}

// The stream bit makes every input index count as a stream, on top of what the base reports.
bool CInstAllOut::IsInputStream(short index) {
    return CInstBase::IsInputStream(index) || (m_typeState & kPinTypeStream);
}

bool CInstAllOut::IsFixedStreamType() {
    if (!(m_typeState & kPinTypeFixed) || (m_typeState & kPinTypeStream) || GetInputCount() == 0) return false;
    int code = GetInput(0)->m_code;
    return code == 5 || code == 6 || code == 28;
}

void CInstAllOut::SetInputTypeEx(int index, int code, bool isExplicit) {
    // The base sets the code first; the steps after it then work on the connector as it now
    // stands.
    CInstBase::SetInputType(index, code);
    // Only an explicit choice rewrites the state. A call with isExplicit false changes the code
    // and leaves the fixed and stream bits alone.
    if (isExplicit) m_typeState = code != kTemplate ? kPinTypeFixed : 0;
    if (code == kStream) {
        if (isExplicit) m_typeState = kPinTypeFixed | kPinTypeStream;
        if (CConnOut* q = Pin("SetInputTypeEx", true)) q->L2R_ReLink(NextId());
    } else if (code == kTemplate && index == 0 && GetInputCount() > 0) {
        CConnIn* in0 = GetInput(0);
        int linked = in0->GetLinkedOutType();
        // An open input takes the type of the output it is linked to while the state stays
        // unfixed, so it can return to template when the links go.
        if (linked != 0 && linked != kTemplate) SetCode(in0, linked);
    }
    if (m_pModule && m_pModule->m_pParent) m_pModule->SyncOutputTypes();
}

void CInstAllOut::R2L_SetInOutType(int id, int code, int) {
    if (id == m_lastTypeRequestId) return;
    m_lastTypeRequestId = id;
    if (GetInputCount() == 0) return;
    CConnIn* in0 = GetInput(0);
    if (in0->m_code != kStream && !(m_typeState & kPinTypeStream)) return;
    SetCode(in0, code);
    // The pin is fetched quietly, as the type still has to travel on through in0 when no pin is
    // bound.
    if (CConnOut* q = Pin("R2L_SetInOutType", true)) SetCode(q, code);
    in0->R2L_SetInOutType(id, code);
}

void CInstAllOut::OnInLinksChanged(int in) {
    if (GetTypeId() != 139 || GetInputCount() == 0) {
        CInstBase::OnInLinksChanged(in);
        return;
    }
    CConnIn* i0 = GetInput(0);
    // The outer pin's links count as well: the type stays while either side is still linked.
    CConnOut* q = m_pModule ? m_pModule->GetOutConnFor(this) : nullptr;
    bool pinLinked = q && q->GetLinkCount() > 0;
    if (i0->m_code == kTemplate) {
        int linked = i0->GetLinkedOutType();
        if (linked != 0 && linked != kTemplate) {
            SetCode(i0, linked);
            if (IsStreamPinCode(linked)) m_typeState |= kPinTypeStream;
        }
    } else if (!(m_typeState & kPinTypeFixed) && i0->GetLinkCount() == 0 && !pinLinked) {
        SetCode(i0, kTemplate);
        m_typeState = 0;
    }
    if (m_pModule && m_pModule->m_pParent) m_pModule->SyncOutputTypes();
}

// A fixed stream type has to be announced to the components feeding it once loading is over, which
// L2R_ReLink does by sending its code to the left. This needs the synth for a fresh id.
void CInstAllOut::AfterLoad() {
    if (m_pSynth && IsFixedStreamType()) L2R_ReLink(NextId(), 0);
}

void CInstAllOut::L2R_ReLink(int id, int) {
    CConnOut* q = Pin("L2R_ReLink");
    if (m_outIndex == -1) return;
    // A fixed stream type turns the relink round: it is not sent out of the module, but answered
    // with a type request to the left carrying the fixed code. IsFixedStreamType has already
    // ensured that input 0 exists.
    if (IsFixedStreamType()) {
        if (id == m_lastRelinkId) return;
        m_lastRelinkId = id;
        CConnIn* in0 = GetInput(0);
        // The type request gets an id of its own, because receivers compare type request ids apart
        // from relink ids.
        in0->R2L_SetInOutType(NextId(), in0->m_code);
        return;
    }
    // Once per id: a relink that comes round again through the module stops here.
    if (id == m_lastId) return;
    m_lastId = id;
    if (q) q->L2R_ReLink(id);
}

CInstBase* CInstAllOut::Duplicate(CInstCustom* target) {
    CInstBase* copy = CInstBase::Duplicate(target);
    if (!copy) return nullptr;
    if (!(m_typeState & kPinTypeFixed))
        copy->SetInputType(0, kTemplate);
    else if (m_typeState & kPinTypeStream)
        copy->SetInputType(0, kStream);
    return copy;
}

void CInstAllOut::SaveData(CArchive& ar) {
    if (GetTypeId() != 139) return;
    // Stored as an int and without a label, so this record differs in layout from that of a Module
    // Input.
    int code = GetInputCount() > 0 ? GetInput(0)->GetPinCode() : 0;
    ar << code << m_typeState;
}

void CInstAllOut::LoadData(CArchive& ar, short version) {
    if (GetTypeId() != 139) return;
    int code;
    ar >> code;
    CheckStoredCode(code, true, "CInstAllOut::LoadData");
    if (GetInputCount() > 0) SetCode(GetInput(0), code);
    // Same version steps as the input record, apart from the label, which does not exist here.
    if (version >= 6) {
        ar >> m_typeState;
        if (version < 60 && m_typeState != 0) m_typeState = kPinTypeFixed;
    }
}

// The output counterpart of the input macro: notifications go to the module's output pin, or give
// none when it is unbound or out of range.
#define KV_OUT_FORWARD(ret, name, params, args, none) \
    ret CInstAllOut::name params {                     \
        CConnOut* q = Pin(#name);                      \
        return q ? q->name args : none;                \
    }
// L2R_Draw is expanded apart from the list with its own parameter and argument macros, and void()
// serves as its empty result so both arms of the conditional are void.
KV_MODULE_NOTIFICATIONS(KV_OUT_FORWARD)
KV_OUT_FORWARD(void, L2R_Draw, KV_MODULE_DRAW_PARAMS, KV_MODULE_DRAW_ARGS, void())
#undef KV_OUT_FORWARD
