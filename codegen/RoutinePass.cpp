// The pass over assembled routines that drops a reload of what was just stored.
#include "codegen/RoutinePass.h"

#include <cstring>
#include <set>
#include <vector>

#include "codegen/X86Encode.h"

namespace {

// One decoded instruction: where it starts, its length and, for a relative jump, where its
// distance field lies within it and how wide it is.
struct Instruction {
    int at;
    int length;
    int relAt = -1;
    int relSize = 0;
    int target = 0;
    int modRmAt = -1;  // within the instruction, -1 without one
};

// Bytes of a ModRM operand (ModRM, SIB and displacement) at p; 0 when they run past avail.
int ModRmLength(const BYTE* p, int avail)
{
    if (avail < 1) return 0;
    const int mod = p[0] >> 6, rm = p[0] & 7;
    int n = 1;
    if (mod != 3 && rm == 4) {
        if (avail < 2) return 0;
        n = 2;
        if (mod == 0 && (p[1] & 7) == 5) n += 4;
    } else if (mod == 0 && rm == 5) {
        n += 4;
    }
    if (mod == 1) n += 1;
    if (mod == 2) n += 4;
    return n <= avail ? n : 0;
}

// An operand-taking form: opcode bytes, ModRM operand, immediate bytes.
int WithModRm(const BYTE* p, int avail, int opcodeBytes, int immediateBytes)
{
    if (avail <= opcodeBytes) return 0;
    const int m = ModRmLength(p + opcodeBytes, avail - opcodeBytes);
    if (m == 0) return 0;
    const int n = opcodeBytes + m + immediateBytes;
    return n <= avail ? n : 0;
}

// Decodes the instruction forms that the assemblers and the components emit; false for
// anything else, and for jumps through registers or memory, whose targets the pass cannot see.
bool Decode(const BYTE* p, int avail, Instruction& in)
{
    in.length = 0;
    if (avail < 1) return false;
    const BYTE b = p[0];
    auto rel = [&](int at, int size) {
        in.length = at + size;
        if (in.length > avail) return false;
        in.relAt = at;
        in.relSize = size;
        return true;
    };
    if ((b >= 0x40 && b <= 0x5F) || b == 0x90 || b == 0xC3) {
        in.length = 1;
    } else if (b >= 0xB8 && b <= 0xBF) {
        in.length = 5;
    } else if ((b & 0xC7) == 0x05 && b <= 0x3D) {  // add, or, adc, sbb, and, sub, xor, cmp eax,imm32
        in.length = 5;
    } else if (((b & 0xC4) == 0x00 && b <= 0x3B && (b & 0x07) <= 3) || b == 0x85 || b == 0x89 || b == 0x8B ||
               b == 0x8D) {
        in.length = WithModRm(p, avail, 1, 0);
    } else if (b == 0xFE || b == 0xFF) {
        if (avail < 2) return false;
        const int digit = (p[1] >> 3) & 7;
        if (b == 0xFF && (digit == 4 || digit == 5)) return false;  // jmp through a register or memory
        in.length = WithModRm(p, avail, 1, 0);
    } else if (b == 0xF7) {  // test with an immediate only: the other forms of F7 divide and multiply
        if (avail < 2 || ((p[1] >> 3) & 7) != 0) return false;
        in.length = WithModRm(p, avail, 1, 4);
    } else if (b == 0xC7 || b == 0x81) {
        in.length = WithModRm(p, avail, 1, 4);
    } else if (b == 0x83 || b == 0xC1) {
        in.length = WithModRm(p, avail, 1, 1);
    } else if (b == 0xD1 || b == 0xD3 || (b >= 0xD8 && b <= 0xDF)) {
        in.length = WithModRm(p, avail, 1, 0);
    } else if (b >= 0x70 && b <= 0x7F) {
        return rel(1, 1);
    } else if (b == 0xEB) {
        return rel(1, 1);
    } else if (b == 0xE9) {
        return rel(1, 4);
    } else if (b == 0x0F) {
        if (avail < 2) return false;
        const BYTE op = p[1];
        if (op >= 0x80 && op <= 0x8F) return rel(2, 4);
        if (op == 0x10 || op == 0x11 || op == 0x12 || op == 0x14 || op == 0x16 || op == 0x1F || op == 0x28 || op == 0x29 ||
            (op >= 0x50 && op <= 0x5F))
            in.length = WithModRm(p, avail, 2, 0);
        else if (op == 0xC2 || op == 0xC6)
            in.length = WithModRm(p, avail, 2, 1);
        else
            return false;
    } else if (b == 0xF3) {
        if (avail < 3 || p[1] != 0x0F || p[2] != 0x7E) return false;  // movq
        in.length = WithModRm(p, avail, 3, 0);
    } else if (b == 0x66) {
        if (avail < 3 || p[1] != 0x0F) return false;
        const BYTE op = p[2];
        if ((op >= 0x58 && op <= 0x5C) || op == 0x14 || op == 0x15 || op == 0x6E || op == 0x6F || op == 0x76 || op == 0x7E || op == 0x7F || op == 0xDB ||
            op == 0xDF || op == 0xEB || op == 0xEF || op == 0xF5 || op == 0xFA || op == 0xFE)
            in.length = WithModRm(p, avail, 3, 0);
        else if (op >= 0x71 && op <= 0x73)
            in.length = WithModRm(p, avail, 3, 1);
        else
            return false;
    } else {
        return false;
    }
    return in.length > 0;
}

int ReadRel(const BYTE* p, int size)
{
    return size == 1 ? int(int8_t(p[0])) : int(int32_t(x86::ReadU32(p)));
}

// "movaps [ebp+d32],xmmN" followed by "movaps xmmN,[ebp+d32]" of the same N and d.
bool IsReload(const BYTE* code, const Instruction& store, const Instruction& load)
{
    const BYTE* s = code + store.at;
    const BYTE* l = code + load.at;
    return store.length == 7 && load.length == 7 && s[0] == 0x0F && s[1] == 0x29 && (s[2] & 0xC7) == 0x85 &&
           l[0] == 0x0F && l[1] == 0x28 && std::memcmp(s + 2, l + 2, 5) == 0;
}

// How an instruction reaches the data block, which only ebp addresses.
struct BlockUse {
    bool opaque = false;  // ebp as a register operand, an ebp-based address with an index, or a call
    bool slot = false;    // an operand [ebp+disp]
    int disp = 0;
};

// The ModRM operand at m of an instruction: as what it addresses in the block. rmIsRegister
// tells whether a register operand (mod 3) names a general register.
void ModRmUse(const BYTE* m, bool regIsRegister, bool rmIsRegister, BlockUse& use)
{
    const int mod = m[0] >> 6, reg = (m[0] >> 3) & 7, rm = m[0] & 7;
    if (regIsRegister && reg == 5) use.opaque = true;
    if (mod == 3) {
        if (rmIsRegister && rm == 5) use.opaque = true;
        return;
    }
    if (rm == 4) {
        const int base = m[1] & 7, index = (m[1] >> 3) & 7;
        if (index == 5 || (base == 5 && mod != 0 && index != 4)) {
            use.opaque = true;
        } else if (base == 5 && mod != 0) {
            use.slot = true;
            use.disp = mod == 1 ? int(int8_t(m[2])) : int(int32_t(x86::ReadU32(m + 2)));
        }
        return;
    }
    if (rm == 5 && mod != 0) {
        use.slot = true;
        use.disp = mod == 1 ? int(int8_t(m[1])) : int(int32_t(x86::ReadU32(m + 1)));
    }
}

// What a decoded instruction does with the block.
BlockUse UseOf(const BYTE* p, const Instruction& in)
{
    BlockUse use;
    const BYTE b = p[0];
    if (in.relAt >= 0) return use;
    if ((b >= 0x40 && b <= 0x5F) || (b >= 0xB8 && b <= 0xBF)) {
        use.opaque = (b & 7) == 5;
    } else if (b == 0x0F) {
        ModRmUse(p + 2, p[1] == 0x50, false, use);
    } else if (b == 0x66) {
        ModRmUse(p + 3, false, p[2] == 0x6E || p[2] == 0x7E, use);
    } else if (b == 0xF3) {
        ModRmUse(p + 3, false, false, use);
    } else if (b >= 0xD8 && b <= 0xDF) {
        ModRmUse(p + 1, false, false, use);
    } else if (b == 0xFE || b == 0xFF || b == 0xC7 || b == 0x81 || b == 0x83 || b == 0xC1 || b == 0xD1 ||
               b == 0xD3 || b == 0xF7) {
        const int digit = (p[1] >> 3) & 7;
        if (b == 0xFF && (digit == 2 || digit == 3)) use.opaque = true;  // a call may read any slot
        ModRmUse(p + 1, false, true, use);
    } else if (in.length > 1 && !((b & 0xC7) == 0x05 && b <= 0x3D)) {
        ModRmUse(p + 1, true, true, use);  // the arithmetic, test, mov and lea forms
        if (b == 0x8D && use.slot) use.opaque = true;  // lea of an address in the block passes it on
    }
    return use;
}

}  // namespace

namespace {

// Every instruction of code[0, length) in order, and which offsets a jump lands on; false for a
// routine holding an instruction the pass does not know or a jump that leaves it.
bool DecodeAll(const BYTE* code, int length, std::vector<Instruction>& list, std::vector<bool>& isTarget)
{
    isTarget.assign(size_t(length) + 1, false);
    for (int at = 0; at < length;) {
        Instruction in;
        in.at = at;
        if (!Decode(code + at, length - at, in)) return false;
        if (in.relAt >= 0) {
            in.target = at + in.length + ReadRel(code + at + in.relAt, in.relSize);
            if (in.target < 0 || in.target > length) return false;
            isTarget[size_t(in.target)] = true;
        }
        list.push_back(in);
        at += in.length;
    }
    return true;
}

// Writes the routine without the dropped instructions, jumps re-aimed (a jump to a dropped
// instruction lands on the next one kept); returns the new length.
int Rewrite(BYTE* code, int length, const std::vector<Instruction>& list, const std::vector<bool>& drop)
{
    std::vector<int> moved(size_t(length) + 1, -1);
    int out = 0;
    for (size_t i = 0; i < list.size(); i++) {
        moved[size_t(list[i].at)] = out;
        if (!drop[i]) out += list[i].length;
    }
    moved[size_t(length)] = out;

    std::vector<BYTE> result;
    result.reserve(size_t(out));
    for (size_t i = 0; i < list.size(); i++) {
        if (drop[i]) continue;
        const Instruction& in = list[i];
        const size_t start = result.size();
        result.insert(result.end(), code + in.at, code + in.at + in.length);
        if (in.relAt < 0) continue;
        const int distance = moved[size_t(in.target)] - (moved[size_t(in.at)] + in.length);
        BYTE* field = result.data() + start + size_t(in.relAt);
        if (in.relSize == 1) {
            field[0] = BYTE(int8_t(distance));  // jumps only get shorter: it still fits
        } else {
            x86::WriteU32(field, uint32_t(distance));
        }
    }
    if (!result.empty()) std::memcpy(code, result.data(), result.size());
    return out;
}

// What an instruction does with the flags.
enum class Flags { kNone, kRead, kSet };

Flags FlagsOf(const BYTE* p, const Instruction& in)
{
    const BYTE b = p[0];
    if (in.relAt >= 0) return Flags::kRead;  // a jump: the flags count as read wherever it goes
    if (b <= 0x3D && ((b & 0xC4) == 0x00 || (b & 0xC7) == 0x05)) {
        const int group = b >> 3;
        return group == 2 || group == 3 ? Flags::kRead : Flags::kSet;  // adc and sbb read the carry
    }
    if (b == 0x81 || b == 0x83) {
        const int digit = (p[1] >> 3) & 7;
        return digit == 2 || digit == 3 ? Flags::kRead : Flags::kSet;
    }
    if (b == 0x85 || b == 0xF7) return Flags::kSet;  // test (F7 is known only as test)
    if ((b == 0xC1 || b == 0xD1 || b == 0xD3) && (((p[1] >> 3) & 7) == 2 || ((p[1] >> 3) & 7) == 3))
        return Flags::kRead;  // rotates through the carry
    if ((b == 0xDA || b == 0xDB) && (p[1] >> 6) == 3) return Flags::kRead;  // conditional moves of the x87
    if (b == 0xFF && ((p[1] >> 3) & 7) >= 2) return Flags::kRead;          // a call: anything may follow
    return Flags::kNone;  // moves, SSE, x87, push and pop; inc, dec and shifts change some or none
}

// Whether the flags as they stand before instruction k are never read: a full setting of them,
// the routine's return or its end comes first. The code after a section routine reads none.
bool FlagsDeadAt(const BYTE* code, const std::vector<Instruction>& list, size_t k)
{
    for (; k < list.size(); k++) {
        if (code[list[k].at] == 0xC3) return true;
        const Flags f = FlagsOf(code + list[k].at, list[k]);
        if (f != Flags::kNone) return f == Flags::kSet;
    }
    return true;  // the routine's end: what follows it reads no flags it leaves
}

// Whether an instruction may change ecx, or give control to code that may.
bool MayChangeEcx(const BYTE* p, const Instruction& in)
{
    const BYTE b = p[0];
    if (in.relAt >= 0 || b == 0x90 || b == 0xC3) return false;
    if ((b >= 0x40 && b <= 0x5F) || (b >= 0xB8 && b <= 0xBF)) return (b & 7) == 1 && b != 0x51;  // push ecx reads it
    if (b == 0xF7) return false;  // test
    int modRm = -1;
    bool regField = false, rmField = true;
    if (b == 0x0F) {
        modRm = 2;
        regField = p[1] == 0x50;
        rmField = false;
    } else if (b == 0x66) {
        modRm = 3;
        rmField = p[2] == 0x7E;
    } else if (b == 0xF3) {
        return false;
    } else if (b >= 0xD8 && b <= 0xDF) {
        return false;
    } else if (b == 0xFE || b == 0xFF || b == 0xC7 || b == 0x81 || b == 0x83 || b == 0xC1 || b == 0xD1 || b == 0xD3) {
        if (b == 0xFF && ((p[1] >> 3) & 7) >= 2) return true;  // a call or a push of memory
        modRm = 1;
    } else if ((b & 0xC7) == 0x05 && b <= 0x3D) {
        return false;
    } else {
        modRm = 1;
        regField = true;
    }
    const BYTE m = p[modRm];
    return (regField && ((m >> 3) & 7) == 1) || (rmField && (m >> 6) == 3 && (m & 7) == 1);
}

// Where an instruction's ModRM byte lies (-1 without one), and whether its reg field and its rm
// field, as a register, name general registers.
int ModRmOf(const BYTE* p, const Instruction& in, bool* regGeneral, bool* rmGeneral)
{
    const BYTE b = p[0];
    *regGeneral = false;
    *rmGeneral = true;
    if (in.relAt >= 0 || (b >= 0x40 && b <= 0x5F) || (b >= 0xB8 && b <= 0xBF) || b == 0x90 || b == 0xC3 ||
        ((b & 0xC7) == 0x05 && b <= 0x3D))
        return -1;
    if (b == 0x0F) {
        *regGeneral = p[1] == 0x50;  // movmskps
        *rmGeneral = false;
        return 2;
    }
    if (b == 0x66) {
        *rmGeneral = p[2] == 0x6E || p[2] == 0x7E;  // movd
        return 3;
    }
    if (b == 0xF3 || (b >= 0xD8 && b <= 0xDF)) {
        *rmGeneral = false;
        return b == 0xF3 ? 3 : 1;
    }
    if (b == 0xFE || b == 0xFF || b == 0xC7 || b == 0x81 || b == 0x83 || b == 0xC1 || b == 0xD1 || b == 0xD3 ||
        b == 0xF7)
        return 1;  // the reg field extends the opcode
    *regGeneral = true;
    return 1;
}

// Whether an instruction names the general register reg, as an operand or in an address. The
// forms the pass decodes use no register without naming it (F7 is known only as test).
bool NamesRegister(const BYTE* p, const Instruction& in, int reg)
{
    const BYTE b = p[0];
    if ((b >= 0x40 && b <= 0x5F) || (b >= 0xB8 && b <= 0xBF)) return (b & 7) == reg;
    bool regGeneral, rmGeneral;
    const int at = ModRmOf(p, in, &regGeneral, &rmGeneral);
    if (at < 0) return false;
    const BYTE m = p[at];
    const int mod = m >> 6, rm = m & 7;
    if (regGeneral && ((m >> 3) & 7) == reg) return true;
    if (mod == 3) return rmGeneral && rm == reg;
    if (rm == 4) {
        const int base = p[at + 1] & 7, index = (p[at + 1] >> 3) & 7;
        return (index != 4 && index == reg) || (base == reg && !(mod == 0 && base == 5));
    }
    return rm == reg && !(mod == 0 && rm == 5);
}

bool IsControlRateTest(const BYTE* p, const Instruction& in)
{
    static const BYTE kTest[] = {0xF7, 0xC1, 0x03, 0x00, 0x00, 0x00};
    return in.length == 6 && std::memcmp(p, kTest, 6) == 0;
}

bool IsJnz(const BYTE* p, const Instruction& in)
{
    return in.relAt >= 0 && (p[0] == 0x75 || (p[0] == 0x0F && p[1] == 0x85));
}

}  // namespace

int DropReloads(BYTE* code, int length, const std::set<int>& unreadSlots)
{
    if (!code || length <= 0) return length;
    std::vector<Instruction> list;
    std::vector<bool> isTarget;
    if (!DecodeAll(code, length, list, isTarget)) return length;

    // The store each dropped reload follows, with nothing but no-ops between them.
    std::vector<bool> drop(list.size(), false);
    std::vector<size_t> storeOf(list.size(), 0);
    bool any = false;
    for (size_t i = 1; i < list.size(); i++) {
        if (isTarget[size_t(list[i].at)]) continue;
        size_t store = i - 1;
        while (store > 0 && code[list[store].at] == 0x90 && !isTarget[size_t(list[store].at)]) store--;
        if (code[list[store].at] == 0x90 || !IsReload(code, list[store], list[i])) continue;
        drop[i] = any = true;
        storeOf[i] = store;
    }
    if (!any) return length;

    // A store whose reload went is dropped too when its slot is one that nothing outside the
    // routine reads and no other instruction of the routine touches: what the routine does
    // with its block must be plain to see (ebp only ever a base without an index, no calls).
    if (!unreadSlots.empty()) {
        std::vector<BlockUse> uses(list.size());
        bool plain = true;
        for (size_t i = 0; i < list.size() && plain; i++) {
            uses[i] = UseOf(code + list[i].at, list[i]);
            plain = !uses[i].opaque;
        }
        for (size_t i = 1; plain && i < list.size(); i++) {
            if (!drop[i] || !unreadSlots.count(uses[i].disp)) continue;
            const int slot = uses[i].disp;
            bool alone = true;
            for (size_t j = 0; j < list.size() && alone; j++)
                alone = j == i || j == storeOf[i] || !uses[j].slot || uses[j].disp <= slot - 16 ||
                        uses[j].disp >= slot + 16;
            if (alone) drop[storeOf[i]] = true;
        }
    }

    return Rewrite(code, length, list, drop);
}

int SettleControlRateTests(BYTE* code, int length, bool controlSample)
{
    if (!code || length <= 0) return length;
    std::vector<Instruction> list;
    std::vector<bool> isTarget;
    if (!DecodeAll(code, length, list, isTarget)) return length;
    for (const Instruction& in : list)
        if (MayChangeEcx(code + in.at, in)) return length;

    std::vector<bool> drop(list.size(), false);
    bool any = false;
    for (size_t i = 0; i + 1 < list.size(); i++) {
        const Instruction& test = list[i];
        const Instruction& jump = list[i + 1];
        if (!IsControlRateTest(code + test.at, test) || !IsJnz(code + jump.at, jump) || isTarget[size_t(jump.at)])
            continue;
        if (controlSample) {
            // The jump is never taken: both go when what follows sets the flags before it reads any.
            if (!FlagsDeadAt(code, list, i + 2)) continue;
            drop[i] = drop[i + 1] = any = true;
            i++;
            continue;
        }
        // The jump is always taken: the test, the jump and what they skip go when no other jump
        // lands inside what is skipped and the flags are not read where the jump lands.
        if (jump.target <= jump.at) continue;
        size_t end = i + 2;
        while (end < list.size() && list[end].at < jump.target) end++;
        if (end == list.size() || list[end].at != jump.target || !FlagsDeadAt(code, list, end)) continue;
        bool closed = true;
        for (size_t j = 0; j < list.size() && closed; j++) {
            if (list[j].relAt < 0 || (j >= i && j < end)) continue;
            closed = list[j].target <= jump.at || list[j].target >= jump.target;
        }
        for (size_t j = i + 2; j < end && closed; j++) closed = !drop[j];
        if (!closed) continue;
        for (size_t j = i; j < end; j++) drop[j] = true;
        any = true;
        i = end - 1;
    }
    return any ? Rewrite(code, length, list, drop) : length;
}

namespace {

bool IsMarker(const BYTE* p, const Instruction& in, const BYTE* marker)
{
    return in.length == 4 && std::memcmp(p, marker, 4) == 0;
}

// Where an instruction's ModRM byte lies within it, or -1 without one.
int ModRmAt(const BYTE* p, const Instruction& in)
{
    const BYTE b = p[0];
    if (in.relAt >= 0 || in.length < 2 || (b >= 0xB8 && b <= 0xBF) || ((b & 0xC7) == 0x05 && b <= 0x3D)) return -1;
    if (b == 0x0F) return 2;
    if (b == 0x66 || b == 0xF3) return 3;
    return 1;
}

// Whether an instruction with a memory operand may write it: anything but the loads, the
// arithmetic into a register, the compares and the tests.
bool MayWriteMemory(const BYTE* p, int modRm)
{
    const BYTE b = p[0];
    const int digit = (p[modRm] >> 3) & 7;
    if (b == 0x0F) return p[1] == 0x11 || p[1] == 0x29;
    if (b == 0x66) return p[2] == 0x7E || p[2] == 0x7F;
    if (b == 0xF3) return false;  // movq load
    if (b >= 0xD8 && b <= 0xDF) {
        if (b == 0xD8 || b == 0xDA || b == 0xDC || b == 0xDE) return false;
        if (b == 0xDF) return digit != 0 && digit != 4 && digit != 5;
        return digit != 0 && !(b == 0xD9 && (digit == 4 || digit == 5));
    }
    if (b == 0x8B || b == 0x8D || b == 0x85 || b == 0xF7) return false;
    if (b <= 0x3B) return (b & 2) == 0 && b != 0x38 && b != 0x39;  // r/m is the destination unless a compare
    if (b == 0x81 || b == 0x83) return digit != 7;
    if (b == 0xFF) return digit != 6;  // push of memory reads it
    return true;  // mov, inc, dec, shifts
}

// Memory that an instruction reaches other than as a slot [ebp+d].
enum class OtherMemory { kNone, kThroughRegister, kAbsolute };

OtherMemory OtherMemoryOf(const BYTE* p, int modRm)
{
    const BYTE m = p[modRm];
    const int mod = m >> 6, rm = m & 7;
    if (mod == 3) return OtherMemory::kNone;
    int base = rm;
    if (rm == 4) base = p[modRm + 1] & 7;
    if (mod == 0 && base == 5) return OtherMemory::kAbsolute;
    return base == 5 ? OtherMemory::kNone : OtherMemory::kThroughRegister;
}

struct Region {
    size_t from, to;  // the markers
    bool hint = false;  // opened by "steadyhint;": what writes what it reads does not keep it
    bool goes = false;
};

// Marks which instructions no sample that is not a control sample runs: what a control-rate test
// skips when no jump from elsewhere lands inside it and no instruction changes ecx.
std::vector<bool> SkippedBetweenControlSamples(const BYTE* code, const std::vector<Instruction>& list,
                                               const std::vector<bool>& isTarget)
{
    std::vector<bool> skipped(list.size(), false);
    for (const Instruction& in : list)
        if (MayChangeEcx(code + in.at, in)) return skipped;
    for (size_t i = 0; i + 1 < list.size(); i++) {
        const Instruction& jump = list[i + 1];
        if (!IsControlRateTest(code + list[i].at, list[i]) || !IsJnz(code + jump.at, jump) ||
            isTarget[size_t(jump.at)] || jump.target <= jump.at)
            continue;
        size_t end = i + 2;
        while (end < list.size() && list[end].at < jump.target) end++;
        bool closed = true;
        for (size_t j = 0; j < list.size() && closed; j++) {
            if (list[j].relAt < 0 || (j >= i && j < end)) continue;
            closed = list[j].target <= jump.at || list[j].target >= jump.target;
        }
        for (size_t j = i + 2; closed && j < end; j++) skipped[j] = true;
    }
    return skipped;
}

// Whether a region may go at all, whatever writes what.
bool CanGo(const BYTE* code, const std::vector<Instruction>& list, const Region& r)
{
    const int start = list[r.from].at, end = list[r.to].at + list[r.to].length;
    for (size_t k = r.from + 1; k < r.to; k++) {
        const Instruction& in = list[k];
        const BYTE* p = code + in.at;
        if (p[0] == 0xC3 || (p[0] >= 0x50 && p[0] <= 0x5F) || (p[0] >= 0xD8 && p[0] <= 0xDF)) return false;
        if (in.relAt >= 0 && (in.target < start || in.target > end)) return false;
        const int modRm = ModRmAt(p, in);
        if (modRm < 0) continue;
        const OtherMemory other = OtherMemoryOf(p, modRm);
        if (other == OtherMemory::kAbsolute) return false;
        if (other == OtherMemory::kThroughRegister && MayWriteMemory(p, modRm)) return false;
    }
    for (size_t j = 0; j < list.size(); j++) {
        if (list[j].relAt < 0 || (j >= r.from && j <= r.to)) continue;
        if (list[j].target > start && list[j].target < list[r.to].at) return false;
    }
    return FlagsDeadAt(code, list, r.to + 1);
}

bool Overlaps(int a, int b) { return a > b - 16 && a < b + 16; }

}  // namespace

int SettleSteadyRegions(BYTE* code, int length, bool steady, bool controlSample, std::set<int>* stored)
{
    if (!code || length <= 0) return length;
    std::vector<Instruction> list;
    std::vector<bool> isTarget;
    if (!DecodeAll(code, length, list, isTarget)) return length;

    std::vector<bool> drop(list.size(), false);
    std::vector<Region> regions;
    size_t open = list.size();
    bool hint = false;
    for (size_t i = 0; i < list.size(); i++) {
        const BYTE* p = code + list[i].at;
        if (IsMarker(p, list[i], kSteadyFromMarker) || IsMarker(p, list[i], kSteadyHintMarker)) {
            drop[i] = true;
            open = i;  // a region opened twice is the later one
            hint = IsMarker(p, list[i], kSteadyHintMarker);
        } else if (IsMarker(p, list[i], kSteadyToMarker)) {
            drop[i] = true;
            if (open < i) regions.push_back({open, i, hint});
            open = list.size();
        } else if (IsMarker(p, list[i], kOtherLanesFromMarker) || IsMarker(p, list[i], kOtherLanesToMarker)) {
            drop[i] = true;
        }
    }
    bool plain = steady && !regions.empty();
    std::vector<BlockUse> uses(list.size());
    std::vector<bool> writes(list.size(), false);
    for (size_t i = 0; i < list.size() && plain; i++) {
        uses[i] = UseOf(code + list[i].at, list[i]);
        plain = !uses[i].opaque;
        const int modRm = ModRmAt(code + list[i].at, list[i]);
        writes[i] = uses[i].slot && modRm >= 0 && MayWriteMemory(code + list[i].at, modRm);
    }
    if (plain) {
        const std::vector<bool> skipped =
            controlSample ? std::vector<bool>(list.size(), false) : SkippedBetweenControlSamples(code, list, isTarget);
        for (Region& r : regions) r.goes = CanGo(code, list, r);
        // Which region each instruction lies in, if any.
        std::vector<int> regionOf(list.size(), -1);
        for (size_t n = 0; n < regions.size(); n++)
            for (size_t k = regions[n].from; k <= regions[n].to; k++) regionOf[k] = int(n);
        // A region stays when something that still runs writes what it reaches; each one that
        // stays may keep others, until none changes.
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t n = 0; n < regions.size(); n++) {
                Region& r = regions[n];
                if (!r.goes || r.hint) continue;
                for (size_t j = 0; j < list.size() && r.goes; j++) {
                    if (!writes[j] || (j > r.from && j < r.to)) continue;
                    const bool before = j < r.from;
                    if (before && (skipped[j] || (regionOf[j] >= 0 && regions[size_t(regionOf[j])].goes))) continue;
                    for (size_t k = r.from + 1; k < r.to && r.goes; k++)
                        if (uses[k].slot && Overlaps(uses[k].disp, uses[j].disp)) r.goes = false;
                }
                changed = changed || !r.goes;
            }
        }
        for (const Region& r : regions)
            for (size_t k = r.from; r.goes && k <= r.to; k++) drop[k] = true;
        // What a dropped region stored is read from the block by what stays.
        for (size_t k = 0; stored && k < list.size(); k++) {
            if (!writes[k] || regionOf[k] < 0 || !regions[size_t(regionOf[k])].goes) continue;
            for (size_t j = 0; j < list.size(); j++)
                if (!drop[j] && uses[j].slot && Overlaps(uses[j].disp, uses[k].disp)) stored->insert(uses[k].disp);
        }
    }
    for (size_t i = 0; i < list.size(); i++)
        if (drop[i]) return Rewrite(code, length, list, drop);
    return length;
}

int DropOtherLanes(BYTE* code, int length)
{
    if (!code || length <= 0) return length;
    std::vector<Instruction> list;
    std::vector<bool> isTarget;
    if (!DecodeAll(code, length, list, isTarget)) return length;
    std::vector<bool> drop(list.size(), false);
    bool any = false;
    for (size_t from = 0; from < list.size(); from++) {
        if (!IsMarker(code + list[from].at, list[from], kOtherLanesFromMarker)) continue;
        size_t to = from + 1;
        while (to < list.size() && !IsMarker(code + list[to].at, list[to], kOtherLanesToMarker)) to++;
        if (to == list.size()) break;
        // Its code goes only when no jump leaves it and none lands inside it from outside.
        bool closed = true;
        const int begin = list[from].at, end = list[to].at;
        for (size_t k = 0; k < list.size() && closed; k++) {
            if (list[k].relAt < 0) continue;
            const int target = list[k].target;
            closed = k > from && k < to ? target >= begin && target <= end : target <= begin || target >= end;
        }
        for (size_t k = from; k <= to; k++)
            if (closed || k == from || k == to) drop[k] = true;
        any = true;
        from = to;
    }
    return any ? Rewrite(code, length, list, drop) : length;
}

bool MoveBlockBase(BYTE* code, int length, int reg)
{
    if (!code || length <= 0 || reg < 0 || reg > 7 || reg == 4 || reg == 5) return false;
    std::vector<Instruction> list;
    std::vector<bool> isTarget;
    if (!DecodeAll(code, length, list, isTarget)) return false;
    // Where each instruction's ebp base lies: its ModRM byte, or its SIB byte.
    std::vector<BYTE*> bases;
    for (const Instruction& in : list) {
        const BYTE* p = code + in.at;
        if (NamesRegister(p, in, reg)) return false;
        if (p[0] == 0xFF && (((p[1] >> 3) & 7) == 2 || ((p[1] >> 3) & 7) == 3)) return false;  // a call
        if (!NamesRegister(p, in, 5)) continue;
        bool regGeneral, rmGeneral;
        const int at = ModRmOf(p, in, &regGeneral, &rmGeneral);
        BYTE* m = code + in.at + at;
        const int mod = at < 0 ? 3 : m[0] >> 6, rm = at < 0 ? 0 : m[0] & 7;
        // ebp named otherwise than as a base: an operand, a push or pop, an index.
        if (at < 0 || mod == 3 || (regGeneral && ((m[0] >> 3) & 7) == 5)) return false;
        if (rm == 4 && ((m[1] >> 3) & 7) == 5) return false;
        bases.push_back(rm == 4 ? m + 1 : m);
    }
    for (BYTE* b : bases) *b = BYTE((*b & 0xF8) | reg);
    return true;
}
