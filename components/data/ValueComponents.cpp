// The value components Float, Int, String and Boolean.
#include <cmath>
#include "components/data/EditAreaBase.h"
#include "components/data/TextForms.h"
#include "engine/SoundProcess.h"
#include "engine/SupportRecords.h"
#include "engine/Synth.h"
#include "engine/module/ModuleRefItem.h"
#include "platform/gdiplus/gdiplus.h"

using namespace kvdata;

namespace {
// The pass-on of a trigger, the same in all four: once per id, read input 0, keep the
// value and its text, trigger output 0, tell the open control, redraw when shown.
template <class Read>
bool PassOn(CInstEditAreaBase* c, int id, Read read) {
    // The id is stored before anything fires, so a trigger that arrives by two paths or comes back
    // round a loop passes once. False tells the caller that nothing was read.
    if (id == c->m_lastTriggerId) return false;
    c->m_lastTriggerId = id;
    // Value and text must be current before output 0 fires, because components downstream ask for
    // the value during Fire. Such a request carries this id, and Answer then leaves the held value
    // alone.
    read();
    c->m_editText = c->ValueText();
    Fire(c, 0, id);
    if (c->m_bEmbeddedOpen && c->m_pEmbedded) c->PushToEmbedded(id);
    RedrawIfShown(c);
    return true;
}

// The open control's new value: kept with its text, passed on with the control's id.
template <class Read>
void TakeFromControl(CInstEditAreaBase* c, int id, Read read) {
    // When the change is refused, read does not run; CInstFloat::OnEmbeddedChanged relies on that
    // to know whether its value was replaced.
    if (!c->TakeEmbeddedChange(id)) return;
    read();
    c->m_editText = c->ValueText();
    Fire(c, 0, id);
    RedrawIfShown(c);
}

// The value request: upstream is re-read only while a trigger fans out over several
// links and the id is new; otherwise the held value answers.
template <class Read>
void Answer(CInstEditAreaBase* c, int id, Read read) {
    if (id == c->m_lastRequestId) return;
    // Noted even when the held value answers, so a second request with the same id returns early
    // and the readers of one request get one value.
    c->m_lastRequestId = id;
    if (id == c->m_lastTriggerId || !c->IsInTriggerFanOut()) return;
    // Without a link the held value stays; reading the input would replace what the user entered.
    // Nothing fires here, as a request only fetches.
    if (InLinks(c, 0) > 0) {
        read();
        c->m_editText = c->ValueText();
    }
}

// Without a hook no modifier counts as pressed.
int Modifiers() { return g_pfnModifierKeys ? g_pfnModifierKeys() : 0; }

// Steps of the vertical drag: dx and dy in units of 8 pixels from the start point.
double FloatStep(double dx, double dy, bool ctrl) {
    // Up to one unit up or down the step is 0, so a slight movement after the press leaves the
    // value at its start.
    if (std::fabs(dy) <= 1.0) return 0.0;
    if (ctrl) {
        // With Ctrl the step is a power of ten: dx 8 gives 100 and dx -8 gives 0.01. The caps hold
        // it between 0.000001 and 100000.
        if (dx > 0) return std::min(std::pow(10.0, double(Trunc(dx) / 4)), 100000.0);
        if (dx == 0) return 1.0;
        return 1.0 / std::min(std::pow(10.0, double(Trunc(-dx) / 4)), 1000000.0);
    }
    // Without Ctrl a move to the right is the step itself, so dx 5 steps by 5. A move to the left
    // refines it: dx -10 gives 0.1 and dx -20 gives 0.01.
    if (dx > 0) return dx;
    if (dx == 0) return 0.0;
    return 1.0 / std::pow(10.0, std::fabs(dx) * 0.1);
}

double IntStep(double dx, double dy, bool ctrl) {
    if (std::fabs(dy) <= 1.0) return 0.0;
    // An Int has no step finer than 1, so moving left does not refine it as it does for Float.
    if (dx <= 0) return 1.0;
    if (ctrl) return std::min(std::pow(10.0, double(Trunc(dx) / 4)), 100000.0);
    // Grows tenfold every 4 units: dx 4 gives 10, dx 8 gives 100, up to 100000.
    return std::min(std::pow(10.0, dx * 0.25), 100000.0);
}
}  // namespace

// ---------------------------------------------------------------- Float

CInstFloat::CInstFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstEditAreaBase(synth, parent, symbol, x, y, 10.0f) {
    m_editText = ValueText();
}

CInstFloat::~CInstFloat() {
    // The records belong to this component and are deleted here. The array holds them untyped,
    // hence the cast; the process blocks they point into are not touched.
    for (int k = 0; k < m_slots.GetSize(); k++) delete static_cast<CStreamConstSlot*>(m_slots.GetAt(k));
}

void CInstFloat::WriteSlots() {
    // The audio thread adds and drops these records as voices start and end, and frees the
    // blocks they point into: a change from the panel writes under the engine lock.
    SynthLock lock;
    // Each record stands for one lane of one process, so this single pass brings all voices that
    // took the value up to date.
    for (int k = 0; k < m_slots.GetSize(); k++) *static_cast<CStreamConstSlot*>(m_slots.GetAt(k))->m_pSlot = m_value;
}

void CInstFloat::L2R_TriggerId(int id, int) {
    // The slots are written only when the trigger was passed on. A repeated id has read nothing
    // new.
    if (PassOn(this, id, [&] { m_value = InFloat(this, 0, id); })) WriteSlots();
}

float CInstFloat::R2L_GetFloat(int id, int) {
    Answer(this, id, [&] { m_value = InFloat(this, 0, id); });
    return m_value;
}

void CInstFloat::ValueChanged() {
    TextToValue();
    // With m_bNotifying set, the value still follows the text, but neither the open control nor
    // the base class is told.
    if (m_bNotifying) return;
    PushToEmbedded(NextId());
    CInstEditAreaBase::ValueChanged();
}

void CInstFloat::OnEmbeddedChanged(int id, int) {
    // TakeFromControl returns nothing, so the flag set inside the reader shows whether a new value
    // came and the slots need writing.
    bool taken = false;
    TakeFromControl(this, id, [&] {
        m_value = m_pEmbedded->R2L_GetFloat(id);
        taken = true;
    });
    if (taken) WriteSlots();
}

void CInstFloat::OnMouse(CMouseEvent* e) {
    if (!e) return;
    // Code 0 begins: on the strip it starts a drag, elsewhere it opens the edit. During a drag,
    // code 4 updates the value and code 2 ends the drag with one last update. Other codes are
    // ignored.
    if (!m_bDragging) {
        if (e->m_code != 0) return;
        if (InDragStrip(e->m_x, e->m_y)) {
            m_bDragging = 1;
            m_dragStep = 0.0f;
            // The start value and position are kept for the whole drag, because DragUpdate works
            // from them each time and does not add to its previous result.
            m_dragValue = m_value;
            m_dragY = e->m_y;
            m_dragX = e->m_x;
        } else {
            OpenEdit();
        }
        return;
    }
    if (e->m_code == 4) {
        DragUpdate(e);
    } else if (e->m_code == 2) {
        m_bDragging = 0;
        DragUpdate(e);
    }
}

void CInstFloat::DragUpdate(const CMouseEvent* e) {
    const float z = Zoom();
    // Mouse positions are in grid squares; times the zoom they are pixels, and 0.125 makes units
    // of 8 pixels. At zoom 8, moving 5 squares right and 3 up gives dx 5, dy -3 and step 5, so the
    // value is the start plus 15.
    double dx = double(e->m_x - m_dragX) * z * 0.125;
    double dy = double(e->m_y - m_dragY) * z * 0.125;
    int n = Trunc(dy);
    int mods = Modifiers();
    // Shift holds the step of the last update, so the mouse can move sideways without changing it.
    double step = (mods & kModShift) ? m_dragStep : FloatStep(dx, dy, (mods & kModCtrl) != 0);
    m_dragStep = float(step);
    m_value = float(double(m_dragValue) - double(n) * step);
    m_editText = ValueText();
    RedrawIfShown(this);
    // The new id is stored as the last trigger, so the drag's own trigger is not passed on again
    // if it comes back round a loop, and requests made during Fire get the dragged value.
    m_lastTriggerId = NextId();
    Fire(this, 0, m_lastTriggerId);
    PushToEmbedded(m_lastTriggerId);
}

void CInstFloat::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    CInstEditAreaBase::DrawContents(g, px, py, zoom);
    DrawDragStrip(g, px, py, zoom, m_bDragging != 0, 0xFF4080E6);
}

int CInstFloat::GetPanelCursor(int x, int y) {
    const float z = Zoom();
    // The position comes in panel pixels, while InDragStrip takes grid squares, hence the division
    // by the zoom.
    return InDragStrip(float(x) / z, float(y) / z) ? 0 : 1;
}

void CInstFloat::LoadData(CArchive& ar, short version) {
    CInstEditAreaBase::LoadData(ar, version);
    ar >> m_value;
    // The text is made again from the loaded value, so that the two agree. The value follows the
    // base's data, in the order SaveData wrote it.
    m_editText = ValueText();
}

void CInstFloat::SaveData(CArchive& ar) {
    CInstEditAreaBase::SaveData(ar);
    ar << m_value;
}

void CInstFloat::R2L_AllocateOffsets(int id, int* cursor, int) {
    // Several readers of one output ask with the same id and must share one block, so the cursor
    // moves once per id. With the cursor at 32 the block starts at 32 and the next one at 48: 16
    // bytes are four floats.
    if (id == m_lastAllocId || !cursor) return;
    m_lastAllocId = id;
    m_offset = *cursor;
    *cursor += 16;
}

// Once per pair of request id and lane: every lane a pass asks for gets the value and a slot
// record, through which a later change of the value reaches that voice (Int differs on purpose).
void CInstFloat::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (id == m_lastInitId && lane == m_lastInitLane) return;
    m_lastInitId = id;
    m_lastInitLane = lane;
    if (!process || !process->GetData()) return;
    // Lane 2 of a block at 32 lies at byte 40 and needs 44 bytes of data. The sum is 64-bit, so
    // the range test cannot be misled by an overflow; a lane outside the data is skipped.
    long long at = (long long)m_offset + 4LL * lane;
    if (at < 0 || at + 4 > process->GetDataSize()) return;
    float* slot = reinterpret_cast<float*>(process->GetData() + at);
    m_slots.Add(new CStreamConstSlot(slot, process, lane));
    *slot = m_value;
}

void CInstFloat::RemoveProcess(CSoundProcess* process) {
    // Walks from the end, so that RemoveAt does not shift records still to be looked at. It does
    // not stop at the first match, as a process has one record per lane. A record left behind
    // would have WriteSlots write into a block that is gone.
    for (int k = int(m_slots.GetSize()) - 1; k >= 0; k--) {
        auto* rec = static_cast<CStreamConstSlot*>(m_slots.GetAt(k));
        if (rec->m_pProcess != process) continue;
        m_slots.RemoveAt(k);
        delete rec;
    }
}

// ---------------------------------------------------------------- Int

CInstInt::CInstInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstEditAreaBase(synth, parent, symbol, x, y, 10.0f) {
    m_editText = ValueText();
}

void CInstInt::L2R_TriggerId(int id, int) {
    // The result of PassOn is not needed, since an Int has no slots to update.
    PassOn(this, id, [&] { m_value = InInt(this, 0, id); });
}

int CInstInt::R2L_GetInt(int id, int) {
    Answer(this, id, [&] { m_value = InInt(this, 0, id); });
    return m_value;
}

void CInstInt::ValueChanged() {
    TextToValue();
    if (m_bNotifying) return;
    PushToEmbedded(NextId());
    CInstEditAreaBase::ValueChanged();
}

void CInstInt::OnEmbeddedChanged(int id, int) {
    TakeFromControl(this, id, [&] { m_value = m_pEmbedded->R2L_GetInt(id); });
}

void CInstInt::OnMouse(CMouseEvent* e) {
    if (!e) return;
    if (!m_bDragging) {
        if (e->m_code != 0) return;
        if (InDragStrip(e->m_x, e->m_y)) {
            m_bDragging = 1;
            m_dragStep = 0.0f;
            m_dragValue = m_value;
            m_dragY = e->m_y;
            m_dragX = e->m_x;
        } else {
            OpenEdit();
        }
        return;
    }
    if (e->m_code == 4) {
        DragUpdate(e);
    } else if (e->m_code == 2) {
        m_bDragging = 0;
        DragUpdate(e);
    }
}

void CInstInt::DragUpdate(const CMouseEvent* e) {
    const float z = Zoom();
    double dx = double(e->m_x - m_dragX) * z * 0.125;
    double dy = double(e->m_y - m_dragY) * z * 0.125;
    int n = Trunc(dy);
    int mods = Modifiers();
    double step = (mods & kModShift) ? m_dragStep : IntStep(dx, dy, (mods & kModCtrl) != 0);
    m_dragStep = float(step);
    // The subtraction is unsigned, so a drag past the end of the int range wraps round and is no
    // signed overflow. Moving down makes n positive and the value smaller.
    m_value = int(unsigned(m_dragValue) - unsigned(Trunc(double(n) * step - 0.5)));
    m_editText = ValueText();
    RedrawIfShown(this);
    m_lastTriggerId = NextId();
    Fire(this, 0, m_lastTriggerId);
    PushToEmbedded(m_lastTriggerId);
}

void CInstInt::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    CInstEditAreaBase::DrawContents(g, px, py, zoom);
    DrawDragStrip(g, px, py, zoom, m_bDragging != 0, 0xFF008400);
}

int CInstInt::GetPanelCursor(int x, int y) {
    const float z = Zoom();
    return InDragStrip(float(x) / z, float(y) / z) ? 0 : 1;
}

void CInstInt::LoadData(CArchive& ar, short version) {
    CInstEditAreaBase::LoadData(ar, version);
    ar >> m_value;
    m_editText = ValueText();
}

void CInstInt::SaveData(CArchive& ar) {
    CInstEditAreaBase::SaveData(ar);
    ar << m_value;
}

void CInstInt::R2L_AllocateOffsets(int id, int* cursor, int) {
    if (id == m_lastAllocId || !cursor) return;
    m_lastAllocId = id;
    m_offset = *cursor;
    *cursor += 16;
}

// Once per request id, not per lane as Float's, on purpose: an Int keeps no slot records, and of
// the lanes one pass asks for, the first alone gets the value; the others keep theirs.
void CInstInt::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (id == m_lastInitId) return;
    m_lastInitId = id;
    if (!process || !process->GetData()) return;
    // The slot is a float, as for Float, so the whole number is converted. Above 16777216 not
    // every int has an exact float: 16777217 is stored as 16777216.
    long long at = (long long)m_offset + 4LL * lane;
    if (at < 0 || at + 4 > process->GetDataSize()) return;
    *reinterpret_cast<float*>(process->GetData() + at) = float(m_value);
}

// ---------------------------------------------------------------- String

CInstString::CInstString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstEditAreaBase(synth, parent, symbol, x, y, 10.0f) {}

CInstString::~CInstString() {
    // The three holders are made on first request and belong to this component; those not
    // requested are null, which delete accepts.
    delete m_pPen;
    delete m_pFont;
    delete m_pStringFormat;
}

void CInstString::L2R_TriggerId(int id, int) {
    PassOn(this, id, [&] { m_value = InString(this, 0, id); });
}

CString* CInstString::R2L_GetString(CString* result, int id, int, CInstBase* context) {
    // The text "null" stands for an item that cannot be had, either because no hook is set or
    // because the hook reports failure.
    if (context) {
        // The text of the reference's item for this String; nothing is kept.
        if (!g_pfnModuleRefItemText || !g_pfnModuleRefItemText(context, m_itemIndex, result)) *result = "null";
        return result;
    }
    Answer(this, id, [&] { m_value = InString(this, 0, id); });
    *result = m_value;
    return result;
}

CAreaF* CInstString::R2L_GetArea(int id, int out) {
    CString text;
    R2L_GetString(&text, id, out, nullptr);
    // The text is fetched on each call, since upstream may have changed, but numbers are parsed
    // only when it differs. The pointer returned leads to a member, which the next request
    // overwrites.
    m_area = m_parsedArea.Of(text);
    return &m_area;
}

UINT* CInstString::R2L_GetColor(int id, int out) {
    CString text;
    R2L_GetString(&text, id, out, nullptr);
    m_colour = m_parsedColour.Of(text);
    return &m_colour;
}

CPenHolder* CInstString::R2L_GetPen(int id, float zoom, int out) {
    CString text;
    R2L_GetString(&text, id, out, nullptr);
    if (!m_pPen) m_pPen = new CPenHolder;
    // The holder is reused, but the pen is built on each call, because the zoom scales its width.
    // m_colour is shared with R2L_GetColor: an empty text keeps the colour either of them parsed
    // last.
    BuildPen(text, zoom, &m_colour, m_pPen);
    return m_pPen;
}

CFontHolder* CInstString::R2L_GetFont(int id, float zoom, int out) {
    CString text;
    R2L_GetString(&text, id, out, nullptr);
    if (!m_pFont) m_pFont = new CFontHolder;
    // Built on each call, because the pixel size depends on the zoom passed in. The holder stays
    // owned here.
    BuildFont(text, zoom, m_pFont);
    return m_pFont;
}

CStringFormatHolder* CInstString::R2L_GetStringFormat(int id, int out) {
    CString text;
    R2L_GetString(&text, id, out, nullptr);
    if (!m_pStringFormat) m_pStringFormat = new CStringFormatHolder;
    BuildStringFormat(text, m_pStringFormat);
    return m_pStringFormat;
}

void CInstString::L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int) {
    CString text;
    // A message without a text leaves the value as it was, yet output 0 still fires and the
    // display is refreshed.
    if (MidiMessageText(status, channel, data1, data2, &text)) {
        m_value = text;
        m_editText = text;
    }
    Fire(this, 0, id);
    RedrawIfShown(this);
}

void CInstString::ClearChanged(CObArray* items) {
    // Adds a copy of the present text in a new item and changes nothing in this component.
    if (m_bItemFlag && items) items->Add(new CModuleRefStringItem(m_value));
}

void CInstString::ValueChanged() {
    TextToValue();
    if (m_bNotifying) return;
    PushToEmbedded(NextId());
    CInstEditAreaBase::ValueChanged();
}

void CInstString::OnMouse(CMouseEvent* e) {
    if (e && e->m_code == 0) OpenEdit();
}

void CInstString::OnEmbeddedChanged(int id, int) {
    // The control writes straight into m_value, from which TakeFromControl then makes the text.
    TakeFromControl(this, id, [&] { m_pEmbedded->R2L_GetString(&m_value, id); });
}

void CInstString::LoadData(CArchive& ar, short version) {
    CInstEditAreaBase::LoadData(ar, version);
    ar >> m_value;
    m_editText = ValueText();
}

void CInstString::SaveData(CArchive& ar) {
    CInstEditAreaBase::SaveData(ar);
    ar << m_value;
}

// ---------------------------------------------------------------- Boolean

CInstBoolean::CInstBoolean(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstEditAreaBase(synth, parent, symbol, x, y, 6.0f) {
    m_editText = "False";
}

void CInstBoolean::L2R_TriggerId(int id, int) {
    PassOn(this, id, [&] { m_value = InBool(this, 0, id) ? 1 : 0; });
}

bool CInstBoolean::R2L_GetBoolean(int id, int) {
    Answer(this, id, [&] { m_value = InBool(this, 0, id) ? 1 : 0; });
    return m_value != 0;
}

void CInstBoolean::ValueChanged() {
    TextToValue();
    if (m_bNotifying) return;
    PushToEmbedded(NextId());
    CInstEditAreaBase::ValueChanged();
}

void CInstBoolean::OnMouse(CMouseEvent* e) {
    if (!e || e->m_code != 0) return;
    // A click toggles the value. Value, text and trigger id are all set before Fire, so requests
    // made during it see the new state.
    m_value = m_value ? 0 : 1;
    m_editText = ValueText();
    m_lastTriggerId = NextId();
    Fire(this, 0, m_lastTriggerId);
    PushToEmbedded(m_lastTriggerId);
    // The editor window records the click as a text change; this build has none.
}

void CInstBoolean::OnEmbeddedChanged(int id, int) {
    TakeFromControl(this, id, [&] { m_value = m_pEmbedded->R2L_GetBoolean(id) ? 1 : 0; });
}

void CInstBoolean::LoadData(CArchive& ar, short version) {
    CInstEditAreaBase::LoadData(ar, version);
    ar >> m_value;
    // Any stored number other than 0 becomes 1, so a 5 in the archive loads as 1 and is saved as 1
    // again.
    m_value = m_value ? 1 : 0;
    m_editText = ValueText();
}

void CInstBoolean::SaveData(CArchive& ar) {
    CInstEditAreaBase::SaveData(ar);
    ar << m_value;
}
