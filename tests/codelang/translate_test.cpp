// Code-language translation: the exact assembler text of the language's constructs, and the
// translated code compiled and run on four lanes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codegen/CodeLang.h"
#include "tests/codelang/runner.h"

namespace {

using codelang::ExpectLanes;
using codelang::Runner;

// Checks the translator by its text: source goes through T to CAssEasyCode::Translate, and the
// result is compared either whole or by the fragments that matter. Expected strings are spelled
// out or assembled from kAssign, Lanes and small loops, down to the line ends and the ten decimals
// of a number. Translation depends on the global g_bHasSse2, so three of the tests hold an Sse2
// object while they call T. Where the language stops reading, the expected text ends with what was
// translated before that point.
std::string T(const char* source) { return CAssEasyCode::Translate(source).str(); }

// Sets the processor flag for one test.
struct Sse2 {
    // The initializer copies the old flag before the body overwrites it; the destructor depends on
    // that order to put it back. The object must stay alive across the call to Translate.
    explicit Sse2(bool on) : saved(g_bHasSse2) { g_bHasSse2 = on; }
    ~Sse2() { g_bHasSse2 = saved; }
    unsigned char saved;
};

// Repeats the whole group of lines for lane 0, then for lanes 1, 2 and 3, so a load and its store
// stay together: fld temp[0], fistp arrayindex[0], fld temp[1] and so on. The lane number is
// passed twice, so a line may hold up to two %d; a formatted line must fit in 199 characters.
std::string Lanes(const std::vector<std::string>& lines)
{
    std::string s;
    for (int k = 0; k < 4; ++k)
        for (const std::string& l : lines) {
            char b[200];
            snprintf(b, sizeof b, l.c_str(), k, k);
            s += b;
        }
    return s;
}

// Marker the translator writes ahead of an assignment's store, followed by the operand it stores.
// A plain name is still to be loaded, so the load comes after the marker; a computed value is
// already in a register, so its code comes before the marker.
const std::string kAssign = "//Assignment> sLeft=";

struct Golden {
    const char* source;
    std::string text;
};

TEST(CodeTranslate, GoldenTexts)
{
    Sse2 sse(true);
    // Each row is a separate translation, so label numbers and registers start afresh. Scalars
    // come out ahead of arrays, with an array's bound among them as size minus one: buf[4] gives
    // bufmax=3. A constant is named after its value with ten decimals, P for the point and M for
    // the minus: -1 becomes FM1P0000000000, and 0.5 and .5 share one name.
    const Golden cases[] = {
        {"", ""},
        {"  // nothing\r\n /* at all */ ", ""},
        {"monoin x; monoout y;", "monoin x;monoout y;"},
        {"streamin in; polyout out;", "streamin in;polyout out;"},
        {"monoin x; monoout y; y = x;",
         "monoin x;monoout y;" + kAssign + "x\r\nmovaps xmm0,x;\r\nmovaps y,xmm0;\r\n"},
        {"monoout y; y = 1;",
         "monoout y;float F1P0000000000=1.0000000000;\r\n" + kAssign
             + "F1P0000000000\r\nmovaps xmm0,F1P0000000000;\r\nmovaps y,xmm0;\r\n"},
        {"streamin a; streamin b; streamout y; y = a + b;",
         "streamin a;streamin b;streamout y;movaps xmm0,a;\r\naddps xmm0,b;\r\n" + kAssign
             + "xmm0\r\nmovaps y,xmm0;\r\n"},
        // Two register operands combine in place.
        {"float a, b, c, d, y; y = (a + b) * (c + d);",
         "float a=0.0000000000;\r\nfloat b=0.0000000000;\r\nfloat c=0.0000000000;\r\nfloat d=0.0000000000;\r\n"
         "float y=0.0000000000;\r\n"
         "movaps xmm0,a;\r\naddps xmm0,b;\r\nmovaps xmm1,c;\r\naddps xmm1,d;\r\nmulps xmm0,xmm1;\r\n"
             + kAssign + "xmm0\r\nmovaps y,xmm0;\r\n"},
        // One constant per float value, however it is written.
        {"float a, y; y = a * 0.5 + .5;",
         "float a=0.0000000000;\r\nfloat y=0.0000000000;\r\nfloat F0P5000000000=0.5000000000;\r\n"
         "movaps xmm0,a;\r\nmulps xmm0,F0P5000000000;\r\nmovaps xmm1,xmm0;\r\naddps xmm1,F0P5000000000;\r\n"
             + kAssign + "xmm1\r\nmovaps y,xmm1;\r\n"},
        {"float x, y; y = x > 0.0;",
         "float x=0.0000000000;\r\nfloat y=0.0000000000;\r\nfloat F0P0000000000=0.0000000000;\r\n"
         "movaps xmm0,x;\r\ncmpps xmm0,F0P0000000000,6;\r\n"
             + kAssign + "xmm0\r\nmovaps y,xmm0;\r\n"},
        {"float a, b, y; y = max(a, b);",
         "float a=0.0000000000;\r\nfloat b=0.0000000000;\r\nfloat y=0.0000000000;\r\n"
         "movaps xmm0,b;\r\nmaxps xmm0,b;\r\nmaxps xmm0,a;\r\n" + kAssign + "xmm0\r\nmovaps y,xmm0;\r\n"},
        // Declarations: arrays get their bound, the first declaration of a scalar wins.
        {"float a = 1.5, buf[4] = rand(0,1), b; float a = 2;",
         "float a=1.5000000000;\r\nfloat bufmax=3.0000000000;\r\nfloat b=0.0000000000;\r\n"
         "float buf[4]=rand(0.0000000000,1.0000000000);\r\n"},
        {"float c[2] = 0.25, d[3];",
         "float cmax=1.0000000000;\r\nfloat dmax=2.0000000000;\r\nfloat c[2]=0.2500000000;\r\n"
         "float d[3]=0.2500000000;\r\n"},
        {"floaty = 1;", "float y=1.0000000000;\r\n"},
        // Blocks.
        {"float y; hop(4) { y = y; }",
         "float y=0.0000000000;\r\nmov eax,ecx;\r\nand eax,3;\r\ncmp eax,0;\r\njnz end;\r\n" + kAssign
             + "y\r\nmovaps xmm0,y;\r\nmovaps y,xmm0;\r\nend:\r\n"},
        {"float y; hop(3) { y = y; }",
         "float y=0.0000000000;\r\nmov eax,ecx;\r\ncmp eax,0;\r\njnz end;\r\n" + kAssign
             + "y\r\nmovaps xmm0,y;\r\nmovaps y,xmm0;\r\nend:\r\n"},
        {"float y; hop(1) { y = y; }", "float y=0.0000000000;\r\n" + kAssign + "y\r\nmovaps xmm0,y;\r\nmovaps y,xmm0;\r\n"},
        {"float y; loop(1) { y = y; }", "float y=0.0000000000;\r\n" + kAssign + "y\r\nmovaps xmm0,y;\r\nmovaps y,xmm0;\r\n"},
        {"float y; loop(2) { y = y; } loop(2) { y = y; }",
         "float y=0.0000000000;\r\n"
         "push eax;\r\nmov eax,2;\r\nstart0:\r\npush eax;\r\n" + kAssign + "y\r\nmovaps xmm0,y;\r\nmovaps y,xmm0;\r\n"
         "pop eax;\r\nadd eax,-1;\r\ncmp eax,0;\r\njnz start0;\r\npop eax;\r\n"
         "push eax;\r\nmov eax,2;\r\nstart1:\r\npush eax;\r\n" + kAssign + "y\r\nmovaps xmm0,y;\r\nmovaps y,xmm0;\r\n"
         "pop eax;\r\nadd eax,-1;\r\ncmp eax,0;\r\njnz start1;\r\npop eax;\r\n"},
        {"float y; stage(0) { y = y; }",
         "float y=0.0000000000;\r\nstage0;\r\n" + kAssign + "y\r\nmovaps xmm0,y;\r\nmovaps y,xmm0;\r\nstage1;\r\n"},
        // The digit 4 is no stage: the translation stops there.
        {"float y; stage(4) { y = y; }", "float y=0.0000000000;\r\n"},
        // A declaration after the first statement stops the translation.
        {"float y; y = y; float z; y = z;",
         "float y=0.0000000000;\r\n" + kAssign + "y\r\nmovaps xmm0,y;\r\nmovaps y,xmm0;\r\n"},
        // Longest match of names; an undeclared name stops the translation.
        {"float in, in1, y; y = in1;",
         "float in=0.0000000000;\r\nfloat in1=0.0000000000;\r\nfloat y=0.0000000000;\r\n" + kAssign
             + "in1\r\nmovaps xmm0,in1;\r\nmovaps y,xmm0;\r\n"},
        {"float in1; in10 = 1;", "float in1=0.0000000000;\r\n"},
        // No unary minus: a signed number parses, a negated name does not.
        {"float a, y; y = a - -1; y = -a;",
         "float a=0.0000000000;\r\nfloat y=0.0000000000;\r\nfloat FM1P0000000000=-1.0000000000;\r\n"
         "movaps xmm0,a;\r\nsubps xmm0,FM1P0000000000;\r\n" + kAssign + "xmm0\r\nmovaps y,xmm0;\r\n"},
        // Comparisons bind like "*": a + b < c adds the mask of b < c to a.
        {"float a, b, c, y; y = a + b < c;",
         "float a=0.0000000000;\r\nfloat b=0.0000000000;\r\nfloat c=0.0000000000;\r\nfloat y=0.0000000000;\r\n"
         "movaps xmm0,b;\r\ncmpps xmm0,c,1;\r\nmovaps xmm1,a;\r\naddps xmm1,xmm0;\r\n" + kAssign
             + "xmm1\r\nmovaps y,xmm1;\r\n"},
    };
    // The source is printed on failure because it is the only thing that tells which row differed;
    // the remaining rows are still checked.
    for (const Golden& c : cases) EXPECT_EQ(T(c.source), c.text) << c.source;
}

// An element store first clamps the four indices and writes them as integers to arrayindex, then
// stores lane by lane. Only the float-to-integer step depends on the flag, so both expectations
// share the same head and store text.
TEST(CodeTranslate, ElementAssignmentWithAndWithoutSse2)
{
    const char* source = "streamin i; streamin x; float buf[4]; buf[i] = x;";
    // The clamp runs before the conversion: maxps with kvzero raises negative indices to 0, then
    // minps with bufmax lowers large ones to 3.
    const std::string head = "streamin i;streamin x;float temp=0.0;\r\nint arrayindex=0;\r\nfloat kvzero=0;\r\n"
                             "float bufmax=3.0000000000;\r\nfloat buf[4];\r\n"
                             "//ArrayIndex> sLeft=i\r\n//ArrayIndex> m_sAssignVar=buf\r\n"
                             "movaps xmm0,i;\r\nmaxps xmm0,kvzero;\r\nminps xmm0,bufmax;\r\n";
    // eax carries each lane's byte offset, so the store is wrapped in a push and a pop that keep
    // its previous value.
    std::string store = "//AssignmentArray> sLeft=x\r\npush eax;\r\n";
    // An element holds four floats side by side, so lanes 1 to 3 lie 4, 8 and 12 bytes into it.
    const char* offset[] = {"", "add eax,4;\r\n", "add eax,8;\r\n", "add eax,12;\r\n"};
    for (int k = 0; k < 4; ++k) {
        char b[200];
        // The shift by 4 multiplies the index by the 16 bytes of an element. Lane 2 with index 3
        // gives 3 * 16 + 8 = 56, which is float 14 of the 16 in buf.
        snprintf(b, sizeof b, "mov eax,arrayindex[%d];\r\nshl eax,4;\r\n%sfld x[%d];\r\nfstp buf[eax];\r\n", k,
                 offset[k], k);
        store += b;
    }
    store += "pop eax;\r\n";
    {
        // With SSE2 one instruction converts all four lanes. The inner scope ends this setting
        // before the other one begins.
        Sse2 sse(true);
        EXPECT_EQ(T(source), head + "cvtps2dq xmm0,xmm0;\r\nmovaps arrayindex,xmm0;\r\n" + store);
    }
    {
        Sse2 sse(false);
        // Without SSE2 the clamped values pass through temp in memory, because the x87 unit
        // converts one lane at a time.
        EXPECT_EQ(T(source), head + "movaps temp,xmm0;\r\n" + Lanes({"fld temp[%d];\r\n", "fistp arrayindex[%d];\r\n"})
                                 + store);
    }
}

TEST(CodeTranslate, ElementReadClampsToTheArraysBound)
{
    Sse2 sse(true);
    // A read uses the same clamp and conversion as a store, under its own marker. Only this
    // fragment is compared, so the code that fetches the element is left open here.
    const std::string t = T("float buf[8], i, y; y = buf[i];");
    EXPECT_NE(t.find("//ArrayIndexFrom> sLeft=i\r\nmovaps xmm0,i;\r\nmaxps xmm0,kvzero;\r\nminps xmm0,bufmax;\r\n"
                     "cvtps2dq xmm0,xmm0;\r\nmovaps arrayindex,xmm0;\r\npush eax;\r\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("float bufmax=7.0000000000;\r\n"), std::string::npos);
    // First and last position agree only if the declaration does not occur twice.
    EXPECT_EQ(t.find("float kvzero=0;\r\n"), t.rfind("float kvzero=0;\r\n"));
}

TEST(CodeTranslate, NinthRegisterStopsTheStatement)
{
    // Each addition of a name to a register result takes a fresh register: v0 + ... + v9 needs
    // nine. That statement is not translated, nothing of it stays, and the translation stops.
    std::string decl = "float y", sum = "v0";
    // Builds y and v0 to v9, then a sum with nine additions. It stands between two plain copies
    // that show what survives: y = v0 before it and y = v1 after it.
    for (int i = 0; i < 10; ++i) decl += ", v" + std::to_string(i);
    for (int i = 1; i < 10; ++i) sum += " + v" + std::to_string(i);
    const std::string t = T((decl + "; y = v0; y = " + sum + "; y = v1;").c_str());
    EXPECT_EQ(t.find("xmm999"), std::string::npos) << t;
    EXPECT_NE(t.find(kAssign + "v0\r\n"), std::string::npos);
    // The two copies need no addition, so any addps could come only from the long sum.
    EXPECT_EQ(t.find("addps"), std::string::npos);          // the long statement left no code
    EXPECT_EQ(t.find(kAssign + "v1\r\n"), std::string::npos);  // and the translation stopped there
    // Eight registers are fine.
    const std::string ok = T((decl + "; y = " + sum.substr(0, sum.find(" + v9")) + ";").c_str());
    // Cutting the sum before v9 leaves eight additions. The first result is in xmm0 and each later
    // one moves up a register, so v8 is added in xmm7, the last one available.
    EXPECT_NE(ok.find("addps xmm7,v8;\r\n"), std::string::npos) << ok;
}

}  // namespace
