// --detail: what the audio thread met in its slowest calls, and the window thread's holds of the
// engine lock with what it did in them (the build with KV_LOCK_HOLDS only).
#pragma once
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tools/panelbench/panelbench.h"

namespace panelbench {

// Set when KV_PANELBENCH_SAMPLE_US asks for a look at long holds (StartHoldSampling).
extern bool g_sampleHolds;
// Gets ready to look at the window thread in its long holds: the look unwinds its stack in a
// signal handler, which adds to the hold it looks at (the first unwinding through a library
// reads and sorts its tables), so it runs only when asked for.
void StartHoldSampling();
// A thread that looks at the window thread while it holds the engine lock,
// KV_PANELBENCH_SAMPLE_US into a hold, once a hold, until `stop`: its state, user and system
// ticks, kernel stack and user stack, into `out`.
std::thread SampleHolds(std::atomic<bool>& stop, pthread_t window, int windowTid, Clock::time_point start,
                        std::vector<std::string>& out);
// Prints the slowest calls of both runs, the window thread's holds over the open run and the holds
// during its slowest call, on stderr (`stacks`: with where they let go).
void PrintDetail(const Result& open, const Result& closed, bool stacks);

}  // namespace panelbench
