// Waiting in tests: on the condition itself, never on the clock alone. The bounds are
// generous, because a test may run on a busy machine or under an emulator.
#pragma once
#include <functional>

namespace kvtest {

// Polls done until it holds (true) or seconds have passed (false).
bool WaitUntil(double seconds, const std::function<bool()>& done);

}  // namespace kvtest
