// The shared grammar frame: the comment skipper, trailing token ranges and match positions.
#include "codegen/Grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A toy language: "mov" name ";" statements. Records each name's text and match position.
struct Toy
{
    static std::vector<std::string> names;
    static std::vector<int> positions;
    static int lengthMinusOne;

    static void OnName(const char* first, const char* last)
    {
        names.emplace_back(first, last);
        positions.push_back(MatchPosition(lengthMinusOne, first));
    }

    struct calculator : public sp::grammar<calculator>
    {
        template <typename ScannerT>
        struct definition
        {
            definition(calculator const&)
            {
                name = trail_d[+sp::alnum_p];
                stmt = sp::str_p("mov") >> name[&OnName] >> ';';
                top = *stmt;
            }
            sp::rule<ScannerT> name, stmt, top;
            sp::rule<ScannerT> const& start() const { return top; }
        };
    };

    // Returns the names read, joined by '|'; *full tells whether the whole text was consumed.
    static std::string Parse(const std::string& text, bool comments, bool* full = nullptr)
    {
        CGrammarLock lock;
        names.clear();
        positions.clear();
        lengthMinusOne = int(text.size()) - 1;
        sp::parse_info<const char*> info =
            comments ? ParseGrammarText(text.c_str(), int(text.size()), calculator(), skip_grammar())
                     : ParseGrammarText(text.c_str(), int(text.size()), calculator(), sp::space_p);
        if (full)
            *full = info.full;
        std::string joined;
        for (size_t i = 0; i < names.size(); i++)
            joined += (i ? "|" : "") + names[i];
        return joined;
    }
};
std::vector<std::string> Toy::names;
std::vector<int> Toy::positions;
int Toy::lengthMinusOne;

struct Case
{
    const char* text;
    bool comments;
    const char* names;
    bool full;
};

TEST(GrammarFrame, SkippersAndTokenRanges)
{
    const Case cases[] = {
        // a line comment at the very end is skipped and the parse is complete
        {"mov a; // end", true, "a", true},
        {"mov a; // one\nmov b;", true, "a|b", true},
        // an unclosed block comment stops in front of it
        {"mov a; /* open mov b;", true, "a", false},
        // block comments do not nest: the text after the first */ stops the parse
        {"mov a; /* x /* y */ z */ mov b;", true, "a", false},
        // comments between the tokens of a statement; the name's range runs over the ones after it
        {"mov /*c*/ a /*d*/ ;", true, "a /*d*/ ", true},
        {"mov a//c\n;", true, "a//c\n", true},
        // a single slash stops
        {"mov a; / mov b;", true, "a", false},
        // the whitespace skipper treats comments as text
        {"mov a; // c", false, "a", false},
        {"mov a; /* c */ mov b;", false, "a", false},
        // blanks inside a name are kept, and so are the ones after it
        {"mov i n0 ;", false, "i n0 ", true},
        {"mov\tin0\r\n;mov x;", false, "in0\r\n|x", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        bool full = false;
        EXPECT_EQ(Toy::Parse(c.text, c.comments, &full), c.names);
        EXPECT_EQ(full, c.full);
    }
}

TEST(GrammarFrame, MatchPositionsCountFromTheTextStart)
{
    Toy::Parse("mov ab; mov  cd;", true);
    ASSERT_EQ(Toy::positions.size(), 2u);
    EXPECT_EQ(Toy::positions[0], 4);
    EXPECT_EQ(Toy::positions[1], 13);
}

TEST(GrammarFrame, StopsAtAnEmbeddedZero)
{
    const std::string text("mov a;\0mov b;", 13);
    EXPECT_EQ(Toy::Parse(text, true), "a");
}

} // namespace
