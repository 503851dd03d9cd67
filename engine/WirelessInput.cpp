// Wireless Input: its record, the type adaptation of its output, its place among the
// receivers of a transmitter, the stream passes it sums, the panel items it drives and its
// drawing.
#include <vector>
#include "codegen/CodeSpace.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Wireless_p.h"
#include "platform/gdiplus/gdiplus.h"

using namespace kvwireless;

namespace {
// movaps xmm0, [ebp + d32] / addps xmm0, [ebp + d32] / movaps [ebp + d32], xmm0
const BYTE kLoad[3] = {0x0F, 0x28, 0x85};
// Each opcode here is two bytes plus an addressing byte, 0x85, which selects xmm0 and ebp with a
// 32-bit displacement. Put has to add four displacement bytes for the instruction to be complete.
const BYTE kAdd[3] = {0x0F, 0x58, 0x85};
const BYTE kStore[3] = {0x0F, 0x29, 0x85};

// Appends one 7-byte instruction: the three opcode bytes, then the offset as four bytes, lowest
// first. An offset of 288 (0x120) gives 20 01 00 00, and -16 passes through unsigned to give F0 FF
// FF FF.
void Put(std::vector<BYTE>& code, const BYTE* op, int offset) {
    code.insert(code.end(), op, op + 3);
    for (int k = 0; k < 4; k++) code.push_back(BYTE(unsigned(offset) >> (8 * k)));
}

// The summing code: the first source's slot, plus each further one, stored in the sum slot.
void EmitSum(BYTE* code, int* position, const std::vector<int>& sources, int sumSlot) {
    std::vector<BYTE> bytes;
    // The first source is loaded, not added, so whatever xmm0 held before is overwritten. Sources
    // at 80 and 96 with the sum slot at 64 give load 80, add 96, store 64: 21 bytes.
    for (size_t k = 0; k < sources.size(); k++) Put(bytes, k == 0 ? kLoad : kAdd, sources[k]);
    Put(bytes, kStore, sumSlot);
    EmitCode(code, position, bytes.data(), int(bytes.size()));
}
}  // namespace

CInstWirelessInput::CInstWirelessInput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {}

// No transmitter may keep a receiver that is gone.
CInstWirelessInput::~CInstWirelessInput() {
    for (CInstWirelessOutput* t : m_transmitters) Erase(t->m_receivers, this);
    // Covers a transmitter that still lists this receiver without being in m_transmitters. Erasing
    // an absent pointer changes nothing, so going over the same transmitter twice does no harm.
    if (m_pSynth)
        for (CInstWirelessOutput* t : m_pSynth->m_wirelessTransmitters) Erase(t->m_receivers, this);
}

// Gives 0 when there is no output, so a caller that must tell this from a pin of type 0 has to
// test GetOutputCount as well.
int CInstWirelessInput::OutputCode() const { return GetOutputCount() > 0 ? GetOutput(0)->GetPinType() : 0; }

CConnIn* CInstWirelessInput::FirstInput() const {
    return m_transmitters.empty() || m_transmitters.front()->GetInputCount() == 0 ? nullptr
                                                                                   : m_transmitters.front()->GetInput(0);
}

// Bit 0 of m_typeState marks a type that was set explicitly, bit 1 a stream that adapts. State 3
// is adaptive whatever the pin shows, state 0 only while the pin carries a stream code, and state
// 1 with code 5 is a fixed stream.
bool CInstWirelessInput::IsAdaptiveStream() const {
    int code = OutputCode();
    return (m_typeState & 2) || (m_typeState == 0 && (IsStreamCode(code) || code == kStreamCode));
}

// The generic stream code 39 is not in this list, so while the output still carries it the stream
// passes below do nothing and R2L_GetOffset gives 0.
bool CInstWirelessInput::PassesStreamRequests() const {
    int code = OutputCode();
    return GetOutputCount() > 0 &&
           (code == 0 || code == 5 || code == 6 || code == 20 || code == 25 || code == 26 || code == 28);
}

void CInstWirelessInput::Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) {
    CInstBase::Draw(g, zoom, p1, p2);
    DrawWirelessSign(g, m_x * zoom, m_y * zoom, zoom, !m_transmitters.empty(), true);
}

void CInstWirelessInput::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    CInstBase::DrawContents(g, px, py, zoom);
    DrawWirelessSign(g, px, py, zoom, !m_transmitters.empty(), true);
}

// ---- record and type ----

void CInstWirelessInput::LoadData(CArchive& ar, short version) {
    BYTE code, state;
    ar >> code >> state;
    // The base method is called directly: the override would recompute m_typeState and could send
    // type requests along links. CheckedCode throws for 100 and above.
    CInstBase::SetOutputType(0, CheckedCode(code));
    // Before version 60 the stored state counted only as zero or non-zero, so an old 3 becomes 1
    // and bit 1 stays clear.
    m_typeState = version < 60 ? BYTE(state != 0) : state;
    // -1 means no recorded place among the receivers; OnInsert then leaves the transmitter's list
    // alone.
    m_order = -1;
    if (version >= 58) ar >> m_order;
}

// The order must stay the one LoadData reads: type byte, state byte, place.
void CInstWirelessInput::SaveData(CArchive& ar) { ar << BYTE(OutputCode()) << m_typeState << m_order; }

void CInstWirelessInput::OnOutLinksChanged(int) {
    CConnOut* o = GetOutput(0);
    // An untyped output takes the type its new links ask for. The base method keeps m_typeState as
    // it is, so a type gained this way is given up again when the last link goes.
    if (o->GetPinType() == kTemplateCode) {
        int code = o->L2R_GetInType(NextId());
        if (code != 0 && code != kTemplateCode) CInstBase::SetOutputType(0, code);
    } else if (!(m_typeState & 1) && o->GetLinkCount() == 0) {
        CInstBase::SetOutputType(0, kTemplateCode);
    } else if (IsAdaptiveStream()) {
        o->L2R_ReLink(NextId());
        CInstBase::SetOutputType(0, kStreamCode);
        o->L2R_ReLink(NextId());
        // If the pin is still generic after relinking, the first source is asked to settle the
        // type.
        if (OutputCode() == kStreamCode)
            if (CConnIn* in = FirstInput()) in->R2L_SetInOutType(NextId(), kStreamCode);
    }
    if (o->GetLinkCount() > 0 && m_caption.IsEmpty() && FirstLinkIsPropertiesPanel(o)) m_caption = "Properties";
    // Matching compares both type and caption, so the wireless links are rebuilt only once both
    // are settled above, and the trigger follows after that.
    if (m_pSynth) m_pSynth->RelinkWirelessAll();
    if (o->GetLinkCount() > 0) o->L2R_TriggerId(NextId());
}

void CInstWirelessInput::SetOutputType(int index, int code) {
    // Gives 0 for the template code and 1 for a concrete one; the stream branch below raises it to
    // 3.
    m_typeState = code != kTemplateCode;
    const bool hasOutput = GetOutputCount() > 0;
    if (code == kStreamCode) {
        m_typeState = 3;
        if (hasOutput) GetOutput(0)->L2R_ReLink(NextId());
    } else if (code == kTemplateCode && index == 0) {
        // The state stays 0 even when the links supply a concrete type. Asking for 20 while a link
        // wants 5 sets the pin to 5 with state 0, which IsAdaptiveStream accepts.
        int asked = hasOutput ? GetOutput(0)->L2R_GetInType(NextId()) : 0;
        if (asked != 0 && asked != kTemplateCode) code = asked;
    } else if ((m_typeState & 1) && !(m_typeState & 2) && IsStreamCode(OutputCode())) {
        // A fixed stream takes its type from its sources: the request goes up to them.
        if (CConnIn* in = FirstInput()) {
            in->R2L_SetInOutType(NextId(), code);
            return;
        }
    }
    // A fixed stream without a source also arrives here and is set directly, as there is nobody to
    // pass the request to.
    CInstBase::SetOutputType(index, code);
    if (code == kStreamCode && index == 0 && hasOutput) {
        GetOutput(0)->L2R_ReLink(NextId());
        if (OutputCode() == kStreamCode)
            if (CConnIn* in = FirstInput()) in->R2L_SetInOutType(NextId(), kStreamCode);
    }
}

void CInstWirelessInput::R2L_SetInOutType(int id, int code, int out) {
    const int k = ConnIndex(out);
    // A request that comes round again with the same id ends here, which stops circular links from
    // recursing without end.
    if (id == m_lastSetTypeId || k < 0 || k >= GetOutputCount()) return;
    const int current = GetOutput(k)->GetPinType();
    // A generic pin accepts any request. Otherwise the pin must carry a stream code and must not
    // be fixed: code 5 with state 3 accepts, code 5 with state 1 refuses.
    if (current != kStreamCode) {
        if ((m_typeState & 1) && !IsAdaptiveStream()) return;
        if (!IsStreamCode(current)) return;
    }
    m_lastSetTypeId = id;
    CInstBase::SetOutputType(k, code);
    // Walks a copy, so a change to m_transmitters during these calls cannot invalidate the loop.
    for (CInstWirelessOutput* t : std::vector<CInstWirelessOutput*>(m_transmitters)) t->R2L_SetInOutType(id, code, 0);
}

// An output whose type was not set explicitly still counts as type 20, even while it shows a type
// taken from its links.
bool CInstWirelessInput::IsOutputType20(short index) {
    return CInstBase::IsOutputType20(index) || !(m_typeState & 1);
}

bool CInstWirelessInput::IsOutputStream(short index) {
    return CInstBase::IsOutputStream(index) || IsAdaptiveStream();
}

CInstBase* CInstWirelessInput::Duplicate(CInstCustom* target) {
    CInstBase* copy = CInstBase::Duplicate(target);
    if (!copy) return nullptr;
    // An untyped or adaptive original hands on its mode, not the concrete type it has at the
    // moment. A fixed type is left as the base copy made it.
    if (!(m_typeState & 1))
        copy->SetOutputType(0, kTemplateCode);
    else if (IsAdaptiveStream())
        copy->SetOutputType(0, kStreamCode);
    return copy;
}

void CInstWirelessInput::AfterLoadQuiet() {
    // The object must live to the end of the method, so that the load depth is still raised during
    // the trigger.
    LoadDepth quiet(m_pSynth);
    if (GetOutputCount() > 0 && GetOutput(0)->GetLinkCount() > 0) GetOutput(0)->L2R_TriggerId(NextId());
}

void CInstWirelessInput::OnInsert() {
    CInstBase::OnInsert();
    if (m_transmitters.empty() || m_order < 0) return;
    // Back in its place among its transmitter's receivers (taken out first if it is
    // still listed there, so that it is never served twice).
    CInstWirelessOutput* t = m_transmitters.front();
    Erase(t->m_receivers, this);
    // Numbers are given out afresh only if the insertion succeeded, since the later receivers have
    // then moved up.
    if (t->InsertReceiverAt(this, m_order)) t->RenumberReceivers();
}

CString* CInstWirelessInput::GetName(CString* result) { return Put(result, "Wireless Input"); }

CString* CInstWirelessInput::GetDescription(CString* result) {
    return Put(result, "Wireless link input connector. This automatically creates a wireless link between itself "
                       "and matching wirelss outputs above it in the module hierarchy");
}

// ---- transmitters ----

bool CInstWirelessInput::AddTransmitter(CInstWirelessOutput* transmitter) {
    // Fills only this side of the link; the transmitter's m_receivers is not touched here.
    if (!MatchesTransmitter(transmitter)) return false;
    m_transmitters.push_back(transmitter);
    return true;
}

bool CInstWirelessInput::MatchesTransmitter(CInstWirelessOutput* transmitter) {
    return transmitter && MatchesChannel(short(transmitter->InputCode()), transmitter->m_caption);
}

bool CInstWirelessInput::MatchesChannel(short code, const CString& name) {
    return code == OutputCode() && SameCaption(name, m_caption);
}

// ---- panel items it drives ----

bool CInstWirelessInput::DrivesGuiComponent(CInstBase* comp) {
    if (GetOutputCount() == 0) return false;
    CPtrArray items;
    // The panel items are gathered anew on each call, so the answer follows the present links.
    GetOutput(0)->L2R_GetGuiInsts(NextId(), &items);
    for (int i = 0; i < items.GetSize(); i++)
        if (items.GetAt(i) == comp) return true;
    return false;
}

void CInstWirelessInput::CollectGuiRects(std::vector<CAreaF>& rects) {
    if (GetOutputCount() == 0) return;
    CPtrArray items;
    GetOutput(0)->L2R_GetGuiInsts(NextId(), &items);
    for (int i = 0; i < items.GetSize(); i++) {
        // The array holds untyped pointers, so the cast relies on each having been stored as a
        // CInstBase pointer. Items without the panel role or without an area are skipped.
        CPanelObject* item = RoleOf<CPanelObject>(static_cast<CInstBase*>(items.GetAt(i)));
        CAreaF* area = item ? item->GetArea() : nullptr;
        if (area) rects.push_back(*area);
    }
}

CAreaF CInstWirelessInput::GetGuiBounds() {
    std::vector<CAreaF> rects;
    CollectGuiRects(rects);
    if (rects.empty()) return CAreaF();
    // Starts from the first rectangle, because starting from an empty one at 0,0 would pull the
    // origin into the bounds. Areas (10,10,20,20) and (40,5,10,10) give (10,5,40,25).
    Gdiplus::RectF all(rects[0].x, rects[0].y, rects[0].width, rects[0].height);
    for (size_t k = 1; k < rects.size(); k++)
        Gdiplus::RectF::Union(all, all, Gdiplus::RectF(rects[k].x, rects[k].y, rects[k].width, rects[k].height));
    CAreaF bounds;
    bounds.x = all.X;
    bounds.y = all.Y;
    bounds.width = all.Width;
    bounds.height = all.Height;
    return bounds;
}

// ---- stream passes ----

void CInstWirelessInput::R2L_AllocateOffsets(int id, int* cursor, int) {
    if (!PassesStreamRequests() || m_transmitters.empty()) return;
    // A single source needs no sum: its own slot serves as this output's slot, and R2L_GetOffset
    // passes that offset on.
    if (m_transmitters.size() == 1) {
        FirstInput()->R2L_AllocateOffsets(id, cursor);
        return;
    }
    if (id == m_allocId) return;
    m_allocId = id;
    // The sum slot is reserved before the sources take theirs. With the cursor at 64 the sum gets
    // 64 and the sources allocate from 80; 16 bytes hold the four floats of one SSE register.
    m_sumSlot = *cursor;
    *cursor += 16;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_AllocateOffsets(id, cursor);
}

void CInstWirelessInput::R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* position, int) {
    if (!PassesStreamRequests() || m_transmitters.empty()) return;
    FirstInput()->R2L_Compile(id, ctx, stage, code, position);
    // The stage is checked before it indexes m_compileId, and each stage has its own id because
    // one pass may visit several stages.
    if (m_transmitters.size() == 1 || stage < 0 || stage > 3 || m_compileId[stage] == id) return;
    m_compileId[stage] = id;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_Compile(id, ctx, stage, code, position);
    // The sum is emitted at stage 1 alone, after the code of the sources whose slots it reads.
    if (stage != 1) return;
    std::vector<int> sources;
    for (CInstWirelessOutput* t : m_transmitters) sources.push_back(t->GetInput(0)->R2L_GetOffset());
    EmitSum(code, position, sources, m_sumSlot);
}

int CInstWirelessInput::R2L_GetOffset(int) {
    if (!PassesStreamRequests() || m_transmitters.empty()) return 0;
    if (m_transmitters.size() == 1) return FirstInput()->R2L_GetOffset();
    // Valid once R2L_AllocateOffsets has run for the current pass.
    return m_sumSlot;
}

void CInstWirelessInput::R2L_InitSound(int id, CVoiceSection* list, int) {
    if (!PassesStreamRequests() || m_transmitters.empty()) return;
    if (m_transmitters.size() == 1) {
        FirstInput()->R2L_InitSound(id, list);
        return;
    }
    if (id == m_initSoundId) return;
    m_initSoundId = id;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_InitSound(id, list);
}

void CInstWirelessInput::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (!PassesStreamRequests() || m_transmitters.empty()) return;
    if (m_transmitters.size() == 1) {
        FirstInput()->R2L_InitData(id, process, lane);
        return;
    }
    // The lane belongs to the key: the same id comes once for each lane, and testing the id alone
    // would leave the later lanes without data.
    if (id == m_initDataId && lane == m_initDataLane) return;
    m_initDataId = id;
    m_initDataLane = lane;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_InitData(id, process, lane);
}

// The bus forms work per bus name, without the stream-code test.

int CInstWirelessInput::BusSlotFor(const CString& bus, bool last) const {
    // A bus that was not allocated gives 0. The last flag chooses between the first and the last
    // entry of that name.
    int slot = 0;
    for (int i = 0; i < m_busNames.GetSize(); i++)
        if (SameCaption(m_busNames.GetAt(i), bus)) {
            slot = m_busSlots.GetAt(i);
            if (!last) return slot;
        }
    return slot;
}

void CInstWirelessInput::R2L_BusAllocateOffsets(CString bus, int id, int* cursor, int) {
    if (m_transmitters.empty()) return;
    if (m_transmitters.size() == 1) {
        FirstInput()->R2L_BusAllocateOffsets(bus, id, cursor);
        return;
    }
    // Id and name together form the key, since one pass can ask for several buses under the same
    // id.
    if (id == m_busAllocId && SameCaption(bus, m_busAllocName)) return;
    m_busAllocId = id;
    m_busAllocName = bus;
    bool found = false;
    for (int i = 0; i < m_busNames.GetSize(); i++)
        if (SameCaption(m_busNames.GetAt(i), bus)) {
            // A known bus keeps its entry and gets a new slot from this pass's cursor, so the list
            // does not grow with each pass.
            m_busSlots.SetAt(i, *cursor);
            *cursor += 16;
            found = true;
        }
    if (!found) {
        m_busNames.Add(bus);
        m_busSlots.Add(*cursor);
        *cursor += 16;
    }
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_BusAllocateOffsets(bus, id, cursor);
}

void CInstWirelessInput::R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* position, int) {
    if (m_transmitters.empty()) return;
    FirstInput()->R2L_BusCompile(bus, id, ctx, stage, code, position);
    if (m_transmitters.size() == 1 || stage < 0 || stage > 3) return;
    if (m_busCompileId[stage] == id && SameCaption(m_busCompileName[stage], bus)) return;
    m_busCompileId[stage] = id;
    // The bus name is remembered per stage, next to the id, so that a different bus at the same
    // stage is still compiled.
    m_busCompileName[stage] = bus;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_BusCompile(bus, id, ctx, stage, code, position);
    std::vector<int> sources;
    // Offsets are asked for by bus name, as a source may hold a different slot for each bus.
    for (CInstWirelessOutput* t : m_transmitters) sources.push_back(t->GetInput(0)->R2L_BusGetOffset(bus));
    EmitSum(code, position, sources, BusSlotFor(bus, true));
}

int CInstWirelessInput::R2L_BusGetOffset(CString bus, int) {
    if (m_transmitters.empty()) return 0;
    if (m_transmitters.size() == 1) return FirstInput()->R2L_BusGetOffset(bus);
    // Reads the slot recorded by R2L_BusAllocateOffsets, which therefore has to run first for this
    // bus.
    return BusSlotFor(bus, false);
}

void CInstWirelessInput::R2L_BusInitSound(CString bus, int id, CVoiceSection* list, int) {
    if (m_transmitters.empty()) return;
    if (m_transmitters.size() == 1) {
        FirstInput()->R2L_BusInitSound(bus, id, list);
        return;
    }
    if (id == m_busInitSoundId && SameCaption(bus, m_busInitSoundName)) return;
    m_busInitSoundId = id;
    m_busInitSoundName = bus;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_BusInitSound(bus, id, list);
}

void CInstWirelessInput::R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane, int) {
    if (m_transmitters.empty()) return;
    if (m_transmitters.size() == 1) {
        FirstInput()->R2L_BusInitData(bus, id, process, lane);
        return;
    }
    // Once per id, bus name and lane: every lane's data is written.
    if (id == m_busInitDataId && lane == m_busInitDataLane && SameCaption(bus, m_busInitDataName)) return;
    m_busInitDataId = id;
    m_busInitDataLane = lane;
    m_busInitDataName = bus;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_BusInitData(bus, id, process, lane);
}
