// Link: attachment to both connectors, the loop guard, forwarding, the link record.
// Drawing is in LinkDraw.cpp.
#include "engine/Link.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

// Joins an output connector to an input connector and carries calls between them: R2L_ requests go
// to the output, L2R_ notifications to the input. A link is listed in the output, the input and
// the module's schematic, and m_flags marks the connector lists it has been taken out of.
// Forwarded calls first pass a guard that freezes the link when a cycle runs too long; a frozen
// link forwards nothing and gives a neutral answer. LoadBin resolves saved ends through the
// schematic, so the components must be there first.
CLink::CLink(CInstCustom* module) : m_pParentInstCustom(module) {
    if (!module) AfxMessageBox("CLink::CLink>pParentInstCustom==NULL", MB_OK);
}

CLink::~CLink() = default;

CSchematic* CLink::Schematic() const {
    return m_pParentInstCustom ? m_pParentInstCustom->GetSchematic() : nullptr;
}

// ---- attachment ----

void CLink::SetInConn(CConnIn* in) {
    // The old input drops the link before the new one takes it, and null simply disconnects. The
    // position AddLink returns is kept because Save writes it.
    if (m_pIn) m_pIn->RemoveLink(this);
    m_pIn = in;
    if (in) m_inOrder = BYTE(in->AddLink(this, true, false));
}

void CLink::SetOutConn(CConnOut* out) {
    if (m_pOut) m_pOut->RemoveLink(this);
    m_pOut = out;
    if (out) m_outOrder = BYTE(out->AddLink(this, true, false));
}

void CLink::RemoveEverywhere() {
    // A link already marked as out of the output's list is not removed from it again. The input's
    // list is not touched here, so the caller has to see to that side. The link deletes itself at
    // the end and must not be used afterwards.
    if (!(m_flags & kNotInOutput) && m_pOut) m_pOut->RemoveLink(this);
    if (CSchematic* s = Schematic())
        s->RemoveLink(this);
    else
        AfxMessageBox("CLink::RemoveEverywhere>m_pParentInstCustom==NULL", MB_OK);
    delete this;
}

void CLink::OnOutputDeleted() {
    // Mirror of RemoveEverywhere for the other end: the input and the schematic drop the link,
    // while the output's list is left to the caller. The link is gone on return.
    if (!(m_flags & kNotInInput) && m_pIn) m_pIn->RemoveLink(this);
    if (CSchematic* s = Schematic()) s->RemoveLink(this);
    delete this;
}

namespace {
// Called after the lists and flags have been changed, so both ends see the final state. The output
// is told before the input, on detaching as well as on attaching.
void NotifyEnds(CConnOut* out, CConnIn* in) {
    if (out) out->OnLinksChanged();
    if (in) in->OnLinkAttached();
}
}  // namespace

// The link object survives, and m_pOut and m_pIn keep their values so that Reattach can find both
// ends again. Neither the lists nor the schematic hold it meanwhile, so the caller has to keep the
// pointer.
void CLink::Detach(bool notify) {
    if (m_pOut) m_pOut->RemoveLink(this);
    if (m_pIn) m_pIn->RemoveLink(this);
    if (CSchematic* s = Schematic()) s->RemoveLink(this);
    m_flags |= kNotInInput | kNotInOutput;
    if (notify) NotifyEnds(m_pOut, m_pIn);
}

void CLink::Reattach() {
    if (m_pOut) m_pOut->InsertLinkAtOrder(this);
    if (m_pIn) m_pIn->InsertLinkAtOrder(this);
    if (CSchematic* s = Schematic()) s->AddLink(this);
    // Keeps the frozen bit and clears the rest: with kNotInInput, kNotInOutput and kFrozen set,
    // kFrozen remains. A link stopped by the loop guard thus stays stopped after being put back.
    m_flags &= kFrozen;
    NotifyEnds(m_pOut, m_pIn);
}

// Takes the link out of the output and the schematic while the input still lists it.
// ReattachToOutput is the counterpart.
void CLink::DetachFromOutput() {
    if (m_pOut) m_pOut->RemoveLink(this);
    if (CSchematic* s = Schematic()) s->RemoveLink(this);
    m_flags |= kNotInOutput;
    NotifyEnds(m_pOut, m_pIn);
}

void CLink::DetachFromInput() {
    if (m_pIn) m_pIn->RemoveLink(this);
    if (CSchematic* s = Schematic()) s->RemoveLink(this);
    m_flags |= kNotInInput;
    NotifyEnds(m_pOut, m_pIn);
}

void CLink::ReattachToOutput() {
    if (m_pOut) m_pOut->InsertLinkAtOrder(this);
    // The schematic gets the link back just when a detach had removed it; otherwise it would be
    // added a second time. The test has to come before the next statement, which clears those
    // marks.
    if (m_flags & (kNotInInput | kNotInOutput))
        if (CSchematic* s = Schematic()) s->AddLink(this);
    m_flags &= kFrozen;
    NotifyEnds(m_pOut, m_pIn);
}

// Counterpart of DetachFromInput. It inserts into the input's list alone yet clears both marks, so
// a link taken out by Detach needs Reattach instead.
void CLink::ReattachToInput() {
    if (m_pIn) m_pIn->InsertLinkAtOrder(this);
    if (m_flags & (kNotInInput | kNotInOutput))
        if (CSchematic* s = Schematic()) s->AddLink(this);
    m_flags &= kFrozen;
    NotifyEnds(m_pOut, m_pIn);
}

void CLink::SetLoopStopped(bool frozen) {
    bool was = IsFrozen();
    if (frozen)
        m_flags |= kFrozen;
    else
        m_flags &= BYTE(~kFrozen);
    // A redraw is asked for just on the change from running to frozen, and just when the link's
    // module is the synth's current one. Unfreezing asks for none.
    if (!frozen || was || !m_pParentInstCustom) return;
    CSynth* synth = m_pParentInstCustom->m_pSynth;
    if (synth && synth->m_pCurrentModule == m_pParentInstCustom) synth->RequestRedraw(nullptr, 0, nullptr, 1);
}

// ---- loop guard ----

bool CLink::PassL2R(int id) {
    if (!m_pIn || IsFrozen()) return false;
    if (id != m_lastL2RId) {
        m_lastL2RId = id;
        m_l2rRepeats = 0;
        return true;
    }
    // The first call with an id sets the count to 0 and repeat k finds k - 1, so repeat
    // kMaxRepeats + 1 freezes the link. That call still passes; the next one is refused by the
    // test at the top.
    if (m_l2rRepeats >= kMaxRepeats) SetLoopStopped(true);
    m_l2rRepeats++;
    return true;
}

// Same count as PassL2R but with its own id and counter, so traffic in one direction does not use
// up the allowance of the other. True promises that m_pOut is not null.
bool CLink::PassR2L(int id) {
    if (!m_pOut || IsFrozen()) return false;
    if (id != m_lastR2LId) {
        m_lastR2LId = id;
        m_r2lRepeats = 0;
        return true;
    }
    if (m_r2lRepeats >= kMaxRepeats) SetLoopStopped(true);
    m_r2lRepeats++;
    return true;
}

// Every other forwarder counts how deeply calls of its direction are nested in this
// link; a call that re-enters it for the 82nd time freezes it (and still passes), as
// the counted forwarders do, so that no cycle of links recurses without end.
class CLink::Nest {
public:
    Nest(CLink* link, int& depth) : m_depth(depth) {
        // Decided before freezing, so the call that trips the guard still goes through. A refused
        // call does not raise the depth, and m_pass tells the destructor not to lower it.
        m_pass = !link->IsFrozen();
        if (!m_pass) return;
        if (m_depth > kMaxRepeats) link->SetLoopStopped(true);
        ++m_depth;
    }
    ~Nest() {
        // A chain leaving a design that has gone leaves its freed links alone.
        if (m_pass && !kv::Unwinding()) --m_depth;
    }
    bool m_pass;

private:
    // Refers to a counter inside the link, so the link must outlive this object; the exception is
    // while kv::Unwinding() is true, when the destructor leaves the counter alone.
    int& m_depth;
};

// Returns none when there is no output or the link is frozen. The guard is destroyed after f has
// returned, so the depth covers the whole chain of calls that f starts.
template <class R, class F>
R CLink::Request(R none, F f) {
    if (!m_pOut) return none;
    Nest nest(this, m_r2lDepth);
    return nest.m_pass ? f(m_pOut) : none;
}

template <class F>
void CLink::Notify(F f) {
    if (!m_pIn) return;
    Nest nest(this, m_l2rDepth);
    if (nest.m_pass) f(m_pIn);
}

// Like Notify but with an answer. Both use m_l2rDepth, so a cycle that mixes questions and
// notifications is counted as one.
template <class R, class F>
R CLink::NotifyAsk(R none, F f) {
    if (!m_pIn) return none;
    Nest nest(this, m_l2rDepth);
    return nest.m_pass ? f(m_pIn) : none;
}

void CLink::L2R_TriggerId(int id) {
    if (PassL2R(id)) m_pIn->L2R_TriggerId(id);
}

float CLink::R2L_GetFloat(int id) { return PassR2L(id) ? m_pOut->R2L_GetFloat(id) : 0.0f; }

// The guard has to stand on the left: when it refuses, m_pOut may be null and the right side is
// not evaluated.
bool CLink::R2L_GetBoolean(int id) { return PassR2L(id) && m_pOut->R2L_GetBoolean(id); }

CString* CLink::R2L_GetString(CString* result, int id) {
    // The string is left to the output when the call passes; it is emptied here just when the link
    // refuses, so the caller does not read old text.
    if (PassR2L(id)) return m_pOut->R2L_GetString(result, id, nullptr);
    result->Empty();
    return result;
}

// ---- requests ----

#define KV_REQ(T, none, call) return Request<T>(none, [&](CConnOut* o) { return o->call; })

// The macro contains the return statement, so nothing placed after it would run. Here 0 is the
// answer for a missing output or a frozen link.
int CLink::R2L_GetInt(int id) { KV_REQ(int, 0, R2L_GetInt(id)); }
float CLink::R2L_BusGetFloat(CString bus, int id) { KV_REQ(float, 0.0f, R2L_BusGetFloat(bus, id)); }
int CLink::R2L_BusGetInt(CString bus, int id) { KV_REQ(int, 0, R2L_BusGetInt(bus, id)); }
CString* CLink::R2L_BusGetString(CString* result, CString bus, int id) {
    // Emptied beforehand because a refused request hands result back untouched, and old text would
    // pass for an answer.
    result->Empty();
    KV_REQ(CString*, result, R2L_BusGetString(result, bus, id));
}
int CLink::R2L_GetCodeSize(int id, int stage) { KV_REQ(int, 0, R2L_GetCodeSize(id, stage)); }
CAreaF* CLink::R2L_GetArea(int id) { KV_REQ(CAreaF*, nullptr, R2L_GetArea(id)); }
UINT* CLink::R2L_GetColor(int id) { KV_REQ(UINT*, nullptr, R2L_GetColor(id)); }
CPointArray* CLink::R2L_GetPointArray(int id) { KV_REQ(CPointArray*, nullptr, R2L_GetPointArray(id)); }
CStringFormatHolder* CLink::R2L_GetStringFormat(int id) {
    KV_REQ(CStringFormatHolder*, nullptr, R2L_GetStringFormat(id));
}
CKVBitmap* CLink::R2L_GetKVBitmap(int id) { KV_REQ(CKVBitmap*, nullptr, R2L_GetKVBitmap(id)); }
CInstCustom* CLink::R2L_GetInstCustom(int id) { KV_REQ(CInstCustom*, nullptr, R2L_GetInstCustom(id)); }
CCompiledCode* CLink::R2L_GetCode(int id) { KV_REQ(CCompiledCode*, nullptr, R2L_GetCode(id)); }
CFloatBuffer* CLink::R2L_GetGraph(int id) { KV_REQ(CFloatBuffer*, nullptr, R2L_GetGraph(id)); }
CBitmapVector* CLink::R2L_GetBitmapArray(int id) { KV_REQ(CBitmapVector*, nullptr, R2L_GetBitmapArray(id)); }
Gdiplus::Bitmap* CLink::R2L_GetBitmap(int id) { KV_REQ(Gdiplus::Bitmap*, nullptr, R2L_GetBitmap(id)); }
CStringArray* CLink::R2L_GetStringArray(int id) { KV_REQ(CStringArray*, nullptr, R2L_GetStringArray(id)); }
CIntVector* CLink::R2L_GetIntArray(int id) { KV_REQ(CIntVector*, nullptr, R2L_GetIntArray(id)); }
CMemValue* CLink::R2L_GetMem(int id) { KV_REQ(CMemValue*, nullptr, R2L_GetMem(id)); }
CMemArray* CLink::R2L_GetMemArray(int id) { KV_REQ(CMemArray*, nullptr, R2L_GetMemArray(id)); }
CFloatVector* CLink::R2L_GetFloatArray(int id) { KV_REQ(CFloatVector*, nullptr, R2L_GetFloatArray(id)); }
CDatabase* CLink::R2L_GetDataBase(int id) { KV_REQ(CDatabase*, nullptr, R2L_GetDataBase(id)); }
CPenHolder* CLink::R2L_GetPen(int id, float zoom) { KV_REQ(CPenHolder*, nullptr, R2L_GetPen(id, zoom)); }
CFontHolder* CLink::R2L_GetFont(int id, float zoom) { KV_REQ(CFontHolder*, nullptr, R2L_GetFont(id, zoom)); }
int CLink::R2L_GetHostedParamInfo(CVstParamInfo* record, int param) {
    KV_REQ(int, 0, R2L_GetHostedParamInfo(record, param));
}
bool CLink::R2L_GetVstCanDo(int id, CString capability) { KV_REQ(bool, false, R2L_GetVstCanDo(id, capability)); }
CAreaF* CLink::R2L_BusGetArea(CString bus, int id) { KV_REQ(CAreaF*, nullptr, R2L_BusGetArea(bus, id)); }
UINT* CLink::R2L_BusGetColor(CString bus, int id) { KV_REQ(UINT*, nullptr, R2L_BusGetColor(bus, id)); }
CFloatBuffer* CLink::R2L_BusGetGraph(CString bus, int id) { KV_REQ(CFloatBuffer*, nullptr, R2L_BusGetGraph(bus, id)); }
CPenHolder* CLink::R2L_BusGetPen(CString bus, int id, float zoom) {
    KV_REQ(CPenHolder*, nullptr, R2L_BusGetPen(bus, id, zoom));
}
CFloatVector* CLink::R2L_BusGetFloatArray(CString bus, int id) {
    KV_REQ(CFloatVector*, nullptr, R2L_BusGetFloatArray(bus, id));
}
CStringArray* CLink::R2L_BusGetStringArray(CString bus, int id) {
    KV_REQ(CStringArray*, nullptr, R2L_BusGetStringArray(bus, id));
}
// When the link refuses, the result is false and the four floats keep their previous values.
bool CLink::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h) {
    KV_REQ(bool, false, R2L_GetWndArea(id, x, y, w, h));
}
CAreaF* CLink::R2L_GetViewArea(int id) { KV_REQ(CAreaF*, nullptr, R2L_GetViewArea(id)); }
int CLink::R2L_GetOffset() { KV_REQ(int, 0, R2L_GetOffset()); }
int CLink::R2L_BusGetOffset(CString bus) { KV_REQ(int, 0, R2L_BusGetOffset(bus)); }
// The type is asked for through the guard as well, so a frozen link reports 0 just like one
// without an output.
int CLink::GetLinkedOutType() { KV_REQ(int, 0, GetPinType()); }
CString* CLink::DumpValues(CString* result) {
    result->Empty();
    KV_REQ(CString*, result, DumpValues(result));
}

#undef KV_REQ
// The lambda returns a dummy 0 so that calls without a result can share Request; the value is
// dropped.
#define KV_REQ_DO(call) Request<int>(0, [&](CConnOut* o) { o->call; return 0; })

void CLink::R2L_Redraw(int id) { KV_REQ_DO(R2L_Redraw(id)); }
void CLink::R2L_RedrawRegion(int id, Gdiplus::Region* region) { KV_REQ_DO(R2L_RedrawRegion(id, region)); }
void CLink::R2L_PresetChange(float value, CInstBase* preset) { KV_REQ_DO(R2L_PresetChange(value, preset)); }
void CLink::R2L_GetProcessInsts(int id, CPtrArray* list) { KV_REQ_DO(R2L_GetProcessInsts(id, list)); }
// The link passes itself along, so the output learns which of its links asked for the capture.
void CLink::R2L_SetCapture(int id) { KV_REQ_DO(R2L_SetCapture(id, this)); }
void CLink::R2L_ReleaseCapture(int id) { KV_REQ_DO(R2L_ReleaseCapture(id)); }
void CLink::R2L_SetInOutType(int id, int code) { KV_REQ_DO(R2L_SetInOutType(id, code)); }
void CLink::R2L_AllocateOffsets(int id, int* cursor) { KV_REQ_DO(R2L_AllocateOffsets(id, cursor)); }
// A refused call leaves the code buffer and *length as they were, so nothing is added for this
// link.
void CLink::R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length) {
    KV_REQ_DO(R2L_Compile(id, ctx, stage, code, length));
}
void CLink::R2L_InitSound(int id, CVoiceSection* list) { KV_REQ_DO(R2L_InitSound(id, list)); }
void CLink::R2L_InitData(int id, CSoundProcess* process, int lane) { KV_REQ_DO(R2L_InitData(id, process, lane)); }
void CLink::R2L_BusAllocateOffsets(CString bus, int id, int* cursor) {
    KV_REQ_DO(R2L_BusAllocateOffsets(bus, id, cursor));
}
void CLink::R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* length) {
    KV_REQ_DO(R2L_BusCompile(bus, id, ctx, stage, code, length));
}
void CLink::R2L_BusInitSound(CString bus, int id, CVoiceSection* list) { KV_REQ_DO(R2L_BusInitSound(bus, id, list)); }
void CLink::R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane) {
    KV_REQ_DO(R2L_BusInitData(bus, id, process, lane));
}

#undef KV_REQ_DO

// ---- notifications ----

#define KV_NOTE(call) Notify([&](CConnIn* i) { i->call; })
#define KV_ASK(T, none, call) return NotifyAsk<T>(none, [&](CConnIn* i) { return i->call; })

void CLink::L2R_BusTriggerId(CString bus, int id) { KV_NOTE(L2R_BusTriggerId(bus, id)); }
void CLink::L2R_MidiEvent(int id, short status, short channel, short data1, short data2) {
    KV_NOTE(L2R_MidiEvent(id, status, channel, data1, data2));
}
void CLink::L2R_MidiAllNotesOff(int id) { KV_NOTE(L2R_MidiAllNotesOff(id)); }
void CLink::L2R_TestData(int id, int x) { KV_NOTE(L2R_TestData(id, x)); }
void CLink::L2R_TestData2(int id, int x, int y) { KV_NOTE(L2R_TestData2(id, x, y)); }
void CLink::L2R_GetCompileInsts(int id, CPtrArray* list) { KV_NOTE(L2R_GetCompileInsts(id, list)); }
void CLink::L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list) {
    KV_NOTE(L2R_BusGetCompileInsts(bus, id, list));
}
void CLink::L2R_GetGuiInsts(int id, CPtrArray* list) { KV_NOTE(L2R_GetGuiInsts(id, list)); }
void CLink::L2R_GetPresetInsts(CPtrArray* list) { KV_NOTE(L2R_GetPresetInsts(list)); }
void CLink::L2R_MouseEvent(int id, CMouseEvent* event) { KV_NOTE(L2R_MouseEvent(id, event)); }
void CLink::L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, CInstBase* comp, CAreaF* clip) {
    KV_NOTE(L2R_Draw(id, g, x, y, scale, comp, clip));
}
bool CLink::L2R_MouseHitTest(int value, int id, float x, float y) {
    KV_ASK(bool, false, L2R_MouseHitTest(value, id, x, y));
}
int CLink::L2R_GetInType(int id) { KV_ASK(int, 0, L2R_GetInType(id)); }
void CLink::L2R_SetVstParameter(int id, int param, float value) { KV_NOTE(L2R_SetVstParameter(id, param, value)); }
void CLink::L2R_SetNProgs(int n) { KV_NOTE(L2R_SetNProgs(n)); }
void CLink::L2R_SetCurrentProg(int n) { KV_NOTE(L2R_SetCurrentProg(n)); }
void CLink::L2R_SetProgNames(CPresetWriter* names) { KV_NOTE(L2R_SetProgNames(names)); }
void CLink::L2R_SaveCurrentProg() { KV_NOTE(L2R_SaveCurrentProg()); }
void CLink::L2R_SetLock(int value) { KV_NOTE(L2R_SetLock(value)); }
CRule* CLink::L2R_GetRule(int id) { KV_ASK(CRule*, nullptr, L2R_GetRule(id)); }
void CLink::L2R_Compile(int id) { KV_NOTE(L2R_Compile(id)); }
void CLink::L2R_OffsetChange(int id) { KV_NOTE(L2R_OffsetChange(id)); }
void CLink::L2R_ReLink(int id) { KV_NOTE(L2R_ReLink(id)); }
void CLink::L2R_BusReLink(CString bus, int id) { KV_NOTE(L2R_BusReLink(bus, id)); }
void CLink::L2R_BusOffsetChange(int id, CString bus) { KV_NOTE(L2R_BusOffsetChange(id, bus)); }
void CLink::L2R_GetWirelessOuts(int id, CPtrArray* list) { KV_NOTE(L2R_GetWirelessOuts(id, list)); }
void CLink::L2R_RelinkInLinksChanged(int id) { KV_NOTE(L2R_RelinkInLinksChanged(id)); }
void CLink::L2R_SetRecordSet(int id, CRecordset* recordSet) { KV_NOTE(L2R_SetRecordSet(id, recordSet)); }
// Refusal gives -1, matching the default in CInstBase, because 0 is not the value for no cursor.
int CLink::L2R_GetMouseCursor(int id, float x, float y) { KV_ASK(int, -1, L2R_GetMouseCursor(id, x, y)); }
void CLink::L2R_ViewAreaChanged(int id) { KV_NOTE(L2R_ViewAreaChanged(id)); }

#undef KV_NOTE
#undef KV_ASK

// ---- record ----

void CLink::Save(CArchive& ar) {
    // The count is stored in one byte, and a bend needs both coordinates, so n is the smallest of
    // 255 and the two array sizes: 7 x values with 5 y values give 5 bends.
    int n = int(m_bendX.GetSize());
    if (n > 255) n = 255;
    if (n > m_bendY.GetSize()) n = int(m_bendY.GetSize());
    ar << BYTE(n);
    for (int i = 0; i < n; i++) ar << m_bendX[i] << m_bendY[i];
    CInstBase* start = m_pOut ? m_pOut->m_pOwner : nullptr;
    CInstBase* end = m_pIn ? m_pIn->m_pOwner : nullptr;
    // A component index takes two bytes and a pin number one. A missing end is written as -1 and
    // pin 0, which keeps the record's length unchanged.
    ar << short(start ? start->m_index : -1) << BYTE(m_pOut ? m_pOut->m_index : 0);
    ar << short(end ? end->m_index : -1) << BYTE(m_pIn ? m_pIn->m_index : 0);
    ar << m_outOrder << m_inOrder;
}

void CLink::LoadBin(CArchive& ar, short version) {
    int moduleVersion = m_pParentInstCustom ? m_pParentInstCustom->m_recordVersion : GetFileVersion();
    // Either a link version above 1 or a module record version of at least 3 means that bends are
    // stored. Older records have a two-byte value there, which is read and dropped to keep the
    // following fields aligned.
    if (version > 1 || moduleVersion >= 3) {
        BYTE n;
        ar >> n;
        for (int i = 0; i < n; i++) {
            BYTE x, y;
            ar >> x >> y;
            m_bendX.Add(x);
            m_bendY.Add(y);
        }
    } else {
        WORD skipped;
        ar >> skipped;
    }
    short startIndex, endIndex;
    BYTE startConn, endConn;
    ar >> startIndex >> startConn >> endIndex >> endConn;
    // From version 62 the record ends with both list positions. Reading a version 61 record must
    // stop before them, and the connectors are then told not to keep an order.
    bool keepOrder = version >= 62;
    if (keepOrder) ar >> m_outOrder >> m_inOrder;

    CSchematic* schematic = Schematic();
    // The whole record has been read by now, so a component or pin that turns out to be missing
    // does not misplace the next record in the archive.
    if (!schematic) AfxThrowInvalidArgException();
    CInstBase* start = schematic->GetAt(startIndex);  // out of range: invalid argument
    CInstBase* end = schematic->GetAt(endIndex);
    if (!start) {
        CString text;
        text.Format("CLink::LoadBin> pStart==NULL startArrayPosition=%d", startIndex);
        AfxMessageBox(text, MB_OK);
    }
    if (!end) {
        CString text;
        text.Format("CLink::LoadBin> pEnd==NULL startCaption=%s endArrayPosition=%d",
                    start ? start->m_caption.GetString() : "", endIndex);
        AfxMessageBox(text, MB_OK);
    }
    // Both ends are checked and reported first, so two missing components give two messages. The
    // link then stays without connectors.
    if (!start || !end) return;
    m_pIn = end->GetInConnAt(short(endConn));
    m_pOut = start->GetOutConnAt(short(startConn));
    // Both pins must exist before either list receives the link, so a bad pin number cannot leave
    // it listed on one side. The positions AddLink returns are ignored here, unlike in SetInConn.
    if (m_pIn && m_pOut) {
        m_pOut->AddLink(this, false, keepOrder);
        m_pIn->AddLink(this, false, keepOrder);
    }
}
