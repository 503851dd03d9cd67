// State Machine: the map grammar, the machine and its registration with the factory.
#include "components/data/StateMachine.h"
#include "components/data/ParseScan_p.h"
#include "components/data/Registration_p.h"
#include "platform/win/msgsink.h"

using namespace kvdata;

namespace {
namespace sp = kvparse::sp;

// What one parse of a map builds. Each parse has its own, so parses of different machines
// (or of one machine from a trigger that arrives during its own parse) stay apart.
struct MapParse {
    int pendingStateId = 0;
    int pendingKey = 0;
    int pendingTarget = 0;
    CStateMachineState* filling = nullptr;
    CObArray parsed;  // CStateMachineState*, in declaration order
};

struct SetInt {
    int* target;
    void operator()(int value) const { *target = value; }
};

struct NewState {
    MapParse* p;
    void operator()(const char*, const char*) const {
        p->filling = new CStateMachineState(p->pendingStateId);
        p->parsed.Add(p->filling);
    }
};

struct AddTransition {
    MapParse* p;
    void operator()(const char*, const char*) const {
        if (p->filling) p->filling->AddTransition(p->pendingKey, p->pendingTarget);
    }
};

// Parses the whole text: s<id>; declares a state, <key>-><target>; a transition of the state
// declared last. Answers whether the map matched to the end of the text (blanks included).
bool ParseMapText(const CString& text, MapParse& p, int* stop) {
    const sp::int_parser<int> integer = sp::int_parser<int>();
    kvparse::rule_t state = (sp::ch_p('s') >> integer[SetInt{&p.pendingStateId}] >> sp::ch_p(';'))[NewState{&p}];
    kvparse::rule_t transition = (integer[SetInt{&p.pendingKey}] >> sp::str_p("->") >>
                                  integer[SetInt{&p.pendingTarget}] >> sp::ch_p(';'))[AddTransition{&p}];
    kvparse::rule_t map = *(state | transition);

    const char* begin = text;
    const char* end = begin + text.GetLength();
    const char* first = begin;
    kvparse::scanner_t scan = kvparse::MakeScanner(first, end);
    bool matched = bool(map.parse(scan));
    bool whole = matched && kvparse::AtEndAfterBlanks(first, end);
    *stop = int(first - begin);
    return whole;
}
}  // namespace

CInstStateMachine::CInstStateMachine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {
    // Until a map has been parsed: 0 --1--> 2 --1--> 0.
    auto* s0 = new CStateMachineState(0);
    s0->AddTransition(1, 2);
    auto* s2 = new CStateMachineState(2);
    s2->AddTransition(1, 0);
    m_states.Add(s0);
    m_states.Add(s2);
    m_pCurrent = s0;
}

CInstStateMachine::~CInstStateMachine() { DeleteStates(); }

void CInstStateMachine::DeleteStates() {
    for (int i = 0; i < GetStateCount(); i++) delete GetState(i);
    m_states.RemoveAll();
    m_pCurrent = nullptr;
}

CString* CInstStateMachine::GetName(CString* result) {
    *result = "State Machine";
    return result;
}

CString* CInstStateMachine::GetDescription(CString* result) {
    *result = "Behaves as a state machine defined by a string";
    return result;
}

bool CInstStateMachine::ParseMap(const CString& text) {
    DeleteStates();
    MapParse p;
    int stop = 0;
    m_syntaxCorrect = ParseMapText(text, p, &stop);
    // The states that matched before an error stay. They are the machine's before output 1
    // fires, so whatever that trigger sets off sees the new machine.
    m_states.Append(p.parsed);
    m_pCurrent = GetStateCount() > 0 ? GetState(0) : nullptr;
    if (!m_syntaxCorrect) {
        CString message;
        message.Format("CInstStateMachine::ParseMap> syntax error at offset %d of the map", stop);
        AfxMessageBox(message);
    }
    Fire(this, 1, NextId());
    return m_syntaxCorrect;
}

void CInstStateMachine::FindState(int id) {
    for (int i = GetStateCount() - 1; i >= 0; i--) {
        if (GetState(i)->m_id == id) {
            m_pCurrent = GetState(i);
            return;
        }
    }
}

void CInstStateMachine::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 0: {
        int key = InInt(this, 0, id);
        if (!m_pCurrent) return;
        for (int t = 0; t < m_pCurrent->GetTransitionCount(); t++) {
            CStateTransition* tr = m_pCurrent->GetTransition(t);
            if (tr->m_key != key) continue;
            m_currentId = tr->m_target;
            FindState(tr->m_target);
            Fire(this, 0, id);
            return;
        }
        break;
    }
    case 1: ParseMap(InString(this, 1, id)); break;
    case 2:
        m_pCurrent = GetStateCount() > 0 ? GetState(0) : nullptr;
        if (m_pCurrent) m_currentId = m_pCurrent->m_id;
        Fire(this, 0, id);
        break;
    }
}

void CInstStateMachine::AfterLoad() { ParseMap(InString(this, 1, NextId())); }

// ---- registration ----

// Registers once; runs before main wherever this object is linked in.
void RegisterStateMachineComponents() {
    static const bool once = (RegisterComponentClasses({{268, MakeComponent<CInstStateMachine>}}), true);
    (void)once;
}
namespace {
const bool g_registered = (RegisterStateMachineComponents(), true);
}
