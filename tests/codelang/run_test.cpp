// Translated Code-language programs compiled by the assembler language and run natively on
// four lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codegen/CodeLang.h"
#include "codegen/CompiledCode.h"
#include "tests/codelang/runner.h"

namespace {

using codelang::ExpectLanes;
using codelang::Runner;

struct Sse2 {
    explicit Sse2(bool on) : saved(g_bHasSse2) { g_bHasSse2 = on; }
    ~Sse2() { g_bHasSse2 = saved; }
    unsigned char saved;
};

// The engine's sine table: one period in 65536 entries.
struct SineTable {
    SineTable()
    {
        values.resize(65536);
        for (int k = 0; k < 65536; ++k) values[k] = float(std::sin(2.0 * M_PI * k / 65536.0));
        SetWaveTableAddresses(values.data(), nullptr, nullptr);
    }
    ~SineTable() { SetWaveTableAddresses(nullptr, nullptr, nullptr); }
    std::vector<float> values;
};

class CodeRun : public ::testing::TestWithParam<bool> {
protected:
    // Translates with or without SSE2 (the test parameter) and compiles the result.
    void Load(const char* source)
    {
        Sse2 sse(GetParam());
        text = CAssEasyCode::Translate(source);
        ASSERT_TRUE(r.Compile(text)) << text.GetString();
    }
    Runner r;
    CString text;
};

TEST_P(CodeRun, ArithmeticWithConstants)
{
    Load("streamin a; streamin b; streamout y; streamout z; float k = 2;"
         "y = (a + b) * k - a / 4;"
         "z = a * -2 + 0.5 - b;");
    r.Set("a", 1, 2, -3, 8);
    r.Set("b", 4, 0, 1, -2);
    r.Run();
    ExpectLanes(r.F("y"), 10 - 0.25f, 4 - 0.5f, -4 + 0.75f, 12 - 2);
    ExpectLanes(r.F("z"), -2 + 0.5f - 4, -4 + 0.5f, 6 + 0.5f - 1, -16 + 0.5f + 2);
}

TEST_P(CodeRun, ComparisonsGiveMasks)
{
    Load("streamin a; streamin b; streamout gt; streamout le; streamout eq; streamout ne; streamout either;"
         "gt = (a > b) & a;"
         "le = (a <= b) & 1;"
         "eq = (a == b) & 1;"
         "ne = (a != b) & 1;"
         "either = ((a < 0) | (b < 0)) & 1;");
    r.Set("a", 1, 5, -2, 3);
    r.Set("b", 2, 5, 1, -3);
    r.Run();
    ExpectLanes(r.F("gt"), 0, 0, 0, 3);
    ExpectLanes(r.F("le"), 1, 1, 1, 0);
    ExpectLanes(r.F("eq"), 0, 1, 0, 0);
    ExpectLanes(r.F("ne"), 1, 0, 1, 1);
    ExpectLanes(r.F("either"), 0, 0, 1, 1);
}

TEST_P(CodeRun, RemainderKeepsTheOtherOperands)
{
    // c % (a + b) holds a + b in a register when the remainder starts: it must not be
    // overwritten on the way to memory.
    Load("streamin a; streamin b; streamin c; streamout r1; streamout r2;"
         "r1 = (a + b) % c;"
         "r2 = c % (a + b);");
    r.Set("a", 5, 7, 2, 10);
    r.Set("b", 2, 1, 1, 3);
    r.Set("c", 3, 3, 2, 5);
    r.Run();
    // The x87 partial remainder rounds the quotient to the nearest integer (3 by 2 to 2).
    ExpectLanes(r.F("r1"), 1, -1, -1, -2);
    ExpectLanes(r.F("r2"), 3, 3, -1, 5);
}

TEST_P(CodeRun, Functions)
{
    SineTable table;
    Load("streamin x; streamout s; streamout c; streamout t; streamout i; streamout ri; streamout lg;"
         "streamout hi; streamout lo;"
         "s = sin1(x);"
         "c = cos1(x);"
         "t = tan1(x * 0.5);"
         "i = int(x * 10);"
         "ri = rndint(x * 10 + 0.5);"
         "lg = log10(x * 1000);"
         "hi = max(x + 1, x * 4);"
         "lo = min(x + 1, 0.5);");
    r.Set("x", 0.25f, 0.125f, 0.5f, 0.17f);
    r.Run();
    ExpectLanes(r.F("s"), 1, std::sqrt(0.5f), 0, std::sin(2 * float(M_PI) * 0.17f), 1e-4f);
    ExpectLanes(r.F("c"), 0, std::sqrt(0.5f), -1, std::cos(2 * float(M_PI) * 0.17f), 1e-4f);
    EXPECT_NEAR(r.F("t")[1], std::tan(float(M_PI) * 0.125f), 1e-3f);
    ExpectLanes(r.F("i"), 2, 1, 5, 2);  // every lane rounded, to nearest even
    ExpectLanes(r.F("ri"), 3, 2, 6, 2);
    ExpectLanes(r.F("lg"), std::log10(250.0f), std::log10(125.0f), std::log10(500.0f), std::log10(170.0f), 1e-5f);
    ExpectLanes(r.F("hi"), 1.25f, 1.125f, 2, 1.17f);
    ExpectLanes(r.F("lo"), 0.5f, 0.5f, 0.5f, 0.5f);
}

TEST_P(CodeRun, ArraysPerLaneAndClamped)
{
    Load("streamin i; streamin j; streamin x; streamout y; streamout z; streamout w;"
         "float buf[4], big[8] = 7, idx[4];"
         "buf[i] = x;"
         "y = buf[j];"
         "idx[i] = i + 1;"
         "z = big[idx[j]] + buf[idx[j] - 1];"
         "buf[i] = big[j + 4] + 10;"
         "w = buf[i];");
    r.Set("i", 0, 1, 100, -5);  // lanes 2 and 3 clamp to the last and the first element
    r.Set("j", 0, 1, 3, 0);
    r.Set("x", 10, 20, 30, 40);
    r.Run();
    ExpectLanes(r.F("y"), 10, 20, 30, 40);  // lanes 0 and 3 share element 0, each its own lane
    // idx[j] per lane is 1, 2, 101 and -4: big clamps to 1, 2, 7 and 0, buf to 0, 1, 3 and 0.
    ExpectLanes(r.F("z"), 7 + 10, 7 + 20, 7 + 30, 7 + 40);
    // The store keeps its own index although the right side read big with another one (4 to 7,
    // beyond buf).
    ExpectLanes(r.F("w"), 17, 17, 17, 17);
}

TEST_P(CodeRun, StagesAndBlocks)
{
    Load("streamout y; streamout n; streamout every4; streamout every2; float step = 1;"
         "stage(0) { y = 100; }"
         "loop(3) { n = n + step; }"
         "hop(4) { every4 = every4 + 1; }"
         "hop(2) { every2 = every2 + 1; }"
         "stage(2) { y = y + n; }");
    r.Run(0);
    ExpectLanes(r.F("y"), 100, 100, 100, 100);
    for (int counter = 0; counter < 8; ++counter) {
        r.Run(1, counter);
        r.Run(2, counter);
    }
    ExpectLanes(r.F("n"), 24, 24, 24, 24);
    ExpectLanes(r.F("every4"), 2, 2, 2, 2);
    ExpectLanes(r.F("every2"), 4, 4, 4, 4);
    // stage 2 adds n after each stage 1: 3 + 6 + ... + 24
    ExpectLanes(r.F("y"), 100 + 108, 100 + 108, 100 + 108, 100 + 108);
}

TEST(CodePins, DeclarationsBecomePins)
{
    Runner r;
    ASSERT_TRUE(r.Compile(CAssEasyCode::Translate(
        "streamin a; polyin b; monoin c; polyboolin d; streamout w; polyout x; monoout y; polyboolout z; w = a;")));
    const CCompiledCode& code = r.Code();
    ASSERT_EQ(code.m_inNames.GetSize(), 4);
    ASSERT_EQ(code.m_outNames.GetSize(), 4);
    const char* names[] = {"a", "b", "c", "d"};
    const char* outs[] = {"w", "x", "y", "z"};
    const int types[] = {39, 5, 6, 25};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(code.m_inNames.GetAt(i), names[i]);
        EXPECT_EQ(code.m_inTypes.GetAt(i), types[i]);
        EXPECT_EQ(code.m_outNames.GetAt(i), outs[i]);
        EXPECT_EQ(code.m_outTypes.GetAt(i), types[i]);
    }
}

TEST(CodeHostile, IndicesStayInsideTheArray)
{
    Runner r;
    ASSERT_TRUE(r.Compile(CAssEasyCode::Translate(
        "streamin i; streamout y; float before, buf[4], after; buf[i] = 5; y = buf[i + 1];")));
    r.Set("i", 1e9f, -1e9f, NAN, INFINITY);
    r.Run();
    ExpectLanes(r.F("before"), 0, 0, 0, 0);
    ExpectLanes(r.F("after"), 0, 0, 0, 0);
    const float* buf = r.F("buf");
    EXPECT_EQ(buf[3 * 4 + 0], 5.0f);  // clamped to the last element
    EXPECT_EQ(buf[0 * 4 + 1], 5.0f);  // to the first
    EXPECT_EQ(buf[0 * 4 + 2], 5.0f);  // NaN reads as 0
    EXPECT_EQ(buf[3 * 4 + 3], 5.0f);
}

// Sources that would reach memory outside an array, hang or need a ninth register: each
// translates to text the assembler accepts, and the code runs.
TEST(CodeHostile, UnsafeConstructsStopTheTranslation)
{
    SineTable table;
    struct Case {
        std::string source;
        const char* absent;  // text the translation must not contain
    };
    const Case cases[] = {
        {"float y; y = " + std::string(300, '(') + "y" + std::string(300, ')') + "; y = 2;", "F2P"},
        {"float a, amax = 100; a[a] = 1;", "fstp"},           // an element of a scalar
        {"float amax = 100; float a[4]; float y; y = 3;", "a[4]"},  // a bound declared before its array
        {"float a[4]; float amax = 100;", "100"},              // and after it
        {"float a[4]; streamin a;", "streamin"},                // a pin of an array's name
        {"streamin a; float a[4];", "a[4]"},
        {"float kvzero = -5; float y; y = 1;", "kvzero"},       // a scratch variable's name
        {"float b[0], c[1];", "b[0]"},
        {"float d[100000];", "d["},
        {"float F1P0000000000[4]; float y; y = 1;", "movaps"},  // an array of a constant's name
        {"float y; stage(2) { y = sin1(y); } y = 1;", "sine"},  // the table's address outside stage 1
        {"float y; y = 1e39;", "movaps"},
        {"float y = 1e39;", "inf"},
        {"float y; y = y % y % y % y % y % y % y % y % y % y;", "fprem"},
        {"float y; y = 1; y = y_z;", "y_z"},
    };
    for (const Case& c : cases) {
        const CString text = CAssEasyCode::Translate(c.source.c_str());
        EXPECT_EQ(text.Find(c.absent), -1) << c.source << "\n" << text.GetString();
        EXPECT_EQ(text.Find("xmm999"), -1);
        Runner r;
        ASSERT_TRUE(r.Compile(text)) << c.source << "\n" << text.GetString();
        for (int stage = 0; stage < 4; ++stage) r.Run(stage);
    }
}

TEST(CodeHostile, OpenBlocksKeepTheirStatements)
{
    struct Case {
        const char* source;
        float y;  // after one run of stage 1 with counter 0
    };
    const Case cases[] = {
        {"float y; loop(3) { y = y + 1;", 1},  // the body runs once
        {"float y; hop(4) { y = y + 1;", 1},
        {"float y; hop(4) { y = y + 1; } hop(2) { y = y + 2; } y = y + 4;", 7},
        {"float y; stage(0) { y = 5;", 0},
    };
    for (const Case& c : cases) {
        Runner r;
        ASSERT_TRUE(r.Compile(CAssEasyCode::Translate(c.source))) << c.source;
        r.Run(1, 0);
        EXPECT_EQ(r.F("y")[0], c.y) << c.source;
    }
}

// Random programs: random expressions in random blocks, now and then cut short or broken by a
// stray token. Whatever part the language accepts translates to text the assembler accepts,
// and that code runs.
class RandomProgram {
public:
    explicit RandomProgram(uint32_t seed) : m_seed(seed) {}

    std::string Make()
    {
        std::string s = "streamin a; float y, z, buf[4], big[9] = rand(-2, 2);";
        const int statements = 1 + int(Next() % 12);
        for (int i = 0; i < statements; ++i) {
            switch (Next() % 8) {
            case 0: s += " hop(" + std::to_string(Next() % 6) + ") {" + Statement() + Statement() + " }"; break;
            case 1: s += " loop(" + std::to_string(Next() % 4) + ") {" + Statement() + " }"; break;
            case 2: s += " stage(" + std::to_string(Next() % 4) + ") {" + Statement() + " }"; break;
            default: s += Statement();
            }
            if (Next() % 25 == 0) s += kStray[Next() % (sizeof kStray / sizeof kStray[0])];
        }
        return s;
    }

private:
    static constexpr const char* kStray[] = {" )", " (", " ;", " }", " y", " -", " /*", " float q;", " buf[",
                                             " 1e40", " xmm0"};
    uint32_t Next()
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        return m_seed >> 8;
    }
    std::string Statement()
    {
        if (Next() % 4 == 0) return " buf[" + Expression(2) + "] = " + Expression(3) + ";";
        return std::string(Next() % 2 ? " y = " : " z = ") + Expression(3) + ";";
    }
    std::string Expression(int depth)
    {
        static const char* const leaves[] = {"y", "z", "a", "1", "-2.5", "0.25", "0", "1000"};
        static const char* const ops[] = {" + ", " - ", " * ", " / ", " % ", " < ", " >= ", " == ", " != ",
                                          " & ", " | ", " > ", " <= "};
        static const char* const funcs[] = {"sin1", "cos1", "tan1", "int", "rndint", "log10"};
        if (depth == 0) return leaves[Next() % 8];
        switch (Next() % 6) {
        case 0: return leaves[Next() % 8];
        case 1: return std::string(funcs[Next() % 6]) + "(" + Expression(depth - 1) + ")";
        case 2: return std::string(Next() % 2 ? "max(" : "min(") + Expression(depth - 1) + ", " + Expression(depth - 1) + ")";
        case 3: return std::string(Next() % 2 ? "buf[" : "big[") + Expression(depth - 1) + "]";
        case 4: return "(" + Expression(depth - 1) + ops[Next() % 13] + Expression(depth - 1) + ")";
        default: return Expression(depth - 1) + ops[Next() % 13] + Expression(depth - 1);
        }
    }
    uint32_t m_seed;
};

TEST(CodeHostile, RandomPrograms)
{
    SineTable table;
    for (uint32_t program = 0; program < 100; ++program) {
        const std::string source = RandomProgram(program).Make();
        for (bool sse2 : {true, false}) {
            Sse2 flag(sse2);
            const CString text = CAssEasyCode::Translate(source.c_str());
            EXPECT_EQ(text.Find("xmm999"), -1);
            Runner r;
            ASSERT_TRUE(r.Compile(text)) << source << "\n" << text.GetString();
            if (r.Has("a")) r.Set("a", 0.3f, -7, 1e6f, NAN);
            for (int sample = 0; sample < 3; ++sample)
                for (int stage = 0; stage < 4; ++stage) r.Run(stage, sample);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sse2AndX87, CodeRun, ::testing::Bool());

}  // namespace
