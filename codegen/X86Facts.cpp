// The table of x86 facts: one row per instruction form that generated code may hold.
//
// Adding a form that an assembler writes: its row here (the tests then hold the assembler's bytes
// to it and to the system assembler), its line in the disassembler (Disasm.cpp).
#include "codegen/X86Facts.h"

#include "codegen/X86Encode.h"

namespace x86
{
namespace
{

enum class Shape : uint8_t
{
    kPlain,       // the opcode alone
    kOpReg,       // a register in the opcode's low three bits
    kOpRegImm32,  // the same, then imm32
    kEaxImm32,    // eax named by the opcode, then imm32
    kModRm,       // ModRM operand (SIB, displacement)
    kModRmImm8,
    kModRmImm32,
    kRel8,
    kRel32,
};

// What the ModRM fields name.
enum class Fields : uint8_t
{
    kOther,    // xmm or x87 registers, or a /digit and no general register
    kRegRm,    // both general registers
    kRegRm8,   // both the 8-bit registers (4 to 7 are ah, ch, dh, bh)
    kRm,       // rm a general register, reg a /digit
    kRm8,      // rm an 8-bit register, reg a /digit
    kRegOnly,  // reg a general register, rm an xmm register
    kRmOnly,   // rm a general register, reg an xmm register
};

// Which operand it writes.
enum class Dest : uint8_t { kNone, kReg, kRm, kOpReg, kAddress /* lea */ };

constexpr uint8_t EAXb = RegBit(EAX), ECXb = RegBit(ECX), EDXb = RegBit(EDX), EBXb = RegBit(EBX),
                  ESPb = RegBit(ESP);
// Digits whose memory operand is written: all, or none.
constexpr uint8_t W = 0xFF, R = 0x00;

struct Row
{
    uint8_t esc;          // 0: one-byte opcode; 0x0F; 0x66: 66 0F; 0xF3: F3 0F
    uint8_t first, last;  // the opcode byte after the escape
    int8_t digit;         // the ModRM /digit the row takes, -1 any
    int8_t mod;           // 3: register forms only, 0: memory forms only, -1 either
    Shape shape;
    Fields fields;
    Dest dest;
    uint8_t reads, writes;  // general registers used without being named
    FlagUse flags;
    uint8_t writeDigits;    // /digits whose memory operand is written
    Kind kind;
};

constexpr FlagUse N = FlagUse::kNone, Rd = FlagUse::kRead, S = FlagUse::kSet;
constexpr Kind O = Kind::kOrdinary;

// clang-format off
#define KV_ALU(base, f)                                                                    \
    {0, base + 0, base + 0, -1, -1, Shape::kModRm, Fields::kRegRm8, Dest::kRm, 0, 0, f, W, O},  \
    {0, base + 1, base + 1, -1, -1, Shape::kModRm, Fields::kRegRm, Dest::kRm, 0, 0, f, W, O},   \
    {0, base + 2, base + 2, -1, -1, Shape::kModRm, Fields::kRegRm8, Dest::kReg, 0, 0, f, R, O}, \
    {0, base + 3, base + 3, -1, -1, Shape::kModRm, Fields::kRegRm, Dest::kReg, 0, 0, f, R, O},  \
    {0, base + 5, base + 5, -1, -1, Shape::kEaxImm32, Fields::kOther, Dest::kOpReg, 0, 0, f, R, O}

// The first row that matches an instruction gives its facts.
// esc   opcodes        /d  mod shape                fields            dest           reads  writes        flags wr kind
constexpr Row kRows[] = {
    KV_ALU(0x00, S),  // add
    KV_ALU(0x08, S),  // or
    KV_ALU(0x10, Rd), // adc
    KV_ALU(0x18, Rd), // sbb
    KV_ALU(0x20, S),  // and
    KV_ALU(0x28, S),  // sub
    KV_ALU(0x30, S),  // xor
    {0, 0x38, 0x38, -1, -1, Shape::kModRm, Fields::kRegRm8, Dest::kNone, 0, 0, S, R, O},  // cmp
    {0, 0x39, 0x3B, -1, -1, Shape::kModRm, Fields::kRegRm, Dest::kNone, 0, 0, S, R, O},
    {0, 0x3D, 0x3D, -1, -1, Shape::kEaxImm32, Fields::kOther, Dest::kNone, 0, 0, S, R, O},
    {0, 0x40, 0x4F, -1, -1, Shape::kOpReg, Fields::kOther, Dest::kOpReg, 0, 0, N, R, O},    // inc, dec
    {0, 0x50, 0x57, -1, -1, Shape::kOpReg, Fields::kOther, Dest::kNone, ESPb, ESPb, N, R, Kind::kStack},   // push
    {0, 0x58, 0x5F, -1, -1, Shape::kOpReg, Fields::kOther, Dest::kOpReg, ESPb, ESPb, N, R, Kind::kStack},  // pop
    {0, 0x70, 0x7F, -1, -1, Shape::kRel8, Fields::kOther, Dest::kNone, 0, 0, Rd, R, O},     // jcc
    {0, 0x81, 0x81,  2, -1, Shape::kModRmImm32, Fields::kRm, Dest::kRm, 0, 0, Rd, W, O},   // adc
    {0, 0x81, 0x81,  3, -1, Shape::kModRmImm32, Fields::kRm, Dest::kRm, 0, 0, Rd, W, O},   // sbb
    {0, 0x81, 0x81,  7, -1, Shape::kModRmImm32, Fields::kRm, Dest::kNone, 0, 0, S, R, O},  // cmp
    {0, 0x81, 0x81, -1, -1, Shape::kModRmImm32, Fields::kRm, Dest::kRm, 0, 0, S, W, O},
    {0, 0x83, 0x83,  2, -1, Shape::kModRmImm8, Fields::kRm, Dest::kRm, 0, 0, Rd, W, O},
    {0, 0x83, 0x83,  3, -1, Shape::kModRmImm8, Fields::kRm, Dest::kRm, 0, 0, Rd, W, O},
    {0, 0x83, 0x83,  7, -1, Shape::kModRmImm8, Fields::kRm, Dest::kNone, 0, 0, S, R, O},
    {0, 0x83, 0x83, -1, -1, Shape::kModRmImm8, Fields::kRm, Dest::kRm, 0, 0, S, W, O},
    {0, 0x85, 0x85, -1, -1, Shape::kModRm, Fields::kRegRm, Dest::kNone, 0, 0, S, R, O},     // test
    {0, 0x89, 0x89, -1, -1, Shape::kModRm, Fields::kRegRm, Dest::kRm, 0, 0, N, W, O},       // mov
    {0, 0x8B, 0x8B, -1, -1, Shape::kModRm, Fields::kRegRm, Dest::kReg, 0, 0, N, R, O},
    {0, 0x8D, 0x8D, -1, -1, Shape::kModRm, Fields::kRegRm, Dest::kAddress, 0, 0, N, R, O},  // lea
    {0, 0x90, 0x90, -1, -1, Shape::kPlain, Fields::kOther, Dest::kNone, 0, 0, N, R, O},     // nop
    {0, 0x99, 0x99, -1, -1, Shape::kPlain, Fields::kOther, Dest::kNone, EAXb, EDXb, N, R, O},  // cdq
    {0, 0xB8, 0xBF, -1, -1, Shape::kOpRegImm32, Fields::kOther, Dest::kOpReg, 0, 0, N, R, O},  // mov r,imm32
    {0, 0xC1, 0xC1,  2, -1, Shape::kModRmImm8, Fields::kRm, Dest::kRm, 0, 0, Rd, W, O},    // rcl
    {0, 0xC1, 0xC1,  3, -1, Shape::kModRmImm8, Fields::kRm, Dest::kRm, 0, 0, Rd, W, O},    // rcr
    {0, 0xC1, 0xC1, -1, -1, Shape::kModRmImm8, Fields::kRm, Dest::kRm, 0, 0, N, W, O},     // shifts
    {0, 0xC3, 0xC3, -1, -1, Shape::kPlain, Fields::kOther, Dest::kNone, ESPb, ESPb, N, R, Kind::kReturn},
    {0, 0xC7, 0xC7,  0, -1, Shape::kModRmImm32, Fields::kRm, Dest::kRm, 0, 0, N, W, O},    // mov r/m,imm32
    {0, 0xD1, 0xD1,  2, -1, Shape::kModRm, Fields::kRm, Dest::kRm, 0, 0, Rd, W, O},
    {0, 0xD1, 0xD1,  3, -1, Shape::kModRm, Fields::kRm, Dest::kRm, 0, 0, Rd, W, O},
    {0, 0xD1, 0xD1, -1, -1, Shape::kModRm, Fields::kRm, Dest::kRm, 0, 0, N, W, O},
    {0, 0xD3, 0xD3,  2, -1, Shape::kModRm, Fields::kRm, Dest::kRm, ECXb, 0, Rd, W, O},   // by cl
    {0, 0xD3, 0xD3,  3, -1, Shape::kModRm, Fields::kRm, Dest::kRm, ECXb, 0, Rd, W, O},
    {0, 0xD3, 0xD3, -1, -1, Shape::kModRm, Fields::kRm, Dest::kRm, ECXb, 0, N, W, O},
    // x87: which /digits store to memory; fcmov reads the flags; fnstsw ax writes eax
    {0, 0xD8, 0xD8, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, Kind::kX87},
    {0, 0xD9, 0xD9, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, 0xCE, Kind::kX87},
    {0, 0xDA, 0xDB, -1,  3, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, Rd, R, Kind::kX87},
    {0, 0xDA, 0xDA, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, Kind::kX87},
    {0, 0xDB, 0xDB, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, 0xFE, Kind::kX87},
    {0, 0xDC, 0xDC, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, Kind::kX87},
    {0, 0xDD, 0xDD, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, 0xFE, Kind::kX87},
    {0, 0xDE, 0xDE, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, Kind::kX87},
    {0, 0xDF, 0xDF,  4,  3, Shape::kModRm, Fields::kOther, Dest::kNone, 0, EAXb, N, R, Kind::kX87},
    {0, 0xDF, 0xDF, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, 0xCE, Kind::kX87},
    {0, 0xE9, 0xE9, -1, -1, Shape::kRel32, Fields::kOther, Dest::kNone, 0, 0, Rd, R, O},    // jmp
    {0, 0xEB, 0xEB, -1, -1, Shape::kRel8, Fields::kOther, Dest::kNone, 0, 0, Rd, R, O},
    {0, 0xF7, 0xF7,  0, -1, Shape::kModRmImm32, Fields::kRm, Dest::kNone, 0, 0, S, R, O},  // test
    {0, 0xF7, 0xF7,  4, -1, Shape::kModRm, Fields::kRm, Dest::kNone, EAXb, EAXb | EDXb, N, R, O},         // mul
    {0, 0xF7, 0xF7,  5, -1, Shape::kModRm, Fields::kRm, Dest::kNone, EAXb, EAXb | EDXb, N, R, O},         // imul
    {0, 0xF7, 0xF7,  6, -1, Shape::kModRm, Fields::kRm, Dest::kNone, EAXb | EDXb, EAXb | EDXb, N, R, O},  // div
    {0, 0xF7, 0xF7,  7, -1, Shape::kModRm, Fields::kRm, Dest::kNone, EAXb | EDXb, EAXb | EDXb, N, R, O},  // idiv
    {0, 0xFE, 0xFE,  0, -1, Shape::kModRm, Fields::kRm8, Dest::kRm, 0, 0, N, W, O},         // inc, dec
    {0, 0xFE, 0xFE,  1, -1, Shape::kModRm, Fields::kRm8, Dest::kRm, 0, 0, N, W, O},
    {0, 0xFF, 0xFF,  0, -1, Shape::kModRm, Fields::kRm, Dest::kRm, 0, 0, N, W, O},
    {0, 0xFF, 0xFF,  1, -1, Shape::kModRm, Fields::kRm, Dest::kRm, 0, 0, N, W, O},
    {0, 0xFF, 0xFF,  2, -1, Shape::kModRm, Fields::kRm, Dest::kNone, ESPb, ESPb, Rd, R, Kind::kCall},
    {0, 0xFF, 0xFF,  3, -1, Shape::kModRm, Fields::kRm, Dest::kNone, ESPb, ESPb, Rd, R, Kind::kCall},
    {0, 0xFF, 0xFF,  6, -1, Shape::kModRm, Fields::kRm, Dest::kNone, ESPb, ESPb, N, R, Kind::kStack},  // push
    // 0F: SSE, the jumps, rdtsc and cpuid
    {0x0F, 0x10, 0x10, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},    // movups
    {0x0F, 0x11, 0x11, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, W, O},
    {0x0F, 0x12, 0x12, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},    // movhlps
    {0x0F, 0x14, 0x14, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},    // unpcklps
    {0x0F, 0x16, 0x16, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},    // movlhps, movhps
    {0x0F, 0x1F, 0x1F, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},    // nop r/m
    {0x0F, 0x28, 0x28, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},    // movaps
    {0x0F, 0x29, 0x29, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, W, O},
    {0x0F, 0x31, 0x31, -1, -1, Shape::kPlain, Fields::kOther, Dest::kNone, 0, EAXb | EDXb, N, R, O},  // rdtsc
    {0x0F, 0x50, 0x50, -1, -1, Shape::kModRm, Fields::kRegOnly, Dest::kReg, 0, 0, N, R, O},   // movmskps
    {0x0F, 0x51, 0x5F, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x0F, 0x80, 0x8F, -1, -1, Shape::kRel32, Fields::kOther, Dest::kNone, 0, 0, Rd, R, O},   // jcc
    {0x0F, 0xA2, 0xA2, -1, -1, Shape::kPlain, Fields::kOther, Dest::kNone, EAXb | ECXb,
     EAXb | EBXb | ECXb | EDXb, N, R, O},                                                      // cpuid
    {0x0F, 0xC2, 0xC2, -1, -1, Shape::kModRmImm8, Fields::kOther, Dest::kNone, 0, 0, N, R, O},  // cmpps
    {0x0F, 0xC6, 0xC6, -1, -1, Shape::kModRmImm8, Fields::kOther, Dest::kNone, 0, 0, N, R, O},  // shufps
    // 66 0F: SSE2
    {0x66, 0x14, 0x15, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0x58, 0x5C, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0x6E, 0x6E, -1, -1, Shape::kModRm, Fields::kRmOnly, Dest::kNone, 0, 0, N, R, O},   // movd xmm,r/m
    {0x66, 0x6F, 0x6F, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0x70, 0x70, -1, -1, Shape::kModRmImm8, Fields::kOther, Dest::kNone, 0, 0, N, R, O},  // pshufd
    {0x66, 0x71, 0x73, -1, -1, Shape::kModRmImm8, Fields::kOther, Dest::kNone, 0, 0, N, R, O},  // shifts
    {0x66, 0x76, 0x76, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0x7E, 0x7E, -1, -1, Shape::kModRm, Fields::kRmOnly, Dest::kRm, 0, 0, N, W, O},     // movd r/m,xmm
    {0x66, 0x7F, 0x7F, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, W, O},
    {0x66, 0xDB, 0xDB, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0xDF, 0xDF, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0xEB, 0xEB, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0xEF, 0xEF, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0xF5, 0xF5, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0xFA, 0xFA, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    {0x66, 0xFE, 0xFE, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},
    // F3 0F
    {0xF3, 0x7E, 0x7E, -1, -1, Shape::kModRm, Fields::kOther, Dest::kNone, 0, 0, N, R, O},    // movq
};
#undef KV_ALU
// clang-format on

// Bytes of a ModRM operand (ModRM, SIB and displacement) at p; 0 when they run past avail.
int ModRmLength(const uint8_t* p, int avail)
{
    if (avail < 1)
        return 0;
    const int mod = p[0] >> 6, rm = p[0] & 7;
    int n = 1;
    if (mod != 3 && rm == 4)
    {
        if (avail < 2)
            return 0;
        n = 2;
        if (mod == 0 && (p[1] & 7) == 5)
            n += 4;
    }
    else if (mod == 0 && rm == 5)
    {
        n += 4;
    }
    if (mod == 1)
        n += 1;
    if (mod == 2)
        n += 4;
    return n <= avail ? n : 0;
}

bool HasModRm(Shape s)
{
    return s == Shape::kModRm || s == Shape::kModRmImm8 || s == Shape::kModRmImm32;
}

// The rows come in four groups (one-byte opcodes, 0F, 66 0F, F3 0F), each in the order of its
// first opcode, so that a look-up starts at the first row that can hold the opcode and ends at
// the first row that starts past it.
constexpr int kRowCount = int(sizeof kRows / sizeof kRows[0]);

constexpr int Group(uint8_t esc)
{
    return esc == 0 ? 0 : esc == 0x0F ? 1 : esc == 0x66 ? 2 : 3;
}

constexpr bool RowsInOrder()
{
    for (int i = 1; i < kRowCount; i++)
    {
        const Row &a = kRows[i - 1], &b = kRows[i];
        if (Group(a.esc) > Group(b.esc) || (a.esc == b.esc && a.first > b.first))
            return false;
    }
    return true;
}
static_assert(RowsInOrder(), "the rows of one escape must stay in the order of their first opcode");

// For each group and opcode, the first row that holds it (kRowCount for none).
struct RowIndex
{
    uint8_t first[4][256];
};

constexpr RowIndex MakeRowIndex()
{
    RowIndex index{};
    for (int g = 0; g < 4; g++)
        for (int op = 0; op < 256; op++)
        {
            index.first[g][op] = uint8_t(kRowCount);
            for (int i = 0; i < kRowCount; i++)
                if (Group(kRows[i].esc) == g && kRows[i].first <= op && op <= kRows[i].last)
                {
                    index.first[g][op] = uint8_t(i);
                    break;
                }
        }
    return index;
}
static_assert(kRowCount < 256, "row numbers are kept in a byte");
constexpr RowIndex kRowIndex = MakeRowIndex();

} // namespace

bool Decode(const uint8_t* p, int avail, Facts& f)
{
    f = Facts();
    if (avail < 1)
        return false;
    uint8_t esc = 0;
    int at = 0;
    if (p[0] == 0x0F)
    {
        esc = 0x0F;
        at = 1;
    }
    else if (p[0] == 0x66 || p[0] == 0xF3)
    {
        if (avail < 2 || p[1] != 0x0F)
            return false;
        esc = p[0];
        at = 2;
    }
    if (avail <= at)
        return false;
    const uint8_t op = p[at++];
    const int modRm = avail > at ? p[at] : -1;
    const int digit = modRm < 0 ? -1 : (modRm >> 3) & 7;
    const bool registerForm = modRm >= 0 && (modRm >> 6) == 3;

    const Row* row = nullptr;
    for (int i = kRowIndex.first[Group(esc)][op]; i < kRowCount; i++)
    {
        const Row& r = kRows[i];
        if (r.esc != esc || r.first > op)
            break;
        if (op > r.last)
            continue;
        if (HasModRm(r.shape))
        {
            if (modRm < 0 || (r.digit >= 0 && r.digit != digit) || (r.mod >= 0 && (r.mod == 3) != registerForm))
                continue;
        }
        row = &r;
        break;
    }
    if (!row)
        return false;

    f.flags = row->flags;
    f.kind = row->kind;
    f.reads = row->reads;
    f.writes = row->writes;
    f.addressOnly = row->dest == Dest::kAddress;
    auto name = [&](int reg, bool operand, bool written) {
        f.named |= RegBit(reg);
        f.reads |= RegBit(reg);
        if (operand)
            f.regOperands |= RegBit(reg);
        if (written)
            f.writes |= RegBit(reg);
    };

    int length = at;
    switch (row->shape)
    {
    case Shape::kPlain:
        break;
    case Shape::kOpReg:
    case Shape::kOpRegImm32:
        name(op & 7, true, row->dest == Dest::kOpReg);
        length += row->shape == Shape::kOpRegImm32 ? 4 : 0;
        break;
    case Shape::kEaxImm32:
        name(EAX, true, row->dest == Dest::kOpReg);
        length += 4;
        break;
    case Shape::kRel8:
    case Shape::kRel32:
        f.relAt = at;
        f.relSize = row->shape == Shape::kRel8 ? 1 : 4;
        length += f.relSize;
        break;
    case Shape::kModRm:
    case Shape::kModRmImm8:
    case Shape::kModRmImm32: {
        const int m = ModRmLength(p + at, avail - at);
        if (m == 0)
            return false;
        f.modRmAt = at;
        length += m + (row->shape == Shape::kModRmImm8 ? 1 : row->shape == Shape::kModRmImm32 ? 4 : 0);
        const Fields fl = row->fields;
        f.regGeneral = fl == Fields::kRegRm || fl == Fields::kRegRm8 || fl == Fields::kRegOnly;
        f.rmGeneral = fl == Fields::kRegRm || fl == Fields::kRegRm8 || fl == Fields::kRm || fl == Fields::kRm8 ||
                      fl == Fields::kRmOnly;
        const bool bytes = fl == Fields::kRegRm8 || fl == Fields::kRm8;
        const int mod = modRm >> 6, rm = modRm & 7;
        auto operand = [&](int n) { return bytes ? n & 3 : n; };
        if (f.regGeneral)
            name(operand(digit), true, row->dest == Dest::kReg || row->dest == Dest::kAddress);
        if (mod == 3)
        {
            if (f.rmGeneral)
                name(operand(rm), true, row->dest == Dest::kRm);
        }
        else
        {
            if (rm == 4)
            {
                const int base = p[at + 1] & 7, index = (p[at + 1] >> 3) & 7;
                if (index != 4)
                    name(index, false, false);
                if (!(mod == 0 && base == 5))
                    name(base, false, false);
            }
            else if (!(mod == 0 && rm == 5))
            {
                name(rm, false, false);
            }
            f.writesMemory = (row->writeDigits >> digit) & 1;
        }
        break;
    }
    }
    if (length > avail)
        return false;
    f.length = length;
    return true;
}

} // namespace x86
