// Output connector: answers requests for its owner with conversions by pin code,
// sends notifications over its links and keeps the stream constants of Float and Int
// outputs.
#include "engine/ConnOut.h"
#include <algorithm>
#include <cstdlib>
#include "catalogue/PinSymbol.h"
#include "codegen/CompiledCode.h"
#include "engine/ConnIn.h"
#include "engine/ChainFrames.h"
#include "engine/InstBase.h"
#include "engine/Link.h"
#include "engine/LinkList_p.h"
#include "engine/SoundProcess.h"
#include "engine/SupportRecords.h"
#include "engine/Synth.h"

namespace {
// The pin codes this code treats specially. A code not listed here takes the default branch of
// each conversion, which asks the owner for the requested type directly.
enum : int { kString = 1, kFloat = 2, kInt = 3, kTrigger = 9, kCode = 11, kBoolean = 15 };

// Picks who answers the compile protocol: for these two codes the connector keeps the value in its
// own slot, for the others the request goes on to the owner.
bool IsConstCode(int code) { return code == kFloat || code == kInt; }

// Casting a double outside the int range is undefined in C++, so those values, and NaN, which
// fails both comparisons, give 0x80000000 instead. The bounds are exclusive because truncation
// goes toward zero: -2147483648.5 still fits and becomes -2147483648.
int TruncToInt(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return int(0x80000000u);
    return int(d);
}

// The text comes in by value, so MakeUpper leaves the caller's string alone. The whole text must
// match one word, whatever its case: "on" is true, while "1", " yes" with its leading space and
// the empty string are false.
bool TextIsTrue(CString text) {
    text.MakeUpper();
    static const char* const words[] = {"TRUE", "YES", "T", "Y", "ON"};
    for (const char* w : words)
        if (text == w) return true;
    return false;
}
}  // namespace

CConnOut::CConnOut(CInstBase* owner, int x, int y, int code) : m_x(x), m_y(y), m_pOwner(owner), m_code(code) {}

// Tears down both kinds of partner, links first and then processes, and frees the constant records
// in use as well as the spares.
CConnOut::~CConnOut() {
    CObArray links;
    // The links are told from a copy, with m_links already empty, so anything that asks this
    // output for its links during OnOutputDeleted finds none and cannot disturb the loop.
    links.Append(m_links);
    m_links.RemoveAll();
    for (int i = 0; i < links.GetSize(); i++) static_cast<CLink*>(links.GetAt(i))->OnOutputDeleted();
    SynthLock lock;
    for (int i = 0; i < m_constSlots.GetSize(); i++) {
        auto* rec = static_cast<CStreamConstSlot*>(m_constSlots.GetAt(i));
        // A process has one record for each lane it reads, so the same process can come up here
        // more than once.
        if (rec->m_pProcess) rec->m_pProcess->RemoveConnector(this);
        delete rec;
    }
    m_constSlots.RemoveAll();
    for (CStreamConstSlot* rec : m_spareConstSlots) delete rec;
    m_spareConstSlots.clear();
}

// Null when the connector has no owner, so callers must check the result.
CSynth* CConnOut::Engine() const { return m_pOwner ? m_pOwner->m_pSynth : nullptr; }

// The pin position is stored relative to the owner. An owner at 10 with a pin at 3 gives 13;
// without an owner the answer is a fixed 1.
int CConnOut::GetGridX() const { return m_pOwner ? m_pOwner->m_x + m_x : 1; }
int CConnOut::GetGridY() const { return m_pOwner ? m_pOwner->m_y + m_y : 1; }
// Needs a non-null owner: unlike GetGridX, there is no fallback.
int CConnOut::GetGridXUnchecked() const { return m_pOwner->m_x + m_x; }
int CConnOut::GetGridYUnchecked() const { return m_pOwner->m_y + m_y; }

void CConnOut::Draw(Gdiplus::Graphics* g, float zoom, float x, float y) {
    if (m_pPin) m_pPin->Draw(g, zoom, x + m_x, y + m_y);
}

void CConnOut::DrawShadow(Gdiplus::Graphics* g, float zoom, float x, float y) {
    // Rounds the owner's position to whole units before adding the pin offset: x = 10.6 with m_x =
    // 3 gives 14, where Draw would pass 13.6.
    if (m_pPin) m_pPin->DrawShadow(g, zoom, int(x + 0.5f) + m_x, int(y + 0.5f) + m_y);
}

// The conversions go by the pin symbol's code and not by m_code. Until m_pPin is set the type is
// 0, which makes every conversion take its default branch.
int CConnOut::GetPinType() const { return m_pPin ? m_pPin->m_code : 0; }

CLink* CConnOut::GetLink(int i) const { return static_cast<CLink*>(m_links.GetAt(i)); }

// ---- link list ----

int CConnOut::AddLink(CLink* link, bool renumber, bool keepOrder) {
    // The order lives in each link's m_outOrder, and this method and the four below hand that same
    // member to the shared list helpers. Notifications walk m_links by index, so its order decides
    // who is told first.
    return kv_linklist::Add<&CLink::m_outOrder>(m_links, link, renumber, keepOrder);
}
void CConnOut::SortLinks() { kv_linklist::Sort<&CLink::m_outOrder>(m_links); }
void CConnOut::RemoveLink(CLink* link) { kv_linklist::Remove<&CLink::m_outOrder>(m_links, link); }
void CConnOut::InsertLinkAtOrder(CLink* link) { kv_linklist::InsertAtOrder<&CLink::m_outOrder>(m_links, link); }
void CConnOut::Renumber() { kv_linklist::Renumber<&CLink::m_outOrder>(m_links); }

void CConnOut::DetachLinks() {
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->DetachFromInput();
}

// Counterpart of DetachLinks, which calls each link but does not itself take any out of m_links;
// that is how the links can be found again here.
void CConnOut::ReattachLinks() {
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->ReattachToInput();
}

void CConnOut::OnLinksChanged() {
    // m_index tells the owner which of its outputs is meant. The requests below pass it for the
    // same reason, so it must match this connector's place at the owner.
    if (m_pOwner) m_pOwner->OnOutLinksChanged(m_index);
}

// ---- requests with conversions ----

float CConnOut::R2L_GetFloat(int id) {
    int code = GetPinType();
    if (code == kTrigger || !m_pOwner) return 0.0f;
    switch (code) {
    case kString: {
        CString text;
        m_pOwner->R2L_GetString(&text, id, m_index, nullptr);
        return float(kv::AtoF(text));
    }
    // A float holds whole numbers exactly only up to 16777216, so 16777217 arrives as 16777216.
    case kInt: return float(m_pOwner->R2L_GetInt(id, m_index));
    case kBoolean: return m_pOwner->R2L_GetBoolean(id, m_index) ? 1.0f : 0.0f;
    default: return m_pOwner->R2L_GetFloat(id, m_index);
    }
}

int CConnOut::R2L_GetInt(int id) {
    int code = GetPinType();
    if (code == kTrigger || !m_pOwner) return 0;
    switch (code) {
    case kString: {
        CString text;
        m_pOwner->R2L_GetString(&text, id, m_index, nullptr);
        // atoi reads only the leading whole number: "12.7" gives 12, and text that does not start
        // with a number gives 0.
        return atoi(text);
    }
    case kFloat: {
        float x = m_pOwner->R2L_GetFloat(id, m_index);
        // The small push away from zero keeps a value that fell just short of a whole number from
        // losing one in the truncation: 2.999995 becomes 3.000005 and then 3, and -2.999995
        // becomes -3. An ordinary 2.7 still gives 2.
        return TruncToInt(x >= 0 ? x + 0.00001 : x - 0.00001);
    }
    case kBoolean: return m_pOwner->R2L_GetBoolean(id, m_index) ? 1 : 0;
    default: return m_pOwner->R2L_GetInt(id, m_index);
    }
}

bool CConnOut::R2L_GetBoolean(int id) {
    int code = GetPinType();
    if (code == kTrigger || !m_pOwner) return false;
    switch (code) {
    case kString: {
        CString text;
        m_pOwner->R2L_GetString(&text, id, m_index, nullptr);
        return TextIsTrue(text);
    }
    // Exact comparison with no tolerance: 0.5 is true here, although R2L_GetInt turns the same
    // value into 0.
    case kFloat: return m_pOwner->R2L_GetFloat(id, m_index) != 0.0f;
    case kInt: return m_pOwner->R2L_GetInt(id, m_index) != 0;
    default: return m_pOwner->R2L_GetBoolean(id, m_index);
    }
}

CString* CConnOut::R2L_GetString(CString* result, int id, CInstBase* context) {
    // Emptied first, so that a trigger pin, a missing owner or a null compiled code leaves an
    // empty string and not the caller's old text.
    result->Empty();
    int code = GetPinType();
    if (code == kTrigger || !m_pOwner) return result;
    switch (code) {
    // %g keeps six significant digits: 0.1f prints as 0.1, but 1234567 prints as 1.23457e+06, so
    // reading the text back can give a different number.
    case kFloat: result->Format("%g", double(m_pOwner->R2L_GetFloat(id, m_index))); break;
    case kInt: result->Format("%d", m_pOwner->R2L_GetInt(id, m_index)); break;
    case kCode: {
        CCompiledCode* compiled = m_pOwner->R2L_GetCode(id, m_index);
        if (compiled) DumpCompiledCode(compiled, result);
        break;
    }
    // "True" is one of the words TextIsTrue accepts once upper-cased, so a boolean survives the
    // trip through text.
    case kBoolean: *result = m_pOwner->R2L_GetBoolean(id, m_index) ? "True" : "False"; break;
    default: m_pOwner->R2L_GetString(result, id, m_index, context); break;
    }
    return result;
}

// ---- compile protocol and stream constants ----

void CConnOut::R2L_AllocateOffsets(int id, int* cursor) {
    if (IsConstCode(GetPinType())) {
        // Several links can lead to this output, so one pass may ask more than once. Only the
        // first request with a given id takes room; a second slot would move the offset that code
        // may already use.
        if (id == m_lastAllocId) return;
        m_lastAllocId = id;
        // The slot takes 16 bytes, room for four floats, one per lane. With the cursor at 32,
        // m_slot becomes 32, the cursor moves to 48, and lane 2 lies at 32 + 4 * 2 = 40.
        m_slot = *cursor;
        *cursor += 16;
    } else if (m_pOwner) {
        m_pOwner->R2L_AllocateOffsets(id, cursor, m_index);
    }
}

void CConnOut::R2L_InitSound(int id, CVoiceSection* list) {
    if (IsConstCode(GetPinType())) {
        if (id == m_lastInitId) return;
        m_lastInitId = id;
        // Listed once per id, however many links ask. Outputs of other types are not listed here;
        // their owner gets the request instead.
        if (list) list->m_constOutputs.Add(this);
    } else if (m_pOwner) {
        m_pOwner->R2L_InitSound(id, list, m_index);
    }
}

// Writes the constant's current value into one lane of a process and registers the address, so
// that RefreshStreamConsts can update it later. R2L_AllocateOffsets must have set m_slot before.
void CConnOut::R2L_InitData(int id, CSoundProcess* process, int lane) {
    if (!IsConstCode(GetPinType())) {
        if (m_pOwner) m_pOwner->R2L_InitData(id, process, lane, m_index);
        return;
    }
    // A repeat for the same id and lane, for example over a second link, would add a second record
    // for the same address.
    if (id == m_lastInitId && lane == m_lastLane) return;
    m_lastInitId = id;
    m_lastLane = lane;
    if (!process || !process->GetData()) return;
    // The lane's f32 must lie inside the process's data block.
    long long at = (long long)m_slot + 4LL * lane;
    if (at < 0 || at + 4 > process->GetDataSize()) return;
    float* p = reinterpret_cast<float*>(process->GetData() + at);
    // Goes through the conversion, because the slot always holds a float: an Int output of 3 is
    // stored as 3.0f. The owner is asked before the lock is taken here.
    float value = R2L_GetFloat(id);
    SynthLock lock;
    // Both sides learn of each other: the process gets this connector, and the connector keeps a
    // record naming the process. The destructor relies on that record to sign off from the
    // process.
    process->AddConnector(this);
    AddStreamConstSlot(p, process, lane);
    *p = value;
}

// For Float and Int outputs this is the slot from the last R2L_AllocateOffsets, and 0 before the
// first one.
int CConnOut::R2L_GetOffset() {
    if (IsConstCode(GetPinType())) return m_slot;
    return m_pOwner ? m_pOwner->R2L_GetOffset(m_index) : 0;
}

CStreamConstSlot* CConnOut::AddStreamConstSlot(float* slot, CSoundProcess* process, int lane) {
    // Callers such as R2L_InitData already hold the engine lock, so it has to allow nested locking
    // by the same thread.
    SynthLock lock;
    CStreamConstSlot* rec;
    if (m_spareConstSlots.empty()) {
        rec = new CStreamConstSlot(slot, process, lane);
    } else {
        rec = m_spareConstSlots.back();
        m_spareConstSlots.pop_back();
        // A spare still carries the values of its previous use, so all three fields must be set
        // again.
        rec->m_pSlot = slot;
        rec->m_pProcess = process;
        rec->m_lane = lane;
    }
    m_constSlots.Add(rec);
    return rec;
}

// Makes count the total of records in use and spares. With count 8, three in use and one spare,
// four are created; a zero or negative count creates none.
void CConnOut::ReserveStreamConstSlots(int count) {
    SynthLock lock;
    ReserveRoom(m_constSlots, count);
    // This capacity is also the limit RemoveStreamConstSlots checks before it keeps a record, so
    // returning one never makes the vector grow.
    m_spareConstSlots.reserve(size_t(std::max(count, 0)));
    while (int(m_constSlots.GetSize() + m_spareConstSlots.size()) < count)
        m_spareConstSlots.push_back(new CStreamConstSlot(nullptr, nullptr, 0));
}

// Must run before the process's data block is freed, since the records point into that block and a
// later refresh would write through them.
void CConnOut::RemoveStreamConstSlots(CSoundProcess* process) {
    SynthLock lock;
    // Runs backwards, because RemoveAt shifts the later entries down and a forward loop would step
    // over the one that follows each removal.
    for (int i = int(m_constSlots.GetSize()) - 1; i >= 0; i--) {
        auto* rec = static_cast<CStreamConstSlot*>(m_constSlots.GetAt(i));
        if (rec->m_pProcess != process) continue;
        m_constSlots.RemoveAt(i);
        // Kept for the next lane that starts, while the spares have room.
        if (m_spareConstSlots.size() < m_spareConstSlots.capacity())
            m_spareConstSlots.push_back(rec);
        else
            delete rec;
    }
}

int CConnOut::GetStreamConstSlotCount() const { return int(m_constSlots.GetSize()); }

// Every lane gets the same value, fetched once. The owner computes it before the lock is taken
// here, and the lock then keeps the records from changing while they are written.
void CConnOut::RefreshStreamConsts(int id) {
    float value = R2L_GetFloat(id);
    SynthLock lock;
    for (int i = 0; i < m_constSlots.GetSize(); i++)
        *static_cast<CStreamConstSlot*>(m_constSlots.GetAt(i))->m_pSlot = value;
}

CString* CConnOut::DumpValues(CString* result) {
    SynthLock lock;
    result->Format("**** Output ****\r\nn=%d\r\n", int(m_constSlots.GetSize()));
    for (int i = 0; i < m_constSlots.GetSize(); i++) {
        float* slot = static_cast<CStreamConstSlot*>(m_constSlots.GetAt(i))->m_pSlot;
        // Reads the float straight from the process's data, so the text shows what the compiled
        // code sees and not what the owner would answer now.
        result->AppendFormat("*(%d)=%f\r\n", int(intptr_t(slot)), double(*slot));
    }
    return result;
}

// ---- other requests: the owner's answer, unconverted ----

#define KV_OWNER(call, none) return m_pOwner ? m_pOwner->call : none
// Expands to a bare if without an else, so use it only as a complete statement. Arguments of the
// call may name the parameters of the surrounding method.
#define KV_OWNER_DO(call) \
    if (m_pOwner) m_pOwner->call

void CConnOut::R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length) {
    KV_OWNER_DO(R2L_Compile(id, ctx, stage, code, length, m_index));
}
void CConnOut::R2L_SetInOutType(int id, int code) {
    // Without links the type is not passed on, so an unconnected output leaves its owner as it is.
    if (GetLinkCount() > 0 && m_pOwner) m_pOwner->R2L_SetInOutType(id, code, m_index);
}
void CConnOut::R2L_SetCapture(int id, CLink* link) { KV_OWNER_DO(R2L_SetCapture(id, link, m_index)); }
CAreaF* CConnOut::R2L_GetArea(int id) { KV_OWNER(R2L_GetArea(id, m_index), nullptr); }
UINT* CConnOut::R2L_GetColor(int id) { KV_OWNER(R2L_GetColor(id, m_index), nullptr); }
CPenHolder* CConnOut::R2L_GetPen(int id, float zoom) { KV_OWNER(R2L_GetPen(id, zoom, m_index), nullptr); }
CPointArray* CConnOut::R2L_GetPointArray(int id) { KV_OWNER(R2L_GetPointArray(id, m_index), nullptr); }
CFontHolder* CConnOut::R2L_GetFont(int id, float zoom) { KV_OWNER(R2L_GetFont(id, zoom, m_index), nullptr); }
CKVBitmap* CConnOut::R2L_GetKVBitmap(int id) { KV_OWNER(R2L_GetKVBitmap(id, m_index), nullptr); }
CStringFormatHolder* CConnOut::R2L_GetStringFormat(int id) { KV_OWNER(R2L_GetStringFormat(id, m_index), nullptr); }
CFloatBuffer* CConnOut::R2L_GetGraph(int id) { KV_OWNER(R2L_GetGraph(id, m_index), nullptr); }
CCompiledCode* CConnOut::R2L_GetCode(int id) { KV_OWNER(R2L_GetCode(id, m_index), nullptr); }
int CConnOut::R2L_GetHostedParamInfo(CVstParamInfo* record, int param) {
    KV_OWNER(R2L_GetHostedParamInfo(record, param, m_index), 0);
}
CInstCustom* CConnOut::R2L_GetInstCustom(int id) { KV_OWNER(R2L_GetInstCustom(id, m_index), nullptr); }
void CConnOut::R2L_Redraw(int id) { KV_OWNER_DO(R2L_Redraw(id, m_index)); }
void CConnOut::R2L_RedrawRegion(int id, Gdiplus::Region* region) { KV_OWNER_DO(R2L_RedrawRegion(id, region, m_index)); }
void CConnOut::R2L_GetProcessInsts(int id, CPtrArray* list) { KV_OWNER_DO(R2L_GetProcessInsts(id, list, m_index)); }
void CConnOut::R2L_PresetChange(float value, CInstBase* preset) { KV_OWNER_DO(R2L_PresetChange(value, preset, m_index)); }
void CConnOut::R2L_ReleaseCapture(int id) { KV_OWNER_DO(R2L_ReleaseCapture(id, m_index)); }
int CConnOut::R2L_GetCodeSize(int id, int stage) { KV_OWNER(R2L_GetCodeSize(id, stage, m_index), 0); }
CBitmapVector* CConnOut::R2L_GetBitmapArray(int id) { KV_OWNER(R2L_GetBitmapArray(id, m_index), nullptr); }
Gdiplus::Bitmap* CConnOut::R2L_GetBitmap(int id) { KV_OWNER(R2L_GetBitmap(id, m_index), nullptr); }
CStringArray* CConnOut::R2L_GetStringArray(int id) { KV_OWNER(R2L_GetStringArray(id, m_index), nullptr); }
CIntVector* CConnOut::R2L_GetIntArray(int id) { KV_OWNER(R2L_GetIntArray(id, m_index), nullptr); }
CMemValue* CConnOut::R2L_GetMem(int id) { KV_OWNER(R2L_GetMem(id, m_index), nullptr); }
CMemArray* CConnOut::R2L_GetMemArray(int id) { KV_OWNER(R2L_GetMemArray(id, m_index), nullptr); }
CFloatVector* CConnOut::R2L_GetFloatArray(int id) { KV_OWNER(R2L_GetFloatArray(id, m_index), nullptr); }
CDatabase* CConnOut::R2L_GetDataBase(int id) { KV_OWNER(R2L_GetDataBase(id, m_index), nullptr); }
bool CConnOut::R2L_GetVstCanDo(int id, CString capability) { KV_OWNER(R2L_GetVstCanDo(id, capability, m_index), false); }
float CConnOut::R2L_BusGetFloat(CString bus, int id) { KV_OWNER(R2L_BusGetFloat(bus, id, m_index), 0.0f); }
int CConnOut::R2L_BusGetInt(CString bus, int id) { KV_OWNER(R2L_BusGetInt(bus, id, m_index), 0); }
// Written out because the fallback is more than a value: without an owner the caller's string must
// be emptied and still returned.
CString* CConnOut::R2L_BusGetString(CString* result, CString bus, int id) {
    if (m_pOwner) return m_pOwner->R2L_BusGetString(result, bus, id, m_index);
    result->Empty();
    return result;
}
CAreaF* CConnOut::R2L_BusGetArea(CString bus, int id) { KV_OWNER(R2L_BusGetArea(bus, id, m_index), nullptr); }
UINT* CConnOut::R2L_BusGetColor(CString bus, int id) { KV_OWNER(R2L_BusGetColor(bus, id, m_index), nullptr); }
CFloatBuffer* CConnOut::R2L_BusGetGraph(CString bus, int id) { KV_OWNER(R2L_BusGetGraph(bus, id, m_index), nullptr); }
CPenHolder* CConnOut::R2L_BusGetPen(CString bus, int id, float zoom) {
    KV_OWNER(R2L_BusGetPen(bus, id, zoom, m_index), nullptr);
}
CFloatVector* CConnOut::R2L_BusGetFloatArray(CString bus, int id) {
    KV_OWNER(R2L_BusGetFloatArray(bus, id, m_index), nullptr);
}
CStringArray* CConnOut::R2L_BusGetStringArray(CString bus, int id) {
    KV_OWNER(R2L_BusGetStringArray(bus, id, m_index), nullptr);
}
// Unlike R2L_AllocateOffsets, the bus requests go to the owner whatever the pin code, and the
// connector's own slot plays no part.
void CConnOut::R2L_BusAllocateOffsets(CString bus, int id, int* cursor) {
    KV_OWNER_DO(R2L_BusAllocateOffsets(bus, id, cursor, m_index));
}
void CConnOut::R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* length) {
    KV_OWNER_DO(R2L_BusCompile(bus, id, ctx, stage, code, length, m_index));
}
void CConnOut::R2L_BusInitSound(CString bus, int id, CVoiceSection* list) {
    KV_OWNER_DO(R2L_BusInitSound(bus, id, list, m_index));
}
void CConnOut::R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane) {
    KV_OWNER_DO(R2L_BusInitData(bus, id, process, lane, m_index));
}
int CConnOut::R2L_BusGetOffset(CString bus) { KV_OWNER(R2L_BusGetOffset(bus, m_index), 0); }
bool CConnOut::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h) {
    KV_OWNER(R2L_GetWndArea(id, x, y, w, h, m_index), false);
}
CAreaF* CConnOut::R2L_GetViewArea(int id) { KV_OWNER(R2L_GetViewArea(id, m_index), nullptr); }

#undef KV_OWNER
#undef KV_OWNER_DO

// ---- notifications ----

void CConnOut::L2R_TriggerId(int id) {
    CChainFrame frame(m_pOwner);
    try {
        PassTrigger(id);
    } catch (const CChainCut&) {
        if (!frame.Stops()) throw;
    }
}

// Triggers the links first and refreshes the stream constants afterwards. The links can change
// during the loop, so its position is checked after each call.
void CConnOut::PassTrigger(int id) {
    CSynth* synth = Engine();
    struct FanOut {
        CSynth* s;
        explicit FanOut(CSynth* synth) : s(synth) {
            if (s) s->m_nTriggerFanOut++;
        }
        ~FanOut() {
            if (s && !kv::Unwinding() && s->m_nTriggerFanOut > 0) s->m_nTriggerFanOut--;
        }
    };
    {
        // Only a real fan-out is counted; a single link passes null and leaves the counter alone.
        // Nested ones add up: an output with three links that reaches another with two brings the
        // count to 2.
        FanOut fan(GetLinkCount() > 1 ? synth : nullptr);
        for (int i = 0; i < GetLinkCount(); i++) {
            CLink* link = GetLink(i);
            link->L2R_TriggerId(id);
            // A chain that waited may come back to a list without this link (its component was
            // deleted meanwhile): the next link is then where this one was.
            if (i < GetLinkCount() && GetLink(i) == link) continue;
            // The link may be gone by now, so its pointer is only compared and never followed. If
            // it is still listed elsewhere, the loop goes on from its new place.
            int at = -1;
            for (int k = 0; k < GetLinkCount(); k++)
                if (GetLink(k) == link) at = k;
            // The loop's i++ still follows. With links A, B, C and B deleted at i = 1, i becomes 0
            // and then 1, where C now stands. If B's trigger removed A instead, B is found at 0
            // and the next is again C.
            i = at >= 0 ? at : i - 1;
        }
    }
    // The size check spares the owner a computation when no process reads the constant. While the
    // engine's output is muted, the slots keep their old values.
    if (synth && !synth->m_outputMute && IsConstCode(GetPinType()) && m_constSlots.GetSize() > 0)
        RefreshStreamConsts(id);
}

// The link count is read again on every pass, so a list that shrinks during a call is not read
// past its end.
#define KV_EACH_LINK(call) \
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->call

void CConnOut::L2R_BusTriggerId(CString bus, int id) { KV_EACH_LINK(L2R_BusTriggerId(bus, id)); }
void CConnOut::L2R_MidiEvent(int id, short status, short channel, short data1, short data2) {
    KV_EACH_LINK(L2R_MidiEvent(id, status, channel, data1, data2));
}
void CConnOut::L2R_MidiAllNotesOff(int id) { KV_EACH_LINK(L2R_MidiAllNotesOff(id)); }
void CConnOut::L2R_TestData(int id, int x) { KV_EACH_LINK(L2R_TestData(id, x)); }
void CConnOut::L2R_TestData2(int id, int x, int y) { KV_EACH_LINK(L2R_TestData2(id, x, y)); }
void CConnOut::L2R_GetCompileInsts(int id, CPtrArray* list) { KV_EACH_LINK(L2R_GetCompileInsts(id, list)); }
void CConnOut::L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list) {
    KV_EACH_LINK(L2R_BusGetCompileInsts(bus, id, list));
}
void CConnOut::L2R_GetGuiInsts(int id, CPtrArray* list) { KV_EACH_LINK(L2R_GetGuiInsts(id, list)); }
void CConnOut::L2R_GetPresetInsts(CPtrArray* list) { KV_EACH_LINK(L2R_GetPresetInsts(list)); }
void CConnOut::L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, CInstBase* comp,
                        CAreaF* clip) {
    KV_EACH_LINK(L2R_Draw(id, g, x, y, scale, comp, clip));
}
void CConnOut::L2R_SetVstParameter(int id, int param, float value) {
    KV_EACH_LINK(L2R_SetVstParameter(id, param, value));
}
void CConnOut::L2R_SetNProgs(int n) { KV_EACH_LINK(L2R_SetNProgs(n)); }
void CConnOut::L2R_SetCurrentProg(int n) { KV_EACH_LINK(L2R_SetCurrentProg(n)); }
void CConnOut::L2R_SetProgNames(CPresetWriter* names) { KV_EACH_LINK(L2R_SetProgNames(names)); }
void CConnOut::L2R_SaveCurrentProg() { KV_EACH_LINK(L2R_SaveCurrentProg()); }
void CConnOut::L2R_SetLock(int value) { KV_EACH_LINK(L2R_SetLock(value)); }
void CConnOut::L2R_Compile(int id) { KV_EACH_LINK(L2R_Compile(id)); }
void CConnOut::L2R_OffsetChange(int id) { KV_EACH_LINK(L2R_OffsetChange(id)); }
void CConnOut::L2R_ReLink(int id) { KV_EACH_LINK(L2R_ReLink(id)); }
void CConnOut::L2R_BusReLink(CString bus, int id) { KV_EACH_LINK(L2R_BusReLink(bus, id)); }
void CConnOut::L2R_BusOffsetChange(int id, CString bus) { KV_EACH_LINK(L2R_BusOffsetChange(id, bus)); }
void CConnOut::L2R_GetWirelessOuts(int id, CPtrArray* list) { KV_EACH_LINK(L2R_GetWirelessOuts(id, list)); }
void CConnOut::L2R_SetRecordSet(int id, CRecordset* recordSet) { KV_EACH_LINK(L2R_SetRecordSet(id, recordSet)); }
void CConnOut::L2R_ViewAreaChanged(int id) { KV_EACH_LINK(L2R_ViewAreaChanged(id)); }

#undef KV_EACH_LINK

void CConnOut::L2R_RelinkInLinksChanged(int id) {
    // Only these four pin codes pass the notice on; for any other, including 0 when there is no
    // pin symbol, it ends here.
    switch (GetPinType()) {
    case 5: case 6: case 28: case 39: break;
    default: return;
    }
    for (int i = 0; i < GetLinkCount(); i++) GetLink(i)->L2R_RelinkInLinksChanged(id);
}

int CConnOut::L2R_GetInType(int id) {
    for (int i = 0; i < GetLinkCount(); i++) {
        int code = GetLink(i)->L2R_GetInType(id);
        // The codes 0 and 20 do not settle the type, so the search goes on: links that answer 0,
        // 20 and 2 give 2. If none settles it, the result is 0.
        if (code != 0 && code != 20) return code;
    }
    return 0;
}

// Stops at the first link that reports a hit; the links after it are not asked.
bool CConnOut::L2R_MouseHitTest(int value, int id, float x, float y) {
    for (int i = 0; i < GetLinkCount(); i++)
        if (GetLink(i)->L2R_MouseHitTest(value, id, x, y)) return true;
    return false;
}

void CConnOut::L2R_MouseEvent(int id, CMouseEvent* event) {
    // Goes from last to first, the reverse of L2R_Draw, so what was drawn last is offered the
    // event first. The first consumer to set m_handled keeps it from the rest; with a null event
    // every link is called.
    for (int i = GetLinkCount() - 1; i >= 0; i--) {
        if (i >= GetLinkCount()) continue;  // a consumer removed links meanwhile
        GetLink(i)->L2R_MouseEvent(id, event);
        if (event && event->m_handled) break;
    }
}

int CConnOut::L2R_GetMouseCursor(int id, float x, float y) {
    for (int i = 0; i < GetLinkCount(); i++) {
        // -1 means that a link has no cursor to offer, so the first other answer wins, in list
        // order.
        int cursor = GetLink(i)->L2R_GetMouseCursor(id, x, y);
        if (cursor != -1) return cursor;
    }
    return -1;
}

// Only the first link is asked, so the link order decides whose rule is used. Without links the
// result is null.
CRule* CConnOut::L2R_GetRule(int id) { return GetLinkCount() ? GetLink(0)->L2R_GetRule(id) : nullptr; }
