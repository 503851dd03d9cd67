// The pass that drops a reload of a slot just stored: what it drops, what it keeps, how jumps
// across a dropped load are re-aimed, and that a routine runs the same before and after it.
#include "codegen/RoutinePass.h"

#include "tests/codegen_asm/asm_fixture.h"
#include "platform/win/execmem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

NameTable Slots()
{
    return NameTable{{"a", 0x1040}, {"b", 0x1050}, {"c", 0x1060}};
}

std::vector<BYTE> Assemble(const char* text)
{
    NameTable t = Slots();
    std::vector<BYTE> code(512, 0xCC);
    int n = 0;
    EXPECT_TRUE(CAssembler::Assemble(text, &t.names, &t.offsets, code.data(), &n, int(code.size()))) << text;
    code.resize(size_t(n));
    return code;
}

std::string Passed(std::vector<BYTE> code)
{
    const int n = DropReloads(code.data(), int(code.size()));
    return Hex(code.data(), n);
}

struct Case
{
    const char* what;
    const char* before;
    const char* after; // null: unchanged
};

// clang-format off
const Case kCases[] = {
    {"a reload of the register just stored",
     "movaps a,xmm0; movaps xmm0,a; addps xmm0,b; ret;",
     "movaps a,xmm0; addps xmm0,b; ret;"},
    {"each of a chain",
     "movaps a,xmm3; movaps xmm3,a; movaps b,xmm3; movaps xmm3,b; ret;",
     "movaps a,xmm3; movaps b,xmm3; ret;"},
    {"another register", "movaps a,xmm0; movaps xmm1,a; ret;", nullptr},
    {"another slot", "movaps a,xmm0; movaps xmm0,b; ret;", nullptr},
    {"a load not next to the store", "movaps a,xmm0; addps xmm1,c; movaps xmm0,a; ret;", nullptr},
    {"a load that a jump lands on", "cmp eax,0; jnz 7; movaps a,xmm0; movaps xmm0,a; ret;", nullptr},
    {"a jump leaving the routine", "cmp eax,0; jnz 100; movaps a,xmm0; movaps xmm0,a; ret;", nullptr},
    {"a forward jump across it",
     "cmp eax,0; jz 21; movaps a,xmm0; movaps xmm0,a; movaps b,xmm0; ret;",
     "cmp eax,0; jz 14; movaps a,xmm0; movaps b,xmm0; ret;"},
    {"a backward jump across it",
     "movaps a,xmm0; movaps xmm0,a; dec ebx; jnz -21; ret;",
     "movaps a,xmm0; dec ebx; jnz -14; ret;"},
};
// clang-format on

TEST(DropReloads, DropsOnlyAReloadOfTheRegisterJustStored)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> before = Assemble(c.before);
        const std::vector<BYTE> after = Assemble(c.after ? c.after : c.before);
        EXPECT_EQ(Passed(before), Hex(after.data(), int(after.size())));
    }
}

// The forms only the engine's own texts take, between a store and its reload and before them:
// the pass knows their lengths, so it still drops the reload.
TEST(DropReloads, KnowsTheEnginesSse2Forms)
{
    const char* const forms[] = {
        "F3 0F 7E 20",             // movq xmm4,[eax]
        "0F 14 E5",                // unpcklps xmm4,xmm5
        "0F 12 DB",                // movhlps xmm3,xmm3
        "0F 16 F0",                // movlhps xmm6,xmm0
        "0F 5A EC",                // cvtps2pd xmm5,xmm4
        "66 0F 5A C6",             // cvtpd2ps xmm0,xmm6
        "66 0F 58 F5",             // addpd xmm6,xmm5
        "66 0F 5C CA",             // subpd xmm1,xmm2
        "66 0F 59 F7",             // mulpd xmm6,xmm7
        "66 0F F5 95 10 00 00 00", // pmaddwd xmm2,[ebp+16]
        "66 0F 76 8D 10 00 00 00", // pcmpeqd xmm1,[ebp+16]
        "0F 50 C1",                // movmskps eax,xmm1
        "0F 5A 20",                // cvtps2pd xmm4,[eax]
        "66 0F 14 E5",             // unpcklpd xmm4,xmm5
        "66 0F 15 F5",             // unpckhpd xmm6,xmm5
        "F7 C1 03 00 00 00",       // test ecx,3
    };
    const std::vector<BYTE> store = Assemble("movaps a,xmm0; movaps xmm0,a; ret;");
    for (const char* form : forms)
    {
        SCOPED_TRACE(form);
        std::vector<BYTE> code;
        for (const char* p = form; *p; p += p[2] ? 3 : 2)
            code.push_back(BYTE(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        const size_t formLength = code.size();
        code.insert(code.end(), store.begin(), store.end());
        const std::string prefix = Hex(code.data(), int(formLength + 7));
        EXPECT_EQ(Passed(code), prefix + " C3");
    }
}

TEST(DropReloads, LeavesARoutineWithAnUnknownInstructionAsItIs)
{
    std::vector<BYTE> code = Assemble("movaps a,xmm0; movaps xmm0,a; ret;");
    const std::string whole = Hex(code.data(), int(code.size()));
    for (BYTE unknown : {BYTE(0xF4), BYTE(0xE8), BYTE(0xCC)})
    {
        std::vector<BYTE> withIt = code;
        withIt.insert(withIt.begin() + 14, unknown);
        const std::string before = Hex(withIt.data(), int(withIt.size()));
        EXPECT_EQ(Passed(withIt), before) << int(unknown);
    }
    EXPECT_EQ(DropReloads(nullptr, 10), 10);
    EXPECT_EQ(Passed(code), Hex(code.data(), 7) + " C3") << whole;
}

// A loop that adds b to a three times and a skipped step, run before and after the pass on the
// same data block: the same numbers, with the loop's jump re-aimed across the dropped load.
TEST(DropReloads, ARoutineRunsTheSameAfterThePass)
{
    const char* text = "push ebp; mov ebp,edi; push ebx; mov eax,3; mov ebx,eax;"
                       "movaps xmm0,a; addps xmm0,b; movaps a,xmm0; movaps xmm0,a; mulps xmm0,b;"
                       "movaps c,xmm0; movaps xmm0,c; dec ebx; jnz -56; cmp ebx,0; jz 14;"
                       "movaps a,xmm1; movaps xmm1,a; pop ebx; pop ebp; ret;";
    std::vector<BYTE> code = Assemble(text);
    kv::ExecBuffer original(256), passed(256);
    ASSERT_TRUE(original.IsValid() && passed.IsValid());
    std::memcpy(original.Data(), code.data(), code.size());
    const int n = DropReloads(code.data(), int(code.size()));
    EXPECT_EQ(n, int(code.size()) - 21) << "three reloads dropped";
    std::memcpy(passed.Data(), code.data(), size_t(n));

    struct alignas(16) Block
    {
        float f[0x1070 / 4];
    };
    auto run = [](const kv::ExecBuffer& routine) {
        static Block block;
        std::memset(&block, 0, sizeof block);
        const float a[4] = {1, 2, 3, 4}, b[4] = {0.5f, -1, 2, 3};
        std::memcpy(&block.f[0x1040 / 4], a, 16);
        std::memcpy(&block.f[0x1050 / 4], b, 16);
        kv::CallCompiledRoutine(routine.Data(), &block, 0);
        return std::vector<float>(&block.f[0x1040 / 4], &block.f[0x1070 / 4]);
    };
    const std::vector<float> want = run(original);
    EXPECT_EQ(run(passed), want);
    EXPECT_EQ(want[0], 2.5f);  // a0 + 3 b0
    EXPECT_EQ(want[8], 1.25f); // c0 = (a0 + 3 b0) b0
}

} // namespace
