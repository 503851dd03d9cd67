// Trigger flow components and their registration with the component factory.
#include "components/data/TriggerFlow.h"
#include <mutex>
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"

using namespace kvdata;

namespace {
// The upper limit of a Counter Advanced whose input 2 has no link, see ReadMax.
const int kNoMax = 2147483646;

struct Text {
    short typeId;
    const char* name;
    const char* description;
};
const Text kTexts[] = {
    {326, "Counter", "Simple counter that increments in unit steps from zero whenever the Step input is triggered"},
    {257, "Counter Advanced", "Advanced counter that allows you to set the range, start point and direction of counting"},
    {272, "Int Loop", "Generates a loop of N integers in integer steps, starting with First"},
    {266, "Int Transition", "Sends a trigger for a specified transition."},
    {259, "BSwitchTrig", "Triggers pass through when switch is on"},
    {258, "After Load", "Sends one trigger through the output after schematic is loaded"},
    {231, "Trigger Div", "Divide the number of trigger events generated"},
};

// A linear search by type id. An id without a row gives null, which GetName and GetDescription
// turn into an empty text.
const Text* FindText(int typeId) {
    for (const Text& t : kTexts)
        if (t.typeId == typeId) return &t;
    return nullptr;
}
}  // namespace

CString* CInstFlowBase::GetName(CString* result) {
    const Text* t = FindText(GetTypeId());
    *result = t ? t->name : "";
    return result;
}

CString* CInstFlowBase::GetDescription(CString* result) {
    const Text* t = FindText(GetTypeId());
    *result = t ? t->description : "";
    return result;
}

// ---- Counter ----

void CInstCounter::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    // Goes back to 0 by hand, because adding 1 to the largest int would be a signed overflow.
    case 0: m_count = m_count == 2147483647 ? 0 : m_count + 1; break;
    case 1: m_count = 0; break;
    }
    Fire(this, 0, id);
}

void CInstCounter::LoadData(CArchive& ar, short version) {
    // Only archives from version 75 on are read for a count. For an older one nothing is read, so
    // the archive position does not move and the count stays as it was.
    if (version >= 75) ar >> m_count;
}

void CInstCounter::SaveData(CArchive& ar) { ar << m_count; }

// ---- Counter Advanced ----

int CInstCounterAdvanced::Clamp(int v) const {
    // The minimum is tested last, so it wins when the limits cross: with max 3 and min 5 every
    // value becomes 5.
    if (v > m_max) v = m_max;
    if (v < m_min) v = m_min;
    return v;
}

int CInstCounterAdvanced::ReadMax(int id) { return InLinks(this, 2) > 0 ? InInt(this, 2, id) : kNoMax; }

void CInstCounterAdvanced::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 0: {
        int old = m_current;
        // Type 0 counts up, 1 counts down and 2 goes back and forth, with m_goingUp as its
        // direction. With any other type the value does not move, but output 0 still fires.
        bool up = m_type == 0 || (m_type == 2 && m_goingUp);
        bool down = m_type == 1 || (m_type == 2 && !m_goingUp);
        if (up) {
            m_current = old < m_max ? old + 1 : m_max;
            // Arriving at a limit turns type 2 round and fires that limit's output before output
            // 0. With min 0 and max 2, steps from 0 give 1, 2 (output 1 fires), 1, 0 (output 2
            // fires). Comparing with old keeps a counter that already rests on its limit from
            // firing it again at each step.
            if (m_current >= m_max) {
                if (m_type == 2) m_goingUp = false;
                if (old != m_max) Fire(this, 1, NextId());
            }
        } else if (down) {
            m_current = old > m_min ? old - 1 : m_min;
            if (m_current <= m_min) {
                if (m_type == 2) m_goingUp = true;
                if (old != m_min) Fire(this, 2, NextId());
            }
        }
        m_current = Clamp(m_current);
        Fire(this, 0, id);
        break;
    }
    case 1: {
        int old = m_current;
        m_current = m_start;
        // A reset reports a limit only when it moves the value there. When both limits equal the
        // start, output 2 alone fires.
        if (old != m_start) {
            if (m_start == m_min) Fire(this, 2, NextId());
            else if (m_start == m_max) Fire(this, 1, NextId());
        }
        if (m_type == 2) m_goingUp = true;
        Fire(this, 0, id);
        break;
    }
    case 2:
    case 3:
        if (ConnIndex(in) == 2) m_max = ReadMax(NextId());
        else m_min = InInt(this, 3, NextId());
        // A new limit can leave the value or the start outside the range, so both are pulled in
        // before output 0 lets readers ask for the value.
        m_current = Clamp(m_current);
        m_start = Clamp(m_start);
        Fire(this, 0, id);
        break;
    case 4: m_type = InInt(this, 4, NextId()); break;
    case 5: m_start = Clamp(InInt(this, 5, NextId())); break;
    }
}

void CInstCounterAdvanced::OnInLinksChanged(int in) {
    // Linking or unlinking a setting acts like a trigger on it, so unlinking input 2 brings back
    // kNoMax at once. Inputs 0 and 1 are left out: a link change must not step or reset the
    // counter.
    if (ConnIndex(in) >= 2) L2R_TriggerId(NextId(), in);
}

void CInstCounterAdvanced::AfterLoad() {
    // The limits are read before the start, because Clamp uses them. The current value stays as
    // loaded, and nothing fires.
    m_max = ReadMax(NextId());
    m_min = InInt(this, 3, NextId());
    m_type = InInt(this, 4, NextId());
    m_start = Clamp(InInt(this, 5, NextId()));
}

void CInstCounterAdvanced::LoadData(CArchive& ar, short) {
    BYTE up = 1;
    // The same order and sizes as SaveData writes: an int, then one byte for the direction.
    ar >> m_current >> up;
    m_goingUp = up != 0;
}

void CInstCounterAdvanced::SaveData(CArchive& ar) { ar << m_current << BYTE(m_goingUp ? 1 : 0); }

// ---- Int Loop ----

void CInstIntLoop::L2R_TriggerId(int, int in) {
    // Only input 2 starts the loop; the other two are read once at the start, so changing them
    // during a run does not alter its length.
    if (ConnIndex(in) != 2 || m_running) return;
    m_running = true;
    int n = InInt(this, 0, NextId());
    int first = InInt(this, 1, NextId());
    // 64-bit end so that First + N cannot wrap.
    const long long end = (long long)first + n;
    for (long long i = first; i < end; i++) {
        // The value is set before output 0 fires, so that a reader asking back gets this step's
        // number. Each trigger takes a new id, as components that drop a repeated id, such as
        // BSwitchTrig, would otherwise let only the first step through.
        m_current = int(i);
        Fire(this, 0, NextId());
        Fire(this, 1, NextId());
        // Tested after the triggers, so the first value above 1000 is still sent: First 998 with N
        // 10 sends 998, 999, 1000 and 1001.
        if (i > 1000) break;
    }
    // Fires even when N is 0 or less and no step ran. m_running is still set here, so a Start
    // coming back from this output is ignored as well.
    Fire(this, 2, NextId());
    m_running = false;
}

// ---- Int Transition ----

void CInstIntTransition::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 0) return;
    int from = InInt(this, 1, NextId());
    int to = InInt(this, 2, NextId());
    int v = InInt(this, 0, NextId());
    int previous = m_previous;
    // Stored before firing, so that a chain leading back here compares with the new value. From 0
    // to 1, the readings 0, 1, 1 fire once, at the first 1.
    m_previous = v;
    if (previous == from && v == to) Fire(this, 0, id);
}

// Takes the loaded value as the previous one, so the first trigger after a load is compared with
// it and not with the initial -1.
void CInstIntTransition::AfterLoad() { m_previous = InInt(this, 0, NextId()); }

// ---- BSwitchTrig ----

void CInstBSwitchTrig::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 0 || id == m_lastId) return;
    // Noted before the switch is read: an id that arrives while the switch is off is used up and
    // does not pass later.
    m_lastId = id;
    if (InBool(this, 1, NextId())) Fire(this, 0, id);
}

// ---- After Load ----

CInstAfterLoad::CInstAfterLoad(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstFlowBase(synth, parent, symbol, x, y) {
    if (m_pSynth) m_pSynth->AddAfterLoad(this);
}

CInstAfterLoad::~CInstAfterLoad() {
    // Taken off the synth's list, which would otherwise keep a pointer to a deleted component.
    if (m_pSynth) m_pSynth->RemoveAfterLoad(this);
}

void CInstAfterLoad::OnInsert() {
    CInstFlowBase::OnInsert();
    // OnRemove took the component off the list, so inserting it again has to put it back.
    if (m_pSynth) m_pSynth->AddAfterLoad(this);
}

void CInstAfterLoad::OnRemove() {
    if (m_pSynth) m_pSynth->RemoveAfterLoad(this);
    CInstFlowBase::OnRemove();
}

void CInstAfterLoad::SendTrigger() { Fire(this, 0, NextId()); }

// ---- Trigger Div ----

void CInstTriggerDiv::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 0:
        // With a divisor of 3 the third, sixth and ninth triggers pass. A divisor of 1 or less
        // lets each one through. The count is cleared before firing, so a chain that leads back
        // here begins a new group.
        if (++m_count >= m_divisor) {
            m_count = 0;
            Fire(this, 0, id);
        }
        break;
    case 1:
        m_divisor = InInt(this, 1, NextId());
        // A new divisor starts a new group; triggers counted under the old one are forgotten.
        m_count = 0;
        break;
    }
}

void CInstTriggerDiv::AfterLoad() {
    m_divisor = InInt(this, 1, NextId());
    m_count = 0;
}

// ---- registration ----

namespace {
// Gives each class a plain function of one signature for the factory. The caller receives a newly
// allocated component.
template <class T>
CInstBase* Make(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}

// The ids must match the rows of kTexts: a class registered without a row there shows an empty
// name and description.
struct Registrar {
    Registrar() {
        RegisterComponentClass(326, Make<CInstCounter>);
        RegisterComponentClass(257, Make<CInstCounterAdvanced>);
        RegisterComponentClass(272, Make<CInstIntLoop>);
        RegisterComponentClass(266, Make<CInstIntTransition>);
        RegisterComponentClass(259, Make<CInstBSwitchTrig>);
        RegisterComponentClass(258, Make<CInstAfterLoad>);
        RegisterComponentClass(231, Make<CInstTriggerDiv>);
    }
};
}  // namespace

// Registers once; runs before main wherever this object is linked in, and programs that
// link kv_data selectively call it by name to pull the object in.
void RegisterTriggerFlowComponents() { static Registrar once; }
namespace {
// The comma expression runs the call while statics are initialised and gives the constant its
// value.
const int kRegistered = (RegisterTriggerFlowComponents(), 1);
}
