// Compile passes write code at code + *length. Buffers whose owner registered their
// capacity are written only within it: a write that does not fit writes nothing and
// still advances *length, so the owner sees the overflow when the pass ends.
#pragma once
#include "platform/mfc/afx.h"

void RegisterCodeBuffer(BYTE* base, int capacity);
void UnregisterCodeBuffer(BYTE* base);
// Writes count bytes at code + *length when they fit, and advances *length by count.
// Returns whether the bytes were written.
bool EmitCode(BYTE* code, int* length, const BYTE* bytes, int count);
