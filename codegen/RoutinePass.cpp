// The pass over assembled routines that drops a reload of what was just stored.
#include "codegen/RoutinePass.h"

#include <cstring>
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
    } else if (((b & 0xC4) == 0x00 && b <= 0x3B && (b & 0x07) <= 3) || b == 0x85 || b == 0x89 || b == 0x8B) {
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
        if (op == 0x10 || op == 0x11 || op == 0x12 || op == 0x14 || op == 0x16 || op == 0x28 || op == 0x29 ||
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

}  // namespace

int DropReloads(BYTE* code, int length)
{
    if (!code || length <= 0) return length;
    std::vector<Instruction> list;
    std::vector<bool> isTarget(size_t(length) + 1, false);
    for (int at = 0; at < length;) {
        Instruction in;
        in.at = at;
        if (!Decode(code + at, length - at, in)) return length;
        if (in.relAt >= 0) {
            in.target = at + in.length + ReadRel(code + at + in.relAt, in.relSize);
            if (in.target < 0 || in.target > length) return length;
            isTarget[size_t(in.target)] = true;
        }
        list.push_back(in);
        at += in.length;
    }

    std::vector<bool> drop(list.size(), false);
    bool any = false;
    for (size_t i = 1; i < list.size(); i++)
        if (!isTarget[size_t(list[i].at)] && IsReload(code, list[i - 1], list[i])) drop[i] = any = true;
    if (!any) return length;

    // New place of every old offset that starts an instruction (and of the end).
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
    std::memcpy(code, result.data(), result.size());
    return out;
}
