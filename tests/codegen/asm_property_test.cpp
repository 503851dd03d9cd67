// The size pass measures exactly what the code pass writes: over a corpus of real component
// texts and many generated ones, the code pass either fills every stage to the measured size,
// or refuses the text and leaves no code; it never writes past a buffer sized by the size pass.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codegen/AssCode.h"
#include "tests/codegen/asm_test_util.h"

namespace {

struct Outcome {
    bool ok;
    int lengths[4];
};

// Measures, compiles into buffers of exactly the measured sizes, and checks the agreement.
Outcome CheckAgreement(const std::string& text)
{
    SCOPED_TRACE(text);
    asmtest::Sizes m = asmtest::Measured(text.c_str());
    CStringArray names;
    CWordArray offsets;
    for (auto& l : m.labels) {
        names.Add(l.first.c_str());
        offsets.Add(WORD(l.second));
    }
    CCompiledCode code(nullptr, m.stage[0], m.stage[1], m.stage[2], m.stage[3]);
    for (int s = 0; s < 4; ++s) code.GetBuffer(s)[m.stage[s]] = 0xA5;  // the spare byte
    Outcome out{CAssCode::Compile(text.c_str(), &code, &names, &offsets), {}};
    for (int s = 0; s < 4; ++s) {
        out.lengths[s] = code.GetLength(s);
        EXPECT_EQ(code.GetBuffer(s)[m.stage[s]], 0xA5) << "stage " << s;
        if (out.ok) {
            EXPECT_EQ(code.GetLength(s), m.stage[s]) << "stage " << s;
        }
        else EXPECT_EQ(code.GetLength(s), 0) << "stage " << s;
    }
    for (int i = 0; i < code.GetVarCount(); ++i) {
        CVar* v = code.GetVar(i);
        for (int k = 0; k < v->GetReferenceCount(); ++k) {
            int s = v->GetReferenceStage(k);
            EXPECT_TRUE(s >= 0 && s < 4);
            EXPECT_LE(v->GetReferenceOffset(k) + 4, code.GetLength(s));
        }
    }
    for (int i = 0; i < code.m_waveOffsets.GetSize(); ++i)
        EXPECT_LE(code.m_waveOffsets.GetAt(i) + 4, code.GetLength(1));
    return out;
}

// Texts as components write them.
const char* const kCorpus[] = {
    // control rate: every fourth sample
    "streamin in0; streamout out0; mov eax,ecx; and eax,3; cmp eax,0; jnz end;"
    "movaps xmm0,in0; mulps xmm0,gain; movaps out0,xmm0; end:",
    // a frame callback every 256 samples
    "push ecx; mov eax,ecx; and eax,255; cmp eax,0; jnz skip; mov eax,-123456; mov [eax],ebp;"
    "mov eax,4096; mov ecx,eax; mov eax,-2147483000; call eax; skip: pop ecx;",
    // a loop and a hop
    "push eax; mov eax,4; start0: movaps xmm0,acc; addps xmm0,one; movaps acc,xmm0;"
    "add eax,-1; cmp eax,0; jnz start0; pop eax;",
    // sine lookup per lane
    "float temp=0; movaps xmm0,phase; mulps xmm0,scale; movaps temp,xmm0;"
    "fld temp[0]; fistp arrayindex[0]; mov eax,arrayindex[0]; and eax,65535; shl eax,2; add eax,sine;"
    "fld [eax]; fstp out0[0];",
    // an oscillator with init code and stages
    "monoin freq; monoout out0; float phase=0; float one=1;"
    "stage 0; movaps xmm0,phase; movaps out0,xmm0;"
    "stage 1; movaps xmm0,phase; addps xmm0,freq; movaps xmm1,xmm0; cmpps xmm1,one,5;"
    "andps xmm1,one; subps xmm0,xmm1; movaps phase,xmm0;"
    "stage 2; movaps xmm0,phase; addps xmm0,phase; subps xmm0,one; movaps out0,xmm0;",
    // an array read through eax
    "float tab[16]=rand(-1,1); int arrayindex=0; cvtps2dq xmm0,pos; pslld xmm0,4; movd eax,xmm0;"
    "movaps xmm1,tab[eax]; movaps out0,xmm1; fld tab[eax]; fstp out1[eax];",
    // x87 arithmetic
    "fld a[0]; fldlg2; fxch; fyl2x; fstp b[0]; fld a[1]; frndint; fistp c[1];"
    "fld a[2]; fld1; fscale; fstp st(1); fstp d[2]; fld a[3]; f2xm1; fst e[3]; fptan; fstp st(0); fstp st(0);",
    // odd texts that must still be read the documented way
    "rdtsc; back: push eax; jnz back;",
    "stage 0; rdtsc; stage 1; rdtsc; stage 0; push eax;",
    "movaps xmm0,in0 ; jnz nowhere; memin m; int\tx=3; and eax,sine;",
    "end: jnz end ;",
    "push edx;",
};

TEST(AsmPasses, AgreeOnTheCorpus)
{
    for (const char* t : kCorpus) CheckAgreement(t);
    EXPECT_TRUE(CheckAgreement(kCorpus[0]).ok);
    EXPECT_FALSE(CheckAgreement("push edx;").ok);

    // The frame-callback text assembles to its 41 bytes.
    bool ok = false;
    std::unique_ptr<CCompiledCode> c(CompileAssemblerText(kCorpus[1], nullptr, 0, &ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(asmtest::Hex(c->GetBuffer(1), c->GetLength(1)),
              "51 8B C1 25 FF 00 00 00 3D 00 00 00 00 0F 85 15 00 00 00 B8 C0 1D FE FF 89 28 "
              "B8 00 10 00 00 8B C8 B8 88 02 00 80 FF D0 59");
}

// Statement templates. Placeholders: X, Y xmm registers, V names, E lanes, D small digits,
// R general registers (any of the five, so some have no machine code), N integers, W integers
// or wave-table names, L labels.
const char* const kTemplates[] = {
    "movaps X,Y;", "addps X,Y;", "subps X,Y;", "mulps X,Y;", "divps X,Y;", "rcpps X,Y;",
    "sqrtps X,Y;", "andps X,Y;", "andnps X,Y;", "orps X,Y;", "cvtdq2ps X,Y;", "cvtps2dq X,Y;",
    "cmpps X,Y,D;", "shufps X,Y,N;", "pslld X,N;", "movd R,X;", "movaps X,[R];", "movaps [R],Y;",
    "minps X,[R];", "movaps X,V;", "addps X,V;", "subps X,V;", "mulps X,V;", "divps X,V;",
    "minps X,V;", "maxps X,V;", "andps X,V;", "orps X,V;", "cvtdq2ps X,V;", "movaps V,Y;",
    "cmpps X,V,D;", "cvtps2dq X,V;", "pand X,V;", "paddd X,V;", "movaps X,V[eax];",
    "movaps V[eax],Y;", "fsin;", "fcos;", "fptan;", "fsincos;", "fxch;", "fsub;", "fmul;", "fadd;",
    "fprem;", "frndint;", "fyl2x;", "fldlg2;", "fscale;", "f2xm1;", "fld1;", "rdtsc;", "fld V[E];",
    "fstp V[E];", "fst V[E];", "fild V[E];", "fistp V[E];", "fist V[E];", "fld V[eax];",
    "fstp V[eax];", "fld st(D);", "fstp st(D);", "fld [R];", "fstp [R];", "add R,R;", "cmp R,R;",
    "mov R,R;", "mov R,[R];", "mov [R],R;", "push R;", "pop R;", "call R;", "inc [R];", "shl R,N;",
    "shr R,N;", "add R,W;", "sub R,W;", "and R,W;", "cmp R,N;", "mov R,W;", "mov [R],W;",
    "mov eax,[ebp+N];", "mov R,V[E];", "mov V[E],R;", "add R,V[E];", "jnz L;", "jz L;", "jg L;",
    "jl L;", "jng L;", "jnl L;", "jnz N;",
    "float V=1.5;", "float V[3];", "float V[2]=rand(0,1);", "float V[2]=-2;", "int V=N;", "int V=W;",
    "polyin V;", "monoin V;", "memin V;", "streamout V;", "polyboolout V;",
    "L:", "stage 0;", "stage 1;", "stage 2;", "stage 3;",
};

class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // With `safe`, registers and labels are limited to what has machine code everywhere: a
    // label's name tells its stage, and each stage defines its labels at its end.
    std::string Text(int statements, bool safe)
    {
        std::string text;
        int stage = 1;
        for (int i = 0; i < statements; ++i) {
            const char* t = kTemplates[Pick(sizeof kTemplates / sizeof *kTemplates)];
            if (safe && !IsSafe(t)) {
                --i;
                continue;
            }
            text += Expand(t, safe, stage);
            text += Blank();
            if (!strncmp(t, "stage ", 6)) stage = t[6] - '0';
        }
        if (safe)  // every jump target exists, in the jump's stage
            for (int s = 0; s < 4; ++s) {
                text += "stage " + std::to_string(s) + ";";
                for (int k = 0; k < 4; ++k) text += "L" + std::to_string(k) + "s" + std::to_string(s) + ":";
            }
        return text;
    }

    std::string Mutated(std::string text)
    {
        const char* junk[] = {"bogus;", "MOVAPS xmm0,xmm1;", ";", "/*", "stage 7;", "float z[0];", "xmm9"};
        size_t at = Pick(int(text.size()) + 1);
        return text.insert(at, junk[Pick(7)]);
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    static bool IsSafe(const char* t)
    {
        return !strchr(t, 'R') && !strstr(t, "jnz N");  // written distances may leave the code
    }

    std::string Blank()
    {
        const char* b[] = {" ", "", "\t", "\r\n", " /* c */ ", " // d\n"};
        return b[Pick(6)];
    }

    std::string Expand(const char* t, bool safe, int stage)
    {
        static const char* const names[] = {"a", "in0", "out1", "v2", "xmm9", "x y", "longName7"};
        static const char* const regs[] = {"eax", "ebx", "ecx", "edx", "ebp"};
        static const char* const ints[] = {"0", "7", "-5", "300", "2147483647", "-2147483648"};
        static const char* const waves[] = {"sine", "sawtooth", "triangle"};
        std::string s;
        for (const char* p = t; *p; ++p) {
            switch (*p) {
            case 'X':
            case 'Y': s += "xmm" + std::to_string(Pick(8)); break;
            case 'V': s += names[Pick(7)]; break;
            case 'E': s += std::to_string(Pick(4)); break;
            case 'D': s += std::to_string(Pick(8)); break;
            case 'R': s += regs[Pick(5)]; break;
            case 'N': s += ints[Pick(6)]; break;
            case 'W': s += Pick(2) ? ints[Pick(6)] : waves[Pick(3)]; break;
            case 'L':
                s += "L" + std::to_string(Pick(safe ? 4 : 6));
                if (safe) s += "s" + std::to_string(stage);
                break;
            default: s += *p; break;
            }
            if (strchr(",[", *p) && Pick(3) == 0) s += Blank();
        }
        return s;
    }

    std::mt19937 m_rng;
};

TEST(AsmPasses, AgreeOnGeneratedTexts)
{
    Generator g(20261214);
    int refused = 0, accepted = 0;
    for (int round = 0; round < 600; ++round) {
        std::string safe = g.Text(1 + round % 60, true);
        Outcome o = CheckAgreement(safe);
        EXPECT_TRUE(o.ok) << safe;
        CheckAgreement(g.Mutated(safe));
        Outcome any = CheckAgreement(g.Text(1 + round % 40, false));
        (any.ok ? accepted : refused)++;
    }
    // Both outcomes of unrestricted texts were exercised.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
