// Bus Create and Bus Extract: channel lists and their connectors, the translation between
// plain and bus requests, records, drawing and registration.
#include "components/data/Buses.h"
#include <algorithm>
#include "catalogue/DrawHelpers.h"
#include "catalogue/Symbol.h"
#include "platform/gdiplus/gdiplus.h"
#include "engine/SupportRecords.h"
#include "components/data/Registration_p.h"
#include "platform/gdiplus/textcodec.h"

using namespace kvdata;

// Bundles several named channels into one link and takes them apart again. A comma separated text
// at input 0 sets the names in m_names; connectors are then added, parked in m_pool or taken back
// from it, and renamed, in the order read, grow, trim, name. A value request at an Extract output
// becomes a bus request carrying the channel name, which Create answers from its input of that
// name. Triggers and compile notifications travel the other way: Create sends them out with the
// name, and Extract passes them to its outputs listing it. Whether the channels are inputs or
// outputs is the main difference the shared base class has to bridge.
const char* const CInstBusBase::kNotApplicable = "*not applicable";

namespace {
// The same id as in the registration at the end; any other id gets the Bus Extract texts.
const short kBusCreate = 134;

bool SameName(const CString& a, const CString& b) { return a.str() == b.str(); }
}  // namespace

// ---------------------------------------------------------------- channel list

CString* CInstBusBase::GetName(CString* result) {
    *result = GetTypeId() == kBusCreate ? "Bus Create" : "Bus Extract";
    return result;
}

CString* CInstBusBase::GetDescription(CString* result) {
    *result = GetTypeId() == kBusCreate
                  ? "Allows you to combine several channels of data into just one. This can greatly simplify a "
                    "schematic as data can be passed in just a single bus link.\nThe channels are defined by a comma "
                    "separated string which provides a name for each channel. You can extract data from a bus using "
                    "the Bus Extract component"
                  : "Allows you to extract data from a bus. A comma separated input string determines which channels "
                    "you extract from the bus and in what order";
    return result;
}

// Input 0 of Bus Create takes the names and is no channel, so 4 inputs mean 3 channels. On Bus
// Extract every output is one.
int CInstBusBase::GetChannelCount() const {
    return ChannelsAreInputs() ? GetInputCount() - 1 : GetOutputCount();
}

CString CInstBusBase::ChannelName(int channel) const {
    // Channels kept alive by links can outnumber the names; such a channel gets an empty name
    // here.
    return channel >= 0 && channel < m_names.GetSize() ? m_names.GetAt(channel) : CString();
}

// Channel 0 is input 1 on Bus Create and output 0 on Bus Extract. The number is not checked, so
// callers stay below GetChannelCount().
CObject* CInstBusBase::Channel(int channel) const {
    return ChannelsAreInputs() ? m_inputs.GetAt(channel + 1) : m_outputs.GetAt(channel);
}

// The casts here and in the next helpers are unchecked. They hold because the channels and the
// pool of one component are all of the kind ChannelsAreInputs() tells.
int CInstBusBase::LinkCount(CObject* conn) const {
    return ChannelsAreInputs() ? static_cast<CConnIn*>(conn)->GetLinkCount()
                               : static_cast<CConnOut*>(conn)->GetLinkCount();
}

int CInstBusBase::LinkedType(CObject* conn) {
    int code = ChannelsAreInputs() ? static_cast<CConnIn*>(conn)->GetLinkedOutType()
                                   : static_cast<CConnOut*>(conn)->L2R_GetInType(NextId());
    // A type code of 0 from the other end is turned into kUntyped, the code that new channels
    // start with.
    return code == 0 ? kUntyped : code;
}

void CInstBusBase::SetCode(CObject* conn, int code) const {
    if (ChannelsAreInputs())
        SetPinCode(static_cast<CConnIn*>(conn), code);
    else
        SetPinCode(static_cast<CConnOut*>(conn), code);
}

void CInstBusBase::SetName(CObject* conn, const CString& name) const {
    if (ChannelsAreInputs())
        static_cast<CConnIn*>(conn)->m_sName = name;
    else
        static_cast<CConnOut*>(conn)->m_sName = name;
}

// The index counts every connector on that side, including the names input of Bus Create. The
// height follows from it: index 0 lies at 3, index 1 at 5, index 2 at 7.
void CInstBusBase::Renumber(CObject* conn, int index) const {
    if (ChannelsAreInputs()) {
        static_cast<CConnIn*>(conn)->m_index = BYTE(index);
        static_cast<CConnIn*>(conn)->m_y = 2 * index + 3;
    } else {
        static_cast<CConnOut*>(conn)->m_index = BYTE(index);
        static_cast<CConnOut*>(conn)->m_y = 2 * index + 3;
    }
}

void CInstBusBase::AppendChannel(CObject* conn) {
    CObArray& pins = ChannelsAreInputs() ? m_inputs : m_outputs;
    // Numbering comes before Add, while the size of the list is still the index the connector will
    // get.
    Renumber(conn, int(pins.GetSize()));
    pins.Add(conn);
}

// Needs a non-empty list. The caller hands the connector to the pool, so it is neither deleted nor
// lost.
CObject* CInstBusBase::RemoveLastChannel() {
    CObArray& pins = ChannelsAreInputs() ? m_inputs : m_outputs;
    CObject* last = pins.GetAt(pins.GetSize() - 1);
    pins.RemoveAt(pins.GetSize() - 1);
    return last;
}

// The new connector is not yet in any list; the caller has to append it.
CObject* CInstBusBase::NewChannel(int index) {
    if (ChannelsAreInputs()) return NewInput(index, kUntyped);
    return NewOutput(index, kUntyped);
}

bool CInstBusBase::ReadChannelNames() {
    // Cleared first, so an empty text leaves no names at all instead of the old ones.
    m_names.RemoveAll();
    CString text = InString(this, 0, NextId());
    if (text.IsEmpty()) return false;
    ParseCommaList(text, m_names, ",");
    return true;
}

void CInstBusBase::GrowChannels() {
    // The limit covers all connectors on the side, so the ones before the first channel are taken
    // off it.
    const int most = kMaxPins - FirstChannel();
    // Finds the last pooled connector that has a link. It and all those before it return to the
    // component, because a linked connector must be a real channel and the order must hold. With
    // A, B, C pooled and just B linked, A and B return and C stays.
    int found = -1;
    for (int i = int(m_pool.GetSize()) - 1; i >= 0 && found < 0; i--)
        if (LinkCount(m_pool.GetAt(i)) > 0) found = i;
    for (int i = 0; i <= found; i++) {
        CObject* conn = m_pool.GetAt(0);
        m_pool.RemoveAt(0);
        AppendChannel(conn);
        SetCode(conn, LinkedType(conn));
    }
    // Names still without a connector take the parked ones first, so new connectors are made only
    // once the pool is empty.
    while (GetChannelCount() < m_names.GetSize() && !m_pool.IsEmpty()) {
        CObject* conn = m_pool.GetAt(0);
        m_pool.RemoveAt(0);
        AppendChannel(conn);
        SetCode(conn, kUntyped);
    }
    while (GetChannelCount() < m_names.GetSize() && GetChannelCount() < most)
        AppendChannel(NewChannel(GetChannelCount() + FirstChannel()));
}

void CInstBusBase::TrimChannels() {
    // Stops at the first linked channel from the end. With 1 name and 4 channels of which the
    // third is linked, the fourth goes and three remain, the unlinked second among them. Inserting
    // at the front keeps the pool in channel order, so GrowChannels brings the connectors back as
    // they were.
    while (GetChannelCount() > m_names.GetSize() && LinkCount(Channel(GetChannelCount() - 1)) == 0)
        m_pool.InsertAt(0, RemoveLastChannel());
}

// Runs after growing and trimming, since it labels the final list. Channels beyond the names,
// still there because of links, get the marker name and lose their type.
void CInstBusBase::NameChannels() {
    for (int i = 0; i < GetChannelCount(); i++) {
        CObject* conn = Channel(i);
        if (i < m_names.GetSize()) {
            SetName(conn, m_names.GetAt(i));
            SetCode(conn, LinkedType(conn));
        } else {
            SetName(conn, kNotApplicable);
            SetCode(conn, kUntyped);
        }
    }
}

void CInstBusBase::RereadChannels() {
    // The order matters: the names set the target count, growing returns linked connectors from
    // the pool before trimming parks the surplus, and naming comes last.
    ReadChannelNames();
    GrowChannels();
    TrimChannels();
    NameChannels();
}

void CInstBusBase::AfterLoad() {
    // Unlike RereadChannels this does not trim, so channels restored from the record stay even if
    // the text now names fewer.
    ReadChannelNames();
    GrowChannels();
    NameChannels();
}

void CInstBusBase::LoadChannelCount(int count) {
    // Adds to the channels already present and stops at kMaxPins, whatever count the record gives.
    for (int i = 0; i < count && GetChannelCount() + FirstChannel() < kMaxPins; i++)
        AppendChannel(NewChannel(GetChannelCount() + FirstChannel()));
}

void CInstBusBase::DrawChannels(Gdiplus::Graphics* g, float px, float py, float zoom, float height) {
    using namespace Gdiplus;
    DrawBody(g, px, py, zoom, height);
    // The symbol takes its position in grid units, so the pixel position is divided by the zoom.
    if (m_pSymbol) m_pSymbol->Draw(g, zoom, int(px / zoom), int(py / zoom), m_caption, 0.0);
    // A tab per named connector, rounded on the side away from it.
    const bool left = ChannelsAreInputs();
    const float tabX = px + (left ? 0.7f : 1.2f) * zoom;
    const float tabW = (6 - (left ? 1.7f : 1.9f)) * zoom;
    const float r = 1.6f * zoom;  // quarter circles of half the tab's height
    FontFamily family(L"Arial");
    Font font(&family, 0.8f * zoom, FontStyleRegular, UnitPoint);
    StringFormat format(0, LANG_NEUTRAL);
    format.SetAlignment(StringAlignmentNear);
    format.SetLineAlignment(StringAlignmentCenter);
    format.SetFormatFlags(StringFormatFlagsNoWrap);
    SolidBrush tabBrush(Color(0xFF808080));
    SolidBrush ink(Color(0xFFFFFFFF));
    for (int i = 0; i < GetChannelCount(); i++) {
        CObject* conn = Channel(i);
        const CString& name =
            left ? static_cast<CConnIn*>(conn)->m_sName : static_cast<CConnOut*>(conn)->m_sName;
        // A channel without a name gets no tab, though its connector is still drawn below.
        if (name.IsEmpty()) continue;
        const int index = i + FirstChannel();
        // The tab is 1.6 high and starts at 2 * index + 2.2, so its middle falls on 2 * index + 3,
        // the height Renumber gives the connector.
        const float top = py + (2 * index + 2.2f) * zoom, h = 1.6f * zoom;
        GraphicsPath tab;
        // Both outlines run clockwise, and the path joins the end of each piece to the start of
        // the next. Since r equals the tab height, the two quarter arcs meet and form a half
        // circle.
        if (left) {
            tab.AddLine(tabX, top, tabX + tabW - r / 2, top);
            tab.AddArc(tabX + tabW - r, top, r, r, 270, 90);
            tab.AddArc(tabX + tabW - r, top + h - r, r, r, 0, 90);
            tab.AddLine(tabX + tabW - r / 2, top + h, tabX, top + h);
        } else {
            tab.AddArc(tabX, top + h - r, r, r, 90, 90);
            tab.AddArc(tabX, top, r, r, 180, 90);
            tab.AddLine(tabX + r / 2, top, tabX + tabW, top);
            tab.AddLine(tabX + tabW, top + h, tabX + r / 2, top + h);
        }
        tab.CloseFigure();
        g->FillPath(&tabBrush, &tab);

        // Just the drawn text is shortened; the connector keeps the full marker.
        CString label = name == kNotApplicable ? CString("*n/a") : name;
        std::wstring wide = kv::AnsiToWide(label.GetString(), label.GetLength());
        // The text is cut to a little less than the layout width, which leaves a margin at the far
        // end of the tab.
        wide = FitTextToWidth(g, wide, &font, &format, tabW - 0.65f * zoom);
        RectF layout(tabX + 0.4f * zoom, top, tabW - 0.4f * zoom, h);
        g->DrawString(wide.c_str(), INT(wide.size()), &font, layout, &format, &ink);
    }
    // Drawn last so that the connectors lie on top of the tabs.
    DrawConnectors(g, zoom);
}

// ---------------------------------------------------------------- Bus Create

void CInstBusCreate::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    // With 4 inputs the body is 11 high: the last connector lies at 9, with 2 units left below it.
    DrawChannels(g, px, py, zoom, float(2 * GetInputCount() + 3));
}

// The names input is left out of the count, because LoadData creates channels only.
void CInstBusCreate::SaveData(CArchive& ar) { ar << BYTE(GetInputCount() - 1); }

void CInstBusCreate::LoadData(CArchive& ar, short) {
    BYTE count;
    ar >> count;
    LoadChannelCount(count);
}

CConnIn* CInstBusCreate::GetInConn(int index) {
    if (index < 0) AfxThrowInvalidArgException();
    if (index < GetInputCount()) return GetInput(index);
    // Indices past the inputs reach into the pool: with 3 inputs, index 4 is pool entry 1. A
    // parked connector can thus still be found, and GrowChannels takes it back once it is linked.
    int pooled = index - GetInputCount();
    return pooled < m_pool.GetSize() ? static_cast<CConnIn*>(m_pool.GetAt(pooled)) : nullptr;
}

CConnIn* CInstBusCreate::GetInConnAt(short index) {
    if (index < 0) AfxThrowInvalidArgException();
    // Bounds the loop below, which creates every input up to the one asked for: with 2 inputs,
    // index 5 adds inputs 2 to 5.
    if (index >= kMaxPins) return nullptr;
    while (index >= GetInputCount()) AppendChannel(NewChannel(GetInputCount()));
    return GetInput(index);
}

void CInstBusCreate::OnInLinksChanged(int in) {
    int k = ConnIndex(in);
    if (k == 0) return;
    // The index may belong to a parked connector, which is no input yet; GrowChannels then takes
    // it in and sets its type.
    if (k < GetInputCount()) SetCode(GetInput(k), LinkedType(GetInput(k)));
    GrowChannels();
    TrimChannels();
    NameChannels();
}

void CInstBusCreate::L2R_TriggerId(int id, int in) {
    int k = ConnIndex(in);
    if (k == 0) {
        // New names take effect before the plain trigger goes out, so requests made in answer to
        // it already find the new channels.
        RereadChannels();
        GetOutput(0)->L2R_TriggerId(id);
    } else if (k < GetInputCount()) {
        // A channel trigger travels with its name, so that Bus Extract fires only the outputs
        // listing that name.
        GetOutput(0)->L2R_BusTriggerId(GetInput(k)->m_sName, id);
    }
}

CConnIn* CInstBusCreate::FirstInputOf(const CString& bus) {
    // Bounded by both counts, as names and channels may differ in number. For the names "a,b,a" a
    // request for "a" goes to input 1, never to input 3.
    for (int i = 0; i < m_names.GetSize() && i < GetChannelCount(); i++)
        if (SameName(m_names.GetAt(i), bus)) return GetInput(i + 1);
    return nullptr;
}

bool CInstBusCreate::NameBehind(int in, CString* name) {
    int k = ConnIndex(in);
    // Input k carries name k - 1. The names input, surplus channels and parked connectors have
    // none, and for them the callers send nothing.
    if (k < 1 || k > m_names.GetSize() || k >= GetInputCount()) return false;
    *name = m_names.GetAt(k - 1);
    return true;
}

// Value requests: the first channel of the name answers, asked with a fresh id.
#define KV_BUS_VALUE(ret, name, plain, none)                    \
    ret CInstBusCreate::name(CString bus, int, int) {           \
        CConnIn* in = FirstInputOf(bus);                        \
        return in ? in->plain(NextId()) : none;                 \
    }
// A name that is not on the bus is no error: the request answers 0 or null.
KV_BUS_VALUE(float, R2L_BusGetFloat, R2L_GetFloat, 0.0f)
KV_BUS_VALUE(int, R2L_BusGetInt, R2L_GetInt, 0)
KV_BUS_VALUE(CAreaF*, R2L_BusGetArea, R2L_GetArea, nullptr)
KV_BUS_VALUE(UINT*, R2L_BusGetColor, R2L_GetColor, nullptr)
KV_BUS_VALUE(CFloatBuffer*, R2L_BusGetGraph, R2L_GetGraph, nullptr)
KV_BUS_VALUE(CFloatVector*, R2L_BusGetFloatArray, R2L_GetFloatArray, nullptr)
KV_BUS_VALUE(CStringArray*, R2L_BusGetStringArray, R2L_GetStringArray, nullptr)
#undef KV_BUS_VALUE

CString* CInstBusCreate::R2L_BusGetString(CString* result, CString bus, int, int) {
    if (CConnIn* in = FirstInputOf(bus)) return in->R2L_GetString(result, NextId());
    // The caller's string may hold old text, so it is emptied when no channel matches.
    result->Empty();
    return result;
}

CPenHolder* CInstBusCreate::R2L_BusGetPen(CString bus, int, float zoom, int) {
    CConnIn* in = FirstInputOf(bus);
    return in ? in->R2L_GetPen(NextId(), zoom) : nullptr;
}

int CInstBusCreate::R2L_BusGetOffset(CString bus, int) {
    CConnIn* in = FirstInputOf(bus);
    return in ? in->R2L_GetOffset() : 0;
}

// Allocation, voice and compile passes reach every channel of the name.
#define KV_BUS_EVERY(name, params, plain, args)                                  \
    void CInstBusCreate::name params {                                           \
        for (int i = 0; i < m_names.GetSize() && i < GetChannelCount(); i++)     \
            if (SameName(m_names.GetAt(i), bus)) GetInput(i + 1)->plain args;    \
    }
// Here repeated names count: for "a,b,a" a pass for "a" reaches inputs 1 and 3, in that order, and
// both receive the same cursor pointer. The id goes on unchanged, unlike in the value requests.
KV_BUS_EVERY(R2L_BusAllocateOffsets, (CString bus, int id, int* cursor, int), R2L_AllocateOffsets, (id, cursor))
KV_BUS_EVERY(R2L_BusInitData, (CString bus, int id, CSoundProcess* process, int lane, int), R2L_InitData,
             (id, process, lane))
KV_BUS_EVERY(R2L_BusInitSound, (CString bus, int id, CVoiceSection* list, int), R2L_InitSound, (id, list))
KV_BUS_EVERY(R2L_BusCompile, (CString bus, int id, void* ctx, int stage, BYTE* code, int* length, int),
             R2L_Compile, (id, ctx, stage, code, length))
#undef KV_BUS_EVERY

void CInstBusCreate::L2R_GetCompileInsts(int id, CPtrArray* list, int in) {
    CString name;
    if (NameBehind(in, &name)) GetOutput(0)->L2R_BusGetCompileInsts(name, id, list);
}

void CInstBusCreate::L2R_Compile(int id, int in) {
    CString name;
    // The compile notice crosses the bus as L2R_BusReLink, and Bus Extract turns it back into
    // L2R_Compile at its outputs.
    if (NameBehind(in, &name)) GetOutput(0)->L2R_BusReLink(name, id);
}

void CInstBusCreate::L2R_OffsetChange(int id, int in) {
    CString name;
    if (NameBehind(in, &name)) GetOutput(0)->L2R_BusOffsetChange(id, name);
}

// ---------------------------------------------------------------- Bus Extract

void CInstBusExtract::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    // At least two rows are reckoned even with fewer outputs, because the names and bus inputs on
    // the other side need them; the smallest body is 7 high.
    DrawChannels(g, px, py, zoom, float(2 * std::max(GetOutputCount(), 2) + 3));
}

// Every output is a channel, so nothing is subtracted as in Bus Create.
void CInstBusExtract::SaveData(CArchive& ar) { ar << BYTE(GetOutputCount()); }

void CInstBusExtract::LoadData(CArchive& ar, short) {
    BYTE count;
    ar >> count;
    LoadChannelCount(count);
}

CConnOut* CInstBusExtract::GetOutConnAt(short index) {
    if (index < 0) AfxThrowInvalidArgException();
    // Keeps the loop below from creating outputs beyond the limit; the caller gets null instead.
    if (index >= kMaxPins) return nullptr;
    while (index >= GetOutputCount()) AppendChannel(NewChannel(GetOutputCount()));
    return GetOutput(index);
}

void CInstBusExtract::OnOutLinksChanged(int out) {
    int k = ConnIndex(out);
    // Output 0 is already a channel, so unlike in Bus Create it is not passed over. A parked
    // connector has no output number yet and is left to GrowChannels.
    if (k >= 0 && k < GetOutputCount()) SetCode(GetOutput(k), LinkedType(GetOutput(k)));
    GrowChannels();
    TrimChannels();
    NameChannels();
}

void CInstBusExtract::FireChannels(int id) {
    // Surplus outputs without a name stay silent, as a request there would find no channel to ask
    // for.
    for (int i = 0; i < m_names.GetSize() && i < GetOutputCount(); i++) GetOutput(i)->L2R_TriggerId(id);
}

void CInstBusExtract::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 0:
        RereadChannels();
        FireChannels(id);
        break;
    // A plain trigger from the bus names no channel, as when the names of Bus Create change, so
    // every named output fires.
    case 1: FireChannels(id); break;
    }
}

bool CInstBusExtract::NameAt(int out, CString* name) {
    int k = ConnIndex(out);
    // Output k carries name k, without the shift by one that Bus Create needs for its names input.
    if (k < 0 || k >= m_names.GetSize() || k >= GetOutputCount()) return false;
    *name = m_names.GetAt(k);
    return true;
}

// Plain requests at a channel output become bus requests over the Bus input.
#define KV_EXTRACT_ASK(ret, name, params, bus, args, none) \
    ret CInstBusExtract::name params {                     \
        CString channel;                                   \
        return NameAt(out, &channel) ? Bus()->bus args : none; \
    }
// The name asked for comes from this component's own list, so it must equal a name in Bus Create's
// list for a value to come back. An output without a name answers 0 or null without touching the
// bus.
KV_EXTRACT_ASK(float, R2L_GetFloat, (int id, int out), R2L_BusGetFloat, (channel, id), 0.0f)
KV_EXTRACT_ASK(int, R2L_GetInt, (int id, int out), R2L_BusGetInt, (channel, id), 0)
KV_EXTRACT_ASK(CAreaF*, R2L_GetArea, (int id, int out), R2L_BusGetArea, (channel, id), nullptr)
KV_EXTRACT_ASK(UINT*, R2L_GetColor, (int id, int out), R2L_BusGetColor, (channel, id), nullptr)
KV_EXTRACT_ASK(CPenHolder*, R2L_GetPen, (int id, float zoom, int out), R2L_BusGetPen, (channel, id, zoom), nullptr)
KV_EXTRACT_ASK(CFloatBuffer*, R2L_GetGraph, (int id, int out), R2L_BusGetGraph, (channel, id), nullptr)
KV_EXTRACT_ASK(CFloatVector*, R2L_GetFloatArray, (int id, int out), R2L_BusGetFloatArray, (channel, id), nullptr)
KV_EXTRACT_ASK(CStringArray*, R2L_GetStringArray, (int id, int out), R2L_BusGetStringArray, (channel, id), nullptr)
KV_EXTRACT_ASK(int, R2L_GetOffset, (int out), R2L_BusGetOffset, (channel), 0)
#undef KV_EXTRACT_ASK

CString* CInstBusExtract::R2L_GetString(CString* result, int id, int out, CInstBase*) {
    CString channel;
    if (NameAt(out, &channel)) return Bus()->R2L_BusGetString(result, channel, id);
    // As with an unknown channel on the bus, an unnamed output gives an empty text.
    result->Empty();
    return result;
}

#define KV_EXTRACT_PASS(name, params, bus, args) \
    void CInstBusExtract::name params {          \
        CString channel;                         \
        if (NameAt(out, &channel)) Bus()->bus args; \
    }
// At an output without a name these passes do nothing; for the others, buffers and cursors go
// through to the bus as the same pointers.
KV_EXTRACT_PASS(R2L_AllocateOffsets, (int id, int* cursor, int out), R2L_BusAllocateOffsets, (channel, id, cursor))
KV_EXTRACT_PASS(R2L_InitData, (int id, CSoundProcess* process, int lane, int out), R2L_BusInitData,
                (channel, id, process, lane))
KV_EXTRACT_PASS(R2L_InitSound, (int id, CVoiceSection* list, int out), R2L_BusInitSound, (channel, id, list))
KV_EXTRACT_PASS(R2L_Compile, (int id, void* ctx, int stage, BYTE* code, int* length, int out), R2L_BusCompile,
                (channel, id, ctx, stage, code, length))
#undef KV_EXTRACT_PASS

// Bus notifications reach every output that lists the channel, as plain notifications.
#define KV_EXTRACT_NOTIFY(name, params, plain, args)                                  \
    void CInstBusExtract::name params {                                               \
        for (int i = 0; i < m_names.GetSize() && i < GetOutputCount(); i++)            \
            if (SameName(m_names.GetAt(i), bus)) GetOutput(i)->plain args;             \
    }
KV_EXTRACT_NOTIFY(L2R_BusTriggerId, (CString bus, int id, int), L2R_TriggerId, (id))
KV_EXTRACT_NOTIFY(L2R_BusGetCompileInsts, (CString bus, int id, CPtrArray* list, int), L2R_GetCompileInsts,
                  (id, list))
KV_EXTRACT_NOTIFY(L2R_BusReLink, (CString bus, int id, int), L2R_Compile, (id))
KV_EXTRACT_NOTIFY(L2R_BusOffsetChange, (int id, CString bus, int), L2R_OffsetChange, (id))
#undef KV_EXTRACT_NOTIFY

// ---- registration ----

// Registers once; runs before main wherever this object is linked in.
void RegisterBusComponents() {
    // The static is initialised on the first call alone, so later calls register nothing. The
    // comma expression merely gives the registration a value to store.
    static const bool once =
        (RegisterComponentClasses({{134, MakeComponent<CInstBusCreate>}, {200, MakeComponent<CInstBusExtract>}}), true);
    (void)once;
}
namespace {
// Initialising this constant makes the call during static initialisation; its value is not used
// otherwise.
const bool g_registered = (RegisterBusComponents(), true);
}
