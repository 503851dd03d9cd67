// Counts the heap allocations made on threads that a callback marked as audio threads
// (the test program's malloc goes through this count).
#pragma once

namespace kvtest {
void MarkAudioThread();
long AudioThreadAllocations();
void ResetAudioThreadAllocations();
}  // namespace kvtest
