// kv_voicebench's layout facts (layout.h).
#include "tools/voicebench/layout.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include "codegen/CompiledCode.h"
#include "codegen/Var.h"
#include "codegen/X86Facts.h"
#include "engine/BlockPlacement.h"
#include "engine/InstBase.h"
#include "engine/SectionRoutines.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/win/execmem.h"

namespace vblayout {
namespace {

// Register numbers as the ModRM and SIB bytes encode them.
const int kEbp = 5, kEdx = 2;

// Bytes the memory operand of the instruction at p covers (its opcode before modRmAt), from its
// prefixes and opcode; 0 for a form this list does not know.
int OperandBytes(const uint8_t* p, int modRmAt) {
    // Steps over the 66, F3 and F2 prefixes and remembers them, since the same opcode covers a
    // different size under each. The loop stops before the ModRM byte, so i ends at the first
    // opcode byte.
    int i = 0;
    bool p66 = false, pF3 = false, pF2 = false;
    for (; i < modRmAt; ++i) {
        if (p[i] == 0x66)
            p66 = true;
        else if (p[i] == 0xF3)
            pF3 = true;
        else if (p[i] == 0xF2)
            pF2 = true;
        else
            break;
    }
    if (i >= modRmAt) return 0;
    // For the x87 opcodes below, the reg field is part of the opcode and selects the operation,
    // and with it the operand's size.
    const int reg = (p[modRmAt] >> 3) & 7;
    const uint8_t op = p[i];
    if (op == 0x0F) {
        const uint8_t op2 = i + 1 < modRmAt ? p[i + 1] : 0;
        if (op2 == 0x18) return 0;  // prefetch
        if (op2 == 0xB6 || op2 == 0xBE) return 1;
        if (op2 == 0xB7 || op2 == 0xBF || op2 == 0xC4) return 2;
        if (op2 == 0x6E || op2 == 0x7E) return pF3 ? 8 : 4;
        // F3 mostly marks scalar single precision: F3 0F 58 (addss) covers 4 bytes, while the
        // unprefixed 0F 58 (addps) falls through to the default of 16. The opcodes listed here are
        // the packed exceptions.
        if (pF3) return op2 == 0x6F || op2 == 0x7F || op2 == 0xE6 || op2 == 0x5B ? 16 : 4;
        // F2 mostly marks scalar double precision, hence 8 bytes: F2 0F 58 is addsd.
        if (pF2) return op2 == 0xE6 || op2 == 0xF0 ? 16 : 8;
        switch (op2) {
        case 0x12: case 0x13: case 0x16: case 0x17: case 0xD6: case 0x2A: case 0x2C: case 0x2D: return 8;
        case 0x2E: case 0x2F: return p66 ? 8 : 4;
        case 0x5A: return p66 ? 16 : 8;
        case 0x6F: case 0x7F: return p66 ? 16 : 8;
        default: return 16;
        }
    }
    switch (op) {
    case 0xD8: case 0xDA: return 4;
    case 0xDC: return 8;
    case 0xDE: return 2;
    // D9 with reg 0 to 3 moves a 32-bit float, 5 and 7 move the 2-byte control word, and 4 and 6
    // the 28-byte x87 environment.
    case 0xD9: return reg <= 3 ? 4 : reg == 5 || reg == 7 ? 2 : 28;
    case 0xDB: return reg <= 3 ? 4 : 10;
    // Reg 0 to 3 move 8 bytes, 7 stores the 2-byte status word, and the rest save or restore the
    // whole x87 state of 108 bytes.
    case 0xDD: return reg <= 3 ? 8 : reg == 7 ? 2 : 108;
    case 0xDF: return reg <= 3 ? 2 : reg == 5 || reg == 7 ? 8 : 10;
    case 0x88: case 0x8A: case 0x80: case 0xC6: case 0xF6: case 0xFE: case 0x84: case 0x86:
    case 0x00: case 0x02: case 0x08: case 0x0A: case 0x10: case 0x12: case 0x18: case 0x1A:
    case 0x20: case 0x22: case 0x28: case 0x2A: case 0x30: case 0x32: case 0x38: case 0x3A: return 1;
    default: return p66 ? 2 : 4;
    }
}

// A block's address as an int (the engine keeps 32-bit addresses).
uint32_t Address(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

bool Overlap4K(uint32_t a, int aBytes, uint32_t b, int bBytes) {
    // The two ranges modulo 4096 share a byte.
    const int d = int((b - a) & 4095u);
    // d is the distance from a up to b, wrapped into 0 to 4095. For a = 1FFE hex with 4 bytes and
    // b = 3000 hex, d is 2, so b starts inside a. For a = 1004 hex and b = 3000 hex with 8 bytes,
    // d is 4092, and b reaches a after 4 bytes. Two accesses of unknown size (0 bytes) never
    // overlap.
    return d < aBytes || 4096 - d < bBytes;
}

// One compiled form of a section's routine: a label, its first byte and its length in bytes. It
// only points at the code and neither copies nor frees it. A length of zero or less means that
// there is nothing to write.
struct Form {
    const char* name;
    const uint8_t* code;
    int length;
};

// A zero exponent with a nonzero mantissa; the sign is ignored, so neither 0 nor -0 counts. A
// small integer such as 5 has the same pattern, which is why CountDenormals must leave the integer
// slots out.
bool IsFloatDenormal(uint32_t bits) { return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0; }

}  // namespace

// Walks the code instruction by instruction and records one Access for each memory operand given
// by a ModRM byte. It reads the 32-bit encoding, with registers 0 to 7 and -1 for no base. When an
// instruction cannot be decoded, the next one's start is unknown, so the walk stops, clears
// *complete and returns what it found so far.
std::vector<Access> MemoryAccesses(const uint8_t* code, int length, bool* complete) {
    std::vector<Access> accesses;
    *complete = true;
    for (int at = 0; at < length;) {
        x86::Facts facts;
        if (!x86::Decode(code + at, length - at, facts) || facts.length <= 0) {
            *complete = false;
            break;
        }
        const uint8_t* p = code + at;
        if (facts.modRmAt >= 0 && !facts.addressOnly) {
            const int m = facts.modRmAt;
            const int mod = p[m] >> 6, rm = p[m] & 7;
            // With mod 3 the operand is a register, so there is no memory access to record.
            if (mod != 3) {
                Access a;
                int dispAt = m + 1;
                if (rm == 4) {
                    // rm 4 means that a SIB byte follows, which moves the displacement one byte
                    // on. Index 4 in it stands for no index, and base 5 with mod 0 for a bare
                    // 32-bit displacement without a base.
                    const int sib = p[m + 1];
                    a.base = sib & 7;
                    a.index = ((sib >> 3) & 7) == 4 ? -1 : (sib >> 3) & 7;
                    ++dispAt;
                    if (a.base == kEbp && mod == 0) a.base = -1;
                } else {
                    // mod 0 with rm 5 is an absolute address, not [ebp]; plain [ebp] has to be
                    // encoded with a zero displacement. So 8B 45 10 gives mod 1, rm 5: base ebp,
                    // displacement 16. The index keeps Access's default here.
                    a.base = mod == 0 && rm == 5 ? -1 : rm;
                }
                if (mod == 1) {
                    // The one-byte displacement is signed: F0 hex means -16.
                    a.disp = int8_t(p[dispAt]);
                } else if (mod == 2 || (mod == 0 && (rm == 5 || (rm == 4 && (p[m + 1] & 7) == 5)))) {
                    std::memcpy(&a.disp, p + dispAt, 4);
                }
                // The size may be 0 for an unknown form; PrintLayout counts those among its block
                // accesses and treats them as at least one byte when it works out lines.
                a.bytes = OperandBytes(p, m);
                // An instruction that both reads and writes its operand gives a single Access with
                // store set, so its read does not appear as a load.
                a.store = facts.writesMemory;
                accesses.push_back(a);
            }
        }
        at += facts.length;
        if (facts.kind == x86::Kind::kReturn && at >= length) break;
    }
    return accesses;
}

// Adds to *found, keyed by byte offset in a block, and does not clear it, so that repeated calls
// accumulate counts over time. Each hit is one 4-byte slot of one process that holds a denormal at
// the moment of the call.
void CountDenormals(CSynth* synth, std::map<int, long>* found) {
    // The sections' int variables hold bit patterns, not floats. The layouts are the last
    // compile's: their variables live while the design is not compiled again.
    std::vector<bool> integer;
    for (CInstBase* c : synth->m_polyToMonos)
        if (auto* section = dynamic_cast<CSectionRoutines*>(c))
            for (const CSectionRoutines::VoiceSlot& slot : section->m_layout) {
                // The test of the slot's kind must come before GetKind: only a kVariable slot's
                // holder is used as a CVar.
                const auto* var = static_cast<const CVar*>(slot.holder);
                if (slot.kind != CSectionRoutines::VoiceSlot::kVariable || var->GetKind() != CVar::kindInt) continue;
                // One flag for each byte offset, merged over the sections' layouts and grown only
                // as far as the last integer slot. Offsets beyond its end are taken as floats,
                // hence the size check in the scan below.
                if (integer.size() < size_t(slot.offset + slot.size)) integer.resize(size_t(slot.offset + slot.size));
                std::fill(integer.begin() + slot.offset, integer.begin() + slot.offset + slot.size, true);
            }
    for (const CSoundProcess* process : synth->m_soundProcesses) {
        // A process with no data past kFirstDataOffset gives an empty scan.
        const int end = std::max(process->GetDataSize(), kFirstDataOffset);
        // The masks are ints too.
        for (int at = kFirstDataOffset; at + 4 <= end; at += 4) {
            if (size_t(at) < integer.size() && integer[size_t(at)]) continue;
            uint32_t bits;
            std::memcpy(&bits, process->GetData() + at, 4);
            if (IsFloatDenormal(bits)) ++(*found)[at];
        }
    }
}

// The total comes first, then up to max offsets with the highest counts. With 3 hits at offset 16,
// 5 at offset 32 and max 1 the text is "8 (at +32 x5 ...)"; with no hits it is just "0". The order
// of equal counts is not fixed.
std::string DescribeDenormals(const std::map<int, long>& found, size_t max) {
    std::vector<std::pair<long, int>> byCount;
    long total = 0;
    for (const auto& f : found) {
        byCount.push_back({f.second, f.first});
        total += f.second;
    }
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string text = std::to_string(total);
    if (byCount.empty()) return text;
    text += " (at";
    for (size_t i = 0; i < byCount.size() && i < max; ++i) {
        char item[48];
        std::snprintf(item, sizeof item, " +%d x%ld", byCount[i].second, byCount[i].first);
        text += item;
    }
    return text + (byCount.size() > max ? " ...)" : ")");
}

// Writes the raw machine code of the first polyphonic section's forms, one file each, named after
// the form. The directory must exist, and files of the same name are overwritten. Returns how many
// were written in full: a form without code or a file that cannot be opened is passed over, and
// without a section the result is 0.
int WriteForms(CSynth* synth, const std::string& dir) {
    CSectionRoutines* section = nullptr;
    for (CInstBase* c : synth->m_polyToMonos)
        if ((section = dynamic_cast<CSectionRoutines*>(c))) break;
    if (!section) return 0;
    const Form forms[] = {
        {"whole", section->GetMainSection(), section->GetMainSectionLength()},
        {"whole-between", section->GetBetweenSection(), section->GetBetweenSectionLength()},
        {"steady", section->GetSteadySection(), section->GetSteadySectionLength()},
        {"steady-between", section->GetSteadyBetweenSection(), section->GetSteadyBetweenSectionLength()},
        {"sole", section->GetSoleSection(), section->GetSoleSectionLength()},
        {"sole-between", section->GetSoleBetweenSection(), section->GetSoleBetweenSectionLength()},
        {"single", section->GetSingleSection(), section->GetSingleSectionLength()},
        {"single-between", section->GetSingleBetweenSection(), section->GetSingleBetweenSectionLength()},
        {"frame", section->GetFrameSection(), section->GetFrameSectionLength()},
        {"span", section->GetSpanSection(), section->GetSpanSectionLength()},
        {"sole-four", section->GetSoleFourFrames(), section->GetSoleFourFramesLength()},
        {"single-four", section->GetSingleFourFrames(), section->GetSingleFourFramesLength()},
    };
    int written = 0;
    for (const Form& f : forms) {
        if (f.length <= 0) continue;
        FILE* out = std::fopen((dir + "/" + f.name + ".bin").c_str(), "wb");
        if (!out) continue;
        written += std::fwrite(f.code, 1, size_t(f.length), out) == size_t(f.length);
        std::fclose(out);
    }
    return written;
}

// Works out the report from the compiled code and the blocks' current addresses, without running
// or timing anything. The forms are decoded into accesses relative to a block, and these are then
// laid over each block's real base to find shared cache sets, split lines and 4096-byte aliasing.
// Like WriteForms, it looks at the first polyphonic section only.
void PrintLayout(CSynth* synth, const char* title) {
    std::printf("%s\n", title);
    CSectionRoutines* section = nullptr;
    for (CInstBase* c : synth->m_polyToMonos)
        if ((section = dynamic_cast<CSectionRoutines*>(c))) break;
    if (!section) {
        std::printf("  the design has no polyphonic section\n");
        return;
    }
    const int count = section->m_processCount;
    // The routine's forms that a block driver's frames run (whole and steady, each on control-rate
    // samples and between them).
    const Form forms[] = {
        {"whole", section->GetMainSection(), section->GetMainSectionLength()},
        {"whole between", section->GetBetweenSection(), section->GetBetweenSectionLength()},
        {"steady", section->GetSteadySection(), section->GetSteadySectionLength()},
        {"steady between", section->GetSteadyBetweenSection(), section->GetSteadyBetweenSectionLength()},
    };
    // What the forms reach in a block ([ebp+disp]) and elsewhere (absolute addresses).
    std::vector<Access> blockAccesses, absolute;
    int unknownSize = 0, indexed = 0;
    bool complete = true;
    for (const Form& f : forms) {
        bool whole = true;
        for (const Access& a : MemoryAccesses(f.code, f.length, &whole)) {
            // In the forms ebp holds the address of the block being run, so ebp plus a
            // displacement is a fixed place in each block. Indexed accesses have no fixed place
            // and are only counted; accesses through other registers are left out.
            if (a.base == kEbp && a.index < 0) {
                blockAccesses.push_back(a);
                unknownSize += a.bytes == 0;
            } else if (a.base == kEbp) {
                ++indexed;
            } else if (a.base < 0 && a.index < 0) {
                absolute.push_back(a);
            }
        }
        complete = complete && whole;
    }
    std::set<int> touchedLines;  // lines of a block (offset / 64) that the forms reach
    int acrossSlot = 0;
    for (const Access& a : blockAccesses) {
        const int bytes = std::max(a.bytes, 1);
        // Displacement 28 with 8 bytes starts at byte 12 of its slot and ends at 20, so it
        // crosses. The displacement alone decides this, which matches real addresses only while
        // the blocks are 16-byte aligned.
        if ((a.disp & 15) + bytes > 16) ++acrossSlot;
        for (int b = a.disp / 64; b <= (a.disp + bytes - 1) / 64; ++b) touchedLines.insert(b);
    }

    std::vector<uint32_t> run;  // the blocks in the order the routine runs them: the table's last first
    for (int i = count - 1; i >= 0; --i) run.push_back(uint32_t(section->m_processTable[i]));
    int size = 0, allocated = 0;
    for (int i = 0; i < section->m_processes.GetSize(); ++i) {
        // These maxima run over all the section's processes, not only those in the table.
        auto* p = static_cast<CSoundProcess*>(section->m_processes.GetAt(i));
        size = std::max(size, p->GetDataSize());
        // The allocation also holds the gap between the raw pointer and the aligned data, so that
        // gap is added to the data size.
        allocated = std::max(allocated, int(p->GetData() - p->m_pRaw) + std::max(p->GetDataSize(), kFirstDataOffset));
    }
    const int hotBytes = std::max(size, kFirstDataOffset) - kGateMaskOffset;
    std::printf("  %d processes in the table; block %d bytes (the code runs on %d from the gate mask on, and reaches "
                "%zu of its 64-byte lines), up to %d bytes allocated for one\n",
                count, size, hotBytes, touchedLines.size(), allocated);
    std::printf("  block bases modulo 4096, in the order the routine runs them:");
    for (size_t i = 0; i < run.size(); ++i) std::printf("%s%03x", i % 16 ? " " : "\n    ", run[i] % 4096);
    std::printf("\n  strides from one block to the next it runs (bytes):");
    // The unsigned difference is read as signed, so a next block at a lower address shows as a
    // negative stride: 5000 hex followed by 4C00 hex prints -1024.
    for (size_t i = 1; i < run.size(); ++i)
        std::printf("%s%d", (i - 1) % 12 ? " " : "\n    ", int32_t(run[i] - run[i - 1]));
    std::printf("\n");

    // Lines modulo 4096 (the L1 sets of a 64-set cache) and bases.
    int setUse[64] = {}, baseUse[64] = {};
    bool aligned64 = true, aligned16 = true;
    for (uint32_t b : run) {
        aligned64 = aligned64 && b % 64 == 0;
        aligned16 = aligned16 && b % 16 == 0;
        ++baseUse[(b % 4096) / 64];
        // A set, so that a block counts once for a line however many of its accesses reach it.
        std::set<int> lines;
        for (const Access& a : blockAccesses) {
            // to is the last byte covered, not the one after it; otherwise an access ending
            // exactly at a line's end would claim the next line too.
            const uint32_t from = b + uint32_t(a.disp), to = from + uint32_t(std::max(a.bytes, 1)) - 1;
            for (uint32_t l = from / 64; l <= to / 64; ++l) lines.insert(int(l % 64));
        }
        for (int l : lines) ++setUse[l];
    }
    // Blocks minus distinct starting lines: five blocks on three different lines modulo 4096 give
    // 2.
    const int sameBase = count - int(std::count_if(std::begin(baseUse), std::end(baseUse), [](int n) { return n > 0; }));
    std::printf("  blocks 64-byte aligned: %s (16-byte: %s); blocks starting on a line modulo 4096 another one starts "
                "on: %d; most blocks reaching one line modulo 4096 (one L1 set of 8 ways): %d\n",
                aligned64 ? "all" : "not all", aligned16 ? "all" : "not all", sameBase,
                *std::max_element(std::begin(setUse), std::end(setUse)));

    // Slot accesses split over 64-byte lines, at these bases.
    int acrossLine = 0;
    // This time the real addresses are used, block by block: 8 bytes at offset 60 of a line reach
    // 68 and so are split.
    for (uint32_t b : run)
        for (const Access& a : blockAccesses)
            if (((b + uint32_t(a.disp)) % 64) + uint32_t(std::max(a.bytes, 1)) > 64) ++acrossLine;
    std::printf("  block accesses in the four forms: %zu (%d of a size not known, %d indexed); across a 16-byte slot: "
                "%d; split over two lines at these bases: %d (of %zu)%s\n",
                blockAccesses.size(), unknownSize, indexed, acrossSlot, acrossLine, blockAccesses.size() * run.size(),
                complete ? "" : "; a form was not read to its end");

    // 4096-byte aliasing: a load of the block run next against a store of the one before it or the
    // routine's stores to absolute addresses (the sum), per pass of a form over the table. The block
    // driver runs the whole forms on a call's first four frames and the steady ones after them:
    // of every four samples one control-rate sample and three between, so the figure a steady
    // frame meets is the steady form's plus three times the steady between form's, over four.
    struct Aliasing {
        long betweenBlocks = 0, withAbsolute = 0, tableLoads = 0;
    };
    // Each load and store pair that meets is counted, so one load can count several times. The
    // count covers one pass of the form over the whole table.
    const auto aliasing = [&](const Form& form) {
        Aliasing found;
        bool formComplete = true;
        const std::vector<Access> accesses = MemoryAccesses(form.code, form.length, &formComplete);
        // Starts at the second block, as the first has none before it in the pass; a table of one
        // block gives zeros.
        for (size_t i = 1; i < run.size(); ++i) {
            // The loop's head loads the block's address from the table first.
            const uint32_t entry = Address(&section->m_processTable[count - 1 - int(i)]);
            for (const Access& store : accesses)
                if (store.store && store.index < 0 && store.base == kEbp)
                    found.tableLoads += Overlap4K(run[i - 1] + uint32_t(store.disp), store.bytes, entry, 4);
                else if (store.store && store.index < 0 && store.base < 0)
                    found.tableLoads += Overlap4K(uint32_t(store.disp), store.bytes, entry, 4);
            for (const Access& load : accesses) {
                // Only plain loads at a fixed place in the block are compared.
                if (load.store || load.base != kEbp || load.index >= 0) continue;
                const uint32_t at = run[i] + uint32_t(load.disp);
                for (const Access& store : accesses) {
                    if (!store.store || store.index >= 0) continue;
                    if (store.base == kEbp && Overlap4K(run[i - 1] + uint32_t(store.disp), store.bytes, at, load.bytes))
                        ++found.betweenBlocks;
                    // A fixed address does not depend on the previous block, so only this block's
                    // base decides whether the two meet.
                    if (store.base < 0 && Overlap4K(uint32_t(store.disp), store.bytes, at, load.bytes))
                        ++found.withAbsolute;
                }
            }
        }
        return found;
    };
    // The indices follow the order of forms above (whole, steady, steady between); a change to
    // that order must be made here as well.
    const Aliasing whole = aliasing(forms[0]), steady = aliasing(forms[2]), steadyBetween = aliasing(forms[3]);
    // Weights one control-rate sample against three between: a steady figure of 4 and a between
    // figure of 2 give (4 + 3 * 2) / 4 = 2.5. The pointer to member lets the same formula serve
    // all three counts.
    const auto perSample = [&](long Aliasing::*figure) { return (steady.*figure + 3.0 * (steadyBetween.*figure)) / 4; };
    std::printf("  loads of a block that meet a store of the block run before it at the same address modulo 4096, per "
                "sample: %.2f in steady frames (%ld in a whole frame's control-rate sample); that meet a store to a "
                "fixed address (the sum): %.2f (%ld); loads of the table that meet either: %.2f (%ld)\n",
                perSample(&Aliasing::betweenBlocks), whole.betweenBlocks, perSample(&Aliasing::withAbsolute),
                whole.withAbsolute, perSample(&Aliasing::tableLoads), whole.tableLoads);

    // The working set of one sample: the lines the forms reach in every block, the process table,
    // the wave tables the sounding lanes read, the code. A lane's table is named by its
    // "waveIndex" lanes (the table's address in the guarded set; the readers that take one).
    const long blockBytes = long(touchedLines.size()) * 64 * count;
    // A set, because lanes that read the same table share its memory, which must count once.
    std::set<uint32_t> waveTables;
    for (const CSectionRoutines::VoiceSlot& slot : section->m_layout) {
        if (slot.kind != CSectionRoutines::VoiceSlot::kVariable || slot.name != "waveIndex") continue;
        for (uint32_t b : run)
            for (int lane = 0; lane < 4; ++lane) {
                uint32_t active, table;
                std::memcpy(&active, reinterpret_cast<const void*>(uintptr_t(b) + kActiveMaskOffset + 4 * lane), 4);
                std::memcpy(&table, reinterpret_cast<const void*>(uintptr_t(b) + slot.offset + 4 * lane), 4);
                // An inactive lane's entry is ignored, so only tables of lanes with a nonzero
                // active mask add to the working set.
                if (active) waveTables.insert(table);
            }
    }
    const long waveBytes = long(waveTables.size()) * kGuardedWaveTableLength * 4;
    // Four bytes for each entry, rounded up to whole 64-byte lines: 20 processes take 80 bytes,
    // counted as 128.
    const long tableBytes = (long(count) * 4 + 63) / 64 * 64;
    long codeBytes = 0;
    for (const Form& f : forms) codeBytes += f.length;
    bool mainComplete = true;
    int mainLength = 0;
    // Without a main routine its length stays 0 and the sum simply leaves it out.
    if (const uint8_t* main = synth->GetCodeBuffer1()) {
        // The main routine to its first ret.
        for (x86::Facts facts; mainLength < CSynth::kCodeBufferSize &&
                               x86::Decode(main + mainLength, CSynth::kCodeBufferSize - mainLength, facts);) {
            // The length is added before the test, so the return instruction itself is included.
            mainLength += facts.length;
            if (facts.kind == x86::Kind::kReturn) break;
        }
        mainComplete = mainLength > 0;
    }
    std::printf("  working set per sample: %ld bytes of block lines + %ld of the process table + %ld of wave tables (%zu "
                "tables of %d bytes) + %ld of code (the four forms; the main routine %d%s more) = %ld bytes\n",
                blockBytes, tableBytes, waveBytes, waveTables.size(), kGuardedWaveTableLength * 4, codeBytes, mainLength,
                mainComplete ? "" : "?", blockBytes + tableBytes + waveBytes + codeBytes + mainLength);
    std::printf("  entries modulo 4096: main routine %03x; forms %03x %03x %03x %03x (the loop head is the entry)\n",
                Address(synth->GetCodeBuffer1()) % 4096, Address(forms[0].code) % 4096, Address(forms[1].code) % 4096,
                Address(forms[2].code) % 4096, Address(forms[3].code) % 4096);
    // The value comes from the engine's constant, not from the processor's register at this
    // moment. Bit 8000 hex is flush to zero and bit 0040 hex is denormals as zero.
    const uint32_t mxcsr = kv::CodeFloatEnvironment::kMxcsr;
    std::printf("  MXCSR while the routine runs: %04x (flush to zero %s, denormals as zero %s)\n", mxcsr,
                mxcsr & 0x8000 ? "on" : "off", mxcsr & 0x0040 ? "on" : "off");
}

}  // namespace vblayout
