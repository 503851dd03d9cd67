#pragma once
// x86-32 encodings of the instruction forms that generated code uses. The encoder switches on a
// handful of operand layouts; each instruction form is one row {opcode bytes, layout, /digit}.
//
//   ModRM  [ mod:2 | reg:3 | rm:3 ]     SIB  [ scale:2 | index:3 | base:3 ]
//   reg-reg        mod 11: C0 + 8*reg + rm
//   [ebp+d32]      mod 10, rm 101: 85 + 8*reg, d32
//   [esi+d32]      mod 10, rm 110: 86 + 8*reg, d32
//   [ebp+eax*S+d32] mod 10, rm 100: 84 + 8*reg, SIB 40*S + 05 (index eax, base ebp), d32
//
// Every displacement is 32-bit and every multi-byte field little-endian; the length of a form
// never depends on its operand values.

#include <cstdint>

namespace x86
{

// Register numbers of the ModRM/SIB fields.
enum Reg : uint8_t
{
    EAX = 0, ECX = 1, EDX = 2, EBX = 3, ESP = 4, EBP = 5, ESI = 6, EDI = 7
};

enum class Layout : uint8_t
{
    Fixed,       // opcode bytes only
    RegReg,      // op, C0+8*reg+rm
    EbpDisp,     // op, 85+8*reg, d32=disp
    EbpDispImm8, // op, 85+8*reg, d32=disp, imm8
    EsiDisp,     // op, 86+8*reg, d32=disp
    EbpIndex,    // op, 84+8*reg, SIB 40*S+05, d32=disp
    Imm32,       // op, imm32
    Imm8,        // op, imm8 (low byte of imm)
    Disp32Imm32, // op, d32=disp, imm32
};

constexpr int8_t kRegFromOperand = -1;

// One instruction form: up to three opcode bytes (including a fixed ModRM where the form has
// one), the operand layout, and the /digit placed in the reg field (kRegFromOperand: take it from
// the operands).
struct FormRow
{
    uint8_t op[3];
    uint8_t opLength;
    Layout layout;
    int8_t digit;
};

// Operand values of one instruction.
struct Operands
{
    uint8_t reg = 0;       // reg field: xmm register n, or the source m of a store
    uint8_t rm = 0;        // rm field of register-to-register forms: xmm register m
    uint32_t disp = 0;     // d32 of memory forms (variable offset V, V+4i, U, I)
    uint32_t imm = 0;      // imm32, or imm8 as its low byte
    uint8_t scaleBits = 0; // SIB scale bits S
};

constexpr int kMaxFormLength = 12;

// SIB scale bits of a scale number: 1 -> 0, 2 -> 1, 4 -> 2, 8 -> 3, anything else -> 0.
uint8_t ScaleBits(uint32_t scale);

// Bytes a form writes.
int FormLength(const FormRow& row);

// Writes the form's bytes to out (room for kMaxFormLength) and returns their count.
int Encode(const FormRow& row, const Operands& o, uint8_t* out);

// Little-endian helpers for the readers of generated code.
inline uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace x86
