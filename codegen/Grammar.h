#pragma once
// The frame shared by the code grammars: Spirit classic, the comment-aware skipper `skip_grammar`,
// token ranges that run on over the skippable text after them (`trail_d`), the parse entry that
// parses a private, reserved copy of the text, and the lock that keeps parses apart.
//
// How a grammar class is written (one class per grammar, parse state in the class):
//
//   class CAssFoo {
//   public:
//       static void Run(CString text);                 // public entry: text by value
//   private:
//       struct calculator : sp::grammar<calculator> {
//           template <typename ScannerT> struct definition {
//               definition(calculator const&) {
//                   name = trail_d[+sp::alnum_p];       // range runs on over trailing blanks/comments
//                   stmt = (sp::str_p("mov") >> name[&OnName] >> ';')[&OnStmt];
//                   top  = *stmt;
//               }
//               sp::rule<ScannerT> name, stmt, top;
//               sp::rule<ScannerT> const& start() const { return top; }
//           };
//       };
//       static void OnName(const char* first, const char* last);  // actions take (first, last)
//   };
//
//   void CAssFoo::Run(CString text) {
//       CGrammarLock lock;                            // one parse at a time in the process
//       ... store the caller's inputs in the class state ...
//       ParseGrammarText(text, text.GetLength(), calculator(), skip_grammar());  // or sp::space_p
//       ... copy results out, clear the stored pointers ...
//   }
//
// Matching rules the languages rely on (all plain Spirit classic, except trail_d):
// - The skipper runs before every primitive (literal, char class, number), as often as it matches.
// - Literals ("push ebp", "fst ", "call esi;") match contiguously; int_p/uint_p/real_p likewise.
// - A repeated char class (+alnum_p) lets the skipper run between its characters, so "in 0" is one
//   name; do not wrap names in lexeme_d.
// - A char-class token ends at its last character; wrap it in trail_d[] where the language says its
//   text includes the blanks and comments after it (the action range then ends at the next token).
// - Alternatives are ordered, and actions that already ran are not undone when an alternative fails.
// - Attach (first, last) actions to rules or sequences; an action on a single char parser receives
//   the char, on int_p/uint_p/real_p the number.
// - The parse stops silently at the first text no rule accepts; everything produced before stays.

#include <boost/spirit/include/classic_core.hpp>

#include <cstring>
#include <mutex>
#include <string>

namespace sp = BOOST_SPIRIT_CLASSIC_NS;

// Skips one whitespace character, a "//" comment up to the end of the line (or of the text), or a
// "/*" comment up to and including the first "*/" (no nesting). An unclosed "/*" is not skipped, so
// the parse stops in front of it.
struct skip_grammar : public sp::grammar<skip_grammar>
{
    template <typename ScannerT>
    struct definition
    {
        definition(skip_grammar const&)
        {
            skip = sp::space_p
                 | (sp::str_p("//") >> *(sp::anychar_p - sp::ch_p('\n')))
                 | (sp::str_p("/*") >> *(sp::anychar_p - sp::str_p("*/")) >> sp::str_p("*/"));
        }
        sp::rule<ScannerT> skip;
        sp::rule<ScannerT> const& start() const { return skip; }
    };
};

// trail_d[p]: matches p, then runs the skipper, so that an action on the result sees a range that
// ends where the next token begins.
template <typename ParserT>
struct trailing_parser : public sp::unary<ParserT, sp::parser<trailing_parser<ParserT>>>
{
    typedef trailing_parser<ParserT> self_t;
    typedef sp::unary<ParserT, sp::parser<self_t>> base_t;

    template <typename ScannerT>
    struct result
    {
        typedef typename sp::parser_result<ParserT, ScannerT>::type type;
    };

    explicit trailing_parser(ParserT const& p) : base_t(p) {}

    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const
    {
        typename sp::parser_result<self_t, ScannerT>::type hit = this->subject().parse(scan);
        if (hit)
            scan.at_end(); // runs the skipper of a skipping scanner, nothing otherwise
        return hit;
    }
};

struct trailing_parser_gen
{
    template <typename ParserT>
    trailing_parser<ParserT> operator[](sp::parser<ParserT> const& p) const
    {
        return trailing_parser<ParserT>(p.derived());
    }
};

const trailing_parser_gen trail_d = trailing_parser_gen();

// Process-wide lock of the grammars: Spirit classic keeps grammar ids and definitions in statics,
// and the grammar classes keep their parse state in statics. Recursive, so that a parse may start
// another (event code running a trigger that runs event code).
std::recursive_mutex& GrammarMutex();

class CGrammarLock
{
public:
    CGrammarLock() { GrammarMutex().lock(); }
    ~CGrammarLock() { GrammarMutex().unlock(); }
    CGrammarLock(const CGrammarLock&) = delete;
    CGrammarLock& operator=(const CGrammarLock&) = delete;
};

// Room reserved for the private copy of a text before it is parsed.
constexpr int kGrammarTextReserve = 10000;

// Parses a private copy of text[0..length) (reserved to at least 10000 characters) with the
// skipper, up to the first zero character. Returns the parse info with stop translated back into
// the caller's text; callers rarely need it since a parse stops silently.
template <typename GrammarT, typename SkipT>
sp::parse_info<const char*> ParseGrammarText(const char* text, int length, GrammarT const& g,
                                             SkipT const& skip)
{
    std::string own;
    own.reserve(length + 1 > kGrammarTextReserve ? length + 1 : kGrammarTextReserve);
    if (text && length > 0)
        own.assign(text, static_cast<size_t>(length));
    const char* first = own.c_str();
    // trail_d lets a comment at the very end count as parsed, so `full` means the whole text.
    sp::parse_info<const char*> info = sp::parse(first, trail_d[g], skip);
    info.stop = text ? text + (info.stop - first) : nullptr;
    return info;
}

// Offset of a match in the text being parsed: (length - 1) - strlen(first) + 1, where
// lengthMinusOne is the stored text length minus one and first points into the parsed text.
inline int MatchPosition(int lengthMinusOne, const char* first)
{
    return lengthMinusOne - static_cast<int>(std::strlen(first)) + 1;
}
