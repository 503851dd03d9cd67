// The statement grammar of the assembler language, shared by its size pass and code pass.
#include "codegen/AssCodeGrammar_p.h"

#include <cstdlib>
#include <deque>
#include <vector>
#include "codegen/CompiledCode.h"
#include "codegen/Grammar.h"

namespace asmlang {

// clang-format off
const uint8_t kFormLength[kFormCount] = {
    // MovapsXY .. Cvtdq2psXY
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // Cvtps2dqXY CmppsXYD ShufpsXYN PslldXN MovdRX MovapsXMem MovapsMemY MinpsXMem
    4, 4, 4, 5, 4, 3, 3, 3,
    // MovapsXV .. Cvtdq2psXV
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    // MovapsVY CmppsXVD Cvtps2dqXV PandXV PadddXV MovapsXVIdx MovapsVIdxY
    7, 8, 8, 8, 8, 8, 8,
    // Fsin .. Rdtsc
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // FldVE FstpVE FstVE FildVE FistpVE FistVE
    6, 6, 6, 6, 6, 6,
    // FldVIdx FstpVIdx FldSt FstpSt FldMem FstpMem
    7, 7, 2, 2, 2, 2,
    // AddRR CmpRR MovRR MovRMem MovMemR PushR PopR CallR IncMem ShlRN ShrRN
    2, 2, 2, 2, 2, 1, 1, 2, 2, 3, 3,
    // AddRW SubRW AndRW CmpRN MovRW MovMemW MovEaxEbpN MovRVE MovVER AddRVE
    5, 5, 5, 5, 5, 6, 6, 6, 6, 6,
    // JnzL JzL JgL JlL JngL JnlL JnzN
    6, 6, 6, 6, 6, 6, 6,
    // MovqXMem UnpcklpsXY MovhlpsXY MovlhpsXY Cvtps2pdXY Cvtpd2psXY AddpdXY SubpdXY MulpdXY
    4, 3, 3, 3, 3, 4, 4, 4, 4,
    // PmaddwdXV PcmpeqdXV MovmskpsRX
    8, 8, 3,
    // Cvtps2pdXMem UnpcklpdXY UnpckhpdXY TestRN
    3, 4, 4, 6,
    // MovqXScaled MovhpsXScaled PshufdXYN
    9, 8, 5,
    // SteadyFrom SteadyTo SteadyHint OtherLanesFrom OtherLanesTo LaneZeroFrom LaneZeroTo SteadyWith
    4, 4, 4, 4, 4, 4, 4, 4,
};
// clang-format on

namespace {

// The pass and latches of the running parse. The semantic actions are plain functions and the
// grammar object outlives a parse, so both reach the current parse through these two pointers.
// PassScope sets them while Parse holds the grammar lock; they are null at other times, so no
// action may run outside Parse.
Pass* g_pass = nullptr;
Operands* g_ops = nullptr;

// Operand actions ===========================================================

void OnX(const char*, const char* last) { g_ops->x = last[-1] - '0'; }
// The match ends right behind the digit, so last[-1] is the register number even when blanks
// separate "xmm" from it: "xmm3" latches 3. Latches written by an alternative that fails later are
// not rolled back; this does no harm because the rule that finally matches writes the operands it
// uses again.
void OnY(const char*, const char* last) { g_ops->y = last[-1] - '0'; }
void OnDigit(char c) { g_ops->digit = c - '0'; }
void OnLane(char c) { g_ops->lane = c - '0'; }
void OnName(const char* first, const char* last) { g_ops->name.assign(first, last); }
void OnLabelRef(const char* first, const char* last) { g_ops->label.assign(first, last); }
void OnCount(int v) { g_ops->count = v; }

// Clearing the wave name matters because latches survive from one statement to the next: after
// "mov eax,sine;" the statement "mov eax,5;" would otherwise still carry "sine" beside the integer
// 5.
void OnInt(int v)
{
    g_ops->integer = v;
    g_ops->wave.clear();
}

// The name is stored first because the matched characters have no terminator of their own, while
// the table lookup takes a C string. The address then goes into the integer latch, so an immediate
// has its value there in both of its spellings.
void OnWave(const char* first, const char* last)
{
    g_ops->wave.assign(first, last);
    g_ops->integer = GetWaveTableAddress(WaveTableType(g_ops->wave.c_str()));
}

// The second letter settles eax, ecx and edx. Only ebx and ebp share the letter b, so the default
// case looks at the third: 'x' gives EBX (3), 'p' gives EBP (5). Nothing is checked here, since
// the greg rule has already matched one of the five names.
int RegisterOf(const char* p)  // p: "eax", "ebx", "ecx", "edx" or "ebp"
{
    switch (p[1]) {
    case 'a': return EAX;
    case 'c': return ECX;
    case 'd': return EDX;
    default: return p[2] == 'x' ? EBX : EBP;
    }
}
void OnR1(const char* first, const char*) { g_ops->r1 = RegisterOf(first); }
void OnR2(const char* first, const char*) { g_ops->r2 = RegisterOf(first); }

// Real numbers take the C library's conversion ("C" locale) of exactly the matched characters.
float RealOf(const char* first, const char* last)
{
    // The copy supplies a terminator and stops the conversion at the end of the match, so it can't
    // read on into the text that follows the number.
    std::string s(first, last);
    return float(kv::StrToD(s.c_str()));
}
void OnReal(const char* f, const char* l) { g_ops->real = RealOf(f, l); }
// Mode 1 fills arrays with the constant. Mode and value stay latched after the statement, so after
// "float a[4]=2;" a plain "float b[8];" reaches the pass with mode 1 and 2 as well.
void OnConstant(const char* f, const char* l)
{
    g_ops->arrayConstant = RealOf(f, l);
    g_ops->arrayMode = 1;
}
void OnMinimum(const char* f, const char* l) { g_ops->arrayMinimum = RealOf(f, l); }
// The mode changes to 2 only here, at the second bound, when the minimum has already been latched.
// "=rand(-1,1)" thus ends with minimum -1, maximum 1 and mode 2.
void OnMaximum(const char* f, const char* l)
{
    g_ops->arrayMaximum = RealOf(f, l);
    g_ops->arrayMode = 2;
}

// An action object rather than a function, because each pin keyword needs its own code. It runs as
// soon as the keyword matches, ahead of the pin's name, so the code is in place when the statement
// is handed over.
struct SetPin {
    int code;
    void operator()(const char*, const char*) const { g_ops->pinCode = code; }
};

// The match includes the colon, and possibly blanks in front of it, so the name is cut at the
// colon: "loop1:" passes "loop1". A label goes straight to OnLabel without a statement id, and the
// pass has no way to refuse it.
void OnLabelDefinition(const char* first, const char* last)
{
    const char* colon = first;
    while (colon < last && *colon != ':') ++colon;
    g_pass->OnLabel(first, colon);
}

// Parsers of our own =========================================================

// Statements both passes refuse: an array the data block cannot hold, and a stage that
// the compiled-code object does not have.
bool IsValid(int id, const Operands& ops)
{
    // Engine forms fill the end of the Form enum, so one range test covers them; the other
    // statements start at 1000 and fall outside it. A new form placed before kFirstEngineForm is
    // open to every text.
    if (id >= kFirstEngineForm && id < kFormCount) return ops.engineForms;
    // The bounds are inclusive: 1 and 65536 elements pass, 0, negative counts and 65537 are
    // refused before the pass sees them.
    if (id == DeclArray) return ops.count >= 1 && ops.count <= kMaxArrayCount;
    if (id == StageMarker) return ops.integer >= 0 && ops.integer < kStageCount;
    return true;
}

// Hands a matched statement to the pass; matches nothing when the pass refuses it.
struct statement_parser : public sp::parser<statement_parser> {
    typedef statement_parser self_t;
    explicit statement_parser(int id) : id(id) {}
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        // This parser stands behind the ";" of a rule, so the operands are complete by now.
        // Validity is tested first because OnStatement has effects: it counts or writes. A refusal
        // fails the rule like a syntax mismatch, so later rules in the bucket still get their turn
        // before the parse stops.
        if (IsValid(id, *g_ops) && g_pass->OnStatement(id, *g_ops)) return scan.empty_match();
        return scan.no_match();
    }
    int id;
};

statement_parser S(int id) { return statement_parser(id); }

// Ordered alternatives over the statement rules, trying only the rules that can begin with
// the character at hand. Rules are kept in the order of the language, so the first rule that
// matches is the one that plain ordered alternatives would take.
template <typename RuleT>
struct first_char_dispatch : public sp::parser<first_char_dispatch<RuleT>> {
    typedef first_char_dispatch<RuleT> self_t;
    typedef std::vector<const RuleT*> bucket_t;
    explicit first_char_dispatch(const bucket_t* buckets) : buckets(buckets) {}
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        if (scan.at_end()) return scan.no_match();  // also runs the skipper
        // Taken after the skipper has run, so the character used as index is the first of a token,
        // and a retry doesn't skip the same blanks again.
        typename ScannerT::iterator_t save = scan.first;
        // The cast keeps characters above 127 from becoming negative indices where char is signed.
        // A character that begins no rule finds an empty bucket, and nothing matches.
        for (const RuleT* r : buckets[static_cast<unsigned char>(*scan.first)]) {
            typename sp::parser_result<self_t, ScannerT>::type hit = r->parse(scan);
            if (hit) return hit;
            // A failed rule may have moved the scanner past the tokens it did match, so the next
            // rule must start again from the saved place.
            scan.first = save;
        }
        return scan.no_match();
    }
    const bucket_t* buckets;
};

// The skipper of skip_grammar (one blank, a line comment, or a closed block comment) as one
// primitive: it runs before every token, so its speed is the speed of the whole parse.
struct comment_skipper : public sp::parser<comment_skipper> {
    typedef comment_skipper self_t;
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        typedef typename ScannerT::iterator_t iterator_t;
        // Works on a copy of the position. The scanner moves only on success, so a block comment
        // that is never closed leaves it in front of the "/", where no statement matches and the
        // parse stops.
        iterator_t p = scan.first;
        const iterator_t end = scan.last;
        if (p == end) return scan.no_match();
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            ++p;
        } else if (c == '/' && p + 1 != end && p[1] == '/') {
            // Stops at the newline without taking it; the next call skips it as a blank. A line
            // comment that ends with the text is complete too.
            for (p += 2; p != end && *p != '\n'; ++p) {}
        } else if (c == '/' && p + 1 != end && p[1] == '*') {
            for (p += 2;; ++p) {
                // The test of p + 1 comes before p[1] is read, which keeps the look-ahead inside
                // the text.
                if (p == end || p + 1 == end) return scan.no_match();  // never closed
                if (p[0] == '*' && p[1] == '/') break;
            }
            p += 2;
        } else {
            return scan.no_match();
        }
        iterator_t first = scan.first;
        scan.first = p;
        return scan.create_match(std::size_t(p - first), sp::nil_t(), first, p);
    }
};

// The grammar ================================================================

const char* const kRegRegOps[] = {"movaps", "addps", "subps", "mulps", "divps", "rcpps",
                                  "sqrtps", "andps", "andnps", "orps", "cvtdq2ps"};
// The constructor numbers these words by counting up from MovapsXV, so their order must be that of
// the enum. Swapping two here without swapping the enum values would give each the other's machine
// code. The same holds for the other operation tables.
const char* const kVarOps[] = {"movaps", "addps", "subps", "mulps", "divps",
                               "minps", "maxps", "andps", "orps", "cvtdq2ps"};
// The engine forms of two registers, UnpcklpsXY .. MulpdXY.
const char* const kEngineRegRegOps[] = {"unpcklps", "movhlps", "movlhps", "cvtps2pd", "cvtpd2ps",
                                        "addpd",    "subpd",   "mulpd"};
const char* const kX87Plain[] = {"fsin", "fcos", "fptan", "fsincos", "fxch", "fsub", "fmul", "fadd",
                                 "fprem", "frndint", "fyl2x", "fldlg2", "fscale", "f2xm1", "fld1", "rdtsc"};
// The longer word must stand before its prefix. With "fst" first, "fstp a[0];" would match as
// "fst" on a variable named "p a", since a name may contain blanks; "fistp" and "fist" are bound
// in the same way.
const char* const kX87Lane[] = {"fld", "fstp", "fst", "fild", "fistp", "fist"};
const char* const kJumps[] = {"jnz", "jz", "jg", "jl", "jng", "jnl"};
struct PinKeyword {
    const char* word;
    int code;
};
// Inputs and outputs of one type share a code, such as 5 for "polyin" and "polyout". The direction
// is told by the statement id, DeclInput or DeclOutput.
const PinKeyword kInputs[] = {{"polyin", 5}, {"monoin", 6}, {"polyboolin", 25}, {"memin", 35}, {"streamin", 39}};
const PinKeyword kOutputs[] = {{"polyout", 5}, {"monoout", 6}, {"polyboolout", 25}, {"streamout", 39}};
// The colon is included because the label rule accepts an empty name. A character missing here
// would keep the label rule from being tried on names that begin with it.
const char kLabelStarts[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:";

// Each statement rule reads its operands into the latches and ends in S(id), which hands them to
// the pass. The ids are fixed while the rules are built; the pass is looked up during the parse,
// so one grammar serves both passes.
struct calculator : public sp::grammar<calculator> {
    template <typename ScannerT>
    struct definition {
        typedef sp::rule<ScannerT> rule_t;

        template <typename P>
        void Add(const char* starts, P const& p)
        {
            // The rule is created in its final place before its address goes into the buckets. It
            // is listed once for each start character, and the order of the Add calls becomes the
            // order of trial within a bucket.
            statements.emplace_back();
            statements.back() = p;
            for (const char* c = starts; *c; ++c)
                buckets[static_cast<unsigned char>(*c)].push_back(&statements.back());
        }
        template <typename P>
        void Add(char start, P const& p)
        {
            const char s[2] = {start, 0};
            Add(s, p);
        }

        definition(calculator const&)
        {
            using sp::str_p;
            xmm = str_p("xmm") >> sp::range_p('0', '7');
            X = xmm[&OnX];
            Y = xmm[&OnY];
            D = sp::range_p('0', '7')[&OnDigit];
            E = sp::range_p('0', '3')[&OnLane];
            greg = str_p("eax") | "ebx" | "ecx" | "edx" | "ebp";
            R1 = greg[&OnR1];
            R2 = greg[&OnR2];
            // A name's text runs on to the next token: blanks and comments inside and after it
            // belong to it.
            name = trail_d[sp::alpha_p >> *sp::alnum_p];
            V = name[&OnName];
            // The same spelling as a variable name but a latch of its own, so a jump target
            // doesn't overwrite the last variable name.
            L = name[&OnLabelRef];
            N = sp::int_p[&OnInt];
            wave = str_p("sine") | "sawtooth" | "triangle";
            W = wave[&OnWave] | N;
            real = sp::real_p;

            // Counts from 0, the value of MovapsXY. S(f++) stores the number in the rule at once,
            // so later changes of f don't affect it.
            int f = 0;
            for (const char* op : kRegRegOps) Add(op[0], str_p(op) >> X >> ',' >> Y >> ';' >> S(f++));
            Add('c', str_p("cvtps2dq") >> X >> ',' >> Y >> ';' >> S(Cvtps2dqXY));
            Add('c', str_p("cmpps") >> X >> ',' >> Y >> ',' >> D >> ';' >> S(CmppsXYD));
            Add('s', str_p("shufps") >> X >> ',' >> Y >> ',' >> N >> ';' >> S(ShufpsXYN));
            Add('p', str_p("pslld") >> X >> ',' >> N >> ';' >> S(PslldXN));
            Add('m', str_p("movd") >> R1 >> ',' >> X >> ';' >> S(MovdRX));
            Add('m', str_p("movaps") >> X >> ',' >> '[' >> R1 >> ']' >> ';' >> S(MovapsXMem));
            Add('m', str_p("movaps") >> '[' >> R1 >> ']' >> ',' >> Y >> ';' >> S(MovapsMemY));
            Add('m', str_p("minps") >> X >> ',' >> '[' >> R1 >> ']' >> ';' >> S(MinpsXMem));

            // The variable forms must follow the register forms, because "xmm2" also satisfies the
            // name rule: tried first, "addps xmm1,xmm2;" would be taken as an access to a variable
            // called "xmm2".
            f = MovapsXV;
            for (const char* op : kVarOps) Add(op[0], str_p(op) >> X >> ',' >> V >> ';' >> S(f++));
            Add('m', str_p("movaps") >> V >> ',' >> Y >> ';' >> S(MovapsVY));
            Add('c', str_p("cmpps") >> X >> ',' >> V >> ',' >> D >> ';' >> S(CmppsXVD));
            Add('c', str_p("cvtps2dq") >> X >> ',' >> V >> ';' >> S(Cvtps2dqXV));
            Add('p', str_p("pand") >> X >> ',' >> V >> ';' >> S(PandXV));
            Add('p', str_p("paddd") >> X >> ',' >> V >> ';' >> S(PadddXV));
            Add('m', str_p("movaps") >> X >> ',' >> V >> '[' >> "eax" >> ']' >> ';' >> S(MovapsXVIdx));
            Add('m', str_p("movaps") >> V >> '[' >> "eax" >> ']' >> ',' >> Y >> ';' >> S(MovapsVIdxY));

            f = Fsin;
            for (const char* op : kX87Plain) Add(op[0], str_p(op) >> ';' >> S(f++));
            f = FldVE;
            for (const char* op : kX87Lane) Add('f', str_p(op) >> V >> '[' >> E >> ']' >> ';' >> S(f++));
            // The lane rules above fail here at the "e" of "eax", since a lane is a digit from 0
            // to 3. The index register is a fixed word and sets no latch.
            Add('f', str_p("fld") >> V >> '[' >> "eax" >> ']' >> ';' >> S(FldVIdx));
            Add('f', str_p("fstp") >> V >> '[' >> "eax" >> ']' >> ';' >> S(FstpVIdx));
            Add('f', str_p("fld") >> "st" >> '(' >> D >> ')' >> ';' >> S(FldSt));
            Add('f', str_p("fstp") >> "st" >> '(' >> D >> ')' >> ';' >> S(FstpSt));
            Add('f', str_p("fld") >> '[' >> R1 >> ']' >> ';' >> S(FldMem));
            Add('f', str_p("fstp") >> '[' >> R1 >> ']' >> ';' >> S(FstpMem));

            Add('a', str_p("add") >> R1 >> ',' >> R2 >> ';' >> S(AddRR));
            Add('c', str_p("cmp") >> R1 >> ',' >> R2 >> ';' >> S(CmpRR));
            Add('m', str_p("mov") >> R1 >> ',' >> R2 >> ';' >> S(MovRR));
            Add('m', str_p("mov") >> R1 >> ',' >> '[' >> R2 >> ']' >> ';' >> S(MovRMem));
            Add('m', str_p("mov") >> '[' >> R1 >> ']' >> ',' >> R2 >> ';' >> S(MovMemR));
            Add('p', str_p("push") >> R1 >> ';' >> S(PushR));
            Add('p', str_p("pop") >> R1 >> ';' >> S(PopR));
            Add('c', str_p("call") >> R1 >> ';' >> S(CallR));
            Add('i', str_p("inc") >> '[' >> R1 >> ']' >> ';' >> S(IncMem));
            Add('s', str_p("shl") >> R1 >> ',' >> N >> ';' >> S(ShlRN));
            Add('s', str_p("shr") >> R1 >> ',' >> N >> ';' >> S(ShrRN));
            Add('a', str_p("add") >> R1 >> ',' >> W >> ';' >> S(AddRW));
            Add('s', str_p("sub") >> R1 >> ',' >> W >> ';' >> S(SubRW));
            Add('a', str_p("and") >> R1 >> ',' >> W >> ';' >> S(AndRW));
            Add('c', str_p("cmp") >> R1 >> ',' >> N >> ';' >> S(CmpRN));
            Add('m', str_p("mov") >> R1 >> ',' >> W >> ';' >> S(MovRW));
            Add('m', str_p("mov") >> '[' >> R1 >> ']' >> ',' >> W >> ';' >> S(MovMemW));
            // The plain "[R2]" form matches "ebp" but then fails at the "+", which leads here. The
            // "+" is part of the syntax and the integer may have its own sign, so "[ebp+8]"
            // latches 8 and "[ebp+-4]" latches -4.
            Add('m', str_p("mov") >> "eax" >> ',' >> '[' >> "ebp" >> '+' >> N >> ']' >> ';' >> S(MovEaxEbpN));
            Add('m', str_p("mov") >> R1 >> ',' >> V >> '[' >> E >> ']' >> ';' >> S(MovRVE));
            Add('m', str_p("mov") >> V >> '[' >> E >> ']' >> ',' >> R1 >> ';' >> S(MovVER));
            Add('a', str_p("add") >> R1 >> ',' >> V >> '[' >> E >> ']' >> ';' >> S(AddRVE));

            f = JnzL;
            for (const char* op : kJumps) Add('j', str_p(op) >> L >> ';' >> S(f++));
            // Reached when the target is a number: a label reference has to begin with a letter,
            // so "jnz 5;" fails the rule for labels.
            Add('j', str_p("jnz") >> N >> ';' >> S(JnzN));

            Add('m', str_p("movq") >> X >> ',' >> '[' >> R1 >> ']' >> ';' >> S(MovqXMem));
            f = UnpcklpsXY;
            for (const char* op : kEngineRegRegOps) Add(op[0], str_p(op) >> X >> ',' >> Y >> ';' >> S(f++));
            Add('p', str_p("pmaddwd") >> X >> ',' >> V >> ';' >> S(PmaddwdXV));
            Add('p', str_p("pcmpeqd") >> X >> ',' >> V >> ';' >> S(PcmpeqdXV));
            Add('m', str_p("movmskps") >> R1 >> ',' >> X >> ';' >> S(MovmskpsRX));
            Add('c', str_p("cvtps2pd") >> X >> ',' >> '[' >> R1 >> ']' >> ';' >> S(Cvtps2pdXMem));
            Add('u', str_p("unpcklpd") >> X >> ',' >> Y >> ';' >> S(UnpcklpdXY));
            Add('u', str_p("unpckhpd") >> X >> ',' >> Y >> ';' >> S(UnpckhpdXY));
            Add('t', str_p("test") >> R1 >> ',' >> N >> ';' >> S(TestRN));
            // The displacement carries its sign: "[eax*4+16]", "[eax*4-16]".
            Add('m', str_p("movq") >> X >> ',' >> '[' >> "eax*4" >> N >> ']' >> ';' >> S(MovqXScaled));
            // "eax*4" is matched as one word, so it takes no blanks inside. The displacement is
            // required: a zero one has to be written as "[eax*4+0]".
            Add('m', str_p("movhps") >> X >> ',' >> '[' >> "eax*4" >> N >> ']' >> ';' >> S(MovhpsXScaled));
            Add('p', str_p("pshufd") >> X >> ',' >> Y >> ',' >> N >> ';' >> S(PshufdXYN));
            // The ";" directly behind each word keeps "steady" from matching the start of
            // "steadyhint" or "steadywith", so the order of these rules is free. Their ids are
            // named one by one, not counted.
            Add('s', str_p("steady") >> ';' >> S(SteadyFrom));
            Add('s', str_p("steadyhint") >> ';' >> S(SteadyHint));
            Add('s', str_p("steadywith") >> ';' >> S(SteadyWith));
            Add('e', str_p("endsteady") >> ';' >> S(SteadyTo));
            Add('o', str_p("otherlanes") >> ';' >> S(OtherLanesFrom));
            Add('e', str_p("endotherlanes") >> ';' >> S(OtherLanesTo));
            Add('l', str_p("lanezero") >> ';' >> S(LaneZeroFrom));
            Add('e', str_p("endlanezero") >> ';' >> S(LaneZeroTo));

            // Both alternatives begin with "=", so a plain number first fails at "rand" and is
            // then read again from the "=". The whole initialiser is optional in an array
            // declaration; without it the latched mode and values stay as they are.
            initialiser = ('=' >> str_p("rand") >> '(' >> real[&OnMinimum] >> ',' >> real[&OnMaximum] >> ')')
                        | ('=' >> real[&OnConstant]);
            Add('f', str_p("float") >> V >> '[' >> sp::int_p[&OnCount] >> ']' >> !initialiser >> ';' >> S(DeclArray));
            // The token behind the name separates the two float declarations: "[" leads to the
            // array rule, "=" to this one.
            Add('f', str_p("float") >> V >> '=' >> real[&OnReal] >> ';' >> S(DeclFloat));
            // Because the value may be a wave-table name, an int variable can start out holding a
            // table's address.
            Add('i', str_p("int") >> V >> '=' >> W >> ';' >> S(DeclInt));
            for (const PinKeyword& k : kInputs)
                Add(k.word[0], str_p(k.word)[SetPin{k.code}] >> V >> ';' >> S(DeclInput));
            for (const PinKeyword& k : kOutputs)
                Add(k.word[0], str_p(k.word)[SetPin{k.code}] >> V >> ';' >> S(DeclOutput));

            // Tried after the instruction and declaration rules of the same first letter. A label
            // such as "add1:" fails those rules first and arrives here; the action runs only when
            // the colon has been found.
            Add(kLabelStarts, (*sp::alnum_p >> ':')[&OnLabelDefinition]);
            Add('s', str_p("stage") >> N >> ';' >> S(StageMarker));

            statement = first_char_dispatch<rule_t>(buckets);
            // Zero or more statements, so the text as a whole never fails to match. A statement
            // that isn't taken ends the repetition, and what the pass has already received is not
            // undone.
            top = *statement;
        }

        rule_t const& start() const { return top; }

        std::deque<rule_t> statements;  // a deque keeps the rules in place as it grows
        // Indexed by the value of a statement's first character. The pointers lead into the deque
        // above, and the dispatcher holds the address of this array, so a definition must stay
        // where it was built.
        std::vector<const rule_t*> buckets[256];
        rule_t xmm, X, Y, D, E, greg, R1, R2, name, V, L, N, wave, W, real, initialiser;
        rule_t statement, top;
    };
};

struct PassScope {
    PassScope(Pass& pass, Operands& ops)
    {
        g_pass = &pass;
        g_ops = &ops;
    }
    // Runs on every way out of Parse, exceptions included, so no pointer to a finished pass or to
    // its operands remains.
    ~PassScope()
    {
        g_pass = nullptr;
        g_ops = nullptr;
    }
};

}  // namespace

int Parse(const CString& text, Pass& pass, Operands& ops)
{
    // Must be declared before the scope: destruction runs in reverse, so the shared pointers are
    // cleared while the lock is still held. The lock also covers the first call, which builds the
    // grammar.
    CGrammarLock lock;
    PassScope scope(pass, ops);
    // Array initialisation carries over between statements, so without this reset a reused
    // Operands would bring the last text's fill into this one. engineForms is left alone, being
    // the caller's choice.
    ops.arrayMode = 0;
    ops.arrayConstant = 0.0f;
    ops.arrayMinimum = 0.0f;
    ops.arrayMaximum = 1.0f;
    ops.wave.clear();
    // The rules are built once and kept: they hold no state of a parse.
    static const calculator grammar;
    const sp::parse_info<const char*> info =
        ParseGrammarText(text.GetString(), text.GetLength(), grammar, comment_skipper());
    // The stop position points into the text's own buffer, so the difference is an offset in
    // characters. A result of 0 means that not even the first statement was taken, which differs
    // from -1 for a text read to its end.
    return info.full || !info.stop ? -1 : int(info.stop - text.GetString());
}

}  // namespace asmlang
