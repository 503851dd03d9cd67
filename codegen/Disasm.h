#pragma once
// Listing of generated code: one text line per instruction, for the debug dumps of compiled
// routines. It knows only the forms that the assemblers emit; the first unknown pattern ends the
// listing.

#include "platform/mfc/afx.h"

// Decodes the instruction at code + *offset into out (one line ending in "\r\n") and advances
// *offset by its length. An unknown pattern, or one that would read at or past size bytes from
// code, gives an empty out and leaves *offset unchanged.
void DisassembleInstruction(CString& out, const BYTE* code, int* offset, int size);

// Lines of the first 400 instructions from offset 0, reading no further than size bytes.
void DisassembleCode(CString& out, const BYTE* code, int size);

constexpr int kDisassembleInstructionCount = 400;
