// Colouring grammars of the assembler language, the Code language and event code.
#include "codegen/Colouring.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <string>

#include "codegen/CodeLangGrammar_p.h"
#include "codegen/Grammar.h"

// Turns source text into colour spans by running a Spirit grammar over a private copy of it, with
// actions on the tokens that append the spans. The actions are plain functions that receive only
// two pointers, so the target array, the text base and the name tables reach them through
// file-level pointers. Each entry point therefore takes the grammar lock first, sets that state,
// parses, and clears it again. The grammars differ in how they treat names: assembler jump targets
// are checked against a given label list, while the other two collect names as they read and match
// later uses against them.
CCodeFormat::CCodeFormat(int start, int end, BYTE red, BYTE green, BYTE blue) : m_start(start), m_end(end)
{
    std::memset(&m_cf, 0, sizeof m_cf);
    m_cf.cbSize = sizeof(CHARFORMAT);
    // The mask marks only the colour as valid, so a rich edit control leaves font, size and
    // effects of the text alone.
    m_cf.dwMask = CFM_COLOR;
    m_cf.dwEffects = 0;
    m_cf.crTextColor = RGB(red, green, blue);
}

namespace colouring {

namespace {

// State of the colouring pass under way (one at a time, under the grammar lock).
CObArray* g_spans = nullptr;
const char* g_base = nullptr;  // first character of the text being coloured
CStringArray* g_labelNames = nullptr;
CString g_lastJump;
// Expressions open at this point of the parse; ColourText resets it, so a pass does not inherit a
// count.
int g_depth = 0;

// Offsets are taken from the private copy but hold for the caller's text, which it repeats
// character by character: a token from g_base + 4 up to g_base + 10 gives the span [4, 10). The
// objects pass to the caller's array and are not deleted here.
void Span(const char* first, const char* last, BYTE r, BYTE g, BYTE b)
{
    if (g_spans) g_spans->Add(new CCodeFormat(int(first - g_base), int(last - g_base), r, g, b));
}

// The colour sits in the template arguments because a parser action is called with the token's two
// ends and nothing else.
template <BYTE R, BYTE G, BYTE B>
void Colour(const char* first, const char* last)
{
    Span(first, last, R, G, B);
}

// Parses a private copy of the text (at least 10000 characters reserved) with the colouring
// state set up, and clears the state afterwards.
template <typename GrammarT, typename SkipT>
void ColourText(const CString& text, CObArray* spans, GrammarT const& grammar, SkipT const& skip)
{
    if (!spans) return;
    std::string own;
    own.reserve(std::max(text.GetLength() + 1, kGrammarTextReserve));
    own.assign(text.GetString(), size_t(text.GetLength()));
    g_spans = spans;
    g_base = own.c_str();
    g_depth = 0;
    // The result is dropped: when parsing stops early, the spans found so far stay in the array
    // and the rest of the text keeps its old colour.
    sp::parse(g_base, grammar, skip);
    g_spans = nullptr;
    g_base = nullptr;
    g_labelNames = nullptr;
}

// Limits recursion, since each parenthesis or index re-enters the expression rule and uses more
// stack. At 200 open levels it returns false without counting, so only a successful call is paired
// with LeaveNesting.
bool EnterNesting()
{
    if (g_depth >= 200) return false;
    ++g_depth;
    return true;
}
void LeaveNesting() { --g_depth; }

// Tries its rules in order; the first that matches wins.
template <typename RuleT>
struct ordered_rules : public sp::parser<ordered_rules<RuleT>> {
    typedef ordered_rules<RuleT> self_t;
    // Keeps the pointer, not a copy, so the deque must live as long as the parser and may still be
    // filled after it is built.
    explicit ordered_rules(const std::deque<RuleT>* rules) : rules(rules) {}
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        // at_end runs the skipper first, so the position saved next already lies behind leading
        // blanks.
        if (scan.at_end()) return scan.no_match();
        typename ScannerT::iterator_t save = scan.first;
        for (const RuleT& r : *rules) {
            typename sp::parser_result<self_t, ScannerT>::type hit = r.parse(scan);
            if (hit) return hit;
            // A failed rule may have consumed several tokens. Rewinding gives the next rule the
            // full statement, but the spans already appended remain: movaps xmm0,[eax]; is first
            // coloured up to the comma by the register form, then again in full by the memory
            // form.
            scan.first = save;
        }
        return scan.no_match();
    }
    const std::deque<RuleT>* rules;
};

// Assembler language ===========================================================

const auto AsmKeyword = &Colour<255, 0, 255>;
const auto AsmRegister = &Colour<0, 0, 255>;
const auto AsmName = &Colour<0, 128, 0>;
const auto AsmPunct = &Colour<0, 0, 0>;
const auto AsmNumber = &Colour<128, 128, 0>;
const auto AsmInteger = &Colour<128, 0, 0>;
const auto AsmLabel = &Colour<0, 0, 255>;

// The target is copied into a CString because IsKnownLabel compares trimmed strings; the span
// itself covers the token as matched.
void AsmJumpTarget(const char* first, const char* last)
{
    g_lastJump = CString(first, int(last - first));
    if (CAssFormats::IsKnownLabel(g_lastJump)) Span(first, last, 0, 0, 255);
    else Span(first, last, 255, 0, 0);
}

// Each entry becomes a statement of the form op xmm, xmm. The list differs from kVarOps: rcpps,
// sqrtps and andnps occur only here, minps and maxps only there.
const char* const kRegRegOps[] = {"movaps", "addps", "subps", "mulps", "divps", "rcpps",
                                  "sqrtps", "andps", "andnps", "orps", "cvtdq2ps"};
const char* const kVarOps[] = {"movaps", "addps", "subps", "mulps", "divps",
                               "minps", "maxps", "andps", "orps", "cvtdq2ps"};
// fsin is tried before fsincos. On fsincos; it matches four characters, fails at the semicolon and
// leaves the span [0, 4), which the later match covers with [0, 7).
const char* const kX87Plain[] = {"fsin", "fcos", "fptan", "fsincos", "fxch", "fsub", "fmul", "fadd",
                                 "fprem", "frndint", "fyl2x", "fldlg2", "fscale", "f2xm1", "fld1", "rdtsc"};
const char* const kX87Lane[] = {"fld", "fstp", "fst", "fild", "fistp", "fist"};
const char* const kJumps[] = {"jnz", "jz", "jg", "jl", "jng", "jnl"};
const char* const kInputs[] = {"polyin", "monoin", "polyboolin", "memin", "streamin"};
const char* const kOutputs[] = {"polyout", "monoout", "polyboolout", "streamout"};

// The statements of the assembler language in the order the compiler tries them, with a span
// for every token as it is recognised.
struct asm_grammar : public sp::grammar<asm_grammar> {
    template <typename ScannerT>
    struct definition {
        typedef sp::rule<ScannerT> rule_t;

        template <typename P>
        void Add(P const& p)
        {
            // The rule is created in place and assigned afterwards. Copying a Spirit rule makes a
            // reference to the original, so the container must not move its elements as it grows,
            // which a deque guarantees for additions at the end.
            statements.emplace_back();
            statements.back() = p;
        }

        // Rules hold other rules by reference, so they are members that live as long as the
        // definition; locals of this constructor would dangle once parsing starts.
        definition(asm_grammar const&)
        {
            using sp::ch_p;
            using sp::str_p;
            comma = trail_d[ch_p(',')];
            semi = trail_d[ch_p(';')];
            lbr = trail_d[ch_p('[')];
            rbr = trail_d[ch_p(']')];
            lpar = trail_d[ch_p('(')];
            rpar = trail_d[ch_p(')')];
            eq = trail_d[ch_p('=')];
            // The lower-case rules only recognise a token; the capital ones add the action that
            // colours it.
            C = comma[AsmPunct];
            S = semi[AsmPunct];
            LB = lbr[AsmPunct];
            RB = rbr[AsmPunct];
            LP = lpar[AsmPunct];
            RP = rpar[AsmPunct];
            EQ = eq[AsmPunct];
            xmm = trail_d[str_p("xmm") >> sp::range_p('0', '7')];
            X = xmm[AsmRegister];
            // These five registers are the whole set. A statement using esi, for example, matches
            // no rule, and colouring ends there.
            R = (str_p("eax") | "ebx" | "ecx" | "edx" | "ebp")[AsmRegister];
            EAX = str_p("eax")[AsmRegister];
            EBP = str_p("ebp")[AsmRegister];
            name = trail_d[sp::alpha_p >> *sp::alnum_p];
            V = name[AsmName];
            L = name[&AsmJumpTarget];
            integer = sp::int_p;
            N = integer[AsmInteger];
            real = sp::real_p;
            RE = real[AsmNumber];
            // A wave-table name may stand where an integer operand is allowed.
            W = (str_p("sine") | "sawtooth" | "triangle")[AsmNumber] | N;
            // Covers both the predicate of cmpps and the index in st(n), which run from 0 to 7;
            // lane picks one of four elements, 0 to 3.
            digit = trail_d[sp::range_p('0', '7')];
            lane = trail_d[sp::range_p('0', '3')];
            D = digit[AsmNumber];
            E = lane[AsmNumber];

            // Register forms must come before variable forms, because name also accepts xmm1: with
            // the order reversed, movaps xmm0,xmm1; would match as a variable access and the
            // second register would get the colour of a name.
            for (const char* op : kRegRegOps) Add(K(op) >> X >> C >> X >> S);
            Add(K("cvtps2dq") >> X >> C >> X >> S);
            Add(K("cmpps") >> X >> C >> X >> C >> D >> S);
            Add(K("shufps") >> X >> C >> X >> C >> N >> S);
            Add(K("pslld") >> X >> C >> N >> S);
            Add(K("movd") >> R >> C >> X >> S);
            Add(K("movaps") >> X >> C >> LB >> R >> RB >> S);
            Add(K("movaps") >> LB >> R >> RB >> C >> X >> S);
            Add(K("minps") >> X >> C >> LB >> R >> RB >> S);

            for (const char* op : kVarOps) Add(K(op) >> X >> C >> V >> S);
            Add(K("movaps") >> V >> C >> X >> S);
            Add(K("cmpps") >> X >> C >> V >> C >> D >> S);
            Add(K("cvtps2dq") >> X >> C >> V >> S);
            Add(K("pand") >> X >> C >> V >> S);
            Add(K("paddd") >> X >> C >> V >> S);
            Add(K("movaps") >> X >> C >> V >> LB >> EAX >> RB >> S);
            Add(K("movaps") >> V >> LB >> EAX >> RB >> C >> X >> S);

            for (const char* op : kX87Plain) Add(K(op) >> S);
            for (const char* op : kX87Lane) Add(K(op) >> V >> LB >> E >> RB >> S);
            Add(K("fld") >> V >> LB >> EAX >> RB >> S);
            Add(K("fstp") >> V >> LB >> EAX >> RB >> S);
            // The letters st have no action here. Their colour comes from the variable forms tried
            // earlier, which read st as a name, append its span and then fail at the parenthesis.
            Add(K("fld") >> str_p("st") >> LP >> D >> RP >> S);
            Add(K("fstp") >> str_p("st") >> LP >> D >> RP >> S);
            Add(K("fld") >> LB >> R >> RB >> S);
            Add(K("fstp") >> LB >> R >> RB >> S);

            Add(K("add") >> R >> C >> R >> S);
            Add(K("cmp") >> R >> C >> R >> S);
            Add(K("mov") >> R >> C >> R >> S);
            Add(K("mov") >> R >> C >> LB >> R >> RB >> S);
            Add(K("mov") >> LB >> R >> RB >> C >> R >> S);
            Add(K("push") >> R >> S);
            Add(K("pop") >> R >> S);
            Add(K("call") >> R >> S);
            Add(K("inc") >> LB >> R >> RB >> S);
            Add(K("shl") >> R >> C >> N >> S);
            Add(K("shr") >> R >> C >> N >> S);
            Add(K("add") >> R >> C >> W >> S);
            Add(K("sub") >> R >> C >> W >> S);
            Add(K("and") >> R >> C >> N >> S);  // an integer only: a wave-table name stops the colouring
            Add(K("cmp") >> R >> C >> N >> S);
            Add(K("mov") >> R >> C >> W >> S);
            Add(K("mov") >> LB >> R >> RB >> C >> W >> S);
            Add(K("mov") >> EAX >> C >> LB >> EBP >> str_p("+") >> N >> RB >> S);
            Add(K("mov") >> R >> C >> V >> LB >> E >> RB >> S);
            Add(K("mov") >> V >> LB >> E >> RB >> C >> R >> S);
            Add(K("add") >> R >> C >> V >> LB >> E >> RB >> S);

            for (const char* op : kJumps) Add(K(op) >> L >> S);
            // A label must begin with a letter, so a number falls through to this form, which
            // exists for jnz alone.
            Add(K("jnz") >> N >> S);

            initialiser = (EQ >> str_p("rand") >> LP >> RE >> C >> RE >> RP) | (EQ >> RE);
            // The ! makes the initialiser optional, so float x[4]; and float x[4]=0.5; both match
            // here, while a scalar without brackets goes on to the next rule.
            Add(K("float") >> V >> LB >> N >> RB >> !initialiser >> S);
            Add(K("float") >> V >> EQ >> RE >> S);
            Add(K("int") >> V >> EQ >> W >> S);
            for (const char* k : kInputs) Add(K(k) >> V >> S);
            for (const char* k : kOutputs) Add(K(k) >> V >> S);

            colon = trail_d[ch_p(':')];
            // The outer action runs after the inner one, so for loop: the colon is first coloured
            // as [4, 5) and then covered by the label span [0, 5).
            Add((*sp::alnum_p >> colon[AsmPunct])[AsmLabel]);
            // Here too the outer span comes last and covers the number's own colour, so the
            // complete statement ends up in the punctuation colour.
            Add((str_p("stage") >> N >> S)[AsmPunct]);

            // The repetition ends at the first text that no statement matches, and later
            // statements are not tried.
            top = *ordered_rules<rule_t>(&statements);
        }

        // A keyword: the mnemonic or declaration word, coloured as soon as it matches.
        static sp::action<sp::strlit<const char*>, void (*)(const char*, const char*)> K(const char* word)
        {
            // The parser stores the pointer and not the characters, so word must outlive the
            // grammar, as the string literals passed here do.
            return sp::str_p(word)[AsmKeyword];
        }

        rule_t const& start() const { return top; }

        std::deque<rule_t> statements;
        rule_t comma, semi, lbr, rbr, lpar, rpar, eq, colon, C, S, LB, RB, LP, RP, EQ;
        rule_t xmm, X, R, EAX, EBP, name, V, L, integer, N, real, RE, W, digit, lane, D, E;
        rule_t initialiser, top;
    };
};

// Code language ===============================================================

const auto EasyPunct = &Colour<255, 0, 255>;
const auto EasyName = &Colour<0, 0, 255>;
const auto EasyKeyword = &Colour<0, 128, 0>;
const auto EasyNumber = &Colour<64, 64, 0>;

NameTable* g_known = nullptr;  // names declared so far in the text being coloured

// The name enters the table as soon as it is read, so it counts as known in the text that follows
// even if the declaration around it fails.
void OnEasyDeclared(const char* first, const char* last)
{
    if (g_known) g_known->Add(std::string(first, last));
    Span(first, last, 0, 0, 255);
}

struct easy_grammar : public sp::grammar<easy_grammar> {
    template <typename ScannerT>
    struct definition {
        typedef sp::rule<ScannerT> rule_t;

        definition(easy_grammar const&)
        {
            using sp::ch_p;
            using sp::str_p;
            // Connects the declaring action to this definition's table. The table is new for each
            // pass, and ParseFormats clears the pointer once parsing is over.
            g_known = &known;
            const nesting_gen nested{&EnterNesting, &LeaveNesting};

            declName = (sp::alpha_p >> *(sp::alnum_p | ch_p('_')))[&OnEasyDeclared];
            // The table is still empty here; the parser gets its address so that names added
            // during the pass are found.
            knownName = table_parser(&known);
            NAME = knownName[EasyName];
            number = sp::real_p;
            integer = sp::int_p;
            NUM = number[EasyNumber];
            INT = integer[EasyNumber];

            inDecl = (str_p("streamin") | "polyin" | "monoin" | "polyboolin")[EasyPunct] >> declName
                   >> str_p(";")[EasyPunct];
            outDecl = (str_p("streamout") | "polyout" | "monoout" | "polyboolout")[EasyPunct] >> declName
                    >> str_p(";")[EasyPunct];
            // All three forms begin with declName, so its action runs once per form tried: float
            // x; reaches the third form and records and colours x three times, float x[4]; twice.
            declarator = (declName >> str_p("=")[EasyPunct] >> NUM)
                       | (declName >> str_p("[")[EasyPunct] >> INT >> str_p("]")[EasyPunct]
                          >> !((str_p("=")[EasyPunct] >> str_p("rand")[EasyKeyword] >> str_p("(")[EasyPunct] >> NUM
                                >> str_p(",")[EasyPunct] >> NUM >> str_p(")")[EasyPunct])
                               | (str_p("=")[EasyPunct] >> NUM)))
                       | declName;
            floatDecl = str_p("float")[EasyKeyword] >> declarator >> *(str_p(",")[EasyPunct] >> declarator)
                      >> str_p(";")[EasyPunct];

            // Parentheses, indexes and function arguments all lead back to this rule, so counting
            // depth here covers every way to nest.
            expression = nested[term >> *((str_p("+") | "-")[EasyPunct] >> term)];
            // "==", "!=" and "|" are coloured like the other operators, so colouring goes on.
            op = str_p("%") | "*" | "/" | "&" | "<=" | "<" | ">=" | ">" | "==" | "!=" | "|";
            // All operators but + and - share one level, as precedence does not matter for
            // colours. In op, <= stands before < because the first match wins and < would leave
            // the equals sign unread.
            term = operand >> *(op[EasyPunct] >> operand);
            // The indexed form precedes the bare name: for x[0] a bare NAME would match first and
            // leave the bracket to fail the statement.
            operand = functionCall | NUM | (NAME >> str_p("[")[EasyPunct] >> expression >> str_p("]")[EasyPunct])
                    | NAME | (str_p("(")[EasyPunct] >> expression >> str_p(")")[EasyPunct]);
            // The parentheses of int( ) are matched without an action and get no span, unlike
            // those of the other functions.
            functionCall =
                ((str_p("log10") | "rndint" | "sin1" | "cos1" | "tan1")[EasyKeyword] >> str_p("(")[EasyPunct]
                 >> expression >> str_p(")")[EasyPunct])
                | (str_p("int")[EasyKeyword] >> '(' >> expression >> ')')
                | ((str_p("max") | "min")[EasyKeyword] >> str_p("(")[EasyPunct] >> expression
                   >> str_p(",")[EasyPunct] >> expression >> str_p(")")[EasyPunct]);

            assignment = (NAME >> str_p("=")[EasyPunct] >> expression >> str_p(";")[EasyPunct])
                       | (NAME >> str_p("[")[EasyPunct] >> expression >> str_p("]")[EasyPunct] >> str_p("=")[EasyPunct]
                          >> expression >> str_p(";")[EasyPunct]);
            stageDigit = sp::range_p('0', '3');
            // The body takes assignments only, so hop and loop blocks do not nest; a stage block
            // may contain them.
            hopBlock = (str_p("hop") | "loop")[EasyKeyword] >> str_p("(")[EasyPunct] >> INT >> str_p(")")[EasyPunct]
                     >> str_p("{")[EasyPunct] >> *assignment >> str_p("}")[EasyPunct];
            stageBlock = str_p("stage")[EasyKeyword] >> str_p("(")[EasyPunct] >> stageDigit[EasyNumber]
                       >> str_p(")")[EasyPunct] >> str_p("{")[EasyPunct] >> *(assignment | hopBlock)
                       >> str_p("}")[EasyPunct];
            // Declarations must precede code: a float line after the first assignment or block
            // matches nothing and ends the colouring.
            top = *(floatDecl | inDecl | outDecl) >> *(stageBlock | assignment | hopBlock);
        }

        rule_t const& start() const { return top; }

        NameTable known;
        rule_t declName, knownName, NAME, number, integer, NUM, INT, inDecl, outDecl, declarator, floatDecl;
        rule_t expression, op, term, operand, functionCall, assignment, stageDigit, hopBlock, stageBlock, top;
    };
};

// Event code ==================================================================

NameTable* g_declared = nullptr;    // names declared by the text
NameTable* g_statements = nullptr;  // names read in statements

// Needs g_declared, which the event definition sets in its constructor, before a rule can run.
bool IsNewDeclared(const char* first, const char* last)
{
    return !g_declared->Contains(std::string(first, last));
}

void OnEventDeclared(const char* first, const char* last)
{
    g_declared->Add(std::string(first, last));
    Span(first, last, 0, 0, 255);
}

// Runs when the name is read, before the rest of the statement is checked, so the name stays
// recorded even if another form matches in the end.
void OnStatementName(const char* first, const char* last)
{
    g_statements->Add(std::string(first, last));
    Span(first, last, 0, 0, 255);
}

// A name not declared before in the same text.
struct new_name_parser : public sp::parser<new_name_parser> {
    typedef new_name_parser self_t;
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        typedef typename ScannerT::iterator_t iterator_t;
        // Blanks are skipped by this test; the characters below are read directly, so a name
        // cannot contain any.
        if (scan.at_end()) return scan.no_match();
        iterator_t first = scan.first;
        // The cast matters because isalpha is undefined for negative values, which a signed char
        // gives for characters above 127.
        if (!std::isalpha(static_cast<unsigned char>(*first))) return scan.no_match();
        std::ptrdiff_t n = 1;
        while (first + n != scan.last
               && (std::isalnum(static_cast<unsigned char>(first[n])) || first[n] == '_'))
            ++n;
        // The whole name is compared, so ab is still new when a is declared. A repeated name fails
        // here, and with it the second declaration.
        if (!IsNewDeclared(first, first + n)) return scan.no_match();
        scan.first = first + n;
        return scan.create_match(std::size_t(n), sp::nil_t(), first, scan.first);
    }
};

struct event_grammar : public sp::grammar<event_grammar> {
    template <typename ScannerT>
    struct definition {
        typedef sp::rule<ScannerT> rule_t;

        definition(event_grammar const&)
        {
            using sp::ch_p;
            using sp::str_p;
            g_declared = &declared;
            g_statements = &statementNames;
            const nesting_gen nested{&EnterNesting, &LeaveNesting};

            declName = new_name_parser();
            inDecl = (str_p("polyin") | "monoin" | "floatin")[EasyPunct] >> declName[&OnEventDeclared] >> ';';
            outDecl = (str_p("polyout") | "monoout" | "floatout")[EasyPunct] >> declName[&OnEventDeclared] >> ';';
            // Section names may come from either table: if a section contains b=1; then a later
            // section may be called b without a declaration.
            knownName = table_parser(&declared) | table_parser(&statementNames);
            sectionName = knownName[EasyName];
            midiSection = sectionName >> '.' >> str_p("midievent")[EasyKeyword] >> '(' >> "status" >> ','
                        >> "channel" >> ',' >> "data1" >> ',' >> "data2" >> ')' >> '{' >> *statement >> '}';
            triggerSection = sectionName >> '.' >> str_p("trigger")[EasyKeyword] >> '(' >> ')' >> '{' >> *statement
                           >> '}';

            word = +sp::alnum_p;
            name = word[&OnStatementName];
            number = sp::real_p;
            expression = nested[term >> *((ch_p('+') | '-') >> term)];
            term = factor >> *((ch_p('*') | '/') >> factor);
            // Operands are numbers or parenthesised expressions; a name on the right-hand side
            // does not match.
            factor = sp::real_p | ('(' >> expression >> ')');
            // Order matters for the colours. For b=1+2; the first form colours and records b,
            // colours 1 and fails at the plus; the second form then matches, and its plain word
            // relies on the span left by the first.
            statement = (name >> '=' >> number[EasyNumber] >> str_p(";")[EasyPunct])
                      | (word >> str_p("=")[EasyPunct] >> expression >> str_p(";")[EasyPunct])
                      | (name >> '.' >> str_p("trigger")[EasyKeyword] >> '(' >> ')' >> str_p(";")[EasyPunct])
                      | (name >> '.' >> str_p("midievent")[EasyKeyword] >> str_p("(")[EasyPunct]
                         >> (str_p("noteon") | "noteoff")[EasyName] >> str_p(")")[EasyPunct] >> str_p(";")[EasyPunct])
                      | (str_p("sleep")[EasyKeyword] >> str_p("(")[EasyPunct] >> str_p(")")[EasyPunct]
                         >> str_p(";")[EasyPunct]);
            top = *(inDecl | outDecl) >> *(midiSection | triggerSection);
        }

        rule_t const& start() const { return top; }

        NameTable declared, statementNames;
        rule_t declName, inDecl, outDecl, knownName, sectionName, midiSection, triggerSection;
        rule_t word, name, number, expression, term, factor, statement, top;
    };
};

}  // namespace

}  // namespace colouring

using namespace colouring;

void CAssFormats::GetFormats(CString text, CObArray* spans, CStringArray* labelNames, CWordArray*)
{
    // Must come before any file-level state is touched and lasts until the function returns,
    // keeping passes on other threads out.
    CGrammarLock lock;
    g_labelNames = labelNames;
    ColourText(text, spans, asm_grammar(), skip_grammar());
}

// Valid only during an assembler pass; at other times the list is null and the answer is false.
// Blanks around either name are ignored.
bool CAssFormats::IsKnownLabel(const CString& name)
{
    if (!g_labelNames) return false;
    CString n = name;
    n.Trim();
    for (int i = 0; i < g_labelNames->GetSize(); ++i) {
        CString l = g_labelNames->GetAt(i);
        l.Trim();
        if (l == n) return true;
    }
    return false;
}

void CAssEasyFormats::GetFormats(CString text, CObArray* spans)
{
    CGrammarLock lock;
    // ParseFormats takes only the text, so the array is handed over through g_spans.
    g_spans = spans;
    ParseFormats(text);
}

void CAssEasyFormats::ParseFormats(const CString& text)
{
    CObArray* spans = g_spans;
    ColourText(text, spans, easy_grammar(), skip_grammar());
    g_known = nullptr;
}

void CAssEventFormats::GetFormats(CString text, CObArray* spans)
{
    CGrammarLock lock;
    g_spans = spans;
    ParseFormats(text);
}

void CAssEventFormats::ParseFormats(const CString& text)
{
    CObArray* spans = g_spans;
    // Event code skips plain white space only, without skip_grammar.
    ColourText(text, spans, event_grammar(), sp::space_p);
    g_declared = g_statements = nullptr;
}
