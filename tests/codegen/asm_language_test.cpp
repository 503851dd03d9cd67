// The assembler language: encodings of every instruction form, declarations, stages, labels,
// and the agreement of the size pass with the code pass.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codegen/AssCode.h"
#include "tests/codegen/asm_test_util.h"

namespace {

using asmtest::Hex;
using asmtest::Measured;
using asmtest::Sizes;

// The text may hold several statements, and names used in it need no declaration. The bytes are
// written as Hex prints them: two upper-case digits each, with a blank between.
struct EncodingCase {
    const char* text;
    const char* hex;  // the bytes of stage 1
};

// clang-format off
const EncodingCase kEncodings[] = {
    // SSE register to register
    {"movaps xmm3,xmm7;",   "0F 28 DF"},
    {"addps xmm0,xmm1;",    "0F 58 C1"},
    {"subps xmm1,xmm2;",    "0F 5C CA"},
    {"mulps xmm2,xmm3;",    "0F 59 D3"},
    {"divps xmm4,xmm5;",    "0F 5E E5"},
    {"rcpps xmm6,xmm7;",    "0F 53 F7"},
    {"sqrtps xmm7,xmm0;",   "0F 51 F8"},
    {"andps xmm0,xmm0;",    "0F 54 C0"},
    {"andnps xmm1,xmm0;",   "0F 55 C8"},
    {"orps xmm2,xmm1;",     "0F 56 D1"},
    {"cvtdq2ps xmm3,xmm2;", "0F 5B DA"},
    {"cvtps2dq xmm1,xmm2;", "66 0F 5B CA"},
    {"cmpps xmm1,xmm2,5;",  "0F C2 CA 05"},
    {"shufps xmm0,xmm1,27;", "0F C6 C1 1B"},
    {"pslld xmm2,23;",      "66 0F 72 F2 17"},
    {"movd eax,xmm3;",      "66 0F 7E D8"},
    {"movaps xmm1,[eax];",  "0F 28 08"},
    {"movaps xmm1,[ebx];",  "0F 28 0B"},
    {"movaps [ebx],xmm2;",  "0F 29 13"},
    {"minps xmm3,[eax];",   "0F 5D 18"},
    // SSE with a variable (address fields are filled by binding)
    {"movaps xmm1,v;",      "0F 28 8D 00 00 00 00"},
    {"addps xmm0,v;",       "0F 58 85 00 00 00 00"},
    {"subps xmm2,v;",       "0F 5C 95 00 00 00 00"},
    {"mulps xmm3,v;",       "0F 59 9D 00 00 00 00"},
    {"divps xmm4,v;",       "0F 5E A5 00 00 00 00"},
    {"minps xmm5,v;",       "0F 5D AD 00 00 00 00"},
    {"maxps xmm6,v;",       "0F 5F B5 00 00 00 00"},
    {"andps xmm7,v;",       "0F 54 BD 00 00 00 00"},
    {"orps xmm0,v;",        "0F 56 85 00 00 00 00"},
    {"cvtdq2ps xmm1,v;",    "0F 5B 8D 00 00 00 00"},
    {"movaps v,xmm5;",      "0F 29 AD 00 00 00 00"},
    {"cmpps xmm0,v,1;",     "0F C2 85 00 00 00 00 01"},
    {"cvtps2dq xmm2,v;",    "66 0F 5B 95 00 00 00 00"},
    {"pand xmm1,v;",        "66 0F DB 8D 00 00 00 00"},
    {"paddd xmm3,v;",       "66 0F FE 9D 00 00 00 00"},
    {"float v[2]; movaps xmm2,v[eax];", "0F 28 94 05 00 00 00 00"},
    {"float v[2]; movaps v[eax],xmm3;", "0F 29 9C 05 00 00 00 00"},
    {"maxps xmm0,xmm1;",    "0F 5F 85 00 00 00 00"},  // no register form: "xmm1" is a name
    {"movaps xmm 1,xmm2;",  "0F 28 CA"},  // the register is its digit, blanks or not
    // x87
    {"fsin;", "D9 FE"}, {"fcos;", "D9 FF"}, {"fptan;", "D9 F2"}, {"fsincos;", "D9 FB"},
    {"fxch;", "D9 C9"}, {"fsub;", "DE E9"}, {"fmul;", "DE C9"}, {"fadd;", "DE C1"},
    {"fprem;", "D9 F5"}, {"frndint;", "D9 FC"}, {"fyl2x;", "D9 F1"}, {"fldlg2;", "D9 EC"},
    {"fscale;", "D9 FD"}, {"f2xm1;", "D9 F0"}, {"fld1;", "D9 E8"}, {"rdtsc;", "0F 31"},
    {"fld v[2];",           "D9 85 00 00 00 00"},
    {"fstp v[0];",          "D9 9D 00 00 00 00"},
    {"fst v[1];",           "D9 95 00 00 00 00"},
    {"fild v[3];",          "DB 85 00 00 00 00"},
    {"fistp v[0];",         "DB 9D 00 00 00 00"},
    {"fist v[0];",          "DB 95 00 00 00 00"},
    {"fstpx[0];",           "D9 9D 00 00 00 00"},  // "fst" + "px" reads as "fstp" + "x"
    {"fld v[eax];",         "D9 84 05 00 00 00 00"},
    {"fstp v[eax];",        "D9 9C 05 00 00 00 00"},
    {"fld st(1);",          "D9 C1"},
    {"fstp st(0);",         "DD D8"},
    {"fld [eax];",          "D9 00"},
    {"fstp [eax];",         "D9 18"},
    // general registers
    {"add eax,ebx;", "03 C3"}, {"cmp eax,ebx;", "3B C3"}, {"cmp ebx,eax;", "3B D8"},
    {"mov eax,ecx;", "8B C1"}, {"mov ebx,eax;", "8B D8"}, {"mov ecx,eax;", "8B C8"},
    {"mov eax,[eax];", "8B 00"}, {"mov ebx,[eax];", "8B 18"}, {"mov ecx,[eax];", "8B 08"},
    {"mov [eax],ebp;", "89 28"}, {"mov [ebx],eax;", "89 03"}, {"mov [ebx],edx;", "89 13"},
    {"push eax;", "50"}, {"push ecx;", "51"}, {"push ebx;", "53"}, {"push ebp;", "55"},
    {"pop eax;", "58"}, {"pop ecx;", "59"}, {"pop ebx;", "5B"}, {"pop ebp;", "5D"},
    {"call eax;", "FF D0"}, {"inc [eax];", "FF 00"},
    {"shl eax,300;",        "C1 E0 2C"},
    {"shr eax,3;",          "C1 E8 03"},
    {"add eax,-1;",         "05 FF FF FF FF"},
    {"sub eax,2;",          "2D 02 00 00 00"},
    {"and eax,255;",        "25 FF 00 00 00"},
    {"cmp eax,0;",          "3D 00 00 00 00"},
    {"mov eax,-5;",         "B8 FB FF FF FF"},
    {"mov ebx,7;",          "BB 07 00 00 00"},
    {"mov [eax],9;",        "C7 00 09 00 00 00"},
    {"mov eax,[ebp+16];",   "8B 85 10 00 00 00"},
    {"mov eax,[ebp+-4];",   "8B 85 FC FF FF FF"},
    {"mov eax,v[1];",       "8B 85 00 00 00 00"},
    {"mov v[2],eax;",       "89 85 00 00 00 00"},
    {"add eax,v[3];",       "03 85 00 00 00 00"},
    // jumps: back to a label at offset 0, and by a written distance
    {"top: jnz top;",       "0F 85 FA FF FF FF"},
    {"top: jz top;",        "0F 84 FA FF FF FF"},
    {"top: jg top;",        "0F 8F FA FF FF FF"},
    {"top: jl top;",        "0F 8C FA FF FF FF"},
    {"top: jng top;",       "0F 8E FA FF FF FF"},
    {"top: jnl top;",       "0F 8D FA FF FF FF"},
    {"jnz 5;",              "0F 85 05 00 00 00"},
    {"jnz -2147483648;",    "0F 85 00 00 00 80"},
    // blanks and comments between tokens
    {" movaps /*a*/ xmm0 , // b\r\n xmm1 ;\tfld1\n;", "0F 28 C1 D9 E8"},
};
// clang-format on

TEST(AsmLanguage, EveryFormWritesItsBytesAndTheSizePassCountsThem)
{
    // Some rows show a rule by their numbers. "shl eax,300" keeps the low byte of its count, 300 -
    // 256 = 44 = 2C. "top: jnz top" is 6 bytes long and its distance counts from its end, so it
    // holds 0 - 6 = -6, written FA FF FF FF. Address fields stay zero because nothing is bound
    // here.
    for (const EncodingCase& c : kEncodings) {
        SCOPED_TRACE(c.text);
        // The flag starts out opposite to the expected result, so the check fails if the compiler
        // leaves it untouched.
        bool ok = false;
        std::unique_ptr<CCompiledCode> code(CompileAssemblerText(c.text, nullptr, 0, &ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(Hex(code->GetBuffer(1), code->GetLength(1)), c.hex);
        // The two passes have to agree to the byte: the size pass also yields the label offsets
        // from which the code pass works out jump distances, so a miscounted form would shift
        // every label behind it in its stage.
        EXPECT_EQ(Measured(c.text).stage[1], code->GetLength(1));
    }
}

// The SSE2 forms that only the engine's own texts take.
// clang-format off
const EncodingCase kEngineEncodings[] = {
    {"movq xmm4,[eax];",     "F3 0F 7E 20"},
    {"movq xmm7,[ebx];",     "F3 0F 7E 3B"},
    {"unpcklps xmm4,xmm5;",  "0F 14 E5"},
    {"movhlps xmm3,xmm3;",   "0F 12 DB"},
    {"movlhps xmm6,xmm0;",   "0F 16 F0"},
    {"cvtps2pd xmm5,xmm4;",  "0F 5A EC"},
    {"cvtpd2ps xmm0,xmm6;",  "66 0F 5A C6"},
    {"addpd xmm6,xmm5;",     "66 0F 58 F5"},
    {"subpd xmm1,xmm2;",     "66 0F 5C CA"},
    {"mulpd xmm6,xmm7;",     "66 0F 59 F7"},
    {"pmaddwd xmm2,v;",      "66 0F F5 95 00 00 00 00"},
    {"pcmpeqd xmm1,v;",      "66 0F 76 8D 00 00 00 00"},
    {"movmskps eax,xmm1;",   "0F 50 C1"},
    {"movmskps edx,xmm3;",   "0F 50 D3"},
    {"cvtps2pd xmm4,[eax];", "0F 5A 20"},
    {"cvtps2pd xmm7,[ebx];", "0F 5A 3B"},
    {"unpcklpd xmm4,xmm5;",  "66 0F 14 E5"},
    {"unpckhpd xmm6,xmm5;",  "66 0F 15 F5"},
    {"test ecx,3;",          "F7 C1 03 00 00 00"},
    {"test eax,255;",        "F7 C0 FF 00 00 00"},
    {"movq xmm4,[eax*4+16];",            "F3 0F 7E 24 85 10 00 00 00"},
    {"movq xmm5,[eax*4-2147483648];",    "F3 0F 7E 2C 85 00 00 00 80"},
    {"movhps xmm4,[eax*4+2147483647];",  "0F 16 24 85 FF FF FF 7F"},
    {"movhps xmm7,[eax*4-8];",           "0F 16 3C 85 F8 FF FF FF"},
    {"pshufd xmm6,xmm2,3;",              "66 0F 70 F2 03"},
    {"pshufd xmm1,xmm7,228;",            "66 0F 70 CF E4"},
    {"steady;",              "0F 1F 40 01"},
    {"steadyhint;",          "0F 1F 40 03"},
    {"steadywith;",          "0F 1F 40 08"},
    {"endsteady;",           "0F 1F 40 02"},
};
// clang-format on

// In an engine text each form writes its bytes and the size pass counts them; in any other text
// it is no statement: the parse stops in front of it, as before the engine had these forms.
TEST(AsmLanguage, EngineFormsOnlyInTheEnginesOwnTexts)
{
    for (const EncodingCase& c : kEngineEncodings) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        std::unique_ptr<CCompiledCode> code(CompileEngineText(c.text, nullptr, 0, &ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(Hex(code->GetBuffer(1), code->GetLength(1)), c.hex);
        // The form stands between a two-byte statement and a label, which shows whether the parse
        // got past it. When accepted, "movq xmm4,[eax];" gives 2 + 4 = 6 bytes and the label is
        // found; when refused, the 2 bytes of "fld1" remain and no label is seen.
        const std::string text = std::string("fld1;") + c.text + "after:";
        int sizes[4] = {};
        CStringArray names;
        CWordArray offsets;
        // The last argument admits the engine's forms. The counts are zeroed first because Measure
        // adds to what the caller passes in.
        CAssCodeSize::Measure(text.c_str(), &sizes[0], &sizes[1], &sizes[2], &sizes[3], &names, &offsets, true);
        EXPECT_EQ(sizes[1], 2 + code->GetLength(1));
        EXPECT_EQ(names.GetSize(), 1);

        const Sizes language = Measured(text.c_str());
        EXPECT_EQ(language.stage[1], 2);
        EXPECT_TRUE(language.labels.empty());
        // The code pass must stop at the same place as the size pass, keeping just the bytes of
        // "fld1".
        std::unique_ptr<CCompiledCode> refused(CompileAssemblerText(text.c_str(), nullptr, 0));
        EXPECT_EQ(Hex(refused->GetBuffer(1), refused->GetLength(1)), "D9 E8");
    }
    // "movq" has machine code from [eax] and [ebx] only.
    bool ok = true;
    // A statement that is accepted but has no encoding for its register makes the compile report
    // failure, unlike an unaccepted statement, which merely ends the parse.
    std::unique_ptr<CCompiledCode> edx(CompileEngineText("movq xmm0,[edx];", nullptr, 0, &ok));
    EXPECT_FALSE(ok);
    ok = true;
    std::unique_ptr<CCompiledCode> widen(CompileEngineText("cvtps2pd xmm0,[edx];", nullptr, 0, &ok));
    EXPECT_FALSE(ok);
}

TEST(AsmLanguage, NamedOperandsCreateVariablesAndRecordReferences)
{
    // An undeclared name becomes a float variable of value 0 at its first use. Each use adds a
    // reference holding the stage, the element and the offset of the address field, not that of
    // the instruction.
    std::unique_ptr<CCompiledCode> c(CompileAssemblerText(
        "rdtsc; movaps xmm1,fresh; fld fresh[2]; stage 2; mov eax,other[3];", nullptr, 0));
    CVar* fresh = c->FindVar("fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetKind(), CVar::kindFloat);
    EXPECT_EQ(fresh->GetFloatValue(), 0.0f);
    ASSERT_EQ(fresh->GetReferenceCount(), 2);
    // "rdtsc" takes 2 bytes, and the address field of "movaps" follows 3 bytes of opcode and
    // operand byte. That instruction is 7 bytes long, so "fld" starts at 9 and its field lies 2
    // bytes further on, at 11.
    EXPECT_EQ(fresh->GetReferenceOffset(0), 2 + 3);
    EXPECT_EQ(fresh->GetReferenceElement(0), 0);
    EXPECT_EQ(fresh->GetReferenceStage(0), 1);
    EXPECT_EQ(fresh->GetReferenceOffset(1), 9 + 2);
    EXPECT_EQ(fresh->GetReferenceElement(1), 2);
    CVar* other = c->FindVar("other");
    ASSERT_NE(other, nullptr);
    // Offsets count from the start of their own stage, so the bytes of stage 1 do not enter into
    // this one.
    EXPECT_EQ(other->GetReferenceStage(0), 2);
    EXPECT_EQ(other->GetReferenceOffset(0), 2);

    // Binding patches each recorded field with the address plus 4 bytes per element, which makes
    // 0x1040 for element 0 and 0x1040 + 2 * 4 = 0x1048 for element 2.
    c->BindVar("fresh", 0x1040);
    EXPECT_EQ(asmtest::Get32(c->GetBuffer(1) + 5), 0x1040u);
    EXPECT_EQ(asmtest::Get32(c->GetBuffer(1) + 11), 0x1048u);  // lane 2: + 8

    // Forms indexed by eax only look the name up.
    std::unique_ptr<CCompiledCode> d(CompileAssemblerText("fld none[eax]; fstp st(0);", nullptr, 0));
    // The unknown name creates no variable, yet the statement still has its 7 bytes, and "fstp
    // st(0)" adds 2.
    EXPECT_EQ(d->GetVarCount(), 0);
    EXPECT_EQ(d->GetLength(1), 9);

    // A lane form of a register without machine code still creates its variable.
    bool ok = true;
    std::unique_ptr<CCompiledCode> e(CompileAssemblerText("mov ebx,w[1];", nullptr, 0, &ok));
    EXPECT_FALSE(ok);
    EXPECT_NE(e->FindVar("w"), nullptr);
}

TEST(AsmLanguage, NamesRunOnOverTheBlanksAfterThem)
{
    // A name runs up to its delimiter, blanks included. "in0 " and "in 0" are therefore two new
    // variables, and neither is the declared input "in0", which appears only among the input
    // names.
    std::unique_ptr<CCompiledCode> c(CompileAssemblerText(
        "streamin in0; movaps xmm0,in0 ; movaps xmm1,in 0;", nullptr, 0));
    EXPECT_STREQ(c->m_inNames.GetAt(0), "in0");
    ASSERT_EQ(c->GetVarCount(), 2);
    EXPECT_STREQ(c->GetVar(0)->GetName(), "in0 ");
    EXPECT_STREQ(c->GetVar(1)->GetName(), "in 0");

    // A jump target with a blank before ";" does not find the label written without it.
    bool ok = true;
    // The jump looks for "end " with its blank, finds no such label, and the whole text is
    // refused.
    std::unique_ptr<CCompiledCode> d(CompileAssemblerText("end: jnz end ;", nullptr, 0, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(d->GetLength(1), 0);
}

TEST(AsmLanguage, JumpsAndWaveTables)
{
    float sine[4] = {}, saw[4] = {}, tri[4] = {};
    // The addresses must be set before compiling, because the code pass writes them into the
    // instructions as immediate values. The contents of the tables play no part here.
    SetWaveTableAddresses(sine, saw, tri);

    // A jnz at offset 20 to a label at offset 4.
    std::unique_ptr<CCompiledCode> c(CompileAssemblerText(
        "rdtsc; rdtsc; back: rdtsc; movaps xmm0,x; cmp eax,0; push eax; push eax; jnz back;", nullptr, 0));
    ASSERT_EQ(c->GetLength(1), 26);
    EXPECT_EQ(Hex(c->GetBuffer(1) + 20, 6), "0F 85 EA FF FF FF");

    // A forward jump.
    std::unique_ptr<CCompiledCode> f(CompileAssemblerText("jz over; rdtsc; over: push eax;", nullptr, 0));
    EXPECT_EQ(Hex(f->GetBuffer(1), f->GetLength(1)), "0F 84 02 00 00 00 0F 31 50");

    // "add eax,sine" at offset 10 of stage 1.
    std::unique_ptr<CCompiledCode> w(CompileAssemblerText(
        "rdtsc; rdtsc; rdtsc; rdtsc; rdtsc; add eax,sine; mov eax,triangle; mov [eax],sawtooth;"
        "stage 2; mov eax,sine;", nullptr, 0));
    ASSERT_EQ(w->GetLength(1), 10 + 5 + 5 + 6);
    // The operand has 32 bits, so the expected pointer is cut to the same width. The field follows
    // one opcode byte at 10 and at 15, giving 11 and 16, but two bytes at 20, giving 22.
    EXPECT_EQ(asmtest::Get32(w->GetBuffer(1) + 11), uint32_t(uintptr_t(sine)));
    EXPECT_EQ(asmtest::Get32(w->GetBuffer(1) + 16), uint32_t(uintptr_t(tri)));
    EXPECT_EQ(asmtest::Get32(w->GetBuffer(1) + 22), uint32_t(uintptr_t(saw)));
    // Types and offsets are parallel lists: entry i of one belongs to entry i of the other, in the
    // order of the statements.
    ASSERT_EQ(w->m_waveTypes.GetSize(), 3);  // stage 2's table address is not recorded
    EXPECT_EQ(w->m_waveTypes.GetAt(0), kWaveSine);
    EXPECT_EQ(w->m_waveOffsets.GetAt(0), 11);
    EXPECT_EQ(w->m_waveTypes.GetAt(1), kWaveTriangle);
    EXPECT_EQ(w->m_waveTypes.GetAt(2), kWaveSawtooth);
    EXPECT_EQ(w->m_waveOffsets.GetAt(2), 22);
    EXPECT_EQ(asmtest::Get32(w->GetBuffer(2) + 1), uint32_t(uintptr_t(sine)));
}

TEST(AsmLanguage, DeclarationsAndStages)
{
    float sine[1] = {};
    SetWaveTableAddresses(sine, nullptr, nullptr);
    // Order matters in this text. "r2" and "z" have no initialiser of their own and follow an
    // array that has one, and the stages are entered out of order, with stage 0 entered twice.
    std::unique_ptr<CCompiledCode> c(CompileAssemblerText(
        "polyin a; monoout b; memin m; polyboolin pb; streamin s; polyout po; polyboolout pbo; streamout so;"
        "float r1[3]=rand(0,1); float r2[2]; float k[4]=2.5; float z[1];"
        "float f=-1.5e1; int i=-7; int t=sine; int\tq=3;"
        "stage 0; rdtsc; stage 1; rdtsc; stage 0; rdtsc; stage 3; push eax;", nullptr, 0));
    // Inputs and outputs go to separate lists, each in the order of declaration, so "b", declared
    // second, is output 0. The poly, polybool and stream kinds have the same number in both
    // directions.
    ASSERT_EQ(c->m_inNames.GetSize(), 4);
    EXPECT_EQ(c->m_inTypes.GetAt(0), 5);
    EXPECT_EQ(c->m_inTypes.GetAt(1), 35);
    EXPECT_EQ(c->m_inTypes.GetAt(2), 25);
    EXPECT_EQ(c->m_inTypes.GetAt(3), 39);
    EXPECT_STREQ(c->m_inNames.GetAt(2), "pb");
    ASSERT_EQ(c->m_outNames.GetSize(), 4);
    EXPECT_EQ(c->m_outTypes.GetAt(0), 6);
    EXPECT_EQ(c->m_outTypes.GetAt(1), 5);
    EXPECT_EQ(c->m_outTypes.GetAt(2), 25);
    EXPECT_EQ(c->m_outTypes.GetAt(3), 39);

    // The cast is unchecked, so the lambda may be given only names that the text declares as
    // arrays.
    auto array = [&](const char* n) { return static_cast<CVarArray*>(c->FindVar(n)); };
    ASSERT_NE(array("r2"), nullptr);
    EXPECT_EQ(array("r1")->GetInitMode(), CVarArray::initRandom);
    EXPECT_EQ(array("r2")->GetInitMode(), CVarArray::initRandom);  // the state carries on
    EXPECT_EQ(array("r2")->GetMaximum(), 1.0f);
    EXPECT_EQ(array("k")->GetInitMode(), CVarArray::initConstant);
    // "z" takes over the constant 2.5 from "k", the array declared just before it.
    EXPECT_EQ(array("z")->GetConstant(), 2.5f);
    EXPECT_EQ(array("k")->GetCount(), 4);
    EXPECT_EQ(c->FindVar("f")->GetFloatValue(), -15.0f);
    EXPECT_EQ(c->FindVar("i")->GetIntValue(), -7);
    // A wave table name as an int initialiser stores the table's address, cut to 32 bits.
    EXPECT_EQ(c->FindVar("t")->GetIntValue(), int32_t(uintptr_t(sine)));
    // A tab separates the type from the name as well as a blank does.
    EXPECT_EQ(c->FindVar("q")->GetIntValue(), 3);

    // Entering a stage again appends to it: the first and the third "rdtsc" both land in stage 0.
    EXPECT_EQ(Hex(c->GetBuffer(0), c->GetLength(0)), "0F 31 0F 31");
    EXPECT_EQ(Hex(c->GetBuffer(1), c->GetLength(1)), "0F 31");
    EXPECT_EQ(c->GetLength(2), 0);
    EXPECT_EQ(c->GetLength(3), 1);

    // The initialiser state lasts for one text only. A new compile starts from zero, whatever the
    // text before it declared.
    std::unique_ptr<CCompiledCode> zero(CompileAssemblerText("float a[2];", nullptr, 0));
    EXPECT_EQ(static_cast<CVarArray*>(zero->FindVar("a"))->GetInitMode(), CVarArray::initZero);
}

// A row pairs a text with the code in front of the point where its parse stops, or with its whole
// code when nothing stops it.
struct StopCase {
    const char* text;
    const char* hex;  // what stage 1 keeps
};

TEST(AsmLanguage, ParsingStopsSilentlyAtTheFirstUnacceptedStatement)
{
    const StopCase cases[] = {
        {"push eax; bogus; push ebx;", "50"},
        {"push eax; PUSH ebx;", "50"},
        {"push eax; push ebx", "50"},
        {"push eax; ;push ebx;", "50"},
        {"push eax; mov eax,2147483648; push ebx;", "50"},
        {"push eax; mov eax,-2147483648;", "50 B8 00 00 00 80"},
        {"push eax; mov eax,0x10;", "50"},
        {"push eax; movaps xmm0,in_0; push ebx;", "50"},
        {"push eax; /* open", "50"},
        {"push eax; // to the end", "50"},
        {"push eax; /* a /* b */ push ebx; */ push ecx;", "50 53"},
        {"push eax; / push ebx;", "50"},
        {"push eax; stage 4; push ebx;", "50"},
        {"push eax; stage -1; push ebx;", "50"},
        {"push eax; float a[0]; push ebx;", "50"},
        {"push eax; float a[65537]; push ebx;", "50"},
        {"push eax; : ab 1: push ebx;", "50 53"},
        {"", ""},
        {"  // only a comment", ""},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        std::unique_ptr<CCompiledCode> code(CompileAssemblerText(c.text, nullptr, 0, &ok));
        // Stopping early counts as success: the statements already read keep their code, and the
        // caller gets no sign that the rest was ignored.
        EXPECT_TRUE(ok);
        EXPECT_EQ(Hex(code->GetBuffer(1), code->GetLength(1)), c.hex);
        EXPECT_EQ(Measured(c.text).stage[1], code->GetLength(1));
    }
}

TEST(AsmLanguage, StatementsWithoutMachineCodeLeaveNoCode)
{
    // These texts are accepted by the parser, but each has a statement that cannot be encoded.
    // That fails the compile as a whole, so even the valid "push eax" in front of it leaves no
    // byte.
    const char* const texts[] = {
        "push eax; push edx; pop eax;",
        "mov ecx,5;",
        "movaps xmm0,[ecx];",
        "movd ebx,xmm0;",
        "fld [ebx];",
        "add ebx,1;",
        "rdtsc; jnz nowhere; back: push eax;",
        "mov eax,v[0]; mov ebx,v[1];",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        bool ok = true;
        std::unique_ptr<CCompiledCode> c(CompileAssemblerText(t, nullptr, 0, &ok));
        EXPECT_FALSE(ok);
        for (int s = 0; s < kStageCount; ++s) EXPECT_EQ(c->GetLength(s), 0);
        // In the last text "mov eax,v[0]" can be encoded before "mov ebx,v[1]" fails. Its
        // reference must go along with the code, or a later BindVar would patch a field that no
        // longer exists.
        for (int i = 0; i < c->GetVarCount(); ++i) EXPECT_EQ(c->GetVar(i)->GetReferenceCount(), 0);
    }

    // Buffers smaller than the text needs: nothing is written past them.
    CCompiledCode small(nullptr, 0, 4, 0, 0);
    small.GetBuffer(1)[4] = 0xEE;
    EXPECT_FALSE(CAssCode::Compile("rdtsc; rdtsc; rdtsc;", &small, nullptr, nullptr));
    EXPECT_EQ(small.GetLength(1), 0);
    EXPECT_EQ(small.GetBuffer(1)[4], 0xEE);

    // Without label lists no jump to a label has machine code.
    CCompiledCode code(nullptr, 0, 16, 0, 0);
    EXPECT_FALSE(CAssCode::Compile("a: jnz a;", &code, nullptr, nullptr));

    // A label found beyond the offsets list raises the invalid-argument exception.
    CStringArray names;
    CWordArray offsets;
    // The name is found at index 0, but the offsets list is empty, so reading the matching entry
    // is what throws.
    names.Add("a");
    bool thrown = false;
    try {
        CAssCode::Compile("jnz a;", &code, &names, &offsets);
    } catch (CInvalidArgException* e) {
        thrown = true;
        // The exception is thrown as a pointer, so the handler has to release it with Delete.
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

TEST(AsmLanguage, JumpsStayInTheirStageAndReachLabelsAtTheirFullOffset)
{
    // A label of another stage has no place in the jump's stage: the text is refused.
    const char* const crossing[] = {
        "stage 2; target: rdtsc; stage 1; rdtsc; jnz target;",
        "jz later; stage 3; later: push eax;",
        "stage 0; rdtsc; here: stage 1; jg here;",
    };
    for (const char* t : crossing) {
        SCOPED_TRACE(t);
        bool ok = true;
        std::unique_ptr<CCompiledCode> c(CompileAssemblerText(t, nullptr, 0, &ok));
        EXPECT_FALSE(ok);
        for (int s = 0; s < kStageCount; ++s) EXPECT_EQ(c->GetLength(s), 0);
    }
    // Within a stage left and entered again the jump is fine.
    bool ok = false;
    // The code of stage 2 does not count towards the distance. In stage 1 the jump starts at 2 and
    // ends at 8, so it holds 0 - 8 = -8, written F8 FF FF FF.
    std::unique_ptr<CCompiledCode> c(CompileAssemblerText("top: rdtsc; stage 2; push eax; stage 1; jnz top;",
                                                          nullptr, 0, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Hex(c->GetBuffer(1), c->GetLength(1)), "0F 31 0F 85 F8 FF FF FF");

    // A stage of exactly 65536 bytes whose last label stands at its end: the jump from its
    // start reaches the end, not offset 0.
    std::string text = "jnz end;";
    // The jump takes 6 bytes and the 32765 "rdtsc" take 65530, which puts the label at 65536. In
    // 16 bits that offset would read as 0.
    for (int i = 0; i < (0x10000 - 6) / 2; ++i) text += "rdtsc;";
    text += "end:";
    std::unique_ptr<CCompiledCode> big(CompileAssemblerText(text.c_str(), nullptr, 0, &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(big->GetLength(1), 0x10000);
    // The distance is 65536 - 6 = 65530 = 0xFFFA. With the label taken for offset 0 it would be
    // -6, and the upper two bytes would be FF FF instead of 00 00.
    EXPECT_EQ(Hex(big->GetBuffer(1), 6), "0F 85 FA FF 00 00");
}

TEST(AsmLanguage, ListingOfACompiledText)
{
    std::unique_ptr<CCompiledCode> c(CompileAssemblerText(
        "streamin in0; streamout out0; float gain=0.5; float tab[2]=rand(-1,1);"
        "movaps xmm0,in0; mulps xmm0,gain; movaps out0,xmm0; stage 0; fld gain[1]; fstp out0[1];",
        nullptr, 0));
    // Only "gain" is bound, so the listing shows its address in the code, 40 10 for element 0 and
    // 44 10 for element 1, while the fields of "in0" and "out0" stay zero.
    c->BindVar("gain", 0x1040);
    // Under each variable its references stand as stage.offset: "gain" is used at 1.10, which is 7
    // bytes of "movaps" plus 3, and at 0.2. Variables come in the order in which they arise, the
    // declared ones before those created by use. Code is printed ten bytes to a row, with decimal
    // offsets in front.
    EXPECT_STREQ(c->Dump(),
                 "----- inputs -----\r\ntype=39 name=in0\r\n"
                 "----- outputs -----\r\ntype=39 name=out0\r\n"
                 "----- vars -----\r\n"
                 "gain=0.500000\r\n  1.10,0.2,\r\n"
                 "tab[2]=rand(-1.000000,1.000000)\r\n"
                 "in0=0.000000\r\n  1.3,\r\n"
                 "out0=0.000000\r\n  1.17,0.8,\r\n"
                 "----- stageInit -----\r\nsize=12\r\n000--D9 85 44 10 00 00 D9 9D 00 00 \r\n010--00 00 "
                 "\r\n----- stage1 -----\r\nsize=21\r\n000--0F 28 85 00 00 00 00 0F 59 85 "
                 "\r\n010--40 10 00 00 0F 29 85 00 00 00 \r\n020--00 "
                 "\r\n----- stage2 -----\r\nsize2=0\r\n----- stage3 -----\r\nsize3=0");
}

TEST(AsmLanguage, StagesBeyondSixteenBitOffsetsAreRefused)
{
    // Label offsets are 16-bit, so a stage longer than that could not keep its jumps right.
    std::string text = "top: ";
    // 9363 instructions of 7 bytes make 65541, past the 65536 that a stage may still hold. The
    // label itself stands at offset 0, so it is the length of the stage and not the label's
    // position that gets the text refused.
    for (int i = 0; i < 9363; ++i) text += "movaps xmm0,v;";  // 65541 bytes
    text += "jnz top;";
    bool ok = true;
    std::unique_ptr<CCompiledCode> c(CompileAssemblerText(text.c_str(), nullptr, 0, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(c->GetLength(1), 0);
}

TEST(AsmSizePass, StagesAndLabels)
{
    // The four numbers are the expected sizes of stages 0 to 3. Labels are listed in text order,
    // each with its offset inside the stage it stands in.
    struct Case {
        const char* text;
        int init, s1, s2, s3;
        std::vector<std::pair<std::string, int>> labels;
    };
    // The sizes follow from the encodings: "rdtsc; back: push eax; jnz back;" gives 2 + 1 + 6 = 9,
    // with the label at 2. A repeated label is listed each time it occurs, a label may have an
    // empty name, and a blank before the colon belongs to the name.
    const Case cases[] = {
        {"", 0, 0, 0, 0, {}},
        {" /* c */ // d", 0, 0, 0, 0, {}},
        {"movaps xmm0,xmm1; addps xmm0,v;", 0, 10, 0, 0, {}},
        {"stage 0; rdtsc; stage 1; rdtsc; stage 0; push eax;", 3, 2, 0, 0, {}},
        {"rdtsc; back: push eax; jnz back;", 0, 9, 0, 0, {{"back", 2}}},
        {"rdtsc; stage 2; here: rdtsc;", 0, 2, 2, 0, {{"here", 0}}},
        {"a: rdtsc; a: push eax;", 0, 3, 0, 0, {{"a", 0}, {"a", 2}}},
        {"a b: c :: push eax;", 0, 1, 0, 0, {{"a b", 0}, {"c ", 0}, {"", 0}}},
        {"jnz never; push edx;", 0, 7, 0, 0, {}},  // measured although the code pass refuses it
        {"push eax; bogus; push eax;", 0, 1, 0, 0, {}},
        {"push eax; RDTSC; push eax;", 0, 1, 0, 0, {}},
        {"memin m; push eax;", 0, 1, 0, 0, {}},
        {"int x=5; push eax;", 0, 1, 0, 0, {}},
        {"and eax,sine; stage 3; fld x[eax];", 0, 5, 0, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        asmtest::Sizes m = Measured(c.text);
        EXPECT_EQ(m.stage[0], c.init);
        EXPECT_EQ(m.stage[1], c.s1);
        EXPECT_EQ(m.stage[2], c.s2);
        EXPECT_EQ(m.stage[3], c.s3);
        // The lengths must match before the loop, which indexes both lists with the same counter.
        ASSERT_EQ(m.labels.size(), c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(m.labels[i].first, c.labels[i].first);
            EXPECT_EQ(m.labels[i].second, c.labels[i].second);
        }
    }

    // The stage 1 count starts from the caller's value; labels keep 16 bits of their offset.
    int init = 0, s1 = 65534, s2 = 0, s3 = 0;
    CStringArray names;
    CWordArray offsets;
    // The lists start with an entry of their own, so the new label must land at index 1 in both
    // and the pairing of names with offsets is kept.
    names.Add("old");
    offsets.Add(7);
    CAssCodeSize::Measure("rdtsc; rdtsc; far: push eax;", &init, &s1, &s2, &s3, &names, &offsets);
    EXPECT_EQ(s1, 65534 + 5);
    ASSERT_EQ(names.GetSize(), 2);  // appended, never replaced
    EXPECT_EQ(offsets.GetAt(1), 2);
}

}  // namespace
