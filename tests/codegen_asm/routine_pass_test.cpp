// The pass that drops a reload of a slot just stored: what it drops, what it keeps, how jumps
// across a dropped load are re-aimed, and that a routine runs the same before and after it.
#include "codegen/RoutinePass.h"

#include "codegen/AssCode.h"

#include "tests/codegen_asm/asm_fixture.h"
#include "platform/win/execmem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

NameTable Slots()
{
    return NameTable{{"a", 0x1040}, {"b", 0x1050}, {"c", 0x1060}, {"a8", 0x1048}};  // a8: the upper half of a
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

// No-ops between the store and its reload (filler some components leave) do not keep the reload,
// unless a jump lands on one of them.
TEST(DropReloads, LooksPastNoOpsToTheStore)
{
    const std::vector<BYTE> store = Assemble("movaps a,xmm0;"), load = Assemble("movaps xmm0,a;"),
                            ret = Assemble("ret;");
    std::vector<BYTE> code = store;
    code.insert(code.end(), {0x90, 0x90});
    code.insert(code.end(), load.begin(), load.end());
    code.insert(code.end(), ret.begin(), ret.end());
    EXPECT_EQ(Passed(code), Hex(code.data(), 9) + " C3");

    // jnz to the second no-op, in front of the store
    std::vector<BYTE> landing = {0x75, 0x08};
    landing.insert(landing.end(), code.begin(), code.end());
    EXPECT_EQ(Passed(landing), Hex(landing.data(), int(landing.size())));
}

// With slot a named as read by nothing outside the routine: the store before a dropped reload
// of a goes too, unless the routine reads a again (later, earlier for the last run's value, a
// lane of it), reaches its block in a way the pass cannot follow, or the reload stays.
// clang-format off
const Case kUnreadCases[] = {
    {"a store and its reload",
     "movaps a,xmm0; movaps xmm0,a; mulps xmm0,b; movaps b,xmm0; ret;",
     "mulps xmm0,b; movaps b,xmm0; ret;"},
    {"a slot read from outside",
     "movaps b,xmm0; movaps xmm0,b; mulps xmm0,c; ret;",
     "movaps b,xmm0; mulps xmm0,c; ret;"},
    {"a slot read again later",
     "movaps a,xmm0; movaps xmm0,a; mulps xmm0,b; movaps xmm1,a; ret;",
     "movaps a,xmm0; mulps xmm0,b; movaps xmm1,a; ret;"},
    {"a slot read before it is stored",
     "movaps xmm1,a; movaps a,xmm0; movaps xmm0,a; ret;",
     "movaps xmm1,a; movaps a,xmm0; ret;"},
    {"a lane of the slot read", "movaps a,xmm0; movaps xmm0,a; fld a[2]; ret;", "movaps a,xmm0; fld a[2]; ret;"},
    {"a reload into another register", "movaps a,xmm0; movaps xmm1,a; ret;", nullptr},
    {"ebp moved", "push ebp; mov ebp,edi; movaps a,xmm0; movaps xmm0,a; pop ebp; ret;",
     "push ebp; mov ebp,edi; movaps a,xmm0; pop ebp; ret;"},
    {"a call", "movaps a,xmm0; movaps xmm0,a; call esi; ret;", "movaps a,xmm0; call esi; ret;"},
    {"an indexed address", "movaps a,xmm0; movaps xmm0,a; movaps dword ptr[ebp+eax*4+0],xmm1; ret;",
     "movaps a,xmm0; movaps dword ptr[ebp+eax*4+0],xmm1; ret;"},
};
// clang-format on

TEST(DropReloads, DropsTheStoreOfASlotNothingElseReads)
{
    const std::set<int> unread{0x1040};
    for (const Case& c : kUnreadCases)
    {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> before = Assemble(c.before);
        const std::vector<BYTE> after = Assemble(c.after ? c.after : c.before);
        const int n = DropReloads(before.data(), int(before.size()), unread);
        EXPECT_EQ(Hex(before.data(), n), Hex(after.data(), int(after.size())));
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
        "F3 0F 7E 24 85 10 00 00 00", // movq xmm4,[eax*4+16]
        "0F 16 3C 85 F8 FF FF FF",    // movhps xmm7,[eax*4-8]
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


// An engine text's stage 1 with a return after it.
std::vector<BYTE> EngineRoutine(const char* text)
{
    bool ok = false;
    std::unique_ptr<CCompiledCode> c(CompileEngineText(text, nullptr, 0, &ok));
    EXPECT_TRUE(ok) << text;
    std::vector<BYTE> code(c->GetBuffer(1), c->GetBuffer(1) + c->GetLength(1));
    code.push_back(0xC3);
    return code;
}

struct SettleCase
{
    const char* what;
    const char* before;
    const char* control; // null: unchanged
    const char* between; // null: unchanged
};

// clang-format off
const SettleCase kSettleCases[] = {
    {"a test whose flags nothing reads",
     "test ecx,3; jnz end; movaps xmm0,a; cmp eax,15; jz end; movaps b,xmm0; end: movaps xmm1,c;",
     "movaps xmm0,a; cmp eax,15; jz end; movaps b,xmm0; end: movaps xmm1,c;",
     "movaps xmm1,c;"},
    {"two tests", "test ecx,3; jnz one; movaps xmm0,a; one: test ecx,3; jnz two; movaps xmm1,b; two:",
     "movaps xmm0,a; movaps xmm1,b;", ""},
    {"flags read after the jump", "test ecx,3; jnz end; jz end; movaps xmm0,a; end: movaps xmm1,c;", nullptr,
     "movaps xmm1,c;"},
    {"flags read where it lands", "test ecx,3; jnz end; movaps xmm0,a; end: jz out; movaps xmm1,c; out:", nullptr,
     nullptr},
    {"a jump into the stretch it skips",
     "cmp eax,0; jz mid; test ecx,3; jnz end; movaps xmm0,a; mid: movaps xmm1,a; end: movaps xmm2,c;",
     "cmp eax,0; jz mid; movaps xmm0,a; mid: movaps xmm1,a; end: movaps xmm2,c;", nullptr},
    {"ecx changed in the routine", "mov ecx,eax; test ecx,3; jnz end; movaps xmm0,a; end:", nullptr, nullptr},
    {"another mask", "test ecx,7; jnz end; movaps xmm0,a; end:", nullptr, nullptr},
};
// clang-format on

// A routine as it runs on control-rate samples and between them: the tests of the counter and
// what they skip go only where nothing can tell.
TEST(SettleControlRateTests, DropsTheTestsAndTheSkippedCodeOnlyWhereNothingReadsWhatTheyLeave)
{
    for (const SettleCase& c : kSettleCases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> before = EngineRoutine(c.before);
        for (bool control : {true, false})
        {
            SCOPED_TRACE(control ? "control-rate sample" : "between them");
            const char* expected = control ? c.control : c.between;
            const std::vector<BYTE> after = EngineRoutine(expected ? expected : c.before);
            std::vector<BYTE> code = before;
            const int n = SettleControlRateTests(code.data(), int(code.size()), control);
            EXPECT_EQ(Hex(code.data(), n), Hex(after.data(), int(after.size())));
        }
    }
}

// The control-rate text of the engine's components, run for counters 0 to 7 in its whole form
// and in the form for each counter: the same slots every time.
TEST(SettleControlRateTests, EachFormRunsAsTheWholeRoutineOnItsSamples)
{
    const char* text = "float one=1.0; float count=0.0; float held=0.0;"
                       "movaps xmm0,count; addps xmm0,one; movaps count,xmm0;"
                       "test ecx,3; jnz end; movaps xmm1,held; addps xmm1,one; movaps held,xmm1; end:";
    bool ok = false;
    std::unique_ptr<CCompiledCode> c(CompileEngineText(text, nullptr, 0, &ok));
    ASSERT_TRUE(ok);
    c->BindVar("one", 0x1040);
    c->BindVar("count", 0x1050);
    c->BindVar("held", 0x1060);
    std::vector<BYTE> whole(c->GetBuffer(1), c->GetBuffer(1) + c->GetLength(1));
    // Framed as the engine calls it: the block in edi, the counter in ecx.
    const BYTE head[] = {0x55, 0x8B, 0xEF}, tail[] = {0x5D, 0xC3};
    whole.push_back(0xC3);
    std::vector<BYTE> forms[2] = {whole, whole};
    for (int control = 0; control < 2; control++)
        forms[control].resize(size_t(SettleControlRateTests(forms[control].data(), int(whole.size()), control == 1)));
    EXPECT_LT(forms[0].size(), whole.size());
    EXPECT_LT(forms[1].size(), whole.size());

    struct alignas(16) Block
    {
        float f[0x1080 / 4];
    };
    auto run = [&](const std::vector<BYTE>& body, int counter) {
        std::vector<BYTE> routine(head, head + sizeof head);
        routine.insert(routine.end(), body.begin(), body.end() - 1);
        routine.insert(routine.end(), tail, tail + sizeof tail);
        kv::ExecBuffer buffer(256);
        std::memcpy(buffer.Data(), routine.data(), routine.size());
        static Block block;
        std::memset(&block, 0, sizeof block);
        for (int k = 0; k < 4; k++) block.f[0x1040 / 4 + k] = 1.0f;
        kv::CallCompiledRoutine(buffer.Data(), &block, counter);
        return std::vector<float>(&block.f[0x1050 / 4], &block.f[0x1070 / 4]);
    };
    for (int counter = 0; counter < 8; counter++)
    {
        SCOPED_TRACE(counter);
        const std::vector<float> want = run(whole, counter);
        EXPECT_EQ(want[4], counter % 4 == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(run(forms[counter % 4 == 0 ? 1 : 0], counter), want);
    }
}


// An engine text's stage 1 with a return after it, its variables a to e in slots 16 bytes apart.
std::vector<BYTE> SlotRoutine(const std::string& text)
{
    bool ok = false;
    std::unique_ptr<CCompiledCode> c(CompileEngineText(text.c_str(), nullptr, 0, &ok));
    EXPECT_TRUE(ok) << text;
    const char* const names[] = {"a", "b", "c", "d", "e"};
    for (int k = 0; k < 5; k++)
        if (c->FindVar(names[k]))
            c->BindVar(names[k], 0x1040 + 16 * k);
    std::vector<BYTE> code(c->GetBuffer(1), c->GetBuffer(1) + c->GetLength(1));
    code.push_back(0xC3);
    return code;
}

// The text without its region markers.
std::string Unmarked(std::string text)
{
    for (const char* marker :
         {"endsteady;", "steadyhint;", "steadywith;", "steady;", "endotherlanes;", "otherlanes;", "endlanezero;",
          "lanezero;"})
        for (size_t at; (at = text.find(marker)) != std::string::npos;)
            text.erase(at, std::strlen(marker));
    return text;
}

struct SteadyCase
{
    const char* what;
    const char* before;
    const char* control; // the steady form on control-rate samples; null: the markers go, nothing else
    const char* between; // and on the others
};

// clang-format off
const SteadyCase kSteadyCases[] = {
    {"a product of slots nothing writes",
     "steady; movaps xmm0,a; mulps xmm0,b; movaps c,xmm0; endsteady; movaps xmm1,c; movaps d,xmm1;",
     "movaps xmm1,c; movaps d,xmm1;", "movaps xmm1,c; movaps d,xmm1;"},
    {"an input written before it", "movaps a,xmm2; steady; movaps xmm0,a; movaps c,xmm0; endsteady;", nullptr, nullptr},
    {"an input written after it", "steady; movaps xmm0,a; movaps c,xmm0; endsteady; movaps a,xmm1;", nullptr, nullptr},
    {"its output written elsewhere", "steady; movaps xmm0,a; movaps c,xmm0; endsteady; mov c[2],eax;", nullptr, nullptr},
    {"a jump into it",
     "cmp eax,0; jz in; steady; movaps xmm0,a; in: movaps c,xmm0; endsteady;", nullptr, nullptr},
    {"a jump out of it",
     "steady; movaps xmm0,a; cmp eax,15; jz out; movaps c,xmm0; endsteady; movaps xmm1,b; out:", nullptr, nullptr},
    {"a jump within it, and one from outside to its end",
     "cmp eax,0; jz end; steady; movaps xmm0,a; cmp eax,15; jz end; movaps c,xmm0; end: endsteady; movaps xmm1,b;",
     "cmp eax,0; jz end; end: movaps xmm1,b;", "cmp eax,0; jz end; end: movaps xmm1,b;"},
    {"a read through an index", "steady; movaps xmm0,a[eax]; movaps c,xmm0; endsteady;", nullptr, nullptr},
    {"a table read through another register",
     "steady; mov eax,a[0]; mov eax,[eax]; mov c[0],eax; endsteady; movaps xmm1,b;",
     "movaps xmm1,b;", "movaps xmm1,b;"},
    {"a store through another register", "steady; movaps xmm0,a; mov eax,b[0]; movaps [eax],xmm0; endsteady;", nullptr, nullptr},
    {"an x87 instruction", "steady; fld a[0]; fstp c[0]; endsteady;", nullptr, nullptr},
    {"a call elsewhere in the routine",
     "call eax; steady; movaps xmm0,a; movaps c,xmm0; endsteady;", nullptr, nullptr},
    {"flags it leaves read after it",
     "steady; movaps xmm0,a; movaps c,xmm0; cmp eax,15; endsteady; jz out; movaps xmm1,b; out:", nullptr, nullptr},
    {"a chain of regions",
     "steady; movaps xmm0,a; movaps b,xmm0; endsteady; steady; movaps xmm0,b; movaps c,xmm0; endsteady;", "", ""},
    {"a region whose input a later region writes",
     "steady; movaps xmm0,b; movaps c,xmm0; endsteady; steady; movaps xmm0,a; movaps b,xmm0; endsteady;",
     "steady; movaps xmm0,b; movaps c,xmm0; endsteady;", "steady; movaps xmm0,b; movaps c,xmm0; endsteady;"},
    {"an input written at control rate before it",
     "test ecx,3; jnz end; movaps xmm0,d; addps xmm0,a; movaps a,xmm0; end: "
     "steady; movaps xmm0,a; mulps xmm0,b; movaps c,xmm0; endsteady; movaps xmm1,c;",
     nullptr, "test ecx,3; jnz end; movaps xmm0,d; addps xmm0,a; movaps a,xmm0; end: movaps xmm1,c;"},
    {"an input written at control rate after it",
     "steady; movaps xmm0,a; mulps xmm0,b; movaps c,xmm0; endsteady; "
     "test ecx,3; jnz end; movaps xmm0,d; movaps a,xmm0; end: movaps xmm1,c;",
     nullptr, nullptr},
    {"a hint whose inputs the code after it writes",
     "steadyhint; movaps xmm0,a; pcmpeqd xmm0,b; movaps c,xmm0; endsteady; "
     "movaps xmm1,c; movmskps eax,xmm1; cmp eax,15; jz end; movaps a,xmm2; end:",
     "movaps xmm1,c; movmskps eax,xmm1; cmp eax,15; jz end; movaps a,xmm2; end:",
     "movaps xmm1,c; movmskps eax,xmm1; cmp eax,15; jz end; movaps a,xmm2; end:"},
    {"a hint a jump enters",
     "cmp eax,0; jz in; steadyhint; movaps xmm0,a; in: movaps c,xmm0; endsteady;", nullptr, nullptr},
    {"a region with the one before it, whose input the code after it writes",
     "steady; movaps xmm0,a; mulps xmm0,b; movaps c,xmm0; endsteady; "
     "steadywith; movaps xmm0,c; addps xmm0,d; movaps e,xmm0; endsteady; movaps xmm1,e; movaps d,xmm1;",
     "movaps xmm1,e; movaps d,xmm1;", "movaps xmm1,e; movaps d,xmm1;"},
    {"a region with the one before it, which stays",
     "steady; movaps xmm0,a; movaps c,xmm0; endsteady; steadywith; movaps xmm0,c; movaps e,xmm0; endsteady; "
     "movaps a,xmm1;",
     nullptr, nullptr},
    {"a region with the one before it, which stays on control samples",
     "test ecx,3; jnz end; movaps xmm0,d; addps xmm0,a; movaps a,xmm0; end: "
     "steady; movaps xmm0,a; mulps xmm0,b; movaps c,xmm0; endsteady; "
     "steadywith; movaps xmm0,c; movaps e,xmm0; endsteady; movaps xmm1,e;",
     nullptr, "test ecx,3; jnz end; movaps xmm0,d; addps xmm0,a; movaps a,xmm0; end: movaps xmm1,e;"},
    {"a region with the one before it and no region before it",
     "steadywith; movaps xmm0,a; movaps c,xmm0; endsteady; movaps xmm1,c;", nullptr, nullptr},
    {"a region with the one before it that a jump enters",
     "steady; movaps xmm0,a; movaps c,xmm0; endsteady; cmp eax,0; jz in; "
     "steadywith; movaps xmm0,c; in: movaps e,xmm0; endsteady;",
     "cmp eax,0; jz in; movaps xmm0,c; in: movaps e,xmm0;", "cmp eax,0; jz in; movaps xmm0,c; in: movaps e,xmm0;"},
    {"an input written before it by code a jump can enter",
     "cmp eax,0; jz mid; test ecx,3; jnz end; movaps xmm0,d; mid: movaps a,xmm0; end: "
     "steady; movaps xmm0,a; movaps c,xmm0; endsteady;",
     nullptr, nullptr},
};
// clang-format on

struct LanesCase
{
    const char* what;
    const char* before;
    const char* lane0; // the routine for lane 0 alone, markers left out
    const char* all = nullptr; // the one for all lanes when it loses more than the markers
};

// clang-format off
const LanesCase kLanesCases[] = {
    {"a closed region", "movaps xmm0,a; otherlanes; movhlps xmm0,xmm1; endotherlanes; movaps c,xmm0;",
     "movaps xmm0,a; movaps c,xmm0;"},
    {"two regions, one in a steady region",
     "otherlanes; movaps xmm1,b; endotherlanes; steady; movaps xmm0,a; otherlanes; addps xmm0,xmm1; endotherlanes; "
     "movaps c,xmm0; endsteady;",
     "steady; movaps xmm0,a; movaps c,xmm0; endsteady;"},
    {"a jump over it, to its end",
     "cmp eax,0; jz end; otherlanes; movaps xmm1,b; end: endotherlanes; movaps c,xmm1;",
     "cmp eax,0; jz end; end: movaps c,xmm1;"},
    {"a jump into it", "cmp eax,0; jz in; otherlanes; movaps xmm1,b; in: movaps c,xmm1; endotherlanes;", nullptr},
    {"a jump out of it", "otherlanes; cmp eax,0; jz out; movaps xmm1,b; endotherlanes; movaps c,xmm1; out:", nullptr},
    {"an open region", "movaps xmm0,a; otherlanes; movaps c,xmm0;", nullptr},
    {"code for lane 0 alone in the region's place",
     "movaps xmm0,a; lanezero; pshufd xmm1,xmm0,238; endlanezero; otherlanes; movaps xmm1,xmm0; movaps xmm2,b; "
     "unpckhpd xmm1,xmm2; endotherlanes; movaps c,xmm1;",
     "movaps xmm0,a; pshufd xmm1,xmm0,238; movaps c,xmm1;",
     "movaps xmm0,a; movaps xmm1,xmm0; movaps xmm2,b; unpckhpd xmm1,xmm2; movaps c,xmm1;"},
    {"code for lane 0 alone that a jump leaves",
     "lanezero; cmp eax,0; jz out; movaps xmm1,b; endlanezero; otherlanes; movaps xmm1,a; endotherlanes; out: "
     "movaps c,xmm1;",
     "cmp eax,0; jz out; movaps xmm1,b; out: movaps c,xmm1;",
     "cmp eax,0; jz out; movaps xmm1,b; movaps xmm1,a; out: movaps c,xmm1;"},
};
// clang-format on

// Lane 0 alone runs without a closed region's code and with the code for lane 0 alone; every
// other form only loses the markers and that code, and a region that a jump leaves or enters
// only its markers.
TEST(DropOtherLanes, DropsAClosedRegionForLaneZeroAndOnlyTheMarkersElsewhere)
{
    for (const LanesCase& c : kLanesCases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> before = SlotRoutine(c.before);
        std::vector<BYTE> code = before;
        const int n = DropOtherLanes(code.data(), int(code.size()));
        const std::vector<BYTE> after = SlotRoutine(Unmarked(c.lane0 ? c.lane0 : c.before));
        const int m = SettleSteadyRegions(code.data(), n, false, true);
        EXPECT_EQ(Hex(code.data(), m), Hex(after.data(), int(after.size())));
        std::vector<BYTE> whole = before;
        const int w = SettleSteadyRegions(whole.data(), int(whole.size()), false, true);
        const std::vector<BYTE> unmarked = SlotRoutine(Unmarked(c.all ? c.all : c.before));
        EXPECT_EQ(Hex(whole.data(), w), Hex(unmarked.data(), int(unmarked.size())));
    }
}

// A steady form leaves out a region only where every slot it reaches keeps its bits while it
// does not run; the whole form only leaves out the markers.
TEST(SettleSteadyRegions, DropsARegionOnlyWhereNothingElseWritesWhatItReaches)
{
    for (const SteadyCase& c : kSteadyCases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> before = SlotRoutine(c.before);
        const std::vector<BYTE> unmarked = SlotRoutine(Unmarked(c.before));
        std::vector<BYTE> whole = before;
        const int n = SettleSteadyRegions(whole.data(), int(whole.size()), false, true);
        EXPECT_EQ(Hex(whole.data(), n), Hex(unmarked.data(), int(unmarked.size())));
        for (bool control : {true, false})
        {
            SCOPED_TRACE(control ? "control-rate sample" : "between them");
            const char* expected = control ? c.control : c.between;
            const std::vector<BYTE> after = expected ? SlotRoutine(Unmarked(expected)) : unmarked;
            std::vector<BYTE> code = before;
            const int m = SettleSteadyRegions(code.data(), int(code.size()), true, control);
            EXPECT_EQ(Hex(code.data(), m), Hex(after.data(), int(after.size())));
        }
    }
}

// The slots a dropped region stores are named, so that no other form drops their stores; a
// routine the pass cannot decode stays as it is, markers and all.
TEST(SettleSteadyRegions, NamesTheStoresOfDroppedRegionsAndLeavesAnUnknownRoutine)
{
    std::vector<BYTE> code = SlotRoutine(
        "steady; movaps xmm0,a; movaps c,xmm0; mov d[1],eax; movaps e,xmm0; endsteady; movaps xmm1,c; mov eax,d[0];");
    std::set<int> stored;
    SettleSteadyRegions(code.data(), int(code.size()), true, true, &stored);
    EXPECT_EQ(stored, (std::set<int>{0x1060, 0x1074})) << "e is read by nothing that stays";

    std::vector<BYTE> unknown = SlotRoutine("steady; movaps xmm0,a; movaps c,xmm0; endsteady;");
    unknown.insert(unknown.begin(), {0x0F, 0x0B});  // ud2
    const std::vector<BYTE> copy = unknown;
    EXPECT_EQ(SettleSteadyRegions(unknown.data(), int(unknown.size()), true, true), int(copy.size()));
    EXPECT_EQ(unknown, copy);
}

// A region's edge keeps a register from being carried across it: the steady form may leave out
// the code on either side.
TEST(DropReloads, KeepsAReloadAcrossTheEdgeOfARegion)
{
    for (const char* text : {"movaps c,xmm0; endsteady; movaps xmm0,c;", "movaps c,xmm0; steady; movaps xmm0,c;"})
    {
        SCOPED_TRACE(text);
        std::vector<BYTE> code = SlotRoutine(text);
        EXPECT_EQ(DropReloads(code.data(), int(code.size()), {0x1060}), int(code.size()));
    }
}

// A routine with a region, a control-rate stretch and a running sum, run whole on its first
// four counters and in its steady forms after them, leaves what the whole routine leaves on
// every counter.
TEST(SettleSteadyRegions, SteadyFormsAfterFourWholeFramesRunAsTheWholeRoutine)
{
    const char* text = "float one=1.0; float a=3.0; float b=0.5; float e=0.0; float d=0.0; float c=0.0;"
                       "test ecx,3; jnz end; movaps xmm0,e; addps xmm0,one; movaps e,xmm0; end:"
                       "steady; movaps xmm0,a; mulps xmm0,b; movaps c,xmm0; endsteady;"
                       "steady; movaps xmm0,e; mulps xmm0,c; movaps d,xmm0; endsteady;"
                       "movaps xmm1,d; addps xmm1,one; movaps one,xmm1;";
    bool ok = false;
    std::unique_ptr<CCompiledCode> c(CompileEngineText(text, nullptr, 0, &ok));
    ASSERT_TRUE(ok);
    const char* const names[] = {"one", "a", "b", "c", "d", "e"};
    for (int k = 0; k < 6; k++)
        c->BindVar(names[k], 0x1000 + 16 * k);
    std::vector<BYTE> whole(c->GetBuffer(1), c->GetBuffer(1) + c->GetLength(1));
    whole.push_back(0xC3);
    // [steady][control]
    std::vector<BYTE> forms[2][2];
    for (int steady = 0; steady < 2; steady++)
        for (int control = 0; control < 2; control++)
        {
            std::vector<BYTE>& f = forms[steady][control];
            f = whole;
            int n = SettleSteadyRegions(f.data(), int(f.size()), steady == 1, control == 1);
            n = SettleControlRateTests(f.data(), n, control == 1);
            f.resize(size_t(DropReloads(f.data(), n)));
        }
    EXPECT_LT(forms[1][0].size() + 30, forms[0][0].size()) << "both regions go between control samples";
    EXPECT_LT(forms[1][1].size() + 10, forms[0][1].size()) << "the first goes on control samples";

    struct alignas(16) Block
    {
        float f[0x1060 / 4];
    };
    const BYTE head[] = {0x55, 0x8B, 0xEF}, tail[] = {0x5D, 0xC3};
    auto run = [&](const std::vector<BYTE>& body, Block& block, int counter) {
        kv::ExecBuffer buffer(512);
        std::memcpy(buffer.Data(), head, sizeof head);
        std::memcpy(buffer.Data() + sizeof head, body.data(), body.size() - 1);
        std::memcpy(buffer.Data() + sizeof head + body.size() - 1, tail, sizeof tail);
        kv::CallCompiledRoutine(buffer.Data(), &block, counter);
    };
    auto start = [](Block& block) {
        std::memset(&block, 0, sizeof block);
        const float init[6] = {1.0f, 3.0f, 0.5f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 6; k++)
            for (int lane = 0; lane < 4; lane++)
                block.f[0x1000 / 4 + 4 * k + lane] = init[k] + float(lane);
    };
    static Block want, got;
    start(want);
    start(got);
    for (int counter = 5; counter < 5 + 12; counter++)
    {
        SCOPED_TRACE(counter);
        run(whole, want, counter);
        run(forms[counter >= 9 ? 1 : 0][counter % 4 == 0 ? 1 : 0], got, counter);
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0);
    }
    EXPECT_GT(want.f[0x1000 / 4], 20.0f); // the sum ran on every counter
}

} // namespace

namespace
{

std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> all;
    for (const std::vector<BYTE>& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

// A routine moved onto edx computes what it did on ebp, with ebp pointing nowhere; it reaches
// the block through [ebp+d32], [ebp+d8] and [ebp+index*4+d32] alike.
TEST(MoveBlockBase, RunsAsBeforeWithTheBlockInEdx)
{
    const std::vector<BYTE> body = Join({
        Assemble("mov eax,4;"),
        {0x0F, 0x28, 0x84, 0x85, 0x30, 0x10, 0x00, 0x00}, // movaps xmm0,[ebp+eax*4+0x1030]: a
        Assemble("addps xmm0,b;"),
        {0x0F, 0x58, 0x45, 0x10},                         // addps xmm0,[ebp+16]
        Assemble("movaps c,xmm0;"),
    });
    std::vector<BYTE> moved = body;
    ASSERT_TRUE(MoveBlockBase(moved.data(), int(moved.size()), 2));
    EXPECT_NE(Hex(moved.data(), int(moved.size())), Hex(body.data(), int(body.size())));
    const std::vector<BYTE> original = Join({{0x55, 0x8B, 0xEF}, body, {0x5D, 0xC3}});
    // push ebp; mov ebp,0; mov edx,edi; the routine; pop ebp; ret
    const std::vector<BYTE> onEdx = Join({{0x55, 0xBD, 0, 0, 0, 0, 0x8B, 0xD7}, moved, {0x5D, 0xC3}});

    struct alignas(16) Block
    {
        float f[0x1070 / 4];
    };
    auto run = [](const std::vector<BYTE>& code) {
        kv::ExecBuffer routine(256);
        EXPECT_TRUE(routine.IsValid());
        std::memcpy(routine.Data(), code.data(), code.size());
        static Block block;
        std::memset(&block, 0, sizeof block);
        const float a[4] = {1, 2, 3, 4}, b[4] = {0.5f, -1, 2, 3}, low[4] = {10, 20, 30, 40};
        std::memcpy(&block.f[0x1040 / 4], a, 16);
        std::memcpy(&block.f[0x1050 / 4], b, 16);
        std::memcpy(&block.f[16 / 4], low, 16);
        kv::CallCompiledRoutine(routine.Data(), &block, 0);
        return std::vector<float>(&block.f[0x1060 / 4], &block.f[0x1070 / 4]);
    };
    const std::vector<float> want = run(original);
    EXPECT_EQ(want, (std::vector<float>{11.5f, 21, 35, 47}));
    EXPECT_EQ(run(onEdx), want);
}

// A routine that uses ebp as more than a base, names edx or calls stays as it was.
TEST(MoveBlockBase, LeavesARoutineThatUsesEbpOtherwiseOrNamesEdx)
{
    const struct
    {
        const char* what;
        std::vector<BYTE> code;
    } cases[] = {
        {"push and pop of ebp", Assemble("push ebp; movaps xmm0,a; pop ebp;")},
        {"ebp written", Assemble("mov ebp,eax; movaps xmm0,a;")},
        {"ebp as an index", {0x0F, 0x28, 0x04, 0x2D, 0x40, 0x10, 0x00, 0x00}},
        {"edx written", Assemble("mov edx,eax; movaps xmm0,a;")},
        {"edx as a base", {0x0F, 0x28, 0x82, 0x40, 0x10, 0x00, 0x00}},
        {"edx from movd", Join({{0x66, 0x0F, 0x7E, 0xC2}, Assemble("movaps xmm0,a;")})},
        {"a call", Join({Assemble("movaps xmm0,a;"), {0xFF, 0xD6}})},
        {"an unknown instruction", Join({Assemble("movaps xmm0,a;"), {0x0F, 0x0B}})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> code = c.code;
        EXPECT_FALSE(MoveBlockBase(code.data(), int(code.size()), 2));
        EXPECT_EQ(Hex(code.data(), int(code.size())), Hex(c.code.data(), int(c.code.size())));
    }
}

// An instruction that reads or writes edx without naming it keeps the routine on ebp: moved, the
// routine would reach its block through what the instruction left in edx. The other passes
// still read such a routine.
TEST(MoveBlockBase, LeavesARoutineThatUsesEdxWithoutNamingIt)
{
    const struct
    {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"cdq", {0x99}},
        {"mul ebx", {0xF7, 0xE3}},
        {"imul ebx", {0xF7, 0xEB}},
        {"div ebx", {0xF7, 0xF3}},
        {"idiv dword ptr[ebp+16]", {0xF7, 0xBD, 0x10, 0x00, 0x00, 0x00}},
        {"rdtsc", {0x0F, 0x31}},
        {"cpuid", {0x0F, 0xA2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> code =
            Join({Assemble("movaps a,xmm0;"), Assemble("movaps xmm0,a;"), c.bytes, Assemble("movaps b,xmm0;")});
        std::vector<BYTE> moved = code;
        EXPECT_FALSE(MoveBlockBase(moved.data(), int(moved.size()), 2));
        EXPECT_EQ(Hex(moved.data(), int(moved.size())), Hex(code.data(), int(code.size())));
        // Moved onto ebx it may be, where the instruction leaves ebx alone.
        const bool touchesEbx = c.bytes[0] == 0x0F && c.bytes[1] == 0xA2;
        const bool namesEbx = c.bytes.size() == 2 && c.bytes[0] == 0xF7 && (c.bytes[1] & 7) == 3;
        EXPECT_EQ(MoveBlockBase(moved.data(), int(moved.size()), 3), !touchesEbx && !namesEbx);

        std::vector<BYTE> dropped = code;
        EXPECT_EQ(DropReloads(dropped.data(), int(dropped.size())), int(code.size()) - 7) << "the reload goes";
    }
}

// A routine may run on one block for every sample of a frame before the next block's only where
// nothing but its block is written and nothing that others write from sample to sample (the range
// given: here 0x2000 to 0x3000) is reached: reads through another register (a table) and of
// addresses outside the range are its own business.
TEST(KeepsToItsBlock, OnlyARoutineThatWritesItsBlockAndReachesNothingOthersWrite)
{
    // movaps xmm0,a; mov eax,[ebp+0x1050]
    const std::vector<BYTE> start = Join({Assemble("movaps xmm0,a;"), {0x8B, 0x85, 0x50, 0x10, 0x00, 0x00}});
    const struct
    {
        const char* what;
        std::vector<BYTE> bytes;
        bool keeps;
    } cases[] = {
        {"slots of its block and a table through eax",
         Join({Assemble("movaps b,xmm0;"), {0x0F, 0x5A, 0x08}}), true},  // cvtps2pd xmm1,[eax]
        {"a read of an address outside the range", {0x0F, 0x58, 0x05, 0x00, 0x80, 0x00, 0x00}, true},
        {"a read of an address in the range", {0x0F, 0x58, 0x05, 0x10, 0x20, 0x00, 0x00}, false},
        {"an address in the range as an immediate", {0xB8, 0x40, 0x20, 0x00, 0x00}, false},
        {"a store to an address outside the range", {0x0F, 0x29, 0x05, 0x00, 0x80, 0x00, 0x00}, false},
        {"a store through eax", {0x0F, 0x29, 0x00}, false},
        {"ebp as an index", {0x0F, 0x28, 0x04, 0x2D, 0x40, 0x10, 0x00, 0x00}, false},
        {"ebx written", Assemble("dec ebx;"), false},
        {"ecx written", {0x8B, 0xC8}, false},  // mov ecx,eax
        {"esp read", {0x8B, 0x04, 0x24}, false},  // mov eax,[esp]
        {"push and pop", Assemble("push eax; pop eax;"), false},
        {"a call", {0xFF, 0xD6}, false},
        {"an unknown instruction", {0x0F, 0x0B}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> code = Join({start, c.bytes, Assemble("movaps c,xmm0;")});
        EXPECT_EQ(KeepsToItsBlock(code.data(), int(code.size()), 0x2000, 0x3000), c.keeps) << Hex(code.data(), int(code.size()));
    }
    const std::vector<BYTE> leaves = Join({start, Assemble("cmp eax,0; jnz 100;")});
    EXPECT_FALSE(KeepsToItsBlock(leaves.data(), int(leaves.size()), 0x2000, 0x3000)) << "a jump that leaves it";
}

// A sample's routine before the next sample's on the same block: a store goes only where nothing
// can read what it wrote before the next sample's routine writes all of it again.
TEST(DropStoresNextOverwrites, DropsAStoreOnlyWhereTheNextSampleWritesTheSlotAgainUnread)
{
    const struct
    {
        const char* what;
        const char* routine;
        const char* next;
        std::set<int> between;
        const char* after;  // null: unchanged
    } cases[] = {
        {"a slot the next sample stores first", "movaps a,xmm0; movaps b,xmm1;", "movaps xmm2,b; movaps a,xmm3;", {},
         "movaps b,xmm1;"},
        {"a store that a jump steps over", "cmp eax,0; jz 7; movaps a,xmm0; addps xmm1,b;", "movaps a,xmm3;", {},
         "cmp eax,0; jz 0; addps xmm1,b;"},
        {"a slot read later in the routine", "movaps a,xmm0; addps xmm1,a;", "movaps a,xmm3;", {}, nullptr},
        {"a slot the next sample reads first", "movaps a,xmm0;", "addps xmm1,a; movaps a,xmm3;", {}, nullptr},
        {"a lane of the slot read first", "movaps a,xmm0;", "addps xmm1,a8; movaps a,xmm3;", {}, nullptr},
        {"a slot the next sample may not store", "movaps a,xmm0;", "cmp eax,0; jz 7; movaps a,xmm3;", {}, nullptr},
        {"a slot the next sample never stores", "movaps a,xmm0;", "movaps b,xmm3;", {}, nullptr},
        {"a slot read between the samples", "movaps a,xmm0;", "movaps a,xmm3;", {0x1040}, nullptr},
        {"a routine that jumps back", "movaps a,xmm0; dec ebx; jnz -9;", "movaps a,xmm3;", {}, nullptr},
        {"a routine that calls", "movaps a,xmm0; call esi;", "movaps a,xmm3;", {}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> code = Assemble(c.routine);
        const std::vector<BYTE> next = Assemble(c.next);
        const std::vector<BYTE> after = Assemble(c.after ? c.after : c.routine);
        const int n = DropStoresNextOverwrites(code.data(), int(code.size()), next.data(), int(next.size()), c.between);
        EXPECT_EQ(Hex(code.data(), n), Hex(after.data(), int(after.size())));
    }
}

namespace
{

// A voice's sample in three parts: what it does first (here the table pick: it reads p and f,
// which the lead stored on the sample before), the lead (an oscillator's phase steps on by inc
// and hands p and f on; pout is its phase output, which nothing in the frame reads) and the rest,
// which sums into acc.
NameTable LeadSlots()
{
    return NameTable{{"ph", 0x1040}, {"inc", 0x1050}, {"k", 0x1060},   {"p", 0x1070},
                     {"f", 0x1080},  {"q", 0x1090},   {"acc", 0x10A0}, {"pout", 0x10C0}};
}

std::vector<BYTE> AssembleLead(const std::string& text)
{
    NameTable t = LeadSlots();
    std::vector<BYTE> code(1024, 0xCC);
    int n = 0;
    EXPECT_TRUE(CAssembler::Assemble(text.c_str(), &t.names, &t.offsets, code.data(), &n, int(code.size()))) << text;
    code.resize(size_t(n));
    // Every instruction of the text, each ending in ";", is there.
    EXPECT_GE(n, int(std::count(text.begin(), text.end(), ';'))) << text;
    return code;
}

// The table pick reads lane 1 of p alone as well.
const char kFirst[] = "movaps xmm3,f; movaps xmm4,p; mulps xmm4,xmm3; mov eax,p[1];";
const char kLead[] = "movaps xmm1,ph; addps xmm1,inc; movaps ph,xmm1; movaps pout,xmm1; movaps xmm2,xmm1;"
                     "mulps xmm2,k; movaps p,xmm2; movaps f,xmm1;";
const char kRest[] = "movaps xmm1,q; movaps xmm2,xmm4; mulps xmm2,xmm1; addps xmm2,acc; movaps acc,xmm2;";

struct LeadFrame
{
    std::string control, steady;  // the first sample's body, the others'
    bool dropPout = false;        // the first three samples leave out the store of pout
    std::string lead = kLead;
    int handOver = 0;  // bytes the first sample saves where the second lead takes the phase from a register
};

std::vector<BYTE> WithoutPout(const std::string& text)
{
    std::string t = text;
    const size_t at = t.find("movaps pout,xmm");
    if (at != std::string::npos) t.erase(at, t.find(';', at) + 1 - at);
    return AssembleLead(t);
}

void Bodies(const LeadFrame& frame, std::vector<BYTE> bodies[4])
{
    for (int s = 0; s < 4; s++)
    {
        const std::string& text = s == 0 ? frame.control : frame.steady;
        bodies[s] = frame.dropPout && s < 3 ? WithoutPout(text) : AssembleLead(text);
    }
}

struct alignas(16) LeadBlock
{
    float f[0x1100 / 4];
};
alignas(16) float g_leadRoom[3 * kLeadSlots][4];

// Runs three frames of the four bodies on a block and returns the block's slots after each frame.
std::vector<float> RunFrames(const std::vector<BYTE> bodies[4])
{
    std::vector<BYTE> code = {0x55, 0x8B, 0xEF};  // push ebp; mov ebp,edi
    for (int s = 0; s < 4; s++) code.insert(code.end(), bodies[s].begin(), bodies[s].end());
    code.insert(code.end(), {0x5D, 0xC3});
    kv::ExecBuffer routine(2048);
    EXPECT_TRUE(routine.IsValid());
    std::memcpy(routine.Data(), code.data(), code.size());
    static LeadBlock block;
    std::memset(&block, 0, sizeof block);
    const float ph[4] = {0.1f, 0.2f, 0.3f, 0.4f}, inc[4] = {0.01f, 0.02f, 0.03f, 0.07f}, k[4] = {3, 5, 7, 11},
                p[4] = {0.5f, 1, 2, 3}, f[4] = {0.25f, 0.5f, 0.75f, 1}, q[4] = {1.5f, -2, 0.5f, 4};
    for (auto [at, v] : {std::pair{0x1040, ph}, {0x1050, inc}, {0x1060, k}, {0x1070, p}, {0x1080, f}, {0x1090, q}})
        std::memcpy(&block.f[at / 4], v, 16);
    std::vector<float> seen;
    for (int frame = 0; frame < 3; frame++)
    {
        kv::CallCompiledRoutine(routine.Data(), &block, 0);
        seen.insert(seen.end(), &block.f[0x1040 / 4], &block.f[0x10D0 / 4]);
    }
    return seen;
}

}  // namespace

// The lead of a frame of four samples moves up a sample, handing p and f on through the room:
// every slot of the block holds, bit for bit, what it holds without the move, frame after frame,
// where every sample's body is the same, where the first sample's (the control-rate one) sets the
// phase's step before its lead, and where the first three samples leave out a store of the lead
// that the next sample makes again unread (the last one's stays).
TEST(RunLeadsAhead, AFrameRunsAsBeforeWithTheLeadASampleAhead)
{
#if defined(__i386__)
    const std::string plain = std::string(kFirst) + kLead + kRest;
    // A lead that loads the phase into a register it leaves alone after the phase's store: the
    // second lead of the first sample takes the phase from a copy of the stored register.
    const std::string handing = "movaps xmm1,ph; movaps xmm0,inc; addps xmm0,xmm1; movaps ph,xmm0; movaps pout,xmm0;"
                                "movaps xmm2,xmm0; mulps xmm2,k; movaps p,xmm2; movaps f,xmm0;";
    const std::string handed = std::string(kFirst) + handing + kRest + "movaps xmm0,xmm2;";
    const LeadFrame frames[] = {
        {plain, plain},
        {std::string("movaps xmm6,k; mulps xmm6,q; movaps inc,xmm6;") + plain, plain},
        {plain, plain, true},
        {handed, handed, false, handing, 4},
        {handed, handed, true, handing, 4},
    };
    for (const LeadFrame& frame : frames)
    {
        SCOPED_TRACE(frame.lead.substr(0, 20) + (frame.dropPout ? ", pout dropped" : ""));
        std::vector<BYTE> before[4], after[4];
        Bodies(frame, before);
        Bodies(frame, after);
        ASSERT_TRUE(RunLeadsAhead(after, uint32_t(reinterpret_cast<uintptr_t>(g_leadRoom)), {}));
        // The first sample runs both its lead and the next one's; the last runs none.
        const int lead = int(AssembleLead(frame.lead).size()), dropped = frame.dropPout ? 7 : 0;
        EXPECT_EQ(after[0].size(), before[0].size() + size_t(lead - dropped - frame.handOver));
        EXPECT_EQ(after[3].size() + size_t(lead), before[3].size());
        const std::vector<float> want = RunFrames(before);
        EXPECT_GT(want.back(), 0.0f);
        EXPECT_EQ(RunFrames(after), want);
    }
#else
    GTEST_SKIP() << "generated code runs on x86-32 only";
#endif
}

// Where moving the lead could change what a sample computes, or the pass cannot tell, the bodies
// stay as they are.
TEST(RunLeadsAhead, LeavesTheBodiesWhereTheLeadMayNotMove)
{
    const std::string lead = kLead;
    const int leadBytes = int(AssembleLead(kLead).size());
    const std::vector<BYTE> none;
    // movups xmm5,[ebp+0x1078]: the upper half of p and the lower half of f
    const std::vector<BYTE> straddling = {0x0F, 0x10, 0xAD, 0x78, 0x10, 0x00, 0x00};
    const struct
    {
        const char* what;
        std::string first;
        std::vector<BYTE> firstBytes;  // after first
        std::string lead, rest;
        std::set<int> between;
    } cases[] = {
        {"the rest reads the phase", kFirst, none, lead, std::string(kRest) + "addps xmm2,ph;", {}},
        {"the rest reads what the lead hands on", kFirst, none, lead, std::string(kRest) + "addps xmm2,p;", {}},
        {"the rest writes the phase's step", kFirst, none, lead, std::string(kRest) + "movaps inc,xmm2;", {}},
        {"a later sample's first part writes what the lead writes", std::string(kFirst) + "movaps pout,xmm4;", none,
         lead, kRest, {}},
        {"a later sample's first part writes what the lead reads", std::string(kFirst) + "movaps k,xmm4;", none, lead,
         kRest, {}},
        {"the first part reads across two handed slots", kFirst, straddling, lead, kRest, {}},
        {"a jump steps over the lead", std::string(kFirst) + "cmp eax,0; jz " + std::to_string(leadBytes) + ";", none,
         lead, kRest, {}},
        {"the rest reads a register the lead leaves", kFirst, none, lead, std::string("addps xmm4,xmm2;") + kRest, {}},
        {"the rest never writes a register the lead leaves", kFirst, none, lead, "movaps acc,xmm4;", {}},
        {"the lead reads what it hands on", kFirst, none,
         std::string("movaps xmm1,ph; addps xmm1,p;") + lead.substr(lead.find(';') + 1), kRest, {}},
        {"nothing before the lead reads what it stores", "movaps xmm4,q;", none, lead, kRest, {}},
        {"the code between the samples reads what the lead writes", kFirst, none, lead, kRest, {0x1040}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> body = Join({AssembleLead(c.first), c.firstBytes, AssembleLead(c.lead + c.rest)});
        std::vector<BYTE> bodies[4] = {body, body, body, body};
        EXPECT_FALSE(RunLeadsAhead(bodies, 0x5000, c.between));
        for (const auto& b : bodies) EXPECT_EQ(Hex(b.data(), int(b.size())), Hex(body.data(), int(body.size())));
    }
}
