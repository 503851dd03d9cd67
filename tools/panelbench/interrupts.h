// --interrupts: the kernel's trace of interrupts (tracefs, root), on the monotonic clock, so that
// a long hold can be told apart from the time the kernel took from its thread in interrupts.
// Without interrupt time accounting in the kernel, that time counts as the thread's running time.
// The build with KV_LOCK_HOLDS only.
#pragma once
#include <string>

#include "tools/panelbench/panelbench.h"

namespace panelbench {

// tracefs while the trace is on, else null.
extern const char* g_tracing;

// Turns the trace on, the settings as they were kept; false when tracefs is not there or not
// writable.
bool StartInterruptTrace();
// Puts the trace's settings back as they were (nothing when it is off).
void StopInterruptTrace();
// Empties the trace, for the next run.
void ClearInterruptTrace();
// The interrupts that ran on `cpu` between `from` and `to` (nested ones counted once).
Interrupts InterruptsIn(int cpu, Clock::time_point from, Clock::time_point to);
// A whole file's text (empty when it cannot be read).
std::string ReadText(const std::string& path);

}  // namespace panelbench
