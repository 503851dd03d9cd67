// Parsing rules and Custom Parser: grammars made of linked rule components, run over texts;
// actions publishing while the parse runs; recursion, refusal of endless nesting, and rule
// components that change or disappear.
#include <functional>
#include "components/data/ParseRules.h"
#include "tests/data/data_fixture.h"

namespace {
const int kS = 1, kF = 2, kI = 3, kB = 15, kT = 9;
enum : short {
    kCustomParser = 243, kReal = 244, kInt = 245, kOr = 246, kString = 247, kStar = 248, kAction = 250,
    kAlnum = 251, kSequence = 252, kAlpha = 254, kPlus = 255, kOptional = 264, kRange = 265
};

class RuleTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterParseRuleComponents();
    }
    // A rule component; its Rule outputs lead to the given rules (null leaves one unlinked).
    CInstBase* R(short type, std::vector<CInstBase*> outs = {}) {
        CInstBase* r = Place(type);
        for (size_t k = 0; k < outs.size(); k++)
            if (outs[k]) Link(r, int(k), outs[k], 0);
        return r;
    }
    // A rule with a String parameter fed by a probe.
    CInstBase* P(short type, const char* param, CInstBase* next = nullptr) {
        CInstBase* r = R(type, {next});
        Probe* p = AddProbe({kS});
        p->s[0] = param;
        Link(p, 0, r, 1);
        params[r] = p;
        return r;
    }
    // A Custom Parser on the root rule, with its grammar fetched.
    CInstCustomParser* Parser(CInstBase* root) {
        auto* cp = PlaceAs<CInstCustomParser>(kCustomParser);
        text = AddProbe({kS});
        Link(text, 0, cp, 0);
        if (root) Link(cp, 0, root, 0);
        cp->Reinit();
        texts[cp] = text;
        events = AddProbe({}, {kB, kT, kT});
        Link(cp, 1, events, 0);
        Link(cp, 2, events, 1);
        Link(cp, 3, events, 2);
        events->triggers.clear();
        return cp;
    }
    bool Run(CInstCustomParser* cp, const std::string& s) {
        texts[cp]->s[0] = s;
        Trigger(cp, 0, Id());
        return B(cp, 1);
    }
    Probe* text = nullptr;  // the text source of the parser made last
    Probe* events = nullptr;
    std::map<CInstCustomParser*, Probe*> texts;
    std::map<CInstBase*, Probe*> params;
};

// Records the order in which components fire, with the value they publish.
struct Journal : public Probe {
    using Probe::Probe;
    std::vector<std::string>* log = nullptr;
    std::function<std::string()> read;
    void L2R_TriggerId(int id, int in) override {
        Probe::L2R_TriggerId(id, in);
        log->push_back(read());
    }
};
}  // namespace

TEST_F(RuleTest, GrammarTable) {
    struct Grammar {
        const char* name;
        std::function<CInstBase*()> build;
        std::vector<std::pair<const char*, bool>> texts;
    };
    const std::vector<Grammar> grammars = {
        {"int , int",
         [&] { return R(kInt, {P(kString, ",", R(kInt))}); },
         {{"12, -7", true}, {"12,-7  \r\n", true}, {"  +12 ,7", true}, {"12;7", false}, {"", false},
          {"12,", false}, {"2147483648,1", false}, {"1,2x", false}}},
        {"star of letters",
         [&] { return R(kStar, {R(kAlpha)}); },
         {{"", true}, {"abc", true}, {"a b\tc ", true}, {"ab1", false}, {"\xe9", false}}},
        {"one or more alnum",
         [&] { return R(kPlus, {R(kAlnum)}); },
         {{"", false}, {"a1B2", true}, {"a1 -", false}}},
        {"or with its second unlinked",
         [&] { return R(kOr, {P(kString, "yes"), nullptr}); },
         {{"yes", true}, {"no", false}}},
        {"or, first wins",
         [&] { return R(kOr, {P(kString, "ab"), P(kString, "abc")}); },
         {{"ab", true}, {"abc", false}}},
        {"literal matched without skipping inside",
         [&] { return P(kString, "a b"); },
         {{"a b", true}, {" a b ", true}, {"a  b", false}, {"ab", false}}},
        {"empty literal",
         [&] { return P(kString, ""); },
         {{"", true}, {"  ", true}, {"x", false}}},
        {"byte range, then next",
         [&] { return R(kStar, {P(kRange, "a\xff")}); },
         {{"abz\xe9\xff", true}, {"aZ", false}}},
        {"range bounds beyond the first two are ignored",
         [&] { return P(kRange, "0599"); },
         {{"3", true}, {"9", false}}},
        {"optional then literal",
         [&] { return R(kSequence, {R(kOptional, {P(kString, "-")}), R(kReal)}); },
         {{"-1.5", true}, {"2e3", true}, {"- .5", true}, {"--1", true}, {"1-", false}}},
        // Repetitions of something that matches the empty text end instead of looping.
        {"star of an optional",
         [&] { return R(kStar, {R(kOptional, {P(kString, "x")})}); },
         {{"", true}, {"xxx", true}, {"xy", false}}},
        {"plus of a star",
         [&] { return R(kPlus, {R(kStar, {P(kString, "ab")})}); },
         {{"", true}, {"abab", true}, {"aba", false}}},
    };
    for (const Grammar& g : grammars) {
        CInstCustomParser* cp = Parser(g.build());
        for (auto& t : g.texts) EXPECT_EQ(Run(cp, t.first), t.second) << g.name << ": \"" << t.first << "\"";
    }
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

TEST_F(RuleTest, ActionsPublishWhileTheParseRuns) {
    std::vector<std::string> log;
    CInstBase* second = R(kInt);
    CInstBase* first = R(kInt, {P(kString, ",", second)});
    CInstCustomParser* cp = Parser(first);
    auto journal = [&](CInstBase* c, int out, int code, std::function<std::string()> read) {
        auto* j = new Journal(m_synth, m_module, AddProbe({}, {code})->m_pSymbol);
        m_module->GetSchematic()->AddComponent(j);
        j->log = &log;
        j->read = read;
        Link(c, out, j, 0);
    };
    journal(first, 1, kI, [&] { return "first " + std::to_string(I(first)); });
    journal(second, 1, kI, [&] { return "second " + std::to_string(I(second)); });
    journal(cp, 2, kT, [&] { return std::string("before"); });
    journal(cp, 1, kB, [&] { return std::string(B(cp, 1) ? "true" : "false"); });
    journal(cp, 3, kT, [&] { return std::string("after"); });
    log.clear();

    EXPECT_TRUE(Run(cp, "12 , -7"));
    EXPECT_EQ(log, (std::vector<std::string>{"before", "first 12", "second -7", "true", "after"}));
    // A text with a trailing letter: both values were published, then success is false.
    log.clear();
    EXPECT_FALSE(Run(cp, "3,4x"));
    EXPECT_EQ(log, (std::vector<std::string>{"before", "first 3", "second 4", "false", "after"}));
    // A failed parse leaves the values as they were set.
    EXPECT_FALSE(Run(cp, "5;"));
    EXPECT_EQ(I(first), 5);
    EXPECT_EQ(I(second), 4);

    // Integers are kept as f32: beyond 2^24 the nearest float comes back.
    EXPECT_TRUE(Run(cp, "16777217,2147483647"));
    EXPECT_EQ(I(first), 16777216);
    EXPECT_EQ(static_cast<CInstRuleNumber*>(second)->m_value, 2147483648.0f);

    // Rule Real and Rule Action: the action gets the matched text, blanks trimmed.
    CInstBase* real = R(kReal);
    CInstBase* word = R(kAction, {real, R(kPlus, {R(kAlpha)})});
    CInstCustomParser* cp2 = Parser(word);
    EXPECT_TRUE(Run(cp2, "  ab cd  -2.5e1 "));
    EXPECT_EQ(S(word, 2), "ab cd");
    EXPECT_EQ(F(real, 1), -25.0f);
    // Without its subject, a Rule Action is its next rule alone.
    CInstCustomParser* cp3 = Parser(R(kAction, {P(kString, "z")}));
    EXPECT_TRUE(Run(cp3, "z"));
}

TEST_F(RuleTest, TriggersWithoutAGrammarAndTheRequestIds) {
    CInstCustomParser* none = Parser(nullptr);
    EXPECT_FALSE(Run(none, ""));
    EXPECT_EQ(events->Count(0), 1);  // success, but neither before nor after
    EXPECT_EQ(events->Count(1) + events->Count(2), 0);

    CInstCustomParser* cp = Parser(P(kString, "x"));
    text->s[0] = "x";
    Trigger(cp, 0, 777);
    ASSERT_EQ(events->triggers.size(), 3u);
    for (auto& t : events->triggers) EXPECT_EQ(t.first, 777);
    EXPECT_EQ(events->triggers[0].second, 1);  // before
    EXPECT_EQ(events->triggers[1].second, 0);  // success
    EXPECT_EQ(events->triggers[2].second, 2);  // after
    EXPECT_FALSE(cp->R2L_GetBoolean(0, 0));
}

TEST_F(RuleTest, RecursiveGrammarsAndEndlessNesting) {
    // S = "(" S? ")": a Rule Sequence whose first leads back to itself through an Optional.
    CInstBase* seq = Place(kSequence);
    CInstBase* open = P(kString, "(", R(kOptional, {seq}));
    Link(seq, 0, open, 0);
    Link(seq, 1, P(kString, ")"), 0);
    CInstCustomParser* cp = Parser(seq);
    const std::pair<std::string, bool> texts[] = {
        {"()", true}, {"((()))", true}, {"( ( ) )", true}, {"(()", false}, {"())", false}, {"", false}};
    for (auto& t : texts) EXPECT_EQ(Run(cp, t.first), t.second) << t.first;
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
    // Nesting a hundred deep parses; nesting without a useful end is refused with a message.
    EXPECT_TRUE(Run(cp, std::string(100, '(') + std::string(100, ')')));
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
    EXPECT_FALSE(Run(cp, std::string(100000, '(') + std::string(100000, ')')));
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_NE(kv::MessageSink::Messages()[0].find("CInstCustomParser::L2R_TriggerId>"), std::string::npos);
    EXPECT_TRUE(Run(cp, "(())"));

    // Left recursion: S = S "a" | "b" never consumes before it recurses.
    kv::MessageSink::Clear();
    CInstBase* left = Place(kSequence);
    CInstBase* orRule = R(kOr, {left, P(kString, "b")});
    Link(left, 0, orRule, 0);
    Link(left, 1, P(kString, "a"), 0);
    CInstCustomParser* cpLeft = Parser(orRule);
    EXPECT_FALSE(Run(cpLeft, "baa"));
    EXPECT_EQ(kv::MessageSink::Messages().size(), 1u);
    // The parser stays usable after a refusal.
    EXPECT_TRUE(Run(cp, "(())"));
}

// X = Y "!" | Y, Y = "a" X?: on a text of a's without the "!" each level tries the rest twice, so
// the work doubles with every letter. A short text parses; a long one is refused with a message
// once the parse has tried many times more rules than its text has letters, instead of holding
// the engine for hours.
TEST_F(RuleTest, AGrammarThatRetriesWithoutEndIsRefused) {
    CInstBase* x = Place(kOr);
    CInstBase* y = P(kString, "a", R(kOptional, {x}));
    CInstBase* bang = Place(kSequence);
    Link(bang, 0, y, 0);
    Link(bang, 1, P(kString, "!"), 0);
    Link(x, 0, bang, 0);
    Link(x, 1, y, 0);
    CInstCustomParser* cp = Parser(x);
    EXPECT_TRUE(Run(cp, "aaaa!"));
    EXPECT_TRUE(Run(cp, std::string(10, 'a')));
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
    EXPECT_FALSE(Run(cp, std::string(60, 'a')));
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_NE(kv::MessageSink::Messages()[0].find("the text is refused"), std::string::npos);
    EXPECT_TRUE(Run(cp, "aa!"));  // the parser stays usable
}

TEST_F(RuleTest, RulesChangeAtReinitAndDeletedRulesFailWhereTheyStood) {
    CInstBase* lit = P(kString, "on");
    CInstBase* root = R(kSequence, {lit, P(kString, "!")});
    CInstCustomParser* cp = Parser(root);
    EXPECT_TRUE(Run(cp, "on!"));
    params[lit]->s[0] = "off";
    EXPECT_TRUE(Run(cp, "on!"));  // not before the next reinit
    cp->Reinit();
    EXPECT_FALSE(Run(cp, "on!"));
    EXPECT_TRUE(Run(cp, "off!"));

    // A rule component deleted while others refer to it: the grammar fails where it stood.
    m_module->GetSchematic()->RemoveComponent(lit);
    lit->OnRemove();
    delete lit;
    EXPECT_FALSE(Run(cp, "off!"));
    // The root itself deleted: the parser has no grammar any more.
    m_module->GetSchematic()->RemoveComponent(root);
    root->OnRemove();
    delete root;
    EXPECT_FALSE(cp->HasRootRule());
    EXPECT_FALSE(Run(cp, "off!"));

    // A range that runs backwards matches nothing and says so once, when it is built.
    CInstCustomParser* backwards = Parser(P(kRange, "za"));
    EXPECT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_FALSE(Run(backwards, "m"));
    // Fewer than two characters keep the previous definition (never built: matches nothing).
    CInstCustomParser* shortRange = Parser(P(kRange, "a"));
    EXPECT_FALSE(Run(shortRange, "a"));
}

TEST_F(RuleTest, NamesDescriptionsAndNothingSaved) {
    struct Case {
        short type;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {kRange, "Rule Range", "Rule for matching a character between the first and second in the input string."},
        {kOptional, "Optional Rule", "Optional Rule meaning zero or one."},
        {kPlus, "Rule Plus", "Parsing Rule Plus meaning one or more."},
        {kAlpha, "Rule Alpha", "Rule representing alphabetic characters."},
        {kSequence, "Rule Sequence", "Used for creating a sequence of rules."},
        {kAlnum, "Rule Alnum", "Rule representing alphanumeric characters."},
        {kAction, "Rule Action", "Used for extracting a parsing matching string."},
        {kStar, "Rule Star", "Kleene Star rule meaning zero or more."},
        {kString, "Rule String", "Used for parsing a string."},
        {kOr, "Rule Or", "Used for creating a parsing Or rule."},
        {kInt, "Rule Integer", "Used for parsing an Integer number."},
        {kReal, "Rule Real", "Used for parsing a Real number."},
        {kCustomParser, "Custom Parser", "For creating a custom parser."},
    };
    for (const Case& c : cases) {
        CInstBase* comp = Place(c.type);
        ASSERT_NE(comp, nullptr) << c.type;
        CString name, description;
        EXPECT_STREQ(comp->GetName(&name)->GetString(), c.name);
        EXPECT_STREQ(comp->GetDescription(&description)->GetString(), c.description);
        EXPECT_TRUE(SaveData(comp).empty()) << c.name;
    }
}
