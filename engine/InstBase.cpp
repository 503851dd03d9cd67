// Component base: construction from the symbol, the common record, duplication,
// geometry, hit tests, drawing and the base behaviour of the virtual operations.
#include "engine/InstBase.h"
#include "catalogue/Symbol.h"
#include "engine/ChainFrames.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "catalogue/DrawHelpers.h"

// Gives a component its connectors, record, geometry and part in the walks that run along links.
// The constructor makes the connectors from the symbol, and the symbol's codes stay the reference
// for which of them may change type later. A walk carries an id from NextId, and m_lastId makes a
// component ignore an id it has just handled, which ends loops. Duplicate joins Save, the factory
// and Load to copy a component. This counter supplies the ids of components without an engine.
std::atomic<int> g_nextId{0};

namespace {
// In a symbol this code marks a pin whose connector can take on another type; a connector that has
// it again is back in its initial state.
const int kStreamCode = 39;
const int kTemplateCode = 20;

// A code outside 0 to 99 gives a null pin symbol instead of a read outside the table.
CPinSymbolIn* InPin(int code) { return code >= 0 && code < 100 ? g_inPinSymbols[code] : nullptr; }
CPinSymbolOut* OutPin(int code) { return code >= 0 && code < 100 ? g_outPinSymbols[code] : nullptr; }

// A component may have more connectors than its symbol has pins. The extra ones give 0, which is
// not the stream code, so type changes pass them by.
int SymbolInCode(const CSymbol* s, int k) {
    return k < s->m_inputs.GetSize() ? static_cast<CPinSymbolIn*>(s->m_inputs.GetAt(k))->m_code : 0;
}
int SymbolOutCode(const CSymbol* s, int k) {
    return k < s->m_outputs.GetSize() ? static_cast<CPinSymbolOut*>(s->m_outputs.GetAt(k))->m_code : 0;
}
}  // namespace

CInstBase::CInstBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : m_pSynth(synth), m_pParent(parent), m_pSymbol(symbol), m_x(x), m_y(y) {
    // Type 1, which the factory makes as a CInstCustom, gets no connectors here.
    if (symbol && symbol->m_typeId != 1) {
        symbol->CreateOutputConnectors(this, m_outputs, 0, 0);
        for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->m_index = BYTE(k);
        symbol->CreateInputConnectors(this, m_inputs, 0, 0);
        for (int k = 0; k < GetInputCount(); k++) GetInput(k)->m_index = BYTE(k);
    }
}

// The arrays hold plain pointers to connectors the component owns, so each is deleted by hand.
// ForgetComponentFrames is called while the connectors still exist.
CInstBase::~CInstBase() {
    ForgetComponentFrames(this);
    for (int k = 0; k < m_inputs.GetSize(); k++) delete static_cast<CConnIn*>(m_inputs.GetAt(k));
    m_inputs.RemoveAll();
    for (int k = 0; k < m_outputs.GetSize(); k++) delete static_cast<CConnOut*>(m_outputs.GetAt(k));
    m_outputs.RemoveAll();
}

CConnIn* CInstBase::GetInput(int i) const { return static_cast<CConnIn*>(m_inputs.GetAt(i)); }
CConnOut* CInstBase::GetOutput(int i) const { return static_cast<CConnOut*>(m_outputs.GetAt(i)); }
int CInstBase::GetTypeId() const { return m_pSymbol ? m_pSymbol->m_typeId : 0; }

// Successive walks need different ids, or a component would take the second walk for one it has
// already handled.
int CInstBase::NextId() { return m_pSynth ? m_pSynth->m_nextId++ : g_nextId++; }

// A component without an engine always gives true.
bool CInstBase::IsInTriggerFanOut() const { return !m_pSynth || m_pSynth->m_nTriggerFanOut > 0; }

// The search starts at the parent and goes up through all levels, so a module is not inside
// itself, and a null module gives false.
bool CInstBase::IsInside(const CInstCustom* module) const {
    for (const CInstCustom* p = m_pParent; p; p = p->m_pParent)
        if (p == module) return true;
    return false;
}

namespace {
// The grid cell of a pin, widened one cell left and up; strict comparisons.
bool InPinCell(int c, int r, int px, int py, float zoom) {
    // At zoom 10 a pin in column 5 is hit from above 40 to below 60. Cells of neighbouring pins
    // overlap: 45 also lies in column 4.
    return c * zoom - zoom < px && px < (c + 1) * zoom && r * zoom - zoom < py && py < (r + 1) * zoom;
}
}  // namespace

// Where widened cells overlap, the connector with the lower index wins.
CConnOut* CInstBase::HitTestOutConn(int x, int y, float zoom) const {
    for (int k = 0; k < m_outputs.GetSize(); k++) {
        CConnOut* c = GetOutput(k);
        if (c && InPinCell(m_x + c->m_x, m_y + c->m_y, x, y, zoom)) return c;
    }
    return nullptr;
}

CConnIn* CInstBase::HitTestInConn(int x, int y, float zoom) const {
    for (int k = 0; k < m_inputs.GetSize(); k++) {
        CConnIn* c = GetInput(k);
        if (c && InPinCell(m_x + c->m_x, m_y + c->m_y, x, y, zoom)) return c;
    }
    return nullptr;
}

void CInstBase::DrawShadow(Gdiplus::Graphics* g, float zoom) {
    if (!m_pSymbol) return;
    m_pSymbol->DrawShadow(g, zoom, m_x, m_y);
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->DrawShadow(g, zoom, m_x, m_y);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->DrawShadow(g, zoom, m_x, m_y);
}

// All shadows come before the symbol and the connectors, so that no shadow falls on a part already
// drawn. The caller must make sure there is a symbol.
void CInstBase::DrawAt(Gdiplus::Graphics* g, float zoom, int symX, int symY, float gx, float gy) {
    m_pSymbol->DrawShadow(g, zoom, symX, symY);
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->DrawShadow(g, zoom, gx, gy);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->DrawShadow(g, zoom, gx, gy);
    m_pSymbol->Draw(g, zoom, symX, symY, m_caption, 0.0);
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->Draw(g, zoom, gx, gy);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->Draw(g, zoom, gx, gy);
    DrawLabelBox(g, 0x80FFFFFF, m_caption, gx * zoom, (gy - 1.5f) * zoom, 1.1f * zoom,
                 int(zoom * m_pSymbol->m_width));
}

void CInstBase::Draw(Gdiplus::Graphics* g, float zoom, void*, void*) {
    if (m_pSymbol) DrawAt(g, zoom, m_x, m_y, m_x, m_y);
}

void CInstBase::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    // Pixels are divided by the zoom below, so a zoom of zero has to stop here.
    if (!m_pSymbol || zoom == 0.0f) return;
    float gx = px / zoom, gy = py / zoom;
    DrawAt(g, zoom, int(gx), int(gy), gx, gy);
}

void CInstBase::DrawConnectors(Gdiplus::Graphics* g, float zoom) {
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->Draw(g, zoom, m_x, m_y);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->Draw(g, zoom, m_x, m_y);
}

// Works from GetBounds, so a class that reports another size is hit over that size. Both edges
// count: with x 20 and w 10, 20 and 30 are hits.
bool CInstBase::HitTest(int px, int py, float zoom) {
    int x = 0, y = 0, w = -1, h = -1;  // nothing is hit when no bounds are given
    GetBounds(&x, &y, &w, &h, zoom);
    return x <= px && px <= x + w && y <= py && py <= y + h;
}

void CInstBase::DrawSymbol(CDC* dc, float zoom, int x, int y) {
    if (m_pSymbol) m_pSymbol->DrawFrame(dc, zoom, x, y);
}

void CInstBase::GetBounds(int* x, int* y, int* w, int* h, float zoom) {
    if (!m_pSymbol) return;
    *x = int(m_x * zoom + zoom * m_pSymbol->m_x);
    *y = int(m_y * zoom + zoom * m_pSymbol->m_y);
    *w = int(zoom * m_pSymbol->m_width);
    *h = int(zoom * m_pSymbol->m_height);
}

// Save writes the type id first, but Load does not read it: the caller must have taken it from the
// archive already, as Duplicate does.
void CInstBase::Load(CArchive& ar, short version) {
    ar >> m_x >> m_y >> m_caption;
    LoadData(ar, version);
}

void CInstBase::Save(CArchive& ar) {
    if (m_pSymbol) ar << WORD(m_pSymbol->m_typeId);
    ar << m_x << m_y << m_caption;
    SaveData(ar);
}

// Positions are single bytes and wrap: 250 + 10 gives 4, and 3 - 5 gives 254. Callers have to keep
// the result between 0 and 255.
void CInstBase::OffsetPosition(int dx, int dy, int) {
    m_x = BYTE(m_x + dx);
    m_y = BYTE(m_y + dy);
}

void CInstBase::SetPosition(int x, int y, int) {
    m_x = BYTE(x);
    m_y = BYTE(y);
}

// Goes through SetPosition with the sums already cut to bytes, whereas OffsetPosition writes the
// fields itself.
void CInstBase::MoveBy(int dx, int dy, int flag) { SetPosition(BYTE(m_x + dx), BYTE(m_y + dy), flag); }

bool CInstBase::HasTagText(const CString& text) { return m_pSymbol && m_pSymbol->HasTag(text); }

void CInstBase::OnOutLinksChanged(int out) {
    short index = ConnIndex(out);
    if (!m_pSymbol || index >= m_pSymbol->m_outputs.GetSize()) return;
    CConnOut* conn = GetOutput(index);
    // Only an output that has lost its last link, is a stream pin in the symbol and now has
    // another type goes back to the stream code.
    if (conn->GetLinkCount() != 0 || SymbolOutCode(m_pSymbol, index) != kStreamCode ||
        conn->m_code == kStreamCode)
        return;
    conn->m_code = kStreamCode;
    conn->m_pPin = OutPin(kStreamCode);
    // The stream inputs go back as well, and each sends the code on to its links under a fresh id,
    // so that the walk is not taken for an earlier one.
    for (int k = 0; k < GetInputCount(); k++) {
        CConnIn* in = GetInput(k);
        if (SymbolInCode(m_pSymbol, k) != kStreamCode || in->m_code == kStreamCode) continue;
        in->m_code = kStreamCode;
        in->m_pPin = InPin(kStreamCode);
        in->R2L_SetInOutType(NextId(), kStreamCode);
    }
}

// The caller supplies the string and gets the same pointer back. The base empties it so that no
// earlier text is taken for an answer; R2L_BusGetString, GetName and GetDescription do the same.
CString* CInstBase::R2L_GetString(CString* result, int, int, CInstBase*) {
    result->Empty();
    return result;
}

CString* CInstBase::R2L_BusGetString(CString* result, CString, int, int) {
    result->Empty();
    return result;
}

void CInstBase::OnRemove() {
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->DetachLinks();
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->DetachLinks();
}

// The counterpart of OnRemove. The connectors stay alive in between, so a removed component can be
// inserted again.
void CInstBase::OnInsert() {
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->ReattachLinks();
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->ReattachLinks();
}

// Takes a connection type and asks whether the symbol has a connector of it; the symbol's tags are
// searched by HasTagText.
bool CInstBase::HasTag(int connType) { return m_pSymbol && m_pSymbol->HasTypeConnector(connType); }

CString* CInstBase::GetName(CString* result) {
    result->Empty();
    return result;
}

CString* CInstBase::GetDescription(CString* result) {
    result->Empty();
    return result;
}

// Copies through the saved record, so state that Save does not write is not carried over. The copy
// gets the target's engine and is already in the target's schematic when it is returned, so the
// caller must not insert it again.
CInstBase* CInstBase::Duplicate(CInstCustom* target) {
    CMemFile file(100000);
    {
        // The archive buffers its output, so it is closed before the file is rewound and read.
        CArchive ar(&file, CArchive::store, 4096);
        Save(ar);
        ar.Flush();
        ar.Close();
    }
    file.SeekToBegin();
    if (!target || !m_pSymbol) return nullptr;

    CInstBase* copy = CreateComponent(target->m_pSynth, target, short(m_pSymbol->m_typeId), m_x, m_y);
    if (!copy) return nullptr;
    CSchematic* schematic = target->GetSchematic();
    schematic->AddComponent(copy);
    try {
        CArchive ar(&file, CArchive::load, 4096);
        WORD typeId;
        // Takes the type id off the front, because Load starts at the position.
        ar >> typeId;
        copy->Load(ar, GetFileVersion());
        ar.Close();
    } catch (CException* e) {
        // A class whose record does not read back as it was written: no copy.
        e->Delete();
        // The copy was inserted before its record was read, so it has to leave the schematic
        // before it is deleted.
        schematic->RemoveComponent(copy);
        delete copy;
        return nullptr;
    }
    copy->m_caption = m_caption;
    return copy;
}

bool CInstBase::IsInputType20(short index) {
    return index >= 0 && index < GetInputCount() && GetInput(index)->m_code == kTemplateCode;
}

bool CInstBase::IsOutputType20(short index) {
    return index >= 0 && index < GetOutputCount() && GetOutput(index)->m_code == kTemplateCode;
}

// Changes the code and the pin symbol together, since they must match, and tells the linked
// components nothing. An index out of range is ignored.
void CInstBase::SetInputType(int index, int code) {
    if (index < 0 || index >= GetInputCount()) return;
    CConnIn* c = GetInput(index);
    c->m_code = code;
    c->m_pPin = InPin(code);
}

void CInstBase::SetOutputType(int index, int code) {
    if (index < 0 || index >= GetOutputCount()) return;
    CConnOut* c = GetOutput(index);
    c->m_code = code;
    c->m_pPin = OutPin(code);
}

CConnIn* CInstBase::GetInConn(int index) {
    // A negative index throws, while one past the end gives null, which the caller has to test
    // for.
    if (index < 0) AfxThrowInvalidArgException();
    return index < GetInputCount() ? GetInput(index) : nullptr;
}

void CInstBase::L2R_ReLink(int id, int) {
    if (id == m_lastId) return;
    // The id is noted before the walk goes on, so a loop that leads back here stops at the check
    // above, and a component reached by two paths passes the walk on once.
    m_lastId = id;
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->L2R_ReLink(id);
}

void CInstBase::R2L_SetInOutType(int id, int code, int) {
    if (id == m_lastId) return;
    m_lastId = id;
    if (!m_pSymbol) return;
    for (int k = 0; k < GetInputCount(); k++) {
        // The symbol's code decides, not the connector's present one, so a pin that has already
        // taken a type can take another. With symbol inputs 39 and 8, code 5 changes the first and
        // leaves the second.
        if (SymbolInCode(m_pSymbol, k) != kStreamCode) continue;
        CConnIn* in = GetInput(k);
        in->m_code = code;
        in->m_pPin = InPin(code);
        in->R2L_SetInOutType(id, code);
    }
    for (int k = 0; k < GetOutputCount(); k++) {
        if (SymbolOutCode(m_pSymbol, k) != kStreamCode) continue;
        CConnOut* out = GetOutput(k);
        // The outputs take the code without passing it on; the walk continues through the inputs
        // only.
        out->m_code = code;
        out->m_pPin = OutPin(code);
    }
}

bool CInstBase::GetToolboxGroup() {
    if (m_pSymbol) {
        // The tests run in order of weight: the tag "high" wins even over a connector of a listed
        // type, then a low tag decides, then the connection types. A component without a symbol
        // passes them all and gives true.
        if (HasTagText("high")) return true;
        static const char* const lowTags[] = {"low", "Maths", "Compare", "Convert", "Flow", "GUI", "Code", "Other"};
        for (const char* t : lowTags)
            if (HasTagText(t)) return false;
    }
    // Connection types of the drawing, array, memory and data kinds.
    static const int lowTypes[] = {8,  9,  11, 13, 14, 15, 17, 18, 19, 20, 23, 24, 25, 26,
                                   27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    for (int t : lowTypes)
        if (HasTag(t)) return false;
    return !HasTag(22);
}

// Looks at the connector's present code, so a stream pin that has taken another type gives false.
bool CInstBase::IsInputStream(short index) {
    return index >= 0 && index < GetInputCount() && GetInput(index)->m_code == kStreamCode;
}

bool CInstBase::IsOutputStream(short index) {
    return index >= 0 && index < GetOutputCount() && GetOutput(index)->m_code == kStreamCode;
}

void CInstBase::L2R_RelinkInLinksChanged(int id, int) {
    // All walks share m_lastId, so an id used for one kind must not be used again for another, or
    // the second would stop here.
    if (id == m_lastId) return;
    m_lastId = id;
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->L2R_RelinkInLinksChanged(id);
}

void CInstBase::AfterLoadQuiet() {
    if (!m_pSynth) {
        AfterLoad();
        return;
    }
    // The local object lowers the count once AfterLoad has returned. A count lets calls nest: when
    // an inner call ends at 2, it leaves 1 for the outer one.
    struct Depth {
        CSynth* s;
        explicit Depth(CSynth* synth) : s(synth) { s->m_loadDepth++; }
        ~Depth() {
            if (!kv::Unwinding()) s->m_loadDepth--;
        }
    } depth(m_pSynth);
    AfterLoad();
}

CConnIn* CInstBase::GetInConnAt(short index) {
    if (index < 0) AfxThrowInvalidArgException();
    return index < GetInputCount() ? GetInput(index) : nullptr;
}

CConnOut* CInstBase::GetOutConnAt(short index) {
    // The same rule as for inputs: a negative index throws, one past the end gives null.
    if (index < 0) AfxThrowInvalidArgException();
    return index < GetOutputCount() ? GetOutput(index) : nullptr;
}
