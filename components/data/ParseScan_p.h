// The scanner of the text parsers of this family (State Machine maps, parsing rules):
// Spirit classic over 8-bit text, skipping the six blanks of the "C" locale before every
// element whatever locale the host runs in, and the primitives those parsers share.
#pragma once
#include <boost/spirit/include/classic_core.hpp>

#include <string>

namespace kvparse {
namespace sp = BOOST_SPIRIT_CLASSIC_NS;

inline bool IsBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// One blank, as the C library's isspace answers in the "C" locale.
struct blank_parser : sp::char_parser<blank_parser> {
    typedef blank_parser self_t;
    template <typename CharT>
    bool test(CharT ch) const { return IsBlank(char(ch)); }
};

typedef sp::skip_parser_iteration_policy<blank_parser> skip_policy_t;
typedef sp::scanner_policies<skip_policy_t> scan_policies_t;
typedef sp::scanner<const char*, scan_policies_t> scanner_t;
typedef sp::rule<scanner_t> rule_t;

// A scanner over [first, last) that skips blanks.
inline scanner_t MakeScanner(const char*& first, const char* last) {
    return scanner_t(first, last, scan_policies_t(skip_policy_t(blank_parser())));
}

// Moves past the blanks at the scanner's position; true when the text ends there.
inline bool AtEndAfterBlanks(const char*& first, const char* last) {
    while (first != last && IsBlank(*first)) ++first;
    return first == last;
}

// A literal text matched character by character after the skipper, with no skipping inside.
// The text is the parser's own copy; an empty literal matches the empty text.
struct literal_parser : sp::parser<literal_parser> {
    typedef literal_parser self_t;
    explicit literal_parser(const std::string& text) : m_text(text) {}

    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const {
        scan.skip(scan);
        typename ScannerT::iterator_t save = scan.first;
        for (char ch : m_text) {
            if (scan.first == scan.last || *scan.first != ch) {
                scan.first = save;
                return scan.no_match();
            }
            ++scan.first;
        }
        return scan.create_match(m_text.size(), sp::nil_t(), save, scan.first);
    }

    std::string m_text;
};

// One character between two bounds, inclusive, compared as unsigned bytes. Bounds in the
// wrong order match nothing.
struct byte_range_parser : sp::char_parser<byte_range_parser> {
    typedef byte_range_parser self_t;
    byte_range_parser(char first, char last) : m_first((unsigned char)first), m_last((unsigned char)last) {}
    template <typename CharT>
    bool test(CharT ch) const {
        unsigned char c = (unsigned char)ch;
        return m_first <= c && c <= m_last;
    }
    unsigned char m_first, m_last;
};

// One ASCII letter, or one ASCII letter or digit (the "C" locale's classes).
struct ascii_alpha_parser : sp::char_parser<ascii_alpha_parser> {
    typedef ascii_alpha_parser self_t;
    template <typename CharT>
    bool test(CharT ch) const { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
};
struct ascii_alnum_parser : sp::char_parser<ascii_alnum_parser> {
    typedef ascii_alnum_parser self_t;
    template <typename CharT>
    bool test(CharT ch) const {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    }
};

// Zero or more (at_least 0) or one or more (at_least 1) matches of the subject, greedily.
// A round that matches without consuming text ends the repetition, so a subject that
// matches the empty text cannot hold the parse in an endless loop.
template <typename S>
struct repeat_parser : sp::unary<S, sp::parser<repeat_parser<S>>> {
    typedef repeat_parser<S> self_t;
    typedef sp::unary<S, sp::parser<self_t>> base_t;
    repeat_parser(S const& subject, int atLeast) : base_t(subject), m_atLeast(atLeast) {}

    template <typename ScannerT>
    typename sp::parser_result<self_t, ScannerT>::type parse(ScannerT const& scan) const {
        typedef typename sp::parser_result<self_t, ScannerT>::type result_t;
        typename ScannerT::iterator_t start = scan.first;
        result_t hit = scan.empty_match();
        for (int round = 0;; round++) {
            typename ScannerT::iterator_t save = scan.first;
            result_t next = this->subject().parse(scan);
            if (!next) {
                scan.first = save;
                if (round < m_atLeast) {
                    scan.first = start;
                    return scan.no_match();
                }
                return hit;
            }
            scan.concat_match(hit, next);
            if (next.length() == 0) {
                scan.first = save;  // blanks passed on the way belong to what follows
                return hit;
            }
        }
    }

    int m_atLeast;
};

template <typename S>
repeat_parser<S> Repeat(S const& subject, int atLeast) {
    return repeat_parser<S>(subject, atLeast);
}

// Blanks are trimmed from both ends of a matched range.
inline std::string TrimmedRange(const char* first, const char* last) {
    while (first != last && IsBlank(*first)) ++first;
    while (last != first && IsBlank(last[-1])) --last;
    return std::string(first, last);
}
}  // namespace kvparse
