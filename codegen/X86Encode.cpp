// The operand-layout encoder of generated x86 code.
#include "codegen/X86Encode.h"

#include <cstring>

namespace x86
{

uint8_t ScaleBits(uint32_t scale)
{
    switch (scale)
    {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
    }
}

// clang-format off
// Bytes after the opcode, by layout.
static const uint8_t kOperandBytes[] = {
    /* Fixed       */ 0,
    /* RegReg      */ 1,
    /* EbpDisp     */ 5,
    /* EbpDispImm8 */ 6,
    /* EsiDisp     */ 5,
    /* EbpIndex    */ 6,
    /* Imm32       */ 4,
    /* Imm8        */ 1,
    /* Disp32Imm32 */ 8,
};
// clang-format on

static_assert(sizeof(FormRow::op) + 8 <= kMaxFormLength, "the longest form fits the encoder's output");

// The table is indexed by the Layout value, so its order must follow the enum, and each entry must
// equal what Encode writes after the opcode. Three opcode bytes with EbpDispImm8 give 3 + 6 = 9.
int FormLength(const FormRow& row)
{
    return row.opLength + kOperandBytes[static_cast<int>(row.layout)];
}

int Encode(const FormRow& row, const Operands& o, uint8_t* out)
{
    std::memcpy(out, row.op, row.opLength);
    uint8_t* p = out + row.opLength;
    // The mask keeps the value in three bits; a larger one would carry into the mod bits when 8 *
    // reg is added below.
    const uint8_t reg = uint8_t((row.digit == kRegFromOperand ? o.reg : row.digit) & 7);
    switch (row.layout)
    {
    case Layout::Fixed:
        break;
    // For reg 1 and rm 2 the byte is C0 + 8 + 2 = CA.
    case Layout::RegReg:
        *p++ = uint8_t(0xC0 + 8 * reg + (o.rm & 7));
        break;
    case Layout::EbpDisp:
    case Layout::EbpDispImm8:
        *p++ = uint8_t(0x85 + 8 * reg);
        WriteU32(p, o.disp);
        p += 4;
        if (row.layout == Layout::EbpDispImm8)
            *p++ = uint8_t(o.imm);
        break;
    case Layout::EsiDisp:
        *p++ = uint8_t(0x86 + 8 * reg);
        WriteU32(p, o.disp);
        p += 4;
        break;
    // With reg 0 and scale bits 2 (a scale of 4) this writes 84 85, then the displacement.
    case Layout::EbpIndex:
        *p++ = uint8_t(0x84 + 8 * reg);
        *p++ = uint8_t(0x40 * (o.scaleBits & 3) + 0x05);
        WriteU32(p, o.disp);
        p += 4;
        break;
    case Layout::Imm32:
        WriteU32(p, o.imm);
        p += 4;
        break;
    case Layout::Imm8:
        *p++ = uint8_t(o.imm);
        break;
    // No ModRM is built here, so the row's opcode bytes must already contain it.
    case Layout::Disp32Imm32:
        WriteU32(p, o.disp);
        WriteU32(p + 4, o.imm);
        p += 8;
        break;
    }
    return static_cast<int>(p - out);
}

} // namespace x86
