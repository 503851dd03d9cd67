// Parts shared by the grammars of the Code language and event code: longest-match name tables,
// and the actions of the Code-language translation that its grammar calls.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "codegen/Grammar.h"
#include "platform/mfc/afx.h"

// A table of names that, as a parser, matches the longest entry the remaining text starts with
// (contiguously, after the skipper), and nothing else.
class NameTable {
public:
    void Add(const std::string& name)
    {
        if (!name.empty() && !Contains(name)) m_names.push_back(name);
    }
    bool Contains(const std::string& name) const
    {
        for (const std::string& n : m_names)
            if (n == name) return true;
        return false;
    }
    // Length of the longest entry that [first, last) starts with; 0 when none.
    size_t Longest(const char* first, const char* last) const
    {
        size_t best = 0, avail = size_t(last - first);
        for (const std::string& n : m_names)
            if (n.size() > best && n.size() <= avail && std::memcmp(first, n.data(), n.size()) == 0)
                best = n.size();
        return best;
    }
    void Clear() { m_names.clear(); }

private:
    std::vector<std::string> m_names;
};

// Matches the longest entry of the first table that the text starts with. With a second table,
// only when that table has no entry at least as long there.
struct table_parser : public sp::parser<table_parser> {
    typedef table_parser self_t;
    table_parser(const NameTable* table, const NameTable* unless = nullptr) : table(table), unless(unless) {}
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        if (scan.at_end()) return scan.no_match();
        typename ScannerT::iterator_t save = scan.first;
        size_t n = table->Longest(scan.first, scan.last);
        if (n == 0) return scan.no_match();
        if (unless && unless->Longest(scan.first, scan.last) >= n) return scan.no_match();
        scan.first += n;
        return scan.create_match(n, sp::nil_t(), save, scan.first);
    }
    const NameTable* table;
    const NameTable* unless;
};

// guard_p(enter, leave)[p]: p, bounded in how deeply it may nest in itself. enter() refuses
// further nesting; leave() runs after every parse that enter() allowed.
template <typename ParserT>
struct nesting_parser : public sp::unary<ParserT, sp::parser<nesting_parser<ParserT>>> {
    typedef nesting_parser<ParserT> self_t;
    typedef sp::unary<ParserT, sp::parser<self_t>> base_t;
    template <typename ScannerT>
    struct result {
        typedef typename sp::parser_result<ParserT, ScannerT>::type type;
    };
    nesting_parser(ParserT const& p, bool (*enter)(), void (*leave)()) : base_t(p), enter(enter), leave(leave) {}
    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        if (!enter()) return scan.no_match();
        struct Leave {
            void (*f)();
            ~Leave() { f(); }
        } guard{leave};
        return this->subject().parse(scan);
    }
    bool (*enter)();
    void (*leave)();
};

struct nesting_gen {
    bool (*enter)();
    void (*leave)();
    template <typename ParserT>
    nesting_parser<ParserT> operator[](sp::parser<ParserT> const& p) const
    {
        return nesting_parser<ParserT>(p.derived(), enter, leave);
    }
};

namespace easycode {

// Actions of the translation (CodeLang.cpp). Range actions receive the matched text.
typedef void (*RangeAction)(const char*, const char*);

void OnIoDecl(const char*, const char*);
void OnDeclaredScalar(const char*, const char*);
void OnDeclaredArray(const char*, const char*);
void OnDeclNumber(const char*, const char*);
void OnDeclNoInit(const char*, const char*);
void OnScalarDecl(const char*, const char*);
void OnArraySize(const char*, const char*);
void OnRandMin(const char*, const char*);
void OnRandMax(const char*, const char*);
void OnInitRand(const char*, const char*);
void OnInitConst(const char*, const char*);
void OnArrayDecl(const char*, const char*);
bool IoDeclAllowed();
bool ScalarDeclAllowed();
bool ArrayDeclAllowed();

void OnNumber(const char*, const char*);
void OnName(const char*, const char*);
void OnAdd(const char*, const char*);
void OnSub(const char*, const char*);
void OnMul(const char*, const char*);
void OnDiv(const char*, const char*);
void OnMod(const char*, const char*);
void OnAnd(const char*, const char*);
void OnOr(const char*, const char*);
void OnLess(const char*, const char*);
void OnLessEqual(const char*, const char*);
void OnGreater(const char*, const char*);
void OnGreaterEqual(const char*, const char*);
void OnEqual(const char*, const char*);
void OnNotEqual(const char*, const char*);
void OnLog10(const char*, const char*);
void OnRndInt(const char*, const char*);
void OnInt(const char*, const char*);
void OnSin1(const char*, const char*);
void OnCos1(const char*, const char*);
void OnTan1(const char*, const char*);
void OnMax(const char*, const char*);
void OnMin(const char*, const char*);
void OnArrayName(const char*, const char*);
void OnArrayOpen(char);
bool IsReadableArray();
void ArrayIndexFrom(const char*, const char*);
void OnArrayRead(const char*, const char*);

void OnStatementStart(const char*, const char*);
bool NoFault();
void OnAssignVar(const char*, const char*);
bool AssignAllowed();
bool IsStoreArray();
void Assignment(const char*, const char*);
void ArrayIndex(const char*, const char*);
void AssignmentArray(const char*, const char*);

void OnHopCount(const char*, const char*);
void OnHopStart(char);
void OnHopEnd(char);
void OnLoopCount(const char*, const char*);
void OnLoopStart(char);
void OnLoopEnd(char);
void OnStageNumber(char);
void OnStageStart(char);
void OnStageEnd(char);
bool WaveTablesAllowed();

bool EnterNesting();
void LeaveNesting();

// The name tables of the grammar being parsed (they belong to its definition).
void BindTables(NameTable* scalars, NameTable* arrays);

// Parses source with the Code-language grammar, firing the actions above.
void ParseCodeLanguage(const CString& source);

}  // namespace easycode
