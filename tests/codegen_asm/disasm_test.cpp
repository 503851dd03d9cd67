// Listing of generated code: every decoded form, the stops, and a known routine.
#include "codegen/Disasm.h"

#include "tests/codegen_asm/asm_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace
{

// Checks the text that the disassembler prints for machine code. One table pairs instruction bytes
// with the expected line and the number of bytes consumed, and two tests walk it: one with the
// full instruction and one with its last byte withheld. The other tests list whole buffers and
// check where a listing ends: at an undecoded pattern, at the instruction limit or at the given
// size. The last one feeds the template assembler's output to the disassembler, so the two are
// checked against each other.
std::vector<BYTE> Bytes(const char* hex)
{
    std::vector<BYTE> v;
    std::istringstream in(hex);
    // Read as a number, because extracting into a BYTE would take a single character instead of a
    // hex value. The loop ends when no further hex token can be read.
    unsigned b;
    while (in >> std::hex >> b)
        v.push_back(BYTE(b));
    return v;
}

struct Case
{
    const char* hex;
    // Compared character for character, so the trailing semicolon, which only some forms print,
    // and the space in "dword ptr [" are part of the expected text.
    const char* line; // without the "\r\n"; "" for no line
    // Zero means the bytes were not recognised. An empty line with a nonzero length is a different
    // case: 0F 5D 01 and 0F 5D 02 are consumed as 3 bytes but print nothing.
    int length;       // advance
};

// clang-format off
const Case kLines[] = {
    // the documented examples
    {"0F 28 DF",                   "movaps xmm3,xmm7", 3},
    {"0F 29 86 F0 FF FF FF",       "movaps dword ptr[esi+-16],xmm0", 7},
    {"0F 28 84 C5 10 00 00 00",    "movaps xmm0,dword ptr[ebp+eax*8+16]", 8},
    {"05 00 00 40 A0",             "add eax,-1606418432", 5},
    {"0F C2 85 10 00 00 00 FF",    "cmpps xmm0,dword ptr [ebp+16],-1", 8},
    {"C1 E0 FF",                   "shl eax,255;", 3},
    {"0F 5D 01",                   "", 3},
    {"0F 5D 02",                   "", 3},
    // not decoded: empty line, no advance
    {"FF D7",                      "", 0},
    {"57",                         "", 0},
    {"C1 A5 10 00 00 00 01",       "", 0},
    {"0F 57 85 10 00 00 00",       "", 0},
    {"0F 29 DF",                   "", 0},
    {"00 00",                      "", 0},
    // one-byte and immediate forms
    {"48", "dec eax;", 1}, {"4B", "dec ebx;", 1},
    {"50", "push eax;", 1}, {"51", "push ecx;", 1}, {"53", "push ebx;", 1},
    {"55", "push ebp;", 1}, {"56", "push esi;", 1},
    {"58", "pop eax", 1}, {"59", "pop ecx", 1}, {"5B", "pop ebx", 1}, {"5D", "pop ebp", 1},
    {"5E", "pop esi", 1},
    {"C3", "ret;", 1},
    {"25 FF 00 00 00", "and eax,255;", 5},
    {"3D FE FF FF FF", "cmp eax,-2;", 5},
    {"B8 01 00 00 00", "mov eax,1;", 5}, {"BD 40 10 00 00", "mov ebp,4160;", 5},
    {"BE 02 00 00 00", "mov esi,2;", 5}, {"BF 03 00 00 00", "mov edi,3;", 5},
    // integer forms with a ModRM byte
    {"03 85 10 00 00 00", "add eax,dword ptr[ebp+16]", 6},
    {"03 05 40 10 00 00", "add eax,dword ptr[4160];", 6},
    {"FF 14 85 40 10 00 00", "call dword ptr[eax*4+4160];", 7},
    {"FF 14 84 40 10 00 00", "", 0},
    {"03 C3", "add eax,ebx;", 2}, {"03 F0", "add esi,eax;", 2},
    {"3B C3", "cmp eax,ebx;", 2}, {"3B D8", "cmp ebx,eax;", 2},
    {"81 A0 10 00 00 00 FF 00 00 00", "and dword ptr[eax+16],255", 10},
    {"81 FB 00 01 00 00", "cmp ebx,256;", 6},
    {"89 28", "mov [eax],ebp;", 2},
    {"89 85 20 00 00 00", "mov dword ptr[ebp+32],eax", 6},
    {"8B 00", "mov eax,[eax];", 2}, {"8B 18", "mov ebx,[eax];", 2},
    {"8B 85 F0 FF FF FF", "mov eax,dword ptr[ebp+-16]", 6},
    {"8B BC 85 10 00 00 00", "mov edi,dword ptr[ebp+eax*4+16];", 7},
    {"8B 3C 9D FC 00 10 00", "mov edi,dword ptr[ebx*4+1048828];", 7},
    {"8B 2C 9D FC 00 10 00", "mov ebp,dword ptr[ebx*4+1048828];", 7},
    {"8B 3C 9C FC 00 10 00", "", 0},
    {"8B C1", "mov eax,ecx;", 2}, {"8B C8", "mov ecx,eax;", 2}, {"8B D8", "mov ebx,eax;", 2},
    {"8B E8", "mov ebp,eax;", 2}, {"8B EE", "mov ebp,esi;", 2}, {"8B EF", "mov ebp,edi;", 2},
    {"8B F8", "mov edi,eax;", 2},
    {"C1 E0 04", "shl eax,4;", 3},
    {"C7 00 05 00 00 00", "mov [eax],5;", 6},
    {"FE 00", "inc [eax];", 2}, {"FF 00", "inc dword ptr[eax];", 2},
    {"FF 10", "call [eax];", 2}, {"FF D0", "call eax;", 2}, {"FF D6", "call esi;", 2},
    {"89 05 40 10 00 00", "mov dword ptr[4160],eax;", 6},
    {"FF 15 40 10 00 00", "call dword ptr[4160];", 6},
    // x87
    {"D8 85 40 00 00 00", "fadd dword ptr[ebp+64];", 6},
    {"D9 00", "fld dword ptr[eax]", 2}, {"D9 18", "fstp dword ptr[eax]", 2},
    {"D9 84 05 40 00 00 00", "fld dword ptr[ebp+64+eax]", 7},
    {"D9 9C 05 40 00 00 00", "fstp dword ptr[ebp+64+eax]", 7},
    {"D9 84 85 40 00 00 00", "", 0},
    {"D9 85 44 00 00 00", "fld dword ptr[ebp+68]", 6},
    {"D9 95 48 00 00 00", "fst dword ptr[ebp+72]", 6},
    {"D9 9D 4C 00 00 00", "fstp dword ptr[ebp+76]", 6},
    {"D9 C0", "fld st(0)", 2}, {"D9 C7", "fld st(7)", 2},
    {"D9 C9", "fxch", 2}, {"D9 E8", "fld1", 2}, {"D9 F0", "f2xm1", 2}, {"D9 FC", "frndint", 2},
    {"D9 FD", "fscale", 2},
    {"DB 85 40 00 00 00", "fild dword ptr[ebp+64]", 6},
    {"DB 95 40 00 00 00", "fist dword ptr[ebp+64]", 6},
    {"DB 9D 40 00 00 00", "fistp dword ptr[ebp+64]", 6},
    {"DD D8", "fstp st(0)", 2}, {"DD DF", "fstp st(7)", 2},
    {"DE C1", "fadd", 2}, {"DE C9", "fmul", 2}, {"DE E9", "fsub", 2},
    // 0F forms
    {"0F 28 08", "movaps xmm1,dword ptr[eax]", 3},
    {"0F 28 8D 10 00 00 00", "movaps xmm1,dword ptr[ebp+16]", 7},
    {"0F 28 96 20 00 00 00", "movaps xmm2,dword ptr[esi+32]", 7},
    {"0F 28 0D 40 10 00 00", "movaps xmm1,dword ptr[4160]", 7},
    {"0F 29 05 40 10 00 00", "movaps dword ptr[4160],xmm0", 7},
    {"0F 28 87 40 10 00 00", "", 0},
    {"0F 29 10", "movaps dword ptr[eax],xmm2", 3},
    {"0F 29 84 85 00 00 00 00", "movaps dword ptr[ebp+eax*4+0],xmm0", 8},
    {"0F 29 AD 30 00 00 00", "movaps dword ptr[ebp+48],xmm5", 7},
    {"0F 51 C1", "sqrtps xmm0,xmm1;", 3}, {"0F 53 D3", "rcpps xmm2,xmm3;", 3},
    {"0F 57 C9", "xorps xmm1,xmm1;", 3},
    {"0F 54 C7", "andps xmm0,xmm7", 3}, {"0F 54 BD 10 00 00 00", "andps xmm7,dword ptr [ebp+16]", 7},
    {"0F 55 C1", "andnps xmm0,xmm1", 3}, {"0F 55 85 10 00 00 00", "andnps xmm0,dword ptr [ebp+16]", 7},
    {"0F 56 C1", "orps xmm0,xmm1", 3},   {"0F 56 85 10 00 00 00", "orps xmm0,dword ptr [ebp+16]", 7},
    {"0F 58 CA", "addps xmm1,xmm2", 3},  {"0F 58 95 10 00 00 00", "addps xmm2,dword ptr [ebp+16]", 7},
    {"0F 59 C1", "mulps xmm0,xmm1", 3},  {"0F 59 AD 20 00 00 00", "mulps xmm5,dword ptr [ebp+32]", 7},
    {"0F 5B C1", "cvtdq2ps xmm0,xmm1", 3}, {"0F 5B 85 10 00 00 00", "cvtdq2ps xmm0,dword ptr[ebp+16]", 7},
    {"0F 5C F8", "subps xmm7,xmm0", 3},  {"0F 5C 85 10 00 00 00", "subps xmm0,dword ptr [ebp+16]", 7},
    {"0F 5E E5", "divps xmm4,xmm5", 3},  {"0F 5E 85 10 00 00 00", "divps xmm0,dword ptr[ebp+16]", 7},
    {"0F 5D B5 30 00 00 00", "minps xmm6,dword ptr [ebp+48]", 7},
    {"0F 5D 08", "minps xmm1,dword ptr[eax]", 3},
    {"0F 5D 0B", "minps xmm1,dword ptr[ebx]", 3},
    {"0F 5F 8D 10 00 00 00", "maxps xmm1,dword ptr [ebp+16]", 7},
    {"0F 5D CA", "minps xmm1,xmm2", 3},
    {"0F 5F CA", "maxps xmm1,xmm2", 3},
    {"0F 84 EC FF FF FF", "jz -20", 6}, {"0F 85 06 00 00 00", "jnz 6", 6},
    {"0F 8C 01 00 00 00", "jl 1", 6},   {"0F 8D 01 00 00 00", "jnl 1", 6},
    {"0F 8E 01 00 00 00", "jng 1", 6},  {"0F 8F 01 00 00 00", "jg 1", 6},
    {"0F C2 9D 20 00 00 00 06", "cmpps xmm3,dword ptr [ebp+32],6", 8},
    {"0F C6 C1 1B", "shufps xmm0,xmm1,27", 4},
    {"0F C6 C1 FF", "shufps xmm0,xmm1,-1", 4},
    // 66 0F forms
    {"66 0F 5B 85 10 00 00 00", "cvtps2dq xmm0,dword ptr[ebp+16]", 8},
    {"66 0F 5B C1", "cvtps2dq xmm0,xmm1", 4},
    {"66 0F DB 8D 10 00 00 00", "pand xmm1,dword ptr[ebp+16]", 8},
    {"66 0F DB C1", "pand xmm0,xmm1", 4},
    {"66 0F FE 85 10 00 00 00", "paddd xmm0,dword ptr[ebp+16]", 8},
    {"66 0F FE C1", "paddd xmm0,xmm1", 4},
    {"66 0F 72 F2 17", "pslld xmm2,23;", 5},
    {"66 0F 7E D8", "movd eax,xmm3;", 4},
    {"66 0F 6F C1", "", 0},
    // the forms only the engine's own texts take
    {"F3 0F 7E 20", "movq xmm4,qword ptr[eax]", 4},
    {"F3 0F 7E 3B", "movq xmm7,qword ptr[ebx]", 4},
    {"F3 0F 7E 21", "", 0},
    {"0F 14 E5", "unpcklps xmm4,xmm5", 3},
    {"0F 12 DB", "movhlps xmm3,xmm3", 3},
    {"0F 16 F0", "movlhps xmm6,xmm0", 3},
    {"0F 5A EC", "cvtps2pd xmm5,xmm4", 3},
    {"66 0F 5A C6", "cvtpd2ps xmm0,xmm6", 4},
    {"66 0F 58 F5", "addpd xmm6,xmm5", 4},
    {"66 0F 5C CA", "subpd xmm1,xmm2", 4},
    {"66 0F 59 F7", "mulpd xmm6,xmm7", 4},
    {"66 0F F5 95 10 00 00 00", "pmaddwd xmm2,dword ptr[ebp+16]", 8},
    {"66 0F 76 8D 10 00 00 00", "pcmpeqd xmm1,dword ptr[ebp+16]", 8},
    {"F3 0F 7E 24 85 10 00 00 00", "movq xmm4,qword ptr[eax*4+16]", 9},
    {"0F 16 3C 85 F8 FF FF FF", "movhps xmm7,qword ptr[eax*4-8]", 8},
    {"66 0F 70 F2 03", "pshufd xmm6,xmm2,3", 5},
    {"66 0F 70 CF E4", "pshufd xmm1,xmm7,228", 5},
    {"0F 16 3C 84 F8 FF FF FF", "", 0},
    {"0F 1F 40 01", "steady;", 4},
    {"0F 1F 40 02", "endsteady;", 4},
    {"0F 1F 40 03", "steadyhint;", 4},
    {"0F 1F 40 08", "steadywith;", 4},
    {"0F 1F 40 09", "nop dword ptr[eax+9]", 4},
    {"A1 10 00 00 00", "mov eax,dword ptr[16];", 5},
    {"3B 05 10 00 00 00", "cmp eax,dword ptr[16];", 6},
    {"E9 10 00 00 00", "jmp 16", 5},
    {"0F 58 05 10 00 00 00", "addps xmm0,dword ptr [16]", 7},
    {"0F 29 05 10 00 00 00", "movaps dword ptr[16],xmm0", 7},
};
// clang-format on

TEST(Disassembler, EveryForm)
{
    // Displacements and 32-bit immediates print as signed decimals, so F0 FF FF FF reads as -16.
    // Immediate bytes depend on the instruction: FF prints as 255 for shl but as -1 for cmpps and
    // shufps.
    for (const Case& c : kLines)
    {
        SCOPED_TRACE(c.hex);
        const std::vector<BYTE> code = Bytes(c.hex);
        CString line;
        int offset = 0;
        // The size passed is exactly that of the row, so a form that asked for more bytes than it
        // has would fail here. As an example, 0F 28 84 C5 10 00 00 00 has a ModRM byte 84 that
        // selects xmm0 and a following SIB byte. C5 means base ebp plus eax * 8, and the last four
        // bytes are the displacement 16, which makes 8 bytes in all.
        DisassembleInstruction(line, code.data(), &offset, int(code.size()));
        // The line ending is added only to rows that print something. Bytes that are skipped or
        // not recognised must leave the string completely empty, without a blank line.
        EXPECT_EQ(std::string(line), std::string(c.line) + (c.line[0] ? "\r\n" : ""));
        EXPECT_EQ(offset, c.length);
    }
}

TEST(Disassembler, NeverReadsPastTheEnd)
{
    for (const Case& c : kLines)
    {
        const std::vector<BYTE> code = Bytes(c.hex);
        // Such rows consume nothing, so there is no instruction to shorten, and length - 1 would
        // pass a size of -1.
        if (c.length == 0)
            continue;
        SCOPED_TRACE(c.hex);
        // One byte short of the instruction: nothing decoded, no advance.
        CString line;
        int offset = 0;
        // The array still holds the whole instruction and only the stated size is one short. A
        // decoder that ignored the size would therefore print the line and move the offset, which
        // the two checks below detect. For a one-byte instruction the size becomes 0, which covers
        // empty input as well.
        DisassembleInstruction(line, code.data(), &offset, c.length - 1);
        EXPECT_EQ(std::string(line), "");
        EXPECT_EQ(offset, 0);
    }
    CString line;
    // The start offset already lies beyond the single byte available. The call has to leave it
    // unchanged, neither reading at that position nor pulling it back to the end.
    int offset = 5;
    const BYTE ret[1] = {0xC3};
    DisassembleInstruction(line, ret, &offset, 1);
    EXPECT_EQ(offset, 5);
}

TEST(Disassembler, KnownRoutineListing)
{
    std::vector<BYTE> code = Bytes("55 8B EF 0F 28 85 10 00 00 00 0F 29 85 30 00 00 00 5D C3");
    // The routine takes 19 bytes and the rest is zero, like a large code buffer that is only
    // partly filled. The pattern 00 00 is not decoded, so the listing ends right after ret
    // although thousands of bytes remain.
    code.resize(4000, 0);
    CString listing;
    DisassembleCode(listing, code.data(), int(code.size()));
    EXPECT_EQ(std::string(listing),
              "push ebp;\r\n"
              "mov ebp,edi;\r\n"
              "movaps xmm0,dword ptr[ebp+16]\r\n"
              "movaps dword ptr[ebp+48],xmm0\r\n"
              "pop ebp\r\n"
              "ret;\r\n");
}

TEST(Disassembler, ListingGoesOnAfterRetUntilAnUnknownPattern)
{
    // The three bytes 0F 5D 01 print nothing but still advance, so the listing goes on to the next
    // ret. 57 does not advance and ends it, and the C3 behind it is not listed. The walk must
    // therefore stop on a missing advance and not on an empty line.
    const std::vector<BYTE> code = Bytes("C3 48 0F 5D 01 C3 57 C3");
    CString listing;
    DisassembleCode(listing, code.data(), int(code.size()));
    EXPECT_EQ(std::string(listing), "ret;\r\ndec eax;\r\nret;\r\n");
}

TEST(Disassembler, StopsAfter400Instructions)
{
    // 48 is a complete one-byte instruction, so 1000 of them would give 1000 lines if only the
    // buffer size set the end.
    const std::vector<BYTE> code(1000, 0x48);
    CString listing;
    DisassembleCode(listing, code.data(), int(code.size()));
    // sizeof counts the terminating zero, hence the - 1. Each line has 10 characters, so the
    // expected length is 4000.
    EXPECT_EQ(listing.GetLength(), 400 * int(sizeof("dec eax;\r\n") - 1));
}

TEST(Disassembler, ListsTemplateAssemblerOutput)
{
    // Names do not survive assembly. They come back as offsets from ebp, so mono[1] is listed as
    // 64 + 4 = 68 and mono[2] as 72.
    NameTable t{{"in0", 16}, {"out0", 48}, {"mono", 64}};
    // The text mixes one-byte, register, memory, scaled index and immediate forms, so a wrong
    // length for one of them would shift the decoding of those that follow. Negative values are
    // included to check that the sign survives both directions.
    const char* text = "push ebp; mov ebp,edi; mov eax,-5; movaps xmm0,in0; mulps xmm0,xmm0;"
                       "cmpps xmm0,in0,2; movaps dword ptr[esi+-16],xmm0; fld mono[1];"
                       "fistp mono[2]; mov edi,dword ptr[ebp+eax*2+16]; jnz -30;"
                       "and dword ptr[eax+4],-1; pop ebp; ret;";
    std::vector<BYTE> buf(200, 0);
    int size = 0;
    // Fatal on failure, because a listing of incomplete code would only add misleading
    // differences.
    ASSERT_TRUE(CAssembler::Assemble(text, &t.names, &t.offsets, buf.data(), &size, 200));
    CString listing;
    // The number of bytes written is passed, not the 200 of the buffer, so here the listing ends
    // at the given size of 70 bytes and does not depend on the zeros behind it.
    DisassembleCode(listing, buf.data(), size);
    // The expected text is the disassembler's own notation, which differs from the template syntax
    // in spacing and semicolons. The listing is therefore compared with this text and not with the
    // input.
    EXPECT_EQ(std::string(listing),
              "push ebp;\r\n"
              "mov ebp,edi;\r\n"
              "mov eax,-5;\r\n"
              "movaps xmm0,dword ptr[ebp+16]\r\n"
              "mulps xmm0,xmm0\r\n"
              "cmpps xmm0,dword ptr [ebp+16],2\r\n"
              "movaps dword ptr[esi+-16],xmm0\r\n"
              "fld dword ptr[ebp+68]\r\n"
              "fistp dword ptr[ebp+72]\r\n"
              "mov edi,dword ptr[ebp+eax*2+16];\r\n"
              "jnz -30\r\n"
              "and dword ptr[eax+4],-1\r\n"
              "pop ebp\r\n"
              "ret;\r\n");
}

} // namespace
