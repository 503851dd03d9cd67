#pragma once
// A pass over an assembled routine: a component's code often ends by storing its result to its
// output slot and the next component's begins by loading that slot into the same register;
// the load is dropped.
#include "platform/mfc/afx.h"

// In the routine code[0, length): drops every "movaps xmmN,[ebp+d]" that directly follows
// "movaps [ebp+d],xmmN" (the register already holds what the load would give) unless a jump
// lands on it, and re-aims the jumps across what was dropped. A routine holding an instruction
// the pass does not know, or a jump that leaves it, stays as it is. Returns the new length.
int DropReloads(BYTE* code, int length);
