// Runs assembled template code on a 16-byte aligned data block through the routine call and
// checks the numbers: SSE on four lanes, x87 element forms, integer forms, jumps and calls.
#include "tests/codegen_asm/asm_fixture.h"

#include "codegen/CompiledCode.h"
#include "platform/win/execmem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

struct alignas(16) Block
{
    float f[64];
    int32_t I(int slot) const
    {
        // Copying the bytes reads the lane's bit pattern without the undefined behaviour of
        // accessing a float through an int pointer.
        int32_t v;
        std::memcpy(&v, &f[slot], 4);
        return v;
    }
    void SetI(int slot, int32_t v) { std::memcpy(&f[slot], &v, 4); }
    void Set4(int byteOffset, float a, float b, float c, float d)
    {
        float* p = &f[byteOffset / 4];
        p[0] = a, p[1] = b, p[2] = c, p[3] = d;
    }
    const float* At(int byteOffset) const { return &f[byteOffset / 4]; }
};

// Slots of the data block, 16 bytes each.
NameTable Slots()
{
    // Offsets are in bytes and an index in a text adds 4 per element, so ints[1] is 96 + 4 = 100,
    // which is slot 25.
    return NameTable{{"a", 0},    {"b", 16},   {"c", 32},    {"d", 48},
                     {"out", 64}, {"out2", 80}, {"ints", 96}, {"one", 112}};
}

// Wraps body in the routine frame, assembles it into an executable buffer and runs it once.
class RunTest : public ::testing::Test
{
protected:
    // gtest builds a new fixture for each test, so code and data start fresh. Two Run calls within
    // one test share them: the second overwrites the code from offset 0 but sees the block as the
    // first left it.
    kv::ExecBuffer code{kv::kRoutineBufferSize};
    Block block{};
    NameTable t = Slots();

    void Run(const std::string& body, int counter = 0)
    {
        // A failed ASSERT returns from Run only. The test body goes on, so its later expectations
        // may fail too.
        ASSERT_TRUE(code.IsValid());
        // The body must end with a semicolon, since the closing text is joined straight to it. It
        // must also leave the stack balanced, or pop ebp and ret would take the wrong words.
        const std::string text = "push ebp; mov ebp,edi;" + body + "pop ebp; ret;";
        int offset = 0;
        ASSERT_TRUE(CAssembler::Assemble(text.c_str(), &t.names, &t.offsets, code.Data(), &offset,
                                         code.Size()));
        ASSERT_EQ(offset, CAssembler::GetCodeSize(text.c_str()));
        // The frame alone takes 1 + 2 + 1 + 1 = 5 bytes, so this also keeps the read of the last
        // two bytes inside the buffer.
        ASSERT_GE(offset, 5);
        // A statement that does not parse ends the output early, so the closing pop and ret are
        // checked before the code is executed.
        ASSERT_EQ(Hex(code.Data() + offset - 2, 2), "5D C3") << "the whole text assembled";
        kv::CallCompiledRoutine(code.Data(), &block, counter);
    }

    void ExpectLanes(int byteOffset, float a, float b, float c, float d)
    {
        const float* p = block.At(byteOffset);
        const float want[4] = {a, b, c, d};
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(p[i], want[i]) << "slot " << byteOffset << " lane " << i;
    }
};

TEST_F(RunTest, SseArithmeticOnFourLanes)
{
    block.Set4(0, 1, 2, 3, 4);
    block.Set4(16, 10, 20, 30, 40);
    block.Set4(32, 0.5f, 2, -1, 0);
    block.Set4(48, 3, 3, 3, 3);
    // Lane 0 gives (1 + 10) * 0.5 - 3 = 2.5 and lane 2 gives (3 + 30) * -1 - 3 = -36. The second
    // line divides b by a, which is 10 in each lane.
    Run("movaps xmm0,a; addps xmm0,b; mulps xmm0,c; subps xmm0,d; movaps out,xmm0;"
        "movaps xmm1,b; movaps xmm2,a; divps xmm1,xmm2; movaps xmm3,xmm1; movaps out2,xmm3;");
    ExpectLanes(64, 2.5f, 41, -36, -3);
    ExpectLanes(80, 10, 10, 10, 10);
}

TEST_F(RunTest, SseRegisterForms)
{
    block.Set4(0, 1, -2, 3, -4);
    block.Set4(16, 2, 2, 2, 2);
    block.Set4(32, 4, 8, 0.5f, 1);
    // Lane 0 gives (1 + 2) * 2 - 2 = 4 and lane 3 gives (-4 + 2) * 2 - 2 = -6.
    Run("movaps xmm0,a; movaps xmm1,b; addps xmm0,xmm1; mulps xmm0,xmm1; subps xmm0,xmm1;"
        "movaps out,xmm0;"
        "movaps xmm4,c; rcpps xmm5,xmm4; movaps out2,xmm5;"
        "xorps xmm6,xmm6; movaps d,xmm6;");
    ExpectLanes(64, 4, -2, 8, -6);
    const float* r = block.At(80);
    const float want[4] = {0.25f, 0.125f, 2, 1};
    // rcpps only approximates 1/x, with a relative error up to about 3.7e-4, so the tolerance
    // scales with the expected value.
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(r[i], want[i], want[i] * 1e-3f) << "rcpps lane " << i;
    ExpectLanes(48, 0, 0, 0, 0);
}

TEST_F(RunTest, MaxMinAndCompareMasks)
{
    block.Set4(0, 1, 5, -3, 7);
    block.Set4(16, 2, 4, -4, 7);
    block.Set4(112, 1, 1, 1, 1);
    Run("movaps xmm0,a; maxps xmm0,b; movaps out,xmm0;"
        "movaps xmm1,a; minps xmm1,b; movaps out2,xmm1;"
        "movaps xmm2,a; cmpps xmm2,b,1; movaps c,xmm2;"   // a < b
        "movaps xmm3,a; cmpps xmm3,b,0; andps xmm3,one; movaps d,xmm3;"); // (a == b) & one
    ExpectLanes(64, 2, 5, -3, 7);
    ExpectLanes(80, 1, 4, -4, 7);
    // A true compare sets all 32 bits of its lane, which is a NaN when read as a float, so the
    // mask is checked as the integer -1. Only lane 0 has a < b (1 < 2).
    EXPECT_EQ(block.I(8), -1);
    EXPECT_EQ(block.I(9), 0);
    EXPECT_EQ(block.I(10), 0);
    EXPECT_EQ(block.I(11), 0);
    ExpectLanes(48, 0, 0, 0, 1);
}

TEST_F(RunTest, X87ElementForms)
{
    block.Set4(0, 1.5f, 2.25f, -4, 8);
    block.SetI(24, 7); // ints[0]
    block.SetI(25, -3);
    // fst keeps the value on the x87 stack and fstp or fistp pops it, so each line leaves that
    // stack empty for the next.
    Run("fld a[0]; fadd a[1]; fstp out[0];"  // 3.75
        "fld a[3]; fst out[1]; fstp out[2];" // 8, 8
        "fild ints[0]; fadd a[2]; fstp out[3];" // 3
        "fld a[1]; fistp ints[2];"           // round to nearest: 2
        "fild ints[1]; fistp ints[3];");     // -3
    ExpectLanes(64, 3.75f, 8, 8, 3);
    EXPECT_EQ(block.I(26), 2);
    EXPECT_EQ(block.I(27), -3);
}

TEST_F(RunTest, IntegerFormsOnElements)
{
    block.SetI(24, 5);
    block.SetI(25, 0x0F0F);
    Run("mov eax,ints[0]; add eax,ints[0]; mov ints[2],eax;"  // 10
        "shl ints[1],4;"                                     // 0xF0F0
        "mov eax,3; shl eax,2; mov ebx,eax; add eax,ebx; mov ints[3],eax;"); // 24
    EXPECT_EQ(block.I(26), 10);
    EXPECT_EQ(block.I(25), 0xF0F0);
    EXPECT_EQ(block.I(27), 24);
}

TEST_F(RunTest, JumpsBackwardAndForward)
{
    block.Set4(112, 1, 2, 3, 4);
    // Loop body measured as Poly to Mono does: the jump goes back over the body and itself.
    const std::string body = "addps xmm0,one; dec eax; cmp eax,0;";
    // A jump counts from the end of its own 6 bytes. The body is 7 + 1 + 5 = 13 bytes, so the
    // distance back is 19, and five passes add "one" five times.
    const int back = CAssembler::GetCodeSize(body.c_str()) + 6;
    Run("xorps xmm0,xmm0; mov eax,5;" + body + "jnz " + std::to_string(-back) + ";"
        "movaps out,xmm0;");
    ExpectLanes(64, 5, 10, 15, 20);

    // jz over one 7-byte store; jg taken and not taken
    block.Set4(0, 9, 9, 9, 9);
    // 2 > 1 takes its jg and skips the store to c. 1 > 1 does not, so xmm1 is loaded from a and d
    // receives the nines.
    Run("mov eax,0; cmp eax,0; jz 7; movaps out2,xmm7;"
        "mov eax,2; cmp eax,1; jg 7; movaps c,xmm7;"
        "mov eax,1; cmp eax,1; jg 7; movaps xmm1,a; movaps d,xmm1;");
    ExpectLanes(80, 0, 0, 0, 0);
    ExpectLanes(32, 0, 0, 0, 0);
    ExpectLanes(48, 9, 9, 9, 9);
}

TEST_F(RunTest, AddressesAboveTwoGigabytesAsNegativeImmediates)
{
    // Addresses go into texts with %d; in a 32-bit process on a 64-bit kernel they are often
    // negative. Whatever the sign, the bytes are the address.
    alignas(16) static float target[8];
    const int32_t address = int32_t(reinterpret_cast<intptr_t>(target));
    block.Set4(0, 1, 2, 3, 4);
    block.Set4(16, 5, 6, 7, 8);
    // The first store lands at target + 16, floats 4 to 7. The second starts from target + 32 and
    // goes back 32, to floats 0 to 3.
    Run("mov esi," + std::to_string(address) + "; movaps xmm0,a; movaps dword ptr[esi+16],xmm0;"
        "mov esi," + std::to_string(address + 32) + "; movaps xmm1,b;"
        "movaps dword ptr[esi+-32],xmm1;");
    EXPECT_FLOAT_EQ(target[0], 5);
    EXPECT_FLOAT_EQ(target[3], 8);
    EXPECT_FLOAT_EQ(target[4], 1);
    EXPECT_FLOAT_EQ(target[7], 4);

    // -1073741824 is 0xC0000000, so a negative immediate is covered even when target happens to
    // lie at a low address.
    NameTable none{};
    EXPECT_EQ(AssembleHex("mov eax,-1073741824;", none), "B8 00 00 00 C0");
}

TEST_F(RunTest, PointerFormsAndScaledIndex)
{
    alignas(16) static int32_t cell[8];
    cell[0] = 41;
    cell[4] = 0x1234;
    const std::string addr = std::to_string(int32_t(reinterpret_cast<intptr_t>(cell)));
    block.Set4(0, 1, 2, 3, 4);
    block.SetI(24, int32_t(reinterpret_cast<intptr_t>(cell))); // ints[0]: a pointer
    // 2 * 8 + 64 = 80 addresses out2, and 24 * 4 + 0 = 96 addresses ints[0]. While ebp holds the
    // pointer from there, a[0] means cell[0]. ebp must be popped before ints[2] is written, or the
    // store would go into cell.
    Run("mov eax," + addr + "; inc [eax];"
        "and dword ptr[eax+16],255;"
        "mov eax,[eax]; mov ints[1],eax;"                  // 42
        "mov eax,2; movaps xmm0,a; movaps dword ptr[ebp+eax*8+64],xmm0;" // -> out2
        "mov eax,24; mov edi,dword ptr[ebp+eax*4+0];"                     // edi = ints[0]
        "push ebp; mov ebp,edi; mov eax,a[0]; pop ebp; mov ints[2],eax;"); // cell[0]
    EXPECT_EQ(cell[0], 42);
    EXPECT_EQ(cell[4], 0x34);
    EXPECT_EQ(block.I(25), 42);
    ExpectLanes(80, 1, 2, 3, 4);
    EXPECT_EQ(block.I(26), 42);
}

TEST_F(RunTest, WaveTableRead)
{
    alignas(16) static float sine[16];
    for (int i = 0; i < 16; i++)
        sine[i] = std::sin(float(i));
    // The address is encoded into the code as an immediate, so it has to be set before Run
    // assembles the text. It is shared state, hence the reset afterwards.
    SetWaveTableAddresses(sine, nullptr, nullptr);
    // Index 3 is shifted to 12 bytes and added to the table address, which gives the address of
    // sine[3].
    Run("mov eax,3; shl eax,2; add eax,table_sine; fld [eax]; fstp out[0];");
    SetWaveTableAddresses(nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(block.f[16], sine[3]);
}

TEST_F(RunTest, CallsThroughEsiAndEdi)
{
    // A sub-routine in a second buffer: inc [eax]; ret.
    kv::ExecBuffer sub(kv::kRoutineBufferSize);
    int subOffset = 0;
    NameTable none{};
    ASSERT_TRUE(CAssembler::Assemble("inc [eax]; ret;", &none.names, &none.offsets, sub.Data(),
                                     &subOffset, sub.Size()));
    alignas(16) static int32_t calls[4];
    const std::string subAddr = std::to_string(int32_t(reinterpret_cast<intptr_t>(sub.Data())));
    const std::string callsAddr = std::to_string(int32_t(reinterpret_cast<intptr_t>(calls)));
    // eax must point at calls for both inc instructions, so it is saved while it carries the
    // routine address to edi. Each call adds one.
    Run("push esi; mov esi," + subAddr + "; mov eax," + callsAddr + "; call esi;"
        "push eax; mov eax," + subAddr + "; mov edi,eax; pop eax; call edi; pop esi;");
    EXPECT_EQ(calls[0], 2);
}

TEST_F(RunTest, PushPopBalance)
{
    block.SetI(24, 11);
    // Pops run in reverse order of the pushes, so the 11 saved from eax survives both the zeroing
    // of eax and the nested use of ebx.
    Run("mov eax,ints[0]; push eax; mov eax,0; push ebx; mov ebx,eax; pop ebx; pop eax;"
        "mov ints[1],eax; push esi; pop esi; push ebp; mov ebp,esi; pop ebp;");
    EXPECT_EQ(block.I(25), 11);
}

} // namespace
