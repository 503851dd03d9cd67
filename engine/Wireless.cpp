// Wireless Output, Wireless Input and the matching search over the module hierarchy.
#include "engine/Wireless.h"
#include <algorithm>
#include <cstdlib>
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include <cstring>
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "engine/module/PanelWiring.h"

namespace {
const int kTemplateCode = 20;
const int kViewCode = 7;
const int kStreamCode = 39;
const int kPinTableSize = 100;

bool IsStreamCode(int code) { return code == 5 || code == 6 || code == 28; }

bool SameCaption(const CString& a, const CString& b) { return std::strcmp(a, b) == 0; }

CString* Put(CString* result, const char* text)
{
    *result = text;
    return result;
}

template <class T>
void Erase(std::vector<T*>& v, T* item)
{
    v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

void Put32(BYTE* code, int* position, BYTE b0, BYTE b1, BYTE b2, int offset)
{
    BYTE* p = code + *position;
    p[0] = b0;
    p[1] = b1;
    p[2] = b2;
    for (int k = 0; k < 4; k++) p[3 + k] = BYTE(unsigned(offset) >> (8 * k));
    *position += 7;
}

// A stored pin type code must index the pin-symbol table.
int CheckedCode(int code)
{
    if (code < 0 || code >= kPinTableSize) AfxThrowArchiveException(CArchiveException::badIndex);
    return code;
}
}  // namespace

// ---- Wireless Output ----

CInstWirelessOutput::CInstWirelessOutput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
    RegisterWithSynth();
}

CInstWirelessOutput::~CInstWirelessOutput() { Detach(); }

// Leaves the engine lists and drops every receiver's reference to this transmitter.
void CInstWirelessOutput::Detach()
{
    if (m_pSynth && m_registered) {
        m_pSynth->RemoveWirelessTransmitter(this);
        m_pSynth->RemoveWirelessOut(this);
        m_registered = false;
    }
    for (CInstWirelessInput* r : m_receivers) Erase(r->m_transmitters, this);
    m_receivers.clear();
}

bool CInstWirelessOutput::IsModuleWireless() { return GetTypeId() == 419; }

int CInstWirelessOutput::InputCode() const { return GetInputCount() > 0 ? GetInput(0)->GetPinCode() : 0; }

void CInstWirelessOutput::LoadData(CArchive& ar, short version)
{
    int code;
    BYTE state;
    ar >> code >> state;
    CInstBase::SetInputType(0, CheckedCode(code));
    m_typeState = version < 60 ? BYTE(state != 0) : state;
}

void CInstWirelessOutput::SaveData(CArchive& ar)
{
    ar << int(InputCode()) << m_typeState;
}

void CInstWirelessOutput::OnInLinksChanged(int)
{
    CConnIn* in = GetInput(0);
    if (in->GetPinCode() == kTemplateCode) {
        if (in->GetLinkCount() > 0) {
            int code = in->GetLinkedOutType();
            if (code != 0 && code != kTemplateCode) CInstBase::SetInputType(0, code);
        }
    } else if (!(m_typeState & 1) && in->GetLinkCount() == 0) {
        CInstBase::SetInputType(0, kTemplateCode);
    }
    if (in->GetLinkCount() > 0 && m_caption.IsEmpty()) {
        CLink* link = in->GetLink(0);
        CConnOut* from = link ? link->m_pOut : nullptr;
        if (from && from->m_pOwner && from->m_pOwner->GetTypeId() == 400) m_caption = "Properties";
    }
    if (m_pSynth) m_pSynth->RelinkWirelessAll();
}

void CInstWirelessOutput::OnRemove()
{
    CInstBase::OnRemove();
    UnregisterFromSynth();
}

void CInstWirelessOutput::OnInsert()
{
    CInstBase::OnInsert();
    RegisterWithSynth();
}

CString* CInstWirelessOutput::GetName(CString* result)
{
    return Put(result, IsModuleWireless() ? "Module Wireless Output" : "Wireless Output");
}

CString* CInstWirelessOutput::GetDescription(CString* result)
{
    return Put(result, IsModuleWireless()
                           ? "Makes the parent module into a wireless transmitter. This automatically creates a "
                             "wireless link between the parent module and matching wirelss inputs below the "
                             "parent module it in the module hierarchy"
                           : "Wireless link output connector. This automatically creates a wireless link between "
                             "itself and matching wirelss inputs below it in the module hierarchy");
}

void CInstWirelessOutput::SetInputType(int index, int code)
{
    CInstBase::SetInputType(index, code);
    m_typeState = code != kTemplateCode;
    if (code == kStreamCode) {
        m_typeState = 3;
        for (CInstWirelessInput* r : m_receivers) r->GetOutput(0)->L2R_ReLink(NextId());
    }
}

void CInstWirelessOutput::UnregisterFromSynth()
{
    if (!m_pSynth) return;
    if (m_registered) {
        m_pSynth->RemoveWirelessTransmitter(this);
        m_pSynth->RemoveWirelessOut(this);
        m_registered = false;
    }
    ClearReceivers();
}

void CInstWirelessOutput::RegisterWithSynth()
{
    if (!m_pSynth || m_registered) return;
    m_pSynth->AddWirelessTransmitter(this);
    m_pSynth->AddWirelessOut(this);
    m_registered = true;
}

void CInstWirelessOutput::L2R_GetWirelessOuts(int id, CPtrArray* list, int)
{
    if (id == m_lastTxId) return;
    m_lastTxId = id;
    if (list) list->Add(this);
}

void CInstWirelessOutput::L2R_ReLink(int id, int)
{
    for (CInstWirelessInput* r : std::vector<CInstWirelessInput*>(m_receivers)) r->GetOutput(0)->L2R_ReLink(id);
}

void CInstWirelessOutput::L2R_TriggerId(int id, int)
{
    for (CInstWirelessInput* r : std::vector<CInstWirelessInput*>(m_receivers)) r->GetOutput(0)->L2R_TriggerId(id);
}

// Through output 0 of every receiver (a copy of the list: a receiver may relink).
#define KV_TO_RECEIVERS(call)                                                  \
    for (CInstWirelessInput* r : std::vector<CInstWirelessInput*>(m_receivers)) \
        if (r->GetOutputCount() > 0) r->GetOutput(0)->call;

void CInstWirelessOutput::L2R_BusTriggerId(CString bus, int id, int) { KV_TO_RECEIVERS(L2R_BusTriggerId(bus, id)) }
void CInstWirelessOutput::L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int)
{
    KV_TO_RECEIVERS(L2R_MidiEvent(id, status, channel, data1, data2))
}
void CInstWirelessOutput::L2R_MidiAllNotesOff(int id, int) { KV_TO_RECEIVERS(L2R_MidiAllNotesOff(id)) }
void CInstWirelessOutput::L2R_GetCompileInsts(int id, CPtrArray* list, int) { KV_TO_RECEIVERS(L2R_GetCompileInsts(id, list)) }
void CInstWirelessOutput::L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list, int)
{
    KV_TO_RECEIVERS(L2R_BusGetCompileInsts(bus, id, list))
}
void CInstWirelessOutput::L2R_GetGuiInsts(int id, CPtrArray* list, int) { KV_TO_RECEIVERS(L2R_GetGuiInsts(id, list)) }
void CInstWirelessOutput::L2R_GetPresetInsts(CPtrArray* list, int) { KV_TO_RECEIVERS(L2R_GetPresetInsts(list)) }
void CInstWirelessOutput::L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, int, CInstBase* item,
                                   CAreaF* viewArea)
{
    KV_TO_RECEIVERS(L2R_Draw(id, g, x, y, scale, item, viewArea))
}
void CInstWirelessOutput::L2R_SetVstParameter(int id, int param, float value, int)
{
    KV_TO_RECEIVERS(L2R_SetVstParameter(id, param, value))
}
void CInstWirelessOutput::L2R_SetNProgs(int n, int) { KV_TO_RECEIVERS(L2R_SetNProgs(n)) }
void CInstWirelessOutput::L2R_SetCurrentProg(int n, int) { KV_TO_RECEIVERS(L2R_SetCurrentProg(n)) }
void CInstWirelessOutput::L2R_SetProgNames(CPresetWriter* writer, int) { KV_TO_RECEIVERS(L2R_SetProgNames(writer)) }
void CInstWirelessOutput::L2R_SaveCurrentProg(int) { KV_TO_RECEIVERS(L2R_SaveCurrentProg()) }
void CInstWirelessOutput::L2R_SetLock(int value, int) { KV_TO_RECEIVERS(L2R_SetLock(value)) }
void CInstWirelessOutput::L2R_Compile(int id, int) { KV_TO_RECEIVERS(L2R_Compile(id)) }
void CInstWirelessOutput::L2R_OffsetChange(int id, int) { KV_TO_RECEIVERS(L2R_OffsetChange(id)) }
void CInstWirelessOutput::L2R_ViewAreaChanged(int id, int) { KV_TO_RECEIVERS(L2R_ViewAreaChanged(id)) }
void CInstWirelessOutput::L2R_RelinkInLinksChanged(int id, int) { KV_TO_RECEIVERS(L2R_RelinkInLinksChanged(id)) }
#undef KV_TO_RECEIVERS

void CInstWirelessOutput::L2R_MouseEvent(int id, CMouseEvent* event, int)
{
    const std::vector<CInstWirelessInput*> receivers(m_receivers);
    for (auto it = receivers.rbegin(); it != receivers.rend(); ++it)
        if ((*it)->GetOutputCount() > 0) (*it)->GetOutput(0)->L2R_MouseEvent(id, event);
}

bool CInstWirelessOutput::L2R_MouseHitTest(int edit, int id, float x, float y, int)
{
    for (CInstWirelessInput* r : std::vector<CInstWirelessInput*>(m_receivers))
        if (r->GetOutputCount() > 0 && r->GetOutput(0)->L2R_MouseHitTest(edit, id, x, y)) return true;
    return false;
}

CRule* CInstWirelessOutput::L2R_GetRule(int id, int)
{
    if (m_receivers.empty() || m_receivers.front()->GetOutputCount() == 0) return nullptr;
    return m_receivers.front()->GetOutput(0)->L2R_GetRule(id);
}

int CInstWirelessOutput::L2R_GetMouseCursor(int id, int, float x, float y)
{
    const std::vector<CInstWirelessInput*> receivers(m_receivers);
    for (auto it = receivers.rbegin(); it != receivers.rend(); ++it) {
        if ((*it)->GetOutputCount() == 0) continue;
        const int cursor = (*it)->GetOutput(0)->L2R_GetMouseCursor(id, x, y);
        if (cursor != -1) return cursor;
    }
    return -1;
}

void CInstWirelessOutput::LinkReceivers()
{
    CInstCustom* home = m_pParent;
    if (home && IsModuleWireless()) home = home->m_pParent;
    if (!home) return;
    CollectWirelessReceivers(home, this);
    for (CInstWirelessInput* r : m_receivers) r->AddTransmitter(this);
    if (InputCode() == kViewCode) {
        std::stable_sort(m_receivers.begin(), m_receivers.end(),
                         [](CInstWirelessInput* a, CInstWirelessInput* b) { return a->m_order < b->m_order; });
        RenumberReceivers();
    }
}

void CInstWirelessOutput::ClearReceivers()
{
    for (CInstWirelessInput* r : m_receivers) r->ClearTransmitters();
    m_receivers.clear();
}

bool CInstWirelessOutput::MatchesReceiver(CInstWirelessInput* receiver)
{
    return receiver && receiver->MatchesChannel(short(InputCode()), m_caption);
}

bool CInstWirelessOutput::IsSameChannel(CInstWirelessOutput* other)
{
    return other && other->InputCode() == InputCode() && SameCaption(other->m_caption, m_caption);
}

bool CInstWirelessOutput::AddReceiver(CInstWirelessInput* receiver)
{
    if (!MatchesReceiver(receiver)) return false;
    m_receivers.push_back(receiver);
    return true;
}

void CInstWirelessOutput::RenumberReceivers()
{
    for (size_t k = 0; k < m_receivers.size(); k++) m_receivers[k]->m_order = short(k);
}

void CInstWirelessOutput::AppendReceiversTo(CPtrArray* list)
{
    for (CInstWirelessInput* r : m_receivers) list->Add(r);
}

// ---- Wireless Input: the requests answered by the transmitters ----

#define KV_FIRST_TRANSMITTER(call, none) \
    return m_transmitters.empty() ? none : m_transmitters.front()->GetInput(0)->call;

CAreaF* CInstWirelessInput::R2L_GetArea(int id, int) { KV_FIRST_TRANSMITTER(R2L_GetArea(id), nullptr) }
CPenHolder* CInstWirelessInput::R2L_GetPen(int id, float zoom, int) { KV_FIRST_TRANSMITTER(R2L_GetPen(id, zoom), nullptr) }
bool CInstWirelessInput::R2L_GetBoolean(int id, int) { KV_FIRST_TRANSMITTER(R2L_GetBoolean(id), false) }
CFontHolder* CInstWirelessInput::R2L_GetFont(int id, float zoom, int) { KV_FIRST_TRANSMITTER(R2L_GetFont(id, zoom), nullptr) }
CKVBitmap* CInstWirelessInput::R2L_GetKVBitmap(int id, int) { KV_FIRST_TRANSMITTER(R2L_GetKVBitmap(id), nullptr) }
CFloatBuffer* CInstWirelessInput::R2L_GetGraph(int id, int) { KV_FIRST_TRANSMITTER(R2L_GetGraph(id), nullptr) }
CAreaF* CInstWirelessInput::R2L_GetViewArea(int id, int) { KV_FIRST_TRANSMITTER(R2L_GetViewArea(id), nullptr) }
#undef KV_FIRST_TRANSMITTER

#define KV_TO_TRANSMITTERS(call) \
    for (CInstWirelessOutput* t : std::vector<CInstWirelessOutput*>(m_transmitters)) t->GetInput(0)->call;

void CInstWirelessInput::R2L_SetCapture(int id, CLink*, int) { KV_TO_TRANSMITTERS(R2L_SetCapture(id)) }
void CInstWirelessInput::R2L_ReleaseCapture(int id, int) { KV_TO_TRANSMITTERS(R2L_ReleaseCapture(id)) }
void CInstWirelessInput::R2L_Redraw(int id, int) { KV_TO_TRANSMITTERS(R2L_Redraw(id)) }
void CInstWirelessInput::R2L_RedrawRegion(int id, Gdiplus::Region* region, int) { KV_TO_TRANSMITTERS(R2L_RedrawRegion(id, region)) }
void CInstWirelessInput::R2L_PresetChange(float value, CInstBase* preset, int) { KV_TO_TRANSMITTERS(R2L_PresetChange(value, preset)) }
#undef KV_TO_TRANSMITTERS

bool CInstWirelessInput::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int)
{
    const float x0 = *x, y0 = *y, w0 = *w, h0 = *h;
    bool answer = false;
    for (CInstWirelessOutput* t : std::vector<CInstWirelessOutput*>(m_transmitters)) {
        *x = x0, *y = y0, *w = w0, *h = h0;
        answer = t->GetInput(0)->R2L_GetWndArea(id, x, y, w, h);
    }
    if (!answer) *x = x0, *y = y0, *w = w0, *h = h0;
    return answer;
}

// ---- the matching search ----

namespace {
CInstWirelessOutput* AsTransmitter(CInstBase* c)
{
    return c && c->IsWirelessOutput() ? dynamic_cast<CInstWirelessOutput*>(c) : nullptr;
}

bool HasMatchingTransmitter(CInstCustom* m, CInstWirelessOutput* tx)
{
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++)
        if (CInstWirelessOutput* t = AsTransmitter(s->GetAt(i)))
            if (t->IsSameChannel(tx)) return true;
    if (m->IsFrontWiringEnabled() && m->m_pFrontWiring->m_pTransmitter->IsSameChannel(tx)) return true;
    if (m->IsPropertiesWiringEnabled() && m->m_pPropsWiring->m_pTransmitter->IsSameChannel(tx)) return true;
    return false;
}

bool HasMatchingModuleTransmitter(CInstCustom* m, CInstWirelessOutput* tx)
{
    CSchematic* s = m->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++)
        if (CInstWirelessOutput* t = AsTransmitter(s->GetAt(i)))
            if (t->IsModuleWireless() && t->IsSameChannel(tx)) return true;
    return false;
}

bool ChildHasMatchingModuleTransmitter(CInstCustom* m, CInstWirelessOutput* tx)
{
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

void CollectWirelessReceivers(CInstCustom* m, CInstWirelessOutput* tx)
{
    bool home;
    if (tx->IsModuleWireless()) {
        if (m == tx->m_pParent) return;
        home = tx->m_pParent && m == tx->m_pParent->m_pParent;
    } else {
        home = m == tx->m_pParent;
    }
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
            tx->AddReceiver(dynamic_cast<CInstWirelessInput*>(c));
        } else if (!blocked && !shadowed) {
            if (c->IsModule()) {
                if (auto* child = dynamic_cast<CInstCustom*>(c)) CollectWirelessReceivers(child, tx);
            } else if (c->IsEmbeddedOpen()) {
                if (CInstCustom* inner = c->GetEmbeddedModule()) CollectWirelessReceivers(inner, tx);
            }
        } else if (shadowed && !blocked && c->IsModule()) {
            auto* child = dynamic_cast<CInstCustom*>(c);
            if (child && HasMatchingModuleTransmitter(child, tx)) CollectWirelessReceivers(child, tx);
        }
    }
}

// ---- Wireless Input ----

CInstWirelessInput::CInstWirelessInput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

// No transmitter may keep a receiver that is gone.
CInstWirelessInput::~CInstWirelessInput()
{
    for (CInstWirelessOutput* t : m_transmitters) Erase(t->m_receivers, this);
    if (m_pSynth)
        for (CInstBase* c : m_pSynth->m_wirelessTransmitters)
            if (auto* t = dynamic_cast<CInstWirelessOutput*>(c)) Erase(t->m_receivers, this);
}

int CInstWirelessInput::OutputCode() const { return GetOutputCount() > 0 ? GetOutput(0)->GetPinType() : 0; }

void CInstWirelessInput::LoadData(CArchive& ar, short version)
{
    BYTE code, state;
    ar >> code >> state;
    CInstBase::SetOutputType(0, CheckedCode(code));
    m_typeState = version < 60 ? BYTE(state != 0) : state;
    m_order = -1;
    if (version >= 58) ar >> m_order;
}

void CInstWirelessInput::SaveData(CArchive& ar)
{
    ar << BYTE(OutputCode()) << m_typeState << m_order;
}

void CInstWirelessInput::OnOutLinksChanged(int out)
{
    CConnOut* o = GetOutput(0);
    if (o->GetPinType() == kTemplateCode) {
        int code = o->L2R_GetInType(NextId());
        if (code != 0 && code != kTemplateCode) CInstBase::SetOutputType(0, code);
    } else if (!(m_typeState & 1) && o->GetLinkCount() == 0) {
        CInstBase::SetOutputType(0, kTemplateCode);
    }
    (void)out;
    if (m_pSynth) m_pSynth->RelinkWirelessAll();
    if (o->GetLinkCount() > 0) o->L2R_TriggerId(NextId());
}

void CInstWirelessInput::SetOutputType(int index, int code)
{
    m_typeState = code != kTemplateCode;
    if (code == kStreamCode) m_typeState = 3;
    if (code == kTemplateCode && index == 0 && GetOutputCount() > 0) {
        int asked = GetOutput(0)->L2R_GetInType(NextId());
        if (asked != 0 && asked != kTemplateCode) code = asked;
    }
    CInstBase::SetOutputType(index, code);
    if (code == kStreamCode && index == 0) GetOutput(0)->L2R_ReLink(NextId());
}

CString* CInstWirelessInput::GetName(CString* result) { return Put(result, "Wireless Input"); }

CString* CInstWirelessInput::GetDescription(CString* result)
{
    return Put(result, "Wireless link input connector. This automatically creates a wireless link between itself "
                       "and matching wirelss outputs above it in the module hierarchy");
}

float CInstWirelessInput::R2L_GetFloat(int id, int)
{
    float sum = 0.0f;
    for (CInstWirelessOutput* t : m_transmitters) sum += t->GetInput(0)->R2L_GetFloat(id);
    return sum;
}

int CInstWirelessInput::R2L_GetInt(int id, int)
{
    int sum = 0;
    for (CInstWirelessOutput* t : m_transmitters) sum += t->GetInput(0)->R2L_GetInt(id);
    return sum;
}

CString* CInstWirelessInput::R2L_GetString(CString* result, int id, int, CInstBase* context)
{
    CString all;
    for (CInstWirelessOutput* t : m_transmitters) {
        CString part;
        t->GetInput(0)->R2L_GetString(&part, id, context);
        all += part;
    }
    *result = all;
    return result;
}

UINT* CInstWirelessInput::R2L_GetColor(int id, int)
{
    return m_transmitters.empty() ? nullptr : m_transmitters.front()->GetInput(0)->R2L_GetColor(id);
}

bool CInstWirelessInput::PassesStreamRequests() const
{
    int code = OutputCode();
    return GetOutputCount() > 0 &&
           (code == 0 || code == 5 || code == 6 || code == 20 || code == 25 || code == 26 || code == 28);
}

void CInstWirelessInput::R2L_AllocateOffsets(int id, int* cursor, int)
{
    if (!PassesStreamRequests() || m_transmitters.empty()) return;
    if (m_transmitters.size() == 1) {
        m_transmitters.front()->GetInput(0)->R2L_AllocateOffsets(id, cursor);
        return;
    }
    if (id == m_allocId) return;
    m_allocId = id;
    m_sumSlot = *cursor;
    *cursor += 16;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_AllocateOffsets(id, cursor);
}

void CInstWirelessInput::R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* position, int)
{
    if (!PassesStreamRequests() || m_transmitters.empty()) return;
    m_transmitters.front()->GetInput(0)->R2L_Compile(id, ctx, stage, code, position);
    if (m_transmitters.size() == 1 || stage < 0 || stage > 3 || m_compileId[stage] == id) return;
    m_compileId[stage] = id;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_Compile(id, ctx, stage, code, position);
    if (stage != 1) return;
    for (size_t k = 0; k < m_transmitters.size(); k++)
        Put32(code, position, 0x0F, k == 0 ? 0x28 : 0x58, 0x85, m_transmitters[k]->GetInput(0)->R2L_GetOffset());
    Put32(code, position, 0x0F, 0x29, 0x85, m_sumSlot);
}

int CInstWirelessInput::R2L_GetOffset(int)
{
    if (!PassesStreamRequests() || m_transmitters.empty()) return 0;
    if (m_transmitters.size() == 1) return m_transmitters.front()->GetInput(0)->R2L_GetOffset();
    return m_sumSlot;
}

void CInstWirelessInput::R2L_InitData(int id, CSoundProcess* process, int lane, int)
{
    if (!PassesStreamRequests() || m_transmitters.empty()) return;
    if (m_transmitters.size() == 1) {
        m_transmitters.front()->GetInput(0)->R2L_InitData(id, process, lane);
        return;
    }
    if (id == m_initDataId && lane == m_initDataLane) return;
    m_initDataId = id;
    m_initDataLane = lane;
    for (CInstWirelessOutput* t : m_transmitters) t->GetInput(0)->R2L_InitData(id, process, lane);
}

bool CInstWirelessInput::AddTransmitter(CInstWirelessOutput* transmitter)
{
    if (!MatchesTransmitter(transmitter)) return false;
    m_transmitters.push_back(transmitter);
    return true;
}

bool CInstWirelessInput::MatchesTransmitter(CInstWirelessOutput* transmitter)
{
    return transmitter && MatchesChannel(short(transmitter->InputCode()), transmitter->m_caption);
}

bool CInstWirelessInput::MatchesChannel(short code, const CString& name)
{
    return code == OutputCode() && SameCaption(name, m_caption);
}

// ---- registration ----

namespace {
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
{
    return new T(synth, parent, symbol, x, y);
}

struct Registrar {
    Registrar()
    {
        RegisterComponentClass(401, &Create<CInstWirelessOutput>);
        RegisterComponentClass(419, &Create<CInstWirelessOutput>);
        RegisterComponentClass(402, &Create<CInstWirelessInput>);
    }
} g_registrar;
}  // namespace
