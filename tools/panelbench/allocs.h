// The benchmark's count of each thread's allocator calls (the build with KV_LOCK_HOLDS only).
#pragma once

namespace panelbench {
const int kAllocationFigures = 5;
// Times every allocator call from now on (off: counts only).
void TimeAllocations(bool on);
// The calling thread's allocations, frees, bytes asked for, nanoseconds in the allocator and
// nanoseconds in its calls over 20 µs, so far.
void ThisThreadsAllocations(long long out[kAllocationFigures]);
}  // namespace panelbench
