#pragma once
// kv_voicebench's layout facts: where the example's sound processes' data blocks lie, what the
// section routine reaches in them, and how that meets the cache (lines, 4096-byte aliasing,
// slots split over lines), the routine's alignment and its floating-point state.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CSynth;

namespace vblayout {

// One memory operand of a routine: [base + index + disp] (base or index -1 for none) covering
// bytes bytes (0 when the form is not known), written or read.
struct Access {
    int base = -1, index = -1;
    int32_t disp = 0;
    int bytes = 0;
    bool store = false;
};

// The memory operands of the code's instructions, up to its length or the first instruction the
// instruction table does not hold (then *complete is false).
std::vector<Access> MemoryAccesses(const uint8_t* code, int length, bool* complete);

// The facts of the engine's voices as they are now: printed under the title.
void PrintLayout(CSynth* synth, const char* title);

// Writes the section routine's forms (whole, whole between, steady, steady between, sole, sole
// between) as raw bytes into files of folder dir named after them (for a disassembler: objdump
// -D -b binary -m i386). Returns the number written.
int WriteForms(CSynth* synth, const std::string& dir);

// Counts the denormal floats in the voice data of every process's block (its int variables and
// masks left out) into found, by offset in the block.
void CountDenormals(CSynth* synth, std::map<int, long>* found);
// The count of found and its offsets, most frequent first (at most max of them).
std::string DescribeDenormals(const std::map<int, long>& found, size_t max);

}  // namespace vblayout
