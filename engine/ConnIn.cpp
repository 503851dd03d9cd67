// Input connector: ordered links, fan-in of requests, delivery of notifications to
// the owner, and the compile protocol of stream pins.
#include "engine/ConnIn.h"
#include "catalogue/PinSymbol.h"
#include "codegen/CodeSpace.h"
#include "engine/ChainFrames.h"
#include "engine/InstBase.h"
#include "engine/Link.h"
#include "engine/LinkList_p.h"
#include "engine/SupportRecords.h"

namespace {
// Truncation toward zero as the processor's cvttss2si does it: values outside the i32
// range (and NaN) give INT_MIN.
int TruncToInt(float f) {
    // A float cast to int is undefined outside the int range, so the range is tested first. Floats
    // near -2^31 lie 256 apart below it, so "greater than -2147483904" admits -2147483648 itself
    // and nothing smaller. The test is negated because every comparison with NaN is false, which
    // sends NaN to INT_MIN as well. 2.9 gives 2, -2.9 gives -2, and 2147483648.0 gives INT_MIN.
    if (!(f > -2147483904.0f && f < 2147483648.0f)) return int(0x80000000u);
    return int(f);
}

// movaps xmm0,[ebp+d32] / addps xmm0,[ebp+d32] / movaps [ebp+d32],xmm0
const BYTE kLoad[3] = {0x0F, 0x28, 0x85};
const BYTE kAdd[3] = {0x0F, 0x58, 0x85};
const BYTE kStore[3] = {0x0F, 0x29, 0x85};

// Appends one 7-byte instruction: the three bytes of op, then the offset as four bytes, lowest
// first. Offset 0x120 is written as 20 01 00 00. The cast to unsigned keeps the shifts well
// defined for a negative offset.
void Put(std::vector<BYTE>& code, const BYTE* op, int offset) {
    code.insert(code.end(), op, op + 3);
    for (int i = 0; i < 4; i++) code.push_back(BYTE(unsigned(offset) >> (8 * i)));
}
}  // namespace

CConnIn::CConnIn(CInstBase* owner, int x, int y, int code) : m_x(x), m_y(y), m_pOwner(owner), m_code(code) {}

// The links are moved to a local list and m_links is emptied before any of them is told to go. A
// link that takes itself off this connector during the loop then finds an empty list and cannot
// shift the entries being walked.
CConnIn::~CConnIn() {
    CObArray links;
    links.Append(m_links);
    m_links.RemoveAll();
    for (int i = 0; i < links.GetSize(); i++) static_cast<CLink*>(links.GetAt(i))->RemoveEverywhere();
}

// The connector's own position is an offset from its owner; without an owner the bare offset is
// the answer.
int CConnIn::GetGridX() const { return m_pOwner ? m_pOwner->m_x + m_x : m_x; }
int CConnIn::GetGridY() const { return m_pOwner ? m_pOwner->m_y + m_y : m_y; }
// The unchecked pair reads the owner without a test, so it may only be called on a connector that
// has one.
int CConnIn::GetGridXUnchecked() const { return m_pOwner->m_x + m_x; }
int CConnIn::GetGridYUnchecked() const { return m_pOwner->m_y + m_y; }

void CConnIn::Draw(Gdiplus::Graphics* g, float zoom, float x, float y) {
    if (m_pPin) m_pPin->Draw(g, zoom, x + m_x, y + m_y);
}

void CConnIn::DrawShadow(Gdiplus::Graphics* g, float zoom, float x, float y) {
    // The shadow is placed on whole grid squares: the position is rounded before the connector's
    // offset is added, so x = 3.6 with m_x = 2 draws at 6. Draw passes the fraction on.
    if (m_pPin) m_pPin->DrawShadow(g, zoom, int(x + 0.5f) + m_x, int(y + 0.5f) + m_y);
}

// 0 stands both for a pin whose code is 0 and for no pin at all; a caller that must tell them
// apart has to look at m_pPin.
int CConnIn::GetPinCode() const { return m_pPin ? m_pPin->m_code : 0; }

bool CConnIn::IsStreamPin() const {
    // Tested on the pin and not through GetPinCode, because code 0 counts as a stream pin while a
    // missing pin does not.
    if (!m_pPin) return false;
    switch (m_pPin->m_code) {
    case 0: case 5: case 6: case 20: case 25: case 26: case 28: case 39: return true;
    default: return false;
    }
}

// The cast is unchecked: m_links must hold nothing but CLink objects.
CLink* CConnIn::GetLink(int i) const { return static_cast<CLink*>(m_links.GetAt(i)); }

// ---- link list ----

int CConnIn::AddLink(CLink* link, bool renumber, bool keepOrder) {
    // The list helpers are shared templates; the member pointer tells them which field of a link
    // holds its place in this list. Every change of m_links that keeps the order goes through them
    // with the same field, m_inOrder.
    return kv_linklist::Add<&CLink::m_inOrder>(m_links, link, renumber, keepOrder);
}
void CConnIn::SortLinks() { kv_linklist::Sort<&CLink::m_inOrder>(m_links); }
void CConnIn::RemoveLink(CLink* link) { kv_linklist::Remove<&CLink::m_inOrder>(m_links, link); }
void CConnIn::InsertLinkAtOrder(CLink* link) { kv_linklist::InsertAtOrder<&CLink::m_inOrder>(m_links, link); }
bool CConnIn::MoveLink(int from, int to) { return kv_linklist::Move<&CLink::m_inOrder>(m_links, from, to); }
void CConnIn::Renumber() { kv_linklist::Renumber<&CLink::m_inOrder>(m_links); }

void CConnIn::DetachLinks() {
    // ReattachLinks walks the same list later, so the links have to stay in m_links between the
    // two calls.
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->DetachFromOutput();
}

void CConnIn::ReattachLinks() {
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->ReattachToOutput();
}

void CConnIn::OnLinkAttached() {
    CInstBase* owner = m_pOwner;
    // Without an engine behind the owner nobody is told of the new link.
    if (!owner || !owner->m_pSynth) return;
    // The owner is told in a fixed order: the trigger first, if it wants one for this input, then
    // the changed links, then the two relink notices. Each request takes its own id from NextId,
    // so a receiver that remembers the last id it served does not mistake one for a repeat of
    // another.
    if (owner->TriggersOnLink(m_index) && GetLinkCount() > 0) owner->L2R_TriggerId(owner->NextId(), m_index);
    owner->OnInLinksChanged(m_index);
    owner->L2R_ReLink(owner->NextId(), m_index);
    owner->L2R_RelinkInLinksChanged(owner->NextId(), m_index);
}

// ---- fan-in ----

float CConnIn::R2L_GetFloat(int id) {
    // Several links into one input add up: 0.25 and 0.5 read as 0.75. An input without links reads
    // 0.
    float sum = 0.0f;
    for (int i = 0; i < GetLinkCount(); i++) sum += GetLink(i)->R2L_GetFloat(id);
    return sum;
}

// The links are summed as floats and truncated once at the end: 0.6 and 0.6 give 1.2 and so 1,
// where truncating each link first would give 0.
int CConnIn::R2L_GetInt(int id) { return TruncToInt(R2L_GetFloat(id)); }

bool CConnIn::R2L_GetBoolean(int id) {
    // An OR over the links that ends at the first true one; the links after it are not asked. No
    // links means false.
    for (int i = 0; i < GetLinkCount(); i++)
        if (GetLink(i)->R2L_GetBoolean(id)) return true;
    return false;
}

CString* CConnIn::R2L_GetString(CString* result, int id, CInstBase*) {
    // The texts are joined in link order with nothing between them: "ab" and "cd" give "abcd".
    // Each link fills a string of its own, because result already carries the text of the links
    // before it.
    result->Empty();
    for (int i = 0; i < GetLinkCount(); i++) {
        CString text;
        GetLink(i)->R2L_GetString(&text, id);
        *result += text;
    }
    return result;
}

float CConnIn::R2L_BusGetFloat(CString bus, int id) {
    float sum = 0.0f;
    for (int i = 0; i < GetLinkCount(); i++) sum += GetLink(i)->R2L_BusGetFloat(bus, id);
    return sum;
}

int CConnIn::R2L_BusGetInt(CString bus, int id) {
    // The links deliver ints here, but the sum is kept as a float, so a total outside the int
    // range ends as INT_MIN instead of overflowing. Above 16777216 a float no longer holds every
    // int, and the total may be rounded.
    float sum = 0.0f;
    for (int i = 0; i < GetLinkCount(); i++) sum += float(GetLink(i)->R2L_BusGetInt(bus, id));
    return TruncToInt(sum);
}

CString* CConnIn::R2L_BusGetString(CString* result, CString bus, int id) {
    result->Empty();
    for (int i = 0; i < GetLinkCount(); i++) {
        CString text;
        GetLink(i)->R2L_BusGetString(&text, bus, id);
        *result += text;
    }
    return result;
}

int CConnIn::R2L_GetCodeSize(int id, int stage) {
    int sum = 0;
    for (int i = 0; i < GetLinkCount(); i++) sum += GetLink(i)->R2L_GetCodeSize(id, stage);
    return sum;
}

// ---- first link only ----

#define KV_FIRST_LINK(call, none) \
    do {                          \
        CLink* l = FirstLink();   \
        return l ? l->call : none; \
    } while (0)

// Objects cannot be added up like numbers, so from here on only the first link in order answers
// and the others are not asked; an unlinked input gives null. The macro contains the return, so a
// statement placed after it would never run.
CAreaF* CConnIn::R2L_GetArea(int id) { KV_FIRST_LINK(R2L_GetArea(id), nullptr); }
UINT* CConnIn::R2L_GetColor(int id) { KV_FIRST_LINK(R2L_GetColor(id), nullptr); }
CPointArray* CConnIn::R2L_GetPointArray(int id) { KV_FIRST_LINK(R2L_GetPointArray(id), nullptr); }
CStringFormatHolder* CConnIn::R2L_GetStringFormat(int id) { KV_FIRST_LINK(R2L_GetStringFormat(id), nullptr); }
CKVBitmap* CConnIn::R2L_GetKVBitmap(int id) { KV_FIRST_LINK(R2L_GetKVBitmap(id), nullptr); }
CInstCustom* CConnIn::R2L_GetInstCustom(int id) { KV_FIRST_LINK(R2L_GetInstCustom(id), nullptr); }
CCompiledCode* CConnIn::R2L_GetCode(int id) { KV_FIRST_LINK(R2L_GetCode(id), nullptr); }
CFloatBuffer* CConnIn::R2L_GetGraph(int id) { KV_FIRST_LINK(R2L_GetGraph(id), nullptr); }
CBitmapVector* CConnIn::R2L_GetBitmapArray(int id) { KV_FIRST_LINK(R2L_GetBitmapArray(id), nullptr); }
Gdiplus::Bitmap* CConnIn::R2L_GetBitmap(int id) { KV_FIRST_LINK(R2L_GetBitmap(id), nullptr); }
CStringArray* CConnIn::R2L_GetStringArray(int id) { KV_FIRST_LINK(R2L_GetStringArray(id), nullptr); }
CIntVector* CConnIn::R2L_GetIntArray(int id) { KV_FIRST_LINK(R2L_GetIntArray(id), nullptr); }
CMemValue* CConnIn::R2L_GetMem(int id) { KV_FIRST_LINK(R2L_GetMem(id), nullptr); }
CMemArray* CConnIn::R2L_GetMemArray(int id) { KV_FIRST_LINK(R2L_GetMemArray(id), nullptr); }
CFloatVector* CConnIn::R2L_GetFloatArray(int id) { KV_FIRST_LINK(R2L_GetFloatArray(id), nullptr); }
CDatabase* CConnIn::R2L_GetDataBase(int id) { KV_FIRST_LINK(R2L_GetDataBase(id), nullptr); }
CPenHolder* CConnIn::R2L_GetPen(int id, float zoom) { KV_FIRST_LINK(R2L_GetPen(id, zoom), nullptr); }
CFontHolder* CConnIn::R2L_GetFont(int id, float zoom) { KV_FIRST_LINK(R2L_GetFont(id, zoom), nullptr); }
// Without a link the answer is 0 and the record is left as the caller passed it.
int CConnIn::R2L_GetHostedParamInfo(CVstParamInfo* record, int param) {
    KV_FIRST_LINK(R2L_GetHostedParamInfo(record, param), 0);
}
bool CConnIn::R2L_GetVstCanDo(int id, CString capability) { KV_FIRST_LINK(R2L_GetVstCanDo(id, capability), false); }
CAreaF* CConnIn::R2L_BusGetArea(CString bus, int id) { KV_FIRST_LINK(R2L_BusGetArea(bus, id), nullptr); }
UINT* CConnIn::R2L_BusGetColor(CString bus, int id) { KV_FIRST_LINK(R2L_BusGetColor(bus, id), nullptr); }
CFloatBuffer* CConnIn::R2L_BusGetGraph(CString bus, int id) { KV_FIRST_LINK(R2L_BusGetGraph(bus, id), nullptr); }
CFloatVector* CConnIn::R2L_BusGetFloatArray(CString bus, int id) {
    KV_FIRST_LINK(R2L_BusGetFloatArray(bus, id), nullptr);
}
CStringArray* CConnIn::R2L_BusGetStringArray(CString bus, int id) {
    KV_FIRST_LINK(R2L_BusGetStringArray(bus, id), nullptr);
}
CPenHolder* CConnIn::R2L_BusGetPen(CString bus, int id, float zoom) {
    KV_FIRST_LINK(R2L_BusGetPen(bus, id, zoom), nullptr);
}
CAreaF* CConnIn::R2L_GetViewArea(int id) { KV_FIRST_LINK(R2L_GetViewArea(id), nullptr); }
int CConnIn::GetLinkedOutType() { KV_FIRST_LINK(GetLinkedOutType(), 0); }

CString* CConnIn::DumpValues(CString* result, int) {
    CLink* l = FirstLink();
    if (l) return l->DumpValues(result);
    // Emptied so that the caller does not take text left in its string for a value of this input.
    result->Empty();
    return result;
}

#undef KV_FIRST_LINK

// ---- every link ----

void CConnIn::R2L_Redraw(int id) {
    // The same id goes down every link, so a component reached over two paths can recognise the
    // second arrival.
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_Redraw(id);
}
void CConnIn::R2L_RedrawRegion(int id, Gdiplus::Region* region) {
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_RedrawRegion(id, region);
}
void CConnIn::R2L_PresetChange(float value, CInstBase* preset) {
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_PresetChange(value, preset);
}
void CConnIn::R2L_GetProcessInsts(int id, CPtrArray* list) {
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_GetProcessInsts(id, list);
}
void CConnIn::R2L_SetCapture(int id) {
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_SetCapture(id);
}
void CConnIn::R2L_ReleaseCapture(int id) {
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_ReleaseCapture(id);
}
void CConnIn::R2L_SetInOutType(int id, int code) {
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_SetInOutType(id, code);
}

bool CConnIn::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h) {
    // The four values are both input and output, and a link that answers false may have changed
    // them. They are restored before each link is asked and once more after the last, so on false
    // the caller finds its own values again.
    const float x0 = *x, y0 = *y, w0 = *w, h0 = *h;
    for (int i = 0; i < GetLinkCount(); i++) {
        *x = x0, *y = y0, *w = w0, *h = h0;
        if (GetLink(i)->R2L_GetWndArea(id, x, y, w, h)) return true;
    }
    *x = x0, *y = y0, *w = w0, *h = h0;
    return false;
}

// ---- compile protocol ----

void CConnIn::R2L_AllocateOffsets(int id, int* cursor) {
    int n = GetLinkCount();
    if (!IsStreamPin() || n == 0) return;
    // A single link needs no sum: the connector passes the request through and takes no space, and
    // R2L_GetOffset then answers with the link's own offset.
    if (n == 1) {
        GetLink(0)->R2L_AllocateOffsets(id, cursor);
        return;
    }
    // An input reached over several paths is asked more than once in one pass. Without this test
    // the second call would move the sum to another slot after the first had been handed out.
    if (id == m_lastAllocId) return;
    m_lastAllocId = id;
    // The sum takes 16 bytes, four floats, before the links take theirs: with *cursor at 64 the
    // slot is 64 and the links go on from 80. The offset is not rounded here, and movaps faults on
    // an address that is not a multiple of 16, so the cursor must arrive aligned.
    m_sumSlot = *cursor;
    *cursor += 16;
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_AllocateOffsets(id, cursor);
}

void CConnIn::R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length) {
    if (!IsStreamPin() || GetLinkCount() == 0) return;
    GetLink(0)->R2L_Compile(id, ctx, stage, code, length);
    // The range test also guards the array index. Each stage remembers its own id, so one compile
    // can run all four stages under the same id while a repeated call within a stage goes no
    // further.
    if (GetLinkCount() < 2 || stage < 0 || stage > 3 || m_lastStageId[stage] == id) return;
    m_lastStageId[stage] = id;
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_Compile(id, ctx, stage, code, length);
    // The sum is emitted in stage 1 only, and after the links were asked, so that their code
    // stands before the code that reads their results.
    if (stage != 1) return;
    std::vector<BYTE> sum;
    // Uses the offsets that the allocation pass fixed, so that pass has to come first. Three links
    // at 32, 48 and 64 with the sum slot at 96 give: load 32, add 48, add 64, store 96, which is
    // four instructions or 28 bytes.
    Put(sum, kLoad, GetLink(0)->R2L_GetOffset());
    for (int i = 1; i < GetLinkCount(); i++) Put(sum, kAdd, GetLink(i)->R2L_GetOffset());
    Put(sum, kStore, m_sumSlot);
    EmitCode(code, length, sum.data(), int(sum.size()));
}

void CConnIn::R2L_InitSound(int id, CVoiceSection* list) {
    int n = GetLinkCount();
    if (!IsStreamPin() || n == 0) return;
    if (n == 1) {
        GetLink(0)->R2L_InitSound(id, list);
        return;
    }
    // m_lastInitId is shared with R2L_InitData, so the two passes need ids of their own: after
    // this call, an R2L_InitData with the same id and the lane it served last would return without
    // asking the links.
    if (id == m_lastInitId) return;
    m_lastInitId = id;
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_InitSound(id, list);
}

void CConnIn::R2L_InitData(int id, CSoundProcess* process, int lane) {
    int n = GetLinkCount();
    if (!IsStreamPin() || n == 0) return;
    if (n == 1) {
        GetLink(0)->R2L_InitData(id, process, lane);
        return;
    }
    // The lane belongs to the test because one id may be used for several lanes. Only the last
    // pair is remembered: lanes 0, 1, 0 under one id would run lane 0 twice.
    if (id == m_lastInitId && lane == m_lastLane) return;
    m_lastInitId = id;
    m_lastLane = lane;
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_InitData(id, process, lane);
}

int CConnIn::R2L_GetOffset() {
    int n = GetLinkCount();
    // 0 is also what an unlinked input or one that is not a stream pin answers, so it does not
    // prove that a signal lies at offset 0. With two or more links the slot is meaningful only
    // after R2L_AllocateOffsets.
    if (!IsStreamPin() || n == 0) return 0;
    return n == 1 ? GetLink(0)->R2L_GetOffset() : m_sumSlot;
}

void CConnIn::R2L_BusAllocateOffsets(CString bus, int id, int* cursor) {
    int n = GetLinkCount();
    if (n == 0) return;
    if (n == 1) {
        GetLink(0)->R2L_BusAllocateOffsets(bus, id, cursor);
        return;
    }
    // A bus carries several named signals over the same links, each with its own pass, so a repeat
    // is the same id with the same name. Only the last pair is remembered.
    if (id == m_lastBusAllocId && bus == m_lastBusAllocName) return;
    m_lastBusAllocId = id;
    m_lastBusAllocName = bus;
    bool found = false;
    for (int i = 0; i < m_busNames.GetSize(); i++) {
        if (m_busNames[i] != bus) continue;
        // A name known from an earlier compile keeps its entry and only gets a new slot, so
        // recompiling does not lengthen the lists. A slot of 128 from the last compile becomes 64
        // if the cursor stands there now.
        m_busSlots[i] = *cursor;
        *cursor += 16;
        found = true;
    }
    if (!found) {
        // The two arrays run in parallel, a name and its slot at the same index, so they must
        // always be extended together.
        m_busNames.Add(bus);
        m_busSlots.Add(*cursor);
        *cursor += 16;
    }
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_BusAllocateOffsets(bus, id, cursor);
}

void CConnIn::R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* length) {
    if (GetLinkCount() == 0) return;
    GetLink(0)->R2L_BusCompile(bus, id, ctx, stage, code, length);
    if (GetLinkCount() < 2 || stage < 0 || stage > 3) return;
    // As in R2L_Compile each stage has its own memory, here of id and name together, so that a
    // second bus name under the same id still gets its code.
    if (id == m_lastBusStageId[stage] && bus == m_lastBusStageName[stage]) return;
    m_lastBusStageId[stage] = id;
    m_lastBusStageName[stage] = bus;
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_BusCompile(bus, id, ctx, stage, code, length);
    // The store needs the slot that the allocation pass registered for the name; without
    // one nothing is emitted (there is no sum to keep).
    int slot = -1;
    for (int i = 0; i < m_busNames.GetSize(); i++)
        if (m_busNames[i] == bus) slot = m_busSlots[i];
    if (slot < 0) return;
    std::vector<BYTE> sum;
    // Two links that carry this bus at 160 and 176, with slot 144, give: load 160, add 176, store
    // 144. R2L_BusGetOffset then reports 144 to whoever reads the sum.
    Put(sum, kLoad, GetLink(0)->R2L_BusGetOffset(bus));
    for (int i = 1; i < GetLinkCount(); i++) Put(sum, kAdd, GetLink(i)->R2L_BusGetOffset(bus));
    Put(sum, kStore, slot);
    EmitCode(code, length, sum.data(), int(sum.size()));
}

void CConnIn::R2L_BusInitSound(CString bus, int id, CVoiceSection* list) {
    int n = GetLinkCount();
    if (n == 0) return;
    if (n == 1) {
        GetLink(0)->R2L_BusInitSound(bus, id, list);
        return;
    }
    // The id and name are shared with R2L_BusInitData, just as R2L_InitSound shares its id with
    // R2L_InitData, so these two passes need different ids too.
    if (id == m_lastBusInitId && bus == m_lastBusInitName) return;
    m_lastBusInitId = id;
    m_lastBusInitName = bus;
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_BusInitSound(bus, id, list);
}

void CConnIn::R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane) {
    int n = GetLinkCount();
    if (n == 0) return;
    if (n == 1) {
        GetLink(0)->R2L_BusInitData(bus, id, process, lane);
        return;
    }
    if (id == m_lastBusInitId && bus == m_lastBusInitName && lane == m_lastBusInitLane) return;
    m_lastBusInitId = id;
    m_lastBusInitName = bus;
    m_lastBusInitLane = lane;
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->R2L_BusInitData(bus, id, process, lane);
}

int CConnIn::R2L_BusGetOffset(CString bus) {
    int n = GetLinkCount();
    if (n == 0) return 0;
    if (n == 1) return GetLink(0)->R2L_BusGetOffset(bus);
    // Allocation adds a name only when it is not there yet, so the first match is the only one. A
    // name that was never allocated answers 0.
    for (int i = 0; i < m_busNames.GetSize(); i++)
        if (m_busNames[i] == bus) return m_busSlots[i];
    return 0;
}

// ---- notifications to the owner ----

void CConnIn::L2R_TriggerId(int id) {
    if (!m_pOwner) return;
    // The frame marks the owner as held by this thread's chain for as long as the call runs. It is
    // declared outside the try block so that it still exists in the handler, where Stops is asked.
    CChainFrame frame(m_pOwner);
    try {
        m_pOwner->L2R_TriggerId(id, m_index);
    } catch (const CChainCut&) {
        // When this is the frame at which the cut chain stops, the trigger ends quietly and the
        // sender goes on after it; otherwise the exception travels on to the next frame outwards.
        // CDesignGone is another type and passes through untouched. The owner may have been
        // deleted by now, so the handler does not read it.
        if (!frame.Stops()) throw;
    }
}
// This and the notifications below add m_index, by which the owner tells its inputs apart. A
// connector without an owner drops the notification.
void CConnIn::L2R_BusTriggerId(CString bus, int id) {
    if (m_pOwner) m_pOwner->L2R_BusTriggerId(bus, id, m_index);
}
void CConnIn::L2R_MidiEvent(int id, short status, short channel, short data1, short data2) {
    if (m_pOwner) m_pOwner->L2R_MidiEvent(id, status, channel, data1, data2, m_index);
}
void CConnIn::L2R_MidiAllNotesOff(int id) {
    if (m_pOwner) m_pOwner->L2R_MidiAllNotesOff(id, m_index);
}
void CConnIn::L2R_TestData(int id, int x) {
    if (m_pOwner) m_pOwner->L2R_TestData(id, x, m_index);
}
void CConnIn::L2R_TestData2(int id, int x, int y) {
    if (m_pOwner) m_pOwner->L2R_TestData2(id, x, y, m_index);
}
void CConnIn::L2R_GetCompileInsts(int id, CPtrArray* list) {
    if (m_pOwner) m_pOwner->L2R_GetCompileInsts(id, list, m_index);
}
void CConnIn::L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list) {
    if (m_pOwner) m_pOwner->L2R_BusGetCompileInsts(bus, id, list, m_index);
}
void CConnIn::L2R_GetGuiInsts(int id, CPtrArray* list) {
    if (m_pOwner) m_pOwner->L2R_GetGuiInsts(id, list, m_index);
}
void CConnIn::L2R_GetPresetInsts(CPtrArray* list) {
    if (m_pOwner) m_pOwner->L2R_GetPresetInsts(list, m_index);
}
void CConnIn::L2R_MouseEvent(int id, CMouseEvent* event) {
    if (m_pOwner) m_pOwner->L2R_MouseEvent(id, event, m_index);
}
void CConnIn::L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, CInstBase* comp,
                       CAreaF* clip) {
    if (m_pOwner) m_pOwner->L2R_Draw(id, g, x, y, scale, m_index, comp, clip);
}
bool CConnIn::L2R_MouseHitTest(int value, int id, float x, float y) {
    return m_pOwner && m_pOwner->L2R_MouseHitTest(value, id, x, y, m_index);
}
int CConnIn::L2R_GetInType(int id) {
    // A pin with a definite code answers for itself: code 5 gives 5 and the owner is not asked.
    // Codes 0 and 20 leave the type to the owner, and without one the answer is 0.
    int code = GetPinCode();
    if (code != 0 && code != 20) return code;
    return m_pOwner ? m_pOwner->L2R_GetInType(id, m_index) : 0;
}
void CConnIn::L2R_SetVstParameter(int id, int param, float value) {
    if (m_pOwner) m_pOwner->L2R_SetVstParameter(id, param, value, m_index);
}
// The program notifications from here to L2R_SetLock carry no request id, so a receiver cannot
// recognise a repeated arrival by it.
void CConnIn::L2R_SetNProgs(int n) {
    if (m_pOwner) m_pOwner->L2R_SetNProgs(n, m_index);
}
void CConnIn::L2R_SetCurrentProg(int n) {
    if (m_pOwner) m_pOwner->L2R_SetCurrentProg(n, m_index);
}
void CConnIn::L2R_SetProgNames(CPresetWriter* names) {
    if (m_pOwner) m_pOwner->L2R_SetProgNames(names, m_index);
}
void CConnIn::L2R_SaveCurrentProg() {
    if (m_pOwner) m_pOwner->L2R_SaveCurrentProg(m_index);
}
void CConnIn::L2R_SetLock(int value) {
    if (m_pOwner) m_pOwner->L2R_SetLock(value, m_index);
}
CRule* CConnIn::L2R_GetRule(int id) { return m_pOwner ? m_pOwner->L2R_GetRule(id, m_index) : nullptr; }
void CConnIn::L2R_Compile(int id) {
    if (m_pOwner) m_pOwner->L2R_Compile(id, m_index);
}
void CConnIn::L2R_OffsetChange(int id) {
    if (m_pOwner) m_pOwner->L2R_OffsetChange(id, m_index);
}
void CConnIn::L2R_ReLink(int id) {
    if (m_pOwner) m_pOwner->L2R_ReLink(id, m_index);
}
void CConnIn::L2R_BusReLink(CString bus, int id) {
    if (m_pOwner) m_pOwner->L2R_BusReLink(bus, id, m_index);
}
void CConnIn::L2R_BusOffsetChange(int id, CString bus) {
    if (m_pOwner) m_pOwner->L2R_BusOffsetChange(id, bus, m_index);
}
void CConnIn::L2R_GetWirelessOuts(int id, CPtrArray* list) {
    if (m_pOwner) m_pOwner->L2R_GetWirelessOuts(id, list, m_index);
}
void CConnIn::L2R_RelinkInLinksChanged(int id) {
    if (m_pOwner) m_pOwner->L2R_RelinkInLinksChanged(id, m_index);
}
void CConnIn::L2R_SetRecordSet(int id, CRecordset* recordSet) {
    if (m_pOwner) m_pOwner->L2R_SetRecordSet(id, recordSet, m_index);
}
int CConnIn::L2R_GetMouseCursor(int id, float x, float y) {
    // Without an owner the answer is -1, since 0 could be taken for a cursor.
    return m_pOwner ? m_pOwner->L2R_GetMouseCursor(id, m_index, x, y) : -1;
}
void CConnIn::L2R_ViewAreaChanged(int id) {
    if (m_pOwner) m_pOwner->L2R_ViewAreaChanged(id, m_index);
}
