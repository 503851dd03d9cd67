// Parsing rules and Custom Parser: building stored rules from linked components, parsing
// with them, and the registration of the group with the factory.
//
// A rule refers to the rules it is made of through their owners' shared holders without
// owning them, so a deleted rule component leaves the grammars that used it failing where
// it stood, never pointing at freed memory. A parse runs under the engine lock and then the
// grammar lock; rules are not rebuilt while one runs. Parses keep a nesting depth: a grammar
// that nests deeper than kMaxParseDepth rules (left recursion, or a text nested beyond it)
// is refused with a message instead of exhausting the stack.
#include "components/data/ParseRules.h"
#include "codegen/Grammar.h"
#include "components/data/ParseScan_p.h"
#include "engine/Synth.h"
#include "components/data/Registration_p.h"
#include "platform/win/msgsink.h"

using namespace kvdata;
namespace sp = kvparse::sp;

class CRule : public std::enable_shared_from_this<CRule> {
public:
    explicit CRule(CInstRuleBase* owner) : m_pOwner(owner) {}
    kvparse::rule_t m_rule;
    CInstRuleBase* m_pOwner;  // null once the owner is gone
};

namespace {
// Rule references entered at once in one parse before it is refused.
const int kMaxParseDepth = 1000;
// Rule references entered in one parse, all told, before it is refused: a grammar that tries
// alternatives within alternatives can take time exponential in the text, and a parse holds the
// engine lock. The allowance grows with the text.
const long long kMaxParseEntries = 1000000, kMaxParseEntriesPerByte = 1000;
// Rule components asked at once in one build before the rest is left as it stood.
const int kMaxBuildDepth = 400;

// The parse under way (under the grammar lock); parses started from an action nest.
struct ParseRun {
    int depth = 0;
    long long entries = 0;
    long long maxEntries = kMaxParseEntries;
    bool overflow = false;  // refused: too deep, or too long
    bool tooLong = false;
};
ParseRun* g_pRun = nullptr;
int g_buildDepth = 0;

// The stored rule of another component, entered by reference.
struct rule_ref_parser : sp::parser<rule_ref_parser> {
    typedef rule_ref_parser self_t;
    explicit rule_ref_parser(CRule* rule) : m_target(rule->weak_from_this()) {}

    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const {
        std::shared_ptr<CRule> rule = m_target.lock();
        ParseRun* run = g_pRun;
        if (!rule || !run || run->overflow) return scan.no_match();
        if (run->depth >= kMaxParseDepth) {
            run->overflow = true;
            return scan.no_match();
        }
        if (++run->entries > run->maxEntries) {
            run->overflow = run->tooLong = true;
            return scan.no_match();
        }
        run->depth++;
        typename sp::parser_result<self_t, ScannerT>::type hit = rule->m_rule.parse(scan);
        run->depth--;
        return hit;
    }

    std::weak_ptr<CRule> m_target;
};

// The match action of an action component: its owner takes the matched text.
struct match_action {
    std::weak_ptr<CRule> m_self;
    void operator()(const char* first, const char* last) const {
        std::shared_ptr<CRule> rule = m_self.lock();
        if (rule && rule->m_pOwner && g_pRun && !g_pRun->overflow) rule->m_pOwner->OnMatch(first, last);
    }
};

rule_ref_parser Ref(CRule* rule) { return rule_ref_parser(rule); }

// The component's own part, followed by the next rule when there is one.
template <typename P>
void AssignThen(kvparse::rule_t& target, P const& own, CRule* next) {
    if (next)
        target = own >> Ref(next);
    else
        target = own;
}

struct TypeText {
    short typeId;
    const char* name;
    const char* description;
};
const TypeText kTexts[] = {
    {265, "Rule Range", "Rule for matching a character between the first and second in the input string."},
    {264, "Optional Rule", "Optional Rule meaning zero or one."},
    {255, "Rule Plus", "Parsing Rule Plus meaning one or more."},
    {254, "Rule Alpha", "Rule representing alphabetic characters."},
    {252, "Rule Sequence", "Used for creating a sequence of rules."},
    {251, "Rule Alnum", "Rule representing alphanumeric characters."},
    {250, "Rule Action", "Used for extracting a parsing matching string."},
    {248, "Rule Star", "Kleene Star rule meaning zero or more."},
    {247, "Rule String", "Used for parsing a string."},
    {246, "Rule Or", "Used for creating a parsing Or rule."},
    {245, "Rule Integer", "Used for parsing an Integer number."},
    {244, "Rule Real", "Used for parsing a Real number."},
    {243, "Custom Parser", "For creating a custom parser."},
};

CString* PutText(CString* result, int typeId, bool description) {
    result->Empty();
    for (const TypeText& t : kTexts)
        if (t.typeId == typeId) *result = description ? t.description : t.name;
    return result;
}

const int kRuleStar = 248, kRuleAlpha = 254, kRuleOr = 246, kRuleInt = 245;
}  // namespace

// ---- rule base ----

CInstRuleBase::CInstRuleBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_pRule(std::make_shared<CRule>(this)) {}

CInstRuleBase::~CInstRuleBase() {
    CGrammarLock lock;
    m_pRule->m_pOwner = nullptr;
}

CString* CInstRuleBase::GetName(CString* result) { return PutText(result, GetTypeId(), false); }
CString* CInstRuleBase::GetDescription(CString* result) { return PutText(result, GetTypeId(), true); }

CRule* CInstRuleBase::OutRule(int out, int id) {
    return out < GetOutputCount() ? GetOutput(out)->L2R_GetRule(id) : nullptr;
}

CRule* CInstRuleBase::L2R_GetRule(int id, int) {
    CGrammarLock lock;
    // A rule in use by a parse stays as it is; a repeated id answers the rule being built,
    // which is how a grammar refers back to itself.
    if (g_pRun || id == m_lastBuildId) return m_pRule.get();
    if (g_buildDepth >= kMaxBuildDepth) {
        AfxMessageBox("CInstRuleBase::L2R_GetRule> the rule graph nests too deeply; its deepest rules are left "
                      "as they were");
        return m_pRule.get();
    }
    m_lastBuildId = id;
    g_buildDepth++;
    try {
        Build(id);
    } catch (...) {
        g_buildDepth--;
        throw;
    }
    g_buildDepth--;
    return m_pRule.get();
}

void CInstRuleRange::Build(int id) {
    CRule* next = OutRule(0, id);
    CString text = InString(this, 1, id);
    if (text.GetLength() < 2) return;
    m_param = text;
    if ((unsigned char)text[0] > (unsigned char)text[1]) {
        CString message;
        message.Format("CInstRuleRange::L2R_GetRule> the range from '%c' to '%c' runs backwards and matches nothing",
                       text[0], text[1]);
        AfxMessageBox(message);
    }
    AssignThen(m_pRule->m_rule, kvparse::byte_range_parser(text[0], text[1]), next);
}

void CInstOptionalRule::Build(int id) {
    if (CRule* subject = OutRule(0, id)) m_pRule->m_rule = !Ref(subject);
}

void CInstRuleRepeat::Build(int id) {
    if (CRule* subject = OutRule(0, id)) m_pRule->m_rule = kvparse::Repeat(Ref(subject), GetTypeId() == kRuleStar ? 0 : 1);
}

void CInstRuleCharClass::Build(int id) {
    CRule* next = OutRule(0, id);
    if (GetTypeId() == kRuleAlpha)
        AssignThen(m_pRule->m_rule, kvparse::ascii_alpha_parser(), next);
    else
        AssignThen(m_pRule->m_rule, kvparse::ascii_alnum_parser(), next);
}

void CInstRulePair::Build(int id) {
    CRule* first = OutRule(0, id);
    CRule* second = OutRule(1, id);
    if (first && second) {
        if (GetTypeId() == kRuleOr)
            m_pRule->m_rule = Ref(first) | Ref(second);
        else
            m_pRule->m_rule = Ref(first) >> Ref(second);
    } else if (first || second) {
        m_pRule->m_rule = Ref(first ? first : second);
    }
}

void CInstRuleString::Build(int id) {
    CRule* next = OutRule(0, id);
    m_param = InString(this, 1, id);
    AssignThen(m_pRule->m_rule, kvparse::literal_parser(m_param.str()), next);
}

void CInstRuleAction::Build(int id) {
    CRule* next = OutRule(0, id);
    CRule* subject = OutRule(1, id);
    if (subject)
        AssignThen(m_pRule->m_rule, Ref(subject)[match_action{m_pRule}], next);
    else if (next)
        m_pRule->m_rule = Ref(next);
}

CString* CInstRuleAction::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_text;
    return result;
}

void CInstRuleAction::OnMatch(const char* first, const char* last) {
    m_text = CString(kvparse::TrimmedRange(first, last));
    Fire(this, 2, NextId());
}

void CInstRuleNumber::Build(int id) {
    CRule* next = OutRule(0, id);
    // The action takes the matched text (a sequence has no value of its own).
    if (GetTypeId() == kRuleInt)
        AssignThen(m_pRule->m_rule, (sp::int_p >> sp::eps_p)[match_action{m_pRule}], next);
    else
        AssignThen(m_pRule->m_rule, (sp::real_p >> sp::eps_p)[match_action{m_pRule}], next);
}

int CInstRuleNumber::R2L_GetInt(int, int) { return Trunc(m_value); }
float CInstRuleNumber::R2L_GetFloat(int, int) { return m_value; }

void CInstRuleNumber::OnMatch(const char* first, const char* last) {
    std::string text = kvparse::TrimmedRange(first, last);
    m_value = GetTypeId() == kRuleInt ? float(AtoI(text.c_str())) : float(AtoF(text.c_str()));
    Fire(this, 1, NextId());
}

// ---- Custom Parser ----

CString* CInstCustomParser::GetName(CString* result) { return PutText(result, 243, false); }
CString* CInstCustomParser::GetDescription(CString* result) { return PutText(result, 243, true); }

void CInstCustomParser::FetchRoot() {
    if (!m_pSynth) return;
    CRule* root = GetOutputCount() > 0 ? GetOutput(0)->L2R_GetRule(NextId()) : nullptr;
    m_root = root ? root->weak_from_this() : std::weak_ptr<CRule>();
}

void CInstCustomParser::AfterLoad() { FetchRoot(); }
void CInstCustomParser::Reinit() { FetchRoot(); }

bool CInstCustomParser::R2L_GetBoolean(int, int out) { return ConnIndex(out) == 1 && m_success; }

bool CInstCustomParser::Parse(const CString& text) {
    SynthLock engine;
    CGrammarLock lock;
    std::shared_ptr<CRule> root = m_root.lock();
    if (!root) return false;
    // A private copy: actions may change the text's source while the parse runs.
    std::string own = text.str();
    const char* first = own.data();
    const char* last = first + own.size();
    kvparse::scanner_t scan = kvparse::MakeScanner(first, last);

    ParseRun run;
    run.maxEntries = kMaxParseEntries + kMaxParseEntriesPerByte * (long long)own.size();
    ParseRun* outer = g_pRun;
    g_pRun = &run;
    bool matched = false;
    try {
        matched = bool(Ref(root.get()).parse(scan));
    } catch (...) {
        g_pRun = outer;
        throw;
    }
    g_pRun = outer;
    if (run.overflow) {
        CString message;
        if (run.tooLong)
            message.Format("CInstCustomParser::L2R_TriggerId> the grammar tries more than %lld rules on this text; "
                           "the text is refused",
                           run.maxEntries);
        else
            message.Format("CInstCustomParser::L2R_TriggerId> the grammar nests deeper than %d rules; the text is refused",
                           kMaxParseDepth);
        AfxMessageBox(message);
        return false;
    }
    return matched && kvparse::AtEndAfterBlanks(first, last);
}

void CInstCustomParser::L2R_TriggerId(int id, int) {
    CString text = InString(this, 0, id);
    if (!HasRootRule()) {
        m_success = false;
        Fire(this, 1, id);
        return;
    }
    Fire(this, 2, id);
    m_success = Parse(text);
    Fire(this, 1, id);
    Fire(this, 3, id);
}

// ---- registration ----

// Registers once; runs before main wherever this object is linked in.
void RegisterParseRuleComponents() {
    static const bool once = (RegisterComponentClasses({
        {265, MakeComponent<CInstRuleRange>},   {264, MakeComponent<CInstOptionalRule>},
        {255, MakeComponent<CInstRulePlus>},    {254, MakeComponent<CInstRuleAlpha>},
        {252, MakeComponent<CInstRuleSequence>}, {251, MakeComponent<CInstRuleAlnum>},
        {250, MakeComponent<CInstRuleAction>},  {248, MakeComponent<CInstRuleStar>},
        {247, MakeComponent<CInstRuleString>},  {246, MakeComponent<CInstRuleOr>},
        {245, MakeComponent<CInstRuleInt>},     {244, MakeComponent<CInstRuleReal>},
        {243, MakeComponent<CInstCustomParser>},
    }), true);
    (void)once;
}
namespace {
const bool g_registered = (RegisterParseRuleComponents(), true);
}
