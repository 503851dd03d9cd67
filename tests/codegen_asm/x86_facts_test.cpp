// Every instruction form of both assemblers, held to the table of x86 facts, to the disassembler
// and to the system assembler: the same length for all of them, the same registers named, the
// same mnemonic listed, the same bytes as `as --32` writes.
#include "codegen/AssCode.h"
#include "codegen/AssCodeGrammar_p.h"
#include "codegen/CompiledCode.h"
#include "codegen/Disasm.h"
#include "codegen/X86Encode.h"
#include "codegen/X86Facts.h"

#include "tests/codegen_asm/asm_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Turns each row of kForms into machine code through BytesOf and compares that code with what
// independent readers make of it. The first test sends the bytes through x86::Decode and
// DisassembleInstruction and checks the results against register masks and first words taken from
// the row's own two texts; it also parses the language rows with FormRecorder, so a form without a
// row fails. The second test leaves the table aside and decodes byte sequences of its own. The
// last writes the gas column into one source file, assembles it once, and matches slot i of the
// output to row i.
enum Lang
{
    // The offsets come from the NameTable in BytesOf and the gas column must repeat them. An index
    // counts four-byte elements: m[2] is 0x2000 + 2 * 4 = 0x2008.
    kTemplate, // CAssembler, names a 0x1040, b 0x1050, m 0x2000
    // With the field 0, the system assembler would choose a one-byte displacement for [ebp+0], so
    // rows with a variable carry {disp32} to ask for the four-byte one.
    kLanguage, // the assembler language in an engine text: every address field 0
};

struct Form
{
    // Chooses the assembler in BytesOf, and also whether the row counts towards the form coverage,
    // which only kLanguage rows do.
    Lang lang;
    // May hold a declaration or a label before the instruction, but must yield exactly one
    // instruction, because the first test wants a single decode to span all the bytes.
    const char* text;
    // Where x86 has two encodings, a pseudo prefix picks one: {load} takes the form whose
    // destination is the register field. All rows share one source file, so labels differ from row
    // to row (top1, top2). A jump counts from its own start here and from its end in the row's
    // text: "jnz 100;" is 6 bytes long, hence .+106, and "jz -20;" becomes .-14.
    const char* gas; // the same instruction for `as --32` in Intel syntax
};

// clang-format off
const Form kForms[] = {
    // the template assembler, one row per statement form
    {kTemplate, "add eax,ebx;",            "{load} add eax,ebx"},
    {kTemplate, "add esi,eax;",            "{load} add esi,eax"},
    {kTemplate, "addps xmm1,xmm2;",        "addps xmm1,xmm2"},
    {kTemplate, "addps xmm2,a;",           "addps xmm2,[ebp+0x1040]"},
    {kTemplate, "add eax,table_sine;",     "add eax,0x11223344"},
    {kTemplate, "add eax,m[2];",           "add eax,[ebp+0x2008]"},
    {kTemplate, "andps xmm0,xmm7;",        "andps xmm0,xmm7"},
    {kTemplate, "andps xmm7,a;",           "andps xmm7,[ebp+0x1040]"},
    {kTemplate, "and dword ptr[eax+4160],305419896;", "and dword ptr [eax+0x1040],0x12345678"},
    {kTemplate, "and eax,305419896;",      "and eax,0x12345678"},
    {kTemplate, "call edi;",               "call edi"},
    {kTemplate, "call esi;",               "call esi"},
    {kTemplate, "cmp eax,305419896;",      "cmp eax,0x12345678"},
    {kTemplate, "cmp ebx,305419896;",      "cmp ebx,0x12345678"},
    {kTemplate, "cmpps xmm3,b,6;",         "cmpps xmm3,[ebp+0x1050],6"},
    {kTemplate, "dec eax;",                "dec eax"},
    {kTemplate, "dec ebx;",                "dec ebx"},
    {kTemplate, "divps xmm4,xmm5;",        "divps xmm4,xmm5"},
    {kTemplate, "fadd m[1];",              "fadd dword ptr [ebp+0x2004]"},
    {kTemplate, "fild m[0];",              "fild dword ptr [ebp+0x2000]"},
    {kTemplate, "fld [eax];",              "fld dword ptr [eax]"},
    {kTemplate, "fld m[0];",               "fld dword ptr [ebp+0x2000]"},
    {kTemplate, "fst m[2];",               "fst dword ptr [ebp+0x2008]"},
    {kTemplate, "fstp m[3];",              "fstp dword ptr [ebp+0x200C]"},
    {kTemplate, "fistp m[1];",             "fistp dword ptr [ebp+0x2004]"},
    {kTemplate, "inc [eax];",              "inc dword ptr [eax]"},
    {kTemplate, "jnz 100;",                "{disp32} jnz .+106"},
    {kTemplate, "jz -20;",                 "{disp32} jz .-14"},
    {kTemplate, "jg 6;",                   "{disp32} jg .+12"},
    {kTemplate, "maxps xmm1,a;",           "maxps xmm1,[ebp+0x1040]"},
    {kTemplate, "minps xmm6,b;",           "minps xmm6,[ebp+0x1050]"},
    {kTemplate, "mov eax,m[3];",           "mov eax,[ebp+0x200C]"},
    {kTemplate, "mov m[1],eax;",           "mov [ebp+0x2004],eax"},
    {kTemplate, "mov ebx,eax;",            "{load} mov ebx,eax"},
    {kTemplate, "mov edi,dword ptr[ebp+eax*4+4160];", "mov edi,[ebp+eax*4+0x1040]"},
    {kTemplate, "movaps dword ptr[ebp+eax*8+4160],xmm1;", "movaps [ebp+eax*8+0x1040],xmm1"},
    {kTemplate, "movaps xmm3,xmm7;",       "movaps xmm3,xmm7"},
    {kTemplate, "movaps dword ptr[esi+4160],xmm2;", "movaps [esi+0x1040],xmm2"},
    {kTemplate, "movaps xmm0,a;",          "movaps xmm0,[ebp+0x1040]"},
    {kTemplate, "movaps b,xmm5;",          "movaps [ebp+0x1050],xmm5"},
    {kTemplate, "mov eax,[eax];",          "mov eax,[eax]"},
    {kTemplate, "mov eax,-5;",             "mov eax,-5"},
    {kTemplate, "mov ebp,4160;",           "mov ebp,0x1040"},
    {kTemplate, "mov edi,eax;",            "{load} mov edi,eax"},
    {kTemplate, "mov edi,100;",            "mov edi,100"},
    {kTemplate, "mov esi,-1;",             "mov esi,-1"},
    {kTemplate, "mov ebp,eax;",            "{load} mov ebp,eax"},
    {kTemplate, "mov ebp,edi;",            "{load} mov ebp,edi"},
    {kTemplate, "mov ebp,esi;",            "{load} mov ebp,esi"},
    {kTemplate, "mulps xmm0,xmm1;",        "mulps xmm0,xmm1"},
    {kTemplate, "mulps xmm5,b;",           "mulps xmm5,[ebp+0x1050]"},
    {kTemplate, "push ebp;",               "push ebp"},
    {kTemplate, "push esi;",               "push esi"},
    {kTemplate, "push eax;",               "push eax"},
    {kTemplate, "push ebx;",               "push ebx"},
    {kTemplate, "pop ebp;",                "pop ebp"},
    {kTemplate, "pop esi;",                "pop esi"},
    {kTemplate, "pop eax;",                "pop eax"},
    {kTemplate, "pop ebx;",                "pop ebx"},
    {kTemplate, "rcpps xmm2,xmm3;",        "rcpps xmm2,xmm3"},
    {kTemplate, "ret;",                    "ret"},
    {kTemplate, "shl eax,2;",              "shl eax,2"},
    {kTemplate, "shl m[1],3;",             "shl dword ptr [ebp+0x2004],3"},
    {kTemplate, "subps xmm7,xmm0;",        "subps xmm7,xmm0"},
    {kTemplate, "subps xmm0,a;",           "subps xmm0,[ebp+0x1040]"},
    {kTemplate, "xorps xmm1,xmm1;",        "xorps xmm1,xmm1"},

    // the assembler language: SSE register to register
    {kLanguage, "movaps xmm3,xmm7;",       "movaps xmm3,xmm7"},
    {kLanguage, "addps xmm0,xmm1;",        "addps xmm0,xmm1"},
    {kLanguage, "subps xmm1,xmm2;",        "subps xmm1,xmm2"},
    {kLanguage, "mulps xmm2,xmm3;",        "mulps xmm2,xmm3"},
    {kLanguage, "divps xmm4,xmm5;",        "divps xmm4,xmm5"},
    {kLanguage, "rcpps xmm6,xmm7;",        "rcpps xmm6,xmm7"},
    {kLanguage, "sqrtps xmm7,xmm0;",       "sqrtps xmm7,xmm0"},
    {kLanguage, "andps xmm0,xmm0;",        "andps xmm0,xmm0"},
    {kLanguage, "andnps xmm1,xmm0;",       "andnps xmm1,xmm0"},
    {kLanguage, "orps xmm2,xmm1;",         "orps xmm2,xmm1"},
    {kLanguage, "cvtdq2ps xmm3,xmm2;",     "cvtdq2ps xmm3,xmm2"},
    {kLanguage, "cvtps2dq xmm1,xmm2;",     "cvtps2dq xmm1,xmm2"},
    {kLanguage, "cmpps xmm1,xmm2,5;",      "cmpps xmm1,xmm2,5"},
    {kLanguage, "shufps xmm0,xmm1,27;",    "shufps xmm0,xmm1,27"},
    {kLanguage, "pslld xmm2,23;",          "pslld xmm2,23"},
    {kLanguage, "movd eax,xmm3;",          "movd eax,xmm3"},
    {kLanguage, "movaps xmm1,[eax];",      "movaps xmm1,[eax]"},
    {kLanguage, "movaps xmm1,[ebx];",      "movaps xmm1,[ebx]"},
    {kLanguage, "movaps [eax],xmm2;",      "movaps [eax],xmm2"},
    {kLanguage, "movaps [ebx],xmm2;",      "movaps [ebx],xmm2"},
    {kLanguage, "minps xmm3,[eax];",       "minps xmm3,[eax]"},
    {kLanguage, "minps xmm3,[ebx];",       "minps xmm3,[ebx]"},
    // SSE with a variable
    {kLanguage, "movaps xmm1,v;",          "{disp32} movaps xmm1,[ebp+0]"},
    {kLanguage, "addps xmm0,v;",           "{disp32} addps xmm0,[ebp+0]"},
    {kLanguage, "subps xmm2,v;",           "{disp32} subps xmm2,[ebp+0]"},
    {kLanguage, "mulps xmm3,v;",           "{disp32} mulps xmm3,[ebp+0]"},
    {kLanguage, "divps xmm4,v;",           "{disp32} divps xmm4,[ebp+0]"},
    {kLanguage, "minps xmm5,v;",           "{disp32} minps xmm5,[ebp+0]"},
    {kLanguage, "maxps xmm6,v;",           "{disp32} maxps xmm6,[ebp+0]"},
    {kLanguage, "andps xmm7,v;",           "{disp32} andps xmm7,[ebp+0]"},
    {kLanguage, "orps xmm0,v;",            "{disp32} orps xmm0,[ebp+0]"},
    {kLanguage, "cvtdq2ps xmm1,v;",        "{disp32} cvtdq2ps xmm1,[ebp+0]"},
    {kLanguage, "movaps v,xmm5;",          "{disp32} movaps [ebp+0],xmm5"},
    {kLanguage, "cmpps xmm0,v,1;",         "{disp32} cmpps xmm0,[ebp+0],1"},
    {kLanguage, "cvtps2dq xmm2,v;",        "{disp32} cvtps2dq xmm2,[ebp+0]"},
    {kLanguage, "pand xmm1,v;",            "{disp32} pand xmm1,[ebp+0]"},
    {kLanguage, "paddd xmm3,v;",           "{disp32} paddd xmm3,[ebp+0]"},
    {kLanguage, "float v[2]; movaps xmm2,v[eax];", "{disp32} movaps xmm2,[ebp+eax+0]"},
    {kLanguage, "float v[2]; movaps v[eax],xmm3;", "{disp32} movaps [ebp+eax+0],xmm3"},
    // x87 without operands, and rdtsc
    {kLanguage, "fsin;", "fsin"}, {kLanguage, "fcos;", "fcos"}, {kLanguage, "fptan;", "fptan"},
    {kLanguage, "fsincos;", "fsincos"}, {kLanguage, "fxch;", "fxch st(1)"},
    {kLanguage, "fsub;", "fsubp st(1),st"}, {kLanguage, "fmul;", "fmulp st(1),st"},
    {kLanguage, "fadd;", "faddp st(1),st"},
    {kLanguage, "fprem;", "fprem1"},  // the remainder of the nearest quotient, as the language has it
    {kLanguage, "frndint;", "frndint"}, {kLanguage, "fyl2x;", "fyl2x"}, {kLanguage, "fldlg2;", "fldlg2"},
    {kLanguage, "fscale;", "fscale"}, {kLanguage, "f2xm1;", "f2xm1"}, {kLanguage, "fld1;", "fld1"},
    {kLanguage, "rdtsc;", "rdtsc"},
    // x87 on a lane of a variable, indexed, on the stack and through eax
    {kLanguage, "fld v[2];",               "{disp32} fld dword ptr [ebp+0]"},
    {kLanguage, "fstp v[0];",              "{disp32} fstp dword ptr [ebp+0]"},
    {kLanguage, "fst v[1];",               "{disp32} fst dword ptr [ebp+0]"},
    {kLanguage, "fild v[3];",              "{disp32} fild dword ptr [ebp+0]"},
    {kLanguage, "fistp v[0];",             "{disp32} fistp dword ptr [ebp+0]"},
    {kLanguage, "fist v[0];",              "{disp32} fist dword ptr [ebp+0]"},
    {kLanguage, "float v[2]; fld v[eax];", "{disp32} fld dword ptr [ebp+eax+0]"},
    {kLanguage, "float v[2]; fstp v[eax];", "{disp32} fstp dword ptr [ebp+eax+0]"},
    {kLanguage, "fld st(1);",              "fld st(1)"},
    {kLanguage, "fstp st(0);",             "fstp st(0)"},
    {kLanguage, "fld [eax];",              "fld dword ptr [eax]"},
    {kLanguage, "fstp [eax];",             "fstp dword ptr [eax]"},
    // general registers, every combination that has machine code
    {kLanguage, "add eax,ebx;",            "{load} add eax,ebx"},
    {kLanguage, "cmp eax,ebx;",            "{load} cmp eax,ebx"},
    {kLanguage, "cmp ebx,eax;",            "{load} cmp ebx,eax"},
    {kLanguage, "mov eax,ecx;",            "{load} mov eax,ecx"},
    {kLanguage, "mov ebx,eax;",            "{load} mov ebx,eax"},
    {kLanguage, "mov ecx,eax;",            "{load} mov ecx,eax"},
    {kLanguage, "mov eax,[eax];",          "mov eax,[eax]"},
    {kLanguage, "mov ebx,[eax];",          "mov ebx,[eax]"},
    {kLanguage, "mov ecx,[eax];",          "mov ecx,[eax]"},
    {kLanguage, "mov [eax],ebp;",          "mov [eax],ebp"},
    {kLanguage, "mov [ebx],eax;",          "mov [ebx],eax"},
    {kLanguage, "mov [ebx],edx;",          "mov [ebx],edx"},
    {kLanguage, "push eax;", "push eax"}, {kLanguage, "push ecx;", "push ecx"},
    {kLanguage, "push ebx;", "push ebx"}, {kLanguage, "push ebp;", "push ebp"},
    {kLanguage, "pop eax;", "pop eax"},   {kLanguage, "pop ecx;", "pop ecx"},
    {kLanguage, "pop ebx;", "pop ebx"},   {kLanguage, "pop ebp;", "pop ebp"},
    {kLanguage, "call eax;",               "call eax"},
    {kLanguage, "inc [eax];",              "inc dword ptr [eax]"},
    {kLanguage, "shl eax,3;",              "shl eax,3"},
    {kLanguage, "shr eax,3;",              "shr eax,3"},
    {kLanguage, "add eax,305419896;",      "add eax,0x12345678"},
    {kLanguage, "sub eax,305419896;",      "sub eax,0x12345678"},
    {kLanguage, "and eax,305419896;",      "and eax,0x12345678"},
    {kLanguage, "cmp eax,305419896;",      "cmp eax,0x12345678"},
    {kLanguage, "mov eax,305419896;",      "mov eax,0x12345678"},
    {kLanguage, "mov ebx,305419896;",      "mov ebx,0x12345678"},
    {kLanguage, "mov [eax],305419896;",    "mov dword ptr [eax],0x12345678"},
    {kLanguage, "mov eax,[ebp+4160];",     "mov eax,[ebp+0x1040]"},
    {kLanguage, "mov eax,v[1];",           "{disp32} mov eax,[ebp+0]"},
    {kLanguage, "mov v[2],eax;",           "{disp32} mov [ebp+0],eax"},
    {kLanguage, "add eax,v[3];",           "{disp32} add eax,[ebp+0]"},
    // jumps
    {kLanguage, "top: jnz top;",           "top1: {disp32} jnz top1"},
    {kLanguage, "top: jz top;",            "top2: {disp32} jz top2"},
    {kLanguage, "top: jg top;",            "top3: {disp32} jg top3"},
    {kLanguage, "top: jl top;",            "top4: {disp32} jl top4"},
    {kLanguage, "top: jng top;",           "top5: {disp32} jng top5"},
    {kLanguage, "top: jnl top;",           "top6: {disp32} jnl top6"},
    {kLanguage, "jnz 100;",                "{disp32} jnz .+106"},
    // the engine's own forms
    {kLanguage, "movq xmm4,[eax];",        "movq xmm4,qword ptr [eax]"},
    {kLanguage, "movq xmm7,[ebx];",        "movq xmm7,qword ptr [ebx]"},
    {kLanguage, "unpcklps xmm4,xmm5;",     "unpcklps xmm4,xmm5"},
    {kLanguage, "movhlps xmm3,xmm3;",      "movhlps xmm3,xmm3"},
    {kLanguage, "movlhps xmm6,xmm0;",      "movlhps xmm6,xmm0"},
    {kLanguage, "cvtps2pd xmm5,xmm4;",     "cvtps2pd xmm5,xmm4"},
    {kLanguage, "cvtpd2ps xmm0,xmm6;",     "cvtpd2ps xmm0,xmm6"},
    {kLanguage, "addpd xmm6,xmm5;",        "addpd xmm6,xmm5"},
    {kLanguage, "subpd xmm1,xmm2;",        "subpd xmm1,xmm2"},
    {kLanguage, "mulpd xmm6,xmm7;",        "mulpd xmm6,xmm7"},
    {kLanguage, "pmaddwd xmm2,v;",         "{disp32} pmaddwd xmm2,[ebp+0]"},
    {kLanguage, "pcmpeqd xmm1,v;",         "{disp32} pcmpeqd xmm1,[ebp+0]"},
    {kLanguage, "movmskps eax,xmm1;",      "movmskps eax,xmm1"},
    {kLanguage, "movmskps edx,xmm3;",      "movmskps edx,xmm3"},
    {kLanguage, "cvtps2pd xmm4,[eax];",    "cvtps2pd xmm4,qword ptr [eax]"},
    {kLanguage, "cvtps2pd xmm7,[ebx];",    "cvtps2pd xmm7,qword ptr [ebx]"},
    {kLanguage, "unpcklpd xmm4,xmm5;",     "unpcklpd xmm4,xmm5"},
    {kLanguage, "unpckhpd xmm6,xmm5;",     "unpckhpd xmm6,xmm5"},
    {kLanguage, "test ecx,3;",             "test ecx,3"},
    {kLanguage, "test ebx,255;",           "test ebx,255"},
    {kLanguage, "movq xmm4,[eax*4+16];",   "movq xmm4,qword ptr [eax*4+16]"},
    {kLanguage, "movhps xmm7,[eax*4-8];",  "movhps xmm7,qword ptr [eax*4-8]"},
    {kLanguage, "pshufd xmm6,xmm2,3;",     "pshufd xmm6,xmm2,3"},
    {kLanguage, "pshufd xmm1,xmm7,228;",   "pshufd xmm1,xmm7,228"},
    {kLanguage, "steady;",                 "nop dword ptr [eax+1]"},
    {kLanguage, "endsteady;",              "nop dword ptr [eax+2]"},
    {kLanguage, "steadyhint;",             "nop dword ptr [eax+3]"},
    {kLanguage, "otherlanes;",             "nop dword ptr [eax+4]"},
    {kLanguage, "endotherlanes;",          "nop dword ptr [eax+5]"},
    {kLanguage, "lanezero;",               "nop dword ptr [eax+6]"},
    {kLanguage, "endlanezero;",            "nop dword ptr [eax+7]"},
    {kLanguage, "steadywith;",             "nop dword ptr [eax+8]"},
};
// clang-format on

// The bytes that a row's assembler writes.
std::vector<BYTE> BytesOf(const Form& f)
{
    if (f.lang == kTemplate)
    {
        // Names and offsets go to Assemble as two separate lists, so an entry's place in one must
        // match its place in the other; a name that a new template row uses needs an entry here.
        NameTable t{{"a", 0x1040}, {"b", 0x1050}, {"m", 0x2000}};
        // Room for far more than one instruction; the vector's size is also the limit handed to
        // Assemble, and the unused tail is cut off below.
        std::vector<BYTE> code(64, 0xCC);
        // Starts at 0, so a call that fails without setting it gives an empty vector, which the
        // first test stops on.
        int n = 0;
        // Assemble has no parameter for the wave tables, so their addresses are set beforehand.
        // The first one is what the table_sine row expects as its immediate, 0x11223344.
        SetWaveTableAddresses(reinterpret_cast<void*>(0x11223344), nullptr, nullptr);
        const bool ok = CAssembler::Assemble(f.text, &t.names, &t.offsets, code.data(), &n, int(code.size()));
        // Cleared before the result is checked, so the made-up address does not outlast this call
        // even when assembling failed.
        SetWaveTableAddresses(nullptr, nullptr, nullptr);
        // An ASSERT cannot stand here, since it returns without a value and this function returns
        // a vector.
        EXPECT_TRUE(ok);
        code.resize(size_t(n));
        return code;
    }
    bool ok = false;
    // The unique_ptr owns the compiled object, so the bytes are copied into a vector of their own
    // before it goes away.
    std::unique_ptr<CCompiledCode> code(CompileEngineText(f.text, nullptr, 0, &ok));
    EXPECT_TRUE(ok);
    return std::vector<BYTE>(code->GetBuffer(1), code->GetBuffer(1) + code->GetLength(1));
}

// In the order of the x86 register numbers, 0 for eax to 7 for edi, because the index is passed to
// RegBit as the register. Sorting the names would break every mask.
const char* const kRegisterNames[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};

// The general registers a text names, as a mask of x86::RegBit.
uint8_t RegistersIn(const std::string& text)
{
    // A plain substring search, so a register counts once however often it appears, and xmm and st
    // operands add nothing. "mov edi,[ebp+eax*4+0x1040]" gives the bits of eax, ebp and edi.
    uint8_t mask = 0;
    for (int r = 0; r < 8; r++)
        if (text.find(kRegisterNames[r]) != std::string::npos)
            mask |= x86::RegBit(r);
    return mask;
}

// The first word of an instruction's text, past a label and a declaration before it.
std::string Mnemonic(std::string text)
{
    // "float v[2]; fld v[eax];" loses everything up to the first semicolon and leaves " fld
    // v[eax];". The text is a copy, so the row itself stays as it was.
    if (text.compare(0, 6, "float ") == 0)
        text.erase(0, text.find(';') + 1);
    // A colon marks a label only when it comes before the first blank: in "top: jnz top;" the
    // colon is at 3 and the blank at 4, which leaves " jnz top;".
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(' ') > colon)
        text.erase(0, colon + 1);
    // The text must hold a word: with nothing but blanks, first is npos and substr throws, which
    // is why the caller passes over an empty listing.
    const size_t first = text.find_first_not_of(' ');
    // The semicolon ends a mnemonic without operands, as in "ret;". No row contains a carriage
    // return; it is in the set for listed lines, which come through here too. If none of the three
    // occurs, substr runs to the end of the text.
    const size_t end = text.find_first_of(" ;\r", first);
    return text.substr(first, end - first);
}

// Records which instruction forms of the assembler language a text holds.
class FormRecorder : public asmlang::Pass
{
public:
    bool OnStatement(int id, const asmlang::Operands&) override
    {
        // Ids from kFormCount upwards are left out, so the set holds only ids that the closing
        // loop of the first test looks for.
        if (id < asmlang::kFormCount)
            seen.insert(id);
        return true;
    }
    // A label is no instruction form, so there is nothing to record.
    void OnLabel(const char*, const char*) override {}
    // Collects over all the rows parsed with this recorder; a form that several rows take is still
    // held once, so count() gives 0 or 1.
    std::set<int> seen;
};

// Forms the listing ends before, as it always has: the template assembler's "call edi" and shift
// of a variable.
bool NotListed(const Form& f)
{
    // Compares the whole text, semicolon included, so rewording either row in kForms means
    // changing it here as well. The language check keeps the exception away from the other
    // assembler's rows.
    return f.lang == kTemplate && (std::string(f.text) == "call edi;" || std::string(f.text) == "shl m[1],3;");
}

} // namespace

// The table of facts, the disassembler and the row's own text agree on every form: its length,
// the general registers it names (the system assembler's text spells out ebp where a variable
// lies), and its mnemonic. The rows take every form of the assembler language.
TEST(X86Facts, EveryFormOfBothAssemblersDecodesAlike)
{
    // One recorder for the whole table, because coverage can be judged only after the last row.
    FormRecorder recorder;
    for (const Form& f : kForms)
    {
        SCOPED_TRACE(f.text);
        const std::vector<BYTE> bytes = BytesOf(f);
        // Ends the test at once, as the steps below need at least one byte to decode.
        ASSERT_FALSE(bytes.empty());
        x86::Facts facts;
        ASSERT_TRUE(x86::Decode(bytes.data(), int(bytes.size()), facts)) << Hex(bytes.data(), int(bytes.size()));
        // Equality shows that the row made one instruction with no bytes left over. "cmpps
        // xmm3,b,6;" has two opcode bytes, a ModRM byte, four of displacement and one immediate, 8
        // in all.
        EXPECT_EQ(facts.length, int(bytes.size()));
        // Uses the gas text, so the marker rows must name eax: "steady;" is nop dword ptr [eax+1].
        // The casts make a failure print numbers, since gtest would show a uint8_t as a character.
        EXPECT_EQ(int(facts.named), int(RegistersIn(f.gas))) << Hex(bytes.data(), int(bytes.size()));

        CString line;
        int offset = 0;
        DisassembleInstruction(line, bytes.data(), &offset, int(bytes.size()));
        // The offset starts at 0 and moves past the instruction when it is listed; for the two
        // forms in NotListed it has to stay where it was.
        EXPECT_EQ(offset, NotListed(f) ? 0 : int(bytes.size())) << Hex(bytes.data(), int(bytes.size()));
        const std::string listed(line.GetString());
        if (!listed.empty())
        {
            // Held to the row's text and not to gas, whose spelling can differ: "fprem;" is fprem1
            // there, and the bytes of "steady;" must list as steady, not as nop.
            EXPECT_EQ(Mnemonic(listed), Mnemonic(f.text)) << listed;
        }

        if (f.lang == kLanguage)
        {
            // Fresh operands for each row, so nothing parsed in one row carries over to the next.
            asmlang::Operands ops;
            // Set before Parse because the table also holds the engine's own forms, such as movq
            // and steady.
            ops.engineForms = true;
            asmlang::Parse(f.text, recorder, ops);
        }
    }
    // Adding a form to the assembler language without a row in kForms fails here with its id. A
    // template row for the same instruction does not count, as those rows are not parsed.
    for (int id = 0; id < asmlang::kFormCount; id++)
        EXPECT_EQ(recorder.seen.count(id), 1u) << "no row takes form " << id;
}

// The instructions that read or write general registers without naming them.
TEST(X86Facts, KnowsTheRegistersAnInstructionUsesUnnamed)
{
    using x86::RegBit;
    const uint8_t eax = RegBit(x86::EAX), ecx = RegBit(x86::ECX), edx = RegBit(x86::EDX), ebx = RegBit(x86::EBX);
    const struct
    {
        // Only names the case in a failure message; the bytes below are what is decoded.
        const char* what;
        // The last two cases use byte registers: in C6 the r/m field is 6, which means dh for a
        // byte operation, so the add must report edx and not esi.
        std::vector<BYTE> bytes;
        // Extra registers pass: the imul case also reads ebp for its address, but only eax is
        // demanded. A 0 demands nothing, as with the reads of rdtsc.
        uint8_t reads, writes; // at least these
    } cases[] = {
        {"cdq", {0x99}, eax, edx},
        {"mul ebx", {0xF7, 0xE3}, eax | ebx, eax | edx},
        {"imul dword [ebp+16]", {0xF7, 0x6D, 0x10}, eax, eax | edx},
        {"div ecx", {0xF7, 0xF1}, eax | edx | ecx, eax | edx},
        {"idiv ebx", {0xF7, 0xFB}, eax | edx | ebx, eax | edx},
        {"rdtsc", {0x0F, 0x31}, 0, eax | edx},
        {"cpuid", {0x0F, 0xA2}, eax | ecx, eax | ebx | ecx | edx},
        {"shl eax,cl", {0xD3, 0xE0}, eax | ecx, eax},
        {"fnstsw ax", {0xDF, 0xE0}, 0, eax},
        {"mov dh,al (an 8-bit register)", {0x88, 0xC6}, 0, 0},
        {"add dh,al", {0x00, 0xC6}, eax | edx, edx},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        x86::Facts f;
        // The opcode 0x88 singles out the one case that must fail to decode; its masks are never
        // looked at, and a further case starting with that byte would be treated the same way.
        if (c.bytes[0] == 0x88)
        {
            EXPECT_FALSE(x86::Decode(c.bytes.data(), int(c.bytes.size()), f)); // not in the table
            continue;
        }
        ASSERT_TRUE(x86::Decode(c.bytes.data(), int(c.bytes.size()), f));
        EXPECT_EQ(f.length, int(c.bytes.size()));
        // Masking with the expected bits first makes this a subset test. For "mul ebx" both eax
        // and ebx must be among the reads, and any others are ignored.
        EXPECT_EQ(f.reads & c.reads, c.reads);
        EXPECT_EQ(f.writes & c.writes, c.writes);
        // Binds only the cases that expect edx, where Uses has to agree with the masks; for "shl
        // eax,cl" the second half is already true.
        EXPECT_TRUE(f.Uses(x86::EDX) || !((c.reads | c.writes) & edx));
    }
}

namespace
{

// Runs a shell command; true when it exits 0.
bool Shell(const std::string& command)
{
    // The parentheses make the redirection cover the whole command; without them, in "a && b" it
    // would silence only b.
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

// The bytes of every form are what the system assembler writes for the same instruction. Each
// form starts a slot of 16 bytes, so that one that differs in length shows alone.
TEST(X86Facts, EveryFormEncodesAsTheSystemAssemblerDoes)
{
    if (!Shell("command -v as && command -v objcopy"))
        GTEST_SKIP() << "no system assembler: `as` and `objcopy` (binutils) are not on PATH";
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X's in place.
    // The base path can therefore be built only after the call.
    char dir[] = "/tmp/kv_x86_facts_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = std::string(dir) + "/forms";
    {
        // The inner block closes the stream, so the file is written out in full before the
        // assembler reads it.
        std::ofstream s(base + ".s");
        s << ".intel_syntax noprefix\n.text\n";
        // An x86 instruction has at most 15 bytes, so each one fits its slot and leaves at least
        // one byte of 0xCC padding.
        for (const Form& f : kForms)
            s << ".balign 16, 0xCC\n" << f.gas << "\n";
        // Pads the last slot as well; otherwise the output would end with the last instruction and
        // miss the size checked below.
        s << ".balign 16, 0xCC\n";
    }
    ASSERT_TRUE(Shell("as --32 -o " + base + ".o " + base + ".s")) << "as refused " << base << ".s";
    // Takes the bare bytes of the text section, without object file headers, so that row i begins
    // at offset 16 * i.
    ASSERT_TRUE(Shell("objcopy -O binary -j .text " + base + ".o " + base + ".bin"));
    std::ifstream in(base + ".bin", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<BYTE> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Must hold before any slicing, since the loop below takes 16 bytes for every row without
    // checking the end again.
    ASSERT_EQ(all.size(), 16 * (sizeof kForms / sizeof kForms[0]));
    for (size_t i = 0; i < sizeof kForms / sizeof kForms[0]; i++)
    {
        const Form& f = kForms[i];
        SCOPED_TRACE(f.text);
        const std::vector<BYTE> ours = BytesOf(f);
        // Row 3, for example, takes bytes 48 to 63.
        std::vector<BYTE> slot(all.begin() + long(16 * i), all.begin() + long(16 * i + 16));
        size_t n = 16;
        // Strips the padding from the end to find the instruction's length. This relies on no row
        // ending in a 0xCC byte of its own: addps xmm1,xmm4 is 0F 58 CC and would come out one
        // byte short.
        while (n > 0 && slot[n - 1] == 0xCC)
            n--;
        // Compared as hex text so that a failure shows both encodings in full, a difference in
        // length included.
        EXPECT_EQ(Hex(ours.data(), int(ours.size())), Hex(slot.data(), int(n))) << f.gas;
    }
    // Reached even when rows differ, as those checks are EXPECTs. A failed ASSERT above returns
    // earlier and leaves the directory, with the .s file its message may name.
    Shell(std::string("rm -rf ") + dir);
}
