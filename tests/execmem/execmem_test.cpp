// Executable buffers, the bounded writer and the call into a compiled routine.
#include "platform/win/execmem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct alignas(16) Block
{
    float f[64];
};

// push ebp; mov ebp,edi; movaps xmm0,[ebp+0]; addps xmm0,[ebp+16]; movaps [ebp+32],xmm0;
// mov [ebp+48],ecx; mov ebx,0; mov esi,0; mov ecx,0; pop ebp; ret
// The routine clobbers ebx, esi and ecx on purpose: the call must restore them.
const std::vector<uint8_t> kAddSlots = {
    0x55, 0x8B, 0xEF,
    0x0F, 0x28, 0x85, 0x00, 0x00, 0x00, 0x00,
    0x0F, 0x58, 0x85, 0x10, 0x00, 0x00, 0x00,
    0x0F, 0x29, 0x85, 0x20, 0x00, 0x00, 0x00,
    0x89, 0x8D, 0x30, 0x00, 0x00, 0x00,
    0xBB, 0x00, 0x00, 0x00, 0x00,
    0xBE, 0x00, 0x00, 0x00, 0x00,
    0xB9, 0x00, 0x00, 0x00, 0x00,
    0x5D, 0xC3,
};

TEST(ExecBuffer, StartsWithSingleReturnAndCallsSafely)
{
    for (int size : {kv::kRoutineBufferSize, kv::kSectionBufferSize})
    {
        kv::ExecBuffer buffer(size);
        ASSERT_TRUE(buffer.IsValid());
        EXPECT_EQ(buffer.Size(), size);
        EXPECT_EQ(buffer.Data()[0], kv::kRetOpcode);
        Block block{};
        kv::CallCompiledRoutine(buffer.Data(), &block, 7);
    }
}

TEST(ExecBuffer, RejectsNonPositiveSize)
{
    kv::ExecBuffer buffer(0);
    EXPECT_FALSE(buffer.IsValid());
}

TEST(CallCompiledRoutine, AddsTwoSlotsAndPassesCounter)
{
    kv::ExecBuffer buffer(kv::kRoutineBufferSize);
    int pos = 0;
    kv::CodeWriter writer(buffer.Data(), buffer.Size(), &pos);
    ASSERT_TRUE(writer.Write(kAddSlots.data(), int(kAddSlots.size())));

    Block block{};
    for (int i = 0; i < 4; i++)
    {
        block.f[i] = float(i + 1);
        block.f[4 + i] = 10.0f * float(i + 1);
    }
    volatile int localsSurvive = 12345;
    kv::CallCompiledRoutine(buffer.Data(), &block, -42);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(block.f[8 + i], 11.0f * float(i + 1)) << "lane " << i;
    int32_t counter;
    std::memcpy(&counter, &block.f[12], 4);
    EXPECT_EQ(counter, -42);
    EXPECT_EQ(localsSurvive, 12345);
}

TEST(CallCompiledRoutine, RunsRepeatedlyFromALoop)
{
    kv::ExecBuffer buffer(kv::kRoutineBufferSize);
    std::memcpy(buffer.Data(), kAddSlots.data(), kAddSlots.size());
    Block block{};
    block.f[0] = 1.0f;
    block.f[4] = 0.5f;
    int last = 0;
    for (int i = 0; i < 1000; i++)
    {
        kv::CallCompiledRoutine(buffer.Data(), &block, i);
        std::memcpy(&last, &block.f[12], 4);
        ASSERT_EQ(last, i);
    }
    EXPECT_FLOAT_EQ(block.f[8], 1.5f);
}

TEST(CodeWriter, WritesWholeOrRefusesAndStaysRefused)
{
    uint8_t buf[8] = {0xC3, 0, 0, 0, 0, 0, 0, 0xEE};
    int pos = 0;
    kv::CodeWriter w(buf, 7, &pos);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(w.Write(five, 5));
    EXPECT_EQ(pos, 5);
    EXPECT_FALSE(w.Write(five, 3)); // 8 > 7: refused whole
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(buf[5], 0);
    EXPECT_TRUE(w.Overflowed());
    EXPECT_FALSE(w.Write(five, 1)); // would fit, but the routine is already incomplete
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(buf[7], 0xEE);
}

TEST(CodeWriter, RejectsBadPositionsAndNullBuffer)
{
    uint8_t buf[4] = {};
    const uint8_t one[1] = {9};
    int negative = -1;
    EXPECT_FALSE(kv::CodeWriter(buf, 4, &negative).Write(one, 1));
    int past = 5;
    EXPECT_FALSE(kv::CodeWriter(buf, 4, &past).Write(one, 1));
    int zero = 0;
    EXPECT_FALSE(kv::CodeWriter(nullptr, 4, &zero).Write(one, 1));
    EXPECT_TRUE(kv::CodeWriter(buf, 4, &zero).Write(one, 0));
}

TEST(ExecBuffer, PlaceReturnMakesTheRoutineEmptyAgain)
{
    kv::ExecBuffer buffer(kv::kRoutineBufferSize);
    std::memcpy(buffer.Data(), kAddSlots.data(), kAddSlots.size());
    buffer.PlaceReturn();
    Block block{};
    block.f[0] = 1.0f;
    kv::CallCompiledRoutine(buffer.Data(), &block, 0);
    EXPECT_EQ(block.f[8], 0.0f);
}

// The caller's floating-point state, as a host may leave it.
struct FloatState
{
    uint16_t x87;
    uint32_t mxcsr;
};

FloatState ReadState()
{
    FloatState s{};
    __asm__ __volatile__("fnstcw %0\n\tstmxcsr %1" : "=m"(s.x87), "=m"(s.mxcsr));
    return s;
}

void LoadState(const FloatState& s)
{
    __asm__ __volatile__("fclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(s.x87), "m"(s.mxcsr));
}

uint16_t X87StatusWord()
{
    uint16_t sw = 0;
    __asm__ __volatile__("fnstsw %0" : "=m"(sw));
    return sw;
}

// push ebp; mov ebp,edi; fnstcw [ebp+0]; stmxcsr [ebp+4]; then a division by zero on each unit:
// fld1; fldz; fdivp; fstp [ebp+8]; xorps xmm1,xmm1; movaps xmm0,[ebp+16]; divps xmm0,xmm1;
// movaps [ebp+16],xmm0; pop ebp; ret
const std::vector<uint8_t> kReadsItsState = {
    0x55, 0x8B, 0xEF,
    0xD9, 0x7D, 0x00,
    0x0F, 0xAE, 0x5D, 0x04,
    0xD9, 0xE8, 0xD9, 0xEE, 0xDE, 0xF9, 0xD9, 0x5D, 0x08,
    0x0F, 0x57, 0xC9,
    0x0F, 0x28, 0x45, 0x10,
    0x0F, 0x5E, 0xC1,
    0x0F, 0x29, 0x45, 0x10,
    0x5D, 0xC3,
};

// Whatever the caller's precision, rounding, masks or flush-to-zero, a routine runs with 53-bit
// x87 precision, rounding to nearest and every exception masked, and the caller gets its own
// state back: its control words, and no flag of the division by zero the routine made (an x87
// flag left pending under a control word that unmasks it would trap at the caller's next x87
// instruction). So also within a scope that holds the code's state (a block loop), and within one
// whose state something changed since (a host's callback run from within a block): the inner
// scope loads the code's state again, the outer gives the caller's back.
TEST(CallCompiledRoutine, RunsUnderItsOwnFloatStateAndGivesTheCallersBack)
{
    const FloatState hosts[] = {
        {0x037F, 0x1F80}, // 64-bit precision, the default here
        {0x007F, 0x1F80}, // 24-bit precision
        {0x0F7F, 0x7F80}, // towards zero on both units
        {0x0B7F, 0x9FC0}, // upwards; flush to zero and denormals as zero
        {0x037B, 0x1D80}, // division by zero unmasked on both units
    };
    kv::ExecBuffer buffer(kv::kRoutineBufferSize);
    std::memcpy(buffer.Data(), kReadsItsState.data(), kReadsItsState.size());
    const FloatState original = ReadState();
    for (const FloatState& host : hosts)
    {
        SCOPED_TRACE(host.x87);
        for (const char* scope : {"alone", "held", "nested, changed between"})
        {
            SCOPED_TRACE(scope);
            Block block{};
            block.f[4] = 1.0f;
            LoadState(host);
            if (scope[0] == 'h')
            {
                kv::CodeFloatEnvironment environment;
                kv::CallCompiledRoutine(environment, buffer.Data(), &block, 0);
            }
            else if (scope[0] == 'n')
            {
                kv::CodeFloatEnvironment outer;
                LoadState({0x0F7B, 0x7D80}); // towards zero, division by zero unmasked
                kv::CallCompiledRoutine(buffer.Data(), &block, 0);
            }
            else
            {
                kv::CallCompiledRoutine(buffer.Data(), &block, 0);
            }
            const FloatState after = ReadState();
            const uint16_t status = X87StatusWord();
            volatile long double x = 3.0L;
            x = x * x; // traps here if a flag were left pending
            LoadState(original);
            uint16_t inside;
            uint32_t insideMxcsr;
            std::memcpy(&inside, &block.f[0], 2);
            std::memcpy(&insideMxcsr, &block.f[1], 4);
            EXPECT_EQ(inside, kv::CodeFloatEnvironment::kX87ControlWord);
            EXPECT_EQ(insideMxcsr, kv::CodeFloatEnvironment::kMxcsr);
            EXPECT_TRUE(std::isinf(block.f[2]) && std::isinf(block.f[4]));
            EXPECT_EQ(after.x87, host.x87);
            EXPECT_EQ(after.mxcsr, host.mxcsr);
            EXPECT_EQ(status & 0x3F, 0) << "x87 exception flags";
            EXPECT_EQ(x, 9.0L);
        }
    }
}

} // namespace

namespace
{
// The x87 environment as fnstenv stores it: [0] control, [1] status, [2] tags.
void X87Environment(uint32_t env[7])
{
    __asm__ __volatile__("fnstenv %0\n\tfldcw %0" : "=m"(*reinterpret_cast<uint32_t(*)[7]>(env)) : : "memory");
}
} // namespace

// Code that leaves values on the x87 stack (a push without its pop, a push turned round by
// fincstp so that the stack top is where it was, eight pushes) gives the caller its empty stack
// back, its stack top and status as they were: the caller's next pushes meet no full register.
// So also where the code raises a flag or uses no x87 instruction at all, and for a caller whose
// status already holds a flag (a division by zero under its masks): that flag stays raised.
TEST(CallCompiledRoutine, GivesTheCallerAnEmptyX87StackWhateverTheCodeLeft)
{
    const struct
    {
        const char* what;
        std::vector<uint8_t> code;
    } cases[] = {
        {"one push", {0xD9, 0xE8, 0xC3}},                                  // fld1; ret
        {"a push turned round", {0xD9, 0xE8, 0xD9, 0xF7, 0xC3}},           // fld1; fincstp; ret
        {"eight pushes", {0xD9, 0xE8, 0xD9, 0xE8, 0xD9, 0xE8, 0xD9, 0xE8, // fld1 x 8; ret
                          0xD9, 0xE8, 0xD9, 0xE8, 0xD9, 0xE8, 0xD9, 0xE8, 0xC3}},
        {"balanced", {0xD9, 0xE8, 0xDD, 0xD8, 0xC3}},                      // fld1; fstp st0; ret
        {"a flag raised", {0xD9, 0xEE, 0xD9, 0xEE, 0xDE, 0xF9, 0xDD, 0xD8, 0xC3}}, // fldz; fldz; fdivp; fstp st0
        {"no x87 instruction", {0xC3}},
    };
    kv::ExecBuffer buffer(kv::kRoutineBufferSize);
    for (const bool callerFlag : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(callerFlag ? "the caller's division by zero raised" : "no flag raised");
            std::memcpy(buffer.Data(), c.code.data(), c.code.size());
            Block block{};
            __asm__ __volatile__("fninit");
            if (callerFlag)
                __asm__ __volatile__("fld1\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" : : : "memory");
            uint32_t before[7], after[7];
            X87Environment(before);
            if (callerFlag && !(before[1] & 0x04))
                continue; // an emulator that keeps no x87 flags (valgrind): nothing to keep
            kv::CallCompiledRoutine(buffer.Data(), &block, 0);
            X87Environment(after);
            EXPECT_EQ(after[2] & 0xFFFF, 0xFFFFu) << "tags: every register empty";
            EXPECT_EQ(after[1] & 0xFFFF, before[1] & 0xFFFF) << "status word, stack top included";
            EXPECT_EQ(after[0] & 0xFFFF, before[0] & 0xFFFF) << "control word";
            volatile long double x = 2.0L;
            x = x * x;
            EXPECT_EQ(x, 4.0L);
            uint16_t status = 0;
            __asm__ __volatile__("fnstsw %0" : "=m"(status));
            EXPECT_EQ(status & 0x41, 0) << "no stack fault on the caller's push";
        }
    __asm__ __volatile__("fninit");
}

// What a design gets from a Code component whose text leaves values on the x87 stack (a push
// without its pop): a host block is one outermost float scope (the plug-in's process call holds
// it), and the scopes inside it (the engine's frame loop, each routine's call) leave the x87 stack
// as the code left it, so the pushes stay for the routines and frames after them in the block.
// After eight, the stack is full: on a processor that keeps stack faults the next load finds its
// register in use and gives NaN (the real indefinite), with the stack fault and invalid flags
// raised under the scope's masks, until the block ends. The outermost scope's end empties the stack
// and gives the caller its status and control words back, so the next block starts empty.
TEST(CallCompiledRoutine, PushesLeftInsideABlockStayUntilItsOutermostScopeEnds)
{
    kv::ExecBuffer pushOne(kv::kRoutineBufferSize), storeTop(kv::kRoutineBufferSize);
    const uint8_t push[] = {0xD9, 0xE8, 0xC3};  // fld1; ret
    const uint8_t store[] = {0xD9, 0x17, 0xC3}; // fst dword [edi]; ret
    std::memcpy(pushOne.Data(), push, sizeof push);
    std::memcpy(storeTop.Data(), store, sizeof store);
    auto used = [](const uint32_t env[7]) {
        int n = 0;
        for (int r = 0; r < 8; ++r)
            n += ((env[2] >> (2 * r)) & 3) != 3;
        return n;
    };
    __asm__ __volatile__("fninit");
    uint32_t before[7], inside[7], after[7];
    X87Environment(before);
    Block block{};
    {
        kv::CodeFloatEnvironment hostBlock;
        for (int frame = 1; frame <= 8; ++frame)
        {
            kv::CodeFloatEnvironment frames; // the engine's frame loop, nested
            kv::CallCompiledRoutine(pushOne.Data(), &block, frame);
            X87Environment(inside);
            EXPECT_EQ(used(inside), frame) << "the pushes of the frames before stay";
        }
        kv::CallCompiledRoutine(pushOne.Data(), &block, 9); // the ninth: the stack is full
        X87Environment(inside);
        kv::CallCompiledRoutine(storeTop.Data(), &block, 10);
        if (inside[1] & 0x40)
        {
            EXPECT_TRUE(std::isnan(block.f[0])) << "a load into a full stack gives NaN";
            EXPECT_EQ(inside[1] & 0x41, 0x41u) << "stack fault and invalid raised";
        }
        // else an emulator that keeps no stack faults (qemu's x87, valgrind's): the load wrapped
        EXPECT_EQ(used(inside), 8);
    }
    X87Environment(after);
    EXPECT_EQ(after[2] & 0xFFFF, 0xFFFFu) << "the block's end empties the stack";
    EXPECT_EQ(after[1] & 0xFFFF, before[1] & 0xFFFF) << "status word, flags and stack top as the caller had them";
    EXPECT_EQ(after[0] & 0xFFFF, before[0] & 0xFFFF) << "control word";
    __asm__ __volatile__("fninit");
}
