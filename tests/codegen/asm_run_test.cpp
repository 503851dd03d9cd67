// Assembler-language code run natively: each stage is framed as a routine ("push ebp;
// mov ebp,edi;" ... "pop ebp; ret;"), its variables are bound to slots of a 16-byte aligned data
// block, and the routine is called the way the engine calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codegen/AssCode.h"
#include "tests/codegen/asm_test_util.h"
#include "tools/testkit/coderunner.h"

namespace {

class Runner : public kvtest::CodeRunner {
public:
    Runner() : CodeRunner(8192, 4096) {}

    // Compiles the text, binds every variable to its own slots and writes the initial values of
    // all four lanes.
    void Compile(const char* text)
    {
        bool ok = false;
        m_code.reset(CompileAssemblerText(text, nullptr, 0, &ok));
        ASSERT_TRUE(ok);
        ASSERT_TRUE(Bind(*m_code));
    }

    void Run(int stage = 1, int32_t counter = 0) { RunStage(*m_code, stage, counter); }
    void Run(const CCompiledCode& code, int stage, int32_t counter) { RunStage(code, stage, counter); }
};

using kvtest::ExpectLanes;

TEST(AsmRun, SseArithmeticOnFourLanes)
{
    Runner r;
    r.Compile("streamin a; streamin b; streamout out;"
              "float two=2; float one=1;"
              "movaps xmm0,a; addps xmm0,b; mulps xmm0,two;"   // (a + b) * 2
              "movaps xmm1,b; divps xmm1,two; subps xmm0,xmm1;" // - b / 2
              "movaps out,xmm0;"
              "movaps xmm2,b; sqrtps xmm2,xmm2; minps xmm2,two; movaps root,xmm2;"
              "movaps xmm3,a; cmpps xmm3,b,1; andps xmm3,one; movaps less,xmm3;"
              "movaps xmm4,a; shufps xmm4,xmm4,27; movaps reversed,xmm4;"
              "xorps;");  // stops the text here; the code before it stays
    r.Set("a", 1, 2, 3, 4);
    r.Set("b", 16, 1, 9, 2);
    r.Run();
    ExpectLanes(r.F("out"), 34 - 8, 6 - 0.5f, 24 - 4.5f, 12 - 1);
    ExpectLanes(r.F("root"), 2, 1, 2, std::sqrt(2.0f), 1e-6f);
    ExpectLanes(r.F("less"), 1, 0, 1, 0);
    ExpectLanes(r.F("reversed"), 4, 3, 2, 1);
}

TEST(AsmRun, IntegerLanesAndConversions)
{
    Runner r;
    r.Compile("int one=1;"
              "cvtps2dq xmm0,a; paddd xmm0,one; pslld xmm0,3; cvtdq2ps xmm1,xmm0; movaps out,xmm1;"
              "cvtps2dq xmm2,a; movd eax,xmm2; mov first[0],eax;"
              "mov eax,ecx; mov counter[1],eax;");
    r.Set("a", 1.4f, -2.6f, 3, 100);
    r.Run(1, 12345);
    ExpectLanes(r.F("out"), 16, -16, 32, 808);
    EXPECT_EQ(r.I("first")[0], 1);
    EXPECT_EQ(r.I("counter")[1], 12345);
}

TEST(AsmRun, X87ElementForms)
{
    Runner r;
    r.Compile("int n=7;"
              "fld a[0]; fld b[1]; fadd; fstp out[2];"
              "fld a[3]; fld a[2]; fsub; fstp out[0];"        // st(1) - st(0)
              "fld1; fld a[1]; fmul; fst out[1]; fstp st(0);"
              "fild n[2]; fistp m[3];"
              "fld half[0]; fsin; fstp s[0];"
              "fld half[0]; fld st(0); fmul; fstp s[1];"
              "mov eax,4; fld a[eax]; fstp out[3];");
    r.Set("a", 1.5f, 2, 3, 10);
    r.Set("b", 0, 0.25f, 0, 0);
    r.Set("half", 0.5f, 0, 0, 0);
    r.Run();
    ExpectLanes(r.F("out"), 7, 2, 1.75f, 2);  // out[3] reads a[eax] with eax = 4 bytes: a[1]
    EXPECT_EQ(r.I("m")[3], 7);
    EXPECT_NEAR(r.F("s")[0], std::sin(0.5f), 1e-6f);
    EXPECT_EQ(r.F("s")[1], 0.25f);
}

TEST(AsmRun, JumpsAndLabels)
{
    Runner r;
    r.Compile("float one=1; float two=2;"
              // a loop of five rounds
              "push eax; mov eax,5;"
              "top: movaps xmm0,acc; addps xmm0,one; movaps acc,xmm0; add eax,-1; cmp eax,0; jnz top;"
              "pop eax;"
              // taken and untaken conditions
              "mov eax,3; cmp eax,5; jl less; movaps xmm1,two; movaps notless,xmm1; less:"
              "cmp eax,1; jng notgreater; movaps xmm1,two; movaps greater,xmm1; notgreater:"
              "cmp eax,3; jz equal; movaps xmm1,two; movaps notequal,xmm1; equal:"
              "cmp eax,9; jnl skipped; movaps xmm1,one; movaps reached,xmm1; skipped:"
              // every fourth sample only
              "mov eax,ecx; and eax,3; cmp eax,0; jnz end; movaps xmm1,one; movaps quarter,xmm1; end:");
    r.Run(1, 8);
    ExpectLanes(r.F("acc"), 5, 5, 5, 5);
    ExpectLanes(r.F("notless"), 0, 0, 0, 0);
    ExpectLanes(r.F("greater"), 2, 2, 2, 2);
    ExpectLanes(r.F("notequal"), 0, 0, 0, 0);
    ExpectLanes(r.F("reached"), 1, 1, 1, 1);
    ExpectLanes(r.F("quarter"), 1, 1, 1, 1);
    r.Set("quarter", 0, 0, 0, 0);
    r.Run(1, 9);
    ExpectLanes(r.F("quarter"), 0, 0, 0, 0);
    ExpectLanes(r.F("acc"), 10, 10, 10, 10);
}

struct SineTable {
    alignas(16) float values[65536];
    explicit SineTable(float scale)
    {
        for (int k = 0; k < 65536; ++k) values[k] = scale * float(std::sin(2 * M_PI * k / 65536));
    }
};

TEST(AsmRun, WaveTableReadsAndReload)
{
    static SineTable sine(1.0f), louder(2.0f);
    alignas(16) static float saw[8] = {0.5f, 0.25f};
    SetWaveTableAddresses(sine.values, saw, nullptr);
    const char* text =
        "fld phase[0]; fistp index[0];"  // phase in table steps
        "mov eax,index[0]; and eax,65535; shl eax,2; add eax,sine; fld [eax]; fstp out[0];"
        "mov eax,sine; movaps xmm0,[eax]; movaps first,xmm0;"
        "mov eax,sawtooth; mov ebx,eax; movaps xmm1,[ebx]; movaps sawfirst,xmm1;";
    Runner r;
    r.Compile(text);
    r.Set("phase", 16384 + 65536, 0, 0, 0);  // a quarter cycle, wrapped once
    r.Run();
    EXPECT_NEAR(r.F("out")[0], 1.0f, 1e-6f);
    ExpectLanes(r.F("first"), sine.values[0], sine.values[1], sine.values[2], sine.values[3]);
    EXPECT_EQ(r.F("sawfirst")[0], 0.5f);

    // Loaded in a process whose tables stand elsewhere, the code reads the tables of that process.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        r.Code().Save(ar);
        ar.Close();
    }
    std::vector<BYTE> bytes(file.GetData(), file.GetData() + file.GetLength());
    SetWaveTableAddresses(louder.values, saw, nullptr);
    CCompiledCode loaded(nullptr, 0, 0, 0, 0);
    CMemFile in(bytes.data(), unsigned(bytes.size()));
    CArchive ar(&in, CArchive::load);
    ASSERT_TRUE(loaded.Load(ar, 77));
    ASSERT_EQ(loaded.m_waveTypes.GetSize(), 3);
    ASSERT_TRUE(r.Bind(loaded));
    r.Set("phase", 16384, 0, 0, 0);
    r.Run(loaded, 1, 0);
    EXPECT_NEAR(r.F("out")[0], 2.0f, 1e-6f);
    EXPECT_EQ(r.F("sawfirst")[0], 0.5f);
}

TEST(AsmRun, IndexedArraysAndStages)
{
    Runner r;
    r.Compile("float tab[4]=3; float dst[4];"
              "stage 0; movaps xmm0,tab; addps xmm0,tab; movaps initOut,xmm0;"
              "stage 1; mov eax,32; movaps xmm0,tab[eax]; movaps out,xmm0;"
              "mov eax,48; movaps dst[eax],xmm0; fld tab[eax]; fstp dst[eax];"
              "stage 3; mov eax,[ebp+64]; mov raw[0],eax;");
    float* tab = r.F("tab");
    for (int k = 0; k < 16; ++k) tab[k] = float(k);  // element e lane l at 4e + l
    tab[0] = 1.0f;
    r.Run(0);
    ExpectLanes(r.F("initOut"), 2, 2, 4, 6);
    r.Run(1);
    ExpectLanes(r.F("out"), 8, 9, 10, 11);
    ExpectLanes(r.F("dst") + 12, 12, 9, 10, 11);
    r.Run(3);
    EXPECT_EQ(r.I("raw")[0], 0x3F800000);  // [ebp+64]: the first slot, tab's lane 0, 1.0f
}

}  // namespace
