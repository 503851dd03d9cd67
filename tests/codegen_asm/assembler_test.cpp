// Template assembler: bytes of every statement form, token rules, failure stops and sizes.
#include "tests/codegen_asm/asm_fixture.h"

#include "codegen/CompiledCode.h"

#include <gtest/gtest.h>

namespace
{

// Checks the exact bytes that template statements assemble to. Two tables pair a text with its
// expected hex, and Check assembles each row against a fresh name table, then compares both the
// bytes and the size reported by GetCodeSize. The fixture installs fixed wave table addresses
// first, because they appear in the encoded bytes, and clears them after each test. The remaining
// tests call Assemble directly to cover appending, a full buffer, an exception during the parse
// and long input.
NameTable Names()
{
    // "7up" checks that a name may start with a digit. "big" checks that a 16-bit offset is
    // widened without a sign: 0xFFF0 becomes F0 FF 00 00, and big[4] carries on to 0xFFF0 + 16 =
    // 0x10000.
    return NameTable{{"in0", 16}, {"in1", 32}, {"out0", 48}, {"mono", 64}, {"7up", 80},
                     {"big", 0xFFF0}};
}

struct Case
{
    const char* text;
    // Written just as Hex prints it, in upper case with single spaces, because the comparison is
    // on strings. An empty string means the text yields no bytes.
    const char* hex;
};

// One row per statement form, in the order the grammar tries them.
const Case kForms[] = {
    {"add eax,ebx;", "03 C3"},
    {"add esi,eax;", "03 F0"},
    {"addps xmm1,xmm2;", "0F 58 CA"},
    {"addps xmm2,in0;", "0F 58 95 10 00 00 00"},
    {"add eax,table_sine;", "05 44 33 22 11"},
    {"add eax,table_saw;", "05 00 00 40 A0"},
    {"add eax,mono[2];", "03 85 48 00 00 00"},
    {"andps xmm0,xmm7;", "0F 54 C7"},
    {"andps xmm7,in0;", "0F 54 BD 10 00 00 00"},
    {"and dword ptr[eax+16],255;", "81 A0 10 00 00 00 FF 00 00 00"},
    {"and eax,65535;", "25 FF FF 00 00"},
    {"call edi;", "FF D7"},
    {"call esi;", "FF D6"},
    {"cmp eax,0;", "3D 00 00 00 00"},
    {"cmp ebx,-1;", "81 FB FF FF FF FF"},
    {"cmpps xmm3,in1,6;", "0F C2 9D 20 00 00 00 06"},
    {"dec eax;", "48"},
    {"dec ebx;", "4B"},
    {"divps xmm4,xmm5;", "0F 5E E5"},
    {"fadd mono[1];", "D8 85 44 00 00 00"},
    {"fild mono[0];", "DB 85 40 00 00 00"},
    {"fld [eax];", "D9 00"},
    {"fld mono[0];", "D9 85 40 00 00 00"},
    {"fst mono[2];", "D9 95 48 00 00 00"},
    {"fstp mono[3];", "D9 9D 4C 00 00 00"},
    {"fistp mono[1];", "DB 9D 44 00 00 00"},
    {"inc [eax];", "FF 00"},
    {"jnz -100;", "0F 85 9C FF FF FF"},
    {"jz -20;", "0F 84 EC FF FF FF"},
    {"jg 6;", "0F 8F 06 00 00 00"},
    {"maxps xmm1,in0;", "0F 5F 8D 10 00 00 00"},
    {"minps xmm6,out0;", "0F 5D B5 30 00 00 00"},
    {"mov eax,mono[3];", "8B 85 4C 00 00 00"},
    {"mov mono[1],eax;", "89 85 44 00 00 00"},
    {"mov ebx,eax;", "8B D8"},
    {"mov edi,dword ptr[ebp+eax*4+16];", "8B BC 85 10 00 00 00"},
    {"movaps dword ptr[ebp+eax*8+32],xmm1;", "0F 29 8C C5 20 00 00 00"},
    {"movaps xmm3,xmm7;", "0F 28 DF"},
    {"movaps dword ptr[esi+-16],xmm2;", "0F 29 96 F0 FF FF FF"},
    {"movaps xmm0,in0;", "0F 28 85 10 00 00 00"},
    {"movaps out0,xmm5;", "0F 29 AD 30 00 00 00"},
    {"mov eax,[eax];", "8B 00"},
    {"mov eax,-5;", "B8 FB FF FF FF"},
    {"mov ebp,4160;", "BD 40 10 00 00"},
    {"mov edi,eax;", "8B F8"},
    {"mov edi,100;", "BF 64 00 00 00"},
    {"mov esi,-1;", "BE FF FF FF FF"},
    {"mov ebp,eax;", "8B E8"},
    {"mov ebp,edi;", "8B EF"},
    {"mov ebp,esi;", "8B EE"},
    {"mulps xmm0,xmm1;", "0F 59 C1"},
    {"mulps xmm5,in1;", "0F 59 AD 20 00 00 00"},
    {"push ebp;", "55"},
    {"push esi;", "56"},
    {"push eax;", "50"},
    {"push ebx;", "53"},
    {"pop ebp;", "5D"},
    {"pop esi;", "5E"},
    {"pop eax;", "58"},
    {"pop ebx;", "5B"},
    {"rcpps xmm2,xmm3;", "0F 53 D3"},
    {"ret;", "C3"},
    {"shl eax,2;", "C1 E0 02"},
    {"shl mono[1],3;", "C1 A5 44 00 00 00 03"},
    {"subps xmm7,xmm0;", "0F 5C F8"},
    {"subps xmm0,in0;", "0F 5C 85 10 00 00 00"},
    {"xorps xmm1,xmm1;", "0F 57 C9"},
};

// Edge cases of the encodings and of the token rules.
const Case kEdges[] = {
    // operand values
    {"movaps dword ptr[ebp+eax*4+0],xmm0;", "0F 29 84 85 00 00 00 00"},
    {"movaps dword ptr[ebp+eax*3+0],xmm0;", "0F 29 84 05 00 00 00 00"},
    {"movaps dword ptr[ebp+eax*2+0],xmm7;", "0F 29 BC 45 00 00 00 00"},
    {"mov edi,dword ptr[ebp+eax*1+4];", "8B BC 05 04 00 00 00"},
    {"shl eax,256;", "C1 E0 00"},
    {"shl eax,-1;", "C1 E0 FF"},
    {"mov eax,-2147483648;", "B8 00 00 00 80"},
    {"mov eax,2147483647;", "B8 FF FF FF 7F"},
    {"mov eax,+7;", "B8 07 00 00 00"},
    {"movaps xmm0,big;", "0F 28 85 F0 FF 00 00"},
    {"fld big[4];", "D9 85 00 00 01 00"},
    // names: case-sensitive, first match, digits first, not found gives FF FF FF FF
    {"movaps xmm0,nope;", "0F 28 85 FF FF FF FF"},
    {"movaps xmm0,IN0;", "0F 28 85 FF FF FF FF"},
    {"movaps xmm0,7up;", "0F 28 85 50 00 00 00"},
    {"movaps xmm0,in0 ;", "0F 28 85 FF FF FF FF"},
    {"fld mono [2];", "D9 85 07 00 00 00"},
    {"fld nope[1];", "D9 85 03 00 00 00"},
    {"movaps xmm0,i n0;", "0F 28 85 FF FF FF FF"},
    // whitespace between tokens and statements
    {"  movaps\txmm0 ,\r\n in0;\n\tmovaps xmm 0,in0;",
     "0F 28 85 10 00 00 00 0F 28 85 10 00 00 00"},
    {"push ebp ;ret ;", "55 C3"},
    {"fst  mono[0];", "D9 95 40 00 00 00"},
    {"movapsxmm0,in0;", "0F 28 85 10 00 00 00"},
    // statements that stop the parse; what came before stays
    {"MOVAPS XMM0,IN0;", ""},
    {"movaps xmm8,in0;", ""},
    {"movaps xmm0,in0", ""},
    {"movaps xmm0,in0; foo; movaps xmm0,in0;", "0F 28 85 10 00 00 00"},
    {"movaps xmm0,in0; ; ret;", "0F 28 85 10 00 00 00"},
    {"ret; // comment\nret;", "C3"},
    {"ret; /* comment */ ret;", "C3"},
    {"ret; movaps xmm0,in_0; ret;", "C3"},
    {"ret; movaps xmm0,in.0; ret;", "C3"},
    {"push  ebp;", ""},
    {"call esi ;", ""},
    {"fst\tmono[0];", ""},
    {"mov eax,4294967295;", ""},
    {"mov eax,0x10;", ""},
    {"mov eax,1.5;", ""},
    {"fld mono[+1];", ""},
    {"fld mono[-1];", ""},
    {"movaps dword ptr[ebp+eax*4-16],xmm0;", ""},
    {"jl 6;", ""},
    {"ret; jl 6; ret;", "C3"},
    // the scaled load emits only edi <- [ebp+eax*S+U]; other registers parse but give nothing
    {"mov esi,dword ptr[ebp+eax*4+16]; ret;", "C3"},
    {"mov edi,dword ptr[esi+eax*4+16]; ret;", "C3"},
    {"mov edi,dword ptr[ebp+ebx*4+16]; ret;", "C3"},
    // declarations produce nothing
    {"float x=1.5; movaps xmm0,in0;", "0F 28 85 10 00 00 00"},
    {"float x=1.5; float y=-2.25e3; float z=.5; float w=1;", ""},
    {"ret; float x=1.5; ret;", "C3 C3"},
    {"", ""},
};

class AssemblerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These addresses are only encoded, not read through. 0x11223344 has four different bytes,
        // so the low-byte-first order shows in the output as 44 33 22 11, and the third one, used
        // by table_saw, has its top bit set.
        SetWaveTableAddresses(reinterpret_cast<void*>(0x11223344), reinterpret_cast<void*>(0xA0600000),
                              reinterpret_cast<void*>(0xA0400000));
    }
    // The addresses outlive the fixture object, so they are cleared to keep them out of other
    // tests.
    void TearDown() override { SetWaveTableAddresses(nullptr, nullptr, nullptr); }

    void Check(const Case* cases, size_t n)
    {
        for (size_t i = 0; i < n; i++)
        {
            const Case& c = cases[i];
            // Adds the row's text to a failure message, which would otherwise show only the
            // differing hex.
            SCOPED_TRACE(c.text);
            NameTable t = Names();
            const std::string hex = AssembleHex(c.text, t);
            EXPECT_EQ(hex, c.hex);
            // n bytes print as 3n - 1 characters, so (size + 1) / 3 recovers n: 7 bytes give 20
            // characters and 21 / 3 = 7. GetCodeSize sees no name table, yet must agree with the
            // real output, even for texts whose parse stops early.
            EXPECT_EQ(CAssembler::GetCodeSize(c.text), int(hex.empty() ? 0 : (hex.size() + 1) / 3));
        }
    }
};

TEST_F(AssemblerTest, EveryStatementForm)
{
    // An element operand adds 4 bytes per index to the name's offset: mono[2] is 64 + 8 = 72,
    // encoded as 48 00 00 00.
    Check(kForms, sizeof kForms / sizeof kForms[0]);
}

TEST_F(AssemblerTest, EdgeCases)
{
    // A name that is not found counts as offset -1 and the index is still added, so nope[1] gives
    // -1 + 4 = 3. A space before the bracket becomes part of the name, so "mono [2]" is not found
    // either and gives -1 + 8 = 7.
    Check(kEdges, sizeof kEdges / sizeof kEdges[0]);
}

TEST_F(AssemblerTest, AppendsAtTheOffsetAndAdvancesIt)
{
    NameTable t = Names();
    BYTE buf[32] = {};
    // A marker byte in front of the start offset, to show that earlier content is kept.
    buf[0] = 0x90;
    int offset = 1;
    EXPECT_TRUE(CAssembler::Assemble("push ebp; mov ebp,edi;", &t.names, &t.offsets, buf, &offset,
                                     sizeof buf));
    EXPECT_EQ(offset, 4);
    // The fifth byte is still zero, so nothing was written beyond the returned offset of 1 + 1 + 2
    // = 4.
    EXPECT_EQ(Hex(buf, 5), "90 55 8B EF 00");
    EXPECT_TRUE(CAssembler::Assemble("pop ebp; ret;", &t.names, &t.offsets, buf, &offset,
                                     sizeof buf));
    EXPECT_EQ(Hex(buf, offset), "90 55 8B EF 5D C3");
}

TEST_F(AssemblerTest, SizeDoesNotDependOnNames)
{
    // A named operand takes a 4-byte displacement whatever its offset is, so the size is 3 + 4 = 7
    // and can be known before the names are.
    EXPECT_EQ(CAssembler::GetCodeSize("movaps xmm0,in0;"), 7);
    EXPECT_EQ(CAssembler::GetCodeSize("movaps xmm0,in0;movaps xmm0,in0;"), 14);
    EXPECT_EQ(CAssembler::GetCodeSize(""), 0);
    // A whole loop body as Poly to Mono measures it before writing the jump back.
    EXPECT_EQ(CAssembler::GetCodeSize("mov ebp,eax; call esi; movaps xmm0,out0; addps xmm0,in0;"
                                      "movaps out0,xmm0; dec ebx; cmp ebx,0;"),
              2 + 2 + 7 + 7 + 7 + 1 + 6);
}

TEST_F(AssemblerTest, NameBeyondTheOffsetsRaisesInvalidArgument)
{
    NameTable t{{"in0", 16}};
    // This leaves two names but one offset, so the lookup finds "late" at index 1, where the
    // offsets array has no element.
    t.names.Add("late");
    BYTE buf[16] = {};
    int offset = 0;
    bool thrown = false;
    try
    {
        CAssembler::Assemble("ret; movaps xmm0,late;", &t.names, &t.offsets, buf, &offset,
                             sizeof buf);
    }
    catch (CInvalidArgException* e)
    {
        thrown = true;
        // MFC throws exceptions by pointer, and the handler that ends one has to release it with
        // Delete.
        e->Delete();
    }
    EXPECT_TRUE(thrown);
    // The lock and the parse state are released: the next assembly works.
    NameTable u = Names();
    EXPECT_EQ(AssembleHex("movaps xmm0,in0;", u), "0F 28 85 10 00 00 00");
}

TEST_F(AssemblerTest, CodeThatDoesNotFitIsNotWritten)
{
    NameTable t = Names();
    BYTE buf[16];
    // The fill value differs from the code bytes expected here, so untouched positions can be
    // recognised.
    std::fill(buf, buf + 16, 0xCC);
    int offset = 0;
    // 7 + 7 fits in 16, the third statement does not; nothing after it is written either.
    EXPECT_FALSE(CAssembler::Assemble("movaps xmm0,in0; movaps xmm1,in1; movaps xmm2,in0; ret;",
                                      &t.names, &t.offsets, buf, &offset, 16));
    // Two bytes remain, enough for the one-byte ret. It is left out because the first statement
    // that does not fit ends all output, which avoids code with a gap in the middle.
    EXPECT_EQ(offset, 14);
    EXPECT_EQ(buf[14], 0xCC);
    EXPECT_EQ(buf[15], 0xCC);

    offset = 0;
    // 7 + 7 + 1 + 1 = 16 fills the buffer to its last byte, which counts as success. The overflow
    // of the previous call does not carry over, since this overload is given the buffer and offset
    // anew.
    EXPECT_TRUE(CAssembler::Assemble("movaps xmm0,in0; movaps xmm1,in1; ret; ret;", &t.names,
                                     &t.offsets, buf, &offset, 16));
    EXPECT_EQ(offset, 16);
}

TEST_F(AssemblerTest, WriterKeepsOverflowAcrossAssemblies)
{
    NameTable t = Names();
    BYTE buf[8] = {};
    int offset = 0;
    // The writer advances offset through the pointer, so offset has to live as long as the writer
    // does.
    kv::CodeWriter writer(buf, sizeof buf, &offset);
    EXPECT_TRUE(CAssembler::Assemble("push ebp; mov ebp,edi;", &t.names, &t.offsets, writer));
    EXPECT_FALSE(CAssembler::Assemble("movaps xmm0,in0; pop ebp; ret;", &t.names, &t.offsets,
                                      writer));
    // Five bytes are free and ret needs one, but the writer remembers that the 7-byte movaps did
    // not fit. A caller that builds a routine in pieces can therefore rely on the last result
    // alone. The offset stays at the 3 bytes of the first piece.
    EXPECT_FALSE(CAssembler::Assemble("ret;", &t.names, &t.offsets, writer));
    EXPECT_EQ(offset, 3);
}

TEST_F(AssemblerTest, LongTextsAreParsedWhole)
{
    std::string text;
    while (text.size() < 20000)
        text += "push ebp; pop ebp;\n";
    NameTable t = Names();
    // One byte per character is ample, as each 19-character line yields two bytes.
    std::vector<BYTE> buf(text.size());
    int offset = 0;
    EXPECT_TRUE(CAssembler::Assemble(text.c_str(), &t.names, &t.offsets, buf.data(), &offset,
                                     int(buf.size())));
    // The loop stops at 1053 lines, or 20007 characters, which gives 2106 bytes. A parser that cut
    // the text at some fixed length would return fewer.
    EXPECT_EQ(offset, int(text.size() / 19 * 2));
    EXPECT_EQ(CAssembler::GetCodeSize(text.c_str()), offset);
}

} // namespace
