#pragma once
// A pass over an assembled routine: a component's code often ends by storing its result to its
// output slot and the next component's begins by loading that slot into the same register;
// the load is dropped, and the store too when nothing else reads the slot.
#include <set>
#include "platform/mfc/afx.h"

// In the routine code[0, length): drops every "movaps xmmN,[ebp+d]" that follows
// "movaps [ebp+d],xmmN" with nothing but no-ops between them (the register already holds what
// the load would give) unless a jump lands on it or on a no-op between, and re-aims the jumps
// across what was dropped. A routine holding an instruction
// the pass does not know, or a jump that leaves it, stays as it is. Returns the new length.
// unreadSlots names slots (byte offsets from ebp) that nothing outside the routine reads: the
// store before a dropped reload of one of them goes as well when no other instruction of the
// routine reaches within 16 bytes of it, ebp serves only as a base without an index, and the
// routine makes no call. The routine then reaches its block only through ebp.
int DropReloads(BYTE* code, int length, const std::set<int>& unreadSlots = std::set<int>());

// The routine as it runs on samples whose counter (ecx, which no instruction of it changes) is a
// multiple of 4 (controlSample) or is not: every control-rate test "test ecx,3; jnz L" is
// settled. On a control sample the test and its jump go; on another the test, the jump and what
// they skip up to L go. Either only where the flags the test sets are not read afterwards (the
// code after the routine's return or end reads none it leaves) and, for a skip, no other jump
// lands inside it. Returns the new length.
int SettleControlRateTests(BYTE* code, int length, bool controlSample);
