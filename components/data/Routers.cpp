// Multiplexer and Selector: dynamic connectors, routing of the link protocol by the Index
// input, the stream mode of the compile protocol, records, drawing and registration.
#include "components/data/Routers.h"
#include <algorithm>
#include "catalogue/DrawHelpers.h"
#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "codegen/CodeSpace.h"
#include "engine/Synth.h"
#include "components/data/Registration_p.h"

using namespace kvdata;

// ---------------------------------------------------------------- shared base

CInstDynPinsBase::~CInstDynPinsBase() {
    // The pool owns the connectors taken out of the live arrays, and CObArray frees only its
    // pointer storage, so each one is deleted by hand before the array is emptied.
    for (int i = 0; i < m_pool.GetSize(); i++) delete m_pool.GetAt(i);
    m_pool.RemoveAll();
}

// Keeps a connector's code and its drawn symbol in step. A code outside 0 to 99 is still stored
// but gets no symbol, since the symbol table is indexed only in that range.
void CInstDynPinsBase::SetPinCode(CConnIn* conn, int code) {
    conn->m_code = code;
    conn->m_pPin = code >= 0 && code < 100 ? g_inPinSymbols[code] : nullptr;
}

void CInstDynPinsBase::SetPinCode(CConnOut* conn, int code) {
    conn->m_code = code;
    conn->m_pPin = code >= 0 && code < 100 ? g_outPinSymbols[code] : nullptr;
}

CConnIn* CInstDynPinsBase::MakeInput(CInstBase* owner, int column, int row, int index, int code) {
    auto* conn = new CConnIn(owner, column, row, code);
    SetPinCode(conn, code);
    // The index is kept as one byte, which is why a side may hold at most kMaxPins (256)
    // connectors, numbered 0 to 255.
    conn->m_index = BYTE(index);
    return conn;
}

CConnOut* CInstDynPinsBase::MakeOutput(CInstBase* owner, int column, int row, int index, int code) {
    auto* conn = new CConnOut(owner, column, row, code);
    SetPinCode(conn, code);
    conn->m_index = BYTE(index);
    return conn;
}

void CInstDynPinsBase::Draw(Gdiplus::Graphics* g, float zoom, void*, void*) {
    // DrawContents comes from the concrete component; the label box then goes 1.5 squares above
    // the box's top edge.
    DrawContents(g, m_x * zoom, m_y * zoom, zoom);
    DrawLabelBox(g, 0x80FFFFFF, m_caption, m_x * zoom, (m_y - 1.5f) * zoom, 1.1f * zoom, int(6 * zoom));
}

void CInstDynPinsBase::DrawBody(Gdiplus::Graphics* g, float px, float py, float zoom, float height) {
    // The shadow, shifted by 0.4 of a square, has to be drawn first so that the body covers all
    // but its lower right rim.
    FillRoundRect(g, 0x80808080, px + 0.4f * zoom, py + 0.4f * zoom, 6 * zoom, height * zoom, zoom);
    Gdiplus::SolidBrush body(Gdiplus::Color(0xFF606060));
    FillRoundRectBrush(g, &body, px, py, 6 * zoom, height * zoom, zoom);
}

// Must agree with the height given to DrawBody. With 2 inputs and 5 outputs, max(3, 6, 3) = 6
// gives 2 * 6 + 1 = 13 squares, the same as the Multiplexer's 2 * 5 + 3.
void CInstDynPinsBase::BoundsFor(int* x, int* y, int* w, int* h, float zoom, int least) {
    *x = int((m_x - 1) * zoom);
    *y = int(m_y * zoom);
    *w = int(8 * zoom);
    *h = int((2 * std::max({GetInputCount() + 1, GetOutputCount() + 1, least}) + 1) * zoom);
}

// ---------------------------------------------------------------- router base

namespace {
// Has to equal the type id in the registration row at the end of the file: GetName and
// GetDescription treat every other id as the Selector.
const int kMultiplexer = 149;
const char* const kMuxDescription =
    "Connects the input to a selected output. To add another output, simply link to the bottom connector. You can "
    "add as many outputs as you like.";
const char* const kSelectorDescription =
    "Selects the value at a particular input. To add another input, simply link to the bottom connector. You can "
    "add as many inputs as you like.";

Gdiplus::ARGB LinkColourOf(int typeId) {
    // An id outside 1 to 99, or one without a table entry, falls back to the neutral grey that the
    // routers also use while untyped.
    CConnType* t = typeId > 0 && typeId < 100 ? g_connTypes[typeId] : nullptr;
    if (!t) return 0xC8404040;
    const int* c = t->m_linkColour;
    // Packs four components with the first, alpha, in the top byte: 200, 64, 64, 64 becomes
    // 0xC8404040. Nothing is masked, so each must lie in 0 to 255.
    return Gdiplus::ARGB((unsigned(c[0]) << 24) | (unsigned(c[1]) << 16) | (unsigned(c[2]) << 8) | unsigned(c[3]));
}

// A stored count of channel connectors, or the archive's error for a damaged one.
int CheckedCount(int count, int most) {
    // Throws before the caller creates any connector, so a damaged count can neither run a huge
    // loop nor push a side past its limit.
    if (count < 0 || count > most) AfxThrowArchiveException(CArchiveException::badIndex);
    return count;
}

// A stored pin type code must index the pin-symbol table.
int CheckedCode(int code) {
    if (code < 0 || code >= 100) AfxThrowArchiveException(CArchiveException::badIndex);
    return code;
}

// Builds a seven-byte instruction: three opcode bytes, then the offset as a 32-bit little-endian
// displacement. Offset 0x120 is written as 20 01 00 00.
void Emit(BYTE* code, int* length, BYTE b0, BYTE b1, BYTE b2, int offset) {
    BYTE bytes[7] = {b0, b1, b2};
    for (int k = 0; k < 4; k++) bytes[3 + k] = BYTE(unsigned(offset) >> (8 * k));
    EmitCode(code, length, bytes, 7);
}

// The dynamic-connector steps of both routers, on their pins (outputs of the Multiplexer,
// inputs of the Selector from index first on) and their pool.
template <class Conn>
void RenumberPin(Conn* conn, int index) {
    // Index and row must change together, by the same rule as NewInput and NewOutput: index 3 sits
    // at row 9.
    conn->m_index = BYTE(index);
    conn->m_y = 2 * index + 3;
}

// Brings back pooled connectors that have links again and makes sure a free one lies below the
// last linked one. The bottom pin must exist, so pins may not be empty. The make callback builds
// the connector for a given index, which lets inputs and outputs share the steps.
template <class Conn, class Make>
void GrowPins(CObArray& pins, CObArray& pool, int type, Make make) {
    auto at = [&](int i) { return static_cast<Conn*>(pins.GetAt(i)); };
    auto bottomLinked = [&] { return at(int(pins.GetSize()) - 1)->GetLinkCount() > 0; };
    auto takeFromPool = [&](int code) {
        auto* conn = static_cast<Conn*>(pool.GetAt(0));
        pool.RemoveAt(0);
        RenumberPin(conn, int(pins.GetSize()));
        CInstDynPinsBase::SetPinCode(conn, code);
        pins.Add(conn);
    };
    const int untyped = CInstDynPinsBase::kUntyped, most = CInstDynPinsBase::kMaxPins;
    // With nothing to take back, one new connector is enough: the linked bottom one takes the
    // component's type and an untyped spare goes below it. At 256 connectors no spare is added.
    if (pool.IsEmpty()) {
        if (bottomLinked() && pins.GetSize() < most) {
            CInstDynPinsBase::SetPinCode(at(int(pins.GetSize()) - 1), type);
            pins.Add(make(int(pins.GetSize())));
        }
        return;
    }
    // Looks from the back for the last pooled connector that has a link. All those before it must
    // return too, linked or not, because a connector's index is its position in the array.
    int found = -1;
    for (int i = int(pool.GetSize()) - 1; i >= 0 && found < 0; i--)
        if (static_cast<Conn*>(pool.GetAt(i))->GetLinkCount() > 0) found = i;
    // Taking from the front keeps the index order. With pins 0 to 2 live, 3 to 5 pooled and a link
    // on 4, found is 1, so 3 and 4 return; 4 is then the linked bottom and 5 follows as the
    // untyped spare.
    for (int i = 0; i <= found; i++) takeFromPool(type);
    if (bottomLinked()) {
        if (!pool.IsEmpty())
            takeFromPool(untyped);
        else if (pins.GetSize() < most)
            pins.Add(make(int(pins.GetSize())));
    }
}

// Moves surplus bottom connectors to the pool. The least value must be at least 1, or the look at
// the second-last pin would run off the array.
template <class Conn>
void TrimPins(CObArray& pins, CObArray& pool, int least) {
    auto at = [&](int i) { return static_cast<Conn*>(pins.GetAt(i)); };
    // Removes the last pin only while the one above it is unlinked too, so one spare survives.
    // With four pins and a link on pin 0 alone, pins 3 and 2 go and pins 0 and 1 stay.
    for (int n = int(pins.GetSize()); n > least && at(n - 1)->GetLinkCount() == 0 && at(n - 2)->GetLinkCount() == 0;
         n--) {
        CObject* last = pins.GetAt(n - 1);
        pins.RemoveAt(n - 1);
        // Pins leave from the bottom up, so inserting at the front leaves the pool in rising index
        // order, which GrowPins relies on.
        pool.InsertAt(0, last);
    }
    // ApplyType also types the spare, so the bottom pin is set back here to accept any type.
    CInstDynPinsBase::SetPinCode(at(int(pins.GetSize()) - 1), CInstDynPinsBase::kUntyped);
}
}  // namespace

CString* CInstRouterBase::GetName(CString* result) {
    *result = GetTypeId() == kMultiplexer ? "Multiplexer" : "Selector";
    return result;
}

CString* CInstRouterBase::GetDescription(CString* result) {
    *result = GetTypeId() == kMultiplexer ? kMuxDescription : kSelectorDescription;
    return result;
}

// The first real type wins: later candidates are refused until the component is untyped again.
// Codes 0 and kUntyped both count as no type.
bool CInstRouterBase::Adopt(int candidate) {
    if (m_type != kUntyped || candidate == kUntyped || candidate == 0) return false;
    m_type = candidate;
    return true;
}

// Requests put to the routed input; without one, the empty answer.
#define KV_ROUTE_ASK(ret, name, params, args, route, none)         \
    ret CInstRouterBase::name params {                               \
        CConnIn* in = route(out);                                    \
        return in ? in->name args : none;                            \
    }
// The macro body uses a parameter called out, so each list must name the output that way. It is
// dropped on the way on, as the input connector needs no output index. Callers have to expect null
// for the pointer kinds.
KV_ROUTE_ASK(float, R2L_GetFloat, (int id, int out), (id), Routed, 0.0f)
KV_ROUTE_ASK(int, R2L_GetInt, (int id, int out), (id), Routed, 0)
KV_ROUTE_ASK(bool, R2L_GetBoolean, (int id, int out), (id), Routed, false)
KV_ROUTE_ASK(CAreaF*, R2L_GetArea, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(UINT*, R2L_GetColor, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CPenHolder*, R2L_GetPen, (int id, float zoom, int out), (id, zoom), Routed, nullptr)
KV_ROUTE_ASK(CPointArray*, R2L_GetPointArray, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CFontHolder*, R2L_GetFont, (int id, float zoom, int out), (id, zoom), Routed, nullptr)
KV_ROUTE_ASK(CKVBitmap*, R2L_GetKVBitmap, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CStringFormatHolder*, R2L_GetStringFormat, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CFloatBuffer*, R2L_GetGraph, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CBitmapVector*, R2L_GetBitmapArray, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(Gdiplus::Bitmap*, R2L_GetBitmap, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CStringArray*, R2L_GetStringArray, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CIntVector*, R2L_GetIntArray, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CMemValue*, R2L_GetMem, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CMemArray*, R2L_GetMemArray, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CFloatVector*, R2L_GetFloatArray, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(CAreaF*, R2L_GetViewArea, (int id, int out), (id), Routed, nullptr)
KV_ROUTE_ASK(float, R2L_BusGetFloat, (CString bus, int id, int out), (bus, id), Routed, 0.0f)
KV_ROUTE_ASK(int, R2L_BusGetInt, (CString bus, int id, int out), (bus, id), Routed, 0)
KV_ROUTE_ASK(CAreaF*, R2L_BusGetArea, (CString bus, int id, int out), (bus, id), Routed, nullptr)
KV_ROUTE_ASK(UINT*, R2L_BusGetColor, (CString bus, int id, int out), (bus, id), Routed, nullptr)
KV_ROUTE_ASK(CPenHolder*, R2L_BusGetPen, (CString bus, int id, float zoom, int out), (bus, id, zoom), Routed,
             nullptr)
KV_ROUTE_ASK(CFloatVector*, R2L_BusGetFloatArray, (CString bus, int id, int out), (bus, id), Routed, nullptr)
KV_ROUTE_ASK(CStringArray*, R2L_BusGetStringArray, (CString bus, int id, int out), (bus, id), Routed, nullptr)
KV_ROUTE_ASK(bool, R2L_GetWndArea, (int id, float* x, float* y, float* w, float* h, int out), (id, x, y, w, h),
             Routed, false)
KV_ROUTE_ASK(int, R2L_BusGetOffset, (CString bus, int out), (bus), RoutedAny, 0)
#undef KV_ROUTE_ASK

CString* CInstRouterBase::R2L_GetString(CString* result, int id, int out, CInstBase* context) {
    if (CConnIn* in = Routed(out)) return in->R2L_GetString(result, id, context);
    // The caller's string may hold older text, so it is cleared when no input is routed.
    result->Empty();
    return result;
}

CString* CInstRouterBase::R2L_BusGetString(CString* result, CString bus, int id, int out) {
    if (CConnIn* in = Routed(out)) return in->R2L_BusGetString(result, bus, id);
    result->Empty();
    return result;
}

#define KV_ROUTE_PASS(name, params, args, route) \
    void CInstRouterBase::name params {           \
        if (CConnIn* in = route(out)) in->name args; \
    }
// Without a route the call is dropped. In the Multiplexer a redraw from an unselected output stops
// here, while ReleaseCapture passes from any output, so a capture taken before the Index moved can
// still be released.
KV_ROUTE_PASS(R2L_Redraw, (int id, int out), (id), Routed)
KV_ROUTE_PASS(R2L_RedrawRegion, (int id, Gdiplus::Region* region, int out), (id, region), Routed)
KV_ROUTE_PASS(R2L_PresetChange, (float value, CInstBase* preset, int out), (value, preset), Routed)
KV_ROUTE_PASS(R2L_ReleaseCapture, (int id, int out), (id), RoutedAny)
KV_ROUTE_PASS(R2L_BusCompile, (CString bus, int id, void* ctx, int stage, BYTE* code, int* length, int out),
              (bus, id, ctx, stage, code, length), RoutedAny)
#undef KV_ROUTE_PASS

void CInstRouterBase::R2L_SetCapture(int id, CLink*, int out) {
    if (CConnIn* in = Routed(out)) in->R2L_SetCapture(id);
}

// The flag matters to the Selector: bus notifications pass from any input, MIDI events and drawing
// only from the chosen one. The Multiplexer ignores it and uses the selected output.
void CInstRouterBase::L2R_BusTriggerId(CString bus, int id, int in) {
    if (CConnOut* out = Forward(in, true)) out->L2R_BusTriggerId(bus, id);
}
void CInstRouterBase::L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list, int in) {
    if (CConnOut* out = Forward(in, true)) out->L2R_BusGetCompileInsts(bus, id, list);
}
void CInstRouterBase::L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) {
    if (CConnOut* out = Forward(in, false)) out->L2R_MidiEvent(id, status, channel, data1, data2);
}
void CInstRouterBase::L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, int in,
                               CInstBase* comp, CAreaF* clip) {
    if (CConnOut* out = Forward(in, false)) out->L2R_Draw(id, g, x, y, scale, comp, clip);
}

// ---------------------------------------------------------------- Multiplexer

int CInstMultiplexer::GetSelected() {
    int index = InInt(this, 0, NextId());
    // The bottom spare cannot be selected. With 4 outputs, Index 9 gives 2 and Index -1 gives 0.
    // The lower bound is applied last, so a lone output still yields 0 rather than -1.
    return std::max(std::min(index, GetOutputCount() - 2), 0);
}

CConnOut* CInstMultiplexer::SelectedOutput() {
    int s = GetSelected();
    return s < GetOutputCount() ? GetOutput(s) : nullptr;
}

// Types the bottom spare as well; callers set that one back to untyped afterwards, through
// TrimConnectors or directly.
void CInstMultiplexer::ApplyType() {
    for (int k = 0; k < GetOutputCount(); k++) SetPinCode(GetOutput(k), m_type);
    SetPinCode(Source(), m_type);
}

void CInstMultiplexer::GrowConnectors() {
    GrowPins<CConnOut>(m_outputs, m_pool, m_type, [this](int index) { return NewOutput(index, kUntyped); });
}

// One output always stays. The Selector keeps two inputs, as its first is the Index.
void CInstMultiplexer::TrimConnectors() { TrimPins<CConnOut>(m_outputs, m_pool, 1); }

void CInstMultiplexer::RevertIfEmpty() {
    // Only a component already trimmed to its single output and without data links forgets its
    // type, so this has to run after TrimConnectors.
    if (GetOutputCount() != 1 || Source()->GetLinkCount() > 0 || GetOutput(0)->GetLinkCount() > 0) return;
    m_type = kUntyped;
    ApplyType();
}

// Creates outputs on demand up to the asked index plus a spare below it: index 4 with 2 outputs
// grows to 6. Index 255 gives null because no spare would fit under it.
CConnOut* CInstMultiplexer::GetOutConnAt(short index) {
    if (index < 0) AfxThrowInvalidArgException();
    if (index >= kMaxPins - 1) return nullptr;
    while (index >= GetOutputCount() - 1) m_outputs.Add(NewOutput(GetOutputCount(), m_type));
    return GetOutput(index);
}

void CInstMultiplexer::OnInLinksChanged(int) {
    // The type has to be adopted before growing, since GrowConnectors stamps it on the pins it
    // adds or brings back.
    if (Adopt(Source()->GetLinkedOutType())) ApplyType();
    GrowConnectors();
    TrimConnectors();
    RevertIfEmpty();
    SetPinCode(GetOutput(GetOutputCount() - 1), kUntyped);
}

void CInstMultiplexer::OnOutLinksChanged(int out) {
    int k = ConnIndex(out);
    // Asks the consumer linked to the changed output for its type. An index outside the array
    // yields kUntyped, which Adopt refuses.
    Adopt(k >= 0 && k < GetOutputCount() ? GetOutput(k)->L2R_GetInType(NextId()) : kUntyped);
    ApplyType();
    GrowConnectors();
    TrimConnectors();
    RevertIfEmpty();
}

// Stores one less than the number of outputs, because loading adds to those present: 5 outputs
// store 4, and loading onto a single output ends at 5 again.
void CInstMultiplexer::SaveData(CArchive& ar) { ar << int(GetOutputCount() - 1) << int(m_type); }

void CInstMultiplexer::LoadData(CArchive& ar, short) {
    int count, type;
    ar >> count >> type;
    // The limit is the room left on this side, so existing and loaded outputs together stay within
    // 256.
    CheckedCount(count, kMaxPins - GetOutputCount());
    CheckedCode(type);
    for (int i = 0; i < count; i++) m_outputs.Add(NewOutput(GetOutputCount(), type ? type : kUntyped));
    // A stored type of 0 is read as untyped.
    m_type = type ? type : kUntyped;
    ApplyType();
    SetPinCode(GetOutput(GetOutputCount() - 1), kUntyped);
}

void CInstMultiplexer::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    int n = GetOutputCount();
    // The floor of 7 squares leaves room for the two inputs when there are few outputs, and
    // matches GetBounds.
    DrawBody(g, px, py, zoom, float(std::max(2 * n + 3, 7)));
    // Reading the Index needs the synth; without one the route is drawn to output 0.
    int s = m_pSynth ? GetSelected() : 0;
    // The route takes the colour of the data type: input 1's, else the first typed output's.
    Gdiplus::ARGB colour = 0xC8404040;
    if (Source()->m_code != kUntyped) {
        colour = LinkColourOf(InputCodeToType(Source()->m_code));
    } else {
        for (int k = 0; k < n; k++)
            if (GetOutput(k)->m_code != kUntyped) {
                colour = LinkColourOf(OutputCodeToType(GetOutput(k)->m_code));
                break;
            }
    }
    Gdiplus::Pen pen(Gdiplus::Color(colour), 0.4f * zoom);
    // Runs from input 1 at row 5 to the selected output at row 2s + 3, so output 2 is met at row
    // 7.
    g->DrawLine(&pen, px, py + 5 * zoom, px + 6 * zoom, py + (2 * s + 3) * zoom);
    DrawConnectors(g, zoom);
    if (m_pSymbol) m_pSymbol->Draw(g, zoom, int(px / zoom), int(py / zoom), m_caption, 0.0);
}

// A trigger from either input reaches the selected output; only one from the Index goes on to the
// steps below.
void CInstMultiplexer::L2R_TriggerId(int id, int in) {
    if (CConnOut* out = SelectedOutput()) out->L2R_TriggerId(id);
    if (!m_pSynth || ConnIndex(in) != 0) return;
    // In stream mode the consumer reads the source's slot directly, so a new route changes the
    // compiled code and not just a value.
    if (IsStream()) m_pSynth->Recompile(0);
    if (m_pSynth->m_pCurrentModule == m_pParent) m_pSynth->RequestRedraw(this, 0, nullptr, 1);
}

void CInstMultiplexer::R2L_SetInOutType(int id, int code, int) { Source()->R2L_SetInOutType(id, code); }

// Bus requests for allocation, voices and compile pass from any output to input 1.
void CInstMultiplexer::R2L_BusAllocateOffsets(CString bus, int id, int* cursor, int) {
    Source()->R2L_BusAllocateOffsets(bus, id, cursor);
}
void CInstMultiplexer::R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane, int) {
    Source()->R2L_BusInitData(bus, id, process, lane);
}
void CInstMultiplexer::R2L_BusInitSound(CString bus, int id, CVoiceSection* list, int) {
    Source()->R2L_BusInitSound(bus, id, list);
}

// View notifications go on from the selected output.
#define KV_MUX_NOTIFY(name, params, args)                   \
    void CInstMultiplexer::name params {                    \
        if (CConnOut* selected = SelectedOutput()) selected->name args; \
    }
KV_MUX_NOTIFY(L2R_GetGuiInsts, (int id, CPtrArray* list, int), (id, list))
KV_MUX_NOTIFY(L2R_MouseEvent, (int id, CMouseEvent* event, int), (id, event))
KV_MUX_NOTIFY(L2R_GetWirelessOuts, (int id, CPtrArray* list, int), (id, list))
KV_MUX_NOTIFY(L2R_ViewAreaChanged, (int id, int), (id))
#undef KV_MUX_NOTIFY

bool CInstMultiplexer::L2R_MouseHitTest(int value, int id, float x, float y, int) {
    CConnOut* selected = SelectedOutput();
    return selected && selected->L2R_MouseHitTest(value, id, x, y);
}

// ---- stream mode ----

void CInstMultiplexer::R2L_AllocateOffsets(int id, int* cursor, int out) {
    // The selection is tested before the id is remembered. Otherwise a request from an unselected
    // output would use up the id, and the selected output's request in the same pass would be
    // dropped.
    if (m_type == 39 || !IsStream() || !IsSelected(out) || id == m_allocId) return;
    m_allocId = id;
    Source()->R2L_AllocateOffsets(id, cursor);
}

void CInstMultiplexer::R2L_InitSound(int id, CVoiceSection* list, int out) {
    if (!IsStream() || !IsSelected(out) || id == m_initId) return;
    m_initId = id;
    // R2L_InitData shares m_initId, so the lane is reset to let it through. After InitSound with
    // id 7, InitData for id 7 passes once for lane 0 and again for lane 1.
    m_initLane = -1;
    Source()->R2L_InitSound(id, list);
}

void CInstMultiplexer::R2L_InitData(int id, CSoundProcess* process, int lane, int out) {
    if (!IsStream() || !IsSelected(out) || (id == m_initId && lane == m_initLane)) return;
    m_initId = id;
    m_initLane = lane;
    Source()->R2L_InitData(id, process, lane);
}

void CInstMultiplexer::R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length, int out) {
    // The stage indexes m_compileId, so its range is tested first. Each stage has its own memory,
    // and one id can therefore pass once in each of the four.
    if (!IsStream() || !IsSelected(out) || stage < 0 || stage > 3 || id == m_compileId[stage]) return;
    m_compileId[stage] = id;
    Source()->R2L_Compile(id, ctx, stage, code, length);
}

int CInstMultiplexer::R2L_GetOffset(int out) {
    // The Multiplexer has no slot of its own: the selected output answers with the source's
    // offset, the others with 0.
    return IsStream() && IsSelected(out) ? Source()->R2L_GetOffset() : 0;
}

void CInstMultiplexer::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    if (!IsStream() || id == m_compileInstsId) return;
    m_compileInstsId = id;
    if (CConnOut* selected = SelectedOutput()) selected->L2R_GetCompileInsts(id, list);
}

void CInstMultiplexer::L2R_Compile(int id, int) {
    if (!IsStream()) return;
    if (CConnOut* selected = SelectedOutput()) selected->L2R_Compile(id);
}

// ---------------------------------------------------------------- Selector

int CInstSelector::GetSelected() {
    int index = InInt(this, 0, NextId());
    // Three is taken off for the Index input, the spare and counting from zero. With 5 inputs the
    // highest result is 2, which Chosen turns into input 3.
    return std::max(std::min(index, GetInputCount() - 3), 0);
}

void CInstSelector::ApplyType() {
    // Starts at 1 because input 0 is the Index, whose pin code must not follow the data type.
    for (int k = 1; k < GetInputCount(); k++) SetPinCode(GetInput(k), m_type);
    SetPinCode(GetOutput(0), m_type);
}

void CInstSelector::GrowConnectors() {
    GrowPins<CConnIn>(m_inputs, m_pool, m_type, [this](int index) { return NewInput(index, kUntyped); });
}

// A minimum of 2 keeps the Index and one data input, and means the trimming loop never looks at
// the Index's own links.
void CInstSelector::TrimConnectors() { TrimPins<CConnIn>(m_inputs, m_pool, 2); }

void CInstSelector::RevertIfEmpty() {
    if (GetInputCount() != 2 || GetInput(1)->GetLinkCount() > 0 || GetOutput(0)->GetLinkCount() > 0) return;
    m_type = kUntyped;
    ApplyType();
}

CConnIn* CInstSelector::GetInConnAt(short index) {
    if (index < 0) AfxThrowInvalidArgException();
    if (index >= kMaxPins - 1) return nullptr;
    while (index >= GetInputCount() - 1) m_inputs.Add(NewInput(GetInputCount(), m_type));
    return GetInput(index);
}

void CInstSelector::OnInLinksChanged(int in) {
    int k = ConnIndex(in);
    Adopt(k >= 0 && k < GetInputCount() ? GetInput(k)->GetLinkedOutType() : kUntyped);
    // Runs even when no type was adopted, so a spare that has just been linked takes the existing
    // type before a new spare is added.
    ApplyType();
    GrowConnectors();
    TrimConnectors();
    RevertIfEmpty();
}

void CInstSelector::OnOutLinksChanged(int) {
    if (Adopt(GetOutput(0)->L2R_GetInType(NextId()))) ApplyType();
    RevertIfEmpty();
    // A change at the output leaves the number of inputs alone, so there is no growing or
    // trimming, and the spare that ApplyType typed is reset here.
    SetPinCode(GetInput(GetInputCount() - 1), kUntyped);
}

// Leaves out the Index and one data input: 5 inputs store 3, which loading adds to the 2 it finds.
void CInstSelector::SaveData(CArchive& ar) { ar << int(GetInputCount() - 2) << int(m_type); }

void CInstSelector::LoadData(CArchive& ar, short) {
    int count, type;
    ar >> count >> type;
    CheckedCount(count, kMaxPins - GetInputCount());
    CheckedCode(type);
    for (int i = 0; i < count; i++) m_inputs.Add(NewInput(GetInputCount(), kUntyped));
    m_type = type ? type : kUntyped;
    ApplyType();
    SetPinCode(GetInput(GetInputCount() - 1), kUntyped);
}

void CInstSelector::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    int n = GetInputCount();
    DrawBody(g, px, py, zoom, float(2 * n + 3));
    int s = m_pSynth ? GetSelected() : 0;
    Gdiplus::ARGB colour = 0xC8404040;
    if (GetOutput(0)->m_code != kUntyped) {
        colour = LinkColourOf(OutputCodeToType(GetOutput(0)->m_code));
    } else {
        for (int k = 1; k < n; k++)
            if (GetInput(k)->m_code != kUntyped) {
                colour = LinkColourOf(InputCodeToType(GetInput(k)->m_code));
                break;
            }
    }
    Gdiplus::Pen pen(Gdiplus::Color(colour), 0.4f * zoom);
    // Data input s + 1 lies at row 2s + 5 and the output at row 3, so selection 1 draws from row 7
    // up to row 3.
    g->DrawLine(&pen, px, py + (2 * s + 5) * zoom, px + 6 * zoom, py + 3 * zoom);
    DrawConnectors(g, zoom);
    if (m_pSymbol) m_pSymbol->Draw(g, zoom, int(px / zoom), int(py / zoom), m_caption, 0.0);
}

void CInstSelector::L2R_TriggerId(int id, int in) {
    int k = ConnIndex(in);
    int selected = GetSelected();
    if (k == 0) {
        // Compares the clamped selection. With 5 inputs, an Index going from 2 to 7 still selects
        // 2, and nothing is sent on. The starting value of -2 lets the first Index trigger pass.
        if (selected == m_lastSelected) return;
        m_lastSelected = selected;
    }
    // Triggers from data inputs that are not chosen stop here. An Index trigger never matches, as
    // selected + 1 is at least 1.
    if (k == selected + 1) GetOutput(0)->L2R_TriggerId(id);
    if (k != 0 || !m_pSynth) return;
    // Slots must have been allocated first, because the copy code needs m_ownOffset and the
    // inputs' offsets. All inputs hold slots, so a switch needs only new code from the consumers,
    // not a new allocation.
    if (m_allocated && !m_pSynth->m_busy && IsStream()) {
        GetOutput(0)->L2R_OffsetChange(NextId());
        GetOutput(0)->L2R_Compile(NextId());
    }
    if (m_pSynth->m_pCurrentModule == m_pParent) m_pSynth->RequestRedraw(this, 0, nullptr, 1);
    // The value behind the output has changed with the route, so consumers are triggered under a
    // fresh id.
    GetOutput(0)->L2R_TriggerId(NextId());
}

void CInstSelector::R2L_SetInOutType(int id, int code, int) {
    // One id is handled once, so a request arriving again by another path does not run through the
    // inputs twice.
    if (id == m_setTypeId) return;
    m_setTypeId = id;
    // Unlike Adopt, this replaces a type that is already set.
    m_type = code;
    SetPinCode(GetOutput(0), code);
    // Stops before the bottom spare, which stays untyped and has nothing to pass the type to.
    for (int k = 1; k < GetInputCount() - 1; k++) {
        SetPinCode(GetInput(k), code);
        GetInput(k)->R2L_SetInOutType(id, code);
    }
}

// Bus allocation and voice passes reach every data input.
void CInstSelector::R2L_BusAllocateOffsets(CString bus, int id, int* cursor, int) {
    for (int k = 1; k < GetInputCount(); k++) GetInput(k)->R2L_BusAllocateOffsets(bus, id, cursor);
}
void CInstSelector::R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane, int) {
    for (int k = 1; k < GetInputCount(); k++) GetInput(k)->R2L_BusInitData(bus, id, process, lane);
}
void CInstSelector::R2L_BusInitSound(CString bus, int id, CVoiceSection* list, int) {
    for (int k = 1; k < GetInputCount(); k++) GetInput(k)->R2L_BusInitSound(bus, id, list);
}


// ---- stream mode ----

void CInstSelector::R2L_AllocateOffsets(int id, int* cursor, int) {
    if (!IsStream() || id == m_allocId) return;
    m_allocId = id;
    // Takes its own 16 bytes, one xmm register, before the inputs take theirs: a cursor at 64
    // gives own slot 64 and the inputs start at 80.
    m_ownOffset = *cursor;
    *cursor += 16;
    for (int k = 1; k < GetInputCount(); k++) GetInput(k)->R2L_AllocateOffsets(id, cursor);
    m_allocated = true;
}

// Consumers see the same offset whichever input is chosen; only the code that fills the slot
// differs.
int CInstSelector::R2L_GetOffset(int) { return IsStream() ? m_ownOffset : 0; }

void CInstSelector::R2L_InitSound(int id, CVoiceSection* list, int) {
    if (!IsStream() || id == m_initId) return;
    m_initId = id;
    // As in the Multiplexer, clearing the lane lets R2L_InitData run under the same id. All data
    // inputs are prepared, not just the chosen one, so that the Index can move later.
    m_initLane = -1;
    for (int k = 1; k < GetInputCount(); k++) GetInput(k)->R2L_InitSound(id, list);
}

void CInstSelector::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (!IsStream() || (id == m_initId && lane == m_initLane)) return;
    m_initId = id;
    m_initLane = lane;
    for (int k = 1; k < GetInputCount(); k++) GetInput(k)->R2L_InitData(id, process, lane);
}

void CInstSelector::R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length, int) {
    if (!IsStream() || stage < 0 || stage > 3 || id == m_compileId[stage]) return;
    m_compileId[stage] = id;
    CConnIn* chosen = Chosen();
    // The chosen input's code has to come first, since the copy below reads the slot that it
    // fills. The other inputs are not compiled through this component.
    chosen->R2L_Compile(id, ctx, stage, code, length);
    if (stage != 1) return;
    // movaps xmm0, [ebp + chosen slot]; movaps [ebp + own slot], xmm0
    Emit(code, length, 0x0F, 0x28, 0x85, chosen->R2L_GetOffset());
    // The byte 0x85 encodes xmm0 with [ebp + 32-bit displacement]. The instruction movaps faults
    // on an address that is not a multiple of 16, so both slots must keep that alignment.
    Emit(code, length, 0x0F, 0x29, 0x85, m_ownOffset);
}

void CInstSelector::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    if (!IsStream() || id == m_compileInstsId) return;
    m_compileInstsId = id;
    GetOutput(0)->L2R_GetCompileInsts(id, list);
}

void CInstSelector::L2R_Compile(int id, int in) {
    // Only the chosen input's notice matters, and one id is passed on once. The offset change goes
    // out before the compile notice, as in L2R_TriggerId.
    if (!IsStream() || !IsChosen(in) || id == m_lastCompileNoteId) return;
    m_lastCompileNoteId = id;
    GetOutput(0)->L2R_OffsetChange(id);
    GetOutput(0)->L2R_Compile(id);
}

// ---- registration ----

// Registers once; runs before main wherever this object is linked in.
void RegisterRouterComponents() {
    // A function-local static is initialised on the first call only, so an explicit call after the
    // start-up one registers nothing again.
    static const bool once =
        (RegisterComponentClasses({{149, MakeComponent<CInstMultiplexer>}, {137, MakeComponent<CInstSelector>}}), true);
    (void)once;
}
namespace {
// Initialising this constant makes the call at program start; its value is not used.
const bool g_registered = (RegisterRouterComponents(), true);
}
