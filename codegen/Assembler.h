#pragma once
// Template assembler: assembles the short glue texts around compiled stages (routine frames, the
// process loop of Poly to Mono, output frames) straight into a code buffer. Variables are written
// by name and resolved through a names array and a parallel array of data-block offsets (16-bit,
// or 32-bit where the slots may lie past 64 KiB).
//
// Every write goes through a bounded writer: code that does not fit is not written, and the
// assembly reports it (the caller then keeps its buffer's single "ret" and shows its message).

#include "platform/mfc/afx.h"
#include "platform/win/execmem.h"

class CAssembler
{
public:
    // Appends the code of text at buffer + *offset and advances *offset past the last byte
    // written. capacity is the size of the whole buffer; an instruction that would pass it is not
    // written, nor is anything after it, and the result is false. A name found at an index beyond
    // the offsets array raises CInvalidArgException.
    static bool Assemble(CString text, CStringArray* names, CWordArray* offsets, BYTE* buffer,
                         int* offset, int capacity);

    // The same, for callers that write a routine in several steps through one writer.
    static bool Assemble(CString text, CStringArray* names, CWordArray* offsets,
                         kv::CodeWriter& writer);

    // The same with 32-bit offsets, for names whose slots may lie past the first 64 KiB of a
    // data block.
    static bool AssembleWide(CString text, CStringArray* names, CDWordArray* offsets, BYTE* buffer,
                             int* offset, int capacity);

    // Bytes that Assemble writes for text, whatever the names resolve to.
    static int GetCodeSize(CString text);
};
