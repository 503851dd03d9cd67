// Colour spans of the three code languages. A span is [start, end) with end exclusive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/AssCode.h"
#include "codegen/Colouring.h"

namespace {

struct S {
    int start, end;
    unsigned colour;
    bool operator==(const S& o) const { return start == o.start && end == o.end && colour == o.colour; }
};
std::ostream& operator<<(std::ostream& os, const S& s)
{
    return os << "[" << s.start << "," << s.end << ") " << std::hex << s.colour << std::dec;
}

const unsigned kNone = 0xFFFFFFFF;

std::vector<S> Take(CObArray& spans)
{
    std::vector<S> v;
    for (CObject* o : spans) {
        auto* f = static_cast<CCodeFormat*>(o);
        EXPECT_EQ(f->m_cf.cbSize, 60u);
        EXPECT_EQ(f->m_cf.dwMask, DWORD(CFM_COLOR));
        v.push_back({f->m_start, f->m_end, unsigned(f->m_cf.crTextColor)});
        delete f;
    }
    spans.RemoveAll();
    return v;
}

std::vector<S> Asm(const char* text)
{
    CStringArray labels;
    CWordArray offsets;
    int sizes[4] = {};
    CAssCodeSize::Measure(text, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &labels, &offsets);
    CObArray spans;
    CAssFormats::GetFormats(text, &spans, &labels, &offsets);
    return Take(spans);
}
std::vector<S> Easy(const char* text)
{
    CObArray spans;
    CAssEasyFormats::GetFormats(text, &spans);
    return Take(spans);
}
std::vector<S> Events(const char* text)
{
    CObArray spans;
    CAssEventFormats::GetFormats(text, &spans);
    return Take(spans);
}

// The colour every character ends with when the spans are applied in order.
std::vector<unsigned> Final(const std::string& text, const std::vector<S>& spans)
{
    std::vector<unsigned> c(text.size(), kNone);
    for (const S& s : spans) {
        EXPECT_LE(0, s.start);
        EXPECT_LE(s.start, s.end);
        EXPECT_LE(size_t(s.end), text.size());
        for (int i = s.start; i < s.end && i < int(text.size()); ++i) c[size_t(i)] = s.colour;
    }
    return c;
}

// Final colours of text[first, first + count).
std::vector<unsigned> Range(const std::vector<unsigned>& c, size_t first, size_t count)
{
    return std::vector<unsigned>(c.begin() + long(first), c.begin() + long(first + count));
}
std::vector<unsigned> Same(size_t count, unsigned colour) { return std::vector<unsigned>(count, colour); }

// Windows colour values, red in the lowest byte.
const unsigned kMagenta = 0xFF00FF, kBlue = 0xFF0000, kGreen = 0x8000, kBlack = 0, kOlive = 0x8080,
               kMaroon = 0x80, kRed = 0xFF, kDarkOlive = 0x4040;

TEST(AsmColours, InstructionsDeclarationsAndStages)
{
    EXPECT_TRUE(Asm("").empty());
    EXPECT_EQ(Asm("movaps xmm0,xmm1;"),
              (std::vector<S>{{0, 6, kMagenta}, {7, 11, kBlue}, {11, 12, kBlack}, {12, 16, kBlue}, {16, 17, kBlack}}));

    std::string t = "int k=sine; stage 2; fld st(1); rdtsc /*k*/; movaps xmm0, a /*c*/ ;";
    std::vector<unsigned> c = Final(t, Asm(t.c_str()));
    EXPECT_EQ(Range(c, 0, 3), Same(3, kMagenta));
    EXPECT_EQ(c[4], kGreen);
    EXPECT_EQ(Range(c, 6, 4), Same(4, kOlive));         // sine
    EXPECT_EQ(Range(c, 12, 8), Same(8, kBlack));        // a stage marker ends black throughout
    EXPECT_EQ(c[28], kOlive);                           // the st index
    size_t k = t.find("/*k*/");
    EXPECT_EQ(Range(c, k, 5), Same(5, kNone));          // a comment after a keyword is outside it
    size_t a = t.find(" a ") + 1;
    EXPECT_EQ(Range(c, a, 8), Same(8, kGreen));         // a comment after a name is inside it
    EXPECT_EQ(c.back(), kBlack);
}

TEST(AsmColours, JumpTargetsByLabel)
{
    std::string t = "top: rdtsc; jnz top; jnz nowhere; late : jnz late;";
    std::vector<unsigned> c = Final(t, Asm(t.c_str()));
    EXPECT_EQ(Range(c, 0, 4), Same(4, kBlue));                       // the definition as a whole
    EXPECT_EQ(Range(c, t.find("top;"), 3), Same(3, kBlue));
    EXPECT_EQ(Range(c, t.find("nowhere"), 7), Same(7, kRed));
    EXPECT_EQ(Range(c, t.rfind("late"), 4), Same(4, kBlue));         // defined with a blank before ":"
    EXPECT_EQ(Range(c, t.find("jnz"), 3), Same(3, kMagenta));
}

TEST(AsmColours, StopsWhereTheStatementsEnd)
{
    // "and" takes an integer only here: its wave-table form stops the colouring.
    std::string t = "and eax,sine; rdtsc;";
    std::vector<S> spans = Asm(t.c_str());
    std::vector<unsigned> c = Final(t, spans);
    EXPECT_EQ(Range(c, 0, 3), Same(3, kMagenta));
    EXPECT_EQ(Range(c, 4, 3), Same(3, kBlue));
    EXPECT_EQ(c[7], kBlack);
    EXPECT_EQ(Range(c, 8, t.size() - 8), Same(t.size() - 8, kNone));
    // An integer fits; numbers and integers have their colours.
    t = "and eax,255; float x[4]=rand(0,1.5);";
    c = Final(t, Asm(t.c_str()));
    EXPECT_EQ(Range(c, 8, 3), Same(3, kMaroon));
    EXPECT_EQ(c[t.find("4]")], kMaroon);
    EXPECT_EQ(Range(c, t.find("rand"), 4), Same(4, kNone));
    EXPECT_EQ(Range(c, t.find("1.5"), 3), Same(3, kOlive));
}

TEST(EasyColours, SpansInTheOrderMade)
{
    const unsigned P = kMagenta, N = kBlue, K = kGreen, U = kDarkOlive;
    // a is tried as an element read before it reads as a name: two name spans for it.
    EXPECT_EQ(Easy("float a = 1.5; stage(2) { a = a * 2; }"),
              (std::vector<S>{{0, 5, K}, {6, 7, N}, {8, 9, P}, {10, 13, U}, {13, 14, P}, {15, 20, K},
                              {20, 21, P}, {21, 22, U}, {22, 23, P}, {24, 25, P}, {26, 27, N}, {28, 29, P},
                              {30, 31, N}, {30, 31, N}, {32, 33, P}, {34, 35, U}, {35, 36, P}, {37, 38, P}}));
    EXPECT_TRUE(Easy("").empty());
}

TEST(EasyColours, NamesFunctionsAndStops)
{
    std::string t = "monoin x; float y, b[4] = rand(0, 1); y = int(x) + sin1(x); // done\n y = x == 1;";
    std::vector<unsigned> c = Final(t, Easy(t.c_str()));
    EXPECT_EQ(Range(c, 0, 6), Same(6, kMagenta));
    EXPECT_EQ(c[7], kBlue);
    EXPECT_EQ(Range(c, t.find("rand"), 4), Same(4, kGreen));
    size_t i = t.find("int(");
    EXPECT_EQ(Range(c, i, 3), Same(3, kGreen));
    EXPECT_EQ(c[i + 3], kNone);  // int's parentheses stay uncoloured
    EXPECT_EQ(c[i + 5], kNone);
    size_t s = t.find("sin1(");
    EXPECT_EQ(c[s + 4], kMagenta);
    EXPECT_EQ(Range(c, t.find("// done"), 7), Same(7, kNone));
    EXPECT_EQ(Range(c, t.find("=="), 2), Same(2, kMagenta));
    EXPECT_EQ(c.back(), kMagenta);

    // An undeclared name stops the colouring there.
    t = "float y; z = 1; y = 2;";
    c = Final(t, Easy(t.c_str()));
    EXPECT_EQ(Range(c, 9, t.size() - 9), Same(t.size() - 9, kNone));
}

TEST(EventColours, DeclarationsSectionsAndStatements)
{
    const unsigned P = kMagenta, N = kBlue, K = kGreen, U = kDarkOlive;
    std::string t = "floatin a; floatout b; a.trigger() { b = 1 + 2; sleep(); }";
    EXPECT_EQ(Events(t.c_str()),
              (std::vector<S>{{0, 7, P}, {8, 9, N}, {11, 19, P}, {20, 21, N},
                              // a: tried as a midievent section first
                              {23, 24, N}, {23, 24, N}, {25, 32, K},
                              // b = 1 + 2: the number assignment's attempt, then the expression's
                              {37, 38, N}, {41, 42, U}, {39, 40, P}, {46, 47, P},
                              // sleep: a name three times before the keyword
                              {48, 53, N}, {48, 53, N}, {48, 53, N}, {48, 53, K}, {53, 54, P}, {54, 55, P},
                              {55, 56, P}}));
    // The editor lower-cases the text before colouring.
    EXPECT_EQ(Events("floatin a;"), Events(CString("FLOATIN A;").MakeLower()));
    EXPECT_TRUE(Events("").empty());
}

TEST(EventColours, StopsAtCommentsAndUnknownSections)
{
    std::string t = "floatin a; a.trigger() { b = 1; } // x\n a.trigger() { b = 2; }";
    std::vector<unsigned> c = Final(t, Events(t.c_str()));
    EXPECT_EQ(Range(c, t.find("//"), t.size() - t.find("//")), Same(t.size() - t.find("//"), kNone));
    t = "floatin a; c.trigger() { b = 1; } a.trigger() { }";
    c = Final(t, Events(t.c_str()));
    EXPECT_EQ(Range(c, 11, t.size() - 11), Same(t.size() - 11, kNone));
    // A name declared twice is no declaration.
    t = "floatin a; floatin a;";
    c = Final(t, Events(t.c_str()));
    EXPECT_EQ(c[19], kNone);
}

TEST(Colours, HostileTextsStayBounded)
{
    const std::string deep = "float y; y = " + std::string(100000, '(') + "y" + std::string(100000, ')') + ";";
    for (const S& s : Easy(deep.c_str())) EXPECT_LE(size_t(s.end), deep.size());
    const std::string events = "floatin a; a.trigger() { b = " + std::string(100000, '(') + "1; }";
    for (const S& s : Events(events.c_str())) EXPECT_LE(size_t(s.end), events.size());
    const std::string junk(300000, 'm');
    EXPECT_LE(Asm(junk.c_str()).size(), 100u);
    CAssEasyFormats::GetFormats("float y;", nullptr);
    CAssEventFormats::GetFormats("floatin a;", nullptr);
    CAssFormats::GetFormats("rdtsc;", nullptr, nullptr, nullptr);
}

}  // namespace
