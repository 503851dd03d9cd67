// String components through links: cutting, searching, converting, formatting, arrays.
#include "components/data/Strings.h"

#include <random>
#include <string>

#include "components/data/DataCommon.h"
#include "tests/data/data_fixture.h"

namespace {
// Drives the string components by type number as a design would. A Probe upstream has one output
// per pin code, Wire links it to the component's inputs, and the test fills the Probe's value
// fields before asking for a result. Since values are set after linking, one wiring can be asked
// again with new values. Trigger tests add a second Probe downstream and read what it recorded,
// clearing the record once the links are made. FindFirst is also called directly, so that its
// comparisons can be counted.
const int kF = 2, kI = 3, kS = 1, kB = 15, kT = 9, kSA = 33;

class StringsTest : public DataTest {
protected:
    // Output k of the new Probe has code codes[k] and feeds input k, so a test fills element k of
    // the array for that code: {kS, kI, kS} means s[0], i[1] and s[2]. Each call overwrites *src,
    // so a test that wires several components reaches only the latest Probe through the same
    // variable.
    CInstBase* Wire(short type, std::vector<int> codes, Probe** src) {
        CInstBase* c = Place(type);
        *src = AddProbe(codes);
        for (size_t k = 0; k < codes.size(); k++) Link(*src, int(k), c, int(k));
        return c;
    }
};
}  // namespace

TEST_F(StringsTest, ReplaceOverwritesWithoutChangingTheLength) {
    struct Case {
        const char* s;
        int p;
        const char* r;
        const char* expect;
    };
    // The replacement is cut at the end of the text: at position 4 of "abcdef" only two places are
    // left, so "XYZW" writes "XY". A position equal to the length, or a negative one, leaves the
    // text as it was.
    const Case cases[] = {{"abcdef", 2, "XY", "abXYef"}, {"abcdef", 4, "XYZW", "abcdXY"},
                          {"abcdef", 6, "XY", "abcdef"}, {"abcdef", -1, "XY", "abcdef"},
                          {"abcdef", 0, "", "abcdef"},   {"abc", 0, "XYZWV", "XYZ"},
                          {"", 0, "X", ""}};
    for (const Case& c : cases) {
        Probe* src;
        CInstBase* rep = Wire(437, {kS, kI, kS}, &src);
        src->s[0] = c.s;
        src->i[1] = c.p;
        src->s[2] = c.r;
        EXPECT_EQ(S(rep), c.expect) << c.s << " " << c.p << " " << c.r;
    }
}

TEST_F(StringsTest, SplitExtractFindLength) {
    struct Split {
        const char* s;
        int p;
        const char *left, *right;
    };
    // The position is clamped to the text: 5 in "abc" splits as 3 does, and -2 as 0 does, so left
    // and right together give the whole text in each row.
    const Split splits[] = {{"abc", 0, "", "abc"}, {"abc", 5, "abc", ""}, {"abc", 1, "a", "bc"},
                            {"abc", -2, "", "abc"}, {"abc", 3, "abc", ""}};
    for (const Split& c : splits) {
        Probe* src;
        CInstBase* sp = Wire(436, {kS, kI}, &src);
        src->s[0] = c.s;
        src->i[1] = c.p;
        EXPECT_EQ(S(sp, 0), c.left) << c.p;
        EXPECT_EQ(S(sp, 1), c.right) << c.p;
    }
    struct Extract {
        const char* s;
        int p, k;
        const char* expect;
    };
    // Unlike Split, a negative start is not clamped but gives an empty result, as does a negative
    // count. A count beyond the end is shortened: 10 characters from position 4 of "abcdef" give
    // "ef".
    const Extract extracts[] = {{"abcdef", 1, 3, "bcd"}, {"abcdef", 4, 10, "ef"}, {"abcdef", 6, 1, ""},
                                {"abcdef", -1, 2, ""},   {"abcdef", 2, -1, ""},   {"abcdef", 2, 0, ""}};
    for (const Extract& c : extracts) {
        Probe* src;
        CInstBase* ex = Wire(433, {kS, kI, kI}, &src);
        src->s[0] = c.s;
        src->i[1] = c.p;
        src->i[2] = c.k;
        EXPECT_EQ(S(ex), c.expect) << c.p << " " << c.k;
    }
    struct Find {
        const char *s, *f;
        bool caseSensitive;
        int expect;
    };
    // Positions count from 0 and -1 means not found. An empty sub string is not found either,
    // where std::string::find would answer 0.
    const Find finds[] = {{"ABC", "b", false, 1}, {"ABC", "b", true, -1}, {"abcabc", "ca", true, 2},
                          {"abc", "", true, -1},  {"abc", "", false, -1}, {"abc", "abcd", false, -1}};
    for (const Find& c : finds) {
        Probe* src;
        CInstBase* fi = Wire(435, {kS, kS, kB}, &src);
        src->s[0] = c.s;
        src->s[1] = c.f;
        src->b[2] = c.caseSensitive;
        EXPECT_EQ(I(fi), c.expect) << c.s << " " << c.f;
    }
    Probe* src;
    CInstBase* len = Wire(434, {kS}, &src);
    // The accented letter is one byte here, so the length is 5; in UTF-8 it would take two and
    // give 6.
    src->s[0] = "h\xe9llo";
    EXPECT_EQ(I(len), 5);
}

// Find agrees with a plain search, and its work grows with the lengths only: a text and a
// sub string built to make a plain search compare every pair of positions take a few passes.
TEST_F(StringsTest, FindIsLinearWhateverTheTexts) {
    // The fixed seed makes a failing round repeatable. Three letters and sub strings of 1 to 6
    // characters make partial and full matches frequent; m starts at 1 because std::string::find
    // gives 0 for an empty sub string.
    std::mt19937 rng(435);
    for (int round = 0; round < 2000; round++) {
        std::string t, f;
        int n = int(rng() % 40), m = 1 + int(rng() % 6);
        for (int i = 0; i < n; i++) t += char('a' + rng() % 3);
        for (int i = 0; i < m; i++) f += char('a' + rng() % 3);
        size_t at = t.find(f);
        ASSERT_EQ(kvdata::FindFirst(t.c_str(), f.c_str()), at == std::string::npos ? -1 : int(at)) << t << " " << f;
    }
    struct Hostile {
        std::string text, sub;
        int expect;
    };
    const int n = 256 * 1024;
    // In the first row a plain search would match 131072 letters before failing, at each of 131072
    // starts. The second puts the only match at the very end, at n - n / 2 = 131072. In the third
    // the match straddles the change from a to b, so it starts 1000 before the middle.
    const Hostile hostile[] = {
        {std::string(n, 'a'), std::string(n / 2, 'a') + "b", -1},
        {std::string(n, 'a') + "b", std::string(n / 2, 'a') + "b", n / 2},
        {std::string(n / 2, 'a') + std::string(n / 2, 'b'), std::string(1000, 'a') + std::string(1000, 'b'), n / 2 - 1000},
    };
    for (const Hostile& h : hostile) {
        long long comparisons = 0;
        EXPECT_EQ(kvdata::FindFirst(h.text.c_str(), h.sub.c_str(), &comparisons), h.expect);
        // For the first row the limit is 3 * (262144 + 131073) = 1179651 comparisons, far below
        // the billions of a plain search. Counting comparisons instead of time keeps the result
        // independent of the machine.
        EXPECT_LE(comparisons, 3LL * (long long)(h.text.size() + h.sub.size()));
        // The component answers the same.
        Probe* src;
        CInstBase* fi = Wire(435, {kS, kS, kB}, &src);
        src->s[0] = h.text.c_str();
        src->s[1] = h.sub.c_str();
        src->b[2] = false;
        EXPECT_EQ(I(fi), h.expect);
    }
}

TEST_F(StringsTest, AsciiConversions) {
    Probe* src;
    CInstBase* toAscii = Wire(432, {kS}, &src);
    src->s[0] = "\xe9t\xe9";
    // The byte 0xE9 has to be read as unsigned: as a signed char it would give -23. Only the first
    // character counts.
    EXPECT_EQ(I(toAscii), 233);
    src->s[0] = "";
    EXPECT_EQ(I(toAscii), 0);
    // From here src is the integer Probe of this second component; the one feeding toAscii is out
    // of reach.
    CInstBase* toString = Wire(431, {kI}, &src);
    src->i[0] = 65;
    EXPECT_EQ(S(toString), "A");
    src->i[0] = 0;
    EXPECT_EQ(S(toString), "");
    src->i[0] = 0x141;  // low byte
    EXPECT_EQ(S(toString), "A");
}

TEST_F(StringsTest, AddAndNewLineAndFloatToString) {
    Probe* src;
    CInstBase* add = Wire(128, {kS, kS}, &src);
    src->s[0] = "ab";
    src->s[1] = "cd";
    EXPECT_EQ(S(add), "abcd");
    CInstBase* nl = Place(249);
    EXPECT_EQ(S(nl), "\r\n");
    EXPECT_FALSE(nl->TriggersOnLink(0));
    CInstBase* f2s = Wire(7, {kF}, &src);
    src->f[0] = 2.5f;
    EXPECT_EQ(S(f2s), "");
}

TEST_F(StringsTest, SplitPassesEachTriggerOnceToBothOutputs) {
    Probe* src;
    CInstBase* sp = Wire(436, {kS, kI}, &src);
    Probe* sink = AddProbe({}, {kS, kS});
    Link(sp, 0, sink, 0);
    Link(sp, 1, sink, 1);
    sink->triggers.clear();
    // Both calls carry the same id. The sink must end with two records in all, input 0 and then
    // input 1, not two for each call.
    Trigger(sp, 0, 77);
    Trigger(sp, 1, 77);
    ASSERT_EQ(sink->triggers.size(), 2u);
    EXPECT_EQ(sink->triggers[0].second, 0);
    EXPECT_EQ(sink->triggers[1].second, 1);
}

TEST_F(StringsTest, StringArraysRoundTrip) {
    Probe* src;
    CInstBase* toArray = Wire(438, {kS}, &src);
    src->s[0] = "cab";
    CInstBase* toString = Place(441);
    Link(toArray, 0, toString, 0);
    // The array is pulled straight from the output, so its elements are checked one per character
    // before the second component joins them again.
    CStringArray* a = toArray->GetOutput(0)->R2L_GetStringArray(Id());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetSize(), 3);
    EXPECT_EQ(a->GetAt(1).str(), "a");
    EXPECT_EQ(S(toString), "cab");
    EXPECT_EQ(S(Place(441)), "");  // no array
}

TEST_F(StringsTest, FormatStringWithACheckedFormatter) {
    struct Case {
        int code;  // pin code of the value's producer
        float value;
        const char* format;
        const char* expect;
    };
    // The conversion decides how the value is passed, not the producer's pin: a Float 7.9 under %d
    // gives "7", an Int 7 under %.1f gives "7.0". A format without a percent sign gets one, so
    // ".2f" works. Conversions that would take the number for a pointer (%s, %n), need a second
    // argument (%d %d, %*d) or ask for a huge width give an empty text. Text may follow the
    // conversion, as in "%5d|", but "x=%g" with text before it gives nothing.
    const Case cases[] = {
        {kF, 3.14159f, ".2f", "3.14"},   {kI, 7, "d", "7"},           {kF, 7.9f, "%d", "7"},
        {kI, 7, "%.1f", "7.0"},          {kF, 2.5f, "%s", ""},        {kF, 2.5f, "s", ""},
        {kF, 2.5f, "%g%%", "2.5%"},   {kF, 2.5f, "x=%g", ""},  {kF, 1, "%d %d", ""},        {kF, 1, "%n", ""},
        {kF, 1, "%*d", ""},              {kF, 1, "%5.3s", ""},        {kF, 1, "%99999d", ""},
        {kF, 255, "%x", "ff"},           {kF, -1, "%u", "4294967295"}, {kF, 1, "", ""},
        {kF, 42, "%5d|", "   42|"},      {kF, 0.5f, "%lf", "0.500000"},
    };
    for (const Case& c : cases) {
        CInstBase* fmt = Place(407);
        Probe* value = AddProbe({c.code});
        Probe* format = AddProbe({kS});
        // Both fields are filled because the row's code decides the kind of output; int() cuts 7.9
        // to 7.
        value->f[0] = c.value;
        value->i[0] = int(c.value);
        format->s[0] = c.format;
        Link(value, 0, fmt, 0);
        Link(format, 0, fmt, 1);
        Trigger(fmt, 1, Id());
        EXPECT_EQ(S(fmt), c.expect) << c.format;
    }
    // Without a value link the result is empty.
    CInstBase* fmt = Place(407);
    Probe* format = AddProbe({kS});
    format->s[0] = "%d";
    Link(format, 0, fmt, 1);
    Trigger(fmt, 1, Id());
    EXPECT_EQ(S(fmt), "");
}

TEST_F(StringsTest, SortAndGetAt) {
    CStringArray words;
    for (const char* w : {"pear", "Apple", "apple", "\xe9t\xe9", "banana"}) words.Add(w);
    Probe* src;
    CInstBase* sort = Wire(277, {kSA}, &src);
    src->stringArray[0] = &words;
    Probe* sink = AddProbe({}, {kSA});
    Link(sort, 0, sink, 0);
    sink->triggers.clear();
    Trigger(sort, 0, Id());
    EXPECT_EQ(sink->triggers.size(), 1u);
    // The order agrees with unsigned byte values: A is 0x41, a is 0x61 and 0xE9 comes last, where
    // signed characters would put it first. Each element, the last included, is followed by a line
    // break.
    EXPECT_EQ(S(sort, 0), "Apple\r\napple\r\nbanana\r\npear\r\n\xe9t\xe9\r\n");
    src->stringArray[0] = nullptr;  // no array: nothing changes, nothing fires
    Trigger(sort, 0, Id());
    EXPECT_EQ(sink->triggers.size(), 1u);
    // The five strings of the earlier sort are still held after the trigger without an array.
    EXPECT_EQ(sort->R2L_GetStringArray(Id(), 0)->GetSize(), 5);

    struct Case {
        int index;
        const char* expect;
    };
    // Index 0 is still "pear" and 4 "banana", which also shows that the sort above left the source
    // array in its own order. Indexes outside 0 to 4 give an empty text, yet both outputs still
    // fire once.
    const Case cases[] = {{0, "pear"}, {4, "banana"}, {-1, ""}, {5, ""}};
    for (const Case& c : cases) {
        CInstBase* getAt = Place(273);
        Probe* in = AddProbe({kSA, kI, kT});
        in->stringArray[0] = &words;
        in->i[1] = c.index;
        for (int k = 0; k < 3; k++) Link(in, k, getAt, k);
        Probe* out = AddProbe({}, {kS, kT});
        Link(getAt, 0, out, 0);
        Link(getAt, 1, out, 1);
        out->triggers.clear();
        Trigger(getAt, 0, Id());  // only the Get input acts
        EXPECT_EQ(out->triggers.size(), 0u);
        Trigger(getAt, 2, Id());
        EXPECT_EQ(S(getAt), c.expect) << c.index;
        EXPECT_EQ(out->Count(0), 1) << c.index;
        EXPECT_EQ(out->Count(1), 1) << c.index;
    }
}
