// What the passes keep while they cost less: within a RoutineDecodeScope the same bytes are
// decoded once, a routine a pass rewrote is not decoded again, and every pass gives what it gives
// outside any scope; the steady regions' look-up of the slots they reach holds at the edges of a
// slot's 16 bytes.
#include "codegen/RoutinePass.h"

#include "codegen/AssCode.h"

#include "tests/codegen_asm/asm_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// The routine of an engine text, its slots a to e at 0x1040 on, 16 bytes apart, as a section's
// body is: without a return.
std::vector<BYTE> Routine(const char* text)
{
    bool ok = false;
    std::unique_ptr<CCompiledCode> c(CompileEngineText(text, nullptr, 0, &ok));
    EXPECT_TRUE(ok) << text;
    const char* const names[] = {"a", "b", "c", "d", "e"};
    for (int k = 0; k < 5; k++)
        if (c->FindVar(names[k]))
            c->BindVar(names[k], 0x1040 + 16 * k);
    return std::vector<BYTE>(c->GetBuffer(1), c->GetBuffer(1) + c->GetLength(1));
}

// What the passes make of body as a section routine's forms are made from it: for each form the
// steady, control-rate and reload passes in turn (each on what the one before left), then what
// the four frames' routines ask of a form (whether it keeps to its block, the stores its next
// sample overwrites, the block moved to edx). Every byte and answer, in order.
std::string Forms(const std::vector<BYTE>& body)
{
    std::string out;
    for (bool steady : {false, true})
        for (bool control : {true, false})
        {
            std::vector<BYTE> code = body;
            std::set<int> stored;
            int n = SettleSteadyRegions(code.data(), int(code.size()), steady, control, &stored);
            n = SettleControlRateTests(code.data(), n, control);
            n = DropReloads(code.data(), n, {0x1050});
            n = DropReloads(code.data(), n);
            code.resize(size_t(n));
            out += Hex(code.data(), n) + " |";
            for (int slot : stored)
                out += " " + std::to_string(slot);
            out += KeepsToItsBlock(code.data(), n, 0x1000, 0x1040) ? " | keeps |" : " | reaches |";
            const std::vector<BYTE> next = code;
            std::vector<BYTE> first = code;
            const int m = DropStoresNextOverwrites(first.data(), n, next.data(), n, {});
            out += " " + Hex(first.data(), m) + " |";
            out += MoveBlockBase(code.data(), n, 2) ? " " + Hex(code.data(), n) : " stays";
            out += "\n";
        }
    return out;
}

// clang-format off
const char* const kBodies[] = {
    // regions, a control-rate test skipping one, reloads on either side of the markers
    "steady; movaps xmm0,a; mulps xmm0,b; movaps c,xmm0; endsteady; movaps xmm0,c; addps xmm0,d; movaps e,xmm0;"
    "test ecx,3; jnz end; steady; movaps xmm1,e; movaps b,xmm1; endsteady; end: movaps xmm2,b; movaps a,xmm2;",
    // a jump over dropped markers onto a dropped reload, and one back over them
    "top: cmp eax,0; jz in; steady; movaps xmm0,a; movaps c,xmm0; endsteady; movaps d,xmm3; in: movaps xmm3,d;"
    "otherlanes; movaps xmm4,e; movaps b,xmm4; endotherlanes; lanezero; movaps b,xmm3; endlanezero; dec ebx; jnz top;",
    // a long stretch that a control-rate test skips, and a region a jump leaves
    "test ecx,3; jnz far; movaps xmm0,a; addps xmm0,b; mulps xmm0,c; movaps d,xmm0; movaps xmm1,d; addps xmm1,e;"
    "movaps a,xmm1; movaps xmm2,a; mulps xmm2,b; movaps c,xmm2; movaps xmm3,c; addps xmm3,d; movaps e,xmm3;"
    "movaps xmm4,e; mulps xmm4,a; movaps b,xmm4; far: steady; movaps xmm5,b; cmp eax,15; jz out; movaps c,xmm5;"
    "endsteady; movaps xmm6,c; out: movaps d,xmm6;",
    // a region the steady forms leave out, whose store what stays reads
    "steady; movaps xmm0,a; mulps xmm0,b; movaps c,xmm0; endsteady; movaps xmm1,c; movaps d,xmm1; movaps xmm1,d;",
    // the block reached through an index, and a call: the passes leave much of it
    "steady; movaps xmm0,a; movaps c,xmm0; endsteady; movaps xmm1,a[eax]; movaps c,xmm1; movaps xmm1,c; call esi;",
    // plain slot arithmetic that keeps to its block, stores its next sample makes again
    "movaps xmm0,a; addps xmm0,b; movaps c,xmm0; movaps xmm1,c; mulps xmm1,d; movaps e,xmm1; movaps a,xmm1;",
};
// clang-format on

TEST(RoutineDecodeScope, PassesGiveWhatTheyGiveOutsideAnyScope)
{
    for (const char* text : kBodies)
    {
        SCOPED_TRACE(text);
        const std::vector<BYTE> body = Routine(text);
        const std::string outside = Forms(body);
        RoutineDecodeScope scope;
        EXPECT_EQ(Forms(body), outside);
        EXPECT_EQ(Forms(body), outside) << "a second time, from what the scope keeps";
        EXPECT_GT(scope.Decodes(), 0);
    }
    // An instruction the passes do not know: every pass leaves the routine, inside a scope too.
    std::vector<BYTE> unknown = Routine("steady; movaps xmm0,a; movaps c,xmm0; endsteady;");
    unknown.insert(unknown.begin(), {0x0F, 0x0B});  // ud2
    const std::string outside = Forms(unknown);
    RoutineDecodeScope scope;
    EXPECT_EQ(Forms(unknown), outside);
    EXPECT_EQ(Forms(unknown), outside);
}

TEST(RoutineDecodeScope, DecodesTheSameBytesOnceAndBytesChangedInPlaceAfresh)
{
    const std::vector<BYTE> body = Routine("movaps a,xmm0; movaps xmm0,a; addps xmm0,b; movaps c,xmm0;");
    RoutineDecodeScope scope;
    std::vector<BYTE> code = body;
    EXPECT_TRUE(KeepsToItsBlock(code.data(), int(code.size()), 0x1000, 0x1040));
    std::vector<BYTE> copy = body;
    EXPECT_TRUE(MoveBlockBase(copy.data(), int(copy.size()), 2));
    EXPECT_EQ(scope.Decodes(), 1) << "a copy of bytes decoded before";
    // The reload goes; what the pass wrote is not decoded again.
    const int n = DropReloads(code.data(), int(code.size()));
    EXPECT_LT(n, int(body.size()));
    EXPECT_TRUE(KeepsToItsBlock(code.data(), n, 0x1000, 0x1040));
    EXPECT_EQ(DropReloads(code.data(), n), n);
    EXPECT_EQ(scope.Decodes(), 1) << "the routine DropReloads wrote";
    // The same place holding other bytes: decoded again, and answered for what it holds now.
    code[size_t(n - 1)] = 0x90;  // the return turned into a no-op
    code.push_back(0xFF);        // call esi
    code.push_back(0xD6);
    EXPECT_FALSE(KeepsToItsBlock(code.data(), n + 2, 0x1000, 0x1040));
    EXPECT_EQ(scope.Decodes(), 2);
    {
        RoutineDecodeScope inner;
        EXPECT_TRUE(KeepsToItsBlock(body.data(), int(body.size()), 0x1000, 0x1040));
        EXPECT_EQ(inner.Decodes(), 1) << "the inner scope serves";
    }
    EXPECT_TRUE(KeepsToItsBlock(body.data(), int(body.size()), 0x1000, 0x1040));
    EXPECT_EQ(scope.Decodes(), 2) << "the outer scope serves again after the inner one";
}

// A write outside a region keeps it where the write's 16 bytes meet a slot the region reaches;
// the slots a dropped region stores are named where what stays reaches their 16 bytes.
TEST(SettleSteadyRegions, TellsSlotsApartAtTheEdgesOfTheirSixteenBytes)
{
    const struct
    {
        const char* after;  // what follows the region "b into e"
        bool goes;
        std::set<int> stored;
    } cases[] = {
        {"mov a[0],eax;", true, {}},       // 16 bytes below b
        {"mov a[1],eax;", false, {}},      // 12 below
        {"mov a[3],eax;", false, {}},      // 4 below
        {"mov b[1],eax;", false, {}},      // 4 above
        {"mov b[3],eax;", false, {}},      // 12 above
        {"mov c[0],eax;", true, {}},       // 16 above
        {"mov eax,e[3];", true, {0x1080}}, // what stays reads the stored slot 12 above
        {"mov eax,d[1];", true, {0x1080}}, // 12 below it
        {"mov eax,d[0];", true, {}},       // 16 below it
        {"mov eax,a[0];", true, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.after);
        const std::string text = std::string("steady; movaps xmm0,b; movaps e,xmm0; endsteady; ") + c.after;
        std::vector<BYTE> code = Routine(text.c_str());
        std::set<int> stored;
        const int n = SettleSteadyRegions(code.data(), int(code.size()), true, true, &stored);
        const std::vector<BYTE> rest = Routine(c.after);
        EXPECT_EQ(n == int(rest.size()), c.goes);
        EXPECT_EQ(stored, c.stored);
    }
}

} // namespace
