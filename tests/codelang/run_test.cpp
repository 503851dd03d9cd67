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

INSTANTIATE_TEST_SUITE_P(Sse2AndX87, CodeRun, ::testing::Bool());

}  // namespace
