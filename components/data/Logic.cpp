// Logic, edges, selects, switches, sample-and-hold and sync components.
#include "components/data/Logic.h"
#include <map>
#include <mutex>

using namespace kvdata;

// The second input is asked only when the first is false, so an input that cannot change the
// result is not pulled. The And below stops in the same way once its first input is false.
bool CInstBooleanOr::R2L_GetBoolean(int id, int) { return InBool(this, 0, id) || InBool(this, 1, id); }
bool CInstBooleanAnd::R2L_GetBoolean(int id, int) { return InBool(this, 0, id) && InBool(this, 1, id); }
bool CInstNot::R2L_GetBoolean(int id, int) { return !InBool(this, 0, id); }

// ---------------------------------------------------------------- edges and stops

void CInstBoolToTriggerBase::L2R_TriggerId(int id, int) {
    bool value = InBool(this, 0, id);
    // Fires only on the step into m_edge, not while the value stays there. With m_edge true and
    // triggers that find false, true, true, false, true, the second and the fifth fire.
    if (bool(m_lastValue) != m_edge && value == m_edge) Fire(this, 0, id);
    m_lastValue = value ? 1 : 0;
}

void CInstBoolToTriggerBase::LoadData(CArchive& ar, short version) {
    // Older data leaves m_lastValue as it was and takes nothing from the archive. The byte read is
    // brought to 0 or 1.
    if (version >= 40) {
        ar >> m_lastValue;
        m_lastValue = m_lastValue ? 1 : 0;
    }
}

void CInstBoolToTriggerBase::SaveData(CArchive& ar) { ar << m_lastValue; }

void CInstFloatToTrigger::L2R_TriggerId(int id, int) { Fire(this, 0, id); }

float CInstTriggerStop::R2L_GetFloat(int id, int) { return InFloat(this, 0, id); }

// ---------------------------------------------------------------- selects

void CInstSelectBase::LoadData(CArchive& ar, short version) {
    if (version >= 75) {
        ar >> m_state;
        m_state = m_state ? 1 : 0;
    }
}

void CInstSelectBase::SaveData(CArchive& ar) { ar << m_state; }

// Passes a trigger on only if it matters to the output: one from a value input when that input is
// selected, one from the selector when the selection differs from m_state. With the selector true,
// a trigger on input 0 is swallowed, one on input 1 passes, and one on input 2 passes only if
// m_state was 0, which it then sets to 1.
void CInstSelectBase::Route(int id, int in) {
    bool s = InBool(this, 2, id);
    switch (ConnIndex(in)) {
    case 0:
        if (!s) Fire(this, 0, id);
        break;
    case 1:
        if (s) Fire(this, 0, id);
        break;
    case 2:
        if (s != bool(m_state)) {
            m_state = s ? 1 : 0;
            Fire(this, 0, id);
        }
        break;
    default: break;
    }
}

void CInstFloatSelect::L2R_TriggerId(int id, int in) {
    if (id == m_lastTriggerId) return;
    // Stored before Route fires, so a chain that leads back here with the same id ends instead of
    // going round again.
    m_lastTriggerId = id;
    Route(id, in);
}

float CInstFloatSelect::R2L_GetFloat(int id, int) {
    // Repeated requests with one id get the value already worked out. As the id is stored before
    // the inputs are asked, a loop back to this output gets the previous value and does not
    // recurse.
    if (id == m_lastRequestId) return m_value;
    m_lastRequestId = id;
    m_value = InBool(this, 2, id) ? InFloat(this, 1, id) : InFloat(this, 0, id);
    return m_value;
}

void CInstIntSelect::L2R_TriggerId(int id, int in) {
    if (id == m_lastTriggerId) return;
    m_lastTriggerId = id;
    Route(id, in);
}

int CInstIntSelect::R2L_GetInt(int id, int) {
    if (id == m_lastRequestId) return m_value;
    m_lastRequestId = id;
    m_value = m_state ? InInt(this, 1, id) : InInt(this, 0, id);
    return m_value;
}

// No id check here: a repeated trigger goes through Route each time, where only the selector's
// case compares with m_state.
void CInstStringSelect::L2R_TriggerId(int id, int in) { Route(id, in); }

CString* CInstStringSelect::R2L_GetString(CString* result, int id, int, CInstBase* context) {
    *result = InString(this, InBool(this, 2, id) ? 1 : 0, id, context);
    return result;
}

UINT* CInstStringSelect::R2L_GetColor(int id, int) {
    CConnIn* in = In(this, InBool(this, 2, id) ? 1 : 0);
    // Null when the selected input yields no connection, so the caller must expect it.
    return in ? in->R2L_GetColor(id) : nullptr;
}

// ---------------------------------------------------------------- switches

void CInstSwitchBase::LoadData(CArchive& ar, short version) {
    if (version >= 40) {
        ar >> m_input;
        // Any byte but 1 becomes 0, so m_input can serve directly as an input index.
        m_input = m_input == 1 ? 1 : 0;
    }
}

void CInstSwitchBase::SaveData(CArchive& ar) { ar << m_input; }

// Makes the triggered input the current one; false tells the caller to stop. Only the same id on
// the same input is refused: after id 7 on input 0, id 7 on input 0 again gives false, while id 7
// on input 1 gives true and switches over.
bool CInstSwitchBase::Take(int id, int in) {
    BYTE input = ConnIndex(in) == 1 ? 1 : 0;
    if (id == m_lastTriggerId && input == m_input) return false;
    m_lastTriggerId = id;
    m_input = input;
    return true;
}

void CInstFloatSwitch::L2R_TriggerId(int id, int in) {
    if (!Take(id, in)) return;
    // Latched before Fire, so whoever asks for the value during the chain gets the new one.
    m_value = InFloat(this, m_input, id);
    m_hasValue = true;
    Fire(this, 0, id);
}

float CInstFloatSwitch::R2L_GetFloat(int id, int) {
    // The input is pulled here only if neither a trigger nor AfterLoad has set the value; after
    // that the held value is returned, even if the input has changed without a trigger.
    if (!m_hasValue) {
        m_value = InFloat(this, m_input, id);
        m_hasValue = true;
    }
    return m_value;
}

void CInstFloatSwitch::AfterLoad() {
    // SaveData keeps only the chosen input, so the value is read again from it. No trigger is
    // under way to supply an id, hence NextId.
    m_value = InFloat(this, m_input, NextId());
    m_hasValue = true;
}

void CInstIntSwitch::L2R_TriggerId(int id, int in) {
    if (!Take(id, in)) return;
    m_value = InInt(this, m_input, id);
    m_hasValue = true;
    Fire(this, 0, id);
}

int CInstIntSwitch::R2L_GetInt(int id, int) {
    if (!m_hasValue) {
        m_value = InInt(this, m_input, id);
        m_hasValue = true;
    }
    return m_value;
}

void CInstIntSwitch::AfterLoad() {
    m_value = InInt(this, m_input, NextId());
    m_hasValue = true;
}

// Unlike the Float and Int switches this holds no value: R2L_GetString asks the chosen input each
// time.
void CInstStringSwitch::L2R_TriggerId(int id, int in) {
    if (!Take(id, in)) return;
    Fire(this, 0, id);
}

CString* CInstStringSwitch::R2L_GetString(CString* result, int id, int, CInstBase* context) {
    *result = InString(this, m_input, id, context);
    return result;
}

// ---------------------------------------------------------------- sample and hold

void CInstFloatSampleAndHold::L2R_TriggerId(int id, int in) {
    // Only input 1 samples. A trigger from the value input stops here and the held value stays.
    if (ConnIndex(in) != 1) return;
    m_value = InFloat(this, 0, id);
    Fire(this, 0, id);
}

void CInstFloatSampleAndHold::LoadData(CArchive& ar, short version) {
    if (version >= 40) ar >> m_value;
}

void CInstFloatSampleAndHold::SaveData(CArchive& ar) { ar << m_value; }

void CInstIntSampleAndHold::L2R_TriggerId(int id, int in) {
    // The id check also ends a chain that leads from the output back to input 1.
    if (ConnIndex(in) != 1 || id == m_lastTriggerId) return;
    m_lastTriggerId = id;
    m_value = InInt(this, 0, id);
    Fire(this, 0, id);
}

void CInstIntSampleAndHold::LoadData(CArchive& ar, short version) {
    if (version >= 40) ar >> m_value;
}

void CInstIntSampleAndHold::SaveData(CArchive& ar) { ar << m_value; }

void CInstStringSampleAndHold::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 1) return;
    m_value = InString(this, 0, id);
    Fire(this, 0, id);
}

CString* CInstStringSampleAndHold::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_value;
    return result;
}

void CInstStringSampleAndHold::LoadData(CArchive& ar, short version) {
    if (version >= 40) ar >> m_value;
}

void CInstStringSampleAndHold::SaveData(CArchive& ar) { ar << m_value; }

void CInstAreaSampleAndHold::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 1) return;
    // The area is copied, so later changes at the source do not reach the held one. Without a
    // connection or an area the old one stays, and the trigger still goes on.
    if (CConnIn* src = In(this, 0))
        if (CAreaF* area = src->R2L_GetArea(id)) m_area = *area;
    Fire(this, 0, id);
}

// ---------------------------------------------------------------- sync

namespace {
// Guards the map from a module to its registered sync; every access to the map takes it.
std::mutex g_syncMutex;
std::map<const CInstCustom*, CInstSync*>& SyncMap() {
    static std::map<const CInstCustom*, CInstSync*> map;
    return map;
}
}  // namespace

CInstSync::CInstSync(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDataComponent(synth, parent, symbol, x, y) {
    if (!parent) return;
    std::lock_guard<std::mutex> lock(g_syncMutex);
    auto& map = SyncMap();
    // The first sync made in a module is the one registered; later ones leave the entry alone.
    if (map.find(parent) == map.end()) map[parent] = this;
}

CInstSync::~CInstSync() {
    std::lock_guard<std::mutex> lock(g_syncMutex);
    auto& map = SyncMap();
    auto it = map.find(m_pParent);
    // Only the registered sync removes the entry, so deleting another one of the same module does
    // not unregister it.
    if (it != map.end() && it->second == this) map.erase(it);
}

// Null when the module has no registered sync. The lock covers the lookup only and the pointer
// carries no ownership, so it holds good only as long as the sync exists.
CInstSync* CInstSync::GetModuleSync(const CInstCustom* module) {
    std::lock_guard<std::mutex> lock(g_syncMutex);
    auto it = SyncMap().find(module);
    return it == SyncMap().end() ? nullptr : it->second;
}
