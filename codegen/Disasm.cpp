// Decoder of the instruction forms of generated code. Numbers print with %d, so a negative
// displacement reads "+-16"; shift counts print unsigned, cmpps and shufps selectors signed.
#include "codegen/Disasm.h"

#include <cstring>
#include <string>

#include "codegen/RoutinePass.h"
#include "codegen/X86Encode.h"

namespace
{

struct ByteLine
{
    BYTE b;
    const char* text;
};

struct PairLine
{
    BYTE b0, b1;
    const char* text;
};

// clang-format off
const ByteLine kOneByte[] = {
    {0x48, "dec eax;\r\n"},  {0x4B, "dec ebx;\r\n"},
    {0x50, "push eax;\r\n"}, {0x51, "push ecx;\r\n"}, {0x53, "push ebx;\r\n"},
    {0x55, "push ebp;\r\n"}, {0x56, "push esi;\r\n"},
    {0x58, "pop eax\r\n"},   {0x59, "pop ecx\r\n"},   {0x5B, "pop ebx\r\n"},
    {0x5D, "pop ebp\r\n"},   {0x5E, "pop esi\r\n"},
    {0xC3, "ret;\r\n"},
};

// Opcode, then a 32-bit immediate.
const ByteLine kImm32[] = {
    {0x05, "add eax,%d\r\n"},   {0x25, "and eax,%d;\r\n"},  {0x2D, "sub eax,%d;\r\n"},  {0x3D, "cmp eax,%d;\r\n"},
    {0xB8, "mov eax,%d;\r\n"},  {0xBB, "mov ebx,%d;\r\n"},  {0xBD, "mov ebp,%d;\r\n"},  {0xBE, "mov esi,%d;\r\n"},
    {0xBF, "mov edi,%d;\r\n"},   {0xE9, "jmp %d\r\n"},    {0xA1, "mov eax,dword ptr[%d];\r\n"},
};

// Two fixed bytes.
const PairLine kTwoByte[] = {
    {0x03, 0xC3, "add eax,ebx;\r\n"},  {0x03, 0xF0, "add esi,eax;\r\n"},
    {0x3B, 0xC3, "cmp eax,ebx;\r\n"},  {0x3B, 0xD8, "cmp ebx,eax;\r\n"},
    {0x89, 0x28, "mov [eax],ebp;\r\n"}, {0x89, 0x03, "mov [ebx],eax;\r\n"}, {0x89, 0x13, "mov [ebx],edx;\r\n"},
    {0x8B, 0x00, "mov eax,[eax];\r\n"}, {0x8B, 0x18, "mov ebx,[eax];\r\n"}, {0x8B, 0x08, "mov ecx,[eax];\r\n"},
    {0x8B, 0xC1, "mov eax,ecx;\r\n"},  {0x8B, 0xC8, "mov ecx,eax;\r\n"},
    {0x8B, 0xD8, "mov ebx,eax;\r\n"},  {0x8B, 0xE8, "mov ebp,eax;\r\n"},
    {0x8B, 0xEE, "mov ebp,esi;\r\n"},  {0x8B, 0xEF, "mov ebp,edi;\r\n"},
    {0x8B, 0xF8, "mov edi,eax;\r\n"},
    {0xFE, 0x00, "inc [eax];\r\n"},    {0xFF, 0x00, "inc dword ptr[eax];\r\n"},
    {0xFF, 0x10, "call [eax];\r\n"},   {0xFF, 0xD0, "call eax;\r\n"},
    {0xFF, 0xD6, "call esi;\r\n"},  {0x0F, 0x31, "rdtsc;\r\n"},
    {0xD9, 0x00, "fld dword ptr[eax]\r\n"}, {0xD9, 0x18, "fstp dword ptr[eax]\r\n"},
    {0xD9, 0xC9, "fxch\r\n"},  {0xD9, 0xE8, "fld1\r\n"},  {0xD9, 0xF0, "f2xm1\r\n"},
    {0xD9, 0xFC, "frndint\r\n"}, {0xD9, 0xFD, "fscale\r\n"},
    {0xD9, 0xFE, "fsin\r\n"},  {0xD9, 0xFF, "fcos\r\n"},  {0xD9, 0xF2, "fptan\r\n"}, {0xD9, 0xFB, "fsincos\r\n"},
    {0xD9, 0xF5, "fprem\r\n"}, {0xD9, 0xF1, "fyl2x\r\n"}, {0xD9, 0xEC, "fldlg2\r\n"},
    {0xDE, 0xC1, "fadd\r\n"},  {0xDE, 0xC9, "fmul\r\n"},  {0xDE, 0xE9, "fsub\r\n"},
};

// Two bytes, then a 32-bit field (displacement, immediate or jump distance).
const PairLine kTwoByte32[] = {
    {0xD8, 0x05, "fadd dword ptr[%d];\r\n"},
    {0xD9, 0x05, "fld dword ptr[%d]\r\n"},
    {0x03, 0x85, "add eax,dword ptr[ebp+%d]\r\n"},
    {0x03, 0x05, "add eax,dword ptr[%d];\r\n"},
    {0x3B, 0x05, "cmp eax,dword ptr[%d];\r\n"},
    {0x81, 0xFB, "cmp ebx,%d;\r\n"},
    {0x89, 0x85, "mov dword ptr[ebp+%d],eax\r\n"},
    {0x8B, 0x85, "mov eax,dword ptr[ebp+%d]\r\n"},
    {0x8B, 0x05, "mov eax,dword ptr[%d];\r\n"},
    {0x8B, 0x1D, "mov ebx,dword ptr[%d];\r\n"},
    {0x8B, 0x2D, "mov ebp,dword ptr[%d];\r\n"},
    {0x89, 0x05, "mov dword ptr[%d],eax;\r\n"},
    {0xFF, 0x15, "call dword ptr[%d];\r\n"},
    {0xC7, 0x00, "mov [eax],%d;\r\n"},
    {0xD8, 0x85, "fadd dword ptr[ebp+%d];\r\n"},
    {0xD9, 0x85, "fld dword ptr[ebp+%d]\r\n"},
    {0xD9, 0x95, "fst dword ptr[ebp+%d]\r\n"},
    {0xD9, 0x9D, "fstp dword ptr[ebp+%d]\r\n"},
    {0xDB, 0x85, "fild dword ptr[ebp+%d]\r\n"},
    {0xDB, 0x95, "fist dword ptr[ebp+%d]\r\n"},
    {0xDB, 0x9D, "fistp dword ptr[ebp+%d]\r\n"},
    {0x0F, 0x84, "jz %d\r\n"},  {0x0F, 0x85, "jnz %d\r\n"}, {0x0F, 0x8C, "jl %d\r\n"},
    {0x0F, 0x8D, "jnl %d\r\n"}, {0x0F, 0x8E, "jng %d\r\n"}, {0x0F, 0x8F, "jg %d\r\n"},
};

// SSE operations 0F op: register form (ModRM C0 and above) and [ebp+disp32] form (85+8n).
// A null text means the form is not listed.
struct SseLine
{
    BYTE op;
    const char* reg;
    const char* mem;
};
const SseLine kSse[] = {
    {0x12, "movhlps xmm%d,xmm%d\r\n",  nullptr},
    {0x14, "unpcklps xmm%d,xmm%d\r\n", nullptr},
    {0x16, "movlhps xmm%d,xmm%d\r\n",  nullptr},
    {0x51, "sqrtps xmm%d,xmm%d;\r\n",  nullptr},
    {0x53, "rcpps xmm%d,xmm%d;\r\n",   nullptr},
    {0x54, "andps xmm%d,xmm%d\r\n",    "andps xmm%d,dword ptr [ebp+%d]\r\n"},
    {0x55, "andnps xmm%d,xmm%d\r\n",   "andnps xmm%d,dword ptr [ebp+%d]\r\n"},
    {0x56, "orps xmm%d,xmm%d\r\n",     "orps xmm%d,dword ptr [ebp+%d]\r\n"},
    {0x57, "xorps xmm%d,xmm%d;\r\n",   nullptr},
    {0x58, "addps xmm%d,xmm%d\r\n",    "addps xmm%d,dword ptr [ebp+%d]\r\n"},
    {0x59, "mulps xmm%d,xmm%d\r\n",    "mulps xmm%d,dword ptr [ebp+%d]\r\n"},
    {0x5A, "cvtps2pd xmm%d,xmm%d\r\n", nullptr},
    {0x5B, "cvtdq2ps xmm%d,xmm%d\r\n", "cvtdq2ps xmm%d,dword ptr[ebp+%d]\r\n"},
    {0x5C, "subps xmm%d,xmm%d\r\n",    "subps xmm%d,dword ptr [ebp+%d]\r\n"},
    {0x5D, "minps xmm%d,xmm%d\r\n",    "minps xmm%d,dword ptr [ebp+%d]\r\n"},
    {0x5E, "divps xmm%d,xmm%d\r\n",    "divps xmm%d,dword ptr[ebp+%d]\r\n"},
    {0x5F, "maxps xmm%d,xmm%d\r\n",    "maxps xmm%d,dword ptr [ebp+%d]\r\n"},
};

// SSE2 operations 66 0F op, register and [ebp+disp32] forms.
const SseLine kSse2[] = {
    {0x14, "unpcklpd xmm%d,xmm%d\r\n", nullptr},
    {0x15, "unpckhpd xmm%d,xmm%d\r\n", nullptr},
    {0x58, "addpd xmm%d,xmm%d\r\n",    nullptr},
    {0x59, "mulpd xmm%d,xmm%d\r\n",    nullptr},
    {0x5A, "cvtpd2ps xmm%d,xmm%d\r\n", nullptr},
    {0x5B, "cvtps2dq xmm%d,xmm%d\r\n", "cvtps2dq xmm%d,dword ptr[ebp+%d]\r\n"},
    {0x5C, "subpd xmm%d,xmm%d\r\n",    nullptr},
    {0x76, "pcmpeqd xmm%d,xmm%d\r\n",  "pcmpeqd xmm%d,dword ptr[ebp+%d]\r\n"},
    {0xDB, "pand xmm%d,xmm%d\r\n",     "pand xmm%d,dword ptr[ebp+%d]\r\n"},
    {0xF5, "pmaddwd xmm%d,xmm%d\r\n",  "pmaddwd xmm%d,dword ptr[ebp+%d]\r\n"},
    {0xFE, "paddd xmm%d,xmm%d\r\n",    "paddd xmm%d,dword ptr[ebp+%d]\r\n"},
};
// clang-format on

// Decoder of one instruction; each Try... returns the length or 0 when the pattern is unknown or
// runs past the readable bytes.
class Decoder
{
public:
    Decoder(CString& out, const BYTE* p, int avail) : m_out(out), m_p(p), m_avail(avail) {}

    int Run();

private:
    bool Has(int n) const { return n <= m_avail; }
    int I32(int at) const { return int(x86::ReadU32(m_p + at)); }
    int Line(int length, const char* text)
    {
        m_out = text;
        return length;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral" // formats come from the tables above
    template <typename... A>
    int Linef(int length, const char* fmt, A... args)
    {
        m_out.Format(fmt, args...);
        return length;
    }
#pragma GCC diagnostic pop
    int MovapsForms(bool store);
    int SseForms(const SseLine& row, int prefix);
    int ZeroF();

    CString& m_out;
    const BYTE* m_p;
    int m_avail;
};

int Decoder::MovapsForms(bool store)
{
    if (!Has(3))
        return 0;
    const BYTE modrm = m_p[2];
    const int reg = (modrm >> 3) & 7;
    if ((modrm & 0xC7) == 0x00 || (modrm & 0xC7) == 0x03)
    {
        const char* base = (modrm & 7) == 0 ? "eax" : "ebx";
        return store ? Linef(3, "movaps dword ptr[%s],xmm%d\r\n", base, reg)
                     : Linef(3, "movaps xmm%d,dword ptr[%s]\r\n", reg, base);
    }
    if ((modrm & 0xC7) == 0x84)
    {
        if (!Has(8))
            return 0;
        const int scale = 1 << (m_p[3] >> 6);
        return store ? Linef(8, "movaps dword ptr[ebp+eax*%d+%d],xmm%d\r\n", scale, I32(4), reg)
                     : Linef(8, "movaps xmm%d,dword ptr[ebp+eax*%d+%d]\r\n", reg, scale, I32(4));
    }
    if ((modrm & 0xC7) == 0x05)
    {
        // [disp32]: a slot of the main block by its address (the voice loop's sum).
        if (!Has(7))
            return 0;
        return store ? Linef(7, "movaps dword ptr[%d],xmm%d\r\n", I32(3), reg)
                     : Linef(7, "movaps xmm%d,dword ptr[%d]\r\n", reg, I32(3));
    }
    if ((modrm & 0xC7) == 0x85 || (modrm & 0xC7) == 0x86)
    {
        if (!Has(7))
            return 0;
        const char* base = (modrm & 7) == 5 ? "ebp" : "esi";
        return store ? Linef(7, "movaps dword ptr[%s+%d],xmm%d\r\n", base, I32(3), reg)
                     : Linef(7, "movaps xmm%d,dword ptr[%s+%d]\r\n", reg, base, I32(3));
    }
    if (modrm >= 0xC0 && !store)
        return Linef(3, "movaps xmm%d,xmm%d\r\n", reg, modrm & 7);
    return 0;
}

// prefix: bytes before the ModRM (2 for 0F op, 3 for 66 0F op).
int Decoder::SseForms(const SseLine& row, int prefix)
{
    if (!Has(prefix + 1))
        return 0;
    const BYTE modrm = m_p[prefix];
    const int reg = (modrm >> 3) & 7;
    if (modrm >= 0xC0 && row.reg)
        return Linef(prefix + 1, row.reg, reg, modrm & 7);
    if ((modrm & 0xC7) == 0x85 && row.mem && Has(prefix + 5))
        return Linef(prefix + 5, row.mem, reg, I32(prefix + 1));
    if ((modrm & 0xC7) == 0x05 && row.mem && Has(prefix + 5))
    {
        // [disp32]: a slot of the main block by its address (the voice loop's sum).
        std::string absolute(row.mem);
        const size_t base = absolute.find("ebp+");
        if (base == std::string::npos)
            return 0;
        absolute.erase(base, 4);
        return Linef(prefix + 5, absolute.c_str(), reg, I32(prefix + 1));
    }
    return 0;
}

int Decoder::ZeroF()
{
    if (!Has(2))
        return 0;
    const BYTE op = m_p[1];
    if (op == 0x28 || op == 0x29)
        return MovapsForms(op == 0x29);
    if (op == 0x1F && Has(4) && m_p[2] == 0x40)
    {
        // The no-ops that open and close a steady region, code for the other lanes or code for lane
        // 0 alone, and the other ones of their form.
        if (std::memcmp(m_p, kSteadyFromMarker, 4) == 0)
            return Line(4, "steady;\r\n");
        if (std::memcmp(m_p, kSteadyToMarker, 4) == 0)
            return Line(4, "endsteady;\r\n");
        if (std::memcmp(m_p, kSteadyHintMarker, 4) == 0)
            return Line(4, "steadyhint;\r\n");
        if (std::memcmp(m_p, kSteadyWithMarker, 4) == 0)
            return Line(4, "steadywith;\r\n");
        if (std::memcmp(m_p, kOtherLanesFromMarker, 4) == 0)
            return Line(4, "otherlanes;\r\n");
        if (std::memcmp(m_p, kOtherLanesToMarker, 4) == 0)
            return Line(4, "endotherlanes;\r\n");
        if (std::memcmp(m_p, kLaneZeroFromMarker, 4) == 0)
            return Line(4, "lanezero;\r\n");
        if (std::memcmp(m_p, kLaneZeroToMarker, 4) == 0)
            return Line(4, "endlanezero;\r\n");
        return Linef(4, "nop dword ptr[eax+%d]\r\n", int(int8_t(m_p[3])));
    }
    if (op == 0x5A && Has(3) && (m_p[2] >> 6) == 0 && ((m_p[2] & 7) == 0 || (m_p[2] & 7) == 3))
        return Linef(3, "cvtps2pd xmm%d,qword ptr[%s]\r\n", (m_p[2] >> 3) & 7, (m_p[2] & 7) == 0 ? "eax" : "ebx");
    if (op == 0x5D && Has(3) && (m_p[2] >> 6) == 0)
    {
        const int reg = (m_p[2] >> 3) & 7;
        switch (m_p[2] & 3)
        {
        case 0: return Linef(3, "minps xmm%d,dword ptr[eax]\r\n", reg);
        case 3: return Linef(3, "minps xmm%d,dword ptr[ebx]\r\n", reg);
        default: return Line(3, "");
        }
    }
    if (op == 0x16 && Has(8) && (m_p[2] & 0xC7) == 0x04 && m_p[3] == 0x85)
        return Linef(8, "movhps xmm%d,qword ptr[eax*4%+d]\r\n", (m_p[2] >> 3) & 7, I32(4));
    for (const SseLine& row : kSse)
        if (row.op == op)
            return SseForms(row, 2);
    if (op == 0xC2 && Has(4) && m_p[2] >= 0xC0)
        return Linef(4, "cmpps xmm%d,xmm%d,%d\r\n", (m_p[2] >> 3) & 7, m_p[2] & 7, int(int8_t(m_p[3])));
    if (op == 0xC2 && Has(8) && (m_p[2] & 0xC7) == 0x85)
        return Linef(8, "cmpps xmm%d,dword ptr [ebp+%d],%d\r\n", (m_p[2] >> 3) & 7, I32(3),
                     int(int8_t(m_p[7])));
    if (op == 0x50 && Has(3) && m_p[2] >= 0xC0)
    {
        static const char* const kRegs[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
        return Linef(3, "movmskps %s,xmm%d;\r\n", kRegs[(m_p[2] >> 3) & 7], m_p[2] & 7);
    }
    if (op == 0xC6 && Has(4) && m_p[2] >= 0xC0)
        return Linef(4, "shufps xmm%d,xmm%d,%d\r\n", (m_p[2] >> 3) & 7, m_p[2] & 7,
                     int(int8_t(m_p[3])));
    return 0;
}

int Decoder::Run()
{
    if (!Has(1))
        return 0;
    const BYTE b0 = m_p[0];
    for (const ByteLine& row : kOneByte)
        if (row.b == b0)
            return Line(1, row.text);
    for (const ByteLine& row : kImm32)
        if (row.b == b0)
            return Has(5) ? Linef(5, row.text, I32(1)) : 0;
    if (!Has(2))
        return 0;
    const BYTE b1 = m_p[1];
    for (const PairLine& row : kTwoByte)
        if (row.b0 == b0 && row.b1 == b1)
            return Line(2, row.text);
    for (const PairLine& row : kTwoByte32)
        if (row.b0 == b0 && row.b1 == b1)
            return Has(6) ? Linef(6, row.text, I32(2)) : 0;

    switch (b0)
    {
    case 0x0F:
        return ZeroF();
    case 0x66:
        if (!Has(4) || b1 != 0x0F)
            return 0;
        for (const SseLine& row : kSse2)
            if (row.op == m_p[2])
                return SseForms(row, 3);
        if (m_p[2] == 0x72 && m_p[3] >= 0xF0 && m_p[3] <= 0xF7 && Has(5))
            return Linef(5, "pslld xmm%d,%d;\r\n", m_p[3] - 0xF0, int(m_p[4]));
        if (m_p[2] == 0x7E && m_p[3] >= 0xC0)
            return Linef(4, "movd eax,xmm%d;\r\n", (m_p[3] - 0xC0) / 8);
        if (m_p[2] == 0x70 && m_p[3] >= 0xC0 && Has(5))
            return Linef(5, "pshufd xmm%d,xmm%d,%d\r\n", (m_p[3] >> 3) & 7, m_p[3] & 7, int(m_p[4]));
        return 0;
    case 0xF3:
        // movq of 8 bytes from [eax] or [ebx]
        if (b1 == 0x0F && Has(4) && m_p[2] == 0x7E && (m_p[3] >> 6) == 0 &&
            ((m_p[3] & 7) == 0 || (m_p[3] & 7) == 3))
            return Linef(4, "movq xmm%d,qword ptr[%s]\r\n", (m_p[3] >> 3) & 7,
                         (m_p[3] & 7) == 0 ? "eax" : "ebx");
        // and from [eax*4+d32]
        if (b1 == 0x0F && Has(9) && m_p[2] == 0x7E && (m_p[3] & 0xC7) == 0x04 && m_p[4] == 0x85)
            return Linef(9, "movq xmm%d,qword ptr[eax*4%+d]\r\n", (m_p[3] >> 3) & 7, I32(5));
        return 0;
    case 0x83:
        if (b1 == 0x3D && Has(7))
            return Linef(7, "cmp dword ptr[%d],%d;\r\n", I32(2), int(int8_t(m_p[6])));
        return 0;
    case 0x81:
        if (b1 == 0xA0 && Has(10))
            return Linef(10, "and dword ptr[eax+%d],%d\r\n", I32(2), I32(6));
        return 0;
    case 0x8B:
        if (b1 == 0xBC && Has(7))
            return Linef(7, "mov edi,dword ptr[ebp+eax*%d+%d];\r\n", 1 << (m_p[2] >> 6), I32(3));
        if ((b1 == 0x3C || b1 == 0x2C) && Has(7) && (m_p[2] & 0x3F) == 0x1D)
            return Linef(7, b1 == 0x3C ? "mov edi,dword ptr[ebx*%d+%d];\r\n" : "mov ebp,dword ptr[ebx*%d+%d];\r\n",
                         1 << (m_p[2] >> 6), I32(3));
        return 0;
    case 0xFF:
        if (b1 == 0x14 && Has(7) && m_p[2] == 0x85)
            return Linef(7, "call dword ptr[eax*4+%d];\r\n", I32(3));
        return 0;
    case 0xF7:
        if (b1 >= 0xC0 && b1 <= 0xC7 && Has(6))
        {
            static const char* const regs[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
            return Linef(6, "test %s,%d;\r\n", regs[b1 & 7], I32(2));
        }
        return 0;
    case 0xC1:
        if ((b1 == 0xE0 || b1 == 0xE8) && Has(3))
            return Linef(3, b1 == 0xE0 ? "shl eax,%d;\r\n" : "shr eax,%d;\r\n", int(m_p[2]));
        return 0;
    case 0xD9:
        if ((b1 == 0x84 || b1 == 0x9C) && Has(7) && m_p[2] == 0x05)
            return Linef(7, b1 == 0x84 ? "fld dword ptr[ebp+%d+eax]\r\n"
                                       : "fstp dword ptr[ebp+%d+eax]\r\n",
                         I32(3));
        if (b1 >= 0xC0 && b1 <= 0xC7)
            return Linef(2, "fld st(%d)\r\n", b1 & 7);
        return 0;
    case 0xDD:
        if (b1 >= 0xD8 && b1 <= 0xDF)
            return Linef(2, "fstp st(%d)\r\n", b1 - 0xD8);
        return 0;
    default:
        return 0;
    }
}

} // namespace

void DisassembleInstruction(CString& out, const BYTE* code, int* offset, int size)
{
    out = "";
    if (!code || *offset < 0 || *offset >= size)
        return;
    Decoder decoder(out, code + *offset, size - *offset);
    const int length = decoder.Run();
    if (length == 0)
        out = "";
    *offset += length;
}

void DisassembleCode(CString& out, const BYTE* code, int size)
{
    out = "";
    int offset = 0;
    CString line;
    for (int i = 0; i < kDisassembleInstructionCount; i++)
    {
        DisassembleInstruction(line, code, &offset, size);
        out += line;
    }
}
