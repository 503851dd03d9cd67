// Every test of a program under a watchdog (the process's alarm): a test that hangs (a thread
// waiting for another that never answers, a process that never ends) ends the program within the
// bound, naming the test and its step, where the test runner would otherwise wait for its own
// time-out and say only "Timeout". The testkit's main (kv_testkit_main) does it; a program with a main of its
// own calls WatchEveryTest after InitGoogleTest.
#pragma once
#include <string>

namespace kvtest {

// The bound of one test: generous for an emulated processor on a busy machine, and still short
// enough that a hang shows within two minutes. While a test keeps a Watchdog of its own (whose
// steps may wait longer), that one bounds it, and this one gives way; so too while the test
// waits for a child process (a death test's, whose steps the test's own watchdog bounds there).
constexpr int kTestBoundSeconds = 110;

void WatchEveryTest(int seconds = kTestBoundSeconds);

// For a test that goes through a table of rows (every type of the catalogue, every design and
// wiring): the running test's clock starts again for the next row, which the watchdog names with
// the test when it overruns. No effect in a program without WatchEveryTest.
void NextStep(const std::string& what, int seconds = kTestBoundSeconds);

}  // namespace kvtest
