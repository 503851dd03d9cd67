// The grammar of the Code language. Its actions (CodeLang.cpp) translate while it matches.
#include "codegen/CodeLangGrammar_p.h"

namespace easycode {

namespace {

// Describes the syntax and hangs a translation action on nearly every piece of it, so output is
// produced while text is being matched. Backtracking rewinds the input but not the actions already
// run, so the order of alternatives and the place of each check matter. Declarations fill the two
// name tables through the actions, and the later rules look names up there.
struct calculator : public sp::grammar<calculator> {
    template <typename ScannerT>
    struct definition {
        typedef sp::rule<ScannerT> rule_t;

        definition(calculator const&)
        {
            using sp::ch_p;
            using sp::eps_p;
            using sp::str_p;
            // The actions keep pointers into this definition, which dies with the grammar object,
            // so they are valid only during the parse.
            BindTables(&scalars, &arrays);
            // Brackets, indices and function arguments all recurse through expression, so guarding
            // that one rule bounds the recursion.
            const nesting_gen nested{&EnterNesting, &LeaveNesting};

            // Lexical items. A name may hold skipped text between its characters.
            name = sp::alpha_p >> *(sp::alnum_p | ch_p('_'));
            number = sp::real_p;
            integer = sp::int_p;
            scalarName = table_parser(&scalars);
            arrayName = table_parser(&arrays);
            // With array "buf" and scalar "buf" the lengths tie and the scalar wins; array
            // "buffer" beats scalar "buf", 6 to 3.
            readableArray = table_parser(&arrays, &scalars);

            // Declarations.
            declName = name[&OnDeclaredScalar];
            declArrayName = name[&OnDeclaredArray];
            inDecl = ((str_p("streamin") | "polyin" | "monoin" | "polyboolin") >> declName
                      >> eps_p(&IoDeclAllowed) >> ';')[&OnIoDecl];
            outDecl = ((str_p("streamout") | "polyout" | "monoout" | "polyboolout") >> declName
                       >> eps_p(&IoDeclAllowed) >> ';')[&OnIoDecl];
            // Chained actions run left to right: OnDeclNumber sees the number before OnRandMin or
            // OnRandMax.
            initialiser = ('=' >> str_p("rand") >> '(' >> number[&OnDeclNumber][&OnRandMin] >> ','
                           >> number[&OnDeclNumber][&OnRandMax] >> ')')[&OnInitRand]
                        | ('=' >> number[&OnDeclNumber])[&OnInitConst];
            arrayDecl = (declArrayName >> '[' >> integer[&OnArraySize] >> ']' >> !initialiser
                         >> eps_p(&ArrayDeclAllowed))[&OnArrayDecl];
            scalarDecl = (((declName >> '=' >> number[&OnDeclNumber]) | declName[&OnDeclNoInit])
                          >> eps_p(&ScalarDeclAllowed))[&OnScalarDecl];
            // The array form must come first, or "b[4]" would match as scalar b and stop at the
            // bracket. For "float a;" OnDeclaredArray therefore runs on a, then OnDeclaredScalar
            // twice, as scalarDecl first tries the form with "=".
            declarator = arrayDecl | scalarDecl;
            floatDecl = str_p("float") >> declarator >> *(',' >> declarator) >> ';';

            // Expressions: "+" and "-" bind loosest, every other operator like "*".
            expression = nested[term >> *(('+' >> term)[&OnAdd] | ('-' >> term)[&OnSub])];
            // Equal binding gives 1+2<3 the meaning 1+(2<3). On "<=" the '<' branch fails without
            // running OnLess, because no factor starts with '='.
            term = factor >> *(('%' >> factor)[&OnMod] | ('*' >> factor)[&OnMul] | ('/' >> factor)[&OnDiv]
                               | ('&' >> factor)[&OnAnd] | ('|' >> factor)[&OnOr] | ('<' >> factor)[&OnLess]
                               | (str_p("<=") >> factor)[&OnLessEqual] | ('>' >> factor)[&OnGreater]
                               | (str_p(">=") >> factor)[&OnGreaterEqual] | (str_p("==") >> factor)[&OnEqual]
                               | (str_p("!=") >> factor)[&OnNotEqual]);
            // A sign belongs to number, so 2*-3 parses, but there is no unary minus for names or
            // brackets.
            factor = functionCall | number[&OnNumber] | elementRead | scalarName[&OnName]
                   | ('(' >> expression >> ')');
            // In a[b[1]] the inner name, open, index and read actions all run between the outer
            // OnArrayOpen and ArrayIndexFrom.
            elementRead = (readableArray[&OnArrayName] >> eps_p(&IsReadableArray) >> ch_p('[')[&OnArrayOpen]
                           >> expression[&ArrayIndexFrom] >> ']')[&OnArrayRead];
            functionCall = (str_p("log10") >> '(' >> expression >> ')')[&OnLog10]
                         | (str_p("rndint") >> '(' >> expression >> ')')[&OnRndInt]
                         | (str_p("int") >> '(' >> expression >> ')')[&OnInt]
                         | (str_p("sin1") >> '(' >> eps_p(&WaveTablesAllowed) >> expression >> ')')[&OnSin1]
                         | (str_p("cos1") >> '(' >> eps_p(&WaveTablesAllowed) >> expression >> ')')[&OnCos1]
                         | (str_p("tan1") >> '(' >> eps_p(&WaveTablesAllowed) >> expression >> ')')[&OnTan1]
                         | (str_p("max") >> '(' >> expression >> ',' >> expression >> ')')[&OnMax]
                         | (str_p("min") >> '(' >> expression >> ',' >> expression >> ')')[&OnMin];

            // Statements and blocks.
            assignment = (scalarName[&OnAssignVar] >> eps_p(&AssignAllowed) >> '=' >> expression >> ';'
                          >> eps_p(&NoFault))[&Assignment];
            elementAssignment = (arrayName[&OnAssignVar] >> eps_p(&IsStoreArray) >> '['
                                 >> expression[&ArrayIndex] >> ']' >> '=' >> expression >> ';'
                                 >> eps_p(&NoFault))[&AssignmentArray];
            // OnStatementStart also runs when no statement follows, such as before a closing
            // brace.
            statement = eps_p(&NoFault) >> eps_p[&OnStatementStart] >> (assignment | elementAssignment);
            hopBlock = str_p("hop") >> '(' >> integer[&OnHopCount] >> ch_p(')')[&OnHopStart] >> '{'
                     >> *statement >> ch_p('}')[&OnHopEnd];
            loopBlock = str_p("loop") >> '(' >> integer[&OnLoopCount] >> ch_p(')')[&OnLoopStart] >> '{'
                      >> *statement >> ch_p('}')[&OnLoopEnd];
            // Stages may hold hop and loop blocks, but those hold plain statements only.
            stageBlock = str_p("stage") >> '(' >> sp::range_p('0', '3')[&OnStageNumber]
                       >> ch_p(')')[&OnStageStart] >> '{' >> *(statement | hopBlock | loopBlock)
                       >> ch_p('}')[&OnStageEnd];
            // The repetition ends quietly at the first mismatch or fault, leaving the remaining
            // text unread.
            body = *(eps_p(&NoFault) >> (stageBlock | statement | hopBlock | loopBlock));
            program = *(floatDecl | inDecl | outDecl) >> body;
        }

        rule_t const& start() const { return program; }

        NameTable scalars, arrays;
        rule_t name, number, integer, scalarName, arrayName, readableArray;
        rule_t declName, declArrayName, inDecl, outDecl, initialiser, arrayDecl, scalarDecl, declarator,
            floatDecl;
        rule_t expression, term, factor, elementRead, functionCall;
        rule_t assignment, elementAssignment, statement, hopBlock, loopBlock, stageBlock, body, program;
    };
};

}  // namespace

// Returns no status; results exist only as what the actions have recorded.
void ParseCodeLanguage(const CString& source)
{
    // The grammar object is made per translation, so the name tables start empty.
    calculator grammar;
    ParseGrammarText(source.GetString(), source.GetLength(), grammar, skip_grammar());
}

}  // namespace easycode
