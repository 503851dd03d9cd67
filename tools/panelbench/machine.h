// The machine's own figures, with nothing of ours running, to compare the rows with.
#pragma once

namespace panelbench {

// --stalls: a thread on one processor does nothing but read the clock; a gap between two readings
// over 0.5 ms in which the thread was not switched out is time the processor was taken from it
// unseen. Prints each such gap (the first 20) and their sum; answers the exit status.
int MeasureStalls(double seconds);
// --sleep-cost: a walk over scattered memory, timed right after the same walk and after its
// thread slept 0.1 to 15 ms on one processor; answers the exit status.
int MeasureSleepCost();

}  // namespace panelbench
