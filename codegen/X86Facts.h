#pragma once
// What the x86-32 instructions of generated code do, kept in one table (X86Facts.cpp): how long
// each is, where its operands lie, which general registers it names, reads and writes (also those
// it uses without naming them: cdq, mul and div write edx, rdtsc writes eax and edx, cpuid four
// registers), what it does with the flags and whether it writes its memory operand. The routine
// passes read these facts; the tests hold both assemblers and the disassembler to them.
#include <cstdint>

namespace x86
{

// Bit n stands for general register n (the numbers of X86Encode.h).
constexpr uint8_t RegBit(int reg) { return uint8_t(1u << reg); }

// kNone: the instruction leaves the flags, or changes only some of them.
enum class FlagUse : uint8_t { kNone, kRead, kSet };

enum class Kind : uint8_t
{
    kOrdinary,
    kStack,  // push, pop
    kX87,
    kCall,   // control goes to code that may do anything
    kReturn,
};

struct Facts
{
    int length = 0;
    int modRmAt = -1;             // the ModRM byte within the instruction, -1 without one
    bool regGeneral = false;      // the ModRM reg field names a general register
    bool rmGeneral = false;       // the rm field, as a register (mod 3), names a general register
    int relAt = -1, relSize = 0;  // a relative jump's distance field within the instruction
    uint8_t named = 0;            // general registers its bytes name: operands and addresses
    uint8_t regOperands = 0;      // of those, the ones named as register operands, not in addresses
    uint8_t reads = 0;            // general registers it reads, named or not (esp of push and pop too)
    uint8_t writes = 0;           // general registers it writes, named or not
    FlagUse flags = FlagUse::kNone;
    bool writesMemory = false;    // its memory operand, where it has one, is written
    bool addressOnly = false;     // lea: the memory operand is an address, not reached
    Kind kind = Kind::kOrdinary;

    // Whether it uses reg in any way: named, read or written.
    bool Uses(int reg) const { return ((named | reads | writes) & RegBit(reg)) != 0; }
};

// The facts of the instruction at p, of which avail bytes may be read; false for an instruction
// the table does not hold (among them jumps through a register or memory, whose targets a pass
// cannot see) and for one that runs past avail.
bool Decode(const uint8_t* p, int avail, Facts& facts);

} // namespace x86
