// The three passes over event code: splitting into sections, reading the declarations, and
// running a section's statements.
#include "codegen/EventCode.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "codegen/CodeLangGrammar_p.h"
#include "codegen/CompiledCode.h"
#include "codegen/Grammar.h"

namespace eventcode {

namespace {

enum Mode { kSplit, kDeclarations, kRun };

// What a run does, statement by statement: read under the grammar lock, done after it is let
// go, so that triggers into the design and sleeps hold up no other parse in the process.
struct Action {
    enum Kind { kSetFloat, kTrigger, kMidi, kSleep } kind;
    CString name;
    float value;
    int status;
};

// State of one pass. A run that starts another keeps its own: the inner run gets a context of
// its own and the outer one is back in place when the inner returns.
struct Context {
    Mode mode;
    CCompiledCode* code;
    CString name{};     // section name, declared name or statement name last read
    CString event{};    // "trigger" or "midievent" of the section being read
    CString keyword{};  // keyword of the declaration being read
    float value = 0.0f;
    int status = 0;    // status byte of a midievent statement
    int depth = 0;     // nesting of parentheses in an expression
    std::vector<Action> actions{};  // a run's statements, in order
};

Context* g_ctx = nullptr;

struct ContextScope {
    ContextScope(Context& c) : saved(g_ctx) { g_ctx = &c; }
    ~ContextScope() { g_ctx = saved; }
    Context* saved;
};

CString Text(const char* first, const char* last) { return CString(first, int(last - first)); }
CString Trimmed(const char* first, const char* last)
{
    CString s = Text(first, last);
    s.Trim();
    return s;
}

// Splitting ===================================================================

void OnSplitDecl(const char* f, const char* l) { g_ctx->code->m_declarations += Text(f, l); }
void OnSectionName(const char* f, const char* l) { g_ctx->name = Text(f, l); }
void OnTriggerEvent(const char*, const char*) { g_ctx->event = "trigger"; }
void OnMidiEvent(const char*, const char*) { g_ctx->event = "midievent"; }
void OnSectionBody(const char* f, const char* l) { g_ctx->code->AddSection(g_ctx->name, g_ctx->event, Text(f, l)); }

// Declarations ==================================================================

void OnDeclKeyword(const char* f, const char* l) { g_ctx->keyword = Text(f, l); }
void OnDeclName(const char* f, const char* l) { g_ctx->name = Text(f, l); }

bool IsNewName()
{
    const CCompiledCode& c = *g_ctx->code;
    for (int i = 0; i < c.m_inNames.GetSize(); ++i)
        if (c.m_inNames.GetAt(i) == g_ctx->name) return false;
    for (int i = 0; i < c.m_outNames.GetSize(); ++i)
        if (c.m_outNames.GetAt(i) == g_ctx->name) return false;
    return true;
}

void OnDeclEnd(char)
{
    CString k = g_ctx->keyword;
    k.MakeUpper();
    int type = 0;
    if (k == "FLOATIN" || k == "FLOATOUT") type = 2;
    else if (k == "POLYIN" || k == "POLYOUT") type = 5;
    else if (k == "MONOIN" || k == "MONOOUT") type = 6;
    if (k.Right(2) == "IN") g_ctx->code->AddInput(g_ctx->name, type);
    else g_ctx->code->AddOutput(g_ctx->name, type);
}

// Running =====================================================================

bool Running() { return g_ctx->mode == kRun; }

void OnStatementName(const char* f, const char* l)
{
    if (Running()) g_ctx->name = Text(f, l);
}
void OnNumber(const char* f, const char* l)
{
    if (Running()) g_ctx->value = float(kv::AtoF(Trimmed(f, l)));
}
void OnSetFloat(char)
{
    if (Running()) g_ctx->actions.push_back({Action::kSetFloat, g_ctx->name, g_ctx->value, 0});
}
void OnTrigger(char)
{
    if (Running()) g_ctx->actions.push_back({Action::kTrigger, g_ctx->name, 0.0f, 0});
}
void OnNoteWord(const char* f, const char* l)
{
    if (!Running()) return;
    CString w = Trimmed(f, l);
    w.MakeLower();
    g_ctx->status = w == "noteon" ? 144 : 128;
}
void OnSendMidi(char)
{
    if (Running()) g_ctx->actions.push_back({Action::kMidi, g_ctx->name, 0.0f, g_ctx->status});
}
void OnSleep(char)
{
    if (Running()) g_ctx->actions.push_back({Action::kSleep, CString(), 0.0f, 0});
}

void Act(CCompiledCode* code, const Action& a)
{
    switch (a.kind) {
    case Action::kSetFloat: code->SetNamedFloat(a.name, a.value); break;
    case Action::kTrigger: code->CallOutTrigger(a.name); break;
    case Action::kMidi:
        if (code->m_midiStatus == 144) code->SendMidiEvent(a.name, a.status);
        break;
    case Action::kSleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(CAssEventCode::kSleepMilliseconds));
        break;
    }
}

// Parentheses of an expression nest at most this deep.
const int kMaxNesting = 200;
bool EnterNesting()
{
    if (g_ctx->depth >= kMaxNesting) return false;
    ++g_ctx->depth;
    return true;
}
void LeaveNesting() { --g_ctx->depth; }

// The grammar =================================================================

struct calculator : public sp::grammar<calculator> {
    explicit calculator(Mode mode) : mode(mode) {}
    Mode mode;

    template <typename ScannerT>
    struct definition {
        typedef sp::rule<ScannerT> rule_t;

        definition(calculator const& self)
        {
            using sp::ch_p;
            using sp::str_p;
            const nesting_gen nested{&EnterNesting, &LeaveNesting};

            declaredName = sp::alpha_p >> *(sp::alnum_p | ch_p('_'));
            runName = *sp::alnum_p;
            inKeyword = str_p("floatin") | "polyin" | "monoin";
            outKeyword = str_p("floatout") | "polyout" | "monoout";
            number = sp::real_p;

            // Statements (the splitter checks their form, a run executes them).
            expression = nested[term >> *(('+' >> term) | ('-' >> term))];
            term = factor >> *(('*' >> factor) | ('/' >> factor));
            factor = sp::real_p | ('(' >> expression >> ')');
            statementName = runName[&OnStatementName];
            sleepStatement = str_p("sleep") >> '(' >> ')' >> ch_p(';')[&OnSleep];
            numberAssignment = statementName >> '=' >> number[&OnNumber] >> ch_p(';')[&OnSetFloat];
            expressionAssignment = declaredName >> '=' >> expression >> ';';
            triggerStatement = statementName >> '.' >> str_p("trigger") >> '(' >> ')' >> ch_p(';')[&OnTrigger];
            midiStatement = statementName >> '.' >> str_p("midievent") >> '('
                          >> (str_p("noteon") | str_p("noteoff"))[&OnNoteWord] >> ')' >> ch_p(';')[&OnSendMidi];
            statement = sleepStatement | numberAssignment | expressionAssignment | triggerStatement | midiStatement;
            statements = *statement;

            // Splitting: declarations, then sections. A section is added as soon as its
            // statements have been read, before its "}".
            splitDecl = ((inKeyword | outKeyword) >> declaredName >> ';')[&OnSplitDecl];
            triggerSection = runName[&OnSectionName] >> '.' >> str_p("trigger")[&OnTriggerEvent] >> '(' >> ')'
                           >> '{' >> statements[&OnSectionBody] >> '}';
            midiSection = runName[&OnSectionName] >> '.' >> str_p("midievent")[&OnMidiEvent] >> '(' >> "status"
                        >> ',' >> "channel" >> ',' >> "data1" >> ',' >> "data2" >> ')' >> '{'
                        >> statements[&OnSectionBody] >> '}';
            split = *splitDecl >> *(midiSection | triggerSection);

            // Declarations: a name declared before does not match.
            readDecl = (inKeyword | outKeyword)[&OnDeclKeyword] >> declaredName[&OnDeclName]
                     >> sp::eps_p(&IsNewName) >> ch_p(';')[&OnDeclEnd];
            declarations = *readDecl;

            top = self.mode == kSplit ? split : self.mode == kDeclarations ? declarations : statements;
        }

        rule_t const& start() const { return top; }

        rule_t declaredName, runName, inKeyword, outKeyword, number;
        rule_t expression, term, factor, statementName, sleepStatement, numberAssignment,
            expressionAssignment, triggerStatement, midiStatement, statement, statements;
        rule_t splitDecl, triggerSection, midiSection, split, readDecl, declarations, top;
    };
};

void RunService(CCompiledCode* code, const CString& sectionCode) { CAssEventCode::Run(sectionCode, code); }

// Compiled code runs its sections through this interpreter.
const bool g_registered = (CompiledCodeServices().runEventCode = &RunService, true);

}  // namespace

}  // namespace eventcode

using namespace eventcode;

void CAssCodeSplitter::Split(CCompiledCode* code)
{
    if (!code) return;
    CGrammarLock lock;
    code->ClearSections();
    Context ctx{kSplit, code};
    ContextScope scope(ctx);
    const CString source = code->m_source;
    ParseGrammarText(source.GetString(), source.GetLength(), calculator(kSplit), sp::space_p);
}

void CAssEventGlobal::GetDeclarations(CString text, CCompiledCode* code) { ParseDeclarations(text, code); }

void CAssEventGlobal::ParseDeclarations(const CString& text, CCompiledCode* code)
{
    if (!code) return;
    CGrammarLock lock;
    code->m_inNames.RemoveAll();
    code->m_inTypes.RemoveAll();
    code->m_outNames.RemoveAll();
    code->m_outTypes.RemoveAll();
    Context ctx{kDeclarations, code};
    ContextScope scope(ctx);
    ParseGrammarText(text.GetString(), text.GetLength(), calculator(kDeclarations), skip_grammar());
}

void CAssEventCode::Run(CString text, CCompiledCode* code) { ParseRun(text, code); }

void CAssEventCode::ParseRun(const CString& text, CCompiledCode* code)
{
    if (!code || text.IsEmpty()) return;
    Context ctx{kRun, code};
    {
        CGrammarLock lock;
        ContextScope scope(ctx);
        ParseGrammarText(text.GetString(), text.GetLength(), calculator(kRun), skip_grammar());
    }
    for (const Action& a : ctx.actions) Act(code, a);
}
